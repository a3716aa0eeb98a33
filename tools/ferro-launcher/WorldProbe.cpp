#include "tools/ferro-launcher/WorldProbe.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <list>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/widgets/Widget.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/world/Game.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/server/KernelApi.h"
#include "platform/Window.h"

namespace launcher {

namespace {

// Private message numbers of the probe, far from the client's own.
constexpr uint32_t kProbeMessage = 0xBF3A;
constexpr uint32_t kWidgetsMessage = 0xBF3B;
constexpr uint32_t kQuitMessage = 0xBF3C;

struct ProbeRequest {
    ProbeKind kind = ProbeKind::User;
    int32_t dbid = 0;
    ProbeAnswer answer;
};

std::atomic<platform::WindowProc> g_clientProc{nullptr};
std::atomic<bool> g_unanswered{false};

// Sends a question and waits for its answer within the bound; false when
// the window is gone or the client did not take it in time, which is
// printed once with what was asked.
bool askClient(uint32_t window, uint32_t message, platform::LPARAM lParam, const char* what) {
    if (g_unanswered.load() || window == 0 || !platform::isWindow(window)) return false;
    platform::LRESULT answered = 0;
    if (platform::sendMessageTimeout(window, message, 0, lParam, kProbeAnswerMs, &answered)) return answered == 1;
    if (platform::isWindow(window) && !g_unanswered.exchange(true)) {
        std::printf("[WorldProbe::ask] the client's window 0x%08X did not take the %s within %u s; the road gives "
                    "up on the client\n",
                    window, what, kProbeAnswerMs / 1000);
        std::fflush(stdout);
    }
    return false;
}

int32_t kindOf(const CClientCharBase* character) {
    switch (character->GetCharType()) {
        case CHARTYPE_USER: return static_cast<int32_t>(ProbeKind::User);
        case CHARTYPE_PLAYER: return static_cast<int32_t>(ProbeKind::Player);
        case CHARTYPE_NPC: return static_cast<int32_t>(ProbeKind::Npc);
        default: return 99;
    }
}

// On the client's thread.
void answer(ProbeRequest& request) {
    ProbeAnswer& out = request.answer;
    out.frame = vexel::kernel::l3Kernel_GetFrameCount();
    out.screen = screenState();
    MyView& view = theView();
    CGame* world = view.peekGame();
    out.inWorld = world != nullptr && screenState() == kScreenWorld;
    if (!out.inWorld) return;
    const CBattle* battle = CBattle::current();
    out.inBattle = battle != nullptr;
    if (battle != nullptr) {
        out.battleStage = battle->Stage();
        out.hoveredSlot = battle->hoveredSlot();
        out.inputTurn = battle->inputTurnValue();
        out.userInputTurn = battle->isUserInputTurn();
    }
    if (const CClientCharUser* user = world->GetUser()) out.moveUnreported = user->hasMoved();
    out.mouseOverGui = view.isMouseOverGui();
    if (const CClientCharBase* hovered = world->getMouseOnChar()) {
        out.hoveredKind = kindOf(hovered);
        if (const auto* player = dynamic_cast<const CClientCharPlayer*>(hovered))
            out.hoveredDbid = player->DBID();
        else if (const auto* npc = dynamic_cast<const CClientCharNPC*>(hovered))
            out.hoveredDbid = npc->GetDBID();
    }
    CClientCharBase* character = nullptr;
    switch (request.kind) {
        case ProbeKind::User: character = world->GetUser(); break;
        case ProbeKind::Player: character = world->LookupPlayerByDBID(request.dbid); break;
        case ProbeKind::Npc: character = world->LookupNpcByDbID(request.dbid); break;
        case ProbeKind::Combatant: character = battle != nullptr ? battle->getChar(request.dbid) : nullptr; break;
    }
    if (character == nullptr) return;
    out.found = true;
    out.gridX = character->GetGridX();
    out.gridY = character->GetGridZ();
    out.moving = character->isMoving();
    // The box centre in the world, then through the frame's view-projection
    // to the pixel whose cursor ray passes through it (the inverse of the
    // client's pick ray).
    if (character->GetTransform() == nullptr) return;
    const float* box = character->getBounds();
    vexel::math::mat44 placed;
    character->GetTransform()->getWorldMatrix(placed, nullptr);
    const vexel::math::vec3 centre = placed.transformPoint44(vexel::math::vec3(box[0], box[1], box[2]));
    const vexel::math::mat44& m = view.getViewProjection();
    float clip[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float point[4] = {centre[0], centre[1], centre[2], 1.0f};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) clip[i] += m.m[i + 4 * j] * point[j];
    }
    vexel::glrender::IRenderDevice* device = view.getDevice();
    int32_t vx = 0, vy = 0, width = 0, height = 0;
    if (device != nullptr) device->GetViewport(vx, vy, width, height);
    if (!(clip[3] > 0.0f) || width < 1 || height < 1) return;
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    out.x = static_cast<int32_t>((nx + 1.0f) * static_cast<float>(width) / 2.0f);
    out.y = static_cast<int32_t>(static_cast<float>(height) - 1.0f - (ny + 1.0f) * static_cast<float>(height) / 2.0f);
    out.onScreen = out.x >= 0 && out.x < width && out.y >= 0 && out.y < height;
}

WidgetAnswer widgetAnswer(std::string name, const vexel::engine::Widget& widget) {
    WidgetAnswer out;
    out.name = std::move(name);
    const vexel::engine::GuiRect rect = widget.getScreenRect();
    out.x = rect.x;
    out.y = rect.y;
    out.width = rect.w;
    out.height = rect.h;
    out.visible = widget.isVisible();
    out.enabled = widget.isEnabled();
    return out;
}

// On the client's thread.
void answerWidgets(std::vector<WidgetAnswer>& out) {
    using vexel::engine::CDlgBase;
    vexel::engine::CDlgMgr* dialogs = vexel::engine::CDlgMgr::peekInstance();
    if (dialogs == nullptr) return;
    const std::string automatic = CDlgBase::kAutoIdPrefix;
    for (const std::list<CDlgBase*>* list : {&dialogs->_listModal, &dialogs->_listNormal}) {
        for (const CDlgBase* dialog : *list) {
            for (const auto& [name, ctrl] : dialog->getCtrls()) {
                if (ctrl.widget.get() == nullptr || name.find(automatic) != std::string::npos) continue;
                out.push_back(widgetAnswer(name, *ctrl.widget.get()));
            }
        }
    }
    const std::vector<vexel::engine::CMsgBox*>& boxes = vexel::engine::CMsgBox::openBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        const std::string prefix = "msgbox." + std::to_string(i);
        if (const vexel::engine::Widget* first = boxes[i]->getFirstButton())
            out.push_back(widgetAnswer(prefix + ".first", *first));
        if (const vexel::engine::Widget* second = boxes[i]->getSecondButton())
            out.push_back(widgetAnswer(prefix + ".second", *second));
    }
}

platform::LRESULT probeProc(platform::HWND hwnd, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == kProbeMessage) {
        answer(*reinterpret_cast<ProbeRequest*>(lParam));
        return 1;
    }
    if (message == kWidgetsMessage) {
        answerWidgets(*reinterpret_cast<std::vector<WidgetAnswer>*>(lParam));
        return 1;
    }
    if (message == kQuitMessage) {
        theView().Quit();
        return 1;
    }
    const platform::WindowProc client = g_clientProc.load();
    return client != nullptr ? platform::callWindowProc(client, hwnd, message, wParam, lParam)
                             : platform::defWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

WorldProbe::~WorldProbe() { detach(); }

bool WorldProbe::attach(uint32_t renderWindow) {
    if (renderWindow == 0 || window_ != 0) return false;
    const platform::WindowProc client = platform::getWindowProc(renderWindow);
    if (client == nullptr) return false;
    g_clientProc.store(client);
    if (platform::setWindowProc(renderWindow, &probeProc) == nullptr) return false;
    window_ = renderWindow;
    return true;
}

void WorldProbe::detach() {
    if (window_ == 0) return;
    if (platform::isWindow(window_) && platform::getWindowProc(window_) == &probeProc)
        platform::setWindowProc(window_, g_clientProc.load());
    window_ = 0;
}

std::optional<ProbeAnswer> WorldProbe::ask(ProbeKind kind, int32_t dbid) const {
    ProbeRequest request;
    request.kind = kind;
    request.dbid = dbid;
    if (!askClient(window_, kProbeMessage, reinterpret_cast<platform::LPARAM>(&request), "world probe"))
        return std::nullopt;
    return request.answer;
}

std::optional<std::vector<WidgetAnswer>> WorldProbe::widgets() const {
    std::vector<WidgetAnswer> all;
    if (!askClient(window_, kWidgetsMessage, reinterpret_cast<platform::LPARAM>(&all), "question for its controls"))
        return std::nullopt;
    return all;
}

bool WorldProbe::quitClient() const { return askClient(window_, kQuitMessage, 0, "request to quit"); }

bool WorldProbe::clientUnanswered() { return g_unanswered.load(); }

std::string describe(const ProbeAnswer& a) {
    char line[320];
    std::snprintf(line, sizeof line, "%s at %d,%d (cell %d,%d%s), %s; under the cursor %d/%d%s%s",
                  a.found ? "found" : "not found", a.x, a.y, a.gridX, a.gridY, a.moving ? ", walking" : "",
                  a.onScreen ? "on screen" : "off screen", a.hoveredKind, a.hoveredDbid,
                  a.mouseOverGui ? " (over the GUI)" : "", a.inBattle ? "; in battle" : "");
    if (a.inBattle)
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line),
                      " (stage %d, slot %d under the cursor, turn %d)", a.battleStage, a.hoveredSlot, a.inputTurn);
    return line;
}

}  // namespace launcher
