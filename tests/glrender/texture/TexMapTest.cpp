// Texture maps: the manager, the binary records of every kind in a stream
// of several (read, skipped, cut at every offset), timing on the injected
// clock and the device's frame count, frames, shared normalization cubes,
// and maps realized from ".texture" files of a host folder and of a pack.
#include <chrono>
#include <thread>

#include "../../vfs/ArchiveTestSupport.h"
#include "TextureTestSupport.h"
#include "glrender/device/DeviceCaps.h"

using namespace vexel::glrender;

namespace ferro::test {

namespace {

// Drives the texture maps through a test device whose texture manager records what is created,
// bound and marked dirty. Most tests allocate maps by name and then check one part of their life:
// records, frame choice, timing, or the way a texture is found. writeAllKinds gives the stream
// tests one record of each kind in a fixed order, and forgetMaps empties the manager between
// reads, because a name still taken makes a read return the existing map. Maps belong to the
// manager, so a test that compares with a freed map must hold its own reference.
class TexMaps : public TextureTest {
protected:
    // A helper that returns a value cannot use ASSERT, so a refused allocation is only reported
    // here and the null goes on to the caller.
    ITexMap* alloc(int32_t kind, const char* name) {
        ITexMap* map = device->AllocTexMap(kind, name);
        EXPECT_NE(map, nullptr) << name;
        return map;
    }
    // The four kinds, filled, written one after the other.
    std::vector<char> writeAllKinds() {
        // The two textures are known to the manager while the records are written, so a later read
        // can find them by name instead of creating them.
        RecordingTexture* brick = makeTexture("walls/brick.png");
        brick->SetFaceImageName(0, "walls/brick.png");
        RecordingTexture* frame0 = makeTexture("fire0.tga");
        frame0->SetFaceImageName(0, "fire0.tga");

        auto* normal = dynamic_cast<INormalTexMap*>(alloc(TEXMAP_NORMAL, "normal"));
        fillCommon(normal, 1);
        normal->SetTexture(brick);
        auto* animated = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "animated"));
        fillCommon(animated, 2);
        animated->SetFrameCount(3);
        animated->SetTexture(0, frame0);
        // Frame 1 has a name but no texture, so its record must bring back an empty frame and not
        // fail.
        animated->SetTextureName(1, "not yet there");
        animated->SetInterval(0, 100);
        // An interval of 0 is stored as 1. The round trip therefore expects 1 for this frame,
        // between the 100 and the 300 of its neighbours.
        animated->SetInterval(1, 0);
        animated->SetInterval(2, 300);
        auto* cube = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "cube"));
        fillCommon(cube, 3);
        ITexMap* lighting = alloc(TEXMAP_LIGHTING, "lighting");
        fillCommon(lighting, 4);

        MemoryFile file;
        // The casts give the list one element type, which the loop needs. The order normal,
        // animated, cube, lighting is relied on by the tests that index the maps they read.
        for (ITexMap* map : {static_cast<ITexMap*>(normal), static_cast<ITexMap*>(animated),
                             static_cast<ITexMap*>(cube), lighting}) {
            EXPECT_TRUE(map->WriteBinary(&file));
        }
        return file.bytes();
    }
    // Works on a partly filled manager too: a name that is not there looks up as null, and
    // FreeTexMap accepts null. The cut test needs this, since it may leave anything from zero to
    // three maps.
    void forgetMaps() {
        for (const char* name : {"normal", "animated", "cube", "lighting"}) {
            device->FreeTexMap(device->LookupTexMap(name));
        }
    }
};

// Refused allocations must log their reason and leave both the existing map and the count as they
// were.
TEST_F(TexMaps, ManagerRefusesNullTakenNamesAndUnknownKinds) {
    EXPECT_EQ(device->AllocTexMap(0, nullptr), nullptr);
    EXPECT_EQ(log.count("[ITexMapManager::AllocTexMap] Invalid arguments: 0, 0x00000000.\n"), 1);
    ITexMap* first = alloc(TEXMAP_NORMAL, "taken");
    // The 7 marks this map, so the checks after the refused second allocation show that it was
    // neither replaced nor reset.
    first->interval = 7;
    EXPECT_EQ(device->AllocTexMap(TEXMAP_ANIMATED, "taken"), nullptr);
    EXPECT_EQ(log.count("[ITexMapManager::AllocTexMap] TexMap <taken> already exists.\n"), 1);
    EXPECT_EQ(device->LookupTexMap("taken"), first);
    EXPECT_EQ(first->interval, 7u);
    // The kinds end below 4, so 4 is the first value past them, and -1 tests the lower side.
    EXPECT_EQ(device->AllocTexMap(4, "four"), nullptr);
    EXPECT_EQ(device->AllocTexMap(-1, "minus"), nullptr);
    EXPECT_EQ(log.count("[ITexMapManager::AllocTexMap] Unknown texmap type: 4.\n"), 1);
    EXPECT_EQ(device->LookupTexMap(nullptr), nullptr);

    // The kinds, their defaults and their device.
    auto* cube = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "ncm"));
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->size, 256u);
    EXPECT_EQ(cube->GetDevice(), device.get());
    EXPECT_EQ(cube->filter[0], static_cast<uint32_t>(FILTER_LINEAR));
    auto* normal = dynamic_cast<INormalTexMap*>(first);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetTextureName(), nullptr);
    ASSERT_NE(alloc(TEXMAP_LIGHTING, "light"), nullptr);
    EXPECT_EQ(log.count("Use LightingTexMap, it should only used for generate lightmap skin for 3dmax plugin.\r\n"), 1);
    // A lighting map is ready at once although it has no texture, so a caller cannot take a true
    // result to mean that GetTexture gives one.
    EXPECT_TRUE(device->LookupTexMap("light")->Realize());
    EXPECT_EQ(device->LookupTexMap("light")->GetTexture(), nullptr);
    // Three maps are left: "taken", "ncm" and "light". The refused calls with null, a taken name
    // and unknown kinds added none.
    EXPECT_EQ(device->texMaps->GetTexMapCount(), 3u);
    device->texMaps->ReportTexMaps(true);
    device->FreeTexMap(nullptr);
    device->FreeTexMap(cube);
    EXPECT_EQ(device->LookupTexMap("ncm"), nullptr);
}

// Reads the same bytes three ways: with all names taken, with no map but all textures known, and
// with one texture gone as well.
TEST_F(TexMaps, EveryKindRoundTripsInAStreamOfRecords) {
    std::vector<char> bytes = writeAllKinds();
    const size_t records = bytes.size();
    const uint32_t marker = 0xFEEDF00D;
    // With bytes behind the last record, a reader that takes too much still succeeds and is caught
    // by the position check, instead of failing at the end of the stream.
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(&marker), reinterpret_cast<const char*>(&marker) + 4);

    // Skipping walks exactly the records.
    auto stream = streamOver(bytes);
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(SkipTexMap(&stream)) << i;
    EXPECT_EQ(stream.position, records);

    // Existing names: the stored records are skipped, the maps returned.
    std::vector<ITexMap*> originals;
    for (const char* name : {"normal", "animated", "cube", "lighting"}) originals.push_back(device->LookupTexMap(name));
    stream.position = 0;
    // The stream must move past each record even when the map exists, or the next read would start
    // in the middle of a record.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadTexMap(&stream, "/game/skins", 0), originals[static_cast<size_t>(i)]);
    EXPECT_EQ(stream.position, records);

    // Keep the originals alive to compare, but out of the manager.
    std::vector<vexel::utils::AutoRef<ITexMap>> kept(originals.begin(), originals.end());
    forgetMaps();
    stream.position = 0;
    std::vector<ITexMap*> read;
    for (int i = 0; i < 4; ++i) {
        // The 3 is the load parameter. It has no effect while the textures are found by name, but
        // shows up below once one has to be created.
        read.push_back(ReadTexMap(&stream, "/game/skins", 3));
        ASSERT_NE(read.back(), nullptr) << i;
        EXPECT_NE(read.back(), originals[static_cast<size_t>(i)]);
        EXPECT_STREQ(read.back()->GetBaseDirectory(), "/game/skins");
        expectSameCommon(read.back(), originals[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(stream.position, records);

    auto* normal = dynamic_cast<INormalTexMap*>(read[0]);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->GetTexture(), manager().LookupTexture("walls/brick.png"));
    EXPECT_STREQ(normal->GetTextureName(), "walls/brick.png");
    EXPECT_EQ(normal->loadState, static_cast<uint32_t>(TEXMAP_LOAD_DONE));
    auto* animated = dynamic_cast<IAnimatedTexMap*>(read[1]);
    ASSERT_NE(animated, nullptr);
    ASSERT_EQ(animated->GetFrameCount(), 3u);
    EXPECT_EQ(animated->GetFrame(0)->interval, 100u);
    // Written from a frame that was set to 0.
    EXPECT_EQ(animated->GetFrame(1)->interval, 1u);
    EXPECT_EQ(animated->GetFrame(2)->interval, 300u);
    EXPECT_EQ(animated->GetFrame(0)->texture.get(), manager().LookupTexture("fire0.tga"));
    EXPECT_FALSE(animated->GetFrame(1)->texture);
    // Existing textures were taken: nothing was created.
    EXPECT_TRUE(manager().created.empty());

    // Unknown textures are created from their records, against the base
    // directory.
    for (auto* map : read) device->FreeTexMap(map);
    // Only the brick is removed, so the first record has to create its texture while the animated
    // map still finds "fire0.tga".
    manager().FreeTexture(manager().LookupTexture("walls/brick.png"));
    stream.position = 0;
    ITexMap* again = ReadTexMap(&stream, "/game/skins", 3);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(manager().created.size(), 1u);
    EXPECT_EQ(manager().created[0].name, "walls/brick.png");
    // The image name from the record is joined to the base directory and its extension becomes
    // .dds: "walls/brick.png" under "/game/skins" gives "/game/skins/walls/brick.dds".
    EXPECT_EQ(manager().created[0].files[0], "/game/skins/walls/brick.dds");
    EXPECT_EQ(manager().created[0].loadParameter, 3);
    // The other three records are read only to show that creating a texture did not disturb the
    // stream position.
    for (int i = 0; i < 3; ++i) ASSERT_NE(ReadTexMap(&stream, "/game/skins", 3), nullptr);
    EXPECT_EQ(stream.position, records);
}

// Tries each length from 0 to one byte short of the whole, so a cut falls once inside or at the
// edge of each stored field.
TEST_F(TexMaps, CutRecordsFailWithoutLeavingHalfReadMaps) {
    const std::vector<char> whole = writeAllKinds();
    forgetMaps();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto stream = streamOver(bytes);
        int complete = 0;
        while (ReadTexMap(&stream, "/game", 0) != nullptr) ++complete;
        // Even the longest cut lacks one byte of the last record, so at most three records are
        // whole.
        EXPECT_LT(complete, 4) << cut;
        // Only whole records left maps behind.
        EXPECT_EQ(device->texMaps->GetTexMapCount(), static_cast<size_t>(complete)) << cut;
        // The next round must create its maps anew. If they stayed, its reads would return
        // existing maps and test nothing about half-read ones.
        forgetMaps();
        stream.position = 0;
        int skipped = 0;
        while (SkipTexMap(&stream)) ++skipped;
        // Skipping has its own walk over the record, so it must stop at the same record as reading
        // does for the same bytes.
        EXPECT_EQ(skipped, complete) << cut;
    }
    // An unknown kind and a huge frame count.
    std::vector<char> bytes = whole;
    const uint32_t kind = 9;
    // A record opens with its kind in four bytes, so this changes the first record from normal to
    // the unknown 9.
    std::memcpy(bytes.data(), &kind, 4);
    auto stream = streamOver(bytes);
    EXPECT_EQ(ReadTexMap(&stream, "/game", 0), nullptr);
    stream.position = 0;
    EXPECT_FALSE(SkipTexMap(&stream));
    // The count stays at one after both calls: reading reports the unknown kind with this message,
    // skipping does not.
    EXPECT_EQ(log.count("[ITexMap::ReadTexMap] Unknown texmap type: 9.\n"), 1);
}

// Three frames of 100 make a cycle of 300. A frame includes its end point, so 100 is still frame 0
// and 101 is frame 1, while 300 wraps round to 0 and so gives frame 0 again.
TEST_F(TexMaps, AnimatedFrameSelection) {
    auto* map = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "frames"));
    map->SetFrameCount(3);
    for (int i = 0; i < 3; ++i) map->SetInterval(i, 100);
    struct Case {
        uint32_t elapsed;
        uint32_t frame;
    };
    for (const Case& c : {Case{250, 2}, Case{100, 0}, Case{300, 0}, Case{101, 1}, Case{201, 2}, Case{0, 0}}) {
        map->SetInterval(0, 100);
        EXPECT_TRUE(map->Advance(c.elapsed));
        EXPECT_EQ(map->GetCurrentFrame(), c.frame) << c.elapsed;
    }
    EXPECT_EQ(map->GetTotalInterval(), 300u);
    map->SetInterval(1, 0);
    EXPECT_EQ(map->GetFrame(1)->interval, 1u);
    // Valid indices are 0 to 2, so 3 is the first one refused.
    map->SetInterval(3, 5);
    EXPECT_EQ(log.count("[IAnimatedTexMap::SetInterval] Invalid frame index: 3.\n"), 1);
    map->SetTextureName(-1, "x");
    map->SetTexture(3, nullptr);
    // The search text stops before the number because it has to match two messages, for -1 and for
    // 3. A bad index given to SetTexture is logged under the name of SetTextureName as well.
    EXPECT_EQ(log.count("[IAnimatedTexMap::SetTextureName] Invalid frame index: "), 2);
    map->ResetTiming();
    EXPECT_EQ(map->GetCurrentFrame(), 0u);
}

// Update takes the current time and the start time of a pass, with 0 for none. It returns true
// only when the interval has run out, and the frame follows from the time since the start.
TEST_F(TexMaps, TimeUpdatesSnapToMultiplesOfTheInterval) {
    auto* map = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "timed"));
    map->SetFrameCount(2);
    map->SetInterval(0, 50);
    map->SetInterval(1, 50);
    map->updateMethod = TEXMAP_UPDATE_TIME;
    map->interval = 40;
    // The first call has nothing to measure from: it notes 1000 as both start and last time and
    // reports no change.
    EXPECT_FALSE(map->Update(1000, 0));
    EXPECT_EQ(map->lastTime, 1000u);
    EXPECT_EQ(map->startTime, 1000u);
    // 39 ms have passed, one short of the interval.
    EXPECT_FALSE(map->Update(1039, 0));
    EXPECT_TRUE(map->Update(1041, 0));
    // The last time moves by whole intervals, to 1000 + 40 and not to 1041. This way late calls do
    // not add up to a drift, and the next update is due at 1080 instead of 1081.
    EXPECT_EQ(map->lastTime, 1040u);
    EXPECT_FALSE(map->Update(1079, 0));
    EXPECT_TRUE(map->Update(1080, 0));
    EXPECT_EQ(map->lastTime, 1080u);
    // Elapsed 80 ms since the start: frame 1 (50 < 80).
    EXPECT_EQ(map->GetCurrentFrame(), 1u);
    // A pass's own start time replaces the map's.
    EXPECT_TRUE(map->Update(1200, 1190));
    EXPECT_EQ(map->startTime, 1190u);
    EXPECT_EQ(map->GetCurrentFrame(), 0u);
}

// A new map counts device frames, with an interval of 1. The time stays at 5000 in all calls,
// which shows that only the frame count drives the updates.
TEST_F(TexMaps, FrameUpdatesEveryIntervalPlusOneFrames) {
    auto* map = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "framed"));
    map->SetFrameCount(1);
    std::vector<int> fired;
    for (int frame = 1; frame <= 8; ++frame) {
        device->SetFrames(frame);
        if (map->Update(5000, 0)) fired.push_back(frame);
    }
    // One frame is let pass between two updates, so an interval of 1 fires on each second frame,
    // not on each one.
    EXPECT_EQ(fired, (std::vector<int>{2, 4, 6, 8}));

    // A transform animates the texture matrix with the elapsed time and
    // reports a change every frame.
    ITexMap* moving = alloc(TEXMAP_NORMAL, "moving");
    DynamicTranslation slide;
    slide.values[0]._nInterpType = DynamicVector::Curve::LINEAR;
    slide.values[0]._nRepeatMode = DynamicVector::Curve::CLAMPED;
    // The x curve rises from 0 to 1 within 1000 ms. The other two hold a single key each and stay
    // at 0.
    slide.values[0].InsertKey(0, 0.0f).InsertKey(1000, 1.0f);
    slide.values[1].InsertKey(0, 0.0f);
    slide.values[2].InsertKey(0, 0.0f);
    moving->transforms.AppendCopy(&slide);
    moving->hasTransform = 1;
    // Unlike a map updated by time, a map with a transform reports a change on its first call
    // already. That call sets the start to 2000, so the elapsed time and the shift are 0.
    EXPECT_TRUE(moving->Update(2000, 0));
    EXPECT_FLOAT_EQ(moving->textureMatrix[12], 0.0f);
    EXPECT_TRUE(moving->Update(2500, 0));
    // 500 ms after the start the linear curve is half way, at 0.5. Element 12 of the matrix is the
    // shift in x.
    EXPECT_FLOAT_EQ(moving->textureMatrix[12], 0.5f);
    moving->ResetTiming();
    EXPECT_EQ(moving->startTime, 0u);
}

// Shrinking has to deal with two things: the current frame may be among those cut off, and the
// dropped frames must give back their textures.
TEST_F(TexMaps, ShrinkingFramesReleasesTheDroppedTextures) {
    auto* map = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "shrink"));
    map->SetFrameCount(3);
    RecordingTexture* textures[3] = {makeTexture("f0"), makeTexture("f1"), makeTexture("f2")};
    for (int i = 0; i < 3; ++i) {
        map->SetTexture(i, textures[i]);
        map->SetInterval(i, 100);
    }
    // 250 lies in the third interval (201 to 300), so the current frame is one that the shrinking
    // removes.
    map->Advance(250);
    ASSERT_EQ(map->GetCurrentFrame(), 2u);
    map->SetFrameCount(1);
    // Had the index stayed at 2, GetTexture and Apply would reach past the single frame that is
    // left.
    EXPECT_EQ(map->GetCurrentFrame(), 0u);
    EXPECT_EQ(map->GetTexture(), textures[0]);
    // The name was never set by the test: SetTexture took it from the texture.
    EXPECT_STREQ(map->GetFrame(0)->textureName.c_str(), "f0");
    // Their only holder gave them up through the device: they wait in the
    // dirty set.
    EXPECT_FALSE(manager().IsDirty(textures[0]));
    EXPECT_TRUE(manager().IsDirty(textures[1]));
    EXPECT_TRUE(manager().IsDirty(textures[2]));
    map->Apply();
    ASSERT_EQ(manager().bound.size(), 1u);
    EXPECT_EQ(manager().bound[0], textures[0]);
}

// A name may be set before its texture exists. The map then stays marked and asks the manager
// again on each GetTexture until the lookup succeeds.
TEST_F(TexMaps, NormalMapsLookTheirTextureUpUntilItExists) {
    auto* map = dynamic_cast<INormalTexMap*>(alloc(TEXMAP_NORMAL, "late"));
    map->SetTextureName("later.png");
    EXPECT_TRUE(map->NeedsLookup());
    EXPECT_EQ(map->GetTexture(), nullptr);
    map->Apply();
    // Apply without a texture binds nothing, so it may be called while the map is still waiting.
    EXPECT_TRUE(manager().bound.empty());
    RecordingTexture* later = makeTexture("later.png");
    EXPECT_EQ(map->GetTexture(), later);
    EXPECT_FALSE(map->NeedsLookup());
    EXPECT_TRUE(map->Realize());
    // The same text again changes nothing.
    const std::string same = "later.png";
    map->SetTextureName(same.c_str());
    EXPECT_EQ(map->loadState, static_cast<uint32_t>(TEXMAP_LOAD_DONE));
    // A deferred texture is ready only once its resource reports loaded.
    later->Set("later.png", TEXFLAG_TEX2D | TEXFLAG_DEFERRED);
    later->setState(vexel::kernel::vxRes::kStateNone);
    // The map already holds the texture, yet Realize says no, because for a deferred texture the
    // state of the resource counts as well.
    EXPECT_FALSE(map->Realize());
    later->setState(vexel::kernel::vxRes::kStateLoaded);
    EXPECT_TRUE(map->Realize());
}

// The shared list is static and so not tied to one map or device. The sizes checked here hold only
// if it is empty when the test starts.
TEST_F(TexMaps, NormalizationCubesShareOneTexturePerSize) {
    auto* a = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "a"));
    auto* b = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "b"));
    auto* c = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "c"));
    a->size = b->size = 64;
    c->size = 128;
    ITexture* shared = a->GetTexture();
    ASSERT_NE(shared, nullptr);
    EXPECT_STREQ(shared->GetName(), "$NCM64");
    EXPECT_EQ(b->GetTexture(), shared);
    ITexture* bigger = c->GetTexture();
    ASSERT_NE(bigger, nullptr);
    EXPECT_STREQ(bigger->GetName(), "$NCM128");
    EXPECT_EQ(INormalizationCubeMap::SharedTextures().size(), 2u);
    // Six uploads, one for each face of the cube. The request through the second map found the
    // finished texture and uploaded nothing more.
    EXPECT_EQ(static_cast<RecordingTexture*>(shared)->uploads.size(), 6u);
    EXPECT_EQ(shared->GetFlags() & TEXFLAG_CUBEMAP, static_cast<uint32_t>(TEXFLAG_CUBEMAP));
    // Never ready as a layer.
    EXPECT_FALSE(a->Realize());
    a->Apply();
    EXPECT_EQ(manager().bound.back(), shared);

    // An emptied slot is reused.
    INormalizationCubeMap::SharedTextures()[0].reset();
    auto* d = dynamic_cast<INormalizationCubeMap*>(alloc(TEXMAP_NORMALIZATIONCUBE, "d"));
    d->size = 32;
    ASSERT_NE(d->GetTexture(), nullptr);
    EXPECT_EQ(INormalizationCubeMap::SharedTextures().size(), 2u);
    EXPECT_STREQ(INormalizationCubeMap::SharedTextures()[0]->GetName(), "$NCM32");

    manager().refuseAllocation = true;
    // GetTexture goes by the size at the time of the call. The map had a texture for 32, but 16
    // needs another one, and when that is refused the result is null, not the old texture.
    d->size = 16;
    EXPECT_EQ(d->GetTexture(), nullptr);
    EXPECT_EQ(log.count("[INormalizationCubeMap::RealizeTexture] Couldn't create cubemap texture.\n"), 1);
}

// Adds to the record helpers what maps backed by ".texture" files need: a wait for the background
// load, and the text of such a file.
class TexMapFiles : public TexMaps {
protected:
    // Realize until ready; the loader's worker fills the streams.
    static bool realizeWithin(ITexMap* map, std::chrono::milliseconds limit) {
        // A steady clock keeps the limit right if the system time is changed. The limit is looked
        // at only after a failed try, so at least one try is made however short it is.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!map->Realize()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The file name is put in as given, so it may be relative: script("brick", "brick.png") names
    // "brick.png" with no folder.
    static std::string script(const char* name, const char* file) {
        // Without a final line end: the stream data carries no terminator.
        return std::string("!!L3TEX\nTexture \"") + name + "\" {\n\ttype = TEX2D\n\tfile = \"" + file +
               "\"\n\tflags = (NOMIPMAP)\n}";
    }
};

TEST_F(TexMapFiles, RealizedFromATextureFileOfAHostFolder) {
    dir.write("tex/brick.texture", script("brick", "brick.png"));
    auto* map = dynamic_cast<INormalTexMap*>(alloc(TEXMAP_NORMAL, "brickmap"));
    // The script's path is made of base directory, texture name and extension: "/game/tex/" and
    // "brick" lead to "brick.texture" in that folder. The base needs its final slash.
    map->SetBaseDirectory("/game/tex/");
    map->loadSetFlags = 0x10;
    map->SetTextureName("brick");
    // Setting the name does not start a load. That begins with Realize.
    EXPECT_EQ(map->loadState, static_cast<uint32_t>(TEXMAP_LOAD_NONE));
    // The current directory is shared state. It is noted here because realizing a map must leave
    // it as it was, whatever the load does in between.
    char before[512];
    vexel::kernel::l3Kernel_GetCurrentDirectory(before, sizeof before);
    ASSERT_TRUE(realizeWithin(map, std::chrono::seconds(10)));
    ASSERT_EQ(manager().created.size(), 1u);
    EXPECT_EQ(manager().created[0].name, "brick");
    // A file named in a script is passed on unchanged, while one from a binary record is joined to
    // the base directory and renamed to .dds.
    EXPECT_EQ(manager().created[0].files[0], "brick.png");
    EXPECT_EQ(map->GetTexture(), manager().LookupTexture("brick"));
    EXPECT_STREQ(map->GetTextureName(), "brick");
    EXPECT_EQ(map->loadState, static_cast<uint32_t>(TEXMAP_LOAD_DONE));
    char after[512];
    vexel::kernel::l3Kernel_GetCurrentDirectory(after, sizeof after);
    EXPECT_STREQ(before, after);
    // The map's own load flags (0x10) apply to its own load only. Left in the shared parameters,
    // they would affect the next texture loaded.
    EXPECT_EQ(GetTexLoadParams().setBits, 0u);

    // A missing file keeps the map waiting.
    auto* missing = dynamic_cast<INormalTexMap*>(alloc(TEXMAP_NORMAL, "missing"));
    missing->SetBaseDirectory("/game/tex/");
    missing->SetTextureName("nowhere");
    // Asked twice on purpose: the first failure must not leave a state that a second call takes
    // for ready.
    EXPECT_FALSE(missing->Realize());
    EXPECT_FALSE(missing->Realize());
    EXPECT_EQ(missing->GetTexture(), nullptr);
}

TEST_F(TexMapFiles, AnimatedFramesRealizedFromAPack) {
    const std::string pack = archivetest::buildPack(
        1, {{"/fx/fire0.texture", script("fire0", "fire0.tga"), true}, {"/fx/fire1.texture", script("fire1", "fire1.tga")}});
    const std::string packPath = dir.write("fx.rvp", pack).string();
    // The mount point has to exist before the pack is mounted on it. Entries then appear below it,
    // so "/fx/fire0.texture" is found under "/pack/fx/".
    ASSERT_TRUE(fs->CreateDirectory("/pack"));
    ASSERT_TRUE(fs->MountVFS("/pack", vexel::kernel::kMountPack, packPath.c_str()));

    // This frame has no script in the pack. It can become ready only if the map asks the manager
    // before it looks for a file.
    RecordingTexture* known = makeTexture("fire2");
    auto* map = dynamic_cast<IAnimatedTexMap*>(alloc(TEXMAP_ANIMATED, "fire"));
    map->SetBaseDirectory("/pack/fx/");
    map->SetFrameCount(3);
    for (int i = 0; i < 3; ++i) {
        map->SetTextureName(i, ("fire" + std::to_string(i)).c_str());
        map->SetInterval(i, 100);
    }
    ASSERT_TRUE(realizeWithin(map, std::chrono::seconds(10)));
    // Two textures for three frames: "fire2" was taken from the manager and not created a second
    // time.
    ASSERT_EQ(manager().created.size(), 2u);
    EXPECT_EQ(map->GetFrame(0)->texture.get(), manager().LookupTexture("fire0"));
    EXPECT_EQ(map->GetFrame(1)->texture.get(), manager().LookupTexture("fire1"));
    EXPECT_EQ(map->GetFrame(2)->texture.get(), known);
    // 150 is past the first interval of 100 and within the second, which gives frame 1.
    map->Advance(150);
    EXPECT_EQ(map->GetTexture(), manager().LookupTexture("fire1"));
}

}  // namespace
}  // namespace ferro::test
