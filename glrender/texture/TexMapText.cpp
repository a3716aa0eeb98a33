/*
 * Turns the text form of a texture map into a map object and back. ParseTexMapText runs
 * TexMapParser over the text and fills a plain content struct; LoadTexMapText then has the device
 * allocate a map and copies the content into it, so a syntax error creates no map. In the other
 * direction each WriteToText calls TextHead for the shared settings, adds the items of its kind,
 * closes with TextTail and passes the finished string to CopyText. Both directions use the same
 * word tables, where a word's position is the stored number.
 */
#include "glrender/texture/TexMapText.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "glrender/device/IRenderDevice.h"
#include "glrender/material/BinaryRecord.h"
#include "glrender/material/TextScanner.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// The position of a word is the number kept in the map, here and in the tables below, so new words
// go at the end: CLAMP in kWraps is 1 both for the parser and for the writer.
constexpr const char* kUpdates[] = {"FRAME", "TIME"};
constexpr const char* kCoordSources[] = {"IDENTITY",      "OBJECTSPACE", "EYESPACE", "SPHEREMAP",
                                         "REFLECTIONMAP", "NORMALMAP",   "USETEX1"};
constexpr const char* kWraps[] = {"REPEAT", "CLAMP", "CLAMPTOEDGE", "CLAMPTOBORDER", "MIRROREDREPEAT"};
constexpr const char* kFilters[] = {"NEAREST",
                                    "LINEAR",
                                    "NEAREST_MIPMAP_NEAREST",
                                    "LINEAR_MIPMAP_NEAREST",
                                    "NEAREST_MIPMAP_LINEAR",
                                    "LINEAR_MIPMAP_LINEAR"};
constexpr const char* kCurveTypes[] = {"STEP", "LINEAR", "SPLINE"};
constexpr const char* kCurveRepeats[] = {"LOOPED", "CLAMPED", "IDENTITY"};
// Action types start at 1. The empty word only fills position 0, which parseTransform refuses
// along with unknown words.
constexpr const char* kActions[] = {"", "scale", "rotation", "translation"};

template <size_t N>
const char* nameOf(const char* const (&names)[N], uint32_t value) {
    // Null for a number without a word. Signed modes are cast by the caller, so -1 becomes
    // 4294967295 and also gives null.
    return value < N ? names[value] : nullptr;
}

template <size_t N>
int indexOf(const char* const (&names)[N], const TextToken& token) {
    for (size_t i = 0; i < N; ++i) {
        if (token.is(names[i])) return static_cast<int>(i);
    }
    return -1;
}

// Built on the first call and shared by later parsers. A word added to one of the tables above or
// tested in the parser belongs in this list too.
const KeywordTable& texMapKeywords() {
    static const KeywordTable table = {
        "!!L3TM", "TexMap", "type", "interval", "size", "texture", "textures", "update", "mipmap", "filter",
        "address", "coordsrc", "anisotropic", "transform", "scale", "translation", "rotation", "keypoints",
        "repeat", "REPEAT", "LOOPED", "CLAMPED", "SPLINE", "STEP", "FRAME", "TIME", "NORMAL", "ANIMATED",
        "NCUBEMAP", "LIGHTMAP", "LINEAR", "NEAREST", "LINEAR_MIPMAP_LINEAR", "LINEAR_MIPMAP_NEAREST",
        "NEAREST_MIPMAP_NEAREST", "NEAREST_MIPMAP_LINEAR", "CLAMP", "CLAMPTOEDGE", "CLAMPTOBORDER",
        "MIRROREDREPEAT", "IDENTITY", "OBJECTSPACE", "EYESPACE", "REFLECTIONMAP", "NORMALMAP", "SPHEREMAP",
        "USETEX1", "TRUE", "FALSE"};
    return table;
}

void reportBadChar(int line, char) { kernel::logInfo2("TexMap parser: Error parsing script at line %d.\n", line); }

// "repeat" and "REPEAT" are one token.
bool isRepeat(const TextToken& token) { return token.is("repeat") || token.is("REPEAT"); }

// Floats print with enough digits to read back the same float; key times
// print as seconds with three decimals, exact for whole milliseconds.
std::string floatText(float value) {
    char text[48];
    // Nine significant digits are enough for any float: 0.1f prints as 0.100000001 and reads back
    // to the same value.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string secondsText(int32_t ms) {
    char text[48];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ms) / 1000.0);
    return text;
}

// Recursive descent over the scanner's tokens. A mismatch goes to fail, which does not return; the
// exception ends in ParseTexMapText, so no method here hands back an error code.
class TexMapParser : public TextParser {
public:
    TexMapParser(const char* data, size_t size)
        : TextParser(data, size, texMapKeywords(), /*carriageReturnIsBlank=*/false, reportBadChar) {}

    // Reads the header and name, then two inner blocks in either order, both required. The first
    // token inside tells which block it is: a kind word means the kind block, and everything else,
    // an immediate closing brace included, is taken as settings.
    void parse(TexMapTextContent& out) {
        expect("!!L3TM");
        expect("TexMap");
        out.name = expectString();
        expect('{');
        expect('{');
        if (startsKindBlock(scanner_.peek())) {
            parseKindBlock(out);
            expect('}');
            expect('{');
            parseSettings(out);
        } else {
            parseSettings(out);
            expect('}');
            expect('{');
            parseKindBlock(out);
        }
        expect('}');
        expect('}');
        expectEnd();
    }

private:
    // Must list the same keys that parseKindBlock accepts; a key missing here would send a kind
    // block that starts with it to parseSettings, which fails.
    static bool startsKindBlock(const TextToken& token) {
        return token.is("type") || token.is("texture") || token.is("textures") || token.is("size");
    }

    uint32_t expectWord(const char* const* names, size_t count, bool allowRepeatToken = false) {
        const TextToken token = scanner_.take();
        // Zero is the position of REPEAT in kWraps, so the flag suits only that table. It lets the
        // lower-case spelling through as well.
        if (allowRepeatToken && isRepeat(token)) return 0;
        for (size_t i = 0; i < count; ++i) {
            if (token.is(names[i])) return static_cast<uint32_t>(i);
        }
        fail(token);
    }
    template <size_t N>
    uint32_t expectWord(const char* const (&names)[N], bool allowRepeatToken = false) {
        return expectWord(names, N, allowRepeatToken);
    }

    int32_t expectInteger() {
        const TextToken token = scanner_.take();
        // No rounding: a token of any other kind fails, even another number.
        if (token.kind != TextToken::Integer) fail(token);
        return token.integer;
    }

    bool expectBool() {
        const TextToken token = scanner_.take();
        if (token.is("TRUE")) return true;
        if (token.is("FALSE")) return false;
        fail(token);
    }

    double expectNumber() {
        const TextToken token = scanner_.take();
        if (!token.isNumber()) fail(token);
        return token.number();
    }

    // Settings until the block's closing brace (not taken).
    void parseSettings(TexMapTextContent& out) {
        // Settings may come in any order and may be left out, which keeps the value already in
        // out; a repeated one overwrites the earlier. At the end of the text no key matches, so
        // the loop ends in fail.
        while (!scanner_.peek().is('}')) {
            const TextToken key = scanner_.take();
            if (key.is("update")) {
                expect('=');
                out.updateMethod = expectWord(kUpdates);
            } else if (key.is("interval")) {
                expect('=');
                out.interval = static_cast<uint32_t>(expectInteger());
            } else if (key.is("coordsrc")) {
                expect('=');
                out.coordSource = expectWord(kCoordSources);
            } else if (key.is("filter")) {
                expect('=');
                expect('(');
                const uint32_t min = expectFilter();
                expect(',');
                const uint32_t mag = expectFilter();
                expect(')');
                out.filter[0] = min;
                out.filter[1] = mag;
            } else if (key.is("address")) {
                expect('=');
                expect('(');
                uint32_t modes[3];
                for (int i = 0; i < 3; ++i) {
                    if (i > 0) expect(',');
                    modes[i] = expectWord(kWraps, true);
                }
                expect(')');
                std::memcpy(out.address, modes, sizeof modes);
            } else if (key.is("mipmap")) {
                expect('=');
                out.mipmap = expectBool();
            } else if (key.is("anisotropic")) {
                expect('=');
                out.anisotropic = expectBool();
            } else if (key.is("transform")) {
                expect('=');
                // A fresh object each time, so a second transform setting replaces the first
                // instead of adding actions to it.
                DynamicTransform transform;
                parseTransform(transform);
                out.transform = transform;
                out.hasTransform = true;
            } else {
                fail(key);
            }
        }
    }

    uint32_t expectFilter() {
        const TextToken token = scanner_.take();
        const int mode = indexOf(kFilters, token);
        if (mode < 0) fail(token);
        return static_cast<uint32_t>(mode);
    }

    void parseTransform(DynamicTransform& transform) {
        expect('{');
        // The test comes after the body, so a transform needs at least one action; an empty block
        // fails on its closing brace.
        do {
            const TextToken kind = scanner_.take();
            const int type = indexOf(kActions, kind);
            if (type <= 0) fail(kind);
            // The pointer frees the action at the end of each round, and also when parseCurve
            // throws.
            std::unique_ptr<DynamicTransformAction> action(DynamicTransformAction::Create(type));
            expect('{');
            // The action type fixes how many curve blocks must follow: one fewer or one more fails
            // at the next brace.
            for (int c = 0; c < action->CurveCount(); ++c) {
                expect('{');
                parseCurve(action->CurveAt(c));
                expect('}');
            }
            expect('}');
            transform.AppendCopy(action.get());
        } while (!scanner_.peek().is('}'));
        expect('}');
    }

    // keypoints, type and repeat, each exactly once, in any order.
    void parseCurve(DynamicVector::Curve& curve) {
        bool seenKeys = false, seenType = false, seenRepeat = false;
        curve.ClearKey();
        // The seen flags send a second copy of an item to fail, so three rounds that succeed have
        // read all three.
        for (int item = 0; item < 3; ++item) {
            const TextToken key = scanner_.take();
            if (key.is("keypoints") && !seenKeys) {
                seenKeys = true;
                expect('=');
                expect('(');
                // An empty list is what the writer gives a curve without
                // keys; it reads back as that curve.
                if (!accept(')')) {
                    do {
                        expect('(');
                        const double seconds = expectNumber();
                        expect(',');
                        const double value = expectNumber();
                        expect(')');
                        // Keys are inserted in text order, and the writer lists them in insertion
                        // order, so the order survives writing and reading.
                        curve.InsertKey(milliseconds(seconds), static_cast<float>(value));
                    } while (accept(','));
                    expect(')');
                }
            } else if (key.is("type") && !seenType) {
                seenType = true;
                expect('=');
                curve._nInterpType = static_cast<int32_t>(expectWord(kCurveTypes));
            } else if (isRepeat(key) && !seenRepeat) {
                seenRepeat = true;
                expect('=');
                curve._nRepeatMode = static_cast<int32_t>(expectWord(kCurveRepeats));
            } else {
                fail(key);
            }
        }
    }

    // Seconds to whole milliseconds, truncated; kept within int32.
    static int32_t milliseconds(double seconds) {
        const double ms = seconds * 1000.0;
        // The negated tests also catch NaN, which becomes INT32_MIN; a plain cast of it or of a
        // number out of range would be undefined. 1.2345 seconds gives 1234, and 3000000 seconds
        // is held at INT32_MAX.
        if (!(ms > -2147483648.0)) return INT32_MIN;
        if (!(ms < 2147483647.0)) return INT32_MAX;
        return static_cast<int32_t>(ms);
    }

    // Collects everything in locals first, because type may come after the items it governs; only
    // then can the switch check that the items fit the kind.
    void parseKindBlock(TexMapTextContent& out) {
        bool haveType = false;
        int type = -1;
        bool haveTexture = false, haveFrames = false, haveSize = false;
        std::string texture;
        std::vector<TexMapTextContent::Frame> frames;
        int32_t size = 0;
        while (!scanner_.peek().is('}')) {
            const TextToken key = scanner_.take();
            if (key.is("type") && !haveType) {
                haveType = true;
                expect('=');
                const TextToken value = scanner_.take();
                static constexpr const char* kKinds[] = {"NORMAL", "NCUBEMAP", "ANIMATED", "LIGHTMAP"};
                // The position in kKinds is compared with the TEXMAP_ constants below and stored
                // as the kind, so the order of the words must follow their values.
                type = indexOf(kKinds, value);
                if (type < 0) fail(value);
            } else if (key.is("texture") && !haveTexture) {
                haveTexture = true;
                expect('=');
                texture = expectString();
            } else if (key.is("textures") && !haveFrames) {
                haveFrames = true;
                expect('=');
                expect('(');
                // An empty list is accepted and still counts as given: an animated map may have no
                // frames.
                if (!accept(')')) {
                    do {
                        expect('(');
                        TexMapTextContent::Frame frame;
                        frame.texture = expectString();
                        expect(',');
                        const auto interval = static_cast<uint32_t>(expectInteger());
                        // A frame interval of zero is raised to 1, as LoadTexMapText does for the
                        // interval of the whole map.
                        frame.interval = interval != 0 ? interval : 1;
                        expect(')');
                        frames.push_back(std::move(frame));
                    } while (accept(','));
                    expect(')');
                }
            } else if (key.is("size") && !haveSize) {
                haveSize = true;
                expect('=');
                const TextToken value = scanner_.take();
                if (value.kind != TextToken::Integer || value.integer <= 0) fail(value, "invalid size");
                size = value.integer;
            } else {
                fail(key);
            }
        }
        // The closing brace, not yet taken, gives the failures below their position in the text.
        const TextToken& end = scanner_.peek();
        // Each kind takes exactly its own items.
        switch (type) {
            case TEXMAP_NORMAL:
                if (!haveTexture || haveFrames || haveSize) fail(end);
                out.texture = std::move(texture);
                break;
            case TEXMAP_ANIMATED:
                if (!haveFrames || haveTexture || haveSize) fail(end);
                out.frames = std::move(frames);
                break;
            case TEXMAP_NORMALIZATIONCUBE:
                if (haveTexture || haveFrames) fail(end);
                out.hasSize = haveSize;
                if (haveSize) out.size = size;
                break;
            case TEXMAP_LIGHTING:
                if (haveTexture || haveFrames || haveSize) fail(end);
                break;
            // Type is still -1 when the block had no type item.
            default: fail(end);
        }
        out.kind = static_cast<uint32_t>(type);
    }
};

}  // namespace

// Parses into a local and moves it to out only on success, so a failed parse leaves out as it was.
// The line number goes to errorLine only if the pointer is given.
bool ParseTexMapText(const char* data, size_t size, TexMapTextContent& out, int32_t* errorLine) {
    // An empty text (which may come without a buffer) is a syntax error at
    // line 1 like any other text that is not a TexMap.
    if (data == nullptr && size != 0) return false;
    TexMapTextContent parsed;
    try {
        TexMapParser parser(data, size);
        parser.parse(parsed);
    } catch (const TextParseFailure& failure) {
        kernel::logInfo2("TexMap parser: Error parsing script at line %d.\n", failure.line);
        if (errorLine != nullptr) *errorLine = failure.line;
        return false;
    }
    out = std::move(parsed);
    return true;
}

ITexMap* LoadTexMapText(IRenderDevice* device, const char* text, int32_t* errorLine) {
    if (device == nullptr || text == nullptr) return nullptr;
    TexMapTextContent content;
    int32_t lastLine = 1;
    {
        // The line the text ends on, for the reports below.
        for (const char* p = text; *p != '\0'; ++p) lastLine += *p == '\n' ? 1 : 0;
    }
    if (!ParseTexMapText(text, std::strlen(text), content, errorLine)) return nullptr;
    // A text whose name is already known is refused before anything is allocated, and the existing
    // map stays as it is.
    if (device->LookupTexMap(content.name.c_str()) != nullptr) {
        kernel::logInfo2("TexMap parser: Error parsing script at line %d.\n", lastLine);
        return nullptr;
    }
    ITexMap* map = device->AllocTexMap(static_cast<int32_t>(content.kind), content.name.c_str());
    if (map == nullptr) {
        kernel::logInfo2("TexMap parser: Error parsing script at line %d.\n", lastLine);
        return nullptr;
    }
    map->updateMethod = content.updateMethod;
    map->interval = content.interval != 0 ? content.interval : 1;
    // Each copy takes its length from the map's array, so the array in the content must be at
    // least as long.
    std::memcpy(map->address, content.address, sizeof map->address);
    std::memcpy(map->filter, content.filter, sizeof map->filter);
    map->coordSource = content.coordSource;
    map->mipmap = content.mipmap ? 1 : 0;
    map->anisotropic = content.anisotropic ? 1 : 0;
    if (content.hasTransform) {
        map->hasTransform = 1;
        map->transforms = content.transform;
    }
    switch (content.kind) {
        case TEXMAP_NORMAL: map->SetTextureName(content.texture.c_str()); break;
        case TEXMAP_NORMALIZATIONCUBE:
            // Without "size" the map keeps its own default.
            if (content.hasSize) static_cast<INormalizationCubeMap*>(map)->size = static_cast<uint32_t>(content.size);
            break;
        case TEXMAP_ANIMATED:
            map->SetFrameCount(static_cast<uint32_t>(content.frames.size()));
            for (size_t i = 0; i < content.frames.size(); ++i) {
                map->SetTextureName(static_cast<int32_t>(i), content.frames[i].texture.c_str());
                map->SetInterval(static_cast<int32_t>(i), content.frames[i].interval);
            }
            break;
        default: break;
    }
    return map;
}

// ---- Writers ----

bool ITexMap::TextHead(std::string& out) const {
    // The enumerated settings are all turned into words before the first append, so a bad one
    // leaves out unchanged. A bad curve mode shows up only later, with part of the text already
    // there; callers must drop the string on false.
    const char* update = nameOf(kUpdates, updateMethod);
    if (update == nullptr) {
        kernel::logInfo2("[IAnimatedTexMap::WriteToText] Invalid TexMap update method: %d.\n",
                         static_cast<int32_t>(updateMethod));
        return false;
    }
    const char* coord = nameOf(kCoordSources, coordSource);
    const char* wraps[3] = {nameOf(kWraps, address[0]), nameOf(kWraps, address[1]), nameOf(kWraps, address[2])};
    const char* filters[2] = {nameOf(kFilters, filter[0]), nameOf(kFilters, filter[1])};
    if (coord == nullptr || !wraps[0] || !wraps[1] || !wraps[2] || !filters[0] || !filters[1]) {
        // The text has no word for the value: writing one would give a
        // text that does not read back.
        kernel::logInfo2("[ITexMap::WriteToText] Invalid TexMap setting.\n");
        return false;
    }
    out += "!!L3TM\n";
    out += "TexMap \"" + name + "\" {\n";
    out += "\t{\n";
    out += std::string("\t\tupdate = ") + update + "\n";
    out += "\t\tinterval = " + std::to_string(interval) + "\n";
    out += std::string("\t\tcoordsrc = ") + coord + "\n";
    out += std::string("\t\taddress = (") + wraps[0] + ", " + wraps[1] + ", " + wraps[2] + ")\n";
    out += std::string("\t\tfilter = (") + filters[0] + ", " + filters[1] + ")\n";
    out += std::string("\t\tmipmap = ") + (mipmap ? "TRUE" : "FALSE") + "\n";
    out += std::string("\t\tanisotropic = ") + (anisotropic ? "TRUE" : "FALSE") + "\n";
    if (hasTransform) {
        out += "\t\ttransform = {\n";
        for (int32_t a = 0; a < transforms.GetActionCount(); ++a) {
            const DynamicTransformAction* action = transforms.GetAction(a);
            // The type indexes the table unchecked, so it has to lie between 1 and 3.
            out += std::string("\t\t\t") + kActions[action->GetType()] + " {\n";
            for (int c = 0; c < action->CurveCount(); ++c) {
                const DynamicVector::Curve& curve = action->CurveAt(c);
                const char* type = nameOf(kCurveTypes, static_cast<uint32_t>(curve._nInterpType));
                const char* repeat = nameOf(kCurveRepeats, static_cast<uint32_t>(curve._nRepeatMode));
                if (type == nullptr || repeat == nullptr) {
                    kernel::logInfo2("[ITexMap::WriteToText] Invalid TexMap curve mode.\n");
                    return false;
                }
                out += "\t\t\t\t{\n";
                out += std::string("\t\t\t\t\ttype = ") + type + "\n";
                out += std::string("\t\t\t\t\trepeat = ") + repeat + "\n";
                out += "\t\t\t\t\tkeypoints = (\n";
                const auto keys = KeysInInsertionOrder(curve);
                for (size_t k = 0; k < keys.size(); ++k) {
                    out += "\t\t\t\t\t\t(" + secondsText(keys[k].time) + ", " + floatText(keys[k].value) + ")";
                    // The last key gets no comma, because after a comma parseCurve expects another
                    // key. No keys at all gives an empty list, which it accepts.
                    out += k + 1 < keys.size() ? ",\n" : "\n";
                }
                out += "\t\t\t\t\t)\n";
                out += "\t\t\t\t}\n";
            }
            out += "\t\t\t}\n";
        }
        out += "\t\t}\n";
    }
    out += "\t}\n";
    // The settings block is closed and the kind block opened here, so a caller adds only its own
    // items before TextTail closes that block and the outer one.
    out += "\t{\n";
    return true;
}

void ITexMap::TextTail(std::string& out) { out += "\t}\n}\n"; }

// Zero means that TextHead refused a setting; the buffer is then untouched. The other three
// writers do the same.
int32_t INormalTexMap::WriteToText(char* buffer, int32_t size) {
    std::string text;
    if (!TextHead(text)) return 0;
    text += "\t\ttype = NORMAL\n";
    text += "\t\ttexture = \"" + textureName + "\"\n";
    TextTail(text);
    return CopyText(text, buffer, size);
}

int32_t INormalizationCubeMap::WriteToText(char* buffer, int32_t bufferSize) {
    std::string text;
    if (!TextHead(text)) return 0;
    text += "\t\ttype = NCUBEMAP\n";
    // Here size is the map's member; the buffer length has its own name so as not to hide it.
    text += "\t\tsize = " + std::to_string(static_cast<int32_t>(size)) + "\n";
    TextTail(text);
    return CopyText(text, buffer, bufferSize);
}

int32_t IAnimatedTexMap::WriteToText(char* buffer, int32_t size) {
    std::string text;
    if (!TextHead(text)) return 0;
    text += "\t\ttype = ANIMATED\n";
    text += "\t\ttextures = (\n";
    // With no frames the loop writes nothing and the text holds an empty list, which
    // parseKindBlock accepts.
    for (uint32_t i = 0; i < frameCount; ++i) {
        text += "\t\t\t(\"" + frames[i].textureName + "\", " + std::to_string(frames[i].interval) + ")";
        text += i + 1 < frameCount ? ",\n" : "\n";
    }
    text += "\t\t)\n";
    TextTail(text);
    return CopyText(text, buffer, size);
}

int32_t ILightingTexMap::WriteToText(char* buffer, int32_t size) {
    std::string text;
    if (!TextHead(text)) return 0;
    // Only the type line: parseKindBlock fails a LIGHTMAP block that has a texture, frames or a
    // size.
    text += "\t\ttype = LIGHTMAP\n";
    TextTail(text);
    return CopyText(text, buffer, size);
}

}  // namespace vexel::glrender
