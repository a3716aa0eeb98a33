/*
 * Turns key-frame model files and in-memory key-frame models into render data per key and group,
 * with the timing of each named animation, and writes the optimised form back with fewer keys.
 * Parsing fills a KeyParsed and leaves the drawable alone; apply then moves that result in, so
 * read can parse on one thread and finish can apply on another. The load and loadFromMemory
 * methods do both steps in one call. Two tagged layouts and a plain model stream all end in the
 * same KeyParsed. Writing works from the stored ranges and keys, and reduceKeys picks which keys
 * of each range are worth keeping.
 */
#include "engine/scene/models/CoreDrawableKeyframe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/models/ModelStream.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/VertexArray.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"

namespace vexel::engine {

using namespace modelio;
using GroupArrays = CoreDrawable::GroupArrays;
using KeyParsed = CoreDrawableKeyframe::KeyParsed;

namespace {

constexpr char kSignature[7] = {'O', 'P', 'T', '_', 'P', 'G', 'S'};
// Seven signature bytes plus the four bytes of the version tag.
constexpr uint32_t kHeaderBytes = 11;
// Bits of the per-key mask in a version-1 file: they say which vertex lists are stored again with
// every key.
constexpr uint32_t kPerKeyPositions = 1u << 0;
constexpr uint32_t kPerKeyNormals = 1u << 1;
// Either bit of a pair marks the unit's coordinates as present. The writer sets bit 31 for unit 0
// and bit 29 for unit 1, on top of whatever the render data's format already carries.
constexpr uint32_t kSharedUnit0 = (1u << 30) | (1u << 31);
constexpr uint32_t kSharedUnit1 = (1u << 28) | (1u << 29);

// The timing of every range over a key list of keyCount keys. A range with a
// zero divisor, no frames or keys past the list is refused and named.
void deriveTiming(const std::map<std::string, AnimationRange>& ranges, size_t keyCount, KeyParsed& out,
                  std::vector<std::string>* warnings) {
    // An interval is the time from a key to the one after it; keys that no accepted range covers
    // stay at zero.
    out.keyIntervals.assign(keyCount, 0.0f);
    out.animations.clear();
    for (const auto& [name, r] : ranges) {
        const char* why = nullptr;
        uint32_t count = 0;
        // The negated comparison also refuses a NaN rate, and isfinite refuses an infinite one.
        if (r.framesPerKey == 0 || !(r.framesPerSecond > 0.0f) || !std::isfinite(r.framesPerSecond))
            why = "a zero frames-per-key or frames-per-second";
        else if (r.frameCount == 0)
            why = "no frames";
        else {
            // Rounds up, so a partly filled last step still has its key: 10 frames at 4 per key
            // need (10 + 3) / 4 = 3 keys.
            count = (r.frameCount + r.framesPerKey - 1u) / r.framesPerKey;
            if (static_cast<size_t>(r.firstKey) + count > keyCount) why = "keys past the key list";
        }
        if (why != nullptr) {
            // A refused range gets no entry in animations but does not fail the load, and it stays
            // in the range map the caller passed.
            if (warnings) warnings->push_back(name + ": " + why);
            continue;
        }
        // Seconds per key: 4 frames per key at 30 frames per second give about 0.133.
        const float interval = static_cast<float>(r.framesPerKey) / r.framesPerSecond;
        // The count is at least 1 here because zero frames were refused above, so count - 1 cannot
        // wrap. The last key gets zero as nothing follows it. Where ranges share keys, the one
        // later in name order overwrites the intervals.
        for (uint32_t i = 0; i + 1 < count; ++i) out.keyIntervals[r.firstKey + i] = interval;
        out.keyIntervals[r.firstKey + count - 1] = 0.0f;
        AnimationInfo info;
        info.name = name;
        info.firstKey = r.firstKey;
        info.keyCount = count;
        // Measured in frames, not as the sum of intervals: 10 frames at 30 per second last 0.333
        // s, while the intervals of their 3 keys add up to 0.267 s.
        info.duration = static_cast<float>(r.frameCount) / r.framesPerSecond;
        out.animations[name] = info;
    }
}

// Reads the older layout in its fixed order: box, skin references, an embedded key-frame model,
// then render-data blocks for each key. The geometry to draw comes from the blocks; the embedded
// model supplies the animation ranges and is kept for the drawable. The error pointer must not be
// null.
bool parseOlder(BufferSource& source, KeyParsed& out, std::string* error, std::vector<std::string>* warnings) {
    float box[6];
    for (float& v : box)
        if (!readF32(source, v)) return *error = "bound box cut short", false;
    // The box is interleaved per axis here, centre then size for x, y and z, unlike version 1,
    // which stores the whole centre first.
    out.centre = math::vec3(box[0], box[2], box[4]);
    out.size = math::vec3(box[1], box[3], box[5]);
    uint32_t count = 0;
    // The count is checked before the resize, so a damaged count is refused instead of asking for
    // a huge list.
    if (!readCount(source, count, 6)) return *error = "skin reference count past the bytes left", false;
    out.skinRefs.resize(count);
    for (SkinRef& ref : out.skinRefs)
        if (!source.skinRef(ref)) return *error = "skin reference cut short", false;
    auto model = std::make_unique<KeyframeModel>();
    // The model reads from the same stream as the source, so the key list starts where the model's
    // own reading stops.
    if (!model->load(source.stream())) return *error = "embedded key-frame model unreadable", false;
    uint32_t keyCount = 0;
    if (!readCount(source, keyCount, 4)) return *error = "key count past the bytes left", false;
    out.keys.resize(keyCount);
    for (auto& key : out.keys) {
        // Each key brings its own block count, so keys of one file may differ in their number of
        // groups. Code that compares or writes keys has to allow for that.
        uint32_t blocks = 0;
        if (!readCount(source, blocks, 5)) return *error = "block count past the bytes left", false;
        key.resize(blocks);
        for (GroupArrays& group : key)
            if (!readRenderDataBlock(source.stream(), group, error)) return false;
    }
    // The ranges are copied before the move, since the local pointer is empty afterwards.
    out.ranges = model->animations;
    out.model = std::move(model);
    deriveTiming(out.ranges, out.keys.size(), out, warnings);
    return true;
}

// Reads the layout that writeOptimised makes: box, counts and masks, interval table, animation
// table, then one record per group with its skin paths, shared lists and per-key lists. It sets
// neither ranges nor a model, as the timing is stored ready-made. The error pointer must not be
// null.
bool parseVersion1(BufferSource& source, KeyParsed& out, std::string* error) {
    float box[6];
    for (float& v : box)
        if (!readF32(source, v)) return *error = "bound box cut short", false;
    out.centre = math::vec3(box[0], box[1], box[2]);
    out.size = math::vec3(box[3], box[4], box[5]);
    uint8_t groupCount = 0;
    uint32_t keyCount = 0, perKey = 0, shared = 0;
    uint16_t animationCount = 0;
    if (!source.bytes(&groupCount, 1) || !readU32(source, keyCount) || !readU32(source, perKey) ||
        !readU32(source, shared) || !readU16(source, animationCount))
        return *error = "header cut short", false;
    // Each interval takes 4 bytes; dividing the bytes left avoids a product that could overflow.
    if (static_cast<uint64_t>(keyCount) > source.left() / 4) return *error = "key count past the bytes left", false;
    out.keyIntervals.resize(keyCount);
    for (float& v : out.keyIntervals)
        if (!readF32(source, v)) return *error = "interval table cut short", false;
    // Keeps the animations in file order, which the per-key data further down follows; the
    // name-sorted map would lose it.
    std::vector<AnimationInfo> order(animationCount);
    for (AnimationInfo& info : order) {
        uint8_t length = 0;
        info.name.resize(0);
        if (!source.bytes(&length, 1)) return *error = "animation record cut short", false;
        info.name.resize(length);
        if (!source.bytes(info.name.data(), length) || !readU32(source, info.firstKey) ||
            !readU32(source, info.keyCount))
            return *error = "animation record cut short", false;
        // Written as a subtraction so that the sum cannot wrap: with 8 keys and a first key of 5,
        // at most 3 keys are accepted. A first key equal to the key count passes only with zero
        // keys.
        if (info.firstKey > keyCount || info.keyCount > keyCount - info.firstKey)
            return *error = "animation keys past the key list", false;
    }
    // Every group of every key holds at least its 4-byte interval record
    // below: counts that ask for more records than the bytes left are
    // refused before the key arrays are made from them.
    if (static_cast<uint64_t>(keyCount) * groupCount > source.left() / 4)
        return *error = "key and group counts past the bytes left", false;
    // Keys that no animation names keep empty position and normal lists.
    out.keys.assign(keyCount, std::vector<GroupArrays>(groupCount));
    out.skinRefs.resize(groupCount);
    const bool unit0 = (shared & kSharedUnit0) != 0, unit1 = (shared & kSharedUnit1) != 0;
    for (uint32_t g = 0; g < groupCount; ++g) {
        uint8_t paths = 0;
        if (!source.bytes(&paths, 1)) return *error = "group record cut short", false;
        for (uint8_t p = 0; p < paths; ++p) {
            uint8_t length = 0;
            std::string path;
            if (!source.bytes(&length, 1)) return *error = "skin path cut short", false;
            path.resize(length);
            if (!source.bytes(path.data(), length)) return *error = "skin path cut short", false;
            out.skinRefs[g].names.push_back(std::move(path));
        }
        uint32_t vertices = 0, indices = 0;
        if (!readU32(source, vertices) || !readU32(source, indices)) return *error = "group record cut short", false;
        if (indices % 3 != 0) return *error = "index count not a whole number of triangles", false;
        // The largest 16-bit index is 65,535, so 65,536 vertices are the most that indices can
        // reach.
        if (vertices > CoreDrawable::kMaxIndexedKeys + 1) return *error = "more vertices than 16-bit indices reach", false;
        // Every list below must fit the bytes left before it is sized.
        const uint64_t fixed = (unit0 ? 8ull * vertices : 0) + (unit1 ? 8ull * vertices : 0) + 2ull * indices;
        // With 100 vertices, both units and 300 indices this is 800 + 800 + 600 = 2,200 bytes.
        // Having passed this check, the reads of these lists below cannot run short, which is why
        // their results are not tested.
        if (fixed > source.left()) return *error = "group lists past the bytes left", false;
        // Without keys the shared lists are read past and kept nowhere.
        GroupArrays scratch;
        // Coordinates and indices are stored once per group and go to key 0 alone. Later keys hold
        // just positions and normals, so whoever draws or copies a group must take the shared
        // lists from key 0.
        GroupArrays& first = keyCount == 0 ? scratch : out.keys[0][g];
        if (unit0) {
            first.unit0.resize(vertices);
            source.bytes(first.unit0.data(), 8ull * vertices);
        }
        if (unit1) {
            first.unit1.resize(vertices);
            source.bytes(first.unit1.data(), 8ull * vertices);
        }
        first.indices.resize(indices);
        source.bytes(first.indices.data(), 2ull * indices);
        // Checked once here, so that every index names a vertex within the group's count.
        for (uint16_t index : first.indices)
            if (index >= vertices) return *error = "index past the group's vertices", false;
        // Every key gets the triangle count, though the indices themselves are in key 0.
        for (auto& key : out.keys) {
            key[g].primitiveCount = static_cast<int32_t>(indices / 3);
            key[g].indexed = true;
        }
        // One key's record for this group: the interval, then 12 bytes per vertex for each list in
        // the mask. For 100 vertices with both lists that is 4 + 1,200 + 1,200 = 2,404 bytes.
        const uint64_t perKeyBytes =
            4 + ((perKey & kPerKeyPositions) ? 12ull * vertices : 0) + ((perKey & kPerKeyNormals) ? 12ull * vertices : 0);
        // The records follow the animation table, not the key numbers, so the loops must keep this
        // order to stay in step with the stream. A key named by two animations is read twice, and
        // the later record replaces the earlier one.
        for (const AnimationInfo& info : order)
            for (uint32_t i = 0; i < info.keyCount; ++i) {
                if (perKeyBytes > source.left()) return *error = "key data cut short", false;
                const uint32_t k = info.firstKey + i;
                // The interval is repeated in every group's record and replaces the value from the
                // table, so the last record read for a key decides.
                readF32(source, out.keyIntervals[k]);
                GroupArrays& arrays = out.keys[k][g];
                if (perKey & kPerKeyPositions) {
                    arrays.positions.resize(vertices);
                    source.bytes(arrays.positions.data(), 12ull * vertices);
                }
                if (perKey & kPerKeyNormals) {
                    arrays.normals.resize(vertices);
                    source.bytes(arrays.normals.data(), 12ull * vertices);
                }
            }
    }
    // Durations are summed after the groups because their records may have changed the intervals.
    // If two animations share a name, the later one replaces the earlier in the map.
    for (AnimationInfo& info : order) {
        info.duration = 0.0f;
        for (uint32_t i = 0; i < info.keyCount; ++i) info.duration += out.keyIntervals[info.firstKey + i];
        out.animations[info.name] = info;
    }
    return true;
}

std::string lowered(std::string text) {
    // The cast matters: tolower is undefined for a negative char, which bytes above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Builds one key per frame by running the indexed build on a work model whose positions are
// replaced each time. It does not fill out.model, so a caller that wants the source model kept
// must add it. The error pointer must not be null; warnings may be.
bool buildKeyframeKeys(const KeyframeModel& model, KeyParsed& out, std::string* error,
                       std::vector<std::string>* warnings) {
    out.versionTag = 0;
    out.centre = model.centre;
    out.size = model.size;
    out.skinRefs = model.skinRefs;
    // The build makes one group per skin reference, so a model without any has nothing to draw.
    if (model.skinRefs.empty()) return *error = "model without skin references", false;
    out.ranges = model.animations;
    out.keys.assign(model.frames.size(), {});
    // Faces, normals and coordinates come from frame 0; each key lends only
    // its positions, mesh by mesh.
    KeyframeModel work;
    work.skinRefs = model.skinRefs;
    work.meshes = model.frames.empty() ? model.meshes : model.frames[0];
    out.repeatsPrevious.clear();
    for (size_t k = 0; k < model.frames.size(); ++k) {
        const auto& frame = model.frames[k];
        // A frame without meshes lends nothing: its key is the key before
        // it, built once and shared, however many such frames follow.
        if (k > 0 && frame.empty()) {
            // Sized at the first repeat only; an empty list means that no key repeats, and apply
            // tests the size before it looks. Frame 0 is never marked, as it has no predecessor.
            out.repeatsPrevious.resize(model.frames.size(), 0);
            out.repeatsPrevious[k] = 1;
            continue;
        }
        // The work model carries over from frame to frame: a mesh that this frame does not list
        // keeps the positions it last received.
        for (size_t j = 0; j < work.meshes.size() && j < frame.size(); ++j) {
            // The faces come from frame 0 and index its positions, so a list of another length
            // would not match them.
            if (frame[j].positions.size() != work.meshes[j].positions.size())
                return *error = "a frame whose positions differ in count from frame 0", false;
            work.meshes[j].positions = frame[j].positions;
        }
        CoreDrawable::Parsed parsed;
        if (!buildIndexedModelGroups(work, parsed))
            return *error = "a group with more distinct vertices than 16-bit indices reach", false;
        // Only the groups are taken; box and skin references were already copied from the model.
        out.keys[k] = std::move(parsed.groups);
    }
    deriveTiming(out.ranges, out.keys.size(), out, warnings);
    return true;
}

// Picks the parser by signature and version tag, falling back to a plain key-frame model. Both
// error and warnings may be null. On failure the output may be partly filled and should be
// dropped.
bool parseKeyframeFile(const char* data, uint32_t size, KeyParsed& out, std::string* error,
                       std::vector<std::string>* warnings) {
    std::string ignored;
    // The parsers write through the pointer without testing it, so it must point somewhere from
    // here on.
    if (error == nullptr) error = &ignored;
    kernel::StreamBuffer stream;
    stream.data = const_cast<char*>(data);
    stream.size = data != nullptr ? size : 0;
    BufferSource source(&stream);
    // The size is tested first, so that memcmp never reads past a short buffer.
    if (stream.size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0) {
        uint8_t header[kHeaderBytes];
        if (!source.bytes(header, kHeaderBytes)) return *error = "header cut short", false;
        // Assembled byte by byte, lowest first, so the host's byte order does not matter: 45 58 54
        // 30 becomes 0x30545845. The top byte is made unsigned before the shift to keep it out of
        // an int's sign bit.
        const uint32_t tag = header[7] | header[8] << 8 | header[9] << 16 | static_cast<uint32_t>(header[10]) << 24;
        // Records the same version for any tagged file; ext0 alone tells the older tag apart.
        out.versionTag = CoreDrawableKeyframe::kVersionFile;
        out.ext0 = tag == CoreDrawable::kVersionExt0;
        if (tag == CoreDrawableKeyframe::kVersionFile || tag == CoreDrawable::kVersionExt0)
            return parseOlder(source, out, error, warnings);
        if (tag == 1) return parseVersion1(source, out, error);
        return true;  // another tag: the header only, nothing built
    }
    KeyframeModel model;
    if (!model.load(&stream)) return *error = "neither an optimised drawable nor a readable key-frame model", false;
    return buildKeyframeKeys(model, out, error, warnings);
}

CoreDrawableKeyframe::CoreDrawableKeyframe() = default;

CoreDrawableKeyframe::~CoreDrawableKeyframe() {
    // Drops this drawable's share of the render data; a shared pointer held elsewhere still keeps
    // its data alive.
    keys.clear();
    animations.clear();
    ranges.clear();
    keyIntervals.clear();
    model.reset();
}

// Moves the parse result into the drawable, replacing what it held. The arrays and lists are moved
// out, so the result must not be applied twice.
void CoreDrawableKeyframe::apply(KeyParsed& parsed) {
    if (parsed.ext0) kernel::logError("Version Old1. %s\r\n", getPath());
    versionTag = parsed.versionTag;
    centre = parsed.centre;
    size = parsed.size;
    skinRefs = std::move(parsed.skinRefs);
    keys.clear();
    keys.resize(parsed.keys.size());
    for (size_t k = 0; k < parsed.keys.size(); ++k) {
        // A repeated key shares the pointers of the key before it, so a change to one shows in
        // both. Going upwards resolves runs as well: if keys 3 and 4 repeat key 2, key 3 is
        // already filled when key 4 copies it.
        if (k > 0 && k < parsed.repeatsPrevious.size() && parsed.repeatsPrevious[k]) {
            keys[k] = keys[k - 1];
            continue;
        }
        for (GroupArrays& arrays : parsed.keys[k]) keys[k].push_back(makeGroupRenderDatas(arrays, this));
    }
    // The geometry of this class lives in keys; the group list inherited from the base stays
    // empty.
    groups.clear();
    animations = std::move(parsed.animations);
    keyIntervals = std::move(parsed.keyIntervals);
    model = std::move(parsed.model);
    ranges = std::move(parsed.ranges);
}

static void logWarnings(const std::vector<std::string>& warnings, const std::string& path) {
    for (const std::string& w : warnings)
        kernel::logError("[CoreDrawableKeyframe::load] %s: animation %s refused.\r\n", path.c_str(), w.c_str());
}

// Parses into keyPending_ and changes none of the drawable's visible data. The pending result is
// set on success alone, which is how finish learns of a failure.
bool CoreDrawableKeyframe::read() {
    kernel::l3Resource::read();
    kernel::FileStream* stream = getStream();
    const char* data = stream != nullptr ? stream->GetBuffer() : nullptr;
    // A missing stream or buffer goes to the parser as zero bytes, so it needs no path of its own.
    const uint32_t bytes = data != nullptr ? stream->GetSize() : 0;
    auto parsed = std::make_unique<KeyParsed>();
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = parseKeyframeFile(data, bytes, *parsed, &error, &warnings);
    // Logged before the result is tested, so refused animations are reported even if the load then
    // fails.
    logWarnings(warnings, getPath());
    if (!ok) {
        kernel::logError("[CoreDrawableKeyframe::read] %s: %s.\r\n", getPath(), error.c_str());
        return false;
    }
    keyPending_ = std::move(parsed);
    return true;
}

// Applies the pending result and frees it, or marks the load as failed if there is none. The
// stream is closed on both paths.
bool CoreDrawableKeyframe::finish() {
    const bool ok = keyPending_ != nullptr;
    if (ok) {
        apply(*keyPending_);
        keyPending_.reset();
    } else {
        setLoadFailed(true);
    }
    closeStream();
    return ok;
}

// Parses and applies in one call. On failure apply is not reached, so the drawable keeps what it
// held before.
bool CoreDrawableKeyframe::loadFromMemory(const char* data, uint32_t bytes) {
    KeyParsed parsed;
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = parseKeyframeFile(data, bytes, parsed, &error, &warnings);
    logWarnings(warnings, getPath());
    if (!ok) {
        kernel::logError("[CoreDrawableKeyframe::loadFromFile] %s: %s.\r\n", getPath(), error.c_str());
        return false;
    }
    apply(parsed);
    return true;
}

bool CoreDrawableKeyframe::load(const SimpleModel& source) {
    // The signature accepts any SimpleModel, but only a key-frame model has frames and ranges to
    // build from; other types are refused.
    const auto* keyframe = dynamic_cast<const KeyframeModel*>(&source);
    if (keyframe == nullptr) {
        kernel::logInfo("l3Error[CoreDrawableKeyframe::load]: Invalid params.\r\n");
        return false;
    }
    KeyParsed parsed;
    std::string error;
    std::vector<std::string> warnings;
    const bool ok = buildKeyframeKeys(*keyframe, parsed, &error, &warnings);
    logWarnings(warnings, getPath());
    if (!ok) {
        kernel::logError("[CoreDrawableKeyframe::load] %s: %s.\r\n", getPath(), error.c_str());
        return false;
    }
    // Kept as a copy of its contents: the caller owns the model it passed.
    parsed.model = std::make_unique<KeyframeModel>();
    parsed.model->centre = keyframe->centre;
    parsed.model->size = keyframe->size;
    parsed.model->meshes = keyframe->meshes;
    parsed.model->records = keyframe->records;
    parsed.model->skinRefs = keyframe->skinRefs;
    parsed.model->frames = keyframe->frames;
    parsed.model->animations = keyframe->animations;
    apply(parsed);
    return true;
}

// The pointer refers into the map, so it is valid only until the drawable is loaded again or
// destroyed. An unknown name gives null.
const AnimationInfo* CoreDrawableKeyframe::findAnimation(const std::string& name) const {
    auto it = animations.find(name);
    return it == animations.end() ? nullptr : &it->second;
}

// Null for an index past the keys. The list belongs to the drawable and is replaced by the next
// load.
const std::vector<std::shared_ptr<RenderDatas>>* CoreDrawableKeyframe::getKey(uint32_t k) const {
    return k < keys.size() ? &keys[k] : nullptr;
}

// Fills the target from key 0, the key that holds the shared coordinates and indices in a
// version-1 file. Coordinate unit 0 is taken, unit 1 is not. False leaves the target untouched.
bool CoreDrawableKeyframe::copyKeyGroupTo(int32_t g, RenderDatas& target) const {
    if (keys.empty() || g < 0 || static_cast<size_t>(g) >= keys[0].size()) return false;
    const RenderDatas& source = *keys[0][g];
    target.primitiveType = glrender::PRIM_TRIANGLES;
    target.indexed = true;
    target.primitiveCount = source.primitiveCount;
    target.positions = source.positions;
    target.normals = source.normals;
    target.texCoords2[0] = source.texCoords2[0];
    target.indices = source.indices;
    // Bits are added and none removed, so flags the target already had stay set.
    if (!target.positions.empty()) target.format |= glrender::kStreamPosition;
    if (!target.normals.empty()) target.format |= glrender::kStreamNormal;
    if (!target.texCoords2[0].empty()) {
        target.texCoordSize[0] = 2;
        target.updateTexCoordFlags(0);
    }
    // Comes last, once the lists and the format are in place.
    target.markVerticesChanged();
    return true;
}

namespace {

// Whether key m lies (within the tolerances) on the straight blend of keys
// a and c, over every group.
bool interpolates(const CoreDrawableKeyframe& d, uint32_t a, uint32_t m, uint32_t c) {
    // The place of m between the two keys, assuming even spacing: a = 2, m = 3, c = 6 gives 0.25.
    // The caller must pass a < m < c.
    const float t = static_cast<float>(m - a) / static_cast<float>(c - a);
    // The box starts inside out, so the first position sets both corners.
    math::vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    bool any = false;
    for (const auto& group : d.keys[m])
        for (const math::vec3& p : group->positions) {
            any = true;
            for (int i = 0; i < 3; ++i) {
                lo.m[i] = std::min(lo.m[i], p.m[i]);
                hi.m[i] = std::max(hi.m[i], p.m[i]);
            }
        }
    const float extent = any ? std::max({hi.m[0] - lo.m[0], hi.m[1] - lo.m[1], hi.m[2] - lo.m[2]}) : 0.0f;
    // The tolerance grows with the longest side of key m's box over all groups, so large and small
    // models are judged alike. Without positions it is zero.
    const float tolerance = CoreDrawableKeyframe::kPositionTolerance * extent;
    // Must come before the loop, which uses the same group index in all three keys.
    if (d.keys[a].size() != d.keys[m].size() || d.keys[c].size() != d.keys[m].size()) return false;
    for (size_t g = 0; g < d.keys[m].size(); ++g) {
        const RenderDatas& A = *d.keys[a][g];
        const RenderDatas& C = *d.keys[c][g];
        const RenderDatas& M = *d.keys[m][g];
        if (A.positions.size() != M.positions.size() || C.positions.size() != M.positions.size()) return false;
        for (size_t v = 0; v < M.positions.size(); ++v) {
            float dist2 = 0.0f;
            for (int i = 0; i < 3; ++i) {
                const float p = A.positions[v].m[i] + t * (C.positions[v].m[i] - A.positions[v].m[i]);
                dist2 += (p - M.positions[v].m[i]) * (p - M.positions[v].m[i]);
            }
            // Negated so that a NaN distance counts as a miss.
            if (!(std::sqrt(dist2) <= tolerance)) return false;
        }
        // Normals are compared where all three keys hold equally many; otherwise the positions
        // alone decide for this group.
        if (A.normals.size() == M.normals.size() && C.normals.size() == M.normals.size())
            for (size_t v = 0; v < M.normals.size(); ++v) {
                // The blended normal is not scaled back to unit length, so the test tightens as
                // the end normals spread: halfway between two unit normals 90 degrees apart its
                // length is just 0.707.
                float dot = 0.0f;
                for (int i = 0; i < 3; ++i)
                    dot += (A.normals[v].m[i] + t * (C.normals[v].m[i] - A.normals[v].m[i])) * M.normals[v].m[i];
                if (!(dot >= CoreDrawableKeyframe::kNormalTolerance)) return false;
            }
    }
    return true;
}

}  // namespace

// Walks greedily from the first key, each time jumping to the farthest key that a straight blend
// still reaches. The first and last keys are always kept. If keys 0 to 3 lie on one line and key 4
// turns off it, the result is 0, 3, 4. An empty list means that the range has no usable keys.
std::vector<uint32_t> reduceKeys(const CoreDrawableKeyframe& d, const AnimationRange& r) {
    std::vector<uint32_t> kept;
    if (d.keys.empty() || r.firstKey >= d.keys.size() || r.framesPerKey == 0) return kept;
    uint32_t last = r.frameCount <= 1 ? r.firstKey : r.firstKey + r.frameCount / r.framesPerKey;
    // An exact division puts the last key one past the animation: stay on
    // its own keys.
    const uint32_t keyCount = (r.frameCount + r.framesPerKey - 1u) / r.framesPerKey;
    // For 12 frames at 4 per key the division above gives first + 3, but the range has 3 keys, so
    // this pulls it back to first + 2. For 10 frames both give first + 2.
    if (keyCount > 0) last = std::min<uint32_t>(last, r.firstKey + keyCount - 1);
    last = std::min<uint32_t>(last, static_cast<uint32_t>(d.keys.size() - 1));
    uint32_t a = r.firstKey;
    kept.push_back(a);
    while (a < last) {
        // The direct neighbour needs no test, which guarantees that the walk moves forward and
        // ends.
        uint32_t next = a + 1;
        if (last - a > 1)
            for (uint32_t c = a + 2; c <= last; ++c) {
                bool ok = true;
                // Every key in between is tested again for each c, because the line from a to c
                // changes with c.
                for (uint32_t m = a + 1; m < c && ok; ++m) ok = interpolates(d, a, m, c);
                // The first miss ends the search; longer spans are not tried.
                if (!ok) break;
                next = c;
            }
        kept.push_back(next);
        a = next;
    }
    return kept;
}

// Plans the kept keys first, since the header needs their total, then checks the limits of the
// form, and only then gathers bytes. The file receives them in the final flush, so a refused
// drawable writes nothing.
bool CoreDrawableKeyframe::writeOptimised(kernel::l3File* file) {
    if (file == nullptr) {
        kernel::logError("[CoreDrawableKeyframe::writeOptimised] no file to write.\r\n");
        return false;
    }
    // One animation to write: the kept keys as indices into keys, and the time from each to the
    // next kept one.
    struct Planned {
        std::string name;
        std::vector<uint32_t> kept;
        std::vector<float> intervals;
    };
    std::vector<Planned> plan;
    uint32_t total = 0;
    for (const auto& [name, r] : ranges) {
        // The range map still holds ranges that the timing step refused, so the divisors are
        // tested again before the division.
        if (r.framesPerKey == 0 || !(r.framesPerSecond > 0.0f)) continue;
        Planned p{name, reduceKeys(*this, r), {}};
        if (p.kept.empty()) continue;
        // The gap spans the dropped keys: keeping keys 0 and 3 at 4 frames per key and 30 per
        // second gives 3 * 4 / 30 = 0.4 s. The last kept key gets zero.
        for (size_t i = 0; i < p.kept.size(); ++i)
            p.intervals.push_back(i + 1 < p.kept.size() ? static_cast<float>(p.kept[i + 1] - p.kept[i]) *
                                                              r.framesPerKey / r.framesPerSecond
                                                        : 0.0f);
        // Counts a key once per animation that uses it, because each animation writes its own
        // copies.
        total += static_cast<uint32_t>(p.kept.size());
        plan.push_back(std::move(p));
    }
    const size_t groupCount = keys.empty() ? 0 : keys[0].size();
    // The format holds at most 255 groups and vertices 16-bit indices reach.
    bool fits = groupCount <= 255;
    for (size_t g = 0; fits && g < groupCount; ++g) {
        const RenderDatas& zero = *keys[0][g];
        fits = std::max({zero.positions.size(), zero.normals.size(), zero.texCoords2[0].size(),
                         zero.texCoords2[1].size()}) <= kMaxIndexedKeys + 1;
    }
    if (!fits) {
        kernel::logError("[CoreDrawableKeyframe::writeOptimised] %s: more groups or vertices than the form holds.\r\n",
                         getPath());
        return false;
    }
    // The form counts a group's vertices by what key 0 holds of them; an
    // index past that count (a group loaded without per-vertex lists) would
    // make a file that does not read again.
    for (size_t g = 0; g < groupCount; ++g) {
        const RenderDatas& zero = *keys[0][g];
        const size_t vertices = std::max({zero.positions.size(), zero.normals.size(), zero.texCoords2[0].size(),
                                          zero.texCoords2[1].size()});
        for (uint16_t index : zero.indices)
            if (index >= vertices) {
                kernel::logError("[CoreDrawableKeyframe::writeOptimised] %s: group %u names vertex %u of %u.\r\n",
                                 getPath(), unsigned(g), unsigned(index), unsigned(vertices));
                return false;
            }
    }
    uint32_t shared = 0;
    if (groupCount > 0) {
        const RenderDatas& first = *keys[0][0];
        // One mask serves the whole file and is taken from group 0 of key 0; its upper half starts
        // from the format's own flags.
        shared = first.format & 0xFFFF0000u;
        if (!first.texCoords2[0].empty()) shared |= 1u << 31;
        if (!first.texCoords2[1].empty()) shared |= 1u << 29;
    }
    Writer out;
    // From here the order and width of every write must match the reads in parseVersion1; a change
    // on one side needs the same change on the other.
    out.raw(kSignature, sizeof kSignature);
    out.u32(kVersionCurrent);
    out.vec3(centre);
    out.vec3(size);
    out.u8(static_cast<uint8_t>(groupCount));
    out.u32(total);
    out.u32(kPerKeyPositions | kPerKeyNormals);
    out.u32(shared);
    out.u16(static_cast<uint16_t>(plan.size()));
    // Written in plan order, which is also how the keys are renumbered below, so the table lines
    // up with the new key numbers.
    for (const Planned& p : plan)
        for (float v : p.intervals) out.f32(v);
    // Keys are numbered anew without gaps: animations keeping 3 and 5 keys start at 0 and 3.
    uint32_t first = 0;
    for (const Planned& p : plan) {
        // The length is stored in one byte, so longer names are cut.
        const size_t n = std::min<size_t>(p.name.size(), 255);
        out.u8(static_cast<uint8_t>(n));
        out.raw(p.name.data(), n);
        out.u32(first);
        out.u32(static_cast<uint32_t>(p.kept.size()));
        first += static_cast<uint32_t>(p.kept.size());
    }
    std::string base = lowered(getBaseDir());
    for (size_t g = 0; g < groupCount; ++g) {
        // A group without a skin reference still writes its path count, as zero, to keep the
        // record in shape.
        std::vector<std::string> paths = g < skinRefs.size() ? skinRefs[g].names : std::vector<std::string>{};
        if (paths.size() > 255) paths.resize(255);
        out.u8(static_cast<uint8_t>(paths.size()));
        for (std::string path : paths) {
            path = lowered(path);
            // Both sides are in lower case, so the prefix matches whatever the case: with base
            // "data/models/", the path "Data/Models/skins/a.png" is stored as "skins/a.png".
            // Relative paths are resolved against the base directory when the skin is loaded.
            if (!base.empty() && path.compare(0, base.size(), base) == 0) path.erase(0, base.size());
            if (path.size() > 255) path.resize(255);
            out.u8(static_cast<uint8_t>(path.size()));
            out.raw(path.data(), path.size());
        }
        const RenderDatas& zero = *keys[0][g];
        // A file without per-key positions still counts its vertices: the
        // count is the longest list key 0 holds.
        const auto vertices = static_cast<uint32_t>(std::max({zero.positions.size(), zero.normals.size(),
                                                             zero.texCoords2[0].size(), zero.texCoords2[1].size()}));
        out.u32(vertices);
        out.u32(static_cast<uint32_t>(zero.indices.size()));
        // Unit 0 goes before unit 1, as the reader expects. A group with a shorter list than the
        // vertex count is padded with zeros, since the reader takes full lists.
        for (int unit = 0; unit < 2; ++unit)
            if ((unit == 0 ? (shared & kSharedUnit0) : (shared & kSharedUnit1)) != 0)
                for (uint32_t v = 0; v < vertices; ++v) {
                    const auto& set = zero.texCoords2[unit];
                    out.f32(v < set.size() ? set[v].m[0] : 0.0f);
                    out.f32(v < set.size() ? set[v].m[1] : 0.0f);
                }
        for (uint16_t index : zero.indices) out.u16(index);
        // All keys of one group are written together, animation by animation, with the interval
        // repeated in front of each.
        for (const Planned& p : plan)
            for (size_t i = 0; i < p.kept.size(); ++i) {
                out.f32(p.intervals[i]);
                // A key short of groups or vertices (an older file may hold
                // any block count per key) writes zeros there.
                static const RenderDatas kNone;
                // In range because reduceKeys never returns an index past the key list.
                const auto& groupsOfKey = keys[p.kept[i]];
                const RenderDatas& key = g < groupsOfKey.size() ? *groupsOfKey[g] : kNone;
                for (uint32_t v = 0; v < vertices; ++v)
                    out.vec3(v < key.positions.size() ? key.positions[v] : math::vec3(0.0f, 0.0f, 0.0f));
                for (uint32_t v = 0; v < vertices; ++v)
                    out.vec3(v < key.normals.size() ? key.normals[v] : math::vec3(0.0f, 0.0f, 0.0f));
            }
    }
    if (!out.flush(file)) {
        kernel::logError("[CoreDrawableKeyframe::writeOptimised] short write.\r\n");
        return false;
    }
    return true;
}

// Gives the kernel a create and a destroy function under each class name; both classes use the
// general resource script interface.
void registerKeyframeDrawableClasses() {
    kernel::l3Kernel_RegisterClass("CoreDrawableKeyframe", &createEngineObject<CoreDrawableKeyframe>,
                                   &destroyEngineObject<CoreDrawableKeyframe>,
                                   kernel::l3Resource_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("CoreNKeyAni", &createEngineObject<CoreNKeyAni>, &destroyEngineObject<CoreNKeyAni>,
                                   kernel::l3Resource_ScriptInterface::instance());
}

}  // namespace vexel::engine
