#pragma once
// Collision geometries of the scene (ODE, double precision, 32-bit triangle
// indices). Main thread only: ODE keeps per-thread data, and only the thread
// that initialised it has some, so geometries of resources loaded in the
// background are made in their main-thread finish steps.
//
// How a mesh is wired into collision:
//  - CollideTriMesh::build copies the mesh and makes the triangle-mesh
//    geometry, which is never placed in a space itself;
//  - wrapCollideMesh puts it into a geometry transform that carries the
//    property and is placed with the owner's world matrix; contacts report
//    the transform, so collidePropertyOf(contact geometry) gives the property;
//  - whenever the owner refreshes its collision (Node::updateODEGeom) it
//    calls moveToSpace with its current space (Node::getODESpace);
//  - teardown: delete the transform's holder first, then the mesh holder.
//    The transform does not destroy the mesh it wraps, and a mesh destroyed
//    first would leave the transform pointing at freed memory.
#include <cstdint>
#include <memory>

#include "kernel/objects/ValueTypes.h"

struct dxGeom;
struct dxSpace;
struct dxTriMeshData;

namespace vexel::engine {

class CollideProperty;
using kernel::mat44;

// Initialises ODE once for the process on the calling thread, which becomes
// the collision thread. The scene tree does this when it makes its world or
// space; the builders below do it when they come first.
void initCollisionLibrary();
// True on the collision thread (initialising the library when nothing has
// yet); otherwise logs "[who] ..." once per call and answers false.
bool onCollisionThread(const char* who);

// Owns one ODE geometry (or none) and destroys it with itself.
class CollideGeom {
public:
    // An empty holder, for a user that stores a geometry it made itself.
    CollideGeom() = default;
    // A new geometry transform in space (none when null).
    explicit CollideGeom(dxSpace* space);
    virtual ~CollideGeom();
    CollideGeom(const CollideGeom&) = delete;
    CollideGeom& operator=(const CollideGeom&) = delete;

    dxGeom* getGeom() const { return geom_; }
    // Takes ownership of geom (any held one is destroyed first).
    void setGeom(dxGeom* geom);

    void setPosition(float x, float y, float z);
    // Rotation and position from an engine matrix: translation in 12, 13,
    // 14; ODE gets the transpose of the upper-left 3 x 3 as its row-major
    // 3 x 4 matrix.
    void setTransform(const mat44& matrix);
    // Moves the geometry from the space it is in to space (none when null)
    // when they differ; true when it moved. The space is read back from ODE
    // rather than remembered, so it cannot disagree with where the geometry
    // really is (a destroyed space, for one, leaves its geometries in none).
    bool moveToSpace(dxSpace* space);

protected:
    dxGeom* geom_ = nullptr;
};

// The one way to make a triangle-mesh geometry: positions are copied as
// single-precision x, y, z (stride 12 bytes), indices are copied to 32-bit
// (three per triangle, stride 12 bytes), and no normals are passed (ODE
// computes what it needs). The copies live exactly as long as the geometry,
// never reallocated; the destructor destroys the geometry, then the mesh
// data, then frees the copies.
class CollideTriMesh : public CollideGeom {
public:
    // Null, with a log line, when the counts are zero, the index count is
    // not a multiple of 3, an index is not below vertexCount, or the caller
    // is not on the collision thread.
    static std::unique_ptr<CollideTriMesh> build(const float* positions, uint32_t vertexCount,
                                                 const uint32_t* indices, uint32_t indexCount);
    static std::unique_ptr<CollideTriMesh> build(const float* positions, uint32_t vertexCount,
                                                 const uint16_t* indices, uint32_t indexCount);
    ~CollideTriMesh() override;

    dxTriMeshData* getData() const { return data_; }
    uint32_t getVertexCount() const { return vertexCount_; }
    uint32_t getIndexCount() const { return indexCount_; }

private:
    friend class CollideLazyTriMesh;
    CollideTriMesh() = default;
    // Makes the geometry over copies the caller already checked and made.
    static std::unique_ptr<CollideTriMesh> adopt(std::unique_ptr<float[]> positions, uint32_t vertexCount,
                                                 std::unique_ptr<uint32_t[]> indices, uint32_t indexCount);
    template <class Index>
    static std::unique_ptr<CollideTriMesh> buildFrom(const float* positions, uint32_t vertexCount,
                                                     const Index* indices, uint32_t indexCount);

    std::unique_ptr<float[]> positions_;
    std::unique_ptr<uint32_t[]> indices_;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
    dxTriMeshData* data_ = nullptr;
};

// A triangle mesh whose collision tree is built when a collision first
// reaches its box, not when it is made: paged terrain makes many patches
// that nothing ever touches, and the tree is most of their cost. Made, it
// checks and copies the mesh and keeps its box in its own frame; its
// geometry (a class of its own) can be wrapped, placed and moved like any
// other. The first collision test that gets past the box (a ray, a body, a
// space's pair) builds the CollideTriMesh on the collision thread and hands
// every test to it, placed where this geometry is; contacts name this
// geometry (or the transform that wraps it). Teardown as for CollideTriMesh.
class CollideLazyTriMesh : public CollideGeom {
public:
    // Null, with a log line, for the meshes CollideTriMesh::build refuses.
    static std::unique_ptr<CollideLazyTriMesh> build(const float* positions, uint32_t vertexCount,
                                                     const uint16_t* indices, uint32_t indexCount);
    static std::unique_ptr<CollideLazyTriMesh> build(const float* positions, uint32_t vertexCount,
                                                     const uint32_t* indices, uint32_t indexCount);
    ~CollideLazyTriMesh() override;

    // The tree, built now if it was not (null off the collision thread).
    CollideTriMesh* ensureBuilt();
    bool isBuilt() const { return built_ != nullptr; }
    uint32_t getVertexCount() const { return vertexCount_; }
    uint32_t getIndexCount() const { return indexCount_; }
    // The box in the mesh's own frame: min x, y, z, then max x, y, z.
    const float* getLocalBox() const { return box_; }

private:
    CollideLazyTriMesh() = default;
    template <class Index>
    static std::unique_ptr<CollideLazyTriMesh> buildFrom(const float* positions, uint32_t vertexCount,
                                                         const Index* indices, uint32_t indexCount);

    // Until the tree is built, which takes them over.
    std::unique_ptr<float[]> positions_;
    std::unique_ptr<uint32_t[]> indices_;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
    float box_[6] = {};
    std::unique_ptr<CollideTriMesh> built_;
};

// Wraps mesh (a geometry in no space) in a new geometry transform in space
// (none when null): contacts report the transform (info mode 1), the
// transform carries property as its user data, destroying it leaves the mesh
// (cleanup mode 0), and it is placed by world. Null, with a log line, for a
// null mesh or property, a mesh already in a space, or off the collision
// thread.
std::unique_ptr<CollideGeom> wrapCollideMesh(dxGeom* mesh, CollideProperty* property, dxSpace* space,
                                             const mat44& world);

// The same transform wrapping nothing yet, for an owner whose geometry
// arrives later (or changes); setWrappedGeom places one in it.
std::unique_ptr<CollideGeom> makeCollideWrapper(CollideProperty* property, dxSpace* space, const mat44& world);
// Puts geom (in no space; null for none) into the wrapper; the wrapper
// never destroys it.
void setWrappedGeom(CollideGeom& wrapper, dxGeom* geom);

// The property a geometry wired by wrapCollideMesh carries; null for a
// geometry without one.
CollideProperty* collidePropertyOf(dxGeom* geom);

}  // namespace vexel::engine
