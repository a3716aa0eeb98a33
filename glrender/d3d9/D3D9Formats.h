#pragma once
// Pixel formats of the Direct3D 9 device: translation between the engine's
// image formats (0..28) and Direct3D formats, pixel sizes, printable names,
// the fallback for formats the device cannot create, the device's format
// queries, the shared white texture and the read-back conversion.
//
// The image codecs live above this layer: the library that holds them
// installs the decoder and the pixel converter below at start-up.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/D3D9.h"

namespace vexel::kernel {
class IRWops;
}

namespace vexel::glrender {

class ID3D9Device;

int32_t GetVexelFormat(platform::D3DFORMAT format);
platform::D3DFORMAT GetD3DFormat(int32_t engineFormat);
int32_t D3DFormatBytes(platform::D3DFORMAT format);
// The constant's name; without the prefix when keepPrefix is false.
std::string D3DFormatName(platform::D3DFORMAT format, bool keepPrefix);
platform::D3DFORMAT FallbackD3DFormat(platform::D3DFORMAT format);
bool IsFormatSupported(ID3D9Device* device, platform::D3DFORMAT format);
bool SupportsAutoGenMipmap(ID3D9Device* device, platform::D3DFORMAT format, uint32_t resourceType);
// The shared 1 x 1 opaque white texture (null when it cannot be made).
platform::IDirect3DTexture9* GetWhiteTexture(platform::IDirect3DDevice9* device);
// Drops the shared white texture (the device is being destroyed).
void ReleaseWhiteTexture();
// Engine formats 14 and 15 (bytes [blue:green][red:alpha], high nibble
// first) and A4R4G4B4 / X4R4G4B4 (a little-endian value, bytes
// [green:blue][alpha:red]) hold the same channels with the two nibbles of
// every byte exchanged. Rows written into or read from a surface of those
// formats pass through here; other formats are left alone.
bool IsNibbleSwappedFormat(platform::D3DFORMAT format);
void SwapSurfaceNibbles(platform::D3DFORMAT format, void* rows, int32_t pitch, int32_t width, int32_t height);
// Converts a locked level into packed pixels of engineFormat.
void ReadTexData(const platform::D3DSURFACE_DESC& desc, const platform::D3DLOCKED_RECT& locked, void* buffer,
                 int32_t engineFormat);

// Converts a w x h block of engineFormat pixels (rows packed) into rows of
// another engine format at the given pitch, through the installed pixel
// converter; false when either format has no pixels or none is installed.
bool ConvertEngineRows(int32_t from, const void* source, int32_t to, void* destination, int32_t pitch, int32_t width,
                       int32_t height);

// The process-wide texture detail level (0..2).
uint32_t GetTextureDetailLevel();
void SetTextureDetailLevelValue(uint32_t level);

// ---- Installed by the image library ----
struct DecodedImage {
    int32_t width = 0, height = 0, format = -1;
    std::vector<uint8_t> pixels;  // rows packed
};
// Decodes a file image (extension without the dot, "" to probe) and casts
// it to engineFormat when its bit count differs; false when it cannot.
using TextureImageDecoder = bool (*)(const void* data, size_t size, const char* extension, int32_t engineFormat,
                                     DecodedImage& out);
// One pixel between engine formats; bits per pixel of an engine format.
using TexturePixelConverter = void (*)(int32_t from, int32_t to, const uint8_t* source, uint8_t* destination);
using TextureFormatBits = uint32_t (*)(int32_t format);
void SetTextureImageCodecs(TextureImageDecoder decoder, TexturePixelConverter converter, TextureFormatBits bits);
TextureImageDecoder GetTextureImageDecoder();
// Decodes an image stream of the given codec kind (negative: probe) to RGBA
// bytes when it carries alpha (always with forceAlpha), else to RGB bytes;
// and the codec kind a file name stands for. The OpenGL textures load
// images through these.
using TextureStreamDecoder = bool (*)(kernel::IRWops* source, int32_t codecKind, bool forceAlpha, DecodedImage& out);
using TextureCodecKindOfName = int32_t (*)(const char* fileName);
void SetTextureStreamDecoder(TextureStreamDecoder decoder, TextureCodecKindOfName kindOfName);
TextureStreamDecoder GetTextureStreamDecoder();
TextureCodecKindOfName GetTextureCodecKindOfName();

}  // namespace vexel::glrender
