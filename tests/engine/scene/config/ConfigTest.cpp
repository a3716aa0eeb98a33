/*
 * Checks the character texture layout tables and what Config makes of engine.xml and of stored
 * settings. The layout test works on tables of its own; the fixture tests write an engine.xml, run
 * initialize or applyRenderSettings, and look at the results. Much of what they look at lives
 * outside the Config object: the two shared layouts, the scene settings, the render layer's
 * globals and the skin technique table. That state outlasts a test, so the fixture resets the
 * layouts around each one, and tests set or put back other values themselves.
 */
#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/skins/Skin2.h"

#include <utility>
#include <vector>

#include "engine/scene/SceneFileSupport.h"
#include "glrender/device/RenderGL.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Compares field by field and prints the slot id, which tells failures apart when it is called in
// a loop.
void expectRect(const CharacterTextureLayout& layout, int id, LayoutRect want) {
    const LayoutRect got = layout.getLayoutRect(id);
    EXPECT_FLOAT_EQ(got.x, want.x) << "id " << id;
    EXPECT_FLOAT_EQ(got.y, want.y) << "id " << id;
    EXPECT_FLOAT_EQ(got.w, want.w) << "id " << id;
    EXPECT_FLOAT_EQ(got.h, want.h) << "id " << id;
}

// Gathers the four size values into a vector, so one comparison covers them and a failure prints
// them all.
std::vector<int32_t> sizes(const CharacterTextureLayout& layout) {
    return {layout.getSize(0), layout.getSize(1), layout.getSize(2), layout.getSize(3)};
}

// One table has 24 slots and the other 12. Ids 0 to 11 start out the same in both; 12 and up exist
// in the larger one alone.
TEST(CharacterTextureLayouts, BuiltInValuesAndLimits) {
    CharacterTextureLayout s2(24), tw(12);
    const std::pair<int, LayoutRect> shared[] = {
        {0, {0, 0, 0.1f, 0.1f}},           {1, {0.25f, 0.5f, 0.25f, 0.25f}},  {2, {0.5f, 0.5f, 0.25f, 0.25f}},
        {3, {0.75f, 0.5f, 0.25f, 0.25f}},  {4, {0, 0.75f, 0.25f, 0.25f}},     {5, {0.25f, 0.75f, 0.25f, 0.25f}},
        {6, {0.5f, 0.75f, 0.25f, 0.25f}},  {7, {0.75f, 0.75f, 0.25f, 0.25f}}, {8, {0.5f, 0, 0.5f, 0.5f}},
        {9, {0, 0.5f, 0.25f, 0.25f}},      {10, {0, 0, 0, 0}},                {11, {0, 0, 0, 0}},
    };
    for (const auto& [id, rect] : shared) {
        expectRect(s2, id, rect);
        expectRect(tw, id, rect);
    }
    expectRect(s2, 12, {0, 0.75f, 0.25f, 0.25f});
    expectRect(s2, 13, {0.25f, 0.75f, 0.25f, 0.25f});
    // Eight full-height strips side by side, each an eighth wide: k = 3 is id 17 at x = 0.375.
    for (int k = 0; k < 8; ++k) expectRect(s2, 14 + k, {0.125f * k, 0, 0.125f, 1.0f});
    expectRect(s2, 22, {0, 0, 0, 0});
    expectRect(s2, 23, {0, 0, 0, 0});
    EXPECT_EQ(sizes(s2), (std::vector<int32_t>{512, 512, 1024, 128}));
    EXPECT_EQ(sizes(tw), (std::vector<int32_t>{1024, 1024, 1024, 1024}));

    // The ids 12, 24 and -1 lie just outside their tables. Such writes are ignored and such reads
    // give a zero rectangle; slot 0 is read again to show that the write to -1 did not land there.
    tw.setLayoutRect(12, 1, 1, 1, 1);
    s2.setLayoutRect(24, 1, 1, 1, 1);
    s2.setLayoutRect(-1, 1, 1, 1, 1);
    expectRect(tw, 12, {0, 0, 0, 0});
    expectRect(s2, 24, {0, 0, 0, 0});
    expectRect(s2, 0, {0, 0, 0.1f, 0.1f});
}

class ConfigFileTest : public SceneFileTest {
protected:
    // The layouts are put back to their built-in values because initialize writes into these
    // shared tables, and a rectangle set by an earlier test would otherwise show up here.
    void SetUp() override {
        SceneFileTest::SetUp();
        characterTextureLayout().reset();
        characterTwTextureLayout().reset();
        config.configFolder = "/game/";
        setFontCodePageSetter([](int32_t page) { codePages.push_back(page); });
        codePages.clear();
    }
    // The setter is removed so that later tests do not go on feeding this fixture's list.
    void TearDown() override {
        setFontCodePageSetter(nullptr);
        characterTextureLayout().reset();
        characterTwTextureLayout().reset();
        SceneFileTest::TearDown();
    }
    // Static so that the callback, which captures nothing, can reach it. It therefore survives
    // from test to test, and SetUp has to empty it.
    static std::vector<int32_t> codePages;
    Config config;
};
std::vector<int32_t> ConfigFileTest::codePages;

// Beside valid entries the file holds ones that must be passed over without failing the load: an
// unknown element, a font without a name, components with an id out of range or no id, and a size
// that does not parse.
TEST_F(ConfigFileTest, EveryElementOfEngineXml) {
    write("engine.xml",
          "<engine>\n"
          "  <ignored value=\"1\"/>\n"
          "  <shader_skin2><a shader=\"water\" skin2=\"/data/s/water.s2\"/><b shader=\"only\"/></shader_skin2>\n"
          "  <culldis value=\"72.5\"/>\n"
          "  <internal_cp value=\"950\"/>\n"
          "  <configfont>\n"
          "    <font name=\"song\" file=\"simsun.ttc\" family=\"SimSun\" style=\"bold\" charset=\"CC_CP950\"\n"
          "          noadvance=\"1\" replaceascii=\"arial\" replaceasciistyle=\"italic\" size=\"14\"/>\n"
          "    <font file=\"skipped.ttf\"/>\n"
          "    <font name=\"plain\" charset=\"CC_ISO8859_1\" noadvance=\"0\"/>\n"
          "  </configfont>\n"
          "  <config_character_texture_layout size=\"256,256,512,64\">\n"
          "    <component id=\"3\" x=\"0.1\" y=\"0.2\" w=\"0.3\" h=\"0.4\"/>\n"
          "    <component id=\"30\" x=\"1\" y=\"1\" w=\"1\" h=\"1\"/>\n"
          "    <component x=\"1\" y=\"1\" w=\"1\" h=\"1\"/>\n"
          "  </config_character_texture_layout>\n"
          "  <config_character_tw_texture_layout size=\"bad\">\n"
          "    <component id=\"11\" x=\"0.5\" y=\"0.5\" w=\"0.5\" h=\"0.5\"/>\n"
          "    <component id=\"12\" x=\"1\" y=\"1\" w=\"1\" h=\"1\"/>\n"
          "  </config_character_tw_texture_layout>\n"
          "</engine>\n");
    ASSERT_TRUE(config.initialize());
    EXPECT_FLOAT_EQ(config.getCullDistanceFactor(), 72.5f);
    // The factor is kept in Config and also copied to the scene settings, so both places are
    // checked.
    EXPECT_FLOAT_EQ(sceneSettings().cullDistanceFactor, 72.5f);
    EXPECT_EQ(codePages, (std::vector<int32_t>{950}));
    // Three font elements are written but the one without a name is dropped, so the plain font
    // moves up to index 1 and index 2 gives null.
    ASSERT_EQ(config.getFontCount(), 2u);
    const FontConfig* song = config.getFontConfig(0);
    EXPECT_EQ(song->name, "song");
    EXPECT_EQ(song->charset, 2);
    EXPECT_EQ(song->file, "simsun.ttc");
    EXPECT_EQ(song->family, "SimSun");
    EXPECT_EQ(song->style, "bold");
    EXPECT_EQ(song->size, 14);
    // The attribute is the opposite of the field: noadvance 1 clears advance, while 0 leaves it
    // set.
    EXPECT_FALSE(song->advance);
    EXPECT_EQ(song->replaceAscii, "arial");
    EXPECT_EQ(song->replaceAsciiStyle, "italic");
    const FontConfig* plain = config.getFontConfig(1);
    EXPECT_EQ(plain->charset, 1);
    EXPECT_TRUE(plain->advance);
    EXPECT_EQ(plain->size, 0);
    EXPECT_EQ(config.getFontConfig(2), nullptr);

    // Component 3 is replaced while its neighbour 2 keeps the built-in rectangle, so the file
    // changes single slots and does not clear the table first.
    expectRect(characterTextureLayout(), 3, {0.1f, 0.2f, 0.3f, 0.4f});
    expectRect(characterTextureLayout(), 2, {0.5f, 0.5f, 0.25f, 0.25f});
    EXPECT_EQ(sizes(characterTextureLayout()), (std::vector<int32_t>{256, 256, 512, 64}));
    // Id 11 is the last slot of this 12-slot table and is taken although the size attribute beside
    // it is bad; the sizes stay at 1024.
    expectRect(characterTwTextureLayout(), 11, {0.5f, 0.5f, 0.5f, 0.5f});
    EXPECT_EQ(sizes(characterTwTextureLayout()), (std::vector<int32_t>{1024, 1024, 1024, 1024}));

    EXPECT_STREQ(config.getShaderSkin2("water"), "/data/s/water.s2");
    // A shader listed without a skin2 attribute gets the same null answer as one not listed at
    // all.
    EXPECT_EQ(config.getShaderSkin2("only"), nullptr);
    EXPECT_EQ(config.getShaderSkin2("none"), nullptr);
}

TEST_F(ConfigFileTest, MissingOrMalformedFilesKeepTheDefaults) {
    ScopedLogCapture log;
    // No file has been written yet, so this is the failure to open; the loop below covers files
    // that open but have no engine root, which log a different line.
    EXPECT_FALSE(config.initialize());
    EXPECT_EQ(log.count("[Config::initialize] open engine.xml failed."), 1);
    // A wrong root, text that is not XML and an empty file end in the same message, hence the
    // count of 3 after the loop.
    for (const char* text : {"<config><culldis value=\"3\"/></config>", "not xml at all", ""}) {
        write("engine.xml", text);
        EXPECT_FALSE(config.initialize()) << text;
    }
    EXPECT_EQ(log.count("[Config::initialize]: Parse the file <engine.xml> failed, root != \"engine\"."), 3);
    // Values that do not parse leave their field alone.
    write("engine.xml", "<engine><culldis value=\"far\"/><configfont/></engine>");
    EXPECT_TRUE(config.initialize());
    // Still the default of 50: neither the word far nor the 3 under the wrong root above was
    // taken.
    EXPECT_FLOAT_EQ(config.getCullDistanceFactor(), 50.0f);
    EXPECT_EQ(config.getFontCount(), 0u);
    EXPECT_EQ(config.guiFolder, "/data/gui/");
    EXPECT_EQ(config.gameConfigFolder, "/game/config/");
    EXPECT_EQ(config.runMode, 0);
    EXPECT_FLOAT_EQ(config.region[2], 1000.0f);
    EXPECT_FLOAT_EQ(config.preloadDistance, 40.0f);
    EXPECT_FLOAT_EQ(config.unloadDistance, 80.0f);
}

// A font size no GUI draws (larger than a glyph page) leaves that font out
// of the configuration with one line naming the file and the font; every
// size up to the page stays, as do sizes the font system refuses itself.
TEST_F(ConfigFileTest, FontSizeBeyondAGlyphPageLeavesTheFontOutWithALine) {
    struct Case {
        const char* size;
        bool kept;
    };
    // The limit is inclusive: 512 stays and 513 goes. Zero and negative sizes stay too, since only
    // sizes above the page are turned away here.
    const Case cases[] = {{"12", true},   {"24", true},     {"512", true},  {"513", false},
                          {"30000", false}, {"65535", false}, {"2147483647", false}, {"0", true},
                          {"-5", true}};
    std::string xml = "<engine><configfont>\n";
    for (const Case& c : cases)
        xml += std::string("  <font name=\"f") + c.size + "\" file=\"a.ttf\" style=\"Regular\" size=\"" + c.size +
               "\"/>\n";
    write("engine.xml", xml + "</configfont></engine>\n");
    ScopedLogCapture log;
    ASSERT_TRUE(config.initialize());
    std::vector<std::string> kept;
    // Every font is named after its size, so the list of names shows which ones were kept and in
    // what order.
    for (size_t i = 0; i < config.getFontCount(); ++i) kept.push_back(config.getFontConfig(i)->name);
    std::vector<std::string> wanted;
    size_t refused = 0;
    for (const Case& c : cases) {
        if (c.kept) {
            wanted.push_back(std::string("f") + c.size);
            continue;
        }
        ++refused;
        const std::string line = std::string("[Config::initialize] engine.xml: font <f") + c.size +
                                 "> asks for size " + c.size +
                                 ", more than the 512 pixels a glyph page holds; the font is left out.";
        EXPECT_EQ(log.count(line), 1) << c.size;
    }
    EXPECT_EQ(kept, wanted);
    // Four of the nine sizes are refused, and the log must hold exactly that many lines: a kept
    // font, even one of size 0 or -5, adds none.
    EXPECT_EQ(log.lines.size(), refused);
}

TEST_F(ConfigFileTest, RenderSettingsOfTheStoreReachTheRenderLayer) {
    // The globals start with values other than the expected ones, so a match afterwards shows that
    // the stored settings were written over them.
    glrender::useDirect3D9 = true;
    glrender::textureFilterLevel = 2;
    glrender::maxAnisotropy = 1.0f;
    config.setInt("OpenGL", 1);
    config.setInt("TextureFilterLevel", 3);
    config.setInt("TextureAnisotropy", 8);
    config.setInt("TextureDetailLevel", 2);
    EXPECT_FALSE(config.initialize()) << "no engine.xml, the settings still apply";
    EXPECT_FALSE(glrender::useDirect3D9);
    EXPECT_EQ(glrender::textureFilterLevel, 3);
    EXPECT_FLOAT_EQ(glrender::maxAnisotropy, 8.0f);
    // The stored detail level is 2, but OpenGL was chosen in the same settings, so it is not
    // passed on.
    EXPECT_EQ(glrender::textureDetailLevel, 0) << "the detail level is a Direct3D 9 setting";
}

TEST_F(ConfigFileTest, OptiCharGpuChoosesTheCharactersSkinTechnique) {
    constexpr int32_t kCharacterType = 6;
    Skin2Config& skins = Skin2Config::getInstance();
    // applyRenderSettings also writes the render globals, so these two are saved here and put back
    // at the end.
    const bool direct3D9 = glrender::useDirect3D9;
    const int32_t detail = glrender::textureDetailLevel;
    // Zero keeps the default technique and any other value selects gpu, which 7 stands for beside
    // the plain 1.
    for (const auto& [value, expected] : {std::pair{0, "default"}, std::pair{1, "gpu"}, std::pair{7, "gpu"}}) {
        // The table is the process's: other cases name techniques too.
        skins.SetTechName(kCharacterType, "default");
        skins.SetTechName(kCharacterType + 1, "default");
        config.setInt("OptiCharGPU", value);
        config.applyRenderSettings();
        EXPECT_STREQ(skins.GetTechName(kCharacterType), expected) << value;
        EXPECT_STREQ(skins.GetTechName(kCharacterType + 1), "default") << "only the characters' type changes";
    }
    // The table is shared by the whole process, so the gpu from the last round must not stay
    // behind for other tests.
    skins.SetTechName(kCharacterType, "default");
    glrender::useDirect3D9 = direct3D9;
    glrender::textureDetailLevel = detail;
}

}  // namespace
}  // namespace ferro::test
