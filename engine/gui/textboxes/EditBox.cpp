#include "engine/gui/textboxes/EditBox.h"

#include <algorithm>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Manager.h"
#include "kernel/runtime/Time.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// Engine key codes the edit box answers.
enum EditKey : int32_t {
    kKeyBackspace = 1,
    kKeyEnter = 4,
    kKeyA = 44,
    kKeyDelete = 70,
    kKeyUp = 88,
    kKeyDown = 89,
    kKeyLeft = 90,
    kKeyRight = 91,
    kKeyHome = 93,
    kKeyEnd = 94,
    kKeyPageUp = 95,
    kKeyPageDown = 96,
    kKeyRightShift = 115,
    kKeyLeftShift = 116,
    kKeyRightControl = 117,
    kKeyLeftControl = 118,
};

constexpr char16_t kLineFeed = 10;
constexpr char16_t kCarriageReturn = 13;

uint32_t nowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

int32_t count(const std::vector<EditCell>& cells) { return static_cast<int32_t>(cells.size()); }

EditCell makeCell(char16_t c) {
    EditCell cell;
    if (c == kLineFeed) {
        cell.kind = EditCell::kLineBreak;
        cell.text = u"\r\n";
    } else {
        cell.kind = EditCell::kCharacter;
        cell.text = std::u16string(1, c);
    }
    return cell;
}

EditCell endOfText() {
    EditCell cell;
    cell.kind = EditCell::kEndOfText;
    return cell;
}

}  // namespace

int32_t EditLine::caretLimit() const {
    const int32_t n = count(cells);
    if (n == 0) return 0;
    return cells.back().kind == EditCell::kCharacter ? n : n - 1;
}

// --- clipboard face ------------------------------------------------------------------

bool EditClipboard::isEditable() { return edit_->isEnabled(); }
void EditClipboard::updateText() { edit_->prepareCaption(); }
std::u16string EditClipboard::getText() { return edit_->getCaptionW(); }
std::u16string EditClipboard::getSelectedText() { return edit_->getSelectedText(); }
void EditClipboard::removeSelection() { edit_->cutSelectedText(); }
void EditClipboard::insertText(const std::u16string& text) { edit_->insertText(text); }

IClipboardEdit* focusedEditClipboard() {
    GUIManager* gui = GUIManager::peekInstance();
    auto* edit = gui ? dynamic_cast<GUI_edit*>(gui->getFocusWidget()) : nullptr;
    return edit ? edit->clipboard() : nullptr;
}

// --- life ------------------------------------------------------------------------------

GUI_edit::GUI_edit() {
    setFocusable(true);
    setTabStop(true);
    setState(kStateNormal);
}

GUI_edit::~GUI_edit() {
    lines_.clear();
    pool_.clear();
    allLabels_.clear();
    scrollBar_ = nullptr;
    if (changeCallback_) changeCallback_->release();
}

void GUI_edit::releaseSubWidgets() {
    lines_.clear();
    if (Manager* manager = getManager()) {
        if (scrollBar_) manager->destroyWidget(scrollBar_.get());
        for (auto& label : allLabels_) manager->destroyWidget(label.get());
    }
    scrollBar_ = nullptr;
    pool_.clear();
    allLabels_.clear();
    setChangeCallback(nullptr);
}

void GUI_edit::setChangeCallback(EditChangeCallback* callback) {
    if (callback == changeCallback_) return;
    if (callback) callback->retain();
    if (changeCallback_) changeCallback_->release();
    changeCallback_ = callback;
}

void GUI_edit::fireChange() {
    if (!changeCallback_) return;
    EditChangeCallback* call = changeCallback_;
    call->retain();
    call->invoke();
    call->release();
}

// --- caption -------------------------------------------------------------------------

bool GUI_edit::acceptsChar(char16_t c) const {
    if (c == kLineFeed && !multiLine_) return false;
    if (maxLength_ > 0 && charCount_ >= maxLength_) return false;
    if (c == kCarriageReturn) return false;
    switch (editMode_) {
        case EDITMODE_ACCOUNT: return (c >= u'0' && c <= u'9') || (c >= 65 && c <= 122);
        case EDITMODE_PASSWORD: return c < 127;
        case EDITMODE_NUMBER: return c >= u'0' && c <= u'9';
        default: return true;
    }
}

void GUI_edit::onCaptionChanged() {
    if (maxLength_ > 0 && captionW_.size() > size_t(maxLength_)) {
        // Typed text: stored literally, never used as a format.
        const std::u16string kept = captionW_.substr(0, size_t(maxLength_));
        setTextW(kept.c_str());
        return;
    }
    textDirty_ = false;
    rebuildFromCaption();
    layoutDirty_ = true;
    setCaret(0, static_cast<int32_t>(captionW_.size()), false);
    caretMoved_ = true;
}

void GUI_edit::rebuildFromCaption() {
    clearText();
    lines_.clear();
    EditLine line;
    int32_t made = 0;
    for (char16_t c : captionW_) {
        if (!acceptsChar(c)) continue;
        line.cells.push_back(makeCell(c));
        ++made;
        // The length limit counts what is already in the document.
        charCount_ = made;
        if (c == kLineFeed) {
            lines_.push_back(std::move(line));
            line = EditLine();
        }
    }
    line.cells.push_back(endOfText());
    lines_.push_back(std::move(line));
    // The characters the document holds: refused ones (a carriage return
    // before a line feed, filtered modes) are not in it.
    charCount_ = made;
}

void GUI_edit::prepareCaption() {
    if (!textDirty_) return;
    textDirty_ = false;
    std::u16string joined;
    for (const EditLine& line : lines_)
        for (const EditCell& cell : line.cells) joined += cell.text;
    // Stored directly: the document already holds this text.
    caption_ = joined.empty()
                   ? std::string()
                   : platform::fromUtf16(joined, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or("");
    captionW_ = std::move(joined);
}

void GUI_edit::onFocus(bool) { refreshRequested_ = true; }

// --- scroll bar -------------------------------------------------------------------------

void GUI_edit::setMultiLine(bool on) {
    multiLine_ = on;
    getScrollBar(on);
}

GUI_scrollbar* GUI_edit::peekScrollBar() const { return scrollBar_.get(); }

GUI_scrollbar* GUI_edit::getScrollBar(bool show) {
    if (!scrollBar_) {
        Manager* manager = getManager();
        if (!manager) return nullptr;
        const char* own = getObjectName();
        const std::string name = own && *own ? std::string(own) + "_scrollbar" : std::string();
        Widget* made = manager->createWidget("scrollbar", name.empty() ? nullptr : name.c_str(), "", getParent(),
                                             GuiRect{rect_.x + rect_.w - kScrollBarWidth, rect_.y, kScrollBarWidth, rect_.h},
                                             getWindowZ());
        scrollBar_ = dynamic_cast<GUI_scrollbar*>(made);
        if (!scrollBar_) {
            if (made) manager->destroyWidget(made);
            return nullptr;
        }
        scrollBar_->setOwner(this);
        placeScrollBar();
    }
    scrollBar_->setShow(show);
    scrollBar_->setScrollable(false);
    return scrollBar_.get();
}

void GUI_edit::placeScrollBar() {
    if (!scrollBar_) return;
    scrollBar_->setRect(rect_.x + rect_.w + kScrollBarGap, rect_.y, scrollBar_->getRect().w, rect_.h);
}

void GUI_edit::setScrollBarWidth(int32_t width) {
    GUI_scrollbar* bar = scrollBar_ ? scrollBar_.get() : getScrollBar(true);
    if (!bar) return;
    const GuiRect& r = bar->getRect();
    bar->setRect(r.x, r.y, width, r.h);
    placeScrollBar();
}

void GUI_edit::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Container::setRect(x, y, w, h);
    placeScrollBar();
}

void GUI_edit::setScrollPosition(int32_t position, bool) { requestedTop_ = position; }

// --- labels ------------------------------------------------------------------------------

GUI_label* GUI_edit::takeLabel() {
    if (!pool_.empty()) {
        GUI_label* label = pool_.front();
        pool_.pop_front();
        return label;
    }
    Manager* manager = getManager();
    if (!manager) return nullptr;
    auto* label = dynamic_cast<GUI_label*>(manager->createWidget("label", nullptr, "", this, GuiRect{0, 0, 1, 1},
                                                                 kDefaultWindowLayer));
    if (!label) return nullptr;
    label->setShow(false);
    label->setAlignment(label->getAlignH(), 0);
    label->applyStyle("selected");
    label->setFont(font_.c_str());
    label->setColor(int32_t(captionColor_[0] * 255.0f + 0.5f), int32_t(captionColor_[1] * 255.0f + 0.5f),
                    int32_t(captionColor_[2] * 255.0f + 0.5f), int32_t(captionColor_[3] * 255.0f + 0.5f));
    allLabels_.emplace_back(label);
    return label;
}

void GUI_edit::recycle(EditCell& cell) {
    if (!cell.label) return;
    cell.label->setShow(false);
    pool_.push_back(cell.label);
    cell.label = nullptr;
}

void GUI_edit::measure(EditCell& cell) {
    cell.measured = true;
    cell.w = cell.h = 0;
    if (cell.kind == EditCell::kEndOfText) return;
    const char16_t* text = cell.kind == EditCell::kLineBreak ? u" "
                           : editMode_ == EDITMODE_PASSWORD   ? u"*"
                                                              : cell.text.c_str();
    int32_t bounds[4] = {0, 0, 0, 0};
    if (auto* view = dynamic_cast<WidgetV*>(getViewNode()))
        view->measureText(text, 1, font_.c_str(), bounds);
    else
        GUIManager::measureText(text, 1, font_.c_str(), bounds);
    cell.w = bounds[2];
    cell.h = bounds[3];
}

// --- document ------------------------------------------------------------------------------

void GUI_edit::ensureDocument() {
    if (!lines_.empty()) return;
    EditLine line;
    line.cells.push_back(endOfText());
    lines_.push_back(std::move(line));
}

void GUI_edit::clearText() {
    for (EditLine& line : lines_)
        for (EditCell& cell : line.cells) recycle(cell);
    lines_.clear();
    anchorLine_ = -1;
    endLine_ = -1;
    selectionDirty_ = true;
    caretLine_ = 0;
    caretColumn_ = 0;
    charCount_ = 0;
    layoutDirty_ = true;
    ensureDocument();
}

void GUI_edit::insertChar(char16_t c) {
    if (hasSelection()) {
        deleteSelection();
        textDirty_ = true;
    }
    if (!acceptsChar(c)) return;
    ensureDocument();
    textDirty_ = true;
    caretLine_ = std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1);
    if (caretColumn_ >= count(lines_[size_t(caretLine_)].cells)) {
        if (caretLine_ + 1 < int32_t(lines_.size())) {
            ++caretLine_;
            caretColumn_ = 0;
        } else {
            caretColumn_ = lines_[size_t(caretLine_)].caretLimit();
        }
    }
    EditLine& line = lines_[size_t(caretLine_)];
    line.cells.insert(line.cells.begin() + caretColumn_, makeCell(c));
    ++charCount_;
    line.dirty = true;
    layoutDirty_ = true;
    setCaret(caretLine_, caretColumn_ + 1, false);
    fireChange();
}

void GUI_edit::insertText(const std::u16string& text) {
    if (text.empty()) return;
    if (hasSelection()) {
        deleteSelection();
        fireChange();
    }
    ensureDocument();
    caretLine_ = std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1);
    int32_t column = caretColumn_;
    bool first = true;
    for (char16_t c : text) {
        if (!acceptsChar(c)) continue;
        if (first && column >= count(lines_[size_t(caretLine_)].cells)) {
            if (caretLine_ + 1 < int32_t(lines_.size())) {
                ++caretLine_;
                column = 0;
            } else {
                column = lines_[size_t(caretLine_)].caretLimit();
            }
        }
        first = false;
        EditLine& line = lines_[size_t(caretLine_)];
        line.cells.insert(line.cells.begin() + column, makeCell(c));
        ++column;
        ++charCount_;
    }
    lines_[size_t(caretLine_)].dirty = true;
    layoutDirty_ = true;
    setCaret(caretLine_, column, false);
    textDirty_ = true;
    fireChange();
}

void GUI_edit::insertTextA(const char* text) {
    if (!text || !*text) return;
    const std::u16string wide =
        platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
    insertText(wide);
}

void GUI_edit::appendText(const char* text, bool lineBreakFirst) {
    ensureDocument();
    const int32_t last = int32_t(lines_.size()) - 1;
    setCaret(last, count(lines_.back().cells) - 1, false);
    if (lineBreakFirst) insertChar(kLineFeed);
    insertTextA(text);
}

void GUI_edit::joinCaretLine() {
    while (caretLine_ + 1 < int32_t(lines_.size())) {
        EditLine& line = lines_[size_t(caretLine_)];
        if (!line.cells.empty() && line.cells.back().kind != EditCell::kCharacter) break;
        EditLine& next = lines_[size_t(caretLine_) + 1];
        line.cells.insert(line.cells.end(), next.cells.begin(), next.cells.end());
        line.dirty = true;
        lines_.erase(lines_.begin() + caretLine_ + 1);
    }
}

bool GUI_edit::deleteAtCaret() {
    ensureDocument();
    caretLine_ = std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1);
    int32_t line = caretLine_, column = caretColumn_ < 0 ? 0 : caretColumn_;
    if (column >= count(lines_[size_t(line)].cells)) {
        if (line + 1 >= int32_t(lines_.size())) return false;
        ++line;
        column = 0;
    }
    EditLine& target = lines_[size_t(line)];
    if (column >= count(target.cells)) return false;
    EditCell& cell = target.cells[size_t(column)];
    if (cell.kind == EditCell::kEndOfText) return false;
    recycle(cell);
    target.cells.erase(target.cells.begin() + column);
    --charCount_;
    target.dirty = true;
    layoutDirty_ = true;
    joinCaretLine();
    return true;
}

void GUI_edit::deleteForward() {
    textDirty_ = true;
    if (hasSelection()) {
        deleteSelection();
        fireChange();
        return;
    }
    deleteAtCaret();
    fireChange();
}

void GUI_edit::deleteBackward() {
    textDirty_ = true;
    if (hasSelection()) {
        deleteSelection();
        fireChange();
        return;
    }
    ensureDocument();
    int32_t line = std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1);
    int32_t target = std::min(caretColumn_, count(lines_[size_t(line)].cells)) - 1;
    if (target < 0) {
        if (line == 0) return;
        --line;
        target = count(lines_[size_t(line)].cells) - 1;
    }
    setCaret(line, target, false);
    deleteAtCaret();
    fireChange();
}

void GUI_edit::deleteSelection() {
    textDirty_ = true;
    if (anchorLine_ < 0 || endLine_ < 0) return;
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    orderedSelection(sl, sc, el, ec);
    ensureDocument();
    const int32_t lastLine = int32_t(lines_.size()) - 1;
    sl = std::clamp(sl, 0, lastLine);
    el = std::clamp(el, 0, lastLine);
    setCaret(sl, sc, false);
    layoutDirty_ = true;
    auto removeCells = [this](EditLine& line, int32_t from, int32_t to) {
        from = std::clamp(from, 0, count(line.cells));
        to = std::clamp(to, from, count(line.cells));
        for (int32_t i = from; i < to; ++i) recycle(line.cells[size_t(i)]);
        charCount_ -= to - from;
        line.cells.erase(line.cells.begin() + from, line.cells.begin() + to);
        line.dirty = true;
    };
    if (sl == el) {
        EditLine& line = lines_[size_t(sl)];
        removeCells(line, sc, ec);
        if (line.cells.empty()) {
            lines_.erase(lines_.begin() + sl);
            ensureDocument();
        } else if (line.cells.back().kind == EditCell::kCharacter && sl + 1 < int32_t(lines_.size())) {
            EditLine& next = lines_[size_t(sl) + 1];
            line.cells.insert(line.cells.end(), next.cells.begin(), next.cells.end());
            lines_.erase(lines_.begin() + sl + 1);
        }
    } else {
        removeCells(lines_[size_t(sl)], sc, count(lines_[size_t(sl)].cells));
        removeCells(lines_[size_t(el)], 0, ec);
        for (int32_t l = el - 1; l > sl; --l) {
            removeCells(lines_[size_t(l)], 0, count(lines_[size_t(l)].cells));
            lines_.erase(lines_.begin() + l);
        }
        EditLine& start = lines_[size_t(sl)];
        if (start.cells.empty() || start.cells.back().kind != EditCell::kLineBreak) {
            EditLine& end = lines_[size_t(sl) + 1];
            start.cells.insert(start.cells.end(), end.cells.begin(), end.cells.end());
            lines_.erase(lines_.begin() + sl + 1);
        }
    }
    caretLine_ = std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1);
    clearSelection();
}

// --- selection ------------------------------------------------------------------------------

bool GUI_edit::hasSelection() const {
    return anchorLine_ >= 0 && endLine_ >= 0 && (anchorLine_ != endLine_ || anchorColumn_ != endColumn_);
}

void GUI_edit::orderedSelection(int32_t& sl, int32_t& sc, int32_t& el, int32_t& ec) const {
    sl = anchorLine_, sc = anchorColumn_, el = endLine_, ec = endColumn_;
    if (el < sl || (el == sl && ec < sc)) {
        std::swap(sl, el);
        std::swap(sc, ec);
    }
}

void GUI_edit::beginSelection() {
    if (anchorLine_ != -1) return;
    anchorLine_ = endLine_ = caretLine_;
    anchorColumn_ = endColumn_ = caretColumn_;
}

void GUI_edit::clearSelection() {
    if (anchorLine_ == -1) return;
    anchorLine_ = -1;
    endLine_ = -1;
    selectionDirty_ = true;
}

void GUI_edit::collapseSelection() {
    endLine_ = caretLine_;
    endColumn_ = caretColumn_;
    selectionDirty_ = true;
}

const std::u16string& GUI_edit::getSelectedText() {
    selectedText_.clear();
    if (!hasSelection() || editMode_ == EDITMODE_PASSWORD) return selectedText_;
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    orderedSelection(sl, sc, el, ec);
    for (int32_t l = std::max(sl, 0); l <= el && l < int32_t(lines_.size()); ++l) {
        const auto& cells = lines_[size_t(l)].cells;
        const int32_t from = l == sl ? std::max(sc, 0) : 0;
        const int32_t to = l == el ? std::min(ec, count(cells)) : count(cells);
        for (int32_t i = from; i < to; ++i) selectedText_ += cells[size_t(i)].text;
    }
    return selectedText_;
}

const std::u16string& GUI_edit::cutSelectedText() {
    getSelectedText();
    const std::u16string taken = selectedText_;
    deleteSelection();
    fireChange();
    selectedText_ = taken;
    return selectedText_;
}

void GUI_edit::selectAll() {
    ensureDocument();
    anchorLine_ = 0;
    anchorColumn_ = 0;
    endLine_ = int32_t(lines_.size()) - 1;
    endColumn_ = count(lines_.back().cells) - 1;
    selectionDirty_ = true;
    for (int32_t l = topLine_; l <= bottomLine_ && l < int32_t(lines_.size()); ++l) lines_[size_t(l)].dirty = true;
    layoutDirty_ = true;
}

void GUI_edit::positionOf(int32_t index, int32_t& line, int32_t& column) const {
    int32_t seen = 0;
    for (size_t l = 0; l < lines_.size(); ++l) {
        const int32_t n = count(lines_[l].cells);
        if (index < seen + n) {
            line = int32_t(l);
            column = index - seen;
            return;
        }
        seen += n;
    }
    line = lines_.empty() ? 0 : int32_t(lines_.size()) - 1;
    column = lines_.empty() ? 0 : count(lines_.back().cells) - 1;
}

void GUI_edit::selectRange(int32_t first, int32_t last) {
    ensureDocument();
    positionOf(std::max(first, 0), anchorLine_, anchorColumn_);
    positionOf(std::max(last, 0), endLine_, endColumn_);
    selectionDirty_ = true;
}

// --- caret ------------------------------------------------------------------------------------

int32_t GUI_edit::caretX() {
    if (lines_.empty()) return 0;
    EditLine& line = lines_[size_t(std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1))];
    int32_t x = 0;
    const int32_t n = std::min(caretColumn_, count(line.cells));
    for (int32_t i = 0; i < n; ++i) {
        EditCell& cell = line.cells[size_t(i)];
        if (!cell.measured) measure(cell);
        x += cell.w + charSpacing_;
    }
    return x;
}

void GUI_edit::setCaret(int32_t line, int32_t column, bool extend) {
    if (extend)
        beginSelection();
    else
        clearSelection();
    ensureDocument();
    line = std::clamp(line, 0, int32_t(lines_.size()) - 1);
    column = std::max(column, 0);
    EditLine& target = lines_[size_t(line)];
    if (line != caretLine_ && column >= count(target.cells)) column = target.caretLimit();
    caretLine_ = line;
    caretColumn_ = column;
    const int32_t x = caretX();
    if (x < scrollOffset_) requestedFirstColumn_ = std::max(column - 3, 0);
    if (x + 1 >= scrollOffset_ + rect_.w) requestedLastColumn_ = std::min(column + 3, count(target.cells) - 1);
    if (line < topLine_) requestedTop_ = line;
    if (line > bottomLine_) requestedBottom_ = line;
    caretMoved_ = true;
    if (extend) {
        endLine_ = line;
        endColumn_ = column;
        selectionDirty_ = true;
    } else {
        clearSelection();
    }
}

void GUI_edit::placeCaretAt(int32_t x, int32_t y, bool extend) {
    ensureDocument();
    screenToClient(&x, &y);
    const int32_t last = int32_t(lines_.size()) - 1;
    int32_t line = 0;
    if (y < 0) {
        line = topLine_ > 0 ? topLine_ - 1 : topLine_;
    } else if (y > rect_.h) {
        line = bottomLine_ < last ? bottomLine_ + 1 : last;
    } else {
        const int32_t row = lineHeight_ + rowSpace_;
        line = last;
        for (int32_t l = topLine_, bottom = row; l <= last; ++l, bottom += row)
            if (bottom >= y) {
                line = l;
                break;
            }
    }
    line = std::clamp(line, 0, last);
    EditLine& target = lines_[size_t(line)];
    int32_t column = target.caretLimit();
    int32_t running = 0;
    for (int32_t i = 0; i < count(target.cells); ++i) {
        EditCell& cell = target.cells[size_t(i)];
        if (!cell.measured) measure(cell);
        if (running + cell.w / 2 >= x + scrollOffset_) {
            column = i;
            break;
        }
        running += cell.w + charSpacing_;
    }
    setCaret(line, column, extend);
}

const EditCell* GUI_edit::hitTest(int32_t x, int32_t y, int32_t* outLine, int32_t* outColumn) {
    screenToClient(&x, &y);
    if (x < 0 || y < 0 || x > rect_.w || y > rect_.h) return nullptr;
    const int32_t row = lineHeight_ + rowSpace_;
    for (int32_t l = topLine_, top = 0; l <= bottomLine_ && l < int32_t(lines_.size()); ++l, top += row) {
        if (y > top + row) continue;
        EditLine& line = lines_[size_t(l)];
        int32_t running = 0;
        for (int32_t i = 0; i < count(line.cells); ++i) {
            EditCell& cell = line.cells[size_t(i)];
            if (!cell.measured) measure(cell);
            if (running + cell.w / 2 >= x + scrollOffset_) {
                if (outLine) *outLine = l;
                if (outColumn) *outColumn = i;
                return &cell;
            }
            running += cell.w + charSpacing_;
        }
        return nullptr;
    }
    return nullptr;
}

// --- input ---------------------------------------------------------------------------------------

bool GUI_edit::shiftDown(Manager* manager) const {
    return manager && (manager->isKeyDown(kKeyRightShift) || manager->isKeyDown(kKeyLeftShift));
}

int32_t GUI_edit::onKey(int32_t key, Manager* manager) {
    const bool shift = shiftDown(manager);
    const bool ctrl = manager && (manager->isKeyDown(kKeyRightControl) || manager->isKeyDown(kKeyLeftControl));
    ensureDocument();
    const int32_t limit = lines_[size_t(std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1))].caretLimit();
    switch (key) {
        case kKeyBackspace: deleteBackward(); return kInputHandled;
        case kKeyEnter:
            if (!multiLine_ || ctrl) return kInputNotHandled;
            insertChar(kLineFeed);
            return kInputHandled;
        case kKeyA:
            if (!ctrl) return kInputNotHandled;
            selectAll();
            return kInputHandled;
        case kKeyDelete: deleteForward(); return kInputHandled;
        case kKeyUp:
            if (!multiLine_) return kInputNotHandled;
            setCaret(caretLine_ - 1, caretColumn_, shift);
            return kInputHandled;
        case kKeyDown:
            if (!multiLine_) return kInputNotHandled;
            setCaret(caretLine_ + 1, caretColumn_, shift);
            return kInputHandled;
        case kKeyLeft: setCaret(caretLine_, caretColumn_ - 1, shift); return kInputHandled;
        case kKeyRight: setCaret(caretLine_, std::min(caretColumn_ + 1, limit), shift); return kInputHandled;
        case kKeyHome: setCaret(caretLine_, 0, shift); return kInputHandled;
        case kKeyEnd: setCaret(caretLine_, limit, shift); return kInputHandled;
        case kKeyPageUp:
            if (!multiLine_) return kInputNotHandled;
            setCaret(caretLine_ + topLine_ - bottomLine_ - 1, caretColumn_, shift);
            return kInputHandled;
        case kKeyPageDown:
            if (!multiLine_) return kInputNotHandled;
            setCaret(caretLine_ + bottomLine_ - topLine_ + 1, caretColumn_, shift);
            return kInputHandled;
        default: return kInputNotHandled;
    }
}

int32_t GUI_edit::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (!isVisible() || !enabled_) return kInputNotHandled;
    WidgetRef keep(this);
    const int32_t px = positionX(data2), py = positionY(data2);
    if (manager && manager->getCapture() == this) {
        if (kind == kInputButtonUp) {
            setState(kStateNormal);
            manager->setCapture(nullptr);
            if (hitTest(data2) && nowMs() - mouseDownTime_ <= kClickMs)
                postClick(data1, data2, data1, manager, kEditDoubleClickMs);
        } else if (kind == kInputMouseMove) {
            beginSelection();
            placeCaretAt(px, py, true);
        }
        return kInputHandled;
    }
    const bool inside = hitTest(data2);
    switch (kind) {
        case kInputMouseMove:
            if (!inside) return kInputNotHandled;
            if (manager) manager->setHover(this, -1, data2);
            return kInputHandled;
        case kInputButtonDown: {
            if (!inside) return kInputNotHandled;
            setState(kStateMouseDown);
            if (manager) {
                manager->setCapture(this);
                manager->setFocus(this);
                manager->postEvent(GUIEVENT_PRESS, data1, data2, this);
                manager->postEvent(data1 == kMouseLeft ? GUIEVENT_MOUSELEFTDOWN : GUIEVENT_MOUSERIGHTDOWN, -1, data2,
                                   this);
            }
            mouseDownTime_ = nowMs();
            invokeListener();
            const bool extend = shiftDown(manager);
            if (extend) beginSelection();
            placeCaretAt(px, py, extend);
            return kInputHandled;
        }
        case kInputWheel:
            if (!inside || !scrollBar_) return kInputNotHandled;
            scrollBar_->setPosition(int32_t(std::clamp<int64_t>(int64_t(scrollBar_->getPosition()) - data1, INT32_MIN,
                                                                INT32_MAX)),
                                    true, true);
            return kInputHandled;
        case kInputChar: {
            if (!isFocused()) return kInputNotHandled;
            const char16_t wide = static_cast<char16_t>(static_cast<uint32_t>(data1) >> 16);
            if (wide < 32) return kInputNotHandled;
            insertChar(wide);
            return kInputHandled;
        }
        case kInputKeyDown:
            if (!isFocused()) return kInputNotHandled;
            return onKey(data1, manager);
        case kInputDrop:
            if (!inside) return kInputNotHandled;
            if (acceptDrag_ && manager) manager->postEvent(GUIEVENT_MOUSEDRAG, data1, data2, this);
            return kInputHandled;
        default: return kInputNotHandled;
    }
}

// --- the view's steps ---------------------------------------------------------------------------

void GUI_edit::fontChanged(int32_t lineHeight) {
    for (auto& label : allLabels_) label->setFont(font_.c_str());
    for (EditLine& line : lines_) {
        line.dirty = true;
        for (EditCell& cell : line.cells) cell.measured = false;
    }
    layoutDirty_ = true;
    lineHeight_ = lineHeight > 0 ? lineHeight : 1;
}

void GUI_edit::colorChanged() {
    int32_t r = 0, g = 0, b = 0, a = 0;
    getColor(r, g, b, a);
    for (auto& label : allLabels_) label->setColor(r, g, b, a);
}

void GUI_edit::relayout() {
    for (size_t l = 0; l < lines_.size(); ++l) {
        EditLine& line = lines_[l];
        if (!line.dirty) continue;
        // The line can grow its successor list below: index, never hold.
        int32_t x = 0;
        int32_t split = -1;
        for (int32_t i = 0; i < count(line.cells); ++i) {
            EditCell& cell = line.cells[size_t(i)];
            if (cell.kind == EditCell::kEndOfText) continue;
            if (!cell.label) cell.label = takeLabel();
            if (cell.label) {
                const std::u16string shown = cell.kind == EditCell::kLineBreak ? u" "
                                             : editMode_ == EDITMODE_PASSWORD  ? u"*"
                                                                               : cell.text;
                if (cell.label->getCaptionW() != shown) cell.label->setTextW(shown.c_str());
            }
            measure(cell);
            if (multiLine_ && autoReturn_ && cell.kind == EditCell::kCharacter && i > 0 &&
                x + cell.w + charSpacing_ > rect_.w) {
                split = i;
                break;
            }
            cell.x = x;
            x += cell.w + charSpacing_;
            if (multiLine_ && cell.kind == EditCell::kLineBreak && i + 1 < count(line.cells)) {
                split = i + 1;
                break;
            }
        }
        lines_[l].width = x;
        lines_[l].dirty = false;
        if (split < 0) continue;
        // Split: a line ended by a break or the end of text gets a new line
        // after it; a line broken by auto-return continues into its next.
        const bool ended = lines_[l].cells.back().kind != EditCell::kCharacter;
        if (ended) {
            lines_.insert(lines_.begin() + ptrdiff_t(l) + 1, EditLine());
            if (caretLine_ > int32_t(l)) ++caretLine_;
        }
        EditLine& self = lines_[l];
        EditLine& next = lines_[l + 1];
        next.dirty = true;
        next.cells.insert(next.cells.begin(), self.cells.begin() + split, self.cells.end());
        self.cells.erase(self.cells.begin() + split, self.cells.end());
        if (caretLine_ == int32_t(l) && caretColumn_ >= split) {
            ++caretLine_;
            caretColumn_ -= split;
            caretMoved_ = true;
        }
    }
    layoutDirty_ = false;
    const int32_t row = lineHeight_ + rowSpace_;
    int32_t fit = 0;
    for (int32_t h = rect_.h; h >= lineHeight_ && fit < int32_t(lines_.size()); h -= row) ++fit;
    if (fit < int32_t(lines_.size())) {
        if (scrollBar_) {
            scrollBar_->setActive(true);
            scrollBar_->setMax(int32_t(lines_.size()) - fit);
        }
    } else {
        topLine_ = requestedTop_ = 0;
        if (scrollBar_) {
            scrollBar_->setActive(false);
            scrollBar_->setMax(0);
        }
    }
}

void GUI_edit::scrollVertical() {
    const int32_t last = std::max(int32_t(lines_.size()) - 1, 0);
    int32_t top = 0;
    if (requestedBottom_ != bottomLine_) {
        const int32_t bottom = std::clamp(requestedBottom_, 0, last);
        const int32_t row = lineHeight_ + rowSpace_;
        top = bottom;
        int32_t used = lineHeight_;
        while (top > 0 && used + row <= rect_.h) {
            --top;
            used += row;
        }
    } else {
        top = std::clamp(requestedTop_, 0, last);
    }
    topLine_ = requestedTop_ = top;
    if (scrollBar_) scrollBar_->setPosition(top, false, false);
}

void GUI_edit::scrollHorizontal() {
    if (lines_.empty()) return;
    EditLine& line = lines_[size_t(std::clamp(caretLine_, 0, int32_t(lines_.size()) - 1))];
    const int32_t old = scrollOffset_;
    auto sumTo = [&](int32_t end) {
        int32_t sum = 0;
        for (int32_t i = 0; i < end && i < count(line.cells); ++i) {
            EditCell& cell = line.cells[size_t(i)];
            if (!cell.measured) measure(cell);
            sum += cell.w + charSpacing_;
        }
        return sum;
    };
    if (requestedFirstColumn_ != -1) {
        scrollOffset_ = sumTo(requestedFirstColumn_);
    } else if (requestedLastColumn_ != -1) {
        const int32_t sum = sumTo(requestedLastColumn_ + 1);
        if (sum - rect_.w > 0) scrollOffset_ = sum - rect_.w;
    }
    requestedFirstColumn_ = requestedLastColumn_ = -1;
    if (scrollOffset_ != old) selectionDirty_ = true;
}

int32_t GUI_edit::rowY(int32_t line) const {
    if (!multiLine_) {
        switch (alignV_) {
            case 1: return rect_.h - lineHeight_;
            case 2: return (rect_.h - lineHeight_) / 2;
            default: return 0;
        }
    }
    return (line - topLine_) * (lineHeight_ + rowSpace_);
}

void GUI_edit::placeLabels() {
    for (EditLine& line : lines_)
        for (EditCell& cell : line.cells)
            if (cell.label) cell.label->setShow(false);
    if (scrollBar_) topLine_ = scrollBar_->getPosition();
    topLine_ = std::clamp(topLine_, 0, std::max(int32_t(lines_.size()) - 1, 0));
    requestedTop_ = topLine_;
    const bool selecting = isFocused() && hasSelection();
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    if (selecting) orderedSelection(sl, sc, el, ec);
    int32_t y = rowY(topLine_);
    int32_t last = topLine_;
    for (int32_t l = topLine_; l < int32_t(lines_.size()) && y + lineHeight_ <= rect_.h; ++l) {
        EditLine& line = lines_[size_t(l)];
        for (int32_t i = 0; i < count(line.cells); ++i) {
            EditCell& cell = line.cells[size_t(i)];
            if (cell.x < scrollOffset_) continue;
            if (cell.x - scrollOffset_ + cell.w > rect_.w) break;
            if (!cell.label) continue;
            bool selected = false;
            if (selecting && l >= sl && l <= el) {
                if (sl == el)
                    selected = i >= sc && i < ec;
                else
                    selected = (l != sl || i >= sc) && (l != el || i < ec);
            }
            cell.label->setRenderMode(selected ? kSkinNormal : kSkinNull);
            cell.label->setRect(cell.x - scrollOffset_, y, cell.w + charSpacing_, lineHeight_);
            cell.label->setShow(true);
        }
        last = l;
        y += lineHeight_ + rowSpace_;
    }
    selectionDirty_ = false;
    bottomLine_ = requestedBottom_ = std::max(last, topLine_);
}

}  // namespace vexel::engine
