#pragma once
// The engine's dialog: a named set of controls under one root window, built
// from a layout file or at run time, with virtual operations the game's
// dialogs override. Each control keeps its layout rectangle and alignment,
// from which its real rectangle is computed again whenever its parent's
// size changes.
//
// A dialog is a plain polymorphic object, made with new and deleted through
// its virtual destructor (normally by CDlgMgr::DestroyDlg). Its operations
// answer 2 for handled and 0 for not handled, the opposite of widgets.
// Everything here runs on the main thread.
#include <cstdint>
#include <map>
#include <string>

#include "engine/gui/widgets/Container.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/gui/widgets/Window.h"
#include "library/luabind/object.h"

class TiXmlDocument;
class TiXmlElement;
class TiXmlNode;

namespace vexel::engine {

class QePrompt;
using GUIPrompt = QePrompt;

// Dialog answers.
constexpr int32_t kDlgHandled = 2;
constexpr int32_t kDlgNotHandled = 0;

// The record of one control. `rect` is the layout rectangle as written
// (before alignment); `align` holds the alignment flags of x, y, width and
// height in its four fields (see CDlgBase::calcCtrlRect).
struct DlgCtrl {
    GuiRect rect;
    GuiRect align;
    bool enable = false;  // the layout's "enable" (read only by the writer)
    std::string image;    // texture file, or custom image file for "skin"
    // Texture: pixel rectangle x, y, w, h; custom image: texture coordinates.
    float imageRect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    WidgetRef widget;
};

// Periodic work: true once more than the interval has passed since the last
// expiry. Milliseconds of l3Kernel_GetTimeMs, compared as unsigned 32-bit
// differences so the clock may wrap.
class IntervalTimer {
public:
    // now 0: the current time.
    void set(uint32_t interval, uint32_t now = 0);
    bool isElapsed(uint32_t now = 0);

    uint32_t interval = 0;
    uint32_t last = 0;
};

class CDlgBase {
public:
    CDlgBase();
    // Destroys every control. Also leaves the dialog manager's lists, its
    // active pop-up and its Lua dialog map, so no entry outlives the dialog
    // however it is deleted.
    virtual ~CDlgBase();
    CDlgBase(const CDlgBase&) = delete;
    CDlgBase& operator=(const CDlgBase&) = delete;

    // --- virtual operations ---------------------------------------------------
    // Sets the modal flag, shows or hides the root (top-most when modal) and
    // registers the dialog with the manager. Game dialogs load their layout
    // here (the layout loader Create below).
    virtual bool Create(bool show, bool modal);
    virtual int32_t ProcessMsg(const GuiQueuedEvent& event);
    virtual int32_t ProcessKeyDown(int32_t key);
    virtual int32_t ProcessKeyUp(int32_t key);
    virtual void Show(bool show, bool playSound = true);
    virtual void OnResize(bool moveAlso);
    // Called just before the Escape handling hides the dialog.
    virtual void OnEscape() {}
    // Called on the dialog that owns a dragged item when it is dropped.
    virtual bool onDragItemFromHere(Widget* item, Widget* target, int32_t x, int32_t y);
    // Once, after the layout is loaded and the dialog registered.
    virtual void onInitDlg() {}
    // With the layout's "window" element, after the controls exist.
    virtual void onXmlLoad(TiXmlElement* root);
    // Fills a prompt for a control: its prompt text, else the Lua global
    // "lua_createPromptInfo". False: no prompt.
    virtual bool createPromptInfo(Widget* widget, GUIPrompt& prompt);

    // --- layouts --------------------------------------------------------------
    // Loads a layout and shows or hides it; logs the time it took.
    bool Create(const char* path, bool show, bool modal, bool designMode);
    // Reads a layout file of the file tree (reload: merge into the controls
    // that exist). The file's folder is the current directory meanwhile.
    bool load(const char* path, bool reload);
    // Reads a layout file of the file tree whole and parses it as CP936
    // bytes; a document that does not parse comes back empty. A text that
    // nests elements deeper than kMaxLayoutNesting is not parsed (parsing
    // and building recurse per level): the document stays empty.
    enum class LayoutRead { kRead, kNotOpened, kTooDeep };
    static constexpr int kMaxLayoutNesting = 64;
    static LayoutRead readLayoutDocument(const char* path, int openFlags, TiXmlDocument& document);
    // Reads the controls of a parsed layout, then (unless reloading) runs
    // onXmlLoad, registers the dialog and runs onInitDlg.
    bool loadDocument(TiXmlDocument& document);
    // The two layout readers: the versioned dialect and the old one. Each
    // reads the control elements under `node` into `parent` (null: the
    // root window, or the desktop before there is one).
    void readCtrls(TiXmlNode* node, Container* parent);
    void readCtrlOld(TiXmlNode* node, Container* parent);
    // One control element of the versioned dialect with its children; false
    // when it is not a control or its widget was not made.
    bool readCtrl(TiXmlElement* element, Container* parent);
    // Writes the controls as a versioned layout (CP936 text declared as
    // "gb2312"); false when the file cannot be written.
    bool save(const char* path);
    // Writes every control whose parent is `parent` (null: the desktop) as a
    // child element of `node`, in name order.
    void writeCtrl(Widget* parent, TiXmlNode* node);

    // --- controls -------------------------------------------------------------
    // Creates one control (or, in reload mode, reuses the one of the same id
    // and type) and returns its record; null when no widget was created.
    // parent null: the root window. The first "window" becomes the root.
    DlgCtrl* createCtrl(const char* type, const char* caption, const char* id, const char* prompt,
                        const GuiRect& rect, const GuiRect& align, Container* parent, int32_t windowZ);
    // The record of a control by name. In multi-instance mode `name` is the
    // id the control was made with: the record whose name is that id
    // followed by its automatic id.
    DlgCtrl* findCtrl(const char* name);
    Widget* GetDlgCtrl(const char* name);
    // Destroys the widget; true when it was a control of this dialog (its
    // record is gone too).
    bool DelCtrl(Widget* widget);
    bool IsShow() const;
    void BringToTop();
    DlgCtrl* ResetCtrlRect(const char* name, bool moveAlso);
    bool SetCtrlImage(const char* name, const char* file, int32_t x, int32_t y, int32_t w, int32_t h);
    // Places the root at (x, y) with no alignment (pop-up menus).
    void setPosition(int32_t x, int32_t y);
    // Runs the function SetOnShowFalse stored, when it is one.
    void onShowFalse();
    void SetOnShowFalse(const luabind::object& function) { _objOnShowFalse = function; }

    // --- layout arithmetic ----------------------------------------------------
    // The real rectangle of a layout rectangle against the parent's size.
    // Each alignment value: anchor in bits 0-1 (1: the parent's far edge;
    // 2 and 3: its middle), bit 2 (value 4): the value is in hundredths of a
    // percent of the parent. For the sizes only anchor 1 counts, and
    // stretches. 32-bit integer arithmetic, truncating.
    static GuiRect calcCtrlRect(const GuiRect& rect, const GuiRect& align, int32_t parentW, int32_t parentH);
    void layoutCtrl(DlgCtrl* ctrl, bool moveAlso);
    void layoutChildren(Widget* widget);

    // The dialog of a widget, or null.
    static CDlgBase* ownerOf(const Widget* widget) {
        return widget ? static_cast<CDlgBase*>(widget->getOwnerDlg()) : nullptr;
    }
    GUI_window* getRootWindow() const { return _pWindow.get(); }
    // The dialog's number, never reused in the run; scripts hold dialogs by
    // it so a kept dialog reads as gone instead of dangling.
    uint32_t getDlgHandle() const { return _hDlg; }
    // The live dialog of a number, or null (0, unknown or deleted).
    static CDlgBase* fromDlgHandle(uint32_t handle);
    const std::map<std::string, DlgCtrl>& getCtrls() const { return _mapCtrl; }

    // The automatic control name's prefix; the whole name is the prefix, the
    // process-wide counter and ")".
    static constexpr const char* kAutoIdPrefix = "CDlgBase::AutoID(";

    bool _bReload = false;
    bool _bMultiInstance = false;
    std::string _sFileName;
    bool _bAlwaysShow = false;
    bool _bModal = false;
    bool _bAcceptKeys = true;
    bool _bDesignMode = false;
    utils::AutoRef<GUI_window> _pWindow;
    std::map<std::string, DlgCtrl> _mapCtrl;
    int32_t _nPromptData1 = 0;
    int32_t _nPromptData2 = 0;
    // Set by scripts when the prompt's content changed; the prompt dialog
    // clears it and fills its prompt again.
    bool _bPromptDirty = false;
    // Set while the prompt dialog shows a prompt of one of this dialog's
    // controls.
    bool _bPromptShowing = false;
    WidgetRef _pPromptWidget;
    luabind::object _objOnShowFalse;

protected:
    uint32_t _hDlg = 0;

    // The record of a name in reload and lookup: exact, or in multi-instance
    // mode the first whose name begins with id + the automatic id's prefix.
    std::map<std::string, DlgCtrl>::iterator lookup(const char* id);
    // The parent's size; the GUI manager's without a parent.
    static void parentSize(const Widget* parent, int32_t& w, int32_t& h);
    // Destroys a control's widget through its manager.
    static void destroyCtrlWidget(Widget* widget);
};

// How a control reaches Lua when lua_createPromptInfo is called: the widget
// script interface installs its handle maker. Without one the control is
// passed as nil.
using PromptWidgetToLua = luabind::object (*)(lua_State* L, Widget* widget);
void setPromptWidgetToLua(PromptWidgetToLua convert);
// The same for the dialog itself, installed by the dialog script interface.
using PromptDialogToLua = luabind::object (*)(lua_State* L, CDlgBase* dialog);
void setPromptDialogToLua(PromptDialogToLua convert);

}  // namespace vexel::engine
