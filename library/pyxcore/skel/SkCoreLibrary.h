#pragma once
// The core model: the shared template of one kind of animated model. It holds
// one core skeleton and indexed lists of core animations, meshes and materials
// by reference, owns its morph animations, and maps names to ids.
//
// Ids stay valid for the life of the core model: unloading empties a slot but
// never removes it, so counts never shrink. Every reader must allow for an
// empty (null) slot. Loads by path need the skeleton first: animations use it
// for the rotate flag of the loading mode.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkCoreLibrary {
public:
    explicit SkCoreLibrary(const std::string& name);
    ~SkCoreLibrary();
    SkCoreLibrary(const SkCoreLibrary&) = delete;
    SkCoreLibrary& operator=(const SkCoreLibrary&) = delete;

    const std::string& getName() const { return name_; }
    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    SkCoreSkeleton* coreSkeleton() const { return skeleton_.get(); }
    // A null skeleton raises error 2 and changes nothing.
    bool setSkeletonCore(SkCoreSkeleton* skeleton);
    // Loads the skeleton file into the skeleton slot, also when the load
    // fails (the slot is then empty); true when a skeleton is present.
    bool loadSkeleton(const std::string& path);
    // Error 2 without a skeleton; else the writer's result.
    bool saveSkeleton(const std::string& path) const;
    // Maps a further bone name; does nothing without a skeleton.
    void nameBone(const std::string& name, int32_t boneId);
    // -1 without a skeleton (no error) or for an unknown name (error 2).
    int32_t boneId(const std::string& name) const;

    // Lists: add returns the new id (a null resource makes an empty slot);
    // load by path adds the loaded file (-1 and error 2 without a skeleton,
    // -1 and the loader's error when it fails); load by path and name loads
    // into the slot the name is mapped to when that slot is empty (error 7
    // when it is filled) and otherwise loads, adds and names; save passes
    // the slot's resource to the writer (error 2 for an id out of range);
    // get yields null for an empty slot and null with error 2 for an id out
    // of range; unload empties a slot and returns its id (-1 and error 2 out
    // of range; by name -1 without error when unmapped); name maps a name to
    // a filled or empty slot and names the resource; id-by-name is -1 for an
    // unmapped name or an empty slot.
    int32_t addAnimation(SkCoreAnimation* animation);
    SkCoreAnimation* coreAnimation(int32_t id) const;
    int32_t coreAnimationCount() const { return static_cast<int32_t>(animations_.size()); }
    int32_t loadAnimation(const std::string& path);
    int32_t loadAnimation(const std::string& path, const std::string& name);
    bool saveAnimation(const std::string& path, int32_t id) const;
    int32_t unloadAnimation(int32_t id);
    int32_t unloadAnimation(const std::string& name);
    bool nameAnimation(const std::string& name, int32_t id);
    int32_t animationId(const std::string& name) const;

    int32_t addMesh(SkCoreMesh* mesh);
    SkCoreMesh* coreMesh(int32_t id) const;
    int32_t coreMeshCount() const { return static_cast<int32_t>(meshes_.size()); }
    int32_t loadMesh(const std::string& path);
    int32_t loadMesh(const std::string& path, const std::string& name);
    bool saveMesh(const std::string& path, int32_t id) const;
    int32_t unloadMesh(int32_t id);
    int32_t unloadMesh(const std::string& name);
    bool nameMesh(const std::string& name, int32_t id);
    int32_t meshId(const std::string& name) const;

    int32_t addMaterial(SkCoreMaterial* material);
    SkCoreMaterial* coreMaterial(int32_t id) const;
    int32_t coreMaterialCount() const { return static_cast<int32_t>(materials_.size()); }
    int32_t loadMaterial(const std::string& path);
    int32_t loadMaterial(const std::string& path, const std::string& name);
    bool saveMaterial(const std::string& path, int32_t id) const;
    int32_t unloadMaterial(int32_t id);
    int32_t unloadMaterial(const std::string& name);
    bool nameMaterial(const std::string& name, int32_t id);
    int32_t materialId(const std::string& name) const;

    // Morph animations are owned by the core model.
    int32_t addMorphSet(std::unique_ptr<SkCoreMorphSet> morphSet);
    SkCoreMorphSet* morphSet(int32_t id) const;
    int32_t morphSetCount() const { return static_cast<int32_t>(morphSets_.size()); }

    // Material threads pick a material id per (thread, set).
    bool addMaterialThread(int32_t threadId);
    bool setThreadMaterial(int32_t threadId, int32_t setId, int32_t materialId);
    int32_t threadMaterial(int32_t threadId, int32_t setId) const;

    // Scales the skeleton, every animation and every mesh (empty slots are
    // skipped).
    void scale(float factor);

private:
    template <class T, class Load>
    int32_t loadNamed(std::vector<RefHandle<T>>& slots, std::map<std::string, int32_t>& names,
                      const std::string& name, Load load);

    std::string name_;
    RefHandle<SkCoreSkeleton> skeleton_;
    std::vector<RefHandle<SkCoreAnimation>> animations_;
    std::vector<std::unique_ptr<SkCoreMorphSet>> morphSets_;
    std::vector<RefHandle<SkCoreMesh>> meshes_;
    std::vector<RefHandle<SkCoreMaterial>> materials_;
    std::map<int32_t, std::map<int32_t, int32_t>> materialThreads_;
    void* userData_ = nullptr;
    std::map<std::string, int32_t> animationNames_;
    std::map<std::string, int32_t> materialNames_;
    std::map<std::string, int32_t> meshNames_;
};
