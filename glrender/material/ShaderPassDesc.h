#pragma once
// The device-independent description of one render pass: up to eight
// texture stages with their combiner operations, the fixed-function render
// states, a material, two animated colours, the vertex streams the pass
// reads and the names of optional programs. Every shader pass holds one;
// the shader text reader fills it and its writer prints it; it has a
// compact binary form of its own (write / read / seek).
//
// These classes are part of the library's public surface for tools: their
// names, members and operations stay as they are.
//
// Binary reads never trust the stream: every length and count is checked
// against the bytes left, strings are always NUL-terminated, and the first
// failure stops the read with one log line and a false result.
#include <cstdint>
#include <sstream>

#include "glrender/material/MaterialExport.h"
#include "script/DynamicValue.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

// One combiner operation: the operation code, three arguments (a source
// ORed with TEXTUREARGMOD_ bits) and an integer scale. 20 bytes in the
// binary form.
struct VEXEL_MATERIAL_EXPORT ShaderOpInfo {
    int32_t operation = 2;  // TEXTUREOP_MODULATE
    int32_t arg1 = 1;       // TEXTUREARG_PREVIOUS
    int32_t arg2 = 3;       // TEXTUREARG_TEXTURE
    int32_t arg3 = 0;       // TEXTUREARG_NONE
    int32_t scale = 1;

    static constexpr uint32_t kBinarySize = 20;

    // How many of the arguments the operation reads: REPLACE 1; MODULATE,
    // ADD, ADDSIGNED, DOT3 2; LERP 3; every other code 0.
    static int ArgumentCount(int32_t operation);

    bool write(kernel::l3File* file) const;
    bool read(kernel::StreamBuffer* stream);
    static bool seek(kernel::StreamBuffer* stream);
};

// The fixed-function material. The field names are those scripts see.
struct VEXEL_MATERIAL_EXPORT Material {
    float _Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float _Specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float _Ambient[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float _Emission[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float _fShiness = 0.0f;

    static constexpr uint32_t kBinarySize = 68;

    bool write(kernel::l3File* file) const;
    bool read(kernel::StreamBuffer* stream);
    static bool seek(kernel::StreamBuffer* stream);
};

// One texture stage: a constant colour and the colour and alpha
// operations. 56 bytes in the binary form.
class VEXEL_MATERIAL_EXPORT TextureUnit {
public:
    TextureUnit() = default;
    TextureUnit(const TextureUnit& other) = default;
    TextureUnit& operator=(const TextureUnit& other) = default;
    void CopyFrom(const TextureUnit& other) { *this = other; }

    void SetConst(float r, float g, float b, float a);
    void SetConstR(float r) { constant[0] = r; }
    void SetConstG(float g) { constant[1] = g; }
    void SetConstB(float b) { constant[2] = b; }
    void SetConstA(float a) { constant[3] = a; }
    // Copies the channels to the pointers that are not null.
    void GetConst(float* r, float* g, float* b, float* a) const;
    const float* GetConst() const { return constant; }
    float* GetConst() { return constant; }
    float GetConstR() const { return constant[0]; }
    float GetConstG() const { return constant[1]; }
    float GetConstB() const { return constant[2]; }
    float GetConstA() const { return constant[3]; }

    void SetColorOp(const ShaderOpInfo& op) { colorOp = op; }
    void SetColorOp(int op, int arg1, int arg2, int arg3, int scale);
    void SetAlphaOp(const ShaderOpInfo& op) { alphaOp = op; }
    void SetAlphaOp(int op, int arg1, int arg2, int arg3, int scale);
    const ShaderOpInfo& GetColorOp() const { return colorOp; }
    ShaderOpInfo& GetColorOp() { return colorOp; }
    const ShaderOpInfo& GetAlphaOp() const { return alphaOp; }
    ShaderOpInfo& GetAlphaOp() { return alphaOp; }
    // Copy the five values to the pointers that are not null; the result is
    // the operation's argument count.
    int GetColorOp(int* op, int* arg1, int* arg2, int* arg3, int* scale) const;
    int GetAlphaOp(int* op, int* arg1, int* arg2, int* arg3, int* scale) const;

    static constexpr uint32_t kBinarySize = 56;

    bool write(kernel::l3File* file) const;
    bool read(kernel::StreamBuffer* stream);
    static bool seek(kernel::StreamBuffer* stream);

    float constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ShaderOpInfo colorOp;
    ShaderOpInfo alphaOp;
};

// An animated colour: four key-frame curves of floats (red, green, blue,
// alpha). Copying copies the curves whole.
class VEXEL_MATERIAL_EXPORT DynamicVector {
public:
    using Curve = math::DynamicValue<float>;

    // Channel 0..3; null for any other index.
    Curve* GetDynamicValue(int channel);
    const Curve* GetDynamicValue(int channel) const;

    // For each channel: all keys removed, one key at time 0 with the
    // channel's value, interpolation STEP; the repeat mode stays.
    void SetConstant(float r, float g, float b, float a);

    Curve values[4] = {Curve(Curve::STEP, Curve::LOOPED), Curve(Curve::STEP, Curve::LOOPED),
                       Curve(Curve::STEP, Curve::LOOPED), Curve(Curve::STEP, Curve::LOOPED)};
};

class VEXEL_MATERIAL_EXPORT ShaderPassDesc {
public:
    static constexpr int kMaxStages = 8;

    ShaderPassDesc() = default;
    ShaderPassDesc(const ShaderPassDesc& other);
    ShaderPassDesc& operator=(const ShaderPassDesc& other);
    virtual ~ShaderPassDesc();

    // Copies the stages, name, streams, render states, material, program
    // names and enables and both colours, then raises every change flag. Fog
    // settings, the effect and technique and the source's flags stay.
    void CopyFrom(const ShaderPassDesc& other);

    void SetName(const char* value);
    const char* GetName() const { return name; }
    void SetStreamMask(uint32_t mask) { streamMask = mask; }
    uint32_t GetStreamMask() const { return streamMask; }
    // Clamped to 0..8: the description holds eight stages.
    void SetNumberStages(int count);
    int GetNumberStages() const { return stageCount; }
    // A default stage appended; nothing at eight stages.
    void AddStage();
    // Stages after i move down; the vacated last stage keeps its content.
    void DeleteStage(int i);

    // Stage indices outside 0..7 are refused with a log line: the getters
    // then answer a default stage, the setters change nothing.
    TextureUnit& TexUnit(int i);
    const TextureUnit& TexUnit(int i) const;
    const float* GetConst(int i) const { return TexUnit(i).GetConst(); }
    void SetColorOp(int stage, int op, int arg1, int arg2, int arg3, int scale);
    void SetAlphaOp(int stage, int op, int arg1, int arg2, int arg3, int scale);
    int GetColorOp(int stage, int* op, int* arg1, int* arg2, int* arg3, int* scale) const;
    int GetAlphaOp(int stage, int* op, int* arg1, int* arg2, int* arg3, int* scale) const;
    void SetConst(int stage, float r, float g, float b, float a);

    void SetLightEnable(bool value) { lightEnable = value, stateDirty = true; }
    void SetAlphaEnable(bool value) { alphaEnable = value, stateDirty = true; }
    void SetZWriteEnable(bool value) { zWriteEnable = value, stateDirty = true; }
    void SetZTestEnable(bool value) { zTestEnable = value, stateDirty = true; }
    void SetAlphaTestEnable(bool value) { alphaTestEnable = value, stateDirty = true; }
    void SetAlphaSrcBlend(int value) { alphaSrcBlend = value, stateDirty = true; }
    void SetAlphaDestBlend(int value) { alphaDestBlend = value, stateDirty = true; }
    void SetZFunc(int value) { zFunc = value, stateDirty = true; }
    void SetCullMode(int value) { cullMode = value, stateDirty = true; }
    void SetAlphaFunc(int value) { alphaFunc = value, stateDirty = true; }
    void SetPolygonMode(int value) { polygonMode = value, stateDirty = true; }
    void SetAlphaRef(float value) { alphaRef = value, stateDirty = true; }
    void SetLineWidth(float value) { lineWidth = value, stateDirty = true; }
    void SetColorMask(bool r, bool g, bool b, bool a);
    void SetColorMaskR(bool value) { colorMask[0] = value, stateDirty = true; }
    void SetColorMaskG(bool value) { colorMask[1] = value, stateDirty = true; }
    void SetColorMaskB(bool value) { colorMask[2] = value, stateDirty = true; }
    void SetColorMaskA(bool value) { colorMask[3] = value, stateDirty = true; }
    void SetVertexProgramEnable(bool value) { vertexProgramEnable = value, stateDirty = true; }
    void SetFragmentProgramEnable(bool value) { fragmentProgramEnable = value, stateDirty = true; }
    void SetRegisterCombinersEnable(bool value) { registerCombinersEnable = value, stateDirty = true; }
    void SetEffectEnable(bool value) { effectEnable = value, stateDirty = true; }
    void SetColorMaterial(int value) { colorMaterial = value, stateDirty = true, lightingChanged = true; }
    void SetNormalizeNormals(bool value) { normalizeNormals = value, stateDirty = true, lightingChanged = true; }
    void SetMaterial(const Material& value) { material = value, lightingChanged = true; }
    const Material& GetMaterial() const { return material; }
    void SetVertexProgram(const char* value);
    void SetFragmentProgram(const char* value);
    void SetRegisterCombiners(const char* value);
    void SetEffect(const char* value);
    void SetTechnique(const char* value);
    void SetNoFog(bool value) { noFog = value; }
    void SetFogColor(float r, float g, float b) { fogColor[0] = r, fogColor[1] = g, fogColor[2] = b; }
    void EnableOverrideFogColor(bool value) { overrideFogColor = value; }

    DynamicVector& BlendColor() { return blendColor; }
    const DynamicVector& BlendColor() const { return blendColor; }
    DynamicVector& DiffuseColor() { return diffuseColor; }
    const DynamicVector& DiffuseColor() const { return diffuseColor; }
    void SetBlendColor(float r, float g, float b, float a) { blendColor.SetConstant(r, g, b, a); }
    void SetDiffuseColor(float r, float g, float b, float a) { diffuseColor.SetConstant(r, g, b, a); }

    void SetStateDirty(bool value) { stateDirty = value; }
    void SetStateChanged(bool value) { stateChanged = value; }
    void SetConstChanged(bool value) { constChanged = value; }
    void SetTransformChanged(bool value) { transformChanged = value; }
    void SetLightingChanged(bool value) { lightingChanged = value; }
    bool IsStateDirty() const { return stateDirty; }
    bool HasStateChanged() const { return stateChanged; }
    bool HasConstChanged() const { return constChanged; }
    bool HasTransformChanged() const { return transformChanged; }
    bool HasLightingChanged() const { return lightingChanged; }
    void SetAllDirty();

    bool GetLightEnable() const { return lightEnable; }
    bool GetAlphaEnable() const { return alphaEnable; }
    bool GetZWriteEnable() const { return zWriteEnable; }
    bool GetZTestEnable() const { return zTestEnable; }
    int GetAlphaSrcBlend() const { return alphaSrcBlend; }
    int GetAlphaDestBlend() const { return alphaDestBlend; }
    int GetZFunc() const { return zFunc; }
    int GetCullMode() const { return cullMode; }
    int GetColorMaterial() const { return colorMaterial; }
    bool GetAlphaTestEnable() const { return alphaTestEnable; }
    float GetAlphaRef() const { return alphaRef; }
    int GetAlphaFunc() const { return alphaFunc; }
    bool GetNormalizeNormals() const { return normalizeNormals; }
    int GetPolygonMode() const { return polygonMode; }
    float GetLineWidth() const { return lineWidth; }
    void GetColorMask(bool* r, bool* g, bool* b, bool* a) const;
    bool GetColorMaskR() const { return colorMask[0]; }
    bool GetColorMaskG() const { return colorMask[1]; }
    bool GetColorMaskB() const { return colorMask[2]; }
    bool GetColorMaskA() const { return colorMask[3]; }
    const char* GetVertexProgram() const { return vertexProgram; }
    const char* GetFragmentProgram() const { return fragmentProgram; }
    const char* GetRegisterCombiners() const { return registerCombiners; }
    const char* GetEffect() const { return effect; }
    const char* GetTechnique() const { return technique; }
    bool GetVertexProgramEnable() const { return vertexProgramEnable; }
    bool GetFragmentProgramEnable() const { return fragmentProgramEnable; }
    bool GetRegisterCombinersEnable() const { return registerCombinersEnable; }
    bool GetEffectEnable() const { return effectEnable; }
    bool GetNoFog() const { return noFog; }
    void GetFogColor(float& r, float& g, float& b) const { r = fogColor[0], g = fogColor[1], b = fogColor[2]; }
    bool OverrideFogColorEnabled() const { return overrideFogColor; }

    // The binary form. A failed read leaves the description unchanged.
    bool write(kernel::l3File* file) const;
    bool read(kernel::StreamBuffer* stream);
    // Skips exactly the bytes read would consume; false (position
    // unspecified) on a truncated or inconsistent record.
    static bool seek(kernel::StreamBuffer* stream);

    // Every field, the fog, effect and flags included (a true copy, unlike
    // CopyFrom).
    void AssignAll(const ShaderPassDesc& other);

    TextureUnit stages[kMaxStages];
    char* name = nullptr;
    uint32_t streamMask = 0x80000003u;  // POSITION, NORMAL, UV0
    int32_t stageCount = 0;
    bool colorMask[4] = {true, true, true, true};
    bool lightEnable = true;
    bool alphaEnable = false;
    bool zWriteEnable = true;
    bool zTestEnable = true;
    bool alphaTestEnable = false;
    bool normalizeNormals = false;
    bool noFog = false;
    bool overrideFogColor = false;
    float fogColor[3] = {1.0f, 1.0f, 1.0f};
    DynamicVector blendColor;
    DynamicVector diffuseColor;
    int32_t alphaSrcBlend = 4;   // BLENDFUNC_SRCALPHA
    int32_t alphaDestBlend = 10;  // BLENDFUNC_INV_SRCALPHA
    int32_t zFunc = 0;           // COMPAREFUNC_LESSEQUAL
    int32_t cullMode = 1;        // CULLMODE_BACK
    int32_t colorMaterial = 0;
    int32_t alphaFunc = 3;  // COMPAREFUNC_GREATER
    float alphaRef = 0.0f;
    float lineWidth = 1.0f;
    Material material;
    int32_t polygonMode = 0;  // FILLMODE_SOLID
    bool stateDirty = false;
    bool stateChanged = false;
    bool constChanged = false;
    bool transformChanged = false;
    bool lightingChanged = false;
    bool reservedFlag = false;
    char* vertexProgram = nullptr;
    bool vertexProgramEnable = false;
    char* fragmentProgram = nullptr;
    bool fragmentProgramEnable = false;
    char* registerCombiners = nullptr;
    bool registerCombinersEnable = false;
    char* effect = nullptr;
    bool effectEnable = false;
    char* technique = nullptr;

private:
    friend struct ShaderDescription;
    // The text of this pass in the shader text form, each line beginning
    // with prefix; settings the text cannot express are left out so that
    // what is written always reads back.
    void WriteToText(std::ostringstream& out, const char* prefix) const;

    // The stage a refused index falls back to: a default stage that the
    // caller may scribble on without touching the description.
    static TextureUnit& spareStage();
    bool stageIndexValid(int i, const char* operation) const;
};

}  // namespace vexel::glrender
