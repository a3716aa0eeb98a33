// The dialog manager's GUI-event routing and its Lua dialogs by name.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/popups/Prompt.h"
#include "engine/gui/scripting/DlgLua.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

namespace {

// The kernel open flags of LoadGUI's layout: read.
constexpr int kLoadGuiOpenFlags = 1;
// How long the mouse rests on a control before its prompt shows.
constexpr float kPromptDelaySeconds = 0.25f;

const bool kSinkInstalled = [] {
    installDialogEventSink();
    return true;
}();

bool isClass(const Widget* widget, const char* className) {
    const char* name = widget->getClassName();
    return name && std::strcmp(name, className) == 0;
}

// Names the event for the script call adapter while the handlers run.
struct RoutedEventScope {
    explicit RoutedEventScope(const GuiQueuedEvent* event) { dlglua::setRoutedEvent(event); }
    ~RoutedEventScope() { dlglua::setRoutedEvent(nullptr); }
};

// Dialogs whose OnDestroy runs: a handler that destroys its own dialog by
// name again must not start a second destruction.
std::vector<uint32_t>& dialogsBeingDestroyed() {
    static std::vector<uint32_t> handles;
    return handles;
}

// Dialogs inside LoadGUI's loadDocument, and those of them a script asked
// to destroy meanwhile: the load still runs on the dialog, so it goes when
// the load is over.
struct LoadingDialog {
    uint32_t handle;
    bool destroyAsked;
};
std::vector<LoadingDialog>& dialogsLoading() {
    static std::vector<LoadingDialog> loading;
    return loading;
}

bool contains(const std::vector<uint32_t>& handles, uint32_t handle) {
    return std::find(handles.begin(), handles.end(), handle) != handles.end();
}

// OnDestroy, then DestroyDlg; once per dialog even when OnDestroy asks for
// its own destruction again.
void destroyLua(CDlgMgr& manager, CDlgLua* dialog) {
    const uint32_t handle = dialog->getDlgHandle();
    std::vector<uint32_t>& busy = dialogsBeingDestroyed();
    if (contains(busy, handle)) return;
    busy.push_back(handle);
    dialog->OnDestroy();
    busy.erase(std::find(busy.begin(), busy.end(), handle));
    // OnDestroy may have deleted it some other way; its destructor has then
    // taken it out of every list and of the map.
    if (CDlgBase::fromDlgHandle(handle) != dialog) return;
    // The destructor erases the map entry with the other references.
    manager.DestroyDlg(dialog);
}

}  // namespace

void installDialogEventSink() {
    (void)kSinkInstalled;
    setGuiEventSink([](const GuiQueuedEvent& event) { CDlgMgr::getInstance()->ProcessGUIEvent(&event); });
}

// --- GUI events -------------------------------------------------------------------------

int32_t CDlgMgr::ProcessGUIEvent(const GuiQueuedEvent* event) {
    if (!event) return 0;
    Widget* sender = event->sender.get();
    const int32_t type = static_cast<int32_t>(event->Type);
    {
        RoutedEventScope routed(event);
        if (kernel::ScriptEventMgr::getInstance().fireGUIEvent(sender ? sender->getObjectName() : nullptr, *event))
            return kDlgHandled;
    }
    // Looked up after the scripts ran: a handler may have deleted the dialog.
    CDlgBase* dialog = CDlgBase::ownerOf(sender);

    if (type == GUIEVENT_MOUSEDRAG_BEGIN) CDlgPrompt::HidePrompt();
    if (type >= GUIEVENT_MOUSECLICK && _pActivePopup && _pActivePopup != dialog) _pActivePopup->Show(false, false);

    if (sender && sender->getClassName()) {
        auto play = [this](int32_t sound) {
            if (_pfnPlaySound) _pfnPlaySound(sound);
        };
        if (type == GUIEVENT_MOUSECLICK && isClass(sender, "GUI_button")) {
            const int32_t own = sender->getClickSound();
            play(own != 0 ? own : _nSoundButtonClick);
        } else if (type == GUIEVENT_MOUSECLICK && isClass(sender, "GUI_cell")) {
            play(_nSoundCellClick);
        } else if (type == GUIEVENT_MOUSEON) {
            if (isClass(sender, "GUI_button")) play(_nSoundButtonHover);
            if (dialog) {
                // The dialog fills the prompt when it shows; the dialog itself
                // does not see the event.
                dialog->_nPromptData1 = event->Data1;
                dialog->_nPromptData2 = event->Data2;
                dialog->_pPromptWidget = sender;
                CDlgPrompt::GetInstance()->ShowWidgetPrompt(sender, kPromptDelaySeconds);
                return kDlgHandled;
            }
            if (sender->getPromptW().empty()) {
                CDlgPrompt::HidePrompt();
                return 0;
            }
            GUIPrompt prompt;
            prompt.parseText(sender->getPromptW());
            prompt._Rect = sender->getScreenRect();
            CDlgPrompt::GetInstance()->ShowPrompt(prompt, nullptr, nullptr, kPromptDelaySeconds);
            return 0;
        } else if (type == GUIEVENT_MOUSELEAVE) {
            CDlgPrompt::HidePrompt();
        }
    }

    if (!dialog) return 0;
    const uint32_t dialogHandle = dialog->getDlgHandle();
    if (dialog->ProcessMsg(*event) == kDlgHandled) return kDlgHandled;
    // The handler may have deleted its own dialog.
    dialog = CDlgBase::fromDlgHandle(dialogHandle);

    if (type == GUIEVENT_MOUSERIGHTCLICK && dialog && dialog->_pWindow.get() == sender && !dialog->_bAlwaysShow)
        dialog->Show(false, true);

    if (type == GUIEVENT_MOUSEDRAG) {
        // Data1 names the dragged widget by its handle, never as a pointer;
        // Data2 packs the drop point as two signed 16-bit values.
        Widget* dragged = Widget::fromHandle(static_cast<uint32_t>(event->Data1));
        if (CDlgBase* source = CDlgBase::ownerOf(dragged)) {
            const auto packed = static_cast<uint32_t>(event->Data2);
            source->onDragItemFromHere(dragged, sender, static_cast<int16_t>(packed & 0xFFFFu),
                                       static_cast<int16_t>(packed >> 16));
        }
    }
    return kDlgHandled;
}

// --- Lua dialogs by name -------------------------------------------------------------------

void CDlgMgr::registerLuaDlg(CDlgLua* dialog) {
    const char* name = dialog && dialog->_pWindow ? dialog->_pWindow->getObjectName() : nullptr;
    if (!name) return;
    _mapLuaDlg[name] = dialog;
}

CDlgLua* CDlgMgr::GetDlgLua(const char* name) {
    if (!name) return nullptr;
    auto it = _mapLuaDlg.find(name);
    return it == _mapLuaDlg.end() ? nullptr : dynamic_cast<CDlgLua*>(it->second);
}

void CDlgMgr::destroyLuaDlg(const char* name) {
    CDlgLua* dialog = GetDlgLua(name);
    if (!dialog) return;
    for (LoadingDialog& loading : dialogsLoading()) {
        if (loading.handle != dialog->getDlgHandle()) continue;
        loading.destroyAsked = true;
        return;
    }
    destroyLua(*this, dialog);
}

CDlgLua* CDlgMgr::CreateDlgLua(const char* id, const char* caption, const char* prompt, const GuiRect& rect,
                               const GuiRect& align, int32_t windowZ, bool movable, bool modal) {
    auto* dialog = new CDlgLua;
    dialog->_bModal = modal;
    dialog->createCtrl("window", caption, id, prompt, rect, align, nullptr, windowZ);
    GUI_window* root = dialog->getRootWindow();
    if (!root) {
        kernel::logError("[CDlgMgr::CreateDlgLua] can't create the root window %s.\r\n", id ? id : "");
        delete dialog;
        return nullptr;
    }
    root->setMovable(movable);
    addDialog(dialog, modal);
    registerLuaDlg(dialog);
    return dialog;
}

CDlgLua* CDlgMgr::LoadGUI(const char* path, bool multiInstance) {
    const char* shown = path ? path : "";
    TiXmlDocument document;
    const CDlgBase::LayoutRead read = CDlgBase::readLayoutDocument(path, kLoadGuiOpenFlags, document);
    if (read == CDlgBase::LayoutRead::kNotOpened) {
        kernel::logError("CDlgMgr::LoadGUI(%s),open failed.\r\n", shown);
        return nullptr;
    }
    if (read == CDlgBase::LayoutRead::kTooDeep) {
        kernel::logError("CDlgMgr::LoadGUI(%s), nests elements deeper than %d levels; refused.\r\n", shown,
                         CDlgBase::kMaxLayoutNesting);
        return nullptr;
    }
    TiXmlElement* first = document.FirstChildElement();
    if (!first) {
        kernel::logError("CDlgMgr::LoadGUI(%s),no root element.\r\n", shown);
        return nullptr;
    }

    if (first->Attribute("parent")) {
        // A fragment: each root-level element goes into the container it
        // names, in that container's dialog.
        for (TiXmlElement* element = first; element; element = element->NextSiblingElement()) {
            const char* parentName = element->Attribute("parent");
            Container* parent =
                parentName ? dynamic_cast<Container*>(kernel::l3Kernel_FindObject(parentName)) : nullptr;
            if (!parent) {
                kernel::logError("CDlgMgr::LoadGUI(%s), can't find parent<%s>\r\n", shown,
                                 parentName ? parentName : "");
                continue;
            }
            CDlgBase* owner = CDlgBase::ownerOf(parent);
            if (!owner) {
                kernel::logError("CDlgMgr::LoadGUI(%s), parent<%s> ownerdlg is null.\r\n", shown, parentName);
                continue;
            }
            owner->_bReload = true;
            owner->readCtrl(element, parent);
            owner->_bReload = false;
        }
        return nullptr;
    }

    char folder[1024] = {0};
    kernel::l3Kernel_ExtractPath(shown, folder, sizeof folder);
    kernel::l3Kernel_PushDir();
    kernel::l3Kernel_SetCurrentDirectory(folder);
    const char* id = first->Attribute("id");
    CDlgLua* dialog = !multiInstance && id ? GetDlgLua(id) : nullptr;
    const bool reused = dialog != nullptr;
    if (reused) {
        dialog->_bReload = true;
    } else {
        dialog = new CDlgLua;
        dialog->_bMultiInstance = multiInstance;
    }
    const uint32_t handle = dialog->getDlgHandle();
    std::vector<LoadingDialog>& loading = dialogsLoading();
    loading.push_back({handle, false});
    const bool loaded = dialog->loadDocument(document);
    kernel::l3Kernel_PopDir();
    auto entry =
        std::find_if(loading.begin(), loading.end(), [handle](const LoadingDialog& l) { return l.handle == handle; });
    const bool destroyAsked = entry->destroyAsked;
    loading.erase(entry);
    // Scripts run during the load reach the dialog only by name, which
    // defers its destruction to here.
    if (CDlgBase::fromDlgHandle(handle) != dialog) return nullptr;
    if (destroyAsked) {
        destroyLua(*this, dialog);
        return nullptr;
    }
    if (reused) {
        // Later createCtrl calls must make controls again, not reuse them. A
        // failed reload leaves the registered dialog as it was: it is still
        // in the lists and the map, so it is never deleted here.
        dialog->_bReload = false;
        return loaded ? dialog : nullptr;
    }
    if (!loaded) {
        DestroyDlg(dialog);
        return nullptr;
    }
    return dialog;
}

}  // namespace vexel::engine
