// The patch quadtree on ramp and bump terrains made in memory: child order
// and indices, neighbour links and boxes checked against the vertex grid for
// every node, the patch nodes tied to the patch records, the patch index of
// positions inside, on and outside the terrain, and ray picks against
// hand-computed hits.
#include <map>

#include "TerrainTestSupport.h"
#include "engine/landscape/Quadtree.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;

constexpr float kSx = 2.0f, kSy = 5.0f, kSz = 3.0f;

class QuadtreeTest : public TerrainTest {
protected:
    // side x side 8-bit samples; full scale is kSy high.
    utils::AutoRef<Terrain> terrain(int32_t side, uint8_t (*sample)(int32_t c, int32_t r, int32_t side)) {
        utils::AutoRef<Terrain> t(kernel::l3Kernel_CreateObject("Terrain"));
        EXPECT_TRUE(t);
        if (!t) return t;
        std::vector<uint8_t> samples(size_t(side) * size_t(side));
        for (int32_t r = 0; r < side; ++r)
            for (int32_t c = 0; c < side; ++c) samples[size_t(r * side + c)] = sample(c, r, side);
        t->Init(side - 1, samples.data(), kSx, kSy, kSz, true);
        t->BuildRenderData();
        return t;
    }
    static uint8_t bump(int32_t c, int32_t r, int32_t) { return c == 16 && r == 16 ? 255 : 0; }
    // Rises along z by 7 steps of 255 a row: a plane in whole samples.
    static uint8_t ramp(int32_t, int32_t r, int32_t) { return uint8_t(7 * r); }
};

// Every node, by (size, index).
void collect(QuadtreeBase* node, std::map<std::pair<int32_t, int32_t>, QuadtreeBase*>& out) {
    if (!node) return;
    out[{node->size, node->index}] = node;
    for (int i = 0; i < 4; ++i) collect(node->getChild(i), out);
}

TEST_F(QuadtreeTest, NodesChildrenNeighboursAndBoxesFollowTheGrid) {
    for (int32_t side : {33, 65, 129}) {
        SCOPED_TRACE(side);
        utils::AutoRef<Terrain> t = terrain(side, &bump);
        ASSERT_TRUE(t && t->GetQuadtree());
        Quadtree* root = t->GetQuadtree();
        const int32_t n = side - 1;
        EXPECT_EQ(root->size, n);
        EXPECT_EQ(root->index, 0);
        for (QuadtreeBase* nb : root->neighbours) EXPECT_EQ(nb, nullptr);

        std::map<std::pair<int32_t, int32_t>, QuadtreeBase*> nodes;
        collect(root, nodes);
        // 1 + 4 + ... + n^2 nodes.
        size_t expected = 0;
        for (int32_t s = n; s >= 1; s /= 2) expected += size_t(n / s) * size_t(n / s);
        ASSERT_EQ(nodes.size(), expected);

        const std::vector<vec3>& p = t->getPositions();
        for (const auto& [key, node] : nodes) {
            const auto [size, index] = key;
            const int32_t b = n / size, c = index % b, r = index / b;
            // Children TL, BL, TR, BR in the grid of 2b per side.
            if (size > 1) {
                const int32_t cc[4] = {2 * c, 2 * c, 2 * c + 1, 2 * c + 1}, rr[4] = {2 * r, 2 * r + 1, 2 * r, 2 * r + 1};
                for (int i = 0; i < 4; ++i) {
                    ASSERT_TRUE(node->getChild(i));
                    EXPECT_EQ(node->getChild(i)->size, size / 2);
                    EXPECT_EQ(node->getChild(i)->index, rr[i] * 2 * b + cc[i]) << size << "/" << index << " " << i;
                }
            } else {
                EXPECT_EQ(node->getChild(0), nullptr);
            }
            // Neighbours left, top, right, bottom at the same depth.
            auto at = [&](int32_t x, int32_t z) -> QuadtreeBase* {
                return x < 0 || z < 0 || x >= b || z >= b ? nullptr : nodes.at({size, z * b + x});
            };
            EXPECT_EQ(node->neighbours[QuadtreeBase::kLeft], at(c - 1, r)) << size << "/" << index;
            EXPECT_EQ(node->neighbours[QuadtreeBase::kTop], at(c, r - 1)) << size << "/" << index;
            EXPECT_EQ(node->neighbours[QuadtreeBase::kRight], at(c + 1, r)) << size << "/" << index;
            EXPECT_EQ(node->neighbours[QuadtreeBase::kBottom], at(c, r + 1)) << size << "/" << index;
            // The box spans the covered vertices exactly.
            vec3 lo = p[size_t(r * size * side + c * size)], hi = lo;
            for (int32_t z = r * size; z <= (r + 1) * size; ++z) {
                for (int32_t x = c * size; x <= (c + 1) * size; ++x) {
                    for (int i = 0; i < 3; ++i) {
                        lo.m[i] = std::min(lo.m[i], p[size_t(z * side + x)].m[i]);
                        hi.m[i] = std::max(hi.m[i], p[size_t(z * side + x)].m[i]);
                    }
                }
            }
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(node->box.centre.m[i] - node->box.halfExtent.m[i], lo.m[i]) << size << "/" << index;
                EXPECT_FLOAT_EQ(node->box.centre.m[i] + node->box.halfExtent.m[i], hi.m[i]) << size << "/" << index;
            }
            // The patch nodes and the patch records point at each other.
            if (size == 32) {
                auto* patchNode = static_cast<Quadtree*>(node);
                ASSERT_EQ(patchNode->patch, t->GetPatch(index));
                EXPECT_EQ(t->GetPatch(index)->node, node);
                EXPECT_TRUE(t->GetPatch(index)->coarser) << "level chain built";
            }
        }
    }
}

TEST_F(QuadtreeTest, ChildOrderAndNeighbourTableOfA65Terrain) {
    utils::AutoRef<Terrain> t = terrain(65, &bump);
    ASSERT_TRUE(t && t->GetQuadtree());
    QuadtreeBase* root = t->GetQuadtree();
    QuadtreeBase* tl = root->getChild(0);
    QuadtreeBase* bl = root->getChild(1);
    QuadtreeBase* tr = root->getChild(2);
    QuadtreeBase* br = root->getChild(3);
    EXPECT_EQ(tl->index, 0);
    EXPECT_EQ(bl->index, 2);
    EXPECT_EQ(tr->index, 1);
    EXPECT_EQ(br->index, 3);
    // "Top" is the smaller z.
    EXPECT_LT(tl->box.centre.m[2], bl->box.centre.m[2]);
    EXPECT_LT(tl->box.centre.m[0], tr->box.centre.m[0]);
    using N = std::array<QuadtreeBase*, 4>;
    EXPECT_EQ(tl->neighbours, (N{nullptr, nullptr, tr, bl}));
    EXPECT_EQ(tr->neighbours, (N{tl, nullptr, nullptr, br}));
    EXPECT_EQ(bl->neighbours, (N{nullptr, tl, br, nullptr}));
    EXPECT_EQ(br->neighbours, (N{bl, tr, nullptr, nullptr}));
    // Across parents: TR's bottom-left child sits right of TL's
    // bottom-right child.
    EXPECT_EQ(tl->getChild(3)->neighbours[QuadtreeBase::kRight], tr->getChild(1));
    EXPECT_EQ(bl->getChild(2)->neighbours[QuadtreeBase::kTop], tl->getChild(3));
}

TEST_F(QuadtreeTest, TerrainsBelowOnePatchHaveNoPatchNodes) {
    utils::AutoRef<Terrain> t = terrain(17, &bump);
    ASSERT_TRUE(t && t->GetQuadtree());
    EXPECT_EQ(t->GetPatchCount(), 0);
    EXPECT_EQ(t->GetQuadtree()->patch, nullptr);
    EXPECT_EQ(t->GetQuadtree()->GetPatchIndex(vec3(1, 0, 1)), -1);
}

TEST_F(QuadtreeTest, PatchIndexClampsIntoTheRootBox) {
    utils::AutoRef<Terrain> t = terrain(129, &bump);  // 4 x 4 patches of 64 x 96
    ASSERT_TRUE(t && t->GetQuadtree());
    const Quadtree* tree = t->GetQuadtree();
    const struct {
        float x, z;
        int32_t patch;
    } cases[] = {
        {10, 10, 0},      {70, 100, 5},   {255, 383, 15},  // inside
        {64, 0, 1},       {63.99f, 0, 0}, {0, 96, 4},      // on inner borders: the next patch
        {256, 384, 15},   {0, 0, 0},                       // on the outer corners
        {-50, 100, 4},    {300, 100, 7},  {70, -1e6f, 1},  {70, 1e6f, 13},  // outside: nearest border patch
        {-1, -1, 0},      {1e9f, 1e9f, 15},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree->GetPatchIndex(vec3(c.x, 123.0f, c.z)), c.patch) << c.x << "," << c.z;
}

TEST(QuadtreeRayTriangle, ToleranceParallelAndDirectionUnits) {
    // A unit right triangle in y = 0: u runs along x, v along z.
    const vec3 v0(0, 0, 0), v1(1, 0, 0), v2(0, 0, 1);
    const struct {
        vec3 origin, direction;
        bool hit;
        float t;
    } cases[] = {
        {{0.25f, 1, 0.25f}, {0, -1, 0}, true, 1.0f},
        {{0.25f, 1, 0.25f}, {0, -2, 0}, true, 0.5f},     // t counts direction lengths
        {{0.25f, 1, 0.25f}, {0, 1, 0}, true, -1.0f},     // double-sided; behind is negative
        {{0.25f, -1, 0.25f}, {0, 1, 0}, true, 1.0f},     // from below
        {{-0.000005f, 1, 0.5f}, {0, -1, 0}, true, 1.0f}, // u just below 0, within the slack
        {{-0.00003f, 1, 0.5f}, {0, -1, 0}, false, 0},
        {{0.5f, 1, 0.500005f}, {0, -1, 0}, true, 1.0f},  // u + v just past 1
        {{0.5f, 1, 0.50003f}, {0, -1, 0}, false, 0},
        {{0.5f, 1, -0.000005f}, {0, -1, 0}, true, 1.0f}, // v just below 0
        {{-1, 0, 0.25f}, {1, 0, 0}, false, 0},           // in the triangle's plane: parallel
        {{-1, 0.5f, 0.25f}, {1, 0.000001f, 0}, false, 0},  // all but parallel
        {{0.3f, 1, 0.3f}, {0.1f, -1, 0.1f}, true, 1.0f},  // slanted
    };
    for (const auto& c : cases) {
        float t = -99;
        const bool hit = vexel::engine::IntersectRayTriangle(c.origin, c.direction, v0, v1, v2, t);
        EXPECT_EQ(hit, c.hit) << c.origin.m[0] << "," << c.origin.m[1] << "," << c.origin.m[2];
        if (c.hit && hit) {
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
    }
}

TEST_F(QuadtreeTest, PicksHitTheNearestTriangle) {
    utils::AutoRef<Terrain> ramp = terrain(33, &QuadtreeTest::ramp);
    utils::AutoRef<Terrain> bumpy = terrain(65, &bump);
    ASSERT_TRUE(ramp && bumpy);
    auto pick = [](Terrain& t, vec3 origin, vec3 direction, float length = 0.0f) {
        math::LineSegment ray;
        ray.start = origin;
        ray.direction = direction;
        ray.length = length;
        return t.Pick(ray) ? t.GetPickDistance() : -1.0f;
    };
    // The ramp: the plane y = slope * z.
    const float slope = 7 * kSy / (255 * kSz);
    auto rampAt = [&](float z) { return slope * z; };
    EXPECT_NEAR(pick(*ramp, vec3(20, 50, 45), vec3(0, -1, 0)), 50 - rampAt(45), 1e-3f);
    EXPECT_NEAR(pick(*ramp, vec3(20, 50, 45), vec3(0, -2, 0)), (50 - rampAt(45)) / 2, 1e-3f);
    // Slanted along +z: 50 - t = rampAt(10 + t).
    EXPECT_NEAR(pick(*ramp, vec3(20, 50, 10), vec3(0, -1, 1)), (50 - slope * 10) / (1 + slope), 1e-3f);
    EXPECT_LT(pick(*ramp, vec3(20, 50, 10), vec3(0, 1, 0)), 0.0f);     // away from the terrain
    EXPECT_LT(pick(*ramp, vec3(-20, 50, 10), vec3(0, -1, 0)), 0.0f);   // beside it
    // A segment that ends above the surface misses; one that reaches it hits.
    EXPECT_LT(pick(*ramp, vec3(20, 50, 45), vec3(0, -1, 0), 10.0f), 0.0f);
    EXPECT_NEAR(pick(*ramp, vec3(20, 50, 45), vec3(0, -1, 0), 60.0f), 50 - rampAt(45), 1e-3f);
    // A segment wholly inside the root's box still finds its triangle.
    EXPECT_NEAR(pick(*ramp, vec3(20, rampAt(45) + 0.5f, 45), vec3(0, -1, 0), 1.0f), 0.5f, 1e-3f);

    // The bump: peak kSy at vertex (16, 16), flat 0 elsewhere.
    EXPECT_NEAR(pick(*bumpy, vec3(16 * kSx, 20, 16 * kSz), vec3(0, -1, 0)), 20 - kSy, 1e-3f);
    // Inside cell (16, 16) at fractions (0.25, 0.25): kSy * (1 - 0.5).
    EXPECT_NEAR(pick(*bumpy, vec3(16.25f * kSx, 20, 16.25f * kSz), vec3(0, -1, 0)), 20 - kSy / 2, 1e-3f);
    // A level ray at half the peak crosses both slopes; from either side the
    // nearer crossing answers: x = 15.5 cells going +x, 16.25 going -x.
    const float z = 16.25f * kSz, y = kSy / 2;
    EXPECT_NEAR(pick(*bumpy, vec3(10 * kSx, y, z), vec3(1, 0, 0)), 5.5f * kSx, 1e-3f);
    EXPECT_NEAR(pick(*bumpy, vec3(40 * kSx, y, z), vec3(-1, 0, 0)), (40 - 16.25f) * kSx, 1e-3f);
    // The same ray above the peak misses; the hit node is then null.
    EXPECT_LT(pick(*bumpy, vec3(10 * kSx, kSy + 1, z), vec3(1, 0, 0)), 0.0f);
    EXPECT_EQ(bumpy->GetPickHit(), nullptr);
    // A hit names its single-cell leaf.
    ASSERT_GE(pick(*bumpy, vec3(40.5f * kSx, 20, 7.5f * kSz), vec3(0, -1, 0)), 0.0f);
    ASSERT_NE(bumpy->GetPickHit(), nullptr);
    EXPECT_EQ(bumpy->GetPickHit()->size, 1);
    EXPECT_EQ(bumpy->GetPickHit()->index, 7 * 64 + 40);
}

}  // namespace
}  // namespace ferro::test
