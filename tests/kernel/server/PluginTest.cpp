/*
 * Opens real shared libraries, first through DynamicLib alone and then as plug-ins of the kernel
 * server, and follows their classes from loading to unloading. A load opens the library, reads its
 * description and registers the class records it hands out; from then on the description, not the
 * path, identifies the plug-in. Objects need the library's code for their destruction, so several
 * cases check what happens to a library while its objects live. Most results are read from the
 * captured log as well as from the server's state.
 */
#include "kernel/server/Plugin.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/KernelFixture.h"
#include "kernel/LogCapture.h"
#include "kernel/ObjectFixture.h"
#include "kernel/server/KernelApi.h"

using namespace vexel::kernel;
using ferro::test::KernelTest;
using ferro::test::ScopedLogCapture;
using ferro::test::TestObject;

namespace {

// The name carries no suffix because DynamicLib adds it: "Empty" gives .../KernelTestPluginEmpty
// here and the file opened is KernelTestPluginEmpty.so.
std::string pluginPath(const char* variant) { return std::string(KERNEL_TEST_PLUGIN_DIR) + "/KernelTestPlugin" + variant; }

// Has to match the description in the Good and Twin libraries, as plug-ins are looked up by this
// text.
constexpr const char* kGoodDescription = "Kernel test plug-in";

class PluginTest : public KernelTest {
protected:
    void SetUp() override {
        // EngineClass has to be registered before a case loads the good plug-in, so that the
        // plug-in's record of that name is the one refused.
        KernelTest::SetUp();
        // An engine class that the good plug-in lists too.
        l3Kernel_RegisterClass("EngineClass", &TestObject::create, &TestObject::destroy,
                               l3Object_ScriptInterface::instance());
    }

    // Reads the counter inside the library through its exported function, or gives -1 when the
    // plug-in is not loaded or lacks the symbol. The counter is not reset here, so callers compare
    // a value taken before with one taken after.
    int destroyedByPlugin() {
        l3Plugin* plugin = server->getPlugin(kGoodDescription);
        auto count = plugin ? reinterpret_cast<int (*)()>(plugin->QuerySymbol("kernelTestPlugin_Destroyed")) : nullptr;
        return count ? count() : -1;
    }

    // As a member it exists before SetUp runs and until after TearDown, so messages from both are
    // captured too.
    ScopedLogCapture log;
};

TEST(DynamicLib, AppendsTheSuffixToEveryName) {
    ScopedLogCapture log;
    DynamicLib lib;
    EXPECT_EQ(lib.GetSuffix(), ".so");
    // A suffix given to the constructor does not override the platform's: ".DLL" still ends up as
    // ".so".
    EXPECT_EQ(DynamicLib(".DLL").GetSuffix(), ".so");

    ASSERT_TRUE(lib.Open(pluginPath("Empty").c_str()));
    EXPECT_TRUE(lib.IsOpen());
    EXPECT_EQ(lib.GetFileName(), pluginPath("Empty") + ".so");
    EXPECT_NE(lib.QuerySymbol("l3Plugin_GetCount"), nullptr);
    EXPECT_EQ(lib.QuerySymbol("l3Plugin_Missing"), nullptr);
    EXPECT_EQ(lib.QuerySymbol(nullptr), nullptr);
    EXPECT_EQ(log.count("[DynamicLib::QuerySymbol] Invalid arguments: 0x00000000.\n"), 1);
    lib.Close();
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_TRUE(lib.GetFileName().empty());
    // Close leaves the object usable but empty: a query then gives null and logs a line instead of
    // reaching into the closed library.
    EXPECT_EQ(lib.QuerySymbol("l3Plugin_GetCount"), nullptr);
    EXPECT_EQ(log.count("[DynamicLib::QuerySymbol] Dyamic library not opened.\n"), 1);

    // A name that already ends in the suffix gets it twice and is not found.
    EXPECT_FALSE(lib.Open((pluginPath("Empty") + ".so").c_str()));
    EXPECT_FALSE(lib.Open(nullptr));
    EXPECT_EQ(log.count("[DynamicLib::Open] Invalid arguments: 0x00000000.\n"), 1);
}

TEST_F(PluginTest, LoadRegistersTheValidClassesAndUnloadTakesThemAway) {
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Good").c_str()));
    EXPECT_EQ(log.count("Plugin Kernel test plug-in loaded.\n"), 1);
    EXPECT_TRUE(l3Kernel_IsPluginLoaded(kGoodDescription));
    l3Plugin* plugin = server->getPlugin(kGoodDescription);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetVersion(), 0x00010002u);
    // Only names this plug-in really registered are listed, two of its five records. PluginGadget
    // is the last record, so a refused one does not end the walk.
    EXPECT_EQ(plugin->GetClassNames(), (std::unordered_set<std::string>{"PluginWidget", "PluginGadget"}));

    // The refused records are logged one by one; the others are registered.
    EXPECT_EQ(log.count("[l3Plugin::RegisterObjectTypes] Warning: class EngineClass already registered.\n"), 1);
    EXPECT_EQ(log.count("[l3Plugin::RegisterObjectTypes] Class information pointer is NULL.\n"), 1);
    EXPECT_EQ(log.count("[l3Plugin::RegisterObjectTypes] Invalid class creation/deletion functions.\n"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("PluginWidget"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("PluginGadget"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("NoCreate"), 0);

    // Objects of the plug-in's classes come from its code.
    l3Object* widget = l3Kernel_CreateObject("PluginWidget", "$Widget");
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->getClassName(), "PluginWidget");
    l3Object* engine = l3Kernel_CreateObject("EngineClass");
    // The cast shows that the engine's create function is still in use; the plug-in's own would
    // have made a different type.
    ASSERT_NE(dynamic_cast<TestObject*>(engine), nullptr);

    // Not while its objects live: their destroy function is in the library.
    l3Kernel_UnloadPlugin(kGoodDescription);
    // The check counts objects, not references: the widget has no reference yet and still blocks
    // the unload. The EngineClass object is not counted, as that class is not the plug-in's.
    EXPECT_TRUE(l3Kernel_IsPluginLoaded(kGoodDescription));
    EXPECT_EQ(log.count("[l3KernelServer::UnloadPlugin] Plugin Kernel test plug-in still has 1 live objects; not "
                        "unloaded.\n"),
              1);
    // The last reference, dropped through the plug-in's copy of the object
    // code, still reaches the engine's factory and the plug-in's destroy.
    const int before = destroyedByPlugin();
    {
        // The holder raises the count from 0 to 1, and the end of the block drops it to 0, which
        // destroys the widget. The pointer must not be used after that.
        vexel::utils::AutoRef<l3Object> holder(widget);
        EXPECT_EQ(widget->getRefCount(), 1);
    }
    EXPECT_EQ(destroyedByPlugin(), before + 1);
    EXPECT_EQ(l3Kernel_FindObject("$Widget"), nullptr);

    // Unloading takes the description, not the library name.
    l3Kernel_UnloadPlugin(pluginPath("Good").c_str());
    // The count matches part of a line. The earlier refusal ends in "not unloaded.", which does
    // not contain this text, so it is not counted.
    EXPECT_EQ(log.count("not loaded.\n"), 1);
    l3Kernel_UnloadPlugin(kGoodDescription);
    EXPECT_EQ(log.count("Plugin Kernel test plug-in unloaded.\n"), 1);
    EXPECT_FALSE(l3Kernel_IsPluginLoaded(kGoodDescription));
    EXPECT_EQ(l3Kernel_IsClassRegistered("PluginWidget"), 0);
    // Unloading removes only the classes the plug-in registered itself, so the engine's class of
    // the same name as a refused record stays.
    EXPECT_EQ(l3Kernel_IsClassRegistered("EngineClass"), 1);
    EXPECT_EQ(l3Kernel_CreateObject("PluginGadget"), nullptr);

    // Loaded again, its classes are back.
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Good").c_str()));
    EXPECT_EQ(l3Kernel_IsClassRegistered("PluginWidget"), 1);
}

TEST_F(PluginTest, ASecondPluginOfTheSameDescriptionLeavesTheFirst) {
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Good").c_str()));
    // The load reports success although the second library is not kept; the checks below tell the
    // two apart by log line, class and file name.
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Twin").c_str()));
    EXPECT_EQ(log.count("Plugin Kernel test plug-in loaded.\n"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("TwinWidget"), 0);
    EXPECT_EQ(server->getPlugin(kGoodDescription)->GetFileName(), pluginPath("Good") + ".so");
}

struct BadPlugin {
    const char* variant;
    const char* line;  // logged besides "Invalid plugin library %s.\n"
};

// The three fail at different points: one lacks the export l3Plugin_GetClassInfo, one throws from
// l3Plugin_GetVersion, and for the last there is no library. The exception must be caught inside
// the load and turned into a plain false.
TEST_F(PluginTest, LibrariesThatAreNoPluginsAreRefused) {
    const BadPlugin cases[] = {
        {"NoClassInfo", nullptr},
        {"ThrowingVersion", "[l3Plugin::Open] An exception occured.\n"},
        {"Missing", nullptr},
    };
    for (const BadPlugin& c : cases) {
        SCOPED_TRACE(c.variant);
        // Cleared for each library, so that a count of 1 belongs to this one alone.
        log.lines.clear();
        const std::string name = pluginPath(c.variant);
        EXPECT_FALSE(l3Kernel_LoadPlugin(name.c_str()));
        EXPECT_EQ(log.count("Invalid plugin library " + name + ".\n"), 1);
        if (c.line) {
            EXPECT_EQ(log.count(c.line), 1);
        }
    }
    EXPECT_FALSE(l3Kernel_IsPluginLoaded("No class info"));
    EXPECT_FALSE(l3Kernel_IsPluginLoaded("Throwing version"));

    EXPECT_FALSE(l3Kernel_LoadPlugin(nullptr));
    EXPECT_EQ(log.count("[l3KernelServer::LoadPlugin] Invalid arguments: 0x00000000.\n"), 1);
    l3Kernel_UnloadPlugin(nullptr);
    EXPECT_EQ(log.count("[l3KernelServer::UnloadPlugin] Invalid arguments: 0x00000000.\n"), 1);
    EXPECT_FALSE(l3Kernel_IsPluginLoaded(nullptr));
}

TEST_F(PluginTest, PluginWithoutClassesAndPluginThatThrowsWhileRegistering) {
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Empty").c_str()));
    EXPECT_TRUE(l3Kernel_IsPluginLoaded("Empty plug-in"));
    EXPECT_TRUE(server->getPlugin("Empty plug-in")->GetClassNames().empty());

    // The class before the exception stays registered; the walk stops there.
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Throwing").c_str()));
    EXPECT_EQ(log.count("[l3Plugin::RegisterObjectTypes] An exception occured.\n"), 1);
    // The library offers three records and throws when asked for index 1. Index 0 is registered by
    // then, index 1 never arrives and index 2 is not asked for, yet the load itself succeeds.
    EXPECT_EQ(l3Kernel_IsClassRegistered("BeforeThrow"), 1);
    EXPECT_EQ(l3Kernel_IsClassRegistered("AfterThrow"), 0);
    EXPECT_EQ(l3Kernel_IsClassRegistered("NeverReached"), 0);
}

TEST_F(PluginTest, FinalizeUnloadsEveryPluginBeforeTheFactoryGoes) {
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Good").c_str()));
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Empty").c_str()));
    l3Kernel_Finalize();
    // In description order, and before the kernel is gone.
    int empty = -1, good = -1, finalized = -1;
    // Records the position of each message; -1 means it was not logged. The good plug-in was
    // loaded first but must go second, since "Empty plug-in" sorts before "Kernel test plug-in".
    for (size_t i = 0; i < log.lines.size(); ++i) {
        if (log.lines[i].find("Plugin Empty plug-in unloaded.\n") != std::string::npos) empty = int(i);
        if (log.lines[i].find("Plugin Kernel test plug-in unloaded.\n") != std::string::npos) good = int(i);
        if (log.lines[i].find("Vexel kernel finalized.\n") != std::string::npos) finalized = int(i);
    }
    // Rules out a missing line. The two comparisons after it then prove the other messages present
    // as well, since each must lie beyond a valid index.
    EXPECT_GE(empty, 0);
    EXPECT_GT(good, empty);
    EXPECT_GT(finalized, good);
    server = l3Kernel_GetServer();
}

TEST_F(PluginTest, FinalizeWithLiveObjectsOfAPluginKeepsItsCode) {
    ASSERT_TRUE(l3Kernel_LoadPlugin(pluginPath("Good").c_str()));
    l3Plugin* plugin = server->getPlugin(kGoodDescription);
    // Fetched while the plug-in is still listed, because it cannot be looked up by description
    // afterwards and destroyedByPlugin would give -1.
    auto destroyed = reinterpret_cast<int (*)()>(plugin->QuerySymbol("kernelTestPlugin_Destroyed"));
    ASSERT_NE(destroyed, nullptr);
    l3Object* widget = l3Kernel_CreateObject("PluginWidget");
    ASSERT_NE(widget, nullptr);
    const int before = destroyed();

    // Unlike l3Kernel_UnloadPlugin, which refuses and keeps the plug-in listed, this drops it from
    // the server and leaves the library in memory. Without that, both the widget's destroy
    // function and the pointer fetched above would lead into unmapped code.
    server->unloadAllPlugins();
    EXPECT_EQ(log.count("still has 1 live objects; its library stays loaded.\n"), 1);
    EXPECT_FALSE(l3Kernel_IsPluginLoaded(kGoodDescription));
    // The object's destroy function still runs.
    server->destroyObject(widget);
    EXPECT_EQ(destroyed(), before + 1);
}

}  // namespace
