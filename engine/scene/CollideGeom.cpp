/*
 * Keeps ODE collision geometries behind owning C++ objects. A holder starts with a transform
 * geometry that carries position, rotation and a property pointer. A triangle mesh is built apart,
 * in no space and on its own copies of the arrays, and is then put inside such a transform.
 * Collision code gets from the reported geometry back to the property through the stored pointer.
 * The first call that initialises ODE also fixes the thread on which meshes may be built and
 * wrapped.
 */
#include "engine/scene/CollideGeom.h"

#include <ode/ode.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "engine/scene/CollideProperty.h"
#include "kernel/Log.h"
#include "platform/Thread.h"

// The geometry transform calls are marked deprecated in favour of geometry
// offsets, which need bodies; static geometry has none, so transforms stay.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace vexel::engine {

namespace {

std::once_flag g_initOnce;
std::atomic<uint32_t> g_collisionThread{0};

}  // namespace

void initCollisionLibrary() {
    std::call_once(g_initOnce, [] {
        dInitODE2(0);
        // ODE keeps collision caches per thread, and only the calling thread gets them here.
        dAllocateODEDataForThread(dAllocateMaskAll);
        g_collisionThread.store(platform::currentThreadId());
    });
}

// The first caller always passes: with nothing initialised yet, its own thread is recorded just
// before the comparison.
bool onCollisionThread(const char* who) {
    initCollisionLibrary();
    if (g_collisionThread.load() == platform::currentThreadId()) return true;
    kernel::logError("[%s] collision geometries are made and moved on the main thread only.\r\n", who);
    return false;
}

// ---------------------------------------------------------------- CollideGeom

CollideGeom::CollideGeom(dxSpace* space) {
    initCollisionLibrary();
    geom_ = dCreateGeomTransform(space);
}

CollideGeom::~CollideGeom() {
    if (geom_) dGeomDestroy(geom_);
}

// Takes ownership of geom. Without the early return, passing the geometry already held would
// destroy it and keep a dangling pointer; null just empties the holder.
void CollideGeom::setGeom(dxGeom* geom) {
    if (geom_ == geom) return;
    if (geom_) dGeomDestroy(geom_);
    geom_ = geom;
}

void CollideGeom::setPosition(float x, float y, float z) {
    if (geom_) dGeomSetPosition(geom_, x, y, z);
}

void CollideGeom::setTransform(const mat44& m) {
    if (!geom_) return;
    // The matrix is stored by columns, ODE's by rows of four with an unused last entry, so m[4]
    // lands at index 1 and m[1] at index 4. ODE expects a pure rotation, so m should carry no
    // scale.
    const dMatrix3 rotation = {m[0], m[4], m[8], 0, m[1], m[5], m[9], 0, m[2], m[6], m[10], 0};
    dGeomSetRotation(geom_, rotation);
    setPosition(m[12], m[13], m[14]);
}

// Returns true only when the space really changed; null takes the geometry out of its space.
// Removal comes first because ODE allows a geometry in one space at a time.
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

template <class Index>
std::unique_ptr<CollideTriMesh> CollideTriMesh::buildFrom(const float* positions, uint32_t vertexCount,
                                                          const Index* indices, uint32_t indexCount) {
    if (!positions || !indices || vertexCount == 0 || indexCount == 0 || indexCount % 3 != 0) {
        kernel::logError("[CollideTriMesh::build] no triangles (%u vertices, %u indices).\r\n", vertexCount,
                         indexCount);
        return nullptr;
    }
    // ODE takes int counts.
    if (vertexCount > 0x7FFFFFFFu / 3 || indexCount > 0x7FFFFFFFu) {
        // The vertex limit is 715827882, a third of the int range, so three floats per vertex
        // still count within an int.
        kernel::logError("[CollideTriMesh::build] mesh too large.\r\n");
        return nullptr;
    }
    if (!onCollisionThread("CollideTriMesh::build")) return nullptr;
    std::unique_ptr<CollideTriMesh> mesh(new CollideTriMesh);
    mesh->indices_ = std::make_unique<uint32_t[]>(indexCount);
    // Widens 16-bit indices to 32 bits and checks the whole list before any ODE object exists, so
    // a bad index leaves only the copy to free.
    for (uint32_t i = 0; i < indexCount; ++i) {
        // An index past the vertices would make ODE read outside the copy.
        if (indices[i] >= vertexCount) {
            kernel::logError("[CollideTriMesh::build] index %u of %u vertices.\r\n", uint32_t(indices[i]),
                             vertexCount);
            return nullptr;
        }
        mesh->indices_[i] = indices[i];
    }
    // ODE keeps pointers to these arrays instead of copying them, so the mesh must own them; the
    // caller may free its own after the build.
    mesh->positions_ = std::make_unique<float[]>(size_t(vertexCount) * 3);
    std::copy(positions, positions + size_t(vertexCount) * 3, mesh->positions_.get());
    mesh->vertexCount_ = vertexCount;
    mesh->indexCount_ = indexCount;
    static_assert(sizeof(dTriIndex) == sizeof(uint32_t), "ODE must be built with 32-bit triangle indices");
    mesh->data_ = dGeomTriMeshDataCreate();
    // Both strides are 12 bytes. The last count is indices, not triangles: a quad of two triangles
    // passes 4 vertices and 6 indices.
    dGeomTriMeshDataBuildSingle(mesh->data_, mesh->positions_.get(), 3 * sizeof(float), static_cast<int>(vertexCount),
                                mesh->indices_.get(), static_cast<int>(indexCount), 3 * sizeof(uint32_t));
    mesh->geom_ = dCreateTriMesh(nullptr, mesh->data_, nullptr, nullptr, nullptr);
    return mesh;
}

CollideTriMesh::~CollideTriMesh() {
    // The geometry reads the data and the data reads the copies: destroy in
    // that order, before the members free the copies.
    if (geom_) dGeomDestroy(geom_);
    // Cleared so that a base destructor finding geom_ set does not destroy it a second time.
    geom_ = nullptr;
    if (data_) dGeomTriMeshDataDestroy(data_);
}

// ---------------------------------------------------------------- wiring

std::unique_ptr<CollideGeom> wrapCollideMesh(dxGeom* mesh, CollideProperty* property, dxSpace* space,
                                             const mat44& world) {
    if (!mesh || !property) {
        kernel::logError("[wrapCollideMesh] no mesh or no property.\r\n");
        return nullptr;
    }
    if (!onCollisionThread("wrapCollideMesh")) return nullptr;
    // A transform may only enclose a geometry that is in no space; the transform itself goes into
    // the space instead.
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
    // With cleanup off, destroying the transform leaves the enclosed geometry to its owner. That
    // owner must detach it from the wrapper before destroying it, or the wrapper points at freed
    // memory.
    dGeomTransformSetCleanup(transform->getGeom(), 0);
    // Makes contacts name the transform rather than the enclosed geometry, which is where the
    // property pointer is stored.
    dGeomTransformSetInfo(transform->getGeom(), 1);
    // Stored as the base pointer, so collidePropertyOf's cast back is exact.
    dGeomSetData(transform->getGeom(), static_cast<void*>(property));
    transform->setTransform(world);
    return transform;
}

// Swaps the enclosed geometry without destroying the previous one; null leaves the wrapper in
// place but empty.
void setWrappedGeom(CollideGeom& wrapper, dxGeom* geom) {
    if (wrapper.getGeom()) dGeomTransformSetGeom(wrapper.getGeom(), geom);
}

// Meant for the wrappers made above; a bare mesh from build has no data set and gives null.
CollideProperty* collidePropertyOf(dxGeom* geom) {
    return geom ? static_cast<CollideProperty*>(dGeomGetData(geom)) : nullptr;
}

}  // namespace vexel::engine
