/*
 * Builds a dialog's widgets, keeps each control's layout rectangle and alignment flags in a map
 * keyed by name, and recomputes the widget rectangles when a parent changes size. Loading runs
 * from Create through load, which reads and parses the layout and then hands it to loadDocument to
 * make the controls and register the dialog. createCtrl makes a widget together with its map
 * entry, or updates the existing pair while _bReload is set. Later calls find controls through
 * that map, and _pWindow is the root whose size the layout pass starts from. Live dialogs are also
 * listed by number, so a handle kept elsewhere can be resolved without holding a pointer.
 */
#include "engine/gui/dlg/DlgBase.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/scene/files/SceneIO.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/server/KernelApi.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

namespace {

// One counter for every dialog of the process, so automatic names never
// repeat across dialogs.
int32_t g_autoId = 0;

// The kernel open flags of a layout: read, text.
constexpr int kLayoutOpenFlags = 17;

// Both converters are optional: while one is unset, createPromptInfo passes an empty Lua object in
// its place.
PromptWidgetToLua g_promptWidgetToLua = nullptr;
PromptDialogToLua g_promptDialogToLua = nullptr;

// Live dialogs by number. Never destroyed: dialogs may be deleted during
// exit, after every function-local static is gone.
struct DlgHandles {
    // Zero is not handed out as a handle: numbering starts at 1, and the constructor moves a
    // wrapped counter from 0 back to 1.
    uint32_t next = 1;
    // The pointers are not owned. The constructor enters each dialog and the destructor erases it,
    // so the number of a deleted dialog is no longer found.
    std::unordered_map<uint32_t, CDlgBase*> live;
};
DlgHandles& dlgHandles() {
    static DlgHandles* table = new DlgHandles;
    return *table;
}

// Cut to 32 bits, so the value wraps; take unsigned differences between two times instead of
// comparing them directly.
uint32_t nowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void setPromptWidgetToLua(PromptWidgetToLua convert) { g_promptWidgetToLua = convert; }
void setPromptDialogToLua(PromptDialogToLua convert) { g_promptDialogToLua = convert; }

// --- IntervalTimer ----------------------------------------------------------------

void IntervalTimer::set(uint32_t intervalMs, uint32_t now) {
    interval = intervalMs;
    // A time of 0 stands for "read the clock here", both in this call and in isElapsed.
    last = now != 0 ? now : nowMs();
}

bool IntervalTimer::isElapsed(uint32_t now) {
    if (now == 0) now = nowMs();
    // Strictly more than the interval must have passed: with last 1000 and interval 100, 1100
    // gives false and 1101 gives true. The unsigned subtraction stays right across a clock wrap,
    // as from 0xFFFFFFF0 to 0x10, which counts as 32 ms.
    if (now - last <= interval) return false;
    // The next interval counts from this check and not from the moment it fell due, so a late
    // check fires once instead of catching up.
    last = now;
    return true;
}

// --- construction -----------------------------------------------------------------

CDlgBase::CDlgBase() {
    DlgHandles& table = dlgHandles();
    _hDlg = table.next++;
    if (table.next == 0) table.next = 1;
    table.live[_hDlg] = this;
}

CDlgBase* CDlgBase::fromDlgHandle(uint32_t handle) {
    auto& live = dlgHandles().live;
    auto it = live.find(handle);
    return it == live.end() ? nullptr : it->second;
}

CDlgBase::~CDlgBase() {
    // The handle goes first, so code reached during the teardown below can no longer resolve it to
    // this half-destroyed dialog.
    dlgHandles().live.erase(_hDlg);
    if (CDlgMgr* manager = CDlgMgr::peekInstance()) manager->forget(this);
    if (_pWindow) _pWindow->setOwnerDlg(nullptr);
    // Taken out first: destroying a widget may reach back into the map.
    std::map<std::string, DlgCtrl> ctrls;
    ctrls.swap(_mapCtrl);
    // Controls outside the root's tree (made before the root, on the
    // desktop) too: a widget someone still holds must not name this dialog.
    for (auto& [name, ctrl] : ctrls)
        if (ctrl.widget) ctrl.widget->setOwnerDlg(nullptr);
    // The local map still holds its references during this loop, so a child's entry stays usable
    // even if its parent was destroyed earlier in the loop.
    for (auto& [name, ctrl] : ctrls) destroyCtrlWidget(ctrl.widget.get());
    ctrls.clear();
    _objOnShowFalse = luabind::object();
    _pPromptWidget = nullptr;
    _pWindow = nullptr;
}

// --- virtual operations -----------------------------------------------------------

bool CDlgBase::Create(bool show, bool modal) {
    // This overload reads no layout. The window is optional, and the dialog is registered with the
    // manager either way.
    _bModal = modal;
    if (_pWindow) {
        _pWindow->setTopMost(modal);
        _pWindow->setShow(show);
    }
    CDlgMgr::getInstance()->addDialog(this, modal);
    return true;
}

int32_t CDlgBase::ProcessMsg(const GuiQueuedEvent&) { return kDlgNotHandled; }
int32_t CDlgBase::ProcessKeyDown(int32_t) { return kDlgNotHandled; }
int32_t CDlgBase::ProcessKeyUp(int32_t) { return kDlgNotHandled; }
bool CDlgBase::onDragItemFromHere(Widget*, Widget*, int32_t, int32_t) { return true; }
void CDlgBase::onXmlLoad(TiXmlElement*) {}

void CDlgBase::Show(bool show, bool playSound) {
    // A call that changes nothing stops here, so neither the sound nor the hide callback is
    // repeated.
    if (!_pWindow || _pWindow->isShown() == show) return;
    _pWindow->setShow(show);
    CDlgMgr* manager = CDlgMgr::getInstance();
    int32_t sound = 0;
    if (show) {
        _pWindow->bringToTop();
        sound = manager->_nSoundShow;
    } else {
        // Runs after setShow(false), so the script callback already finds the window hidden.
        onShowFalse();
        sound = manager->_nSoundHide;
    }
    if (playSound && manager->_pfnPlaySound) manager->_pfnPlaySound(sound);
}

void CDlgBase::OnResize(bool moveAlso) {
    if (!_pWindow) return;
    // The root is laid out before its children because their rectangles are computed from its new
    // size. moveAlso governs the root alone; layoutChildren places children by both position and
    // size.
    if (DlgCtrl* root = findCtrl(_pWindow->getObjectName())) layoutCtrl(root, moveAlso);
    layoutChildren(_pWindow.get());
}

bool CDlgBase::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (!widget) return false;
    // The widget's own prompt text wins; the Lua function is asked only when that text is empty.
    const std::u16string& text = widget->getPromptW();
    if (!text.empty()) {
        prompt.parseText(text);
        return true;
    }
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    return kernel::guardedLuaCall("CDlgBase::createPromptInfo", false, [&](lua_State* L) {
        luabind::object function = lua->getGlobal()["lua_createPromptInfo"];
        if (luabind::type(function) != LUA_TFUNCTION) return false;
        luabind::object handle = g_promptWidgetToLua ? g_promptWidgetToLua(L, widget) : luabind::object();
        luabind::object self = g_promptDialogToLua ? g_promptDialogToLua(L, this) : luabind::object();
        luabind::object result = function(self, handle, &prompt);
        // Checked before the cast, because object_cast throws when the value cannot be converted.
        // A wrong return type is logged and counts as no prompt.
        if (!lua->checkType(result, LUA_TBOOLEAN, false, nullptr)) {
            kernel::logError("[CDlgBase::createPromptInfo]: lua_createPromptInfo() return not bool!\r\n");
            return false;
        }
        return luabind::object_cast<bool>(result);
    });
}

// --- layouts ----------------------------------------------------------------------

bool CDlgBase::Create(const char* path, bool show, bool modal, bool designMode) {
    const uint32_t start = nowMs();
    // The mode flags are set before load, since loadDocument passes _bModal on when it registers
    // the dialog.
    _bDesignMode = designMode;
    _bModal = modal;
    if (!load(path, false)) return false;
    // A successful load does not guarantee a root window, as its widget may have failed to be
    // created.
    if (_pWindow) {
        _pWindow->setTopMost(_bModal);
        _pWindow->setShow(show);
    }
    kernel::logInfo("[CDlgBase::Create][%d]Create \"%s\"\r\n", static_cast<int32_t>(nowMs() - start),
                    path ? path : "");
    return true;
}

CDlgBase::LayoutRead CDlgBase::readLayoutDocument(const char* path, int openFlags, TiXmlDocument& document) {
    kernel::l3FileRef file(path, openFlags);
    if (!file) return LayoutRead::kNotOpened;
    const int32_t size = file->GetSize();
    // One byte more than the file holds, for the terminator. A size of 0 or less leaves an empty
    // string, which yields a document without a root.
    std::vector<char> text(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    const int32_t got = size > 0 ? file->Read(text.data(), size) : 0;
    // The end is set by the bytes actually read, which can be fewer than the reported size.
    text[static_cast<size_t>(got > 0 ? got : 0)] = '\0';
    file.release();
    // Tested on the raw text before parsing, because TinyXML recurses for nested elements and deep
    // nesting could exhaust the stack. strlen makes the check cover the same text the parser sees,
    // up to the first zero byte.
    if (!kernel::xmlNestingWithin(text.data(), std::strlen(text.data()), kMaxLayoutNesting)) return LayoutRead::kTooDeep;
    // Layout text is CP936: read as bytes, never as UTF-8.
    document.Parse(text.data(), nullptr, TIXML_ENCODING_LEGACY);
    // A file that does not parse fails like one without a root element,
    // never with half a document.
    if (document.Error()) document.Clear();
    // kRead means only that the text was obtained. After a parse error the document is empty, and
    // loadDocument reports the missing root.
    return LayoutRead::kRead;
}

bool CDlgBase::load(const char* path, bool reload) {
    _sFileName = path ? path : "";
    TiXmlDocument document;
    const LayoutRead read = readLayoutDocument(path, kLayoutOpenFlags, document);
    if (read == LayoutRead::kNotOpened) {
        kernel::logInfo2("[CDlgBase::load]open %s failed\n", _sFileName.c_str());
        return false;
    }
    if (read == LayoutRead::kTooDeep) {
        kernel::logError("[CDlgBase::load]%s nests elements deeper than %d levels; refused.\r\n", _sFileName.c_str(),
                         kMaxLayoutNesting);
        return false;
    }
    // Set only once the layout has been read and cleared again below, so createCtrl reuses
    // controls during this load alone.
    _bReload = reload;
    char folder[1024] = {0};
    kernel::l3Kernel_ExtractPath(_sFileName.c_str(), folder, sizeof folder);
    // Relative paths used while the controls are built start from the layout's own folder; the pop
    // restores the caller's directory whether or not loading succeeded.
    kernel::l3Kernel_PushDir();
    kernel::l3Kernel_SetCurrentDirectory(folder);
    const bool loaded = loadDocument(document);
    kernel::l3Kernel_PopDir();
    _bReload = false;
    return loaded;
}

bool CDlgBase::loadDocument(TiXmlDocument& document) {
    TiXmlElement* root = document.FirstChildElement("window");
    if (!root) {
        kernel::logError("[CDlgBase::load]%s. no root window element\n", _sFileName.c_str());
        return false;
    }
    int version = 0;
    // A missing, non-numeric or zero version selects the old reader.
    if (root->QueryIntAttribute("version", &version) == TIXML_SUCCESS && version != 0)
        readCtrls(&document, nullptr);
    else
        readCtrlOld(&document, nullptr);
    int alwaysShow = 0;
    if (root->QueryIntAttribute("alwayshow", &alwaysShow) == TIXML_SUCCESS && alwaysShow != 0) _bAlwaysShow = true;
    // A reload ends here: registration and the two initialisation hooks belong to the first load.
    // onInitDlg comes last, when the controls exist and the dialog is registered.
    if (_bReload) return true;
    onXmlLoad(root);
    CDlgMgr::getInstance()->addDialog(this, _bModal);
    onInitDlg();
    return true;
}

// --- controls ---------------------------------------------------------------------

std::map<std::string, DlgCtrl>::iterator CDlgBase::lookup(const char* id) {
    if (!id) return _mapCtrl.end();
    if (_bMultiInstance) {
        // Only the names made from this id: "ok" must not find "ok2...".
        const std::string prefix = std::string(id) + kAutoIdPrefix;
        // The map is sorted, so the first key not below the prefix is a match if there is one.
        // Several instances of one id sort as text: the one numbered 10 comes before the one
        // numbered 9, and is the one found.
        auto it = _mapCtrl.lower_bound(prefix);
        if (it != _mapCtrl.end() && startsWith(it->first, prefix)) return it;
    }
    // Also serves multi-instance dialogs: a full name that already carries its number matches no
    // prefix above and is found here exactly.
    return _mapCtrl.find(id);
}

DlgCtrl* CDlgBase::findCtrl(const char* name) {
    auto it = lookup(name);
    return it == _mapCtrl.end() ? nullptr : &it->second;
}

Widget* CDlgBase::GetDlgCtrl(const char* name) {
    // A miss is logged as an error here; use findCtrl where a missing control is normal.
    if (DlgCtrl* ctrl = findCtrl(name)) return ctrl->widget.get();
    kernel::logError("[CDlgBase::GetDlgCtrl] can't find %s.\r\n", name ? name : "(null)");
    return nullptr;
}

void CDlgBase::parentSize(const Widget* parent, int32_t& w, int32_t& h) {
    // Without a parent the GUI manager's own rectangle is the basis, as for a root window placed
    // on the desktop.
    const Widget* basis = parent ? parent : GUIManager::getInstance();
    w = basis->getRect().w;
    h = basis->getRect().h;
}

void CDlgBase::destroyCtrlWidget(Widget* widget) {
    if (!widget) return;
    // The widget's own manager: after the GUI manager went, widgets keep no
    // manager and only references remain to drop.
    if (Manager* manager = widget->getManager()) manager->destroyWidget(widget);
}

// On a reload, a control with the same id and class keeps its widget and takes the new placement
// and prompt; otherwise a new one is made. The result points into _mapCtrl and stays valid until
// that entry is erased. It is null when the widget cannot be made or the element would contain
// itself.
DlgCtrl* CDlgBase::createCtrl(const char* type, const char* caption, const char* id, const char* prompt,
                              const GuiRect& rect, const GuiRect& align, Container* parent, int32_t windowZ) {
    if (!type) type = "";
    const bool hasId = id && *id;
    if (_bReload && hasId) {
        auto it = lookup(id);
        if (it != _mapCtrl.end()) {
            DlgCtrl& ctrl = it->second;
            Widget* widget = ctrl.widget.get();
            const char* className = widget ? widget->getClassName() : nullptr;
            // Type "button" matches class "GUI_button". On any other class the old widget and its
            // entry are removed, and a new control is made below.
            if (className && std::string(className) == std::string("GUI_") + type) {
                if (parent && parent != widget->getParent()) {
                    // A layout that names a control again inside itself
                    // would make the tree a loop: that element is left out.
                    for (const Widget* up = parent; up != nullptr; up = up->getParent()) {
                        if (up != widget) continue;
                        kernel::logError("[CDlgBase::createCtrl]%s: control \"%s\" is named again inside itself; "
                                         "that element is left out.\r\n",
                                         _sFileName.c_str(), id);
                        return nullptr;
                    }
                    WidgetRef keep(widget);
                    if (Container* old = widget->getParent()) old->removeChild(widget);
                    parent->addChild(widget);
                }
                ctrl.rect = rect;
                ctrl.align = align;
                int32_t pw = 0, ph = 0;
                parentSize(parent, pw, ph);
                const GuiRect real = calcCtrlRect(rect, align, pw, ph);
                widget->setRect(real.x, real.y, real.w, real.h);
                // A reused widget loses its click listener too, so listeners have to be attached
                // again after a reload.
                widget->setClickListener(nullptr);
                widget->setPrompt(prompt);
                return &ctrl;
            }
            destroyCtrlWidget(widget);
            _mapCtrl.erase(it);
        }
    }

    char autoId[64];
    std::snprintf(autoId, sizeof autoId, "%s%d)", kAutoIdPrefix, g_autoId++);
    std::string name = hasId ? std::string(id) : std::string();
    // A control without an id is named by the suffix alone. One with an id gets the suffix only in
    // a multi-instance dialog, which lets the same layout id occur more than once.
    if (!hasId || _bMultiInstance) name += autoId;

    // The first window made becomes the root; later windows are ordinary controls. Controls given
    // no parent go under the root once it exists.
    const bool becomesRoot = std::strcmp(type, "window") == 0 && !_pWindow;
    if (!parent) parent = _pWindow.get();

    DlgCtrl ctrl;
    ctrl.rect = rect;
    ctrl.align = align;
    ctrl.enable = true;
    int32_t pw = 0, ph = 0;
    parentSize(parent, pw, ph);
    const GuiRect real = calcCtrlRect(rect, align, pw, ph);
    Widget* widget =
        GUIManager::getInstance()->createWidget(type, name.c_str(), caption ? caption : "", parent, real, windowZ);
    // Nothing has been stored yet, so a failed creation leaves no map entry behind.
    if (!widget) return nullptr;
    ctrl.widget = widget;
    widget->setClickListener(nullptr);
    widget->setPrompt(prompt);
    widget->setOwnerDlg(this);
    if (becomesRoot) _pWindow = utils::AutoRef<GUI_window>(widget);
    DlgCtrl& stored = _mapCtrl[name];
    stored = std::move(ctrl);
    return &stored;
}

bool CDlgBase::DelCtrl(Widget* widget) {
    if (!widget) return false;
    // Keeps the widget alive to the end of the call, even if the map entry held the last other
    // reference.
    WidgetRef keep(widget);
    const char* name = widget->getObjectName();
    auto it = name ? _mapCtrl.find(name) : _mapCtrl.end();
    if (it == _mapCtrl.end()) {
        // A widget without an entry is still destroyed; false says only that it was not one of
        // this dialog's controls.
        destroyCtrlWidget(widget);
        return false;
    }
    if (_pWindow.get() == widget) {
        widget->setOwnerDlg(nullptr);
        _pWindow = nullptr;
    }
    destroyCtrlWidget(it->second.widget.get());
    _mapCtrl.erase(it);
    return true;
}

bool CDlgBase::IsShow() const { return _pWindow && _pWindow->isShown(); }

void CDlgBase::BringToTop() {
    if (IsShow()) _pWindow->bringToTop();
}

DlgCtrl* CDlgBase::ResetCtrlRect(const char* name, bool moveAlso) {
    DlgCtrl* ctrl = findCtrl(name);
    if (ctrl) layoutCtrl(ctrl, moveAlso);
    return ctrl;
}

bool CDlgBase::SetCtrlImage(const char* name, const char* file, int32_t x, int32_t y, int32_t w, int32_t h) {
    DlgCtrl* ctrl = findCtrl(name);
    if (!ctrl) return false;
    // Recorded before any loading, so the entry keeps the image and its rectangle even without a
    // device or texture. The true result means the control exists, not that the image loaded.
    ctrl->image = file ? file : "";
    ctrl->imageRect[0] = static_cast<float>(x);
    ctrl->imageRect[1] = static_cast<float>(y);
    ctrl->imageRect[2] = static_cast<float>(w);
    ctrl->imageRect[3] = static_cast<float>(h);
    auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    Widget* widget = ctrl->widget.get();
    if (device && widget && file) {
        if (glrender::ITexture* texture = Widget::loadTexture(device, file)) {
            widget->setImageTexture(texture);
            widget->setRenderMode(kSkinNormal);
            // The four states share one image rectangle, so the control looks the same when
            // hovered, pressed or disabled.
            widget->setNormalImageRect(x, y, w, h);
            widget->setMouseOnImageRect(x, y, w, h);
            widget->setDisableImageRect(x, y, w, h);
            widget->setMouseDownImageRect(x, y, w, h);
        }
    }
    return true;
}

void CDlgBase::setPosition(int32_t x, int32_t y) {
    if (!_pWindow) return;
    GuiRect rect = _pWindow->getRect();
    rect.x = x;
    rect.y = y;
    if (DlgCtrl* root = findCtrl(_pWindow->getObjectName())) {
        root->rect = rect;
        // The stored rectangle now holds final pixels, so the alignment is cleared; otherwise the
        // next layout would apply the flags to them again. From then on the root keeps this
        // position and size when its parent changes.
        root->align = GuiRect{};
    }
    _pWindow->setRect(rect.x, rect.y, rect.w, rect.h);
}

void CDlgBase::onShowFalse() {
    // No callback set is the normal case and ends quietly here.
    if (luabind::type(_objOnShowFalse) != LUA_TFUNCTION) return;
    kernel::guardedLuaCall("CDlgBase::onShowFalse", [&](lua_State*) { _objOnShowFalse(); });
}

// --- layout arithmetic ------------------------------------------------------------

GuiRect CDlgBase::calcCtrlRect(const GuiRect& rect, const GuiRect& align, int32_t parentW, int32_t parentH) {
    // Layout values come from files: products and sums wrap like 32-bit
    // machine arithmetic instead of overflowing.
    auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); };
    // Flag 4 makes the value ten-thousandths of the parent: 2500 in a parent of 800 gives 200. The
    // product wraps to 32 bits before the division.
    auto base = [&](int32_t value, int32_t flags, int32_t parent) {
        return (flags & 4) ? wrap(int64_t(parent) * value) / 10000 : value;
    };
    auto position = [&](int32_t value, int32_t flags, int32_t parent) {
        int32_t offset = 0;
        // The low two bits choose where a position is measured from. In a parent 800 wide, -100
        // with flag 1 gives 700, from the far edge, and -50 with flag 2 gives 350, from the
        // middle.
        switch (flags & 3) {
            case 1: offset = parent; break;
            case 2:
            case 3: offset = parent >> 1; break;
            default: break;
        }
        return wrap(int64_t(base(value, flags, parent)) + offset);
    };
    auto size = [&](int32_t value, int32_t flags, int32_t parent) {
        // For a size, only flag 1 adds the parent's extent: -20 in a parent of 800 gives 780.
        // Combined with flag 4 as 5, -2500 becomes -200 and then 600. The middle flags add
        // nothing.
        const int32_t offset = (flags & 3) == 1 ? parent : 0;
        return wrap(int64_t(base(value, flags, parent)) + offset);
    };
    return GuiRect{position(rect.x, align.x, parentW), position(rect.y, align.y, parentH), size(rect.w, align.w, parentW),
                   size(rect.h, align.h, parentH)};
}

void CDlgBase::layoutCtrl(DlgCtrl* ctrl, bool moveAlso) {
    if (!ctrl || !ctrl->widget) return;
    Widget* widget = ctrl->widget.get();
    Container* parent = widget->getParent();
    if (!parent) return;
    const GuiRect& box = parent->getRect();
    // A parent without area would collapse proportional controls, so they keep their last
    // rectangle.
    if (box.w <= 0 || box.h <= 0) return;
    GuiRect real = calcCtrlRect(ctrl->rect, ctrl->align, box.w, box.h);
    // Without moveAlso only the size is recomputed, and the widget stays where it currently is.
    if (!moveAlso) {
        real.x = widget->getRect().x;
        real.y = widget->getRect().y;
    }
    widget->setRect(real.x, real.y, real.w, real.h);
}

void CDlgBase::layoutChildren(Widget* widget) {
    auto* container = dynamic_cast<Container*>(widget);
    if (!container) return;
    for (int32_t layer = 0; layer < kWindowLayers; ++layer) {
        // A copy: a child's resize may add or remove children of its own.
        const WidgetList children = container->getChildren(layer);
        for (const WidgetRef& child : children) {
            const char* name = child->getObjectName();
            DlgCtrl* ctrl = name ? findCtrl(name) : nullptr;
            // A child this dialog has no entry for is skipped together with everything below it.
            if (!ctrl) continue;
            layoutCtrl(ctrl, true);
            const char* className = ctrl->widget->getClassName();
            // Only nested windows are descended into; children of other containers keep their
            // rectangles. The child was resized just above, so its own children are measured
            // against the new size.
            if (className && std::strcmp(className, "GUI_window") == 0) layoutChildren(ctrl->widget.get());
        }
    }
}

}  // namespace vexel::engine
