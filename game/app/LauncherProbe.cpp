/*
 * Lets a caller question the running client by putting its own procedure in front of the render
 * window's. FerroProbeAttach installs probeProc; afterwards askClient sends one of three private
 * messages, with the address of a request in lParam for the two that return data, and the answer
 * is written into that request before the send returns. Other messages pass on to the client's
 * procedure. The shared Attachment, guarded by its mutex, ties these steps together, and each
 * successful attach is to be matched by a FerroProbeDetach.
 */
#include "game/app/LauncherProbe.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/widgets/Widget.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/net/ClientNetIO.h"
#include "game/world/Game.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "platform/Window.h"

namespace {

// Private message numbers of the probe, far from the client's own.
constexpr uint32_t kProbeMessage = 0xBF3A;
constexpr uint32_t kWidgetsMessage = 0xBF3B;
constexpr uint32_t kQuitMessage = 0xBF3C;

struct ProbeRequest {
    int32_t kind = kFerroProbeUser;
    int32_t id = 0;
    // Initialised by the braces, so a field that answer() returns too early to set still has a
    // defined value.
    FerroProbeAnswer answer{};
};

// Count goes on rising past capacity, while out receives no more than capacity entries.
struct WidgetRequest {
    FerroProbeWidget* out = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
};

// The attached probes: the render window whose procedure they took over,
// that procedure, and how many are attached. One procedure serves them all,
// so a second probe never takes the first one's place as "the client's".
struct Attachment {
    // Guards the three fields below; attaching and detaching hold it across the exchange of the
    // window procedure as well.
    std::mutex mutex;
    platform::HWND window = 0;
    platform::WindowProc clientProc = nullptr;
    int32_t count = 0;
};

Attachment& attachment() {
    static Attachment state;
    return state;
}

// Returns a copy so that the lock is free again before the client's procedure runs. That procedure
// may send messages that come back through probeProc, and taking the same std::mutex again on one
// thread would not work.
platform::WindowProc clientProcOf() {
    Attachment& state = attachment();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.clientProc;
}

int32_t kindOf(const CClientCharBase* character) {
    switch (character->GetCharType()) {
        case CHARTYPE_USER: return kFerroProbeUser;
        case CHARTYPE_PLAYER: return kFerroProbePlayer;
        case CHARTYPE_NPC: return kFerroProbeNpc;
        default: return 99;
    }
}

// On the client's thread.
void answer(ProbeRequest& request) {
    // Fills the answer from the general to the particular and returns at the first stage that has
    // nothing to offer, so what was set before stays usable. The -1 values come first because they
    // must hold on each of those early returns.
    FerroProbeAnswer& out = request.answer;
    out.hoveredKind = -1;
    out.battleStage = -1;
    out.hoveredSlot = -1;
    out.inputTurn = -1;
    out.frame = vexel::kernel::l3Kernel_GetFrameCount();
    out.screen = screenState();
    MyView& view = theView();
    vexel::glrender::IRenderDevice* device = view.getDevice();
    // Without a device the size stays 0, which later also keeps the projection from running.
    int32_t vx = 0, vy = 0, width = 0, height = 0;
    if (device != nullptr) device->GetViewport(vx, vy, width, height);
    out.viewportWidth = width;
    out.viewportHeight = height;
    out.videoPlaying = view.isVideoPlaying();
    CGame* world = view.peekGame();
    out.inWorld = world != nullptr && screenState() == kScreenWorld;
    // Frame, screen, viewport and video state are reported on any screen; what follows needs the
    // world.
    if (!out.inWorld) return;
    const std::vector<CClientCharBase::EffectTextState> floating = CClientCharBase::effectTexts();
    out.floatingTexts = static_cast<int32_t>(floating.size());
    if (!floating.empty()) {
        const CClientCharBase::EffectTextState& newest = floating.back();
        out.floatX = newest.x;
        out.floatY = newest.y;
        // The size as scaled, with the fraction dropped: a width of 80 at scale 1.5 is reported as
        // 120.
        out.floatWidth = static_cast<int32_t>(static_cast<float>(newest.w) * newest.scale);
        out.floatHeight = static_cast<int32_t>(static_cast<float>(newest.h) * newest.scale);
    }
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
    // The meaning of id depends on the kind: a DBID for players and NPCs, the argument of the
    // battle's getChar for combatants, and unused for the user. Outside a battle no combatant is
    // found.
    switch (request.kind) {
        case kFerroProbeUser: character = world->GetUser(); break;
        case kFerroProbePlayer: character = world->LookupPlayerByDBID(request.id); break;
        case kFerroProbeNpc: character = world->LookupNpcByDbID(request.id); break;
        case kFerroProbeCombatant: character = battle != nullptr ? battle->getChar(request.id) : nullptr; break;
        default: break;
    }
    if (character == nullptr) return;
    out.found = 1;
    out.gridX = character->GetGridX();
    // The answer's gridY is the character's Z on the grid.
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
        // The matrix is stored by columns: clip[0] is m[0]*x + m[4]*y + m[8]*z + m[12].
        for (int j = 0; j < 4; ++j) clip[i] += m.m[i + 4 * j] * point[j];
    }
    // A w of zero or less has no pixel in front of the camera, and dividing by it would fail or
    // mirror the point. The negated test also turns away NaN.
    if (!(clip[3] > 0.0f) || width < 1 || height < 1) return;
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    out.x = static_cast<int32_t>((nx + 1.0f) * static_cast<float>(width) / 2.0f);
    // Clip y points up and pixel y down, hence the subtraction. In an 800 by 600 viewport the clip
    // centre (0, 0) becomes x 400 and y 299, and ny = 1 gives -1, which onScreen rejects. Both
    // coordinates are reported even when they lie outside.
    out.y = static_cast<int32_t>(static_cast<float>(height) - 1.0f - (ny + 1.0f) * static_cast<float>(height) / 2.0f);
    out.onScreen = out.x >= 0 && out.x < width && out.y >= 0 && out.y < height;
}

// A widget beyond the capacity is counted but not written, so the caller learns how large an array
// it needs.
void addWidget(WidgetRequest& request, const std::string& name, const vexel::engine::Widget& widget) {
    if (request.count < request.capacity) {
        FerroProbeWidget& out = request.out[request.count];
        // The zeroing also ends the strings: strncpy writes no terminator when the source fills
        // its limit, and the last byte of each array is left out of the copy.
        std::memset(&out, 0, sizeof out);
        std::strncpy(out.name, name.c_str(), sizeof out.name - 1);
        std::strncpy(out.caption, widget.getCaption().c_str(), sizeof out.caption - 1);
        const vexel::engine::GuiRect rect = widget.getScreenRect();
        out.x = rect.x;
        out.y = rect.y;
        out.width = rect.w;
        out.height = rect.h;
        out.visible = widget.isVisible();
        out.enabled = widget.isEnabled();
        // The caption as drawn is the view's text: shorter than the caption,
        // or ending in "..." where the caption does not, it was cut to fit.
        // An edit box's text is no caption: it scrolls and wraps its own.
        const std::u16string& caption = widget.getCaptionW();
        // Null when the view node is of another type; captionCut then stays 0.
        const auto* text = dynamic_cast<const vexel::engine::Ntextsegment*>(widget.getViewNode());
        const bool edit = dynamic_cast<const vexel::engine::GUI_edit*>(&widget) != nullptr ||
                          dynamic_cast<const vexel::engine::GUI_editlog*>(&widget) != nullptr;
        if (text != nullptr && !edit && !caption.empty() && text->getTextW() != caption) {
            const std::u16string& shown = text->getTextW();
            const std::u16string dots = u"...";
            // Length alone would miss some cuts: "Accept quest" drawn as "Accept qu..." has 12
            // characters both times. The size test comes first because size() - 3 would wrap for a
            // shorter text.
            const bool dotted = shown.size() >= dots.size() && shown.compare(shown.size() - 3, 3, dots) == 0;
            out.captionCut = shown.size() < caption.size() || dotted ? 1 : 0;
        }
    }
    ++request.count;
}

// The links of a log, as a player clicks them: each shown run with a link
// key as "<log>.link.<key>", oldest line first.
void addLinks(WidgetRequest& request, const std::string& name, const vexel::engine::Widget& widget) {
    const auto* log = dynamic_cast<const vexel::engine::GUI_editlog*>(&widget);
    if (log == nullptr) return;
    for (const vexel::engine::LogLine& line : log->getLines()) {
        for (const vexel::engine::LogRun& run : line.runs) {
            if (run.hyperKey.empty() || run.widget == nullptr) continue;
            // The key is converted to code page 936 with unmappable characters replaced; if the
            // conversion still yields nothing, the name ends in ".link.".
            const std::string key =
                platform::fromUtf16(run.hyperKey, platform::CodePage::Cp936, platform::Unmappable::Replace)
                    .value_or(std::string());
            addWidget(request, name + ".link." + key, *run.widget);
        }
    }
}

// On the client's thread.
void answerWidgets(WidgetRequest& request) {
    using vexel::engine::CDlgBase;
    vexel::engine::CDlgMgr* dialogs = vexel::engine::CDlgMgr::peekInstance();
    if (dialogs == nullptr) return;
    const std::string automatic = CDlgBase::kAutoIdPrefix;
    // Modal dialogs go first, so their widgets are the ones kept when the array is too small.
    for (const std::list<CDlgBase*>* list : {&dialogs->_listModal, &dialogs->_listNormal}) {
        for (const CDlgBase* dialog : *list) {
            for (const auto& [name, ctrl] : dialog->getCtrls()) {
                // Names containing the automatic id prefix are left out, together with any links
                // such a log holds.
                if (ctrl.widget.get() == nullptr || name.find(automatic) != std::string::npos) continue;
                addWidget(request, name, *ctrl.widget.get());
                addLinks(request, name, *ctrl.widget.get());
            }
        }
    }
    const std::vector<vexel::engine::CMsgBox*>& boxes = vexel::engine::CMsgBox::openBoxes();
    for (size_t i = 0; i < boxes.size(); ++i) {
        // The number is the box's present place in openBoxes(), as in "msgbox.0.first", so it does
        // not identify a box from one call to the next.
        const std::string prefix = "msgbox." + std::to_string(i);
        if (const vexel::engine::Widget* first = boxes[i]->getFirstButton()) addWidget(request, prefix + ".first", *first);
        if (const vexel::engine::Widget* second = boxes[i]->getSecondButton())
            addWidget(request, prefix + ".second", *second);
    }
}

// Returns 1 for each of the probe's own messages, the value askClient requires as proof that the
// probe handled them.
platform::LRESULT probeProc(platform::HWND hwnd, uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == kProbeMessage) {
        answer(*reinterpret_cast<ProbeRequest*>(lParam));
        return 1;
    }
    if (message == kWidgetsMessage) {
        answerWidgets(*reinterpret_cast<WidgetRequest*>(lParam));
        return 1;
    }
    if (message == kQuitMessage) {
        theView().Quit();
        return 1;
    }
    const platform::WindowProc client = clientProcOf();
    return client != nullptr ? platform::callWindowProc(client, hwnd, message, wParam, lParam)
                             : platform::defWindowProc(hwnd, message, wParam, lParam);
}

// Sends a question to the attached window; false when none is attached, the
// window is gone or the client did not take it within the bound.
bool askClient(uint32_t message, platform::LPARAM lParam, uint32_t timeoutMs) {
    platform::HWND window = 0;
    {
        // The lock covers only the copy of the handle. If it were held during the send, the
        // client's thread could block in clientProcOf on another message and never reach the
        // question.
        Attachment& state = attachment();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (state.count == 0) return false;
        window = state.window;
    }
    platform::LRESULT answered = 0;
    // Delivery is not enough: a window that no longer runs probeProc can take the message too, but
    // its default handling does not return 1.
    return platform::sendMessageTimeout(window, message, 0, lParam, timeoutMs, &answered) && answered == 1;
}

}  // namespace

int32_t FerroProbeAttach(void) {
    vexel::glrender::IRenderWindow* render = theView().getWindow();
    const platform::HWND window = render != nullptr ? render->GetHWND() : 0;
    if (window == 0 || !platform::isWindow(window)) return 0;
    Attachment& state = attachment();
    std::lock_guard<std::mutex> lock(state.mutex);
    // A further attach to the same window only raises the count; the procedure is already in
    // place.
    if (state.count > 0 && state.window == window && platform::getWindowProc(window) == &probeProc) {
        ++state.count;
        return 1;
    }
    const platform::WindowProc client = platform::getWindowProc(window);
    // If probeProc were recorded as the client's procedure, it would hand each foreign message to
    // itself without end.
    if (client == nullptr || client == &probeProc) return 0;
    state.window = window;
    state.clientProc = client;
    // A message that arrives right after the exchange waits in clientProcOf for the lock held
    // here, and then finds clientProc set. A null result counts as failure and undoes both fields.
    if (platform::setWindowProc(window, &probeProc) == nullptr) {
        state.window = 0;
        state.clientProc = nullptr;
        return 0;
    }
    state.count = 1;
    return 1;
}

void FerroProbeDetach(void) {
    Attachment& state = attachment();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The count is lowered only when it is above 0, so a surplus detach does nothing, and only the
    // last detach goes on to restore the window.
    if (state.count == 0 || --state.count > 0) return;
    // If another procedure has been installed on top since, it is left alone, as putting the
    // client's back would cut it out of the chain.
    if (platform::isWindow(state.window) && platform::getWindowProc(state.window) == &probeProc)
        platform::setWindowProc(state.window, state.clientProc);
    state.window = 0;
    // The procedure stays known: a message the probe's procedure is still
    // handing on finds it.
}

// On failure it returns 0 and leaves *out untouched.
int32_t FerroProbeAsk(int32_t kind, int32_t id, FerroProbeAnswer* out, uint32_t timeoutMs) {
    if (out == nullptr) return 0;
    ProbeRequest request;
    request.kind = kind;
    request.id = id;
    if (!askClient(kProbeMessage, reinterpret_cast<platform::LPARAM>(&request), timeoutMs)) return 0;
    *out = request.answer;
    return 1;
}

int32_t FerroProbeWidgets(FerroProbeWidget* widgets, int32_t capacity, uint32_t timeoutMs) {
    WidgetRequest request;
    request.out = widgets;
    // A null array or a negative capacity becomes 0, which makes the call a pure count. With room
    // for 10 and 25 widgets present, 10 are written and 25 is returned; -1 means no answer.
    request.capacity = widgets != nullptr ? std::max(capacity, 0) : 0;
    if (!askClient(kWidgetsMessage, reinterpret_cast<platform::LPARAM>(&request), timeoutMs)) return -1;
    return request.count;
}

// A result of 1 says that Quit() was called on the client's view and returned.
int32_t FerroProbeQuit(uint32_t timeoutMs) { return askClient(kQuitMessage, 0, timeoutMs) ? 1 : 0; }

// Sends no message and needs no attachment: Release runs directly on the calling thread.
void FerroProbeCloseConnections(void) { CClientNetIO_M::GetInstance().Release(); }
