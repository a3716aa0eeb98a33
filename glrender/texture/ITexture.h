#pragma once
// ITexture: the abstract texture of the render device. A kernel resource
// with a name (the texture manager's key), a kind and flag word, a size,
// up to six source image names (one per cube face), a render-target state
// and the time at which its last user released it.
//
// Each device derives its textures from this class (the OpenGL and the
// Direct3D 9 textures); the base carries the accessors, cube-map filling
// from six images, the normalization cube map, the render-target bracket and
// the binary form that texture maps embed. Main (render) thread only; the
// resource loader's worker enters only the device texture's loading steps.
#include <cstdint>
#include <string>

#include "kernel/server/Resource.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

// The texture flag word.
enum TextureFlag : uint32_t {
    TEXFLAG_RENDERTARGET = 0x1,      // required by BeginRender
    TEXFLAG_NOMIPMAP = 0x2,          // only level 0 is built
    TEXFLAG_CUBEMAP = 0x4,           // required by GenCubeMap
    TEXFLAG_NORMALMAP = 0x8,         // normal map generated from a height map
    TEXFLAG_COMPRESSED = 0x10,
    TEXFLAG_LOWQUALITY = 0x20,
    TEXFLAG_TEX1D = 0x40,
    TEXFLAG_TEX2D = 0x80,            // the kind of a texture allocated without one
    TEXFLAG_TEX3D = 0x100,
    TEXFLAG_READABLEDEPTH = 0x400,   // render target whose depth ReadDepthData returns
    TEXFLAG_DEPTH16 = 0x800,         // the readable depth is 16-bit ...
    TEXFLAG_DEPTH32F = 0x2000,       // ... or 32-bit float (Direct3D 9)
    TEXFLAG_DDS = 0x40000,           // loaded whole from a DDS file
    TEXFLAG_SYSTEMMEMORY = 0x80000,  // Direct3D 9 pools
    TEXFLAG_DEFAULTPOOL = 0x100000,
    TEXFLAG_DEFERRED = 0x200000,     // ready only once the resource reports loaded
};

// Filter modes (SetFilter, the managers, texture maps); the mipmap modes
// apply to minification only. Targets: 0 minification, 1 magnification.
enum TextureFilter : int32_t {
    FILTER_NEAREST = 0,
    FILTER_LINEAR = 1,
    FILTER_NEAREST_MIPMAP_NEAREST = 2,
    FILTER_LINEAR_MIPMAP_NEAREST = 3,
    FILTER_NEAREST_MIPMAP_LINEAR = 4,
    FILTER_LINEAR_MIPMAP_LINEAR = 5,
};
enum TextureFilterTarget : int32_t { FILTER_MIN = 0, FILTER_MAG = 1 };

// Wrap modes; axes 0 s, 1 t, 2 r.
enum TextureWrap : int32_t {
    WRAP_REPEAT = 0,
    WRAP_CLAMP = 1,
    WRAP_CLAMPTOEDGE = 2,
    WRAP_CLAMPTOBORDER = 3,
    WRAP_MIRROREDREPEAT = 4,
};

// The image formats the texture layer names itself (the image formats of
// the codecs): four 8-bit channels with alpha, the same without alpha,
// another channel order without alpha, RGB bytes, 4-bit channels with and
// without alpha, 8-bit alpha, luminance, luminance-alpha, one float
// channel, depth-stencil.
enum TexturePixelFormat : int32_t {
    PIXEL_RGBA8 = 0,
    PIXEL_RGBX8 = 1,
    PIXEL_BGRX8 = 5,
    PIXEL_RGB8 = 8,
    PIXEL_RGBA4 = 14,
    PIXEL_RGBX4 = 15,
    PIXEL_A8 = 23,
    PIXEL_L8 = 24,
    PIXEL_LA8 = 25,
    PIXEL_R32F = 27,
    PIXEL_D24S8 = 28,
};

// Cube faces: 0 +X, 1 -X, 2 +Y, 3 -Y, 4 +Z, 5 -Z.
constexpr uint32_t kCubeFaceCount = 6;

class ITexture : public kernel::l3Resource {
public:
    ITexture();
    // A texture whose device side is not freed yet asks the render device
    // ("$RenderDevice") to free it, so that the manager forgets its name.
    ~ITexture() override;

    // ---- 6..11 (resource slots) ----
    // The texture name.
    const char* getDisplayText() override;
    bool canLoadInBackground() override { return false; }

    // ---- 12..40 ----
    // Appends the binary form (see ReadTexture). The stored names are
    // written with their ".dds" and light-map spellings; the texture itself
    // keeps its own names (it stays findable under them).
    virtual bool WriteBinary(kernel::l3File* stream);
    virtual const char* GetName();
    virtual uint32_t GetFlags();
    virtual uint32_t GetWidth();
    virtual uint32_t GetHeight();
    virtual uint32_t GetDepth();
    virtual uint32_t GetCurrentFace();
    // The face image operations address (0..5).
    virtual void ActivateFace(uint32_t face);
    // Fills all six faces with the unit directions of their texels (RGB
    // bytes, size x size); the result of the last upload.
    virtual bool GenNormalizationCubeMap(int32_t size);
    // Uploads images[f] into face f, in order; needs the cube flag and
    // square faces.
    virtual bool GenCubeMap(const void* const* images, int32_t width, int32_t height, int32_t format);
    // Faces outside 0..5 are refused with a log line.
    virtual void SetFaceImageName(uint32_t face, const char* name);
    // Null when empty or outside 0..5.
    virtual const char* GetFaceImageName(uint32_t face);
    // Needs the render-target flag and no bracket already open.
    virtual bool BeginRender();
    virtual void EndRender();
    // Uploads an image into the current face.
    virtual bool LoadTexImage(const void* pixels, int32_t width, int32_t height, int32_t depth, int32_t format) = 0;
    virtual bool LoadTexImageFromDDS(const void* data, uint32_t size) = 0;
    virtual bool UpdateTexImage(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t width,
                                int32_t height, int32_t sourceX, int32_t sourceY) = 0;
    virtual bool UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                                int32_t depth, int32_t format) = 0;
    virtual bool CopyTexImage(int32_t format, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual bool CopySubTexImage(int32_t xOffset, int32_t yOffset, int32_t x, int32_t y, int32_t width,
                                 int32_t height) = 0;
    // The source image kept from loading (face 0).
    virtual bool GetTexImage(int32_t& format, int32_t& width, int32_t& height, const void*& pixels) = 0;
    // Reads the texels of a level back.
    virtual bool GetTexImage(int32_t format, void* buffer, int32_t level) = 0;
    virtual void SetFilter(int32_t target, int32_t mode) = 0;
    virtual void SetWrapping(int32_t axis, int32_t mode) = 0;
    // Binds to the active texture layer.
    virtual bool Bind() = 0;
    // A colour-modulated copy from another texture; color is r, g, b, a.
    virtual bool UpdateTexImageColor(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t width,
                                     int32_t height, int32_t sourceX, int32_t sourceY, const float color[4],
                                     bool alphaWeighted) = 0;
    virtual bool ReadDepthData(void* buffer, int32_t& format, int32_t& width, int32_t& height) = 0;
    virtual void SetLOD(uint32_t level);
    virtual bool SaveToFile(const char* path);

    // ---- Outside the slot list ----
    void SetName(const char* text) { name = text != nullptr ? text : ""; }
    float GetReleaseTime() const { return releaseTime; }
    void SetReleaseTime(float seconds) { releaseTime = seconds; }
    float GetReleaseTimeout() const { return releaseTimeout; }
    void SetReleaseTimeout(float seconds) { releaseTimeout = seconds; }
    bool IsFreed() const { return freed != 0; }
    void SetFreed(bool value) { freed = value ? 1 : 0; }
    bool IsRenderActive() const { return renderActive != 0; }

    // The names the binary form stores for a texture: a light-map name
    // ("$LM-" marker) becomes the text after the marker, and every name with
    // a '.' gets ".dds" from its last '.' on. faceNames receives the six face
    // names to store.
    void BinaryNames(std::string& outName, std::string outFaceNames[kCubeFaceCount]) const;

    static const char* scriptClassName() { return "ITexture"; }

    // The binary form's fixed tail after the six face names: width, height,
    // depth, currentFace, renderActive, releaseTimeout.
    static constexpr uint32_t kBinaryTailSize = 21;

protected:
    uint32_t flags = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t currentFace = 0;
    uint8_t renderActive = 0;
    std::string name;
    std::string faceImageNames[kCubeFaceCount];
    float releaseTime = 0.0f;      // seconds; 0 = not in the dirty set
    float releaseTimeout = 10.0f;  // seconds in the dirty set before it is dropped
    uint8_t freed = 0;             // the device texture is already deleted
};

// Reads one texture record: the texture the render device already knows
// by that name (the stored one is skipped), or a new one the device creates
// from a description built from the record. Relative file names are joined
// to baseDirectory. Null, with a log line, on a short or malformed record;
// the stream is then left where the fault was found.
ITexture* ReadTexture(kernel::StreamBuffer* stream, const char* baseDirectory, int32_t loadParameter);
// Consumes one texture record; false on a short or malformed one.
bool SkipTexture(kernel::StreamBuffer* stream);

// The unit direction of texel (x, y) of a face of a size x size
// normalization cube map, as the three bytes trunc(127 c + 128).
void NormalizationCubeTexel(uint32_t face, int32_t x, int32_t y, int32_t size, uint8_t out[3]);
// Fills out (size x size x 3 bytes) with a whole face.
void NormalizationCubeFace(uint32_t face, int32_t size, uint8_t* out);

// A normal map (w x h RGB bytes) from a height map of format 8 (height in
// the first byte) or 0 (height in the alpha byte). Inner texels from the
// height differences, then the border rows and columns copied from their
// neighbours. False for another format or a map under 2 x 2.
bool HeightMapToNormalMap(const uint8_t* source, int32_t format, int32_t width, int32_t height, uint8_t* out);

}  // namespace vexel::glrender
