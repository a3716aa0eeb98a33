// ferro-charmodels OUTDIR: writes the sample game's character models into
// OUTDIR, one folder each (hero, guard, wolf, horse, stall, and ground, a
// flat plate to stand the others on): a simple character file (NAME.xml)
// naming a skeleton, one box-shaped mesh with its skin and an animation per
// action id, all written by the skeletal library's own writer. The horse's
// skeleton has the bone "mount" a rider sits on. The skin names the texture
// map char_NAME, whose files scripts/sample/characters.py writes beside; that
// script runs this program.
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

struct Model {
    const char* name;
    float halfWidth;   // along x
    float halfLength;  // along skeleton y (the engine's z)
    float height;
    // The body's share of the bound across and along: a figure is slimmer
    // than its box, so that its ground shadow shows around its feet.
    float body;
    bool mountBone;
    std::vector<int> actions;
};

const Model kModels[] = {
    {"hero", 0.3f, 0.2f, 1.8f, 0.4f, false, {0, 1, 2, 3, 4, 6, 35, 36, 40, 100, 102, 103, 140}},
    {"guard", 0.35f, 0.25f, 1.9f, 0.4f, false, {0, 1, 2, 3, 4, 6, 40}},
    {"wolf", 0.25f, 0.6f, 0.7f, 0.4f, false, {0, 2, 3, 4, 6, 40}},
    {"horse", 0.3f, 0.9f, 1.2f, 0.4f, true, {0, 2, 3, 4, 6, 9, 40}},
    {"stall", 0.8f, 0.6f, 0.9f, 1.0f, false, {0}},
    // 48 x 48 units, its top at 0 (a negative height lays it below).
    {"ground", 24.0f, 24.0f, -0.1f, 1.0f, false, {0}},
};

RefHandle<SkCoreSkeleton> makeSkeleton(const Model& model) {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    struct BoneSpec {
        const char* name;
        int parent;
        SkVec3 at;  // body and root sit at the origin: relative = absolute
    };
    // Two bones on opposite corners of the box give the node its bound box
    // (counted bones are those whose name does not start with "0").
    const float w = model.halfWidth, l = model.halfLength, h = model.height;
    std::vector<BoneSpec> bones = {{"0root", -1, SkVec3(0, 0, 0)},
                                   {"body", 0, SkVec3(0, 0, 0)},
                                   {"corner_lo", 1, SkVec3(-w, -l, 0)},
                                   {"corner_hi", 1, SkVec3(w, l, h)}};
    if (model.mountBone) bones.push_back({"mount", 1, SkVec3(0, 0, h)});
    for (size_t i = 0; i < bones.size(); ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>(bones[i].name);
        bone->setCoreSkeleton(skeleton.get());
        bone->setParentId(bones[i].parent);
        for (size_t j = 0; j < bones.size(); ++j)
            if (bones[j].parent == static_cast<int>(i)) bone->addChild(static_cast<int>(j));
        const SkVec3& at = bones[i].at;
        bone->setTranslation(at);
        bone->setBoneSpaceTranslation(SkVec3(-at.x, -at.y, -at.z));
        skeleton->addBone(std::move(bone));
    }
    skeleton->computeState();
    return skeleton;
}

// A closed box on the bone "body" (id 1), standing on the ground.
RefHandle<SkCoreMesh> makeBox(const Model& model) {
    const float w = model.halfWidth * model.body, l = model.halfLength * model.body, h = model.height;
    const SkVec3 corners[8] = {{-w, -l, 0}, {w, -l, 0}, {w, l, 0}, {-w, l, 0},
                               {-w, -l, h}, {w, -l, h}, {w, l, h}, {-w, l, h}};
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    auto part = std::make_unique<SkCoreMeshPart>();
    part->setCoreMaterialThreadId(0);
    part->reserve(8, 1, 12, 0);
    for (int i = 0; i < 8; ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = corners[i];
        const float n = std::sqrt(corners[i].x * corners[i].x + corners[i].y * corners[i].y + 1.0f);
        v.normal = SkVec3(corners[i].x / n, corners[i].y / n, (corners[i].z == h ? 1.0f : -1.0f) / n);
        v.influences = {{1, 1.0f}};
        part->setVertex(i, v);
        part->setTexCoord(i, 0, SkCoreMeshPart::TexCoord{(corners[i].x + w) / (2 * w), corners[i].z / h});
    }
    for (int f = 0; f < 12; ++f) {
        SkCoreMeshPart::Face face;
        for (int k = 0; k < 3; ++k) face.vertexId[k] = faces[f][k];
        part->setFace(f, face);
    }
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    mesh->addPart(std::move(part));
    return mesh;
}

// The body sways about the vertical axis and back; the angle and length
// differ by action so that each looks its own.
RefHandle<SkCoreAnimation> makeAnimation(int action) {
    const float duration = action == 0 || action == 3 ? 2.0f : (action == 2 || action == 40 ? 0.8f : 1.0f);
    const float angle = 0.05f + 0.02f * static_cast<float>(action % 7);
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    animation->setDuration(duration);
    auto track = std::make_unique<SkCoreTrack>();
    track->setTrackBone(1);
    const SkVec3 rest(0.0f, 0.0f, 0.0f);
    const float s = std::sin(angle / 2.0f), c = std::cos(angle / 2.0f);
    track->addKeyframe(std::make_unique<SkCoreKeyframe>(0.0f, rest, SkQuat()));
    track->addKeyframe(std::make_unique<SkCoreKeyframe>(duration / 2.0f, rest, SkQuat(0.0f, 0.0f, s, c)));
    track->addKeyframe(std::make_unique<SkCoreKeyframe>(duration, rest, SkQuat()));
    animation->addTrack(std::move(track));
    return animation;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

bool writeModel(const std::filesystem::path& root, const Model& model) {
    const std::string name = model.name;
    const std::filesystem::path folder = root / name;
    std::filesystem::create_directories(folder);
    if (!SkFileWriter::saveSkeleton((folder / (name + ".csf")).string(), makeSkeleton(model).get())) return false;
    if (!SkFileWriter::saveMesh((folder / (name + ".cmf")).string(), makeBox(model).get())) return false;
    std::string xml = "<character csf=\"" + name + ".csf\">\n";
    xml += "  <show id=\"0\" skinslot=\"1\"><skin index=\"0\" skin=\"" + name + ".skin\"/><mesh file=\"" + name +
           ".cmf\"/></show>\n";
    for (int action : model.actions) {
        const std::string file = "action" + std::to_string(action) + ".caf";
        if (!SkFileWriter::saveAnimation((folder / file).string(), makeAnimation(action).get())) return false;
        xml += "  <action id=\"" + std::to_string(action) + "\" animation=\"" + file + "\"/>\n";
    }
    xml += "</character>\n";
    return writeText(folder / (name + ".xml"), xml) &&
           writeText(folder / (name + ".skin"),
                     "!!L3SKIN Skin { shader = \"plain\" textures = ((\"char_" + name + "\")) }\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ferro-charmodels OUTDIR\n");
        return 2;
    }
    for (const Model& model : kModels) {
        if (!writeModel(argv[1], model)) {
            std::fprintf(stderr, "ferro-charmodels: could not write the model %s\n", model.name);
            return 1;
        }
    }
    return 0;
}
