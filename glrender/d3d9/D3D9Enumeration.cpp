/*
 * Asks a Direct3D 9 interface what each adapter can do and keeps the answers as a tree of
 * adapters, device types and format combinations. Enumerate walks the adapters and passes each to
 * EnumerateDevices, which calls EnumerateFormatCombos for the device types that respond. A branch
 * that ends without a combination is dropped, so the lookups at the end find only entries that
 * passed the checks. The lookups return pointers into the tree, which the next successful start of
 * Enumerate invalidates.
 */
#include "glrender/d3d9/D3D9Enumeration.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <strings.h>

#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

// Uneven formats report their narrowest colour channel: R5G6B5 gives 5 although green has 6 bits,
// and R3G3B2 gives 2. Alpha is ignored, so A2R10G10B10 gives 10.
uint32_t ColorChannelBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: case D3DFMT_A8R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8B8G8R8: return 8;
        case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 5;
        case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: return 4;
        case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: return 2;
        case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 10;
        case D3DFMT_A16B16G16R16: return 16;
        default: return 0;
    }
}

// Counts the depth part alone: D24S8 gives 24 here and its other 8 bits come from StencilBits. A
// format that is not listed gives 0.
uint32_t DepthBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D16_LOCKABLE: case D3DFMT_D16: return 16;
        case D3DFMT_D32: case D3DFMT_D32F_LOCKABLE: return 32;
        case D3DFMT_D15S1: return 15;
        case D3DFMT_D24S8: case D3DFMT_D24FS8: case D3DFMT_D24X8: case D3DFMT_D24X4S4: return 24;
        default: return 0;
    }
}

// A result of 0 covers both a depth format without stencil, such as D24X8, and a format that is no
// depth format at all.
uint32_t StencilBits(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_D15S1: return 1;
        case D3DFMT_D24S8: case D3DFMT_D24FS8: return 8;
        case D3DFMT_D24X4S4: return 4;
        default: return 0;
    }
}

namespace {

// The first character lands in the lowest byte, so 'D','X','T','1' becomes 0x31545844. The casts
// through uint8_t keep a negative char from spreading its sign over the higher bytes.
constexpr D3DFORMAT fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct NamedFormat {
    D3DFORMAT format;
    const char* name;
};

// Each name has to begin with the seven characters "D3DFMT_", because FormatName drops the prefix
// by skipping that many without looking.
const NamedFormat kFormatNames[] = {
    {0, "D3DFMT_UNKNOWN"}, {20, "D3DFMT_R8G8B8"}, {21, "D3DFMT_A8R8G8B8"}, {22, "D3DFMT_X8R8G8B8"},
    {23, "D3DFMT_R5G6B5"}, {24, "D3DFMT_X1R5G5B5"}, {25, "D3DFMT_A1R5G5B5"}, {26, "D3DFMT_A4R4G4B4"},
    {27, "D3DFMT_R3G3B2"}, {28, "D3DFMT_A8"}, {29, "D3DFMT_A8R3G3B2"}, {30, "D3DFMT_X4R4G4B4"},
    {31, "D3DFMT_A2B10G10R10"}, {32, "D3DFMT_A8B8G8R8"}, {33, "D3DFMT_X8B8G8R8"}, {34, "D3DFMT_G16R16"},
    {35, "D3DFMT_A2R10G10B10"}, {36, "D3DFMT_A16B16G16R16"}, {40, "D3DFMT_A8P8"}, {41, "D3DFMT_P8"},
    {50, "D3DFMT_L8"}, {51, "D3DFMT_A8L8"}, {52, "D3DFMT_A4L4"}, {60, "D3DFMT_V8U8"}, {61, "D3DFMT_L6V5U5"},
    {62, "D3DFMT_X8L8V8U8"}, {63, "D3DFMT_Q8W8V8U8"}, {64, "D3DFMT_V16U16"}, {67, "D3DFMT_A2W10V10U10"},
    {70, "D3DFMT_D16_LOCKABLE"}, {71, "D3DFMT_D32"}, {73, "D3DFMT_D15S1"}, {75, "D3DFMT_D24S8"},
    {77, "D3DFMT_D24X8"}, {79, "D3DFMT_D24X4S4"}, {80, "D3DFMT_D16"}, {81, "D3DFMT_L16"},
    {82, "D3DFMT_D32F_LOCKABLE"}, {83, "D3DFMT_D24FS8"}, {100, "D3DFMT_VERTEXDATA"}, {101, "D3DFMT_INDEX16"},
    {102, "D3DFMT_INDEX32"}, {110, "D3DFMT_Q16W16V16U16"}, {111, "D3DFMT_R16F"}, {112, "D3DFMT_G16R16F"},
    {113, "D3DFMT_A16B16G16R16F"}, {114, "D3DFMT_R32F"}, {115, "D3DFMT_G32R32F"}, {116, "D3DFMT_A32B32G32R32F"},
    {117, "D3DFMT_CxV8U8"}, {fourCC('M', 'E', 'T', '1'), "D3DFMT_MULTI2_ARGB8"},
    {fourCC('D', 'X', 'T', '1'), "D3DFMT_DXT1"}, {fourCC('D', 'X', 'T', '2'), "D3DFMT_DXT2"},
    {fourCC('D', 'X', 'T', '3'), "D3DFMT_DXT3"}, {fourCC('D', 'X', 'T', '4'), "D3DFMT_DXT4"},
    {fourCC('D', 'X', 'T', '5'), "D3DFMT_DXT5"}, {fourCC('Y', 'U', 'Y', '2'), "D3DFMT_YUY2"},
    {fourCC('U', 'Y', 'V', 'Y'), "D3DFMT_UYVY"},
};

// Display modes: width, then height, then format, then refresh rate.
bool modeLess(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    // A field decides only when the ones before it are equal, which gives the strict ordering
    // std::sort requires; two identical modes compare false both ways.
    if (a.Width != b.Width) return a.Width < b.Width;
    if (a.Height != b.Height) return a.Height < b.Height;
    if (a.Format != b.Format) return a.Format < b.Format;
    return a.RefreshRate < b.RefreshRate;
}

// Keeps the order of first appearance. The search is linear, which suits the few formats an
// adapter list holds.
template <class T>
void addUnique(std::vector<T>& list, T value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

}  // namespace

// The result points into static text, so it stays valid and must not be freed. Without the prefix
// "D3DFMT_D16" is returned as "D16".
const char* FormatName(D3DFORMAT format, bool keepPrefix) {
    for (const NamedFormat& entry : kFormatNames) {
        if (entry.format == format) return keepPrefix ? entry.name : entry.name + 7;
    }
    return "Unknown format";
}

// The candidate order carries over into the lists of each combination, because
// EnumerateFormatCombos appends whatever passes in this order.
CD3DEnumeration::CD3DEnumeration()
    : depthStencilCandidates{D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32},
      presentIntervalCandidates{D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
                                D3DPRESENT_INTERVAL_TWO, D3DPRESENT_INTERVAL_THREE, D3DPRESENT_INTERVAL_FOUR} {
    // The bound is inclusive: seventeen candidates, 0 through 16.
    for (uint32_t type = 0; type <= 16; ++type) multiSampleCandidates.push_back(type);
}

// The arguments are kept in members because the nested steps read them from there. A null
// interface returns before anything is touched, so earlier results survive that call.
HRESULT CD3DEnumeration::Enumerate(IDirect3D9* direct3D, D3D9DeviceCallbacks* callbacks, HWND hwnd) {
    if (!direct3D) return 1;
    d3d = direct3D;
    owner = callbacks;
    window = hwnd;
    adapters.clear();
    try {
        // Direct3D lists modes for one format at a time, so each display format has to be asked
        // for separately.
        const D3DFORMAT allowed[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_A2R10G10B10};
        const uint32_t count = d3d->GetAdapterCount();
        for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
            auto adapter = std::make_unique<AdapterRecord>();
            adapter->adapterOrdinal = ordinal;
            d3d->GetAdapterIdentifier(ordinal, 0, &adapter->identifier);
            std::vector<D3DFORMAT> adapterFormats;
            for (D3DFORMAT format : allowed) {
                const uint32_t modes = d3d->GetAdapterModeCount(ordinal, format);
                for (uint32_t index = 0; index < modes; ++index) {
                    D3DDISPLAYMODE mode;
                    if (d3d->EnumAdapterModes(ordinal, format, index, &mode) < 0) continue;
                    // The limits are tested before the format is noted, so a format whose modes
                    // all fall outside them is not tried further unless the desktop uses it. With
                    // the defaults 640x480 passes and 512x384 does not.
                    if (mode.Width < minWidth || mode.Width > maxWidth || mode.Height < minHeight ||
                        mode.Height > maxHeight || mode.RefreshRate < minRefresh || mode.RefreshRate > maxRefresh) {
                        continue;
                    }
                    adapter->displayModes.push_back(mode);
                    addUnique(adapterFormats, mode.Format);
                }
            }
            D3DDISPLAYMODE desktop;
            // The desktop format is added even when none of its modes passed the limits, so that
            // windowed combinations can still be found for it.
            if (d3d->GetAdapterDisplayMode(ordinal, &desktop) >= 0) addUnique(adapterFormats, desktop.Format);
            // The modes arrive grouped by format; sorting brings those of equal size together.
            std::sort(adapter->displayModes.begin(), adapter->displayModes.end(), modeLess);
            const HRESULT result = EnumerateDevices(*adapter, adapterFormats);
            // Running out of memory ends the whole enumeration, while other failures cost only
            // this adapter.
            if (result == E_OUTOFMEMORY) return result;
            // A missing window makes EnumerateDevices return 1, which is not negative, but it
            // leaves the device types empty and so drops the adapter here as well.
            if (result >= 0 && !adapter->deviceTypes.empty()) adapters.push_back(std::move(adapter));
        }
        // One pair of equal names, ignoring case, is enough to number all adapters: "A", "A" and
        // "B" become "A (#0)", "A (#1)" and "B (#2)" when their ordinals are 0 to 2.
        bool duplicates = false;
        for (size_t i = 0; i < adapters.size() && !duplicates; ++i) {
            for (size_t j = i + 1; j < adapters.size(); ++j) {
                if (strcasecmp(adapters[i]->identifier.Description, adapters[j]->identifier.Description) == 0) {
                    duplicates = true;
                    break;
                }
            }
        }
        for (auto& adapter : adapters) {
            // The name is cut before the suffix is added, so a long description can't push the
            // ordinal out.
            adapter->uniqueDescription = std::string(adapter->identifier.Description).substr(0, 100);
            if (duplicates) adapter->uniqueDescription += " (#" + std::to_string(adapter->adapterOrdinal) + ")";
        }
    } catch (const std::bad_alloc&) {
        // The nested steps don't catch allocation failures themselves, so theirs end up here too.
        // The list may then hold only the adapters finished so far.
        return E_OUTOFMEMORY;
    }
    return 0;
}

// Each type is gathered in a record of its own, and leaving the loop body early destroys it, so a
// rejected type leaves no trace in the adapter.
HRESULT CD3DEnumeration::EnumerateDevices(AdapterRecord& adapter, const std::vector<D3DFORMAT>& adapterFormats) {
    if (!window) {
        kernel::logInfo2("[CD3DEnumeration::EnumerateDevices] hWnd is NULL");
        return 1;
    }
    const D3DDEVTYPE types[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
    for (D3DDEVTYPE type : types) {
        auto record = std::make_unique<DeviceTypeRecord>();
        record->adapterOrdinal = adapter.adapterOrdinal;
        record->deviceType = type;
        if (d3d->GetDeviceCaps(adapter.adapterOrdinal, type, &record->caps) < 0) continue;
        if (type != D3DDEVTYPE_HAL) {
            // Only a device actually made proves that a simulated type works.
            D3DDISPLAYMODE desktop;
            d3d->GetAdapterDisplayMode(0, &desktop);
            // A windowed device of one pixel is enough for the proof and leaves the display mode
            // alone. The copy swap effect permits just one back buffer.
            D3DPRESENT_PARAMETERS pp{};
            pp.BackBufferWidth = 1;
            pp.BackBufferHeight = 1;
            pp.BackBufferFormat = desktop.Format;
            pp.BackBufferCount = 1;
            pp.SwapEffect = D3DSWAPEFFECT_COPY;
            pp.hDeviceWindow = window;
            pp.Windowed = 1;
            IDirect3DDevice9* probe = nullptr;
            // FPU_PRESERVE keeps Direct3D from switching the calling thread's floating-point unit
            // to single precision.
            if (d3d->CreateDevice(adapter.adapterOrdinal, type, window,
                                  D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &pp, &probe) < 0) {
                continue;
            }
            // Only the success of the creation counts, so the device is given back at once.
            probe->Release();
        }
        const HRESULT result = EnumerateFormatCombos(adapter, *record, adapterFormats);
        if (result == E_OUTOFMEMORY) return result;
        if (!record->combos.empty()) adapter.deviceTypes.push_back(std::move(record));
    }
    return 0;
}

// Tries six back-buffer formats, full screen and windowed, for each adapter format: two adapter
// formats give at most 24 combinations.
HRESULT CD3DEnumeration::EnumerateFormatCombos(AdapterRecord& adapter, DeviceTypeRecord& type,
                                               const std::vector<D3DFORMAT>& adapterFormats) {
    const D3DFORMAT backBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10,
                                           D3DFMT_R5G6B5,   D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5};
    const uint32_t ordinal = adapter.adapterOrdinal;
    for (D3DFORMAT adapterFormat : adapterFormats) {
        for (D3DFORMAT backBuffer : backBufferFormats) {
            for (int windowedIndex = 0; windowedIndex < 2; ++windowedIndex) {
                const bool windowed = windowedIndex == 1;
                // Full screen needs a display mode to switch to; without one only the windowed
                // half is tried.
                if (!windowed && adapter.displayModes.empty()) continue;
                if (d3d->CheckDeviceType(ordinal, type.deviceType, adapterFormat, backBuffer, windowed) < 0) continue;
                // Asks whether the back-buffer format can still be blended after the pixel shader
                // has run. The requirement is on by default, and changing it affects only later
                // enumerations.
                if (requirePostPixelShaderBlending &&
                    d3d->CheckDeviceFormat(ordinal, type.deviceType, adapterFormat,
                                           D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_TEXTURE,
                                           backBuffer) < 0) {
                    continue;
                }
                // The owner is asked after Direct3D has agreed, so it sees only supported
                // combinations. Without an owner they are all accepted.
                if (owner && !owner->IsFormatAcceptable(type.caps, adapterFormat, backBuffer, windowed)) continue;

                auto combo = std::make_unique<FormatCombo>();
                combo->adapterOrdinal = ordinal;
                combo->deviceType = type.deviceType;
                combo->adapterFormat = adapterFormat;
                combo->backBufferFormat = backBuffer;
                combo->windowed = windowed;
                // These parent pointers stay valid when the parents are later moved into their
                // lists, since only the unique_ptr moves and not the object it owns.
                combo->adapter = &adapter;
                combo->deviceTypeRecord = &type;
                for (D3DFORMAT depth : depthStencilCandidates) {
                    // Two conditions: the format must work as a depth surface under this adapter
                    // format, and it must also pair with this back buffer. An empty depth list
                    // does not reject the combination.
                    if (d3d->CheckDeviceFormat(ordinal, type.deviceType, adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                               D3DRTYPE_SURFACE, depth) >= 0 &&
                        d3d->CheckDepthStencilMatch(ordinal, type.deviceType, adapterFormat, backBuffer, depth) >= 0) {
                        combo->depthStencilFormats.push_back(depth);
                    }
                }
                for (uint32_t multiSample : multiSampleCandidates) {
                    uint32_t levels = 0;
                    if (d3d->CheckDeviceMultiSampleType(ordinal, type.deviceType, backBuffer, windowed, multiSample,
                                                        &levels) >= 0) {
                        combo->multiSampleTypes.push_back(multiSample);
                        // The value is a count, so usable qualities run from 0 to one less. The
                        // cap is therefore the maximum plus one: 8 levels with a maximum of 2 are
                        // stored as 3, for qualities 0 to 2. Both lists grow together, which keeps
                        // their indices aligned.
                        combo->multiSampleQualities.push_back(std::min(levels, multisampleQualityMax + 1));
                    }
                }
                if (combo->multiSampleTypes.empty()) continue;
                for (uint32_t interval : presentIntervalCandidates) {
                    // Direct3D 9 offers intervals of two or more refreshes in full screen only.
                    if (windowed && (interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
                                     interval == D3DPRESENT_INTERVAL_FOUR)) {
                        continue;
                    }
                    // DEFAULT is zero and would fail any mask test, so it is accepted without
                    // consulting the caps.
                    if (interval == D3DPRESENT_INTERVAL_DEFAULT || (type.caps.PresentationIntervals & interval)) {
                        combo->presentIntervals.push_back(interval);
                    }
                }
                type.combos.push_back(std::move(combo));
            }
        }
    }
    return 0;
}

// Compares ordinals instead of indexing, because dropped adapters leave gaps: if adapter 0 was
// dropped, adapter 1 sits at index 0.
const AdapterRecord* CD3DEnumeration::GetAdapter(uint32_t ordinal) const {
    for (const auto& adapter : adapters) {
        if (adapter->adapterOrdinal == ordinal) return adapter.get();
    }
    return nullptr;
}

// Null means either that the adapter is absent or that this type yielded no combination on it.
const DeviceTypeRecord* CD3DEnumeration::GetDeviceType(uint32_t ordinal, D3DDEVTYPE type) const {
    const AdapterRecord* adapter = GetAdapter(ordinal);
    if (!adapter) return nullptr;
    for (const auto& record : adapter->deviceTypes) {
        if (record->deviceType == type) return record.get();
    }
    return nullptr;
}

// All five values must match exactly; no near match is attempted.
const FormatCombo* CD3DEnumeration::GetCombo(uint32_t ordinal, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                             D3DFORMAT backBufferFormat, bool windowed) const {
    const DeviceTypeRecord* record = GetDeviceType(ordinal, type);
    if (!record) return nullptr;
    for (const auto& combo : record->combos) {
        if (combo->adapterFormat == adapterFormat && combo->backBufferFormat == backBufferFormat &&
            combo->windowed == windowed) {
            return combo.get();
        }
    }
    return nullptr;
}

}  // namespace vexel::glrender
