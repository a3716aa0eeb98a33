#pragma once
// Two nodes that draw one skinned rectangle.
//
// Npolygon: an effect element, a unit quad scaled to Width x Height in the
// node's plane, or, as a billboard, laid out in camera space. While its
// timeline runs it spins, drifts, grows and changes colour at constant
// rates, and fades along a looped curve of alpha keys.
//
// NBGImage: a background picture, a rectangle given in pixels of an
// 800 x 600 reference screen, drawn straight into normalised device
// coordinates at the far depth whatever the camera does.
//
// Both take their material from the skin file their "Skin" attribute names.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scene/effectbase/Nsebase.h"
#include "engine/scene/render/RenderDatas.h"
#include "engine/scene/skins/Skin.h"
#include "script/DynamicValue.h"

namespace vexel::engine {

class Npolygon : public Nsebase {
public:
    Npolygon();
    static const char* scriptClassName() { return "Npolygon"; }

    // The timeline, then (running only) the constant rates and the alpha
    // curve at the elapsed time.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Builds the quad the first time, refreshes its colours and loads the
    // skin after a change; false only when the skin cannot be loaded.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void reset(int32_t ignored) override;

    // The world matrix of the quad for the queue's current node matrix and
    // camera (billboard: in camera space).
    mat44 quadMatrix(RenderQueue* queue) const;
    float getAngle() const { return angle_; }
    const vec3& getOffset() const { return offset_; }
    float getWidthFactor() const { return widthFactor_; }
    float getHeightFactor() const { return heightFactor_; }
    const vec4& getCurrentColor() const { return currentColor_; }

    int32_t getIsBillboard() const { return billboard_ ? 1 : 0; }
    void setIsBillboard(int32_t on) { billboard_ = on != 0; }
    float getWidth() const { return width_; }
    void setWidth(float v) { width_ = v; }
    float getHeight() const { return height_; }
    void setHeight(float v) { height_ = v; }
    float getRotateSpeed() const { return rotateSpeed_; }
    void setRotateSpeed(float v) { rotateSpeed_ = v; }
    const vec3& getMoveSpeed() const { return moveSpeed_; }
    void setMoveSpeed(const vec3& v) { moveSpeed_ = v; }
    const vec4& getColor() const { return startColor_; }
    void setColor(const vec4& colour);
    const vec4& getColorChange() const { return colorChange_; }
    void setColorChange(const vec4& v) { colorChange_ = v; }
    const std::vector<math::vec2>& getAlphaValues() const { return alphaValues_; }
    void setAlphaValues(const std::vector<math::vec2>& values);
    float getScalingWidth() const { return scalingWidth_; }
    void setScalingWidth(float v) { scalingWidth_ = v; }
    float getScalingHeight() const { return scalingHeight_; }
    void setScalingHeight(float v) { scalingHeight_ = v; }

    class Npolygon_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Npolygon_ScriptInterface* instance();

    private:
        Npolygon_ScriptInterface();
    };

private:
    void writeColors(const vec4& colour);

    bool built_ = false;
    bool billboard_ = false;
    float width_ = 1.0f;
    float height_ = 1.0f;
    float rotateSpeed_ = 0.0f;
    float angle_ = 0.0f;
    vec3 moveSpeed_{0.0f, 0.0f, 0.0f};
    vec3 offset_{0.0f, 0.0f, 0.0f};
    vec4 startColor_{1.0f, 1.0f, 1.0f, 1.0f};
    vec4 currentColor_{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorChanged_ = true;
    vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};
    std::vector<math::vec2> alphaValues_;
    math::DynamicValue<float> alphaCurve_{math::DynamicModes::LINEAR, math::DynamicModes::LOOPED};
    float scalingWidth_ = 0.0f;
    float scalingHeight_ = 0.0f;
    float widthFactor_ = 1.0f;
    float heightFactor_ = 1.0f;
};

class NBGImage : public Node {
public:
    NBGImage();
    static const char* scriptClassName() { return "NBGImage"; }

    // Builds the quad the first time, places it after a rectangle change and
    // loads the skin after a skin change; always true.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // Queues the quad so that its positions act as device coordinates; a
    // node without a loaded skin draws nothing.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Half extents 10 around the bound's centre; the ancestors recompute.
    void computeBound() override;

    // The corners (left, top, right, bottom) in device coordinates for a
    // rectangle in reference pixels (a width or height of 0 stands for the
    // whole reference screen).
    static math::vec4 deviceRect(const math::vec4& rect);

    const math::vec4& getRect() const { return rect_; }
    void setRect(const math::vec4& rect) {
        rect_ = rect;
        rectChanged_ = true;
    }
    const std::string& getSkinPath() const { return skinPath_; }
    void setSkinPath(const std::string& path) {
        skinPath_ = path;
        skinChanged_ = true;
    }
    RenderDatas& getQuad() { return quad_; }
    Skin* getSkin() const { return skin_.get(); }

    class NBGImage_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static NBGImage_ScriptInterface* instance();

    private:
        NBGImage_ScriptInterface();
    };

private:
    math::vec4 rect_{0.0f, 0.0f, 0.0f, 0.0f};
    bool rectChanged_ = true;
    std::string skinPath_;
    bool skinChanged_ = true;
    bool hasSkin_ = false;
    utils::AutoRef<Skin> skin_;
    RenderDatas quad_;
};

}  // namespace vexel::engine
