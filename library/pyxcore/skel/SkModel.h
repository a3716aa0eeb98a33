#pragma once
// One animated instance of a core model: it owns the runtime skeleton, a
// mixer, the morph-weight mixer, the skinning stage, the spring cloth, a
// renderer and the meshes attached to it, and stores the caller's user data
// (the character that owns it). The core model must outlive the model.
#include <memory>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

class SkCoreLibrary;
class SkMeshInstance;
class SkMorphWeights;
class SkRenderAccess;
class SkSkinning;
class SkSpringCloth;

class SkModel {
public:
    // Builds the skeleton on the core model's skeleton and a default SkMixer.
    explicit SkModel(SkCoreLibrary* coreModel);
    ~SkModel();
    SkModel(const SkModel&) = delete;
    SkModel& operator=(const SkModel&) = delete;

    SkCoreLibrary* coreLibrary() const { return coreModel_; }
    SkModelSkeleton* skeleton() const { return skeleton_.get(); }
    SkMorphWeights* morphWeights() const { return morphWeights_.get(); }
    SkSkinning* skinning() const { return skinning_.get(); }
    SkSpringCloth* springCloth() const { return springCloth_.get(); }
    SkRenderAccess* renderAccess() const { return renderAccess_.get(); }
    const std::vector<std::unique_ptr<SkMeshInstance>>& meshList() const { return meshes_; }

    // The mixer as stored (possibly null).
    SkAbstractMixer* mixerObject() const { return mixer_.get(); }
    // Installs another mixer and hands the previous one back to the caller.
    std::unique_ptr<SkAbstractMixer> setMixerObject(std::unique_ptr<SkAbstractMixer> mixer);
    // The mixer when it is null or a SkMixer (SkMixerPose included); any
    // other kind raises error 20 and yields null.
    SkMixer* mixer() const;

    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    // Attaches the core mesh of that id (true when it already is); error 2
    // for an id outside the core model's meshes or an empty slot.
    bool addMeshInstance(int32_t coreMeshId);
    // Detaches it; error 2 for a bad id, false when it is not attached.
    bool removeMeshInstance(int32_t coreMeshId);
    // The attached mesh on that core mesh, or null (error 2 for a bad id).
    SkMeshInstance* mesh(int32_t coreMeshId) const;
    // Forwarded to every attached mesh, in order of attachment.
    void setDetailLevel(float level);
    void selectMaterialSet(int32_t setId);
    void dropOwnVertices();

    // Advances animation by deltaTime seconds, poses the skeleton, blends
    // the morph weights, skins the own vertices and moves the cloth.
    void update(float deltaTime);

    // The model's box: with precision from the bones' bounding boxes where
    // the core bones have them, otherwise from the bone positions. Normals
    // point into the box.
    const SkBox& boundingBox(bool precision);

private:
    SkCoreLibrary* coreModel_;  // not owned
    std::unique_ptr<SkModelSkeleton> skeleton_;
    std::unique_ptr<SkAbstractMixer> mixer_;
    std::unique_ptr<SkMorphWeights> morphWeights_;
    std::unique_ptr<SkSkinning> skinning_;
    std::unique_ptr<SkSpringCloth> springCloth_;
    std::unique_ptr<SkRenderAccess> renderAccess_;
    void* userData_ = nullptr;  // owned by the caller
    std::vector<std::unique_ptr<SkMeshInstance>> meshes_;
    SkBox box_;
};
