#pragma once
// The one dialog manager: every registered dialog sits in the modal or the
// normal list; the manager routes keys to them, closes the front dialog on
// Escape, lays every dialog out again when the screen changes size and keeps
// the interface sounds that the game's callback plays.
//
// DlgCtrlStack stacks rows of controls along one axis (dialogs that show a
// varying number of rows). It holds no references: the records and widgets
// belong to their dialogs.
//
// Main thread only.
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "engine/gui/dlg/DlgBase.h"

namespace vexel::basic {
class l3Image;
}

namespace vexel::engine {

class CDlgLua;

class DlgCtrlStack {
public:
    // Adds the widget's record in `dialog` under the row, after the entries
    // already in that row. A widget without a record there leaves an empty
    // entry, which arrange and the measures pass over.
    void add(CDlgBase* dialog, Widget* widget, int32_t row);
    // Stacks the rows along axis 0 (x, width) or 1 (y, height) from `start`
    // with `spacing` between rows; a row is as deep as its deepest visible
    // control, hidden controls keep their place. With a dialog, its root
    // window's size along the axis becomes the stack's end plus 10.
    void arrange(int32_t axis, CDlgBase* dialog, int32_t start, int32_t spacing);
    // Of the first entry (lowest row, first added) and the last (highest
    // row, last added) that have a record; 0 when there is none.
    int32_t firstX() const;
    int32_t firstY() const;
    int32_t lastRight() const;
    int32_t lastBottom() const;

    void clear() { _rows.clear(); }
    bool empty() const { return _rows.empty(); }
    size_t size() const { return _rows.size(); }

    std::multimap<int32_t, DlgCtrl*> _rows;
};

class CDlgMgr {
public:
    using PlaySoundFn = void (*)(int32_t soundId);
    // An icon id to its image and its rectangle (four int32).
    using GetIconFn = basic::l3Image* (*)(int32_t iconId, int32_t rect[4]);

    // Created on first use, destroyed at process exit.
    static CDlgMgr* getInstance();
    // The manager while it lives; null before the first use and once it has
    // been destroyed at exit (dialogs deleted later must not reach it).
    static CDlgMgr* peekInstance();

    CDlgMgr();
    ~CDlgMgr();
    CDlgMgr(const CDlgMgr&) = delete;
    CDlgMgr& operator=(const CDlgMgr&) = delete;

    // Appends to the modal or the normal list (no duplicate check).
    void addDialog(CDlgBase* dialog, bool modal);
    void registerDlg(CDlgBase* dialog);
    // Unregisters, then deletes (null: nothing).
    void DestroyDlg(CDlgBase* dialog);
    // Drops the active pop-up when it is this dialog and takes the dialog
    // out of the list its modal flag names.
    void unregister(CDlgBase* dialog);
    // Removes every reference to a dialog that is being deleted: both lists,
    // the active pop-up and the Lua dialog map.
    void forget(CDlgBase* dialog);
    void setActivePopup(CDlgBase* dialog);
    bool isModalShown() const;
    // 2 (or the handling dialog's answer) when taken, 0 when not.
    int32_t ProcessKeyDown(int32_t key);
    int32_t ProcessKeyUp(int32_t key);
    // Escape: hides the front-most shown dialog that is not "alwayshow".
    bool closeTopDialog();
    void relayoutAll(bool moveAlso);
    void hideAll();
    // Delete dialogs; each leaves its list before it goes.
    void destroyAll();
    void destroyShownModal();
    void logDialogCount();

    // --- GUI events and Lua dialogs (DlgMgrLua.cpp) ---------------------------
    // Routes one queued event: script handlers of the sender's name, prompts,
    // pop-up hiding, interface sounds, then the sender's dialog, its root's
    // right click and the drag hand-over. 2 when taken, 0 otherwise.
    int32_t ProcessGUIEvent(const GuiQueuedEvent* event);
    // The Lua dialog of exactly that root-window name, or null.
    CDlgLua* GetDlgLua(const char* name);
    // OnDestroy, then DestroyDlg; the entry goes with the dialog.
    void destroyLuaDlg(const char* name);
    // Enters the dialog under its root window's name, replacing an earlier
    // entry of that name.
    void registerLuaDlg(CDlgLua* dialog);
    // Loads a layout as a Lua dialog (new, or the registered one of the same
    // root "id" reloaded in place), or merges a fragment whose root names a
    // "parent" into existing dialogs (null then). Null on failure, logged.
    CDlgLua* LoadGUI(const char* path, bool multiInstance);
    // A Lua dialog with an empty root window, registered; null when the root
    // could not be made.
    CDlgLua* CreateDlgLua(const char* id, const char* caption, const char* prompt, const GuiRect& rect,
                          const GuiRect& align, int32_t windowZ, bool movable, bool modal);

    std::list<CDlgBase*> _listModal;
    std::list<CDlgBase*> _listNormal;
    CDlgBase* _pActivePopup = nullptr;
    DlgCtrlStack _mapRegistered;
    int32_t _nRegisterCount = 0;
    PlaySoundFn _pfnPlaySound = nullptr;
    int32_t _nSoundHide = 7;
    int32_t _nSoundShow = 6;
    int32_t _nSoundButtonClick = 8;
    int32_t _nSoundCellClick = 9;
    int32_t _nSoundButtonHover = 10;
    GetIconFn _pfnGetIcon = nullptr;
    // Lua dialogs by root-window name. Held as their base, so a dialog being
    // deleted can leave the map whatever its class.
    std::map<std::string, CDlgBase*> _mapLuaDlg;

private:
    template <class Call>
    int32_t routeKey(Call&& call);
};

// Fills the view's dialog-key and prompt-update entries. Runs when this
// library loads; callable again after the entries were reset.
void installDialogSeams();
// Makes the dialog manager the sink of the GUI manager's per-frame event
// drain (CDlgMgr::ProcessGUIEvent). Runs when this library loads; callable
// again after the sink was reset.
void installDialogEventSink();

}  // namespace vexel::engine
