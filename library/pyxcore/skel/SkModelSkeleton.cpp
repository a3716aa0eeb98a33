/*
 * Blends animation keys into bone-local poses and turns them into model-space and skinning
 * transforms. Within a frame, each stage gathers weighted keys in the bones' absolute members, and
 * lockPose folds them into the relative members. computeState then overwrites the absolute members
 * with real model-space values, walking from the roots to the children. Two weights per bone steer
 * this: one for the stage being gathered and one for what is already locked. Bounding boxes and
 * the point and line exports read the computed state, so they come after it.
 */
#include "library/pyxcore/skel/SkModelSkeleton.h"

#include "library/pyxcore/skel/SkCoreSkeleton.h"

namespace {

const SkVec3 kSkeletonBoxDirections[6] = {
    SkVec3(1.0f, 0.0f, 0.0f), SkVec3(-1.0f, 0.0f, 0.0f), SkVec3(0.0f, 1.0f, 0.0f),
    SkVec3(0.0f, -1.0f, 0.0f), SkVec3(0.0f, 0.0f, 1.0f), SkVec3(0.0f, 0.0f, -1.0f),
};

}  // namespace

SkSkelBone::SkSkelBone(SkCoreSkelBone* coreBone) : coreBone_(coreBone) { resetPose(); }

// A weight of 1 leaves later stages nothing to fill and stops computeState from falling back to
// the core pose. The weight covers translation and rotation together, so the one not set here
// keeps its last value.
void SkSkelBone::setTranslation(const SkVec3& t) {
    translation_ = t;
    accumulatedWeightAbsolute_ = 1.0f;
    accumulatedWeight_ = 1.0f;
}

void SkSkelBone::setRotation(const SkQuat& r) {
    rotation_ = r;
    accumulatedWeightAbsolute_ = 1.0f;
    accumulatedWeight_ = 1.0f;
}

// The old translation and rotation stay in place but no longer count: at weight 0 the first locked
// stage overwrites them, or computeState copies the core pose over them.
void SkSkelBone::resetPose() {
    accumulatedWeight_ = 0.0f;
    accumulatedWeightAbsolute_ = 0.0f;
    poseEnabled_ = false;
    absScale_ = SkVec3(1.0f, 1.0f, 1.0f);
}

void SkSkelBone::accumulatePose(float weight, const SkVec3& translation, const SkQuat& rotation) {
    if (accumulatedWeightAbsolute_ == 0.0f) {
        absTranslation_ = translation;
        absRotation_ = rotation;
        accumulatedWeightAbsolute_ = weight;
    } else {
        const float factor = weight / (accumulatedWeightAbsolute_ + weight);
        absTranslation_.blend(factor, translation);
        absRotation_.blend(factor, rotation);
        accumulatedWeightAbsolute_ += weight;
    }
}

// Stages locked earlier take priority. If the first stage locked 0.7 and the next gathered 0.8,
// the latter is cut to 0.3, blended in with factor 0.3 / (0.7 + 0.3) = 0.3, and the total reaches
// 1.
void SkSkelBone::lockPose() {
    if (accumulatedWeightAbsolute_ > 1.0f - accumulatedWeight_)
        accumulatedWeightAbsolute_ = 1.0f - accumulatedWeight_;
    if (accumulatedWeightAbsolute_ > 0.0f) {
        if (accumulatedWeight_ == 0.0f) {
            translation_ = absTranslation_;
            rotation_ = absRotation_;
            accumulatedWeight_ = accumulatedWeightAbsolute_;
        } else {
            const float factor = accumulatedWeightAbsolute_ / (accumulatedWeight_ + accumulatedWeightAbsolute_);
            translation_.blend(factor, absTranslation_);
            rotation_.blend(factor, absRotation_);
            accumulatedWeight_ += accumulatedWeightAbsolute_;
        }
        // Clearing the stage weight makes the next accumulatePose start a new stage instead of
        // averaging with this one.
        accumulatedWeightAbsolute_ = 0.0f;
    }
}

void SkSkelBone::copyCorePose() {
    translation_ = coreBone_->getTranslation();
    rotation_ = coreBone_->getRotation();
}

// Reads the parent's absolute state, so the parent must be up to date. Called on a bone in the
// middle of the tree, it refreshes only that bone and its descendants.
void SkSkelBone::computeState() {
    // A bone that no animation touched this frame falls back to its core pose.
    if (accumulatedWeight_ == 0.0f) copyCorePose();

    const int32_t parentId = coreBone_->getParentId();
    // The loader guarantees a tree with ids in range; an id out of range in a
    // hand-built skeleton makes the bone a root rather than read outside.
    const SkSkelBone* parent = nullptr;
    if (parentId != -1 && skeleton_ && parentId >= 0 && parentId < skeleton_->boneCount())
        parent = skeleton_->bone(parentId);

    absTranslation_ = translation_;
    if (poseEnabled_) absTranslation_ += poseTranslation_;
    absRotation_ = rotation_;
    if (poseEnabled_) absRotation_ *= poseRotation_;
    if (!parent) {
        absScale_ = poseEnabled_ ? poseScale_ : SkVec3(1.0f, 1.0f, 1.0f);
    } else {
        // The local translation is rotated into the parent's frame before the parent's position is
        // added. The parent's scale goes into absScale_ only, so scaling a bone does not move its
        // children.
        absTranslation_ *= parent->absRotation_;
        absTranslation_ += parent->absTranslation_;
        absRotation_ *= parent->absRotation_;
        absScale_ = parent->absScale_;
        if (poseEnabled_) {
            absScale_.x *= poseScale_.x;
            absScale_.y *= poseScale_.y;
            absScale_.z *= poseScale_.z;
        }
    }

    // Chains the core bone's bone-space offset with the absolute state, so skinning needs just one
    // matrix and one translation per bone.
    skinTranslation_ = coreBone_->boneSpaceTranslation();
    skinTranslation_ *= absRotation_;
    skinTranslation_ += absTranslation_;
    skinRotation_ = coreBone_->boneSpaceRotation();
    skinRotation_ *= absRotation_;

    transform_.setRotation(skinRotation_);
    // Rows producing the transformed x, y and z: a skinned point is rotated,
    // then scaled along the model's axes. Translations stay unscaled.
    transform_.e[0] *= absScale_.x;
    transform_.e[3] *= absScale_.x;
    transform_.e[6] *= absScale_.x;
    transform_.e[1] *= absScale_.y;
    transform_.e[4] *= absScale_.y;
    transform_.e[7] *= absScale_.y;
    transform_.e[2] *= absScale_.z;
    transform_.e[5] *= absScale_.z;
    transform_.e[8] *= absScale_.z;

    if (!skeleton_) return;
    // Children come last because they read the absolute values just written.
    for (int32_t child : coreBone_->childIds()) {
        if (child >= 0 && child < skeleton_->boneCount()) skeleton_->bone(child)->computeState();
    }
}

// An enabled pose offset still applies here, since only the weights and the relative pose are
// reset.
void SkSkelBone::resetToCorePose() {
    copyCorePose();
    accumulatedWeightAbsolute_ = 1.0f;
    accumulatedWeight_ = 1.0f;
    computeState();
}

void SkSkelBone::resetToCorePoseRecursive() {
    copyCorePose();
    accumulatedWeightAbsolute_ = 1.0f;
    accumulatedWeight_ = 1.0f;
    if (skeleton_) {
        for (int32_t child : coreBone_->childIds()) {
            if (child >= 0 && child < skeleton_->boneCount()) skeleton_->bone(child)->resetToCorePoseRecursive();
        }
    }
    // This must follow the loop. The children were computed against a parent not yet refreshed,
    // and this call walks the subtree again once all of it has been reset.
    computeState();
}

// The box turns with the bone, because its normals go through the skinning matrix. A bone whose
// core bone has no box leaves box_ untouched.
void SkSkelBone::computeBoundingBox() {
    if (!coreBone_->hasBoundingBox()) return;
    for (int i = 0; i < 6; ++i) {
        SkVec3 normal = kSkeletonBoxDirections[i];
        normal *= transform_;
        box_.plane[i].setNormal(normal);
    }
    for (int i = 0; i < 6; ++i) {
        SkVec3 p;
        coreBone_->boundingData(i, p);
        p *= transform_;
        p += skinTranslation_;
        // Each skinned point is tested against all six planes, not only the one whose direction it
        // was stored for.
        for (int k = 0; k < 6; ++k) {
            if (box_.plane[k].eval(p) < 0.0f) box_.plane[k].setPosition(p);
        }
    }
}

// Takes effect at the next computeState, so it has to be set after resetPose and before that call.
void SkSkelBone::setPoseOffset(const SkQuat& rotation, const SkVec3& translation, const SkVec3& scale) {
    poseEnabled_ = true;
    poseRotation_ = rotation;
    poseTranslation_ = translation;
    poseScale_ = scale;
}

SkModelSkeleton::SkModelSkeleton(SkCoreSkeleton* coreSkeleton) : coreSkeleton_(coreSkeleton) {
    if (!coreSkeleton_) return;
    bones_.reserve(coreSkeleton_->coreBoneList().size());
    // Bones are stored in core order, so a bone id is also an index into bones_. The pointer back
    // to the skeleton is what lets a bone find its parent and children.
    for (const auto& coreBone : coreSkeleton_->coreBoneList()) {
        bones_.push_back(std::make_unique<SkSkelBone>(coreBone.get()));
        bones_.back()->attachSkeleton(this);
    }
}

void SkModelSkeleton::resetPose() {
    for (auto& bone : bones_) bone->resetPose();
    boundingBoxesComputed_ = false;
}

void SkModelSkeleton::lockPose() {
    for (auto& bone : bones_) bone->lockPose();
}

void SkModelSkeleton::computeState() {
    if (coreSkeleton_) {
        // Only roots are started here; the recursion in the bones reaches the rest with parents
        // before children.
        for (int32_t id : coreSkeleton_->rootBoneIds()) {
            if (id >= 0 && id < boneCount()) bones_[id]->computeState();
        }
    }
    boundingBoxesComputed_ = false;
    stateComputed_ = true;
}

// Cached until the skeleton's resetPose or computeState clears the flag, so repeated queries in
// one frame cost nothing more.
void SkModelSkeleton::computeBoundingBoxes() {
    if (boundingBoxesComputed_) return;
    for (auto& bone : bones_) bone->computeBoundingBox();
    boundingBoxesComputed_ = true;
}

void SkModelSkeleton::boneBoxes(SkVec3& min, SkVec3& max) {
    if (!boundingBoxesComputed_) computeBoundingBoxes();
    if (bones_.empty()) return;
    min = max = bones_[0]->absoluteTranslation();
    for (size_t i = 1; i < bones_.size(); ++i) {
        const SkVec3& t = bones_[i]->absoluteTranslation();
        float* const lo[3] = {&min.x, &min.y, &min.z};
        float* const hi[3] = {&max.x, &max.y, &max.z};
        const float v[3] = {t.x, t.y, t.z};
        for (int a = 0; a < 3; ++a) {
            // The else is enough because both ends start at the first bone, so a value cannot be
            // above the maximum and below the minimum at once.
            if (v[a] > *hi[a])
                *hi[a] = v[a];
            else if (v[a] < *lo[a])
                *lo[a] = v[a];
        }
    }
}

// The caller provides room for three floats per bone.
int32_t SkModelSkeleton::bonePoints(float* points) const {
    for (const auto& bone : bones_) {
        const SkVec3& t = bone->absoluteTranslation();
        *points++ = t.x;
        *points++ = t.y;
        *points++ = t.z;
    }
    return boneCount();
}

// Reads the core bones, so it does not depend on computeState.
int32_t SkModelSkeleton::restBonePoints(float* points) const {
    for (const auto& bone : bones_) {
        const SkVec3& t = bone->coreBone()->absoluteTranslation();
        *points++ = t.x;
        *points++ = t.y;
        *points++ = t.z;
    }
    return boneCount();
}

namespace {

// The callable picks posed or rest positions. Roots draw no line, so a chain of three bones writes
// two lines, or 12 floats; six floats per bone is always enough room.
template <class Position>
int32_t writeLines(const std::vector<std::unique_ptr<SkSkelBone>>& bones, float* lines, Position position) {
    int32_t count = 0;
    for (const auto& bone : bones) {
        const int32_t parentId = bone->coreBone()->getParentId();
        if (parentId < 0 || static_cast<size_t>(parentId) >= bones.size()) continue;
        const SkVec3 from = position(*bones[parentId]);
        const SkVec3 to = position(*bone);
        *lines++ = from.x;
        *lines++ = from.y;
        *lines++ = from.z;
        *lines++ = to.x;
        *lines++ = to.y;
        *lines++ = to.z;
        ++count;
    }
    return count;
}

}  // namespace

int32_t SkModelSkeleton::boneLines(float* lines) const {
    return writeLines(bones_, lines, [](const SkSkelBone& b) { return b.absoluteTranslation(); });
}

int32_t SkModelSkeleton::restBoneLines(float* lines) const {
    return writeLines(bones_, lines, [](const SkSkelBone& b) { return b.coreBone()->absoluteTranslation(); });
}
