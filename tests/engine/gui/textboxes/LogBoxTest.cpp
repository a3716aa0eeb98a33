// The log box on a headless screen with real fonts: wrapping by DejaVu Sans
// widths, trimming, line removal with the scroll position, the scroll range,
// faces from a PNG made by ImageMagick, and per device the colours of runs,
// the face image, a hovered hyper run and its click, through the window's
// message queue.
#include "engine/gui/InputScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/textboxes/LogBox.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using namespace platform;

constexpr Rgb kFace{255, 0, 255};

class LogScreen : public InputScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startScreen(GetParam());
        loadPlainStyles();
        ASSERT_TRUE(paint("face.png", {{{0, 0, 16, 16}, kFace}, {{16, 0, 16, 16}, Rgb{0, 255, 255}}}));
        FaceTable::getInstance().clear();
        FaceTable::getInstance().registerFace("ab", "/data/gui/face.png", {0, 0, 16, 16}, 16, 16);
    }
    void TearDown() override {
        FaceTable::getInstance().clear();
        InputScreenTest::TearDown();
    }

    GUI_editlog* makeLog(GuiRect rect, const char* name = "log") {
        auto* log = dynamic_cast<GUI_editlog*>(widget("editlog", name, rect));
        EXPECT_NE(log, nullptr);
        if (log) {
            EXPECT_NE(dynamic_cast<GUIVNode_editlog*>(log->getViewNode()), nullptr);
        }
        return log;
    }
    static int32_t width(const std::u16string& text) {
        int32_t bounds[4] = {0, 0, 0, 0};
        GUIManager::measureText(text.c_str(), int32_t(text.size()), "labelfont", bounds);
        return bounds[2];
    }
    // The display lines as text, "+" marking a continuation.
    static std::vector<std::string> shown(const GUI_editlog* log) {
        std::vector<std::string> out;
        for (const LogLine& line : log->getLines()) {
            std::u16string s = line.continuation ? u"+" : u"";
            for (const LogRun& run : line.runs) s += run.image ? u"<" + run.text + u">" : run.text;
            out.push_back(fromUtf16(s, CodePage::Utf8).value_or("?"));
        }
        return out;
    }
    static const Pixel& at(const std::vector<Pixel>& f, int32_t x, int32_t y) { return f[size_t(y * kW + x)]; }
    // The brightest pixel of a screen rectangle: a glyph's fully covered
    // centre shows the text colour itself.
    static Pixel brightest(const std::vector<Pixel>& f, GuiRect r) {
        Pixel best{0, 0, 0, 0};
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                const Pixel& p = at(f, x, y);
                if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
            }
        return best;
    }
    static ::testing::AssertionResult near(const Pixel& p, const Rgb& c, int tolerance) {
        if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << int(p.r) << "," << int(p.g) << "," << int(p.b) << " not " << hex(c);
    }
    // Glyph ink: the text colour times the glyph's coverage, which at
    // 14 pixels stays below full even at stroke centres. Each channel must
    // match the colour scaled by the coverage of its strongest channel.
    static ::testing::AssertionResult inkOf(const Pixel& p, const Rgb& c, int tolerance) {
        const int strongest = std::max({int(c.r), int(c.g), int(c.b)});
        const int seen = c.r == strongest ? p.r : c.g == strongest ? p.g : p.b;
        if (seen < strongest / 2)
            return ::testing::AssertionFailure() << "no ink: " << int(p.r) << "," << int(p.g) << "," << int(p.b);
        const double coverage = double(seen) / strongest;
        const Rgb scaled{uint8_t(std::lround(c.r * coverage)), uint8_t(std::lround(c.g * coverage)),
                         uint8_t(std::lround(c.b * coverage))};
        return near(p, scaled, tolerance);
    }
};

class LogLayout : public LogScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, LogLayout, ::testing::Values(false), [](const auto&) { return std::string("OpenGL"); });
class LogPixels : public LogScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, LogPixels, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

TEST_P(LogLayout, ALineTwiceTheWidthWrapsAndJoinsAgainWhenWidened) {
    const std::u16string text = u"The quick brown fox jumps over the lazy dog";
    const int32_t full = width(text);
    GUI_editlog* log = makeLog({50, 50, full / 2 + 6, 300});
    ASSERT_NE(log, nullptr);
    log->addLine(text.c_str(), true, nullptr, 255, 255, 255);
    draw();
    const auto wrapped = shown(log);
    ASSERT_EQ(wrapped.size(), 2u) << ::testing::PrintToString(wrapped) << " full " << full;
    EXPECT_EQ(wrapped[1][0], '+');
    EXPECT_EQ(wrapped[0] + wrapped[1].substr(1), "The quick brown fox jumps over the lazy dog");
    // Each display line fits the log; the first took the longest prefix.
    for (const LogLine& line : log->getLines()) EXPECT_LE(line.width, log->getRect().w);
    const std::u16string head = log->getLines()[0].runs[0].text;
    EXPECT_GT(width(head + text[head.size()]), log->getRect().w);
    // The second line sits below the first, the labels show the runs.
    GUI_label* second = log->getLines()[1].runs[0].widget;
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isShown());
    EXPECT_EQ(second->getRect().y, log->getLines()[0].height);

    log->setRect(50, 50, full + 20, 300);
    draw();
    EXPECT_EQ(shown(log), (std::vector<std::string>{"The quick brown fox jumps over the lazy dog"}));
    EXPECT_EQ(log->getLines()[0].runs.size(), 1u) << "split runs join again";
    EXPECT_FALSE(second->isShown() && second != log->getLines()[0].runs[0].widget) << "the tail's label is hidden";

    // A single character wider than the log still takes a line of its own.
    log->setRect(50, 50, 3, 300);
    log->clear();
    log->addLine(u"WW", true, nullptr, 255, 255, 255);
    draw();
    EXPECT_EQ(shown(log), (std::vector<std::string>{"W", "+W"}));
}

// A line of thousands of characters: every display line is the longest
// prefix of what is left that fits, pieces keep their order and style, and
// only the lines the cap keeps get labels. A run after it goes on in the
// last line.
TEST_P(LogLayout, ALongLineWrapsIntoTheLongestFittingPiecesAndKeepsOnlyCappedLines) {
    std::u16string text;
    while (text.size() < 6000) text += u"lorem ipsum 你好世界 dolor sit amet ";
    GUI_editlog* log = makeLog({50, 50, 120, 300});
    ASSERT_NE(log, nullptr);
    const size_t widgetsBefore = Widget::liveWidgetCount();
    const std::u16string markup = text + u"\\c00FF00end";
    for (int32_t cap : {50, 0}) {
        SCOPED_TRACE(cap);
        log->maxLines = cap;
        log->clear();
        log->addLine(markup.c_str(), true, nullptr, 255, 255, 255);
        draw();
        const auto& lines = log->getLines();
        ASSERT_GT(lines.size(), 100u * (cap == 0));
        if (cap > 0) {
            EXPECT_EQ(lines.size(), size_t(cap));
        }
        // The kept lines, joined, are the end of the text, then the green run.
        std::u16string joined;
        for (size_t i = 0; i < lines.size(); ++i) {
            const LogLine& line = lines[i];
            EXPECT_TRUE(line.continuation || (cap == 0 && i == 0)) << i;
            EXPECT_LE(line.width, log->getRect().w) << i;
            for (const LogRun& run : line.runs) joined += run.text;
            if (i + 1 < lines.size()) {
                // Longest fit: the next unit would not have fitted.
                ASSERT_EQ(line.runs.size(), 1u) << i;
                const std::u16string& piece = line.runs[0].text;
                EXPECT_EQ(line.runs[0].w, width(piece)) << i;
                EXPECT_GT(width(piece + lines[i + 1].runs[0].text[0]), log->getRect().w) << i;
                EXPECT_EQ(line.runs[0].r, 255);
            }
        }
        ASSERT_GE(joined.size(), 3u);
        EXPECT_EQ(joined, (cap == 0 ? text : text.substr(text.size() - (joined.size() - 3))) + u"end");
        const LogRun& last = lines.back().runs.back();
        EXPECT_EQ(last.text, u"end");
        EXPECT_EQ(last.g, 255);
        EXPECT_EQ(last.r, 0);
        if (cap > 0) {
            EXPECT_LT(Widget::liveWidgetCount() - widgetsBefore, 4u * size_t(cap));
        }
    }
    // Widened, the pieces join into one line again.
    log->maxLines = 0;
    log->setRect(50, 50, 100000, 300);
    draw();
    ASSERT_GE(log->getLines().size(), 1u);
    EXPECT_EQ(log->getLines()[0].runs[0].text, text);
}

TEST_P(LogLayout, TrimmingNewLineFlagAndCaption) {
    GUI_editlog* log = makeLog({50, 50, 400, 300});
    ASSERT_NE(log, nullptr);
    log->maxLines = 3;
    int32_t count = 0;
    for (const char16_t* t : {u"1", u"2", u"3", u"4", u"5"}) count = log->addLine(t, true, nullptr, -1, 0, 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(shown(log), (std::vector<std::string>{"3", "4", "5"}));
    EXPECT_EQ(log->addLine(u"", true, nullptr, 1, 2, 3), 0) << "an empty text is ignored";

    log->maxLines = 0;
    for (int i = 0; i < 60; ++i) log->addLine(u"x", true, nullptr, -1, 0, 0);
    EXPECT_EQ(log->getLineCount(), 63);

    log->clear();
    log->addLine(u"first", false, nullptr, -1, 0, 0);
    log->addLine(u" more", false, nullptr, -1, 0, 0);
    log->addLine(u"next", true, nullptr, -1, 0, 0);
    EXPECT_EQ(shown(log), (std::vector<std::string>{"first more", "next"}));
    // Colours out of range keep the current one.
    log->addLine(u"c", true, nullptr, 10, 20, 30);
    log->addLine(u"d", true, nullptr, 256, 0, 0);
    EXPECT_EQ(log->getLines().back().runs[0].r, 10);
    EXPECT_EQ(log->getLines().back().runs[0].b, 30);

    log->prepareCaption();
    EXPECT_EQ(log->getCaptionW(), u"first more\r\nnext\r\nc\r\nd");
    // A caption replaces the content, literal "%" included.
    log->setText("100% sure\\nline");
    EXPECT_EQ(shown(log), (std::vector<std::string>{"100% sure", "line"}));
}

TEST_P(LogLayout, ScrollRangeAutoScrollAndLineRemoval) {
    GUI_editlog* log = makeLog({50, 50, 300, 100});
    ASSERT_NE(log, nullptr);
    for (int i = 0; i < 20; ++i) log->addLine(u"line", true, nullptr, -1, 0, 0);
    draw();
    const int32_t h = log->getLineHeight();
    ASSERT_GT(h, 8);
    const int32_t fit = 100 / h;
    ASSERT_EQ(log->getLineCount(), 20);
    GUI_scrollbar* bar = log->peekScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->getObjectName(), "log_scrollbar");
    EXPECT_EQ(bar->getRect(), (GuiRect{50 + 300 + 3, 50, 15, 100}));
    EXPECT_TRUE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 20 - fit);
    EXPECT_EQ(bar->getPosition(), 20 - fit) << "auto scroll follows the newest line";
    EXPECT_FALSE(log->getLines()[0].runs[0].widget->isShown());
    EXPECT_TRUE(log->getLines()[19].runs[0].widget->isShown());
    log->setScrollBarLeft(true);
    EXPECT_EQ(bar->getRect(), (GuiRect{50 - 15, 50, 15, 100}));

    // Without auto scroll, removing a line at or above the position keeps
    // the same lines in view.
    log->setAutoScroll(false);
    bar->setPosition(2, true, true);
    draw();
    log->removeLine(0);
    EXPECT_EQ(bar->getPosition(), 1);
    log->removeLine(5);
    EXPECT_EQ(bar->getPosition(), 1) << "a line below the position leaves it";
    EXPECT_EQ(log->getLineCount(), 18);

    // The wheel over the log moves the bar.
    draw();
    wheel(-1, 100, 60);
    EXPECT_EQ(bar->getPosition(), 2);
    draw();
    EXPECT_TRUE(log->getLines()[2].runs[0].widget->isShown());
    EXPECT_FALSE(log->getLines()[1].runs[0].widget->isShown());
    // Back at the top, lines long out of view show again in their places
    // and the newest go.
    bar->setPosition(0, true, true);
    draw();
    for (int32_t i : {0, 1}) {
        const GUI_label* label = log->getLines()[size_t(i)].runs[0].widget;
        EXPECT_TRUE(label->isShown()) << i;
        EXPECT_EQ(label->getRect().y - log->getLines()[0].runs[0].widget->getRect().y, i * h) << i;
    }
    EXPECT_FALSE(log->getLines().back().runs[0].widget->isShown());

    // Fewer lines than fit: inactive and back at the top.
    log->clear();
    log->addLine(u"one", true, nullptr, -1, 0, 0);
    draw();
    EXPECT_FALSE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 0);
    EXPECT_EQ(bar->getPosition(), 0);
}

TEST_P(LogLayout, FacesComeFromThePngAndGoWithTheirLines) {
    GUI_editlog* log = makeLog({50, 50, 300, 200});
    ASSERT_NE(log, nullptr);
    log->maxLines = 2;
    log->addLine(u"hi #ab there", true, nullptr, -1, 0, 0);
    EXPECT_EQ(log->faceUseCount(u"ab"), 1);
    draw();
    const LogRun& face = log->getLines()[0].runs[1];
    ASSERT_TRUE(face.image);
    EXPECT_EQ(face.w, 16);
    EXPECT_EQ(face.h, 16);
    ASSERT_NE(face.widget, nullptr);
    ASSERT_NE(face.widget->getImageTexture(), nullptr);
    EXPECT_EQ(face.widget->getImageTexture()->GetWidth(), 64u);
    // The line is as tall as its tallest run.
    EXPECT_EQ(log->getLines()[0].height, std::max(16, log->getLineHeight()));
    log->addLine(u"a", true, nullptr, -1, 0, 0);
    log->addLine(u"b", true, nullptr, -1, 0, 0);
    EXPECT_EQ(log->faceUseCount(u"ab"), 0) << "trimming releases the face";
    EXPECT_EQ(shown(log), (std::vector<std::string>{"a", "b"}));
}

TEST_P(LogLayout, ImageMarkupRefusesFilesOfAnotherMountBelowData) {
    // A file system mounted at a folder of the tree's "/data" (made while
    // "/data" itself is not mounted) serves paths below it.
    std::filesystem::create_directories(host_.path() / "other");
    ASSERT_TRUE(kernel::l3Kernel_Unmount("/data"));
    kernel::l3Kernel_CreateDirectory("/data/mounted");
    const bool mounted =
        kernel::l3Kernel_Mount("/data/mounted", kernel::kMountHostFolder, (host_.path() / "other").string().c_str());
    const bool plain = isLogImageFileAllowed("/data/gui/face.png");
    const bool inMount = isLogImageFileAllowed("/data/mounted/face.png");
    const bool inMountCase = isLogImageFileAllowed("/DATA/Mounted/x/y.png");
    const bool besideMount = isLogImageFileAllowed("/data/mountedx/y.png");
    kernel::l3Kernel_Unmount("/data/mounted");
    ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host_.path().string().c_str()));
    ASSERT_TRUE(mounted);
    EXPECT_TRUE(plain);
    EXPECT_FALSE(inMount);
    EXPECT_FALSE(inMountCase);
    EXPECT_TRUE(besideMount);
}

TEST_P(LogPixels, RunColoursFaceImageAndHyperText) {
    GUI_editlog* log = makeLog({100, 100, 400, 200});
    ASSERT_NE(log, nullptr);
    log->setHyperColor(255, 126, 0, 255);
    log->addLine(u"\\cFF0000HHHH", true, nullptr, -1, 0, 0);
    log->addLine(u"\\c00FF00IIII #ab", true, nullptr, -1, 0, 0);
    log->addLine(u"\\c4080FFHHH [#7]Bob[#]", true, nullptr, -1, 0, 0);
    std::vector<Pixel> f = frame();
    const auto& lines = log->getLines();
    ASSERT_EQ(lines.size(), 3u);
    auto screenRect = [](const Widget* w) { return w->getScreenRect(); };
    EXPECT_TRUE(inkOf(brightest(f, screenRect(lines[0].runs[0].widget)), Rgb{255, 0, 0}, 2));
    EXPECT_TRUE(inkOf(brightest(f, screenRect(lines[1].runs[0].widget)), Rgb{0, 255, 0}, 2));
    EXPECT_TRUE(inkOf(brightest(f, screenRect(lines[2].runs[0].widget)), Rgb{64, 128, 255}, 2));
    // The face: 16 x 16 texels drawn 1:1, to its edges.
    const GuiRect faceRect = screenRect(lines[1].runs[1].widget);
    EXPECT_EQ(faceRect.w, 16);
    for (int32_t y = faceRect.y; y < faceRect.y + 16; ++y)
        for (int32_t x = faceRect.x; x < faceRect.x + 16; ++x)
            ASSERT_TRUE(near(at(f, x, y), kFace, 1)) << x << ", " << y;

    // Bob: the hyper run, in the run colour until the pointer is over it.
    GUI_label* bob = lines[2].runs[1].widget;
    ASSERT_EQ(lines[2].runs[1].text, u"Bob");
    const GuiRect bobRect = screenRect(bob);
    EXPECT_TRUE(inkOf(brightest(f, bobRect), Rgb{64, 128, 255}, 2));
    const int32_t cx = bobRect.x + bobRect.w / 2, cy = bobRect.y + bobRect.h / 2;
    mouse(WM_MOUSEMOVE, 0, cx, cy);
    EXPECT_EQ(gui->getHover(), bob);
    EXPECT_EQ(bob->getState(), kStateMouseOn);
    f = frame();
    EXPECT_TRUE(inkOf(brightest(f, bobRect), Rgb{255, 126, 0}, 2));
    events();
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, cx, cy);
    mouse(WM_LBUTTONUP, 0, cx, cy);
    bool hyper = false;
    for (const auto& [type, sender, data1] : events())
        if (type == GUIEVENT_HYPERTEXT) {
            EXPECT_EQ(sender, "log");
            hyper = true;
        }
    EXPECT_TRUE(hyper);
    EXPECT_EQ(log->getHyperText(), "7");
    // Leaving turns it back.
    mouse(WM_MOUSEMOVE, 0, 790, 590);
    EXPECT_EQ(bob->getState(), kStateNormal);
}

}  // namespace
}  // namespace ferro::test
