// The materials' place in the engine: the factory classes "Skin" and
// "Skin2", the render queue's material hooks, the node skin loader and the
// Lua classes, functions and constants through which scripts build Skin2
// materials.
#include <cstring>
#include <typeinfo>

#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/DynamicTransform.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "script/DynamicValueLua.h"

namespace vexel::engine {

namespace {

// Instantiated per class, so the kernel can keep plain function pointers: create<T> makes the
// object and hands it out under its base type, and destroy<T> with the same T has to take it back.
template <class T>
kernel::l3Object* create() {
    return new T;
}
template <class T>
void destroy(kernel::l3Object* object) {
    // The cast back to T lets delete work on the concrete type. It is unchecked, so the object
    // must really be a T: registering create<Skin> with destroy<Skin2> would be undefined
    // behaviour.
    delete static_cast<T*>(object);
}

// ---- render queue hooks ----

int32_t skin2State(kernel::l3Object* object, Node* node) {
    // Asked for every draw of every frame: the exact type, as it always is
    // here, is recognised without walking the class hierarchy.
    Skin2* skin = object != nullptr && typeid(*object) == typeid(Skin2) ? static_cast<Skin2*>(object)
                                                                          : dynamic_cast<Skin2*>(object);
    // A null object takes the dynamic_cast branch above, since typeid on a null pointer would
    // throw, and it ends here as -1. The same -1 stands for an object of another class, a skin
    // whose loadAsync has not reported success, and a skin without an active technique.
    if (skin == nullptr || !skin->loadAsync(node) || skin->activeTechnique == nullptr) return -1;
    // The first pass speaks for the whole technique: 1 if it blends, 0 if it does not or if the
    // technique has no pass. Blending that is switched on in a later pass does not change the
    // answer.
    Pass2* first = skin->activeTechnique->getPass(0);
    return first != nullptr && first->_bEnableAlphaBlend ? 1 : 0;
}

// On false the output arguments are left as they were, so the caller may not read them. On true
// the shader can still be null, with blended then false, and the caller has to test for that.
bool resolveSkin(glrender::IRenderDevice* device, kernel::l3Object* object, glrender::IShader*& shader,
                 std::vector<glrender::TexMapGroup*>& groups, bool& blended) {
    auto* skin = dynamic_cast<Skin*>(object);
    if (skin == nullptr || device == nullptr || !skin->ensureLoaded()) return false;
    shader = device->LookupShader(skin->getShaderName());
    groups.clear();
    // The groups are handed out as raw pointers while the skin keeps the owning ones. They may be
    // used as long as the skin holds its groups.
    for (auto& group : skin->texMapGroups) groups.push_back(group.get());
    blended = false;
    // As in skin2State, pass 0 alone decides about blending. The count is tested before the pass
    // is fetched, and a null pass counts as not blended.
    if (shader != nullptr && shader->GetPassCount() > 0) {
        glrender::IShaderPass* pass = shader->GetPass(0);
        blended = pass != nullptr && pass->desc.GetAlphaEnable();
    }
    return true;
}

// The loader fills the local reference, and the returned ObjectRef is built from it before the
// local one goes out of scope. The skin thus has an owner at every moment of the hand-over.
kernel::ObjectRef loadNodeSkin(kernel::l3Object* view, const char* baseDir, const char* path, int32_t priority,
                               int32_t a, int32_t b) {
    utils::AutoRef<Skin> skin;
    loadSkinFile(skin, view, baseDir, path, priority, a, b);
    return kernel::ObjectRef(skin.get());
}

// ---- Lua helpers ----

math::vec4 toVec4(const float* v) {
    math::vec4 out;
    for (int i = 0; i < 4; ++i) out.m[i] = v[i];
    return out;
}
void fromVec4(float* v, const math::vec4& in) {
    for (int i = 0; i < 4; ++i) v[i] = in.m[i];
}


// Scripts see the four-float colour arrays as vec4 properties through these pairs. The getter
// returns a copy, so changing a component of the value it gave does not reach the material; a
// script has to assign a whole vec4 back.
math::vec4 getDiffuse(const glrender::Material& m) { return toVec4(m._Diffuse); }
void setDiffuse(glrender::Material& m, const math::vec4& v) { fromVec4(m._Diffuse, v); }
math::vec4 getSpecular(const glrender::Material& m) { return toVec4(m._Specular); }
void setSpecular(glrender::Material& m, const math::vec4& v) { fromVec4(m._Specular, v); }
math::vec4 getAmbient(const glrender::Material& m) { return toVec4(m._Ambient); }
void setAmbient(glrender::Material& m, const math::vec4& v) { fromVec4(m._Ambient, v); }
math::vec4 getEmission(const glrender::Material& m) { return toVec4(m._Emission); }
void setEmission(glrender::Material& m, const math::vec4& v) { fromVec4(m._Emission, v); }

// Free functions with the object as first argument, which luabind binds like methods. They let the
// script signature differ from the C++ one: loadFromFile, for example, gives a script no result.
Technique2* addNewTech(Skin2& skin, const char* name) { return skin.addNewTech(name); }
Technique2* getTech(Skin2& skin, const char* name) { return skin.getTech(name); }
int getTechCount(Skin2& skin) { return skin.getTechCount(); }
void loadFromFile(Skin2& skin, const char* path) { skin.loadFromFile(path); }

// A technique without a name yields an empty string, so a script can compare or join the result
// without testing for nil first.
const char* techName(Technique2& technique) { return technique.name ? technique.name : ""; }
Pass2* addPass(Technique2& technique) { return technique.addPass(); }
Pass2* getPass(Technique2& technique, int index) { return technique.getPass(index); }
int getPassCount(Technique2& technique) { return technique.getPassCount(); }
void removePass(Technique2& technique, int index) { technique.removePass(index); }

// Indices count from 0, and one outside the array gives a null pointer, which arrives in Lua as
// nil. The limit is the array size and not _nStageCount, so a script may fill a stage before
// raising the count. The pointer leads into the pass itself and is good only while that pass
// lives.
TextureStage* getStage(Pass2& pass, int index) {
    return index >= 0 && index < Pass2::kMaxStages ? &pass.stages[index] : nullptr;
}
TextureDef2* getTextureDef(Pass2& pass, int index) {
    return index >= 0 && index < Pass2::kMaxStages ? &pass.textureDefs[index] : nullptr;
}

// A null name is stored as an empty one, which keeps its position in the list. Files belong here
// before the first prepare call, since that call sizes the texture list once from the number of
// names.
void addFile(TextureDef2& def, const char* name) { def.fileNames.emplace_back(name ? name : ""); }
// Takes over the settings and file names but no texture references. Texture slots that are still
// empty get filled from the copied names when the definition is next prepared.
void copyFrom(TextureDef2& def, const TextureDef2& other) {
    if (&def != &other) def.copySettings(other);
}
// With a device the map's settings are copied at once, and a null or unknown name resets the
// definition. Without a device the name is kept, and TextureDef2::prepare does the same lookup
// later.
void copyFromTexmap(TextureDef2& def, const char* name) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    if (device != nullptr) {
        def.copyFromTexMap(name ? device->LookupTexMap(name) : nullptr);
        return;
    }
    // The old names are replaced by this single one, because mode 3 looks up fileNames[0]. When
    // prepare finds the map, copyFromTexMap overwrites both the name and the mode, so the deferred
    // state ends by itself.
    def.fileNames.assign(1, name ? name : "");
    def._nGetTextureMode = 3;
}

// The result is what the configuration reports after the call, with null turned into an empty
// string, so a script gets a string in either case.
const char* setActiveTech(Skin2Config& config, int type, const char* name) {
    const char* stored = config.SetTechName(type, name);
    return stored ? stored : "";
}
const char* getActiveTech(Skin2Config& config, int type) {
    const char* stored = config.GetTechName(type);
    return stored ? stored : "";
}
// The configuration argument is there just to make these bindable as properties of Skin2Config.
// The values live in the one ShadowManager, where split 0 is near, 1 is mid and 2 is far, so a
// write takes effect for the whole engine.
float rangeNear(const Skin2Config&) { return ShadowManager::getInstance().getSplit(0); }
void setRangeNear(Skin2Config&, float v) { ShadowManager::getInstance().setSplit(0, v); }
float rangeMid(const Skin2Config&) { return ShadowManager::getInstance().getSplit(1); }
void setRangeMid(Skin2Config&, float v) { ShadowManager::getInstance().setSplit(1, v); }
float rangeFar(const Skin2Config&) { return ShadowManager::getInstance().getSplit(2); }
void setRangeFar(Skin2Config&, float v) { ShadowManager::getInstance().setSplit(2, v); }
bool getSpindrift(const Skin2Config&) { return showSpindrift(); }
// showSpindrift() returns a reference to the flag, so the assignment writes the shared setting
// itself.
void setSpindrift(Skin2Config&, bool on) { showSpindrift() = on; }

// Lua numbers arrive as signed int while the type index is unsigned. A negative argument therefore
// turns into a very large index, -1 becoming 4294967295, and it is setTypeName that has to deal
// with it.
void setSkin2TypeName(Skin2Config& config, int type, const char* name) {
    config.setTypeName(static_cast<uint32_t>(type), name);
}
void addSkin2Tech(Skin2Config& config, int type, const char* name) {
    config.addTypeTech(static_cast<uint32_t>(type), name);
}

struct Constant {
    const char* name;
    int value;
};
// The numbers are a contract with scripts and with the code that reads the fields: prepare
// compares _nType with 3, the value of TEXTURE_CUBEMAP, and apply passes most of the others on to
// the device unchanged. Gaps such as the one between 2 and 4 in the operations must stay. The two
// argument modifiers are single bits above the arguments 0 to 13, so they can be combined:
// TEXTUREARG_TEXTURE with TEXTUREARGMOD_INVERT is 3 + 0x4000 = 0x4003.
constexpr Constant kConstants[] = {
    {"TEXTURE_1D", 0}, {"TEXTURE_2D", 1}, {"TEXTURE_3D", 2}, {"TEXTURE_CUBEMAP", 3},
    {"TEXTUREOP_DISABLE", 0}, {"TEXTUREOP_REPLACE", 1}, {"TEXTUREOP_MODULATE", 2}, {"TEXTUREOP_MODULATE4X", 4},
    {"TEXTUREOP_ADD", 5}, {"TEXTUREOP_ADDSIGNED", 6}, {"TEXTUREOP_DOT3", 7}, {"TEXTUREOP_LERP", 8},
    {"TEXTUREOP_SUB", 9}, {"TEXTUREOP_BLENDDIFFUSEALPHA", 10}, {"TEXTUREOP_BLENDTEXTUREALPHA", 11},
    {"TEXTUREOP_BLENDFACTORALPHA", 12}, {"TEXTUREOP_BLENDTEXTUREALPHAPM", 13},
    {"TEXTUREOP_BLENDCURRENTALPHA", 14}, {"TEXTUREOP_MULADD", 15}, {"TEXTUREOP_BUMPENVMAP", 16},
    {"TEXTUREOP_BUMPENVMAPLUMINANCE", 17}, {"TEXTUREARG_NONE", 0}, {"TEXTUREARG_PREVIOUS", 1},
    {"TEXTUREARG_DIFFUSE", 2}, {"TEXTUREARG_TEXTURE", 3}, {"TEXTUREARG_CONSTANT", 4},
    {"TEXTUREARG_TEXTURE0", 5}, {"TEXTUREARG_TEXTURE1", 6}, {"TEXTUREARG_TEXTURE2", 7},
    {"TEXTUREARG_TEXTURE3", 8}, {"TEXTUREARG_TEXTURE4", 9}, {"TEXTUREARG_TEXTURE5", 10},
    {"TEXTUREARG_TEXTURE6", 11}, {"TEXTUREARG_TEXTURE7", 12}, {"TEXTUREARG_TEXTUREFACTOR", 13},
    {"TEXTUREARGMOD_ALPHAONLY", 0x8000}, {"TEXTUREARGMOD_INVERT", 0x4000}, {"BLENDOP_ADD", 0},
    {"BLENDOP_SUB", 1}, {"BLENDOP_MAX", 2}, {"BLENDOP_MIN", 3}, {"BLENDFUNC_ZERO", 0}, {"BLENDFUNC_ONE", 1},
    {"BLENDFUNC_SRCCOLOR", 2}, {"BLENDFUNC_DSTCOLOR", 3}, {"BLENDFUNC_SRCALPHA", 4}, {"BLENDFUNC_DSTALPHA", 5},
    {"BLENDFUNC_CONSTCOLOR", 6}, {"BLENDFUNC_CONSTALPHA", 7}, {"BLENDFUNC_INV_SRCCOLOR", 8},
    {"BLENDFUNC_INV_DSTCOLOR", 9}, {"BLENDFUNC_INV_SRCALPHA", 10}, {"BLENDFUNC_INV_DSTALPHA", 11},
    {"BLENDFUNC_INV_CONSTCOLOR", 12}, {"BLENDFUNC_INV_CONSTALPHA", 13}, {"COMPAREFUNC_LESSEQUAL", 0},
    {"COMPAREFUNC_LESS", 1}, {"COMPAREFUNC_GREATEREQUAL", 2}, {"COMPAREFUNC_GREATER", 3},
    {"COMPAREFUNC_EQUAL", 4}, {"COMPAREFUNC_NOTEQUAL", 5}, {"COMPAREFUNC_NEVER", 6}, {"COMPAREFUNC_ALWAYS", 7},
    {"CULLMODE_FRONT", 0}, {"CULLMODE_BACK", 1}, {"CULLMODE_NONE", 2}, {"CULLMODE_ALL", 3},
    {"FILLMODE_SOLID", 0}, {"FILLMODE_LINE", 1}, {"FILLMODE_POINT", 2}, {"TEXTUREGEN_UNKNOWN", -1},
    {"TEXTUREGEN_IDENTITY", 0}, {"TEXTUREGEN_OBJECTSPACE", 1}, {"TEXTUREGEN_EYESPACE", 2},
    {"TEXTUREGEN_SPHEREMAP", 3}, {"TEXTUREGEN_REFLECTION_MAP", 4}, {"TEXTUREGEN_NORMAL_MAP", 5},
    {"TEXTUREGEN_USETEX1", 6},
};

// "TextureDef2" binds with the curve classes, whose members it hands out.
void bindTextureDef(lua_State* L) {
    using luabind::class_;
    // The properties write straight into the fields and trigger nothing; prepare and apply read
    // the new values when they next run. The script name _nCurTime stands for the field elapsed,
    // the time spent on the current animation frame. The file list is reachable through the three
    // functions only.
    luabind::module(L)[class_<TextureDef2>("TextureDef2")
                           .def("addFile", &addFile)
                           .def("copyFrom", &copyFrom)
                           .def("copyFromTexmap", &copyFromTexmap)
                           .def_readwrite("_nGetTextureMode", &TextureDef2::_nGetTextureMode)
                           .def_readwrite("_nType", &TextureDef2::_nType)
                           .def_readwrite("_nCurTime", &TextureDef2::elapsed)
                           .def_readwrite("_nDesireFormat", &TextureDef2::_nDesireFormat)
                           .def_readwrite("_bAnimate", &TextureDef2::_bAnimate)
                           .def_readwrite("_nAniInterval", &TextureDef2::_nAniInterval)
                           .def_readwrite("_bMipmap", &TextureDef2::_bMipmap)
                           .def_readwrite("_bCompressed", &TextureDef2::_bCompressed)
                           .def_readwrite("_bNormalMap", &TextureDef2::_bNormalMap)
                           .def_readwrite("_bBumpMapping_HeightMap", &TextureDef2::_bBumpMapping_HeightMap)
                           .def_readwrite("_nAddressMode", &TextureDef2::_nAddressMode)
                           .def_readwrite("_nFilterMin", &TextureDef2::_nFilterMin)
                           .def_readwrite("_nFilterMag", &TextureDef2::_nFilterMag)
                           .def_readwrite("_nFilterMip", &TextureDef2::_nFilterMip)
                           .def_readwrite("_bAnisotropic", &TextureDef2::_bAnisotropic)
                           .def_readwrite("_bEnableProjective", &TextureDef2::_bEnableProjective)
                           .def_readwrite("_bEnableCubemapMatrixTracking",
                                          &TextureDef2::_bEnableCubemapMatrixTracking)
                           .def_readwrite("_v4CoordPlaneS", &TextureDef2::_v4CoordPlaneS)
                           .def_readwrite("_v4CoordPlaneT", &TextureDef2::_v4CoordPlaneT)
                           .def_readwrite("_v4CoordPlaneR", &TextureDef2::_v4CoordPlaneR)
                           .def_readwrite("_v4CoordPlaneQ", &TextureDef2::_v4CoordPlaneQ)
                           .def_readwrite("_nTransformFlag", &TextureDef2::_nTransformFlag)
                           .def_readwrite("_nTexTransSource", &TextureDef2::_nTexTransSource)
                           .def_readwrite("_nTextureCoordIndex", &TextureDef2::_nTextureCoordIndex)
                           .def_readwrite("_matTexTransManual", &TextureDef2::_matTexTransManual)
                           .def_readwrite("_AutoTransform", &TextureDef2::_AutoTransform)];
}

// Each binds once per state: the engine's script registration calls them by
// name, and the dynamic-value binders run them with the curve classes.
bool firstTimeFor(lua_State* L, lua_State*& registeredInto) {
    // The slot remembers the address of the state served last. A null state or the same state
    // again gives false and leaves the slot alone; a different state replaces it and gives true,
    // so the caller binds into that one.
    if (!L || L == registeredInto) return false;
    registeredInto = L;
    return true;
}

}  // namespace

// Binds the material classes and then the constants. Pass2's getTextureDef hands out TextureDef2
// objects, which bindTextureDef registers separately, so a state needs both before scripts can
// reach into a pass.
void registerMaterialLua(lua_State* L) {
    // Belongs to this function alone. registerSkin2ConfigLua has a slot of its own, so either may
    // run first for a state without blocking the other.
    static lua_State* registeredInto = nullptr;
    if (!firstTimeFor(L, registeredInto)) return;
    using luabind::class_;
    using luabind::def;
    // The extra parentheses matter: luabind joins the classes with its overloaded comma operator,
    // and the subscript has to receive that one joined value. Skin2 names kernel::l3Object as its
    // base, which luabind expects to be registered in this state already.
    luabind::module(L)[(
        class_<glrender::Material>("Material")
            .property("_Diffuse", &getDiffuse, &setDiffuse)
            .property("_Specular", &getSpecular, &setSpecular)
            .property("_Ambient", &getAmbient, &setAmbient)
            .property("_Emission", &getEmission, &setEmission)
            .def_readwrite("_fShiness", &glrender::Material::_fShiness),
        class_<ColorOperate>("ColorOperate")
            .def_readwrite("_nOperate", &ColorOperate::_nOperate)
            .def_readwrite("_nArg1", &ColorOperate::_nArg1)
            .def_readwrite("_nArg2", &ColorOperate::_nArg2)
            .def_readwrite("_nArg3", &ColorOperate::_nArg3)
            .def_readwrite("_nScaler", &ColorOperate::_nScaler),
        class_<TextureStage>("TextureStage")
            .def_readwrite("_OpColor", &TextureStage::_OpColor)
            .def_readwrite("_OpAlpha", &TextureStage::_OpAlpha),
        class_<Pass2>("Pass2")
            .def("getStage", &getStage)
            .def("getTextureDef", &getTextureDef)
            .def_readwrite("_nStageCount", &Pass2::_nStageCount)
            .def_readwrite("_nStreamMask", &Pass2::_nStreamMask)
            .def_readwrite("_nBlendOp", &Pass2::_nBlendOp)
            .def_readwrite("_nSrcBlend", &Pass2::_nSrcBlend)
            .def_readwrite("_nDestBlend", &Pass2::_nDestBlend)
            .def_readwrite("_nZFunc", &Pass2::_nZFunc)
            .def_readwrite("_nAlphaFunc", &Pass2::_nAlphaFunc)
            .def_readwrite("_nCullMode", &Pass2::_nCullMode)
            .def_readwrite("_nFillMode", &Pass2::_nFillMode)
            .def_readwrite("_bEnableLight", &Pass2::_bEnableLight)
            .def_readwrite("_bEnableAlphaBlend", &Pass2::_bEnableAlphaBlend)
            .def_readwrite("_bEnableZWrite", &Pass2::_bEnableZWrite)
            .def_readwrite("_bEnableZTest", &Pass2::_bEnableZTest)
            .def_readwrite("_bEnableAlphaTest", &Pass2::_bEnableAlphaTest)
            .def_readwrite("_bEnableFog", &Pass2::_bEnableFog)
            .def_readwrite("_bOverrideFillMode", &Pass2::_bOverrideFillMode)
            .def_readwrite("_bSetLightDirToTFactor", &Pass2::_bSetLightDirToTFactor)
            .def_readwrite("_bEnableSpecular", &Pass2::_bEnableSpecular)
            .def_readwrite("_bEnableConstColor", &Pass2::_bEnableConstColor)
            .def_readwrite("_fZBias", &Pass2::_fZBias)
            .def_readwrite("_fAlphaRef", &Pass2::_fAlphaRef)
            .def_readwrite("_Material", &Pass2::_Material)
            .def_readwrite("_ConstColor", &Pass2::_ConstColor)
            .def_readwrite("_sGPUProgram2VS", &Pass2::_sGPUProgram2VS)
            .def_readwrite("_sGPUProgram2PS", &Pass2::_sGPUProgram2PS),
        class_<Technique2>("Technique2")
            .def("getName", &techName)
            .def("addPass", &addPass)
            .def("getPass", &getPass)
            .def("getPassCount", &getPassCount)
            .def("removePass", &removePass),
        class_<Skin2, kernel::l3Object>("Skin2")
            .def_readwrite("_nType", &Skin2::_nType)
            .def_readwrite("_nCollideMask", &Skin2::_nCollideMask)
            .def("addNewTech", &addNewTech)
            .def("getTech", &getTech)
            .def("getTechCount", &getTechCount)
            .def("loadFromFile", &loadFromFile))];
    // The constants become plain globals, so a global of the same name that the state already
    // holds is overwritten.
    luabind::object globals = luabind::globals(L);
    for (const Constant& constant : kConstants) globals[constant.name] = constant.value;
}

// Not among the binders that installMaterialHooks adds, so it has to be called directly for a
// state that needs the configuration.
void registerSkin2ConfigLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    if (!firstTimeFor(L, registeredInto)) return;
    using luabind::class_;
    using luabind::def;
    luabind::module(L)[(
        class_<Skin2Config>("Skin2Config")
            .def("setActiveTech", &setActiveTech)
            .def("getActiveTech", &getActiveTech)
            .property("_fShadowRangeNear", &rangeNear, &setRangeNear)
            .property("_fShadowRangeMid", &rangeMid, &setRangeMid)
            .property("_fShadowRangeFar", &rangeFar, &setRangeFar)
            .property("_bShowSpindrift", &getSpindrift, &setSpindrift),
        def("setSkin2TypeName", &setSkin2TypeName), def("addSkin2Tech", &addSkin2Tech))];
    // Has to follow the class binding, since luabind can convert the pointer only once the class
    // is known. A raw pointer is passed without ownership, so Lua's garbage collector does not
    // delete the singleton.
    luabind::globals(L)["g_Skin2Config"] = &Skin2Config::getInstance();
}

namespace {

// Going through registerMaterialLua makes both routes share its slot: whichever comes first for a
// state does the binding, and the other returns at once.
void bindMaterials(lua_State* L) { registerMaterialLua(L); }

}  // namespace

void registerMaterialClasses() {
    // The two classes differ in their script interface: Skin is exposed as a resource, Skin2 as a
    // plain object.
    kernel::l3Kernel_RegisterClass("Skin", &create<Skin>, &destroy<Skin>, kernel::l3Resource_ScriptInterface::instance());
    kernel::l3Kernel_RegisterClass("Skin2", &create<Skin2>, &destroy<Skin2>, kernel::l3Object_ScriptInterface::instance());
    installMaterialHooks();
}

// May be called again after registerMaterialClasses has called it. The hook pointers are simply
// set to the same functions, and the two register calls run each time, while the Lua part below
// runs once.
void installMaterialHooks() {
    renderQueueHooks().skin2State = &skin2State;
    renderQueueHooks().resolveSkin = &resolveSkin;
    registerRenderSubmission();
    registerRenderCallbacks();
    setSkinFileLoader(&loadNodeSkin);
    static bool added = false;
    // Without the flag a second call would add the binders again. bindTextureDef has no check of
    // its own against binding twice into one state, so it relies on being added once.
    if (!added) {
        added = true;
        glrender::RegisterDynamicTransformLua();
        kernel::addDynamicValueLuaBinder(&bindTextureDef);
        kernel::addDynamicValueLuaBinder(&bindMaterials);
    }
}

}  // namespace vexel::engine
