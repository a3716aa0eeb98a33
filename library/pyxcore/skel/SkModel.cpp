#include "library/pyxcore/skel/SkModel.h"

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkError.h"

namespace {

const SkVec3 kBoxDirections[6] = {
    SkVec3(1.0f, 0.0f, 0.0f), SkVec3(-1.0f, 0.0f, 0.0f), SkVec3(0.0f, 1.0f, 0.0f),
    SkVec3(0.0f, -1.0f, 0.0f), SkVec3(0.0f, 0.0f, 1.0f), SkVec3(0.0f, 0.0f, -1.0f),
};

}  // namespace

SkModel::SkModel(SkCoreLibrary* coreModel)
    : coreModel_(coreModel),
      skeleton_(std::make_unique<SkModelSkeleton>(coreModel ? coreModel->coreSkeleton() : nullptr)),
      mixer_(std::make_unique<SkMixer>(this)) {}

SkModel::~SkModel() {
    // The mixer reads the skeleton while it dies (nothing today, but keep
    // the order: mixer before skeleton).
    mixer_.reset();
    skeleton_.reset();
}

std::unique_ptr<SkAbstractMixer> SkModel::setMixerObject(std::unique_ptr<SkAbstractMixer> mixer) {
    std::swap(mixer_, mixer);
    return mixer;
}

SkMixer* SkModel::mixer() const {
    if (!mixer_) return nullptr;
    if (!mixer_->isPlainMixer()) {
        SK_ERROR(SkLastError::ERR_MIXER_KIND);
        return nullptr;
    }
    return static_cast<SkMixer*>(mixer_.get());
}

void SkModel::update(float deltaTime) {
    if (!mixer_) return;
    mixer_->advanceAnimations(deltaTime);
    mixer_->poseSkeleton();
}

const SkBox& SkModel::boundingBox(bool precision) {
    for (int i = 0; i < 6; ++i) box_.plane[i].setNormal(kBoxDirections[i]);
    if (precision) skeleton_->computeBoundingBoxes();

    auto include = [this](const SkVec3& p) {
        for (int i = 0; i < 6; ++i) {
            if (box_.plane[i].eval(p) < 0.0f) box_.plane[i].setPosition(p);
        }
    };
    for (const auto& bone : skeleton_->boneList()) {
        if (precision && bone->coreBone()->hasBoundingBox()) {
            SkVec3 corners[8];
            bone->boundingBox().cornerPoints(corners);
            for (const SkVec3& corner : corners) include(corner);
        } else {
            include(bone->absoluteTranslation());
        }
    }
    return box_;
}
