/*
 * Implements a text list whose lines are label widgets, and a multi-column view whose rows hold
 * button cells; lines, rows and cells taken out of use are kept and used again. The list box
 * handles input itself: lineAt turns the pointer into a line, the press selects it and the release
 * reports the click. The list view offers input to its children first and adds its own click
 * event. In both, setScrollPosition stores the new top and the bar's range follows from what does
 * not fit. The view's layout places the rows, and each visible row then places its cells.
 */
#include "engine/gui/controls/ListBox.h"

#include <tinyxml.h>

#include <algorithm>

#include "basic/image/Image.h"
#include "engine/gui/controls/ControlSupport.h"
#include "engine/gui/widgets/Manager.h"
#include "glrender/texture/ITexture.h"
#include "engine/gui/controls/ScrollBar.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Time.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// A second release on the same line less than this long after the first is
// a double click.
constexpr uint32_t kListDoubleClickMs = 400;
constexpr int32_t kScrollBarGap = 3;
constexpr int32_t kScrollBarWidth = 15;
// The line height lineAt assumes when the lines have none.
constexpr int32_t kFallbackLineHeight = 16;
// Cells start this far in from a row's left edge.
constexpr int32_t kCellStartX = 5;





// Tab among a container's children: layers 6 down to 0, each from its last
// child to its first; the first focusable child after the focus widget takes
// the focus, else the first focusable child met. 2 when there is none.
int32_t tabAmongChildren(const Container& box, Manager* manager) {
    if (!manager) return kInputNotHandled;
    Widget* focus = manager->getFocusWidget();
    // `first` is never the focus widget, so when that is the only focusable child the Tab stays
    // unhandled. With children visited A, B, C and the focus on C, nothing follows it and `first`
    // takes the focus round to A.
    Widget* first = nullptr;
    bool passedFocus = false;
    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        const WidgetList& list = box.getChildren(layer);
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            Widget* w = it->get();
            if (w == focus) {
                passedFocus = true;
                continue;
            }
            if (!w->isFocusable()) continue;
            if (!first) first = w;
            if (passedFocus) {
                manager->setFocus(w);
                return kInputHandled;
            }
        }
    }
    if (!first) return kInputNotHandled;
    manager->setFocus(first);
    return kInputHandled;
}

// The mouse-leave rule of list views and rows: when the child that took the
// input is hovered (state 2), the owner leaves state 2, posts
// GUIEVENT_MOUSELEAVE and returns every other hovered child to state 0.
void leaveHovered(Widget* owner, const Container& box, Widget* taker, int32_t data1, int32_t data2,
                  Manager* manager) {
    if (owner->getState() == kStateMouseOn) owner->setState(kStateNormal);
    if (manager) manager->postEvent(GUIEVENT_MOUSELEAVE, data1, data2, owner);
    box.forEachChild([taker](Widget* w) {
        if (w != taker && w->getState() == kStateMouseOn) w->setState(kStateNormal);
    });
}

}  // namespace

// --- list box ----------------------------------------------------------------------------

GUI_listbox::~GUI_listbox() = default;

void GUI_listbox::releaseSubWidgets() {
    // As clearItem, without the range update, which would make a scroll bar
    // only to destroy it.
    for (auto& line : lines_) freeLines_.push_back(line);
    lines_.clear();
    // Set directly, so no selection event is posted while the list is taken apart. Without a
    // manager no widget is destroyed here; only the references go.
    selected_ = -1;
    topLine_ = 0;
    Manager* manager = getManager();
    if (manager) {
        if (scrollBar_) manager->destroyWidget(scrollBar_.get());
        for (auto& line : freeLines_) manager->destroyWidget(line.get());
    }
    scrollBar_ = nullptr;
    freeLines_.clear();
}

// Hands out a hidden line from freeLines_, or makes a new label when none is left. The pointer
// carries no reference of its own once this returns, so the callers store it in lines_ at once.
// Null means no manager or no widget, and the callers then leave the list as it was.
Widget* GUI_listbox::takeLine(const char16_t* text) {
    WidgetRef line;
    if (!freeLines_.empty()) {
        line = freeLines_.back();
        freeLines_.pop_back();
        line->setShow(true);
    } else {
        Manager* manager = getManager();
        if (!manager) return nullptr;
        Widget* made =
            manager->createWidget("label", nullptr, "", this, GuiRect{0, 0, itemW_, itemH_}, kDefaultWindowLayer);
        if (!made) return nullptr;
        line = made;
        line->applyStyle("null");
        line->setAlignment(0, line->getAlignV());
        line->setDirty(true);
    }
    // Needed on both paths: a reused line still has the colour and text of its last use, which may
    // be the selection colour.
    line->setColor(unselColor_.r, unselColor_.g, unselColor_.b, unselColor_.a);
    line->setTextW(text);
    return line.get();
}

void GUI_listbox::afterInsert(int32_t at) {
    updateScrollRange();
    if (selected_ < 0)
        select(0, false);
    else if (at <= selected_)
        select(selected_ + 1, false);
}

void GUI_listbox::addItem(const char* text) {
    // The narrow text is read as code page 936. A null text, or one that cannot be converted,
    // still adds a line, with empty text.
    const std::u16string wide =
        text ? platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"") : u"";
    addItemW(wide.c_str());
}

void GUI_listbox::addItemW(const char16_t* text) {
    Widget* line = takeLine(text);
    if (!line) return;
    lines_.emplace_back(line);
    afterInsert(getCount() - 1);
}

void GUI_listbox::insertItem(int32_t index, const char* text) {
    const std::u16string wide =
        text ? platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"") : u"";
    insertItemW(index, wide.c_str());
}

void GUI_listbox::insertItemW(int32_t index, const char16_t* text) {
    // An index outside the list, the count itself included, appends instead of failing.
    if (index < 0 || index >= getCount()) {
        addItemW(text);
        return;
    }
    Widget* line = takeLine(text);
    if (!line) return;
    lines_.insert(lines_.begin() + index, WidgetRef(line));
    afterInsert(index);
}

void GUI_listbox::delItem(int32_t index) {
    if (index < 0 || index >= getCount()) return;
    WidgetRef line = lines_[size_t(index)];
    lines_.erase(lines_.begin() + index);
    line->setShow(false);
    freeLines_.push_back(line);
    // Needs the shortened list: the selection goes to the line that moved up into the gap, or to
    // the new last line. Deleting index 2 of three lines selects index 1; deleting the only line
    // gives -1.
    selectClamped(index);
    updateScrollRange();
}

void GUI_listbox::clearItem() {
    for (auto& line : lines_) {
        line->setShow(false);
        freeLines_.push_back(line);
    }
    lines_.clear();
    selected_ = -1;
    topLine_ = 0;
    updateScrollRange();
}

Widget* GUI_listbox::getItem(int32_t index) const {
    if (index < 0 || index >= getCount()) return nullptr;
    return lines_[size_t(index)].get();
}

const char* GUI_listbox::getText(int32_t index) const {
    Widget* line = getItem(index);
    if (!line) return nullptr;
    line->prepareCaption();
    return line->getCaption().c_str();
}

bool GUI_listbox::setItemText(int32_t index, const char* text) {
    Widget* line = getItem(index);
    if (!line) return false;
    line->setText(text);
    return true;
}

bool GUI_listbox::setItemTextW(int32_t index, const char16_t* text) {
    Widget* line = getItem(index);
    if (!line) return false;
    line->setTextW(text);
    return true;
}

void GUI_listbox::setItemData(int32_t index, int32_t value) {
    // The value is kept in the line widget's drag index, so it stays with its line when insertions
    // and deletions shift the indices.
    if (Widget* line = getItem(index)) line->setDragIndex(value);
}

int32_t GUI_listbox::getItemData(int32_t index) const {
    Widget* line = getItem(index);
    return line ? line->getDragIndex() : 0;
}

void GUI_listbox::setItemColor(int32_t index, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (Widget* line = getItem(index)) line->setColor(r, g, b, a);
}

bool GUI_listbox::getItemColor(int32_t index, int32_t& r, int32_t& g, int32_t& b, int32_t& a) const {
    Widget* line = getItem(index);
    if (!line) return false;
    line->getColor(r, g, b, a);
    return true;
}

// The index is not checked here; setItemColor ignores one without a line, and -1 means no
// selection. The old line is recoloured before the new one, so selecting the same line again
// leaves it in the selection colour. The event carries the new and the old index and goes out only
// on a change.
void GUI_listbox::select(int32_t index, bool scroll) {
    if (!selectEnabled_) return;
    if (autoSelColor_) {
        setItemColor(selected_, unselColor_.r, unselColor_.g, unselColor_.b, unselColor_.a);
        setItemColor(index, selColor_.r, selColor_.g, selColor_.b, selColor_.a);
    }
    if (index != selected_) postEvent(GUIEVENT_SELECTCHANGE, index, selected_);
    selected_ = index;
    if (scroll) ensureVisible(index, -1);
}

void GUI_listbox::selectClamped(int32_t index) {
    if (index >= getCount()) index = getCount() - 1;
    select(index, false);
}

int32_t GUI_listbox::visibleLines() const {
    const int32_t height = lineHeight();
    if (height <= 0) return 0;
    // Integer division counts whole lines only: 100 pixels left between margins and border parts
    // give 6 lines of height 16.
    return (rect_.h - bottomMargin_ - topMargin_ - pieces_[5].h - pieces_[0].h) / height;
}

void GUI_listbox::ensureVisible(int32_t index, int32_t top) {
    GUI_scrollbar* bar = getScrollBar();
    if (top == -1) top = bar ? bar->getPosition() : topLine_;
    int32_t position = 0;
    if (index > 0 && index < getCount() && lineHeight() > 0) {
        const int32_t visible = visibleLines();
        if (index >= top && index <= top + visible - 1) return;
        position = index >= top ? index + 1 - visible : index;
        if (bar && position > bar->getMax()) position = bar->getMax();
    }
    if (bar) bar->setPosition(position, true, true);
}

bool GUI_listbox::setItemSize(int32_t width, int32_t height) {
    if (width < 0 || height < 0) return false;
    itemW_ = width;
    itemH_ = height;
    return true;
}

bool GUI_listbox::setSpacing(int32_t rowSpacing, int32_t topMargin, int32_t bottomMargin) {
    // All three values are checked before the first is stored, so a refused call changes nothing.
    for (int32_t v : {rowSpacing, topMargin, bottomMargin})
        if (v < 0 || v > rect_.h) return false;
    rowSpacing_ = rowSpacing;
    topMargin_ = topMargin;
    bottomMargin_ = bottomMargin;
    return true;
}

GUI_scrollbar* GUI_listbox::getScrollBar() {
    if (scrollBar_) return scrollBar_.get();
    GUI_scrollbar* bar = makeCompanionScrollBar(
        this, getParent(), GuiRect{rect_.x + rect_.w + kScrollBarGap, rect_.y, kScrollBarWidth, rect_.h});
    if (!bar) return nullptr;
    // Stored before updateScrollRange, which calls back into this method and would otherwise make
    // another bar, without end.
    scrollBar_ = bar;
    bar->setShow(false);
    updateScrollRange();
    return bar;
}

void GUI_listbox::showScrollBar(bool show) {
    if (GUI_scrollbar* bar = getScrollBar()) bar->setShow(show);
}

void GUI_listbox::updateScrollRange() {
    GUI_scrollbar* bar = getScrollBar();
    if (!bar) return;
    const int32_t hidden = getCount() - visibleLines();
    if (getCount() > 0 && lineHeight() > 0 && hidden > 0) {
        bar->setMax(hidden);
        bar->setActive(true);
        return;
    }
    topLine_ = 0;
    bar->setMax(0);
    bar->setActive(false);
}

int32_t GUI_listbox::lineAt(int32_t point) const {
    int32_t x = positionX(point), y = positionY(point);
    screenToClient(&x, &y);
    const int32_t left = pieces_[0].w / 2;
    if (x < left || x > left + itemW_) return -1;
    int32_t height = lineHeight();
    if (height <= 0) height = kFallbackLineHeight;
    const int32_t d = y - (topMargin_ + pieces_[0].h);
    // Rounding up and taking one off puts distances 1 to 16 into the top line at a height of 16:
    // ceilDiv(16, 16) - 1 is 0, while ceilDiv(17, 16) - 1 is 1.
    const int32_t line = topLine_ + ceilDiv(d, height) - 1;
    return line >= 0 && line < getCount() ? line : -1;
}

void GUI_listbox::setScrollPosition(int32_t position, bool flag) {
    if (GUI_scrollbar* bar = getScrollBar()) bar->setPosition(position, false, flag);
    topLine_ = position;
    setDirty(true);
}

void GUI_listbox::applyStyle(const char* name) {
    if (!styleElement_) return;
    const std::string wanted = name ? name : "";
    for (TiXmlElement* style = styleElement_->FirstChildElement("style"); style;
         style = style->NextSiblingElement("style")) {
        const char* n = style->Attribute("name");
        if (!n || !platform::equalsIgnoreAsciiCase(n, wanted)) continue;
        Widget::applyStyle(name);
        if (const TiXmlElement* bar = style->FirstChildElement("barstyle"))
            if (const char* value = bar->Attribute("value")) barStyle_ += value;
        if (const TiXmlElement* mode = style->FirstChildElement("barrendermode"))
            barSkinKind_ = skinKindFromName(mode->Attribute("mode"));
        return;
    }
}

// A press inside takes the capture and selects; while captured, other input is swallowed and the
// release decides between click and double click.
int32_t GUI_listbox::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    // Listeners called below may let go of this widget; the reference keeps it alive until the
    // method returns.
    WidgetRef keep(this);
    if (manager && manager->getCapture() == this) {
        if (kind != kInputButtonUp) return kInputHandled;
        setState(kStateNormal);
        manager->setCapture(nullptr);
        if (!hitTest(data2)) return kInputHandled;
        const int32_t line = lineAt(data2);
        const uint32_t now = guiNowMs();
        // A double click needs the same line, a stored click and a gap under 400 ms: 399 counts,
        // 400 does not. Clearing hasClick_ makes a third quick release an ordinary click again.
        if (line == lastClickedLine_ && hasClick_ && now - lastClick_ < kListDoubleClickMs) {
            postEvent(GUIEVENT_MOUSEDOUBLECLICK, line, data2);
            hasClick_ = false;
            return kInputHandled;
        }
        // Reports the selection, not `line`: the press has already tried to select the line under
        // it, and over empty space the earlier selection stands.
        if (data1 == kMouseLeft)
            postEvent(GUIEVENT_MOUSECLICK, selected_, data2);
        else if (data1 == kMouseRight)
            postEvent(GUIEVENT_MOUSERIGHTCLICK, selected_, data2);
        lastClick_ = now;
        hasClick_ = true;
        lastClickedLine_ = line;
        return kInputHandled;
    }
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    switch (kind) {
        case kInputWheel: {
            if (!hitTest(data2)) return kInputNotHandled;
            GUI_scrollbar* bar = getScrollBar();
            if (!bar || bar->getState() == kStateDisable) return kInputNotHandled;
            // A positive data1 moves towards the first line.
            bar->setPosition(bar->getPosition() - data1, true, true);
            return kInputHandled;
        }
        case kInputButtonDown: {
            if (!hitTest(data2)) return kInputNotHandled;
            if (manager) {
                manager->setCapture(this);
                manager->setFocus(this);
            }
            postEvent(GUIEVENT_PRESS, data1, data2);
            // The listener runs before the press moves the selection, so it still finds the
            // previous line selected.
            invokeListener();
            const int32_t line = lineAt(data2);
            if (line >= 0) select(line, false);
            if (data1 == kMouseLeft)
                postEvent(GUIEVENT_MOUSELEFTDOWN, line, data2);
            else if (data1 == kMouseRight)
                postEvent(GUIEVENT_MOUSERIGHTDOWN, line, data2);
            return kInputHandled;
        }
        case kInputKeyDown:
            if ((data1 & 0xFFFF) != kKeyTab) return kInputNotHandled;
            return tabAmongChildren(*this, manager);
        case kInputMouseMove:
            if (!hitTest(data2)) return kInputNotHandled;
            if (manager) manager->setHover(this, lineAt(data2), data2);
            return kInputHandled;
        default:
            return kInputNotHandled;
    }
}

// --- list view row -----------------------------------------------------------------------

GUI_listview_item::~GUI_listview_item() = default;

// Takes the first cell not in use before making a new one, so after clearSubItems the old cells
// are filled again from the left. A new cell's rectangle is a placeholder until layout sets it.
void GUI_listview_item::addSubItem(const char* text) {
    for (auto& cell : cells_) {
        if (cell->isInUse()) continue;
        cell->setText(text);
        cell->setInUse(true);
        layout();
        return;
    }
    Manager* manager = getManager();
    if (!manager) return;
    Widget* cell = manager->createWidget("button", nullptr, "", this, GuiRect{0, 0, 10, 10}, kDefaultWindowLayer);
    if (!cell) return;
    cell->setText(text);
    cell->applyStyle("null");
    cell->setEnable(true);
    cell->setInUse(true);
    cells_.emplace_back(cell);
    layout();
}

void GUI_listview_item::clearSubItems() {
    // Only the marks change here; the next layout hides the cells that addSubItem has not taken
    // again.
    for (auto& cell : cells_) cell->setInUse(false);
}

// Places the cells in use from left to right, one per column, and hides the rest. Widths 50 and 80
// with a spacing of 2 put cells at x 5 and 57. Outside a list view the column count is 0, so every
// cell is hidden before `list` is touched.
void GUI_listview_item::layout() {
    auto* list = dynamic_cast<GUI_listview*>(getParent());
    const int32_t columns = list ? list->getColumnCount() : 0;
    int32_t x = kCellStartX;
    int32_t k = 0;
    for (auto& cell : cells_) {
        if (!cell->isInUse() || k >= columns) {
            cell->setShow(false);
            continue;
        }
        const int32_t width = list->getColumnWidth(k);
        cell->setRect(x, 0, width, list->getLineHeight());
        cell->setAlignment(caption_ ? list->getCaptionAlign() : list->getCellAlign(), cell->getAlignV());
        glrender::ITexture* image = caption_ ? list->getCaptionImage() : list->getRowImage();
        cell->setImageTexture(image);
        if (image) setAllStateRects(cell.get(), caption_ ? list->getCaptionImageRect() : list->getRowImageRect());
        cell->setShow(true);
        x += width + list->getColSpacing();
        ++k;
    }
}

// Offers input to the children first, highest layer and last child first, and lets the row itself
// be pressed, moved or released only when none of them takes it.
int32_t GUI_listview_item::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    if (kind == kInputDrop) {
        if (!hitTest(data2)) return kInputNotHandled;
        if (acceptDrag_) {
            postEvent(GUIEVENT_MOUSEDRAG, data1, data2);
            return kInputHandled;
        }
    }
    if (kind == kInputKeyDown && (data1 & 0xFFFF) == kKeyTab) return tabAmongChildren(*this, manager);
    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        const WidgetList list = layers_[layer];  // a handler may change the lists
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            const int32_t r = (*it)->onEvent(kind, data1, data2, manager);
            if (r != kInputHandled && r != kInputDropStop) continue;
            if ((*it)->getState() == kStateMouseOn) leaveHovered(this, *this, it->get(), data1, data2, manager);
            return kInputHandled;
        }
    }
    const bool inside = hitTest(data2);
    // Pressed: the press puts the row into state 4; moves and the release
    // act on a pressed row, whichever of the two pressed states it shows.
    const bool pressed = state_ == kStateMouseDown || state_ == kStatePressed;
    if (kind == kInputButtonDown && data1 == kMouseLeft && inside) {
        if (manager) manager->setWindowDrag(true);
        setState(kStatePressed);
        pressX_ = positionX(data2);
        pressY_ = positionY(data2);
        bringToTop();
        return kInputHandled;
    }
    if (kind == kInputMouseMove && data1 == kMouseLeft && pressed && movable_) {
        const int32_t x = positionX(data2), y = positionY(data2);
        // There is no hit test, so a fast pointer cannot lose the row. The press point advances
        // with each move, so only the latest step is added: a row at x 20 pressed at 100 goes to
        // 30 when the pointer reaches 110, and the next step counts from 110.
        setRect(rect_.x + x - pressX_, rect_.y + y - pressY_, rect_.w, rect_.h);
        pressX_ = x;
        pressY_ = y;
        return kInputHandled;
    }
    // A release ends the press wherever the pointer is; a row with `placed_` set goes back to its
    // home rectangle.
    if (kind == kInputButtonUp && pressed) {
        if (manager) manager->setWindowDrag(false);
        if (placed_) setRect(home_.x, home_.y, home_.w, home_.h);
        setState(kStateNormal);
        postEvent(GUIEVENT_MOUSECLICK, data1, data2);
        return kInputHandled;
    }
    if (!inside) {
        if (state_ == kStateMouseOn) {
            setState(kStateNormal);
            postEvent(GUIEVENT_MOUSELEAVE, data1, data2);
        }
        return kInputNotHandled;
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

// --- list view ---------------------------------------------------------------------------

GUI_listview::~GUI_listview() {
    replaceCounted(captionImage_, static_cast<glrender::ITexture*>(nullptr));
    replaceCounted(rowImage_, static_cast<glrender::ITexture*>(nullptr));
}

void GUI_listview::releaseSubWidgets() {
    if (Manager* manager = getManager()) {
        if (scrollBar_) manager->destroyWidget(scrollBar_.get());
        for (auto& row : rows_) manager->destroyWidget(row.get());
    }
    scrollBar_ = nullptr;
    rows_.clear();
}

int32_t GUI_listview::getColumnWidth(int32_t index) const {
    if (index < 0 || index >= getColumnCount()) return -1;
    return columns_[size_t(index)];
}

void GUI_listview::setCaptionImage(glrender::ITexture* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    replaceCounted(captionImage_, texture);
    captionRect_ = GuiRect{x, y, w, h};
}

void GUI_listview::setRowImage(glrender::ITexture* texture, int32_t x, int32_t y, int32_t w, int32_t h) {
    replaceCounted(rowImage_, texture);
    rowRect_ = GuiRect{x, y, w, h};
}

GUI_listview_item* GUI_listview::addItem() {
    const bool noneInUse =
        std::none_of(rows_.begin(), rows_.end(), [](const auto& row) { return row->isInUse(); });
    GUI_listview_item* taken = nullptr;
    for (auto it = rows_.begin(); it != rows_.end(); ++it) {
        if ((*it)->isInUse()) continue;
        // The row goes to the end of rows_, since that order is the order shown. The reference
        // keeps it alive across the erase, and the loop must stop here because the erase
        // invalidates its iterator.
        utils::AutoRef<GUI_listview_item> row = *it;
        rows_.erase(it);
        row->setInUse(true);
        // The first row in use is the caption row (when the list has one).
        row->setCaptionRow(captionRow_ && noneInUse);
        rows_.push_back(row);
        taken = row.get();
        break;
    }
    if (!taken) {
        Manager* manager = getManager();
        if (!manager) return nullptr;
        Widget* made = manager->createWidget("listview_item", nullptr, "", this,
                                             GuiRect{0, 0, rect_.w - insetLeft_ - insetRight_, lineHeight_},
                                             kDefaultWindowLayer);
        auto* row = dynamic_cast<GUI_listview_item*>(made);
        if (!row) {
            if (made) manager->destroyWidget(made);
            return nullptr;
        }
        row->setEnable(true);
        row->setInUse(true);
        // Reached only when every row is in use, so an empty rows_ means the same as noneInUse.
        row->setCaptionRow(captionRow_ && rows_.empty());
        rows_.emplace_back(row);
        taken = row;
    }
    layout();
    return taken;
}

void GUI_listview::clearItems() {
    for (auto& row : rows_) row->setInUse(false);
    setDirty(true);
}

// Counts rows in use only, a caption row included: with the first of three rows unused, index 0 is
// the second.
GUI_listview_item* GUI_listview::getItem(int32_t index) const {
    if (index < 0) return nullptr;
    for (const auto& row : rows_) {
        if (!row->isInUse()) continue;
        if (index-- == 0) return row.get();
    }
    return nullptr;
}

bool GUI_listview::removeItem(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(rows_.size())) return false;
    rows_[size_t(index)]->setInUse(false);
    return true;
}

void GUI_listview::setCaptionRow(bool on) {
    captionRow_ = on;
    if (!rows_.empty()) rows_.front()->setCaptionRow(true);
}

void GUI_listview::showScrollBar(bool show) {
    scrollBarWanted_ = show;
    if (scrollBar_) {
        scrollBar_->setShow(show);
        return;
    }
    // The bar is a child of the view itself, so the rectangle is in the view's own coordinates and
    // x = rect_.w puts it just outside the right edge.
    GUI_scrollbar* bar = makeCompanionScrollBar(this, this, GuiRect{rect_.w, 0, kScrollBarWidth, rect_.h});
    if (!bar) return;
    scrollBar_ = bar;
    bar->setMax(0);
    bar->setShow(show);
}

GUI_scrollbar* GUI_listview::getScrollBar() const { return scrollBar_.get(); }

void GUI_listview::layout() {
    int32_t y = insetTop_;
    int32_t i = 0;
    int32_t hidden = 0;
    for (auto& row : rows_) {
        if (!row->isInUse()) {
            row->setShow(false);
            continue;
        }
        // With a height of 100, no insets, lines of 20 and a spacing of 5, rows start at 0, 25, 50
        // and 75; a fifth at 100 would end at 120 and is hidden. Rows hidden above and below both
        // count, so of ten rows six are hidden whether topRow_ is 0 or 6, and the bar's range
        // holds still between them.
        if (i < topRow_ || y + lineHeight_ > rect_.h - insetBottom_) {
            row->setShow(false);
            ++hidden;
        } else {
            row->setRect(insetLeft_, y, rect_.w - insetLeft_ - insetRight_, lineHeight_);
            row->setShow(true);
            row->setEnable(true);
            row->layout();
            y += lineHeight_ + lineSpacing_;
        }
        ++i;
    }
    if (scrollBar_) scrollBar_->setMax(hidden);
}

void GUI_listview::setScrollPosition(int32_t position, bool) {
    topRow_ = position;
    layout();
}

// Rows see the input first; the view adds its own click event, on the press, once a row has taken
// it. What no child takes goes to the plain widget's handling.
int32_t GUI_listview::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    if (kind == kInputDrop) {
        if (!hitTest(data2)) return kInputNotHandled;
        // A drop inside ends here, accepted or not, and never reaches the rows; only an accepted
        // one posts an event.
        if (acceptDrag_) postEvent(GUIEVENT_MOUSEDRAG, data1, data2);
        return kInputHandled;
    }
    for (int32_t layer = kWindowLayers - 1; layer >= 0; --layer) {
        const WidgetList list = layers_[layer];  // a handler may change the lists
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            Widget* row = it->get();
            const int32_t r = row->onEvent(kind, data1, data2, manager);
            // Children other than rows (the scroll bar) are plain children.
            if (!dynamic_cast<GUI_listview_item*>(row)) {
                if (r == kInputHandled) return kInputHandled;
                continue;
            }
            if (r != kInputHandled && r != kInputDropStop) continue;
            if (row->getState() == kStateMouseOn) {
                leaveHovered(this, *this, row, data1, data2, manager);
                return kInputHandled;
            }
            if (kind == kInputButtonDown && data1 == kMouseLeft) {
                int32_t x = positionX(data2), y = positionY(data2);
                screenToClient(&x, &y);
                const int32_t stride = lineHeight_ + lineSpacing_;
                if (x >= insetLeft_ && x <= rect_.w - insetRight_ - insetLeft_ && stride > 0) {
                    // Works the index out from the pointer, counting rows in use as layout does.
                    // With a stride of 25, no top inset and topRow_ 2, a y of 30 gives 2 + 2 - 1 =
                    // 3.
                    const int32_t index = topRow_ + ceilDiv(y - insetTop_, stride) - 1;
                    invokeListener();
                    if (index >= 0) postEvent(GUIEVENT_MOUSECLICK, index, data2);
                }
            }
            return kInputHandled;
        }
    }
    return Widget::onEvent(kind, data1, data2, manager);
}

}  // namespace vexel::engine
