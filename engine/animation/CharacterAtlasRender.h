#pragma once
// The atlas renderers of player characters: every skin slot's image is
// copied once into shared atlas textures (where, the process-wide texture
// layout says), so a whole player draws with at most three render data and
// materials and changing equipment costs one texture copy, not a material.
// Mesh files already carry coordinates inside the atlas rectangles; they
// are never converted here.
//
// CharacterRenderTw: two atlas textures, every submesh in one render data.
// CharacterRenderS2: a one-texture normal render data, a two-texture effect
// render data made on demand, and a texture-map render data for the head
// slots, which are drawn from their own texture map instead of the atlas.
//
// Main thread only (the character's update and cull).
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/animation/CharacterRender.h"

namespace vexel::glrender {
class ITexture;
}

namespace vexel::engine {

class CharacterTextureLayout;

class CharacterRenderTw : public CharacterRender {
public:
    explicit CharacterRenderTw(Character* character);
    // Gives the render data and atlas textures back to their pools.
    ~CharacterRenderTw() override;

    void invalidate() override;
    void meshAttached(int32_t) override { listsChanged_ = true; }
    void meshDetached(int32_t) override { listsChanged_ = true; }
    void render(kernel::l3Object* device, RenderQueue* queue) override;
    bool isMergedSlot(int32_t) override { return true; }
    void colorChanged(int32_t kind) override;

    // Copies a slot's images into the atlas rectangles of layout entry
    // `slot` (nothing for an empty rectangle).
    void setTex(int32_t slot, glrender::ITexture* a, glrender::ITexture* b);

    CharRenderDatas* getRenderData(int32_t index) const { return datas_[index != 0 ? 1 : 0]; }
    glrender::ITexture* getAtlas(int32_t index) const { return atlas_[index != 0 ? 1 : 0]; }

private:
    CharRenderDatas* datas_[2] = {nullptr, nullptr};  // pooled
    bool listsChanged_ = false;
    glrender::ITexture* atlas_[2] = {nullptr, nullptr};  // pooled
};

class CharacterRenderS2 : public CharacterRender {
public:
    // Where a submesh goes.
    enum Route : int32_t { kSkip = -1, kNormal = 0, kEffect = 1, kTexmap = 2 };
    static constexpr int8_t kTexmapLayers = -1;  // the slot layers of a slot drawn by its texture map (255)
    static constexpr int32_t kSlots = 14;

    explicit CharacterRenderS2(Character* character);
    ~CharacterRenderS2() override;

    void invalidate() override;
    void meshAttached(int32_t) override { listsChanged_ = true; }
    void meshDetached(int32_t) override { listsChanged_ = true; }
    void render(kernel::l3Object* device, RenderQueue* queue) override;
    bool isMergedSlot(int32_t slot) override { return slot != 0 && slot != 11; }
    void colorChanged(int32_t kind) override;

    void setTex(int32_t slot, glrender::ITexture* a, glrender::ITexture* b);

    // The render data a submesh of skin slot `slot` with `sets` coordinate
    // sets goes to, given the slot layers and the worn body's flags.
    static Route route(int32_t slot, int8_t layers, int32_t sets, bool bigSleeve, bool bigTrousers);

    CharRenderDatas* getNormal() const { return normal_; }
    CharRenderDatas* getEffect() const { return effect_; }
    CharRenderDatas* getTexmap() const { return texmap_; }
    glrender::ITexture* getAtlas(int32_t index) const { return atlas_[index != 0 ? 1 : 0]; }
    int8_t getSlotLayers(int32_t slot) const { return slot >= 0 && slot < kSlots ? layers_[slot] : 0; }

private:
    CharRenderDatas* normal_ = nullptr;  // pooled, like the two below
    CharRenderDatas* effect_ = nullptr;
    CharRenderDatas* texmap_ = nullptr;
    int8_t layers_[kSlots] = {};
    bool listsChanged_ = false;
    glrender::ITexture* atlas_[2] = {nullptr, nullptr};  // pooled
};

}  // namespace vexel::engine
