#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/WorkDir.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "support/FreshChild.h"
#include "support/TestSupport.h"
#include "tests/kernel/LogCapture.h"

using namespace vexel::kernel;
using ferro::test::CaptureAppender;
using ferro::test::ScopedLogCapture;
using ferro::test::TempDir;

namespace {

constexpr int64_t kFixedTime = 1767323045;  // 2026-01-02 03:04:05 UTC

int64_t fixedClock() { return kFixedTime; }

class FixedClock {
public:
    FixedClock() { platform::setWallClockSource(&fixedClock); }
    ~FixedClock() { platform::setWallClockSource(nullptr); }
};

std::string stamp() {
    const platform::CalendarTime t = platform::localTime(kFixedTime);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d%02d-%02d%02d%02d", t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

void writeLine(LOGGER& logger, const char* prefix, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    logger.write(prefix, level, format, args);
    va_end(args);
}

}  // namespace

TEST(Logger, FileLinesCarryPrefixStampAndMessageUnchanged) {
    FixedClock clock;
    TempDir dir;
    Appender_File file;
    LOGGER logger;
    const std::string path = (dir.path() / "out.log").string();
    ASSERT_TRUE(logger.addAppender(&file, LOG_ALL, path.c_str()));
    EXPECT_EQ(file.getPath(), path);

    writeLine(logger, "<Info> ", LOG_INFO, "[A::b] %s done.\r\n", "50% of C:\\x");
    writeLine(logger, "<Warning> ", LOG_WARNING, "w\r\n");
    writeLine(logger, "<Error> ", LOG_ERROR, "e %d\r\n", 7);
    writeLine(logger, "<Fatal> ", LOG_FATAL, "f\r\n");
    writeLine(logger, "<X> ", 2, "no level bit 2 in the mask? it is in 31\r\n");
    writeLine(logger, "<X> ", 0, "level 0 is dropped\r\n");
    ASSERT_TRUE(logger.removeAppender(&file));  // closing hands on the held-back line

    const std::string s = stamp();
    EXPECT_EQ(dir.read("out.log"), "<Info> " + s + " [A::b] 50% of C:\\x done.\r\n" +
                                       "<Warning> " + s + " w\r\n" + "<Error> " + s + " e 7\r\n" +
                                       "<Fatal> " + s + " f\r\n" + "<X> " + s +
                                       " no level bit 2 in the mask? it is in 31\r\n");
}

// Lines are held back and written in blocks: the first line of a new second
// goes out at once, later ones with the next Error or Fatal line, a flush,
// the next second or the closing of the file, always in their order.
TEST(Logger, HeldBackLinesReachTheFileInOrderAtErrorsFlushesNewSecondsAndClose) {
    static int64_t now = kFixedTime;
    platform::setWallClockSource([] { return now; });
    TempDir dir;
    Appender_File file;
    LOGGER logger;
    ASSERT_TRUE(logger.addAppender(&file, LOG_ALL, (dir.path() / "out.log").string().c_str()));
    const std::string s = stamp();
    const auto line = [&s](const char* prefix, const char* text) { return std::string(prefix) + s + " " + text; };

    writeLine(logger, "<Info> ", LOG_INFO, "a\n");
    writeLine(logger, "<Info> ", LOG_INFO, "b\n");
    writeLine(logger, "<Warning> ", LOG_WARNING, "c\n");
    EXPECT_EQ(dir.read("out.log"), line("<Info> ", "a\n"));
    logger.flush();
    std::string expected = line("<Info> ", "a\n") + line("<Info> ", "b\n") + line("<Warning> ", "c\n");
    EXPECT_EQ(dir.read("out.log"), expected);

    writeLine(logger, "<Info> ", LOG_INFO, "d\n");
    EXPECT_EQ(dir.read("out.log"), expected);
    writeLine(logger, "<Error> ", LOG_ERROR, "e\n");
    expected += line("<Info> ", "d\n") + line("<Error> ", "e\n");
    EXPECT_EQ(dir.read("out.log"), expected);

    // More than a block of lines within one second: whole blocks go out as
    // they fill, nothing is lost or reordered.
    std::string many;
    for (int i = 0; i < 3000; ++i) {
        writeLine(logger, "<Info> ", LOG_INFO, "line %04d\n", i);
        char text[16];
        std::snprintf(text, sizeof text, "line %04d\n", i);
        many += line("<Info> ", text);
    }
    const std::string partly = dir.read("out.log");
    EXPECT_GT(partly.size(), expected.size() + PendingLines::kCapacity / 2);
    EXPECT_LT(partly.size(), expected.size() + many.size());
    EXPECT_EQ(partly, (expected + many).substr(0, partly.size()));
    logger.flush();
    expected += many;
    EXPECT_EQ(dir.read("out.log"), expected);

    now = kFixedTime + 1;
    char later[32];
    const platform::CalendarTime t = platform::localTime(now);
    std::snprintf(later, sizeof later, "%02d%02d-%02d%02d%02d", t.month, t.day, t.hour, t.minute, t.second);
    writeLine(logger, "<Info> ", LOG_INFO, "f\n");
    expected += std::string("<Info> ") + later + " f\n";
    EXPECT_EQ(dir.read("out.log"), expected);
    writeLine(logger, "<Info> ", LOG_INFO, "g\n");
    ASSERT_TRUE(logger.removeAppender(&file));
    EXPECT_EQ(dir.read("out.log"), expected + "<Info> " + later + " g\n");
    platform::setWallClockSource(nullptr);
    now = kFixedTime;
}

// The process logger's held-back lines reach standard output at the next
// frame of the kernel.
TEST(Logger, TheKernelFrameHandsOnHeldBackLines) {
    FixedClock clock;
    LOGGER& logger = l3Kernel_GetLogger();
    uint32_t mask = 0;
    ASSERT_TRUE(logger.getAppenderMask(&GetConsoleAppender(), &mask));
    ASSERT_TRUE(logger.setAppenderMask(&GetConsoleAppender(), LOG_ALL));
    logInfo("[LoggerTest] the first line of the second\r\n");
    testing::internal::CaptureStdout();
    logInfo("[LoggerTest] a held-back line\r\n");
    const std::string before = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    vexel::kernel::l3Kernel_UpdateFrame();
    const std::string after = testing::internal::GetCapturedStdout();
    logger.setAppenderMask(&GetConsoleAppender(), mask);
    EXPECT_EQ(before.find("a held-back line"), std::string::npos) << before;
    EXPECT_NE(after.find("a held-back line"), std::string::npos) << after;
}

TEST(Logger, MasksSelectLevelsAndCanBeChanged) {
    CaptureAppender errors, all;
    LOGGER logger;
    ASSERT_TRUE(logger.addAppender(&errors, LOG_ERROR | LOG_FATAL, nullptr));
    ASSERT_TRUE(logger.addAppender(&all, LOG_ALL, nullptr));
    writeLine(logger, "<Info> ", LOG_INFO, "i");
    writeLine(logger, "<Error> ", LOG_ERROR, "e");
    EXPECT_EQ(errors.lines.size(), 1u);
    EXPECT_EQ(all.lines.size(), 2u);

    uint32_t mask = 0;
    EXPECT_TRUE(logger.getAppenderMask(&errors, &mask));
    EXPECT_EQ(mask, uint32_t(LOG_ERROR | LOG_FATAL));
    EXPECT_TRUE(logger.setAppenderMask(&errors, LOG_INFO));
    writeLine(logger, "<Info> ", LOG_INFO, "i");
    EXPECT_EQ(errors.lines.size(), 2u);

    CaptureAppender stranger;
    EXPECT_FALSE(logger.setAppenderMask(&stranger, 1));
    EXPECT_FALSE(logger.getAppenderMask(&stranger, &mask));
    EXPECT_FALSE(logger.removeAppender(&stranger));
}

// The process logger drops a level its appenders all refuse before taking
// its lock; every change of its table (a mask set from another thread, an
// appender added or removed) must reach that check, or lines are lost or
// kept wrongly.
TEST(Logger, TheProcessLoggerFollowsEveryChangeOfItsMasks) {
    LOGGER& logger = l3Kernel_GetLogger();
    AppenderBase* const kernelAppenders[] = {&GetFileAppender(), &GetConsoleAppender(), &GetOutputDebugAppender(),
                                             &GetMDebugAppender()};
    std::vector<std::pair<AppenderBase*, uint32_t>> saved;
    for (AppenderBase* appender : kernelAppenders) {
        uint32_t mask = 0;
        if (!logger.getAppenderMask(appender, &mask)) continue;
        saved.emplace_back(appender, mask);
        logger.setAppenderMask(appender, LOG_ALL & ~LOG_INFO);
    }
    {
        ScopedLogCapture errors(LOG_ERROR);
        logInfo("dropped while no appender takes Info\r\n");
        ASSERT_TRUE(logger.setAppenderMask(&errors, LOG_ALL));
        logInfo("taken once a mask takes Info\r\n");
        std::thread([&] { logger.setAppenderMask(&errors, LOG_ERROR); }).join();
        logInfo("dropped after another thread took Info away\r\n");
        logError("errors still go out\r\n");
        EXPECT_EQ(errors.lines.size(), 2u);
        EXPECT_EQ(errors.count("taken once a mask takes Info"), 1);
        EXPECT_EQ(errors.count("errors still go out"), 1);
        {
            ScopedLogCapture info(LOG_INFO);
            logInfo("taken by an appender added for Info\r\n");
            EXPECT_EQ(info.lines.size(), 1u);
        }
        logInfo("dropped once that appender is gone\r\n");
        EXPECT_EQ(errors.lines.size(), 2u);
    }
    for (const auto& [appender, mask] : saved) logger.setAppenderMask(appender, mask);
}

TEST(Logger, NothingIsAllocatedWithoutAppendersOrLevel) {
    CaptureAppender sink;
    LOGGER logger;
    writeLine(logger, "<Info> ", LOG_INFO, "nobody listens");
    EXPECT_EQ(logger.bufferCapacity(), 0);
    ASSERT_TRUE(logger.addAppender(&sink, LOG_ALL, nullptr));
    writeLine(logger, "<Info> ", 0, "level 0");
    EXPECT_EQ(logger.bufferCapacity(), 0);
    EXPECT_TRUE(sink.lines.empty());
    writeLine(logger, "<Info> ", LOG_INFO, "x");
    EXPECT_EQ(logger.bufferCapacity(), 16384);
}

TEST(Logger, LongMessagesAreCutAndLongFormatsGrowTheBuffer) {
    CaptureAppender sink;
    LOGGER logger;
    ASSERT_TRUE(logger.addAppender(&sink, LOG_ALL, nullptr));
    const std::string message(20000, 'm');
    writeLine(logger, "<Info> ", LOG_INFO, "%s", message.c_str());
    ASSERT_EQ(sink.lines.size(), 1u);
    // Filled to the buffer less one byte (its terminator).
    EXPECT_EQ(sink.lines[0].size(), 16384u - 2);
    EXPECT_EQ(sink.lines[0].substr(0, 7), "<Info> ");

    // A format of 20000 characters asks for (20000 / 1024 + 2) * 1024 bytes.
    const std::string longFormat(20000, 'f');
    writeLine(logger, "<Info> ", LOG_INFO, longFormat.c_str());
    EXPECT_EQ(logger.bufferCapacity(), 21504);
    EXPECT_EQ(sink.lines[1].size(), 7u + 12u + 20000u);
    // The buffer never shrinks.
    writeLine(logger, "<Info> ", LOG_INFO, "short");
    EXPECT_EQ(logger.bufferCapacity(), 21504);
}

// Messages read exactly as printf writes them, whatever conversions they
// use; the stamp is the local time in the zone of the moment, also when the
// zone changes within one second.
TEST(Logger, MessagesReadAsPrintfWritesThemAndTheStampFollowsTheZone) {
    FixedClock clock;
    CaptureAppender sink;
    LOGGER logger;
    ASSERT_TRUE(logger.addAppender(&sink, LOG_ALL, nullptr));
    const char* none = nullptr;
    writeLine(logger, "", LOG_INFO, "a %d b %i c %u %% %s %s|", INT32_MIN, 0, 4294967295u, "x", none);
    writeLine(logger, "", LOG_INFO, "%5d|%-3s|%x|%ld|%.1f|%c", 42, "y", 255u, 7L, 2.5, 'z');
    ASSERT_EQ(sink.lines.size(), 2u);
    const size_t stampLength = 12;
    EXPECT_EQ(sink.lines[0].substr(stampLength), "a -2147483648 b 0 c 4294967295 % x (null)|");
    EXPECT_EQ(sink.lines[1].substr(stampLength), "   42|y  |ff|7|2.5|z");

    const char* zones[] = {"UTC0", "CST-8", "UTC0"};
    for (const char* zone : zones) {
        platform::setTimeZone(zone);
        writeLine(logger, "", LOG_INFO, "z\n");
        EXPECT_EQ(sink.lines.back(), stamp() + " z\n") << zone;
    }
    platform::setTimeZone(nullptr);
}

TEST(Logger, AppendersAreRegisteredOnceAndOnlyWhenTheyOpen) {
    CaptureAppender sink;
    LOGGER logger;
    EXPECT_FALSE(logger.addAppender(nullptr, LOG_ALL, nullptr));
    EXPECT_TRUE(logger.addAppender(&sink, LOG_ALL, "t"));
    EXPECT_FALSE(logger.addAppender(&sink, LOG_ALL, "t"));
    EXPECT_EQ(sink.opens, 1);
    EXPECT_TRUE(logger.removeAppender(&sink));
    EXPECT_EQ(sink.closes, 1);

    CaptureAppender refusing;
    refusing.openResult = false;
    EXPECT_FALSE(logger.addAppender(&refusing, LOG_ALL, nullptr));
    EXPECT_FALSE(logger.removeAppender(&refusing));

    // A file in a folder that is not there is not opened, and the false
    // result is all that says so: the default log of a program started in
    // a folder without one is no fault to report.
    TempDir dir;
    Appender_File file;
    const std::string missing = (dir.path() / "no-such-folder" / "x.log").string();
    {
        platform::DebugOutputCapture said;
        EXPECT_FALSE(logger.addAppender(&file, LOG_ALL, missing.c_str()));
        EXPECT_EQ(said.text(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
    EXPECT_FALSE(file.close());
}

TEST(Logger, MovingTheFileLeavesTheFirstAndOpensRelativeNamesUnderTheWorkDir) {
    TempDir dir;
    Appender_File file;
    LOGGER logger;
    const std::string first = (dir.path() / "first.log").string();
    ASSERT_TRUE(logger.addAppender(&file, LOG_ALL, first.c_str()));
    writeLine(logger, "<Info> ", LOG_INFO, "one\r\n");
    ASSERT_TRUE(logger.removeAppender(&file));
    writeLine(logger, "<Info> ", LOG_INFO, "lost\r\n");

    const std::string relative =
        std::filesystem::relative(dir.path() / "second.log", workDir()).string();
    ASSERT_FALSE(relative.empty());
    ASSERT_NE(relative[0], '/');
    ASSERT_TRUE(logger.addAppender(&file, LOG_ALL, relative.c_str()));
    EXPECT_EQ(file.getPath(), workDir() + "/" + relative);
    writeLine(logger, "<Info> ", LOG_INFO, "two\r\n");
    logger.flush();

    EXPECT_NE(dir.read("first.log").find("one"), std::string::npos);
    EXPECT_EQ(dir.read("first.log").find("lost"), std::string::npos);
    EXPECT_NE(dir.read("second.log").find("two"), std::string::npos);
}

TEST(Logger, DefaultLogFileNamesFolderAndStartTime) {
    const platform::CalendarTime t = platform::localTime(kFixedTime);
    char name[64];
    std::snprintf(name, sizeof(name), "%04d%02d%02d-%02d%02d.log", t.year, t.month, t.day, t.hour, t.minute);
    const struct {
        const char* dir;
        std::string expected;
    } cases[] = {
        {nullptr, std::string("log/") + name},
        {"", std::string("log/") + name},
        {"logs", std::string("logs/") + name},
        {"logs/", std::string("logs/") + name},
        {"system\\log\\", std::string("system\\log\\") + name},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LOGGER::defaultLogFile(c.dir, kFixedTime), c.expected) << (c.dir ? c.dir : "null");
}

TEST(Logger, DefaultAppendersWriteTheLogFileUnderTheFolder) {
    FixedClock clock;
    TempDir dir;
    LOGGER logger;
    const std::string folder = (dir.path() / "logs").string() + "\\";
    std::filesystem::create_directory(dir.path() / "logs");
    logger.attachDefaultAppenders(folder.c_str());
    uint32_t mask = 0;
    EXPECT_TRUE(logger.getAppenderMask(&GetFileAppender(), &mask));
    EXPECT_EQ(mask, 31u);
    EXPECT_TRUE(logger.getAppenderMask(&GetConsoleAppender(), &mask));
    EXPECT_TRUE(logger.getAppenderMask(&GetOutputDebugAppender(), &mask));
    EXPECT_TRUE(logger.getAppenderMask(&GetMDebugAppender(), &mask));

    platform::DebugOutputCapture debugger;
    writeLine(logger, "<Info> ", LOG_INFO, "hello %s\r\n", "100%d");
    logger.flush();
    const std::string line = "<Info> " + stamp() + " hello 100%d\r\n";
    const std::string name = LOGGER::defaultLogFile("", kFixedTime).substr(4);
    EXPECT_EQ(dir.read("logs/" + name), line);
    EXPECT_EQ(debugger.text(), line);
    logger.shutdown();
    EXPECT_FALSE(GetFileAppender().close());
}

// Standard output and standard error are the one console of a program run
// from a shell (and one pipe when a caller reads both): a line reaches it
// once, and a capture attached to the debugger output still gets it.
TEST(Logger, TheDefaultAppendersPutEachLineOnTheConsoleOnce) {
    TempDir dir;
    LOGGER logger;
    std::filesystem::create_directory(dir.path() / "logs");
    logger.attachDefaultAppenders((dir.path() / "logs").string().c_str());
    const auto count = [](const std::string& text, const std::string& line) {
        int found = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++found;
        return found;
    };
    for (const bool captured : {false, true}) {
        const std::string line = std::string("[LoggerTest] said once, ") + (captured ? "captured" : "alone");
        std::optional<platform::DebugOutputCapture> debugger;
        if (captured) debugger.emplace();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        writeLine(logger, "<Info> ", LOG_INFO, "%s\r\n", line.c_str());
        logger.flush();
        const std::string console = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(console, line), 1) << console;
        if (debugger) {
            EXPECT_EQ(count(debugger->text(), line), 1) << debugger->text();
        }
    }
    logger.shutdown();
}

TEST(Logger, FatalWritesItsLineThenThrowsZero) {
    ScopedLogCapture capture;
    try {
        logFatal("[T::t] fatal %d\r\n", 3);
        FAIL() << "logFatal returned";
    } catch (int value) {
        EXPECT_EQ(value, 0);
    }
    ASSERT_EQ(capture.count("[T::t] fatal 3\r\n"), 1);
    EXPECT_EQ(capture.lines.back().rfind("<Fatal> ", 0), 0u);
}

TEST(Logger, FreeFunctionsUseTheirLevels) {
    ScopedLogCapture capture;
    logInfo("a\r\n");
    logInfo2("b\r\n");
    logWarning("c\r\n");
    logError("d\r\n");
    ASSERT_EQ(capture.lines.size(), 4u);
    EXPECT_EQ(capture.lines[0].rfind("<Info> ", 0), 0u);
    EXPECT_EQ(capture.lines[1].rfind("<Info> ", 0), 0u);
    EXPECT_EQ(capture.lines[2].rfind("<Warning> ", 0), 0u);
    EXPECT_EQ(capture.lines[3].rfind("<Error> ", 0), 0u);
}

TEST(Logger, LinesFromManyThreadsNeverInterleave) {
    CaptureAppender sink;
    LOGGER logger;
    ASSERT_TRUE(logger.addAppender(&sink, LOG_ALL, nullptr));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&logger, t] {
            for (int i = 0; i < 200; ++i) writeLine(logger, "<Info> ", LOG_INFO, "thread %d line %d end\r\n", t, i);
        });
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(sink.lines.size(), 800u);
    for (const auto& line : sink.lines) {
        EXPECT_EQ(line.rfind("<Info> ", 0), 0u);
        EXPECT_EQ(line.substr(line.size() - 6), " end\r\n");
    }
}

// ---------------------------------------------------------------- start-up
// The process logger starts with the first line any thread logs. Threads
// that race that first line must all see their lines written. Each round
// runs the race in a new process that has not logged yet: this test program
// again, running only this case, which sees kRaceChild in its environment,
// races and ends. A fork alone would not do: the forked child inherits a
// logger this process has long started, and another thread of this process
// (the platform's watcher) caught inside the allocator at the fork would
// leave its lock held in the child for good. The child's stdout (the
// console appender) goes to a file that the round reads back.

namespace {

constexpr int kRaceThreads = 8;
constexpr char kRaceChild[] = "FERRO_LOGGER_RACE_CHILD";
constexpr char kRaceCase[] = "LoggerStartup.ThreadsRacingTheFirstLineAllGetTheirLinesWritten";

std::string raceLine(int thread) { return "[Race::first] thread " + std::to_string(thread) + "\r\n"; }

[[noreturn]] void raceAndExit() {
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kRaceThreads; ++t)
        threads.emplace_back([&ready, t] {
            ready.fetch_add(1);
            while (ready.load() < kRaceThreads) std::this_thread::yield();
            logInfo("[Race::first] thread %d\r\n", t);
        });
    for (auto& thread : threads) thread.join();
    // _exit runs no exit handlers: the logger hands on its lines first.
    l3Kernel_GetLogger().flush();
    std::fflush(nullptr);
    _exit(0);
}

// Returns what the child wrote to stdout, or why it failed.
std::string runRaceChild(const std::filesystem::path& folder) {
    const std::string out = (folder / "stdout.txt").string();
    ferro::test::ProgramStart start(kRaceCase, {std::string(kRaceChild) + "=1"});
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file < 0 || dup2(file, 1) < 0 || chdir(folder.c_str()) != 0) _exit(3);
        start.exec();
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "child not run";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed, status " + std::to_string(status);
    std::FILE* file = std::fopen(out.c_str(), "rb");
    if (!file) return "no output";
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, got);
    std::fclose(file);
    return text;
}

}  // namespace

TEST(LoggerStartup, ThreadsRacingTheFirstLineAllGetTheirLinesWritten) {
    if (std::getenv(kRaceChild) != nullptr) raceAndExit();
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const std::string text = runRaceChild(dir.path());
        for (int t = 0; t < kRaceThreads; ++t)
            EXPECT_NE(text.find(raceLine(t)), std::string::npos) << "round " << round << " lost thread " << t
                                                                 << "; output:\n" << text;
    }
}
