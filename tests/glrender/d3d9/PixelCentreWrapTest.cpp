// The vertex-program wrapper that puts program output on the device's pixel
// centres: the signatures it knows are wrapped into source the HLSL
// compiler takes, with the constant in the table; the ones it does not
// know are left alone.
#include <gtest/gtest.h>

#include <string>

#include "glrender/d3d9/PixelCentreWrap.h"
#include "platform/D3D9.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

TEST(PixelCentreWrap, KnownSignaturesCompileWithTheConstantOthersAreLeftAlone) {
    struct Case {
        const char* what;
        const char* source;
        bool wraps;
    };
    const Case cases[] = {
        {"a struct with the position",
         "float4x4 m; struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
         "VOut VSMain(float3 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(float4(p, 1), m);"
         " o.uv = uv; return o; }",
         true},
        {"a float4 with the semantic",
         "float4 VSMain(float4 p : POSITION) : POSITION { return p * 0.5; }", true},
        {"out parameters",
         "void VSMain(in float4 p : POSITION, out float4 oPos : POSITION, out float4 oCol : COLOR0) {"
         " oPos = p; oCol = float4(1, 0, 0, 1); }",
         true},
        {"a struct without the position", "struct VOut { float4 col : COLOR0; };\n"
                                         "VOut VSMain(float4 p : POSITION) { VOut o; o.col = p; return o; }",
         false},
        {"no such entry", "float4 Other(float4 p : POSITION) : POSITION { return p; }", false},
        // The definition is found past names that only hold the entry's,
        // a prototype and a call, with any blanks between its parts.
        {"past longer names, a prototype and a call",
         "float4 VSMainOld(float4 p : POSITION) : POSITION { return p; }\n"
         "float4 VSMain(float4 p : POSITION) : POSITION;\n"
         "float4 twice(float4 p) { return VSMainOld(p) * 2; }\n"
         "float4\tVSMain\n(\n  float4 p : POSITION\n)\n:\tPOSITION\n{ return twice(p) * 0.25; }",
         true},
        {"a struct after one whose name holds its name, the position after another member",
         "struct VOutFull { float4 pos : POSITION; };\n"
         "struct VOut { float4 col : COLOR0; float4 pos : POSITION; };\n"
         "VOut VSMain(float4 p : POSITION) { VOut o; o.col = p; o.pos = p; return o; }",
         true},
        {"an entry defined only in a parameter list left open",
         "float4 VSMain(float4 p : POSITION : POSITION { return p; }", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string wrapped = "untouched", name = "untouched";
        ASSERT_EQ(wrapVertexEntry(c.source, "VSMain", wrapped, name), c.wraps);
        if (!c.wraps) {
            EXPECT_EQ(wrapped, "untouched");
            continue;
        }
        EXPECT_NE(name, "VSMain");
        ID3DXBuffer *code = nullptr, *errors = nullptr;
        ID3DXConstantTable* table = nullptr;
        ASSERT_EQ(D3DXCompileShader(wrapped.c_str(), uint32_t(wrapped.size()), nullptr, nullptr, name.c_str(),
                                    "vs_2_0", 0, &code, &errors, &table),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "") << "\n"
            << wrapped;
        ASSERT_NE(table, nullptr);
        D3DXCONSTANT_DESC desc{};
        uint32_t count = 1;
        EXPECT_EQ(table->GetConstantDesc(table->GetConstantByName(nullptr, kPixelCentreConstant), &desc, &count),
                  D3D_OK);
        EXPECT_EQ(desc.RegisterSet, D3DXRS_FLOAT4);
        EXPECT_EQ(desc.RegisterCount, 1u);
        if (errors) errors->Release();
        if (code) code->Release();
        table->Release();
    }
    // Entry names are words: anything else is not looked for.
    std::string wrapped, name;
    EXPECT_FALSE(wrapVertexEntry("float4 f(float4 p : POSITION) : POSITION { return p; }", "f(", wrapped, name));
}

}  // namespace
