// The small terrain's device objects on a recording device: the shared
// index buffers, the base-map texture, texture map, group and shader under
// the first free names, and the light-map texture, on a device shaped like
// OpenGL (textures from pixels) and like Direct3D 9 (textures from files).
#include <cstring>

#include "TerrainTestSupport.h"
#include "engine/scene/SubmissionTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;
using vexel::glrender::GetDeviceCaps;

// A texture of a size that records how its pixels are replaced.
class SizedTexture : public NamedTexture {
public:
    SizedTexture(const std::string& name, int32_t w, int32_t h) : NamedTexture(name), width(w), height(h) {}
    uint32_t GetWidth() override { return uint32_t(width); }
    uint32_t GetHeight() override { return uint32_t(height); }
    // The new size is kept, so a later GetWidth or GetHeight answers with it. UpdateTexImage
    // leaves the size alone, as a sub-image would.
    bool LoadTexImage(const void*, int32_t w, int32_t h, int32_t, int32_t format) override {
        calls.push_back("load " + std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(format));
        width = w, height = h;
        return true;
    }
    bool UpdateTexImage(const void*, int32_t x, int32_t y, int32_t, int32_t w, int32_t h, int32_t,
                        int32_t format) override {
        calls.push_back("update " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h) + " " + std::to_string(format));
        return true;
    }
    int32_t width, height;
    // One entry per upload, in call order; the first word tells a full load from a sub-image
    // update.
    std::vector<std::string> calls;
};

// Records textures made from files in `loads` and textures made from pixels in `made`, so a test
// can tell which way the terrain took by which list stays empty.
class FileTextureDevice : public DrawDevice {
public:
    // The file is not opened. An entry reads name, path, flags and mips, separated by spaces.
    vexel::glrender::ITexture* LoadTexture(const char* name, const char* path, uint32_t flags, int32_t mips) override {
        loads.push_back(std::string(name) + " " + path + " " + std::to_string(flags) + " " + std::to_string(mips));
        return addTexture(name);
    }
    // Recorded without the pixels, whose size depends on the format.
    vexel::glrender::ITexture* AllocateTexture(const char*, const void*, int32_t width, int32_t height, int32_t,
                                               int32_t format, uint32_t flags) override {
        made.push_back({width, height, format, flags, {}});
        // The entry is already pushed, so the first texture is "tex1". The name the caller passed
        // is ignored, which is why the tests read sizes, formats and flags here and not texture
        // names.
        const std::string name = "tex" + std::to_string(made.size());
        // The map keeps the texture and the caller gets a plain pointer to it. Being a
        // SizedTexture, it can be cast back later to read its recorded uploads.
        auto& slot = textures[name];
        slot = std::make_unique<SizedTexture>(name, width, height);
        slot->retain();
        return slot.get();
    }
    // Shaders the device allocated are found by name, as on a real device.
    vexel::glrender::IShader* LookupShader(const char* name) override {
        // Shaders loaded into the test device come first. The qualified call then goes straight to
        // the IGLDevice lookup, past the DrawDevice override that has just found nothing.
        if (vexel::glrender::IShader* loaded = DrawDevice::LookupShader(name)) return loaded;
        return vexel::glrender::IGLDevice::LookupShader(name);
    }
    std::vector<std::string> loads;
};

class TerrainDeviceTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        // Registered by class name because makeDevice creates the device through the kernel, which
        // also gives it the name "$RenderDevice". The tests never hand the device to a terrain
        // themselves.
        kernel::l3ObjectFactory::installed()->registerClass(
            "FileTextureDevice", [] { return static_cast<kernel::l3Object*>(new FileTextureDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        // GetDeviceCaps returns a reference to shared state that makeDevice writes to. The copy is
        // put back in TearDown so that the Direct3D flag does not carry over into later tests.
        savedCaps = GetDeviceCaps();
        fixtures({"hm_ramp_33_8.png", "lightmap.png", "base512"});
    }
    void TearDown() override {
        // Released terrains wait in the resource cache; they hand their
        // device objects back while the device still exists.
        const int32_t limit = kernel::l3Resource_getCacheLimit();
        // The limit is read before the clear and set again after it, so later tests see the same
        // limit. This must come before `device` is dropped.
        kernel::l3Resource_clearCache();
        kernel::l3Resource_setCacheLimit(limit);
        device = nullptr;
        GetDeviceCaps() = savedCaps;
        TerrainTest::TearDown();
    }
    // Picks the device shape by the caps flag, set before the device is created and before any
    // terrain loads. A failed creation gives false, so each test asserts the result before going
    // on.
    bool makeDevice(bool d3d) {
        GetDeviceCaps().isD3D9 = d3d;
        device = utils::AutoRef<FileTextureDevice>(kernel::l3Kernel_CreateObject("FileTextureDevice", "$RenderDevice"));
        return bool(device);
    }
    utils::AutoRef<Terrain> loadWithBaseMap(const std::string& name) {
        return loadTerrain(name, description("hm_ramp_33_8.png",
                                             "<basemap file=\"/game/base512/ground.dds\"/>" + allPatch("")));
    }

    utils::AutoRef<FileTextureDevice> device;
    vexel::glrender::DeviceCaps savedCaps;
};

// Copies `count` 16-bit indices out of a buffer, which must hold at least that many. A null array
// or a failed lock gives `count` zeros, so a comparison with a real list fails instead of
// crashing.
std::vector<uint16_t> contents(glrender::IIndexArray* array, size_t count) {
    std::vector<uint16_t> out(count);
    if (const void* source = array ? array->Lock(glrender::LOCK_READONLY) : nullptr) {
        std::memcpy(out.data(), source, count * sizeof(uint16_t));
        array->Unlock();
    }
    return out;
}

TEST_F(TerrainDeviceTest, SharedIndexBuffersHoldTheLists) {
    ASSERT_TRUE(makeDevice(false));
    utils::AutoRef<Terrain> terrain = loadWithBaseMap("lists.xml");
    ASSERT_TRUE(loaded(terrain.get()));
    // Loading alone makes no index buffers; they appear with BuildRenderData.
    EXPECT_EQ(terrain->GetStripIndexBuffer(0), nullptr);
    terrain->BuildRenderData();
    // The counts fit n rows of 2(n + 1) indices plus 2 between neighbouring rows, with n = 32 >>
    // s. For s = 0 that is 32 * 66 + 31 * 2 = 2174, and for s = 4 it is 2 * 6 + 2 = 14.
    const uint16_t counts[] = {2174, 574, 158, 46, 14};
    for (int s = 0; s < 5; ++s) {
        ASSERT_EQ(terrain->GetStripIndexCount(s), counts[s]);
        EXPECT_EQ(contents(terrain->GetStripIndexBuffer(s), counts[s]), BuildTerrainStrip(s)) << s;
    }
    for (int edge = 0; edge < 4; ++edge) {
        EXPECT_EQ(terrain->GetSeamSegmentCount(edge, 0, 3), 2);
        EXPECT_EQ(terrain->GetSeamSegmentCount(edge, 3, 0), 2);
        EXPECT_EQ(terrain->GetSeamSegmentCount(edge, 3, 1), 0);
        EXPECT_EQ(terrain->GetSeamSegmentCount(edge, 4, 0), 0);
        // The getter's third argument is one less than the builder's: 1 here stands for 2 there.
        EXPECT_EQ(contents(terrain->GetSeamIndexBuffer(edge, 1, 1, 3), 7), BuildTerrainSeam(edge, 1, 2, 3));
    }
    // The pair (3, 0) has two segments, as checked above, so index 2 is one past the last and
    // gives null.
    EXPECT_EQ(terrain->GetSeamIndexBuffer(0, 3, 0, 2), nullptr);
    // A second call builds nothing new.
    glrender::IIndexArray* first = terrain->GetStripIndexBuffer(0);
    terrain->BuildRenderData();
    EXPECT_EQ(terrain->GetStripIndexBuffer(0), first);
}

TEST_F(TerrainDeviceTest, BaseMapFromPixelsUnderTheFirstFreeNames) {
    ASSERT_TRUE(makeDevice(false));
    utils::AutoRef<Terrain> a = loadWithBaseMap("a.xml");
    utils::AutoRef<Terrain> b = loadWithBaseMap("b.xml");
    ASSERT_TRUE(loaded(a.get()) && loaded(b.get()));
    // Taken after both loads and before either build, so it separates the light maps' textures
    // from those of the base maps and is the index of the first base map.
    const size_t before = device->made.size();
    a->BuildRenderData();
    b->BuildRenderData();
    // The light maps were made when loading: 64 x 64 converted to RGB.
    ASSERT_GE(before, 1u);
    EXPECT_EQ(device->made[0].width, 64);
    EXPECT_EQ(device->made[0].format, basic::RGB888);
    EXPECT_EQ(device->made[0].flags, 128u);
    EXPECT_NE(a->GetLightmapTexture(), nullptr);
    // Base maps from the 512 image's pixels.
    ASSERT_EQ(device->made.size(), before + 2);
    EXPECT_EQ(device->made[before].width, 512);
    EXPECT_EQ(device->made[before].flags, 128u);
    EXPECT_TRUE(device->loads.empty());

    ASSERT_NE(a->GetBasemapShader(), nullptr);
    // The numbers depend on the build order above: `a` is built first and takes 0, so `b` finds
    // that name in use and takes 1.
    EXPECT_STREQ(a->GetBasemapShader()->GetName(), "TerrainBasemapShader0");
    EXPECT_STREQ(b->GetBasemapShader()->GetName(), "TerrainBasemapShader1");
    ASSERT_NE(a->GetBasemapTexMap(), nullptr);
    EXPECT_STREQ(a->GetBasemapTexMap()->GetName(), "TerrainBasemapTexmap0");
    EXPECT_STREQ(b->GetBasemapTexMap()->GetName(), "TerrainBasemapTexmap1");

    glrender::ITexMap* map = a->GetBasemapTexMap();
    EXPECT_EQ(map->mipmap, 1u);
    EXPECT_EQ(map->anisotropic, 0u);
    EXPECT_EQ(map->hasTransform, 0u);
    EXPECT_EQ(map->address[0], uint32_t(glrender::WRAP_REPEAT));
    EXPECT_EQ(map->address[1], uint32_t(glrender::WRAP_REPEAT));
    EXPECT_EQ(map->filter[glrender::FILTER_MIN], uint32_t(glrender::FILTER_LINEAR_MIPMAP_NEAREST));
    EXPECT_EQ(map->filter[glrender::FILTER_MAG], uint32_t(glrender::FILTER_LINEAR));
    EXPECT_EQ(map->coordSource, uint32_t(glrender::TEXTUREGEN_OBJECTSPACE));

    ASSERT_NE(a->GetBasemapGroup(), nullptr);
    ASSERT_EQ(a->GetBasemapGroup()->GetLayerCount(), 1u);
    EXPECT_EQ(a->GetBasemapGroup()->GetLayer(0), map);

    glrender::IShader* shader = a->GetBasemapShader();
    ASSERT_EQ(shader->GetPassCount(), 1);
    const glrender::ShaderPassDesc& pass = shader->GetPass(0)->desc;
    // No texture coordinate stream is needed, as the texture map generates its coordinates from
    // object space.
    EXPECT_EQ(pass.GetStreamMask(), uint32_t(glrender::STREAM_POSITION | glrender::STREAM_NORMAL));
    EXPECT_EQ(pass.GetNumberStages(), 1);
    const glrender::ShaderOpInfo& colour = pass.TexUnit(0).GetColorOp();
    EXPECT_EQ(colour.operation, glrender::TEXTUREOP_MODULATE);
    EXPECT_EQ(colour.arg1, glrender::TEXTUREARG_TEXTURE);
    EXPECT_EQ(colour.arg2, glrender::TEXTUREARG_DIFFUSE);
    EXPECT_EQ(shader->GetTexMapGroup(0), a->GetBasemapGroup());
}

TEST_F(TerrainDeviceTest, NewLightMapImagesReplaceTheTexturesPixels) {
    ASSERT_TRUE(makeDevice(false));
    utils::AutoRef<Terrain> terrain = loadWithBaseMap("light.xml");
    ASSERT_TRUE(loaded(terrain.get()));
    auto* texture = dynamic_cast<SizedTexture*>(terrain->GetLightmapTexture());
    ASSERT_NE(texture, nullptr);
    // The images start as single-channel L8, so the RGB format seen at the end shows that the
    // terrain converts them. The check inside is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value.
    auto image = [](int32_t side) {
        utils::AutoRef<basic::l3Image> made(kernel::l3Kernel_CreateObject("l3Image"));
        EXPECT_TRUE(made && made->Init(side, side, basic::L8));
        return made;
    };
    // The same size goes up as a sub-image, another size re-creates the
    // contents; both as 24-bit RGB.
    terrain->SetLightmapImage(image(64).get());
    // The texture starts at 64 x 64, so the first image matches and is an update. The second
    // differs and is a load, which also sets the recorded size to 32 x 32.
    terrain->SetLightmapImage(image(32).get());
    EXPECT_EQ(texture->calls, (std::vector<std::string>{"update 0 0 64 64 8", "load 32 32 8"}));
    EXPECT_EQ(terrain->GetLightmapTexture(), texture);
    EXPECT_EQ(terrain->GetLightmapImage()->GetFormat(), basic::RGB888);
}

TEST_F(TerrainDeviceTest, Direct3DLoadsTheTexturesFromTheirFiles) {
    ASSERT_TRUE(makeDevice(true));
    utils::AutoRef<Terrain> terrain = loadWithBaseMap("d3d.xml");
    ASSERT_TRUE(loaded(terrain.get()));
    terrain->BuildRenderData();
    // The light map is loaded with the terrain, under its own path as name. The base map follows
    // in BuildRenderData under the first free name, and its path has 512 put before the extension:
    // ground.dds becomes ground512.dds.
    EXPECT_EQ(device->loads, (std::vector<std::string>{"/game/lightmap.png /game/lightmap.png 128 -1",
                                                       "TerrainBasemapTexture0 /game/base512/ground512.dds 128 -1"}));
    EXPECT_TRUE(device->made.empty());
    EXPECT_NE(terrain->GetBasemapTexture(), nullptr);
}

}  // namespace
}  // namespace ferro::test
