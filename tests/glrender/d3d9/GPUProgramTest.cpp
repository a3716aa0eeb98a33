// GPU programs described by Lua files: HLSL and assembly sources compiled
// through the layer, bound, fed constants by name, and a quad drawn with
// each whose pixels are read back; the failure paths log what the program
// lacked.
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

#include "D3D9ResourceSupport.h"
#include "glrender/d3d9/GPUProgram2.h"
#include "kernel/luahost/LuaManager.h"
#include "support/D3D9Quad.h"
#include "vfs/ResLoader.h"

using namespace vexel::glrender;
using namespace platform;
using ferro::test::D3D9ResourceTest;

namespace {

// Fixture for the tests below: load() turns a Lua text into a program object, drawQuad() shows
// what a pixel shader does on screen. The scratch folder, the log lines and the device come from
// the base class.
class GPUProgramTest : public D3D9ResourceTest {
protected:
    // Writes the script under shaders/ in the fixture's folder and asks the resource loader for
    // the same file by its /game path, so a test goes through the loader as a resource file does.
    // The result is null if the loader returns nothing or an object of another type, which is why
    // callers assert it first. A program that fails to compile still comes back as an object,
    // without shaders.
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
        // Unbinds the shader so that the device holds no reference to it and a later draw does not
        // run it by accident.
        d3d->SetPixelShader(nullptr);
        return centre;
    }
};

// Compares the three low bytes of two pixels, each with a tolerance of 2. The top byte, alpha, is
// left out, so expected colours are written as 0xRRGGBB. The tolerance absorbs rounding: 0.5 of
// 255 is 127.5, and both 0x7F and 0x80 pass against 0x80.
bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int x = int(a >> shift & 0xFF), y = int(b >> shift & 0xFF);
        if (x - y > 2 || y - x > 2) return false;
    }
    return true;
}

}  // namespace

TEST_F(GPUProgramTest, HlslAndAssemblyProgramsDrawWithTheirConstants) {
    // GAIN is added twice on purpose. The second value has to replace the first: with 1.0 the tint
    // below gives FF8000, with 0.25 it would give about 402000, so the pixel also tells which
    // value reached the compiler.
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
    // The asserts on the loaded object work on the base type; the shader, macro and constant table
    // getters need the Direct3D 9 class.
    auto* program = dynamic_cast<D3D9_GPUProgram2*>(hlsl.get());
    ASSERT_NE(program->GetPixelShader(), nullptr) << (log.lines.empty() ? "" : log.lines.back());
    ASSERT_NE(program->GetConstantTable(), nullptr);
    EXPECT_EQ(program->GetMacros().size(), 1u);
    EXPECT_EQ(program->GetMacros().at("GAIN"), "1.0");
    const float tint[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    program->SetFloatArray("tint", tint, 4);
    // The draw in the message runs only when the check fails, since the streamed part of a gtest
    // macro is evaluated on failure alone. The same holds for the other checks of this form.
    EXPECT_TRUE(near(drawQuad(program->GetPixelShader()), 0xFF8000)) << std::hex << drawQuad(program->GetPixelShader());

    // In this raw string the \n sequences reach Lua as written, and Lua turns them into the line
    // ends the assembler needs. The last argument of addConstantAsm is the register: 3 here,
    // matching the c3 that the shader reads.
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
    // Assembly yields no constant table, so "tint" can be found only through the entry the script
    // added. That entry's register is checked next.
    EXPECT_EQ(asmProgram->GetConstantTable(), nullptr);
    EXPECT_EQ(asmProgram->constants.at("tint").asmRegister, 3u);
    EXPECT_EQ(asmProgram->constants.at("unused").definition, "x");
    // Three values: the fourth component of the register is filled with 0.
    const float green[3] = {0.0f, 1.0f, 0.0f};
    // The red and blue inputs are 0 and green is 1, so a value written to a register other than c3
    // would not give the pure green expected here.
    asmProgram->SetFloatArray("tint", green, 3);
    asmProgram->SetFloat("nothing", 1.0f);  // no entry: ignored
    EXPECT_TRUE(near(drawQuad(asmProgram->GetPixelShader()), 0x00FF00));
}

// Programs whose compiled code passes their profile's limits are refused
// at compile with an error line naming the file and the limit (the GL
// driver would otherwise spend minutes on them at the first draw); a good
// program after them still draws.
TEST_F(GPUProgramTest, ProgramsPastTheirProfilesLimitsAreRefusedAtCompile) {
    // Each function calls the one below twice: 2^14 copies once inlined.
    std::string callTree = "float4 f0(float4 x) { return x * 1.5 + 0.25; }\n";
    // The second call takes the rotated vector, so the two calls in a body are not the same
    // expression. The text grows by one line per level while the work doubles: f1 holds 2 copies
    // of f0, f2 holds 4, f14 holds 16384.
    for (int i = 1; i <= 14; ++i)
        callTree += "float4 f" + std::to_string(i) + "(float4 x) { return f" + std::to_string(i - 1) + "(x) + f" +
                    std::to_string(i - 1) + "(x.yzwx); }\n";
    callTree += "float4 main(float4 p : POSITION) : POSITION { return f14(p); }\n";
    // Builds a sum of the given number of terms, hence one addition fewer: chain(4) returns c +
    // c.yzwx + c.zwxy + c.yzwx. Changing the swizzle from term to term keeps neighbouring terms
    // different. chain(66) has 65 additions, the count its case expects in the error line.
    auto chain = [](int terms) {
        std::string text = "float4 main(float4 c : COLOR0) : COLOR { return c";
        for (int i = 1; i < terms; ++i) text += i % 2 ? " + c.yzwx" : " + c.zwxy";
        return text + "; }\n";
    };
    // The loop count register holds 2, so 64 nested rep blocks would run the single add 2^64
    // times. The text stays short; only the nesting depth gives it away.
    std::string nestedRep = "vs_3_0\ndefi i0, 2, 0, 0, 0\ndcl_position v0\ndcl_position o0\nmov r0, v0\n";
    for (int i = 0; i < 64; ++i) nestedRep += "rep i0\n";
    nestedRep += "add r0, r0, c0\n";
    for (int i = 0; i < 64; ++i) nestedRep += "endrep\n";
    nestedRep += "mov o0, r0\n";
    // The same doubling as the HLSL call tree, written with subroutines. The text has fewer than
    // 100 instructions, so the 512 slots are passed only when each call is counted with the body
    // it reaches.
    std::string asmCallTree = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov r0, v0\ncall l14\nmov o0, r0\nret\n";
    // Labels run from 14 down to 1, with l0 after them, so that each call goes to a label further
    // on in the text.
    for (int i = 14; i >= 1; --i)
        asmCallTree += "label l" + std::to_string(i) + "\ncall l" + std::to_string(i - 1) + "\ncall l" +
                       std::to_string(i - 1) + "\nret\n";
    asmCallTree += "label l0\nadd r0, r0, c0\nret\n";
    std::string samplers;
    std::string sampled = "0";
    // Declares s0 to s16, one sampler more than the profile has, and adds a read of each to the
    // result so that none of them is unused.
    for (int i = 0; i < 17; ++i) {
        samplers += "sampler2D s" + std::to_string(i) + ";\n";
        sampled += " + tex2D(s" + std::to_string(i) + ", uv)";
    }
    samplers += "float4 main(float2 uv : TEXCOORD0) : COLOR { return " + sampled + "; }\n";
    // The loop bound n is a uniform, unknown when compiling, so the loops cannot be unrolled into
    // straight code and their nesting of 5 remains to be refused.
    std::string nestedLoops = "float n;\nfloat4 main(float4 c : COLOR0) : COLOR {\n float4 r = c;\n";
    for (int i = 0; i < 5; ++i) nestedLoops += " for (float i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < n; ++i" + std::to_string(i) + ")\n";
    nestedLoops += "  r = r * c + 0.5;\n return r;\n}\n";
    // One program that must be refused. The profile is empty for assembly, whose first line names
    // the version itself.
    struct Case {
        const char* file;
        const char* syntax;
        const char* profile;
        std::string source;
        const char* limit;  // what the error line names
    };
    // Each entry goes past one limit that its text names. Where the count is certain from the
    // source, such as 4097 registers or 17 samplers, the expected text includes it; where it
    // depends on how the compiler lays out the code, only the limit is given.
    const Case cases[] = {
        {"call_tree.lua", "hlsl", "vs_3_0", callTree, "instruction slots, more than the 512 of vs_3_0"},
        {"constant_array.lua", "hlsl", "vs_3_0",
         "float4 a[4097];\nfloat4 main(float4 p : POSITION, float4 i : BLENDINDICES) : POSITION "
         "{ return p + a[(int)i.x]; }\n",
         "4097 float constant registers, more than the 256 of vs_3_0"},
        {"constant_array_2_0.lua", "hlsl", "ps_2_0",
         "float4 a[33];\nfloat4 main(float4 c : COLOR0) : COLOR { return a[(int)c.x]; }\n",
         "33 float constant registers, more than the 32 of ps_2_0"},
        {"static_table.lua", "hlsl", "ps_3_0",
         "static const float t[300] = {" + [] {
             // The table holds 300 different values, 0 to 299, and is read at a computed index, so
             // the entries cannot be folded into one constant.
             std::string v = "0";
             for (int i = 1; i < 300; ++i) v += ", " + std::to_string(i);
             return v;
         }() + "};\nfloat4 main(float4 c : COLOR0) : COLOR { return t[(int)c.x]; }\n",
         "float constant registers, more than the 224 of ps_3_0"},
        {"addition_chain.lua", "hlsl", "ps_3_0", chain(10000), "instruction slots, more than the 512 of ps_3_0"},
        // A pixel program reads an element at a computed index by a select
        // per element: 150 reads of a 224-register array.
        {"indexed_reads.lua", "hlsl", "ps_3_0", [] {
             // The array has exactly the 224 registers ps_3_0 allows, so the constants pass and
             // the slots are what is refused: 150 reads with a select for each of 224 elements
             // come to 33600 selects.
             std::string text = "float4 a[224];\nfloat4 main(float4 c : COLOR0) : COLOR {\n float4 r = c;\n int k = (int)c.x;\n";
             for (int j = 0; j < 150; ++j) text += " r += a[k + " + std::to_string(j) + "];\n";
             return text + " return r;\n}\n";
         }(), "instruction slots, more than the 512 of ps_3_0"},
        // A vertex program loads the address register and moves the element
        // for each: 200 reads.
        {"indexed_reads_vertex.lua", "hlsl", "vs_3_0", [] {
             // At 255 registers the array stays under the 256 of vs_3_0, which leaves the
             // instruction slots as the limit that is passed.
             std::string text = "float4 a[255];\nfloat4 main(float4 p : POSITION, float4 i : COLOR0) : POSITION {\n"
                                " float4 r = p;\n int k = (int)i.x;\n";
             for (int j = 0; j < 200; ++j) text += " r += a[k + " + std::to_string(j) + "];\n";
             return text + " return r;\n}\n";
         }(), "instruction slots, more than the 512 of vs_3_0"},
        {"arithmetic_2_0.lua", "hlsl", "ps_2_0", chain(66), "65 arithmetic instruction slots, more than the 64 of ps_2_0"},
        {"samplers.lua", "hlsl", "ps_2_0", samplers, "17 samplers, more than the 16 of ps_2_0"},
        {"nested_loops.lua", "hlsl", "ps_3_0", nestedLoops, "nests loops 5 deep, more than the 4 of ps_3_0"},
        {"nested_rep.lua", "asm", "", nestedRep, "nests loops 64 deep, more than the 4 of vs_3_0"},
        {"asm_call_tree.lua", "asm", "", asmCallTree, "instruction slots, more than the 512 of vs_3_0"},
        {"asm_constant.lua", "asm", "", "vs_2_0\ndcl_position v0\nadd oPos, v0, c300\n",
         "301 float constant registers, more than the 256 of vs_2_0"},
        {"asm_slots_1_1.lua", "asm", "", "ps_1_1\ntex t0\n" + [] {
             // Nine adds against a limit of 8. The tex line before them is not arithmetic and must
             // not be counted, or the line would say 10.
             std::string adds;
             for (int i = 0; i < 9; ++i) adds += "add r0, r0, t0\n";
             return adds;
         }(), "9 arithmetic instruction slots, more than the 8 of ps_1_1"},
    };
    for (const Case& c : cases) {
        // Assembly has no profile to look at, so its kind comes from the first letter of the
        // source, ps_ or vs_; HLSL takes it from the profile. An assembly source therefore has to
        // begin with its version line.
        const bool pixel = c.syntax == std::string("asm") ? c.source[0] == 'p' : c.profile[0] == 'p';
        // The type is 1 for a pixel program and 0 for a vertex program. The source goes into a
        // [==[ ]==] Lua string, where quotes, line ends and array brackets need no escaping.
        const std::string script = "local p = vexel_load.gpuprogram2\np._nType = " + std::string(pixel ? "1" : "0") +
                                   "\np._sSyntaxCode = '" + c.syntax + "'\np._sProfile = '" + c.profile +
                                   "'\np._sEntry = 'main'\np._sSource = [==[" + c.source + "]==]\n";
        // The log keeps growing over the loop, so its size is noted before loading and only later
        // lines are searched. Otherwise the errors of earlier cases would be counted again.
        const int before = int(log.lines.size());
        auto program = load("D3D9_GPUProgram2", c.file, script);
        ASSERT_TRUE(program) << c.file;
        auto* d3d9 = dynamic_cast<D3D9_GPUProgram2*>(program.get());
        // Both getters are checked, whichever kind was asked for, so that a refused program leaves
        // no shader of either kind.
        EXPECT_EQ(d3d9->GetPixelShader(), nullptr) << c.file;
        EXPECT_EQ(d3d9->GetVertexShader(), nullptr) << c.file;
        int failures = 0;
        // Counts only the lines with the loader's tag and requires file name and limit in each.
        // With exactly one such line per program, a failure reported twice fails the test just as
        // a silent one does.
        for (size_t i = size_t(before); i < log.lines.size(); ++i) {
            if (log.lines[i].find("[D3D9_GPUProgram2::loadToDevice]") == std::string::npos) continue;
            ++failures;
            EXPECT_NE(log.lines[i].find(std::string("(") + c.file + ")failed("), std::string::npos) << log.lines[i];
            EXPECT_NE(log.lines[i].find(c.limit), std::string::npos) << c.file << ": " << log.lines[i];
        }
        EXPECT_EQ(failures, 1) << c.file;
    }
    auto good = load("D3D9_GPUProgram2", "good.lua",
                     "local p = vexel_load.gpuprogram2\np._nType = 1\np._sSyntaxCode = 'hlsl'\np._sProfile = 'ps_2_0'\n"
                     "p._sEntry = 'main'\np._sSource = 'float4 main() : COLOR { return float4(1, 0.5, 0, 1); }'\n");
    ASSERT_TRUE(good);
    auto* program = dynamic_cast<D3D9_GPUProgram2*>(good.get());
    ASSERT_NE(program->GetPixelShader(), nullptr);
    EXPECT_TRUE(near(drawQuad(program->GetPixelShader()), 0xFF8000)) << std::hex << drawQuad(program->GetPixelShader());
}

// The programs the game's sample files carry (the GPU program inputs kept
// for the fuzz target) compile within their profiles, and programs at their
// profile's limits still compile.
TEST_F(GPUProgramTest, SampleProgramsAndProgramsAtTheLimitsCompile) {
    const std::filesystem::path folder = ferro::test::dataPath("fuzz/corpus/gpu_program_file");
    int samples = 0;
    // Each sample is written again under its own name and loaded like the other scripts. Files
    // without the .lua extension in the folder are passed over.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".lua") continue;
        // Binary mode keeps the bytes as they are; text mode on Windows would change line ends and
        // stop at a Ctrl-Z.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string file = entry.path().filename().string();
        auto program = load("D3D9_GPUProgram2", file, script);
        ASSERT_TRUE(program) << file;
        auto* d3d9 = dynamic_cast<D3D9_GPUProgram2*>(program.get());
        // The sample's own script decides whether it is a vertex or a pixel program, so either
        // shader counts as success.
        EXPECT_TRUE(d3d9->GetPixelShader() || d3d9->GetVertexShader())
            << file << ": " << (log.lines.empty() ? "" : log.lines.back());
        ++samples;
    }
    // Without a lower bound, a folder holding no Lua files would let the loop pass with nothing
    // compiled.
    EXPECT_GE(samples, 4);

    // At the limits: 64 arithmetic slots and 32 constants of ps_2_0, 16
    // samplers, 4 nested loops of ps_3_0, calls nested 4 deep in vs_3_0.
    std::string chain = "float4 main(float4 c : COLOR0) : COLOR { return c";
    // 64 additions, one fewer than the chain(66) that the test above expects to be refused.
    // Together the two cases fix the limit from both sides.
    for (int i = 0; i < 64; ++i) chain += " + c.yzwx";
    chain += "; }\n";
    const std::string constants = "float4 a[32];\nfloat4 main(float4 c : COLOR0) : COLOR { return a[(int)c.x]; }\n";
    std::string samplers = "float4 main(float2 uv : TEXCOORD0) : COLOR { return 0";
    std::string declared;
    for (int i = 0; i < 16; ++i) {
        declared += "sampler2D s" + std::to_string(i) + ";\n";
        samplers += " + tex2D(s" + std::to_string(i) + ", uv)";
    }
    // The declarations are gathered apart and put in front here, because a sampler must be
    // declared before main reads it.
    samplers = declared + samplers + "; }\n";
    std::string loops = "float n;\nfloat4 main(float4 c : COLOR0) : COLOR {\n float4 r = c;\n";
    for (int i = 0; i < 4; ++i)
        loops += " for (float i" + std::to_string(i) + " = 0; i" + std::to_string(i) + " < n; ++i" + std::to_string(i) + ")\n";
    loops += "  r = r * c + 0.5;\n return r;\n}\n";
    std::string asmTree = "vs_3_0\ndcl_position v0\ndcl_position o0\nmov r0, v0\ncall l3\nmov o0, r0\nret\n";
    // Each label calls the next one once, not twice, so the depth is 4 (l3, l2, l1, l0) and the
    // slots do not multiply.
    for (int i = 3; i >= 1; --i)
        asmTree += "label l" + std::to_string(i) + "\ncall l" + std::to_string(i - 1) + "\nret\n";
    asmTree += "label l0\nadd r0, r0, c0\nret\n";
    struct Program {
        const char* syntax;
        const char* profile;
        std::string source;
    };
    const Program programs[] = {{"hlsl", "ps_2_0", chain},
                                {"hlsl", "ps_2_0", constants},
                                {"hlsl", "ps_2_0", samplers},
                                {"hlsl", "ps_3_0", loops},
                                {"asm", "", asmTree}};
    int index = 0;
    for (const Program& p : programs) {
        const std::string file = "limits" + std::to_string(index++) + ".lua";
        // True only when the source begins with vs_, which here is the assembly tree. The HLSL
        // texts begin otherwise and all use pixel profiles, so they get type 1.
        const bool vertex = p.source.rfind("vs_", 0) == 0;
        auto program = load("D3D9_GPUProgram2", file,
                            "local p = vexel_load.gpuprogram2\np._nType = " + std::string(vertex ? "0" : "1") +
                                "\np._sSyntaxCode = '" + p.syntax + "'\np._sProfile = '" + p.profile +
                                "'\np._sEntry = 'main'\np._sSource = [==[" + p.source + "]==]\n");
        ASSERT_TRUE(program) << file;
        auto* d3d9 = dynamic_cast<D3D9_GPUProgram2*>(program.get());
        EXPECT_TRUE(d3d9->GetPixelShader() || d3d9->GetVertexShader())
            << file << ": " << (log.lines.empty() ? "" : log.lines.back());
    }
}

TEST_F(GPUProgramTest, FailuresAreLoggedAndLeaveNoShader) {
    struct Case {
        const char* file;
        const char* script;
        const char* logged;  // "" for no error line expected
    };
    // Backslashes are doubled so that the escapes reach Lua: it is Lua that turns \0 into a NUL
    // byte and \n into a line end. A single \0 in these C strings would end the script early.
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
            // Counts the tagged lines that also hold the expected text. With failures and named
            // both at 1, the one error line is the one meant; an empty text makes both
            // expectations 0.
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
    // The error stops the script before its last assignment, so the source is still the assembly
    // text. Had the empty one been set, there would be nothing to compile and no shader.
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
    // Most of these redeclare "a" with its bracket open, behind something that is easily misread:
    // a backslash followed by a blank, a brace inside a character or a string that opens no block,
    // or a < that compares and opens no annotation.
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
    // Gives every case the same pixel type, profile and entry, so that only the syntax and the
    // source differ.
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

        // A sound program follows each broken one, so that a compiler left unusable is noticed at
        // the case that caused it. Only the shader's existence is checked here; one draw after the
        // loop checks the pixels.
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
    // Only the run of blanks compiles, being mere white space. The unclosed entries make 3000
    // times 12 characters and 30000 blanks, 66000 in all. The odd names would mean something else
    // as patterns: '.*' matches any text, 'm{2}' matches "mm", and 'main(' and 'ma[in' leave a
    // group and a set open.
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
            // The message is cut to 300 characters, since an error line may quote a word of 30000
            // letters.
            EXPECT_NE(log.lines[i].find(std::string("(") + c.file + ")failed("), std::string::npos)
                << log.lines[i].substr(0, 300);
        }
        EXPECT_EQ(d3d9->GetVertexShader() != nullptr, c.compiles);
        // Shader and error line exclude each other: a program that compiles logs no failure, and
        // one that does not logs exactly one.
        EXPECT_EQ(failures, c.compiles ? 0 : 1);
        // A program that compiles went through the pixel-centre wrapper.
        if (c.compiles) {
            EXPECT_GE(d3d9->GetPixelCentreRegister(), 0);
        }
    }
    // The cases above are vertex programs; this one is a pixel program because drawQuad() binds a
    // pixel shader, and the pixel read back shows that the device still draws.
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
