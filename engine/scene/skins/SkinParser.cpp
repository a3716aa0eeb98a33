/*
 * Turns skin script text into settings on a Skin and into texture maps and textures on the render
 * device. Scanner cuts the text into tokens and Parser, a recursive-descent parser holding one
 * token of lookahead, checks each token before moving past it. The Skin block is applied as soon
 * as it has parsed; each later TexMap or texture definition is gathered into a local record and
 * handed to the device once its closing brace is read. A syntax error throws ParseError, which
 * parseSkinText turns into a false result and a line number. What was applied before the error
 * stays applied.
 */
#include "engine/scene/skins/SkinParser.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/scene/skins/Skin.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/TextureScript.h"
#include "glrender/texture/DynamicTransform.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelConfig.h"

namespace vexel::engine {

namespace {

using glrender::DynamicTransform;
using Curve = math::DynamicValue<float>;

// Keywords and value words; "Texture" and "REPEAT" are second spellings.
struct Keyword {
    // Spelling looked for in the script.
    const char* text;
    // Name the parser compares against, so the grammar tests a single spelling: both "repeat" and
    // "REPEAT" arrive as "repeat".
    const char* token;
};
// Order doesn't matter, because the scanner keeps the longest match: "files" wins over "file", and
// "CLAMPED" over "CLAMP". A new keyword has to be listed here before the parser can test for it,
// as words outside the table never become tokens.
constexpr Keyword kKeywords[] = {
    {"!!L3SKIN", "!!L3SKIN"}, {"!!L3TM", "!!L3TM"}, {"!!L3TEX", "!!L3TEX"}, {"Skin", "Skin"},
    {"shader", "shader"}, {"textures", "textures"}, {"$ID", "$ID"}, {"$LM", "$LM"}, {"TexMap", "TexMap"},
    {"type", "type"}, {"interval", "interval"}, {"size", "size"}, {"scale", "scale"}, {"texture", "texture"},
    {"Texture", "texture"}, {"update", "update"}, {"mipmap", "mipmap"}, {"filter", "filter"},
    {"address", "address"}, {"coordsrc", "coordsrc"}, {"anisotropic", "anisotropic"}, {"transform", "transform"},
    {"translation", "translation"}, {"rotation", "rotation"}, {"repeat", "repeat"}, {"REPEAT", "repeat"},
    {"keypoints", "keypoints"}, {"file", "file"}, {"files", "files"}, {"flags", "flags"},
    {"dimension", "dimension"}, {"FRAME", "FRAME"}, {"TIME", "TIME"}, {"NORMAL", "NORMAL"},
    {"ANIMATED", "ANIMATED"}, {"NCUBEMAP", "NCUBEMAP"}, {"LIGHTMAP", "LIGHTMAP"}, {"LINEAR", "LINEAR"},
    {"NEAREST", "NEAREST"}, {"LINEAR_MIPMAP_LINEAR", "LINEAR_MIPMAP_LINEAR"},
    {"LINEAR_MIPMAP_NEAREST", "LINEAR_MIPMAP_NEAREST"}, {"NEAREST_MIPMAP_LINEAR", "NEAREST_MIPMAP_LINEAR"},
    {"NEAREST_MIPMAP_NEAREST", "NEAREST_MIPMAP_NEAREST"}, {"CLAMP", "CLAMP"}, {"CLAMPTOEDGE", "CLAMPTOEDGE"},
    {"CLAMPTOBORDER", "CLAMPTOBORDER"}, {"MIRROREDREPEAT", "MIRROREDREPEAT"}, {"IDENTITY", "IDENTITY"},
    {"OBJECTSPACE", "OBJECTSPACE"}, {"EYESPACE", "EYESPACE"}, {"REFLECTIONMAP", "REFLECTIONMAP"},
    {"NORMALMAP", "NORMALMAP"}, {"SPHEREMAP", "SPHEREMAP"}, {"USETEX1", "USETEX1"}, {"SPLINE", "SPLINE"},
    {"STEP", "STEP"}, {"LOOPED", "LOOPED"}, {"CLAMPED", "CLAMPED"}, {"TEX1D", "TEX1D"}, {"TEX2D", "TEX2D"},
    {"TEX3D", "TEX3D"}, {"CUBEMAP", "CUBEMAP"}, {"TEXDDS", "TEXDDS"}, {"NOMIPMAP", "NOMIPMAP"},
    {"COMPRESSED", "COMPRESSED"}, {"RENDERABLE", "RENDERABLE"}, {"LOWQUALITY", "LOWQUALITY"},
    {"TRUE", "TRUE"}, {"FALSE", "FALSE"}, {"{", "{"}, {"}", "}"}, {"(", "("}, {")", ")"}, {",", ","}, {"=", "="},
};

// End is what the scanner returns once the text is used up, and goes on returning if asked again.
enum class Kind { End, Word, String, Integer, Float };

// Which value field counts depends on kind: text for Word and String, integer for Integer, real
// for Float. The others keep their defaults.
struct Token {
    Kind kind = Kind::End;
    std::string text;  // the keyword's token name, or the string's value
    int32_t integer = 0;
    float real = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Shared by the scanner, for characters it skips, and by parseSkinText, for errors that end the
// parse. A logged line therefore doesn't by itself mean that parsing failed.
void reportLine(int32_t line) { kernel::logInfo("Skin parser: Error parsing script at line %d.\n", line); }

// Owns the text and hands out one token per call to next(). Line numbers start at 1 and no token
// spans a line break, so line() gives the line of the token returned last.
class Scanner {
public:
    explicit Scanner(std::string text) : text_(std::move(text)) {}
    int32_t line() const { return line_; }

    Token next() {
        for (;;) {
            if (pos_ >= text_.size()) return Token{};
            const char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\r') {
                ++pos_;
                continue;
            }
            if (c == '\n') {
                ++line_;
                ++pos_;
                continue;
            }
            // Stops in front of the newline rather than past it, so the branch above still counts
            // the line.
            if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
                continue;
            }
            if (std::optional<Token> token = match()) return *token;
            // No rule fits here: the character is reported and skipped, and scanning goes on. A
            // quote without a partner on its line ends up here too, and the text after it is then
            // scanned as ordinary tokens.
            reportLine(line_);
            ++pos_;
        }
    }

private:
    // The longest of the keyword, string and number rules at the position.
    std::optional<Token> match() {
        // c_str() ends in a NUL, which none of the rules accept, so the loops and peeks below stop
        // at the end of the text without a length check.
        const char* at = text_.c_str() + pos_;
        size_t best = 0;
        Token token;
        for (const Keyword& keyword : kKeywords) {
            const size_t n = std::strlen(keyword.text);
            // Strictly longer wins, here and in the rules below, so on equal length the earlier
            // match stays. Nothing checks for a word boundary after the keyword.
            if (n > best && std::strncmp(at, keyword.text, n) == 0) {
                best = n;
                token = Token{Kind::Word, keyword.token};
            }
        }
        if (*at == '"') {
            size_t n = 1;
            while (at[n] != '\0' && at[n] != '"' && at[n] != '\n') ++n;
            // The closing quote must be on the same line. The token's length counts both quotes
            // but its value holds neither: "ab" in quotes advances by 4 and yields two characters.
            // There are no escape sequences.
            if (at[n] == '"' && n + 1 > best) {
                best = n + 1;
                token = Token{Kind::String, std::string(at + 1, n - 1)};
            }
        }
        // digits is the index of the first digit, after an optional minus. A lone "-" leaves n
        // equal to digits and matches nothing.
        size_t digits = *at == '-' ? 1 : 0;
        size_t n = digits;
        while (isDigit(at[n])) ++n;
        if (n > digits) {
            if (n > best) {
                best = n;
                token = Token{Kind::Integer, {}, static_cast<int32_t>(std::strtoll(std::string(at, n).c_str(), nullptr, 10))};
            }
            // A fraction needs a digit on both sides of the point. "1.5" is one Float, while "1."
            // gives Integer 1 and leaves the point to be reported and skipped.
            if (at[n] == '.' && isDigit(at[n + 1])) {
                size_t m = n + 1;
                while (isDigit(at[m])) ++m;
                if (m > best) {
                    best = m;
                    token = Token{Kind::Float, {}, 0, std::strtof(std::string(at, m).c_str(), nullptr)};
                }
            }
        }
        // The decimal rule has already matched the leading "0" with length 1, so the hex form wins
        // by being longer: "0x1F" has length 4 and gives 31.
        if (at[0] == '0' && at[1] == 'x' && isHex(at[2])) {
            size_t m = 2;
            while (isHex(at[m])) ++m;
            if (m > best) {
                best = m;
                std::string digitsText(at + 2, m - 2);
                if (digitsText.size() > 8) {
                    kernel::logInfo("Warning: Hex literal too large, truncated to 32bits.\n");
                    // Keeps the first eight digits, so 0x123456789 is read as 0x12345678. The
                    // position still moves past all the digits.
                    digitsText.resize(8);
                }
                token = Token{Kind::Integer, {}, static_cast<int32_t>(std::strtoul(digitsText.c_str(), nullptr, 16))};
            }
        }
        if (best == 0) return std::nullopt;
        pos_ += best;
        return token;
    }

    std::string text_;
    size_t pos_ = 0;
    int32_t line_ = 1;
};

// Carries no data; the handler asks the parser for the line.
struct ParseError {};

// The texture-map property record with its defaults.
struct TexMapProperties {
    // Defaults stand for each property the script leaves out. The numbers are the codes used in
    // propertiesPart and filterMode: FRAME for update, IDENTITY for coordSource, repeat for
    // address, LINEAR_MIPMAP_LINEAR for minFilter and LINEAR for magFilter.
    uint32_t update = 0;
    int32_t interval = 1;
    uint32_t coordSource = 0;
    bool anisotropic = true;
    bool mipmap = true;
    // Null when the script gives no transform; createTexMap derives hasTransform from that.
    std::unique_ptr<DynamicTransform> transform;
    uint32_t address[3] = {0, 0, 0};
    uint32_t minFilter = 5;
    uint32_t magFilter = 1;
};

// What is specific to one kind of map. kind is the code from kindPart and decides which field is
// used: texture for 0, size for 1, frames (file name and interval) for 2, and none of them for 3.
struct TexMapKindRecord {
    uint32_t kind = 0;
    std::string texture;
    int32_t size = 0;
    std::vector<std::pair<std::string, int32_t>> frames;
};

// Returns -1 for a word outside the table, so the codes in a table must not be negative.
int32_t codeOf(const std::string& word, std::initializer_list<std::pair<const char*, int32_t>> table) {
    for (const auto& [name, code] : table)
        if (word == name) return code;
    return -1;
}

class Parser {
public:
    Parser(Skin* skin, const char* text, const char* baseDirectory, glrender::IRenderDevice* device)
        : scanner_(text), skin_(skin), baseDir_(baseDirectory ? baseDirectory : ""), device_(device) {
        // Loads the first token, since the grammar methods expect look_ to hold the next unread
        // one.
        advance();
    }

    // Accepts the header, exactly one Skin block, then TexMap and texture definitions in any
    // number and order. Anything left after them is an error.
    void file() {
        expect("!!L3SKIN");
        skinBlock();
        while (look_.kind == Kind::Word && (look_.text == "TexMap" || look_.text == "texture")) {
            if (look_.text == "TexMap") texMapDefinition();
            else textureDefinition();
        }
        if (look_.kind != Kind::End) fail();
    }

    int32_t line() const { return scanner_.line(); }

private:
    // Called while the unfitting token is still in look_, so the line reported is the line of that
    // token. Unwinding releases the half-built records.
    [[noreturn]] void fail() { throw ParseError{}; }
    void advance() { look_ = scanner_.next(); }
    bool at(const char* word) const { return look_.kind == Kind::Word && look_.text == word; }
    void expect(const char* word) {
        if (!at(word)) fail();
        advance();
    }
    std::string string() {
        if (look_.kind != Kind::String) fail();
        std::string value = look_.text;
        advance();
        return value;
    }
    int32_t integer() {
        if (look_.kind != Kind::Integer) fail();
        const int32_t value = look_.integer;
        advance();
        return value;
    }
    // Takes whole numbers as well, so a key may be written (0, 1) instead of (0.0, 1.0).
    float number() {
        float value;
        if (look_.kind == Kind::Integer) value = static_cast<float>(look_.integer);
        else if (look_.kind == Kind::Float) value = look_.real;
        else fail();
        advance();
        return value;
    }
    bool boolean() {
        if (at("TRUE")) {
            advance();
            return true;
        }
        expect("FALSE");
        return false;
    }
    // One of the value words of the table; its code.
    int32_t word(std::initializer_list<std::pair<const char*, int32_t>> table) {
        // The kind is checked first so that a quoted string spelling the same word isn't taken for
        // a keyword.
        if (look_.kind != Kind::Word) fail();
        const int32_t code = codeOf(look_.text, table);
        if (code < 0) fail();
        advance();
        return code;
    }

    void skinBlock() {
        expect("Skin");
        expect("{");
        std::optional<std::string> shader;
        std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
        // shader and textures may come in either order. shader is required, so the optional is
        // filled whenever the closing brace is reached, while textures may be left out only after
        // shader, which gives a group count of 0.
        if (at("shader")) {
            shader = shaderField();
            if (at("textures")) groups = texturesField();
        } else if (at("textures")) {
            groups = texturesField();
            shader = shaderField();
        } else {
            fail();
        }
        expect("}");
        // Nothing on the skin is touched until the whole block has parsed. Script position i
        // becomes slot i, and an empty group clears its slot instead of being dropped, which would
        // shift the later ones.
        skin_->setTexMapGroupCount(static_cast<int32_t>(groups.size()));
        for (size_t i = 0; i < groups.size(); ++i) {
            if (groups[i]) skin_->setTexMapGroup(static_cast<int32_t>(i), groups[i].get());
            else skin_->clearTexMapGroup(static_cast<int32_t>(i));
        }
        skin_->setShaderName(shader->c_str());
    }

    std::string shaderField() {
        expect("shader");
        expect("=");
        return string();
    }

    std::vector<utils::AutoRef<glrender::TexMapGroup>> texturesField() {
        expect("textures");
        expect("=");
        expect("(");
        std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
        groups.push_back(group());
        while (at(",")) {
            advance();
            groups.push_back(group());
        }
        expect(")");
        return groups;
    }

    // Returns null without consuming anything when no "(" follows, which is how a script leaves a
    // slot empty: in "textures = ( , ("a") )" slot 0 is empty and slot 1 has one layer. For the
    // same reason "( )" yields one empty group, not zero. Null is also returned when the kernel
    // creates no TexMapGroup object.
    utils::AutoRef<glrender::TexMapGroup> group() {
        if (!at("(")) return nullptr;
        advance();
        std::vector<std::optional<std::string>> layers;
        layers.push_back(layer());
        while (at(",")) {
            advance();
            layers.push_back(layer());
        }
        expect(")");
        utils::AutoRef<glrender::TexMapGroup> made(
            dynamic_cast<glrender::TexMapGroup*>(kernel::l3Kernel_CreateObject("TexMapGroup")));
        if (!made) return nullptr;
        uint32_t count = 0;
        for (size_t i = 0; i < layers.size(); ++i) {
            // An empty layer is passed as a null name and still counts, so later layers keep their
            // index.
            made->Setlayer(static_cast<uint32_t>(i), layers[i] ? layers[i]->c_str() : nullptr);
            // The count stops at kMaxLayers however many layers the script lists.
            if (i < glrender::TexMapGroup::kMaxLayers) ++count;
        }
        made->SetlayerCount(count);
        return made;
    }

    // A plain string and $ID("x") both give the name as written. $LM("x") is looked up as a
    // "texmap" file, starting from the base directory; a hit gives "$LM-" followed by the path
    // found, a miss an empty layer. Any other token also gives an empty layer and isn't consumed,
    // so the caller's check for "," or ")" decides whether it is an error.
    std::optional<std::string> layer() {
        if (look_.kind == Kind::String) return string();
        if (at("$ID")) {
            advance();
            expect("(");
            std::string name = string();
            expect(")");
            return name;
        }
        if (at("$LM")) {
            advance();
            expect("(");
            const std::string name = string();
            expect(")");
            std::string found;
            if (!skinFileConfig().seekFilePath("texmap", baseDir_.c_str(), name.c_str(), &found, 0, 0))
                return std::nullopt;
            return "$LM-" + found;
        }
        return std::nullopt;
    }

    void texMapDefinition() {
        expect("TexMap");
        const std::string name = string();
        expect("{");
        expect("{");
        TexMapProperties properties;
        TexMapKindRecord kind;
        // The two inner blocks may come in either order, and the first word tells which one this
        // is. No property starts with any of these four words, so one token is enough. An empty
        // first block counts as properties.
        if (at("type") || at("texture") || at("textures") || at("size")) {
            kindPart(kind);
            expect("}");
            expect("{");
            propertiesPart(properties);
        } else {
            propertiesPart(properties);
            expect("}");
            expect("{");
            kindPart(kind);
        }
        expect("}");
        expect("}");
        createTexMap(name, properties, kind);
    }

    // Fields may come before or after type. When a field leads, it already settles the kind and
    // only the matching type word is accepted, such as NORMAL after texture. When type leads, it
    // decides which field must follow: NORMAL needs texture, ANIMATED needs textures, NCUBEMAP may
    // have a size and LIGHTMAP takes nothing.
    void kindPart(TexMapKindRecord& out) {
        auto typeIs = [&](std::initializer_list<std::pair<const char*, int32_t>> table) {
            expect("type");
            expect("=");
            return static_cast<uint32_t>(word(table));
        };
        if (at("texture")) {
            advance();
            expect("=");
            out.texture = string();
            out.kind = typeIs({{"NORMAL", 0}});
        } else if (at("textures")) {
            advance();
            expect("=");
            frameList(out);
            out.kind = typeIs({{"ANIMATED", 2}});
        } else if (at("size")) {
            advance();
            expect("=");
            out.size = integer();
            out.kind = typeIs({{"NCUBEMAP", 1}});
        } else {
            out.kind = typeIs({{"NORMAL", 0}, {"NCUBEMAP", 1}, {"ANIMATED", 2}, {"LIGHTMAP", 3}});
            if (out.kind == 0) {
                expect("texture");
                expect("=");
                out.texture = string();
            } else if (out.kind == 2) {
                expect("textures");
                expect("=");
                frameList(out);
            } else if (out.kind == 1 && at("size")) {
                advance();
                expect("=");
                out.size = integer();
            }
        }
    }

    void frameList(TexMapKindRecord& out) {
        expect("(");
        do {
            // The list is still empty on the first turn; on later ones look_ holds the comma that
            // kept the loop going, and this steps over it.
            if (!out.frames.empty()) advance();
            expect("(");
            std::string file = string();
            expect(",");
            const int32_t interval = integer();
            expect(")");
            out.frames.emplace_back(std::move(file), interval);
        } while (at(","));
        expect(")");
    }

    // Reads properties in any order until a token that isn't one, which is left for the caller to
    // check. None is required, and a repeated property overwrites the earlier value.
    void propertiesPart(TexMapProperties& p) {
        for (;;) {
            if (at("update")) {
                advance();
                expect("=");
                p.update = static_cast<uint32_t>(word({{"FRAME", 0}, {"TIME", 1}}));
            } else if (at("interval")) {
                advance();
                expect("=");
                p.interval = integer();
            } else if (at("coordsrc")) {
                advance();
                expect("=");
                p.coordSource = static_cast<uint32_t>(word({{"IDENTITY", 0}, {"OBJECTSPACE", 1}, {"EYESPACE", 2},
                                                            {"SPHEREMAP", 3}, {"REFLECTIONMAP", 4},
                                                            {"NORMALMAP", 5}, {"USETEX1", 6}}));
            } else if (at("filter")) {
                advance();
                expect("=");
                expect("(");
                p.minFilter = filterMode();
                expect(",");
                p.magFilter = filterMode();
                expect(")");
            } else if (at("address")) {
                advance();
                expect("=");
                expect("(");
                // All three address words must be given, whatever the kind of map.
                for (int i = 0; i < 3; ++i) {
                    if (i > 0) expect(",");
                    p.address[i] = static_cast<uint32_t>(word(
                        {{"repeat", 0}, {"CLAMP", 1}, {"CLAMPTOEDGE", 2}, {"CLAMPTOBORDER", 3}, {"MIRROREDREPEAT", 4}}));
                }
                expect(")");
            } else if (at("mipmap")) {
                advance();
                expect("=");
                p.mipmap = boolean();
            } else if (at("anisotropic")) {
                advance();
                expect("=");
                p.anisotropic = boolean();
            } else if (at("transform")) {
                advance();
                expect("=");
                p.transform = transform();
            } else {
                return;
            }
        }
    }

    uint32_t filterMode() {
        return static_cast<uint32_t>(word({{"NEAREST", 0}, {"LINEAR", 1}, {"NEAREST_MIPMAP_NEAREST", 2},
                                           {"LINEAR_MIPMAP_NEAREST", 3}, {"NEAREST_MIPMAP_LINEAR", 4},
                                           {"LINEAR_MIPMAP_LINEAR", 5}}));
    }

    // Needs at least one action and appends them in script order. scale and translation take three
    // curves and rotation four, each in its own braces.
    std::unique_ptr<DynamicTransform> transform() {
        expect("{");
        auto made = std::make_unique<DynamicTransform>();
        do {
            std::unique_ptr<glrender::DynamicTransformAction> action;
            int curves = 3;
            if (at("scale")) {
                action = std::make_unique<glrender::DynamicScale>();
            } else if (at("translation")) {
                action = std::make_unique<glrender::DynamicTranslation>();
            } else if (at("rotation")) {
                action = std::make_unique<glrender::DynamicRotation>();
                curves = 4;
            } else {
                fail();
            }
            advance();
            expect("{");
            for (int i = 0; i < curves; ++i) {
                expect("{");
                action->CurveAt(i) = curve();
                expect("}");
            }
            expect("}");
            // action is destroyed at the end of this turn, so the list must not depend on the
            // object itself.
            made->AppendCopy(action.get());
        } while (at("scale") || at("translation") || at("rotation"));
        expect("}");
        return made;
    }

    Curve curve() {
        bool haveKeys = false, haveType = false, haveRepeat = false;
        int32_t interp = 0, repeat = 0;
        std::vector<std::pair<float, float>> keys;
        // Three turns with no item allowed twice mean that keypoints, type and repeat must each
        // appear exactly once, in any order.
        for (int item = 0; item < 3; ++item) {
            if (at("keypoints") && !haveKeys) {
                haveKeys = true;
                advance();
                expect("=");
                expect("(");
                do {
                    if (!keys.empty()) advance();
                    expect("(");
                    const float time = number();
                    expect(",");
                    const float value = number();
                    expect(")");
                    keys.emplace_back(time, value);
                } while (at(","));
                expect(")");
            } else if (at("type") && !haveType) {
                haveType = true;
                advance();
                expect("=");
                interp = word({{"STEP", 0}, {"LINEAR", 1}, {"SPLINE", 2}});
            } else if (at("repeat") && !haveRepeat) {
                haveRepeat = true;
                advance();
                expect("=");
                repeat = word({{"LOOPED", 0}, {"CLAMPED", 1}, {"IDENTITY", 2}});
            } else {
                fail();
            }
        }
        // Built only now because the constructor needs interp and repeat, which may follow the
        // keypoints in the script.
        Curve made(interp, repeat);
        // Key times are stored as whole thousandths with the rest cut off: 0.5 becomes 500.
        for (const auto& [time, value] : keys) made.InsertKey(static_cast<int32_t>(time * 1000.0f), value);
        return made;
    }

    void createTexMap(const std::string& name, TexMapProperties& p, const TexMapKindRecord& kind) {
        // A name the device already knows keeps its existing map, and this definition is dropped.
        // The definition has been parsed by then, so its syntax is checked even without a device.
        if (device_ == nullptr || device_->LookupTexMap(name.c_str()) != nullptr) return;
        glrender::ITexMap* map = device_->AllocTexMap(static_cast<int32_t>(kind.kind), name.c_str());
        if (map == nullptr) return;
        map->updateMethod = p.update;
        // An interval of 0 is raised to 1.
        map->interval = p.interval == 0 ? 1u : static_cast<uint32_t>(p.interval);
        for (int i = 0; i < 3; ++i) map->address[i] = p.address[i];
        map->filter[0] = p.minFilter;
        map->filter[1] = p.magFilter;
        map->coordSource = p.coordSource;
        map->mipmap = p.mipmap ? 1 : 0;
        map->anisotropic = p.anisotropic ? 1 : 0;
        map->hasTransform = p.transform ? 1 : 0;
        if (p.transform) map->transforms = *p.transform;
        // The cases are the type codes from kindPart. LIGHTMAP, code 3, has nothing more to set
        // and falls to default.
        switch (kind.kind) {
            case 0: map->SetTextureName(kind.texture.c_str()); break;
            case 1:
                if (auto* cube = dynamic_cast<glrender::INormalizationCubeMap*>(map))
                    cube->size = static_cast<uint32_t>(kind.size);
                break;
            case 2:
                map->SetFrameCount(static_cast<uint32_t>(kind.frames.size()));
                for (size_t i = 0; i < kind.frames.size(); ++i) {
                    map->SetTextureName(static_cast<int32_t>(i), kind.frames[i].first.c_str());
                    map->SetInterval(static_cast<int32_t>(i), static_cast<uint32_t>(kind.frames[i].second));
                }
                break;
            default: break;
        }
    }

    void textureDefinition() {
        expect("texture");
        const std::string name = string();
        expect("{");
        glrender::TextureDesc desc;
        bool repeated = false;
        // Records which fields were given and notices a second one of the same sort. file and
        // files share the kFiles bit, so using both counts as a repeat.
        auto mark = [&](uint32_t bit) {
            if (desc.present & bit) repeated = true;
            desc.present |= bit;
        };
        // At least one field is required: an empty pair of braces reaches fail() below.
        do {
            if (at("type")) {
                advance();
                expect("=");
                const int32_t code = word({{"TEX1D", 0}, {"TEX2D", 1}, {"TEX3D", 2}, {"CUBEMAP", 3}, {"TEXDDS", 4}});
                mark(glrender::TextureDesc::kType);
                desc.type = std::make_unique<int32_t>(code);
            } else if (at("file")) {
                advance();
                expect("=");
                const std::string file = string();
                mark(glrender::TextureDesc::kFiles);
                desc.files = std::make_unique<glrender::TextureFiles>();
                desc.files->kind = glrender::TextureFiles::kSingle;
                // Joined without a separator, so a non-empty base directory has to end in one:
                // "skins/" and "a.dds" give "skins/a.dds".
                desc.files->file = baseDir_ + file;
                desc.files->fileType = glrender::TextureFileTypeOf(file.c_str());
            } else if (at("files")) {
                advance();
                expect("=");
                expect("(");
                auto files = std::make_unique<glrender::TextureFiles>();
                files->kind = glrender::TextureFiles::kFaces;
                // Exactly six names are required, kept in script order.
                for (int i = 0; i < 6; ++i) {
                    if (i > 0) expect(",");
                    const std::string file = string();
                    files->faceFiles[i] = baseDir_ + file;
                    files->faceFileTypes[i] = glrender::TextureFileTypeOf(file.c_str());
                }
                expect(")");
                mark(glrender::TextureDesc::kFiles);
                desc.files = std::move(files);
            } else if (at("dimension")) {
                advance();
                expect("=");
                expect("(");
                auto size = std::make_unique<int32_t[]>(3);
                for (int i = 0; i < 3; ++i) {
                    if (i > 0) expect(",");
                    size[i] = integer();
                }
                expect(")");
                mark(glrender::TextureDesc::kDimension);
                desc.dimension = std::move(size);
            } else if (at("flags")) {
                advance();
                expect("=");
                expect("(");
                auto flags = std::make_unique<uint8_t[]>(5);
                // One byte per flag, at the index given by the word table below: "(NOMIPMAP,
                // RENDERABLE)" gives 1, 0, 1, 0, 0. The list may be empty.
                for (int i = 0; i < 5; ++i) flags[i] = 0;
                bool first = true;
                // One comma before the first flag is tolerated.
                if (at(",")) advance();
                while (!at(")")) {
                    if (!first) expect(",");
                    first = false;
                    flags[word({{"NOMIPMAP", 0}, {"COMPRESSED", 1}, {"RENDERABLE", 2}, {"NORMALMAP", 3},
                                {"LOWQUALITY", 4}})] = 1;
                }
                expect(")");
                mark(glrender::TextureDesc::kFlags);
                desc.flags = std::move(flags);
            } else {
                fail();
            }
        } while (!at("}"));
        expect("}");
        // A repeated field isn't a syntax error: the texture is left out and parsing goes on. A
        // name the device already has keeps its texture.
        if (repeated || device_ == nullptr || device_->LookupTexture(name.c_str()) != nullptr) return;
        device_->CreateTextureFromDesc(name.c_str(), desc);
    }

    // The scanner holds the text, so tokens stay readable whatever the caller does with its
    // buffer.
    Scanner scanner_;
    Token look_;
    Skin* skin_;
    std::string baseDir_;
    glrender::IRenderDevice* device_;
};

}  // namespace

// Returns true once the whole text has parsed, even if stray characters were logged on the way.
// errorLine is optional and written only when parsing fails; a null skin or text returns false
// without setting it. With no render device the text is still parsed in full and the skin is set,
// but no maps or textures are created.
bool parseSkinText(Skin* skin, const char* text, int32_t* errorLine, const char* baseDirectory) {
    auto* device = dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    if (skin == nullptr || text == nullptr) return false;
    // The scanner works on its own copy of the text; an allocation failure
    // is a parse failure like any other, never the end of the process.
    try {
        Parser parser(skin, text, baseDirectory, device);
        try {
            parser.file();
            return true;
        } catch (const ParseError&) {
            reportLine(parser.line());
            if (errorLine != nullptr) *errorLine = parser.line();
            return false;
        }
    } catch (const std::bad_alloc&) {
        // The parser is already out of scope in this handler, so its line can't be asked for and 1
        // is reported instead.
        reportLine(1);
        if (errorLine != nullptr) *errorLine = 1;
        return false;
    }
}

}  // namespace vexel::engine
