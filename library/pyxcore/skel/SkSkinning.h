#pragma once
// Skinning of attached meshes by the model's skeleton. computeVertices and
// computeNormals deliver engine axes: a skinned model-space point (x, y, z)
// is written as (x, z, -y). The other calculations keep model axes.
//
// Buffers are written entry by entry; a stride of 0 or less means packed
// entries (12 bytes for a position or normal, 24 for position and normal, 16
// for a tangent with its cross factor).
#include <cstdint>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"

class SkModel;
class SkMeshPart;
class SkSkelBone;

class SkSkinning {
public:
    explicit SkSkinning(SkModel* model) : model_(model) {}

    void setNormalise(bool normalize) { normalize_ = normalize; }
    bool normalise() const { return normalize_; }
    // The factor scales the written axis; setting one switches
    // normalisation on, so normals stay unit length.
    void setAxisScaleX(float factor);
    void setAxisScaleY(float factor);
    void setAxisScaleZ(float factor);

    // Positions in engine axes; spring vertices of a submesh with own
    // vertices are left untouched. Returns the vertex count.
    int32_t computeVertices(SkMeshPart* part, float* buffer, int32_t stride) const;
    // Normals in engine axes; every vertex is written.
    int32_t computeNormals(SkMeshPart* part, float* buffer, int32_t stride) const;
    // Positions and normals in engine axes into two buffers, in one pass
    // (the same values as computeVertices and computeNormals).
    int32_t computeVerticesAndNormals(SkMeshPart* part, float* positions, int32_t positionStride, float* normals,
                                      int32_t normalStride) const;
    // Position then normal per vertex, model axes.
    int32_t computeVerticesAndNormals(SkMeshPart* part, float* buffer, int32_t stride) const;
    // Position, normal and texCoordCount (u, v) pairs per packed vertex;
    // error 2 and -1 for a count outside the submesh's sets (unless it has
    // none, when the pairs are left untouched).
    int32_t computeVerticesNormalsAndTexCoords(SkMeshPart* part, float* buffer, int32_t texCoordCount) const;
    // Tangent and cross factor per vertex, model axes; 0 for a set without
    // tangent spaces.
    int32_t computeTangents(SkMeshPart* part, int32_t setId, float* buffer, int32_t stride) const;
    // One skinned position, model axes (no spring rule).
    SkVec3 computeVertex(SkMeshPart* part, int32_t vertexId) const;
    // Refreshes the own vertices, normals and tangents of every submesh that
    // has them.
    void update();

private:
    // The skinning state of one bone: matrix (SkMat3 order) and translation.
    struct BoneTransform {
        float e[9];
        float t[3];
    };

    static BoneTransform transformOf(const SkSkelBone& bone);
    // Copies the skeleton's skinning state into bones_ (one entry per bone
    // id), so the per-vertex loops read one flat table.
    void loadBones() const;
    // Engine-axes positions and/or normals (either buffer may be null) in
    // one pass over the vertices.
    template <bool kPositions, bool kNormals>
    int32_t skinEngineAxes(SkMeshPart* part, unsigned char* positions, int32_t positionStride,
                           unsigned char* normals, int32_t normalStride) const;
    SkVec3 finishNormal(SkVec3 n) const;

    SkModel* model_;  // not owned; owns this
    mutable std::vector<BoneTransform> bones_;  // reused from call to call
    bool normalize_ = true;
    float axisX_ = 1.0f;
    float axisY_ = 1.0f;
    float axisZ_ = 1.0f;
};
