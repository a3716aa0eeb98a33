#include "library/pyxcore/skel/SkSkinning.h"

#include <algorithm>
#include <cstring>

#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

static_assert(sizeof(SkVec3) == 12, "positions are copied as three packed floats");
static_assert(sizeof(SkCoreMeshPart::Tangent) == 16, "tangents are copied as four packed floats");

namespace {

void put(unsigned char* at, const SkVec3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(at, f, sizeof f);
}

unsigned char* bytes(float* buffer) { return reinterpret_cast<unsigned char*>(buffer); }

}  // namespace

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

// Weighted sum over the vertex's influences of the point carried by each
// bone (rotated and scaled, plus the bone's skinning translation for
// positions). Influences naming no bone of the skeleton are skipped.
SkVec3 SkSkinning::skinPoint(const SkMeshPart& part, int32_t vertexId, const SkVec3& p, bool translate) const {
    const SkModelSkeleton* skeleton = model_->skeleton();
    SkVec3 sum;
    for (const SkCoreMeshPart::Influence& influence : part.part()->vertices()[vertexId].influences) {
        if (influence.boneId < 0 || influence.boneId >= skeleton->boneCount()) continue;
        const SkSkelBone* bone = skeleton->bone(influence.boneId);
        SkVec3 v = p;
        v *= bone->skinMatrix();
        if (translate) v += bone->skinTranslation();
        sum += v * influence.weight;
    }
    return sum;
}

SkVec3 SkSkinning::finishNormal(SkVec3 n) const {
    if (!normalize_) return n;
    n.x /= axisX_;
    n.y /= axisY_;
    n.z /= axisZ_;
    const float length = n.length();
    if (length > 0.0f) n /= length;
    return n;
}

int32_t SkSkinning::computeVertices(SkMeshPart* part, float* buffer, int32_t stride) const {
    if (stride <= 0) stride = 12;
    const SkCoreMeshPart& core = *part->part();
    const bool springs = !core.springs().empty() && part->hasOwnVertices();
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < part->vertexCount(); ++i, out += stride) {
        const SkVec3 p = part->sourcePosition(i);
        SkVec3 result = p;
        if (!core.vertices()[i].influences.empty()) {
            const SkVec3 v = skinPoint(*part, i, p, true);
            result = SkVec3(v.x, v.z, -v.y);
        }
        if (springs && part->physicsWeight(i) != 0.0f) continue;  // the cloth moves it
        put(out, SkVec3(axisX_ * result.x, axisY_ * result.y, axisZ_ * result.z));
    }
    return part->vertexCount();
}

int32_t SkSkinning::computeNormals(SkMeshPart* part, float* buffer, int32_t stride) const {
    if (stride <= 0) stride = 12;
    const SkCoreMeshPart& core = *part->part();
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < part->vertexCount(); ++i, out += stride) {
        const SkVec3 n = part->sourceNormal(i);
        if (core.vertices()[i].influences.empty()) {
            put(out, n);
            continue;
        }
        const SkVec3 v = skinPoint(*part, i, n, false);
        put(out, finishNormal(SkVec3(v.x, v.z, -v.y)));
    }
    return part->vertexCount();
}

int32_t SkSkinning::computeVerticesAndNormals(SkMeshPart* part, float* buffer, int32_t stride) const {
    if (stride <= 0) stride = 24;
    const SkCoreMeshPart& core = *part->part();
    const bool springs = !core.springs().empty() && part->hasOwnVertices();
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < part->vertexCount(); ++i, out += stride) {
        const bool skinned = !core.vertices()[i].influences.empty();
        const SkVec3 p = part->sourcePosition(i);
        const SkVec3 n = part->sourceNormal(i);
        const SkVec3 position = skinned ? skinPoint(*part, i, p, true) : p;
        if (!(springs && part->physicsWeight(i) != 0.0f))
            put(out, SkVec3(axisX_ * position.x, axisY_ * position.y, axisZ_ * position.z));
        put(out + 12, skinned ? finishNormal(skinPoint(*part, i, n, false)) : n);
    }
    return part->vertexCount();
}

int32_t SkSkinning::computeVerticesNormalsAndTexCoords(SkMeshPart* part, float* buffer, int32_t texCoordCount) const {
    const SkCoreMeshPart& core = *part->part();
    const int32_t sets = core.texCoordSetCount();
    if (sets != 0 && (texCoordCount < 0 || texCoordCount > sets)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    const int32_t pairs = texCoordCount < 0 ? 0 : texCoordCount;
    const int32_t stride = 24 + 8 * pairs;
    computeVerticesAndNormals(part, buffer, stride);
    if (sets == 0) return part->vertexCount();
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
    const int32_t count = std::min<int32_t>(part->vertexCount(), static_cast<int32_t>(tangents.size()));
    unsigned char* out = bytes(buffer);
    for (int32_t i = 0; i < count; ++i, out += stride) {
        const SkCoreMeshPart::Tangent& t = tangents[i];
        const SkVec3 v = core.vertices()[i].influences.empty() ? t.tangent
                                                               : finishNormal(skinPoint(*part, i, t.tangent, false));
        put(out, v);
        std::memcpy(out + 12, &t.crossFactor, 4);
    }
    return part->vertexCount();
}

SkVec3 SkSkinning::computeVertex(SkMeshPart* part, int32_t vertexId) const {
    const SkVec3 p = part->sourcePosition(vertexId);
    const SkVec3 v = part->part()->vertices()[vertexId].influences.empty() ? p : skinPoint(*part, vertexId, p, true);
    return SkVec3(axisX_ * v.x, axisY_ * v.y, axisZ_ * v.z);
}

void SkSkinning::update() {
    for (const auto& mesh : model_->meshList()) {
        for (const auto& part : mesh->partList()) {
            if (!part->hasOwnVertices()) continue;
            SkCoreMeshPart& core = *part->part();
            const size_t vertices = core.vertices().size();
            if (vertices == 0) continue;
            part->vertexList().resize(vertices);
            part->normalList().resize(vertices);
            computeVertices(part.get(), &part->vertexList()[0].x, 12);
            computeNormals(part.get(), &part->normalList()[0].x, 12);
            auto& own = part->tangentLists();
            if (own.size() < core.tangentSpaces().size()) own.resize(core.tangentSpaces().size());
            for (int32_t set = 0; set < static_cast<int32_t>(core.tangentSpaces().size()); ++set) {
                if (!core.tangentsEnabled(set)) continue;
                own[set].resize(core.tangentSpaces()[set].size());
                if (!own[set].empty()) computeTangents(part.get(), set, &own[set][0].tangent.x, 16);
            }
        }
    }
}
