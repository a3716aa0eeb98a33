#pragma once
// The two pop-up menus.
//
// CDlgPopMenu is the one the game uses: a dialog singleton whose entries are
// buttons stacked 20 pixels apart, filled by game code or scripts (Reset,
// SetOwner or SetLuaCallback, AddMenuItem per entry, Popup) and answering
// the chosen entry's id to a C function and then to a Lua function. The
// choice is taken on the left button press; the menu then hides, and it
// also hides when a mouse button is released over no control (the view
// calls Hide through its pop-up seam).
//
// GUI_popupmenu is the control type "popupmenu": a window with its own item
// buttons, laid out by its view node GUIVNode_popupmenu. Item buttons are
// never destroyed before the menu is released: removed or cleared items are
// hidden and reused by the next add.
//
// Entry and item captions are text, never formats. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/display/GuiViews.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/widgets/Window.h"
#include "library/luabind/object.h"

struct lua_State;

namespace vexel::engine {

class GUI_button;

class CDlgPopMenu : public CDlgSingleton {
    DLG_SINGLETON(CDlgPopMenu)

public:
    // Receives the chosen entry's id.
    using OwnerCallback = void (*)(int32_t id);

    // Entry geometry: width per byte of the entry's text (CP936), row height.
    static constexpr int32_t kPixelsPerByte = 10;
    static constexpr int32_t kRowHeight = 20;
    // The menu sits above the normal dialog layer.
    static constexpr int32_t kMenuLayer = 5;

    struct MenuEntry {
        WidgetRef button;
        // Stored for the caller; the menu does not read them.
        bool flags[2] = {false, false};
        uint32_t id = 0;
        QePrompt prompt;
    };

    CDlgPopMenu() = default;
    ~CDlgPopMenu() override;

    // init: the root window (no skin, no help or close button) in the
    // modal list.
    bool Create(bool show, bool modal) override;
    // A left press on an entry: owner callback, Lua callback, hide; 2.
    int32_t ProcessMsg(const GuiQueuedEvent& event) override;
    // Also makes the menu the dialog manager's active pop-up, or none.
    void Show(bool show, bool playSound = true) override;
    // An entry's prompt when it has lines.
    bool createPromptInfo(Widget* widget, GUIPrompt& prompt) override;

    static CDlgPopMenu* getInstance() { return GetInstance(); }
    // Every entry button destroyed, no entries, width 0, no callbacks.
    static void Reset();
    static void SetOwner(OwnerCallback callback);
    // Any Lua value; only a function is ever called.
    static void SetLuaCallback(const luabind::object& callback);
    // Adds an entry at the bottom; text null reads as "". The prompt is
    // copied (null: an empty prompt).
    static void AddMenuItem(const char* text, uint32_t id, bool firstFlag, bool secondFlag, const QePrompt* prompt);
    // Shows the menu with its top-left corner near (x, y), kept on the
    // desktop. Nothing without entries.
    static void Popup(int32_t x, int32_t y);

    int32_t _nMenuWidth = 0;
    OwnerCallback _pfnOwner = nullptr;
    luabind::object _objLuaCallback;
    // By the entry button's object name.
    std::map<std::string, MenuEntry> _mapEntries;
};

// The control type "popupmenu".
class GUI_popupmenu : public GUI_window {
public:
    GUI_popupmenu() = default;
    ~GUI_popupmenu() override;

    void releaseSubWidgets() override;
    // Asks for the top list; hiding shows the disabled state, showing
    // applies the enabled flag again.
    void setShow(bool show) override;
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override;

    // False (nothing changed) when either is negative.
    bool setItemSize(int32_t width, int32_t height);
    // False (nothing changed) unless each value lies in 0..the menu's height.
    bool setSpacing(int32_t spacing, int32_t topOffset, int32_t thirdOffset);
    // Adds an item: the first button not in use is reused (and moves to the
    // end of the list), else a new "button" is made under the menu.
    void addItem(const char* text);
    void clearItems();
    // The index counts items in use, in list order; an index without one
    // changes nothing.
    void removeItem(int32_t index);
    // `second` is stored, not applied to the items.
    void setItemImage(basic::l3Image* image, const GuiRect& second, const GuiRect& first, const GuiRect& mouseOn);
    // Places the items in use top-down from the top offset, centred; those
    // whose bottom passes the menu's height are hidden.
    void layoutItems();
    // The item under a point of the menu's own coordinates: -1 when x lies
    // outside the centred item column.
    int32_t itemAt(int32_t x, int32_t y) const;

    int32_t getSpacing() const { return spacing_; }
    int32_t getTopOffset() const { return topOffset_; }
    int32_t getThirdOffset() const { return thirdOffset_; }
    int32_t getItemWidth() const { return itemWidth_; }
    int32_t getItemHeight() const { return itemHeight_; }
    int32_t getUsedCount() const { return usedCount_; }
    const std::vector<utils::AutoRef<GUI_button>>& getItems() const { return items_; }

protected:
    void dressItem(GUI_button* item);

    int32_t spacing_ = 0;
    int32_t topOffset_ = 0;
    int32_t thirdOffset_ = 0;
    int32_t itemWidth_ = 0;
    int32_t itemHeight_ = 0;
    int32_t pressPointX_ = 0;
    int32_t pressPointY_ = 0;
    int32_t usedCount_ = 0;
    GuiRect firstRect_;
    GuiRect secondRect_;
    GuiRect mouseOnRect_;
    basic::l3Image* itemImage_ = nullptr;  // counted
    std::vector<utils::AutoRef<GUI_button>> items_;
};

class GUIVNode_popupmenu : public NodeContainerV {
public:
    bool bindWidget(Widget* widget) override;
    // Lays the items out when the menu or its caption is dirty, then draws
    // as every widget view does.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
};

// The class "CDlgPopMenu" for scripts: "Reset", "AddMenuItem", "Popup" and
// "SetLuaCallback". Once per state.
void registerPopMenuLua(lua_State* L);

// The pop-up controls with the object factory and in the engine class
// table; registerGuiClasses registers them with the rest of the GUI.
void registerPopMenuClasses();
void fillPopMenuEngineClasses();

// Fills the view's pop-up seam (hide the menu when a release finds no
// control). Runs when this library loads; callable again after a reset.
void installPopMenuSeam();

}  // namespace vexel::engine
