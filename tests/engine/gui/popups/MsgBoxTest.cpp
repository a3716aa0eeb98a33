// Message boxes on a headless screen with real fonts: the button sets of
// every kind (built-in texts and the game's hook), the diagonal offset of
// each new box and its centring after a resize, the label or the log by the
// text's real width, the log's height by lines, the count-down answering
// the second answer when there is one, answers through clicks to plain
// callbacks with pointer-sized values and to Lua functions; and hiding and
// restoring every singleton dialog.
#include "engine/gui/DlgTestSupport.h"
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/textboxes/LogBox.h"

namespace ferro::test {
namespace {

class MsgBoxScreen : public PopupScreen {
protected:
    // The measuring label is not part of any message box, so it is destroyed here, while the GUI
    // manager it was made in still exists.
    void TearDown() override {
        if (probe_) gui->destroyWidget(probe_);
        probe_ = nullptr;
        PopupScreen::TearDown();
    }
    // A missing widget gives a rectangle that no placed control here has, so the comparison fails
    // with readable values instead of crashing.
    static GuiRect rectOf(Widget* w) { return w ? w->getRect() : GuiRect{-1, -1, -1, -1}; }
    static CMsgBox* open(uint32_t kind, const char* text = "Hello", uint32_t timeout = 0) {
        return CMsgBox::MsgBox(text, "", kind, nullptr, 0, nullptr, 0, false, timeout);
    }
    // The width the message box's label gives a text: a label of the same
    // font, measured as its view draws it.
    int32_t labelWidth(const std::string& text) {
        // One label serves all measurements of a test, since textOfWidth() may try thousands of
        // texts. Ellipsis is off so that a text wider than the label's 40 pixels is measured
        // whole, and the label is hidden to stay off the screen.
        if (!probe_) {
            probe_ = widget("label", "probe", {0, 0, 40, 20});
            probe_->setEllipsis(false);
            probe_->setShow(false);
        }
        probe_->setText(text.c_str());
        auto* view = dynamic_cast<NodeContainerV*>(probe_->getViewNode());
        if (!view) return -1;
        // The caption of the view must be brought up to date with the new text before its extent
        // is read.
        view->updateCaption();
        int32_t w = 0;
        view->getTextExtent(nullptr, nullptr, &w, nullptr);
        return w;
    }
    // A text exactly `target` pixels wide in the label's font.
    std::string textOfWidth(int32_t target) {
        std::string base;
        while (labelWidth(base + "n") < target - 20) base += "n";
        const std::string glyphs = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!| ";
        for (char a : glyphs) {
            const std::string one = base + a;
            const int32_t w1 = labelWidth(one);
            if (w1 == target) return one;
            // More glyphs would only add width, so an ending that is already too wide is given up
            // before the 69 * 69 pairs behind it are tried.
            if (w1 > target) continue;
            for (char b : glyphs)
                for (char c : glyphs)
                    if (labelWidth(one + b + c) == target) return one + b + c;
        }
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with the short text.
        ADD_FAILURE() << "no text of width " << target;
        return base;
    }

    Widget* probe_ = nullptr;
};
INSTANTIATE_TEST_SUITE_P(Devices, MsgBoxScreen, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

// The order matches the built-in table in the test below, so one index names the same button in
// both. The index is not checked and has to lie between 0 and 5.
const char* gameButtonText(int32_t index) {
    static const char* const texts[6] = {"G-OK", "G-Cancel", "G-Accept", "G-Refuse", "G-Will", "G-Unwill"};
    return texts[index];
}

TEST_P(MsgBoxScreen, ButtonSetsByKindWithAndWithoutTheGamesTexts) {
    struct Button {
        // Index into both text tables, so a row describes its buttons once for the built-in and
        // the hooked round.
        int32_t text;
        GuiRect rect;
    };
    struct Row {
        uint32_t kind;
        std::vector<Button> buttons;
    };
    // h = 115: the buttons' tops lie at 75.
    const Row rows[] = {
        {0, {{0, {110, 75, 60, 25}}}},
        {1, {}},
        {2, {{0, {50, 75, 60, 25}}, {1, {160, 75, 60, 25}}}},
        {3, {{0, {50, 75, 60, 25}}, {1, {160, 75, 60, 25}}}},
        {4, {{2, {50, 75, 60, 25}}, {3, {160, 75, 60, 25}}}},
        {5, {{4, {50, 75, 60, 25}}, {5, {160, 75, 90, 25}}}},
        {6, {}},
        {100, {}},
    };
    // Kinds 0, 2 and 3 draw on the first two texts, kind 4 on the next two and kind 5 on the last
    // two.
    const char* const builtin[6] = {"OK", "Cancel", "Accept", "Refuse", "Yes", "No"};
    for (bool hooked : {false, true}) {
        // The hook is set before the boxes of a round are opened, and null brings back the
        // built-in texts.
        CMsgBox::setButtonTextHook(hooked ? &gameButtonText : nullptr);
        for (const Row& row : rows) {
            CMsgBox* box = open(row.kind);
            SCOPED_TRACE("kind " + std::to_string(row.kind) + (hooked ? " hooked" : ""));
            EXPECT_EQ(box->getRootWindow()->getRect().h, 115);
            Widget* got[2] = {box->getFirstButton(), box->getSecondButton()};
            for (size_t i = 0; i < 2; ++i) {
                // A row with fewer than two buttons also states that the others are absent: kind 0
                // has no second button, and kinds 1, 6 and 100 have none at all.
                if (i >= row.buttons.size()) {
                    EXPECT_EQ(got[i], nullptr);
                    continue;
                }
                ASSERT_NE(got[i], nullptr);
                const int32_t t = row.buttons[i].text;
                EXPECT_EQ(got[i]->getCaption(), hooked ? gameButtonText(t) : builtin[t]);
                EXPECT_EQ(got[i]->getRect(), row.buttons[i].rect);
                int32_t r = 0, g = 0, b = 0, a = 0;
                got[i]->getTextColor(r, g, b, a, 0);
                EXPECT_EQ((GuiColor{r, g, b, a}), (GuiColor{122, 20, 0, 255}));
            }
            // Each box goes before the next opens, so that a single one is open at a time and the
            // counts after the loops must come back to zero.
            CDlgMgr::getInstance()->DestroyDlg(box);
        }
    }
    EXPECT_EQ(CMsgBox::openCount(), 0);
    EXPECT_TRUE(CMsgBox::openBoxes().empty());
}

TEST_P(MsgBoxScreen, EachNewBoxIsOffsetAndStaysCentredOnResize) {
    CMsgBox* first = open(0);
    CMsgBox* second = open(1);
    CMsgBox* third = open(0, "Third", 5);
    EXPECT_EQ(CMsgBox::openCount(), 3);
    EXPECT_EQ(CMsgBox::openBoxes(), (std::vector<CMsgBox*>{first, second, third}));
    // The figures fit a screen of 800 by 600: (800 - 280) / 2 = 260, and 300 - 57 = 243, with half
    // of 115 rounded down. Each box already open moves the next one by 30 on both axes.
    EXPECT_EQ(rectOf(first->getRootWindow()), (GuiRect{260, 243, 280, 115}));
    EXPECT_EQ(rectOf(second->getRootWindow()), (GuiRect{290, 273, 280, 115}));
    // Timed: 135 high at first (so 67 above the centre), the bar adds 6.
    EXPECT_EQ(rectOf(third->getRootWindow()), (GuiRect{320, 293, 280, 141}));
    EXPECT_EQ(third->getRootWindow()->getRect().x - first->getRootWindow()->getRect().x, 60);
    const GuiRect label = rectOf(first->getLabel());

    gui->setRect(0, 0, 1000, 700);
    CDlgMgr::getInstance()->relayoutAll(true);
    EXPECT_EQ(rectOf(first->getRootWindow()), (GuiRect{360, 293, 280, 115}));
    // The box keeps its offset of 60 and the centring of its first height: 1000 / 2 - 140 + 60 =
    // 420 and 700 / 2 - 67 + 60 = 343. Using the final height of 141 would give 340.
    EXPECT_EQ(rectOf(third->getRootWindow()), (GuiRect{420, 343, 280, 141}));
    EXPECT_EQ(rectOf(first->getLabel()), label) << "the label keeps its place through the relayout";
    EXPECT_TRUE(first->getRootWindow()->isMovable());
    // This flag makes closeTopDialog() pass over a message box, so it has to be answered or
    // destroyed.
    EXPECT_TRUE(first->_bAlwaysShow);

    // A box opened after one closed counts only the open ones.
    CDlgMgr::getInstance()->DestroyDlg(second);
    CMsgBox* fourth = open(0);
    // Two boxes are open when this one is made, the first and the third, so its offset is 2 * 30.
    EXPECT_EQ(rectOf(fourth->getRootWindow()).x, 500 - 140 + 60);
}

TEST_P(MsgBoxScreen, TextsUpTo250PixelsUseTheLabelWiderOnesTheLog) {
    // The two widths lie on either side of the limit, so a comparison that is off by one pixel
    // fails one half of the test.
    const std::string fits = textOfWidth(250), wide = textOfWidth(251);
    CMsgBox* narrow = open(0, fits.c_str());
    ASSERT_NE(narrow->getLabel(), nullptr);
    EXPECT_FALSE(narrow->usesLog());
    EXPECT_EQ(narrow->getLog(), nullptr);
    const GuiRect r = narrow->getLabel()->getRect();
    // The label is centred in the box: half of 280 less half of the text's 250 gives 15.
    EXPECT_EQ(r.x, 140 - 125);
    EXPECT_EQ(r.y, 40);
    EXPECT_EQ(r.w, 250);
    EXPECT_GT(r.h, 0);
    EXPECT_TRUE(narrow->getLabel()->isShown());

    CMsgBox* logged = open(0, wide.c_str());
    EXPECT_TRUE(logged->usesLog());
    ASSERT_NE(logged->getLog(), nullptr);
    // The label is made in order to measure the text, then hidden when the log takes over; a box
    // asked to use the log from the start has no label.
    EXPECT_FALSE(logged->getLabel()->isShown());
    EXPECT_EQ(logged->getLog()->getLineCount(), 1);
    EXPECT_EQ(logged->getLog()->getRect(), (GuiRect{12, 10, 266, 60}));
    // The box is as high as the log plus 50, here 60 + 50.
    EXPECT_EQ(logged->getRootWindow()->getRect().h, 110);
    // The text is plain ASCII, so its bytes and the log's wide characters can be counted against
    // each other.
    EXPECT_EQ(logged->getLog()->getCaptionW().size(), wide.size()) << "the text reaches the log whole";
}

TEST_P(MsgBoxScreen, TheLogGrowsByTwentyPixelsALine) {
    struct Row {
        int lines;
        int32_t logHeight;
    };
    // The height is 20 a line but at least 60, so one to three lines look alike and the fourth is
    // the first to make the log grow.
    for (const Row& row : {Row{1, 60}, Row{2, 60}, Row{3, 60}, Row{4, 80}, Row{6, 120}}) {
        std::string text;
        // The line break goes before each line but the first; one at the end could count as a
        // further, empty line.
        for (int i = 0; i < row.lines; ++i) text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
        CMsgBox* box = CMsgBox::MsgBox(text.c_str(), "", 2, nullptr, 0, nullptr, 0, true, 0);
        SCOPED_TRACE(row.lines);
        ASSERT_NE(box->getLog(), nullptr);
        EXPECT_EQ(box->getLabel(), nullptr) << "use log skips the label";
        EXPECT_EQ(box->getLog()->getLineCount(), row.lines);
        EXPECT_EQ(box->getLog()->getRect(), (GuiRect{12, 10, 266, row.logHeight}));
        // The buttons follow the log: with four lines the log is 80 high, the box 130, and the
        // buttons' tops lie at 90.
        const int32_t h = row.logHeight + 50;
        EXPECT_EQ(box->getRootWindow()->getRect().h, h);
        EXPECT_EQ(rectOf(box->getFirstButton()), (GuiRect{50, h - 40, 60, 25}));
        EXPECT_EQ(rectOf(box->getSecondButton()), (GuiRect{160, h - 40, 60, 25}));
        CDlgMgr::getInstance()->DestroyDlg(box);
    }
}

// Its address travels through a callback's value, so it must outlive the box that may answer into
// it.
struct Answered {
    std::vector<std::string> calls;
};
// An intptr_t can hold an object pointer and give it back unchanged, which a 32-bit value could
// not do on a 64-bit platform.
void answerA(intptr_t value) { reinterpret_cast<Answered*>(value)->calls.push_back("first"); }
void answerB(intptr_t value) { reinterpret_cast<Answered*>(value)->calls.push_back("second"); }

TEST_P(MsgBoxScreen, TheCountDownAnswersTheSecondWhenThereIsOne) {
    Answered one, two;
    CMsgBox* single = CMsgBox::MsgBox("Wait", "", 0, &answerA, intptr_t(&one), nullptr, 0, false, 2);
    // Both answers write to the same record under different names, so the list shows which of them
    // was called.
    CMsgBox* both = CMsgBox::MsgBox("Choose", "", 2, &answerA, intptr_t(&two), &answerB, intptr_t(&two), false, 3);
    ASSERT_NE(single->getBar(), nullptr);
    EXPECT_EQ(single->getBar()->getRect(), (GuiRect{40, 121, 180, 10}));
    // The time-out is given in seconds and kept in milliseconds, on the bar as well.
    EXPECT_EQ(single->getBar()->getMax(), 2000);
    EXPECT_EQ(single->getBar()->getPos(), 2000);
    EXPECT_FALSE(single->getBar()->isEnabled());
    // The buttons are placed from the height of 135, before the bar adds its 6 pixels to the
    // window.
    EXPECT_EQ(rectOf(single->getFirstButton()).y, 135 - 40);
    EXPECT_FALSE(single->hasSecondAnswer());
    EXPECT_TRUE(both->hasSecondAnswer());

    // Times such as 1.25 and 0.75 are exact in binary, so the milliseconds can be compared without
    // a tolerance: 2000 - 1250 = 750 and 3000 - 1250 = 1750.
    CMsgBox::tickOpenBoxes(1.25f);
    EXPECT_EQ(single->getRemaining(), 750u);
    EXPECT_EQ(single->getBar()->getPos(), 750);
    EXPECT_EQ(both->getRemaining(), 1750u);
    // The first box runs out; its tick leaves the time and the other box
    // waits for the next frame.
    CMsgBox::tickOpenBoxes(0.75f);
    EXPECT_EQ(one.calls, (std::vector<std::string>{"first"}));
    EXPECT_EQ(CMsgBox::openBoxes(), (std::vector<CMsgBox*>{both}));
    EXPECT_EQ(both->getRemaining(), 1750u);
    CMsgBox::tickOpenBoxes(1.0f);
    CMsgBox::tickOpenBoxes(1.0f);
    // The first of the two ticks leaves 750 milliseconds; the second is longer than that, which
    // has to end the count-down rather than wrap the unsigned remainder.
    EXPECT_EQ(two.calls, (std::vector<std::string>{"second"}));
    EXPECT_TRUE(CMsgBox::openBoxes().empty());
    // Broken frame times let no time pass.
    CMsgBox* timed = open(0, "x", 1);
    timed->tick(-5.0f);
    // NaN compares false with every number, so a test for negative times alone would let it
    // through.
    timed->tick(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(timed->getRemaining(), 1000u);
    EXPECT_FALSE(open(0)->tick(100.0f)) << "an untimed box never runs out";
}

TEST_P(MsgBoxScreen, ClicksAnswerWithPointerSizedValuesAndLuaFunctions) {
    Answered answered;
    CMsgBox* box = CMsgBox::MsgBox("Sure?", "", 2, &answerA, intptr_t(&answered), &answerB, intptr_t(&answered),
                                   false, 0);
    step();
    GuiRect second = box->getSecondButton()->getScreenRect();
    // Five pixels in from the corner lies well inside a button of 60 by 25. The position is read
    // from the screen rectangle, since the window's offset counts as well.
    click(second.x + 5, second.y + 5);
    step();
    EXPECT_EQ(answered.calls, (std::vector<std::string>{"second"}));
    EXPECT_EQ(CMsgBox::openCount(), 0) << "the answer destroys the box";

    run("answered = nil; function onYes(arg) answered = arg end");
    // Lua compares plain tables by identity, so the equality below proves that the very same
    // object reached the function, not a copy.
    run("marker = {}");
    CMsgBox* lua = CMsgBox::MsgBoxLua("Lua?", "", 5, global("onYes"), global("marker"), luabind::object(),
                                      luabind::object(), false, 0);
    step();
    const GuiRect first = lua->getFirstButton()->getScreenRect();
    click(first.x + 5, first.y + 5);
    step();
    EXPECT_TRUE(global("answered") == global("marker"));
    EXPECT_EQ(CMsgBox::openCount(), 0);

    // An answer that is not a function is not called; the box goes anyway.
    run("answered = nil; notAFunction = 42");
    CMsgBox* plain = CMsgBox::MsgBoxLua("Number", "", 3, global("notAFunction"), global("marker"),
                                        global("notAFunction"), luabind::object(), false, 0);
    // A value that is no function still counts as a second answer.
    EXPECT_TRUE(plain->hasSecondAnswer());
    step();
    second = plain->getSecondButton()->getScreenRect();
    click(second.x + 5, second.y + 5);
    step();
    // The variable was set back to nil before, so a call of the earlier function would show here.
    EXPECT_EQ(luabind::type(global("answered")), LUA_TNIL);
    EXPECT_TRUE(CMsgBox::openBoxes().empty());
}

TEST_P(MsgBoxScreen, TextsAreShownAsTyped) {
    // Player names reach the box: format characters must stay text, and a
    // narrow text longer than the buffer is cut, not dropped.
    CMsgBox* box = open(0, "%s%n%x");
    ASSERT_NE(box->getLabel(), nullptr);
    EXPECT_EQ(box->getLabel()->getCaption(), "%s%n%x");
    const std::string longText(700, 'w');
    CMsgBox* cut = open(1, longText.c_str());
    // One place of the buffer is left for the terminating zero. The 700 characters have to exceed
    // the buffer for this check to show a cut.
    EXPECT_EQ(cut->getText().size(), CMsgBox::kTextBuffer - 1);
}

// --- hiding and restoring every singleton -------------------------------------------

template <int N>
class TestSingleton : public CDlgSingleton {
    // Each value of N makes a class of its own, with its own instance and slot, so one template
    // supplies all four dialogs of the test.
    DLG_SINGLETON(TestSingleton)

public:
    bool Create(bool show, bool modal) override {
        createCtrl("window", "", nullptr, nullptr, GuiRect{10 * N, 10, 50, 50}, GuiRect{}, nullptr, 3);
        // The root window takes the asked state before the base class's Create runs; the dialogs
        // made by GetInstance() alone start hidden.
        if (_pWindow) _pWindow->setShow(show);
        return CDlgBase::Create(show, modal);
    }
};

class HideAll : public DlgFixture {};

TEST_F(HideAll, RestoreShowsExactlyTheDialogsHideAllHid) {
    using A = TestSingleton<1>;
    using B = TestSingleton<2>;
    using C = TestSingleton<3>;
    using D = TestSingleton<4>;
    // A and D are shown and may be hidden, B is hidden already and C is shown but exempt, so just
    // A and D should be recorded.
    A::GetInstance()->Show(true, false);
    B::GetInstance();  // hidden
    C::GetInstance()->Show(true, false);
    C::GetInstance()->_bExemptFromHideAll = true;
    D::GetInstance()->Show(true, false);
    sounds().clear();

    std::vector<uint8_t> bits(40, 0xFF);  // any old content is cleared
    CDlgSingleton::hideAll(&bits);
    const size_t slots = CDlgSingleton::registry().size();
    // One bit a slot, rounded up to whole bytes: ten slots would need (10 + 7) / 8 = 2. The buffer
    // is brought to this size whatever it held before.
    ASSERT_EQ(bits.size(), (slots + 7) / 8);
    ASSERT_EQ(CDlgSingleton::hideBitBytes(), bits.size());
    // The byte is the slot divided by 8 and the bit is the remainder, lowest first, so slot 10 is
    // bit 2 of byte 1.
    auto bit = [&](int32_t slot) { return (bits[size_t(slot) / 8] >> (slot % 8)) & 1; };
    EXPECT_EQ(bit(A::dlgSlot()), 1);
    EXPECT_EQ(bit(B::dlgSlot()), 0);
    EXPECT_EQ(bit(C::dlgSlot()), 0);
    EXPECT_EQ(bit(D::dlgSlot()), 1);
    int set = 0;
    // Counting over all slots also catches bits set for empty slots or left from the old content.
    for (size_t i = 0; i < slots; ++i) set += bit(int32_t(i));
    EXPECT_EQ(set, 2);
    EXPECT_FALSE(A::IsShow());
    EXPECT_FALSE(D::IsShow());
    EXPECT_TRUE(C::IsShow()) << "exempt dialogs stay";
    EXPECT_TRUE(sounds().empty()) << "hidden without notification";

    // Showing and hiding D in between must not affect the restore, which goes by the recorded bits
    // and not by what happened since.
    D::GetInstance()->Show(true, false);
    D::GetInstance()->Show(false, false);
    CDlgSingleton::restoreAll(bits);
    EXPECT_TRUE(A::IsShow());
    EXPECT_TRUE(D::IsShow());
    EXPECT_FALSE(B::IsShow());
    EXPECT_TRUE(C::IsShow());
    // Restoring uses the record up, so the same buffer does not show the dialogs a second time.
    for (uint8_t byte : bits) EXPECT_EQ(byte, 0);

    // Without a buffer the dialogs are hidden all the same; a short buffer
    // restores only the slots it holds.
    CDlgSingleton::hideAll(nullptr);
    EXPECT_FALSE(A::IsShow());
    // An empty buffer holds no slot, so nothing is restored and nothing is read past its end.
    std::vector<uint8_t> none;
    CDlgSingleton::restoreAll(none);
    EXPECT_FALSE(A::IsShow());
}

}  // namespace
}  // namespace ferro::test
