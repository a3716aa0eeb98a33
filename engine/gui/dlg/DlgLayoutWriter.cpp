// CDlgBase::save: the dialog's controls as a versioned layout. The text is
// CP936 bytes as the widgets hold them, declared "gb2312". Every "%" of a
// caption is written doubled, because the reader reads "%%" as "%": a
// caption survives any number of save and load cycles unchanged.
#include <tinyxml.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgLayoutSettings.h"
#include "engine/gui/textboxes/EditBox.h"
#include "vfs/XmlFile.h"

namespace vexel::engine {

namespace {

// Each int32 takes at most 11 characters, so with three commas and the terminator the text needs
// 48 bytes and always fits in 64.
std::string fourInts(int32_t a, int32_t b, int32_t c, int32_t d) {
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", a, b, c, d);
    return text;
}

// Turns "50%" into "50%%". Going byte by byte cannot split a CP936 character: trail bytes start at
// 0x40, so a byte equal to "%" (0x25) is always a real percent sign.
std::string doublePercent(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the tail.
bool endsWith(const std::string& text, const char* tail) {
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Returns the "font" element when it received anything.
TiXmlElement* fontElement(Widget* widget) {
    // Held by a unique_ptr so that an element which received nothing is freed on return; release()
    // hands a filled one to the caller, who has to link it into the tree.
    auto font = std::make_unique<TiXmlElement>("font");
    bool any = false;
    const std::string& name = widget->getFont();
    // "labelfont" is treated like an empty name and left out, so it does not by itself cause a
    // font element.
    if (!name.empty() && name != "labelfont") {
        font->SetAttribute("name", name.c_str());
        any = true;
    }
    static const char* const kStateColors[5] = {"colorenable", "colordisable", "colormouseon", "colormousedown",
                                                "colorchecked"};
    GuiColor states[5];
    bool same = true;
    // Compares every state with state 0. One differing state is enough to have all five written,
    // the equal ones included.
    for (int32_t i = 0; i < 5; ++i) {
        widget->getTextColor(states[i].r, states[i].g, states[i].b, states[i].a, i);
        if (!(states[i] == states[0])) same = false;
    }
    // With equal states a single "color" stands for all of them. It comes from getColor, not from
    // the states just read, and black is left out.
    if (same) {
        int32_t r = 0, g = 0, b = 0, a = 0;
        widget->getColor(r, g, b, a);
        if (r != 0 || g != 0 || b != 0) {
            font->SetAttribute("color", fourInts(r, g, b, a).c_str());
            any = true;
        }
    } else {
        for (int32_t i = 0; i < 5; ++i)
            font->SetAttribute(kStateColors[i], fourInts(states[i].r, states[i].g, states[i].b, states[i].a).c_str());
        any = true;
    }
    if (widget->getShadow() != 0) {
        font->SetAttribute("shadow", widget->getShadow());
        any = true;
    }
    return any ? font.release() : nullptr;
}

void writeImage(TiXmlElement* element, const DlgCtrl& ctrl, Widget* widget) {
    // The written name is lower case; the dialog's record keeps its own.
    std::string name = ctrl.image;
    // The cast to unsigned char keeps bytes above 127 in the range tolower accepts; a negative
    // char would be undefined behaviour.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto* image = new TiXmlElement("image");
    // The tests run on the lowered name, so "A.SKIN" counts as a skin too. A skin is written with
    // the widget's own custom file and a fractional "uv"; another image uses the lowered name and
    // a "rect" whose floats are cut to whole numbers, 12.75 becoming 12.
    if (endsWith(name, ".skin") || endsWith(name, "skinc")) {
        image->SetAttribute("skin", widget->getCustomFile().c_str());
        char uv[128];
        std::snprintf(uv, sizeof uv, "%f,%f,%f,%f", ctrl.imageRect[0], ctrl.imageRect[1], ctrl.imageRect[2],
                      ctrl.imageRect[3]);
        image->SetAttribute("uv", uv);
    } else {
        image->SetAttribute("texture", name.c_str());
        image->SetAttribute("rect", fourInts(static_cast<int32_t>(ctrl.imageRect[0]), static_cast<int32_t>(ctrl.imageRect[1]),
                                             static_cast<int32_t>(ctrl.imageRect[2]), static_cast<int32_t>(ctrl.imageRect[3]))
                                        .c_str());
    }
    // LinkEndChild takes ownership of the element, so it must not be deleted here.
    element->LinkEndChild(image);
}

// Row spacing and the scroll bar are written for multi-line boxes only. A maximum length of 0 and
// an edit mode other than password or number leave no attribute.
void writeEdit(TiXmlElement* element, GUI_edit* edit) {
    if (edit->isMultiLine()) {
        element->SetAttribute("multiline", 1);
        element->SetAttribute("rowspace", edit->getRowSpace());
        // A hidden bar is written too: a multi-line box shows one unless
        // the layout says 0.
        GUI_scrollbar* bar = edit->peekScrollBar();
        element->SetAttribute("scrollbar", bar && bar->isShown() ? 1 : 0);
    }
    if (edit->getMaxLength() != 0) element->SetAttribute("maxlength", edit->getMaxLength());
    if (edit->getEditMode() == EDITMODE_PASSWORD) element->SetAttribute("editmode", "password");
    if (edit->getEditMode() == EDITMODE_NUMBER) element->SetAttribute("editmode", "number");
}

}  // namespace

// Starts at the null parent, which writeCtrl reads as the GUI manager, so the top-level windows
// become children of the document. The document owns the linked nodes and frees them on return;
// the result is that of writing the file.
bool CDlgBase::save(const char* path) {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", "yes"));
    writeCtrl(nullptr, &document);
    return kernel::saveXmlDocument(path, document);
}

// Writes the controls whose direct parent is `parent`, then calls itself for each window among
// them with that window's element as the new node. Every call goes through the whole of _mapCtrl,
// so siblings come out in map order, not in the order of the parent's children.
void CDlgBase::writeCtrl(Widget* parent, TiXmlNode* node) {
    const Widget* wanted = parent ? parent : static_cast<Widget*>(GUIManager::getInstance());
    for (auto& [name, ctrl] : _mapCtrl) {
        Widget* widget = ctrl.widget.get();
        if (!widget || widget->getParent() != wanted) continue;
        const char* className = widget->getClassName();
        // The prefix test also makes className + 4 valid: "GUI_edit" gives the element "edit". A
        // widget with another class name is passed over, and so is everything below it.
        if (!className || std::strncmp(className, "GUI_", 4) != 0) continue;
        auto* element = new TiXmlElement(className + 4);

        // An id that begins with kAutoIdPrefix is left out. find gives npos when the prefix is
        // absent, which also differs from 0, so other ids are written.
        if (name.find(kAutoIdPrefix) != 0) element->SetAttribute("id", name.c_str());
        widget->prepareCaption();
        if (!widget->getCaption().empty())
            element->SetAttribute("caption", doublePercent(widget->getCaption()).c_str());
        const std::string prompt = widget->getPrompt();
        if (!prompt.empty()) element->SetAttribute("prompt", prompt.c_str());
        // The enabled flag, the rectangle and the alignment come from the dialog's record, not
        // from the widget. Code that moves a widget has to update the record as well, as
        // DlgCtrlStack::arrange does, or the old place is saved.
        if (!ctrl.enable) element->SetAttribute("enable", 0);

        auto* rect = new TiXmlElement("rect");
        rect->SetAttribute("value", fourInts(ctrl.rect.x, ctrl.rect.y, ctrl.rect.w, ctrl.rect.h).c_str());
        if (ctrl.align.x != 0 || ctrl.align.y != 0 || ctrl.align.w != 0 || ctrl.align.h != 0)
            rect->SetAttribute("align", fourInts(ctrl.align.x, ctrl.align.y, ctrl.align.w, ctrl.align.h).c_str());
        element->LinkEndChild(rect);

        // A static text starts left-aligned, so its centred caption is
        // written; every other class starts centred and writes no "middle".
        const int32_t defaultH = dynamic_cast<GUI_statictext*>(widget) ? 0 : 2;
        // A static text with alignment 2 gets "middle" while a button with 2 gets nothing; a
        // static text with 0 gets nothing while a button with 0 gets "left". Right (1) is no
        // class's default and is always written.
        if (widget->getAlignH() == 1) element->SetAttribute("capalignH", "right");
        if (widget->getAlignH() == 0 && defaultH != 0) element->SetAttribute("capalignH", "left");
        if (widget->getAlignH() == 2 && defaultH != 2) element->SetAttribute("capalignH", "middle");
        // The vertical default is the same for every class, so only 1 and 0 are written and other
        // values leave no attribute.
        if (widget->getAlignV() == 1) element->SetAttribute("capalignV", "bottom");
        if (widget->getAlignV() == 0) element->SetAttribute("capalignV", "top");

        if (TiXmlElement* font = fontElement(widget)) element->LinkEndChild(font);

        // Image and style exclude each other: with an image name in the record, the widget's style
        // name is not written.
        if (!ctrl.image.empty()) {
            writeImage(element, ctrl, widget);
        } else {
            const std::string& style = widget->getStyleName();
            if (!style.empty() && style != "default") element->SetAttribute("style", style.c_str());
        }
        if (widget->getWindowZ() != kDefaultWindowLayer) element->SetAttribute("windowz", widget->getWindowZ());

        if (auto* window = dynamic_cast<GUI_window*>(widget)) {
            // The version goes on the dialog's root window alone; nested windows do not carry it.
            if (window == _pWindow.get()) element->SetAttribute("version", 1);
            if (window->isMovable()) element->SetAttribute("movable", 1);
            writeCtrl(window, element);
        } else if (auto* edit = dynamic_cast<GUI_edit*>(widget)) {
            writeEdit(element, edit);
        } else if (auto* bar = dynamic_cast<GUI_scrollbar*>(widget)) {
            if (bar->getOrientation() == 0) element->SetAttribute("kind", "horizontal");
        } else {
            layout::writeMoreTypeSettings(element, widget);
        }
        // Linked last, once attributes and children are complete; from here on `node` owns the
        // element.
        node->LinkEndChild(element);
    }
}

}  // namespace vexel::engine
