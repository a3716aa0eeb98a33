/*
 * Builds a model's parts around a shared core model, attaches and detaches meshes, and drives one
 * frame of animation. The parts receive a pointer back to the model and reach each other through
 * its getters, so they rely on the model outliving them. A frame flows from the mixer into the
 * skeleton, then through the morph weights and the skinning to the cloth. Meshes are looked up by
 * the core mesh they point to, while the renderer addresses them by their position in the mesh
 * list.
 */
#include "library/pyxcore/skel/SkModel.h"

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkMeshInstance.h"
#include "library/pyxcore/skel/SkMorphWeights.h"
#include "library/pyxcore/skel/SkRenderAccess.h"
#include "library/pyxcore/skel/SkSkinning.h"
#include "library/pyxcore/skel/SkSpringCloth.h"

namespace {

const SkVec3 kModelBoxDirections[6] = {
    SkVec3(1.0f, 0.0f, 0.0f), SkVec3(-1.0f, 0.0f, 0.0f), SkVec3(0.0f, 1.0f, 0.0f),
    SkVec3(0.0f, -1.0f, 0.0f), SkVec3(0.0f, 0.0f, 1.0f), SkVec3(0.0f, 0.0f, -1.0f),
};

}  // namespace

// The parts get this while the model is still being built. Members initialise in declaration
// order, so coreModel_ is already set when SkMorphWeights asks for coreLibrary() in its
// constructor.
SkModel::SkModel(SkCoreLibrary* coreModel)
    : coreModel_(coreModel),
      skeleton_(std::make_unique<SkModelSkeleton>(coreModel ? coreModel->coreSkeleton() : nullptr)),
      mixer_(std::make_unique<SkMixer>(this)),
      morphWeights_(std::make_unique<SkMorphWeights>(this)),
      skinning_(std::make_unique<SkSkinning>(this)),
      springCloth_(std::make_unique<SkSpringCloth>(this)),
      renderAccess_(std::make_unique<SkRenderAccess>(this)) {}

SkModel::~SkModel() {
    // Meshes first (the renderer may point into them), the skeleton last:
    // the mixer reads it while it dies.
    meshes_.clear();
    renderAccess_.reset();
    springCloth_.reset();
    skinning_.reset();
    mixer_.reset();
    morphWeights_.reset();
    skeleton_.reset();
}

namespace {

// A null core model is reported with the same error as an id out of range, so callers need no
// check of their own before using coreModel_.
bool validMeshId(const SkCoreLibrary* core, int32_t id) {
    if (core && id >= 0 && id < core->coreMeshCount()) return true;
    SK_ERROR(SkLastError::ERR_BAD_HANDLE);
    return false;
}

}  // namespace

bool SkModel::addMeshInstance(int32_t coreMeshId) {
    if (!validMeshId(coreModel_, coreMeshId)) return false;
    SkCoreMesh* coreMesh = coreModel_->coreMesh(coreMeshId);
    if (!coreMesh) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    // The match is on the core mesh pointer, so two ids whose slots hold the same core mesh count
    // as one attachment.
    if (mesh(coreMeshId)) return true;
    auto instance = std::make_unique<SkMeshInstance>(coreMesh);
    instance->attachModel(this);
    meshes_.push_back(std::move(instance));
    return true;
}

bool SkModel::removeMeshInstance(int32_t coreMeshId) {
    if (!validMeshId(coreModel_, coreMeshId)) return false;
    const SkCoreMesh* coreMesh = coreModel_->coreMesh(coreMeshId);
    for (auto it = meshes_.begin(); it != meshes_.end(); ++it) {
        if (coreMesh && (*it)->coreMesh() == coreMesh) {
            // The renderer's selection must not outlive the submesh it names.
            for (const auto& part : (*it)->partList()) {
                if (renderAccess_->selectedPart() == part.get()) renderAccess_->endQuery();
            }
            // Erasing shifts later meshes down one position, which changes the mesh ids that
            // SkRenderAccess takes. The iterator is invalid afterwards, hence the immediate
            // return.
            meshes_.erase(it);
            return true;
        }
    }
    return false;
}

SkMeshInstance* SkModel::mesh(int32_t coreMeshId) const {
    if (!validMeshId(coreModel_, coreMeshId)) return nullptr;
    const SkCoreMesh* coreMesh = coreModel_->coreMesh(coreMeshId);
    for (const auto& instance : meshes_) {
        if (coreMesh && instance->coreMesh() == coreMesh) return instance.get();
    }
    return nullptr;
}

// The level is not stored here, so a mesh attached later does not receive it.
void SkModel::setDetailLevel(float level) {
    for (auto& instance : meshes_) instance->setDetailLevel(level);
}

void SkModel::selectMaterialSet(int32_t setId) {
    for (auto& instance : meshes_) instance->selectMaterialSet(setId);
}

void SkModel::dropOwnVertices() {
    for (auto& instance : meshes_) instance->dropOwnVertices();
}

// A null mixer is accepted: update() then leaves the skeleton as it is but still runs the later
// stages.
std::unique_ptr<SkAbstractMixer> SkModel::setMixerObject(std::unique_ptr<SkAbstractMixer> mixer) {
    std::swap(mixer_, mixer);
    return mixer;
}

SkMixer* SkModel::mixer() const {
    if (!mixer_) return nullptr;
    // The kind check has to come before the static_cast, which does no checking itself.
    if (!mixer_->isPlainMixer()) {
        SK_ERROR(SkLastError::ERR_MIXER_KIND);
        return nullptr;
    }
    return static_cast<SkMixer*>(mixer_.get());
}

// The order matters: the pose and the morph weights must be current before skinning runs, and the
// cloth moves last.
void SkModel::update(float deltaTime) {
    if (mixer_) {
        mixer_->advanceAnimations(deltaTime);
        mixer_->poseSkeleton();
    }
    morphWeights_->update(deltaTime);
    skinning_->update();
    springCloth_->update(deltaTime);
}

// The reference is to a member that the next call overwrites, so copy the box to keep it.
const SkBox& SkModel::boundingBox(bool precision) {
    for (int i = 0; i < 6; ++i) box_.plane[i].setNormal(kModelBoxDirections[i]);
    if (precision) skeleton_->computeBoundingBoxes();

    // A negative value puts the point outside that plane, which is then moved out to it. With
    // normal (1, 0, 0) and the plane at x = 2, a point at x = -1 moves it, while one at x = 5 does
    // not.
    auto include = [this](const SkVec3& p) {
        for (int i = 0; i < 6; ++i) {
            if (box_.plane[i].eval(p) < 0.0f) box_.plane[i].setPosition(p);
        }
    };
    for (const auto& bone : skeleton_->boneList()) {
        if (precision && bone->coreBone()->hasBoundingBox()) {
            SkVec3 corners[8];
            bone->boundingBox().cornerPoints(corners);
            for (const SkVec3& corner : corners) include(corner);
        } else {
            include(bone->absoluteTranslation());
        }
    }
    return box_;
}
