#pragma once
// Pixel routines behind the colour-modulated texture copies and the
// converting texture writes: a 32-bit work format (bytes blue, green, red,
// alpha; the layout of A8R8G8B8), converters between it and 24-bit RGB,
// 32-bit ARGB/XRGB and the block formats DXT1/DXT3/DXT5, a single-pass DXT
// encoder, the colour modulation, the copies over Direct3D 9 textures,
// OpenGL textures and memory, and the DDS-in-memory helpers.
//
// Converters take (destination, destination pitch, source, source pitch,
// width, height); for block data the pitch is that of one block row (the
// data of 4 pixel rows).
#include <cstdint>
#include <vector>

#include "platform/D3D9.h"

namespace vexel::glrender {

int32_t ExpandRGB24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                    int32_t height);
int32_t CopyRows32(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height);
int32_t PackRGB24(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                  int32_t height);

// Decoders read whole blocks only: width / 4 by height / 4 of them.
void DecodeDXT1(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height);
void DecodeDXT3(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height);
void DecodeDXT5(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width, int32_t height);
// Encoders cover the image with blocks, repeating the last column and row
// into blocks that reach past the edge; they return the bytes of block data
// written.
int32_t EncodeDXT1(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height);
int32_t EncodeDXT3(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height);
int32_t EncodeDXT5(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t width,
                   int32_t height);

// Colour factors, 1.0 leaving a channel as it is.
struct ColorFactor {
    float red = 1.0f, green = 1.0f, blue = 1.0f, alpha = 1.0f;
};
void ModulateColors(uint8_t* pixels, int32_t width, int32_t height, const ColorFactor& color, bool alphaWeighted);

// Halves an image (rows width * bytesPerPixel apart, 1 to 4 bytes a pixel)
// `halvings` times by averaging 2 x 2 blocks, giving what level `halvings`
// of its mip chain holds: each side halves rounded down, never below 1.
// Nothing changes for halvings of 0 or less.
void ReduceImage(std::vector<uint8_t>& pixels, int32_t& width, int32_t& height, int32_t bytesPerPixel,
                 int32_t halvings);

// True for the six formats the copies convert (R8G8B8, A8R8G8B8, X8R8G8B8,
// DXT1, DXT3, DXT5).
bool IsPixelCopyFormat(platform::D3DFORMAT format);
// Bytes of one row (pixels) or block row (DXT) of a packed image.
int32_t PackedRowBytes(platform::D3DFORMAT format, int32_t width);
// Bytes of a packed image of that size (0 for formats outside the six).
int32_t PackedImageBytes(platform::D3DFORMAT format, int32_t width, int32_t height);
// Decodes a region (rows pitch apart) into work pixels; false for other formats.
bool DecodeToWork(platform::D3DFORMAT format, const uint8_t* src, int32_t srcPitch, uint8_t* work, int32_t width,
                  int32_t height);
// Encodes work pixels into a region; false (nothing written) for other formats.
bool EncodeFromWork(platform::D3DFORMAT format, uint8_t* dst, int32_t dstPitch, const uint8_t* work, int32_t width,
                    int32_t height);

// Level `level` of both textures, destination rectangle from source
// rectangle (same size), modulated by the colour. 1 on success, 0 for null
// arguments, rectangles of different sizes or outside the levels, and
// failed locks.
int32_t CopyTextureRectColored(platform::IDirect3DTexture9* destination, platform::IDirect3DTexture9* source,
                               uint32_t level, const platform::Rect& destinationRect,
                               const platform::Rect& sourceRect, float red, float green, float blue, float alpha,
                               bool alphaWeighted);
// Level `level` of a texture, the rectangle given in that level's pixels,
// as work pixels. A level the texture lacks (it was loaded without a mip
// chain) is reduced from level 0. False for formats without a converter,
// failed locks and rectangles outside the level.
bool ReadLevelToWork(platform::IDirect3DTexture9* source, uint32_t level, const platform::Rect& rect,
                     std::vector<uint8_t>& work);
// Source level `sourceLevel` (reduced from level 0 when missing, as above)
// into destination level `destinationLevel`, modulated by the colour; the
// rectangles must have the same size. 1 on success, 0 otherwise.
int32_t CopyLevelRectColored(platform::IDirect3DTexture9* destination, uint32_t destinationLevel,
                             const platform::Rect& destinationRect, platform::IDirect3DTexture9* source,
                             uint32_t sourceLevel, const platform::Rect& sourceRect, float red, float green,
                             float blue, float alpha, bool alphaWeighted);
// The same with coordinates; width or height 0 means the source level's.
int32_t CopyTextureColored(platform::IDirect3DTexture9* destination, platform::IDirect3DTexture9* source,
                           uint32_t level, int32_t dstX, int32_t dstY, int32_t width, int32_t height, int32_t srcX,
                           int32_t srcY, float red, float green, float blue, float alpha, bool alphaWeighted);
// OpenGL texture objects (GL_TEXTURE_2D) on the current context; leaves
// GL_TEXTURE_2D unbound.
int32_t CopyGLTextureColored(uint32_t destinationId, uint32_t sourceId, int32_t level, int32_t dstX, int32_t dstY,
                             int32_t width, int32_t height, int32_t srcX, int32_t srcY, float red, float green,
                             float blue, float alpha, bool alphaWeighted);
// A packed block of pixels into a region of an image in memory whose rows
// are destinationWidth pixels wide.
int32_t ConvertPixels(uint8_t* destination, platform::D3DFORMAT destinationFormat, int32_t dstX, int32_t dstY,
                      int32_t destinationWidth, const uint8_t* source, platform::D3DFORMAT sourceFormat,
                      int32_t width, int32_t height);

// A DDS file image of one level, zero-filled: *outBlock (owned by the
// caller, delete[]), *outData = block + 128, *outLength the whole size.
int32_t CreateDDSInMemory(uint8_t** outBlock, uint8_t** outData, int32_t* outLength, int32_t width, int32_t height,
                          platform::D3DFORMAT format);

// Reads a texture file through the layer (Direct3D 9 mode, with a render
// device): level 0 as packed bytes in *outData (the caller's, delete[]),
// its size, width, height and format. 1 on success, 0 otherwise.
int32_t LoadTextureFileData(const char* path, uint8_t** outData, int32_t* outSize, int32_t* outWidth,
                            int32_t* outHeight, platform::D3DFORMAT* outFormat);

// Nothing to report: the OpenGL paths check their own results.
int32_t CheckGLError();

}  // namespace vexel::glrender
