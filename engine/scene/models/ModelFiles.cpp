/*
 * Reads and writes static and key-frame models, from a memory stream or straight from an open
 * file. The parsing templates take a source object, so one set of readers serves both kinds of
 * input. A model load fills local structures first and moves them into the object after the last
 * field has been read, so a parse that stops halfway never touches it. Saving gathers the bytes in
 * one Writer in the same field order, so a change to a reader needs the matching change in its
 * writer. A key-frame file is a static model followed by frames and animations.
 */
#include "engine/scene/models/ModelFiles.h"

#include <memory>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/models/ModelStream.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace vexel::engine {

using namespace modelio;

namespace {

// Smallest sizes on disk, by which counts are bounded before sizing lists.
constexpr uint64_t kVec3Bytes = 12;
// 26 bytes in all. With 260 bytes left a count of 10 meshes is accepted and 11 is refused before
// the list is sized.
constexpr uint64_t kMinMeshBytes = 2 + 4 * 6;  // empty name, six zero counts
constexpr uint64_t kRecordBytes = 16;
// A zero-length name (u16) and a zero count of further names (u32).
constexpr uint64_t kMinSkinRefBytes = 2 + 4;
// A frame with no meshes is still its u32 mesh count.
constexpr uint64_t kMinFrameBytes = 4;
// The length field of an empty name, then four u16 and one float.
constexpr uint64_t kMinAnimationBytes = 2 + 12;

// The count is tested by dividing the bytes left by 12, so a huge count cannot overflow a product:
// with 119 bytes left the limit is 9, and a count of 10 fails before any allocation.
template <class Source>
bool readVec3List(Source& source, std::vector<math::vec3>& list) {
    return readPackedList(source, list);
}

// Consumes 2 + 3 * 48 = 146 bytes, which has to stay equal to SimpleMeshFace::kFileBytes. All
// three passes write into the same arrays, but none may be skipped: the next face starts only
// after the third block.
template <class Source>
bool readFace(Source& source, SimpleMeshFace& face) {
    if (!readU16(source, face.group)) return false;
    for (int block = 0; block < 3; ++block) {
        for (uint32_t& v : face.vertex)
            if (!readU32(source, v)) return false;
        for (uint32_t& v : face.texcoord0)
            if (!readU32(source, v)) return false;
        for (uint32_t& v : face.texcoord1)
            if (!readU32(source, v)) return false;
        for (float& v : face.extra)
            if (!readF32(source, v)) return false;
    }
    return true;
}

// May leave the mesh half filled when it returns false, so callers pass a temporary or a member of
// one and throw it away on failure.
template <class Source>
bool readMesh(Source& source, SimpleMesh& mesh) {
    if (!source.string(mesh.name) || !readVec3List(source, mesh.positions) || !readVec3List(source, mesh.normals) ||
        !readVec3List(source, mesh.texcoords0) || !readVec3List(source, mesh.texcoords1))
        return false;
    uint32_t count = 0;
    if (!readCount(source, count, SimpleMeshFace::kFileBytes)) return false;
    mesh.faces.resize(count);
    for (SimpleMeshFace& face : mesh.faces)
        if (!readFace(source, face)) return false;
    // Each set begins with its own u32 count, so 4 bytes is the least one can take.
    if (!readCount(source, count, 4)) return false;
    mesh.extraSets.resize(count);
    for (auto& set : mesh.extraSets)
        if (!readVec3List(source, set)) return false;
    return true;
}

// Used for the meshes of the model and again for every key frame. An empty list is valid and takes
// just its count.
template <class Source>
bool readMeshList(Source& source, std::vector<SimpleMesh>& meshes) {
    uint32_t count = 0;
    if (!readCount(source, count, kMinMeshBytes)) return false;
    meshes.resize(count);
    for (SimpleMesh& mesh : meshes)
        if (!readMesh(source, mesh)) return false;
    return true;
}

void writeVec3List(Writer& out, const std::vector<math::vec3>& list) {
    out.u32(static_cast<uint32_t>(list.size()));
    for (const math::vec3& v : list) out.vec3(v);
}

// Field order mirrors readMesh: name, four vector lists, faces, extra sets. The reader has no tags
// to find its place by, so a field moved on one side alone would shift everything after it.
void writeMesh(Writer& out, const SimpleMesh& mesh) {
    out.string(mesh.name);
    writeVec3List(out, mesh.positions);
    writeVec3List(out, mesh.normals);
    writeVec3List(out, mesh.texcoords0);
    writeVec3List(out, mesh.texcoords1);
    out.u32(static_cast<uint32_t>(mesh.faces.size()));
    for (const SimpleMeshFace& face : mesh.faces) {
        out.u16(face.group);
        // The one block in memory goes out three times. A file whose three blocks differed
        // therefore comes back from a load and save with its third block in all three places.
        for (int block = 0; block < 3; ++block) {
            for (uint32_t v : face.vertex) out.u32(v);
            for (uint32_t v : face.texcoord0) out.u32(v);
            for (uint32_t v : face.texcoord1) out.u32(v);
            for (float v : face.extra) out.f32(v);
        }
    }
    out.u32(static_cast<uint32_t>(mesh.extraSets.size()));
    for (const auto& set : mesh.extraSets) writeVec3List(out, set);
}

void writeMeshList(Writer& out, const std::vector<SimpleMesh>& meshes) {
    out.u32(static_cast<uint32_t>(meshes.size()));
    for (const SimpleMesh& mesh : meshes) writeMesh(out, mesh);
}

// Also the opening part of a key-frame file, so a field added here changes both formats.
void writeModelFields(Writer& out, const SimpleModel& model) {
    out.vec3(model.centre);
    out.vec3(model.size);
    writeMeshList(out, model.meshes);
    out.u32(static_cast<uint32_t>(model.records.size()));
    for (const ModelRecord& record : model.records)
        for (uint32_t v : record.values) out.u32(v);
    out.u32(static_cast<uint32_t>(model.skinRefs.size()));
    for (const SkinRef& ref : model.skinRefs) out.skinRef(ref);
}

// The fields of a model as parsed, moved into the object only once whole.
struct ModelFields {
    math::vec3 centre{0.0f, 0.0f, 0.0f};
    math::vec3 size{0.0f, 0.0f, 0.0f};
    std::vector<SimpleMesh> meshes;
    std::vector<ModelRecord> records;
    std::vector<SkinRef> skinRefs;

    // Empties the lists of this object, so it is good for one call. It cannot fail on input, as
    // parsing is over by then.
    void moveTo(SimpleModel& model) {
        model.centre = centre;
        model.size = size;
        model.meshes = std::move(meshes);
        model.records = std::move(records);
        model.skinRefs = std::move(skinRefs);
    }
};

// The smallest input that passes is 36 bytes: centre and size at 12 each, then three zero counts
// of 4.
template <class Source>
bool readModelFields(Source& source, ModelFields& fields) {
    if (!readVec3(source, fields.centre) || !readVec3(source, fields.size) || !readMeshList(source, fields.meshes))
        return false;
    uint32_t count = 0;
    if (!readCount(source, count, kRecordBytes)) return false;
    fields.records.resize(count);
    for (ModelRecord& record : fields.records)
        for (uint32_t& v : record.values)
            if (!readU32(source, v)) return false;
    if (!readCount(source, count, kMinSkinRefBytes)) return false;
    fields.skinRefs.resize(count);
    for (SkinRef& ref : fields.skinRefs)
        if (!source.skinRef(ref)) return false;
    return true;
}

struct KeyframeFields {
    std::vector<std::vector<SimpleMesh>> frames;
    std::map<std::string, AnimationRange> animations;
};

template <class Source>
bool readKeyframeFields(Source& source, KeyframeFields& fields) {
    uint32_t count = 0;
    if (!readCount(source, count, kMinFrameBytes)) return false;
    fields.frames.resize(count);
    for (auto& frame : fields.frames)
        if (!readMeshList(source, frame)) return false;
    if (!readCount(source, count, kMinAnimationBytes)) return false;
    // The map is not sized by the count; it grows by one entry read at a time. Repeated names make
    // it smaller than the count: three entries with two names alike leave two, and a later write
    // stores two.
    for (uint32_t i = 0; i < count; ++i) {
        std::string name;
        AnimationRange range;
        if (!source.string(name) || !readU16(source, range.firstKey) || !readU16(source, range.reserved) ||
            !readU16(source, range.frameCount) || !readU16(source, range.framesPerKey) ||
            !readF32(source, range.framesPerSecond))
            return false;
        fields.animations[name] = range;  // a repeated name: the later entry wins
    }
    return true;
}

template <class Source>
bool loadSimple(Source& source, SimpleModel& model) {
    ModelFields fields;
    if (!readModelFields(source, fields)) return false;
    fields.moveTo(model);
    return true;
}

// Both halves are parsed before either is moved. Moving the model fields earlier would leave new
// meshes beside old frames when the frame part turns out to be short.
template <class Source>
bool loadKeyframe(Source& source, KeyframeModel& model) {
    ModelFields fields;
    KeyframeFields keys;
    if (!readModelFields(source, fields) || !readKeyframeFields(source, keys)) return false;
    fields.moveTo(model);
    model.frames = std::move(keys.frames);
    model.animations = std::move(keys.animations);
    return true;
}

}  // namespace

// ---------------------------------------------------------------- SimpleMesh

void SimpleMesh::clear() {
    name.clear();
    positions.clear();
    normals.clear();
    texcoords0.clear();
    texcoords1.clear();
    faces.clear();
    extraSets.clear();
}

bool SimpleMesh::write(kernel::l3File* file) const {
    if (file == nullptr) {
        kernel::logInfo("l3Error[SimpleMesh::write]: You must appoint a VFS file to write.\r\n");
        return false;
    }
    Writer out;
    writeMesh(out, *this);
    return out.flush(file);
}

bool SimpleMesh::load(kernel::StreamBuffer* stream) {
    if (stream == nullptr) {
        kernel::logInfo("l3Error[SimpleMesh::load]: You must appoint a VFS file to load.\r\n");
        return false;
    }
    // Kept so that a failed parse can put the stream back where the caller had it.
    const uint32_t start = stream->position;
    BufferSource source(stream);
    SimpleMesh fresh;
    fresh.name = name;  // a zero-length name keeps the old one
    if (!readMesh(source, fresh)) {
        stream->position = start;
        return false;
    }
    *this = std::move(fresh);
    return true;
}

bool SimpleMesh::load(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logInfo("l3Error[SimpleMesh::load]: You must appoint a VFS file to load.\r\n");
        return false;
    }
    FileSource source(file);
    SimpleMesh fresh;
    fresh.name = name;
    if (!readMesh(source, fresh)) return false;
    *this = std::move(fresh);
    return true;
}

// ---------------------------------------------------------------- SimpleModel

SimpleModel::SimpleModel() = default;
SimpleModel::~SimpleModel() = default;

// The file has to stand at its start, because the read asks for its full size and anything less
// fails. The final load call is virtual, so a KeyframeModel is parsed by its own reader, frames
// included. An empty file gets as far as the parser and fails there on the first field.
bool SimpleModel::loadWhole(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logInfo("l3Error[SimpleModel::load]: You must appoint a VFS file to load.\r\n");
        return false;
    }
    const int32_t size = file->GetSize();
    if (size < 0) return false;
    // Size is widened before the 1 is added, so the largest int32_t does not overflow. The extra
    // byte lies outside stream.size and is never parsed. The buffer can go at return, since the
    // parsed fields hold their own copies.
    std::unique_ptr<char[]> buffer(new char[static_cast<size_t>(size) + 1]);
    if (size > 0 && file->Read(buffer.get(), size) != size) return false;
    kernel::StreamBuffer stream;
    stream.data = buffer.get();
    stream.size = static_cast<uint32_t>(size);
    return load(&stream);
}

void SimpleModel::clear() {
    meshes.clear();
    records.clear();
    skinRefs.clear();
    size = math::vec3(0.0f, 0.0f, 0.0f);
}

bool SimpleModel::write(kernel::l3File* file) const {
    if (file == nullptr) {
        kernel::logInfo("l3Error[SimpleModel::write]: You must appoint a VFS file to write.\r\n");
        return false;
    }
    Writer out;
    writeModelFields(out, *this);
    return out.flush(file);
}

bool SimpleModel::load(kernel::StreamBuffer* stream) {
    if (stream == nullptr) {
        kernel::logInfo("l3Error[SimpleModel::load]: You must appoint a VFS file to load.\r\n");
        return false;
    }
    // On success the position is left just past the model and any bytes after it are not examined;
    // on failure it returns to this value.
    const uint32_t start = stream->position;
    BufferSource source(stream);
    if (loadSimple(source, *this)) return true;
    stream->position = start;
    return false;
}

bool SimpleModel::load(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logInfo("l3Error[SimpleModel::load]: You must appoint a VFS file to load.\r\n");
        return false;
    }
    // A failed parse leaves the file position where reading stopped, unlike the stream overload,
    // so a caller that wants to try again has to seek back itself.
    FileSource source(file);
    return loadSimple(source, *this);
}

// Counts stored positions, not face corners: two meshes with 4 and 8 positions give 12 however
// many faces share them. For a KeyframeModel the meshes in frames are not included.
uint64_t SimpleModel::getVertexCount() const {
    uint64_t total = 0;
    for (const SimpleMesh& mesh : meshes) total += mesh.positions.size();
    return total;
}

// ---------------------------------------------------------------- KeyframeModel

void KeyframeModel::clear() {
    frames.clear();
    SimpleModel::clear();
}

bool KeyframeModel::write(kernel::l3File* file) const {
    if (file == nullptr) {
        kernel::logError("[KeyframeModel::write]: Invalid params.\r\n");
        return false;
    }
    Writer out;
    writeModelFields(out, *this);
    out.u32(static_cast<uint32_t>(frames.size()));
    for (const auto& frame : frames) writeMeshList(out, frame);
    out.u32(static_cast<uint32_t>(animations.size()));
    // The map iterates in name order, so a saved file may list its animations in a different order
    // from the one it was loaded from.
    for (const auto& [name, range] : animations) {
        out.string(name);
        out.u16(range.firstKey);
        out.u16(range.reserved);
        out.u16(range.frameCount);
        out.u16(range.framesPerKey);
        out.f32(range.framesPerSecond);
    }
    return out.flush(file);
}

bool KeyframeModel::load(kernel::StreamBuffer* stream) {
    kernel::logInfo("KeyframeModel::load\r\n");
    if (stream == nullptr) {
        kernel::logError("[KeyframeModel::load]: Invalid params.\r\n");
        return false;
    }
    const uint32_t start = stream->position;
    BufferSource source(stream);
    if (loadKeyframe(source, *this)) return true;
    stream->position = start;
    return false;
}

bool KeyframeModel::load(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logError("[KeyframeModel::load]: Invalid params.\r\n");
        return false;
    }
    FileSource source(file);
    return loadKeyframe(source, *this);
}

// Each class is entered twice under one string, in the kernel's class registry and in the engine
// class table, both times with the script interface of l3Object. The strings match what
// scriptClassName() returns for each class.
void registerModelFileClasses() {
    kernel::l3Kernel_RegisterClass("SimpleModel", &createEngineObject<SimpleModel>,
                                   &destroyEngineObject<SimpleModel>, kernel::l3Object_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("KeyframeModel", &createEngineObject<KeyframeModel>,
                                   &destroyEngineObject<KeyframeModel>,
                                   kernel::l3Object_ScriptInterface::instance());
    setEngineClass<SimpleModel>("SimpleModel", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<KeyframeModel>("KeyframeModel", kernel::l3Object_ScriptInterface::instance());
}

}  // namespace vexel::engine
