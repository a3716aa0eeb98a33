// Dialogs on the display through GTK 3. The in-memory dialog stays the
// truth: this view builds widgets from it, shows its state after every event
// and every tick, and turns what the user does into the messages a test would
// send (button presses, keys through the window procedures, selections).
// Only the dialog's thread touches the widgets.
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

namespace platform::dialog {

namespace {

constexpr int kTickMs = 50;          // how often the view catches up with changes made outside events
constexpr int kDrawTimeoutMs = 5000;  // how long a new dialog may take to appear before the hook runs anyway
constexpr const char* kGreyText = "#808080";

// --- text -----------------------------------------------------------------------

std::string toUtf8(const std::string& cp936) {
    return convertText(cp936, CodePage::Cp936, CodePage::Utf8, Unmappable::Replace).value_or(std::string());
}

std::string fromUtf8(const std::string& utf8) {
    return convertText(utf8, CodePage::Utf8, CodePage::Cp936, Unmappable::Replace).value_or(std::string());
}

// "&OK" -> "_OK": the ampersand marks the access key, "&&" is one ampersand.
std::string mnemonic(const std::string& cp936) {
    std::string out;
    const std::string text = toUtf8(cp936);
    for (size_t i = 0; i < text.size(); ++i) {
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
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<uint32_t>(keyval - GDK_KEY_a + 'A');
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<uint32_t>(keyval - GDK_KEY_A + 'A');
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<uint32_t>(keyval - GDK_KEY_0 + '0');
    return 0;
}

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

DisplayState& display() {
    static DisplayState* s = new DisplayState;
    return *s;
}

// Opens the display once; false without one. Asked for again (an explicit
// choice of the display) it tries again, so a display that came up after the
// first look, or a choice of memory made first, does not keep it closed.
bool openDisplay(bool retry = false) {
    DisplayState& s = display();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.tried || (retry && !s.available)) {
        s.tried = true;
        const char* name = std::getenv("DISPLAY");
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
    auto& views = display().views;
    return views.empty() ? nullptr : views.back();
}

// The modal dialog on top, else the modeless dialog holding the focused
// control, else the first modeless dialog shown.
View* keyView() {
    View* top = innermost();
    if (!top || !top->modeless) return top;
    const Handle focus = focusedWindow();
    View* shown = nullptr;
    for (View* v : display().views) {
        if (!v->window || !gtk_widget_get_visible(v->window)) continue;
        if (v->controls.count(focus) || v->dialog == focus) return v;
        if (!shown) shown = v;
    }
    return shown;
}

View* viewOf(Handle dialog) {
    for (View* v : display().views)
        if (v->dialog == dialog) return v;
    return nullptr;
}

ControlView* controlOf(Handle control) {
    for (View* v : display().views) {
        auto it = v->controls.find(control);
        if (it != v->controls.end()) return it->second.get();
    }
    return nullptr;
}

Handle handleOf(View& v, GtkWidget* widget) {
    for (GtkWidget* w = widget; w; w = gtk_widget_get_parent(w)) {
        auto it = v.handles.find(w);
        if (it != v.handles.end()) return it->second;
        if (w == v.window) break;
    }
    return kNoHandle;
}

struct Syncing {
    explicit Syncing(View& v) : view(v) { ++view.syncing; }
    ~Syncing() { --view.syncing; }
    View& view;
};

void sync(View& v);

// After the model took an event: show its new state (the dialog may be gone).
void afterEvent(Handle dialog) {
    if (View* v = viewOf(dialog)) sync(*v);
}

// --- trees ----------------------------------------------------------------------------

void treeShape(Handle tree, TreeItem parent, std::string& out) {
    for (TreeItem i = treeChild(tree, parent); i; i = treeNext(tree, i)) {
        out += std::to_string(i) + (treeExpanded(tree, i) ? "+" : "-") + treeText(tree, i) + "\x1f";
        out += "[";
        treeShape(tree, i, out);
        out += "]";
    }
}

void fillTree(GtkTreeStore* store, Handle tree, TreeItem parent, GtkTreeIter* parentIter) {
    for (TreeItem i = treeChild(tree, parent); i; i = treeNext(tree, i)) {
        GtkTreeIter iter;
        gtk_tree_store_append(store, &iter, parentIter);
        gtk_tree_store_set(store, &iter, 0, toUtf8(treeText(tree, i)).c_str(), 1, static_cast<guint>(i), -1);
        fillTree(store, tree, i, &iter);
    }
}

bool findTreeIter(GtkTreeModel* model, GtkTreeIter* parent, TreeItem item, GtkTreeIter* found) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_children(model, &iter, parent)) return false;
    do {
        guint id = 0;
        gtk_tree_model_get(model, &iter, 1, &id, -1);
        if (id == item) {
            *found = iter;
            return true;
        }
        if (findTreeIter(model, &iter, item, found)) return true;
    } while (gtk_tree_model_iter_next(model, &iter));
    return false;
}

void expandTree(GtkTreeView* view, GtkTreeModel* model, GtkTreeIter* parent, Handle tree) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_children(model, &iter, parent)) return;
    do {
        guint id = 0;
        gtk_tree_model_get(model, &iter, 1, &id, -1);
        if (treeExpanded(tree, id)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            gtk_tree_view_expand_row(view, path, FALSE);
            gtk_tree_path_free(path);
        }
        expandTree(view, model, &iter, tree);
    } while (gtk_tree_model_iter_next(model, &iter));
}

void syncTree(ControlView& c) {
    GtkTreeView* view = GTK_TREE_VIEW(c.widget);
    std::string shape;
    treeShape(c.handle, 0, shape);
    if (shape != c.shape) {
        c.shape = shape;
        GtkTreeStore* store = GTK_TREE_STORE(gtk_tree_view_get_model(view));
        gtk_tree_store_clear(store);
        fillTree(store, c.handle, 0, nullptr);
        expandTree(view, GTK_TREE_MODEL(store), nullptr, c.handle);
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    GtkTreeIter iter;
    const TreeItem selected = treeSelection(c.handle);
    if (selected && findTreeIter(model, nullptr, selected, &iter)) {
        if (!gtk_tree_selection_iter_is_selected(selection, &iter)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            gtk_tree_view_expand_to_path(view, path);
            gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
            gtk_tree_selection_select_iter(selection, &iter);
            gtk_tree_path_free(path);
        }
    } else {
        gtk_tree_selection_unselect_all(selection);
    }
}

void onTreeSelection(GtkTreeSelection* selection, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (v.syncing) return;
    GtkTreeView* view = gtk_tree_selection_get_tree_view(selection);
    const Handle tree = handleOf(v, GTK_WIDGET(view));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    guint id = 0;
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) gtk_tree_model_get(model, &iter, 1, &id, -1);
    if (id == treeSelection(tree)) return;
    const Handle dialog = v.dialog;
    treeSelect(tree, id);
    afterEvent(dialog);
}

void onTreeExpanded(GtkTreeView* view, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (v.syncing) return;
    guint id = 0;
    gtk_tree_model_get(gtk_tree_view_get_model(view), iter, 1, &id, -1);
    treeExpand(handleOf(v, GTK_WIDGET(view)), id);
}

// --- list views -------------------------------------------------------------------------

// Colours of the parameter table's cells: grey texts when read-only; the
// value cell of the selected row highlighted while the list has the focus,
// in the button face otherwise.
void listCellData(GtkTreeViewColumn* column, GtkCellRenderer* renderer, GtkTreeModel* model, GtkTreeIter* iter,
                  gpointer data) {
    View& v = *static_cast<View*>(data);
    GtkWidget* widget = gtk_tree_view_column_get_tree_view(column);
    const Handle list = handleOf(v, widget);
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "ferro-column"));
    const uint32_t style = detail::windowStyle(list);
    const bool readOnly = (style & kStyleReadOnly) != 0;
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    g_object_set(renderer, "foreground", readOnly ? kGreyText : nullptr, "foreground-set", readOnly, "cell-background-set",
                 FALSE, nullptr);
    if ((style & kStyleValueCellSelection) && !readOnly && index == 1 && row == listSelection(list)) {
        GtkStyleContext* context = gtk_widget_get_style_context(widget);
        GdkRGBA background, foreground;
        const bool focused = gtk_widget_has_focus(widget) && focusedWindow() == list;
        if (!gtk_style_context_lookup_color(context, focused ? "theme_selected_bg_color" : "theme_bg_color", &background))
            gdk_rgba_parse(&background, focused ? "#3584e4" : "#f0f0f0");
        if (!gtk_style_context_lookup_color(context, focused ? "theme_selected_fg_color" : "theme_fg_color", &foreground))
            gdk_rgba_parse(&foreground, focused ? "#ffffff" : "#000000");
        g_object_set(renderer, "cell-background-rgba", &background, "foreground-rgba", &foreground, nullptr);
    }
}

void syncList(View& v, ControlView& c) {
    GtkTreeView* view = GTK_TREE_VIEW(c.widget);
    const int columns = listColumnCount(c.handle);
    const int rows = listRowCount(c.handle);
    std::string shape;
    for (int col = 0; col < columns; ++col)
        shape += listColumnTitle(c.handle, col) + "\x1f" + std::to_string(listColumnWidth(c.handle, col)) + "\x1e";
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) shape += listCell(c.handle, r, col) + "\x1f";
    if (shape != c.shape) {
        c.shape = shape;
        if (columns != c.columns) {
            while (GtkTreeViewColumn* old = gtk_tree_view_get_column(view, 0)) gtk_tree_view_remove_column(view, old);
            std::vector<GType> types(static_cast<size_t>(std::max(columns, 1)), G_TYPE_STRING);
            GtkListStore* store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
            gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
            g_object_unref(store);
            for (int col = 0; col < columns; ++col) {
                GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
                g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_END, "xpad", 2, nullptr);
                GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("", renderer, "text", col, nullptr);
                g_object_set_data(G_OBJECT(column), "ferro-column", GINT_TO_POINTER(col));
                gtk_tree_view_column_set_cell_data_func(column, renderer, listCellData, &v, nullptr);
                const bool box = c.type == ControlType::ListBox;
                gtk_tree_view_column_set_sizing(column, box ? GTK_TREE_VIEW_COLUMN_AUTOSIZE : GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_resizable(column, !box);
                gtk_tree_view_append_column(view, column);
            }
            c.columns = columns;
        }
        for (int col = 0; col < columns; ++col) {
            GtkTreeViewColumn* column = gtk_tree_view_get_column(view, col);
            gtk_tree_view_column_set_title(column, toUtf8(listColumnTitle(c.handle, col)).c_str());
            if (c.type != ControlType::ListBox)
                gtk_tree_view_column_set_fixed_width(column, std::max(1, listColumnWidth(c.handle, col)));
        }
        GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
        gtk_list_store_clear(store);
        for (int r = 0; r < rows; ++r) {
            GtkTreeIter iter;
            gtk_list_store_append(store, &iter);
            for (int col = 0; col < columns; ++col)
                gtk_list_store_set(store, &iter, col, toUtf8(listCell(c.handle, r, col)).c_str(), -1);
        }
    }
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    const int selected = listSelection(c.handle);
    if (detail::windowStyle(c.handle) & kStyleValueCellSelection) {
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_NONE);
    } else if (selected >= 0 && selected < rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(selected, -1);
        if (!gtk_tree_selection_path_is_selected(selection, path)) gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    } else {
        gtk_tree_selection_unselect_all(selection);
    }
    // The cell colours follow the model's selection, style and focus: redrawn when one of them changed.
    const std::string look = std::to_string(selected) + "/" + std::to_string(detail::windowStyle(c.handle)) + "/" +
                             std::to_string(focusedWindow() == c.handle) + "/" + std::to_string(gtk_widget_has_focus(c.widget));
    if (look != c.look) {
        c.look = look;
        gtk_widget_queue_draw(c.widget);
    }
}

void onListSelection(GtkTreeSelection* selection, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (v.syncing) return;
    const Handle list = handleOf(v, GTK_WIDGET(gtk_tree_selection_get_tree_view(selection)));
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    int row = -1;
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
    }
    if (row == listSelection(list)) return;
    const Handle dialog = v.dialog;
    listSelect(list, row);
    afterEvent(dialog);
}

// A press in a list: the row under it is selected, then the list's procedure
// hears the press (x in the low word, in the list's own pixels).
gboolean onListButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (event->button != 1 || (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)) return FALSE;
    const Handle list = handleOf(v, widget);
    const Handle dialog = v.dialog;
    GtkTreePath* path = nullptr;
    gtk_widget_grab_focus(widget);
    setFocus(list);
    if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<gint>(event->x), static_cast<gint>(event->y),
                                      &path, nullptr, nullptr, nullptr)) {
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        if (row != listSelection(list)) listSelect(list, row);
    }
    const intptr_t where = static_cast<intptr_t>((static_cast<uint32_t>(event->y) & 0xFFFF) << 16 |
                                                 (static_cast<uint32_t>(event->x) & 0xFFFF));
    sendMessage(list, event->type == GDK_2BUTTON_PRESS ? kWmLButtonDblClk : kWmLButtonDown, 0, where);
    afterEvent(dialog);
    return (detail::windowStyle(list) & kStyleValueCellSelection) != 0;
}

void onListScrolled(GtkAdjustment*, gpointer data) {
    auto* c = static_cast<ControlView*>(data);
    View* v = innermost();
    if (!v || v->syncing) return;
    const Handle dialog = v->dialog;
    sendMessage(c->handle, kWmVScroll, 0, 0);
    afterEvent(dialog);
}

// An in-place editor sits over its cell, 2 pixels taller above and below.
void placeEditor(ControlView& c) {
    detail::CellPlacement p;
    if (!detail::cellPlacement(c.handle, &p)) return;
    ControlView* list = controlOf(p.list);
    if (!list || !list->overlay) return;
    if (c.parentOverlay != list->overlay) {
        g_object_ref(c.outer);
        if (GtkWidget* parent = gtk_widget_get_parent(c.outer)) gtk_container_remove(GTK_CONTAINER(parent), c.outer);
        gtk_overlay_add_overlay(GTK_OVERLAY(list->overlay), c.outer);
        g_object_unref(c.outer);
        gtk_widget_set_halign(c.outer, GTK_ALIGN_START);
        gtk_widget_set_valign(c.outer, GTK_ALIGN_START);
        // No minimum width of its own: the cell decides.
        if (GTK_IS_ENTRY(c.widget)) {
            gtk_entry_set_width_chars(GTK_ENTRY(c.widget), 1);
            GtkCssProvider* css = gtk_css_provider_new();
            gtk_css_provider_load_from_data(css, "entry { min-height: 0; padding: 0 2px; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(c.widget), GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
        c.parentOverlay = list->overlay;
    }
    GtkTreeView* view = GTK_TREE_VIEW(list->widget);
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, p.column);
    if (!column || p.row < 0) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(p.row, -1);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(view, path, column, &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0, ox = 0, oy = 0;
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &x, &y);
    gtk_widget_translate_coordinates(list->widget, list->overlay, x, y, &ox, &oy);
    gtk_widget_set_margin_start(c.outer, std::max(0, ox));
    gtk_widget_set_margin_top(c.outer, std::max(0, oy - 2));
    gtk_widget_set_size_request(c.outer, std::max(8, cell.width), cell.height + 4);
}

// --- multi-line edits ----------------------------------------------------------------------

// The first line in view (0-based).
int topLine(GtkTextView* view) {
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    GtkTextIter iter;
    gtk_text_view_get_line_at_y(view, &iter, visible.y, nullptr);
    return gtk_text_iter_get_line(&iter);
}

// The gutter: 8 letters "A" wide, a mark square of one line height at its right end.
int gutterWidth(GtkWidget* view) {
    PangoLayout* layout = gtk_widget_create_pango_layout(view, "AAAAAAAA");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    return width + height;
}

gboolean onGutterDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& c = *static_cast<ControlView*>(data);
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    if (!c.gutter || !left || !gtk_cairo_should_draw_window(cr, left)) return FALSE;
    cairo_save(cr);
    gtk_cairo_transform_to_window(cr, widget, left);
    const int width = gdk_window_get_width(left), height = gdk_window_get_height(left);
    cairo_set_source_rgb(cr, 0.83, 0.82, 0.78);  // the scroll-bar colour
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    const int lines = gtk_text_buffer_get_line_count(buffer);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, "");
    for (int line = topLine(view); line < lines; ++line) {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(buffer, &iter, line);
        int y = 0, h = 0, wy = 0;
        gtk_text_view_get_line_yrange(view, &iter, &y, &h);
        if (y > visible.y + visible.height) break;
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y, nullptr, &wy);
        char number[16];
        std::snprintf(number, sizeof number, "% 6d", line + 1);
        pango_layout_set_text(layout, number, -1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 0, wy);
        pango_cairo_show_layout(cr, layout);
        const double cx = width - h / 2.0, cy = wy + h / 2.0, r = h / 2.0 - 2;
        if (std::find(c.marks.begin(), c.marks.end(), line + 1) != c.marks.end()) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
            cairo_fill(cr);
        }
        if (c.current == line + 1) {
            // The current-line arrow, 12 by 12 pixels centred in the square.
            cairo_move_to(cr, cx - 6, cy - 4);
            cairo_line_to(cr, cx, cy - 4);
            cairo_line_to(cr, cx, cy - 6);
            cairo_line_to(cr, cx + 6, cy);
            cairo_line_to(cr, cx, cy + 6);
            cairo_line_to(cr, cx, cy + 4);
            cairo_line_to(cr, cx - 6, cy + 4);
            cairo_close_path(cr);
            cairo_set_source_rgb(cr, 1, 0.85, 0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
    }
    g_object_unref(layout);
    cairo_restore(cr);
    return FALSE;
}

// The line (1-based) whose mark square is under a point of the gutter; 0 for none.
int gutterLineAt(GtkTextView* view, double x, double y) {
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    int bx = 0, by = 0;
    gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_LEFT, static_cast<gint>(x), static_cast<gint>(y), &bx,
                                          &by);
    GtkTextIter iter;
    int lineTop = 0;
    gtk_text_view_get_line_at_y(view, &iter, by, &lineTop);
    int top = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &iter, &top, &height);
    if (x < gdk_window_get_width(left) - height || by < top || by >= top + height) return 0;
    return gtk_text_iter_get_line(&iter) + 1;
}

// A press and a release in the same line's mark square: the dialog hears
// which line.
gboolean onGutterButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    View& v = *static_cast<View*>(data);
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    if (event->button != 1 || !left || event->window != left) return FALSE;
    const Handle edit = handleOf(v, widget);
    ControlView* c = controlOf(edit);
    if (!c) return FALSE;
    const int line = gutterLineAt(view, event->x, event->y);
    if (event->type == GDK_BUTTON_PRESS) {
        c->gutterPress = line;
        return TRUE;
    }
    if (event->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool clicked = line != 0 && line == c->gutterPress;
    c->gutterPress = 0;
    if (clicked) {
        const Handle dialog = v.dialog;
        clickEditGutter(edit, line);
        afterEvent(dialog);
    }
    return TRUE;
}

// The user scrolled: the model takes the new first line and the dialog hears it.
void onTextScrolled(GtkAdjustment*, gpointer data) {
    auto* c = static_cast<ControlView*>(data);
    View* v = nullptr;
    for (View* each : display().views)
        if (each->controls.count(c->handle)) v = each;
    if (!v || v->syncing) return;
    const int top = topLine(GTK_TEXT_VIEW(c->widget));
    if (c->gutter) gtk_widget_queue_draw(c->widget);
    if (top == editFirstVisibleLine(c->handle)) return;
    setEditFirstVisibleLine(c->handle, top);
    c->shownFirst = editFirstVisibleLine(c->handle);
    const Handle dialog = v->dialog;
    sendMessage(parentWindow(c->handle), kWmCommand,
                static_cast<uintptr_t>(controlId(c->handle)) | (kEnVScroll << 16), static_cast<intptr_t>(c->handle));
    afterEvent(dialog);
}

void syncTextView(ControlView& c, const std::string& text, uint32_t style) {
    GtkTextView* view = GTK_TEXT_VIEW(c.widget);
    gtk_text_view_set_editable(view, !(style & kStyleReadOnly));
    gtk_text_view_set_cursor_visible(view, !(style & kStyleReadOnly));
    if (text != c.shape) {
        c.shape = text;
        const std::string shown = toUtf8(text);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), shown.c_str(), static_cast<gint>(shown.size()));
        c.shownFirst = -1;
    }
    const int first = editFirstVisibleLine(c.handle);
    if (first != c.shownFirst) {
        c.shownFirst = first;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(buffer, &iter, first);
        GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "ferro-first");
        if (mark)
            gtk_text_buffer_move_mark(buffer, mark, &iter);
        else
            mark = gtk_text_buffer_create_mark(buffer, "ferro-first", &iter, TRUE);
        gtk_text_view_scroll_to_mark(view, mark, 0.0, TRUE, 0.0, 0.0);
    }
    std::vector<int> marks;
    int current = 0;
    const bool gutter = detail::editGutter(c.handle, &marks, &current);
    std::string shape = std::to_string(gutter) + "/" + std::to_string(current);
    for (int m : marks) shape += "," + std::to_string(m);
    if (shape != c.gutterShape) {
        c.gutterShape = shape;
        if (gutter != c.gutter)
            gtk_text_view_set_border_window_size(view, GTK_TEXT_WINDOW_LEFT, gutter ? gutterWidth(c.widget) : 0);
        c.gutter = gutter;
        c.marks = std::move(marks);
        c.current = current;
        gtk_widget_queue_draw(c.widget);
    }
}

// --- building ----------------------------------------------------------------------------

void onButtonClicked(GtkButton* button, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (v.syncing) return;
    const Handle control = handleOf(v, GTK_WIDGET(button));
    const Handle dialog = v.dialog;
    sendMessage(control, kWmLButtonDown, 0, 0);
    afterEvent(dialog);
}

void onEntryChanged(GtkEditable* editable, gpointer data) {
    View& v = *static_cast<View*>(data);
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
    if (v.syncing) return FALSE;
    const Handle control = handleOf(v, widget);
    if (control && focusedWindow() != control) {
        setFocus(control);
        v.focus = control;
    }
    return FALSE;
}

ControlView& build(View& v, Handle control) {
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
            g_signal_connect_after(c.widget, "draw", G_CALLBACK(onGutterDraw), &c);
            g_signal_connect(c.widget, "button-press-event", G_CALLBACK(onGutterButton), &v);
            g_signal_connect(c.widget, "button-release-event", G_CALLBACK(onGutterButton), &v);
            break;
        }
        c.widget = gtk_entry_new();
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
        GtkTreeStore* store = gtk_tree_store_new(2, G_TYPE_STRING, G_TYPE_UINT);
        c.widget = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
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
        c.widget = gtk_tree_view_new();
        gtk_tree_view_set_enable_search(GTK_TREE_VIEW(c.widget), FALSE);
        if (c.type == ControlType::ListBox) gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(c.widget), FALSE);
        g_signal_connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(c.widget)), "changed", G_CALLBACK(onListSelection), &v);
        g_signal_connect(c.widget, "button-press-event", G_CALLBACK(onListButton), &v);
        break;
    }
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
    gtk_widget_set_no_show_all(c.outer, TRUE);
    v.handles[c.widget] = control;

    if (c.type == ControlType::Button || c.type == ControlType::DefaultButton) {
        gtk_container_add(GTK_CONTAINER(v.buttons), c.outer);
    } else if (c.type == ControlType::GroupBox) {
        gtk_box_pack_start(GTK_BOX(v.topBox), c.outer, TRUE, TRUE, 0);
        v.content = gtk_bin_get_child(GTK_BIN(c.widget));
    } else {
        const bool grows = c.type == ControlType::TreeView || c.type == ControlType::ListView ||
                           c.type == ControlType::ListBox || multiLine;
        gtk_box_pack_start(GTK_BOX(v.content), c.outer, grows, grows, 0);
    }
    if (c.type == ControlType::GroupBox) gtk_widget_show(gtk_bin_get_child(GTK_BIN(c.widget)));
    if (c.outer != c.widget) {
        gtk_widget_show(c.widget);
        if (c.overlay) gtk_widget_show(gtk_bin_get_child(GTK_BIN(c.overlay)));
    }
    return *(v.controls[control] = std::move(owned));
}

void syncControl(View& v, ControlView& c) {
    const uint32_t style = detail::windowStyle(c.handle);
    gtk_widget_set_visible(c.outer, !(style & kStyleHidden));
    gtk_widget_set_sensitive(c.widget, !(style & kStyleDisabled));
    const std::string text = windowText(c.handle);
    switch (c.type) {
    case ControlType::Static:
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
        if (shown != gtk_entry_get_text(entry)) gtk_entry_set_text(entry, shown.c_str());
        // The model counts bytes of code page 936; the entry counts characters.
        const auto [start, end] = editSelection(c.handle);
        auto chars = [&](int bytes) {
            return static_cast<gint>(g_utf8_strlen(toUtf8(text.substr(0, static_cast<size_t>(std::max(0, bytes)))).c_str(), -1));
        };
        if (start == end)
            gtk_editable_set_position(GTK_EDITABLE(entry), chars(end));
        else
            gtk_editable_select_region(GTK_EDITABLE(entry), chars(start), chars(end));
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
    Syncing guard(v);
    if (v.modeless) {
        const bool shown = isWindowVisible(v.dialog);
        if (shown != static_cast<bool>(gtk_widget_get_visible(v.window))) gtk_widget_set_visible(v.window, shown);
        Rect place{0, 0, 0, 0};
        detail::modelPlace(v.dialog, &place);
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
            v.handles.erase(it->second->widget);
            gtk_widget_destroy(it->second->outer);
            it = v.controls.erase(it);
        } else {
            ++it;
        }
    }
    for (Handle h : now)
        if (!v.controls.count(h)) build(v, h);
    for (Handle h : now) syncControl(v, *v.controls[h]);
    // The model's focus goes to its widget once that can take it (a control
    // made a moment ago is shown first).
    const Handle focus = focusedWindow();
    auto it = v.controls.find(focus);
    const bool pending = focus != v.focus || (it != v.controls.end() &&
                                               gtk_window_get_focus(GTK_WINDOW(v.window)) != it->second->widget);
    if (pending && it != v.controls.end() && gtk_widget_get_visible(it->second->outer)) {
        if (gtk_widget_get_mapped(it->second->widget) || focus != v.focus) gtk_widget_grab_focus(it->second->widget);
        if (gtk_window_get_focus(GTK_WINDOW(v.window)) == it->second->widget || !gtk_widget_get_can_focus(it->second->widget))
            v.focus = focus;
    } else {
        v.focus = focus;
    }
    const int wait = waitCursorCount();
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
        if (event->keyval == v.lastKey) v.lastKey = 0;
        return FALSE;
    }
    Handle target = handleOf(v, gtk_window_get_focus(GTK_WINDOW(v.window)));
    if (!target) target = v.modeless ? v.dialog : focusedWindow();
    if (!target) return FALSE;
    const bool repeat = v.lastKey == event->keyval;
    v.lastKey = event->keyval;
    if (const uint32_t key = virtualKeyOf(event->keyval);
        key && detail::filterKey(target, key, repeat ? kKeyRepeatBit : 0)) {
        afterEvent(dialog);
        return TRUE;
    }
    setKeyDown(kVkShift, (event->state & GDK_SHIFT_MASK) != 0);
    setKeyDown(kVkControl, (event->state & GDK_CONTROL_MASK) != 0);
    const ControlType type = detail::controlType(target);
    const bool own = detail::hasOwnProcedure(target);
    const uint32_t vk = virtualKeyOf(event->keyval);
    const gunichar character = gdk_keyval_to_unicode(event->keyval);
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
            taken = TRUE;
            break;
        default:
            taken = own && (type != ControlType::Edit);
            break;
        }
    }
    if (printable && type == ControlType::Edit && isWindow(target)) {
        char utf8[8] = {};
        g_unichar_to_utf8(character, utf8);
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
    if (View* still = viewOf(dialog); still && !detail::dialogEnded(dialog)) sync(*still);
    return TRUE;  // the dialog ends through its procedure, not by the window going away
}

gboolean onDraw(GtkWidget*, cairo_t*, gpointer data) {
    static_cast<View*>(data)->drawn = true;
    return FALSE;
}

gboolean onTick(gpointer data) {
    View& v = *static_cast<View*>(data);
    sync(v);
    return G_SOURCE_CONTINUE;
}

void pump(int untilMs, const std::function<bool()>& done) {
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
    const int x = desk.left + (desk.right - desk.left - width) / 2;
    const int y = desk.top + (desk.bottom - desk.top - height) / 2;
    gtk_window_move(GTK_WINDOW(window), std::max(desk.left, x), std::max(desk.top, y));
    GdkWindow* gdkWindow = gtk_widget_get_window(window);
    pump(1000, [&] {
        if (!gdkWindow) return true;
        int wx = 0, wy = 0;
        gdk_window_get_root_origin(gdkWindow, &wx, &wy);
        return std::abs(wx - std::max(desk.left, x)) <= 1 && std::abs(wy - std::max(desk.top, y)) <= 1;
    });
}

GdkWindow* focusWindow() {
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
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdkDisplay), keyval, &keys, &count) && count > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = code;
        event->key.length = 0;
        event->key.string = g_strdup("");
        if (keyboard) gdk_event_set_device(event, keyboard);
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
    pump(200, [] { return !gtk_events_pending(); });
}

}  // namespace

// --- the contract's display side -------------------------------------------------------

void selectDialogBackend(DialogBackend backend) {
    const bool available = backend == DialogBackend::Display && openDisplay(true);
    DisplayState& s = display();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.decided = true;
    if (backend == DialogBackend::Display && !available)
        platform::detail::logLine("platform::selectDialogBackend", "no display: dialogs stay in memory");
    s.selected = available ? DialogBackend::Display : DialogBackend::InMemory;
}

DialogBackend dialogBackend() {
    openDisplay();
    std::lock_guard<std::mutex> lock(display().mutex);
    return display().selected;
}

void setDisplayedDialogHook(DisplayedDialogHook hook) {
    std::lock_guard<std::mutex> lock(display().mutex);
    display().hook = std::move(hook);
}

bool displaySendKey(uint32_t virtualKey, bool shift) {
    GdkWindow* window = focusWindow();
    const guint keyval = shift && virtualKey == kVkTab ? GDK_KEY_ISO_Left_Tab : keyvalOf(virtualKey);
    if (!window || !keyval) return false;
    putKey(window, keyval, shift ? GDK_SHIFT_MASK : static_cast<GdkModifierType>(0));
    pump(200, [] { return !gtk_events_pending(); });
    return true;
}

bool displayTypeText(const std::string& text) {
    GdkWindow* window = focusWindow();
    if (!window) return false;
    const std::string utf8 = toUtf8(text);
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
    if (!left || line < 1 || line > gtk_text_buffer_get_line_count(buffer)) return false;
    GtkTextIter iter;
    gtk_text_buffer_get_iter_at_line(buffer, &iter, line - 1);
    int y = 0, h = 0, wy = 0;
    gtk_text_view_get_line_yrange(view, &iter, &y, &h);
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y + h / 2, nullptr, &wy);
    if (wy < 0 || wy >= gdk_window_get_height(left)) return false;  // not in view
    putButtons(left, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}, gdk_window_get_width(left) - h / 2.0, wy);
    return true;
}

bool displayClickCell(Handle list, int row, int column, bool twice) {
    ControlView* c = controlOf(list);
    if (!c || !GTK_IS_TREE_VIEW(c->widget) || row < 0 || row >= listRowCount(list)) return false;
    GtkTreeView* view = GTK_TREE_VIEW(c->widget);
    GdkWindow* bin = gtk_tree_view_get_bin_window(view);
    GtkTreeViewColumn* col = gtk_tree_view_get_column(view, column);
    if (!bin || !col) return false;
    // Rows filled a moment ago are laid out first.
    GdkRectangle cell{0, 0, 0, 0};
    pump(kDrawTimeoutMs, [&] {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_view_get_cell_area(view, path, col, &cell);
        gtk_tree_path_free(path);
        return cell.height > 0 && !gtk_events_pending();
    });
    if (cell.height <= 0) return false;
    const double x = cell.x + 4, y = cell.y + cell.height / 2.0;
    if (twice)
        putButtons(bin, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE, GDK_BUTTON_PRESS, GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}, x, y);
    else
        putButtons(bin, {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}, x, y);
    return true;
}

bool displayWaitFor(const std::function<bool()>& condition, int timeoutMs) {
    pump(timeoutMs, condition);
    return condition();
}

std::string displayedText(Handle control) {
    if (View* v = viewOf(control)) return fromUtf8(gtk_window_get_title(GTK_WINDOW(v->window)));
    ControlView* c = controlOf(control);
    if (!c) return {};
    if (GTK_IS_ENTRY(c->widget)) {
        GtkEntry* entry = GTK_ENTRY(c->widget);
        if (gtk_entry_get_visibility(entry)) return fromUtf8(gtk_entry_get_text(entry));
        // What a password edit shows: one invisible-character mark per character.
        std::string marks;
        char mark[8] = {};
        g_unichar_to_utf8(gtk_entry_get_invisible_char(entry), mark);
        for (guint16 i = 0; i < gtk_entry_get_text_length(entry); ++i) marks += mark;
        return fromUtf8(marks);
    }
    if (GTK_IS_LABEL(c->widget)) return fromUtf8(gtk_label_get_text(GTK_LABEL(c->widget)));
    if (GTK_IS_BUTTON(c->widget)) return fromUtf8(gtk_button_get_label(GTK_BUTTON(c->widget)));
    return {};
}

Rect displayedFrame(Handle dialog) {
    View* v = viewOf(dialog);
    Rect r{0, 0, 0, 0};
    if (ControlView* c = v ? nullptr : controlOf(dialog)) {
        // A control: its widget's box on the screen.
        GtkWidget* top = gtk_widget_get_toplevel(c->outer);
        if (!gtk_widget_get_visible(c->outer) || !gtk_widget_get_window(top)) return r;
        int x = 0, y = 0, ox = 0, oy = 0;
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
        v->drawn = false;
        gdk_window_raise(gtk_widget_get_window(v->window));
        gtk_widget_queue_draw(v->window);
        pump(kDrawTimeoutMs, [v] { return v->drawn; });
    }
    pump(300, [] { return !gtk_events_pending(); });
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

void runOnDisplay(Handle dialog, const std::string& templateName) {
    View view;
    view.dialog = dialog;
    view.name = templateName;
    View* parent = innermost();
    view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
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
    for (auto& [h, c] : view.controls)
        if (c->type == ControlType::DefaultButton && gtk_widget_get_visible(c->outer)) gtk_widget_grab_default(c->widget);
    view.focus = kNoHandle;  // the first sync after showing gives the model's focus to its widget
    sync(view);
    view.tick = g_timeout_add(kTickMs, onTick, &view);

    pump(kDrawTimeoutMs, [&] { return view.drawn || dialogEnded(dialog); });
    centreOnDesktop(view.window);
    DisplayedDialogHook hook;
    {
        std::lock_guard<std::mutex> lock(display().mutex);
        hook = display().hook;
    }
    if (hook && !dialogEnded(dialog)) hook(dialog, templateName);
    while (!dialogEnded(dialog)) gtk_main_iteration_do(TRUE);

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
    int answer = 0;
    g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) { *static_cast<int*>(data) = id; }),
                     &answer);
    gtk_widget_show_all(box);
    display().messageBox = box;
    bool drawn = false;
    g_signal_connect(box, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer d) -> gboolean {
                         *static_cast<bool*>(d) = true;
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

void showModeless(Handle dialog, const std::string& templateName) {
    auto* view = new View;
    view->dialog = dialog;
    view->name = templateName;
    view->modeless = true;
    view->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(view->window);
    const Handle owner = parentWindow(dialog);
    View* parent = owner ? viewOf(owner) : nullptr;
    gtk_window_set_type_hint(GTK_WINDOW(view->window),
                             parent ? GDK_WINDOW_TYPE_HINT_UTILITY : GDK_WINDOW_TYPE_HINT_NORMAL);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(view->window), GTK_WINDOW(parent->window));
    gtk_window_set_resizable(GTK_WINDOW(view->window), TRUE);
    Rect place{0, 0, 0, 0};
    modelPlace(dialog, &place);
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
    gtk_widget_show_all(view->topBox);
    view->placed = {place.left - 1, place.top - 1, 0, 0};  // the first sync places it
    sync(*view);
    if (isWindowVisible(dialog)) pump(kDrawTimeoutMs, [&] { return view->drawn; });
}

void forgetModeless(Handle dialog) {
    View* view = viewOf(dialog);
    if (!view || !view->modeless) return;
    auto& views = display().views;
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
    gtk_widget_destroy(view->window);
    g_object_unref(view->window);
    delete view;
}

void displaySyncModeless() {
    const std::vector<View*> views = display().views;
    for (View* v : views)
        if (v->modeless && viewOf(v->dialog) == v) sync(*v);
}

bool displayPump(uint32_t timeoutMs, const std::function<bool()>& woken) {
    const auto syncAll = displaySyncModeless;
    syncAll();
    bool handled = false;
    while (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
        handled = true;
    }
    bool wake = woken();
    if (!handled && !wake && timeoutMs != 0) {
        // One blocking turn: an event, a wake (g_main_context_wakeup) or the timer ends it.
        bool fired = false;
        guint timer = 0;
        if (timeoutMs != kInfinite)
            timer = g_timeout_add(timeoutMs, +[](gpointer d) -> gboolean {
                *static_cast<bool*>(d) = true;
                return G_SOURCE_REMOVE;
            }, &fired);
        gtk_main_iteration_do(TRUE);
        if (timer && !fired) g_source_remove(timer);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        wake = woken();
        handled = !fired;
    }
    syncAll();
    return handled || wake;
}

void displayWake() { g_main_context_wakeup(g_main_context_default()); }

bool displayedPlace(Handle dialog, Rect* frame) {
    View* v = viewOf(dialog);
    if (!v || !v->modeless || !gtk_widget_get_visible(v->window) || !gtk_widget_get_window(v->window)) return false;
    *frame = displayedFrame(dialog);
    return true;
}

}  // namespace detail

}  // namespace platform::dialog
