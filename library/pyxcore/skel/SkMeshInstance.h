#pragma once
// A core mesh attached to one model: one SkMeshPart per core submesh with
// the state that is the model's own: the faces of the current level of
// detail, the material picked by the material set, morph-target weights and,
// for submeshes with springs, an own copy of vertices, normals and tangents
// that the spring cloth moves ("own vertices").
#include <memory>
#include <vector>

#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkModel;

class SkMeshPart {
public:
    struct VertexPhysics {
        SkVec3 position;
        SkVec3 oldPosition;
        SkVec3 force;
    };

    // Starts at full detail without material; own vertices start at the core
    // positions when the core submesh has springs.
    explicit SkMeshPart(SkCoreMeshPart* corePart);
    SkMeshPart(const SkMeshPart&) = delete;
    SkMeshPart& operator=(const SkMeshPart&) = delete;

    SkCoreMeshPart* part() const { return corePart_; }
    // Core material id picked by the last material set, -1 before.
    int32_t threadMaterial() const { return coreMaterialId_; }
    void setThreadMaterial(int32_t coreMaterialId) { coreMaterialId_ = coreMaterialId; }
    int32_t vertexCount() const { return vertexCount_; }
    int32_t faceCount() const { return faceCount_; }
    bool hasOwnVertices() const { return ownVertices_; }

    std::vector<SkVec3>& vertexList() { return vertices_; }
    std::vector<SkVec3>& normalList() { return normals_; }
    std::vector<std::vector<SkCoreMeshPart::Tangent>>& tangentLists() { return tangentSpaces_; }
    std::vector<VertexPhysics>& physicsList() { return physics_; }
    const std::vector<float>& morphWeightList() const { return morphWeights_; }

    // Copies faceCount() faces as three 16-bit ids each; returns the count.
    int32_t faces(uint16_t* buffer) const;

    // Ids outside the weights are ignored (set) or give 0 (get).
    void setMorphWeight(int32_t id, float weight);
    float morphWeight(int32_t id) const;
    int32_t morphWeightCount() const { return static_cast<int32_t>(morphWeights_.size()); }
    // 1 minus the sum of the morph-target weights (kept up to date by
    // setMorphWeight, so the per-vertex paths read it for free).
    float baseWeight() const { return baseWeight_; }

    bool tangentsEnabled(int32_t setId) const;
    // The core submesh decides; with own vertices the set's own tangents
    // are copied from the core (or dropped).
    bool setTangentsEnabled(int32_t setId, bool enabled);

    // 1 is every core vertex and face; 0 removes the core LOD count of
    // vertices, collapsing faces onto the vertices that remain.
    void setDetailLevel(float level);
    // Drops the own vertices; from then on everything comes from the core.
    void dropOwnVertices();

    // Morph-blended source position and normal of a core vertex.
    SkVec3 sourcePosition(int32_t vertexId) const;
    SkVec3 sourceNormal(int32_t vertexId) const;
    // The core physical weight of a vertex (0 without springs).
    float physicsWeight(int32_t vertexId) const;

private:
    SkCoreMeshPart* corePart_;  // not owned; the core mesh outlives the instance
    std::vector<float> morphWeights_;
    std::vector<SkVec3> vertices_;
    std::vector<SkVec3> normals_;
    std::vector<std::vector<SkCoreMeshPart::Tangent>> tangentSpaces_;
    std::vector<SkCoreMeshPart::Face> faces_;
    std::vector<VertexPhysics> physics_;
    int32_t vertexCount_ = 0;
    int32_t faceCount_ = 0;
    int32_t coreMaterialId_ = -1;
    float baseWeight_ = 1.0f;
    bool ownVertices_ = false;
};

class SkMeshInstance {
public:
    // One submesh per core submesh, in id order.
    explicit SkMeshInstance(SkCoreMesh* coreMesh);
    SkMeshInstance(const SkMeshInstance&) = delete;
    SkMeshInstance& operator=(const SkMeshInstance&) = delete;

    SkCoreMesh* coreMesh() const { return coreMesh_.get(); }
    SkModel* model() const { return model_; }
    void attachModel(SkModel* model) { model_ = model; }
    const std::vector<std::unique_ptr<SkMeshPart>>& partList() const { return parts_; }
    int32_t partCount() const { return static_cast<int32_t>(parts_.size()); }
    // Error 2 and null for an id out of range.
    SkMeshPart* meshPart(int32_t id) const;

    void setDetailLevel(float level);
    void dropOwnVertices();
    // Each submesh takes the core model's material for its material thread
    // and the set (-1, with error 2 from the core model, when there is none).
    void selectMaterialSet(int32_t setId);

private:
    SkModel* model_ = nullptr;  // not owned
    // Counted so that unloading the core model's slot while the mesh is
    // attached cannot pull the data from under it.
    RefHandle<SkCoreMesh> coreMesh_;
    std::vector<std::unique_ptr<SkMeshPart>> parts_;
};
