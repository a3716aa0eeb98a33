// The scene viewer: the game folder's file table mounted as the game does,
// the scene file loaded by the scene reader under the view's root, and the
// view's frame steps run with a free camera: time and the tree's update,
// clear, cull, draw, present. Headless it draws the frames asked for from
// the camera given and saves the last one; with a display the window stays
// until Escape, with the left mouse button looking around and W, A, S, D
// moving.
#include "WorldView.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "LogTail.h"
#include "Sample.h"
#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/scripting/EngineLua.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/View.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/window/IRenderWindow.h"
#include "glrender/window/KeyTables.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "platform/HostFiles.h"
#include "platform/Input.h"
#include "platform/Window.h"
#include "vfs/KernelConfig.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace ferrodev {

using namespace vexel;
using math::vec3;
using math::vec4;

namespace {

constexpr int32_t kViewWidth = 480;
constexpr int32_t kViewHeight = 320;
constexpr const char* kDefaultScene = "/world/world.3sg";
// Headless frames when none are asked for: enough for resources that take
// a frame or two to reach the device.
constexpr int kDefaultHeadlessFrames = 8;
constexpr float kDegrees = 3.14159265f / 180.0f;
constexpr int kDialogBackground[3] = {96, 104, 112};

bool parseCamera(const char* text, float out[5]) {
    float v[5];
    char tail = 0;
    if (std::sscanf(text, "%f,%f,%f,%f,%f%c", &v[0], &v[1], &v[2], &v[3], &v[4], &tail) != 5) return false;
    for (int i = 0; i < 5; ++i) {
        if (!std::isfinite(v[i])) return false;
        out[i] = v[i];
    }
    return out[4] > -89.9f && out[4] < 89.9f;
}

// The view the tool drives: the camera it flies and the frame it keeps.
class WorldViewer : public engine::View {
public:
    WorldViewer(const ViewOptions& options, bool windowed)
        : limit_(windowed ? options.frames : std::max(options.frames, 1)),
          direct3D_(options.device == "d3d9"),
          windowed_(windowed) {
        for (int i = 0; i < 5; ++i) camera_[i] = shown_[i] = options.camera[i];
        last_.resize(size_t(kViewWidth) * kViewHeight * 4);
    }

    // One frame as the game's view draws it, read back for the screenshot.
    void step() {
        kernel::l3Kernel_UpdateFrame();
        const float seconds = static_cast<float>(kernel::l3Kernel_GetFrameDuration()) * 0.001f;
        fly(seconds);
        if (windowed_) tellCamera();
        placeCamera();
        if (rootNode) rootNode->updateChildren(kernel::l3Kernel_GetLastFrameTime(), seconds);
        frameBegin();
        frameClear();
        cullCameras(nullptr, nullptr);
        render(nullptr);
        // OpenGL reads its back buffer before presenting, bottom row first;
        // Direct3D 9 reads the shown frame after, top row first.
        if (!direct3D_) readBack();
        frameEnd();
        if (direct3D_) readBack();
        ++frames_;
    }

    void OnIdle() override {
        step();
        if (limit_ != 0 && frames_ >= limit_) exitLoop(0);
    }
    bool OnKeyDown(int32_t key) override {
        if (key == glrender::VirtualKeyToEngineKey(platform::VK_ESCAPE)) exitLoop(0);
        return true;
    }
    bool OnButtonDown(int32_t button, int32_t x, int32_t y) override {
        looking_ = button == glrender::MOUSE_LEFT;
        lastX_ = x;
        lastY_ = y;
        return true;
    }
    bool OnButtonUp(int32_t, int32_t, int32_t) override {
        looking_ = false;
        return true;
    }
    bool OnMouseMove(int32_t x, int32_t y, int32_t, int32_t, int32_t) override {
        if (looking_) {
            camera_[3] += float(x - lastX_) * 0.3f;
            camera_[4] = std::clamp(camera_[4] - float(y - lastY_) * 0.3f, -85.0f, 85.0f);
        }
        lastX_ = x;
        lastY_ = y;
        return true;
    }

    const std::vector<uint8_t>& lastFrame() const { return last_; }
    bool readBackOk() const { return readOk_; }
    int frames() const { return frames_; }
    bool rowsBottomFirst() const { return !direct3D_; }

private:
    // Eye and the direction of yaw (degrees from -Z towards +X) and pitch.
    vec3 forward() const {
        const float yaw = camera_[3] * kDegrees, pitch = camera_[4] * kDegrees;
        return vec3(std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw));
    }
    void placeCamera() {
        const vec3 eye(camera_[0], camera_[1], camera_[2]);
        const vec3 f = forward();
        camera.lookAt(eye, vec3(eye.m[0] + f.m[0], eye.m[1] + f.m[1], eye.m[2] + f.m[2]), vec3(0, 1, 0));
    }
    void fly(float seconds) {
        auto down = [this](char key) { return isKeyDown(glrender::VirtualKeyToEngineKey(uint32_t(key))); };
        const float speed = 20.0f * std::min(seconds, 0.1f);
        const vec3 f = forward();
        const float yaw = camera_[3] * kDegrees;
        const float along = (down('W') ? speed : 0.0f) - (down('S') ? speed : 0.0f);
        const float aside = (down('D') ? speed : 0.0f) - (down('A') ? speed : 0.0f);
        camera_[0] += f.m[0] * along + std::cos(yaw) * aside;
        camera_[1] += f.m[1] * along;
        camera_[2] += f.m[2] * along + std::sin(yaw) * aside;
    }
    // With a display, every camera the user flies to is printed in the form
    // --camera takes, so that a view found by flying can be drawn again
    // headless.
    void tellCamera() {
        if (std::equal(camera_, camera_ + 5, shown_)) return;
        std::copy(camera_, camera_ + 5, shown_);
        std::printf("ferro-dev: camera %.3f,%.3f,%.3f,%.3f,%.3f\n", camera_[0], camera_[1], camera_[2], camera_[3],
                    camera_[4]);
        std::fflush(stdout);
    }
    void readBack() {
        readOk_ = readOk_ && device->ReadColorBuffer(0, 0, kViewWidth, kViewHeight, direct3D_ ? 4 : 0,
                                                     glrender::READTYPE_UINT8, last_.data());
    }

    float camera_[5];
    float shown_[5];  // the camera last printed
    int limit_;
    bool direct3D_;
    bool windowed_;
    int frames_ = 0;
    bool readOk_ = true;
    bool looking_ = false;
    int32_t lastX_ = 0, lastY_ = 0;
    std::vector<uint8_t> last_;
};

void fail(const std::string& what) {
    std::printf("ferro-dev: %s\n", what.c_str());
    std::fflush(stdout);
}

}  // namespace

bool parseViewArguments(int argc, char** argv, ViewOptions& options) {
    const std::string mode = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const int shared = parseSharedOption(argc, argv, i, options);
        if (shared < 0) return false;
        if (shared > 0) continue;
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "ferro-dev: %s needs a value\n", name);
                return nullptr;
            }
            return argv[++i];
        };
        if (arg == "--camera" && mode == "view") {
            const char* v = value("--camera");
            if (v == nullptr) return false;
            if (!parseCamera(v, options.camera)) {
                std::fprintf(stderr, "ferro-dev: --camera takes x,y,z,yaw,pitch (pitch within +-89.9), not \"%s\"\n",
                             v);
                return false;
            }
            options.cameraGiven = true;
        } else if (arg == "--config") {
            const char* v = value("--config");
            if (v == nullptr) return false;
            options.configFolder = v;
        } else if (arg == "--log") {
            options.showLog = true;
        } else if (arg == "--name") {
            const char* v = value("--name");
            if (v == nullptr) return false;
            options.shotName = v;
            if (options.shotName.empty() || options.shotName.find('/') != std::string::npos) {
                std::fprintf(stderr, "ferro-dev: --name takes a plain file name, not \"%s\"\n", v);
                return false;
            }
        } else if (!arg.empty() && arg[0] != '-' && mode == "view" && options.scene.empty()) {
            options.scene = arg;
        } else if (!arg.empty() && arg[0] != '-' && mode == "dialog" && options.layout.empty()) {
            options.layout = arg;
        } else {
            std::fprintf(stderr, "ferro-dev: unknown argument \"%s\"\n", arg.c_str());
            return false;
        }
    }
    if (mode == "dialog" && options.layout.empty()) {
        std::fprintf(stderr, "ferro-dev: dialog needs a layout file\n");
        return false;
    }
    return true;
}

int runView(const ViewOptions& options) {
    namespace fs = std::filesystem;
    const std::string launchFolder = platform::currentDirectory();
    std::error_code error;
    const fs::path data = fs::absolute(fs::path(launchFolder) / options.dataFolder, error);
    const fs::path screenshots = fs::absolute(fs::path(launchFolder) / options.screenshotFolder, error);

    if (!fs::is_regular_file(data / "vfs.cfg", error)) {
        fail("missing file " + (data / "vfs.cfg").string());
        return 1;
    }
    LogTail tail;
    kernel::l3Kernel_Initialize();
    kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
    basic::RegisterMediaClasses();
    glrender::RegisterRenderClasses();
    engine::registerSceneClasses();
    engine::registerEngineClasses();
    // Resources load when asked: the first frames then show what later
    // frames do, the same way on every run.
    kernel::l3Kernel_SetAsyncLoading(false);

    // Host paths in the file table are relative to the game folder.
    if (!platform::setCurrentDirectory(data.string())) {
        fail("cannot enter " + data.string());
        return 1;
    }
    // The engine's configuration is the one file table of the process, as
    // in the game: skins, shaders and fonts are found through it.
    engine::Config& config = engine::Config::getInstance();
    size_t mark = tail.mark();
    if (!config.autoMountAndMakeFileTypePath("vfs.cfg")) {
        fail("damaged file " + (data / "vfs.cfg").string() + "; " + tail.since(mark));
        return 1;
    }
    engine::setSkinFileConfig(&config);
    // Scene scripts and material constructors run in the engine's Lua
    // state with every engine class bound, as in the game.
    engine::registerEngineLua();

    // The scene or the dialog's layout: a path of the tree, or a host file
    // mounted by its folder.
    const bool dialogMode = !options.layout.empty();
    const std::string given = dialogMode ? options.layout : options.scene;
    const std::string kind = dialogMode ? "layout" : "scene";
    std::string scenePath = given.empty() ? kDefaultScene : given;
    std::string sceneName = scenePath;
    if (given.empty() || given[0] != '/' || !kernel::l3Kernel_Exists(given.c_str())) {
        if (!given.empty()) {
            const fs::path host = fs::absolute(fs::path(launchFolder) / given, error);
            sceneName = host.string();
            if (!fs::is_regular_file(host, error)) {
                fail("missing " + kind + " file " + sceneName);
                return 1;
            }
            kernel::l3Kernel_CreateDirectory("/viewscene");
            if (!kernel::l3Kernel_Mount("/viewscene", kernel::kMountHostFolder, host.parent_path().string().c_str())) {
                fail("cannot mount " + host.parent_path().string());
                return 1;
            }
            scenePath = "/viewscene/" + host.filename().string();
        }
    }
    std::string text;
    if (!engine::readTreeFile(scenePath.c_str(), text)) {
        fail("missing " + kind + " file " + sceneName);
        return 1;
    }
    {
        // Checked whole before anything is built: a damaged file is named
        // rather than half shown.
        TiXmlDocument document;
        if (text.empty() || text[0] != '/' || dialogMode) {
            if (!engine::SceneIO::parseDocument(document, text.c_str(), text.size(), "ferro-dev view") ||
                document.Error() || document.RootElement() == nullptr) {
                fail("damaged " + kind + " file " + sceneName + (document.Error() ? std::string(": ") + document.ErrorDesc()
                                                                          : std::string()));
                return 1;
            }
        }
    }

    glrender::useDirect3D9 = options.device == "d3d9";
    platform::selectWindowBackend(platform::WindowBackend::Automatic);
    const bool windowed = platform::activeWindowBackend() == platform::WindowBackend::X11;
    utils::AutoRef<WorldViewer> viewer(new WorldViewer(options, windowed));
    mark = tail.mark();
    if (!viewer->initGfx(kViewWidth, kViewHeight, 32, 24, 8, 0, "ferro-dev view", 1, 0)) {
        fail(std::string(options.device == "d3d9" ? "the Direct3D 9" : "the OpenGL") + " display does not open; " +
             tail.since(mark));
        return 1;
    }
    // The device knows the game's shaders before any skin names one, as the
    // game preloads its shader folder: here every folder of the table's
    // "shader" kind.
    for (const std::string& folder : config.directoriesOf("shader"))
        engine::preloadShaders(viewer->getDevice(), folder.c_str());
    // Text in scenes and dialogs is drawn with the fonts the engine
    // configuration lists, through the GUI manager as in the game: the
    // configuration folder's "engine.xml" and "guistyle.xml", the fonts
    // looked up in the host's font folder.
    kernel::l3Kernel_CreateDirectory("/font");
    kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, platform::fontsFolder().c_str());
    basic::l3Font_Init();
    engine::Config& engineConfig = config;
    engineConfig.configFolder = options.configFolder;
    if (engineConfig.configFolder.empty() || engineConfig.configFolder.back() != '/') engineConfig.configFolder += '/';
    engineConfig.initialize();
    utils::AutoRef<engine::Group> root(kernel::l3Kernel_CreateObject("Group"));
    utils::AutoRef<engine::Group> hud(kernel::l3Kernel_CreateObject("Nhud3d"));
    viewer->setRootNodePtr(root.get());
    const bool guiUp = hud && engine::GUIManager::getInstance()->initialize(
                                  viewer.get(), hud.get(), (engineConfig.configFolder + "guistyle.xml").c_str());
    mark = tail.mark();
    // A dialog is made from its layout over an empty scene; a scene is
    // loaded under the root.
    engine::CDlgBase* dialog = dialogMode ? new engine::CDlgBase() : nullptr;
    const bool loaded = dialogMode ? guiUp && dialog->Create(scenePath.c_str(), true, false, false)
                                   : engine::SceneIO::getInstance().loadScene(viewer.get(), scenePath.c_str(),
                                                                              root.get()) &&
                                         root->getChildCount() != 0;
    if (!loaded) {
        fail("damaged " + kind + " file " + sceneName + "; " + tail.since(mark));
        if (dialog) engine::CDlgMgr::getInstance()->DestroyDlg(dialog);
        viewer->setRootNodePtr(nullptr);
        engine::GUIManager::deleteInstance();
        hud.reset();
        root.reset();
        viewer->clear();
        return 1;
    }
    // The GUI draws over the scene.
    if (guiUp) root->addChild(hud.get());
    // Behind the sky, and where a device draws no sky, the level's fog;
    // behind a dialog a mid grey, on which dark and light captions show.
    vec4 clear = dialogMode ? vec4(kDialogBackground[0] / 255.0f, kDialogBackground[1] / 255.0f,
                                   kDialogBackground[2] / 255.0f, 1.0f)
                            : vec4(0.0f, 0.0f, 0.0f, 1.0f);
    if (engine::Nlevelconfig* level = engine::findLevelConfig(root.get())) {
        const vec3& fog = level->getFogColor();
        clear = vec4(fog.m[0], fog.m[1], fog.m[2], 1.0f);
    }
    viewer->setClearColor(clear);
    engine::Camera& camera = viewer->getDefaultCamera();
    camera.setPerspective(1.0472f, float(kViewWidth) / float(kViewHeight), 0.5f, 400.0f);

    const int frames = windowed ? options.frames : (options.frames > 0 ? options.frames : kDefaultHeadlessFrames);
    if (windowed) {
        viewer->mainLoop();
    } else {
        for (int i = 0; i < frames; ++i) viewer->step();
    }
    if (options.showLog) std::printf("%s\n", tail.since(0).c_str());
    int code = 0;
    std::string detail;
    if (viewer->frames() == 0 || !viewer->readBackOk()) {
        fail(viewer->frames() == 0 ? "no frame was drawn" : "the frame could not be read back");
        code = 1;
    } else {
        const std::string name = options.shotName.empty() ? "ferro-dev-view-" + timestamp() + ".png" : options.shotName;
        if (!saveScreenshot(viewer->lastFrame(), kViewWidth, kViewHeight, viewer->rowsBottomFirst(),
                            screenshots.string(), name, detail)) {
            code = 1;
        }
        std::printf("ferro-dev: %s, %d %s on %s, %s\n", sceneName.c_str(), viewer->frames(),
                    viewer->frames() == 1 ? "frame" : "frames", options.device == "d3d9" ? "Direct3D 9" : "OpenGL",
                    detail.c_str());
        std::fflush(stdout);
    }

    // The scene and the GUI let go of their device objects while the
    // device lives.
    viewer->getDefaultCamera().resetQueue();
    viewer->setRootNodePtr(nullptr);
    if (dialog) engine::CDlgMgr::getInstance()->DestroyDlg(dialog);
    engine::GUIManager::deleteInstance();
    if (hud) hud->removeAllChildren();
    hud.reset();
    root->removeAllChildren();
    root.reset();
    const int32_t limit = kernel::l3Resource_getCacheLimit();
    kernel::l3Resource_clearCache();
    kernel::l3Resource_setCacheLimit(limit);
    viewer->clear();
    viewer.reset();
    engine::setSkinFileConfig(nullptr);
    platform::setCurrentDirectory(launchFolder);
    return code;
}

}  // namespace ferrodev
