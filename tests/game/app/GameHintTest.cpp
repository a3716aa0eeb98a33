// Game hints on a headless screen with a real font: line fitting measured
// in that font, the layout under the fixed hint, expiry and moving up, the
// fixed hint's replacement, the script hook, and the conversion limit.
#include "game/app/CGameHint.h"

#include <gtest/gtest.h>

#include <string>

#include "basic/font/FontApi.h"
#include "basic/font/FontSystem.h"
#include "engine/gui/PopupScreenSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Runs the hint singleton against a real screen root and checks what it leaves behind: the
// entries, their line nodes and positions, and the log. The tests move time on only by calling
// Update with seconds, so lifetimes are exact sums of those calls. Since the singleton outlives
// each test, SetUp attaches it to the new root, and TearDown clears the script hooks, shuts it
// down and detaches it before the base class takes the screen apart. The width helper repeats the
// font measurement on its own, so that line breaks can be checked from outside.
class GameHints : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so this stops
        // before root is used.
        if (HasFatalFailure()) return;
        hints().attach(root.get(), kW);
    }
    void TearDown() override {
        run("Hint_Ball = nil Hint_GM = nil");
        hints().Shutdown();
        hints().attach(nullptr, 0);
        PopupScreen::TearDown();
    }
    static CGameHint& hints() { return CGameHint::getInstance(); }
    // The right edge of the text in the hint font, as the lines draw it.
    static int32_t width(const std::u16string& text) {
        // The margin is a setting of the font system, not of this call. It is saved here and put
        // back after measuring, so that other text keeps its spacing.
        const int32_t margin = basic::charMargin();
        basic::vxFont_SetCharMargin(0);
        int32_t x = 0, y = 0, w = 0, h = 0;
        basic::vxFont_CalcUnicodeStringBounds(GUIManager::getInstance()->getFont("gamehint"), text.c_str(),
                                              static_cast<int32_t>(text.size()), &x, &y, &w, &h);
        basic::vxFont_SetCharMargin(margin);
        // The bounds may start right of zero: x 2 and w 100 put the edge at 102, which is what has
        // to fit the line.
        return x + w;
    }
    // Every line's y, fixed hint first, as the layout placed them.
    static std::vector<int32_t> lineYs() {
        std::vector<int32_t> ys;
        auto add = [&](const GameHintEntry& entry) {
            for (const auto& node : entry.lines) ys.push_back(node->getY());
        };
        add(hints().fixedHint());
        for (const auto& entry : hints().hints()) add(entry);
        return ys;
    }
};

TEST_P(GameHints, AWideTextSplitsIntoLinesThatFitAndStackFromTheTop) {
    std::string text;
    // Sixty times five characters gives 300, enough for at least two lines.
    for (int i = 0; i < 60; ++i) text += "word ";
    hints().addHintText(text.c_str(), 0xffff8000u);
    ASSERT_EQ(hints().hints().size(), 1u);
    const GameHintEntry& entry = hints().hints().front();
    ASSERT_GE(entry.lines.size(), 2u);
    std::u16string joined;
    int32_t y = CGameHint::kFirstLineY;
    for (size_t i = 0; i < entry.lines.size(); ++i) {
        Ntextsegment* node = entry.lines[i].get();
        EXPECT_LE(width(node->getTextW()), CGameHint::kLineWidth) << i;
        joined += node->getTextW();
        int32_t extentW = 0, extentH = 0;
        node->getTextExtent(nullptr, nullptr, &extentW, &extentH);
        // Each line is centred by its own extent and then shifted: on a screen 800 wide, a line of
        // 300 starts at 250 plus the offset.
        EXPECT_EQ(node->getX(), ((kW - extentW) >> 1) + CGameHint::kRightOffset) << i;
        EXPECT_EQ(node->getY(), y) << i;
        y += extentH + CGameHint::kLineGap;
        // Each line but the last is the longest that fits: one more
        // character would pass the limit.
        if (i + 1 < entry.lines.size()) {
            EXPECT_GT(width(node->getTextW() + entry.lines[i + 1]->getTextW().substr(0, 1)), CGameHint::kLineWidth)
                << i;
        }
        // The colour is read as alpha, red, green, blue from the top byte down and stored as red,
        // green, blue, alpha. Each byte is divided by 256, so 0xff becomes 255/256 and not 1.
        // These fractions are exact in a float, so comparing with == works.
        const vec4& c = node->getColor();
        EXPECT_EQ((std::array<float, 4>{c.m[0], c.m[1], c.m[2], c.m[3]}),
                  (std::array<float, 4>{255.0f / 256, 128.0f / 256, 0.0f, 255.0f / 256}));
    }
    // Splitting may drop nothing, not even the spaces at the breaks.
    EXPECT_EQ(joined, std::u16string(text.begin(), text.end()));
    // All lines expire together after four seconds.
    hints().Update(3.9f);
    EXPECT_EQ(hints().hints().size(), 1u);
    // Brings the total to 4.1 seconds. The reference named entry points into the list emptied
    // here, so it must not be used below.
    hints().Update(0.2f);
    EXPECT_TRUE(hints().hints().empty());
    // The nodes of the expired lines are kept in the pool, at least the two asserted above.
    EXPECT_GE(hints().poolSize(), 2u);
}

TEST_P(GameHints, HintsStackUnderTheFixedHintAndMoveUpWhenTheOldestExpires) {
    // Counted before any hint is added, so that the later check sees only the nodes the hints
    // brought.
    const size_t shown = root->getChildren().size();
    hints().AddFixHint("fixed", 0xffffffffu);
    hints().addHintText("one", 0xffffffffu);
    // Gives "one" a second's lead over the next two, so that it expires alone.
    hints().Update(1.0f);
    hints().AddHint(0xffffffffu, "two %d", 2);
    hints().AddHint(0xffffffffu, "three %s", "3");
    const std::vector<int32_t> before = lineYs();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(before[0], CGameHint::kFirstLineY);
    EXPECT_LT(before[1], before[2]);
    EXPECT_LT(before[2], before[3]);

    hints().Update(3.0f);  // "one" has lived four seconds
    ASSERT_EQ(hints().hints().size(), 2u);
    EXPECT_EQ(hints().hints().front().text, u"two 2");
    // The fixed hint stays, "two 2" takes the place of "one", and "three 3" takes the place of
    // "two 2".
    EXPECT_EQ(lineYs(), (std::vector<int32_t>{before[0], before[1], before[2]}));

    // A second fixed hint replaces the first at once and lives 50 seconds.
    hints().AddFixHint("again", 0xffffffffu);
    EXPECT_EQ(hints().fixedHint().text, u"again");
    EXPECT_EQ(hints().fixedHint().lines.size(), 1u);
    // The three are "again", "two 2" and "three 3"; the node of the replaced fixed hint has left
    // the root.
    EXPECT_EQ(root->getChildren().size(), shown + 3);
    hints().Update(49.0f);
    EXPECT_EQ(hints().fixedHint().lines.size(), 1u);
    // Completes the 50 seconds of the fixed hint. The other two had already lived 3 and ran out
    // during the 49.
    hints().Update(1.0f);
    EXPECT_TRUE(hints().fixedHint().lines.empty());
    EXPECT_TRUE(hints().hints().empty());
}

TEST_P(GameHints, ScriptHooksTakeOverOrFallBack) {
    // The hook returns true only for 'mine'. True means the script has shown the text itself, so
    // no entry is made; false falls back to the built-in line.
    run("seen = {} Hint_Ball = { show = function(text, colour) seen[#seen + 1] = text return text == 'mine' end }");
    hints().addHintText("mine", 0xff00ff00u);
    EXPECT_TRUE(hints().hints().empty());
    hints().addHintText("", 0xff00ff00u);  // reaches the script, shows nothing
    EXPECT_TRUE(hints().hints().empty());
    hints().addHintText("yours", 0xff00ff00u);
    EXPECT_EQ(hints().hints().size(), 1u);
    run("assert(#seen == 3 and seen[2] == '' and seen[3] == 'yours')");

    run("Hint_Ball = { show = function() error('hook broke') end }");
    ScopedLogCapture log;
    hints().addHintText("shown", 0xff00ff00u);
    EXPECT_EQ(log.count("[LUA]error occurred when call CGameHint::addHint."), 1);
    // A failing hook counts as not taken: "shown" joins "yours" in the list.
    EXPECT_EQ(hints().hints().size(), 2u);
    run("Hint_Ball = nil Hint_GM = { show = function(text, colour) gmColour = colour return true end }");
    hints().AddFixHint("gm", 0x80123456u);
    EXPECT_TRUE(hints().fixedHint().lines.empty());
    // The hook for fixed hints gets the colour without its top byte: 0x80123456 arrives as
    // 0x123456.
    run("assert(gmColour == 0x123456)");
}

TEST_P(GameHints, TextsBeyondTheConversionLimitLiveWithoutLines) {
    hints().addHintText(std::string(600, 'x').c_str(), 0xffffffffu);
    ASSERT_EQ(hints().hints().size(), 1u);
    // The entry is still added and takes its place in the list, but has no node to draw.
    EXPECT_TRUE(hints().hints().front().lines.empty());
    ScopedLogCapture log;
    hints().AddHint(0xffffffffu, "%s", std::string(1024, 'y'));
    EXPECT_EQ(log.count("[CGameHint::AddHint]Not enough buffer."), 1);
    // Here the formatting itself fails, so unlike the text above no entry is added and the count
    // stays at 1.
    EXPECT_EQ(hints().hints().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Headless, GameHints, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
