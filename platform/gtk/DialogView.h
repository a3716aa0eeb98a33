#pragma once
// What the files of the dialogs' GTK view share: the views of a dialog and
// its controls, the display's state, and the functions the files call across
// (DialogView.cpp: text, keys, building, syncing, the user's keys and the
// pump; DialogWidgets.cpp: trees, list views, multi-line edits;
// DialogDisplay.cpp: the display side of Dialog.h). Only the dialog's
// thread touches the widgets and views. Internal to platform/gtk/.
#include <gtk/gtk.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Dialog.h"
#include "platform/headless/DialogModel.h"

namespace platform::dialog::gtkview {

struct ControlView {
    Handle handle = kNoHandle;
    ControlType type = ControlType::Static;
    GtkWidget* outer = nullptr;  // what is shown or hidden
    GtkWidget* widget = nullptr; // the label, entry, button or tree view itself
    GtkWidget* overlay = nullptr;  // list views: where in-place editors go
    GtkWidget* parentOverlay = nullptr;  // an in-place editor: the overlay it sits in
    std::string shape;  // trees and lists: what the widget was last built from
    int columns = -1;   // list views: the number of tree view columns built
    std::string look;   // list views: what the cell colours were last drawn from
    // Multi-line edits.
    int shownFirst = -1;     // the model's first visible line last applied
    std::string gutterShape; // what the gutter was last drawn from
    bool gutter = false;
    int gutterPress = 0;  // the line whose mark square the button went down on
    std::vector<int> marks;
    int current = 0;
};

struct View {
    Handle dialog = kNoHandle;
    std::string name;
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;   // where controls go (a group box's frame once one came)
    GtkWidget* topBox = nullptr;
    GtkWidget* buttons = nullptr;
    std::map<Handle, std::unique_ptr<ControlView>> controls;
    std::map<GtkWidget*, Handle> handles;  // widget (the inner one) -> control
    int syncing = 0;                       // signals from our own updates are not the user's
    bool drawn = false;
    bool closed = false;
    Handle focus = kNoHandle;
    int waitCursor = 0;
    guint lastKey = 0;
    guint tick = 0;
    bool modeless = false;
    Rect placed{0, 0, 0, 0};  // modeless: the model's place last applied
};

struct DisplayState {
    std::mutex mutex;
    bool decided = false;  // a back end was chosen
    bool tried = false;    // the display was looked for
    bool available = false;
    DialogBackend selected = DialogBackend::InMemory;
    DisplayedDialogHook hook;
    std::vector<View*> views;  // the shown dialogs, innermost last (dialog thread only)
    GtkWidget* messageBox = nullptr;
};

struct Syncing {
    explicit Syncing(View& v) : view(v) { ++view.syncing; }
    ~Syncing() { --view.syncing; }
    View& view;
};

// ---- DialogView.cpp
// CP936 <-> UTF-8 for GTK.
std::string toUtf8(const std::string& cp936);
std::string fromUtf8(const std::string& utf8);
guint keyvalOf(uint32_t virtualKey);
DisplayState& display();
// Opens the display once; false without one. Asked for again (retry) it
// tries again.
bool openDisplay(bool retry = false);
// The innermost shown dialog, a dialog's view, a control's view (null when
// not shown), and the control a widget of a view belongs to.
View* innermost();
View* viewOf(Handle dialog);
ControlView* controlOf(Handle control);
Handle handleOf(View& v, GtkWidget* widget);
// Shows the model's state of the dialog in its widgets.
void sync(View& v);
// After the model took an event: show its new state (the dialog may be gone).
void afterEvent(Handle dialog);
ControlView& build(View& v, Handle control);
gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data);
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data);
gboolean onDraw(GtkWidget*, cairo_t*, gpointer data);
gboolean onTick(gpointer data);
// Runs the GTK loop until done() or untilMs have passed.
void pump(int untilMs, const std::function<bool()>& done);
void centreOnDesktop(GtkWidget* window);
GdkWindow* focusWindow();
bool putKey(GdkWindow* window, guint keyval, GdkModifierType state);
void putButtons(GdkWindow* window, std::initializer_list<GdkEventType> types, double x, double y);

// ---- DialogWidgets.cpp
void syncTree(ControlView& c);
void onTreeSelection(GtkTreeSelection* selection, gpointer data);
void onTreeExpanded(GtkTreeView* view, GtkTreeIter* iter, GtkTreePath*, gpointer data);
void syncList(View& v, ControlView& c);
void onListSelection(GtkTreeSelection* selection, gpointer data);
gboolean onListButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
void onListScrolled(GtkAdjustment*, gpointer data);
void placeEditor(ControlView& c);
gboolean onGutterDraw(GtkWidget* widget, cairo_t* cr, gpointer data);
gboolean onGutterButton(GtkWidget* widget, GdkEventButton* event, gpointer data);
void onTextScrolled(GtkAdjustment*, gpointer data);
void syncTextView(ControlView& c, const std::string& text, uint32_t style);

}  // namespace platform::dialog::gtkview
