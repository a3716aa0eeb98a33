// Drawing of Nparticlesystem2: camera-facing quads, the back-to-front radix
// sort, the dynamic buffers, and the device objects behind the one indexed
// draw (texture, texture map, shader with one pass).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/ImageResource.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Log.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

using namespace glrender;

// One value serves three places: the format the coordinate stream is allocated with, the mask of
// streams Render keeps, and the stream mask of the textured pass. They have to stay equal, or the
// pass would ask for coordinates under a format that Render does not bind.
constexpr uint32_t kTexCoordFormat = TexCoordMask(0, 2);
// How long the texture's image may take to load.
constexpr uint32_t kImageWaitMs = 10000;

// The first name of the pattern, counting from 0, that the device does not
// know yet.
template <class Known>
std::string firstFreeName(const char* pattern, Known known) {
    // The pattern must hold one integer conversion and fit 64 bytes with its number; without a
    // changing number the loop would try the same taken name for ever. If "$PS2Shader0" and
    // "$PS2Shader1" are known, the result is "$PS2Shader2".
    char name[64];
    for (int32_t i = 0;; ++i) {
        std::snprintf(name, sizeof name, pattern, i);
        if (!known(name)) return name;
    }
}

// A particle's four colour bytes as one vertex colour in the order the
// active device reads (OpenGL: red first in memory; Direct3D 9: 0xAARRGGBB).
uint32_t vertexColour(const ScriptParticle& p) {
    // With alpha 0x80, red 0xFF, green 0x40 and blue 0x10 this branch gives 0x80FF4010 and the one
    // below 0x801040FF, whose bytes lie in little-endian memory as FF 40 10 80.
    if (useDirect3D9) {
        return uint32_t(p.alpha) << 24 | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | uint32_t(p.blue);
    }
    return uint32_t(p.alpha) << 24 | uint32_t(p.blue) << 16 | uint32_t(p.green) << 8 | uint32_t(p.red);
}

// Indices one quad takes: OpenGL draws a list of quads from four; the
// Direct3D 9 device draws a list of quads as a triangle list and reads six
// (two triangles, 0 1 2 and 0 2 3).
int32_t indicesPerQuad() { return useDirect3D9 ? 6 : 4; }

// Float bits whose unsigned order is the float order (negatives flipped).
uint32_t sortableBits(float key) {
    uint32_t bits;
    // Copying the bytes reads the bits without the aliasing violation a pointer cast would be.
    std::memcpy(&bits, &key, sizeof bits);
    // Among negatives a larger magnitude means a smaller value, so all their bits are inverted;
    // the others only get the top bit set, which lifts them above the negatives. -2.0 (0xC0000000)
    // becomes 0x3FFFFFFF, -1.0 becomes 0x407FFFFF and 1.0 becomes 0xBF800000, in rising order.
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

}  // namespace

// ---------------------------------------------------------------- quads

bool Nparticlesystem2::BeginRender(IRenderDevice* device) {
    // Vertices are built in live-list order and only the indices follow the depth order, so
    // sorting moves no vertex data. The zero test also covers sortByKey, which reads its first key
    // without checking for one.
    if (!device || liveCount_ == 0) return false;
    const uint32_t count = liveCount_;
    const size_t vertices = size_t(count) * 4;
    sortKeys_.resize(count);
    positions.resize(vertices);
    texCoords2[0].resize(vertices);
    colors.resize(vertices);
    const size_t perQuad = size_t(indicesPerQuad());
    indices.resize(size_t(count) * perQuad);

    // The camera's axes and position in the node's local space; a device
    // that does not answer a kind leaves the identity.
    mat44 m, inverse, answer;
    // The call writes into a separate matrix that is copied only on success, so a refused call
    // cannot disturb the starting value of m or inverse.
    if (device->GetTransform(TRANSFORM_WORLDVIEW, answer)) m = answer;
    if (device->GetTransform(TRANSFORM_INVERSE_WORLDVIEW, answer)) inverse = answer;
    // The translation part of the inverse world-view matrix is where the view-space origin lands
    // in local space, which is the eye.
    const vec3 eye(inverse.m[12], inverse.m[13], inverse.m[14]);
    // Local x, y and z add to view-space x with the weights m[0], m[4] and m[8], so these three
    // form the local direction in which view x grows. The next two lines do the same for view y
    // and z.
    const vec3 right(m.m[0], m.m[4], m.m[8]);
    const vec3 up(m.m[1], m.m[5], m.m[9]);
    const vec3 view(m.m[2], m.m[6], m.m[10]);

    // The order matches the four positions written below: lower left, lower right, upper right,
    // upper left. The second coordinate is 1 at the lower edge and 0 at the upper one.
    static const math::vec2 kCorners[4] = {math::vec2(0.0f, 1.0f), math::vec2(1.0f, 1.0f), math::vec2(1.0f, 0.0f),
                                           math::vec2(0.0f, 0.0f)};
    uint32_t i = 0;
    // Both limits are needed: the arrays were sized from liveCount_, so a longer list must not
    // write past their end, and a shorter one ends at its null link.
    for (const ScriptParticle* p = live_; p && i < count; p = p->next, ++i) {
        vec3 r, u;
        // Without rotation the general formula would give the same vectors with a cosine of 1 and
        // a sine of 0, so the trigonometry is skipped.
        if (p->rotation == 0.0f) {
            r = right.scaled3(p->sizeX);
            u = up.scaled3(p->sizeY);
        } else {
            const float cs = std::cos(p->rotation), sn = std::sin(p->rotation);
            for (int k = 0; k < 3; ++k) {
                // The axes are turned in the plane of the quad first and scaled afterwards, so
                // each size follows its own turned side. At a quarter turn r is up times sizeX and
                // u is minus right times sizeY.
                r.m[k] = (right.m[k] * cs + up.m[k] * sn) * p->sizeX;
                u.m[k] = (up.m[k] * cs - right.m[k] * sn) * p->sizeY;
            }
        }
        const size_t v = size_t(i) * 4;
        for (int k = 0; k < 3; ++k) {
            const float c = p->position.m[k];
            // The sizes are half extents, because each corner lies one r and one u away from the
            // centre: with a right axis of length 1, a sizeX of 2 gives a quad 4 units wide.
            positions[v].m[k] = c - r.m[k] - u.m[k];
            positions[v + 1].m[k] = c + r.m[k] - u.m[k];
            positions[v + 2].m[k] = c + r.m[k] + u.m[k];
            positions[v + 3].m[k] = c - r.m[k] + u.m[k];
        }
        const uint32_t colour = vertexColour(*p);
        for (int corner = 0; corner < 4; ++corner) {
            texCoords2[0][v + corner] = kCorners[corner];
            colors[v + corner] = colour;
        }
        float depth = 0.0f;
        for (int k = 0; k < 3; ++k) depth += (eye.m[k] - p->position.m[k]) * view.m[k];
        // The farthest particle gets the smallest key and so comes first in the ascending sort:
        // depth 50 gives 99949 and depth 10 gives 99989. The absolute value makes the sign of the
        // view axis irrelevant. Floats between 65536 and 131072 are 1/128 apart, so particles
        // closer in depth than that may share a key and keep their list order.
        sortKeys_[i] = 99999.0f - std::fabs(depth);
    }

    // The buffers must exist before the uploads below; on failure the caller gets false and the
    // arrays just filled stay unused.
    if (!ensureBuffers(device)) return false;
    sortByKey();
    static const uint16_t kQuadCorners[4] = {0, 1, 2, 3};
    static const uint16_t kTriangleCorners[6] = {0, 1, 2, 0, 2, 3};
    const uint16_t* corners = perQuad == 4 ? kQuadCorners : kTriangleCorners;
    for (uint32_t j = 0; j < count; ++j) {
        // Each sorted entry names a particle, whose four vertices start at four times its
        // position. Entry 5 gives first = 20, hence indices 20 21 22 23 for a quad list, or 20 21
        // 22 20 22 23 for two triangles.
        const uint16_t first = static_cast<uint16_t>(sortOrder_[j] * 4);
        for (size_t k = 0; k < perQuad; ++k) indices[size_t(j) * perQuad + k] = uint16_t(first + corners[k]);
    }
    if (void* target = indexArray->Lock(LOCK_WRITEONLY)) {
        std::memcpy(target, indices.data(), indices.size() * sizeof(uint16_t));
        indexArray->Unlock();
    }
    indexArray->ClearLost();
    // The sizes are in bytes and cover the live particles only; the buffers may hold room for the
    // full capacity.
    positionStream->UpdateData(positions.data(), int32_t(vertices * sizeof(vec3)));
    texCoordStreams[0]->UpdateData(texCoords2[0].data(), int32_t(vertices * sizeof(math::vec2)));
    colorStream->UpdateData(colors.data(), int32_t(vertices * sizeof(uint32_t)));
    return true;
}

// Stable least-significant-digit radix sort of the keys, 11 bits a pass:
// sortOrder_ lists live-list positions by ascending key, equal keys in
// live-list order.
void Nparticlesystem2::sortByKey() {
    const size_t count = sortKeys_.size();
    sortOrder_.resize(count);
    sortScratch_.resize(count);
    sortBits_.resize(count);
    sortBitsScratch_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        // The order starts as the plain list and travels with the bits through each pass, so
        // sortKeys_ itself is left unchanged.
        sortOrder_[i] = uint32_t(i);
        sortBits_[i] = sortableBits(sortKeys_[i]);
    }
    constexpr int kDigitBits = 11;
    constexpr uint32_t kBuckets = 1u << kDigitBits;
    uint32_t histogram[kBuckets];
    // The shifts are 0, 11 and 22, so three passes cover all 32 bits; the last digit has only the
    // 10 bits that remain.
    for (int shift = 0; shift < 32; shift += kDigitBits) {
        std::memset(histogram, 0, sizeof histogram);
        for (size_t i = 0; i < count; ++i) ++histogram[(sortBits_[i] >> shift) & (kBuckets - 1)];
        // A digit on which every key agrees moves nothing.
        if (histogram[(sortBits_[0] >> shift) & (kBuckets - 1)] == count) continue;
        uint32_t total = 0;
        // The counts become the first output slot of each bucket: counts 3, 0, 2 turn into 0, 3,
        // 3.
        for (uint32_t& bucket : histogram) {
            const uint32_t n = bucket;
            bucket = total;
            total += n;
        }
        // Going forward and raising the slot after each use keeps equal digits in their former
        // order. The later passes rely on this, as they must not undo the order made by the lower
        // digits.
        for (size_t i = 0; i < count; ++i) {
            const uint32_t slot = histogram[(sortBits_[i] >> shift) & (kBuckets - 1)]++;
            sortScratch_[slot] = sortOrder_[i];
            sortBitsScratch_[slot] = sortBits_[i];
        }
        // After the swap the result is in sortOrder_ whether or not other passes are skipped.
        // Order and bits have to be swapped together, or the next pass would read digits belonging
        // to other particles.
        sortOrder_.swap(sortScratch_);
        sortBits_.swap(sortBitsScratch_);
    }
}

bool Nparticlesystem2::ensureBuffers(IRenderDevice* device) {
    // Room is made for the whole capacity, so a live count that rises within it does not force new
    // buffers.
    const uint32_t needed = std::max(getCapacity(), liveCount_);
    const int32_t perQuad = indicesPerQuad();
    // The second test catches an index buffer made for fewer indices per quad than are needed now:
    // 100 particles at four each have 400 indices, while six each take 600.
    const bool tooSmall = bufferParticles_ < liveCount_ ||
                          (indexArray && indexArray->GetIndexCount() < int32_t(bufferParticles_) * perQuad);
    // All four buffers are replaced together, since one particle count, bufferParticles_,
    // describes their size. The null pointers then lead into the allocation below.
    if (positionStream && tooSmall) {
        device->FreeVertexArray(positionStream);
        device->FreeVertexArray(texCoordStreams[0]);
        device->FreeVertexArray(colorStream);
        device->FreeIndexArray(indexArray);
        positionStream = texCoordStreams[0] = colorStream = nullptr;
        indexArray = nullptr;
        bufferParticles_ = 0;
    }
    if (!positionStream && needed > 0) {
        const int32_t vertices = int32_t(needed * 4);
        positionStream = device->AllocVertexArray(kStreamPosition, vertices, USAGE_DYNAMIC);
        texCoordStreams[0] = device->AllocVertexArray(kTexCoordFormat, vertices, USAGE_DYNAMIC);
        colorStream = device->AllocVertexArray(kStreamColor0, vertices, USAGE_DYNAMIC);
        indexArray = device->AllocIndexArray(int32_t(needed) * perQuad, USAGE_DYNAMIC);
        bufferParticles_ = needed;
    }
    // From here on the set is complete or absent as a whole, which is why Render can test just two
    // of the four pointers.
    if (positionStream && texCoordStreams[0] && colorStream && indexArray) return true;
    // A partial set is of no use: give back what was made and try again at
    // the next draw.
    if (positionStream) device->FreeVertexArray(positionStream);
    if (texCoordStreams[0]) device->FreeVertexArray(texCoordStreams[0]);
    if (colorStream) device->FreeVertexArray(colorStream);
    if (indexArray) device->FreeIndexArray(indexArray);
    positionStream = texCoordStreams[0] = colorStream = nullptr;
    indexArray = nullptr;
    bufferParticles_ = 0;
    kernel::logError("[Nparticlesystem2::ensureBuffers] the device made no buffers for %u particles.\r\n", needed);
    return false;
}

void Nparticlesystem2::Render(IRenderDevice* device) {
    // Needs a BeginRender that returned true before it, as that call fills the buffers drawn here.
    if (!device || liveCount_ == 0 || !positionStream || !indexArray) return;
    const bool textured = skin_ && skin_->getTexMapGroupCount() > 0;
    const uint32_t keep = kStreamPosition | kStreamColor0 | (textured ? kTexCoordFormat : 0u);
    // Stream kinds outside the mask are given a null source first, so that arrays bound by an
    // earlier draw do not take part in this one.
    device->SetStreamSource(nullptr, ~keep);
    device->SetStreamSource(positionStream, 0);
    device->SetStreamSource(colorStream, 0);
    if (textured) device->SetStreamSource(texCoordStreams[0], 0);
    device->SetShader(shader_);
    // The count is in quads, not indices, and limits the draw to the live part of buffers that may
    // be larger. The last argument carries the number createdMs itself, cast to a pointer type; it
    // is not an address to read through.
    device->RenderStreamsIndexed(indexArray, PRIM_QUADS, int32_t(liveCount_), 0,
                                 reinterpret_cast<void*>(uintptr_t(createdMs)));
}

// ---------------------------------------------------------------- device objects

void Nparticlesystem2::refreshDeviceObjects(IRenderDevice* device) {
    if (!device) return;
    // Both flags change before the work starts, so they read as done even if a step below fails.
    // The three steps have to run in this order: the map needs texture_, and the pass reads the
    // group count that buildTextureMap sets on the skin.
    textureDirty_ = false;
    refreshed_ = true;
    loadTexture(device);
    buildTextureMap(device);
    buildPass(device);
}

void Nparticlesystem2::loadTexture(IRenderDevice* device) {
    // Clearing the name takes away the texture and its map; the particles are then drawn with
    // their vertex colours alone.
    if (textureName_.empty()) {
        if (texture_) releaseDeviceObjects(device);
        return;
    }
    utils::AutoRef<basic::l3Image> image(dynamic_cast<basic::l3Image*>(
        kernel::l3Kernel_LoadResource("l3Image", textureName_.c_str(), true, 0, true)));
    ImageResourceView view;
    const ImageResourceReader reader = GetImageResourceReader();
    // The first read finds the resource. If it has no pixels yet, this thread blocks until loading
    // ends or the time is up, and the second read then fetches the pixel pointer and size, which
    // the first could not give. The last tests reject an empty image.
    const bool loaded = image && reader && reader(image.get(), view) && view.resource &&
                        (view.pixels || view.resource->waitLoaded(kImageWaitMs)) && reader(image.get(), view) &&
                        view.pixels && view.width > 0 && view.height > 0;
    if (!loaded) {
        kernel::logError("[Nparticlesystem2::loadTexture] image %s did not load.\r\n", textureName_.c_str());
        // A failed load also drops the texture of the previous name, so no old picture stays on
        // the particles.
        releaseDeviceObjects(device);
        return;
    }
    // The Direct3D 9 device stores both 32-bit orders as 0xAARRGGBB (blue
    // first in memory): red-first images are handed over with red and blue
    // exchanged, as the blue-first format.
    std::vector<uint8_t> swapped;
    if (useDirect3D9 && view.format == basic::RGBA8888) {
        const auto* source = static_cast<const uint8_t*>(view.pixels);
        // The exchange works on a copy, leaving the loaded image as it is for other users. The
        // bytes 10 20 30 40 become 30 20 10 40. The vector is declared outside this block because
        // view.pixels points into it until the upload.
        swapped.assign(source, source + size_t(view.width) * size_t(view.height) * 4);
        for (size_t i = 0; i < swapped.size(); i += 4) std::swap(swapped[i], swapped[i + 2]);
        view.pixels = swapped.data();
        view.format = basic::BGRA8888;
    }
    if (texture_) {
        // Refilled in place: an image of the texture's size is updated (the
        // Direct3D 9 textures take no new level 0), another one reloaded.
        const bool sameSize =
            texture_->GetWidth() == uint32_t(view.width) && texture_->GetHeight() == uint32_t(view.height);
        // On success the texture object stays the same, so texMap_ goes on pointing to the right
        // one and needs no change.
        if ((sameSize && texture_->UpdateTexImage(view.pixels, 0, 0, 0, view.width, view.height, 1, view.format)) ||
            texture_->LoadTexImage(view.pixels, view.width, view.height, 1, view.format)) {
            return;
        }
        // One that takes neither is made again, and its texture map with it.
        releaseDeviceObjects(device);
    }
    const std::string name = firstFreeName("$PS2Texture%d", [&](const char* n) { return device->LookupTexture(n); });
    texture_.reset(device->AllocateTexture(name.c_str(), view.pixels, view.width, view.height, 1, view.format,
                                           TEXFLAG_TEX2D));
    if (!texture_) {
        kernel::logError("[Nparticlesystem2::loadTexture] texture %s could not be made.\r\n", name.c_str());
        releaseDeviceObjects(device);
    }
}

void Nparticlesystem2::buildTextureMap(IRenderDevice* device) {
    // Without a texture the group count must end at 0, because buildPass takes that count as its
    // sign to draw untextured.
    if (!texture_) {
        if (texMap_) {
            releaseDeviceObjects(device);
        } else if (skin_) {
            skin_->setTexMapGroupCount(0);
        }
        return;
    }
    if (!texMap_) {
        const std::string name = firstFreeName("$PS2Texmap%d", [&](const char* n) { return device->LookupTexMap(n); });
        ITexMap* map = device->AllocTexMap(TEXMAP_NORMAL, name.c_str());
        if (!map) {
            kernel::logError("[Nparticlesystem2::buildTextureMap] texture map %s could not be made.\r\n",
                             name.c_str());
            return;
        }
        // Clamping keeps linear filtering at the border of a quad from mixing in texels of the
        // opposite edge.
        map->address[0] = map->address[1] = WRAP_CLAMPTOEDGE;
        map->filter[0] = FILTER_LINEAR;
        map->filter[1] = FILTER_LINEAR_MIPMAP_LINEAR;
        map->coordSource = TEXTUREGEN_IDENTITY;
        map->anisotropic = 0;
        map->hasTransform = 0;
        map->SetTexture(texture_.get());
        texMap_.reset(map);
    }
    if (!skin_) return;
    // This runs on each refresh, even with an existing map, because releaseDeviceObjects sets the
    // count back to 0.
    skin_->setTexMapGroupCount(1);
    if (TexMapGroup* group = skin_->getTexMapGroup(0)) {
        group->SetlayerCount(1);
        group->Setlayer(0, texMap_->GetName());
        group->SetLayerMap(0, texMap_.get());
    }
}

// The pass's texture stage: on with the skin's group, or off.
void Nparticlesystem2::setPassStage(bool textured) {
    // Does nothing before a shader with a pass exists, so releaseDeviceObjects can call it at any
    // time. A call with textured set needs a skin, which is read without a check below.
    if (!shader_ || shader_->GetPassCount() == 0) return;
    IShaderPass* pass = shader_->GetPass(0);
    if (!pass) return;
    if (textured) {
        pass->desc.SetStreamMask(kStreamPosition | kStreamColor0 | kTexCoordFormat);
        pass->desc.SetNumberStages(1);
        // The texel is multiplied by the vertex colour, and the same holds for alpha: a texel of
        // 0.5 with a vertex value of 0.5 gives 0.25.
        pass->desc.SetColorOp(0, TEXTUREOP_MODULATE, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, 1);
        pass->desc.SetAlphaOp(0, TEXTUREOP_MODULATE, TEXTUREARG_DIFFUSE, TEXTUREARG_TEXTURE, TEXTUREARG_NONE, 1);
        pass->texMapGroup = skin_->getTexMapGroup(0);
    } else {
        pass->desc.SetStreamMask(kStreamPosition | kStreamColor0);
        pass->desc.SetNumberStages(0);
        // The group belongs to the skin, so the pass must not keep the pointer once the skin has
        // no group.
        pass->texMapGroup = nullptr;
    }
    pass->rebuild = true;
}

void Nparticlesystem2::buildPass(IRenderDevice* device) {
    const bool textured = skin_ && skin_->getTexMapGroupCount() > 0;
    if (shader_) {
        // Only the stage follows the texture; the blend mode stays as made.
        IShaderPass* pass = shader_->GetPassCount() > 0 ? shader_->GetPass(0) : nullptr;
        // The stage count tells how the pass was last set up; comparing it avoids marking the pass
        // for a rebuild when nothing has changed.
        if (pass && textured != (pass->desc.GetNumberStages() > 0)) setPassStage(textured);
        return;
    }
    const std::string name = firstFreeName("$PS2Shader%d", [&](const char* n) { return device->LookupShader(n); });
    shader_ = device->AllocShader(name.c_str());
    IShaderPass* pass = shader_ ? shader_->AddPass() : nullptr;
    // A shader without its pass is given back and the pointer cleared, so the next refresh starts
    // afresh.
    if (!pass) {
        kernel::logError("[Nparticlesystem2::buildPass] shader %s could not be made.\r\n", name.c_str());
        if (shader_) device->FreeShader(shader_);
        shader_ = nullptr;
        return;
    }
    if (skin_) skin_->setShaderName(name.c_str());
    ShaderPassDesc& desc = pass->desc;
    // These are the settings for blended particles: depth is tested, so nearer solid things hide
    // them, but not written, so they do not cut holes into each other. The modes below override
    // them where needed.
    desc.SetLightEnable(false);
    desc.SetZWriteEnable(false);
    desc.SetZTestEnable(true);
    desc.SetZFunc(COMPAREFUNC_LESSEQUAL);
    desc.SetCullMode(CULLMODE_BACK);
    switch (blendingMode_) {
        // Unblended and lit, and the only mode that writes depth.
        case 0:
            desc.SetAlphaEnable(false);
            desc.SetZWriteEnable(true);
            desc.SetLightEnable(true);
            break;
        // Plain addition: 0.3 over 0.5 gives 0.8, whatever the particle's alpha is.
        case 1:
            desc.SetAlphaEnable(true);
            desc.SetAlphaSrcBlend(BLENDFUNC_ONE);
            desc.SetAlphaDestBlend(BLENDFUNC_ONE);
            break;
        case 2:
            desc.SetAlphaEnable(true);
            desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
            desc.SetAlphaDestBlend(BLENDFUNC_DSTALPHA);
            break;
        // Ordinary transparency: alpha 0.25 takes a quarter of the particle and three quarters of
        // what is behind it. The result depends on drawing order, so this mode needs the
        // back-to-front sort.
        case 3:
            desc.SetAlphaEnable(true);
            desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
            desc.SetAlphaDestBlend(BLENDFUNC_INV_SRCALPHA);
            break;
        // Addition weighted by alpha, so a particle fades out as its alpha falls to 0, and the
        // drawing order does not change the sum.
        case 4:
            desc.SetAlphaEnable(true);
            desc.SetAlphaSrcBlend(BLENDFUNC_SRCALPHA);
            desc.SetAlphaDestBlend(BLENDFUNC_ONE);
            break;
        // Other values are drawn unblended too, but unlike mode 0 they keep lighting and depth
        // writing off.
        default: desc.SetAlphaEnable(false); break;
    }
    setPassStage(textured);
}

void Nparticlesystem2::releaseDeviceObjects(IRenderDevice* device) {
    // The last reference takes the texture out of the device's table.
    texture_.reset();
    if (texMap_) {
        // The raw pointer is kept because the device still needs it after the member has let go.
        // Without a device only the reference is dropped.
        ITexMap* map = texMap_.get();
        texMap_.reset();
        if (device) device->FreeTexMap(map);
    }
    if (skin_) skin_->setTexMapGroupCount(0);
    // The shader and the vertex buffers stay; only the pass is switched to untextured, which also
    // clears its pointer to the skin's group.
    setPassStage(false);
}

}  // namespace vexel::engine
