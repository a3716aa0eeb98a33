// The level configuration node: its level element read and written, the
// setters' limits, the level reset, the cull into a real render queue with
// the black-background switch, and the search for it in a tree.
#include <tinyxml.h>

#include <string>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

const char* kLevel =
    "<node class=\"Nlevelconfig\" MaxDirLightCount=\"3\" CamerEye=\"1,2,3\" BGMusic=\"a.mp3\">"
    "<fog near=\"10\" far=\"90\" color=\"(0.5,0.25,0.125)\"/>"
    "<wind strength=\"1.5\" frequency=\"-3\" direction=\"(0,0,1)\"/>"
    "<viewfrustum near=\"0.5\" far=\"800\"/>"
    "<ambient color=\"(0.25,0.5,0.75)\"/>"
    "<light type=\"3\"><position value=\"1,2,3\"/><direction value=\"0,-1,0\"/>"
    "<diffuse value=\"0.5,0.5,0.5,1\"/><specular value=\"0.1,0.2,0.3,0.4\"/><atten value=\"1,0.5,0.25\"/></light>"
    "<light type=\"2\"><cutoff value=\"30\"/><exponent value=\"2\"/></light>"
    "<soundsource position=\"4,5,6\" gain=\"0.5\" file=\"/game/wind.wav\"/>"
    "<soundsource file=\"/game/bird.wav\" randplay=\"1\" randfrom=\"2\" randto=\"3\" pitch=\"1.25\" dismax=\"50\" "
    "disref=\"5\" factor=\"2\"/>"
    "</node>";

class LevelConfigTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        kernel::l3Kernel_RegisterClass("Nlevelconfig", &createStub<Nlevelconfig>, &destroyStub<Nlevelconfig>,
                                       Nlevelconfig::Nlevelconfig_ScriptInterface::instance());
        setBlackBackground(false);
    }
    void TearDown() override {
        setBlackBackground(false);
        SceneTest::TearDown();
    }

    utils::AutoRef<Nlevelconfig> parse(const char* text) {
        TiXmlDocument document;
        document.Parse(text);
        auto level = make<Nlevelconfig>("Nlevelconfig");
        EXPECT_TRUE(level->loadAttribute(document.FirstChildElement()));
        return level;
    }
};

void expectVec(const vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.m[0], x);
    EXPECT_FLOAT_EQ(v.m[1], y);
    EXPECT_FLOAT_EQ(v.m[2], z);
}

void expectSameLevel(Nlevelconfig& a, Nlevelconfig& b) {
    EXPECT_FLOAT_EQ(a.getFogNear(), b.getFogNear());
    EXPECT_FLOAT_EQ(a.getFogFar(), b.getFogFar());
    expectVec(a.getFogColor(), b.getFogColor().m[0], b.getFogColor().m[1], b.getFogColor().m[2]);
    expectVec(a.getAmbientColor(), b.getAmbientColor().m[0], b.getAmbientColor().m[1], b.getAmbientColor().m[2]);
    EXPECT_FLOAT_EQ(a.getVFNear(), b.getVFNear());
    EXPECT_FLOAT_EQ(a.getVFFar(), b.getVFFar());
    EXPECT_EQ(a.getMaxDirLightCount(), b.getMaxDirLightCount());
    EXPECT_EQ(a.getBGMusic(), b.getBGMusic());
    ASSERT_EQ(a.getLights().size(), b.getLights().size());
    for (size_t i = 0; i < a.getLights().size(); ++i) {
        const auto& x = a.getLights()[i].desc;
        const auto& y = b.getLights()[i].desc;
        EXPECT_EQ(x.type, y.type);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(x.position[k], y.position[k]);
        for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(x.specular[k], y.specular[k]);
        EXPECT_FLOAT_EQ(x.quadraticAttenuation, y.quadraticAttenuation);
        EXPECT_FLOAT_EQ(x.spotCutoff, y.spotCutoff);
        EXPECT_FLOAT_EQ(x.spotExponent, y.spotExponent);
    }
    ASSERT_EQ(a.getSoundSources().size(), b.getSoundSources().size());
    for (size_t i = 0; i < a.getSoundSources().size(); ++i) {
        const auto& x = a.getSoundSources()[i];
        const auto& y = b.getSoundSources()[i];
        EXPECT_EQ(x.file, y.file);
        EXPECT_EQ(x.randomPlay, y.randomPlay);
        EXPECT_FLOAT_EQ(x.gain, y.gain);
        EXPECT_FLOAT_EQ(x.pitch, y.pitch);
        EXPECT_FLOAT_EQ(x.maxDistance, y.maxDistance);
        EXPECT_FLOAT_EQ(x.referenceDistance, y.referenceDistance);
        EXPECT_FLOAT_EQ(x.rolloffFactor, y.rolloffFactor);
        EXPECT_FLOAT_EQ(x.randomFrom, y.randomFrom);
        EXPECT_FLOAT_EQ(x.randomTo, y.randomTo);
        expectVec(x.position, y.position.m[0], y.position.m[1], y.position.m[2]);
    }
}

TEST_F(LevelConfigTest, ReadsEveryElementWritesAttributesAndALoadTwiceDoublesTheLists) {
    auto level = parse(kLevel);
    EXPECT_FLOAT_EQ(level->getFogNear(), 10.0f);
    EXPECT_FLOAT_EQ(level->getFogFar(), 90.0f);
    expectVec(level->getFogColor(), 0.5f, 0.25f, 0.125f);
    // Wind from the file is stored without the setters' limits.
    EXPECT_FLOAT_EQ(level->getWindStrength(), 1.5f);
    EXPECT_FLOAT_EQ(level->getWindFrequency(), -3.0f);
    expectVec(level->getWindDirection(), 0, 0, 1);
    EXPECT_FLOAT_EQ(level->getViewFrustumNear(), 0.5f);
    EXPECT_FLOAT_EQ(level->getViewFrustumFar(), 800.0f);
    expectVec(level->getAmbientColor(), 0.25f, 0.5f, 0.75f);
    expectVec(level->getFixedViewEye(), 1, 2, 3);
    EXPECT_EQ(level->getMaxDirLightCount(), 3);
    ASSERT_EQ(level->getLights().size(), 2u);
    const auto& first = level->getLights()[0];
    EXPECT_EQ(first.id, -1);
    EXPECT_EQ(first.desc.type, 3);
    EXPECT_FLOAT_EQ(first.desc.direction[1], -1.0f);
    EXPECT_FLOAT_EQ(first.desc.specular[3], 0.4f);
    EXPECT_FLOAT_EQ(first.desc.linearAttenuation, 0.5f);
    EXPECT_FLOAT_EQ(level->getLights()[1].desc.spotCutoff, 30.0f);
    ASSERT_EQ(level->getSoundSources().size(), 2u);
    const auto& wind = level->getSoundSources()[0];
    // Absent attributes take the record's defaults.
    EXPECT_FLOAT_EQ(wind.gain, 0.5f);
    EXPECT_FLOAT_EQ(wind.pitch, 1.0f);
    EXPECT_FLOAT_EQ(wind.maxDistance, 20.0f);
    EXPECT_FLOAT_EQ(wind.referenceDistance, 10.0f);
    EXPECT_FLOAT_EQ(wind.rolloffFactor, 4.0f);
    EXPECT_FALSE(wind.randomPlay);
    EXPECT_FLOAT_EQ(wind.randomFrom, 5.0f);
    EXPECT_FLOAT_EQ(wind.randomTo, 20.0f);
    EXPECT_TRUE(level->getSoundSources()[1].randomPlay);

    // Written: lights and sounds as elements, the rest as attributes.
    TiXmlElement written("node");
    ASSERT_TRUE(level->writeAttribute(&written));
    EXPECT_EQ(written.FirstChildElement("fog"), nullptr);
    EXPECT_EQ(written.FirstChildElement("wind"), nullptr);
    EXPECT_EQ(written.FirstChildElement("viewfrustum"), nullptr);
    EXPECT_EQ(written.FirstChildElement("ambient"), nullptr);
    EXPECT_STREQ(written.Attribute("FogNear"), "10.000000");
    EXPECT_NE(written.Attribute("WindStrength"), nullptr);
    EXPECT_STREQ(written.FirstChildElement("light")->FirstChildElement("position")->Attribute("value"),
                 "1.000000,2.000000,3.000000");
    // Cut-off and exponent only for spot lights.
    EXPECT_EQ(written.FirstChildElement("light")->FirstChildElement("cutoff"), nullptr);
    EXPECT_NE(written.FirstChildElement("light")->NextSiblingElement("light")->FirstChildElement("cutoff"), nullptr);
    EXPECT_EQ(written.FirstChildElement("soundsource")->Attribute("randplay"), nullptr);

    TiXmlPrinter printer;
    written.Accept(&printer);
    auto copy = parse(printer.CStr());
    expectSameLevel(*copy, *level);
    // Read back as attributes, the wind passes the setters' limits.
    EXPECT_FLOAT_EQ(copy->getWindStrength(), 1.0f);
    EXPECT_FLOAT_EQ(copy->getWindFrequency(), 0.0f);

    // A second load appends: the lists double, the values are the same.
    TiXmlDocument again;
    again.Parse(printer.CStr());
    ASSERT_TRUE(copy->loadAttribute(again.FirstChildElement()));
    EXPECT_EQ(copy->getLights().size(), 4u);
    EXPECT_EQ(copy->getSoundSources().size(), 4u);
    EXPECT_EQ(copy->getSoundSources()[3].file, "/game/bird.wav");
}

TEST_F(LevelConfigTest, SettersClampAndFogNearIsWrittenOnlyAwayFromItsDefault) {
    struct Case {
        const char* attribute;
        float given;
        float stored;
    } cases[] = {{"MaxDirLightCount", 0, 1},  {"MaxDirLightCount", 12, 8}, {"MaxDirLightCount", 5, 5},
                 {"WindStrength", 1.5f, 1},   {"WindStrength", -1, 0},     {"WindStrength", 0.5f, 0.5f},
                 {"WindFrequency", -2, 0},    {"WindFrequency", 7, 7}};
    auto level = make<Nlevelconfig>("Nlevelconfig");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + std::to_string(c.given));
        if (std::string(c.attribute) == "MaxDirLightCount") {
            kernel::Value value(int32_t(c.given));
            ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(level.get(), c.attribute, value));
            EXPECT_EQ(level->getMaxDirLightCount(), int32_t(c.stored));
        } else {
            kernel::Value value(c.given);
            ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(level.get(), c.attribute, value));
            const float stored = c.attribute[4] == 'S' ? level->getWindStrength() : level->getWindFrequency();
            EXPECT_FLOAT_EQ(stored, c.stored);
        }
    }

    auto fresh = make<Nlevelconfig>("Nlevelconfig");
    TiXmlElement plain("node");
    fresh->writeAttribute(&plain);
    EXPECT_EQ(plain.Attribute("FogNear"), nullptr);
    EXPECT_EQ(plain.Attribute("FogFar"), nullptr);
    fresh->setFogNear(299.0f);
    TiXmlElement changed("node");
    fresh->writeAttribute(&changed);
    EXPECT_STREQ(changed.Attribute("FogNear"), "299.000000");
}

TEST_F(LevelConfigTest, TheLevelResetDiffersFromConstructionAndKeepsTheFixedView) {
    auto level = parse(kLevel);
    mat44 placed;
    placed.MakeTranslation(1, 2, 3);
    level->setMatrix(placed);
    level->reset();
    EXPECT_FLOAT_EQ(level->getFogNear(), 150.0f);
    EXPECT_FLOAT_EQ(level->getFogFar(), 300.0f);
    EXPECT_FLOAT_EQ(level->getVFNear(), 0.1f);
    EXPECT_FLOAT_EQ(level->getVFFar(), 1000.0f);
    EXPECT_TRUE(level->getLights().empty());
    EXPECT_TRUE(level->getSoundSources().empty());
    EXPECT_TRUE(level->getMusicList().empty());
    expectVec(level->getAmbientColor(), 1, 1, 1);
    expectVec(level->getFogColor(), 1, 1, 1);
    EXPECT_FLOAT_EQ(level->getWindStrength(), 0.2f);
    EXPECT_FLOAT_EQ(level->getWindFrequency(), 0.2f);
    expectVec(level->getWindDirection(), 1, 0, 0);
    expectVec(level->getFixedViewEye(), 1, 2, 3);
    EXPECT_EQ(level->getMaxDirLightCount(), 3);
    EXPECT_FLOAT_EQ(level->getMatrix().m[13], 2.0f);

    auto fresh = make<Nlevelconfig>("Nlevelconfig");
    EXPECT_FLOAT_EQ(fresh->getFogNear(), 300.0f);
    EXPECT_FLOAT_EQ(fresh->getFogFar(), 500.0f);
    EXPECT_FLOAT_EQ(fresh->getVFFar(), 200.0f);
}

// Stands in for the node library's black background: culled in, it sets the
// switch.
class BlackBackground : public Node {
public:
    void cull(kernel::l3Object*, RenderQueue*) override { setBlackBackground(true); }
};

TEST_F(LevelConfigTest, CullWritesTheQueueAndTheBlackBackgroundSkipsTheChildrenForOnePass) {
    auto level = parse(kLevel);
    level->setMatrix(translation(100, 0, 0));
    auto child = make<QueuingNode>("QueuingNode");
    level->addChild(child.get());
    kernel::l3Kernel_RegisterClass("BlackBackGround", &createStub<BlackBackground>, &destroyStub<BlackBackground>,
                                   Node::Node_ScriptInterface::instance());
    auto black = make<BlackBackground>("BlackBackGround");
    auto scene = make<Group>("Group");
    scene->addChild(black.get());
    scene->addChild(level.get());

    RenderQueue queue;
    queue.cullFlags = 4;  // no frustum test
    scene->cull(nullptr, &queue);
    EXPECT_FLOAT_EQ(queue.fogStart, 10.0f);
    EXPECT_FLOAT_EQ(queue.fogEnd, 90.0f);
    EXPECT_FLOAT_EQ(queue.fogColour.m[1], 0.25f);
    EXPECT_FLOAT_EQ(queue.ambient.m[2], 0.75f);
    EXPECT_FLOAT_EQ(queue.windStrength, 1.5f);
    EXPECT_FLOAT_EQ(queue.windDirection.m[2], 1.0f);
    ASSERT_EQ(queue.lightCount, 2);
    EXPECT_EQ(queue.lights[0].type, 3);
    EXPECT_FLOAT_EQ(queue.lights[1].spotCutoff, 30.0f);
    EXPECT_EQ(child->culled, 0);
    EXPECT_FALSE(isBlackBackgroundOn());

    // Without the black background the children are culled, with no
    // transform of the level's own.
    black->setShow(0);
    scene->removeChild(black.get());
    queue.reset();
    queue.cullFlags = 4;
    scene->cull(nullptr, &queue);
    EXPECT_EQ(child->culled, 1);
    EXPECT_FLOAT_EQ(child->getCachedWorldMatrix().m[12], 0.0f);

    level->setShow(0);
    queue.reset();
    scene->cull(nullptr, &queue);
    EXPECT_EQ(child->culled, 1);
    EXPECT_EQ(queue.lightCount, 0);
}

TEST_F(LevelConfigTest, FindLevelConfigSearchesDepthFirst) {
    auto top = make<Group>("Group");
    auto first = make<Group>("Group");
    auto second = make<Group>("Group");
    auto deep = make<Nlevelconfig>("Nlevelconfig");
    auto later = make<Nlevelconfig>("Nlevelconfig");
    top->addChild(first.get());
    top->addChild(second.get());
    second->addChild(deep.get());
    top->addChild(later.get());
    EXPECT_EQ(findLevelConfig(top.get()), deep.get());
    auto inFirst = make<Nlevelconfig>("Nlevelconfig");
    first->addChild(inFirst.get());
    EXPECT_EQ(findLevelConfig(top.get()), inFirst.get());
    EXPECT_EQ(findLevelConfig(deep.get()), deep.get());
    EXPECT_EQ(findLevelConfig(make<Node>("Node").get()), nullptr);
    EXPECT_EQ(findLevelConfig(nullptr), nullptr);
}

}  // namespace
}  // namespace ferro::test
