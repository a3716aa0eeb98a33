// The triangle mesh whose tree waits for the first collision that reaches
// its box: every way the engine asks ODE about a mesh (a ray against the
// geometry in either order, a ray into a space through dCollide or
// dSpaceCollide2, a space colliding with itself) builds it and answers as
// the eager mesh does; tests that stay outside the placed box leave it
// unbuilt.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <thread>

#include "engine/scene/RayCastSupport.h"
#include "engine/scene/SceneTestSupport.h"

namespace ferro::test {
namespace {

// The slope as a lazy mesh, wrapped with the terrain property and placed
// by world (nothing wrapped when `bare`).
struct LazySlope {
    explicit LazySlope(dSpaceID space, const mat44& world = mat44(), bool bare = false) {
        SlopeMesh slope;
        mesh = CollideLazyTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
        if (!mesh) return;
        if (bare) {
            mesh->setTransform(world);
            if (space) dSpaceAdd(space, mesh->getGeom());
        } else {
            transform = wrapCollideMesh(mesh->getGeom(), CollidePropertyTerrain::instance(), space, world);
        }
    }
    ~LazySlope() { transform.reset(); }
    // The geometry the contacts name.
    dGeomID named() const { return transform ? transform->getGeom() : mesh->getGeom(); }
    std::unique_ptr<CollideLazyTriMesh> mesh;
    std::unique_ptr<CollideGeom> transform;
};

// A ray straight down through dCollide(space, ray): the ray second, as the
// particle and GUI picks never do, so the swapped order is covered too.
RayHit castDownSpaceFirst(dSpaceID space, double x, double z) {
    dGeomID ray = dCreateRay(nullptr, 20.0);
    dGeomRaySet(ray, x, kRayTop, z, 0, -1, 0);
    RayHit out;
    struct Data {
        dGeomID ray;
        RayHit* out;
    } data{ray, &out};
    dSpaceCollide2(reinterpret_cast<dGeomID>(space), ray, &data, [](void* p, dGeomID a, dGeomID b) {
        auto* d = static_cast<Data*>(p);
        dContactGeom c[4];
        if (d->out->hit || dCollide(a, b, 4, c, sizeof(dContactGeom)) <= 0) return;
        *d->out = RayHit{true, c[0].pos[0], c[0].pos[1], c[0].pos[2], c[0].depth, c[0].g1 == d->ray ? c[0].g2 : c[0].g1};
    });
    dGeomDestroy(ray);
    return out;
}

TEST(CollideLazyTriMeshTest, EveryQueryPathBuildsTheTreeAndHitsAsTheEagerMesh) {
    // A quarter turn about y and a move, so a test that ignored the placing
    // would miss: world (X, Z) holds local (-(Z - 20), X - 10), 2 higher.
    mat44 world;
    world.MakeRotation(float(M_PI / 2), 0, 1, 0);
    world.postTranslate(10, 2, 20);
    const double worldX = 11.75, worldZ = 18.25, y = 2.0 + SlopeMesh::heightAt(1.75, 1.75);

    struct Path {
        const char* name;
        bool bare;
        std::function<RayHit(dSpaceID, dGeomID)> cast;
    } paths[] = {
        {"ray first against the transform", false,
         [&](dSpaceID, dGeomID g) { return castDown(g, worldX, worldZ); }},
        {"ray first against the bare mesh", true, [&](dSpaceID, dGeomID g) { return castDown(g, worldX, worldZ); }},
        {"geometry first against the ray", false,
         [&](dSpaceID, dGeomID g) {
             dGeomID ray = dCreateRay(nullptr, 20.0);
             dGeomRaySet(ray, worldX, kRayTop, worldZ, 0, -1, 0);
             dContactGeom c[4];
             RayHit out;
             if (dCollide(g, ray, 4, c, sizeof(dContactGeom)) > 0)
                 out = RayHit{true, c[0].pos[0], c[0].pos[1], c[0].pos[2], c[0].depth, c[0].g1};
             dGeomDestroy(ray);
             return out;
         }},
        {"ray into the space (dCollide)", false,
         [&](dSpaceID s, dGeomID) {
             dGeomID ray = dCreateRay(nullptr, 20.0);
             dGeomRaySet(ray, worldX, kRayTop, worldZ, 0, -1, 0);
             dContactGeom c[4];
             RayHit out;
             if (dCollide(ray, reinterpret_cast<dGeomID>(s), 4, c, sizeof(dContactGeom)) > 0)
                 out = RayHit{true, c[0].pos[0], c[0].pos[1], c[0].pos[2], c[0].depth,
                              c[0].g1 == ray ? c[0].g2 : c[0].g1};
             dGeomDestroy(ray);
             return out;
         }},
        {"ray into the space (dSpaceCollide2)", false,
         [&](dSpaceID s, dGeomID) { return castDownInto(s, worldX, worldZ); }},
        {"space first, ray second", false, [&](dSpaceID s, dGeomID) { return castDownSpaceFirst(s, worldX, worldZ); }},
        {"bare mesh in the space", true, [&](dSpaceID s, dGeomID) { return castDownInto(s, worldX, worldZ); }},
    };
    for (const Path& p : paths) {
        SCOPED_TRACE(p.name);
        dSpaceID space = dSimpleSpaceCreate(nullptr);
        {
            LazySlope lazy(space, world, p.bare);
            ASSERT_TRUE(lazy.mesh);
            EXPECT_FALSE(lazy.mesh->isBuilt());
            const RayHit hit = p.cast(space, lazy.named());
            EXPECT_TRUE(lazy.mesh->isBuilt());
            ASSERT_TRUE(hit.hit);
            EXPECT_NEAR(hit.x, worldX, 1e-4);
            EXPECT_NEAR(hit.y, y, 1e-4);
            EXPECT_NEAR(hit.z, worldZ, 1e-4);
            EXPECT_NEAR(hit.depth, kRayTop - y, 1e-4);
            EXPECT_EQ(hit.geom, lazy.named());
            if (!p.bare) {
                EXPECT_EQ(collidePropertyOf(hit.geom), CollidePropertyTerrain::instance());
            }
            // Built, it keeps answering (and from the same tree).
            CollideTriMesh* tree = lazy.mesh->ensureBuilt();
            EXPECT_NEAR(p.cast(space, lazy.named()).y, y, 1e-4);
            EXPECT_EQ(lazy.mesh->ensureBuilt(), tree);
        }
        EXPECT_EQ(dSpaceGetNumGeoms(space), 0);
        dSpaceDestroy(space);
    }
}

TEST(CollideLazyTriMeshTest, ABodyInTheSameSpaceBuildsItThroughTheSpacesOwnPairs) {
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    {
        LazySlope lazy(space);
        ASSERT_TRUE(lazy.mesh);
        // A sphere of radius 0.5 sunk 0.25 into the slope at (1, 1).
        dGeomID sphere = dCreateSphere(space, 0.5);
        const double surface = SlopeMesh::heightAt(1.0, 1.0);
        dGeomSetPosition(sphere, 1.0, surface + 0.25, 1.0);
        struct Found {
            int contacts = 0;
            dGeomID other = nullptr;
            dGeomID sphere;
        } found{0, nullptr, sphere};
        dSpaceCollide(space, &found, [](void* p, dGeomID a, dGeomID b) {
            auto* f = static_cast<Found*>(p);
            dContactGeom c[8];
            const int n = dCollide(a, b, 8, c, sizeof(dContactGeom));
            f->contacts += n;
            if (n > 0) f->other = c[0].g1 == f->sphere ? c[0].g2 : c[0].g1;
        });
        EXPECT_TRUE(lazy.mesh->isBuilt());
        EXPECT_GT(found.contacts, 0);
        EXPECT_EQ(found.other, lazy.transform->getGeom());
        dGeomDestroy(sphere);
    }
    dSpaceDestroy(space);
}

TEST(CollideLazyTriMeshTest, TestsOutsideThePlacedBoxLeaveItUnbuilt) {
    dSpaceID space = dSimpleSpaceCreate(nullptr);
    {
        LazySlope lazy(space, translation(100.0f, 0.0f, 50.0f));
        ASSERT_TRUE(lazy.mesh);
        const float* box = lazy.mesh->getLocalBox();
        const float expected[6] = {0, 0, 0, 2, SlopeMesh::heightAt(2, 2), 2};
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(box[k], expected[k]) << k;
        // Where the mesh was made, and beside its placed box.
        EXPECT_FALSE(castDownInto(space, 1.0, 1.0).hit);
        EXPECT_FALSE(castDownInto(space, 103.0, 51.0).hit);
        EXPECT_FALSE(castDown(lazy.transform->getGeom(), 1.0, 1.0).hit);
        EXPECT_FALSE(lazy.mesh->isBuilt());
        // In the placed box.
        EXPECT_NEAR(castDownInto(space, 101.0, 51.0).y, SlopeMesh::heightAt(1.0, 1.0), 1e-4);
        EXPECT_TRUE(lazy.mesh->isBuilt());
    }
    dSpaceDestroy(space);
}

TEST(CollideLazyTriMeshTest, BadMeshesAreRefusedWithALogLine) {
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint32_t outside[3] = {0, 1, 3};
    const uint16_t good[3] = {0, 1, 2};
    ScopedLogCapture log;
    EXPECT_FALSE(CollideLazyTriMesh::build(positions, 3, outside, 3));
    EXPECT_EQ(log.count("[CollideLazyTriMesh::build] index 3 of 3 vertices."), 1);
    EXPECT_FALSE(CollideLazyTriMesh::build(positions, 3, good, 2));
    EXPECT_EQ(log.count("[CollideLazyTriMesh::build] no triangles (3 vertices, 2 indices)."), 1);
}

TEST(CollideLazyTriMeshTest, OnlyTheCollisionThreadBuildsTheTree) {
    SlopeMesh slope;
    auto mesh = CollideLazyTriMesh::build(slope.positions.data(), 9, slope.indices.data(), 24);
    ASSERT_TRUE(mesh);
    ScopedLogCapture log;
    CollideTriMesh* fromOther = nullptr;
    std::thread other([&] { fromOther = mesh->ensureBuilt(); });
    other.join();
    EXPECT_EQ(fromOther, nullptr);
    EXPECT_FALSE(mesh->isBuilt());
    EXPECT_EQ(log.count("[CollideLazyTriMesh::ensureBuilt] collision geometries are made and moved on the main thread only."),
              1);
    // Nothing was lost: this thread still builds it, and it answers.
    ASSERT_NE(mesh->ensureBuilt(), nullptr);
    EXPECT_NEAR(castDown(mesh->getGeom(), 1.5, 0.5).y, SlopeMesh::heightAt(1.5, 0.5), 1e-4);
}

}  // namespace
}  // namespace ferro::test
