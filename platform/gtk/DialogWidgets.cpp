// The widget kinds of the dialogs' GTK view that sync and signal in their
// own ways: trees, list views (the parameter table's look, in-place editors
// over cells) and multi-line edits with their gutter of line numbers and
// marks. Only the dialog's thread touches the widgets.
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

// Brings GTK trees, list views and multi-line edits in line with the dialog model, and passes the
// user's actions on them back to it. Each sync function builds a string from the model's state and
// rebuilds the widget's contents only when it differs from the string kept in the ControlView. In
// the other direction, the signal handlers drop out while the view's syncing count is above zero,
// compare or forward the user's change to the model, and most end in afterEvent, which shows the
// result. The caller of a sync function must therefore hold a Syncing for the view, or its own
// updates would come back as user input. Handlers that may run dialog code copy the dialog's
// handle first, as the view may be gone afterwards.
constexpr const char* kGreyText = "#808080";

// --- trees ----------------------------------------------------------------------------

void treeShape(Handle tree, TreeItem parent, std::string& out) {
    // Walks the items depth first; the brackets keep nesting apart from order. An expanded item 1
    // "A" with a collapsed child 2 "B" gives "1+A", the separator, "[2-B", the separator, "[]]".
    // Item ids, texts, order, nesting and expansion all count, so a change in any of them changes
    // the string.
    for (TreeItem i = treeChild(tree, parent); i; i = treeNext(tree, i)) {
        out += std::to_string(i) + (treeExpanded(tree, i) ? "+" : "-") + treeText(tree, i) + "\x1f";
        out += "[";
        treeShape(tree, i, out);
        out += "]";
    }
}

// Appends each item before its children, since a child row needs its parent's iterator. Passing 0
// and a null iterator fills the top level. Column 0 holds the text in UTF-8 and column 1 the
// model's item id; the lookups and signal handlers below identify rows by column 1 alone.
void fillTree(GtkTreeStore* store, Handle tree, TreeItem parent, GtkTreeIter* parentIter) {
    for (TreeItem i = treeChild(tree, parent); i; i = treeNext(tree, i)) {
        GtkTreeIter iter;
        gtk_tree_store_append(store, &iter, parentIter);
        gtk_tree_store_set(store, &iter, 0, toUtf8(treeText(tree, i)).c_str(), 1, static_cast<guint>(i), -1);
        fillTree(store, tree, i, &iter);
    }
}

// Searches depth first below parent, or the whole tree when parent is null. Returns false and
// leaves found untouched when no row carries the id.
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

// Reopens the rows that the model holds as expanded, after a refill has left the widget fully
// collapsed. It goes from the top down because GTK can expand a row only when the rows above it
// are already open.
void expandTree(GtkTreeView* view, GtkTreeModel* model, GtkTreeIter* parent, Handle tree) {
    GtkTreeIter iter;
    if (!gtk_tree_model_iter_children(model, &iter, parent)) return;
    do {
        guint id = 0;
        gtk_tree_model_get(model, &iter, 1, &id, -1);
        if (treeExpanded(tree, id)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            // FALSE opens just this level; deeper rows are decided one by one from the model in
            // the recursion.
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
    // Refilling loses the widget's expansion and selection, so it is done only when the tree
    // really changed. The expansion is restored here and the selection by the code below, which
    // runs on every sync.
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
    // Item id 0 means no selection. An id that has no row in the store is treated the same way,
    // and the widget's selection is cleared.
    if (selected && findTreeIter(model, nullptr, selected, &iter)) {
        // A row that is already selected is left alone, so a routine sync does not move the cursor
        // or reopen rows around it.
        if (!gtk_tree_selection_iter_is_selected(selection, &iter)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
            // The rows above the item are opened first, because the cursor can be set only on a
            // row that the view is showing.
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
    // With nothing selected id stays 0, which is also the model's value for no selection, so
    // clearing the selection goes through the same path as choosing an item.
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) gtk_tree_model_get(model, &iter, 1, &id, -1);
    // GTK may emit the changed signal without a real change; the model is called only when the
    // item differs.
    if (id == treeSelection(tree)) return;
    // Taken before treeSelect, because the dialog's reaction may close it and v would then no
    // longer be valid. afterEvent looks the dialog up again by its handle.
    const Handle dialog = v.dialog;
    treeSelect(tree, id);
    afterEvent(dialog);
}

void onTreeExpanded(GtkTreeView* view, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
    View& v = *static_cast<View*>(data);
    if (v.syncing) return;
    guint id = 0;
    // The iterator belongs to the view's own model, and column 1 gives the item id that fillTree
    // stored there.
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
    // The column's index was attached by syncList when it created the column; the renderer itself
    // does not know which column it draws.
    const int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(column), "ferro-column"));
    const uint32_t style = detail::windowStyle(list);
    const bool readOnly = (style & kStyleReadOnly) != 0;
    GtkTreePath* path = gtk_tree_model_get_path(model, iter);
    // The list is flat, so the first index of the path is the row number in the model.
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    // One renderer draws all rows of a column, so its colours are reset for each cell. Without
    // this, the highlight of the selected row would carry over to the cells drawn after it.
    g_object_set(renderer, "foreground", readOnly ? kGreyText : nullptr, "foreground-set", readOnly, "cell-background-set",
                 FALSE, nullptr);
    // Only the cell in column 1 of the model's selected row is highlighted, and only for lists
    // with this style that are not read-only. GTK's own selection is switched off for such lists
    // in syncList.
    if ((style & kStyleValueCellSelection) && !readOnly && index == 1 && row == listSelection(list)) {
        GtkStyleContext* context = gtk_widget_get_style_context(widget);
        GdkRGBA background, foreground;
        // GTK and the model must agree on the focus. When they differ, the cell gets the unfocused
        // colours.
        const bool focused = gtk_widget_has_focus(widget) && focusedWindow() == list;
        // A theme need not define these colour names, so each lookup has a fixed colour to fall
        // back on.
        if (!gtk_style_context_lookup_color(context, focused ? "theme_selected_bg_color" : "theme_bg_color", &background))
            gdk_rgba_parse(&background, focused ? "#3584e4" : "#f0f0f0");
        if (!gtk_style_context_lookup_color(context, focused ? "theme_selected_fg_color" : "theme_fg_color", &foreground))
            gdk_rgba_parse(&foreground, focused ? "#ffffff" : "#000000");
        // Setting the colours also turns on their "set" flags, which undoes the reset above for
        // this one cell.
        g_object_set(renderer, "cell-background-rgba", &background, "foreground-rgba", &foreground, nullptr);
    }
}

void syncList(View& v, ControlView& c) {
    GtkTreeView* view = GTK_TREE_VIEW(c.widget);
    const int columns = listColumnCount(c.handle);
    const int rows = listRowCount(c.handle);
    // Column titles and widths come first, then the cells row by row. One column "Name" of width
    // 80 with a single cell "x" gives Name, 1F, 80, 1E, x, 1F, where 1F and 1E are the separator
    // bytes.
    std::string shape;
    for (int col = 0; col < columns; ++col)
        shape += listColumnTitle(c.handle, col) + "\x1f" + std::to_string(listColumnWidth(c.handle, col)) + "\x1e";
    for (int r = 0; r < rows; ++r)
        for (int col = 0; col < columns; ++col) shape += listCell(c.handle, r, col) + "\x1f";
    if (shape != c.shape) {
        c.shape = shape;
        // A list store's column types are fixed when it is created, so a new number of columns
        // needs a new store and new tree view columns. Changed titles, widths or cells alone reuse
        // the existing ones.
        if (columns != c.columns) {
            while (GtkTreeViewColumn* old = gtk_tree_view_get_column(view, 0)) gtk_tree_view_remove_column(view, old);
            // GTK does not accept a store without columns, so one text column is created even when
            // the model has none.
            std::vector<GType> types(static_cast<size_t>(std::max(columns, 1)), G_TYPE_STRING);
            GtkListStore* store = gtk_list_store_newv(static_cast<gint>(types.size()), types.data());
            gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
            // The tree view holds its own reference to the store; dropping ours leaves it as the
            // owner.
            g_object_unref(store);
            for (int col = 0; col < columns; ++col) {
                GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
                g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_END, "xpad", 2, nullptr);
                GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("", renderer, "text", col, nullptr);
                g_object_set_data(G_OBJECT(column), "ferro-column", GINT_TO_POINTER(col));
                // The view is passed as plain data without a destroy function, so it must outlive
                // the column.
                gtk_tree_view_column_set_cell_data_func(column, renderer, listCellData, &v, nullptr);
                const bool box = c.type == ControlType::ListBox;
                // List box columns size themselves to their contents. The other lists use the
                // model's widths, set below, and let the user drag the column edges.
                gtk_tree_view_column_set_sizing(column, box ? GTK_TREE_VIEW_COLUMN_AUTOSIZE : GTK_TREE_VIEW_COLUMN_FIXED);
                gtk_tree_view_column_set_resizable(column, !box);
                gtk_tree_view_append_column(view, column);
            }
            c.columns = columns;
        }
        for (int col = 0; col < columns; ++col) {
            GtkTreeViewColumn* column = gtk_tree_view_get_column(view, col);
            gtk_tree_view_column_set_title(column, toUtf8(listColumnTitle(c.handle, col)).c_str());
            // A model width of 0 or less is raised to 1 pixel.
            if (c.type != ControlType::ListBox)
                gtk_tree_view_column_set_fixed_width(column, std::max(1, listColumnWidth(c.handle, col)));
        }
        GtkListStore* store = GTK_LIST_STORE(gtk_tree_view_get_model(view));
        // Clearing the store also drops GTK's selection, which is why the selection is applied
        // after this block and not before it.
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
        // With this style GTK must not highlight whole rows; listCellData paints the value cell
        // from the model's selection instead.
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_NONE);
    } else if (selected >= 0 && selected < rows) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(selected, -1);
        // Selecting only when needed avoids needless changed signals. A selection outside 0 to
        // rows - 1 ends in the branch below, which clears it.
        if (!gtk_tree_selection_path_is_selected(selection, path)) gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    } else {
        gtk_tree_selection_unselect_all(selection);
    }
    // The cell colours follow the model's selection, style and focus: redrawn when one of them changed.
    const std::string look = std::to_string(selected) + "/" + std::to_string(detail::windowStyle(c.handle)) + "/" +
                             std::to_string(focusedWindow() == c.handle) + "/" + std::to_string(gtk_widget_has_focus(c.widget));
    // listCellData runs only while GTK draws, so a change in the model's selection or focus would
    // stay invisible until something else caused a redraw.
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
    // Stays -1 when no row is selected, and is passed to the model as such.
    int row = -1;
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
    }
    // After a press, onListButton has already given the model this row, so the selection signal
    // that GTK raises next normally ends here.
    if (row == listSelection(list)) return;
    const Handle dialog = v.dialog;
    listSelect(list, row);
    afterEvent(dialog);
}

// A press in a list: the row under it is selected, then the list's procedure
// hears the press (x in the low word, in the list's own pixels).
gboolean onListButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    View& v = *static_cast<View*>(data);
    // Other buttons and event types are left to GTK.
    if (event->button != 1 || (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)) return FALSE;
    const Handle list = handleOf(v, widget);
    const Handle dialog = v.dialog;
    GtkTreePath* path = nullptr;
    gtk_widget_grab_focus(widget);
    // The model's focus is moved along with GTK's, since listCellData wants both to name this
    // list.
    setFocus(list);
    if (gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(widget), static_cast<gint>(event->x), static_cast<gint>(event->y),
                                      &path, nullptr, nullptr, nullptr)) {
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        // The selection is changed before the message is sent, so the list's procedure already
        // finds the pressed row selected. A press below the last row finds no path and keeps the
        // selection.
        if (row != listSelection(list)) listSelect(list, row);
    }
    // The y coordinate goes into the high word. A press at x 10, y 20 gives 20 * 65536 + 10 =
    // 1310730.
    const intptr_t where = static_cast<intptr_t>((static_cast<uint32_t>(event->y) & 0xFFFF) << 16 |
                                                 (static_cast<uint32_t>(event->x) & 0xFFFF));
    sendMessage(list, event->type == GDK_2BUTTON_PRESS ? kWmLButtonDblClk : kWmLButtonDown, 0, where);
    afterEvent(dialog);
    // TRUE keeps GTK's own press handling away from lists that highlight just the value cell. For
    // other lists GTK goes on and selects the row itself.
    return (detail::windowStyle(list) & kStyleValueCellSelection) != 0;
}

void onListScrolled(GtkAdjustment*, gpointer data) {
    auto* c = static_cast<ControlView*>(data);
    View* v = innermost();
    if (!v || v->syncing) return;
    const Handle dialog = v->dialog;
    // Both parameters are 0: the message says that the list scrolled, not how far or in which
    // direction.
    sendMessage(c->handle, kWmVScroll, 0, 0);
    afterEvent(dialog);
}

// An in-place editor sits over its cell, 2 pixels taller above and below.
void placeEditor(ControlView& c) {
    detail::CellPlacement p;
    // Controls without a cell placement are not in-place editors and stay where they are.
    if (!detail::cellPlacement(c.handle, &p)) return;
    ControlView* list = controlOf(p.list);
    if (!list || !list->overlay) return;
    // The move into the list's overlay and the styling are done once per overlay; later calls only
    // update the position and size.
    if (c.parentOverlay != list->overlay) {
        // Removing the widget from its container drops the container's reference, which could
        // destroy it. This reference keeps it alive until the overlay has taken its own.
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
            // The theme's minimum height and padding could make the entry taller than the cell, so
            // both are cut down.
            gtk_css_provider_load_from_data(css, "entry { min-height: 0; padding: 0 2px; }", -1, nullptr);
            gtk_style_context_add_provider(gtk_widget_get_style_context(c.widget), GTK_STYLE_PROVIDER(css),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
            g_object_unref(css);
        }
        c.parentOverlay = list->overlay;
    }
    GtkTreeView* view = GTK_TREE_VIEW(list->widget);
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, p.column);
    // The column is missing until syncList has built it for the list. The editor then keeps its
    // earlier place until a later call.
    if (!column || p.row < 0) return;
    GtkTreePath* path = gtk_tree_path_new_from_indices(p.row, -1);
    GdkRectangle cell;
    gtk_tree_view_get_cell_area(view, path, column, &cell);
    gtk_tree_path_free(path);
    int x = 0, y = 0, ox = 0, oy = 0;
    // The cell area is relative to the scrolled area below the headers. It is converted first to
    // the tree view's coordinates and then to the overlay's, in which the margins are measured.
    gtk_tree_view_convert_bin_window_to_widget_coords(view, cell.x, cell.y, &x, &y);
    gtk_widget_translate_coordinates(list->widget, list->overlay, x, y, &ox, &oy);
    // GTK margins cannot be negative, so an editor whose cell is scrolled out to the left or top
    // stops at the overlay's edge.
    gtk_widget_set_margin_start(c.outer, std::max(0, ox));
    gtk_widget_set_margin_top(c.outer, std::max(0, oy - 2));
    // A cell 20 pixels high at y 40 gets an editor 24 pixels high with a top margin of 38. The
    // width never goes below 8 pixels.
    gtk_widget_set_size_request(c.outer, std::max(8, cell.width), cell.height + 4);
}

// --- multi-line edits ----------------------------------------------------------------------

// The first line in view (0-based).
int topLine(GtkTextView* view) {
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(view, &visible);
    GtkTextIter iter;
    // A line that is only partly visible at the top edge counts as the first one.
    gtk_text_view_get_line_at_y(view, &iter, visible.y, nullptr);
    return gtk_text_iter_get_line(&iter);
}

// The gutter: 8 letters "A" wide, a mark square of one line height at its right end.
int gutterWidth(GtkWidget* view) {
    PangoLayout* layout = gtk_widget_create_pango_layout(view, "AAAAAAAA");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // The height of the text serves as the side of the mark square. If the eight letters measure
    // 64 by 16 pixels, the gutter is 80 wide and the square takes up the last 16.
    return width + height;
}

gboolean onGutterDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto& c = *static_cast<ControlView*>(data);
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    // A text view draws several windows of its own; this handler paints only when the gutter's
    // window is due.
    if (!c.gutter || !left || !gtk_cairo_should_draw_window(cr, left)) return FALSE;
    cairo_save(cr);
    // From here on, 0,0 is the top left corner of the gutter and not of the whole widget.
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
        // Line positions are in buffer coordinates, as is the visible area, so drawing can stop at
        // the first line that starts below it.
        if (y > visible.y + visible.height) break;
        gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_LEFT, 0, y, nullptr, &wy);
        char number[16];
        // Numbers are right-aligned in six characters. Even the largest int needs only 11
        // characters with its leading space, so it fits the buffer.
        std::snprintf(number, sizeof number, "% 6d", line + 1);
        pango_layout_set_text(layout, number, -1);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_move_to(cr, 0, wy);
        pango_cairo_show_layout(cr, layout);
        // The centre of the mark square at the right edge. With a width of 80 and a line height of
        // 16 this gives cx 72 and a radius of 6, which leaves 2 pixels free around the disc.
        const double cx = width - h / 2.0, cy = wy + h / 2.0, r = h / 2.0 - 2;
        // Marks and the current line are 1-based while the loop counts from 0. A current line of 0
        // therefore matches no line and draws no arrow.
        if (std::find(c.marks.begin(), c.marks.end(), line + 1) != c.marks.end()) {
            cairo_set_source_rgb(cr, 1, 0, 0);
            cairo_arc(cr, cx, cy, r, 0, 2 * G_PI);
            cairo_fill(cr);
        }
        // Drawn after the mark, so that on a line with both the arrow lies on top of the red disc.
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
    // FALSE lets GTK carry on drawing the text.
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
    // Below the last line GTK still returns that last line, so the range check that follows is
    // needed to reject points in the empty space.
    gtk_text_view_get_line_at_y(view, &iter, by, &lineTop);
    int top = 0, height = 0;
    gtk_text_view_get_line_yrange(view, &iter, &top, &height);
    // The square is as wide as the line is high. In a gutter 80 wide with lines of 16 pixels, only
    // x from 64 on counts.
    if (x < gdk_window_get_width(left) - height || by < top || by >= top + height) return 0;
    return gtk_text_iter_get_line(&iter) + 1;
}

// A press and a release in the same line's mark square: the dialog hears
// which line.
gboolean onGutterButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    View& v = *static_cast<View*>(data);
    GtkTextView* view = GTK_TEXT_VIEW(widget);
    GdkWindow* left = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_LEFT);
    // Presses in the text itself have another event window and go on to GTK.
    if (event->button != 1 || !left || event->window != left) return FALSE;
    const Handle edit = handleOf(v, widget);
    ControlView* c = controlOf(edit);
    if (!c) return FALSE;
    const int line = gutterLineAt(view, event->x, event->y);
    if (event->type == GDK_BUTTON_PRESS) {
        // Also stores 0 when the press missed the squares, so that an earlier press cannot pair up
        // with a later release.
        c->gutterPress = line;
        return TRUE;
    }
    // Double and triple press events are swallowed without touching gutterPress, which the plain
    // press before them has already set.
    if (event->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool clicked = line != 0 && line == c->gutterPress;
    // Cleared before the dialog is told, because c may be gone once clickEditGutter has run.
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
    // The signal carries only the control, so its view is found by looking for the control's
    // handle among the shown dialogs.
    for (View* each : display().views)
        if (each->controls.count(c->handle)) v = each;
    if (!v || v->syncing) return;
    const int top = topLine(GTK_TEXT_VIEW(c->widget));
    // Comes before the comparison below, because scrolling by part of a line moves the numbers
    // even though the first line stays the same.
    if (c->gutter) gtk_widget_queue_draw(c->widget);
    if (top == editFirstVisibleLine(c->handle)) return;
    setEditFirstVisibleLine(c->handle, top);
    // Read back from the model, so that the next syncTextView finds nothing to apply and does not
    // scroll the text under the user's hand.
    c->shownFirst = editFirstVisibleLine(c->handle);
    const Handle dialog = v->dialog;
    // The parent hears this as a command message, with the control's id in the low word and the
    // scroll notification above it.
    sendMessage(parentWindow(c->handle), kWmCommand,
                static_cast<uintptr_t>(controlId(c->handle)) | (kEnVScroll << 16), static_cast<intptr_t>(c->handle));
    afterEvent(dialog);
}

void syncTextView(ControlView& c, const std::string& text, uint32_t style) {
    GtkTextView* view = GTK_TEXT_VIEW(c.widget);
    gtk_text_view_set_editable(view, !(style & kStyleReadOnly));
    gtk_text_view_set_cursor_visible(view, !(style & kStyleReadOnly));
    // Setting the text anew would lose the cursor and scroll position, so it happens only when the
    // model's text differs from what was last set.
    if (text != c.shape) {
        c.shape = text;
        const std::string shown = toUtf8(text);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), shown.c_str(), static_cast<gint>(shown.size()));
        // No line index is -1, so the block below scrolls the new text to the model's first line.
        c.shownFirst = -1;
    }
    const int first = editFirstVisibleLine(c.handle);
    if (first != c.shownFirst) {
        c.shownFirst = first;
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(buffer, &iter, first);
        // A named mark is reused for each scroll instead of adding a new one every time. GTK can
        // scroll to a mark even when the line heights of freshly set text are not worked out yet.
        GtkTextMark* mark = gtk_text_buffer_get_mark(buffer, "ferro-first");
        if (mark)
            gtk_text_buffer_move_mark(buffer, mark, &iter);
        else
            mark = gtk_text_buffer_create_mark(buffer, "ferro-first", &iter, TRUE);
        // The aligned form with 0.0 puts the line at the top edge rather than merely bringing it
        // into view.
        gtk_text_view_scroll_to_mark(view, mark, 0.0, TRUE, 0.0, 0.0);
    }
    std::vector<int> marks;
    int current = 0;
    const bool gutter = detail::editGutter(c.handle, &marks, &current);
    std::string shape = std::to_string(gutter) + "/" + std::to_string(current);
    for (int m : marks) shape += "," + std::to_string(m);
    if (shape != c.gutterShape) {
        c.gutterShape = shape;
        // The width is measured only when the gutter is switched on or off. A size of 0 takes its
        // window away, and the draw and button handlers then do nothing for it.
        if (gutter != c.gutter)
            gtk_text_view_set_border_window_size(view, GTK_TEXT_WINDOW_LEFT, gutter ? gutterWidth(c.widget) : 0);
        c.gutter = gutter;
        c.marks = std::move(marks);
        c.current = current;
        gtk_widget_queue_draw(c.widget);
    }
}

}  // namespace gtkview

}  // namespace platform::dialog
