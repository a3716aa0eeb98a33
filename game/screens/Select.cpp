/*
 * Turns the select server's records into role summaries, preview characters and list rows, and the
 * player's choices into requests. Show(true) has to run first: it loads the scene, works out where
 * the slots stand and empties the state that OnS2CPlayerLogin then fills. A slot is occupied when
 * its summary has a nonzero roleId, and list rows number the occupied slots only, so SelectRow and
 * rowOfSlot translate between the two. Creating and deleting change a summary when the server's
 * reply arrives, after which the rows and buttons are refreshed. Update drives the periodic key
 * message, the idle action and the turning of a preview.
 */
#include "game/screens/Select.h"

#include <cmath>
#include <cstring>

#include "engine/animation/CharacterPlayer.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/scene/files/SceneIO.h"
#include "game/net/ClientNetIO.h"
#include "game/app/CreateAs.h"
#include "game/app/MyView.h"
#include "game/app/ResultCodes.h"
#include "game/data/EffectRes.h"
#include "game/data/ServerEventMgr.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/screens/ScreenBoxes.h"
#include "game/screens/SelectDialogs.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Random.h"
#include "library/luabind/luabind.h"
#include "netio/NetTCP.h"
#include "netio/Wire.h"
#include "vfs/ResLoader.h"

using namespace vexel;
using namespace vexel::engine;
using game::screens::closeBox;
using game::screens::isBoxOpen;
using game::screens::kBoxNoButton;
using game::screens::kBoxOk;
using game::screens::openKeyBox;

namespace {

// Message numbers of the requests sent here. They take the first two bytes of a record, low byte
// first: 347 is 0x15B and goes out as 0x5B, 0x01.
constexpr uint16_t kMsgEnterGame = 17;
constexpr uint16_t kMsgKey = 80;
constexpr uint16_t kMsgAskBornEquipment = 347;
constexpr uint16_t kMsgDeleteRole = 353;
// Role entries start at this offset. Before it lie the login id (bytes 2 to 9), the fatigue byte
// (10), the key (11 to 14) and the role count (15).
constexpr uint32_t kRoleListHeader = 20;
// Two bytes of message number, eight of MPID, four of address and two of port.
constexpr uint32_t kSelectCharSize = 16;
// Two bytes of message number, the preview slot, the 46-byte summary from byte 3, and at byte 49
// the 16-bit length of the data that follows.
constexpr uint32_t kCreateReplyHeader = 51;
constexpr float kKeyInterval = 15.0f;
constexpr float kTurnSpeed = 3.0f;  // radians per second
// Grid columns of the five slots on row 60 of the select level.
constexpr int32_t kSlotColumns[kRoleSlots] = {40, 38, 42, 36, 44};
// With the columns above, slot 0 stands at column 40 and the others alternate 2 and then 4 columns
// to either side of it.
constexpr int32_t kSlotRow = 60;
// The placeholder name of a role being created, code page 936
// ("**新建玩家角色##").
constexpr char kNewRoleName[] = "**\xD0\xC2\xBD\xA8\xCD\xE6\xBC\xD2\xBD\xC7\xC9\xAB##";

// Codes whose box leads back to the login screen when it is closed.
bool returnsToLogin(uint32_t code) { return code == 13 || code == 36 || code == 141 || code == 143 || code == 144; }

// Passed to openKeyBox as the callback of boxes that end the visit to this screen; its argument is
// unused.
void postGotoLogin(intptr_t) { ServerEventMgr::getInstance().postEvent(0, 0, 0); }

}  // namespace

// --- summaries and previews ---------------------------------------------------

std::string RoleSummary::name() const {
    // A name may fill its 20 bytes without a terminator, so the length is bounded here instead of
    // relying on a closing zero.
    const char* text = reinterpret_cast<const char*>(bytes + 1);
    return std::string(text, strnlen(text, 20));
}
// Zero means that the slot holds no role; the other methods test this, not the slot byte, to find
// free slots.
uint32_t RoleSummary::roleId() const { return netio::getLE32(bytes + 22); }
uint16_t RoleSummary::level() const { return netio::getLE16(bytes + 30); }
uint16_t RoleSummary::mapId() const { return netio::getLE16(bytes + 32); }
// Number of bytes that follow this role's 46 in the role list; the next role starts after them.
uint16_t RoleSummary::furtherLength() const { return netio::getLE16(bytes + 34); }
void RoleSummary::clear() {
    std::memset(bytes, 0, sizeof bytes);
    // 255 fails the check against kRoleSlots, so a cleared summary cannot pass for one of slot 0.
    bytes[0] = 255;
}

RolePreview::RolePreview(Group* group) : CClientCharPlayer(2) {
    setParentGroup(group);
    MountPetRide(false);
}

// Stores the choices first, then loads the model, then dresses it, because dress() writes into the
// model that loadLook provides. The preview is left hidden until showOnlySelected or SelectRow
// reveals it. Byte 28 of the summary serves both as hair style and as body look. The further data
// is copied, so the record need not outlive the call.
void RolePreview::applySummary(const RoleSummary& summary, const uint8_t* data, uint32_t dataLength) {
    setName(summary.name());
    hairColour_ = summary.hairColour();
    hairStyle_ = summary.hairStyle();
    faceStyle_ = summary.faceStyle();
    bodyModel_ = summary.bodyModel();
    loadLook(bodyModel_, true);
    setVisible(false);
    wearLooks(summary.equipment());
    setBodyLook(summary.hairStyle());
    setFurther(data, dataLength);
    showSuit(summary.suit());
}

void RolePreview::showSuit(uint8_t suit) {
    // Suits 0 and 1 exist; a summary that says 2 is logged and shown as suit 0.
    if (suit > 1) {
        kernel::logError("[RolePreview::showSuit] suit %u does not exist; the first set shows.\r\n", suit);
        suit = 0;
    }
    shownSuit_ = suit;
    // The base re-dresses every part of that set, then the role's own looks
    // go back on.
    setSuit(suit, true, false);
    dress();
}

// A newly loaded model knows nothing of the earlier choices, so the kept visibility and looks are
// put on it again after loadLook.
void RolePreview::setBodyModel(uint8_t model) {
    bodyModel_ = model;
    loadLook(model, true);
    setVisible(visible_);
    dress();
}

// Writes the kept values into the current model. Setters store their value and then call this, so
// a choice made while there is no CharacterPlayer is kept and appears with the next dress() that
// finds one.
void RolePreview::dress() {
    // The hair colour is look byte 1, which the model takes as its hair skin.
    setLook(static_cast<uint32_t>(hairColour_) << 8, 0);
    auto* player = dynamic_cast<CharacterPlayer*>(getModelNode());
    if (player == nullptr) return;
    player->setAppearance(CharacterPlayer::kTou, faceStyle_);
    player->setAppearance(CharacterPlayer::kToushi, hairStyle_);
    player->setAppearance(CharacterPlayer::kLian, 0);  // the default head skin
    // Equipment slots 0 to 7 and the appearance entries that show them.
    static constexpr int32_t kWornEntries[8] = {1, 2, 3, 4, 6, 7, 5, 12};
    // Slot numbers and appearance entries differ: look 9 in slot 4 goes to entry 6, and look 9 in
    // slot 7 to entry 12. A slot holding 0 writes no entry.
    for (size_t slot = 0; slot < equipment_.size(); ++slot)
        if (equipment_[slot] != 0) player->setAppearance(kWornEntries[slot], equipment_[slot]);
}

void RolePreview::setFaceStyle(uint8_t style) {
    faceStyle_ = style;
    dress();
}
void RolePreview::setHairStyle(uint8_t style) {
    hairStyle_ = style;
    dress();
}
void RolePreview::setHairColour(uint8_t colour) {
    hairColour_ = colour;
    dress();
}
void RolePreview::setBodyLook(uint8_t look) {
    bodyLook_ = look;
    setFigure(look);
}

// Slots above 7 are ignored.
void RolePreview::wear(uint32_t slot, uint16_t look) {
    if (slot >= equipment_.size()) return;
    equipment_[slot] = look;
    dress();
}

// Reads exactly eight bytes and widens them to 16 bits, so the pointer must have eight readable.
// In a summary these are bytes 38 to 45, the last of the record.
void RolePreview::wearLooks(const uint8_t* looks) {
    for (size_t i = 0; i < equipment_.size(); ++i) equipment_[i] = looks[i];
    dress();
}

void RolePreview::takeAllOff() {
    equipment_.fill(0);
    dress();
}

void RolePreview::setVisible(bool visible) {
    // Kept even when there is no root node yet, so that setBodyModel can apply it to the model it
    // loads.
    visible_ = visible;
    if (Ntransform* root = GetTransform()) root->setShow(visible ? 1 : 0);
}

// Rotates the facing direction in the XZ plane and leaves the height out. Facing (0, 0, 1) turned
// by a quarter circle has c = 0 and s = 1 and becomes (-1, 0, 0).
void RolePreview::turnBy(float radians) {
    const math::vec3& f = getFaceDir();
    const float c = std::cos(radians), s = std::sin(radians);
    setFaceDirXZ(f[0] * c - f[2] * s, f[0] * s + f[2] * c);
}

void RolePreview::playDefault() {
    setAction(0, false);
    update(0.0f, 0.0f, false);
}

void RolePreview::playIdle() { setAction(1, true); }

// --- client-wide values ---------------------------------------------------------

int32_t& CSelect::lastSelectedSlot() {
    // Static, so the choice outlives a CSelect instance and OnS2CPlayerLogin can select the same
    // slot on the next visit. SelectRow writes it; -1 means that nothing has been chosen yet.
    static int32_t slot = -1;
    return slot;
}
math::vec3& CSelect::cameraEye() {
    static math::vec3 eye(0.0f, 1.0f, 3.2f);
    return eye;
}
math::vec3& CSelect::cameraTarget() {
    static math::vec3 target(0.54f, 0.7f, 0.0f);
    return target;
}
float& CSelect::idleInterval() {
    static float interval = 0.0f;
    return interval;
}

namespace {

// Stores the view only. Show(true) hands it to the camera, so a script has to call this before the
// screen is shown for it to count on that visit.
void setSelectCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ) {
    CSelect::cameraEye() = math::vec3(eyeX, eyeY, eyeZ);
    CSelect::cameraTarget() = math::vec3(targetX, targetY, targetZ);
}

// Does nothing while the creation dialog does not exist.
void changeLook(int model) {
    if (CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance()) dialog->SetBodyModel(model);
}

}  // namespace

void registerSelectLua(lua_State* L) {
    // The inner parentheses make the comma join both definitions into one scope; without them it
    // would be a bare comma inside a subscript, which newer C++ standards treat as separating
    // arguments.
    luabind::module(L)[(luabind::def("SetSelectCamera", &setSelectCamera), luabind::def("ChangeLook", &changeLook))];
}

CSelect::CSelect() {
    // Members start as zeros, which would read as slot 0; clear() sets the slot byte to 255.
    for (RoleSummary& s : summaries_) s.clear();
}

CSelect::~CSelect() {
    closeBox(waitBox_);
    // The previews must go before the group they are parented to. Left to the members' own
    // destruction, roleGroup_ would be released first, as it is declared after previews_.
    clearPreviews();
    if (roleGroup_) {
        roleGroup_->removeAllChildren();
        if (Group* layer = theView().getLayer2()) layer->removeChild(roleGroup_.get());
    }
    if (sceneRoot_) {
        if (Group* layer = theView().getLayer3()) layer->removeChild(sceneRoot_.get());
    }
}

bool CSelect::isWaitBoxOpen() const { return isBoxOpen(waitBox_); }

// Loads the scene and the level once per instance. Asynchronous loading is switched off meanwhile
// because Show reads the level's grid right after this returns; the earlier setting is then
// restored.
void CSelect::loadScene() {
    const bool wasAsync = kernel::l3Kernel_SetAsyncLoading(false);
    roleGroup_ = createAs<Ntransform>("Ntransform");
    sceneRoot_ = createAs<Ntransform>("Ntransform");
    if (sceneRoot_ && !SceneIO::getInstance().loadScene(&theView(), "/data/level/select/select.3sg", sceneRoot_.get()))
        kernel::logError("[CSelect::Show] the select scene could not be loaded.\r\n");
    if (level_.load("/data/level/select/select.lvl", 1) != 0)
        kernel::logError("[CSelect::Show] the select level could not be loaded.\r\n");
    kernel::l3Kernel_SetAsyncLoading(wasAsync);
    // Set after a failed load too: the failure is logged and later calls of Show do not try again.
    sceneLoaded_ = true;
}

void CSelect::Show(bool show) {
    if (show) {
        // Already on this screen: returning here keeps the roles, previews and selection, which
        // the code below would empty.
        if (screenState() == kScreenSelect) return;
        screenState() = kScreenSelect;
        if (!sceneLoaded_) loadScene();
        if (Group* layer = theView().getLayer3(); layer != nullptr && sceneRoot_) {
            // Layer 3 is emptied so that the select scene is its only content; layer 2 just gains
            // the role group.
            layer->removeAllChildren();
            layer->addChild(sceneRoot_.get());
        }
        if (Group* layer = theView().getLayer2(); layer != nullptr && roleGroup_) layer->addChild(roleGroup_.get());
        theView().PlayMusic(&SoundDB::getInstance().getMusicName(1));
        // Has to come before the two dialogs are shown, or it would hide them again.
        if (CDlgMgr* manager = CDlgMgr::peekInstance()) manager->hideAll();
        CDlgSelect_Operate::GetInstance()->Show(true);
        CDlgSelect_RoleShow::GetInstance()->Show(true);
        CDlgPrompt::HidePrompt();
        for (int32_t slot = 0; slot < kRoleSlots; ++slot) {
            float x = 0.0f, y = 0.0f, z = 0.0f;
            // makePreview places characters at these positions, so they must be known before the
            // first role arrives. A cell that cannot be converted leaves the slot's earlier
            // position in place.
            if (level_.MapGrid2World(kSlotColumns[slot], kSlotRow, x, y, z)) slotPositions_[slot] = math::vec3(x, y, z);
        }
        theView().SetCamera(cameraEye(), cameraTarget(), math::vec3(0.0f, 1.0f, 0.0f));
        // Clears what an earlier visit left, so that the coming role list starts from empty slots
        // and a full count of reconnects.
        for (RoleSummary& s : summaries_) s.clear();
        clearPreviews();
        selected_ = -1;
        newSlot_ = -1;
        std::memset(loginId_, 0, sizeof loginId_);
        reconnectsLeft_ = 3;
        g_IconRes.SetCursor(1);
        return;
    }
    g_IconRes.SetCursor(0);
    // Draws a frame while the dialogs and previews still exist; the lines below hide or delete
    // them. Without a device this is skipped.
    if (theView().getDevice() != nullptr) {
        theView().frameBegin();
        theView().render(nullptr);
        theView().frameEnd();
    }
    if (CDlgSelect_Operate::IsShown()) CDlgSelect_Operate::Hide();
    if (CDlgSelect_RoleShow::IsCreated()) CDlgSelect_RoleShow::Hide();
    if (CDlgSelect_NewChar::IsShown()) CDlgSelect_NewChar::Hide();
    closeBox(waitBox_);
    clearPreviews();
    // Only the role group leaves its layer. The scene root stays in layer 3, already loaded, until
    // another Show(true) empties that layer or the destructor takes it out.
    if (roleGroup_) {
        roleGroup_->removeAllChildren();
        if (Group* layer = theView().getLayer2()) layer->removeChild(roleGroup_.get());
    }
    std::memset(loginId_, 0, sizeof loginId_);
    reconnectsLeft_ = 3;
}

void CSelect::clearPreviews() {
    for (auto& p : previews_) p.reset();
}

void CSelect::deletePreview(int32_t slot) {
    if (slot >= 0 && slot < kRoleSlots) previews_[slot].reset();
}

// Replaces whatever preview the slot had. The slot must be 0 to 4, which is not checked here, and
// the returned pointer is valid only while previews_ keeps that preview.
RolePreview* CSelect::makePreview(int32_t slot) {
    previews_[slot] = std::make_unique<RolePreview>(roleGroup_.get());
    previews_[slot]->setWorldPos(slotPositions_[slot]);
    return previews_[slot].get();
}

// Inverse of the search in SelectRow. With roles in slots 0, 2 and 3, slot 3 is row 2 and slot 1
// gives -1.
int32_t CSelect::rowOfSlot(int32_t slot) const {
    if (slot < 0 || slot >= kRoleSlots || summaries_[slot].roleId() == 0) return -1;
    int32_t row = 0;
    for (int32_t s = 0; s < slot; ++s) row += summaries_[s].roleId() != 0 ? 1 : 0;
    return row;
}

void CSelect::showOnlySelected() {
    for (int32_t s = 0; s < kRoleSlots; ++s) {
        if (previews_[s]) previews_[s]->setVisible(s == selected_);
    }
}

void CSelect::enableListButtons() {
    if (CDlgSelect_RoleShow::IsCreated()) CDlgSelect_RoleShow::GetInstance()->EnableEnterAndDelete(roleCount_ > 0);
}

void CSelect::RefreshRows() {
    CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance();
    if (list == nullptr) return;
    list->ClearRows();
    int32_t row = 0;
    for (const RoleSummary& s : summaries_) {
        if (s.roleId() == 0) continue;
        // The row number advances for occupied slots only, which keeps rows dense and in step with
        // rowOfSlot. The name is a temporary that lives until SetRow returns.
        list->SetRow(row++, s.name().c_str(), s.level(), s.profession(), s.mapId());
    }
}

void CSelect::ResetOperate() {
    if (CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance()) list->ClearRows();
}

// --- records --------------------------------------------------------------------

int32_t CSelect::OnS2CPlayerLogin(netio::NetInfo* connection, const uint8_t* record, uint32_t length) {
    if (length < kRoleListHeader) {
        kernel::logError("[CSelect::OnS2CPlayerLogin] a role list of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    client.ClosePrevious();
    // The change of screen comes before anything from the record is stored, because Show(true)
    // clears the summaries, the login id and the reconnect count.
    theView().GotoSelect();
    if (roleGroup_) roleGroup_->removeAllChildren();
    clearPreviews();
    RefreshRows();
    const uint32_t key = netio::getLE32(record + 11);
    if (connection != nullptr) {
        // Both directions switch to the key at once here, unlike in OnS2CPlayerConnect. The
        // connection's id is remembered so that Update sends the key message only on the
        // connection that supplied the key.
        connection->_nSendKey = key;
        connection->_nRecvKey = key;
        client.keyConnection = connection->_id;
    }
    client.serverKey = key;
    // The count is a signed byte: 0xFF reads as -1 and is handled below like an empty list.
    roleCount_ = static_cast<int8_t>(record[15]);
    std::memcpy(loginId_, record + 2, sizeof loginId_);
    reconnectsLeft_ = 3;
    enableListButtons();
    // Values other than 0 and 1 open no box.
    const int8_t fatigue = static_cast<int8_t>(record[10]);
    if (fatigue == 0) openKeyBox("FATIGUE_SELECT_LOG", kBoxOk);
    if (fatigue == 1) openKeyBox("FATIGUE_SELECT_LOG1", kBoxOk);
    if (roleCount_ <= 0) {
        openKeyBox("SELECT_NOROLE", kBoxOk);
        return 0;
    }
    // Starts from the slot chosen last time; if that is -1, the first role of the record provides
    // the slot.
    selected_ = lastSelectedSlot();
    uint32_t at = kRoleListHeader;
    for (int32_t i = 0; i < roleCount_; ++i) {
        // This unsigned subtraction cannot wrap, since at starts within the checked header and
        // moves on only after both length checks. For a record of 70 bytes, 50 remain after the
        // header, so one role fits with at most 4 further bytes.
        if (length - at < kRoleSummarySize) {
            kernel::logError("[CSelect::OnS2CPlayerLogin] role %d runs past the record of %u bytes.\r\n", i, length);
            return -1;
        }
        RoleSummary summary;
        std::memcpy(summary.bytes, record + at, kRoleSummarySize);
        const uint32_t n = summary.furtherLength();
        // The slot indexes summaries_ and previews_ below, so it has to be checked first.
        if (summary.slot() >= kRoleSlots) {
            kernel::logError("[CSelect::OnS2CPlayerLogin] role %d names slot %d.\r\n", i, summary.slot());
            return -1;
        }
        if (length - at - kRoleSummarySize < n) {
            kernel::logError("[CSelect::OnS2CPlayerLogin] the data of role %d runs past the record.\r\n", i);
            return -1;
        }
        const int32_t slot = summary.slot();
        if (selected_ == -1) selected_ = slot;
        summaries_[slot] = summary;
        RolePreview* preview = makePreview(slot);
        preview->applySummary(summary, record + at + kRoleSummarySize, n);
        at += kRoleSummarySize + n;
    }
    if (selected_ < 0 || selected_ >= kRoleSlots) {
        kernel::logError("[CSelect::OnS2CPlayerLogin] selected slot %d.\r\n", selected_);
        return -1;
    }
    // The remembered slot may hold no role now. If it is 3 and the roles are in slots 0 and 2, the
    // selection falls to slot 0.
    if (summaries_[selected_].roleId() == 0) {
        for (int32_t s = 0; s < kRoleSlots; ++s) {
            if (summaries_[s].roleId() != 0) {
                selected_ = s;
                break;
            }
        }
    }
    // applySummary left the previews hidden; this reveals the one selected.
    showOnlySelected();
    if (CDlgSelect_NewChar::IsShown()) CDlgSelect_NewChar::Hide();
    CDlgSelect_RoleShow::GetInstance()->Show(true);
    CDlgSelect_Operate* list = CDlgSelect_Operate::GetInstance();
    list->Show(true);
    RefreshRows();
    // Rows count occupied slots; the selection is made on the selected
    // slot's row.
    list->SelectRow(rowOfSlot(selected_));
    return 0;
}

int32_t CSelect::OnS2CPlayerConnect(netio::NetInfo* connection, const uint8_t* record, uint32_t length) {
    if (length < 6) {
        kernel::logError("[CSelect::OnS2CPlayerConnect] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // Only the receive key changes here. The send key follows in Update, after the key message has
    // gone out.
    client.serverKey = netio::getLE32(record + 2);
    if (connection != nullptr) {
        connection->_nRecvKey = client.serverKey;
        client.keyConnection = connection->_id;
    }
    return 0;
}

int32_t CSelect::OnS2CSelectChar(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    // The layout is fixed, so a longer record is refused as well as a shorter one.
    if (length != kSelectCharSize) {
        kernel::logError("[CSelect::OnS2CSelectChar] a record of %u bytes is refused: it has %u.\r\n", length,
                         kSelectCharSize);
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    char text[32] = {};
    netio::NetTCP::addrToString(netio::getLE32(record + 10), text, sizeof text);
    // ConnectToServer is told only which kind of server to reach, so the host, port and MPID have
    // to be in the client before it is called.
    client.gameHost = text;
    client.gamePort = netio::getLE16(record + 14);
    client.mpidSM = rvMPID(netio::getLE32(record + 2), netio::getLE32(record + 6));
    client.ConnectToServer(kConnectGame, 0);
    return 0;
}

// Takes the reply to a role creation. Byte 2 names the slot whose preview was being edited and the
// summary names the slot the role received; the two may differ.
int32_t CSelect::OnS2CPlayerCreateRole(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < kCreateReplyHeader) {
        kernel::logError("[CSlect::OnS2CPlayerCreateRole]:数据包大小错误!\r\n");
        return -1;
    }
    const uint32_t n = netio::getLE16(record + 49);
    const uint8_t previewSlot = record[2];
    // The length check above keeps the subtraction from wrapping; the slot check guards the index
    // into previews_.
    if (length - kCreateReplyHeader < n || previewSlot >= kRoleSlots) {
        kernel::logError("[CSelect::OnS2CPlayerCreateRole] preview %d or data of %u bytes do not fit the record.\r\n",
                         previewSlot, n);
        return -1;
    }
    RoleSummary summary;
    std::memcpy(summary.bytes, record + 3, kRoleSummarySize);
    // A summary that names no role slot stores nothing and leaves the count alone, but the dialog
    // is still closed below.
    if (summary.slot() < kRoleSlots) {
        selected_ = summary.slot();
        summaries_[selected_] = summary;
        // Normally the preview dressed in the creation dialog is kept; a new one is made only if
        // that is gone.
        RolePreview* preview = previews_[previewSlot] ? previews_[previewSlot].get() : makePreview(previewSlot);
        preview->setName(summary.name());
        preview->setBodyLook(summary.bytes[28]);
        preview->setWorldPos(slotPositions_[summary.slot()]);
        preview->wearLooks(summary.equipment());
        preview->setFurther(record + kCreateReplyHeader, n);
        preview->showSuit(0);
        // The preview belongs to the slot the new role took.
        if (previewSlot != selected_) previews_[selected_] = std::move(previews_[previewSlot]);
        // Has to rise before enableListButtons, which reads it to decide on the enter and delete
        // buttons.
        ++roleCount_;
    }
    newSlot_ = -1;
    RefreshRows();
    enableListButtons();
    if (CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance()) {
        dialog->EnableOkAndBack();
        dialog->Close();
    }
    // Taken after the summary is stored, since a new role in a low slot moves the later ones down
    // a row. A slot without a role gives -1, for which SelectRow finds nothing to select.
    const int32_t row = rowOfSlot(selected_);
    SelectRow(row);
    if (CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance()) list->SelectRow(row);
    return 0;
}

int32_t CSelect::OnS2CPlayerDeleteRole(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 3) {
        kernel::logError("[CSelect::OnS2CPlayerDeleteRole] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint8_t slot = record[2];
    if (slot >= kRoleSlots) {
        kernel::logError("[CSelect::OnS2CPlayerDeleteRole] slot %d is no role slot; ignored.\r\n", slot);
        return 0;
    }
    // A slot that held no role leaves the count as it is.
    const bool held = summaries_[slot].roleId() != 0 || previews_[slot] != nullptr;
    // The zeroed roleId below is what marks the slot as free again for BeginCreateRole and the
    // list.
    previews_[slot].reset();
    std::memset(summaries_[slot].bytes, 0, kRoleSummarySize);
    if (held && roleCount_ > 0) --roleCount_;
    // With -1, EnterGame and ConfirmDelete refuse until a row is selected again.
    if (selected_ == slot) selected_ = -1;
    if (CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance()) {
        list->ClearRows();
        RefreshRows();
        list->SelectRow(0);
    }
    enableListButtons();
    // Counterpart of DisableCreateAndDelete, which ConfirmDelete called when it sent the request.
    if (CDlgSelect_RoleShow::IsCreated()) CDlgSelect_RoleShow::GetInstance()->EnableCreateAndDelete();
    return 0;
}

int32_t CSelect::OnS2CRolesBornEquipment(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    // The second test reads the text length at byte 2 and so may run only once six bytes are known
    // to be there.
    if (length < 6 || length - 6 < netio::getLE32(record + 2)) {
        kernel::logError("[CSelect::OnS2CRolesBornEquipment] the text does not fit the record of %u bytes.\r\n",
                         length);
        return -1;
    }
    const uint32_t size = netio::getLE32(record + 2);
    // Built with an explicit size, so zero bytes in the text are kept. Even an empty text fills
    // the optional, and BeginCreateRole then does not ask again.
    bornEquipment_ = std::string(reinterpret_cast<const char*>(record + 6), size);
    // The dialog may have opened before this answer came, so it is dressed again now.
    if (CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance()) dialog->Redress();
    return 0;
}

int32_t CSelect::OnS2CPlayerError(netio::NetInfo*, const uint8_t* record, uint32_t length) {
    if (length < 6) {
        kernel::logError("[CSelect::OnS2CPlayerError] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // EnterGame sends nothing while this box is open, so closing it lets the player try again.
    closeBox(waitBox_);
    const uint32_t code = netio::getLE32(record + 2);
    // For codes such as 36, closing the box also posts the return to the login screen; for other
    // codes the player stays here.
    openKeyBox(resultCodeName(code), kBoxOk, returnsToLogin(code) ? &postGotoLogin : nullptr, 0);
    if (CDlgSelect_NewChar::IsShown()) CDlgSelect_NewChar::peekInstance()->EnableOkAndBack();
    return 0;
}

// Three failures in a row each start a new attempt and the fourth shows the error box. A role list
// or a call of Show that changes the screen sets the count back to 3.
void CSelect::OnNetError() {
    if (reconnectsLeft_ > 0) {
        --reconnectsLeft_;
        CClientNetIO_M::GetInstance().ConnectToServer(kConnectSelect, 0);
        return;
    }
    closeBox(waitBox_);
    openKeyBox("ERROR_CONNECT", kBoxOk, &postGotoLogin, 0);
}

void CSelect::OnNetClosed() {
    // Draws on the same count as OnNetError: two errors and one closed connection use it up
    // together.
    if (reconnectsLeft_ > 0) {
        --reconnectsLeft_;
        CClientNetIO_M::GetInstance().ConnectToServer(kConnectSelect, 0);
        return;
    }
    openKeyBox("ERROR_CONNECT", kBoxOk, &postGotoLogin, 0);
}

// --- requests -------------------------------------------------------------------

void CSelect::EnterGame() {
    // Covers both no selection and a selected slot that holds no role.
    if (selected_ < 0 || selected_ >= kRoleSlots || summaries_[selected_].roleId() == 0) {
        openKeyBox("ERROR_SELECT2GAME", kBoxOk);
        return;
    }
    // The wait box doubles as the mark of a pending request, so a second press sends nothing.
    if (isBoxOpen(waitBox_)) return;
    // For slot 2 the bytes are 17, 0, 2.
    const uint8_t record[3] = {kMsgEnterGame & 0xFF, kMsgEnterGame >> 8, static_cast<uint8_t>(selected_)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    waitBox_ = openKeyBox("LOGIN_WAIT", kBoxNoButton);
}

// Counts occupied slots until it reaches the row. With roles in slots 1 and 4, row 0 is slot 1 and
// row 1 is slot 4; row 2 matches none, so the current preview is hidden and selected_ stays as it
// was.
void CSelect::SelectRow(int32_t row) {
    int32_t slot = -1;
    for (int32_t s = 0, seen = 0; s < kRoleSlots; ++s) {
        if (summaries_[s].roleId() == 0) continue;
        if (seen++ == row) {
            slot = s;
            break;
        }
    }
    // Hidden before selected_ changes, as the old slot is not known afterwards. Selecting the same
    // row again simply shows it once more below.
    if (selected_ >= 0 && selected_ < kRoleSlots && previews_[selected_]) previews_[selected_]->setVisible(false);
    if (slot < 0) return;
    selected_ = slot;
    lastSelectedSlot() = slot;
    if (RolePreview* preview = previews_[slot].get()) {
        preview->setVisible(true);
        preview->playDefault();
    }
}

void CSelect::BeginCreateRole() {
    // Takes the lowest free slot.
    int32_t slot = -1;
    for (int32_t s = 0; s < kRoleSlots; ++s) {
        if (summaries_[s].roleId() == 0) {
            slot = s;
            break;
        }
    }
    for (int32_t s = 0; s < kRoleSlots; ++s) {
        if (previews_[s] && s != slot) previews_[s]->setVisible(false);
    }
    if (slot < 0) {
        openKeyBox("ERROR_ROLEFULL", kBoxOk);
        return;
    }
    newSlot_ = slot;
    if (CDlgSelect_RoleShow::IsCreated()) CDlgSelect_RoleShow::Hide();
    if (CDlgSelect_Operate::IsShown()) CDlgSelect_Operate::Hide();
    // Made before the dialog is given the slot and reset, so that the preview is there for it to
    // dress.
    makePreview(slot);
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::GetInstance();
    dialog->SetSlot(slot);
    dialog->Show(true);
    dialog->Reset();
    // The text is requested once and then kept for the life of this instance;
    // OnS2CRolesBornEquipment has the dialog dress again when it arrives.
    if (!bornEquipment_) {
        const uint8_t ask[2] = {kMsgAskBornEquipment & 0xFF, kMsgAskBornEquipment >> 8};
        CClientNetIO_M::GetInstance().Send(ask, sizeof ask);
        previews_[slot]->setVisible(true);
    }
    // Fills in a provisional summary but leaves roleId at zero, so the slot still counts as free
    // until the server confirms the role.
    RoleSummary& s = summaries_[slot];
    s.bytes[0] = static_cast<uint8_t>(slot);
    std::memset(s.bytes + 1, 0, 21);
    // The placeholder is 16 bytes without its terminator, so it fits the 20-byte name, and the
    // zeros just written end it.
    std::memcpy(s.bytes + 1, kNewRoleName, sizeof kNewRoleName - 1);
    s.bytes[26] = 0;
}

void CSelect::ConfirmDelete() {
    if (selected_ < 0 || selected_ >= kRoleSlots) {
        kernel::logError("[CSelect::OnConfirmDeleteChar_Yes]: index 不符 数组越级写入 客户端可能崩溃 \r\n");
        return;
    }
    // For slot 2 the bytes are 0x61, 0x01, 2. The role itself is removed only when
    // OnS2CPlayerDeleteRole receives the reply.
    const uint8_t record[3] = {kMsgDeleteRole & 0xFF, kMsgDeleteRole >> 8, summaries_[selected_].slot()};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    // Keeps a second create or delete from starting while this one is unanswered.
    if (CDlgSelect_RoleShow::IsCreated()) CDlgSelect_RoleShow::GetInstance()->DisableCreateAndDelete();
}

// --- the frame --------------------------------------------------------------------

void CSelect::Update(float delta) {
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    keyTime_ += delta;
    if (keyTime_ > kKeyInterval) {
        // Restarts even if nothing is sent below, so a turn missed for want of the right
        // connection waits another full interval.
        keyTime_ = 0.0f;
        // The key belongs to one connection; after a change of connection nothing is sent until a
        // record on the new one has supplied its key.
        if (client.currentConnection() != rvMPID{} && client.currentConnection() == client.keyConnection) {
            uint8_t record[14] = {};
            netio::putLE16(record, kMsgKey);
            netio::putLE32(record + 2, client.serverKey);
            client.Send(record, sizeof record);
            // The send key changes only after the message that carries it has been handed to Send.
            if (netio::NetInfo* connection = client.GetConnection()) connection->_nSendKey = client.serverKey;
        }
    }
    // A reference to the client-wide value, so the assignments below outlast this screen. Zero
    // marks it as not yet drawn.
    float& interval = idleInterval();
    if (interval == 0.0f) interval = 10.0f + static_cast<float>(kernel::randomInt(10));
    if (selected_ >= 0 && selected_ < kRoleSlots && previews_[selected_]) {
        // Time counts only while the selected slot has a preview. A new interval is drawn after
        // each idle action, so the pauses vary.
        idleTime_ += delta;
        if (idleTime_ >= interval) {
            idleTime_ = 0.0f;
            interval = 10.0f + static_cast<float>(kernel::randomInt(10));
            previews_[selected_]->playIdle();
        }
    }
    // Holding both directions cancels to 0. With only rotateRight set, a frame of 0.02 seconds
    // turns the character by 3 * 0.02 = 0.06 radians.
    const float turn = (rotateLeft ? -kTurnSpeed : 0.0f) + (rotateRight ? kTurnSpeed : 0.0f);
    RolePreview* turned = nullptr;
    if (CDlgSelect_NewChar::IsShown()) {
        if (newSlot_ >= 0 && newSlot_ < kRoleSlots && previews_[newSlot_]) {
            turned = previews_[newSlot_].get();
            // During creation the new preview is advanced every frame, turning or not; in the
            // branch below the selected one is advanced here only while a direction is held.
            turned->update(delta, 0.0f, false);
        }
    } else if (selected_ >= 0 && selected_ < kRoleSlots && previews_[selected_] && (rotateLeft || rotateRight)) {
        turned = previews_[selected_].get();
        turned->update(delta, 0.0f, false);
    }
    if (turned != nullptr && turn != 0.0f) turned->turnBy(turn * delta);
}
