#include "library/pyxcore/skel/SkCoreMesh.h"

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
    if (!part) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    parts_.push_back(std::move(part));
    return static_cast<int32_t>(parts_.size()) - 1;
}
