// Prompts: the content's markup and formatted lines; the prompt box with real
// fonts on a headless screen (layout, placement, delay, refresh, the
// comparison box) and one drawn prompt read back.
#include <algorithm>
#include <cstring>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Colours are packed as 0xRRGGBBAA: the code \cFF0000 must give 0xFF0000FF, with the six hex
// digits in the upper three bytes and FF in the lowest.
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;

// --- content ----------------------------------------------------------------------

TEST(PromptText, ParseTextTable) {
    // One input and the full list of lines it must give, each with its colour. Comparing whole
    // lists also catches a surplus or missing line.
    struct Case {
        const char16_t* text;
        std::vector<PromptLine> lines;
    };
    // Four different bytes, so a swapped or lost byte shows up. The low byte 0x44 also tells an
    // untouched line from one coloured by a code, whose low byte is FF.
    const uint32_t base = 0x11223344u;
    // The two characters \n and a real newline both end a line. A break at the very end opens no
    // further line, so "A\n" gives one line and "\n" gives one empty line, while the empty text
    // gives none.
    const Case cases[] = {
        {u"A\\nB", {{base, u"A"}, {base, u"B"}}},
        {u"A\nB", {{base, u"A"}, {base, u"B"}}},
        {u"A\n", {{base, u"A"}}},
        {u"A\n\nB", {{base, u"A"}, {base, u""}, {base, u"B"}}},
        {u"\n", {{base, u""}}},
        {u"", {}},
        // A colour code colours its whole line (the last code wins) and the
        // lines after it.
        {u"x\\cFF0000y", {{kRed, u"xy"}}},
        {u"a\\c00ff00b\\cFF0000c", {{kRed, u"abc"}}},
        {u"\\c0000FFa\\nb", {{0x0000FFFFu, u"a"}, {0x0000FFFFu, u"b"}}},
        // A code without six hex digits is text.
        {u"x\\cFF00", {{base, u"x\\cFF00"}}},
        {u"x\\cGG0000y", {{base, u"x\\cGG0000y"}}},
        {u"\\c", {{base, u"\\c"}}},
        {u"\\", {{base, u"\\"}}},
        {u"a\\tb\\", {{base, u"a\\tb\\"}}},
        // Lines reach labels as text: a percent sign stays single.
        {u"100%", {{base, u"100%"}}},
        {u"%s%n", {{base, u"%s%n"}}},
    };
    // The prompt is made anew for each case, since parseText leaves its lines in the prompt and a
    // colour could otherwise carry over. The failure message narrows each UTF-16 unit to a char,
    // which is enough for these ASCII inputs.
    for (const Case& c : cases) {
        QePrompt prompt;
        prompt.setColor(base);
        prompt.parseText(c.text);
        EXPECT_EQ(prompt.getLines(), c.lines) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    }
}

TEST(PromptText, AddLineColourDoesNotCarryAcrossCallsAndClearKeepsTheRect) {
    QePrompt prompt;
    // Set before any text is added, so the last check can show that clear() resets lines, colour
    // and margins but leaves this rectangle as it was.
    prompt._Rect = GuiRect{5, 6, 7, 8};
    prompt.addLine("x\\cFF0000y");
    prompt.addLine("next");
    ASSERT_EQ(prompt.getLines().size(), 2u);
    EXPECT_EQ(prompt.getLines()[0], (PromptLine{kRed, u"xy"}));
    EXPECT_EQ(prompt.getLines()[1], (PromptLine{kWhite, u"next"})) << "each text starts in the prompt's colour";
    // CP936 text becomes UTF-16.
    prompt.addLine("\xD6\xD0\xCE\xC4");
    EXPECT_EQ(prompt.getLines()[2].text, u"\u4E2D\u6587");

    // Colour, margin flag and both margins get values other than their defaults, so that clear()
    // has something to undo in each of them.
    prompt.setColor(1);
    prompt.setMargins(true, 3, 4);
    prompt.clear();
    EXPECT_TRUE(prompt.getLines().empty());
    EXPECT_EQ(prompt.getColor(), kWhite);
    EXPECT_FALSE(prompt.hasCustomMargins());
    EXPECT_EQ(prompt.getMarginH() + prompt.getMarginV(), 0);
    EXPECT_EQ(prompt._Rect, (GuiRect{5, 6, 7, 8}));
}

TEST(PromptText, FormattedLinesAndTheirBuffers) {
    ScopedLogCapture log;
    QePrompt prompt;
    prompt.setColor(0x01020304u);
    // The C++ literal holds a backslash and an n, not a newline. It must come out as those two
    // characters in one line, where parseText would have split the text.
    EXPECT_TRUE(QePrompt::AddLine(prompt, "%d/%d \\n%s", 3, 4, "raw"));
    // The %s argument of the wide format is a narrow string read as UTF-8: E4 B8 AD becomes the
    // single unit U+4E2D. That differs from addLine, which reads its narrow text as CP936.
    EXPECT_TRUE(QePrompt::AddLineW(prompt, u"%s: %d", "\xE4\xB8\xAD", 7));
    ASSERT_EQ(prompt.getLines().size(), 2u);
    EXPECT_EQ(prompt.getLines()[0], (PromptLine{0x01020304u, u"3/4 \\nraw"})) << "no markup in formatted lines";
    EXPECT_EQ(prompt.getLines()[1], (PromptLine{0x01020304u, u"\u4E2D: 7"}));

    // The text must fit with its terminator: 511 bytes, 510 UTF-16 units.
    const std::string fits(511, 'a'), over(512, 'a');
    EXPECT_TRUE(QePrompt::AddLine(prompt, "%s", fits.c_str()));
    EXPECT_FALSE(QePrompt::AddLine(prompt, "%s", over.c_str()));
    const std::string wideFits(510, 'b'), wideOver(511, 'b');
    EXPECT_TRUE(QePrompt::AddLineW(prompt, u"%s", wideFits.c_str()));
    EXPECT_FALSE(QePrompt::AddLineW(prompt, u"%s", wideOver.c_str()));
    // Two lines from the start plus the two that fit. A refused text adds nothing, not even a
    // shortened line, and each refusal logs the same message once, whichever of the two functions
    // refused it.
    EXPECT_EQ(prompt.getLines().size(), 4u);
    EXPECT_EQ(log.count("[QePrompt::AddLine]Not enough buffer.\r\n"), 2);
}

// --- the box on a screen ----------------------------------------------------------

// A dialog whose controls' prompts come from their prompt texts, and which
// can add a comparison.
class OwnerDlg : public CDlgBase {
public:
    // Runs while the box collects the prompt for a widget. The comparison text goes straight into
    // the box's sub prompt, which BeginSubPrompt has to open first, and the main text comes from
    // the base class. The result is the base's alone, so a comparison does not make a prompt for a
    // control that has none.
    bool createPromptInfo(Widget* widget, GUIPrompt& prompt) override {
        if (!compare.empty()) {
            CDlgPrompt::GetInstance()->BeginSubPrompt();
            CDlgPrompt::GetInstance()->GetSubPrompt().addLine(compare.c_str());
        }
        return CDlgBase::createPromptInfo(widget, prompt);
    }
    // Has to be set before ShowWidgetPrompt; empty means no comparison box is asked for.
    std::string compare;
};

class PromptScreen : public GuiScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    // The screen must be up before the dialog's controls are made. The dialog's first control is a
    // window over the whole screen at 0,0, so the rectangles given to target() are screen
    // coordinates too and can be compared directly with the box's position.
    void SetUp() override {
        startScreen(GetParam());
        installDialogSeams();
        owner = new OwnerDlg;
        owner->createCtrl("window", "", "desk", nullptr, GuiRect{0, 0, kW, kH}, GuiRect{}, nullptr, 3);
        owner->Create(true, false);
    }
    // The dialogs are destroyed while the screen they live on still exists. The fixture never
    // deletes owner itself, so the pointer must not be used after this.
    void TearDown() override {
        CDlgMgr::getInstance()->destroyAll();
        GuiScreenTest::TearDown();
    }

    // A control of the owner dialog at the rectangle with that prompt text.
    Widget* target(GuiRect r, const char* promptText) {
        // A null promptText makes a control without a prompt. If creation fails, the expectation
        // records it but the test runs on with a null widget.
        DlgCtrl* c = owner->createCtrl("button", "", nullptr, promptText, r, GuiRect{}, nullptr, 3);
        EXPECT_NE(c, nullptr);
        return c ? c->widget.get() : nullptr;
    }
    // The first call creates the box. A test that needs it not to exist yet must avoid this and
    // the helpers built on it, boxShown() included.
    static CDlgPrompt* box() { return CDlgPrompt::GetInstance(); }
    static GuiRect boxRect() { return box()->getRootWindow()->getRect(); }
    static bool boxShown() { return box()->CDlgBase::IsShow(); }
    // The index counts the labels now in use, one per prompt line. at() throws on a bad index,
    // which fails the test instead of reading past the end.
    static Widget* label(size_t i) { return box()->getLabels().at(i).get(); }

    OwnerDlg* owner = nullptr;
};

INSTANTIATE_TEST_SUITE_P(OpenGL, PromptScreen, ::testing::Values(false));

TEST_P(PromptScreen, LayoutOfLinesAndHalfHeightEmptyLine) {
    Widget* w = target({300, 300, 100, 20}, "Sword of testing\\nAttack 10\\n\\nLv 3");
    // ShowWidgetPrompt only prepares the prompt; layout and showing happen in update(), even with
    // a delay of zero. The tests therefore call the two as a pair.
    box()->ShowWidgetPrompt(w, 0.0f);
    box()->update(0.0f);
    ASSERT_TRUE(boxShown());
    ASSERT_EQ(box()->getLabels().size(), 4u);
    int32_t largestW = 0, largestH = 0;
    for (size_t i = 0; i < 4; ++i) {
        largestW = std::max(largestW, label(i)->getRect().w);
        largestH = std::max(largestH, label(i)->getRect().h);
    }
    // Fonts that measured nothing would make the sums below agree trivially, so the sizes must
    // first be plausible.
    ASSERT_GT(largestW, 40) << "real glyphs were measured";
    ASSERT_GT(largestH, 8);
    EXPECT_EQ(label(0)->getRect().w, largestW) << "the longest line";
    const GuiRect r = boxRect();
    EXPECT_EQ(r.w, largestW + 10);
    // Every row advances by the largest label height, except the empty third line, which takes
    // half of it. With a height of 16 the tops are 1, 17, 33 and 41, and the box is 41 + 16 + 2 =
    // 59 high.
    const int32_t tops[4] = {1, 1 + largestH, 1 + 2 * largestH, 1 + 2 * largestH + largestH / 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(label(i)->getRect().y, tops[i]) << "line " << i;
        EXPECT_EQ(label(i)->getRect().x, (r.w - label(i)->getRect().w) / 2) << "centred, line " << i;
        EXPECT_TRUE(label(i)->isShown());
    }
    EXPECT_EQ(r.h, tops[3] + largestH + 2);
    EXPECT_TRUE(owner->_bPromptShowing);

    // Shown again with fewer lines: the spare labels are hidden and reused.
    w->setPrompt("one");
    box()->ShowWidgetPrompt(w, 0.0f);
    box()->update(0.0f);
    ASSERT_EQ(box()->getLabels().size(), 1u);
    EXPECT_EQ(label(0)->getCaptionW(), u"one");
    size_t labels = 0;
    // getLabels() lists the labels in use, whereas the dialog's controls still include the spare
    // ones. Of the four made for the first prompt, just the one now in use may be visible.
    for (auto& [name, ctrl] : box()->getCtrls())
        if (std::strcmp(ctrl.widget->getClassName(), "GUI_label") == 0) {
            ++labels;
            EXPECT_EQ(ctrl.widget->isShown(), ctrl.widget.get() == label(0));
        }
    EXPECT_EQ(labels, 4u) << "no label was made twice";
}

TEST_P(PromptScreen, PlacementTable) {
    struct Case {
        const char* name;
        GuiRect target;
        // Expected from the box size (w, h).
        int32_t (*x)(const GuiRect& t, int32_t w);
        int32_t (*y)(const GuiRect& t, int32_t h);
    };
    // The box size depends on the fonts, so each case computes its place from the measured size.
    // For a 200 x 40 box, the first target gives x = 300 + (100 - 200) / 2 = 250 and y = 300 - 40
    // - 5 = 255. The second target, at y = 2, has no room above, so the box goes below at 2 + 20 +
    // 5 = 27.
    const Case cases[] = {
        {"above, centred", {300, 300, 100, 20}, [](const GuiRect& t, int32_t w) { return t.x + (t.w - w) / 2; },
         [](const GuiRect& t, int32_t h) { return t.y - h - 5; }},
        {"below at the top edge", {300, 2, 100, 20}, [](const GuiRect& t, int32_t w) { return t.x + (t.w - w) / 2; },
         [](const GuiRect& t, int32_t) { return t.y + t.h + 5; }},
        {"clamped at the right edge", {785, 300, 15, 20}, [](const GuiRect&, int32_t w) { return kW - w; },
         [](const GuiRect& t, int32_t h) { return t.y - h - 5; }},
        {"clamped at the left edge", {0, 300, 4, 20}, [](const GuiRect&, int32_t) { return 0; },
         [](const GuiRect& t, int32_t h) { return t.y - h - 5; }},
    };
    for (const Case& c : cases) {
        Widget* w = target(c.target, "A prompt that is fairly wide\\nsecond");
        box()->ShowWidgetPrompt(w, 0.0f);
        box()->update(0.0f);
        ASSERT_TRUE(boxShown()) << c.name;
        const GuiRect r = boxRect();
        EXPECT_EQ(r.x, c.x(c.target, r.w)) << c.name;
        EXPECT_EQ(r.y, c.y(c.target, r.h)) << c.name;
        EXPECT_TRUE(r.x >= 0 && r.x + r.w <= kW) << c.name;
    }
}

TEST_P(PromptScreen, DelayRefreshAndHiddenTarget) {
    Widget* w = target({300, 300, 100, 20}, "tip");
    ASSERT_NE(viewSeams().promptUpdate, nullptr);
    // Before the box exists the frame's update makes nothing.
    viewSeams().promptUpdate(1.0f);
    EXPECT_FALSE(CDlgPrompt::IsCreated());

    // 0.25 and 0.125 are exact in binary, so two steps add up to the delay with no rounding. The
    // box must appear when the time reaches the delay, not one frame later.
    box()->ShowWidgetPrompt(w, 0.25f);
    EXPECT_TRUE(box()->isPending());
    viewSeams().promptUpdate(0.125f);
    EXPECT_FALSE(boxShown());
    viewSeams().promptUpdate(0.125f);
    EXPECT_TRUE(boxShown()) << "at 0.25 s";
    EXPECT_FALSE(box()->isPending());

    // A refresh asked for by the owner: cleared and filled again.
    w->setPrompt("changed tip");
    // The flag is the owner's request to build the prompt again. The next update reads the
    // widget's new text and clears the flag, so one request causes one rebuild.
    owner->_bPromptDirty = true;
    viewSeams().promptUpdate(0.016f);
    EXPECT_FALSE(owner->_bPromptDirty);
    ASSERT_EQ(box()->getLabels().size(), 1u);
    EXPECT_EQ(label(0)->getCaptionW(), u"changed tip");

    // The target vanishing hides the box on the next frame.
    owner->getRootWindow()->setShow(false);
    // The root window was hidden, not the target itself, so the box has to notice that a parent is
    // invisible. It then also drops its target and clears the owner's showing flag.
    viewSeams().promptUpdate(0.016f);
    EXPECT_FALSE(boxShown());
    EXPECT_EQ(box()->getTarget(), nullptr);
    EXPECT_FALSE(owner->_bPromptShowing);
    owner->getRootWindow()->setShow(true);

    // A control without prompt text: no prompt, nothing pending.
    owner->_bPromptDirty = true;
    // The refresh flag was set just before, to show that it is cleared even when the control turns
    // out to have no prompt.
    box()->ShowWidgetPrompt(target({0, 0, 10, 10}, nullptr), 0.0f);
    EXPECT_FALSE(box()->isPending());
    EXPECT_FALSE(owner->_bPromptDirty);
    // A widget without a dialog gets none either.
    Widget* loose = widget("button", "loose", {0, 0, 10, 10});
    box()->ShowWidgetPrompt(loose, 0.0f);
    EXPECT_FALSE(box()->isPending());
    gui->destroyWidget(loose);
}

TEST_P(PromptScreen, ShowPromptAndTheEmptyPrompt) {
    QePrompt content;
    content._Rect = GuiRect{400, 400, 20, 20};
    box()->ShowPrompt(content, nullptr, nullptr, 0.0f);
    EXPECT_FALSE(boxShown()) << "shown on the next frame";
    box()->update(0.016f);
    ASSERT_TRUE(boxShown());
    ASSERT_EQ(box()->getLabels().size(), 1u);
    EXPECT_EQ(label(0)->getCaptionW(), u"Error: No prompt line!!");
    EXPECT_EQ(box()->getPrompt().getLines().size(), 0u) << "the stand-in line is not added to the prompt";

    content.addLine("given");
    // The horizontal margin counts on both sides, 2 * 7 = 14. The vertical one counts once above
    // and twice below, 3 and 6. The sums in the layout test follow the same rule with margins of 5
    // and 1.
    content.setMargins(true, 7, 3);
    box()->ShowPrompt(content, nullptr, nullptr, 0.0f);
    box()->update(0.016f);
    const GuiRect r = boxRect();
    EXPECT_EQ(label(0)->getRect().x, 7);
    EXPECT_EQ(label(0)->getRect().y, 3);
    EXPECT_EQ(r.w, label(0)->getRect().w + 14);
    EXPECT_EQ(r.h, 3 + label(0)->getRect().h + 6);
    CDlgPrompt::HidePrompt();
    EXPECT_FALSE(boxShown());
}

TEST_P(PromptScreen, ComparisonBoxPushesTheMainBoxRight) {
    owner->compare = "the compared item, with a longer line";
    // Centred on a target at the left edge, the main box starts at x = 0 and leaves no room beside
    // it. The comparison box takes that place and the main box moves: with a comparison 200 wide
    // it starts at 201, leaving column 200 free.
    Widget* w = target({0, 300, 10, 20}, "main");
    box()->ShowWidgetPrompt(w, 0.0f);
    box()->update(0.0f);
    ASSERT_TRUE(boxShown());
    CDlgPromptSub* sub = CDlgPromptSub::GetInstance();
    ASSERT_TRUE(sub->CDlgBase::IsShow());
    const GuiRect main = boxRect(), side = sub->getRootWindow()->getRect();
    EXPECT_EQ(side.x, 0);
    EXPECT_EQ(main.x, side.w + 1) << "1 pixel between the boxes";
    EXPECT_EQ(side.y, main.y);
    ASSERT_EQ(sub->getLabels().size(), 1u);
    EXPECT_EQ(sub->getLabels()[0]->getCaptionW(), u"the compared item, with a longer line");

    // Room on the left: the comparison box sits there, the main box stays.
    box()->ShowWidgetPrompt(target({600, 300, 10, 20}, "main"), 0.0f);
    box()->update(0.0f);
    const GuiRect main2 = boxRect(), side2 = sub->getRootWindow()->getRect();
    // The same gap seen from the other side: with the main box at 580 and a comparison 200 wide,
    // the latter starts at 379, ends at column 578 and leaves 579 free.
    EXPECT_EQ(side2.x, main2.x - side2.w - 1);

    CDlgPrompt::HidePrompt();
    EXPECT_FALSE(sub->CDlgBase::IsShow()) << "the comparison box goes with the main box";
}

// --- drawn --------------------------------------------------------------------------

class PromptPixels : public PromptScreen {};
// A suite of its own, so the drawn test runs with both device values while the layout tests above
// run with one. The derived fixture does not repeat the tests of PromptScreen.
INSTANTIATE_TEST_SUITE_P(BothDevices, PromptPixels, ::testing::Values(false, true));

TEST_P(PromptPixels, ThreeLinesInkInTheirColours) {
    // Full blocks give whole pixels of ink, where the colour shows exactly.
    Widget* w = target({300, 300, 100, 20}, nullptr);
    w->setPromptW(u"\\cFF0000Red \u2588\u2588\\n\\c00FF00Green \u2588\u2588\\n\\c0000FFBlue \u2588\u2588");
    box()->ShowWidgetPrompt(w, 0.0f);
    box()->update(0.0f);
    ASSERT_TRUE(boxShown());
    ASSERT_EQ(box()->getLabels().size(), 3u);
    const std::vector<Pixel> f = frame();
    const GuiRect r = boxRect();
    const Rgb colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (size_t i = 0; i < 3; ++i) {
        const GuiRect l = label(i)->getScreenRect();
        ASSERT_TRUE(l.x >= r.x && l.y >= r.y && l.x + l.w <= r.x + r.w && l.y + l.h <= r.y + r.h) << "line " << i;
        // The middle half of the line: a full block reaches past the line's
        // extent into the neighbouring lines' rows.
        int32_t full = 0, inked = 0, wrongHue = 0;
        for (int32_t y = l.y + l.h / 4; y < l.y + l.h * 3 / 4; ++y)
            for (int32_t x = l.x; x < l.x + l.w; ++x) {
                const Pixel& p = f[size_t(y * kW + x)];
                const int channel[3] = {p.r, p.g, p.b};
                const int want[3] = {colours[i].r, colours[i].g, colours[i].b};
                // Black counts as no ink, so the box's background does not enter the counts.
                if (channel[0] + channel[1] + channel[2] == 0) continue;
                ++inked;
                // Glyph edges fade toward black but never change the hue.
                bool centre = true;
                for (int c = 0; c < 3; ++c) {
                    // On a red line, green or blue above 2 is a wrong hue. A faded edge such as
                    // (128, 0, 0) counts as inked but not as full, which needs all three channels
                    // within 2 of the wanted colour.
                    if (want[c] == 0 && channel[c] > 2) ++wrongHue;
                    centre = centre && std::abs(channel[c] - want[c]) <= 2;
                }
                if (centre) ++full;
            }
        EXPECT_GT(inked, 30) << "line " << i;
        EXPECT_EQ(wrongHue, 0) << "line " << i;
        EXPECT_GT(full, 20) << "glyph centres in the line's colour, line " << i;
    }
    // No ink outside the box.
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) continue;
            const Pixel& p = f[size_t(y * kW + x)];
            // An assertion rather than an expectation: it stops at the first stray pixel instead
            // of reporting thousands.
            ASSERT_EQ(p.r + p.g + p.b, 0) << "ink at " << x << "," << y << " outside the box";
        }
}

}  // namespace
}  // namespace ferro::test
