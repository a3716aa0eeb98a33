#pragma once
// Pass2: one render pass of a Lua-built material technique: fixed-function
// states, up to eight texture stages with their colour and alpha operations
// and, per stage, a TextureDef2 saying where the stage's texture comes from
// (files, the device's texture or texture-map tables, the node) and how it
// is sampled and animated. Scripts fill the fields; prepare resolves the
// textures, apply sets the device state for one draw. Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/ShaderPassDesc.h"
#include "glrender/texture/DynamicTransform.h"
#include "glrender/texture/ITexture.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/objects/Object.h"
#include "kernel/server/KernelApi.h"

namespace vexel::glrender {
class ITexMap;
}  // namespace vexel::glrender

namespace vexel::engine {

class Node;
class Technique2;
struct RenderItem;

struct ColorOperate {
    int32_t _nOperate = 0;
    int32_t _nArg1 = 0;
    int32_t _nArg2 = 0;
    int32_t _nArg3 = 0;
    int32_t _nScaler = 0;
};

struct TextureStage {
    ColorOperate _OpColor;
    ColorOperate _OpAlpha;
};

class TextureDef2 {
public:
    TextureDef2();
    TextureDef2(const TextureDef2& other);
    TextureDef2& operator=(const TextureDef2& other);
    // Hands the held textures back to the device.
    ~TextureDef2();

    bool prepare(glrender::IRenderDevice* device, Node* node, const char* directory);
    glrender::ITexture* getCurrentTexture() const;
    void updateAnimation();
    void copyFromTexMap(glrender::ITexMap* map);
    void releaseTextures();
    void reset();
    // The names, source mode and every setting of the other definition; the
    // resolved textures of this one stay.
    void copySettings(const TextureDef2& other);

    int32_t textureMode = 0;
    std::vector<std::string> fileNames;
    std::vector<utils::AutoRef<glrender::ITexture>> textures;
    int32_t _nGetTextureMode = 0;
    int32_t _nType = 1;
    int32_t _nDesireFormat = -1;
    bool _bAnimate = false;
    int32_t _nAniInterval = 1000;
    std::vector<int32_t> frameIntervals;
    // Milliseconds spent in the current frame (the script name "_nCurTime").
    int32_t elapsed = 0;
    int32_t currentFrame = 0;
    bool _bMipmap = true;
    bool _bCompressed = false;
    bool _bNormalMap = false;
    bool _bBumpMapping_HeightMap = false;
    int32_t _nAddressMode = 0;
    int32_t _nFilterMin = 1;
    int32_t _nFilterMag = 1;
    int32_t _nFilterMip = 1;
    bool _bAnisotropic = true;
    bool _bEnableProjective = false;
    bool _bEnableCubemapMatrixTracking = false;
    math::vec4 _v4CoordPlaneS, _v4CoordPlaneT, _v4CoordPlaneR, _v4CoordPlaneQ;
    int32_t _nTransformFlag = 0;
    int32_t _nTexTransSource = 0;
    int32_t _nTextureCoordIndex = 0;
    math::mat44 _matTexTransManual;
    glrender::DynamicTransform _AutoTransform;
    math::mat44 textureMatrix;
    uint32_t lastUpdate = 0;

private:
    void resetPlanes();
};

// Tracked, as its technique; the stages and texture definitions inside a
// pass share its lifetime for scripts.
class Pass2 : public luabind::tracked {
public:
    static constexpr int32_t kMaxStages = 8;

    Pass2() = default;
    Pass2(const Pass2& other) : luabind::tracked() { *this = other; }
    Pass2& operator=(const Pass2& other);
    // Hands the stage textures back to the device.
    ~Pass2();

    bool prepare(Node* node, const char* directory);
    bool apply(const RenderItem& item);
    void setTextureMode(int32_t mode);
    // Fills every parameter of the program from the draw and the device by
    // its semantic code; unknown codes are left alone.
    void bindProgramParameters(glrender::GPUProgram2& program, const RenderItem& item);
    // One parameter from the node attribute its extra text names.
    void bindAttributeParameter(glrender::GPUProgram2& program, const std::string& name,
                                const glrender::GPUConstantDef& parameter, const RenderItem& item);

    Technique2* owner = nullptr;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<glrender::ITexture> textures[kMaxStages];
    TextureStage stages[kMaxStages];
    TextureDef2 textureDefs[kMaxStages];
    int32_t _nStageCount = 0;
    int32_t _nStreamMask = 0;
    glrender::Material _Material;
    bool _bEnableLight = true;
    bool _bEnableAlphaBlend = false;
    int32_t _nBlendOp = 0;
    int32_t _nSrcBlend = 4;
    int32_t _nDestBlend = 10;
    bool _bEnableZWrite = true;
    bool _bEnableZTest = true;
    int32_t _nZFunc = 0;
    float _fZBias = 0.0f;
    bool _bEnableAlphaTest = false;
    int32_t _nAlphaFunc = 2;
    float _fAlphaRef = 0.5f;
    bool _bEnableFog = true;
    int32_t _nCullMode = 1;
    bool _bOverrideFillMode = false;
    int32_t _nFillMode = 0;
    bool _bEnableSpecular = false;
    bool _bSetLightDirToTFactor = false;
    bool _bEnableConstColor = false;
    glrender::DynamicVector _ConstColor;
    std::string _sGPUProgram2VS;
    std::string _sGPUProgram2PS;
    // Found through the device by name on prepare.
    utils::AutoRef<glrender::GPUProgram2> vertexProgram;
    utils::AutoRef<glrender::GPUProgram2> pixelProgram;

private:
    void releaseStageTextures();

    // A pass without a device asks for one on every prepare; the answer is
    // remembered until names change.
    kernel::l3ObjectLookup deviceLookup_;
};

}  // namespace vexel::engine
