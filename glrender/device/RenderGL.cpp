/*
 * Opens and closes the one display a renderer object can hold, on OpenGL or Direct3D 9, and keeps
 * the global texture settings. OpenDisplay turns its arguments into DisplayParams and passes them
 * to the path useDirect3D9 selects. Each path creates a window through the object factory, opens
 * it, creates a device and ties the two together. The device member is the only record of an open
 * display: the guards, GetDevice and GetWindow all test or read it, and CloseDisplay empties it.
 * ApplyRenderConfig has to run before OpenDisplay for its API choice to count.
 */
#include "glrender/device/RenderGL.h"

#include <algorithm>

#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/window/GLExtensions.h"
#include "glrender/window/ID3D9Window.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

bool useDirect3D9 = true;
int32_t textureDetailLevel = 0;
// Starts at the top of its range; a configured 0 means "leave as is", so this value survives it.
int32_t textureFilterLevel = 3;
float maxAnisotropy = 16.0f;

// The API flag is settled first because the detail level depends on it. A filter of 1 becomes 2
// and a filter of 9 becomes 3, while 0 keeps the current level. Anisotropy is taken as given,
// without a clamp.
void ApplyRenderConfig(int32_t openGL, int32_t textureDetail, int32_t textureFilter, int32_t textureAnisotropy) {
    useDirect3D9 = true;
    if (openGL != 0) useDirect3D9 = false;
    textureDetailLevel = useDirect3D9 ? std::clamp(textureDetail, 0, 2) : 0;
    if (textureFilter != 0) textureFilterLevel = std::clamp(textureFilter, 2, 3);
    if (textureAnisotropy != 0) maxAnisotropy = float(textureAnisotropy);
}

namespace {

// Yields null when no factory is installed, so callers handle that case and a failed creation with
// the same null test.
kernel::l3Object* createOrNull(const char* className, const char* objectName) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    return factory ? factory->createObject(className, objectName) : nullptr;
}

// Exclusive mode needs both the flag and the caller's consent. OpenDisplay passes useDirect3D9 for
// the latter, so an OpenGL display ignores DISPLAY_EXCLUSIVE.
DisplayParams paramsFrom(int32_t width, int32_t height, int32_t colorBits, uint8_t depthBits, uint8_t stencilBits,
                         uint32_t flags, bool exclusive) {
    DisplayParams params;
    params.x = 0;
    params.y = 0;
    params.width = width;
    params.height = height;
    params.resizable = (flags & DISPLAY_RESIZABLE) != 0;
    params.doubleBuffered = true;
    params.fullscreen = (flags & DISPLAY_FULLSCREEN) != 0;
    params.naked = (flags & DISPLAY_NAKED) != 0;
    params.fullscreenExclusive = exclusive && (flags & DISPLAY_EXCLUSIVE) != 0;
    // The colour depth is a request for fullscreen only; a windowed display passes 0 whatever the
    // caller asked for.
    params.colorBits = params.fullscreen ? uint8_t(colorBits) : 0;
    params.depthBits = depthBits;
    params.stencilBits = stencilBits;
    return params;
}

}  // namespace

l3RenderGL::l3RenderGL() = default;

l3RenderGL::~l3RenderGL() {
    // The test keeps an object that never opened a display from logging "Display not opened" as it
    // dies.
    if (device) CloseDisplay();
}

bool l3RenderGL::OpenDisplay(int32_t width, int32_t height, int32_t colorBits, uint8_t depthBits,
                             uint8_t stencilBits, uint32_t flags, const char* title, bool show,
                             const platform::HWND* host) {
    // A second open is refused rather than replacing the display; call CloseDisplay first to
    // change the size or the API.
    if (device) {
        kernel::logInfo2("[l3RenderGL::OpenDisplay] Display already opened.\n");
        return false;
    }
    DisplayParams params =
        paramsFrom(width, height, colorBits, depthBits, stencilBits, flags, useDirect3D9);
    return useDirect3D9 ? openD3D9Display(params, title, show, host) : openGLDisplay(params, title, show, host);
}

// Until the device has been created, a failure returns with the device member empty, so
// OpenDisplay may be called again. The local reference lets go of the window on those paths.
bool l3RenderGL::openGLDisplay(DisplayParams& params, const char* title, bool show, const platform::HWND* host) {
    utils::AutoRef<IRenderWindow> window(createOrNull("IGLWindow", "render window"));
    if (!window) {
        kernel::logInfo2("[l3RenderGL::OpenDisplay] Couldn't create render window, maybe a internal error.\n");
        return false;
    }
    if (!window->Open(title, params, show, host)) {
        kernel::logInfo2("[l3RenderGL::OpenDisplay] Couldn't setup display mode.\n");
        return false;
    }
    // The device reads the pipeline's state through the context that Open
    // made current.
    device.reset(dynamic_cast<IRenderDevice*>(createOrNull("IGLDevice", "$RenderDevice")));
    // The dynamic_cast also gives null for an object of the wrong class, so this one test covers
    // both failures.
    if (!device) {
        kernel::logInfo2("[l3RenderGL::OpenDisplay] Couldn't create render device.\n");
        return false;
    }
    // Read back after Open, so that the viewport and the aspect ratio follow the window's own
    // parameters and not the requested ones. The reference leads to OpenDisplay's local copy, so
    // its caller does not see the change.
    params = window->GetParams();
    IRenderDevice* d = device.get();
    d->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    d->SetViewport(0, 0, params.width, params.height);

    math::mat44 projection;
    // A height of 0 would divide by zero, so the ratio falls back to 1. A 1280 by 720 window gives
    // about 1.78.
    const float aspect = params.height > 0 ? float(params.width) / float(params.height) : 1.0f;
    projection.setPerspective(1.0471975f, aspect, 1.0f, 1000.0f);
    d->SetTransform(TRANSFORM_PROJECTION, &projection);
    d->SetTransform(TRANSFORM_WORLD, &math::mat44::identity44());
    d->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
    d->SetTransform(TRANSFORM_TEXTURE, &math::mat44::identity44());

    d->SetCullMode(CULLMODE_BACK, true);
    d->SetFrontFace(FRONTFACE_CCW);
    d->SetShadeMode(SHADEMODE_SMOOTH, true);
    d->SetFillMode(FILLMODE_SOLID, true);
    d->EnableClipping(true, true);
    d->SetColorMask(true, true, true, true, true);
    d->SetAlphaTestEnable(false, true);
    // With ALWAYS as the function, switching the alpha test on alone discards nothing until a real
    // function is set.
    d->SetAlphaFunc(COMPAREFUNC_ALWAYS, 1.0f, true);
    d->SetAlphaBlendEnable(false, true);
    d->SetBlendOp(BLENDOP_ADD, true);
    // Set although blending is off, so code that merely enables blending gets ordinary alpha
    // mixing.
    d->SetBlendFunc(BLENDFUNC_SRCALPHA, BLENDFUNC_INV_SRCALPHA, true);
    // The constant blend colour is an OpenGL extension here, so it is touched only when the driver
    // reports it.
    if (glHasExtension(GLExt::EXT_blend_color)) d->SetBlendFactor(0.0f, 0.0f, 0.0f, 0.0f, true);
    d->SetZTestEnable(true, true);
    d->SetZWriteEnable(true, true);
    d->SetZFunc(COMPAREFUNC_LESSEQUAL, true);
    d->SetPolygonOffset(0.0f);
    d->EnablePolygonOffset(false);
    d->SetStencilEnable(false, true);
    d->SetStencilTwoSideEnable(false, true);
    d->SetStencilOp(STENCILOP_KEEP, STENCILOP_KEEP, STENCILOP_KEEP, true);
    // NEVER fails every fragment, so code that enables the stencil test must set a function of its
    // own first.
    d->SetStencilFunc(COMPAREFUNC_NEVER, 0, 0xFFFFFFFFu, true);
    d->SetStencilWriteMask(0xFFFFFFFFu, true);
    d->SetLightingEnable(false, true);
    d->SetAmbientColor(0x333333FFu, true);
    d->SetLocalViewer(false, true);
    d->SetSpecularEnable(true, true);
    d->SetColorMaterial(1, true);
    d->SetFogEnable(false, true);

    // Keeps the count within 1..8: a reported 0 still sets up one unit, and 16 units are cut to 8.
    const int32_t units = std::max<int32_t>(1, std::min<int32_t>(int32_t(GetDeviceCaps().textureUnits), 8));
    for (int32_t unit = 0; unit < units; ++unit) {
        // The calls below name no layer; they act on the one activated here, so this has to come
        // first in each pass.
        d->ActivateTextureLayer(unit);
        d->EnableTexture(TEXTURE_2D, false);
        for (int32_t coordinate = TEXCOORD_S; coordinate <= TEXCOORD_Q; ++coordinate) {
            d->EnableTextureGen(coordinate, false, true);
        }
        for (int32_t coordinate = TEXCOORD_S; coordinate <= TEXCOORD_Q; ++coordinate) {
            d->SetTextureGenMode(coordinate, TEXTUREGEN_IDENTITY, true);
        }
        d->SetTextureBlendColorOp(TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1.0f,
                                  true);
        d->SetTextureBlendAlphaOp(TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1.0f,
                                  true);
    }
    // The loop leaves the last unit active; without this, later calls that name no layer would
    // change that unit instead of the first.
    d->ActivateTextureLayer(0);
    // The local window reference ends on return. From here on the window is reached through the
    // device, which is where GetWindow looks for it.
    d->SetWindow(window.get());
    return true;
}

// Unlike the OpenGL path, this one sets only the clear colour and the viewport itself, with no
// transforms or render states.
bool l3RenderGL::openD3D9Display(DisplayParams& params, const char* title, bool show, const platform::HWND* host) {
    utils::AutoRef<IRenderWindow> window(createOrNull("ID3D9Window", "render window"));
    if (!window) {
        kernel::logInfo2("[l3RenderGL::_OpenD3D9Diplay] Couldn't create render window, maybe a internal error.\n");
        return false;
    }
    if (!window->Open(title, params, show, host)) {
        kernel::logInfo2("[l3RenderGL::_OpenD3D9Diplay] Couldn't setup display mode.\n");
        return false;
    }
    // A device that cannot be made releases device and window and leaves
    // the display closed, so that a later OpenDisplay can try again.
    utils::AutoRef<IRenderDevice> created(dynamic_cast<IRenderDevice*>(createOrNull("ID3D9Device", "$RenderDevice")));
    // The concrete type is needed because Open is called on ID3D9Device. The device stays in a
    // local reference until that succeeds, so a half-made one never counts as an open display.
    auto* d3d = dynamic_cast<ID3D9Device*>(created.get());
    if (!d3d || !d3d->Open(window.get())) {
        kernel::logInfo2("[l3RenderGL::_OpenD3D9Diplay] CreateDevice failed.\n");
        // The device gives up the window before it is closed, so it is not left pointing at a
        // closed one.
        if (d3d) d3d->SetWindow(nullptr);
        window->Close();
        return false;
    }
    device = created;
    params = window->GetParams();
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->SetViewport(0, 0, params.width, params.height);
    device->SetWindow(window.get());
    return true;
}

void l3RenderGL::CloseDisplay() {
    if (!device) {
        kernel::logInfo2("[l3RenderGL::CloseDisplay] Display not opened.\n");
        return;
    }
    // Closing drops the device's managers first: the texture maps they hold
    // hold the device in turn, and without the close that cycle would keep
    // the device (and its name) alive after the display is gone.
    device->Close();
    // An empty member is what marks the display as closed and lets OpenDisplay run again.
    device.reset();
}

// Empty while no display is open. A caller that keeps the reference past CloseDisplay holds a
// device that has already been closed.
utils::AutoRef<IRenderDevice> l3RenderGL::GetDevice() { return device; }

utils::AutoRef<IRenderWindow> l3RenderGL::GetWindow() {
    return utils::AutoRef<IRenderWindow>(device ? device->GetWindow() : nullptr);
}

}  // namespace vexel::glrender
