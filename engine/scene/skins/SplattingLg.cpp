/*
 * Builds the terrain material of one patch from up to four detail layers. GetSkin gives null until
 * the alpha images have loaded, then reduces each to bytes, uploads them singly and packed
 * together, and hands texture names and matrices to the Lua constructor for that layer count. The
 * image checks all come before the first texture is allocated, so a patch that is still loading
 * costs no device work. getCachedSkin passes the object's own members to GetSkin, which keeps the
 * images and textures referenced there between calls.
 */
#include "engine/scene/skins/SplattingLg.h"

#include <array>
#include <cstring>

#include "basic/image/PixelFormat.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/luahost/LoadTable.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// 32 * 32 = 1024 texels, so an AlphaMap takes 1024 bytes and the packed texture 4096.
constexpr int32_t kTexels = SplattingLg::kAlphaSize * SplattingLg::kAlphaSize;
constexpr int32_t kFormatA8 = basic::A8;
constexpr int32_t kFormatARGB = 0;
constexpr uint32_t kAlphaTextureFlags = 130;
constexpr int32_t kTerrainMaterialType = 4;

using AlphaMap = std::array<uint8_t, kTexels>;

// Requests the missing alpha images; true when every one from layer 1 on
// has loaded.
bool checkAlphaImages(std::vector<DetailLayer>& layers) {
    bool ready = true;
    // The loop goes on past a layer that is not ready, so a single call requests every missing
    // image. Layer 0 is the base layer and needs no alpha map.
    for (size_t i = 1; i < layers.size(); ++i) {
        DetailLayer& layer = layers[i];
        if (!layer.alphaImage)
            layer.alphaImage = kernel::l3Kernel_LoadResource("l3Image", layer.alphaImageName.c_str(), true, 0, false);
        if (!layer.alphaImage || !layer.alphaImage->ensureLoaded()) ready = false;
    }
    return ready;
}

// The alpha map of one layer: a 32 x 32 image of one byte per texel as it
// is, another 32 x 32 format by its alpha (or, without alpha, its red,
// which is the grey of a grey image). Other sizes are refused.
bool readAlphaMap(const DetailLayer& layer, AlphaMap& out) {
    // Relies on checkAlphaImages having returned true for these layers, which means the image is
    // present and loaded.
    basic::l3Image& image = *layer.alphaImage;
    const int32_t format = image.GetFormat();
    const basic::PixelFormatDesc* desc = basic::GetPixelFormatDesc(format);
    const uint8_t* pixels = image.GetPixels();
    if (image.GetWidth() != SplattingLg::kAlphaSize || image.GetHeight() != SplattingLg::kAlphaSize || !desc ||
        desc->bitsPerPixel == 0 || !pixels) {
        kernel::logInfo("[SplattingLg::GetSkin] alpha image %s is %dx%d, not a 32x32 image\r\n",
                        layer.alphaImageName.c_str(), image.GetWidth(), image.GetHeight());
        return false;
    }
    const uint32_t pitch = image.GetPitch();
    const uint32_t bytes = desc->bitsPerPixel / 8;
    for (int32_t y = 0; y < SplattingLg::kAlphaSize; ++y) {
        // Source rows are stepped by the image's pitch, while out has no gaps between rows: texel
        // x = 3, y = 2 lands at 2 * 32 + 3 = 67.
        const uint8_t* row = pixels + size_t(y) * pitch;
        for (int32_t x = 0; x < SplattingLg::kAlphaSize; ++x) {
            uint8_t& texel = out[size_t(y * SplattingLg::kAlphaSize + x)];
            if (format == basic::A8 || format == basic::L8) {
                texel = row[x];
                continue;
            }
            uint8_t rgba[4];
            basic::UnpackPixel(format, row + size_t(x) * bytes, rgba);
            texel = desc->alphaMask != 0 ? rgba[3] : rgba[0];
        }
    }
    return true;
}

// The layer's texture matrix: the patch matrix, then a scale by the tile
// count in u and v (row vectors: the point meets the patch matrix first).
math::mat44 layerMatrix(const math::mat44& patch, int32_t tile) {
    math::mat44 out = patch;
    // Scaling the first two columns equals multiplying by a scale matrix on the right. With tile
    // 8, a point the patch matrix sends to u = 0.25 comes out at u = 2.
    for (int row = 0; row < 4; ++row) {
        out.m[row * 4 + 0] *= static_cast<float>(tile);
        out.m[row * 4 + 1] *= static_cast<float>(tile);
    }
    return out;
}

// A missing texture or name becomes an empty string, because lua_pushstring turns a null pointer
// into nil and that would leave a hole in the name table.
const char* textureName(glrender::ITexture* texture) {
    const char* name = texture ? texture->GetName() : nullptr;
    return name ? name : "";
}

}  // namespace

bool SplattingLg::setup(const std::vector<DetailLayer>& detail, void* terrainOwner, glrender::ITexture* map,
                        const math::mat44& first, const math::mat44& second) {
    layers = detail;
    owner = terrainOwner;
    lightmap = map;
    firstMatrix = first;
    secondMatrix = second;
    return true;
}

Skin2* SplattingLg::getCachedSkin(glrender::IRenderDevice* device) {
    // GetSkin fills in the layers in place, so images requested by an unsuccessful call are still
    // held when the next call tries again.
    if (!cachedSkin) cachedSkin = GetSkin(device, layers, firstMatrix, secondMatrix, packedAlpha, lightmap, false);
    return cachedSkin.get();
}

utils::AutoRef<Skin2> SplattingLg::GetSkin(glrender::IRenderDevice* device, std::vector<DetailLayer>& layers,
                                           const math::mat44& first, const math::mat44& second,
                                           utils::AutoRef<glrender::ITexture>& packedAlpha,
                                           utils::AutoRef<glrender::ITexture>& lightmap, bool flag) {
    const size_t n = layers.size();
    if (n > static_cast<size_t>(kMaxLayers)) return nullptr;
    if (n >= 2) {
        if (!checkAlphaImages(layers)) return nullptr;
        // Slot 0 stays unused so that maps and layers share one index.
        std::vector<AlphaMap> maps(n);
        for (size_t i = 1; i < n; ++i)
            if (!readAlphaMap(layers[i], maps[i])) return nullptr;
        // Only two or more layers need the device; a single layer has no textures to allocate.
        if (!device) return nullptr;
        for (size_t i = 1; i < n; ++i)
            layers[i].alphaTexture = device->AllocateTexture(nullptr, maps[i].data(), kAlphaSize, kAlphaSize, 1,
                                                             kFormatA8, kAlphaTextureFlags);
        // Bytes 0, 1, 2 of each texel from layers 3, 2, 1: blue, green and
        // red of the 32-bit ARGB texel. Absent layers and byte 3 stay zero.
        std::vector<uint8_t> packed(size_t(kTexels) * 4, 0);
        for (int32_t k = 0; k < kTexels; ++k) {
            // For texel 5, layer 2 writes byte 5 * 4 + 1 = 21.
            for (size_t layer = 1; layer < n; ++layer) packed[size_t(k) * 4 + (3 - layer)] = maps[layer][size_t(k)];
        }
        packedAlpha = device->AllocateTexture(nullptr, packed.data(), kAlphaSize, kAlphaSize, 1, kFormatARGB,
                                              kAlphaTextureFlags);
    }
    utils::AutoRef<Skin2> skin(kernel::l3Kernel_CreateObject("Skin2"));
    if (!skin) return nullptr;
    skin->_nType = kTerrainMaterialType;
    // Without layers the result is a bare material of the terrain type, and no constructor runs.
    if (n == 0) return skin;
    const bool called = kernel::guardedLuaCall("SplattingLg::GetSkin", false, [&](lua_State* L) {
        luabind::object table = PrepareLoad();
        // The skin is not among the call's arguments; it is published in the load table, which
        // must happen before the constructor runs.
        if (luabind::type(table) == LUA_TTABLE) table["skin2"] = skin.get();
        const std::string function = "createSkin2_TerrainD" + std::to_string(n);
        lua_getglobal(L, function.c_str());
        if (!lua_isfunction(L, -1)) return false;
        // The pointers are borrowed from the layers and textures, which outlive this block. The
        // order is details, single alpha maps, packed map, lightmap: three layers give 3 + 2 + 1 +
        // 1 = 7 names, one layer gives 2.
        std::vector<const char*> names;
        for (size_t i = 0; i < n; ++i) names.push_back(layers[i].textureName.c_str());
        for (size_t i = 1; i < n; ++i) names.push_back(textureName(layers[i].alphaTexture.get()));
        if (n >= 2) names.push_back(textureName(packedAlpha.get()));
        names.push_back(textureName(lightmap.get()));
        lua_newtable(L);
        for (size_t i = 0; i < names.size(); ++i) {
            lua_pushstring(L, names[i]);
            // Lua arrays start at 1. The table sits at -2 because the string was just pushed above
            // it, and lua_rawseti pops that string.
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        // A single layer is tiled from the first matrix. With more layers the tiling starts from
        // the second, and the first is passed as an argument of its own.
        const math::mat44& patch = n == 1 ? first : second;
        for (size_t i = 0; i < n; ++i) luabind::object(L, layerMatrix(patch, layers[i].tile)).push(L);
        // The count must match what was pushed: the name table, n layer matrices, the first matrix
        // when n is at least 2, the second matrix and the flag. That makes 4 for one layer and 7
        // for three.
        int arguments = 1 + static_cast<int>(n);
        if (n >= 2) {
            luabind::object(L, first).push(L);
            ++arguments;
        }
        luabind::object(L, second).push(L);
        lua_pushboolean(L, flag);
        arguments += 2;
        if (lua_pcall(L, arguments, 0, 0) != 0) {
            // The material keeps what the constructor built before failing.
            kernel::logInfo("[LUA]error occurred when call %s. bug: %s !\r\n", "SplattingLg::GetSkin",
                            lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
        }
        return true;
    });
    if (!called) return nullptr;
    return skin;
}

}  // namespace vexel::engine
