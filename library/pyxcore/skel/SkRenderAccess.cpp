/*
 * Serves geometry and material data of one selected submesh to a renderer. beginQuery or
 * selectPart sets part_, and the per-submesh getters dereference it unchecked, so a successful
 * selection must come first. Geometry takes one of two paths: a submesh with its own vertices is
 * copied from its lists, and otherwise the skinning stage computes the result straight into the
 * caller's buffer. Strides are in bytes, and the caller sizes the buffers.
 */
#include "library/pyxcore/skel/SkRenderAccess.h"

#include <algorithm>
#include <cstring>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkSkinning.h"

namespace {

// Copies count entries of entryBytes each from a packed list, packed or at
// the stride.
int32_t copyEntries(const void* source, int32_t count, size_t entryBytes, float* buffer, int32_t stride) {
    // Returning before the pointers are used lets callers pass a null source along with a count of
    // zero.
    if (count <= 0) return count;
    const auto* from = static_cast<const unsigned char*>(source);
    auto* to = reinterpret_cast<unsigned char*>(buffer);
    // A stride of zero or less means packed, and packed data can be copied in one block.
    if (stride <= 0 || static_cast<size_t>(stride) == entryBytes) {
        std::memcpy(to, from, entryBytes * static_cast<size_t>(count));
        return count;
    }
    // With 12-byte entries and a stride of 32, entries land at bytes 0, 32 and 64, and the bytes
    // between them are not written.
    for (int32_t i = 0; i < count; ++i, to += stride, from += entryBytes) std::memcpy(to, from, entryBytes);
    return count;
}

// Returning false lets callers with a bool result report and leave in one statement.
bool badHandle() {
    SK_ERROR(SkLastError::ERR_BAD_HANDLE);
    return false;
}

}  // namespace

// Selects the first submesh of the first attached mesh. Without meshes it raises the error and
// leaves the selection unchanged.
bool SkRenderAccess::beginQuery() {
    if (model_->meshList().empty()) return badHandle();
    part_ = model_->meshList()[0]->meshPart(0);
    return part_ != nullptr;
}

int32_t SkRenderAccess::meshCount() const { return static_cast<int32_t>(model_->meshList().size()); }

// The mesh id is a position in the model's mesh list, not a core mesh id, and it can change when a
// mesh is removed.
int32_t SkRenderAccess::partCount(int32_t meshId) const {
    if (meshId < 0 || meshId >= meshCount()) {
        badHandle();
        return 0;
    }
    return model_->meshList()[meshId]->partCount();
}

// A bad mesh id keeps the earlier selection, but when no submesh is found the selection becomes
// null.
bool SkRenderAccess::selectPart(int32_t meshId, int32_t partId) {
    if (meshId < 0 || meshId >= meshCount()) return badHandle();
    part_ = model_->meshList()[meshId]->meshPart(partId);
    return part_ != nullptr;
}

int32_t SkRenderAccess::vertexCount() const { return part_->vertexCount(); }
int32_t SkRenderAccess::faceCount() const { return part_->faceCount(); }
int32_t SkRenderAccess::faces(uint16_t* buffer) const { return part_->faces(buffer); }

// An entry is 12 bytes, three floats.
int32_t SkRenderAccess::vertices(float* buffer, int32_t stride) const {
    if (!part_->hasOwnVertices()) return model_->skinning()->computeVertices(part_, buffer, stride);
    return copyEntries(part_->vertexList().data(), part_->vertexCount(), 12, buffer, stride);
}

int32_t SkRenderAccess::normals(float* buffer, int32_t stride) const {
    if (!part_->hasOwnVertices()) return model_->skinning()->computeNormals(part_, buffer, stride);
    return copyEntries(part_->normalList().data(), part_->vertexCount(), 12, buffer, stride);
}

int32_t SkRenderAccess::verticesAndNormals(float* positions, float* normals) const {
    // One combined call lets the skinning stage produce both outputs together; own vertices need
    // just two packed copies.
    if (!part_->hasOwnVertices()) return model_->skinning()->computeVerticesAndNormals(part_, positions, 0, normals, 0);
    vertices(positions, 0);
    return this->normals(normals, 0);
}

// Interleaved layout: the position at byte 0 and the normal at byte 12 of each vertex, so a stride
// of zero or less becomes 24.
int32_t SkRenderAccess::verticesAndNormals(float* buffer, int32_t stride) const {
    if (!part_->hasOwnVertices()) return model_->skinning()->computeVerticesAndNormals(part_, buffer, stride);
    if (stride <= 0) stride = 24;
    auto* to = reinterpret_cast<unsigned char*>(buffer);
    for (int32_t i = 0; i < part_->vertexCount(); ++i, to += stride) {
        std::memcpy(to, &part_->vertexList()[i], 12);
        std::memcpy(to + 12, &part_->normalList()[i], 12);
    }
    return part_->vertexCount();
}

int32_t SkRenderAccess::verticesNormalsAndTexCoords(float* buffer, int32_t texCoordCount) const {
    if (!part_->hasOwnVertices())
        return model_->skinning()->computeVerticesNormalsAndTexCoords(part_, buffer, texCoordCount);
    const SkCoreMeshPart& core = *part_->part();
    const int32_t sets = core.texCoordSetCount();
    // texCoordCount is a count, not an index, so it may equal the number of sets. A submesh
    // without sets skips this check.
    if (sets != 0 && (texCoordCount < 0 || texCoordCount > sets)) {
        badHandle();
        return -1;
    }
    const int32_t pairs = texCoordCount < 0 ? 0 : texCoordCount;
    auto* to = reinterpret_cast<unsigned char*>(buffer);
    // With two sets a vertex takes 24 + 16 = 40 bytes: position at 0, normal at 12, coordinates at
    // 24 and 32.
    for (int32_t i = 0; i < part_->vertexCount(); ++i, to += 24 + 8 * pairs) {
        std::memcpy(to, &part_->vertexList()[i], 12);
        std::memcpy(to + 12, &part_->normalList()[i], 12);
        // Space for the requested pairs is still stepped over but not written, so the vertex
        // layout stays as the caller expects.
        if (sets == 0) continue;
        for (int32_t set = 0; set < pairs; ++set) {
            const SkCoreMeshPart::TexCoord uv = core.texCoords()[set][i];
            const float f[2] = {uv.u, uv.v};
            std::memcpy(to + 24 + 8 * set, f, sizeof f);
        }
    }
    return part_->vertexCount();
}

int32_t SkRenderAccess::tangents(int32_t setId, float* buffer, int32_t stride) const {
    const SkCoreMeshPart& core = *part_->part();
    // Checked against the core submesh before the paths split, so both reject the same set ids.
    if (setId < 0 || setId >= static_cast<int32_t>(core.tangentSpaces().size()) || !core.tangentsEnabled(setId)) {
        badHandle();
        return -1;
    }
    if (!part_->hasOwnVertices()) return model_->skinning()->computeTangents(part_, setId, buffer, stride);
    const auto& own = part_->tangentLists();
    // The submesh may hold fewer tangent lists than the core has sets; a missing list counts as
    // empty. Each entry is 16 bytes.
    const int32_t available = static_cast<size_t>(setId) < own.size() ? static_cast<int32_t>(own[setId].size()) : 0;
    copyEntries(available ? own[setId].data() : nullptr, std::min(available, part_->vertexCount()), 16, buffer,
                stride);
    return part_->vertexCount();
}

// Texture coordinates come from the shared core submesh whether or not the instance has its own
// vertices, so skinning is not involved. The smaller of the two counts limits the copy.
int32_t SkRenderAccess::texCoords(int32_t setId, float* buffer, int32_t stride) const {
    const SkCoreMeshPart& core = *part_->part();
    if (setId < 0 || setId >= core.texCoordSetCount()) {
        badHandle();
        return -1;
    }
    const auto& uv = core.texCoords()[setId];
    copyEntries(uv.data(), std::min(part_->vertexCount(), static_cast<int32_t>(uv.size())), 8, buffer, stride);
    return part_->vertexCount();
}

bool SkRenderAccess::tangentsEnabled(int32_t setId) const { return part_->tangentsEnabled(setId); }

// The setting lives in the model's skinning stage, so it is not tied to the selected submesh.
void SkRenderAccess::setNormalise(bool normalize) { model_->skinning()->setNormalise(normalize); }

// The submesh stores a material id, which is resolved through the core model at each call. The
// getters below replace a null result with fixed defaults.
SkCoreMaterial* SkRenderAccess::material() const {
    SkCoreLibrary* core = model_->coreLibrary();
    return core ? core->coreMaterial(part_->threadMaterial()) : nullptr;
}

// The colour is assigned in either case, so the caller need not initialise it.
void SkRenderAccess::ambientColor(SkCoreMaterial::Color& color) const {
    const SkCoreMaterial* m = material();
    color = m ? m->getAmbientColor() : SkCoreMaterial::Color{0, 0, 0, 0};
}

void SkRenderAccess::diffuseColor(SkCoreMaterial::Color& color) const {
    const SkCoreMaterial* m = material();
    color = m ? m->getDiffuseColor() : SkCoreMaterial::Color{192, 192, 192, 192};
}

void SkRenderAccess::specularColor(SkCoreMaterial::Color& color) const {
    const SkCoreMaterial* m = material();
    color = m ? m->getSpecularColor() : SkCoreMaterial::Color{255, 255, 255, 0};
}

float SkRenderAccess::shininess() const {
    const SkCoreMaterial* m = material();
    return m ? m->getShininess() : 50.0f;
}

// Zero without a material, so a loop over the maps simply does not run.
int32_t SkRenderAccess::mapCount() const {
    const SkCoreMaterial* m = material();
    return m ? m->mapCount() : 0;
}

void* SkRenderAccess::mapData(int32_t mapId) const {
    const SkCoreMaterial* m = material();
    return m ? m->mapData(mapId) : nullptr;
}
