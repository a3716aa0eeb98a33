#pragma once
// The capabilities of the open device, the texture-load flag stack and
// resource naming: process-wide state of the render layer, used from the
// main thread only (unguarded).
#include <cstdint>
#include <set>
#include <string>

namespace vexel::glrender {

// Filled by whichever device opens (the OpenGL extension loader or the
// Direct3D 9 device creation); fields a device does not know keep their
// initial false/0.
struct DeviceCaps {
    bool hardwareAccelerated = false;
    bool generateMipmap = false;
    bool anisotropicFilter = false;
    bool cubeMap = false;
    bool borderClamp = false;
    bool mirroredRepeat = false;
    bool textureCompression = false;
    bool texture3D = false;
    bool pbuffer = false;
    bool renderTexture = false;
    bool secondaryColor = false;
    bool fogCoord = false;
    bool vertexWeighting = false;
    bool textureEnvCrossbar = false;
    bool textureEnvCombine4 = false;
    bool vertexBufferObject = false;
    bool compiledVertexArray = false;
    // Occlusion queries (counting the pixels a draw passes): the OpenGL
    // device's GL_ARB_occlusion_query or GL_NV_occlusion_query, Direct3D 9's
    // occlusion query type.
    bool occlusionQuery = false;
    int32_t maxClipPlanes = 0;
    int32_t maxTextureSize = 0;
    int32_t max3DTextureSize = 0;
    int32_t maxCubeMapSize = 0;
    uint32_t textureUnits = 0;
    float minLineWidth = 0.0f;
    float maxLineWidth = 0.0f;
    float maxAnisotropy = 0.0f;
    int32_t stencilBits = 0;
    bool isD3D9 = false;
    bool shadingLanguage = false;
    std::set<std::string> vertexProfiles;
    int32_t vertexCaps1 = 0;
    int32_t vertexCaps2 = 0;
    int32_t maxVertexConstants = 0;
    std::set<std::string> fragmentProfiles;
    int32_t fragmentCaps1 = 0;
    int32_t fragmentCaps2 = 0;
    int32_t maxFragmentConstants = 0;

    bool HasVertexProfile(const char* profile) const;
    bool HasFragmentProfile(const char* profile) const;
    // Kinds: 0 isD3D9, 1 not isD3D9, 2/3 vertex/fragment profile by name
    // (false without one), 4 textureUnits, 5/6 vertexCaps1/2, 7
    // maxVertexConstants, 8/9 fragmentCaps1/2, 10 maxFragmentConstants
    // (each ">= value"); other kinds false.
    bool Query(int32_t kind, int32_t value, const char* profile) const;
};

// The one record of the process.
DeviceCaps& GetDeviceCaps();

// Flags of a texture made by a texture manager become
// (own flags & ~clear bits) | set bits.
struct TexLoadParams {
    uint32_t setBits = 0;
    uint32_t clearBits = 0;
};
// Saves the current pair, then makes the arguments current.
void PushTexLoadParams(uint32_t setBits, uint32_t clearBits);
// Restores the pair saved by the matching push; without one nothing changes.
void PopTexLoadParams();
TexLoadParams GetTexLoadParams();
uint32_t ApplyTexLoadParams(uint32_t flags);

// The name of a created texture, shader or texture map: the file name as a
// normalised, lower-case virtual path when there is one; else the name;
// else "$TMP%08X" from a counter. The result lives in one buffer that the
// next call overwrites: copy it first.
const char* MakeResourceName(const char* name, const char* fileName);

}  // namespace vexel::glrender
