#pragma once
// ModelView: a character model drawn inside a GUI widget with a camera of
// its own. A host dialog keeps one by value per portrait, attaches it to a
// widget, asks it to show a character and calls fitCamera every frame
// until the model's size is known (a model still loading has no height).
// The camera looks at the model from an angle and distance that the look
// record's "headoffset", "cameradis" and "rotation" attributes adjust.
#include <cstdint>

#include "engine/gui/widgets/Widget.h"
#include "engine/scene/graph/Node.h"

namespace vexel::engine {
class RenderCallbackCamera;
}
class CClientCharBase;

class ModelView {
public:
    // The rotation when the look gives none, before its conversion.
    static constexpr double kDefaultRotation = 0.5235983729362488;
    static constexpr double kDefaultHeadOffset = 0.125;
    static constexpr double kDefaultDistanceFactor = 1.0;
    // Below this the model counts as not loaded yet.
    static constexpr float kLoadedHeight = 0.0001f;

    ModelView();
    ~ModelView();
    ModelView(const ModelView&) = delete;
    ModelView& operator=(const ModelView&) = delete;

    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height);
    void onResize() {}
    // Makes the widget the host (null detaches); the previous host's view
    // node switches its camera off.
    void attach(vexel::engine::Widget* widget);
    // Shows the character's model; the display switches decide the head
    // and face parts of a player model.
    void CreateProtagonistModel(CClientCharBase* character, bool useDisplaySwitches, bool turn);
    // Aims the camera once the model's size is known.
    void fitCamera(bool turn);
    void rotate(float delta);

    // --- what the view holds, for hosts and checks
    const int32_t* getViewport() const { return m_viewport; }
    int32_t getShownLookId() const { return m_nShownLookId; }
    vexel::engine::Node* getModel() const { return m_model.get(); }
    vexel::engine::Widget* getHost() const { return m_host.get(); }
    vexel::engine::RenderCallbackCamera* getCameraCallback() const { return m_pCamera; }
    bool needsFit() const { return m_bNeedsFit; }
    float getTurnAngle() const { return m_fTurnAngle; }
    float getCameraDistance() const { return m_fDistance; }
    float getEyeHeight() const { return m_fEyeHeight; }
    const float* getTarget() const { return m_target; }
    double getHeadOffset() const { return m_dHeadOffset; }
    double getDistanceFactor() const { return m_dDistanceFactor; }
    double getRotation() const { return m_dRotation; }

private:
    void lookFrom(float angle);

    int32_t m_viewport[4] = {0, 0, 64, 64};
    int32_t m_nShownLookId = -1;
    vexel::utils::AutoRef<vexel::engine::Node> m_model;
    vexel::utils::AutoRef<vexel::engine::Widget> m_host;
    vexel::engine::RenderCallbackCamera* m_pCamera = nullptr;  // the host view node's
    bool m_bNeedsFit = false;
    float m_fTurnAngle = 0.0f;
    float m_fDistance = 0.0f;
    float m_fEyeHeight = 0.0f;
    float m_target[3] = {0.0f, 0.0f, 0.0f};
    double m_dHeadOffset = kDefaultHeadOffset;
    double m_dDistanceFactor = kDefaultDistanceFactor;
    double m_dRotation = kDefaultRotation;
};
