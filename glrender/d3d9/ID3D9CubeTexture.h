/*
 * Declares a cube texture that plays two roles: a general texture that loading and pixel calls
 * reach through one base, and a device resource whose six callbacks come through the other. Both
 * roles work on the same Direct3D cube texture pointer, format and pool kind. An object is filled
 * in by one of two routes, InitAllocated with a size or InitFromFile with face names, and the
 * private flags record facts about the source that later steps can consult.
 */
#pragma once
// ID3D9CubeTexture: a cube map of the Direct3D 9 device, built from six
// face files (opened by the open step, joined into the cube by the finish
// step on the main thread) or from raw pixels written face by face.
#include <cstdint>

#include "glrender/d3d9/ID3D9Object.h"
#include "glrender/texture/ITexture.h"
#include "platform/D3D9.h"

namespace vexel::kernel {
class FileStream;
}

namespace vexel::glrender {

class ID3D9Device;
class ID3D9TextureManager;

class ID3D9CubeTexture : public ITexture, public ID3D9Object {
public:
    ID3D9CubeTexture();
    ~ID3D9CubeTexture() override;

    // The answer is a constant, so it holds for cubes built from files and from raw pixels alike.
    bool canLoadInBackground() override { return true; }
    bool open() override;
    bool read() override;
    bool finish() override;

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
    // Refuses without writing to its three reference arguments, so a caller must test the result
    // before using the sizes.
    bool ReadDepthData(void*, int32_t&, int32_t&, int32_t&) override { return false; }
    void SetLOD(uint32_t level) override;

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override;

    bool InitAllocated(ID3D9Device* device, ID3D9TextureManager* manager, uint32_t flags, const char* name,
                       int32_t width, int32_t height, platform::D3DFORMAT format, int32_t poolKind);
    // An array parameter is really a pointer in C++, so the compiler does not check the six: the
    // caller must pass six entries.
    bool InitFromFile(ID3D9Device* device, ID3D9TextureManager* manager, uint32_t flags, const char* name,
                      const char* const faceFileNames[6], bool loadNow, platform::D3DFORMAT format, int32_t poolKind);
    // Copies a two-dimensional Direct3D texture into the current face: 0 on
    // success, 1 or an error otherwise.
    int32_t UpdateFace(platform::IDirect3DTexture9* source, int32_t dstX, int32_t dstY, int32_t width,
                       int32_t height, int32_t srcX, int32_t srcY);
    // Hands out the raw pointer without adding a reference, and it is null while no cube exists.
    // Code that keeps it beyond the life of this object needs a reference of its own.
    platform::IDirect3DCubeTexture9* GetD3DTexture() const { return texture; }

    static const char* scriptClassName() { return "ID3D9CubeTexture"; }

private:
    platform::IDirect3DDevice9* d3d() const;
    int32_t create(uint32_t pool);
    void closeFaces();
    bool runLoadSteps();

    ID3D9TextureManager* manager = nullptr;
    // Starts null, which is how GetD3DTexture tells callers that there is no Direct3D object yet.
    platform::IDirect3DCubeTexture9* texture = nullptr;
    ID3D9Device* device = nullptr;
    platform::D3DFORMAT format = platform::D3DFMT_UNKNOWN;
    int32_t poolKind = POOLKIND_MANAGED;
    bool fromFile = false;
    bool ddsFile = false;
    bool hardwareMipmap = false;
    // The empty braces null all six slots, so an unopened face can be told from an open one.
    kernel::FileStream* faceStreams[6] = {};
};

}  // namespace vexel::glrender
