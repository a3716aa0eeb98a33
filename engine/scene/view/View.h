#pragma once
// View: owns one render window, its device, a scene root and the cameras,
// and turns the window's message loop into frames. Window events go first
// to the GUI, then to the dialogs and the scripts; every idle signal
// advances time and camera paths, updates the scene and draws a frame;
// clear tears the engine down once. Scripts see it as "VXView" and through
// its script interface. The game's application object derives from it.
#include <cstdint>
#include <list>
#include <string>

#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Node.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/objects/Object.h"
#include "kernel/objects/ScriptInterface.h"
#include "platform/Window.h"

struct lua_State;

namespace vexel::glrender {
class ITexture;
class IVertexArray;
}  // namespace vexel::glrender

namespace vexel::engine {

class View : public kernel::l3Object {
public:
    View();
    // clear (nothing when done already), then the references go.
    ~View() override;

    static const char* scriptClassName() { return "View"; }

    virtual void clear();
    virtual bool OnKeyDown(int32_t key);
    virtual bool OnKeyUp(int32_t key);
    virtual bool OnChar(uint16_t code, uint16_t second);
    virtual bool OnButtonDown(int32_t button, int32_t x, int32_t y);
    virtual bool OnButtonUp(int32_t button, int32_t x, int32_t y);
    virtual bool OnMouseMove(int32_t x, int32_t y, int32_t a, int32_t b, int32_t buttons);
    virtual bool OnMouseWheel(int32_t x, int32_t y, int32_t notches, int32_t modifiers, bool flagA, bool flagB);
    virtual void frame();
    virtual void OnResize(int32_t width, int32_t height);
    virtual void SetActive(bool flag);
    virtual void OnClose();
    virtual void OnDestroy();
    virtual void OnIdle();
    // True when the message was handled (the window then skips it).
    virtual bool OnPreTranslateMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam);
    virtual bool Cut();
    virtual bool Paste();
    virtual bool Copy();

    bool initGfx(int32_t width, int32_t height, int32_t colourBits, int32_t depthBits, int32_t stencilBits,
                 int32_t flags, const char* title, int32_t a, int32_t b);
    void doneGfx();
    int32_t mainLoop();
    int32_t pumpMessages();
    void exitLoop(int32_t code);
    void frameBegin();
    void frameEnd();
    void frameClear();
    void render(Camera* camera);
    void cullCameras(Camera* camera, const vec3* eye);
    void cullCamera(Camera* camera, const vec3* eye);
    Camera* getCamera(size_t index);
    bool isKeyDown(int32_t key);
    int32_t getWidth();
    int32_t getHeight();

    // Script commands.
    int32_t cmdInitGfx(int32_t width, int32_t height, int32_t colourBits, int32_t depthBits, int32_t stencilBits,
                       int32_t flags, std::string title);
    void cmdDoneGfx() { doneGfx(); }
    int32_t cmdMainLoop() { return mainLoop(); }
    int32_t cmdPumpMessages() { return pumpMessages(); }
    void cmdExitLoop(int32_t code) { exitLoop(code); }
    void cmdFrame() { render(nullptr); }
    void cmdFrameBegin() { frameBegin(); }
    void cmdFrameEnd() { frameEnd(); }
    void cmdFrameClear() { frameClear(); }
    void cmdSetPerspective(float fov, float aspect, float nearZ, float farZ) {
        camera.setPerspective(fov, aspect, nearZ, farZ);
    }
    void cmdSetLookat(vec3 eye, vec3 centre, vec3 up) { camera.lookAt(eye, centre, up); }

    // Attributes.
    void setClearColor(const vec4& colour);
    vec4 getClearColor() const;
    void setRootNodeAttr(Node* node) { setRootNodePtr(node); }
    Node* getRootNodeAttr() const { return rootNode.get(); }
    glrender::IRenderDevice* getDeviceAttr() const { return device.get(); }
    glrender::IRenderWindow* getWindowAttr() const { return window.get(); }

    Node* getRootNode() const { return rootNode.get(); }
    void setRootNodePtr(Node* node) {
        if (node) countAsLive();
        rootNode.reset(node);
    }
    glrender::IRenderDevice* getDevice() const { return device.get(); }
    glrender::IRenderWindow* getWindow() const { return window.get(); }
    // For tests and views that drive their own device and window.
    void attach(glrender::IRenderDevice* renderDevice, glrender::IRenderWindow* renderWindow);
    Camera& getDefaultCamera() { return camera; }
    std::list<Camera*>& getCameras() { return cameras; }
    bool isActive() const { return active != 0; }
    bool isCleared() const { return cleared != 0; }
    void setStereo(bool on) { stereo = on ? 1 : 0; }
    bool isStereo() const { return stereo != 0; }
    glrender::ITexture* getStereoTarget() const { return stereoTarget; }
    // u and v of the stereo quad's far corner.
    float getStereoU() const { return stereoU; }
    float getStereoV() const { return stereoV; }

    class View_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static View_ScriptInterface* instance();

    private:
        View_ScriptInterface();
    };

protected:
    void renderOne(Camera* camera);
    void renderStereo(Camera* camera);
    bool createStereoTarget(int32_t width, int32_t height);
    void writeStereoTexCoords(int32_t width, int32_t height);
    void releaseStereo();
    void subscribe();
    // A view takes part in the engine's shared state from its first scene
    // root, display or attached device on (see clear()).
    void countAsLive();

    std::list<Camera*> cameras;
    Camera camera;
    utils::AutoRef<Node> rootNode;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<glrender::IRenderWindow> window;
    int32_t active = 1;
    utils::AutoRef<kernel::l3Object> display;
    uint8_t cleared = 0;
    uint8_t live = 0;
    uint8_t stereo = 0;
    glrender::ITexture* stereoTarget = nullptr;
    glrender::IVertexArray* quadPositions = nullptr;
    glrender::IVertexArray* quadTexCoords = nullptr;
    int32_t stereoWidth = 0, stereoHeight = 0;
    float stereoU = 0.0f, stereoV = 0.0f;
    // False on the OpenGL device: its targets keep rows bottom first and
    // are drawn in the frame.
    bool targetRowsTopFirst = true;
};

// The global speed factor: speed-up nodes set it during a frame's scene
// update; the next idle step scales its time by it and sets it back to 1.
float& globalSpeedFactor();

// The smallest power of two 2^k (k 0..15) not below n; 32768 past that.
int32_t stereoTargetSize(int32_t n);

// Registers the Lua class "VXView" and "AutorefObject2View". Once per state.
void registerViewLua(lua_State* L);

// The messages a WM_COPYDATA from the launcher may carry to the window's
// own handler.
bool isRelayedCopyDataMessage(uint32_t message);
// Messages whose parameters are pointers (or handles to memory) in the
// sending process: never sent on from carried values.
bool carriesPointer(uint32_t message);

}  // namespace vexel::engine
