// The Lua model node with real script files in a host folder mounted into
// the file tree, read through background streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "CharacterTestSupport.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/files/EngineClasses.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

// Each test gets a fresh node and a temporary host folder mounted at "/lm", so a file written
// through dir as "a.lua" is loaded as "/lm/a.lua". Scripts report back by setting Lua globals,
// which the tests read with global().
class NluamodelTest : public SceneTest {
protected:
    void SetUp() override {
        kernel::installMainFileSystem();
        SceneTest::SetUp();
        fillCharacterEngineClasses();
        registerEngineClasses();
        kernel::l3Kernel_RegisterClass("RecordingCharacter", &createStub<RecordingCharacter>,
                                       &destroyStub<RecordingCharacter>, RecordingCharacter::ScriptInterface::instance());
        Nluamodel::registerLua(lua()->state());
        kernel::l3VFS* fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        fs->CreateDirectory("/lm");
        ASSERT_TRUE(fs->MountVFS("/lm", kernel::kMountHostFolder, dir.path().string().c_str()));
        model = make<Nluamodel>("Nluamodel");
        ASSERT_TRUE(model);
    }
    void TearDown() override {
        // The node goes first, while the Lua state and the mount still exist, because releasing it
        // can run the script's destroy function. Clearing the globals and collecting then drops
        // what Lua itself still holds. A test that already reset the node makes this a no-op.
        model.reset();
        lua()->DoString("model = nil seen = nil collectgarbage()");
        if (kernel::l3VFS* fs = server->getFileSystem()) fs->UnmountVFS("/lm");
        SceneTest::TearDown();
    }
    static kernel::LuaManager* lua() { return kernel::l3Kernel_GetLuaManager(); }
    template <class T>
    T global(const char* name) {
        // object_cast throws when the global has another type, nil included, so a global that may
        // be unset needs a type check first.
        return luabind::object_cast<T>(luabind::globals(lua()->state())[name]);
    }

    // Loads the file into the node: culls (loads) until the script ran, up
    // to a bounded time.
    void loadScript(const char* path, const char* marker) {
        model->setFile(path);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // A true result does not mean that the script ran: load also answers true while the
            // stream is filling and for a missing file. Only the marker tells.
            EXPECT_TRUE(model->load(nullptr, nullptr));
            lua()->DoString("__marker = loaded");
            // The type is tested first because "loaded" is nil until a script sets it. When a test
            // loads a second file, the global still holds the first one's marker, so each script
            // needs a marker of its own.
            if (luabind::type(luabind::globals(lua()->state())["__marker"]) == LUA_TSTRING &&
                global<std::string>("__marker") == marker)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // FAIL leaves only this helper; the calling test carries on with its next line.
        FAIL() << "script " << path << " never ran";
    }

    TempDir dir;
    utils::AutoRef<Nluamodel> model;
};

TEST_F(NluamodelTest, MissingFunctionsAreLoggedAndUpdateErrorsSwallowed) {
    dir.write("a.lua",
              "loaded = 'a'\n"
              "function model.create(m) created = (m == model) and (m._model ~= nil) end\n"
              "function model.update(m, dt) ticks = (ticks or 0) + 1 error('update broke') end\n");
    auto child = make<RecordingCharacter>("RecordingCharacter");
    model->addChild(child.get());
    ScopedLogCapture log;
    loadScript("/lm/a.lua", "a");
    // The script defines create and update, and the seven functions it leaves out give one line
    // each. The count also shows that the repeated load calls in loadScript do not log them again.
    EXPECT_EQ(log.count("luamodel."), 7);
    EXPECT_EQ(log.count("[Nluamodel::load(/lm/a.lua)]luamodel.destroy function not inited.\r\n"), 1);
    // True only if create received the node's own table and "_model" was already set in it at that
    // time.
    EXPECT_TRUE(global<bool>("created"));
    EXPECT_TRUE(model->hasFunction(Nluamodel::kCreate));
    EXPECT_FALSE(model->hasFunction(Nluamodel::kDoAction));

    // Every immediate operation answers true without its function.
    EXPECT_TRUE(model->imDoAction(nullptr, 0.25f, 0.5f, false));
    EXPECT_TRUE(model->imRemoveAllAction());

    child->setScript("");
    model->updateChildren(16, 0.016f);
    EXPECT_EQ(log.count("[LUA]error occurred when call Nluamodel::imDoCycle. bug: "), 1);
    // The counter is raised before the error, so 1 proves that update ran once and that its error
    // ended as the single log line above.
    EXPECT_EQ(global<int>("ticks"), 1);
    lua_State* L = lua()->state();
    // A failed call must leave neither its error message nor its arguments behind, or the stack
    // would grow with every update.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(NluamodelTest, AChangedFileKeepsTheTableAndReplacesTheFunctions) {
    dir.write("one.lua",
              "loaded = 'one'\n"
              "model.kept = 42\n"
              "function model.doCycle(m, h, w, d) seen = 'one' end\n"
              "function model.removeAction(m, h) seen = 'remove' end\n");
    // The second script lives in the tree's own memory, the first in the
    // mounted host folder: both kinds of stream fill in the background.
    kernel::l3VFS* fs = server->getFileSystem();
    ASSERT_TRUE(fs->CreateDirectory("/lmmem"));
    const std::string two =
        "loaded = 'two'\n"
        "two_kept = model.kept two_model = model._model\n"
        "function model.doCycle(m, h, w, d) seen = 'two' .. w end\n";
    kernel::l3File* file = fs->Open("/lmmem/two.lua", kernel::kOpenWrite);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->Write(two.data(), static_cast<int32_t>(two.size())), static_cast<int32_t>(two.size()));
    fs->Close(file);
    loadScript("/lm/one.lua", "one");
    // Held across the second load to compare identity: two tables with equal contents would not
    // compare equal.
    const luabind::object first = model->getModelTable();
    model->imDoCycle(nullptr, 1.0f, 0.25f);
    EXPECT_EQ(global<std::string>("seen"), "one");
    {
        // The second script leaves "removeAction" out: it becomes empty.
        ScopedLogCapture log;
        loadScript("/lmmem/two.lua", "two");
        EXPECT_EQ(log.count("[Nluamodel::load(/lmmem/two.lua)]luamodel.removeAction function not inited.\r\n"), 1);
    }
    EXPECT_TRUE(first == model->getModelTable());
    // The second script read model.kept at its top level, so the value set by the first was still
    // in the table when the file ran.
    EXPECT_EQ(global<int>("two_kept"), 42);
    luabind::globals(lua()->state())["ref"] = kernel::ObjectRef(model.get());
    ASSERT_TRUE(lua()->DoString("got = AutorefObject2Nluamodel(ref) ref = nil"));
    EXPECT_EQ(global<Nluamodel*>("got"), model.get());
    lua()->DoString("got = nil");
    // "two_model" was also read at top level, so "_model" is in place before the script's first
    // line, not just before create.
    EXPECT_EQ(luabind::object_cast<Nluamodel*>(luabind::globals(lua()->state())["two_model"]), model.get());
    model->imDoCycle(nullptr, 0.5f, 0.25f);
    // The script appends its third argument, so "two0.5" shows both that the new function replaced
    // the old one and that the weight 0.5 arrived in that position.
    EXPECT_EQ(global<std::string>("seen"), "two0.5");
    EXPECT_FALSE(model->hasFunction(Nluamodel::kRemoveAction));
    // "seen" still holds "two0.5". Once cleared, it stays nil unless the first script's
    // removeAction is still called, which would set it to "remove".
    lua()->DoString("seen = nil");
    model->imRemoveAction(nullptr);
    EXPECT_EQ(luabind::type(luabind::globals(lua()->state())["seen"]), LUA_TNIL);
}

TEST_F(NluamodelTest, ActionsResolveThroughTheFirstCharacterChild) {
    dir.write("act.lua",
              "loaded = 'act'\n"
              "calls = 0\n"
              "function model.doAction(m, h, fin, fout, lock) calls = calls + 1 handle = h\n"
              "  lockSeen = lock return 'ignored' end\n"
              "function model.destroy(m) error('destroy broke') end\n");
    loadScript("/lm/act.lua", "act");
    std::vector<RecordingCharacter::Event> heard;
    struct Recorder : vexel::engine::ActionEventCallback {
        std::vector<RecordingCharacter::Event>* out = nullptr;
        bool Invoke(int32_t id, float time, float duration) override {
            out->push_back({3, id, time, duration});
            return true;
        }
    } recorder;
    recorder.kind = 3;
    // The recorder writes into a local vector, so it has to be unregistered before this test's
    // scope ends.
    recorder.out = &heard;
    ASSERT_TRUE(model->addActionEventCallback(&recorder));

    // No ICharacter child: the request fires kind 3 and the script never runs.
    model->addChild(make<Group>("Group").get());
    // doAction only queues the request; the following updateChildren resolves it, which is why the
    // checks come after the update.
    model->doAction(7, 0.25f, 0.5f, true);
    model->updateChildren(16, 0.016f);
    // The event carries the id with time and duration 0, not the fade times 0.25 and 0.5 of the
    // request.
    EXPECT_EQ(heard, (std::vector<RecordingCharacter::Event>{{3, 7, 0.0f, 0.0f}}));
    EXPECT_EQ(global<int>("calls"), 0);

    auto child = make<RecordingCharacter>("RecordingCharacter");
    // The plain Group stays in front of this child, so the lookup has to pass over children that
    // are not characters.
    child->known = {7};
    model->addChild(child.get());
    model->doAction(7, 0.25f, 0.5f, true);
    model->updateChildren(16, 0.016f);
    EXPECT_EQ(global<int>("calls"), 1);
    EXPECT_TRUE(global<bool>("lockSeen"));
    // The handle reaches the script as an integer, so it is cast back to a pointer before the
    // comparison with the child's handle for id 7.
    const auto handle = luabind::object_cast<lua_Integer>(luabind::globals(lua()->state())["handle"]);
    EXPECT_EQ(reinterpret_cast<void*>(static_cast<intptr_t>(handle)), RecordingCharacter::handleOf(7));
    // Still the one event from the failed request: an action that resolves does not fire kind 3.
    EXPECT_EQ(heard.size(), 1u);
    model->removeActionEventCallback(&recorder);

    ScopedLogCapture log;
    // Dropping the reference runs the script's destroy, which raises an error. The log capture
    // must already be open to catch the line.
    model.reset();
    EXPECT_EQ(log.count("[LUA]error occurred when call Nluamodel::initialize. bug: "), 1);
}

TEST_F(NluamodelTest, AMissingFileLeavesTheNodeWithoutScript) {
    // The node came from its row of the engine class table.
    const std::vector<std::string> missing = missingEngineClasses();
    EXPECT_EQ(std::count(missing.begin(), missing.end(), std::string("Nluamodel")), 0);
    model->setFile("/lm/missing.lua");
    // A missing file is not a failure to the caller: load answers true, and a repeated call does
    // the same.
    EXPECT_TRUE(model->load(nullptr, nullptr));
    EXPECT_TRUE(model->load(nullptr, nullptr));
    for (int i = 0; i < Nluamodel::kFunctionCount; ++i) EXPECT_FALSE(model->hasFunction(i));
    model->doCycle(3, 1.0f, 0.25f);
    model->updateChildren(16, 0.016f);
    // The update takes the request off the queue even with no script and no child to handle it, so
    // requests do not pile up.
    EXPECT_TRUE(model->pendingRequests().empty());
}

}  // namespace
}  // namespace ferro::test
