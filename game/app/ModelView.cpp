/*
 * Shows a character's model in a widget by filling the model scene of the widget's view node and
 * aiming that node's camera. attach comes first, since it supplies the host and the camera.
 * CreateProtagonistModel then picks or reuses a model, reads the look's camera attributes, asks
 * for a fit and puts the model into the scene. fitCamera derives eye height, distance and target
 * from the model's bounding box and keeps the fit pending while the box has no height. It and
 * rotate both place the eye through lookFrom.
 */
#include "game/app/ModelView.h"

#include <cmath>
#include <cstring>

#include <tinyxml.h>

#include "engine/animation/CharacterPlayer.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/server/KernelApi.h"

using vexel::engine::CharacterPlayer;
using vexel::engine::Node;
using vexel::engine::NodeContainerV;

namespace {

constexpr uint32_t kHatSwitch = 0x800;
constexpr uint32_t kMaskSwitch = 0x1000;
constexpr float kDistance = 1.432f;
// Added to the eye's x and z but not to the target, so the view is very slightly oblique.
constexpr float kEyeShift = 0.025f;
constexpr float kFieldOfView = 0.2617917f;  // 15 degrees
constexpr float kNear = 0.1f;
constexpr float kFar = 2000.0f;
constexpr double kPi = 3.14159;

// Null both for a null widget and for a view node of another type, so callers need a single test.
NodeContainerV* viewNodeOf(vexel::engine::Widget* widget) {
    return widget != nullptr ? dynamic_cast<NodeContainerV*>(widget->getViewNode()) : nullptr;
}

// The own player's display-switch word; 0 while nobody keeps it.
uint32_t displaySwitches() {
    return CDlgEquip::displayOptions();
}

// A missing or unreadable attribute leaves value as it was, so the caller must store the default
// first.
void readReal(const TiXmlElement* element, const char* name, double& value) {
    double read = 0.0;
    if (element->QueryDoubleAttribute(name, &read) == TIXML_SUCCESS) value = read;
}

}  // namespace

ModelView::ModelView() = default;

ModelView::~ModelView() {
    if (m_pCamera != nullptr) {
        // The camera belongs to the host's view node, so the scene is emptied while m_host still
        // holds the widget.
        if (vexel::engine::Ntransform* scene = m_pCamera->getRoot()) scene->removeAllChildren();
    }
    m_pCamera = nullptr;
    m_model = nullptr;
    m_host = nullptr;
}

void ModelView::setViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
}

void ModelView::attach(vexel::engine::Widget* widget) {
    if (widget == m_host.get()) return;
    // The old view node is switched off before m_host is replaced, as that may drop the last
    // reference to its widget.
    if (NodeContainerV* previous = viewNodeOf(m_host.get())) {
        previous->enableModelView(false);
        previous->setCallerManagedModel(false);
    }
    m_host = vexel::utils::AutoRef<vexel::engine::Widget>(widget);
    m_pCamera = nullptr;
    if (NodeContainerV* view = viewNodeOf(widget)) {
        // The view node's own model scene handling keeps its hands off.
        view->setCallerManagedModel(true);
        view->enableModelView(true);
        m_pCamera = view->getModelCamera();
    }
}

void ModelView::CreateProtagonistModel(CClientCharBase* character, bool useDisplaySwitches, bool turn) {
    if (!m_host || character == nullptr) return;
    vexel::kernel::l3Object* device = vexel::kernel::l3Kernel_FindObject("$RenderDevice");
    if (device == nullptr) return;
    // The shown look: a borrowed look while one is worn, else the own one.
    const CharLookInfo* look = character->getLookInfo();
    if (look == nullptr || !look->element) return;
    const TiXmlElement* element = look->element.get();

    if (element->Attribute("protagonist") != nullptr) {
        // A model is rebuilt for a new look id, or when the one held is a clone left by a look
        // without "protagonist".
        if (m_nShownLookId != look->id || !dynamic_cast<CharacterPlayer*>(m_model.get())) {
            vexel::utils::AutoRef<CharacterPlayer> player(vexel::kernel::l3Kernel_CreateObject("CharacterPlayer"));
            const char* file = element->Attribute("file");
            if (player) {
                if (file != nullptr) {
                    player->setFile(file);
                    if (auto core = CharacterPlayer::cachedCore(file)) player->create(core.get());
                }
                m_model = vexel::utils::AutoRef<Node>(player.get());
            }
        }
        // The parts are set on every call, also for a reused model, so changed equipment shows
        // although the look id is the same.
        if (auto* player = dynamic_cast<CharacterPlayer*>(m_model.get())) {
            const uint8_t* values = character->getLook();
            player->setPifu(device, values[2]);
            player->setToufa(device, values[1]);
            player->setYanjing(device, values[3]);
            const int32_t* worn = character->getShownParts();
            // With the switches at 0x800, kToushi takes worn[0] and kMianju stays 0; at 0x1800
            // both take the worn part. Without useDisplaySwitches the word counts as 0.
            const uint32_t switches = useDisplaySwitches ? displaySwitches() : 0;
            player->setAppearance(CharacterPlayer::kTou, character->getFigure() < 0 ? 0 : character->getFigure());
            player->setAppearance(CharacterPlayer::kToushi,
                                  useDisplaySwitches && (switches & kHatSwitch) != 0 ? worn[0] : values[0]);
            player->setAppearance(CharacterPlayer::kMianju,
                                  useDisplaySwitches && (switches & kMaskSwitch) != 0 ? worn[1] : 0);
            player->setAppearance(CharacterPlayer::kShenti, worn[2]);
        }
    } else if (m_nShownLookId != look->id || !m_model) {
        // A clone goes into the widget's scene, so the character's own node stays where it is.
        // Without a node the model is empty and the next call tries again.
        Node* own = character->getModelNode();
        m_model = own != nullptr ? own->clone(device) : vexel::utils::AutoRef<Node>();
    }

    // Reset first, or a look without these attributes would inherit the previous look's values.
    m_dHeadOffset = kDefaultHeadOffset;
    m_dDistanceFactor = kDefaultDistanceFactor;
    m_dRotation = kDefaultRotation;
    readReal(element, "headoffset", m_dHeadOffset);
    readReal(element, "cameradis", m_dDistanceFactor);
    readReal(element, "rotation", m_dRotation);
    // The attribute is in degrees; the default goes through the same
    // conversion.
    m_dRotation = (m_dRotation / 180.0 + 0.5) * kPi;

    m_nShownLookId = look->id;
    m_bNeedsFit = true;
    fitCamera(turn);

    if (m_pCamera != nullptr) {
        if (vexel::engine::Ntransform* scene = m_pCamera->getRoot()) {
            scene->removeAllChildren();
            if (m_model) scene->addChild(m_model.get());
        }
    }
}

void ModelView::fitCamera(bool turn) {
    if (!m_bNeedsFit || !m_model) return;
    const vexel::engine::Box box = m_model->getLocalBound();
    const float baseX = box.centre[0];
    const float baseY = box.centre[1] - box.halfExtent[1];
    const float baseZ = box.centre[2];
    const float height = 2.0f * box.halfExtent[1];
    // Written as a negated >= so that a height that is not a number also counts as not loaded.
    if (!(height >= kLoadedHeight)) return;  // still loading: the next frame tries again

    m_bNeedsFit = false;
    // baseY + height is the top of the box: a model from 0 to 1.8 with offset 0.125 gives 0.875 *
    // 1.8 = 1.575.
    m_fEyeHeight = float(1.0 - m_dHeadOffset) * (baseY + height);
    m_fDistance = float(m_dDistanceFactor) * kDistance;
    m_target[0] = baseX;
    m_target[1] = m_fEyeHeight;
    m_target[2] = baseZ;
    if (m_pCamera == nullptr) return;

    const float rotation = float(m_dRotation);
    // Without turn the model is seen from its base angle, but m_fTurnAngle is kept and the next
    // rotate adds to it.
    lookFrom(turn ? m_fTurnAngle + rotation : rotation);
    const vexel::engine::GuiRect& rect = m_host->getRect();
    const float aspect = rect.h != 0 ? float(rect.w) / float(rect.h) : 1.0f;
    m_pCamera->getCamera().setPerspective(kFieldOfView, aspect, kNear, kFar);
}

// delta is in radians. The sum is not wrapped, and it grows even while there is no camera.
void ModelView::rotate(float delta) {
    m_fTurnAngle += delta;
    if (m_pCamera != nullptr) lookFrom(m_fTurnAngle + float(m_dRotation));
}

// Needs a camera; both callers test for it. Eye and target share one height, so the view is level.
// Angle 0 at distance 1.432 puts the eye at x 1.457, z 0.025.
void ModelView::lookFrom(float angle) {
    const vexel::math::vec3 eye(std::cos(angle) * m_fDistance + kEyeShift, m_fEyeHeight,
                                std::sin(angle) * m_fDistance + kEyeShift);
    const vexel::math::vec3 target(m_target[0], m_target[1], m_target[2]);
    m_pCamera->getCamera().lookAt(eye, target, vexel::math::vec3(0.0f, 1.0f, 0.0f));
}
