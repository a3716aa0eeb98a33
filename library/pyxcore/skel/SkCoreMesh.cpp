/*
 * Holds and edits the geometry of a mesh, split into submeshes that own their vertex, face, spring
 * and morph lists. A submesh is sized by reserve and then filled through setters that refuse ids
 * beyond those sizes. Tangents are derived from the positions, normals, texture coordinates and
 * faces present when setTangentsEnabled runs, so that call belongs after the filling. Scaling and
 * morph creation on the whole mesh go through its submeshes in turn.
 */
#include "library/pyxcore/skel/SkCoreMesh.h"

#include <algorithm>
#include <cmath>

#include "library/pyxcore/skel/SkError.h"

int32_t SkCoreMeshPart::addPartMorph(std::unique_ptr<SkCorePartMorph> morph) {
    if (!morph) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    morphs_.push_back(std::move(morph));
    return static_cast<int32_t>(morphs_.size()) - 1;
}

SkCorePartMorph* SkCoreMeshPart::partMorph(int32_t id) const {
    if (id < 0 || id >= partMorphCount()) return nullptr;
    return morphs_[id].get();
}

SkCoreMeshPart* SkCoreMesh::part(int32_t id) const {
    if (id < 0 || id >= partCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return parts_[id].get();
}

int32_t SkCoreMesh::addPart(std::unique_ptr<SkCoreMeshPart> part) {
    // With null refused here, scale and addMorphTargetFrom can dereference the entries of parts_
    // without a test.
    if (!part) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    parts_.push_back(std::move(part));
    return static_cast<int32_t>(parts_.size()) - 1;
}

bool SkCorePartMorph::reserve(int32_t vertexCount) {
    vertices_.resize(static_cast<size_t>(std::max(vertexCount, 0)));
    return true;
}

bool SkCorePartMorph::setMorphVertex(int32_t vertexId, const MorphVertex& vertex) {
    if (vertexId < 0 || vertexId >= morphVertexCount()) return false;
    vertices_[vertexId] = vertex;
    return true;
}

bool SkCoreMeshPart::reserve(int32_t vertexCount, int32_t texCoordSetCount, int32_t faceCount, int32_t springCount) {
    const size_t v = static_cast<size_t>(std::max(vertexCount, 0));
    const size_t t = static_cast<size_t>(std::max(texCoordSetCount, 0));
    vertices_.resize(v);
    // Sets that already existed keep their flag and new ones start disabled; the loop below relies
    // on it to give a set either one tangent per vertex or none.
    tangentsEnabled_.resize(t, false);
    tangentSpaces_.resize(t);
    texCoords_.resize(t);
    for (size_t set = 0; set < t; ++set) {
        texCoords_[set].resize(v);
        if (tangentsEnabled_[set])
            tangentSpaces_[set].resize(v);
        else
            tangentSpaces_[set].clear();
    }
    faces_.resize(static_cast<size_t>(std::max(faceCount, 0)));
    springs_.resize(static_cast<size_t>(std::max(springCount, 0)));
    if (springCount > 0) physics_.resize(v);
    return true;
}

namespace {

template <class T>
bool inRange(const std::vector<T>& list, int32_t id) {
    // The sign test has to come first: cast to size_t, -1 would become a huge number.
    return id >= 0 && static_cast<size_t>(id) < list.size();
}

}  // namespace

bool SkCoreMeshPart::setVertex(int32_t vertexId, const Vertex& vertex) {
    if (!inRange(vertices_, vertexId)) return false;
    vertices_[vertexId] = vertex;
    return true;
}

bool SkCoreMeshPart::setTexCoord(int32_t vertexId, int32_t setId, const TexCoord& texCoord) {
    if (!inRange(texCoords_, setId) || !inRange(texCoords_[setId], vertexId)) return false;
    texCoords_[setId][vertexId] = texCoord;
    return true;
}

bool SkCoreMeshPart::setVertexPhysics(int32_t vertexId, const VertexPhysics& physics) {
    if (!inRange(physics_, vertexId)) return false;
    physics_[vertexId] = physics;
    return true;
}

bool SkCoreMeshPart::setSpring(int32_t springId, const Spring& spring) {
    if (!inRange(springs_, springId)) return false;
    springs_[springId] = spring;
    return true;
}

bool SkCoreMeshPart::setFace(int32_t faceId, const Face& face) {
    if (!inRange(faces_, faceId)) return false;
    // The corner ids are stored without a check against the vertex list; setTangentsEnabled skips
    // corners that lie outside it.
    faces_[faceId] = face;
    return true;
}

bool SkCoreMeshPart::setTangent(int32_t vertexId, int32_t setId, const SkVec3& tangent, float crossFactor) {
    if (vertexId < 0 || vertexId >= vertexCount() || !inRange(tangentSpaces_, setId)) return false;
    if (!tangentsEnabled_[setId] || !inRange(tangentSpaces_[setId], vertexId)) return false;
    tangentSpaces_[setId][vertexId] = Tangent{tangent, crossFactor};
    return true;
}

bool SkCoreMeshPart::tangentsEnabled(int32_t setId) const {
    if (setId < 0 || static_cast<size_t>(setId) >= tangentsEnabled_.size()) return false;
    return tangentsEnabled_[setId];
}

bool SkCoreMeshPart::setTangentsEnabled(int32_t setId, bool enabled) {
    if (setId < 0 || static_cast<size_t>(setId) >= tangentsEnabled_.size() || !inRange(texCoords_, setId)) return false;
    tangentsEnabled_[setId] = enabled;
    std::vector<Tangent>& tangents = tangentSpaces_[setId];
    if (!enabled) {
        tangents.clear();
        return true;
    }
    // Restarting from zero matters because accumulate adds to what is there; otherwise enabling
    // twice would mix in the old directions.
    tangents.assign(vertices_.size(), Tangent{SkVec3(0.0f, 0.0f, 0.0f), 1.0f});
    const std::vector<TexCoord>& uv = texCoords_[setId];
    const size_t count = std::min(vertices_.size(), uv.size());

    // Tangent of corner a of the triangle (a, b, c): the direction in which
    // u grows across the triangle, without its part along a's normal.
    auto accumulate = [&](uint16_t a, uint16_t b, uint16_t c) {
        if (a >= count || b >= count || c >= count) return;
        const double du1 = static_cast<double>(uv[b].u) - uv[a].u;
        const double dv1 = static_cast<double>(uv[b].v) - uv[a].v;
        const double du2 = static_cast<double>(uv[c].u) - uv[a].u;
        const double dv2 = static_cast<double>(uv[c].v) - uv[a].v;
        // prod1 is the determinant of the two texture edges and prod2 its negative, so t below
        // equals (e1 * dv2 - e2 * dv1) / prod1. With a = (0,0), b = (1,0) and c = (0,1) in texture
        // space, prod1 is 1, prod2 is -1 and t is e1, the edge along which u grows.
        const double prod1 = du1 * dv2 - dv1 * du2;
        const double prod2 = du2 * dv1 - dv2 * du1;
        // Triangles with almost no texture area are left out, as the divisions below would blow
        // up: edges of 0.0005 along u and v give 0.00000025 and are skipped.
        if (std::fabs(prod1) < 0.000001 || std::fabs(prod2) < 0.000001) return;
        const SkVec3 e1 = vertices_[b].position - vertices_[a].position;
        const SkVec3 e2 = vertices_[c].position - vertices_[a].position;
        SkVec3 t = e1 * static_cast<float>(dv2 / prod1) + e2 * static_cast<float>(dv1 / prod2);
        const SkVec3& normal = vertices_[a].normal;
        // Removing this part leaves t perpendicular to the normal only if the normal has unit
        // length.
        const float along = t.dot(normal);
        t = t - normal * along;
        // Written as a negated comparison so that a NaN length is rejected as well as zero.
        if (!(t.length() > 0.0f)) return;
        // Each triangle adds a unit vector, so a large one weighs no more at a vertex than a small
        // one.
        t.normalize();
        tangents[a].tangent += t;
    };
    for (const Face& face : faces_) {
        const uint16_t* id = face.vertexId;
        // The three calls rotate the corners, which keeps the winding while each corner is treated
        // with its own normal.
        accumulate(id[0], id[1], id[2]);
        accumulate(id[1], id[2], id[0]);
        accumulate(id[2], id[0], id[1]);
    }
    // A vertex no corner reached keeps a zero tangent rather than NaNs.
    for (Tangent& t : tangents) {
        if (t.tangent.length() > 0.0f) t.tangent.normalize();
    }
    return true;
}

void SkCoreMeshPart::scale(float factor) {
    for (Vertex& vertex : vertices_) vertex.position *= factor;
    // A factor of 1.05 keeps the springs, while 1.2 or 0.8 clears them together with the vertex
    // weights.
    if (!springs_.empty() && std::fabs(static_cast<float>(factor - 1.0f)) > 0.1f) {
        springs_.clear();
        physics_.clear();
    }
}

void SkCoreMesh::scale(float factor) {
    for (auto& part : parts_) part->scale(factor);
}

int32_t SkCoreMesh::addMorphTargetFrom(const SkCoreMesh& other) {
    if (other.partCount() != partCount() || parts_.empty()) {
        SK_ERROR(SkLastError::ERR_INTERNAL);
        return -1;
    }
    const int32_t id = parts_[0]->partMorphCount();
    // All vertex counts are compared before the first morph is added, so a mismatch in a later
    // submesh cannot leave earlier ones with an extra target.
    for (size_t i = 0; i < parts_.size(); ++i) {
        if (parts_[i]->vertexCount() != other.parts_[i]->vertexCount()) {
            SK_ERROR(SkLastError::ERR_INTERNAL);
            return -1;
        }
    }
    for (size_t i = 0; i < parts_.size(); ++i) {
        const auto& source = other.parts_[i]->vertices();
        auto morph = std::make_unique<SkCorePartMorph>();
        morph->reserve(static_cast<int32_t>(source.size()));
        for (size_t v = 0; v < source.size(); ++v) {
            if (!morph->setMorphVertex(static_cast<int32_t>(v), {source[v].position, source[v].normal})) return -1;
        }
        parts_[i]->addPartMorph(std::move(morph));
    }
    return id;
}
