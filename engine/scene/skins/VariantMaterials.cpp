/*
 * Keeps a small set of script-built replacement materials and picks one to stand in for a given
 * skin or shader. build runs one Lua constructor per suffix, and forSkin and forShader choose by
 * material type or alpha test, lending the original's stage 0 texture to the variant where its
 * shape depends on it. FoggedOptimize wraps one such set and builds it on first request. The
 * variants are shared by all callers, so a lent texture lasts only until the next request for the
 * same variant.
 */
#include <string>

#include "engine/scene/skins/Skin2.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

void bindSkinLoadTable(Skin2* skin);

namespace {

// Position matters: get looks skins up by index, so this order has to agree with the constants
// such as kOpacity and kAlphaTest.
constexpr const char* kSuffixes[VariantMaterials::kCount] = {"Opacity", "CharacterGPU", "AlphaTest",
                                                             "BBWindGrass"};

// The first pass of the skin's current technique; a technique without
// passes counts as none.
Pass2* firstPass(Skin2* skin) {
    if (skin == nullptr || skin->getActiveTechnique() == nullptr) return nullptr;
    return skin->getActiveTechnique()->getPass(0);
}

}  // namespace

void VariantMaterials::build(const char* prefix, const char* caller, bool stopOnError) {
    skins.clear();
    // Asynchronous loading is switched off while the variants are built, and the earlier setting
    // is put back after the loop, also when the loop stops early.
    const bool wasAsync = kernel::l3Kernel_SetAsyncLoading(false);
    lua_State* L = kernel::l3Kernel_GetLuaManager() ? kernel::l3Kernel_GetLuaManager()->state() : nullptr;
    for (const char* suffix : kSuffixes) {
        utils::AutoRef<Skin2> skin(kernel::l3Kernel_CreateObject("Skin2"));
        if (!skin) continue;
        bool failed = false;
        if (L != nullptr) {
            // The prefix "createSkin2_Fogged" and the suffix "AlphaTest" give the global function
            // "createSkin2_FoggedAlphaTest".
            const std::string name = std::string(prefix) + suffix;
            const int top = lua_gettop(L);
            lua_getglobal(L, name.c_str());
            if (lua_isfunction(L, -1)) {
                // The constructor is called without arguments, so the skin has to be bound to the
                // load table beforehand.
                bindSkinLoadTable(skin.get());
                if (lua_pcall(L, 0, 0, 0) != 0) {
                    const char* message = lua_tostring(L, -1);
                    kernel::logError("[LUA]error occurred when call %s. bug: %s !\r\n", caller,
                                     message ? message : "");
                    failed = true;
                }
            }
            // Drops whatever this round left on the Lua stack, be it a global that is not a
            // function or an error message.
            lua_settop(L, top);
        }
        // With stopOnError the failed variant and those after it are left out, and get answers
        // null for them. Otherwise the skin is kept even after an error, which keeps later indices
        // in place.
        if (failed && stopOnError) break;
        skin->loadAsync(nullptr);
        skins.push_back(skin);
    }
    kernel::l3Kernel_SetAsyncLoading(wasAsync);
}

Skin2* VariantMaterials::get(int32_t index) const {
    return index >= 0 && index < int32_t(skins.size()) ? skins[size_t(index)].get() : nullptr;
}

Skin2* VariantMaterials::withStage0(int32_t index, glrender::ITexture* texture) {
    Skin2* variant = get(index);
    // Overwrites the texture lent by the previous call. A variant without a usable pass is
    // returned unchanged, and a missing one as null.
    if (Pass2* pass = firstPass(variant)) pass->textures[0] = texture;
    return variant;
}

Skin2* VariantMaterials::forSkin(Skin2* skin) {
    Pass2* pass = firstPass(skin);
    // A skin without a usable pass still gets the opaque variant, so callers need not check for
    // one.
    if (pass == nullptr) return get(kOpacity);
    switch (skin->_nType) {
        case 6:
            // Only a resolved program counts, not a name still loading.
            return get(pass->vertexProgram ? kCharacterGPU : kOpacity);
        case 10:
            return withStage0(kWindGrass, pass->textures[0].get());
        default:
            // The cut-out shape comes from the original's texture, so the variant must sample the
            // same one.
            if (pass->_bEnableAlphaTest) return withStage0(kAlphaTest, pass->textures[0].get());
            return get(kOpacity);
    }
}

Skin2* VariantMaterials::forShader(glrender::IShader* shader, const std::vector<glrender::TexMapGroup*>& groups) {
    glrender::IShaderPass* pass = shader && shader->GetPassCount() > 0 ? shader->GetPass(0) : nullptr;
    // The alpha-tested variant needs a map to sample; without a first group or layer the choice
    // falls back to opaque.
    if (pass == nullptr || !pass->desc.GetAlphaTestEnable() || groups.empty() || groups.front() == nullptr)
        return get(kOpacity);
    glrender::ITexMap* map = groups.front()->GetLayer(0);
    if (map == nullptr) return get(kOpacity);
    return withStage0(kAlphaTest, map->GetTexture());
}

// ---- fogged variants ----

FoggedOptimize& FoggedOptimize::getInstance() {
    static FoggedOptimize instance;
    return instance;
}

void FoggedOptimize::checkInited() {
    if (inited) return;
    inited = true;  // a failed build is not retried until clear
    variants.build("createSkin2_Fogged", "FoggedOptimize::checkInited", true);
}

Skin2* FoggedOptimize::getFoggedSkin(Skin2* skin) {
    checkInited();
    return variants.forSkin(skin);
}

Skin2* FoggedOptimize::getFoggedSkinForShader(glrender::IShader* shader,
                                              const std::vector<glrender::TexMapGroup*>& groups) {
    checkInited();
    return variants.forShader(shader, groups);
}

void FoggedOptimize::clear() {
    // Resetting the flag as well lets the next request build the variants again.
    variants.clear();
    inited = false;
}

}  // namespace vexel::engine
