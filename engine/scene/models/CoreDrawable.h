#pragma once
// CoreDrawable: the shared, file-backed resource behind every static model
// (polygon soups, water, sector collision models, vertex emitters, key-frame
// models). Per drawing group it owns one ready-to-draw RenderDatas, the skin
// reference of the group (its name and skin paths), the skins loaded for
// those paths on demand, and optionally the group's collision mesh.
//
// It reads two file kinds: the optimised form, which starts with "OPT_PGS"
// (an 11-byte header with a u32 version tag, the box interleaved per axis,
// the skin references, one render-data block per group and, only for the
// older "EXT0" tag, one embedded skin per group), and a plain SimpleModel
// stream, which it turns into render data: indexed while the model has
// fewer than 21,845 positions and its distinct corners fit 16-bit indices,
// otherwise a plain triangle list.
//
// Loading: read() parses on the loader thread into a pending result that
// nobody else sees; finish() on the main thread makes the RenderDatas, the
// embedded skins (named against the resource's base directory, no
// current-directory change) and the collision meshes (ODE is main-thread
// only). Content that is malformed (a short record, a count the bytes left
// cannot hold, an index past its vertices, a file that is neither form)
// fails the load with one log line and setLoadFailed; nothing is built from
// it. A valid model without skin references loads empty.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/models/DrawableGroups.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/SkinFiles.h"
#include "kernel/server/Resource.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}

namespace vexel::engine {

class SimpleModel;

class CoreDrawable : public kernel::l3Resource, public IDrawableGroups {
public:
    using l3Object::load;

    // Load priority of a group's skins below the model's own, so the
    // model's geometry arrives first.
    static constexpr int32_t kSkinPriorityDrop = 16384;
    // The version tag of files the current writer makes.
    static constexpr uint32_t kVersionCurrent = 1;
    // "EXT0" as stored (bytes 45 58 54 30): the older form with skins.
    static constexpr uint32_t kVersionExt0 = 0x30545845u;
    // Below this many positions a model is built indexed (a third of 65,535).
    static constexpr uint64_t kIndexedVertexLimit = 21845;
    // More distinct corners than this do not fit 16-bit indices.
    static constexpr size_t kMaxIndexedKeys = 65535;

    CoreDrawable();
    ~CoreDrawable() override;

    // ---- Resource steps ----
    bool canLoadInBackground() override { return true; }
    // Loader thread: parses the opened stream. False (logged) on bad content.
    bool read() override;
    // Main thread: builds what read parsed, then closes the stream.
    bool finish() override;

    // Builds the groups from a model (main thread): false, with no groups,
    // for a model without skin references.
    virtual bool load(const SimpleModel& model);
    // Reads a whole file and loads from it at once (main thread); no
    // collision meshes. False (logged) on bad content.
    virtual bool loadFromFile(kernel::l3File* file);
    // The same from bytes in memory (what loadFromFile hands on).
    virtual bool loadFromMemory(const char* data, uint32_t size);
    // True after reading or writing a version-1 file.
    virtual bool isOptimised() const { return versionTag == kVersionCurrent; }
    // Writes the "OPT_PGS" form (version 1, one block per group, no skins)
    // and sets the version tag to 1. False for a null file or a short write.
    virtual bool writeOptimised(kernel::l3File* file);

    // ---- Skins (main thread) ----
    // The skin of (group, index), loaded on first request with the path of
    // the skin reference (relative ones against the base directory) at this
    // resource's priority minus kSkinPriorityDrop, and kept; null out of
    // range or without a path.
    Skin* getSkin(kernel::l3Object* context, int32_t group, int32_t index);
    // Grows the list to the group count (a longer list keeps its length) and
    // sets entry i to the skin of (i, 0), null beyond the group count.
    void bindSkins(kernel::l3Object* context, std::vector<utils::AutoRef<Skin>>& parts);

    // Gives the group three-component coordinate sets on units 1 to 3 that
    // hold a tangent frame per vertex (tangent, binormal, their cross
    // product). False for a group out of range.
    bool prepareTangentSpace(int32_t group);

    // ---- Groups ----
    int32_t getGroupCount() const override { return static_cast<int32_t>(groups.size()); }
    RenderDatas* getGroupRenderDatas(int32_t index) const override;
    // The group's triangle-mesh geometry (in no space, no transform); null
    // for a group without positions or before the finish step.
    CollideTriMesh* getCollisionMesh(int32_t index) const;

    math::vec3 centre{0.0f, 0.0f, 0.0f};
    math::vec3 size{0.0f, 0.0f, 0.0f};  // full extent; nodes use half of it
    std::vector<SkinRef> skinRefs;      // one per group
    std::vector<std::unique_ptr<RenderDatas>> groups;
    uint32_t versionTag = 0;  // 0 built from a plain model
    std::vector<std::unique_ptr<CollideTriMesh>> collisionMeshes;
    bool buildCollision = true;  // whether the finish step builds collisionMeshes

    static const char* scriptClassName() { return "CoreDrawable"; }

    // What a parse produced, before it becomes render data; public so that
    // the parsers (and their tests) can name it.
    struct GroupArrays {
        std::vector<math::vec3> positions;
        std::vector<math::vec3> normals;
        std::vector<math::vec2> unit0;
        std::vector<math::vec2> unit1;
        std::vector<uint16_t> indices;
        bool indexed = false;
        int32_t primitiveCount = 0;
    };
    struct Parsed;

private:
    // Moves a parse result into the drawable; reads embedded skins; logs and
    // answers false when they are malformed.
    bool apply(Parsed& parsed, const char* who);
    void buildCollisionMeshes();
    // The base directory and path, for messages.
    std::string fullPath() const;

    std::unique_ptr<Parsed> pending_;  // read's result, taken by finish
    std::vector<std::vector<utils::AutoRef<Skin>>> loadedSkins_;
};

struct CoreDrawable::Parsed {
    uint32_t versionTag = 0;
    math::vec3 centre{0.0f, 0.0f, 0.0f};
    math::vec3 size{0.0f, 0.0f, 0.0f};
    std::vector<SkinRef> skinRefs;
    std::vector<GroupArrays> groups;
    // "EXT0" only: the bytes after the blocks (the ignored u32, then the
    // embedded skins), read on the main thread.
    std::string embeddedSkins;
    // Faces of a plain model dropped for a corner outside its list.
    uint32_t droppedFaces = 0;
};

// Builds the group arrays of a model (indexed or plain, see above); also
// used by the key-frame drawables. Faces with a corner outside its list are
// skipped and counted.
void buildModelGroups(const SimpleModel& model, CoreDrawable::Parsed& out);

// The indexed build alone, one entry per skin reference: false when a
// group's distinct corners do not fit 16-bit indices.
bool buildIndexedModelGroups(const SimpleModel& model, CoreDrawable::Parsed& out);
// Render data owning the arrays (moved out of them).
std::unique_ptr<RenderDatas> makeGroupRenderDatas(CoreDrawable::GroupArrays& arrays, void* owner);
// One render-data block of the optimised form, checked as the drawable's
// own reader checks it. False with the reason in *error.
bool readRenderDataBlock(kernel::StreamBuffer* stream, CoreDrawable::GroupArrays& out, std::string* error);

// Parses a whole file of either form. False with the reason in *error.
// Thread-safe: touches nothing but its arguments.
bool parseDrawableFile(const char* data, uint32_t size, CoreDrawable::Parsed& out, std::string* error);

// Registers "CoreDrawable", "SimpleModel" and "KeyframeModel" with the
// object factory and fills their engine class rows.
void registerDrawableClasses();

}  // namespace vexel::engine
