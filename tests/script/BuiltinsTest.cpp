/*
 * Calls the script built-ins by name and checks their results and their effects on the random
 * generator, the output, the kernel's tasks and objects, and the file tree. Most calls go through
 * callBuiltin, which also compares the argument types with the registered signature; two tests
 * build library call nodes instead. The fixtures build on one another: the kernel one starts the
 * server and finalizes it after each test, and the object and file ones add a class or a tree with
 * a mounted host folder. The mount root and the main file system maker outlive a single test, so
 * whoever changes them sets them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Task.h"
#include "kernel/runtime/Time.h"
#include "script/KernelScriptApi.h"
#include "script/ScriptTypes.h"
#include "tests/script/BuiltinTestSupport.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"
#include "vfs/ScriptMounts.h"
#include "kernel/server/Resource.h"

using namespace ferro::test;
using namespace vexel::kernel;

namespace {

using I = int32_t;
using F = float;
using S = std::string;

TEST(Builtins, RandomIsTheClassicGenerator) {
    callBuiltin<void>("_srand", I(1));
    // These are the numbers of the generator state * 214013 + 2531011 that returns bits 16 to 30
    // of its state. From seed 1 the state becomes 2745024, and 2745024 / 65536 gives 41.
    const I expected[] = {41, 18467, 6334, 26500, 19169};
    for (I value : expected) EXPECT_EQ(callBuiltin<I>("_rand"), value);

    // The same seed gives the same sequences of _rand and _rand_range.
    auto run = [] {
        // Seeding inside the lambda makes both runs start from the same state, whatever was drawn
        // before. The two built-ins take turns, so the comparison covers their mixed use as well.
        callBuiltin<void>("_srand", I(77));
        std::vector<float> values;
        for (int i = 0; i < 20; ++i) {
            values.push_back(static_cast<float>(callBuiltin<I>("_rand")));
            values.push_back(callBuiltin<F>("_rand_range", F(-3), F(8)));
        }
        return values;
    };
    EXPECT_EQ(run(), run());

    callBuiltin<void>("_srand", I(1));
    // The range call draws from the same generator as _rand: its first draw after seed 1 is 41,
    // and a range as wide as the generator's own leaves it at 41.
    EXPECT_EQ(callBuiltin<F>("_rand_range", F(0), F(32767)), 41.0f);
    EXPECT_EQ(callBuiltin<F>("_rand_range", F(2), F(2)), 2.0f);
    for (int i = 0; i < 200; ++i) {
        const float v = callBuiltin<F>("_rand_range", F(5), F(1));  // b < a is allowed
        EXPECT_GE(v, 1.0f);
        EXPECT_LE(v, 5.0f);
        EXPECT_LE(callBuiltin<I>("_rand"), constantValue<I>("_RAND_MAX"));
    }
}

TEST(Builtins, ClockIsTheKernelMillisecondClock) {
    const uint32_t before = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    const uint32_t clock = static_cast<uint32_t>(callBuiltin<I>("_clock"));
    const uint32_t after = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    // Unsigned differences from the first reading keep the comparison right even if the 32-bit
    // count wraps between the calls: with before at 0xFFFFFFFF and clock at 1, the difference is
    // 2.
    EXPECT_LE(clock - before, after - before);
}

TEST(Builtins, OutputGoesToStdoutAndTheLog) {
    testing::internal::CaptureStdout();
    callBuiltin<void>("_print", S("a%sb"));
    callBuiltin<void>("_println", S("c"));
    // The single line end comes from _println; _print adds none, so the two texts join.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "a%sbc\n");

    ScopedLogCapture log;
    // Script text is never a format: '%' sequences are printed as they are.
    callBuiltin<void>("_output", S("level %s%n%d"));
    callBuiltin<void>("_outputln", S("done"));
    // Each call makes one entry, with the log's own prefix before the script's text. The text is
    // therefore looked for inside the entry, or at its end, where "done" and the line end are 5
    // characters.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("<Info> "), std::string::npos);
    EXPECT_NE(log.lines[0].find("level %s%n%d"), std::string::npos);
    EXPECT_EQ(log.lines[1].substr(log.lines[1].size() - 5), "done\n");
}

TEST(Builtins, AssertDoesNothing) {
    ScopedLogCapture log;
    // Zero is the failing condition; even that is neither logged nor stops the caller.
    callBuiltin<void>("_assert", I(0));
    EXPECT_TRUE(log.lines.empty());
}

// _exit ends the whole process, so it runs in a forked child whose standard
// output and log go to files: the child's status is the script's, text
// printed without a line end is not lost, the kernel is closed as on a
// normal quit, and nothing after the call runs.
TEST(Builtins, ExitEndsTheProcessAfterClosingTheKernel) {
    TempDir folder;
    const std::string out = (folder.path() / "stdout.txt").string();
    const std::string logFile = (folder.path() / "exit.log").string();
    // Nothing held back may reach the child's output: the log's blocks go
    // out with the standard streams.
    vexel::kernel::l3Kernel_GetLogger().flush();
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A setup step that fails in the child leaves through the C function _exit with its own
        // code from 100 up, which the parent can tell from the script's 7. A test assertion would
        // record the failure only in the child's copy of the process.
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(100);
        LOGGER& logger = l3Kernel_GetLogger();
        logger.removeAppender(&GetFileAppender());
        logger.removeAppender(&GetConsoleAppender());  // stdout holds the script's text only
        if (!logger.addAppender(&GetFileAppender(), LOG_ALL, logFile.c_str())) _exit(101);
        ensureBuiltins();
        if (!l3Kernel_GetServer()->isInitialized()) _exit(102);
        std::vector<std::string> journal;
        auto* body = new ExpBlock();
        for (const char* text : {"partial ", "line"}) {
            auto* print = new ExpLibCall<void>(builtin("_print"));
            PushList pushes;
            pushes.emplace_back(new ExpPushCommandParam<S, S>(konst(S(text))));
            // The last push is the slot for the result. A void call gets one too, here an int, and
            // the type list ends with the return type in the same way.
            pushes.emplace_back(new ExpPushCommandParam<I, I>(konst(0)));
            print->setPushList(pushes);
            print->setTypeList({VT_STRING, VT_VOID});
            body->addStatement(print);
        }
        auto* exit = new ExpLibCall<void>(builtin("_exit"));
        PushList pushes;
        pushes.emplace_back(new ExpPushCommandParam<I, I>(konst(7)));
        pushes.emplace_back(new ExpPushCommandParam<I, I>(konst(0)));
        exit->setPushList(pushes);
        exit->setTypeList({VT_INT, VT_VOID});
        body->addStatement(exit);
        // If the built-in came back, execution would pass this mark and end with 103 below, so a
        // status of 7 shows that it did not return.
        body->addStatement(new Mark(&journal, "after"));
        NodeRef<ExpUnit> unit(new ExpUnit());
        unit->setMain(new ExpFunction(body));
        unit->evaluate(nullptr, nullptr);
        _exit(103);  // _exit returned
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code to compare, so that is ruled out before the code
    // is read.
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 7);
    // Standard output to a file is buffered in blocks, so this text without a line end reaches the
    // file only if the buffer is flushed on the way out.
    EXPECT_EQ(folder.read("stdout.txt"), "partial line");
    const std::string log = folder.read("exit.log");
    const size_t announced = log.find("[_exit] the script ends the process with status 7.");
    const size_t finalized = log.find("Vexel kernel finalized.");
    EXPECT_NE(announced, std::string::npos) << log;
    EXPECT_NE(finalized, std::string::npos) << log;
    // The announcement has to come before the kernel's closing line, and both must get into the
    // file before the process is gone.
    EXPECT_LT(announced, finalized);
}

TEST(Builtins, Constants) {
    // The L3_O values are single bits, so a sum of them stays unambiguous. The L3_VFS values count
    // up instead: 3 is a value of its own there, not 1 and 2 together.
    const std::pair<const char*, I> constants[] = {
        {"TRUE", 1},        {"FALSE", 0},          {"L3_O_READ", 1},     {"L3_O_WRITE", 2},
        {"L3_O_APPEND", 4}, {"L3_O_NODESTROY", 8}, {"L3_O_TEXT", 16},    {"L3_VFS_KERNEL", 1},
        {"L3_VFS_PHYSIC", 2}, {"L3_VFS_ZIP", 3},
    };
    for (auto [name, value] : constants) EXPECT_EQ(constantValue<I>(name), value) << name;
    // Registering the sets again keeps the first entries and says so.
    ScopedLogCapture log;
    // Called directly because ensureBuiltins registers just once per process and would do nothing
    // here.
    registerScriptLibrary();
    EXPECT_EQ(log.count("Function <_rand> already registered."), 1);
    EXPECT_EQ(log.count("Constant <TRUE> already registered."), 1);
}

// The kernel server, fresh for each test.
class KernelBuiltins : public ::testing::Test {
protected:
    void SetUp() override {
        ensureBuiltins();
        server = l3Kernel_GetServer();
        ASSERT_TRUE(server->isInitialized());
        // The tests mount folders of the temp folder.
        setScriptMountRoot(std::filesystem::temp_directory_path().string());
    }
    void TearDown() override {
        // Objects a test left behind are destroyed first, while the server can still hand out its
        // factory. The mount root is cleared as well, so that it does not carry over into the next
        // test.
        if (l3ObjectFactory* factory = server->getFactory()) factory->destroyAll();
        setScriptMountRoot("");
        l3Kernel_Finalize();
        EXPECT_EQ(expStackSize(), 0u);
    }
    l3KernelServer* server = nullptr;
};

TEST_F(KernelBuiltins, ScriptLibraryIsRegisteredByTheKernel) {
    l3Kernel_UnregisterFunction("_rand");
    l3Kernel_UnregisterConstant("_PI");
    // The lookup does not bring the function back by itself: ensureBuiltins has already done its
    // one registration. What is found after l3Kernel_Initialize was therefore put there by the
    // kernel.
    ASSERT_EQ(builtin("_rand"), nullptr);
    l3Kernel_Initialize();
    EXPECT_NE(builtin("_rand"), nullptr);
    EXPECT_NE(ScriptLibrary::instance().findConstant("_PI"), nullptr);
}

// Runs a test's lambda as a task, so that built-ins are called from where a running script would
// call them. A lambda that captures locals by reference must have finished before the test's scope
// ends.
class LambdaTask : public AsyncTask {
public:
    explicit LambdaTask(std::function<void()> body) : body_(std::move(body)) {}
    void run() override { body_(); }

private:
    std::function<void()> body_;
};

// A clock that moves one step with each reading. Waiting needs no real time, since asking for the
// time is what makes it pass. The exact count depends on how often the task manager asks, so the
// test checks bounds and not exact times.
uint32_t g_clock = 0;
uint32_t steppingClock() { return ++g_clock; }

TEST_F(KernelBuiltins, SuspendGivesWayToTheTaskManager) {
    g_clock = 1000;
    getTaskManager()->setClock(&steppingClock);
    std::vector<uint32_t> resumed;
    LambdaTask task([&] {
        resumed.push_back(g_clock);
        callBuiltin<void>("_suspend", I(100));
        resumed.push_back(g_clock);
        // Taken as unsigned, -5 would be 4294967291 milliseconds, about 49 days.
        callBuiltin<void>("_suspend", I(-5));  // no time at all, not weeks
        resumed.push_back(g_clock);
    });
    ASSERT_TRUE(task.Install());
    // Install only queues the task; its body has not begun yet.
    EXPECT_TRUE(resumed.empty());
    // This one call has to carry the task through both of its suspensions, since all three entries
    // are expected right after it.
    l3Kernel_Sleep(0);
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_GE(resumed[1] - resumed[0], 100u);
    // A small bound instead of zero, because readings made between the two entries move the clock
    // too.
    EXPECT_LT(resumed[2] - resumed[1], 10u);
    // From the main fiber without tasks it returns at once.
    callBuiltin<void>("_suspend", I(100000));
}

class BuiltinObjects : public KernelBuiltins {
protected:
    void SetUp() override {
        // The base part comes first: the class below is registered with the kernel it has just
        // initialized.
        KernelBuiltins::SetUp();
        l3Kernel_RegisterClass("Lamp", &Lamp::create, &Lamp::destroy, Lamp::scriptInterface());
    }
};

TEST_F(BuiltinObjects, CreateAndFindByName) {
    const ObjectRef lamp = callBuiltin<ObjectRef>("_newobject", S("Lamp"), S("desk"));
    ASSERT_NE(lamp.get(), nullptr);
    EXPECT_NE(dynamic_cast<Lamp*>(lamp.get()), nullptr);
    // The result held here is the only counted reference, and yet the object can be found by name,
    // so the name lookup does not count as an owner. The found result adds the second reference.
    EXPECT_EQ(lamp->getRefCount(), 1);
    const ObjectRef found = callBuiltin<ObjectRef>("_findobject", S("desk"));
    EXPECT_EQ(found.get(), lamp.get());
    EXPECT_EQ(lamp->getRefCount(), 2);

    // A dummy is made from a class alone, without a name. It is a new object with one reference
    // and not the lamp that already exists.
    const ObjectRef dummy = callBuiltin<ObjectRef>("_newdummyobject", S("Lamp"));
    ASSERT_NE(dummy.get(), nullptr);
    EXPECT_NE(dummy.get(), lamp.get());
    EXPECT_EQ(dummy->getRefCount(), 1);

    EXPECT_EQ(callBuiltin<ObjectRef>("_newobject", S("Nothing"), S("x")).get(), nullptr);
    EXPECT_EQ(callBuiltin<ObjectRef>("_newdummyobject", S("Nothing")).get(), nullptr);
    EXPECT_EQ(callBuiltin<ObjectRef>("_newobject", S("Lamp"), S("desk")).get(), nullptr);  // name taken
    EXPECT_EQ(callBuiltin<ObjectRef>("_findobject", S("nobody")).get(), nullptr);
}

// A main tree with "/tmp", "/work" and "/host" (a temp host folder mounted
// by the built-in itself).
class BuiltinFiles : public KernelBuiltins {
protected:
    void SetUp() override {
        KernelBuiltins::SetUp();
        tree = l3Kernel_GetFileSystem();
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(tree->CreateDirectory("/work"));
        // A mount point must exist as a directory in the tree before something is mounted on it; a
        // missing one is refused. The host folder may be mounted because the base fixture set the
        // mount root to the temp folder.
        ASSERT_TRUE(tree->CreateDirectory("/host"));
        host.write("seed.txt", "seed");
        host.write("sub/deep.txt", "deep");
        ASSERT_EQ(callBuiltin<I>("_mountphysic", S("/host"), S(host.path().string())), 1);
    }

    // Writes a whole file into the tree. If the open fails, ASSERT_NE leaves just this helper and
    // the test that called it goes on.
    void put(const char* path, const std::string& bytes) {
        l3File* file = tree->Open(path, kOpenWrite);
        ASSERT_NE(file, nullptr) << path;
        file->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
        tree->Close(file);
    }

    TempDir host;
    l3FileSystem* tree = nullptr;
};

// A resource that keeps its file's bytes.
class TextResource : public l3Resource {
public:
    static l3Object* create() { return new TextResource; }
    static void destroy(l3Object* object) { delete object; }
    // Copies the bytes out of the stream, because finish closes it and the text is read long after
    // that. The length is passed along, so no terminating zero is relied on. Without a ready
    // stream it reports failure and leaves the text alone.
    bool read() override {
        if (!isStreamReady()) return false;
        FileStream* stream = getStream();
        text.assign(stream->GetBuffer(), stream->GetSize());
        return true;
    }
    bool finish() override { return closeStream(); }
    std::string text;
};

TEST_F(BuiltinFiles, LoadResourceLoadsThroughTheResourceLoader) {
    l3Kernel_GetServer()->registerClass("TextResource", &TextResource::create, &TextResource::destroy,
                                        l3Resource_ScriptInterface::instance());
    // With asynchronous loading off, the resource is complete when the built-in returns, so its
    // state and text can be checked without waiting. The earlier setting is put back at the end.
    const bool wasAsync = l3Kernel_SetAsyncLoading(false);
    const ObjectRef loaded = callBuiltin<ObjectRef>("_loadresource", S("TextResource"), S("/host/seed.txt"), I(0));
    auto* resource = dynamic_cast<TextResource*>(loaded.get());
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->getState(), vxRes::kStateLoaded);
    EXPECT_EQ(resource->text, "seed");
    // The same path names the same live resource.
    EXPECT_EQ(callBuiltin<ObjectRef>("_loadresource", S("TextResource"), S("/host/seed.txt"), I(0)).get(), resource);
    // A class that cannot be made gives null, not a crash.
    EXPECT_EQ(callBuiltin<ObjectRef>("_loadresource", S("NoSuchClass"), S("/host/sub/deep.txt"), I(0)).get(),
              nullptr);
    l3Kernel_SetAsyncLoading(wasAsync);
}

TEST_F(BuiltinFiles, ExistenceAndDirectories) {
    put("/work/a.txt", "abc");
    const std::pair<const char*, I> exists[] = {{"/work", 1}, {"/work/a.txt", 1}, {"/work/b.txt", 0},
                                                {"/host/seed.txt", 1}, {"/host/sub", 1}, {"/host/none", 0}};
    for (auto [path, expected] : exists) EXPECT_EQ(callBuiltin<I>("_fileexists", S(path)), expected) << path;
    EXPECT_EQ(callBuiltin<I>("_isdir", S("/work")), 1);
    EXPECT_EQ(callBuiltin<I>("_isdir", S("/work/a.txt")), 0);
    EXPECT_EQ(callBuiltin<I>("_isdir", S("/host/sub")), 1);
    // The tree has its "/tmp" from the start and nothing was put into it, while "/work" holds the
    // file written above.
    EXPECT_EQ(callBuiltin<I>("_isempty", S("/tmp")), 1);
    EXPECT_EQ(callBuiltin<I>("_isempty", S("/work")), 0);

    EXPECT_EQ(callBuiltin<I>("_mkdir", S("/work/new")), 1);
    EXPECT_EQ(callBuiltin<I>("_mkdir", S("/work/new")), 0);       // exists already
    EXPECT_EQ(callBuiltin<I>("_mkdir", S("/work/x/y")), 0);       // parent missing
    EXPECT_EQ(callBuiltin<I>("_mkdir", S("/host/made")), 1);      // inside the host folder
    EXPECT_TRUE(std::filesystem::is_directory(host.path() / "made"));

    EXPECT_EQ(callBuiltin<I>("_remove", S("/work/a.txt")), 1);
    EXPECT_EQ(callBuiltin<I>("_remove", S("/work/a.txt")), 0);
    // This path leads to the root, and the call refuses it.
    EXPECT_EQ(callBuiltin<I>("_remove", S("/work/..")), 0);
    // A removal through the mount reaches the host: the file itself is gone from the folder.
    EXPECT_EQ(callBuiltin<I>("_remove", S("/host/seed.txt")), 1);
    EXPECT_FALSE(std::filesystem::exists(host.path() / "seed.txt"));
}

TEST_F(BuiltinFiles, RemoveAllCountsEntries) {
    ASSERT_TRUE(tree->CreateDirectory("/work/d"));
    ASSERT_TRUE(tree->CreateDirectory("/work/d/e"));
    put("/work/d/1", "1");
    put("/work/d/e/2", "2");
    // The folder itself counts too: d, d/1, d/e and d/e/2 make 4. A path that no longer exists
    // counts 0.
    EXPECT_EQ(callBuiltin<I>("_removeall", S("/work/d")), 4);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/work/d")), 0);
    EXPECT_EQ(callBuiltin<I>("_removeall", S("/work/d")), 0);
}

TEST_F(BuiltinFiles, RenameCopyAndDeepCopy) {
    put("/work/a.txt", "abc");
    // The second argument is a bare name and not a path, so the file stays in its folder.
    EXPECT_EQ(callBuiltin<I>("_rename", S("/work/a.txt"), S("b.txt")), 1);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/work/b.txt")), 1);
    // A new name that is a path changes nothing.
    EXPECT_EQ(callBuiltin<I>("_rename", S("/work/b.txt"), S("c/d")), 0);
    EXPECT_EQ(callBuiltin<I>("_rename", S("/work/b.txt"), S("")), 0);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/work/b.txt")), 1);
    EXPECT_EQ(callBuiltin<I>("_rename", S("/work/none"), S("x")), 0);

    // The copy goes from the tree into the mounted folder, so it can be read back as a host file.
    EXPECT_EQ(callBuiltin<I>("_filecopy", S("/work/b.txt"), S("/host/copy.txt")), 1);
    EXPECT_EQ(host.read("copy.txt"), "abc");
    EXPECT_EQ(callBuiltin<I>("_filecopy", S("/work/none"), S("/work/c.txt")), 0);

    ASSERT_TRUE(tree->CreateDirectory("/work/mirror"));
    // The content of the source goes straight into the target: sub lands under mirror, with no
    // host folder in between. The target is an existing directory.
    EXPECT_EQ(callBuiltin<I>("_deepcopy", S("/host"), S("/work/mirror")), 1);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/work/mirror/sub/deep.txt")), 1);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/work/mirror/seed.txt")), 1);

    ScopedLogCapture log;
    // The target here is a file, which cannot take a folder's content, so the copy fails and is
    // logged.
    EXPECT_EQ(callBuiltin<I>("_deepcopy", S("/host"), S("/work/b.txt")), 0);
    EXPECT_EQ(log.count("[l3AbstractFS::DeepCopy] Invalid path"), 1);
}

TEST_F(BuiltinFiles, TemporaryNames) {
    EXPECT_EQ(callBuiltin<S>("_tempdir"), "/tmp");
    EXPECT_EQ(callBuiltin<S>("_tempdirname"), "/tmp/tmp00000000");
    EXPECT_EQ(callBuiltin<S>("_tempdirname"), "/tmp/tmp00000000");  // nothing is created
    // A name counts as taken only once something exists under it, and an empty file is enough. A
    // caller that needs two names has to create the first before asking for the second.
    put("/tmp/tmp00000000", "");
    EXPECT_EQ(callBuiltin<S>("_tempdirname"), "/tmp/tmp00000001");
}

TEST_F(BuiltinFiles, CurrentDirectoryAndItsStack) {
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/");
    callBuiltin<void>("_popcwd");  // empty stack: nothing happens
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/");

    EXPECT_EQ(callBuiltin<I>("_setcwd", S("/work")), 1);
    // A failed change leaves the current directory as it was.
    EXPECT_EQ(callBuiltin<I>("_setcwd", S("/nowhere")), 0);
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/work");
    // The stack grows to "/work" and then "/host/sub". Each pop returns to the folder saved last,
    // wherever the script has gone since. The third pop below finds the stack empty and leaves the
    // directory at "/work".
    callBuiltin<void>("_pushcwd");
    EXPECT_EQ(callBuiltin<I>("_setcwd", S("/host/sub")), 1);
    callBuiltin<void>("_pushcwd");
    EXPECT_EQ(callBuiltin<I>("_setcwd", S("/")), 1);
    callBuiltin<void>("_popcwd");
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/host/sub");
    callBuiltin<void>("_popcwd");
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/work");
    callBuiltin<void>("_popcwd");
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "/work");

    // Relative paths start at the current directory.
    EXPECT_EQ(callBuiltin<S>("_completepath", S("x/./y/../z/")), "/work/x/z");
    // Steps above the root stay at the root.
    EXPECT_EQ(callBuiltin<S>("_completepath", S("/../..")), "/");
}

TEST_F(BuiltinFiles, PathTexts) {
    struct Case {
        const char* name;
        const char* a;
        const char* b;
        const char* expected;
    };
    const Case merges[] = {
        {"_mergepath", "/a/", "/b", "/a/b"}, {"_mergepath", "/a", "b/", "/a/b"}, {"_mergepath", "/a", "b", "/a/b"}};
    for (const Case& c : merges) EXPECT_EQ(callBuiltin<S>(c.name, S(c.a), S(c.b)), c.expected) << c.a << " " << c.b;
    // The built-ins with one argument leave b null. The loop over this table must not use it,
    // since a std::string made from a null pointer is undefined.
    const Case singles[] = {
        {"_extractpath", "/a/b", nullptr, "/a/"}, {"_extractname", "/a/b", nullptr, "b"},
        {"_extractpath", "/a", nullptr, "/"},     {"_extractname", "/a/b/", nullptr, "b"},
        {"_completepath", "/a/./b/../c", nullptr, "/a/c"},
    };
    // An extracted path keeps its closing slash, while a slash at the end of the input is ignored
    // for the name: "/a/b/" gives "b".
    for (const Case& c : singles) EXPECT_EQ(callBuiltin<S>(c.name, S(c.a)), c.expected) << c.name << " " << c.a;
    EXPECT_EQ(callBuiltin<I>("_isabsolute", S("a/b")), 0);
    EXPECT_EQ(callBuiltin<I>("_isabsolute", S("/")), 1);
    EXPECT_EQ(callBuiltin<I>("_isabsolute", S("")), 0);
}

TEST_F(BuiltinFiles, MountsAndUnmounts) {
    TempDir other;
    other.write("other.txt", "o");
    {
        ScopedLogCapture log;
        // Mounting over a mount point replaces it, with a warning.
        EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/host"), S(other.path().string())), 1);
        EXPECT_EQ(log.count("has already mounted"), 1);
    }
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/host/other.txt")), 1);
    // The first folder is replaced and not merged, so its files can no longer be seen.
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/host/seed.txt")), 0);
    // Both sides must exist: here the mount point is missing from the tree, and in the next call
    // the host folder is missing.
    EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/missing"), S(other.path().string())), 0);
    EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/work"), S((other.path() / "none").string())), 0);

    EXPECT_EQ(callBuiltin<I>("_unmount", S("/host")), 1);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/host/other.txt")), 0);
    // With the mount already gone, there is nothing left to undo and the answer is 0.
    EXPECT_EQ(callBuiltin<I>("_unmount", S("/host")), 0);

    // A host file that is not a zip archive: a clean refusal.
    const std::string junk = other.write("junk.zip", "not an archive").string();
    EXPECT_EQ(callBuiltin<I>("_mountzip", S("/work"), S(junk)), 0);
}

TEST_F(BuiltinFiles, CalledThroughALibraryCallNode) {
    // _mergepath("/a/", "/b") as a compiled call makes it.
    auto* call = new ExpLibCall<S>(builtin("_mergepath"));
    // The second argument is pushed first, and the third push is the slot for the result.
    PushList pushes;
    pushes.emplace_back(new ExpPushCommandParam<S, S>(konst("/b")));
    pushes.emplace_back(new ExpPushCommandParam<S, S>(konst("/a/")));
    pushes.emplace_back(new ExpPushCommandParam<S, S>(konst("")));
    call->setPushList(pushes);
    call->setTypeList({VT_STRING, VT_STRING, VT_STRING});
    EXPECT_EQ(eval<S>(call), "/a/b");
    // The node has to take all three pushes off the stack again.
    EXPECT_EQ(expStackSize(), 0u);
}

TEST(Builtins, FileBuiltinsWithoutAFileSystemYieldNothing) {
    ensureBuiltins();
    // Without a maker the server comes up with no file tree. The file built-ins then have to
    // answer 0 or an empty text instead of using a null tree.
    setMainFileSystemMaker(nullptr);
    ASSERT_EQ(l3Kernel_GetServer()->getFileSystem(), nullptr);
    EXPECT_EQ(callBuiltin<I>("_fileexists", S("/a")), 0);
    EXPECT_EQ(callBuiltin<I>("_mkdir", S("/a")), 0);
    EXPECT_EQ(callBuiltin<I>("_removeall", S("/a")), 0);
    EXPECT_EQ(callBuiltin<S>("_getcwd"), "");
    EXPECT_EQ(callBuiltin<S>("_tempdirname"), "");
    EXPECT_EQ(callBuiltin<S>("_mergepath", S("/a"), S("b")), "");
    EXPECT_EQ(callBuiltin<I>("_mountphysic", S("/a"), S("/")), 0);
    callBuiltin<void>("_pushcwd");
    callBuiltin<void>("_popcwd");
    EXPECT_EQ(callBuiltin<I>("_isabsolute", S("/a")), 1);  // a text test, no tree needed
    // The server without a tree is closed before the maker is put back, so that the next test
    // starts a new one that has a file system.
    l3Kernel_Finalize();
    installMainFileSystem();
}

}  // namespace
