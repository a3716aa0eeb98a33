#pragma once
// NPostEffect: a timed scene node that draws one full-screen quad with its
// own skin, after the GUI (render layer 4) or, with "beforeGUI", before it
// (layer 2). While it runs, key lists animate the quad's offset and scale
// (curves over milliseconds since the start) and its rotation speed
// (radians per second, integrated over the frame steps). Its children are
// updated while it runs but never culled or drawn. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/nodes/screeneffects/ScreenEffectNodes.h"
#include "script/DynamicValue.h"

namespace vexel::engine {

class NPostEffect : public ScreenTimedNode {
public:
    NPostEffect();
    static const char* scriptClassName() { return "NPostEffect"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Builds the quad the first time, then loads the skin as Nsebase does.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Back to the initial placement, then waiting with elapsed 0.
    void reset(int32_t ignored) override;

    // The quad's world matrix for the current offset, scale and angle.
    mat44 quadMatrix() const;
    const math::vec2& getOffset() const { return offset_; }
    const math::vec2& getScale() const { return scale_; }
    float getAngle() const { return angle_; }

    const vec3& getInitOffset() const { return initOffset_; }
    void setInitOffset(const vec3& v) { initOffset_ = v; }
    const vec3& getInitScale() const { return initScale_; }
    void setInitScale(const vec3& v) { initScale_ = v; }
    float getInitAngel() const { return initAngel_; }
    void setInitAngel(float v) { initAngel_ = v; }
    int32_t getMoveLoop() const { return moveLoop_; }
    void setMoveLoop(int32_t mode);
    const std::vector<vec3>& getMoveKeys() const { return moveKeys_; }
    void setMoveKeys(const std::vector<vec3>& keys);
    int32_t getScaleLoop() const { return scaleLoop_; }
    void setScaleLoop(int32_t mode);
    const std::vector<vec3>& getScaleKeys() const { return scaleKeys_; }
    void setScaleKeys(const std::vector<vec3>& keys);
    int32_t getRotLoop() const { return rotLoop_; }
    void setRotLoop(int32_t mode);
    const std::vector<vec3>& getRotKeys() const { return rotKeys_; }
    void setRotKeys(const std::vector<vec3>& keys);
    int32_t getBeforeGUI() const { return beforeGUI_ ? 1 : 0; }
    void setBeforeGUI(int32_t on) { beforeGUI_ = on != 0; }

    class NPostEffect_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NPostEffect_ScriptInterface* instance();

    private:
        NPostEffect_ScriptInterface();
    };

private:
    using Curve = math::DynamicValue<float>;

    void buildQuad();

    math::vec2 offset_{0.0f, 0.0f};
    math::vec2 scale_{1.0f, 1.0f};
    float angle_ = 0.0f;
    vec3 initOffset_{0.0f, 0.0f, 0.0f};
    vec3 initScale_{1.0f, 1.0f, 1.0f};
    float initAngel_ = 0.0f;
    std::vector<vec3> moveKeys_;
    int32_t moveLoop_ = 0;
    Curve moveX_{Curve::LINEAR, Curve::CLAMPED};
    Curve moveY_{Curve::LINEAR, Curve::CLAMPED};
    std::vector<vec3> scaleKeys_;
    int32_t scaleLoop_ = 0;
    Curve scaleX_{Curve::LINEAR, Curve::CLAMPED};
    Curve scaleY_{Curve::LINEAR, Curve::CLAMPED};
    std::vector<vec3> rotKeys_;
    int32_t rotLoop_ = 0;
    Curve rotSpeed_{Curve::LINEAR, Curve::CLAMPED};
    bool beforeGUI_ = false;
    bool built_ = false;
};

}  // namespace vexel::engine
