// The skinning loops against a reference written with the math types'
// own operators, one influence at a time: on a posed skeleton of many
// bones, with 0 to 4 influences per vertex (some naming no bone), morph
// targets and axis scales, every written float must be bit for bit the same.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkSkinning.h"

namespace {

constexpr int32_t kBones = 24;
constexpr int32_t kVertices = 300;

// The weighted sum the skinning must produce, straight from the operators.
SkVec3 reference(const SkModelSkeleton& skeleton, const std::vector<SkCoreMeshPart::Influence>& influences,
                 const SkVec3& p, bool translate) {
    SkVec3 sum;
    for (const auto& influence : influences) {
        // An id outside the skeleton adds nothing, and the remaining weights are not rescaled, so
        // a vertex whose ids are all invalid ends at the zero vector.
        if (influence.boneId < 0 || influence.boneId >= skeleton.boneCount()) continue;
        const SkSkelBone* bone = skeleton.bone(influence.boneId);
        SkVec3 v = p;
        v *= bone->skinMatrix();
        // Positions need the bone's offset; normals are directions and take only the matrix.
        if (translate) v += bone->skinTranslation();
        // Weighting comes last; scaling p before the matrix is equal on paper but can round
        // differently, which the bitwise comparison would catch.
        sum += v * influence.weight;
    }
    return sum;
}

// Divides by the axis factors that positions are multiplied with, so the normal stays
// perpendicular to the stretched surface, then brings it to length 1. With axes (2, 0.5, -1),
// (1,1,0) becomes (0.5,2,0) before the length is taken out. The factors must not be 0. A zero
// vector is returned as it is, since dividing by its length would give NaN.
SkVec3 normalised(SkVec3 n, const SkVec3& axes) {
    n.x /= axes.x;
    n.y /= axes.y;
    n.z /= axes.z;
    const float length = n.length();
    if (length > 0.0f) n /= length;
    return n;
}

// A random model in one fixed pose, the same for the reference and the skinning. model is declared
// after core, which it is built on, and so is destroyed first. part and corePart do not own what
// they point to; they lie inside the model and the core.
struct Scene {
    SkCoreLibrary core{"reference"};
    std::unique_ptr<SkModel> model;
    SkMeshPart* part = nullptr;
    SkCoreMeshPart* corePart = nullptr;

    explicit Scene(uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
        for (int32_t id = 0; id < kBones; ++id) {
            auto bone = std::make_unique<SkCoreSkelBone>("b" + std::to_string(id));
            bone->setCoreSkeleton(skeleton.get());
            // The bones form a binary tree by index, parents before children: bone 5 hangs below
            // bone 2 and has children 11 and 12.
            if (id > 0) bone->setParentId((id - 1) / 2);
            if (2 * id + 1 < kBones) bone->addChild(2 * id + 1);
            if (2 * id + 2 < kBones) bone->addChild(2 * id + 2);
            // The order in which the three arguments draw their numbers is unspecified in C++, so
            // a seed may give different scenes on different compilers. That does not affect the
            // result, as both sides of the comparison read the same scene.
            bone->setTranslation(SkVec3(unit(random), unit(random), unit(random)));
            bone->setBoneSpaceTranslation(SkVec3(unit(random), unit(random), unit(random)));
            skeleton->addBone(std::move(bone));
        }
        skeleton->computeState();
        core.setSkeletonCore(skeleton.get());

        auto corePartOwned = std::make_unique<SkCoreMeshPart>();
        corePart = corePartOwned.get();
        corePart->reserve(kVertices, 0, 0, 0);
        std::uniform_int_distribution<int32_t> count(0, 4);
        // Mostly valid ids, some just outside the skeleton and far off.
        const int32_t odd[] = {-1, kBones, 1000, -70000};
        for (int32_t i = 0; i < kVertices; ++i) {
            SkCoreMeshPart::Vertex v;
            v.position = SkVec3(3 * unit(random), 3 * unit(random), 3 * unit(random));
            v.normal = SkVec3(unit(random), unit(random), unit(random));
            const int32_t n = count(random);
            for (int32_t k = 0; k < n; ++k) {
                // 12 of 16 picks draw a valid id and the other four index odd[0] to odd[3].
                const int32_t pick = static_cast<int32_t>(random() % 16);
                const int32_t bone = pick < 12 ? static_cast<int32_t>(random() % kBones) : odd[pick - 12];
                v.influences.push_back({bone, 0.5f + 0.5f * unit(random)});
            }
            corePart->setVertex(i, v);
        }
        auto morph = std::make_unique<SkCorePartMorph>();
        morph->reserve(kVertices);
        for (int32_t i = 0; i < kVertices; ++i)
            morph->setMorphVertex(i, {SkVec3(unit(random), unit(random), unit(random)),
                                      SkVec3(unit(random), unit(random), unit(random))});
        corePart->addPartMorph(std::move(morph));
        RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
        mesh->addPart(std::move(corePartOwned));
        core.addMesh(mesh.get());
        model = std::make_unique<SkModel>(&core);
        // gtest's ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(model->addMeshInstance(0));
        part = model->mesh(0)->meshPart(0);

        // A pose away from the rest pose, with a scaled bone.
        SkModelSkeleton* s = model->skeleton();
        for (int32_t id = 0; id < kBones; ++id) {
            SkQuat q(unit(random), unit(random), unit(random), 1.0f + unit(random));
            const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
            s->bone(id)->setRotation(SkQuat(q.x / length, q.y / length, q.z / length, q.w / length));
            s->bone(id)->setTranslation(SkVec3(unit(random), unit(random), unit(random)));
        }
        // The scale is uneven, and scales multiply down the hierarchy, so the subtree of bone 3
        // (7, 8 and 15 to 18) gets stretched matrices too.
        s->bone(3)->setPoseOffset(SkQuat(), SkVec3(), SkVec3(1.5f, 0.5f, 2.0f));
        s->computeState();
    }
};

// memcmp tells 0.0 from -0.0, which == does not. Stopping at the first difference keeps one
// mismatch from printing up to 1800 failures.
void expectSameBits(const std::vector<float>& got, const std::vector<float>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0) {
            ADD_FAILURE() << what << ": float " << i << " is " << got[i] << ", the reference " << want[i];
            return;
        }
    }
}

void putVec(std::vector<float>& out, size_t at, const SkVec3& v) {
    out[at] = v.x;
    out[at + 1] = v.y;
    out[at + 2] = v.z;
}

TEST(SkSkinningReference, EveryOutputMatchesTheOperatorsBitForBit) {
    struct Setting {
        const char* name;
        float morphWeight;
        SkVec3 axes;
        bool normalise;
    };
    const Setting settings[] = {
        {"no morph, unit axes", 0.0f, SkVec3(1, 1, 1), true},
        {"morphed", 0.375f, SkVec3(1, 1, 1), true},
        {"morphed, scaled axes", 0.25f, SkVec3(2.0f, 0.5f, -1.0f), true},
        {"not normalised", 0.0f, SkVec3(1, 1, 1), false},
    };
    for (uint32_t seed : {1u, 2u}) {
        Scene scene(seed);
        const SkModelSkeleton& skeleton = *scene.model->skeleton();
        SkSkinning* skin = scene.model->skinning();
        for (const Setting& setting : settings) {
            SCOPED_TRACE(setting.name);
            // The part and the skinning object keep these values from one setting to the next, so
            // each setting writes them all.
            scene.part->setMorphWeight(0, setting.morphWeight);
            skin->setAxisScaleX(setting.axes.x);
            skin->setAxisScaleY(setting.axes.y);
            skin->setAxisScaleZ(setting.axes.z);
            skin->setNormalise(setting.normalise);
            const SkVec3 axes = setting.axes;
            auto finish = [&](const SkVec3& n) { return setting.normalise ? normalised(n, axes) : n; };

            std::vector<float> positions(3 * kVertices), normals(3 * kVertices), both(6 * kVertices);
            std::vector<float> wantPositions(3 * kVertices), wantNormals(3 * kVertices), wantBoth(6 * kVertices);
            for (int32_t i = 0; i < kVertices; ++i) {
                const auto& influences = scene.corePart->vertices()[i].influences;
                const SkVec3 p = scene.part->sourcePosition(i);
                const SkVec3 n = scene.part->sourceNormal(i);
                // A vertex without influences keeps this: its source position and normal, neither
                // turned into engine axes nor normalised. Axis scales still apply to its position.
                SkVec3 engine = p, engineNormal = n, model = p, modelNormal = n;
                if (!influences.empty()) {
                    const SkVec3 v = reference(skeleton, influences, p, true);
                    const SkVec3 w = reference(skeleton, influences, n, false);
                    // computeVertices and computeNormals write engine axes: (1,2,3) becomes
                    // (1,3,-2). computeVertex and computeVerticesAndNormals stay in model axes.
                    engine = SkVec3(v.x, v.z, -v.y);
                    // The swap comes before finish, so the y factor divides what was z in the
                    // model.
                    engineNormal = finish(SkVec3(w.x, w.z, -w.y));
                    model = v;
                    modelNormal = finish(w);
                }
                putVec(wantPositions, 3 * i, SkVec3(axes.x * engine.x, axes.y * engine.y, axes.z * engine.z));
                putVec(wantNormals, 3 * i, engineNormal);
                // Interleaved, six floats per vertex: vertex 2 has its position at 12 and its
                // normal at 15.
                putVec(wantBoth, 6 * i, SkVec3(axes.x * model.x, axes.y * model.y, axes.z * model.z));
                putVec(wantBoth, 6 * i + 3, modelNormal);
                const SkVec3 one = skin->computeVertex(scene.part, i);
                const SkVec3 wantOne(axes.x * model.x, axes.y * model.y, axes.z * model.z);
                ASSERT_EQ(std::memcmp(&one, &wantOne, sizeof one), 0) << "computeVertex " << i;
            }
            EXPECT_EQ(skin->computeVertices(scene.part, positions.data(), 0), kVertices);
            EXPECT_EQ(skin->computeNormals(scene.part, normals.data(), 0), kVertices);
            EXPECT_EQ(skin->computeVerticesAndNormals(scene.part, both.data(), 0), kVertices);
            expectSameBits(positions, wantPositions, "computeVertices");
            expectSameBits(normals, wantNormals, "computeNormals");
            expectSameBits(both, wantBoth, "computeVerticesAndNormals");
        }
    }
}

}  // namespace
