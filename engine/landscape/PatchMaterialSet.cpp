/*
 * Keeps one terrain patch's materials and produces them lazily: Init only stores its inputs, and
 * the first GetSkin or GetShader call does the work. GetShader runs build once, which loads the
 * detail textures, prepares the alpha maps, makes the splatting technique and, if that succeeded,
 * adds a base-map shader with this patch's own texture group. The shaders belong to the device
 * while the groups belong to the patch, so GetShader binds the groups again on every call that
 * returns a shader.
 */
#include "engine/landscape/PatchMaterialSet.h"

#include <algorithm>
#include <cctype>

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine::landscape {

using namespace glrender;

namespace {
constexpr const char* kBaseMapShader = "Basemap$Trn";
}

PatchMaterialSet::PatchMaterialSet() {
    patchMatrix.setIdentity();
    terrainMatrix.setIdentity();
}

// The device is looked up by name because the set keeps no pointer to it; with no device the
// release calls are skipped. Only textures this set made itself are released, since textures found
// already loaded never enter createdTextures.
PatchMaterialSet::~PatchMaterialSet() {
    if (auto* device = dynamic_cast<IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"))) {
        if (factoryTexture) device->ReleaseTexture(factoryTexture.get());
        for (auto& texture : createdTextures)
            if (texture) device->ReleaseTexture(texture.get());
    }
}

bool PatchMaterialSet::Init(const std::vector<DetailLayer>& source, TerrainMapTextures* owner,
                            const math::mat44& patch, const math::mat44& whole) {
    // The layers are copied, but terrain is kept as a bare pointer and must outlive the set's use
    // of it. Neither the skin nor the technique is reset here, so a later Init does not rebuild
    // what already exists.
    layers = source;
    terrain = owner;
    patchMatrix = patch;
    terrainMatrix = whole;
    return true;
}

Skin2* PatchMaterialSet::GetSkin(IRenderDevice* device) {
    if (!skin) {
        utils::AutoRef<ITexture> lightMap = terrain ? terrain->lightMap : nullptr;
        skin = SplattingLg::GetSkin(device, layers, patchMatrix, terrainMatrix, factoryTexture, lightMap, false);
    }
    return skin.get();
}

// Lower-cases the names in place, so build passes the same spelling to the technique that the
// textures were looked up and loaded under. A texture that fails to load is skipped and its layer
// stays in the list.
void PatchMaterialSet::loadDetailTextures(IRenderDevice* device) {
    for (DetailLayer& layer : layers) {
        std::string& name = layer.textureName;
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (device->LookupTexture(name.c_str())) continue;
        if (ITexture* texture = device->LoadTexture(name.c_str(), name.c_str(), MaterialSetStyle().detailLoadFlags, -1))
            createdTextures.emplace_back(texture);
    }
}

void PatchMaterialSet::buildBaseMap(IRenderDevice* device) {
    ITexture* base = terrain ? terrain->baseMap.get() : nullptr;
    // Without a named base map the base shader stays null, and GetShader then falls back to the
    // technique.
    if (!base || !base->GetName()) return;
    ITexMap* map = MakeTerrainTexMap(device, MaterialSetStyle(), base->GetName(), WRAP_CLAMPTOEDGE, true,
                                     FILTER_LINEAR_MIPMAP_NEAREST, terrainMatrix);
    baseMapGroup = utils::AutoRef<TexMapGroup>(kernel::l3Kernel_CreateObject(TexMapGroup::scriptClassName()));
    if (baseMapGroup) {
        baseMapGroup->SetlayerCount(1);
        baseMapGroup->Setlayer(0, map ? map->GetName() : nullptr);
    }
    // An earlier patch may have made this shader already. Its pass is then set up, and adding
    // another would change it for every patch that uses it.
    baseMapShader = device->LookupShader(kBaseMapShader);
    if (baseMapShader) return;
    baseMapShader = device->AllocShader(kBaseMapShader);
    IShaderPass* pass = baseMapShader ? baseMapShader->AddPass() : nullptr;
    if (!pass) return;
    ShaderPassDesc& desc = pass->desc;
    desc.SetStreamMask(STREAM_POSITION | STREAM_NORMAL);
    desc.SetNumberStages(1);
    desc.SetColorOp(0, TEXTUREOP_MODULATE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1);
    desc.SetLightEnable(true);
    desc.SetAlphaEnable(false);
    desc.SetZWriteEnable(true);
    desc.SetNoFog(false);
    desc.SetZFunc(COMPAREFUNC_LESSEQUAL);
}

bool PatchMaterialSet::build(IRenderDevice* device) {
    if (GetDeviceCaps().textureUnits < 2) return false;
    if (layers.empty()) {
        kernel::logInfo2("[PatchMaterialSet::GetShader] The patch has no layers.\r\n");
        return false;
    }
    loadDetailTextures(device);
    // These point at the layers' own image references, so the vector of layers must not grow or
    // shrink until PrepareAlphaMaps has returned. The image pointers for the technique are read
    // only afterwards.
    std::vector<utils::AutoRef<basic::l3Image>*> images;
    for (DetailLayer& layer : layers) images.push_back(&layer.alphaImage);
    PrepareAlphaMaps(images);
    std::vector<TerrainTechniqueLayer> built;
    for (DetailLayer& layer : layers) built.push_back({layer.textureName, layer.tile, layer.tile, layer.alphaImage.get()});
    TerrainTechnique technique;
    const bool made = BuildTerrainTechnique(device, MaterialSetStyle(), built, terrain ? terrain->lightMap.get() : nullptr,
                                            patchMatrix, terrainMatrix, technique);
    shader = technique.shader;
    groups = std::move(technique.groups);
    // Kept even when the technique failed, so the destructor still releases them.
    for (auto& texture : technique.createdTextures) createdTextures.push_back(texture);
    if (made) buildBaseMap(device);
    return made;
}

IShader* PatchMaterialSet::GetShader(IRenderDevice* device, bool useBaseMap) {
    if (!device) return nullptr;
    if (!shader && !tried) {
        // One attempt: a device without the units or a patch without
        // layers stays without the technique.
        tried = true;
        if (!build(device)) return nullptr;
    }
    if (useBaseMap && baseMapShader && baseMapGroup) {
        // The pass belongs to a shared shader and shows whichever group was set last, so ask for
        // the shader again before drawing each patch.
        if (baseMapShader->GetPassCount() > 0) baseMapShader->SetTexMapGroup(0, baseMapGroup.get());
        return baseMapShader;
    }
    BindTerrainGroups(shader, groups, false);
    return shader;
}

}  // namespace vexel::engine::landscape
