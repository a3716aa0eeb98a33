// The game's script registration in a process of its own, as the client
// runs it at start: nothing else has registered a script binding before, so
// what the game's scripts reach comes from the registration alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/animation/CharRenderDatas.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/gui/scripting/EngineLua.h"
#include "engine/scene/skins/Skin2.h"
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "library/luabind/luabind.h"
#include "kernel/LogCapture.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/HostFiles.h"
#include "support/FreshChild.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

using namespace vexel;

// The sample game's start script builds each character's material in its
// constructor "createSkin2_CharacterTexmap": after the game's registration
// and that script, a character's texture map gets a material with the
// technique the characters are drawn with ("default") and its one pass.
TEST(GameLuaStartUp, TheSampleStartScriptBuildsACharacterMaterialAfterTheGamesRegistration) {
    TempDir dir;
    const ChildResult result = runInFreshChild(dir.path().string(), [](const std::string& folder) {
        engine::registerEngineClasses();
        game::registerGameLua();
        std::string entry;
        std::string outcome = "no start script";
        if (platform::readWholeFile(dataPath("../data/sample/site/script/client/entry.lua").string(), &entry)) {
            kernel::l3Kernel_GetLuaManager()->DoBuffer(entry.data(), entry.size(), "entry.lua");
            engine::CharRenderDatas data;
            data.CreateSkinTexmap("char_hero");
            auto* skin = dynamic_cast<engine::Skin2*>(data.getMaterial());
            engine::Technique2* technique = skin != nullptr ? skin->getActiveTechnique() : nullptr;
            outcome = skin == nullptr ? "no material"
                                      : std::to_string(skin->getTechCount()) + " techniques, drawn with " +
                                            (technique != nullptr ? technique->getName() : "none") + ", " +
                                            std::to_string(technique != nullptr ? technique->getPassCount() : 0) +
                                            " pass";
        }
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
    std::string outcome;
    ASSERT_TRUE(platform::readWholeFile(dir.path().string() + "/outcome.txt", &outcome));
    EXPECT_EQ(outcome, "1 techniques, drawn with default, 1 pass");
}


// The game's registration run twice, as a second start-up call would: the
// kernel's and the engine's steps do their work once (the engine's start
// script runs once, a kernel function a script removed stays removed),
// and the sample start script's check of the game's names finds every
// name of the steps this program holds.
int g_engineScriptRuns = 0;
bool (*g_engineScript)(const char*) = nullptr;

TEST(GameLuaStartUp, TheKernelAndEngineStepsRunOnceAndTheStartScriptFindsTheGamesNames) {
    TempDir dir;
    const ChildResult result = runInFreshChild(dir.path().string(), [](const std::string& folder) {
        engine::registerEngineClasses();
        engine::EngineLuaSteps& steps = engine::engineLuaSteps();
        g_engineScript = steps.runScript;
        steps.runScript = [](const char* path) {
            ++g_engineScriptRuns;
            return g_engineScript != nullptr && g_engineScript(path);
        };
        ScopedLogCapture log;
        game::registerGameLua();
        kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
        lua->DoString("FrameCount = nil");
        game::registerGameLua();
        lua->DoString("kernelAgain = FrameCount ~= nil");
        std::string entry;
        std::string outcome = "no start script";
        if (platform::readWholeFile(dataPath("../data/sample/site/script/client/entry.lua").string(), &entry)) {
            lua->DoBuffer(entry.data(), entry.size(), "entry.lua");
            outcome = "engine script runs " + std::to_string(g_engineScriptRuns) + ", kernel again " +
                      (luabind::object_cast<bool>(luabind::globals(lua->state())["kernelAgain"]) ? "yes" : "no");
            for (std::string line : log.lines) {
                if (line.find("[GameCheck]") == std::string::npos) continue;
                line.erase(line.find_last_not_of(" \r\n") + 1);
                outcome += ", " + line.substr(line.find("[GameCheck]"));
            }
        }
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
    std::string outcome;
    ASSERT_TRUE(platform::readWholeFile(dir.path().string() + "/outcome.txt", &outcome));
    EXPECT_EQ(outcome, "engine script runs 1, kernel again no, [GameCheck] game names: complete");
}

// The whole program's free functions for scripts: every group of a library
// this program holds is complete, and the names of the groups no library
// has registered yet come out by group.
TEST(GameLuaStartUp, EveryFreeFunctionOfTheLibrariesThisProgramHoldsIsThere) {
    TempDir dir;
    const ChildResult result = runInFreshChild(dir.path().string(), [](const std::string& folder) {
        engine::registerEngineClasses();
        game::registerGameLua();
        kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
        std::string names;
        std::string outcome = "no names script";
        if (platform::readWholeFile(dataPath("game/lua/GameNames.lua").string(), &names) &&
            lua->DoBuffer(names.data(), names.size(), "GameNames.lua")) {
            luabind::object pending = luabind::newtable(lua->state());
            int i = 1;
            for (const std::string& step : game::lua::pendingGameLuaSteps()) pending[i++] = step;
            luabind::globals(lua->state())["Pending"] = pending;
            lua->DoString("local problems, byLibrary = GameNames.checkLibraries(Pending) "
                          "Report = table.concat(problems, '; ') .. ' | ' .. table.concat(byLibrary, '; ')");
            outcome = luabind::object_cast<std::string>(luabind::globals(lua->state())["Report"]);
        }
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
    std::string outcome;
    ASSERT_TRUE(platform::readWholeFile(dir.path().string() + "/outcome.txt", &outcome));
    const size_t bar = outcome.find(" | ");
    ASSERT_NE(bar, std::string::npos) << outcome;
    EXPECT_EQ(outcome.substr(0, bar), "") << "missing from registered groups";
    const std::string waiting = outcome.substr(bar + 3);
    for (const char* group : {"game free functions:", "inventory functions:", "chat functions:", "small map:",
                              "forum functions:", "social functions:", "equipment comparison functions:",
                              "mail functions:", "composite box functions:"})
        EXPECT_EQ(waiting.find(group), std::string::npos) << group << " in " << waiting;
}

}  // namespace
}  // namespace ferro::test
