/*
 * Loads drawables, either from the optimised binary form or from a model, and turns them into one
 * set of render data per skin group. Parsing fills a Parsed value and touches no drawable; apply
 * then moves it into the object, so a failed parse or a malformed embedded skin leaves the old
 * contents in place. For resources, read does the parsing and finish applies the result and builds
 * the collision meshes when wanted. The direct load calls run parse and apply in one go. Skins are
 * loaded on first request, tangent frames are computed on demand, and writeOptimised writes the
 * layout that parseOptimised reads.
 */
#include "engine/scene/models/CoreDrawable.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "engine/scene/models/ModelFiles.h"
#include "engine/scene/models/ModelStream.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"

namespace vexel::engine {

using namespace modelio;
using GroupArrays = CoreDrawable::GroupArrays;

namespace {

constexpr char kSignature[7] = {'O', 'P', 'T', '_', 'P', 'G', 'S'};
// The 7 signature bytes followed by the 4 bytes of the version tag.
constexpr uint32_t kHeaderBytes = 11;

// ---------------------------------------------------------------- building from a model

// A corner of the indexed build. Fields in the order keys compare:
// position.x, normal.x, unit0.u, unit1.u, position.y, normal.y, unit0.v,
// unit1.v, position.z, normal.z. Equality is exact (0 and -0 are equal; a
// NaN equals only the same NaN bits), so that equal corners share an index.
struct CornerKey {
    // The unpacking loop in buildIndexed depends on this order: position at 0, 4, 8, normal at 1,
    // 5, 9, unit 0 at 2, 6 and unit 1 at 3, 7.
    float f[10];

    // Comparing bits lets a NaN match itself; with float comparison a corner holding one would
    // never be found again and would be added each time. Equality and hash both go through here,
    // which keeps equal keys on equal hashes.
    static uint32_t canonicalBits(float v) {
        if (v == 0.0f) return 0;  // -0 and +0 are one value
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    }
    bool operator==(const CornerKey& other) const {
        for (int i = 0; i < 10; ++i)
            if (canonicalBits(f[i]) != canonicalBits(other.f[i])) return false;
        return true;
    }
};

struct CornerKeyHash {
    size_t operator()(const CornerKey& key) const {
        // The hash decides buckets only. Vertex order comes from the order list in buildIndexed,
        // so changing the hash does not change the built data.
        uint64_t h = 1469598103934665603ull;
        for (float v : key.f) {
            h ^= CornerKey::canonicalBits(v);
            h *= 1099511628211ull;
        }
        // Folds high bits into the low ones, which would otherwise be lost where size_t is
        // narrower or buckets use the low bits.
        return static_cast<size_t>(h ^ (h >> 29));
    }
};

// Every corner of the face indexes its lists (only the lists the mesh has).
bool faceInRange(const SimpleMesh& mesh, const SimpleMeshFace& face) {
    for (int k = 0; k < 3; ++k) {
        if (face.vertex[k] >= mesh.positions.size()) return false;
        // Normals have no index of their own; they share the position's index, so a normal list
        // shorter than the positions can rule a face out.
        if (!mesh.normals.empty() && face.vertex[k] >= mesh.normals.size()) return false;
        if (!mesh.texcoords0.empty() && face.texcoord0[k] >= mesh.texcoords0.size()) return false;
        if (!mesh.texcoords1.empty() && face.texcoord1[k] >= mesh.texcoords1.size()) return false;
    }
    return true;
}

// The index must have passed faceInRange. The third coordinate is dropped, and a missing set reads
// as zeros.
math::vec2 uvOf(const std::vector<math::vec3>& set, uint32_t index) {
    return set.empty() ? math::vec2(0.0f, 0.0f) : math::vec2(set[index].m[0], set[index].m[1]);
}

math::vec3 normalOf(const SimpleMesh& mesh, uint32_t index) {
    return mesh.normals.empty() ? math::vec3(0.0f, 0.0f, 0.0f) : mesh.normals[index];
}

// The faces of group g, each valid face once, in file order.
template <class Visit>
void forEachFace(const SimpleModel& model, uint32_t group, Visit visit) {
    for (const SimpleMesh& mesh : model.meshes) {
        if (mesh.positions.empty()) continue;
        for (const SimpleMeshFace& face : mesh.faces)
            if (face.group == group && faceInRange(mesh, face)) visit(mesh, face);
    }
}

// Indexed build of one group; false when its distinct corners do not fit
// 16-bit indices (the caller then builds the plain list).
bool buildIndexed(const SimpleModel& model, uint32_t group, GroupArrays& out) {
    std::unordered_map<CornerKey, uint32_t, CornerKeyHash> keys;
    std::vector<CornerKey> order;
    std::vector<uint16_t> indices;
    int32_t primitives = 0;
    bool overflow = false;
    forEachFace(model, group, [&](const SimpleMesh& mesh, const SimpleMeshFace& face) {
        // The visitor cannot stop the walk, so after an overflow the remaining faces are simply
        // ignored.
        if (overflow) return;
        for (int k = 0; k < 3; ++k) {
            const math::vec3& p = mesh.positions[face.vertex[k]];
            const math::vec3 n = normalOf(mesh, face.vertex[k]);
            const math::vec2 a = uvOf(mesh.texcoords0, face.texcoord0[k]);
            const math::vec2 b = uvOf(mesh.texcoords1, face.texcoord1[k]);
            const CornerKey key{{p.m[0], n.m[0], a.m[0], b.m[0], p.m[1], n.m[1], a.m[1], b.m[1], p.m[2], n.m[2]}};
            // The index offered is the next free one, and emplace keeps the old one when the key
            // is known. A quad cut into a b c and a c d has six corners but four keys, and gives 0
            // 1 2 0 2 3.
            auto [it, added] = keys.emplace(key, static_cast<uint32_t>(order.size()));
            if (added) {
                // Checked before the key joins the list, so order never grows past the limit and
                // the 16-bit cast below loses nothing.
                if (order.size() >= CoreDrawable::kMaxIndexedKeys) {
                    overflow = true;
                    return;
                }
                order.push_back(key);
            }
            indices.push_back(static_cast<uint16_t>(it->second));
        }
        ++primitives;
    });
    // Nothing has been written to out yet, so the caller can still build the group the other way.
    if (overflow) return false;
    // Normals and coordinates are kept when the model's last mesh has them,
    // whatever the other meshes carry.
    const SimpleMesh* last = model.meshes.empty() ? nullptr : &model.meshes.back();
    const bool keepNormals = last != nullptr && !last->normals.empty();
    const bool keepUnit0 = last != nullptr && !last->texcoords0.empty();
    const bool keepUnit1 = last != nullptr && !last->texcoords1.empty();
    // The keys held normals and coordinates even if they are not kept, so corners that differ only
    // in a dropped list remain separate vertices.
    out.positions.resize(order.size());
    if (keepNormals) out.normals.resize(order.size());
    if (keepUnit0) out.unit0.resize(order.size());
    if (keepUnit1) out.unit1.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        const float* f = order[i].f;
        out.positions[i] = math::vec3(f[0], f[4], f[8]);
        if (keepNormals) out.normals[i] = math::vec3(f[1], f[5], f[9]);
        if (keepUnit0) out.unit0[i] = math::vec2(f[2], f[6]);
        if (keepUnit1) out.unit1[i] = math::vec2(f[3], f[7]);
    }
    out.indices = std::move(indices);
    // True even for a group without faces, which ends up with empty lists and no primitives.
    out.indexed = true;
    out.primitiveCount = primitives;
    return true;
}

// Plain triangle list of one group. A mesh without a list the others have
// gets zeros there, so every present list stays as long as the positions
// (the device reads them side by side).
void buildPlain(const SimpleModel& model, uint32_t group, GroupArrays& out) {
    bool anyNormals = false, anyUnit0 = false, anyUnit1 = false;
    int32_t primitives = 0;
    forEachFace(model, group, [&](const SimpleMesh& mesh, const SimpleMeshFace& face) {
        anyNormals |= !mesh.normals.empty();
        anyUnit0 |= !mesh.texcoords0.empty();
        anyUnit1 |= !mesh.texcoords1.empty();
        for (int k = 0; k < 3; ++k) {
            out.positions.push_back(mesh.positions[face.vertex[k]]);
            out.normals.push_back(normalOf(mesh, face.vertex[k]));
            out.unit0.push_back(uvOf(mesh.texcoords0, face.texcoord0[k]));
            out.unit1.push_back(uvOf(mesh.texcoords1, face.texcoord1[k]));
        }
        ++primitives;
    });
    // The lists were filled with zeros even when no visited mesh had the data; those are emptied
    // so that they do not count as present.
    if (!anyNormals) out.normals.clear();
    if (!anyUnit0) out.unit0.clear();
    if (!anyUnit1) out.unit1.clear();
    out.indices.clear();
    out.indexed = false;
    out.primitiveCount = primitives;
}

// ---------------------------------------------------------------- the optimised form

bool readBlock(BufferSource& source, GroupArrays& out, std::string* error) {
    uint8_t flags[5];
    if (!source.bytes(flags, 5)) {
        *error = "render-data block cut short";
        return false;
    }
    // A list is read only if its flag is set, and the first one that fails ends the chain.
    if ((flags[0] && !readPackedList(source, out.positions)) || (flags[1] && !readPackedList(source, out.normals)) ||
        (flags[2] && !readPackedList(source, out.unit0)) || (flags[3] && !readPackedList(source, out.unit1)) ||
        (flags[4] && !readPackedList(source, out.indices))) {
        *error = "render-data block cut short or with a count past its bytes";
        return false;
    }
    const size_t vertices = out.positions.size();
    // An optional list is either absent or as long as the positions, because the lists are read
    // side by side per vertex.
    if ((!out.normals.empty() && out.normals.size() != vertices) ||
        (!out.unit0.empty() && out.unit0.size() != vertices) || (!out.unit1.empty() && out.unit1.size() != vertices)) {
        *error = "render-data block whose vertex lists differ in length";
        return false;
    }
    if (out.indices.size() % 3 != 0) {
        *error = "render-data block whose index count is not a whole number of triangles";
        return false;
    }
    // Without positions the vertex count is 0, so a block holding only indices is refused here as
    // well.
    for (uint16_t index : out.indices)
        if (index >= vertices) {
            *error = "render-data block with an index past its vertices";
            return false;
        }
    out.indexed = !out.indices.empty();
    // Twelve indices make 4 triangles. A plain list may have vertices to spare: 7 of them give 2
    // triangles, and the last one is not drawn.
    out.primitiveCount = static_cast<int32_t>((out.indexed ? out.indices.size() : vertices) / 3);
    return true;
}

bool parseOptimised(BufferSource& source, CoreDrawable::Parsed& out, std::string* error) {
    uint8_t header[kHeaderBytes];
    if (!source.bytes(header, kHeaderBytes)) {
        *error = "header cut short";
        return false;
    }
    // Lowest byte first, from the four bytes after the signature, whatever the machine's byte
    // order. The top byte is cast before the shift because shifting it as an int could reach the
    // sign bit.
    out.versionTag = header[7] | header[8] << 8 | header[9] << 16 | static_cast<uint32_t>(header[10]) << 24;
    float box[6];
    for (float& v : box)
        if (!readF32(source, v)) {
            *error = "bound box cut short";
            return false;
        }
    // The file pairs centre and size per axis: centre x, size x, centre y, size y, centre z, size
    // z. That is why the indices go up in twos.
    out.centre = math::vec3(box[0], box[2], box[4]);
    out.size = math::vec3(box[1], box[3], box[5]);
    uint32_t count = 0;
    if (!readCount(source, count, 6)) {
        *error = "skin reference count past the bytes left";
        return false;
    }
    out.skinRefs.resize(count);
    for (SkinRef& ref : out.skinRefs)
        if (!source.skinRef(ref)) {
            *error = "skin reference cut short";
            return false;
        }
    // The 5 matches the smallest possible block, its five flag bytes. A count refused here never
    // reaches the resize below.
    if (!readCount(source, count, 5)) {
        *error = "render-data count past the bytes left";
        return false;
    }
    out.groups.resize(count);
    for (GroupArrays& group : out.groups)
        if (!readBlock(source, group, error)) return false;
    // In this version the embedded skins take up the rest of the stream. They are kept as raw
    // bytes, since reading them needs the drawable's base directory, which apply has and this
    // function does not.
    if (out.versionTag == CoreDrawable::kVersionExt0) {
        kernel::StreamBuffer* stream = source.stream();
        out.embeddedSkins.assign(stream->data + stream->position, stream->size - stream->position);
    }
    return true;
}

// ---------------------------------------------------------------- render data

std::unique_ptr<RenderDatas> makeRenderDatas(GroupArrays& arrays, void* owner) {
    auto data = std::make_unique<RenderDatas>();
    data->owner = owner;
    data->primitiveType = glrender::PRIM_TRIANGLES;
    data->primitiveCount = arrays.primitiveCount;
    data->indexed = arrays.indexed;
    data->positions = std::move(arrays.positions);
    data->normals = std::move(arrays.normals);
    data->texCoords2[0] = std::move(arrays.unit0);
    data->texCoords2[1] = std::move(arrays.unit1);
    data->indices = std::move(arrays.indices);
    // The format is derived from the lists that are really there, so an absent stream is never
    // announced.
    if (!data->positions.empty()) data->format |= glrender::kStreamPosition;
    if (!data->normals.empty()) data->format |= glrender::kStreamNormal;
    for (int unit = 0; unit < 2; ++unit) {
        if (data->texCoords2[unit].empty()) continue;
        data->texCoordSize[unit] = 2;
        data->updateTexCoordFlags(unit);
    }
    data->markVerticesChanged();
    return data;
}

// The counterpart of readBlock. An empty list costs only its zero flag, with no count: six indices
// take 4 bytes of count and 12 of data, none take nothing more.
void writeBlock(Writer& out, const RenderDatas& data) {
    const auto& unit0 = data.texCoords2[0];
    const auto& unit1 = data.texCoords2[1];
    out.u8(!data.positions.empty());
    out.u8(!data.normals.empty());
    out.u8(!unit0.empty());
    out.u8(!unit1.empty());
    out.u8(!data.indices.empty());
    auto vec3s = [&](const std::vector<math::vec3>& list) {
        if (list.empty()) return;
        out.u32(static_cast<uint32_t>(list.size()));
        for (const math::vec3& v : list) out.vec3(v);
    };
    auto vec2s = [&](const std::vector<math::vec2>& list) {
        if (list.empty()) return;
        out.u32(static_cast<uint32_t>(list.size()));
        for (const math::vec2& v : list) {
            out.f32(v.m[0]);
            out.f32(v.m[1]);
        }
    };
    vec3s(data.positions);
    vec3s(data.normals);
    vec2s(unit0);
    vec2s(unit1);
    if (!data.indices.empty()) {
        out.u32(static_cast<uint32_t>(data.indices.size()));
        for (uint16_t index : data.indices) out.u16(index);
    }
}

}  // namespace

// Indexed groups or nothing: the first group with too many distinct corners ends it with false,
// and out is then only partly filled. buildModelGroups falls back to plain lists instead.
bool buildIndexedModelGroups(const SimpleModel& model, CoreDrawable::Parsed& out) {
    out.centre = model.centre;
    out.size = model.size;
    out.skinRefs = model.skinRefs;
    out.groups.assign(model.skinRefs.size(), GroupArrays());
    for (size_t g = 0; g < out.groups.size(); ++g)
        if (!buildIndexed(model, static_cast<uint32_t>(g), out.groups[g])) return false;
    return true;
}

std::unique_ptr<RenderDatas> makeGroupRenderDatas(CoreDrawable::GroupArrays& arrays, void* owner) {
    return makeRenderDatas(arrays, owner);
}

// Reads a single block, with no signature or header before it. error is written through on failure
// and so must not be null, unlike in parseDrawableFile.
bool readRenderDataBlock(kernel::StreamBuffer* stream, CoreDrawable::GroupArrays& out, std::string* error) {
    BufferSource source(stream);
    return readBlock(source, out, error);
}

void buildModelGroups(const SimpleModel& model, CoreDrawable::Parsed& out) {
    out.centre = model.centre;
    out.size = model.size;
    out.skinRefs = model.skinRefs;
    out.groups.clear();
    out.droppedFaces = 0;
    // A pass of its own, so each bad face is counted once, whatever its group and however often
    // the groups are built.
    for (const SimpleMesh& mesh : model.meshes) {
        if (mesh.positions.empty()) continue;
        for (const SimpleMeshFace& face : mesh.faces)
            if (!faceInRange(mesh, face)) ++out.droppedFaces;
    }
    // There is one group per skin reference, so a model without any has nothing to build. For the
    // same reason a face whose group number is past the references lands in no group.
    if (model.skinRefs.empty()) return;
    const bool indexed = model.getVertexCount() < CoreDrawable::kIndexedVertexLimit;
    out.groups.resize(model.skinRefs.size());
    for (size_t g = 0; g < out.groups.size(); ++g) {
        GroupArrays& arrays = out.groups[g];
        // Being under the vertex limit does not settle it: corners that share a position but
        // differ in normal or coordinates are distinct keys, so a group can still overflow and be
        // built plain.
        if (indexed && buildIndexed(model, static_cast<uint32_t>(g), arrays)) continue;
        // buildPlain appends, so it is given fresh lists.
        arrays = GroupArrays();
        buildPlain(model, static_cast<uint32_t>(g), arrays);
    }
}

// Only the signature chooses the path; bytes without it are tried as a model. error may be null
// here, and a local string then takes the message.
bool parseDrawableFile(const char* data, uint32_t size, CoreDrawable::Parsed& out, std::string* error) {
    std::string ignored;
    if (error == nullptr) error = &ignored;
    kernel::StreamBuffer stream;
    // The stream type wants a non-const pointer, though the data is only meant to be read.
    stream.data = const_cast<char*>(data);
    stream.size = data != nullptr ? size : 0;
    BufferSource source(&stream);
    // The size test comes first, so the comparison stays inside short or null data.
    if (stream.size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0)
        return parseOptimised(source, out, error);
    out.versionTag = 0;
    SimpleModel model;
    if (!model.load(&stream)) {
        *error = "neither an optimised drawable nor a readable model";
        return false;
    }
    buildModelGroups(model, out);
    return true;
}

// ---------------------------------------------------------------- CoreDrawable

CoreDrawable::CoreDrawable() = default;

// Transforms that wrap the collision meshes must be gone by now. The groups may go before the
// meshes, because each mesh collides against its own copy of the vertices.
CoreDrawable::~CoreDrawable() {
    skinRefs.clear();
    groups.clear();
    // Each mesh holder destroys its geometry, then the mesh data.
    collisionMeshes.clear();
    loadedSkins_.clear();
}

std::string CoreDrawable::fullPath() const {
    std::string path = getBaseDir();
    // Adds the slash only when neither side has one: models and a.b give models/a.b, while models/
    // and a.b get no second slash. A path that starts with a slash is used alone, without the
    // base.
    if (!path.empty() && path.back() != '/' && getPath()[0] != '\0' && getPath()[0] != '/') path += '/';
    return getPath()[0] == '/' ? std::string(getPath()) : path + getPath();
}

// Only parses and parks the result in pending_; groups, skins and collision meshes are left for
// finish, as collision geometries have to be made on the collision thread.
bool CoreDrawable::read() {
    l3Resource::read();  // has the file system fill the stream; its answer is not needed
    kernel::FileStream* stream = getStream();
    const char* data = stream != nullptr ? stream->GetBuffer() : nullptr;
    // With no buffer the size is 0, and the parser then reports the failure in the usual way.
    const uint32_t bytes = data != nullptr ? stream->GetSize() : 0;
    auto parsed = std::make_unique<Parsed>();
    std::string error;
    if (!parseDrawableFile(data, bytes, *parsed, &error)) {
        kernel::logError("[CoreDrawable::read] %s: %s.\r\n", fullPath().c_str(), error.c_str());
        return false;
    }
    pending_ = std::move(parsed);
    return true;
}

bool CoreDrawable::finish() {
    bool ok = true;
    if (pending_) {
        // Taken out of pending_, so a second finish does not apply it again and the parsed data is
        // freed at the end of this block.
        std::unique_ptr<Parsed> parsed = std::move(pending_);
        ok = apply(*parsed, "CoreDrawable::finish");
        // Reads the groups, so it has to follow a successful apply.
        if (ok && buildCollision) buildCollisionMeshes();
    }
    if (!ok) setLoadFailed(true);
    // Closed on success and failure alike. The parsed data was copied out of the stream, so
    // nothing still points into it.
    closeStream();
    return ok;
}

// Past the embedded skins nothing returns false, so the drawable either takes over the whole of
// parsed or keeps what it had.
bool CoreDrawable::apply(Parsed& parsed, const char* who) {
    if (parsed.versionTag == kVersionExt0) kernel::logError("Version Old1. %s\r\n", fullPath().c_str());
    if (parsed.droppedFaces != 0)
        kernel::logInfo("[%s] %s: %u faces with a corner outside its list dropped.\r\n", who, fullPath().c_str(),
                        parsed.droppedFaces);
    // Embedded skins first: a malformed one fails the load before anything
    // of it is kept.
    std::vector<utils::AutoRef<Skin>> embedded;
    if (parsed.versionTag == kVersionExt0) {
        kernel::StreamBuffer stream;
        stream.data = parsed.embeddedSkins.data();
        stream.size = static_cast<uint32_t>(parsed.embeddedSkins.size());
        uint32_t ignored = 0;
        // The leading number is read to step over it and is not used; the number of skins comes
        // from the skin references.
        bool ok = engine::readU32(&stream, ignored);
        embedded.resize(parsed.skinRefs.size());
        // One skin per reference, in order; the loop stops at the first that fails.
        for (size_t i = 0; ok && i < embedded.size(); ++i) ok = readEmbeddedSkin(embedded[i], &stream, getBaseDir());
        if (!ok) {
            kernel::logError("[%s] %s: embedded skin cut short or malformed.\r\n", who, fullPath().c_str());
            return false;
        }
    }
    versionTag = parsed.versionTag;
    centre = parsed.centre;
    size = parsed.size;
    skinRefs = std::move(parsed.skinRefs);
    // The old collision meshes describe the old groups, so they go with them. Only finish builds
    // new ones.
    collisionMeshes.clear();
    groups.clear();
    groups.reserve(parsed.groups.size());
    for (GroupArrays& arrays : parsed.groups) groups.push_back(makeRenderDatas(arrays, this));
    loadedSkins_.assign(skinRefs.size(), {});
    // One empty slot per name, filled by getSkin when it is first asked for.
    for (size_t i = 0; i < skinRefs.size(); ++i) loadedSkins_[i].resize(skinRefs[i].names.size());
    for (size_t i = 0; i < embedded.size(); ++i) {
        // A group that names no skin still needs a place for its embedded one.
        if (loadedSkins_[i].empty()) loadedSkins_[i].resize(1);
        // Slot 0 is where getSkin looks first, so the embedded skin is used and the first name is
        // not loaded from a file.
        loadedSkins_[i][0] = embedded[i];
    }
    return true;
}

void CoreDrawable::buildCollisionMeshes() {
    collisionMeshes.clear();
    // Same numbering as groups; a group without triangles, or whose mesh is refused, keeps a null
    // entry.
    collisionMeshes.resize(groups.size());
    for (size_t i = 0; i < groups.size(); ++i) {
        const RenderDatas& data = *groups[i];
        if (data.positions.empty()) continue;
        // Relies on math::vec3 being exactly three floats with no padding, since the mesh is read
        // as one run of x, y, z.
        const auto* positions = reinterpret_cast<const float*>(data.positions.data());
        const auto vertexCount = static_cast<uint32_t>(data.positions.size());
        if (data.indexed && !data.indices.empty()) {
            collisionMeshes[i] = CollideTriMesh::build(positions, vertexCount, data.indices.data(),
                                                       static_cast<uint32_t>(data.indices.size()));
            continue;
        }
        // A plain list collides through 32-bit indices 0 .. n - 1, whole
        // triangles only.
        std::vector<uint32_t> indices(vertexCount - vertexCount % 3);
        for (uint32_t k = 0; k < indices.size(); ++k) indices[k] = k;
        if (!indices.empty())
            collisionMeshes[i] =
                CollideTriMesh::build(positions, vertexCount, indices.data(), static_cast<uint32_t>(indices.size()));
    }
}

// The answer tells whether the model had skin references. Without any, the drawable is still
// replaced, by one with no groups.
bool CoreDrawable::load(const SimpleModel& model) {
    Parsed parsed;
    buildModelGroups(model, parsed);
    apply(parsed, "CoreDrawable::load");
    return !model.skinRefs.empty();
}

// The parsed data is local, so bytes that cannot be parsed leave the drawable as it was. The
// buffer may be freed on return.
bool CoreDrawable::loadFromMemory(const char* data, uint32_t bytes) {
    Parsed parsed;
    std::string error;
    if (!parseDrawableFile(data, bytes, parsed, &error)) {
        kernel::logError("[CoreDrawable::loadFromFile] %s: %s.\r\n", fullPath().c_str(), error.c_str());
        return false;
    }
    return apply(parsed, "CoreDrawable::loadFromFile");
}

bool CoreDrawable::loadFromFile(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logError("[CoreDrawable::loadFromFile] no file to load.\r\n");
        return false;
    }
    const int32_t bytes = file->GetSize();
    // The size is signed, and a negative one is treated as a failure before it could turn into a
    // huge buffer.
    if (bytes < 0) return false;
    std::string buffer(static_cast<size_t>(bytes), '\0');
    // An empty file skips the read and is refused by the parser.
    if (bytes > 0 && file->Read(buffer.data(), bytes) != bytes) {
        kernel::logError("[CoreDrawable::loadFromFile] %s: file cut short.\r\n", fullPath().c_str());
        return false;
    }
    return loadFromMemory(buffer.data(), static_cast<uint32_t>(buffer.size()));
}

// The order has to match parseOptimised: signature, version, box, skin references, groups.
// Embedded skins are not written out; the references are what remains of them in the file.
bool CoreDrawable::writeOptimised(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logError("[CoreDrawable::writeOptimised] no file to write.\r\n");
        return false;
    }
    Writer out;
    out.raw(kSignature, sizeof kSignature);
    out.u32(kVersionCurrent);
    // Centre and size alternate per axis, as the reader expects.
    for (int axis = 0; axis < 3; ++axis) {
        out.f32(centre.m[axis]);
        out.f32(size.m[axis]);
    }
    out.u32(static_cast<uint32_t>(skinRefs.size()));
    for (const SkinRef& ref : skinRefs) out.skinRef(ref);
    out.u32(static_cast<uint32_t>(groups.size()));
    for (const auto& group : groups) writeBlock(out, *group);
    if (!out.flush(file)) {
        kernel::logError("[CoreDrawable::writeOptimised] short write.\r\n");
        return false;
    }
    // Changed only after the whole file is written, so a short write leaves the tag alone.
    versionTag = kVersionCurrent;
    return true;
}

// The pointer is borrowed: it stays valid until the groups are next replaced by apply or the
// drawable goes.
RenderDatas* CoreDrawable::getGroupRenderDatas(int32_t index) const {
    return index >= 0 && index < getGroupCount() ? groups[static_cast<size_t>(index)].get() : nullptr;
}

// Checked against the mesh list and not the group count, because that list is empty until the
// collision meshes are built. A valid index can still give null.
CollideTriMesh* CoreDrawable::getCollisionMesh(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < collisionMeshes.size()
               ? collisionMeshes[static_cast<size_t>(index)].get()
               : nullptr;
}

Skin* CoreDrawable::getSkin(kernel::l3Object* context, int32_t group, int32_t index) {
    if (group < 0 || group >= static_cast<int32_t>(skinRefs.size())) return nullptr;
    const std::vector<std::string>& names = skinRefs[static_cast<size_t>(group)].names;
    // Keeps the slot lookup below in range should skinRefs have grown since apply sized the slots.
    if (loadedSkins_.size() < skinRefs.size()) loadedSkins_.resize(skinRefs.size());
    std::vector<utils::AutoRef<Skin>>& loaded = loadedSkins_[static_cast<size_t>(group)];
    // An embedded skin sits in slot 0 even of a group that names none.
    if (index == 0 && !loaded.empty() && loaded[0]) return loaded[0].get();
    if (index < 0 || index >= static_cast<int32_t>(names.size())) return nullptr;
    if (loaded.size() < names.size()) loaded.resize(names.size());
    utils::AutoRef<Skin>& slot = loaded[static_cast<size_t>(index)];
    // A filled slot is reused whatever context is passed, so context only matters for the first
    // load.
    if (!slot) {
        const std::string& name = names[static_cast<size_t>(index)];
        if (name.empty()) return nullptr;
        loadSkinFile(slot, context, getBaseDir(), name.c_str(), getPriority() - kSkinPriorityDrop, 0, 0);
    }
    return slot.get();
}

// Takes the first skin of each group. The list grows but never shrinks; entries past the groups
// are set to null, because getSkin answers null for them.
void CoreDrawable::bindSkins(kernel::l3Object* context, std::vector<utils::AutoRef<Skin>>& parts) {
    if (parts.size() < skinRefs.size()) parts.resize(skinRefs.size());
    for (size_t i = 0; i < parts.size(); ++i) parts[i] = getSkin(context, static_cast<int32_t>(i), 0);
}

// Fills units 1, 2 and 3 with a tangent, a binormal and a third axis per vertex, worked out from
// unit 0 and the normals. False only for a group that does not exist.
bool CoreDrawable::prepareTangentSpace(int32_t group) {
    RenderDatas* data = getGroupRenderDatas(group);
    if (data == nullptr) return false;
    auto ready = [&](int unit) { return data->texCoordSize[unit] == 3 && data->isTexUnitActive(unit); };
    // A group prepared before is left alone, so repeated calls are cheap, but vertices changed in
    // between do not bring new frames.
    if (ready(1) && ready(2) && ready(3)) return true;
    const size_t vertices = data->positions.size();
    for (int unit = 1; unit <= 3; ++unit) {
        data->texCoordSize[unit] = 3;
        data->updateTexCoordFlags(unit);
        // Every vertex gets an entry, so one that no triangle uses still has a value to read.
        data->texCoords3[unit].resize(vertices, math::vec3(0.0f, 0.0f, 0.0f));
        data->texCoordsChanged[unit] = true;
    }
    struct Frame {
        math::vec3 t{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f}, c{0.0f, 0.0f, 0.0f};
        int32_t count = 0;
    };
    // Sums per vertex; a vertex shared by several triangles ends up with their average direction.
    std::vector<Frame> frames(vertices);
    const auto& uv = data->texCoords2[0];
    auto uvAt = [&](size_t i) { return i < uv.size() ? uv[i] : math::vec2(0.0f, 0.0f); };
    auto normalAt = [&](size_t i) { return i < data->normals.size() ? data->normals[i] : math::vec3(0.0f, 0.0f, 0.0f); };
    // Corners three at a time: from the index list, or in order for a plain
    // list (which has no index list).
    const size_t corners = data->indexed ? data->indices.size() : vertices;
    auto corner = [&](size_t i) -> size_t { return data->indexed ? data->indices[i] : i; };
    // One or two corners left over at the end are ignored: with 7, the loop runs at 0 and 3 and
    // stops at 6.
    for (size_t i = 0; i + 2 < corners; i += 3) {
        const size_t a = corner(i), b = corner(i + 1), c = corner(i + 2);
        if (a >= vertices || b >= vertices || c >= vertices) continue;
        const math::vec3 e1 = data->positions[b].sub3(data->positions[a]);
        const math::vec3 e2 = data->positions[c].sub3(data->positions[a]);
        const float dv1 = uvAt(b).m[1] - uvAt(a).m[1];
        const float dv2 = uvAt(c).m[1] - uvAt(a).m[1];
        // No division by the coordinate determinant: only the direction
        // counts once normalised.
        math::vec3 scaled1 = e1, scaled2 = e2;
        // Example: edges 2, 0, 0 and 0, 2, 0 with coordinates 0, 0 then 1, 0 then 0, 1 give dv1 =
        // 0 and dv2 = 1, so t is 2, 0, 0 and becomes 1, 0, 0, the direction in which u grows.
        scaled1.mulScalar3(dv2);
        scaled2.mulScalar3(dv1);
        math::vec3 t = scaled1.sub3(scaled2);
        t.Normalize();
        // The tangent is shared by the triangle, but the normal may differ per corner, so the
        // other two axes are made for each. With t = 1, 0, 0 and normal 0, 0, 1 the binormal is 0,
        // -1, 0 and the third axis 0, 0, 1: the normal made square to t.
        for (size_t k : {a, b, c}) {
            math::vec3 binormal = math::vec3::Cross(t, normalAt(k));
            binormal.Normalize();
            const math::vec3 third = math::vec3::Cross(binormal, t);
            Frame& frame = frames[k];
            frame.t.addInPlace3(t);
            frame.b.addInPlace3(binormal);
            frame.c.addInPlace3(third);
            ++frame.count;
        }
    }
    for (size_t k = 0; k < vertices; ++k) {
        Frame& frame = frames[k];
        if (frame.count == 0) continue;
        // A single contribution already has unit length. Sums do not: 1, 0, 0 plus 0, 1, 0 is 1,
        // 1, 0 and has to be scaled back to about 0.707, 0.707, 0.
        if (frame.count > 1) {
            frame.t.Normalize();
            frame.b.Normalize();
            frame.c.Normalize();
        }
        data->texCoords3[1][k] = frame.t;
        data->texCoords3[2][k] = frame.b;
        data->texCoords3[3][k] = frame.c;
    }
    return true;
}

// The class name and script interface are given twice, to the kernel and to the engine's own class
// record, and have to stay the same in both calls.
void registerDrawableClasses() {
    registerModelFileClasses();
    registerKeyframeDrawableClasses();
    kernel::l3Kernel_RegisterClass("CoreDrawable", &createEngineObject<CoreDrawable>,
                                   &destroyEngineObject<CoreDrawable>, kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<CoreDrawable>("CoreDrawable", kernel::l3Resource_ScriptInterface::instance());
}

}  // namespace vexel::engine
