#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/animation/Ncharsimple.h"

#include <algorithm>

#include "engine/scene/config/Config.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/runtime/Log.h"

namespace vexel::engine {

namespace {

glrender::IRenderDevice* renderDevice() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    return factory != nullptr ? dynamic_cast<glrender::IRenderDevice*>(factory->findObject("$RenderDevice")) : nullptr;
}

// The view comes before this library in build order: its teardown reaches
// the pools through its seam, filled when this library loads.
const bool kTeardownSlotFilled = [] {
    viewSeams().characterReleaseShared = &releaseCharacterShared;
    return true;
}();

}  // namespace

// ---- Render data ----

CharacterRenderDatasPool& CharacterRenderDatasPool::getInstance() {
    (void)kTeardownSlotFilled;
    static CharacterRenderDatasPool pool;
    return pool;
}

CharacterRenderDatasPool::~CharacterRenderDatasPool() { clear(); }

CharRenderDatas* CharacterRenderDatasPool::get(CharRenderOwner* owner, bool twoSets) {
    CharRenderDatas* data = nullptr;
    if (!free_.empty()) {
        data = free_.front();
        free_.erase(free_.begin());
    } else {
        data = new CharRenderDatas();
        all_.insert(data);
    }
    data->attach(owner, twoSets);
    return data;
}

void CharacterRenderDatasPool::release(CharRenderDatas* data) {
    if (data == nullptr || all_.count(data) == 0) return;
    data->resetForPool();
    if (free_.size() < kMaxFree) {
        data->attach(nullptr, data->isTexUnitActive(1));
        free_.push_back(data);
        return;
    }
    all_.erase(data);
    delete data;
}

void CharacterRenderDatasPool::clear() {
    for (CharRenderDatas* data : all_) delete data;
    all_.clear();
    free_.clear();
}

void CharacterRenderDatasPool::statistics() const {
    kernel::logInfo("Character RenderDatasPool total %d, free %d \r\n", static_cast<int>(all_.size()),
                    static_cast<int>(free_.size()));
}

// ---- Textures ----

CharacterTexturePool& CharacterTexturePool::getInstance() {
    (void)kTeardownSlotFilled;
    static CharacterTexturePool pool;
    return pool;
}

CharacterTexturePool::~CharacterTexturePool() { releaseAll(); }

glrender::ITexture* CharacterTexturePool::get(int32_t width, int32_t height) {
    const uint32_t key = sizeKey(width, height);
    Entry& entry = entries_[key];
    if (!entry.free.empty()) {
        glrender::ITexture* texture = entry.free.back();
        entry.free.pop_back();
        return texture;
    }
    glrender::IRenderDevice* device = renderDevice();
    if (device == nullptr) return nullptr;
    int32_t level = 0;
    Config::getInstance().getInt("TextureDetailLevel", &level);
    level = std::clamp(level, 0, 2);
    glrender::ITexture* texture =
        device->AllocateTexture(nullptr, nullptr, width >> level, height >> level, 0, 0, kTextureFlags);
    if (texture == nullptr) return nullptr;
    texture->retain();  // the pool's own reference, given up when it hands the texture back
    entry.all.insert(texture);
    keys_[texture] = key;
    return texture;
}

void CharacterTexturePool::release(glrender::ITexture* texture) {
    auto known = keys_.find(texture);
    if (texture == nullptr || known == keys_.end()) return;
    Entry& entry = entries_[known->second];
    if (entry.all.count(texture) == 0) return;
    if (entry.free.size() <= kMaxFree) {
        entry.free.push_back(texture);
        return;
    }
    entry.all.erase(texture);
    keys_.erase(known);
    glrender::ReleaseHeldTexture(renderDevice(), texture);
}

void CharacterTexturePool::releaseAll() {
    glrender::IRenderDevice* device = renderDevice();
    for (auto& [key, entry] : entries_) {
        // Without a device (the process is ending) the references are left
        // alone: the kernel that would destroy the textures may be gone.
        if (device != nullptr)
            for (glrender::ITexture* texture : entry.all) glrender::ReleaseHeldTexture(device, texture);
        entry.all.clear();
        entry.free.clear();
    }
    entries_.clear();
    keys_.clear();
}

size_t CharacterTexturePool::getTotalCount() const {
    size_t total = 0;
    for (const auto& [key, entry] : entries_) total += entry.all.size();
    return total;
}

size_t CharacterTexturePool::getFreeCount(int32_t width, int32_t height) const {
    auto found = entries_.find(sizeKey(width, height));
    return found != entries_.end() ? found->second.free.size() : 0;
}

void CharacterTexturePool::statistics() const {
    kernel::logInfo("Character TexturePool --------------------- \r\n");
    for (const auto& [key, entry] : entries_) {
        kernel::logInfo("\t\t(%d*%d) total %d, free %d \r\n", static_cast<int>(key >> 16),
                        static_cast<int>(key & 0xFFFFu), static_cast<int>(entry.all.size()),
                        static_cast<int>(entry.free.size()));
    }
    kernel::logInfo("----------------------------------total %d\r\n", static_cast<int>(getTotalCount()));
}

void releaseCharacterShared() {
    // The view releases every resource next: the cached simple and player
    // characters must be let go while they still hold their loaders, and the
    // equipment-look table's slot emptied while its reference is still its
    // own, so that the next view loads the table again instead of finding a
    // destroyed one.
    Ncharsimple::clearCoreCache();
    CharacterPlayer::clearCoreCache();
    EquipLook::releaseInstance();
    CharacterTexturePool::getInstance().releaseAll();
    CharacterRenderDatasPool::getInstance().clear();
}

}  // namespace vexel::engine
