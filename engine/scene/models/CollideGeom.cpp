/*
 * Makes and places the ODE geometries that scene objects collide with. A mesh goes through one
 * shared check, is copied, and becomes either a triangle mesh at once or a lazy geometry that
 * keeps its box and builds the tree when a test gets past it. Such a geometry can then be put in a
 * transform that carries the property, the world placement and the space, and a hit on the
 * transform leads back to the property. The thread that first initialises the library is
 * remembered, and mesh building and wrapCollideMesh refuse to run on another one.
 */
#include "engine/scene/models/CollideGeom.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <mutex>

#include "engine/scene/models/CollideProperty.h"
#include "kernel/runtime/Log.h"
#include "platform/Thread.h"

// The geometry transform calls are marked deprecated in favour of geometry
// offsets, which need bodies; static geometry has none, so transforms stay.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vexel::engine {

namespace {

std::once_flag g_initOnce;
// Stays 0 until the library is initialised; it is written once, inside the call_once, and read by
// onCollisionThread.
std::atomic<uint32_t> g_collisionThread{0};

}  // namespace

void initCollisionLibrary() {
    std::call_once(g_initOnce, [] {
        dInitODE2(0);
        // ODE needs its per-thread data before a thread can run collision code, so this follows
        // the init call on the same thread.
        dAllocateODEDataForThread(dAllocateMaskAll);
        g_collisionThread.store(platform::currentThreadId());
    });
}

// Initialisation comes before the comparison, so the first caller in the process claims the thread
// and gets true. From then on the answer depends on the caller's thread alone.
bool onCollisionThread(const char* who) {
    initCollisionLibrary();
    if (g_collisionThread.load() == platform::currentThreadId()) return true;
    kernel::logError("[%s] collision geometries are made and moved on the main thread only.\r\n", who);
    return false;
}

// ---------------------------------------------------------------- CollideGeom

CollideGeom::CollideGeom(dxSpace* space) {
    // The transform cannot be created before ODE is initialised, and this may be the first use of
    // it.
    initCollisionLibrary();
    geom_ = dCreateGeomTransform(space);
}

CollideGeom::~CollideGeom() {
    if (geom_) dGeomDestroy(geom_);
}

void CollideGeom::setGeom(dxGeom* geom) {
    // Setting the held geometry again must do nothing: going on would destroy it and then keep its
    // dead pointer.
    if (geom_ == geom) return;
    if (geom_) dGeomDestroy(geom_);
    geom_ = geom;
}

void CollideGeom::setPosition(float x, float y, float z) {
    if (geom_) dGeomSetPosition(geom_, x, y, z);
}

void CollideGeom::setTransform(const mat44& m) {
    if (!geom_) return;
    // ODE's rows have four entries, the last one padding. The engine's first axis, m[0], m[1],
    // m[2], becomes the first column, so the local point 1, 0, 0 is turned to m[0], m[1], m[2].
    const dMatrix3 rotation = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0};
    dGeomSetRotation(geom_, rotation);
    setPosition(m[12], m[13], m[14]);
}

// ODE lets a geometry be in one space at a time, so it leaves the old one before it joins the new
// one. False covers both an empty holder and a geometry that is already there.
bool CollideGeom::moveToSpace(dxSpace* space) {
    if (!geom_) return false;
    dxSpace* old = dGeomGetSpace(geom_);
    if (old == space) return false;
    if (old) dSpaceRemove(old, geom_);
    if (space) dSpaceAdd(space, geom_);
    return true;
}

// ---------------------------------------------------------------- CollideTriMesh

std::unique_ptr<CollideTriMesh> CollideTriMesh::build(const float* positions, uint32_t vertexCount,
                                                      const uint32_t* indices, uint32_t indexCount) {
    return buildFrom(positions, vertexCount, indices, indexCount);
}

std::unique_ptr<CollideTriMesh> CollideTriMesh::build(const float* positions, uint32_t vertexCount,
                                                      const uint16_t* indices, uint32_t indexCount) {
    return buildFrom(positions, vertexCount, indices, indexCount);
}

namespace {

// The checks every triangle-mesh builder makes, logged as "[who] ...".
template <class Index>
bool checkMesh(const char* who, const float* positions, uint32_t vertexCount, const Index* indices,
               uint32_t indexCount) {
    // Whole triangles only: 6 indices pass, 7 are refused. The vertex limit further down is a
    // third of the int range, 715827882, so that the number of floats fits an int as well.
    if (!positions || !indices || vertexCount == 0 || indexCount == 0 || indexCount % 3 != 0) {
        kernel::logError("[%s] no triangles (%u vertices, %u indices).\r\n", who, vertexCount, indexCount);
        return false;
    }
    // ODE takes int counts.
    if (vertexCount > 0x7FFFFFFFu / 3 || indexCount > 0x7FFFFFFFu) {
        kernel::logError("[%s] mesh too large.\r\n", who);
        return false;
    }
    // Besides refusing other threads, this makes sure ODE is initialised before the caller creates
    // a geometry. It stands ahead of the index loop, so a refused call does not pay for the scan.
    if (!onCollisionThread(who)) return false;
    for (uint32_t i = 0; i < indexCount; ++i) {
        // An index past the vertices would make ODE read outside the copy.
        if (indices[i] >= vertexCount) {
            kernel::logError("[%s] index %u of %u vertices.\r\n", who, uint32_t(indices[i]), vertexCount);
            return false;
        }
    }
    return true;
}

}  // namespace

template <class Index>
std::unique_ptr<CollideTriMesh> CollideTriMesh::buildFrom(const float* positions, uint32_t vertexCount,
                                                          const Index* indices, uint32_t indexCount) {
    // Both arrays are copied, 16-bit indices being widened on the way, so the caller may free or
    // change its own as soon as this returns.
    if (!checkMesh("CollideTriMesh::build", positions, vertexCount, indices, indexCount)) return nullptr;
    auto ownIndices = std::make_unique<uint32_t[]>(indexCount);
    std::copy(indices, indices + indexCount, ownIndices.get());
    auto ownPositions = std::make_unique<float[]>(size_t(vertexCount) * 3);
    std::copy(positions, positions + size_t(vertexCount) * 3, ownPositions.get());
    return adopt(std::move(ownPositions), vertexCount, std::move(ownIndices), indexCount);
}

std::unique_ptr<CollideTriMesh> CollideTriMesh::adopt(std::unique_ptr<float[]> positions, uint32_t vertexCount,
                                                      std::unique_ptr<uint32_t[]> indices, uint32_t indexCount) {
    std::unique_ptr<CollideTriMesh> mesh(new CollideTriMesh);
    // The arrays move into the mesh before ODE is given their addresses. ODE keeps those pointers
    // instead of copying the data, and moving a unique_ptr leaves the array where it is.
    mesh->indices_ = std::move(indices);
    mesh->positions_ = std::move(positions);
    mesh->vertexCount_ = vertexCount;
    mesh->indexCount_ = indexCount;
    static_assert(sizeof(dTriIndex) == sizeof(uint32_t), "ODE must be built with 32-bit triangle indices");
    mesh->data_ = dGeomTriMeshDataCreate();
    dGeomTriMeshDataBuildSingle(mesh->data_, mesh->positions_.get(), 3 * sizeof(float), static_cast<int>(vertexCount),
                                mesh->indices_.get(), static_cast<int>(indexCount), 3 * sizeof(uint32_t));
    mesh->geom_ = dCreateTriMesh(nullptr, mesh->data_, nullptr, nullptr, nullptr);
    return mesh;
}

CollideTriMesh::~CollideTriMesh() {
    // The geometry reads the data and the data reads the copies: destroy in
    // that order, before the members free the copies.
    if (geom_) dGeomDestroy(geom_);
    // Cleared so that the base destructor, which runs after this one, does not destroy the
    // geometry again.
    geom_ = nullptr;
    if (data_) dGeomTriMeshDataDestroy(data_);
}

// ---------------------------------------------------------------- CollideLazyTriMesh

namespace {

// The holder of a lazy mesh geometry, kept in the geometry's class data.
CollideLazyTriMesh* lazyOwner(dGeomID geom) { return *static_cast<CollideLazyTriMesh**>(dGeomGetClassData(geom)); }

void lazyMeshBox(dGeomID geom, dReal aabb[6]);

// Every test against a lazy mesh: a test whose box misses the mesh's placed
// box leaves the tree unbuilt (a direct dCollide has no box test of its
// own); otherwise the tree is built, placed where the lazy geometry is now
// (inside a transform, the transform's place) and tested, and the contacts
// name the lazy geometry.
int collideLazyMesh(dGeomID lazy, dGeomID other, int flags, dContactGeom* contact, int skip) {
    CollideLazyTriMesh* owner = lazyOwner(lazy);
    if (!owner) return 0;
    dReal mine[6], theirs[6];
    lazyMeshBox(lazy, mine);
    dGeomGetAABB(other, theirs);
    // ODE boxes run min x, max x, min y, max y, min z, max z, so 2k and 2k + 1 belong to one axis.
    // One separated axis is enough to miss. Boxes that only touch go on: with 0 to 10 against 10
    // to 12, neither comparison is true.
    for (int k = 0; k < 3; ++k)
        if (mine[2 * k] > theirs[2 * k + 1] || theirs[2 * k] > mine[2 * k + 1]) return 0;
    CollideTriMesh* mesh = owner->ensureBuilt();
    // Off the collision thread an unbuilt tree stays unbuilt, and the test reports no contacts.
    if (!mesh) return 0;
    // The built mesh does not follow the lazy geometry by itself, so its place is copied again for
    // each test that gets this far.
    dGeomSetPosition(mesh->getGeom(), dGeomGetPosition(lazy)[0], dGeomGetPosition(lazy)[1], dGeomGetPosition(lazy)[2]);
    dGeomSetRotation(mesh->getGeom(), dGeomGetRotation(lazy));
    const int n = dCollide(mesh->getGeom(), other, flags, contact, skip);
    for (int i = 0; i < n; ++i) {
        // Contacts lie skip bytes apart, since the caller may keep each one inside a larger
        // struct: with a skip of 200, contact 2 starts at byte 400. The built mesh was passed
        // first, so it is g1 that has to be renamed.
        auto* c = reinterpret_cast<dContactGeom*>(reinterpret_cast<char*>(contact) + size_t(i) * size_t(skip));
        c->g1 = lazy;
    }
    return n;
}

// ODE passes the class of the other geometry. The answer is the same for each, because dCollide on
// the built mesh picks the real collider.
dColliderFn* lazyMeshCollider(int) { return &collideLazyMesh; }

// The box in the world: the local box's centre placed, its half sizes
// spread over the rotated axes.
void lazyMeshBox(dGeomID geom, dReal aabb[6]) {
    const CollideLazyTriMesh* owner = lazyOwner(geom);
    if (!owner) {
        dInfiniteAABB(geom, aabb);
        return;
    }
    const dReal* p = dGeomGetPosition(geom);
    const dReal* r = dGeomGetRotation(geom);  // rows of 4
    const float* box = owner->getLocalBox();
    // Row i of the rotation gives world axis i. Example: a local x range of -1 to 3 has centre 1
    // and half size 2; turned 90 degrees about z, row 1 is 1, 0, 0, so the world y range is p[1] -
    // 1 to p[1] + 3.
    for (int i = 0; i < 3; ++i) {
        dReal centre = p[i], half = 0;
        for (int j = 0; j < 3; ++j) {
            const dReal c = (dReal(box[j]) + dReal(box[3 + j])) * 0.5;
            const dReal h = (dReal(box[3 + j]) - dReal(box[j])) * 0.5;
            centre += r[i * 4 + j] * c;
            // Absolute values, because a negative entry would otherwise shrink the box instead of
            // widening it.
            half += std::fabs(r[i * 4 + j]) * h;
        }
        aabb[2 * i] = centre - half;
        aabb[2 * i + 1] = centre + half;
    }
}

int lazyMeshClass() {
    // Registered once, on the first call: ODE has room for just a few user classes and offers no
    // way to remove one.
    static const int number = [] {
        // The fields left zero mean no extra box test and no destructor; the class data is a plain
        // pointer, so there is nothing to free.
        dGeomClass c{};
        c.bytes = sizeof(CollideLazyTriMesh*);
        c.collider = &lazyMeshCollider;
        c.aabb = &lazyMeshBox;
        return dCreateGeomClass(&c);
    }();
    return number;
}

}  // namespace

std::unique_ptr<CollideLazyTriMesh> CollideLazyTriMesh::build(const float* positions, uint32_t vertexCount,
                                                              const uint16_t* indices, uint32_t indexCount) {
    return buildFrom(positions, vertexCount, indices, indexCount);
}

std::unique_ptr<CollideLazyTriMesh> CollideLazyTriMesh::build(const float* positions, uint32_t vertexCount,
                                                              const uint32_t* indices, uint32_t indexCount) {
    return buildFrom(positions, vertexCount, indices, indexCount);
}

template <class Index>
std::unique_ptr<CollideLazyTriMesh> CollideLazyTriMesh::buildFrom(const float* positions, uint32_t vertexCount,
                                                                  const Index* indices, uint32_t indexCount) {
    if (!checkMesh("CollideLazyTriMesh::build", positions, vertexCount, indices, indexCount)) return nullptr;
    std::unique_ptr<CollideLazyTriMesh> mesh(new CollideLazyTriMesh);
    mesh->indices_ = std::make_unique<uint32_t[]>(indexCount);
    std::copy(indices, indices + indexCount, mesh->indices_.get());
    mesh->positions_ = std::make_unique<float[]>(size_t(vertexCount) * 3);
    std::copy(positions, positions + size_t(vertexCount) * 3, mesh->positions_.get());
    mesh->vertexCount_ = vertexCount;
    mesh->indexCount_ = indexCount;
    // The box of the vertices the triangles use, as the tree's would be.
    float* box = mesh->box_;
    // Starts from the first used vertex and not from zero, which would stretch the box of a mesh
    // at x 100 to 120 into 0 to 120. Index 0 exists because checkMesh has refused empty meshes.
    for (int k = 0; k < 3; ++k) box[k] = box[3 + k] = positions[size_t(indices[0]) * 3 + k];
    for (uint32_t i = 1; i < indexCount; ++i) {
        const float* v = positions + size_t(indices[i]) * 3;
        for (int k = 0; k < 3; ++k) {
            box[k] = std::min(box[k], v[k]);
            box[3 + k] = std::max(box[3 + k], v[k]);
        }
    }
    // The class data stores the holder's raw address. It stays valid because the holder is on the
    // heap and cannot be copied, and its destructor removes the geometry first.
    mesh->geom_ = dCreateGeom(lazyMeshClass());
    *static_cast<CollideLazyTriMesh**>(dGeomGetClassData(mesh->geom_)) = mesh.get();
    return mesh;
}

CollideTriMesh* CollideLazyTriMesh::ensureBuilt() {
    // A finished tree is returned on whatever thread asks; the thread matters for building it.
    if (built_) return built_.get();
    // Checked when made; only the thread can be wrong now.
    if (!onCollisionThread("CollideLazyTriMesh::ensureBuilt")) return nullptr;
    // Hands the copies over instead of duplicating them, so positions_ and indices_ are null from
    // here on. The counts and the box stay, and their getters keep working.
    built_ = CollideTriMesh::adopt(std::move(positions_), vertexCount_, std::move(indices_), indexCount_);
    return built_.get();
}

CollideLazyTriMesh::~CollideLazyTriMesh() {
    // The geometry first: nothing may reach the tree through it afterwards.
    if (geom_) dGeomDestroy(geom_);
    // Keeps the base destructor from destroying it twice. The tree in built_ is freed as a member,
    // after this body.
    geom_ = nullptr;
}

// ---------------------------------------------------------------- wiring

std::unique_ptr<CollideGeom> wrapCollideMesh(dxGeom* mesh, CollideProperty* property, dxSpace* space,
                                             const mat44& world) {
    if (!mesh || !property) {
        kernel::logError("[wrapCollideMesh] no mesh or no property.\r\n");
        return nullptr;
    }
    if (!onCollisionThread("wrapCollideMesh")) return nullptr;
    // ODE requires the geometry inside a transform to belong to no space itself; the transform is
    // what sits in one.
    if (dGeomGetSpace(mesh)) {
        kernel::logError("[wrapCollideMesh] the mesh is already in a space.\r\n");
        return nullptr;
    }
    auto transform = makeCollideWrapper(property, space, world);
    dGeomTransformSetGeom(transform->getGeom(), mesh);
    return transform;
}

std::unique_ptr<CollideGeom> makeCollideWrapper(CollideProperty* property, dxSpace* space, const mat44& world) {
    auto transform = std::make_unique<CollideGeom>(space);
    dGeomTransformSetCleanup(transform->getGeom(), 0);
    dGeomTransformSetInfo(transform->getGeom(), 1);
    // Stored as the base pointer, so collidePropertyOf's cast back is exact.
    dGeomSetData(transform->getGeom(), static_cast<void*>(property));
    // The placement goes on the transform; ODE treats the wrapped geometry's own position as
    // relative to it.
    transform->setTransform(world);
    return transform;
}

void setWrappedGeom(CollideGeom& wrapper, dxGeom* geom) {
    if (wrapper.getGeom()) dGeomTransformSetGeom(wrapper.getGeom(), geom);
}

// Meant for geometries whose user data was set by makeCollideWrapper or left null; the cast would
// misread anything else stored there.
CollideProperty* collidePropertyOf(dxGeom* geom) {
    return geom ? static_cast<CollideProperty*>(dGeomGetData(geom)) : nullptr;
}

}  // namespace vexel::engine
