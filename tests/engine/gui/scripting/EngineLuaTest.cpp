// The engine's one-time script registration: called twice, it binds in its
// fixed order once (a recording around each real step) and runs the start
// script of a test "/data" mount once, after every binding exists.
#include <string>
#include <vector>

#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/scripting/EngineLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

// The test swaps the engine's table of registration steps for wrappers that log a name and then
// run the real step, so the order and number of calls can be checked while the bindings still take
// effect. The log and the saved table live in function statics, because the wrappers convert to
// plain function pointers and cannot capture anything. The real table must be copied before the
// first wrapper goes in, and TearDown puts it back for later tests.
std::vector<std::string>& steps() {
    static std::vector<std::string> seen;
    return seen;
}
// The copy is taken on the first call and kept from then on. If a wrapper were already installed
// at that moment, it would be saved as the real step and would call itself without end.
EngineLuaSteps& real() {
    static EngineLuaSteps saved = engineLuaSteps();
    return saved;
}
// A step may be null. Its wrapper has already logged the name by then, so an empty slot still
// appears in the recorded order.
void call(void (*step)(lua_State*), lua_State* L) {
    if (step) step(L);
}

class EngineLua : public DataMountDlgFixture {
protected:
    void TearDown() override {
        engineLuaSteps() = real();
        DataMountDlgFixture::TearDown();
    }
};

TEST_F(EngineLua, RegistersOnceInOrderThenRunsTheStartScriptOnce) {
    host_.write("skin/skin2/template/s2t_entry.lua", R"(
s2t_runs = (s2t_runs or 0) + 1
-- Everything is bound before the script runs.
s2t_bound = CDlgPopMenu ~= nil and GUIWidget ~= nil and g_SEMgr ~= nil and g_Skin2Config ~= nil
    and VXNode ~= nil and VXView ~= nil and Skin2 ~= nil and CDlgLua ~= nil and LoadGUI ~= nil
CDlgPopMenu.Reset()
CDlgPopMenu.AddMenuItem("abc", 5, true, false)
local tip = GUIPrompt()
tip:add("a tip")
CDlgPopMenu.AddMenuItem("abcdef", 6, false, false, tip)
)");
    // This is a reference to the live table, so the assignments below take effect at once; the
    // next line saves the originals first.
    EngineLuaSteps& s = engineLuaSteps();
    (void)real();
    s.kernel = [] {
        steps().push_back("kernel");
        real().kernel();
    };
    s.nodes = [](lua_State* L) {
        steps().push_back("nodes");
        call(real().nodes, L);
    };
    s.materials = [](lua_State* L) {
        steps().push_back("materials");
        call(real().materials, L);
    };
    s.sceneEffects = [](lua_State* L) {
        steps().push_back("scene effects");
        call(real().sceneEffects, L);
    };
    s.widgets = [](lua_State* L) {
        steps().push_back("widgets");
        call(real().widgets, L);
    };
    s.dialogs = [](lua_State* L) {
        steps().push_back("dialogs");
        call(real().dialogs, L);
    };
    s.popMenu = [](lua_State* L) {
        steps().push_back("pop-up menu");
        call(real().popMenu, L);
    };
    s.view = [](lua_State* L) {
        steps().push_back("view");
        call(real().view, L);
    };
    s.skin2Config = [](lua_State* L) {
        steps().push_back("skin2 config");
        call(real().skin2Config, L);
    };
    s.runScript = [](const char* path) {
        steps().push_back(std::string("script ") + path);
        return real().runScript(path);
    };

    registerEngineLua();
    registerEngineLua();

    EXPECT_EQ(steps(), (std::vector<std::string>{"kernel", "nodes", "materials", "scene effects", "widgets", "dialogs",
                                                 "pop-up menu", "view", "skin2 config",
                                                 "script /data/skin/skin2/template/s2t_entry.lua"}));
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    // The script adds 1 to whatever count it finds, so a second run would leave 2 here.
    EXPECT_EQ(luabind::object_cast<int>(luabind::globals(L)["s2t_runs"]), 1);
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["s2t_bound"]));
    CDlgPopMenu* menu = CDlgPopMenu::getInstance();
    EXPECT_EQ(menu->_nMenuWidth, 60) << "the script reached the pop-up menu";
    ASSERT_EQ(menu->_mapEntries.size(), 2u);
    size_t prompted = 0;
    // The first entry was added without a prompt and gives 0 lines, the second gives the one added
    // tip.
    for (auto& [name, entry] : menu->_mapEntries) prompted += entry.prompt.getLines().size();
    EXPECT_EQ(prompted, 1u) << "the entry took a copy of the script's prompt";
}

}  // namespace
}  // namespace ferro::test
