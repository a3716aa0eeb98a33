#pragma once
// The frame the tool draws: the sample images as textured quads over a
// dark background, drawn through the render device the way the engine's
// own scenes are (textures, a one-pass shader, vertex arrays).
#include <cstdint>
#include <string>
#include <vector>

#include "glrender/texture/TexMapGroup.h"
#include "kernel/objects/Object.h"

namespace vexel::glrender {
class IRenderDevice;
class IShader;
class ITexture;
class ITexMap;
class IVertexArray;
}  // namespace vexel::glrender

namespace ferrodev {

struct DecodedImage {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // top row first
};

constexpr int32_t kFrameWidth = 320;
constexpr int32_t kFrameHeight = 240;

class FrameScene {
public:
    FrameScene() = default;
    ~FrameScene();
    FrameScene(const FrameScene&) = delete;
    FrameScene& operator=(const FrameScene&) = delete;

    // Uploads each image as a texture and makes its shader and quad; false
    // with what failed in detail (what was made is freed again).
    // direct3d: the device is the Direct3D 9 one, whose textures take
    // their pixels blue first and whose pixel centres lie on whole
    // coordinates.
    bool prepare(vexel::glrender::IRenderDevice* device, bool direct3d, const std::vector<DecodedImage>& images,
                 std::string& detail);
    // One frame into the back buffer.
    void draw();
    // Frees the device resources, unless the device already did on closing;
    // also done by the destructor. Call it before the display closes.
    void release();

private:
    struct Tile {
        std::string name;  // of its shader and texture map
        vexel::glrender::ITexture* texture = nullptr;
        vexel::glrender::ITexMap* map = nullptr;
        vexel::utils::AutoRef<vexel::glrender::TexMapGroup> group;
        vexel::glrender::IShader* shader = nullptr;
        vexel::glrender::IVertexArray* quad = nullptr;
    };
    bool makeTile(size_t index, const DecodedImage& image, Tile& tile, std::string& detail);

    vexel::glrender::IRenderDevice* device_ = nullptr;
    bool direct3d_ = false;
    std::vector<Tile> tiles_;
};

}  // namespace ferrodev
