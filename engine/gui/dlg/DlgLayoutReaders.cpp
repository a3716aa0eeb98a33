// The two layout readers of CDlgBase::loadDocument. Names and keywords
// compare byte for byte; an absent attribute keeps the default; numbers
// missing from a "%d,%d,%d,%d" list keep theirs. Captions are text, never a
// format: "%%" reads as "%" so that layouts written for a formatting reader
// look the same.
#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgLayoutSettings.h"
#include "engine/gui/textboxes/EditBox.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace layout {

namespace {
// Turns parsed layout elements into the dialog's controls. For each element whose name is in this
// table, a reader works out the rectangle, has createCtrl make or reuse the widget and its record,
// then applies font, colours and image, and last the settings of the widget's type. A window's
// settings step calls the same reader on the window's children, so nesting is followed by
// recursion. The helpers at the top are shared by both dialects and by the other settings code;
// they leave their output untouched when a value is missing, so callers load defaults first.
const char* const kCtrlTypes[] = {"window", "button", "label",    "statictext", "checkbox",    "dotmap", "pagebar",
                                  "cell",   "listbox", "listview", "scrollbar",  "progressbar", "edit",   "editlog"};
}  // namespace

bool isCtrlType(const char* name) {
    if (!name) return false;
    for (const char* type : kCtrlTypes)
        if (std::strcmp(type, name) == 0) return true;
    return false;
}

// Writes `out` only on success, so callers can preload it with a default. A null element, a
// missing attribute and text that is no number all return false; the null case lets callers pass a
// child lookup straight in.
bool intAttribute(const TiXmlElement* element, const char* name, int32_t& out) {
    int value = 0;
    if (!element || element->QueryIntAttribute(name, &value) != TIXML_SUCCESS) return false;
    out = value;
    return true;
}

int32_t intAttributeOr(const TiXmlElement* element, const char* name, int32_t fallback) {
    // The by-value parameter doubles as the output: intAttribute overwrites it on success and
    // otherwise leaves the fallback to be returned.
    intAttribute(element, name, fallback);
    return fallback;
}

// Reads up to four integers and keeps the old value of each one not reached: "5,6" over 0,0,9,9
// gives 5,6,9,9. Scanning stops at the first mismatch, so text after a bad separator is ignored.
// Null text changes nothing. The format must hold exactly four %d conversions, as four pointers
// are passed.
void readInts(const char* text, int32_t out[4], const char* format) {
    if (!text) return;
    // Scanned into plain ints because %d requires int pointers, then copied to the fixed-width
    // output.
    int v[4] = {out[0], out[1], out[2], out[3]};
    std::sscanf(text, format, &v[0], &v[1], &v[2], &v[3]);
    for (int i = 0; i < 4; ++i) out[i] = v[i];
}

// Float version of readInts with the same rule for short lists and null text; it scans directly
// into the output.
void readFloats(const char* text, float out[4]) {
    if (!text) return;
    std::sscanf(text, "%f,%f,%f,%f", &out[0], &out[1], &out[2], &out[3]);
}

std::string layoutText(const char* text) {
    std::string out;
    if (!text) return out;
    for (const char* p = text; *p; ++p) {
        out += *p;
        // Skips the second sign of a pair, so "50%%" becomes "50%" and "%%%" becomes "%%". A
        // single "%" is kept, and the test cannot run past the end because the terminator is not a
        // "%". Null text gives an empty string.
        if (p[0] == '%' && p[1] == '%') ++p;
    }
    return out;
}

// Null means that the element, the child or the attribute is missing. The returned text belongs to
// the XML document, so it must be used or copied while the document lives.
const char* childValue(const TiXmlElement* element, const char* child, const char* attribute) {
    const TiXmlElement* c = element ? element->FirstChildElement(child) : nullptr;
    return c ? c->Attribute(attribute) : nullptr;
}

glrender::IRenderDevice* renderDevice() {
    // Looked up on every call instead of being kept. The cast gives null when the object is
    // missing or of another type, and callers must test for that.
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Shows one pixel rectangle of a texture in all four states: normal, disabled, mouse over and
// mouse down. If the device, widget, file name or texture is missing, it returns before changing
// anything, so the widget keeps its earlier look.
void applyTexture(Widget* widget, const char* file, const int32_t rect[4]) {
    glrender::IRenderDevice* device = renderDevice();
    if (!device || !widget || !file) return;
    glrender::ITexture* texture = Widget::loadTexture(device, file);
    if (!texture) return;
    widget->setImageTexture(texture);
    widget->setRenderMode(kSkinNormal);
    widget->setNormalImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget->setDisableImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget->setMouseOnImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget->setMouseDownImageRect(rect[0], rect[1], rect[2], rect[3]);
}

}  // namespace layout

using namespace layout;

namespace {

GuiRect toRect(const int32_t v[4]) { return GuiRect{v[0], v[1], v[2], v[3]}; }

// --- per-type settings, versioned dialect -------------------------------------------

void readWindowSettings(CDlgBase& dialog, TiXmlElement* element, GUI_window* window) {
    window->setMovable(intAttributeOr(element, "movable", 0) != 0);
    window->showHelpButton(intAttributeOr(element, "helpbutton", 0) != 0);
    window->showCloseButton(intAttributeOr(element, "closebutton", 1) != 0);
    // Child controls are read into this window, closing the recursion readCtrl, readTypeSettings,
    // readCtrls. The window already exists here and serves as their parent.
    dialog.readCtrls(element, window);
}

void readEditSettings(TiXmlElement* element, GUI_edit* edit) {
    // Spacing and the scroll bar only mean something for several lines;
    // the writer writes them only then.
    if (intAttributeOr(element, "multiline", 0) != 0) {
        edit->setMultiLine(true);
        int32_t value = 0;
        if (intAttribute(element, "rowspace", value)) edit->setRowSpace(value);
        if (intAttribute(element, "scrollbar", value) && value == 0) edit->getScrollBar(false);
    }
    int32_t maxLength = 0;
    // Any readable number is passed on, zero included; the old dialect passes only positive
    // lengths.
    if (intAttribute(element, "maxlength", maxLength)) edit->setMaxLength(maxLength);
    if (const char* mode = element->Attribute("editmode")) {
        // An unknown mode name matches neither test and leaves the edit's mode unchanged.
        if (std::strcmp(mode, "password") == 0) edit->setEditMode(EDITMODE_PASSWORD);
        if (std::strcmp(mode, "number") == 0) edit->setEditMode(EDITMODE_NUMBER);
    }
}

// Runs after the common settings of a control. The first matching type wins and returns; types not
// handled here go on to readMoreTypeSettings, which ignores those it does not know.
void readTypeSettings(CDlgBase& dialog, TiXmlElement* element, Widget* widget) {
    if (auto* window = dynamic_cast<GUI_window*>(widget)) return readWindowSettings(dialog, element, window);
    if (auto* box = dynamic_cast<GUI_checkbox*>(widget)) {
        box->setAcceptDrag(intAttributeOr(element, "drop", 1) != 0);
        return;
    }
    if (auto* edit = dynamic_cast<GUI_edit*>(widget)) return readEditSettings(element, edit);
    if (auto* bar = dynamic_cast<GUI_scrollbar*>(widget)) {
        const char* kind = element->Attribute("kind");
        // Only "horizontal" is acted on; other words and an absent attribute keep the bar's
        // default orientation.
        if (kind && std::strcmp(kind, "horizontal") == 0) bar->setOrientation(0);
        return;
    }
    readMoreTypeSettings(element, widget);
}

// --- per-type settings, old dialect ---------------------------------------------------

void readEditSettingsOld(TiXmlElement* element, GUI_edit* edit) {
    // The element's presence turns on several lines, whatever its value; its row spacing is 1 when
    // not given.
    if (const TiXmlElement* multi = element->FirstChildElement("multiline")) {
        edit->setMultiLine(true);
        edit->setRowSpace(intAttributeOr(multi, "rowspace", 1));
    }
    if (const TiXmlElement* bar = element->FirstChildElement("scrollbar")) {
        int32_t value = 0;
        intAttribute(bar, "value", value);
        edit->getScrollBar(value != 0);
    }
    // "cursor" is read by older tools and means nothing here.
    if (intAttributeOr(element, "editable", 1) == 0) edit->setEnable(false);
    if (intAttributeOr(element, "password", 0) != 0) edit->setEditMode(EDITMODE_PASSWORD);
    int32_t maxLength = 0;
    if (intAttribute(element, "maxlength", maxLength) && maxLength > 0) edit->setMaxLength(maxLength);
    // Tested after "password", so when a layout sets both, the number mode is the last one set.
    if (intAttributeOr(element, "numonly", 0) != 0) edit->setEditMode(EDITMODE_NUMBER);
}

void readTypeSettingsOld(CDlgBase& dialog, TiXmlElement* element, Widget* widget) {
    if (auto* window = dynamic_cast<GUI_window*>(widget)) {
        int32_t movable = 0;
        // In this dialect "movable" is a child element with a value, while the two button switches
        // below are attributes of the window itself.
        if (intAttribute(element->FirstChildElement("movable"), "value", movable) && movable != 0)
            window->setMovable(true);
        window->showHelpButton(intAttributeOr(element, "helpbutton", 0) != 0);
        window->showCloseButton(intAttributeOr(element, "closebutton", 1) != 0);
        // Reads the window's children with the old reader, so a layout stays in one dialect at
        // every depth.
        dialog.readCtrlOld(element, window);
        return;
    }
    if (auto* edit = dynamic_cast<GUI_edit*>(widget)) return readEditSettingsOld(element, edit);
    if (auto* bar = dynamic_cast<GUI_scrollbar*>(widget)) {
        const char* kind = element->Attribute("kind");
        if (kind && std::strcmp(kind, "horizontal") == 0) bar->setOrientation(0);
        if (kind && std::strcmp(kind, "vertical") == 0) bar->setOrientation(1);
        return;
    }
    readMoreTypeSettingsOld(element, widget);
}

}  // namespace

// --- versioned dialect ----------------------------------------------------------------

void CDlgBase::readCtrls(TiXmlNode* node, Container* parent) {
    if (!node) return;
    // The result of readCtrl is ignored on purpose of the loop: a control that fails or has an
    // unknown type does not stop its siblings from being read.
    for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) readCtrl(e, parent);
}

bool CDlgBase::readCtrl(TiXmlElement* element, Container* parent) {
    const char* type = element->Value();
    if (!isCtrlType(type)) {
        // A window's own "font" and "rect" elements sit among its child controls, so the child
        // loop meets them too. They were already used for the window, hence they pass without an
        // error in the log.
        if (std::strcmp(type, "font") == 0 || std::strcmp(type, "rect") == 0) return true;
        kernel::logError("CDlgBase::readCtrl(%s), invalid type %s\r\n", _sFileName.c_str(), type);
        return false;
    }
    const char* id = element->Attribute("id");
    const char* caption = element->Attribute("caption");
    const char* prompt = element->Attribute("prompt");
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t align[4] = {0, 0, 0, 0};
    // Without a "rect" child, the position, size and alignment are all zero. Alignment is only
    // handed on here; the real rectangle is computed from it and the parent's size.
    if (const TiXmlElement* r = element->FirstChildElement("rect")) {
        readInts(r->Attribute("value"), rect, "%d,%d,%d,%d");
        readInts(r->Attribute("align"), align, "%d,%d,%d,%d");
    }
    const int32_t windowZ = intAttributeOr(element, "windowz", kDefaultWindowLayer);
    // The caption is withheld from createCtrl and set at the end of this method, once font,
    // alignment and type settings are in place.
    DlgCtrl* ctrl = createCtrl(type, nullptr, id, prompt, toRect(rect), toRect(align), parent, windowZ);
    if (!ctrl) return false;
    Widget* widget = ctrl->widget.get();

    if (const char* h = element->Attribute("capalignH")) {
        // Starts from the current alignment so that an unknown word changes nothing.
        int32_t value = widget->getAlignH();
        if (std::strcmp(h, "right") == 0) value = 1;
        if (std::strcmp(h, "middle") == 0) value = 2;
        if (std::strcmp(h, "left") == 0) value = 0;
        widget->setAlignment(value, widget->getAlignV());
    }
    if (const char* v = element->Attribute("capalignV")) {
        int32_t value = widget->getAlignV();
        if (std::strcmp(v, "bottom") == 0) value = 1;
        if (std::strcmp(v, "middle") == 0) value = 2;
        if (std::strcmp(v, "top") == 0) value = 0;
        // Reads the horizontal value back from the widget, which keeps what the block above may
        // just have set.
        widget->setAlignment(widget->getAlignH(), value);
    }

    if (const TiXmlElement* font = element->FirstChildElement("font")) {
        if (const char* name = font->Attribute("name")) widget->setFont(name);
        if (const char* color = font->Attribute("color")) {
            int32_t c[4] = {0, 0, 0, 0};
            readInts(color, c, "%d,%d,%d,%d");
            // The general colour is applied before the state colours, so a state with its own
            // attribute is set after it. Numbers missing from the list stay 0, the fourth
            // included.
            widget->setTextColor(c[0], c[1], c[2], c[3], 6);
        }
        // The position in this array is the state index passed to setTextColor, from 0 for
        // "colorenable" to 4 for "colorchecked"; reordering the names would colour the wrong
        // states.
        static const char* const kStateColors[5] = {"colorenable", "colordisable", "colormouseon", "colormousedown",
                                                     "colorchecked"};
        for (int32_t i = 0; i < 5; ++i) {
            const char* color = font->Attribute(kStateColors[i]);
            if (!color) continue;
            int32_t c[4] = {0, 0, 0, 0};
            readInts(color, c, "%d,%d,%d,%d");
            widget->setTextColor(c[0], c[1], c[2], c[3], i);
        }
        int32_t shadow = 0;
        if (intAttribute(font, "shadow", shadow) && shadow != 0) widget->setShadow(shadow);
    }

    // "texture" wins over "skin", and a "style" is considered only when there is no "image"
    // element at all, even one with neither attribute.
    if (const TiXmlElement* image = element->FirstChildElement("image")) {
        if (const char* texture = image->Attribute("texture")) {
            int32_t r[4] = {0, 0, 0, 0};
            readInts(image->Attribute("rect"), r, "%d,%d,%d,%d");
            // The record is filled before the texture is tried, so it keeps the layout's file name
            // and rectangle even when loading fails.
            ctrl->image = texture;
            for (int i = 0; i < 4; ++i) ctrl->imageRect[i] = static_cast<float>(r[i]);
            applyTexture(widget, texture, r);
        } else if (const char* skin = image->Attribute("skin")) {
            float uv[4] = {0, 0, 0, 0};
            readFloats(image->Attribute("uv"), uv);
            const TexRect one{uv[0], uv[1], uv[2], uv[3]};
            // All four image rectangles get the same texture coordinates, which are zeros when
            // "uv" is missing.
            const TexRect rects[4] = {one, one, one, one};
            widget->setCustomImage(skin, rects);
            widget->useCustomImage(true);
            ctrl->image = skin;
            for (int i = 0; i < 4; ++i) ctrl->imageRect[i] = uv[i];
        }
    } else if (const char* style = element->Attribute("style")) {
        widget->applyStyle(style);
    }

    // The record keeps the layout's own value, while the widget is forced on in design mode.
    // Taking the value back from the widget would lose a disabled setting there. A control hidden
    // by its layout is likewise shown in design mode.
    ctrl->enable = intAttributeOr(element, "enable", 1) != 0;
    widget->setEnable(_bDesignMode || ctrl->enable);
    widget->setShow(_bDesignMode || intAttributeOr(element, "show", 1) != 0);

    readTypeSettings(*this, element, widget);

    // Without a caption attribute the text stays as createCtrl left it; an empty caption, by
    // contrast, sets empty text.
    if (caption) widget->setText(layoutText(caption).c_str());
    return true;
}

// --- old dialect ----------------------------------------------------------------------

void CDlgBase::readCtrlOld(TiXmlNode* node, Container* parent) {
    if (!node) return;
    // Old layouts align against the whole screen, even for controls nested in a window.
    const GuiRect screen = GUIManager::getInstance()->getRect();
    for (TiXmlElement* e = node->FirstChildElement(); e; e = e->NextSiblingElement()) {
        const char* type = e->Value();
        // Other elements are skipped silently, because a control's settings are child elements
        // here and appear in this loop beside a window's real child controls.
        if (!isCtrlType(type)) continue;
        int32_t rect[4] = {0, 0, 0, 0};
        if (const char* value = childValue(e, "rect", "value")) {
            readInts(value, rect, "%d,%d,%d,%d");
        } else if (const char* percent = childValue(e, "percentrect", "value")) {
            readInts(percent, rect, "%d,%d,%d,%d");
            // Thousandths of an 800 x 600 screen; products wrap like 32-bit
            // arithmetic instead of overflowing on hostile values.
            auto scale = [](int32_t v, int32_t size) {
                return static_cast<int32_t>(static_cast<uint32_t>(int64_t(v) * size)) / 1000;
            };
            // For example, "500,500,250,250" becomes 400,300,200,150. A product beyond 32 bits
            // wraps before the division: 3000000 times 800 gives -1894967296, then -1894967.
            rect[0] = scale(rect[0], 800);
            rect[1] = scale(rect[1], 600);
            rect[2] = scale(rect[2], 800);
            rect[3] = scale(rect[3], 600);
        }
        auto shift = [](int32_t& v, int32_t by) { v = static_cast<int32_t>(static_cast<uint32_t>(v) + uint32_t(by)); };
        if (const char* h = e->Attribute("alignH")) {
            // The offset is added to the anchor, so it is usually negative for the far edge: -100
            // with "right" on a screen 1024 wide gives 924, and with "middle" gives 412.
            if (std::strcmp(h, "right") == 0) shift(rect[0], screen.w);
            if (std::strcmp(h, "middle") == 0) shift(rect[0], screen.w / 2);
        }
        if (const char* v = e->Attribute("alignV")) {
            if (std::strcmp(v, "bottom") == 0) shift(rect[1], screen.h);
            if (std::strcmp(v, "middle") == 0) shift(rect[1], screen.h / 2);
        }
        // A zero size stands for the full screen size. The test follows the scaling, so a
        // proportional width of 1, which truncates to 0, also becomes the screen width.
        if (rect[2] == 0) rect[2] = screen.w;
        if (rect[3] == 0) rect[3] = screen.h;

        const std::string caption = layoutText(e->Attribute("caption"));
        // An empty alignment is passed because the anchors are already added into the coordinates;
        // passing them as well would apply them twice.
        DlgCtrl* ctrl = createCtrl(type, caption.c_str(), e->Attribute("id"), e->Attribute("prompt"), toRect(rect),
                                   GuiRect{}, parent, kDefaultWindowLayer);
        if (!ctrl) return;
        Widget* widget = ctrl->widget.get();

        if (const char* font = childValue(e, "font", "name")) widget->setFont(font);
        if (const TiXmlElement* color = e->FirstChildElement("fontcolor")) {
            if (const char* value = color->Attribute("value")) {
                int32_t c[4] = {0, 0, 0, 0};
                readInts(value, c, "%d,%d,%d,%d");
                widget->setColor(c[0], c[1], c[2], c[3]);
            }
            int32_t shadow = 0;
            if (intAttribute(color, "shadow", shadow) && shadow != 0) widget->setShadow(shadow);
        }
        // Style and image are independent in this dialect: both may be given, and the image is
        // applied second.
        if (const char* style = childValue(e, "style", "name")) widget->applyStyle(style);
        if (const char* file = childValue(e, "image", "file")) {
            // The pixel rectangle is the control's own "uv" child.
            int32_t r[4] = {0, 0, 0, 0};
            readInts(childValue(e, "uv", "value"), r, "%d,%d,%d,%d");
            ctrl->image = file;
            for (int i = 0; i < 4; ++i) ctrl->imageRect[i] = static_cast<float>(r[i]);
            applyTexture(widget, file, r);
        }
        if (_bDesignMode) widget->setEnable(true);
        readTypeSettingsOld(*this, e, widget);
    }
}

}  // namespace vexel::engine
