/*
 * Dresses a character by copying the images of its changed skin slots into pooled textures, then
 * sorts its submeshes into a few render data and queues them. Both renderers run the same three
 * steps on each render: updateSlots hands every ready slot to setTex, which copies through
 * copyInto; the submesh lists are rebuilt if listsChanged_ is set; queueAll pushes the render
 * data. The `changed` marks in the character's slots carry the work between calls, so a slot whose
 * sources still load is tried again on the next render. The slot step has to precede the list
 * step, because in CharacterRenderS2 it can change the layer counts that decide where a submesh
 * goes.
 */
#include "engine/animation/CharacterAtlasRender.h"

#include <algorithm>

#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Log.h"
#include "library/pyxcore/skel/SkCoreMesh.h"

namespace vexel::engine {

namespace {

using Submeshes = std::vector<std::pair<int32_t, int32_t>>;

// The level serves both as a shift of the layout size and as the source level in copyInto, so the
// clamp to 0..2 also keeps the shift valid. A layout size of 1024 becomes 1024, 512 or 256.
int32_t detailLevel() {
    int32_t level = 0;
    Config::getInstance().getInt("TextureDetailLevel", &level);
    return std::clamp(level, 0, 2);
}

// One copy into an atlas: the rectangle scaled by the atlas's shifted
// layout size, from the source's level d. A tint colour makes it a
// colour-modulated copy.
bool copyInto(glrender::ITexture* atlas, const CharacterTextureLayout& layout, int32_t sizeIndex,
              const LayoutRect& rect, glrender::ITexture* source, const vec4* tint, bool tintFlag) {
    // A missing atlas or source counts as a failed copy, which the setTex callers only log.
    if (atlas == nullptr || source == nullptr) return false;
    const int32_t d = detailLevel();
    // Sizes lie in the layout as width and height pairs, so sizeIndex is 0 for the first atlas and
    // 2 for the second. With a width of 1024 and d = 1 the scaled width is 512, and a rectangle at
    // x = 0.25 with w = 0.5 starts at pixel 128 and is 256 wide. The casts below drop fractions.
    const float width = static_cast<float>(layout.getSize(sizeIndex) >> d);
    const float height = static_cast<float>(layout.getSize(sizeIndex + 1) >> d);
    const auto x = static_cast<int32_t>(rect.x * width), y = static_cast<int32_t>(rect.y * height);
    const auto w = static_cast<int32_t>(rect.w * width), h = static_cast<int32_t>(rect.h * height);
    if (tint != nullptr) return atlas->UpdateTexImageColor(source, d, x, y, w, h, 0, 0, tint->m, tintFlag);
    return atlas->UpdateTexImage(source, d, x, y, w, h, 0, 0);
}

// The first texture-map group's layer as a texture, or null.
glrender::ITexture* layerTexture(Skin* skin, uint32_t layer) {
    // A null skin, a missing group, a layer past the count and an empty layer all end in null, so
    // callers may ask for layer 1 without checking that it exists.
    glrender::TexMapGroup* group = skin != nullptr ? skin->getTexMapGroup(0) : nullptr;
    if (group == nullptr || layer >= group->GetLayerCount()) return nullptr;
    glrender::ITexMap* map = group->GetLayer(layer);
    return map != nullptr ? map->GetTexture() : nullptr;
}

// What a slot's sources say: -1 still loading, 0 nothing, else the layer
// count. The slot's state keeps its value while loading.
int8_t slotState(Character::SkinSlot& slot) {
    // A skin takes precedence over the slot's loose textures. Because the old state comes back
    // while loading, a slot waits only if its state was already -1: with 0, updateSlots would take
    // it for empty and clear its mark without copying anything.
    if (slot.skin) {
        if (!slot.skin->ensureLoaded()) return slot.state;
        glrender::TexMapGroup* group = slot.skin->getTexMapGroup(0);
        // The count is capped at 2, the number of images setTex takes; a missing group or one
        // without layers gives 0, which means nothing to apply.
        return static_cast<int8_t>(group != nullptr ? std::min<uint32_t>(group->GetLayerCount(), 2) : 0);
    }
    // texture1 alone does not count as a source. It is asked to load only once texture0 reports
    // loaded.
    if (!slot.texture0) return 0;
    if (slot.texture0->ensureLoaded() && (!slot.texture1 || slot.texture1->ensureLoaded()))
        return static_cast<int8_t>(slot.texture1 ? 2 : 1);
    return slot.state;
}

// Walks the slots the renderer covers: applies those whose sources are
// ready through `apply`, leaves waiting ones marked, and drops the skins of
// the slots past its range. Those slots are never applied, so their marks
// go too: a slot left marked would count the character as one still being
// dressed (heavy) in every pass, and only one such character draws a pass.
template <class Apply>
void updateSlots(Character* character, int32_t count, Apply&& apply) {
    auto& slots = character->getSkinSlots();
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < slots.size(); ++i) {
        Character::SkinSlot& slot = slots[static_cast<size_t>(i)];
        if (!slot.changed) continue;
        slot.state = slotState(slot);
        if (slot.state < 0) continue;
        // The mark goes before the test for an empty slot, so a slot without sources does not stay
        // marked. Its earlier image remains in the atlas, as nothing is copied over it.
        slot.changed = false;
        if (slot.state == 0) continue;
        apply(i, slot);
        slot.state = 0;
    }
    for (size_t i = static_cast<size_t>(count); i < slots.size(); ++i) {
        slots[i].skin.reset();
        slots[i].changed = false;
        slots[i].state = 0;
    }
}

// Works on a sorted copy of the mesh ids, so the character's own list keeps its order and the
// submesh lists come out by ascending id whatever the order of attaching. Meshes attached as 7, 3
// are visited as 3, 7; an id without a core mesh is passed over.
template <class Route>
void forEachSubmesh(Character* character, Route&& route) {
    std::vector<int32_t> meshes = character->getAttachedMeshes();
    std::sort(meshes.begin(), meshes.end());
    for (int32_t meshId : meshes) {
        SkCoreMesh* mesh = CharacterRender::coreMeshOf(character, meshId);
        if (mesh == nullptr) continue;
        for (int32_t i = 0; i < mesh->partCount(); ++i) route(meshId, i, *mesh->part(i));
    }
}

// Without a queue nothing is drawn, but the atlas copies and lists made earlier in render() stay
// valid for the next call. Null entries are allowed because CharacterRenderS2 may have no effect
// data yet.
void queueAll(Character* character, kernel::l3Object* device, RenderQueue* queue,
              std::initializer_list<CharRenderDatas*> datas) {
    if (queue == nullptr) return;
    auto* renderDevice = dynamic_cast<glrender::IRenderDevice*>(device);
    for (CharRenderDatas* data : datas)
        if (data != nullptr)
            queue->push(renderDevice, 1, data, queue->cullMatrix, queue->getProjection(), character->getRenderNode(),
                        data->getMaterial(), 1);
}

// Gives the empty string instead of null, so the material calls get a valid C string even when the
// pool returned no texture.
const char* nameOf(glrender::ITexture* texture) {
    const char* name = texture != nullptr ? texture->getObjectName() : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

// ---- CharacterRenderTw ----

CharacterRenderTw::CharacterRenderTw(Character* character) : CharacterRender(character) {
    // The atlases come first because the material is created from their names. The second render
    // data borrows the first one's material, so CreateSkinSpecular has to run before setMaterial.
    const CharacterTextureLayout& layout = characterTwTextureLayout();
    CharacterTexturePool& textures = CharacterTexturePool::getInstance();
    atlas_[0] = textures.get(layout.getSize(0), layout.getSize(1));
    atlas_[1] = textures.get(layout.getSize(2), layout.getSize(3));
    CharacterRenderDatasPool& pool = CharacterRenderDatasPool::getInstance();
    datas_[0] = pool.get(character, false);
    datas_[0]->CreateSkinSpecular(nameOf(atlas_[0]), nameOf(atlas_[1]));
    datas_[1] = pool.get(character, false);
    datas_[1]->setMaterial(datas_[0]->getMaterial());
}

// The render data go back before the atlases their shared material was created from. Both belong
// to the pools, so they are released here and not deleted.
CharacterRenderTw::~CharacterRenderTw() {
    for (CharRenderDatas* data : datas_) CharacterRenderDatasPool::getInstance().release(data);
    for (glrender::ITexture* atlas : atlas_) CharacterTexturePool::getInstance().release(atlas);
}

void CharacterRenderTw::invalidate() {
    for (CharRenderDatas* data : datas_) data->setLodChanged();
}

// Tints are baked into the atlas while copying, so a new colour shows only after the slots using
// it are copied again. The slots marked here must match the tint choice in setTex: 9 for hair, 10
// for eyes, and 0, 8 and 11 for skin. This renderer leaves the sources in its slots, so the next
// render can repeat the copy.
void CharacterRenderTw::colorChanged(int32_t kind) {
    auto& slots = character_->getSkinSlots();
    auto mark = [&](size_t slot) {
        if (slot < slots.size()) slots[slot].changed = true;
    };
    if (kind == kHairColor) mark(9);
    if (kind == kEyeColor) mark(10);
    if (kind == kSkinColor) {
        mark(8);
        mark(0);
        mark(11);
    }
}

void CharacterRenderTw::setTex(int32_t slot, glrender::ITexture* a, glrender::ITexture* b) {
    const CharacterTextureLayout& layout = characterTwTextureLayout();
    const LayoutRect rect = layout.getLayoutRect(slot);
    if (rect.w <= 0.0f || rect.h <= 0.0f) return;
    const vec4* tint = nullptr;
    // The flag reaches the copy only together with a tint: true for skin and eyes, false for hair.
    bool flag = true;
    if (slot == 0 || slot == 8 || slot == 11) tint = &character_->getSkinColor();
    if (slot == 9) {
        tint = &character_->getHairColor();
        flag = false;
    }
    if (slot == 10) tint = &character_->getEyeColor();
    if (!copyInto(atlas_[0], layout, 0, rect, a, tint, flag))
        kernel::logInfo("[CharacterRenderTw::setTex]Update Texture0 Failed\n");
    // The second image is copied without a tint, whatever the slot.
    if (b != nullptr && !copyInto(atlas_[1], layout, 2, rect, b, nullptr, false))
        kernel::logInfo("[CharacterRenderTw::setTex]Update Texture1 Failed\n");
}

void CharacterRenderTw::render(kernel::l3Object* device, RenderQueue* queue) {
    updateSlots(character_, 12, [&](int32_t i, Character::SkinSlot& slot) {
        if (slot.skin)
            setTex(i, layerTexture(slot.skin.get(), 0), layerTexture(slot.skin.get(), 1));
        else
            setTex(i, slot.texture0.get(), slot.texture1.get());
    });
    // Only attaching or detaching a mesh sets this flag. New slot images need no rebuild, since
    // every submesh with a material thread id of 0 or more goes to the first render data
    // regardless of its slot's layers.
    if (listsChanged_) {
        listsChanged_ = false;
        Submeshes all;
        forEachSubmesh(character_, [&](int32_t meshId, int32_t i, SkCoreMeshPart& part) {
            if (part.coreMaterialThreadId() >= 0) all.emplace_back(meshId, i);
        });
        datas_[0]->setSubmeshes(all);
        datas_[1]->setSubmeshes({});
    }
    queueAll(character_, device, queue, {datas_[0], datas_[1]});
}

// ---- CharacterRenderS2 ----

CharacterRenderS2::CharacterRenderS2(Character* character) : CharacterRender(character) {
    // Only the first atlas is taken here. The second atlas and the effect data wait until setTex
    // meets a slot with a second image, so code using them must expect null.
    const CharacterTextureLayout& layout = characterTextureLayout();
    atlas_[0] = CharacterTexturePool::getInstance().get(layout.getSize(0), layout.getSize(1));
    CharacterRenderDatasPool& pool = CharacterRenderDatasPool::getInstance();
    normal_ = pool.get(character, false);
    normal_->CreateSkinNormal(nameOf(atlas_[0]));
    texmap_ = pool.get(character, false);
}

CharacterRenderS2::~CharacterRenderS2() {
    for (CharRenderDatas* data : {normal_, effect_, texmap_})
        if (data != nullptr) CharacterRenderDatasPool::getInstance().release(data);
    for (glrender::ITexture* atlas : atlas_)
        if (atlas != nullptr) CharacterTexturePool::getInstance().release(atlas);
}

void CharacterRenderS2::invalidate() {
    for (CharRenderDatas* data : {normal_, effect_, texmap_})
        if (data != nullptr) data->setLodChanged();
}

// Hair in slot 9 is the one tinted copy of this renderer, so eye and skin colours change nothing.
// Copying again works because render() keeps that slot's sources.
void CharacterRenderS2::colorChanged(int32_t kind) {
    auto& slots = character_->getSkinSlots();
    if (kind == kHairColor && slots.size() > 9) slots[9].changed = true;
}

void CharacterRenderS2::setTex(int32_t slot, glrender::ITexture* a, glrender::ITexture* b) {
    const CharacterTextureLayout& layout = characterTextureLayout();
    // The second copies of hands and feet share their originals' places.
    const int32_t entry = slot == 12 ? 4 : slot == 13 ? 5 : slot;
    const LayoutRect rect = layout.getLayoutRect(entry);
    // Leaving here also skips the layer count below, so a slot without a rectangle does not gain
    // one.
    if (rect.w <= 0.0f || rect.h <= 0.0f) return;
    const vec4* tint = slot == 9 ? &character_->getHairColor() : nullptr;
    if (!copyInto(atlas_[0], layout, 0, rect, a, tint, false))
        kernel::logInfo("[CharacterRenderS2::setTex]Update Texture0 Failed\n");
    if (b != nullptr) {
        // The atlas must exist before the effect data, whose material is created from both atlas
        // names. Once made, both stay until the destructor.
        if (atlas_[1] == nullptr) atlas_[1] = CharacterTexturePool::getInstance().get(layout.getSize(2), layout.getSize(3));
        if (effect_ == nullptr) {
            effect_ = CharacterRenderDatasPool::getInstance().get(character_, true);
            effect_->CreateSkinEffect(nameOf(atlas_[0]), nameOf(atlas_[1]));
        }
        if (!copyInto(atlas_[1], layout, 2, rect, b, nullptr, false))
            kernel::logInfo("[CharacterRenderTw::setTex]Update Texture1 Failed\n");
    }
    // The count is stored under the slot itself, not under the shared layout entry: slot 12 copies
    // to the place of entry 4 but sets layers_[12]. Only a changed count forces a rebuild. If slot
    // 3 goes from one image to two, its submeshes with two coordinate sets move from the normal to
    // the effect list.
    if (slot >= 0 && slot < kSlots) {
        const auto layers = static_cast<int8_t>(b != nullptr ? 2 : 1);
        if (layers_[slot] != layers) {
            layers_[slot] = layers;
            listsChanged_ = true;
        }
    }
}

// The order of the tests matters: slot 0 is decided before its layers are looked at, and the
// hidden copies 12 and 13 are dropped before they could match a list. Two layers need at least two
// coordinate sets, so slot 4 with 2 layers and 2 sets gives kEffect, with 1 layer and 1 set
// kNormal, and with 2 layers and 1 set kSkip. A slot with 0 layers, not yet dressed, is skipped
// too.
CharacterRenderS2::Route CharacterRenderS2::route(int32_t slot, int8_t layers, int32_t sets, bool bigSleeve,
                                                  bool bigTrousers) {
    if (slot < 0) return kSkip;
    if (slot == 0) return kTexmap;
    if ((slot == 12 && bigSleeve) || (slot == 13 && bigTrousers)) return kSkip;
    if (layers == 2 && sets > 1) return kEffect;
    if (layers == 1 && sets >= 1) return kNormal;
    return kSkip;
}

void CharacterRenderS2::render(kernel::l3Object* device, RenderQueue* queue) {
    updateSlots(character_, kSlots, [&](int32_t i, Character::SkinSlot& slot) {
        // A skin in these slots is not copied to the atlas; the name of its first layer goes to
        // the texture-map material. Loose textures without a skin still take the atlas path below.
        if ((i == 0 || i == 11) && slot.skin) {
            if (layers_[11] != kTexmapLayers) {
                layers_[11] = kTexmapLayers;
                listsChanged_ = true;
            }
            glrender::TexMapGroup* group = slot.skin->getTexMapGroup(0);
            const char* map = group != nullptr ? group->GetLayerName(0) : nullptr;
            texmap_->CreateSkinTexmap(map != nullptr ? map : "");
        } else if (slot.skin) {
            glrender::TexMapGroup* group = slot.skin->getTexMapGroup(0);
            const bool two = group != nullptr && group->GetLayerCount() >= 2;
            setTex(i, layerTexture(slot.skin.get(), 0), two ? layerTexture(slot.skin.get(), 1) : nullptr);
        } else {
            setTex(i, slot.texture0.get(), slot.texture1.get());
        }
        // The atlas keeps the image; hands, feet, their copies and the hair
        // (tinted again when its colour changes) keep their sources.
        if (i != 4 && i != 5 && i != 9 && i != 12 && i != 13) {
            // After this the slot has no sources, so marking it again without supplying new ones
            // makes slotState return 0 and copies nothing.
            slot.skin.reset();
            slot.texture0.reset();
            slot.texture1.reset();
        }
    });
    if (listsChanged_) {
        listsChanged_ = false;
        // A character that is not a CharacterPlayer counts as having neither flag, so its slots 12
        // and 13 are routed like the others. The flags are read only during a rebuild.
        const auto* player = dynamic_cast<const CharacterPlayer*>(character_);
        const bool sleeve = player != nullptr && player->isBigSleeve();
        const bool trousers = player != nullptr && player->isBigTrousers();
        Submeshes lists[3];
        forEachSubmesh(character_, [&](int32_t meshId, int32_t i, SkCoreMeshPart& part) {
            const int32_t s = part.coreMaterialThreadId();
            // An id outside 0..13 is harmless here: getSlotLayers answers 0 for it and route()
            // then returns kSkip.
            const Route where = route(s, getSlotLayers(s), part.texCoordSetCount(), sleeve, trousers);
            if (where != kSkip) lists[where].emplace_back(meshId, i);
        });
        normal_->setSubmeshes(lists[kNormal]);
        // No submesh is lost when effect_ is null: a slot reaches two layers only in setTex, after
        // the effect data has been made, so this list is empty until then.
        if (effect_ != nullptr) effect_->setSubmeshes(lists[kEffect]);
        texmap_->setSubmeshes(lists[kTexmap]);
    }
    queueAll(character_, device, queue, {normal_, effect_, texmap_});
}

}  // namespace vexel::engine
