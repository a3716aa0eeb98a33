/*
 * Keeps one model's changeable state for a shared core mesh and derives faces and source vertices
 * from the core data. Each part remaps the core faces for a detail level, blends core vertices
 * with morph targets on request and, for submeshes with springs, holds vertex lists that can move
 * independently of the core. The instance forwards most calls to its parts, which keep plain
 * pointers into the core mesh and so need it alive. Material selection also needs an attached
 * model with a core library.
 */
#include "library/pyxcore/skel/SkMeshInstance.h"

#include <algorithm>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkModel.h"

SkMeshPart::SkMeshPart(SkCoreMeshPart* corePart) : corePart_(corePart) {
    // Sized for all core faces before the first setDetailLevel call, which writes by index and
    // never resizes. Later level changes reuse the same storage.
    faces_.resize(corePart_->faces().size());
    setDetailLevel(1.0f);
    morphWeights_.assign(static_cast<size_t>(corePart_->partMorphCount()), 0.0f);
    // Without springs the own lists stay empty and ownVertices_ stays false, so setTangentsEnabled
    // then changes only the core.
    if (corePart_->springs().empty()) return;
    const auto& core = corePart_->vertices();
    vertices_.reserve(core.size());
    normals_.reserve(core.size());
    physics_.reserve(core.size());
    for (const SkCoreMeshPart::Vertex& v : core) {
        vertices_.push_back(v.position);
        normals_.push_back(v.normal);
        physics_.push_back({v.position, v.position, SkVec3()});
    }
    tangentSpaces_.resize(corePart_->tangentSpaces().size());
    ownVertices_ = true;
}

int32_t SkMeshPart::faces(uint16_t* buffer) const {
    for (int32_t i = 0; i < faceCount_; ++i) {
        for (int k = 0; k < 3; ++k) *buffer++ = faces_[i].vertexId[k];
    }
    return faceCount_;
}

void SkMeshPart::setMorphWeight(int32_t id, float weight) {
    if (id < 0 || id >= morphWeightCount()) return;
    morphWeights_[id] = weight;
    // Subtracted in id order every time, so the value never depends on the
    // order in which weights were set.
    float base = 1.0f;
    for (float w : morphWeights_) base -= w;
    baseWeight_ = base;
}

float SkMeshPart::morphWeight(int32_t id) const {
    return id >= 0 && id < morphWeightCount() ? morphWeights_[id] : 0.0f;
}

bool SkMeshPart::tangentsEnabled(int32_t setId) const { return corePart_->tangentsEnabled(setId); }

bool SkMeshPart::setTangentsEnabled(int32_t setId, bool enabled) {
    if (!corePart_->setTangentsEnabled(setId, enabled)) return false;
    if (!ownVertices_) return true;
    // The copies were sized in the constructor, so a set id beyond that size must grow the list
    // before it is indexed.
    if (static_cast<size_t>(setId) >= tangentSpaces_.size()) tangentSpaces_.resize(static_cast<size_t>(setId) + 1);
    auto& own = tangentSpaces_[setId];
    if (!enabled)
        own.clear();
    else
        own = corePart_->tangentSpaces()[setId];
    return true;
}

void SkMeshPart::setDetailLevel(float level) {
    level = level > 1.0f ? 1.0f : level > 0.0f ? level : 0.0f;  // NaN counts as 0
    const auto& core = corePart_->vertices();
    const int32_t coreVertices = static_cast<int32_t>(core.size());
    const int32_t coreFaces = static_cast<int32_t>(corePart_->faces().size());
    // The level scales the LOD count, not the vertex count. With 100 vertices, a LOD count of 60
    // and level 0.5, 30 vertices are removed and 70 kept.
    const float removed = static_cast<float>(corePart_->lodCount()) * (1.0f - level);
    // LOD counts come from files: clamp before the conversion can overflow.
    const int64_t kept = removed >= static_cast<float>(coreVertices) ? 0
                         : removed <= -1.0f                          ? coreVertices
                                    : coreVertices - static_cast<int64_t>(removed);
    vertexCount_ = static_cast<int32_t>(std::clamp<int64_t>(kept, 0, coreVertices));
    int64_t faceCount = coreFaces;
    // Vertices are removed from the end of the list, and each takes its faceCollapseCount faces
    // with it. The survivors are taken as the first faceCount_ faces, so the core must store the
    // faces that vanish first at the end.
    for (int32_t v = coreVertices - 1; v >= vertexCount_; --v) faceCount -= core[v].faceCollapseCount;
    faceCount_ = static_cast<int32_t>(std::clamp<int64_t>(faceCount, 0, coreFaces));
    for (int32_t f = 0; f < faceCount_; ++f) {
        for (int k = 0; k < 3; ++k) {
            // Starts from the core id, not the previous result, so raising the level restores
            // detail. With 70 vertices kept, id 90 collapsing to 75 and then to 40 ends at 40.
            int32_t id = corePart_->faces()[f].vertexId[k];
            // Collapses lead to earlier vertices; anything else in a file
            // would loop or leave the list, so the walk stops there.
            while (id >= vertexCount_ && id < coreVertices) {
                const int32_t next = core[id].collapseId;
                if (next < 0 || next >= id) break;
                id = next;
            }
            faces_[f].vertexId[k] = static_cast<uint16_t>(id);
        }
    }
}

void SkMeshPart::dropOwnVertices() {
    if (!ownVertices_) return;
    vertices_.clear();
    normals_.clear();
    tangentSpaces_.clear();
    physics_.clear();
    ownVertices_ = false;
}

SkVec3 SkMeshPart::sourcePosition(int32_t vertexId) const {
    const SkVec3& core = corePart_->vertices()[vertexId].position;
    const float base = baseWeight();
    if (base == 1.0f) return core;
    SkVec3 p = core * base;
    const auto& morphs = corePart_->partMorphList();
    const size_t n = std::min(morphs.size(), morphWeights_.size());
    // Each target adds its weighted position to the scaled core one: core x 4 and target x 8 at
    // weight 0.25 give 4 * 0.75 + 8 * 0.25 = 5. The vertex id is not checked against the core
    // list, so callers must pass a valid one.
    for (size_t j = 0; j < n; ++j) {
        const auto& blend = morphs[j]->morphVertices();
        if (static_cast<size_t>(vertexId) < blend.size()) p += blend[vertexId].position * morphWeights_[j];
    }
    return p;
}

SkVec3 SkMeshPart::sourceNormal(int32_t vertexId) const {
    const SkVec3& core = corePart_->vertices()[vertexId].normal;
    const float base = baseWeight();
    if (base == 1.0f) return core;
    SkVec3 n = core * base;
    const auto& morphs = corePart_->partMorphList();
    const size_t count = std::min(morphs.size(), morphWeights_.size());
    for (size_t j = 0; j < count; ++j) {
        const auto& blend = morphs[j]->morphVertices();
        if (static_cast<size_t>(vertexId) < blend.size()) n += blend[vertexId].normal * morphWeights_[j];
    }
    // The sum is not renormalised: two perpendicular unit normals mixed half and half give a
    // length of about 0.71.
    return n;
}

float SkMeshPart::physicsWeight(int32_t vertexId) const {
    const auto& physics = corePart_->vertexPhysics();
    return vertexId >= 0 && static_cast<size_t>(vertexId) < physics.size() ? physics[vertexId].weight : 0.0f;
}

SkMeshInstance::SkMeshInstance(SkCoreMesh* coreMesh) : coreMesh_(coreMesh) {
    // Parts are appended in core order, so a part id here is also the index of its core submesh.
    for (const auto& part : coreMesh_->partList()) parts_.push_back(std::make_unique<SkMeshPart>(part.get()));
}

SkMeshPart* SkMeshInstance::meshPart(int32_t id) const {
    if (id < 0 || id >= partCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return parts_[id].get();
}

void SkMeshInstance::setDetailLevel(float level) {
    // Each part applies the level to its own LOD count, so one level can remove different numbers
    // of vertices per part.
    for (auto& part : parts_) part->setDetailLevel(level);
}

void SkMeshInstance::dropOwnVertices() {
    for (auto& part : parts_) part->dropOwnVertices();
}

void SkMeshInstance::selectMaterialSet(int32_t setId) {
    SkCoreLibrary* core = model_ ? model_->coreLibrary() : nullptr;
    for (auto& part : parts_) {
        part->setThreadMaterial(core ? core->threadMaterial(part->part()->coreMaterialThreadId(), setId) : -1);
    }
}
