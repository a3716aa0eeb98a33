/*
 * Builds the bone hierarchy of a skeleton and derives absolute rest poses and bounding boxes from
 * it. Bones refer to each other by index through the skeleton they point to, so setCoreSkeleton,
 * parent ids and child ids must be in place before the recursive passes. computeState and scale
 * start at the roots and follow the child ids, whereas the bounding boxes are computed for each
 * bone in the list.
 */
#include "library/pyxcore/skel/SkCoreSkeleton.h"

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkError.h"

namespace {

const SkVec3 kBoxDirections[6] = {
    SkVec3(1.0f, 0.0f, 0.0f), SkVec3(-1.0f, 0.0f, 0.0f), SkVec3(0.0f, 1.0f, 0.0f),
    SkVec3(0.0f, -1.0f, 0.0f), SkVec3(0.0f, 0.0f, 1.0f), SkVec3(0.0f, 0.0f, -1.0f),
};

}  // namespace

SkCoreSkelBone::SkCoreSkelBone(const std::string& name) : name_(name) {}

bool SkCoreSkelBone::addChild(int32_t id) {
    childIds_.push_back(id);
    return true;
}

void SkCoreSkelBone::computeState() {
    // Ids come from files; the loader checks that the hierarchy is a tree,
    // and ids out of range are skipped here so that a hand-built skeleton
    // cannot read outside the bone list.
    const SkCoreSkelBone* parent = nullptr;
    if (parentId_ >= 0 && coreSkeleton_ && parentId_ < coreSkeleton_->boneCount())
        parent = coreSkeleton_->coreBoneList()[parentId_].get();
    if (!parent) {
        absTranslation_ = translation_;
        absRotation_ = rotation_;
    } else {
        // The parent's absolute pose must already be up to date, which is why the walk runs from
        // the roots down. With an unrotated parent at (0,10,0), a child translation of (0,5,0)
        // ends at (0,15,0).
        absTranslation_ = translation_;
        absTranslation_ *= parent->absRotation_;
        absTranslation_ += parent->absTranslation_;
        absRotation_ = rotation_;
        absRotation_ *= parent->absRotation_;
    }
    if (!coreSkeleton_) return;
    const auto& bones = coreSkeleton_->coreBoneList();
    for (int32_t child : childIds_) {
        if (child >= 0 && static_cast<size_t>(child) < bones.size()) bones[child]->computeState();
    }
}

void SkCoreSkelBone::scale(float factor) {
    // Scaling the relative, absolute and bone-space translations together keeps them consistent,
    // so computeState need not run again. The bounding box is not touched.
    translation_ *= factor;
    absTranslation_ *= factor;
    boneSpaceTranslation_ *= factor;
    if (!coreSkeleton_) return;
    const auto& bones = coreSkeleton_->coreBoneList();
    for (int32_t child : childIds_) {
        if (child >= 0 && static_cast<size_t>(child) < bones.size()) bones[child]->scale(factor);
    }
}

void SkCoreSkelBone::computeBoundingBox(const SkCoreLibrary* coreModel) {
    const int32_t boneId = coreSkeleton_ ? coreSkeleton_->coreBoneId(name_) : -1;

    // The bone-space rotation leads from model space to the bone, so its inverse turns the six box
    // directions into model space, where the vertex positions are given.
    SkQuat inverse = boneSpaceRotation_;
    inverse.invert();
    for (int i = 0; i < 6; ++i) {
        SkVec3 dir = kBoxDirections[i];
        dir *= inverse;
        box_.plane[i].setNormal(dir);
    }

    bool found = false;
    if (coreModel) {
        for (int32_t meshId = 0; meshId < coreModel->coreMeshCount(); ++meshId) {
            const SkCoreMesh* mesh = coreModel->coreMesh(meshId);
            if (!mesh) continue;
            for (const auto& part : mesh->partList()) {
                // Submeshes with springs have no part in the fit.
                if (!part->springs().empty()) continue;
                for (const SkCoreMeshPart::Vertex& vertex : part->vertices()) {
                    for (const SkCoreMeshPart::Influence& influence : vertex.influences) {
                        // A vertex shared equally by two bones, 0.5 each, counts for neither.
                        if (influence.boneId != boneId || !(influence.weight > 0.5f)) continue;
                        for (int i = 0; i < 6; ++i) {
                            // A vertex on the negative side of a plane becomes that plane's new
                            // position, which pushes the side outward against its direction.
                            if (box_.plane[i].eval(vertex.position) < 0.0f) {
                                box_.plane[i].setPosition(vertex.position);
                                boundingPositions_[i] = vertex.position;
                                found = true;
                            }
                        }
                    }
                }
            }
        }
    }
    // Without a matching vertex the six planes share one point, and the box still counts as
    // computed.
    if (!found) {
        for (int i = 0; i < 6; ++i) {
            box_.plane[i].setPosition(translation_);
            boundingPositions_[i] = translation_;
        }
    }
    boundingPrecomputed_ = true;
}

int32_t SkCoreSkeleton::addBone(std::unique_ptr<SkCoreSkelBone> bone) {
    if (!bone) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    const int32_t id = static_cast<int32_t>(bones_.size());
    // The parent id has to be set before the bone is added: a later setParentId does not change
    // the root list.
    if (bone->getParentId() == -1) rootIds_.push_back(id);
    // If the name is already mapped, the newer bone takes it over.
    boneNames_[bone->getName()] = id;
    bones_.push_back(std::move(bone));
    return id;
}

bool SkCoreSkeleton::bindBoneName(int32_t id, const std::string& name) {
    if (id < 0 || id >= boneCount()) return false;
    boneNames_[name] = id;
    return true;
}

int32_t SkCoreSkeleton::coreBoneId(const std::string& name) const {
    auto it = boneNames_.find(name);
    if (it == boneNames_.end()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    return it->second;
}

SkCoreSkelBone* SkCoreSkeleton::coreBone(int32_t id) const {
    if (id < 0 || id >= boneCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return bones_[id].get();
}

// An unknown name becomes id -1, which the other overload turns into null, recording the error a
// second time.
SkCoreSkelBone* SkCoreSkeleton::coreBone(const std::string& name) const { return coreBone(coreBoneId(name)); }

void SkCoreSkeleton::computeState() {
    for (int32_t id : rootIds_) {
        if (id >= 0 && id < boneCount()) bones_[id]->computeState();
    }
}

void SkCoreSkeleton::scale(float factor) {
    for (int32_t id : rootIds_) {
        if (id >= 0 && id < boneCount()) bones_[id]->scale(factor);
    }
}

void SkCoreSkeleton::computeBoundingBoxes(const SkCoreLibrary* coreModel) {
    for (auto& bone : bones_) bone->computeBoundingBox(coreModel);
}
