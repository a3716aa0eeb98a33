#pragma once
// The text-entry control: single-line fields (account, password, number,
// chat input) and multi-line boxes with a companion scroll bar.
//
// The text is a document of visual lines made of cells, one per character,
// line break ("\r\n") or the end of text. Every line ends with a line break
// or, the last one, with the end of text, unless auto-return broke it: then
// its last cell is a character and the next line continues the paragraph.
// Each visible character is drawn by a pooled GUI_label child whose
// background image shows the selection; labels are hidden and reused, never
// destroyed before the edit box releases its sub-widgets.
//
// The caption is the persistent text: setting it rebuilds the document and
// never calls the change callback; reading it after editing needs
// prepareCaption. In password mode the password stays in the caption (the
// login reads it there) but copy and cut give nothing.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/gui/widgets/Container.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/util/Functor.h"

namespace vexel::engine {

class GUI_label;
class GUI_scrollbar;
class WidgetV;

enum EditMode : int32_t {
    EDITMODE_NORMAL = 0,
    EDITMODE_ACCOUNT = 1,
    EDITMODE_PASSWORD = 2,
    EDITMODE_NUMBER = 3,
};

// Called with no arguments after every insertion or deletion.
using EditChangeCallback = tollan::FuncPtrHelper<0, void, tollan::null_type>::IFuncPtr;

struct EditCell {
    enum Kind : int32_t { kEndOfText = 0, kLineBreak = 1, kCharacter = 2 };
    int32_t kind = kCharacter;
    std::u16string text;
    // x: left edge within the line after layout; w, h: the text's extent
    // once measured.
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool measured = false;
    GUI_label* label = nullptr;  // pooled; owned by the edit box's label list
};

struct EditLine {
    std::vector<EditCell> cells;
    int32_t width = 0;
    bool dirty = true;
    // The line's caret limit: past its last character when a character ends
    // it (auto-return), else on its line break or end of text.
    int32_t caretLimit() const;
};

class GUI_edit;

// Cut, Copy and Paste on an edit box: cut and paste need it enabled; the
// removal of a cut selection runs the change callback.
class EditClipboard : public IClipboardEdit {
public:
    explicit EditClipboard(GUI_edit* edit) : edit_(edit) {}
    bool isEditable() override;
    void updateText() override;
    std::u16string getText() override;
    std::u16string getSelectedText() override;
    void removeSelection() override;
    void insertText(const std::u16string& text) override;

private:
    GUI_edit* edit_;
};

class GUI_edit : public Container {
public:
    static constexpr int32_t kScrollBarWidth = 15;
    static constexpr int32_t kScrollBarGap = 3;
    // A press and release at most this far apart is a click, and two clicks
    // at most this far apart a double click.
    static constexpr uint32_t kClickMs = 300;
    static constexpr uint32_t kEditDoubleClickMs = 500;

    GUI_edit();
    ~GUI_edit() override;

    // --- widget operations ----------------------------------------------------
    void releaseSubWidgets() override;
    void onCaptionChanged() override;
    void prepareCaption() override;
    void onFocus(bool gained) override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void setScrollPosition(int32_t position, bool flag) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // --- configuration ----------------------------------------------------------
    void setMaxLength(int32_t length) { maxLength_ = length < 0 ? 0 : length; }
    int32_t getMaxLength() const { return maxLength_; }
    void setMultiLine(bool on);
    bool isMultiLine() const { return multiLine_; }
    // Makes the scroll bar when missing (under the edit box's parent, named
    // after it + "_scrollbar"), shows or hides it and clears its scrollable
    // flag. Null when the widget cannot be made (no manager, name taken).
    GUI_scrollbar* getScrollBar(bool show);
    GUI_scrollbar* peekScrollBar() const;
    void setScrollBarWidth(int32_t width);
    void setAutoReturn(bool on) { autoReturn_ = on; }
    bool isAutoReturn() const { return autoReturn_; }
    void setRowSpace(int32_t space) { rowSpace_ = space; }
    int32_t getRowSpace() const { return rowSpace_; }
    void setCharSpacing(int32_t spacing) { charSpacing_ = spacing; }
    int32_t getCharSpacing() const { return charSpacing_; }
    void setEditMode(int32_t mode) { editMode_ = mode; }
    int32_t getEditMode() const { return editMode_; }
    void setChangeCallback(EditChangeCallback* callback);

    // --- editing ----------------------------------------------------------------
    void insertChar(char16_t c);
    void insertText(const std::u16string& text);
    // CP936 text; empty does nothing.
    void insertTextA(const char* text);
    void insertTab() { insertText(u"    "); }
    // Puts the caret at the end, a line break first when asked, then the
    // CP936 text.
    void appendText(const char* text, bool lineBreakFirst);
    const std::u16string& getSelectedText();
    const std::u16string& cutSelectedText();
    void selectAll();
    // Character indices counted over all cells in order.
    void selectRange(int32_t first, int32_t last);
    void clearText();
    void deleteForward();
    void deleteBackward();
    void deleteSelection();

    // --- caret and selection -------------------------------------------------------
    void setCaret(int32_t line, int32_t column, bool extend);
    // A screen point.
    void placeCaretAt(int32_t x, int32_t y, bool extend);
    // The widget's own point test stays reachable beside the cell lookup.
    using Widget::hitTest;
    // The cell under a screen point among the visible lines, or null.
    const EditCell* hitTest(int32_t x, int32_t y, int32_t* line, int32_t* column);
    void beginSelection();
    void clearSelection();
    void collapseSelection();
    bool hasSelection() const;
    // Direct selection setters (scripts); the end setters mark the selection
    // for drawing again.
    void setAnchorLine(int32_t line) { anchorLine_ = line; }
    void setEndLine(int32_t line) {
        endLine_ = line;
        selectionDirty_ = true;
    }
    void setAnchorColumn(int32_t column) { anchorColumn_ = column; }
    void setEndColumn(int32_t column) {
        endColumn_ = column;
        selectionDirty_ = true;
    }
    // The selection ordered: start before end.
    void orderedSelection(int32_t& startLine, int32_t& startColumn, int32_t& endLine, int32_t& endColumn) const;

    // --- reading the document ----------------------------------------------------
    const std::vector<EditLine>& getLines() const { return lines_; }
    int32_t getCaretLine() const { return caretLine_; }
    int32_t getCaretColumn() const { return caretColumn_; }
    int32_t getAnchorLine() const { return anchorLine_; }
    int32_t getAnchorColumn() const { return anchorColumn_; }
    int32_t getEndLine() const { return endLine_; }
    int32_t getEndColumn() const { return endColumn_; }
    int32_t getCharCount() const { return charCount_; }
    int32_t getTopLine() const { return topLine_; }
    int32_t getBottomLine() const { return bottomLine_; }
    int32_t getScrollOffset() const { return scrollOffset_; }
    int32_t getLineHeight() const { return lineHeight_; }
    // Every character label made so far, and how many wait in the pool.
    size_t labelCount() const { return allLabels_.size(); }
    size_t pooledLabelCount() const { return pool_.size(); }
    // The caret's x within its line (pixels), from the measured cells.
    int32_t caretX();

    // --- the view's steps (GUIVNode_edit draws with these) --------------------------
    // Measures the dirty lines, splits and moves cells at line breaks and, with
    // auto-return, at the box's width; then the scroll bar's range.
    void relayout();
    bool verticalScrollPending() const { return requestedTop_ != topLine_ || requestedBottom_ != bottomLine_; }
    bool horizontalScrollPending() const { return requestedFirstColumn_ != -1 || requestedLastColumn_ != -1; }
    void scrollVertical();
    void scrollHorizontal();
    // Shows the labels of the visible cells at their places, selected ones
    // with the selection image (only while focused).
    void placeLabels();
    // The caret's row y within the box for a line, as the labels are placed.
    int32_t rowY(int32_t line) const;
    void fontChanged(int32_t lineHeight);
    void colorChanged();
    bool isLayoutDirty() const { return layoutDirty_; }
    bool isSelectionDirty() const { return selectionDirty_; }
    bool takeRefreshRequest() {
        const bool was = refreshRequested_;
        refreshRequested_ = false;
        return was;
    }
    bool takeCaretMoved() {
        const bool was = caretMoved_;
        caretMoved_ = false;
        return was;
    }
    void setCaretMoved() { caretMoved_ = true; }

    // The face the view's Cut, Copy and Paste see while this box has the
    // focus.
    IClipboardEdit* clipboard() { return &clipboard_; }

protected:
    bool acceptsChar(char16_t c) const;
    void rebuildFromCaption();
    // Keeps the document's invariant: at least one line, the end of text last.
    void ensureDocument();
    void fireChange();
    int32_t onKey(int32_t key, Manager* manager);
    // Deletes the cell at the caret (past the line's end: the next line's
    // first) unless it is the end of text, then joins lines; false when
    // nothing was deleted.
    bool deleteAtCaret();
    // Joins the caret line with its successor while it is empty or ends in a
    // character.
    void joinCaretLine();
    void recycle(EditCell& cell);
    GUI_label* takeLabel();
    void measure(EditCell& cell);
    void placeScrollBar();
    // The (line, column) of a character index over all cells.
    void positionOf(int32_t index, int32_t& line, int32_t& column) const;
    bool shiftDown(Manager* manager) const;

    int32_t editMode_ = EDITMODE_NORMAL;
    bool textDirty_ = false;
    int32_t maxLength_ = 0;
    int32_t charCount_ = 0;
    bool multiLine_ = false;
    bool autoReturn_ = false;
    int32_t rowSpace_ = 0;
    int32_t charSpacing_ = 0;
    bool selectionDirty_ = false;
    utils::AutoRef<GUI_scrollbar> scrollBar_;
    uint32_t mouseDownTime_ = 0;
    EditChangeCallback* changeCallback_ = nullptr;  // counted
    int32_t lineHeight_ = 1;
    bool layoutDirty_ = true;
    std::vector<EditLine> lines_;
    int32_t topLine_ = 0;
    int32_t bottomLine_ = 0;
    int32_t requestedTop_ = 0;
    int32_t requestedBottom_ = 0;
    int32_t scrollOffset_ = 0;
    int32_t requestedFirstColumn_ = -1;
    int32_t requestedLastColumn_ = -1;
    int32_t caretColumn_ = 0;
    int32_t caretLine_ = 0;
    int32_t anchorLine_ = -1;
    int32_t endLine_ = -1;
    int32_t anchorColumn_ = 0;
    int32_t endColumn_ = 0;
    bool caretMoved_ = true;
    std::deque<GUI_label*> pool_;
    std::vector<utils::AutoRef<GUI_label>> allLabels_;
    std::u16string selectedText_;
    bool refreshRequested_ = false;
    EditClipboard clipboard_{this};
};

// The screen manager's focused edit box as Cut, Copy and Paste see it, or
// null (the view's clipboard slot).
IClipboardEdit* focusedEditClipboard();

}  // namespace vexel::engine
