// The widget script interface driven by real Lua 5.1 scripts on a dialog
// loaded from a layout: typed members on their own and on other classes,
// the colour packing, record proxies, handle equality, and handles and
// proxies kept after their dialog is gone.
#include <string>
#include <vector>

#include "LuaScriptSupport.h"
#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/scripting/GUIWidgetLua.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/LogBox.h"
#include "kernel/bindings/MathLua.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

// These tests run Lua chunks against the controls of this layout and compare the results as text,
// then look at the native widgets to see that both sides agree. The fixture loads the dialog from
// a mounted temporary folder and publishes a handle for each control as a Lua global named after
// its id. The rects here are used in the expected numbers further down, so moving a control or the
// window changes those results. Globals live in the shared Lua state and outlast a test unless
// TearDown clears them.
constexpr const char* kLayout = R"(<window version="1" id="dlg">
    <rect value="100,100,400,300" />
    <button id="btn" caption="Go"><rect value="10,10,60,20" align="0,0,0,0" /></button>
    <checkbox id="chk"><rect value="10,40,60,20" /></checkbox>
    <edit id="ed"><rect value="10,70,200,20" /></edit>
    <scrollbar id="bar"><rect value="300,10,16,200" /></scrollbar>
    <progressbar id="prog"><rect value="10,100,200,10" /></progressbar>
    <listbox id="list"><rect value="10,120,100,80" /></listbox>
    <editlog id="log"><rect value="120,120,100,80" /></editlog>
    <cell id="grid" cellwidth="20" cellheight="20"><rect value="220,120,60,60" /></cell>
</window>)";

class GUIWidgetLuaTest : public DlgFixture, public LuaScriptHelpers {
protected:
    // The order matters: the classes must be bound before a handle can be stored in a global, and
    // the layout must be written and mounted before the dialog loads it.
    void SetUp() override {
        DlgFixture::SetUp();
        L = kernel::l3Kernel_GetLuaManager()->state();
        // The static initialiser runs once per process, so the tests after the first count on the
        // same Lua state still holding the bindings.
        static const bool bound = [] {
            lua_State* state = kernel::l3Kernel_GetLuaManager()->state();
            kernel::registerMathLua(state);
            registerGUIWidgetLua(state);
            return true;
        }();
        (void)bound;
        host_.write("dlg.xml", kLayout);
        kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host_.path().string().c_str()));
        dlg = new RecordingDlg("lua");
        ASSERT_TRUE(dlg->load("/data/dlg.xml", false));
        // After this loop a script can write btn or chk directly. The names must match the ids in
        // the layout.
        for (const char* name : {"btn", "chk", "ed", "bar", "prog", "list", "log", "grid"})
            luabind::globals(L)[name] = GUIWidget(dlg->GetDlgCtrl(name));
    }
    void TearDown() override {
        // Lua fills missing values with nil, so the single nil clears all eleven names. The
        // collection runs while the GUI still exists, before the base TearDown.
        run("btn, chk, ed, bar, prog, list, log, grid, kept, rect, r = nil; collectgarbage()");
        kernel::l3Kernel_Unmount("/data");
        DlgFixture::TearDown();
    }
    lua_State* L = nullptr;
    TempDir host_;
    RecordingDlg* dlg = nullptr;
};

// One check: a Lua expression and the text that tostring gives for it, so numbers and booleans are
// compared as strings.
struct MemberRow {
    const char* expression;
    const char* expected;
};

TEST_F(GUIWidgetLuaTest, TypedMembersOnTheirClassAndOnOthers) {
    // The value goes through a global to show that the enum constant is an ordinary number to a
    // script. The first row below expects 2.
    run("EDITLEN = EDITMODE.EDITMODE_PASSWORD");
    // The statements run in this order and build on each other. For the list box, adding a and b
    // and inserting at 0 gives first, a, b; changing index 2 gives first, a, B; selecting 1 then
    // makes a the selected caption. The btn lines use members of other control classes and must
    // run without an error.
    const std::vector<std::string> statements = {
        "chk.CheckBox_Checked = true",
        "chk.CheckBox_AutoCheck = false",
        "btn.CheckBox_Checked = true",
        "ed.Edit_MultiLine = true",
        "ed.Edit_MaxLength = 12",
        "ed:Edit_SetEditMode(EDITMODE.EDITMODE_NUMBER)",
        "ed:Edit_ShowScrollBar(true)",
        "btn.Edit_MaxLength = 5",
        "bar.ScrollBar_Max = 50",
        "bar.ScrollBar_Position = 20",
        "btn.ScrollBar_Position = 7",
        "prog:Progressbar_setMax(100)",
        "prog:Progressbar_setPosition(40)",
        "list:ListBox_AddItem('a')",
        "list:ListBox_AddItem('b')",
        "list:ListBox_InsertItem(0, 'first')",
        "list:ListBox_ChangeItem(2, 'B')",
        "list.ListBox_Select = 1",
        "btn:ListBox_AddItem('nothing')",
        "log:EditLog_AddLine('hello')",
        "log.EditLog_MaxLine = 7",
        "grid.Cell_ItemCount = 9",
        "grid.Cell_ItemWidth = 24",
        "grid:Cell_Lock(2, true, false)",
        "btn:Cell_Lock(2, true, false)",
    };
    for (const std::string& s : statements) run(s);
    // The sum in the second row packs three constants into decimal digits: 310 means normal 0,
    // account 1 and number 3. A member read on the wrong class gives 0, false, an empty text or an
    // invalid handle. Cell_IsLocked is the exception, since a button reports its cells as locked.
    for (const MemberRow& row : std::vector<MemberRow>{
             {"EDITLEN", "2"},
             {"EDITMODE.EDITMODE_NORMAL + EDITMODE.EDITMODE_ACCOUNT * 10 + EDITMODE.EDITMODE_NUMBER * 100", "310"},
             {"chk.CheckBox_Checked", "true"},
             {"chk.CheckBox_AutoCheck", "false"},
             {"btn.CheckBox_Checked", "false"},
             {"ed.Edit_MultiLine", "true"},
             {"ed.Edit_MaxLength", "12"},
             {"ed:Edit_GetScrollBar():IsValid()", "true"},
             {"btn:Edit_GetScrollBar():IsValid()", "false"},
             {"btn.Edit_MaxLength", "0"},
             {"bar.ScrollBar_Max", "50"},
             {"bar.ScrollBar_Position", "20"},
             {"btn.ScrollBar_Position", "0"},
             {"prog:Progressbar_getMax()", "100"},
             {"prog:Progressbar_getPosition()", "40"},
             {"btn:Progressbar_getMax()", "0"},
             {"list:ListBox_GetItemCount()", "3"},
             {"list:ListBox_GetText(2)", "B"},
             {"list:ListBox_SelectCap()", "a"},
             {"list.ListBox_Select", "1"},
             {"btn:ListBox_GetItemCount()", "0"},
             {"btn:ListBox_GetText(0)", ""},
             {"btn.ListBox_SelColor.x", "0"},
             {"log.EditLog_MaxLine", "7"},
             {"btn.EditLog_MaxLine", "0"},
             {"grid.Cell_ItemCount", "9"},
             {"grid.Cell_ItemWidth", "24"},
             {"grid.Cell_ItemHeight", "20"},
             {"grid:Cell_IsLocked(2)", "true"},
             {"grid:Cell_IsLocked(3)", "false"},
             {"btn:Cell_IsLocked(3)", "true"},
             {"btn.Cell_ItemCount", "0"},
             {"btn:Cell_GetItem(0):IsValid()", "false"},
         }) {
        EXPECT_EQ(eval(row.expression), row.expected) << row.expression;
    }
    // The native side saw the same.
    EXPECT_EQ(dynamic_cast<GUI_edit*>(dlg->GetDlgCtrl("ed"))->getEditMode(), EDITMODE_NUMBER);
    // The raw position carries eight extra low bits, so the 40 set by the script is held as 10240.
    EXPECT_EQ(dynamic_cast<GUI_progressbar*>(dlg->GetDlgCtrl("prog"))->getRawPos(), 40 << 8);
    EXPECT_EQ(dynamic_cast<GUI_editlog*>(dlg->GetDlgCtrl("log"))->getLineCount(), 1);
}

TEST_F(GUIWidgetLuaTest, CommonMembers) {
    run("btn.Caption = '%s%n%d 100%'");
    // A printf-style call on the way would consume the percent sequences or read arguments that
    // were not passed.
    EXPECT_EQ(dlg->GetDlgCtrl("btn")->getCaption(), "%s%n%d 100%") << "script captions are text";
    run("btn.Prompt = 'tip'; btn.WindowZ = 5; btn.CapAlignH = 0; btn.CapAlignV = 1; btn.AcceptDrag = true");
    // The comparison with GUIWidget(btn) uses a second handle object, so equality has to follow
    // the widget and not the identity of the Lua object.
    for (const MemberRow& row : std::vector<MemberRow>{{"btn:GetName()", "btn"},
                                                       {"btn.Caption", "%s%n%d 100%"},
                                                       {"btn.Prompt", "tip"},
                                                       {"btn.WindowZ", "5"},
                                                       {"btn.CapAlignH", "0"},
                                                       {"btn.CapAlignV", "1"},
                                                       {"btn.AcceptDrag", "true"},
                                                       {"btn.Show", "true"},
                                                       {"btn.Enable", "true"},
                                                       {"btn == GUIWidget(btn)", "true"},
                                                       {"btn == chk", "false"}}) {
        EXPECT_EQ(eval(row.expression), row.expected) << row.expression;
    }

    // "Enable" reads the visual state.
    run("btn.Enable = false");
    EXPECT_EQ(eval("btn.Enable"), "false");
    // Disabling the button must leave the check box enabled, because the state belongs to one
    // widget.
    dlg->GetDlgCtrl("btn")->setState(kStateDisable);
    EXPECT_EQ(eval("chk.Enable"), "true");
    dlg->GetDlgCtrl("chk")->setState(kStateDisable);
    // No script touched this control's Enable; the native state change alone is enough to turn the
    // answer.
    EXPECT_EQ(eval("chk.Enable"), "false");

    // Colour packing: red in the top byte, alpha in the lowest.
    run("btn.Color = 255 * 2^24 + 255");
    Widget* btn = dlg->GetDlgCtrl("btn");
    // One assignment sets the text colour of all five states. Lua 5.1 has no shift operator, so
    // the script writes red as 255 * 2^24, and the final 255 is alpha.
    for (int32_t state = 0; state < 5; ++state) {
        GuiColor c;
        btn->getTextColor(c.r, c.g, c.b, c.a, state);
        EXPECT_EQ(c, (GuiColor{255, 0, 0, 255})) << "state " << state;
    }
    EXPECT_EQ(eval("btn.Color == 255 * 2^24 + 255"), "true");
    run("btn.Color = 4294967295");
    // This is the largest unsigned 32-bit value. Passing it through a signed integer would bring
    // it back as -1.
    EXPECT_EQ(eval("btn.Color == 4294967295"), "true") << "white reads back as white";

    // Coordinates in place.
    run("r = Vector4i(5, 6, 0, 0); btn:Client2Screen(r)");
    // The window starts at 100,100 and the button at 10,10 inside it, so the point 5,6 becomes
    // 115,116. The call writes into r itself and the script uses no return value.
    EXPECT_EQ(eval("r.x .. ',' .. r.y"), "115,116");
    run("btn:Screen2Client(r)");
    EXPECT_EQ(eval("r.x .. ',' .. r.y"), "5,6");
    run("btn:GetScreenRect(r)");
    // The last two numbers are the width and height, not the opposite corner.
    EXPECT_EQ(eval("r.x .. ',' .. r.y .. ',' .. r.z .. ',' .. r.w"), "110,110,60,20");
    run("btn:SetOwnerDlgPromptDirty(true)");
    EXPECT_TRUE(dlg->_bPromptDirty);
}

TEST_F(GUIWidgetLuaTest, CtrlRectProxyChangesTheRecord) {
    // Writing to the proxy changes the dialog's stored record for the control. The widget itself
    // stays where it is until ResetCtrlRect applies the record.
    run("rect = btn:GetCtrlRect(); rect.x = 40; rect.z = 80");
    EXPECT_EQ(dlg->findCtrl("btn")->rect, (GuiRect{40, 10, 80, 20}));
    EXPECT_EQ(dlg->GetDlgCtrl("btn")->getRect(), (GuiRect{10, 10, 60, 20})) << "moved only by ResetCtrlRect";
    EXPECT_EQ(eval("btn:ResetCtrlRect()"), "true");
    EXPECT_EQ(dlg->GetDlgCtrl("btn")->getRect(), (GuiRect{40, 10, 80, 20}));
    // With x alignment 1 the offset counts from the window's right edge: width 400 plus the
    // recorded 40 gives 440.
    run("local a = btn:GetCtrlAlign(); a.x = 1");
    run("btn:ResetCtrlRect()");
    EXPECT_EQ(dlg->GetDlgCtrl("btn")->getRect(), (GuiRect{440, 10, 80, 20})) << "aligned to the far edge";
    // The record still holds the offset 40, since the placed position 440 is not written back to
    // it.
    EXPECT_EQ(eval("rect:get(0)"), "40");

    // A widget outside any dialog has no record.
    Widget* loose = gui->createWidget("button", "loose", "", nullptr, GuiRect{0, 0, 1, 1}, 3);
    // The handle goes into kept because TearDown clears that name, and it outlives the widget
    // destroyed below.
    luabind::globals(L)["kept"] = GUIWidget(loose);
    EXPECT_EQ(eval("kept:GetCtrlRect()"), "nil");
    EXPECT_EQ(eval("kept:ResetCtrlRect()"), "false");
    gui->destroyWidget(loose);
}

TEST_F(GUIWidgetLuaTest, HandlesAndProxiesKeptPastTheirDialogRaiseErrors) {
    // The handle and the record proxy are both taken before the control is deleted, because each
    // has its own way of noticing the loss.
    run("kept = btn; rect = btn:GetCtrlRect()");
    EXPECT_EQ(eval("kept:IsValid()"), "true");
    dlg->DelCtrl(dlg->GetDlgCtrl("btn"));
    EXPECT_EQ(eval("kept:IsValid()"), "false");
    EXPECT_NE(error("local x = rect.x").find("record is gone"), std::string::npos);

    GuiQueuedEvent event;
    // The queue is emptied so that no event from the dialog's lifetime is still waiting when the
    // dialog is destroyed.
    while (gui->popEvent(event)) {
    }
    CDlgMgr::getInstance()->DestroyDlg(dlg);
    dlg = nullptr;
    // The list mixes reads, writes and method calls over several control classes, and ends with a
    // handle that never had a widget. Reads start with return because the chunk becomes a function
    // body, where Lua does not accept a bare expression as a statement. A chunk that ran without
    // an error gives an empty message and fails the check.
    for (const char* use : {"return chk:GetName()", "chk.Caption = 'x'", "return chk.Color", "chk:ResetCtrlRect()",
                            "return chk.CheckBox_Checked", "return list:ListBox_GetItemCount()",
                            "return grid:Cell_IsLocked(0)", "return ed.Edit_Focus", "return GUIWidget():GetName()"}) {
        EXPECT_NE(error(use).find("holds no widget"), std::string::npos) << use;
    }
    // IsValid is the one call here that answers on a dead handle instead of raising, so a script
    // can test before use.
    EXPECT_EQ(eval("chk:IsValid()"), "false");
    EXPECT_EQ(eval("GUIWidget():IsValid()"), "false");
}

}  // namespace
}  // namespace ferro::test
