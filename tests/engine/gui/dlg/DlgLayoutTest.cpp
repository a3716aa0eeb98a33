// Dialog layout files: the versioned and the old dialect read into dialogs
// (rectangles after alignment, captions, prompts, fonts, colours, images,
// layers and every control's own settings), failures, and save-reload
// cycles, GBK captions included.
#include <filesystem>
#include <map>
#include <ostream>
#include <fstream>
#include <sstream>

#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/controls/PageBar.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/LogBox.h"
#include "kernel/LogCapture.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

// Fixture that gives each test its own host folder, mounted as /data in the kernel's file system.
// A path such as /data/layouts/saved.xml and host_'s layouts/saved.xml are therefore the same
// file: tests write layouts through one side and load them through the other, or save through the
// dialog and inspect the raw bytes on the host.
class DlgLayout : public DlgFixture {
protected:
    // The base fixture is set up first, then the two sample layouts are placed in the folder
    // before it is mounted. The mount is checked with ASSERT, because GoogleTest skips the test
    // body after a fatal failure in SetUp, so no test runs against a missing /data.
    void SetUp() override {
        DlgFixture::SetUp();
        std::filesystem::create_directories(host_.path() / "layouts");
        // copy_file is called without an overwrite option and throws if the target exists, so this
        // relies on host_ being a new folder for each test.
        for (const char* name : {"versioned.xml", "old.xml"})
            std::filesystem::copy_file(dataPath(std::string("engine/gui/data/layouts/") + name),
                                       host_.path() / "layouts" / name);
        kernel::l3Kernel_CreateDirectory("/data");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host_.path().string().c_str()));
    }
    // Undoes SetUp in reverse: the mount goes while the base fixture is still up. host_ is a
    // member, so its folder outlives the mount and goes only when the fixture object is destroyed.
    void TearDown() override {
        kernel::l3Kernel_Unmount("/data");
        DlgFixture::TearDown();
    }

    // A dialog loaded from a layout file (owned by the dialog manager).
    RecordingDlg* load(const char* path) {
        // A failed load is recorded but not fatal, and the dialog is returned either way, so the
        // lines after a call still run on a dialog that may lack its controls.
        auto* d = new RecordingDlg("d");
        EXPECT_TRUE(d->load(path, false)) << path;
        return d;
    }
    // Queued events hold their senders: drained, a destroyed dialog's
    // widgets and names are gone at once.
    void drainEvents() {
        // The event is local, so whatever the last pop left in it is released when the function
        // returns, before the caller goes on to destroy the dialog.
        GuiQueuedEvent event;
        while (gui->popEvent(event)) {
        }
    }
    // Finds a control by name and checks its dynamic type. Both checks are non-fatal and a miss
    // returns null, so callers that use the result directly depend on the layout holding that
    // control with that class. Called as a bare statement, it serves as the whole test of a
    // control's presence and type.
    template <class T>
    static T* ctrl(CDlgBase* d, const char* name) {
        Widget* w = d->GetDlgCtrl(name);
        EXPECT_NE(w, nullptr) << name;
        auto* typed = dynamic_cast<T*>(w);
        EXPECT_NE(typed, nullptr) << name << " is a " << (w ? w->getClassName() : "nothing");
        return typed;
    }
    // Gathers the four out parameters of getTextColor into one value, so that a state's colour can
    // be compared, and printed on failure, as a whole.
    static GuiColor textColor(Widget* w, int32_t state) {
        GuiColor c;
        w->getTextColor(c.r, c.g, c.b, c.a, state);
        return c;
    }

    TempDir host_;
};

// What a save-reload cycle must keep of one control.
struct ControlState {
    std::string className, caption, prompt, font, parent;
    // rect and align are copied from the dialog's record, real is the rectangle the widget ended
    // up with. Keeping both shows a writer that saves the aligned result in place of the layout's
    // own values.
    GuiRect rect, align, real;
    int32_t shadow = 0, layer = 0, alignH = 0, alignV = 0;
    bool enable = false;
    GuiColor colors[5];
    // Compares all fields, the five state colours first. A field added to the struct must be added
    // here and filled in snapshot, or the save-reload test will not notice its loss.
    bool operator==(const ControlState& o) const {
        for (int i = 0; i < 5; ++i)
            if (!(colors[i] == o.colors[i])) return false;
        return className == o.className && caption == o.caption && prompt == o.prompt && font == o.font &&
               parent == o.parent && rect == o.rect && align == o.align && real == o.real && shadow == o.shadow &&
               layer == o.layer && alignH == o.alignH && alignV == o.alignV && enable == o.enable;
    }
};
// GoogleTest uses this to print the two sides of a failed comparison. It leaves out the prompt,
// alignment, shadow, enable flag and colours, so two states can print alike and still be unequal.
std::ostream& operator<<(std::ostream& out, const ControlState& s) {
    return out << s.className << " '" << s.caption << "' rect " << s.rect.x << "," << s.rect.y << "," << s.rect.w << ","
               << s.rect.h << " font " << s.font << " layer " << s.layer << " parent " << s.parent;
}

// The named controls (automatic names are not written) by name.
std::map<std::string, ControlState> snapshot(CDlgBase* d) {
    // The result holds copies only, no widget pointers, so it can still be compared after the
    // dialog it was taken from has been destroyed.
    std::map<std::string, ControlState> out;
    for (const auto& [name, record] : d->getCtrls()) {
        // rfind with position 0 can match only at the start of the name, which makes this a prefix
        // test.
        if (name.rfind(CDlgBase::kAutoIdPrefix, 0) == 0) continue;
        Widget* w = record.widget.get();
        ControlState& s = out[name];
        s.className = w->getClassName();
        s.caption = w->getCaption();
        s.prompt = w->getPrompt();
        s.font = w->getFont();
        // A control without a parent, or whose parent has no object name, gets an empty string.
        // The null check is needed because a std::string must not be assigned a null pointer.
        s.parent = w->getParent() && w->getParent()->getObjectName() ? w->getParent()->getObjectName() : "";
        s.rect = record.rect;
        s.align = record.align;
        s.real = w->getRect();
        s.shadow = w->getShadow();
        s.layer = w->getWindowZ();
        s.alignH = w->getAlignH();
        s.alignV = w->getAlignV();
        s.enable = record.enable;
        // States 0 to 4 fill the five entries of colors; the bound here, the array's size and the
        // loop in operator== have to change together.
        for (int32_t i = 0; i < 5; ++i) w->getTextColor(s.colors[i].r, s.colors[i].g, s.colors[i].b, s.colors[i].a, i);
    }
    return out;
}

// One expected placement: the control's name and the rectangle its widget must report once the
// layout is read.
struct RectRow {
    const char* name;
    GuiRect rect;
};

TEST_F(DlgLayout, VersionedDialectReadsEveryControlAndAttribute) {
    // The capture has to exist before the load, since the "invalid type" lines counted near the
    // end of the test are written while the file is being read.
    ScopedLogCapture log;
    RecordingDlg* d = load("/data/layouts/versioned.xml");
    EXPECT_TRUE(d->_bAlwaysShow);

    // Rectangles after alignment against the parent.
    for (const RectRow& row : std::vector<RectRow>{{"main", {200, 150, 400, 300}},
                                                   {"ok", {340, 270, 50, 20}},
                                                   {"st", {0, 20, 100, 0}},
                                                   {"inner", {10, 10, 380, 280}},
                                                   {"deep", {0, 0, 10, 10}}}) {
        // For "ok", 340 + 50 = 390 and 270 + 20 = 290, which is 10 short of main's 400 x 300 on
        // the right and at the bottom. "inner" likewise leaves 10 on each side: 10 + 380 = 390 and
        // 10 + 280 = 290.
        EXPECT_EQ(d->GetDlgCtrl(row.name)->getRect(), row.rect) << row.name;
    }
    // The record keeps the alignment as given beside the widget's finished rectangle; the
    // save-reload test compares both.
    EXPECT_EQ(d->findCtrl("ok")->align, (GuiRect{1, 1, 0, 0}));

    auto* root = ctrl<GUI_window>(d, "main");
    EXPECT_EQ(root, d->getRootWindow());
    EXPECT_TRUE(root->isMovable());
    EXPECT_EQ(root->getWindowZ(), 4);
    EXPECT_EQ(root->getCaption(), "Main");
    EXPECT_EQ(ctrl<GUI_window>(d, "inner")->getWindowZ(), 5);
    EXPECT_EQ(d->GetDlgCtrl("deep")->getParent(), d->GetDlgCtrl("inner"));

    // Captions are text: "%%" reads as "%", set last.
    Widget* ok = ctrl<GUI_button>(d, "ok");
    EXPECT_EQ(ok->getCaption(), "100%");
    EXPECT_EQ(ok->getPrompt(), "Press");
    EXPECT_EQ(ok->getAlignH(), 1);
    EXPECT_EQ(ok->getAlignV(), 1);
    EXPECT_EQ(ok->getFont(), "cjk");
    EXPECT_EQ(ok->getShadow(), 1);
    EXPECT_FALSE(ok->isEnabled());
    // The enable flag is checked on the widget and on the record, because snapshot reads it from
    // the record and would not see the two drift apart.
    EXPECT_FALSE(d->findCtrl("ok")->enable);
    EXPECT_EQ(textColor(ok, 0), (GuiColor{255, 0, 0, 255}));
    EXPECT_EQ(textColor(ok, 1), (GuiColor{1, 2, 3, 4})) << "state colours follow the common one";

    Widget* title = ctrl<GUI_label>(d, "title");
    EXPECT_EQ(title->getAlignH(), 0);
    EXPECT_EQ(title->getAlignV(), 0);
    EXPECT_FALSE(title->isShown());
    EXPECT_EQ(textColor(title, 0), (GuiColor{10, 20, 30, 40}));
    EXPECT_EQ(textColor(title, 2), (GuiColor{50, 60, 70, 80}));
    Widget* st = ctrl<GUI_statictext>(d, "st");
    EXPECT_EQ(st->getAlignH(), 2);
    EXPECT_TRUE(st->isEnabled()) << "\"enable\" 1 enables a static text";

    EXPECT_FALSE(ctrl<GUI_checkbox>(d, "cb")->acceptsDrag());
    EXPECT_TRUE(ctrl<GUI_checkbox>(d, "cb2")->acceptsDrag());
    EXPECT_EQ(ctrl<GUI_scrollbar>(d, "sb")->getOrientation(), 0);
    EXPECT_EQ(ctrl<GUI_scrollbar>(d, "sbv")->getOrientation(), 1) << "only \"horizontal\" is read";
    // Only presence and class are checked here; the same goes for "map" below.
    ctrl<GUI_progressbar>(d, "pb");

    auto* ed = ctrl<GUI_edit>(d, "ed");
    EXPECT_TRUE(ed->isMultiLine());
    EXPECT_EQ(ed->getRowSpace(), 3);
    // peekScrollBar can return null, so this check is fatal and guards the dereference on the next
    // line.
    ASSERT_NE(ed->peekScrollBar(), nullptr);
    EXPECT_FALSE(ed->peekScrollBar()->isShown());
    EXPECT_EQ(ed->getMaxLength(), 40);
    EXPECT_EQ(ed->getEditMode(), EDITMODE_PASSWORD);
    auto* num = ctrl<GUI_edit>(d, "num");
    EXPECT_EQ(num->getEditMode(), EDITMODE_NUMBER);
    EXPECT_NE(num->getRowSpace(), 9) << "spacing is read for multi-line boxes only";

    auto* logBox = ctrl<GUI_editlog>(d, "log");
    EXPECT_EQ(logBox->getRowSpace(), 2);
    EXPECT_EQ(logBox->getHyperColor(), (GuiColor{1, 2, 3, 255}));
    // Having no scroll bar and having a hidden one both pass: the layout only has to keep it out
    // of sight.
    EXPECT_TRUE(logBox->peekScrollBar() == nullptr || !logBox->peekScrollBar()->isShown());

    auto* grid = ctrl<GUI_cell>(d, "grid");
    EXPECT_FALSE(grid->getDragPermission());
    EXPECT_FALSE(grid->acceptsDrag());
    ASSERT_NE(grid->getScrollBar(), nullptr);
    // The item size, frame size, count and spacings are all different numbers, so a reader that
    // swapped width with height, or item with frame, would fail here. The frame is a full size,
    // not a margin: 36 x 34 around a 32 x 30 item.
    EXPECT_EQ(grid->getItemWidth(), 32);
    EXPECT_EQ(grid->getItemHeight(), 30);
    EXPECT_EQ(grid->getFrameWidth(), 36);
    EXPECT_EQ(grid->getFrameHeight(), 34);
    EXPECT_EQ(grid->getCount(), 6);
    EXPECT_EQ(grid->getRowSpace(), 2);
    EXPECT_EQ(grid->getColSpace(), 3);
    auto* grid2 = ctrl<GUI_cell>(d, "grid2");
    EXPECT_NE(grid2->getItemWidth(), 20) << "a width without a height is not read";
    EXPECT_TRUE(grid2->getDragPermission());
    EXPECT_TRUE(grid2->acceptsDrag());

    auto* list = ctrl<GUI_listbox>(d, "list");
    EXPECT_EQ(list->getItemWidth(), 90);
    EXPECT_EQ(list->getItemHeight(), 18);
    EXPECT_EQ(list->getSelColor(), (GuiColor{1, 2, 3, 4}));
    EXPECT_EQ(list->getUnselColor(), (GuiColor{5, 6, 7, 255})) << "a missing number keeps its value";
    EXPECT_FALSE(list->isSelectEnabled());
    auto* list2 = ctrl<GUI_listbox>(d, "list2");
    EXPECT_EQ(list2->getItemWidth(), 10);
    EXPECT_EQ(list2->getItemHeight(), 10);
    EXPECT_TRUE(list2->isSelectEnabled());
    EXPECT_EQ(ctrl<GUI_listview>(d, "view")->getColumnCount(), 0);
    auto* pages = ctrl<GUI_pagebar>(d, "pages");
    EXPECT_TRUE(pages->isFixedCaption());
    EXPECT_EQ(pages->getMax(), 9);
    EXPECT_EQ(pages->getMin(), 2);
    ctrl<GUI_dotmap>(d, "map");

    // An image child wins over "style"; the record keeps the names as given.
    Widget* img = d->GetDlgCtrl("img");
    EXPECT_EQ(img->getStyleName(), "");
    EXPECT_EQ(d->findCtrl("img")->image, "gui/Skin.PNG");
    // Exact float comparison works here and for the custom rectangle below, since 4, 0.25, 0.5,
    // 0.75 and 1 are all exactly representable in binary.
    EXPECT_EQ(d->findCtrl("img")->imageRect[3], 4.0f);
    Widget* skinned = d->GetDlgCtrl("skinned");
    EXPECT_TRUE(skinned->isCustomImage());
    EXPECT_EQ(skinned->getCustomFile(), "gui/a.SKIN");
    EXPECT_EQ(skinned->getCustomRect(2), (TexRect{0.25f, 0.5f, 0.75f, 1.0f}));

    // Non-control children of a window: one line each, reading goes on.
    EXPECT_EQ(log.count("CDlgBase::readCtrl(/data/layouts/versioned.xml), invalid type lua\r\n"), 2);
    EXPECT_EQ(log.count("CDlgBase::readCtrl(/data/layouts/versioned.xml), invalid type image\r\n"), 1);
    // The duplicate could not be made: skipped, its siblings still read.
    EXPECT_EQ(d->GetDlgCtrl("ok"), ok);
    EXPECT_NE(d->findCtrl("afterDup"), nullptr);
    // A control without an id gets a generated name, so it cannot be looked up directly. It is
    // found by the automatic prefix together with its caption, and must turn up exactly once.
    int anonymous = 0;
    for (auto& [name, record] : d->getCtrls())
        if (name.rfind(CDlgBase::kAutoIdPrefix, 0) == 0 && record.widget->getCaption() == "anonymous") ++anonymous;
    EXPECT_EQ(anonymous, 1);
}

// The old dialect differs from the versioned one in how it treats a duplicate name: there the
// duplicate is skipped and its later siblings are still read, here reading of that level ends. The
// controls checked below therefore have to come before the second "pct" or lie outside the root's
// level.
TEST_F(DlgLayout, OldDialectReadsEveryControlAndStopsAtAFailedOne) {
    RecordingDlg* d = load("/data/layouts/old.xml");
    for (const RectRow& row : std::vector<RectRow>{{"oldroot", {200, 150, 400, 300}},
                                                   {"pct", {400, 300, 200, 60}},
                                                   {"full", {0, 0, 800, 600}},
                                                   {"corner", {700, 550, 80, 20}}}) {
        EXPECT_EQ(d->GetDlgCtrl(row.name)->getRect(), row.rect) << row.name;
        // For these four controls the record's align stays at its zero default, whichever way the
        // old dialect placed them.
        EXPECT_EQ(d->findCtrl(row.name)->align, GuiRect{}) << row.name;
    }
    auto* root = ctrl<GUI_window>(d, "oldroot");
    EXPECT_EQ(root->getCaption(), "Old 100%");
    EXPECT_EQ(root->getPrompt(), "root");
    EXPECT_TRUE(root->isMovable());
    EXPECT_EQ(root->getFont(), "cjk");
    EXPECT_EQ(root->getShadow(), 2);
    EXPECT_EQ(textColor(root, 3), (GuiColor{1, 2, 3, 4}));
    EXPECT_EQ(d->findCtrl("oldroot")->image, "gui/none.png");
    EXPECT_EQ(d->findCtrl("oldroot")->imageRect[0], 5.0f) << "the control's own \"uv\" child";
    EXPECT_EQ(root->getWindowZ(), 3);
    EXPECT_EQ(d->GetDlgCtrl("odeep")->getParent(), d->GetDlgCtrl("oinner"));

    auto* oe = ctrl<GUI_edit>(d, "oe");
    EXPECT_TRUE(oe->isMultiLine());
    EXPECT_EQ(oe->getRowSpace(), 4);
    ASSERT_NE(oe->peekScrollBar(), nullptr);
    EXPECT_TRUE(oe->peekScrollBar()->isShown());
    EXPECT_FALSE(oe->isEnabled());
    EXPECT_EQ(oe->getEditMode(), EDITMODE_NUMBER) << "\"numonly\" after \"password\" wins";
    EXPECT_EQ(oe->getMaxLength(), 25);
    auto* oe2 = ctrl<GUI_edit>(d, "oe2");
    EXPECT_EQ(oe2->getRowSpace(), 1);
    EXPECT_EQ(oe2->getEditMode(), EDITMODE_PASSWORD);
    // Both orientations are checked, so a reader that left the scroll bar at one default value
    // would fail one of the two lines.
    EXPECT_EQ(ctrl<GUI_scrollbar>(d, "osb")->getOrientation(), 1);
    EXPECT_EQ(ctrl<GUI_scrollbar>(d, "osbh")->getOrientation(), 0);

    auto* logBox = ctrl<GUI_editlog>(d, "olog");
    EXPECT_EQ(logBox->getRowSpace(), 5);
    EXPECT_EQ(logBox->getHyperColor(), (GuiColor{9, 8, 7, 6}));
    auto* cell = ctrl<GUI_cell>(d, "ocell");
    EXPECT_FALSE(cell->acceptsDrag());
    EXPECT_FALSE(cell->getDragPermission());
    EXPECT_TRUE(cell->isManualSelect());
    EXPECT_NE(cell->getScrollBar(), nullptr);
    EXPECT_EQ(cell->getItemWidth(), 30);
    EXPECT_EQ(cell->getItemHeight(), 28);
    EXPECT_EQ(cell->getFrameWidth(), 33);
    EXPECT_EQ(cell->getFrameHeight(), 31);
    EXPECT_EQ(cell->getCount(), 4);
    EXPECT_EQ(cell->getRowSpace(), 1);
    EXPECT_EQ(cell->getColSpace(), 2);
    auto* list = ctrl<GUI_listbox>(d, "olist");
    EXPECT_EQ(list->getItemWidth(), 50);
    EXPECT_EQ(list->getItemHeight(), 10);
    EXPECT_EQ(list->getSelColor(), (GuiColor{9, 9, 9, 9}));
    EXPECT_EQ(list->getUnselColor(), (GuiColor{8, 8, 8, 255}));
    EXPECT_TRUE(list->isSelectEnabled());
    auto* view = ctrl<GUI_listview>(d, "oview");
    // The count is a fatal check because the lines after it index columns 0 and 1.
    ASSERT_EQ(view->getColumnCount(), 2);
    EXPECT_EQ(view->getColumnWidth(0), 40);
    EXPECT_EQ(view->getColumnWidth(1), 50);
    EXPECT_EQ(view->getLineHeight(), 12);
    EXPECT_EQ(view->getColSpacing(), 10);
    auto* page = ctrl<GUI_pagebar>(d, "opage");
    EXPECT_TRUE(page->isFixedCaption());
    EXPECT_EQ(page->getMax(), 5);
    EXPECT_EQ(page->getMin(), 1);
    // These four lines check presence and type only.
    ctrl<GUI_dotmap>(d, "omap");
    ctrl<GUI_statictext>(d, "st");
    ctrl<GUI_checkbox>(d, "cb");
    ctrl<GUI_progressbar>(d, "opb");

    // The duplicate "pct" stops the root's level: "never" is not read.
    EXPECT_EQ(d->findCtrl("never"), nullptr);
}

// Loads the versioned sample, alters two controls, saves, and takes a snapshot. The dialog is then
// destroyed, the saved file loaded, and the new snapshot compared by name; settings that
// ControlState does not hold are checked one by one. A second save must give identical text, which
// shows that writing and reading have settled.
TEST_F(DlgLayout, SaveAndReloadKeepWhatTheWriterWrites) {
    RecordingDlg* first = load("/data/layouts/versioned.xml");
    // Changes a reload must show, beside what the file gave.
    ctrl<GUI_edit>(first, "num")->setMaxLength(7);
    // The percent signs are deliberate. The writer doubles them and the reader halves them, so
    // "50% off %s" should pass through the file as "50%% off %%s". A missed step, or a caption
    // used as a format string, would change the text.
    ctrl<GUI_label>(first, "title")->setText("50% off %s");
    ASSERT_TRUE(first->save("/data/layouts/saved.xml"));
    const std::string text = host_.read("layouts/saved.xml");
    // A match at position 0 means the file starts with this declaration; on failure the whole file
    // is printed.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>", 0), 0u) << text;
    EXPECT_NE(text.find("texture=\"gui/skin.png\""), std::string::npos) << "image names are written lower case";
    EXPECT_EQ(first->findCtrl("img")->image, "gui/Skin.PNG") << "the dialog's record keeps its name";

    // Object names are process-wide: the first dialog goes before the
    // second can take the same names.
    const std::map<std::string, ControlState> before = snapshot(first);
    drainEvents();
    // The dialog's pointers are dead after this call. What is still needed from it, the file text
    // and the snapshot, was copied beforehand.
    CDlgMgr::getInstance()->DestroyDlg(first);
    RecordingDlg* second = load("/data/layouts/saved.xml");
    const std::map<std::string, ControlState> after = snapshot(second);
    // The loop below walks only the old names, so the equal sizes are what reveals a control that
    // exists only after the reload.
    EXPECT_EQ(after.size(), before.size());
    for (const auto& [name, state] : before) {
        auto it = after.find(name);
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(it->second, state) << name;
    }
    EXPECT_EQ(second->GetDlgCtrl("title")->getCaption(), "50% off %s");
    EXPECT_EQ(second->GetDlgCtrl("ok")->getCaption(), "100%");
    EXPECT_EQ(ctrl<GUI_edit>(second, "num")->getMaxLength(), 7);
    EXPECT_EQ(ctrl<GUI_edit>(second, "ed")->getEditMode(), EDITMODE_PASSWORD);
    EXPECT_EQ(ctrl<GUI_edit>(second, "ed")->getRowSpace(), 3);
    EXPECT_EQ(ctrl<GUI_scrollbar>(second, "sb")->getOrientation(), 0);
    EXPECT_TRUE(ctrl<GUI_window>(second, "main")->isMovable());
    auto* grid = ctrl<GUI_cell>(second, "grid");
    EXPECT_EQ(grid->getItemWidth(), 32);
    EXPECT_EQ(grid->getFrameHeight(), 34);
    EXPECT_EQ(grid->getCount(), 6);
    EXPECT_FALSE(grid->getDragPermission());
    EXPECT_FALSE(grid->acceptsDrag());
    EXPECT_EQ(ctrl<GUI_listbox>(second, "list")->getSelColor(), (GuiColor{1, 2, 3, 4}));
    EXPECT_FALSE(ctrl<GUI_listbox>(second, "list")->isSelectEnabled());
    EXPECT_EQ(ctrl<GUI_editlog>(second, "log")->getRowSpace(), 2);
    EXPECT_EQ(ctrl<GUI_pagebar>(second, "pages")->getMax(), 9);
    EXPECT_TRUE(ctrl<GUI_pagebar>(second, "pages")->isFixedCaption());
    // The first dialog's record said gui/Skin.PNG, and the reload sees the lower-case name from
    // the file. ControlState has no image field, which is why the snapshots can still be equal.
    EXPECT_EQ(second->findCtrl("img")->image, "gui/skin.png");
    EXPECT_TRUE(second->GetDlgCtrl("skinned")->isCustomImage());
    EXPECT_EQ(second->GetDlgCtrl("skinned")->getCustomRect(0), (TexRect{0.25f, 0.5f, 0.75f, 1.0f}));
    // Not written: the hypertext colour and the close button's wish.
    EXPECT_EQ(text.find("hyper_color"), std::string::npos);
    EXPECT_EQ(text.find("closebutton"), std::string::npos);
    // Saving the reloaded dialog gives the same file.
    ASSERT_TRUE(second->save("/data/layouts/saved2.xml"));
    // Byte for byte equality holds despite the changed case of the image name, because lowering a
    // lower-case name again gives the same text.
    EXPECT_EQ(host_.read("layouts/saved2.xml"), text);
}

// Builds a layout with GBK bytes in its caption, then follows those bytes through load, save and
// reload. The caption is expected to stay in GBK inside the widget, not to be converted.
TEST_F(DlgLayout, GbkCaptionsSurviveSaveAndReloadByteForByte) {
    // The GBK bytes come from iconv, not from this source file.
    const std::string iconv = findProgram("iconv");
    // A missing iconv fails the test instead of skipping it.
    ASSERT_FALSE(iconv.empty()) << "iconv is missing";
    // The percent sign is already doubled here, as it has to be in a layout file.
    host_.write("utf8.txt", "确定 100%% 取消");
    ASSERT_EQ(runProgram({iconv, "-f", "UTF-8", "-t", "GBK", "-o", (host_.path() / "gbk.txt").string(),
                          (host_.path() / "utf8.txt").string()}),
              0);
    const std::string gbk = host_.read("gbk.txt");
    // Confirms that the conversion took place. GBK uses two bytes for each Chinese character, so
    // the text takes 4 + 1 + 5 + 1 + 4 = 15 bytes; in UTF-8, at three bytes each, it would be 19.
    ASSERT_EQ(gbk.size(), std::string("xxxx 100%% xxxx").size());
    // The raw bytes can be pasted into the attribute because the second byte of a GBK character is
    // never below 0x40, so it cannot be mistaken for a quote or an angle bracket.
    host_.write("layouts/gbk.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window version=\"1\" id=\"w\" caption=\"" +
                                       gbk + "\"><rect value=\"0,0,10,10\" /></window>");
    std::string expected = gbk;
    // Removes one of the two percent signs, turning "100%%" into "100%", the form the widget
    // should hold. For the same reason as above, the search cannot hit the middle of a character.
    expected.erase(expected.find("%%"), 1);

    RecordingDlg* first = load("/data/layouts/gbk.xml");
    EXPECT_EQ(first->GetDlgCtrl("w")->getCaption(), expected);
    ASSERT_TRUE(first->save("/data/layouts/gbk2.xml"));
    const std::string saved = host_.read("layouts/gbk2.xml");
    EXPECT_NE(saved.find("encoding=\"gb2312\""), std::string::npos);
    EXPECT_NE(saved.find("caption=\"" + gbk + "\""), std::string::npos) << "bytes written as read, % doubled";
    drainEvents();
    CDlgMgr::getInstance()->DestroyDlg(first);
    RecordingDlg* second = load("/data/layouts/gbk2.xml");
    EXPECT_EQ(second->GetDlgCtrl("w")->getCaption(), expected);
}

// Despite the name, both files are expected to load: the load helper checks for success, and the
// controls are counted afterwards. No resulting value is asserted, so the test fixes only that
// strange input is survived and that its controls are still created.
TEST_F(DlgLayout, UnreadableLayoutsLoadNothingAndNeverCrash) {
    // Hostile numbers and shapes: wrapped arithmetic, missing values, empty
    // names, deep nesting through unknown elements.
    host_.write("layouts/odd.xml", R"(<window version="1">
        <rect value="2147483647,-2147483648,x" align="4,4,4,4" />
        <button id=""><rect value="" /><font color="" /><image texture="" rect="," /></button>
        <edit maxlength="-5" multiline="1" rowspace="-3" />
        <cell cellwidth="-1" cellheight="-1" rowspace="-9" />
        <listbox itemwidth="-1" itemheight="0" selectcolor="a,b" />
    </window>)");
    // The percentages are the largest 32-bit value, so scaling them by a parent's size goes far
    // beyond 32 bits.
    host_.write("layouts/oldodd.xml", R"(<window><percentrect value="2147483647,2147483647,2147483647,2147483647" />
        <edit maxlength="x" /><listview><frameleave value="" /><captionimage rect="1" /></listview></window>)");
    RecordingDlg* a = load("/data/layouts/odd.xml");
    // The window, button, edit, cell and listbox make five. The rect, font and image elements are
    // settings of their control and are not counted, and neither the empty id nor the absent ones
    // keep a control from being registered.
    EXPECT_EQ(a->getCtrls().size(), 5u);
    RecordingDlg* b = load("/data/layouts/oldodd.xml");
    // Three are the window, the edit and the listview; percentrect, frameleave and captionimage
    // add none.
    EXPECT_EQ(b->getCtrls().size(), 3u);
}

}  // namespace
}  // namespace ferro::test
