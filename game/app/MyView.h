#pragma once
// MyView: the game's one application object. A View that owns the scene
// roots and layers, the camera set-up, the routing of window input to the
// current screen, video playback, screenshots and the orderly shutdown; its
// idle handler is the game's frame. Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/app/CreateAs.h"
#include "engine/scene/level/AmbientSoundSet.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/view/View.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {
class Nlevelconfig;
}
class CGame;
namespace vexel::netio {
struct NetInfo;
}
class CLogin;
class CSelect;

// The current screen, shared by the whole game layer; only the screens'
// Show operations write it.
constexpr int32_t kScreenLogin = 2;
constexpr int32_t kScreenSelect = 3;
constexpr int32_t kScreenWorld = 4;
int32_t& screenState();

// A ray as origin, unit direction and length.
struct PickRay {
    vexel::math::vec3 origin{0.0f, 0.0f, 0.0f};
    vexel::math::vec3 direction{0.0f, 0.0f, -1.0f};
    float length = 0.0f;
};

// The camera-to-world matrix (row vectors) of a camera at eye looking at
// target: rows S, U, F and (eye, 1) with F = eye - target, S = up x F and U
// = F x S taken from S before its normalisation; zero-length vectors stay
// unnormalised.
vexel::math::mat44 MakeLookAt(const vexel::math::vec3& eye, const vexel::math::vec3& target, const vexel::math::vec3& up);


// The client-wide frame counters (all start at 0).
struct FrameCounters {
    float statisticsTime = 0.0f;    // frame deltas summed since the last statistics line
    uint32_t frames = 0;            // frames since then
    uint32_t gameOp = 0;            // milliseconds of game work
    uint32_t updateNode = 0;        // of the scene-node update
    uint32_t render = 0;            // of rendering
    uint32_t updateDirty = 0;       // between two clock reads right after rendering
    uint32_t sleep = 0;             // slept
    // Frame deltas since the last render of an inactive window, in whole
    // milliseconds: summed as float seconds, five 10 ms deltas already pass
    // 0.05 and the window would draw every fifth frame instead of every
    // sixth.
    uint32_t inactiveRenderMs = 0;
    uint32_t nextCollectionTime = 0;  // frame time (ms) of the next Lua collection; 0 not planned
};
FrameCounters& frameCounters();

// The interval of the periodic full Lua collection (30000 ms at start).
void setGCCollectTime(uint32_t milliseconds);
uint32_t gcCollectTime();

class MyView : public vexel::engine::View {
public:
    using VideoCallback = void (*)();

    MyView();
    ~MyView() override;

    static const char* scriptClassName() { return "MyView"; }

    bool initScene();
    bool initAfterDevice();

    void GotoLogin();
    // The world, made on first use; the view deletes it at shutdown.
    CGame* GetGame();
    CGame* peekGame() const { return game_.get(); }
    void GotoSelect();
    // Leaves the login or select screen and shows the world (made on first
    // use) unless it is shown.
    void GotoGame();
    // Lets the world go (leaving it first when shown): at shutdown, and
    // whenever the scene objects it holds are about to go.
    void endWorld();
    // The world's scene under the view's scene group; null empties the
    // group.
    void setWorldScene(vexel::engine::Node* root);
    vexel::engine::Group* getSceneGroup() const { return layers_[0].get(); }
    // The login dialog (created on first use) and the select screen
    // (created on first use, deleted whenever the client leaves it).
    CLogin* GetLogin();
    CSelect* GetSelect();
    CSelect* peekSelect() const { return select_.get(); }
    // Sends the bare message 752, drops the connection and shows the login screen.
    void ReturnToLogin();
    // The consumer of the connection events (message 0): {id 0, type byte}.
    int32_t OnNetEvent(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length);
    void Quit();
    void Shutdown();

    void SetCamera(const vexel::math::vec3& eye, const vexel::math::vec3& target, const vexel::math::vec3& up);
    void SetScene(vexel::engine::Nlevelconfig* node);
    void PlayMusic(const std::vector<std::string>* list);
    // Without a name: stops the running path. With one: plays the
    // "CameraPath" resource of that name when the auto camera is on.
    void PlayCameraPath(const char* name, vexel::engine::Node* followed, const vexel::math::vec3& offset,
                        bool restoreOnEnd, int32_t restoreDuration, bool relative, int32_t shift);
    void StopCameraPath(bool restore);
    // One frame drawn at once, the scene nodes updated first when asked
    // (the loading screen during a load that holds the frame loop).
    void drawFrameNow(bool updateFirst);

    bool VideoPlay(const char* file, VideoCallback finished, bool skipOnEnterEscape, bool pauseOnSpace);
    void VideoStop();
    void VideoPause();
    bool isVideoPlaying() const { return videoPlaying_; }

    // Saves the colour buffer as the next free "/game/screenshot/
    // screenshotNNNN.jpg"; the file's path, or empty when it was not made.
    std::string SaveScreenshot();

    // Window signals.
    bool OnKeyDown(int32_t key) override;
    bool OnKeyUp(int32_t key) override;
    bool OnChar(uint16_t code, uint16_t second) override;
    bool OnButtonDown(int32_t button, int32_t x, int32_t y) override;
    bool OnButtonUp(int32_t button, int32_t x, int32_t y) override;
    bool OnMouseMove(int32_t x, int32_t y, int32_t a, int32_t b, int32_t buttons) override;
    bool OnMouseWheel(int32_t x, int32_t y, int32_t notches, int32_t modifiers, bool flagA, bool flagB) override;
    void frame() override;
    void OnResize(int32_t width, int32_t height) override;
    void SetActive(bool flag) override;
    void OnClose() override;
    void OnIdle() override;
    bool OnPreTranslateMessage(uint32_t message, ::platform::WPARAM wParam,
                               ::platform::LPARAM lParam) override;

    vexel::engine::Group* getHudRoot() const { return hudRootA_.get(); }
    vexel::engine::Group* getHudRootB() const { return hudRootB_.get(); }
    vexel::engine::Group* getLayer2() const { return layers_[1].get(); }
    vexel::engine::Group* getLayer3() const { return layers_[2].get(); }
    vexel::engine::Group* getLayer4() const { return layers_[3].get(); }
    vexel::engine::Camera& getCamera() { return camera; }
    const PickRay& getPickRay() const { return pickRay_; }
    const PickRay& getLookRay() const { return lookRay_; }
    const vexel::math::mat44& getViewProjection() const { return viewProjection_; }

    bool isQuitRequested() const { return quitRequested_; }
    bool isShutDown() const { return shutDown_; }
    bool isMouseOverGui() const { return mouseOverGui_; }
    // Shift held: every name plate shows.
    bool isShiftHeld() const { return shiftHeld_; }
    // Either Alt, either Ctrl held.
    bool isAltHeld() const { return altHeld_; }
    bool isCtrlHeld() const { return ctrlHeld_; }
    float getFrameTime() const { return frameTime_; }
    float getFrameDelta() const { return frameDelta_; }
    // Stands for the current frame's seconds until the next frame computes
    // them (a driver that runs the world without the frame loop).
    void setFrameDelta(float seconds) { frameDelta_ = seconds; }
    float getFramesPerSecond() const { return framesPerSecond_; }
    const std::vector<std::string>& getMusicList() const { return musicList_; }
    // The looping and random sounds of the shown level.
    const vexel::engine::AmbientSoundSet& getLevelSounds() const { return levelSounds_; }

    // Display settings the settings pages write.
    bool bloom = false;
    bool autoCamera = false;
    uint32_t frameSleep = 5;
    // Sound settings the settings pages write; while either is on a frame
    // sleeps at least 5 ms.
    bool soundEffectsOn = false;
    bool musicOn = false;

protected:
    // The frame's render step and sleep; tests record them.
    virtual void renderFrame();
    virtual void sleepFrame(uint32_t milliseconds);
    // The cursor's movement handed to the current screen.
    virtual void screenMouseMove(int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t buttons);
    // A full Lua collection was run (the frame's periodic one).
    virtual void luaCollected(int32_t kilobytesBefore, int32_t kilobytesAfter);

    void processGUIEvents();
    void trackModifierFlags(int32_t key, bool down);
    void updateMouse();
    void updatePickRay();
    void runLuaIdle();

    bool endOfFrame();

    // Protected so that tests can put the view in a state (a video
    // playing, a cursor position) without a window.

    int32_t mouseX_ = 0, mouseY_ = 0;
    int32_t mouseButtons_ = 0;
    int32_t prevMouseX_ = 0, prevMouseY_ = 0;
    PickRay pickRay_;
    PickRay lookRay_;
    vexel::math::vec3 eye_{0.0f, 0.0f, 0.0f};
    vexel::math::vec3 target_{0.0f, 0.0f, -1.0f};
    vexel::math::vec3 up_{0.0f, 1.0f, 0.0f};
    vexel::math::mat44 viewProjection_;
    bool quitRequested_ = false;
    bool shutDown_ = false;
    bool mouseOverGui_ = false;
    vexel::utils::AutoRef<vexel::engine::Group> hudRootA_;
    vexel::utils::AutoRef<vexel::engine::Group> hudRootB_;
    vexel::utils::AutoRef<vexel::engine::Group> layers_[4];
    std::vector<std::string> musicList_;
    std::unique_ptr<CGame> game_;
    vexel::engine::AmbientSoundSet levelSounds_;
    bool videoPlaying_ = false;
    bool videoSkips_ = false;
    bool videoPauses_ = false;
    VideoCallback videoFinished_ = nullptr;
    float frameTime_ = 0.0f;
    float frameDelta_ = 0.0f;
    float framesPerSecond_ = 0.0f;
    bool shiftHeld_ = false, ctrlHeld_ = false, altHeld_ = false;
    std::unique_ptr<CSelect> select_;

private:
    // Hides the login or select screen the client is leaving and lets it go.
    void leaveLoginOrSelect();
    // The world while it is the screen shown, else null.
    CGame* shownGame() const;
    void showNamePlates(bool on);
};

// The one application object (built on first use).
MyView& theView();
// The application object when it has been built, null before.
MyView* peekTheView();
