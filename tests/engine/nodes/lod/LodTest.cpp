// The level-of-detail node with real LOD files in a host folder mounted
// into the file tree, loaded on the loader thread (background loading on)
// and on the calling thread (off).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/nodes/lod/LodLoader.h"
#include "engine/nodes/lod/LodNodeClasses.h"
#include "engine/nodes/lod/Nlod.h"
#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

// Three levels told apart by their "Desc"; each queues itself when culled.
const char* kThreeLevels =
    "<root showfar=\"0\">"
    "<node class=\"QueuingNode\" Desc=\"near\" loddistance=\"10\" refaabb=\"0,0,0,1,1,1\"/>"
    "<node class=\"QueuingNode\" Desc=\"middle\" loddistance=\"50\" refaabb=\"0,0,0,2,2,2\"/>"
    "<node class=\"QueuingNode\" Desc=\"far\" loddistance=\"200\" refaabb=\"0,0,0,3,3,3\"/>"
    "</root>";

// Fixture shared by the node tests. A test writes a LOD file into the mounted folder, makes a node
// for it with lodFor, calls load until the levels exist, and then culls from chosen camera
// positions to see which level queued itself. The loading mode is not set here, so each test sets
// it before its first load.
class LodTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        // The class names in a LOD file have to be known before it is loaded: an entry with an
        // unknown class builds no level, as the "NoSuchClass" entry further down shows.
        fillLodNodeEngineClasses();
        registerEngineClasses();
        // A plain Group is enough here. The loader builds nodes for its entries only when an
        // object of this name exists, which the last fixture test checks by removing it.
        device = make<Group>("Group", "$RenderDevice");
        write("three.lod", kThreeLevels);
    }
    void TearDown() override {
        device.reset();
        SceneFileTest::TearDown();
    }

    // Makes the node but does not load it. The path is the one in the file tree, so a file written
    // as "three.lod" is asked for as "/game/three.lod". An empty path gives a node that never gets
    // levels.
    utils::AutoRef<Nlod> lodFor(const char* path) {
        utils::AutoRef<Nlod> lod = make<Nlod>("Nlod");
        lod->setFile(path);
        lod->setCullDistance(-1.0f);  // never too far: only the level choice is under test
        return lod;
    }
    // Loads until the levels are built, within a bounded time.
    bool loadLevels(Nlod& lod) {
        // load is called again and again because with background loading it returns false until
        // the file has arrived. The frame budget is renewed before each try, as for a new frame,
        // so that earlier tries do not count against this one.
        return eventually([&] {
            kernel::vxRes::resetFrameBudget();
            return lod.load(device.get(), nullptr);
        });
    }
    // One cull with the camera at that position; the Desc of what was queued.
    std::vector<std::string> cullFrom(Node* node, const vec3& eye) {
        camera.setMatrix(translation(eye.m[0], eye.m[1], eye.m[2]));
        // Without the reset, items from an earlier cull would still be in the queue, and the
        // comparisons with a single name would fail from the second cull on.
        camera.resetQueue();
        camera.getRenderQueue()->cullFlags = 4;  // no frustum test
        camera.cullInto(node, nullptr);
        std::vector<std::string> queued;
        // Only the plain items of layer 1 are read, which is where QueuingNode puts itself.
        // Anything queued elsewhere would not show up in the result.
        for (RenderItem* item : camera.getRenderQueue()->layers[1].plainItems)
            queued.push_back(item->node->getDesc());
        return queued;
    }
    static std::vector<std::string> descs(const Nlod& lod) {
        std::vector<std::string> out;
        for (size_t i = 0; i < lod.getLevelCount(); ++i) out.push_back(lod.getLevel(i)->getDesc());
        return out;
    }

    utils::AutoRef<Group> device;
    Camera camera;
};

TEST_F(LodTest, BackgroundLoadingParsesOnTheLoaderThreadAndTheDistanceTableChoosesTheLevel) {
    kernel::l3Kernel_SetAsyncLoading(true);
    utils::AutoRef<Nlod> lod = lodFor("/game/three.lod");
    // The first call only puts the request in. The loader exists from then on, which is why its
    // state can be watched below.
    EXPECT_FALSE(lod->load(device.get(), nullptr)) << "nothing is ready in the call that requests the file";
    ASSERT_NE(lod->getLoader(), nullptr);
    // Only the loader thread takes the resource from "opening" to "read".
    ASSERT_TRUE(eventually([&] { return lod->getLoader()->getState() >= kernel::vxRes::kStateRead; }));
    // A file that is read does not give the node its levels yet: they are built inside a later
    // call of load.
    ASSERT_TRUE(loadLevels(*lod));
    EXPECT_EQ(descs(*lod), (std::vector<std::string>{"near", "middle", "far"}));
    EXPECT_FALSE(lod->getShowFar());
    EXPECT_EQ(lod->getLoader()->getEntries().size(), 3u) << "the loader built a node per entry";

    struct Case {
        float distance;
        const char* level;
    };
    // The limits 10, 50 and 200 are inclusive: 10 is still "near" and 50 still "middle", while
    // 50.5 passes to "far". At 250 every limit is exceeded and the last level stays in use. The
    // final 5 goes back from "far" to "near", so the choice does not depend on the level before.
    for (const Case& c : {Case{0, "near"}, Case{10, "near"}, Case{30, "middle"}, Case{50, "middle"},
                          Case{50.5f, "far"}, Case{200, "far"}, Case{250, "far"}, Case{5, "near"}}) {
        // The camera moves along y only, so its distance from the origin is exactly c.distance.
        EXPECT_EQ(cullFrom(lod.get(), vec3(0, c.distance, 0)), std::vector<std::string>{c.level})
            << "camera distance " << c.distance;
        EXPECT_EQ(lod->getChildCount(), 1u) << "only the chosen level is attached";
        EXPECT_EQ(lod->getChild(0)->getDesc(), c.level);
    }
}

TEST_F(LodTest, SynchronousLoadingAMissingLimitAndTheOriginRule) {
    kernel::l3Kernel_SetAsyncLoading(false);
    // The second level has no limit of its own: it takes the first's 100,
    // and so is only ever chosen beyond 100, as the last level.
    write("two.lod",
          "<root>"
          "<node class=\"QueuingNode\" Desc=\"a\" loddistance=\"100\"/>"
          "<node class=\"QueuingNode\" Desc=\"b\"/>"
          "</root>");
    utils::AutoRef<Nlod> lod = lodFor("/game/two.lod");
    ASSERT_TRUE(lod->load(device.get(), nullptr)) << "loaded at once with background loading off";
    EXPECT_FALSE(lod->getShowFar()) << "copied from the loader: false without \"showfar\"";
    ASSERT_EQ(lod->getLevelCount(), 2u);
    EXPECT_EQ(lod->getLevelDistance(0), 100.0f);
    EXPECT_EQ(lod->getLevelDistance(1), 100.0f);
    // 100 is within the first level's inclusive limit. 101 is beyond both limits of 100, so no
    // level matches and the last one is taken.
    EXPECT_EQ(cullFrom(lod.get(), vec3(100, 0, 0)), std::vector<std::string>{"a"});
    EXPECT_EQ(cullFrom(lod.get(), vec3(101, 0, 0)), std::vector<std::string>{"b"});

    // The distance is the camera's from the origin of its space, not from
    // the node: levels 1000 units out with the camera right beside them
    // choose by 1000.
    write("out.lod",
          "<root>"
          "<node class=\"QueuingNode\" Desc=\"a\" loddistance=\"100\" refaabb=\"1000,0,0,1,1,1\"/>"
          "<node class=\"QueuingNode\" Desc=\"b\" loddistance=\"2000\" refaabb=\"1000,0,0,1,1,1\"/>"
          "</root>");
    utils::AutoRef<Nlod> out = lodFor("/game/out.lod");
    ASSERT_TRUE(out->load(device.get(), nullptr));
    // The camera is 1 unit from the box centre but 1001 from the origin: over 100, under 2000, so
    // "b". In the next line it is 1 unit from the origin and about 1000 from the box, and gets
    // "a".
    EXPECT_EQ(cullFrom(out.get(), vec3(1001, 0, 0)), std::vector<std::string>{"b"});
    EXPECT_EQ(cullFrom(out.get(), vec3(0, 1, 0)), std::vector<std::string>{"a"});

    // Under a transform node the camera is in the transform's space, as for
    // the base distance test: there the origin is the transform's.
    utils::AutoRef<Ntransform> placed = make<Ntransform>("Ntransform");
    placed->setMatrix(translation(1000, 0, 0));
    placed->addChild(lod.get());
    // In the transform's space the camera is at 1001 - 1000 = 1, within 100, so "a". At 1200 it is
    // at 200, beyond 100, so "b". With untransformed positions both culls would give "b".
    EXPECT_EQ(cullFrom(placed.get(), vec3(1001, 0, 0)), std::vector<std::string>{"a"});
    EXPECT_EQ(cullFrom(placed.get(), vec3(1200, 0, 0)), std::vector<std::string>{"b"});
}

TEST_F(LodTest, DetachedLevelsFollowColourCullDistanceAndEvents) {
    kernel::l3Kernel_SetAsyncLoading(false);
    utils::AutoRef<Nlod> lod = lodFor("/game/three.lod");
    ASSERT_TRUE(lod->load(device.get(), nullptr));
    // This cull attaches level 0 alone. Levels 1 and 2 are not children of the node, so what is
    // set on the node below must reach them through its list of levels.
    ASSERT_EQ(cullFrom(lod.get(), vec3(0, 0, 0)), std::vector<std::string>{"near"});
    ASSERT_EQ(lod->getChildCount(), 1u);

    lod->setNodeColor(vec4(0.5f, 0.25f, 1.0f, 0.75f));
    lod->setCullDistance(33.0f);
    // The handler sits on "far", one of the detached levels, so passing the event to the children
    // alone would not reach it.
    auto handler = lod->getLevel(2)->addEventHandler("hit", "x");
    lod->fireEvent("hit", lod.get());
    for (size_t i = 0; i < lod->getLevelCount(); ++i) {
        const vec4& c = lod->getLevel(i)->getNodeColor();
        EXPECT_EQ(std::vector<float>(c.m, c.m + 4), (std::vector<float>{0.5f, 0.25f, 1.0f, 0.75f})) << "level " << i;
        EXPECT_EQ(lod->getLevel(i)->getCullDistance(), 33.0f) << "level " << i;
    }
    auto* stub = dynamic_cast<StubEventHandler*>(handler.get());
    ASSERT_NE(stub, nullptr);
    ASSERT_EQ(stub->fired.size(), 1u) << "a detached level receives the event";
    EXPECT_EQ(stub->fired[0].first, lod.get());
}

TEST_F(LodTest, TheBoundIsTheCurrentLevelsAndANodeWithoutLevelsKeepsItsOwn) {
    kernel::l3Kernel_SetAsyncLoading(false);
    utils::AutoRef<Nlod> empty = lodFor("");
    empty->setBoundCentre(vec3(1, 2, 3));
    // The width is the full size of the box, so 4 gives the half extent of 2 expected below.
    empty->setBoundWidth(vec3(4, 4, 4));
    EXPECT_FALSE(empty->load(device.get(), nullptr));
    EXPECT_TRUE(cullFrom(empty.get(), vec3(0, 0, 0)).empty());
    // Forces the bound to be worked out again. With no level to take it from, the node must keep
    // the centre and width set above.
    empty->invalidateBound(true);
    const Box kept = empty->getBound();
    EXPECT_EQ(kept.centre.m[1], 2.0f);
    EXPECT_EQ(kept.halfExtent.m[0], 2.0f);

    utils::AutoRef<Nlod> lod = lodFor("/game/three.lod");
    ASSERT_TRUE(lod->load(device.get(), nullptr));
    EXPECT_EQ(lod->getBound().halfExtent.m[0], 1.0f) << "level 0's box before any choice";
    // 30 is over 10 and within 50, so "middle" becomes current and the bound grows from its half
    // extent of 1 to 2.
    ASSERT_EQ(cullFrom(lod.get(), vec3(0, 30, 0)), std::vector<std::string>{"middle"});
    EXPECT_EQ(lod->getBound().halfExtent.m[0], 2.0f);
    PickQuery query;
    // The ray starts at z = -10 and runs along +z for 100 units, through the origin where all the
    // boxes are centred, so it meets both the node's box and the level's.
    query.origin = vec3(0, 0, -10);
    query.direction = vec3(0, 0, 1);
    query.length = 100.0f;
    lod->pick(query);
    ASSERT_EQ(query.hits.size(), 2u) << "the node's box, then the current level";
    EXPECT_EQ(query.hits[1].node.get(), lod->getLevel(1));
}

TEST_F(LodTest, SettingTheSamePathReloadsAndBrokenFilesNeverBecomeReady) {
    kernel::l3Kernel_SetAsyncLoading(false);
    utils::AutoRef<Nlod> lod = lodFor("/game/three.lod");
    ASSERT_TRUE(lod->load(device.get(), nullptr));
    cullFrom(lod.get(), vec3(0, 0, 0));
    // The reference keeps the old level alive across the reload. If it were freed, a new level
    // could get the same address and the comparison of pointers below would prove nothing.
    utils::AutoRef<Node> first(lod->getLevel(0));
    lod->setFile("/game/three.lod");
    ASSERT_TRUE(lod->load(device.get(), nullptr));
    ASSERT_EQ(lod->getLevelCount(), 3u);
    EXPECT_NE(lod->getLevel(0), first.get()) << "the levels were built again";
    // -1 means that no level is chosen. The cull before the reload had chosen level 0, so the
    // reload has to clear it.
    EXPECT_EQ(lod->getCurrentLevel(), -1);
    EXPECT_EQ(cullFrom(lod.get(), vec3(0, 0, 0)), std::vector<std::string>{"near"});

    // A level that builds nothing is dropped with its distance; the later
    // ones move up.
    write("gap.lod",
          "<root><node class=\"NoSuchClass\" loddistance=\"5\"/>"
          "<node class=\"QueuingNode\" Desc=\"kept\" loddistance=\"9\"/></root>");
    utils::AutoRef<Nlod> gap = lodFor("/game/gap.lod");
    ASSERT_TRUE(gap->load(device.get(), nullptr));
    ASSERT_EQ(descs(*gap), std::vector<std::string>{"kept"});
    EXPECT_EQ(gap->getLevelDistance(0), 9.0f);

    // Three ways to fail: XML that breaks off, a root element of another name, and an empty file.
    // The second call of load checks that a failed file does not become ready later.
    for (const char* text : {"<root><node class=\"QueuingNode\"", "<notroot/>", ""}) {
        write("bad.lod", text);
        utils::AutoRef<Nlod> bad = lodFor("/game/bad.lod");
        EXPECT_FALSE(bad->load(device.get(), nullptr)) << text;
        EXPECT_FALSE(bad->load(device.get(), nullptr)) << text;
        EXPECT_EQ(bad->getLevelCount(), 0u);
        // Each round uses the same path with new text. The cache is emptied so that the next round
        // does not get the resource of the round before.
        kernel::l3Resource_clearCache();
    }
    utils::AutoRef<Nlod> missing = lodFor("/game/missing.lod");
    EXPECT_FALSE(missing->load(device.get(), nullptr));
}

TEST_F(LodTest, WithoutARenderDeviceTheLoaderBuildsNoNodesAndTheLevelsStillCome) {
    kernel::l3Kernel_SetAsyncLoading(false);
    device.reset();
    // Shows that the fixture held the last reference, so the loader really finds no device.
    ASSERT_EQ(kernel::l3Kernel_FindObject("$RenderDevice"), nullptr);
    utils::AutoRef<Nlod> lod = lodFor("/game/three.lod");
    ASSERT_TRUE(lod->load(view.get(), nullptr)) << "the node builds its levels with the view of its own cull";
    EXPECT_EQ(descs(*lod), (std::vector<std::string>{"near", "middle", "far"}));
    ASSERT_EQ(lod->getLoader()->getEntries().size(), 3u) << "the entries stay, without nodes";
    EXPECT_EQ(lod->getLoader()->getEntries()[0].node.get(), nullptr);
}

TEST(LodFile, ParseTable) {
    bool showFar = false;
    std::vector<LodLoader::Entry> entries;
    ASSERT_TRUE(LodLoader::parse(kThreeLevels, std::strlen(kThreeLevels), showFar, entries));
    EXPECT_FALSE(showFar);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2].distance, 200.0f);
    EXPECT_STREQ(entries[2].element->Attribute("Desc"), "far");
    // The output variables are used again on purpose: showFar goes from false to true, as 7 is not
    // 0, and the three old entries must be replaced, not added to. The last node has no limit and
    // takes the 0 of the one before it.
    const std::string odd = "<root showfar=\"7\"><node loddistance=\"abc\"/><other/><node/></root>";
    ASSERT_TRUE(LodLoader::parse(odd.c_str(), odd.size(), showFar, entries));
    EXPECT_TRUE(showFar);
    ASSERT_EQ(entries.size(), 2u) << "only \"node\" children count";
    EXPECT_EQ(entries[0].distance, 0.0f) << "a non-numeric limit reads as 0";
    EXPECT_EQ(entries[1].distance, 0.0f);
}

}  // namespace
}  // namespace ferro::test
