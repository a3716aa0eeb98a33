/*
 * Runs the client inside its launcher: it maps the launcher's shared block, starts the kernel and
 * file system, opens the render window, reports back to the launcher and enters the main loop.
 * TargetEntry calls ClientMain through runGuarded, which turns a fault or an escaping exception
 * into an ordinary return of 0. The connection to the launcher lives in one LauncherLink, whose
 * running flag decides where status text goes. The order inside ClientMain matters, since the
 * block supplies the local folder that the log and the mounts are built on.
 */
#include "game/app/StartUp.h"

#include "game/app/GameTables.h"

#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "game/app/LauncherConfig.h"
#include "game/app/MyView.h"
#include "glrender/device/RenderGL.h"
#include "kernel/crash/Exception.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Logger.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "netio/NetioClasses.h"
#include "platform/CrashHooks.h"
#include "platform/HostFiles.h"
#include "platform/SharedMemory.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"
#include "vfs/RemoteFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"
#include "vfs/VFS.h"
#include "vfs/http/HttpDownload.h"

using namespace vexel;

namespace {

// The block is filled early in ClientMain, but launcherWindow stays 0 until the view's scene has
// been set up, and ProcessLauncherMessages does nothing while it is 0. The status node is held by
// reference here as well as by the HUD group it is added to.
struct LauncherLink {
    LauncherBlockView block;
    platform::HWND launcherWindow = 0;
    bool running = false;
    utils::AutoRef<engine::Ntextsegment> status;
};

LauncherLink& link() {
    static LauncherLink state;
    return state;
}

// The code travels both as the message's first parameter and in dwData. The structure and the data
// belong to the callers' frames, so the pointers are good only until this call returns. Without a
// launcher window nothing is sent.
void sendCopyData(uint32_t code, const void* data, uint32_t size) {
    const platform::HWND window = link().block.window();
    if (window == 0) return;
    platform::CopyDataStruct copy;
    copy.dwData = code;
    copy.cbData = size;
    copy.lpData = data;
    platform::sendMessage(window, platform::WM_COPYDATA, code, reinterpret_cast<platform::LPARAM>(&copy));
}

// --- the guard ------------------------------------------------------------------

sigjmp_buf g_guardJump;
// Shared between normal code and the fault handler, hence the volatile sig_atomic_t. It is 1 only
// while g_guardJump holds a jump point that may be used.
volatile sig_atomic_t g_guardArmed = 0;

// Ends a faulting run by logging and reporting it, then jumping back into runGuarded. A fault
// inside the handler, or one with no guard armed, has no usable way back and ends the process with
// a bare dump.
void guardFaultHandler(const platform::FaultRecord& record) {
    if (record.nested || g_guardArmed == 0) kernel::writeBareDumpAndExit(&record);
    kernel::CoreConfig& config = kernel::l3Kernel_GetCoreConfig();
    config.setIntegerVar("SEH", 1);
    config.setIntegerVar("SEHDumpOnly", 1);
    {
        // Reads the switches (now on) and installs the kernel's own filter;
        // ours goes back in at once so that a fault in the report below
        // still ends here.
        kernel::l3Kernel_InitCrashHandler readSwitches;
        (void)readSwitches;
    }
    platform::setFaultHandler(&guardFaultHandler);
    kernel::Exception exception(&record);
    kernel::logError("%s", exception.getText().c_str());
    exception.report();
    // Disarmed before leaving, so a later fault cannot jump to the same point again. The handler
    // has to be left before the jump, as siglongjmp does not return.
    g_guardArmed = 0;
    platform::leaveFaultHandler();
    siglongjmp(g_guardJump, 1);
}

// Stops C++ exceptions below runGuarded, so they end the run with 0 just as a fault does. The
// std::exception case comes first because only it has a text to log.
int bodyUnderCatch(int (*body)(const char*), const char* argument) {
    try {
        return body(argument);
    } catch (const std::exception& error) {
        kernel::logError("[TargetEntry] the run ended with an exception: %s\r\n", error.what());
    } catch (...) {
        kernel::logError("[TargetEntry] the run ended with an exception.\r\n");
    }
    return 0;
}

}  // namespace

LauncherBlockView& launcherBlock() { return link().block; }
bool clientRunning() { return link().running; }

// The C linkage and default visibility let a host find this entry by its plain name. Only the
// third argument is used: the text of the shared block's handle.
extern "C" __attribute__((visibility("default"))) int TargetEntry(int, int, char* handleText, int) {
    return runGuarded(&ClientMain, handleText);
}

int runGuarded(int (*body)(const char*), const char* argument) {
    int result = 0;
    // sigsetjmp answers 0 when the jump point is set and 1 when the handler jumps back to it. Its
    // second argument saves the signal mask too, so the jump out of the handler restores it.
    if (sigsetjmp(g_guardJump, 1) == 0) {
        // Armed only now that the jump point is filled in; a fault any earlier must not use it.
        g_guardArmed = 1;
        platform::setFaultHandler(&guardFaultHandler);
        result = bodyUnderCatch(body, argument);
    } else {
        kernel::logError("[TargetEntry] a fault ended the run; back to the launcher.\r\n");
        // Set again because a plain local changed after sigsetjmp has no dependable value once the
        // jump has come back.
        result = 0;
    }
    g_guardArmed = 0;
    platform::setFaultHandler(nullptr);
    // Only the low byte is passed on: -1 becomes 255 and 256 becomes 0.
    return result & 0xFF;
}

// Before the client runs, the text goes to the launcher; afterwards it goes to the on-screen text
// node, or nowhere if that node was not made.
void ReportStatusToLauncher(const char* text) {
    if (text == nullptr) return;
    LauncherLink& state = link();
    if (!state.running) {
        // The length leaves out the terminating zero, so the receiver has to go by the size.
        sendCopyData(kCopyDataStatus, text, static_cast<uint32_t>(std::strlen(text)));
    } else if (state.status) {
        state.status->setText(text);
    }
}

void ProcessLauncherMessages() {
    LauncherLink& state = link();
    if (!state.block.valid() || state.launcherWindow == 0) return;
    // A launcher that is gone leaves nobody to show the game to: end at
    // once, without the shutdown order.
    if (!platform::isWindow(state.launcherWindow)) {
        vexel::kernel::l3Kernel_GetLogger().flush();  // the held lines go out first
        platform::exitProcessNow(0);
    }
    // Static, so the list keeps its storage from one call to the next; it is emptied again at the
    // end.
    static std::vector<LauncherMessage> entries;
    if (!state.block.takeMessages(entries) || entries.empty()) return;
    glrender::IRenderWindow* window = theView().getWindow();
    for (const LauncherMessage& entry : entries) {
        // With no render window the messages already taken are dropped, not kept for a later call.
        if (window == nullptr) break;
        if (entry.code == kLauncherResize) {
            // The size is packed with the width in the low 16 bits and the height above them:
            // 0x03000400 gives 1024 by 768.
            const int32_t width = static_cast<int32_t>(entry.lParam & 0xFFFF);
            const int32_t height = static_cast<int32_t>(entry.lParam >> 16);
            platform::moveWindow(window->GetHWND(), 0, 0, width, height, true);
        } else {
            // Going through int32_t keeps the sign when LPARAM is wider: 0xFFFFFFFF arrives as -1,
            // not 4294967295.
            window->HandleMessage(entry.code, entry.wParam,
                                  static_cast<platform::LPARAM>(static_cast<int32_t>(entry.lParam)));
        }
    }
    entries.clear();
}

// Does all the set-up that needs no window. False means that the remote data could not be mounted
// or preloaded; the steps after that point, the engine configuration's initialisation among them,
// have then not been done.
bool InitThreadFunc_Before_GFX() {
    kernel::l3Kernel_Initialize();
    kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
    basic::l3Font_Init();
    basic::RegisterMediaClasses();
    glrender::RegisterRenderClasses();
    engine::registerEngineClasses();
    netio::registerNetioClasses();
    kernel::CoreConfig& config = kernel::l3Kernel_GetCoreConfig();
    config.setIntegerVar("SEH", 1);
    config.setIntegerVar("SEHDumpOnly", 1);
    // These hooks are in place before "/data" is mounted as a remote folder further down.
    RemoteFSUtil::g_pDownload = &HttpDownloadFile;
    RemoteFSUtil::g_pCheckUpdate = &queryRemoteFileInfo;
    RemoteFSUtil::g_pIsFileOutOfDate = &kernel::isFileOutOfDate;
    RemoteFSUtil::g_pGetDownloadSpeed = &getDownloadSpeed;

    kernel::LOGGER& logger = kernel::l3Kernel_GetLogger();
    kernel::Appender_File& file = kernel::GetFileAppender();
    // The file appender is taken out and added again below, now with this run's own path.
    logger.removeAppender(&file);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Room for five ints of any value (11 characters each) and the
    // punctuation, so no field of an odd time is cut short.
    char name[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The name goes down to the
    // minute, so two runs started within the same minute share a log file name.
    std::snprintf(name, sizeof(name), "%04d%02d%02d-%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    const std::string logPath = clientLocalFolder() + "system\\log\\" + name;
    CreatePathDir(logPath.c_str());
    logger.addAppender(&file, 31, logPath.c_str());
    // Every run-time table of the game is full before anything uses it.
    game::checkGameTables();

    // The optimised terrain path is on unless the configuration says "OptiTerrain" 0.
    int32_t optimisedTerrain = 0;
    if (!config.queryIntegerVar("OptiTerrain", optimisedTerrain)) config.setIntegerVar("OptiTerrain", 1);
    // The engine configuration's "OpenGL" key still chooses; without one
    // the device is OpenGL, the one this platform has natively.
    engine::Config& engineConfig = engine::Config::getInstance();
    int32_t openGL = 0;
    if (!engineConfig.getInt("OpenGL", &openGL)) engineConfig.setInt("OpenGL", 1);
    glrender::useDirect3D9 = false;
    kernel::l3Kernel_SetAsyncLoading(true);

    ReportStatusToLauncher("Mounting vfs");
    kernel::l3Kernel_CreateDirectory("/game");
    kernel::l3Kernel_Mount("/game", kernel::kMountHostFolder, clientLocalFolder().c_str());
    kernel::l3Kernel_CreateDirectory("/data");
    if (!kernel::l3Kernel_Mount("/data", kernel::kMountRemote, "")) {
        ReportStatusToLauncher("Mounting vfs failed, please make sure your network to internet is OK.");
        return false;
    }
    kernel::l3Kernel_CreateDirectory("/font");
    kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, platform::fontsFolder().c_str());
    // The fonts "engine.xml" names by file are looked for in this folder
    // and its subfolders; without the kind none of them would be found.
    engineConfig.addFileTypePath("font", "/font");
    kernel::l3Kernel_CreateDirectory("/skingui");
    // This and the next two aliases point into "/data", so they follow its mount; the preload
    // below already reads through "/script".
    kernel::l3Kernel_Mount("/skingui", kernel::kMountAlias, "/data/skin/image/gui");
    kernel::l3Kernel_CreateDirectory("/script");
    kernel::l3Kernel_Mount("/script", kernel::kMountAlias, "/data/script");
    kernel::l3Kernel_CreateDirectory("/local");
    kernel::l3Kernel_Mount("/local", kernel::kMountAlias, "/data/script/client/local");
    const char* const preload[] = {"/script/", "/data/skin/shader/", "/data/gui/", "/data/config/"};
    // The count must match the preload array above.
    if (!kernel::l3Kernel_PreLoadPathEx(preload, 4)) {
        kernel::logError("[InitThreadFunc_Before_GFX]l3Kernel_PreLoadPathEx failed,website not stable!\r\n");
        ReportStatusToLauncher(
            "Predownload files failed,website not stable!Please try to close and reopen it again!");
        return false;
    }
    engine::Config::getInstance().initialize();
    return true;
}

// Returns the main loop's result, or 0 when the block cannot be mapped, the launcher window has no
// client area to read or the graphics fail to start.
int ClientMain(const char* handleText) {
    LauncherLink& state = link();
    const platform::Handle mapping = platform::openFileMappingByText(handleText);
    void* base = mapping != platform::kNoHandle ? platform::mapView(mapping, 0) : nullptr;
    const size_t size = mapping != platform::kNoHandle ? platform::fileMappingSize(mapping) : 0;
    if (mapping != platform::kNoHandle) platform::closeHandle(mapping);  // the view keeps it
    state.block = LauncherBlockView(base, size);
    if (base == nullptr || !state.block.valid()) {
        // The block is put back to an empty one after unmapping, so that later calls through
        // link() do not read memory that is gone.
        if (base != nullptr) platform::unmapView(base);
        state.block = LauncherBlockView();
        kernel::logInfo("map view of ipc file failed.\r\n");
        return 0;
    }
    LauncherConfig_Parse(state.block.configString());
    // Has to come before InitThreadFunc_Before_GFX, which builds the log path and the "/game"
    // mount from this folder.
    if (const char* folder = state.block.localFolder()) clientLocalFolder() = folder;
    if (const char* sites = state.block.downloadSites()) addDownloadSite(sites);
    InitThreadFunc_Before_GFX();
    kernel::CoreConfig& config = kernel::l3Kernel_GetCoreConfig();
    config.setIntegerVar("SL-NetEncrypt", 1);
    config.setIntegerVar("SS-NetEncrypt", 1);
    config.setIntegerVar("SA-NetEncrypt", 1);
    MyView& view = theView();
    view.initScene();

    // From here on ProcessLauncherMessages acts, and it ends the process if this window
    // disappears.
    state.launcherWindow = state.block.window();
    platform::Rect client;
    if (!platform::getClientRect(state.launcherWindow, client)) {
        kernel::logInfo("GetClientRect(%x) failed.\r\n", state.launcherWindow);
        return 0;
    }
    int32_t width = client.right - client.left, height = client.bottom - client.top;
    // An empty client area, such as 0 by 0, becomes 10 by 10, so the device is not asked for a
    // window without a size.
    if (width < 1) width = 10;
    if (height < 1) height = 10;
    if (!view.initGfx(width, height, 32, 24, 8, 4, "", 0, 0)) return 0;
    glrender::IRenderWindow* window = view.getWindow();
    window->SetCursorOwner(state.launcherWindow);
    // The launcher names the render window by the number it is shared
    // under: the launcher's copy of the platform layer does not hold it.
    uint32_t renderWindow = platform::shareWindow(window->GetHWND());
    // When the window cannot be shared, the launcher gets the local handle instead of 0.
    if (renderWindow == 0) renderWindow = window->GetHWND();
    sendCopyData(kCopyDataRenderWindow, &renderWindow, sizeof(renderWindow));
    view.initAfterDevice();

    kernel::l3Object* object = kernel::l3Kernel_CreateObject("Ntextsegment", nullptr);
    state.status = utils::AutoRef<engine::Ntextsegment>(object);
    // Without the HUD group the node is still kept and still takes text, but it hangs under no
    // parent.
    if (state.status && view.getHudRootB() != nullptr) {
        view.getHudRootB()->addChild(state.status.get());
        state.status->setPosition(10, 10);
    }
    view.GotoLogin();
    sendCopyData(kCopyDataReady, nullptr, 0);
    // Set once the login screen is up and the launcher has been told; from now on status text goes
    // to the node made above.
    state.running = true;
    return view.mainLoop();
}
