/*
 * Carries vertex positions, normals and tangents along with the bones that influence them, into a
 * caller's buffer or, in update(), into the submesh's own lists. The buffer methods copy the bone
 * transforms into the shared table bones_, take each vertex's weighted sum in skinVertex, finish
 * directions in finishNormal and store the floats with put. The table is rebuilt at each such
 * call, so results follow the skeleton's state at that moment. Const methods write it too, so
 * calls on one object must not overlap across threads. computeVertex reads the bones directly and
 * leaves the table alone.
 */
#include "library/pyxcore/skel/SkSkinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

// update() passes the address of the first SkVec3 of a list with a stride of 12, so padding in the
// type would shift each later entry.
static_assert(sizeof(SkVec3) == 12, "positions are copied as three packed floats");
// The same holds for tangents with a stride of 16; the cross factor is written at byte 12, right
// after the vector.
static_assert(sizeof(SkCoreMeshPart::Tangent) == 16, "tangents are copied as four packed floats");

namespace {

// Goes through memcpy because the target is a byte address built from the caller's stride, which
// need not be aligned for float.
void put(unsigned char* at, const SkVec3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(at, f, sizeof f);
}

unsigned char* bytes(float* buffer) { return reinterpret_cast<unsigned char*>(buffer); }

}  // namespace

// finishNormal divides by the same factor, but only while normalize_ is set. Calling
// setNormalise(false) after this leaves positions scaled and normals without the division.
void SkSkinning::setAxisScaleX(float factor) {
    axisX_ = factor;
    normalize_ = true;
}
void SkSkinning::setAxisScaleY(float factor) {
    axisY_ = factor;
    normalize_ = true;
}
void SkSkinning::setAxisScaleZ(float factor) {
    axisZ_ = factor;
    normalize_ = true;
}

// The nine matrix values are stored column by column: e[0], e[3] and e[6] together form the x
// result in skinInfluences.
SkSkinning::BoneTransform SkSkinning::transformOf(const SkSkelBone& bone) {
    BoneTransform b;
    std::memcpy(b.e, bone.skinMatrix().e, sizeof b.e);
    b.t[0] = bone.skinTranslation().x;
    b.t[1] = bone.skinTranslation().y;
    b.t[2] = bone.skinTranslation().z;
    return b;
}

// The index in bones_ is the bone id, which is what the influences name. resize keeps the
// capacity, so repeated calls allocate only when the bone count outgrows it.
void SkSkinning::loadBones() const {
    const SkModelSkeleton* skeleton = model_->skeleton();
    bones_.resize(static_cast<size_t>(skeleton->boneCount()));
    for (int32_t id = 0; id < skeleton->boneCount(); ++id) bones_[static_cast<size_t>(id)] = transformOf(*skeleton->bone(id));
}

namespace {

// Weighted sum over a vertex's influences of the point carried by each bone
// (its matrix times the point, plus its translation for positions) and of
// the direction carried by it (matrix only). Influences naming no bone of
// the table are skipped: one unsigned comparison covers both ends. Every
// sum is formed in the same order as SkVec3's operators would (matrix rows
// left to right, translation, then weight), so the results are exactly
// those of transforming each point with them.
// boneAt(id) yields the transform (fields e and t) of a bone id below boneCount.
template <bool kPoint, bool kDirection, class BoneAt>
inline void skinInfluences(BoneAt boneAt, uint32_t boneCount, const SkCoreMeshPart::Influence* begin, size_t count,
                           const SkVec3& p, const SkVec3& d, SkVec3& point, SkVec3& direction) {
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
    for (size_t k = 0; k < count; ++k) {
        const SkCoreMeshPart::Influence& influence = begin[k];
        // An id of -1 becomes 4294967295 as unsigned and is skipped like one past the end. The
        // remaining weights are not rescaled: with weights 0.75 and 0.25 and the second bone
        // skipped, the sum is 0.75 of the first bone's result.
        if (static_cast<uint32_t>(influence.boneId) >= boneCount) continue;
        const auto& b = boneAt(influence.boneId);
        const float w = influence.weight;
        if constexpr (kPoint) {
            // The translation is added before weighting, so each bone contributes a complete
            // point. Two unrotated bones with x translations 2 and 4 and weights of 0.5 carry x =
            // 1 to 3 and 5, which blend to 4.
            const float x = b.e[0] * p.x + b.e[3] * p.y + b.e[6] * p.z + b.t[0];
            const float y = b.e[1] * p.x + b.e[4] * p.y + b.e[7] * p.z + b.t[1];
            const float z = b.e[2] * p.x + b.e[5] * p.y + b.e[8] * p.z + b.t[2];
            px += x * w;
            py += y * w;
            pz += z * w;
        }
        if constexpr (kDirection) {
            const float x = b.e[0] * d.x + b.e[3] * d.y + b.e[6] * d.z;
            const float y = b.e[1] * d.x + b.e[4] * d.y + b.e[7] * d.z;
            const float z = b.e[2] * d.x + b.e[5] * d.y + b.e[8] * d.z;
            dx += x * w;
            dy += y * w;
            dz += z * w;
        }
    }
    // Only the requested half is written; the other output keeps whatever the caller put there.
    if constexpr (kPoint) point = SkVec3(px, py, pz);
    if constexpr (kDirection) direction = SkVec3(dx, dy, dz);
}

template <bool kPoint, bool kDirection, class Bone>
inline void skinVertex(const Bone* bones, uint32_t boneCount, const std::vector<SkCoreMeshPart::Influence>& influences,
                       const SkVec3& p, const SkVec3& d, SkVec3& point, SkVec3& direction) {
    // Four influences, the usual count, get a loop of known length that the
    // compiler lays out straight.
    auto boneAt = [bones](int32_t id) -> const Bone& { return bones[id]; };
    if (influences.size() == 4)
        skinInfluences<kPoint, kDirection>(boneAt, boneCount, influences.data(), 4, p, d, point, direction);
    else
        skinInfluences<kPoint, kDirection>(boneAt, boneCount, influences.data(), influences.size(), p, d, point,
                                           direction);
}

}  // namespace

// Normals take the inverse of the axis scale so that they stay perpendicular to a stretched
// surface. With axisX_ = 2, (0.6, 0.8, 0) becomes (0.3, 0.8, 0) and, divided by its length of
// about 0.854, ends as roughly (0.351, 0.936, 0).
inline SkVec3 SkSkinning::finishNormal(SkVec3 n) const {
    if (!normalize_) return n;
    // A sum of products is never a signalling NaN, so dividing by an axis
    // factor of 1 would change no bit: skipped.
    if (axisX_ != 1.0f || axisY_ != 1.0f || axisZ_ != 1.0f) {
        n.x /= axisX_;
        n.y /= axisY_;
        n.z /= axisZ_;
    }
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);  // SkVec3::length, inlined
    // A zero vector, as left when no influence named a known bone, stays zero instead of turning
    // into NaN.
    if (length > 0.0f) n /= length;
    return n;
}

// The template flags remove the unused half at compile time, so its pointer is never dereferenced.
// The strides are taken as they are here; the public methods have already replaced values of 0 or
// less.
template <bool kPositions, bool kNormals>
int32_t SkSkinning::skinEngineAxes(SkMeshPart* part, unsigned char* positions, int32_t positionStride,
                                   unsigned char* normals, int32_t normalStride) const {
    loadBones();
    const BoneTransform* bones = bones_.data();
    const uint32_t boneCount = static_cast<uint32_t>(bones_.size());
    const SkCoreMeshPart& core = *part->part();
    const auto& vertices = core.vertices();
    // When update() calls this, the target is the submesh's own vertex list, so a skipped entry
    // keeps the position the cloth gave it. Overwriting it would pull the cloth back to the
    // skinned pose.
    const bool springs = kPositions && !core.springs().empty() && part->hasOwnVertices();
    const bool morphed = part->baseWeight() != 1.0f;  // else the sources are the core's own
    const int32_t count = part->vertexCount();
    for (int32_t i = 0; i < count; ++i) {
        const SkCoreMeshPart::Vertex& vertex = vertices[i];
        const SkVec3 p = kPositions ? (morphed ? part->sourcePosition(i) : vertex.position) : SkVec3();
        const SkVec3 n = kNormals ? (morphed ? part->sourceNormal(i) : vertex.normal) : SkVec3();
        SkVec3 position = p;
        SkVec3 normal = n;
        // A vertex without influences keeps its source values: neither the axis change nor
        // finishNormal runs for it, while the axis factors below still scale its position.
        if (!vertex.influences.empty()) {
            SkVec3 v, w;
            skinVertex<kPositions, kNormals>(bones, boneCount, vertex.influences, p, n, v, w);
            // The skinned point (1, 2, 3) becomes (1, 3, -2). The change comes before finishNormal
            // and before the position scaling, so both apply the axis factors to the engine axes
            // that are written.
            if constexpr (kPositions) position = SkVec3(v.x, v.z, -v.y);
            if constexpr (kNormals) normal = finishNormal(SkVec3(w.x, w.z, -w.y));
        }
        if constexpr (kPositions) {
            // Spring vertices of a submesh with own vertices: the cloth moves them.
            if (!(springs && part->physicsWeight(i) != 0.0f))
                put(positions + static_cast<ptrdiff_t>(i) * positionStride,
                    SkVec3(axisX_ * position.x, axisY_ * position.y, axisZ_ * position.z));
        }
        // The index is widened before the multiplication, so the byte offset is formed in pointer
        // width rather than in 32 bits.
        if constexpr (kNormals) put(normals + static_cast<ptrdiff_t>(i) * normalStride, normal);
    }
    return count;
}

int32_t SkSkinning::computeVertices(SkMeshPart* part, float* buffer, int32_t stride) const {
    return skinEngineAxes<true, false>(part, bytes(buffer), stride <= 0 ? 12 : stride, nullptr, 0);
}

int32_t SkSkinning::computeNormals(SkMeshPart* part, float* buffer, int32_t stride) const {
    return skinEngineAxes<false, true>(part, nullptr, 0, bytes(buffer), stride <= 0 ? 12 : stride);
}

int32_t SkSkinning::computeVerticesAndNormals(SkMeshPart* part, float* positions, int32_t positionStride,
                                              float* normals, int32_t normalStride) const {
    return skinEngineAxes<true, true>(part, bytes(positions), positionStride <= 0 ? 12 : positionStride,
                                      bytes(normals), normalStride <= 0 ? 12 : normalStride);
}

// Writes the position at byte 0 and the normal at byte 12 of each entry. As there is no axis
// change, axisY_ = 2 doubles the model's y here, while in skinEngineAxes it doubles the written y,
// which for a skinned vertex is the model's z.
int32_t SkSkinning::computeVerticesAndNormals(SkMeshPart* part, float* buffer, int32_t stride) const {
    if (stride <= 0) stride = 24;
    loadBones();
    const BoneTransform* bones = bones_.data();
    const uint32_t boneCount = static_cast<uint32_t>(bones_.size());
    const SkCoreMeshPart& core = *part->part();
    const auto& vertices = core.vertices();
    const bool springs = !core.springs().empty() && part->hasOwnVertices();
    const bool morphed = part->baseWeight() != 1.0f;
    const int32_t count = part->vertexCount();
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < count; ++i, out += stride) {
        const SkCoreMeshPart::Vertex& vertex = vertices[i];
        const SkVec3 p = morphed ? part->sourcePosition(i) : vertex.position;
        const SkVec3 n = morphed ? part->sourceNormal(i) : vertex.normal;
        SkVec3 position = p;
        SkVec3 normal = n;
        if (!vertex.influences.empty()) {
            skinVertex<true, true>(bones, boneCount, vertex.influences, p, n, position, normal);
            normal = finishNormal(normal);
        }
        // A vertex left to the cloth keeps its first 12 bytes in the buffer untouched, but its
        // normal is still written.
        if (!(springs && part->physicsWeight(i) != 0.0f))
            put(out, SkVec3(axisX_ * position.x, axisY_ * position.y, axisZ_ * position.z));
        put(out + 12, normal);
    }
    return count;
}

int32_t SkSkinning::computeVerticesNormalsAndTexCoords(SkMeshPart* part, float* buffer, int32_t texCoordCount) const {
    const SkCoreMeshPart& core = *part->part();
    const int32_t sets = core.texCoordSetCount();
    // A submesh without sets accepts any count, even a negative one, which is then taken as 0
    // pairs.
    if (sets != 0 && (texCoordCount < 0 || texCoordCount > sets)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    const int32_t pairs = texCoordCount < 0 ? 0 : texCoordCount;
    // Two pairs give 24 + 16 = 40 bytes per vertex. The requested pairs widen the entry even when
    // the submesh has no sets, so the caller's layout stays the one it asked for.
    const int32_t stride = 24 + 8 * pairs;
    computeVerticesAndNormals(part, buffer, stride);
    if (sets == 0) return part->vertexCount();
    // The first pair starts behind position and normal; from there the pointer advances by whole
    // entries.
    unsigned char* out = bytes(buffer) + 24;
    for (int32_t i = 0; i < part->vertexCount(); ++i, out += stride) {
        for (int32_t set = 0; set < pairs; ++set) {
            const SkCoreMeshPart::TexCoord uv = core.texCoords()[set][i];
            const float f[2] = {uv.u, uv.v};
            std::memcpy(out + 8 * set, f, sizeof f);
        }
    }
    return part->vertexCount();
}

int32_t SkSkinning::computeTangents(SkMeshPart* part, int32_t setId, float* buffer, int32_t stride) const {
    const SkCoreMeshPart& core = *part->part();
    if (setId < 0 || setId >= static_cast<int32_t>(core.tangentSpaces().size())) return 0;
    if (stride <= 0) stride = 16;
    const auto& tangents = core.tangentSpaces()[setId];
    // A set can be shorter than the vertex list, so the loop stops at the shorter of the two and
    // does not index past the tangents.
    const int32_t count = std::min<int32_t>(part->vertexCount(), static_cast<int32_t>(tangents.size()));
    loadBones();
    const uint32_t boneCount = static_cast<uint32_t>(bones_.size());
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < count; ++i, out += stride) {
        const SkCoreMeshPart::Tangent& t = tangents[i];
        const auto& influences = core.vertices()[i].influences;
        SkVec3 v = t.tangent;
        // Tangents are directions, so only the matrices act on them, not the bone translations.
        // One without influences is copied as stored.
        if (!influences.empty()) {
            SkVec3 unused;
            skinVertex<false, true>(bones_.data(), boneCount, influences, SkVec3(), t.tangent, unused, v);
            v = finishNormal(v);
        }
        put(out, v);
        // The cross factor does not deform and is copied bit for bit as the fourth float.
        std::memcpy(out + 12, &t.crossFactor, 4);
    }
    return part->vertexCount();
}

// vertexId is not checked and must name an existing vertex.
SkVec3 SkSkinning::computeVertex(SkMeshPart* part, int32_t vertexId) const {
    const SkVec3 p = part->sourcePosition(vertexId);
    const auto& influences = part->part()->vertices()[vertexId].influences;
    SkVec3 v = p;
    if (!influences.empty()) {
        // One vertex: the bones it names are read as they are, not the table.
        const SkModelSkeleton* skeleton = model_->skeleton();
        SkVec3 unused;
        // The lambda returns each transform by value; the const reference in skinInfluences keeps
        // that temporary alive for the loop step that uses it.
        skinInfluences<true, false>([skeleton](int32_t id) { return transformOf(*skeleton->bone(id)); },
                                    static_cast<uint32_t>(skeleton->boneCount()), influences.data(), influences.size(),
                                    p, SkVec3(), v, unused);
    }
    return SkVec3(axisX_ * v.x, axisY_ * v.y, axisZ_ * v.z);
}

void SkSkinning::update() {
    for (const auto& mesh : model_->meshList()) {
        for (const auto& part : mesh->partList()) {
            if (!part->hasOwnVertices()) continue;
            SkCoreMeshPart& core = *part->part();
            const size_t vertices = core.vertices().size();
            // The addresses of the first elements are taken below, which needs at least one
            // element.
            if (vertices == 0) continue;
            part->vertexList().resize(vertices);
            part->normalList().resize(vertices);
            skinEngineAxes<true, true>(part.get(), bytes(&part->vertexList()[0].x), 12, bytes(&part->normalList()[0].x),
                                       12);
            auto& own = part->tangentLists();
            // The outer list only grows here, so lists for sets beyond the core's count are left
            // as they are.
            if (own.size() < core.tangentSpaces().size()) own.resize(core.tangentSpaces().size());
            for (int32_t set = 0; set < static_cast<int32_t>(core.tangentSpaces().size()); ++set) {
                if (!core.tangentsEnabled(set)) continue;
                // Sized to the core's set, which also bounds the loop in computeTangents, so the
                // writes fit. A set without enabled tangents has been skipped and its own list
                // stays unchanged.
                own[set].resize(core.tangentSpaces()[set].size());
                if (!own[set].empty()) computeTangents(part.get(), set, &own[set][0].tangent.x, 16);
            }
        }
    }
}
