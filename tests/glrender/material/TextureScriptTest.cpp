// The texture script: its grammar, what it builds, and loading through the
// device base.
#include <functional>
#include <string>

#include "MaterialDevice.h"

namespace {

using namespace vexel::glrender;
using ferro::test::MaterialDeviceTest;
using ferro::test::RenderLogCapture;

std::string script(const std::string& body, const char* name = "tex") {
    return std::string("!!L3TEX\nTexture \"") + name + "\" {\n" + body + "\n}\n";
}

// The size check requires more than four characters, so a bare ".dds" gets 1, while "a.dds" (five
// characters) gets 6. The comparison is case-sensitive.
int32_t typeFromExtension(const char* path) {
    const std::string p = path;
    return p.size() > 4 && p.substr(p.size() - 4) == ".dds" ? 6 : 1;
}

// The resolver above for one test. Whatever an earlier case installed (the
// image classes install the codecs' own) is replaced, and none is left
// behind: a case that needs the codecs installs them itself.
class ExtensionTypes {
public:
    ExtensionTypes() { SetTextureFileTypeResolver(typeFromExtension); }
    ~ExtensionTypes() { SetTextureFileTypeResolver(nullptr); }
    // A copy's destructor would clear the process-wide resolver while the first object was still
    // in scope, so copying is ruled out.
    ExtensionTypes(const ExtensionTypes&) = delete;
    ExtensionTypes& operator=(const ExtensionTypes&) = delete;
};

// Table-driven: each row is parsed into a fresh TextureDesc, then either its check runs or, for a
// null check, the parse must fail and leave the outputs alone.
TEST(TextureScript, Grammar) {
    struct Case {
        const char* what;
        std::string text;
        std::function<void(const TextureDesc&)> check;  // null: must not parse
    };
    const Case cases[] = {
        {"type and file", script("type = TEX2D\nfile = \"a.dds\""),
         [](const TextureDesc& d) {
             // present is a bit set of the statements that were read: 1 for type, 2 for flags, 4
             // for file or files, 8 for dimension. A type and a file give 5.
             EXPECT_EQ(d.present, 1u | 4u);
             ASSERT_TRUE(d.type && d.files);
             EXPECT_EQ(*d.type, TextureDesc::TEX2D);
             // kind tells which form was used and so which fields to read: 0x10 for a single file,
             // 0x20 for six faces.
             EXPECT_EQ(d.files->kind, 0x10u);
             EXPECT_EQ(d.files->file, "a.dds");
             EXPECT_EQ(d.files->fileType, 6);
             EXPECT_FALSE(d.flags);
             EXPECT_EQ(d.loadParameter, 0);
         }},
        {"empty flags", script("flags = ()"),
         [](const TextureDesc& d) {
             EXPECT_EQ(d.present, 2u);
             // An empty list still creates the flags array, with its entries zero. That differs
             // from a script without flags, where the pointer stays null as in the first case.
             ASSERT_TRUE(d.flags);
             for (int i = 0; i < 5; ++i) EXPECT_EQ(d.flags[i], 0);
         }},
        {"flags, repeated", script("flags = (LOWQUALITY, NOMIPMAP, LOWQUALITY)"),
         [](const TextureDesc& d) {
             // Naming a flag twice sets its entry to 1 rather than counting it or failing the
             // parse.
             EXPECT_EQ(d.flags[TextureDesc::LOWQUALITY], 1);
             EXPECT_EQ(d.flags[TextureDesc::NOMIPMAP], 1);
             EXPECT_EQ(d.flags[TextureDesc::COMPRESSED], 0);
         }},
        {"flag without parentheses", script("flags = NOMIPMAP"), nullptr},
        {"six faces and dimensions",
         script("type = CUBEMAP files = (\"1.png\", \"2.png\", \"3.png\", \"4.png\", \"5.png\", \"6.dds\") "
                "dimension = (256, 0x100, -1)"),
         [](const TextureDesc& d) {
             EXPECT_EQ(d.present, 1u | 4u | 8u);
             EXPECT_EQ(d.files->kind, 0x20u);
             EXPECT_EQ(d.files->faceFiles[5], "6.dds");
             EXPECT_EQ(d.files->faceFileTypes[0], 1);
             EXPECT_EQ(d.files->faceFileTypes[5], 6);
             // Dimensions may be hexadecimal (0x100 is 256) and negative; a real number is refused
             // in a later case.
             EXPECT_EQ(d.dimension[1], 256);
             EXPECT_EQ(d.dimension[2], -1);
         }},
        {"five faces", script("files = (\"1\", \"2\", \"3\", \"4\", \"5\")"), nullptr},
        {"seven faces", script("files = (\"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\")"), nullptr},
        {"two dimensions", script("dimension = (1, 2)"), nullptr},
        {"real dimension", script("dimension = (1, 2, 3.5)"), nullptr},
        {"file and files", script("file = \"a\" files = (\"1\", \"2\", \"3\", \"4\", \"5\", \"6\")"), nullptr},
        {"two types", script("type = TEX1D type = TEX3D"), nullptr},
        {"empty body", script(""), nullptr},
        {"two textures", script("type = TEX1D") + "Texture \"b\" { type = TEX1D }", nullptr},
        {"shader-text keywords are not known", script("type = TEX2D lighting = TRUE"), nullptr},
        {"Windows line endings", "!!L3TEX\r\nTexture \"t\" {\r\ntype = TEXDDS\r\n}\r\n",
         [](const TextureDesc& d) { EXPECT_EQ(*d.type, TextureDesc::TEXDDS); }},
    };
    {
        // The enclosing block ends this object's life before the last check of the test, which
        // needs the resolver to be gone.
        ExtensionTypes types;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // A marker value, so that a failed parse which had already stored the texture's name
            // would show up below.
            std::string name = "untouched";
            TextureDesc desc;
            const bool parsed = ParseTextureScript(c.text.data(), c.text.size(), name, desc, nullptr);
            // An empty std::function compares equal to nullptr, so the presence of a check doubles
            // as the expected result.
            EXPECT_EQ(parsed, c.check != nullptr);
            if (parsed) {
                c.check(desc);
            } else {
                EXPECT_EQ(name, "untouched");
                EXPECT_EQ(desc.present, 0u);
            }
        }
    }
    // Without a resolver every file gets the kind that lets the codecs probe
    // the data.
    EXPECT_EQ(TextureFileTypeOf("a.dds"), 5);
}

TEST(TextureScript, MessagesLinesAndUnterminatedData) {
    RenderLogCapture log;
    std::string name;
    TextureDesc desc;
    // Each carriage return is reported once, and the script still parses.
    const std::string crlf = "!!L3TEX\r\nTexture \"t\" {\r\ntype = TEX1D\r\n}\r\n";
    EXPECT_TRUE(ParseTextureScript(crlf.data(), crlf.size(), name, desc, nullptr));
    EXPECT_EQ(log.count("Texture parser: Error parsing script at line"), 4);
    EXPECT_EQ(log.count("Texture parser: Error parsing script at line 3.\n"), 1);

    int32_t line = 0;
    const std::string bad = script("type = TEX2D\ntype = TEX1D");
    EXPECT_FALSE(ParseTextureScript(bad.data(), bad.size(), name, desc, &line));
    EXPECT_EQ(line, 4);

    // Data from a stream has no terminator: only size bytes are read.
    const std::string data = script("type = TEX2D");
    // A std::string keeps a terminator after its data, which would hide a read past the end. The
    // vector holds exactly the script's bytes.
    std::vector<char> exact(data.begin(), data.end());
    // A fresh description, because desc was already filled by the first parse and could not show
    // that files stays null.
    TextureDesc fromStream;
    EXPECT_TRUE(ParseTextureScript(exact.data(), exact.size(), name, fromStream, nullptr));
    EXPECT_EQ(name, "tex");
    EXPECT_EQ(fromStream.files, nullptr);
    EXPECT_EQ(fromStream.type ? *fromStream.type : -1, TextureDesc::TEX2D);
}

class TextureScriptLoading : public MaterialDeviceTest {};

// The first load creates the texture through the device; the second finds "stone" registered and
// returns the same pointer without another creation.
TEST_F(TextureScriptLoading, CreatesOnceAndAnswersTheRegisteredTexture) {
    ExtensionTypes types;
    RenderLogCapture log;
    EXPECT_EQ(device->LoadTextureScript(nullptr, nullptr), nullptr);
    const std::string text = script("type = TEX2D file = \"a.dds\"", "stone");
    ITexture* first = device->LoadTextureScript(text.c_str(), nullptr);
    // Fatal checks, since created[0] is read next and must exist.
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(device->created.size(), 1u);
    EXPECT_EQ(device->created[0].name, "stone");
    EXPECT_EQ(device->created[0].present, 5u);
    EXPECT_EQ(device->created[0].file, "a.dds");
    EXPECT_EQ(device->created[0].fileType, 6);  // the installed resolver's kind

    // Taken after the first load, so the comparison below counts just what the repeated load logs:
    // one line.
    const size_t before = log.lines.size();
    EXPECT_EQ(device->LoadTextureScript(text.c_str(), nullptr), first);
    EXPECT_EQ(device->created.size(), 1u);
    EXPECT_EQ(log.lines.size(), before + 1);
    // The line the scanner reached: past the final newline.
    EXPECT_EQ(log.count("Texture parser: Error parsing script at line 5.\n"), 1);

    int32_t line = 0;
    EXPECT_EQ(device->LoadTextureScript("!!L3TEX\nTexture \"x\" {\n}", &line), nullptr);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(device->created.size(), 1u);
}

}  // namespace
