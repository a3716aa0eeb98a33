// The client's start-up on the sample download site, in a process of its
// own, as the launcher's call runs it: the kernel and the file tree mounted
// over the site (served by nginx), the application object with its render
// device, and the start script. Afterwards every table and function that
// the game calls in its scripts by name is in the client's Lua state, and
// every script of the site's client folder ran once, without an error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/app/LauncherConfig.h"
#include "game/app/MyView.h"
#include "game/app/StartUp.h"
#include "game/data/FormulaManager.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "platform/Window.h"
#include "support/FreshChild.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "SiteStart.h"
#include "vfs/http/HttpDownload.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace ferro::test {
namespace {

namespace fs = std::filesystem;
using namespace vexel;

// The names the client calls in its scripts, with the type it needs.
struct ScriptName {
    const char* expression;
    const char* type;
};
const ScriptName kScriptNames[] = {
    // The battle: camera, cursor, skill range, die mode, command lines,
    // start and end; the monsters' titles, the places of the combatants
    // and their state windows.
    {"Battle", "table"},
    {"Battle.BattleStart", "function"},
    {"Battle.BattleEnd", "function"},
    {"Battle.getDieMode", "function"},
    {"Battle.getSkillRangeTarget", "function"},
    {"Battle.getDefaultCameraPos", "function"},
    {"Battle.BATTLECAMERA_DISMIN", "number"},
    {"Battle.BATTLECAMERA_DISMAX", "number"},
    {"Battle.CommandLineColor", "table"},
    {"GetCursorType", "function"},
    {"BattleMob", "table"},
    {"BattleMob.getTitleStr", "function"},
    {"ClientTeam", "table"},
    {"ClientTeam.getCharV3Pos", "function"},
    {"BattleBuffer", "table"},
    {"BattleBuffer.dlgBufferManager", "table"},
    {"BattleBuffer.dlgBufferManager.Create", "function"},
    {"BattleBuffer.UpdateBuff", "function"},
    // Characters: action lengths and hit reactions, per-character data.
    {"CharAction", "table"},
    {"CharAction.getActionDuration", "function"},
    {"CharAction.getOffsetAttacked", "function"},
    {"CharAction.DIE_FLY_CULLET_TIME", "number"},
    {"Char", "table"},
    {"Char.initialize", "function"},
    {"Char.release", "function"},
    // Permission questions.
    {"CallBack", "table"},
    {"CallBack.canItemTrade", "function"},
    {"CallBack.canStall", "function"},
    {"CallBack.canTameMob", "function"},
    // Players, pets and the user's extension data.
    {"Player", "table"},
    {"Player.onReputationChanged", "function"},
    {"ClientPet_ExtDataInLua", "table"},
    {"ClientPet_ExtDataInLua.UIOperation", "table"},
    {"ClientPet_ExtDataInLua.UIOperation.send2SA", "function"},
    {"PetManage", "table"},
    {"PetManage.AddPet", "function"},
    {"ClientPlayer_PlayerExtData", "table"},
    {"ClientPlayer_PlayerExtData.initialize", "function"},
    {"ClientPlayer_PlayerExtDataInLua", "table"},
    {"ClientPlayer_PlayerExtDataInLua.UIOperation", "table"},
    {"UIOperation", "table"},
    {"LookUpExtData", "function"},
    // Tasks and their widgets.
    {"Task", "table"},
    {"Task.tasks", "table"},
    {"Task.findByID", "function"},
    {"Task.findWidgetByID", "function"},
    {"Task.onNPCShowTag", "function"},
    {"Task.onNPCClick", "function"},
    {"Task.getNPCHello", "function"},
    // Items.
    {"ItemManager", "table"},
    {"ItemManager.setStallItem", "function"},
    {"ItemManager.moveItemToEquip", "function"},
    {"Func", "table"},
    {"Func.doExe", "function"},
    // Script messages, the fatigue and status windows, the buff list, the
    // speed bars.
    {"SendMsg", "table"},
    {"Buffer", "table"},
    {"DlgFatigue", "table"},
    {"Dlg_Sta", "table"},
    {"LuaBufferRefresh", "function"},
    {"SpeedbarDlg", "table"},
    {"SpeedbarDlg.construe", "function"},
    {"SpeedbarDlg.save", "function"},
};

// "type(expression)" in the state; "nil" when looking it up fails.
std::string typeOf(lua_State* L, const std::string& expression) {
    const int top = lua_gettop(L);
    const std::string chunk = "return type(" + expression + ")";
    std::string type = "nil";
    if (luaL_loadstring(L, chunk.c_str()) == 0 && lua_pcall(L, 0, 1, 0) == 0 && lua_isstring(L, -1))
        type = lua_tostring(L, -1);
    lua_settop(L, top);
    return type;
}

const char kRan[] = "[LuaUtil::DoFile]: loading succeed! -- \"";

TEST(ClientScriptsStartUp, EveryScriptNameTheClientCallsIsThereAfterStartUpOnTheSampleSite) {
    ASSERT_TRUE(NginxServer::installed()) << "nginx is installed by scripts/install-deps.sh";
    const fs::path site = dataPath("../data/sample/site");
    TempDir dir;
    openToPeers(dir.path(), true);
    const ChildResult result = runInFreshChild(dir.path().string(), [site](const std::string& folder) {
        std::ofstream outcome(folder + "/outcome.txt");
        NginxServer nginx;
        if (!serveSiteToClient(nginx, site, folder, outcome)) return;
        if (!InitThreadFunc_Before_GFX()) {
            outcome << "start-up before the device failed\n";
            return;
        }
        ScopedLogCapture all;
        ScopedLogCapture errors(kernel::LOG_WARNING | kernel::LOG_ERROR | kernel::LOG_FATAL);
        MyView& view = theView();
        view.initScene();
        if (!view.initGfx(800, 600, 32, 24, 8, 4, "", 0, 0) || !view.initAfterDevice()) {
            outcome << "the view did not start\n";
            return;
        }
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        for (const ScriptName& name : kScriptNames)
            outcome << name.expression << " " << typeOf(L, name.expression) << "\n";
        for (int32_t id = 0; id < FormulaManager::kFormulaCount; ++id) {
            const char* function = FormulaManager::formula(id)->function;
            outcome << function << " " << typeOf(L, function) << "\n";
        }
        // Which scripts ran, and what went wrong on the way, one line each.
        for (const std::string& line : all.lines) {
            size_t from = line.find(kRan);
            if (from == std::string::npos) continue;
            from += sizeof kRan - 1;
            outcome << "ran " << line.substr(from, line.find('"', from) - from) << "\n";
        }
        for (std::string line : errors.lines) {
            std::replace(line.begin(), line.end(), '\r', ' ');
            std::replace(line.begin(), line.end(), '\n', ' ');
            outcome << "error " << line << "\n";
        }
        nginx.stop();
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);

    std::string text;
    ASSERT_TRUE(platform::readWholeFile((dir.path() / "outcome.txt").string(), &text));
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    const size_t names = std::size(kScriptNames) + size_t(FormulaManager::kFormulaCount);
    ASSERT_GE(lines.size(), names) << text;
    for (size_t i = 0; i < std::size(kScriptNames); ++i)
        EXPECT_EQ(lines[i], std::string(kScriptNames[i].expression) + " " + kScriptNames[i].type);
    for (int32_t id = 0; id < FormulaManager::kFormulaCount; ++id)
        EXPECT_EQ(lines[std::size(kScriptNames) + size_t(id)],
                  std::string(FormulaManager::formula(id)->function) + " function");

    // Every script of the site's client folder ran, and none of them, nor
    // a call into them or from them during start-up, logged an error or a
    // warning (the version flags, for one, are unknown before the login).
    const std::vector<std::string> rest(lines.begin() + std::ptrdiff_t(names), lines.end());
    for (const auto& entry : fs::directory_iterator(site / "script" / "client")) {
        if (entry.path().extension() != ".lua") continue;
        const std::string ran = "ran /script/client/" + entry.path().filename().string();
        EXPECT_EQ(std::count(rest.begin(), rest.end(), ran), 1) << ran;
    }
    for (const std::string& line : rest) {
        if (line.rfind("error ", 0) != 0) continue;
        for (const char* script : {"/script/", "LUA", "Lua", "nObjType", "not a table", "not table", "[CVerFlag"})
            EXPECT_EQ(line.find(script), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace ferro::test
