// Key-frame drawables: the three sources through the loader, the timing of
// the animations, version 1 with its key reduction written and read back,
// damaged files, and the class rows of the key-frame drawable kinds.
#include <cmath>
#include <cstring>

#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class KeyframeDrawableTest : public ModelFileTest {
protected:
    utils::AutoRef<CoreDrawableKeyframe> loadKeyframe(const std::string& name) {
        utils::AutoRef<kernel::l3Resource> resource(
            kernel::l3Kernel_LoadResource("CoreDrawableKeyframe", ("/game/" + name).c_str(), true, 0, true));
        return utils::AutoRef<CoreDrawableKeyframe>(dynamic_cast<CoreDrawableKeyframe*>(resource.get()));
    }
};

float keyY(const CoreDrawableKeyframe& d, uint32_t k) { return (*d.getKey(k))[0]->positions.at(0).m[1]; }

// A one-triangle key-frame model: frame k is the triangle lifted by lift[k];
// one range per entry of ranges.
std::unique_ptr<KeyframeModel> liftedModel(const std::vector<float>& lift,
                                           const std::map<std::string, AnimationRange>& ranges) {
    auto model = std::make_unique<KeyframeModel>();
    SimpleMesh mesh;
    mesh.positions = {math::vec3(0, 0, 0), math::vec3(1, 0, 0), math::vec3(0, 0, 1)};
    mesh.normals = {math::vec3(0, 1, 0), math::vec3(0, 1, 0), math::vec3(0, 1, 0)};
    SimpleMeshFace face;
    for (uint32_t k = 0; k < 3; ++k) face.vertex[k] = k;
    mesh.faces.push_back(face);
    model->meshes = {mesh};
    model->skinRefs = {SkinRef{"k", {"Skins/K.skin"}}};
    for (float y : lift) {
        SimpleMesh frame = mesh;
        for (auto& p : frame.positions) p.m[1] += y;
        model->frames.push_back({frame});
    }
    model->animations = ranges;
    return model;
}

TEST_F(KeyframeDrawableTest, ModelAndOlderFormsGiveTheSameKeysAndTiming) {
    fixtures({"kf_walk.model", "kf_file.opt", "kf_ext0.opt"});
    for (const char* name : {"kf_walk.model", "kf_file.opt", "kf_ext0.opt"}) {
        SCOPED_TRACE(name);
        ScopedLogCapture log;
        auto d = loadKeyframe(name);
        ASSERT_TRUE(d);
        EXPECT_FALSE(d->isLoadFailed());
        EXPECT_FALSE(d->isOptimised());
        EXPECT_EQ(d->versionTag, std::string(name).ends_with(".opt") ? CoreDrawableKeyframe::kVersionFile : 0u);
        EXPECT_EQ(log.count("Version Old1. "), std::string(name) == "kf_ext0.opt" ? 1 : 0);
        ASSERT_EQ(d->keys.size(), 5u);
        for (uint32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(keyY(*d, k), float(k));
        const AnimationInfo* walk = d->findAnimation("walk");
        ASSERT_NE(walk, nullptr);
        EXPECT_EQ(walk->firstKey, 0u);
        EXPECT_EQ(walk->keyCount, 4u);
        EXPECT_FLOAT_EQ(walk->duration, 1.0f);
        const float intervals[] = {0.3f, 0.3f, 0.3f, 0.0f};
        for (uint32_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(d->getKeyInterval(k), intervals[k]) << k;
        const AnimationInfo* idle = d->findAnimation("idle");
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(idle->keyCount, 1u);
        EXPECT_FLOAT_EQ(d->getKeyInterval(4), 0.0f);
        EXPECT_EQ(d->findAnimation("run"), nullptr);
        // Key 0 carries what every key shares; copyKeyGroupTo hands it on.
        RenderDatas target;
        ASSERT_TRUE(d->copyKeyGroupTo(0, target));
        EXPECT_TRUE(target.indexed);
        EXPECT_EQ(target.indices.size(), 3u);
        EXPECT_EQ(target.primitiveCount, 1);
        EXPECT_FALSE(d->copyKeyGroupTo(1, target));
    }
}

TEST_F(KeyframeDrawableTest, Version1KeepsItsIntervalsSkinPathsAndSharedData) {
    fixtures({"kf_v1.opt", "kf_v1_empty.opt"});
    auto d = loadKeyframe("kf_v1.opt");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->versionTag, CoreDrawableKeyframe::kVersionFile);
    ASSERT_EQ(d->keys.size(), 4u);
    ASSERT_EQ(d->skinRefs.size(), 1u);
    EXPECT_EQ(d->skinRefs[0].name, "");
    EXPECT_EQ(d->skinRefs[0].names, std::vector<std::string>{"k.skin"});
    const AnimationInfo* run = d->findAnimation("run");
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->keyCount, 3u);
    EXPECT_FLOAT_EQ(run->duration, 0.75f);
    EXPECT_EQ(d->findAnimation("idle")->firstKey, 3u);
    const float lifts[] = {0, 2, 3, 7};
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(keyY(*d, k), lifts[k]);
        EXPECT_EQ((*d->getKey(k))[0]->primitiveCount, 1);
        // Coordinates and indices live in key 0 only.
        EXPECT_EQ((*d->getKey(k))[0]->indices.size(), k == 0 ? 3u : 0u);
        EXPECT_EQ((*d->getKey(k))[0]->texCoords2[0].size(), k == 0 ? 3u : 0u);
    }
    EXPECT_EQ(d->model, nullptr);
    EXPECT_TRUE(d->ranges.empty());
    auto empty = loadKeyframe("kf_v1_empty.opt");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isLoadFailed());
    EXPECT_TRUE(empty->keyIntervals.empty());
    EXPECT_TRUE(empty->keys.empty());
    EXPECT_TRUE(empty->animations.empty());
}

TEST_F(KeyframeDrawableTest, KeyReductionDropsOnlyKeysTheLineThroughItsNeighboursHolds) {
    struct Case {
        const char* what;
        std::vector<float> lift;
        std::vector<uint32_t> kept;
    };
    const AnimationRange three{0, 0, 3, 1, 10.0f};
    for (const Case& c : {Case{"on a line", {0, 1, 2}, {0, 2}},
                          // The box of every key is 1 wide: 0.031 off the line is past 3 %.
                          Case{"middle off the line", {0, 1.031f, 2}, {0, 1, 2}},
                          Case{"middle within 3 %", {0, 1.029f, 2}, {0, 2}}}) {
        SCOPED_TRACE(c.what);
        CoreDrawableKeyframe d;
        ASSERT_TRUE(d.load(*liftedModel(c.lift, {{"a", three}})));
        EXPECT_EQ(reduceKeys(d, three), c.kept);
    }
    // frameCount 9, 3 a key: keys 0..2; the next animation's key 3 (far off
    // the line) is never visited, so key 1 still drops.
    const AnimationRange nine{0, 0, 9, 3, 10.0f};
    CoreDrawableKeyframe d;
    ASSERT_TRUE(d.load(*liftedModel({0, 1, 2, 50}, {{"a", nine}, {"b", AnimationRange{3, 0, 1, 1, 10.0f}}})));
    EXPECT_EQ(reduceKeys(d, nine), (std::vector<uint32_t>{0, 2}));
    // A normal turned away keeps the key although the positions fit (keys
    // built from a model share frame 0's normals, so the key is edited).
    CoreDrawableKeyframe t;
    ASSERT_TRUE(t.load(*liftedModel({0, 1, 2}, {{"a", three}})));
    for (auto& n : t.keys[1][0]->normals) n = math::vec3(1, 0, 0);
    EXPECT_EQ(reduceKeys(t, three), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(KeyframeDrawableTest, Version1WrittenReadsBackWithTheKeptKeysAndLowerCasedSkinPaths) {
    CoreDrawableKeyframe d;
    ASSERT_TRUE(d.load(*liftedModel({0, 1, 2, 5}, {{"a", AnimationRange{0, 0, 3, 1, 10.0f}},
                                                   {"b", AnimationRange{3, 0, 1, 1, 10.0f}}})));
    {
        OpenFile out("/game/written.opt", 2);
        ASSERT_NE(out.file, nullptr);
        ASSERT_TRUE(d.writeOptimised(out.file));
    }
    auto back = loadKeyframe("written.opt");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->keys.size(), 3u);  // a keeps 0 and 2, b its one key
    EXPECT_EQ(back->skinRefs[0].names, std::vector<std::string>{"skins/k.skin"});
    const AnimationInfo* a = back->findAnimation("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keyCount, 2u);
    EXPECT_FLOAT_EQ(a->duration, 0.2f);
    EXPECT_FLOAT_EQ(back->getKeyInterval(0), 0.2f);
    EXPECT_FLOAT_EQ(back->getKeyInterval(1), 0.0f);
    EXPECT_FLOAT_EQ(keyY(*back, 1), 2.0f);
    const AnimationInfo* b = back->findAnimation("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->firstKey, 2u);
    EXPECT_FLOAT_EQ(keyY(*back, 2), 5.0f);
    EXPECT_EQ(back->keys[0][0]->indices, d.keys[0][0]->indices);
}

TEST_F(KeyframeDrawableTest, DamagedFilesFailCleanlyAndZeroDivisorsRefuseOnlyTheirAnimation) {
    fixtures({"kf_v1.opt", "kf_file.opt", "kf_walk.model"});
    for (const char* name : {"kf_v1.opt", "kf_file.opt", "kf_walk.model"}) {
        const std::string whole = bytesOf(name);
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const std::string part = whole.substr(0, cut);
            CoreDrawableKeyframe d;
            ScopedLogCapture log;
            // A cut right after the 11-byte header of an optimised form is
            // still no version this reader knows: never a crash, and any
            // answer but a complete load leaves it empty.
            if (!d.loadFromMemory(part.data(), static_cast<uint32_t>(part.size()))) {
                EXPECT_TRUE(d.keys.empty()) << name << " cut at " << cut;
                EXPECT_EQ(log.count("[CoreDrawableKeyframe::"), 1) << name << " cut at " << cut;
            }
        }
    }
    // Version 1: run's first key index (offset of the animation records) past
    // the list, and a huge key count.
    std::string v1 = bytesOf("kf_v1.opt");
    const size_t records = 11 + 24 + 1 + 4 + 4 + 4 + 2 + 4 * 4;
    for (auto [offset, value] : {std::pair<size_t, uint32_t>{records + 4, 4}, {records + 8, 0x7FFFFFFFu},
                                 {11 + 24 + 1, 0x40000000u}}) {
        std::string damaged = v1;
        std::memcpy(damaged.data() + offset, &value, 4);
        CoreDrawableKeyframe d;
        ScopedLogCapture log;
        EXPECT_FALSE(d.loadFromMemory(damaged.data(), static_cast<uint32_t>(damaged.size()))) << offset;
        EXPECT_TRUE(d.keys.empty());
    }
    // framesPerKey 0 and framesPerSecond 0 refuse that animation; the other
    // loads. A range past the key list is refused the same way.
    for (AnimationRange bad : {AnimationRange{0, 0, 3, 0, 10.0f}, AnimationRange{0, 0, 3, 1, 0.0f},
                               AnimationRange{1, 0, 30, 1, 10.0f}, AnimationRange{500, 0, 1, 1, 10.0f}}) {
        CoreDrawableKeyframe d;
        ScopedLogCapture log;
        ASSERT_TRUE(d.load(*liftedModel({0, 1, 2}, {{"bad", bad}, {"good", AnimationRange{0, 0, 3, 1, 10.0f}}})));
        EXPECT_EQ(d.findAnimation("bad"), nullptr);
        EXPECT_NE(d.findAnimation("good"), nullptr);
        EXPECT_EQ(log.count("animation bad: "), 1);
        // The writer skips it as well and reads back with only "good".
        OpenFile out("/game/bad.opt", 2);
        ASSERT_TRUE(d.writeOptimised(out.file));
    }
    // Not a key-frame model: logged at information level, nothing built.
    CoreDrawableKeyframe d;
    ScopedLogCapture log;
    SimpleModel plain;
    EXPECT_FALSE(d.load(plain));
    EXPECT_EQ(log.count("l3Error[CoreDrawableKeyframe::load]: Invalid params.\r\n"), 1);
}

// A version-1 file whose counts ask for more key records than it holds:
// refused before the key arrays are made (255 groups of 4,000 keys would
// be a million group records from 16 KB).
TEST_F(KeyframeDrawableTest, Version1CountsPastTheBytesLeftAreRefusedBeforeAllocating) {
    auto version1 = [](uint8_t groups, uint32_t keys) {
        std::string bytes = "OPT_PGS";
        auto u32 = [&](uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); };
        u32(1);
        bytes.append(24, '\0');  // the box
        bytes.push_back(char(groups));
        u32(keys);
        u32(3);  // per-key positions and normals
        u32(0);
        bytes.append(2, '\0');  // no animations
        bytes.append(size_t(keys) * 4, '\0');
        // One group record: no skin paths, no vertices, no indices.
        bytes.append(9, '\0');
        return bytes;
    };
    for (auto [groups, keys] : {std::pair<uint8_t, uint32_t>{255, 4000}, {2, 4000}}) {
        const std::string bytes = version1(groups, keys);
        CoreDrawableKeyframe d;
        ScopedLogCapture log;
        EXPECT_FALSE(d.loadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()))) << int(groups);
        EXPECT_TRUE(d.keys.empty());
        EXPECT_EQ(log.count("key and group counts past the bytes left"), 1);
    }
}

// Frames without meshes lend nothing: their keys are the key before them,
// built once and shared, however many follow.
TEST_F(KeyframeDrawableTest, EmptyFramesOfAModelShareTheKeyBeforeThem) {
    auto model = liftedModel({0, 1}, {{"all", AnimationRange{0, 0, 1000, 1, 10.0f}}});
    model->frames.insert(model->frames.end(), 997, std::vector<SimpleMesh>{});
    model->frames.push_back(liftedModel({5}, {})->frames[0]);
    CoreDrawableKeyframe d;
    ASSERT_TRUE(d.load(*model));
    ASSERT_EQ(d.keys.size(), 1000u);
    for (uint32_t k : {2u, 500u, 998u}) {
        EXPECT_EQ((*d.getKey(k))[0], (*d.getKey(1))[0]) << k;
        EXPECT_FLOAT_EQ(keyY(d, k), 1.0f) << k;
    }
    EXPECT_NE((*d.getKey(999))[0], (*d.getKey(1))[0]);
    EXPECT_FLOAT_EQ(keyY(d, 999), 5.0f);
    EXPECT_FLOAT_EQ(keyY(d, 0), 0.0f);
    EXPECT_EQ(d.findAnimation("all")->keyCount, 1000u);
}

TEST_F(KeyframeDrawableTest, AGroupPastSixteenBitIndicesRefusesTheLoad) {
    auto model = liftedModel({0}, {{"a", AnimationRange{0, 0, 1, 1, 10.0f}}});
    SimpleMesh& mesh = model->meshes[0];
    mesh.positions.clear();
    mesh.normals.clear();
    mesh.faces.clear();
    for (uint32_t i = 0; i < 66000; ++i) mesh.positions.push_back(math::vec3(float(i), 0, 0));
    for (uint32_t i = 0; i + 2 < 66000; i += 3) {
        SimpleMeshFace face;
        for (uint32_t k = 0; k < 3; ++k) face.vertex[k] = i + k;
        mesh.faces.push_back(face);
    }
    model->frames = {{mesh}};
    CoreDrawableKeyframe d;
    ScopedLogCapture log;
    EXPECT_FALSE(d.load(*model));
    EXPECT_TRUE(d.keys.empty());
    EXPECT_EQ(log.count("more distinct vertices than 16-bit indices reach"), 1);
}

TEST_F(KeyframeDrawableTest, ClassRowsCreateByNameAndDestroyOnlyTheirOwnClass) {
    fillSceneEngineClasses();
    const EngineClassEntry* table = engineClassTable();
    auto row = [&](const char* name) -> const EngineClassEntry* {
        for (size_t i = 0; i < kEngineClassCount; ++i)
            if (std::strcmp(table[i].className, name) == 0) return &table[i];
        return nullptr;
    };
    for (const char* name : {"CoreDrawableKeyframe", "CoreNKeyAni", "CoreDrawable"}) {
        const EngineClassEntry* entry = row(name);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_NE(entry->create, nullptr) << name;
        kernel::l3Object* made = entry->create();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(dynamic_cast<CoreDrawable*>(made), nullptr);
        EXPECT_EQ(dynamic_cast<CoreDrawableKeyframe*>(made) != nullptr,
                  std::strcmp(name, "CoreDrawableKeyframe") == 0);
        entry->destroy(made);
    }
    // The key-frame row leaves a plain drawable alone (ASan would report the
    // object freed twice below otherwise); the plain row deletes a key-frame.
    auto* plain = new CoreDrawable;
    row("CoreDrawableKeyframe")->destroy(plain);
    row("CoreNKeyAni")->destroy(plain);
    EXPECT_EQ(plain->getGroupCount(), 0);
    delete plain;
    row("CoreDrawable")->destroy(new CoreDrawableKeyframe);
    // CoreNKeyAni: a load from an open file does nothing and answers true.
    CoreNKeyAni ani;
    EXPECT_TRUE(ani.loadFromFile(nullptr));
    EXPECT_EQ(ani.getGroupCount(), 0);
}

}  // namespace
}  // namespace ferro::test
