/*
 * Converts between the shader text format and ShaderDescription, and writes or skips the
 * description's binary header. Reading runs in two steps: ShaderParser turns the text into a tree
 * of plain nodes, and applyPass then copies each pass node into a ShaderPassDesc through its
 * setters. A syntax error is thrown while the tree is being built, so the target description
 * changes only after the whole text has parsed. Writing goes straight from the description to a
 * string stream, pass by pass. Both directions share the name tables, in which a name's index is
 * its stored code, so a change to a table or to the grammar has to suit the reader and the writer
 * together.
 */
#include "glrender/material/ShaderText.h"

#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "glrender/material/BinaryRecord.h"
#include "glrender/material/TextScanner.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// takeKey and expectName accept a word only when the scanner delivers it as a keyword, so a word
// added to a name table or to the grammar must be added here too. The table is built on the first
// call and shared by later parsers.
const KeywordTable& shaderKeywords() {
    static const KeywordTable table = {
        "!!L3CS", "Shader", "Pass", "States", "Stages", "StreamStatic", "StreamDynamic", "StreamMask", "polygonmode",
        "linewidth", "alphablend", "blendsrc", "blenddst", "blendcolor", "diffusecolor", "type", "repeat",
        "keypoints", "alphatest", "alphafunc", "alpharef", "colormask", "usevertexprogram", "vertexprogram",
        "usefragmentprogram", "fragmentprogram", "useregistercombiners", "registercombiners", "useeffect", "effect",
        "technique", "ztest", "zfunc", "zwrite", "normalize", "cull", "lighting", "colormaterial", "material",
        "nofog", "stenciltest", "stenciltwoside", "stencilclear", "stencilclearvalue", "stencilop",
        "stencilopfront", "stencilopback", "op", "func", "reference", "writemask", "comparemask", "colorop",
        "alphaop", "constant", "SOLID", "LINE", "POINT", "STEP", "LINEAR", "SPLINE", "LOOPED", "CLAMPED",
        "IDENTITY", "FRONT", "BACK", "NONE", "KEEP", "ZERO", "REPLACE", "INCWRAP", "DECWRAP", "INC", "DEC",
        "INVERT", "ALPHAONLY", "ONE", "SRCALPHA", "SRCCOLOR", "DSTALPHA", "DSTCOLOR", "CONSTALPHA", "CONSTCOLOR",
        "INVSRCALPHA", "INVSRCCOLOR", "INVDSTALPHA", "INVDSTCOLOR", "INVCONSTALPHA", "INVCONSTCOLOR", "GE", "LE",
        "GT", "LT", "EQ", "NE", "ALWAYS", "NEVER", "MATERIAL", "EMISSION", "AMBIENT", "DIFFUSE", "MODULATE", "ADD",
        "ADDS", "DOT3", "LERP", "PREV", "TEXTURE", "CONSTANT", "POSITION", "POSITIONBLEND", "NORMAL", "COLOR0",
        "COLOR1", "FOGCOORD", "WEIGHT", "U0", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "UV0", "UV1", "UV2", "UV3",
        "UV4", "UV5", "UV6", "UV7", "UVW0", "UVW1", "UVW2", "UVW3", "UVW4", "UVW5", "UVW6", "UVW7", "TRUE", "FALSE",
        "name", "STATIC", "DYNAMIC"};
    return table;
}

// Name tables: index = code.
constexpr const char* kPolygonModes[] = {"SOLID", "LINE", "POINT"};
// The position of a name is the code kept in the description, so reordering entries changes the
// meaning of existing codes. StatesNode relies on it as well: its defaults 4 and 10 are SRCALPHA
// and INVSRCALPHA.
constexpr const char* kBlendFactors[] = {"ZERO",        "ONE",         "SRCCOLOR",    "DSTCOLOR",     "SRCALPHA",
                                         "DSTALPHA",    "CONSTCOLOR",  "CONSTALPHA",  "INVSRCCOLOR",  "INVDSTCOLOR",
                                         "INVSRCALPHA", "INVDSTALPHA", "INVCONSTCOLOR", "INVCONSTALPHA"};
// Shared by alphafunc, zfunc and the stencil func. The defaults in StatesNode index it: 7 is
// ALWAYS for the alpha test and 0 is LE for the depth test.
constexpr const char* kCompareFuncs[] = {"LE", "LT", "GE", "GT", "EQ", "NE", "NEVER", "ALWAYS"};
constexpr const char* kCullModes[] = {"FRONT", "BACK", "NONE"};
constexpr const char* kColorMaterials[] = {"MATERIAL", "DIFFUSE", "EMISSION", "AMBIENT"};
constexpr const char* kInterpolations[] = {"STEP", "LINEAR", "SPLINE"};
constexpr const char* kRepeatModes[] = {"LOOPED", "CLAMPED", "IDENTITY"};
// The codes 0 to 4 stay well below 0x4000 and 0x8000, the bits in which parseArg stores the
// modifiers of an argument.
constexpr const char* kSources[] = {"NONE", "PREV", "DIFFUSE", "TEXTURE", "CONSTANT"};
// Only membership counts here, since parseStencilBlock checks the words and drops their codes.
constexpr const char* kStencilOps[] = {"KEEP", "ZERO", "REPLACE", "INCWRAP", "DECWRAP", "INVERT", "INC", "DEC"};
// Operation names by code (null: no name).
constexpr const char* kOperations[] = {nullptr, "REPLACE", "MODULATE", nullptr, nullptr,
                                       "ADD",   "ADDS",    "DOT3",     "LERP"};

// Gives nullptr for a negative code, a code past the table and a gap inside it, such as operation
// 3. The writer uses that result to leave out a line it has no word for, because codes in a
// description need not come from the parser.
template <size_t N>
const char* nameOf(const char* const (&names)[N], int32_t code) {
    return code >= 0 && static_cast<size_t>(code) < N ? names[code] : nullptr;
}

// The inverse of nameOf: a linear search that returns the code, or -1 when the word is not in the
// table.
template <size_t N>
int indexOf(const char* const (&names)[N], std::string_view word) {
    // The loop reads word[0], which needs at least one character.
    if (word.empty()) return -1;
    for (size_t i = 0; i < N; ++i) {
        // The first character rules out most names without a compare.
        if (names[i] != nullptr && names[i][0] == word[0] && word == names[i]) return static_cast<int>(i);
    }
    return -1;
}

// The stream bits of one element word; 0 for a word that is none.
uint32_t streamBits(std::string_view word) {
    if (word == "POSITION") return 0x1;
    if (word == "NORMAL") return 0x2;
    if (word == "COLOR0") return 0x4;
    if (word == "COLOR1") return 0x8;
    if (word == "FOGCOORD" || word == "WEIGHT") return 0x10;
    if (word == "POSITIONBLEND") return 0x20;
    // The exact length test keeps the prefixes apart: "UV3" has three characters, so it can match
    // neither "UVW", which needs four, nor "U", which needs two.
    for (const char* prefix : {"UVW", "UV", "U"}) {
        const size_t n = std::strlen(prefix);
        if (word.size() == n + 1 && word.substr(0, n) == prefix && word[n] >= '0' && word[n] <= '7') {
            const int set = word[n] - '0';
            // Each texture set owns two neighbouring bits, counted down from the top of the mask.
            // For UV3 the set is 3, so high is bit 25 and low is bit 24; U3 sets the low bit, UV3
            // the high one and UVW3 both. Sets 0 to 7 fill bits 31 to 16, clear of the element
            // bits above.
            const uint32_t high = 1u << (31 - 2 * set), low = 1u << (30 - 2 * set);
            return n == 3 ? high | low : n == 2 ? high : low;
        }
    }
    return 0;
}

// A number of the text as a float: values beyond the float range are held
// at its ends, so every stored value is finite.
float toFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(value > kMax ? kMax : value < -kMax ? -kMax : value);
}

// ---- The parse tree ----

struct CurveNode {
    int32_t interp = 0;
    int32_t repeat = 0;
    std::vector<std::pair<double, float>> keys;  // seconds, value
};

struct ColorNode {
    CurveNode channels[4];
};

// The statement kinds met so far, by keyword number.
struct SeenKinds {
    // True the first time a kind is met.
    bool first(int keyword) {
        // A keyword of -1 would become a huge index here and make bitset::test throw
        // std::out_of_range, so callers check for a real keyword first.
        const auto bit = static_cast<size_t>(keyword);
        if (kinds.test(bit)) return false;
        kinds.set(bit);
        return true;
    }
    std::bitset<KeywordTable::kMaxWords> kinds;
};

// The initial values are what a pass gets for a statement its text leaves out: SOLID polygons,
// SRCALPHA and INVSRCALPHA blending that is switched off, an ALWAYS alpha test, an LE depth test
// and BACK culling. The writer leaves out some lines too, so changing a default changes how such
// text reads back.
struct StatesNode {
    SeenKinds seen;
    int32_t polygonMode = 0;
    double lineWidth = 1.0;
    bool alphaBlend = false;
    int32_t blendSrc = 4, blendDst = 10;
    // Being unset differs from having a curve: applyPass gives a missing blendcolor a constant 1.0
    // and a missing diffusecolor no keys.
    std::optional<ColorNode> blendColor, diffuseColor;
    bool alphaTest = false;
    int32_t alphaFunc = 7;
    float alphaRef = 1.0f;
    bool colorMask[4] = {true, true, true, true};
    bool useVertexProgram = false, useFragmentProgram = false, useRegisterCombiners = false, useEffect = false;
    // An unset string reaches the setters as a null pointer, while an empty string in the text
    // arrives as "".
    std::optional<std::string> vertexProgram, fragmentProgram, registerCombiners, effect, technique;
    bool zTest = true, zWrite = true;
    int32_t zFunc = 0;
    bool normalize = false;
    int32_t cull = 1;
    bool lighting = true;
    int32_t colorMaterial = 0;
    Material material;
    bool noFog = false;
};

// The operations keep the ShaderOpInfo defaults when a stage has no colorop or alphaop, which is
// also how an operation that writeOp skipped reads back.
struct StageNode {
    SeenKinds seen;
    ShaderOpInfo color, alpha;
    float constant[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

struct PassNode {
    std::string name;
    // Unset when the pass has no StreamMask; applyPass then sets every bit.
    std::optional<uint32_t> streamMask;
    StatesNode states;
    std::vector<StageNode> stages;
};

struct ShaderNode {
    std::string name;
    bool dynamic = false;
    std::vector<PassNode> passes;
};

// ---- The parser ----

void reportBadChar(int line, char c) {
    // The log format takes a string, so the character is wrapped in a terminated two-byte buffer.
    const char text[2] = {c, '\0'};
    kernel::logInfo2("Shader parser: Error parsing script at line %d(%s).\n", line, text);
}

// A recursive-descent parser that decides on one token of lookahead. Each parse method consumes
// its whole construct, closing bracket included, and leaves the scanner on the token after it.
// Errors leave as a TextParseFailure exception, so no method returns a status, and ParseShaderText
// catches it.
class ShaderParser : public TextParser {
public:
    explicit ShaderParser(const char* text)
        : TextParser(text, shaderKeywords(), /*carriageReturnIsBlank=*/true, reportBadChar) {}

    ShaderNode parseFile() {
        expect("!!L3CS");
        ShaderNode shader;
        expect("Shader");
        shader.name = expectString();
        expect('{');
        // This refers to the scanner's own token, so the stream kind is examined, and a failure
        // reported, before skip() moves on.
        const TextToken& kind = scanner_.peek();
        shader.dynamic = kind.is("StreamDynamic");
        if (!shader.dynamic && !kind.is("StreamStatic")) fail(kind);
        scanner_.skip();
        expect('=');
        // The list is checked for syntax but its mask is dropped, because the description stores
        // masks per pass. Text() rebuilds the line from those masks.
        parseStreamList();
        // The body runs before the test, so a shader without any Pass is a parse error.
        do shader.passes.push_back(parsePass());
        while (scanner_.peek().is("Pass"));
        expect('}');
        expectEnd();
        return shader;
    }

private:
    // What the parser keeps of a token while it reads on (tokens are read
    // in place where the scanner holds them, not copied).
    struct Key {
        int keyword;  // -1: no keyword
        std::string_view word;
        int line;
        bool is(std::string_view w) const { return keyword >= 0 && word == w; }
    };
    // Takes the next token whatever its kind and moves past it, copying out the keyword number,
    // word and line first. A token that is no keyword yields -1 and an empty word, so each is()
    // test on it fails and the caller ends in fail(key).
    Key takeKey() {
        const TextToken& token = scanner_.peek();
        const bool isKeyword = token.kind == TextToken::Keyword;
        const Key key{isKeyword ? token.keyword : -1, isKeyword ? token.word : std::string_view(), token.line};
        scanner_.skip();
        return key;
    }
    // Serves errors found after the token has been skipped, where just the saved line is left to
    // report. Declaring it hides the base class overloads, hence the using declaration that
    // follows.
    [[noreturn]] static void fail(const Key& at) { throw TextParseFailure{at.line, "parse error"}; }
    using TextParser::fail;

    // Accepts just integer tokens, unlike expectNumber, and copies the value out before skip()
    // because the token is a reference into the scanner.
    int32_t expectInteger() {
        const TextToken& token = scanner_.peek();
        if (token.kind != TextToken::Integer) fail(token);
        const int32_t value = token.integer;
        scanner_.skip();
        return value;
    }
    double expectNumber() {
        const TextToken& token = scanner_.peek();
        if (!token.isNumber()) fail(token);
        const double value = token.number();
        scanner_.skip();
        return value;
    }
    bool expectBool() {
        const TextToken& token = scanner_.peek();
        const bool value = token.is("TRUE");
        if (!value && !token.is("FALSE")) fail(token);
        scanner_.skip();
        return value;
    }
    // One of the names of the table; its code.
    template <size_t N>
    int32_t expectName(const char* const (&names)[N]) {
        const TextToken& token = scanner_.peek();
        // The kind is tested first, so a quoted string that spells a valid name is still rejected.
        const int code = token.kind == TextToken::Keyword ? indexOf(names, token.word) : -1;
        if (code < 0) fail(token);
        scanner_.skip();
        return code;
    }
    void expectVec4(float out[4]) {
        expect('(');
        for (int i = 0; i < 4; ++i) {
            if (i > 0) expect(',');
            out[i] = toFloat(expectNumber());
        }
        expect(')');
    }

    // Reads one or more elements in parentheses and joins their bits. A repeated element changes
    // nothing, an empty list fails, and so does a word streamBits does not know, because 0 stands
    // for no match.
    uint32_t parseStreamList() {
        expect('(');
        uint32_t mask = 0;
        do {
            const TextToken& token = scanner_.peek();
            const uint32_t bits = token.kind == TextToken::Keyword ? streamBits(token.word) : 0;
            if (bits == 0) fail(token);
            mask |= bits;
            scanner_.skip();
        } while (accept(','));
        expect(')');
        return mask;
    }

    PassNode parsePass() {
        PassNode pass;
        expect("Pass");
        pass.name = expectString();
        expect('{');
        // The order within a pass is fixed: an optional StreamMask, a required States block, then
        // an optional Stages block. WriteToText has to emit them in this order.
        if (scanner_.peek().is("StreamMask")) {
            scanner_.skip();
            expect('=');
            pass.streamMask = parseStreamList();
        }
        expect("States");
        expect('{');
        while (!accept('}')) parseState(pass.states);
        if (scanner_.peek().is("Stages")) {
            scanner_.skip();
            expect('{');
            while (!accept('}')) {
                // Tested before the next stage is read, so a pass with exactly kMaxStages stages
                // is accepted and one more stops the parse at its opening brace.
                if (pass.stages.size() == ShaderPassDesc::kMaxStages) fail(scanner_.peek(), "more than 8 stages");
                pass.stages.push_back(parseStage());
            }
        }
        expect('}');
        return pass;
    }

    StageNode parseStage() {
        StageNode stage;
        expect('{');
        while (!accept('}')) {
            const Key key = takeKey();
            // The keyword test has to come first, since first() cannot take -1. A repeated
            // statement is still parsed in full, to check it and move past it, but its value is
            // dropped.
            const bool first = key.keyword >= 0 && stage.seen.first(key.keyword);
            if (key.is("colorop") || key.is("alphaop")) {
                expect('=');
                const ShaderOpInfo op = parseOp();
                if (first) (key.is("colorop") ? stage.color : stage.alpha) = op;
            } else if (key.is("constant")) {
                expect('=');
                float value[4];
                expectVec4(value);
                if (first) std::memcpy(stage.constant, value, sizeof value);
            } else {
                fail(key);
            }
        }
        return stage;
    }

    // Reads operation, three arguments and scale, with no part optional. For example,
    // (MODULATE,TEXTURE,PREV(ALPHAONLY),NONE,1) gives operation 2, arguments 3, 0x8001 and 0, and
    // scale 1.
    ShaderOpInfo parseOp() {
        ShaderOpInfo op;
        expect('(');
        op.operation = expectName(kOperations);
        int32_t* args[3] = {&op.arg1, &op.arg2, &op.arg3};
        for (int32_t* arg : args) {
            expect(',');
            *arg = parseArg();
        }
        expect(',');
        op.scale = expectInteger();
        expect(')');
        return op;
    }

    int32_t parseArg() {
        const int32_t source = expectName(kSources);
        // NONE returns before looking for a bracket, so NONE(INVERT) fails in parseOp, which
        // expects a comma there. argText drops the modifiers of NONE for the same reason.
        if (source == 0 || !accept('(')) return source;
        int32_t mods = 0;
        int count = 0;
        // Takes one or two modifiers in either order. The count is tested before accept(','), so
        // after the second one a comma is left unread and expect(')') rejects it.
        // TEXTURE(INVERT,ALPHAONLY) becomes 3 | 0x4000 | 0x8000, or 0xC003.
        do {
            const TextToken& mod = scanner_.peek();
            if (mod.is("ALPHAONLY")) mods |= 0x8000;
            else if (mod.is("INVERT")) mods |= 0x4000;
            else fail(mod);
            scanner_.skip();
        } while (++count < 2 && accept(','));
        expect(')');
        return source | mods;
    }

    CurveNode parseCurve() {
        CurveNode curve;
        SeenKinds items;
        expect('{');
        // Three rounds with no repeats and only three permitted keywords mean that type, repeat
        // and keypoints must each appear exactly once, in any order. A repeat is an error here,
        // not ignored as it is among the states.
        for (int i = 0; i < 3; ++i) {
            const Key key = takeKey();
            if (key.keyword < 0 || !items.first(key.keyword)) fail(key);
            expect('=');
            if (key.is("type")) {
                curve.interp = expectName(kInterpolations);
            } else if (key.is("repeat")) {
                curve.repeat = expectName(kRepeatModes);
            } else if (key.is("keypoints")) {
                expect('(');
                // At least one key is required, which is why curveWritable refuses a curve without
                // keys. The time stays a double until keyTime converts it, so no precision is lost
                // on the way.
                do {
                    expect('(');
                    const double time = expectNumber();
                    expect(',');
                    const double value = expectNumber();
                    expect(')');
                    curve.keys.emplace_back(time, toFloat(value));
                } while (accept(','));
                expect(')');
            } else {
                fail(key);
            }
        }
        expect('}');
        return curve;
    }

    ColorNode parseColor() {
        ColorNode color;
        expect('{');
        // A colour is exactly four curves, one for each entry of the values array that applyPass
        // fills. Fewer or more fail on a brace.
        for (auto& channel : color.channels) channel = parseCurve();
        expect('}');
        return color;
    }

    // Checks the syntax of a stencil block and keeps nothing, as StatesNode has no stencil fields.
    // Repeated items are accepted, and the block may be empty.
    void parseStencilBlock() {
        expect('{');
        while (!accept('}')) {
            const Key key = takeKey();
            if (key.is("func")) {
                expect('=');
                expectName(kCompareFuncs);
            } else if (key.is("op")) {
                expect('=');
                expect('(');
                expectName(kStencilOps);
                expect(',');
                expectName(kStencilOps);
                expect(',');
                expectName(kStencilOps);
                expect(')');
            } else if (key.is("reference") || key.is("writemask") || key.is("comparemask")) {
                expect('=');
                expectInteger();
            } else {
                fail(key);
            }
        }
    }

    // One statement; only the first of each kind takes effect.
    void parseState(StatesNode& s) {
        const Key key = takeKey();
        if (key.keyword < 0) fail(key);
        // The kind is marked before its value is read, and each branch below still reads the value
        // when this is false. With "cull = NONE cull = FRONT" the second statement is consumed and
        // the code stays 2.
        const bool first = s.seen.first(key.keyword);
        // Stencil blocks follow their keyword directly, without an equals sign, so they must be
        // handled before the expect below.
        if (key.is("stencilop") || key.is("stencilopfront") || key.is("stencilopback")) {
            parseStencilBlock();
            return;
        }
        expect('=');
        const std::string_view k = key.word;
        // The value is read outside the test on first in these three helpers. Reading it only for
        // a first statement would leave the tokens of a repeated one in the stream and break the
        // parse.
        auto setBool = [&](bool& field) {
            const bool value = expectBool();
            if (first) field = value;
        };
        auto setName = [&](int32_t& field, const auto& names) {
            const int32_t value = expectName(names);
            if (first) field = value;
        };
        auto setString = [&](std::optional<std::string>& field) {
            std::string value = expectString();
            if (first) field = std::move(value);
        };
        if (k == "polygonmode") setName(s.polygonMode, kPolygonModes);
        else if (k == "linewidth") {
            // Kept as a double without toFloat; applyPass clamps and truncates it when it sets the
            // width.
            const double value = expectNumber();
            if (first) s.lineWidth = value;
        } else if (k == "alphablend") setBool(s.alphaBlend);
        else if (k == "blendsrc") setName(s.blendSrc, kBlendFactors);
        else if (k == "blenddst") setName(s.blendDst, kBlendFactors);
        else if (k == "blendcolor" || k == "diffusecolor") {
            ColorNode color = parseColor();
            if (first) (k == "blendcolor" ? s.blendColor : s.diffuseColor) = std::move(color);
        } else if (k == "alphatest") setBool(s.alphaTest);
        else if (k == "alphafunc") setName(s.alphaFunc, kCompareFuncs);
        else if (k == "zfunc") setName(s.zFunc, kCompareFuncs);
        else if (k == "alpharef") {
            const double value = expectNumber();
            if (first) s.alphaRef = toFloat(value);
        } else if (k == "colormask") {
            bool mask[4];
            expect('(');
            for (int i = 0; i < 4; ++i) {
                if (i > 0) expect(',');
                mask[i] = expectBool();
            }
            expect(')');
            if (first) std::memcpy(s.colorMask, mask, sizeof mask);
        } else if (k == "usevertexprogram") setBool(s.useVertexProgram);
        else if (k == "usefragmentprogram") setBool(s.useFragmentProgram);
        else if (k == "useregistercombiners") setBool(s.useRegisterCombiners);
        else if (k == "useeffect") setBool(s.useEffect);
        else if (k == "vertexprogram") setString(s.vertexProgram);
        else if (k == "fragmentprogram") setString(s.fragmentProgram);
        else if (k == "registercombiners") setString(s.registerCombiners);
        else if (k == "effect") setString(s.effect);
        else if (k == "technique") setString(s.technique);
        else if (k == "ztest") setBool(s.zTest);
        else if (k == "zwrite") setBool(s.zWrite);
        else if (k == "normalize") setBool(s.normalize);
        else if (k == "cull") setName(s.cull, kCullModes);
        else if (k == "lighting") setBool(s.lighting);
        else if (k == "colormaterial") setName(s.colorMaterial, kColorMaterials);
        else if (k == "material") {
            // The order diffuse, specular, ambient, emission, shininess is positional, and
            // WriteToText must print it the same way. Reading into a local keeps a repeated
            // statement from overwriting the first one.
            Material m;
            expect('(');
            expectVec4(m._Diffuse);
            expect(',');
            expectVec4(m._Specular);
            expect(',');
            expectVec4(m._Ambient);
            expect(',');
            expectVec4(m._Emission);
            expect(',');
            m._fShiness = toFloat(expectNumber());
            expect(')');
            if (first) s.material = m;
        } else if (k == "nofog") setBool(s.noFog);
        else if (k == "stenciltest" || k == "stenciltwoside" || k == "stencilclear") expectBool();
        else if (k == "stencilclearvalue") expectInteger();
        else fail(key);
    }
};

// Seconds to whole milliseconds, truncated toward zero. The factor absorbs
// the representation error of decimal fractions, so that "0.001" is 1 ms.
int32_t keyTime(double seconds) {
    // As doubles, 1.005 * 1000 comes out just under 1005 and would truncate to 1004; the factor
    // lifts it over. Even at the end of the int32_t range it adds only about 0.002 ms, so real
    // fractions are still cut: 0.0015 gives 1.
    const double ms = std::trunc(seconds * 1000.0 * (1.0 + 1e-12));
    // The range is checked before the cast, since converting an out-of-range double to int32_t is
    // undefined. The negated comparison also sends NaN to INT32_MIN.
    if (!(ms > -2147483648.0)) return INT32_MIN;
    if (ms > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

void applyCurve(const CurveNode& node, math::DynamicValue<float>& curve) {
    curve._nInterpType = node.interp;
    curve._nRepeatMode = node.repeat;
    // Old keys are cleared first so that only the keys from the text remain in the curve.
    curve.ClearKey();
    for (const auto& [seconds, value] : node.keys) curve.InsertKey(keyTime(seconds), value);
}

// The pointer belongs to the node's string and is valid only while the node lives unchanged.
const char* optionalText(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Sets each field from the node, including those the text left out, so the result depends on the
// text and the defaults in StatesNode.
void applyPass(const PassNode& node, ShaderPassDesc& d) {
    d.SetName(node.name.c_str());
    // Without a StreamMask, the pass gets the full mask 0xFFFFFFFF.
    d.SetStreamMask(node.streamMask.value_or(0xFFFFFFFFu));
    d.SetNumberStages(static_cast<int>(node.stages.size()));
    for (size_t i = 0; i < node.stages.size(); ++i) {
        const StageNode& stage = node.stages[i];
        const int index = static_cast<int>(i);
        const ShaderOpInfo& c = stage.color;
        const ShaderOpInfo& a = stage.alpha;
        d.SetColorOp(index, c.operation, c.arg1, c.arg2, c.arg3, c.scale);
        d.SetAlphaOp(index, a.operation, a.arg1, a.arg2, a.arg3, a.scale);
        d.SetConst(index, stage.constant[0], stage.constant[1], stage.constant[2], stage.constant[3]);
    }
    const StatesNode& s = node.states;
    d.SetPolygonMode(s.polygonMode);
    // Truncated to a whole width (clamped so the conversion is defined).
    d.SetLineWidth(static_cast<float>(std::trunc(std::fmax(-1e9, std::fmin(1e9, s.lineWidth)))));
    d.SetAlphaEnable(s.alphaBlend);
    d.SetAlphaSrcBlend(s.blendSrc);
    d.SetAlphaDestBlend(s.blendDst);
    d.SetAlphaTestEnable(s.alphaTest);
    d.SetAlphaFunc(s.alphaFunc);
    d.SetAlphaRef(s.alphaRef);
    d.SetColorMask(s.colorMask[0], s.colorMask[1], s.colorMask[2], s.colorMask[3]);
    d.SetVertexProgramEnable(s.useVertexProgram);
    d.SetFragmentProgramEnable(s.useFragmentProgram);
    d.SetRegisterCombinersEnable(s.useRegisterCombiners);
    d.SetEffectEnable(s.useEffect);
    d.SetVertexProgram(optionalText(s.vertexProgram));
    d.SetFragmentProgram(optionalText(s.fragmentProgram));
    d.SetRegisterCombiners(optionalText(s.registerCombiners));
    d.SetEffect(optionalText(s.effect));
    d.SetTechnique(optionalText(s.technique));
    d.SetZTestEnable(s.zTest);
    d.SetZWriteEnable(s.zWrite);
    d.SetZFunc(s.zFunc);
    d.SetNormalizeNormals(s.normalize);
    d.SetCullMode(s.cull);
    d.SetLightEnable(s.lighting);
    d.SetColorMaterial(s.colorMaterial);
    d.SetMaterial(s.material);
    d.SetNoFog(s.noFog);
    for (int c = 0; c < 4; ++c) {
        auto& blend = d.BlendColor().values[c];
        if (s.blendColor) {
            applyCurve(s.blendColor->channels[c], blend);
        } else {
            // Without a blendcolor, each channel becomes one key of 1.0 at time 0. A missing
            // diffusecolor is left with no keys instead, and writeColor then omits its block.
            blend.ClearKey();
            blend.InsertKey(0, 1.0f);
        }
        auto& diffuse = d.DiffuseColor().values[c];
        if (s.diffuseColor) applyCurve(s.diffuseColor->channels[c], diffuse);
        else diffuse.ClearKey();
    }
}

// ---- The writer ----

// Enough digits that a float reads back to the same value.
// Values outside the text's reach (NaN, infinities, which binary records
// may hold) are written as the nearest number the reader takes.
std::string real(double value) {
    if (std::isnan(value)) value = 0.0;
    // With nine digits the largest float prints as 3.40282347e+38, slightly above its true value;
    // toFloat clamps it back to the same float on reading.
    if (std::isinf(value)) value = value > 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.9g", value);
    return buffer;
}

// Milliseconds as seconds with exactly three decimals.
std::string seconds(int32_t ms) {
    // Widened because negating INT32_MIN does not fit in 32 bits. The sign is printed separately,
    // as the whole part may be 0: -5 becomes "-0.005", and -1500 becomes "-1.500".
    const int64_t v = ms;
    const int64_t magnitude = v < 0 ? -v : v;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%s%lld.%03lld", v < 0 ? "-" : "", static_cast<long long>(magnitude / 1000),
                  static_cast<long long>(magnitude % 1000));
    return buffer;
}

const char* boolText(bool value) { return value ? "TRUE" : "FALSE"; }

// The element list without its parentheses; empty when no element applies.
std::string streamList(uint32_t mask) {
    // Each element adds its own comma, and the last one is removed at the end. Bit 0x10 prints
    // both FOGCOORD and WEIGHT, which read back to that one bit.
    std::string out;
    if (mask & 0x1) out += "POSITION,";
    if (mask & 0x2) out += "NORMAL,";
    if (mask & 0x4) out += "COLOR0,";
    if (mask & 0x8) out += "COLOR1,";
    if (mask & 0x10) out += "FOGCOORD,WEIGHT,";
    for (int set = 0; set < 8; ++set) {
        const bool high = mask & (1u << (31 - 2 * set)), low = mask & (1u << (30 - 2 * set));
        // Mirrors streamBits: both bits of a set give UVW, the high one alone UV, the low one
        // alone U. A mask of 0xC0000001 prints as "POSITION,UVW0".
        const char* kind = high && low ? "UVW" : high ? "UV" : low ? "U" : nullptr;
        if (kind != nullptr) out += std::string(kind) + std::to_string(set) + ",";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// A curve as the reader takes it; false when its modes have no names.
bool curveWritable(const math::DynamicValue<float>& curve) {
    return curve.GetKeyCount() > 0 && nameOf(kInterpolations, curve._nInterpType) != nullptr &&
           nameOf(kRepeatModes, curve._nRepeatMode) != nullptr;
}

void writeColor(std::ostringstream& out, const std::string& p, const char* keyword, const DynamicVector& color) {
    // All four curves are checked before anything is printed, because parseColor needs exactly
    // four. One unwritable curve drops the whole block, and the checks also keep the table lookups
    // below in range.
    for (const auto& curve : color.values) {
        if (!curveWritable(curve)) return;
    }
    out << p << "\t" << keyword << " = {\n";
    for (const auto& curve : color.values) {
        out << p << "\t\t{\n";
        out << p << "\t\t\ttype = " << kInterpolations[curve._nInterpType] << "\n";
        out << p << "\t\t\trepeat = " << kRepeatModes[curve._nRepeatMode] << "\n";
        out << p << "\t\t\tkeypoints = (\n";
        const auto& keys = curve.keys();
        for (size_t i = 0; i < keys.size(); ++i) {
            out << p << "\t\t\t\t(" << seconds(keys[i].time) << ", " << real(keys[i].value) << ")"
                << (i + 1 < keys.size() ? "," : "") << "\n";
        }
        out << p << "\t\t\t)\n";
        out << p << "\t\t}\n";
    }
    out << p << "\t}\n";
}

// An argument as the reader takes it; empty when its source has no name.
// NONE takes no modifiers in the text, so they are dropped there.
std::string argText(int32_t arg) {
    // Clearing 0xC000 removes both modifier bits and leaves the source code. For 0xC003 that is 3,
    // printed as TEXTURE(ALPHAONLY, INVERT).
    const char* source = nameOf(kSources, arg & ~0xC000);
    if (source == nullptr) return {};
    std::string out = source;
    if ((arg & ~0xC000) == 0) return out;
    const bool alpha = arg & 0x8000, invert = arg & 0x4000;
    if (alpha && invert) out += "(ALPHAONLY, INVERT)";
    else if (alpha) out += "(ALPHAONLY)";
    else if (invert) out += "(INVERT)";
    return out;
}

void writeOp(std::ostringstream& out, const std::string& p, const char* keyword, const ShaderOpInfo& op) {
    const char* name = nameOf(kOperations, op.operation);
    const std::string args[3] = {argText(op.arg1), argText(op.arg2), argText(op.arg3)};
    // Every name is resolved before printing, so the line is either complete or absent. Operation
    // codes 0, 3 and 4 have no name and end here.
    if (name == nullptr || args[0].empty() || args[1].empty() || args[2].empty()) return;
    out << p << "\t\t" << keyword << " = (" << name << ",";
    for (const auto& arg : args) out << arg << ",";
    out << op.scale << ")\n";
}

template <size_t N>
void writeNamed(std::ostringstream& out, const std::string& p, const char* keyword, const char* const (&names)[N],
                int32_t code) {
    // An unnamed code leaves out the line, and the reader then uses the default from StatesNode.
    if (const char* name = nameOf(names, code)) out << p << "\t" << keyword << " = " << name << "\n";
}

// The name is printed only while the program is enabled, so the name of a disabled one is not kept
// in the text. A null name prints as "" and reads back as an empty string.
void writeProgram(std::ostringstream& out, const std::string& p, const char* use, const char* keyword, bool enabled,
                  const char* name) {
    out << p << "\t" << use << " = " << boolText(enabled) << "\n";
    if (enabled) out << p << "\t" << keyword << " = \"" << (name ? name : "") << "\"\n";
}

}  // namespace

void ShaderPassDesc::WriteToText(std::ostringstream& out, const char* prefix) const {
    const std::string p = prefix != nullptr ? prefix : "";
    // A mask with no element cannot be written; leaving the line out is the
    // nearest the text can say.
    const std::string streams = streamList(streamMask);
    if (!streams.empty()) {
        out << p << "# Vertex stream declaration\n";
        out << p << "StreamMask = (" << streams << ")\n\n";
    }
    out << p << "# Render states declaration\n";
    out << p << "States {\n";
    writeNamed(out, p, "polygonmode", kPolygonModes, polygonMode);
    out << p << "\tlinewidth = " << real(lineWidth) << "\n";
    out << p << "\talphablend = " << boolText(alphaEnable) << "\n";
    // The factors of disabled blending are left out and read back as the defaults. The alpha test
    // and lighting settings below follow the same rule.
    if (alphaEnable) {
        writeNamed(out, p, "blendsrc", kBlendFactors, alphaSrcBlend);
        writeNamed(out, p, "blenddst", kBlendFactors, alphaDestBlend);
    }
    writeColor(out, p, "blendcolor", blendColor);
    writeColor(out, p, "diffusecolor", diffuseColor);
    out << p << "\talphatest = " << boolText(alphaTestEnable) << "\n";
    if (alphaTestEnable) {
        writeNamed(out, p, "alphafunc", kCompareFuncs, alphaFunc);
        out << p << "\talpharef = " << real(alphaRef) << "\n";
    }
    out << p << "\tcolormask = (" << boolText(colorMask[0]) << ", " << boolText(colorMask[1]) << ", "
        << boolText(colorMask[2]) << ", " << boolText(colorMask[3]) << ")\n";
    writeProgram(out, p, "usevertexprogram", "vertexprogram", vertexProgramEnable, vertexProgram);
    writeProgram(out, p, "usefragmentprogram", "fragmentprogram", fragmentProgramEnable, fragmentProgram);
    writeProgram(out, p, "useregistercombiners", "registercombiners", registerCombinersEnable, registerCombiners);
    out << p << "\tztest = " << boolText(zTestEnable) << "\n";
    writeNamed(out, p, "zfunc", kCompareFuncs, zFunc);
    out << p << "\tzwrite = " << boolText(zWriteEnable) << "\n";
    out << p << "\tnormalize = " << boolText(normalizeNormals) << "\n";
    writeNamed(out, p, "cull", kCullModes, cullMode);
    out << p << "\tlighting = " << boolText(lightEnable) << "\n";
    if (lightEnable) {
        writeNamed(out, p, "colormaterial", kColorMaterials, colorMaterial);
        out << p << "\tmaterial = (\n";
        // This order must match the material branch of parseState. Each colour ends in a comma
        // because the shininess still follows.
        for (const float* c : {material._Diffuse, material._Specular, material._Ambient, material._Emission}) {
            out << p << "\t\t(" << real(c[0]) << "," << real(c[1]) << "," << real(c[2]) << "," << real(c[3]) << "),\n";
        }
        out << p << "\t\t" << real(material._fShiness) << "\n";
        out << p << "\t)\n";
    }
    out << p << "}\n";
    out << p << "# Stage declaration\n";
    out << p << "Stages {\n";
    // Keeps the index inside the stages array for any stored count, and within what parsePass
    // accepts.
    const int used = stageCount < 0 ? 0 : stageCount > kMaxStages ? kMaxStages : stageCount;
    for (int i = 0; i < used; ++i) {
        out << p << "\t{\n";
        writeOp(out, p, "colorop", stages[i].colorOp);
        writeOp(out, p, "alphaop", stages[i].alphaOp);
        out << p << "\t}\n";
    }
    out << p << "}\n";
}

// ---- ShaderDescription ----

ShaderDescription::~ShaderDescription() {
    // Both arrays are owned here and freed with delete[], so what SetName and ResetPasses store
    // must come from new[].
    delete[] name;
    delete[] passes;
}

void ShaderDescription::SetName(const char* value) { ReplaceText(name, value); }

// Discards the old passes along with their contents and keeps passCount in step with the array. A
// count of zero or less leaves a null array and a count of 0, so loops over the passes do nothing.
void ShaderDescription::ResetPasses(int32_t count) {
    delete[] passes;
    passes = count > 0 ? new ShaderPassDesc[static_cast<size_t>(count)] : nullptr;
    passCount = count > 0 ? count : 0;
}

std::string ShaderDescription::Text() const {
    std::ostringstream out;
    uint32_t mask = 0;
    // The shader's own stream list is the union of the pass masks, so it names each element that
    // some pass prints.
    for (int32_t i = 0; i < passCount; ++i) mask |= passes[i].streamMask;
    std::string streams = streamList(mask);
    // The shader's own list is not stored anywhere; it only has to read.
    if (streams.empty()) streams = "POSITION";
    out << "!!L3CS\n\nShader \"" << (name ? name : "") << "\"{\n\n";
    out << (dynamicStreams != 0 ? "\tStreamDynamic = (" : "\tStreamStatic = (") << streams << ")\n\n";
    for (int32_t i = 0; i < passCount; ++i) {
        out << "\tPass \"" << (passes[i].name ? passes[i].name : "") << "\" {\n";
        passes[i].WriteToText(out, "\t\t");
        out << "\t}\n";
    }
    out << "}\n";
    return out.str();
}

// Returns the size the whole text needs, terminator included, however much was copied. A null dst
// or a capacity of zero or less just asks for that size. For 100 characters and a capacity of 10,
// it copies 9, terminates them and returns 101; a result above the capacity therefore means the
// text was cut.
int ShaderDescription::WriteText(char* dst, int capacity) const {
    const std::string text = Text();
    const int full = static_cast<int>(text.size()) + 1;
    if (dst == nullptr || capacity <= 0) return full;
    const size_t copied = std::min(text.size(), static_cast<size_t>(capacity) - 1);
    std::memcpy(dst, text.data(), copied);
    dst[copied] = '\0';
    return full;
}

// Writes the name and two integers, but no pass data. SeekHeader depends on this layout, so change
// the two together.
bool ShaderDescription::WriteHeader(kernel::l3File* file) const {
    RecordWriter out(file);
    out.string(name);
    out.i32(dynamicStreams);
    out.i32(passCount);
    return out.ok();
}

bool ShaderDescription::SeekHeader(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    in.skipString("name");
    // Covers the two 32-bit integers that WriteHeader puts after the name, dynamicStreams and
    // passCount.
    in.skip(8, "header");
    if (in.ok()) return true;
    kernel::logInfo2("[ShaderDescription::seek] Truncated or corrupt record (%s).\n", in.failure());
    return false;
}

// Returns false for null text without logging or setting errorLine. On a syntax error, it logs the
// failure, stores its line if errorLine is given and leaves out as it was. Only TextParseFailure
// is caught here; other exceptions, such as a failed allocation, pass through to the caller.
bool ParseShaderText(const char* text, ShaderDescription& out, int32_t* errorLine, int32_t* lastLine) {
    if (text == nullptr) return false;
    ShaderNode shader;
    try {
        ShaderParser parser(text);
        shader = parser.parseFile();
        // Read inside the try block because the parser lives only there, and reached only when the
        // parse has succeeded.
        if (lastLine != nullptr) *lastLine = parser.line();
    } catch (const TextParseFailure& failure) {
        kernel::logInfo2("Shader parser: Error parsing script at line %d(%s).\n", failure.line, failure.message);
        if (errorLine != nullptr) *errorLine = failure.line;
        return false;
    }
    out.SetName(shader.name.c_str());
    out.dynamicStreams = shader.dynamic ? 1 : 0;
    // Must come before the loop, which indexes the newly allocated array with one entry for each
    // parsed pass.
    out.ResetPasses(static_cast<int32_t>(shader.passes.size()));
    for (size_t i = 0; i < shader.passes.size(); ++i) applyPass(shader.passes[i], out.passes[i]);
    return true;
}

}  // namespace vexel::glrender
