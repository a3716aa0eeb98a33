// The scene-effect manager: timed and homing effects under stand-ins of the
// node library's transform node and cluster, the frame clamp, ids, and
// effect scripts run as real Lua coroutines with "SESleep".
#include <tinyxml.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/MathLua.h"

namespace ferro::test {
namespace {

// "Ntransdyna": records what the manager sets; arrival is set by the test.
class StubTransDyna : public Ntransform, public ITransDyna {
public:
    void setPause(bool paused) override { pauses += paused ? "P" : "p"; }
    void setMoveTarget(bool on) override { moveTarget = on; }
    void setTargetMovingDir(bool on) override { movingDir = on; }
    void setTargetNode(Node* node) override { target = node; }
    void setMoveTargetSpeed(float value) override { speed = value; }
    bool hasArrived() const override { return arrived; }
    void resetForReuse() override { pauses += "R"; }
    void placeAtRest(const mat44& m) override {
        pauses += "A";
        setLocalMatrix(m);
    }
    std::string pauses;
    bool moveTarget = false, movingDir = false, arrived = false;
    Node* target = nullptr;
    float speed = 0.0f;
};

class ResettingCluster : public Group, public IClusterReset {
public:
    void resetCluster() override { ++resets; }
    int resets = 0;
};

class SEMgrTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        kernel::l3Kernel_RegisterClass("Ntransdyna", &createStub<StubTransDyna>, &destroyStub<StubTransDyna>,
                                       Ntransform::Ntransform_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("Ncluster", &createStub<ResettingCluster>, &destroyStub<ResettingCluster>,
                                       Group::Group_ScriptInterface::instance());
        kernel::registerMathLua();
        registerSEMgrLua(kernel::l3Kernel_GetLuaManager()->state());
        manager = SEMgr::getInstance();
        // Effects load with the render device as their view; any object
        // of that name serves.
        device = make<Group>("Group", "$RenderDevice");
        root = make<Group>("Group");
        manager->setRoot(root.get());
    }
    void TearDown() override {
        manager->clear();
        manager->setRoot(nullptr);
        manager->setSoundCallback(nullptr);
        // Other fixtures register stubs of their own under these names.
        kernel::l3Kernel_UnregisterClass("Ntransdyna");
        kernel::l3Kernel_UnregisterClass("Ncluster");
        SceneTest::TearDown();
    }

    static TiXmlElement element(const char* className) {
        TiXmlElement e("node");
        e.SetAttribute("class", className);
        return e;
    }
    StubTransDyna* transformOf(int32_t id) {
        const SEMgr::EffectEntry* entry = manager->findEffect(id);
        return entry ? dynamic_cast<StubTransDyna*>(entry->transform.get()) : nullptr;
    }
    bool runLua(const char* text) { return kernel::l3Kernel_GetLuaManager()->DoString(text); }
    int32_t luaInt(const char* name) {
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, name);
        const int32_t value = static_cast<int32_t>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return value;
    }

    SEMgr* manager = nullptr;
    utils::AutoRef<Group> device;
    utils::AutoRef<Group> root;
};

TEST_F(SEMgrTest, SpawnPlacesRestartsAndAttachesUnderTheRootOrTheParent) {
    TiXmlElement cluster = element("Ncluster");
    const int32_t first = manager->spawn(&cluster, vec3(1, 2, 3), 2.0f, 0.0f, nullptr, nullptr, 0.0f);
    StubTransDyna* placed = transformOf(first);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->pauses, "A");
    EXPECT_FLOAT_EQ(placed->getMatrix().m[0], 2.0f);
    EXPECT_FLOAT_EQ(placed->getMatrix().m[10], 2.0f);
    EXPECT_FLOAT_EQ(placed->getMatrix().m[13], 2.0f);
    ASSERT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(root->getChild(0), placed);
    auto* effect = dynamic_cast<ResettingCluster*>(placed->getChild(0));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->resets, 1);
    EXPECT_FLOAT_EQ(effect->getCullDistance(), -1.0f);

    auto parent = make<Group>("Group");
    TiXmlElement group = element("Group");
    const int32_t second = manager->spawn(&group, vec3(0, 0, 0), 1.0f, 0.0f, parent.get(), nullptr, 0.0f);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(parent->getChildCount(), 1u);
    EXPECT_EQ(root->getChildCount(), 1u);

    // A tree that does not load still makes an entry and uses an id.
    ScopedLogCapture log;
    TiXmlElement unknown = element("NoSuchClass");
    const int32_t third = manager->spawn(&unknown, vec3(0, 0, 0), 1.0f, 1.0f, nullptr, nullptr, 0.0f);
    EXPECT_EQ(third, second + 1);
    EXPECT_EQ(log.count("[SEMgr::AddEffect]load faild."), 1);
    EXPECT_EQ(transformOf(third)->getChildCount(), 0u);

    manager->Remove(first);
    EXPECT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(manager->findEffect(first), nullptr);
    manager->clear();
    EXPECT_EQ(root->getChildCount(), 0u);
    EXPECT_EQ(parent->getChildCount(), 0u);
}

TEST_F(SEMgrTest, FramesAreClampedAndADurationExpiresStrictlyAfterItsEnd) {
    auto node = make<Node>("Node");
    const int32_t endless = manager->addNode(make<Node>("Node").get(), nullptr, 0.0f, nullptr);
    const int32_t timed = manager->addNode(node.get(), nullptr, 2.0f, nullptr);
    manager->update(0.5f);
    EXPECT_FLOAT_EQ(manager->findEffect(timed)->elapsed, 0.1f);
    // Steps of 1/16 s add up exactly: at 2.0 the effect stays, one step
    // later it is gone.
    manager->setDuration(timed, 2.1f);
    manager->Remove(timed);
    const int32_t exact = manager->addNode(node.get(), nullptr, 2.0f, nullptr);
    for (int i = 0; i < 32; ++i) manager->update(0.0625f);
    ASSERT_NE(manager->findEffect(exact), nullptr);
    EXPECT_EQ(manager->findEffect(exact)->elapsed, 2.0f);
    manager->update(0.0625f);
    EXPECT_EQ(manager->findEffect(exact), nullptr);
    EXPECT_NE(manager->findEffect(endless), nullptr);
    for (int i = 0; i < 100; ++i) manager->update(1.0f);
    EXPECT_NE(manager->findEffect(endless), nullptr);
}

// Only an effect whose caller keeps its element may wait in the pool for the
// next effect of that element: an effect from a text (whose element is freed
// as the call returns) or from an element the caller lets go ends for good,
// so a later element at the same address loads its own tree.
TEST_F(SEMgrTest, OnlyAnEffectOfAKeptElementWaitsForReuse) {
    const int32_t fromText = manager->addFromText("<node class=\"Group\"/>", vec3(0, 0, 0), 1.0f, 0.5f, nullptr);
    {
        TiXmlElement passing = element("Group");
        manager->spawn(&passing, vec3(0, 0, 0), 1.0f, 0.5f, nullptr, nullptr, 0.0f);
    }
    for (int i = 0; i < 10; ++i) manager->update(0.1f);
    EXPECT_EQ(manager->findEffect(fromText), nullptr);
    EXPECT_EQ(manager->getPooledCount(), 0u);
    const int32_t cluster = manager->addFromText("<node class=\"Ncluster\"/>", vec3(0, 0, 0), 1.0f, 0.5f, nullptr);
    ASSERT_NE(transformOf(cluster), nullptr);
    EXPECT_NE(dynamic_cast<ResettingCluster*>(transformOf(cluster)->getChild(0)), nullptr);

    // The caller that keeps its element (and read its sounds once) gets
    // the ended effect's nodes back.
    TiXmlElement kept = element("Group");
    const int32_t first = manager->spawn(&kept, {}, vec3(0, 0, 0), 1.0f, 0.5f, nullptr, nullptr, 0.0f);
    Group* firstTransform = transformOf(first);
    for (int i = 0; i < 10; ++i) manager->update(0.1f);
    EXPECT_EQ(manager->getPooledCount(), 1u);
    const int32_t again = manager->spawn(&kept, {}, vec3(0, 0, 0), 1.0f, 0.5f, nullptr, nullptr, 0.0f);
    EXPECT_EQ(transformOf(again), firstTransform);
    manager->forgetSource(&kept);
}

// The colour render callback the tree's tinted nodes carry.
class ColourCallback : public RenderCallback {
public:
    void beforeShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {}
    void afterShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {}
    const char* getName() const override { return "nodecolor"; }
};

// What a kept effect's tree is as it starts, node by node, parents first.
std::vector<std::string> treeState(Node* node) {
    std::vector<std::string> out;
    const vec4& own = node->getNodeColor();
    const vec4& shown = node->getEffectiveColor();
    char line[256];
    std::snprintf(line, sizeof line,
                  "colour %g %g %g %g shown as %g %g %g %g callbacks %zu show %d flags %d speed %g cull %g sky %g "
                  "priority %d",
                  own.m[0], own.m[1], own.m[2], own.m[3], shown.m[0], shown.m[1], shown.m[2], shown.m[3],
                  node->getRenderCallbacks().size(), node->getShow(), node->getFlags(), node->getUpdateSpeed(),
                  node->getCullDistance(), node->getForSky(), node->getPriority());
    out.emplace_back(line);
    if (auto* group = dynamic_cast<Group*>(node))
        for (const auto& child : group->getChildren())
            for (std::string& below : treeState(child.get())) out.push_back(std::move(below));
    return out;
}

// A kept effect that ended starts again from the pool as a loaded one
// starts, whatever its parent or a script left changed on its nodes: a
// parent's tint overwrites the colours of every node below it (the game
// tints the characters' roots its effects hang under), and a script's
// attributes stay as it set them.
TEST_F(SEMgrTest, AReusedTreeStartsInTheColoursAndAttributesOfItsRecord) {
    ColourCallback colour;
    setDefaultNodeColorCallback(&colour);
    TiXmlDocument document;
    document.Parse("<node class=\"Group\" NodeColor=\"0, 0, 1, 1\">"
                   "<node class=\"Node\" NodeColor=\"1, 0, 0, 1\" Reflection=\"1\" UpdateSpeed=\"2\" "
                   "CullDistance=\"30\" ForSky=\"1\" Priority=\"3\"/>"
                   "<node class=\"Node\" Show=\"0\"/></node>");
    TiXmlElement* record = document.FirstChildElement();
    ASSERT_NE(record, nullptr);
    auto parent = make<Group>("Group");
    auto spawnOnce = [&] { return manager->spawn(record, {}, vec3(0, 0, 0), 1.0f, 0.5f, parent.get(), nullptr, 0.0f); };
    auto treeOf = [&](int32_t id) { return transformOf(id) ? transformOf(id)->getChild(0) : nullptr; };
    const int32_t first = spawnOnce();
    ASSERT_NE(treeOf(first), nullptr);
    const std::vector<std::string> loaded = treeState(treeOf(first));
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[1].rfind("colour 1 0 0 1 shown as 1 0 0 1 callbacks 1 show 1 flags 1 speed 2 cull 30", 0), 0u)
        << loaded[1];
    manager->Remove(first);

    const struct {
        const char* life;
        std::function<void(Group& parent, Group& tree, Node& red, Node& hidden)> change;
    } lives[] = {
        {"tinted through its parent and back",
         [](Group& p, Group&, Node&, Node&) {
             p.setNodeColor(vec4(0.5f, 0.5f, 0.5f, 1.0f));
             p.setNodeColor(vec4(1, 1, 1, 1));
         }},
        {"its nodes tinted white by a script",
         [](Group&, Group& tree, Node&, Node&) { tree.setNodeColor(vec4(1, 1, 1, 1)); }},
        {"shown and hidden",
         [](Group&, Group&, Node& red, Node& hidden) {
             red.setShow(0);
             hidden.setShow(1);
         }},
        {"its flags changed",
         [](Group&, Group& tree, Node& red, Node&) {
             red.setReflection(0);
             tree.setCastShadow(1);
         }},
        {"slowed, culled nearer and moved in the sort",
         [](Group&, Group& tree, Node& red, Node&) {
             red.setUpdateSpeed(0.5f);
             red.setCullDistance(5.0f);
             tree.setCullDistance(12.0f);
             red.setForSky(0.0f);
             red.setPriority(7);
         }},
    };
    for (const auto& life : lives) {
        SCOPED_TRACE(life.life);
        const int32_t id = spawnOnce();
        auto* tree = dynamic_cast<Group*>(treeOf(id));
        ASSERT_NE(tree, nullptr);
        ASSERT_EQ(tree->getChildCount(), 2u);
        life.change(*parent, *tree, *tree->getChild(0), *tree->getChild(1));
        for (int i = 0; i < 10; ++i) manager->update(0.1f);
        ASSERT_EQ(manager->findEffect(id), nullptr);
        EXPECT_EQ(manager->getPooledCount(), 1u) << "a plain tree goes to the pool";
        const int32_t again = spawnOnce();
        EXPECT_EQ(treeOf(again), tree) << "the ended effect's nodes are used again";
        EXPECT_EQ(treeState(tree), loaded);
        manager->Remove(again);
    }
    manager->forgetSource(record);
}

// Effects end in any order: those that stay keep their place in id order,
// their age, duration, transform and tree, and the ended ones leave the root.
TEST_F(SEMgrTest, EffectsThatEndLeaveTheOthersAsTheyWere) {
    const float durations[] = {0.15f, 0.0f, 0.25f, 0.45f, 0.25f};
    std::vector<utils::AutoRef<Node>> trees;
    std::vector<int32_t> ids;
    for (float duration : durations) {
        trees.push_back(make<Node>("Node"));
        ids.push_back(manager->addNode(trees.back().get(), nullptr, duration, nullptr));
    }
    const struct {
        int frames;
        bool live[5];
    } steps[] = {
        {1, {true, true, true, true, true}},
        {1, {false, true, true, true, true}},
        {1, {false, true, false, true, false}},
        {2, {false, true, false, false, false}},
    };
    float age = 0.0f;
    for (const auto& step : steps) {
        for (int i = 0; i < step.frames; ++i) {
            manager->update(0.1f);
            age += 0.1f;
        }
        SCOPED_TRACE(age);
        size_t live = 0;
        for (size_t k = 0; k < ids.size(); ++k) {
            const SEMgr::EffectEntry* entry = manager->findEffect(ids[k]);
            ASSERT_EQ(entry != nullptr, step.live[k]) << k;
            if (!entry) continue;
            ++live;
            EXPECT_EQ(entry->id, ids[k]);
            EXPECT_FLOAT_EQ(entry->elapsed, age) << k;
            EXPECT_FLOAT_EQ(entry->duration, durations[k]) << k;
            ASSERT_TRUE(entry->transform) << k;
            EXPECT_EQ(entry->transform->getParent(), root.get()) << k;
            ASSERT_EQ(entry->transform->getChildCount(), 1u) << k;
            EXPECT_EQ(entry->transform->getChild(0), trees[k].get()) << k;
        }
        const auto& effects = manager->getEffects();
        ASSERT_EQ(effects.size(), live);
        for (size_t i = 1; i < effects.size(); ++i) EXPECT_LT(effects[i - 1].id, effects[i].id);
        EXPECT_EQ(root->getChildCount(), live);
    }
}

TEST_F(SEMgrTest, AHomingEffectIgnoresItsDurationAndGoesOnTheUpdateAfterArrival) {
    auto target = make<Node>("Node");
    TiXmlElement group = element("Group");
    const int32_t id = manager->spawn(&group, vec3(0, 0, 0), 1.0f, 0.05f, nullptr, target.get(), 3.0f);
    StubTransDyna* dyna = transformOf(id);
    ASSERT_NE(dyna, nullptr);
    EXPECT_EQ(manager->findEffect(id)->kind, SEMgr::kHoming);
    EXPECT_TRUE(dyna->moveTarget);
    EXPECT_TRUE(dyna->movingDir);
    EXPECT_EQ(dyna->target, target.get());
    EXPECT_FLOAT_EQ(dyna->speed, 3.0f);
    for (int i = 0; i < 5; ++i) manager->update(0.1f);
    ASSERT_NE(manager->findEffect(id), nullptr);
    dyna->arrived = true;
    manager->update(0.1f);
    EXPECT_EQ(manager->findEffect(id), nullptr);
    EXPECT_EQ(root->getChildCount(), 0u);
}

TEST_F(SEMgrTest, UnknownIdsChangeNothingAndNoParentNoRootKeepsTheEntryUnattached) {
    auto node = make<Node>("Node");
    const int32_t id = manager->addNode(node.get(), nullptr, 1.0f, nullptr);
    manager->Remove(id + 7);
    manager->setDuration(id + 7, 0.0f);
    EXPECT_FLOAT_EQ(manager->findEffect(id)->duration, 1.0f);
    EXPECT_EQ(manager->getEffects().size(), 1u);

    manager->setRoot(nullptr);
    ScopedLogCapture log;
    const int32_t loose = manager->addNode(make<Node>("Node").get(), nullptr, 0.5f, nullptr);
    EXPECT_EQ(log.count("no parent and no root"), 1);
    ASSERT_NE(manager->findEffect(loose), nullptr);
    EXPECT_EQ(manager->findEffect(loose)->transform->getParent(), nullptr);
    for (int i = 0; i < 6; ++i) manager->update(0.1f);
    EXPECT_EQ(manager->findEffect(loose), nullptr);
    // A root that is not a group is none.
    manager->setRoot(node.get());
    EXPECT_EQ(manager->getRoot(), nullptr);
}

struct PlayedSound {
    std::string file;
    float x, y, z;
};
std::vector<PlayedSound> g_played;
void recordSound(const char* file, const vec3& at) { g_played.push_back({file, at.m[0], at.m[1], at.m[2]}); }

// An effect's sounds play through the callback at the effect's position as
// its age reaches each one's start; one that ends first drops the rest.
TEST_F(SEMgrTest, SoundChildrenPlayThroughTheCallbackWhenTheirStartComes) {
    g_played.clear();
    TiXmlElement effect = element("Group");
    const struct {
        const char* file;
        const char* start;
    } sounds[] = {{"/late.wav", "0.25"}, {"/now.wav", nullptr}, {"", "0"}, {"/never.wav", "5"}, {"/zero.wav", "0"}};
    for (const auto& s : sounds) {
        TiXmlElement sound("sound");
        sound.SetAttribute("file", s.file);
        if (s.start) sound.SetAttribute("start", s.start);
        effect.InsertEndChild(sound);
    }
    // Without a callback effects are silent: the sounds due then are not
    // played by a callback installed later.
    ASSERT_EQ(manager->getSoundCallback(), nullptr);
    const int32_t silent = manager->spawn(&effect, vec3(1, 2, 3), 1.0f, 1.0f, nullptr, nullptr, 0.0f);
    manager->setSoundCallback(&recordSound);
    manager->update(0.1f);
    EXPECT_TRUE(g_played.empty());
    manager->Remove(silent);

    const int32_t id = manager->spawn(&effect, vec3(1, 2, 3), 2.0f, 1.0f, nullptr, nullptr, 0.0f);
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_played[0].file, "/now.wav");
    EXPECT_EQ(g_played[1].file, "/zero.wav");
    EXPECT_EQ((std::vector<float>{g_played[0].x, g_played[0].y, g_played[0].z}), (std::vector<float>{1, 2, 3}));
    manager->update(0.1f);
    manager->update(0.1f);
    EXPECT_EQ(g_played.size(), 2u);
    manager->update(0.1f);
    ASSERT_EQ(g_played.size(), 3u);
    EXPECT_EQ(g_played[2].file, "/late.wav");
    for (int i = 0; i < 10; ++i) manager->update(0.1f);
    EXPECT_EQ(manager->findEffect(id), nullptr);
    EXPECT_EQ(g_played.size(), 3u) << "the effect ended before its last sound";

    // A transform effect places its sounds at the transform's translation.
    mat44 at;
    at.setIdentity();
    at.m[12] = 7;
    at.m[13] = 8;
    at.m[14] = 9;
    manager->addTransform(&effect, &at, 0.0f, nullptr);
    ASSERT_EQ(g_played.size(), 5u);
    EXPECT_EQ((std::vector<float>{g_played[4].x, g_played[4].y, g_played[4].z}), (std::vector<float>{7, 8, 9}));
    g_played.clear();
}

TEST_F(SEMgrTest, LuaAddWithoutAnElementUsesNoIdAndTheBindingsReachTheManager) {
    const int32_t before = manager->getLastId();
    ASSERT_TRUE(runLua("id0 = g_SEMgr:Add('no element here', Vector3f(), 1, 0, g_SEMgr:GetRoot())"));
    EXPECT_EQ(luaInt("id0"), 0);
    EXPECT_EQ(manager->getLastId(), before);
    ASSERT_TRUE(runLua("local v = Vector3f() v.x = 4 v.y = 5 v.z = 6\n"
                       "id1 = g_SEMgr:Add('<node class=\"Group\"/>', v, 1, 0, g_SEMgr:GetRoot())\n"
                       "id2 = g_SEMgr:AddTransform('<node class=\"Group\"/>', Matrix44f(), 0, g_SEMgr:GetRoot())"));
    EXPECT_EQ(luaInt("id1"), before + 1);
    EXPECT_EQ(luaInt("id2"), before + 2);
    EXPECT_EQ(root->getChildCount(), 2u);
    ASSERT_TRUE(runLua("g_SEMgr:Remove(id1)"));
    EXPECT_EQ(manager->findEffect(before + 1), nullptr);
}

TEST_F(SEMgrTest, ScriptsSleepInClampedStepsAndEndWithTheDoneLine) {
    ScopedLogCapture log;
    ASSERT_TRUE(runLua("steps = 0\n"
                       "AddScript([[steps = 1; SESleep(1.5); steps = 2; SESleep(1.5); steps = 3]])"));
    EXPECT_EQ(luaInt("steps"), 1);
    ASSERT_EQ(manager->getScriptCount(), 1u);
    int frames = 0;
    while (luaInt("steps") == 1 && frames < 100) {
        manager->update(0.5f);
        ++frames;
    }
    // At least 1.5 s of 0.1 s steps, and no more than one step late.
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 16);
    EXPECT_EQ(luaInt("steps"), 2);
    frames = 0;
    while (luaInt("steps") == 2 && frames < 100) {
        manager->update(0.25f);
        ++frames;
    }
    EXPECT_GE(frames, 15);
    EXPECT_LE(frames, 16);
    EXPECT_EQ(luaInt("steps"), 3);
    EXPECT_EQ(manager->getScriptCount(), 0u);
    EXPECT_EQ(log.count("SEMgr::ScriptState::update done!!!!!!!!!"), 1);

    // A chunk without "SESleep" runs to its end at once and is not kept.
    ASSERT_TRUE(runLua("AddScript('steps = 10')"));
    EXPECT_EQ(luaInt("steps"), 10);
    EXPECT_EQ(manager->getScriptCount(), 0u);
}

TEST_F(SEMgrTest, APlainYieldEndsAScriptAndBadSleepsDoNotPause) {
    ScopedLogCapture log;
    manager->AddScript("coroutine.yield() steps = 'resumed'");
    ASSERT_EQ(manager->getScriptCount(), 1u);
    manager->update(0.1f);
    EXPECT_EQ(manager->getScriptCount(), 0u);
    EXPECT_EQ(log.count("SEMgr::ScriptState::update done"), 1);

    manager->AddScript("SESleep(1, 2) SESleep('x') steps = 'ran through'");
    EXPECT_EQ(manager->getScriptCount(), 0u);
    EXPECT_EQ(log.count("[SEMgr::Sleep]: parameter number(2) error!"), 1);
    EXPECT_EQ(log.count("[[SEMgr::Sleep]: parameter's type error!"), 1);
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "steps");
    EXPECT_STREQ(lua_tostring(L, -1), "ran through");
    lua_pop(L, 1);

    // Outside an effect script "SESleep" does nothing.
    ASSERT_TRUE(runLua("SESleep(3) steps = 'main'"));
    // A chunk that does not compile, and one that fails, are logged and
    // not kept.
    manager->AddScript("this is not lua");
    EXPECT_EQ(log.count("[SEMgr::AddScript]"), 1);
    manager->AddScript("SESleep(0.1) error('boom')");
    ASSERT_EQ(manager->getScriptCount(), 1u);
    manager->update(0.1f);
    EXPECT_EQ(manager->getScriptCount(), 0u);
    EXPECT_EQ(log.count("SEMgr::ScriptState::update lua_resume"), 1);
}

}  // namespace
}  // namespace ferro::test
