// The TexMap text: what every kind writes loads back equal; the grammar's
// orders, defaults, tokens and errors; the last setting wins.
#include "TextureTestSupport.h"

using namespace vexel::glrender;

namespace ferro::test {

namespace {

// Writes texture maps as text, loads them again and compares, then feeds hand-written texts to the
// parser for its defaults, number forms and errors. textOf and load are the two directions, and
// reload joins them. A loaded map goes into the manager under the name in its text, so the map it
// was written from has to be freed there first, and the test must hold a reference to it for the
// comparison. The line argument of the loader is written on a syntax error only, which is why the
// tests start it at -1.
class TexMapText : public TextureTest {
protected:
    // Calls the writer twice, first without a buffer to learn the size and then with one of
    // exactly that size. The length includes the terminating zero, which the last step cuts off
    // the string.
    std::string textOf(ITexMap* map) {
        const int32_t length = map->WriteToText(nullptr, 0);
        EXPECT_GT(length, 0);
        std::string text(static_cast<size_t>(length), '\0');
        EXPECT_EQ(map->WriteToText(text.data(), length), length);
        text.resize(static_cast<size_t>(length) - 1);
        return text;
    }
    // Loads the text after taking the written map out of the manager.
    ITexMap* reload(ITexMap* original, const std::string& text) {
        device->FreeTexMap(original);
        int32_t line = -1;
        ITexMap* map = device->LoadTexMap(text.c_str(), &line);
        EXPECT_NE(map, nullptr) << text;
        // Still -1, so the parser reported no error line.
        EXPECT_EQ(line, -1);
        return map;
    }
    ITexMap* load(const std::string& text, int32_t* line = nullptr) { return device->LoadTexMap(text.c_str(), line); }
};

TEST_F(TexMapText, EveryKindWritesATextThatLoadsBackEqual) {
    // The common settings survive, and so does every kind's own part.
    auto* normal = dynamic_cast<INormalTexMap*>(device->AllocTexMap(TEXMAP_NORMAL, "normal"));
    fillCommon(normal, 1);
    normal->SetTextureName("walls/brick.png");
    // reload frees the map from the manager before the text is loaded. Without this reference the
    // later comparison could read a deleted map.
    vexel::utils::AutoRef<ITexMap> keepNormal(normal);
    auto* normalBack = dynamic_cast<INormalTexMap*>(reload(normal, textOf(normal)));
    ASSERT_NE(normalBack, nullptr);
    // The matrices are not part of the text.
    std::memcpy(normalBack->textureMatrix, normal->textureMatrix, sizeof normal->textureMatrix);
    std::memcpy(normalBack->projectorMatrix, normal->projectorMatrix, sizeof normal->projectorMatrix);
    std::memcpy(normalBack->genPlanes, normal->genPlanes, sizeof normal->genPlanes);
    // These two flags are not carried by the text either. Copying them lets expectSameCommon
    // compare the rest without failing on them.
    normalBack->projective = normal->projective;
    normalBack->cubemapTracking = normal->cubemapTracking;
    expectSameCommon(normalBack, normal);
    EXPECT_STREQ(normalBack->GetTextureName(), "walls/brick.png");

    auto* animated = dynamic_cast<IAnimatedTexMap*>(device->AllocTexMap(TEXMAP_ANIMATED, "animated"));
    animated->updateMethod = TEXMAP_UPDATE_FRAME;
    animated->SetFrameCount(2);
    animated->SetTextureName(0, "fire0.tga");
    animated->SetTextureName(1, "fire1.tga");
    animated->SetInterval(0, 100);
    // More than a signed 32-bit number can hold (2147483647), so the interval must be written and
    // read as unsigned to come back equal.
    animated->SetInterval(1, 4000000000u);
    vexel::utils::AutoRef<ITexMap> keepAnimated(animated);
    auto* animatedBack = dynamic_cast<IAnimatedTexMap*>(reload(animated, textOf(animated)));
    ASSERT_NE(animatedBack, nullptr);
    ASSERT_EQ(animatedBack->GetFrameCount(), 2u);
    EXPECT_EQ(animatedBack->GetFrame(0)->textureName, "fire0.tga");
    EXPECT_EQ(animatedBack->GetFrame(1)->interval, 4000000000u);
    EXPECT_EQ(animatedBack->updateMethod, static_cast<uint32_t>(TEXMAP_UPDATE_FRAME));
    // Filters of an allocated map (LINEAR, LINEAR) are written and read.
    EXPECT_EQ(animatedBack->filter[0], static_cast<uint32_t>(FILTER_LINEAR));

    auto* cube = dynamic_cast<INormalizationCubeMap*>(device->AllocTexMap(TEXMAP_NORMALIZATIONCUBE, "cube"));
    cube->size = 64;
    vexel::utils::AutoRef<ITexMap> keepCube(cube);
    auto* cubeBack = dynamic_cast<INormalizationCubeMap*>(reload(cube, textOf(cube)));
    ASSERT_NE(cubeBack, nullptr);
    EXPECT_EQ(cubeBack->size, 64u);

    ITexMap* lighting = device->AllocTexMap(TEXMAP_LIGHTING, "lighting");
    lighting->coordSource = 6;
    vexel::utils::AutoRef<ITexMap> keepLighting(lighting);
    ITexMap* lightingBack = reload(lighting, textOf(lighting));
    ASSERT_NE(lightingBack, nullptr);
    EXPECT_EQ(lightingBack->GetKind(), static_cast<uint32_t>(TEXMAP_LIGHTING));
    EXPECT_EQ(lightingBack->coordSource, 6u);
}

// Pins the exact text, with its tabs, the order of the settings and the common block before the
// block of the kind. A change to the writer that still loads back would be noticed only here.
TEST_F(TexMapText, WrittenTextHasTheDocumentedShape) {
    ITexMap* map = device->AllocTexMap(TEXMAP_NORMALIZATIONCUBE, "shape");
    EXPECT_EQ(textOf(map),
              "!!L3TM\n"
              "TexMap \"shape\" {\n"
              "\t{\n"
              "\t\tupdate = FRAME\n"
              "\t\tinterval = 1\n"
              "\t\tcoordsrc = IDENTITY\n"
              "\t\taddress = (REPEAT, REPEAT, REPEAT)\n"
              "\t\tfilter = (LINEAR, LINEAR)\n"
              "\t\tmipmap = TRUE\n"
              "\t\tanisotropic = TRUE\n"
              "\t}\n"
              "\t{\n"
              "\t\ttype = NCUBEMAP\n"
              "\t\tsize = 256\n"
              "\t}\n"
              "}\n");
    // The size contract: measure, full copy, truncated copy.
    const int32_t length = map->WriteToText(nullptr, 0);
    char small[8];
    // Seven characters and the terminating zero fill the eight bytes exactly. The return value is
    // still the full length, so a caller sees that the text was cut by comparing it with the
    // buffer size.
    EXPECT_EQ(map->WriteToText(small, sizeof small), length);
    EXPECT_STREQ(small, "!!L3TM\n");
    map->updateMethod = 2;
    // A value that has no word in the grammar makes the whole text fail with length 0, rather than
    // giving a text that could not be read back.
    EXPECT_EQ(map->WriteToText(nullptr, 0), 0);
    EXPECT_EQ(log.count("[IAnimatedTexMap::WriteToText] Invalid TexMap update method: 2.\n"), 1);
    // Made valid again so that the next failure can come only from the address mode.
    map->updateMethod = 0;
    map->address[1] = 9;
    EXPECT_EQ(map->WriteToText(nullptr, 0), 0);
}

// Key times are written in seconds, with or without a decimal point, and kept as whole
// milliseconds. The three curves also give their items in different orders, which the grammar
// allows.
TEST_F(TexMapText, KeysReadAsMillisecondsAndFloatsSurvive) {
    ITexMap* map = load(
        "!!L3TM\nTexMap \"keys\" {\n{\n transform = {\n  translation {\n"
        "   { type = LINEAR repeat = LOOPED keypoints = ((1, 0.5), (1.0, 0.25), (0.0015, 1), (2.5, -3.75)) }\n"
        "   { keypoints = ((0, 1e+06)) repeat = CLAMPED type = STEP }\n"
        "   { repeat = IDENTITY keypoints = ((0, 1.5e-05)) type = SPLINE }\n"
        "  }\n }\n}\n{ type = LIGHTMAP }\n}\n");
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->transforms.GetActionCount(), 1);
    // The loader sets this flag itself when the text has a transform.
    EXPECT_TRUE(map->hasTransform);
    const auto& x = map->transforms.GetAction(0)->CurveAt(0);
    ASSERT_EQ(x.GetKeyCount(), 4);
    // This is the third key of the text: 0.0015 s are 1.5 ms, cut to 1. Keys are kept in order of
    // time, so it comes first.
    EXPECT_EQ(x.keys()[0].time, 1);
    EXPECT_EQ(x.keys()[0].value, 1.0f);
    // (1, 0.5) and (1.0, 0.25): both 1000 ms; the later insertion first.
    EXPECT_EQ(x.keys()[1].time, 1000);
    EXPECT_EQ(x.keys()[2].time, 1000);
    EXPECT_EQ(x.keys()[3].time, 2500);
    EXPECT_EQ(x._nInterpType, DynamicVector::Curve::LINEAR);
    const auto& y = map->transforms.GetAction(0)->CurveAt(1);
    EXPECT_EQ(y._nRepeatMode, DynamicVector::Curve::CLAMPED);
    EXPECT_EQ(y.keys()[0].value, 1e6f);
    EXPECT_EQ(map->transforms.GetAction(0)->CurveAt(2).keys()[0].value, 1.5e-05f);

    // Written back, every key and value reads the same, exponents and
    // milliseconds beyond 1000 s included.
    map->transforms.GetAction(0)->CurveAt(2).InsertKey(2000000001, 0.1f);
    vexel::utils::AutoRef<ITexMap> keep(map);
    // The text carries the same name, and loading it would be refused while this map is still in
    // the manager.
    device->FreeTexMap(map);
    const int32_t length = map->WriteToText(nullptr, 0);
    std::string text(static_cast<size_t>(length), '\0');
    map->WriteToText(text.data(), length);
    ITexMap* back = load(text);
    ASSERT_NE(back, nullptr) << text;
    for (int c = 0; c < 3; ++c) {
        expectSameCurve(back->transforms.GetAction(0)->CurveAt(c), map->transforms.GetAction(0)->CurveAt(c),
                        "curve " + std::to_string(c));
    }
}

TEST_F(TexMapText, BlockOrdersDefaultsAndTheLastSettingWins) {
    // Here the block of the kind comes first and within it the texture comes before the type, so
    // the parser cannot rely on knowing the kind when it meets the texture.
    const std::string kindFirst =
        "!!L3TM\nTexMap \"swapped\" {\n{ texture = \"a.png\" type = NORMAL }\n"
        "{ interval = 0 update = TIME mipmap = FALSE filter = (NEAREST, LINEAR) filter = (LINEAR_MIPMAP_NEAREST, NEAREST)"
        " address = (CLAMP, repeat, MIRROREDREPEAT) coordsrc = EYESPACE coordsrc = SPHEREMAP anisotropic = FALSE }\n}\n";
    auto* swapped = dynamic_cast<INormalTexMap*>(load(kindFirst));
    ASSERT_NE(swapped, nullptr);
    EXPECT_STREQ(swapped->GetTextureName(), "a.png");
    // The text says 0, which is raised to 1, the same as for frame intervals.
    EXPECT_EQ(swapped->interval, 1u);
    EXPECT_EQ(swapped->updateMethod, static_cast<uint32_t>(TEXMAP_UPDATE_TIME));
    // Of the two filter settings the second one counts, with both its parts.
    EXPECT_EQ(swapped->filter[0], static_cast<uint32_t>(FILTER_LINEAR_MIPMAP_NEAREST));
    EXPECT_EQ(swapped->filter[1], static_cast<uint32_t>(FILTER_NEAREST));
    EXPECT_EQ(swapped->address[0], static_cast<uint32_t>(WRAP_CLAMP));
    // Written in lower case in the text, so the words of the grammar are matched without regard to
    // case.
    EXPECT_EQ(swapped->address[1], static_cast<uint32_t>(WRAP_REPEAT));
    EXPECT_EQ(swapped->address[2], static_cast<uint32_t>(WRAP_MIRROREDREPEAT));
    // SPHEREMAP, the later of the two sources given.
    EXPECT_EQ(swapped->coordSource, 3u);
    EXPECT_EQ(swapped->mipmap, 0);
    EXPECT_EQ(swapped->anisotropic, 0);

    // An empty common block: the text's defaults, whose minification filter
    // differs from an allocated map's.
    ITexMap* plain = load("!!L3TM\nTexMap \"plain\" { { } { type = LIGHTMAP } }");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->filter[0], static_cast<uint32_t>(FILTER_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(plain->filter[1], static_cast<uint32_t>(FILTER_LINEAR));
    EXPECT_EQ(plain->updateMethod, 0u);
    EXPECT_EQ(plain->interval, 1u);
    EXPECT_EQ(plain->mipmap, 1);
    EXPECT_EQ(plain->hasTransform, 0);

    // A second transform replaces the first.
    ITexMap* twice = load(
        "!!L3TM\nTexMap \"twice\" {{ transform = { scale { {type=STEP repeat=LOOPED keypoints=((0,1))}"
        "{type=STEP repeat=LOOPED keypoints=((0,1))}{type=STEP repeat=LOOPED keypoints=((0,1))} } }"
        " transform = { translation { {type=STEP repeat=LOOPED keypoints=((0,1))}"
        "{type=STEP repeat=LOOPED keypoints=((0,2))}{type=STEP repeat=LOOPED keypoints=((0,3))} } } }"
        "{ size = 32 type = NCUBEMAP }}");
    ASSERT_NE(twice, nullptr);
    // The first transform was a scale and the second a translation. One action of the second type
    // shows that the list was replaced and not extended.
    ASSERT_EQ(twice->transforms.GetActionCount(), 1);
    EXPECT_EQ(twice->transforms.GetAction(0)->GetType(), DynamicTransformAction::TRANSLATION);
    EXPECT_EQ(dynamic_cast<INormalizationCubeMap*>(twice)->size, 32u);

    // A cube without "size" keeps 256.
    auto* noSize = dynamic_cast<INormalizationCubeMap*>(load("!!L3TM TexMap \"nosize\" {{}{type = NCUBEMAP}}"));
    ASSERT_NE(noSize, nullptr);
    EXPECT_EQ(noSize->size, 256u);

    // Frames: interval 0 is stored as 1; an empty list is an animation
    // without frames.
    auto* frames = dynamic_cast<IAnimatedTexMap*>(
        load("!!L3TM TexMap \"frames\" {{}{textures = ((\"f0\", 0), (\"f1\", 0x20)) type = ANIMATED}}"));
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->GetFrameCount(), 2u);
    EXPECT_EQ(frames->GetFrame(0)->interval, 1u);
    // 0x20 is 32: intervals may be given in hexadecimal.
    EXPECT_EQ(frames->GetFrame(1)->interval, 32u);
    auto* none = dynamic_cast<IAnimatedTexMap*>(load("!!L3TM TexMap \"none\" {{}{type = ANIMATED textures = ()}}"));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetFrameCount(), 0u);
    vexel::utils::AutoRef<ITexMap> keep(none);
    device->FreeTexMap(none);
    int32_t length = none->WriteToText(nullptr, 0);
    std::string text(static_cast<size_t>(length), '\0');
    none->WriteToText(text.data(), length);
    // An animation without frames must also be written in a form the parser accepts. The map was
    // freed just before, so its name is available again.
    EXPECT_NE(load(text), nullptr) << text;
}

// Separates input that is reported and still loads, such as stray characters and long literals,
// from input that gives no map and an error line.
TEST_F(TexMapText, TokensAndErrors) {
    // Windows line ends: one report per carriage return, and the map loads.
    ITexMap* crlf = load("!!L3TM\r\nTexMap \"crlf\" {\r\n{\r\n}\r\n{ type = LIGHTMAP }\r\n}\r\n");
    ASSERT_NE(crlf, nullptr);
    EXPECT_EQ(log.count("TexMap parser: Error parsing script at line 1.\n"), 1);
    // The text has six lines and so six carriage returns. The search text stops before the number
    // to match the reports of all of them.
    EXPECT_EQ(log.count("TexMap parser: Error parsing script at line "), 6);

    // A nine-digit hex literal keeps its first eight digits.
    auto* hex = dynamic_cast<IAnimatedTexMap*>(
        load("!!L3TM TexMap \"hex\" {{ interval = 0x1FFFFFFFF }{ type = ANIMATED textures = ((\"f\", 0x10)) }}"));
    ASSERT_NE(hex, nullptr);
    // The ninth digit is dropped from the end: 0x1FFFFFFFF becomes 0x1FFFFFFF. Keeping the low 32
    // bits would have given 0xFFFFFFFF instead.
    EXPECT_EQ(hex->interval, 0x1FFFFFFFu);
    EXPECT_EQ(log.count("Warning: Hex literal too large, truncated to 32bits.\n"), 1);

    // TexMapX scans as "TexMap" and an unknown character, which is reported
    // and skipped.
    EXPECT_NE(load("!!L3TM\nTexMapX \"x\" {{}{type = LIGHTMAP}}"), nullptr);
    // One of the two reports comes from the second line of the "crlf" text above, the other from
    // the X here.
    EXPECT_EQ(log.count("TexMap parser: Error parsing script at line 2.\n"), 2);

    // Comments run to the line end.
    EXPECT_NE(load("!!L3TM # header\nTexMap \"comment\" { # here\n{}{type = LIGHTMAP}}"), nullptr);

    // A text that must be refused, with the line on which the parser must report it.
    struct Bad {
        const char* text;
        int32_t line;
    };
    const Bad bad[] = {
        // "texture" where the kind needs "textures".
        {"!!L3TM TexMap \"t1\" {{}{type = ANIMATED texture = \"x\"}}", 1},
        {"!!L3TM TexMap \"t2\" {{}{type = NORMAL textures = ((\"x\", 1))}}", 1},
        {"!!L3TM TexMap \"t4\" {{ transform = { rotation { {type=STEP repeat=LOOPED keypoints=((0,1))}"
         "{type=STEP repeat=LOOPED keypoints=((0,1))}{type=STEP repeat=LOOPED keypoints=((0,1))} } } }"
         "{type = LIGHTMAP}}",
         1},
        {"!!L3TM TexMap \"t5\" {{ transform = { scale { {type=STEP repeat=LOOPED keypoints=((0,1))}"
         "{type=STEP repeat=LOOPED keypoints=((0,1))}{type=STEP repeat=LOOPED keypoints=((0,1))}"
         "{type=STEP repeat=LOOPED keypoints=((0,1))} } } }{type = LIGHTMAP}}",
         1},
        // A curve item twice, or one missing.
        {"!!L3TM TexMap \"t6\" {{ transform = { scale { {type=STEP type=STEP keypoints=((0,1))} } } }"
         "{type = LIGHTMAP}}",
         1},
        {"!!L3TM TexMap \"t7\" {\n{\n}\n{\n}\n}", 5},
        {"!!L3TM TexMap \"t8\" {{}{type = NCUBEMAP size = 0}}", 1},
        {"!!L3TM TexMap \"t9\" {{}{type = LIGHTMAP}} }", 1},
        {"!!L3TM TexMap \"t10\" {{ mipmap = 1 }{type = LIGHTMAP}}", 1},
        {"", 1},
    };
    for (const Bad& b : bad) {
        // Set anew for each text, so a line left from the one before cannot pass for a result.
        int32_t line = -1;
        EXPECT_EQ(load(b.text, &line), nullptr) << b.text;
        EXPECT_EQ(line, b.line) << b.text;
    }
    // The four are "crlf", "hex", "x" and "comment". None of the refused texts left a map, not
    // even "t9", whose map is complete before the extra brace makes the text invalid.
    EXPECT_EQ(device->texMaps->GetTexMapCount(), 4u);

    // An existing name parses but creates nothing and leaves the line alone.
    int32_t line = -1;
    // The result is null as for a syntax error, so only the untouched line tells a caller that the
    // text was fine and the name was taken.
    EXPECT_EQ(load("!!L3TM TexMap \"crlf\" {{}{type = LIGHTMAP}}", &line), nullptr);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(device->LoadTexMap(nullptr, &line), nullptr);
    EXPECT_EQ(LoadTexMapText(nullptr, "!!L3TM", &line), nullptr);
}

}  // namespace
}  // namespace ferro::test
