// Clusters loading real scene files and other files, restarting their
// timed nodes and pausing their trails.
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/Ncluster.h"
#include "engine/nodes/effects/Ndynatape.h"
#include "engine/nodes/effects/Ntape.h"
#include "engine/nodes/effects/Ntransdyna.h"
#include "engine/nodes/soup/Npolygonsoup.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/LogCapture.h"
#include "kernel/server/Resource.h"
#include "kernel/runtime/Time.h"
#include "kernel/objects/Value.h"

namespace ferro::test {
namespace {

// Three top-level elements of which two become children: the tag name matches in either case, so
// NODE counts, while the element named other is skipped. That is why the tests below expect 2
// children from this text.
const char* const kScene =
    "<node class=\"Ntransdyna\" Duration=\"4\"><node class=\"CountingGroup\"/></node>\n"
    "<NODE class=\"Group\"/>\n"
    "<other class=\"Group\"/>\n";

// Gives each test a new cluster with no file set. Setting a file only marks the cluster for
// loading; the tests then call cull(), which does the load and reports whether the cluster has
// settled.
class ClusterTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        cluster = make<Ncluster>("Ncluster");
        ASSERT_TRUE(cluster);
    }
    void TearDown() override {
        // The fixture object outlives TearDown, so without this the member would release the node
        // only after the base fixture has been torn down.
        cluster.reset();
        EffectNodeTest::TearDown();
    }

    // One frame's cull; the cluster's readiness.
    bool cull() {
        // The queue lives for this one call. The tests want the load that the cull triggers, not
        // the draws, and readiness is read afterwards because the cull can change it.
        RenderQueue queue;
        cluster->cull(view.get(), &queue);
        return cluster->isLoaded();
    }

    utils::AutoRef<Ncluster> cluster;
};

// The parameter is the loading mode: true reads files on the loader thread, false reads them
// inside the cull.
class ClusterSceneFileTest : public ClusterTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClusterSceneFileTest, SceneFilesWithCapitalisedExtensionsLoadAtTheFirstCull) {
    const bool background = GetParam();
    // A folder of its own per mode: loaded scene files stay in the process's
    // resource cache under their path, and a cached file would not be read
    // in the background at all.
    const std::string folder = background ? "bg" : "fx";
    std::filesystem::create_directories(dir.path() / folder);
    // The names on disk keep their capitals while the cluster reports its path in lower case, so
    // the load also shows that the lowered path still finds the file.
    write(folder + "/Fire.CLUSTER", kScene);
    write(folder + "/Smoke.3Sg", kScene);
    kernel::l3Kernel_SetAsyncLoading(background);
    // The frames before this case ran quickly and their last one was slow:
    // finishing waits for a frame that is not.
    static uint32_t fakeNow;
    // The fake clock starts 600 ms back so that it never passes the real one. Four frames fall at
    // -600, -584, -568 and -552 ms; the loop leaves -536, and adding 500 puts the slow frame at
    // -36 ms, 516 ms after the one before it. The variable is static because a lambda without
    // captures can reach no ordinary local.
    fakeNow = static_cast<uint32_t>(::l3Kernel_GetTimeMs()) - 600;
    server->setClock([] { return fakeNow; });
    for (int i = 0; i < 4; ++i, fakeNow += 16) kernel::l3Kernel_UpdateFrame();
    fakeNow += 500;
    kernel::l3Kernel_UpdateFrame();
    server->setClock(nullptr);
    // Each pair holds the path as set and the path the cluster should report after its cull.
    const std::pair<std::string, std::string> files[] = {
        {"/game/" + folder + "/Fire.CLUSTER", "/game/" + folder + "/fire.cluster"},
        {"/game/" + folder + "/Smoke.3Sg", "/game/" + folder + "/smoke.3sg"},
    };
    for (const auto& [path, lowered] : files) {
        SCOPED_TRACE(path);
        cluster = make<Ncluster>("Ncluster");
        cluster->setFile(path);
        // Setting the file builds nothing by itself; children appear only once a cull has run.
        EXPECT_EQ(cluster->getChildCount(), 0u);
        bool ready = cull();
        EXPECT_EQ(cluster->getFile(), lowered);
        // In the background the file is read by the loader thread; the
        // cluster stays unready (and draws nothing) until it is. Frames
        // tick as the view's idle step ticks them: a read file is finished
        // only in a frame that was not slower than the average, and the
        // frame statistics are whatever the process's last frames left.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline turns a load that never finishes into a failed assertion below instead of a
        // hung test.
        while (!ready && std::chrono::steady_clock::now() < deadline) {
            // In immediate mode the first cull must already be enough, so entering this loop at
            // all is a failure there.
            EXPECT_TRUE(background);
            EXPECT_EQ(cluster->getChildCount(), 0u);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            kernel::l3Kernel_UpdateFrame();
            ready = cull();
        }
        ASSERT_TRUE(ready);
        ASSERT_EQ(cluster->getChildCount(), 2u);
        auto* dyna = dynamic_cast<Ntransdyna*>(cluster->getChild(0));
        ASSERT_NE(dyna, nullptr);
        EXPECT_FLOAT_EQ(dyna->getDuration(), 4.0f);
        EXPECT_EQ(dyna->getChildCount(), 1u);
        EXPECT_STREQ(cluster->getChild(1)->getClassName(), "Group");
        // The load path is the folder of the file, with its closing slash and without the file
        // name.
        EXPECT_EQ(std::string(cluster->getLoadPath()), "/game/" + folder + "/");
        // Loaded once: later culls change nothing.
        cull();
        EXPECT_EQ(cluster->getChildCount(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Loading, ClusterSceneFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Background" : "Immediate";
                         });

// For an extension that is not a scene file's, the extension picks the node class and the new
// child receives the path. No such file is written here, and the child is expected all the same.
TEST_F(ClusterTest, OtherFilesBecomeOneChildOfTheirClassAndBadPathsLeaveItEmptyAndReady) {
    cluster->setFile("/game/Rocks/Big.PolygonSoup");
    // Without a view (no render device for a bound request) nothing can be
    // built: the load waits.
    EXPECT_FALSE(cluster->load(nullptr, nullptr));
    // A bound request has no view to load with, so it must leave the reload pending for the cull
    // that follows.
    static_cast<Node&>(*cluster).getBound();
    EXPECT_TRUE(cluster->isReloadPending());
    ASSERT_TRUE(cull());
    ASSERT_EQ(cluster->getChildCount(), 1u);
    auto* soup = dynamic_cast<Npolygonsoup*>(cluster->getChild(0));
    ASSERT_NE(soup, nullptr);
    EXPECT_EQ(soup->getFile(), "/game/rocks/big.polygonsoup");
    EXPECT_FLOAT_EQ(soup->getCullDistance(), -1.0f);

    // Three ways to fail: no extension, an extension that matches no class, and a scene file that
    // does not exist. The log text is compared with its line ending and the full stop after it.
    struct {
        const char* path;
        const char* line;
    } const bad[] = {
        {"/game/nodot", "[Ncluster::load]load /game/nodot faild.\r\n."},
        {"/game/lake.nosuchkind", "[Ncluster::load]load /game/lake.nosuchkind faild.\r\n."},
        {"/game/missing.cluster", "[Ncluster::load]load /game/missing.cluster faild.\r\n."},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.path);
        ScopedLogCapture log;
        cluster->setFile(b.path);
        EXPECT_TRUE(cull());
        // The second cull shows that a failed load counts as settled: it is not tried again, so
        // the line below is logged once, not twice.
        EXPECT_TRUE(cull());
        EXPECT_EQ(cluster->getChildCount(), 0u);
        EXPECT_EQ(log.count(b.line), 1);
    }
    // An empty path empties the cluster too.
    cluster->setFile("/game/Rocks/Big.PolygonSoup");
    // Gives the cluster a child first, so that the empty path has something to discard.
    cull();
    cluster->setFile("");
    EXPECT_TRUE(cull());
    EXPECT_EQ(cluster->getChildCount(), 0u);
}

TEST_F(ClusterTest, OnlyADifferentFileReloadsAndTheReloadDiscardsEveryChild) {
    write("a.cluster", kScene);
    write("b.cluster", "<node class=\"Ntape\"/>");
    cluster->setFile("/game/a.cluster");
    cull();
    ASSERT_EQ(cluster->getChildCount(), 2u);
    auto extra = make<Group>("Group");
    // A child added by hand, beside the two from the file, tells a reload from no reload: the
    // count stays 3 without one, and this child goes with one.
    cluster->addChild(extra.get());

    // A settled cluster's clone takes copies of its content and keeps them.
    utils::AutoRef<Node> copy = cluster->clone(view.get());
    auto* copied = dynamic_cast<Ncluster*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->getFile(), "/game/a.cluster");
    RenderQueue queue;
    // Culling the clone would expose a reload still pending in it: the file would be read again
    // and the copy of the extra child lost, leaving 2 children instead of 3.
    copied->cull(view.get(), &queue);
    EXPECT_EQ(copied->getChildCount(), 3u);

    cluster->setFile("/game/a.cluster");
    cull();
    EXPECT_EQ(cluster->getChildCount(), 3u);
    cluster->setFile("/game/b.cluster");
    // The old children stay until the next cull, which does the discarding and the loading
    // together.
    EXPECT_EQ(cluster->getChildCount(), 3u);
    cull();
    ASSERT_EQ(cluster->getChildCount(), 1u);
    EXPECT_STREQ(cluster->getChild(0)->getClassName(), "Ntape");
    // The local reference keeps the node alive after the reload, so its cleared parent link can be
    // checked.
    EXPECT_EQ(extra->getParent(), nullptr);
}

// The inner path differs from the outer only in case, so the check for a cluster of itself has to
// hold across case. The inner cluster ends up loaded but empty, which stops the nesting at one
// level, and its sibling group still loads.
TEST_F(ClusterTest, AClusterFileHoldingAClusterOfItselfLoadsOnce) {
    write("loop.cluster", "<node class=\"Ncluster\" file=\"/game/LOOP.cluster\"/><node class=\"Group\"/>");
    ScopedLogCapture log;
    cluster->setFile("/game/loop.cluster");
    ASSERT_TRUE(cull());
    ASSERT_EQ(cluster->getChildCount(), 2u);
    auto* inner = dynamic_cast<Ncluster*>(cluster->getChild(0));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getChildCount(), 0u);
    EXPECT_TRUE(inner->isLoaded());
    EXPECT_EQ(log.count("[Ncluster::load]load /game/loop.cluster faild: the file holds a cluster of itself."), 1);
}

TEST_F(ClusterTest, ACyclingClusterRestartsWhenEveryTimedNodeHasRunOut) {
    auto shortLife = make<Ntransdyna>("Ntransdyna");
    auto longLife = make<Ntransdyna>("Ntransdyna");
    auto holder = make<Group>("Group");
    shortLife->setDuration(1.0f);
    longLife->setDuration(2.0f);
    cluster->addChild(shortLife.get());
    // The longer node sits one group down, so the cluster must look below its direct children to
    // know when all have run out.
    holder->addChild(longLife.get());
    cluster->addChild(holder.get());
    kernel::Value on(int32_t(1));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(cluster.get(), "cycle", on));

    // Steps of 0.25 s: the long one runs out after 2.25 s, so the update at
    // 2.5 s restarts both together.
    int restartedAt = 0;
    for (int k = 1; k <= 12 && restartedAt == 0; ++k) {
        cluster->update(uint32_t(k * 250), 0.25f);
        // Elapsed time is also below 0.5 after the first update, hence k > 1. At k = 9 the long
        // node reaches 2.25 s and finishes; at k = 10 it reads 0.25 again.
        if (longLife->getElapsed() < 0.5f && k > 1) restartedAt = k;
    }
    EXPECT_EQ(restartedAt, 10);
    // The value is 0.25 and not 0 because the restarting update also advances the nodes by its own
    // step.
    EXPECT_FLOAT_EQ(shortLife->getElapsed(), 0.25f);
    EXPECT_FLOAT_EQ(longLife->getElapsed(), 0.25f);
    EXPECT_EQ(shortLife->getState(), Ntransdyna::kRunning);

    // A node of life 0 never runs out: no more cycles.
    auto endless = make<Ntransdyna>("Ntransdyna");
    cluster->addChild(endless.get());
    for (int k = 1; k <= 40; ++k) cluster->update(uint32_t(k * 250), 0.25f);
    // Forty more steps of 0.25 s add 10 s to the 0.25 s already there. Elapsed time goes on
    // counting after the node has finished, so a restart would show as a smaller value.
    EXPECT_FLOAT_EQ(longLife->getElapsed(), 10.25f);
    EXPECT_EQ(longLife->getState(), Ntransdyna::kFinished);
}

TEST_F(ClusterTest, ResetRestartsEveryTimedNodeBelow) {
    auto tape = make<Ntape>("Ntape");
    auto holder = make<Group>("Group");
    auto dyna = make<Ntransdyna>("Ntransdyna");
    auto inner = make<Ntape>("Ntape");
    tape->setDuration(1.0f);
    dyna->setInitialVelocity(vec3(1, 0, 0));
    dyna->addChild(inner.get());
    holder->addChild(dyna.get());
    cluster->addChild(tape.get());
    cluster->addChild(holder.get());
    // Eight steps of 0.5 s make 4 s: past the tape's 1 s life, and 4 units along x at a velocity
    // of 1. The inner tape, three levels down, must have counted the same 4 s.
    for (int k = 1; k <= 8; ++k) cluster->update(uint32_t(k * 500), 0.5f);
    EXPECT_EQ(tape->getRunState(), Nsebase::kFinished);
    EXPECT_FLOAT_EQ(positionOf(dyna->getMatrix()).m[0], 4.0f);
    EXPECT_FLOAT_EQ(inner->getElapsed(), 4.0f);

    // Writing the attribute is what triggers the reset, whatever the number: 0 is written here,
    // and reading it back gives 1.
    kernel::Value any(int32_t(0));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(cluster.get(), "Reset", any));
    kernel::Value reads;
    ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(cluster.get(), "Reset", reads));
    EXPECT_EQ(*reads.get<int32_t>(), 1);
    EXPECT_EQ(tape->getRunState(), Nsebase::kWaiting);
    EXPECT_FLOAT_EQ(tape->getElapsed(), 0.0f);
    EXPECT_EQ(dyna->getState(), Ntransdyna::kWaiting);
    EXPECT_FLOAT_EQ(positionOf(dyna->getMatrix()).m[0], 0.0f);
    EXPECT_FLOAT_EQ(inner->getElapsed(), 0.0f);
}

TEST_F(ClusterTest, LuaPausesTrailsBelowNestedGroupsButNotTrailsInsideTrails) {
    // The conversion yields nil for an object that is not a cluster, which the script asserts
    // further down. The name given to the cluster lets the C++ side find the same object.
    ASSERT_TRUE(lua()->DoString(
        "luaCluster = AutorefObject2Ncluster(CreateObject('Ncluster', 'trails'))\n"
        "notCluster = AutorefObject2Ncluster(CreateObject('Group', 'plain'))\n"));
    utils::AutoRef<Ncluster> found(dynamic_cast<Ncluster*>(kernel::l3Kernel_FindObject("trails")));
    ASSERT_TRUE(found);
    auto nested = make<Group>("Group");
    auto deep = make<Ndynatape>("Ndynatape");
    auto direct = make<Ndynatape>("Ndynatape");
    auto insideTrail = make<Ndynatape>("Ndynatape");
    nested->addChild(deep.get());
    direct->addChild(insideTrail.get());
    found->addChild(nested.get());
    found->addChild(direct.get());

    ASSERT_TRUE(lua()->DoString("luaCluster:enableNdynatape(false)"));
    EXPECT_TRUE(deep->isPaused());
    EXPECT_TRUE(direct->isPaused());
    // The walk goes through plain groups but stops at a trail, so a trail parented to another
    // trail keeps its own state.
    EXPECT_FALSE(insideTrail->isPaused());
    ASSERT_TRUE(lua()->DoString("luaCluster:enableNdynatape(true) assert(notCluster == nil)"));
    EXPECT_FALSE(deep->isPaused());
    EXPECT_FALSE(direct->isPaused());

    // Gives the trail 3 s of elapsed time, so that the reset called from Lua has something to
    // clear.
    direct->update(0, 3.0f);
    // Lua drops its handle and collects it here; the reference in found keeps the cluster usable
    // for the lines after.
    ASSERT_TRUE(lua()->DoString("luaCluster:reset() luaCluster = nil collectgarbage()"));
    EXPECT_FLOAT_EQ(direct->getElapsed(), 0.0f);
    found->removeAllChildren();
}

}  // namespace
}  // namespace ferro::test
