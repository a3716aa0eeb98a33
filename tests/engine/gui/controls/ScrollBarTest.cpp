// The scroll bar (position, range, owner, input, pointer mapping, style) and
// the progress bar (fixed-point values, fill, style).
#include <tinyxml.h>

#include <climits>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/controls/ScrollBar.h"

namespace ferro::test {
namespace {

// An owner that records what its scroll bar tells it.
class GUI_scrollowner : public Widget {
public:
    void setScrollPosition(int32_t position, bool flag) override { told.emplace_back(position, flag); }
    std::vector<std::pair<int32_t, bool>> told;
};

class ScrollBarTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        kernel::l3Kernel_RegisterClass(
            "GUI_scrollowner", [] { return static_cast<kernel::l3Object*>(new GUI_scrollowner); },
            [](kernel::l3Object* o) { delete static_cast<GUI_scrollowner*>(o); },
            kernel::l3Object_ScriptInterface::instance());
        // A vertical bar at (100, 50), 15 x 200: arrows of 15 at either end,
        // a 170-pixel track and a 20-pixel thumb.
        bar = make<GUI_scrollbar>("scrollbar", "sb", {100, 50, 15, 200});
        ASSERT_NE(bar, nullptr);
        setGeometry(170, 20);
        bar->setMax(10);
    }
    void setGeometry(int32_t track, int32_t thumb) {
        ScrollPart parts[GUI_scrollbar::kPartCount];
        parts[0].drawn = {0, 0, 15, 7};  // never used for drawing: cleared
        parts[2].drawn = {0, 0, 15, 15};
        parts[3].drawn = {0, 185, 15, 15};
        parts[4].drawn = {0, 15, 15, track};
        parts[5].drawn = {0, 15, 15, thumb};
        bar->setPartGeometry(parts);
    }
    // The scroll events only, as (data1, data2).
    std::vector<std::pair<int32_t, int32_t>> scrolls() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const Ev& e : drain())
            if (e.type == GUIEVENT_SCROLL) out.emplace_back(e.data1, e.data2);
        return out;
    }
    int32_t at(int32_t clientY) const { return packPosition(105, 50 + clientY); }

    GUI_scrollbar* bar = nullptr;
    using Scrolls = std::vector<std::pair<int32_t, int32_t>>;
};

TEST_F(ScrollBarTest, PositionClampsPostsOnChangeAndTellsTheOwner) {
    auto* owner = make<GUI_scrollowner>("scrollowner", "grid", {0, 0, 50, 50});
    bar->setOwner(owner);
    bar->setPosition(5, false, false);
    EXPECT_TRUE(scrolls().empty());
    EXPECT_TRUE(owner->told.empty());

    bar->setPosition(12, true, true);
    EXPECT_EQ(bar->getPosition(), 10);
    EXPECT_EQ(scrolls(), (Scrolls{{10, 5}}));
    EXPECT_EQ(owner->told, (std::vector<std::pair<int32_t, bool>>{{10, true}}));
    bar->setPosition(12, true, true);
    EXPECT_TRUE(scrolls().empty()) << "no change, no event";
    EXPECT_EQ(owner->told.size(), 2u) << "the owner hears every call that asks for it";

    // setMax lowers the position silently; a maximum below the minimum and
    // a minimum above the maximum are refused; so is orientation 2.
    bar->setMax(3);
    EXPECT_EQ(bar->getPosition(), 3);
    EXPECT_TRUE(scrolls().empty());
    bar->setMin(2);
    bar->setMax(1);
    EXPECT_EQ(bar->getMax(), 3);
    bar->setMin(4);
    EXPECT_EQ(bar->getMin(), 2);
    bar->setPosition(-5, false, true);
    EXPECT_EQ(bar->getPosition(), 2);
    EXPECT_EQ(scrolls(), (Scrolls{{2, 3}}));
    bar->setOrientation(2);
    EXPECT_EQ(bar->getOrientation(), 1);
    bar->setOrientation(0);
    EXPECT_EQ(bar->getOrientation(), 0);

    // Not scrollable: nothing at all.
    bar->setScrollable(false);
    owner->told.clear();
    bar->setPosition(3, true, true);
    EXPECT_EQ(bar->getPosition(), 2);
    EXPECT_TRUE(scrolls().empty());
    EXPECT_TRUE(owner->told.empty());
    // setActive couples the widget's enable with the scrollable flag.
    bar->setActive(true);
    EXPECT_TRUE(bar->isScrollable());
    EXPECT_TRUE(bar->isEnabled());
    bar->setActive(false);
    EXPECT_FALSE(bar->isScrollable());
    EXPECT_EQ(bar->getState(), kStateDisable);

    // The two-argument form still places the widget.
    bar->setPosition(120, 60);
    EXPECT_EQ(bar->getRect(), (GuiRect{120, 60, 15, 200}));

    // An owner destroyed before its scroll bar is not reached.
    bar->setActive(true);
    manager_->destroyWidget(owner);
    bar->setPosition(3, true, true);
    EXPECT_EQ(bar->getOwner(), nullptr);
}

TEST_F(ScrollBarTest, ListenerRunsAfterAChangeThatPosts) {
    struct Count {
        int calls = 0;
        Widget* last = nullptr;
        void on(Widget* w) {
            ++calls;
            last = w;
        }
    } count;
    using Call = tollan::FuncPtrHelper<1, void, tollan::type_list<Widget*, tollan::null_type>>;
    auto* listener = new Call::VoidFuncPtr<Count>(&count, &Count::on);
    bar->setListener(listener);
    listener->release();  // the scroll bar holds the only count now
    bar->setPosition(4, false, true);
    bar->setPosition(4, false, true);
    bar->setPosition(6, false, false);
    EXPECT_EQ(count.calls, 1);
    EXPECT_EQ(count.last, bar);
    EXPECT_EQ(scrolls(), (Scrolls{{4, 0}}));
}

TEST_F(ScrollBarTest, WheelArrowsTrackAndThumbDrag) {
    // A wheel notch up at position 0 stays at 0 and posts nothing.
    manager_->onEvent(kInputWheel, 1, at(100), manager_.get());
    EXPECT_EQ(bar->getPosition(), 0);
    EXPECT_TRUE(scrolls().empty());
    manager_->onEvent(kInputWheel, -3, at(100), manager_.get());
    EXPECT_EQ(scrolls(), (Scrolls{{3, 0}}));
    // The wheel outside the bar is not its.
    EXPECT_EQ(manager_->onEvent(kInputWheel, -3, packPosition(400, 400), manager_.get()), kInputNotHandled);

    // Arrows: edges inclusive; the pressed part is kept for drawing.
    manager_->onEvent(kInputButtonDown, kMouseLeft, at(15), manager_.get());
    EXPECT_EQ(bar->getPressedPart(), 1);
    EXPECT_EQ(bar->getState(), kStateMouseDown);
    manager_->onEvent(kInputButtonDown, kMouseLeft, at(185), manager_.get());
    EXPECT_EQ(bar->getPressedPart(), 2);
    EXPECT_EQ(scrolls(), (Scrolls{{2, 3}, {3, 2}}));
    // Only the left button moves anything.
    manager_->onEvent(kInputButtonDown, kMouseRight, at(5), manager_.get());
    EXPECT_EQ(bar->getPosition(), 3);

    // A track press jumps: (y - 15 - 10) / (150 / 10).
    manager_->onEvent(kInputButtonDown, kMouseLeft, at(25 + 15 * 7 + 14), manager_.get());
    EXPECT_EQ(bar->getPosition(), 7);
    EXPECT_EQ(bar->getPressedPart(), 0);
    EXPECT_EQ(manager_->getCapture(), nullptr) << "a track press does not capture";

    // The thumb (moved to 16..36) starts a drag under capture; moves far
    // outside the window clamp; the release ends it.
    setGeometry(170, 20);
    ScrollPart parts[GUI_scrollbar::kPartCount];
    for (int i = 0; i < GUI_scrollbar::kPartCount; ++i) parts[i] = bar->getPart(i);
    parts[5].drawn = {0, 16, 15, 20};
    bar->setPartGeometry(parts);
    scrolls();
    manager_->onEvent(kInputButtonDown, kMouseLeft, at(30), manager_.get());
    EXPECT_EQ(manager_->getCapture(), bar);
    EXPECT_EQ(bar->getPosition(), 7) << "pressing the thumb moves nothing";
    manager_->onEvent(kInputMouseMove, kMouseLeft, packPosition(-300, -200), manager_.get());
    EXPECT_EQ(bar->getPosition(), 0);
    manager_->onEvent(kInputMouseMove, kMouseLeft, packPosition(900, 2000), manager_.get());
    EXPECT_EQ(bar->getPosition(), 10);
    manager_->onEvent(kInputMouseMove, kMouseLeft, at(25 + 15 * 4), manager_.get());
    EXPECT_EQ(bar->getPosition(), 4);
    manager_->onEvent(kInputButtonUp, kMouseLeft, at(25 + 15 * 4), manager_.get());
    EXPECT_EQ(manager_->getCapture(), nullptr);
    EXPECT_EQ(scrolls(), (Scrolls{{0, 7}, {10, 0}, {4, 10}}));

    // Disabled or hidden: not handled.
    bar->setActive(false);
    EXPECT_EQ(bar->onEvent(kInputWheel, 1, at(100), manager_.get()), kInputNotHandled);
    bar->setActive(true);
    bar->setShow(false);
    EXPECT_EQ(bar->onEvent(kInputWheel, 1, at(100), manager_.get()), kInputNotHandled);
}

// Built with the float-cast-overflow check: an empty range or a thumb that
// fills the track must not divide into infinity or NaN and convert it.
TEST_F(ScrollBarTest, PointerMappingTable) {
    struct Case {
        int32_t min, max, track, thumb, clientY, expected;
    };
    const Case cases[] = {
        {0, 10, 170, 20, 25, 0},                     // the track's start
        {0, 10, 170, 20, 25 + 15 * 3 + 14, 3},       // truncated
        {0, 10, 170, 20, 175, 10},                   // the track's end
        {5, 10, 170, 20, 25, 0},                     // 0 at the start whatever the minimum
        {5, 10, 170, 20, 25 + 30 * 2, 2},            // 150 / 5 = 30 per step
        {4, 4, 170, 20, 100, 4},                     // max == min: the minimum
        {0, 10, 20, 20, 100, 0},                     // thumb as long as the track
        {3, 10, 10, 20, 100, 3},                     // thumb longer than the track
        {INT_MIN, INT_MAX, 170, 20, 170, INT_MAX},   // a huge range converts within int
        {INT_MIN, INT_MAX, 170, 20, -30000, INT_MIN},
    };
    for (const Case& c : cases) {
        bar->setMax(INT_MAX);
        bar->setMin(c.min);
        bar->setMax(c.max);
        setGeometry(c.track, c.thumb);
        EXPECT_EQ(bar->positionAt(at(c.clientY)), c.expected)
            << c.min << ".." << c.max << " track " << c.track << " thumb " << c.thumb << " y " << c.clientY;
    }
    // Horizontal: the same along x with widths.
    bar->setMin(0);
    bar->setMax(10);
    bar->setOrientation(0);
    ScrollPart parts[GUI_scrollbar::kPartCount];
    parts[2].drawn = {0, 0, 15, 15};
    parts[4].drawn = {15, 0, 170, 15};
    parts[5].drawn = {15, 0, 20, 15};
    bar->setPartGeometry(parts);
    EXPECT_EQ(bar->positionAt(packPosition(100 + 25 + 15 * 6, 55)), 6);
    EXPECT_EQ(bar->getPart(0).drawn, (GuiRect{})) << "part 0's drawn rectangle is cleared";
}

TEST_F(ScrollBarTest, StyleReadsTheEightPiecesOfANormalSkinOnly) {
    TiXmlDocument& doc = manager_->styleDocument();
    doc.Parse(R"(<guistyles><gui guiname="scrollbar">
        <style name="default"><render mode="normal"/>
            <horbottom rect="1, 2, 3, 4"/><verbody rect="5, 6, 7, 8"/><vercursor rect="9, 10, 11, 12"/></style>
        <style name="Nine"><render mode="partition_nine"/><horbottom rect="7, 7, 7, 7"/></style>
    </gui></guistyles>)");
    manager_->rebuildStyleTable();
    bar->setStyleElement(manager_->getWidgetStyleNode("scrollbar"));
    bar->applyStyle("DEFAULT");
    EXPECT_EQ(bar->getRenderMode(), kSkinNormal);
    EXPECT_EQ(bar->getPieceRect(0), (GuiRect{1, 2, 3, 4}));
    EXPECT_EQ(bar->getPieceRect(6), (GuiRect{5, 6, 7, 8}));
    EXPECT_EQ(bar->getPieceRect(7), (GuiRect{9, 10, 11, 12}));
    bar->applyStyle("nine");
    EXPECT_EQ(bar->getRenderMode(), kSkinNine);
    EXPECT_EQ(bar->getPieceRect(0), (GuiRect{1, 2, 3, 4})) << "other skins read no pieces";
    bar->applyStyle("missing");
    EXPECT_EQ(bar->getStyleName(), "missing");
    EXPECT_EQ(bar->getRenderMode(), kSkinNine);
}

// --- progress bar ------------------------------------------------------------------

class BodyBar : public GUI_progressbar {
public:
    void setBody(int32_t width) { pieces_[kBodyPiece].w = width; }
};

TEST_F(ScrollBarTest, ProgressFillTable) {
    struct Case {
        int32_t min, max, pos, body, filled;
    };
    const Case cases[] = {
        {0, 200, 50, 100, 25},
        {100, 200, 150, 100, 150},  // the minimum is not taken off: past the body
        {7, 7, 3, 100, 100},        // an empty range fills the body
        {0, 100, 100, 100, 100},
        {0, 3, 1, 100, 33},  // truncated
        {0, 100, 0, 100, 0},
    };
    for (const Case& c : cases) {
        BodyBar progress;  // never counted: lives on the stack
        progress.setBody(c.body);
        progress.setValues(c.min, c.max, c.pos);
        EXPECT_EQ(progress.getPieceRect(GUI_progressbar::kBarPiece).w, c.filled)
            << c.min << ".." << c.max << " at " << c.pos;
        EXPECT_EQ(progress.getRawMax(), c.max << 8);
        EXPECT_EQ(progress.getMax(), c.max);
        EXPECT_EQ(progress.getPos(), c.pos);
    }
    BodyBar fresh;
    EXPECT_EQ(fresh.getRawMin(), 1);
    EXPECT_EQ(fresh.getRawMax(), 100);
    EXPECT_EQ(fresh.getRawPos(), 100);
    int32_t r = 0, g = 0, b = 0, a = 0;
    fresh.getColor(r, g, b, a);
    EXPECT_EQ((GuiColor{r, g, b, a}), (GuiColor{255, 255, 255, 255}));
}

TEST_F(ScrollBarTest, ProgressStyleStatesStartAtTheImageOrigin) {
    auto* progress = make<GUI_progressbar>("progressbar", "pb", {0, 0, 120, 20});
    ASSERT_NE(progress, nullptr);
    TiXmlDocument& doc = manager_->styleDocument();
    doc.Parse(R"(<guistyles><gui guiname="progressbar">
        <style name="plain"><render mode="normal"/>
            <enable rect="30, 40, 50, 10"/><mousedown rect="1, 1, 8, 9"/></style>
        <style name="plain"><disable rect="3, 3, 20, 5"/></style>
    </gui></guistyles>)");
    manager_->rebuildStyleTable();
    progress->setStyleElement(manager_->getWidgetStyleNode("progressbar"));
    progress->applyStyle("plain");
    EXPECT_EQ(progress->getRenderMode(), kSkinNormal);
    EXPECT_EQ(progress->getPieceRect(0), (GuiRect{0, 0, 50, 10}));
    EXPECT_EQ(progress->getPieceRect(3), (GuiRect{0, 0, 8, 9}));
    EXPECT_EQ(progress->getPieceRect(1), (GuiRect{0, 0, 20, 5})) << "every style of the name is read";
    // Input never reaches children: the bar answers as a plain widget.
    EXPECT_EQ(progress->onEvent(kInputWheel, 1, packPosition(5, 5), manager_.get()), kInputNotHandled);
}

}  // namespace
}  // namespace ferro::test
