#pragma once
// Shared mesh data: a core mesh is split into submeshes (one per material
// thread), each with vertices, per-set texture coordinates and tangent
// spaces, faces, springs for cloth and morph targets. The loaders size and
// fill these records; the runtime meshes read them.
#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkRefCounted.h"

// One morph target of a submesh: one blend vertex per vertex of the submesh.
class SkCorePartMorph {
public:
    struct MorphVertex {
        SkVec3 position;
        SkVec3 normal;
    };

    std::vector<MorphVertex>& morphVertices() { return vertices_; }
    const std::vector<MorphVertex>& morphVertices() const { return vertices_; }
    int32_t morphVertexCount() const { return static_cast<int32_t>(vertices_.size()); }
    // Sizes the blend-vertex list to exactly the count; always true.
    bool reserve(int32_t vertexCount);
    // False for an id outside the list.
    bool setMorphVertex(int32_t vertexId, const MorphVertex& vertex);

private:
    std::vector<MorphVertex> vertices_;
};

class SkCoreMeshPart {
public:
    struct Influence {
        int32_t boneId = 0;
        float weight = 0.0f;
    };
    struct Vertex {
        SkVec3 position;
        SkVec3 normal;
        std::vector<Influence> influences;
        int32_t collapseId = -1;       // -1: no collapse
        int32_t faceCollapseCount = 0;  // 0 when there is no collapse id
    };
    struct Tangent {
        SkVec3 tangent;
        float crossFactor = 0.0f;
    };
    struct TexCoord {
        float u = 0.0f;
        float v = 0.0f;
    };
    struct VertexPhysics {
        float weight = 0.0f;
    };
    // Vertex ids are 16-bit: a submesh addresses at most 65536 vertices.
    struct Face {
        uint16_t vertexId[3] = {0, 0, 0};
    };
    static_assert(sizeof(Face) == 6, "three 16-bit vertex ids");
    struct Spring {
        int32_t vertexId[2] = {0, 0};
        float springCoefficient = 0.0f;
        float idleLength = 0.0f;
    };

    SkCoreMeshPart() = default;
    SkCoreMeshPart(const SkCoreMeshPart&) = delete;
    SkCoreMeshPart& operator=(const SkCoreMeshPart&) = delete;

    // Sizes the lists for V vertices, T texture-coordinate sets, F faces and
    // S springs (negative counts count as 0). Tangent lists are kept only
    // for sets whose tangents are enabled; physical properties are sized
    // only when S > 0. Always true.
    bool reserve(int32_t vertexCount, int32_t texCoordSetCount, int32_t faceCount, int32_t springCount);

    // The setters store a whole record and return true, or return false for
    // an index outside its list (no error is recorded).
    bool setVertex(int32_t vertexId, const Vertex& vertex);
    bool setTexCoord(int32_t vertexId, int32_t setId, const TexCoord& texCoord);
    bool setVertexPhysics(int32_t vertexId, const VertexPhysics& physics);
    bool setSpring(int32_t springId, const Spring& spring);
    bool setFace(int32_t faceId, const Face& face);
    // Needs tangents enabled for the set.
    bool setTangent(int32_t vertexId, int32_t setId, const SkVec3& tangent, float crossFactor);

    bool tangentsEnabled(int32_t setId) const;
    // Enabling (again) recomputes the set's tangents from the faces, the
    // texture coordinates and the normals; disabling drops them. False for
    // a set id out of range.
    bool setTangentsEnabled(int32_t setId, bool enabled);

    // Multiplies every position; a factor that changes sizes by more than
    // a tenth drops springs and physical properties (the cloth would no
    // longer fit its idle lengths).
    void scale(float factor);

    int32_t vertexCount() const { return static_cast<int32_t>(vertices_.size()); }
    int32_t faceCount() const { return static_cast<int32_t>(faces_.size()); }
    int32_t springCount() const { return static_cast<int32_t>(springs_.size()); }
    int32_t texCoordSetCount() const { return static_cast<int32_t>(texCoords_.size()); }

    std::vector<Vertex>& vertices() { return vertices_; }
    const std::vector<Vertex>& vertices() const { return vertices_; }
    std::vector<bool>& tangentsEnabledList() { return tangentsEnabled_; }
    const std::vector<bool>& tangentsEnabledList() const { return tangentsEnabled_; }
    std::vector<std::vector<Tangent>>& tangentSpaces() { return tangentSpaces_; }
    const std::vector<std::vector<Tangent>>& tangentSpaces() const { return tangentSpaces_; }
    std::vector<std::vector<TexCoord>>& texCoords() { return texCoords_; }
    const std::vector<std::vector<TexCoord>>& texCoords() const { return texCoords_; }
    std::vector<VertexPhysics>& vertexPhysics() { return physics_; }
    const std::vector<VertexPhysics>& vertexPhysics() const { return physics_; }
    std::vector<Face>& faces() { return faces_; }
    const std::vector<Face>& faces() const { return faces_; }
    std::vector<Spring>& springs() { return springs_; }
    const std::vector<Spring>& springs() const { return springs_; }

    // Takes the morph target; returns its id (the count before the call).
    int32_t addPartMorph(std::unique_ptr<SkCorePartMorph> morph);
    // Null for an id out of range (no error).
    SkCorePartMorph* partMorph(int32_t id) const;
    int32_t partMorphCount() const { return static_cast<int32_t>(morphs_.size()); }
    const std::vector<std::unique_ptr<SkCorePartMorph>>& partMorphList() const { return morphs_; }

    int32_t coreMaterialThreadId() const { return materialThreadId_; }
    void setCoreMaterialThreadId(int32_t id) { materialThreadId_ = id; }
    int32_t lodCount() const { return lodCount_; }
    void setLodCount(int32_t count) { lodCount_ = count; }

private:
    std::vector<Vertex> vertices_;
    std::vector<bool> tangentsEnabled_;
    std::vector<std::vector<Tangent>> tangentSpaces_;
    std::vector<std::vector<TexCoord>> texCoords_;
    std::vector<VertexPhysics> physics_;  // one per vertex, only with springs
    std::vector<Face> faces_;
    std::vector<Spring> springs_;
    std::vector<std::unique_ptr<SkCorePartMorph>> morphs_;
    int32_t materialThreadId_ = 0;
    int32_t lodCount_ = 0;
};

class SkCoreMesh : public RefCounted {
public:
    SkCoreMesh() = default;
    ~SkCoreMesh() override = default;

    // Null and error 2 for an id out of range.
    SkCoreMeshPart* part(int32_t id) const;
    int32_t partCount() const { return static_cast<int32_t>(parts_.size()); }
    const std::vector<std::unique_ptr<SkCoreMeshPart>>& partList() const { return parts_; }
    // Takes the submesh; returns its id (the count before the call).
    int32_t addPart(std::unique_ptr<SkCoreMeshPart> part);
    // Scales every submesh in id order.
    void scale(float factor);
    // Adds to each submesh a morph target made of the positions and normals
    // of the matching submesh of `other`, which must have as many submeshes
    // with as many vertices each (error 1 and -1 otherwise, nothing added).
    // Returns the new morph target id (that of the first submesh).
    int32_t addMorphTargetFrom(const SkCoreMesh& other);

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getFilename() const { return filename_; }
    void setFilename(const std::string& filename) { filename_ = filename; }

private:
    std::vector<std::unique_ptr<SkCoreMeshPart>> parts_;
    std::string name_;
    std::string filename_;
};

// A morph animation: entry i pairs core mesh id i with morph target id i.
class SkCoreMorphSet {
public:
    std::vector<int32_t>& coreMeshIds() { return meshIds_; }
    const std::vector<int32_t>& coreMeshIds() const { return meshIds_; }
    std::vector<int32_t>& morphTargetIds() { return morphIds_; }
    const std::vector<int32_t>& morphTargetIds() const { return morphIds_; }

private:
    std::vector<int32_t> meshIds_;
    std::vector<int32_t> morphIds_;
};
