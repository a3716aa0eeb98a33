/*
 * Runs a scrolling grid of slots, each showing an icon with an optional frame, lock mark, star
 * text and count, which the mouse can select, click and drag. GUI_cell keeps a pool of
 * GUI_cell_data items and a set of labels keyed by slot; filling a slot takes a free item or makes
 * one, and updateItems then places what is in view. The grid passes input down to its items, and
 * an item captures the mouse on a press and posts its events through the grid. A drag ends as a
 * drop event sent through the manager, which the receiving grid turns into a slot number.
 */
#include "engine/gui/controls/CellGrid.h"

#include <tinyxml.h>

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

// A second click on an item at most this long after the first is a double
// click.
constexpr uint32_t kCellDoubleClickMs = 499;
// A held left button drags the item once this much time has passed.
constexpr uint32_t kDragDelayMs = 300;
constexpr int32_t kScrollBarGap = 3;
constexpr int32_t kScrollBarWidth = 15;
constexpr int32_t kTextHeight = 10;

// One pair of lock pictures serves all grids. It lives in a function-local static, so it is built
// on first use whatever the order in which other statics start.
struct LockMarks {
    basic::l3Image* image = nullptr;        // counted
    glrender::ITexture* texture = nullptr;  // counted
};
LockMarks& lockMarks() {
    static LockMarks marks;
    return marks;
}





// Accepts null, so callers can pass the result of a label lookup without testing it first.
void applyColor(Widget* w, const GuiColor& c) {
    if (w) w->setColor(c.r, c.g, c.b, c.a);
}

// The manager must destroy the widget while the reference still holds it; clearing the reference
// first would leave nothing to pass on. Without a manager only the reference is dropped.
void destroyPart(Manager* manager, utils::AutoRef<Widget>& part) {
    if (part && manager) manager->destroyWidget(part.get());
    part = nullptr;
}

}  // namespace

basic::l3Image* CellLockImage() { return lockMarks().image; }
// Items copy the mark when they are filled, so a new image or texture reaches an existing item
// only with its next fill.
void setCellLockImage(basic::l3Image* image) { replaceCounted(lockMarks().image, image); }
glrender::ITexture* CellLockTexture() { return lockMarks().texture; }
void setCellLockTexture(glrender::ITexture* texture) { replaceCounted(lockMarks().texture, texture); }

// --- the item ---------------------------------------------------------------------------

GUI_cell_data::~GUI_cell_data() = default;

// The item's own parts go first, and only then does the base class release what it holds.
void GUI_cell_data::releaseSubWidgets() {
    Manager* manager = getManager();
    destroyPart(manager, frame_);
    destroyPart(manager, icon_);
    destroyPart(manager, lock_);
    destroyPart(manager, star_);
    destroyPart(manager, count_);
    GUI_window::releaseSubWidgets();
}

// A second read returns 0, so a caller that needs the index twice has to keep the first result.
int32_t GUI_cell_data::getDragIndex() const {
    const int32_t value = dragIndex_;
    // Reading takes the value: the base accessor is const, the reset is part
    // of the read.
    const_cast<GUI_cell_data*>(this)->dragIndex_ = 0;
    return value;
}

// Null when the parent is not a grid, which is why the callers test the result before they use it.
GUI_cell* GUI_cell_data::getGrid() const { return dynamic_cast<GUI_cell*>(getParent()); }

// Creates a part on first need and returns the same widget afterwards. The rectangle counts only
// on creation: a later call with another one leaves the existing part where it is.
Widget* GUI_cell_data::makePart(utils::AutoRef<Widget>& part, const GuiRect& rect) {
    if (part) return part.get();
    Manager* manager = getManager();
    if (!manager) return nullptr;
    Widget* made = manager->createWidget("label", nullptr, "", this, rect, kDefaultWindowLayer);
    if (!made) return nullptr;
    made->setEnable(false);
    part = made;
    return made;
}

// First half of both fill variants. The inner size is the item size less the frame on both sides:
// an item 40 wide with a frame of 2 leaves 36. Outside a grid the item's own rectangle is used,
// with no frame.
void GUI_cell_data::prepareFill(const GuiRect& normal, int32_t slot, const GuiRect& alternate) {
    GUI_cell* grid = getGrid();
    slot_ = slot;
    // A reused item may have been freed mid-drag (its capture dropped).
    dragging_ = false;
    const int32_t itemW = grid ? grid->getItemWidth() : rect_.w;
    const int32_t itemH = grid ? grid->getItemHeight() : rect_.h;
    const int32_t frameW = grid ? grid->getFrameWidth() : 0;
    const int32_t frameH = grid ? grid->getFrameHeight() : 0;
    innerW_ = itemW - 2 * frameW;
    innerH_ = itemH - 2 * frameH;
    normal_ = normal;
    alternate_ = alternate;
    makePart(icon_, GuiRect{frameW, frameH, innerW_, innerH_});
}

// Second half of both fill variants, run once the pictures are set. It puts the alternate
// rectangle on the icon; the grid's updateItems then puts the normal one back on items in view.
// The item counts as in use only from the last line on.
void GUI_cell_data::finishFill(int32_t count) {
    GUI_cell* grid = getGrid();
    if (icon_) {
        icon_->setRenderMode(kSkinNormal);
        setAllStateRects(icon_.get(), alternate_);
        icon_->setEnable(false);
    }
    if (lock_) {
        setAllStateRects(lock_.get(), alternate_);
        lock_->setEnable(false);
        // Stays hidden until lock or showLockMark on the grid shows it.
        lock_->setShow(false);
    }
    // Shadow and alignment are set once, when the label is made, while font and caption are
    // renewed by each fill. The label sits on the lower inner edge: with an inner height of 36 it
    // starts at 26 and is 10 high.
    const bool newCount = !count_;
    if (Widget* label = makePart(count_, GuiRect{2, innerH_ - kTextHeight, innerW_ - 4, kTextHeight})) {
        if (newCount) {
            label->setShadow(3);
            label->setAlignment(1, label->getAlignV());
        }
        if (grid) label->setFont(grid->getCountFont().c_str());
        label->setCaption("%d", count);
    }
    // A new star label starts hidden, because it has no text until the grid's setItemText supplies
    // some.
    const bool newStar = !star_;
    if (Widget* label = makePart(star_, GuiRect{2, 2, innerW_ - 4, kTextHeight})) {
        if (newStar) {
            label->setShadow(3);
            label->setAlignment(1, label->getAlignV());
            label->setShow(false);
        }
        if (grid) label->setFont(grid->getStarFont().c_str());
    }
    setDirty(true);
    setInUse(true);
}

// prepareFill has to come first because it makes the icon, whose rectangle the lock mark copies so
// that it covers the same area.
void GUI_cell_data::fill(glrender::ITexture* texture, const GuiRect& normal, int32_t count, int32_t slot,
                         const GuiRect& alternate) {
    prepareFill(normal, slot, alternate);
    if (icon_) icon_->setImageTexture(texture);
    if (Widget* lock = makePart(lock_, icon_ ? icon_->getRect() : GuiRect{0, 0, innerW_, innerH_}))
        lock->setImageTexture(CellLockTexture());
    finishFill(count);
}

void GUI_cell_data::fillImage(basic::l3Image* image, const GuiRect& normal, int32_t count, int32_t slot,
                              const GuiRect& alternate) {
    prepareFill(normal, slot, alternate);
    if (icon_) icon_->setImageObject(image);
    if (Widget* lock = makePart(lock_, icon_ ? icon_->getRect() : GuiRect{0, 0, innerW_, innerH_})) {
        basic::l3Image* mark = CellLockImage();
        lock->setImageObject(mark);
        // With no lock image set, the mark is switched to kSkinNull instead of the normal skin.
        lock->setRenderMode(mark ? kSkinNormal : kSkinNull);
    }
    finishFill(count);
}

// The frame's place was settled by makePart when the frame was created, so the rectangle is not
// used here. Callers pass shown as false for a null picture, which hides the frame.
void GUI_cell_data::setFrameCommon(bool shown, const GuiRect& source, const GuiRect& rect) {
    if (!frame_) return;
    (void)rect;
    frame_->setRenderMode(kSkinNormal);
    setAllStateRects(frame_.get(), source);
    frame_->setEnable(false);
    frame_->setShow(shown);
}

void GUI_cell_data::setFrameTexture(glrender::ITexture* texture, const GuiRect& source, const GuiRect& rect) {
    if (!makePart(frame_, rect)) return;
    frame_->setImageTexture(texture);
    setFrameCommon(texture != nullptr, source, rect);
}

void GUI_cell_data::setFrameImage(basic::l3Image* image, const GuiRect& source, const GuiRect& rect) {
    if (!makePart(frame_, rect)) return;
    frame_->setImageObject(image);
    setFrameCommon(image != nullptr, source, rect);
}

void GUI_cell_data::setCount(int32_t n) {
    if (count_) count_->setCaption("%d", n);
}

void GUI_cell_data::showNormalRect() {
    if (icon_) setAllStateRects(icon_.get(), normal_);
}

// Converts the cursor to grid coordinates and subtracts the grab offset, so the item stays under
// the cursor at the spot where it was taken: cursor at (120, 80) and grab at (10, 5) put it at
// (110, 75). The hover event carries the grid's handle and lets grids that accept drags mark the
// slot below. The home rectangle is untouched, so onRelease can put the item back.
void GUI_cell_data::dragTo(int32_t point, Manager* manager) {
    GUI_cell* grid = getGrid();
    int32_t x = positionX(point), y = positionY(point);
    if (grid) grid->screenToClient(&x, &y);
    setRect(x - grabX_, y - grabY_, rect_.w, rect_.h);
    if (manager && grid) manager->onEvent(kInputDragHover, static_cast<int32_t>(grid->getHandle()), point, manager);
    bringToTop();
}

int32_t GUI_cell_data::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    // This reference and the one to the grid below keep both alive until the call returns, even if
    // something called in between drops the others.
    WidgetRef keep(this);
    if (onDragInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    GUI_cell* grid = getGrid();
    utils::AutoRef<GUI_cell> keepGrid(grid);
    const bool captured = manager && manager->getCapture() == this;

    // Capture splits the handling in two. Until a press captures the mouse, input counts only over
    // the item; afterwards this item takes it wherever the cursor is, so a drag can leave the item
    // and still end properly.
    if (!captured) {
        if (kind == kInputButtonDown) {
            if (!hitTest(data2)) return kInputNotHandled;
            bringToTop();
            // bringToTop has just put the item above the slot's corner label, so the label is
            // raised again.
            if (grid) grid->raiseItemLabel(slot_);
            if (data1 == kMouseLeft) {
                if (manager) manager->setCapture(this);
                pressTime_ = guiNowMs();
                if (grid) grid->postEventAs(GUIEVENT_MOUSELEFTDOWN, slot_, data2);
            } else if (data1 == kMouseRight) {
                if (manager) manager->setCapture(this);
                if (grid) grid->postEventAs(GUIEVENT_MOUSERIGHTDOWN, slot_, data2);
                pressTime_ = guiNowMs();
            } else {
                // Other buttons are consumed without capture, press time or event, so their
                // release never reaches onRelease through this item.
                return kInputHandled;
            }
            // The press point in the item's own coordinates, which dragTo later subtracts from the
            // cursor position.
            grabX_ = positionX(data2);
            grabY_ = positionY(data2);
            screenToClient(&grabX_, &grabY_);
            return kInputHandled;
        }
        if (kind == kInputMouseMove) {
            if (!hitTest(data2)) return kInputNotHandled;
            // Hover is reported for the grid together with the slot number, not for the item
            // widget.
            if (manager && grid) manager->setHover(grid, slot_, data2);
            return kInputHandled;
        }
        return kInputNotHandled;
    }

    if (kind == kInputMouseMove) {
        if (data1 != kMouseLeft) return kInputHandled;
        if (dragging_) {
            // A drag starts on a move event, once the button has been held for more than 300 ms or
            // the cursor has left the item: at 300 ms inside the item nothing happens yet, at 301
            // ms it begins. An item that is not movable stays put but still consumes the move.
            dragTo(data2, manager);
        } else if (movable_ && (guiNowMs() - pressTime_ > kDragDelayMs || !hitTest(data2))) {
            dragging_ = true;
            dragTo(data2, manager);
            if (grid) grid->postEventAs(GUIEVENT_MOUSEDRAG_BEGIN, slot_, 0);
        }
        return kInputHandled;
    }
    if (kind == kInputButtonUp) return onRelease(data1, data2, manager);
    return kInputHandled;
}

// Ends a press as a drag, a double click or a click. onEvent calls it only while the item holds
// the capture, so manager is not null here. Capture is given up before the events go out, so that
// whatever they trigger finds the mouse free.
int32_t GUI_cell_data::onRelease(int32_t data1, int32_t data2, Manager* manager) {
    GUI_cell* grid = getGrid();
    manager->setCapture(nullptr);
    if (grid) grid->raiseItemLabel(slot_);
    if (dragging_) {
        dragging_ = false;
        // Back to the place updateItems last gave it; the drop itself moves no item and only posts
        // events.
        setRect(home_.x, home_.y, home_.w, home_.h);
        if (!grid) return kInputHandled;
        // Must be set before the drop event is sent, since the receiving grid gets only this
        // grid's handle and asks that widget for the index.
        grid->setDragIndex(slot_);
        grid->postEventAs(GUIEVENT_MOUSEDRAG_END, slot_, data2);
        // Copied before the drop, because handling it may refill this item for another slot while
        // the event and the selection below still mean the old one.
        const int32_t slot = slot_;
        if (manager->onEvent(kInputDrop, static_cast<int32_t>(grid->getHandle()), data2, manager) ==
            kInputNotHandled)
            grid->postEventAs(GUIEVENT_DESTROYDATA, data2, slot);
        if (!grid->isManualSelect()) grid->select(slot);
        return kInputHandled;
    }
    // The time is measured from the last single click, and the limit is inclusive: after a click
    // at 1000, a release at 1499 is a double click and one at 1500 is a new click. hasClick_ keeps
    // the very first release from being compared with a time that was never set.
    const uint32_t now = guiNowMs();
    if (hasClick_ && now - clickTime_ <= kCellDoubleClickMs) {
        if (grid) grid->postEventAs(GUIEVENT_MOUSEDOUBLECLICK, slot_, data2);
        return kInputHandled;
    }
    int32_t type = -1;
    if (data1 == kMouseLeft)
        type = GUIEVENT_MOUSECLICK;
    else if (data1 == kMouseRight)
        type = GUIEVENT_MOUSERIGHTCLICK;
    if (type < 0) return kInputHandled;
    clickTime_ = now;
    hasClick_ = true;
    if (grid) {
        grid->postEventAs(type, slot_, data2);
        if (!grid->isManualSelect()) grid->select(slot_);
    }
    return kInputHandled;
}

// --- the grid ---------------------------------------------------------------------------

GUI_cell::~GUI_cell() = default;

// Lets an item post an event that comes from the grid instead of from the item.
void GUI_cell::postEventAs(int32_t type, int32_t data1, int32_t data2) { postEvent(type, data1, data2); }

// Does nothing without a manager, so the references are then kept. Each widget is destroyed before
// its reference is cleared, because the containers supply the pointers for the calls. The scroll
// bar is included since showScrollBar creates it with the grid's parent passed in.
void GUI_cell::releaseSubWidgets() {
    Manager* manager = getManager();
    if (!manager) return;
    if (scrollBar_) manager->destroyWidget(scrollBar_.get());
    scrollBar_ = nullptr;
    destroyPart(manager, selectLabel_);
    destroyPart(manager, hoverLabel_);
    for (auto& item : items_) manager->destroyWidget(item.get());
    items_.clear();
    for (auto& [slot, label] : cornerLabels_) manager->destroyWidget(label.get());
    cornerLabels_.clear();
}

// --- contents ---------------------------------------------------------------------------

GUI_cell_data* GUI_cell::findItem(int32_t index) const {
    // Freed items keep their old slot number, so the test for use is what stops a removed item
    // from being found.
    for (const auto& item : items_)
        if (item->isInUse() && item->getSlot() == index) return item.get();
    return nullptr;
}

// Unlike findItem, refuses an index at or beyond the item count even when an item was filled
// there.
GUI_cell_data* GUI_cell::getItem(int32_t index) const {
    if (index >= count_) return nullptr;
    return findItem(index);
}

// Takes a freed item before creating a new one, so the pool grows only to the largest number in
// use at once. Returns null without a manager or when creation fails.
GUI_cell_data* GUI_cell::makeItem() {
    for (const auto& item : items_)
        if (!item->isInUse()) return item.get();
    Manager* manager = getManager();
    if (!manager) return nullptr;
    Widget* made = manager->createWidget("cell_data", nullptr, "", this, GuiRect{0, 0, itemW_, itemH_},
                                         kDefaultWindowLayer);
    auto* item = dynamic_cast<GUI_cell_data*>(made);
    if (!item) {
        // The widget exists but has another type, so it is destroyed here instead of being left as
        // a stray child of the grid.
        if (made) manager->destroyWidget(made);
        return nullptr;
    }
    item->setRenderMode(kSkinNull);
    item->setHomeRect(item->getRect());
    item->setPlaced(true);
    // A new item starts with the grid-wide drag permission; lock may later change it for a single
    // slot.
    item->setMovable(dragPermitted_);
    items_.emplace_back(item);
    return item;
}

// Common path of setItem and setItemImage. A negative index asks for the lowest free slot: with a
// count of 12 and slots 0, 1 and 3 taken it becomes 2, and with all taken the call fails. An index
// given outright is not compared with the count, and an occupied slot is filled again in place.
template <class Fill>
bool GUI_cell::setItemWith(int32_t index, Fill&& fill) {
    if (index < 0) {
        for (int32_t i = 0; i < count_ && index < 0; ++i)
            if (!findItem(i)) index = i;
        if (index < 0) return false;
    }
    GUI_cell_data* item = findItem(index);
    if (!item) item = makeItem();
    if (!item) return false;
    fill(item, index);
    // Colours and fonts follow the fill because the fill is what creates these labels on first
    // use. It also means that a colour set for a single slot lasts only until that slot is filled
    // again.
    if (Widget* star = item->getStarLabel()) {
        applyColor(star, starColor_);
        star->setFont(starFont_.c_str());
    }
    if (Widget* count = item->getCountLabel()) {
        applyColor(count, countColor_);
        count->setFont(countFont_.c_str());
    }
    updateItems();
    return true;
}

namespace {
// (-1, -1, -1, -1) asks for the normal rectangle.
GuiRect alternateOr(const GuiRect& alternate, const GuiRect& normal) {
    return alternate == GuiRect{-1, -1, -1, -1} ? normal : alternate;
}
}  // namespace

bool GUI_cell::setItem(glrender::ITexture* texture, const GuiRect& normal, int32_t count, bool showCount,
                       int32_t index, const GuiRect& alternate, int32_t /*extra*/) {
    return setItemWith(index, [&](GUI_cell_data* item, int32_t slot) {
        item->fill(texture, normal, count, slot, alternateOr(alternate, normal));
        // Has to follow the fill, which makes the count label the first time.
        if (Widget* c = item->getCountLabel()) c->setShow(showCount);
    });
}

bool GUI_cell::setItemImage(basic::l3Image* image, const GuiRect& normal, int32_t count, bool showCount,
                            int32_t index, const GuiRect& alternate, int32_t /*extra*/) {
    return setItemWith(index, [&](GUI_cell_data* item, int32_t slot) {
        item->fillImage(image, normal, count, slot, alternateOr(alternate, normal));
        if (Widget* c = item->getCountLabel()) c->setShow(showCount);
    });
}

// The widget stays in items_ for makeItem to reuse; its corner label and lock entry, both keyed by
// slot, stay too. Capture is dropped so that an item removed in the middle of a press stops
// receiving input.
bool GUI_cell::removeItem(int32_t index) {
    GUI_cell_data* item = findItem(index);
    if (!item) return false;
    item->setInUse(false);
    item->setShow(false);
    if (Manager* manager = getManager(); manager && manager->getCapture() == item) manager->setCapture(nullptr);
    return true;
}

// Frees all items for reuse without destroying them. Corner labels and locks are left as they are.
void GUI_cell::clearItem() {
    for (auto& item : items_) {
        item->setShow(false);
        item->setInUse(false);
    }
    setDirty(true);
}

int32_t GUI_cell::getItemData(int32_t index) const {
    // Takes the first item in pool order whose slot is at or above the index, not an exact match.
    // setItemData searches the same way, so both reach the same item while the pool is unchanged.
    for (const auto& item : items_)
        if (item->isInUse() && item->getSlot() >= index) return item->getUserData();
    return 0;
}

void GUI_cell::setItemData(int32_t index, int32_t value) {
    for (const auto& item : items_)
        if (item->isInUse() && item->getSlot() >= index) {
            item->setUserData(value);
            return;
        }
}

void GUI_cell::setItemCount(int32_t index, int32_t n) {
    if (GUI_cell_data* item = findItem(index)) item->setCount(n);
}

void GUI_cell::showItemCount(int32_t index, bool show) {
    GUI_cell_data* item = findItem(index);
    if (Widget* label = item ? item->getCountLabel() : nullptr) label->setShow(show);
}

namespace {
// Null and empty text both hide the label and leave its old text in place.
void setOptionalText(Widget* label, const char* text) {
    if (!label) return;
    if (text && *text) {
        label->setText(text);
        label->setShow(true);
    } else {
        label->setShow(false);
    }
}
}  // namespace

// The text goes into the star label, and an empty one hides it.
void GUI_cell::setItemText(int32_t index, const char* text) {
    GUI_cell_data* item = findItem(index);
    if (item) setOptionalText(item->getStarLabel(), text);
}

// Writes into the same label as the number, so a later setItemCount or fill replaces this text.
void GUI_cell::setItemCountText(int32_t index, const char* text) {
    GUI_cell_data* item = findItem(index);
    if (item) setOptionalText(item->getCountLabel(), text);
}

// Corner labels belong to the grid and are keyed by slot, so a slot can have one without holding
// an item.
Widget* GUI_cell::getItemLabel(int32_t index) const {
    auto it = cornerLabels_.find(index);
    return it == cornerLabels_.end() ? nullptr : it->second.get();
}

// The label is created only when there is text to show, and later calls reuse it. The rectangle
// given at creation is provisional; placeLabel moves the label to its slot once the grid has rows
// and columns.
void GUI_cell::setItemLabel(int32_t index, const char* text) {
    const bool hasText = text && *text;
    if (Widget* label = getItemLabel(index)) {
        setOptionalText(label, text);
        return;
    }
    if (!hasText) return;
    Manager* manager = getManager();
    if (!manager) return;
    Widget* label = manager->createWidget("label", nullptr, "", this, GuiRect{2, 2, itemW_ - 4, kTextHeight},
                                          kDefaultWindowLayer);
    if (!label) return;
    label->setFont(labelFont_.c_str());
    applyColor(label, labelColor_);
    label->setShadow(3);
    label->setAlignment(0, label->getAlignV());
    label->setText(text);
    label->setShow(true);
    label->setEnable(false);
    cornerLabels_[index] = label;
    placeLabel(label, index);
}

// Items call this after moving to the top, since they would otherwise cover the label of their
// slot.
void GUI_cell::raiseItemLabel(int32_t index) {
    if (index >= count_) return;
    if (Widget* label = getItemLabel(index)) label->bringToTop();
}

// Index -1 recolours the whole pool, freed items included, and becomes the colour for later fills.
// Any other index changes just that slot and leaves the stored colour alone.
void GUI_cell::setItemColor(const GuiColor& color, int32_t index) {
    if (index == -1) {
        starColor_ = color;
        for (auto& item : items_) applyColor(item->getStarLabel(), color);
        return;
    }
    if (GUI_cell_data* item = findItem(index)) applyColor(item->getStarLabel(), color);
}

void GUI_cell::setItemCountColor(const GuiColor& color, int32_t index) {
    if (index == -1) {
        countColor_ = color;
        for (auto& item : items_) applyColor(item->getCountLabel(), color);
        return;
    }
    if (GUI_cell_data* item = findItem(index)) applyColor(item->getCountLabel(), color);
}

void GUI_cell::setItemLabelColor(const GuiColor& color, int32_t index) {
    if (index == -1) {
        labelColor_ = color;
        for (auto& [slot, label] : cornerLabels_) applyColor(label.get(), color);
        return;
    }
    applyColor(getItemLabel(index), color);
}

// A null name is stored as an empty string. The name is kept for later fills as well as applied to
// the star labels that exist now.
void GUI_cell::setStarFont(const char* name) {
    starFont_ = name ? name : "";
    for (auto& item : items_)
        if (Widget* w = item->getStarLabel()) w->setFont(starFont_.c_str());
}

void GUI_cell::setCountFont(const char* name) {
    countFont_ = name ? name : "";
    for (auto& item : items_)
        if (Widget* w = item->getCountLabel()) w->setFont(countFont_.c_str());
}

void GUI_cell::setLabelFont(const char* name) {
    labelFont_ = name ? name : "";
    for (auto& [slot, label] : cornerLabels_) label->setFont(labelFont_.c_str());
}

// --- locks ------------------------------------------------------------------------------

void GUI_cell::lock(int32_t index, bool mayDrag) {
    // The slot is entered in locks_ even when it holds no item, because drops are checked by slot.
    // With mayDrag false the item cannot be dragged and a drop on the slot posts nothing; with
    // true only the mark shows, and both still work.
    if (GUI_cell_data* item = findItem(index)) {
        if (Widget* mark = item->getLockLabel()) mark->setShow(true);
        item->setMovable(mayDrag);
    }
    locks_[index] = mayDrag;
}

void GUI_cell::unlock(int32_t index) {
    if (GUI_cell_data* item = findItem(index)) {
        if (Widget* mark = item->getLockLabel()) mark->setShow(false);
        // Returns to the grid-wide permission, so unlocking does not make an item movable while
        // lockAll(false) is in force.
        item->setMovable(dragPermitted_);
    }
    locks_.erase(index);
}

void GUI_cell::lockAllItems(bool mayDrag) {
    // Goes through occupied slots only, so an empty slot gets no new lock entry.
    for (auto& item : items_)
        if (item->isInUse()) lock(item->getSlot(), mayDrag);
}

void GUI_cell::unlockAll() {
    for (auto& item : items_) {
        if (Widget* mark = item->getLockLabel()) mark->setShow(false);
        item->setMovable(dragPermitted_);
        locks_.erase(item->getSlot());
    }
}

// Sets only the drag permission, for present and newly created items. It shows no marks and adds
// nothing to locks_, so drops onto the slots are unaffected, and it overrides what lock set for
// single items.
void GUI_cell::lockAll(bool mayDrag) {
    dragPermitted_ = mayDrag;
    for (auto& item : items_) item->setMovable(mayDrag);
}

// Changes the picture only; dragging and drops follow the item's movable flag and locks_.
void GUI_cell::showLockMark(int32_t index) {
    GUI_cell_data* item = findItem(index);
    if (Widget* mark = item ? item->getLockLabel() : nullptr) mark->setShow(true);
}

void GUI_cell::hideLockMark(int32_t index) {
    GUI_cell_data* item = findItem(index);
    if (Widget* mark = item ? item->getLockLabel() : nullptr) mark->setShow(false);
}

// --- selection --------------------------------------------------------------------------

void GUI_cell::select(int32_t index) {
    // The event carries the new and the old index, so it is posted before selected_ is
    // overwritten. Selecting the same slot again posts nothing but still refreshes the layout.
    if (index != selected_) postEvent(GUIEVENT_SELECTCHANGE, index, selected_);
    selected_ = index;
    updateItems();
}

void GUI_cell::showSelect(bool show) {
    const bool changed = show != showSelection_;
    showSelection_ = show;
    if (changed) updateItems();
}

// Makes whichever of the two labels is missing, so a creation that failed earlier is tried again
// on the next call.
void GUI_cell::makeSelectLabels() {
    Manager* manager = getManager();
    if (!manager) return;
    for (utils::AutoRef<Widget>* slot : {&selectLabel_, &hoverLabel_}) {
        if (*slot) continue;
        Widget* label =
            manager->createWidget("label", nullptr, "", this, GuiRect{0, 0, itemW_, itemH_}, kDefaultWindowLayer);
        if (!label) continue;
        label->setRenderMode(kSkinNormal);
        *slot = label;
    }
}

// Selection and drop highlight share one picture. updateItems at the end hides both and shows the
// selection label again if its slot is in view.
void GUI_cell::setSelectTexture(glrender::ITexture* texture, const GuiRect& source) {
    makeSelectLabels();
    for (Widget* label : {selectLabel_.get(), hoverLabel_.get()}) {
        if (!label) continue;
        label->setImageTexture(texture);
        label->setRenderMode(kSkinNormal);
        setAllStateRects(label, source);
        label->setEnable(false);
    }
    updateItems();
}

void GUI_cell::setSelectImage(basic::l3Image* image, const GuiRect& source) {
    makeSelectLabels();
    for (Widget* label : {selectLabel_.get(), hoverLabel_.get()}) {
        if (!label) continue;
        label->setImageObject(image);
        label->setRenderMode(kSkinNormal);
        setAllStateRects(label, source);
        label->setEnable(false);
    }
    updateItems();
}

// --- geometry ---------------------------------------------------------------------------

void GUI_cell::setItemSize(int32_t width, int32_t height) {
    // Both sizes must be positive; together with spaces that may not be negative this keeps the
    // strides used as divisors above zero.
    if (width <= 0 || height <= 0) {
        kernel::logError("[ GUI_cell::setItemSize]Invalid value width=%d, height=%d\r\n", width, height);
        return;
    }
    itemW_ = width;
    itemH_ = height;
    computeGrid();
}

// One negative value rejects all four. The margins are only stored, and rows and columns follow
// when computeGrid next runs, for example through setRect or setItemSize.
void GUI_cell::setMargins(int32_t top, int32_t left, int32_t bottom, int32_t right) {
    if (top < 0 || left < 0 || bottom < 0 || right < 0) return;
    marginTop_ = top;
    marginLeft_ = left;
    marginBottom_ = bottom;
    marginRight_ = right;
}

void GUI_cell::setRowSpace(int32_t pixels) {
    if (pixels < 0) return;
    rowSpace_ = pixels;
    computeGrid();
}

void GUI_cell::setColSpace(int32_t pixels) {
    if (pixels < 0) return;
    colSpace_ = pixels;
    computeGrid();
}

bool GUI_cell::scrollBarShown() const { return scrollBarWanted_ && scrollBar_; }

int32_t GUI_cell::scrollBarWidth() const { return scrollBarShown() ? scrollBar_->getRect().w : 0; }

// The scroll position counts whole lines, not pixels, and is 0 without a scroll bar.
int32_t GUI_cell::topLine() const { return scrollBar_ ? scrollBar_->getPosition() : 0; }

// Works out how many columns and rows fit. Plain division charges each item for a gap after it, so
// a second test adds the last one, which needs none: in a width of 100 with items of 30, a space
// of 5 and no margins or scroll bar, 100 / 35 gives 2, and 2 * 35 + 30 = 100 still fits, so there
// are 3 columns.
void GUI_cell::computeGrid() {
    const int32_t strideX = itemW_ + colSpace_;
    const int32_t strideY = itemH_ + rowSpace_;
    const int32_t sb = scrollBarWidth();
    columns_ = strideX > 0 ? (area_.w - marginLeft_ - marginRight_ - sb) / strideX : 0;
    if (columns_ * strideX + itemW_ + marginLeft_ <= area_.w - marginRight_) ++columns_;
    rows_ = strideY > 0 ? (area_.h - marginTop_ - marginBottom_) / strideY : 0;
    if (rows_ * strideY + itemH_ + marginTop_ <= area_.h - marginBottom_) ++rows_;
    updateItems();
}

// k counts from the first slot in view, row by row: with 3 columns, k = 4 is the second column of
// the second line. One column is assumed when there are none, to avoid dividing by zero.
GuiRect GUI_cell::slotRect(int32_t k) const {
    const int32_t cols = columns_ > 0 ? columns_ : 1;
    return GuiRect{area_.x + marginLeft_ + (k % cols) * (itemW_ + colSpace_),
                   area_.y + marginTop_ + (k / cols) * (itemH_ + rowSpace_), itemW_, itemH_};
}

void GUI_cell::placeLabel(Widget* label, int32_t slot) {
    if (columns_ <= 0 || rows_ <= 0) return;
    const GuiRect r = slotRect(slot - topLine() * columns_);
    label->setRect(r.x + 2, r.y + 2, itemW_ - 4, kTextHeight);
}

// The single layout pass, run after a change of contents, selection, scroll position or size. Both
// highlight labels are hidden first, so the selection shows only if its slot turns up in view
// below.
void GUI_cell::updateItems() {
    if (selectLabel_) selectLabel_->setShow(false);
    if (hoverLabel_) hoverLabel_->setShow(false);
    // Without a whole slot in view there is nothing to place, and the slot
    // arithmetic below would divide by zero columns.
    if (columns_ <= 0 || rows_ <= 0) {
        for (auto& item : items_) item->setShow(false);
        for (auto& [slot, label] : cornerLabels_) label->setShow(false);
        setDirty(true);
        return;
    }
    const int32_t top = topLine();
    const int32_t first = top * columns_;
    const int32_t end = (rows_ + top) * columns_;
    for (auto& item : items_) {
        if (!item->isInUse()) continue;
        const int32_t slot = item->getSlot();
        if (slot < first || slot >= end) {
            item->setShow(false);
            continue;
        }
        const GuiRect r = slotRect(slot - first);
        item->setRect(r.x, r.y, r.w, r.h);
        item->setShow(true);
        // The place a dragged item returns to when it is released.
        item->setHomeRect(r);
        item->setPlaced(true);
        item->showNormalRect();
        if (slot == selected_ && showSelection_ && selectLabel_) {
            selectLabel_->setRect(r.x, r.y, r.w, r.h);
            selectLabel_->setShow(true);
        }
    }
    if (selectLabel_ && selectLabel_->isVisible()) selectLabel_->bringToTop();
    setDirty(true);
    if (scrollBar_) {
        // Rounded up, so a partly filled last line counts: 10 slots in 3 columns make 4 lines.
        const int32_t totalLines = (count_ + columns_ - 1) / columns_;
        if (totalLines != scrollBar_->getMax()) {
            // The highest useful position is the one that brings the last line to the bottom: 4
            // lines with 3 rows in view give 1. When everything fits, the result is held at 0.
            const int32_t maximum = totalLines - rows_;
            scrollBar_->setMax(maximum < 0 ? 0 : maximum);
        }
    }
    // Raised after the selection label so that the corner texts stay readable above it.
    for (auto& [slot, label] : cornerLabels_) {
        placeLabel(label.get(), slot);
        label->bringToTop();
    }
}

// The area is relative to the grid's own corner. Only the nine-piece skin takes its border pieces
// off; the other kinds use the whole rectangle.
void GUI_cell::computeItemArea() {
    if (skinKind_ == kSkinNine) {
        const GuiRect* S = sources_;
        area_ = GuiRect{S[0].w, S[0].h, rect_.w - S[4].w - S[3].w, rect_.h - S[6].h - S[1].h};
    } else {
        area_ = GuiRect{0, 0, rect_.w, rect_.h};
    }
}

// The order matters: the area is derived from the new rectangle, and the rows and columns from the
// area.
void GUI_cell::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    Container::setRect(x, y, w, h);
    computeItemArea();
    computeGrid();
}

// Reads the style elements whose name matches, ignoring ASCII case. The loop goes on after a
// match, so a later style of the same name overrides the earlier one; a render element without a
// mode ends it.
void GUI_cell::applyStyle(const char* name) {
    if (!styleElement_) return;
    styleName_ = name ? name : "";
    GuiRect selectRect{};
    for (TiXmlElement* style = styleElement_->FirstChildElement("style"); style;
         style = style->NextSiblingElement("style")) {
        const char* n = style->Attribute("name");
        if (!n || !platform::equalsIgnoreAsciiCase(n, styleName_)) continue;
        if (const TiXmlElement* render = style->FirstChildElement("render")) {
            const char* mode = render->Attribute("mode");
            if (!mode) break;
            setRenderMode(skinKindFromName(mode));
        }
        auto image = [&] {
            // A style without an image element keeps the texture set before.
            if (const TiXmlElement* e = style->FirstChildElement("image")) setCustomTextureFile(e->Attribute("file"));
        };
        switch (skinKind_) {
            case kSkinNormal:
                image();
                for (int32_t i = 0; i < 4; ++i) {
                    GuiRect r;
                    if (!readStyleRect(style, kStateStyleNames[i], r)) continue;
                    pieces_[i] = GuiRect{0, 0, r.w, r.h};
                    computeUV(texRects_[i], r);
                }
                break;
            case kSkinNine:
            case kSkinBodyOnly: {
                image();
                for (int32_t i = 0; i < 9; ++i) {
                    // Without a "top" element this piece is skipped and keeps its earlier
                    // rectangle.
                    if (i == 1 && !style->FirstChildElement("top")) continue;
                    readStyleRect(style, kNinePieceNames[i], sources_[i]);
                }
                GuiRect body;
                if (readStyleRect(style, "bodysquar", body)) {
                    sources_[9] = body;
                    computeUV(texRects_[9], body);
                }
                readStyleRect(style, "select", selectRect);
                // Depends on the border pieces just read into sources_, so it cannot move above
                // the loop.
                computeItemArea();
                calculateNineUV();
                break;
            }
            default:
                break;
        }
    }
    // The selection picture is cut from the grid's own texture, hence after the style has loaded
    // it. A style without a select rectangle leaves the present one in use.
    if (selectRect.w != 0 && selectRect.h != 0) setSelectTexture(texture_, selectRect);
    computeGrid();
}

// --- scrolling --------------------------------------------------------------------------

void GUI_cell::showScrollBar(bool show) {
    scrollBarWanted_ = show;
    if (scrollBar_) {
        scrollBar_->setShow(show);
        return;
    }
    // The bar stands beside the grid, not in it, so its place includes the grid's own offset: a
    // grid at x = 10 with an item area 100 wide starting at 0 puts the bar at 113.
    GUI_scrollbar* bar = makeCompanionScrollBar(
        this, getParent(),
        GuiRect{rect_.x + area_.x + area_.w + kScrollBarGap, rect_.y + area_.y, kScrollBarWidth, area_.h});
    if (!bar) return;
    scrollBar_ = bar;
    // A starting value only; updateItems later replaces it with a number of lines.
    bar->setMax(count_);
    bar->setScrollable(true);
}

GUI_scrollbar* GUI_cell::getScrollBar() const { return scrollBar_.get(); }

// The bar holds the position, so it is set first and updateItems then reads it back through
// topLine. Without a bar the items are merely laid out again.
void GUI_cell::setScrollPosition(int32_t position, bool flag) {
    if (scrollBar_) scrollBar_->setPosition(position, false, flag);
    updateItems();
}

bool GUI_cell::hasFocusedItem() const {
    Manager* manager = getManager();
    Widget* focus = manager ? manager->getFocusWidget() : nullptr;
    // Only a direct child of the grid counts; focus on a part inside an item does not.
    return focus && focus->getParent() == this;
}

// --- input ------------------------------------------------------------------------------

void GUI_cell::clearHover() {
    if (hoverLabel_) hoverLabel_->setShow(false);
    dropTarget_ = -1;
}

// Finds the slot under a screen point, or -1. It clears the old highlight first, so each early
// return leaves none showing and dropTarget_ at -1.
int32_t GUI_cell::computeDropTarget(int32_t point) {
    clearHover();
    if (columns_ <= 0 || rows_ <= 0) return -1;
    const int32_t strideX = itemW_ + colSpace_;
    const int32_t strideY = itemH_ + rowSpace_;
    const int32_t left = area_.x + marginLeft_;
    const int32_t top = area_.y + marginTop_;
    // The -1 moves the edge one pixel outward, as the test below is strict: a grid 100 wide
    // without borders, margins or scroll bar gets an edge of 101, and x = 100 still counts.
    const int32_t rightInset = rect_.w - (area_.x + area_.w) + marginRight_ - 1 + scrollBarWidth();
    const int32_t bottomInset = rect_.h - (area_.y + area_.h) + marginBottom_ - 1;
    int32_t x = positionX(point), y = positionY(point);
    screenToClient(&x, &y);
    const int32_t rightEdge = rect_.w - rightInset;
    const int32_t bottomEdge = rect_.h - bottomInset;
    if (!(left < x && x < rightEdge && top < y && y < bottomEdge)) return -1;
    // Rounding up and taking one off gives the last pixel of a stride to its own column: with a
    // stride of 35, an offset of 35 is column 0 and 36 is column 1. The offset is at least 1 here,
    // so the result is not negative.
    const int32_t column = ceilDiv(x - left, strideX) - 1;
    const int32_t line = ceilDiv(y - top, strideY) - 1;
    const int32_t target = (topLine() + line) * columns_ + column;
    const GuiRect slot{left + column * strideX, top + line * strideY, itemW_, itemH_};
    const bool inSlot = x >= slot.x && x <= slot.x + slot.w && y >= slot.y && y <= slot.y + slot.h;
    // Refuses points in the gap between items, slots cut off by an edge and slots past the item
    // count. With items 30 wide and a space of 5, an offset of 33 falls in the gap.
    if (!inSlot || slot.x + slot.w > rightEdge || slot.y + slot.h > bottomEdge || target >= count_) return -1;
    if (hoverLabel_) {
        hoverLabel_->setRect(slot.x, slot.y, slot.w, slot.h);
        hoverLabel_->setShow(true);
        hoverLabel_->bringToTop();
    }
    dropTarget_ = target;
    return target;
}

int32_t GUI_cell::onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) {
    if (state_ == kStateDisable || !isVisible()) return kInputNotHandled;
    WidgetRef keep(this);
    switch (kind) {
        case kInputDrop: {
            if (!hitTest(data2)) break;
            // Consumed even though nothing is accepted; otherwise the source could take the drop
            // as landing nowhere and post GUIEVENT_DESTROYDATA.
            if (!acceptDrag_) return kInputHandled;
            const int32_t target = computeDropTarget(data2);
            // The source travels as a widget handle; a number that names no
            // live widget is a forged or stale drop and posts nothing.
            Widget* source = Widget::fromHandle(static_cast<uint32_t>(data1));
            if (source && target != -1) {
                auto lockIt = locks_.find(target);
                // A locked slot takes a drop only if it was locked with mayDrag true.
                if (lockIt == locks_.end() || lockIt->second) {
                    const int32_t from = source->getDragIndex() & 0xFFFF;
                    postEvent(GUIEVENT_MOUSEDRAG, data1,
                              static_cast<int32_t>(static_cast<uint32_t>(from) | (static_cast<uint32_t>(target) << 16)));
                    raiseItemLabel(target);
                }
            }
            clearHover();
            return kInputHandled;
        }
        case kInputDragHover:
            if (!hitTest(data2))
                clearHover();
            else if (acceptDrag_)
                computeDropTarget(data2);
            // Left unhandled on purpose of the flow: the event can go on to other grids, which
            // then clear a highlight the cursor has left.
            return kInputNotHandled;
        case kInputWheel:
            if (!hitTest(data2)) break;
            // data1 is subtracted, so a positive wheel value scrolls towards the first line. The
            // event is consumed over the grid even when no bar is shown.
            if (scrollBarShown()) scrollBar_->setPosition(scrollBar_->getPosition() - data1, true, true);
            return kInputHandled;
        default:
            break;
    }
    // Captured input comes first, then the children, and the grid's own hover and press handling
    // last, so the grid reacts itself only to what no child has taken.
    if (onCapturedInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    for (int32_t layer = 0; layer < kWindowLayers; ++layer) {
        const WidgetList list = layers_[layer];  // a handler may change the lists
        for (auto it = list.rbegin(); it != list.rend(); ++it)
            if ((*it)->onEvent(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    }
    if (onHoverInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    if (onPressInput(kind, data1, data2, manager) == kInputHandled) return kInputHandled;
    return kInputNotHandled;
}

}  // namespace vexel::engine
