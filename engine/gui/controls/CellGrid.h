#pragma once
// The cell grid: a grid of equally sized item slots (inventories, banks,
// shops, skill bars). Each filled slot is a GUI_cell_data child, a window
// that may be dragged out of its slot and dropped onto a slot of this or
// another grid; hidden items wait for reuse and are destroyed only with the
// grid.
//
// Slot index i lies in column i mod columns and line i div columns, line 0
// being the first line of the whole grid; the scroll position counts whole
// lines. The two are kept apart everywhere: "slot" is a slot index, "line"
// a line of the grid, "k" a slot's place among the visible ones.
//
// Drag and drop: the dragged item posts GUIEVENT_MOUSEDRAG_BEGIN and
// GUIEVENT_MOUSEDRAG_END, then offers the manager a drop input (kind 6)
// whose data1 is the source grid's widget handle (never a pointer); the
// grid under the pointer posts GUIEVENT_MOUSEDRAG with data1 = that handle
// and data2 = source slot | target slot << 16. A drop nobody takes posts
// GUIEVENT_DESTROYDATA.
//
// Timing: a second release on an item at most 499 ms after its last click is
// a double click; a drag starts more than 300 ms after the press, or at once
// when the pointer leaves the item; a right-button drag never starts.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"

namespace vexel::engine {

class GUI_cell;

// The lock mark every item shows on a locked slot: the game's icon table
// sets both at start-up (its entry 999999). The image serves items filled
// from image objects, the texture items filled from textures; either may be
// empty. Both are counted while set.
basic::l3Image* CellLockImage();
void setCellLockImage(basic::l3Image* image);
glrender::ITexture* CellLockTexture();
void setCellLockTexture(glrender::ITexture* texture);

// One filled slot of a grid.
class GUI_cell_data : public GUI_window {
public:
    GUI_cell_data() = default;
    ~GUI_cell_data() override;

    void releaseSubWidgets() override;
    // The drag index, which reading resets to 0.
    int32_t getDragIndex() const override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // Fills the item for a slot of its grid (icon, lock mark, count).
    void fill(glrender::ITexture* texture, const GuiRect& normal, int32_t count, int32_t slot,
              const GuiRect& alternate);
    void fillImage(basic::l3Image* image, const GuiRect& normal, int32_t count, int32_t slot,
                   const GuiRect& alternate);

    // The frame label: placed at `rect` on first use (later calls keep its
    // place); shown only while a texture (image) is given.
    void setFrameTexture(glrender::ITexture* texture, const GuiRect& source, const GuiRect& rect);
    void setFrameImage(basic::l3Image* image, const GuiRect& source, const GuiRect& rect);
    // Writes n with "%d" into the count label.
    void setCount(int32_t n);

    Widget* getIcon() const { return icon_.get(); }
    Widget* getFrame() const { return frame_.get(); }
    Widget* getStarLabel() const { return star_.get(); }
    Widget* getCountLabel() const { return count_.get(); }
    Widget* getLockLabel() const { return lock_.get(); }

    int32_t getSlot() const { return slot_; }
    void setSlot(int32_t slot) { slot_ = slot; }
    int32_t getUserData() const { return userData_; }
    void setUserData(int32_t value) { userData_ = value; }
    const GuiRect& getNormalRect() const { return normal_; }
    const GuiRect& getAlternateRect() const { return alternate_; }
    bool isDragging() const { return dragging_; }
    // The grid the item belongs to (its parent), or null.
    GUI_cell* getGrid() const;
    // Shows the normal image rectangle in all four states of the icon.
    void showNormalRect();

protected:
    // The parts are made on first use: a disabled "label" child at `rect`.
    Widget* makePart(utils::AutoRef<Widget>& part, const GuiRect& rect);
    // Shared steps of fill and fillImage before and after the icon.
    void prepareFill(const GuiRect& normal, int32_t slot, const GuiRect& alternate);
    void finishFill(int32_t count);
    void setFrameCommon(bool shown, const GuiRect& source, const GuiRect& rect);
    // Moves the item so the grab point sits under the pointer (a screen
    // position), then offers the manager the drag hover.
    void dragTo(int32_t point, Manager* manager);
    int32_t onRelease(int32_t data1, int32_t data2, Manager* manager);

    int32_t slot_ = -1;
    int32_t innerW_ = 0;
    int32_t innerH_ = 0;
    uint32_t pressTime_ = 0;
    bool dragging_ = false;
    int32_t userData_ = 0;
    utils::AutoRef<Widget> frame_;
    utils::AutoRef<Widget> icon_;
    utils::AutoRef<Widget> lock_;
    utils::AutoRef<Widget> star_;
    utils::AutoRef<Widget> count_;
    GuiRect normal_{1, 0, 0, 0};
    GuiRect alternate_{1, 0, 0, 0};
    // The grab point in the item's own coordinates.
    int32_t grabX_ = 0;
    int32_t grabY_ = 0;
    // The last click, for double clicks; none until the first.
    uint32_t clickTime_ = 0;
    bool hasClick_ = false;
};

class GUI_cell : public Container {
public:
    GUI_cell() = default;
    ~GUI_cell() override;

    void releaseSubWidgets() override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void applyStyle(const char* name) override;
    void setScrollPosition(int32_t position, bool flag) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // --- contents -------------------------------------------------------------------
    // Fills a slot with an icon; index below 0: the lowest free slot. An
    // alternate rectangle of (-1, -1, -1, -1) means the normal one. False
    // when no slot is free or no item can be made. `extra` is not read.
    bool setItem(glrender::ITexture* texture, const GuiRect& normal, int32_t count, bool showCount, int32_t index,
                 const GuiRect& alternate = GuiRect{-1, -1, -1, -1}, int32_t extra = 0);
    bool setItemImage(basic::l3Image* image, const GuiRect& normal, int32_t count, bool showCount, int32_t index,
                      const GuiRect& alternate = GuiRect{-1, -1, -1, -1}, int32_t extra = 0);
    // The item in use at a slot below the count, or null.
    GUI_cell_data* getItem(int32_t index) const;
    // Hides the item and frees its slot; the layout is not refreshed.
    bool removeItem(int32_t index);
    // Frees every item; corner labels, locks and the selection stay.
    void clearItem();
    // The user data of the first item in use whose slot is at least index.
    int32_t getItemData(int32_t index) const;
    void setItemData(int32_t index, int32_t value);
    void setItemCount(int32_t index, int32_t n);
    void showItemCount(int32_t index, bool show);
    // Non-empty text shows the right-top (count) label with it; null or
    // empty hides it. The text is shown as given.
    void setItemText(int32_t index, const char* text);
    void setItemCountText(int32_t index, const char* text);
    // The left-top text of a slot, kept per slot whether or not it holds an
    // item.
    void setItemLabel(int32_t index, const char* text);
    void raiseItemLabel(int32_t index);
    Widget* getItemLabel(int32_t index) const;

    // Colours: index -1 remembers the colour for new items (labels) and
    // applies it to all of them.
    void setItemColor(const GuiColor& color, int32_t index);
    void setItemCountColor(const GuiColor& color, int32_t index);
    void setCountColor(int32_t r, int32_t g, int32_t b, int32_t a) { setItemCountColor(GuiColor{r, g, b, a}, -1); }
    void setItemLabelColor(const GuiColor& color, int32_t index);
    void setStarFont(const char* name);
    void setCountFont(const char* name);
    void setLabelFont(const char* name);
    const std::string& getStarFont() const { return starFont_; }
    const std::string& getCountFont() const { return countFont_; }
    const GuiColor& getStarColor() const { return starColor_; }
    const GuiColor& getCountColor() const { return countColor_; }

    // --- locks and dragging ---------------------------------------------------------
    void lock(int32_t index, bool mayDrag);
    void unlock(int32_t index);
    void lockAllItems(bool mayDrag);
    void unlockAll();
    bool isLocked(int32_t index) const { return locks_.count(index) != 0; }
    // The drag permission of the grid and of every item; locks untouched.
    void lockAll(bool mayDrag);
    bool getDragPermission() const { return dragPermitted_; }
    void showLockMark(int32_t index);
    void hideLockMark(int32_t index);

    // --- selection and geometry -----------------------------------------------------
    void select(int32_t index);
    int32_t getSelect() const { return selected_; }
    void showSelect(bool show);
    bool isShowSelect() const { return showSelection_; }
    void setManualSelect(bool on) { manualSelection_ = on; }
    bool isManualSelect() const { return manualSelection_; }
    void setSelectTexture(glrender::ITexture* texture, const GuiRect& source);
    void setSelectImage(basic::l3Image* image, const GuiRect& source);
    Widget* getSelectLabel() const { return selectLabel_.get(); }
    Widget* getHoverLabel() const { return hoverLabel_.get(); }

    void setItemSize(int32_t width, int32_t height);
    int32_t getItemWidth() const { return itemW_; }
    int32_t getItemHeight() const { return itemH_; }
    void setMargins(int32_t top, int32_t left, int32_t bottom, int32_t right);
    void setRowSpace(int32_t pixels);
    void setColSpace(int32_t pixels);
    int32_t getRowSpace() const { return rowSpace_; }
    int32_t getColSpace() const { return colSpace_; }
    // Plain fields the layout reader and scripts write.
    void setCount(int32_t count) { count_ = count; }
    int32_t getCount() const { return count_; }
    void setFrameSize(int32_t width, int32_t height) {
        frameW_ = width;
        frameH_ = height;
    }
    int32_t getFrameWidth() const { return frameW_; }
    int32_t getFrameHeight() const { return frameH_; }

    void computeGrid();
    void updateItems();
    int32_t getColumns() const { return columns_; }
    int32_t getRows() const { return rows_; }
    const GuiRect& getItemArea() const { return area_; }
    // The rectangle of a visible slot place k (0 = first visible slot) in
    // the grid's coordinates.
    GuiRect slotRect(int32_t k) const;

    void showScrollBar(bool show);
    GUI_scrollbar* getScrollBar() const;
    bool hasFocusedItem() const;
    int32_t getDropTarget() const { return dropTarget_; }
    const std::vector<utils::AutoRef<GUI_cell_data>>& getItems() const { return items_; }
    // Posts a GUI event with the grid as sender (its items report through it).
    void postEventAs(int32_t type, int32_t data1, int32_t data2);

protected:
    template <class Fill>
    bool setItemWith(int32_t index, Fill&& fill);
    GUI_cell_data* findItem(int32_t index) const;
    GUI_cell_data* makeItem();
    int32_t topLine() const;
    bool scrollBarShown() const;
    int32_t scrollBarWidth() const;
    // Computes the drop target under a screen position and shows the hover
    // highlight there; -1 (highlight hidden) when there is none.
    int32_t computeDropTarget(int32_t point);
    void clearHover();
    void makeSelectLabels();
    void placeLabel(Widget* label, int32_t slot);
    void computeItemArea();

    GuiRect area_{1, 0, 0, 0};
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    bool scrollBarWanted_ = false;
    int32_t itemW_ = 10;
    int32_t itemH_ = 10;
    int32_t count_ = 0;
    int32_t rowSpace_ = 0;
    int32_t colSpace_ = 0;
    int32_t marginTop_ = 0;
    int32_t marginLeft_ = 0;
    int32_t marginBottom_ = 0;
    int32_t marginRight_ = 0;
    int32_t frameW_ = 0;
    int32_t frameH_ = 0;
    int32_t selected_ = -1;
    bool showSelection_ = false;
    bool manualSelection_ = false;
    bool dragPermitted_ = true;
    int32_t dropTarget_ = -1;
    utils::AutoRef<GUI_scrollbar> scrollBar_;
    utils::AutoRef<Widget> selectLabel_;
    utils::AutoRef<Widget> hoverLabel_;
    GuiRect selectSource_{};
    std::vector<utils::AutoRef<GUI_cell_data>> items_;
    std::map<int32_t, utils::AutoRef<Widget>> cornerLabels_;
    std::map<int32_t, bool> locks_;
    GuiColor labelColor_{255, 255, 255, 255};
    GuiColor starColor_{255, 255, 255, 255};
    GuiColor countColor_{255, 255, 255, 255};
    std::string labelFont_ = "celllabel";
    std::string starFont_ = "star";
    std::string countFont_ = "celllabel";
};

}  // namespace vexel::engine
