// Dialogs on the display through GTK 3: the view of a dialog. The in-memory
// dialog stays the truth: this view builds widgets from it, shows its state
// after every event and every tick, and turns what the user does into the
// messages a test would send (button presses, keys through the window
// procedures, selections). Only the dialog's thread touches the widgets.
// Trees, list views and multi-line edits are in DialogWidgets.cpp, the
// display side of Dialog.h in DialogDisplay.cpp.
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

namespace gtkview {

// --- text -----------------------------------------------------------------------

std::string toUtf8(const std::string& cp936) {
    // A character with no counterpart is replaced, not dropped, and a conversion that fails
    // altogether gives an empty string, so callers get text to show in either case.
    return convertText(cp936, CodePage::Cp936, CodePage::Utf8, Unmappable::Replace).value_or(std::string());
}

// The way back loses characters that code page 936 lacks: they come back as the replacement, and
// the next sync then shows that in the widget.
std::string fromUtf8(const std::string& utf8) {
    return convertText(utf8, CodePage::Utf8, CodePage::Cp936, Unmappable::Replace).value_or(std::string());
}

// "&OK" -> "_OK": the ampersand marks the access key, "&&" is one ampersand.
std::string mnemonic(const std::string& cp936) {
    std::string out;
    // Converting before the scan matters: in code page 936 the second byte of a character can
    // equal '_', while in UTF-8 every byte of a multi-byte character is 0x80 or above, so the loop
    // below can look at single bytes.
    const std::string text = toUtf8(cp936);
    for (size_t i = 0; i < text.size(); ++i) {
        // "A&&B_C&D" becomes "A&B__C_D": the pair gives one ampersand, the underscore is doubled
        // because GTK would read a single one as an access key, and the lone ampersand becomes the
        // mark.
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                ++i;
            } else {
                out += '_';
            }
        } else if (text[i] == '_') {
            out += "__";
        } else {
            out += text[i];
        }
    }
    return out;
}

// --- keys -----------------------------------------------------------------------

uint32_t virtualKeyOf(guint keyval) {
    // Shift+Tab arrives as its own keyval, ISO_Left_Tab, and the keypad has its own Enter; both
    // fold into the plain key, so procedures see one code and learn of Shift from the key state.
    switch (keyval) {
    case GDK_KEY_BackSpace: return kVkBack;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab: return kVkTab;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: return kVkReturn;
    case GDK_KEY_Escape: return kVkEscape;
    case GDK_KEY_space: return kVkSpace;
    case GDK_KEY_Page_Up: return kVkPrior;
    case GDK_KEY_Page_Down: return kVkNext;
    case GDK_KEY_End: return kVkEnd;
    case GDK_KEY_Home: return kVkHome;
    case GDK_KEY_Up: return kVkUp;
    case GDK_KEY_Down: return kVkDown;
    case GDK_KEY_Delete: return kVkDelete;
    default: break;
    }
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) return static_cast<uint32_t>(keyval - GDK_KEY_F1 + kVkF1);
    // Both cases of a letter give the capital's code, so 'c' and 'C' are both 'C' here. The case
    // itself travels separately, as the character that onKey sends.
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<uint32_t>(keyval - GDK_KEY_a + 'A');
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<uint32_t>(keyval - GDK_KEY_A + 'A');
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<uint32_t>(keyval - GDK_KEY_0 + '0');
    // Zero means that the key has no virtual key; onKey then sends no key-down, but may still send
    // a character.
    return 0;
}

// The reverse of virtualKeyOf, though not exact: letters come back in lower case ('A' gives
// GDK_KEY_a) and keypad Enter comes back as Return. Zero again means no match.
guint keyvalOf(uint32_t virtualKey) {
    switch (virtualKey) {
    case kVkBack: return GDK_KEY_BackSpace;
    case kVkTab: return GDK_KEY_Tab;
    case kVkReturn: return GDK_KEY_Return;
    case kVkEscape: return GDK_KEY_Escape;
    case kVkSpace: return GDK_KEY_space;
    case kVkPrior: return GDK_KEY_Page_Up;
    case kVkNext: return GDK_KEY_Page_Down;
    case kVkEnd: return GDK_KEY_End;
    case kVkHome: return GDK_KEY_Home;
    case kVkUp: return GDK_KEY_Up;
    case kVkDown: return GDK_KEY_Down;
    case kVkDelete: return GDK_KEY_Delete;
    default: break;
    }
    if (virtualKey >= kVkF1 && virtualKey <= kVkF12) return GDK_KEY_F1 + (virtualKey - kVkF1);
    if (virtualKey >= 'A' && virtualKey <= 'Z') return GDK_KEY_a + (virtualKey - 'A');
    if (virtualKey >= '0' && virtualKey <= '9') return GDK_KEY_0 + (virtualKey - '0');
    return 0;
}

// --- the view of one dialog ---------------------------------------------------------

DisplayState& display() {
    // Allocated once and not deleted, so the state outlives static destructors that may still ask
    // for it at exit.
    static DisplayState* s = new DisplayState;
    return *s;
}

// Opens the display once; false without one. Asked for again (an explicit
// choice of the display) it tries again, so a display that came up after the
// first look, or a choice of memory made first, does not keep it closed.
bool openDisplay(bool retry) {
    // Three flags work together under the lock: tried stops repeated attempts, available holds the
    // result of the last one, and decided lets the default backend be chosen a single time. A
    // later successful retry changes available but leaves the selection made before.
    DisplayState& s = display();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried || (retry && !s.available)) {
        s.tried = true;
        const char* name = std::getenv("DISPLAY");
        // An unset or empty DISPLAY counts as no display without asking GTK. gtk_init_check
        // reports failure where gtk_init would end the program, which lets the in-memory backend
        // take over.
        s.available = name && *name && gtk_init_check(nullptr, nullptr);
        // Scrolling jumps, as the dialogs' programs expect: a scroll asked
        // for is where the view stands when the call returns to the loop.
        if (s.available) g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    }
    if (!s.decided) {
        s.decided = true;
        s.selected = s.available ? DialogBackend::Display : DialogBackend::InMemory;
    }
    return s.available;
}

View* innermost() {
    // Views are kept in the order they were opened, so the last one is the innermost.
    auto& views = display().views;
    return views.empty() ? nullptr : views.back();
}

// The modal dialog on top, else the modeless dialog holding the focused
// control, else the first modeless dialog shown.
View* keyView() {
    View* top = innermost();
    // A modal dialog on top takes the keys whatever holds the focus; the search below runs only
    // when the top view is modeless.
    if (!top || !top->modeless) return top;
    const Handle focus = focusedWindow();
    View* shown = nullptr;
    for (View* v : display().views) {
        if (!v->window || !gtk_widget_get_visible(v->window)) continue;
        // A view holding the focus wins wherever it stands in the list, so the first visible one
        // is merely remembered until the loop has ended. With no visible view the result is null.
        if (v->controls.count(focus) || v->dialog == focus) return v;
        if (!shown) shown = v;
    }
    return shown;
}

// Null once the dialog's view is gone. Event handlers depend on this: they keep the handle across
// a message and look the view up again afterwards.
View* viewOf(Handle dialog) {
    for (View* v : display().views)
        if (v->dialog == dialog) return v;
    return nullptr;
}

// Searches every open view, as a control's handle alone does not tell which dialog owns it.
ControlView* controlOf(Handle control) {
    for (View* v : display().views) {
        auto it = v->controls.find(control);
        if (it != v->controls.end()) return it->second.get();
    }
    return nullptr;
}

Handle handleOf(View& v, GtkWidget* widget) {
    // Climbs from the widget to the nearest registered ancestor, because an event or the focus can
    // belong to an inner part of a control. It stops at the dialog's window, and a null widget
    // gives kNoHandle at once.
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        auto it = v.handles.find(w);
        if (it != v.handles.end()) return it->second;
        if (w == v.window) break;
    }
    return kNoHandle;
}

// After the model took an event: show its new state (the dialog may be gone).
void afterEvent(Handle dialog) {
    if (View* v = viewOf(dialog)) sync(*v);
}

// --- building ----------------------------------------------------------------------------

void onButtonClicked(GtkButton* button, gpointer data) {
    View& v = *static_cast<View*>(data);
    // Setting a check box from sync makes GTK emit "clicked" as well; without this test, showing
    // the state would press the button in the model.
    if (v.syncing) return;
    const Handle control = handleOf(v, GTK_WIDGET(button));
    // Both handles are copied before the message is sent, since the procedure may end the dialog
    // and take the view with it. For a check box, GTK has already flipped the widget, and the sync
    // afterwards sets it to what the model decided.
    const Handle dialog = v.dialog;
    sendMessage(control, kWmLButtonDown, 0, 0);
    afterEvent(dialog);
}

void onEntryChanged(GtkEditable* editable, gpointer data) {
    View& v = *static_cast<View*>(data);
    // sync's own gtk_entry_set_text also emits "changed"; that text came from the model and must
    // not be written back.
    if (v.syncing) return;
    // Changes the view made itself (a paste, Delete): the model takes the text.
    const Handle control = handleOf(v, GTK_WIDGET(editable));
    setWindowText(control, fromUtf8(gtk_entry_get_text(GTK_ENTRY(editable))));
    gint start = 0, end = 0;
    if (!gtk_editable_get_selection_bounds(editable, &start, &end)) start = end = gtk_editable_get_position(editable);
    setEditSelection(control, start, end);
}

gboolean onFocusIn(GtkWidget* widget, GdkEvent*, gpointer data) {
    View& v = *static_cast<View*>(data);
    // Focus moved by sync itself is the model's focus already, so it is not reported back.
    if (v.syncing) return FALSE;
    const Handle control = handleOf(v, widget);
    if (control && focusedWindow() != control) {
        setFocus(control);
        // Records that the widget has this focus, so the next sync does not treat it as a change
        // still to be shown. Returning FALSE leaves GTK's own focus handling to run.
        v.focus = control;
    }
    return FALSE;
}

ControlView& build(View& v, Handle control) {
    // The object lives on the heap because its address is given to signal handlers below; moving
    // the pointer into the map at the end does not change that address.
    auto owned = std::make_unique<ControlView>();
    ControlView& c = *owned;
    c.handle = control;
    c.type = detail::controlType(control);
    const std::string text = windowText(control);
    switch (c.type) {
    case ControlType::Static:
        c.widget = gtk_label_new_with_mnemonic(mnemonic(text).c_str());
        gtk_label_set_xalign(GTK_LABEL(c.widget), 0.0f);
        gtk_label_set_line_wrap(GTK_LABEL(c.widget), TRUE);
        gtk_label_set_max_width_chars(GTK_LABEL(c.widget), 60);
        break;
    case ControlType::GroupBox: {
        c.widget = gtk_frame_new(toUtf8(text).c_str());
        // A frame holds a single child, so this box is what takes the controls placed inside the
        // group.
        GtkWidget* inner = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        gtk_container_set_border_width(GTK_CONTAINER(inner), 6);
        gtk_container_add(GTK_CONTAINER(c.widget), inner);
        gtk_widget_set_vexpand(c.widget, TRUE);
        break;
    }
    case ControlType::Edit:
        if (detail::windowStyle(control) & kStyleMultiLine) {
            c.widget = gtk_text_view_new();
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(c.widget), TRUE);
            gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(c.widget), GTK_WRAP_NONE);
            // Connected after the default handler, so it paints over what the text view has drawn.
            g_signal_connect_after(c.widget, "draw", G_CALLBACK(onGutterDraw), &c);
            g_signal_connect(c.widget, "button-press-event", G_CALLBACK(onGutterButton), &v);
            g_signal_connect(c.widget, "button-release-event", G_CALLBACK(onGutterButton), &v);
            break;
        }
        c.widget = gtk_entry_new();
        // Return is answered in onKey through the dialog's procedures; the entry must not press
        // GTK's default button by itself.
        gtk_entry_set_activates_default(GTK_ENTRY(c.widget), FALSE);
        g_signal_connect(c.widget, "changed", G_CALLBACK(onEntryChanged), &v);
        break;
    case ControlType::Button:
    case ControlType::DefaultButton:
        c.widget = gtk_button_new_with_mnemonic(mnemonic(text).c_str());
        g_signal_connect(c.widget, "clicked", G_CALLBACK(onButtonClicked), &v);
        if (c.type == ControlType::DefaultButton) gtk_widget_set_can_default(c.widget, TRUE);
        break;
    case ControlType::CheckBox:
        c.widget = gtk_check_button_new_with_mnemonic(mnemonic(text).c_str());
        g_signal_connect(c.widget, "clicked", G_CALLBACK(onButtonClicked), &v);
        break;
    case ControlType::TreeView: {
        // Column 0 is the text the renderer shows; column 1 is a number kept with the row and not
        // displayed.
        GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_UINT);
        c.widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        // The tree view holds its own reference; dropping this one makes the store go away with
        // the widget.
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.widget), FALSE);
        gtk_tree_view_set_enable_search(GTK_TREE_VIEW(c.widget), FALSE);  // letters go to the procedure
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        g_object_set(renderer, "foreground", "black", "ellipsize", PANGO_ELLIPSIZE_END, nullptr);  // items always in black
        gtk_tree_view_append_column(GTK_TREE_VIEW(c.widget),
                                    gtk_tree_view_column_new_with_attributes("", renderer, "text", 0, nullptr));
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.widget)), "changed", G_CALLBACK(onTreeSelection), &v);
        g_signal_connect(c.widget, "row-expanded", G_CALLBACK(onTreeExpanded), &v);
        break;
    }
    case ControlType::ListView:
    case ControlType::ListBox:
        // Made without a model or columns; syncControl hands the contents to syncList.
        c.widget = gtk_tree_view_new();
        gtk_tree_view_set_enable_search(GTK_TREE_VIEW(c.widget), FALSE);
        if (c.type == ControlType::ListBox) gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.widget), FALSE);
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.widget)), "changed", G_CALLBACK(onListSelection), &v);
        g_signal_connect(c.widget, "button-press-event", G_CALLBACK(onListButton), &v);
        break;
    }
    // Two pointers for one control: widget is the part with the text, state and focus, outer is
    // what is packed, hidden and destroyed. They differ once a scrolled window or an overlay is
    // wrapped around it.
    c.outer = c.widget;
    const bool multiLine = GTK_IS_TEXT_VIEW(c.widget);
    if (multiLine) {
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
        gtk_widget_set_size_request(scrolled, 240, 120);
        gtk_container_add(GTK_CONTAINER(scrolled), c.widget);
        g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), "value-changed",
                         G_CALLBACK(onTextScrolled), &c);
        c.outer = scrolled;
        gtk_widget_set_vexpand(c.outer, TRUE);
    } else if (c.type == ControlType::TreeView || c.type == ControlType::ListView || c.type == ControlType::ListBox) {
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
        gtk_widget_set_size_request(scrolled, 380, 160);
        gtk_container_add(GTK_CONTAINER(scrolled), c.widget);
        c.outer = scrolled;
        if (c.type == ControlType::ListView) {
            // A list view gets three layers, overlay around scrolled window around tree view, and
            // listens to both scroll directions; a list box stops at the scrolled window.
            c.overlay = gtk_overlay_new();
            gtk_container_add(GTK_CONTAINER(c.overlay), scrolled);
            c.outer = c.overlay;
            g_signal_connect(gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled)), "value-changed",
                             G_CALLBACK(onListScrolled), &c);
            g_signal_connect(gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(scrolled)), "value-changed",
                             G_CALLBACK(onListScrolled), &c);
        }
        gtk_widget_set_vexpand(c.outer, TRUE);
    }
    g_signal_connect(c.widget, "focus-in-event", G_CALLBACK(onFocusIn), &v);
    // Keeps a gtk_widget_show_all on the window from revealing a control whose model is hidden;
    // syncControl alone decides the visibility of outer.
    gtk_widget_set_no_show_all(c.outer, TRUE);
    v.handles[c.widget] = control;

    // Push buttons go to the button area; check boxes are not included and stay among the content.
    if (c.type == ControlType::Button || c.type == ControlType::DefaultButton) {
        gtk_container_add(GTK_CONTAINER(v.buttons), c.outer);
    } else if (c.type == ControlType::GroupBox) {
        gtk_box_pack_start(GTK_BOX(v.topBox), c.outer, TRUE, TRUE, 0);
        // From here on, controls are packed inside this group, so the order in which the model
        // lists them decides which box they land in.
        v.content = gtk_bin_get_child(GTK_BIN(c.widget));
    } else {
        const bool grows = c.type == ControlType::TreeView || c.type == ControlType::ListView ||
                           c.type == ControlType::ListBox || multiLine;
        gtk_box_pack_start(GTK_BOX(v.content), c.outer, grows, grows, 0);
    }
    if (c.type == ControlType::GroupBox) gtk_widget_show(gtk_bin_get_child(GTK_BIN(c.widget)));
    // Since show_all skips outer and what it contains, the inner layers are shown here one by one;
    // otherwise making outer visible would show an empty frame.
    if (c.outer != c.widget) {
        gtk_widget_show(c.widget);
        if (c.overlay) gtk_widget_show(gtk_bin_get_child(GTK_BIN(c.overlay)));
    }
    return *(v.controls[control] = std::move(owned));
}

void syncControl(View& v, ControlView& c) {
    const uint32_t style = detail::windowStyle(c.handle);
    // Visibility goes to outer, so scroll bars vanish with the control, while sensitivity goes to
    // widget, so a disabled list can still be scrolled.
    gtk_widget_set_visible(c.outer, !(style & kStyleHidden));
    gtk_widget_set_sensitive(c.widget, !(style & kStyleDisabled));
    const std::string text = windowText(c.handle);
    switch (c.type) {
    case ControlType::Static:
        // gtk_label_get_label returns the text with its underscores, which makes it comparable
        // with mnemonic(); gtk_label_get_text would leave them out. Unchanged labels are not laid
        // out again on every tick.
        if (mnemonic(text) != gtk_label_get_label(GTK_LABEL(c.widget)))
            gtk_label_set_text_with_mnemonic(GTK_LABEL(c.widget), mnemonic(text).c_str());
        break;
    case ControlType::GroupBox:
        gtk_frame_set_label(GTK_FRAME(c.widget), toUtf8(text).c_str());
        break;
    case ControlType::Button:
    case ControlType::DefaultButton:
        if (mnemonic(text) != gtk_button_get_label(GTK_BUTTON(c.widget)))
            gtk_button_set_label(GTK_BUTTON(c.widget), mnemonic(text).c_str());
        break;
    case ControlType::CheckBox:
        if (mnemonic(text) != gtk_button_get_label(GTK_BUTTON(c.widget)))
            gtk_button_set_label(GTK_BUTTON(c.widget), mnemonic(text).c_str());
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.widget), buttonChecked(c.handle));
        break;
    case ControlType::Edit: {
        if (GTK_IS_TEXT_VIEW(c.widget)) {
            syncTextView(c, text, style);
            break;
        }
        GtkEntry* entry = GTK_ENTRY(c.widget);
        gtk_entry_set_visibility(entry, !(style & kStylePassword));
        gtk_editable_set_editable(GTK_EDITABLE(entry), !(style & kStyleReadOnly));
        const std::string shown = toUtf8(text);
        // Setting the text resets the cursor and the selection, so an entry that already shows it
        // is left alone.
        if (shown != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, shown.c_str());
        // The model counts bytes of code page 936; the entry counts characters.
        const auto [start, end] = editSelection(c.handle);
        // Converts a byte offset by counting the characters before it. With one two-byte character
        // followed by "ab", the byte range 2 to 3 becomes 1 to 2, which is the "a". Negative
        // offsets count as 0, and substr stops at the end of the text.
        auto chars = [&](int bytes) {
            return static_cast<gint>(g_utf8_strlen(toUtf8(text.substr(0, static_cast<size_t>(std::max(0, bytes)))).c_str(), -1));
        };
        if (start == end)
            gtk_editable_set_position(GTK_EDITABLE(entry), chars(end));
        else
            gtk_editable_select_region(GTK_EDITABLE(entry), chars(start), chars(end));
        // The mark on the entry makes this run once; without it every tick would add another style
        // provider. The style context keeps its own reference, so the local one is released.
        if (caretHidden(c.handle) && !g_object_get_data(G_OBJECT(entry), "ferro-caret")) {
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, "entry { caret-color: transparent; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(c.widget), GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
            g_object_set_data(G_OBJECT(entry), "ferro-caret", GINT_TO_POINTER(1));
        }
        placeEditor(c);
        break;
    }
    case ControlType::TreeView:
        syncTree(c);
        break;
    case ControlType::ListView:
    case ControlType::ListBox:
        syncList(v, c);
        break;
    }
}

void sync(View& v) {
    if (!v.window || detail::dialogEnded(v.dialog)) return;
    // While the guard lives, the signal handlers that test syncing return at once, so the changes
    // made below do not come back as user input.
    Syncing guard(v);
    if (v.modeless) {
        const bool shown = isWindowVisible(v.dialog);
        if (shown != static_cast<bool>(gtk_widget_get_visible(v.window))) gtk_widget_set_visible(v.window, shown);
        Rect place{0, 0, 0, 0};
        detail::modelPlace(v.dialog, &place);
        // Compared with the last place taken from the model, not with where the window stands, so
        // a window the user has dragged stays there until the model itself moves.
        if (place.left != v.placed.left || place.top != v.placed.top) {
            v.placed = place;
            gtk_window_move(GTK_WINDOW(v.window), place.left, place.top);
        }
    }
    const std::string title = toUtf8(windowText(v.dialog));
    const char* shownTitle = gtk_window_get_title(GTK_WINDOW(v.window));
    if (!shownTitle || title != shownTitle) gtk_window_set_title(GTK_WINDOW(v.window), title.c_str());
    const std::vector<Handle> now = detail::dialogControls(v.dialog);
    for (auto it = v.controls.begin(); it != v.controls.end();) {
        if (std::find(now.begin(), now.end(), it->first) == now.end()) {
            // The order counts: the map entry goes first, then the widgets, and last the
            // ControlView whose address their handlers were given. Controls that are gone are
            // removed before new ones are built.
            v.handles.erase(it->second->widget);
            gtk_widget_destroy(it->second->outer);
            it = v.controls.erase(it);
        } else {
            ++it;
        }
    }
    for (Handle h : now)
        if (!v.controls.count(h)) build(v, h);
    // Runs after the building, so a new control gets its state and visibility before the focus
    // code below looks at it.
    for (Handle h : now) syncControl(v, *v.controls[h]);
    // The model's focus goes to its widget once that can take it (a control
    // made a moment ago is shown first).
    const Handle focus = focusedWindow();
    auto it = v.controls.find(focus);
    // Pending also when the model's focus is unchanged but GTK's focus sits elsewhere in this
    // window, for example after the focused widget was hidden and shown again.
    const bool pending = focus != v.focus || (it != v.controls.end() &&
                                               gtk_window_get_focus(GTK_WINDOW(v.window)) != it->second->widget);
    if (pending && it != v.controls.end() && gtk_widget_get_visible(it->second->outer)) {
        if (gtk_widget_get_mapped(it->second->widget) || focus != v.focus) gtk_widget_grab_focus(it->second->widget);
        // The focus counts as shown only when GTK really has it there, or when the widget cannot
        // take it, such as a label. Otherwise v.focus stays old and the next tick tries again.
        if (gtk_window_get_focus(GTK_WINDOW(v.window)) == it->second->widget || !gtk_widget_get_can_focus(it->second->widget))
            v.focus = focus;
    } else {
        v.focus = focus;
    }
    const int wait = waitCursorCount();
    // The count can nest, so the cursor changes only between zero and above zero: 0 to 1 sets it,
    // 1 to 2 does nothing, and 1 to 0 passes null, which restores the inherited cursor.
    if ((wait > 0) != (v.waitCursor > 0) && gtk_widget_get_window(v.window)) {
        GdkCursor* cursor = wait > 0 ? gdk_cursor_new_from_name(gtk_widget_get_display(v.window), "wait") : nullptr;
        gdk_window_set_cursor(gtk_widget_get_window(v.window), cursor);
        if (cursor) g_object_unref(cursor);
    }
    v.waitCursor = wait;
}

// --- keys from the user --------------------------------------------------------------

gboolean onKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    View& v = *static_cast<View*>(data);
    const Handle dialog = v.dialog;
    if (event->type == GDK_KEY_RELEASE) {
        // A press of the same key with no release in between is a repeat, so the release has to
        // clear it. Releasing another key leaves the held one marked.
        if (event->keyval == v.lastKey) v.lastKey = 0;
        return FALSE;
    }
    Handle target = handleOf(v, gtk_window_get_focus(GTK_WINDOW(v.window)));
    // A modeless dialog falls back to itself, because the model's focus may be in a different
    // dialog.
    if (!target) target = v.modeless ? v.dialog : focusedWindow();
    if (!target) return FALSE;
    const bool repeat = v.lastKey == event->keyval;
    v.lastKey = event->keyval;
    // The filter comes before any window procedure; a key it takes produces neither key-down nor
    // character, and GTK does not see it.
    if (const uint32_t key = virtualKeyOf(event->keyval);
        key && detail::filterKey(target, key, repeat ? kKeyRepeatBit : 0)) {
        afterEvent(dialog);
        return TRUE;
    }
    // The modifiers are set from the event just for the messages below and cleared after them, so
    // a modifier released while another window had the keyboard does not stay down.
    setKeyDown(kVkShift, (event->state & GDK_SHIFT_MASK) != 0);
    setKeyDown(kVkControl, (event->state & GDK_CONTROL_MASK) != 0);
    // Read before the first message, since the target may be destroyed by it; the later sends
    // check isWindow for the same reason.
    const ControlType type = detail::controlType(target);
    const bool own = detail::hasOwnProcedure(target);
    const uint32_t vk = virtualKeyOf(event->keyval);
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
    // Ctrl+C sends the key-down for 'C' but no character, and in a plain edit it stays untaken, so
    // GTK does the copying.
    const bool printable = character >= 0x20 && character != 0x7F && !(event->state & GDK_CONTROL_MASK);
    gboolean taken = FALSE;
    if (vk) {
        sendMessage(target, kWmKeyDown, vk, repeat ? kKeyRepeatBit : 0);
        switch (vk) {
        case kVkReturn:
        case kVkEscape:
            taken = TRUE;  // the dialog's default button or Cancel
            break;
        case kVkTab:
        case kVkUp:
        case kVkDown:
        case kVkPrior:
        case kVkNext:
        case kVkHome:
        case kVkEnd:
        case kVkDelete:
            // A subclassed edit (an in-place editor) steps and moves with
            // them; elsewhere the procedure heard them and the focus or the
            // cursor moves as usual.
            taken = own && type == ControlType::Edit;
            break;
        case kVkBack:
            if (type == ControlType::Edit && isWindow(target)) sendMessage(target, kWmChar, kVkBack, 0);
            // Taken in every case, so the entry does not delete a second character after the model
            // has deleted one.
            taken = TRUE;
            break;
        default:
            // A control with its own procedure keeps its keys from GTK; one without leaves them,
            // so Space still presses a focused button.
            taken = own && (type != ControlType::Edit);
            break;
        }
    }
    if (printable && type == ControlType::Edit && isWindow(target)) {
        // g_unichar_to_utf8 writes no terminator, so the zeroed array supplies it.
        char utf8[8] = {};
        g_unichar_to_utf8(character, utf8);
        // One message goes out for each byte of code page 936: U+4E2D is sent as 0xD6, then 0xD0.
        // The widget does not insert the character itself; it appears when the model's text is
        // synced.
        for (unsigned char byte : fromUtf8(utf8)) sendMessage(target, kWmChar, byte, 0);
        taken = TRUE;
    }
    setKeyDown(kVkShift, false);
    setKeyDown(kVkControl, false);
    afterEvent(dialog);
    return taken;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    View& v = *static_cast<View*>(data);
    const Handle dialog = v.dialog;
    sendMessage(dialog, kWmClose, 0, 0);
    // A procedure may refuse to close; the dialog is then still there, and its new state is shown.
    if (View* still = viewOf(dialog); still && !detail::dialogEnded(dialog)) sync(*still);
    return TRUE;  // the dialog ends through its procedure, not by the window going away
}

gboolean onDraw(GtkWidget*, cairo_t*, gpointer data) {
    // Notes that the window has been painted at least once; returning FALSE lets the normal
    // drawing go on.
    static_cast<View*>(data)->drawn = true;
    return FALSE;
}

gboolean onTick(gpointer data) {
    View& v = *static_cast<View*>(data);
    // Picks up model changes that no user event announced. The source repeats until it is removed,
    // which must happen before the view is freed.
    sync(v);
    return G_SOURCE_CONTINUE;
}

void pump(int untilMs, const std::function<bool()>& done) {
    // The limit is in milliseconds and the clock in microseconds. The condition is tested before
    // each step, so a zero limit handles no events, and running out of time is not reported.
    // Handlers run inside this loop and can change views.
    const gint64 end = g_get_monotonic_time() + static_cast<gint64>(untilMs) * 1000;
    while (!done() && g_get_monotonic_time() < end) {
        if (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        else
            g_usleep(2000);
    }
}

// Centres the window on the desktop at the size its contents gave it (the
// window manager's own placement happened before the contents were filled).
void centreOnDesktop(GtkWidget* window) {
    const Rect desk = displayDesktop();
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    // On a desktop 1920 wide, a window of 400 goes to 760. One of 1200 on a desktop 1024 wide
    // would give -88, which the move below raises to the left edge, so the title bar stays
    // reachable.
    const int x = desk.left + (desk.right - desk.left - width) / 2;
    const int y = desk.top + (desk.bottom - desk.top - height) / 2;
    gtk_window_move(GTK_WINDOW(window), std::max(desk.left, x), std::max(desk.top, y));
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    // The window manager moves the window in its own time, so this waits up to a second for the
    // frame to arrive, allowing one pixel of difference. A window without a GdkWindow is not
    // waited for.
    pump(1000, [&] {
        if (!gdkWindow) return true;
        int wx = 0, wy = 0;
        gdk_window_get_root_origin(gdkWindow, &wx, &wy);
        return std::abs(wx - std::max(desk.left, x)) <= 1 && std::abs(wy - std::max(desk.top, y)) <= 1;
    });
}

GdkWindow* focusWindow() {
    // An open message box stands above the dialogs and takes the keys first. The result is null
    // when nothing is shown.
    if (GtkWidget* box = display().messageBox) return gtk_widget_get_window(box);
    View* v = keyView();
    return v && v->window ? gtk_widget_get_window(v->window) : nullptr;
}

bool putKey(GdkWindow* window, guint keyval, GdkModifierType state) {
    GdkDisplay* gdkDisplay = gdk_window_get_display(window);
    GdkSeat* seat = gdk_display_get_default_seat(gdkDisplay);
    GdkDevice* keyboard = seat ? gdk_seat_get_keyboard(seat) : nullptr;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    // The first key that yields this keyval supplies the hardware code; it stays 0 when the
    // keyboard layout has none.
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdkDisplay), keyval, &keys, &count) && count > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // gdk_event_free releases the window and the string, so the event needs its own reference
        // here and an allocated string below.
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        event->key.length = 0;
        event->key.string = g_strdup("");
        // GTK 3 expects input events to carry their device.
        if (keyboard) gdk_event_set_device(event, keyboard);
        // The queue takes a copy, so the event is freed right after. Press and release are only
        // queued here; they reach onKey when the main loop next runs.
        gdk_event_put(event);
        gdk_event_free(event);
    }
    return true;
}

// Left-button events at a point of a window, as the mouse gives them, handled
// before this returns.
void putButtons(GdkWindow* window, std::initializer_list<GdkEventType> types, double x, double y) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // The caller gives the whole sequence, such as press then release; x and y are relative to the
    // given window.
    for (GdkEventType type : types) {
        GdkEvent* event = gdk_event_new(type);
        event->button.window = GDK_WINDOW(g_object_ref(window));
        event->button.send_event = TRUE;
        event->button.time = GDK_CURRENT_TIME;
        event->button.x = x;
        event->button.y = y;
        event->button.button = 1;
        if (pointer) gdk_event_set_device(event, pointer);
        gdk_event_put(event);
        gdk_event_free(event);
    }
    // Runs the loop until nothing is pending, for at most 200 milliseconds, so a source that is
    // always ready cannot hold the caller.
    pump(200, [] { return !gtk_events_pending(); });
}

}  // namespace gtkview

}  // namespace platform::dialog
