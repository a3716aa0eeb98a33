#pragma once
// The shared skeleton of a core model: core bones with their rest pose
// (relative to the parent and absolute), the bone-space transform used for
// skinning, and per-bone bounding boxes fitted to the vertices a bone drives.
// Ids are indices into the bone vector, given in order of addition.
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkCoreSkeleton;
class SkCoreLibrary;

class SkCoreSkelBone {
public:
    explicit SkCoreSkelBone(const std::string& name);

    const std::string& getName() const { return name_; }
    SkCoreSkeleton* getCoreSkeleton() const { return coreSkeleton_; }
    void setCoreSkeleton(SkCoreSkeleton* skeleton) { coreSkeleton_ = skeleton; }
    int32_t getParentId() const { return parentId_; }
    void setParentId(int32_t id) { parentId_ = id; }
    const std::list<int32_t>& childIds() const { return childIds_; }
    // Appends a child id; always true.
    bool addChild(int32_t id);

    const SkVec3& getTranslation() const { return translation_; }
    void setTranslation(const SkVec3& t) { translation_ = t; }
    const SkQuat& getRotation() const { return rotation_; }
    void setRotation(const SkQuat& r) { rotation_ = r; }
    const SkVec3& absoluteTranslation() const { return absTranslation_; }
    const SkQuat& absoluteRotation() const { return absRotation_; }
    // Carries model space into the bone's own space for skinning (the files
    // call it local translation/rotation).
    const SkVec3& boneSpaceTranslation() const { return boneSpaceTranslation_; }
    void setBoneSpaceTranslation(const SkVec3& t) { boneSpaceTranslation_ = t; }
    const SkQuat& boneSpaceRotation() const { return boneSpaceRotation_; }
    void setBoneSpaceRotation(const SkQuat& r) { boneSpaceRotation_ = r; }

    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    // Rest-pose absolute transform of this bone, then of its children.
    void computeState();
    // Multiplies the three translations by the factor, recursing into children.
    void scale(float factor);
    // Fits the bone's box to the vertices it drives with a weight above 0.5.
    void computeBoundingBox(const SkCoreLibrary* coreModel);
    // Bounding position of plane 0..5 (not checked).
    void boundingData(int planeId, SkVec3& position) const { position = boundingPositions_[planeId]; }
    const SkBox& boundingBox() const { return box_; }
    bool hasBoundingBox() const { return boundingPrecomputed_; }

private:
    std::string name_;
    SkCoreSkeleton* coreSkeleton_ = nullptr;  // not owned
    int32_t parentId_ = -1;
    std::list<int32_t> childIds_;
    SkVec3 translation_;
    SkQuat rotation_;
    SkVec3 absTranslation_;
    SkQuat absRotation_;
    SkVec3 boneSpaceTranslation_;
    SkQuat boneSpaceRotation_;
    void* userData_ = nullptr;
    SkBox box_;
    SkVec3 boundingPositions_[6];
    bool boundingPrecomputed_ = false;
};

class SkCoreSkeleton : public RefCounted {
public:
    SkCoreSkeleton() = default;
    ~SkCoreSkeleton() override = default;

    // Takes the bone (null: error 2, -1); its id is the previous bone count. A bone whose parent
    // id is -1 at this point becomes a root. The name is mapped to the id.
    int32_t addBone(std::unique_ptr<SkCoreSkelBone> bone);
    // Maps a (further) name to an existing id; false for an id out of range.
    bool bindBoneName(int32_t id, const std::string& name);
    // -1 and error 2 for an unknown name.
    int32_t coreBoneId(const std::string& name) const;
    // Null and error 2 for an id out of range.
    SkCoreSkelBone* coreBone(int32_t id) const;
    SkCoreSkelBone* coreBone(const std::string& name) const;
    int32_t boneCount() const { return static_cast<int32_t>(bones_.size()); }

    const std::vector<std::unique_ptr<SkCoreSkelBone>>& coreBoneList() const { return bones_; }
    const std::vector<int32_t>& rootBoneIds() const { return rootIds_; }

    void computeState();
    void scale(float factor);
    void computeBoundingBoxes(const SkCoreLibrary* coreModel);

private:
    std::vector<std::unique_ptr<SkCoreSkelBone>> bones_;
    std::map<std::string, int32_t> boneNames_;
    std::vector<int32_t> rootIds_;
};
