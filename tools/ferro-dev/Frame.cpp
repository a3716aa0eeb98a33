// The frame: a dark background, then each image uploaded once as a texture
// and drawn every frame as a quad, three screen pixels per image pixel,
// through a one-pass shader that takes the colour from the texture as it is
// (nearest texels, no blending, opaque), so each image pixel comes out as a
// 3x3 block of exactly its colour.
#include "Frame.h"

#include <algorithm>
#include <utility>

#include "glrender/device/IRenderDevice.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/server/KernelApi.h"

namespace ferrodev {

using namespace vexel;
using namespace vexel::glrender;

namespace {

constexpr int32_t kTileScale = 3;
constexpr int32_t kTileTop = 72;
constexpr int32_t kTileSize = 32;  // image pixels shown per side at most
constexpr uint32_t kBackground = 0xFF302820u;  // red in the low byte

int32_t tileLeft(size_t index) { return 8 + int32_t(index) * 104; }

// The image's colour replaces whatever was there; the alpha comes from the
// (opaque white) vertices, so transparent image pixels show their colour
// and the saved frame stays opaque.
std::string shaderText(const std::string& name) {
    return "!!L3CS\n"
           "Shader \"" + name + "\" {\n"
           "    StreamStatic = (POSITION, COLOR0, UV0)\n"
           "    Pass \"\" {\n"
           "        StreamMask = (POSITION, COLOR0, UV0)\n"
           "        States { lighting = FALSE ztest = FALSE zwrite = FALSE cull = NONE alphablend = FALSE }\n"
           "        Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, DIFFUSE, NONE, NONE, 1) } }\n"
           "    }\n"
           "}\n";
}

struct Vertex {
    float x, y, z;
    uint8_t colour[4];
    float u, v;
};
constexpr uint32_t kVertexFormat = kStreamPosition | kStreamColor0 | TexCoordMask(0, 2);

}  // namespace

FrameScene::~FrameScene() { release(); }

bool FrameScene::prepare(IRenderDevice* device, bool direct3d, const std::vector<DecodedImage>& images,
                         std::string& detail) {
    release();
    device_ = device;
    direct3d_ = direct3d;
    tiles_.resize(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        if (!makeTile(i, images[i], tiles_[i], detail)) {
            release();
            return false;
        }
    }
    return true;
}

bool FrameScene::makeTile(size_t index, const DecodedImage& image, Tile& tile, std::string& detail) {
    const std::string name = "ferro-dev image " + std::to_string(index);
    tile.name = name;
    // OpenGL textures take the pixels red first (RGBA8888, 0); Direct3D 9
    // ones hold them blue first and take that order as is (BGRA8888, 4).
    std::vector<uint8_t> bgra;
    if (direct3d_) {
        bgra = image.rgba;
        for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    }
    tile.texture = device_->AllocateTexture(image.name.c_str(), direct3d_ ? bgra.data() : image.rgba.data(),
                                            image.width, image.height, 1, direct3d_ ? 4 : 0,
                                            TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    if (tile.texture == nullptr) {
        detail = "the device takes no texture for " + image.name;
        return false;
    }
    tile.map = device_->AllocTexMap(0, name.c_str());
    if (tile.map == nullptr) {
        detail = "the device makes no texture map for " + image.name;
        return false;
    }
    tile.map->SetTexture(tile.texture);
    // Image pixels stay sharp squares: nearest texels (anisotropic sampling
    // would blend them whatever the filter says), clamped at the edges.
    tile.map->filter[0] = tile.map->filter[1] = FILTER_NEAREST;
    tile.map->address[0] = tile.map->address[1] = WRAP_CLAMPTOEDGE;
    tile.map->anisotropic = 0;
    tile.group = utils::AutoRef<TexMapGroup>(kernel::l3Kernel_CreateObject("TexMapGroup"));
    if (!tile.group) {
        detail = "no texture-map group for " + image.name;
        return false;
    }
    tile.group->SetlayerCount(1);
    tile.group->Setlayer(0, name.c_str());

    int32_t errorLine = 0;
    tile.shader = device_->LoadShader(shaderText(name).c_str(), &errorLine);
    if (tile.shader == nullptr) {
        detail = "the image shader does not load (line " + std::to_string(errorLine) + ")";
        return false;
    }
    for (int i = 0; i < tile.shader->GetPassCount(); ++i) tile.shader->SetTexMapGroup(i, tile.group.get());

    // Screen pixels, top left origin (see the projection in draw()); only
    // the top left 32x32 of a larger image is shown.
    const float x0 = float(tileLeft(index)), y0 = float(kTileTop);
    const int32_t w = std::min(image.width, kTileSize), h = std::min(image.height, kTileSize);
    const float x1 = x0 + float(w * kTileScale), y1 = y0 + float(h * kTileScale);
    const float u1 = float(w) / float(image.width), v1 = float(h) / float(image.height);
    const Vertex corners[4] = {{x0, y0, 0, {255, 255, 255, 255}, 0, 0},
                               {x1, y0, 0, {255, 255, 255, 255}, u1, 0},
                               {x1, y1, 0, {255, 255, 255, 255}, u1, v1},
                               {x0, y1, 0, {255, 255, 255, 255}, 0, v1}};
    const Vertex triangles[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
    tile.quad = device_->AllocVertexArray(kVertexFormat, 6, USAGE_STATIC);
    if (tile.quad == nullptr || !tile.quad->UpdateData(triangles, int32_t(sizeof triangles))) {
        detail = "the device makes no vertex array for " + image.name;
        return false;
    }
    return true;
}

void FrameScene::draw() {
    device_->BeginScene();
    device_->SetViewport(0, 0, kFrameWidth, kFrameHeight);
    device_->SetClearColorPacked(kBackground);
    device_->Clear(true, true, false);
    // One unit per screen pixel, y growing downwards like the image rows;
    // pixel edges lie on whole coordinates on either device.
    math::mat44 projection;
    projection.setOrtho(0.0f, float(kFrameWidth), float(kFrameHeight), 0.0f, -1.0f, 1.0f);
    device_->SetTransform(TRANSFORM_PROJECTION, &projection);
    device_->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
    device_->SetTransform(TRANSFORM_WORLD, &math::mat44::identity44());
    for (const Tile& tile : tiles_) {
        device_->SetShader(tile.shader);
        device_->SetStreamSource(tile.quad, 0);
        device_->RenderStreams(PRIM_TRIANGLES, 2, nullptr);
    }
    device_->SetShader(nullptr);
    device_->EndScene();
}

void FrameScene::release() {
    if (device_ == nullptr) return;
    // A device closed with its window (the Direct3D 9 window closes its
    // device when its loop ends) has freed the shaders, arrays and maps
    // itself: it no longer knows the first shader by its name, and nothing
    // is freed twice.
    const bool deviceOpen = tiles_.empty() || tiles_[0].shader == nullptr ||
                            device_->LookupShader(tiles_[0].name.c_str()) == tiles_[0].shader;
    if (!deviceOpen) {
        tiles_.clear();
        device_ = nullptr;
        return;
    }
    device_->SetShader(nullptr);
    for (Tile& tile : tiles_) {
        if (tile.shader != nullptr) {
            for (int i = 0; i < tile.shader->GetPassCount(); ++i) tile.shader->SetTexMapGroup(i, nullptr);
            device_->FreeShader(tile.shader);
        }
        if (tile.quad != nullptr) device_->FreeVertexArray(tile.quad);
        // The group lets its map go from the device when nothing else holds
        // it; the texture stays with the device's textures until it closes.
        tile.group.reset();
    }
    tiles_.clear();
    device_ = nullptr;
}

}  // namespace ferrodev
