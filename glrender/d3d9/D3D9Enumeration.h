#pragma once
// What the machine's Direct3D 9 adapters can do (CD3DEnumeration), the
// creation settings record and the rules that turn a wish into settings.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/D3D9.h"

namespace vexel::glrender {

using platform::D3DCAPS9;
using platform::D3DDEVTYPE;
using platform::D3DDISPLAYMODE;
using platform::D3DFORMAT;
using platform::D3DPRESENT_PARAMETERS;
using platform::D3DSURFACE_DESC;
using platform::HRESULT;
using platform::IDirect3D9;
using platform::IDirect3DDevice9;
using platform::IDirect3DSurface9;

// Results of the device layer beyond the platform's codes.
constexpr HRESULT D3DAPPERR_NODIRECT3D = int32_t(0x80040901u), D3DAPPERR_NOCOMPATIBLEDEVICES = int32_t(0x80040902u),
                  D3DAPPERR_MEDIANOTFOUND = int32_t(0x80040903u), D3DAPPERR_NONZEROREFCOUNT = int32_t(0x80040904u),
                  D3DAPPERR_CREATEDEVICE = int32_t(0x80040905u), D3DAPPERR_RESETFAILED = int32_t(0x80040906u),
                  D3DAPPERR_INITDEVICEOBJECTSFAILED = int32_t(0x80040907u),
                  D3DAPPERR_RESETDEVICEOBJECTSFAILED = int32_t(0x80040908u),
                  D3DAPPERR_INCORRECTVERSION = int32_t(0x80040909u);

// The settings a device is created with; copied as a whole.
struct D3D9DeviceSettings {
    uint32_t adapterOrdinal = 0;
    D3DDEVTYPE deviceType = platform::D3DDEVTYPE_HAL;
    D3DFORMAT adapterFormat = platform::D3DFMT_UNKNOWN;
    uint32_t behaviorFlags = 0;
    D3DPRESENT_PARAMETERS pp{};
};

enum class MatchRule : uint32_t { Any = 0, Exact = 1, Nearest = 2 };

struct D3D9MatchRules {
    MatchRule adapterOrdinal = MatchRule::Any, deviceType = MatchRule::Any, windowed = MatchRule::Any,
              adapterFormat = MatchRule::Any, vertexProcessing = MatchRule::Any, resolution = MatchRule::Any,
              backBufferFormat = MatchRule::Any, backBufferCount = MatchRule::Any, multiSample = MatchRule::Any,
              swapEffect = MatchRule::Any, depthFormat = MatchRule::Any, stencilFormat = MatchRule::Any,
              presentFlags = MatchRule::Any, refreshRate = MatchRule::Any, presentInterval = MatchRule::Any;
};

// Bits per colour channel of a back-buffer or adapter format (0: unknown).
uint32_t ColorChannelBits(D3DFORMAT format);
uint32_t DepthBits(D3DFORMAT format);
uint32_t StencilBits(D3DFORMAT format);
// The published name, without "D3DFMT_" unless keepPrefix; "Unknown format"
// for a value without one.
const char* FormatName(D3DFORMAT format, bool keepPrefix);

struct AdapterRecord;
struct DeviceTypeRecord;

struct FormatCombo {
    uint32_t adapterOrdinal = 0;
    D3DDEVTYPE deviceType = 0;
    D3DFORMAT adapterFormat = 0;
    D3DFORMAT backBufferFormat = 0;
    bool windowed = false;
    std::vector<D3DFORMAT> depthStencilFormats;
    std::vector<uint32_t> multiSampleTypes;
    std::vector<uint32_t> multiSampleQualities;  // levels, at the index of their type
    std::vector<uint32_t> presentIntervals;
    AdapterRecord* adapter = nullptr;        // not owned
    DeviceTypeRecord* deviceTypeRecord = nullptr;  // not owned
};

struct DeviceTypeRecord {
    uint32_t adapterOrdinal = 0;
    D3DDEVTYPE deviceType = 0;
    D3DCAPS9 caps{};
    std::vector<std::unique_ptr<FormatCombo>> combos;
};

struct AdapterRecord {
    uint32_t adapterOrdinal = 0;
    platform::D3DADAPTER_IDENTIFIER9 identifier{};
    std::string uniqueDescription;  // at most 100 characters plus " (#n)"
    std::vector<D3DDISPLAYMODE> displayModes;  // sorted
    std::vector<std::unique_ptr<DeviceTypeRecord>> deviceTypes;
};

// The owner's side of the device's life (ID3D9Device; tests record it).
class D3D9DeviceCallbacks {
public:
    virtual ~D3D9DeviceCallbacks() = default;
    // Before creating or resetting; false refuses the settings.
    virtual bool ModifySettings(D3D9DeviceSettings& settings, const D3DCAPS9& caps) = 0;
    // During enumeration: may this combination be used?
    virtual bool IsFormatAcceptable(const D3DCAPS9& caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                    bool windowed) = 0;
    // Once per created device; false fails the creation.
    virtual bool OnCreate(IDirect3DDevice9* device, const D3DSURFACE_DESC& backBuffer) = 0;
    // After creation and after every reset.
    virtual bool OnReset(IDirect3DDevice9* device, const D3DSURFACE_DESC& backBuffer) = 0;
    // Before every reset and before release.
    virtual void OnLost() = 0;
    // Before release.
    virtual void OnDestroy() = 0;
};

class CD3DEnumeration {
public:
    CD3DEnumeration();

    // Replaces earlier results; 1 without an interface, E_OUTOFMEMORY when
    // an allocation fails.
    HRESULT Enumerate(IDirect3D9* d3d, D3D9DeviceCallbacks* owner, platform::HWND window);
    void SetMultisampleQualityMax(uint32_t max) { multisampleQualityMax = max > 0xFFFF ? 0xFFFF : max; }
    void SetRequirePostPixelShaderBlending(bool require) { requirePostPixelShaderBlending = require; }

    const std::vector<std::unique_ptr<AdapterRecord>>& Adapters() const { return adapters; }
    const AdapterRecord* GetAdapter(uint32_t ordinal) const;
    const DeviceTypeRecord* GetDeviceType(uint32_t ordinal, D3DDEVTYPE type) const;
    const FormatCombo* GetCombo(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                D3DFORMAT backBufferFormat, bool windowed) const;

    // Display-mode limits (unsigned, inclusive).
    uint32_t minWidth = 640, maxWidth = 0xFFFFFFFFu, minHeight = 480, maxHeight = 0xFFFFFFFFu, minRefresh = 0,
             maxRefresh = 0xFFFFFFFFu;

private:
    HRESULT EnumerateDevices(AdapterRecord& adapter, const std::vector<D3DFORMAT>& adapterFormats);
    HRESULT EnumerateFormatCombos(AdapterRecord& adapter, DeviceTypeRecord& type,
                                  const std::vector<D3DFORMAT>& adapterFormats);

    IDirect3D9* d3d = nullptr;                // not owned
    D3D9DeviceCallbacks* owner = nullptr;     // not owned
    platform::HWND window = 0;
    bool requirePostPixelShaderBlending = true;
    std::vector<D3DFORMAT> depthStencilCandidates;
    std::vector<uint32_t> multiSampleCandidates;
    std::vector<uint32_t> presentIntervalCandidates;
    uint32_t multisampleQualityMax = 0xFFFF;
    std::vector<std::unique_ptr<AdapterRecord>> adapters;
};

}  // namespace vexel::glrender
