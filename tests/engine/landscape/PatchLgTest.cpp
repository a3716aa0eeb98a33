// The paged-terrain patch over real patch folders written by the Python
// generator: the read and finish steps with background loading off and on,
// the failures that leave a patch unloaded, the surface grid, thresholds
// and texture matrix of a patch at negative x, level selection and seams,
// rays against its collision mesh, and "patch.xml" written back.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "PatchTestSupport.h"
#include "engine/landscape/PatchIndices.h"
#include "engine/scene/RayCastSupport.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;

double groundY(double x, double z) { return 0.25 * x + 0.1 * z; }

uint8_t gridAt(const PatchLg& patch, int c, int r) {
    const CollidePropertyPatchLg* property = patch.getCollision().property();
    return property && property->getGrid() ? property->getGrid()[r * 32 + c] : 0xFF;
}

TEST_F(PatchTest, ReadsAFolderWithBackgroundLoadingOffAndOn) {
    for (bool async : {false, true}) {
        SCOPED_TRACE(async ? "background" : "at once");
        kernel::l3Kernel_SetAsyncLoading(async);
        utils::AutoRef<PatchLg> patch = request(0, 0);
        ASSERT_TRUE(patch);
        if (async) {
            // The loading thread reads; the render data, the collision mesh
            // and the child objects wait for the finish step on this thread.
            ASSERT_TRUE(eventually([&] { return patch->getState() == vexel::kernel::vxRes::kStateRead; }));
            EXPECT_TRUE(patch->positions.empty());
            EXPECT_EQ(patch->getCollision().mesh(), nullptr);
            EXPECT_EQ(patch->getChildren()->getChildCount(), 0u);
        }
        ASSERT_TRUE(settle(patch.get()));
        ASSERT_TRUE(patch->isPatchLoaded());
        EXPECT_NE(patch->getCollision().mesh(), nullptr);
        EXPECT_TRUE(patch->ensureLoaded());
        EXPECT_EQ(patch->getFolder(), "/game/terrain/patch.0.0/");

        // "tile" of the third detail is inherited from the second.
        const auto& layers = patch->getLayers();
        ASSERT_EQ(layers.size(), 3u);
        const int32_t tiles[] = {4, 8, 8}, codes[] = {2, 20, 48};
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(layers[k].tile, tiles[k]) << k;
            EXPECT_EQ(layers[k].collide, codes[k]) << k;
        }
        EXPECT_EQ(layers[1].alpha, "/game/terrain/patch.0.0/alpha1.png");

        // Heights: the plane with the bump at vertex (17, 17).
        ASSERT_EQ(patch->positions.size(), 1089u);
        EXPECT_EQ(patch->getVertexCount(), 1089);
        EXPECT_EQ(patch->getNormalCount(), 1089);
        const vec3& bump = patch->vertex(17, 17);
        EXPECT_FLOAT_EQ(bump.m[0], 17 * kScaleX);
        EXPECT_FLOAT_EQ(bump.m[2], 17 * kScaleZ);
        EXPECT_NEAR(bump.m[1], groundY(17 * kScaleX, 17 * kScaleZ) + 1.0, 1e-4);
        EXPECT_NEAR(patch->vertex(32, 5).m[1], groundY(32 * kScaleX, 5 * kScaleZ), 1e-4);

        // Thresholds: the bump is the largest deviation at every level.
        const auto& box = patch->getBox();
        const float t0 = 4.0f * (box[3] * box[3] + box[4] * box[4] + box[5] * box[5]);
        const auto& t = patch->getThresholds();
        EXPECT_FLOAT_EQ(t[0], t0);
        for (int i = 1; i <= 5; ++i) EXPECT_NEAR(t[size_t(i)], 7.5f * t0, 7.5f * t0 * 1e-4f) << i;

        // Surface grid: layer 1 (alpha 255) over the left half, layer 0
        // elsewhere (layer 2's alpha is 0).
        EXPECT_EQ(gridAt(*patch, 3, 7), 20);
        EXPECT_EQ(gridAt(*patch, 20, 7), 2);

        // The material gets every layer, 32 x 32 alpha maps from layer 1 on.
        const SplattingLg& material = patch->getMaterial();
        ASSERT_EQ(material.layers.size(), 3u);
        EXPECT_FALSE(material.layers[0].alphaImage);
        for (size_t k = 1; k < 3; ++k) {
            ASSERT_TRUE(material.layers[k].alphaImage) << k;
            EXPECT_EQ(material.layers[k].alphaImage->GetWidth(), 32);
            EXPECT_EQ(material.layers[k].alphaImage->GetFormat(), basic::A8);
        }
        EXPECT_EQ(material.layers[1].alphaImage->GetPixels()[5 * 32 + 3], 255);
        EXPECT_EQ(material.layers[1].alphaImage->GetPixels()[5 * 32 + 20], 0);
        EXPECT_EQ(material.layers[2].tile, 8);

        // The child object of "childobjs".
        ASSERT_NE(patch->getChildren(), nullptr);
        ASSERT_EQ(patch->getChildren()->getChildCount(), 1u);
        EXPECT_STREQ(patch->getChildren()->getChild(0)->getObjectName(), "rock on 0 0");
    }
}

TEST_F(PatchTest, PatchAtNegativeXHasItsGridThresholdsAndTextureMatrixInPlace) {
    utils::AutoRef<PatchLg> patch = load(-1, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    // alpha3 is 128 in rows 0-15 and 127 below; alpha1 is 200 in columns
    // 0-15; there is no alpha2.png. Layer 3 wins over layer 1, 127 does not
    // count, and the rest is layer 0.
    struct Cell {
        int c, r;
        uint8_t code;
    } cells[] = {{3, 2, 64}, {25, 15, 64}, {3, 16, 16}, {15, 31, 16}, {16, 16, 2}, {31, 31, 2}};
    for (const Cell& cell : cells) EXPECT_EQ(gridAt(*patch, cell.c, cell.r), cell.code) << cell.c << "," << cell.r;

    // A plane: every level may be used from t0 on.
    const auto& t = patch->getThresholds();
    for (int i = 1; i <= 5; ++i) EXPECT_NEAR(t[size_t(i)], t[0], t[0] * 1e-5f) << i;

    // The corner (-64, 0) rounds to vertex column -32, not -31.
    EXPECT_EQ(patch->getVertexX0(), -32);
    EXPECT_EQ(patch->getVertexZ0(), 0);
    const auto& m = patch->getTextureMatrix();
    auto uv = [&](float x, float z) {
        return std::pair<float, float>{x * m[0] + z * m[8] + m[12], x * m[1] + z * m[9] + m[13]};
    };
    const auto [u0, v0] = uv(-32 * kScaleX, 0);
    const auto [u1, v1] = uv(0, 32 * kScaleZ);
    EXPECT_NEAR(u0, 0.0f, 1e-6f);
    EXPECT_NEAR(v0, 0.0f, 1e-6f);
    EXPECT_NEAR(u1, 1.0f, 1e-6f);
    EXPECT_NEAR(v1, 1.0f, 1e-6f);
    EXPECT_EQ(patch->getMaterial().gridX, -1);
    EXPECT_EQ(patch->getMaterial().gridZ, 0);
}

TEST_F(PatchTest, SmallAlphaImageGivesNoWeightsAndAFifthDetailIsIgnored) {
    ScopedLogCapture log;
    utils::AutoRef<PatchLg> patch = load(0, -1);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    const auto& layers = patch->getLayers();
    ASSERT_EQ(layers.size(), 4u);
    EXPECT_EQ(layers[3].texture, "snow.dds");
    // The first detail has no "tile": 0; the third repeats the second's.
    EXPECT_EQ(layers[0].tile, 0);
    EXPECT_EQ(layers[2].tile, 5);
    EXPECT_EQ(layers[2].collide, 5);
    EXPECT_EQ(log.count("more than 4 detail layers"), 1);
    EXPECT_EQ(log.count("smaller than 32x32"), 1);
    // alpha1 is 16 x 16 and full: its layer would win every cell if read.
    for (int r = 0; r < 32; r += 5)
        for (int c = 0; c < 32; c += 5) EXPECT_EQ(gridAt(*patch, c, r), 3) << c << "," << r;
    const auto& image = patch->getMaterial().layers[1].alphaImage;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetWidth(), 32);
    EXPECT_EQ(image->GetPixels()[0], 0);
}

TEST_F(PatchTest, ReadFailuresLeaveThePatchUnloaded) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        int32_t x;
        void (*spoil)(const fs::path& folder);
        const char* logged;
    } cases[] = {
        {"no patch.xml", 5, [](const fs::path& f) { fs::remove(f / "patch.xml"); }, "patch.xml"},
        {"no patch element", 6,
         [](const fs::path& f) { std::ofstream(f / "patch.xml") << "<terrain><details/></terrain>"; },
         "no \"patch\" element"},
        {"short heights", 7, [](const fs::path& f) { fs::resize_file(f / "patch.hm", 26159); },
         "26159 bytes, not 26160"},
        {"no heights", 8, [](const fs::path& f) { fs::remove(f / "patch.hm"); }, "0 bytes, not 26160"},
    };
    for (bool async : {false, true}) {
        kernel::l3Kernel_SetAsyncLoading(async);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (async ? " in the background" : " at once"));
            const int32_t x = c.x + (async ? 10 : 0);
            fs::remove_all(folder(x, 0));
            fs::copy(folder(0, 0), folder(x, 0));
            c.spoil(folder(x, 0));
            ScopedLogCapture log;
            utils::AutoRef<PatchLg> patch = request(x, 0);
            ASSERT_TRUE(patch);
            ASSERT_TRUE(settle(patch.get()));
            EXPECT_FALSE(patch->ensureLoaded());
            EXPECT_FALSE(patch->isPatchLoaded());
            EXPECT_TRUE(patch->positions.empty());
            EXPECT_EQ(patch->getCollision().mesh(), nullptr);
            EXPECT_EQ(patch->getChildren()->getChildCount(), 0u);
            EXPECT_GE(log.count(c.logged), 1);
        }
    }
}

TEST_F(PatchTest, LevelFollowsTheThresholdsAndSeamsCountOnlyLoadedCoarserNeighbours) {
    utils::AutoRef<PatchLg> bump = load(0, 0);
    utils::AutoRef<PatchLg> west = load(-1, 0);
    ASSERT_TRUE(bump && bump->isPatchLoaded() && west && west->isPatchLoaded());
    const auto& box = bump->getBox();
    const vec3 centre(box[0], box[1], box[2]);
    const float t0 = bump->getThresholds()[0];
    auto eyeAt = [&](float d2) { return vec3(centre.m[0], centre.m[1] + std::sqrt(d2), centre.m[2]); };
    // The bump keeps levels 1-5 back until 7.5 t0.
    EXPECT_EQ(bump->selectLevel(eyeAt(0.5f * t0)), 0);
    EXPECT_EQ(bump->selectLevel(eyeAt(2.0f * t0)), 0);
    EXPECT_EQ(bump->selectLevel(eyeAt(8.0f * t0)), 5);
    // The plane may go to level 5 from t0 on.
    const auto& wbox = west->getBox();
    EXPECT_EQ(west->selectLevel(vec3(wbox[0], wbox[1] + std::sqrt(0.5f * t0), wbox[2])), 0);
    EXPECT_EQ(west->selectLevel(vec3(wbox[0], wbox[1] + std::sqrt(2.0f * west->getThresholds()[0]), wbox[2])), 5);
    terrain.forced = 3;
    EXPECT_EQ(bump->selectLevel(eyeAt(0.0f)), 3);
    terrain.forced = -1;

    // The loaded neighbour 3 (x - 1) two levels coarser is stitched; a
    // coarser neighbour that is not loaded, or one at the same level, is not.
    bump->setLevel(0);
    west->setLevel(2);
    bump->setNeighbour(3, west.get());
    EXPECT_EQ(bump->seamKey(), (2u << 16) | kSeamColumn0);
    utils::AutoRef<PatchLg> loading(dynamic_cast<PatchLg*>(kernel::l3Kernel_CreateObject("landscape::PatchLg")));
    ASSERT_TRUE(loading);
    loading->init(1, 0, &terrain);
    loading->setLevel(4);
    bump->setNeighbour(2, loading.get());
    EXPECT_EQ(bump->seamKey(), (2u << 16) | kSeamColumn0);
    west->setLevel(0);
    EXPECT_EQ(bump->seamKey(), 0u);
    bump->setNeighbour(2, nullptr);
    bump->setNeighbour(3, nullptr);
}

TEST_F(PatchTest, RaysHitTheNegativePatchWithItsCodesAndFollowTheLandscapeNode) {
    auto node = make<Ntransform>("Ntransform");
    node->createODESpace();
    ASSERT_NE(node->getODESpace(), nullptr);
    terrain.owner = node.get();
    utils::AutoRef<PatchLg> patch = load(-1, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    patch->updateODEGeom();
    EXPECT_EQ(patch->getSpace(), node->getODESpace());
    dSpaceID space = reinterpret_cast<dSpaceID>(node->getODESpace());

    // Cells: rows 0-15 layer 3 (64), below it layer 1 (16) in columns 0-15,
    // else layer 0 (2); every answer is odd.
    struct Probe {
        double x, z;
        int32_t code;
    } probes[] = {{-10.5, 5.25, 65}, {-40.0, 60.0, 17}, {-5.0, 80.0, 3}};
    auto expectHits = [&](double dx, double dz) {
        for (const Probe& p : probes) {
            const RayHit hit = castDownInto(space, p.x + dx, p.z + dz);
            ASSERT_TRUE(hit.hit) << p.x;
            EXPECT_NEAR(hit.y, groundY(p.x, p.z), 1e-3) << p.x;
            ASSERT_EQ(collidePropertyOf(hit.geom), patch->getCollision().property());
            const float at[3] = {float(hit.x), float(hit.y), float(hit.z)};
            EXPECT_EQ(patch->getCollision().property()->surfaceAt(at), p.code) << p.x;
        }
    };
    // The tree waits for the first ray that reaches the patch's box.
    ASSERT_NE(patch->getCollision().mesh(), nullptr);
    EXPECT_FALSE(patch->getCollision().mesh()->isBuilt());
    EXPECT_FALSE(castDownInto(space, 1.0, 10.0).hit);
    EXPECT_FALSE(patch->getCollision().mesh()->isBuilt());
    expectHits(0, 0);
    EXPECT_TRUE(patch->getCollision().mesh()->isBuilt());

    node->setLocalMatrix(translation(100.0f, 0.0f, 50.0f));
    patch->updateODEGeom();
    expectHits(100, 50);
    EXPECT_FALSE(castDownInto(space, -10.5, 5.25).hit);
    terrain.owner = nullptr;
    patch->updateODEGeom();
    patch.reset();
}

TEST_F(PatchTest, ChildObjectsArePlacedAndCollideInTheLandscapeNodesFrame) {
    utils::AutoRef<PatchLg> patch = load(0, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    PatchLgChildren* children = patch->getChildren();
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children->patch, patch.get());
    Node* rock = children->getChild(0);
    ASSERT_NE(rock, nullptr);

    // Without a landscape node: the matrix handed in stays, no space.
    mat44 m = translation(1, 2, 3), expected = translation(1, 2, 3);
    children->getWorldMatrix(m, nullptr);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
    EXPECT_EQ(children->getODESpace(), nullptr);
    EXPECT_EQ(rock->getODESpace(), nullptr);
    mat44 world;
    world.setIdentity();
    const mat44 plain = patch->getDrawMatrix();
    EXPECT_EQ(std::memcmp(&plain, &world, sizeof world), 0);

    // With one: its matrix and its space, for the children too.
    auto node = make<Ntransform>("Ntransform");
    node->createODESpace();
    node->setLocalMatrix(translation(100.0f, 0.0f, 50.0f));
    terrain.owner = node.get();
    children->getWorldMatrix(m, nullptr);
    expected = translation(100.0f, 0.0f, 50.0f);
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
    EXPECT_EQ(children->getODESpace(), node->getODESpace());
    EXPECT_EQ(rock->getODESpace(), node->getODESpace());
    const mat44 drawn = patch->getDrawMatrix();
    EXPECT_EQ(std::memcmp(&drawn, &expected, sizeof drawn), 0);
    terrain.owner = nullptr;
}

TEST_F(PatchTest, SavedPatchXmlHasDetailsThenChildObjectsAndReadsBackEqual) {
    utils::AutoRef<PatchLg> patch = load(0, 0);
    ASSERT_TRUE(patch && patch->isPatchLoaded());
    auto extra = make<Group>("Group", "second object");
    patch->getChildren()->addChild(extra.get());
    ASSERT_TRUE(patch->savePatchXml());

    std::ifstream in(folder(0, 0) / "patch.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const size_t details = text.find("<details>"), objects = text.find("<childobjs>");
    ASSERT_NE(details, std::string::npos) << text;
    ASSERT_NE(objects, std::string::npos) << text;
    EXPECT_LT(details, objects);

    const std::vector<PatchLayer> before = patch->getLayers();
    patch->getChildren()->removeAllChildren();
    extra.reset();
    patch.reset();
    utils::AutoRef<PatchLg> again = load(0, 0);
    ASSERT_TRUE(again && again->isPatchLoaded());
    const auto& after = again->getLayers();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) {
        EXPECT_EQ(after[k].texture, before[k].texture);
        EXPECT_EQ(after[k].alpha, before[k].alpha);
        EXPECT_EQ(after[k].tile, before[k].tile);
        EXPECT_EQ(after[k].collide, before[k].collide);
    }
    ASSERT_EQ(again->getChildren()->getChildCount(), 2u);
    EXPECT_STREQ(again->getChildren()->getChild(0)->getObjectName(), "rock on 0 0");
    EXPECT_STREQ(again->getChildren()->getChild(1)->getObjectName(), "second object");

    // Not loaded: nothing is written.
    utils::AutoRef<PatchLg> unloaded(dynamic_cast<PatchLg*>(kernel::l3Kernel_CreateObject("landscape::PatchLg")));
    unloaded->init(9, 9, &terrain);
    EXPECT_FALSE(unloaded->savePatchXml());
}

}  // namespace
}  // namespace ferro::test
