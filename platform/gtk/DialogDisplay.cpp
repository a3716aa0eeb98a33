// The display side of Dialog.h through GTK 3: the back end's choice, the
// display test hooks (keys, clicks, displayed texts and frames,
// screenshots), modal runs, message boxes, beeps and modeless dialogs with
// their pump. Only the dialog's thread touches the widgets.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Dialog.h"
#include "platform/Text.h"
#include "platform/headless/DialogModel.h"
#include "platform/posix/Log.h"
#include "platform/gtk/DialogView.h"

namespace platform::dialog {

using namespace gtkview;

namespace {

// Shows dialogs held in the model as GTK windows and lets tests drive and inspect them.
// runOnDisplay and displayMessageBox block in a nested GTK loop until there is an answer, whereas
// showModeless returns and leaves its window to displayPump and forgetModeless. A View ties a
// dialog handle to its widgets and is listed in display().views while its window exists; sync
// carries the model's state over to it. The hook is called once a modal window has had time to
// appear, and from there the display functions can send input and read back what is shown.
constexpr int kTickMs = 50;          // how often the view catches up with changes made outside events
constexpr int kDrawTimeoutMs = 5000;  // how long a new dialog may take to appear before the hook runs anyway

}  // namespace

// --- the contract's display side -------------------------------------------------------

void selectDialogBackend(DialogBackend backend) {
    // The && keeps an InMemory request from opening a display at all. If Display is asked for and
    // none opens, the choice falls back to InMemory with a log line, so callers should read
    // dialogBackend() to learn what they got.
    const bool available = backend == DialogBackend::Display && openDisplay(true);
    DisplayState& s = display();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.decided = true;
    if (backend == DialogBackend::Display && !available)
        platform::detail::logLine("platform::selectDialogBackend", "no display: dialogs stay in memory");
    s.selected = available ? DialogBackend::Display : DialogBackend::InMemory;
}

// The display is tried before the choice is read, so even the first question gets a settled
// answer.
DialogBackend dialogBackend() {
    openDisplay();
    std::lock_guard<std::mutex> lock(display().mutex);
    return display().selected;
}

// Dialogs copy the hook when they open, so a change made while one is up takes effect from the
// next dialog. An empty function turns the hook off.
void setDisplayedDialogHook(DisplayedDialogHook hook) {
    std::lock_guard<std::mutex> lock(display().mutex);
    display().hook = std::move(hook);
}

bool displaySendKey(uint32_t virtualKey, bool shift) {
    GdkWindow* window = focusWindow();
    // GTK binds backward focus movement to ISO_Left_Tab, the key that X keyboards give for
    // Shift+Tab; a plain Tab with the shift bit is not the same key. A zero keyval means there is
    // no GDK key for the code, and nothing is sent.
    const guint keyval = shift && virtualKey == kVkTab ? GDK_KEY_ISO_Left_Tab : keyvalOf(virtualKey);
    if (!window || !keyval) return false;
    putKey(window, keyval, shift ? GDK_SHIFT_MASK : static_cast<GdkModifierType>(0));
    // Lets the key take effect before the caller looks at the result. True tells that the key was
    // sent, not that a widget used it.
    pump(200, [] { return !gtk_events_pending(); });
    return true;
}

bool displayTypeText(const std::string& text) {
    GdkWindow* window = focusWindow();
    if (!window) return false;
    const std::string utf8 = toUtf8(text);
    // Steps by character and not by byte: an accented letter of two UTF-8 bytes is one key. The
    // keys go to the window that had the focus at the start.
    for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        const guint keyval = gdk_unicode_to_keyval(g_utf8_get_char(p));
        putKey(window, keyval, static_cast<GdkModifierType>(0));
    }
    pump(500, [] { return !gtk_events_pending(); });
    return true;
}

bool displayClick(Handle control) {
    ControlView* c = controlOf(control);
    if (!c || !GTK_IS_BUTTON(c->widget)) return false;
    // Emits the button's own signal, with no pointer event involved, so position and overlap play
    // no part. Check boxes and radio buttons are GtkButtons too and pass the test above.
    gtk_button_clicked(GTK_BUTTON(c->widget));
    pump(200, [] { return !gtk_events_pending(); });
    return true;
}

bool displayClickEditGutter(Handle edit, int line) {
    ControlView* c = controlOf(edit);
    if (!c || !GTK_IS_TEXT_VIEW(c->widget) || !c->gutter) return false;
    GtkTextView* view = GTK_TEXT_VIEW(c->widget);
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    // Lines count from 1 here and from 0 in the buffer, hence the line - 1 below. Without the
    // check GTK would silently move to another line.
    if (!left || line < 1 || line > gtk_text_buffer_get_line_count(buffer)) return false;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, line - 1);
    int y = 0, h = 0, wy = 0;
    gtk_text_view_get_line_yrange(view, &iter, &y, &h);
    // The line's place is in buffer coordinates, which ignore scrolling; the click needs window
    // coordinates. A line at y 40 with height 16 is aimed at its middle, 48, less what is scrolled
    // off.
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y + h / 2, nullptr, &wy);
    if (wy < 0 || wy >= gdk_window_get_height(left)) return false;  // not in view
    putButtons(left, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}, gdk_window_get_width(left) - h / 2.0, wy);
    return true;
}

bool displayClickCell(Handle list, int row, int column, bool twice) {
    ControlView* c = controlOf(list);
    // The row is checked against the model's list; a column that does not exist shows up as a null
    // col below.
    if (!c || !GTK_IS_TREE_VIEW(c->widget) || row < 0 || row >= listRowCount(list)) return false;
    GtkTreeView* view = GTK_TREE_VIEW(c->widget);
    GdkWindow* bin = gtk_tree_view_get_bin_window(view);
    GtkTreeViewColumn* col = gtk_tree_view_get_column(view, column);
    if (!bin || !col) return false;
    // Rows filled a moment ago are laid out first.
    GdkRectangle cell{0, 0, 0, 0};
    // A cell has no height until GTK has laid its row out, so the area is read again on each turn
    // until it has one and no events are left.
    pump(kDrawTimeoutMs, [&] {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_get_cell_area(view, path, col, &cell);
        gtk_tree_path_free(path);
        return cell.height > 0 && !gtk_events_pending();
    });
    if (cell.height <= 0) return false;
    // The cell area and the bin window share one coordinate system, which leaves out the column
    // headers. A cell at 100, 20 with height 24 is clicked at 104, 32.
    const double x = cell.x + 4, y = cell.y + cell.height / 2.0;
    // GDK reports a real double click as two presses with an extra 2BUTTON_PRESS after the second,
    // so the same order is sent.
    if (twice)
        putButtons(bin, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}, x, y);
    else
        putButtons(bin, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}, x, y);
    return true;
}

// The condition is asked once more after the wait, so the answer describes the present state. It
// runs repeatedly and should have no side effects.
bool displayWaitFor(const std::function<bool()>& condition, int timeoutMs) {
    pump(timeoutMs, condition);
    return condition();
}

std::string displayedText(Handle control) {
    // Dialogs are looked up first and give their window title; a handle that is neither a dialog
    // nor a control gives an empty string.
    if (View* v = viewOf(control)) return fromUtf8(gtk_window_get_title(GTK_WINDOW(v->window)));
    ControlView* c = controlOf(control);
    if (!c) return {};
    if (GTK_IS_ENTRY(c->widget)) {
        GtkEntry* entry = GTK_ENTRY(c->widget);
        if (gtk_entry_get_visibility(entry)) return fromUtf8(gtk_entry_get_text(entry));
        // What a password edit shows: one invisible-character mark per character.
        std::string marks;
        // g_unichar_to_utf8 writes up to 6 bytes and no terminator; the zeroed array supplies it.
        char mark[8] = {};
        g_unichar_to_utf8(gtk_entry_get_invisible_char(entry), mark);
        for (guint16 i = 0; i < gtk_entry_get_text_length(entry); ++i) marks += mark;
        return fromUtf8(marks);
    }
    // A label's text comes without mnemonic underscores, but a button's label below comes as it
    // was set, underscores included.
    if (GTK_IS_LABEL(c->widget)) return fromUtf8(gtk_label_get_text(GTK_LABEL(c->widget)));
    if (GTK_IS_BUTTON(c->widget)) return fromUtf8(gtk_button_get_label(GTK_BUTTON(c->widget)));
    return {};
}

// Takes a dialog or a control and answers in screen coordinates. A hidden or unrealized window
// gives an empty rectangle. For a dialog the window manager's border and title bar are counted in.
Rect displayedFrame(Handle dialog) {
    View* v = viewOf(dialog);
    Rect r{0, 0, 0, 0};
    if (ControlView* c = v ? nullptr : controlOf(dialog)) {
        // A control: its widget's box on the screen.
        GtkWidget* top = gtk_widget_get_toplevel(c->outer);
        if (!gtk_widget_get_visible(c->outer) || !gtk_widget_get_window(top)) return r;
        int x = 0, y = 0, ox = 0, oy = 0;
        // The widget's place in its top-level window is added to that window's origin. An origin
        // of 300, 200 and a widget at 10, 40 sized 80 by 24 give 310, 240, 390, 264.
        gtk_widget_translate_coordinates(c->outer, top, 0, 0, &x, &y);
        gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
        return {ox + x, oy + y, ox + x + gtk_widget_get_allocated_width(c->outer),
                oy + y + gtk_widget_get_allocated_height(c->outer)};
    }
    if (!v || !gtk_widget_get_window(v->window) || !gtk_widget_get_visible(v->window)) return r;
    GdkRectangle frame;
    gdk_window_get_frame_extents(gtk_widget_get_window(v->window), &frame);
    return {frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
}

Rect displayDesktop() {
    View* v = innermost();
    GdkDisplay* gdkDisplay = v ? gtk_widget_get_display(v->window) : gdk_display_get_default();
    if (!gdkDisplay) return {0, 0, 0, 0};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdkDisplay);
    // Some displays name no primary monitor; the first one is used then.
    if (!monitor) monitor = gdk_display_get_monitor(gdkDisplay, 0);
    if (!monitor) return {0, 0, 0, 0};
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    return {area.x, area.y, area.x + area.width, area.y + area.height};
}

bool displaySaveScreenshot(Handle dialog, const std::string& pngPath) {
    View* v = viewOf(dialog);
    if (!v || !gtk_widget_get_window(v->window)) return false;
    // A modeless window may lie under another: it comes to the top and is
    // drawn again. Everything queued is drawn first.
    if (v->modeless) {
        // Cleared so that the wait below ends with a fresh drawing and not with one from before
        // the window was raised.
        v->drawn = false;
        gdk_window_raise(gtk_widget_get_window(v->window));
        gtk_widget_queue_draw(v->window);
        pump(kDrawTimeoutMs, [v] { return v->drawn; });
    }
    pump(300, [] { return !gtk_events_pending(); });
    // Waits until the display server has worked through the requests sent so far; otherwise the
    // pixels might be read before the last drawing arrives.
    gdk_display_sync(gtk_widget_get_display(v->window));
    GdkWindow* window = gtk_widget_get_window(v->window);
    GdkPixbuf* pixels =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (!pixels) {
        platform::detail::logLine("platform::displaySaveScreenshot", "the window's pixels could not be read");
        return false;
    }
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixels, pngPath.c_str(), "png", &error, nullptr);
    if (!saved) {
        platform::detail::logLine("platform::displaySaveScreenshot", "cannot write \"%s\": %s", pngPath.c_str(),
                                  error ? error->message : "unknown error");
        if (error) g_error_free(error);
    }
    g_object_unref(pixels);
    return saved;
}

namespace detail {

bool displayActive() { return dialogBackend() == DialogBackend::Display; }

// Runs one modal dialog and returns when the model says it has ended. The View lives on this stack
// frame, and the signal handlers, the timer and display().views hold its address, so each must let
// go before the return. The call can nest, as a handler or the hook may open another dialog from
// inside the loop.
void runOnDisplay(Handle dialog, const std::string& templateName) {
    View view;
    view.dialog = dialog;
    view.name = templateName;
    // Read before this view joins the list, so that the window cannot become its own parent.
    View* parent = innermost();
    view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A reference of our own keeps the window object valid until the g_object_unref at the end,
    // even after it is destroyed.
    g_object_ref_sink(view.window);
    gtk_window_set_type_hint(GTK_WINDOW(view.window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_modal(GTK_WINDOW(view.window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(view.window), TRUE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(view.window), GTK_WINDOW(parent->window));
    gtk_window_set_position(GTK_WINDOW(view.window), GTK_WIN_POS_CENTER);  // on the desktop, as the dialogs ask
    gtk_window_set_default_size(GTK_WINDOW(view.window), 440, -1);
    view.topBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
    gtk_container_set_border_width(GTK_CONTAINER(view.topBox), 10);
    gtk_container_add(GTK_CONTAINER(view.window), view.topBox);
    view.content = view.topBox;
    view.buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(view.buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(view.buttons), 6);
    g_signal_connect(view.window, "key-press-event", G_CALLBACK(onKey), &view);
    g_signal_connect(view.window, "key-release-event", G_CALLBACK(onKey), &view);
    g_signal_connect(view.window, "delete-event", G_CALLBACK(onDelete), &view);
    g_signal_connect(view.window, "draw", G_CALLBACK(onDraw), &view);
    display().views.push_back(&view);
    {
        Syncing guard(view);
        for (Handle h : dialogControls(dialog)) build(view, h);
    }
    gtk_box_pack_end(GTK_BOX(view.topBox), view.buttons, FALSE, FALSE, 0);
    gtk_widget_show_all(view.window);
    sync(view);
    // Visibility is read after the first sync, so a default button that the model hides is passed
    // over.
    for (auto& [h, c] : view.controls)
        if (c->type == ControlType::DefaultButton && gtk_widget_get_visible(c->outer)) gtk_widget_grab_default(c->widget);
    view.focus = kNoHandle;  // the first sync after showing gives the model's focus to its widget
    sync(view);
    // The loop below blocks until some event arrives. The tick gives it one about every 50 ms, so
    // a dialog ended without any GTK event is still noticed.
    view.tick = g_timeout_add(kTickMs, onTick, &view);

    // The dialog may end before it has ever been drawn; without the second condition that would
    // cost the full 5 seconds.
    pump(kDrawTimeoutMs, [&] { return view.drawn || dialogEnded(dialog); });
    centreOnDesktop(view.window);
    DisplayedDialogHook hook;
    {
        std::lock_guard<std::mutex> lock(display().mutex);
        // Copied under the lock and called after it is released, so the hook may set another hook
        // or open dialogs without a deadlock.
        hook = display().hook;
    }
    if (hook && !dialogEnded(dialog)) hook(dialog, templateName);
    while (!dialogEnded(dialog)) gtk_main_iteration_do(TRUE);

    // The timer goes first and the list entry next, since both point at the view. The last pump
    // lets GTK finish closing the window before the caller goes on.
    g_source_remove(view.tick);
    auto& views = display().views;
    views.erase(std::remove(views.begin(), views.end(), &view), views.end());
    gtk_widget_destroy(view.window);
    g_object_unref(view.window);
    pump(100, [] { return !gtk_events_pending(); });
}

int displayMessageBox(Handle, const std::string& text, const std::string& caption, uint32_t flags) {
    // The low four bits choose the buttons: 0 OK, 1 OK/Cancel, 4 Yes/No, 3 Yes/No/Cancel.
    constexpr int kIdYes = 6, kIdNo = 7;
    View* parent = innermost();
    // 0x30 contains the 0x10 bit, so the warning has to be tested before the error. Flags 0x34
    // give a warning with Yes and No, 0x10 an error with OK. The text goes through "%s", so a
    // percent sign in it is not taken as a format.
    GtkWidget* box = gtk_message_dialog_new(parent ? GTK_WINDOW(parent->window) : nullptr, GTK_DIALOG_MODAL,
                                            (flags & 0x30) == 0x30 ? GTK_MESSAGE_WARNING
                                            : (flags & 0x10)       ? GTK_MESSAGE_ERROR
                                                                   : GTK_MESSAGE_INFO,
                                            GTK_BUTTONS_NONE, "%s", toUtf8(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), toUtf8(caption).c_str());
    gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
    switch (flags & 0xF) {
    case 1:
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_OK", kIdOk, "_Cancel", kIdCancel, nullptr);
        break;
    case 3:
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_Yes", kIdYes, "_No", kIdNo, "_Cancel", kIdCancel, nullptr);
        break;
    case 4:
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_Yes", kIdYes, "_No", kIdNo, nullptr);
        break;
    default:
        gtk_dialog_add_buttons(GTK_DIALOG(box), "_OK", kIdOk, nullptr);
        break;
    }
    // 0 means no answer yet and keeps the loop below going, so no button may have the id 0. GTK's
    // own responses, such as closing the window, are negative and are translated at the end.
    int answer = 0;
    // The plus turns the lambda into a plain function pointer, which the G_CALLBACK cast needs.
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) { *static_cast<int*>(data) = id; }),
                     &answer);
    gtk_widget_show_all(box);
    display().messageBox = box;
    bool drawn = false;
    g_signal_connect(box, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
                         *static_cast<bool*>(d) = true;
                         // FALSE lets GTK go on and draw the box; TRUE would leave it blank.
                         return FALSE;
                     }),
                     &drawn);
    pump(kDrawTimeoutMs, [&] { return drawn; });
    centreOnDesktop(box);
    DisplayedDialogHook hook;
    {
        std::lock_guard<std::mutex> lock(display().mutex);
        hook = display().hook;
    }
    // A message box has no dialog handle, so the hook gets kNoHandle. It may answer the box
    // itself, in which case the loop below does not run at all.
    if (hook) hook(kNoHandle, "MessageBox");
    while (answer == 0) gtk_main_iteration_do(TRUE);
    display().messageBox = nullptr;
    gtk_widget_destroy(box);
    // Closing the box without a button counts as Cancel (or OK when it has only OK).
    if (answer < 0) answer = (flags & 0xF) == 0 ? kIdOk : kIdCancel;
    return answer;
}

void displayBeep() {
    if (GdkDisplay* d = gdk_display_get_default()) gdk_display_beep(d);
}

// Builds the window and returns while it stays open. The View is therefore on the heap, and
// forgetModeless frees it. There is no timer and no hook here: later changes in the model reach
// the window through displayPump or displaySyncModeless.
void showModeless(Handle dialog, const std::string& templateName) {
    auto* view = new View;
    view->dialog = dialog;
    view->name = templateName;
    view->modeless = true;
    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(view->window);
    const Handle owner = parentWindow(dialog);
    // An owner without a window on the display counts as none: the dialog then becomes an ordinary
    // window instead of a utility window kept above its parent.
    View* parent = owner ? viewOf(owner) : nullptr;
    gtk_window_set_type_hint(GTK_WINDOW(view->window),
                             parent ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(view->window), GTK_WINDOW(parent->window));
    gtk_window_set_resizable(GTK_WINDOW(view->window), TRUE);
    Rect place{0, 0, 0, 0};
    modelPlace(dialog, &place);
    // The model's place gives the size: 100, 50, 400, 250 makes 300 by 200. A side with no extent
    // passes -1, which lets GTK choose the natural size.
    gtk_window_set_default_size(GTK_WINDOW(view->window), place.right > place.left ? place.right - place.left : -1,
                                place.bottom > place.top ? place.bottom - place.top : -1);
    view->topBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(view->topBox), 6);
    gtk_container_add(GTK_CONTAINER(view->window), view->topBox);
    view->content = view->topBox;
    view->buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(view->buttons), GTK_BUTTONBOX_START);
    gtk_box_set_spacing(GTK_BOX(view->buttons), 4);
    g_signal_connect(view->window, "key-press-event", G_CALLBACK(onKey), view);
    g_signal_connect(view->window, "key-release-event", G_CALLBACK(onKey), view);
    g_signal_connect(view->window, "delete-event", G_CALLBACK(onDelete), view);
    g_signal_connect(view->window, "draw", G_CALLBACK(onDraw), view);
    display().views.push_back(view);
    {
        Syncing guard(*view);
        for (Handle h : dialogControls(dialog)) build(*view, h);
    }
    gtk_box_pack_end(GTK_BOX(view->topBox), view->buttons, FALSE, FALSE, 0);
    // Shows the contents and not the window, because the model may still have the dialog hidden.
    gtk_widget_show_all(view->topBox);
    // Differs from the real place by one in left and top, so the first sync sees a change even for
    // a dialog at 0, 0.
    view->placed = {place.left - 1, place.top - 1, 0, 0};  // the first sync places it
    sync(*view);
    // A hidden window is never drawn, and waiting for it would use up the whole timeout.
    if (isWindowVisible(dialog)) pump(kDrawTimeoutMs, [&] { return view->drawn; });
}

void forgetModeless(Handle dialog) {
    View* view = viewOf(dialog);
    // Modal views live on the stack of runOnDisplay and must not be deleted here; a handle without
    // a view is ignored.
    if (!view || !view->modeless) return;
    auto& views = display().views;
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    gtk_widget_destroy(view->window);
    g_object_unref(view->window);
    delete view;
}

// Brings modeless windows up to date with the model. Modal ones are left out, as their own timer
// does this.
void displaySyncModeless() {
    const std::vector<View*> views = display().views;
    for (View* v : views)
        if (v->modeless && viewOf(v->dialog) == v) sync(*v);
}

// One turn of a caller's message loop. True means that something was handled or woken reports a
// wake; false means that the time ran out, or that nothing was waiting when timeoutMs is 0. The
// windows are synced before a possible wait, so earlier model changes are on screen during it, and
// again afterwards for what the handlers changed.
bool displayPump(uint32_t timeoutMs, const std::function<bool()>& woken) {
    const auto syncAll = displaySyncModeless;
    syncAll();
    bool handled = false;
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
        handled = true;
    }
    // Asked after the events have run, since one of their handlers may have caused the wake. It
    // blocks below just when neither happened.
    bool wake = woken();
    if (!handled && !wake && timeoutMs != 0) {
        // One blocking turn: an event, a wake (g_main_context_wakeup) or the timer ends it.
        bool fired = false;
        guint timer = 0;
        // With kInfinite no timer is made, and an event or displayWake must end the wait.
        if (timeoutMs != kInfinite)
            timer = g_timeout_add(timeoutMs, +[](gpointer d) -> gboolean {
                *static_cast<bool*>(d) = true;
                return G_SOURCE_REMOVE;
            }, &fired);
        gtk_main_iteration_do(TRUE);
        // A timer that fired has removed itself, and removing it again would be an error to GLib.
        // One that did not fire must go, because it points at the local variable fired.
        if (timer && !fired) g_source_remove(timer);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        wake = woken();
        // With a timeout of 100 and no activity, fired is true, so handled is false and the result
        // is false unless woken says otherwise.
        handled = !fired;
    }
    syncAll();
    return handled || wake;
}

// May be called from any thread. A wakeup sent just before the loop blocks is not lost: the next
// blocking turn returns at once.
void displayWake() { g_main_context_wakeup(g_main_context_default()); }

// Answers for modeless dialogs that are on screen; in other cases it returns false and leaves
// frame as it was.
bool displayedPlace(Handle dialog, Rect* frame) {
    View* v = viewOf(dialog);
    if (!v || !v->modeless || !gtk_widget_get_visible(v->window) || !gtk_widget_get_window(v->window)) return false;
    *frame = displayedFrame(dialog);
    return true;
}

}  // namespace detail

}  // namespace platform::dialog
