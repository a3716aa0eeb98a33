#pragma once
// Character: the scene node of a skeletal character. It instantiates a
// shared CoreCharacter as a model of the skeletal library, draws it through
// its renderer (CharacterRender), animates it through ICharacter, carries
// scene nodes attached at its bones, a bone pose scripts can edit, a level
// of detail chosen from the camera distance and three tint colours.
// CharacterPlayer and Ncharsimple derive from it: they provide the core
// resource, findAction and the look.
//
// Requests wait until the model exists; animations whose files are still
// loading wait in pending tables that load() drains on visible frames.
// Attachments are requests applied by the next update, so a script may
// attach and detach from anywhere in a frame.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/ICharacter.h"
#include "engine/scene/graph/Node.h"
#include "library/pyxcore/skel/SkMath.h"

class SkModel;
class SkMixerPose;

namespace vexel::glrender {
class ITexture;
}

namespace vexel::engine {

struct Action;
class CharacterRender;
class CoreCharacter;
class Skin;
class Skin2;
struct SkinDesc;

class Character : public Node, public ICharacter, public CharRenderOwner {
public:
    // Heavy characters (more than one changed skin slot) drawn per camera
    // pass.
    static constexpr int32_t kHeavyPerPass = 1;
    // Texture-load parameters of a skin slot: plain, and readable for a slot
    // an atlas renderer merges on an optimised character.
    static constexpr uint32_t kSlotTexLoadParam = 16;
    static constexpr uint32_t kMergedSlotTexLoadParam = 0x280012;
    // The technique type of character materials.
    static constexpr int32_t kCharacterTechType = 6;

    // What one skin slot shows. state: -1 while the sources are still
    // wanted (the renderer's "255"), else what the renderer last set.
    struct SkinSlot {
        utils::AutoRef<Skin> skin;
        bool changed = false;
        int8_t state = 0;
        utils::AutoRef<Skin2> skin2;
        utils::AutoRef<glrender::ITexture> texture0;
        utils::AutoRef<glrender::ITexture> texture1;
    };

    struct Attachment {
        int32_t boneId = 0;
        mat44 boneMatrix;
        std::map<std::string, utils::AutoRef<Node>> nodes;  // by key
    };

    Character();
    // Drops the model, then the renderer.
    ~Character() override;

    static const char* scriptClassName() { return "Character"; }

    // ---- Node slots ----
    // The node's own, then every attached node's.
    void addRenderCallback(RenderCallback* callback) override;
    void removeRenderCallback(RenderCallback* callback) override;
    void clearRenderCallbacks() override;
    void removeRenderCallbackByName(const char* name) override;
    // The node's own, then every attached node takes the effective colour.
    void updateNodeColor() override;
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Draw gate, bone binds, level of detail, attachments, colours, render.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Starts what waited for loading; false without core or model.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // The skeleton's box (bones not named "0..."), with the attachments when
    // asked to.
    void computeBound() override;
    virtual CharacterRender* createRenderer();
    // Builds the model instance over the core; false (silently) while the
    // core's model is still loading.
    virtual bool create(CoreCharacter* core);

    // ---- ICharacter (findAction stays with the kinds) ----
    bool imDoCycle(ActionHandle handle, float weight, float delay) override;
    bool imClearCycle(ActionHandle handle, float delay) override;
    bool imClearAllCycle(float delay) override;
    bool imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) override;
    bool imRemoveAction(ActionHandle handle) override;
    bool imRemoveAllAction() override;

    // ---- CharRenderOwner ----
    SkModel* getSkModel() override { return model_.get(); }
    Node* getRenderNode() override { return this; }

    // Records a request for the next update; a null node detaches, a null
    // key is the empty key. Always true.
    bool attachToBone(const char* bone, Node* node, const char* key);
    bool attachMesh(kernel::l3Object* device, const char* name);
    bool attachMeshById(kernel::l3Object* device, int32_t meshId);
    bool detachMesh(const char* name);
    bool detachMeshById(int32_t meshId);
    void setSkinSlot(kernel::l3Object* device, const SkinDesc& desc, int32_t slot);
    // A level outside 0..1 logs and gives false; steps of 0.2 or less change
    // nothing.
    bool setLodLevel(float level);

    // The pose of the model's mixer (rotation as Euler angles); false
    // without a model.
    bool setBoneRotation(const char* bone, float x, float y, float z);
    bool setBoneTranslation(const char* bone, float x, float y, float z);
    bool setBoneScale(const char* bone, float x, float y, float z);
    bool getBoneRotation(const char* bone, float& x, float& y, float& z);
    bool getBoneTranslation(const char* bone, float& x, float& y, float& z);
    bool getBoneScale(const char* bone, float& x, float& y, float& z);

    // ---- Attributes ----
    const std::vector<std::string>& getBindList() const { return bindList_; }
    void setBindList(const std::vector<std::string>& list);
    // The model's pose text when there is a model, else the stored text.
    const std::string& getBoneText();
    void setBoneText(const std::string& text);
    const vec4& getHairColor() const { return colors_[0]; }
    void setHairColor(const vec4& colour) { setColor(0, colour); }
    const vec4& getEyeColor() const { return colors_[1]; }
    void setEyeColor(const vec4& colour) { setColor(1, colour); }
    const vec4& getSkinColor() const { return colors_[2]; }
    void setSkinColor(const vec4& colour) { setColor(2, colour); }

    // ---- State ----
    CoreCharacter* getCore() const { return core_; }
    SkModel* getModel() const { return model_.get(); }
    SkMixerPose* getMixer() const;
    CharacterRender* getRenderer() const { return renderer_.get(); }
    float getLodLevel() const { return lodLevel_; }
    std::vector<SkinSlot>& getSkinSlots() { return skinSlots_; }
    const std::vector<int32_t>& getAttachedMeshes() const { return attachedMeshes_; }
    const std::vector<std::string>& getPendingMeshes() const { return pendingMeshes_; }
    const std::map<std::string, Attachment>& getAttachments() const { return attachments_; }
    const std::vector<std::pair<std::string, utils::AutoRef<Node>>>& getBindNodes() const { return bindNodes_; }
    const std::map<int32_t, std::pair<Action*, float>>& getRunningCycles() const { return runningCycles_; }
    const std::map<int32_t, Action*>& getRunningActions() const { return runningActions_; }
    size_t getPendingCycleCount() const { return pendingCycles_.size(); }
    size_t getPendingActionCount() const { return pendingActions_.size(); }
    bool isFirstDraw() const { return firstDraw_; }
    bool isOptimisedMeshes() const { return optimisedMeshes_; }
    void setBoundWithAttachments(bool on) { boundWithAttachments_ = on; }
    const Box& getOwnBound() const { return ownBound_; }
    float getLastFrameTime() const { return lastFrameTime_; }

    // The 16 floats of a bone's matrix from its absolute rotation and
    // translation, in engine axes (x, z, -y).
    static void boneMatrix(const SkQuat& rotation, const SkVec3& translation, mat44& out);

    // Process-wide: the factor of the level-of-detail distance (0.5 at
    // start; the game's display settings change it).
    static float getLodDistanceFactor();
    static void setLodDistanceFactor(float factor);
    // Process-wide detail factors the game's display settings write. The
    // model detail factor is the level-of-detail distance factor above. The
    // animation detail factor scales the distance (the automatic cull
    // distance times the factor) beyond which a character's animation steps
    // only every kFarAnimationStep seconds of gathered time; the camera
    // distance is the one of the last level-of-detail pass (0 before).
    static float modelDetailFactor;
    static float animationDetailFactor;
    static constexpr float kFarAnimationStep = 0.1f;

    // "VXCharacter" and "AutorefObject2Character"; once per state.
    static void registerLua(lua_State* L);

    class Character_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Character_ScriptInterface* instance();

    protected:
        Character_ScriptInterface();
    };

protected:
    struct PendingCycle {
        float weight, delay;
    };

    // Would the draw gate let the character draw in this pass? Counts a
    // heavy character it lets through.
    bool passDrawGate();
    // Detaches the previous bind nodes and loads the `bind` list afresh.
    void rebuildBoneBinds(kernel::l3Object* view);
    // Grows the mixer's animation table to the core's animation count:
    // animations join the core while characters live.
    void growMixerSlots();
    float actionDuration(Action* action);

    // Sizes the skin-slot tables; new slots are empty and unchanged.
    void resizeSkinSlots(size_t count);
    // Moves every cycle still waiting for its animation to the record
    // `retarget` names for it (keeping its weight and delay); a null answer
    // leaves it where it is.
    template <class Retarget>
    void retargetPendingCycles(Retarget&& retarget) {
        std::map<Action*, PendingCycle> moved;
        for (const auto& [record, request] : pendingCycles_) {
            Action* target = retarget(record);
            moved[target != nullptr ? target : record] = request;
        }
        pendingCycles_.swap(moved);
    }

    bool optimisedMeshes_ = false;
    bool bindChanged_ = false;

private:
    struct AttachRequest {
        std::string bone;
        std::string key;
        utils::AutoRef<Node> node;
    };
    struct PendingAction {
        float fadeIn, fadeOut;
        bool lock;
    };

    void dropInstance();
    // Starts the pending requests whose animation has arrived.
    template <class Request, class Start>
    void drainPending(std::map<Action*, Request>& table, Start&& start);
    void applyAttachRequests();
    void updateLevelOfDetail(RenderQueue* queue);
    void cullAttachments(kernel::l3Object* view, RenderQueue* queue);
    void setColor(int index, const vec4& colour);
    template <class F>
    void forEachAttached(F&& f);

    CoreCharacter* core_ = nullptr;  // not owned; the kind holds the reference
    std::unique_ptr<SkModel> model_;
    std::unique_ptr<CharacterRender> renderer_;
    float lodLevel_ = 1.0f;
    std::vector<SkinSlot> skinSlots_;
    std::vector<std::string> pendingMeshes_;
    std::vector<AttachRequest> attachRequests_;
    bool boundWithAttachments_ = false;
    Box ownBound_;
    // The ids of the bones the bound counts, found with the model: those
    // whose name does not start with '0'.
    std::vector<int32_t> boundBones_;
    vec4 colors_[3] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};  // hair, eye, skin
    bool colorChanged_[3] = {false, false, false};
    std::map<int32_t, std::pair<Action*, float>> runningCycles_;
    std::map<int32_t, Action*> runningActions_;
    std::map<Action*, PendingAction> pendingActions_;
    std::map<Action*, PendingCycle> pendingCycles_;
    std::string boneText_;
    bool boneTextChanged_ = false;
    std::string boneTextRead_;  // what the `bone` getter hands out
    uint32_t lastUpdateTime_ = 0;
    float lastFrameTime_ = 0.0f;
    float cameraDistance_ = 0.0f;     // of the last level-of-detail pass
    float farAnimationTime_ = 0.0f;   // gathered while beyond the animation detail distance
    bool firstDraw_ = true;
    std::map<std::string, Attachment> attachments_;
    std::vector<std::string> bindList_;
    std::vector<std::pair<std::string, utils::AutoRef<Node>>> bindNodes_;
    std::vector<int32_t> attachedMeshes_;
};

}  // namespace vexel::engine
