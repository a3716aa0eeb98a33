#pragma once
// Nunderpolygon: a textured rectangle laid on the ground below its node, a
// grid of (n + 2) x (n + 2) vertices each lifted to the ground height at its
// place (plus 0.01), drawn with the node's skin in one colour that may
// change over time. Markers and shadows under characters use it. With a
// skin path containing "shadow" on the Direct3D 9 device the grid goes into
// the "Shadow" doodad batch instead of the render queue.
//
// The grid layout (indices, coordinates) is built once per density; the
// positions follow the node and the ground every frame it is drawn.
// Main thread only; the height callback is process-wide.
#include <cstdint>

#include "engine/scene/effectbase/Nsebase.h"

namespace vexel::engine {

class Nunderpolygon : public Nsebase {
public:
    // Ground height at world (x, z).
    using HeightCallback = float (*)(float x, float z);

    Nunderpolygon();
    ~Nunderpolygon() override;

    static const char* scriptClassName() { return "Nunderpolygon"; }

    // Moves the current colour by the change per second (not clamped).
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Decides the drawing mode and builds the grid layout when needed.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    using Node::load;
    // Places the grid on the ground and queues or batches it, only while
    // the effect runs and the skin is ready.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    void reset(int32_t ignored) override;
    // One triangle strip per grid row.
    void Render(glrender::IRenderDevice* device) override;

    static void setHeightCallback(HeightCallback callback);
    static HeightCallback getHeightCallback();

    float getWidth() const { return width_; }
    void setWidth(float w);
    float getHeight() const { return height_; }
    void setHeight(float h);
    int32_t getDensity() const { return density_; }
    void setDensity(int32_t n);
    const math::vec4& getColor() const { return baseColor_; }
    void setColor(float r, float g, float b, float a);
    void setColorAttribute(const math::vec4& c) { setColor(c.m[0], c.m[1], c.m[2], c.m[3]); }
    const math::vec4& getColorChange() const { return colorChange_; }
    void setColorChange(float r, float g, float b, float a);
    void setColorChangeAttribute(const math::vec4& c) { setColorChange(c.m[0], c.m[1], c.m[2], c.m[3]); }
    const math::vec4& getCurrentColor() const { return currentColor_; }
    // -1 until the first build, then 1 (shadow batch) or 0 (render queue).
    int32_t getShadowMode() const { return shadowMode_; }

    class Nunderpolygon_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nunderpolygon_ScriptInterface* instance();

    private:
        Nunderpolygon_ScriptInterface();
    };

private:
    int32_t side() const { return density_ + 2; }
    bool skinReady() const;

    float width_ = 1.0f;
    float height_ = 1.0f;
    math::vec4 baseColor_{1.0f, 1.0f, 1.0f, 1.0f};
    bool colorDirty_ = true;
    math::vec4 currentColor_{1.0f, 1.0f, 1.0f, 1.0f};
    math::vec4 colorChange_{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t density_ = 0;
    bool gridDirty_ = true;
    bool gridBuilt_ = false;
    int32_t shadowMode_ = -1;
};

}  // namespace vexel::engine
