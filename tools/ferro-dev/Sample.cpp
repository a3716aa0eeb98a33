// The tool's steps over a game folder. Each step reports what it did in one
// line; a failing step names the file or setting at fault, and the steps
// that depend on it are skipped rather than run on missing input.
#include "Sample.h"

#include "Frame.h"
#include "LogTail.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/audio/AudioManager.h"
#include "basic/audio/SoundObjects.h"
#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderGL.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "platform/Thread.h"
#include "platform/Window.h"
#include "script/ScriptTask.h"
#include "script/expressions/ValueNodes.h"
#include "vfs/File.h"
#include "vfs/KernelConfig.h"
#include "vfs/KernelFiles.h"
#include "vfs/KernelLua.h"
#include "vfs/LuaUtil.h"
#include "vfs/RWops.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace ferrodev {

using namespace vexel;
using kernel::l3File;

StepLog::StepLog() : start_(platform::monotonicMs()) {}

// An exception leaving the step is turned into a failed line, so the later steps still get their
// turn. The result goes back to the caller, which decides what to skip.
bool StepLog::run(const char* name, const std::function<bool(std::string& detail)>& step) {
    const uint64_t begin = platform::monotonicMs();
    std::string detail;
    bool ok = false;
    try {
        ok = step(detail);
    } catch (const std::exception& e) {
        // Whatever the step had already noted is kept in front: a detail of "a.png 4x4" becomes
        // "a.png 4x4; exception: ...".
        detail += std::string(detail.empty() ? "" : "; ") + "exception: " + e.what();
    } catch (...) {
        detail += std::string(detail.empty() ? "" : "; ") + "unexpected exception";
    }
    std::printf("[%6llu ms] %-8s %s%s%s\n", static_cast<unsigned long long>(platform::monotonicMs() - begin), name,
                ok ? "ok" : "FAILED", detail.empty() ? "" : ", ", detail.c_str());
    // Flushed line by line, so that the finished steps are on record even when stdout is a pipe
    // and a later step brings the process down.
    std::fflush(stdout);
    (ok ? ok_ : failed_)++;
    return ok;
}

void StepLog::skip(const char* name, const char* because) {
    std::printf("[     - ms] %-8s skipped, %s\n", name, because);
    std::fflush(stdout);
    skipped_++;
}

int StepLog::summary() const {
    std::printf("ferro-dev: %d steps ok, %d failed, %d skipped in %llu ms\n", ok_, failed_, skipped_,
                static_cast<unsigned long long>(platform::monotonicMs() - start_));
    // A skipped step counts against the run just as a failed one does: 8 ok, 0 failed and 1
    // skipped still gives exit code 1.
    return failed_ == 0 && skipped_ == 0 ? 0 : 1;
}

namespace {

// The files the sample steps read, with where they come from, so that a
// missing one is reported by the host file that should have held it.
struct SampleFile {
    const char* path;    // in the tree
    const char* origin;  // the host file or folder serving it
};
constexpr SampleFile kImages[] = {
    {"/images/logo.png", "art/images/logo.png (alias /images of host folder /art)"},
    {"/images/tile.dds", "art/images/tile.dds (alias /images of host folder /art)"},
    {"/images/spark.gif", "art/images/spark.gif (alias /images of host folder /art)"},
};
constexpr SampleFile kLuaScript = {"/script/hello.lua", "hello.lua in packs/scripts.zip"};
constexpr SampleFile kEngineScript = {"/script/hello.es", "hello.es in packs/scripts.zip"};
constexpr SampleFile kSound = {"/sound/tone.wav", "/tone.wav in packs/sounds.rvp"};
constexpr SampleFile kPackText = {"/sound/readme.txt", "/readme.txt in packs/sounds.rvp"};

// Reads a whole file of the tree; false with the reason in detail.
bool readTreeFile(const SampleFile& file, std::string& bytes, std::string& detail) {
    // Mode 1 opens for reading here; saveScreenshot passes 2 to write.
    l3File* handle = kernel::l3Kernel_OpenFile(file.path, 1);
    if (handle == nullptr) {
        detail = std::string("cannot read sample file ") + file.origin;
        return false;
    }
    bytes.clear();
    char block[4096];
    // Only the n bytes returned are appended, so a short last block brings in nothing left over
    // from the one before. An empty file succeeds and leaves bytes empty.
    for (int32_t n; (n = kernel::l3Kernel_ReadFile(handle, block, sizeof block)) > 0;) bytes.append(block, size_t(n));
    kernel::l3Kernel_CloseFile(handle);
    return true;
}

// Decodes one picture of the tree into RGBA8888 pixels that out owns. On failure out is left
// untouched and detail names the host file; on success detail holds the name, the size and the
// format.
bool decodeImage(const SampleFile& file, DecodedImage& out, std::string& detail) {
    l3File* handle = kernel::l3Kernel_OpenFile(file.path, 1);
    if (handle == nullptr) {
        detail = std::string("cannot read sample file ") + file.origin;
        return false;
    }
    kernel::IRWops* source = kernel::IRWops_FromVFS(handle);
    utils::AutoRef<basic::l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
    // The order of the tests matters: the image and the stream are checked for null before Init
    // uses them, and the size is asked for only after Init has succeeded. A picture without width
    // or height counts as damaged.
    const bool ok = image && source != nullptr && image->Init(source, basic::l3Image::GetTypeFromFileName(file.path)) &&
                    image->GetWidth() > 0 && image->GetHeight() > 0;
    // Both are closed before the result is looked at, so the failing path leaks neither. The
    // stream goes first because it was made over the handle.
    if (source != nullptr) kernel::IRWops_Close(source);
    kernel::l3Kernel_CloseFile(handle);
    if (!ok) {
        detail = std::string("damaged sample file ") + file.origin + ": it does not decode";
        return false;
    }
    out.name = file.path;
    out.width = image->GetWidth();
    out.height = image->GetHeight();
    // Taken before the cast below, so that the step line reports the format the file decoded to
    // and not RGBA8888.
    const int32_t format = image->GetFormat();
    image->CastFormat(basic::RGBA8888);
    // The pixels are copied because the image is released on return. At four bytes each, a 64x32
    // picture takes 8192 bytes; size_t comes first so that the product is not computed in 32 bits.
    out.rgba.assign(image->GetPixels(), image->GetPixels() + size_t(out.width) * out.height * 4);
    detail = out.name + " " + std::to_string(out.width) + "x" + std::to_string(out.height) + " format " +
             std::to_string(format);
    return true;
}

// Sound hardware, judged before OpenAL's first call: OpenAL picks its back
// ends once per process, so the null back end has to be chosen up front.
bool hasSoundOutput() {
    namespace fs = std::filesystem;
    // Passing an error code makes a failed lookup count as "not there" instead of throwing, and
    // the search goes on to the sound servers.
    std::error_code error;
    if (fs::exists("/dev/snd", error)) {
        // The folder can exist with nothing but control or timer nodes in it, so a name starting
        // with "pcm" is required: pcmC0D0p counts, controlC0 does not.
        for (const auto& entry : fs::directory_iterator("/dev/snd", error))
            if (entry.path().filename().string().rfind("pcm", 0) == 0) return true;
    }
    // A sound server can give output without a device node in sight, as in a container. It is
    // recognised by this variable or by its socket in the user's runtime folder.
    if (std::getenv("PULSE_SERVER") != nullptr) return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir = runtime;
        if (fs::exists(dir + "/pulse/native", error) || fs::exists(dir + "/pipewire-0", error)) return true;
    }
    return false;
}


}  // namespace

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reentrant form fills the caller's own struct instead of one shared by the whole process.
    // The text made from it has 15 characters, well within the buffer.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}
bool saveScreenshot(const std::vector<uint8_t>& rgba, int32_t width, int32_t height, bool bottomFirst,
                    const std::string& folder, const std::string& name, std::string& detail) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path where = fs::path(folder) / name;
    // create_directories also returns false when the folder is already there, so false alone is no
    // failure; the error code has to be set as well.
    if (!fs::create_directories(folder, error) && error) {
        detail = "cannot create " + folder;
        return false;
    }
    // The image is written to a file of the engine's tree, so the host folder is mounted at
    // /screenshots for the length of the save. The directory is made first to give the mount its
    // place.
    if (!kernel::l3Kernel_CreateDirectory("/screenshots") ||
        !kernel::l3Kernel_Mount("/screenshots", kernel::kMountHostFolder, folder.c_str())) {
        detail = "cannot mount " + folder;
        return false;
    }
    // What the screen shows has no transparency: the frame's alpha channel
    // (whatever blending left there) is not part of the picture.
    std::vector<uint8_t> opaque(rgba);
    for (size_t i = 3; i < opaque.size(); i += 4) opaque[i] = 255;
    utils::AutoRef<basic::l3Image> shot(kernel::l3Kernel_CreateObject("l3Image"));
    l3File* file = nullptr;
    const bool made = shot && shot->Init(width, height, basic::RGBA8888, opaque.data());
    // The file is to show the top row first, so a frame that was read bottom row first is turned
    // over before it is written.
    if (made && bottomFirst) shot->Flip();
    // The file is opened only once the image exists, so a failed Init creates no file. The handle
    // then stays null, which the close below tests for.
    const bool saved = made && (file = kernel::l3Kernel_OpenFile(("/screenshots/" + name).c_str(), 2)) != nullptr &&
                       shot->WriteToFile(file);
    // Closed before the unmount, while the mount that the handle was opened through is still in
    // place.
    if (file != nullptr) kernel::l3Kernel_CloseFile(file);
    kernel::l3Kernel_Unmount("/screenshots");
    detail = saved ? "saved " + where.string() : "could not save " + where.string();
    return saved;
}

void runSample(const Options& options, StepLog& log) {
    namespace fs = std::filesystem;
    const std::string launchFolder = platform::currentDirectory();
    // Made absolute before the kernel step changes the working folder; a relative path resolved
    // later would land inside the game folder. An option that is already absolute replaces the
    // launch folder in the join.
    const fs::path screenshots = fs::absolute(fs::path(launchFolder) / options.screenshotFolder);
    std::error_code error;
    const fs::path data = fs::absolute(fs::path(launchFolder) / options.dataFolder, error);

    LogTail tail;
    // Set only once the file table has mounted, so a non-null config is ready for lookups. The
    // object belongs to ownedConfig, which is declared out here because the mounts step uses it
    // after the kernel step has returned.
    kernel::KernelConfig* config = nullptr;
    std::unique_ptr<kernel::KernelConfig> ownedConfig;
    const bool kernelUp = log.run("kernel", [&](std::string& detail) {
        if (!fs::is_regular_file(data / "vfs.cfg", error)) {
            detail = "missing sample file " + (data / "vfs.cfg").string();
            return false;
        }
        // The kernel comes up first, then the classes are registered, because later steps create
        // objects such as "l3Image" and "l3RenderGL" by name.
        kernel::l3Kernel_Initialize();
        basic::RegisterMediaClasses();
        glrender::RegisterRenderClasses();
        // Host paths in the table are relative to the game folder.
        if (!platform::setCurrentDirectory(data.string())) {
            detail = "cannot enter " + data.string();
            return false;
        }
        ownedConfig = std::make_unique<kernel::KernelConfig>();
        const size_t mark = tail.mark();
        // The bare name works because the working folder is the game folder by now. The log lines
        // written since the mark explain a refusal.
        if (!ownedConfig->autoMountAndMakeFileTypePath("vfs.cfg")) {
            detail = "damaged sample file " + (data / "vfs.cfg").string() + "; " + tail.since(mark);
            return false;
        }
        config = ownedConfig.get();
        detail = "game folder " + data.string();
        return true;
    });
    // Nothing below can run without the kernel. Each of the seven steps is still given its own
    // line, so the summary counts 1 failed and 7 skipped; a step added below needs its name in
    // this list too.
    if (!kernelUp) {
        for (const char* step : {"mounts", "lua", "script", "images", "audio", "display", "frame"})
            log.skip(step, "the kernel did not start");
        return;
    }

    log.run("mounts", [&](std::string& detail) {
        // One file through each kind of mount: host folder (via the alias),
        // pack and zip archive.
        for (const SampleFile* file : {&kImages[0], &kPackText, &kLuaScript}) {
            // The contents are thrown away: opening and reading through the mount is the whole
            // test.
            std::string bytes;
            if (!readTreeFile(*file, bytes, detail)) return false;
        }
        std::string found;
        // Asks by kind and bare name instead of by tree path, which exercises the file type paths
        // that the configuration set up.
        if (!config->seekFilePath("sound", nullptr, "tone.wav", &found, 0, 1)) {
            detail = std::string("missing sample file ") + kSound.origin;
            return false;
        }
        detail = "host folder /art, alias /images, pack /sound, zip /script; sound kind finds " + found;
        return true;
    });

    log.run("lua", [&](std::string& detail) {
        kernel::registerKernelLua();
        std::string bytes;
        // DoFile opens the script again by its path, so these bytes are not used. Reading it here
        // first lets a missing file be told apart from a script that fails.
        if (!readTreeFile(kLuaScript, bytes, detail)) return false;
        const size_t mark = tail.mark();
        if (!kernel::LuaUtil::DoFile(kLuaScript.path)) {
            detail = std::string("sample script ") + kLuaScript.origin + " failed; " + tail.since(mark);
            return false;
        }
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, "greeting");
        lua_getglobal(L, "sum_of_squares");
        // After the two pushes the greeting is at -2 and the sum at -1. A global the script never
        // set is nil and becomes "" or -1, which fails the test below. The greeting is copied
        // before the pop, as Lua may free the string afterwards.
        const std::string greeting = lua_isstring(L, -2) ? lua_tostring(L, -2) : "";
        const lua_Number sum = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
        lua_pop(L, 2);
        detail = "greeting \"" + greeting + "\", sum of squares " + std::to_string(int64_t(sum));
        // Tested after detail is filled, so a wrong value shows up in the failed line.
        return !greeting.empty() && sum == 385;
    });

    log.run("script", [&](std::string& detail) {
        std::string text;
        if (!readTreeFile(kEngineScript, text, detail)) return false;
        kernel::ScriptTask task;
        kernel::NodeRef<kernel::ExpLValue<int32_t>> result(new kernel::ExpLValue<int32_t>());
        // Bound before the script is loaded, so that the name is known when it compiles. The
        // script leaves its answer in this node, and it is read from there after the run.
        task.BindVariable("result", result.get());
        const size_t mark = tail.mark();
        if (!task.LoadScript(text.c_str(), text.size())) {
            detail = std::string("sample script ") + kEngineScript.origin + " does not compile; " + tail.since(mark);
            return false;
        }
        task.run();
        const int32_t value = *result->getStorage();
        // Whether the greeting was logged changes only the wording; the step passes or fails on
        // the value alone.
        detail = "result " + std::to_string(value) +
                 (tail.saw("hello from the engine script") ? ", said hello" : ", said nothing");
        return value == 385;
    });

    // Declared outside the step because the frame step hands the decoded pictures to its scene.
    std::vector<DecodedImage> images;
    log.run("images", [&](std::string& detail) {
        for (const SampleFile& file : kImages) {
            DecodedImage image;
            std::string line;
            if (!decodeImage(file, image, line)) {
                detail = line;
                return false;
            }
            detail += (detail.empty() ? "" : "; ") + line;
            images.push_back(std::move(image));
        }
        return true;
    });

    log.run("audio", [&](std::string& detail) {
        std::string note;
        // A driver the user has already chosen is left alone. The note goes in front of the
        // details below, so a pass on the null back end is not taken for audible sound.
        if (std::getenv("ALSOFT_DRIVERS") == nullptr && !hasSoundOutput()) {
            setenv("ALSOFT_DRIVERS", "null", 1);
            note = "no sound hardware: OpenAL's null back end, ";
        }
        engine::audManager* manager = engine::audManager::getInstance();
        if (!manager->initialize("al", "DirectSound3D")) {
            detail = note + "no OpenAL device opens";
            return false;
        }
        utils::AutoRef<engine::sndBuffer> buffer(
            dynamic_cast<engine::sndBuffer*>(kernel::l3Kernel_LoadResource("sndBuffer", kSound.path, true, 0, true)));
        // Covers three outcomes: no resource of this class came back, the load was marked as
        // failed, or there is no valid buffer handle.
        if (!buffer || buffer->isLoadFailed() || buffer->getBufferHandle() < 0) {
            detail = note + "damaged or missing sample file " + kSound.origin;
            return false;
        }
        utils::AutoRef<engine::sndSource> source = manager->createSndSource("ferro-dev tone");
        if (!source || !source->bindBuffer(buffer) || !source->play()) {
            detail = note + "the tone does not play";
            return false;
        }
        // The tone lasts a quarter of a second; give it two.
        const uint64_t until = platform::monotonicMs() + 2000;
        while (source->isPlaying() && platform::monotonicMs() < until) platform::sleepMs(10);
        // Asked again because the wait ends in two ways, with the tone over or with the two
        // seconds used up, and only the first is a success.
        const bool finished = !source->isPlaying();
        detail = note + std::to_string(buffer->getFrequency()) + " Hz tone " +
                 (finished ? "played to its end" : "still playing after 2 s");
        manager->removeSndSource(source.get());
        return finished;
    });

    // Kept outside the step: the frame step draws through it, and the display is closed at the end
    // of the run.
    utils::AutoRef<glrender::l3RenderGL> render;
    const bool displayUp = log.run("display", [&](std::string& detail) {
        // Set before the renderer is created and opened, so that the choice is in place when the
        // device is made.
        glrender::useDirect3D9 = options.device == "d3d9";
        platform::selectWindowBackend(platform::WindowBackend::Automatic);
        render = utils::AutoRef<glrender::l3RenderGL>(
            dynamic_cast<glrender::l3RenderGL*>(kernel::l3ObjectFactory::installed()->createObject("l3RenderGL")));
        const size_t mark = tail.mark();
        if (!render || !render->OpenDisplay(kFrameWidth, kFrameHeight, 32, 24, 8, 0, "ferro-dev", true, nullptr)) {
            detail = (options.device == "d3d9" ? std::string("the Direct3D 9 device does not open yet; ")
                                               : std::string("the OpenGL display does not open; ")) +
                     tail.since(mark);
            return false;
        }
        // The automatic choice may settle on any back end; only X11 is counted as having a window,
        // and the rest are reported as headless.
        const bool windowed = platform::activeWindowBackend() == platform::WindowBackend::X11;
        detail = std::string(options.device == "d3d9" ? "Direct3D 9" : "OpenGL") + " " +
                 std::to_string(kFrameWidth) + "x" + std::to_string(kFrameHeight) +
                 (windowed ? " in a window" : " headless");
        return true;
    });
    if (!displayUp) {
        log.skip("frame", "no display");
        return;
    }

    log.run("frame", [&](std::string& detail) {
        utils::AutoRef<glrender::IRenderDevice> device = render->GetDevice();
        utils::AutoRef<glrender::IRenderWindow> window = render->GetWindow();
        const bool windowed = platform::activeWindowBackend() == platform::WindowBackend::X11;
        const bool d3d9 = options.device == "d3d9";
        FrameScene scene;
        // prepare writes the reason into detail itself when it fails.
        if (!scene.prepare(device.get(), d3d9, images, detail)) return false;
        // How each device gives the frame back: OpenGL reads its back
        // buffer before presenting, RGBA (format 0) bottom row first;
        // Direct3D 9 reads the front buffer after presenting, in its 32-bit
        // RGBA format (4), top row first.
        struct Loop {
            FrameScene* scene;
            bool readAfterSwap;
            int32_t readFormat;
            glrender::IRenderDevice* device;
            glrender::IRenderWindow* window;
            int limit;  // 0: until the window closes
            int frames = 0;
            std::vector<uint8_t> last;
            bool readBack = true;
        } loop{&scene,
               d3d9,
               d3d9 ? 4 : 0,
               device.get(),
               window.get(),
               windowed ? options.frames : std::max(options.frames, 1),
               0,
               std::vector<uint8_t>(size_t(kFrameWidth) * kFrameHeight * 4),
               true};
        // The handler captures nothing, so it can be passed as a plain function pointer, and its
        // state travels as the context pointer. Pointing at a local is fine because MainLoop
        // returns before loop goes out of scope.
        window->connect(
            "idle",
            [](kernel::Signaler*, void*, void* context, uint32_t) {
                auto* l = static_cast<Loop*>(context);
                l->scene->draw();
                auto read = [l] {
                    // One failed read sticks: no further read is tried and the step fails. Each
                    // good read overwrites the same buffer, so the last frame drawn is the one
                    // saved.
                    l->readBack = l->readBack &&
                                  l->device->ReadColorBuffer(0, 0, kFrameWidth, kFrameHeight, l->readFormat,
                                                             glrender::READTYPE_UINT8, l->last.data());
                };
                if (!l->readAfterSwap) read();
                l->device->SwapBuffers();
                if (l->readAfterSwap) read();
                // The count is raised before the test, so a limit of 1 stops after the first
                // frame, while a limit of 0 is never met and the window runs until it is closed.
                // Headless, the limit is at least 1, since nobody could close it.
                if (++l->frames == l->limit) {
                    // Before the window goes: quitting may close the device.
                    l->scene->release();
                    l->window->Quit(0);
                }
                return int32_t(1);
            },
            &loop, 0);
        window->MainLoop();
        // With no frame drawn the buffer still holds its initial zeros, so it is not saved as a
        // picture.
        if (loop.frames == 0 || !loop.readBack) {
            detail = loop.frames == 0 ? "no frame was drawn" : "the frame could not be read back";
            return false;
        }

        const std::string name = "ferro-dev-" + timestamp() + ".png";
        // The row order follows the way the frame was read: bottom row first from OpenGL, top row
        // first from Direct3D 9.
        const bool saved = saveScreenshot(loop.last, kFrameWidth, kFrameHeight, !d3d9, screenshots.string(), name,
                                          detail);
        // saveScreenshot has put its outcome in detail, and the count goes in front of it, as in
        // "1 frame, saved ...".
        detail = std::to_string(loop.frames) + (loop.frames == 1 ? " frame" : " frames") + ", " + detail;
        return saved;
    });

    // The display is closed while the reference still holds the renderer, and only then is that
    // reference dropped.
    render->CloseDisplay();
    render.reset();
    engine::audManager::destroyInstance();
    // Puts back the working folder that the kernel step changed, so the caller's relative paths
    // mean what they did before.
    platform::setCurrentDirectory(launchFolder);
}

// With "--frames" at argv[2] and "5" at argv[3], i goes from 2 to 3 and the caller's own increment
// moves past the value. After -1 the caller should give up, as options may hold a rejected device
// name.
int parseSharedOption(int argc, char** argv, int& i, Options& options) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
        // Tested before i moves, so i stays inside argv when the option comes last.
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ferro-dev: %s needs a value\n", name);
            return nullptr;
        }
        return argv[++i];
    };
    if (arg == "--data") {
        const char* v = value("--data");
        if (v == nullptr) return -1;
        options.dataFolder = v;
    } else if (arg == "--device") {
        const char* v = value("--device");
        if (v == nullptr) return -1;
        options.device = v;
        if (options.device != "gl" && options.device != "d3d9") {
            std::fprintf(stderr, "ferro-dev: unknown device \"%s\" (gl or d3d9)\n", v);
            return -1;
        }
    } else if (arg == "--frames") {
        const char* v = value("--frames");
        if (v == nullptr) return -1;
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        // Refuses empty text, trailing characters as in "12x", and numbers out of range. A number
        // too large for long is clamped by strtol and fails the upper bound, so the cast to int
        // cannot overflow. Zero is refused too; "no limit" is asked for by leaving the option out.
        if (*v == '\0' || *end != '\0' || n < 1 || n > 100000) {
            std::fprintf(stderr, "ferro-dev: --frames takes a number from 1 to 100000, not \"%s\"\n", v);
            return -1;
        }
        options.frames = static_cast<int>(n);
    } else if (arg == "--screenshots") {
        const char* v = value("--screenshots");
        if (v == nullptr) return -1;
        options.screenshotFolder = v;
    } else {
        // Nothing is printed and i has not moved, so the caller can try the argument against its
        // own options.
        return 0;
    }
    return 1;
}

}  // namespace ferrodev

