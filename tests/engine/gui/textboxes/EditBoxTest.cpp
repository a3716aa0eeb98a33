// The edit box on a headless screen with the view and real fonts: keys,
// characters and mouse input go through the render window's message queue
// (WM_KEYDOWN with virtual keys, WM_CHAR with CP936 bytes made by iconv,
// mouse messages) and the results are read back from the document.
#include <iconv.h>

#include <algorithm>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/EditView.h"
#include "platform/Input.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

using namespace platform;

// The tests drive edit boxes with posted window messages and check the resulting lines, caret,
// selection, events and, in the last part, pixels. Input takes effect when the message queue is
// pumped, but cell positions, labels and scroll offsets follow in the next drawn frame, so most
// steps are input, then draw, then check. Keys the GUI does not use land in a global list through
// a hook set by the fixture. Time comes from the fixture's clock, which the click tests move by
// hand. The pixel tests rely on the style sheet drawing nothing but text and this blue.
constexpr Rgb kSelection{0, 0, 255};

// UTF-8 to CP936 bytes through iconv.
std::string toCp936(const std::string& utf8) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    EXPECT_NE(cd, iconv_t(-1));
    // The buffer is larger than needed, as a Chinese character shrinks from three UTF-8 bytes to
    // two. iconv lowers outLeft as it writes, and the resize below cuts the unused rest.
    std::string out(utf8.size() * 2 + 4, '\0');
    // The iconv interface takes a non-const input pointer although it does not change the text.
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &in, &inLeft, &dst, &outLeft), size_t(-1)) << utf8;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// A failed conversion yields a question mark, which shows up as a mismatch in the comparison
// instead of ending the test with an exception.
std::u16string u16(const std::string& utf8) { return toUtf16(utf8, CodePage::Utf8).value_or(u"?"); }
std::string u8(const std::u16string& text) { return fromUtf16(text, CodePage::Utf8).value_or("?"); }

// Keys the GUI left for the dialogs (modifiers aside).
std::vector<int32_t> g_dialogKeys;
// Codes 115 to 120 are dropped, so holding Ctrl or Shift in a script adds nothing to the expected
// list.
bool recordDialogKey(int32_t key) {
    if (key < 115 || key > 120) g_dialogKeys.push_back(key);
    return false;
}

// One step of a script.
struct Act {
    enum Kind { kType, kKey, kPaste, kCaption } kind;
    std::string text;  // UTF-8
    uint32_t vk = 0;
    uint32_t modifier = 0;  // a sided virtual key held around the key
};
Act T(const char* text) { return Act{Act::kType, text}; }
Act K(uint32_t vk, uint32_t modifier = 0) { return Act{Act::kKey, "", vk, modifier}; }
Act Paste(const char* text) { return Act{Act::kPaste, text}; }
Act Cap(const char* text) { return Act{Act::kCaption, text}; }

// The flag picks the device, true for Direct3D9 and false for OpenGL. Scripts, messages and
// clipboard all go through the helpers here, so a test seldom needs to call the window directly.
class EditScreen : public GuiScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startScreen(GetParam(), backend_);
        // A plain blue image is used for the selected style, so the pixel tests can recognise the
        // selection by colour alone.
        ASSERT_TRUE(paint("sel.png", {{{0, 0, 64, 64}, kSelection}}));
        // The default styles render as null to keep backgrounds and borders out of the frame. Only
        // the selected label style has an image.
        host_.write("config/editstyle.xml", R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="label">
        <style name="default"><render mode="null" /></style>
        <style name="selected">
            <render mode="normal" />
            <image file="/data/gui/sel.png" />
            <enable rect="0, 0, 64, 64" /><disable rect="0, 0, 64, 64" />
            <mouseon rect="0, 0, 64, 64" /><mousedown rect="0, 0, 64, 64" />
        </style>
    </gui>
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)");
        gui->loadGUIStyle("/data/config/editstyle.xml");
        // The list is a global and would otherwise carry keys over from an earlier test.
        g_dialogKeys.clear();
        viewSeams().dialogKeyDown = &recordDialogKey;
    }

    // A derived fixture that needs a real display must change this before it calls SetUp, because
    // startScreen reads it there.
    WindowBackend backend_ = WindowBackend::Headless;

        // Mode and line setting are applied before the first draw, so the box is laid out in its
        // final form when the test gets it. The result is null when the widget could not be made
        // as an edit box.
        GUI_edit* makeEdit(GuiRect rect, int32_t mode = EDITMODE_NORMAL, bool multiLine = false,
                       const char* name = "edit") {
        auto* edit = dynamic_cast<GUI_edit*>(widget("edit", name, rect));
        EXPECT_NE(edit, nullptr);
        if (!edit) return nullptr;
        EXPECT_NE(dynamic_cast<GUIVNode_edit*>(edit->getViewNode()), nullptr);
        edit->setEditMode(mode);
        edit->setMultiLine(multiLine);
        draw();
        return edit;
    }

    // One frame without reading the pixels back: the view lays out.
    void draw() {
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        view->frameEnd();
    }

    void post(uint32_t message, WPARAM w, LPARAM l = 0) {
        // Pumping after each post means a message and whatever it triggers are handled before the
        // next one, so tests can check state right after the call.
        ASSERT_TRUE(postMessage(view->getWindow()->GetHWND(), message, w, l));
        view->pumpMessages();
    }
    void mouse(uint32_t message, WPARAM buttons, int32_t x, int32_t y) {
        // Both coordinates are cut to 16 bits before packing, x low and y high. For -40 the low
        // word is 65496, which a reader taking it as signed gets back as -40; without the cut the
        // sign bits of x would spill into y.
        post(message, buttons, LPARAM(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
    }
    // The modifier goes down first and up last, so it counts as held while the key is pressed.
    // Zero means no modifier.
    void key(uint32_t vk, uint32_t modifier = 0) {
        if (modifier) post(WM_KEYDOWN, modifier);
        post(WM_KEYDOWN, vk);
        post(WM_KEYUP, vk);
        if (modifier) post(WM_KEYUP, modifier);
    }
    void type(const std::string& utf8) {
        // Each byte is its own WM_CHAR, so a Chinese character arrives as two messages that the
        // box has to pair. The loop variable is unsigned because a signed char would turn bytes
        // above 127 into huge message values.
        for (unsigned char byte : toCp936(utf8)) post(WM_CHAR, byte);
    }
    void setClipboard(const std::u16string& text) {
        ASSERT_TRUE(openClipboard(0));
        // Emptying comes between opening and setting, so nothing from the previous owner stays
        // next to the new text.
        emptyClipboard();
        ASSERT_TRUE(setClipboardUnicodeText(text));
        closeClipboard();
    }
    std::u16string clipboard() {
        std::u16string text;
        EXPECT_TRUE(openClipboard(0));
        getClipboardUnicodeText(text);
        closeClipboard();
        return text;
    }
    // A frame is drawn after every act, so the next key works on a current layout. A paste first
    // replaces the clipboard and then presses left Ctrl+V, while a caption is set directly,
    // without key messages.
    void run(GUI_edit* edit, const std::vector<Act>& script) {
        for (const Act& a : script) {
            switch (a.kind) {
                case Act::kType: type(a.text); break;
                case Act::kKey: key(a.vk, a.modifier); break;
                case Act::kPaste:
                    setClipboard(u16(a.text));
                    key('V', VK_LCONTROL);
                    break;
                case Act::kCaption: edit->setText(toCp936(a.text).c_str()); break;
            }
            draw();
        }
    }

    // The document: one string per line, "¶" a line break, "$" the end.
    static std::vector<std::string> doc(const GUI_edit* edit) {
        std::vector<std::string> out;
        for (const EditLine& line : edit->getLines()) {
            std::u16string s;
            for (const EditCell& cell : line.cells)
                s += cell.kind == EditCell::kEndOfText ? u"$" : cell.kind == EditCell::kLineBreak ? u"¶" : cell.text;
            out.push_back(u8(s));
        }
        return out;
    }
    // These two are static so that they can be passed to expectedWrap as plain function pointers.
    static int32_t width(const char16_t* text) { return widthIn(text, "labelfont"); }
    static int32_t cjkWidth(const char16_t* text) { return widthIn(text, "cjk"); }
    static int32_t widthIn(const char16_t* text, const char* font) {
        int32_t bounds[4] = {0, 0, 0, 0};
        GUIManager::measureText(text, 1, font, bounds);
        // The third value of the measured bounds is taken as the width.
        return bounds[2];
    }
};

using Lines = std::vector<std::string>;

class EditScript : public EditScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, EditScript, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

// Each row builds a new box, plays a script and compares the whole state afterwards: lines, caret,
// ordered selection, unused keys and character count. After a caption the caret is on the first
// line, so scripts that need a later line move down first.
TEST_P(EditScript, KeyAndCharacterScriptsPerMode) {
    constexpr int32_t kNone = -1;
    struct Case {
        const char* name;
        int32_t mode;
        bool multiLine;
        // Zero sets no limit, as the rows with 0 take in their full text.
        int32_t maxLength;
        std::vector<Act> script;
        Lines lines;
        // The caret is the moving end of a selection. After Shift+Home it is at column 0 while the
        // ordered selection still reads 0 to 5.
        int32_t caretLine, caretColumn;
        // The ordered selection, or kNone.
        int32_t startLine, startColumn, endLine, endColumn;
        // These are the GUI's own key codes and not virtual keys: Enter is 4 and the A key is 44.
        std::vector<int32_t> leftForDialogs;
    };
    const Case cases[] = {
        {"account takes _ and ^, refuses - and .", EDITMODE_ACCOUNT, false, 0, {T("a_^-.Z9")}, {"a_^Z9$"}, 0, 5,
         kNone, 0, 0, 0, {}},
        {"number takes digits only", EDITMODE_NUMBER, false, 0, {T("12a3.4")}, {"1234$"}, 0, 4, kNone, 0, 0, 0, {}},
        {"CP936 byte pairs arrive as one character each", EDITMODE_NORMAL, false, 0, {T("你好ab")}, {"你好ab$"}, 0,
         4, kNone, 0, 0, 0, {}},
        {"password takes ASCII below 127 only", EDITMODE_PASSWORD, false, 0, {T("pw你1")}, {"pw1$"}, 0, 3, kNone, 0,
         0, 0, {}},
        {"max length through typing", EDITMODE_NORMAL, false, 5, {T("abcdefg")}, {"abcde$"}, 0, 5, kNone, 0, 0, 0,
         {}},
        {"max length through paste", EDITMODE_NORMAL, false, 5, {Cap("ab"), Paste("123456")}, {"ab123$"}, 0, 5, kNone,
         0, 0, 0, {}},
        {"max length through the caption", EDITMODE_NORMAL, false, 5, {Cap("abcdefg")}, {"abcde$"}, 0, 5, kNone, 0,
         0, 0, {}},
        {"single-line leaves Enter, Up, Down, PgUp and PgDn to the dialog", EDITMODE_NORMAL, false, 0,
         {Cap("ab"), K(VK_RETURN), K(VK_UP), K(VK_DOWN), K(VK_PRIOR), K(VK_NEXT)}, {"ab$"}, 0, 2, kNone, 0, 0, 0,
         {4, 88, 89, 95, 96}},
        {"single-line drops a pasted line feed", EDITMODE_NORMAL, false, 0, {Paste("a\r\nb")}, {"ab$"}, 0, 2, kNone, 0,
         0, 0, {}},
        {"Enter splits a multi-line box's line", EDITMODE_NORMAL, true, 0,
         {Cap("abcd"), K(VK_HOME), K(VK_RIGHT), K(VK_RIGHT), K(VK_RETURN)}, {"ab¶", "cd$"}, 1, 0, kNone, 0, 0, 0,
         {}},
        {"Ctrl+Enter is left to the dialog", EDITMODE_NORMAL, true, 0, {Cap("ab"), K(VK_RETURN, VK_RCONTROL)},
         {"ab$"}, 0, 2, kNone, 0, 0, 0, {4}},
        {"a pasted text splits at its line feeds", EDITMODE_NORMAL, true, 0, {Paste("x\ny\r\nz")}, {"x¶", "y¶", "z$"},
         2, 1, kNone, 0, 0, 0, {}},
        {"Backspace at column 0 of the first line does nothing", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_BACK)}, {"ab¶", "cd$"}, 0, 0, kNone, 0, 0, 0, {}},
        {"Backspace at column 0 of a later line joins the lines", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_DOWN), K(VK_BACK)}, {"abcd$"}, 0, 2, kNone, 0, 0, 0, {}},
        {"Delete at a line's end joins the next line", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_END), K(VK_DELETE)}, {"abcd$"}, 0, 2, kNone, 0, 0, 0, {}},
        {"Left at column 0 stays on its line", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_DOWN), K(VK_LEFT)}, {"ab¶", "cd$"}, 1, 0, kNone, 0, 0, 0, {}},
        {"Right at a line's end stays there", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_END), K(VK_RIGHT)}, {"ab¶", "cd$"}, 0, 2, kNone, 0, 0, 0, {}},
        {"Down keeps the column within the next line", EDITMODE_NORMAL, true, 0,
         {Cap("abcd\nx"), K(VK_UP), K(VK_HOME), K(VK_END), K(VK_DOWN)}, {"abcd¶", "x$"}, 1, 1, kNone, 0, 0, 0, {}},
        {"Ctrl+A with the left Ctrl", EDITMODE_NORMAL, false, 0, {Cap("abc"), K('A', VK_LCONTROL)}, {"abc$"}, 0, 3,
         0, 0, 0, 3, {}},
        {"Ctrl+A with the right Ctrl", EDITMODE_NORMAL, true, 0, {Cap("ab\nc"), K('A', VK_RCONTROL)}, {"ab¶", "c$"},
         0, 4, 0, 0, 1, 1, {}},
        {"A without Ctrl is left to the dialog and typed", EDITMODE_NORMAL, false, 0, {K('A')}, {"a$"}, 0, 1, kNone,
         0, 0, 0, {44}},
        {"Shift+Right with either Shift extends", EDITMODE_NORMAL, false, 0,
         {Cap("hello"), K(VK_HOME), K(VK_RIGHT, VK_LSHIFT), K(VK_RIGHT, VK_RSHIFT), K(VK_RIGHT, VK_LSHIFT)},
         {"hello$"}, 0, 3, 0, 0, 0, 3, {}},
        {"Shift+Home from the end selects backwards", EDITMODE_NORMAL, false, 0,
         {Cap("hello"), K(VK_LEFT, VK_LSHIFT), K(VK_HOME, VK_RSHIFT)}, {"hello$"}, 0, 0, 0, 0, 0, 5, {}},
        {"Shift+Down selects across lines", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd"), K(VK_HOME), K(VK_RIGHT), K(VK_DOWN, VK_LSHIFT)}, {"ab¶", "cd$"}, 1, 1, 0, 1, 1, 1, {}},
        {"a plain move clears the selection", EDITMODE_NORMAL, false, 0,
         {Cap("hello"), K(VK_LEFT, VK_LSHIFT), K(VK_LEFT)}, {"hello$"}, 0, 3, kNone, 0, 0, 0, {}},
        {"typing replaces the selection", EDITMODE_NORMAL, false, 0,
         {Cap("hello"), K(VK_HOME), K(VK_RIGHT, VK_LSHIFT), K(VK_RIGHT, VK_LSHIFT), T("J")}, {"Jllo$"}, 0, 1, kNone,
         0, 0, 0, {}},
        {"Backspace removes a selection across lines", EDITMODE_NORMAL, true, 0,
         {Cap("ab\ncd\nef"), K(VK_UP), K(VK_UP), K(VK_HOME), K(VK_RIGHT), K(VK_DOWN, VK_LSHIFT),
          K(VK_DOWN, VK_LSHIFT), K(VK_BACK)},
         {"af$"}, 0, 1, kNone, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* edit = makeEdit({100, 100, 300, 120}, c.mode, c.multiLine, nullptr);
        ASSERT_NE(edit, nullptr);
        // The limit must be in place before the script runs, because captions are cut to it as
        // well.
        edit->setMaxLength(c.maxLength);
        gui->setFocus(edit);
        // Clearing after the focus change keeps the list down to what the script itself leaves.
        g_dialogKeys.clear();
        run(edit, c.script);
        EXPECT_EQ(doc(edit), c.lines);
        EXPECT_EQ(edit->getCaretLine(), c.caretLine);
        EXPECT_EQ(edit->getCaretColumn(), c.caretColumn);
        if (c.startLine == kNone) {
            EXPECT_FALSE(edit->hasSelection());
        } else {
            ASSERT_TRUE(edit->hasSelection());
            int32_t sl = 0, sc = 0, el = 0, ec = 0;
            edit->orderedSelection(sl, sc, el, ec);
            EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}),
                      (std::vector<int32_t>{c.startLine, c.startColumn, c.endLine, c.endColumn}));
        }
        EXPECT_EQ(g_dialogKeys, c.leftForDialogs);
        // Line breaks count as characters and the end mark does not, so "ab" and "cd" on two lines
        // make 5.
        int32_t cells = 0;
        for (const EditLine& line : edit->getLines())
            for (const EditCell& cell : line.cells) cells += cell.kind != EditCell::kEndOfText;
        EXPECT_EQ(edit->getCharCount(), cells);
        gui->destroyWidget(edit);
    }
}

TEST_P(EditScript, ClipboardRoundTripsPasswordsAndGbkBytes) {
    auto* edit = makeEdit({100, 100, 300, 30});
    gui->setFocus(edit);
    int changes = 0;
    struct Counter {
        int* n;
        void on() { ++*n; }
    } counter{&changes};
    using Call = tollan::FuncPtrHelper<0, void, tollan::null_type>;
    auto* callback = new Call::VoidFuncPtr<Counter>(&counter, &Counter::on);
    // The box keeps its own reference, so the test can release its one right after this call and
    // still see the callback run later.
    edit->setChangeCallback(callback);
    callback->release();

    // CJK through the clipboard: in by Ctrl+V, out by Ctrl+C and Ctrl+X.
    const std::u16string text = u16("你好, wörld");
    // The text goes in as UTF-16 and skips the CP936 helper, which is why it can mix Chinese with
    // ö.
    setClipboard(text);
    key('V', VK_LCONTROL);
    EXPECT_EQ(doc(edit), (Lines{"你好, wörld$"}));
    // Nine pasted characters are one edit and one callback.
    EXPECT_EQ(changes, 1);
    key('A', VK_RCONTROL);
    // Different text is put in first, so finding the original afterwards proves that the copy
    // wrote it.
    setClipboard(u"other");
    key('C', VK_RCONTROL);
    EXPECT_EQ(clipboard(), text);
    setClipboard(u"other");
    key('X', VK_LCONTROL);
    EXPECT_EQ(clipboard(), text);
    EXPECT_EQ(doc(edit), (Lines{"$"}));
    // The copy in between added nothing; only the paste and the cut are counted.
    EXPECT_EQ(changes, 2);
    // A caption set in code is no edit: no change callback.
    edit->setText("abc");
    EXPECT_EQ(changes, 2);

    // A clipboard another window holds open: paste does nothing.
    ASSERT_TRUE(openClipboard(0));
    // The key is sent directly, because the paste act in run would try to open the clipboard
    // itself.
    key('V', VK_LCONTROL);
    closeClipboard();
    EXPECT_EQ(doc(edit), (Lines{"abc$"}));

    // GBK bytes (including a character outside GB2312) come back byte-exact.
    const std::string gbk = toCp936("中文喆ABC");
    edit->setText("");
    edit->insertTextA(gbk.c_str());
    // The edited text lives in the lines, so the caption is brought up to date from them before it
    // is read.
    edit->prepareCaption();
    EXPECT_EQ(edit->getCaption(), gbk);
    EXPECT_EQ(edit->getCaptionW(), u16("中文喆ABC"));

    // Passwords: drawn as "*", never copied or cut out, yet kept in the
    // caption for the login to read.
    auto* password = makeEdit({100, 200, 300, 30}, EDITMODE_PASSWORD, false, "pw");
    gui->setFocus(password);
    type("pw1");
    draw();
    // The end mark is skipped, as it is no typed character and needs no label.
    for (const EditCell& cell : password->getLines()[0].cells)
        if (cell.kind == EditCell::kCharacter) {
            ASSERT_NE(cell.label, nullptr);
            EXPECT_EQ(cell.label->getCaptionW(), u"*");
        }
    key('A', VK_LCONTROL);
    EXPECT_TRUE(password->hasSelection());
    // The marker text must survive both keys, which shows that neither copy nor cut touched the
    // clipboard. The document check below shows that cut did not delete anything either.
    setClipboard(u"keep");
    key('C', VK_LCONTROL);
    key('X', VK_LCONTROL);
    EXPECT_EQ(clipboard(), u"keep");
    EXPECT_EQ(password->getSelectedText(), u"");
    EXPECT_EQ(doc(password), (Lines{"pw1$"}));
    password->prepareCaption();
    EXPECT_EQ(password->getCaption(), "pw1");
}

TEST_P(EditScript, MouseDragSelectsAndClickTiming) {
    auto* edit = makeEdit({100, 100, 300, 30});
    edit->setText("abcdefgh");
    draw();
    const auto& cells = edit->getLines()[0].cells;
    const int32_t y = 112;
    // The point is one pixel inside the cell's left edge, 100 being the box's left side, so a
    // press there puts the caret in front of character i.
    auto cellX = [&](int i) { return 100 + cells[size_t(i)].x + 1; };
    mouse(WM_MOUSEMOVE, 0, cellX(1), y);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, cellX(1), y);
    EXPECT_EQ(gui->getFocusWidget(), edit) << "a press takes the focus";
    // Dragging from cell 1 to cell 4 selects the columns in between with the end excluded, which
    // gives "bcd".
    mouse(WM_MOUSEMOVE, MK_LBUTTON, cellX(4), y);
    mouse(WM_LBUTTONUP, 0, cellX(4), y);
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    ASSERT_TRUE(edit->hasSelection());
    edit->orderedSelection(sl, sc, el, ec);
    EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 1, 0, 4}));
    EXPECT_EQ(edit->getSelectedText(), u"bcd");
    // Dragged out of the window to the left: column 0.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, cellX(2), y);
    mouse(WM_MOUSEMOVE, MK_LBUTTON, -40, y);
    mouse(WM_LBUTTONUP, 0, -40, y);
    edit->orderedSelection(sl, sc, el, ec);
    // The press was at column 2 and the drag ended at column 0, so the ordered form puts the
    // caret's end first.
    EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 0, 0, 2}));
    // Shift+press extends from the caret.
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, cellX(5), y);
    mouse(WM_LBUTTONUP, 0, cellX(5), y);
    // Shift is posted as a key and also given in the mouse flags, as real input would have both.
    post(WM_KEYDOWN, VK_LSHIFT);
    mouse(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, cellX(7), y);
    mouse(WM_LBUTTONUP, MK_SHIFT, cellX(7), y);
    post(WM_KEYUP, VK_LSHIFT);
    edit->orderedSelection(sl, sc, el, ec);
    EXPECT_EQ((std::vector<int32_t>{sl, sc, el, ec}), (std::vector<int32_t>{0, 5, 0, 7}));

    // Clicks: press to release at most 300 ms; two within 500 ms a double
    // click; a third starts again as a single click.
    now_ += 10000;
    std::vector<int32_t> clicks;
    GuiQueuedEvent e;
    while (gui->popEvent(e)) {}
    // The clock moves by the held time between press and release. The events are drained after
    // every click, and only those in the range from click to double click are kept.
    auto click = [&](uint32_t held) {
        mouse(WM_LBUTTONDOWN, MK_LBUTTON, cellX(3), y);
        now_ += held;
        mouse(WM_LBUTTONUP, 0, cellX(3), y);
        while (gui->popEvent(e))
            if (e.Type >= GUIEVENT_MOUSECLICK && e.Type <= GUIEVENT_MOUSEDOUBLECLICK) clicks.push_back(int32_t(e.Type));
    };
    click(300);
    now_ += 100;
    // The release comes 100 ms of waiting and 100 ms of holding after the previous one.
    click(100);  // 200 ms after the first click's release
    now_ += 100;
    click(50);
    EXPECT_EQ(clicks, (std::vector<int32_t>{GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK, GUIEVENT_MOUSECLICK}));
    clicks.clear();
    now_ += 1000;
    click(301);
    EXPECT_TRUE(clicks.empty()) << "held too long for a click";
    // The double-click window is inclusive: 500 ms between the releases is
    // a double click, 501 ms two single clicks.
    now_ += 1000;
    click(10);
    // The wait of 490 and the 10 held make exactly 500 between releases; the 491 below makes 501.
    now_ += 490;
    click(10);
    now_ += 1000;
    click(10);
    now_ += 491;
    click(10);
    EXPECT_EQ(clicks, (std::vector<int32_t>{GUIEVENT_MOUSECLICK, GUIEVENT_MOUSEDOUBLECLICK, GUIEVENT_MOUSECLICK,
                                            GUIEVENT_MOUSECLICK}));
}

// Splits a text as auto-return must with the given widths: a character
// whose right edge passes the box starts the next line.
Lines expectedWrap(const std::u16string& text, int32_t boxWidth, int32_t (*widthOf)(const char16_t*)) {
    Lines out;
    std::u16string line;
    int32_t x = 0;
    for (char16_t c : text) {
        const char16_t one[2] = {c, 0};
        const int32_t w = widthOf(one);
        // A line takes at least one character even if that is wider than the box, and a character
        // that ends exactly at the edge still fits. With a width of 60 and characters of 8, seven
        // end at 56 and the eighth would end at 64, so it starts the next line.
        if (!line.empty() && x + w > boxWidth) {
            out.push_back(u8(line));
            line.clear();
            x = 0;
        }
        line += c;
        x += w;
    }
    // The end mark is added to match what doc returns. Wrapped lines carry no break mark, which
    // sets them apart from lines split by Enter.
    out.push_back(u8(line + u"$"));
    return out;
}

TEST_P(EditScript, AutoReturnWrapsAtTheBoxWidthAndRejoins) {
    auto* edit = makeEdit({100, 100, 60, 200}, EDITMODE_NORMAL, true);
    edit->setAutoReturn(true);
    gui->setFocus(edit);
    type("abcdefghijklmnop");
    draw();
    const std::u16string typed = u"abcdefghijklmnop";
    const Lines wrapped = expectedWrap(typed, 60, &EditScreen::width);
    ASSERT_GT(wrapped.size(), 2u) << "the text must need several lines at this width";
    EXPECT_EQ(doc(edit), wrapped);
    // The caret follows the typing and ends up on the last wrapped line.
    EXPECT_EQ(edit->getCaretLine(), int32_t(wrapped.size()) - 1);
    for (const EditLine& line : edit->getLines()) EXPECT_LE(line.width, 60);
    // There is one label for each of the 16 typed characters.
    EXPECT_EQ(edit->labelCount(), typed.size());

    // Delete "b": the first line re-joins its continuation and wraps anew.
    edit->setCaret(0, 1, false);
    // The caret is at column 1 without extending a selection, so Delete takes the b and the text
    // behind it moves up across the wrapped lines.
    key(VK_DELETE);
    draw();
    EXPECT_EQ(doc(edit), expectedWrap(u"acdefghijklmnop", 60, &EditScreen::width));
    EXPECT_EQ(edit->labelCount(), typed.size()) << "labels are pooled, never destroyed";
    EXPECT_EQ(edit->pooledLabelCount(), 1u);
    // Typed again: the pooled label is reused.
    type("b");
    draw();
    EXPECT_EQ(edit->labelCount(), typed.size());
    // The b went back in at column 1, where the caret had stayed, and used up the one spare label.
    EXPECT_EQ(edit->pooledLabelCount(), 0u);
    EXPECT_EQ(doc(edit), expectedWrap(u"abcdefghijklmnop", 60, &EditScreen::width));
    // Measured with the real font: "m" is wider than "i".
    EXPECT_GT(width(u"m"), width(u"i"));

    // CJK text in WenQuanYi Micro Hei wraps by that font's widths.
    auto* cjk = makeEdit({100, 320, 70, 200}, EDITMODE_NORMAL, true, "cjk");
    cjk->setAutoReturn(true);
    // The font is set before typing so that the first layout already uses the widths the
    // expectation is built from.
    cjk->setFont("cjk");
    gui->setFocus(cjk);
    type("中文输入法测试abc");
    draw();
    const Lines cjkWrapped = expectedWrap(u16("中文输入法测试abc"), 70, &EditScreen::cjkWidth);
    ASSERT_GT(cjkWrapped.size(), 1u);
    EXPECT_EQ(doc(cjk), cjkWrapped);
    EXPECT_GT(cjkWidth(u"中"), cjkWidth(u"a"));
}

TEST_P(EditScript, LongSingleLineScrollsSidewaysToKeepTheCaretShown) {
    auto* edit = makeEdit({100, 100, 50, 20});
    gui->setFocus(edit);
    // Twenty letters are far wider than the 50 pixels of the box, so the view has to scroll.
    type("abcdefghijklmnopqrst");
    draw();
    const int32_t offset = edit->getScrollOffset();
    EXPECT_GT(offset, 0);
    const int32_t x = edit->caretX();
    // Caret position and offset are measured in the same unscrolled coordinates, so the visible
    // part runs from offset to offset + 50.
    EXPECT_GE(x, offset);
    EXPECT_LE(x, offset + 50);
    // Only cells inside the box show their labels.
    for (const EditCell& cell : edit->getLines()[0].cells)
        if (cell.label && cell.label->isShown()) {
            EXPECT_GE(cell.x, offset);
            // A cell cut by the right edge must hide its label altogether, and the line above
            // demands the same at the left edge.
            EXPECT_LE(cell.x - offset + cell.w, 50);
        }
    key(VK_HOME);
    draw();
    EXPECT_EQ(edit->getScrollOffset(), 0);
    EXPECT_TRUE(edit->getLines()[0].cells[0].label->isShown());
}

TEST_P(EditScript, ScrollBarFollowsTheLinesAndTheWheel) {
    auto* edit = makeEdit({100, 100, 200, 40}, EDITMODE_NORMAL, true, "notes");
    GUI_scrollbar* bar = edit->peekScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->getObjectName(), "notes_scrollbar");
    EXPECT_EQ(bar->getParent(), edit->getParent());
    // The bar sits 3 pixels to the right of the box, is 15 wide and takes the box's height, so its
    // left edge is at 303.
    EXPECT_EQ(bar->getRect(), (GuiRect{100 + 200 + 3, 100, 15, 40}));
    EXPECT_EQ(bar->getOwner(), edit);
    edit->setText("1\n2\n3\n4\n5\n6");
    draw();
    // Only whole lines count. If a line were 15 high, 2 would fit and the bar's maximum would be 6
    // - 2 = 4.
    const int32_t fit = 40 / edit->getLineHeight();
    ASSERT_GE(fit, 1);
    EXPECT_TRUE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 6 - fit);
    // The wheel over the box moves the bar, which tells the box.
    gui->setFocus(edit);
    // The pointer is moved over the box first, unlike the wheel message below, in client
    // coordinates.
    mouse(WM_MOUSEMOVE, 0, 150, 110);
    // A wheel message carries screen coordinates.
    Point at{150, 110};
    ASSERT_TRUE(clientToScreen(view->getWindow()->GetHWND(), at));
    // The wheel distance sits in the high word. -120 is one notch towards the user and moves the
    // box down by one line.
    post(WM_MOUSEWHEEL, WPARAM(uint32_t(uint16_t(-120)) << 16), LPARAM(uint32_t(uint16_t(at.x)) | (uint32_t(uint16_t(at.y)) << 16)));
    draw();
    EXPECT_EQ(bar->getPosition(), 1);
    EXPECT_EQ(edit->getTopLine(), 1);
    // Fewer lines than fit: inactive, maximum 0, back at the top.
    edit->setText("1");
    draw();
    EXPECT_FALSE(bar->isScrollable());
    EXPECT_EQ(bar->getMax(), 0);
    EXPECT_EQ(edit->getTopLine(), 0);
}

// Tab with real key messages between two boxes: the focus moves and the
// whole text of the box it lands on is selected, so typing replaces it; the
// Tab character the loop translates is typed nowhere.
TEST_P(EditScript, TabSelectsTheWholeTextOfTheBoxItMovesTo) {
    auto* notes = makeEdit({100, 100, 300, 120}, EDITMODE_NORMAL, true, "notes");
    auto* name = makeEdit({100, 300, 300, 30}, EDITMODE_NORMAL, false, "name");
    ASSERT_TRUE(notes && name);
    notes->setText("ab\ncd");
    name->setText(toCp936("你好").c_str());
    draw();
    gui->setFocus(notes);
    // The key makes sure that no selection is left in the first box, which the next line confirms
    // before Tab is pressed.
    key(VK_END);
    ASSERT_TRUE(selectionOf(notes).empty());

    key(VK_TAB);
    draw();
    EXPECT_EQ(gui->getFocusWidget(), name);
    EXPECT_EQ(selectionOf(name), (std::vector<int32_t>{0, 0, 0, 2}));
    EXPECT_EQ(doc(name), (Lines{"你好$"}));
    // The whole text is selected, so one typed letter replaces both characters.
    type("x");
    draw();
    EXPECT_EQ(doc(name), (Lines{"x$"}));

    key(VK_TAB);
    draw();
    EXPECT_EQ(gui->getFocusWidget(), notes);
    // The focus goes back to the first box, and the selection runs from its start to column 2 of
    // the second line, over the break.
    EXPECT_EQ(selectionOf(notes), (std::vector<int32_t>{0, 0, 1, 2})) << "across both lines";
    EXPECT_EQ(doc(notes), (Lines{"ab¶", "cd$"}));
    EXPECT_TRUE(g_dialogKeys.empty()) << "the GUI took every Tab";
}

// The edit box on an X display: keys pressed on the X server reach it
// through the input method as CP936 characters.
class EditOnDisplay : public EditScreen {
protected:
    void SetUp() override {
        FERRO_REQUIRE_DISPLAY();
        // The backend has to be chosen before the base SetUp, which starts the screen with it.
        backend_ = WindowBackend::X11;
        EditScreen::SetUp();
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, EditOnDisplay, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

TEST_P(EditOnDisplay, KeysOfTheInputMethodTypeCp936Characters) {
    auto* edit = makeEdit({100, 100, 300, 30});
    ASSERT_NE(edit, nullptr);
    gui->setFocus(edit);
    const HWND hwnd = view->getWindow()->GetHWND();
    showWindow(hwnd, SW_SHOW);  // the screen's window starts hidden
    // The hook returns once the server has sent the key events, so one pass
    // over the queue takes them all.
    for (char32_t c : {U'\u4F60', U'a'}) {
        // The characters enter on the server side and not as posted WM_CHAR messages, so this
        // covers the path that the type helper skips.
        ASSERT_TRUE(typeCharacterForTesting(hwnd, c));
        view->pumpMessages();
        draw();
    }
    EXPECT_EQ(doc(edit), (Lines{"你a$"}));
    edit->prepareCaption();
    // The literal is split because a is a hex digit and would be read as part of the escape before
    // it. The two bytes are the CP936 form of the first character.
    EXPECT_EQ(edit->getCaption(), "\xC4\xE3"
                                  "a");
}

// --- pixels ----------------------------------------------------------------------

class EditPixels : public EditScreen {};
INSTANTIATE_TEST_SUITE_P(Devices, EditPixels, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Direct3D9" : "OpenGL"); });

// Text is green, selection blue and the caret the one source of red in the box, so each can be
// located by its colour. The expected places are worked out from the cell positions and compared
// with a tolerance of one pixel for rounding.
TEST_P(EditPixels, SelectionBehindTheSelectedCellsAndTheCaretAtItsColumn) {
    auto* edit = makeEdit({100, 100, 240, 120}, EDITMODE_NORMAL, true);
    edit->setColor(0, 255, 0, 255);
    edit->setText("abc\ndefgh");
    gui->setFocus(edit);
    draw();
    edit->setCaret(1, 1, false);
    // The final true extends from column 1, so columns 1 to 4 of "defgh" are selected, which is
    // "efg", and the caret stands at column 4.
    edit->setCaret(1, 4, true);
    Widget* bar = widget("label", "reference", {400, 300, 30, 20});
    bar->setAlignment(0, 0);
    bar->setColor(255, 255, 255, 255);
    bar->setText("|");
    // This one frame holds both the edit box and the reference bar, so the two can be compared.
    const std::vector<Pixel> f = frame();
    const auto& cells = edit->getLines()[1].cells;
    const int32_t lh = edit->getLineHeight();
    const int32_t top = 100 + lh, bottom = 100 + 2 * lh;
    // The result is every column of the strip from 90 to 359 with at least one clearly blue pixel
    // in the given rows. The strip starts left of the box, so a selection that begins too early is
    // noticed too.
    auto blueColumns = [&](const std::vector<Pixel>& px, int32_t y0, int32_t y1) {
        std::vector<int32_t> xs;
        for (int32_t x = 90; x < 360; ++x)
            for (int32_t y = y0; y < y1; ++y) {
                const Pixel& p = px[size_t(y * kW + x)];
                if (p.b > 200 && p.r < 60 && p.g < 60) {
                    xs.push_back(x);
                    break;
                }
            }
        return xs;
    };
    const std::vector<int32_t> blue = blueColumns(f, top, bottom);
    ASSERT_FALSE(blue.empty()) << "no selection drawn";
    // The selected cells 1..3 span [x1, x4) (each label as wide as its cell).
    const int32_t x0 = 100 + cells[1].x, x1 = 100 + cells[4].x;
    EXPECT_NEAR(blue.front(), x0, 1);
    EXPECT_NEAR(blue.back(), x1 - 1, 1);
    // The last row above the second line is left out to allow for the same one-pixel tolerance.
    EXPECT_TRUE(blueColumns(f, 100, top - 1).empty()) << "the first line has no selection";

    // The caret: the only ink with red in it (the text is green, the
    // selection blue), placed half its width left of the caret column. The
    // reference "|" drawn at a known place gives the glyph's own ink offset.
    auto redColumns = [&](const std::vector<Pixel>& px, GuiRect r) {
        std::vector<int32_t> xs;
        for (int32_t x = r.x; x < r.x + r.w; ++x)
            for (int32_t y = r.y; y < r.y + r.h; ++y)
                if (px[size_t(y * kW + x)].r > 40) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    const std::vector<int32_t> reference = redColumns(f, {400, 300, 30, 20});
    ASSERT_FALSE(reference.empty()) << "the reference bar is not drawn";
    // Glyphs seldom start right at their origin. This gap, measured on a bar drawn at x 400, is
    // added to the caret's expected position below.
    const int32_t inkOffset = reference.front() - 400;
    const std::vector<int32_t> caretInk = redColumns(f, {90, top, 270, lh});
    ASSERT_FALSE(caretInk.empty()) << "no caret drawn";
    const int32_t caretWidth = width(u"|");
    // For a bar 4 wide the glyph's origin would be 2 left of the column, and the ink begins
    // inkOffset after that.
    EXPECT_NEAR(caretInk.front(), x1 - caretWidth / 2 + inkOffset, 1);
    EXPECT_LE(caretInk.back() - caretInk.front(), caretWidth);
    EXPECT_TRUE(redColumns(f, {90, 100, 270, lh}).empty()) << "the caret is on line 1 only";

    // The caret blinks: its phase flips once more than a quarter second
    // has passed, and the off phase draws nothing.
    auto* editView = dynamic_cast<GUIVNode_edit*>(edit->getViewNode());
    ASSERT_NE(editView, nullptr);
    // The time is handed over in milliseconds and in seconds. 200 ms is below the quarter second,
    // the next 100 bring the sum to 300 and switch the caret off, and 260 more switch it on again.
    editView->updateChildren(200, 0.2f);
    EXPECT_TRUE(editView->caretPhase());
    editView->updateChildren(100, 0.1f);
    EXPECT_FALSE(editView->caretPhase());
    EXPECT_TRUE(redColumns(frame(), {90, top, 270, lh}).empty()) << "the off phase shows no caret";
    editView->updateChildren(260, 0.26f);
    EXPECT_TRUE(editView->caretPhase());

    // Unfocused: no selection, no caret.
    gui->setFocus(nullptr);
    // The area now covers the full height of the box, so neither selection nor caret may show on
    // any line.
    const std::vector<Pixel> g = frame();
    EXPECT_TRUE(blueColumns(g, 100, 220).empty());
    EXPECT_TRUE(redColumns(g, {90, 100, 270, 120}).empty());
    EXPECT_TRUE(edit->hasSelection()) << "the selection is kept, only not drawn";
}

}  // namespace
}  // namespace ferro::test
