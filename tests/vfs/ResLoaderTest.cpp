/*
 * Drives ResLoader over files in a fresh server tree and checks where a resource ends up: its
 * name, state, stream, reference count and the thread each step ran on. FileRes records what its
 * read and finish steps did, and the fixture registers it by class name so that the loader can
 * create it. A synchronous load comes back already settled; a background one is polled until its
 * state is kStateRead, then ensureLoaded() runs the finish step on the test's thread. A finished
 * job keeps its reference to the resource until loader.update() takes it in, so the order of these
 * calls decides what the tests see.
 */
#include "vfs/ResLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "StreamTestSupport.h"
#include "support/TestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/ScriptInterface.h"
#include "platform/Thread.h"
#include "vfs/FileStream.h"
#include "vfs/LoadJobQueue.h"

using namespace vexel::kernel;
using ferro::test::eventually;
using ferro::test::ScopedLogCapture;
using vexel::utils::AutoRef;

namespace {

// A resource that keeps its file's bytes; a file holding "bad" fails to read.
class FileRes : public l3Resource {
public:
    // Shared by all instances, so a test sets it before it calls load; SetUp puts it back because
    // a static outlives the fixture.
    static bool background;
    static l3Object* create() { return new FileRes; }
    static void destroy(l3Object* object) { delete object; }

    bool canLoadInBackground() override { return background; }
    // Runs on a worker for a background load and on the caller's thread otherwise. The thread and
    // the count are recorded before the stream is checked, so reads counts attempts, failed ones
    // included.
    bool read() override {
        readThread = platform::currentThreadId();
        ++reads;
        if (!isStreamReady()) return false;
        FileStream* stream = getStream();
        contents.assign(stream->GetBuffer(), stream->GetSize());
        return contents != "bad";
    }
    // Closing the stream here is why getStream() is null after a good load. A failed read skips
    // this step, so finishes stays 0.
    bool finish() override {
        ++finishes;
        finishThread = platform::currentThreadId();
        return closeStream();
    }

    std::string contents;
    // Atomic, like readThread, because a worker may write it while the test's thread looks at it.
    // The finish fields are plain: that step runs on the thread that calls ensureLoaded().
    std::atomic<int> reads{0};
    int finishes = 0;
    std::atomic<uint32_t> readThread{0};
    uint32_t finishThread = 0;
};
bool FileRes::background = false;

// A registered class that is not an l3Resource, so a load that names it has to be refused.
class PlainObject : public l3Object {
public:
    static l3Object* create() { return new PlainObject; }
    static void destroy(l3Object* object) { delete object; }
};

class ResLoading : public vfstest::TreeServerTest {
protected:
    void SetUp() override {
        TreeServerTest::SetUp();
        FileRes::background = false;
        server->registerClass("FileRes", &FileRes::create, &FileRes::destroy,
                              l3Resource_ScriptInterface::instance());
        server->registerClass("PlainObject", &PlainObject::create, &PlainObject::destroy,
                              l3Object_ScriptInterface::instance());
        ASSERT_TRUE(fs->ForceCreateDir("/data/Model"));
        ASSERT_TRUE(vfstest::writeFile(*fs, "/data/Model/A.xml", "<a/>"));
        ASSERT_TRUE(vfstest::writeFile(*fs, "/data/bad.bin", "bad"));
    }
    // The loader stops first, while the server and its files still exist: the base class then
    // destroys all objects and finalizes the kernel, which pending jobs must not outlive.
    void TearDown() override {
        loader.shutdown();
        TreeServerTest::TearDown();
    }

    // Takes no reference on the result, so callers wrap it in an AutoRef at once. The cast gives
    // null both for a failed load and for an object of another class.
    FileRes* load(const char* path, bool synchronous, const char* base = nullptr, int32_t priority = 0) {
        return dynamic_cast<FileRes*>(loader.load("FileRes", base, path, true, priority, synchronous));
    }

    // Declared before the loader, which is given its address: members are destroyed in reverse
    // order, so the queue outlives the loader.
    LoadJobQueue queue{4, 0};
    ResLoader loader{&queue};
};

TEST_F(ResLoading, SynchronousLoadNamesTheObjectByItsLowerCasedFullPath) {
    FileRes* r = load("A.xml", true, "/data/Model");
    ASSERT_NE(r, nullptr);
    AutoRef<FileRes> hold(r);
    EXPECT_STREQ(r->getObjectName(), "/data/model/a.xml");
    EXPECT_EQ(r->getState(), vxRes::kStateLoaded);
    EXPECT_FALSE(r->isLoadFailed());
    EXPECT_EQ(r->contents, "<a/>");
    EXPECT_EQ(r->finishes, 1);
    EXPECT_EQ(r->getStream(), nullptr);  // closed by the finish step
    // After opening, the path is the stream's file name under its directory.
    EXPECT_STREQ(r->getPath(), "A.xml");
    EXPECT_STREQ(r->getBaseDir(), "/data/Model/");

    // "/DATA/model/" joined with "a.XML" folds to "/data/model/a.xml", the name already
    // registered, so the same object comes back and reads stays at 1.
    EXPECT_EQ(load("a.XML", true, "/DATA/model/"), r);
    EXPECT_EQ(load("/data/model/A.xml", true, "/elsewhere"), r);  // absolute: base ignored
    EXPECT_EQ(r->reads.load(), 1);
}

TEST_F(ResLoading, ACachedResourceIsFoundAgainAndLeavesTheCache) {
    FileRes* r = load("/data/model/a.xml", true);
    // The load leaves no reference behind, so this pair takes the count from 0 to 1 and back;
    // reaching 0 puts the resource in the cache and does not destroy it.
    r->retain();
    r->release();
    ASSERT_TRUE(r->isInCache());
    EXPECT_EQ(load("/data/model/a.xml", true), r);
    AutoRef<FileRes> hold(r);
    EXPECT_FALSE(r->isInCache());
    EXPECT_EQ(r->getRefCount(), 1);
}

TEST_F(ResLoading, BackgroundReadOnAWorkerFinishOnTheMainThread) {
    FileRes::background = true;
    FileRes* r = load("/data/model/a.xml", false, nullptr, 7);
    ASSERT_NE(r, nullptr);
    AutoRef<FileRes> hold(r);
    // A worker takes the resource no further than kStateRead; finish waits for ensureLoaded().
    ASSERT_TRUE(eventually([&] { return r->getState() == vxRes::kStateRead; }));
    EXPECT_NE(r->readThread.load(), platform::currentThreadId());
    EXPECT_EQ(r->finishes, 0);
    EXPECT_TRUE(r->ensureLoaded());
    EXPECT_EQ(r->finishThread, platform::currentThreadId());
    EXPECT_EQ(r->contents, "<a/>");
    // The read state can show before the job counts as finished. Without this wait update() might
    // find nothing to take in, and the count below would still include the job's reference.
    ASSERT_TRUE(eventually([&] { return loader.getFinishedCount() == 1; }));
    loader.update();  // the job's reference goes
    EXPECT_EQ(r->getRefCount(), 1);
}

TEST_F(ResLoading, ALoadNobodyTakesIsCancelledAndQueuedAgainWhenWanted) {
    FileRes::background = true;
    ScopedLogCapture log;
    FileRes* r = load("/data/model/a.xml", false, nullptr, 4);
    ASSERT_NE(r, nullptr);
    // Nobody but the job holds it for more than a second.
    ASSERT_TRUE(eventually([&] { return loader.getFinishedCount() == 1; }));
    // The path is the stream's file name once the resource is open.
    EXPECT_EQ(log.count("[ResLoader::Cancel loading](priority = 4)A.xml\r\n"), 1);
    // The raw pointer is still valid because the cancelled job keeps its reference until update().
    EXPECT_EQ(r->reads.load(), 0);
    EXPECT_EQ(r->getState(), vxRes::kStateOpening);

    // Must come before update(): this second reference is what marks the resource as wanted.
    AutoRef<FileRes> hold(r);
    loader.update();  // wanted again: the job goes back to the queue
    ASSERT_TRUE(eventually([&] { return r->getState() == vxRes::kStateRead; }));
    EXPECT_TRUE(r->ensureLoaded());
    EXPECT_EQ(r->contents, "<a/>");
}

TEST_F(ResLoading, FailuresAreReportedByStateAndFlag) {
    ScopedLogCapture log;
    FileRes* missing = load("/data/none.xml", true);
    ASSERT_NE(missing, nullptr);
    AutoRef<FileRes> hold1(missing);
    // A file that cannot be opened leaves the state at kStateOpening, while a failed read still
    // ends in kStateLoaded. The state alone does not tell success; isLoadFailed() does.
    EXPECT_EQ(missing->getState(), vxRes::kStateOpening);
    EXPECT_TRUE(missing->isLoadFailed());
    EXPECT_FALSE(missing->ensureLoaded());
    EXPECT_EQ(log.count("[l3Kernel_OpenStream]Open /data/none.xml failed.\r\n"), 1);

    FileRes* bad = load("/data/bad.bin", true);
    AutoRef<FileRes> hold2(bad);
    EXPECT_EQ(bad->getState(), vxRes::kStateLoaded);
    EXPECT_TRUE(bad->isLoadFailed());
    EXPECT_EQ(bad->finishes, 0);

    FileRes::background = true;
    // A new file is needed: "/data/bad.bin" already names a live object, which a second load would
    // return without reading.
    ASSERT_TRUE(vfstest::writeFile(*fs, "/data/bad2.bin", "bad"));
    FileRes* bg = load("/data/bad2.bin", false);
    AutoRef<FileRes> hold3(bg);
    ASSERT_TRUE(eventually([&] { return bg->getState() == vxRes::kStateRead; }));
    // True only says that the resource has settled, not that its bytes are good; waitLoaded()
    // below returns false for the same resource.
    EXPECT_TRUE(bg->ensureLoaded());
    EXPECT_TRUE(bg->isLoadFailed());
    EXPECT_EQ(bg->finishes, 0);
    EXPECT_FALSE(bg->waitLoaded());
    // Failed reads keep no stream open, on either path, once the frame
    // has taken in the loader thread's results.
    EXPECT_EQ(bad->getStream(), nullptr);
    ASSERT_TRUE(eventually([&] { return loader.getFinishedCount() > 0; }));
    loader.update();
    EXPECT_EQ(bg->getStream(), nullptr);
}

TEST_F(ResLoading, RefusedNamesAndClasses) {
    ScopedLogCapture log;
    const size_t before = server->getNamedObjectCount();
    EXPECT_EQ(loader.load("PlainObject", nullptr, "/data/model/a.xml", true, 0, true), nullptr);
    EXPECT_EQ(loader.load("NoSuchClass", nullptr, "/data/model/a.xml", true, 0, true), nullptr);
    EXPECT_EQ(server->getNamedObjectCount(), before);  // nothing left behind
    // 6 + 300 = 306 characters: a name this long is refused, not cut short.
    const std::string longPath = "/data/" + std::string(300, 'x');
    EXPECT_EQ(load(longPath.c_str(), true), nullptr);
    EXPECT_EQ(loader.load("FileRes", nullptr, nullptr, true, 0, true), nullptr);
}

TEST_F(ResLoading, ReloadReadsTheFileAgain) {
    FileRes* r = load("/data/model/a.xml", true);
    AutoRef<FileRes> hold(r);
    ASSERT_TRUE(vfstest::writeFile(*fs, "/data/Model/A.xml", "<b/>"));
    // Opening cut the path down to the file name, so the full path is set again for the reload.
    r->setPath("/data/model/a.xml");
    EXPECT_TRUE(loader.reload(r));
    EXPECT_EQ(r->contents, "<b/>");
    EXPECT_EQ(r->getState(), vxRes::kStateLoaded);
    EXPECT_EQ(r->finishes, 2);
}

TEST_F(ResLoading, TheBackgroundSwitchOffLoadsAtOnce) {
    FileRes::background = true;
    // Returns the previous setting, here true. While the switch is off, neither the class's
    // consent nor an asynchronous request moves the read off the caller's thread.
    EXPECT_TRUE(loader.setAsync(false));
    FileRes* r = load("/data/model/a.xml", false);
    AutoRef<FileRes> hold(r);
    EXPECT_EQ(r->getState(), vxRes::kStateLoaded);
    EXPECT_EQ(r->readThread.load(), platform::currentThreadId());
    EXPECT_FALSE(loader.setAsync(true));
}

std::atomic<bool> g_gateOpen{false};
// Keeps its worker busy until the gate opens, so that jobs queued behind it on a one-worker queue
// cannot start.
void gateJob(void*) {
    while (!g_gateOpen.load()) platform::sleepMs(1);
}

TEST_F(ResLoading, ShutdownWithJobsPendingJoinsAndReleasesEveryJob) {
    LoadJobQueue single(1, 0);
    ResLoader local(&single);
    FileRes::background = true;
    g_gateOpen = false;
    single.addJob(&gateJob, nullptr, 1000);
    // An empty queue means the worker has taken the gate job; the loads added from here on stay
    // queued.
    ASSERT_TRUE(eventually([&] { return single.getQueuedCount() == 0; }));
    AutoRef<FileRes> held[3];
    const char* names[] = {"/data/model/a.xml", "/data/bad.bin", "/data/none.bin"};
    for (int i = 0; i < 3; ++i) {
        held[i] = dynamic_cast<FileRes*>(local.load("FileRes", nullptr, names[i], true, i, false));
        ASSERT_TRUE(held[i]);
    }
    // The gate opens once shutdown has taken the worker: from then on the
    // worker runs nothing more, so the queued jobs are dropped, never run.
    platform::Handle opener = platform::startThread([&single]() -> uint32_t {
        eventually([&single] { return single.getWorkerCount() == 0; });
        g_gateOpen = true;
        return 0;
    });
    local.shutdown();
    platform::joinThread(opener);
    platform::closeHandle(opener);
    EXPECT_EQ(single.getWorkerCount(), 0u);
    for (auto& r : held) {
        EXPECT_EQ(r->getRefCount(), 1);  // only ours: the jobs let go
        EXPECT_EQ(r->reads.load(), 0);   // queued jobs never ran
    }
}

TEST_F(ResLoading, KernelEntryPointsUseTheProcessLoader) {
    FileRes* r = dynamic_cast<FileRes*>(l3Kernel_LoadResource("FileRes", "/data/Model/A.xml", true, 0, true));
    ASSERT_NE(r, nullptr);
    AutoRef<FileRes> hold(r);
    EXPECT_EQ(r->getState(), vxRes::kStateLoaded);
    EXPECT_TRUE(l3Kernel_IsAsyncLoading());
    EXPECT_TRUE(l3Kernel_SetAsyncLoading(false));
    EXPECT_FALSE(l3Kernel_IsAsyncLoading());
    // The switch belongs to the process-wide loader, so it is turned on again for the tests that
    // follow.
    l3Kernel_SetAsyncLoading(true);
}

}  // namespace
