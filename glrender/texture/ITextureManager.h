#pragma once
// ITextureManager: the base of the per-device texture managers. It owns the
// table of live textures by name and the dirty set: textures their last
// user released, destroyed once they have waited there longer than their
// release timeout (seconds of l3Kernel_GetTimeMs) unless someone took them
// again. The render device forwards its texture operations here.
// Main (render) thread only; nothing is locked.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "glrender/texture/ITexture.h"
#include "kernel/objects/Object.h"

namespace vexel::glrender {

class IRenderDevice;
struct TextureDesc;

class ITextureManager {
public:
    explicit ITextureManager(IRenderDevice* owner) : device(owner) {}
    // Drops the dirty set's references and forgets the table.
    virtual ~ITextureManager();
    ITextureManager(const ITextureManager&) = delete;
    ITextureManager& operator=(const ITextureManager&) = delete;

    // ---- 1..14 ----
    // pixels may be null; flags without a kind bit get TEXFLAG_TEX2D.
    virtual ITexture* AllocateTexture(const void* pixels, int32_t width, int32_t height, int32_t depth,
                                      int32_t format, uint32_t flags, const char* name) = 0;
    virtual ITexture* CreateTextureFromDesc(const char* name, const TextureDesc& desc) = 0;
    virtual void BindTexture(ITexture* texture) = 0;
    virtual ITexture* GetBoundTexture(int32_t layer) = 0;
    virtual void SetTextureFilter(ITexture* texture, int32_t target, int32_t mode) = 0;
    // On selects the device's maximum anisotropy, off 1.
    virtual void EnableAnisotropicFilter(ITexture* texture, bool on) = 0;
    virtual void SetTextureWrapping(ITexture* texture, int32_t axis, int32_t mode) = 0;
    // Removes the texture's name from the table.
    virtual void FreeTexture(ITexture* texture);
    // PurgeTextures, then empties the table (the textures are not destroyed
    // by this step).
    virtual void FreeAllTextures();
    // No reference is added.
    virtual ITexture* LookupTexture(const char* name);
    virtual void ActivateTextureLayer(int32_t layer);
    virtual int32_t GetActiveTextureLayer();
    // A texture held only by the caller (count 1) enters the dirty set,
    // which takes a reference, and records the release time.
    virtual void ReleaseTexture(ITexture* texture);
    // Entries taken again (count 2 or more) leave the set with release time
    // 0; entries that waited strictly longer than their timeout leave it and
    // are destroyed; the others stay.
    virtual void CollectDirtyTextures();

    // ---- Non-virtual ----
    // Inserts name -> texture; an entry already under the name stays.
    void RegisterTexture(ITexture* texture);
    // Empties the dirty set at once.
    void PurgeTextures();
    // Lets go of the process-wide normalization cube textures this manager
    // made: they must not outlive their device, or the next device's cube
    // maps would find a texture whose device side is gone.
    void ReleaseSharedCubeTextures();
    // The counts (and with verbose each name) through the kernel's debug
    // print, which writes nothing.
    void ReportTextures(bool verbose);

    size_t GetTextureCount() const { return textures.size(); }
    size_t GetDirtyCount() const { return dirtyTextures.size(); }
    bool IsDirty(ITexture* texture) const;

protected:
    // Ordered by address, as the set holds them.
    struct ByAddress {
        bool operator()(const utils::AutoRef<ITexture>& a, const utils::AutoRef<ITexture>& b) const {
            return a.get() < b.get();
        }
    };

    // Seconds of the kernel clock, as release times are kept.
    static float NowSeconds();

    IRenderDevice* device;  // the owning device; not retained
    std::set<utils::AutoRef<ITexture>, ByAddress> dirtyTextures;
    std::map<std::string, ITexture*> textures;  // not retained
    int32_t activeLayer = 0;
};

}  // namespace vexel::glrender
