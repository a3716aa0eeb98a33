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

#include "engine/scene/Pass2.h"
#include "kernel/Object.h"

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

class Technique2 {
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

// The shadow manager's switch and splits, which Skin2Config and the script
// ranges reach; the frame passes fill in the rest of the manager.
class ShadowManager {
public:
    static ShadowManager& getInstance();
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }
    // Index 0..2; others change nothing.
    void setSplit(int32_t index, float value);
    float getSplit(int32_t index) const;
    // The shadow-pass material for an item drawn with this Skin2 (or none),
    // and for an old-style item with its shader and texture-map groups;
    // null until the frame passes build the shadow materials.
    Skin2* getShadowSkin(Skin2* skin);
    Skin2* getShadowSkinForShader(glrender::IShader* shader, const std::vector<glrender::TexMapGroup*>& groups);

private:
    bool enabled_ = false;
    float splits_[3] = {0.0f, 0.0f, 0.0f};
};

// The switch the water code consults ("_bShowSpindrift").
bool& showSpindrift();

// Registers "Skin", "Skin2", the queue's material hooks and the node skin
// loader, and adds the Lua classes and constants to the dynamic-value
// binders ("TextureDef2" after the curve classes); they are bound with the
// scene's Lua classes, after the kernel's.
void registerMaterialClasses();

}  // namespace vexel::engine
