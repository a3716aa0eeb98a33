// A frame of the sample world (data/sample/world) as the viewer draws it,
// with 100 characters walking on the terrain in view: the world's own walker
// and 99 more loaded from a scene of the same walker. Ours is the whole frame
// of the engine on the OpenGL device (Mesa, headless): the tree's update,
// the cull, and the submission of the draw calls; its counters split the
// time among the three. The peer is the device's own GL calls of one such
// frame, recorded once and replayed by a plain loop: the driver work that
// frame needs and nothing of the engine's.
//
// Mesa rasterises on threads of its own (LP_NUM_THREADS, 2 unless given),
// and the time compared is the CPU time of the calling thread only, so the
// rasteriser is left out of both sides; each frame still ends with
// glFinish, so the frames do not pile up. "draws" counts the draw calls per
// frame on both sides, "fps" is the whole frame on this machine, rasteriser
// included, by the wall clock.
#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GlReplay.h"
#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/scripting/EngineLua.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Terrain.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/View.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/GLCore.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/math/LineBox.h"
#include "platform/HostFiles.h"
#include "platform/Window.h"
#include "vfs/KernelConfig.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using math::mat44;
using math::vec3;

constexpr int kWidth = 480, kHeight = 320;
constexpr int kSide = 10;              // walkers on a kSide x kSide grid
constexpr float kSpacing = 2.5f;       // metres between the grid's walkers
constexpr float kCircle = 0.8f;        // each walks round a circle this wide
constexpr float kSpeed = 1.2f;         // metres per second
constexpr float kFrameSeconds = 1.0f / 60.0f;
constexpr int kWarmFrames = 30;
// The viewer's default camera: the walker, the pond and the stones ahead.
constexpr float kEye[3] = {70.0f, 12.0f, 124.0f}, kYaw = -8.0f, kPitch = -18.0f;
constexpr float kDegrees = 3.14159265f / 180.0f;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The 16 floats of a matrix as the scene files write them: little-endian
// bytes in hexadecimal.
std::string hexMatrix(const mat44& m) {
    std::string out;
    const auto* bytes = reinterpret_cast<const unsigned char*>(m.m);
    char pair[3];
    for (size_t i = 0; i < sizeof(m.m); ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", bytes[i]);
        out += pair;
    }
    return out;
}

mat44 placed(float x, float y, float z, float yaw) {
    mat44 m = mat44::identity44();
    const float c = std::cos(yaw), s = std::sin(yaw);
    m.m[0] = c;
    m.m[2] = -s;
    m.m[8] = s;
    m.m[10] = c;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

engine::Node* childNamed(engine::Group* group, const std::string& name) {
    for (size_t i = 0; group && i < group->getChildCount(); ++i) {
        engine::Node* child = group->getChild(i);
        if (child->getObjectName() && name == child->getObjectName()) return child;
    }
    return nullptr;
}

struct Walker {
    engine::Ntransform* place = nullptr;
    float centreX = 0, centreZ = 0, phase = 0;
};

struct World {
    World() {
        setenv("LP_NUM_THREADS", "2", 0);
        kernel::l3Kernel_Initialize();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        basic::RegisterMediaClasses();
        glrender::RegisterRenderClasses();
        engine::registerSceneClasses();
        engine::registerEngineClasses();
        engine::registerEngineLua();
        kernel::l3Kernel_SetAsyncLoading(false);
        if (!platform::setCurrentDirectory(FERRO_SAMPLE_FOLDER) || !config.autoMountAndMakeFileTypePath("vfs.cfg"))
            {
                fail("the sample folder's file table does not mount");
                return;
            }
        engine::setSkinFileConfig(&config);
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::useDirect3D9 = false;
        view = utils::AutoRef<engine::View>(kernel::l3Kernel_CreateObject("View"));
        if (!view || !view->initGfx(kWidth, kHeight, 32, 24, 8, 0, "world frame", 0, 0))
            {
                fail("no OpenGL display");
                return;
            }
        for (const std::string& folder : config.directoriesOf("shader"))
            engine::preloadShaders(view->getDevice(), folder.c_str());
        // The caption's text is drawn with the configuration's fonts through
        // the GUI manager, as the viewer does.
        kernel::l3Kernel_CreateDirectory("/font");
        kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, platform::fontsFolder().c_str());
        basic::l3Font_Init();
        config.configFolder = "/world/config/";
        config.initialize();
        root = utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Group"));
        hud = utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Nhud3d"));
        view->setRootNodePtr(root.get());
        if (!hud || !engine::GUIManager::getInstance()->initialize(view.get(), hud.get(),
                                                                    "/world/config/guistyle.xml")) {
            fail("the GUI does not start");
            return;
        }
        if (!engine::SceneIO::getInstance().loadScene(view.get(), "/world/world.3sg", root.get()))
            {
                fail("the sample world does not load");
                return;
            }
        if (!addWalkers()) return;
        root->addChild(hud.get());
        if (engine::Nlevelconfig* level = engine::findLevelConfig(root.get())) {
            const vec3& fog = level->getFogColor();
            view->setClearColor(math::vec4(fog.m[0], fog.m[1], fog.m[2], 1.0f));
        }
        engine::Camera& camera = view->getDefaultCamera();
        camera.setPerspective(1.0472f, float(kWidth) / float(kHeight), 0.5f, 400.0f);
        const float yaw = kYaw * kDegrees, pitch = kPitch * kDegrees;
        const vec3 eye(kEye[0], kEye[1], kEye[2]);
        const vec3 ahead(eye.m[0] + std::cos(pitch) * std::sin(yaw), eye.m[1] + std::sin(pitch),
                         eye.m[2] - std::cos(pitch) * std::cos(yaw));
        camera.lookAt(eye, ahead, vec3(0, 1, 0));
        for (int i = 0; i < kWarmFrames; ++i) frame(nullptr);
        ok = true;
    }

    void fail(const char* what) { error = what; }

    // The grid of walkers around the world's own, written as a scene of the
    // same walker file and loaded by the scene reader under the root.
    bool addWalkers() {
        auto* own = dynamic_cast<engine::Ntransform*>(childNamed(root.get(), "walker"));
        auto* landscape = dynamic_cast<engine::Nlandscape*>(childNamed(root.get(), "terrain"));
        terrain = landscape ? landscape->getTerrain() : nullptr;
        if (!own || !terrain) return fail("the sample world has no walker or no terrain"), false;
        const mat44 at = own->getLocalMatrix();
        folder = std::filesystem::temp_directory_path() / ("world_frame_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream scene(folder / "walkers.3sg");
        scene << "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";
        for (int i = 0; i < kSide * kSide; ++i) {
            Walker w;
            w.centreX = at.m[12] + kSpacing * float(i % kSide - kSide / 2);
            w.centreZ = at.m[14] + kSpacing * float(i / kSide - kSide / 2);
            w.phase = float(i) * 0.7f;
            walkers.push_back(w);
            if (i == 0) continue;  // the world's own walker
            scene << "<node class=\"Ntransform\" name=\"walker" << i << "\" matrix=\""
                  << hexMatrix(placed(w.centreX, at.m[13], w.centreZ, 0.0f))
                  << "\"><node class=\"Ncharsimple\" file=\"/world/char/walker/walker.xml\" curshow=\"0\" "
                     "cycle=\"2\" CullDistance=\"300\"/></node>\n";
        }
        scene.close();
        kernel::l3Kernel_CreateDirectory("/benchwalkers");
        if (!kernel::l3Kernel_Mount("/benchwalkers", kernel::kMountHostFolder, folder.c_str()) ||
            !engine::SceneIO::getInstance().loadScene(view.get(), "/benchwalkers/walkers.3sg", root.get()))
            return fail("the walkers' scene does not load"), false;
        walkers[0].place = own;
        for (int i = 1; i < kSide * kSide; ++i) {
            walkers[size_t(i)].place =
                dynamic_cast<engine::Ntransform*>(childNamed(root.get(), "walker" + std::to_string(i)));
            if (!walkers[size_t(i)].place) return fail("a walker is missing after loading"), false;
        }
        return true;
    }

    float groundAt(float x, float z) {
        math::LineSegment down;
        down.start = vec3(x, 200.0f, z);
        down.direction = vec3(0.0f, -1.0f, 0.0f);
        down.length = 400.0f;
        return terrain->Pick(down) ? 200.0f - terrain->GetPickDistance() : 0.0f;
    }

    // The game's part of the update: every walker a step further round its
    // circle, facing where it goes, its feet on the ground.
    void walk() {
        seconds += kFrameSeconds;
        for (Walker& w : walkers) {
            const float angle = w.phase + seconds * kSpeed / kCircle;
            const float x = w.centreX + kCircle * std::cos(angle), z = w.centreZ + kCircle * std::sin(angle);
            w.place->setLocalMatrix(placed(x, groundAt(x, z), z, -angle));
        }
    }

    struct Split {
        double update = 0, cull = 0, submit = 0;
    };

    // One frame as the viewer draws it; the GL calls of the frame (from the
    // scene's begin to its end, the present left out) are recorded when
    // asked.
    void frame(Split* split, world_bench::GlRecording* record = nullptr) {
        const double t0 = threadSeconds();
        kernel::l3Kernel_UpdateFrame();
        walk();
        now += uint32_t(kFrameSeconds * 1000.0f);
        root->updateChildren(now, kFrameSeconds);
        const double t1 = threadSeconds();
        if (record) world_bench::startGlRecording();
        view->frameBegin();
        view->frameClear();
        const double t2 = threadSeconds();
        view->cullCameras(nullptr, nullptr);
        const double t3 = threadSeconds();
        view->render(nullptr);
        view->getDevice()->EndScene();
        if (record) *record = world_bench::stopGlRecording();
        const double t4 = threadSeconds();
        present();
        if (split) {
            split->update += t1 - t0;
            split->cull += t3 - t2;
            split->submit += (t2 - t1) + (t4 - t3) + (threadSeconds() - t4);
        }
    }

    void present() {
        view->getDevice()->SwapBuffers();
        glrender::glFinish();
    }

    ~World() {
        if (view) {
            view->getDefaultCamera().resetQueue();
            view->setRootNodePtr(nullptr);
        }
        engine::GUIManager::deleteInstance();
        if (hud) hud->removeAllChildren();
        hud.reset();
        if (root) root->removeAllChildren();
        root.reset();
        if (view) view->clear();
        view.reset();
        engine::setSkinFileConfig(nullptr);
        std::error_code ignored;
        if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    }

    bool ok = false;
    const char* error = nullptr;
    engine::Config& config = engine::Config::getInstance();
    utils::AutoRef<engine::View> view;
    utils::AutoRef<engine::Group> root, hud;
    engine::Terrain* terrain = nullptr;
    std::vector<Walker> walkers;
    std::filesystem::path folder;
    float seconds = 0;
    uint32_t now = 1000;
};

World& world() {
    static World* shared = new World;  // the context must outlast every case
    return *shared;
}

void setFps(benchmark::State& state, std::chrono::steady_clock::duration wall) {
    const double seconds = std::chrono::duration<double>(wall).count();
    state.counters["fps"] = seconds > 0 ? double(state.iterations()) / seconds : 0.0;
}

// Manual time is the calling thread's CPU time per frame, so the ratio the
// benchmark tools print compares CPU time, rasteriser left out.
void BM_WorldFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError(w.error ? w.error : "no world");
    World::Split split;
    const uint64_t drawsBefore = world_bench::glDrawCalls();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double before = threadSeconds();
        w.frame(&split);
        state.SetIterationTime(threadSeconds() - before);
    }
    setFps(state, std::chrono::steady_clock::now() - start);
    const double n = double(state.iterations());
    state.counters["update_ms"] = split.update * 1e3 / n;
    state.counters["cull_ms"] = split.cull * 1e3 / n;
    state.counters["submit_ms"] = split.submit * 1e3 / n;
    state.counters["draws"] = double(world_bench::glDrawCalls() - drawsBefore) / n;
}
BENCHMARK(BM_WorldFrame_Ours)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_WorldFrame_Replay(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError(w.error ? w.error : "no world");
    world_bench::GlRecording recording;
    w.frame(nullptr, &recording);
    if (recording.clientPointers != 0 || recording.textureUploads != 0)
        return state.SkipWithError("the frame reads client memory or uploads textures; a replay would not hold");
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const double before = threadSeconds();
        world_bench::replay(recording);
        w.present();
        state.SetIterationTime(threadSeconds() - before);
    }
    setFps(state, std::chrono::steady_clock::now() - start);
    state.counters["draws"] = double(recording.draws);
    state.counters["calls"] = double(recording.calls.size());
}
BENCHMARK(BM_WorldFrame_Replay)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
