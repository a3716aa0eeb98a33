#pragma once
// Ntape: a straight band from the node's origin to a destination point (a
// beam, a bolt, a rope), built every frame as two crossed ribbons of
// "StripCount" segments, in one colour, with a texture that repeats twice
// along the band and scrolls with "FlowSpeed". "WaveRange" jitters the
// inner cross sections every frame, most in the middle; the ends stay put.
// Like every scene effect it draws and flows only while running.
// "WorldDestPoint" takes the destination as a world point, so the band
// keeps ending there when the node moves. Main thread only.
#include "engine/scene/effectbase/Nsebase.h"

namespace vexel::engine {

class Ntape : public Nsebase {
public:
    Ntape();
    ~Ntape() override;

    static const char* scriptClassName() { return "Ntape"; }

    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Builds and queues both ribbons; the children are not culled.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Sizes the ribbons when the strip count changed and refreshes their
    // colours, then loads the skin.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // The segment from the origin to the destination (width and jitter left
    // out).
    void computeBound() override;
    void reset(int32_t ignored) override;

    void setDestPoint(const vec3& point);
    const vec3& getDestPoint() const { return dest_; }

    RenderDatas& firstRibbon() { return *this; }
    RenderDatas& secondRibbon() { return second_; }
    float getFlowOffset() const { return flowOffset_; }

    // Attribute accessors.
    int32_t getStripCount() const { return strips_; }
    void setStripCount(int32_t n);
    float getTapeWidth() const { return halfWidth_; }
    void setTapeWidth(float w) { halfWidth_ = w; }
    const vec4& getColor() const { return color_; }
    void setColor(const vec4& c) {
        color_ = c;
        colorDirty_ = true;
    }
    float getFlowSpeed() const { return flowSpeed_; }
    void setFlowSpeed(float speed) { flowSpeed_ = speed; }
    float getWaveRange() const { return waveRange_; }
    void setWaveRange(float range) { waveRange_ = range; }
    int32_t getWorldDestPoint() const { return worldDest_ ? 1 : 0; }
    void setWorldDestPoint(int32_t on) { worldDest_ = on != 0; }
    int32_t getFaceDir() const { return faceDir_; }
    void setFaceDir(int32_t dir) { faceDir_ = dir; }

    class Ntape_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ntape_ScriptInterface* instance();

    private:
        Ntape_ScriptInterface();
    };

private:
    // The destination in the node's own space.
    vec3 localDestination() const;
    void build();

    bool geometryDirty_ = true;
    int32_t strips_ = 10;
    vec4 color_{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorDirty_ = true;
    float halfWidth_ = 1.0f;
    float flowSpeed_ = 0.0f;
    float flowOffset_ = 0.0f;
    float waveRange_ = 0.0f;
    int32_t faceDir_ = 0;
    vec3 dest_{1.0f, 0.0f, 0.0f};
    bool worldDest_ = false;
    RenderDatas second_;
    bool ribbonsSetUp_ = false;
};

}  // namespace vexel::engine
