#pragma once
// ID3D9TextureManager: the Direct3D 9 device's textures by name, the
// sampler state of its 8 texture units (cached, so that equal values are not
// sent again) and the forwarding of device events to every texture.
#include <cstdint>

#include "glrender/d3d9/ID3D9Object.h"
#include "glrender/texture/ITextureManager.h"

namespace vexel::glrender {

class ID3D9Device;

// Process-wide filter settings (raised at each reset from the caps).
struct D3D9FilterSettings {
    uint32_t bestMinFilter = 1, bestMagFilter = 1, mipFilter = 0;
    int32_t filterLevel = 3;
    uint32_t maxAnisotropy = 16;
};
D3D9FilterSettings& GetD3D9FilterSettings();

class ID3D9TextureManager : public ITextureManager, public ID3D9Object {
public:
    explicit ID3D9TextureManager(ID3D9Device* device);
    ~ID3D9TextureManager() override;

    ITexture* AllocateTexture(const void* pixels, int32_t width, int32_t height, int32_t depth, int32_t format,
                              uint32_t flags, const char* name) override;
    ITexture* CreateTextureFromDesc(const char* name, const TextureDesc& desc) override;
    void BindTexture(ITexture* texture) override;
    ITexture* GetBoundTexture(int32_t layer) override;
    void SetTextureFilter(ITexture* texture, int32_t target, int32_t mode) override;
    void EnableAnisotropicFilter(ITexture* texture, bool on) override;
    void SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode) override;
    // Also forgets the texture on the units that show it: a texture freed
    // during play (its release delay over) leaves no stale binding.
    void FreeTexture(ITexture* texture) override {
        for (Unit& unit : units)
            if (texture && unit.bound == texture) unit.bound = nullptr;
        ITextureManager::FreeTexture(texture);
    }

    // The file form (textures loaded by file name, the error texture).
    ITexture* AllocateTexture(const char* name, const char* fileName, int32_t format, uint32_t flags,
                              int32_t priority);
    void SetTextureDetailLevel(int32_t level);
    void ApplySamplerStates(uint32_t unitCount);

    void OnLost() override;
    void OnDestroy() override;
    void OnFree() override;
    int32_t OnReset() override;
    int32_t OnCreate() override;
    int32_t OnAlloc() override;

    ID3D9Device* GetDevice() const { return d3dDevice; }

private:
    struct Unit {
        uint32_t minFilter = 1, magFilter = 1, mipFilter = 0, anisotropy = 1;
        uint32_t address[3] = {1, 1, 1};
        ITexture* bound = nullptr;
    };
    template <class F>
    void forEachTexture(F f);
    void sampler(uint32_t unit, uint32_t state, uint32_t value);

    ID3D9Device* d3dDevice;
    Unit units[8];
};

}  // namespace vexel::glrender
