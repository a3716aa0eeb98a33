// The material description: accessors and their change flags, stage edits,
// CopyFrom, and the binary form (round trip, seek, damaged records).
#include <functional>

#include "MaterialTestSupport.h"
#include "glrender/device/RenderTypes.h"

namespace {

using namespace vexel::glrender;
using ferro::test::expectSameDesc;
using ferro::test::MemoryFile;
using ferro::test::streamOver;

// Serializes a description and returns a copy of the bytes, which stays valid after the local file
// is gone.
std::vector<char> bytesOf(const ShaderPassDesc& desc) {
    MemoryFile file;
    EXPECT_TRUE(desc.write(&file));
    return file.bytes();
}

// One named change to a default description; the name appears in the trace when its case fails.
struct Setting {
    const char* what;
    std::function<void(ShaderPassDesc&)> apply;
};

// One case per stored setting, each away from its default.
const std::vector<Setting>& settings() {
    // Built once and shared. The order matters to busyDesc, which applies the whole table to one
    // description: later entries override earlier ones, so the stage count ends at 8 and the name
    // ends empty.
    static const std::vector<Setting> table = {
        {"stage ops and constant",
         [](ShaderPassDesc& d) {
             // Three stages are declared, yet stage 7 gets a constant too: the record holds all
             // eight stages whatever the count says, so it has to survive.
             d.SetNumberStages(3);
             d.SetColorOp(0, TEXTUREOP_LERP, 4 | TEXTUREARGMOD_INVERT, 2, 3 | TEXTUREARGMOD_ALPHAONLY, 4);
             d.SetAlphaOp(2, TEXTUREOP_REPLACE, 2, 0, 0, 2);
             d.SetConst(7, 0.25f, -1.5f, 3e7f, 1e-9f);
         }},
        {"name", [](ShaderPassDesc& d) { d.SetName("glow pass"); }},
        {"empty name", [](ShaderPassDesc& d) { d.SetName(""); }},
        {"stream mask", [](ShaderPassDesc& d) { d.SetStreamMask(0xFFFFFFFFu); }},
        {"stage count", [](ShaderPassDesc& d) { d.SetNumberStages(8); }},
        {"colour mask", [](ShaderPassDesc& d) { d.SetColorMask(false, true, false, false); }},
        {"enables",
         [](ShaderPassDesc& d) {
             // The comma operators just chain calls in one statement; the values are the opposites
             // of the defaults.
             d.SetLightEnable(false), d.SetAlphaEnable(true), d.SetZWriteEnable(false), d.SetZTestEnable(false);
             d.SetAlphaTestEnable(true), d.SetNormalizeNormals(true);
         }},
        {"fog", [](ShaderPassDesc& d) { d.SetNoFog(true), d.EnableOverrideFogColor(true), d.SetFogColor(0.1f, 0.2f, 0.3f); }},
        {"integer states",
         [](ShaderPassDesc& d) {
             d.SetAlphaSrcBlend(13), d.SetAlphaDestBlend(0), d.SetZFunc(7), d.SetCullMode(2);
             d.SetColorMaterial(3), d.SetAlphaFunc(6), d.SetPolygonMode(2);
         }},
        {"alpha ref and line width", [](ShaderPassDesc& d) { d.SetAlphaRef(0.5f), d.SetLineWidth(2.0f); }},
        {"change flags", [](ShaderPassDesc& d) { d.SetAllDirty(), d.reservedFlag = true; }},
        {"programs",
         [](ShaderPassDesc& d) {
             d.SetVertexProgram("vp"), d.SetVertexProgramEnable(true), d.SetFragmentProgram("fp");
             d.SetRegisterCombiners("rc"), d.SetRegisterCombinersEnable(true), d.SetFragmentProgramEnable(true);
         }},
        {"material",
         [](ShaderPassDesc& d) {
             // One component in each of the four colours, at a different index each time, so
             // swapped colours or shifted components show up.
             Material m;
             m._Diffuse[2] = 0.5f, m._Specular[0] = 1.0f, m._Ambient[3] = 0.0f, m._Emission[1] = 0.75f;
             m._fShiness = 12.0f;
             d.SetMaterial(m);
         }},
        {"blend colour curves",
         [](ShaderPassDesc& d) {
             // SetBlendColor leaves a key at time 0 in each channel. The two inserts then give red
             // three keys at -500, 0 and 100000, which covers negative times and curves of unequal
             // length.
             d.SetBlendColor(1.0f, 0.5f, 0.5f, 1.0f);
             auto* red = d.BlendColor().GetDynamicValue(0);
             red->InsertKey(-500, 2.0f).InsertKey(100000, -3.0f);
             red->_nInterpType = 2, red->_nRepeatMode = 1;
         }},
        {"diffuse colour curves",
         [](ShaderPassDesc& d) {
             d.DiffuseColor().GetDynamicValue(3)->InsertKey(7, 0.125f);
             // This channel has a repeat mode but no key, so the modes have to be stored for an
             // empty curve as well.
             d.DiffuseColor().GetDynamicValue(1)->_nRepeatMode = 2;
         }},
    };
    return table;
}

// Writes each case, reads it into a fresh description and compares the fields, change flags
// included. A fresh target matters because absent strings leave the target's own strings in place.
TEST(ShaderPassDescBinary, EverySettingSurvivesWriteAndRead) {
    for (const auto& setting : settings()) {
        SCOPED_TRACE(setting.what);
        ShaderPassDesc source;
        setting.apply(source);
        std::vector<char> bytes = bytesOf(source);
        auto stream = streamOver(bytes);
        ShaderPassDesc target;
        ASSERT_TRUE(target.read(&stream));
        // The read has to use up the record exactly; leftover bytes would put whatever is stored
        // next out of step.
        EXPECT_EQ(stream.position, stream.size);
        expectSameDesc(source, target);

        // Seek runs over the same bytes on its own stream and has to stop where read stopped.
        auto skipped = streamOver(bytes);
        ASSERT_TRUE(ShaderPassDesc::seek(&skipped));
        EXPECT_EQ(skipped.position, stream.position);
    }
}

TEST(ShaderPassDescBinary, LayoutOfADefaultDescription) {
    const std::vector<char> bytes = bytesOf(ShaderPassDesc());
    // 8 stages, a 1-byte absent name, items 3-8 (68 bytes), 9 flag bytes,
    // three absent strings, the material and eight empty curves.
    EXPECT_EQ(bytes.size(), 8u * 56 + 1 + 68 + 9 + 3 + 68 + 8 * 12);
    // The stream mask follows the name byte; it is little-endian.
    EXPECT_EQ(static_cast<uint8_t>(bytes[449]), 0x03);
    // The mask takes bytes 449 to 452, because the eight stages fill 8 * 56 = 448 bytes and the
    // absent name one more. Its lowest byte comes first and its highest, 0x80, last.
    EXPECT_EQ(static_cast<uint8_t>(bytes[452]), 0x80);

    ShaderPassDesc named;
    named.SetName("ab");
    const std::vector<char> withName = bytesOf(named);
    EXPECT_EQ(withName.size(), bytes.size() + 4 + 3);  // length 3 includes the NUL
    // The presence byte stays at 448, so the four length bytes start at 449 and the characters at
    // 453: 'a', 'b', then the NUL at 455.
    EXPECT_EQ(withName[449], 3);
    EXPECT_EQ(withName[455], '\0');
}

// An absent string in the record means no change rather than null. Reading into a used description
// therefore mixes old names with the new values.
TEST(ShaderPassDescBinary, AbsentStringsKeepWhatTheTargetHolds) {
    std::vector<char> bytes = bytesOf(ShaderPassDesc());
    auto stream = streamOver(bytes);
    ShaderPassDesc target;
    target.SetName("kept");
    target.SetVertexProgram("vp");
    target.SetEffect("fx");
    ASSERT_TRUE(target.read(&stream));
    EXPECT_STREQ(target.GetName(), "kept");
    EXPECT_STREQ(target.GetVertexProgram(), "vp");
    EXPECT_STREQ(target.GetEffect(), "fx");
}

// A full record: every string present and keys in every curve, so that each
// kind of item is cut somewhere.
ShaderPassDesc busyDesc() {
    // After the loop the name is present but empty, which is still a stored string of length 1.
    // The last loop gives each diffuse curve a key; the blend curves already have theirs from the
    // table.
    ShaderPassDesc d;
    for (const auto& setting : settings()) setting.apply(d);
    for (int c = 0; c < 4; ++c) d.DiffuseColor().GetDynamicValue(c)->InsertKey(c, 1.0f);
    return d;
}

// Read has to be all or nothing. The prefixes cover each position in the record, and after a
// failure the target must still have its own name and stage count.
TEST(ShaderPassDescBinary, EveryCutFailsCleanlyAndChangesNothing) {
    const std::vector<char> whole = bytesOf(busyDesc());
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
        auto stream = streamOver(bytes);
        ShaderPassDesc target;
        target.SetName("before");
        EXPECT_FALSE(target.read(&stream)) << "cut at " << cut;
        EXPECT_STREQ(target.GetName(), "before") << "cut at " << cut;
        // The record holds a count of 8, so a partly applied read would be visible as a value
        // other than 0.
        EXPECT_EQ(target.GetNumberStages(), 0) << "cut at " << cut;
        auto skipped = streamOver(bytes);
        EXPECT_FALSE(ShaderPassDesc::seek(&skipped)) << "cut at " << cut;
    }
}

// Damages one byte at a time. Many of these records still read, so the test does not demand
// failure; it demands that the stream stays inside its size and that read and seek agree.
TEST(ShaderPassDescBinary, FlippedBytesNeverReadOutsideTheRecord) {
    const std::vector<char> whole = bytesOf(busyDesc());
    for (size_t at = 0; at < whole.size(); ++at) {
        // The three masks invert the whole byte, its top bit and its bottom bit. In a length field
        // that gives huge, negative and off-by-one values.
        for (uint8_t mask : {0xFF, 0x80, 0x01}) {
            std::vector<char> bytes = whole;
            // The XOR is computed as int, and the cast brings it back to one byte.
            bytes[at] = static_cast<char>(bytes[at] ^ mask);
            auto stream = streamOver(bytes);
            ShaderPassDesc target;
            const bool read = target.read(&stream);
            auto skipped = streamOver(bytes);
            const bool sought = ShaderPassDesc::seek(&skipped);
            EXPECT_LE(stream.position, stream.size);
            // A record that reads skips the same bytes (the stage count is
            // only checked by read).
            if (read) {
                EXPECT_TRUE(sought) << "byte " << at;
                EXPECT_EQ(skipped.position, stream.position) << "byte " << at;
            }
            // A name taken from a damaged record must still end in a NUL within reach, so its
            // length has to be below the record's size.
            if (read && target.GetName() != nullptr) {
                EXPECT_LT(std::strlen(target.GetName()), bytes.size());
            }
        }
    }
}

TEST(ShaderPassDescBinary, StageCountBeyondEightIsRefused) {
    ShaderPassDesc source;
    // Written straight to the field because SetNumberStages would hold the value at 8. Write
    // stores the 9 unchecked, and read is the side that refuses it.
    source.stageCount = 9;
    std::vector<char> bytes = bytesOf(source);
    auto stream = streamOver(bytes);
    ShaderPassDesc target;
    EXPECT_FALSE(target.read(&stream));
    EXPECT_EQ(target.GetNumberStages(), 0);
}

// Pins the sizes that the record's offsets rest on: an operation is five 4-byte values, 20 bytes;
// a stage is four constants and two operations, 16 + 2 * 20 = 56; a material is four colours and
// the shininess, 4 * 16 + 4 = 68.
TEST(ShaderPassDescBinary, PartsHaveTheirFixedSizes) {
    // Wraps the write and seek of each type behind one signature so that a single loop can check
    // them together.
    struct Case {
        std::function<bool(MemoryFile&)> write;
        std::function<bool(vexel::kernel::StreamBuffer*)> seek;
        size_t size;
    };
    const Case cases[] = {
        {[](MemoryFile& f) { return ShaderOpInfo().write(&f); }, ShaderOpInfo::seek, 20},
        {[](MemoryFile& f) { return TextureUnit().write(&f); }, TextureUnit::seek, 56},
        {[](MemoryFile& f) { return Material().write(&f); }, Material::seek, 68},
    };
    for (const auto& c : cases) {
        MemoryFile file;
        ASSERT_TRUE(c.write(file));
        EXPECT_EQ(file.bytes().size(), c.size);
        // Adds a byte that seek must leave alone. The stream is made afterwards because push_back
        // may move the storage.
        file.bytes().push_back(0);
        auto stream = streamOver(file.bytes());
        EXPECT_TRUE(c.seek(&stream));
        EXPECT_EQ(stream.position, c.size);
        // One byte below the fixed size is the closest miss, and seek has to refuse it.
        file.bytes().resize(c.size - 1);
        auto shortStream = streamOver(file.bytes());
        EXPECT_FALSE(c.seek(&shortStream));
    }
    TextureUnit unit;
    unit.SetConst(1, 2, 3, 4);
    unit.SetAlphaOp(TEXTUREOP_DOT3, 1, 2, 3, 2);
    MemoryFile file;
    unit.write(&file);
    auto stream = streamOver(file.bytes());
    TextureUnit back;
    ASSERT_TRUE(back.read(&stream));
    // The constants go in as red, green, blue, alpha, so the third argument comes back as blue.
    EXPECT_EQ(back.GetConstB(), 3.0f);
    EXPECT_EQ(back.GetAlphaOp().operation, TEXTUREOP_DOT3);
}

TEST(ShaderPassDesc, StageEdits) {
    ShaderPassDesc d;
    for (int i = 0; i < 8; ++i) d.AddStage();
    d.SetConst(7, 1, 1, 1, 1);
    // The ninth AddStage is ignored, and the count stays at 8.
    d.AddStage();
    EXPECT_EQ(d.GetNumberStages(), 8);

    ShaderPassDesc three;
    for (int i = 0; i < 3; ++i) {
        // Each stage's red constant is its own index, so the values checked later show which stage
        // ended up where.
        three.AddStage();
        three.SetConst(i, static_cast<float>(i), 0, 0, 0);
    }
    // Indices one below and one above the valid 0 to 2 are ignored.
    three.DeleteStage(-1);
    three.DeleteStage(3);
    EXPECT_EQ(three.GetNumberStages(), 3);
    // Clears the flag that the edits above have set, so the later check proves that DeleteStage
    // sets it again.
    three.SetStateDirty(false);
    three.DeleteStage(0);
    EXPECT_EQ(three.GetNumberStages(), 2);
    // Deleting stage 0 shifts the later stages down: red values 0, 1, 2 become 1, 2, 2.
    EXPECT_EQ(three.GetConst(0)[0], 1.0f);
    EXPECT_EQ(three.GetConst(1)[0], 2.0f);
    EXPECT_EQ(three.GetConst(2)[0], 2.0f);  // the vacated stage keeps its content
    EXPECT_TRUE(three.IsStateDirty());
    EXPECT_TRUE(three.HasTransformChanged());
}

// Setters with a bad stage index do nothing and leave the change flags alone, while getters answer
// with defaults instead of failing.
TEST(ShaderPassDesc, StageIndicesOutsideTheEightAreRefused) {
    ShaderPassDesc d;
    d.SetColorOp(8, TEXTUREOP_ADD, 0, 0, 0, 1);
    d.SetConst(-1, 1, 1, 1, 1);
    EXPECT_FALSE(d.IsStateDirty());
    EXPECT_FALSE(d.HasConstChanged());
    // A write through an out-of-range unit must not stick: the next access to the same index still
    // reads 0.
    d.TexUnit(9).SetConst(5, 5, 5, 5);
    EXPECT_EQ(d.TexUnit(9).GetConstR(), 0.0f);
    int op = -1;
    // For a stage that does not exist the getter reports the default operation, MODULATE, with its
    // two arguments, and tolerates null for the outputs not wanted.
    EXPECT_EQ(d.GetAlphaOp(100, &op, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(op, TEXTUREOP_MODULATE);
    // A count that is too large is held at 8, not refused.
    d.SetNumberStages(12);
    EXPECT_EQ(d.GetNumberStages(), 8);
}

// The getter's return value is the number of arguments the operation takes, derived from the
// operation alone: three arguments are set in each case, yet the result runs from 0 to 3. Null
// output pointers are skipped.
TEST(ShaderPassDesc, ArgumentCountsAndNullTolerantGetters) {
    const std::pair<int, int> cases[] = {{TEXTUREOP_MODULATE, 2}, {TEXTUREOP_REPLACE, 1}, {TEXTUREOP_LERP, 3},
                                         {TEXTUREOP_DISABLE, 0}, {TEXTUREOP_DOT3, 2},    {TEXTUREOP_MULADD, 0}};
    for (auto [op, count] : cases) {
        TextureUnit unit;
        unit.SetColorOp(op, 1, 2, 3, 1);
        EXPECT_EQ(unit.GetColorOp(nullptr, nullptr, nullptr, nullptr, nullptr), count) << op;
    }
    ShaderPassDesc d;
    d.GetColorMask(nullptr, nullptr, nullptr, nullptr);
    bool g = false;
    d.GetColorMask(nullptr, &g, nullptr, nullptr);
    EXPECT_TRUE(g);
}

TEST(ShaderPassDesc, ChangeFlagsFollowTheSetters) {
    struct Case {
        const char* what;
        std::function<void(ShaderPassDesc&)> apply;
        // The flags expected after the setter, which runs on a new description whose flags start
        // out clear.
        bool state, constant, lighting;
    };
    const Case cases[] = {
        {"cull", [](ShaderPassDesc& d) { d.SetCullMode(2); }, true, false, false},
        {"const", [](ShaderPassDesc& d) { d.SetConst(0, 1, 1, 1, 1); }, false, true, false},
        {"material", [](ShaderPassDesc& d) { d.SetMaterial(Material()); }, false, false, true},
        {"colour material", [](ShaderPassDesc& d) { d.SetColorMaterial(1); }, true, false, true},
        {"normalize", [](ShaderPassDesc& d) { d.SetNormalizeNormals(true); }, true, false, true},
        {"null vertex program", [](ShaderPassDesc& d) { d.SetVertexProgram(nullptr); }, true, false, false},
        {"effect", [](ShaderPassDesc& d) { d.SetEffect("e"); }, false, false, false},
        {"fog", [](ShaderPassDesc& d) { d.SetNoFog(true); }, false, false, false},
        {"blend colour", [](ShaderPassDesc& d) { d.SetBlendColor(1, 1, 1, 1); }, false, false, false},
    };
    // Some setters raise two flags: the colour material and normalize switches affect both state
    // and lighting. Effect, fog and blend colour raise none of these three, so code that relies on
    // the flags will not notice such edits.
    for (const auto& c : cases) {
        ShaderPassDesc d;
        c.apply(d);
        EXPECT_EQ(d.IsStateDirty(), c.state) << c.what;
        EXPECT_EQ(d.HasConstChanged(), c.constant) << c.what;
        EXPECT_EQ(d.HasLightingChanged(), c.lighting) << c.what;
    }
}

TEST(ShaderPassDesc, NamesAreOwnedCopies) {
    ShaderPassDesc d;
    d.SetName("pass");
    // Passes the description its own string, so the setter must not free the old copy before it
    // has taken the new one.
    d.SetName(d.GetName());
    EXPECT_STREQ(d.GetName(), "pass");
    d.SetVertexProgram("vp");
    d.SetVertexProgram(nullptr);
    EXPECT_EQ(d.GetVertexProgram(), nullptr);
    char buffer[] = "temp";
    d.SetTechnique(buffer);
    // Changing the caller's buffer must not reach the stored name.
    buffer[0] = 'X';
    EXPECT_STREQ(d.GetTechnique(), "temp");
}

// The source has fog, an override colour, an effect and the reserved flag set, so the checks can
// tell a skipped field from one that was equal by default. The target ends with its change flags
// raised whatever the source held, except the reserved one.
TEST(ShaderPassDesc, CopyFromLeavesFogEffectAndFlagsOut) {
    ShaderPassDesc source = busyDesc();
    source.SetEffect("fx");
    source.SetTechnique("t");
    ShaderPassDesc target;
    target.CopyFrom(source);
    expectSameDesc(source, target, /*withFlags=*/false, /*withFog=*/false);
    EXPECT_FALSE(target.GetNoFog());
    EXPECT_FALSE(target.OverrideFogColorEnabled());
    EXPECT_EQ(target.GetEffect(), nullptr);
    EXPECT_TRUE(target.IsStateDirty() && target.HasStateChanged() && target.HasConstChanged() &&
                target.HasTransformChanged() && target.HasLightingChanged());
    EXPECT_FALSE(target.reservedFlag);

    // Copying onto itself must keep the strings and curves, and the copy constructor has to give
    // the same common fields.
    target.CopyFrom(target);
    expectSameDesc(source, target, false, false);
    ShaderPassDesc copied(source);
    expectSameDesc(source, copied, false, false);
}

// The earlier key at time 50 has to go, leaving one key at time 0 with step interpolation in each
// channel. The repeat mode is not reset, so channel 2 keeps its 1.
TEST(ShaderPassDesc, SetBlendColorGivesOneStepKeyPerChannel) {
    ShaderPassDesc d;
    d.BlendColor().GetDynamicValue(1)->InsertKey(50, 9.0f);
    d.BlendColor().GetDynamicValue(2)->_nRepeatMode = 1;
    d.SetBlendColor(1.0f, 0.5f, 0.5f, 1.0f);
    const float expected[4] = {1.0f, 0.5f, 0.5f, 1.0f};
    for (int c = 0; c < 4; ++c) {
        const auto* curve = d.BlendColor().GetDynamicValue(c);
        ASSERT_EQ(curve->GetKeyCount(), 1);
        EXPECT_EQ(curve->keys()[0].time, 0);
        EXPECT_EQ(curve->keys()[0].value, expected[c]);
        EXPECT_EQ(curve->_nInterpType, 0);
    }
    EXPECT_EQ(d.BlendColor().GetDynamicValue(2)->_nRepeatMode, 1);
    // There are four channels, 0 to 3; asking for the next one gives null.
    EXPECT_EQ(d.BlendColor().GetDynamicValue(4), nullptr);
}

}  // namespace
