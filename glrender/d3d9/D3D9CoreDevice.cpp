/*
 * Chooses display settings, creates the Direct3D 9 device with them and brings it back after a
 * loss. A request and its rules go into FindValidSettings, which drops enumerated combinations
 * that break an exact rule, ranks the rest and fills in complete settings from the winner.
 * ChangeDevice then resets the device if that is enough, or tears it down and creates it again.
 * The owner is told through callbacks, and createDelivered and resetDelivered record which ones
 * are open so that they can be closed in reverse order. HandleLostDevice has to be called
 * repeatedly while the device is lost.
 */
#include "glrender/d3d9/D3D9CoreDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

namespace {

// Used to strip the processing mode while keeping other creation flags such as
// D3DCREATE_MULTITHREADED.
constexpr uint32_t kVertexProcessingBits =
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING;

// Subtracts the smaller from the larger because an unsigned difference would wrap: 640 and 800
// give 160 in either order.
uint32_t absDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

bool hasHardwareTnL(const D3DCAPS9& caps) { return (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0; }

D3DDISPLAYMODE desktopOf(IDirect3D9* d3d, uint32_t ordinal) {
    D3DDISPLAYMODE mode;
    // A failed query yields an all-zero mode, so callers go on with size 0 x 0 and format
    // D3DFMT_UNKNOWN.
    if (d3d->GetAdapterDisplayMode(ordinal, &mode) < 0) mode = D3DDISPLAYMODE{};
    return mode;
}

bool hasMode(const FormatCombo& combo, uint32_t width, uint32_t height) {
    for (const D3DDISPLAYMODE& mode : combo.adapter->displayModes) {
        // The list mixes modes of all adapter formats, and a size counts only if it exists in the
        // format of this combination.
        if (mode.Format == combo.adapterFormat && mode.Width == width && mode.Height == height) return true;
    }
    return false;
}

bool hasRefresh(const FormatCombo& combo, uint32_t refresh) {
    for (const D3DDISPLAYMODE& mode : combo.adapter->displayModes) {
        if (mode.Format == combo.adapterFormat && mode.RefreshRate == refresh) return true;
    }
    return false;
}

bool hasMultiSample(const FormatCombo& combo, uint32_t type, uint32_t quality) {
    for (size_t i = 0; i < combo.multiSampleTypes.size(); ++i) {
        if (combo.multiSampleTypes[i] == type && combo.multiSampleQualities[i] >= quality) return true;
    }
    return false;
}

template <class T>
bool contains(const std::vector<T>& list, T value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Different formats with equal channel bits score 0.9, and each bit of difference costs 0.2: 8
// against 5 bits gives 0.3. From 5 bits on the score is held at 0.
float formatCloseness(D3DFORMAT a, D3DFORMAT b) {
    if (a == b) return 1.0f;
    const int diff = std::abs(int(ColorChannelBits(a)) - int(ColorChannelBits(b)));
    return std::max(0.0f, 0.9f - 0.2f * float(diff));
}

// Builds the ideal that RankCombo measures against; it is not handed to the device. Fields whose
// rule is Any get a default, the others are taken from the input.
void BuildOptimalSettings(IDirect3D9* d3d, D3D9DeviceSettings& optimal, const D3D9DeviceSettings& input,
                          const D3D9MatchRules& rules) {
    optimal = D3D9DeviceSettings{};
    D3DPRESENT_PARAMETERS& pp = optimal.pp;
    const D3DPRESENT_PARAMETERS& in = input.pp;
    optimal.adapterOrdinal = rules.adapterOrdinal != MatchRule::Any ? input.adapterOrdinal : 0;
    optimal.deviceType = rules.deviceType != MatchRule::Any ? input.deviceType : D3DDEVTYPE_HAL;
    pp.Windowed = rules.windowed != MatchRule::Any ? in.Windowed : 1;
    // Must follow the choice of adapter, as each adapter has its own desktop mode.
    const D3DDISPLAYMODE desktop = desktopOf(d3d, optimal.adapterOrdinal);
    if (rules.adapterFormat != MatchRule::Any) {
        optimal.adapterFormat = input.adapterFormat;
    } else if (pp.Windowed) {
        optimal.adapterFormat = desktop.Format;
    } else {
        // Full screen is free to leave the desktop format, so a desktop with fewer than 8 bits per
        // channel is replaced by D3DFMT_X8R8G8B8.
        optimal.adapterFormat = ColorChannelBits(desktop.Format) > 7 ? desktop.Format : D3DFMT_X8R8G8B8;
    }
    optimal.behaviorFlags =
        rules.vertexProcessing != MatchRule::Any ? input.behaviorFlags : D3DCREATE_HARDWARE_VERTEXPROCESSING;
    if (rules.resolution != MatchRule::Any) {
        pp.BackBufferWidth = in.BackBufferWidth;
        pp.BackBufferHeight = in.BackBufferHeight;
    } else if (pp.Windowed) {
        pp.BackBufferWidth = 640;
        pp.BackBufferHeight = 480;
    } else {
        pp.BackBufferWidth = desktop.Width;
        pp.BackBufferHeight = desktop.Height;
    }
    // The adapter format has to be settled by now, since it is the default for the back buffer.
    pp.BackBufferFormat = rules.backBufferFormat != MatchRule::Any ? in.BackBufferFormat : optimal.adapterFormat;
    pp.BackBufferCount = rules.backBufferCount != MatchRule::Any ? in.BackBufferCount : 2;
    if (rules.multiSample != MatchRule::Any) {
        pp.MultiSampleType = in.MultiSampleType;
        pp.MultiSampleQuality = in.MultiSampleQuality;
    }
    pp.SwapEffect = rules.swapEffect != MatchRule::Any ? in.SwapEffect : D3DSWAPEFFECT_DISCARD;
    if (rules.depthFormat != MatchRule::Any || rules.stencilFormat != MatchRule::Any) {
        pp.AutoDepthStencilFormat = in.AutoDepthStencilFormat;
    } else {
        pp.AutoDepthStencilFormat = ColorChannelBits(pp.BackBufferFormat) < 8 ? D3DFMT_D16 : D3DFMT_D32;
    }
    pp.Flags = rules.presentFlags != MatchRule::Any ? in.Flags : D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp.FullScreen_RefreshRateInHz = rules.refreshRate != MatchRule::Any ? in.FullScreen_RefreshRateInHz : 0;
    pp.PresentationInterval =
        rules.presentInterval != MatchRule::Any ? in.PresentationInterval : D3DPRESENT_INTERVAL_DEFAULT;
}

// Rejects on Exact rules alone; Nearest and Any are left to the ranking. Back buffer count, swap
// effect and present flags are not tested here, because they do not depend on the combination.
bool MatchesExactRules(const FormatCombo& combo, const D3D9DeviceSettings& input, const D3D9MatchRules& rules) {
    const D3DPRESENT_PARAMETERS& in = input.pp;
    const D3DCAPS9& caps = combo.deviceTypeRecord->caps;
    if (rules.adapterOrdinal == MatchRule::Exact && combo.adapterOrdinal != input.adapterOrdinal) return false;
    if (rules.deviceType == MatchRule::Exact && combo.deviceType != input.deviceType) return false;
    if (rules.windowed == MatchRule::Exact && combo.windowed != (in.Windowed != 0)) return false;
    if (rules.adapterFormat == MatchRule::Exact && combo.adapterFormat != input.adapterFormat) return false;
    // Only a request for hardware processing can fail this test.
    if (rules.vertexProcessing == MatchRule::Exact && (input.behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING) &&
        !hasHardwareTnL(caps)) {
        return false;
    }
    if (rules.resolution == MatchRule::Exact && !hasMode(combo, in.BackBufferWidth, in.BackBufferHeight)) return false;
    if (rules.backBufferFormat == MatchRule::Exact && combo.backBufferFormat != in.BackBufferFormat) return false;
    if (rules.multiSample == MatchRule::Exact && !hasMultiSample(combo, in.MultiSampleType, in.MultiSampleQuality)) {
        return false;
    }
    const D3DFORMAT depth = in.AutoDepthStencilFormat;
    // With both rules exact the very format must be offered. With one of them exact, any format
    // with the same number of depth or stencil bits will do, which the two tests further down
    // check.
    if (rules.depthFormat == MatchRule::Exact && rules.stencilFormat == MatchRule::Exact && depth != D3DFMT_UNKNOWN &&
        !contains(combo.depthStencilFormats, depth)) {
        return false;
    }
    // Takes DepthBits or StencilBits as a function, so one search serves both counts.
    auto anyWith = [&combo](uint32_t (*bits)(D3DFORMAT), uint32_t wanted) {
        for (D3DFORMAT format : combo.depthStencilFormats) {
            if (bits(format) == wanted) return true;
        }
        return false;
    };
    if (rules.depthFormat == MatchRule::Exact && !anyWith(DepthBits, DepthBits(depth))) return false;
    if (rules.stencilFormat == MatchRule::Exact && !anyWith(StencilBits, StencilBits(depth))) return false;
    if (rules.refreshRate == MatchRule::Exact && !hasRefresh(combo, in.FullScreen_RefreshRateInHz)) return false;
    if (rules.presentInterval == MatchRule::Exact && !contains(combo.presentIntervals, in.PresentationInterval)) {
        return false;
    }
    return true;
}

// The weights form tiers. Everything below the windowed match adds up to at most 8.4, less than
// its 10; with it 18.4, less than the 100 for the device type; with that 118.4, less than the 1000
// for the adapter. A new term must keep these sums below the next tier.
float RankCombo(const FormatCombo& combo, const D3D9DeviceSettings& optimal, const D3DDISPLAYMODE& desktop) {
    const D3DPRESENT_PARAMETERS& pp = optimal.pp;
    const D3DCAPS9& caps = combo.deviceTypeRecord->caps;
    float rank = 0.0f;
    if (combo.adapterOrdinal == optimal.adapterOrdinal) rank += 1000.0f;
    if (combo.deviceType == optimal.deviceType) rank += 100.0f;
    if (combo.deviceType == D3DDEVTYPE_HAL) rank += 0.1f;
    if (combo.windowed == (pp.Windowed != 0)) rank += 10.0f;
    rank += formatCloseness(combo.adapterFormat, optimal.adapterFormat);
    if (!combo.windowed) {
        // This small bonus breaks ties between full-screen formats in favour of the desktop's own,
        // or of a format with 8 bits per channel if the desktop has fewer.
        const D3DFORMAT preferred = ColorChannelBits(desktop.Format) < 8 ? D3DFMT_X8R8G8B8 : desktop.Format;
        if (combo.adapterFormat == preferred) rank += 0.1f;
    }
    // Hardware transform is worth 1.1 when hardware or mixed processing was wanted and 0.1
    // otherwise.
    if ((optimal.behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
        hasHardwareTnL(caps)) {
        rank += 1.0f;
    }
    if (hasHardwareTnL(caps)) rank += 0.1f;
    if (hasMode(combo, pp.BackBufferWidth, pp.BackBufferHeight)) rank += 1.0f;
    rank += formatCloseness(combo.backBufferFormat, pp.BackBufferFormat);
    if (combo.backBufferFormat == combo.adapterFormat) rank += 0.1f;
    if (hasMultiSample(combo, pp.MultiSampleType, pp.MultiSampleQuality)) rank += 1.0f;
    if (contains(combo.depthStencilFormats, pp.AutoDepthStencilFormat)) rank += 1.0f;
    if (hasRefresh(combo, pp.FullScreen_RefreshRateInHz)) rank += 1.0f;
    if (contains(combo.presentIntervals, pp.PresentationInterval)) rank += 1.0f;
    return rank;
}

// The combination fixes adapter, device type, formats and windowed state; the remaining fields
// follow their rules. Since out is cleared before input is read, the two must be different
// objects. The order matters too: the refresh rate needs the final size, and the present flags
// need the depth format.
void BuildValidSettings(IDirect3D9* d3d, HWND window, D3D9DeviceSettings& out, const FormatCombo& combo,
                        const D3D9DeviceSettings& input, const D3D9MatchRules& rules) {
    const D3DPRESENT_PARAMETERS& in = input.pp;
    const D3DCAPS9& caps = combo.deviceTypeRecord->caps;
    const D3DDISPLAYMODE desktop = desktopOf(d3d, combo.adapterOrdinal);
    out = D3D9DeviceSettings{};
    D3DPRESENT_PARAMETERS& pp = out.pp;
    out.adapterOrdinal = combo.adapterOrdinal;
    out.deviceType = combo.deviceType;
    out.adapterFormat = combo.adapterFormat;
    pp.BackBufferFormat = combo.backBufferFormat;
    pp.Windowed = combo.windowed ? 1 : 0;
    pp.hDeviceWindow = window;

    const uint32_t anyProcessing =
        hasHardwareTnL(caps) ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    if (rules.vertexProcessing == MatchRule::Exact) {
        out.behaviorFlags = input.behaviorFlags;
    } else if (rules.vertexProcessing == MatchRule::Nearest) {
        out.behaviorFlags = input.behaviorFlags;
        if ((out.behaviorFlags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
            !hasHardwareTnL(caps)) {
            // Hardware and mixed processing need hardware transform, so without it the mode bits
            // are swapped for software and the other flags stay.
            out.behaviorFlags = (out.behaviorFlags & ~kVertexProcessingBits) | D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        }
        // Direct3D wants a processing mode, so one is added when the request named none.
        if ((out.behaviorFlags & kVertexProcessingBits) == 0) out.behaviorFlags |= anyProcessing;
    } else {
        // With the rule Any the whole input value is dropped, including flags unrelated to vertex
        // processing.
        out.behaviorFlags = anyProcessing;
    }

    if (rules.resolution == MatchRule::Exact) {
        pp.BackBufferWidth = in.BackBufferWidth;
        pp.BackBufferHeight = in.BackBufferHeight;
    } else {
        uint32_t width = desktop.Width, height = desktop.Height;
        // In a window the requested size is kept as it is, even 0 x 0, which Direct3D fills in
        // from the client area.
        if (rules.resolution == MatchRule::Nearest) {
            width = in.BackBufferWidth;
            height = in.BackBufferHeight;
        } else if (combo.windowed) {
            width = 640;
            height = 480;
        }
        // Full screen needs a size the adapter offers, so the closest one by summed width and
        // height difference is taken. For 1366 x 768, the mode 1280 x 720 costs 86 + 48 = 134 and
        // 1360 x 768 costs 6, so the latter wins. With no mode in this format, the wanted size
        // stays.
        if (!combo.windowed) {
            uint32_t best = 0xFFFFFFFFu;
            uint32_t bestWidth = width, bestHeight = height;
            for (const D3DDISPLAYMODE& mode : combo.adapter->displayModes) {
                if (mode.Format != combo.adapterFormat) continue;
                const uint32_t cost = absDiff(mode.Width, width) + absDiff(mode.Height, height);
                if (cost < best) {
                    best = cost;
                    bestWidth = mode.Width;
                    bestHeight = mode.Height;
                    if (cost == 0) break;
                }
            }
            width = bestWidth;
            height = bestHeight;
        }
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
    }

    if (rules.backBufferCount == MatchRule::Exact) {
        pp.BackBufferCount = in.BackBufferCount;
    } else if (rules.backBufferCount == MatchRule::Nearest) {
        // Direct3D 9 allows at most three back buffers, so 0 becomes 1 and 5 becomes 3.
        pp.BackBufferCount = std::clamp<uint32_t>(in.BackBufferCount, 1, 3);
    } else {
        pp.BackBufferCount = 2;
    }

    // Multisampling works only with the discard swap effect, so a request with another effect
    // loses it even under an exact rule.
    if (in.SwapEffect != D3DSWAPEFFECT_DISCARD || rules.multiSample == MatchRule::Any) {
        pp.MultiSampleType = D3DMULTISAMPLE_NONE;
        pp.MultiSampleQuality = 0;
    } else if (rules.multiSample == MatchRule::Exact) {
        pp.MultiSampleType = in.MultiSampleType;
        pp.MultiSampleQuality = in.MultiSampleQuality;
    } else {
        // Starts from no multisampling and moves only to a strictly closer type. Asked for 4 with
        // 0, 2 and 4 on offer, the distance falls from 4 to 2 to 0; asked for 1 with 0 and 2, the
        // tie stays at 0.
        uint32_t bestType = 0, bestLevels = 1;
        for (size_t i = 0; i < combo.multiSampleTypes.size(); ++i) {
            const uint32_t type = combo.multiSampleTypes[i];
            if (type == 0) bestLevels = combo.multiSampleQualities[i];
            if (absDiff(type, in.MultiSampleType) < absDiff(bestType, in.MultiSampleType)) {
                bestType = type;
                bestLevels = combo.multiSampleQualities[i];
            }
        }
        pp.MultiSampleType = bestType;
        // The list holds the number of quality levels, so the highest usable quality is one less:
        // 3 levels and a request for 5 give 2. The test for 0 keeps the unsigned subtraction from
        // wrapping.
        pp.MultiSampleQuality = std::min(bestLevels > 0 ? bestLevels - 1 : 0, in.MultiSampleQuality);
    }

    if (rules.swapEffect == MatchRule::Exact) {
        pp.SwapEffect = in.SwapEffect;
    } else if (rules.swapEffect == MatchRule::Nearest && in.SwapEffect >= 1 && in.SwapEffect <= 3) {
        pp.SwapEffect = in.SwapEffect;
    } else {
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    }

    const uint32_t inDepth = DepthBits(in.AutoDepthStencilFormat);
    const uint32_t inStencil = StencilBits(in.AutoDepthStencilFormat);
    // Higher than any cost a format can reach, as two failed exact rules add up to 20000. Some
    // format is therefore chosen whenever the list is not empty.
    uint32_t bestCost = 100000;
    D3DFORMAT chosen = D3DFMT_UNKNOWN;
    for (D3DFORMAT format : combo.depthStencilFormats) {
        const uint32_t depth = DepthBits(format), stencil = StencilBits(format);
        uint32_t cost;
        if (rules.depthFormat == MatchRule::Exact) {
            cost = depth == inDepth ? 0 : 10000;
        } else if (rules.depthFormat == MatchRule::Nearest) {
            cost = absDiff(depth, inDepth);
        } else {
            // Without a wish the target is four times the channel bits, 32 for an 8-bit back
            // buffer. There D3DFMT_D24X8 costs 8, while D3DFMT_D24S8 costs 8 plus 8 for its
            // stencil bits, so formats without stencil are preferred.
            cost = absDiff(depth, 4 * ColorChannelBits(pp.BackBufferFormat));
        }
        if (rules.stencilFormat == MatchRule::Exact) {
            cost += stencil != inStencil ? 10000 : 0;
        } else if (rules.stencilFormat == MatchRule::Nearest) {
            cost += absDiff(stencil, inStencil);
        } else {
            cost += stencil;
        }
        if (cost < bestCost) {
            bestCost = cost;
            chosen = format;
        }
    }
    // With no depth format on offer, the automatic depth buffer is turned off instead of failing.
    pp.EnableAutoDepthStencil = chosen != D3DFMT_UNKNOWN ? 1 : 0;
    pp.AutoDepthStencilFormat = chosen;

    // The discard flag is meaningful only with an automatic depth buffer, so it depends on the
    // format just chosen.
    const uint32_t discardFlag = chosen != D3DFMT_UNKNOWN ? D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL : 0;
    if (rules.presentFlags == MatchRule::Exact) {
        pp.Flags = in.Flags;
    } else if (rules.presentFlags == MatchRule::Nearest) {
        pp.Flags = in.Flags | discardFlag;
    } else {
        pp.Flags = discardFlag;
    }

    if (combo.windowed) {
        // Direct3D requires 0 here for a windowed device.
        pp.FullScreen_RefreshRateInHz = 0;
    } else if (rules.refreshRate == MatchRule::Exact) {
        pp.FullScreen_RefreshRateInHz = in.FullScreen_RefreshRateInHz;
    } else {
        const uint32_t target =
            rules.refreshRate == MatchRule::Nearest ? in.FullScreen_RefreshRateInHz : desktop.RefreshRate;
        // A rate of 0 leaves the choice to the driver; it remains if the target is 0 or no mode
        // has this format and size.
        uint32_t chosenRate = 0;
        if (target != 0) {
            uint32_t best = 100000;
            for (const D3DDISPLAYMODE& mode : combo.adapter->displayModes) {
                // Only modes of the size settled above count, since rates differ between sizes.
                // For a target of 75 with 60 and 85 on offer, the differences are 15 and 10 and 85
                // is taken.
                if (mode.Format != combo.adapterFormat || mode.Width != pp.BackBufferWidth ||
                    mode.Height != pp.BackBufferHeight) {
                    continue;
                }
                const uint32_t diff = absDiff(mode.RefreshRate, target);
                if (diff < best) {
                    best = diff;
                    chosenRate = mode.RefreshRate;
                    if (diff == 0) break;
                }
            }
        }
        pp.FullScreen_RefreshRateInHz = chosenRate;
    }

    if (rules.presentInterval == MatchRule::Exact) {
        pp.PresentationInterval = in.PresentationInterval;
    } else if (rules.presentInterval == MatchRule::Nearest && contains(combo.presentIntervals, in.PresentationInterval)) {
        pp.PresentationInterval = in.PresentationInterval;
    } else {
        pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }
}

}  // namespace

CD3D9CoreDevice::CD3D9CoreDevice() = default;

// Passes the current exit code back in so that it is kept. Open callbacks are still delivered
// here, so the owner must outlive this object.
CD3D9CoreDevice::~CD3D9CoreDevice() { Shutdown(exitCode); }

HRESULT CD3D9CoreDevice::CreateDevice(uint32_t adapter, bool windowed, int32_t width, int32_t height,
                                      D3D9DeviceCallbacks* callbacks, HWND hwnd) {
    // A second call starts from nothing: the old device and interface go before the new interface
    // is made.
    if (d3d) Shutdown(exitCode);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) {
        kernel::logInfo2("[CD3D9CoreDevice::CreateDevice]: D3D creating failed.\n");
        // This failure value is positive, so it shows up in a comparison with 0 but not in a test
        // for negative results.
        return 1;
    }
    owner = callbacks;
    window = hwnd;
    const HRESULT enumerated = enumeration.Enumerate(d3d, owner, window);
    if (enumerated != 0) return enumerated;

    D3D9DeviceSettings input;
    input.adapterOrdinal = adapter;
    input.deviceType = D3DDEVTYPE_HAL;
    input.behaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    input.pp.BackBufferWidth = uint32_t(std::max(width, 0));
    input.pp.BackBufferHeight = uint32_t(std::max(height, 0));
    input.pp.Windowed = windowed ? 1 : 0;
    input.pp.PresentationInterval = 0;

    D3D9MatchRules rules;
    rules.adapterOrdinal = MatchRule::Exact;
    rules.windowed = MatchRule::Exact;
    // A full-screen request with a zero width or height takes the desktop size through Any. A
    // windowed one stays Nearest, so its zeros survive and follow the window.
    rules.resolution = windowed || (width != 0 && height != 0) ? MatchRule::Nearest : MatchRule::Any;

    D3D9DeviceSettings found;
    const HRESULT result = FindValidSettings(found, input, &rules);
    if (result < 0) return result;
    return ChangeDevice(found, nullptr, false);
}

// Walks every enumerated combination and keeps the best-ranked one that passes the exact rules.
// Failure leaves out untouched.
HRESULT CD3D9CoreDevice::FindValidSettings(D3D9DeviceSettings& out, const D3D9DeviceSettings& input,
                                           const D3D9MatchRules* rulesIn) {
    if (!d3d) return 1;
    const D3D9MatchRules rules = rulesIn ? *rulesIn : D3D9MatchRules{};
    D3D9DeviceSettings optimal;
    BuildOptimalSettings(d3d, optimal, input, rules);

    const FormatCombo* winner = nullptr;
    // Lies below the lowest possible rank of 0, so a combination that matches nothing can still
    // win. The strict comparison below lets the first of equals stand.
    float best = -1.0f;
    for (const auto& adapter : enumeration.Adapters()) {
        const D3DDISPLAYMODE desktop = desktopOf(d3d, adapter->adapterOrdinal);
        for (const auto& type : adapter->deviceTypes) {
            for (const auto& combo : type->combos) {
                // A windowed device has to share the current desktop format, which may differ from
                // what the list of combinations covers.
                if (combo->windowed && combo->adapterFormat != desktop.Format) continue;
                if (!MatchesExactRules(*combo, input, rules)) continue;
                const float rank = RankCombo(*combo, optimal, desktop);
                if (rank > best) {
                    best = rank;
                    winner = combo.get();
                }
            }
        }
    }
    if (!winner) return D3DAPPERR_NOCOMPATIBLEDEVICES;
    BuildValidSettings(d3d, window, out, *winner, input, rules);
    return 0;
}

// Takes over new settings, by reset where possible and by re-creation otherwise. A given device is
// used instead of creating one, and force rules out the reset. Losing the device on the way counts
// as success with deviceLost set, and HandleLostDevice finishes the work.
HRESULT CD3D9CoreDevice::ChangeDevice(const D3D9DeviceSettings& newSettings, IDirect3DDevice9* given, bool force) {
    if (!d3d) return 1;
    // The owner may edit the settings, so it gets a copy and the caller's object stays unchanged.
    auto copy = std::make_unique<D3D9DeviceSettings>(newSettings);
    if (owner) {
        D3DCAPS9 copyCaps{};
        d3d->GetDeviceCaps(copy->adapterOrdinal, copy->deviceType, &copyCaps);
        // A refusal happens before any state is touched, so a running device carries on with its
        // old settings. The error is shown only if there were none before.
        if (!owner->ModifySettings(*copy, copyCaps)) {
            if (!settings) ShowError(D3DAPPERR_NOCOMPATIBLEDEVICES);
            return E_ABORT;
        }
    }
    // The new settings are installed before any device work because the reset and create steps
    // read them from the member.
    std::unique_ptr<D3D9DeviceSettings> previous = std::move(settings);
    settings = std::move(copy);

    // A reset can change the presentation parameters but not the adapter, the device type or the
    // behaviour flags.
    const bool resetEnough = !force && (!given || given == device) && device && previous &&
                             previous->adapterOrdinal == settings->adapterOrdinal &&
                             previous->deviceType == settings->deviceType &&
                             previous->behaviorFlags == settings->behaviorFlags;
    if (resetEnough) {
        const HRESULT result = Reset3DEnvironment();
        if (result >= 0) return 0;
        if (result == D3DAPPERR_MEDIANOTFOUND || result == D3DAPPERR_RESETDEVICEOBJECTSFAILED) {
            ShowError(result);
            Shutdown(0);
            return result;
        }
        if (result == D3DERR_DEVICELOST) {
            deviceLost = true;
            return 0;
        }
        // Anything else: go back to the settings that worked, then re-create
        // with the new ones.
        const D3D9DeviceSettings wanted = *settings;
        settings = std::move(previous);
        // The force flag keeps the inner call away from this branch, so the recursion goes one
        // level deep. The inner call also asks the owner through ModifySettings again.
        if (ChangeDevice(wanted, given, true) >= 0) return 0;
        Shutdown(0);
        return D3DAPPERR_CREATEDEVICE;
    }
    // Passes false because settings already holds the new values, which the creation below needs.
    if (previous) Cleanup3DEnvironment(false);
    const HRESULT result = Create3DEnvironment(given);
    if (result == 0) {
        settingsApplied = true;
        return 0;
    }
    // Closes the callbacks that did succeed and drops the settings, but keeps the Direct3D
    // interface for another attempt.
    Cleanup3DEnvironment(true);
    ShowError(result);
    settingsApplied = false;
    return result;
}

int32_t CD3D9CoreDevice::PerfHUDAdapter() const {
    for (const auto& adapter : enumeration.Adapters()) {
        // The first adapter whose description contains this text counts.
        if (std::strstr(adapter->identifier.Description, "PerfHUD")) return int32_t(adapter->adapterOrdinal);
    }
    return -1;
}

HRESULT CD3D9CoreDevice::Create3DEnvironment(IDirect3DDevice9* given) {
    if (given) {
        // Cleanup3DEnvironment releases the device whether it was created here or given, so a
        // given one needs a reference of its own.
        given->AddRef();
        device = given;
    } else {
        uint32_t ordinal = 0;
        D3DDEVTYPE type = D3DDEVTYPE_HAL;
        if (const int32_t perfHUD = PerfHUDAdapter(); perfHUD >= 0) {
            ordinal = uint32_t(perfHUD);
            // PerfHUD is reached through the reference device type on its own adapter.
            type = D3DDEVTYPE_REF;
        }
        // The layer writes the sizes it chose into the parameters; the
        // settings keep the request (0 x 0 follows the window).
        D3DPRESENT_PARAMETERS pp = settings->pp;
        HRESULT result = d3d->CreateDevice(ordinal, type, window, settings->behaviorFlags, &pp, &device);
        if (result < 0) {
            // The failed call may have written into pp, so the second attempt starts again from
            // the settings.
            pp = settings->pp;
            result = d3d->CreateDevice(settings->adapterOrdinal, settings->deviceType, window,
                                       settings->behaviorFlags, &pp, &device);
        }
        if (result == D3DERR_DEVICELOST) {
            deviceLost = true;
            // There is no device yet and no callback has run; HandleLostDevice sees the null
            // device and goes through ChangeDevice again.
            return 0;
        }
        if (result < 0) return result;
    }
    // Code 11 marks a run on the reference device. It does not replace another code, and a later
    // HAL device takes it back.
    if (settings->deviceType == D3DDEVTYPE_REF && exitCode == 0) exitCode = 11;
    if (exitCode == 11 && settings->deviceType == D3DDEVTYPE_HAL) exitCode = 0;
    // Description and capabilities are filled in first, because both callbacks receive the
    // description.
    UpdateBackBufferDesc();
    device->GetDeviceCaps(&caps);
    ReportDeviceInfo();
    if (!createDelivered) {
        if (owner && !owner->OnCreate(device, backBufferDesc)) {
            kernel::logInfo2("[CD3D9CoreDevice::Create3DEnvironment] OnCreate Call failed\n");
            return 1;
        }
        // Set only after success, so a failed OnCreate is not followed by OnDestroy. If OnReset
        // fails below, the cleanup in ChangeDevice sends OnDestroy without OnLost.
        createDelivered = true;
    }
    if (!resetDelivered) {
        if (owner && !owner->OnReset(device, backBufferDesc)) {
            kernel::logInfo2("[CD3D9CoreDevice::Create3DEnvironment] OnReset Call failed\n");
            return 1;
        }
        resetDelivered = true;
    }
    return 0;
}

HRESULT CD3D9CoreDevice::Reset3DEnvironment() {
    if (resetDelivered) {
        // The owner has to let go of its default-pool resources first, or the reset fails.
        // Clearing the flag keeps a repeated attempt from sending OnLost twice.
        if (owner) owner->OnLost();
        resetDelivered = false;
    }
    // Reset writes the sizes it chose into its argument, so a copy protects the stored request.
    D3DPRESENT_PARAMETERS pp = settings->pp;
    const HRESULT result = device->Reset(&pp);
    if (result < 0) return result;
    UpdateBackBufferDesc();
    if (owner && !owner->OnReset(device, backBufferDesc)) {
        // The owner may have made part of its resources. As resetDelivered is still false, later
        // cleanup would not send OnLost, so it is sent here.
        owner->OnLost();
        return D3DAPPERR_RESETDEVICEOBJECTSFAILED;
    }
    resetDelivered = true;
    return 0;
}

// Undoes the callbacks in reverse order, OnLost before OnDestroy, while the device still exists. A
// callback that was not delivered is not undone, and a repeated call does nothing further.
void CD3D9CoreDevice::Cleanup3DEnvironment(bool releaseSettings) {
    if (device && owner) {
        if (resetDelivered) owner->OnLost();
        resetDelivered = false;
        if (createDelivered) owner->OnDestroy();
        createDelivered = false;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }
    createDelivered = resetDelivered = false;
    if (releaseSettings) settings.reset();
    backBufferDesc = D3DSURFACE_DESC{};
    caps = D3DCAPS9{};
}

// The interface goes after the device that came from it. Null checks make repeated calls harmless.
void CD3D9CoreDevice::Shutdown(uint32_t code) {
    exitCode = code;
    Cleanup3DEnvironment(true);
    if (d3d) {
        d3d->Release();
        d3d = nullptr;
    }
}

void CD3D9CoreDevice::UpdateBackBufferDesc() {
    backBufferDesc = D3DSURFACE_DESC{};
    IDirect3DSurface9* back = nullptr;
    if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) >= 0 && back) {
        back->GetDesc(&backBufferDesc);
        // GetBackBuffer adds a reference, and a back buffer still held would make the next Reset
        // fail. If the query fails, the description stays all zero.
        back->Release();
    }
}

// Makes one attempt to recover and leaves deviceLost set if it is too early, so that a later call
// tries again.
void CD3D9CoreDevice::HandleLostDevice() {
    if (!deviceLost) return;
    if (!device) {
        if (settings) {
            const D3D9DeviceSettings copy = *settings;
            // Creation itself met a lost device. The flag stays set even after success and is
            // cleared by the TestCooperativeLevel test of the next call.
            ChangeDevice(copy, nullptr, false);
        }
        return;
    }
    const HRESULT level = device->TestCooperativeLevel();
    if (level >= 0) {
        deviceLost = false;
        return;
    }
    // The device cannot be reset yet. Other negative results, such as D3DERR_DEVICENOTRESET, go on
    // to the recovery below.
    if (level == D3DERR_DEVICELOST) return;
    if (settings && settings->pp.Windowed) {
        const D3DDISPLAYMODE desktop = desktopOf(d3d, settings->adapterOrdinal);
        if (desktop.Format != settings->adapterFormat) {
            // The desktop changed its depth while the device was lost: the
            // windowed device must follow the new desktop format.
            D3D9DeviceSettings input = *settings;
            input.adapterFormat = desktop.Format;
            D3D9MatchRules rules;
            // Adapter, device type, windowed state and the new format are fixed; everything else
            // may move to the nearest value that works with that format.
            rules.adapterOrdinal = rules.deviceType = rules.windowed = rules.adapterFormat = MatchRule::Exact;
            rules.vertexProcessing = rules.resolution = rules.backBufferFormat = rules.backBufferCount =
                rules.multiSample = rules.swapEffect = rules.depthFormat = rules.stencilFormat = rules.presentFlags =
                    rules.refreshRate = rules.presentInterval = MatchRule::Nearest;
            D3D9DeviceSettings found;
            if (FindValidSettings(found, input, &rules) < 0) {
                ShowError(D3DAPPERR_NOCOMPATIBLEDEVICES);
                Shutdown(0);
                return;
            }
            // If the windowed change fails, full screen at the same size is tried, and only when
            // both fail is everything shut down.
            if (ChangeDevice(found, nullptr, false) < 0 &&
                ToggleWindowed(int32_t(found.pp.BackBufferWidth), int32_t(found.pp.BackBufferHeight)) < 0) {
                Shutdown(0);
            }
            return;
        }
    }
    const HRESULT result = Reset3DEnvironment();
    if (result < 0) {
        if (result == D3DAPPERR_MEDIANOTFOUND || result == D3DAPPERR_RESETDEVICEOBJECTSFAILED) {
            ShowError(result);
            Shutdown(0);
            return;
        }
        if (result == D3DERR_DEVICELOST) return;
        const D3D9DeviceSettings copy = *settings;
        // An unexpected reset error means the device object is given up: force creates a new one
        // with the same settings.
        if (ChangeDevice(copy, nullptr, true) < 0) {
            Shutdown(0);
            return;
        }
    }
    deviceLost = false;
}

HRESULT CD3D9CoreDevice::ResizeBackBuffer(uint32_t width, uint32_t height) {
    if (!settings || !device) return 1;
    // Compares with the real back buffer and not with the settings, whose sizes may be 0. An
    // unchanged size thus costs no reset.
    if (width == backBufferDesc.Width && height == backBufferDesc.Height) return 0;
    // Zero sizes let the device take the window's client size.
    D3D9DeviceSettings copy = *settings;
    copy.pp.BackBufferWidth = 0;
    copy.pp.BackBufferHeight = 0;
    return ChangeDevice(copy, nullptr, false);
}

HRESULT CD3D9CoreDevice::ToggleWindowed(int32_t width, int32_t height) {
    if (!settings) return 1;
    D3D9DeviceSettings input = *settings;
    input.pp.Windowed = input.pp.Windowed ? 0 : 1;
    D3D9MatchRules rules;
    rules.adapterOrdinal = MatchRule::Exact;
    rules.deviceType = MatchRule::Nearest;
    rules.windowed = MatchRule::Exact;
    // The format is left open because a windowed device must take the desktop's, whatever full
    // screen used before.
    rules.adapterFormat = MatchRule::Any;
    rules.vertexProcessing = MatchRule::Nearest;
    // Without a usable size the resolution rule keeps its default and the input keeps its old
    // sizes.
    if (width > 0 && height > 0) {
        rules.resolution = MatchRule::Nearest;
        input.pp.BackBufferWidth = uint32_t(width);
        input.pp.BackBufferHeight = uint32_t(height);
    }
    rules.backBufferCount = rules.multiSample = rules.swapEffect = rules.depthFormat = rules.stencilFormat =
        rules.presentFlags = rules.presentInterval = MatchRule::Nearest;
    D3D9DeviceSettings found;
    HRESULT result = FindValidSettings(found, input, &rules);
    if (result < 0) return result;
    result = ChangeDevice(found, nullptr, false);
    // E_ABORT means that the owner refused and nothing was changed, so there is nothing to roll
    // back. Other failures may have cost the device, so the old windowed state is searched for and
    // set again; the original error is returned even if that works.
    if (result < 0 && result != E_ABORT) {
        input.pp.Windowed = input.pp.Windowed ? 0 : 1;
        D3D9DeviceSettings back;
        if (FindValidSettings(back, input, &rules) < 0 || ChangeDevice(back, nullptr, false) < 0) Shutdown(0);
    }
    return result;
}

// Turns an error into an exit code and a log line. Codes not listed set exit code 1 without a
// message.
void CD3D9CoreDevice::ShowError(HRESULT code) {
    const char* message = nullptr;
    switch (code) {
        case D3DAPPERR_NODIRECT3D:
            exitCode = 2;
            message = "Could not initialize Direct3D. You may want to check that the latest version of DirectX is "
                      "correctly installed on your system.  Also make sure that this program was compiled with "
                      "header files that match the installed DirectX DLLs.";
            break;
        case D3DAPPERR_NOCOMPATIBLEDEVICES:
            // There are no remote sessions here.
            exitCode = 3;
            message = "Could not find any compatible Direct3D devices.";
            break;
        case D3DAPPERR_MEDIANOTFOUND:
            exitCode = 4;
            message = "Could not find required media. Ensure that the DirectX SDK is correctly installed.";
            break;
        case D3DAPPERR_NONZEROREFCOUNT:
            exitCode = 5;
            message = "The D3D device has a non-zero reference count, meaning some objects were not released.";
            break;
        case D3DAPPERR_CREATEDEVICE:
            exitCode = 6;
            message = "Failed creating the Direct3D device.";
            break;
        case D3DAPPERR_RESETFAILED:
            exitCode = 7;
            message = "Failed resetting the Direct3D device.";
            break;
        case D3DAPPERR_INITDEVICEOBJECTSFAILED:
            exitCode = 8;
            message = "Failed creating Direct3D device objects.";
            break;
        case D3DAPPERR_RESETDEVICEOBJECTSFAILED:
            exitCode = 9;
            message = "Failed resetting Direct3D device objects.";
            break;
        case D3DAPPERR_INCORRECTVERSION:
            exitCode = 10;
            message = "Incorrect version of Direct3D and/or D3DX.";
            break;
        default: exitCode = 1; break;
    }
    // The precision cuts the text at 511 characters.
    if (message) kernel::logInfo2("Error : %.511s\n", message);
}

void CD3D9CoreDevice::ReportDeviceInfo() {
    if (!settings) return;
    const D3D9DeviceSettings& s = *settings;
    const char* typeName = s.deviceType == D3DDEVTYPE_HAL ? "HAL" : s.deviceType == D3DDEVTYPE_REF ? "REF" : "SW";
    const bool simulated = s.deviceType != D3DDEVTYPE_HAL;
    const uint32_t flags = s.behaviorFlags;
    const char* processing = "";
    // The pure device flag comes along with the hardware flag, so this pair must be tested before
    // hardware alone.
    if ((flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) && (flags & D3DCREATE_PUREDEVICE)) {
        processing = simulated ? " (simulated pure hw vp)" : " (pure hw vp)";
    } else if (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING) {
        processing = simulated ? " (simulated hw vp)" : " (hw vp)";
    } else if (flags & D3DCREATE_MIXED_VERTEXPROCESSING) {
        processing = simulated ? " (simulated mixed vp)" : " (mixed vp)";
    } else if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) {
        processing = " (sw vp)";
    }
    std::string state = std::string(typeName) + processing;
    if (s.deviceType == D3DDEVTYPE_HAL) {
        const FormatCombo* combo = enumeration.GetCombo(s.adapterOrdinal, s.deviceType, s.adapterFormat,
                                                        s.pp.BackBufferFormat, s.pp.Windowed != 0);
        const AdapterRecord* adapter = enumeration.GetAdapter(s.adapterOrdinal);
        state += ": ";
        // The unique description is used if the settings match an enumerated combination,
        // otherwise the plain adapter name, and nothing if the adapter is unknown.
        state += combo && adapter ? adapter->uniqueDescription
                 : adapter        ? std::string(adapter->identifier.Description)
                                  : std::string();
    }
    // Text too long for the fixed buffer is cut, and the end mark is kept.
    std::snprintf(deviceStateText, sizeof deviceStateText, "%s", state.c_str());

    std::string format = FormatName(s.pp.BackBufferFormat, false);
    // The adapter format is named only when it differs from the back buffer's.
    if (s.pp.BackBufferFormat != s.adapterFormat) {
        format = std::string("BackBuffer ") + FormatName(s.pp.BackBufferFormat, false) + ", Adapter " +
                 FormatName(s.adapterFormat, false);
    }
    if (s.pp.EnableAutoDepthStencil) format += std::string(" (") + FormatName(s.pp.AutoDepthStencilFormat, false) + ")";
    char multiSample[64];
    if (s.pp.MultiSampleType == D3DMULTISAMPLE_NONE) {
        std::snprintf(multiSample, sizeof multiSample, " No Multisample");
    } else if (s.pp.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE) {
        std::snprintf(multiSample, sizeof multiSample, " (Nonmaskable Multisample)");
    } else {
        // For the maskable types the enum value equals the sample count, so
        // D3DMULTISAMPLE_4_SAMPLES prints as 4x.
        std::snprintf(multiSample, sizeof multiSample, " (%dx Multisample)", int(s.pp.MultiSampleType));
    }
    kernel::logInfo("--------->  D3D9 Device Information Report :\n");
    kernel::logInfo("--------->  State : %s\n", deviceStateText);
    kernel::logInfo("--------->  Verticl Sycn : %s\n",
                    s.pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? "Off" : "On");
    kernel::logInfo("--------->  Dsiplay Format : %s(%s)\n", format.c_str(), multiSample);
    kernel::logInfo("--------->  MultiSample : %s\n", multiSample);
}

}  // namespace vexel::glrender
