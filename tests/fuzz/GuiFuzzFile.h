#pragma once
// GUI fuzz targets read their input as a file of the kernel's file tree:
// the scene and GUI classes are registered once, and each input is written
// under the given name in a temporary host folder mounted on the given
// folder (FuzzFiles.h). The screen's GUI manager is then made ready at
// 800 x 600.
#include "FuzzFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace fuzzing {

// Writes the input to <mount>/<name> and returns that path in the tree.
inline std::string writeGuiFuzzFile(const char* mount, const char* name, const uint8_t* data, size_t size) {
    using namespace vexel;
    static const bool registered = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        engine::registerGuiClasses();
        return true;
    }();
    (void)registered;
    return writeFuzzFile(mount, name, data, size);
}

inline vexel::engine::GUIManager* guiFuzzScreen() {
    vexel::engine::GUIManager* gui = vexel::engine::GUIManager::getInstance();
    gui->setManager(gui);
    gui->setRect(0, 0, 800, 600);
    return gui;
}

}  // namespace fuzzing
