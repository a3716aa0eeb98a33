#pragma once
// Nsebase: the base of the scene-effect nodes. A group whose subtree is
// updated only between a start delay and the end of a duration, with a
// pause switch for subclasses and a material ("Skin") loaded when the node
// is first culled in and again after every change of the path. It culls
// like a plain node (mask, distance and fade), not like a group.
#include <string>

#include "engine/scene/graph/Group.h"
#include "engine/scene/render/RenderDatas.h"

namespace vexel::engine {

class Nsebase : public Group, public RenderDatas {
public:
    enum RunState : uint8_t { kWaiting = 0, kRunning = 1, kFinished = 2 };

    Nsebase();
    ~Nsebase() override;

    static const char* scriptClassName() { return "Nsebase"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override { cullAsNode(view, queue); }
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    virtual void reset(int32_t ignored);

    uint8_t getRunState() const { return runState_; }
    float getElapsed() const { return elapsed_; }
    bool isPaused() const { return paused_; }
    kernel::l3Object* getSkin() const { return skin_.get(); }

    // Attribute accessors.
    int32_t getReset() const { return 1; }
    void setReset(int32_t value) { reset(value); }
    int32_t getPause() const { return paused_ ? 1 : 0; }
    void setPause(int32_t on) { paused_ = on != 0; }
    float getStartTime() const { return startTime_; }
    void setStartTime(float seconds) {
        startTime_ = seconds;
        reset(0);
    }
    float getDuration() const { return duration_; }
    void setDuration(float seconds) { duration_ = seconds; }
    const std::string& getSkinPath() const { return skinPath_; }
    void setSkinPath(const std::string& path) {
        skinPath_ = path;
        skinPending_ = true;
    }

    class Nsebase_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nsebase_ScriptInterface* instance();

    private:
        Nsebase_ScriptInterface();
    };

protected:
    bool paused_ = false;
    uint8_t runState_ = kWaiting;
    float startTime_ = 0.0f;
    float elapsed_ = 0.0f;
    float duration_ = 0.0f;
    bool skinPending_ = true;
    std::string skinPath_;
    kernel::ObjectRef skin_;
};

// The skin file loader (view, base directory, path, priority and the two
// texture-load parameters) → the material or null. The reference is handed
// over: a skin loaded just now has no other holder (with the resource
// cache off it would be gone before the node took it). Installed by the
// materials library; until then every skin stays empty.
using SkinFileLoader = kernel::ObjectRef (*)(kernel::l3Object* view, const char* baseDir, const char* path,
                                             int32_t priority, int32_t textureParameter1, int32_t textureParameter2);
void setSkinFileLoader(SkinFileLoader loader);

}  // namespace vexel::engine
