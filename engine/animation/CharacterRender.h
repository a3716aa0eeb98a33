#pragma once
// CharacterRender: turns the skinned meshes of one character node into
// render data for the camera's queue and keeps the images of the
// character's skin slots in a form its materials can use. Every Character
// owns exactly one, made by its createRenderer.
//
// CharacterRenderCommon draws each skin slot with a render data of its own
// (taken from the process-wide pool, given back on destruction) whose
// material is built from the slot's skin or texture once they are ready.
//
// Main thread only (the character's update and cull).
#include <cstdint>
#include <map>

class SkCoreMesh;

namespace vexel::kernel {
class l3Object;
}
namespace vexel::engine {

class Character;
class CharRenderDatas;
class RenderQueue;

class CharacterRender {
public:
    // Colour kinds of colorChanged.
    enum ColorKind : int32_t { kSkinColor = 8, kHairColor = 9, kEyeColor = 10 };

    explicit CharacterRender(Character* character) : character_(character) {}
    virtual ~CharacterRender() = default;
    CharacterRender(const CharacterRender&) = delete;
    CharacterRender& operator=(const CharacterRender&) = delete;

    // The character dropped its model.
    virtual void reset() {}
    // The model's level of detail changed: every render data rebuilds.
    virtual void invalidate() = 0;
    virtual void meshAttached(int32_t meshId) = 0;
    // Called before the model detaches the mesh, so its submeshes are known.
    virtual void meshDetached(int32_t meshId) = 0;
    // Brings the materials up to date and queues the render data.
    virtual void render(kernel::l3Object* device, RenderQueue* queue) = 0;
    // True when the renderer copies the slot's images into an atlas: the
    // character then loads them readable.
    virtual bool isMergedSlot(int32_t slot) = 0;
    virtual void colorChanged(int32_t kind) { (void)kind; }

    Character* getCharacter() const { return character_; }

    // The core mesh of an id attached to the character, or null.
    static SkCoreMesh* coreMeshOf(Character* character, int32_t meshId);

protected:

    Character* character_;  // not owned: the character owns the renderer
};

class CharacterRenderCommon : public CharacterRender {
public:
    explicit CharacterRenderCommon(Character* character) : CharacterRender(character) {}
    // Gives every render data back to the pool.
    ~CharacterRenderCommon() override;

    void invalidate() override;
    // Each submesh goes to the render data of its skin slot (its material
    // thread id), made on first use.
    void meshAttached(int32_t meshId) override;
    // Stops at the first submesh whose slot has no render data.
    void meshDetached(int32_t meshId) override;
    // Changed slots whose sources are ready get their material; then every
    // render data that has one is queued.
    void render(kernel::l3Object* device, RenderQueue* queue) override;
    bool isMergedSlot(int32_t) override { return false; }

    const std::map<int32_t, CharRenderDatas*>& getRenderDatas() const { return datas_; }

private:
    void updateSkins();

    std::map<int32_t, CharRenderDatas*> datas_;  // pooled; given back on destruction
};

}  // namespace vexel::engine
