// Collision geometries against the real ODE: the triangle-mesh builder, the
// wiring of a mesh into a transform, placement by a world matrix, moving
// between the spaces of the scene tree, and teardown.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <utility>

#include "engine/scene/RayCastSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/graph/BitArray.h"

namespace ferro::test {
namespace {

TEST(CollideTriMeshTest, SeventyThousandVerticesHitTheLastTriangle) {
    // A strip of 34,999 unit quads along x: 70,000 vertices, so the last
    // triangles use indices a 16-bit list would wrap to the strip's start.
    constexpr uint32_t kColumns = 35000;
    std::vector<float> positions;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < kColumns; ++i) {
        // The last quad stands 3 units higher, so a hit elsewhere shows.
        const float y = i + 1 == kColumns ? 3.0f : 0.0f;
        positions.insert(positions.end(), {float(i), y, 0.0f});
        positions.insert(positions.end(), {float(i), y, 1.0f});
    }
    for (uint32_t i = 0; i + 1 < kColumns; ++i) {
        const uint32_t v = 2 * i;
        indices.insert(indices.end(), {v, v + 1, v + 2, v + 2, v + 1, v + 3});
    }
    auto mesh = CollideTriMesh::build(positions.data(), 2 * kColumns, indices.data(), uint32_t(indices.size()));
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->getVertexCount(), 70000u);
    // The last quad rises from 0 at x = 34998 to 3 at x = 34999; its last
    // triangle (indices 69998, 69997, 69999) covers x = 34998.75, z = 0.75,
    // where it is 3 * 0.75 high.
    const RayHit hit = castDown(mesh->getGeom(), 34998.75, 0.75);
    ASSERT_TRUE(hit.hit);
    EXPECT_NEAR(hit.x, 34998.75, 1e-3);
    EXPECT_NEAR(hit.y, 2.25, 1e-3);
    EXPECT_NEAR(hit.z, 0.75, 1e-3);
    EXPECT_NEAR(hit.depth, kRayTop - 2.25, 1e-3);
    EXPECT_EQ(hit.geom, mesh->getGeom());
    // The copies are the builder's own: the caller's arrays may go.
    positions.assign(positions.size(), -100.0f);
    indices.assign(indices.size(), 0);
    EXPECT_NEAR(castDown(mesh->getGeom(), 34998.75, 0.75).y, 2.25, 1e-3);
}

TEST(CollideTriMeshTest, SixteenBitIndicesAreCopiedWide) {
    SlopeMesh slope;
    auto mesh = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), uint32_t(slope.indices.size()));
    ASSERT_TRUE(mesh);
    for (const auto& [x, z] : std::vector<std::pair<double, double>>{{0.25, 0.25}, {1.5, 0.5}, {0.5, 1.9}, {1.8, 1.8}}) {
        const RayHit hit = castDown(mesh->getGeom(), x, z);
        ASSERT_TRUE(hit.hit) << x << "," << z;
        EXPECT_NEAR(hit.y, SlopeMesh::heightAt(x, z), 1e-4) << x << "," << z;
    }
    EXPECT_FALSE(castDown(mesh->getGeom(), 2.5, 1.0).hit);
}

TEST(CollideTriMeshTest, BadMeshesAreRefusedWithALogLine) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t outside[3] = {0, 1, 3};
    const uint32_t good[3] = {0, 1, 2};
    const struct {
        const char* name;
        const uint32_t* indices;
        uint32_t vertexCount, indexCount;
        const char* line;
    } cases[] = {
        {"index past the vertices", outside, 3, 3, "[CollideTriMesh::build] index 3 of 3 vertices."},
        {"no vertices", good, 0, 3, "[CollideTriMesh::build] no triangles (0 vertices, 3 indices)."},
        {"no indices", good, 3, 0, "[CollideTriMesh::build] no triangles (3 vertices, 0 indices)."},
        {"half a triangle", good, 3, 2, "[CollideTriMesh::build] no triangles (3 vertices, 2 indices)."},
        {"null indices", nullptr, 3, 3, "[CollideTriMesh::build] no triangles (3 vertices, 3 indices)."},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        EXPECT_FALSE(CollideTriMesh::build(positions, c.vertexCount, c.indices, c.indexCount)) << c.name;
        EXPECT_EQ(log.count(c.line), 1) << c.name;
    }
}

TEST(CollideTriMeshTest, OtherThreadsAreRefused) {
    SlopeMesh slope;
    // Made here, so this thread is the collision thread.
    auto mesh = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
    ASSERT_TRUE(mesh);
    ScopedLogCapture log;
    bool built = true;
    bool wrapped = true;
    std::thread other([&] {
        built = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24) != nullptr;
        wrapped = wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), nullptr, mat44()) != nullptr;
    });
    other.join();
    EXPECT_FALSE(built);
    EXPECT_FALSE(wrapped);
    EXPECT_EQ(log.count("[CollideTriMesh::build] collision geometries are made and moved on the main thread only."), 1);
    EXPECT_EQ(log.count("[wrapCollideMesh] collision geometries are made and moved on the main thread only."), 1);
    EXPECT_TRUE(wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), nullptr, mat44()));
}

// A mesh of the slope wrapped with the terrain property and placed by world.
struct WrappedSlope {
    explicit WrappedSlope(dSpaceID space, const mat44& world = mat44()) {
        SlopeMesh slope;
        mesh = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
        if (mesh) transform = wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), space, world);
    }
    // The transform first: it must not outlive the mesh it wraps.
    ~WrappedSlope() { transform.reset(); }
    std::unique_ptr<CollideTriMesh> mesh;
    std::unique_ptr<CollideGeom> transform;
};

TEST(CollideGeomTest, ContactsNameTheTransformAndItsProperty) {
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    {
        WrappedSlope wrapped(space);
        ASSERT_TRUE(wrapped.transform);
        const RayHit hit = castDownInto(space, 1.25, 0.5);
        ASSERT_TRUE(hit.hit);
        EXPECT_EQ(hit.geom, wrapped.transform->getGeom());
        EXPECT_EQ(collidePropertyOf(hit.geom), CollidePropertyTerrain::instance());
        EXPECT_NEAR(hit.y, SlopeMesh::heightAt(1.25, 0.5), 1e-4);
        EXPECT_EQ(collidePropertyOf(wrapped.mesh->getGeom()), nullptr);
    }
    // Deleting the transform took it out of the space; the mesh was deleted
    // after it without ODE complaining.
    EXPECT_EQ(dSpaceGetNumGeoms(space), 0);
    dSpaceDestroy(space);
}

TEST(CollideGeomTest, SetTransformMovesTheHits) {
    WrappedSlope wrapped(nullptr);
    ASSERT_TRUE(wrapped.transform);
    // A quarter turn about y (x goes to -z, z to x), then a move.
    mat44 world;
    world.MakeRotation(float(M_PI / 2), 0, 1, 0);
    world.postTranslate(10, 2, 20);
    wrapped.transform->setTransform(world);
    // World (X, Z) holds local (x, z) = (-(Z - 20), X - 10), 2 units higher.
    const struct {
        double worldX, worldZ, localX, localZ;
    } cases[] = {{10.5, 19.5, 0.5, 0.5}, {11.75, 18.25, 1.75, 1.75}, {10.25, 18.5, 1.5, 0.25}, {11.5, 19.75, 0.25, 1.5}};
    for (const auto& c : cases) {
        const RayHit hit = castDown(wrapped.transform->getGeom(), c.worldX, c.worldZ);
        ASSERT_TRUE(hit.hit) << c.worldX << "," << c.worldZ;
        const double y = 2.0 + SlopeMesh::heightAt(c.localX, c.localZ);
        EXPECT_NEAR(hit.x, c.worldX, 1e-4);
        EXPECT_NEAR(hit.y, y, 1e-4) << c.worldX << "," << c.worldZ;
        EXPECT_NEAR(hit.z, c.worldZ, 1e-4);
        EXPECT_NEAR(hit.depth, kRayTop - y, 1e-4);
    }
    // The old place is empty now.
    EXPECT_FALSE(castDown(wrapped.transform->getGeom(), 0.5, 0.5).hit);
}

TEST(CollideGeomTest, WrapRefusesMeshesItCannotTake) {
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    SlopeMesh slope;
    auto mesh = CollideTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
    ASSERT_TRUE(mesh);
    ScopedLogCapture log;
    EXPECT_FALSE(wrapCollideMesh(nullptr, CollidePropertyWater::instance(), space, mat44()));
    EXPECT_FALSE(wrapCollideMesh(mesh->getGeom(), nullptr, space, mat44()));
    EXPECT_EQ(log.count("[wrapCollideMesh] no mesh or no property."), 2);
    dSpaceAdd(space, mesh->getGeom());
    EXPECT_FALSE(wrapCollideMesh(mesh->getGeom(), CollidePropertyWater::instance(), space, mat44()));
    EXPECT_EQ(log.count("[wrapCollideMesh] the mesh is already in a space."), 1);
    EXPECT_EQ(dSpaceGetNumGeoms(space), 1);
    mesh.reset();  // destroying the geometry takes it out of the space
    EXPECT_EQ(dSpaceGetNumGeoms(space), 0);
    dSpaceDestroy(space);
}

TEST(CollideGeomTest, AnEmptyHolderTouchesNoGeometry) {
    // ODE aborts on a null geometry, so any call these made would end the
    // test.
    auto empty = std::make_unique<CollideGeom>();
    empty->setPosition(1, 2, 3);
    empty->setTransform(mat44());
    EXPECT_FALSE(empty->moveToSpace(nullptr));
    EXPECT_EQ(empty->getGeom(), nullptr);
    empty.reset();

    // A holder given a geometry owns it.
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    auto holder = std::make_unique<CollideGeom>();
    holder->setGeom(dCreateBox(space, 1, 1, 1));
    EXPECT_EQ(dSpaceGetNumGeoms(space), 1);
    holder.reset();
    EXPECT_EQ(dSpaceGetNumGeoms(space), 0);
    dSpaceDestroy(space);
}

// A node with one wired mesh that follows the tree's spaces the way every
// colliding node does.
class CollidingNode : public Node {
public:
    CollidingNode() : wrapped(nullptr) {}
    void updateODEGeom() override {
        if (wrapped.transform && wrapped.transform->moveToSpace(getODESpace())) ++moves;
    }
    WrappedSlope wrapped;
    int moves = 0;
};

bool inSpace(dSpaceID space, dGeomID geom) { return space && dSpaceQuery(space, geom); }

TEST_F(SceneTest, CollidingNodesFollowTheirSpaceThroughTheTree) {
    kernel::l3Kernel_RegisterClass("CollidingNode", &createStub<CollidingNode>, &destroyStub<CollidingNode>,
                                   Node::Node_ScriptInterface::instance());
    auto first = make<Group>("Group");
    auto second = make<Group>("Group");
    first->createODESpace();
    second->createODESpace();
    auto node = make<CollidingNode>("CollidingNode");
    ASSERT_TRUE(node->wrapped.transform);
    dGeomID geom = node->wrapped.transform->getGeom();

    first->addChild(node.get());
    EXPECT_TRUE(inSpace(first->getODESpace(), geom));
    EXPECT_TRUE(castDownInto(first->getODESpace(), 0.5, 0.5).hit);

    second->addChild(node.get());  // leaves first, joins second
    EXPECT_FALSE(inSpace(first->getODESpace(), geom));
    EXPECT_TRUE(inSpace(second->getODESpace(), geom));
    EXPECT_FALSE(castDownInto(first->getODESpace(), 0.5, 0.5).hit);
    EXPECT_TRUE(castDownInto(second->getODESpace(), 0.5, 0.5).hit);

    const int moves = node->moves;
    node->updateODEGeom();  // same space: nothing moves
    EXPECT_EQ(node->moves, moves);

    second->removeChild(node.get());  // no space above it any more
    EXPECT_EQ(dGeomGetSpace(geom), nullptr);
    EXPECT_FALSE(inSpace(second->getODESpace(), geom));

    // The geometries in a space belong to their holders: a space that dies
    // first only takes them out, and the holder still destroys its own, once.
    auto owner = make<Node>("Node");
    owner->createODESpace();
    CollideGeom loose(owner->getODESpace());
    EXPECT_EQ(dGeomGetSpace(loose.getGeom()), owner->getODESpace());
    owner.reset();
    EXPECT_EQ(dGeomGetSpace(loose.getGeom()), nullptr);
}

// A slope placed by the node's world matrix in the node's space, the way
// the scene's colliding leaves place their geometry; the group kind also
// refreshes its children after its own, as the landscape does.
class PlacedSlope : public Node {
public:
    PlacedSlope() : wrapped(nullptr) {}
    void updateODEGeom() override {
        ++refreshes;
        place(*this, wrapped);
    }
    static void place(Node& node, WrappedSlope& slope) {
        mat44 world;
        node.getWorldMatrix(world, nullptr);
        slope.transform->setTransform(world);
        slope.transform->moveToSpace(node.getODESpace());
    }
    WrappedSlope wrapped;
    int refreshes = 0;
};

class PlacedSlopeGroup : public Group {
public:
    PlacedSlopeGroup() : wrapped(nullptr) {}
    void updateODEGeom() override {
        PlacedSlope::place(*this, wrapped);
        refreshChildrenCollision();
    }
    WrappedSlope wrapped;
};

TEST_F(SceneTest, AMoveCarriesEveryCollidingNodeBelowItWhateverElseTheTreeHolds) {
    replaceClass("PlacedSlope", &createStub<PlacedSlope>, &destroyStub<PlacedSlope>,
                 Node::Node_ScriptInterface::instance());
    replaceClass("PlacedSlopeGroup", &createStub<PlacedSlopeGroup>, &destroyStub<PlacedSlopeGroup>,
                 Group::Group_ScriptInterface::instance());
    // world (space) > top > {crowd, holder > own (a colliding group, its
    // slope at z 0) > lifted (z + 4) > slope}. The crowd holds nodes of
    // every plain kind and no geometry.
    auto world = make<Group>("Group");
    world->createODESpace();
    dSpaceID space = world->getODESpace();
    auto top = make<Ntransform>("Ntransform");
    auto crowd = make<Group>("Group");
    auto holder = make<Ntransform>("Ntransform");
    auto own = make<PlacedSlopeGroup>("PlacedSlopeGroup");
    auto lifted = make<Ntransform>("Ntransform");
    auto slope = make<PlacedSlope>("PlacedSlope");
    ASSERT_TRUE(own && slope && own->wrapped.transform && slope->wrapped.transform);
    lifted->setMatrix(translation(0.0f, 0.0f, 4.0f));
    world->addChild(top.get());
    top->addChild(crowd.get());
    top->addChild(holder.get());
    holder->addChild(own.get());
    own->addChild(lifted.get());
    lifted->addChild(slope.get());
    for (int i = 0; i < 3; ++i) {
        auto plain = make<Ntransform>("Ntransform");
        plain->addChild(make<Node>("Node").get());
        plain->addChild(make<Group>("Group").get());
        crowd->addChild(plain.get());
    }

    // Whether the colliding group's slope and the one below it are hit at x.
    auto slopesAt = [&](float x) {
        return std::pair{castDownInto(space, x + 0.5, 0.5).hit, castDownInto(space, x + 0.5, 4.5).hit};
    };
    auto moveTop = [&](float x) { top->setMatrix(translation(x, 0.0f, 0.0f)); };

    moveTop(10.0f);
    EXPECT_EQ(slopesAt(10.0f), std::pair(true, true));
    EXPECT_EQ(slopesAt(0.0f), std::pair(false, false));

    // Plain nodes coming and going beside and below the colliding ones.
    auto passing = make<Group>("Group");
    crowd->addChild(passing.get());
    own->addChild(make<Node>("Node").get());
    lifted->addChild(passing.get());
    lifted->removeChild(passing.get());
    moveTop(20.0f);
    EXPECT_EQ(slopesAt(20.0f), std::pair(true, true));
    EXPECT_EQ(slopesAt(10.0f), std::pair(false, false));

    // The holder moves into the crowd, which had nothing to move until then.
    auto inCrowd = make<Ntransform>("Ntransform");
    crowd->addChild(inCrowd.get());
    inCrowd->addChild(holder.get());
    moveTop(30.0f);
    EXPECT_EQ(slopesAt(30.0f), std::pair(true, true));
    inCrowd->setMatrix(translation(5.0f, 0.0f, 0.0f));
    EXPECT_EQ(slopesAt(35.0f), std::pair(true, true));
    EXPECT_EQ(slopesAt(30.0f), std::pair(false, false));

    // The slope leaves the tree: it is out of the space and moves no more.
    lifted->removeChild(slope.get());
    const int refreshes = slope->refreshes;
    moveTop(40.0f);
    EXPECT_EQ(slopesAt(45.0f), std::pair(true, false));
    EXPECT_EQ(slope->refreshes, refreshes);
    EXPECT_EQ(dGeomGetSpace(slope->wrapped.transform->getGeom()), nullptr);

    // Put back under a plain group of the crowd, it follows again.
    auto below = make<Group>("Group");
    crowd->addChild(below.get());
    below->addChild(slope.get());
    moveTop(50.0f);
    EXPECT_TRUE(castDownInto(space, 50.5, 0.5).hit);
    EXPECT_EQ(slopesAt(55.0f), std::pair(true, false));

    world->removeAllChildren();
    EXPECT_EQ(slopesAt(55.0f), std::pair(false, false));
    EXPECT_FALSE(castDownInto(space, 50.5, 0.5).hit);
}

TEST(CollidePropertyTest, FixedKindsAnswerTheirCodes) {
    const float anywhere[3] = {-123.0f, 4.0f, 5000.0f};
    EXPECT_EQ(CollidePropertyTerrain::instance()->surfaceAt(anywhere), 1);
    EXPECT_EQ(CollidePropertyWater::instance()->surfaceAt(anywhere), 9);
    CollidePropertyPolygonsoup soup;
    EXPECT_EQ(soup.surfaceAt(anywhere), 0);
    EXPECT_EQ(soup.getOwner(), nullptr);
    soup.setCode(6);  // stored as given, even
    EXPECT_EQ(soup.surfaceAt(anywhere), 6);
}

TEST(BitArrayTest, BitsAreMostSignificantFirstAndResizeFills) {
    BitArray bits;
    EXPECT_EQ(bits.getBitCount(), 0);
    EXPECT_EQ(bits.getBytes(), nullptr);
    EXPECT_EQ(bits.test(0), 0);

    const uint8_t bytes[2] = {0x80, 0x40};  // bit 0 and bit 9
    bits.resize(16, bytes);
    EXPECT_EQ(bits.getByteCount(), 2);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(bits.test(i), i == 0 || i == 9 ? 1 : 0) << i;
    EXPECT_EQ(bits.test(-1), 0);
    EXPECT_EQ(bits.test(16), 0);

    bits.resize(9);  // no source: every bit set
    EXPECT_EQ(bits.getBitCount(), 9);
    EXPECT_EQ(bits.getByteCount(), 2);
    EXPECT_EQ(bits.getBytes()[0], 0xFF);
    EXPECT_EQ(bits.getBytes()[1], 0xFF);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(bits.test(i), 1) << i;
    EXPECT_EQ(bits.test(9), 0);  // past the count, though its byte is set

    bits.resize(-5);
    EXPECT_EQ(bits.getBitCount(), 0);
    EXPECT_EQ(bits.getBytes(), nullptr);
}

}  // namespace
}  // namespace ferro::test
