#pragma once
// CharRenderDatas: the render data that draws a list of skinned submeshes of
// one character with one material, and the two process-wide pools that the
// character renderers take render data and atlas textures from.
//
// Skinning is chosen per draw. On the CPU (Render, or RenderRaw with a pass
// without a GPU program) the skeletal library's renderer access writes the
// skinned positions and normals, already in engine axes, into separate
// arrays every frame; texture coordinates and indices are written only when
// the list or the level of detail changed. On the GPU (RenderRaw with a pass
// that has a vertex program) the unskinned vertices go once into the 28-byte
// interleaved layout with three weights and four palette indices, and each
// draw uploads "mPalette": twelve floats per used bone, the bone's skinning
// matrix and translation turned into engine axes, so that
//   engine position = p.x * row0 + p.y * row1 + p.z * row2 + row3
// for an unskinned model-space position p gives what the CPU path gives.
// Arrays only grow, so a steady frame allocates nothing.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "engine/scene/render/RenderDatas.h"
#include "kernel/objects/Object.h"

class SkModel;

namespace vexel::glrender {
class ITexture;
}

namespace vexel::engine {

class Node;

// What a render data needs of the character it draws.
class CharRenderOwner {
public:
    virtual ~CharRenderOwner() = default;
    // The character's model; null while it has none (nothing is drawn).
    virtual SkModel* getSkModel() = 0;
    // The node the Lua material constructors receive as "node".
    virtual Node* getRenderNode() = 0;
};

class CharRenderDatas : public RenderDatas {
public:
    // Bones one draw may use: what the skinning programs' palette holds.
    static constexpr int32_t kMaxPaletteBones = 77;
    static constexpr int32_t kPaletteEntries = 256;
    static constexpr int32_t kPaletteFloats = 12;

    CharRenderDatas();

    // Stores the owner; with two coordinate sets unit 1 becomes active
    // (sized to the vertex count), without it is switched off.
    void attach(CharRenderOwner* owner, bool twoSets);
    void addSubmesh(int32_t meshId, int32_t submesh);
    // Removes the first equal pair, if any.
    void removeSubmesh(int32_t meshId, int32_t submesh);
    // Replaces the list; a list equal to the current one changes nothing
    // (no rebuild).
    void setSubmeshes(const std::vector<std::pair<int32_t, int32_t>>& list) {
        if (list == submeshes_) return;
        submeshes_ = list;
        submeshesChanged_ = true;
    }
    void setMaterial(kernel::l3Object* material) { material_.reset(material); }
    kernel::l3Object* getMaterial() const { return material_.get(); }
    // The model's level of detail changed: rebuild on the next draw.
    void setLodChanged() { lodChanged_ = true; }

    // Materials built by the game's Lua constructors "createSkin2_Character
    // Normal", "...Effect", "...Texmap" and "...Specular". A missing
    // constructor leaves the material as it was; Lua errors are logged.
    void CreateSkinNormal(const char* texture);
    void CreateSkinEffect(const char* texture0, const char* texture1);
    void CreateSkinTexmap(const char* texMap);
    void CreateSkinSpecular(const char* texture0, const char* texture1);

    void Render(glrender::IRenderDevice* device) override;
    void RenderRaw(glrender::IRenderDevice* device, Pass2* pass) override;

    // The build steps, also run by the draws above.
    void buildCpu();
    // Only when the list or the level of detail changed.
    void buildGpu();
    // Fills the palette buffer from the model's current pose; the number of
    // floats to upload.
    uint32_t fillPalette();

    // Back to the pool's clean state: empty list and palette, no material,
    // nothing to draw.
    void resetForPool();

    CharRenderOwner* getOwner() const { return owner_; }
    const std::vector<std::pair<int32_t, int32_t>>& getSubmeshes() const { return submeshes_; }
    // Bone ids by palette index, -1 after the last used one.
    const int32_t* getPalette() const { return palette_; }
    const std::vector<float>& getPaletteBuffer() const { return paletteBuffer_; }
    bool isChanged() const { return lodChanged_ || submeshesChanged_; }

private:
    void switchToCpu();
    void switchToGpu();
    void createSkin(const char* function, const char* caller, const char* name0, const char* name1, int32_t names);

    CharRenderOwner* owner_ = nullptr;  // not owned; the character outlives its render data
    std::vector<std::pair<int32_t, int32_t>> submeshes_;
    int32_t palette_[kPaletteEntries];
    bool lodChanged_ = false;
    bool submeshesChanged_ = false;
    utils::AutoRef<kernel::l3Object> material_;
    // Reused from build to build: bone marks (one per skeleton bone) and
    // palette index by bone id; the palette floats of one upload.
    std::vector<uint8_t> boneUsed_;
    std::vector<uint8_t> boneIndex_;
    std::vector<float> paletteBuffer_;
};

// Every render data the character renderers use comes from here and goes
// back here; up to 64 free ones are kept.
class CharacterRenderDatasPool {
public:
    static constexpr size_t kMaxFree = 64;

    static CharacterRenderDatasPool& getInstance();
    ~CharacterRenderDatasPool();

    CharRenderDatas* get(CharRenderOwner* owner, bool twoSets);
    // Ignored for render data the pool did not make.
    void release(CharRenderDatas* data);
    // Destroys every render data; called when the view is cleared.
    void clear();
    void statistics() const;

    size_t getTotalCount() const { return all_.size(); }
    size_t getFreeCount() const { return free_.size(); }

private:
    std::set<CharRenderDatas*> all_;  // owned
    std::vector<CharRenderDatas*> free_;
};

// Atlas textures by requested size; up to 65 free ones per size are kept.
class CharacterTexturePool {
public:
    static constexpr size_t kMaxFree = 64;  // a release appends while the free list holds this many or fewer
    // Two-dimensional, one level, not compressed: atlases are filled by
    // rectangle copies, which a compressed texture refuses on OpenGL.
    static constexpr uint32_t kTextureFlags = 130;

    static CharacterTexturePool& getInstance();
    ~CharacterTexturePool();

    // A free texture of the requested size, or a new one made by the device
    // named "$RenderDevice" at the size shifted down by the engine's texture
    // detail level (0..2). Null when the device cannot make one.
    glrender::ITexture* get(int32_t width, int32_t height);
    // Ignored for a texture the pool does not hold.
    void release(glrender::ITexture* texture);
    // Frees every texture through the device; called when the view is
    // cleared.
    void releaseAll();
    void statistics() const;

    static uint32_t sizeKey(int32_t width, int32_t height) {
        return (static_cast<uint32_t>(width) << 16) | (static_cast<uint32_t>(height) & 0xFFFFu);
    }
    size_t getTotalCount() const;
    size_t getFreeCount(int32_t width, int32_t height) const;

private:
    struct Entry {
        std::set<glrender::ITexture*> all;
        std::vector<glrender::ITexture*> free;
    };
    std::map<uint32_t, Entry> entries_;
    // The size key each texture was requested with.
    std::map<glrender::ITexture*, uint32_t> keys_;
};

// Empties both pools and the simple-character cache (the view's teardown
// calls it through its seam).
void releaseCharacterShared();

}  // namespace vexel::engine
