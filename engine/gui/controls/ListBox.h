#pragma once
// Two list controls. The list box: a vertical list of single-line texts,
// one "label" child per line, with one selected line drawn in a selection
// colour, a companion scroll bar made under the list box's parent, and
// click, double-click and selection events. The list view: a table of rows
// (GUI_listview_item windows), each holding one "button" cell per column,
// whose first row can be a caption row with a background of its own.
//
// Lines, rows and cells are made on demand and destroyed only with their
// list: deleted or cleared ones wait hidden for reuse. A list box's line
// texts are stored as given, never used as formats.
//
// List box clicks: a release carries the selected line (which the press
// selected when it hit a line); a second release on the same line less than
// 400 ms after the first is a double click carrying that line.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"

namespace vexel::engine {


class GUI_listbox : public Container {
public:
    GUI_listbox() = default;
    ~GUI_listbox() override;

    void releaseSubWidgets() override;
    void applyStyle(const char* name) override;
    void setScrollPosition(int32_t position, bool flag) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // Narrow texts are CP936.
    void addItem(const char* text);
    void addItemW(const char16_t* text);
    // Before the line at the index, or at the end when the index is at or
    // past the count.
    void insertItem(int32_t index, const char* text);
    void insertItemW(int32_t index, const char16_t* text);
    void delItem(int32_t index);
    void clearItem();
    Widget* getItem(int32_t index) const;
    int32_t getCount() const { return static_cast<int32_t>(lines_.size()); }
    // The line's caption, or null without a line; valid until the line
    // changes.
    const char* getText(int32_t index) const;
    bool setItemText(int32_t index, const char* text);
    bool setItemTextW(int32_t index, const char16_t* text);
    void setItemData(int32_t index, int32_t value);
    int32_t getItemData(int32_t index) const;
    void setItemColor(int32_t index, int32_t r, int32_t g, int32_t b, int32_t a);
    // Each channel 0-255 as set; false without a line (outputs untouched).
    bool getItemColor(int32_t index, int32_t& r, int32_t& g, int32_t& b, int32_t& a) const;

    void select(int32_t index, bool scroll);
    void selectClamped(int32_t index);
    int32_t getSelect() const { return selected_; }
    // Scrolls so the line is in view; top -1 means the scroll bar's
    // position. Line 0 and lines out of range scroll to the top.
    void ensureVisible(int32_t index, int32_t top);
    bool setItemSize(int32_t width, int32_t height);
    bool setSpacing(int32_t rowSpacing, int32_t topMargin, int32_t bottomMargin);
    // Made on first use: a hidden child of the list box's parent beside it.
    GUI_scrollbar* getScrollBar();
    void showScrollBar(bool show);
    void updateScrollRange();
    // The line under a screen position, or -1.
    int32_t lineAt(int32_t point) const;
    int32_t visibleLines() const;
    int32_t getTopLine() const { return topLine_; }

    void setSelColor(int32_t r, int32_t g, int32_t b, int32_t a) { selColor_ = GuiColor{r, g, b, a}; }
    void setUnselColor(int32_t r, int32_t g, int32_t b, int32_t a) { unselColor_ = GuiColor{r, g, b, a}; }
    const GuiColor& getSelColor() const { return selColor_; }
    const GuiColor& getUnselColor() const { return unselColor_; }
    void setAutoSelectColor(bool on) { autoSelColor_ = on; }
    bool isAutoSelectColor() const { return autoSelColor_; }
    void setSelectEnabled(bool on) { selectEnabled_ = on; }
    bool isSelectEnabled() const { return selectEnabled_; }
    int32_t getItemWidth() const { return itemW_; }
    int32_t getItemHeight() const { return itemH_; }
    int32_t getRowSpacing() const { return rowSpacing_; }
    int32_t getTopMargin() const { return topMargin_; }
    int32_t getBottomMargin() const { return bottomMargin_; }
    const std::string& getBarStyle() const { return barStyle_; }
    int32_t getBarSkinKind() const { return barSkinKind_; }

protected:
    Widget* takeLine(const char16_t* text);
    void afterInsert(int32_t at);
    int32_t lineHeight() const { return itemH_ + rowSpacing_; }

    utils::AutoRef<GUI_scrollbar> scrollBar_;
    int32_t rowSpacing_ = 0;
    int32_t topMargin_ = 0;
    int32_t bottomMargin_ = 0;
    int32_t itemW_ = 0;
    int32_t itemH_ = 0;
    int32_t topLine_ = 0;
    int32_t selected_ = -1;
    std::string barStyle_;
    int32_t barSkinKind_ = 0;
    WidgetList freeLines_;
    WidgetList lines_;
    bool autoSelColor_ = true;
    GuiColor selColor_{255, 255, 0, 255};
    GuiColor unselColor_{255, 255, 255, 255};
    bool selectEnabled_ = true;
    int32_t lastClickedLine_ = -1;
    uint32_t lastClick_ = 0;
    bool hasClick_ = false;
};

// One row of a list view: a window of "button" cells.
class GUI_listview_item : public GUI_window {
public:
    GUI_listview_item() = default;
    ~GUI_listview_item() override;

    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // The text is shown as given.
    void addSubItem(const char* text);
    void clearSubItems();
    void layout();
    const WidgetList& getCells() const { return cells_; }
    void setCaptionRow(bool on) { caption_ = on; }
    bool isCaptionRow() const { return caption_; }

protected:
    WidgetList cells_;
    bool caption_ = false;
    int32_t pressX_ = 0;
    int32_t pressY_ = 0;
};

class GUI_listview : public Container {
public:
    GUI_listview() = default;
    ~GUI_listview() override;

    void releaseSubWidgets() override;
    void setScrollPosition(int32_t position, bool flag) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    void addColumn(int32_t width) { columns_.push_back(width); }
    int32_t getColumnWidth(int32_t index) const;
    int32_t getColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    void setLineHeight(int32_t height) { lineHeight_ = height; }
    int32_t getLineHeight() const { return lineHeight_; }
    void setLineSpacing(int32_t pixels) { lineSpacing_ = pixels; }
    void setColSpacing(int32_t pixels) { colSpacing_ = pixels; }
    int32_t getColSpacing() const { return colSpacing_; }
    void setInsets(int32_t left, int32_t top, int32_t right, int32_t bottom) {
        insetLeft_ = left;
        insetTop_ = top;
        insetRight_ = right;
        insetBottom_ = bottom;
    }
    void setCaptionImage(glrender::ITexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
    void setRowImage(glrender::ITexture* texture, int32_t x, int32_t y, int32_t w, int32_t h);
    glrender::ITexture* getCaptionImage() const { return captionImage_; }
    glrender::ITexture* getRowImage() const { return rowImage_; }
    const GuiRect& getCaptionImageRect() const { return captionRect_; }
    const GuiRect& getRowImageRect() const { return rowRect_; }
    int32_t getCaptionAlign() const { return captionAlign_; }
    int32_t getCellAlign() const { return cellAlign_; }

    GUI_listview_item* addItem();
    void clearItems();
    // The index-th row in use, or null.
    GUI_listview_item* getItem(int32_t index) const;
    // Frees the index-th row counting every row; false when there is none.
    bool removeItem(int32_t index);
    void setCaptionRow(bool on);
    void showScrollBar(bool show);
    GUI_scrollbar* getScrollBar() const;
    void layout();
    int32_t getTopRow() const { return topRow_; }

protected:
    utils::AutoRef<GUI_scrollbar> scrollBar_;
    bool scrollBarWanted_ = false;
    std::vector<int32_t> columns_;
    int32_t insetLeft_ = 0;
    int32_t insetTop_ = 0;
    int32_t insetRight_ = 0;
    int32_t insetBottom_ = 0;
    bool captionRow_ = true;
    int32_t lineHeight_ = 0;
    int32_t lineSpacing_ = 0;
    int32_t colSpacing_ = 0;
    int32_t captionAlign_ = 2;
    int32_t cellAlign_ = 0;
    std::vector<utils::AutoRef<GUI_listview_item>> rows_;
    int32_t topRow_ = 0;
    glrender::ITexture* captionImage_ = nullptr;  // counted
    GuiRect captionRect_{};
    glrender::ITexture* rowImage_ = nullptr;  // counted
    GuiRect rowRect_{};
};

}  // namespace vexel::engine
