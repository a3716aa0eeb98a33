// The small terrain's device side on a recording device: the patch nodes'
// position and normal buffers (33 x 33, row by row, freed with the terrain
// while the device exists) and the landscape node's draw of a frame: every
// stream off, then per item its two buffers, its material unless bit 0 of
// the render-state word is set, its level's strip and the seam fans toward
// coarser neighbours, or the forced level's strips alone.
#include <cmath>
#include <cstring>

#include "TerrainTestSupport.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/Quadtree.h"
#include "engine/landscape/SmallTerrainBackEnd.h"
#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/render/RenderQueue.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

// Also writes down the indexed draws: "drawIndexed <type> <count> <first>
// <pass parameter>".
class TerrainDrawDevice : public DrawDevice {
public:
    // The pass parameter is written as a decimal integer so that it can be compared with the text
    // from stamp(). A null index array changes the word itself, so such a draw can't equal an
    // expected "drawIndexed " line.
    void RenderStreamsIndexed(glrender::IIndexArray* indices, int32_t type, int32_t count, int32_t first,
                              void* passParameter) override {
        note(std::string(indices ? "drawIndexed " : "drawIndexed(null) ") + std::to_string(type) + " " +
             std::to_string(count) + " " + std::to_string(first) + " " + std::to_string(uintptr_t(passParameter)));
    }
    using DrawDevice::RenderStreamsIndexed;
};

// Builds a 2 x 2 patch terrain against the recording device. SetUp leaves node empty, so a test
// that needs the landscape node makes its own, and the other can destroy the terrain by dropping
// the fixture's reference.
class SmallTerrainDrawTest : public TerrainTest {
protected:
    void SetUp() override {
        TerrainTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        kernel::l3ObjectFactory::installed()->registerClass(
            "TerrainDrawDevice", [] { return static_cast<kernel::l3Object*>(new TerrainDrawDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        // The device has to exist before the terrain builds its buffers: BuildRenderData() is
        // given no device, yet the buffers checked below are this device's recording streams.
        device = utils::AutoRef<TerrainDrawDevice>(kernel::l3Kernel_CreateObject("TerrainDrawDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
        terrain = utils::AutoRef<Terrain>(kernel::l3Kernel_CreateObject("Terrain"));
        // 64 cells a side need 65 samples a side, as both border rows and columns count.
        std::vector<uint8_t> samples(65 * 65);
        for (int r = 0; r < 65; ++r)
            for (int c = 0; c < 65; ++c)
                samples[size_t(r * 65 + c)] = uint8_t(128 + 100 * std::sin(c * 0.4) * std::cos(r * 0.3));
        terrain->Init(64, samples.data(), 2.0f, 5.0f, 3.0f, true);
        terrain->LoadPvs("");
        terrain->BuildRenderData();
    }
    // Order matters: the node was handed the terrain, and the terrain's buffers are to be freed
    // while the device still exists.
    void TearDown() override {
        node = nullptr;
        terrain = nullptr;
        device = nullptr;
        TerrainTest::TearDown();
    }
    // Render() is expected to hand the node's createdMs to the device as the pass parameter of its
    // indexed draws.
    static std::string stamp(const Nlandscape& n) { return std::to_string(n.createdMs); }

    utils::AutoRef<TerrainDrawDevice> device;
    utils::AutoRef<Terrain> terrain;
    utils::AutoRef<Nlandscape> node;
};

TEST_F(SmallTerrainDrawTest, PatchBuffersHoldThePatchRowByRowAndGoWithTheTerrain) {
    const std::vector<vec3>& positions = terrain->getPositions();
    const std::vector<vec3>& normals = terrain->getNormals();
    for (int32_t i = 0; i < terrain->GetPatchCount(); ++i) {
        SCOPED_TRACE(i);
        const auto* patchNode = static_cast<const Quadtree*>(terrain->GetPatch(i)->node);
        ASSERT_TRUE(patchNode && patchNode->positionBuffer && patchNode->normalBuffer);
        EXPECT_EQ(patchNode->positionBuffer->GetFormat(), glrender::kStreamPosition);
        EXPECT_EQ(patchNode->normalBuffer->GetFormat(), glrender::kStreamNormal);
        ASSERT_EQ(patchNode->positionBuffer->GetVertexCount(), 33 * 33);
        const auto& p = static_cast<RecordingStream*>(patchNode->positionBuffer)->bytes;
        const auto& n = static_cast<RecordingStream*>(patchNode->normalBuffer)->bytes;
        // Patches are numbered along the row first: patch 1 starts at column 32, row 0, and patch
        // 2 at column 0, row 32.
        const int32_t c0 = (i % 2) * 32, r0 = (i / 2) * 32;
        for (int32_t z = 0; z <= 32; ++z) {
            for (int32_t x = 0; x <= 32; ++x) {
                vec3 a, b;
                std::memcpy(&a, &p[size_t(z * 33 + x) * sizeof(vec3)], sizeof(vec3));
                std::memcpy(&b, &n[size_t(z * 33 + x) * sizeof(vec3)], sizeof(vec3));
                // For patch 3 with z = 1 and x = 2 this is 33 * 65 + 34 = 2179. Neighbours share a
                // border: x = 32 of patch 0 and x = 0 of patch 1 both read column 32.
                const size_t at = size_t(r0 + z) * 65 + size_t(c0 + x);
                // Compared bit for bit, without a tolerance: the buffers must hold the terrain's
                // own values.
                ASSERT_EQ(std::memcmp(&a, &positions[at], sizeof(vec3)), 0) << x << "," << z;
                ASSERT_EQ(std::memcmp(&b, &normals[at], sizeof(vec3)), 0) << x << "," << z;
            }
        }
    }
    // Freed with the terrain while the device is there.
    device->calls.clear();
    // The references positions and normals refer into the terrain and must not be used after this.
    terrain = nullptr;
    EXPECT_EQ(std::count(device->calls.begin(), device->calls.end(), "free 1"), 4);
    EXPECT_EQ(std::count(device->calls.begin(), device->calls.end(), "free 2"), 4);
}

TEST_F(SmallTerrainDrawTest, DrawOfAFrameWithSeamsMaterialsAndTheForcedLevel) {
    node = make<Nlandscape>("Nlandscape");
    node->setTerrain(terrain.get());
    EXPECT_TRUE(node->BeginRender(device.get()));
    // Close over patch 0's corner: patch 0 fine, the others coarser.
    Camera camera;
    camera.setPerspective(1.2f, 1.0f, 0.5f, 1000.0f);
    camera.lookAt(vec3(10, 30, 10), vec3(64, 0, 96), vec3(0, 1, 0));
    RenderQueue queue;
    queue.camera = &camera;
    node->setMinPixelError(1.0f);
    // One cull picks the items, their levels and their seams. The cases below all draw this same
    // list, so only the render flags and the forced level differ between them.
    node->cull(device.get(), &queue);
    const auto& items = node->getSmallTerrain().getFrameItems();
    ASSERT_EQ(items.size(), 4u);
    int fans = 0;
    for (const auto* item : items)
        for (int32_t d : item->seams) fans += d > 0;
    // Without a positive seam value the loop over the fans would expect nothing, and the test
    // would pass without covering them.
    ASSERT_GT(fans, 0) << "the view must give differing levels";

    // What one item draws, in order.
    auto expected = [&](bool materials, int32_t forced) {
        std::vector<std::string> out = {"stream off FFFFFFFF"};
        for (const auto* item : items) {
            out.push_back("stream 1");
            out.push_back("stream 2");
            if (materials) out.push_back("shader none");  // the patches have no layers
            const int32_t level = forced >= 0 ? forced : int32_t(item->level);
            // The count is in triangles: a strip of n indices gives n - 2.
            out.push_back("drawIndexed 3 " + std::to_string(terrain->GetStripIndexCount(level) - 2) + " 0 " +
                          stamp(*node));
            // With one level forced on all patches, no neighbour is coarser and there is no seam
            // to close.
            if (forced >= 0) continue;
            for (int32_t edge = 0; edge < 4; ++edge) {
                const int32_t d = item->seams[size_t(edge)];
                if (d <= 0) continue;
                // d is how many levels coarser the neighbour is, so one of its steps spans 2^d
                // steps of this patch. At level 1 with d = 2, the edge has 16 steps and takes 4
                // fans of 5 triangles.
                for (int32_t k = 0; k < (32 >> level) >> d; ++k)
                    out.push_back("drawIndexed 4 " + std::to_string((1 << d) + 1) + " 0 " + stamp(*node));
            }
        }
        return out;
    };
    const struct {
        uint32_t renderFlags;
        bool force;
        int32_t level;
    } cases[] = {{0, false, 0}, {1, false, 0}, {0, true, 2}, {1, true, 3}};
    // The cases pair materials on and off with free and forced levels. When force is false the
    // level in the table plays no part, and expected() gets -1 to use the items' own levels.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.renderFlags << " " << c.force << " " << c.level);
        node->setForceLOD(c.force ? 1 : 0);
        node->setLOD(c.level);
        node->setCurrentRenderFlags(c.renderFlags);
        device->calls.clear();
        node->Render(device.get());
        EXPECT_EQ(callsOf(device->calls, {"stream", "shader", "drawIndexed"}),
                  expected(c.renderFlags == 0, c.force ? c.level : -1));
    }
    queue.reset();
}

}  // namespace
}  // namespace ferro::test
