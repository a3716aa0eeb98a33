// The landscape node with its paged back end: the back-end choice by
// extension, the attribute table in all three columns (paged, loader
// without its terrain, small terrain), a scene saved and read back with the
// patch files rewritten, and rays against the patches through the node's
// space before and after it moves.
#include <filesystem>
#include <fstream>

#include "PagedTerrainTestSupport.h"
#include "engine/scene/ClassTablesSupport.h"
#include "engine/scene/RayCastSupport.h"
#include "engine/scene/files/SceneIO.h"
#include "AttributeTestSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;
using vexel::engine::ILandscapeLoader;

// The ending of this name selects the paged back end. SetUp writes the world under this path, and
// its patches lie in folders beside the file, such as world/patch.0.0.
const char* kWorld = "/game/world/world.landscapelg";

// The loader back end as it stands before its terrain has loaded.
class StandInLoader : public ILandscapeLoader {
public:
    bool loadAttribute(TiXmlElement*) override { return true; }
    bool writeAttribute(TiXmlElement*, const char*, const char*) override { return true; }
    // Never succeeds, so a node using this loader stays in the state before its terrain has
    // loaded.
    bool load(kernel::l3Object*, const char*) override { return false; }
    void cull(kernel::l3Object*, RenderQueue*) override {}
    const std::string& getFile() const override { return file; }
    void setFile(const std::string& text) override { file = text; }
    // With no settings to write to or read from, the node has to answer attribute reads with fixed
    // values. They make up the loader column of the attribute test.
    TerrainSettings* getTerrainSettings() override { return nullptr; }
    std::string file;
};

class NlandscapeTest : public PagedTerrainTest {
protected:
    void SetUp() override {
        PagedTerrainTest::SetUp();
        // The ranges reach down to -1 on both axes because the ray test also probes patches (-1,
        // 0) and (0, -1).
        writeLandscape("world", "world", -1, 1, -1, 1);
    }
    static void set(kernel::l3Object* node, const char* name, kernel::Value value) { setAttribute(node, name, value); }
    static double get(kernel::l3Object* node, const char* name) { return numberAttribute(node, name); }
};

TEST_F(NlandscapeTest, TheTableMatchesTheGoldenListAndTheRowsAreFilled) {
    for (const auto& [name, golden] : readGolden()) {
        if (name != "Nlandscape") continue;
        checkClassTable(name, golden, Nlandscape::Nlandscape_ScriptInterface::instance(),
                        Ntransform::Ntransform_ScriptInterface::instance());
    }
    // A class table can match its golden list while its row is still unfilled, so the three rows
    // are also looked up among the missing classes.
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* row : {"landscape::TerrainLg", "landscape::TerrainLgRes", "Nlandscape"})
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row), 0) << row;
}

TEST_F(NlandscapeTest, TheExtensionChoosesThePagedTerrainInAnyCase) {
    struct Case {
        // Only the text after the last dot counts: "a.landscapelg.terrain" ends in another
        // extension and "maps/landscapelg" has no dot at all, so neither gets a paged terrain.
        const char* file;
        bool paged;
    } cases[] = {{"/game/world/world.landscapelg", true},
                 {"/game/world/World.LandScapeLG", true},
                 {"maps/a.b.LANDSCAPELG", true},
                 {"maps/a.landscapelg.terrain", false},
                 {"maps/landscapelg", false}};
    for (const Case& c : cases) {
        auto node = landscape(c.file);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->getPagedTerrain() != nullptr, c.paged) << c.file;
        if (c.paged) {
            // The case is ignored for the choice only; the back end keeps the path as it was
            // spelled.
            EXPECT_EQ(node->getPagedTerrain()->getFile(), c.file);
            EXPECT_EQ(node->getPagedTerrain()->getOwner(), node.get());
        }
    }
    // An empty file: a warning, no back end, still true.
    ScopedLogCapture log;
    auto empty = landscape("");
    EXPECT_EQ(empty->getPagedTerrain(), nullptr);
    EXPECT_EQ(log.count("file attribute is NULL"), 1);
}

TEST_F(NlandscapeTest, AttributesReachTheActiveBackEnd) {
    struct Row {
        // The rows run in order on the same nodes. The paged terrain reads LOD 9 back as 4 but
        // keeps 5, so a value out of range is replaced by 4 and not cut to the nearest limit; the
        // small terrain reads both as 4. MinPixelError is rounded to a whole number by the paged
        // terrain (4.6 gives 5, 4.4 gives 4) and kept as a fraction by the small one. Setting
        // collision to 0 still reads back as 1 in each column.
        const char* name;
        kernel::Value value;
        double paged, loader, small;  // read back per column
    } rows[] = {
        {"LOD", kernel::Value(9), 4, 0, 4},
        {"LOD", kernel::Value(5), 5, 0, 4},
        {"LOD", kernel::Value(2), 2, 0, 2},
        {"forceLOD", kernel::Value(1), 1, 0, 1},
        {"LOD", kernel::Value(3), 3, 0, 3},
        {"forceLOD", kernel::Value(0), 0, 0, 0},
        {"MinPixelError", kernel::Value(4.6f), 5, 10, 4.6},
        {"MinPixelError", kernel::Value(4.4f), 4, 10, 4.4},
        {"useBasemap", kernel::Value(0), 0, 1, 0},
        {"useBasemap", kernel::Value(7), 1, 1, 1},
        {"basemapDistance", kernel::Value(55.0f), 55, 100, 55},
        {"collision", kernel::Value(0), 1, 1, 1},
    };
    // The order of creation matters: paged and small are made before OptiTerrain is set and the
    // maker installed, loader and both after it. The same file name thus gives small and loader
    // different back ends.
    auto paged = landscape(kWorld);
    ASSERT_TRUE(paged && paged->getPagedTerrain());
    auto small = landscape("maps/ground.terrain");
    kernel::l3Kernel_GetCoreConfig().setIntegerVar("OptiTerrain", 1);
    vexel::engine::setLandscapeLoaderMaker(
        [](Nlandscape*) -> std::unique_ptr<ILandscapeLoader> { return std::make_unique<StandInLoader>(); });
    auto loader = landscape("maps/ground.terrain");
    ASSERT_NE(loader->getLoader(), nullptr);
    // With both a loader and a paged terrain the paged one answers.
    auto both = landscape(kWorld);
    ASSERT_TRUE(both->getLoader() && both->getPagedTerrain());

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // All four nodes are set before one is read, so a value leaking from one node into another
        // would show up.
        for (Nlandscape* node : {paged.get(), both.get(), loader.get(), small.get()}) set(node, row.name, row.value);
        EXPECT_NEAR(get(paged.get(), row.name), row.paged, 1e-5);
        EXPECT_NEAR(get(both.get(), row.name), row.paged, 1e-5);
        EXPECT_NEAR(get(loader.get(), row.name), row.loader, 1e-5);
        EXPECT_NEAR(get(small.get(), row.name), row.small, 1e-5);
    }
    EXPECT_EQ(paged->getPagedTerrain()->getSettings().farSwitch, 1);
    // What the 4.4 row left behind: the setting itself holds the rounded value, not just the
    // number read back.
    EXPECT_EQ(paged->getPagedTerrain()->getSettings().maxPixelError, 4);
    // "file" goes to every back end the node has.
    set(both.get(), "file", kernel::Value("/game/world/other.landscapelg"));
    EXPECT_EQ(both->getPagedTerrain()->getFile(), "/game/world/other.landscapelg");
    EXPECT_EQ(both->getPagedTerrain()->getFolder(), "/game/world/");
    EXPECT_EQ(dynamic_cast<StandInLoader*>(both->getLoader())->file, "/game/world/other.landscapelg");
}

TEST_F(NlandscapeTest, SavedSceneReadsBackWithItsPlaceAndRewritesThePatchFiles) {
    // Set before the load, with the eye over patch (0, 0), the patch this test needs loaded.
    sceneSettings().eye = vec3(1, 0, 1);
    const mat44 placed = translation(7.0f, 2.0f, -3.0f);
    auto node = landscape(kWorld, root.get(), &placed);
    ASSERT_TRUE(node->load(view.get(), nullptr));
    PatchLg* centre = node->getPagedTerrain()->findPatch(0, 0);
    ASSERT_TRUE(centre && centre->isPatchLoaded());
    auto added = make<Group>("Group", "stone added in the editor");
    // The group goes into the patch's own children, not the node's, so it has to be saved in
    // patch.xml and not in the scene element.
    centre->getChildren()->addChild(added.get());

    TiXmlDocument document;
    SceneIO::getInstance().writeNode(node.get(), &document, true);
    TiXmlElement* element = document.FirstChildElement("node");
    ASSERT_NE(element, nullptr);
    EXPECT_STREQ(element->Attribute("class"), "Nlandscape");
    EXPECT_STREQ(element->Attribute("file"), kWorld);
    std::ifstream in(dir.path() / "world" / "patch.0.0" / "patch.xml");
    // The empty braces make the end-of-stream iterator, so the whole file is read.
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("stone added in the editor"), std::string::npos) << text;
    // Drops the group and the first node, so that what is found after reading back can only come
    // from the files.
    centre->getChildren()->removeAllChildren();
    added.reset();
    root->removeAllChildren();
    node.reset();

    Node* again = SceneIO::getInstance().load(view.get(), element, nullptr, root.get());
    auto* read = dynamic_cast<Nlandscape*>(again);
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getPagedTerrain(), nullptr);
    EXPECT_EQ(read->getFile(), kWorld);
    const mat44& m = read->getLocalMatrix();
    EXPECT_FLOAT_EQ(m.m[12], 7.0f);
    EXPECT_FLOAT_EQ(m.m[13], 2.0f);
    EXPECT_FLOAT_EQ(m.m[14], -3.0f);
    // Loaded with background loading off: the patch reads its new object.
    ASSERT_TRUE(read->getPagedTerrain()->isTerrainLoaded());
    PatchLg* reread = read->getPagedTerrain()->findPatch(0, 0);
    ASSERT_TRUE(reread && reread->isPatchLoaded());
    // The patch already had one object of its own; the added group follows it at index 1.
    ASSERT_EQ(reread->getChildren()->getChildCount(), 2u);
    EXPECT_STREQ(reread->getChildren()->getChild(1)->getObjectName(), "stone added in the editor");
    // read and reread are plain pointers, so their last use comes before root lets its children
    // go.
    reread->getChildren()->removeAllChildren();
    root->removeAllChildren();

    ScopedLogCapture log;
    auto bare = make<Nlandscape>("Nlandscape");
    TiXmlElement out("node");
    // The node has no file yet, so even a valid element is refused. The null element logs only the
    // parameter error, which is why each message is counted once.
    EXPECT_FALSE(bare->writeAttribute(&out));
    EXPECT_FALSE(bare->writeAttribute(nullptr));
    EXPECT_EQ(log.count("The polygonsoup can't write attribute since _sFilePath is NULL"), 1);
    EXPECT_EQ(log.count("l3Error[Nlandscape::writeAttribute]: Invalid params."), 1);
}

TEST_F(NlandscapeTest, RaysFromAboveHitThePatchesWithTheirCodesAndFollowTheNode) {
    sceneSettings().eye = vec3(1, 0, 1);
    auto node = landscape(kWorld, root.get());
    node->createODESpace();
    ASSERT_TRUE(node->load(view.get(), nullptr));
    dSpaceID space = reinterpret_cast<dSpaceID>(node->getODESpace());
    ASSERT_NE(space, nullptr);
    TerrainLg* terrain = node->getPagedTerrain();

    // Patch (0, 0): layer 1 (code 20) left of column 16, else layer 0 (2);
    // (-1, 0): layer 3 (64) in rows 0-15; (0, -1): code 3 everywhere.
    struct Probe {
        // Position in the node's space. In patches (0, 0) and (-1, 0) the expected code is the
        // layer's code plus one: 20 gives 21, 2 gives 3 and 64 gives 65.
        double x, z;
        int32_t px, pz, code;
    } probes[] = {{10.0, 20.0, 0, 0, 21}, {34.0, 2.0, 0, 0, 3}, {-10.5, 5.25, -1, 0, 65}, {5.0, -20.0, 0, -1, 3}};
    // dx and dz are the node's offset. Only the ray is shifted by them; height and patch still
    // follow from the local position. Probe (10, 20) expects 0.25 * 10 + 0.1 * 20 = 4.5 both
    // times, the second time with the ray at (310, -180).
    auto expectHits = [&](double dx, double dz) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(p.x);
            const RayHit hit = castDownInto(space, p.x + dx, p.z + dz);
            ASSERT_TRUE(hit.hit);
            EXPECT_NEAR(hit.y, 0.25 * p.x + 0.1 * p.z, 1e-3);
            PatchLg* patch = terrain->findPatch(p.px, p.pz);
            ASSERT_NE(patch, nullptr);
            // Comparing the property's address proves that the geometry hit belongs to this very
            // patch.
            ASSERT_EQ(collidePropertyOf(hit.geom), patch->getCollision().property());
            // The hit is in world space, so after the move the lookup gives the right code only if
            // it takes the node's place into account.
            const float at[3] = {float(hit.x), float(hit.y), float(hit.z)};
            EXPECT_EQ(patch->getCollision().property()->surfaceAt(at), p.code);
        }
    };
    expectHits(0, 0);
    // No other call follows the new matrix, so setting it must be enough to move the collision
    // geometry. The y offset is 0, which keeps the expected heights valid.
    node->setLocalMatrix(translation(300.0f, 0.0f, -200.0f));
    expectHits(300, -200);
    // The old place is now (-290, 220) in the node's space, off the terrain; a hit would mean
    // geometry was left behind.
    EXPECT_FALSE(castDownInto(space, 10.0, 20.0).hit);
    root->removeAllChildren();
}

}  // namespace
}  // namespace ferro::test
