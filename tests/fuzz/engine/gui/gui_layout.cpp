// Layout files from outside, loaded into a dialog through CDlgBase::load:
// whichever dialect the bytes choose, the dialog gets the controls it can
// make, saving it writes a file, and nothing crashes or leaks. The same
// bytes then go through CDlgMgr::LoadGUI as Lua dialogs: a new dialog, a
// second load of the same root id (the reload in place), a multi-instance
// load, and fragments merged into the containers of a dialog that exists;
// no Lua dialog stays in the map after its dialog went.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/GuiFuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/scripting/DlgLua.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/scene/files/SceneClasses.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/KernelFiles.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::writeGuiFuzzFile("/fuzzlayout", "layout.xml", data, size);
    engine::GUIManager* gui = fuzzing::guiFuzzScreen();
    {
        auto* dialog = new engine::CDlgBase;
        if (dialog->load("/fuzzlayout/layout.xml", false)) {
            dialog->save("/fuzzlayout/saved.xml");
            dialog->OnResize(true);
            engine::CDlgMgr::getInstance()->DestroyDlg(dialog);
        } else {
            delete dialog;
        }
    }
    engine::CDlgMgr* manager = engine::CDlgMgr::getInstance();
    // Containers a fragment may name: "host" (a root) and "panel" (a child
    // window).
    if (engine::CDlgLua* host =
            manager->CreateDlgLua("host", "", "", engine::GuiRect{0, 0, 400, 300}, engine::GuiRect{}, 3, false, false))
        host->createCtrl("window", "", "panel", "", engine::GuiRect{10, 10, 100, 100}, engine::GuiRect{}, nullptr, 3);
    manager->LoadGUI("/fuzzlayout/layout.xml", false);
    manager->LoadGUI("/fuzzlayout/layout.xml", false);
    manager->LoadGUI("/fuzzlayout/layout.xml", true);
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
