// Layout files from outside, loaded as Lua dialogs through CDlgMgr::LoadGUI:
// a new dialog, a second load of the same root id (the reload in place), a
// multi-instance load, and fragments merged into the named containers of a
// dialog that exists. Whatever the bytes, nothing crashes, nothing stays
// registered after its dialog went, and nothing leaks.
#include "FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gui/DlgLua.h"
#include "engine/gui/DlgMgr.h"
#include "engine/gui/GUIManager.h"
#include "engine/gui/GuiClasses.h"
#include "engine/gui/Manager.h"
#include "engine/scene/SceneClasses.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "vfs/KernelFiles.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static std::string hostFile = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        engine::registerGuiClasses();
        char folder[] = "/tmp/gui_lua_layout_XXXXXX";
        const char* made = mkdtemp(folder);
        kernel::l3Kernel_CreateDirectory("/fuzzlualayout");
        kernel::l3Kernel_Mount("/fuzzlualayout", kernel::kMountHostFolder, made ? made : "/tmp");
        return std::string(made ? made : "/tmp") + "/layout.xml";
    }();
    {
        std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    engine::GUIManager* gui = engine::GUIManager::getInstance();
    gui->setManager(gui);
    gui->setRect(0, 0, 800, 600);
    engine::CDlgMgr* manager = engine::CDlgMgr::getInstance();
    // Containers a fragment may name: "host" (a root) and "panel" (a child
    // window).
    if (engine::CDlgLua* host =
            manager->CreateDlgLua("host", "", "", engine::GuiRect{0, 0, 400, 300}, engine::GuiRect{}, 3, false, false))
        host->createCtrl("window", "", "panel", "", engine::GuiRect{10, 10, 100, 100}, engine::GuiRect{}, nullptr, 3);
    const char* path = "/fuzzlualayout/layout.xml";
    manager->LoadGUI(path, false);
    manager->LoadGUI(path, false);
    manager->LoadGUI(path, true);
    manager->relayoutAll(true);
    // Queued events hold their senders.
    engine::GuiQueuedEvent event;
    while (gui->popEvent(event)) {
    }
    manager->destroyAll();
    if (!manager->_mapLuaDlg.empty()) std::abort();
    engine::GUIManager::deleteInstance();
    return 0;
}
