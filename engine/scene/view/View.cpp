/*
 * Runs one window with its device, scene and cameras, from opening to teardown. Window signals
 * reach static handlers that call the view; input is offered to the GUI and dialog hooks, and keys
 * nobody takes go on to the script events. Each idle pass advances time, scripts, effects, camera
 * paths and nodes, then draws a frame. Rendering goes through renderOne, which adds the frame
 * passes and projected textures for main cameras or takes the two-eye path. clear ends the view
 * once, in an order that keeps the device open until its last user is gone.
 */
#include "engine/scene/view/View.h"

#include <lua.hpp>

#include <cstring>

#include "basic/audio/AudioManager.h"
#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/media/BGMusic.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/view/FramePasses.h"
#include "engine/scene/view/PostEffect.h"
#include "engine/scene/view/ProjectedTextureManager.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/texture/ITexture.h"
#include "glrender/window/KeyTables.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/NativeCall.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/Resource.h"
#include "platform/Input.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// The result of the signal handlers in nearly every case; onPreTransMsgSignal returns 0 instead
// when the view has taken the message.
constexpr int32_t kForwarded = 201;
constexpr uint32_t kEngineKeyLeftControl = 118;
constexpr uint32_t kEngineKeyRightControl = 117;
// The stereo quad: positions plus texture-coordinate set 0.
constexpr uint32_t kQuadStreams = 0x80000001u;
constexpr uint32_t kQuadTexCoords = glrender::TexCoordMask(0, 2);
constexpr int32_t kStereoTargetFlags = 129;
// Colour write mask bits.
constexpr uint32_t kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8;

// subscribe passes the view itself as the context, so the cast returns to the type the pointer
// came from. A handler connected with another context must not use it.
View* viewOf(void* context) { return static_cast<View*>(context); }

// Views set up (a scene root, a display or an attached device) and not
// cleared yet (main thread only). The engine's shared state (the GUI,
// fonts, effects, frame passes, audio, the resource cache and the
// references every live resource holds) belongs to all of them: only the
// last one cleared takes it down, so a view ended while a newer one runs
// (back to the login screen, into another world) leaves the newer one its
// resources. A view only made (the application object before its start-up)
// holds none of it and does not keep it alive for the others.
int32_t g_liveViews = 0;

int32_t onCharSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    auto* args = static_cast<glrender::CharArgs*>(argument);
    if (args) viewOf(context)->OnChar(args->code, args->wide);
    return kForwarded;
}
int32_t onKeyDownSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::KeyArgs*>(argument)) viewOf(context)->OnKeyDown(args->key);
    return kForwarded;
}
int32_t onKeyUpSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::KeyArgs*>(argument)) viewOf(context)->OnKeyUp(args->key);
    return kForwarded;
}
int32_t onButtonDownSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::ButtonArgs*>(argument))
        viewOf(context)->OnButtonDown(args->button, args->x, args->y);
    return kForwarded;
}
int32_t onButtonUpSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::ButtonArgs*>(argument))
        viewOf(context)->OnButtonUp(args->button, args->x, args->y);
    return kForwarded;
}
int32_t onMouseMoveSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::MouseMoveArgs*>(argument))
        viewOf(context)->OnMouseMove(args->x, args->y, args->dx, args->dy, args->buttons);
    return kForwarded;
}
int32_t onMouseWheelSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    // The two masks fold four button bits into two flags: buttons = 8 gives false for the first
    // and true for the second.
    if (auto* args = static_cast<glrender::MouseWheelArgs*>(argument))
        viewOf(context)->OnMouseWheel(args->x, args->y, args->steps, args->modifiers, (args->buttons & 3) != 0,
                                      (args->buttons & 12) != 0);
    return kForwarded;
}
int32_t onExposeSignal(kernel::Signaler*, void*, void* context, uint32_t) {
    viewOf(context)->frame();
    return kForwarded;
}
int32_t onResizeSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::ResizeArgs*>(argument))
        viewOf(context)->OnResize(args->width, args->height);
    return kForwarded;
}
int32_t onActiveSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    if (auto* args = static_cast<glrender::ActiveArgs*>(argument)) viewOf(context)->SetActive(args->active);
    return kForwarded;
}
int32_t onCloseSignal(kernel::Signaler*, void*, void* context, uint32_t) {
    viewOf(context)->OnClose();
    return kForwarded;
}
int32_t onDestroySignal(kernel::Signaler*, void*, void* context, uint32_t) {
    viewOf(context)->OnDestroy();
    return kForwarded;
}
int32_t onIdleSignal(kernel::Signaler*, void*, void* context, uint32_t) {
    viewOf(context)->OnIdle();
    return kForwarded;
}
int32_t onPreTransMsgSignal(kernel::Signaler*, void* argument, void* context, uint32_t) {
    auto* args = static_cast<glrender::PreTransMsgArgs*>(argument);
    // The only handler that looks at the view's answer; the others drop the bool their method
    // returns.
    if (args && viewOf(context)->OnPreTranslateMessage(args->message, args->wParam, args->lParam)) return 0;
    return kForwarded;
}

// Puts y in the upper and x in the lower 16 bits. The mask on x matters for negative values: x =
// -1, y = 2 gives 0x0002FFFF, while an unmasked -1 would overwrite y with ones.
int32_t packPosition(int32_t x, int32_t y) {
    return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu));
}

// Without a hook the event counts as not taken, so callers go on to their next receiver.
int32_t guiEvent(int32_t kind, int32_t a, int32_t b) {
    const ViewSeams& seams = viewSeams();
    return seams.guiEvent ? seams.guiEvent(kind, a, b) : kGuiNotTaken;
}

// The focused edit for Cut, Copy and Paste; null without one.
IClipboardEdit* focusedEdit() {
    const ViewSeams& seams = viewSeams();
    return seams.guiFocusedEdit ? seams.guiFocusedEdit() : nullptr;
}

// Puts text on the (open) clipboard when it is not empty.
void putOnClipboard(const std::u16string& text) {
    // With nothing to put there, the clipboard keeps what it held. The caller opens and closes the
    // clipboard around this call.
    if (text.empty()) return;
    platform::emptyClipboard();
    platform::setClipboardUnicodeText(text);
}

}  // namespace

// Scales the time step of one idle pass only: OnIdle sets it back to 1 after reading it, so a
// lasting change of speed must be written again for every pass.
float& globalSpeedFactor() {
    static float factor = 1.0f;
    return factor;
}

// The smallest power of two not below n, within 1 to 32768: 1280 gives 2048, 1024 stays 1024, 0 or
// a negative n gives 1, and 40000 gives 32768.
int32_t stereoTargetSize(int32_t n) {
    for (int32_t k = 0; k <= 15; ++k)
        if ((1 << k) >= n) return 1 << k;
    return 1 << 15;
}

// These messages go straight to the window object's own handler when they arrive inside a copied
// block; see OnPreTranslateMessage for the route the others take.
bool isRelayedCopyDataMessage(uint32_t message) {
    switch (message) {
        case platform::WM_SIZE:
        case platform::WM_ACTIVATE:
        case platform::WM_KEYDOWN:
        case platform::WM_LBUTTONDOWN:
        case platform::WM_LBUTTONUP:
        case platform::WM_RBUTTONDOWN:
        case platform::WM_RBUTTONUP:
            return true;
        default:
            return false;
    }
}

// The parameters of these messages are or may be addresses. An address copied from another process
// means nothing in this one, so OnPreTranslateMessage does not send them on. A new message with a
// pointer parameter belongs in this list.
bool carriesPointer(uint32_t message) {
    switch (message) {
        case 0x0001:  // WM_CREATE
        case 0x000C:  // WM_SETTEXT
        case 0x000D:  // WM_GETTEXT
        case 0x001A:  // WM_SETTINGCHANGE
        case 0x001B:  // WM_DEVMODECHANGE
        case 0x0024:  // WM_GETMINMAXINFO
        case 0x002B:  // WM_DRAWITEM
        case 0x002C:  // WM_MEASUREITEM
        case 0x002D:  // WM_DELETEITEM
        case 0x0039:  // WM_COMPAREITEM
        case 0x0046:  // WM_WINDOWPOSCHANGING
        case 0x0047:  // WM_WINDOWPOSCHANGED
        case 0x004A:  // WM_COPYDATA
        case 0x004E:  // WM_NOTIFY
        case 0x0053:  // WM_HELP
        case 0x007C:  // WM_STYLECHANGING
        case 0x007D:  // WM_STYLECHANGED
        case 0x0081:  // WM_NCCREATE
        case 0x0083:  // WM_NCCALCSIZE
        case glrender::WM_RENDER_ATTACH:
        case glrender::WM_RENDER_DETACH:
            return true;
        default:
            return false;
    }
}

View::View() = default;

// Counts a view at most once, however often it is set up, and not again after clear. The live flag
// is what lets clear and attach take back exactly the one count added here.
void View::countAsLive() {
    if (live || cleared) return;
    live = 1;
    ++g_liveViews;
}

// Does nothing more for a view that a close or destroy signal has already cleared.
View::~View() { clear(); }

// --- display ------------------------------------------------------------------

bool View::initGfx(int32_t width, int32_t height, int32_t colourBits, int32_t depthBits, int32_t stencilBits,
                   int32_t flags, const char* title, int32_t a, int32_t b) {
    // The opener is made by class name through the object factory, so the result can be null or of
    // another class; the cast catches both, and the object is discarded rather than left without a
    // holder.
    kernel::l3Object* object = kernel::l3Kernel_CreateObject("l3RenderGL", nullptr);
    auto* opener = dynamic_cast<glrender::l3RenderGL*>(object);
    if (!opener) {
        discardUnreferenced(object);
        return false;
    }
    // The last two values are the opener's show flag and host window.
    platform::HWND host = static_cast<platform::HWND>(b);
    if (!opener->OpenDisplay(width, height, colourBits, static_cast<uint8_t>(depthBits),
                             static_cast<uint8_t>(stencilBits), static_cast<uint32_t>(flags), title, a != 0,
                             b != 0 ? &host : nullptr)) {
        discardUnreferenced(opener);
        return false;
    }
    // Counted only once the display is open, so a failed start leaves the shared state to the
    // other views.
    countAsLive();
    display.reset(opener);
    device = opener->GetDevice();
    // The OpenGL device keeps texture rows bottom first and renders a
    // target in the frame itself, copying it out when the target is left.
    targetRowsTopFirst = glrender::useDirect3D9;
    window = opener->GetWindow();
    camera.setViewport(0, 0, width, height);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    // The angle is 60 degrees in radians. The aspect ratio falls back to 1 for a zero height,
    // which would otherwise be a division by zero; 800 by 600 gives 1.333.
    camera.setPerspective(1.0472f, height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f,
                          0.05f, 500.0f);
    subscribe();
    return true;
}

// Works with a device and window made elsewhere; passing null for both detaches them. The view is
// counted before it stores them, so it is live from the moment it holds either one.
void View::attach(glrender::IRenderDevice* renderDevice, glrender::IRenderWindow* renderWindow) {
    if (renderDevice || renderWindow) countAsLive();
    device.reset(renderDevice);
    window.reset(renderWindow);
    if (window) subscribe();
    // Detached and holding nothing else of its own, the view no longer
    // takes part in the shared state: the last view set up takes it down
    // again, as it would had this one never been attached.
    if (!device && !window && !display && !rootNode && live && !cleared) {
        live = 0;
        --g_liveViews;
    }
}

void View::subscribe() {
    struct Entry {
        const char* name;
        kernel::Signaler::Callback callback;
    };
    static const Entry kSignals[] = {
        {"char", &onCharSignal},           {"keydown", &onKeyDownSignal},     {"keyup", &onKeyUpSignal},
        {"buttondown", &onButtonDownSignal}, {"buttonup", &onButtonUpSignal}, {"mousemove", &onMouseMoveSignal},
        {"mousewheel", &onMouseWheelSignal}, {"expose", &onExposeSignal},    {"resize", &onResizeSignal},
        {"active", &onActiveSignal},       {"close", &onCloseSignal},         {"destroy", &onDestroySignal},
        {"idle", &onIdleSignal},           {"pre_trans_msg", &onPreTransMsgSignal},
    };
    // The window must be set by now: initGfx takes it from the opener, and attach tests it first.
    // The view goes along as the context that viewOf casts back.
    for (const Entry& entry : kSignals) window->connect(entry.name, entry.callback, this, 0);
}

// An attached device has no display object to close it, so Close is called on the device itself.
// The view's pointer is dropped afterwards, which makes a second call harmless to it.
void View::doneGfx() {
    display.reset();
    if (device) {
        device->Close();
        device.reset();
    }
}

int32_t View::mainLoop() { return window ? window->MainLoop() : 1; }

int32_t View::pumpMessages() { return window && window->PumpMessages() ? 1 : 0; }

void View::exitLoop(int32_t code) {
    if (window) window->Quit(code);
}

void View::frameBegin() {
    if (device) device->BeginScene();
}

void View::frameEnd() {
    if (!device) return;
    // The scene has to be ended before its finished image is swapped to the window.
    device->EndScene();
    device->SwapBuffers();
}

void View::frameClear() {
    if (device) device->Clear(true, true, true);
}

void View::setClearColor(const vec4& colour) {
    if (device) device->SetClearColor(colour[0], colour[1], colour[2], colour[3]);
}

vec4 View::getClearColor() const {
    vec4 colour(0, 0, 0, 0);
    if (device) device->GetClearColor(colour[0], colour[1], colour[2], colour[3]);
    return colour;
}

int32_t View::cmdInitGfx(int32_t width, int32_t height, int32_t colourBits, int32_t depthBits, int32_t stencilBits,
                         int32_t flags, std::string title) {
    return initGfx(width, height, colourBits, depthBits, stencilBits, flags, title.c_str(), 1, 0) ? 1 : 0;
}

bool View::isKeyDown(int32_t key) { return window && window->IsKeyDown(key); }
int32_t View::getWidth() { return window ? window->GetParams().width : 0; }
int32_t View::getHeight() { return window ? window->GetParams().height : 0; }

// With no listed cameras, every index gives the default one. Otherwise the list is walked while
// index counts down: with two cameras, 0 and 1 find them and 2 returns null.
Camera* View::getCamera(size_t index) {
    if (cameras.empty()) return &camera;
    for (Camera* listed : cameras) {
        if (index == 0) return listed;
        --index;
    }
    return nullptr;
}

// --- frame --------------------------------------------------------------------

void View::frame() {
    frameBegin();
    render(nullptr);
    frameEnd();
}

// One pass of the main loop. Everything that moves is advanced before frame(), so the picture
// shows the state of this pass and not of the one before.
void View::OnIdle() {
    kernel::l3Kernel_UpdateFrame();
    // Milliseconds become seconds and are scaled by the speed factor: 16 ms at factor 0.7 gives
    // 0.0112 s. The whole-millisecond values below cut off the fraction, so the same pass counts
    // as 11 ms there.
    const float dt = static_cast<float>(kernel::l3Kernel_GetFrameDuration()) * 0.001f * globalSpeedFactor();
    globalSpeedFactor() = 1.0f;
    const ViewSeams& seams = viewSeams();
    if (seams.guiDrainEvents) seams.guiDrainEvents();
    kernel::ScriptEventMgr& events = kernel::ScriptEventMgr::getInstance();
    events.updateTimers(dt);
    events.updateAlarms(dt);
    events.dispatchCustomEvents();
    if (seams.musicUpdate) seams.musicUpdate(static_cast<uint32_t>(dt * 1000.0f));
    SEMgr::getInstance()->update(dt);
    if (seams.promptUpdate) seams.promptUpdate(dt);
    // This time is not scaled by the speed factor; the camera paths and nodes receive it next to a
    // step that is.
    const float frameTime = static_cast<float>(kernel::l3Kernel_GetLastFrameTime());
    const uint32_t elapsedMs = static_cast<uint32_t>(dt * 1000.0f);
    camera.updatePath(frameTime, elapsedMs);
    for (Camera* listed : cameras) listed->updatePath(frameTime, elapsedMs);
    if (rootNode) rootNode->updateChildren(kernel::l3Kernel_GetLastFrameTime(), dt);
    frame();
    // An inactive view sleeps after each pass so that it leaves processor time to others.
    if (active == 0) kernel::l3Kernel_Sleep(10);
}

// Picks the cameras as render does: the given one, else the default one when the list is empty,
// else every listed one. An eye passed in replaces the camera position for main cameras.
void View::cullCameras(Camera* cam, const vec3* eye) {
    if (cam) {
        cullCamera(cam, eye);
        return;
    }
    if (cameras.empty()) {
        cullCamera(&camera, eye);
        return;
    }
    for (Camera* listed : cameras) cullCamera(listed, eye);
}

void View::cullCamera(Camera* cam, const vec3* eye) {
    if (!cam) return;
    // A pass mask of 0 marks a main camera. Its position, the translation in elements 12 to 14,
    // becomes the shared eye, which ShadowManager::update centres its cascades on. Cameras with
    // another mask leave the eye alone.
    if (cam->getPassMask() == 0) {
        const mat44& m = cam->getMatrix();
        sceneSettings().eye = eye ? *eye : vec3(m[12], m[13], m[14]);
    }
    Node* scene = cam->getSceneRoot() ? cam->getSceneRoot() : rootNode.get();
    sceneSettings().nodeFrameCounter = 0;
    // The queue is emptied first, or the items of the previous cull would be drawn again.
    cam->resetQueue();
    cam->cullInto(scene, device.get());
    // Last, so the passes find this camera's eye and its filled queue.
    if (cam->getPassMask() == 0) runFramePassCull(this, cam);
}

void View::render(Camera* cam) {
    if (!device || !window) return;
    if (cam) {
        renderOne(cam);
    } else if (cameras.empty()) {
        renderOne(&camera);
    } else {
        for (Camera* listed : cameras) renderOne(listed);
    }
}

void View::renderOne(Camera* cam) {
    // Before the camera's own draw, so that whatever the passes render is ready when the scene is
    // drawn.
    if (cam->getPassMask() == 0) runFramePassRender(this);
    if (stereo) {
        renderStereo(cam);
        return;
    }
    cam->render(device.get());
    // Projections are drawn over what the main camera drew.
    if (cam->getPassMask() == 0) ProjectedTextureManager::getInstance().renderAll(this, cam);
}

// The target has power-of-two sides, so the window's image usually fills only a part of it. The
// retain here is matched by ReleaseHeldTexture in OnResize and releaseStereo. On failure
// stereoTarget is null, and renderStereo tries again on its next call.
bool View::createStereoTarget(int32_t width, int32_t height) {
    stereoWidth = stereoTargetSize(width);
    stereoHeight = stereoTargetSize(height);
    stereoTarget = device->AllocateTexture(nullptr, nullptr, stereoWidth, stereoHeight, 1, 0, kStereoTargetFlags);
    if (stereoTarget == nullptr) return false;
    stereoTarget->retain();
    return true;
}

// Fits the quad to the used part of the target. A 1280 by 720 window in a 2048 by 1024 target
// gives stereoU = 0.625 and stereoV = 1 - 0.703125 = 0.296875. With the top row first the quad
// spans 0.296875 to 1 vertically, otherwise 0.703125 down to 0.
void View::writeStereoTexCoords(int32_t width, int32_t height) {
    stereoU = static_cast<float>(width) / static_cast<float>(stereoWidth);
    stereoV = 1.0f - static_cast<float>(height) / static_cast<float>(stereoHeight);
    if (!quadTexCoords) return;
    // The quad's upper edge takes the target's first window row.
    const float top = targetRowsTopFirst ? stereoV : 1.0f - stereoV;
    const float bottom = targetRowsTopFirst ? 1.0f : 0.0f;
    // Same corner order as the positions in renderStereo: upper left, lower left, lower right,
    // upper right. Changing one array alone would twist the image.
    const float coords[8] = {0.0f, top, 0.0f, bottom, stereoU, bottom, stereoU, top};
    quadTexCoords->UpdateData(coords, sizeof(coords));
}

// Draws a two-colour stereo picture: the left eye goes to a texture without blue, the right eye to
// the frame without red, and a full-screen quad then adds the left image to the frame. Red thus
// comes from the left eye, blue from the right and green from both.
void View::renderStereo(Camera* cam) {
    const int32_t width = getWidth(), height = getHeight();
    if (!stereoTarget) {
        if (!createStereoTarget(width, height)) {
            kernel::logError("[View::render] the stereo target could not be created.\r\n");
            return;
        }
        quadPositions = device->AllocVertexArray(glrender::kStreamPosition, 4, 0);
        quadTexCoords = device->AllocVertexArray(kQuadTexCoords, 4, 0);
        if (quadPositions) {
            const float positions[12] = {-1, 1, 0, -1, -1, 0, 1, -1, 0, 1, 1, 0};
            quadPositions->UpdateData(positions, sizeof(positions));
        }
        writeStereoTexCoords(width, height);
    }
    glrender::IRenderDevice* d = device.get();
    d->SetRenderTarget(stereoTarget);
    d->SetColorWriteEnable(kWriteRed | kWriteGreen | kWriteAlpha);
    float r = 0, g = 0, b = 0, a = 0;
    // The device's clear colour is borrowed: the target has to start black, because whatever it
    // holds is added to the frame later. The old colour is put back straight after the clear.
    d->GetClearColor(r, g, b, a);
    d->SetClearColor(0, 0, 0, 0);
    d->Clear(true, false, false);
    d->SetClearColor(r, g, b, a);

    // A copy, since both lookAt calls below overwrite the camera's matrix. The axes are read out
    // before them for the same reason. They sit in the columns of the view matrix, because the
    // inverse of a rotation is its transpose.
    const mat44 saved = cam->getMatrix();
    const mat44& inverse = cam->getViewMatrix();
    const vec3 eye(saved[12], saved[13], saved[14]);
    const vec3 right(inverse[0], inverse[4], inverse[8]);
    const vec3 up(inverse[1], inverse[5], inverse[9]);
    const vec3 forward(-inverse[2], -inverse[6], -inverse[10]);
    vec3 target, leftEye, rightEye;
    // The eyes stand half a unit to each side and both aim at a point 10 units ahead. For a camera
    // at the origin looking along -z that is (0, 0, -10), seen from x = -0.5 and x = 0.5.
    for (int i = 0; i < 3; ++i) {
        target[i] = eye[i] + 10.0f * forward[i];
        leftEye[i] = eye[i] - 0.5f * right[i];
        rightEye[i] = eye[i] + 0.5f * right[i];
    }
    cam->lookAt(leftEye, target, up);
    cam->render(d);

    d->SetRenderTarget(nullptr);
    // A target drawn in the frame leaves the left eye there: the frame
    // goes back to its clear colour, as it is on a device with offscreen
    // targets.
    if (!targetRowsTopFirst) d->Clear(true, false, false);
    d->SetColorWriteEnable(kWriteGreen | kWriteBlue | kWriteAlpha);
    cam->lookAt(rightEye, target, up);
    cam->render(d);

    // All channels are written again before the quad; the right eye's mask would keep the left
    // image's red out of the frame.
    d->SetColorWriteEnable(kWriteRed | kWriteGreen | kWriteBlue | kWriteAlpha);
    d->SetStreamState(kQuadStreams);
    d->SetStreamSource(quadPositions, glrender::kStreamPosition);
    d->SetStreamSource(quadTexCoords, kQuadTexCoords);
    d->UnbindGPUProgram(0);
    d->UnbindGPUProgram(1);
    d->SetZWriteEnable(false, false);
    d->SetZTestEnable(false, false);
    d->SetAlphaTestEnable(false, false);
    d->SetAlphaBlendEnable(true, false);
    d->SetBlendOp(0, false);
    d->SetBlendFunc(1, 1, false);
    d->SetLightingEnable(false, false);
    const mat44 identity;
    d->SetTransform(glrender::TRANSFORM_WORLD, &identity);
    d->SetTransform(glrender::TRANSFORM_CAMERA, &identity);
    d->SetTransform(glrender::TRANSFORM_PROJECTION, &identity);
    d->ActivateTextureLayer(0);
    d->BindTexture(stereoTarget);
    // The OpenGL device samples a bound texture only with its target on.
    d->EnableTexture(glrender::TEXTURE_2D, true);
    d->SetTextureBlendColorOp(1, 3, 1, 0, 1.0f, false);
    // The alpha stage takes the texture too: a disabled alpha stage turns
    // texturing off on the OpenGL device (and is undefined on Direct3D 9
    // while the colour stage runs), which would add plain white.
    d->SetTextureBlendAlphaOp(1, 3, 1, 0, 1.0f, false);
    d->RenderStreams(4, 2, kQuadStreams);
    d->EnableTexture(glrender::TEXTURE_2D, false);
    // Left at the right eye, the camera would slide half a unit sideways with every frame, as the
    // next one starts from this matrix.
    cam->setMatrix(saved);
}

void View::OnResize(int32_t width, int32_t height) {
    if (!stereoTarget || !device) return;
    const int32_t w = stereoTargetSize(width), h = stereoTargetSize(height);
    // The target only has to change when it is too small. From 1000 by 700 its sides are 1024; at
    // 800 by 600 they still suffice and just the coordinates are rewritten, while a width of 1280
    // needs 2048 and a new texture.
    if (w > stereoWidth || h > stereoHeight) {
        glrender::ReleaseHeldTexture(device.get(), stereoTarget);
        if (!createStereoTarget(width, height)) {
            kernel::logError("[View::OnResize] the stereo target could not be created.\r\n");
            return;
        }
    }
    writeStereoTexCoords(width, height);
}

// Must run while the device is open, because texture and vertex arrays go back to it; clear
// therefore calls it well before doneGfx. Without a device the pointers are merely forgotten.
void View::releaseStereo() {
    if (!stereo) return;
    stereo = 0;
    if (device) {
        glrender::ReleaseHeldTexture(device.get(), stereoTarget);
        if (quadPositions) device->FreeVertexArray(quadPositions);
        if (quadTexCoords) device->FreeVertexArray(quadTexCoords);
    }
    stereoTarget = nullptr;
    quadPositions = quadTexCoords = nullptr;
}

// --- input --------------------------------------------------------------------

bool View::OnKeyDown(int32_t key) {
    // Clipboard shortcuts come before every other receiver and count as taken even when no edit
    // has the focus. The letters are converted first because key is an engine code, not a virtual
    // key.
    if (isKeyDown(kEngineKeyLeftControl) || isKeyDown(kEngineKeyRightControl)) {
        const int32_t c = glrender::VirtualKeyToEngineKey('C');
        const int32_t v = glrender::VirtualKeyToEngineKey('V');
        const int32_t x = glrender::VirtualKeyToEngineKey('X');
        if (key == c || key == v || key == x) {
            if (key == c) Copy();
            else if (key == v) Paste();
            else Cut();
            return true;
        }
    }
    if (guiEvent(kGuiKeyDown, key, 0) != kGuiNotTaken) return true;
    const ViewSeams& seams = viewSeams();
    if (seams.dialogKeyDown && seams.dialogKeyDown(key)) return true;
    // Scripts hear only of keys that neither the GUI nor a dialog took.
    kernel::ScriptEventMgr::getInstance().onKeyDown(static_cast<uint32_t>(key));
    return false;
}

// Key releases are not offered to the GUI hook, so a script can receive the release of a key whose
// press the GUI took.
bool View::OnKeyUp(int32_t key) {
    const ViewSeams& seams = viewSeams();
    if (seams.dialogKeyUp && seams.dialogKeyUp(key)) return true;
    kernel::ScriptEventMgr::getInstance().onKeyUp(static_cast<uint32_t>(key));
    return false;
}

bool View::OnChar(uint16_t code, uint16_t second) {
    // Both units travel in one value, the second in the upper half: code 0x41 with second 0 is
    // passed as 0x41.
    return guiEvent(kGuiChar, static_cast<int32_t>((static_cast<uint32_t>(second) << 16) | code), 0) !=
           kGuiNotTaken;
}

bool View::OnButtonDown(int32_t button, int32_t x, int32_t y) {
    if (guiEvent(kGuiButtonDown, button, packPosition(x, y)) != kGuiNotTaken) return true;
    const ViewSeams& seams = viewSeams();
    // A press the GUI did not want landed outside its controls' reach, so the dialogs are asked to
    // give up the focus; their answer tells whether the press is taken.
    return seams.dialogDropFocus ? seams.dialogDropFocus() : false;
}

bool View::OnButtonUp(int32_t button, int32_t x, int32_t y) {
    if (guiEvent(kGuiButtonUp, button, packPosition(x, y)) != kGuiNotTaken) return true;
    const ViewSeams& seams = viewSeams();
    if (seams.popupMenuHide) seams.popupMenuHide();
    return false;
}

bool View::OnMouseMove(int32_t x, int32_t y, int32_t, int32_t, int32_t buttons) {
    return guiEvent(kGuiMouseMove, buttons, packPosition(x, y)) != kGuiNotTaken;
}

bool View::OnMouseWheel(int32_t x, int32_t y, int32_t notches, int32_t, bool, bool) {
    return guiEvent(kGuiWheel, notches, packPosition(x, y)) != kGuiNotTaken;
}

// Unpacks a window message carried in a WM_COPYDATA block: dwData holds the message number, and
// the first 8 bytes of the data hold wParam and lParam as two 32-bit values. Only a relayed
// message returns true; after the others the WM_COPYDATA itself still goes its normal way.
bool View::OnPreTranslateMessage(uint32_t message, platform::WPARAM, platform::LPARAM lParam) {
    if (message != platform::WM_COPYDATA) return false;
    const auto* data = reinterpret_cast<const platform::CopyDataStruct*>(lParam);
    if (!data) return false;
    if (data->cbData < 8 || !data->lpData) {
        kernel::logError("[View::OnPreTranslateMessage] a copied block of %u bytes holds no message; dropped.\r\n",
                         data->cbData);
        return false;
    }
    uint32_t values[2];
    // Copied rather than read through a cast pointer, as nothing promises that the block is
    // aligned for 32-bit access.
    std::memcpy(values, data->lpData, sizeof(values));
    const auto carried = static_cast<uint32_t>(data->dwData);
    const auto wParam = static_cast<platform::WPARAM>(values[0]);
    // The detour through int32_t keeps the sign where LPARAM is wider: 0xFFFFFFFF arrives as -1.
    // The wParam above is unsigned and is filled up with zeros instead.
    const auto lParamValue = static_cast<platform::LPARAM>(static_cast<int32_t>(values[1]));
    if (isRelayedCopyDataMessage(carried)) {
        if (window) window->HandleMessage(carried, wParam, lParamValue);
        return true;
    }
    if (carriesPointer(carried)) {
        kernel::logError("[View::OnPreTranslateMessage] message %u carries pointers; not sent on.\r\n", carried);
        return false;
    }
    if (window) platform::sendMessage(window->GetHWND(), carried, wParam, lParamValue);
    return false;
}

// Returns whether an edit took the command, not whether text moved: a clipboard that cannot be
// opened gives true and leaves the edit unchanged.
bool View::Cut() {
    IClipboardEdit* edit = focusedEdit();
    if (!edit || !edit->isEditable()) return false;
    edit->updateText();
    if (edit->getText().empty()) return false;
    if (!platform::openClipboard(window ? window->GetHWND() : 0)) return true;
    // Read before removeSelection, which takes this text out of the edit. An empty selection
    // changes neither the edit nor the clipboard.
    const std::u16string taken = edit->getSelectedText();
    if (!taken.empty()) {
        edit->removeSelection();
        putOnClipboard(taken);
    }
    platform::closeClipboard();
    return true;
}

// Unlike Cut and Paste this also works on an edit that is not editable, since its text stays as it
// is.
bool View::Copy() {
    IClipboardEdit* edit = focusedEdit();
    if (!edit) return false;
    if (!platform::openClipboard(window ? window->GetHWND() : 0)) return true;
    putOnClipboard(edit->getSelectedText());
    platform::closeClipboard();
    return true;
}

bool View::Paste() {
    IClipboardEdit* edit = focusedEdit();
    if (!edit || !edit->isEditable()) return false;
    if (!platform::openClipboard(window ? window->GetHWND() : 0)) return true;
    std::u16string text;
    // When the clipboard has no text to give, the edit is left alone, but the clipboard is still
    // closed below.
    if (platform::getClipboardUnicodeText(text)) edit->insertText(text);
    platform::closeClipboard();
    return true;
}

void View::SetActive(bool flag) { active = flag ? 1 : 0; }

void View::OnClose() {
    clear();
    exitLoop(0);
}

// May follow OnClose for the same window; the second clear then returns at once.
void View::OnDestroy() { clear(); }

// --- teardown -----------------------------------------------------------------

void View::clear() {
    if (cleared) return;
    // Set before any work, so that a destroy signal raised while the window closes below cannot
    // start the teardown a second time.
    cleared = 1;
    // A view that ends while another runs ends only its own window, device,
    // scene root and cameras; the shared state goes with the last one.
    // A view never set up ends the shared state only when no set-up view
    // remains to use it.
    const bool last = live ? --g_liveViews == 0 : g_liveViews == 0;
    // A full collection first: script objects that are no longer used let go of their engine
    // objects while the device and the shared managers still exist.
    if (kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager(); last && lua && lua->state())
        lua_gc(lua->state(), LUA_GCCOLLECT, 0);
    releaseStereo();
    const ViewSeams& seams = viewSeams();
    if (last) {
        SEMgr::getInstance()->clear();
        clearFramePasses();
        kernel::ResLoader::instance().update();
        kernel::stopResourceLoading();
        if (seams.guiDeleteManager) seams.guiDeleteManager();
        if (seams.fontClearFaceCache) seams.fontClearFaceCache();
        if (seams.fontShutdown) seams.fontShutdown();
        if (seams.terrainReleaseShared) seams.terrainReleaseShared();
    } else if (seams.guiDeleteManagerOf) {
        // The GUI manager keeps the view it was set up with and draws into
        // its scene: it cannot outlive that view, even while others run.
        seams.guiDeleteManagerOf(this);
    }
    // After the GUI manager, which draws into this scene and so has to go before it.
    rootNode.reset();
    // The display goes with doneGfx below: closing it closes the device,
    // which the cameras, the texture purge and the window still use.
    for (Camera* listed : cameras) listed->clear();
    cameras.clear();
    camera.clear();
    if (last) {
        if (seams.characterReleaseShared) seams.characterReleaseShared();
        if (seams.nodesReleaseShared) seams.nodesReleaseShared();
        audManager::destroyInstance();
    }
    // Every holder of resources is gone by now. The cached ones go next:
    // a glyph page skin takes its texture map, which hands its texture to
    // the device's dirty set; the purge lets that go. Only then may every
    // live resource lose one reference: a reference dropped earlier would
    // be one a texture map or the dirty set still owns.
    // The device's cursor holds its texture through a texture map too.
    if (device) device->ForgetCursorResources();
    // Read before the cache is cleared and the resources are released, so the limit is set again
    // at the end only if caching was on to begin with.
    const bool cacheEnabled = kernel::l3Resource_isCacheEnabled();
    if (last) kernel::l3Resource_clearCache();
    if (device) device->PurgeTextures();
    if (last) {
        kernel::releaseAllResources();
        if (cacheEnabled) kernel::l3Resource_setCacheLimit(kernel::l3Resource_getCacheLimit());
    }
    if (window) {
        window->Quit(0);
        window->Close();
    }
    // Last of all, because it closes the device that the steps above still hand their textures to.
    doneGfx();
    kernel::logInfo("[View::clear] End \n");
}

// --- script interface ---------------------------------------------------------

View::View_ScriptInterface::View_ScriptInterface() : ClassScriptInterface(kernel::l3Object_ScriptInterface::instance()) {
    using kernel::CommandCaller;
    // The strings are the names scripts call, so changing one breaks those scripts. Lookups for
    // anything not listed here can fall back on the l3Object interface given to the base.
    addCommand(new CommandCaller<View, decltype(&View::cmdInitGfx)>("initGfx", &View::cmdInitGfx));
    addCommand(new CommandCaller<View, decltype(&View::cmdDoneGfx)>("doneGfx", &View::cmdDoneGfx));
    addCommand(new CommandCaller<View, decltype(&View::cmdMainLoop)>("mainLoop", &View::cmdMainLoop));
    addCommand(new CommandCaller<View, decltype(&View::cmdPumpMessages)>("pumpMessages", &View::cmdPumpMessages));
    addCommand(new CommandCaller<View, decltype(&View::cmdExitLoop)>("exitLoop", &View::cmdExitLoop));
    addCommand(new CommandCaller<View, decltype(&View::cmdFrame)>("frame", &View::cmdFrame));
    addCommand(new CommandCaller<View, decltype(&View::cmdFrameBegin)>("frameBegin", &View::cmdFrameBegin));
    addCommand(new CommandCaller<View, decltype(&View::cmdFrameEnd)>("frameEnd", &View::cmdFrameEnd));
    addCommand(new CommandCaller<View, decltype(&View::cmdFrameClear)>("frameClear", &View::cmdFrameClear));
    addCommand(
        new CommandCaller<View, decltype(&View::cmdSetPerspective)>("setPerspective", &View::cmdSetPerspective));
    addCommand(new CommandCaller<View, decltype(&View::cmdSetLookat)>("setLookat", &View::cmdSetLookat));
    using kernel::AttribAccessor;
    addAttribute(new AttribAccessor<View, vec4, const vec4&>("clearcolor", &View::setClearColor,
                                                              &View::getClearColor));
    addAttribute(new AttribAccessor<View, Node*>("rootnode", &View::setRootNodeAttr, &View::getRootNodeAttr));
    // Device and window have a getter but no setter: a script can read them, while replacing them
    // is left to initGfx and attach.
    addAttribute(new AttribAccessor<View, glrender::IRenderDevice*>("device", nullptr, &View::getDeviceAttr));
    addAttribute(new AttribAccessor<View, glrender::IRenderWindow*>("window", nullptr, &View::getWindowAttr));
}

View::View_ScriptInterface* View::View_ScriptInterface::instance() {
    static View_ScriptInterface instance;
    return &instance;
}

// --- Lua ----------------------------------------------------------------------

namespace {

bool luaOpen(View& view, int32_t width, int32_t height, bool fullScreenSwitch, const char* title) {
    // Asks for 24 colour, 8 depth and 8 stencil bits and a visible window. The final 0 means no
    // host window, so initGfx passes a null pointer for it.
    return view.initGfx(width, height, 24, 8, 8, fullScreenSwitch ? 2 : 1, title, 1, 0);
}
int32_t luaRun(View& view) { return view.mainLoop(); }
// Camera 0: the first listed camera, else the default one.
void luaAddPostEffect(View& view, const char* className) {
    // The effect joins the queue of this one camera; with several listed cameras the others are
    // not affected.
    if (Camera* camera = view.getCamera(0)) camera->getRenderQueue()->getPostEffectQueue().addPostEffect(className);
}
void luaRemovePostEffect(View& view, const char* className) {
    if (Camera* camera = view.getCamera(0)) camera->getRenderQueue()->getPostEffectQueue().removePostEffect(className);
}
void luaClearPostEffect(View& view) {
    Camera* camera = view.getCamera(0);
    if (camera) camera->getRenderQueue()->getPostEffectQueue().clearEffects();
}
// Gives null, not an error, for an empty reference or an object of another class.
View* autorefToView(const kernel::ObjectRef& object) { return dynamic_cast<View*>(object.get()); }

}  // namespace

void registerViewLua(lua_State* L) {
    // Remembers the last state only: repeated calls with the same state do nothing, and a new
    // state gets its own registration.
    static lua_State* registeredInto = nullptr;
    if (!L || L == registeredInto) return;
    registeredInto = L;
    using luabind::class_;
    using luabind::def;
    luabind::module(L)[(class_<View, kernel::l3Object>("VXView").def("open", &luaOpen)
                            .def("run", &luaRun)
                            .def("addPostEffect", &luaAddPostEffect)
                            .def("removePostEffect", &luaRemovePostEffect)
                            .def("clearPostEffect", &luaClearPostEffect),
                        def("AutorefObject2View", &autorefToView))];
}

void defaultFontClearFaceCache() { basic::FontFaceCache::getInstance().clear(); }

void defaultFontShutdown() { basic::l3Font_Shutdown(); }

void defaultMusicUpdate(uint32_t elapsedMs) { BGMusic::getInstance()->update(elapsedMs); }

// One shared set of hooks, built on first use. Any hook may be unset, so test it before the call
// as the code above does.
ViewSeams& viewSeams() {
    static ViewSeams seams;
    return seams;
}

}  // namespace vexel::engine
