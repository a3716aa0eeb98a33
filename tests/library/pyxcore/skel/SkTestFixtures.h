#pragma once
// Small hand-built core models for the skeletal library's tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkModel.h"

namespace sktest {

struct Key {
    float time;
    SkVec3 translation;
    SkQuat rotation = SkQuat();
};

inline std::unique_ptr<SkCoreTrack> makeTrack(int32_t boneId, const std::vector<Key>& keys) {
    auto track = std::make_unique<SkCoreTrack>();
    track->setTrackBone(boneId);
    for (const Key& k : keys) track->addKeyframe(std::make_unique<SkCoreKeyframe>(k.time, k.translation, k.rotation));
    return track;
}

// An animation of the given duration with one track per (bone, keys) pair.
inline SkCoreAnimation* makeAnimation(float duration, const std::vector<std::pair<int32_t, std::vector<Key>>>& tracks) {
    auto* animation = new SkCoreAnimation();
    animation->setDuration(duration);
    for (const auto& [bone, keys] : tracks) animation->addTrack(makeTrack(bone, keys));
    return animation;
}

// Skeleton "root" (0) with children "left" (1) and "right" (2); "tip" (3) is
// a child of "left". Rest translations are (0,0,1) for the root and (1,0,0),
// (-1,0,0), (0,1,0) for the others; rotations are identity.
inline SkCoreSkeleton* makeSkeleton() {
    auto* skeleton = new SkCoreSkeleton();
    struct Def {
        const char* name;
        int32_t parent;
        SkVec3 translation;
    };
    const Def defs[] = {
        {"root", -1, {0, 0, 1}}, {"left", 0, {1, 0, 0}}, {"right", 0, {-1, 0, 0}}, {"tip", 1, {0, 1, 0}}};
    for (const Def& d : defs) {
        auto bone = std::make_unique<SkCoreSkelBone>(d.name);
        bone->setParentId(d.parent);
        bone->setTranslation(d.translation);
        bone->setCoreSkeleton(skeleton);
        skeleton->addBone(std::move(bone));
    }
    skeleton->coreBone(0)->addChild(1);
    skeleton->coreBone(0)->addChild(2);
    skeleton->coreBone(1)->addChild(3);
    skeleton->computeState();
    return skeleton;
}

// A core model on makeSkeleton().
inline std::unique_ptr<SkCoreLibrary> makeCoreModel() {
    auto core = std::make_unique<SkCoreLibrary>("test");
    core->setSkeletonCore(makeSkeleton());
    return core;
}

inline void expectVec(const SkVec3& v, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

inline void expectQuat(const SkQuat& q, float x, float y, float z, float w, float eps = 1e-5f) {
    EXPECT_NEAR(q.x, x, eps);
    EXPECT_NEAR(q.y, y, eps);
    EXPECT_NEAR(q.z, z, eps);
    EXPECT_NEAR(q.w, w, eps);
}

// Clears the error record so a test sees only its own errors.
inline void clearError() { SkLastError::recordError(0, "", 0); }

}  // namespace sktest
