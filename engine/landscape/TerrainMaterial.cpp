/*
 * Builds the fixed-function passes that blend a patch's tiled detail textures by alpha maps and
 * light the result. Per-layer weight images go through PrepareAlphaMaps, which turns them into n -
 * 1 share images, to BuildTerrainTechnique, which makes texture maps, a shader and one group of
 * map names per pass. The pass builders and the group lists depend on each other: a stage that
 * samples a texture takes the group entry of its own number. TerrainPatchMaterial::build runs
 * these steps in order and then binds the groups, which the technique builder leaves to its
 * caller. A shared style looks its shaders and texture maps up by name before making them.
 */
#include "engine/landscape/TerrainMaterial.h"

#include <cmath>
#include <cstring>

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine::landscape {

using namespace glrender;

namespace {

// One byte per texel: the loops in PrepareAlphaMaps address pixels as row x pitch + column and
// hold for no wider format.
constexpr int32_t kFormatA8 = 23;
// Caps the single pass at three layers: 2 x 3 + 1 = 7 stages fit, four layers would need 9 and so
// take several passes.
constexpr uint32_t kMaxPassStages = 8;

// The stage operation with scale 1 and no third argument.
void colorOp(ShaderPassDesc& desc, int stage, int op, int arg1, int arg2 = TEXTUREARG_NONE) {
    desc.SetColorOp(stage, op, arg1, arg2, TEXTUREARG_NONE, 1);
}
void alphaOp(ShaderPassDesc& desc, int stage, int op, int arg1, int arg2 = TEXTUREARG_NONE) {
    desc.SetAlphaOp(stage, op, arg1, arg2, TEXTUREARG_NONE, 1);
}

// Passes after the first draw over what is there: depth LE, no writes.
void overlay(ShaderPassDesc& desc, int source, int destination) {
    // The frame becomes incoming x source + frame x destination. Drawing the same geometry again
    // gives equal depths, which a strict LESS test would reject.
    desc.SetAlphaEnable(true);
    desc.SetAlphaSrcBlend(source);
    desc.SetAlphaDestBlend(destination);
    desc.SetZFunc(COMPAREFUNC_LESSEQUAL);
    desc.SetZWriteEnable(false);
}

// Three layers give "MT$3$Trn" or "MP$3$Trn". The layer count is the one variable part, so two
// shared styles with different flags would get each other's shader.
std::string sharedName(const char* prefix, size_t layers) {
    return std::string(prefix) + std::to_string(layers) + "$Trn";
}

// A new shader, or the shared one of that name (then already filled).
IShader* makeShader(IRenderDevice* device, const TerrainTechniqueStyle& style, const char* prefix, size_t layers,
                    bool& existed) {
    existed = false;
    if (!style.shared) return device->AllocShader(nullptr);
    const std::string name = sharedName(prefix, layers);
    // The caller must not fill a found shader again: addPass appends, so its passes would double.
    if (IShader* found = device->LookupShader(name.c_str())) {
        existed = true;
        return found;
    }
    return device->AllocShader(name.c_str());
}

// Points into the pass itself, so what is set through it changes the shader directly. Null when no
// pass was added.
ShaderPassDesc* addPass(IShader* shader) {
    IShaderPass* pass = shader->AddPass();
    return pass ? &pass->desc : nullptr;
}

// Position in the list is the stage number. A null name still takes its place, so the maps after
// it keep their stages.
utils::AutoRef<TexMapGroup> makeGroup(const std::vector<const char*>& maps) {
    utils::AutoRef<TexMapGroup> group(kernel::l3Kernel_CreateObject(TexMapGroup::scriptClassName()));
    if (!group) return group;
    group->SetlayerCount(static_cast<uint32_t>(maps.size()));
    for (size_t i = 0; i < maps.size(); ++i) group->Setlayer(static_cast<uint32_t>(i), maps[i]);
    return group;
}

const char* mapName(ITexMap* map) { return map ? map->GetName() : nullptr; }

// One pass of two stages: detail x lit colour, then x light map.
void singleLayerPass(ShaderPassDesc& desc, uint32_t streams) {
    // Stage 0 is not set here and runs with the pass description's defaults; stage 1 multiplies
    // its result by the light map.
    desc.SetStreamMask(streams);
    desc.SetNumberStages(2);
    colorOp(desc, 1, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS);
    desc.SetLightEnable(true);
    desc.SetAlphaEnable(false);
    desc.SetNoFog(false);
}

void buildSinglePass(IShader* shader, const TerrainTechniqueStyle& style, size_t n) {
    ShaderPassDesc* desc = addPass(shader);
    if (!desc) return;
    if (n == 1) {
        singleLayerPass(*desc, STREAM_POSITION | STREAM_NORMAL);
        return;
    }
    // For n layers: stage 0 is detail 0, stages 2k - 1 and 2k are alpha map k - 1 and detail k,
    // stage 2n - 1 is the light map and stage 2n the lit colour without a texture. With n = 2 that
    // makes five stages, 0 to 4.
    const int last = static_cast<int>(2 * n);
    desc->SetStreamMask(STREAM_POSITION | STREAM_NORMAL);
    desc->SetNumberStages(last + 1);
    desc->SetLightEnable(true);
    desc->SetAlphaEnable(false);
    desc->SetNoFog(false);
    desc->SetZTestEnable(true);
    desc->SetZWriteEnable(true);
    colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
    alphaOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
    // Two stages per layer are needed because BLENDCURRENTALPHA takes its factor from the alpha of
    // the stage before: the odd stage loads the share there and hands the running colour on
    // untouched.
    for (int k = 1; k < static_cast<int>(n); ++k) {
        // The share of alpha map k - 1 becomes the current alpha, then
        // detail k is blended by it: PREV x a + detail x (1 - a).
        colorOp(*desc, 2 * k - 1, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
        alphaOp(*desc, 2 * k - 1, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
        colorOp(*desc, 2 * k, TEXTUREOP_BLENDCURRENTALPHA, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE);
        alphaOp(*desc, 2 * k, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
    }
    colorOp(*desc, last - 1, TEXTUREOP_MODULATE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE);
    alphaOp(*desc, last - 1, TEXTUREOP_MODULATE, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE);
    colorOp(*desc, last, TEXTUREOP_MODULATE, TEXTUREARG_PREVIOUS, TEXTUREARG_DIFFUSE);
    // Blending is off in this pass, so this alpha does not weight the colour. PREVIOUS is the last
    // share times the light map's alpha, DIFFUSE the alpha of the lit colour.
    alphaOp(*desc, last, TEXTUREOP_REPLACE, style.finalAlphaFromPrev ? TEXTUREARG_PREVIOUS : TEXTUREARG_DIFFUSE);
}

void buildMultiPass(IShader* shader, const TerrainTechniqueStyle& style, size_t n, bool d3d) {
    // Reached when a single layer does not qualify for the single pass, as on devices other than
    // Direct3D 9. It is still one pass, without separate light and fog passes, so it lights and
    // fogs by itself. The mask lacks normals here; BindTerrainGroups adds them if the style says
    // so.
    if (n == 1) {
        if (ShaderPassDesc* desc = addPass(shader)) {
            singleLayerPass(*desc, STREAM_POSITION);
            desc->SetDiffuseColor(1, 1, 1, 1);
        }
        return;
    }
    // From here the shader gets n + 2 passes: the base layer, n - 1 overlays, light and fog.
    // BuildTerrainTechnique lists its groups in the same order.
    const uint32_t layerStreams = STREAM_POSITION | (d3d && style.d3dLayerNormals ? STREAM_NORMAL : 0u);
    if (ShaderPassDesc* desc = addPass(shader)) {
        desc->SetStreamMask(layerStreams);
        desc->SetNumberStages(1);
        colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
        desc->SetAlphaEnable(false);
        desc->SetLightEnable(false);
        // The layer passes stay unlit and unfogged, since light and fog must act once on the
        // finished blend and not once per layer.
        desc->SetNoFog(true);
        if (!d3d) desc->SetDiffuseColor(1, 1, 1, 1);
    }
    for (size_t i = 1; i < n; ++i) {
        ShaderPassDesc* desc = addPass(shader);
        if (!desc) continue;
        desc->SetStreamMask(layerStreams);
        desc->SetNumberStages(2);
        // Both branches give the same frame and differ in which side carries the share. With a =
        // 0.8 the frame keeps 0.8 and the new detail adds 0.2. Operation and blend factors must
        // change together, or the two weights swap.
        if (d3d) {
            // The share arrives as source alpha: frame x a + detail x (1 - a).
            colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
            alphaOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
            colorOp(*desc, 1, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
            alphaOp(*desc, 1, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
            overlay(*desc, BLENDFUNC_INV_SRCALPHA, BLENDFUNC_SRCALPHA);
        } else {
            // The share arrives inverted: detail x (1 - a) + frame x a.
            colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE);
            alphaOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE | TEXTUREARGMOD_INVERT);
            colorOp(*desc, 1, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_PREVIOUS);
            alphaOp(*desc, 1, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
            overlay(*desc, BLENDFUNC_SRCALPHA, BLENDFUNC_INV_SRCALPHA);
        }
        desc->SetLightEnable(false);
        desc->SetNoFog(true);
        desc->SetDiffuseColor(1, 1, 1, 1);
    }
    // The frame times the lit light map, fogged towards black.
    if (ShaderPassDesc* desc = addPass(shader)) {
        desc->SetStreamMask(STREAM_POSITION | STREAM_NORMAL);
        desc->SetNumberStages(2);
        if (style.lightPassModulates && !d3d) {
            colorOp(*desc, 0, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE);
        } else {
            colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_TEXTURE);
        }
        colorOp(*desc, 1, TEXTUREOP_MODULATE, TEXTUREARG_DIFFUSE, TEXTUREARG_PREVIOUS);
        if (style.lightPassModulates && d3d) {
            alphaOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
            alphaOp(*desc, 1, TEXTUREOP_REPLACE, TEXTUREARG_PREVIOUS);
        }
        // Incoming x 0 + frame x incoming: the pass multiplies the frame and adds nothing of its
        // own.
        overlay(*desc, BLENDFUNC_ZERO, BLENDFUNC_SRCCOLOR);
        desc->SetLightEnable(true);
        desc->SetNoFog(false);
        desc->EnableOverrideFogColor(true);
        desc->SetFogColor(0, 0, 0);
    }
    // Adds the fog colour in proportion to the fog amount: black fogged.
    if (ShaderPassDesc* desc = addPass(shader)) {
        desc->SetStreamMask(STREAM_POSITION);
        desc->SetNumberStages(1);
        if (d3d) {
            // Diffuse minus itself is black whatever the vertex colour is.
            colorOp(*desc, 0, TEXTUREOP_SUB, TEXTUREARG_DIFFUSE, TEXTUREARG_DIFFUSE);
        } else {
            // The OpenGL device hands the pass's diffuse colour (black) to
            // the stage constants, not to the DIFFUSE argument, which stays
            // the vertex colour: only the constant is black on every device.
            colorOp(*desc, 0, TEXTUREOP_REPLACE, TEXTUREARG_CONSTANT);
            desc->SetDiffuseColor(0, 0, 0, 0);
        }
        overlay(*desc, BLENDFUNC_ONE, BLENDFUNC_ONE);
        desc->SetLightEnable(false);
        desc->SetNoFog(false);
    }
}

}  // namespace

// Works from the top layer down. rest is the part of the result that the layers above leave over,
// so a weight is divided by it first. Weights 0.5, 0.3, 0.2: shares[1] = 1 - 0.2 = 0.8, rest =
// 0.8, shares[0] = 1 - 0.3 / 0.8 = 0.625. Blending back, layer 1 shows 0.375 x 0.8 = 0.3 and layer
// 0 0.625 x 0.8 = 0.5. Layer 0's weight is read just by the test for 1; otherwise it gets what
// remains. With fewer than two layers, shares is not touched.
void ComputeBlendShares(const double* weights, int count, double* shares) {
    if (count < 2) return;
    for (int i = 0; i < count; ++i) {
        // The first layer at full weight wins and the other weights at this texel are ignored. For
        // weights made from bytes this means 255, as 254 / 255 is already 0.996. With three layers
        // and layer 1 full, the shares are 0 and 1.
        if (std::fabs(weights[i] - 1.0) < 0.001f) {
            for (int j = 0; j < count - 1; ++j) shares[j] = j < i ? 0.0 : 1.0;
            return;
        }
    }
    double rest = 1.0;
    for (int k = count - 2; k >= 0; --k) {
        double share = 1.0 - weights[k + 1] / rest;
        // Happens when the weights from the top down to this layer sum to more than 1: for 0, 0.6,
        // 0.6 the second step gives 1 - 0.6 / 0.4 = -0.5. Taken as it is, it would make rest
        // negative and spoil the next quotient. In the stored byte 0.002 ends up as 0.
        if (share < 0.0) share = 0.002f;
        // Takes a negative weight to get here; those from PrepareAlphaMaps lie between 0 and 1.
        if (share > 1.0) share = 1.0;
        shares[k] = share;
        rest *= share;
    }
}

// Takes pointers to the references, as it swaps the images behind them. Not to be repeated on the
// same references: the shares of the first run would be read as weights.
bool PrepareAlphaMaps(const std::vector<utils::AutoRef<basic::l3Image>*>& images) {
    const size_t n = images.size();
    if (n == 0 || !*images[0] || (*images[0])->GetWidth() <= 0 || (*images[0])->GetHeight() <= 0) {
        kernel::logInfo2("[TerrainMaterial::PrepareAlphaMaps] No layer 0 alpha image.\r\n");
        return false;
    }
    // Converts the caller's images in place and must come before the texels are read as bytes. The
    // last layer's image gets no other change.
    for (auto* image : images) {
        if (*image) (*image)->CastFormat(kFormatA8);
    }
    const int32_t width = (*images[0])->GetWidth();
    const int32_t height = (*images[0])->GetHeight();
    // Layer 0's size for every layer: others are resampled to it.
    std::vector<std::vector<uint8_t>> texels(n);
    for (size_t k = 0; k < n; ++k) {
        // Packed copies without row padding, so one index p addresses the same texel in all
        // layers. The zero fill is the weight of a layer that is skipped below.
        texels[k].assign(size_t(width) * size_t(height), 0);
        basic::l3Image* image = images[k]->get();
        if (!image || image->GetWidth() <= 0 || image->GetHeight() <= 0 || !image->GetPixels()) continue;
        const int32_t sw = image->GetWidth(), sh = image->GetHeight();
        const uint32_t pitch = image->GetPitch();
        for (int32_t y = 0; y < height; ++y) {
            // Nearest texel by integer scaling: from 64 source rows to 128, row 127 reads row 63.
            // The quotient stays below sh because y is below height; the 64-bit product cannot
            // overflow.
            const int32_t sy = int32_t(int64_t(y) * sh / height);
            for (int32_t x = 0; x < width; ++x) {
                const int32_t sx = int32_t(int64_t(x) * sw / width);
                texels[k][size_t(y) * size_t(width) + size_t(x)] = image->GetPixels()[size_t(sy) * pitch + size_t(sx)];
            }
        }
    }
    // A single layer has nothing to blend with; the conversion above is all it needs.
    if (n == 1) return true;
    // All new images exist before a reference is replaced, so a failure here leaves the caller
    // with its own images, already converted to 8-bit alpha.
    std::vector<utils::AutoRef<basic::l3Image>> prepared(n - 1);
    for (auto& image : prepared) {
        image = utils::AutoRef<basic::l3Image>(kernel::l3Kernel_CreateObject(basic::l3Image::scriptClassName()));
        if (!image || !image->Init(width, height, kFormatA8)) {
            kernel::logInfo2("[TerrainMaterial::PrepareAlphaMaps] Cannot create an alpha image.\r\n");
            return false;
        }
    }
    std::vector<double> weights(n), shares(n - 1);
    const size_t count = size_t(width) * size_t(height);
    for (size_t p = 0; p < count; ++p) {
        for (size_t k = 0; k < n; ++k) weights[k] = texels[k][p] / 255.0;
        ComputeBlendShares(weights.data(), static_cast<int>(n), shares.data());
        for (size_t k = 0; k + 1 < n; ++k) {
            const uint32_t pitch = prepared[k]->GetPitch();
            // p is split back into row and column because the image's pitch may exceed its width.
            // The cast cuts the fraction off: 0.625 x 255 = 159.375 is stored as 159.
            prepared[k]->GetPixels()[(p / size_t(width)) * pitch + p % size_t(width)] =
                static_cast<uint8_t>(shares[k] * 255.0);
        }
    }
    for (size_t k = 0; k + 1 < n; ++k) *images[k] = prepared[k];
    return true;
}

ITexture* LoadTerrainTexture(IRenderDevice* device, const char* name, const char* path, uint32_t flags) {
    if (!device) return nullptr;
    ITexture* texture = device->LoadTexture(name, path, flags, -1);
    if (!texture) {
        if (auto* gl = dynamic_cast<glrender::IGLDevice*>(device)) texture = gl->LoadTextureFile(name, path, flags);
    }
    return texture;
}

// The returned map may be null, which mapName carries into the groups as a null name.
ITexMap* MakeTerrainTexMap(IRenderDevice* device, const TerrainTechniqueStyle& style, const char* textureName,
                           uint32_t address, bool addressW, int32_t minFilter, const math::mat44& matrix) {
    std::string name;
    if (style.shared) {
        name = std::string(textureName ? textureName : "") + "&Trn";
        // A found map is returned as it stands: the address modes, filter and matrix of this call
        // have no effect on it. The first caller for a texture name therefore sets them for all
        // later ones.
        if (ITexMap* found = device->LookupTexMap(name.c_str())) return found;
    }
    // An unnamed map gets a device-wide unique name here (as the devices
    // would), since groups refer to their maps by name.
    if (!style.shared) name = MakeResourceName(nullptr, nullptr);
    ITexMap* map = device->AllocTexMap(TEXMAP_NORMAL, name.c_str());
    if (!map) return nullptr;
    map->mipmap = 1;
    map->anisotropic = 1;
    map->hasTransform = 1;
    // Coordinates come from the vertex position through the matrix below, which is why the passes
    // ask for position and normal streams but no texture coordinates.
    map->coordSource = TEXTUREGEN_OBJECTSPACE;
    map->address[0] = address;
    map->address[1] = address;
    if (addressW) map->address[2] = address;
    map->filter[FILTER_MIN] = static_cast<uint32_t>(minFilter);
    map->filter[FILTER_MAG] = FILTER_LINEAR;
    // Copies as many bytes as the map's matrix has, so both matrices must keep the same size and
    // layout.
    std::memcpy(map->textureMatrix, matrix.m, sizeof map->textureMatrix);
    if (textureName) map->SetTextureName(textureName);
    return map;
}

void BindTerrainGroups(IShader* shader, std::vector<utils::AutoRef<TexMapGroup>>& groups, bool addNormals) {
    if (!shader) return;
    for (size_t i = 0; i < groups.size() && static_cast<int>(i) < shader->GetPassCount(); ++i) {
        IShaderPass* pass = shader->GetPass(static_cast<int>(i));
        if (!pass) continue;
        // The groups are set on the shader itself. One shared by several patches therefore holds
        // those of the patch bound last.
        shader->SetTexMapGroup(static_cast<int>(i), groups[i].get());
        // Adds to the mask the pass was built with; repeating it changes nothing.
        if (addNormals) pass->desc.SetStreamMask(pass->desc.GetStreamMask() | STREAM_NORMAL);
    }
}

bool BuildTerrainTechnique(IRenderDevice* device, const TerrainTechniqueStyle& style,
                           const std::vector<TerrainTechniqueLayer>& layers, ITexture* lightTexture,
                           const math::mat44& detailMatrix, const math::mat44& lightMatrix, TerrainTechnique& out) {
    const DeviceCaps& caps = GetDeviceCaps();
    const size_t n = layers.size();
    if (!device || caps.textureUnits < 2 || n == 0) return false;
    const bool d3d = caps.isD3D9;
    // Counts 2n + 1 units even for one layer, whose pass has two stages. A Direct3D 9 device with
    // two units thus takes buildMultiPass for it, which also makes one pass.
    out.singlePass = d3d && caps.textureUnits >= 2 * n + 1 && 2 * n + 1 <= kMaxPassStages;

    // Texture maps.
    out.lightTextureName = lightTexture && lightTexture->GetName() ? lightTexture->GetName() : "";
    ITexMap* light = MakeTerrainTexMap(device, style, out.lightTextureName.c_str(), WRAP_CLAMPTOEDGE, true,
                                       FILTER_LINEAR_MIPMAP_NEAREST, lightMatrix);
    // Entries stay null where a layer has no image or its texture could not be made. The groups
    // then hold a null name there and the stage order is kept.
    std::vector<ITexMap*> details(n, nullptr), alphas(n, nullptr);
    for (size_t k = 0; k < n; ++k) {
        math::mat44 scale, matrix;
        scale.setScale44(static_cast<float>(layers[k].tileU), static_cast<float>(layers[k].tileV), 1.0f);
        // The point meets the patch's matrix first, then the tiling.
        math::mat44::multiply44(matrix, scale, detailMatrix);
        details[k] = MakeTerrainTexMap(device, style, layers[k].textureName.c_str(), WRAP_REPEAT, false,
                                       FILTER_LINEAR_MIPMAP_LINEAR, matrix);
        // The last layer has no alpha map: n layers are joined by n - 1 blends, and alphas[k]
        // belongs to the blend of layer k + 1 over the layers up to k.
        if (k + 1 == n || !layers[k].alphaImage) continue;
        basic::l3Image* image = layers[k].alphaImage;
        utils::AutoRef<ITexture> texture(device->AllocateTexture(nullptr, image->GetPixels(), image->GetWidth(),
                                                                 image->GetHeight(), 0, image->GetFormat(),
                                                                 d3d ? 130u : 128u));
        if (!texture) continue;
        // The texture map is given the texture's name, not this reference, so the owner of the
        // technique has to keep the list as long as the maps are in use.
        out.createdTextures.push_back(texture);
        alphas[k] = MakeTerrainTexMap(device, style, texture->GetName(), WRAP_CLAMPTOEDGE, false,
                                      FILTER_LINEAR_MIPMAP_LINEAR, detailMatrix);
    }

    // The shader, unless a patch with as many layers made it already.
    bool existed = false;
    out.shader = makeShader(device, style, out.singlePass ? "MT$" : "MP$", n, existed);
    if (!out.shader) return false;
    if (!existed) {
        if (out.singlePass) {
            buildSinglePass(out.shader, style, n);
        } else {
            buildMultiPass(out.shader, style, n, d3d);
        }
    }
    kernel::logInfo(out.singlePass ? "using multi tex\n" : "using multi pass\n");

    // Groups, one per pass.
    out.groups.clear();
    // Both builders make a single pass for one layer, so this case comes before the test for
    // singlePass.
    if (n == 1) {
        out.groups.push_back(makeGroup({mapName(details[0]), mapName(light)}));
    } else if (out.singlePass) {
        std::vector<const char*> maps{mapName(details[0])};
        for (size_t k = 0; k + 1 < n; ++k) {
            maps.push_back(mapName(alphas[k]));
            maps.push_back(mapName(details[k + 1]));
        }
        maps.push_back(mapName(light));
        out.groups.push_back(makeGroup(maps));
    } else {
        out.groups.push_back(makeGroup({mapName(details[0])}));
        for (size_t i = 1; i < n; ++i) out.groups.push_back(makeGroup({mapName(alphas[i - 1]), mapName(details[i])}));
        out.groups.push_back(makeGroup({mapName(light)}));
        // The fog pass reads no texture. Its group fills the last place so that there are as many
        // groups as passes.
        out.groups.push_back(makeGroup({mapName(light)}));
    }
    return true;
}

// The values follow the declaration order of TerrainTechniqueStyle; a field inserted there shifts
// them here and in MaterialSetStyle.
const TerrainTechniqueStyle& PatchMaterialStyle() {
    static const TerrainTechniqueStyle style{false, false, false, false, true, 128};
    return style;
}

const TerrainTechniqueStyle& MaterialSetStyle() {
    // Leaves bindAddsNormals off, so binding does not alter the stream masks of the shared
    // shaders; d3dLayerNormals asks for the normals when the passes are built.
    static const TerrainTechniqueStyle style{true, true, true, true, false, 144};
    return style;
}

// ---- TerrainPatchMaterial ----

TerrainPatchMaterial::TerrainPatchMaterial() {
    // With identity matrices object-space positions serve as texture coordinates directly. Other
    // matrices must be set before build, which copies them into the texture maps.
    detailMatrix.setIdentity();
    lightMatrix.setIdentity();
}

TerrainPatchMaterial::~TerrainPatchMaterial() {
    auto* device = dynamic_cast<IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    // The style of this material is not shared, so the shader belongs to this patch alone and can
    // be freed with it. If no device is found, the pointer is just dropped.
    if (device && shader) device->FreeShader(shader);
    shader = nullptr;
}

// Call order is blend order: the first layer is the base and sets the size of the alpha maps.
// build converts the image passed in and, for layers before the last, then puts a new one in its
// place.
void TerrainPatchMaterial::addLayer(basic::l3Image* alphaImage, const char* textureFile, int32_t tileU,
                                    int32_t tileV) {
    TerrainMaterialLayer layer;
    layer.tileU = tileU;
    layer.tileV = tileV == 0 ? tileU : tileV;
    layer.alphaMap = alphaImage;
    layer.textureFile = textureFile ? textureFile : "";
    layers.push_back(std::move(layer));
}

bool TerrainPatchMaterial::build(IRenderDevice* device) {
    if (!device || GetDeviceCaps().textureUnits < 2) return false;
    if (layers.empty()) {
        kernel::logInfo2("[TerrainPatchMaterial::build] The patch has no layers.\r\n");
        return false;
    }
    // Pointers into layers: the vector must not grow until PrepareAlphaMaps has returned.
    std::vector<utils::AutoRef<basic::l3Image>*> images;
    for (TerrainMaterialLayer& layer : layers) images.push_back(&layer.alphaMap);
    if (!PrepareAlphaMaps(images)) return false;
    std::vector<TerrainTechniqueLayer> built;
    for (TerrainMaterialLayer& layer : layers) {
        // The file path doubles as the texture's name, so a file the device already knows is not
        // loaded twice. The result is not looked at: a detail texture that fails to load does not
        // stop the build.
        if (!device->LookupTexture(layer.textureFile.c_str()))
            LoadTerrainTexture(device, layer.textureFile.c_str(), layer.textureFile.c_str(), 128);
        built.push_back({layer.textureFile, layer.tileU, layer.tileV, layer.alphaMap.get()});
    }
    TerrainTechnique technique;
    const bool made = BuildTerrainTechnique(device, PatchMaterialStyle(), built, lightTexture.get(), detailMatrix,
                                            lightMatrix, technique);
    // Taken over even if the technique was not made: shader is then null, and textures created
    // before the failure still get an owner.
    shader = technique.shader;
    groups = std::move(technique.groups);
    lightTextureName = technique.lightTextureName;
    alphaTextures = std::move(technique.createdTextures);
    if (made) BindTerrainGroups(shader, groups, PatchMaterialStyle().bindAddsNormals);
    return made;
}

}  // namespace vexel::engine::landscape
