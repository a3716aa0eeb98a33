/*
 * Lets the player pick one figure from a row of randomly drawn monsters and reports the pick to
 * the server. A server message reaches onBattleBonus, which notes the marked figure and calls Show
 * to dress and place the row. While the dialog is visible, update runs down the time and
 * onMouseMove tracks the figure under the pointer; a click ends in choose, which sends that
 * figure's number. m_bWaiting tells whether an answer is still owed. One instance, made on first
 * use, serves the whole game.
 */
#include "game/battle/DlgBattleBonuds.h"

#include <algorithm>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/GameDialog.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Random.h"
#include "vfs/ResLoader.h"
#include "netio/Wire.h"

using namespace vexel::engine;

namespace {

// A figure of the pick: a monster look shown as a pet character.
class BonusFigure : public CClientCharBase {
public:
    BonusFigure() : CClientCharBase(2) { charType_ = CHARTYPE_PET; }
};

// Returns a reference to a function-local static, so the source is set before its first use and
// setRandomSource can replace it through the same call.
CDlgBattleBonuds::RandomSource& randomSource() {
    static CDlgBattleBonuds::RandomSource source = &vexel::kernel::randomInt;
    return source;
}

uint32_t draw(uint32_t n) { return randomSource()(n); }

bool hasVisibleModel(const CClientCharBase* figure) {
    const Node* model = figure->getModelNode();
    return model != nullptr && model->isShown();
}

}  // namespace

CDlgBattleBonuds* CDlgBattleBonuds::s_instance = nullptr;

void CDlgBattleBonuds::setRandomSource(RandomSource source) {
    randomSource() = source != nullptr ? source : &vexel::kernel::randomInt;
}

CDlgBattleBonuds::CDlgBattleBonuds() {
    // The key that closes the front-most dialog leaves the pick open.
    _bAlwaysShow = true;
}

CDlgBattleBonuds::~CDlgBattleBonuds() {
    for (CClientCharBase*& figure : m_figures) {
        delete figure;
        figure = nullptr;
    }
    // onInitDlg hung the group under the camera's root, so it is taken off there before the dialog
    // drops its own reference.
    if (m_pCamera != nullptr)
        if (Ntransform* root = m_pCamera->getRoot()) root->removeAllChildren();
    m_pGroup = nullptr;
    m_pTitle = nullptr;
    m_pBar = nullptr;
    if (s_instance == this) s_instance = nullptr;
}

CDlgBattleBonuds* CDlgBattleBonuds::getInstance() {
    if (s_instance == nullptr) {
        // The pointer is set before Create runs, so a call to getInstance from within Create finds
        // this dialog instead of building a second one.
        s_instance = new CDlgBattleBonuds;
        s_instance->Create(false, false);
    }
    return s_instance;
}

bool CDlgBattleBonuds::isVisible() { return s_instance != nullptr && s_instance->IsShow(); }

void CDlgBattleBonuds::Hide() {
    if (s_instance != nullptr) s_instance->Show(false, true);
}

void CDlgBattleBonuds::Destroy() {
    if (s_instance == nullptr) return;
    CDlgBattleBonuds* dialog = s_instance;
    // Cleared before the dialog goes, so isVisible and Hide no longer reach it while it is being
    // destroyed.
    s_instance = nullptr;
    CDlgMgr::getInstance()->DestroyDlg(dialog);
}

bool CDlgBattleBonuds::Create(bool show, bool modal) {
    (void)modal;
    return CDlgBase::Create(game::dialogLayoutPath("battleBonuds.xml").c_str(), show, true, false);
}

void CDlgBattleBonuds::onInitDlg() {
    game::bindControl(*this, "battleBonuds.label.title", m_pTitle);
    game::bindControl(*this, "battleBonuds.battleBonuds", m_pBar);
    if (m_pBar) {
        m_pBar->setEnable(false);
        m_pBar->setMax(int32_t(m_dwTimeLeft));
        m_pBar->setMin(0);
        m_pBar->setPos(int32_t(kTime));
    }
    auto* view = _pWindow ? dynamic_cast<NodeContainerV*>(_pWindow->getViewNode()) : nullptr;
    // Without a model view no figures are made and their pointers stay null, which is why
    // placeFigures and onMouseMove test each one.
    if (view == nullptr) return;
    m_pGroup = vexel::utils::AutoRef<Ntransform>(vexel::kernel::l3Kernel_CreateObject("Ntransform"));
    for (CClientCharBase*& figure : m_figures) {
        figure = new BonusFigure;
        if (m_pGroup) figure->setParentGroup(m_pGroup.get());
    }
    view->setCallerManagedModel(true);
    view->enableModelView(true);
    m_pCamera = view->getModelCamera();
    if (m_pCamera != nullptr) {
        m_pCamera->getCamera().lookAt(vec3(0.0f, 0.0f, 10.0f), vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
        // The whole-number ratio of the window, never below 1 (a tall or
        // empty window would squash the view to nothing).
        const GuiRect& rect = _pWindow->getRect();
        const int32_t ratio = std::max(1, rect.h > 0 ? rect.w / rect.h : 1);
        const float a = float(ratio);
        // The height shown is always 5 units and the width follows the whole-number ratio: a
        // window of 1200 by 500 gives 2 and shows x from -5 to 5, one of 800 by 600 gives 1 and
        // shows -2.5 to 2.5.
        m_pCamera->getCamera().setOrtho(-2.5f * a, 2.5f * a, -2.5f, 2.5f, 0.01f, 2000.0f);
        if (Ntransform* root = m_pCamera->getRoot())
            if (m_pGroup) root->addChild(m_pGroup.get());
    }
    OnResize(true);
}

int32_t CDlgBattleBonuds::OnA2CBattleBonus(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return onBattleBonus(message, length);
}

int32_t CDlgBattleBonuds::onBattleBonus(const uint8_t* message, uint32_t length) {
    if (message == nullptr || game::records::refusedShort("CDlgBattleBonuds::onBattleBonus", length, 6)) return -1;
    m_bWaiting = 1;
    m_cHovered = -1;
    // Any value the server sends: the arithmetic wraps instead of overflowing.
    m_nMarked = int32_t(vexel::netio::getLE32(message + 2) - 1u);
    commandRepeat().flag = 0;
    Show(true, true);
    return 0;
}

bool CDlgBattleBonuds::dressFigure(int32_t i) {
    CClientCharBase* figure = m_figures[i];
    const size_t books = g_MobDB.getBookCount();
    for (int32_t attempt = 0; attempt < kMaxDraws; ++attempt) {
        if (books > 0) {
            const uint32_t book = draw(uint32_t(books));
            const MobInfo* mob = g_MobDB.getMobInfoByBook(uint16_t(book));
            // A missing entry counts as id 0, and the range has to exclude 0 because mob is
            // dereferenced inside the test.
            const uint32_t id = mob != nullptr ? uint32_t(mob->base.ID) : 0;
            if (id >= kFirstMonster && id <= kLastMonster) {
                // Loading is made synchronous so that the model is there when hasVisibleModel
                // looks for it just below; the earlier setting is put back afterwards.
                const bool async = vexel::kernel::l3Kernel_IsAsyncLoading();
                vexel::kernel::l3Kernel_SetAsyncLoading(false);
                figure->loadLook(int32_t(uint32_t(mob->base.lookId)), true);
                vexel::kernel::l3Kernel_SetAsyncLoading(async);
            }
        }
        // Success is judged by the model, not by the draw: a figure that kept a visible model from
        // an earlier showing passes even when this draw fell outside the range.
        if (hasVisibleModel(figure)) return true;
        // An empty book gives nothing however often it is drawn.
        if (books == 0) break;
    }
    return false;
}

void CDlgBattleBonuds::placeFigures() {
    for (int32_t i = 0; i < kFigures; ++i) {
        CClientCharBase* figure = m_figures[i];
        if (figure == nullptr) continue;
        if (!dressFigure(i)) {
            vexel::kernel::logError("[CDlgBattleBonuds::Show] figure %d has no monster to show.\r\n", i);
            continue;
        }
        const float s = figure->getEffectScale();
        // Dividing by the look's own effect scale evens out the sizes: an effect scale of 2 gives
        // k = 0.66, one of 1 gives 1.32.
        const float k = 1.32f / s;
        if (Ntransform* model = figure->getModelTransform()) {
            vexel::math::mat44 scale;
            scale.setScale44(k, k, k);
            model->setLocalMatrix(scale);
        }
        vexel::kernel::logInfo("Bonus %d Look = %d, scale = %f(origin scl=%f).\r\n", i, figure->getLookId(), double(k),
                               double(s));
        figure->setWorldPos(vec3(2.5f * float(i) - 4.0f, -2.0f, 0.0f));
        const bool marked = i == m_nMarked;
        // The marked figure faces the opposite way to the others. With m_bFacing 0 it looks along
        // +z, towards the camera at z = 10, and the rest look away; with 1 it is the other way
        // round.
        const float d = m_bFacing == 0 ? (marked ? 1.0f : -1.0f) : (marked ? -1.0f : 1.0f);
        figure->setFaceDirXZ(0.0f, d);
    }
}

// Each showing starts afresh with a new facing, the full time and newly drawn figures, all set
// before the window appears. Hiding by any route drops the owed answer, so the dialog no longer
// sends one.
void CDlgBattleBonuds::Show(bool show, bool playSound) {
    if (show) {
        m_bFacing = draw(100) < 50 ? 1 : 0;
        m_dwTimeLeft = kTime;
        if (m_pBar) m_pBar->setPos(int32_t(kTime));
        placeFigures();
    } else {
        m_bWaiting = 0;
    }
    CDlgBase::Show(show, playSound);
}

void CDlgBattleBonuds::onMouseMove(int32_t x, int32_t y, int32_t index) {
    if (index < 0) {
        if (!_pWindow) return;
        const GuiRect& rect = _pWindow->getRect();
        // A window without width has no figure to point at.
        if (rect.w <= 0) return;
        _pWindow->screenToClient(&x, &y);
        // Splits the width into equal strips, one per figure. The right edge itself, x equal to
        // the width, gives kFigures, one past the last figure, which present and choose both
        // refuse.
        index = x >= 0 && x <= rect.w && y >= 0 && y <= rect.h ? x * kFigures / rect.w : -1;
    }
    // Stopping here on an unchanged index keeps the highlight from being added to the same figure
    // twice.
    if (index == m_cHovered) return;
    RenderCallback* highlight = getHilightCallback();
    auto present = [&](int32_t i) { return i >= 0 && i < kFigures && m_figures[i] != nullptr; };
    if (present(m_cHovered)) m_figures[m_cHovered]->removeRenderCallback(highlight);
    m_cHovered = int8_t(index);
    if (present(m_cHovered)) m_figures[m_cHovered]->addRenderCallback(highlight);
}

void CDlgBattleBonuds::choose() {
    if (m_bWaiting == 0) {
        Show(false, true);
        return;
    }
    // A click while no figure is pointed at leaves the pick open.
    if (m_cHovered < 0 || m_cHovered >= kFigures) return;
    const uint8_t choice = uint8_t(m_cHovered + 1);
    // Hiding clears m_bWaiting, so a further click cannot send a second answer. The choice goes
    // out counted from 1: figure 0 is sent as 1.
    Show(false, false);
    const uint8_t record[3] = {uint8_t(kChoiceMessage & 0xff), uint8_t(kChoiceMessage >> 8), choice};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

void CDlgBattleBonuds::update(float seconds) {
    if (m_dwTimeLeft == 0) return;
    const float spent = seconds * 1000.0f;
    // Comparing before subtracting keeps the unsigned time from wrapping below zero. When the time
    // runs out the dialog closes without sending a choice.
    if (spent >= float(m_dwTimeLeft)) {
        Show(false, false);
        m_dwTimeLeft = 0;
        return;
    }
    // The fraction of a millisecond is cut off, so a frame of 0.0166 seconds takes off 16.
    m_dwTimeLeft -= uint32_t(spent);
    if (m_pBar) m_pBar->setPos(int32_t(m_dwTimeLeft));
}

int32_t CDlgBattleBonuds::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgBase::ProcessMsg(event);
    // The sender is not looked at: a click on any part of the dialog counts, and the hovered
    // figure decides what it means.
    if (event.Type == GUIEVENT_MOUSECLICK) choose();
    return kDlgNotHandled;
}

int32_t CDlgBattleBonuds::ProcessKeyUp(int32_t) { return 1; }

// --- rows in the game's tables ----------------------------------------------------------------

namespace {

// Creates the dialog if need be, so message 720 can open the pick before anything else has used
// it.
void* bonusPick() { return CDlgBattleBonuds::getInstance(); }

bool installDlgBattleBonuds() {
    game::GameTables& tables = game::gameTables();
    tables.msgConsumers[720] = {&bonusPick,
                                &game::records::consume<CDlgBattleBonuds, &CDlgBattleBonuds::OnA2CBattleBonus>};
    tables.worldDialogSteps[game::kStepDlgBattleBonudsIfVisible] = [](float dt) {
        // Visibility is tested first because getInstance would otherwise build the dialog on the
        // first frame.
        if (CDlgBattleBonuds::isVisible()) CDlgBattleBonuds::getInstance()->update(dt);
    };
    return true;
}

// The variable exists for its initializer, which enters the rows in the tables during static
// initialization.
[[maybe_unused]] const bool g_dlgBattleBonuds = installDlgBattleBonuds();

}  // namespace
