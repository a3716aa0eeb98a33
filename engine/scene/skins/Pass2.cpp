/*
 * Turns the description of a material pass into textures, GPU programs and device state. Preparing
 * comes first: each used stage's definition finds or creates its textures and moves its animation
 * on, the pass picks up the current texture of each, and the result says whether everything is
 * ready to draw. Applying then sends the pass state, the stages and the programs to the device and
 * clears the stages the pass does not use. Definitions and passes both hold texture references and
 * give them back through the device, which shapes the order of steps in copying and destruction.
 */
#include "engine/scene/skins/Pass2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

namespace {

// Switches on the texture target of the stage's texture and off the others
// (all of them without a texture): the OpenGL device samples a stage only
// while its target is on; the Direct3D 9 device ignores the switches.
void enableTextureTarget(glrender::IRenderDevice* d, glrender::ITexture* texture) {
    // No target has the number -1, so without a texture the loop below switches every target off.
    // The flags are tested in a fixed order with the cube map first, and a texture with none of
    // the three flags counts as 2D.
    int32_t kind = -1;
    if (texture != nullptr) {
        const uint32_t flags = texture->GetFlags();
        if (flags & glrender::TEXFLAG_CUBEMAP) kind = glrender::TEXTURE_CUBEMAP;
        else if (flags & glrender::TEXFLAG_TEX1D) kind = glrender::TEXTURE_1D;
        else if (flags & glrender::TEXFLAG_TEX3D) kind = glrender::TEXTURE_3D;
        else kind = glrender::TEXTURE_2D;
    }
    for (int32_t k = glrender::TEXTURE_1D; k <= glrender::TEXTURE_CUBEMAP; ++k) d->EnableTexture(k, k == kind);
}

// Binds the stage's texture, or switches a stage without one off. The
// OpenGL device samples only the targets switched on, so switching them
// off is enough there (its texture manager refuses a null texture as an
// error); the Direct3D 9 device takes a null texture as the unbind.
void bindStageTexture(glrender::IRenderDevice* d, glrender::ITexture* texture) {
    enableTextureTarget(d, texture);
    if (texture != nullptr || glrender::GetDeviceCaps().isD3D9) d->BindTexture(texture);
}

// Null when no such object is registered or when it is not a render device, so callers test the
// result.
glrender::IRenderDevice* findDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

bool textureReady(glrender::ITexture* texture) {
    if (texture == nullptr) return false;
    // A texture the loader is still reading is ready once it is finished,
    // whether or not its device marked it deferred.
    const int32_t state = texture->getState();
    if (state == kernel::vxRes::kStateOpening || state == kernel::vxRes::kStateRead) return texture->ensureLoaded();
    // Outside those two states, a texture that is not marked deferred counts as ready without
    // being asked. A deferred one is asked to load, and the answer is whether that has succeeded.
    return (texture->GetFlags() & glrender::TEXFLAG_DEFERRED) == 0 || texture->ensureLoaded();
}

void setRow(math::vec4& v, float a, float b, float c, float d) {
    v.m[0] = a, v.m[1] = b, v.m[2] = c, v.m[3] = d;
}

// The creation description of a definition's texture: its dimension, the
// creation flags and the given files.
glrender::TextureDesc describe(const TextureDef2& def, int32_t loadParameter) {
    // The present mask names the parts filled in here. The caller still has to set the kind of the
    // file list and its paths before creating a texture.
    glrender::TextureDesc desc;
    desc.present = glrender::TextureDesc::kType | glrender::TextureDesc::kFlags | glrender::TextureDesc::kFiles;
    desc.type = std::make_unique<int32_t>(def._nType);
    desc.flags = std::make_unique<uint8_t[]>(5);
    // The flag is the reverse of the setting: _bMipmap false gives NOMIPMAP 1.
    desc.flags[glrender::TextureDesc::NOMIPMAP] = def._bMipmap ? 0 : 1;
    desc.flags[glrender::TextureDesc::COMPRESSED] = def._bCompressed ? 1 : 0;
    desc.flags[glrender::TextureDesc::RENDERABLE] = 0;
    desc.flags[glrender::TextureDesc::NORMALMAP] = def._bNormalMap ? 1 : 0;
    desc.flags[glrender::TextureDesc::LOWQUALITY] = 0;
    desc.files = std::make_unique<glrender::TextureFiles>();
    desc.loadParameter = loadParameter;
    return desc;
}

// Falls back to the name as given when the kernel cannot build a path, which a result of 0 or less
// reports. The buffer sets the limit of 260 bytes.
std::string fullPath(const std::string& name, const char* directory) {
    char buffer[260] = {};
    if (kernel::l3Kernel_MakeFullPath(name.c_str(), directory ? directory : "", buffer, sizeof(buffer)) <= 0)
        return name;
    return buffer;
}

}  // namespace

// ---- TextureDef2 ----

TextureDef2::TextureDef2() {
    resetPlanes();
    _matTexTransManual.setIdentity();
    textureMatrix.setIdentity();
}

// Runs the default constructor first, because the assignment begins by releasing textures and
// needs a fully built object to do so.
TextureDef2::TextureDef2(const TextureDef2& other) : TextureDef2() { *this = other; }

TextureDef2& TextureDef2::operator=(const TextureDef2& other) {
    // Needed for more than speed: on self-assignment releaseTextures would empty the very list
    // that is copied afterwards.
    if (this == &other) return *this;
    releaseTextures();
    copySettings(other);
    textures = other.textures;
    textureMode = other.textureMode;
    textureMatrix = other.textureMatrix;
    // Taking the time stamp along keeps the copy in step: if the source was already updated in
    // this frame, the copy does not advance its animation a second time.
    lastUpdate = other.lastUpdate;
    return *this;
}

TextureDef2::~TextureDef2() { releaseTextures(); }

void TextureDef2::resetPlanes() {
    setRow(_v4CoordPlaneS, 1, 0, 0, 0);
    setRow(_v4CoordPlaneT, 0, 1, 0, 0);
    setRow(_v4CoordPlaneR, 0, 0, 1, 0);
    setRow(_v4CoordPlaneQ, 0, 0, 0, 1);
}

// Written out by hand, so a new setting has to be added here or copies will lack it. The textures,
// textureMode, the computed matrix and the time stamp are left to operator=, which lets copyFrom
// carry over a description without its loaded state.
void TextureDef2::copySettings(const TextureDef2& other) {
    fileNames = other.fileNames;
    _nGetTextureMode = other._nGetTextureMode;
    _nType = other._nType;
    _nDesireFormat = other._nDesireFormat;
    _bAnimate = other._bAnimate;
    _nAniInterval = other._nAniInterval;
    frameIntervals = other.frameIntervals;
    elapsed = other.elapsed;
    currentFrame = other.currentFrame;
    _bMipmap = other._bMipmap;
    _bCompressed = other._bCompressed;
    _bNormalMap = other._bNormalMap;
    _bBumpMapping_HeightMap = other._bBumpMapping_HeightMap;
    _nAddressMode = other._nAddressMode;
    _nFilterMin = other._nFilterMin;
    _nFilterMag = other._nFilterMag;
    _nFilterMip = other._nFilterMip;
    _bAnisotropic = other._bAnisotropic;
    _bEnableProjective = other._bEnableProjective;
    _bEnableCubemapMatrixTracking = other._bEnableCubemapMatrixTracking;
    _v4CoordPlaneS = other._v4CoordPlaneS;
    _v4CoordPlaneT = other._v4CoordPlaneT;
    _v4CoordPlaneR = other._v4CoordPlaneR;
    _v4CoordPlaneQ = other._v4CoordPlaneQ;
    _nTransformFlag = other._nTransformFlag;
    _nTexTransSource = other._nTexTransSource;
    _nTextureCoordIndex = other._nTextureCoordIndex;
    _matTexTransManual = other._matTexTransManual;
    _AutoTransform = other._AutoTransform;
}

void TextureDef2::releaseTextures() {
    if (textures.empty()) return;
    // The definition stores no device and looks it up at the moment of release. If there is none,
    // for instance during shutdown, the references are just dropped.
    glrender::IRenderDevice* device = findDevice();
    for (auto& texture : textures) {
        // The device is told while the reference is still held, so the pointer stays valid during
        // the call; the reference goes afterwards.
        if (texture && device != nullptr) device->ReleaseTexture(texture.get());
        texture = nullptr;
    }
    textures.clear();
}

// Leaves the definition without files. For prepare that means ready with no texture, so a stage
// reset this way does not hold its pass back.
void TextureDef2::reset() {
    _nGetTextureMode = 0;
    _nType = 1;
    _nDesireFormat = -1;
    fileNames.clear();
    releaseTextures();
    _bAnimate = false;
    _nAniInterval = 1000;
    frameIntervals.clear();
    elapsed = 0;
    currentFrame = 0;
    _nAddressMode = 0;
    _nFilterMin = _nFilterMag = _nFilterMip = 1;
    _bMipmap = false;
    _bNormalMap = false;
    _bBumpMapping_HeightMap = false;
    _bAnisotropic = true;
    _bEnableProjective = false;
    _nTransformFlag = _nTexTransSource = _nTextureCoordIndex = 0;
    _matTexTransManual.setIdentity();
    textureMatrix.setIdentity();
    _AutoTransform.Clear();
    resetPlanes();
    lastUpdate = 0;
}

// Null while the list is empty, as before the first prepare, or when the frame lies outside it.
glrender::ITexture* TextureDef2::getCurrentTexture() const {
    return currentFrame >= 0 && static_cast<size_t>(currentFrame) < textures.size()
               ? textures[static_cast<size_t>(currentFrame)].get()
               : nullptr;
}

void TextureDef2::updateAnimation() {
    const uint32_t now = kernel::l3Kernel_GetLastFrameTime();
    // Several draws can prepare the same definition in one frame. Comparing time stamps lets the
    // first of them advance the animation and makes the others return here.
    if (now == lastUpdate) return;
    lastUpdate = now;
    if (_bAnimate) {
        elapsed += static_cast<int32_t>(kernel::l3Kernel_GetFrameDuration());
        const size_t frame = static_cast<size_t>(currentFrame);
        // A frame uses its own interval if the list has one, as after copying an animated map, and
        // the common _nAniInterval otherwise.
        const int32_t interval = frame < frameIntervals.size() ? frameIntervals[frame] : _nAniInterval;
        // The comparison is strict and the counter restarts from 0. With an interval of 1000 and
        // frames of 16, the count stands at 992 after 62 updates and at 1008 after 63, when the
        // next texture is shown; the 8 left over are not carried on. One call moves on by one
        // texture at most.
        if (interval < elapsed) {
            ++currentFrame;
            if (static_cast<size_t>(currentFrame) >= fileNames.size()) currentFrame = 0;
            elapsed = 0;
        }
    }
    // The matrix is rebuilt from identity, so nothing piles up over the frames. Bit 2 of the
    // source adds the manual matrix and bit 4 the automatic one, in that order; both may be set,
    // and swapping them would change the result.
    if (_nTransformFlag != 0) {
        textureMatrix.setIdentity();
        if (_nTexTransSource & 2) textureMatrix.postMultiply(_matTexTransManual);
        if (_nTexTransSource & 4) {
            math::mat44 automatic;
            std::memcpy(automatic.m, _AutoTransform.Evaluate(static_cast<int32_t>(now)), sizeof(automatic.m));
            textureMatrix.postMultiply(automatic);
        }
        if (_nTextureCoordIndex == 0 || _nTextureCoordIndex == 6) {
            // The offset in elements 12 and 13 is repeated in 8 and 9, so that a two-part
            // coordinate extended by 1 as its third part is shifted too. An offset of 0.25 in
            // element 12 thus also stands in element 8.
            textureMatrix.m[8] = textureMatrix.m[12];
            textureMatrix.m[9] = textureMatrix.m[13];
        }
    }
}

// Rewrites the definition as a copy of the map in mode 2, where textures are found by name. A null
// map resets it instead. The old textures are released before the map's own are taken over.
void TextureDef2::copyFromTexMap(glrender::ITexMap* map) {
    if (map == nullptr) {
        reset();
        return;
    }
    _nDesireFormat = -1;
    _nGetTextureMode = 2;
    _nType = 1;
    _bAnimate = false;
    elapsed = 0;
    currentFrame = 0;
    fileNames.clear();
    frameIntervals.clear();
    releaseTextures();
    if (auto* normal = dynamic_cast<glrender::INormalTexMap*>(map)) {
        glrender::ITexture* texture = normal->GetTexture();
        // A map whose texture is not there yet still supplies its name. The null texture is stored
        // as well, so names and textures stay parallel and prepare can fill the slot by lookup.
        const char* name = texture ? texture->GetName() : normal->GetTextureName();
        fileNames.emplace_back(name ? name : "");
        textures.emplace_back(texture);
    } else if (auto* animated = dynamic_cast<glrender::IAnimatedTexMap*>(map)) {
        _bAnimate = true;
        // The three lists grow together, so index i means the same animation frame in all of them.
        for (uint32_t i = 0; i < animated->GetFrameCount(); ++i) {
            const glrender::IAnimatedTexMap::Frame* frame = animated->GetFrame(i);
            glrender::ITexture* texture = frame->texture.get();
            fileNames.emplace_back(texture ? texture->GetName() : frame->textureName.c_str());
            textures.emplace_back(texture);
            frameIntervals.push_back(static_cast<int32_t>(frame->interval));
        }
    }
    // The definition has one address mode for all axes, and the map's first one is used for it.
    _nAddressMode = static_cast<int32_t>(map->address[0]);
    _nFilterMin = static_cast<int32_t>(map->filter[0]);
    _nFilterMag = static_cast<int32_t>(map->filter[1]);
    _nFilterMip = 1;
    _bMipmap = _bNormalMap = _bBumpMapping_HeightMap = _bEnableProjective = false;
    _bAnisotropic = map->anisotropic != 0;
    _nTransformFlag = map->hasTransform ? 2 : 0;
    _nTextureCoordIndex = static_cast<int32_t>(map->coordSource);
    // Adds up bits: 1 for a coordinate source other than 0, 4 for a transform. A map with both
    // gives 5, and updateAnimation then evaluates the transforms copied below because bit 4 is
    // set.
    _nTexTransSource = (map->coordSource != 0 ? 1 : 0) + (map->hasTransform ? 4 : 0);
    _matTexTransManual.setIdentity();
    textureMatrix.setIdentity();
    _AutoTransform = map->transforms;
    setRow(_v4CoordPlaneS, map->genPlanes[0][0], map->genPlanes[0][1], map->genPlanes[0][2], map->genPlanes[0][3]);
    setRow(_v4CoordPlaneT, map->genPlanes[1][0], map->genPlanes[1][1], map->genPlanes[1][2], map->genPlanes[1][3]);
    setRow(_v4CoordPlaneR, map->genPlanes[2][0], map->genPlanes[2][1], map->genPlanes[2][2], map->genPlanes[2][3]);
    setRow(_v4CoordPlaneQ, map->genPlanes[3][0], map->genPlanes[3][1], map->genPlanes[3][2], map->genPlanes[3][3]);
}

bool TextureDef2::prepare(glrender::IRenderDevice* device, Node* node, const char* directory) {
    // Mode 3 needs the second round: it copies the map, which changes the mode to 2, and starts
    // over to handle the copied names. The other modes return in the round they are met.
    for (int round = 0; round < 2; ++round) {
        // Tested before the device, so a definition without files is ready even when no device
        // exists.
        if (fileNames.empty()) return true;
        if (device == nullptr) return false;
        // Sized once, while the list is empty. A cube map takes one slot for its six files, other
        // types one slot per file.
        if (textures.empty()) textures.resize(_nType == 3 ? 1 : fileNames.size());
        switch (_nGetTextureMode) {
            case 1:
                // No node answers the texture query: never ready.
                (void)node;
                currentFrame = 0;
                return false;
            case 2: {
                bool ready = true;
                for (size_t j = 0; j < fileNames.size() && j < textures.size(); ++j) {
                    // An empty slot is looked up again on each call, so a texture that appears
                    // later is picked up. Because of the short circuit below, textures after the
                    // first unready one are found but not yet asked to load.
                    if (!textures[j]) textures[j] = device->LookupTexture(fileNames[j].c_str());
                    ready = ready && textureReady(textures[j].get());
                }
                updateAnimation();
                if (static_cast<size_t>(currentFrame) >= textures.size()) currentFrame = 0;
                return ready;
            }
            case 3: {
                glrender::ITexMap* map = device->LookupTexMap(fileNames[0].c_str());
                if (map == nullptr) return false;
                copyFromTexMap(map);
                continue;
            }
            case 4:
                // The device keeps no table of textures by number yet.
                return false;
            default: break;
        }
        updateAnimation();
        // The animation wraps at the number of names, which can exceed the number of textures. A
        // cube map with six names has one texture, so a frame of 1 goes back to 0 here.
        if (static_cast<size_t>(currentFrame) >= textures.size()) currentFrame = 0;
        if (_nType == 3) {
            if (fileNames.size() < 6) return false;
            std::string joined;
            glrender::TextureDesc desc = describe(*this, textureMode);
            desc.files->kind = glrender::TextureFiles::kFaces;
            for (int f = 0; f < 6; ++f) {
                const std::string path = fullPath(fileNames[static_cast<size_t>(f)], directory);
                // The six full paths joined together serve as the texture's name, for both lookup
                // and creation. Definitions with the same six files in the same order therefore
                // share one texture.
                joined += path;
                desc.files->faceFiles[f] = path;
                desc.files->faceFileTypes[f] = glrender::TextureFileTypeOf(path.c_str());
            }
            if (!textures[0]) {
                glrender::ITexture* texture = device->LookupTexture(joined.c_str());
                if (texture == nullptr) texture = device->CreateTextureFromDesc(joined.c_str(), desc);
                textures[0] = texture;
            }
            return textureReady(textures[0].get());
        }
        bool ready = true;
        for (size_t j = 0; j < fileNames.size() && j < textures.size(); ++j) {
            if (textures[j]) {
                ready = ready && textureReady(textures[j].get());
                continue;
            }
            // An empty name, which addFile stores for null, can never be loaded, so it keeps the
            // definition unready.
            if (fileNames[j].empty()) {
                ready = false;
                continue;
            }
            // The device knows the texture by its name as given. The full path is worked out only
            // when the texture has to be created, to say where the file lies.
            glrender::ITexture* texture = device->LookupTexture(fileNames[j].c_str());
            if (texture == nullptr) {
                glrender::TextureDesc desc = describe(*this, 0);
                desc.files->kind = glrender::TextureFiles::kSingle;
                desc.files->file = fullPath(fileNames[j], directory);
                desc.files->fileType = glrender::TextureFileTypeOf(desc.files->file.c_str());
                texture = device->CreateTextureFromDesc(fileNames[j].c_str(), desc);
            }
            // The slot stays empty after a failure, so the next call tries again. The loop goes on
            // in the meantime and creates the remaining textures.
            if (texture == nullptr) {
                ready = false;
                continue;
            }
            textures[j] = texture;
            ready = ready && textureReady(texture);
        }
        return ready;
    }
    return false;
}

// ---- Pass2 ----

Pass2& Pass2::operator=(const Pass2& other) {
    if (this == &other) return *this;
    // Another list kept by hand: a field added to the pass must be added here too. Textures and
    // programs are shared with the source, not loaded anew.
    owner = other.owner;
    device = other.device;
    for (int i = 0; i < kMaxStages; ++i) {
        textures[i] = other.textures[i];
        stages[i] = other.stages[i];
        textureDefs[i] = other.textureDefs[i];
    }
    _nStageCount = other._nStageCount;
    _nStreamMask = other._nStreamMask;
    _Material = other._Material;
    _bEnableLight = other._bEnableLight;
    _bEnableAlphaBlend = other._bEnableAlphaBlend;
    _nBlendOp = other._nBlendOp;
    _nSrcBlend = other._nSrcBlend;
    _nDestBlend = other._nDestBlend;
    _bEnableZWrite = other._bEnableZWrite;
    _bEnableZTest = other._bEnableZTest;
    _nZFunc = other._nZFunc;
    _fZBias = other._fZBias;
    _bEnableAlphaTest = other._bEnableAlphaTest;
    _nAlphaFunc = other._nAlphaFunc;
    _fAlphaRef = other._fAlphaRef;
    _bEnableFog = other._bEnableFog;
    _nCullMode = other._nCullMode;
    _bOverrideFillMode = other._bOverrideFillMode;
    _nFillMode = other._nFillMode;
    _bEnableSpecular = other._bEnableSpecular;
    _bSetLightDirToTFactor = other._bSetLightDirToTFactor;
    _bEnableConstColor = other._bEnableConstColor;
    _ConstColor = other._ConstColor;
    _sGPUProgram2VS = other._sGPUProgram2VS;
    _sGPUProgram2PS = other._sGPUProgram2PS;
    vertexProgram = other.vertexProgram;
    pixelProgram = other.pixelProgram;
    return *this;
}

// Gives back the references the stages hold. Those of the definitions follow when the textureDefs
// members are destroyed after this body.
Pass2::~Pass2() { releaseStageTextures(); }

void Pass2::releaseStageTextures() {
    for (auto& texture : textures) {
        if (texture && device) device->ReleaseTexture(texture.get());
        texture = nullptr;
    }
}

// Reaches the device as the load parameter when a cube map is created. Textures that already exist
// are not made again, so the mode should be set before the first prepare.
void Pass2::setTextureMode(int32_t mode) {
    for (TextureDef2& def : textureDefs) def.textureMode = mode;
}

bool Pass2::prepare(Node* node, const char* directory) {
    if (!device)
        device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice", deviceLookup_));
    bool ready = true;
    // Scripts can write the stage count freely, so it is brought into range before it indexes the
    // arrays: -3 becomes 0, and a count above kMaxStages becomes kMaxStages.
    const int32_t count = std::min(std::max(_nStageCount, 0), kMaxStages);
    for (int32_t i = 0; i < count; ++i) {
        // An unready stage does not end the loop, so the remaining stages get on with their
        // loading in the same call. Until its definition is ready, a stage keeps the texture it
        // had.
        if (textureDefs[i].prepare(device.get(), node, directory)) textures[i] = textureDefs[i].getCurrentTexture();
        else ready = false;
    }
    // A program the device does not know (the OpenGL device knows none)
    // keeps the pass unready, and the default pass is drawn instead.
    auto resolve = [&](const std::string& name, utils::AutoRef<glrender::GPUProgram2>& program) {
        // No name means no program is wanted, which does not count against readiness. A program is
        // created while its reference is empty and kept from then on, so later calls just ask
        // whether it is ready.
        if (name.empty()) return;
        if (!program && device) program = device->CreateGPUProgram(name.c_str());
        if (!program || !program->isReady()) ready = false;
    };
    resolve(_sGPUProgram2VS, vertexProgram);
    resolve(_sGPUProgram2PS, pixelProgram);
    return ready;
}

// Relies on prepare having set the device, the stage textures, the matrices and the programs. It
// loads nothing itself, and without a device it returns with nothing sent.
bool Pass2::apply(const RenderItem& item) {
    glrender::IRenderDevice* d = device.get();
    if (d == nullptr) return true;
    d->SetCullMode(_nCullMode, false);
    // Without the override the fill mode of the device is left alone, so one chosen elsewhere
    // stays in force. Cull mode, by contrast, is set by each pass.
    if (_bOverrideFillMode) d->SetFillMode(_nFillMode, false);
    d->SetZWriteEnable(_bEnableZWrite, false);
    d->SetZTestEnable(_bEnableZTest, false);
    if (_bEnableZTest) d->SetZFunc(_nZFunc, false);
    d->SetZBias(_fZBias, false);
    d->SetFogEnable(_bEnableFog, false);
    d->SetAlphaBlendEnable(_bEnableAlphaBlend, false);
    // The blend operation and factors are sent only with blending on, just as the depth and alpha
    // functions depend on their own switches.
    if (_bEnableAlphaBlend) {
        d->SetBlendOp(_nBlendOp, false);
        d->SetBlendFunc(_nSrcBlend, _nDestBlend, false);
    }
    d->SetAlphaTestEnable(_bEnableAlphaTest, false);
    if (_bEnableAlphaTest) d->SetAlphaFunc(_nAlphaFunc, _fAlphaRef, false);
    if (_bEnableConstColor) {
        // The constant colour can change over time; its four parts are evaluated at the same frame
        // time so that they match.
        const int32_t now = static_cast<int32_t>(kernel::l3Kernel_GetLastFrameTime());
        d->SetTextureConst(_ConstColor.values[0].GetValue(now), _ConstColor.values[1].GetValue(now),
                           _ConstColor.values[2].GetValue(now), _ConstColor.values[3].GetValue(now), false);
    }
    const int32_t count = std::min(std::max(_nStageCount, 0), kMaxStages);
    for (int32_t i = 0; i < count; ++i) {
        const TextureDef2& def = textureDefs[i];
        const TextureStage& stage = stages[i];
        // Comes first in the loop because the blend, bind and generation calls below carry no
        // stage number and act on the active layer.
        d->ActivateTextureLayer(i);
        // A pixel program computes the colour itself, so the fixed blend operations of the stage
        // are not sent.
        if (!pixelProgram) {
            d->SetTextureBlendColorOp(stage._OpColor._nOperate, stage._OpColor._nArg1, stage._OpColor._nArg2,
                                      stage._OpColor._nArg3, static_cast<float>(stage._OpColor._nScaler), false);
            d->SetTextureBlendAlphaOp(stage._OpAlpha._nOperate, stage._OpAlpha._nArg1, stage._OpAlpha._nArg2,
                                      stage._OpAlpha._nArg3, static_cast<float>(stage._OpAlpha._nScaler), false);
        }
        bindStageTexture(d, textures[i].get());
        if (vertexProgram) {
            // The vertex program makes the coordinates itself.
            d->SetTextureTransformFlags(i, 0);
        } else {
            d->SetTextureTransformFlags(i, static_cast<uint32_t>(def._nTransformFlag));
            if (def._nTransformFlag != 0) d->SetTransform(3, &def.textureMatrix);
            // Values outside 0 to 5 are not generation modes to set here: TEXTUREGEN_UNKNOWN (-1)
            // and TEXTUREGEN_USETEX1 (6) leave the current mode as it is.
            if (def._nTextureCoordIndex >= 0 && def._nTextureCoordIndex <= 5) {
                d->SetTextureGenMode(0, def._nTextureCoordIndex, false);
                d->SetTextureGenMode(1, def._nTextureCoordIndex, false);
            }
            if (def._bBumpMapping_HeightMap) d->SetBumpMapping_HeightMapPara(0.1f, 0.99f, 0.55f, 0.85f, 4.0f, 0.0f);
        }
        // Filtering and wrapping are set on the texture and not on the stage, so a stage without
        // one has nothing to set.
        if (glrender::ITexture* texture = textures[i].get()) {
            d->EnableAnisotropicFilter(texture, def._bAnisotropic, false);
            for (int axis = 0; axis < 3; ++axis) d->SetTextureWrapping(texture, axis, def._nAddressMode, false);
            d->SetTextureFilter(texture, 0, def._nFilterMin, false);
            d->SetTextureFilter(texture, 1, def._nFilterMag, false);
        }
    }
    const uint32_t units = glrender::GetDeviceCaps().textureUnits;
    // A unit count of 0 is read as unknown, and the full kMaxStages is used. Otherwise the smaller
    // number wins, so no stage is addressed that the device lacks.
    const int32_t maxStages = units == 0 ? kMaxStages : static_cast<int32_t>(std::min<uint32_t>(units, kMaxStages));
    math::mat44 identity;
    identity.setIdentity();
    // Stages left over from an earlier pass would otherwise still take part in the draw. With 2
    // stages in use and a limit of 4, stages 2 and 3 are cleared here.
    for (int32_t i = count; i < maxStages; ++i) {
        d->ActivateTextureLayer(i);
        bindStageTexture(d, nullptr);
        d->SetTextureTransformFlags(i, 0);
        for (int c = 0; c < 4; ++c) d->EnableTextureGen(c, false, false);
        d->SetTextureBlendColorOp(0, 0, 0, 0, 1.0f, false);
        d->SetTextureBlendAlphaOp(0, 0, 0, 0, 1.0f, false);
    }
    if (vertexProgram) {
        // The program is bound before its parameters are set from the item. A pass without one
        // unbinds slot 0, so that the program of an earlier pass does not stay active; slot 1 is
        // treated the same way for pixel programs.
        d->BindGPUProgram(vertexProgram.get());
        bindProgramParameters(*vertexProgram, item);
    } else {
        d->UnbindGPUProgram(0);
    }
    if (pixelProgram) {
        // The pixel program replaces lighting, material and specular.
        d->BindGPUProgram(pixelProgram.get());
        bindProgramParameters(*pixelProgram, item);
        return true;
    }
    d->UnbindGPUProgram(1);
    d->SetLightingEnable(_bEnableLight, false);
    d->SetMaterial(_Material, false);
    if (_bSetLightDirToTFactor) {
        // Without a node the direction stays in world space.
        math::mat44 inverse;
        inverse.setIdentity();
        if (Node* node = item.node.get()) {
            // A singular world matrix leaves the identity.
            math::mat44::invert44(inverse, node->getCachedWorldMatrix());
        }
        const float* m = inverse.m;
        // Takes the direction (1, 1, 1) through the inverse world matrix, which comes down to
        // adding three elements per axis. Elements 12 to 14, the translation, are left out because
        // a direction has no position.
        float x = m[0] + m[4] + m[8], y = m[1] + m[5] + m[9], z = m[2] + m[6] + m[10];
        const float length = std::sqrt(x * x + y * y + z * z);
        // The inverse may carry scale, so the length is brought back to 1 for the packing below.
        // The test avoids a division by zero.
        if (length > 0.0f) x /= length, y /= length, z /= length;
        // Maps -1 to 1 onto 0 to 254, with 0 at 127. With an identity matrix each part is about
        // 0.577, which gives 73.3 + 127, cut to 200 or 0xC8, and a factor of 0xFFC8C8C8.
        auto byte = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v * 127.0f + 127.0f)) & 0xFF; };
        d->SetTextureFactor(0xFF000000u | byte(x) << 16 | byte(y) << 8 | byte(z));
    }
    d->SetSpecularEnable(_bEnableSpecular, false);
    return true;
}

}  // namespace vexel::engine
