/*
 * Every maker draws from the caller's generator and advances it, so the order of calls and their
 * counts shape the data as much as the seed does. Bones are referred to by index in the skeleton,
 * the animation tracks and the vertex influences, so one crowd needs the same bone count
 * throughout.
 */
#pragma once
// Random skeletons and animations for the skinning benchmarks: a tree of
// bones three children wide, and animations of nine keyframes per bone over
// two seconds. The same seed gives the same data.
#include <cmath>
#include <memory>
#include <random>
#include <string>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkRefCounted.h"

namespace benchskel {

inline RefHandle<SkCoreSkeleton> makeSkeleton(std::mt19937& random, int32_t bones) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (int32_t id = 0; id < bones; ++id) {
        auto bone = std::make_unique<SkCoreSkelBone>("bone" + std::to_string(id));
        bone->setCoreSkeleton(skeleton.get());
        // Bone 0 is the root and gets no parent. Bone 5 has parent (5 - 1) / 3 = 1 and children 16
        // to 18; in a skeleton of 17 bones the bound on c leaves it only 16.
        if (id > 0) bone->setParentId((id - 1) / 3);
        for (int32_t c = 3 * id + 1; c <= 3 * id + 3 && c < bones; ++c) bone->addChild(c);
        bone->setTranslation(SkVec3(0.2f * unit(random), 0.2f * unit(random), 0.5f));
        bone->setBoneSpaceTranslation(SkVec3(0.1f * unit(random), 0.1f * unit(random), -0.5f));
        skeleton->addBone(std::move(bone));
    }
    // Runs after the last bone is added, when every parent and child index refers to a bone that
    // exists.
    skeleton->computeState();
    return skeleton;
}

inline RefHandle<SkCoreAnimation> makeAnimation(std::mt19937& random, int32_t bones) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    animation->setDuration(2.0f);
    for (int32_t bone = 0; bone < bones; ++bone) {
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(bone);
        // Keys lie 0.25 s apart from 0 to 8 * 0.25 = 2 s, so the last falls exactly on the
        // duration.
        for (int32_t k = 0; k <= 8; ++k) {
            SkQuat q(0.3f * unit(random), 0.3f * unit(random), 0.3f * unit(random), 1.0f);
            // With w fixed at 1 the length is at least 1, so the division below cannot be by zero,
            // and the rotations stay moderate, under about 55 degrees.
            const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            track->addKeyframe(std::make_unique<SkCoreKeyframe>(
                0.25f * static_cast<float>(k), SkVec3(0.2f * unit(random), 0.2f * unit(random), 0.5f),
                SkQuat(q.x / n, q.y / n, q.z / n, q.w / n)));
        }
        animation->addTrack(std::move(track));
    }
    return animation;
}

// One submesh of random vertices, each on four random bones (weights 1/2,
// 1/4, 1/8, 1/8), and random faces, drawn with skin slot `slot`.
inline std::unique_ptr<SkCoreMeshPart> makePart(std::mt19937& random, int32_t bones, int32_t vertices, int32_t faces,
                                                int32_t slot = 0) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    auto part = std::make_unique<SkCoreMeshPart>();
    part->reserve(vertices, 1, faces, 0);
    part->setCoreMaterialThreadId(slot);
    for (int32_t i = 0; i < vertices; ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = SkVec3(unit(random), unit(random), 3.0f * unit(random));
        v.normal = SkVec3(unit(random), unit(random), unit(random));
        float left = 1.0f;
        for (int32_t k = 0; k < 4; ++k) {
            // Each influence takes half of what is left and the last takes the rest: 0.5, 0.25,
            // 0.125, 0.125. The sum is exactly 1.
            const float w = k == 3 ? left : left * 0.5f;
            left -= w;
            // Needs at least one bone; the same bone may come up more than once for a vertex.
            v.influences.push_back({static_cast<int32_t>(random() % static_cast<uint32_t>(bones)), w});
        }
        part->setVertex(i, v);
        part->setTexCoord(i, 0, {unit(random), unit(random)});
    }
    for (int32_t f = 0; f < faces; ++f) {
        SkCoreMeshPart::Face face;
        // Indices are 16 bits wide, so vertices may be at most 65536, and must not be 0 when there
        // are faces.
        for (auto& id : face.vertexId) id = static_cast<uint16_t>(random() % static_cast<uint32_t>(vertices));
        part->setFace(f, face);
    }
    return part;
}

// A mesh of one such submesh.
inline RefHandle<SkCoreMesh> makeMesh(std::mt19937& random, int32_t bones, int32_t vertices, int32_t faces) {
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(makePart(random, bones, vertices, faces));
    return mesh;
}

}  // namespace benchskel
