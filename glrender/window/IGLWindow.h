#pragma once
// IGLWindow: the OpenGL render window. Open makes the native window (or
// takes over a host window) and a current rendering context; MainLoop is
// the client's main loop.
#include <cstdint>
#include <memory>

#include "glrender/window/GLWindowContext.h"
#include "glrender/window/IRenderWindow.h"

namespace vexel::glrender {

class IGLWindow : public IRenderWindow {
public:
    IGLWindow();
    // Closes the window.
    ~IGLWindow() override;

    bool Open(const char* title, DisplayParams& params, bool show, const platform::HWND* host) override;
    bool Reset(int32_t width, int32_t height, int32_t colorBits, int32_t unused1, int32_t unused2,
               uint32_t flags) override;
    void Close() override;
    bool PumpMessages() override;
    // Offers every queued message to "pre_trans_msg" (0 drops it), then
    // translates and dispatches it; WM_QUIT is never dispatched and does not
    // end the loop. An empty queue emits "idle". Returns after Quit once the
    // queue is empty; -1 when the window is not open.
    int32_t MainLoop() override;
    void Quit(int32_t exitCode) override;
    void SwapBuffers() override;
    void GetCursorPos(int32_t& x, int32_t& y) override;
    // Also the reference point of the next "mousemove" delta.
    void SetCursorPos(int32_t x, int32_t y) override;
    bool IsMouseButtonDown(int32_t button) override;
    bool IsKeyDown(int32_t engineKey) override;
    platform::HWND GetHWND() override;
    platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;

    bool IsOpened() const { return opened; }
    const GLWindowInfo* GetInfo() const { return info.get(); }

private:
    bool opened = false;
    bool running = false;
    int32_t exitCode = 0;
    std::unique_ptr<GLWindowInfo> info;
    int32_t lastMouseX = -1, lastMouseY = -1;
    uint8_t dbcsLead = 0, dbcsTrail = 0;
    bool active = false;
};

}  // namespace vexel::glrender
