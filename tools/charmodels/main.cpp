// ferro-charmodels OUTDIR: writes the sample game's character models into
// OUTDIR, one folder each (hero, guard, wolf, horse, stall, ground, a flat
// plate to stand the others on, and sword and shield, the player's
// equipment looks): a simple character file (NAME.xml)
// naming a skeleton, one box-shaped mesh with its skin and an animation per
// action id, all written by the skeletal library's own writer. The horse's
// skeleton has the bone "mount" a rider sits on. The skin names the texture
// map char_NAME, whose files scripts/sample/characters.py writes beside; that
// script runs this program. The folder "player" holds the player
// description (player.xml) of the parts a player is dressed from.
//
// Skeleton space is z up; the engine shows it y up.
#include <algorithm>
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
    // What the player holds (the equipment looks): from the hand up.
    {"sword", 0.03f, 0.03f, 0.9f, 1.0f, false, {0}},
    {"shield", 0.25f, 0.03f, 0.5f, 1.0f, false, {0}},
};

struct BoneSpec {
    const char* name;
    int parent;
    SkVec3 at;  // body and root sit at the origin: relative = absolute
};

RefHandle<SkCoreSkeleton> makeSkeleton(const std::vector<BoneSpec>& bones) {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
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

// Two bones on opposite corners of the box give the node its bound box
// (counted bones are those whose name does not start with "0").
std::vector<BoneSpec> boxBones(float w, float l, float h) {
    return {{"0root", -1, SkVec3(0, 0, 0)},
            {"body", 0, SkVec3(0, 0, 0)},
            {"corner_lo", 1, SkVec3(-w, -l, 0)},
            {"corner_hi", 1, SkVec3(w, l, h)}};
}

RefHandle<SkCoreSkeleton> makeSkeleton(const Model& model) {
    std::vector<BoneSpec> bones = boxBones(model.halfWidth, model.halfLength, model.height);
    if (model.mountBone) bones.push_back({"mount", 1, SkVec3(0, 0, model.height)});
    return makeSkeleton(bones);
}

// A closed box from lo to hi on the bone "body" (id 1).
RefHandle<SkCoreMesh> makeBox(const SkVec3& lo, const SkVec3& hi) {
    const SkVec3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                               {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    const SkVec3 mid((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2);
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    auto part = std::make_unique<SkCoreMeshPart>();
    part->setCoreMaterialThreadId(0);
    part->reserve(8, 1, 12, 0);
    for (int i = 0; i < 8; ++i) {
        SkCoreMeshPart::Vertex v;
        v.position = corners[i];
        const float dx = corners[i].x - mid.x, dy = corners[i].y - mid.y;
        const float n = std::sqrt(dx * dx + dy * dy + 1.0f);
        v.normal = SkVec3(dx / n, dy / n, (corners[i].z == hi.z ? 1.0f : -1.0f) / n);
        v.influences = {{1, 1.0f}};
        part->setVertex(i, v);
        part->setTexCoord(i, 0,
                          SkCoreMeshPart::TexCoord{(corners[i].x - lo.x) / (hi.x - lo.x),
                                                   (corners[i].z - lo.z) / (hi.z - lo.z)});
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

// A model's body: its bound's share across and along, standing on the
// ground (a negative height lays it below).
RefHandle<SkCoreMesh> makeBox(const Model& model) {
    const float w = model.halfWidth * model.body, l = model.halfLength * model.body, h = model.height;
    return makeBox(SkVec3(-w, -l, std::min(0.0f, h)), SkVec3(w, l, std::max(0.0f, h)));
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

// The player put together from parts: a skeleton with the hand bones
// "weapon" and "offhand" and the bone "back"; a head, two hair styles, a
// face, two bodies, hands, feet, legs and a cape to choose by id; hair,
// skin, eye and face skins; the actions of the bare-handed action group
// (0) with their riding forms.
bool writePlayer(const std::filesystem::path& root) {
    const std::filesystem::path folder = root / "player";
    std::filesystem::create_directories(folder);
    std::vector<BoneSpec> bones = boxBones(0.3f, 0.2f, 1.8f);
    bones.push_back({"weapon", 1, SkVec3(0.3f, 0.0f, 0.9f)});
    bones.push_back({"offhand", 1, SkVec3(-0.3f, 0.0f, 0.9f)});
    bones.push_back({"back", 1, SkVec3(0.0f, -0.15f, 1.3f)});
    if (!SkFileWriter::saveSkeleton((folder / "player.csf").string(), makeSkeleton(bones).get())) return false;
    struct Part {
        const char* file;
        SkVec3 lo, hi;
    };
    const Part parts[] = {
        {"head0.cmf", {-0.1f, -0.1f, 1.5f}, {0.1f, 0.1f, 1.72f}},
        {"hair0.cmf", {-0.11f, -0.11f, 1.66f}, {0.11f, 0.11f, 1.76f}},
        {"hair1.cmf", {-0.12f, -0.13f, 1.45f}, {0.12f, 0.11f, 1.8f}},
        {"face0.cmf", {-0.08f, 0.1f, 1.55f}, {0.08f, 0.11f, 1.68f}},
        {"cape0.cmf", {-0.15f, -0.13f, 0.9f}, {0.15f, -0.11f, 1.45f}},
        {"body0.cmf", {-0.15f, -0.1f, 0.8f}, {0.15f, 0.1f, 1.5f}},
        {"body1.cmf", {-0.2f, -0.13f, 0.8f}, {0.2f, 0.13f, 1.5f}},
        {"hands0.cmf", {-0.3f, -0.05f, 0.85f}, {0.3f, 0.05f, 0.95f}},
        {"feet0.cmf", {-0.12f, -0.05f, 0.0f}, {0.12f, 0.15f, 0.08f}},
        {"legs0.cmf", {-0.12f, -0.08f, 0.08f}, {0.12f, 0.08f, 0.8f}},
    };
    for (const Part& part : parts)
        if (!SkFileWriter::saveMesh((folder / part.file).string(), makeBox(part.lo, part.hi).get())) return false;
    std::string actions;
    for (int action : {0, 1, 2, 3, 4, 6, 9, 11, 14, 22, 35, 36, 40, 100, 101, 102, 103, 109, 111, 114, 122, 140}) {
        const std::string file = "action" + std::to_string(action) + ".caf";
        if (!SkFileWriter::saveAnimation((folder / file).string(), makeAnimation(action).get())) return false;
        actions += "    <a id=\"" + std::to_string(action) + "\" animation=\"" + file + "\"/>\n";
    }
    const std::string xml = R"(<player>
  <skeleton file="player.csf"/>
  <components rendertype="0">
    <tous><c id="0" mesh="head0.cmf" skin="player.skin"/></tous>
    <toushis><c id="0" mesh="hair0.cmf" skin="player.skin"/><c id="1" mesh="hair1.cmf" skin="player.skin"/></toushis>
    <mianjus><c id="0" mesh="face0.cmf" skin="player.skin"/></mianjus>
    <shentis><c id="0" mesh="body0.cmf" skin="player.skin"/><c id="1" mesh="body1.cmf" skin="player.skin"/></shentis>
    <shous><c id="0" mesh="hands0.cmf" skin="player.skin"/></shous>
    <jiaos><c id="0" mesh="feet0.cmf" skin="player.skin"/></jiaos>
    <tuis><c id="0" mesh="legs0.cmf" skin="player.skin"/></tuis>
  </components>
  <skins>
    <toufas><s id="0" skin="player.skin"/><s id="1" skin="player.skin"/></toufas>
    <pifus><s id="0" skin="player.skin"/><s id="1" skin="player.skin"/></pifus>
    <yanjings><s id="0" skin="player.skin"/><s id="1" skin="player.skin"/></yanjings>
    <head><s id="0" skin="player.skin"/></head>
  </skins>
  <weapons scale="1"/>
  <offhands scale="1"/>
  <pifengs><b id="0" mesh="cape0.cmf" skin="player.skin"/></pifengs>
  <helms scale="1"/>
  <actiongroup weapon="0">
)" + actions + R"(  </actiongroup>
</player>
)";
    return writeText(folder / "player.xml", xml) &&
           writeText(folder / "player.skin", "!!L3SKIN Skin { shader = \"plain\" textures = ((\"char_player\")) }\n");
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
    if (!writePlayer(argv[1])) {
        std::fprintf(stderr, "ferro-charmodels: could not write the player\n");
        return 1;
    }
    return 0;
}
