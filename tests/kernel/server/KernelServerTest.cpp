/*
 * Takes a kernel server through start, object factory, attribute queries, directory stack, frame
 * clock and shutdown, partly through the l3Kernel_ functions and partly on the server object
 * itself. The l3Kernel_ functions work on one process-wide server, which l3Kernel_GetServer builds
 * on demand and l3Kernel_Finalize ends. A pointer to that server is therefore stale after a
 * finalize, and cases that restart the kernel fetch it again. The hooks for the file tree and the
 * script library are process state too, so they are set before a server starts.
 */
#include "kernel/server/KernelServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/ObjectFixture.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/Task.h"
#include "platform/Fiber.h"

using namespace vexel::kernel;
using ferro::test::FakeFileTree;
using ferro::test::KernelTest;
using ferro::test::ScopedLogCapture;
using ferro::test::TestObject;

namespace {

// Kept at file scope because the hook takes a plain function, which can carry no state of its own.
int g_registrarCalls = 0;
void countRegistrar() { ++g_registrarCalls; }

TEST(KernelStart, InitializeBuildsEverythingOnceAndFinalizeTakesItDown) {
    // From no server at all: the one an earlier case used ends first.
    l3Kernel_Finalize();
    // Both hooks have to be in place before the kernel starts, since initialisation is what uses
    // them: set later, the count would still be 0 and no fake tree would exist at the checks
    // below.
    setMainFileSystemMaker(&FakeFileTree::make);
    setScriptLibraryRegistrar(&countRegistrar);
    g_registrarCalls = 0;
    ScopedLogCapture log;

    ASSERT_TRUE(l3Kernel_Initialize());
    l3KernelServer* server = l3Kernel_GetServer();
    ASSERT_TRUE(server->isInitialized());
    EXPECT_EQ(g_registrarCalls, 1);
    EXPECT_EQ(log.count("Vexel kernel initialized.\n"), 1);
    EXPECT_NE(server->getFactory(), nullptr);
    EXPECT_EQ(l3ObjectFactory::installed(), server->getFactory());
    EXPECT_NE(getTaskManager(), nullptr);
    EXPECT_NE(getMainFiber(), nullptr);
    // Initialisation turns the calling thread into a fiber, so the running fiber and the main
    // fiber are the same one.
    EXPECT_EQ(platform::currentFiber(), getMainFiber());
    EXPECT_EQ(std::string(server->getWorkDir()), workDir());
    EXPECT_STREQ(l3Kernel_GetWorkDir(), server->getWorkDir());
    ASSERT_NE(FakeFileTree::current, nullptr);
    // Vectors compare in order, so this also fixes that a parent is made before its child: /var,
    // then /var/pool, then /var/pool/objects.
    EXPECT_EQ(FakeFileTree::current->created,
              (std::vector<std::string>{"/var", "/var/pool", "/var/pool/objects", "/var/log", "/tmp"}));

    // A second initialisation changes nothing; the server is not rebuilt.
    l3ObjectFactory* factory = server->getFactory();
    // The two entry points answer a repeat differently: the method gives false on a server that is
    // already up, the l3Kernel_ function gives true.
    EXPECT_FALSE(server->initialize());
    EXPECT_TRUE(l3Kernel_Initialize());
    EXPECT_EQ(l3Kernel_GetServer(), server);
    EXPECT_EQ(server->getFactory(), factory);
    EXPECT_EQ(FakeFileTree::current->created.size(), 5u);

    l3Kernel_Finalize();
    EXPECT_EQ(log.count("Vexel kernel finalized.\n"), 1);
    EXPECT_EQ(l3ObjectFactory::installed(), nullptr);
    EXPECT_EQ(getTaskManager(), nullptr);
    EXPECT_EQ(FakeFileTree::current, nullptr);
    // The main thread stays a fiber for the rest of the process.
    EXPECT_EQ(platform::currentFiber(), getMainFiber());

    // Finalising with no server only logs; the next use builds a new one.
    l3Kernel_Finalize();
    EXPECT_EQ(log.count("Vexel kernel finalized.\n"), 2);
    // l3Kernel_GetServer initialises what it builds, so no call to l3Kernel_Initialize is needed
    // first.
    EXPECT_TRUE(l3Kernel_GetServer()->isInitialized());
    l3Kernel_Finalize();
    setScriptLibraryRegistrar(nullptr);
    setMainFileSystemMaker(nullptr);
}

TEST(KernelStart, ServerWithoutFileTreeRunsAndOperationsBeforeInitializeYieldNothing) {
    setMainFileSystemMaker(nullptr);
    // A second server beside the process's own shares its task manager and
    // leaves it, and the process server's factory, in place when it ends.
    l3KernelServer* process = l3Kernel_GetServer();
    // Gives the check near the end a known starting point: the process server's factory is the
    // installed one before the second server replaces it.
    l3ObjectFactory::install(process->getFactory());
    TaskManager* tasks = getTaskManager();
    ASSERT_NE(tasks, nullptr);
    l3KernelServer idle;
    EXPECT_FALSE(idle.isInitialized());
    // Between construction and initialize, these queries give their empty answers: null, false or
    // 0.
    EXPECT_EQ(idle.createObject("TestObject"), nullptr);
    EXPECT_FALSE(idle.isClassRegistered("TestObject"));
    EXPECT_EQ(idle.getNamedObjectCount(), 0u);
    EXPECT_EQ(idle.getAttributeCount("l3Object"), 0u);
    idle.finalize();  // nothing to take down

    ASSERT_TRUE(idle.initialize());
    // The second server brings its own factory and installs it over the first, but it takes over
    // the task manager that already exists.
    EXPECT_EQ(l3ObjectFactory::installed(), idle.getFactory());
    EXPECT_EQ(getTaskManager(), tasks);
    EXPECT_EQ(idle.getFileSystem(), nullptr);
    // With no file tree there is no current directory to save, so the push leaves the depth at 0
    // and the pop has nothing to restore.
    idle.pushDir();
    EXPECT_EQ(idle.getDirStackDepth(), 0u);
    idle.popDir();
    idle.finalize();
    EXPECT_FALSE(idle.isInitialized());
    EXPECT_EQ(idle.createObject("TestObject"), nullptr);
    EXPECT_EQ(l3ObjectFactory::installed(), process->getFactory());
    EXPECT_EQ(getTaskManager(), tasks);

    // The last server up takes the task manager down with it.
    l3Kernel_Finalize();
    EXPECT_EQ(l3ObjectFactory::installed(), nullptr);
    EXPECT_EQ(getTaskManager(), nullptr);
}

TEST_F(KernelTest, FactoryForwardsReachTheInstalledFactory) {
    TestObject::destroyed = 0;
    l3Kernel_RegisterClass("TestObject", &TestObject::create, &TestObject::destroy,
                           l3Object_ScriptInterface::instance());
    EXPECT_EQ(l3Kernel_IsClassRegistered("TestObject"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("Missing"), 0);
    EXPECT_EQ(l3Kernel_IsClassRegistered(nullptr), 0);

    l3Object* named = l3Kernel_CreateObject("TestObject", "$Named");
    ASSERT_NE(named, nullptr);
    // A name belongs to one object at a time: the second create gets null, the first object keeps
    // the name, and the object count stays 1.
    EXPECT_EQ(l3Kernel_CreateObject("TestObject", "$Named"), nullptr);
    EXPECT_EQ(l3Kernel_FindObject("$Named"), named);
    EXPECT_EQ(l3Kernel_GetObjectCount(), 1u);
    EXPECT_EQ(l3Kernel_GetClassAttributeCount("TestObject"), l3Object_ScriptInterface::instance()->getAttributeCount());

    // The reference taken and given back through the factory destroys it.
    named->retain();
    // A new object starts without references, so retain brings its count to 1 and this release to
    // 0, which runs the destroy function and frees the name.
    l3Kernel_ReleaseObject(named);
    EXPECT_EQ(TestObject::destroyed, 1);
    EXPECT_EQ(l3Kernel_FindObject("$Named"), nullptr);
    EXPECT_EQ(l3Kernel_GetObjectCount(), 0u);

    l3Kernel_UnregisterClass("TestObject");
    EXPECT_EQ(l3Kernel_CreateObject("TestObject"), nullptr);
}

TEST_F(KernelTest, RememberedLookupSeesEveryChangeOfTheName) {
    TestObject::destroyed = 0;
    l3Kernel_RegisterClass("TestObject", &TestObject::create, &TestObject::destroy,
                           l3Object_ScriptInterface::instance());
    // The same lookup object goes into every remembered search of this case, so an answer wrongly
    // kept from one step shows up in a later one.
    l3ObjectLookup lookup;
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), nullptr);

    // A name that appears after a miss is found.
    l3Object* first = l3Kernel_CreateObject("TestObject", "$Dev");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), first);
    // Other names coming and going do not disturb the answer.
    l3Object* other = l3Kernel_CreateObject("TestObject", "$Other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), first);

    // Renamed away and back.
    server->getFactory()->renameObject(first, "$Moved");
    // The object is still alive here, so the remembered answer has to give way because the name
    // moved, not because the object ended.
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), nullptr);
    server->getFactory()->renameObject(first, "$Dev");
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), first);

    // Gone, then a new object under the name.
    first->retain();
    l3Kernel_ReleaseObject(first);
    EXPECT_EQ(TestObject::destroyed, 1);
    // The last answer was an object that is now destroyed, and returning it would hand out a
    // dangling pointer. The next object may get the same address, so this null is the firm proof
    // that the old answer was dropped.
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), nullptr);
    l3Object* second = l3Kernel_CreateObject("TestObject", "$Dev");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), second);

    // A server started again holds none of the old names.
    server->getFactory()->destroyAll();
    l3Kernel_Finalize();
    // The fixture's pointer refers to the ended server until it is replaced here. The new server
    // does not know the class either, hence the second registration.
    server = l3Kernel_GetServer();
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), nullptr);
    l3Kernel_RegisterClass("TestObject", &TestObject::create, &TestObject::destroy,
                           l3Object_ScriptInterface::instance());
    l3Object* third = l3Kernel_CreateObject("TestObject", "$Dev");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(l3Kernel_FindObject("$Dev", lookup), third);
    EXPECT_EQ(l3Kernel_FindObject("$Dev"), third);
    l3Kernel_UnregisterClass("TestObject");
}

TEST_F(KernelTest, AttributeReflectionByClassName) {
    l3Kernel_RegisterClass("TestObject", &TestObject::create, &TestObject::destroy,
                           l3Object_ScriptInterface::instance());
    EXPECT_EQ(l3Kernel_GetClassAttributeCount("TestObject"), 2u);
    EXPECT_STREQ(l3Kernel_GetClassAttributeName("TestObject", 0), "ClassName");
    EXPECT_STREQ(l3Kernel_GetClassAttributeName("TestObject", 1), "ObjectName");
    // Valid indices run from 0 to count - 1; with two attributes, index 2 is the first past the
    // end.
    EXPECT_EQ(l3Kernel_GetClassAttributeName("TestObject", 2), nullptr);
    AttribAccessorBase* name = l3Kernel_GetClassAttribute("TestObject", "ObjectName");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(l3Kernel_GetAttributeType("TestObject", "ObjectName"), VT_STRING);
    EXPECT_STREQ(l3Kernel_GetAttributeTypeName("TestObject", "ObjectName"), name->getTypeName().c_str());
    // An attribute without a hint gives an empty string, which callers can tell from the null
    // given for an attribute that is not found.
    EXPECT_STREQ(l3Kernel_GetAttributeHint("TestObject", "ObjectName"), "");
    EXPECT_TRUE(l3Kernel_IsAttributeReadOnly("TestObject", "ClassName"));
    EXPECT_FALSE(l3Kernel_IsAttributeReadOnly("TestObject", "ObjectName"));
    EXPECT_TRUE(l3Kernel_IsAttributePersistent("TestObject", "ObjectName"));
    EXPECT_FALSE(l3Kernel_IsAttributePersistent("TestObject", "ClassName"));
    EXPECT_TRUE(l3Kernel_AttributeHasDefault("TestObject", "ObjectName"));
    EXPECT_EQ(l3Kernel_GetClassCommand("TestObject", "Missing"), nullptr);

    // A class or attribute that is not there answers 0, null or false.
    for (auto [cls, attr] : {std::pair<const char*, const char*>{"Missing", "ObjectName"},
                             {"TestObject", "Missing"}, {nullptr, "ObjectName"}, {"TestObject", nullptr}}) {
        // The four pairs are an unknown class, an unknown attribute, a null class and a null
        // attribute, so null names count as not found.
        EXPECT_EQ(l3Kernel_GetClassAttribute(cls, attr), nullptr);
        EXPECT_EQ(l3Kernel_GetAttributeType(cls, attr), 0);
        EXPECT_EQ(l3Kernel_GetAttributeTypeName(cls, attr), nullptr);
        EXPECT_EQ(l3Kernel_GetAttributeHint(cls, attr), nullptr);
        EXPECT_FALSE(l3Kernel_IsAttributeReadOnly(cls, attr));
        EXPECT_FALSE(l3Kernel_IsAttributePersistent(cls, attr));
        EXPECT_FALSE(l3Kernel_AttributeHasDefault(cls, attr));
    }
    EXPECT_EQ(l3Kernel_GetClassAttributeCount("Missing"), 0u);
    EXPECT_EQ(l3Kernel_GetClassAttributeCount(nullptr), 0u);
}

TEST_F(KernelTest, DirectoryStackRestoresTheCurrentDirectory) {
    FakeFileTree* tree = FakeFileTree::current;
    ASSERT_NE(tree, nullptr);
    tree->directory = "/data";

    // An empty stack leaves the current directory alone.
    l3Kernel_PopDir();
    EXPECT_EQ(tree->directory, "/data");

    l3Kernel_PushDir();
    tree->directory = "/data/gui";
    l3Kernel_PushDir();
    tree->directory = "/script";
    // The stack now holds /data and /data/gui; /script was never pushed. The pops return the
    // newest entry first, so /data/gui comes back before /data.
    EXPECT_EQ(server->getDirStackDepth(), 2u);
    l3Kernel_PopDir();
    EXPECT_EQ(tree->directory, "/data/gui");
    l3Kernel_PopDir();
    EXPECT_EQ(tree->directory, "/data");
    l3Kernel_PopDir();
    EXPECT_EQ(tree->directory, "/data");
    EXPECT_EQ(server->getDirStackDepth(), 0u);
}

// Milliseconds handed out by fakeClock. Time moves only when a case changes this value, which
// makes the durations exact.
uint32_t g_now = 0;
uint32_t fakeClock() { return g_now; }

struct FrameCase {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> steps;  // ms between ticks
    uint32_t average;             // after the last tick
    uint32_t duration;
};

// A tick adds the duration found at the tick before it and only then measures its own. For steps
// 10, 20, 30 the four ticks add 0, 0, 10 and 20, so the average is 30 / 4 = 7 in whole numbers,
// while the latest duration is already 30.
TEST_F(KernelTest, FrameClockAveragesTheDurationMeasuredAtThePreviousTick) {
    // The first tick has no gap before it, so n ticks need n - 1 steps: steady(3) gives two steps
    // of 20. The count must be at least 1, because 0 - 1 wraps in size_t.
    auto steady = [](size_t ticks) { return std::vector<uint32_t>(ticks - 1, 20); };
    const FrameCase cases[] = {
        {"one tick", 5000, {}, 0, 0},
        {"three steady ticks", 5000, steady(3), 6, 20},
        // 48 samples of 20 and two of 0.
        {"fifty steady ticks", 5000, steady(50), 19, 20},
        // Past 50 samples each tick adds 20 - 19 until the sum reaches 1000.
        {"eighty-nine steady ticks", 5000, steady(89), 19, 20},
        {"ninety steady ticks", 5000, steady(90), 20, 20},
        {"two hundred steady ticks", 5000, steady(200), 20, 20},
        // Samples 0, 0, 10, 20.
        {"growing frames", 777, {10, 20, 30}, 7, 30},
    };
    server->setClock(&fakeClock);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for each case starts with no samples and a frame count of 0. The clock is
        // set again on it before the first tick, so real time never enters the sums.
        l3Kernel_Finalize();
        server = l3Kernel_GetServer();
        server->setClock(&fakeClock);
        g_now = c.start;
        // The first tick has nothing to measure against and must give duration 0, not the start
        // value: the one-tick case starts at 5000 and still expects 0.
        l3Kernel_UpdateFrame();
        for (uint32_t step : c.steps) {
            g_now += step;
            l3Kernel_UpdateFrame();
        }
        EXPECT_EQ(server->getAverageFrameDuration(), c.average);
        EXPECT_EQ(l3Kernel_GetFrameDuration(), c.duration);
        EXPECT_EQ(l3Kernel_GetFrameCount(), c.steps.size() + 1);
        EXPECT_EQ(l3Kernel_GetLastFrameTime(), g_now);
    }
    server->setClock(nullptr);
}

}  // namespace
