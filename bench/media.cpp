// Media playback. A 30 s 640 x 480 Ogg Theora video (made here by GStreamer's
// own encoder) decoded to RGBA frames through our back end, as fast as it
// decodes, against gst-launch-1.0 playing the same file with playbin into a
// fake sink without clock sync, in the same run. Then the music thread's CPU
// time over wall time while it plays a track for 10 s (reported as the
// counter cpu_per_wall).
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basic/media/BGMusic.h"
#include "kernel/server/KernelServer.h"
#include "platform/Media.h"
#include "platform/Thread.h"
#include "support/Peers.h"
#include "vfs/KernelFiles.h"
#include "vfs/VFS.h"

namespace {

namespace fs = std::filesystem;

// The media, made once for the run and removed at its end.
struct Media {
    fs::path root;
    // An empty error means both files were made. The benchmarks below test it first and skip with
    // its text, so a machine without GStreamer reports a reason and not a crash.
    std::string video, track, error;

    Media() {
        std::random_device rd;
        // The random number in the folder's name keeps two runs on one machine from writing over
        // or removing each other's files.
        root = fs::temp_directory_path() / ("ferro-bench-media-" + std::to_string(rd()));
        fs::create_directories(root);
        video = (root / "video.ogv").string();
        track = (root / "track.ogg").string();
        const std::string gst = ferro::test::findProgram("gst-launch-1.0");
        if (gst.empty()) {
            error = "gst-launch-1.0 is not installed (scripts/install-deps.sh installs it)";
            return;
        }
        // 750 frames at 25 per second give the 30 s of video. The track is 1200 buffers of 441
        // samples, 529,200 samples in all, which at 44,100 per second last 12 s: longer than the
        // 10.5 s the music benchmark plays.
        if (ferro::test::runProgram({gst, "-q", "videotestsrc", "num-buffers=750", "!",
                                     "video/x-raw,width=640,height=480,framerate=25/1", "!", "theoraenc", "!",
                                     "oggmux", "!", "filesink", "location=" + video},
                                    nullptr, std::chrono::minutes(5)) != 0)
            error = "the video could not be made";
        else if (ferro::test::runProgram({gst, "-q", "audiotestsrc", "num-buffers=1200", "samplesperbuffer=441",
                                          "!", "audio/x-raw,rate=44100,channels=2", "!", "audioconvert", "!",
                                          "vorbisenc", "!", "oggmux", "!", "filesink", "location=" + track}) != 0)
            error = "the track could not be made";
    }
    ~Media() {
        // With an error_code, remove_all reports failure without throwing; an exception leaving a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

// The media are made at the first call, which each benchmark makes before its timed loop, so
// encoding is never part of a measured time.
Media& media() {
    static Media m;
    return m;
}

void BM_TheoraToRgba_Ours(benchmark::State& state) {
    Media& m = media();
    if (!m.error.empty()) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    platform::media::OpenOptions options;
    options.kind = platform::media::Kind::Video;
    options.clockSync = false;
    int64_t frames = 0;
    for (auto _ : state) {
        // Opening is inside the timed loop on purpose: the peer starts a whole process each
        // iteration, so both sides pay for their setup.
        auto pipeline = platform::media::openPipeline(m.video, options);
        if (!pipeline) {
            state.SkipWithError("the back end did not open the video");
            return;
        }
        platform::media::VideoFrame frame;
        pipeline->run();
        int32_t code = 0;
        bool ended = false;
        while (!ended) {
            // What the window would do each frame: take the newest picture.
            if (pipeline->takeFrame(frame)) ++frames;
            while (pipeline->nextEvent(&code) == platform::media::kResultOk) ended = true;
            // Polling sleeps between looks to leave the CPU to the decoder. The end may be noticed
            // about a millisecond late, which is small beside a whole video.
            if (!ended) platform::sleepMs(1);
        }
        // Any event ends the polling loop, so the code has to tell a finished video from a failed
        // one.
        if (code != platform::media::kEventComplete) state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(frame.rgba.data());
    }
    // The counter divides the total by the iterations: 2,250 pictures taken over three runs show
    // as 750. It counts successful takes, not pictures decoded.
    state.counters["frames_read"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TheoraToRgba_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TheoraToRgba_Peer(benchmark::State& state) {
    Media& m = media();
    if (!m.error.empty()) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    const std::string gst = ferro::test::findProgram("gst-launch-1.0");
    const std::string uri = "file://" + m.video;
    for (auto _ : state) {
        if (ferro::test::runProgram({gst, "-q", "playbin", "uri=" + uri, "video-sink=fakesink sync=false",
                                     "audio-sink=fakesink sync=false"},
                                    nullptr, std::chrono::minutes(5)) != 0) {
            state.SkipWithError("gst-launch-1.0 failed");
            return;
        }
    }
}
// The work happens in a child process, whose CPU time the benchmark's own thread does not show, so
// only wall time can compare the two sides.
BENCHMARK(BM_TheoraToRgba_Peer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Threads of this process named like the process (GStreamer names its own).
std::set<int> plainThreads() {
    std::set<int> out;
    std::string self;
    // On Linux a new thread inherits its creator's name, so one that never renames itself still
    // matches the process here.
    std::ifstream("/proc/self/comm") >> self;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::string comm;
            // A thread can exit between the listing and this read. The name then stays empty and
            // the thread is left out.
            std::ifstream(std::string("/proc/self/task/") + e->d_name + "/comm") >> comm;
            if (comm == self) out.insert(std::stoi(e->d_name));
        }
        closedir(d);
    }
    return out;
}

// User plus system time of one thread, in seconds.
double threadCpuSeconds(int tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    // The thread's name stands in parentheses and may itself hold spaces or brackets, so fields
    // are counted from the last closing one.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Counting starts at 3 because the id and the name were cut off. From "42 (my prog) S 1 ..."
    // the first word read is "S", field 3; user time is field 14 and system time field 15, both in
    // clock ticks.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_MusicThreadCpuPerWall(benchmark::State& state) {
    Media& m = media();
    if (!m.error.empty()) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    // The player is given a path in the virtual file system, so the host folder is mounted for the
    // run and unmounted after it.
    vexel::kernel::l3Kernel_CreateDirectory("/bench");
    vexel::kernel::l3Kernel_Mount("/bench", vexel::kernel::kMountHostFolder, m.root.string().c_str());
    double ratio = 0;
    for (auto _ : state) {
        vexel::engine::BGMusic music;
        // The snapshot must come after the player is constructed and before playFile: the music
        // thread is found as the id that is missing from it.
        const std::set<int> before = plainThreads();
        music.playFile("/bench/track.ogg", 0);
        int tid = -1;
        // The thread may not show at once, so up to 1000 looks are made, a millisecond apart. If
        // one look finds several new threads, the highest id wins, as the set is sorted.
        for (int i = 0; i < 1000 && tid < 0; ++i) {
            for (int t : plainThreads())
                if (!before.count(t)) tid = t;
            if (tid < 0) platform::sleepMs(1);
        }
        if (tid < 0) {
            state.SkipWithError("no music thread");
            return;
        }
        // Ten seconds of playback, past the start of the track.
        platform::sleepMs(500);
        const double cpu0 = threadCpuSeconds(tid);
        const auto wall0 = std::chrono::steady_clock::now();
        // The long window keeps tick rounding small: at 100 ticks per second, one tick over ten
        // seconds moves the ratio by only 0.001. A thread that used 0.2 s of CPU would report
        // 0.02.
        platform::sleepMs(10000);
        const double cpu1 = threadCpuSeconds(tid);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        ratio = (cpu1 - cpu0) / wall;
        music.setSilent(true);
    }
    state.counters["cpu_per_wall"] = ratio;
    vexel::kernel::l3Kernel_Unmount("/bench");
}
// The measured time is mostly the fixed sleeps; the counter is the result. It holds the last
// iteration's ratio, so one iteration is enough.
BENCHMARK(BM_MusicThreadCpuPerWall)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
