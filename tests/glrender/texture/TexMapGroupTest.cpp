// Texture-map groups: layer indices, names resolved through the device,
// the layer check, light-map layers, the binary form (round trip with a
// following record, seek, cut records) and the release rule.
#include "TextureTestSupport.h"

using namespace vexel::glrender;

namespace ferro::test {
namespace {

class Groups : public TextureTest {
protected:
    vexel::utils::AutoRef<TexMapGroup> makeGroup() {
        return vexel::utils::AutoRef<TexMapGroup>(vexel::kernel::l3Kernel_CreateObject("TexMapGroup"));
    }
};

TEST_F(Groups, LayerIndicesAndNames) {
    auto group = makeGroup();
    ASSERT_TRUE(group);
    group->SetlayerCount(8);
    EXPECT_EQ(group->GetLayerCount(), 8u);
    group->SetlayerCount(9);
    EXPECT_EQ(group->GetLayerCount(), 8u);
    EXPECT_EQ(log.count("[TexMapGroup::SetlayerCount] Invalid layer index: 9.\n"), 1);
    group->Setlayer(7, "seven");
    EXPECT_STREQ(group->GetLayerName(7), "seven");
    group->Setlayer(8, "eight");
    EXPECT_EQ(log.count("[TexMapGroup::Setlayer] Invalid layer index: 8.\n"), 1);

    // Unknown yet: stays marked; once the map exists the layer resolves.
    EXPECT_TRUE(group->NeedsLookup(7));
    ITexMap* seven = device->AllocTexMap(TEXMAP_LIGHTING, "seven");
    EXPECT_EQ(group->GetLayer(7), seven);
    EXPECT_FALSE(group->NeedsLookup(7));
    // The same text in another buffer changes nothing (no new lookup).
    device->FreeTexMap(seven);
    const std::string same = "seven";
    group->Setlayer(7, same.c_str());
    EXPECT_EQ(group->GetLayer(7), seven);
    group->Setlayer(7, nullptr);
    EXPECT_EQ(group->GetLayerName(7), nullptr);
    EXPECT_FALSE(group->NeedsLookup(7));

    // SetLayerMap takes the map's name only over another name.
    ITexMap* named = device->AllocTexMap(TEXMAP_LIGHTING, "named");
    group->Setlayer(2, "old");
    group->SetLayerMap(2, named);
    EXPECT_STREQ(group->GetLayerName(2), "named");
    group->SetLayerMap(3, named);
    EXPECT_EQ(group->GetLayerName(3), nullptr);
    EXPECT_EQ(group->GetLayer(3), named);
    group->SetLayerMap(2, nullptr);
    EXPECT_EQ(group->GetLayerName(2), nullptr);
}

TEST_F(Groups, CheckLayersAndLightMaps) {
    const char* names[8] = {"$LM-room", "cube", nullptr, "$LM-beyond", nullptr, nullptr, nullptr, nullptr};
    // Built by hand, not by the factory: owned here.
    auto group = std::make_unique<TexMapGroup>(1, names);
    EXPECT_TRUE(group->NeedsLookup(0));
    EXPECT_FALSE(group->checkLayers());  // nothing exists yet
    ITexMap* light = device->AllocTexMap(TEXMAP_LIGHTING, "$LM-room");
    EXPECT_TRUE(group->checkLayers());
    EXPECT_EQ(group->GetLayer(0), light);
    EXPECT_TRUE(group->HasLightmapLayer());
    // A normalization cube never passes the check.
    device->AllocTexMap(TEXMAP_NORMALIZATIONCUBE, "cube");
    group->SetlayerCount(2);
    EXPECT_FALSE(group->checkLayers());
    // Layers at or above the count are ignored.
    group->SetlayerCount(1);
    EXPECT_TRUE(group->checkLayers());
    group->Setlayer(0, "plain");
    EXPECT_FALSE(group->HasLightmapLayer());
    group->SetlayerCount(0);
    EXPECT_TRUE(group->checkLayers());
}

TEST_F(Groups, BinaryRoundTripSeekAndCutRecords) {
    auto group = makeGroup();
    ITexMap* stored = device->AllocTexMap(TEXMAP_NORMAL, "stored");
    dynamic_cast<INormalTexMap*>(stored)->SetTexture(makeTexture("stone.png"));
    group->SetLayerMap(0, stored);
    group->Setlayer(1, "not loaded yet");
    group->Setlayer(2, "$LM-late");
    group->Setlayer(6, "beyond the count");
    group->SetlayerCount(3);
    MemoryFile file;
    ASSERT_TRUE(group->WriteBinary(&file));
    const size_t groupSize = file.bytes().size();
    ITexMap* follower = device->AllocTexMap(TEXMAP_LIGHTING, "follower");
    ASSERT_TRUE(follower->WriteBinary(&file));

    auto stream = streamOver(file.bytes());
    ASSERT_TRUE(TexMapGroup::seek(&stream));
    EXPECT_EQ(stream.position, groupSize);

    // Read into a device that knows none of the maps.
    vexel::utils::AutoRef<ITexMap> keepStored(stored);
    device->FreeTexMap(stored);
    device->FreeTexMap(follower);
    stream.position = 0;
    vexel::utils::AutoRef<TexMapGroup> read(ReadTexMapGroup(&stream, "/game", 0));
    ASSERT_TRUE(read);
    EXPECT_EQ(stream.position, groupSize);
    ITexMap* next = ReadTexMap(&stream, "/game", 0);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next->GetName(), "follower");
    EXPECT_EQ(stream.position, file.bytes().size());

    EXPECT_EQ(read->GetLayerCount(), 3u);
    // A layer given only a map has no name of its own.
    EXPECT_EQ(read->GetLayerName(0), nullptr);
    EXPECT_STREQ(read->GetLayerName(6), "beyond the count");
    ASSERT_NE(read->GetLayer(0), nullptr);
    EXPECT_EQ(read->GetLayer(0), device->LookupTexMap("stored"));
    EXPECT_FALSE(read->NeedsLookup(0));
    // Named layers without a stored map resolve once their maps exist.
    EXPECT_TRUE(read->NeedsLookup(1));
    EXPECT_TRUE(read->NeedsLookup(2));
    EXPECT_FALSE(read->checkLayers());
    device->AllocTexMap(TEXMAP_LIGHTING, "not loaded yet");
    device->AllocTexMap(TEXMAP_LIGHTING, "$LM-late");
    EXPECT_TRUE(read->checkLayers());
    EXPECT_TRUE(read->HasLightmapLayer());

    // Every cut fails, and the maps a failed read made do not stay.
    const std::vector<char> whole(file.bytes().begin(), file.bytes().begin() + static_cast<std::ptrdiff_t>(groupSize));
    read.reset();
    for (const char* name : {"stored", "not loaded yet", "$LM-late", "follower"}) {
        device->FreeTexMap(device->LookupTexMap(name));
    }
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto part = streamOver(bytes);
        EXPECT_EQ(ReadTexMapGroup(&part, "/game", 0), nullptr) << cut;
        EXPECT_EQ(device->texMaps->GetTexMapCount(), 0u) << cut;
        part.position = 0;
        EXPECT_FALSE(TexMapGroup::seek(&part)) << cut;
    }
    // A layer count above eight is refused.
    std::vector<char> bytes = whole;
    const uint32_t nine = 9;
    std::memcpy(bytes.data() + bytes.size() - 4, &nine, 4);
    auto part = streamOver(bytes);
    EXPECT_EQ(ReadTexMapGroup(&part, "/game", 0), nullptr);
}

TEST_F(Groups, AMapHeldOnlyByTheGroupAndTheManagerGoesWithTheGroup) {
    ITexMap* only = device->AllocTexMap(TEXMAP_LIGHTING, "only");
    ITexMap* shared = device->AllocTexMap(TEXMAP_LIGHTING, "shared");
    vexel::utils::AutoRef<ITexMap> pass(shared);  // a shader pass holds it too
    {
        auto group = makeGroup();
        group->SetLayerMap(0, only);
        group->SetLayerMap(1, shared);
        EXPECT_EQ(shared->getRefCount(), 3);
    }
    EXPECT_EQ(device->LookupTexMap("only"), nullptr);
    EXPECT_EQ(device->LookupTexMap("shared"), shared);
    EXPECT_EQ(shared->getRefCount(), 2);
}

}  // namespace
}  // namespace ferro::test
