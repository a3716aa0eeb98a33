// The game's script registration in a process of its own, as the client
// runs it at start: nothing else has registered a script binding before, so
// what the game's scripts reach comes from the registration alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/character/CharRenderDatas.h"
#include "engine/scene/EngineClasses.h"
#include "engine/scene/Skin2.h"
#include "game/app/GameSeams.h"
#include "kernel/LuaManager.h"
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

}  // namespace
}  // namespace ferro::test
