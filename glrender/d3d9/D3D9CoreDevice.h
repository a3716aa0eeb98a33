#pragma once
// CD3D9CoreDevice: creates the Direct3D 9 device from a wish (adapter,
// windowed, size), resets it when the back buffer changes, recovers it after
// it was lost and tears it down, reporting each step to its owner. Results
// are HRESULT-style: negative fails, 1 is a plain failure without a code.
// Main thread only; no lock.
#include <cstdint>
#include <memory>

#include "glrender/d3d9/D3D9Enumeration.h"

namespace vexel::glrender {

class CD3D9CoreDevice {
public:
    CD3D9CoreDevice();
    ~CD3D9CoreDevice();
    CD3D9CoreDevice(const CD3D9CoreDevice&) = delete;
    CD3D9CoreDevice& operator=(const CD3D9CoreDevice&) = delete;

    // The only entry that creates; 0 on success.
    HRESULT CreateDevice(uint32_t adapter, bool windowed, int32_t width, int32_t height, D3D9DeviceCallbacks* owner,
                         platform::HWND window);
    // Applies new settings by a reset when enough, else by re-creation. A
    // device given here is used instead of creating one (it is retained).
    HRESULT ChangeDevice(const D3D9DeviceSettings& settings, IDirect3DDevice9* device, bool force);
    // At the start of every frame: resets or re-creates a lost device.
    void HandleLostDevice();
    HRESULT ResizeBackBuffer(uint32_t width, uint32_t height);
    HRESULT ToggleWindowed(int32_t width, int32_t height);
    // Releases device, settings and interface; keeps the exit code.
    void Shutdown(uint32_t exitCode);

    HRESULT FindValidSettings(D3D9DeviceSettings& out, const D3D9DeviceSettings& input, const D3D9MatchRules* rules);
    HRESULT Create3DEnvironment(IDirect3DDevice9* device);
    HRESULT Reset3DEnvironment();
    void Cleanup3DEnvironment(bool releaseSettings);
    // Sets the exit code and logs the message of a device-layer code.
    void ShowError(HRESULT code);
    void ReportDeviceInfo();

    IDirect3DDevice9* GetDevice() const { return device; }
    IDirect3D9* GetDirect3D() const { return d3d; }
    const D3D9DeviceSettings* GetSettings() const { return settings.get(); }
    const D3DSURFACE_DESC& GetBackBufferDesc() const { return backBufferDesc; }
    const D3DCAPS9& GetCaps() const { return caps; }
    const CD3DEnumeration& GetEnumeration() const { return enumeration; }
    uint32_t GetExitCode() const { return exitCode; }
    bool IsDeviceLost() const { return deviceLost; }
    void SetDeviceLost(bool lost) { deviceLost = lost; }
    // A device that has had OnCreate and OnReset: the window may draw.
    bool IsReady() const { return device && createDelivered && resetDelivered; }
    bool IsWindowed() const { return settings && settings->pp.Windowed != 0; }
    const char* GetDeviceStateText() const { return deviceStateText; }

private:
    void UpdateBackBufferDesc();
    // The first adapter whose description holds "PerfHUD", or -1.
    int32_t PerfHUDAdapter() const;

    platform::HWND window = 0;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CD3DEnumeration enumeration;
    std::unique_ptr<D3D9DeviceSettings> settings;
    D3DSURFACE_DESC backBufferDesc{};
    D3DCAPS9 caps{};
    D3D9DeviceCallbacks* owner = nullptr;  // not owned
    uint32_t exitCode = 0;
    bool createDelivered = false;
    bool resetDelivered = false;
    bool deviceLost = false;
    bool settingsApplied = false;
    char deviceStateText[256] = {};
};

}  // namespace vexel::glrender
