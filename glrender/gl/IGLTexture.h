#pragma once
// The OpenGL textures: IGLTexture owns one texture object and uploads
// pixels, DDS file images or frame-buffer contents into it; TextureDDS is
// the texture a DDS file image makes; Pbuffer renders into an off-screen
// pixel buffer bound as a texture; IGLTextureManager creates them by name,
// binds them to the eight texture layers and sets their sampling.
// Main thread only (the thread that owns the OpenGL context).
#include <cstdint>
#include <memory>
#include <vector>

#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/ITextureManager.h"

namespace vexel::kernel {
class l3File;
}

namespace vexel::glrender {

class IGLTextureManager;
class IRenderWindow;

class IGLTexture : public ITexture {
public:
    IGLTexture() = default;
    // A texture whose object is not deleted yet has the render device's
    // manager forget it and delete the object.
    ~IGLTexture() override;

    // Assigns the name and the manager; no texture object yet.
    void Init(IGLTextureManager* owner, const char* textureName);

    // Loading from the face image files as a resource: open (main thread)
    // opens every face's file, read (possibly on the loader thread) reads
    // and decodes them without touching OpenGL, finish (main thread) uploads
    // the images, or keeps face 0's pixels with the keep-pixels load.
    bool canLoadInBackground() override { return true; }
    bool open() override;
    bool read() override;
    bool finish() override;

    void EndRender() override;
    bool LoadTexImage(const void* pixels, int32_t width, int32_t height, int32_t depth, int32_t format) override;
    // size is the number of bytes at data; every level must lie inside.
    bool LoadTexImageFromDDS(const void* data, uint32_t size) override;
    bool UpdateTexImage(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t sourceX, int32_t sourceY) override;
    bool UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t z, int32_t width, int32_t height,
                        int32_t depth, int32_t format) override;
    bool CopyTexImage(int32_t format, int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool CopySubTexImage(int32_t xOffset, int32_t yOffset, int32_t x, int32_t y, int32_t width,
                         int32_t height) override;
    bool GetTexImage(int32_t& format, int32_t& width, int32_t& height, const void*& pixels) override;
    bool GetTexImage(int32_t format, void* buffer, int32_t level) override;
    void SetFilter(int32_t target, int32_t mode) override;
    void SetWrapping(int32_t axis, int32_t mode) override;
    bool Bind() override;
    bool UpdateTexImageColor(ITexture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t width,
                             int32_t height, int32_t sourceX, int32_t sourceY, const float color[4],
                             bool alphaWeighted) override;
    bool ReadDepthData(void*, int32_t&, int32_t&, int32_t&) override { return false; }

    // The target of the current face: the texture's own target, or one cube
    // face; 0 (logged) for a face outside 0..5.
    uint32_t GetFaceTarget();
    uint32_t GetTextureId() const { return textureId; }
    uint32_t GetTarget() const { return target; }
    bool IsUploaded() const { return uploaded; }
    int32_t GetSourceFormat() const { return sourceFormat; }
    // Keeps a copy of the image as the source pixels (the keep-pixels load).
    void KeepPixels(const void* pixels, int32_t width, int32_t height, int32_t format);

    // The sampling parameters the manager last gave the texture object:
    // minifying and magnifying filter, wrapping of s, t and r, anisotropic
    // filtering (0 or 1); -1 where OpenGL may hold anything. A draw that
    // asks for what the object holds then costs no OpenGL call, and Mesa
    // does not validate the texture again.
    struct AppliedParameters {
        static constexpr int kMinFilter = 0, kMagFilter = 1, kWrapS = 2, kAnisotropic = 5, kCount = 6;
        int32_t value[kCount] = {-1, -1, -1, -1, -1, -1};
        uint32_t epoch = 0;  // the manager's epoch they were set in
    };
    AppliedParameters applied;
    // Every parameter unknown again (set behind the manager, or a new
    // texture object under the same name).
    void ForgetAppliedParameters() { applied = AppliedParameters{}; }

protected:
    friend class IGLTextureManager;

    // Binds through the manager; false without one.
    bool bindForUpdate();
    // Generated mipmaps on the target when wanted, else only level 0.
    void prepareMipmaps(const char* warning);

    uint32_t textureId = 0;
    uint32_t target = 0;
    IGLTextureManager* manager = nullptr;
    int32_t sourceFormat = 0;
    bool uploaded = false;
    // The kept image of face 0.
    std::vector<uint8_t> keptPixels;
    int32_t keptWidth = 0, keptHeight = 0, keptFormat = 0;

private:
    // One face between the open and finish steps of a resource load.
    struct FaceLoad {
        kernel::l3File* file = nullptr;
        int32_t codecKind = -1;
        bool dds = false;       // uploaded as a DDS file image, not decoded
        bool decoded = false;   // the image holds decoded pixels
        DecodedImage image;
        std::vector<uint8_t> bytes;  // the whole file
    };
    void closeFaceFiles();

    std::vector<FaceLoad> faceLoads;

public:
    // Bit 0x80000 of the texture-load set bits at creation: a resource load
    // keeps face 0's decoded pixels instead of uploading them.
    bool keepPixelsOnLoad = false;
};

// A texture loaded whole from a DDS file image.
class TextureDDS : public IGLTexture {
public:
    // Makes the texture object and uploads the image; false (logged) for a
    // damaged or unsupported file.
    bool Load(const void* data, uint32_t size);
};

// Render-to-texture through an off-screen pixel buffer. This platform's
// OpenGL offers no render-texture pixel buffers (the WGL pixel-buffer and
// render-texture extensions are reported absent), so Create checks its
// arguments and then fails cleanly: no buffer, no state changed.
class Pbuffer : public IGLTexture {
public:
    ~Pbuffer() override = default;
    bool Create(IRenderWindow* window, int32_t width, int32_t height, int32_t format, int32_t colorDepth,
                int32_t depthBits, int32_t stencilBits, bool mipmaps, uint32_t targetFlags);
    void ActivateFace(uint32_t face) override;
    bool BeginRender() override;
    void EndRender() override;
    bool Bind() override;
    bool IsCreated() const { return created; }

private:
    bool created = false;
};

// A texture object was bound without the manager (an upload, a copy): the
// manager's bindings are unchecked until its next BindTexture.
void noteTextureBoundDirectly();

class IGLTextureManager : public ITextureManager {
public:
    explicit IGLTextureManager(IRenderDevice* owner) : ITextureManager(owner) {}
    // Deletes the texture object of every texture it still names.
    ~IGLTextureManager() override;

    ITexture* AllocateTexture(const void* pixels, int32_t width, int32_t height, int32_t depth, int32_t format,
                              uint32_t flags, const char* name) override;
    ITexture* CreateTextureFromDesc(const char* name, const TextureDesc& desc) override;
    void BindTexture(ITexture* texture) override;
    ITexture* GetBoundTexture(int32_t layer) override;
    void SetTextureFilter(ITexture* texture, int32_t target, int32_t mode) override;
    void EnableAnisotropicFilter(ITexture* texture, bool on) override;
    void SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode) override;
    void FreeTexture(ITexture* texture) override;
    ITexture* LookupTexture(const char* name) override;
    void ActivateTextureLayer(int32_t layer) override;
    int32_t GetActiveTextureLayer() override { return activeLayer; }

    void InternalFreeTexture(IGLTexture* texture);
    // The parameters of every texture object are unknown again: a pop of
    // the pushed texture state put back whatever the objects held then.
    static void ForgetAllAppliedParameters();

private:
    // Sets `which` of the texture's parameters through `apply` unless the
    // object holds `value` already. Only the texture bound on the active
    // layer takes the call; the bound one's record is dropped otherwise.
    template <class Apply>
    void applyParameter(IGLTexture* texture, int which, int32_t value, Apply&& apply);

    IGLTexture* InternalAllocTexture(int32_t width, int32_t height, int32_t depth, int32_t format,
                                     const void* pixels, uint32_t flags, const char* name);
    IGLTexture* InternalAllocNormalMap(int32_t width, int32_t height, int32_t format, const void* heightMap,
                                       uint32_t flags, const char* name);
    IGLTexture* InternalAllocCubeMap(uint32_t flags, const char* name);
    IGLTexture* newTexture(const char* className, const char* name);
};

}  // namespace vexel::glrender
