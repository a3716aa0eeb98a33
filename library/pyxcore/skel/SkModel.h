#pragma once
// One animated instance of a core model: it owns the runtime skeleton and a
// mixer, and stores the caller's user data (the character that owns it).
// The core model must outlive the model.
#include <memory>

#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

class SkCoreLibrary;

class SkModel {
public:
    // Builds the skeleton on the core model's skeleton and a default SkMixer.
    explicit SkModel(SkCoreLibrary* coreModel);
    ~SkModel();
    SkModel(const SkModel&) = delete;
    SkModel& operator=(const SkModel&) = delete;

    SkCoreLibrary* coreLibrary() const { return coreModel_; }
    SkModelSkeleton* skeleton() const { return skeleton_.get(); }

    // The mixer as stored (possibly null).
    SkAbstractMixer* mixerObject() const { return mixer_.get(); }
    // Installs another mixer and hands the previous one back to the caller.
    std::unique_ptr<SkAbstractMixer> setMixerObject(std::unique_ptr<SkAbstractMixer> mixer);
    // The mixer when it is null or a SkMixer (SkMixerPose included); any
    // other kind raises error 20 and yields null.
    SkMixer* mixer() const;

    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    // Advances animation by deltaTime seconds and poses the skeleton.
    void update(float deltaTime);

    // The model's box: with precision from the bones' bounding boxes where
    // the core bones have them, otherwise from the bone positions. Normals
    // point into the box.
    const SkBox& boundingBox(bool precision);

private:
    SkCoreLibrary* coreModel_;  // not owned
    std::unique_ptr<SkModelSkeleton> skeleton_;
    std::unique_ptr<SkAbstractMixer> mixer_;
    void* userData_ = nullptr;  // owned by the caller
    SkBox box_;
};
