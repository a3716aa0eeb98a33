// The texture base: render-target bracket, cube maps from images, the
// normalization cube's texels, face names, the binary record (names as
// stored, reading known and new textures, skipping, cut records), the
// normal map from a height map, and the manager's dirty set on the
// injected kernel clock.
#include "TextureTestSupport.h"

using namespace vexel::glrender;
using ferro::test::MemoryFile;
using ferro::test::RecordingTexture;

namespace ferro::test {
namespace {

class Textures : public TextureTest {};

// The bracket is a one-way state: a second BeginRender is refused until EndRender closes the
// first, and the refusal leaves the open bracket usable. The last call opens it again, which shows
// that EndRender restores the starting state fully.
TEST_F(Textures, RenderBracketNeedsTheRenderTargetFlagAndNoOpenBracket) {
    RecordingTexture* plain = makeTexture("plain", TEXFLAG_TEX2D);
    EXPECT_FALSE(plain->BeginRender());
    EXPECT_EQ(log.count("[ITexture::BeginRender] Not a rendertarget.\n"), 1);

    RecordingTexture* target = makeTexture("target", TEXFLAG_TEX2D | TEXFLAG_RENDERTARGET);
    EXPECT_TRUE(target->BeginRender());
    EXPECT_FALSE(target->BeginRender());
    EXPECT_EQ(log.count("[ITexture::BeginRender] Already activated for rendering.\n"), 1);
    target->EndRender();
    EXPECT_FALSE(target->IsRenderActive());
    EXPECT_TRUE(target->BeginRender());
}

TEST_F(Textures, CubeMapFromSixImages) {
    // Each image is 2 x 2 RGB8, so 2 * 2 * 3 = 12 bytes. Only the first byte is set and the rest
    // are zero, so that byte alone tells which source image reached which face.
    const uint8_t pixels[6][12] = {{1}, {2}, {3}, {4}, {5}, {6}};
    const void* images[6] = {pixels[0], pixels[1], pixels[2], pixels[3], pixels[4], pixels[5]};

    // The flag is checked before the images are looked at.
    RecordingTexture* flat = makeTexture("flat", TEXFLAG_TEX2D);
    EXPECT_FALSE(flat->GenCubeMap(nullptr, 2, 2, PIXEL_RGB8));
    EXPECT_EQ(log.count("[ITexture::GenCubeMap] Not a cube map texture.\n"), 1);

    RecordingTexture* cube = makeTexture("cube", TEXFLAG_CUBEMAP);
    EXPECT_FALSE(cube->GenCubeMap(nullptr, 2, 2, PIXEL_RGB8));
    EXPECT_EQ(log.count("[ITexture::GenCubeMap] Invalid arguments: 0x00000000.\n"), 1);
    const void* withHole[6] = {pixels[0], pixels[1], nullptr, pixels[3], pixels[4], pixels[5]};
    EXPECT_FALSE(cube->GenCubeMap(withHole, 2, 2, PIXEL_RGB8));
    // The pattern stops after "0x" because the pointer printed for the array with a hole differs
    // from run to run. It matches the null-array message above as well, hence 2 and not 1.
    EXPECT_EQ(log.count("[ITexture::GenCubeMap] Invalid arguments: 0x"), 2);
    // Width 2 and height 4 are both valid sizes on their own; it is the non-square pair that must
    // be refused, since the faces of a cube map are square.
    EXPECT_FALSE(cube->GenCubeMap(images, 2, 4, PIXEL_RGB8));
    EXPECT_EQ(log.count("[ITexture::GenCubeMap] Invalid images.\n"), 1);
    // Every refusal so far must come before the first upload. A check made inside the upload loop
    // would have left faces 0 and 1 here for the array whose third image is null.
    EXPECT_TRUE(cube->uploads.empty());

    ASSERT_TRUE(cube->GenCubeMap(images, 2, 2, PIXEL_RGB8));
    ASSERT_EQ(cube->uploads.size(), 6u);
    for (uint32_t f = 0; f < 6; ++f) {
        // The recorder takes the face from the texture's current face at the moment of the upload,
        // so this checks that GenCubeMap selects the face before it loads the pixels, and goes
        // through them in order.
        EXPECT_EQ(cube->uploads[f].face, f);
        EXPECT_EQ(cube->uploads[f].pixels[0], f + 1);
    }

    // A failure on face 3 stops there, after faces 0 to 2.
    RecordingTexture* failing = makeTexture("failing", TEXFLAG_CUBEMAP);
    // The recorder compares this with the number of uploads already kept: three succeed, the
    // fourth call finds size 3 and is refused without being recorded.
    failing->failUploadAt = 3;
    EXPECT_FALSE(failing->GenCubeMap(images, 2, 2, PIXEL_RGB8));
    EXPECT_EQ(failing->uploads.size(), 3u);
}

TEST_F(Textures, NormalizationCubeTexels) {
    RecordingTexture* cube = makeTexture("ncm", TEXFLAG_CUBEMAP);
    ASSERT_TRUE(cube->GenNormalizationCubeMap(1));
    ASSERT_EQ(cube->uploads.size(), 6u);
    // A single texel per face points along the face's axis.
    const uint8_t axis[6][3] = {{255, 128, 128}, {1, 128, 128}, {128, 255, 128},
                                {128, 1, 128},   {128, 128, 255}, {128, 128, 1}};
    // A component v is stored as 127 * v + 128, so 1 becomes 255, 0 becomes 128 and -1 becomes 1.
    // The byte 0 does not occur for a unit vector.
    for (uint32_t f = 0; f < 6; ++f) {
        const auto& upload = cube->uploads[f];
        EXPECT_EQ(upload.face, f);
        EXPECT_EQ(upload.width, 1);
        EXPECT_EQ(upload.format, PIXEL_RGB8);
        ASSERT_EQ(upload.pixels.size(), 3u);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(upload.pixels[c], axis[f][c]) << "face " << f << " channel " << c;
    }

    // Size 4: texel (0, 0) of +X is the direction (1, 0.75, 0.75) normalised;
    // the corners of every face lean towards its neighbours symmetrically.
    RecordingTexture* four = makeTexture("ncm4", TEXFLAG_CUBEMAP);
    ASSERT_TRUE(four->GenNormalizationCubeMap(4));
    const auto& px = four->uploads[0].pixels;
    // 4 * 4 texels of 3 bytes. Texel (x, y) starts at (y * 4 + x) * 3, so (0, 0) is at 0 and (3,
    // 3) is at 45.
    ASSERT_EQ(px.size(), 48u);
    // The length is sqrt(2.125), so inv is about 0.686. The major axis gives 127 * 0.686 + 128 =
    // 215.1, stored as 215; 0.75 gives 193.3, stored as 193; -0.75 gives 62.7, stored as 62. The
    // cast cuts the fraction off, so rounding to nearest would fail on the last one.
    const float inv = 1.0f / std::sqrt(1.0f + 0.75f * 0.75f * 2.0f);
    EXPECT_EQ(px[0], static_cast<uint8_t>(static_cast<int>(127.0f * inv + 128.0f)));
    EXPECT_EQ(px[1], static_cast<uint8_t>(static_cast<int>(127.0f * 0.75f * inv + 128.0f)));
    EXPECT_EQ(px[2], static_cast<uint8_t>(static_cast<int>(127.0f * 0.75f * inv + 128.0f)));
    // Texel (3, 3) of +X: (1, -0.75, -0.75).
    EXPECT_EQ(px[45 + 1], static_cast<uint8_t>(static_cast<int>(-127.0f * 0.75f * inv + 128.0f)));
    // Every texel of every face has unit length within the byte rounding.
    for (const auto& upload : four->uploads) {
        for (size_t i = 0; i < upload.pixels.size(); i += 3) {
            float length = 0.0f;
            for (int c = 0; c < 3; ++c) {
                // Undoes the storing formula: 255 goes back to 1, 128 to 0 and 1 to -1.
                const float v = (static_cast<float>(upload.pixels[i + c]) - 128.0f) / 127.0f;
                length += v * v;
            }
            // Truncation loses less than 1/127 in each channel, so the decoded vector is off by
            // less than sqrt(3)/127, about 0.014. The tolerance of 0.02 covers that but not a
            // vector left without normalisation.
            EXPECT_NEAR(std::sqrt(length), 1.0f, 0.02f);
        }
    }

    // A failing upload ends the fill with false.
    RecordingTexture* broken = makeTexture("broken", TEXFLAG_CUBEMAP);
    // Faces 0 and 1 are kept and the third upload is refused, so a count of 2 shows that the fill
    // did not go on to the later faces.
    broken->failUploadAt = 2;
    EXPECT_FALSE(broken->GenNormalizationCubeMap(2));
    EXPECT_EQ(broken->uploads.size(), 2u);
}

TEST_F(Textures, FaceNamesAreRangeChecked) {
    RecordingTexture* texture = makeTexture("faces", TEXFLAG_CUBEMAP);
    EXPECT_EQ(texture->GetFaceImageName(0), nullptr);
    texture->SetFaceImageName(5, "neg_z.png");
    EXPECT_STREQ(texture->GetFaceImageName(5), "neg_z.png");
    // Six is the first index past the faces 0 to 5. The write is logged and dropped; the reads of
    // 6 and 0xFFFFFFFF just give null and must not add to the logged count of 1.
    texture->SetFaceImageName(6, "outside.png");
    EXPECT_EQ(texture->GetFaceImageName(6), nullptr);
    EXPECT_EQ(texture->GetFaceImageName(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(log.count("[ITexture::SetFaceImageName] Invalid face: 6.\n"), 1);
    // An empty name clears the face: it reads back as null, the same as a face that was not given
    // a name, and not as an empty string.
    texture->SetFaceImageName(5, "");
    EXPECT_EQ(texture->GetFaceImageName(5), nullptr);
}

// The record of a texture as the binary form stores it.
std::vector<char> record(ITexture* texture) {
    MemoryFile file;
    EXPECT_TRUE(texture->WriteBinary(&file));
    return file.bytes();
}

// Reads one length-prefixed string and moves the offset on to the next field. The stored length
// counts the terminating zero, so "cut.png" takes 4 + 8 bytes. The text is read up to that zero,
// while the step uses the stated length, so a wrong length shows up in the fields after it.
std::string storedName(const std::vector<char>& bytes, size_t& at) {
    uint32_t length;
    std::memcpy(&length, bytes.data() + at, 4);
    std::string text(bytes.data() + at + 4);
    at += 4 + length;
    return text;
}

TEST_F(Textures, WrittenNamesTakeTheirStoredSpellingButTheTextureKeepsItsOwn) {
    struct Case {
        const char* name;
        const char* face0;
        const char* face1;
        const char* storedName;
        const char* storedFace0;
        const char* storedFace1;
    };
    // Rows one and four carry the $LM- marker: the stored name loses the marker and the directory,
    // and face 0 is stored equal to it, in row four even though the texture has no face 0. Without
    // the marker the name stays as it is. Face names trade their last extension for .dds, so
    // "x.y.z" becomes "x.y.dds", and a name without an extension is left alone.
    const Case cases[] = {
        {"lm/$LM-room.tga", "lm/room.tga", "", "room.dds", "room.dds", ""},
        {"walls/brick.png", "walls/brick.png", "noext", "walls/brick.png", "walls/brick.dds", "noext"},
        {"a.b", "a.b.tga", "x.y.z", "a.b", "a.b.dds", "x.y.dds"},
        {"$LM-noext", "", "", "noext", "noext", ""},
    };
    for (const Case& c : cases) {
        RecordingTexture* texture = makeTexture(c.name, TEXFLAG_TEX2D, 8, 4);
        texture->SetFaceImageName(0, c.face0);
        texture->SetFaceImageName(1, c.face1);
        // The record is written twice because writing must not change the texture: if the first
        // pass left converted names behind that alter the record, the second would differ.
        for (int pass = 0; pass < 2; ++pass) {
            const std::vector<char> bytes = record(texture);
            size_t at = 0;
            EXPECT_EQ(storedName(bytes, at), c.storedName) << c.name;
            at += 4;  // flags
            EXPECT_EQ(storedName(bytes, at), c.storedFace0) << c.name;
            EXPECT_EQ(storedName(bytes, at), c.storedFace1) << c.name;
            // The four remaining faces are unnamed, but their fields are still in the record; the
            // calls are made only to move the offset past them.
            for (int f = 2; f < 6; ++f) storedName(bytes, at);
            // What follows the six face names has a fixed size, whatever the names were. A change
            // to the record layout has to change this number too.
            EXPECT_EQ(bytes.size() - at, 21u) << c.name;
        }
        // The live texture keeps its names and stays findable under them.
        EXPECT_STREQ(texture->GetName(), c.name);
        EXPECT_EQ(manager().LookupTexture(c.name), texture);
        // An empty face name reads back as null, so null is turned into "" before it is compared
        // with the table.
        EXPECT_EQ(texture->GetFaceImageName(0) ? std::string(texture->GetFaceImageName(0)) : "", c.face0);
    }
}

TEST_F(Textures, ReadingAKnownTextureConsumesItsRecordAndTheNextReadsCorrectly) {
    RecordingTexture* known = makeTexture("known.png", TEXFLAG_TEX2D);
    // This texture stays registered, so its record is read only to be passed over. The long face
    // name makes the record's size depend on its content: a reader that stepped over a fixed
    // number of bytes would start the next record in the middle of this one.
    known->SetFaceImageName(1, "a face name that a fixed skip would miss.png");
    RecordingTexture* other = makeTexture("sky", TEXFLAG_CUBEMAP);
    for (uint32_t f = 0; f < 6; ++f) other->SetFaceImageName(f, ("sky" + std::to_string(f) + ".jpg").c_str());
    MemoryFile file;
    ASSERT_TRUE(known->WriteBinary(&file));
    ASSERT_TRUE(other->WriteBinary(&file));
    RecordingTexture* flatOne = makeTexture("flat.tga", TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
    flatOne->SetFaceImageName(0, "flat.tga");
    // A 2D texture with a name on face 3 as well. The record stores it, but creation must use the
    // file of face 0 alone.
    flatOne->SetFaceImageName(3, "stray.tga");
    ASSERT_TRUE(flatOne->WriteBinary(&file));
    const size_t total = file.bytes().size();

    // Forget the two last ones: they are created from their records.
    manager().FreeTexture(other);
    manager().FreeTexture(flatOne);
    auto stream = streamOver(file.bytes());
    // The name is found in the table, so the existing object comes back and nothing is created.
    // The directory is given without a closing slash here and with one in the next call; both must
    // lead to paths with a single slash between directory and file.
    EXPECT_EQ(ReadTexture(&stream, "/game/skins", 7), known);
    ITexture* sky = ReadTexture(&stream, "/game/skins/", 7);
    ASSERT_NE(sky, nullptr);
    ITexture* flat = ReadTexture(&stream, "/game/skins", 7);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(stream.position, total);
    // Three records were read but only two textures created, in the order of their records. That
    // is why index 0 is the sky and index 1 the flat one.
    ASSERT_EQ(manager().created.size(), 2u);
    const auto& cube = manager().created[0];
    EXPECT_EQ(cube.name, "sky");
    EXPECT_EQ(cube.type, TextureDesc::CUBEMAP);
    EXPECT_EQ(cube.loadParameter, 7);
    ASSERT_EQ(cube.files.size(), 6u);
    // The .jpg of the live face name was turned into .dds when the record was written; the base
    // directory is put in front on reading.
    EXPECT_EQ(cube.files[0], "/game/skins/sky0.dds");
    EXPECT_EQ(cube.files[5], "/game/skins/sky5.dds");
    const auto& single = manager().created[1];
    EXPECT_EQ(single.type, TextureDesc::TEX2D);
    ASSERT_EQ(single.files.size(), 1u);
    EXPECT_EQ(single.files[0], "/game/skins/flat.dds");
    EXPECT_STREQ(flat->getBaseDir(), "/game/skins");

    // Skipping consumes exactly the same bytes.
    stream.position = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(SkipTexture(&stream));
    EXPECT_EQ(stream.position, total);
}

TEST_F(Textures, CutAndCorruptTextureRecordsFailCleanly) {
    RecordingTexture* texture = makeTexture("cut.png", TEXFLAG_TEX2D);
    texture->SetFaceImageName(0, "cut.png");
    const std::vector<char> whole = record(texture);
    // The texture has to leave the table first. While its name is known, a read can hand back the
    // existing object, and the null checks below would not show whether the record was refused.
    manager().FreeTexture(texture);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto stream = streamOver(bytes);
        // Every length from 0 to one byte short of the whole record is tried, so each field is cut
        // at its start and in its middle. Skipping and reading must both notice, including a cut
        // in the last bytes, after all names were read.
        EXPECT_FALSE(SkipTexture(&stream)) << cut;
        stream.position = 0;
        EXPECT_EQ(ReadTexture(&stream, "/game", 0), nullptr) << cut;
    }
    // None of the cut records got as far as creating a texture, so the whole record is read before
    // the device is asked for one.
    EXPECT_TRUE(manager().created.empty());

    // A name length beyond the bytes left, and a zero length.
    for (uint32_t length : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::vector<char> bytes = whole;
        // Replaces the length in front of the name. 0xFFFFFFFF is the telling case: added to the 4
        // bytes of the length field in 32 bits it wraps to 3, so a check on that sum would let it
        // through.
        std::memcpy(bytes.data(), &length, 4);
        auto stream = streamOver(bytes);
        EXPECT_FALSE(SkipTexture(&stream));
        stream.position = 0;
        EXPECT_EQ(ReadTexture(&stream, "/game", 0), nullptr);
    }
    // A stored name whose last byte is not a zero still reads as text of
    // its stated length.
    std::vector<char> bytes = whole;
    // "cut.png" has 7 characters, so its zero is at offset 4 + 7 = 11. With X there, a reader that
    // looked for the zero would run on into the flags; the expected name still has 7 characters
    // because the last stored byte is not part of the text.
    bytes[4 + std::strlen("cut.png")] = 'X';
    auto stream = streamOver(bytes);
    ITexture* read = ReadTexture(&stream, "/game", 0);
    ASSERT_NE(read, nullptr);
    EXPECT_STREQ(read->GetName(), "cut.png");
}

TEST_F(Textures, NormalMapFromAHeightMap) {
    // A 4 x 3 height map rising by 51 per column to the right, flat along y.
    const int w = 4, h = 3;
    std::vector<uint8_t> rgb(w * h * 3), rgba(w * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The height is taken from red for RGB8 and from alpha for RGBA8. All other channels
            // stay 0, so equal results from both calls show that the right channel was read in
            // each.
            rgb[(y * w + x) * 3] = static_cast<uint8_t>(51 * x);
            rgba[(y * w + x) * 4 + 3] = static_cast<uint8_t>(51 * x);
        }
    }
    std::vector<uint8_t> fromRgb(w * h * 3), fromRgba(w * h * 3);
    ASSERT_TRUE(HeightMapToNormalMap(rgb.data(), PIXEL_RGB8, w, h, fromRgb.data()));
    ASSERT_TRUE(HeightMapToNormalMap(rgba.data(), PIXEL_RGBA8, w, h, fromRgba.data()));
    EXPECT_EQ(fromRgb, fromRgba);
    // Inner texels: dx = 102/255 = 0.4, dy = 0; N = normalize(-0.8, 0, 4).
    const float n = 1.0f / std::sqrt(0.64f + 16.0f);
    // n is about 0.245, so x is (1 - 0.196) * 127.5 = 102.5, cut to 102, and z is (1 + 0.981) *
    // 127.5 = 252.5, cut to 252. The flat y gives 127.5 and so 127. The columns 1 and 2 both see
    // 102 between their neighbours, so they agree.
    const uint8_t expected[3] = {static_cast<uint8_t>(static_cast<int>((-0.8f * n + 1.0f) * 127.5f)), 127,
                                 static_cast<uint8_t>(static_cast<int>((4.0f * n + 1.0f) * 127.5f))};
    // Every texel, borders included, is a copy of an inner one here.
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(fromRgb[i * 3 + c], expected[c]) << "texel " << i;
    }
    // With a width of 1 no texel has a neighbour on both sides, and LA8 is not an accepted height
    // format. Both calls must return false.
    EXPECT_FALSE(HeightMapToNormalMap(rgb.data(), PIXEL_RGB8, 1, 3, fromRgb.data()));
    EXPECT_FALSE(HeightMapToNormalMap(rgb.data(), PIXEL_LA8, w, h, fromRgb.data()));
}

TEST_F(Textures, ReleasedTexturesWaitStrictlyLongerThanTheirTimeout) {
    auto& textures = manager();
    RecordingTexture* texture = makeTexture("released.png");
    {
        vexel::utils::AutoRef<ITexture> user(texture);
        g_testNowMs = 5000;
        // The manager takes the texture only while the caller holds the sole reference, so user
        // has to be alive here. The set then adds its own reference, which keeps the texture alive
        // when user goes at the end of the block.
        textures.ReleaseTexture(texture);
    }
    EXPECT_TRUE(textures.IsDirty(texture));
    // The kernel clock counts milliseconds while the release time is kept in seconds: 5000 becomes
    // 5.0.
    EXPECT_FLOAT_EQ(texture->GetReleaseTime(), 5.0f);
    EXPECT_EQ(texture->getRefCount(), 1);

    // The age is 15000 - 5000 = 10000 ms. The entry goes only when its age is greater than the
    // timeout, so one more millisecond decides it.
    g_testNowMs = 15000;  // exactly 10 s later: stays
    textures.CollectDirtyTextures();
    EXPECT_EQ(textures.GetDirtyCount(), 1u);
    EXPECT_EQ(textures.LookupTexture("released.png"), texture);
    g_testNowMs = 15001;
    textures.CollectDirtyTextures();
    EXPECT_EQ(textures.GetDirtyCount(), 0u);
    // Destroyed: its destructor had the device forget the name.
    EXPECT_EQ(textures.LookupTexture("released.png"), nullptr);
    ASSERT_EQ(textures.freed.size(), 1u);
    EXPECT_EQ(textures.freed[0], "released.png");

    // A texture someone else still holds is not taken.
    RecordingTexture* shared = makeTexture("shared.png");
    // Two references make the count 2, so the release below must leave the texture out of the set.
    vexel::utils::AutoRef<ITexture> first(shared), second(shared);
    textures.ReleaseTexture(shared);
    EXPECT_EQ(textures.GetDirtyCount(), 0u);
    textures.ReleaseTexture(nullptr);
}

TEST_F(Textures, ATextureTakenAgainLeavesTheDirtySetAlive) {
    auto& textures = manager();
    RecordingTexture* texture = makeTexture("again.png");
    {
        vexel::utils::AutoRef<ITexture> user(texture);
        textures.ReleaseTexture(texture);
    }
    vexel::utils::AutoRef<ITexture> again(texture);
    // Far beyond the 10 s timeout, so that only the second reference can be the reason the texture
    // survives the collection.
    g_testNowMs += 60000;
    textures.CollectDirtyTextures();
    EXPECT_EQ(textures.GetDirtyCount(), 0u);
    // Leaving the set puts the release time back to 0, so a later release starts a new waiting
    // period. The count of 1 below is the reference of again; the set has given up its own.
    EXPECT_EQ(texture->GetReleaseTime(), 0.0f);
    EXPECT_EQ(texture->getRefCount(), 1);
    EXPECT_EQ(textures.LookupTexture("again.png"), texture);

    // Purging drops every entry at once; the one held elsewhere survives.
    RecordingTexture* lone = makeTexture("lone.png");
    {
        vexel::utils::AutoRef<ITexture> user(lone);
        textures.ReleaseTexture(lone);
        textures.ReleaseTexture(texture);  // count 1: enters
    }
    EXPECT_EQ(textures.GetDirtyCount(), 2u);
    // The clock has not moved since the two releases, so purging does not look at the timeout. It
    // drops the references of the set: lone had no other and is destroyed, while texture is still
    // held by again.
    textures.PurgeTextures();
    EXPECT_EQ(textures.GetDirtyCount(), 0u);
    EXPECT_EQ(textures.LookupTexture("lone.png"), nullptr);
    EXPECT_EQ(textures.LookupTexture("again.png"), texture);
    EXPECT_EQ(texture->GetReleaseTime(), 0.0f);
}

TEST_F(Textures, ManagerTableAndLayers) {
    auto& textures = manager();
    RecordingTexture* a = makeTexture("dup");
    // Built by hand and not through makeTexture, which would register it at once; here the
    // registration under a name already taken is the step to be tested.
    auto* b = dynamic_cast<RecordingTexture*>(vexel::kernel::l3Kernel_CreateObject("RecordingTexture"));
    b->Set("dup", TEXFLAG_TEX2D);
    textures.RegisterTexture(b);  // the first entry stays
    EXPECT_EQ(textures.LookupTexture("dup"), a);
    textures.FreeTexture(b);  // not the entry under the name: nothing
    EXPECT_EQ(textures.LookupTexture("dup"), a);
    EXPECT_EQ(textures.LookupTexture(nullptr), nullptr);
    textures.ActivateTextureLayer(3);
    EXPECT_EQ(textures.GetActiveTextureLayer(), 3);
    // Nothing is checked on the report; it only has to run with a filled table.
    textures.ReportTextures(true);
    textures.FreeAllTextures();
    EXPECT_EQ(textures.GetTextureCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
