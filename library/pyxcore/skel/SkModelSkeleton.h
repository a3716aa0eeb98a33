#pragma once
// The runtime skeleton of one model: one SkSkelBone per core bone, carrying
// the animation state blended by the mixer plus a per-frame pose offset
// (rotation, translation, scale). Each frame runs: resetPose, accumulate and
// lock the action stage, accumulate and lock the cycle stage, optional pose
// offsets, computeState. Between updates the computed state stays as is.
#include <memory>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"

class SkCoreSkelBone;
class SkCoreSkeleton;
class SkModelSkeleton;

class SkSkelBone {
public:
    explicit SkSkelBone(SkCoreSkelBone* coreBone);

    void attachSkeleton(SkModelSkeleton* skeleton) { skeleton_ = skeleton; }
    SkCoreSkelBone* coreBone() const { return coreBone_; }

    const SkVec3& getTranslation() const { return translation_; }
    const SkQuat& getRotation() const { return rotation_; }
    const SkVec3& absoluteTranslation() const { return absTranslation_; }
    const SkQuat& absoluteRotation() const { return absRotation_; }
    const SkVec3& absoluteScale() const { return absScale_; }
    const SkVec3& skinTranslation() const { return skinTranslation_; }
    const SkQuat& skinRotation() const { return skinRotation_; }
    // Rotation times the accumulated pose scale along the model's axes.
    const SkMat3& skinMatrix() const { return transform_; }
    const SkBox& boundingBox() const { return box_; }
    float accumulatedWeight() const { return accumulatedWeight_; }
    bool poseEnabled() const { return poseEnabled_; }

    // Store a relative value as fully weighted.
    void setTranslation(const SkVec3& t);
    void setRotation(const SkQuat& r);

    // Clears weights and the pose offset for a new frame.
    void resetPose();
    // Blends one key state into the current stage.
    void accumulatePose(float weight, const SkVec3& translation, const SkQuat& rotation);
    // Folds the current stage into the relative state; a stage can only fill
    // the weight that earlier stages left below 1.
    void lockPose();
    // Absolute, bone-space and skinning state, then the children.
    void computeState();
    void resetToCorePose();
    void resetToCorePoseRecursive();
    void computeBoundingBox();
    // Applies on top of the animation until the next resetPose. The
    // translation is in the parent's frame; the scale propagates to children
    // and scales the skinning matrix only.
    void setPoseOffset(const SkQuat& rotation, const SkVec3& translation, const SkVec3& scale);

private:
    void copyCorePose();

    SkCoreSkelBone* coreBone_;              // not owned
    SkModelSkeleton* skeleton_ = nullptr;  // not owned
    float accumulatedWeight_ = 0.0f;
    float accumulatedWeightAbsolute_ = 0.0f;
    SkVec3 translation_;
    SkQuat rotation_;
    SkVec3 absTranslation_;
    SkQuat absRotation_;
    SkVec3 skinTranslation_;
    SkQuat skinRotation_;
    SkMat3 transform_;
    SkBox box_;
    bool poseEnabled_ = false;
    SkQuat poseRotation_;
    SkVec3 poseTranslation_;
    SkVec3 poseScale_;
    SkVec3 absScale_{1.0f, 1.0f, 1.0f};
};

class SkModelSkeleton {
public:
    // Builds one bone per core bone (none for a null core skeleton).
    explicit SkModelSkeleton(SkCoreSkeleton* coreSkeleton);
    SkModelSkeleton(const SkModelSkeleton&) = delete;
    SkModelSkeleton& operator=(const SkModelSkeleton&) = delete;

    SkCoreSkeleton* coreSkeleton() const { return coreSkeleton_; }
    const std::vector<std::unique_ptr<SkSkelBone>>& boneList() const { return bones_; }
    int32_t boneCount() const { return static_cast<int32_t>(bones_.size()); }
    // The id is not checked: callers pass ids of the same core model.
    SkSkelBone* bone(int32_t id) const { return bones_[id].get(); }

    void resetPose();
    void lockPose();
    void computeState();
    // Whether computeState ran: before it every bone's absolute state is
    // still zero, not the rest pose.
    bool stateComputed() const { return stateComputed_; }
    void computeBoundingBoxes();
    // Axis-aligned extent of the bones' absolute translations; nothing is
    // written without bones.
    void boneBoxes(SkVec3& min, SkVec3& max);
    // Three floats per bone, in id order; returns the bone count.
    int32_t bonePoints(float* points) const;
    int32_t restBonePoints(float* points) const;
    // Six floats (parent, then bone) per bone with a parent; returns the
    // number of lines.
    int32_t boneLines(float* lines) const;
    int32_t restBoneLines(float* lines) const;

private:
    SkCoreSkeleton* coreSkeleton_;  // not owned; the core model keeps it
    std::vector<std::unique_ptr<SkSkelBone>> bones_;
    bool boundingBoxesComputed_ = false;
    bool stateComputed_ = false;
};
