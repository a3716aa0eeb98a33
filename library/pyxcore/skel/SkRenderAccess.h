#pragma once
// Read-only access for a drawing layer to the deformed geometry and the
// material of one selected submesh of a model's attached meshes. Positions
// and normals come in engine axes (see SkSkinning). The queries on the
// selection need one: call beginQuery or selectPart first.
#include <cstdint>

#include "library/pyxcore/skel/SkCoreMaterial.h"

class SkModel;
class SkMeshPart;

class SkRenderAccess {
public:
    explicit SkRenderAccess(SkModel* model) : model_(model) {}

    // Selects submesh 0 of the first attached mesh; error 2 and false
    // without meshes.
    bool beginQuery();
    void endQuery() { part_ = nullptr; }
    int32_t meshCount() const;
    // meshId indexes the attached meshes (not core mesh ids); error 2 and 0
    // when out of range.
    int32_t partCount(int32_t meshId) const;
    // Error 2 and false for a bad mesh index (keeping the selection) or a
    // bad submesh id (clearing it).
    bool selectPart(int32_t meshId, int32_t partId);
    SkMeshPart* selectedPart() const { return part_; }

    int32_t vertexCount() const;
    int32_t faceCount() const;
    int32_t faces(uint16_t* buffer) const;
    int32_t vertices(float* buffer, int32_t stride = 0) const;
    int32_t normals(float* buffer, int32_t stride = 0) const;
    int32_t verticesAndNormals(float* buffer, int32_t stride = 0) const;
    // What vertices() and normals() give, in one pass over the vertices.
    int32_t verticesAndNormals(float* positions, float* normals) const;
    int32_t verticesNormalsAndTexCoords(float* buffer, int32_t texCoordCount) const;
    // Error 2 and -1 for a set without enabled tangents.
    int32_t tangents(int32_t setId, float* buffer, int32_t stride = 0) const;
    // Error 2 and -1 for a set out of range. Texture coordinates never deform.
    int32_t texCoords(int32_t setId, float* buffer, int32_t stride = 0) const;
    bool tangentsEnabled(int32_t setId) const;
    void setNormalise(bool normalize);

    // Without a material: ambient (0, 0, 0, 0), diffuse (192, 192, 192,
    // 192), specular (255, 255, 255, 0), shininess 50, no maps.
    void ambientColor(SkCoreMaterial::Color& color) const;
    void diffuseColor(SkCoreMaterial::Color& color) const;
    void specularColor(SkCoreMaterial::Color& color) const;
    float shininess() const;
    int32_t mapCount() const;
    // Error 2 and null for a map id out of range.
    void* mapData(int32_t mapId) const;

private:
    SkCoreMaterial* material() const;

    SkModel* model_;             // not owned
    SkMeshPart* part_ = nullptr;  // not owned; valid while its mesh is attached
};
