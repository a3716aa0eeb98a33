#pragma once
// Nkeyframe: the scene node that shows a key-frame drawable and plays its
// named animations as actions and cycles through the character animation
// interface, so that scripts drive a vertex-animated creature or effect as
// they drive a skeletal one. Action ids map to animation names through
// "charkeyframe.xml" (see KeyframeActionConfig.h), read once per process.
//
// Per frame: the update (slot 13) runs the interface's queued requests and
// adds dt x "UpdateSpeed" to the pending time; the cull (slot 15) runs the
// animation step at most once per update stamp, then queues one draw per
// group. The step blends the two keys around the elapsed time into the
// node's own positions; for 0.15 s after every change of animation it also
// blends positions and normals towards the pose the device streams held
// when the change came, so a switch never jumps.
//
// CharacterKey is the same node under a second class name with its own
// script interface. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation/ICharacter.h"
#include "engine/scene/graph/Node.h"
#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "engine/scene/models/Drawable.h"

namespace vexel::engine {

class Nkeyframe : public Node, public ICharacter {
public:
    // Seconds a change of animation blends from the old pose.
    static constexpr float kFadeSeconds = 0.15f;
    // "Texture1FlowSpeed": declared default, and the value a new node has.
    static constexpr float kDeclaredFlowSpeed = 0.005f;
    static constexpr float kInitialFlowSpeed = 0.01f;

    Nkeyframe();
    ~Nkeyframe() override;

    static const char* scriptClassName() { return "Nkeyframe"; }

    // ---- Node slots ----
    // Writes the drawable's reduced form next to its file (see
    // pgsExportPath) unless the drawable is already optimised.
    void writeToPGSFile() override;
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // The animation step, then the flow step, the "Skins" text and one draw
    // per group.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Reads the action configuration on the first call of the process;
    // loads the drawable named by "file" and sets the node up once it is
    // loaded. True once set up.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    void computeBound() override;
    // Adds the flow offsets to the first texture-map group of each group's
    // skin; once per rendered frame, not scaled by time.
    virtual void flowTexture1();

    // The animation step alone (also for nodes that need the pose without
    // drawing it): at most once per update stamp; false when it did not run.
    bool animate();
    // For an owner that keeps the node out of the scene tree and does not
    // draw it (a particle source): sets the node up once its drawable has
    // loaded, then runs the animation step, so the groups hold the current
    // frame's positions and normals. True when the step ran.
    bool refreshFrame(kernel::l3Object* view);

    // ---- ICharacter ----
    // The handle points at the node's Action for the id (animation name,
    // time, ktime); valid until the node's action table changes.
    ActionHandle findAction(int32_t id) override;
    bool imDoCycle(ActionHandle handle, float weight, float delay) override;
    bool imClearCycle(ActionHandle handle, float delay) override;
    bool imClearAllCycle(float delay) override;
    bool imDoAction(ActionHandle handle, float fadeIn, float fadeOut, bool lock) override;
    bool imRemoveAction(ActionHandle handle) override;
    bool imRemoveAllAction() override;

    // ---- Attributes ----
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path) { file_ = path; }
    const std::string& getActionName() const { return actionName_; }
    void setActionName(const std::string& name);
    const std::string& getCycleName() const { return cycleName_; }
    void setCycleName(const std::string& name);
    const std::string& getSkins() const { return skins_; }
    void setSkins(const std::string& text);
    int32_t getUseTexture1Flow() const { return useTexture1Flow_ ? 1 : 0; }
    void setUseTexture1Flow(int32_t on) { useTexture1Flow_ = on != 0; }
    float getTexture1FlowSpeed() const { return texture1FlowSpeed_; }
    void setTexture1FlowSpeed(float speed) { texture1FlowSpeed_ = speed; }
    float getTexture1FlowAngle() const { return texture1FlowAngle_; }
    void setTexture1FlowAngle(float degrees) { texture1FlowAngle_ = degrees; }

    // ---- State (Lua "IsDoingAction" reads isDoingAction) ----
    bool isDoingAction() const { return actionActive_; }
    bool isInitialised() const { return initialised_; }
    float getElapsed() const { return elapsed_; }
    float getFadeTime() const { return fadeTime_; }
    float getPendingTime() const { return pendingTime_; }
    CoreDrawableKeyframe* getCore() const { return core_.get(); }
    const Drawable& getDrawable() const { return drawable_; }
    RenderDatas* getGroup(size_t g) const { return g < groups_.size() ? groups_[g].get() : nullptr; }
    size_t getGroupCount() const { return groups_.size(); }
    const std::map<int32_t, Action>& getActionTable() const { return actionTable_; }
    struct Pose {
        std::vector<math::vec3> positions;
        std::vector<math::vec3> normals;
    };
    const std::vector<Pose>& getSnapshot() const { return snapshot_; }

    // Reads the action configuration (the given file, or
    // kKeyframeActionConfigPath) into the process-wide tables. False, logged,
    // when the file cannot be read or has no "root".
    static bool loadActionConfig(const char* path = nullptr);
    // The configuration is read by the first load or action lookup of the
    // process; this reads it then and later does nothing.
    static void ensureActionConfig();
    // Empties the process-wide tables and forgets that they were read.
    static void resetActionConfig();

    // folder + "newfile/" + name of a path; empty for a path without a name.
    static std::string pgsExportPath(const std::string& file);
    // Writes the drawable's reduced form to pgsExportPath(file), making the
    // folder first. False (logged) when the path has no name or the file
    // cannot be opened or written.
    static bool writePgsExport(const std::string& file, CoreDrawableKeyframe& core);

    // "VXNkeyframe" (with "IsDoingAction") and "AutorefObject2Nkeyframe";
    // once per state.
    static void registerLua(lua_State* L);

    class Nkeyframe_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nkeyframe_ScriptInterface* instance();

    protected:
        Nkeyframe_ScriptInterface();
    };

private:
    bool coreReady() const {
        return core_ && core_->getState() == kernel::vxRes::kStateLoaded && !core_->isLoadFailed();
    }
    void setUp(kernel::l3Object* view);
    void startCrossFade();
    void applySkins(kernel::l3Object* view);
    const AnimationInfo* playing() const { return actionActive_ ? action_ : cycle_; }

    Drawable drawable_;
    utils::AutoRef<CoreDrawableKeyframe> core_;
    std::vector<std::unique_ptr<RenderDatas>> groups_;
    bool initialised_ = false;
    bool actionTableLoaded_ = false;
    std::map<int32_t, Action> actionTable_;
    uint32_t lastStamp_ = 0;
    // A step has written the pose: there is something on screen to fade
    // from. (A stamp alone does not say so: updates come before the set-up.)
    bool animated_ = false;
    uint32_t stamp_ = 0;
    float pendingTime_ = 0.0f;
    bool actionActive_ = false;
    std::string actionName_;
    std::string cycleName_;
    const AnimationInfo* action_ = nullptr;
    const AnimationInfo* cycle_ = nullptr;
    float fadeTime_ = 0.0f;
    std::vector<Pose> snapshot_;
    bool useTexture1Flow_ = false;
    float texture1FlowSpeed_ = kInitialFlowSpeed;
    float texture1FlowAngle_ = 0.0f;
    std::string file_;
    bool skinsDirty_ = true;
    std::string skins_;
    float elapsed_ = 0.0f;  // seconds into the playing animation
};

// The key-frame node under the class name the game layer creates key-frame
// characters by; it differs only in its script interface.
class CharacterKey : public Nkeyframe {
public:
    static const char* scriptClassName() { return "CharacterKey"; }

    class CharacterKey_ScriptInterface : public Nkeyframe_ScriptInterface {
    public:
        static CharacterKey_ScriptInterface* instance();

    private:
        CharacterKey_ScriptInterface() = default;
    };
};

}  // namespace vexel::engine
