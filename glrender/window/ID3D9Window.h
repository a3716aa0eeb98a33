#pragma once
// ID3D9Window: the render window of the Direct3D 9 device. It makes its own
// native window, a child filling a host window (the launcher's) or a
// top-level one, and owns no rendering context: presentation belongs to the
// device, which is resized from this window's size messages. Input messages
// become the same signals as on the OpenGL window; WM_COPYDATA, which is
// sent and never queued, is offered as "pre_trans_msg" at once.
#include <cstdint>
#include <memory>

#include "glrender/window/GLWindowContext.h"
#include "glrender/window/IGLWindow.h"

namespace vexel::glrender {

class ID3D9Device;

class ID3D9Window : public IGLWindow {
public:
    ID3D9Window();
    // Closes the window (and the attached device).
    ~ID3D9Window() override;

    bool Open(const char* title, DisplayParams& params, bool show, const platform::HWND* host) override;
    // Flags: bit 0 full screen, bit 1 resizable, bit 2 naked, exactly 8
    // exclusive full screen. False when not open or hosted.
    bool Reset(int32_t width, int32_t height, int32_t colorBits, int32_t unused1, int32_t unused2,
               uint32_t flags) override;
    void Close() override;
    // As the OpenGL loop, but "idle" only while the device can draw; ends
    // with Close.
    int32_t MainLoop() override;
    void Quit(int32_t exitCode) override;
    void SwapBuffers() override {}
    platform::HWND GetHWND() override;
    platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    // The client rectangle in screen coordinates.
    void GetClientScreenRect(platform::Rect& rect);

    bool IsOpened() const { return opened; }
    const GLWindowInfo* GetInfo() const { return info.get(); }

private:
    ID3D9Device* attachedDevice() const;
    // A device that has had OnCreate and OnReset.
    bool deviceReady() const;

    bool opened = false;
    bool running = false;
    int32_t exitCode = 0;
    std::unique_ptr<GLWindowInfo> info;
    bool inSizeMove = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreenExclusive = false;
};

}  // namespace vexel::glrender
