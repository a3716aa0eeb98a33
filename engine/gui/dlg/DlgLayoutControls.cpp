// Layout settings of the grid, list, log and page controls (the map view
// and the list view's versioned form have none).
#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/ListBox.h"
#include "engine/gui/controls/PageBar.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/dlg/DlgLayoutSettings.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/widgets/Widget.h"

namespace vexel::engine::layout {

namespace {

// Moves the settings peculiar to grids, logs, list boxes, list views and page bars between layout
// XML and finished widgets. The widget's dynamic type picks one branch, so a widget of another
// type passes through unchanged. One entry point reads the versioned dialect, where settings are
// attributes of the control element; another reads the old dialect, where many are child elements;
// the third writes versioned attributes. The readers share helpers that touch a widget only for
// values the layout gives, which keeps the control's own defaults. Colours are written as four
// comma-separated integers, the form the readers scan.
std::string fourInts(const GuiColor& c) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", c.r, c.g, c.b, c.a);
    return text;
}

// The grid's size, frame, count and spacing attributes: on the control
// element in the versioned dialect, on its "property" child in the old one.
void readCellProperties(const TiXmlElement* e, GUI_cell* cell) {
    // The old dialect passes the result of a child lookup, which is null when the grid has no
    // "property" element; the grid then keeps all its sizes.
    if (!e) return;
    int32_t w = 0, h = 0;
    // The item size changes only when both attributes are readable; one alone is ignored, as there
    // is no current value to pair it with here.
    if (intAttribute(e, "cellwidth", w) && intAttribute(e, "cellheight", h)) cell->setItemSize(w, h);
    // The current frame size is loaded first, so a layout giving one dimension keeps the other:
    // with a frame of 4 by 6 and only framewidth="8", setFrameSize gets 8 and 6.
    int32_t frameW = cell->getFrameWidth(), frameH = cell->getFrameHeight();
    const bool hasW = intAttribute(e, "framewidth", frameW);
    const bool hasH = intAttribute(e, "frameheight", frameH);
    if (hasW || hasH) cell->setFrameSize(frameW, frameH);
    int32_t value = 0;
    if (intAttribute(e, "count", value)) cell->setCount(value);
    if (intAttribute(e, "rowspace", value)) cell->setRowSpace(value);
    if (intAttribute(e, "colspace", value)) cell->setColSpace(value);
}

// Used by both dialects, as their log attributes are the same. The element must not be null, since
// its attributes are read directly.
void readLogSettings(const TiXmlElement* e, GUI_editlog* log) {
    int32_t value = 0;
    if (intAttribute(e, "rowspace", value)) log->setRowSpace(value);
    // Only an explicit 0 hides the bar; an absent or nonzero value leaves it as the control set it
    // up.
    if (intAttribute(e, "scrollbar", value) && value == 0) log->showScrollBar(false);
    if (const char* color = e->Attribute("hyper_color")) {
        // Starting at 255 makes a short list usable: "0,0,255" gives 0, 0, 255 with a fourth value
        // of 255.
        int32_t c[4] = {255, 255, 255, 255};
        readInts(color, c, "%d,%d,%d,%d");
        log->setHyperColor(c[0], c[1], c[2], c[3]);
    }
}

// Takes the raw attribute text because the two dialects keep it in different places. A null string
// leaves that colour alone, and a short list changes just the leading components: "10,20" over
// 1,2,3,4 gives 10,20,3,4.
void readListColors(const char* selected, const char* unselected, GUI_listbox* list) {
    if (selected) {
        GuiColor c = list->getSelColor();
        int32_t v[4] = {c.r, c.g, c.b, c.a};
        readInts(selected, v, "%d,%d,%d,%d");
        list->setSelColor(v[0], v[1], v[2], v[3]);
    }
    if (unselected) {
        GuiColor c = list->getUnselColor();
        int32_t v[4] = {c.r, c.g, c.b, c.a};
        readInts(unselected, v, "%d,%d,%d,%d");
        list->setUnselColor(v[0], v[1], v[2], v[3]);
    }
}

// The child may be missing: intAttributeOr accepts a null element and then returns the fallback,
// as it does for an unreadable "value".
int32_t childInt(const TiXmlElement* e, const char* child, int32_t fallback) {
    return intAttributeOr(e->FirstChildElement(child), "value", fallback);
}

}  // namespace

void readMoreTypeSettings(TiXmlElement* e, Widget* widget) {
    if (auto* cell = dynamic_cast<GUI_cell*>(widget)) {
        // Absent "drag" and "drop" count as 1, which is why the writer puts them out only when
        // they are 0.
        cell->lockAll(intAttributeOr(e, "drag", 1) != 0);
        cell->setAcceptDrag(intAttributeOr(e, "drop", 1) != 0);
        if (intAttributeOr(e, "scrollbar", 0) != 0) cell->showScrollBar(true);
        readCellProperties(e, cell);
    } else if (auto* log = dynamic_cast<GUI_editlog*>(widget)) {
        readLogSettings(e, log);
    } else if (auto* list = dynamic_cast<GUI_listbox*>(widget)) {
        // The item size is set even when the layout says nothing, with 10 for each missing
        // dimension. The old dialect differs: without its "itemsize" child the list keeps its own
        // size.
        list->setItemSize(intAttributeOr(e, "itemwidth", 10), intAttributeOr(e, "itemheight", 10));
        readListColors(e->Attribute("selectcolor"), e->Attribute("unselectcolor"), list);
        list->setSelectEnabled(intAttributeOr(e, "enableselect", 1) != 0);
    } else if (auto* bar = dynamic_cast<GUI_pagebar*>(widget)) {
        if (intAttributeOr(e, "customcaption", 0) != 0) bar->setFixedCaption(true);
        int32_t value = 0;
        if (intAttribute(e, "max", value)) bar->setMax(value);
        if (intAttribute(e, "min", value)) bar->setMin(value);
    }
}

// Old-dialect counterpart of readMoreTypeSettings. For several settings here the mere presence of
// a child element matters, so an empty element is not the same as a missing one.
void readMoreTypeSettingsOld(TiXmlElement* e, Widget* widget) {
    if (auto* cell = dynamic_cast<GUI_cell*>(widget)) {
        cell->setAcceptDrag(intAttributeOr(e, "dragdrop", 1) != 0);
        int32_t value = 0;
        // lockAll is called only when the child holds a readable number; otherwise the grid stays
        // as constructed, unlike the versioned reader, which passes true by default.
        if (intAttribute(e->FirstChildElement("itemcandrop"), "value", value)) cell->lockAll(value != 0);
        if (childInt(e, "scrollbar", 0) != 0) cell->showScrollBar(true);
        readCellProperties(e->FirstChildElement("property"), cell);
        if (intAttributeOr(e, "select", 0) != 0) cell->setManualSelect(true);
    } else if (auto* log = dynamic_cast<GUI_editlog*>(widget)) {
        readLogSettings(e, log);
    } else if (auto* list = dynamic_cast<GUI_listbox*>(widget)) {
        if (const TiXmlElement* size = e->FirstChildElement("itemsize"))
            list->setItemSize(intAttributeOr(size, "width", 10), intAttributeOr(size, "height", 10));
        readListColors(childValue(e, "selectcolor", "value"), childValue(e, "unselectcolor", "value"), list);
        // Presence alone enables selection; the element's value is not looked at.
        if (e->FirstChildElement("enableselect")) list->setSelectEnabled(true);
    } else if (auto* view = dynamic_cast<GUI_listview*>(widget)) {
        // One column is added per "columnsize" element, in document order, so the order of these
        // elements fixes the order of the columns. An element without a readable value still adds
        // a column, of size 50.
        for (const TiXmlElement* c = e->FirstChildElement("columnsize"); c; c = c->NextSiblingElement("columnsize"))
            view->addColumn(intAttributeOr(c, "value", 50));
        if (childInt(e, "scrollbar", 0) != 0) view->showScrollBar(true);
        // The presence test keeps the view's own height when the element is missing; the 10
        // applies only to an element whose value cannot be read. The two spacings below work the
        // same way.
        if (e->FirstChildElement("lineheight")) view->setLineHeight(childInt(e, "lineheight", 10));
        if (e->FirstChildElement("linespacing")) view->setLineSpacing(childInt(e, "linespacing", 10));
        if (e->FirstChildElement("colspacing")) view->setColSpacing(childInt(e, "colspacing", 10));
        if (const char* insets = childValue(e, "frameleave", "value")) {
            int32_t v[4] = {0, 0, 0, 0};
            readInts(insets, v, "%d, %d, %d, %d");
            view->setInsets(v[0], v[1], v[2], v[3]);
        }
        if (const TiXmlElement* image = e->FirstChildElement("captionimage")) {
            const char* file = image->Attribute("file");
            glrender::IRenderDevice* device = renderDevice();
            // Loading needs a file name and a render device; without either, the view keeps its
            // present caption image. A missing "rect" leaves the rectangle at four zeros.
            if (file && device) {
                int32_t r[4] = {0, 0, 0, 0};
                readInts(image->Attribute("rect"), r, "%d, %d, %d, %d");
                if (glrender::ITexture* texture = Widget::loadTexture(device, file))
                    view->setCaptionImage(texture, r[0], r[1], r[2], r[3]);
            }
        }
    } else if (auto* bar = dynamic_cast<GUI_pagebar*>(widget)) {
        int32_t value = 0;
        // The old form can also switch the fixed caption off with a 0, whereas the versioned
        // reader only ever switches it on.
        if (intAttribute(e->FirstChildElement("customcaption"), "value", value)) bar->setFixedCaption(value != 0);
        if (intAttribute(e->FirstChildElement("max"), "value", value)) bar->setMax(value);
        if (intAttribute(e->FirstChildElement("min"), "value", value)) bar->setMin(value);
    }
}

// Writes attributes in the versioned dialect whichever dialect the control came from. Switches are
// written only when they differ from what the reader assumes for an absent attribute, while sizes
// and colours are written outright.
void writeMoreTypeSettings(TiXmlElement* e, Widget* widget) {
    if (auto* cell = dynamic_cast<GUI_cell*>(widget)) {
        if (!cell->getDragPermission()) e->SetAttribute("drag", 0);
        if (!cell->acceptsDrag()) e->SetAttribute("drop", 0);
        if (!cell->isManualSelect()) e->SetAttribute("canselect", 0);
        GUI_scrollbar* bar = cell->getScrollBar();
        // The bar pointer is tested first because a grid may have none.
        if (bar && bar->isShown()) e->SetAttribute("scrollbar", 1);
        e->SetAttribute("cellwidth", cell->getItemWidth());
        e->SetAttribute("cellheight", cell->getItemHeight());
        e->SetAttribute("framewidth", cell->getFrameWidth());
        e->SetAttribute("frameheight", cell->getFrameHeight());
        e->SetAttribute("count", cell->getCount());
        e->SetAttribute("rowspace", cell->getRowSpace());
        e->SetAttribute("colspace", cell->getColSpace());
    } else if (auto* list = dynamic_cast<GUI_listbox*>(widget)) {
        e->SetAttribute("itemwidth", list->getItemWidth());
        e->SetAttribute("itemheight", list->getItemHeight());
        e->SetAttribute("selectcolor", fourInts(list->getSelColor()).c_str());
        e->SetAttribute("unselectcolor", fourInts(list->getUnselColor()).c_str());
        if (!list->isSelectEnabled()) e->SetAttribute("enableselect", 0);
    } else if (auto* log = dynamic_cast<GUI_editlog*>(widget)) {
        if (log->getRowSpace() > 0) e->SetAttribute("rowspace", log->getRowSpace());
        GUI_scrollbar* bar = log->peekScrollBar();
        if (bar && bar->isShown()) e->SetAttribute("scrollbar", 1);
    } else if (auto* bar = dynamic_cast<GUI_pagebar*>(widget)) {
        if (bar->isFixedCaption()) e->SetAttribute("customcaption", 1);
        // Both limits are written unconditionally, since the reader assumes no value for them and
        // would leave a new bar at its own limits.
        e->SetAttribute("max", bar->getMax());
        e->SetAttribute("min", bar->getMin());
    }
}

}  // namespace vexel::engine::layout
