// The frame's order through a view whose render, sleep and screen hand-off
// are recorded, on a kernel clock the test drives.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/view/View.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "netio/NetioClasses.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"

namespace {

using vexel::math::mat44;
using vexel::math::vec3;

// Kernel time in milliseconds. It moves only when a test changes it, so frame deltas and deadlines
// are exact.
uint32_t g_now = 0;
uint32_t fakeClock() { return g_now; }

// Stands in for the real view: the overrides count or record a call and do not pass it on to
// MyView, so a frame neither draws nor waits through them. The public helpers set the protected
// video and cursor state that a test needs before it runs a frame.
class RecordingView : public MyView {
public:
    int renders = 0;
    std::vector<int> renderedFrames;
    std::vector<uint32_t> sleeps;
    int moves = 0;
    int collections = 0;
    // Number of the current frame, counted from 1 because idle() raises it before OnIdle runs;
    // renderedFrames stores these numbers.
    int frame = 0;

    void startVideo(VideoCallback finished) {
        videoPlaying_ = true;
        videoFinished_ = finished;
    }
    void moveCursor(int32_t x, int32_t y, bool overGui) {
        mouseX_ = x;
        mouseY_ = y;
        mouseOverGui_ = overGui;
    }
    void idle() {
        ++frame;
        OnIdle();
    }

protected:
    void renderFrame() override {
        ++renders;
        renderedFrames.push_back(frame);
    }
    void sleepFrame(uint32_t ms) override { sleeps.push_back(ms); }
    void screenMouseMove(int32_t, int32_t, int32_t, int32_t, int32_t) override { ++moves; }
    void luaCollected(int32_t, int32_t) override { ++collections; }
};

// Runs frames on the fake clock. The counters, collection interval, speed factor and screen state
// live outside the view, so SetUp gives each case the same start: time 1000, zero counters, a
// 30000 ms interval, factor 1 and the login screen.
class FrameLoop : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = vexel::kernel::l3Kernel_GetServer();
        g_now = 1000;
        server_->setClock(&fakeClock);
        vexel::kernel::l3Kernel_UpdateFrame();  // the next delta starts here
        frameCounters() = FrameCounters{};
        setGCCollectTime(30000);
        vexel::engine::globalSpeedFactor() = 1.0f;
        screenState() = kScreenLogin;
    }
    void TearDown() override {
        server_->setClock(nullptr);
        frameCounters() = FrameCounters{};
        setGCCollectTime(30000);
    }
    // One frame `ms` after the previous one.
    void step(RecordingView& view, uint32_t ms) {
        // The clock moves before the frame runs, so that frame sees the whole step as its delta.
        g_now += ms;
        view.idle();
    }
    vexel::kernel::l3KernelServer* server_ = nullptr;
};

TEST_F(FrameLoop, AnInactiveWindowRendersEverySixthTenMillisecondFrame) {
    RecordingView view;
    view.SetActive(false);
    // Six steps of 10 ms make 60 ms between renders, so 24 steps render four times. The sleep of
    // 20 ms is asked for in every frame, rendered or not.
    for (int i = 0; i < 24; ++i) step(view, 10);
    EXPECT_EQ(view.renderedFrames, (std::vector<int>{6, 12, 18, 24}));
    ASSERT_EQ(view.sleeps.size(), 24u);
    for (uint32_t slept : view.sleeps) EXPECT_EQ(slept, 20u);

    view.SetActive(true);
    view.frameSleep = 2;
    step(view, 10);
    // The four inactive renders plus one: an active window renders at once, without waiting for a
    // sixth frame.
    EXPECT_EQ(view.renders, 5);
    EXPECT_EQ(view.sleeps.back(), 2u);
    // With sound on, an active frame sleeps at least 5 ms, and keeps it.
    view.soundEffectsOn = true;
    step(view, 10);
    EXPECT_EQ(view.sleeps.back(), 5u);
    EXPECT_EQ(view.frameSleep, 5u);
}

TEST_F(FrameLoop, LuaCollectionIsPlannedOneIntervalAheadAndFollowsTheInterval) {
    ASSERT_NE(vexel::kernel::l3Kernel_GetLuaManager()->state(), nullptr);
    RecordingView view;
    step(view, 10);  // now 1010
    EXPECT_EQ(view.collections, 0);
    const uint32_t planned = frameCounters().nextCollectionTime;
    // The first frame, at 1010, only plans: 1010 + 30000 = 31010.
    EXPECT_NEAR(static_cast<double>(planned), 31010.0, 1.0);
    // The three steps land at planned - 10, planned and planned + 10. Only the last is past the
    // deadline, which pins the comparison as strictly later.
    g_now = planned - 20;
    step(view, 10);
    EXPECT_EQ(view.collections, 0);
    step(view, 10);  // at the planned time: not yet past it
    EXPECT_EQ(view.collections, 0);
    step(view, 10);
    EXPECT_EQ(view.collections, 1);

    // A new interval counts from the collection already planned.
    setGCCollectTime(5000);
    const uint32_t next = frameCounters().nextCollectionTime;
    // The collection ran at planned + 10 and set its successor with the old interval of 30000.
    // Changing the interval afterwards does not move that deadline; 5000 first counts when the
    // next collection runs.
    EXPECT_NEAR(static_cast<double>(next), planned + 10.0 + 30000.0, 1.0);
    g_now = next - 5;
    // A zero step runs a frame at the time set by hand.
    step(view, 0);
    EXPECT_EQ(view.collections, 1);
    g_now = next + 5;
    step(view, 0);
    EXPECT_EQ(view.collections, 2);
    // The last collection ran at next + 5, so the following one is due at next + 5005. This frame
    // is at next + 4995, too early; the one 20 ms later, at next + 5015, collects.
    g_now += 4990;
    step(view, 0);
    EXPECT_EQ(view.collections, 2);
    g_now += 20;
    step(view, 0);
    EXPECT_EQ(view.collections, 3);
}

TEST_F(FrameLoop, ASpeedFactorScalesOneFrameOnly) {
    RecordingView view;
    vexel::engine::globalSpeedFactor() = 2.0f;
    step(view, 100);
    // 100 ms times 2 gives 0.2 s. The frame then sets the factor back to 1, so the same step next
    // time gives 0.1 s.
    EXPECT_FLOAT_EQ(view.getFrameDelta(), 0.2f);
    EXPECT_FLOAT_EQ(vexel::engine::globalSpeedFactor(), 1.0f);
    step(view, 100);
    EXPECT_FLOAT_EQ(view.getFrameDelta(), 0.1f);
}

// Kept at namespace scope so that the video callback can count without capturing anything.
int g_videoCallbacks = 0;

TEST_F(FrameLoop, QuitDuringAVideoEndsTheClientAtTheEndOfThatFrame) {
    g_videoCallbacks = 0;
    RecordingView view;
    view.startVideo([] { ++g_videoCallbacks; });
    view.Quit();
    // While a video plays, Quit leaves the view running; the shutdown happens in the next frame.
    EXPECT_FALSE(view.isShutDown());
    step(view, 10);
    EXPECT_TRUE(view.isShutDown());
    EXPECT_EQ(view.renders, 0);
    EXPECT_TRUE(view.sleeps.empty()) << "a video frame runs nothing of the game's frame";
    EXPECT_EQ(g_videoCallbacks, 0) << "the video has not ended";
    // A frame after shutdown ends early.
    step(view, 10);
    EXPECT_EQ(view.renders, 0);
}

TEST_F(FrameLoop, OnlyAMovedCursorOffTheGuiReachesTheScreen) {
    RecordingView view;
    step(view, 10);
    // A first frame with an untouched cursor must not count as a movement.
    EXPECT_EQ(view.moves, 0);
    view.moveCursor(5, 7, false);
    step(view, 10);
    EXPECT_EQ(view.moves, 1);
    step(view, 10);
    step(view, 10);
    EXPECT_EQ(view.moves, 1) << "a still cursor sends no movement";
    // The position does change here, from 5 to 6, so only the GUI flag can hold the movement back.
    view.moveCursor(6, 7, true);
    step(view, 10);
    EXPECT_EQ(view.moves, 1) << "over the GUI";
}

TEST_F(FrameLoop, TheStatisticsLineGoesToStandardOutputOnceASecond) {
    RecordingView view;
    testing::internal::CaptureStdout();
    step(view, 500);
    step(view, 500);
    step(view, 500);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two frames in one second give FPS= 2, and their sleeps of 5 add up to Sleep(10). The other
    // four figures are left open as any digits.
    static const std::regex line(
        R"(FPS= 2 \[GameOp\(\d+\)\+UpdateNode\(\d+\)\+Render\(\d+\)\+UpdateDirty\(\d+\)\+Sleep\(10\)\]\r)");
    // Other lines (the kernel's console log of a first use) may share the
    // output; the statistics line is there once, ending in "\r" alone.
    std::smatch found;
    ASSERT_TRUE(std::regex_search(out, found, line)) << out;
    // The first and last occurrence being the same proves there is just one line.
    EXPECT_EQ(out.find("FPS="), out.rfind("FPS=")) << out;
    const size_t after = static_cast<size_t>(found.position(0) + found.length(0));
    EXPECT_TRUE(after == out.size() || out[after] != '\n') << "no newline after the line";
    EXPECT_FLOAT_EQ(view.getFramesPerSecond(), 2.0f);
    // The third frame falls after the counters were reset, so it alone is counted, with its own
    // sleep of 5.
    EXPECT_EQ(frameCounters().frames, 1u);
    EXPECT_EQ(frameCounters().sleep, 5u);
}

TEST(MyViewObject, ClosingOnTheLoginScreenQuitsAndAZeroWidthResizeChangesNothing) {
    MyView view;
    screenState() = kScreenLogin;
    view.OnClose();
    EXPECT_TRUE(view.isQuitRequested());

    int32_t before[4];
    view.getCamera().getViewport(before[0], before[1], before[2], before[3]);
    const float aspect = view.getCamera().aspect;
    // A zero in either dimension must leave both viewport and aspect alone; 800 by 400 below then
    // gives the aspect 800 / 400 = 2.
    view.OnResize(0, 600);
    view.OnResize(800, 0);
    int32_t after[4];
    view.getCamera().getViewport(after[0], after[1], after[2], after[3]);
    EXPECT_EQ(std::vector<int32_t>(before, before + 4), std::vector<int32_t>(after, after + 4));
    EXPECT_EQ(view.getCamera().aspect, aspect);
    view.OnResize(800, 400);
    view.getCamera().getViewport(after[0], after[1], after[2], after[3]);
    EXPECT_EQ(after[2], 800);
    EXPECT_FLOAT_EQ(view.getCamera().aspect, 2.0f);
}

TEST(MyViewObject, PlayCameraPathWithTheAutoCameraOffDoesNothing) {
    MyView view;
    view.autoCamera = false;
    // With the automatic camera off the call must not start a path, whatever file is named.
    view.PlayCameraPath("/data/camera/any.path", nullptr, vec3(0, 0, 0), false, 0, false, 0);
    EXPECT_FALSE(view.getCamera().isFollowingPath());
}


TEST(MakeLookAtTable, RowsAreSideUpBackAndEye) {
    // Scale for the second row of the table: eye minus target is (0, 1, 6), of length sqrt(37).
    // Back is then (0, r, 6r), side (1, 0, 0), and up, at right angles to both, (0, 6r, -r).
    const float r = 1.0f / std::sqrt(37.0f);
    struct Case {
        vec3 eye, target, up;
        float expected[16];
    };
    // Each expected matrix lists four rows of four: side, up and back end in 0, the eye in 1. The
    // up vector of length 2 shows that the result is normalised.
    const Case cases[] = {
        {vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}},
        {vec3(0, 2, 6), vec3(0, 1, 0), vec3(0, 1, 0),
         {1, 0, 0, 0, 0, 6 * r, -r, 0, 0, r, 6 * r, 0, 0, 2, 6, 1}},
        {vec3(3, 0, 0), vec3(0, 0, 0), vec3(0, 2, 0), {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 0, 0, 1}},
        // Degenerate: no direction, or up along it; zero vectors stay zero.
        {vec3(1, 1, 1), vec3(1, 1, 1), vec3(0, 1, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}},
        {vec3(0, 5, 0), vec3(0, 0, 0), vec3(0, 1, 0), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 5, 0, 1}},
    };
    for (const Case& c : cases) {
        const mat44 m = MakeLookAt(c.eye, c.target, c.up);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], c.expected[i], 1e-6f) << "element " << i;
    }
}


TEST(MyViewObject, SetSceneWithTheShownNodeChangesNothing) {
    // The factory and its classes come first, since the scene node below is created by its class
    // name.
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::engine::registerEngineClasses();
    vexel::netio::registerNetioClasses();  // the scene set-up ends with the network client's Init
    MyView view;
    // The set-up gives the process-wide network client a transport from the
    // object factory; it goes with the case, before a later case's kernel
    // tear-down frees the factory's objects.
    struct ReleaseClient {
        // Being declared after the view, this guard is destroyed before it, and it also runs when
        // a failed ASSERT leaves the test early.
        ~ReleaseClient() { CClientNetIO_M::GetInstance().Release(); }
    } releaseClient;
    ASSERT_TRUE(view.initScene());
    ASSERT_NE(view.getLayer3(), nullptr);
    vexel::utils::AutoRef<vexel::engine::Nlevelconfig> node(
        vexel::kernel::l3Kernel_CreateObject("Nlevelconfig", nullptr));
    ASSERT_TRUE(node);
    node->setVFNear(2.0f);
    node->setVFFar(300.0f);
    view.SetScene(node.get());
    EXPECT_FLOAT_EQ(view.getCamera().getNear(), 2.0f);
    EXPECT_FLOAT_EQ(view.getCamera().getFar(), 300.0f);
    ASSERT_EQ(view.getLayer3()->getChildCount(), 1u);

    // Near and far now differ from the node's 2 and 300, so applying the node a second time would
    // show.
    view.getCamera().setPerspective(1.0f, 1.0f, 5.0f, 50.0f);
    view.SetScene(node.get());
    EXPECT_FLOAT_EQ(view.getCamera().getNear(), 5.0f) << "the shown node again changes nothing";
    EXPECT_FLOAT_EQ(view.getCamera().getFar(), 50.0f);
    ASSERT_EQ(view.getLayer3()->getChildCount(), 1u);
    EXPECT_EQ(view.getLayer3()->getChild(0), node.get());

    // A null scene takes the shown node out of the layer and leaves it empty.
    view.SetScene(nullptr);
    EXPECT_EQ(view.getLayer3()->getChildCount(), 0u);
}

}  // namespace
