// The background music's message logic on its real thread, over the scripted
// media back end and the test clock: play-list changes and random picks (the
// classic generator, seed 1 per thread: 41, 18467, 6334, ...), the gap after
// a track, silence, volume, quitting without a back end, a track of the
// remote store that must be downloaded first, and the threadless mode.
#include "basic/media/BGMusic.h"

#include <condition_variable>
#include <mutex>
#include <string>

#include "MediaTestSupport.h"
#include "vfs/HttpTestServer.h"
#include "vfs/RemoteFiles.h"
#include "platform/CRuntime.h"
#include "platform/Text.h"
#include "vfs/StreamApi.h"
#include "vfs/http/HttpDownload.h"

using vexel::engine::BGMusic;
using vexel::engine::MusicPlayer;

namespace {

// One such line in the log marks one handled play-list change, so the tests count it to learn that
// the player has processed a posted list, even when the pick leaves the back end untouched.
constexpr const char* kListChange = "[BGMusic::ThreadPlay] play list change.\r\n";

// Gives each case a BGMusic with three files to play. A case posts requests from the test thread,
// advances the clock with step() or stepUntil(), then reads the back end's call record. With
// g_autoStep at 0 the clock moves only when the test moves it, so anything that blocks on the
// player thread needs g_autoStep set first.
class BGMusicTest : public mediatest::MediaTest {
protected:
    void SetUp() override {
        MediaTest::SetUp();
        for (const char* name : {"a.ogg", "b.ogg", "c.ogg"}) folder.write(name, "not decoded by the fake");
    }
    void TearDown() override {
        // Silencing waits for the thread: the clock moves by itself now.
        mediatest::g_autoStep = 100;
        music.setSilent(true);
        MediaTest::TearDown();
    }
    std::vector<std::string> list3() const { return {"/music/a.ogg", "/music/b.ogg", "/music/c.ogg"}; }
    // Matches a recorded call by verb and host path. The name may carry a trailing argument, as in
    // calls("volume", "c.ogg 0").
    int calls(const std::string& what, const std::string& name) { return backend.count(what + " " + host(name)); }
    size_t queued() {
        // The player thread takes messages from this queue, so its size is read under the object's
        // own lock.
        vexel::kernel::LockGuard lock(music);
        return music.messages.size();
    }

    BGMusic music;
};

TEST_F(BGMusicTest, AChangedListLogsAndStartsTheFirstPick) {
    ASSERT_TRUE(music.play(list3(), 20000));
    // First draw of the thread's generator: 41 % 3 = 2.
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; })) << ::testing::PrintToString(backend.calls());
    EXPECT_EQ(music.getCurrentTrack(), "/music/c.ogg");
    EXPECT_EQ(log.count(kListChange), 1);
    EXPECT_EQ(calls("volume", "c.ogg 0"), 1);
    // The pick is made before anything is opened, so the tracks passed over must leave no open
    // call.
    EXPECT_EQ(calls("open", "a.ogg") + calls("open", "b.ogg"), 0);
    EXPECT_EQ(queued(), 0u);
}

TEST_F(BGMusicTest, TheSameListPostedAgainMayPickAnotherTrack) {
    ASSERT_TRUE(music.play(list3(), 20000));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; }));
    // Second draw 18467 % 3 = 2: the same track, which keeps playing.
    ASSERT_TRUE(music.play(list3(), 20000));
    ASSERT_TRUE(stepUntil([&] { return log.count(kListChange) == 2; }));
    // One more step after the message was handled, so that a wrongly restarted track would have
    // had time to show up in the counts below.
    step();
    EXPECT_EQ(calls("open", "c.ogg"), 1);
    EXPECT_EQ(calls("stop", "c.ogg"), 0);
    // Third draw 6334 % 3 = 1: the player moves to b.
    ASSERT_TRUE(music.play(list3(), 20000));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "b.ogg") == 1; }));
    EXPECT_EQ(calls("stop", "c.ogg"), 1);
    EXPECT_EQ(music.getCurrentTrack(), "/music/b.ogg");
}

TEST_F(BGMusicTest, AOneTrackListStartsAgainAfterTheGap) {
    ASSERT_TRUE(music.playFile("/music/a.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "a.ogg") == 1; }));
    ASSERT_TRUE(backend.finish(host("a.ogg")));
    // The counts below add up to the gap exactly: 4900 ms, then 4999 ms with no second open, then
    // 5000 ms, where the track is opened and run again.
    step();  // the end is seen: the 5 s gap starts
    step(4900);
    EXPECT_EQ(calls("open", "a.ogg"), 1);
    step(99);  // under the step interval: no work, the time is kept
    EXPECT_EQ(calls("open", "a.ogg"), 1) << "started before the gap was over";
    step(1);
    EXPECT_EQ(calls("open", "a.ogg"), 2);
    EXPECT_EQ(calls("run", "a.ogg"), 2);
    EXPECT_EQ(calls("close", "a.ogg"), 1);  // the old pipeline went
}

TEST_F(BGMusicTest, WithoutAutoNextTheEndIsTheEnd) {
    music.autoNext = 0;
    ASSERT_TRUE(music.playFile("/music/a.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "a.ogg") == 1; }));
    ASSERT_TRUE(backend.finish(host("a.ogg")));
    step();
    // Twice the 5 s gap, so a restart that was merely late would be caught as well.
    step(10000);
    step();
    EXPECT_EQ(calls("open", "a.ogg"), 1);
}

TEST_F(BGMusicTest, PlayFileWithNullStopsTheMusic) {
    ASSERT_TRUE(music.playFile("/music/a.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "a.ogg") == 1; }));
    // A null file is a valid request to stop, so it returns true and goes through the player like
    // a track change.
    ASSERT_TRUE(music.playFile(nullptr, 0));
    ASSERT_TRUE(stepUntil([&] { return calls("stop", "a.ogg") == 1; }));
    // The stopped track is forgotten: the same file starts again on request.
    ASSERT_TRUE(music.playFile("/music/a.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "a.ogg") == 2; }));
}

TEST_F(BGMusicTest, SilenceBlocksEverythingButForcePause) {
    ASSERT_TRUE(music.play(list3(), 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; }));
    // setSilent(true) waits for the thread to end, which needs a moving clock. Setting it back to
    // 0 returns the clock to manual control for the rest of the case.
    mediatest::g_autoStep = 100;
    music.setSilent(true);
    mediatest::g_autoStep = 0;
    EXPECT_EQ(music.thread, platform::kNoHandle);
    EXPECT_EQ(music.player, nullptr);
    EXPECT_EQ(calls("close", "c.ogg"), 1);

    EXPECT_FALSE(music.play(list3(), 0));
    EXPECT_FALSE(music.playFile("/music/a.ogg", 0));
    EXPECT_FALSE(music.setVolume(-100));
    music.pause();
    music.resume();
    music.next();
    EXPECT_EQ(queued(), 0u);
    // The refused setVolume(-100) was not stored either, so the volume is still the initial 0.
    EXPECT_EQ(music.getVolume(), 0);
    EXPECT_EQ(music.thread, platform::kNoHandle);
    // The message is queued although there is neither a thread nor a player to take it, so it
    // stays at the front for inspection.
    music.forcePause();
    ASSERT_EQ(queued(), 1u);
    EXPECT_EQ(music.messages.front(), MusicPlayer::kPause);

    // Clearing the flag only allows music again.
    music.setSilent(false);
    EXPECT_EQ(music.thread, platform::kNoHandle);
    ASSERT_TRUE(music.play(list3(), 0));
    EXPECT_NE(music.thread, platform::kNoHandle);
}

TEST_F(BGMusicTest, MessagesPostedBeforeThePlayerAreHandledByItsFirstStep) {
    // False does not mean the value was dropped: the volume is kept and a message is queued, as
    // the count of two below shows. Compare getVolume() in the next case, which reads back -2000
    // after the same false.
    EXPECT_FALSE(music.setVolume(-700));
    music.pause();
    EXPECT_EQ(queued(), 2u);
    ASSERT_TRUE(music.play(list3(), 0));
    ASSERT_TRUE(stepUntil([&] { return queued() == 0; }));
    EXPECT_EQ(log.count(kListChange), 1);
    // The earlier pause does not hold back the new list: the track is still run, and it starts
    // with the volume of -700 set before the player existed.
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; }));
    EXPECT_EQ(calls("volume", "c.ogg -700"), 1);
}

TEST_F(BGMusicTest, VolumePauseAndResumeReachThePlayingTrack) {
    ASSERT_TRUE(music.play(list3(), 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; }));
    EXPECT_FALSE(music.setVolume(-2000));
    EXPECT_EQ(music.getVolume(), -2000);
    ASSERT_TRUE(stepUntil([&] { return calls("volume", "c.ogg -2000") == 1; }));
    music.pause();
    ASSERT_TRUE(stepUntil([&] { return calls("pause", "c.ogg") == 1; }));
    music.resume();
    // Resuming shows up as a second run call on the same pipeline, not as a new open.
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 2; }));
    // next draws 18467 % 3 = 2: the same track, nothing restarts.
    music.next();
    ASSERT_TRUE(stepUntil([&] { return queued() == 0; }));
    step();
    EXPECT_EQ(calls("open", "c.ogg"), 1);
}

TEST_F(BGMusicTest, AFileThatDoesNotOpenIsSkippedWithTheVolumeApplied) {
    ASSERT_TRUE(music.playFile("/music/a.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "a.ogg") == 1; }));
    backend.refuse(host("b.ogg"));
    {
        // volume is shared with the player thread, so writing the member directly needs the lock
        // that setVolume would otherwise take care of.
        vexel::kernel::LockGuard lock(music);
        music.volume = -300;  // not posted: only the start applies it
    }
    ASSERT_TRUE(music.playFile("/music/b.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return calls("open", "b.ogg") == 1; }));
    // The failed open leaves a.ogg in place, so the new volume reaches that track and it is not
    // stopped. The current track nevertheless names b.ogg, the one requested.
    EXPECT_EQ(calls("volume", "a.ogg -300"), 1);
    EXPECT_EQ(calls("stop", "a.ogg"), 0);
    EXPECT_EQ(music.getCurrentTrack(), "/music/b.ogg");
}

TEST_F(BGMusicTest, QuitIsHonouredWithoutABackEnd) {
    backend.setAvailable(false);
    ASSERT_TRUE(music.play(list3(), 0));
    music.pause();
    // Messages are drained even with no back end, but the list among them has no effect: no
    // back-end call is made and no list change is logged.
    ASSERT_TRUE(stepUntil([&] { return queued() == 0; }));
    EXPECT_EQ(backend.calls().size(), 0u);
    mediatest::g_autoStep = 100;
    music.setSilent(true);
    EXPECT_EQ(music.thread, platform::kNoHandle);
    // The absent message shows that the thread left by itself when asked, rather than being given
    // up on after a wait.
    EXPECT_EQ(log.count("did not end"), 0);
    EXPECT_EQ(log.count(kListChange), 0);
}

TEST_F(BGMusicTest, ShutdownEndsTheThreadAndSilences) {
    ASSERT_TRUE(music.play(list3(), 0));
    ASSERT_TRUE(stepUntil([&] { return calls("run", "c.ogg") == 1; }));
    mediatest::g_autoStep = 100;
    music.shutdown();
    EXPECT_TRUE(music.isSilent());
    EXPECT_EQ(music.thread, platform::kNoHandle);
    // Zero open pipelines means the running c.ogg was closed as part of shutdown, not just
    // stopped.
    EXPECT_EQ(backend.openCount(), 0);
}

TEST_F(BGMusicTest, WithoutAThreadTheFrameUpdateStepsThePlayer) {
    // The pick runs on this thread, whose generator earlier cases of the
    // process may have drawn from: start it where a fresh thread starts.
    platform::crtSrand(1);
    // Set before play(), which then creates the player without a thread. From here the steps, the
    // random draws and the back-end calls happen inside update() on the test's thread.
    ASSERT_TRUE(music.setThreaded(false));
    ASSERT_TRUE(music.play(list3(), 0));
    EXPECT_EQ(music.thread, platform::kNoHandle);
    ASSERT_NE(music.player, nullptr);
    // The argument does not drive the player, g_now does: the same 16 has no effect here but
    // triggers a step once the clock has moved by 100.
    music.update(16);  // under 100 ms on the clock: nothing yet
    EXPECT_EQ(log.count(kListChange), 0);
    mediatest::g_now += 100;
    music.update(16);
    EXPECT_EQ(log.count(kListChange), 1);
    mediatest::g_now += 100;
    music.update(16);
    // The generator's first value after seed 1: 41 % 3.
    EXPECT_EQ(calls("run", "c.ogg"), 1);
    // No g_autoStep is needed here, because there is no thread whose end must be waited for.
    music.setSilent(true);
    EXPECT_EQ(music.player, nullptr);
    EXPECT_EQ(backend.openCount(), 0);
}

TEST_F(BGMusicTest, ToWidePathMapsWithoutChangingTheCurrentFolder) {
    char before[260] = {};
    vexel::kernel::l3Kernel_GetCurrentDirectory(before, sizeof before);
    std::u16string wide;
    ASSERT_TRUE(vexel::engine::ToWidePath("/music/a.ogg", wide));
    // The expected value is the host path read as code page 936 and widened to UTF-16, so the test
    // follows the same conversion for a temporary folder with any name.
    auto expected = platform::toUtf16(host("a.ogg"), platform::CodePage::Cp936);
    ASSERT_TRUE(expected);
    EXPECT_EQ(wide, *expected);
    char after[260] = {};
    vexel::kernel::l3Kernel_GetCurrentDirectory(after, sizeof after);
    EXPECT_STREQ(before, after);
    // Refused in turn: an empty path, one without a leading slash, a folder without a file name,
    // and a folder that does not exist. Null is refused as well, below.
    for (const char* bad : {"", "music/a.ogg", "/music/", "/nowhere/a.ogg"})
        EXPECT_FALSE(vexel::engine::ToWidePath(bad, wide)) << bad;
    EXPECT_FALSE(vexel::engine::ToWidePath(nullptr, wide));
}

// --- a track of the remote store --------------------------------------------

// Downloads of music files wait at a gate the test opens; everything else
// (the file list) goes straight to the test server.
std::mutex g_gateLock;
std::condition_variable g_gateWake;
// Guarded by g_gateLock. The request counter next to it is atomic instead, because the test polls
// it without the lock while a download is waiting.
bool g_gateOpen = false;
std::atomic<int> g_gatedRequests{0};

bool gatedDownload(const char* remote, const char* local, const vexel::kernel::RemoteFileStamp* stamp) {
    if (std::string(remote).find("/music/") != std::string::npos) {
        // Counted before the wait, so the test can tell that a download has been requested while
        // it is still held back. The wait tests the flag itself, so a gate opened early does not
        // block the request.
        ++g_gatedRequests;
        std::unique_lock<std::mutex> lock(g_gateLock);
        g_gateWake.wait(lock, [] { return g_gateOpen; });
    }
    return ::HttpDownloadFile(remote, local, stamp);
}

TEST_F(BGMusicTest, ARemoteTrackStartsOnlyOnceDownloaded) {
    ferro::test::HttpTestServer server;
    const std::string body = "remote music bytes";
    std::string list;
    const std::string name = "/music/r.ogg";
    // Builds one file-list record: the name length as a byte followed by a zero byte, the name,
    // then two 32-bit values with the lowest byte first. Here the 12-character name gives 12, 0
    // and the 18-byte body gives 18, 0, 0, 0. With the second length byte fixed at zero, the name
    // must stay under 256 characters.
    list += static_cast<char>(name.size());
    list += '\0';
    list += name;
    for (uint32_t v : {static_cast<uint32_t>(body.size()), 1700000000u})
        for (int i = 0; i < 4; ++i) list += static_cast<char>((v >> (8 * i)) & 0xFF);
    server.put("/filelist.bin", {list});
    server.put(name, {body});
    ASSERT_TRUE(::addDownloadSite(server.base().c_str()));
    // The gate starts shut and uncounted in every run of the case.
    {
        std::lock_guard<std::mutex> lock(g_gateLock);
        g_gateOpen = false;
    }
    g_gatedRequests = 0;
    // These hooks are process-wide, so the case clears them at its end to keep later cases off the
    // gate.
    RemoteFSUtil::g_pDownload = gatedDownload;
    RemoteFSUtil::g_pIsFileOutOfDate = vexel::kernel::isFileOutOfDate;
    ferro::test::TempDir cache;
    ASSERT_TRUE(vexel::kernel::l3Kernel_CreateDirectory("/game"));
    ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/game", vexel::kernel::kMountHostFolder,
                                              cache.path().string().c_str()));
    ASSERT_TRUE(vexel::kernel::l3Kernel_CreateDirectory("/data"));
    ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountRemote, ""));

    ASSERT_TRUE(music.playFile("/data/music/r.ogg", 0));
    ASSERT_TRUE(stepUntil([&] { return g_gatedRequests.load() > 0; }));
    // The player keeps stepping while the download is held, and none of these steps may open the
    // track.
    for (int i = 0; i < 5; ++i) step();
    for (const std::string& call : backend.calls()) EXPECT_EQ(call.rfind("open", 0), std::string::npos) << call;

    {
        // The flag changes under the lock, so a waiter cannot check it, find it shut and then miss
        // the wake-up that follows.
        std::lock_guard<std::mutex> lock(g_gateLock);
        g_gateOpen = true;
    }
    g_gateWake.notify_all();
    ASSERT_TRUE(stepUntil([&] { return !backend.calls().empty(); }));
    const std::string first = backend.calls().front();
    ASSERT_EQ(first.rfind("open ", 0), 0u) << first;
    // Drops the 5 characters of "open " to leave the host path. That file must exist with its full
    // 18 bytes, which shows the open came after the download and not during it.
    const std::string opened = first.substr(5);
    EXPECT_NE(opened.find("r.ogg"), std::string::npos);
    EXPECT_TRUE(platform::fileExists(opened));
    EXPECT_EQ(platform::fileAttributes(opened).size, body.size());
    // The track is reported by the kernel path that was requested, not by the host path the back
    // end opened.
    EXPECT_EQ(music.getCurrentTrack(), "/data/music/r.ogg");

    mediatest::g_autoStep = 100;
    // The player is ended before the mount and the hooks are taken away, since its thread may use
    // both for as long as it runs.
    music.setSilent(true);
    vexel::kernel::l3Kernel_Unmount("/data");
    RemoteFSUtil::g_pDownload = nullptr;
    RemoteFSUtil::g_pIsFileOutOfDate = nullptr;
}

}  // namespace
