// The key-frame node on a generated two-group model with a real
// "charkeyframe.xml": action lookup, timing, actions and cycles with their
// cross-fades, skins, texture flow, the export path and the saved flow
// speed. The snapshot read back from device streams is in
// NkeyframeMesaTest.cpp.
#include <tinyxml.h>

#include <cmath>
#include <cstring>

#include "KeyframeNodeSupport.h"
#include "glrender/texture/TexMapGroup.h"

namespace ferro::test {
namespace {

using Handle = ICharacter::ActionHandle;

const Action* actionOf(Handle handle) { return static_cast<const Action*>(handle); }

TEST_F(KeyframeNodeTest, ActionIdsResolveThroughTheModelTableThenTheDefaultTable) {
    auto node = loadedNode();
    ASSERT_TRUE(node->isInitialised());
    ScopedLogCapture log(kernel::LOG_ERROR);
    struct Case {
        int32_t id;
        const char* animation;  // null: no handle
        float time;
    };
    const Case cases[] = {
        {1, "idle", 0.1f},   // the model's table wins over the default's "walk"; one key of 0.1 s
        {3, "jump", 0.4f},   // "time" 0 takes the animation's duration
        {2, "jump", 2.5f},   // copied from the default table, its time kept
        {7, "idle", 0.1f},   // default table
        {9, nullptr, 0.0f},  // an animation the model lacks: dropped
        {5, nullptr, 0.0f},  // in neither table
        {-1, nullptr, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Handle handle = node->findAction(c.id);
        if (c.animation == nullptr) {
            EXPECT_EQ(handle, nullptr);
            continue;
        }
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(actionOf(handle)->animation, c.animation);
        EXPECT_FLOAT_EQ(actionOf(handle)->time, c.time);
    }
    // Default ids were copied into the node's own table; the dropped one left it.
    EXPECT_EQ(node->getActionTable().count(2), 1u);
    EXPECT_EQ(node->getActionTable().count(7), 1u);
    EXPECT_EQ(node->getActionTable().count(9), 0u);
    EXPECT_EQ(keyframeActionTables().defaults.count(3), 0u);
    // Once per request.
    node->findAction(5);
    EXPECT_EQ(log.count("Can't find </data/a/kf_node.model> action = 5.\r\n"), 2);
    EXPECT_EQ(log.lines.size(), 2u);
    // Another model's table is its own.
    EXPECT_EQ(keyframeActionTables().forModel("/DATA\\other.model").at(0).animation, "idle");
}

TEST_F(KeyframeNodeTest, PositionsBlendTheKeysAroundTheElapsedTimeOncePerStamp) {
    auto node = loadedNode();
    ASSERT_EQ(node->getGroupCount(), 2u);
    // The set-up queued the cycle list (id 0: "walk"); the first update plays it.
    step(*node, 0.0f);
    EXPECT_EQ(node->getCycleName(), "walk");
    EXPECT_EQ(node->getFadeTime(), 0.0f);  // never animated before: no fade
    // walk: keys at y = 0, 1, 2, 3, 0.3 s apart, 1 s long; a step shows the
    // time before its own update's seconds are added.
    struct Step {
        float seconds;
        float y;
    };
    const Step steps[] = {{0.45f, 0.0f}, {0.3f, 1.5f}, {0.2f, 2.5f},
                          {0.1f, 0.0f},   // 0.95 s: past the last key, the first shows
                          {0.15f, 0.0f},  // 1.05 s passed the duration: back to 0
                          {0.0f, 0.5f}};
    for (const Step& s : steps) {
        step(*node, s.seconds);
        EXPECT_NEAR(y(*node), s.y, 1e-4f) << "after " << s.seconds;
        EXPECT_NEAR(y(*node, 1, 2), s.y, 1e-4f);
        EXPECT_FLOAT_EQ(node->getGroup(1)->positions[0].m[0], 2.0f);
    }
    // An update with the same stamp adds its time but brings no second step.
    node->updateChildren(stamp, 0.3f);
    EXPECT_FALSE(node->animate());
    EXPECT_NEAR(y(*node), 0.5f, 1e-4f);
    step(*node, 0.0f);
    EXPECT_NEAR(y(*node), 0.5f, 1e-4f);
    step(*node, 0.0f);
    EXPECT_NEAR(y(*node), 1.5f, 1e-4f);
    // "UpdateSpeed" scales the time an update adds.
    node->setUpdateSpeed(2.0f);
    step(*node, 0.1f);
    step(*node, 0.0f);
    EXPECT_NEAR(y(*node), 0.65f / 0.3f, 1e-4f);
    // Normals only change during a fade.
    EXPECT_EQ(node->getGroup(0)->normals.at(0).m[1], 1.0f);
}

TEST_F(KeyframeNodeTest, AnActionRestartsPlaysItsDurationAndFadesBackIntoTheCycle) {
    auto node = loadedNode();
    step(*node, 0.0f);
    step(*node, 0.15f);
    step(*node, 0.0f);
    const float before = y(*node);  // walk at 0.15 s
    EXPECT_NEAR(before, 0.5f, 1e-4f);

    node->doAction(3, 0.0f, 0.0f, false);  // jump: keys 5 and 6 (y = 5, 6), 0.4 s
    step(*node, 0.075f);
    EXPECT_TRUE(node->isDoingAction());
    // f = 0.15: the pose is the snapshot.
    EXPECT_NEAR(y(*node), before, 1e-4f);
    EXPECT_NEAR(node->getFadeTime(), 0.075f, 1e-6f);
    // f = 0.075: halfway between the snapshot and jump at 0.075 s (y 5.375).
    step(*node, 0.0f);
    EXPECT_NEAR(y(*node), 5.375f + (before - 5.375f) * 0.5f, 1e-4f);
    step(*node, 0.1f);   // the fade runs out with this step's time
    step(*node, 0.0f);   // jump at 0.175 s, no fade left
    EXPECT_NEAR(y(*node), 5.875f, 1e-4f);

    // Setting the action again restarts it at 0.
    node->setActionName("jump");
    EXPECT_FLOAT_EQ(node->getElapsed(), 0.0f);
    EXPECT_NEAR(node->getFadeTime(), Nkeyframe::kFadeSeconds, 1e-6f);
    step(*node, 0.2f);
    step(*node, 0.15f);
    EXPECT_TRUE(node->isDoingAction());
    step(*node, 0.1f);  // 0.45 s > 0.4 s: the action ends
    EXPECT_FALSE(node->isDoingAction());
    EXPECT_NEAR(node->getFadeTime(), Nkeyframe::kFadeSeconds, 1e-6f);
    const float ended = y(*node);
    step(*node, 0.0f);  // walk again from 0, starting at the pose the action left
    EXPECT_NEAR(y(*node), ended, 1e-4f);
    EXPECT_FLOAT_EQ(node->getElapsed(), 0.0f);

    // Removing a running action fades back too; the same cycle again
    // changes nothing.
    node->setActionName("jump");
    node->imRemoveAllAction();
    EXPECT_FALSE(node->isDoingAction());
    // Removing one action by id removes whatever action plays.
    node->setActionName("jump");
    node->removeAction(3);
    EXPECT_FALSE(node->isDoingAction());
    step(*node, 0.2f);
    const float elapsed = node->getElapsed();
    const float fade = node->getFadeTime();
    node->setCycleName("walk");
    EXPECT_EQ(node->getElapsed(), elapsed);
    EXPECT_EQ(node->getFadeTime(), fade);
    ScopedLogCapture log(kernel::LOG_ERROR);
    node->setCycleName("fly");
    node->setActionName("fly");
    EXPECT_EQ(log.count("[Nkeyframe::setCycleName]: Can't find the action <fly>.\r\n"), 1);
    EXPECT_EQ(log.count("[Nkeyframe::setActionName]: Can't find the action <fly>.\r\n"), 1);
    EXPECT_EQ(node->getCycleName(), "walk");
}

TEST_F(KeyframeNodeTest, ACycleNameSetBeforeTheDrawableIsAppliedByTheSetUp) {
    auto node = make<Nkeyframe>("Nkeyframe");
    node->setCycleName("idle");
    node->setActionName("jump");
    EXPECT_EQ(node->getCycleName(), "idle");
    EXPECT_FALSE(node->isDoingAction());
    step(*node, 0.1f);  // nothing to animate yet
    EXPECT_EQ(node->getGroupCount(), 0u);
    {
        ScopedLogCapture log;
        EXPECT_FALSE(node->load(nullptr, nullptr));
        EXPECT_EQ(log.count("[Nkeyframe::load]: _sFilePath is NULL,Please invoke loadAttribute first.\r\n"), 1);
    }
    node->setFile(kNodeModel);
    ASSERT_TRUE(eventually([&] { return node->load(nullptr, nullptr); }));
    step(*node, 0.0f);
    step(*node, 0.05f);
    EXPECT_NEAR(y(*node), 4.0f, 1e-4f);  // idle's one key, and no cycle list queued over it
    EXPECT_EQ(node->getCycleName(), "idle");
    EXPECT_FALSE(node->isDoingAction());
    // The bound is the drawable's.
    EXPECT_FLOAT_EQ(node->getBound().centre.m[0], 1.5f);
    EXPECT_FLOAT_EQ(node->getBound().halfExtent.m[0], 1.5f);
}

TEST_F(KeyframeNodeTest, SkinsPairsSelectGroupSkinsAndFlowScrollsTheFirstTextureMap) {
    auto node = loadedNode();
    CoreDrawableKeyframe* core = node->getCore();
    const auto& parts = node->getDrawable().getParts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].get(), core->getSkin(nullptr, 0, 0));
    EXPECT_EQ(parts[1].get(), core->getSkin(nullptr, 1, 0));
    ASSERT_NE(core->getSkin(nullptr, 0, 1), nullptr);

    // Only the pair of an existing group applies; a pair that does not
    // read as two integers is skipped.
    node->setSkins("(0,1)(2,0)");
    node->cullChildren(nullptr, nullptr);
    EXPECT_EQ(parts[0].get(), core->getSkin(nullptr, 0, 1));
    EXPECT_EQ(parts[1].get(), core->getSkin(nullptr, 1, 0));
    node->setSkins("(x,1)(0,0)");
    node->cullChildren(nullptr, nullptr);
    EXPECT_EQ(parts[0].get(), core->getSkin(nullptr, 0, 0));

    // Group 0's skin: one layer; group 1's: two layers, the second is used.
    auto only = make<glrender::ITexMap>("INormalTexMap");
    auto first = make<glrender::ITexMap>("INormalTexMap");
    auto second = make<glrender::ITexMap>("INormalTexMap");
    parts[0]->setTexMapGroupCount(1);
    parts[0]->getTexMapGroup(0)->SetlayerCount(1);
    parts[0]->getTexMapGroup(0)->SetLayerMap(0, only.get());
    parts[1]->setTexMapGroupCount(1);
    parts[1]->getTexMapGroup(0)->SetlayerCount(2);
    parts[1]->getTexMapGroup(0)->SetLayerMap(0, first.get());
    parts[1]->getTexMapGroup(0)->SetLayerMap(1, second.get());

    node->setTexture1FlowSpeed(0.25f);
    node->cullChildren(nullptr, nullptr);  // flow off
    EXPECT_EQ(only->hasTransform, 0);
    node->setUseTexture1Flow(1);
    // Angle 0 scrolls u only, by the speed per rendered frame whatever time passed.
    node->cullChildren(nullptr, nullptr);
    node->cullChildren(nullptr, nullptr);
    EXPECT_EQ(only->hasTransform, 1);
    EXPECT_FLOAT_EQ(only->textureMatrix[12], 0.5f);
    EXPECT_FLOAT_EQ(only->textureMatrix[13], 0.0f);
    EXPECT_FLOAT_EQ(second->textureMatrix[12], 0.5f);
    EXPECT_EQ(first->hasTransform, 0);
    EXPECT_FLOAT_EQ(first->textureMatrix[12], 0.0f);
    node->setTexture1FlowAngle(90.0f);
    node->cullChildren(nullptr, nullptr);
    EXPECT_NEAR(only->textureMatrix[12], 0.5f, 1e-5f);
    EXPECT_NEAR(only->textureMatrix[13], 0.25f, 1e-6f);
    for (auto* skin : {parts[0].get(), parts[1].get()}) skin->setTexMapGroupCount(0);
}

TEST_F(KeyframeNodeTest, AMalformedConfigurationIsLoggedAsAnErrorAndKeepsWhatWasRead) {
    KeyframeActionTables tables;
    ASSERT_TRUE(parseKeyframeActionConfig(kActionConfig, std::strlen(kActionConfig), "first", tables));
    struct Case {
        const char* what;
        const char* text;
        bool parsed;
        const char* logged;
    };
    const Case cases[] = {
        {"no root", "<other><default><action id=\"1\" animation=\"x\"/></default></other>", false,
         "[Nkeyframe::loadActionConfig]: The config file is invalid (no <root> element).\r\n"},
        {"not xml", "\x01\x02<<", false, "(no <root> element)"},
        {"char without file",
         "<root><char><action id=\"1\" animation=\"x\"/></char>"
         "<char file=\"/data/NEW.model\"><action id=\"4\" animation=\"idle\"/></char></root>",
         true, "[Nkeyframe::loadActionConfig]: The config file is invalid about a <char xxx>.\r\n"},
        {"action without id", "<root><default><action animation=\"x\"/><action id=\"8\" animation=\"walk\"/>"
                              "</default></root>",
         true, "[Nkeyframe::loadActionConfig]load action failed（second）.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedLogCapture errors(kernel::LOG_ERROR);
        ScopedLogCapture fatal(kernel::LOG_FATAL);
        EXPECT_EQ(parseKeyframeActionConfig(c.text, std::strlen(c.text), "second", tables), c.parsed);
        EXPECT_EQ(errors.count(c.logged), 1);
        EXPECT_TRUE(fatal.lines.empty());
    }
    // What the first text gave stays; the good parts of the later ones came in.
    EXPECT_EQ(tables.defaults.at(1).animation, "walk");
    EXPECT_EQ(tables.defaults.at(8).animation, "walk");
    EXPECT_EQ(tables.forModel(kNodeModel).size(), 4u);
    EXPECT_EQ(tables.forModel("/data/new.model").at(4).animation, "idle");

    // A node whose configuration file has no root loads and animates anyway.
    data.write("config/charkeyframe.xml", "<broken/>");
    Nkeyframe::resetActionConfig();
    ScopedLogCapture log(kernel::LOG_ERROR);
    auto node = loadedNode();
    EXPECT_EQ(log.count("(no <root> element)"), 1);
    step(*node, 0.0f);
    EXPECT_EQ(node->findAction(1), nullptr);
    EXPECT_EQ(log.count("Can't find </data/a/kf_node.model> action = 0.\r\n"), 1);
    node->setCycleName("walk");
    step(*node, 0.3f);
    step(*node, 0.0f);
    EXPECT_NEAR(y(*node), 1.0f, 1e-4f);
    // Read once per process: a second node does not read it again.
    auto second = loadedNode();
    EXPECT_EQ(log.count("(no <root> element)"), 1);
}

TEST_F(KeyframeNodeTest, TheExportGoesToNewfileBesideTheModelWhateverThePathLength) {
    const std::string longFolder = "/data/" + std::string(150, 'x') + "/" + std::string(140, 'y');
    const struct {
        std::string file;
        std::string expected;
    } paths[] = {
        {"/data/a/b.pgs", "/data/a/newfile/b.pgs"},
        {"b.pgs", "newfile/b.pgs"},
        {"\\data\\a\\b.pgs", "\\data\\a\\newfile/b.pgs"},
        {"/data/a/", ""},
        {longFolder + "/b.pgs", longFolder + "/newfile/b.pgs"},
    };
    for (const auto& p : paths) EXPECT_EQ(Nkeyframe::pgsExportPath(p.file), p.expected) << p.file;
    EXPECT_GT(Nkeyframe::pgsExportPath(longFolder + "/b.pgs").size(), 300u);

    auto node = loadedNode();
    node->writeToPGSFile();
    ASSERT_TRUE(std::filesystem::exists(data.path() / "a/newfile/kf_node.model"));
    utils::AutoRef<CoreDrawableKeyframe> back(dynamic_cast<CoreDrawableKeyframe*>(kernel::l3Kernel_LoadResource(
        "CoreDrawableKeyframe", "/data/a/newfile/kf_node.model", true, 0, true)));
    ASSERT_TRUE(back);
    ASSERT_TRUE(back->ensureLoaded());
    for (const char* name : {"walk", "idle", "jump"}) EXPECT_NE(back->findAnimation(name), nullptr) << name;
    EXPECT_EQ(back->findAnimation("walk")->keyCount, 2u);  // the keys lie on a line

    // A long folder the file tree can reach is written in full; one past
    // what the tree reaches fails with the whole path named, never cut
    // into another path.
    const std::string reachable = "/data/" + std::string(150, 'r');
    std::filesystem::create_directories(data.path() / reachable.substr(6));
    EXPECT_TRUE(Nkeyframe::writePgsExport(reachable + "/b.pgs", *node->getCore()));
    EXPECT_TRUE(std::filesystem::exists(data.path() / reachable.substr(6) / "newfile" / "b.pgs"));
    std::filesystem::create_directories(data.path() / longFolder.substr(6));
    {
        ScopedLogCapture log(kernel::LOG_ERROR);
        EXPECT_FALSE(Nkeyframe::writePgsExport(longFolder + "/b.pgs", *node->getCore()));
        EXPECT_EQ(log.count("[Nkeyframe::writeToPGSFile] can't open " + longFolder + "/newfile/b.pgs.\r\n"), 1);
    }

    // An optimised drawable is not written again; a node without a drawable
    // and without a file says so.
    std::filesystem::remove(data.path() / "a/newfile/kf_node.model");
    const uint32_t tag = node->getCore()->versionTag;
    node->getCore()->versionTag = CoreDrawable::kVersionCurrent;
    node->writeToPGSFile();
    node->getCore()->versionTag = tag;
    EXPECT_FALSE(std::filesystem::exists(data.path() / "a/newfile/kf_node.model"));
    ScopedLogCapture log(kernel::LOG_INFO);
    make<Nkeyframe>("Nkeyframe")->writeToPGSFile();
    EXPECT_EQ(log.count("[Nkeyframe::writeToPGSFile] Nkeyframe输出出错，文件名为空 \n"), 1);
}

TEST_F(KeyframeNodeTest, FlowSpeedSurvivesASaveAndReloadEvenAtItsDeclaredDefault) {
    for (float speed : {Nkeyframe::kDeclaredFlowSpeed, Nkeyframe::kInitialFlowSpeed, 0.02f}) {
        SCOPED_TRACE(speed);
        auto node = make<Nkeyframe>("Nkeyframe");
        EXPECT_FLOAT_EQ(node->getTexture1FlowSpeed(), Nkeyframe::kInitialFlowSpeed);
        node->setTexture1FlowSpeed(speed);
        node->setTexture1FlowAngle(30.0f);
        node->setSkins("(0,1)");
        node->setFile(kNodeModel);
        TiXmlElement element("node");
        ASSERT_TRUE(node->save(&element));
        auto again = make<Nkeyframe>("Nkeyframe");
        ASSERT_TRUE(again->load(&element));
        EXPECT_FLOAT_EQ(again->getTexture1FlowSpeed(), speed);
        EXPECT_FLOAT_EQ(again->getTexture1FlowAngle(), 30.0f);
        EXPECT_EQ(again->getSkins(), "(0,1)");
        EXPECT_EQ(again->getFile(), kNodeModel);
    }
}

}  // namespace
}  // namespace ferro::test
