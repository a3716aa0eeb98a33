#pragma once
// Three groups that change how their children take part in the frame.
//
// Nsceneloadhelper: stands in for a scene file being read in the
// background. Once the file has loaded it builds the scene's nodes under
// itself, hands them to its own parent and leaves it (through the parent's
// deferred lists, applied around the parent's next walk).
//
// Nrendertotexture: draws its children into a named texture of the render
// device instead of the screen. Its creator sets the texture name, size,
// pixel format and flags; until the size is set it draws nothing.
//
// Nsequence: shows one child at a time and steps through its children at
// a fixed rate (steps per second of update time).
//
// None has attributes of its own. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"

namespace vexel::engine {

class Nsceneloadhelper : public Group, public ISceneLoadHelper {
public:
    Nsceneloadhelper() = default;
    ~Nsceneloadhelper() override;
    static const char* scriptClassName() { return "Nsceneloadhelper"; }

    // ISceneLoadHelper: the pending scene and the object its nodes are
    // loaded with.
    void setSceneResource(SceneResource* resource, kernel::l3Object* view) override;
    // Builds the scene once loaded, then hands everything over; never culls
    // or draws the children itself.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // Half extents 9999: the helper must not be culled away before its scene
    // exists.
    void computeBound() override;

    SceneResource* getSceneResource() const { return resource_.get(); }

private:
    utils::AutoRef<SceneResource> resource_;
    kernel::l3Object* loadView_ = nullptr;  // not owned; the cull's view when null
};

class Nrendertotexture : public Group {
public:
    Nrendertotexture() = default;
    static const char* scriptClassName() { return "Nrendertotexture"; }

    // Draws the children into the texture (made on first use at the node's
    // size); a texture of another size is left alone.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;

    const std::string& getTextureName() const { return textureName_; }
    void setTextureName(const std::string& name) { textureName_ = name; }
    void setSize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    int32_t getWidth() const { return width_; }
    int32_t getHeight() const { return height_; }
    // An index into the pixel-format table.
    void setFormat(int32_t format) { format_ = format; }
    // Texture creation flags; bit value 4 also clears with the node's colour.
    void setFlags(int32_t flags) { flags_ = flags; }
    // Red in the low byte, as the device's packed clear colour.
    void setClearColor(uint32_t colour) { clearColour_ = colour; }

    // The bytes of a width x height texture of bitsPerPixel, 0 when any is
    // not positive or the size does not fit in memory.
    static size_t textureBytes(int32_t width, int32_t height, uint32_t bitsPerPixel);

private:
    std::string textureName_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t format_ = 0;
    int32_t flags_ = 0;
    uint32_t clearColour_ = 0;
};

class Nsequence : public Group {
public:
    static constexpr size_t kNoChild = static_cast<size_t>(-1);

    Nsequence() = default;
    static const char* scriptClassName() { return "Nsequence"; }

    // trunc(rate x dt) steps; the children are not updated.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    // Only the current child's own children pass, without its visibility
    // test.
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override;
    // A change of the children starts the sequence over.
    void addChild(Node* node) override;
    bool removeChild(Node* node) override;
    void removeAllChildren() override;

    void setRate(float stepsPerSecond) { rate_ = stepsPerSecond; }
    float getRate() const { return rate_; }
    // The index of the current child, kNoChild when there is none.
    size_t getCurrent() const { return current_; }

private:
    size_t current_ = kNoChild;
    float rate_ = 0.0f;
};

}  // namespace vexel::engine
