/*
 * Drives resource caching, rationed finishing and stream opening through a registered test class,
 * with clocks and files replaced by fakes. The fixture registers TestRes with the server and
 * installs FakeFiles and the resource clock before each test, and empties the cache and withdraws
 * both afterwards. Tests create resources by name, move their reference counts or states, and read
 * the outcome from the cache list, from what FakeFiles recorded and from the static destruction
 * log in TestRes. That log and the clock variables are globals, so values set by one test stay
 * until something resets them.
 */
#include "kernel/server/Resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/ResourceFiles.h"

using namespace vexel::kernel;
using ferro::test::KernelTest;
using vexel::utils::AutoRef;

namespace {

// A stand-in clock for finish steps, moved by the test resources.
uint64_t g_resourceNow = 1000;
uint64_t resourceClock() { return g_resourceNow; }
// Read only by the one test that installs fakeFrameClock. It sets the time by hand before each
// updateFrame, so frame lengths are exact.
uint32_t g_frameNow = 1000;
uint32_t fakeFrameClock() { return g_frameNow; }

class TestRes : public l3Resource {
public:
    static int destroyed;
    static std::vector<std::string> destroyedNames;
    static l3Object* create() { return new TestRes; }
    // The name is copied into a string before the delete, because the pointer belongs to an object
    // that is about to go. The counters are static so that they can still be read once the object
    // is gone.
    static void destroy(l3Object* object) {
        ++destroyed;
        const char* name = object->getObjectName();
        destroyedNames.emplace_back(name ? name : "");
        delete object;
    }

    // Moving the clock inside finish makes the step appear to take finishCostMs. A caller that
    // reads the clock before and after it sees exactly that cost without any real waiting.
    bool finish() override {
        ++finishes;
        g_resourceNow += finishCostMs;
        return l3Resource::finish();
    }

    int finishes = 0;
    uint64_t finishCostMs = 0;
};
int TestRes::destroyed = 0;
std::vector<std::string> TestRes::destroyedNames;

// Streams as opaque tokens: the kernel never looks inside one.
class FakeFiles : public ResourceFiles {
public:
    // Path, flags and mode are recorded before the outcome is decided, so a failed open also
    // leaves an entry. Only a successful one raises the open count.
    FileStream* openStream(const char* path, uint32_t scriptFlags, bool background, int32_t) override {
        opened.emplace_back(path);
        flags.push_back(scriptFlags);
        backgrounds.push_back(background);
        if (std::string(path).find("missing") != std::string::npos) return nullptr;
        ++open;
        // Every successful open returns the same address. It serves as a non-null token and must
        // not be dereferenced; balance is checked through the count, not through distinct
        // pointers.
        return reinterpret_cast<FileStream*>(&token);
    }
    void closeStream(FileStream*) override { --open; }
    bool isStreamComplete(FileStream*) override { return complete; }
    const char* streamName(FileStream*) override { return "a.xml"; }
    const char* streamRealDir(FileStream*) override { return "/host/model"; }
    const char* streamVirtualDir(FileStream*) override { return "/data/model/"; }

    std::vector<std::string> opened;
    std::vector<uint32_t> flags;
    std::vector<bool> backgrounds;
    int open = 0;
    bool complete = true;
    char token = 0;
};

class ResourceTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        // The destruction log is static and outlives each fixture, so it is emptied before the
        // test creates anything.
        TestRes::destroyed = 0;
        TestRes::destroyedNames.clear();
        server->registerClass("TestRes", &TestRes::create, &TestRes::destroy,
                              l3Resource_ScriptInterface::instance());
        setResourceFiles(&files);
        g_resourceNow = 1000;
        vxRes::setClock(&resourceClock);
        // Finish time is accumulated per frame, so a test must start with nothing spent or its
        // first ensureLoaded could be refused.
        vxRes::resetFrameBudget();
    }
    void TearDown() override {
        // Cached resources go first, while the fake files are still installed, so that a stream
        // held by one of them can still be closed. The pointer to the files member must be
        // withdrawn before the fixture is destroyed.
        l3Resource_clearCache();
        l3Resource_setCacheLimit(32);
        vxRes::setClock(nullptr);
        setResourceFiles(nullptr);
        KernelTest::TearDown();
    }

    // The new object carries no reference yet, which is why one retain followed by one release is
    // enough to bring it to the cache or to its destruction. A null name makes an unnamed
    // resource.
    TestRes* make(const char* name) { return dynamic_cast<TestRes*>(server->createObject("TestRes", name)); }
    // Lists the names from the longest cached to the latest. The walk ends at the first index for
    // which getCached returns null, and it needs no null check on names because unnamed resources
    // do not enter the cache.
    std::vector<std::string> cached() {
        std::vector<std::string> names;
        for (int32_t i = 0; l3Resource* r = l3Resource_getCached(i); ++i) names.emplace_back(r->getObjectName());
        return names;
    }

    FakeFiles files;
};

TEST_F(ResourceTest, CacheKeepsTheMostRecentUnreferencedNamedResources) {
    // With room for two, releasing \"c\" pushes out \"a\", the oldest entry, and leaves \"b\" at
    // index 0.
    l3Resource_setCacheLimit(2);
    for (const char* name : {"a", "b", "c"}) {
        TestRes* r = make(name);
        r->retain();
        r->release();
    }
    EXPECT_EQ(TestRes::destroyedNames, std::vector<std::string>{"a"});
    EXPECT_EQ(cached(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(l3Resource_getCacheCount(), 2);
    l3Resource* b = l3Resource_getCached(0);
    EXPECT_TRUE(b->isInCache());
    EXPECT_EQ(b->getRefCount(), 1);  // the cache's own reference
}

TEST_F(ResourceTest, RetainingACachedResourceTakesItOutWithTheCallersReferenceOnly) {
    TestRes* r = make("again");
    r->retain();
    r->release();
    ASSERT_TRUE(r->isInCache());
    // The cache's reference is handed over rather than added to: the count was 1 while cached and
    // is 1 again here, not 2.
    EXPECT_EQ(r->retain(), 1);
    EXPECT_FALSE(r->isInCache());
    EXPECT_EQ(l3Resource_getCacheCount(), 0);
    EXPECT_EQ(r->getUseCount(), 3);  // 1 at construction, one per retain
    // Found by name again while cached: the factory still knows it.
    r->release();
    EXPECT_EQ(server->findObject("again"), r);
    EXPECT_EQ(TestRes::destroyed, 0);
}

TEST_F(ResourceTest, UnnamedResourcesAreDestroyedAtOnce) {
    TestRes* r = make(nullptr);
    r->retain();
    r->release();
    EXPECT_EQ(TestRes::destroyed, 1);
    EXPECT_EQ(l3Resource_getCacheCount(), 0);
}

TEST_F(ResourceTest, LimitZeroClearsAndDisablesAPositiveLimitEnablesAgain) {
    for (const char* name : {"x", "y"}) {
        TestRes* r = make(name);
        r->retain();
        r->release();
    }
    ASSERT_EQ(l3Resource_getCacheCount(), 2);
    // Setting zero destroys both entries at once, unlike lowering the limit to another positive
    // value, which leaves the entries in place.
    l3Resource_setCacheLimit(0);
    EXPECT_FALSE(l3Resource_isCacheEnabled());
    EXPECT_EQ(TestRes::destroyed, 2);
    EXPECT_EQ(l3Resource_getCacheCount(), 0);

    TestRes* r = make("z");
    r->retain();
    r->release();
    EXPECT_EQ(TestRes::destroyed, 3);

    l3Resource_setCacheLimit(5);
    EXPECT_TRUE(l3Resource_isCacheEnabled());
    r = make("w");
    r->retain();
    r->release();
    EXPECT_EQ(cached(), std::vector<std::string>{"w"});
}

TEST_F(ResourceTest, LoweringTheLimitEvictsOnlyOnTheNextCachingReleaseOrATrim) {
    for (const char* name : {"1", "2", "3", "4"}) {
        TestRes* r = make(name);
        r->retain();
        r->release();
    }
    l3Resource_setCacheLimit(2);
    EXPECT_EQ(l3Resource_getCacheCount(), 4);
    // Four entries are held under a limit of 2. Releasing \"5\" evicts \"1\" and adds itself, so
    // the count stays at 4; the trim then drops \"2\" and \"3\" to meet the limit.
    TestRes* r = make("5");
    r->retain();
    r->release();  // one eviction only
    EXPECT_EQ(cached(), (std::vector<std::string>{"2", "3", "4", "5"}));
    l3Resource_trimCache();
    EXPECT_EQ(cached(), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(TestRes::destroyedNames, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(ResourceTest, DestroyingACachedResourceOutrightUnlinksIt) {
    for (const char* name : {"p", "q", "r"}) {
        TestRes* res = make(name);
        res->retain();
        res->release();
    }
    // This goes past the reference count and removes the middle entry, so both neighbours must be
    // joined again and the count lowered.
    server->destroyObject(server->findObject("q"));
    EXPECT_EQ(cached(), (std::vector<std::string>{"p", "r"}));
    EXPECT_EQ(l3Resource_getCacheCount(), 2);
}

TEST_F(ResourceTest, FinishingIsRationedPerFrame) {
    TestRes* first = make("f1");
    TestRes* second = make("f2");
    AutoRef<TestRes> hold1(first), hold2(second);
    for (TestRes* r : {first, second}) {
        r->setState(vxRes::kStateRead);
        // One finish uses up the whole allowance of a frame. It is still let through, because what
        // has been spent is looked at before a finish starts and its cost is known only
        // afterwards.
        r->finishCostMs = 101;
    }
    EXPECT_TRUE(first->ensureLoaded());
    EXPECT_EQ(vxRes::getFrameFinishTime(), 101u);
    EXPECT_FALSE(second->ensureLoaded());  // budget of this frame used up
    EXPECT_EQ(second->getState(), vxRes::kStateRead);
    EXPECT_EQ(second->finishes, 0);
    // A new frame starts with a fresh allowance, so the resource that was turned away gets its
    // turn without any change to its own state.
    server->updateFrame();
    EXPECT_TRUE(second->ensureLoaded());
    EXPECT_EQ(second->finishes, 1);
    EXPECT_TRUE(second->ensureLoaded());  // loaded stays loaded, no second finish
    EXPECT_EQ(second->finishes, 1);
}

TEST_F(ResourceTest, NoFinishingInAFrameAfterASlowOne) {
    server->setClock(&fakeFrameClock);
    // Frames of 20 ms, then one of 50 ms: slower than the average + 10.
    for (uint32_t t : {1000u, 1020u, 1040u, 1060u, 1110u}) {
        g_frameNow = t;
        server->updateFrame();
    }
    TestRes* r = make("slow");
    AutoRef<TestRes> hold(r);
    r->setState(vxRes::kStateRead);
    EXPECT_FALSE(r->ensureLoaded());
    // This frame takes 1130 - 1110 = 20 ms, an ordinary length again, so finishing is allowed once
    // more.
    g_frameNow = 1130;
    server->updateFrame();
    EXPECT_TRUE(r->ensureLoaded());
    server->setClock(nullptr);
}

TEST_F(ResourceTest, WaitLoadedFinishesOutsideTheBudgetAndReportsFailures) {
    TestRes* r = make("w1");
    AutoRef<TestRes> hold(r);
    // The 500 ms spent on behalf of the waiter still count against the frame, which is why
    // ensureLoaded on the next resource is refused.
    r->finishCostMs = 500;
    r->setState(vxRes::kStateRead);
    EXPECT_TRUE(r->waitLoaded());
    // Budget used up now, but a waiter is still served.
    TestRes* s = make("w2");
    AutoRef<TestRes> hold2(s);
    s->setState(vxRes::kStateRead);
    EXPECT_FALSE(s->ensureLoaded());
    EXPECT_TRUE(s->waitLoaded());

    TestRes* never = make("w3");
    AutoRef<TestRes> hold3(never);
    EXPECT_FALSE(never->waitLoaded());  // never opened
    never->setState(vxRes::kStateOpening);
    never->setLoadFailed(true);
    EXPECT_FALSE(never->waitLoaded());  // its open failed
    never->setLoadFailed(false);
    EXPECT_FALSE(never->waitLoaded(20));  // nobody reads it: times out
    // A read that failed is not finished.
    TestRes* bad = make("w4");
    AutoRef<TestRes> hold4(bad);
    bad->setState(vxRes::kStateRead);
    bad->setLoadFailed(true);
    EXPECT_FALSE(bad->waitLoaded());
    EXPECT_EQ(bad->finishes, 0);
    // The state reaches loaded even though the read failed and finish was not run. The state alone
    // therefore does not tell success; the failure flag has to be looked at too.
    EXPECT_EQ(bad->getState(), vxRes::kStateLoaded);
}

TEST_F(ResourceTest, OpenStreamJoinsRelativePathsToTheBaseDirectory) {
    struct Case {
        const char* base;
        const char* path;
        const char* opened;
    };
    const Case cases[] = {
        {"/data/Model", "a.xml", "/data/Model/a.xml"},
        {"/data/", "a.xml", "/data/a.xml"},
        {"/data", "/abs/a.xml", "/abs/a.xml"},
        {"", "rel.xml", "rel.xml"},
    };
    // Each pass drops its only reference at the end of the loop body. The resource is unnamed, so
    // it is destroyed there instead of being cached, and its stream is closed with it.
    for (const Case& c : cases) {
        TestRes* r = make(nullptr);
        AutoRef<TestRes> hold(r);
        r->setBaseDir(c.base);
        r->setPath(c.path);
        EXPECT_TRUE(r->openStream());
        EXPECT_EQ(files.opened.back(), c.opened);
        EXPECT_EQ(files.flags.back(), 1u);  // raw: read
        EXPECT_FALSE(files.backgrounds.back());
        // The stream names the resource from now on.
        EXPECT_STREQ(r->getPath(), "a.xml");
        EXPECT_STREQ(r->getBaseDir(), "/data/model/");
        EXPECT_STREQ(r->getRealDir(), "/host/model");
        EXPECT_TRUE(r->isStreamReady());
    }
    EXPECT_EQ(files.open, 0);  // closed with their resources
}

TEST_F(ResourceTest, StreamStepsTextModeAndFailures) {
    TestRes* r = make(nullptr);
    AutoRef<TestRes> hold(r);
    EXPECT_TRUE(r->openStream());  // an empty path opens nothing
    EXPECT_TRUE(files.opened.empty());
    EXPECT_TRUE(r->isStreamReady());

    r->setRaw(false);
    r->setPath("/data/missing.txt");
    EXPECT_FALSE(r->openStream());
    EXPECT_EQ(files.flags.back(), 17u);  // read + text
    EXPECT_EQ(r->getStream(), nullptr);

    r->setPath("/data/t.txt");
    ASSERT_TRUE(r->openStream());
    files.complete = false;
    // An incomplete stream makes read return false, yet finish still succeeds and gives the stream
    // back.
    EXPECT_FALSE(r->read());
    EXPECT_TRUE(r->finish());
    EXPECT_EQ(r->getStream(), nullptr);
    EXPECT_EQ(files.open, 0);
    // The name taken from the stream at opening remains after the stream is closed.
    EXPECT_STREQ(r->getDisplayText(), "a.xml");
}

}  // namespace

// The four resources start with 1, 2, 1 and 0 references; the single one of \"cached\" belongs to
// the cache. Dropping one from each leaves only \"twice\" alive, and \"once\" is destroyed rather
// than cached although it has a name and the cache is enabled.
TEST_F(ResourceTest, ReleasingAllResourcesDropsOneReferenceEachAndEmptiesTheCache) {
    TestRes* once = make("once");
    once->retain();
    TestRes* twice = make("twice");
    twice->retain();
    twice->retain();
    TestRes* cachedOne = make("cached");
    cachedOne->retain();
    cachedOne->release();
    ASSERT_TRUE(cachedOne->isInCache());
    make("unheld");
    releaseAllResources();
    std::vector<std::string> gone = TestRes::destroyedNames;
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"cached", "once", "unheld"}));
    EXPECT_EQ(server->findObject("twice"), twice);
    EXPECT_EQ(twice->getRefCount(), 1);
    EXPECT_EQ(l3Resource_getCacheCount(), 0);
    EXPECT_TRUE(l3Resource_isCacheEnabled());
    // The cache is enabled again and the resource is named, so this last release puts it into the
    // cache, and TearDown destroys it from there.
    twice->release();
}
