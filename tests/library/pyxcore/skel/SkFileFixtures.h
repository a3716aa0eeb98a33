/*
 * Supplies the test data of the model tests and the means to compare it. Bytes builds a file image
 * by appending fields; the make functions build a skeleton, animation, mesh and material in memory
 * with fixed values on which the tests base their expected numbers. The expectSame functions take
 * an original first and its copy second, and walk both in step. They assert equal counts before
 * indexing and also check on the copy what belongs to it alone, such as back pointers.
 */
#pragma once
// Small model resources for the file, core model and deformation tests, and a
// byte builder for hand-made (and damaged) binary files.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkRefCounted.h"

namespace skfiles {

// Little-endian file bytes, written field by field.
class Bytes {
public:
    // The other writers all end here, directly or through i32, and return the builder so that
    // calls can be chained.
    Bytes& raw(const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
        return *this;
    }
    // Takes four bytes whatever the text, so the literal must have at least three letters; its
    // terminator is then the fourth byte.
    Bytes& magic(const char* m) { return raw(m, 4); }  // three letters and the zero byte
    // Shifting the value gives the same byte order on any host: 258 becomes 02 01 00 00. The
    // unsigned copy keeps the shifts well defined for negative values, -1 becoming four FF bytes.
    Bytes& i32(int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v);
        const uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
        return raw(b, 4);
    }
    // Copies the bit pattern instead of converting the value, so 1.0f is written as 00 00 80 3F.
    Bytes& f32(float v) {
        int32_t i;
        std::memcpy(&i, &v, 4);
        return i32(i);
    }
    // The length counts the closing zero, which is written too: "hip" gives the number 4 and then
    // four bytes, eight in all.
    Bytes& str(const std::string& s) {
        i32(static_cast<int32_t>(s.size()) + 1);
        return raw(s.c_str(), s.size() + 1);
    }
    Bytes& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
    Bytes& quat(float x, float y, float z, float w) { return f32(x).f32(y).f32(z).f32(w); }

    const std::vector<uint8_t>& data() const { return bytes_; }
    // Built from the range and not from a C string, so zero bytes inside the data do not cut it
    // short.
    std::string text() const { return std::string(bytes_.begin(), bytes_.end()); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Skeleton "hip" (0, root at (0, 0, 0)) -> "knee" (1, at (0, 0, 1) above it),
// with bone-space transforms that undo the rest pose.
inline RefHandle<SkCoreSkeleton> makeTwoBoneSkeleton() {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    auto hip = std::make_unique<SkCoreSkelBone>("hip");
    hip->setCoreSkeleton(skeleton.get());
    // Parent and child are linked by id before either bone is in the skeleton. Ids come from the
    // order of the addBone calls below, so hip has to be added before knee.
    hip->addChild(1);
    auto knee = std::make_unique<SkCoreSkelBone>("knee");
    knee->setCoreSkeleton(skeleton.get());
    knee->setParentId(0);
    knee->setTranslation(SkVec3(0.0f, 0.0f, 1.0f));
    // The knee's absolute rest position is (0, 0, 1); adding -1 in z brings a vertex at the joint
    // to the bone's origin. The hip rests at the origin and needs no offset.
    knee->setBoneSpaceTranslation(SkVec3(0.0f, 0.0f, -1.0f));
    skeleton->addBone(std::move(hip));
    skeleton->addBone(std::move(knee));
    // Runs after both bones are added, since the knee's absolute position depends on its parent.
    skeleton->computeState();
    return skeleton;
}

// Two tracks, one for each bone of makeTwoBoneSkeleton, with two keyframes each. The last keyframe
// at 1.25 lies before the end at 1.5, so duration and last key time cannot be mistaken for each
// other.
inline RefHandle<SkCoreAnimation> makeAnimation() {
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    animation->setDuration(1.5f);
    for (int32_t bone : {0, 1}) {
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(bone);
        // The first key repeats the rest position of the bone: z is 0 for the hip and 1 for the
        // knee.
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(0.0f, SkVec3(0.0f, 0.0f, 1.0f * bone), SkQuat()));
        track->addKeyframe(std::make_unique<SkCoreKeyframe>(
            1.25f, SkVec3(0.5f, 0.25f, 1.0f), SkQuat(0.0f, 0.0f, 0.70710677f, 0.70710677f)));
        animation->addTrack(std::move(track));
    }
    return animation;
}

// One submesh: a quad of two faces over vertices 0..3 with two texture
// sets, LOD data on vertex 3, influences on both bones, and (optionally)
// springs between vertices 2 and 3 with weights on them. The reader's
// winding test, (p0 - p1) x (p2 - p1), gives -z for the first face, against
// the vertex normals (+z), so the binary reader keeps the face order.
inline std::unique_ptr<SkCoreMeshPart> makeQuadPart(bool springs) {
    auto part = std::make_unique<SkCoreMeshPart>();
    part->setCoreMaterialThreadId(3);
    part->setLodCount(1);
    // Four vertices, two texture sets, two faces and at most one spring. This comes before the
    // setters, which write by index.
    part->reserve(4, 2, 2, springs ? 1 : 0);
    const SkVec3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int32_t i = 0; i < 4; ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = positions[i];
        v.normal = SkVec3(0.0f, 0.0f, 1.0f);
        v.influences = {{0, 0.75f}, {1, 0.25f}};
        if (i == 3) {
            // Vertex 3 folds onto vertex 0 and takes one face with it. That is the second face,
            // (0, 2, 3), the only one using vertex 3, which would shrink to (0, 2, 0).
            v.collapseId = 0;
            v.faceCollapseCount = 1;
        }
        part->setVertex(i, v);
        part->setTexCoord(i, 0, {positions[i].x, positions[i].y});
        // Differs from the first set for each vertex, so swapped sets are noticed: vertex 3 has
        // (0, 1) in the first and (0.75, 0.25) here.
        part->setTexCoord(i, 1, {0.25f * i, 1.0f - 0.25f * i});
        if (springs) part->setVertexPhysics(i, {i >= 2 ? 1.0f : 0.0f});
    }
    SkCoreMeshPart::Face f0, f1;
    f0.vertexId[0] = 0, f0.vertexId[1] = 1, f0.vertexId[2] = 2;
    f1.vertexId[0] = 0, f1.vertexId[1] = 2, f1.vertexId[2] = 3;
    part->setFace(0, f0);
    part->setFace(1, f1);
    if (springs) {
        SkCoreMeshPart::Spring s;
        s.vertexId[0] = 2;
        s.vertexId[1] = 3;
        s.springCoefficient = 0.5f;
        // Equal to the distance between vertices 2 and 3, (1, 1, 0) and (0, 1, 0), so the spring
        // starts at rest.
        s.idleLength = 1.0f;
        part->setSpring(0, s);
    }
    return part;
}

// Part 0 has no springs and part 1 has one. Tests index the parts by this order, for example to
// see cloth data dropped by scaling.
inline RefHandle<SkCoreMesh> makeMesh() {
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(makeQuadPart(false));
    mesh->addPart(makeQuadPart(true));
    return mesh;
}

// The channels of each colour all differ, so a reader or writer that swaps two of them fails the
// comparison.
inline RefHandle<SkCoreMaterial> makeMaterial() {
    RefHandle<SkCoreMaterial> material(new SkCoreMaterial());
    material->setAmbientColor({1, 2, 3, 4});
    material->setDiffuseColor({200, 201, 202, 203});
    material->setSpecularColor({255, 0, 128, 7});
    material->setShininess(12.5f);
    material->reserve(2);
    material->setMap(0, {"tex\\body.dds", nullptr});
    // A map with an empty filename still counts as a map, so the count must stay 2 after a save
    // and load.
    material->setMap(1, {"", nullptr});
    return material;
}

}  // namespace skfiles

#include <gtest/gtest.h>

namespace skfiles {

// Floats compare within eps (0: exactly); XML keeps six digits.
inline void expectSameVec(const SkVec3& a, const SkVec3& b, float eps = 0.0f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
inline void expectSameQuat(const SkQuat& a, const SkQuat& b, float eps = 0.0f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
    EXPECT_NEAR(a.w, b.w, eps);
}

inline void expectSameSkeleton(const SkCoreSkeleton& a, const SkCoreSkeleton& b, float eps = 0.0f) {
    // ASSERT leaves only this function, which is enough to keep the loop from indexing past the
    // shorter list; the calling test carries on.
    ASSERT_EQ(a.boneCount(), b.boneCount());
    for (int32_t i = 0; i < a.boneCount(); ++i) {
        SCOPED_TRACE("bone " + std::to_string(i));
        const SkCoreSkelBone& x = *a.coreBoneList()[i];
        const SkCoreSkelBone& y = *b.coreBoneList()[i];
        EXPECT_EQ(x.getName(), y.getName());
        EXPECT_EQ(x.getParentId(), y.getParentId());
        EXPECT_EQ(x.childIds(), y.childIds());
        expectSameVec(x.getTranslation(), y.getTranslation(), eps);
        expectSameQuat(x.getRotation(), y.getRotation(), eps);
        expectSameVec(x.boneSpaceTranslation(), y.boneSpaceTranslation(), eps);
        expectSameQuat(x.boneSpaceRotation(), y.boneSpaceRotation(), eps);
        expectSameVec(x.absoluteTranslation(), y.absoluteTranslation(), eps);
        // The bones of the copy must point to their own skeleton and not to the original.
        EXPECT_EQ(y.getCoreSkeleton(), &b);
        // Looks up the name in the copy, which proves that its names lead back to the same ids.
        EXPECT_EQ(b.coreBoneId(x.getName()), i);
    }
    EXPECT_EQ(a.rootBoneIds(), b.rootBoneIds());
}

inline void expectSameAnimation(const SkCoreAnimation& a, const SkCoreAnimation& b, float eps = 0.0f) {
    EXPECT_NEAR(a.getDuration(), b.getDuration(), eps);
    ASSERT_EQ(a.trackCount(), b.trackCount());
    auto ta = a.trackList().begin();
    auto tb = b.trackList().begin();
    // Only the end of a is tested; the equal track counts asserted above keep tb within its list.
    // Tracks must also come in the same order.
    for (; ta != a.trackList().end(); ++ta, ++tb) {
        EXPECT_EQ((*ta)->getTrackBone(), (*tb)->getTrackBone());
        ASSERT_EQ((*ta)->keyframeCount(), (*tb)->keyframeCount());
        for (int32_t k = 0; k < (*ta)->keyframeCount(); ++k) {
            EXPECT_NEAR((*ta)->keyframe(k)->getTime(), (*tb)->keyframe(k)->getTime(), eps);
            expectSameVec((*ta)->keyframe(k)->getTranslation(), (*tb)->keyframe(k)->getTranslation(), eps);
            expectSameQuat((*ta)->keyframe(k)->getRotation(), (*tb)->keyframe(k)->getRotation(), eps);
        }
    }
}

inline void expectSamePart(const SkCoreMeshPart& a, const SkCoreMeshPart& b, float eps = 0.0f) {
    EXPECT_EQ(a.coreMaterialThreadId(), b.coreMaterialThreadId());
    EXPECT_EQ(a.lodCount(), b.lodCount());
    ASSERT_EQ(a.vertexCount(), b.vertexCount());
    for (int32_t i = 0; i < a.vertexCount(); ++i) {
        SCOPED_TRACE("vertex " + std::to_string(i));
        const auto& x = a.vertices()[i];
        const auto& y = b.vertices()[i];
        expectSameVec(x.position, y.position, eps);
        expectSameVec(x.normal, y.normal, eps);
        EXPECT_EQ(x.collapseId, y.collapseId);
        EXPECT_EQ(x.faceCollapseCount, y.faceCollapseCount);
        ASSERT_EQ(x.influences.size(), y.influences.size());
        for (size_t k = 0; k < x.influences.size(); ++k) {
            EXPECT_EQ(x.influences[k].boneId, y.influences[k].boneId);
            EXPECT_NEAR(x.influences[k].weight, y.influences[k].weight, eps);
        }
    }
    ASSERT_EQ(a.texCoordSetCount(), b.texCoordSetCount());
    for (int32_t s = 0; s < a.texCoordSetCount(); ++s) {
        // Asked of the copy only: tangents must be off there whatever the original has.
        EXPECT_FALSE(b.tangentsEnabled(s));
        for (int32_t i = 0; i < a.vertexCount(); ++i) {
            EXPECT_NEAR(a.texCoords()[s][i].u, b.texCoords()[s][i].u, eps);
            EXPECT_NEAR(a.texCoords()[s][i].v, b.texCoords()[s][i].v, eps);
        }
    }
    // The sizes are compared first because b is indexed by the size of a. A part without springs
    // gives 0 on both sides.
    ASSERT_EQ(a.vertexPhysics().size(), b.vertexPhysics().size());
    for (size_t i = 0; i < a.vertexPhysics().size(); ++i)
        EXPECT_NEAR(a.vertexPhysics()[i].weight, b.vertexPhysics()[i].weight, eps);
    ASSERT_EQ(a.springCount(), b.springCount());
    for (int32_t i = 0; i < a.springCount(); ++i) {
        EXPECT_EQ(a.springs()[i].vertexId[0], b.springs()[i].vertexId[0]);
        EXPECT_EQ(a.springs()[i].vertexId[1], b.springs()[i].vertexId[1]);
        EXPECT_NEAR(a.springs()[i].springCoefficient, b.springs()[i].springCoefficient, eps);
        EXPECT_NEAR(a.springs()[i].idleLength, b.springs()[i].idleLength, eps);
    }
    ASSERT_EQ(a.faceCount(), b.faceCount());
    for (int32_t i = 0; i < a.faceCount(); ++i) {
        // Compares corner by corner, so a face whose corners are rotated or reversed fails even
        // though it covers the same triangle.
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.faces()[i].vertexId[k], b.faces()[i].vertexId[k]);
    }
}

inline void expectSameMesh(const SkCoreMesh& a, const SkCoreMesh& b, float eps = 0.0f) {
    ASSERT_EQ(a.partCount(), b.partCount());
    for (int32_t i = 0; i < a.partCount(); ++i) {
        SCOPED_TRACE("submesh " + std::to_string(i));
        // The trace above adds the submesh number to each failure, since the messages from here
        // name only fields and vertices.
        expectSamePart(*a.partList()[i], *b.partList()[i], eps);
    }
}

inline void expectSameColor(const SkCoreMaterial::Color& a, const SkCoreMaterial::Color& b) {
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.green, b.green);
    EXPECT_EQ(a.blue, b.blue);
    EXPECT_EQ(a.alpha, b.alpha);
}

inline void expectSameMaterial(const SkCoreMaterial& a, const SkCoreMaterial& b, float eps = 0.0f) {
    expectSameColor(a.getAmbientColor(), b.getAmbientColor());
    expectSameColor(a.getDiffuseColor(), b.getDiffuseColor());
    expectSameColor(a.getSpecularColor(), b.getSpecularColor());
    EXPECT_NEAR(a.getShininess(), b.getShininess(), eps);
    ASSERT_EQ(a.mapCount(), b.mapCount());
    for (int32_t i = 0; i < a.mapCount(); ++i) {
        EXPECT_EQ(a.mapList()[i].filename, b.mapList()[i].filename);
        // Checked on the copy only: user data is a pointer in memory, so a map that comes from a
        // file must start with null.
        EXPECT_EQ(b.mapList()[i].userData, nullptr);
    }
}

}  // namespace skfiles
