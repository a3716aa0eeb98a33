// GPU programs described by Lua files: HLSL and assembly sources compiled
// through the layer, bound, fed constants by name, and a quad drawn with
// each whose pixels are read back; the failure paths log what the program
// lacked.
#include <initializer_list>

#include "D3D9ResourceSupport.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "kernel/luahost/LuaManager.h"
#include "support/D3D9Quad.h"
#include "vfs/ResLoader.h"

using namespace vexel::glrender;
using namespace platform;
using ferro::test::D3D9ResourceTest;

namespace {

class GPUProgramTest : public D3D9ResourceTest {
protected:
    vexel::utils::AutoRef<GPUProgram2> load(const char* className, const std::string& file,
                                            const std::string& script) {
        dir.write("shaders/" + file, script);
        vexel::kernel::l3Resource* resource = vexel::kernel::ResLoader::instance().load(
            className, "", ("/game/shaders/" + file).c_str(), true, 0, true);
        return vexel::utils::AutoRef<GPUProgram2>(dynamic_cast<GPUProgram2*>(resource));
    }

    // The centre pixel of a quad drawn with the pixel program bound.
    uint32_t drawQuad(IDirect3DPixelShader9* shader) {
        d3d->SetPixelShader(shader);
        const uint32_t centre = ferro::test::drawD3D9Quad(d3d);
        d3d->SetPixelShader(nullptr);
        return centre;
    }
};

bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int x = int(a >> shift & 0xFF), y = int(b >> shift & 0xFF);
        if (x - y > 2 || y - x > 2) return false;
    }
    return true;
}

}  // namespace

TEST_F(GPUProgramTest, HlslAndAssemblyProgramsDrawWithTheirConstants) {
    auto hlsl = load("D3D9_GPUProgram2", "tint.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "hlsl"
p._sProfile = "ps_2_0"
p._sEntry = "PSMain"
p:addMacro("GAIN", "0.25")
p:addMacro("GAIN", "1.0")
p._sSource = "float4 tint; float4 PSMain(float4 col : COLOR0) : COLOR { return col * tint * GAIN; }"
)");
    ASSERT_TRUE(hlsl);
    auto* program = dynamic_cast<D3D9_GPUProgram2*>(hlsl.get());
    ASSERT_NE(program->GetPixelShader(), nullptr) << (log.lines.empty() ? "" : log.lines.back());
    ASSERT_NE(program->GetConstantTable(), nullptr);
    EXPECT_EQ(program->GetMacros().size(), 1u);
    EXPECT_EQ(program->GetMacros().at("GAIN"), "1.0");
    const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    program->SetFloatArray("tint", tint, 4);
    EXPECT_TRUE(near(drawQuad(program->GetPixelShader()), 0xFF8000)) << std::hex << drawQuad(program->GetPixelShader());

    auto assembly = load("D3D9_GPUProgram2", "asm.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "asm"
p._sSource = "ps_2_0\ndcl v0\nmul r0, v0, c3\nmov oC0, r0\n"
p:addConstantAsm("tint", 0, 3)
p:addConstantAsmDef("unused", 0, "x", 1, 9)
)");
    ASSERT_TRUE(assembly);
    auto* asmProgram = dynamic_cast<D3D9_GPUProgram2*>(assembly.get());
    ASSERT_NE(asmProgram->GetPixelShader(), nullptr);
    EXPECT_EQ(asmProgram->GetConstantTable(), nullptr);
    EXPECT_EQ(asmProgram->constants.at("tint").asmRegister, 3u);
    EXPECT_EQ(asmProgram->constants.at("unused").definition, "x");
    // Three values: the fourth component of the register is filled with 0.
    const float green[3] = {0.0f, 1.0f, 0.0f};
    asmProgram->SetFloatArray("tint", green, 3);
    asmProgram->SetFloat("nothing", 1.0f);  // no entry: ignored
    EXPECT_TRUE(near(drawQuad(asmProgram->GetPixelShader()), 0x00FF00));
}

TEST_F(GPUProgramTest, FailuresAreLoggedAndLeaveNoShader) {
    struct Case {
        const char* file;
        const char* script;
        const char* logged;  // "" for no error line expected
    };
    const Case cases[] = {
        {"error.lua",
         "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'hlsl'\np._sProfile = 'ps_2_0'\n"
         "p._sEntry = 'main'\np._sSource = 'float4 main() : COLOR { return undefinedName; }'\n",
         "undefinedName"},
        {"unsupported.lua",
         "local p = vexel_load.gpuprogram2\np._sSyntaxCode = 'glsl'\np._sSource = 'void main() {}'\n",
         "unsupported type = glsl"},
        // No source, one of NUL bytes only, and one whose first byte is a
        // NUL (code pasted where text belongs): nothing to compile, said.
        {"empty.lua", "local p = vexel_load.gpuprogram2\np._sSyntaxCode = 'hlsl'\n", "(empty.lua) no source"},
        {"nul_only.lua",
         "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'hlsl'\np._sProfile = 'ps_2_0'\n"
         "p._sEntry = 'main'\np._sSource = '\\0\\0\\0\\0'\n",
         "(nul_only.lua) no source"},
        {"nul_first.lua",
         "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'asm'\n"
         "p._sSource = '\\0ps_2_0\\nmov oC0, c0\\n'\n",
         "(nul_first.lua) no source"},
        // A global declared again with an array size left open: the
        // compiler's front end would dereference a null pointer.
        {"redeclared.lua",
         "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'hlsl'\np._sProfile = 'ps_2_0'\n"
         "p._sEntry = 'main'\n"
         "p._sSource = 'float4 a[2];\\nfloat3 a[k\\nfloat4 main() : COLOR { return a[0]; }'\n",
         "redefinition of 'a'"},
    };
    for (const Case& c : cases) {
        const int before = int(log.lines.size());
        auto program = load("D3D9_GPUProgram2", c.file, c.script);
        ASSERT_TRUE(program) << c.file;
        auto* d3d9 = dynamic_cast<D3D9_GPUProgram2*>(program.get());
        EXPECT_EQ(d3d9->GetPixelShader(), nullptr) << c.file;
        EXPECT_EQ(d3d9->GetVertexShader(), nullptr) << c.file;
        int failures = 0;
        int named = 0;
        for (size_t i = size_t(before); i < log.lines.size(); ++i) {
            if (log.lines[i].find("[D3D9_GPUProgram2::loadToDevice]") == std::string::npos) continue;
            ++failures;
            named += *c.logged && log.lines[i].find(c.logged) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(failures, *c.logged ? 1 : 0) << c.file;
        EXPECT_EQ(named, *c.logged ? 1 : 0) << c.file;
    }

    // A script that raises an error still compiles what it set before.
    auto partial = load("D3D9_GPUProgram2", "partial.lua",
                        "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'asm'\n"
                        "p._sSource = 'ps_2_0\\nmov oC0, c0\\n'\nerror('script broke')\np._sSource = ''\n");
    ASSERT_TRUE(partial);
    EXPECT_NE(dynamic_cast<D3D9_GPUProgram2*>(partial.get())->GetPixelShader(), nullptr);
    EXPECT_GE(log.count("script broke"), 1);

    // The OpenGL programs never finish.
    auto gl = load("OGL_GPUProgram2", "gl.lua", "x = 1\n");
    ASSERT_TRUE(gl);
    EXPECT_TRUE(gl->source.empty());
}

TEST_F(GPUProgramTest, ShaderTextsTheCompilerFaultsOnFailAsTheirProgramAndLoadingGoesOn) {
    // Broken texts on which the HLSL front end faulted (each after a global
    // declared twice that the check in front of it did not see, or an open
    // array size in a parameter) and one on which the assembler never
    // ended: each is a failed program named in its error line, and programs
    // after it compile and draw.
    struct Case {
        const char* file;
        const char* syntax;
        const char* source;
    };
    const Case cases[] = {
        {"pragma.lua", "hlsl", "float4 a[2];\n#pragma x \\ \nfloat3 a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"struct.lua", "hlsl",
         "struct S { float x; };\nfloat4 a[2];\nstruct S a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"prototype.lua", "hlsl", "float4 a[2];\nfloat4 f(), a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"character.lua", "hlsl", "float4 a[2];\nfloat c = '{';\nfloat3 a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"annotation.lua", "hlsl",
         "float4 a[2] < string s = \"{\"; >;\nfloat3 a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"comparison.lua", "hlsl", "float4 a[2];\nfloat3 b[1 < 2] a[k\nfloat4 main() : COLOR { return 1; }\n"},
        {"parameter.lua", "hlsl", "float d(float["},
        {"open_string.lua", "asm", "ps_2_0\nmov oC0, c0\n\""},
    };
    auto script = [](const std::string& syntax, const std::string& source) {
        return "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = '" + syntax +
               "'\np._sProfile = 'ps_2_0'\np._sEntry = 'main'\np._sSource = [==[" + source + "]==]\n";
    };
    const std::string good = script("hlsl", "float4 main() : COLOR { return float4(1, 0.5, 0, 1); }");
    for (const Case& c : cases) {
        const int before = int(log.lines.size());
        auto program = load("D3D9_GPUProgram2", c.file, script(c.syntax, c.source));
        ASSERT_TRUE(program) << c.file;
        EXPECT_EQ(dynamic_cast<D3D9_GPUProgram2*>(program.get())->GetPixelShader(), nullptr) << c.file;
        int failures = 0;
        for (size_t i = size_t(before); i < log.lines.size(); ++i) {
            if (log.lines[i].find("[D3D9_GPUProgram2::loadToDevice]") == std::string::npos) continue;
            ++failures;
            EXPECT_NE(log.lines[i].find(std::string("(") + c.file + ")failed("), std::string::npos) << log.lines[i];
        }
        EXPECT_EQ(failures, 1) << c.file;

        auto after = load("D3D9_GPUProgram2", std::string("after_") + c.file, good);
        ASSERT_TRUE(after) << c.file;
        EXPECT_NE(dynamic_cast<D3D9_GPUProgram2*>(after.get())->GetPixelShader(), nullptr)
            << c.file << ": " << (log.lines.empty() ? "" : log.lines.back());
    }
    auto last = load("D3D9_GPUProgram2", "last.lua", good);
    ASSERT_TRUE(last);
    auto* program = dynamic_cast<D3D9_GPUProgram2*>(last.get());
    ASSERT_NE(program->GetPixelShader(), nullptr);
    EXPECT_TRUE(near(drawQuad(program->GetPixelShader()), 0xFF8000)) << std::hex << drawQuad(program->GetPixelShader());
}

TEST_F(GPUProgramTest, LongVertexTextsAndOddEntryNamesEndAsAShaderOrTheirProgramsError) {
    // Texts a file's Lua builds: tens of thousands of letters in one word or
    // in the parameter list, entries left open, and entry names holding
    // what a pattern would read as syntax. Each is a vertex shader (through
    // the pixel-centre wrapper) or one error line naming its file (the
    // compiler refuses a name that long); the client goes on, and a program
    // after them draws.
    struct Case {
        const char* file;
        const char* entry;   // Lua expression
        const char* source;  // Lua expression
        bool compiles;
    };
    const Case cases[] = {
        {"long_type.lua", "'main'",
         "'float4 ' .. string.rep('a', 30000) .. ' main(float4 p : POSITION) : POSITION { return p; }'", false},
        {"long_parameter_word.lua", "'main'",
         "'float4 main(float4 p : POSITION, uniform float ' .. string.rep('b', 30000) .. ') : POSITION { return p; }'",
         false},
        {"long_parameter_blanks.lua", "'main'",
         "'float4 main(float4 p : POSITION' .. string.rep(' ', 30000) .. ') : POSITION { return p; }'", true},
        {"long_parameter_list.lua", "'main'",
         "'float4 main(' .. string.rep('x', 30000) .. ') : POSITION { return 0; }'", false},
        {"unclosed_parameters.lua", "'main'",
         "string.rep('float4 main(', 3000) .. string.rep(' ', 30000)", false},
        {"entry_parenthesis.lua", "'main('", "'float4 main(float4 p : POSITION) : POSITION { return p; }'", false},
        {"entry_bracket.lua", "'ma[in'", "'float4 ma[in(float4 p : POSITION) : POSITION { return p; }'", false},
        {"entry_pattern.lua", "'.*'", "'float4 main(float4 p : POSITION) : POSITION { return p; }'", false},
        {"entry_brace.lua", "'m{2}'", "'float4 m{2}(float4 p : POSITION) : POSITION { return p; }'", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const int before = int(log.lines.size());
        auto program = load("D3D9_GPUProgram2", c.file,
                            std::string("local p = vexel_load.gpuprogram2\np._nType = 0\np._sSyntaxCode = 'hlsl'\n"
                                        "p._sProfile = 'vs_2_0'\np._sEntry = ") +
                                c.entry + "\np._sSource = " + c.source + "\n");
        ASSERT_TRUE(program);
        auto* d3d9 = dynamic_cast<D3D9_GPUProgram2*>(program.get());
        int failures = 0;
        for (size_t i = size_t(before); i < log.lines.size(); ++i) {
            if (log.lines[i].find("[D3D9_GPUProgram2::loadToDevice]") == std::string::npos) continue;
            ++failures;
            EXPECT_NE(log.lines[i].find(std::string("(") + c.file + ")failed("), std::string::npos)
                << log.lines[i].substr(0, 300);
        }
        EXPECT_EQ(d3d9->GetVertexShader() != nullptr, c.compiles);
        EXPECT_EQ(failures, c.compiles ? 0 : 1);
        // A program that compiles went through the pixel-centre wrapper.
        if (c.compiles) {
            EXPECT_GE(d3d9->GetPixelCentreRegister(), 0);
        }
    }
    auto after = load("D3D9_GPUProgram2", "after.lua", R"(
local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "hlsl"
p._sProfile = "ps_2_0"
p._sEntry = "main"
p._sSource = "float4 main() : COLOR { return float4(1, 0.5, 0, 1); }"
)");
    ASSERT_TRUE(after);
    auto* program = dynamic_cast<D3D9_GPUProgram2*>(after.get());
    ASSERT_NE(program->GetPixelShader(), nullptr);
    EXPECT_TRUE(near(drawQuad(program->GetPixelShader()), 0xFF8000)) << std::hex << drawQuad(program->GetPixelShader());
}
