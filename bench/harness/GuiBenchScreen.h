/*
 * Builds a complete GUI environment in one constructor, and a benchmark gets it by deriving from
 * the struct or holding one. Classes are registered first, because the view and the root are later
 * created by class name. The host folder is then filled and mounted, the view opens and yields the
 * device, and fonts, shaders and the caller's hook use that device or follow it. The GUI manager
 * comes last, since it needs the view, the root and the mounted style file. A failed check ends
 * the process with status 1, so later code need not test the members.
 */
#pragma once
// The GUI on the OpenGL device of a headless window for benchmarks: the
// engine's classes registered, a temporary "/data" holding the style text,
// DejaVu Sans as "labelfont", the text shaders, and the GUI manager
// initialised under an Nhud3d root. `prepare` runs with the device before
// the manager reads the style (textures the style names, say).
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "TextShaders.h"
#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"

namespace benchsupport {

// Binary mode writes the bytes unchanged, and an existing file of that name is replaced.
inline void writeHostFile(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct GuiBenchScreen {
    // Members are destroyed in reverse order, so the root reference is dropped before the view's.
    // The gui pointer refers to the shared instance and is not deleted here.
    vexel::utils::AutoRef<vexel::engine::View> view;
    vexel::utils::AutoRef<vexel::engine::Group> root;
    vexel::engine::GUIManager* gui = nullptr;

    GuiBenchScreen(const char* style, int32_t width, int32_t height, const char* title,
                   const std::function<void(vexel::glrender::IRenderDevice*)>& prepare = {}) {
        using namespace vexel;
        using namespace vexel::engine;
        kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(server->getFactory());
        // Chosen before initGfx, which opens the window.
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        registerSceneClasses();
        registerMaterialClasses();
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        fillGuiEngineClasses();
        registerEngineClasses();
        registerGuiClasses();
        installGuiSeams();
        // mkdtemp replaces the X characters in this array, so it must be writable, and folder then
        // holds the real path.
        char folder[] = "/tmp/gui_bench_XXXXXX";
        if (!mkdtemp(folder)) std::exit(1);
        writeHostFile(std::string(folder) + "/guistyle.xml", style);
        writeHostFile(std::string(folder) + "/vfs.cfg", "<vfs><directory type='font' path='/font'/></vfs>");
        kernel::l3Kernel_CreateDirectory("/data");
        kernel::l3Kernel_CreateDirectory("/font");
        kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, folder);
        kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, "/usr/share/fonts/truetype/dejavu");
        Config& config = Config::getInstance();
        // Read by its host path, not through "/data". It ties the file type "font" to the "/font"
        // directory mounted just above.
        config.autoMountAndMakeFileTypePath((std::string(folder) + "/vfs.cfg").c_str());
        FontConfig label;
        label.name = "labelfont";
        label.file = "DejaVuSans.ttf";
        label.family = "DejaVu Sans";
        label.style = "Book";
        label.size = 12;
        config.addFontConfig(label);
        glrender::useDirect3D9 = false;

        view.reset(dynamic_cast<View*>(kernel::l3Kernel_CreateObject("View")));
        // A failed creation or a wrong class leaves view null, and the short circuit then exits
        // before initGfx is called.
        if (!view || !view->initGfx(width, height, 32, 24, 8, 0, title, 0, 0)) std::exit(1);
        glrender::IRenderDevice* device = view->getDevice();
        basic::l3Font_Init();
        // Code page 936 is the Windows one for Simplified Chinese.
        basic::vxFont_SetInternalCodePage(936);
        makeTextShaders(device);
        // An empty std::function tests false, so callers with no textures to add can omit the
        // argument.
        if (prepare) prepare(device);
        root.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Nhud3d")));
        gui = GUIManager::getInstance();
        if (!gui->initialize(view.get(), root.get(), "/data/guistyle.xml")) std::exit(1);
    }
};

}  // namespace benchsupport
