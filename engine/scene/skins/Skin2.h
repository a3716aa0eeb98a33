#pragma once
// Skin2: the Lua-built material. Named techniques (Technique2), each an
// ordered list of passes (Pass2); the drawn technique follows the material
// type through the process-wide table Skin2Config, so one script switch
// changes the technique of every material of a type. Technique names are
// interned by Skin2Config and compared by pointer. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/skins/Pass2.h"
#include "kernel/objects/Object.h"

struct lua_State;

namespace vexel::kernel {
class FileStream;
}
namespace vexel::glrender {
class IShader;
class TexMapGroup;
}  // namespace vexel::glrender

namespace vexel::engine {

class Node;
class Skin2;

// Tracked: a skin script may keep a technique after its material is gone.
class Technique2 : public luabind::tracked {
public:
    Technique2() = default;
    Technique2(const Technique2& other);
    Technique2& operator=(const Technique2& other);

    // A pass with the defaults; its address stays valid until the pass is
    // removed or the technique dies (scripts keep passes across addPass).
    Pass2* addPass();
    Pass2* getPass(int32_t index);
    int32_t getPassCount() const { return static_cast<int32_t>(passes.size()); }
    // An index outside the list changes nothing.
    void removePass(int32_t index);
    void setTextureMode(int32_t mode);
    const char* getName() const { return name; }

    const char* name = nullptr;  // interned
    std::vector<std::unique_ptr<Pass2>> passes;
    Skin2* owner = nullptr;
    int32_t textureMode = 0;
};

class Skin2 : public kernel::l3Object {
public:
    Skin2() = default;
    // Closes a pending script stream.
    ~Skin2() override;

    // ref empty: a new "Skin2" object is made. Runs the chunk (when given)
    // with "vexel_load".skin2 bound to the material; a Lua error is logged
    // and the material keeps what the script built. Always true.
    static bool CreateSkin2(utils::AutoRef<Skin2>& ref, const char* text, int32_t type, Node* node,
                            const char* directory);
    void load(const char* text);
    // Refused (logged) while the script of an earlier file runs.
    void loadFromFile(const char* path);
    // Runs a pending script once its file has arrived, chooses the
    // technique and prepares its passes; true when ready to draw.
    bool loadAsync(Node* node);
    void chooseTechnique(const char* name);
    Technique2* getActiveTechnique();
    Technique2* getTech(const char* name);
    Technique2* addNewTech(const char* name);
    int32_t getTechCount() const { return static_cast<int32_t>(techniques.size()); }
    void setTextureMode(int32_t mode);

    int32_t _nType = 0;
    int32_t _nCollideMask = 1;
    std::map<const char*, Technique2> techniques;  // by interned name
    Technique2* activeTechnique = nullptr;
    std::string baseDirectory;
    int32_t textureMode = 0;
    kernel::FileStream* scriptStream = nullptr;

    static const char* scriptClassName() { return "Skin2"; }

private:
    // Set while loadAsync runs the script of the file: the skin is loading,
    // and a script that asked for another file for it would run again on
    // every later loadAsync, for ever.
    bool runningFileScript_ = false;
};

class Skin2Config {
public:
    static constexpr uint32_t kTypeCount = 256;

    static Skin2Config& getInstance();

    // The interned name, or null (with a log line) for a type of 256 or
    // more. Also sets the dynamic-shadow switch from the stored names.
    const char* SetTechName(int32_t type, const char* name);
    // An empty slot gets the interned "default" first.
    const char* GetTechName(int32_t type);
    const char* lookupTechName(const char* text);

    void setTypeName(uint32_t type, const char* name);
    void addTypeTech(uint32_t type, const char* name);

    struct TypeRecord {
        std::string displayName;
        std::vector<const char*> techniques;
    };
    const char* techNames[kTypeCount] = {};
    std::set<std::string> stringPool;
    std::map<uint32_t, TypeRecord> typeRecords;
};

// The four Lua-built stand-in materials of the shadow pass and of fogged
// draws ("Opacity", "CharacterGPU", "AlphaTest", "BBWindGrass" after the
// constructor prefix), and the choice among them from a draw's material.
// A cut-out material hands its stage-0 texture to the chosen stand-in, so
// the stand-in keeps the draw's shape.
class VariantMaterials {
public:
    static constexpr int32_t kCount = 4;
    enum Index { kOpacity = 0, kCharacterGPU = 1, kAlphaTest = 2, kWindGrass = 3 };

    // Runs prefix + suffix for each slot with "vexel_load".skin2 bound
    // (when it is a Lua function) and finishes the material's loading;
    // background loading is off meanwhile and restored after. A missing
    // constructor leaves an empty material; a Lua error is logged under the
    // caller's name and, with stopOnError, ends the building there.
    void build(const char* prefix, const char* caller, bool stopOnError);
    void clear() { skins.clear(); }
    // Null for a slot that was not built.
    Skin2* get(int32_t index) const;
    Skin2* forSkin(Skin2* skin);
    Skin2* forShader(glrender::IShader* shader, const std::vector<glrender::TexMapGroup*>& groups);

    std::vector<utils::AutoRef<Skin2>> skins;

private:
    Skin2* withStage0(int32_t index, glrender::ITexture* texture);
};

// The fogged variants: built on the first request, emptied when the view
// clears and built again on the next request.
class FoggedOptimize {
public:
    static FoggedOptimize& getInstance();
    void checkInited();
    Skin2* getFoggedSkin(Skin2* skin);
    Skin2* getFoggedSkinForShader(glrender::IShader* shader, const std::vector<glrender::TexMapGroup*>& groups);
    void clear();
    bool isInited() const { return inited; }
    Skin2* getVariant(int32_t index) const { return variants.get(index); }

private:
    bool inited = false;
    VariantMaterials variants;
};

class Camera;
class View;

// Dynamic sun shadows with three cascaded maps: three orthographic light
// cameras around the viewer along the first device light, culled while the
// view culls a main camera and drawn into float maps before it renders.
// While they draw, every item is drawn with one of four Lua-built shadow
// materials chosen from its own material. One instance; main thread only.
class ShadowManager {
public:
    static constexpr int32_t kCascades = 3;
    static constexpr int32_t kMaterials = 4;
    static constexpr const char* kMapName = "DynamicShadowMapTexture";
    static constexpr uint32_t kMapFlags = 129;  // render target
    static constexpr int32_t kMapFormat = 27;   // 32-bit float red

    static ShadowManager& getInstance();
    ShadowManager();
    ~ShadowManager();

    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    // Index 0..2 (others change nothing); recomputes the cascade ratios.
    int32_t setSplit(int32_t index, float value);
    float getSplit(int32_t index) const;
    const float* getRatios() const { return ratios_; }

    // Maps, light cameras and shadow materials.
    void Initialize(glrender::IRenderDevice* device);
    // Places and culls the light cameras (the camera is not used).
    void update(View* view, Camera* camera);
    void renderMaps(View* view);
    // The shadow-pass material for an item drawn with this Skin2 (or none),
    // and for an old-style item with its shader and texture-map groups;
    // null while the slot has no material.
    Skin2* getShadowSkin(Skin2* skin);
    Skin2* getShadowSkinForShader(glrender::IShader* shader, const std::vector<glrender::TexMapGroup*>& groups);
    // Off, and maps, materials and device released.
    void clear();

    // Texels per side of each map; takes effect when the maps are made.
    int32_t mapSize = 2048;

    glrender::ITexture* getMap(int32_t index) const;
    Camera& getCamera(int32_t index);
    const mat44& getShadowMatrix(int32_t index) const { return shadowMatrices_[index]; }
    // Planes 0..3 of a cascade: the sides of its light volume.
    const Plane* getPlanes(int32_t index) const { return planes_[index]; }
    int32_t getCurrentCascade() const { return currentCascade_; }
    const vec3& getFocus() const { return focus_; }
    Skin2* getMaterial(int32_t index) const;

private:
    void computeRatios();

    bool enabled_ = false;
    utils::AutoRef<glrender::IRenderDevice> device_;
    utils::AutoRef<glrender::ITexture> maps_[kCascades];
    float splits_[kCascades] = {15.0f, 80.0f, 300.0f};
    std::unique_ptr<Camera> cameras_[kCascades];
    mat44 shadowMatrices_[kCascades];
    Plane planes_[kCascades][6];
    float ratios_[4] = {};
    int32_t currentCascade_ = -1;
    vec3 focus_;
    VariantMaterials materials_;
};

// The switch the water code consults ("_bShowSpindrift").
bool& showSpindrift();

// Registers "Skin", "Skin2", the queue's material hooks and the node skin
// loader, and adds the Lua classes and constants to the dynamic-value
// binders ("TextureDef2" after the curve classes); they are bound with the
// scene's Lua classes, after the kernel's.
void registerMaterialClasses();
// What drawing a frame needs besides the material classes: the render
// queue's skin hooks, the submission and callbacks, the skin file loader and
// the material script bindings. Safe to run more than once.
void installMaterialHooks();
// The Lua side alone, once per state: the material classes ("Material" to
// "Skin2") with the texture constants, and the Skin2 configuration
// ("Skin2Config", "g_Skin2Config", "setSkin2TypeName", "addSkin2Tech").
void registerMaterialLua(lua_State* L);
void registerSkin2ConfigLua(lua_State* L);

}  // namespace vexel::engine
