#pragma once
// The log box: a read-only, scrolling, multi-coloured text log (chat,
// system messages, combat logs). Each line is a list of runs (coloured text,
// clickable hyper text, inline face images) read from a small markup; runs
// are shown by pooled label children. Lines wrap to the log's width, the
// oldest go beyond the maximum, and the log can follow its newest line.
//
// The markup parser and the prefix search are free functions over plain
// records, so tests and the fuzzer drive them without widgets or fonts.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Container.h"

namespace vexel::engine {

class GUI_label;
class GUI_scrollbar;

// One face: an image file, the face's rectangle in it and its drawn size.
struct FaceEntry {
    std::string file;
    GuiRect source;
    int32_t width = 0;
    int32_t height = 0;
};

// The faces that "#" markup names, by wide name. The game fills it at
// start-up; nothing here removes single entries.
class FaceTable {
public:
    static FaceTable& getInstance();

    // Adds the face unless the name is taken (the first entry stays). The
    // narrow name is code page 936.
    void registerFace(const char* name, const char* file, const GuiRect& source, int32_t width, int32_t height);
    const FaceEntry* findFace(std::u16string_view name) const;
    void clear() { faces_.clear(); }
    size_t size() const { return faces_.size(); }

private:
    std::map<std::u16string, FaceEntry, std::less<>> faces_;
};

// One run of a line.
struct LogRun {
    bool image = false;
    // Text of a text run; the face name, or the texture file, of an image.
    std::u16string text;
    int32_t r = 255, g = 255, b = 255;
    std::u16string hyperKey;
    // Image runs of "[<x,y,w,h>file]" markup show a texture file.
    bool textureFile = false;
    GuiRect source;
    // The tail of a run that wrapping split: it joins its head again when
    // the line is laid out anew.
    bool splitTail = false;
    // Layout, in pixels relative to the line.
    int32_t x = 0, w = 0, h = 0;
    GUI_label* widget = nullptr;  // held by the log's run widget list
    // Set by wrapping when it measured the whole text as the start of a
    // line, in the layout pass `fitPass`: the next line takes it whole at
    // that width without measuring it again.
    uint32_t fitPass = 0;
    int32_t fitWidth = 0;
};

struct LogLine {
    int32_t width = 0;
    int32_t height = 0;
    bool needsLayout = true;
    // The wrapped tail of the line before it.
    bool continuation = false;
    // False once placing left every label of the line hidden: placing
    // passes such a line while it stays out of view.
    bool labelsShown = true;
    std::vector<LogRun> runs;
};

// The style the next text gets.
struct LogStyle {
    int32_t r = 255, g = 255, b = 255;
    std::u16string hyperKey;
};

// Image markup may name files only inside the game data, and no larger
// than this on either side: chat text from other players reaches the parser.
constexpr int32_t kLogImageMaxSide = 256;
// True for a file that image markup may show: its path, with "\" read as
// "/", lies below "/data/" (any case), has no "." or ".." part, and no mount
// point other than "/data" lies on it.
bool isLogImageFileAllowed(std::string_view file);

// Parses markup into `lines`: text continues the last line (a first line is
// started when there is none) and every line feed or "\n" starts a new one.
// `style` carries the colour and hyper key across calls. Carriage returns
// are dropped; markup that does not complete is plain text.
void parseLogMarkup(std::u16string_view text, LogStyle& style, std::vector<LogLine>& lines, const FaceTable& faces);
void parseLogMarkup(std::u16string_view text, LogStyle& style, std::deque<LogLine>& lines, const FaceTable& faces);

// The longest prefix of a text of n characters that fits in `available`
// pixels, by a halving search over prefix widths; `widthOf(L)` measures the
// first L characters. Always ends; 0 when not even one character fits.
int32_t fitPrefix(int32_t n, int32_t available, const std::function<int32_t(int32_t)>& widthOf);

class GUI_editlog : public Container {
public:
    GUI_editlog();
    ~GUI_editlog() override;

    // --- widget operations ---------------------------------------------------
    void releaseSubWidgets() override;
    // Re-parses the caption as the log's only text.
    void onCaptionChanged() override;
    // The caption from the runs: wrapped parts join, lines by "\r\n".
    void prepareCaption() override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void setScrollPosition(int32_t position, bool flag) override;
    void setShadow(int32_t mode) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // --- lines ---------------------------------------------------------------
    // The line count after trimming; 0 for an empty text. r, g, b set the
    // run colour when all lie in 0..255; a non-empty key makes what follows
    // hyper text. The text is markup: text typed by other players must
    // reach it with its "[" and "#" made harmless by the caller.
    int32_t addLine(const char16_t* text, bool newLine, const char16_t* hyperKey, int32_t r, int32_t g, int32_t b);
    int32_t addLineA(const char* text, bool newLine, const char* hyperKey, int32_t r, int32_t g, int32_t b);
    void clear();
    void removeLine(int32_t index);
    // A deque: trimming drops the oldest line without moving the others.
    const std::deque<LogLine>& getLines() const { return lines_; }
    int32_t getLineCount() const { return static_cast<int32_t>(lines_.size()); }

    // The maximum line count; 0 keeps every line.
    int32_t maxLines = 50;

    // --- settings ------------------------------------------------------------
    void setAutoScroll(bool on);
    bool isAutoScroll() const { return autoScroll_; }
    void setRowSpace(int32_t pixels) { rowSpace_ = pixels; }
    int32_t getRowSpace() const { return rowSpace_; }
    int32_t getLineHeight() const { return lineHeight_; }
    void setLineHeight(int32_t pixels) { lineHeight_ = pixels; }
    void setInsets(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void setHyperColor(int32_t r, int32_t g, int32_t b, int32_t a) { hyperColor_ = GuiColor{r, g, b, a}; }
    const GuiColor& getHyperColor() const { return hyperColor_; }
    void setBaseColor(int32_t r, int32_t g, int32_t b, int32_t a) { baseColor_ = GuiColor{r, g, b, a}; }
    const GuiColor& getBaseColor() const { return baseColor_; }
    void clearColorDirty() { captionColorDirty_ = false; }
    const LogStyle& getStyle() const { return style_; }

    // --- scroll bar ----------------------------------------------------------
    // Made on first use, beside the log under the log's parent.
    GUI_scrollbar* getScrollBar();
    GUI_scrollbar* peekScrollBar() const;
    void showScrollBar(bool show);
    void setScrollBarLeft(bool left);
    bool isScrollBarLeft() const { return scrollBarLeft_; }
    void placeScrollBar();

    // --- layout --------------------------------------------------------------
    // Run widgets take the log's font; the line height is measured anew and
    // every line is laid out again.
    void updateFont();
    // Wraps the lines that need it (and joins wrapped parts first where the
    // width changed); then the scroll range follows the content.
    void layoutLines();
    // Places the run widgets of the lines in view; hides the rest.
    void placeLines();
    bool isContentChanged() const { return contentChanged_; }
    bool isScrollChanged() const { return scrollChanged_; }
    int32_t getContentWidth() const { return contentWidth_; }
    int32_t getContentHeight() const { return contentHeight_; }

    // Every run widget whose hypertext is the key shows the mouse-on state
    // (on) or the normal one.
    void highlightHyper(const char* key, bool on);
    // How many shown lines use a face image (0 once none does).
    int32_t faceUseCount(const std::u16string& face) const;
    const std::vector<WidgetRef>& getRunWidgets() const { return runWidgets_; }

protected:
    void startLine();
    void trim();
    void releaseLine(LogLine& line);
    void joinContinuations();
    // Lays out one line; wrapped parts go to new continuation lines after
    // it: whole lines a long text run fills come laid out, the last part
    // goes on with the runs after it in a line still to lay out.
    void layoutLine(size_t index);
    void fillWidget(LogRun& run);
    // Splits text run k of line `index` after `fit` units: the whole lines
    // its rest fills wait in wrapLines_ (laid out), the last part follows
    // run k in the line.
    void wrapRun(size_t index, size_t k, size_t fit);
    GUI_label* takeLabel();
    // The longest prefix of text[from..] that fits `available` pixels (the
    // prefix search over the text as a text of its own), never splitting a
    // surrogate pair; 0 when nothing fits. Prefix widths are measured only
    // as far as a line can show, in prefixWidths_ (index L - 1 for L
    // units, from `from`), valid until the next call; they cover the
    // answer and at least one unit.
    int32_t fitLine(const std::u16string& text, size_t from, int32_t available);
    void useLabelMargin();
    void updateScrollRange();
    int32_t scrollPosition() const;

    int32_t rowSpace_ = 0;
    int32_t lineHeight_ = 14;
    int32_t insets_[4] = {0, 0, 0, 0};
    bool autoScroll_ = true;
    bool scrollBarLeft_ = false;
    utils::AutoRef<GUI_scrollbar> scrollBar_;
    GuiColor baseColor_{255, 228, 0, 255};
    GuiColor hyperColor_{255, 126, 0, 255};
    LogStyle style_;
    std::deque<LogLine> lines_;
    std::map<std::u16string, int32_t> faceUses_;
    std::vector<WidgetRef> runWidgets_;
    std::vector<GUI_label*> freeLabels_;
    std::vector<int32_t> prefixWidths_;
    // The mean width of a unit in the last measured text: the first span
    // fitLine measures is what the room holds at that width, with some over.
    int32_t unitWidthGuess_ = 0;
    // Counts layout passes (0 is none), for LogRun::fitPass.
    uint32_t layoutPass_ = 0;
    // Where a long text run breaks into whole lines; reused.
    struct WrapPiece {
        size_t from;
        int32_t length, width;
    };
    std::vector<WrapPiece> wrapPieces_;
    std::vector<LogLine> wrapLines_;
    bool contentChanged_ = false;
    bool layoutChanged_ = false;
    bool scrollChanged_ = false;
    int32_t laidOutWidth_ = -1;
    int32_t contentWidth_ = 0;
    int32_t contentHeight_ = 0;
};

// The log's view node: brings the layout up to date, then draws as every
// widget view does.
class GUIVNode_editlog : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void layoutLines();
    void placeLines();
};

}  // namespace vexel::engine
