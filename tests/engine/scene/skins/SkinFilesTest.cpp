// Skin files on a mounted folder: which file loadSkinFile takes for a path,
// texture maps resolved from ".texmap" files and light-map images, and the
// shader preloader over a folder of ".shader" files.
#include <cstdlib>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/effectbase/Nsebase.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace ferro::test {
namespace {

// Checks, on a host folder mounted at /data, how a path becomes a loaded skin and how that skin
// gets its texture maps and shaders. The fixture writes text and compiled skins, using this helper
// for the compiled bytes, and turns asynchronous loading off; single cases add the maps and
// shaders they need. Skins come in through loadSkinFile, are awaited with waitLoaded, and then
// have ensureLoaded polled until their maps are resolved. TearDown restores the loading mode and
// removes the mount, both of which are process-wide.
std::string binarySkin(const std::string& shader) {
    std::string out;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto text = [&](const std::string& s) {
        u32(static_cast<uint32_t>(s.size() + 1));
        out += s;
        out.push_back('\0');
    };
    // The order is source name, shader name, reserved text, group count and a tail flag. The empty
    // reserved text still takes five bytes, a count of 1 and its terminator.
    text("source");
    text(shader);
    text("");
    u32(0);
    out.push_back('\0');
    return out;
}

class SkinFilesTest : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        // The shader names tell which file was read: 'a' has only text, 'b' has text and compiled
        // forms with different shaders, and 'c' has only a compiled file with an upper-case
        // suffix.
        host.write("a/x.skin", "!!L3SKIN Skin { shader = \"textShader\" }");
        host.write("b/y.skin", "!!L3SKIN Skin { shader = \"textShader\" }");
        host.write("b/y.skinb", binarySkin("binShader"));
        host.write("c/z.skinB", binarySkin("upperB"));
        // The folder may be left by an earlier case of the process.
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory("/data") || kernel::l3Kernel_Exists("/data"));
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host.path().string().c_str()));
        // The call returns the earlier mode, which TearDown puts back. A case may switch the mode
        // itself without restoring it.
        wasAsync = kernel::l3Kernel_SetAsyncLoading(false);
    }
    void TearDown() override {
        kernel::l3Kernel_SetAsyncLoading(wasAsync);
        kernel::l3Kernel_Unmount("/data");
        MaterialTest::TearDown();
    }
    std::string cwd() {
        char buffer[512] = {};
        kernel::l3Kernel_GetCurrentDirectory(buffer, sizeof(buffer));
        return buffer;
    }
    std::string normalized(const char* path) {
        char buffer[260] = {};
        // A relative path is completed from the current directory, so the result depends on where
        // the caller has moved to.
        kernel::l3Kernel_NormalizePath(path, buffer, sizeof(buffer));
        return buffer;
    }

    TempDir host;
    bool wasAsync = true;
};

TEST_F(SkinFilesTest, LoadSkinFileChoosesTheFile) {
    // Live objects answer without the file system.
    kernel::l3Kernel_SetCurrentDirectory("/data/a");
    // Neither live.skin nor w.skinb exists in the folder, so only these live objects can answer
    // for those names. They are named from inside /data/a, and the directory is then reset so that
    // the loader has to get there through its base argument.
    utils::AutoRef<Skin> live = make<Skin>("Skin", normalized("live.skin").c_str());
    utils::AutoRef<Skin> liveBinary = make<Skin>("Skin", normalized("w.skinb").c_str());
    kernel::l3Kernel_SetCurrentDirectory("/");
    struct Case {
        const char* name;
        const char* base;
        const char* path;
        const char* shader;  // null: nothing found
        Skin* same;
        bool raw;
    } cases[] = {
        {"text without a compiled file", "/data/a", "x.skin", "textShader", nullptr, false},
        {"compiled file next to the text", "/data/b", "y.skin", "binShader", nullptr, true},
        {"B suffix is binary", nullptr, "/data/c/z.skinB", "upperB", nullptr, true},
        {"live object", "/data/a", "live.skin", "", live.get(), false},
        {"live compiled variant", "/data/a", "w.skin", "", liveBinary.get(), false},
        {"missing file", "/data/a", "none.skin", nullptr, nullptr, false},
        {"empty path", "/data/a", "", nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The loader may move to the base directory while it works, but it has to return to where
        // it was, also when nothing is found.
        const std::string before = cwd();
        utils::AutoRef<Skin> out;
        // The last two arguments are the texture-load parameters, checked below as texLoadParamA
        // and texLoadParamB.
        loadSkinFile(out, nullptr, c.base, c.path, 0, 3, 4);
        EXPECT_EQ(cwd(), before);
        if (c.shader == nullptr) {
            EXPECT_FALSE(out);
            continue;
        }
        ASSERT_TRUE(out);
        // Live objects are compared by identity and then left: they were made by hand, so there is
        // no load to wait for.
        if (c.same != nullptr) {
            EXPECT_EQ(out.get(), c.same);
            continue;
        }
        ASSERT_TRUE(out->waitLoaded(10000));
        EXPECT_STREQ(out->getShaderName(), c.shader);
        EXPECT_EQ(out->isRaw(), c.raw);
        EXPECT_EQ(out->texLoadParamA, 3);
        EXPECT_EQ(out->texLoadParamB, 4);
    }
}

TEST_F(SkinFilesTest, NodeSkinLoaderGoesThroughLoadSkinFile) {
    kernel::l3Object* skin = nullptr;
    {
        // make() creates objects by registered class name, so the base node is registered here
        // under a name of its own with stub create and destroy functions.
        kernel::l3Kernel_RegisterClass("SkinnedSebase", &createStub<Nsebase>, &destroyStub<Nsebase>,
                                       Nsebase::Nsebase_ScriptInterface::instance());
        auto node = make<Nsebase>("SkinnedSebase");
        ASSERT_TRUE(node);
        node->setSkinPath("x.skin");
        node->load(nullptr, "/data/a");
        skin = node->getSkin();
        ASSERT_NE(skin, nullptr);
        // getSkin() returns the general object type, so the cast is what shows that the node
        // received a Skin.
        EXPECT_NE(dynamic_cast<Skin*>(skin), nullptr);
    }
}

TEST_F(SkinFilesTest, TextureMapsResolveFromFilesAndLightMaps) {
    // The device must know t1 first, because the map file written next refers to it by name.
    device->addTexture("t1");
    host.write("maps/m1.texmap", "!!L3TM\nTexMap \"m1\" {\n{\n}\n{\ntype = NORMAL\ntexture = \"t1\"\n}\n}\n");
    // Needs ImageMagick's convert on the machine; without it the command returns a non-zero status
    // and the case stops here.
    ASSERT_EQ(std::system(("convert -size 4x4 xc:'#336699' " + (host.path() / "maps/lm.png").string()).c_str()), 0);
    host.write("maps/ready.skin",
               "!!L3SKIN Skin { shader = \"s\" textures = ((\"m1\", $ID(\"$LM-/data/maps/lm.png\"))) }");
    // Two groups of one layer each, where ready.skin has one group of two layers. Only 'm1' has a
    // file, so the second group can never be completed.
    host.write("maps/waiting.skin", "!!L3SKIN Skin { shader = \"s\" textures = ((\"m1\"), (\"absent\")) }");
    utils::AutoRef<Skin> ready;
    loadSkinFile(ready, nullptr, "/data/maps", "ready.skin", 0, 0, 0);
    ASSERT_TRUE(ready);
    ASSERT_TRUE(ready->waitLoaded(10000));
    EXPECT_TRUE(eventually([&] { return ready->ensureLoaded(); }));
    glrender::TexMapGroup* group = ready->getTexMapGroup(0);
    ASSERT_NE(group, nullptr);
    ASSERT_NE(group->GetLayer(0), nullptr);
    EXPECT_STREQ(group->GetLayer(0)->GetBaseDirectory(), ready->getBaseDir());
    ASSERT_NE(group->GetLayer(1), nullptr);
    // The device was asked for the plain path: the $LM- prefix marks the layer as a light map and
    // is removed before the image is loaded.
    EXPECT_EQ(device->loadedImages, std::vector<std::string>{"/data/maps/lm.png"});
    glrender::ITexMap* lightMap = device->LookupTexMap("/data/maps/lm.png");
    ASSERT_NE(lightMap, nullptr);
    EXPECT_EQ(lightMap->address[0], 2u);
    EXPECT_EQ(lightMap->filter[0], 5u);

    // A map whose file never opens keeps its skin unready; its stream is let go.
    utils::AutoRef<Skin> waiting;
    loadSkinFile(waiting, nullptr, "/data/maps", "waiting.skin", 0, 0, 0);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(waiting->waitLoaded(10000));
    // pendingTexMaps is indexed by group and then layer, so [1][0] is the 'absent' layer. The size
    // test comes first to keep that index valid, and ensureLoaded is called for its effect, since
    // its result stays false.
    ASSERT_TRUE(eventually([&] {
        waiting->ensureLoaded();
        return waiting->pendingTexMaps.size() == 2 && waiting->pendingTexMaps[1][0] == nullptr;
    }));
    EXPECT_FALSE(waiting->ensureLoaded());
    // Layers resolve one by one: 'm1' is in place even though the skin as a whole is not ready.
    EXPECT_NE(waiting->getTexMapGroup(0)->GetLayer(0), nullptr);

    // A skin whose groups name no layers is ready at once.
    auto plain = make<Skin>("Skin");
    ASSERT_TRUE(plain->load("!!L3SKIN Skin { shader = \"s\" textures = (, ) }"));
    // Called once without polling, so a skin with nothing to wait for must report ready on the
    // first call.
    EXPECT_TRUE(plain->prepareTexMaps(device.get()));
}

// The texture-load parameters a skin is loaded with reach its texture maps
// (and so the textures they create) whether the skin finishes inside the
// load call or later on the loader's schedule.
TEST_F(SkinFilesTest, MapsTakeTheSkinsTextureLoadParametersInEitherLoadingMode) {
    device->addTexture("t1");
    for (const bool background : {false, true}) {
        // Each mode gets its own map name; with a shared one, the second round could find the map
        // already created by the first and prove nothing.
        const std::string map = background ? "mb" : "mf";
        host.write("maps/" + map + ".texmap",
                   "!!L3TM\nTexMap \"" + map + "\" {\n{\n}\n{\ntype = NORMAL\ntexture = \"t1\"\n}\n}\n");
        host.write("maps/" + map + ".skin", "!!L3SKIN Skin { shader = \"s\" textures = ((\"" + map + "\")) }");
        kernel::l3Kernel_SetAsyncLoading(background);
        utils::AutoRef<Skin> skin;
        loadSkinFile(skin, nullptr, "/data/maps", (map + ".skin").c_str(), 0, 0x280012, 0x4);
        ASSERT_TRUE(skin) << map;
        EXPECT_EQ(skin->texLoadParamA, 0x280012) << map;
        ASSERT_TRUE(skin->waitLoaded(10000)) << map;
        ASSERT_TRUE(eventually([&] { return skin->ensureLoaded(); })) << map;
        glrender::ITexMap* layer = skin->getTexMapGroup(0)->GetLayer(0);
        ASSERT_NE(layer, nullptr) << map;
        // The first parameter arrives as the flags to set and the second as the flags to clear.
        // Two different values make a swap visible.
        EXPECT_EQ(layer->loadSetFlags, 0x280012u) << map;
        EXPECT_EQ(layer->loadClearFlags, 0x4u) << map;
    }
}

TEST_F(SkinFilesTest, ShadersLoadFromTheirFolder) {
    host.write("shaders/one.shader", "!!L3CS\nShader \"one\" {\n}\n");
    host.write("shaders/two.shader", "!!L3CS\nShader \"two\" {\n}\n");
    host.write("shaders/readme.txt", "not a shader");
    // A file whose whole name is the extension has no shader name and is skipped, as readme.txt
    // is, so the device ends up with two shaders.
    host.write("shaders/.shader", "!!L3CS\nShader \"unnamed\" {\n}\n");
    EXPECT_TRUE(preloadShaders(device.get(), "/data/shaders"));
    EXPECT_NE(device->LookupShader("one"), nullptr);
    EXPECT_NE(device->LookupShader("two"), nullptr);
    EXPECT_EQ(device->shaders.size(), 2u);
    EXPECT_FALSE(preloadShaders(device.get(), "/data/none"));
    EXPECT_FALSE(preloadShaders(device.get(), nullptr));

    glrender::IShader* known = device->LookupShader("one");
    // A shader the device already knows comes back as the same object, not as a second one read
    // from the file.
    EXPECT_EQ(loadShader(device.get(), "/data/shaders", "one"), known);
    ScopedLogCapture log;
    EXPECT_EQ(loadShader(device.get(), "/data/shaders", "absent"), nullptr);
    // The path is made without a search, and its stream fails to fill.
    EXPECT_EQ(log.count("[IShader *loadShader]wait Openning file </data/shaders/absent.shader> failed."), 1);
    // Without a directory the file is searched for (no folders are configured
    // for shaders here).
    EXPECT_EQ(loadShader(device.get(), nullptr, "absent"), nullptr);
    EXPECT_EQ(log.count("[IShader *loadShader]absent.shader NOT FOUND."), 1);
}

}  // namespace
}  // namespace ferro::test
