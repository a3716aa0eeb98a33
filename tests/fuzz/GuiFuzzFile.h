#pragma once
// GUI fuzz targets read their input as a file of the kernel's file tree:
// the scene and GUI classes are registered once, a temporary host folder is
// mounted on the given folder, and each input is written there under the
// given name. The screen's GUI manager is then made ready at 800 x 600.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "engine/gui/GUIManager.h"
#include "engine/gui/GuiClasses.h"
#include "engine/scene/SceneClasses.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "vfs/KernelFiles.h"

namespace fuzzing {

// Writes the input to <mount>/<name> and returns that path in the tree.
inline std::string writeGuiFuzzFile(const char* mount, const char* name, const uint8_t* data, size_t size) {
    using namespace vexel;
    static const std::string hostFolder = [mount] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        engine::registerGuiClasses();
        char folder[] = "/tmp/gui_fuzz_XXXXXX";
        const char* made = mkdtemp(folder);
        kernel::l3Kernel_CreateDirectory(mount);
        kernel::l3Kernel_Mount(mount, kernel::kMountHostFolder, made ? made : "/tmp");
        return std::string(made ? made : "/tmp");
    }();
    std::ofstream out(hostFolder + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return std::string(mount) + "/" + name;
}

inline vexel::engine::GUIManager* guiFuzzScreen() {
    vexel::engine::GUIManager* gui = vexel::engine::GUIManager::getInstance();
    gui->setManager(gui);
    gui->setRect(0, 0, 800, 600);
    return gui;
}

}  // namespace fuzzing
