#include "glrender/material/ShaderPassDesc.h"

#include <utility>

#include "glrender/material/BinaryRecord.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

// ---- ShaderOpInfo ----

int ShaderOpInfo::ArgumentCount(int32_t operation) {
    switch (operation) {
        case 1: return 1;                          // REPLACE
        case 2: case 5: case 6: case 7: return 2;  // MODULATE, ADD, ADDSIGNED, DOT3
        case 8: return 3;                          // LERP
        default: return 0;
    }
}

namespace {

void writeOp(RecordWriter& out, const ShaderOpInfo& op) {
    out.i32(op.operation);
    out.i32(op.arg1);
    out.i32(op.arg2);
    out.i32(op.arg3);
    out.i32(op.scale);
}

bool readOp(RecordReader& in, ShaderOpInfo& op) {
    return in.i32(op.operation, "operation") && in.i32(op.arg1, "operation") && in.i32(op.arg2, "operation") &&
           in.i32(op.arg3, "operation") && in.i32(op.scale, "operation");
}

void writeFloats(RecordWriter& out, const float* values, int count) {
    for (int i = 0; i < count; ++i) out.f32(values[i]);
}

bool readFloats(RecordReader& in, float* values, int count, const char* what) {
    for (int i = 0; i < count; ++i) in.f32(values[i], what);
    return in.ok();
}

void writeUnit(RecordWriter& out, const TextureUnit& unit) {
    writeFloats(out, unit.constant, 4);
    writeOp(out, unit.colorOp);
    writeOp(out, unit.alphaOp);
}

bool readUnit(RecordReader& in, TextureUnit& unit) {
    return readFloats(in, unit.constant, 4, "stage") && readOp(in, unit.colorOp) && readOp(in, unit.alphaOp);
}

void writeMaterial(RecordWriter& out, const Material& m) {
    writeFloats(out, m._Diffuse, 4);
    writeFloats(out, m._Specular, 4);
    writeFloats(out, m._Ambient, 4);
    writeFloats(out, m._Emission, 4);
    out.f32(m._fShiness);
}

bool readMaterial(RecordReader& in, Material& m) {
    readFloats(in, m._Diffuse, 4, "material");
    readFloats(in, m._Specular, 4, "material");
    readFloats(in, m._Ambient, 4, "material");
    readFloats(in, m._Emission, 4, "material");
    return in.f32(m._fShiness, "material");
}

// Reads into a copy and commits only a complete item, so that a failed
// read leaves the target as it was.
template <class T, class Read>
bool readWhole(T& target, kernel::StreamBuffer* stream, const char* operation, Read readItem) {
    RecordReader in(stream);
    T value = target;
    if (!readItem(in, value)) {
        kernel::logInfo2("[%s] Truncated or corrupt record (%s).\n", operation, in.failure());
        return false;
    }
    target = value;
    return true;
}

bool skipBytes(kernel::StreamBuffer* stream, uint32_t count, const char* operation) {
    RecordReader in(stream);
    if (in.skip(count, "record")) return true;
    kernel::logInfo2("[%s] Truncated record.\n", operation);
    return false;
}

}  // namespace

bool ShaderOpInfo::write(kernel::l3File* file) const {
    RecordWriter out(file);
    writeOp(out, *this);
    return out.ok();
}

bool ShaderOpInfo::read(kernel::StreamBuffer* stream) {
    return readWhole(*this, stream, "ShaderOpInfo::read", readOp);
}

bool ShaderOpInfo::seek(kernel::StreamBuffer* stream) { return skipBytes(stream, kBinarySize, "ShaderOpInfo::seek"); }

// ---- Material ----

bool Material::write(kernel::l3File* file) const {
    RecordWriter out(file);
    writeMaterial(out, *this);
    return out.ok();
}

bool Material::read(kernel::StreamBuffer* stream) {
    return readWhole(*this, stream, "Material::read", readMaterial);
}

bool Material::seek(kernel::StreamBuffer* stream) { return skipBytes(stream, kBinarySize, "Material::seek"); }

// ---- TextureUnit ----

void TextureUnit::SetConst(float r, float g, float b, float a) {
    constant[0] = r;
    constant[1] = g;
    constant[2] = b;
    constant[3] = a;
}

void TextureUnit::GetConst(float* r, float* g, float* b, float* a) const {
    if (r) *r = constant[0];
    if (g) *g = constant[1];
    if (b) *b = constant[2];
    if (a) *a = constant[3];
}

void TextureUnit::SetColorOp(int op, int arg1, int arg2, int arg3, int scale) {
    colorOp = ShaderOpInfo{op, arg1, arg2, arg3, scale};
}

void TextureUnit::SetAlphaOp(int op, int arg1, int arg2, int arg3, int scale) {
    alphaOp = ShaderOpInfo{op, arg1, arg2, arg3, scale};
}

namespace {
int copyOp(const ShaderOpInfo& from, int* op, int* arg1, int* arg2, int* arg3, int* scale) {
    if (op) *op = from.operation;
    if (arg1) *arg1 = from.arg1;
    if (arg2) *arg2 = from.arg2;
    if (arg3) *arg3 = from.arg3;
    if (scale) *scale = from.scale;
    return ShaderOpInfo::ArgumentCount(from.operation);
}
}  // namespace

int TextureUnit::GetColorOp(int* op, int* arg1, int* arg2, int* arg3, int* scale) const {
    return copyOp(colorOp, op, arg1, arg2, arg3, scale);
}

int TextureUnit::GetAlphaOp(int* op, int* arg1, int* arg2, int* arg3, int* scale) const {
    return copyOp(alphaOp, op, arg1, arg2, arg3, scale);
}

bool TextureUnit::write(kernel::l3File* file) const {
    RecordWriter out(file);
    writeUnit(out, *this);
    return out.ok();
}

bool TextureUnit::read(kernel::StreamBuffer* stream) {
    return readWhole(*this, stream, "TextureUnit::read", readUnit);
}

bool TextureUnit::seek(kernel::StreamBuffer* stream) { return skipBytes(stream, kBinarySize, "TextureUnit::seek"); }

// ---- DynamicVector ----

DynamicVector::Curve* DynamicVector::GetDynamicValue(int channel) {
    return channel >= 0 && channel < 4 ? &values[channel] : nullptr;
}

const DynamicVector::Curve* DynamicVector::GetDynamicValue(int channel) const {
    return channel >= 0 && channel < 4 ? &values[channel] : nullptr;
}

void DynamicVector::SetConstant(float r, float g, float b, float a) {
    const float channel[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) {
        values[i].ClearKey();
        values[i].InsertKey(0, channel[i]);
        values[i]._nInterpType = Curve::STEP;
    }
}

// ---- ShaderPassDesc ----

ShaderPassDesc::ShaderPassDesc(const ShaderPassDesc& other) { CopyFrom(other); }

ShaderPassDesc& ShaderPassDesc::operator=(const ShaderPassDesc& other) {
    CopyFrom(other);
    return *this;
}

ShaderPassDesc::~ShaderPassDesc() {
    delete[] name;
    delete[] vertexProgram;
    delete[] fragmentProgram;
    delete[] registerCombiners;
    delete[] effect;
    delete[] technique;
}

void ShaderPassDesc::CopyFrom(const ShaderPassDesc& other) {
    if (&other == this) return;
    for (int i = 0; i < kMaxStages; ++i) stages[i] = other.stages[i];
    SetName(other.name);
    streamMask = other.streamMask;
    stageCount = other.stageCount;
    for (int i = 0; i < 4; ++i) colorMask[i] = other.colorMask[i];
    lightEnable = other.lightEnable;
    alphaEnable = other.alphaEnable;
    zWriteEnable = other.zWriteEnable;
    zTestEnable = other.zTestEnable;
    alphaTestEnable = other.alphaTestEnable;
    normalizeNormals = other.normalizeNormals;
    lineWidth = other.lineWidth;
    alphaSrcBlend = other.alphaSrcBlend;
    alphaDestBlend = other.alphaDestBlend;
    zFunc = other.zFunc;
    cullMode = other.cullMode;
    alphaFunc = other.alphaFunc;
    alphaRef = other.alphaRef;
    material = other.material;
    polygonMode = other.polygonMode;
    colorMaterial = other.colorMaterial;
    vertexProgramEnable = other.vertexProgramEnable;
    fragmentProgramEnable = other.fragmentProgramEnable;
    registerCombinersEnable = other.registerCombinersEnable;
    SetVertexProgram(other.vertexProgram);
    SetFragmentProgram(other.fragmentProgram);
    SetRegisterCombiners(other.registerCombiners);
    blendColor = other.blendColor;
    diffuseColor = other.diffuseColor;
    SetAllDirty();
}

void ShaderPassDesc::AssignAll(const ShaderPassDesc& other) {
    if (&other == this) return;
    CopyFrom(other);
    noFog = other.noFog;
    overrideFogColor = other.overrideFogColor;
    for (int i = 0; i < 3; ++i) fogColor[i] = other.fogColor[i];
    ReplaceText(effect, other.effect);
    effectEnable = other.effectEnable;
    ReplaceText(technique, other.technique);
    stateDirty = other.stateDirty;
    stateChanged = other.stateChanged;
    constChanged = other.constChanged;
    transformChanged = other.transformChanged;
    lightingChanged = other.lightingChanged;
    reservedFlag = other.reservedFlag;
}

void ShaderPassDesc::SetName(const char* value) { ReplaceText(name, value); }

void ShaderPassDesc::SetNumberStages(int count) {
    if (count < 0 || count > kMaxStages) {
        kernel::logInfo2("[ShaderPassDesc::SetNumberStages] Invalid stage count: %d.\n", count);
        count = count < 0 ? 0 : kMaxStages;
    }
    stageCount = count;
}

void ShaderPassDesc::AddStage() {
    if (stageCount >= kMaxStages) return;
    stages[stageCount] = TextureUnit();
    ++stageCount;
    SetAllDirty();
}

void ShaderPassDesc::DeleteStage(int i) {
    if (i < 0 || i >= stageCount) return;
    for (int k = i + 1; k < stageCount; ++k) stages[k - 1] = stages[k];
    --stageCount;
    SetAllDirty();
}

TextureUnit& ShaderPassDesc::spareStage() {
    static thread_local TextureUnit spare;
    spare = TextureUnit();
    return spare;
}

bool ShaderPassDesc::stageIndexValid(int i, const char* operation) const {
    if (i >= 0 && i < kMaxStages) return true;
    kernel::logInfo2("[ShaderPassDesc::%s] Invalid stage index: %d.\n", operation, i);
    return false;
}

TextureUnit& ShaderPassDesc::TexUnit(int i) { return stageIndexValid(i, "TexUnit") ? stages[i] : spareStage(); }

const TextureUnit& ShaderPassDesc::TexUnit(int i) const {
    return stageIndexValid(i, "TexUnit") ? stages[i] : spareStage();
}

void ShaderPassDesc::SetColorOp(int stage, int op, int arg1, int arg2, int arg3, int scale) {
    if (!stageIndexValid(stage, "SetColorOp")) return;
    stages[stage].SetColorOp(op, arg1, arg2, arg3, scale);
    stateDirty = true;
}

void ShaderPassDesc::SetAlphaOp(int stage, int op, int arg1, int arg2, int arg3, int scale) {
    if (!stageIndexValid(stage, "SetAlphaOp")) return;
    stages[stage].SetAlphaOp(op, arg1, arg2, arg3, scale);
    stateDirty = true;
}

int ShaderPassDesc::GetColorOp(int stage, int* op, int* arg1, int* arg2, int* arg3, int* scale) const {
    return TexUnit(stage).GetColorOp(op, arg1, arg2, arg3, scale);
}

int ShaderPassDesc::GetAlphaOp(int stage, int* op, int* arg1, int* arg2, int* arg3, int* scale) const {
    return TexUnit(stage).GetAlphaOp(op, arg1, arg2, arg3, scale);
}

void ShaderPassDesc::SetConst(int stage, float r, float g, float b, float a) {
    if (!stageIndexValid(stage, "SetConst")) return;
    stages[stage].SetConst(r, g, b, a);
    constChanged = true;
}

void ShaderPassDesc::SetColorMask(bool r, bool g, bool b, bool a) {
    colorMask[0] = r;
    colorMask[1] = g;
    colorMask[2] = b;
    colorMask[3] = a;
    stateDirty = true;
}

void ShaderPassDesc::GetColorMask(bool* r, bool* g, bool* b, bool* a) const {
    if (r) *r = colorMask[0];
    if (g) *g = colorMask[1];
    if (b) *b = colorMask[2];
    if (a) *a = colorMask[3];
}

void ShaderPassDesc::SetVertexProgram(const char* value) {
    ReplaceText(vertexProgram, value);
    stateDirty = true;
}

void ShaderPassDesc::SetFragmentProgram(const char* value) {
    ReplaceText(fragmentProgram, value);
    stateDirty = true;
}

void ShaderPassDesc::SetRegisterCombiners(const char* value) {
    ReplaceText(registerCombiners, value);
    stateDirty = true;
}

void ShaderPassDesc::SetEffect(const char* value) { ReplaceText(effect, value); }

void ShaderPassDesc::SetTechnique(const char* value) { ReplaceText(technique, value); }

void ShaderPassDesc::SetAllDirty() {
    stateDirty = stateChanged = constChanged = transformChanged = lightingChanged = true;
}

// ---- Binary form ----

bool ShaderPassDesc::write(kernel::l3File* file) const {
    RecordWriter out(file);
    for (const auto& stage : stages) writeUnit(out, stage);
    out.string(name);
    out.u32(streamMask);
    out.i32(stageCount);
    for (bool bit : colorMask) out.boolean(bit);
    for (bool bit : {lightEnable, alphaEnable, zWriteEnable, zTestEnable, alphaTestEnable, normalizeNormals, noFog,
                     overrideFogColor})
        out.boolean(bit);
    writeFloats(out, fogColor, 3);
    for (int32_t v : {alphaSrcBlend, alphaDestBlend, zFunc, cullMode, colorMaterial, alphaFunc, polygonMode})
        out.i32(v);
    out.f32(alphaRef);
    out.f32(lineWidth);
    for (bool bit : {stateDirty, stateChanged, constChanged, transformChanged, lightingChanged, reservedFlag})
        out.boolean(bit);
    for (bool bit : {vertexProgramEnable, fragmentProgramEnable, registerCombinersEnable}) out.boolean(bit);
    out.string(vertexProgram);
    out.string(fragmentProgram);
    out.string(registerCombiners);
    writeMaterial(out, material);
    for (const auto& curve : blendColor.values) out.curve(curve);
    for (const auto& curve : diffuseColor.values) out.curve(curve);
    return out.ok();
}

bool ShaderPassDesc::read(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    // Everything lands in a scratch description first; only a complete
    // record is committed.
    ShaderPassDesc next;
    for (auto& stage : next.stages) readUnit(in, stage);
    bool hasName = false, hasVertex = false, hasFragment = false, hasCombiners = false;
    std::unique_ptr<char[]> nameText, vertexText, fragmentText, combinersText;
    in.string(hasName, nameText, "name");
    in.u32(next.streamMask, "states");
    in.i32(next.stageCount, "states");
    for (bool& bit : next.colorMask) in.boolean(bit, "states");
    for (bool* bit : {&next.lightEnable, &next.alphaEnable, &next.zWriteEnable, &next.zTestEnable,
                      &next.alphaTestEnable, &next.normalizeNormals, &next.noFog, &next.overrideFogColor})
        in.boolean(*bit, "states");
    readFloats(in, next.fogColor, 3, "states");
    for (int32_t* v : {&next.alphaSrcBlend, &next.alphaDestBlend, &next.zFunc, &next.cullMode, &next.colorMaterial,
                       &next.alphaFunc, &next.polygonMode})
        in.i32(*v, "states");
    in.f32(next.alphaRef, "states");
    in.f32(next.lineWidth, "states");
    for (bool* bit : {&next.stateDirty, &next.stateChanged, &next.constChanged, &next.transformChanged,
                      &next.lightingChanged, &next.reservedFlag})
        in.boolean(*bit, "flags");
    for (bool* bit : {&next.vertexProgramEnable, &next.fragmentProgramEnable, &next.registerCombinersEnable})
        in.boolean(*bit, "flags");
    in.string(hasVertex, vertexText, "vertex program");
    in.string(hasFragment, fragmentText, "fragment program");
    in.string(hasCombiners, combinersText, "register combiners");
    readMaterial(in, next.material);
    for (auto& curve : next.blendColor.values) in.curve(curve, "blend colour");
    for (auto& curve : next.diffuseColor.values) in.curve(curve, "diffuse colour");
    if (in.ok() && (next.stageCount < 0 || next.stageCount > kMaxStages)) {
        kernel::logInfo2("[ShaderPassDesc::read] Invalid stage count: %d.\n", next.stageCount);
        return false;
    }
    if (!in.ok()) {
        kernel::logInfo2("[ShaderPassDesc::read] Truncated or corrupt record (%s).\n", in.failure());
        return false;
    }

    // Absent strings keep what the description held; the fields outside
    // the binary form stay too.
    ReplaceText(next.name, hasName ? nameText.get() : name);
    ReplaceText(next.vertexProgram, hasVertex ? vertexText.get() : vertexProgram);
    ReplaceText(next.fragmentProgram, hasFragment ? fragmentText.get() : fragmentProgram);
    ReplaceText(next.registerCombiners, hasCombiners ? combinersText.get() : registerCombiners);
    next.effectEnable = effectEnable;
    ReplaceText(next.effect, effect);
    ReplaceText(next.technique, technique);
    AssignAll(next);
    return true;
}

bool ShaderPassDesc::seek(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    in.skip(kMaxStages * TextureUnit::kBinarySize, "stages");
    in.skipString("name");
    in.skip(68, "states");
    in.skip(6 + 3, "flags");
    for (const char* what : {"vertex program", "fragment program", "register combiners"}) in.skipString(what);
    in.skip(Material::kBinarySize, "material");
    for (int i = 0; i < 8; ++i) in.skipCurve("colour");
    if (!in.ok()) {
        kernel::logInfo2("[ShaderPassDesc::seek] Truncated or corrupt record (%s).\n", in.failure());
        return false;
    }
    return true;
}

}  // namespace vexel::glrender
