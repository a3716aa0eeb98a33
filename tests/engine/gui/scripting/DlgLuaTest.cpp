// Lua dialogs on a headless screen with the view: real layouts naming real
// Lua 5.1 scripts, mouse input posted through the render window's message
// queue, the GUI events drained by the view's per-frame seam into the
// dialog manager, the prompt delay through the view's per-frame prompt
// update, the injected clock for drags, and a recording sound callback.
// What the scripts saw is what they recorded in the Lua table "calls".
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "LuaScriptSupport.h"
#include "engine/gui/ControlScreenSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/scripting/DlgLua.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/MathLua.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "vfs/KernelLua.h"
#include "vfs/LuaUtil.h"

namespace ferro::test {
namespace {

using namespace platform;

// Dialog "main": three buttons and a grid; its two scripts record their
// runs and install the handlers.
constexpr const char* kMainLayout = R"(<window version="1" id="main">
    <rect value="100,100,400,200" />
    <lua file="a.lua" />
    <lua file="sub/b.lua" />
    <button id="ok" caption="OK"><rect value="10,30,80,24" /></button>
    <button id="buy" caption="Buy"><rect value="100,30,80,24" /></button>
    <button id="tip" caption="Tip" prompt="plain tip"><rect value="190,30,80,24" /></button>
    <cell id="bag" cellwidth="40" cellheight="40" count="4"><rect value="10,100,160,40" /></cell>
</window>)";

constexpr const char* kScriptA = R"(
table.insert(calls, "a")
main = GetDlgLua("main")
main:SetOnXmlLoad(function(e) table.insert(calls, "xml " .. e:GetAttribute("id")) end)
)";

constexpr const char* kScriptB = R"(
table.insert(calls, "b")
main:SetOnInitDlg(function() table.insert(calls, "init") end)
main:SetOnGUIEvent(function(e)
    table.insert(calls, "event " .. e.Type .. " " .. e:GetWidget():GetName())
    return 0
end)
main:SetOnKeyDown(function(key) table.insert(calls, "down " .. key) return 2 end)
main:SetOnKeyUp(function(key) table.insert(calls, "up " .. key) return 0 end)
main:SetOnResize(function() table.insert(calls, "resize") end)
main:SetOnDestroy(function() table.insert(calls, "destroy") end)
main:SetOnDragItemFromHere(function(item, target, x, y)
    table.insert(calls, "drag " .. item:GetName() .. " " .. target:GetName() .. " " .. x .. " " .. y)
    return true
end)
)";

// Dialog "side": a grid that takes drops, no scripts.
constexpr const char* kSideLayout = R"(<window version="1" id="side">
    <rect value="100,400,400,100" />
    <cell id="chest" cellwidth="40" cellheight="40" count="4"><rect value="10,10,160,40" /></cell>
</window>)";

class DlgLuaScreen : public ControlScreen, public LuaScriptHelpers {
protected:
    void SetUp() override {
        ControlScreen::SetUp();
        if (HasFatalFailure()) return;
        installDialogSeams();
        installDialogEventSink();
        L = kernel::l3Kernel_GetLuaManager()->state();
        static const bool bound = [] {
            lua_State* state = kernel::l3Kernel_GetLuaManager()->state();
            kernel::registerMathLua(state);
            kernel::registerXmlLua(state);
            kernel::ScriptEventMgr::registerLua(state);
            registerGUIWidgetLua(state);
            registerDlgLua(state);
            return true;
        }();
        (void)bound;
        kernel::ScriptEventMgr::getInstance().setGuiCallAdapter(&callLuaGuiHandler);
        manager = CDlgMgr::getInstance();
        sounds().clear();
        manager->_pfnPlaySound = [](int32_t id) { sounds().push_back(id); };
        host_.write("ui/main.xml", kMainLayout);
        host_.write("ui/a.lua", kScriptA);
        host_.write("ui/sub/b.lua", kScriptB);
        host_.write("ui/side.xml", kSideLayout);
        run("calls = {}");
    }
    void TearDown() override {
        run("calls, main, side, kept, w, verdict, seen = nil; lua_createPromptInfo = nil; collectgarbage()");
        kernel::ScriptEventMgr::getInstance().clearAll();
        manager->destroyAll();
        manager->_pfnPlaySound = nullptr;
        manager->_mapRegistered.clear();
        manager->_nRegisterCount = 0;
        drain();
        ControlScreen::TearDown();
    }

    static std::vector<int32_t>& sounds() {
        static std::vector<int32_t> played;
        return played;
    }
    // What the scripts recorded since the last call, joined by "|".
    std::string calls() {
        const std::string text = eval("table.concat(calls, '|')");
        run("calls = {}");
        return text;
    }
    // One frame's event drain, through the view's seam.
    void dispatch() {
        ASSERT_NE(viewSeams().guiDrainEvents, nullptr);
        viewSeams().guiDrainEvents();
    }
    std::vector<int32_t> takeSounds() {
        std::vector<int32_t> out;
        out.swap(sounds());
        return out;
    }
    // Loads "main" from Lua and shows it.
    CDlgLua* loadMain() {
        run("main = LoadGUI('/data/ui/main.xml')");
        CDlgLua* d = manager->GetDlgLua("main");
        EXPECT_NE(d, nullptr);
        if (d) d->Show(true, false);
        return d;
    }
    CDlgLua* loadSide() {
        CDlgLua* d = manager->LoadGUI("/data/ui/side.xml", false);
        EXPECT_NE(d, nullptr);
        if (d) d->Show(true, false);
        return d;
    }
    static GuiRect screenOf(CDlgBase* d, const char* name) { return d->GetDlgCtrl(name)->getScreenRect(); }
    // A left click in the middle of a control, after a move that lands on it.
    void clickOn(CDlgBase* d, const char* name) {
        const GuiRect r = screenOf(d, name);
        move(r.x + r.w / 2, r.y + r.h / 2);
        click(r.x + r.w / 2, r.y + r.h / 2);
    }

    lua_State* L = nullptr;
    CDlgMgr* manager = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Devices, DlgLuaScreen, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

TEST_P(DlgLuaScreen, ScriptsRunInOrderBeforeOnXmlLoadAndHandlersSeeClicksKeysResizeAndSounds) {
    run("calls = {}");
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(calls(), "a|b|xml main|init") << "both scripts, in document order, then OnXmlLoad, then onInitDlg";
    EXPECT_EQ(d->_listScript, (std::list<std::string>{"a.lua", "sub/b.lua"}));
    EXPECT_EQ(eval("main == GetDlgLua('main')"), "true");
    EXPECT_EQ(std::count(manager->_listNormal.begin(), manager->_listNormal.end(), d), 1);
    takeSounds();

    // The mouse entering "ok" goes to the prompt, not to the dialog; the
    // click reaches the event handler and plays the button click.
    clickOn(d, "ok");
    dispatch();
    EXPECT_EQ(calls(), "event 0 ok|event 11 ok|event 3 ok");
    EXPECT_EQ(takeSounds(), (std::vector<int32_t>{10, 8})) << "hover, then the default click sound";

    // A button with its own click sound plays that one instead.
    d->GetDlgCtrl("buy")->setClickSound(42);
    clickOn(d, "buy");
    dispatch();
    EXPECT_EQ(calls(), "event 2 ok|event 0 buy|event 11 buy|event 3 buy");
    EXPECT_EQ(takeSounds(), (std::vector<int32_t>{10, 42}));

    // A click on the grid plays the cell click.
    const GuiRect bag = screenOf(d, "bag");
    move(bag.x + 20, bag.y + 20);
    click(bag.x + 20, bag.y + 20);
    dispatch();
    const std::vector<int32_t> gridSounds = takeSounds();
    EXPECT_NE(std::find(gridSounds.begin(), gridSounds.end(), 9), gridSounds.end());
    calls();

    // Keys through the dialog manager: the handler's answer comes back.
    EXPECT_EQ(manager->ProcessKeyDown(65), 2);
    EXPECT_EQ(manager->ProcessKeyUp(65), 0);
    EXPECT_EQ(calls(), "down 65|up 65");
    // A hidden dialog sees no keys.
    d->Show(false, false);
    EXPECT_EQ(manager->ProcessKeyDown(66), 0);
    EXPECT_EQ(calls(), "");
    d->Show(true, false);

    manager->relayoutAll(true);
    EXPECT_EQ(calls(), "resize");

    // A handler replaced from Lua is used from the next call on.
    run("main:SetOnKeyDown(function(key) table.insert(calls, 'new ' .. key) return 0 end)");
    EXPECT_EQ(manager->ProcessKeyDown(67), 0);
    EXPECT_EQ(calls(), "new 67");
}

TEST_P(DlgLuaScreen, DragBetweenTwoLuaDialogsGridsCallsTheSourceDialogWithTheDropPoint) {
    CDlgLua* d = loadMain();
    CDlgLua* side = loadSide();
    ASSERT_TRUE(d && side);
    auto* bag = dynamic_cast<GUI_cell*>(d->GetDlgCtrl("bag"));
    auto* chest = dynamic_cast<GUI_cell*>(side->GetDlgCtrl("chest"));
    ASSERT_TRUE(bag && chest);
    ASSERT_TRUE(bag->setItem(nullptr, GuiRect{0, 0, 32, 32}, 1, true, 1));
    chest->setAcceptDrag(true);
    const GuiRect from = bag->getScreenRect();
    const GuiRect to = chest->getScreenRect();
    // Slot 1 of the bag to slot 3 of the chest.
    auto dragOver = [&](int32_t dy) {
        move(from.x + 60, from.y + 20 + dy);
        leftDown(from.x + 60, from.y + 20 + dy);
        now_ += 301;
        move(from.x + 65, from.y + 22 + dy, MK_LBUTTON);
        ASSERT_TRUE(bag->getItem(1)->isDragging());
        move(to.x + 140, to.y + 20 + dy, MK_LBUTTON);
        EXPECT_EQ(chest->getDropTarget(), 3);
        leftUp(to.x + 140, to.y + 20 + dy);
        calls();
        dispatch();
    };
    // The target dialog lets the drop event through: the source dialog
    // gets the hand-over, once, with the slots as the drop point.
    run("GetDlgLua('side'):SetOnGUIEvent(function(e) "
        "  local extra = e.Type == 6 and (' ' .. e:GetData1AsWidget():GetName()) or '' "
        "  table.insert(calls, 'side ' .. e.Type .. extra) return 0 end)");
    dragOver(0);
    const std::string seen = calls();
    EXPECT_NE(seen.find("side 6 bag|drag bag chest 1 3"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("drag "), seen.rfind("drag ")) << "one hand-over: " << seen;
    // A target dialog that takes the event ends the routing there.
    run("GetDlgLua('side'):SetOnGUIEvent(function(e) return 2 end)");
    dragOver(2);
    EXPECT_EQ(calls().find("drag "), std::string::npos);
}

// A handler that fails gives one log line with the operation's name, the
// fallback answer, the Lua stack as it was, and a dialog that goes on.
TEST_P(DlgLuaScreen, FailingHandlersAreLoggedWithTheirFallbackAndTheDialogGoesOn) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    Widget* ok = d->GetDlgCtrl("ok");
    GuiQueuedEvent click;
    click.Type = GUIEVENT_MOUSECLICK;
    click.sender = ok;
    struct Row {
        const char* setter;
        const char* operation;
        std::function<int32_t()> invoke;
        int32_t fallback;
    };
    const std::vector<Row> rows{
        {"SetOnGUIEvent", "CDlgLua::ProcessMsg", [&] { return d->ProcessMsg(click); }, 0},
        {"SetOnKeyDown", "CDlgLua::ProcessKeyDown", [&] { return d->ProcessKeyDown(65); }, 0},
        {"SetOnKeyUp", "CDlgLua::ProcessKeyUp", [&] { return d->ProcessKeyUp(65); }, 0},
        {"SetOnDragItemFromHere", "CDlgLua::onDragItemFromHere",
         [&] { return int32_t(d->onDragItemFromHere(ok, ok, 1, 2)); }, 1},
        {"SetOnPrompt", "CDlgLua::OnPrompt",
         [&] {
             QePrompt prompt;
             return int32_t(d->createPromptInfo(d->GetDlgCtrl("tip"), prompt) && !prompt.getLines().empty());
         },
         1},  // the base still fills the control's own prompt text
        {"SetOnResize", "CDlgLua::OnResize", [&] { d->OnResize(true); return 0; }, 0},
        {"SetOnInitDlg", "CDlgLua::onInitDlg", [&] { d->onInitDlg(); return 0; }, 0},
        {"SetOnDestroy", "CDlgLua::OnDestroy", [&] { d->OnDestroy(); return 0; }, 0},
    };
    // Failures of all kinds; "nothing" and "a string" are errors only where
    // the operation takes a result.
    const char* bodies[] = {"error('broken')", "", "return 'two'"};
    const int top = lua_gettop(L);
    for (const Row& row : rows) {
        const bool takesResult = row.operation != std::string("CDlgLua::OnResize") &&
                                 row.operation != std::string("CDlgLua::onInitDlg") &&
                                 row.operation != std::string("CDlgLua::OnDestroy");
        for (const char* body : bodies) {
            SCOPED_TRACE(std::string(row.setter) + ": " + body);
            run(std::string("main:") + row.setter + "(function() " + body + " end)");
            ScopedLogCapture log;
            EXPECT_EQ(row.invoke(), row.fallback);
            const bool fails = body == std::string("error('broken')") || takesResult;
            EXPECT_EQ(log.count(std::string("[LUA]error occurred when call ") + row.operation + ". bug: "),
                      fails ? 1 : 0);
            EXPECT_EQ(lua_gettop(L), top);
        }
    }
    // Still usable: good handlers answer again.
    run("main:SetOnGUIEvent(function(e) return 2 end) main:SetOnKeyDown(function(k) return k end)");
    EXPECT_EQ(d->ProcessMsg(click), 2);
    EXPECT_EQ(d->ProcessKeyDown(7), 7);
    // A stored value that is no function is never called: the defaults.
    run("main:SetOnGUIEvent(5) main:SetOnKeyDown('x')");
    EXPECT_EQ(d->ProcessMsg(click), 2) << "no event handler: the dialog takes every event";
    EXPECT_EQ(d->ProcessKeyDown(7), 0);
    EXPECT_EQ(lua_gettop(L), top);

    // A routed right click on the root whose handler answers nothing goes on
    // to the manager's own handling: the dialog closes.
    run("main:SetOnGUIEvent(function(e) end)");
    GuiQueuedEvent right;
    right.Type = GUIEVENT_MOUSERIGHTCLICK;
    right.sender = d->getRootWindow();
    ScopedLogCapture log;
    EXPECT_EQ(manager->ProcessGUIEvent(&right), 2);
    EXPECT_FALSE(d->IsShow());
    EXPECT_EQ(log.count("[LUA]error occurred when call CDlgLua::ProcessMsg"), 1);
}

TEST_P(DlgLuaScreen, WidgetNameHandlersAnsweringTwoTakeTheEventBeforeTheDialog) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    run("RegGUIEventHandler('ok', 'h', function(e) "
        "  seen = e:GetWidget():GetName() .. ' ' .. e.Type return verdict end)");
    const GuiRect r = screenOf(d, "ok");
    move(r.x + 5, r.y + 5);
    dispatch();
    struct Row {
        const char* verdict;
        bool dialogSees;
    };
    int32_t step = 0;
    for (const Row& row : {Row{"2", false}, Row{"0", true}, Row{"nil", true}, Row{"'2'", true}}) {
        SCOPED_TRACE(row.verdict);
        run(std::string("verdict = ") + row.verdict + " seen = nil");
        calls();
        takeSounds();
        now_ += 1000;  // apart: no double click
        click(r.x + 6 + step, r.y + 5);
        ++step;
        dispatch();
        EXPECT_EQ(eval("seen"), "ok 3") << "the script handler sees the sender";
        const std::string seen = calls();
        EXPECT_EQ(seen.find("event 3 ok") != std::string::npos, row.dialogSees) << seen;
        EXPECT_EQ(takeSounds(), row.dialogSees ? std::vector<int32_t>{8} : std::vector<int32_t>{});
    }

    // A record the GUI did not route carries no sender: the handler sees an
    // empty widget, never a guess at memory past the kernel's record.
    run("RegGUIEventHandler('ok', 'h', function(e) seen = tostring(e:GetWidget():IsValid()) .. ' ' .. e.Data1 "
        "  return 2 end)");
    EXPECT_TRUE(kernel::ScriptEventMgr::getInstance().fireGUIEvent("ok", kernel::GUIEvent{3, 17, 0}));
    EXPECT_EQ(eval("seen"), "false 17");
}

TEST_P(DlgLuaScreen, TheMouseRestingAQuarterSecondShowsThePromptTheDialogFills) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    calls();
    run("main:SetOnPrompt(function(w, d1, d2, p) "
        "  if w:GetName() ~= 'ok' then return false end "
        "  p:add('from OnPrompt') kept = p return true end)");
    auto promptUpdate = [](float dt) { viewSeams().promptUpdate(dt); };
    auto boxShown = [] { return CDlgPrompt::IsCreated() && CDlgPrompt::GetInstance()->CDlgBase::IsShow(); };
    auto firstLine = [] {
        const auto& lines = CDlgPrompt::GetInstance()->getPrompt().getLines();
        return lines.empty() ? std::u16string() : lines[0].text;
    };
    const GuiRect ok = screenOf(d, "ok");
    move(ok.x + 5, ok.y + 5);
    dispatch();
    EXPECT_EQ(calls(), "") << "the dialog does not see the mouse arriving";
    EXPECT_EQ(d->_pPromptWidget.get(), d->GetDlgCtrl("ok"));
    promptUpdate(0.24f);
    EXPECT_FALSE(boxShown()) << "not at 0.24 s";
    promptUpdate(0.01f);
    ASSERT_TRUE(boxShown()) << "at 0.25 s";
    EXPECT_EQ(firstLine(), u"from OnPrompt");
    // The copy the script kept is its own: writing it later changes nothing.
    run("kept:add('late')");
    EXPECT_EQ(CDlgPrompt::GetInstance()->getPrompt().getLines().size(), 1u);

    // Leaving hides it.
    move(ok.x - 50, ok.y - 50);
    dispatch();
    EXPECT_FALSE(boxShown());

    // OnPrompt answering false: the control's own text, else the global.
    auto hoverPrompt = [&](const char* name) {
        const GuiRect r = screenOf(d, name);
        move(r.x + 5, r.y + 5);
        dispatch();
        promptUpdate(0.25f);
        EXPECT_TRUE(boxShown()) << name;
        return firstLine();
    };
    EXPECT_EQ(hoverPrompt("tip"), u"plain tip");
    run("function lua_createPromptInfo(dlg, w, p) p:add('global for ' .. w:GetName()) "
        "  seen = (dlg == main) return true end");
    EXPECT_EQ(hoverPrompt("buy"), u"global for buy");
    EXPECT_EQ(eval("seen"), "true") << "the dialog reaches the global as its own handle";
}

TEST_P(DlgLuaScreen, ARightClickClosesOnlyFromTheRootAndNeverAnAlwaysShowDialog) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    auto rightClick = [&](int32_t x, int32_t y) {
        move(x, y);
        post(WM_RBUTTONDOWN, MK_RBUTTON, x, y);
        post(WM_RBUTTONUP, 0, x, y);
        dispatch();
    };
    const GuiRect root = d->getRootWindow()->getScreenRect();
    const GuiRect ok = screenOf(d, "ok");
    takeSounds();
    rightClick(ok.x + 5, ok.y + 5);
    EXPECT_TRUE(d->IsShow()) << "a child control's right click does not close";
    EXPECT_NE(calls().find("event 4 ok"), std::string::npos);
    rightClick(root.x + 300, root.y + 150);
    EXPECT_FALSE(d->IsShow());
    const std::vector<int32_t> played = takeSounds();
    EXPECT_NE(std::find(played.begin(), played.end(), 7), played.end()) << "hidden with its sound";

    d->Show(true, false);
    run("main.AlwaysShow = true");
    EXPECT_TRUE(d->_bAlwaysShow);
    rightClick(root.x + 310, root.y + 150);
    EXPECT_TRUE(d->IsShow());
    // A handler that takes the right click keeps the dialog too.
    run("main.AlwaysShow = false main:SetOnGUIEvent(function(e) return 2 end)");
    rightClick(root.x + 320, root.y + 150);
    EXPECT_TRUE(d->IsShow());
}

TEST_P(DlgLuaScreen, MergeReuseAndMultiInstanceLoads) {
    CDlgLua* d = loadMain();
    CDlgLua* side = loadSide();
    ASSERT_TRUE(d && side);
    calls();

    // A fragment merges into the named containers' dialogs; an element
    // without a parent, or naming none, is logged and the rest goes on.
    host_.write("ui/merge.xml", R"(<button parent="main" id="extra" caption="E"><rect value="300,60,40,20" /></button>
<label id="stray"><rect value="0,0,10,10" /></label>
<button parent="nowhere" id="lost"><rect value="0,0,10,10" /></button>
<button parent="side" id="more"><rect value="200,10,40,20" /></button>)");
    {
        ScopedLogCapture log;
        run("merged = LoadGUI('/data/ui/merge.xml')");
        EXPECT_EQ(eval("merged"), "nil");
        EXPECT_EQ(log.count("CDlgMgr::LoadGUI(/data/ui/merge.xml), can't find parent<>\r\n"), 1);
        EXPECT_EQ(log.count("CDlgMgr::LoadGUI(/data/ui/merge.xml), can't find parent<nowhere>\r\n"), 1);
    }
    ASSERT_NE(d->findCtrl("extra"), nullptr);
    EXPECT_EQ(d->findCtrl("extra")->widget->getParent(), d->getRootWindow());
    ASSERT_NE(side->findCtrl("more"), nullptr);
    EXPECT_EQ(side->findCtrl("more")->widget->getParent(), side->getRootWindow());
    EXPECT_FALSE(d->_bReload);
    EXPECT_FALSE(side->_bReload);
    // A container that belongs to no dialog.
    Widget* loose = widget("window", "loose", {0, 0, 50, 50});
    host_.write("ui/orphan.xml", R"(<button parent="loose" id="x"><rect value="0,0,10,10" /></button>)");
    {
        ScopedLogCapture log;
        EXPECT_EQ(manager->LoadGUI("/data/ui/orphan.xml", false), nullptr);
        EXPECT_EQ(log.count("CDlgMgr::LoadGUI(/data/ui/orphan.xml), parent<loose> ownerdlg is null.\r\n"), 1);
    }
    gui->destroyWidget(loose);

    // The same layout again: the same dialog, controls reloaded in place,
    // no scripts run again, and the reload mode over afterwards.
    Widget* ok = d->GetDlgCtrl("ok");
    host_.write("ui/main.xml", std::string(kMainLayout).replace(std::string(kMainLayout).find("10,30,80,24"), 11,
                                                                  "12,32,70,20"));
    run("again = LoadGUI('/data/ui/main.xml')");
    EXPECT_EQ(eval("again == main"), "true");
    EXPECT_EQ(manager->LoadGUI("/data/ui/main.xml", false), d);
    EXPECT_EQ(d->GetDlgCtrl("ok"), ok);
    EXPECT_EQ(ok->getRect(), (GuiRect{12, 32, 70, 20}));
    EXPECT_EQ(calls(), "") << "a reload runs no scripts and no hooks";
    EXPECT_FALSE(d->_bReload);
    EXPECT_EQ(std::count(manager->_listNormal.begin(), manager->_listNormal.end(), d), 1);
    // With the reload over, a control of an existing name is not reused.
    EXPECT_EQ(eval("main:CreateCtrl('button', 'ok', '', '', Vector4i(0, 0, 5, 5), Vector4i(0, 0, 0, 0), 3, nil)"
                   ":IsValid()"),
              "false");
    EXPECT_EQ(d->GetDlgCtrl("ok"), ok);

    // Multi-instance: a new dialog each time, names with automatic suffixes.
    host_.write("ui/multi.xml", R"(<window version="1" id="pane"><rect value="0,0,100,50" />
    <button id="go"><rect value="5,5,20,20" /></button></window>)");
    run("p1 = LoadGUI_MultiInstance('/data/ui/multi.xml') p2 = LoadGUI_MultiInstance('/data/ui/multi.xml')");
    EXPECT_EQ(eval("p1 == p2"), "false");
    const std::string go1 = eval("p1:GetCtrl('go'):GetName()");
    const std::string go2 = eval("p2:GetCtrl('go'):GetName()");
    EXPECT_EQ(go1.rfind("goCDlgBase::AutoID(", 0), 0u) << go1;
    EXPECT_EQ(go2.rfind("goCDlgBase::AutoID(", 0), 0u) << go2;
    EXPECT_NE(go1, go2);
    EXPECT_EQ(eval("GetDlgBase(p1:GetCtrl('go'):GetName()) == p1"), "true");
    run("p1, p2, again, merged = nil");

    // GetDlgBase: a control's dialog, a root window's dialog, nothing.
    EXPECT_EQ(eval("GetDlgBase('ok') == main"), "true");
    EXPECT_EQ(eval("GetDlgBase('main') == main"), "true");
    EXPECT_EQ(eval("GetDlgBase('chest') == main"), "false");
    EXPECT_EQ(eval("GetDlgBase('no such widget')"), "nil");
    EXPECT_EQ(eval("GetWidget('ok'):GetName()"), "ok");
    EXPECT_EQ(eval("GetWidget('no such widget'):IsValid()"), "false");
}

// The rules that need no script: a pop-up of another dialog goes away
// without a sound on any event from a click on, a widget outside every
// dialog shows its own prompt text, and a drag's Data1 that names no
// widget hands nothing over.
TEST_P(DlgLuaScreen, PopUpsHideSilentlyAndLooseWidgetsShowTheirOwnPrompt) {
    CDlgLua* d = loadMain();
    CDlgLua* side = loadSide();
    ASSERT_TRUE(d && side);
    run("main:SetOnGUIEvent(function(e) return 0 end)");
    manager->setActivePopup(side);
    takeSounds();
    struct Row {
        int32_t type;
        bool popupStays;
    };
    for (const Row& row : {Row{GUIEVENT_MOUSELEAVE, true}, Row{GUIEVENT_MOUSECLICK, false}}) {
        SCOPED_TRACE(row.type);
        side->Show(true, false);
        takeSounds();
        GuiQueuedEvent e;
        e.Type = uint32_t(row.type);
        e.sender = d->GetDlgCtrl("bag");
        manager->ProcessGUIEvent(&e);
        EXPECT_EQ(side->IsShow(), row.popupStays);
        EXPECT_EQ(manager->_pActivePopup, side) << "it stays the active pop-up";
        const std::vector<int32_t> played = takeSounds();
        EXPECT_EQ(std::count(played.begin(), played.end(), manager->_nSoundHide), 0) << "hidden without a sound";
    }
    // From the pop-up's own controls it stays.
    side->Show(true, false);
    GuiQueuedEvent own;
    own.Type = GUIEVENT_MOUSECLICK;
    own.sender = side->GetDlgCtrl("chest");
    manager->ProcessGUIEvent(&own);
    EXPECT_TRUE(side->IsShow());
    manager->setActivePopup(nullptr);

    // A widget of no dialog: its prompt text after 0.25 s, placed by its
    // screen rectangle; without text the prompt goes.
    Widget* loose = widget("button", "loose", {600, 500, 60, 20});
    loose->setPrompt("loose tip");
    move(620, 510);
    dispatch();
    viewSeams().promptUpdate(0.24f);
    ASSERT_TRUE(CDlgPrompt::IsCreated());
    EXPECT_FALSE(CDlgPrompt::GetInstance()->CDlgBase::IsShow());
    viewSeams().promptUpdate(0.01f);
    EXPECT_TRUE(CDlgPrompt::GetInstance()->CDlgBase::IsShow());
    ASSERT_EQ(CDlgPrompt::GetInstance()->getPrompt().getLines().size(), 1u);
    EXPECT_EQ(CDlgPrompt::GetInstance()->getPrompt().getLines()[0].text, u"loose tip");
    EXPECT_EQ(CDlgPrompt::GetInstance()->getPrompt()._Rect, (GuiRect{600, 500, 60, 20}));
    loose->setPrompt("");
    GuiQueuedEvent on;
    on.Type = GUIEVENT_MOUSEON;
    on.sender = loose;
    EXPECT_EQ(manager->ProcessGUIEvent(&on), 0);
    EXPECT_FALSE(CDlgPrompt::GetInstance()->CDlgBase::IsShow());
    gui->destroyWidget(loose);

    // A drop event whose Data1 is no live widget's handle.
    run("main:SetOnDragItemFromHere(function() table.insert(calls, 'drag') return true end)");
    calls();
    GuiQueuedEvent forged;
    forged.Type = GUIEVENT_MOUSEDRAG;
    forged.sender = d->GetDlgCtrl("bag");
    for (int32_t data1 : {0, 0x7FFFFFF0}) {
        forged.Data1 = data1;
        EXPECT_EQ(manager->ProcessGUIEvent(&forged), 2);
    }
    EXPECT_EQ(calls(), "");
}

TEST_P(DlgLuaScreen, DestroyDlgCallsOnDestroyAndKeptHandlesRaiseLuaErrors) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    calls();
    run("w = main:GetCtrl('ok')");
    run("DestroyDlg('main')");
    EXPECT_EQ(calls(), "destroy");
    EXPECT_EQ(manager->GetDlgLua("main"), nullptr);
    EXPECT_TRUE(manager->_listNormal.empty() ||
                std::find(manager->_listNormal.begin(), manager->_listNormal.end(), d) == manager->_listNormal.end());
    EXPECT_EQ(eval("GetDlgLua('main')"), "nil");
    EXPECT_NE(error("main:Show(true, false)"), "");
    EXPECT_NE(error("main:SetOnGUIEvent(nil)"), "");
    EXPECT_NE(error("return main.AlwaysShow"), "");
    EXPECT_NE(error("w:GetName()"), "");
    EXPECT_EQ(eval("w:IsValid()"), "false");
    run("DestroyDlg('main')");  // gone already: nothing

    // A handler that destroys its own dialog by name does it once.
    d = loadMain();
    ASSERT_NE(d, nullptr);
    run("main:SetOnDestroy(function() table.insert(calls, 'destroy') DestroyDlg('main') end)");
    calls();
    run("DestroyDlg('main')");
    EXPECT_EQ(calls(), "destroy");
    EXPECT_EQ(manager->GetDlgLua("main"), nullptr);

    // A script destroying its dialog while the dialog loads: it goes once
    // the load is over, and the load answers nil.
    host_.write("ui/doomed.xml", R"(<window version="1" id="doomed"><rect value="0,0,50,50" />
    <lua file="doomed.lua" /></window>)");
    host_.write("ui/doomed.lua", R"(
local d = GetDlgLua("doomed")
d:SetOnDestroy(function() table.insert(calls, "doomed destroy") end)
d:SetOnInitDlg(function() table.insert(calls, "doomed init") DestroyDlg("doomed") end)
)");
    calls();
    EXPECT_EQ(eval("LoadGUI('/data/ui/doomed.xml')"), "nil");
    EXPECT_EQ(calls(), "doomed init|doomed destroy");
    EXPECT_EQ(manager->GetDlgLua("doomed"), nullptr);

    // A dialog deleted by the manager, not by name, leaves the map too.
    d = loadMain();
    ASSERT_NE(d, nullptr);
    manager->DestroyDlg(d);
    EXPECT_EQ(manager->GetDlgLua("main"), nullptr);
    EXPECT_NE(error("main:Show(true, false)"), "");
}

// The manager's walks over its lists call into dialogs whose scripts may
// destroy a dialog the walk has not reached yet: it is passed over.
TEST_P(DlgLuaScreen, WalksOverTheListsPassOverDialogsAScriptDestroyed) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    for (const char* script : {"main:SetOnResize(function() DestroyDlg('side') end)",
                               "main:SetOnKeyDown(function(k) DestroyDlg('side') return 0 end)",
                               "main:SetOnShowFalse(function() DestroyDlg('side') end)"}) {
        SCOPED_TRACE(script);
        ASSERT_NE(loadSide(), nullptr);
        run("main:SetOnResize(nil) main:SetOnKeyDown(nil) main:SetOnShowFalse(nil)");
        run(script);
        d->Show(true, false);
        manager->relayoutAll(true);
        EXPECT_EQ(manager->ProcessKeyDown(65), 0);
        manager->hideAll();
        EXPECT_EQ(manager->GetDlgLua("side"), nullptr);
        EXPECT_EQ(manager->_listNormal.size(), 1u);
    }
}

TEST_P(DlgLuaScreen, FailedLoadsAndCreationsLeaveNothingDangling) {
    CDlgLua* d = loadMain();
    ASSERT_NE(d, nullptr);
    calls();
    const size_t normal = manager->_listNormal.size();

    struct Row {
        const char* file;
        const char* text;  // null: no file
        const char* logged;
    };
    const Row rows[] = {
        {"/data/ui/missing.xml", nullptr, "CDlgMgr::LoadGUI(/data/ui/missing.xml),open failed.\r\n"},
        {"/data/ui/empty.xml", "", "CDlgMgr::LoadGUI(/data/ui/empty.xml),no root element.\r\n"},
        {"/data/ui/broken.xml", "<window version=\"1\" id=\"b\"><rect", "no root element"},
        // A new dialog whose document has no window: made, then unregistered
        // and deleted.
        {"/data/ui/nowindow.xml", "<panel id=\"fresh\" />", "no root window element"},
        // The reload of a registered dialog without a window: the dialog
        // stays as it was.
        {"/data/ui/badreload.xml", "<panel id=\"main\" />", "no root window element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        if (row.text) host_.write(std::string("ui/") + (std::strrchr(row.file, '/') + 1), row.text);
        ScopedLogCapture log;
        EXPECT_EQ(manager->LoadGUI(row.file, false), nullptr);
        EXPECT_EQ(log.count(row.logged), 1);
        EXPECT_EQ(manager->_listNormal.size(), normal);
        EXPECT_EQ(manager->GetDlgLua("main"), d);
        EXPECT_FALSE(d->_bReload);
    }
    EXPECT_EQ(manager->GetDlgLua("fresh"), nullptr);
    // The dialog whose reload failed still works.
    EXPECT_EQ(manager->ProcessKeyDown(65), 2);
    EXPECT_EQ(calls(), "down 65");

    // A root window that cannot be made (its name is taken): nil, nothing
    // registered.
    {
        ScopedLogCapture log;
        EXPECT_EQ(eval("CreateDlgLua('ok', '', '', Vector4i(0, 0, 50, 50), Vector4i(0, 0, 0, 0), 3, true, false)"),
                  "nil");
        EXPECT_EQ(manager->_listNormal.size(), normal);
    }
    // One that can: listed, named, movable, with no hooks run.
    run("made = CreateDlgLua('made', 'Made', '', Vector4i(10, 20, 50, 60), Vector4i(0, 0, 0, 0), 3, true, true)");
    CDlgLua* made = manager->GetDlgLua("made");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->_bModal);
    EXPECT_EQ(std::count(manager->_listModal.begin(), manager->_listModal.end(), made), 1);
    EXPECT_TRUE(made->getRootWindow()->isMovable());
    EXPECT_EQ(made->getRootWindow()->getRect(), (GuiRect{10, 20, 50, 60}));
    EXPECT_EQ(eval("made:GetWindow():GetName()"), "made");
    // Controls made from Lua under it, and deleted again.
    run("b = made:CreateCtrl('button', 'mb', 'B', 'tip', Vector4i(1, 2, 3, 4), Vector4i(0, 0, 0, 0), 3, "
        "made:GetWindow())");
    ASSERT_NE(made->findCtrl("mb"), nullptr);
    EXPECT_EQ(made->findCtrl("mb")->widget->getParent(), made->getRootWindow());
    {
        ScopedLogCapture log;
        EXPECT_EQ(eval("made:DelCtrl(nil)"), "false");
        EXPECT_EQ(log.count("[luaDelWidget]: pWidget is null! \r\n"), 1);
        EXPECT_EQ(eval("made:DelCtrl(GUIWidget())"), "false");
        EXPECT_EQ(log.count("[luaDelWidget]: pWidget->_pWidget is null! \r\n"), 1);
    }
    EXPECT_EQ(eval("made:DelCtrl(b)"), "true");
    EXPECT_EQ(made->findCtrl("mb"), nullptr);
    EXPECT_EQ(eval("b:IsValid()"), "false");
    run("made, b = nil");
}

}  // namespace
}  // namespace ferro::test
