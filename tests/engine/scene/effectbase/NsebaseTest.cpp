// Scene-effect base: the update timeline of its subtree, the skin loaded at
// the next cull after each change, its attributes.
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

// Counts the calls that reach it, so a test can tell on how many steps the effect passed its
// update down to its children.
class CountingNode : public Node {
public:
    void updateChildren(uint32_t, float) override { ++updates; }
    int updates = 0;
};

// The list is a static inside a function, so it outlives a single test and has to be emptied in
// SetUp.
struct SkinLog {
    static std::vector<std::string>& paths() {
        static std::vector<std::string> p;
        return p;
    }
    static kernel::ObjectRef load(kernel::l3Object*, const char* baseDir, const char* path, int32_t priority,
                                  int32_t, int32_t) {
        // One string per load, such as "/fx/|spark.skin|0"; a null base directory is written as
        // "-", because building a std::string from null is undefined.
        paths().push_back(std::string(baseDir ? baseDir : "-") + "|" + path + "|" + std::to_string(priority));
        return kernel::l3Kernel_CreateObject("Node");  // any object stands in for the material
    }
};

class NsebaseTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // Nsebase goes in under a test name but with its own script interface, so creation by name
        // and attribute access both work on it; CountingNode borrows the table of Node.
        kernel::l3Kernel_RegisterClass("TestSebase", &createStub<Nsebase>, &destroyStub<Nsebase>,
                                       Nsebase::Nsebase_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("CountingNode", &createStub<CountingNode>, &destroyStub<CountingNode>,
                                       Node::Node_ScriptInterface::instance());
        SkinLog::paths().clear();
        setSkinFileLoader(&SkinLog::load);
    }
    void TearDown() override {
        // The loader is installed through a free function and not owned by the fixture, so it is
        // taken out again before the scene goes down.
        setSkinFileLoader(nullptr);
        SceneTest::TearDown();
    }
};

TEST_F(NsebaseTest, ChildrenUpdateFromTheStartTimeUntilTheDurationHasPassed) {
    const struct {
        float start, duration;
        int updatesAfterTenSeconds;
    } cases[] = {
        // Half-second steps: elapsed 2.0 to 5.5 (the end is tested before
        // the step adds its time), then never again.
        {2.0f, 3.0f, 8},
        {0.0f, 0.0f, 20},
        {2.0f, 0.0f, 17},
    };
    for (const auto& c : cases) {
        utils::AutoRef<Nsebase> effect(kernel::l3Kernel_CreateObject("TestSebase"));
        utils::AutoRef<CountingNode> child(kernel::l3Kernel_CreateObject("CountingNode"));
        effect->addChild(child.get());
        effect->setStartTime(c.start);
        effect->setDuration(c.duration);
        // Twenty steps of 0.5 s make ten seconds. With start 2 the fourth step brings the elapsed
        // time to 2.0 and is the first to count, which leaves 17 of 20 when there is no end.
        for (int step = 0; step < 20; ++step) effect->update(500, 0.5f);
        EXPECT_EQ(child->updates, c.updatesAfterTenSeconds) << c.start << " " << c.duration;
        // A duration of 0 means no end, so such an effect is still running after ten seconds.
        EXPECT_EQ(effect->getRunState(), c.duration != 0 ? Nsebase::kFinished : Nsebase::kRunning);
        effect->removeAllChildren();
    }
}

TEST_F(NsebaseTest, StartTimeAndResetRestartTheEffect) {
    utils::AutoRef<Nsebase> effect(kernel::l3Kernel_CreateObject("TestSebase"));
    effect->setDuration(1.0f);
    // Six steps make 3 s, well past the 1 s duration, so the effect is finished before it is
    // reset.
    for (int step = 0; step < 6; ++step) effect->update(500, 0.5f);
    EXPECT_EQ(effect->getRunState(), Nsebase::kFinished);
    kernel::Value one(int32_t(1));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(effect.get(), "Reset", one));
    EXPECT_EQ(effect->getRunState(), Nsebase::kWaiting);
    EXPECT_EQ(effect->getElapsed(), 0.0f);
    // Runs it to its end a second time, so that the zero elapsed time below can only come from
    // setting "StartTime".
    for (int step = 0; step < 6; ++step) effect->update(500, 0.5f);
    kernel::Value start(0.5f);
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(effect.get(), "StartTime", start));
    EXPECT_EQ(effect->getElapsed(), 0.0f);
    // 0.1 s is short of the new start at 0.5 s, so the effect has to wait again.
    effect->update(100, 0.1f);
    EXPECT_EQ(effect->getRunState(), Nsebase::kWaiting);
    kernel::Value read;
    ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(effect.get(), "Reset", read));
    EXPECT_EQ(*read.get<int32_t>(), 1);
}

TEST_F(NsebaseTest, SkinIsLoadedAtTheNextCullAfterEachChange) {
    utils::AutoRef<Nsebase> effect(kernel::l3Kernel_CreateObject("TestSebase"));
    effect->setCullDistance(-1);
    effect->setLoadPath("/fx/");
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.cullInto(effect.get(), nullptr);
    EXPECT_TRUE(SkinLog::paths().empty());  // no skin path
    effect->setSkinPath("spark.skin");
    camera.cullInto(effect.get(), nullptr);
    // Nothing changed since the cull before, so this one must not add a second entry to the log.
    camera.cullInto(effect.get(), nullptr);
    EXPECT_EQ(SkinLog::paths(), (std::vector<std::string>{"/fx/|spark.skin|0"}));
    EXPECT_NE(effect->getSkin(), nullptr);
    kernel::Value path("smoke.skin");
    // Setting the path through the attribute must ask for a new load just as the setter does.
    kernel::l3Kernel_SetObjectAttribute(effect.get(), "Skin", path);
    camera.cullInto(effect.get(), nullptr);
    EXPECT_EQ(SkinLog::paths().size(), 2u);
    // Without a loader the next cull drops the old skin and still counts the load as done:
    // isLoaded tells that the change was handled, not that a skin exists.
    setSkinFileLoader(nullptr);
    effect->setSkinPath("gone.skin");
    camera.cullInto(effect.get(), nullptr);
    EXPECT_EQ(effect->getSkin(), nullptr);
    EXPECT_TRUE(effect->isLoaded());
}

TEST_F(NsebaseTest, CullsLikeANodeAndListsItsOwnAttributesFirst) {
    utils::AutoRef<Nsebase> effect(kernel::l3Kernel_CreateObject("TestSebase"));
    auto child = make<QueuingNode>("QueuingNode");
    child->setCullDistance(-1);
    // The child would pass the mask by itself, so a count of 0 below shows that the effect stopped
    // the cull before its children.
    child->setCastShadow(1);
    effect->addChild(child.get());
    effect->setCullDistance(-1);
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.setItemFlags(4);
    camera.cullInto(effect.get(), nullptr);  // the mask applies to the effect itself
    EXPECT_EQ(child->culled, 0);
    effect->setCastShadow(1);
    camera.cullInto(effect.get(), nullptr);
    EXPECT_EQ(child->culled, 1);

    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    EXPECT_EQ(factory->getAttributeCount("TestSebase"), 7u + 11u + 2u);
    EXPECT_EQ(factory->getAttribute("TestSebase", 0u)->getName(), "Reset");
    EXPECT_FALSE(factory->getAttribute("TestSebase", "Pause")->isPersistent());
    EXPECT_EQ(factory->getAttribute("TestSebase", "Skin")->getHint(), "filename filter=skin file|*.skin;*.skinb");
    // Entries 0 to 6 are the effect's own seven, so index 7 is the first one that follows them.
    EXPECT_EQ(factory->getAttribute("TestSebase", 7u)->getName(), "NodeColor");
    kernel::Value width(vec3(2, 4, 6));
    kernel::l3Kernel_SetObjectAttribute(effect.get(), "AABBWidth", width);
    EXPECT_FLOAT_EQ(effect->getBoundWidth()[1], 4.0f);
    // The pointer is cast to Node before void, since a base part may lie at another address than
    // the whole object and void pointers compare by address alone.
    EXPECT_EQ(effect->owner, static_cast<void*>(static_cast<Node*>(effect.get())));
    effect->removeAllChildren();
}

TEST_F(NsebaseTest, CloneCopiesPersistentAttributesOnly) {
    utils::AutoRef<Nsebase> effect(kernel::l3Kernel_CreateObject("TestSebase"));
    effect->setPause(1);
    effect->setDuration(4.0f);
    effect->setSkinPath("spark.skin");
    auto copy = effect->clone(nullptr);
    auto* other = dynamic_cast<Nsebase*>(copy.get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getDuration(), 4.0f);
    EXPECT_EQ(other->getSkinPath(), "spark.skin");
    EXPECT_FALSE(other->isPaused());  // "Pause" is transient
    // The source is never culled here, so the single entry belongs to the copy; its base directory
    // is "-" as no load path was set.
    EXPECT_EQ(SkinLog::paths(), (std::vector<std::string>{"-|spark.skin|0"}));  // loaded by the clone
}

}  // namespace
}  // namespace ferro::test
