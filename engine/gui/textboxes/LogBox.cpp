/*
 * Turns marked-up text into lines of styled runs and shows them through pooled labels beside a
 * companion scroll bar. Text from addLine or the caption passes through the parser, which appends
 * runs and carries color and link key along in a shared style. Layout measures the runs, breaks
 * long lines into continuation lines and sets the scroll range; placement then gives the labels of
 * the visible lines their rectangles. The view node keeps the order font, layout, placement, since
 * each step reads the results of the one before. Labels and face counts hang on the runs, so a
 * dropped line goes through releaseLine first.
 */
#include "engine/gui/textboxes/LogBox.h"

#include <algorithm>
#include <cctype>

#include "basic/font/FontApi.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Manager.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelServer.h"
#include "platform/Text.h"
#include "vfs/AbstractFS.h"

namespace vexel::engine {

namespace {

// Characters that do not map are replaced, and a conversion that fails as a whole gives empty
// text, so callers handle that case as if there were no text.
std::u16string wideOf(std::string_view narrow) {
    if (narrow.empty()) return {};
    return platform::toUtf16(narrow, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
}
std::string narrowOf(std::u16string_view wide) {
    if (wide.empty()) return {};
    return platform::fromUtf16(wide, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or("");
}

// Gives -1 for anything that is no hex digit; the color markup uses the sign to reject the whole
// code.
int32_t hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Reads "%d,%d,%d,%d" as the markup writes it (blanks before numbers
// allowed); false unless four numbers in int range and nothing else.
bool readFourInts(std::u16string_view text, int32_t out[4]) {
    size_t i = 0;
    for (int k = 0; k < 4; ++k) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        // Blanks may stand before a sign but not between it and its digits: " -5" reads as -5,
        // while "- 5" fails.
        bool negative = false;
        if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
        int64_t value = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            value = value * 10 + (text[i++] - u'0');
            // Tested after each digit, so the 64-bit value cannot overflow however many digits
            // follow. The magnitude is tested before the sign is applied, which makes -2147483648
            // fail too.
            if (value > INT32_MAX) return false;
        }
        out[k] = static_cast<int32_t>(negative ? -value : value);
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
        if (k < 3) {
            if (i >= text.size() || text[i] != u',') return false;
            ++i;
        }
    }
    // Anything left over fails the read, including a comma after the fourth number.
    return i == text.size();
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts to unsigned char are needed because std::tolower is undefined for negative values,
    // which a plain char above 127 may have.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The pending plain text of the parser and where it goes.
template <class Lines>
struct MarkupSink {
    // A reference to the caller's style: color and link changes outlive the parse and apply to the
    // next text as well.
    LogStyle& style;
    Lines& lines;
    std::u16string pending;

    LogLine& line() {
        if (lines.empty()) lines.emplace_back();
        return lines.back();
    }
    // Turns the pending text into a run with the style in force now, so it must be called before
    // the style changes. Carriage returns are dropped here, which lets "\r\n" act as the single
    // break "\n"; text made of nothing else gives no run.
    void flush() {
        std::erase(pending, u'\r');
        if (pending.empty()) return;
        LogRun run;
        run.text = std::move(pending);
        run.r = style.r;
        run.g = style.g;
        run.b = style.b;
        run.hyperKey = style.hyperKey;
        line().runs.push_back(std::move(run));
        pending.clear();
    }
    void newLine() {
        // Flushed first so that the pending text lands on the line being ended, not on the new
        // one.
        flush();
        line();  // a line break on an empty log ends a first, empty line
        lines.emplace_back();
    }
};

}  // namespace

// --- face table ---------------------------------------------------------------------

FaceTable& FaceTable::getInstance() {
    static FaceTable table;
    return table;
}

void FaceTable::registerFace(const char* name, const char* file, const GuiRect& source, int32_t width,
                             int32_t height) {
    if (!name || !*name) {
        kernel::logInfo("[FaceTable::registerFace] Invalid params.\r\n");
        return;
    }
    std::u16string wide = wideOf(name);
    // The first registration of a name wins; a later one with the same name is ignored without a
    // log entry.
    if (wide.empty() || faces_.count(wide)) return;
    faces_.emplace(std::move(wide), FaceEntry{file ? file : "", source, width, height});
}

// Null for an unknown name. Layout then gives the run no width or height, and fillWidget gives its
// label an empty texture file name.
const FaceEntry* FaceTable::findFace(std::u16string_view name) const {
    auto it = faces_.find(name);
    return it == faces_.end() ? nullptr : &it->second;
}

// --- markup --------------------------------------------------------------------------

bool isLogImageFileAllowed(std::string_view file) {
    std::string path(file);
    // Done before the checks, so that they deal with one kind of separator: "\Data\a.png" is
    // judged as "/Data/a.png", and the prefix test ignores case.
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!startsWithNoCase(path, "/data/")) return false;
    // Every part below "/data" must be a plain name.
    size_t start = 6;
    // The bound includes path.size() so that an ending slash still yields an empty last part:
    // "/data/a/" and "/data/" alone are both refused.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    // A file system mounted deeper than "/data" would serve the path
    // instead of the game data.
    kernel::l3KernelServer* server = kernel::l3Kernel_PeekServer();
    // Without a server, or with a file system of another type, the name checks above decide alone.
    auto* tree = server ? dynamic_cast<kernel::l3AbstractFS*>(server->getFileSystem()) : nullptr;
    if (tree) {
        for (const std::string& point : tree->mountPoints()) {
            if (point.size() <= 5 || !startsWithNoCase(point, "/data/")) continue;
            // The mount point must end at a path boundary: one at "/data/ui" refuses
            // "/data/ui/a.png" but leaves "/data/ui2/a.png" alone.
            if (startsWithNoCase(path, point) && (path.size() == point.size() || path[point.size()] == '/'))
                return false;
        }
    }
    return true;
}

namespace {

// The longest file part the image form takes: a longer one names no file
// and stays plain text, so no opener narrows or logs a whole text.
constexpr size_t kLongestImageFile = 260;

// The next occurrence of one unit at or after a position, remembered: a
// later search starting no further than the answer reuses it. Openers that
// never close then cost one walk of the text together, not one each.
struct NextUnit {
    std::u16string_view text;
    char16_t unit;
    size_t from = 0;
    size_t at = std::u16string_view::npos;
    bool known = false;

    size_t find(size_t start) {
        // The remembered answer holds for starts between `from` and `at`. After a search from 5
        // that found 20, a start of 12 returns 20 at once and 21 searches on. A result of npos
        // covers all later starts, since nothing lies beyond it.
        if (!known || start < from || start > at) {
            at = text.find(unit, start);
            from = start;
            known = true;
        }
        return at;
    }
};

// Scans from left to right and tries the markup forms in turn. A form that matches moves `i` past
// itself and continues; one that does not falls through, and its first character becomes plain
// text, so malformed markup shows as written. Every branch has to advance `i`, or the loop would
// not end.
template <class Lines>
void parseMarkupInto(std::u16string_view text, LogStyle& style, Lines& lines, const FaceTable& faces) {
    MarkupSink<Lines> sink{style, lines, {}};
    NextUnit nextClose{text, u']'}, nextGreater{text, u'>'};
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char16_t c = text[i];
        if (c == u'\n') {
            sink.newLine();
            ++i;
            continue;
        }
        if (c == u'\\' && i + 1 < n && text[i + 1] == u'n') {
            sink.newLine();
            i += 2;
            continue;
        }
        // The form takes 8 units, "\c" and six hex digits: "\cFF8000" sets red 255, green 128 and
        // blue 0. The length test keeps the digit reads inside the text.
        if (c == u'\\' && i + 1 < n && text[i + 1] == u'c' && n - i >= 8) {
            int32_t v[6];
            bool hex = true;
            // Once a digit is bad, the remaining entries of `v` stay unset; they are read only
            // when `hex` holds.
            for (int k = 0; k < 6; ++k) hex = hex && (v[k] = hexDigit(text[i + 2 + k])) >= 0;
            if (hex) {
                sink.flush();
                style.r = v[0] * 16 + v[1];
                style.g = v[2] * 16 + v[3];
                style.b = v[4] * 16 + v[5];
                i += 8;
                continue;
            }
        }
        if (c == u'#') {
            bool matched = false;
            // The shortest registered name wins. With faces "1" and "12", the text "#12" gives the
            // face "1" followed by the plain text "2".
            for (size_t len = 1; len <= 3 && i + 1 + len <= n; ++len) {
                const std::u16string_view name = text.substr(i + 1, len);
                if (!faces.findFace(name)) continue;
                sink.flush();
                LogRun run;
                run.image = true;
                run.text = name;
                sink.line().runs.push_back(std::move(run));
                i += 1 + len;
                matched = true;
                break;
            }
            if (matched) continue;
        }
        if (c == u'[' && i + 1 < n && text[i + 1] == u'#') {
            const size_t close = nextClose.find(i + 2);
            if (close != std::u16string_view::npos) {
                sink.flush();
                // The key applies to the runs that follow until another one replaces it. "[#]"
                // sets an empty key, which ends the link.
                style.hyperKey = text.substr(i + 2, close - i - 2);
                i = close + 1;
                continue;
            }
        }
        if (c == u'[' && i + 1 < n && text[i + 1] == u'<') {
            const size_t gt = nextGreater.find(i + 2);
            // The closing bracket is searched after the '>', so a bracket among the numbers does
            // not end the form. An example is "[<0,0,32,32>/data/a.png]", which shows a 32 by 32
            // part of the file.
            const size_t close = gt == std::u16string_view::npos ? gt : nextClose.find(gt + 1);
            int32_t rect[4];
            if (close != std::u16string_view::npos && close - gt - 1 <= kLongestImageFile &&
                readFourInts(text.substr(i + 2, gt - i - 2), rect)) {
                const std::u16string_view file = text.substr(gt + 1, close - gt - 1);
                const std::string narrowFile = narrowOf(file);
                if (isLogImageFileAllowed(narrowFile)) {
                    sink.flush();
                    LogRun run;
                    run.image = true;
                    run.textureFile = true;
                    run.text = file;
                    // Width and height become the run's size in the layout, so a negative one
                    // counts as 0 and a large one is cut to kLogImageMaxSide. The position is
                    // taken as written.
                    run.source = GuiRect{rect[0], rect[1], std::clamp(rect[2], 0, kLogImageMaxSide),
                                         std::clamp(rect[3], 0, kLogImageMaxSide)};
                    sink.line().runs.push_back(std::move(run));
                    i = close + 1;
                    continue;
                }
                // After a refusal the code falls through, and the form appears in the log as plain
                // text.
                kernel::logInfo("[GUI_editlog::addLine] Image file refused: %s\r\n", narrowFile.c_str());
            }
        }
        sink.pending.push_back(c);
        ++i;
    }
    sink.flush();
}

}  // namespace

// Appends to `lines`: text before the first break continues the last line already there, and a
// first line is made only when something needs it.
void parseLogMarkup(std::u16string_view text, LogStyle& style, std::vector<LogLine>& lines,
                    const FaceTable& faces) {
    parseMarkupInto(text, style, lines, faces);
}

void parseLogMarkup(std::u16string_view text, LogStyle& style, std::deque<LogLine>& lines, const FaceTable& faces) {
    parseMarkupInto(text, style, lines, faces);
}

// Finds how many leading units fit by halving steps, and expects widths that do not shrink as the
// length grows. With n 10, units 10 wide and 35 available, it tries 5 (too wide), then 3 (fits),
// then 4 (too wide), and returns 3. The search ends when a step of 1 crosses the limit or a width
// matches it exactly.
int32_t fitPrefix(int32_t n, int32_t available, const std::function<int32_t(int32_t)>& widthOf) {
    if (n <= 0) return 0;
    if (widthOf(n) <= available) return n;
    int32_t length = n;
    bool down = true;
    for (int32_t k = 1;; ++k) {
        // Steps run n/2, n/4 and so on and stay at 1 once the shift would give 0, so the search
        // can still walk to the limit. The test on k also keeps the shift below 31 bits.
        const int32_t step = (k >= 31 || n < (int32_t(1) << k)) ? 1 : (n >> k);
        const bool movedDown = down;
        length += down ? -step : step;
        // The full text is known to be too wide; nothing below 0 exists.
        const int32_t width = length >= n ? available + 1 : length <= 0 ? 0 : widthOf(length);
        if (width == available) return std::clamp(length, 0, n);
        if (width > available) {
            if (!movedDown && step == 1) return std::clamp(length - 1, 0, n);
            if (length < 2) return 0;
            down = true;
        } else {
            if (movedDown && step == 1) return std::max(length, 0);
            down = false;
        }
    }
}

// --- the log ------------------------------------------------------------------------

namespace {
// Any text with the font's full height: an accent above, a descender below.
constexpr char16_t kSampleText[] = u"\u00c1gjy";
constexpr int32_t kScrollBarSide = 15;
constexpr int32_t kScrollBarGap = 3;
}  // namespace

GUI_editlog::GUI_editlog() {
    // The runs show the text; the log's own caption is the markup.
    drawCaption_ = false;
    setTextColor(255, 228, 0, 255, kStateNormal);
    setTextColor(255, 126, 0, 255, kStateMouseOn);
    int32_t a = 0;
    // Text without color markup takes the log's own color, so the style is read after the colors
    // above are set.
    getColor(style_.r, style_.g, style_.b, a);
}

GUI_editlog::~GUI_editlog() = default;

void GUI_editlog::startLine() { lines_.emplace_back(); }

int32_t GUI_editlog::addLine(const char16_t* text, bool newLine, const char16_t* hyperKey, int32_t r, int32_t g,
                             int32_t b) {
    // Empty text changes nothing, not even when a new line is asked for.
    if (!text || !*text) return 0;
    // A negative component leaves the color of the earlier text in force. A color given here stays
    // in the style, so it also applies to later calls that pass none.
    if (r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0) {
        style_.r = r;
        style_.g = g;
        style_.b = std::min(b, 255);
    }
    // A null or empty key keeps the earlier link going; the markup "[#]" is what ends it.
    if (hyperKey && *hyperKey) style_.hyperKey = hyperKey;
    if (newLine || lines_.empty()) startLine();
    // The check above guarantees a line, so back() and `before - 1` are valid. firstRun marks
    // where the new runs begin, or faces already on that line would be counted twice.
    const size_t before = lines_.size();
    const size_t firstRun = lines_.back().runs.size();
    parseLogMarkup(text, style_, lines_, FaceTable::getInstance());
    // The last line before the text and every line the text added need
    // layout; the faces of the new runs are in use from now on.
    for (size_t i = before - 1; i < lines_.size(); ++i) {
        LogLine& line = lines_[i];
        line.needsLayout = true;
        for (size_t k = i == before - 1 ? firstRun : 0; k < line.runs.size(); ++k)
            if (line.runs[k].image && !line.runs[k].textureFile) ++faceUses_[line.runs[k].text];
    }
    // Must follow the counting: releaseLine takes the faces of dropped lines off the counts, so
    // they have to be in there first. The returned line count is the one after trimming.
    trim();
    contentChanged_ = true;
    return static_cast<int32_t>(lines_.size());
}

int32_t GUI_editlog::addLineA(const char* text, bool newLine, const char* hyperKey, int32_t r, int32_t g,
                              int32_t b) {
    // Null text or a null key becomes an empty string, which addLine treats the same as null.
    const std::u16string wide = text ? wideOf(text) : std::u16string();
    const std::u16string key = hyperKey ? wideOf(hyperKey) : std::u16string();
    return addLine(wide.c_str(), newLine, key.c_str(), r, g, b);
}

void GUI_editlog::trim() {
    // A maximum of 0 or less means no limit. With a maximum of 100 and 103 lines, the first three
    // go.
    if (maxLines <= 0 || static_cast<int32_t>(lines_.size()) <= maxLines) return;
    // Oldest first, in one erase: the kept lines move once.
    const auto excess = static_cast<std::ptrdiff_t>(lines_.size()) - maxLines;
    // Released before the erase, while the runs still lead to their labels and faces.
    for (std::ptrdiff_t i = 0; i < excess; ++i) releaseLine(lines_[size_t(i)]);
    lines_.erase(lines_.begin(), lines_.begin() + excess);
}

// Gives back what the line's runs hold but leaves the line in place. The caller has to drop it
// afterwards, because a second release would take its faces off the counts again.
void GUI_editlog::releaseLine(LogLine& line) {
    for (LogRun& run : line.runs) {
        if (run.image && !run.textureFile) {
            auto it = faceUses_.find(run.text);
            // A face that is no longer used leaves the map, so the map holds just the faces in
            // use.
            if (it != faceUses_.end() && --it->second <= 0) faceUses_.erase(it);
        }
        if (run.widget) {
            // Hidden before it goes to the pool, since placeLines reaches labels through the runs
            // and would not find this one any more.
            run.widget->setShow(false);
            freeLabels_.push_back(run.widget);
            run.widget = nullptr;
        }
    }
}

// Leaves style_ as it is: text added afterwards goes on with the last color and link key, unless
// the caller resets them as onCaptionChanged does.
void GUI_editlog::clear() {
    for (LogLine& line : lines_) releaseLine(line);
    lines_.clear();
    contentChanged_ = true;
    if (scrollBar_) scrollBar_->setPosition(0, true, true);
}

// The index counts lines as laid out, so each continuation of a wrapped line has its own.
void GUI_editlog::removeLine(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(lines_.size())) return;
    releaseLine(lines_[size_t(index)]);
    lines_.erase(lines_.begin() + index);
    contentChanged_ = true;
    if (!autoScroll_ && scrollBar_) {
        const int32_t position = scrollBar_->getPosition();
        if (position >= index && position > 0) scrollBar_->setPosition(position - 1, true, true);
    }
}

int32_t GUI_editlog::faceUseCount(const std::u16string& face) const {
    auto it = faceUses_.find(face);
    return it == faceUses_.end() ? 0 : it->second;
}

void GUI_editlog::setAutoScroll(bool on) {
    autoScroll_ = on;
    if (scrollBar_) scrollBar_->setDirty(true);
}

void GUI_editlog::setInsets(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    insets_[0] = left;
    insets_[1] = top;
    insets_[2] = right;
    insets_[3] = bottom;
    for (LogLine& line : lines_) line.needsLayout = true;
    contentChanged_ = true;
}

// --- widget operations ----------------------------------------------------------------

void GUI_editlog::releaseSubWidgets() {
    // Comes first because it hides labels and moves the scroll bar, which must still exist for
    // that.
    clear();
    Manager* manager = getManager();
    if (manager) {
        if (scrollBar_) manager->destroyWidget(scrollBar_.get());
        for (const WidgetRef& w : runWidgets_) manager->destroyWidget(w.get());
    }
    scrollBar_ = nullptr;
    runWidgets_.clear();
    // The pool refers to labels that runWidgets_ holds, so the two are emptied together.
    freeLabels_.clear();
}

void GUI_editlog::onCaptionChanged() {
    // Rebuilds the log from captionW_. The style goes back to the log's own color and no link key,
    // so unlike with addLine, nothing carries over from earlier text.
    clear();
    int32_t a = 0;
    getColor(style_.r, style_.g, style_.b, a);
    style_.hyperKey.clear();
    parseLogMarkup(captionW_, style_, lines_, FaceTable::getInstance());
    for (LogLine& line : lines_)
        for (const LogRun& run : line.runs)
            if (run.image && !run.textureFile) ++faceUses_[run.text];
    trim();
    contentChanged_ = true;
}

void GUI_editlog::prepareCaption() {
    std::u16string wide;
    for (size_t i = 0; i < lines_.size(); ++i) {
        // A break is written where a real line begins; continuation lines are joined without one,
        // so the caption does not depend on the box's width. Color and link markup is not written
        // back.
        if (i > 0 && !lines_[i].continuation) wide += u"\r\n";
        for (const LogRun& run : lines_[i].runs) wide += run.text;
    }
    captionW_ = wide;
    caption_ = narrowOf(wide);
}

void GUI_editlog::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Compared before the base call stores the new rectangle.
    const bool widthChanged = w != rect_.w;
    Container::setRect(x, y, w, h);
    if (widthChanged) {
        // Joins wrapped lines first, so that a wider box can draw text back up; otherwise each
        // continuation would stay a line of its own.
        joinContinuations();
        for (LogLine& line : lines_) line.needsLayout = true;
        contentChanged_ = true;
    }
    if (scrollBar_) setScrollBarLeft(scrollBarLeft_);
}

// Notes the change and nothing more. The next cull places the lines and reads the bar's position
// itself, so the arguments are not needed.
void GUI_editlog::setScrollPosition(int32_t, bool) { scrollChanged_ = true; }

void GUI_editlog::setShadow(int32_t mode) {
    Widget::setShadow(mode);
    for (const WidgetRef& w : runWidgets_) w->setShadow(mode);
}

int32_t GUI_editlog::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    if (kind == kInputWheel && hitTest(data2)) {
        // Subtracting makes a positive turn move toward the earlier lines. The event counts as
        // handled even when no scroll bar can be made.
        if (GUI_scrollbar* bar = getScrollBar()) bar->setPosition(bar->getPosition() - data1, true, true);
        return kInputHandled;
    }
    if (kind <= kInputWheel) {
        // Copied: a handler may hide or reuse labels.
        const std::vector<WidgetRef> runs = runWidgets_;
        for (const WidgetRef& w : runs)
            if (w->isShown() && w->onEvent(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

// --- scroll bar -------------------------------------------------------------------------

GUI_scrollbar* GUI_editlog::peekScrollBar() const { return scrollBar_.get(); }

GUI_scrollbar* GUI_editlog::getScrollBar() {
    if (scrollBar_) return scrollBar_.get();
    Manager* manager = getManager();
    if (!manager) return nullptr;
    const char* own = getObjectName();
    // A log without a name gets a bar without one, not a bar called "_scrollbar".
    const std::string name = own && *own ? std::string(own) + "_scrollbar" : std::string();
    // The bar is a child of the log's parent, so its rectangle uses the same coordinates as rect_
    // and can lie beside the log.
    Widget* made = manager->createWidget("scrollbar", name.empty() ? nullptr : name.c_str(), "", getParent(),
                                         GuiRect{0, 0, 11, 11}, kDefaultWindowLayer);
    scrollBar_ = dynamic_cast<GUI_scrollbar*>(made);
    if (!scrollBar_) {
        // A widget of another type is of no use here and is destroyed, not left in the parent.
        if (made) manager->destroyWidget(made);
        kernel::logInfo("[GUI_editlog::getScrollBar] Creating the scroll bar failed.\r\n");
        return nullptr;
    }
    scrollBar_->setOwner(this);
    scrollBar_->setOrientation(1);
    setScrollBarLeft(scrollBarLeft_);
    return scrollBar_.get();
}

void GUI_editlog::showScrollBar(bool show) {
    if (GUI_scrollbar* bar = getScrollBar()) bar->setShow(show);
}

void GUI_editlog::setScrollBarLeft(bool left) {
    // Stored even while there is no bar, as getScrollBar applies it on creation. For a log at x 10
    // and 200 wide, the bar sits at -5 on the left or at 213 on the right.
    scrollBarLeft_ = left;
    if (!scrollBar_) return;
    if (left)
        scrollBar_->setRect(rect_.x - kScrollBarSide, rect_.y, kScrollBarSide, rect_.h);
    else
        scrollBar_->setRect(rect_.x + rect_.w + kScrollBarGap, rect_.y, kScrollBarSide, rect_.h);
}

void GUI_editlog::placeScrollBar() {
    if (!getScrollBar()) return;
    scrollBar_->setShow(true);
    setScrollBarLeft(scrollBarLeft_);
}

int32_t GUI_editlog::scrollPosition() const { return scrollBar_ ? scrollBar_->getPosition() : 0; }

// --- layout -------------------------------------------------------------------------------

int32_t GUI_editlog::fitLine(const std::u16string& text, size_t from, int32_t available) {
    // Returns how many units from `from` on fit into `available`, or 0 when not even the first
    // does. It leaves their widths in prefixWidths_, and callers read the width of the fitted part
    // at index fit - 1, so those reads must come before the next call.
    const auto left = static_cast<int32_t>(text.size() - from);
    if (left <= 0) return 0;
    // Prefix widths never shrink as the prefix grows: once a measured
    // prefix is too wide, every longer one is too, and a line costs about
    // what it shows (doubling the measured span, at most twice that).
    constexpr int32_t kFirstSpan = 64;
    int32_t span = kFirstSpan;
    // Guesses the span from the last average width: 400 pixels at 10 per unit give 500 / 10 + 2 =
    // 52 units. The minimum of 2 also ensures that a surrogate pair forced onto a line by the
    // caller has its widths measured.
    if (unitWidthGuess_ > 0)
        span = static_cast<int32_t>(std::clamp<int64_t>(int64_t(available) * 5 / 4 / unitWidthGuess_ + 2, 2, 1 << 20));
    int32_t measured = std::min(left, span);
    for (;;) {
        prefixWidths_.resize(size_t(measured));
        GUIManager::measurePrefixWidths(text.c_str() + from, measured, font_.c_str(), prefixWidths_.data());
        // Measuring can stop once the text is covered or the last prefix is too wide.
        if (measured == left || prefixWidths_[size_t(measured) - 1] > available) break;
        measured = static_cast<int32_t>(std::min<int64_t>(left, int64_t(measured) * 2));
    }
    // Short spans do not change the guess, and the minimum of 1 keeps it usable as a divisor.
    if (measured >= 8) unitWidthGuess_ = std::max(1, prefixWidths_[size_t(measured) - 1] / measured);
    const int32_t* widths = prefixWidths_.data();
    // Lengths beyond the measured span are known to be too wide, so they need no measuring.
    // fitPrefix does not ask for length 0, which keeps the index at 0 or above.
    int32_t fit = fitPrefix(left, available, [widths, measured, available](int32_t length) {
        return length <= measured ? widths[length - 1] : available + 1;
    });
    // Never between the halves of a surrogate pair.
    if (fit > 0 && fit < left && text[from + size_t(fit)] >= 0xDC00 && text[from + size_t(fit)] <= 0xDFFF) --fit;
    return fit;
}

void GUI_editlog::updateFont() {
    for (const WidgetRef& w : runWidgets_) w->setFont(font_.c_str());
    // Needed before the measuring below, which depends on the shared character margin.
    useLabelMargin();
    int32_t bounds[4] = {0, 0, 0, 0};
    bool measured = false;
    if (auto* view = dynamic_cast<WidgetV*>(getViewNode()))
        measured = view->measureText(kSampleText, 3, font_.c_str(), bounds);
    else
        measured = GUIManager::measureText(kSampleText, 3, font_.c_str(), bounds);
    // A failed or empty measurement keeps the earlier line height.
    if (measured && bounds[3] > 0) lineHeight_ = bounds[3];
    for (LogLine& line : lines_) line.needsLayout = true;
    contentChanged_ = true;
    setFontDirty(false);
}

// Prefers a pooled label, which still carries the content of its last run; fillWidget replaces
// that. The result is null without a manager or when creation fails, and the run then takes its
// place in the layout without being drawn.
GUI_label* GUI_editlog::takeLabel() {
    if (!freeLabels_.empty()) {
        GUI_label* label = freeLabels_.back();
        freeLabels_.pop_back();
        return label;
    }
    Manager* manager = getManager();
    if (!manager) return nullptr;
    auto* label = dynamic_cast<GUI_label*>(
        manager->createWidget("label", nullptr, "", this, GuiRect{0, 0, 1, 1}, kDefaultWindowLayer));
    if (!label) return nullptr;
    // Stays hidden until placeLines has given it a rectangle.
    label->setShow(false);
    label->setAlignment(label->getAlignH(), 0);
    label->applyStyle("default");
    label->setFont(font_.c_str());
    label->setShadow(shadow_);
    // Turns the 0 to 1 components into 0 to 255, with 0.5 added for rounding: 0.5 becomes 128.
    label->setColor(int32_t(captionColor_[0] * 255.0f + 0.5f), int32_t(captionColor_[1] * 255.0f + 0.5f),
                    int32_t(captionColor_[2] * 255.0f + 0.5f), int32_t(captionColor_[3] * 255.0f + 0.5f));
    for (int32_t state : {kStateMouseOn, kStateMouseDown}) {
        const GuiColor& c = captionColors_[state];
        label->setTextColor(c.r, c.g, c.b, c.a, state);
    }
    // This list holds the label; the runs and the pool merely point to it.
    runWidgets_.emplace_back(label);
    return label;
}

void GUI_editlog::fillWidget(LogRun& run) {
    if (!run.widget) run.widget = takeLabel();
    GUI_label* label = run.widget;
    if (!label) return;
    if (run.image) {
        label->setText("");
        const FaceEntry* face = run.textureFile ? nullptr : FaceTable::getInstance().findFace(run.text);
        const std::string file = run.textureFile ? narrowOf(run.text) : face ? face->file : std::string();
        const GuiRect source = run.textureFile ? run.source : face ? face->source : GuiRect{};
        label->setCustomTextureFile(file.c_str());
        if (label->getImageTexture()) {
            label->setNormalImageRect(source.x, source.y, source.w, source.h);
            label->setDisableImageRect(source.x, source.y, source.w, source.h);
            label->setMouseOnImageRect(source.x, source.y, source.w, source.h);
            label->setMouseDownImageRect(source.x, source.y, source.w, source.h);
        }
    } else {
        // The text comes from layoutLine once it knows the part that stays
        // on this line: each text set converts it to the narrow caption.
        if (label->getImageTexture()) label->setImageTexture(nullptr);
        label->setTextColor(run.r, run.g, run.b, 255, 6);
        if (!run.hyperKey.empty()) {
            label->setTextColor(hyperColor_.r, hyperColor_.g, hyperColor_.b, hyperColor_.a, kStateMouseOn);
            label->setTextColor(hyperColor_.r, hyperColor_.g, hyperColor_.b, hyperColor_.a, kStateMouseDown);
        }
    }
    // Also set when empty, to replace the key of a pooled label's last run. Labels without a key
    // are then disabled.
    const std::string key = narrowOf(run.hyperKey);
    label->setHyperText(key.c_str());
    label->setEnable(label->hasHyperText());
}

void GUI_editlog::joinContinuations() {
    // `i` stays put after a join, so several continuations in a row gather in one line. The first
    // line has no predecessor and is left alone, even if a trim made a continuation the first.
    for (size_t i = 1; i < lines_.size();) {
        if (!lines_[i].continuation) {
            ++i;
            continue;
        }
        std::vector<LogRun> runs = std::move(lines_[i].runs);
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
        auto& into = lines_[i - 1].runs;
        for (LogRun& run : runs) into.push_back(std::move(run));
        lines_[i - 1].needsLayout = true;
    }
    // Split runs join their heads again; the tail's label goes back.
    for (LogLine& line : lines_) {
        std::vector<LogRun> joined;
        for (LogRun& run : line.runs) {
            if (run.splitTail && !joined.empty() && !joined.back().image) {
                joined.back().text += run.text;
                // The stored width belonged to the shorter text and must not be used for the
                // joined one.
                joined.back().fitPass = 0;
                if (run.widget) {
                    run.widget->setShow(false);
                    freeLabels_.push_back(run.widget);
                }
                continue;
            }
            // A tail whose head is gone, for example trimmed away, now starts a run of its own.
            run.splitTail = false;
            joined.push_back(std::move(run));
        }
        line.runs = std::move(joined);
    }
}

// Places runs from the left inset on until one does not fit, then moves the remainder into new
// lines right after this one. That insertion can invalidate references and iterators into lines_,
// so the caller has to fetch them again.
void GUI_editlog::layoutLine(size_t index) {
    const int32_t width = rect_.w;
    int32_t x = insets_[0];
    int32_t height = 0;
    LogLine& line = lines_[index];
    line.needsLayout = false;
    // Makes placeLines visit the labels at least once, even if the line turns out to be out of
    // view.
    line.labelsShown = true;
    // Index of the first run that moves to the next line; the number of runs means that none does.
    size_t moveFrom = line.runs.size();
    for (size_t k = 0; k < line.runs.size(); ++k) {
        LogRun& run = line.runs[k];
        fillWidget(run);
        if (run.image) {
            const FaceEntry* face = run.textureFile ? nullptr : FaceTable::getInstance().findFace(run.text);
            run.w = run.textureFile ? run.source.w : face ? face->width : 0;
            run.h = run.textureFile ? run.source.h : face ? face->height : 0;
            // An image wider than an empty line still takes that line.
            if (k > 0 && x + run.w > width - insets_[0] - insets_[2]) {
                moveFrom = k;
                break;
            }
        } else {
            const int32_t n = static_cast<int32_t>(run.text.size());
            // fitWidth counts only in the pass that stored it, which fitPass tells; the value 0
            // stands for no stored width. This spares a long wrapped text a second measurement of
            // its end.
            if (k == 0 && x == insets_[0] && run.fitPass == layoutPass_ && layoutPass_ != 0) {
                // The rest of a wrapped run, measured whole by the wrap.
                run.w = run.fitWidth;
                run.h = lineHeight_;
                if (GUI_label* label = run.widget) label->setTextW(run.text.c_str());
                run.x = x;
                x += run.w;
                height = std::max(height, run.h);
                continue;
            }
            int32_t fit = fitLine(run.text, 0, width - x);
            // When nothing fits, a run that starts further right moves down whole. At the left
            // inset it would fit no better on the next line, so one character is forced, or a
            // surrogate pair; otherwise the layout would add lines without end.
            if (fit == 0) {
                if (x != insets_[0]) {
                    if (run.widget) run.widget->setTextW(run.text.c_str());
                    moveFrom = k;
                    break;
                }
                fit = std::min(n, (n > 1 && run.text[1] >= 0xDC00 && run.text[1] <= 0xDFFF) ? 2 : 1);
            }
            // Read before wrapRun is called, as that measures again and overwrites prefixWidths_.
            run.w = fit > 0 ? prefixWidths_[size_t(fit) - 1] : 0;
            run.h = lineHeight_;
            if (fit < n) {
                wrapRun(index, k, size_t(fit));
                moveFrom = k + 1;
            }
            // Indexed afresh because wrapRun inserts into line.runs and may leave `run` dangling.
            // Its text is by now cut to the part that stays here.
            if (GUI_label* label = line.runs[k].widget) label->setTextW(line.runs[k].text.c_str());
        }
        LogRun& placed = line.runs[k];
        placed.x = x;
        x += placed.w;
        height = std::max(height, placed.h);
        if (moveFrom != line.runs.size()) break;
    }
    line.width = x;
    line.height = height;
    if (moveFrom < line.runs.size()) {
        LogLine tail;
        tail.continuation = true;
        tail.needsLayout = true;
        tail.runs.assign(std::make_move_iterator(line.runs.begin() + static_cast<std::ptrdiff_t>(moveFrom)),
                         std::make_move_iterator(line.runs.end()));
        line.runs.erase(line.runs.begin() + static_cast<std::ptrdiff_t>(moveFrom), line.runs.end());
        // One insertion for every line the wrap made: the lines after this
        // one move once.
        wrapLines_.push_back(std::move(tail));
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index + 1),
                      std::make_move_iterator(wrapLines_.begin()), std::make_move_iterator(wrapLines_.end()));
        // Left empty for the next line: one that moves runs without a wrap adds its tail to this
        // list without clearing it.
        wrapLines_.clear();
    }
}

// Splits run k at `fit`. The head stays, full lines of the rest go to wrapLines_ ready to insert,
// and the last part becomes run k + 1. With 100 characters, a head of 20 and room for 30 per line,
// two full lines are made from 20 and 50, and the last 20 characters remain as the rest.
void GUI_editlog::wrapRun(size_t index, size_t k, size_t fit) {
    LogLine& line = lines_[index];
    LogRun& run = line.runs[k];
    auto styled = [&run] {
        LogRun part;
        part.r = run.r;
        part.g = run.g;
        part.b = run.b;
        part.hyperKey = run.hyperKey;
        // Marks the part so that joinContinuations can append it to its head when the width
        // changes.
        part.splitTail = true;
        return part;
    };
    // The whole lines the rest fills, each from the left inset, found
    // before anything is made of them.
    const int32_t room = rect_.w - insets_[0];
    const size_t n = run.text.size();
    size_t from = fit;
    int32_t restWidth = -1;
    wrapPieces_.clear();
    for (;;) {
        const auto left = static_cast<int32_t>(n - from);
        int32_t length = fitLine(run.text, from, room);
        // Recorded only when the rest really fits; if its last character has to be forced below,
        // layoutLine measures it itself.
        if (left > 0 && length >= left) restWidth = prefixWidths_[size_t(left) - 1];
        // At least one character is taken, so `from` advances even in a box too narrow for any.
        if (length == 0) length = std::min(left, (left > 1 && run.text[from + 1] >= 0xDC00 &&
                                                  run.text[from + 1] <= 0xDFFF) ? 2 : 1);
        // The last part goes on with the runs after it.
        if (length >= left) break;
        wrapPieces_.push_back({from, length, prefixWidths_[size_t(length) - 1]});
        from += size_t(length);
    }
    // Lines the trim after the layout drops are never made: with this
    // line gone among them, the pieces right after it go too.
    size_t skip = 0;
    if (maxLines > 0) {
        // With a maximum of 10, ten lines, index 9 and 12 pieces, the total would be 23, so 13
        // must go. Ten of those are the lines up to this one, and the first 3 pieces are skipped.
        // The later trim drops the ten and keeps 9 pieces and the tail.
        const int64_t dropped = int64_t(lines_.size()) + int64_t(wrapPieces_.size()) + 1 - maxLines;
        if (dropped > int64_t(index) + 1)
            skip = static_cast<size_t>(std::min<int64_t>(int64_t(wrapPieces_.size()), dropped - int64_t(index) - 1));
    }
    wrapLines_.clear();
    for (size_t p = skip; p < wrapPieces_.size(); ++p) {
        const WrapPiece& piece = wrapPieces_[p];
        LogLine whole;
        whole.continuation = true;
        // Measured and filled already, so layoutLines passes over it.
        whole.needsLayout = false;
        LogRun part = styled();
        part.text.assign(run.text, piece.from, size_t(piece.length));
        fillWidget(part);
        if (part.widget) part.widget->setTextW(part.text.c_str());
        part.x = insets_[0];
        part.w = piece.width;
        part.h = lineHeight_;
        whole.width = part.x + part.w;
        whole.height = part.h;
        whole.runs.push_back(std::move(part));
        wrapLines_.push_back(std::move(whole));
    }
    LogRun rest = styled();
    rest.text.assign(run.text, from, std::u16string::npos);
    if (restWidth >= 0) {
        rest.fitPass = layoutPass_;
        rest.fitWidth = restWidth;
    }
    // Shortened after the pieces and the rest have been copied out of it. The insertion below may
    // move the runs, so `run` must not be used after it.
    run.text.resize(fit);
    run.text.shrink_to_fit();
    line.runs.insert(line.runs.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(rest));
}

void GUI_editlog::useLabelMargin() {
    // The character margin is one setting for every font; a text node sets
    // its own before it measures or draws. Runs are measured as their labels
    // will draw them, or a line would wrap at widths its labels do not have.
    if (!basic::vxFont_IsInitialized()) return;
    // Stays 0 while there is no label yet or its view is not a text segment.
    int32_t margin = 0;
    if (!runWidgets_.empty())
        if (auto* view = dynamic_cast<Ntextsegment*>(runWidgets_.front()->getViewNode()))
            margin = view->getCharMargin();
    basic::vxFont_SetCharMargin(margin);
}

void GUI_editlog::layoutLines() {
    useLabelMargin();
    // Skips 0 when the counter wraps around, because a fitPass of 0 marks a run without a stored
    // width.
    if (++layoutPass_ == 0) layoutPass_ = 1;
    if (laidOutWidth_ != rect_.w) {
        // A negative width means that nothing has been laid out yet, so there is nothing to join.
        if (laidOutWidth_ >= 0) joinContinuations();
        for (LogLine& line : lines_) line.needsLayout = true;
        laidOutWidth_ = rect_.w;
    }
    // Lines may grow while this runs: a wrapped tail is laid out next.
    // Laying out inserts lines, so the iterator is taken again after each.
    size_t i = 0;
    for (auto it = lines_.begin(); it != lines_.end(); ++it, ++i) {
        if (!it->needsLayout) continue;
        layoutLine(i);
        it = lines_.begin() + static_cast<std::ptrdiff_t>(i);
    }
    // Wrapping may have added lines beyond the maximum.
    trim();
    contentChanged_ = false;
    layoutChanged_ = true;
    // Comes after the trim, since the range depends on the final number of lines.
    updateScrollRange();
}

// The range is the number of lines minus those that fit from the top: ten lines of 20 without row
// space in a height of 100 give 5 that fit and a maximum of 5. Counting ends at the first line
// that does not fit, even if a later one is smaller.
void GUI_editlog::updateScrollRange() {
    contentWidth_ = 0;
    contentHeight_ = 0;
    int32_t fit = 0;
    int32_t bottom = 0;
    bool fitting = true;
    size_t i = 0;
    for (auto it = lines_.begin(); it != lines_.end(); ++it, ++i) {
        const LogLine& line = *it;
        contentWidth_ = std::max(contentWidth_, line.width);
        contentHeight_ += line.height + (i > 0 ? rowSpace_ : 0);
        bottom += line.height;
        if (fitting && bottom <= rect_.h)
            ++fit;
        else
            fitting = false;
        bottom += rowSpace_;
    }
    GUI_scrollbar* bar = getScrollBar();
    if (!bar) return;
    const int32_t count = static_cast<int32_t>(lines_.size());
    bar->setActive(fit < count);
    bar->setMax(count - fit);
    // With auto-scroll on, each layout moves the bar to its end.
    if (autoScroll_) bar->setPosition(count - fit, true, true);
}

void GUI_editlog::placeLines() {
    const int32_t first = std::max(0, scrollPosition());
    const int32_t room = rect_.h - insets_[1] - insets_[3];
    int32_t y = 0;
    bool showing = true;
    // By iterator: indexing a deque costs more than stepping through it.
    size_t i = 0;
    for (auto it = lines_.begin(); it != lines_.end(); ++it, ++i) {
        LogLine& line = *it;
        const bool shown = showing && static_cast<int32_t>(i) >= first && y + line.height <= room;
        // After the first line that does not fit, nothing below it is shown, so a smaller line
        // further down cannot appear behind a gap.
        if (static_cast<int32_t>(i) >= first && !shown) showing = false;
        // Lines that are out of view and already hidden are passed over, which keeps scrolling a
        // long log cheap.
        if (!shown && !line.labelsShown) continue;
        line.labelsShown = shown;
        for (LogRun& run : line.runs) {
            GUI_label* label = run.widget;
            if (!label) continue;
            if (shown) {
                // Unchanged rectangles stay: setting one makes the label
                // rebuild its quads.
                const GuiRect r{run.x, y + line.height - run.h, run.w, run.h};
                if (!(label->getRect() == r)) label->setRect(r.x, r.y, r.w, r.h);
                if (!label->isShown()) label->setShow(true);
            } else if (label->isShown()) {
                label->setShow(false);
            }
        }
        if (shown) y += line.height + rowSpace_;
    }
    scrollChanged_ = false;
    layoutChanged_ = false;
}

// Sets the state on each label with this key, so a link broken over several lines lights up as
// one.
void GUI_editlog::highlightHyper(const char* key, bool on) {
    if (!key || !*key) return;
    for (const WidgetRef& w : runWidgets_)
        if (w->hasHyperText() && w->getHyperText() == key) w->setState(on ? kStateMouseOn : kStateNormal);
}

// --- view node -------------------------------------------------------------------------------

bool GUIVNode_editlog::bindWidget(Widget* widget) {
    return dynamic_cast<GUI_editlog*>(widget) ? NodeContainerV::bindWidget(widget) : false;
}

void GUIVNode_editlog::layoutLines() {
    if (auto* log = dynamic_cast<GUI_editlog*>(widget_)) log->layoutLines();
}

void GUIVNode_editlog::placeLines() {
    if (auto* log = dynamic_cast<GUI_editlog*>(widget_)) log->placeLines();
}

void GUIVNode_editlog::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    auto* log = dynamic_cast<GUI_editlog*>(widget_);
    if (!log || !log->isVisible()) return;
    WidgetRef keep(log);
    bool changed = false;
    // The base clears the dirty flag and rebuilds the skin after this.
    if (log->isDirty()) changed = true;
    // updateFont marks the lines and the content as changed, so the layout below follows in the
    // same call.
    if (log->isFontDirty()) {
        log->updateFont();
        changed = true;
    }
    if (log->isContentChanged()) {
        log->layoutLines();
        changed = true;
    }
    if (changed || log->isScrollChanged()) log->placeLines();
    // The skin quads are built on the dirty flag, which the base clears.
    NodeContainerV::cullChildren(view, queue);
}

}  // namespace vexel::engine
