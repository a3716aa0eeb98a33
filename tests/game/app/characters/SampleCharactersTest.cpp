// The sample game's characters (scripts/sample/characters.py): its
// charlook.xml with the generated models, read through the file system
// under the game's paths, and the script set the client calls by name,
// run in the client's Lua state.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "CharacterFixture.h"
#include "game/app/data/FormulaManager.h"
#include "kernel/LuaManager.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;

// Mounts the sample site's folder at /data in place of the fixture's own configuration, then
// checks it from two sides. One case runs the client scripts in the shared Lua state and asks for
// the type of each name the client calls; the other loads looks through CClientCharPlayer and
// waits for their models. SetUp and TearDown bracket both cases with the mount and a release of
// the character look configuration. The Lua state outlives a case, so the names that were there
// before the scripts ran are recorded first and the newer ones are cleared in TearDown.
class SampleCharacters : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        config_.reset();  // the sample's own configuration folder instead
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder,
                                                  dataPath("../data/sample/site").string().c_str()));
        // Released only after the mount, so that looks asked for from here on are read from the
        // sample's folder and not kept from an earlier case.
        CClientCharBase::releaseCharLookConfig();
    }
    void TearDown() override {
        CClientCharBase::releaseCharLookConfig();
        vexel::kernel::l3Kernel_Unmount("/data");
        // Must come before the base TearDown, while the fixture's set-up is still in place; it
        // does nothing for a case that ran no scripts.
        forgetNewGlobals();
        ClientCharTest::TearDown();
    }

    // Runs every script of the sample's client folder, formula.lua first
    // (the defaults of the others give way to it).
    void runSampleScripts() {
        // The snapshot has to precede the first script, or the scripts' own names would count as
        // old and survive the case.
        rememberGlobals();
        const fs::path folder = dataPath("../data/sample/site/script/client");
        // Directory order is unspecified; the sorted set makes the scripts run in the same order
        // everywhere.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == ".lua" && entry.path().filename() != "entry.lua")
                names.insert(entry.path().filename().string());
        ASSERT_TRUE(names.count("formula.lua"));
        // Taken out of the set so that it runs once, ahead of the rest.
        names.erase("formula.lua");
        for (const std::string& name : std::initializer_list<std::string>{"formula.lua"}) run(folder / name);
        for (const std::string& name : names) run(folder / name);
    }

    static void run(const fs::path& path) {
        std::string text;
        // A failed read leaves only this function, so the remaining scripts still run and report
        // their own failures.
        ASSERT_TRUE(platform::readWholeFile(path.string(), &text)) << path;
        EXPECT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(),
                                                                      path.filename().string().c_str()))
            << path;
    }

    // Evaluates the text as a Lua expression, so dotted names work. A missing global gives "nil",
    // while a field of a missing table, such as Battle.BattleStart without Battle, raises an error
    // and gives "error". Both paths pop the one value left, keeping the shared stack level.
    static std::string luaType(const char* expression) {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        const std::string chunk = "return type(" + std::string(expression) + ")";
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            lua_pop(L, 1);
            return "error";
        }
        // Copied before the pop, since Lua may free the string once it is off the stack.
        std::string type = lua_tostring(L, -1);
        lua_pop(L, 1);
        return type;
    }

    // The scripts' globals go again after the case: other cases run
    // without them.
    void rememberGlobals() {
        // The table is assigned before the loop, so it lists its own name too and stays after the
        // clean-up; the next snapshot replaces it.
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "__sampleGlobalsBefore = {} for k in pairs(_G) do __sampleGlobalsBefore[k] = true end"));
        remembered_ = true;
    }
    // Clears only names absent from the snapshot; an older global that a script overwrote keeps
    // its new value.
    void forgetNewGlobals() {
        if (!remembered_) return;
        vexel::kernel::l3Kernel_GetLuaManager()->DoString(
            "local keep = __sampleGlobalsBefore local drop = {} "
            "for k in pairs(_G) do if not keep[k] then drop[#drop + 1] = k end end "
            "for _, k in ipairs(drop) do _G[k] = nil end");
        remembered_ = false;
    }

    bool remembered_ = false;
};

TEST_F(SampleCharacters, TheScriptSetOffersEveryTableAndFunctionOfTheIndex) {
    runSampleScripts();
    for (const char* table : {"Battle", "BattleMob", "ClientTeam", "BattleBuffer", "dlgBufferManager", "CharAction",
                              "Char", "CallBack", "Player", "ClientPet_ExtDataInLua", "PetManage",
                              "ClientPlayer_PlayerExtData", "ClientPlayer_PlayerExtDataInLua", "UIOperation", "Task",
                              "ItemManager", "SendMsg", "Buffer", "DlgFatigue", "Dlg_Sta", "Func"})
        EXPECT_EQ(luaType(table), "table") << table;
    for (const char* function :
         {"LookUpExtData", "LuaBufferRefresh", "Battle.BattleStart", "Battle.BattleEnd", "Battle.getDieMode",
          "CharAction.getActionDuration", "CharAction.getOffsetAttacked", "Char.initialize", "Char.release",
          "CallBack.canItemTrade", "CallBack.canStall", "CallBack.canTameMob", "Task.onNPCClick",
          "Task.findWidgetByID", "ItemManager.setStallItem", "ItemManager.moveItemToEquip", "Func.doExe",
          "UIOperation.send2SA", "PetManage.AddPet"})
        EXPECT_EQ(luaType(function), "function") << function;
    EXPECT_EQ(luaType("CharAction.DIE_FLY_CULLET_TIME"), "number");
    for (int32_t id = 0; id < FormulaManager::kFormulaCount; ++id)
        EXPECT_EQ(luaType(FormulaManager::formula(id)->function), "function") << FormulaManager::formula(id)->function;

    // What the characters ask of the scripts comes back as they need it.
    CClientCharPlayer ch(0);
    EXPECT_FLOAT_EQ(ch.getActionDuration(6), 0.5f);
    EXPECT_FLOAT_EQ(ch.getActionDuration(33), 0.6f);
    EXPECT_FLOAT_EQ(ch.getActionDuration(50), 0.4f);
    // Starting at -1 shows that each offset is really written, including the one expected to be 0.
    float a = -1, b = -1, c = -1;
    // 0.25 is half of the 0.5 checked above for action 6.
    ch.getActionOffset(6, 0.25f, a, b, c);
    EXPECT_NEAR(a, 0.3f, 1e-6f) << "the push back peaks halfway";
    EXPECT_EQ(b, 0.0f);
    EXPECT_NEAR(c, 0.3f, 1e-6f);
}

TEST_F(SampleCharacters, EverySampleLookLoadsItsModel) {
    const struct {
        int32_t id;
        float height;  // of the model's box, scaled
        bool shadow;
    } cases[] = {{0, 1.9f, true}, {1, 1.8f, true}, {2, 0.56f, true}, {3, 2.09f, true}, {4, 1.2f, true}, {35000, 0.9f, false}};
    // Opened before the first load, so the counts below cover every look and the ride.
    ScopedLogCapture log;
    for (const auto& c : cases) {
        CClientCharPlayer ch(0);
        ASSERT_TRUE(ch.loadLook(c.id, true)) << c.id;
        auto* model = dynamic_cast<vexel::engine::Ncharsimple*>(ch.getModelNode());
        ASSERT_NE(model, nullptr) << c.id;
        EXPECT_EQ(ch.getModelKind(), 2);
        // The model may not be ready at once, so each try runs a kernel frame before asking again.
        ASSERT_TRUE(eventually([&] {
            vexel::kernel::l3Kernel_UpdateFrame();
            return model->load(nullptr, nullptr) && model->getModel() != nullptr;
        })) << c.id;
        // Height and shadow are read after one update with the model in place.
        ch.update(0.02f, 0.0f, false);
        EXPECT_NEAR(ch.getHeight(), c.height, 1e-3f) << c.id;
        EXPECT_EQ(ch.getShadowNode() != nullptr, c.shadow) << c.id;
        EXPECT_NE(model->findAction(0), nullptr) << c.id;
    }
    EXPECT_EQ(log.count("Can't find"), 0);

    // The hero rides the horse, whose skeleton has the rider's bone.
    CClientCharPlayer rider(0);
    ASSERT_TRUE(rider.loadLook(1, true));
    ASSERT_TRUE(rider.setPetRide(4));
    EXPECT_TRUE(rider.isRiding());
    EXPECT_EQ(log.count("PetRide"), 0);
}

}  // namespace
}  // namespace ferro::test
