#pragma once
// The native side of an OpenGL render window: its record and the rendering
// context on a pixel format with the requested depth and stencil buffers.
#include <cstdint>
#include <string>

#include "platform/Display.h"
#include "platform/GLContext.h"
#include "platform/Window.h"

namespace vexel::glrender {

class IRenderWindow;

// Owned by its render window; zeroed at creation.
struct GLWindowInfo {
    platform::WindowProc previousProc = nullptr;  // a hosted window's own procedure
    platform::HMENU savedMenu = 0;                 // a host made full screen keeps these
    uint32_t savedStyle = 0;
    uint32_t savedExStyle = 0;
    platform::WindowPlacement savedPlacement;
    platform::HWND hwnd = 0;
    platform::HWND hostWindow = 0;  // a Direct3D 9 window's host (parent or not)
    uint32_t windowStyle = 0;
    bool hosted = false;
    bool fullscreen = false;
    bool accelerated = false;  // set by CreateGLContext
    uint8_t colorBits = 0;
    uint8_t depthBits = 0;
    uint8_t stencilBits = 0;
    bool doubleBuffered = false;
    platform::HDC dc = 0;
    platform::HGLRC context = 0;
    std::string name;  // the window object's name
};

// The first format that supports OpenGL with full acceleration (neither
// generic nor generic-accelerated), else the last that supports OpenGL,
// else 0.
int FindOpenGLPixelFormat(platform::HDC dc);

// Probes the extensions, chooses a pixel format with at least the depth and
// stencil bits, creates the context and makes it current on this thread.
// On success the record holds the device and rendering contexts, the
// actual depth and stencil bits, double buffering and acceleration.
bool CreateGLContext(GLWindowInfo* info, uint8_t depthBits, uint8_t stencilBits);

// Among the display modes of exactly this size and depth: the highest
// refresh rate, or the one closest to preferredRefresh when that is non-zero.
bool FindDisplayMode(uint32_t width, uint32_t height, uint32_t bits, uint32_t preferredRefresh,
                     platform::DisplayMode& chosen);
// Full-screen requests: depth 0 is the desktop's, 8 bits or less become 16;
// a zero width or height takes the desktop size.
void FullscreenDefaults(uint32_t& width, uint32_t& height, uint32_t& bits);
// The outer rectangle of a window of this client size and style, clamped
// to the desktop work area and centred in it.
platform::Rect CenteredInWorkArea(int32_t width, int32_t height, uint32_t style);
// Registers a render window module's class (own-DC style) unless that
// module has it already. Nothing is remembered: another module may have
// unregistered a class of the same name in between.
bool RegisterModuleClass(const char* name, platform::WindowProc proc, uintptr_t instance);

}  // namespace vexel::glrender
