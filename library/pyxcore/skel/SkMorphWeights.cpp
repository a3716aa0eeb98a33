/*
 * Moves each morph weight linearly towards its target and pushes the result to the attached
 * submeshes. blend only records a target and a remaining time; update does the moving and must run
 * for a change to show. The three vectors share one index, the morph animation id.
 */
#include "library/pyxcore/skel/SkMorphWeights.h"

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"

// The entry count is fixed here, which is why update checks ids against both the vectors and the
// core model.
SkMorphWeights::SkMorphWeights(SkModel* model) : model_(model) {
    const SkCoreLibrary* core = model_ ? model_->coreLibrary() : nullptr;
    const size_t count = core ? static_cast<size_t>(core->morphSetCount()) : 0;
    current_.assign(count, 0.0f);
    end_.assign(count, 0.0f);
    duration_.assign(count, 0.0f);
}

bool SkMorphWeights::blend(int32_t id, float weight, float delay) {
    if (id < 0 || id >= morphTargetCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    // The current weight is left alone, so a new blend continues from wherever the last one had
    // got to.
    end_[id] = weight;
    duration_[id] = delay;
    return true;
}

bool SkMorphWeights::clear(int32_t id, float delay) { return blend(id, 0.0f, delay); }

float SkMorphWeights::currentWeight(int32_t id) const {
    if (id < 0 || id >= morphTargetCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return 0.0f;
    }
    return current_[id];
}

// There is no clamping: weights of 0.7 and 0.6 give a base of -0.3.
float SkMorphWeights::currentBaseWeight() const {
    float base = 1.0f;
    for (float w : current_) base -= w;
    return base;
}

void SkMorphWeights::update(float deltaTime) {
    for (size_t i = 0; i < current_.size(); ++i) {
        // Entries that finish within this step land exactly on the target. This also catches a
        // zero delay, so the division below never sees zero.
        if (duration_[i] <= deltaTime) {
            current_[i] = end_[i];
            duration_[i] = 0.0f;
        } else {
            // Dividing by the remaining time keeps the speed constant. From 0 to 1 over 1 second
            // in steps of 0.25, the first step adds 0.25 * 1 / 1 and the second 0.25 * 0.75 /
            // 0.75, giving 0.5.
            current_[i] += deltaTime * (end_[i] - current_[i]) / duration_[i];
            duration_[i] -= deltaTime;
        }
    }
    SkCoreLibrary* core = model_->coreLibrary();
    if (!core) return;
    for (size_t i = 0; i < current_.size() && static_cast<int32_t>(i) < core->morphSetCount(); ++i) {
        const SkCoreMorphSet* set = core->morphSet(static_cast<int32_t>(i));
        if (!set) continue;
        const auto& meshIds = set->coreMeshIds();
        const auto& morphIds = set->morphTargetIds();
        // The two lists run in parallel, mesh id with morph target id; a longer one is cut to the
        // shorter.
        for (size_t pair = 0; pair < meshIds.size() && pair < morphIds.size(); ++pair) {
            const int32_t meshId = meshIds[pair];
            if (meshId < 0 || meshId >= core->coreMeshCount()) continue;
            const SkCoreMesh* coreMesh = core->coreMesh(meshId);
            for (const auto& mesh : model_->meshList()) {
                if (!coreMesh || mesh->coreMesh() != coreMesh) continue;
                for (const auto& part : mesh->partList()) part->setMorphWeight(morphIds[pair], current_[i]);
            }
        }
    }
}
