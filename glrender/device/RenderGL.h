#pragma once
// l3RenderGL: opens the display — the render window and the render device
// of the chosen API, the viewport, the projection and every render state in
// a known default — and registers the layer's classes with the object
// factory. The device goes by the object name "$RenderDevice", the window
// by "render window". Main thread only: the window and its GL context
// belong to the thread that opens the display.
#include <cstdint>

#include "glrender/device/IRenderDevice.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/objects/Object.h"
#include "platform/Window.h"

namespace vexel::glrender {

// Chooses the API of OpenDisplay: Direct3D 9 when set, else OpenGL. Scene
// code also packs colours by it (ARGB when set, ABGR when not).
extern bool useDirect3D9;
// Texture settings of the engine configuration.
extern int32_t textureDetailLevel;  // 0..2, Direct3D 9 only
extern int32_t textureFilterLevel;  // 2..3
extern float maxAnisotropy;

// What the engine configuration does to the render layer: useDirect3D9 set,
// then cleared by a non-zero "OpenGL"; the texture detail level (clamped to
// 0..2) in Direct3D 9 mode, else 0; a non-zero filter level (clamped to
// 2..3) and a non-zero anisotropy replace the current ones.
void ApplyRenderConfig(int32_t openGL, int32_t textureDetail, int32_t textureFilter, int32_t textureAnisotropy);

// Flags of OpenDisplay.
constexpr uint32_t DISPLAY_FULLSCREEN = 0x1, DISPLAY_RESIZABLE = 0x2, DISPLAY_NAKED = 0x4,
                   DISPLAY_EXCLUSIVE = 0x8;

class l3RenderGL : public kernel::l3Object {
public:
    l3RenderGL();
    // Closes an open display.
    ~l3RenderGL() override;

    // A null title gives the default; show shows the window at once; a
    // non-null host makes the render window live inside that window.
    virtual bool OpenDisplay(int32_t width, int32_t height, int32_t colorBits, uint8_t depthBits,
                             uint8_t stencilBits, uint32_t flags, const char* title, bool show,
                             const platform::HWND* host);
    // Closes and releases the device (and through it the window); both give
    // up their object names even while others still hold them.
    virtual void CloseDisplay();
    virtual utils::AutoRef<IRenderDevice> GetDevice();
    virtual utils::AutoRef<IRenderWindow> GetWindow();

private:
    bool openGLDisplay(DisplayParams& params, const char* title, bool show, const platform::HWND* host);
    bool openD3D9Display(DisplayParams& params, const char* title, bool show, const platform::HWND* host);

    utils::AutoRef<IRenderDevice> device;
};

// Registers the layer's classes with the installed object factory, once,
// before the first OpenDisplay.
void RegisterRenderClasses();

}  // namespace vexel::glrender
