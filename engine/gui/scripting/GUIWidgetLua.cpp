/*
 * Gives Lua the class GUIWidget, through which scripts read and change widgets, and GUICtrlRect
 * for a dialog's layout records. Members receive a handle and look the widget up on each call.
 * Apart from IsValid, the members common to all widgets go through live, which throws when the
 * widget is gone; the control families mainly go through as, where null leads to a neutral answer
 * or no action. Layout members go on from the widget to its owning dialog and the record found
 * there by the widget's name. registerGUIWidgetLua binds everything in one go.
 */
#include "engine/gui/scripting/GUIWidgetLua.h"

#include <stdexcept>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/scripting/GUIWidgetMore.h"
#include "engine/gui/textboxes/EditBox.h"
#include "kernel/math/BaseMatrix.h"
#include "library/luabind/luabind.h"

namespace vexel::engine {

using math::ivec4;

namespace guiwidget {

// The pointer is meant for the current call only. Keep the handle, not the result, since the
// widget may be destroyed before the next call.
Widget* live(const GUIWidget& handle) {
    Widget* widget = handle.widget();
    // Thrown into Lua as an error: the script sees it, the client goes on.
    if (!widget) throw std::runtime_error("GUIWidget: the handle holds no widget");
    return widget;
}

}  // namespace guiwidget

using guiwidget::as;
using guiwidget::live;

namespace {

// --- record proxies -----------------------------------------------------------------

GuiRect& ctrlField(const GUICtrlRect& proxy) {
    // Nothing is cached: the handle gives the widget, the widget its owning dialog, and the dialog
    // the record with the widget's name. A break at the dialog or the record ends in the error
    // below. The result refers to the record itself, so assigning through it changes the dialog's
    // layout data.
    Widget* widget = Widget::fromHandle(proxy._hWidget);
    CDlgBase* dialog = CDlgBase::ownerOf(widget);
    DlgCtrl* ctrl = dialog ? dialog->findCtrl(widget->getObjectName()) : nullptr;
    if (!ctrl) throw std::runtime_error("GUICtrlRect: the control's record is gone");
    return proxy._bAlign ? ctrl->align : ctrl->rect;
}

// Maps a zero-based index to a field. The Lua names follow a vector, not a rectangle, so for the
// rectangle 10, 20, 300, 40 a script reads the width 300 as "z" (index 2) and the height 40 as "w"
// (index 3).
int32_t& fieldAt(GuiRect& r, int i) {
    switch (i) {
        case 0: return r.x;
        case 1: return r.y;
        case 2: return r.w;
        case 3: return r.h;
        default: throw std::runtime_error("GUICtrlRect: index out of range");
    }
}

// The index is a template argument because each Lua property needs a plain function of its own,
// with no room for an extra parameter.
template <int I>
int32_t proxyGet(const GUICtrlRect& p) {
    return fieldAt(ctrlField(p), I);
}
template <int I>
void proxySet(GUICtrlRect& p, int32_t v) {
    fieldAt(ctrlField(p), I) = v;
}
// Behind "get" and "set" the index comes from the script, so this is where the range check in
// fieldAt matters: 0 to 3 work, while 4 or -1 raises a Lua error.
int32_t proxyGetAt(const GUICtrlRect& p, int i) { return fieldAt(ctrlField(p), i); }
void proxySetAt(GUICtrlRect& p, int i, int32_t v) { fieldAt(ctrlField(p), i) = v; }

// --- common members -----------------------------------------------------------------

bool isValid(const GUIWidget& h) { return h.widget() != nullptr; }
std::string getName(const GUIWidget& h) {
    // A widget may have no name, and a std::string must not be built from null, so that case
    // answers an empty string.
    const char* name = live(h)->getObjectName();
    return name ? name : "";
}
std::string getCaption(const GUIWidget& h) {
    Widget* w = live(h);
    // Must stay ahead of the read below, so that getCaption sees the caption in its prepared
    // state.
    w->prepareCaption();
    return w->getCaption();
}
// Script text is never a format.
void setCaption(GUIWidget& h, const std::string& text) { live(h)->setText(text.c_str()); }
std::string getPrompt(const GUIWidget& h) { return live(h)->getPrompt(); }
void setPrompt(GUIWidget& h, const std::string& text) { live(h)->setPrompt(text.c_str()); }
std::string getStyle(const GUIWidget& h) { return live(h)->getStyleName(); }
void setStyle(GUIWidget& h, const std::string& name) { live(h)->applyStyle(name.c_str()); }
std::string getFont(const GUIWidget& h) { return live(h)->getFont(); }
void setFont(GUIWidget& h, const std::string& name) { live(h)->setFont(name.c_str()); }

// Packs the color as RGBA with red in the top byte: 255, 128, 0, 255 gives 0xFF8000FF. The mask
// keeps a component from spilling into its neighbours, but it wraps instead of clamping, so 256
// packs as 0 and -1 as 255.
uint32_t getColor(const GUIWidget& h) {
    int32_t r = 0, g = 0, b = 0, a = 0;
    live(h)->getColor(r, g, b, a);
    auto byte = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return byte(r) << 24 | byte(g) << 16 | byte(b) << 8 | byte(a);
}
// The reverse of getColor: 0x102030FF becomes 16, 32, 48, 255. Alpha is the lowest byte, so a
// six-digit value such as 0xFF0000 is not opaque red; it reads as red 0, green 255, blue 0, alpha
// 0.
void setColor(GUIWidget& h, uint32_t packed) {
    live(h)->setColor(static_cast<int32_t>(packed >> 24 & 0xFF), static_cast<int32_t>(packed >> 16 & 0xFF),
                      static_cast<int32_t>(packed >> 8 & 0xFF), static_cast<int32_t>(packed & 0xFF));
}
bool getShow(const GUIWidget& h) { return live(h)->isVisible(); }
void setShow(GUIWidget& h, bool on) { live(h)->setShow(on); }
// Enabled means any state other than kStateDisable.
bool getEnable(const GUIWidget& h) { return live(h)->getState() != kStateDisable; }
void setEnable(GUIWidget& h, bool on) { live(h)->setEnable(on); }
bool getAcceptDrag(const GUIWidget& h) { return live(h)->acceptsDrag(); }
void setAcceptDrag(GUIWidget& h, bool on) { live(h)->setAcceptDrag(on); }
int32_t getWindowZ(const GUIWidget& h) { return live(h)->getWindowZ(); }
void setWindowZ(GUIWidget& h, int32_t z) { live(h)->setWindowZ(z); }
int32_t getCapAlignH(const GUIWidget& h) { return live(h)->getAlignH(); }
// The widget takes both alignments in one call, so the vertical one is read back and passed along;
// otherwise setting one would overwrite the other.
void setCapAlignH(GUIWidget& h, int32_t v) {
    Widget* w = live(h);
    w->setAlignment(v, w->getAlignV());
}
int32_t getCapAlignV(const GUIWidget& h) { return live(h)->getAlignV(); }
void setCapAlignV(GUIWidget& h, int32_t v) {
    Widget* w = live(h);
    w->setAlignment(w->getAlignH(), v);
}
std::string getHyperText(const GUIWidget& h) { return live(h)->getHyperText(); }
void setOwnerDlgPromptDirty(GUIWidget& h, bool dirty) {
    // A widget without an owning dialog is ignored silently, while a stale handle still raises the
    // error from live.
    if (CDlgBase* d = CDlgBase::ownerOf(live(h))) d->_bPromptDirty = dirty;
}

// Checks that the record exists now and answers an empty object if it does not. The proxy carries
// only the widget's number and the choice of field, so the record can still vanish later;
// ctrlField then raises the error on the next access.
luabind::object ctrlProxy(lua_State* L, const GUIWidget& h, bool align) {
    Widget* w = live(h);
    CDlgBase* d = CDlgBase::ownerOf(w);
    if (!d || !d->findCtrl(w->getObjectName())) return luabind::object();
    return luabind::object(L, GUICtrlRect{h._hWidget, align});
}
luabind::object getCtrlRect(GUIWidget& h, lua_State* L) { return ctrlProxy(L, h, false); }
luabind::object getCtrlAlign(GUIWidget& h, lua_State* L) { return ctrlProxy(L, h, true); }
// False means that no dialog owns the widget. True says only that the dialog was asked; whether it
// found a record under that name is not reported.
bool resetCtrlRect(GUIWidget& h) {
    Widget* w = live(h);
    CDlgBase* d = CDlgBase::ownerOf(w);
    if (!d) return false;
    d->ResetCtrlRect(w->getObjectName(), true);
    return true;
}
// The image is set through the owning dialog under the widget's name, so a widget outside a dialog
// answers false and stays as it is. As with resetCtrlRect, true does not confirm that a record was
// found.
bool setImage(GUIWidget& h, const std::string& file, int32_t x, int32_t y, int32_t width, int32_t height) {
    Widget* w = live(h);
    CDlgBase* d = CDlgBase::ownerOf(w);
    if (!d) return false;
    d->SetCtrlImage(w->getObjectName(), file.c_str(), x, y, width, height);
    return true;
}
// Converts in place: the script's own vector is the result, with its first two components
// overwritten and the other two left alone.
void client2Screen(GUIWidget& h, ivec4& v) { live(h)->clientToScreen(&v.m[0], &v.m[1]); }
void screen2Client(GUIWidget& h, ivec4& v) { live(h)->screenToClient(&v.m[0], &v.m[1]); }
// Fills the caller's vector with position and size, so the third and fourth components are width
// and height, not the opposite corner.
void getScreenRect(GUIWidget& h, ivec4& v) {
    const GuiRect r = live(h)->getScreenRect();
    v.m[0] = r.x;
    v.m[1] = r.y;
    v.m[2] = r.w;
    v.m[3] = r.h;
}
// Takes four separate components in the order red, green, blue, alpha, unlike the packed number of
// the "Color" property.
void setWidgetColor(GUIWidget& h, const ivec4& c, int32_t state) {
    live(h)->setStateColor(GuiColor{c.m[0], c.m[1], c.m[2], c.m[3]}, state);
}

// --- check box, edit box, scroll bar, progress bar ------------------------------------

bool checkBoxChecked(const GUIWidget& h) {
    // A widget of another class reads as unchecked, and the setter below ignores it without an
    // error. The other control families follow the same pattern.
    auto* b = as<GUI_checkbox>(h);
    return b && b->isChecked();
}
void setCheckBoxChecked(GUIWidget& h, bool on) {
    if (auto* b = as<GUI_checkbox>(h)) b->setChecked(on);
}
bool checkBoxAutoCheck(const GUIWidget& h) {
    auto* b = as<GUI_checkbox>(h);
    return b && b->isAutoCheck();
}
void setCheckBoxAutoCheck(GUIWidget& h, bool on) {
    if (auto* b = as<GUI_checkbox>(h)) b->setAutoCheck(on);
}

bool editMultiLine(const GUIWidget& h) {
    auto* e = as<GUI_edit>(h);
    return e && e->isMultiLine();
}
void setEditMultiLine(GUIWidget& h, bool on) {
    if (auto* e = as<GUI_edit>(h)) e->setMultiLine(on);
}
bool editAutoReturn(const GUIWidget& h) {
    auto* e = as<GUI_edit>(h);
    return e && e->isAutoReturn();
}
void setEditAutoReturn(GUIWidget& h, bool on) {
    if (auto* e = as<GUI_edit>(h)) e->setAutoReturn(on);
}
int32_t editMaxLength(const GUIWidget& h) {
    auto* e = as<GUI_edit>(h);
    return e ? e->getMaxLength() : 0;
}
void setEditMaxLength(GUIWidget& h, int32_t n) {
    if (auto* e = as<GUI_edit>(h)) e->setMaxLength(n);
}
// Only true has an effect. Passing false does not clear an existing selection.
void editSelectAll(GUIWidget& h, bool on) {
    if (auto* e = as<GUI_edit>(h); e && on) e->selectAll();
}
void editShowScrollBar(GUIWidget& h, bool on) {
    if (auto* e = as<GUI_edit>(h)) e->getScrollBar(on);
}
// Answers an empty handle when the edit box has no scroll bar or the widget is no edit box.
// Scripts should test it with "IsValid", since other members raise an error on it.
GUIWidget editGetScrollBar(GUIWidget& h) {
    auto* e = as<GUI_edit>(h);
    return GUIWidget(e ? e->peekScrollBar() : nullptr);
}
void editSetEditMode(GUIWidget& h, int32_t mode) {
    if (auto* e = as<GUI_edit>(h)) e->setEditMode(mode);
}
// Works for any widget despite the "Edit_" name, because it only compares the GUI manager's focus
// widget with this one.
bool editFocus(const GUIWidget& h) {
    Widget* w = live(h);
    return GUIManager::getInstance()->getFocusWidget() == w;
}
// Turning it off hands null to the GUI manager without asking who has the focus, so it also takes
// the focus away from a different widget.
void setEditFocus(GUIWidget& h, bool on) {
    Widget* w = live(h);
    GUIManager::getInstance()->setFocus(on ? w : nullptr);
}

int32_t scrollBarPosition(const GUIWidget& h) {
    auto* b = as<GUI_scrollbar>(h);
    return b ? b->getPosition() : 0;
}
void setScrollBarPosition(GUIWidget& h, int32_t v) {
    if (auto* b = as<GUI_scrollbar>(h)) b->setPosition(v, true, false);
}
int32_t scrollBarMax(const GUIWidget& h) {
    auto* b = as<GUI_scrollbar>(h);
    return b ? b->getMax() : 0;
}
void setScrollBarMax(GUIWidget& h, int32_t v) {
    if (auto* b = as<GUI_scrollbar>(h)) b->setMax(v);
}

void progressSetMax(GUIWidget& h, int32_t v) {
    if (auto* p = as<GUI_progressbar>(h)) p->setMax(v);
}
void progressSetMin(GUIWidget& h, int32_t v) {
    if (auto* p = as<GUI_progressbar>(h)) p->setMin(v);
}
void progressSetPosition(GUIWidget& h, int32_t v) {
    if (auto* p = as<GUI_progressbar>(h)) p->setPos(v);
}
// Stored x 256: an arithmetic shift gives the script's value back.
int32_t progressGetMax(GUIWidget& h) {
    auto* p = as<GUI_progressbar>(h);
    return p ? p->getRawMax() >> 8 : 0;
}
// The shift drops the fraction: a raw 2560 answers 10, and a raw 300 answers 1. The setters above
// pass the script's value on unscaled.
int32_t progressGetPosition(GUIWidget& h) {
    auto* p = as<GUI_progressbar>(h);
    return p ? p->getRawPos() >> 8 : 0;
}

// A null widget becomes an empty handle, not nil, so a script has to ask "IsValid" instead of
// comparing with nil.
luabind::object widgetToLua(lua_State* L, Widget* widget) { return luabind::object(L, GUIWidget(widget)); }

}  // namespace

void registerGUIWidgetLua(lua_State* L) {
    // Without a state nothing is bound, and the handle maker at the end is not installed either.
    if (!L) return;
    using luabind::class_;
    using luabind::constructor;
    luabind::object modes = luabind::newtable(L);
    // The casts store plain Lua numbers, which scripts can pass straight to "Edit_SetEditMode".
    modes["EDITMODE_NORMAL"] = static_cast<int>(EDITMODE_NORMAL);
    modes["EDITMODE_ACCOUNT"] = static_cast<int>(EDITMODE_ACCOUNT);
    modes["EDITMODE_PASSWORD"] = static_cast<int>(EDITMODE_PASSWORD);
    modes["EDITMODE_NUMBER"] = static_cast<int>(EDITMODE_NUMBER);
    luabind::globals(L)["EDITMODE"] = modes;

    // Held in a variable because the class is put together in two places before it is bound: here
    // and in bindMoreMembers.
    auto widget = class_<GUIWidget>("GUIWidget");
    widget.def(constructor<>())
        .def(constructor<const GUIWidget&>())
        .def("__eq", static_cast<bool (*)(const GUIWidget&, const GUIWidget&)>(
                         [](const GUIWidget& a, const GUIWidget& b) { return a == b; }))
        .def("IsValid", &isValid)
        .def("GetName", &getName)
        .property("Caption", &getCaption, &setCaption)
        .property("Prompt", &getPrompt, &setPrompt)
        .property("Style", &getStyle, &setStyle)
        .property("Font", &getFont, &setFont)
        .property("Color", &getColor, &setColor)
        .property("Show", &getShow, &setShow)
        .property("Enable", &getEnable, &setEnable)
        .property("AcceptDrag", &getAcceptDrag, &setAcceptDrag)
        .property("WindowZ", &getWindowZ, &setWindowZ)
        .property("CapAlignH", &getCapAlignH, &setCapAlignH)
        .property("CapAlignV", &getCapAlignV, &setCapAlignV)
        .def("GetHyperText", &getHyperText)
        .def("SetOwnerDlgPromptDirty", &setOwnerDlgPromptDirty)
        .def("GetCtrlRect", &getCtrlRect)
        .def("GetCtrlAlign", &getCtrlAlign)
        .def("ResetCtrlRect", &resetCtrlRect)
        .def("SetImage", &setImage)
        .def("Client2Screen", &client2Screen)
        .def("Screen2Client", &screen2Client)
        .def("GetScreenRect", &getScreenRect)
        .def("setWidgetColor", &setWidgetColor)
        .property("CheckBox_Checked", &checkBoxChecked, &setCheckBoxChecked)
        .property("CheckBox_AutoCheck", &checkBoxAutoCheck, &setCheckBoxAutoCheck)
        .property("Edit_MultiLine", &editMultiLine, &setEditMultiLine)
        .property("Edit_AutoReturn", &editAutoReturn, &setEditAutoReturn)
        .property("Edit_MaxLength", &editMaxLength, &setEditMaxLength)
        .def("Edit_SelectAll", &editSelectAll)
        .def("Edit_ShowScrollBar", &editShowScrollBar)
        .def("Edit_GetScrollBar", &editGetScrollBar)
        .def("Edit_SetEditMode", &editSetEditMode)
        .property("Edit_Focus", &editFocus, &setEditFocus)
        .property("ScrollBar_Position", &scrollBarPosition, &setScrollBarPosition)
        .property("ScrollBar_Max", &scrollBarMax, &setScrollBarMax)
        .def("Progressbar_setMax", &progressSetMax)
        .def("Progressbar_setMin", &progressSetMin)
        .def("Progressbar_setPosition", &progressSetPosition)
        .def("Progressbar_getMax", &progressGetMax)
        .def("Progressbar_getPosition", &progressGetPosition);
    // Has to run before the module expression below, which is what registers the class in the
    // state; members added after that would not reach Lua.
    guiwidget::bindMoreMembers(widget);

    // With no module name both classes land in the global table. The comma is luabind's operator
    // that joins the two into one scope, so they are registered together.
    luabind::module(L)[(class_<GUICtrlRect>("GUICtrlRect")
                            .property("x", &proxyGet<0>, &proxySet<0>)
                            .property("y", &proxyGet<1>, &proxySet<1>)
                            .property("z", &proxyGet<2>, &proxySet<2>)
                            .property("w", &proxyGet<3>, &proxySet<3>)
                            .def("get", &proxyGetAt)
                            .def("set", &proxySetAt),
                        widget)];
    // Comes after the binding because widgetToLua makes a GUIWidget value, which luabind can only
    // do once that class is registered.
    setPromptWidgetToLua(&widgetToLua);
}

}  // namespace vexel::engine
