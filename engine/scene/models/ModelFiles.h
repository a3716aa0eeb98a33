#pragma once
// Model files: a static model (SimpleModel), its meshes (SimpleMesh) and the
// key-frame model (KeyframeModel). A model file is exactly the serialised
// object, with no signature: little-endian, no padding, every field read and
// written on its own (a face on disk is 146 bytes and starts with a u16, so
// no struct is ever read whole).
//
// Model files come from the download server, so the readers trust nothing:
// a count is checked against the bytes left (with each element's smallest
// size) before a list is sized, a short read fails the load, and a failed
// load leaves the object exactly as it was. A valid empty model still loads.
// Index fields (face corners) are kept as read; whoever uses them checks them.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/skins/SkinFiles.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/Object.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::engine {

// One triangle. On disk: the group, then the 48-byte block (vertex,
// texcoord0, texcoord1, extra) three times; the writer repeats the block and
// the reader keeps the last of the three.
struct SimpleMeshFace {
    static constexpr uint32_t kFileBytes = 146;

    uint16_t group = 0;             // index into the model's skin references
    uint32_t vertex[3] = {};        // into positions (and normals)
    uint32_t texcoord0[3] = {};     // into texcoords0
    uint32_t texcoord1[3] = {};     // into texcoords1
    float extra[3] = {};            // carried, never read by the engine
};

class SimpleMesh {
public:
    SimpleMesh() = default;
    virtual ~SimpleMesh() = default;
    SimpleMesh(const SimpleMesh&) = default;
    SimpleMesh& operator=(const SimpleMesh&) = default;
    SimpleMesh(SimpleMesh&&) = default;
    SimpleMesh& operator=(SimpleMesh&&) = default;

    virtual void clear();
    // False (logged) for a null file or a short write.
    virtual bool write(kernel::l3File* file) const;
    // False (logged for a null argument) on a short or malformed record; the
    // mesh is then unchanged.
    virtual bool load(kernel::StreamBuffer* stream);
    virtual bool load(kernel::l3File* file);

    std::string name;
    std::vector<math::vec3> positions;
    std::vector<math::vec3> normals;     // addressed by the faces' vertex indices
    std::vector<math::vec3> texcoords0;  // x = u, y = v
    std::vector<math::vec3> texcoords1;
    std::vector<SimpleMeshFace> faces;
    // Further per-vertex sets: read, written and copied, never drawn.
    std::vector<std::vector<math::vec3>> extraSets;
};

// Four u32 carried through reading, writing and copying, never interpreted.
struct ModelRecord {
    uint32_t values[4] = {};
};

class SimpleModel : public kernel::l3Object {
public:
    using l3Object::load;

    SimpleModel();
    ~SimpleModel() override;

    // Reads the whole file into memory and parses it from there.
    virtual bool loadWhole(kernel::l3File* file);
    // Empties meshes, records and skin references and zeroes the size; the
    // centre stays.
    virtual void clear();
    virtual bool write(kernel::l3File* file) const;
    virtual bool load(kernel::StreamBuffer* stream);
    virtual bool load(kernel::l3File* file);

    // Sum of the position counts of all meshes.
    uint64_t getVertexCount() const;

    math::vec3 centre{0.0f, 0.0f, 0.0f};
    math::vec3 size{0.0f, 0.0f, 0.0f};  // full extent, not the half
    std::vector<SimpleMesh> meshes;
    std::vector<ModelRecord> records;
    std::vector<SkinRef> skinRefs;

    static const char* scriptClassName() { return "SimpleModel"; }
};

// A named animation over the key frames; 12 bytes on disk.
struct AnimationRange {
    uint16_t firstKey = 0;
    uint16_t reserved = 0;
    uint16_t frameCount = 0;
    uint16_t framesPerKey = 0;
    float framesPerSecond = 0.0f;
};

class KeyframeModel : public SimpleModel {
public:
    using SimpleModel::load;

    void clear() override;
    bool write(kernel::l3File* file) const override;
    bool load(kernel::StreamBuffer* stream) override;
    bool load(kernel::l3File* file) override;

    // One mesh list per key frame; later frames lend only their positions.
    std::vector<std::vector<SimpleMesh>> frames;
    // Unique by name, kept in name order; a repeated name read later wins.
    std::map<std::string, AnimationRange> animations;

    static const char* scriptClassName() { return "KeyframeModel"; }
};

// Registers "SimpleModel" and "KeyframeModel" with the object factory and
// fills their engine class rows.
void registerModelFileClasses();

}  // namespace vexel::engine
