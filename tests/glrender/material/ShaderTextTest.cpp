// The shader text: the GUI's built-in texts, the grammar and its messages,
// and the writer (its text reads back to the same passes).
#include <functional>
#include <limits>

#include "../RenderTestSupport.h"
#include "GuiShaderTexts.h"
#include "MaterialTestSupport.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/material/ShaderText.h"

namespace {

using namespace vexel::glrender;
using ferro::test::expectSameDesc;
using ferro::test::RenderLogCapture;

// What a pass converted from a text holds when the text sets nothing.
ShaderPassDesc textDefaults() {
    // These differ from a new ShaderPassDesc: the name is empty rather than null, the stream mask
    // has all bits set, and the blend colour has one key per channel. Expected values for parsed
    // passes start from here.
    ShaderPassDesc d;
    d.SetName("");
    d.streamMask = 0xFFFFFFFFu;
    d.alphaFunc = COMPAREFUNC_ALWAYS;
    d.alphaRef = 1.0f;
    d.SetBlendColor(1, 1, 1, 1);
    return d;
}

// The settings the built-in GUI shaders have in common; colour and alpha use the same operation
// and arguments. Cases that differ adjust the result afterwards.
ShaderPassDesc guiPass(uint32_t mask, int32_t arg1, int32_t arg2) {
    ShaderPassDesc d = textDefaults();
    d.streamMask = mask;
    d.stageCount = 1;
    d.stages[0].SetColorOp(TEXTUREOP_MODULATE, arg1, arg2, TEXTUREARG_NONE, 1);
    d.stages[0].SetAlphaOp(TEXTUREOP_MODULATE, arg1, arg2, TEXTUREARG_NONE, 1);
    d.alphaEnable = true;
    d.alphaTestEnable = true;
    d.alphaRef = 0.5f;
    d.zWriteEnable = false;
    d.lightEnable = false;
    return d;
}

TEST(ShaderText, TheFourGuiShaders) {
    struct Case {
        const char* text;
        const char* name;
        ShaderPassDesc expected;
    };
    std::vector<Case> cases;
    cases.push_back({ferro::test::kGuiShader, "GUI", guiPass(0x80000005, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE)});
    // Switched off for the two shaders without ZTest in their names; the other two keep the
    // default, which is on.
    cases.back().expected.zTestEnable = false;
    cases.push_back({ferro::test::kGuiLineShader, "GUILine", guiPass(0x80000005, TEXTUREARG_DIFFUSE, TEXTUREARG_PREVIOUS)});
    cases.back().expected.zTestEnable = false;
    cases.back().expected.alphaEnable = false;
    cases.back().expected.alphaTestEnable = false;
    // With alpha testing off the text sets no reference, so the base value 0.5 goes back to the
    // text default of 1.
    cases.back().expected.alphaRef = 1.0f;
    cases.back().expected.polygonMode = FILLMODE_LINE;
    cases.back().expected.lineWidth = 2.0f;
    cases.push_back({ferro::test::kGuiZTestShader, "GUI_ZTest", guiPass(0x80000005, TEXTUREARG_TEXTURE, TEXTUREARG_DIFFUSE)});
    cases.push_back(
        {ferro::test::kGuiLineZTestShader, "GUILine_ZTest", guiPass(0x80000001, TEXTUREARG_PREVIOUS, TEXTUREARG_TEXTURE)});
    cases.back().expected.polygonMode = FILLMODE_LINE;
    cases.back().expected.lineWidth = 2.0f;

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ShaderDescription shader;
        int32_t line = -1;
        ASSERT_TRUE(ParseShaderText(c.text, shader, &line));
        // A parse that succeeds leaves the line at -1.
        EXPECT_EQ(line, -1);
        EXPECT_STREQ(shader.name, c.name);
        EXPECT_EQ(shader.dynamicStreams, 0);
        ASSERT_EQ(shader.passCount, 1);
        // Flags are left out here because the expected pass was built by writing fields directly.
        // The two checks below cover them: a converted pass must come out marked as changed.
        expectSameDesc(c.expected, shader.passes[0], /*withFlags=*/false);
        EXPECT_TRUE(shader.passes[0].IsStateDirty());
        EXPECT_TRUE(shader.passes[0].HasLightingChanged());
    }
}

// A text with one pass around the given pieces.
std::string shaderText(const std::string& states, const std::string& stages = "", const std::string& mask = "",
                       const char* streams = "StreamStatic = (POSITION)") {
    return "!!L3CS\nShader \"s\" {\n" + std::string(streams) + "\nPass \"p\" {\n" + mask + "\nStates {\n" + states +
           "\n}\n" + stages + "\n}\n}\n";
}

// One text and what should come of it; the presence of a check is also what says that the text
// must parse.
struct GrammarCase {
    const char* what;
    std::string text;
    // Null: the text must fail to parse.
    std::function<void(const ShaderDescription&)> check;
};

TEST(ShaderText, Grammar) {
    // Shortens access to the first pass. It is valid only after a successful parse, and the loop
    // below makes sure of a pass before it calls a check.
    const auto pass = [](const ShaderDescription& s) -> const ShaderPassDesc& { return s.passes[0]; };
    // Key times are in seconds and are given out of order on purpose; the cases below expect
    // milliseconds in ascending order.
    const std::string curve = "{ type = LINEAR repeat = CLAMPED keypoints = ((0.0015, 1), (-0.5, 2.5)) }";
    const GrammarCase cases[] = {
        {"no stream mask and no stages", shaderText(""),
         [&](const ShaderDescription& s) {
             // Leaving out the mask means all bits set, not none.
             EXPECT_EQ(pass(s).streamMask, 0xFFFFFFFFu);
             EXPECT_EQ(pass(s).stageCount, 0);
         }},
        {"no States block", "!!L3CS\nShader \"s\" {\nStreamStatic = (POSITION)\nPass \"p\" {\n}\n}\n", nullptr},
        {"no pass", "!!L3CS\nShader \"s\" {\nStreamStatic = (POSITION)\n}\n", nullptr},
        {"two passes and dynamic streams",
         "!!L3CS Shader \"s\" { StreamDynamic = (UVW7) Pass \"a\" { States { } } Pass \"b\" { States { } } }",
         [](const ShaderDescription& s) {
             // Each pass keeps its place in the text, so the second one is found at index 1.
             ASSERT_EQ(s.passCount, 2);
             EXPECT_EQ(s.dynamicStreams, 1);
             EXPECT_STREQ(s.passes[1].name, "b");
         }},
        {"text after the shader", shaderText("") + "Pass", nullptr},
        {"first statement wins", shaderText("lighting = TRUE\nlighting = FALSE\ncull = NONE\ncull = FRONT"),
         [&](const ShaderDescription& s) {
             // When a statement is repeated, the later one is parsed but has no effect.
             EXPECT_TRUE(pass(s).lightEnable);
             EXPECT_EQ(pass(s).cullMode, CULLMODE_NONE);
         }},
        {"line width truncated", shaderText("linewidth = 2.7"),
         [&](const ShaderDescription& s) { EXPECT_EQ(pass(s).lineWidth, 2.0f); }},
        {"key times in milliseconds", shaderText("blendcolor = {" + curve + curve + curve + curve + "}"),
         [&](const ShaderDescription& s) {
             // 0.0015 s is 1.5 ms and is cut to 1, and -0.5 s becomes -500. The later-written key
             // is earlier in time and so comes first, bringing its value 2.5 with it.
             const auto& red = pass(s).blendColor.values[0];
             ASSERT_EQ(red.GetKeyCount(), 2);
             EXPECT_EQ(red.keys()[0].time, -500);
             EXPECT_EQ(red.keys()[0].value, 2.5f);
             EXPECT_EQ(red.keys()[1].time, 1);
             EXPECT_EQ(red._nInterpType, 1);
             EXPECT_EQ(red._nRepeatMode, 1);
             // The blend colour's curves must not leak into the diffuse colour, which stays
             // without keys.
             EXPECT_EQ(pass(s).diffuseColor.values[0].GetKeyCount(), 0);
         }},
        {"curve items in any order",
         shaderText("diffusecolor = {" + std::string(4 * 1, ' ') +
                    "{ keypoints = ((1, 1)) repeat = IDENTITY type = SPLINE }"
                    "{ repeat = LOOPED keypoints = ((1, 1)) type = STEP }"
                    "{ type = STEP keypoints = ((1, 1)) repeat = LOOPED }"
                    "{ type = STEP repeat = LOOPED keypoints = ((2.5, 0.25)) } }"),
         [&](const ShaderDescription& s) {
             // The first curve lists its items back to front, with SPLINE giving 2 and IDENTITY
             // giving 2. The last one shows 2.5 s stored as 2500.
             EXPECT_EQ(pass(s).diffuseColor.values[0]._nInterpType, 2);
             EXPECT_EQ(pass(s).diffuseColor.values[0]._nRepeatMode, 2);
             EXPECT_EQ(pass(s).diffuseColor.values[3].keys()[0].time, 2500);
         }},
        {"empty key list", shaderText("blendcolor = {" + std::string(4, ' ') +
                                      "{ type = STEP repeat = LOOPED keypoints = () }}"),
         nullptr},
        {"curve without repeat", shaderText("blendcolor = { { type = STEP keypoints = ((0, 1)) } }"), nullptr},
        {"NONE with a modifier", shaderText("", "Stages { { alphaop = (MODULATE, PREV, NONE(INVERT), NONE, 1) } }"),
         nullptr},
        {"both modifiers",
         shaderText("", "Stages { { alphaop = (LERP, TEXTURE(INVERT, ALPHAONLY), CONSTANT(ALPHAONLY), PREV, 4) "
                        "constant = (0.5, 1, 0, 1) colorop = (REPLACE, DIFFUSE, NONE, NONE, 1) "
                        "colorop = (ADD, DIFFUSE, NONE, NONE, 1) } {} }"),
         [&](const ShaderDescription& s) {
             // The empty braces also count as a stage.
             ASSERT_EQ(pass(s).stageCount, 2);
             const auto& op = pass(s).stages[0].alphaOp;
             EXPECT_EQ(op.operation, TEXTUREOP_LERP);
             // Modifiers are high bits added to the argument: TEXTURE is 3, and both modifiers
             // give 0x4000 + 0x8000 + 3 = 0xC003. CONSTANT is 4, and ALPHAONLY alone gives 0x8004.
             EXPECT_EQ(op.arg1, 0xC003);
             EXPECT_EQ(op.arg2, 0x8004);
             EXPECT_EQ(op.scale, 4);
             // The first of the two colour operations counts, as with the states. The empty second
             // stage keeps the default MODULATE.
             EXPECT_EQ(pass(s).stages[0].colorOp.operation, TEXTUREOP_REPLACE);
             EXPECT_EQ(pass(s).stages[0].constant[0], 0.5f);
             EXPECT_EQ(pass(s).stages[1].colorOp.operation, TEXTUREOP_MODULATE);
         }},
        {"three modifiers", shaderText("", "Stages { { alphaop = (ADD, PREV(INVERT, INVERT, INVERT), NONE, NONE, 1) } }"),
         nullptr},
        {"nine-digit hex literal", shaderText("", "Stages { { colorop = (DOT3, PREV, TEXTURE, NONE, 0x123456789) } }"),
         [&](const ShaderDescription& s) { EXPECT_EQ(pass(s).stages[0].colorOp.scale, 0x12345678); }},
        {"decimal integers beyond 32 bits: held at the 64-bit ends, then their low 32 bits",
         shaderText("", "Stages { { colorop = (ADD, PREV, NONE, NONE, 4294967298) } "
                        "{ colorop = (ADD, PREV, NONE, NONE, 99999999999999999999) } "
                        "{ colorop = (ADD, PREV, NONE, NONE, -99999999999999999999) } "
                        "{ colorop = (ADD, PREV, NONE, NONE, -2147483649) } }"),
         [&](const ShaderDescription& s) {
             // 4294967298 is 2^32 + 2, so its low 32 bits are 2. The twenty-digit value is held at
             // 2^63 - 1, whose low bits are all ones, giving -1; its negative is held at -2^63 and
             // gives 0. -2147483649 is one below the 32-bit minimum and wraps to 2147483647.
             ASSERT_EQ(pass(s).stageCount, 4);
             EXPECT_EQ(pass(s).stages[0].colorOp.scale, 2);
             EXPECT_EQ(pass(s).stages[1].colorOp.scale, -1);
             EXPECT_EQ(pass(s).stages[2].colorOp.scale, 0);
             EXPECT_EQ(pass(s).stages[3].colorOp.scale, 2147483647);
         }},
        {"integer and real alpha reference", shaderText("alpharef = 1"),
         [&](const ShaderDescription& s) { EXPECT_EQ(pass(s).alphaRef, 1.0f); }},
        {"exponent reals", shaderText("alpharef = 2.5e-05"),
         [&](const ShaderDescription& s) { EXPECT_EQ(pass(s).alphaRef, 2.5e-05f); }},
        {"reals beyond the float range are held at its ends", shaderText("alpharef = -1e999 linewidth = 1e999"),
         [&](const ShaderDescription& s) {
             // The reference is held at the lowest finite float, while the line width has a
             // ceiling of its own, 1e9.
             EXPECT_EQ(pass(s).alphaRef, -std::numeric_limits<float>::max());
             EXPECT_EQ(pass(s).lineWidth, 1e9f);
         }},
        {"real where an integer belongs", shaderText("stencilclearvalue = 1.5"), nullptr},
        {"scanner-only keywords", shaderText("name = \"x\""), nullptr},
        {"pass stream mask", shaderText("", "", "StreamMask = (FOGCOORD, U1, UV2, UVW3, POSITIONBLEND)"),
         [&](const ShaderDescription& s) { EXPECT_EQ(pass(s).streamMask, 0x10u | 0x20 | 0x10000000 | 0x08000000 | 0x03000000); }},
        {"programs and material",
         shaderText("usevertexprogram = TRUE vertexprogram = \"vp.lua\" effect = \"fx\" technique = \"t\" "
                    "material = ((1, 2, 3, 4), (0, 0, 0, 0), (0.5, 0.5, 0.5, 1), (0, 0, 0, 0), 8) nofog = TRUE "
                    "colormaterial = AMBIENT colormask = (FALSE, TRUE, FALSE, TRUE) polygonmode = POINT "
                    "blendsrc = INVCONSTALPHA zfunc = NEVER"),
         [&](const ShaderDescription& s) {
             // The first material group is the diffuse colour, so its fourth number comes back as
             // the diffuse alpha; the single number at the end is the shininess.
             const ShaderPassDesc& d = pass(s);
             EXPECT_TRUE(d.vertexProgramEnable);
             EXPECT_STREQ(d.vertexProgram, "vp.lua");
             EXPECT_STREQ(d.effect, "fx");
             EXPECT_STREQ(d.technique, "t");
             EXPECT_EQ(d.material._Diffuse[3], 4.0f);
             EXPECT_EQ(d.material._fShiness, 8.0f);
             EXPECT_TRUE(d.noFog);
             EXPECT_EQ(d.colorMaterial, 3);
             EXPECT_FALSE(d.colorMask[0]);
             EXPECT_EQ(d.polygonMode, FILLMODE_POINT);
             EXPECT_EQ(d.alphaSrcBlend, 13);
             EXPECT_EQ(d.zFunc, COMPAREFUNC_NEVER);
         }},
        {"stencil statements change nothing",
         shaderText("stenciltest = TRUE stencilopback { op = (INCWRAP, DEC, INVERT) func = GE reference = 3 }"),
         [&](const ShaderDescription& s) {
             // The stencil statements must be accepted by the grammar, yet the pass has to equal
             // one whose text sets nothing except the name.
             ShaderPassDesc expected = textDefaults();
             expected.SetName("p");
             expectSameDesc(expected, pass(s), false);
         }},
        {"carriage returns are blanks", "!!L3CS\r\nShader \"s\" {\r\nStreamStatic = (POSITION)\r\nPass \"p\" {\r\nStates {\r\n}\r\n}\r\n}\r\n",
         [](const ShaderDescription& s) { EXPECT_EQ(s.passCount, 1); }},
    };
    // Runs each text through a new description, so no case sees what an earlier one left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShaderDescription shader;
        int32_t line = 0;
        const bool parsed = ParseShaderText(c.text.c_str(), shader, &line);
        EXPECT_EQ(parsed, c.check != nullptr);
        if (parsed && c.check) {
            // The checks read passes[0], so a description without passes has to stop the test
            // here.
            ASSERT_GE(shader.passCount, 1);
            c.check(shader);
        }
        if (!parsed) {
            // A failed parse must not hand out a partial list of passes.
            EXPECT_EQ(shader.passCount, 0);
        }
    }
}

TEST(ShaderText, MessagesAndErrorLines) {
    RenderLogCapture log;
    ShaderDescription shader;
    int32_t line = 0;
    EXPECT_FALSE(ParseShaderText("!!L3CS\nShader \"s\" {\nStreamStatic = (POSITION)\nPass \"p\" {\nStates {\n"
                                 "lighting = LINE\n}}}",
                                 shader, &line));
    // The error is reported at the line of the wrong value: LINE is a keyword, but lighting takes
    // TRUE or FALSE.
    EXPECT_EQ(line, 6);
    EXPECT_EQ(log.count("Shader parser: Error parsing script at line 6(parse error).\n"), 1);

    std::string nine = "Stages {";
    // Nine empty stages are one more than a pass can hold. This is refused with its own message
    // instead of being cut to eight.
    for (int i = 0; i < 9; ++i) nine += "\n{}";
    EXPECT_FALSE(ParseShaderText(shaderText("", nine + "}").c_str(), shader, &line));
    EXPECT_EQ(log.count("(more than 8 stages)"), 1);

    // An unknown character is reported and skipped; the text still parses.
    EXPECT_TRUE(ParseShaderText(shaderText("@ lighting = FALSE").c_str(), shader, &line));
    EXPECT_EQ(log.count("Shader parser: Error parsing script at line 7(@).\n"), 1);
    EXPECT_FALSE(shader.passes[0].lightEnable);

    // The oversized hex number is only a warning: the parse succeeds, and the null line pointer is
    // accepted.
    EXPECT_TRUE(ParseShaderText(shaderText("", "Stages { { colorop = (ADD, PREV, PREV, NONE, 0x123456789) } }").c_str(),
                                shader, nullptr));
    EXPECT_EQ(log.count("Warning: Hex literal too large, truncated to 32bits.\n"), 1);
}

// Uses one description for the whole series, so both the scanner's state and the description have
// to be reset by each parse.
TEST(ShaderText, EachParseStartsFresh) {
    ShaderDescription shader;
    // Ends inside a comment and inside a string; the next text is unaffected.
    EXPECT_FALSE(ParseShaderText("!!L3CS Shader \"s\" { # open comment", shader, nullptr));
    // Leaves the scanner inside an open string, which must not swallow the start of the next text.
    EXPECT_FALSE(ParseShaderText("!!L3CS Shader \"unterminated", shader, nullptr));
    int32_t line = 0;
    EXPECT_FALSE(ParseShaderText("\n\n!!L3CS oops", shader, &line));
    // Two newlines precede the text, so the count has to start at 1 again to arrive at 3.
    EXPECT_EQ(line, 3);
    EXPECT_TRUE(ParseShaderText(ferro::test::kGuiShader, shader, &line));
    EXPECT_STREQ(shader.name, "GUI");
}

// Passes that the writer can express completely.
std::vector<ShaderPassDesc> writablePasses() {
    std::vector<ShaderPassDesc> passes;
    // Starting from the text defaults matters: what the writer leaves out is filled in by the
    // reader with these values, and the two sides then match.
    ShaderPassDesc a = textDefaults();
    a.SetName("first");
    a.streamMask = 0x80000005;
    a.AddStage();
    a.AddStage();
    // The arguments carry both modifiers, the first alone and the second alone, so each
    // combination has to be written out and read back.
    a.SetColorOp(0, TEXTUREOP_LERP, 0xC003, TEXTUREARG_CONSTANT | 0x4000, TEXTUREARG_DIFFUSE | 0x8000, 2);
    a.SetAlphaOp(1, TEXTUREOP_DOT3, 1, 2, 0, 4);
    a.SetConst(1, 0.1f, 0.2f, 0.3f, 0.4f);  // constants are not part of the text
    a.SetConst(1, 0, 0, 0, 0);
    // The writer lists blend factors and the alpha comparison only while their switches are on, so
    // both are enabled to get the values below into the text.
    a.alphaEnable = true;
    a.alphaSrcBlend = 12;
    a.alphaDestBlend = 1;
    a.alphaTestEnable = true;
    a.alphaFunc = COMPAREFUNC_NOTEQUAL;
    // A very small value, which a fixed number of decimals would turn into 0.
    a.alphaRef = 1e-7f;
    // A whole number, because the reader drops the fraction of a line width.
    a.lineWidth = 3.0f;
    a.polygonMode = FILLMODE_LINE;
    a.colorMask[2] = false;
    a.SetVertexProgram("vp");
    a.vertexProgramEnable = true;
    a.registerCombinersEnable = true;  // a null name is written as ""
    a.SetRegisterCombiners("");
    a.zFunc = COMPAREFUNC_GREATER;
    a.zTestEnable = false;
    a.normalizeNormals = true;
    a.cullMode = CULLMODE_NONE;
    a.colorMaterial = 2;
    // Neither this value nor the shininess survives printing with six digits; a float can need up
    // to nine significant digits to read back to the same bits.
    a.material._Specular[1] = 123456789.0f;
    a.material._fShiness = 0.333333343f;
    passes.push_back(a);

    ShaderPassDesc b = textDefaults();
    b.SetName("second");
    b.streamMask = 0x1F | 0x40000000 | 0x00030000;
    b.lightEnable = false;
    auto& red = b.blendColor.values[0];
    // Together with the default key at 0 this gives times -500, 0, 1 and 2147483647. A time of 1
    // ms is written as a fraction of a second and must not be cut to 0 when read, and the largest
    // time needs all ten of its digits.
    red.InsertKey(1, 0.5f).InsertKey(2147483647, -1e20f).InsertKey(-500, 3.0f);
    red._nInterpType = 2;
    red._nRepeatMode = 1;
    b.diffuseColor.SetConstant(0.25f, 0.5f, 0.75f, 1.0f);
    // Set after SetConstant, so the channel has both its key and a repeat mode unlike that of the
    // other three.
    b.diffuseColor.values[3]._nRepeatMode = 2;
    passes.push_back(b);
    return passes;
}

// Compares descriptions rather than strings, so the layout may change freely as long as the
// meaning is kept; LayoutOfAPass covers the exact characters.
TEST(ShaderTextWriter, WrittenTextReadsBackToTheSamePasses) {
    const std::vector<ShaderPassDesc> passes = writablePasses();
    ShaderDescription source;
    source.SetName("round trip");
    source.dynamicStreams = 1;
    source.ResetPasses(static_cast<int32_t>(passes.size()));
    // AssignAll fills the slots that ResetPasses has made, so the sizes must agree.
    for (size_t i = 0; i < passes.size(); ++i) source.passes[i].AssignAll(passes[i]);

    const std::string text = source.Text();
    ShaderDescription back;
    int32_t line = 0;
    // On failure the message shows the generated text with the line the parser stopped at.
    ASSERT_TRUE(ParseShaderText(text.c_str(), back, &line)) << text << "line " << line;
    EXPECT_STREQ(back.name, "round trip");
    EXPECT_EQ(back.dynamicStreams, 1);
    ASSERT_EQ(back.passCount, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Stages beyond the declared count are not written, so each pass is compared only up to
        // its own stageCount. Fog and effect fields are left out as well.
        expectSameDesc(source.passes[i], back.passes[i], /*withFlags=*/false, /*withFog=*/false, source.passes[i].stageCount);
    }
    EXPECT_NE(text.find("FOGCOORD,WEIGHT"), std::string::npos);
    // rfind with position 0 tests whether the text starts with this prefix. The nonzero
    // dynamicStreams selects the StreamDynamic header.
    EXPECT_EQ(text.rfind("!!L3CS\n\nShader \"round trip\"{\n\n\tStreamDynamic = (", 0), 0u);
}

TEST(ShaderTextWriter, LayoutOfAPass) {
    ShaderDescription shader;
    // The shader and its pass have no names set, and both are written as empty strings.
    shader.ResetPasses(1);
    shader.passes[0].streamMask = 0x80000005;
    // Lighting is off, so no material lines are expected. For the same reason the blend factors
    // and alpha comparison are missing: their switches are off by default.
    shader.passes[0].lightEnable = false;
    const std::string expected =
        "!!L3CS\n\nShader \"\"{\n\n\tStreamStatic = (POSITION,COLOR0,UV0)\n\n"
        "\tPass \"\" {\n"
        "\t\t# Vertex stream declaration\n\t\tStreamMask = (POSITION,COLOR0,UV0)\n\n"
        "\t\t# Render states declaration\n\t\tStates {\n"
        "\t\t\tpolygonmode = SOLID\n\t\t\tlinewidth = 1\n\t\t\talphablend = FALSE\n\t\t\talphatest = FALSE\n"
        "\t\t\tcolormask = (TRUE, TRUE, TRUE, TRUE)\n"
        "\t\t\tusevertexprogram = FALSE\n\t\t\tusefragmentprogram = FALSE\n\t\t\tuseregistercombiners = FALSE\n"
        "\t\t\tztest = TRUE\n\t\t\tzfunc = LE\n\t\t\tzwrite = TRUE\n\t\t\tnormalize = FALSE\n\t\t\tcull = BACK\n"
        "\t\t\tlighting = FALSE\n"
        "\t\t}\n\t\t# Stage declaration\n\t\tStages {\n\t\t}\n"
        "\t}\n}\n";
    // Compares the whole text, tabs and blank lines included, so a deliberate change to the
    // writer's layout has to be made here too.
    EXPECT_EQ(shader.Text(), expected);

    // NaN and infinities (a binary record may hold them) are written as
    // numbers the reader takes.
    shader.passes[0].alphaTestEnable = true;
    shader.passes[0].alphaRef = std::numeric_limits<float>::quiet_NaN();
    // Infinity has no spelling in the grammar, so the writer must put a finite number in its
    // place; the parse below proves that it does. The NaN above comes back as 0.
    shader.passes[0].lineWidth = std::numeric_limits<float>::infinity();
    ShaderDescription finite;
    ASSERT_TRUE(ParseShaderText(shader.Text().c_str(), finite, nullptr));
    EXPECT_EQ(finite.passes[0].alphaRef, 0.0f);

    // A pass with no stream element leaves its mask line out rather than
    // writing an empty list, and the text still reads.
    shader.passes[0].streamMask = 0x20;
    ShaderDescription back;
    EXPECT_TRUE(ParseShaderText(shader.Text().c_str(), back, nullptr));
}

// The return value is always the full size including the NUL, whatever the buffer can hold, so a
// caller can detect a cut text by comparing it with the size passed in.
TEST(ShaderTextWriter, BufferSizesAndTruncation) {
    ShaderDescription shader;
    shader.SetName("x");
    shader.ResetPasses(1);
    const std::string text = shader.Text();
    const int full = shader.WriteText(nullptr, 0);
    EXPECT_EQ(full, static_cast<int>(text.size()) + 1);

    // Filled with 'z' so that a missing NUL would show up in the comparison.
    std::vector<char> buffer(static_cast<size_t>(full), 'z');
    EXPECT_EQ(shader.WriteText(buffer.data(), full), full);
    EXPECT_EQ(std::string(buffer.data()), text);

    char small[10];
    std::memset(small, 'z', sizeof small);
    EXPECT_EQ(shader.WriteText(small, 10), full);
    // Ten bytes hold nine characters and the NUL, so a cut text is still a terminated string.
    EXPECT_EQ(std::string(small), text.substr(0, 9));

    char none = 'z';
    // With size 0 there is no room even for the NUL, so the byte must stay untouched although the
    // pointer is valid.
    EXPECT_EQ(shader.WriteText(&none, 0), full);
    EXPECT_EQ(none, 'z');
}

}  // namespace
