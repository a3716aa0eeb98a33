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
//    draws per load, each drawn by plain GL on the same window: the depth
//    buffer cleared as the view's camera clears it, then the loading
//    screen's own quads with its own texture objects and the state of the
//    GUI's image shader (blended, alpha test "always", no depth test): the
//    window under the level's loading picture over the whole screen, the
//    bar's frame and the bar, at evenly spaced steps of the bar up to where
//    the load leaves it; presented. The quads are taken from the view's
//    render queue while the screen is shown, and one frame is checked to
//    give our pixels before anything is measured. Left out: the busy
//    cursor's 16 x 16 quad, which the device draws when it presents. This
//    is the floor of "load with the loading screen", where Scene is the
//    floor of the load alone.
// The counter "frames" is the number of frames the view presented per load.
// Ours and Frames run twice: with the rasteriser and with it switched off.
#include <benchmark/benchmark.h>

#include "bench/harness/PlainGL.h"
#include "bench/harness/RasteriserSwitch.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "game/app/CreateAs.h"
#include "game/app/MyView.h"
#include "game/data/Level.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/Loading.h"
#include "game/world/Game.h"
#include "glrender/device/RenderGL.h"
#include "glrender/material/IShader.h"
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

// One image draw of the loading screen as plain OpenGL takes it: the
// texture object, the model-view matrix OpenGL held for it, and its own
// copy of the quads (positions of three floats, two texture coordinates,
// colours of four bytes).
struct LoadingDraw {
    GLuint texture = 0;
    float modelView[16] = {};
    std::vector<float> positions, texCoords;
    std::vector<uint32_t> colours;

    void draw() const {
        glBindTexture(GL_TEXTURE_2D, texture);
        glLoadMatrixf(modelView);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, texCoords.data());
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, colours.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(colours.size()));
    }
};

// The loading screen's frame as the view queues it now: its draws in the
// queue's order and the projection they share. Empty, and the case skipped,
// when the queue holds a draw that is not a GUI image of coloured, textured
// quads, or draws outside one plain bucket.
std::vector<LoadingDraw> queuedLoadingFrame(benchmark::State& state, MyView& view, float glProjection[16]) {
    auto fail = [&](const char* why) {
        state.SkipWithError(why);
        return std::vector<LoadingDraw>();
    };
    if (!view.getCameras().empty()) return fail("the view draws with cameras of its own");
    glrender::IRenderDevice* device = view.getDevice();
    view.cullCameras(nullptr, nullptr);
    const RenderQueue* queue = view.getDefaultCamera().getRenderQueue();
    const std::vector<RenderItem*>* items = nullptr;
    for (int32_t l = 0; l < RenderQueue::kLayerCount; ++l) {
        const RenderLayer& layer = queue->layers[l];
        if (!layer.groupedItems.empty() || !layer.sortedItems.empty() || !layer.blendedItems.empty())
            return fail("the frame queued draws outside a plain bucket");
        if (layer.plainItems.empty()) continue;
        if (items) return fail("the frame queued draws in two layers");
        items = &layer.plainItems;
    }
    if (!items) return fail("the frame queued no draw");
    const mat44* projection = nullptr;
    std::vector<LoadingDraw> draws;
    for (const RenderItem* item : *items) {
        const char* shader = item->shader ? item->shader->GetName() : nullptr;
        if (item->skin2 || !shader || std::strcmp(shader, "GUI") != 0 || item->texMapGroups.empty())
            return fail("a draw that is not a GUI image");
        if (projection && !projection->equals44(*item->projection)) return fail("the draws' projections differ");
        projection = item->projection;
        const RenderDatas& data = *item->renderData;
        const int32_t vertices = data.getVertexCount();
        if (data.primitiveType != glrender::PRIM_QUADS || data.getColorCount() != vertices ||
            data.getTexCoordCount(0) != vertices || data.indexed)
            return fail("a GUI image that is not a list of coloured, textured quads");
        LoadingDraw d;
        d.texture = benchsupport::glTextureOf(item->texMapGroups[0]);
        if (d.texture == 0) return fail("a draw's map has no OpenGL texture");
        benchsupport::deviceGLMatrix(device, glrender::TRANSFORM_WORLD, *item->world, d.modelView);
        for (const math::vec3& p : data.positions) d.positions.insert(d.positions.end(), {p.m[0], p.m[1], p.m[2]});
        for (const math::vec2& t : data.texCoords2[0]) d.texCoords.insert(d.texCoords.end(), {t.m[0], t.m[1]});
        d.colours = data.colors;
        draws.push_back(std::move(d));
    }
    benchsupport::deviceGLMatrix(device, glrender::TRANSFORM_PROJECTION, *projection, glProjection);
    return draws;
}

// The draws of a loading frame in plain GL, with the state of the GUI's
// image shader: blended, alpha test "always", no depth test, back faces
// culled (the quads' winding never shows one).
void plainLoadingDraws(const float* glProjection, const std::vector<LoadingDraw>& draws) {
    glViewport(0, 0, kWidth, kHeight);
    benchsupport::plainScreenState(glProjection);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glAlphaFunc(GL_ALWAYS, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glDepthMask(GL_FALSE);
    for (const LoadingDraw& d : draws) d.draw();
}

// One loading frame in plain GL: the depth buffer cleared, the draws,
// presented.
void plainLoadingFrame(const float* glProjection, const std::vector<LoadingDraw>& draws) {
    glDepthMask(GL_TRUE);
    glClear(GL_DEPTH_BUFFER_BIT);
    plainLoadingDraws(glProjection, draws);
    platform::swapBuffers(platform::getCurrentDC());
}

void BM_LoadTown_Frames(benchmark::State& state) {
    LoadingScreen& screen = LoadingScreen::screen();
    MyView& view = *screen.view;
    glrender::IRenderDevice* device = view.getDevice();
    // As many frames as the loading screen draws for one load of the town,
    // and where the load leaves its bar.
    CGame& game = *view.GetGame();
    game.CreateSceneRoots();
    const int32_t before = device->GetFrameCount();
    game.m_nMapID = 0;
    game.BeginLoading(kTown);
    game.LoadLevel(kTown);
    game.EndLoading();
    const int32_t frames = device->GetFrameCount() - before;
    CLoading* loading = CLoading::GetInstance();
    const int32_t lastProgress = loading->getProgress();
    game.getWorldRoot()->removeAllChildren();
    game.m_nMapID = 0;
    if (frames <= 0) return state.SkipWithError("the loading screen drew no frame");

    // The loading screen's frames as it shows them, its bar at evenly
    // spaced steps up to where the load left it; the last one's pixels
    // are checked against the view's.
    float glProjection[16];
    std::vector<std::vector<LoadingDraw>> plainFrames;
    game.BeginLoading(kTown);
    for (int32_t frame = 0; frame < frames; ++frame) {
        if (frame > 0) loading->AddProgress(lastProgress * frame / (frames - 1) - loading->getProgress());
        plainFrames.push_back(queuedLoadingFrame(state, view, glProjection));
        if (plainFrames.back().empty()) break;
    }
    const bool same =
        !plainFrames.back().empty() &&
        benchsupport::drawsOurPixels(
            state, device, kWidth, kHeight,
            [&] {
                view.cullCameras(nullptr, nullptr);
                device->BeginScene();
                view.render(nullptr);
                device->EndScene();
            },
            [&] { plainLoadingDraws(glProjection, plainFrames.back()); });
    game.EndLoading();
    if (!same) return;

    const benchsupport::PlainGLScope scope;
    glBindVertexArray(0);
    const benchsupport::RasteriserSwitch rasteriser(state.range(0));
    for (auto _ : state) {
        utils::AutoRef<Ntransform> parent = createAs<Ntransform>("Ntransform");
        CLevel level;
        level.load(screen.town->lvl.c_str(), 0);
        for (const std::vector<LoadingDraw>& draws : plainFrames) plainLoadingFrame(glProjection, draws);
        SceneIO::getInstance().loadScene(&theView(), screen.town->tree.c_str(), parent.get());
        if (parent->getChildCount() == 0 || level.getGridWidth() == 0) std::abort();
    }
    glFinish();
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_LoadTown_Frames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
