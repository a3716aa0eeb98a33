// The skin text parser: every form of the skin block, the inline texture-map
// and texture definitions created in the device, and the error lines.
#include <functional>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/skins/SkinParser.h"

namespace ferro::test {
namespace {

using glrender::ITexMap;

// Every test here parses into a skin made by newSkin(), so a setting left by one parse can't
// satisfy the checks of another. The device is not renewed that way: texture maps stay registered
// in it by name until its map manager is replaced.
class SkinParserTest : public MaterialTest {
protected:
    utils::AutoRef<Skin> newSkin() { return make<Skin>("Skin"); }
};

// One row of the table: a text, the expected result and a check of what the parse left behind. The
// row's name goes into the failure trace.
struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    int32_t errorLine;  // when !ok
    // Compared on success too, because the parser can log such a line and still return true: the
    // row with stray characters expects ok with 2 lines.
    int errorLines;     // "Error parsing script" lines expected
    // Runs after the parse whether or not it succeeded, so failing rows can check that nothing was
    // set. A null function is skipped.
    std::function<void(Skin&, MaterialDevice&, CaptureAppender&)> check;
};

TEST_F(SkinParserTest, TableOfSkinTexts) {
    const ParseCase cases[] = {
        {"shader only", "!!L3SKIN\nSkin { shader = \"s1\" }", true, 0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender&) {
             EXPECT_STREQ(s.getShaderName(), "s1");
             EXPECT_EQ(s.getTexMapGroupCount(), 0);
         }},
        {"textures before shader",
         "!!L3SKIN\nSkin {\n textures = ((\"a\", \"b\"), (\"c\"))\n shader = \"s2\"\n}", true, 0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender&) {
             EXPECT_STREQ(s.getShaderName(), "s2");
             ASSERT_EQ(s.getTexMapGroupCount(), 2);
             // The outer parentheses list groups and the inner ones list layers, so (("a", "b"),
             // ("c")) gives two groups, of two layers and one.
             EXPECT_EQ(s.getTexMapGroup(0)->GetLayerCount(), 2u);
             EXPECT_STREQ(s.getTexMapGroup(0)->GetLayerName(1), "b");
             EXPECT_STREQ(s.getTexMapGroup(1)->GetLayerName(0), "c");
         }},
        {"empty first group", "!!L3SKIN Skin { shader = \"s\" textures = (, (\"a\")) }", true, 0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender&) {
             ASSERT_EQ(s.getTexMapGroupCount(), 2);
             // Nothing before the first comma still uses up index 0. The group there is null, so
             // callers must test for it, and "a" stays in group 1.
             EXPECT_EQ(s.getTexMapGroup(0), nullptr);
             EXPECT_STREQ(s.getTexMapGroup(1)->GetLayerName(0), "a");
         }},
        {"empty middle layer and $ID", "!!L3SKIN Skin { shader = \"s\" textures = ((\"a\", , $ID(\"c\"))) }", true,
         0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender&) {
             glrender::TexMapGroup* g = s.getTexMapGroup(0);
             ASSERT_NE(g, nullptr);
             // An empty layer is counted and keeps its place: its name is null and "c" stays at
             // index 2. $ID("c") yields the plain name c.
             EXPECT_EQ(g->GetLayerCount(), 3u);
             EXPECT_EQ(g->GetLayerName(1), nullptr);
             EXPECT_STREQ(g->GetLayerName(2), "c");
         }},
        {"nine layers",
         "!!L3SKIN Skin { shader = \"s\" textures = ((\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\")) }",
         true, 0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender& log) {
             // A group holds eight layers, indices 0 to 7. The ninth would get index 8, which is
             // refused with one log line while the parse itself still succeeds.
             EXPECT_EQ(s.getTexMapGroup(0)->GetLayerCount(), 8u);
             EXPECT_STREQ(s.getTexMapGroup(0)->GetLayerName(7), "8");
             EXPECT_EQ(log.count("[TexMapGroup::Setlayer] Invalid layer index: 8."), 1);
         }},
        {"light map layer", "!!L3SKIN Skin { shader = \"s\" textures = (($LM(\"lm.png\"))) }", true, 0, 0,
         [](Skin& s, MaterialDevice&, CaptureAppender&) {
             const char* name = s.getTexMapGroup(0)->GetLayerName(0);
             ASSERT_NE(name, nullptr);
             // Searching backwards from position 0 can match only at the start, so this tests the
             // prefix. What stands between the prefix and the file name is left open.
             EXPECT_EQ(std::string(name).rfind("$LM-", 0), 0u);
             EXPECT_NE(std::string(name).find("lm.png"), std::string::npos);
         }},
        {"stray characters skipped", "!!L3SKIN\n@@ Skin { shader = \"s\" } # comment @\n", true, 0, 2,
         [](Skin& s, MaterialDevice&, CaptureAppender&) { EXPECT_STREQ(s.getShaderName(), "s"); }},
        {"textures without shader", "!!L3SKIN\nSkin {\n textures = ((\"a\"))\n}", false, 4, 1,
         [](Skin& s, MaterialDevice&, CaptureAppender&) { EXPECT_EQ(s.getTexMapGroupCount(), 0); }},
        {"texmap header", "!!L3TM\nSkin { shader = \"s\" }", false, 1, 1, nullptr},
        {"missing skin block", "!!L3SKIN\n", false, 2, 1, nullptr},
        {"hex literal of nine digits",
         "!!L3SKIN Skin { shader = \"s\" }\nTexMap \"cube\" { { } { type = NCUBEMAP size = 0x123456789 } }", true,
         0, 0,
         [](Skin&, MaterialDevice& d, CaptureAppender& log) {
             auto* cube = dynamic_cast<glrender::INormalizationCubeMap*>(d.LookupTexMap("cube"));
             ASSERT_NE(cube, nullptr);
             // The first eight digits are kept and the ninth is dropped. Keeping the low 32 bits
             // instead would give 0x23456789.
             EXPECT_EQ(cube->size, 0x12345678u);
             EXPECT_EQ(log.count("Warning: Hex literal too large, truncated to 32bits."), 1);
         }},
        {"texture map properties and defaults",
         "!!L3SKIN Skin { shader = \"s\" }\n"
         "TexMap \"m1\" { { interval = 0 filter = (NEAREST, LINEAR_MIPMAP_NEAREST) address = (CLAMP, REPEAT, "
         "MIRROREDREPEAT) coordsrc = SPHEREMAP mipmap = FALSE update = TIME } { texture = \"t.png\" type = NORMAL } }\n"
         "TexMap \"m2\" { { type = LIGHTMAP } { } }",
         true, 0, 0,
         [](Skin&, MaterialDevice& d, CaptureAppender&) {
             ITexMap* m1 = d.LookupTexMap("m1");
             ASSERT_NE(m1, nullptr);
             // The text says interval = 0, but the stored interval is 1.
             EXPECT_EQ(m1->interval, 1u);
             EXPECT_EQ(m1->filter[0], 0u);
             EXPECT_EQ(m1->filter[1], 3u);
             // The three address modes are stored in the order written. Their values 1, 0 and 4
             // all differ, so a swapped axis would show.
             EXPECT_EQ(m1->address[0], 1u);
             EXPECT_EQ(m1->address[1], 0u);
             EXPECT_EQ(m1->address[2], 4u);
             EXPECT_EQ(m1->coordSource, 3u);
             EXPECT_EQ(m1->mipmap, 0);
             EXPECT_EQ(m1->updateMethod, 1u);
             EXPECT_STREQ(dynamic_cast<glrender::INormalTexMap*>(m1)->GetTextureName(), "t.png");
             ITexMap* m2 = d.LookupTexMap("m2");
             ASSERT_NE(m2, nullptr);
             // The type may stand in either block: m1 gives it in the second, m2 in the first. The
             // filter and anisotropic values below are defaults, since m2 sets nothing else.
             EXPECT_EQ(m2->GetKind(), glrender::TEXMAP_LIGHTING);
             EXPECT_EQ(m2->filter[0], 5u);
             EXPECT_EQ(m2->anisotropic, 1);
         }},
        {"animated map and transform keys",
         "!!L3SKIN Skin { shader = \"s\" }\n"
         "TexMap \"anim\" { { textures = ((\"a.png\", 100), (\"b.png\", 200)) type = ANIMATED } {\n"
         " transform = { scale { { keypoints = ((1.5, 2), (0.0015, 3)) type = LINEAR repeat = CLAMPED }\n"
         "   { repeat = LOOPED type = STEP keypoints = ((0, 1)) } { type = SPLINE keypoints = ((0, 1)) REPEAT = "
         "IDENTITY } } } } }",
         true, 0, 0,
         [](Skin&, MaterialDevice& d, CaptureAppender&) {
             auto* map = dynamic_cast<glrender::IAnimatedTexMap*>(d.LookupTexMap("anim"));
             ASSERT_NE(map, nullptr);
             ASSERT_EQ(map->GetFrameCount(), 2u);
             EXPECT_EQ(map->GetFrame(1)->textureName, "b.png");
             EXPECT_EQ(map->GetFrame(1)->interval, 200u);
             EXPECT_EQ(map->hasTransform, 1);
             ASSERT_EQ(map->transforms.GetActionCount(), 1);
             // The text gives the keys as 1.5 and then 0.0015, and they come back sorted by time.
             // Times are stored as whole thousandths with the fraction cut off: 0.0015 becomes 1.5
             // and then 1, and 1.5 becomes 1500. Each value moves with its key.
             const auto& keys = map->transforms.GetAction(0)->CurveAt(0).keys();
             ASSERT_EQ(keys.size(), 2u);
             EXPECT_EQ(keys[0].time, 1);
             EXPECT_FLOAT_EQ(keys[0].value, 3.0f);
             EXPECT_EQ(keys[1].time, 1500);
             EXPECT_FLOAT_EQ(keys[1].value, 2.0f);
             EXPECT_EQ(map->transforms.GetAction(0)->CurveAt(0)._nRepeatMode, 1);
             // The third curve writes REPEAT in capitals and puts it last, while the second puts
             // repeat first: neither the case of that word nor the order of a curve's items
             // matters.
             EXPECT_EQ(map->transforms.GetAction(0)->CurveAt(2)._nRepeatMode, 2);
             EXPECT_EQ(map->transforms.GetAction(0)->CurveAt(2)._nInterpType, 2);
         }},
        {"curve item given twice", "!!L3SKIN Skin { shader = \"s\" }\nTexMap \"bad\" { { transform = { scale {\n"
                                   "{ type = STEP type = STEP } { } { } } } } { type = LIGHTMAP } }",
         false, 3, 1,
         [](Skin&, MaterialDevice& d, CaptureAppender&) { EXPECT_EQ(d.LookupTexMap("bad"), nullptr); }},
        {"texture definitions",
         "!!L3SKIN Skin { shader = \"s\" }\n"
         "texture \"tex1\" { type = TEX2D file = \"a.png\" flags = (, NOMIPMAP, COMPRESSED) dimension = (4, 4, 1) }\n"
         "Texture \"tex2\" { file = \"a.png\" file = \"b.png\" }",
         true, 0, 0,
         [](Skin&, MaterialDevice& d, CaptureAppender&) {
             // tex2 gives its file twice and no type. It creates nothing, yet the parse returns
             // true and logs no error line, unlike the curve item given twice above, which fails
             // the whole text.
             ASSERT_EQ(d.created.size(), 1u);
             EXPECT_EQ(d.created[0], "tex1");
             // The relative file name is joined to the base path handed to parseSkinText.
             EXPECT_EQ(d.createdFiles[0], "/base/a.png");
         }},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A name that is already defined keeps its first definition, so each row starts with an
        // empty map manager. The lists of created textures are emptied for the same reason, as the
        // rows share one device.
        device->maps = std::make_unique<glrender::ITexMapManager>(device.get());
        device->created.clear();
        device->createdFiles.clear();
        auto skin = newSkin();
        ScopedLogCapture log;
        // No text has a line -1, so a failed parse that never reported its line is caught below.
        int32_t line = -1;
        EXPECT_EQ(parseSkinText(skin.get(), c.text, &line, "/base/"), c.ok);
        if (!c.ok) {
            EXPECT_EQ(line, c.errorLine);
        }
        EXPECT_EQ(log.count("Skin parser: Error parsing script at line"), c.errorLines);
        if (c.check) c.check(*skin, *device, log);
    }
}

TEST_F(SkinParserTest, SecondDefinitionOfANameChangesNothing) {
    auto skin = newSkin();
    ASSERT_TRUE(parseSkinText(skin.get(),
                              "!!L3SKIN Skin { shader = \"s\" } TexMap \"m\" { { interval = 7 } { type = LIGHTMAP } }",
                              nullptr, ""));
    ITexMap* first = device->LookupTexMap("m");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(parseSkinText(skin.get(),
                              "!!L3SKIN Skin { shader = \"s\" } TexMap \"m\" { { interval = 9 } { type = NORMAL "
                              "texture = \"x\" } }",
                              nullptr, ""));
    // The second text parses successfully, but its definition of m is dropped as a whole: the
    // object, the interval of 7 and the light map kind all remain. Pointers taken from the first
    // definition therefore stay valid.
    EXPECT_EQ(device->LookupTexMap("m"), first);
    EXPECT_EQ(first->interval, 7u);
    EXPECT_EQ(first->GetKind(), glrender::TEXMAP_LIGHTING);
}

TEST_F(SkinParserTest, FailedParseLeavesEarlierDefinitionsAndNoStateForTheNext) {
    auto skin = newSkin();
    int32_t line = 0;
    EXPECT_FALSE(parseSkinText(skin.get(),
                               "!!L3SKIN Skin { shader = \"s\" }\nTexMap \"kept\" { { } { type = LIGHTMAP } }\n"
                               "TexMap \"lost\" { { } { type = ",
                               &line, ""));
    // The text breaks off after "type = " on its third line. A map is registered only once its
    // definition is complete, so "kept" exists and "lost" does not.
    EXPECT_EQ(line, 3);
    EXPECT_NE(device->LookupTexMap("kept"), nullptr);
    EXPECT_EQ(device->LookupTexMap("lost"), nullptr);
    // The skin block completed before the error: its settings stay.
    EXPECT_STREQ(skin->getShaderName(), "s");
    auto next = newSkin();
    line = 0;
    EXPECT_TRUE(parseSkinText(next.get(), "!!L3SKIN\nSkin { shader = \"t\" }", &line, ""));
    EXPECT_STREQ(next->getShaderName(), "t");
    // A null skin or a null text gives false, and the pointer for the error line may be null as
    // well.
    EXPECT_FALSE(parseSkinText(nullptr, "!!L3SKIN", nullptr, ""));
    EXPECT_FALSE(parseSkinText(next.get(), nullptr, nullptr, ""));
}

TEST_F(SkinParserTest, LoadMarksTheSkinLoaded) {
    auto skin = newSkin();
    ScopedLogCapture log;
    EXPECT_FALSE(skin->load(nullptr));
    EXPECT_EQ(log.count("[Skin::load] The Param sText can't be NULL."), 1);
    EXPECT_FALSE(skin->load("!!L3SKIN Skin {"));
    // A failed load must not leave the skin marked as loaded. The same object can then be loaded
    // again with a good text, as the next call does.
    EXPECT_NE(skin->getState(), kernel::vxRes::kStateLoaded);
    EXPECT_TRUE(skin->load("!!L3SKIN Skin { shader = \"s\" }"));
    EXPECT_EQ(skin->getState(), kernel::vxRes::kStateLoaded);
}

}  // namespace
}  // namespace ferro::test
