// The game's frame: MyView::OnIdle runs once for every idle signal of the
// render window's message loop.
#include <cmath>
#include <cstdio>

#include <lua.hpp>

#include "basic/media/BGMusic.h"
#include "basic/media/VideoPlayer.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/hud/DlgMap.h"
#include "game/app/CGameHint.h"
#include "game/data/EffectRes.h"
#include "game/data/SoundDB.h"
#include "engine/scene/view/ViewSeams.h"
#include "game/app/MyView.h"
#include "game/play/PlayRes.h"
#include "game/net/ClientNetIO.h"
#include "game/data/ServerEventMgr.h"
#include "game/battle/Battle.h"
#include "game/world/Game.h"
#include "game/app/StartUp.h"
#include "game/screens/Login.h"
#include "game/screens/Select.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Time.h"
#include "platform/Thread.h"

using namespace vexel;
using namespace vexel::engine;

namespace {

// Milliseconds between two full Lua collections.
uint32_t g_gcInterval = 30000;

// Cut to 32 bits; differences of two readings stay right across the wrap as long as they are
// unsigned.
uint32_t clockMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

}  // namespace

// Shared by OnIdle and runLuaIdle and kept between frames, as the statistics and the collection
// time span many of them.
FrameCounters& frameCounters() {
    static FrameCounters counters;
    return counters;
}

// A collection already scheduled keeps its time; the new interval counts from the one after it.
void setGCCollectTime(uint32_t milliseconds) { g_gcInterval = milliseconds; }
uint32_t gcCollectTime() { return g_gcInterval; }

// Runs one frame in a fixed order: scripts and input, network messages, timers and events, the
// current screen, the node tree, drawing, sleep. Later steps build on earlier ones, so the pick
// ray and the nodes see what this frame's handlers and screen update changed. A requested quit is
// carried out at the very end.
void MyView::OnIdle() {
    ProcessLauncherMessages();
    kernel::l3Kernel_UpdateFrame();
    frameDelta_ = static_cast<float>(kernel::l3Kernel_GetFrameDuration()) * 0.001f;
    frameTime_ = static_cast<float>(kernel::l3Kernel_GetLastFrameTime()) * 0.001f;
    // While a video plays the game stands still: no scripts, input, network or timers run, and the
    // sleep below is skipped. The flag is read again before drawing because VideoStop may have
    // changed it.
    if (videoPlaying_) {
        bool playing = true;
        VideoPlayer::getInstance()->checkEnd(&playing);
        // The natural end runs the finished callback too: the login screen
        // starts its music from it, whichever way the video ended.
        if (!playing) VideoStop();
        // Nothing else draws the video's frames: each game frame shows the
        // newest one.
        if (videoPlaying_) frame();
        endOfFrame();
        return;
    }
    FrameCounters& counters = frameCounters();
    // Added before the speed factor is applied, so the frame rate is measured in unscaled time.
    counters.statisticsTime += frameDelta_;
    counters.frames += 1;
    const uint32_t workStart = clockMs();
    float& speed = globalSpeedFactor();
    // The factor holds for one frame and then falls back to 1, so a lasting slow motion has to set
    // it again every frame. At 0.5 a frame of 0.02 s counts as 0.01 s in everything updated below.
    frameDelta_ *= speed;
    speed = 1.0f;

    runLuaIdle();
    processGUIEvents();
    updateMouse();
    // A script or GUI handler above may have shut the game down; nothing below may run after that.
    if (shutDown_) return;
    // Every message received since the last frame is handled now.
    CClientNetIO_M::GetInstance().Poll();

    kernel::ScriptEventMgr& events = kernel::ScriptEventMgr::getInstance();
    events.updateTimers(frameDelta_);
    events.updateAlarms(frameDelta_);
    events.dispatchCustomEvents();
    // Game events posted by handlers run here, outside the code that posted them.
    ServerEventMgr::getInstance().DispachEvent();
    // The frame time is not scaled by the speed factor, while the delta is.
    const uint32_t frameTimeMs = static_cast<uint32_t>(frameTime_ * 1000.0f);
    const uint32_t deltaMs = static_cast<uint32_t>(frameDelta_ * 1000.0f);
    camera.updatePath(static_cast<float>(frameTimeMs), deltaMs);
    // The level's random replay intervals are in seconds.
    levelSounds_.update(frameDelta_);
    if (BGMusic* music = BGMusic::getInstance()) music->update(deltaMs);
    CGameHint::getInstance().Update(frameDelta_);
    // The current screen's own update.
    if (screenState() == kScreenLogin) {
        if (CLogin* login = CLogin::peekInstance()) login->Update(frameDelta_);
    } else if (screenState() == kScreenSelect && select_) {
        select_->Update(frameDelta_);
    } else if (screenState() == kScreenWorld && game_) {
        game_->Update(frameTimeMs, frameDelta_);
        game_->updateHeadPositions();
    }
    updatePickRay();
    SEMgr::getInstance()->update(frameDelta_);
    SoundDB::getInstance().recycleSources();
    if (viewSeams().promptUpdate) viewSeams().promptUpdate(frameDelta_);
    const uint32_t workEnd = clockMs();

    if (Node* root = getRootNode()) root->updateChildren(kernel::l3Kernel_GetLastFrameTime(), frameDelta_);
    const uint32_t nodesEnd = clockMs();

    bool renderNow = active != 0;
    // An inactive window is drawn only once more than 50 ms have added up. With frames of 20 ms
    // the sum goes 20, 40, 60, so every third frame draws; the excess is dropped.
    if (!renderNow) {
        counters.inactiveRenderMs += static_cast<uint32_t>(std::lround(frameDelta_ * 1000.0f));
        if (counters.inactiveRenderMs > 50) {
            renderNow = true;
            counters.inactiveRenderMs = 0;
        }
    }
    if (renderNow) renderFrame();
    const uint32_t renderEnd = clockMs();
    const uint32_t dirtyEnd = clockMs();
    counters.gameOp += workEnd - workStart;
    counters.updateNode += nodesEnd - workEnd;
    counters.render += renderEnd - nodesEnd;
    counters.updateDirty += dirtyEnd - renderEnd;

    uint32_t sleepMs = 20;
    if (active != 0) {
        // Raises the member itself, so the minimum of 5 ms remains after sound and music are
        // switched off, until something sets it again.
        if ((soundEffectsOn || musicOn) && frameSleep < 5) frameSleep = 5;
        sleepMs = frameSleep;
    }
    sleepFrame(sleepMs);
    counters.sleep += sleepMs;

    // The frame count is used as the rate without dividing by the time, which may be slightly over
    // one second. The line ends in a carriage return so that the next overwrites it, and needs the
    // flush because no newline follows.
    if (counters.statisticsTime >= 1.0f) {
        std::printf("FPS= %d [GameOp(%d)+UpdateNode(%d)+Render(%d)+UpdateDirty(%d)+Sleep(%d)]\r",
                    static_cast<int>(counters.frames), static_cast<int>(counters.gameOp),
                    static_cast<int>(counters.updateNode), static_cast<int>(counters.render),
                    static_cast<int>(counters.updateDirty), static_cast<int>(counters.sleep));
        std::fflush(stdout);
        framesPerSecond_ = static_cast<float>(counters.frames);
        counters.frames = 0;
        counters.statisticsTime = 0.0f;
        counters.gameOp = counters.updateNode = counters.render = counters.updateDirty = counters.sleep = 0;
    }
    // The running scripted plays.
    CPlayRes::getInstance()->update();
    endOfFrame();
}

// Carries out a requested quit here, when the frame's updates are done, so that Shutdown does not
// pull objects away from under running code. The shutDown_ test keeps it from running twice.
// Returns true only if it shut down.
bool MyView::endOfFrame() {
    if (!quitRequested_ || shutDown_) return false;
    Shutdown();
    exitLoop(0);
    return true;
}

void MyView::runLuaIdle() {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    kernel::guardedLuaCall("MyView::OnIdle", [](lua_State* state) {
        // Looked up every frame, so scripts may define or replace OnIdle at any time. An error is
        // logged and the frame goes on.
        lua_getglobal(state, "OnIdle");
        if (lua_isfunction(state, -1)) {
            if (lua_pcall(state, 0, 0, 0) != 0) kernel::logLuaCallError(state, "MyView::OnIdle");
        }
    });
    FrameCounters& counters = frameCounters();
    const uint32_t now = static_cast<uint32_t>(frameTime_ * 1000.0f);
    // Zero means not yet scheduled: the first call only sets the time, and the first collection
    // comes one interval later.
    if (counters.nextCollectionTime == 0) counters.nextCollectionTime = now + g_gcInterval;
    // The clock wraps after 49 days: "due" is a signed look at the
    // unsigned difference.
    if (static_cast<int32_t>(now - counters.nextCollectionTime) > 0) {
        const int32_t before = lua_gc(L, LUA_GCCOUNT, 0);
        const uint32_t start = clockMs();
        // A full collection, which holds up this frame until it is done; the counts around it are
        // in Kbytes.
        lua_gc(L, LUA_GCCOLLECT, 0);
        const uint32_t took = clockMs() - start;
        const int32_t after = lua_gc(L, LUA_GCCOUNT, 0);
        kernel::logInfo("[LUA_GC](%d ticks) %dKbyte ---> %dKbyte \r\n", static_cast<int>(took), before, after);
        luaCollected(before, after);
        counters.nextCollectionTime = now + g_gcInterval;
    }
}

void MyView::processGUIEvents() {
    GUIManager* gui = GUIManager::peekInstance();
    if (gui == nullptr) return;
    GuiQueuedEvent event;
    // Empties the queue. The shown world is asked for anew for each event, as handling one may
    // change the screen. An event the world accepts does not reach the dialogs.
    while (gui->popEvent(event)) {
        // A player's head sign is the world's: a click opens the stall it
        // names, the cursor over it shows its prompt.
        if (CGame* world = shownGame(); world != nullptr) {
            if (event.Type == GUIEVENT_MOUSECLICK && world->openStallOf(event.sender.get())) continue;
            if (event.Type == GUIEVENT_MOUSEON && world->OnCharHeadTextHover(event)) continue;
        }
        // A handler earlier in this frame may have started a video; the remaining events are then
        // taken off the queue and dropped.
        if (!videoPlaying_) CDlgMgr::getInstance()->ProcessGUIEvent(&event);
    }
}

// Compares with the position at the last call, so several moves between two frames become one:
// from 100 to 130 and back to 120 gives a dx of 20.
void MyView::updateMouse() {
    if (mouseX_ == prevMouseX_ && mouseY_ == prevMouseY_) return;
    const int32_t dx = mouseX_ - prevMouseX_, dy = mouseY_ - prevMouseY_;
    // Stored before the early return for the GUI, so that movement over the GUI is not added to
    // the world's next delta.
    prevMouseX_ = mouseX_;
    prevMouseY_ = mouseY_;
    // A shown map whose prompt follows the cursor rebuilds it.
    if (CDlgMap::IsShow()) CDlgMap::GetInstance()->SetMousePos(mouseX_, mouseY_);
    if (CDlgSamllMap::IsShow()) CDlgSamllMap::GetInstance()->SetMousePos(mouseX_, mouseY_);
    if (mouseOverGui_) {
        // Over the GUI the default cursor shows, unless a mouse operation
        // of the world (outside a battle) owns it.
        const bool worldCursor = screenState() == kScreenWorld && game_ && CBattle::current() == nullptr &&
                                 game_->getMouseOperation() != 0;
        if (g_IconRes.isLoaded() && !worldCursor) g_IconRes.SetCursor(1);
        return;
    }
    screenMouseMove(mouseX_, mouseY_, dx, dy, mouseButtons_);
}

void MyView::updatePickRay() {
    // The camera's view-projection places screen texts and tells what lies
    // behind the eye: it follows the camera every frame, whether or not a
    // device draws; the ray under the cursor needs the device's viewport.
    const mat44& projection = camera.getProjectionMatrix();
    mat44::multiply44(viewProjection_, projection, camera.getViewMatrix());
    glrender::IRenderDevice* dev = getDevice();
    if (dev == nullptr) return;
    int32_t x = 0, y = 0, width = 0, height = 0;
    dev->GetViewport(x, y, width, height);
    // An empty viewport would divide by zero below. On this and the other early returns the
    // previous pick ray stays.
    if (width < 1 || height < 1) return;
    // A copy, because the inversion works in place and viewProjection_ is needed as it is.
    mat44 inverse = viewProjection_;
    if (!inverse.invertFull44()) return;
    // Maps the pixel to -1..1, with y turned upward: at a height of 600, row 599 gives -1 and row
    // 0 about 0.997.
    const float nx = static_cast<float>(mouseX_) * 2.0f / static_cast<float>(width) - 1.0f;
    const float ny = static_cast<float>(height - mouseY_ - 1) * 2.0f / static_cast<float>(height) - 1.0f;
    auto unproject = [&](float z) {
        const float in[4] = {nx, ny, z, 1.0f};
        float out[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) out[i] += inverse.m[i + 4 * j] * in[j];
        }
        // The perspective divide; a w of 0 is replaced by 1 to avoid dividing by zero.
        const float w = out[3] != 0.0f ? out[3] : 1.0f;
        return vec3(out[0] / w, out[1] / w, out[2] / w);
    };
    // The ray starts at depth 0.65 rather than on the near plane, so whatever lies closer to the
    // eye is not on it.
    const vec3 nearPoint = unproject(0.65f), farPoint = unproject(1.0f);
    vec3 d(farPoint.m[0] - nearPoint.m[0], farPoint.m[1] - nearPoint.m[1], farPoint.m[2] - nearPoint.m[2]);
    const float length = std::sqrt(d.m[0] * d.m[0] + d.m[1] * d.m[1] + d.m[2] * d.m[2]);
    if (length != 0.0f) d = vec3(d.m[0] / length, d.m[1] / length, d.m[2] / length);
    pickRay_.origin = nearPoint;
    pickRay_.direction = d;
    // A fixed reach, whatever the distance between the two points; the direction has unit length.
    pickRay_.length = 300.0f;
}

// Culling comes before frameBegin, as render draws what the cameras have collected. Without a
// device nothing is culled either.
void MyView::renderFrame() {
    if (getDevice() == nullptr) return;
    cullCameras(nullptr, nullptr);
    frameBegin();
    render(nullptr);
    frameEnd();
}

// Draws a frame outside the normal loop. The optional node update passes a delta of 0, so nodes
// are brought up to date without time passing for them.
void MyView::drawFrameNow(bool updateFirst) {
    if (updateFirst) {
        if (Node* root = getRootNode()) root->updateChildren(kernel::l3Kernel_GetLastFrameTime(), 0.0f);
    }
    renderFrame();
}

void MyView::sleepFrame(uint32_t milliseconds) { platform::sleepMs(milliseconds); }

void MyView::screenMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons) {
    if (CGame* world = shownGame()) world->OnMouseMove(x, y, dx, dy, buttons, false);
}

// Receives the Kbytes in use before and after each collection run by runLuaIdle; does nothing with
// them here.
void MyView::luaCollected(int32_t, int32_t) {}
