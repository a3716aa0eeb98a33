/*
 * Reads a texture script into a name and a TextureDesc, and lets a device find or create the
 * texture it describes. ParseTextureScript runs a TextureParser on local objects and moves them to
 * the caller only after the whole script was accepted; an error inside the parser travels as a
 * TextParseFailure and ends there as a log line and a false result. The file type resolver is
 * shared by the whole program and is asked while the script is being parsed, so it has to be set
 * before the first script is read.
 */
#include "glrender/material/TextureScript.h"

#include <cstring>

#include "glrender/device/IRenderDevice.h"
#include "glrender/material/TextScanner.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// While this is null, fileTypeOf gives 5 for any path.
TextureFileTypeResolver fileTypeResolver = nullptr;

int32_t fileTypeOf(const std::string& path) { return fileTypeResolver ? fileTypeResolver(path.c_str()) : 5; }

const KeywordTable& textureKeywords() {
    // Built on first use and then shared by every parser. The scanner holds it by reference, so it
    // must outlive them all. Tokens are compared here by word, so the order of this list carries
    // no meaning.
    static const KeywordTable table = {"!!L3TEX",  "Texture", "type",     "file",       "files",      "flags",
                                       "dimension", "TEX1D",  "TEX2D",    "TEX3D",      "TEXDDS",     "CUBEMAP",
                                       "NOMIPMAP",  "COMPRESSED", "RENDERABLE", "NORMALMAP", "LOWQUALITY"};
    return table;
}

// The position is the value stored in TextureDesc::type, so reordering changes the result: "TEX3D"
// is 2 and "TEXDDS" is 4.
constexpr const char* kTypes[] = {"TEX1D", "TEX2D", "TEX3D", "CUBEMAP", "TEXDDS"};
// The position is the index into the flag bytes of parseItem. That array has five entries and must
// grow with this list.
constexpr const char* kFlags[] = {"NOMIPMAP", "COMPRESSED", "RENDERABLE", "NORMALMAP", "LOWQUALITY"};

template <size_t N>
int indexOf(const char* const (&names)[N], const TextToken& token) {
    for (size_t i = 0; i < N; ++i) {
        // A token that is no keyword matches no name, so numbers, strings and the end of the text
        // also give -1.
        if (token.is(names[i])) return static_cast<int>(i);
    }
    return -1;
}

// Called for a skipped character: the line is logged, but the parse goes on and may still succeed.
void reportBadChar(int line, char) { kernel::logInfo2("Texture parser: Error parsing script at line %d.\n", line); }

class TextureParser : public TextParser {
public:
    // A carriage return outside strings and comments goes to reportBadChar and is then skipped.
    TextureParser(const char* data, size_t size)
        : TextParser(data, size, textureKeywords(), /*carriageReturnIsBlank=*/false, reportBadChar) {}

    void parse(std::string& name, TextureDesc& desc) {
        expect("!!L3TEX");
        expect("Texture");
        name = expectString();
        expect('{');
        // At least one item is required: for "{}" the '}' is taken as a key and rejected. A script
        // that ends early also stops here, because the End token is no key either.
        do parseItem(desc);
        while (!scanner_.peek().is('}'));
        expect('}');
        expectEnd();
    }

private:
    // A part may be given once: a second one rejects the script.
    void claim(TextureDesc& desc, uint32_t bit) {
        // "file" and "files" claim the same bit, so a script may have one or the other but not
        // both.
        if (desc.present & bit) throw TextParseFailure{scanner_.line(), "part given twice"};
        desc.present |= bit;
    }

    void parseItem(TextureDesc& desc) {
        // A copy, because the reads below replace the scanner's lookahead token while key is still
        // being compared.
        const TextToken key = scanner_.take();
        if (key.is("type")) {
            expect('=');
            const TextToken value = scanner_.take();
            const int type = indexOf(kTypes, value);
            if (type < 0) fail(value);
            claim(desc, TextureDesc::kType);
            desc.type = std::make_unique<int32_t>(type);
        } else if (key.is("file")) {
            expect('=');
            auto files = std::make_unique<TextureFiles>();
            files->kind = TextureFiles::kSingle;
            files->file = expectString();
            // The type is resolved now and stored with the path; a resolver set later does not
            // change it.
            files->fileType = fileTypeOf(files->file);
            claim(desc, TextureDesc::kFiles);
            desc.files = std::move(files);
        } else if (key.is("files")) {
            expect('=');
            expect('(');
            auto files = std::make_unique<TextureFiles>();
            files->kind = TextureFiles::kFaces;
            // Exactly six paths: a shorter list fails at the missing comma, a longer one at the
            // closing parenthesis. They keep the order of the script.
            for (int i = 0; i < 6; ++i) {
                if (i > 0) expect(',');
                files->faceFiles[i] = expectString();
                files->faceFileTypes[i] = fileTypeOf(files->faceFiles[i]);
            }
            expect(')');
            claim(desc, TextureDesc::kFiles);
            desc.files = std::move(files);
        } else if (key.is("dimension")) {
            expect('=');
            expect('(');
            auto dimension = std::make_unique<int32_t[]>(3);
            for (int i = 0; i < 3; ++i) {
                if (i > 0) expect(',');
                const TextToken value = scanner_.take();
                // Only integers are accepted, so "256.0" is rejected although it is a whole
                // number.
                if (value.kind != TextToken::Integer) fail(value);
                dimension[i] = value.integer;
            }
            expect(')');
            claim(desc, TextureDesc::kDimension);
            desc.dimension = std::move(dimension);
        } else if (key.is("flags")) {
            expect('=');
            expect('(');
            // make_unique zeroes the bytes, so a flag that is not named stays 0. "(NOMIPMAP,
            // NORMALMAP)" gives 1, 0, 0, 1, 0.
            auto flags = std::make_unique<uint8_t[]>(5);
            // An empty list is accepted and still marks the part as present. After a comma another
            // flag must follow, so "(NOMIPMAP,)" fails; naming a flag twice just sets its byte
            // again.
            if (!scanner_.peek().is(')')) {
                for (bool more = true; more;) {
                    const TextToken value = scanner_.take();
                    const int flag = indexOf(kFlags, value);
                    if (flag < 0) fail(value);
                    flags[flag] = 1;
                    more = accept(',');
                }
            }
            expect(')');
            claim(desc, TextureDesc::kFlags);
            desc.flags = std::move(flags);
        } else {
            fail(key);
        }
    }
};

}  // namespace

// Passing null goes back to the fixed type.
void SetTextureFileTypeResolver(TextureFileTypeResolver resolver) { fileTypeResolver = resolver; }

int32_t TextureFileTypeOf(const char* path) { return fileTypeOf(path ? path : ""); }

bool ParseTextureScript(const char* data, size_t size, std::string& name, TextureDesc& desc, int32_t* errorLine,
                        int32_t* lastLine) {
    // Null data fails without a log line and leaves errorLine as it was.
    if (data == nullptr) return false;
    std::string parsedName;
    TextureDesc parsed;
    try {
        TextureParser parser(data, size);
        parser.parse(parsedName, parsed);
        // Read after expectEnd, so blank lines after the closing brace are counted.
        if (lastLine != nullptr) *lastLine = parser.line();
    } catch (const TextParseFailure& failure) {
        kernel::logInfo2("Texture parser: Error parsing script at line %d.\n", failure.line);
        if (errorLine != nullptr) *errorLine = failure.line;
        return false;
    }
    name = std::move(parsedName);
    desc = std::move(parsed);
    return true;
}

// The device base's texture-script loading: parse, then the texture already
// registered under the name, or a new one from the description.
ITexture* IRenderDevice::LoadTextureScript(const char* script, int32_t* errorLine) {
    if (script == nullptr) return nullptr;
    std::string name;
    TextureDesc desc;
    int32_t lastLine = 1;
    if (!ParseTextureScript(script, std::strlen(script), name, desc, errorLine, &lastLine)) return nullptr;
    // The name is already taken: the parsed description is dropped and the texture under that name
    // is returned. No token failed, so the log line carries the line the script ends on.
    if (ITexture* existing = LookupTexture(name.c_str())) {
        kernel::logInfo2("Texture parser: Error parsing script at line %d.\n", lastLine);
        return existing;
    }
    // errorLine has not been written on this path; only a failed parse stores a line there.
    return CreateTextureFromDesc(name.c_str(), desc);
}

}  // namespace vexel::glrender
