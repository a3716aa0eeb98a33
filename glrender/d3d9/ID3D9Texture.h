#pragma once
// ID3D9Texture: a one- or two-dimensional texture, render target or
// depth-readable render target of the Direct3D 9 device. Textures from
// files load through the resource loader: the open step opens the file, the
// read step (possibly on the loader thread) creates the Direct3D texture
// from it, the finish step closes the stream. Allocated textures create
// their Direct3D object at once in the pool of their pool kind; device
// events drop and recreate it.
#include <cstdint>
#include <string>

#include "glrender/d3d9/ID3D9Object.h"
#include "glrender/texture/ITexture.h"
#include "platform/D3D9.h"

namespace vexel::glrender {

class ID3D9Device;
class ID3D9TextureManager;

class ID3D9Texture : public ITexture, public ID3D9Object {
public:
    ID3D9Texture();
    ~ID3D9Texture() override;

    // ---- resource steps ----
    bool canLoadInBackground() override { return true; }
    bool open() override;
    bool read() override { return loadToDevice(); }
    bool finish() override { return closeStream(); }

    // ---- texture slots ----
    bool LoadTexImage(const void* pixels, int32_t width, int32_t height, int32_t depth, int32_t format) override;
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
    bool ReadDepthData(void* buffer, int32_t& format, int32_t& width, int32_t& height) override;
    void SetLOD(uint32_t level) override { SetLODLevel(int32_t(level)); }
    bool SaveToFile(const char* path) override;

    // ---- device events ----
    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override;

    // ---- used by the manager and the device ----
    bool InitAllocated(ID3D9Device* device, ID3D9TextureManager* manager, uint32_t flags, const char* name,
                       int32_t width, int32_t height, platform::D3DFORMAT format, int32_t poolKind);
    bool InitFromFile(ID3D9Device* device, ID3D9TextureManager* manager, uint32_t flags, const char* name,
                      const char* fileName, int32_t ignored, platform::D3DFORMAT format, int32_t poolKind);
    // The previous level; 0 and nothing done for a negative level, a pool
    // kind other than managed or a texture not made from a file.
    uint32_t SetLODLevel(int32_t level);
    platform::IDirect3DSurface9* GetRenderSurface() const { return renderSurface; }
    platform::IDirect3DSurface9* GetDepthSurface() const { return depthSurface; }
    bool SetCursorImage(uint32_t hotX, uint32_t hotY);
    platform::IDirect3DTexture9* GetD3DTexture() const { return texture; }
    platform::D3DFORMAT GetTextureFormat() const { return format; }
    int32_t GetPoolKind() const { return poolKind; }
    bool IsHardwareMipmap() const { return hardwareMipmap; }
    bool IsDDS() const { return ddsFile; }

    // The loading step: the Direct3D texture from the stream's bytes.
    bool loadToDevice();

    static const char* scriptClassName() { return "ID3D9Texture"; }

private:
    platform::IDirect3DDevice9* d3d() const;
    void releaseAll();
    bool runLoadSteps();
    // Takes size and format from level 0 of the new texture (the format
    // change logged under `where` unless null); releases the texture and
    // returns the error when the level cannot be read.
    int32_t adoptLevelZero(const char* where);
    // The source of a copy after the argument checks (width and height 0
    // become the source's), or null after the operation's log line.
    ID3D9Texture* copySource(ITexture* source, int32_t x, int32_t y, int32_t& width, int32_t& height,
                             int32_t sourceX, int32_t sourceY, const void* messages);
    // Copies rows of the same format from the source's levels.
    void copyLevels(ID3D9Texture* source, int32_t sourceLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                    int32_t sourceX, int32_t sourceY);

    platform::IDirect3DSurface9* renderSurface = nullptr;
    platform::IDirect3DSurface9* depthSurface = nullptr;
    ID3D9TextureManager* manager = nullptr;
    platform::IDirect3DTexture9* texture = nullptr;
    ID3D9Device* device = nullptr;
    platform::D3DFORMAT format = platform::D3DFMT_UNKNOWN;
    int32_t poolKind = POOLKIND_MANAGED;
    uint32_t pool = platform::D3DPOOL_MANAGED;
    bool fromFile = false;
    bool ddsFile = false;
    bool hardwareMipmap = false;
};

// "DDS" extension test: the text from the last '.' of the name, any case.
bool HasDDSExtension(const char* fileName);

}  // namespace vexel::glrender
