/*
 * Manages the shared resources of a model: a skeleton, slot lists for animations, meshes and
 * materials, morph sets and material choices per thread. The three slot lists go through common
 * templates, so range checks, errors and naming behave alike for each kind. A slot's index is its
 * id; unloading only clears the handle and leaves the name mapping, which lets a later load by the
 * same name refill the same id. Loads from files require a skeleton to be present, whereas adding
 * a ready resource does not.
 */
#include "library/pyxcore/skel/SkCoreLibrary.h"

#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkFileWriter.h"

namespace {

// The three resource lists share their slot rules.
template <class T>
int32_t addSlot(std::vector<RefHandle<T>>& slots, T* resource) {
    // Always appends, even when an earlier slot is empty, so an id that was handed out is never
    // reused for an unrelated resource. Adding the same resource twice gives two ids.
    slots.emplace_back(resource);
    return static_cast<int32_t>(slots.size()) - 1;
}

template <class T>
bool validSlot(const std::vector<RefHandle<T>>& slots, int32_t id) {
    // The sign is tested first, because a negative id cast to size_t would become a huge index.
    return id >= 0 && static_cast<size_t>(id) < slots.size();
}

template <class T>
T* getSlot(const std::vector<RefHandle<T>>& slots, int32_t id) {
    if (!validSlot(slots, id)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return slots[id].get();
}

// Releases this slot's reference only; the resource lives on while others hold it. Unloading an
// already empty slot succeeds and returns the id again.
template <class T>
int32_t unloadSlot(std::vector<RefHandle<T>>& slots, int32_t id) {
    if (!validSlot(slots, id)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    slots[id].reset();
    return id;
}

template <class T>
int32_t idByName(const std::vector<RefHandle<T>>& slots, const std::map<std::string, int32_t>& names,
                 const std::string& name) {
    auto it = names.find(name);
    // A name whose slot was emptied counts as not found here, though its mapping still exists for
    // loadNamed to use.
    if (it == names.end() || !validSlot(slots, it->second) || !slots[it->second]) return -1;
    return it->second;
}

// Naming an empty slot reserves it: after nameAnimation("walk", 3) on an empty slot 3, loading by
// the name walk fills slot 3.
template <class T>
bool nameSlot(std::vector<RefHandle<T>>& slots, std::map<std::string, int32_t>& names, const std::string& name,
              int32_t id) {
    if (!validSlot(slots, id)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    if (slots[id]) slots[id]->setName(name);
    // A name points to one slot, so reusing it redirects the mapping, while the earlier slot keeps
    // its resource. A slot may have several names; its resource carries the one set last.
    names[name] = id;
    return true;
}

template <class T, class Save>
bool saveSlot(const std::vector<RefHandle<T>>& slots, int32_t id, Save save) {
    if (!validSlot(slots, id)) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    // An emptied slot has nothing to write: the writer reports error 2.
    return save(slots[id].get());
}

}  // namespace

// Shared path for loads by name. With three slots and an unmapped name, the file is loaded into
// new slot 3 and the name is bound to it; if the name is mapped to emptied slot 1, the file goes
// there and 1 is returned. A failed load leaves both slots and names as they were.
template <class T, class Load>
int32_t SkCoreLibrary::loadNamed(std::vector<RefHandle<T>>& slots, std::map<std::string, int32_t>& names,
                                 const std::string& name, Load load) {
    if (!skeleton_) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    auto mapped = names.find(name);
    // nameSlot stores only ids in range and the lists never shrink, so the range test is just a
    // guard.
    if (mapped == names.end() || !validSlot(slots, mapped->second)) {
        // The local handle holds the resource until the slot has taken its own reference.
        RefHandle<T> resource = load();
        if (!resource) return -1;
        const int32_t id = addSlot(slots, resource.get());
        nameSlot(slots, names, name, id);
        return id;
    }
    const int32_t id = mapped->second;
    // Tested before load() runs, so a name in use costs no file access and the loaded resource is
    // not replaced.
    if (slots[id]) {
        SK_ERROR(SkLastError::ERR_INDEX);
        return -1;
    }
    RefHandle<T> resource = load();
    if (!resource) return -1;
    // The mapping already exists, so only the resource itself needs the name.
    resource->setName(name);
    slots[id] = resource;
    return id;
}

SkCoreLibrary::SkCoreLibrary(const std::string& name) : name_(name) {}

// Sets the release order explicitly instead of leaving it to member order, with the skeleton last.
// Shared resources are only let go of, so those held elsewhere survive.
SkCoreLibrary::~SkCoreLibrary() {
    morphSets_.clear();
    materials_.clear();
    meshes_.clear();
    animations_.clear();
    skeleton_.reset();
}

bool SkCoreLibrary::setSkeletonCore(SkCoreSkeleton* skeleton) {
    if (!skeleton) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    skeleton_ = skeleton;
    return true;
}

bool SkCoreLibrary::loadSkeleton(const std::string& path) {
    // The assignment drops the previous skeleton whatever the outcome. After a failure, loads from
    // files return -1 until a skeleton is set again.
    skeleton_ = SkFileReader::loadSkeleton(path);
    return static_cast<bool>(skeleton_);
}

bool SkCoreLibrary::saveSkeleton(const std::string& path) const {
    if (!skeleton_) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    return SkFileWriter::saveSkeleton(path, skeleton_.get());
}

void SkCoreLibrary::nameBone(const std::string& name, int32_t boneId) {
    // Binds through the skeleton itself, so the name is seen by everyone who shares that skeleton.
    if (skeleton_) skeleton_->bindBoneName(boneId, name);
}

int32_t SkCoreLibrary::boneId(const std::string& name) const {
    if (!skeleton_) return -1;
    return skeleton_->coreBoneId(name);
}

int32_t SkCoreLibrary::addAnimation(SkCoreAnimation* animation) { return addSlot(animations_, animation); }
SkCoreAnimation* SkCoreLibrary::coreAnimation(int32_t id) const { return getSlot(animations_, id); }
int32_t SkCoreLibrary::loadAnimation(const std::string& path) {
    if (!skeleton_) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    RefHandle<SkCoreAnimation> animation = SkFileReader::loadAnimation(path, skeleton_.get());
    // No name is mapped here, so animationId cannot find the animation until nameAnimation is
    // called.
    return animation ? addAnimation(animation.get()) : -1;
}
int32_t SkCoreLibrary::loadAnimation(const std::string& path, const std::string& name) {
    // loadNamed checks the skeleton before it calls this lambda, so the reader gets a non-null
    // skeleton.
    return loadNamed(animations_, animationNames_, name,
                     [&] { return SkFileReader::loadAnimation(path, skeleton_.get()); });
}
bool SkCoreLibrary::saveAnimation(const std::string& path, int32_t id) const {
    return saveSlot(animations_, id, [&](SkCoreAnimation* a) { return SkFileWriter::saveAnimation(path, a); });
}
int32_t SkCoreLibrary::unloadAnimation(int32_t id) { return unloadSlot(animations_, id); }
// Differs from unloading by id: an already empty slot gives -1 without an error here, since
// animationId treats it as not found, while the id overload returns the id.
int32_t SkCoreLibrary::unloadAnimation(const std::string& name) {
    const int32_t id = animationId(name);
    return id < 0 ? -1 : unloadAnimation(id);
}
bool SkCoreLibrary::nameAnimation(const std::string& name, int32_t id) {
    return nameSlot(animations_, animationNames_, name, id);
}
int32_t SkCoreLibrary::animationId(const std::string& name) const {
    return idByName(animations_, animationNames_, name);
}

int32_t SkCoreLibrary::addMesh(SkCoreMesh* mesh) { return addSlot(meshes_, mesh); }
SkCoreMesh* SkCoreLibrary::coreMesh(int32_t id) const { return getSlot(meshes_, id); }
int32_t SkCoreLibrary::loadMesh(const std::string& path) {
    // The skeleton must be present, although the mesh reader is not given it; the same holds for
    // materials.
    if (!skeleton_) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    RefHandle<SkCoreMesh> mesh = SkFileReader::loadMesh(path);
    return mesh ? addMesh(mesh.get()) : -1;
}
int32_t SkCoreLibrary::loadMesh(const std::string& path, const std::string& name) {
    return loadNamed(meshes_, meshNames_, name, [&] { return SkFileReader::loadMesh(path); });
}
bool SkCoreLibrary::saveMesh(const std::string& path, int32_t id) const {
    return saveSlot(meshes_, id, [&](SkCoreMesh* m) { return SkFileWriter::saveMesh(path, m); });
}
int32_t SkCoreLibrary::unloadMesh(int32_t id) { return unloadSlot(meshes_, id); }
int32_t SkCoreLibrary::unloadMesh(const std::string& name) {
    const int32_t id = meshId(name);
    return id < 0 ? -1 : unloadMesh(id);
}
bool SkCoreLibrary::nameMesh(const std::string& name, int32_t id) { return nameSlot(meshes_, meshNames_, name, id); }
int32_t SkCoreLibrary::meshId(const std::string& name) const { return idByName(meshes_, meshNames_, name); }

int32_t SkCoreLibrary::addMaterial(SkCoreMaterial* material) { return addSlot(materials_, material); }
SkCoreMaterial* SkCoreLibrary::coreMaterial(int32_t id) const { return getSlot(materials_, id); }
int32_t SkCoreLibrary::loadMaterial(const std::string& path) {
    if (!skeleton_) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    RefHandle<SkCoreMaterial> material = SkFileReader::loadMaterial(path);
    return material ? addMaterial(material.get()) : -1;
}
int32_t SkCoreLibrary::loadMaterial(const std::string& path, const std::string& name) {
    return loadNamed(materials_, materialNames_, name, [&] { return SkFileReader::loadMaterial(path); });
}
bool SkCoreLibrary::saveMaterial(const std::string& path, int32_t id) const {
    return saveSlot(materials_, id, [&](SkCoreMaterial* m) { return SkFileWriter::saveMaterial(path, m); });
}
int32_t SkCoreLibrary::unloadMaterial(int32_t id) { return unloadSlot(materials_, id); }
int32_t SkCoreLibrary::unloadMaterial(const std::string& name) {
    const int32_t id = materialId(name);
    return id < 0 ? -1 : unloadMaterial(id);
}
bool SkCoreLibrary::nameMaterial(const std::string& name, int32_t id) {
    return nameSlot(materials_, materialNames_, name, id);
}
int32_t SkCoreLibrary::materialId(const std::string& name) const {
    return idByName(materials_, materialNames_, name);
}

int32_t SkCoreLibrary::addMorphSet(std::unique_ptr<SkCoreMorphSet> morphSet) {
    // Takes ownership and stores even a null pointer as given. Morph sets have no unload or name
    // lookup, so their ids are plain indices that stay valid.
    morphSets_.push_back(std::move(morphSet));
    return static_cast<int32_t>(morphSets_.size()) - 1;
}

SkCoreMorphSet* SkCoreLibrary::morphSet(int32_t id) const {
    if (id < 0 || id >= morphSetCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return morphSets_[id].get();
}

bool SkCoreLibrary::addMaterialThread(int32_t threadId) {
    // Adding a thread that exists keeps the materials already chosen for it, so repeated calls do
    // no harm.
    materialThreads_.try_emplace(threadId);
    return true;
}

bool SkCoreLibrary::setThreadMaterial(int32_t threadId, int32_t setId, int32_t materialId) {
    auto it = materialThreads_.find(threadId);
    if (it == materialThreads_.end()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    // Adds the set or replaces its earlier choice; the thread must have been added first. The
    // material id is not compared with the material list, so readers must still check what
    // coreMaterial returns for it.
    it->second[setId] = materialId;
    return true;
}

int32_t SkCoreLibrary::threadMaterial(int32_t threadId, int32_t setId) const {
    // Uses find at both levels, so asking for an unknown thread or set creates no entry. Either
    // one missing gives the same -1 and error.
    auto thread = materialThreads_.find(threadId);
    if (thread == materialThreads_.end()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    auto set = thread->second.find(setId);
    if (set == thread->second.end()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return -1;
    }
    return set->second;
}

// Animation translations are multiplied in place, so calls with 2 and then 3 scale them by 6.
// Resources loaded later are not affected, and a resource placed in two slots is scaled twice per
// call. The change reaches every other holder of the same resources.
void SkCoreLibrary::scale(float factor) {
    if (skeleton_) skeleton_->scale(factor);
    for (auto& animation : animations_) {
        if (animation) animation->scale(factor);
    }
    for (auto& mesh : meshes_) {
        if (mesh) mesh->scale(factor);
    }
}
