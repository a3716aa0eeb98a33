/*
 * Gives the material tests a way to write a description to memory, read it back and say exactly
 * where two descriptions differ. Serializers write into a MemoryFile, its byte vector is then
 * wrapped with streamOver, and the resulting stream is handed to the read and seek code. The
 * comparers build on one another: expectSameDesc walks the fields, hands stage operations to
 * expectSameOp and colour channels to expectSameCurve, and turns strings into comparable form with
 * text. The stream borrows the vector's storage, so the vector has to outlive it.
 */
#pragma once
// Helpers of the material tests: a kernel file that writes into memory, and
// a field-by-field comparison of pass descriptions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glrender/material/ShaderPassDesc.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace ferro::test {

// Collects what is written; a limit makes writes beyond it come short.
class MemoryFile : public vexel::kernel::l3File {
public:
    MemoryFile() : l3File(nullptr) {}
    // Appends the bytes at the end and reports the full length as written. The length has to be
    // zero or more, because bytes + length is the end of the copied range.
    int32_t Write(const void* data, int32_t length) override {
        const auto* bytes = static_cast<const char*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + length);
        return length;
    }
    // A mutable reference, so a test can append a stray byte or cut the record short in place
    // before reading it.
    std::vector<char>& bytes() { return bytes_; }

private:
    std::vector<char> bytes_;
};

// Takes data and size once, without copying. After a push_back or resize of the vector a new
// stream is needed, since the storage may have moved and the size is out of date.
inline vexel::kernel::StreamBuffer streamOver(std::vector<char>& bytes) {
    vexel::kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    return stream;
}

// Quotes a present string so that a null pointer, an empty string and the word null give three
// different results, and so that contents are compared rather than pointers.
inline std::string text(const char* s) { return s ? std::string("\"") + s + "\"" : std::string("null"); }

inline void expectSameCurve(const vexel::math::DynamicValue<float>& a, const vexel::math::DynamicValue<float>& b,
                            const std::string& what) {
    EXPECT_EQ(a._nInterpType, b._nInterpType) << what;
    EXPECT_EQ(a._nRepeatMode, b._nRepeatMode) << what;
    // A failed ASSERT leaves just this function, which keeps the key loop from indexing past the
    // shorter curve; the caller goes on with its other fields.
    ASSERT_EQ(a.GetKeyCount(), b.GetKeyCount()) << what;
    for (int i = 0; i < a.GetKeyCount(); ++i) {
        EXPECT_EQ(a.keys()[i].time, b.keys()[i].time) << what << " key " << i;
        EXPECT_EQ(a.keys()[i].value, b.keys()[i].value) << what << " key " << i;
    }
}

inline void expectSameOp(const vexel::glrender::ShaderOpInfo& a, const vexel::glrender::ShaderOpInfo& b,
                         const std::string& what) {
    EXPECT_EQ(a.operation, b.operation) << what;
    EXPECT_EQ(a.arg1, b.arg1) << what;
    EXPECT_EQ(a.arg2, b.arg2) << what;
    EXPECT_EQ(a.arg3, b.arg3) << what;
    EXPECT_EQ(a.scale, b.scale) << what;
}

// Every field; withFlags also compares the change flags, withFog the fields
// outside the text and binary forms' common part.
inline void expectSameDesc(const vexel::glrender::ShaderPassDesc& a, const vexel::glrender::ShaderPassDesc& b,
                           bool withFlags = true, bool withFog = true, int stagesToCompare = 8) {
    // Callers lower stagesToCompare when the form under test stores just the declared stages, as
    // the shader text does.
    for (int s = 0; s < stagesToCompare; ++s) {
        const std::string stage = "stage " + std::to_string(s);
        for (int c = 0; c < 4; ++c) EXPECT_EQ(a.stages[s].constant[c], b.stages[s].constant[c]) << stage;
        expectSameOp(a.stages[s].colorOp, b.stages[s].colorOp, stage + " colour");
        expectSameOp(a.stages[s].alphaOp, b.stages[s].alphaOp, stage + " alpha");
    }
    EXPECT_EQ(text(a.name), text(b.name));
    EXPECT_EQ(a.streamMask, b.streamMask);
    EXPECT_EQ(a.stageCount, b.stageCount);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(a.colorMask[c], b.colorMask[c]) << "colour mask " << c;
    EXPECT_EQ(a.lightEnable, b.lightEnable);
    EXPECT_EQ(a.alphaEnable, b.alphaEnable);
    EXPECT_EQ(a.zWriteEnable, b.zWriteEnable);
    EXPECT_EQ(a.zTestEnable, b.zTestEnable);
    EXPECT_EQ(a.alphaTestEnable, b.alphaTestEnable);
    EXPECT_EQ(a.normalizeNormals, b.normalizeNormals);
    if (withFog) {
        EXPECT_EQ(a.noFog, b.noFog);
        EXPECT_EQ(a.overrideFogColor, b.overrideFogColor);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.fogColor[c], b.fogColor[c]);
    }
    for (int c = 0; c < 4; ++c) {
        expectSameCurve(a.blendColor.values[c], b.blendColor.values[c], "blend " + std::to_string(c));
        expectSameCurve(a.diffuseColor.values[c], b.diffuseColor.values[c], "diffuse " + std::to_string(c));
    }
    EXPECT_EQ(a.alphaSrcBlend, b.alphaSrcBlend);
    EXPECT_EQ(a.alphaDestBlend, b.alphaDestBlend);
    EXPECT_EQ(a.zFunc, b.zFunc);
    EXPECT_EQ(a.cullMode, b.cullMode);
    EXPECT_EQ(a.colorMaterial, b.colorMaterial);
    EXPECT_EQ(a.alphaFunc, b.alphaFunc);
    EXPECT_EQ(a.alphaRef, b.alphaRef);
    EXPECT_EQ(a.lineWidth, b.lineWidth);
    // Compares bytes, not numbers: 0.0 and -0.0 count as different here, whereas the EXPECT_EQ on
    // floats elsewhere treats them as equal.
    EXPECT_EQ(0, std::memcmp(&a.material, &b.material, sizeof a.material));
    EXPECT_EQ(a.polygonMode, b.polygonMode);
    if (withFlags) {
        EXPECT_EQ(a.stateDirty, b.stateDirty);
        EXPECT_EQ(a.stateChanged, b.stateChanged);
        EXPECT_EQ(a.constChanged, b.constChanged);
        EXPECT_EQ(a.transformChanged, b.transformChanged);
        EXPECT_EQ(a.lightingChanged, b.lightingChanged);
        EXPECT_EQ(a.reservedFlag, b.reservedFlag);
    }
    EXPECT_EQ(text(a.vertexProgram), text(b.vertexProgram));
    EXPECT_EQ(a.vertexProgramEnable, b.vertexProgramEnable);
    EXPECT_EQ(text(a.fragmentProgram), text(b.fragmentProgram));
    EXPECT_EQ(a.fragmentProgramEnable, b.fragmentProgramEnable);
    EXPECT_EQ(text(a.registerCombiners), text(b.registerCombiners));
    EXPECT_EQ(a.registerCombinersEnable, b.registerCombinersEnable);
    if (withFog) {
        EXPECT_EQ(text(a.effect), text(b.effect));
        EXPECT_EQ(a.effectEnable, b.effectEnable);
        EXPECT_EQ(text(a.technique), text(b.technique));
    }
}

}  // namespace ferro::test
