// The software cursor's material and geometry: a texture-map group of one
// map, a one-pass shader that draws the texture blended by its alpha, and
// two four-vertex arrays (positions rebuilt for every target size, texture
// coordinates written once). All of them are made on the first textured
// SetCursor; later calls only change the map's texture.
#include <string>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/ImageResource.h"
#include "glrender/device/ScreenQuad.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/Resource.h"

namespace vexel::glrender {

namespace {

constexpr uint32_t kCursorTexCoordFormat = TexCoordMask(0, 2);
// How long SetCursorImage waits for an image that is still loading.
constexpr uint32_t kCursorImageWaitMs = 10000;

ImageResourceReader g_imageReader = nullptr;

TexMapGroup* groupOf(kernel::l3Object* object) { return dynamic_cast<TexMapGroup*>(object); }

}  // namespace

void SetImageResourceReader(ImageResourceReader reader) { g_imageReader = reader; }
ImageResourceReader GetImageResourceReader() { return g_imageReader; }

bool IRenderDevice::createCursorResources(ITexture* texture) {
    if (TexMapGroup* group = groupOf(cursorGroup.get())) {
        if (ITexMap* map = group->GetLayer(0)) {
            map->SetTexture(texture);
            return true;
        }
    }
    // Everything is made or nothing: a half-built cursor is taken apart.
    utils::AutoRef<TexMapGroup> group(dynamic_cast<TexMapGroup*>(kernel::l3Kernel_CreateObject("TexMapGroup")));
    ITexMap* map = group ? AllocTexMap(TEXMAP_NORMAL, nullptr) : nullptr;
    IShader* shader = map ? AllocShader(nullptr) : nullptr;
    IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    IVertexArray* positions = pass ? AllocVertexArray(kStreamPosition, 4, USAGE_DYNAMIC) : nullptr;
    IVertexArray* texCoords = positions ? AllocVertexArray(kCursorTexCoordFormat, 4, USAGE_STATIC) : nullptr;
    // Top-left, bottom-left, bottom-right, top-right: the image's first row
    // at the top of the quad.
    static const float kTexCoords[8] = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    if (!texCoords || !texCoords->UpdateData(kTexCoords, int32_t(sizeof kTexCoords))) {
        if (texCoords) FreeVertexArray(texCoords);
        if (positions) FreeVertexArray(positions);
        if (shader) FreeShader(shader);
        if (map) FreeTexMap(map);
        kernel::logInfo2("[IRenderDevice::SetCursor] Couldn't create cursor resources.\n");
        return false;
    }

    // Sampled texel for texel: the cursor keeps its pixel size, so there is
    // nothing to filter.
    SetupScreenTextureMap(*map, FILTER_NEAREST);
    map->SetTexture(texture);
    group->SetlayerCount(1);
    group->SetLayerMap(0, map);
    SetupScreenTexturePass(pass->desc, kStreamPosition | kCursorTexCoordFormat, true);
    shader->SetTexMapGroup(0, group.get());

    cursorGroup.reset(group.get());
    cursorShader = shader;
    cursorPositions = positions;
    cursorTexCoords = texCoords;
    return true;
}

void IRenderDevice::ForgetCursorResources() {
    cursorShown = false;
    cursorShader = nullptr;
    cursorPositions = nullptr;
    cursorTexCoords = nullptr;
    cursorGroup.reset();
}

int32_t IRenderDevice::cursorTextureWidth(ITexture* texture) const { return int32_t(texture->GetWidth()); }

int32_t IRenderDevice::cursorTextureHeight(ITexture* texture) const { return int32_t(texture->GetHeight()); }

bool IRenderDevice::SetCursorImage(basic::l3Image* image, int32_t hotspotX, int32_t hotspotY) {
    if (!image) {
        cursorShown = false;
        return true;
    }
    ImageResourceView view;
    if (!g_imageReader || !g_imageReader(image, view) || !view.resource) {
        kernel::logInfo2("[IRenderDevice::SetCursorImage] Images are not available.\n");
        return false;
    }
    // An image made in memory was never opened and has its pixels already;
    // one from a file is waited for, but only until its load reports a
    // failure or the wait runs out: a broken file must not hang the caller.
    const bool inMemory = view.resource->getState() == kernel::vxRes::kStateNone && view.pixels;
    if (!inMemory && !view.resource->waitLoaded(kCursorImageWaitMs)) {
        kernel::logInfo2("[IRenderDevice::SetCursorImage] Image <%s> did not load.\n",
                         view.resource->getDisplayText());
        return false;
    }
    if (!g_imageReader(image, view) || !view.pixels || view.width <= 0 || view.height <= 0) {
        kernel::logInfo2("[IRenderDevice::SetCursorImage] Image <%s> has no pixels.\n",
                         view.resource->getDisplayText());
        return false;
    }
    const std::string name = std::string(view.resource->getBaseDir()) + view.resource->getPath();
    ITexture* texture = AllocateTexture(name.empty() ? nullptr : name.c_str(), view.pixels, view.width,
                                        view.height, 1, view.format, TEXFLAG_TEX2D);
    if (!texture) {
        kernel::logInfo2("[IRenderDevice::SetCursorImage] Couldn't create the cursor texture.\n");
        return false;
    }
    const bool result = SetCursor(texture, hotspotX, hotspotY);
    // A texture comes from the manager without a reference: the cursor
    // holds it from here on; one that no cursor took is freed again.
    if (!result && texture->getRefCount() == 0) FreeTexture(texture);
    return result;
}

}  // namespace vexel::glrender
