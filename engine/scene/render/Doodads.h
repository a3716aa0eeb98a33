#pragma once
// Dynamic doodads: many small, short-lived pieces of geometry sharing one
// material (text segments, shadow polygons) appended during culling to one
// manager per (name, skin object) and drawn in one call per frame. Each
// render queue owns one collector; the queue draws its managers between its
// layers and empties every manager once per frame, drawn or not.
//
// Main thread only (cull and render of one camera).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/scene/skins/Skin.h"
#include "kernel/math/BaseMatrix.h"

namespace vexel::glrender {
class IRenderDevice;
class IVertexArray;
}  // namespace vexel::glrender

namespace vexel::engine {

class DynamicDoodadsMgr;

// What appends to a manager: with a vertex transform, points are placed by
// it (divided by w) before they are stored.
class DynamicDoodad {
public:
    DynamicDoodad() = default;
    virtual ~DynamicDoodad() = default;

    void addPosition(float x, float y, float z);
    void addTexCoord(float u, float v);
    void addColor(uint32_t packed);
    void addPrimitives(int32_t count);
    // At most the number of positions held; more removes them all.
    void removeLastPositions(int32_t n);

    void setVertexTransform(const math::mat44* transform);
    bool hasVertexTransform() const { return hasTransform_; }

protected:
    DynamicDoodadsMgr* owner_ = nullptr;
    bool hasTransform_ = false;
    math::mat44 transform_;
};

class DynamicDoodadsMgr : public DynamicDoodad {
public:
    // The smallest stream capacity, and the step above it.
    static constexpr int32_t kMinCapacity = 2048;
    static constexpr int32_t kCapacityStep = 1024;

    DynamicDoodadsMgr(std::string key, Skin* skin, int32_t primitiveType, int32_t layer, bool noDraw);
    ~DynamicDoodadsMgr() override;
    DynamicDoodadsMgr(const DynamicDoodadsMgr&) = delete;
    DynamicDoodadsMgr& operator=(const DynamicDoodadsMgr&) = delete;

    // True when the skin's shader exists and its first pass blends.
    bool isBlended(glrender::IRenderDevice* device);
    // Uploads the frame's vertices and draws them in one call, then empties
    // the manager. A manager that cannot draw keeps its data until
    // clearFrame.
    void Render(glrender::IRenderDevice* device);
    // Frees the streams through the device (null: "$RenderDevice").
    void releaseStreams(glrender::IRenderDevice* device);
    // Empties the arrays and the primitive count.
    void clearFrame();

    const std::string& getKey() const { return key_; }
    Skin* getSkin() const { return skin_.get(); }
    int32_t getLayer() const { return layer_; }
    // Vertices the streams hold room for (0 before the first upload).
    int32_t getStreamCapacity() const { return capacity_; }

    std::vector<math::vec3> positions;
    std::vector<math::vec2> texCoords;
    std::vector<uint32_t> colors;
    int32_t primitiveType = 2;
    int32_t primitiveCount = 0;
    bool noDraw = false;
    math::mat44 cameraMatrix;
    math::mat44 projectionMatrix;

private:
    void ensureStreams(glrender::IRenderDevice* device, int32_t vertexCount);
    void upload(glrender::IRenderDevice* device, glrender::IVertexArray* stream, const void* source, size_t bytes);

    utils::AutoRef<Skin> skin_;
    std::string key_;
    glrender::IVertexArray* positionStream_ = nullptr;
    glrender::IVertexArray* colorStream_ = nullptr;
    glrender::IVertexArray* texCoordStream_ = nullptr;
    int32_t capacity_ = 0;
    int32_t layer_ = 0;
};

// What a node asks the collector for. Absent matrices mean none (vertex
// transform) or identity (camera, projection).
struct DoodadRequest {
    const char* name = "";
    Skin* skin = nullptr;
    int32_t layer = 1;
    const math::mat44* vertexTransform = nullptr;
    const math::mat44* cameraMatrix = nullptr;
    const math::mat44* projectionMatrix = nullptr;
    int32_t primitiveType = 2;
    bool noDraw = false;
};

class DoodadsCollector {
public:
    DoodadsCollector() = default;
    virtual ~DoodadsCollector();
    DoodadsCollector(const DoodadsCollector&) = delete;
    DoodadsCollector& operator=(const DoodadsCollector&) = delete;

    // The manager of (name, skin object), made on first request. The first
    // request of a frame (while the manager holds no positions) sets its
    // camera and projection matrices; every request sets the vertex
    // transform.
    DynamicDoodadsMgr* getManager(const DoodadRequest& request);
    // Draws the managers of the layer whose blending matches.
    void render(glrender::IRenderDevice* device, int32_t layer, bool blended);
    // Empties every manager: what a manager could not draw this frame does
    // not carry over to the next.
    void clearFrame();
    size_t getManagerCount() const { return managers_.size(); }

private:
    struct KeyHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, std::unique_ptr<DynamicDoodadsMgr>, KeyHash, std::equal_to<>> managers_;
};

}  // namespace vexel::engine
