// Loading the sample town (the level table's row 2 of the sample site,
// mounted as "/data": its scene and its level grid):
//  - Ours: CGame::LoadLevel between CGame::BeginLoading and
//    CGame::EndLoading, the loading screen shown on the GUI of the
//    application's view (on a headless OpenGL window) and one frame of it
//    drawn by the view for every step of its progress bar, as the client
//    draws it while it loads;
//  - Scene: SceneIO::loadScene of the same scene into a fresh group and
//    CLevel::load of the same grid, nothing drawn;
//  - Frames: the same loads, and as many frames as the loading screen
//    draws per load (one per advance of its bar), each drawn by plain GL on
//    the same window: the window cleared, the bar's frame and the bar drawn
//    as plain quads, presented. Every loading frame does at least that:
//    this is the floor of "load with the loading screen", where Scene is
//    the floor of the load alone.
// The counter "frames" is the number of frames the view presented per load.
// Ours and Frames run twice: with the rasteriser and with it switched off.
#include <benchmark/benchmark.h>

#include "bench/harness/RasteriserSwitch.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "basic/MediaClasses.h"
#include "engine/gui/classes/GuiClasses.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "game/app/CreateAs.h"
#include "game/app/MyView.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/world/Game.h"
#include "glrender/device/RenderGL.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/GLContext.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int32_t kTown = 2;
constexpr int32_t kWidth = 800, kHeight = 600;

// The application's view on a headless window: the loading screen is drawn
// on it.
struct LoadingScreen {
    MyView* view = nullptr;
    utils::AutoRef<Group> root;
    const LevelInfo* town = nullptr;

    LoadingScreen() {
        kernel::l3Kernel_Initialize();
        kernel::l3Kernel_GetLogger().shutdown();  // the load's log lines are not what is measured
        if (!platform::selectWindowBackend(platform::WindowBackend::Headless)) std::abort();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        registerSceneClasses();
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        fillSoupNodeEngineClasses();  // the town's ground
        fillGuiEngineClasses();
        registerEngineClasses();
        registerMaterialClasses();
        registerGuiClasses();
        installGuiSeams();
        installDialogSeams();
        glrender::useDirect3D9 = false;
        kernel::l3Kernel_SetAsyncLoading(false);
        kernel::l3Kernel_CreateDirectory("/data");
        const std::string site = (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site").string();
        if (!kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, site.c_str())) std::abort();

        view = &theView();
        root = createAs<Group>("Nhud3d");
        if (!root || !view->initGfx(kWidth, kHeight, 32, 24, 8, 0, "level load", 0, 0)) std::abort();
        view->setRootNodePtr(root.get());
        view->getDefaultCamera().setViewport(0, 0, kWidth, kHeight);
        preloadShaders(view->getDevice(), "/data/skin/shader");
        GUIManager::getInstance()->initFonts();
        if (!GUIManager::getInstance()->initialize(view, root.get(), "/data/config/guistyle.xml")) std::abort();

        g_LevelRes.loadLevels();
        const auto found = g_LevelRes.levels().find(kTown);
        if (found == g_LevelRes.levels().end()) std::abort();
        town = &found->second;
    }

    static LoadingScreen& screen() {
        static LoadingScreen made;
        return made;
    }
};

// Argument 1: Mesa's rasteriser off, so that the loading screen's own cost
// shows apart from filling its pixels in software.
void BM_LoadTown_Ours(benchmark::State& state) {
    LoadingScreen& screen = LoadingScreen::screen();
    CGame& game = *screen.view->GetGame();
    game.CreateSceneRoots();
    const int32_t firstFrame = screen.view->getDevice()->GetFrameCount();
    const benchsupport::RasteriserSwitch rasteriser(state.range(0));
    for (auto _ : state) {
        // Another map was loaded last: the town is read again.
        game.m_nMapID = 0;
        game.BeginLoading(kTown);
        game.LoadLevel(kTown);
        game.EndLoading();
        if (game.getLevelID() != kTown || game.getWorldRoot()->getChildCount() == 0) std::abort();
    }
    // The town's nodes go with the case: their names stay taken while they
    // live.
    game.getWorldRoot()->removeAllChildren();
    game.m_nMapID = 0;
    const int32_t frames = screen.view->getDevice()->GetFrameCount() - firstFrame;
    if (frames == 0) state.SkipWithError("the loading screen drew no frame");
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadTown_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LoadTown_Scene(benchmark::State& state) {
    LoadingScreen& screen = LoadingScreen::screen();
    for (auto _ : state) {
        utils::AutoRef<Ntransform> parent = createAs<Ntransform>("Ntransform");
        CLevel level;
        level.load(screen.town->lvl.c_str(), 0);
        SceneIO::getInstance().loadScene(&theView(), screen.town->tree.c_str(), parent.get());
        if (parent->getChildCount() == 0 || level.getGridWidth() == 0) std::abort();
    }
}
BENCHMARK(BM_LoadTown_Scene)->Unit(benchmark::kMillisecond);

template <class F>
F glProc(const char* name) {
    return reinterpret_cast<F>(platform::getProcAddress(name));
}

// One frame of a loading screen in plain GL: the window cleared, the bar's
// frame and the bar, presented.
void plainLoadingFrame(float progress) {
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kWidth, kHeight, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    auto quad = [](float x, float y, float w, float h) {
        glBegin(GL_QUADS);
        glVertex2f(x, y);
        glVertex2f(x + w, y);
        glVertex2f(x + w, y + h);
        glVertex2f(x, y + h);
        glEnd();
    };
    glColor4f(0.3f, 0.3f, 0.3f, 1);
    quad(100, kHeight - 60, kWidth - 200, 16);
    glColor4f(0.9f, 0.8f, 0.2f, 1);
    quad(100, kHeight - 60, (kWidth - 200) * progress, 16);
    platform::swapBuffers(platform::getCurrentDC());
}

void BM_LoadTown_Frames(benchmark::State& state) {
    LoadingScreen& screen = LoadingScreen::screen();
    // As many frames as the loading screen draws for one load of the town.
    CGame& game = *screen.view->GetGame();
    game.CreateSceneRoots();
    const int32_t before = screen.view->getDevice()->GetFrameCount();
    game.m_nMapID = 0;
    game.BeginLoading(kTown);
    game.LoadLevel(kTown);
    game.EndLoading();
    const int32_t frames = screen.view->getDevice()->GetFrameCount() - before;
    game.getWorldRoot()->removeAllChildren();
    game.m_nMapID = 0;
    if (frames <= 0) return state.SkipWithError("the loading screen drew no frame");

    glProc<void (*)(GLuint)>("glUseProgram")(0);
    glProc<void (*)(GLuint)>("glBindVertexArray")(0);
    glProc<void (*)(GLenum, GLuint)>("glBindBuffer")(0x8892, 0);  // GL_ARRAY_BUFFER
    const benchsupport::RasteriserSwitch rasteriser(state.range(0));
    for (auto _ : state) {
        utils::AutoRef<Ntransform> parent = createAs<Ntransform>("Ntransform");
        CLevel level;
        level.load(screen.town->lvl.c_str(), 0);
        for (int32_t frame = 0; frame < frames; ++frame) plainLoadingFrame(float(frame + 1) / float(frames));
        SceneIO::getInstance().loadScene(&theView(), screen.town->tree.c_str(), parent.get());
        if (parent->getChildCount() == 0 || level.getGridWidth() == 0) std::abort();
    }
    glFinish();
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LoadTown_Frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
