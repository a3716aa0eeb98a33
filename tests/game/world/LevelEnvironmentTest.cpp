// The level environment on a scene the test builds: a configuration with
// ambient, fog and two lights inside a group, two Nconstpos groups of lit
// objects (one black), and a scene without configuration.
#include "game/world/LevelEnvironment.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/scene/files/EngineClasses.h"
#include "game/app/MyView.h"
#include "kernel/server/KernelApi.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;
using vexel::math::vec3;
using vexel::math::vec4;

// Creates the object by its registered name and holds it in an AutoRef. The check is not fatal: a
// failed creation is reported with the class name, and the reference is returned all the same.
template <class T>
vexel::utils::AutoRef<T> make(const char* className) {
    vexel::utils::AutoRef<T> made(vexel::kernel::l3Kernel_CreateObject(className, nullptr));
    EXPECT_TRUE(made) << className;
    return made;
}

// Values that are easy to halve: at a factor of 0.5 the fog colour becomes (0.1,0.2,0.3) and the
// first light (0.5,0.25,0.125).
constexpr const char* kConfig = R"xml(<node>
    <fog near="10" far="90" color="(0.2,0.4,0.6)" />
    <ambient color="(0.8,0.6,0.4)" />
    <light type="3"><diffuse value="1,0.5,0.25,1" /></light>
    <light type="3"><diffuse value="0.5,0.5,0.5,1" /></light>
    <viewfrustum near="0.5" far="900" />
</node>)xml";

void expectColour(const vec3& actual, float r, float g, float b) {
    EXPECT_FLOAT_EQ(actual[0], r);
    EXPECT_FLOAT_EQ(actual[1], g);
    EXPECT_FLOAT_EQ(actual[2], b);
}

class LevelEnvironmentTest : public ::testing::Test {
protected:
    // Builds root -> level -> config, with both Nconstpos holders directly under root, so the
    // configuration lies one group deep and has to be searched for. Classes are registered first
    // because make() creates objects by name.
    void SetUp() override {
        registerEngineClasses();
        root = make<Ntransform>("Ntransform");
        level = make<Group>("Group");
        config = make<Nlevelconfig>("Nlevelconfig");
        TiXmlDocument document;
        document.Parse(kConfig);
        ASSERT_TRUE(config->loadAttribute(document.RootElement()));
        config->setBGMusic({"/data/sound/town.ogg"});
        level->addChild(config.get());
        root->addChild(level.get());
        // Iterates over addresses so that the new objects land in the fixture's own members; a
        // list of the references themselves would only fill copies.
        for (auto* holder : {&firstHolder, &secondHolder}) {
            *holder = make<Nconstpos>("Nconstpos");
            root->addChild(holder->get());
        }
        lit = make<Ntransform>("Ntransform");
        lit->setNodeColorRGB(0.4f, 0.6f, 0.8f);
        black = make<Ntransform>("Ntransform");
        // Any factor times zero stays zero, so only a special rule for black can make this node
        // react to ChangeAmbient.
        black->setNodeColorRGB(0.0f, 0.0f, 0.0f);
        other = make<Ntransform>("Ntransform");
        other->setNodeColorRGB(1.0f, 1.0f, 1.0f);
        firstHolder->addChild(lit.get());
        firstHolder->addChild(black.get());
        secondHolder->addChild(other.get());
    }

    MyView view;
    vexel::utils::AutoRef<Ntransform> root;
    vexel::utils::AutoRef<Group> level;
    vexel::utils::AutoRef<Nlevelconfig> config;
    vexel::utils::AutoRef<Nconstpos> firstHolder, secondHolder;
    vexel::utils::AutoRef<Ntransform> lit, black, other;
};

TEST_F(LevelEnvironmentTest, ChangeAmbientStartsFromTheColoursAsLoaded) {
    LevelEnvironment environment(view);
    // The first Update binds the configuration and passes its viewfrustum to the camera and its
    // music to the view.
    environment.Update(root.get());
    ASSERT_EQ(environment.config(), config.get());
    EXPECT_FLOAT_EQ(view.getCamera().getNear(), 0.5f);
    EXPECT_FLOAT_EQ(view.getCamera().getFar(), 900.0f);
    EXPECT_EQ(view.getMusicList(), std::vector<std::string>{"/data/sound/town.ogg"});

    // Each factor applies to the recorded colours, not to the current ones: ambient red goes from
    // 0.8 to 0.4 and stays there on the second call, where a cumulative change would give 0.2.
    environment.ChangeAmbient(0.5f);
    environment.ChangeAmbient(0.5f);  // half, not a quarter
    expectColour(config->getAmbientColor(), 0.4f, 0.3f, 0.2f);
    expectColour(config->getFogColor(), 0.1f, 0.2f, 0.3f);
    ASSERT_EQ(config->getLights().size(), 2u);
    EXPECT_FLOAT_EQ(config->getLights()[0].desc.diffuse[0], 0.5f);
    EXPECT_FLOAT_EQ(config->getLights()[0].desc.diffuse[2], 0.125f);
    EXPECT_FLOAT_EQ(config->getLights()[1].desc.diffuse[1], 0.25f);
    // Lit objects are scaled in both holders: 0.4 to 0.2 and 0.8 to 0.4 in the first, 1.0 to 0.5
    // in the second.
    EXPECT_FLOAT_EQ(lit->getNodeColor()[0], 0.2f);
    EXPECT_FLOAT_EQ(lit->getNodeColor()[2], 0.4f);
    EXPECT_FLOAT_EQ(other->getNodeColor()[1], 0.5f);
    EXPECT_FLOAT_EQ(black->getNodeColor()[0], 0.5f);  // recorded as white

    // A factor of 1 brings back the loaded colours, except for the black node, which ends up
    // white.
    environment.ChangeAmbient(1.0f);
    expectColour(config->getAmbientColor(), 0.8f, 0.6f, 0.4f);
    EXPECT_FLOAT_EQ(config->getLights()[0].desc.diffuse[1], 0.5f);
    EXPECT_FLOAT_EQ(lit->getNodeColor()[1], 0.6f);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(black->getNodeColor()[i], 1.0f) << i;

    // Bound: a later frame reads nothing again.
    config->setAmbientColor(vec3(0.0f, 0.0f, 0.0f));
    // Had this Update recorded the colours again, the zero ambient set above would be the new base
    // and the next ChangeAmbient would leave it at zero.
    environment.Update(root.get());
    environment.ChangeAmbient(1.0f);
    expectColour(config->getAmbientColor(), 0.8f, 0.6f, 0.4f);
}

TEST_F(LevelEnvironmentTest, WithoutAConfigurationEveryFrameTakesTheDefaultsAndKeepsTheMusic) {
    // The fixture's own reference keeps the removed configuration alive, so it can be added again
    // further down.
    level->removeChild(config.get());
    view.PlayMusic(nullptr);
    const std::vector<std::string> before = view.getMusicList();
    LevelEnvironment environment(view);
    for (int frame = 0; frame < 2; ++frame) {
        // Spoils the camera before each Update, so the second frame has to write the defaults
        // itself and cannot pass on values left by the first.
        view.getCamera().setPerspective(1.0f, 1.0f, 3.0f, 4.0f);
        environment.Update(root.get());
        EXPECT_EQ(environment.config(), nullptr);
        EXPECT_FLOAT_EQ(view.getCamera().getNear(), LevelEnvironment::kDefaultNear);
        EXPECT_FLOAT_EQ(view.getCamera().getFar(), LevelEnvironment::kDefaultFar);
    }
    EXPECT_EQ(view.getMusicList(), before);
    environment.ChangeAmbient(0.5f);  // nothing to change
    // Still 0.4 and not 0.2: with no configuration bound, the lit objects are left alone too.
    EXPECT_FLOAT_EQ(lit->getNodeColor()[0], 0.4f);

    // The configuration arrives late: the next frame binds it.
    level->addChild(config.get());
    environment.Update(root.get());
    EXPECT_EQ(environment.config(), config.get());

    // An emptied root forgets everything.
    root->removeAllChildren();
    // The fixture still holds the configuration object, so the null below shows that Reset dropped
    // the binding, not that the object is gone.
    environment.Reset(root.get());
    EXPECT_EQ(environment.config(), nullptr);
}

TEST_F(LevelEnvironmentTest, TheDefaultConfigurationIsOneObject) {
    LevelEnvironment first(view), second(view);
    // GetConfig falls back to a shared object where config() returns null. Binding belongs to each
    // environment: after first.Update only first leaves the fallback.
    Nlevelconfig* fallback = first.GetConfig();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(second.GetConfig(), fallback);
    first.Update(root.get());
    EXPECT_EQ(first.GetConfig(), config.get());
    EXPECT_EQ(second.GetConfig(), fallback);
}

}  // namespace
}  // namespace ferro::test
