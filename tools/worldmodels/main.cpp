// ferro-worldmodels OUTDIR: writes the sample world's walking character into
// OUTDIR/walker/ with the skeletal library's own writer: a skeleton of a body
// and two legs, one mesh (a torso box on the body, a leg box on each leg,
// every vertex bound to one bone), a looping walk (action 2: the legs swing
// in opposite phase, the body bobs) and a standing pose (action 0), and the
// character file naming them. scripts/sample/world_scene.py runs it and adds
// the skin.
//
// Skeleton space is z up; the engine shows it y up.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileWriter.h"

namespace {

// The walker's measures (metres): the hips' height, the torso above them,
// half widths of the torso and the legs' spread.
constexpr float kHip = 0.9f;
constexpr float kTorso = 0.8f;
constexpr float kHalfWidth = 0.3f;
constexpr float kHalfDepth = 0.18f;
constexpr float kLegSpread = 0.15f;
constexpr float kLegHalf = 0.1f;
constexpr float kStride = 0.5f;        // leg swing either way, radians
constexpr float kWalkSeconds = 1.0f;   // one step of each leg

struct BoneSpec {
    const char* name;
    int parent;
    SkVec3 relative;  // to the parent
    SkVec3 absolute;
};

// Bone ids: 0 root, 1 body (at the hips), 2 left leg, 3 right leg, then the
// two corner bones whose positions give the node its bound box (counted
// bones are those whose name does not start with "0").
const BoneSpec kBones[] = {
    {"0root", -1, SkVec3(0, 0, 0), SkVec3(0, 0, 0)},
    {"body", 0, SkVec3(0, 0, kHip), SkVec3(0, 0, kHip)},
    {"leg_l", 1, SkVec3(-kLegSpread, 0, 0), SkVec3(-kLegSpread, 0, kHip)},
    {"leg_r", 1, SkVec3(kLegSpread, 0, 0), SkVec3(kLegSpread, 0, kHip)},
    {"corner_lo", 1, SkVec3(-kHalfWidth, -kHalfDepth, -kHip), SkVec3(-kHalfWidth, -kHalfDepth, 0)},
    {"corner_hi", 1, SkVec3(kHalfWidth, kHalfDepth, kTorso), SkVec3(kHalfWidth, kHalfDepth, kHip + kTorso)},
};
constexpr int kBoneCount = sizeof(kBones) / sizeof(kBones[0]);

RefHandle<SkCoreSkeleton> makeSkeleton() {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (int i = 0; i < kBoneCount; ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>(kBones[i].name);
        bone->setCoreSkeleton(skeleton.get());
        bone->setParentId(kBones[i].parent);
        for (int j = 0; j < kBoneCount; ++j)
            if (kBones[j].parent == i) bone->addChild(j);
        bone->setTranslation(kBones[i].relative);
        const SkVec3& at = kBones[i].absolute;
        bone->setBoneSpaceTranslation(SkVec3(-at.x, -at.y, -at.z));
        skeleton->addBone(std::move(bone));
    }
    skeleton->computeState();
    return skeleton;
}

// A box from lo to hi whose vertices all follow one bone; u runs around
// the sides, v up.
void addBox(SkCoreMeshPart& part, int& vertex, int& face, const SkVec3& lo, const SkVec3& hi, int bone) {
    const SkVec3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    const float cx = (lo.x + hi.x) / 2, cy = (lo.y + hi.y) / 2, cz = (lo.z + hi.z) / 2;
    const int first = vertex;
    for (int i = 0; i < 8; ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = corners[i];
        const float nx = corners[i].x - cx, ny = corners[i].y - cy, nz = corners[i].z - cz;
        const float n = std::sqrt(nx * nx + ny * ny + nz * nz);
        v.normal = SkVec3(nx / n, ny / n, nz / n);
        v.influences = {{bone, 1.0f}};
        part.setVertex(vertex, v);
        part.setTexCoord(vertex, 0, SkCoreMeshPart::TexCoord{i % 2 == 0 ? 0.0f : 1.0f, corners[i].z > cz ? 1.0f : 0.0f});
        ++vertex;
    }
    for (const auto& f : faces) {
        SkCoreMeshPart::Face out;
        for (int k = 0; k < 3; ++k) out.vertexId[k] = first + f[k];
        part.setFace(face++, out);
    }
}

RefHandle<SkCoreMesh> makeMesh() {
    auto part = std::make_unique<SkCoreMeshPart>();
    part->setCoreMaterialThreadId(0);
    part->reserve(24, 1, 36, 0);
    int vertex = 0, face = 0;
    addBox(*part, vertex, face, SkVec3(-kHalfWidth, -kHalfDepth, kHip), SkVec3(kHalfWidth, kHalfDepth, kHip + kTorso),
           1);
    for (int side = 0; side < 2; ++side) {
        const float x = side == 0 ? -kLegSpread : kLegSpread;
        addBox(*part, vertex, face, SkVec3(x - kLegHalf, -kLegHalf, 0), SkVec3(x + kLegHalf, kLegHalf, kHip),
               2 + side);
    }
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(std::move(part));
    return mesh;
}

SkQuat aboutX(float angle) { return SkQuat(std::sin(angle / 2.0f), 0.0f, 0.0f, std::cos(angle / 2.0f)); }

// The walk: each leg swings forward and back about the hips' x axis, the
// other in opposite phase, and the body dips at each footfall. Standing
// (walk false) keeps every bone at rest for two seconds.
RefHandle<SkCoreAnimation> makeAnimation(bool walk) {
    const float duration = walk ? kWalkSeconds : 2.0f;
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    animation->setDuration(duration);
    for (int bone = 1; bone <= 3; ++bone) {
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(bone);
        const SkVec3& rest = kBones[bone].relative;
        const int steps = 8;
        for (int k = 0; k <= steps; ++k) {
            const float t = duration * float(k) / float(steps);
            const float phase = 2.0f * 3.14159265f * float(k) / float(steps);
            SkVec3 at = rest;
            SkQuat turn;
            if (walk && bone == 1) at.z = rest.z - 0.03f * std::fabs(std::sin(phase));
            if (walk && bone >= 2) turn = aboutX((bone == 2 ? 1.0f : -1.0f) * kStride * std::sin(phase));
            track->addKeyframe(std::make_unique<SkCoreKeyframe>(t, at, turn));
        }
        animation->addTrack(std::move(track));
    }
    return animation;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferro-worldmodels OUTDIR\n");
        return 2;
    }
    const std::filesystem::path folder = std::filesystem::path(argv[1]) / "walker";
    std::filesystem::create_directories(folder);
    const bool ok = SkFileWriter::saveSkeleton((folder / "walker.csf").string(), makeSkeleton().get()) &&
                    SkFileWriter::saveMesh((folder / "walker.cmf").string(), makeMesh().get()) &&
                    SkFileWriter::saveAnimation((folder / "action0.caf").string(), makeAnimation(false).get()) &&
                    SkFileWriter::saveAnimation((folder / "action2.caf").string(), makeAnimation(true).get()) &&
                    writeText(folder / "walker.xml",
                              "<character csf=\"walker.csf\">\n"
                              "  <show id=\"0\" skinslot=\"1\"><skin index=\"0\" skin=\"walker.skin\"/>"
                              "<mesh file=\"walker.cmf\"/></show>\n"
                              "  <action id=\"0\" animation=\"action0.caf\"/>\n"
                              "  <action id=\"2\" animation=\"action2.caf\"/>\n"
                              "</character>\n");
    if (!ok) {
        std::fprintf(stderr, "ferro-worldmodels: could not write the walker into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
