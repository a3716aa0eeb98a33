// Layout files from outside, loaded into a dialog through CDlgBase::load:
// whichever dialect the bytes choose, the dialog gets the controls it can
// make, saving it writes a file, and nothing crashes or leaks.
#include "FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gui/DlgBase.h"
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
    // The initialiser runs on the first input only: class registration, the temporary folder and
    // its mount then serve the whole process, and later inputs just rewrite the same file.
    static std::string hostFile = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        engine::registerGuiClasses();
        // mkdtemp replaces the X's in place, so this must be a writable array; if it fails, both
        // the mount and the returned path fall back to /tmp.
        char folder[] = "/tmp/gui_layout_XXXXXX";
        const char* made = mkdtemp(folder);
        kernel::l3Kernel_CreateDirectory("/fuzzlayout");
        kernel::l3Kernel_Mount("/fuzzlayout", kernel::kMountHostFolder, made ? made : "/tmp");
        return std::string(made ? made : "/tmp") + "/layout.xml";
    }();
    {
        // The inner scope closes and flushes the stream before load reads the file through the
        // mount; truncation keeps a longer earlier input from leaving its tail.
        std::ofstream out(hostFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }

    // Set up on every call, since the instance is deleted at the end of each input.
    engine::GUIManager* gui = engine::GUIManager::getInstance();
    gui->setManager(gui);
    gui->setRect(0, 0, 800, 600);
    {
        auto* dialog = new engine::CDlgBase;
        // A loaded dialog is given up through the dialog manager, one that failed to load is
        // deleted directly.
        if (dialog->load("/fuzzlayout/layout.xml", false)) {
            dialog->save("/fuzzlayout/saved.xml");
            dialog->OnResize(true);
            engine::CDlgMgr::getInstance()->DestroyDlg(dialog);
        } else {
            delete dialog;
        }
    }
    // Queued events hold their senders.
    engine::GuiQueuedEvent event;
    while (gui->popEvent(event)) {
    }
    engine::CDlgMgr::getInstance()->destroyAll();
    engine::GUIManager::deleteInstance();
    return 0;
}
