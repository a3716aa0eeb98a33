/*
 * Translates between engine and Direct3D texture formats, and moves texels between them.
 * ReadTexData takes a locked level, puts 4444 nibbles into engine order, then either copies the
 * rows or sends them through convertRows, which handles whole-byte layouts itself and leaves the
 * rest to an installed converter. Support checks go through the current device's settings. The
 * shared white texture and the codec pointers are plain globals without a lock, so installing or
 * releasing them must not overlap their use on another thread; only the detail level is atomic.
 */
#include "glrender/d3d9/D3D9Formats.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "glrender/d3d9/ID3D9Device.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

namespace {

struct Named {
    D3DFORMAT format;
    const char* name;
};
const Named kNames[] = {
    {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN"}, {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"}, {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8"}, {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"}, {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "D3DFMT_A1R5G5B5"}, {D3DFMT_A4R4G4B4, "D3DFMT_A4R4G4B4"}, {D3DFMT_R3G3B2, "D3DFMT_R3G3B2"},
    {D3DFMT_A8, "D3DFMT_A8"}, {D3DFMT_A8R3G3B2, "D3DFMT_A8R3G3B2"}, {D3DFMT_X4R4G4B4, "D3DFMT_X4R4G4B4"},
    {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10"}, {D3DFMT_A8B8G8R8, "D3DFMT_A8B8G8R8"},
    {D3DFMT_X8B8G8R8, "D3DFMT_X8B8G8R8"}, {D3DFMT_G16R16, "D3DFMT_G16R16"}, {D3DFMT_A2R10G10B10, "D3DFMT_A2R10G10B10"},
    {D3DFMT_A16B16G16R16, "D3DFMT_A16B16G16R16"}, {D3DFMT_A8P8, "D3DFMT_A8P8"}, {D3DFMT_P8, "D3DFMT_P8"},
    {D3DFMT_L8, "D3DFMT_L8"}, {D3DFMT_A8L8, "D3DFMT_A8L8"}, {D3DFMT_A4L4, "D3DFMT_A4L4"}, {D3DFMT_V8U8, "D3DFMT_V8U8"},
    {D3DFMT_L6V5U5, "D3DFMT_L6V5U5"}, {D3DFMT_X8L8V8U8, "D3DFMT_X8L8V8U8"}, {D3DFMT_Q8W8V8U8, "D3DFMT_Q8W8V8U8"},
    {D3DFMT_V16U16, "D3DFMT_V16U16"}, {D3DFMT_A2W10V10U10, "D3DFMT_A2W10V10U10"},
    {D3DFMT_D16_LOCKABLE, "D3DFMT_D16_LOCKABLE"}, {D3DFMT_D32, "D3DFMT_D32"}, {D3DFMT_D15S1, "D3DFMT_D15S1"},
    {D3DFMT_D24S8, "D3DFMT_D24S8"}, {D3DFMT_D24X8, "D3DFMT_D24X8"}, {D3DFMT_D24X4S4, "D3DFMT_D24X4S4"},
    {D3DFMT_D16, "D3DFMT_D16"}, {D3DFMT_L16, "D3DFMT_L16"}, {D3DFMT_VERTEXDATA, "D3DFMT_VERTEXDATA"},
    {D3DFMT_INDEX16, "D3DFMT_INDEX16"}, {D3DFMT_INDEX32, "D3DFMT_INDEX32"},
    {D3DFMT_Q16W16V16U16, "D3DFMT_Q16W16V16U16"}, {D3DFMT_R16F, "D3DFMT_R16F"}, {D3DFMT_G16R16F, "D3DFMT_G16R16F"},
    {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F"}, {D3DFMT_R32F, "D3DFMT_R32F"}, {D3DFMT_G32R32F, "D3DFMT_G32R32F"},
    {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"}, {D3DFMT_CxV8U8, "D3DFMT_CxV8U8"},
    {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8"}, {D3DFMT_DXT1, "D3DFMT_DXT1"}, {D3DFMT_DXT2, "D3DFMT_DXT2"},
    {D3DFMT_YUY2, "D3DFMT_YUY2"}, {D3DFMT_DXT3, "D3DFMT_DXT3"}, {D3DFMT_DXT4, "D3DFMT_DXT4"},
    {D3DFMT_DXT5, "D3DFMT_DXT5"}, {D3DFMT_UYVY, "D3DFMT_UYVY"},
};

// Holds one reference from the first successful GetWhiteTexture until ReleaseWhiteTexture.
IDirect3DTexture9* g_white = nullptr;
std::atomic<uint32_t> g_detailLevel{0};
// The three codec pointers stay null until SetTextureImageCodecs runs, so code here tests the
// converter and the bit counter before calling them.
TextureImageDecoder g_decoder = nullptr;
TexturePixelConverter g_converter = nullptr;
TextureFormatBits g_bits = nullptr;

}  // namespace

// Engine formats name byte layouts (the first byte first); Direct3D formats
// name the channels of a little-endian value, so A8R8G8B8 is blue, green,
// red, alpha in memory. Each engine format maps to the Direct3D format of
// the same bytes; RGB888 has none and is stored as X8B8G8R8, and the two
// 4444 formats differ from theirs by the nibble order inside each byte,
// which the copies into and out of such surfaces put right.
int32_t GetVexelFormat(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 9;
        case D3DFMT_A8R8G8B8: return 4;
        case D3DFMT_X8R8G8B8: return 5;
        case D3DFMT_A8B8G8R8: return 0;
        case D3DFMT_X8B8G8R8: return 1;
        case D3DFMT_A4R4G4B4: return 14;
        case D3DFMT_A8: return 23;
        case D3DFMT_X4R4G4B4: return 15;
        case D3DFMT_L8: return 24;
        case D3DFMT_A8L8: return 25;
        case D3DFMT_D24S8: return 28;
        case D3DFMT_R32F: return 27;
        default:
            // The -1 returned after this message is the same value that GetD3DFormat accepts as
            // "no format".
            kernel::logInfo("ID3D9TextureManager::GetVexelFormat Unsupported Texture Format : 0x%08X\n", format);
            return -1;
    }
}

// Reverses GetVexelFormat for the formats that one knows, with one exception: 8 becomes X8B8G8R8,
// which translates back to 1.
D3DFORMAT GetD3DFormat(int32_t engineFormat) {
    switch (engineFormat) {
        // No format is a legitimate request and is answered without a log entry, unlike an unknown
        // number.
        case -1: return D3DFMT_UNKNOWN;
        case 0: return D3DFMT_A8B8G8R8;
        // Format 8 has three bytes a pixel and its surface four, so its rows can't be copied
        // straight across and need converting, for example from 8 to 1.
        case 1:
        case 8: return D3DFMT_X8B8G8R8;
        case 4: return D3DFMT_A8R8G8B8;
        case 5: return D3DFMT_X8R8G8B8;
        case 9: return D3DFMT_R8G8B8;
        case 14: return D3DFMT_A4R4G4B4;
        case 15: return D3DFMT_X4R4G4B4;
        case 23: return D3DFMT_A8;
        case 24: return D3DFMT_L8;
        case 25: return D3DFMT_A8L8;
        case 27: return D3DFMT_R32F;
        case 28: return D3DFMT_D24S8;
        default:
            kernel::logInfo("ID3D9TextureManager::GetD3DFormat,Unsupported Texture Format : 0x%08X\n",
                            uint32_t(engineFormat));
            return D3DFMT_UNKNOWN;
    }
}

// A result of 0 means that no whole-pixel size is given, as for the DXT formats, which store
// blocks. ReadTexData takes it as a sign not to copy rows directly.
int32_t D3DFormatBytes(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8: return 3;
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
        case D3DFMT_R32F:
        // 32-bit layouts of the other channel order: four bytes a pixel, so
        // engine-decoded images and raw updates copy whole rows.
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: return 4;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_A8L8:
        case D3DFMT_L16: return 2;
        case D3DFMT_R3G3B2:
        case D3DFMT_A8:
        case D3DFMT_A8P8:
        case D3DFMT_P8:
        case D3DFMT_L8:
        case D3DFMT_A4L4: return 1;
        case D3DFMT_A16B16G16R16: return 8;
        default: return 0;
    }
}

std::string D3DFormatName(D3DFORMAT format, bool keepPrefix) {
    for (const Named& n : kNames) {
        if (n.format != format) continue;
        std::string name = n.name;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (!keepPrefix && name.rfind("D3DFMT_", 0) == 0) name = name.substr(7);
        return name;
    }
    return "Unknown format";
}

// A8R8G8B8 has room for both the colour of R8G8B8 and the alpha of A8. UNKNOWN tells the caller
// that there is no substitute.
D3DFORMAT FallbackD3DFormat(D3DFORMAT format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8 ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
}

namespace {
// The question is put for the adapter, device type and display format of the current settings, so
// an answer should not be kept across a change of device. If the device, its settings or the
// interface is missing, the result is an error code.
HRESULT checkFormat(ID3D9Device* device, uint32_t usage, uint32_t type, D3DFORMAT format) {
    if (!device) return D3DERR_INVALIDCALL;
    const D3D9DeviceSettings* settings = device->GetCoreDevice().GetSettings();
    IDirect3D9* d3d = device->GetCoreDevice().GetDirect3D();
    if (!settings || !d3d) return D3DERR_INVALIDCALL;
    return d3d->CheckDeviceFormat(settings->adapterOrdinal, settings->deviceType, settings->adapterFormat, usage, type,
                                  format);
}
}  // namespace

// Usage 0 asks about a plain texture, not a render target or depth surface. A missing device
// counts as unsupported because its error code is negative.
bool IsFormatSupported(ID3D9Device* device, D3DFORMAT format) {
    return checkFormat(device, 0, D3DRTYPE_TEXTURE, format) >= 0;
}

// D3DOK_NOAUTOGEN is a success code, so a sign test would miss it. Only that code gives false
// here; whether the format works at all is a question for IsFormatSupported.
bool SupportsAutoGenMipmap(ID3D9Device* device, D3DFORMAT format, uint32_t resourceType) {
    return checkFormat(device, D3DUSAGE_AUTOGENMIPMAP, resourceType, format) != D3DOK_NOAUTOGEN;
}

// The device matters only for the call that creates the texture; later calls return the stored
// one. No reference is added for the caller, who must not release it.
IDirect3DTexture9* GetWhiteTexture(IDirect3DDevice9* device) {
    if (g_white) return g_white;
    IDirect3DTexture9* texture = nullptr;
    // A managed texture survives a device reset, so it need not be rebuilt then.
    if (D3DXCreateTexture(device, 1, 1, 1, 0, D3DFMT_A8B8G8R8, D3DPOOL_MANAGED, &texture) < 0) return nullptr;
    const Rect one{0, 0, 1, 1};
    D3DLOCKED_RECT locked{};
    if (texture->LockRect(0, &locked, &one, 0) >= 0) {
        // With all four bytes equal the channel order makes no difference.
        const uint32_t white = 0xFFFFFFFFu;
        std::memcpy(locked.pBits, &white, 4);
        texture->UnlockRect(0);
    }
    g_white = texture;
    return g_white;
}

// Must run before another device is used, or GetWhiteTexture would go on returning a texture of
// the old one. Clearing the pointer makes a second call harmless and lets the next request create
// a new texture.
void ReleaseWhiteTexture() {
    if (g_white) g_white->Release();
    g_white = nullptr;
}

namespace {

// The engine formats of whole bytes a channel (0..9 and 23..25): where each
// of red, green, blue and alpha sits in the pixel (-1: absent).
struct ByteLayout {
    int8_t bytes, red, green, blue, alpha;
};
bool byteLayout(int32_t format, ByteLayout& out) {
    // The engine format number is the index, so the order of the entries matters. Entry 4 is {4,
    // 2, 1, 0, 3}: blue, green, red, alpha in memory, the bytes of A8R8G8B8.
    static constexpr ByteLayout kLayouts[10] = {
        {4, 0, 1, 2, 3},  {4, 0, 1, 2, -1}, {4, 1, 2, 3, 0},  {4, 1, 2, 3, -1}, {4, 2, 1, 0, 3},
        {4, 2, 1, 0, -1}, {4, 3, 2, 1, 0},  {4, 3, 2, 1, -1}, {3, 0, 1, 2, -1}, {3, 2, 1, 0, -1}};
    if (format >= 0 && format < 10) {
        out = kLayouts[format];
        return true;
    }
    if (format == 23) return out = {1, -1, -1, -1, 0}, true;  // alpha only, colour white
    if (format == 24) return out = {1, 0, 0, 0, -1}, true;    // luminance
    if (format == 25) return out = {2, 0, 0, 0, 1}, true;     // luminance, alpha
    // The output is left untouched here; callers take false to mean that the format needs the
    // installed converter.
    return false;
}

// Channels the source lacks read as 0xFF, so alpha-only texels turn white and formats without
// alpha turn opaque. A luminance byte 0x40 converted to format 0 gives 40 40 40 FF.
void convertByteLayout(const ByteLayout& from, const ByteLayout& to, const uint8_t* s, uint8_t* d) {
    auto channel = [&](int8_t at, uint8_t otherwise) { return at < 0 ? otherwise : s[at]; };
    const uint8_t rgba[4] = {channel(from.red, 0xFF), channel(from.green, 0xFF), channel(from.blue, 0xFF),
                             channel(from.alpha, 0xFF)};
    // Padding bytes are written opaque; a luminance target takes red.
    std::memset(d, 0xFF, size_t(to.bytes));
    if (to.red >= 0) d[to.red] = rgba[0];
    // In a luminance layout the three colours share offset 0; without this test green and then
    // blue would overwrite the red just stored.
    if (to.green >= 0 && to.green != to.red) d[to.green] = rgba[1];
    if (to.blue >= 0 && to.blue != to.red) d[to.blue] = rgba[2];
    if (to.alpha >= 0) d[to.alpha] = rgba[3];
}

}  // namespace

namespace {
bool convertRows(int32_t from, const void* source, int32_t sourcePitch, int32_t to, void* destination,
                 int32_t pitch, int32_t width, int32_t height);
}  // namespace

// Source rows must follow each other without padding, while the destination pitch is in bytes and
// may be wider than a row.
bool ConvertEngineRows(int32_t from, const void* source, int32_t to, void* destination, int32_t pitch, int32_t width,
                       int32_t height) {
    return convertRows(from, source, -1, to, destination, pitch, width, height);
}

namespace {
// A negative source pitch: rows packed.
bool convertRows(int32_t from, const void* source, int32_t sourcePitch, int32_t to, void* destination,
                 int32_t pitch, int32_t width, int32_t height) {
    // An empty image counts as a failure, not as a conversion with nothing to do.
    if (!source || !destination || width <= 0 || height <= 0) return false;
    // Byte layouts are converted here; other formats need the installed
    // converter.
    ByteLayout inLayout{}, outLayout{};
    // Both sides need a byte layout. If just one has none, as when going from 4 to 14, the
    // installed converter handles the whole pixel.
    const bool bytes = byteLayout(from, inLayout) && byteLayout(to, outLayout);
    if (!bytes && (!g_converter || !g_bits)) return false;
    const uint32_t inBytes = bytes ? uint32_t(inLayout.bytes) : g_bits(from) / 8;
    const uint32_t outBytes = bytes ? uint32_t(outLayout.bytes) : g_bits(to) / 8;
    // The division by 8 rounds down, so a format of fewer than 8 bits a pixel arrives as 0 and is
    // refused before any pixel is written.
    if (inBytes == 0 || outBytes == 0) return false;
    const auto* in = static_cast<const uint8_t*>(source);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = static_cast<uint8_t*>(destination) + ptrdiff_t(y) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            // Packed rows start at y * width * bytes: with width 3 and 4 bytes, row 2 begins at
            // 24. As a negative pitch marks packing, it can't describe a bottom-up source.
            const size_t rowStart = sourcePitch < 0 ? size_t(y) * size_t(width) * inBytes : size_t(y) * size_t(sourcePitch);
            const uint8_t* s = in + rowStart + size_t(x) * inBytes;
            uint8_t* d = row + size_t(x) * outBytes;
            if (bytes) {
                convertByteLayout(inLayout, outLayout, s, d);
            } else {
                g_converter(from, to, s, d);
            }
        }
    }
    return true;
}
}  // namespace

bool IsNibbleSwappedFormat(D3DFORMAT format) { return format == D3DFMT_A4R4G4B4 || format == D3DFMT_X4R4G4B4; }

// Works in place and is its own inverse (0xAB becomes 0xBA and back again), so it must run exactly
// once in each direction. Two bytes a pixel are swapped; row padding is left alone.
void SwapSurfaceNibbles(D3DFORMAT format, void* rows, int32_t pitch, int32_t width, int32_t height) {
    if (!IsNibbleSwappedFormat(format) || !rows) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* p = static_cast<uint8_t*>(rows) + ptrdiff_t(y) * pitch;
        for (int32_t i = 0; i < width * 2; ++i) p[i] = uint8_t((p[i] << 4) | (p[i] >> 4));
    }
}

// The caller keeps the level locked and supplies room for width * height pixels of the engine
// format, since the rows are written without padding. A failure is only logged, and the buffer
// then stays as it was.
void ReadTexData(const D3DSURFACE_DESC& desc, const D3DLOCKED_RECT& lockedLevel, void* buffer,
                 int32_t engineFormat) {
    const int32_t from = GetVexelFormat(desc.Format);
    const int32_t width = int32_t(desc.Width), height = int32_t(desc.Height);
    // A 4444 level is read through a copy in the engine's byte order.
    D3DLOCKED_RECT locked = lockedLevel;
    // Declared outside the block because locked.pBits points into it until the function ends.
    std::vector<uint8_t> engineOrder;
    if (IsNibbleSwappedFormat(desc.Format) && locked.pBits && width > 0 && height > 0) {
        const size_t row = size_t(width) * 2;
        engineOrder.resize(row * size_t(height));
        // Copying row by row drops the surface's padding, and swapping in the copy leaves the
        // locked texels unchanged.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(engineOrder.data() + size_t(y) * row,
                        static_cast<const uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, row);
        SwapSurfaceNibbles(desc.Format, engineOrder.data(), int32_t(row), width, height);
        locked.pBits = engineOrder.data();
        locked.Pitch = int32_t(row);
    }
    // Texels asked for in their own format are copied row by row: float
    // formats such as the 32-bit red of render targets have no converter.
    if (const int32_t bytes = D3DFormatBytes(desc.Format); from >= 0 && from == engineFormat && bytes > 0 && buffer) {
        const size_t row = size_t(width) * size_t(bytes);
        // The source pitch may exceed the row: at 100 pixels of 4 bytes, 400 bytes are copied even
        // if rows lie 512 apart.
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t*>(buffer) + size_t(y) * row,
                        static_cast<const uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch, row);
        return;
    }
    ByteLayout out{};
    // The built-in layouts are consulted first, so whole-byte formats work with no codecs
    // installed. A size of 0 leads to the error below.
    const int32_t outBytes = byteLayout(engineFormat, out) ? out.bytes : g_bits ? int32_t(g_bits(engineFormat) / 8) : 0;
    if (from < 0 || outBytes == 0 || !buffer ||
        !convertRows(from, locked.pBits, locked.Pitch, engineFormat, buffer, width * outBytes, width, height)) {
        kernel::logError("[ReadTexData]unsupported format .\r\n");
    }
}

uint32_t GetTextureDetailLevel() { return g_detailLevel.load(); }
// Only stores the number; textures that already exist are not touched here.
void SetTextureDetailLevelValue(uint32_t level) { g_detailLevel.store(level); }

// Replaces all three together. With a null converter or bit counter, conversions between the
// whole-byte layouts still work and the others fail.
void SetTextureImageCodecs(TextureImageDecoder decoder, TexturePixelConverter converter, TextureFormatBits bits) {
    g_decoder = decoder;
    g_converter = converter;
    g_bits = bits;
}

TextureImageDecoder GetTextureImageDecoder() { return g_decoder; }

namespace {
// Installed separately from the image codecs and null until then, so callers of the two getters
// below must expect null.
TextureStreamDecoder g_streamDecoder = nullptr;
TextureCodecKindOfName g_kindOfName = nullptr;
}  // namespace

void SetTextureStreamDecoder(TextureStreamDecoder decoder, TextureCodecKindOfName kindOfName) {
    g_streamDecoder = decoder;
    g_kindOfName = kindOfName;
}
TextureStreamDecoder GetTextureStreamDecoder() { return g_streamDecoder; }
TextureCodecKindOfName GetTextureCodecKindOfName() { return g_kindOfName; }

}  // namespace vexel::glrender
