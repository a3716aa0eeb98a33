// The game dialog skeleton on a headless screen: one instance per class made
// hidden on first use, the layout from the GUI folder with its controls
// bound, the close button, item records shown in grid cells, and protected
// calls into the item scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/data/EffectRes.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

// Counts the runs of CDlgSample::Create. It outlives a single test, so SetUp sets it back to zero.
int g_creates = 0;

// A small dialog to run the skeleton on. The first GetInstance leads to Create, which loads the
// layout, and to onInitDlg, which binds the controls; the tests then call ProcessMsg directly with
// events made by hand.
class CDlgSample : public CDlgSingleton {
    DLG_SINGLETON(CDlgSample)

public:
    bool Create(bool show, bool modal) override {
        ++g_creates;
        return CDlgBase::Create(game::dialogLayoutPath("sample.xml").c_str(), show, modal, false);
    }
    void onInitDlg() override {
        // The pattern is filled with 0 to 2, which must match the checkbox ids in kLayout.
        game::bindPageTabs(*this, "sample.tab.%d", tabs, 3);
        game::bindControl(*this, "sample.cell", cell);
        // Comes after the bind, because it is handed the raw pointer that the bind fills in.
        game::setUpItemGrid(cell.get());
        // No control in kLayout has this id; the reference stays null and the name is logged.
        game::bindControl(*this, "sample.missing", missing);
        // A name of another control type stays unbound.
        game::bindControl(*this, "sample.cell", wrongType);
    }
    // The result tells the caller whether the event was used up: the click on the close button is,
    // whatever else arrives is not.
    int32_t ProcessMsg(const GuiQueuedEvent& event) override {
        if (game::isCloseButtonClick(*this, event)) {
            Show(false, true);
            return kDlgHandled;
        }
        return kDlgNotHandled;
    }

    vexel::utils::AutoRef<GUI_checkbox> tabs[3];
    vexel::utils::AutoRef<GUI_cell> cell;
    vexel::utils::AutoRef<GUI_button> missing;
    vexel::utils::AutoRef<GUI_button> wrongType;
};

// The ids are those onInitDlg binds, and closebutton="1" gives the window the button the close
// test clicks. The style name "frame" must match the window style loaded in SetUp.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="gb2312" ?>
<window version="1" id="sample" closebutton="1" helpbutton="0" style="frame">
    <rect value="0,0,260,200" />
    <checkbox id="sample.tab.0" caption="1"><rect value="10,28,40,20" /></checkbox>
    <checkbox id="sample.tab.1" caption="2"><rect value="60,28,40,20" /></checkbox>
    <checkbox id="sample.tab.2" caption="3"><rect value="110,28,40,20" /></checkbox>
    <cell id="sample.cell" cellwidth="38" cellheight="38" count="12" drag="0"><rect value="10,56,240,80" /></cell>
</window>
)";

// Kinds: a stack of at most 20, a uses counter, a weapon of rarity 2, a
// single quest item.
constexpr const char* kItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="11" type="131072" countorenduremax="20" name="stone" icon="1" />
  <item id="12" type="134217728" countorenduremax="1" name="charm" icon="2" />
  <item id="13" type="512" rare="2" countorenduremax="5000" name="sword" icon="3" />
  <item id="14" type="262144" countorenduremax="1" name="letter" icon="4" />
</root>
)";

// Prepares what the dialog reads before a test makes it: styles, layout, icon and string files,
// and the item records. The dialog itself is left to the tests, since its creation is part of what
// they check.
class GameDialog : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A fatal failure in the base SetUp returns only from that call, so without this check the
        // lines below would run on a screen that is not fully set up.
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="windowclosebtn"><render mode="null" /></style></gui>
    <gui guiname="window"><style name="frame"><render mode="partition_nine" />
        <closebutton rect="-20, 4, 16, 16, 1, 0" style="windowclosebtn" /></style></gui>)");
        host_.write("gui/sample.xml", kLayout);
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        // Copied under the same relative paths as in the sample site; the item cells need the
        // icons, and the star text comes from the strings.
        for (const char* file : {"config/icon.xml", "config/stringres.xml", "skin/image/icon/icon.png"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        g_StringRes.clear();
        ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(kItems));
        g_creates = 0;
    }
    void TearDown() override {
        // The dialog goes first, while the screen its controls live on still exists.
        CDlgSample::Destroy();
        // The script cases install their own ItemManager table, which must not reach later tests.
        run("ItemManager = nil");
        g_StringRes.clear();
        // The icons' images go before the screen that drew them.
        g_IconRes.release();
        PopupScreen::TearDown();
    }
};

TEST_P(GameDialog, OneHiddenInstancePerClassMadeOnFirstUse) {
    CDlgSample::Hide();
    EXPECT_FALSE(CDlgSample::IsCreated()) << "hiding a dialog never made makes it";
    EXPECT_EQ(g_creates, 0);

    CDlgSample* first = CDlgSample::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CDlgSample::GetInstance(), first);
    EXPECT_EQ(g_creates, 1);
    EXPECT_TRUE(CDlgSample::IsCreated());
    EXPECT_FALSE(CDlgSample::IsShow());
    EXPECT_EQ(first->_nSlot, CDlgSample::dlgSlot());

    first->Show(true, false);
    EXPECT_TRUE(CDlgSample::IsShow());
    CDlgSample::Destroy();
    EXPECT_FALSE(CDlgSample::IsCreated());
    CDlgSample* second = CDlgSample::GetInstance();
    // The counter and not a pointer comparison shows that a new instance was made, since the
    // memory of the first may be handed out again.
    EXPECT_EQ(g_creates, 2);
    EXPECT_FALSE(second->IsShow()) << "a fresh instance starts hidden";
}

TEST_P(GameDialog, TheLayoutComesFromTheGuiFolderWithItsControlsBound) {
    EXPECT_EQ(game::dialogLayoutPath("item.xml"), "/data/gui/item.xml");
    // Opened before the first GetInstance, because binding, and the line about the missing name,
    // happen inside that call.
    ScopedLogCapture log;
    CDlgSample* dialog = CDlgSample::GetInstance();
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(dialog->tabs[i].get(), nullptr) << i;
        // The layout checks no tab, so the checked first one is the work of bindPageTabs.
        EXPECT_EQ(dialog->tabs[i]->isChecked(), i == 0) << i;
    }
    ASSERT_NE(dialog->cell.get(), nullptr);
    EXPECT_EQ(dialog->missing.get(), nullptr);
    EXPECT_EQ(dialog->wrongType.get(), nullptr);
    EXPECT_GE(log.count("sample.missing"), 1) << "the missing name is logged";

    // The grid as every item grid: dragging out allowed (the layout said
    // no), drops accepted, selectable, nothing selected, yellow counts.
    GUI_cell* grid = dialog->cell.get();
    EXPECT_TRUE(grid->getDragPermission());
    EXPECT_TRUE(grid->acceptsDrag());
    EXPECT_TRUE(grid->isManualSelect());
    EXPECT_EQ(grid->getSelect(), -1);
    EXPECT_EQ(grid->getCountColor().r, 255);
    EXPECT_EQ(grid->getCountColor().g, 255);
    EXPECT_EQ(grid->getCountColor().b, 0);

    // The arguments are the number of tabs and the index to check; the other tabs are unchecked,
    // as tab 0 shows.
    game::checkPageTab(dialog->tabs, 3, 2);
    EXPECT_FALSE(dialog->tabs[0]->isChecked());
    EXPECT_TRUE(dialog->tabs[2]->isChecked());
    // The sender of an event can be turned into a page index this way; a control that is none of
    // the tabs gives -1.
    EXPECT_EQ(game::pageTabOf(dialog->tabs, 3, dialog->tabs[1].get()), 1);
    EXPECT_EQ(game::pageTabOf(dialog->tabs, 3, grid), -1);
}

TEST_P(GameDialog, TheCloseButtonHidesTheDialogAndIsHandled) {
    CDlgSample* dialog = CDlgSample::GetInstance();
    dialog->Show(true, false);
    // This event and the closing one below have the same type and differ only in their sender, so
    // it is the sender that decides.
    GuiQueuedEvent other;
    other.Type = GUIEVENT_MOUSECLICK;
    other.sender = dialog->tabs[0].get();
    EXPECT_EQ(dialog->ProcessMsg(other), kDlgNotHandled);
    EXPECT_TRUE(dialog->IsShow());

    GuiQueuedEvent close;
    close.Type = GUIEVENT_MOUSECLICK;
    // The close button is not bound by onInitDlg but taken from the root window. Without this
    // check a null sender would go into the event.
    ASSERT_NE(dialog->getRootWindow()->getCloseButton(), nullptr);
    close.sender = dialog->getRootWindow()->getCloseButton();
    EXPECT_EQ(dialog->ProcessMsg(close), kDlgHandled);
    EXPECT_FALSE(dialog->IsShow());
}

TEST_P(GameDialog, ItemRecordsShowInCellsByKind) {
    GUI_cell* grid = CDlgSample::GetInstance()->cell.get();
    struct Case {
        const char* what;
        uint32_t id;
        uint16_t count;
        uint32_t uses;
        bool locked;
        const char* countText;  // null: no count shown
        bool stars;
    };
    // The kind of the item decides what the count field means: 15 is a stack size for item 11, but
    // 4000 is the endurance of the sword and is not shown. The charm's 70000 would not fit the
    // 16-bit count, so it comes from extraB.
    const Case cases[] = {
        {"a stack shows its count", 11, 15, 0, false, "15", false},
        {"a uses counter shows the counter at offset 15", 12, 1, 70000, false, "70000", false},
        {"equipment shows its stars and no count", 13, 4000, 0, false, nullptr, true},
        {"a single item shows nothing, locked", 14, 1, 0, true, nullptr, false},
    };
    // The index picks both the case and the grid cell, so the bound has to follow the number of
    // rows. The last row leaves a locked item in cell 3 for the checks after the loop.
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        tarrow::Item item{};
        item._nID = c.id;
        item._wCountOrEndure = c.count;
        item.extraB = c.uses;
        game::showItemInCell(grid, i, item, c.locked);
        GUI_cell_data* shown = grid->getItem(i);
        ASSERT_NE(shown, nullptr) << c.what;
        Widget* count = shown->getCountLabel();
        if (c.countText != nullptr) {
            ASSERT_NE(count, nullptr) << c.what;
            EXPECT_TRUE(count->isShown()) << c.what;
            EXPECT_EQ(count->getCaption(), c.countText) << c.what;
        } else {
            // A label never made and one that is hidden both count as showing nothing; the stars
            // are judged the same way.
            EXPECT_TRUE(count == nullptr || !count->isShown()) << c.what;
        }
        Widget* stars = shown->getStarLabel();
        if (c.stars) {
            ASSERT_NE(stars, nullptr) << c.what;
            EXPECT_EQ(stars->getCaption(), StringRes::getStarString(2)) << c.what;
        } else {
            EXPECT_TRUE(stars == nullptr || !stars->isShown()) << c.what;
        }
        EXPECT_EQ(grid->isLocked(i), c.locked) << c.what;
    }
    // Unlocked again on the next showing; an empty record removes the item
    // and the selection on it.
    tarrow::Item letter{};
    letter._nID = 14;
    game::showItemInCell(grid, 3, letter, false);
    EXPECT_FALSE(grid->isLocked(3));
    // Selected first, because a grid with no selection already answers -1 and the last check would
    // prove nothing.
    grid->select(3);
    game::showItemInCell(grid, 3, tarrow::Item{}, false);
    EXPECT_EQ(grid->getItem(3), nullptr);
    EXPECT_EQ(grid->getSelect(), -1);
}

TEST_P(GameDialog, ItemScriptCallsAreProtected) {
    struct Case {
        const char* what;
        const char* script;
        std::optional<bool> answer;
        int errors;
    };
    // Only a real Lua boolean becomes an answer. A returned 1, though true in a Lua condition,
    // gives nullopt just like a missing table, a missing function or an error, and of these only
    // the raised error is logged.
    const Case cases[] = {
        {"no table", "ItemManager = nil", std::nullopt, 0},
        {"no such function", "ItemManager = {}", std::nullopt, 0},
        {"true", "ItemManager = {f = function(a, b) seen = a * 1000 + b return true end}", true, 0},
        {"false", "ItemManager = {f = function(a, b) seen = a * 1000 + b return false end}", false, 0},
        {"no boolean", "ItemManager = {f = function(a, b) seen = a * 1000 + b return 1 end}", std::nullopt, 0},
        {"an error", "ItemManager = {f = function(a, b) seen = a * 1000 + b error('boom') end}", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        run(c.script);
        // Reset for each case, so that a value left by the one before cannot pass for a call that
        // never happened.
        run("seen = 0");
        const int top = lua_gettop(L);
        ScopedLogCapture log;
        EXPECT_EQ(game::callItemManager("CDlgSample::test", "f", {7, 9}), c.answer) << c.what;
        EXPECT_EQ(lua_gettop(L), top) << c.what;
        EXPECT_EQ(log.count("[LUA]error occurred when call CDlgSample::test. bug: "), c.errors) << c.what;
        // The first two scripts define no f, so seen stays 0 there. Elsewhere 7 * 1000 + 9 = 7009
        // also proves the order of the arguments; swapped they would give 9007.
        if (std::string(c.what) != "no table" && std::string(c.what) != "no such function") {
            EXPECT_EQ(luabind::object_cast<int>(global("seen")), 7009) << c.what << ": the arguments reach the function";
        }
    }
}

// TEST_P bodies run only for the values given here; with the single value false each test runs
// once.
INSTANTIATE_TEST_SUITE_P(Headless, GameDialog, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
