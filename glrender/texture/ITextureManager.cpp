/*
 * Keeps textures findable by name and delays their destruction after release. The table holds
 * plain pointers, while the dirty set holds counted references that keep released textures alive.
 * ReleaseTexture fills that set, and CollectDirtyTextures, which has to be called repeatedly,
 * empties it by age or renewed use.
 */
#include "glrender/texture/ITextureManager.h"

#include "glrender/texture/TexMaps.h"
#include "glrender/texture/TextureRecord.h"
#include "kernel/runtime/Time.h"

namespace vexel::glrender {


ITextureManager::~ITextureManager() {
    // Cleared by hand because members are destroyed in reverse order: the table would go first,
    // while dying textures can still reach it through FreeTexture.
    dirtyTextures.clear();
    textures.clear();
}

float ITextureManager::NowSeconds() {
    return static_cast<float>(static_cast<uint32_t>(l3Kernel_GetTimeMs())) / 1000.0f;
}

void ITextureManager::FreeTexture(ITexture* texture) {
    if (texture == nullptr) return;
    const auto it = textures.find(texture->GetName());
    // RegisterTexture keeps the first entry for a name, so a second texture with that name must
    // not remove it.
    if (it != textures.end() && it->second == texture) textures.erase(it);
}

void ITextureManager::ReleaseSharedCubeTextures() {
    for (utils::AutoRef<ITexture>& shared : INormalizationCubeMap::SharedTextures()) {
        // Needs the table still filled, since it shows which textures are this manager's.
        if (shared && LookupTexture(shared->GetName()) == shared.get()) shared.reset();
    }
}

void ITextureManager::FreeAllTextures() {
    PurgeTextures();
    textures.clear();
}

ITexture* ITextureManager::LookupTexture(const char* name) {
    if (name == nullptr) return nullptr;
    const auto it = textures.find(name);
    return it != textures.end() ? it->second : nullptr;
}

void ITextureManager::ActivateTextureLayer(int32_t layer) { activeLayer = layer; }

int32_t ITextureManager::GetActiveTextureLayer() { return activeLayer; }

void ITextureManager::ReleaseTexture(ITexture* texture) {
    if (texture == nullptr || texture->getRefCount() != 1) return;
    texture->SetReleaseTime(NowSeconds());
    dirtyTextures.insert(utils::AutoRef<ITexture>(texture));
}

void ITextureManager::CollectDirtyTextures() {
    const float now = NowSeconds();
    for (auto it = dirtyTextures.begin(); it != dirtyTextures.end();) {
        ITexture* texture = it->get();
        // The set itself holds one reference, so 2 means another user. With timeout 10, a texture
        // released at 5 s stays at 15 s and goes just after.
        if (texture->getRefCount() >= 2) {
            texture->SetReleaseTime(0.0f);
            it = dirtyTextures.erase(it);
        } else if (texture->GetReleaseTime() > 0.0f &&
                   now - texture->GetReleaseTime() > texture->GetReleaseTimeout()) {
            it = dirtyTextures.erase(it);  // drops the last reference
        } else {
            ++it;
        }
    }
}

void ITextureManager::RegisterTexture(ITexture* texture) {
    if (texture == nullptr) return;
    textures.emplace(texture->GetName(), texture);
}

void ITextureManager::PurgeTextures() {
    while (!dirtyTextures.empty()) {
        // Extracting first takes the entry out of the set before its reference is dropped.
        auto node = dirtyTextures.extract(dirtyTextures.begin());
        if (node.value()->getRefCount() >= 2) node.value()->SetReleaseTime(0.0f);
    }
}

bool ITextureManager::IsDirty(ITexture* texture) const {
    for (const auto& entry : dirtyTextures) {
        if (entry.get() == texture) return true;
    }
    return false;
}

void ITextureManager::ReportTextures(bool verbose) {
    KernelDebugPrint("ITextureManager::TotalTexture count=%d.\r\n", static_cast<int>(textures.size()));
    KernelDebugPrint("ITextureManager::DirtyTexture count=%d.\r\n", static_cast<int>(dirtyTextures.size()));
    if (verbose) {
        for (const auto& entry : textures) KernelDebugPrint("ITextureManager::%s.\r\n", entry.first.c_str());
    }
}

}  // namespace vexel::glrender
