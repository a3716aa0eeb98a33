// World entry: the game server's login reply, the level load behind the
// loading screen, teleports (with a switch of game server) and the handling
// of a lost game connection.
#include <cstring>

#include "engine/scene/files/SceneIO.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/ServerEventMgr.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/SmallHud.h"
#include "game/hud/DlgWait.h"
#include "game/hud/Loading.h"
#include "game/play/PlayRes.h"
#include "game/screens/ScreenBoxes.h"
#include "game/world/Game.h"
#include "engine/scene/render/RenderCallbacks.h"
#include "game/world/RecordFields.h"
#include "game/world/LevelEnvironment.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/world/TeamSlots.h"
#include "kernel/server/KernelApi.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Time.h"
#include "netio/NetTCP.h"
#include "netio/Wire.h"
#include "vfs/ResLoader.h"

using namespace vexel;
using vexel::math::vec3;

namespace {

// The login reply's fields outside the player record.
constexpr uint32_t kReplyMpid = 2;
// The 8-byte id at 2 ends at 10, the kind byte at 11, and the player record fills 11 to 329. The
// team id, index and name follow at 330, 338 and 339, the name ending at 360. The deadline there
// ends at 368; byte 368 is not read.
constexpr uint32_t kReplyKind = 10;
constexpr uint32_t kReplyPlayer = 11;
constexpr uint32_t kReplyTeamId = 330;
constexpr uint32_t kReplyTeamIndex = 338;
constexpr uint32_t kReplyTeamName = 339;
constexpr uint32_t kTeamNameBytes = 21;
constexpr uint32_t kReplySecondDeadline = 360;
constexpr uint32_t kReplyServerKey = 369;
constexpr uint32_t kReplyFirstDeadline = 373;
// These two checks tie the offsets to the types: PlayerData has to be exactly 330 - 11 = 319
// bytes, as it is copied straight from the record. A field added to it stops the build here
// instead of shifting what is read behind it.
static_assert(kReplyFirstDeadline + 8 == CGame::kLoginReplySize);
static_assert(kReplyPlayer + sizeof(tarrow::PlayerData) == kReplyTeamId);
// Valid member indices are 0 to 4.
constexpr int32_t kTeamSlots = 5;

using game::records::readMpid;
int64_t readLE64(const uint8_t* at) { return static_cast<int64_t>(game::records::readU64(at)); }

// Seconds since system start: the base of the user's deadlines.
int64_t localSeconds() { return static_cast<int64_t>(l3Kernel_GetTimeMs() / 1000); }

// A step that comes while no loading dialog exists is dropped, so LoadLevel() can report progress
// without asking whether the screen is in use.
void addLoading(int32_t delta) {
    if (CLoading::IsCreated()) CLoading::GetInstance()->AddProgress(delta);
}

// Sends a message that is nothing but its id, low byte first.
void sendBare(uint16_t id) {
    const uint8_t message[2] = {static_cast<uint8_t>(id & 0xff), static_cast<uint8_t>(id >> 8)};
    CClientNetIO_M::GetInstance().Send(message, sizeof message);
}

void endRunningBattle() {
    if (CBattle::current() != nullptr) CBattle::endRunning();
}

// The answer of the connection-lost box: back to the login screen.
void returnToLogin(intptr_t) { ServerEventMgr::getInstance().postEvent(0, 0, 0); }
// The box has a single OK answer, which runs returnToLogin().
void showConnectError() {
    game::screens::openKeyBox("ERROR_CONNECT", game::screens::kBoxOk, &returnToLogin, 0);
}

// A re-entry: the server has forgotten every request that was pending.
// Every item dialog's pending work ends before the inventory's slots are
// unlocked; a dialog that kept naming a slot freed here would send it by
// that slot once another item had been put there.
void endPendingItemWork() {
    if (CDlgStall::IsCreated()) {
        CDlgStall::GetInstance()->clear();
        if (CDlgStall::IsShow()) CDlgStall::GetInstance()->Show(false, false);
    }
    if (CDlgGemRemove::IsCreated()) CDlgGemRemove::GetInstance()->reset();
    if (CDlgCompositeBox::IsCreated()) CDlgCompositeBox::GetInstance()->resetBox();
    // The mail's attachments live while it is shown; it closes without
    // ending a contact the server has forgotten.
    if (CDlgMailSend::IsShow()) CDlgMailSend::GetInstance()->hideForSwitch(true);
    if (CDlgTradePlayer::IsCreated()) {
        CDlgTradePlayer::GetInstance()->reset();
        if (CDlgTradePlayer::IsShow()) CDlgTradePlayer::GetInstance()->Show(false, false);
    }
    CDlgTradeNPC::forgetRequests();
    if (CDlgBank::IsCreated()) CDlgBank::GetInstance()->releaseWaits();
    if (CDlgHomeItem::IsCreated()) CDlgHomeItem::GetInstance()->releaseWaits();
    if (DlgWait::IsCreated() && DlgWait::IsShow()) DlgWait::GetInstance()->Stop();
}

}  // namespace

// --- the login reply ----------------------------------------------------------

int32_t CGame::OnA2CPlayerLogin(netio::NetInfo* connection, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kLoginReplySize) {
        kernel::logError("[CGame::OnA2CPlayerLogin] a login reply of %u bytes is refused.\r\n", length);
        return -1;
    }
    // The record lives in the client's receive buffer, which the poll below
    // fills again.
    uint8_t reply[kLoginReplySize];
    std::memcpy(reply, message, sizeof reply);
    // Copied out instead of cast in place: the record starts at the odd offset 11, where its
    // fields need not be aligned.
    tarrow::PlayerData player;
    std::memcpy(&player, reply + kReplyPlayer, sizeof player);
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();

    // A count other than zero means this login ends a run of attempts begun by OnConnectionLost().
    // Clearing it and allowing reconnects again gives the next loss the full number of attempts.
    if (m_nReconnectCount != 0) game::ShowHint("NET_RECONNECT_SUCCESS");
    m_nReconnectCount = 0;
    m_bCanReconnect = 1;
    view_.GotoGame();
    endRunningBattle();

    // Both directions take the new key here, ahead of the map-loaded message and the poll further
    // down. OnA2CPlayerConnect() had set the receiving key alone.
    const uint32_t key = netio::getLE32(reply + kReplyServerKey);
    client.serverKey = key;
    if (connection != nullptr) {
        client.keyConnection = connection->_id;
        connection->_nSendKey = key;
        connection->_nRecvKey = key;
    }

    // The low 16 bits are taken as a signed number, so 0xFFFF becomes map -1 and not 65535.
    const int32_t mapId = static_cast<int16_t>(player.MapID.get());
    // Does nothing when the loading screen is already up, as after a teleport to another server;
    // the start time then stays that of the teleport.
    BeginLoading(mapId);
    addLoading(5);

    const rvMPID id = readMpid(reply + kReplyMpid);
    const rvMPID teamId = readMpid(reply + kReplyTeamId);
    const int32_t receivedIndex = reply[kReplyTeamIndex];
    // A re-entry needs a user to keep; without one it is a full entry.
    const bool reentry = reply[kReplyKind] == kReentry && m_pUser != nullptr;
    // The two kinds of reply count the member index differently: a received 0 is slot 0 on a
    // re-entry but slot 1 on a full entry. A received 4 is therefore the last slot in the first
    // case and refused in the second.
    const int32_t teamIndex = reentry ? receivedIndex : receivedIndex + 1;
    // Uses m_pUser without a test, so both branches call it only once a user exists. An id of zero
    // means no team and leaves the user's team untouched.
    auto joinTeam = [&](const char* name) {
        if (teamId == rvMPID{}) return;
        if (teamIndex < 0 || teamIndex >= kTeamSlots) {
            kernel::logError("[CGame::OnA2CPlayerLogin] team member index %d is outside the team.\r\n", teamIndex);
            return;
        }
        CClientTeam* team = CClientTeam::create(teamId);
        m_mapTeams[teamId] = team;
        team->setMemberCharacter(teamIndex, m_pUser);
        // A full entry passes null and leaves the name unset here; a re-entry passes the one from
        // the reply.
        if (name != nullptr) team->setTeamName(name);
        m_pUser->setTeam(team);
    };

    // A re-entry keeps the user's character with its look, stats and gold. From the player record
    // it takes only the house info, the cell and the direction; identity and team come from the
    // rest of the reply.
    if (reentry) {
        // The character under the cursor goes back to its plain look first.
        if (m_pMouseOnChar != nullptr) {
            m_pMouseOnChar->removeRenderCallback(vexel::engine::getHilightCallback());
            m_pMouseOnChar->updateHeadText();
        }
        // Cleared before the players are forgotten, so that the pointer cannot go on naming a
        // character dropped there.
        m_pMouseOnChar = nullptr;
        forgetPlayers(true);
        m_pUser->setMPID(id);
        // The map is keyed by id, so the kept character has to be entered again under the id it
        // has just been given.
        m_mapPlayers[id] = m_pUser;
        // joinTeam() returns early when there is no team or the index is out of range; without
        // this line the user would keep the team from before the connection was lost.
        m_pUser->setTeam(nullptr);
        const char* name = reinterpret_cast<const char*>(reply + kReplyTeamName);
        // At most 20 of the 21 bytes are read, the last being left for a terminator, so an
        // unterminated field cannot run into the deadline behind it.
        const std::string teamName(name, strnlen(name, kTeamNameBytes - 1));
        joinTeam(teamName.c_str());
        m_pUser->setState(kStateIdle);
        endPendingItemWork();
        if (CDlgItem::IsCreated()) CDlgItem::GetInstance()->unlockAllSlots();
        if (CDlgEquip::IsCreated()) CDlgEquip::GetInstance()->refreshAll(false);
        // When the map is still the current one, this merely shows the scene again and applies its
        // environment; nothing is read from disk by the level load.
        LoadLevel(mapId);
        m_dwHouseInfo = player.houseInfo;
        m_pUser->setGrid(player.gridX, player.gridY);
        m_pUser->setDirIndex(player.dirIndex);
        // Has to follow setGrid(), because the camera is placed from the user's position.
        placeCamera();
    } else {
        // The test is made before a user is created below, so ClearWorld() learns whether one
        // existed. An existing user is used again and takes the new record's values.
        ClearWorld(m_pUser == nullptr);
        if (m_pUser == nullptr) m_pUser = new CClientCharUser(0);
        // The reply gives the deadlines as seconds still to run, and they are stored on the clock
        // that counts from system start: at 5000 seconds, 600 left gives 5600. They must not be
        // compared with wall-clock times such as the end of the speaking ban.
        const int64_t now = localSeconds();
        m_pUser->setDeadlines(now + readLE64(reply + kReplyFirstDeadline),
                              now + readLE64(reply + kReplySecondDeadline));
        // showEntryHud() reads this stored copy through getPlayerData(), so it must be in place
        // before that call.
        CDlgEquip::GetInstance()->storePlayerData(reply + kReplyPlayer);
        CClientCharUser& user = *m_pUser;
        // The second word fills bits 32 to 63; it is widened before the shift because shifting a
        // 32-bit value by 32 is undefined.
        user.setSwitches(static_cast<uint64_t>(player.switchWord1.get()) |
                         static_cast<uint64_t>(player.switchWord2.get()) << 32);
        user.setSex(player.cSex);
        user.setJob(player.cJob);
        user.setMPID(id);
        user.setDBID(player.nDBID.get());
        user.setGMValue(static_cast<int32_t>(player.nAccountLV.get()));
        user.setHP(player.nHP);
        user.setMP(player.nMP);
        user.setReputation(player.nReputation.get());
        user.setLevel(player.Level);
        user.setParentGroup(m_pPlayerRoot.get());
        user.loadLook(player.lookSet, true);
        // The look bytes are packed lowest first: 1, 2, 3, 4 give 0x04030201. The second word
        // takes three bytes, so its top byte is zero. The casts come before the shifts, as a byte
        // of 128 or more moved up by 24 would not fit a signed int.
        user.setLook(static_cast<uint32_t>(player.look[0]) | static_cast<uint32_t>(player.look[1]) << 8 |
                         static_cast<uint32_t>(player.look[2]) << 16 | static_cast<uint32_t>(player.look[3]) << 24,
                     static_cast<uint32_t>(player.look[4]) | static_cast<uint32_t>(player.look[5]) << 8 |
                         static_cast<uint32_t>(player.look[6]) << 16);
        user.setName(std::string(player.sName, strnlen(player.sName, sizeof player.sName - 1)));
        m_mapPlayers[id] = m_pUser;
        joinTeam(nullptr);
        CDlgPet::GetInstance()->setEntryCounts(player.petCounts[0], player.petCounts[1]);
        CDlgItem::GetInstance()->setGold(static_cast<uint32_t>(player.dwGold.get()));
        view_.setWorldScene(nullptr);
        LoadLevel(mapId);
        // The user is tied to the level's grid after the load and before it is given a cell there;
        // the camera comes last, since it reads the resulting position.
        user.setLevelGrid(&m_Level);
        CDlgSamllMap::resetForEntry();
        user.setGrid(player.gridX, player.gridY);
        user.setDirIndex(player.dirIndex);
        placeCamera();
        showEntryHud(player);
        m_dwHouseInfo = player.houseInfo;
        // Leaves the user's script setup and the long chat input to EndLoading(), which does them
        // once; a re-entry does not ask for them.
        m_bAfterLoadAction = 1;
    }

    // Sent for both kinds of entry once the level is loaded and the user has its cell. For a
    // teleport that stays on the same server, TeleportTo() sends this message itself.
    sendBare(kMsgMapLoaded);
    addLoading(10);
    m_pUser->closeNPCContact();
    // Tests the reply's kind and not the reentry flag: a re-entry that ran as a full one, for want
    // of a user, still is not the character's first entry.
    if (player.enteredMark == 0 && reply[kReplyKind] != kReentry) {
        m_pUser->markFirstEntry();
        kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventFirstEntry, 0, 0);
    }
    client.ClosePrevious();
    client.Poll();
    game::teams::refreshPartyView();
    addLoading(100);
    // While a previous connection remains, the loading is not ended here and the screen stays up.
    if (client.GetPreviousConnection() == nullptr) EndLoading();
    return 0;
}

// The eye lies at the user's position minus the camera offset: an offset of -8 in height puts it 8
// above the user. The preset is set before the offset is read, so a change it makes to the offset
// counts. Without a user the camera stays where it is.
void CGame::placeCamera() {
    if (!m_pUser) return;
    const vec3 p = m_pUser->getPosition();
    m_bCameraFree = 0;
    SetCameraPreset(-1);
    view_.SetCamera(vec3(p[0] - m_vCameraOffset[0], p[1] - m_vCameraOffset[1], p[2] - m_vCameraOffset[2]), p,
                    vec3(-1.0f, -1.0f, -1.0f));
}

// --- loading ------------------------------------------------------------------

void CGame::BeginLoading(int32_t mapId) {
    // A second call during a load must not restart the bar or the start time, as when a teleport
    // opened the screen and the login reply asks for it again.
    if (CLoading::IsShow()) return;
    m_bLevelLoaded = 0;
    m_fLoadStartTime = static_cast<float>(static_cast<double>(l3Kernel_GetTimeMs()) * 0.001);
    CLoading* loading = CLoading::GetInstance();
    loading->Begin(mapId);
    loading->Show(true);
    g_IconRes.SetCursor(0);
}

void CGame::EndLoading() {
    const double now = static_cast<double>(l3Kernel_GetTimeMs()) * 0.001;
    kernel::logInfo("<LoadingConsume>[CGame::loadEnd] LoadingConsume = %f\n", now - m_fLoadStartTime);
    m_bLevelLoaded = 1;
    if (m_pUser && m_pUser->takeIntroPending())
        CPlayRes::getInstance()->AddPlay(m_pUser->GetSex() == 1 ? "cartoonplay_boy" : "cartoonplay_girl");
    if (CLoading::IsCreated()) CLoading::Hide();
    // A battle announced while the level loaded (the entry's own poll can
    // hand it on before this) hid the loading screen with the world's
    // dialogs: the load is over, and the battle's end must not show it
    // again over the world, where it would take every click.
    // (Its bit as CDlgSingleton::hideAll sets it: slot i in byte i / 8.)
    const size_t slot = static_cast<size_t>(CLoading::dlgSlot());
    // Slot 10, for example, is bit 2 of byte 1, so that byte is masked with 0xFB. The size test
    // covers a list too short to hold the slot.
    if (m_bDialogsHidden && slot / 8 < m_vHiddenDialogs.size())
        m_vHiddenDialogs[slot / 8] &= static_cast<uint8_t>(~(1u << (slot % 8)));
    g_IconRes.SetCursor(1);
    // The flag is cleared even when there is no user, so the action does not carry over to a later
    // load.
    if (m_bAfterLoadAction) {
        if (m_pUser) {
            m_pUser->luaCharInitialize();
            if (m_pUser->getGMValue() > 0) CDlgChat::GetInstance()->allowLongInput();
        }
        m_bAfterLoadAction = 0;
    }
}

// The scene loader's progress callback; data is the CGame that LoadLevel() registered. Bytes are
// gathered until they pass kLoadBytesPerStep, and then the bar moves by the number of whole steps.
void CGame::OnLevelLoadProgress(void* data, uint32_t bytes) {
    auto* world = static_cast<CGame*>(data);
    if (world == nullptr) return;
    // Summed in 64 bits: one report may be as large as a whole file.
    const int64_t counted = static_cast<int64_t>(world->m_nLoadProgress) + bytes;
    if (counted <= kLoadBytesPerStep) {
        world->m_nLoadProgress = static_cast<int32_t>(counted);
        return;
    }
    // The count starts again from zero, so what exceeds the whole steps is dropped: two and a half
    // steps' worth of bytes moves the bar by 2. A sum exactly equal to one step is still kept for
    // the next report.
    world->m_nLoadProgress = 0;
    const int64_t steps = counted / kLoadBytesPerStep;
    // Capped before the cast, so the step count fits 32 bits however large the report was.
    addLoading(static_cast<int32_t>(steps > CLoading::kMaxProgress ? CLoading::kMaxProgress : steps));
}

void CGame::LoadLevel(int32_t mapId) {
    // The view shows no world scene while the tree under the root is rebuilt. Each way out of this
    // method sets the scene again; a new early return has to do the same.
    view_.setWorldScene(nullptr);
    // The level is already built: showing its root and applying its environment is enough.
    if (mapId == m_nMapID) {
        view_.setWorldScene(m_pWorldRoot.get());
        m_pLevelEnv->Apply();
        return;
    }
    m_nMapID = mapId;
    // Stays 0 when the map is not in the level table.
    m_nLevelID = 0;
    const LevelInfo* found = g_LevelRes.findLevel(mapId);
    if (found == nullptr) {
        kernel::logError("[CGame::LoadLevle] load %d failed...\n", mapId);
        view_.setWorldScene(m_pWorldRoot.get());
        return;
    }
    const LevelInfo& level = *found;
    m_nLevelID = level.id;
    kernel::logInfo("[CGame::LoadLevel] load .lvl being (%d)\n", mapId);
    // The new scene is loaded into this same root, so the last level's nodes have to go first.
    if (m_pWorldRoot) m_pWorldRoot->removeAllChildren();
    m_pLevelEnv->Reset(m_pWorldRoot.get());
    // The fixed steps of a load add up to 90 (5, 15, 40, 20 and 10), apart from what the byte
    // count adds during the scene load.
    addLoading(5);
    m_Level.load(level.lvl.c_str(), 1);
    addLoading(15);
    kernel::logInfo("[CGame::LoadLevel] load .lvl end\n");
    // Bytes left over from the last load must not count towards this level's first step.
    m_nLoadProgress = 0;
    kernel::logInfo("[CGame::LoadLevel], load .3sg begin.\r\n");
    engine::SceneIO& loader = engine::SceneIO::getInstance();
    // The level is read here, inside this frame, so the bar can follow it
    // and the user stands on a built scene when the load returns.
    const bool async = kernel::l3Kernel_SetAsyncLoading(false);
    loader.setProgressCallback(&CGame::OnLevelLoadProgress, this);
    if (m_pWorldRoot) loader.loadScene(&view_, level.tree.c_str(), m_pWorldRoot.get());
    // The loader holds a pointer to this object, so the callback is taken off as soon as the load
    // returns.
    loader.setProgressCallback(nullptr, nullptr);
    // Puts back the mode that was in force before, which the first call returned.
    kernel::l3Kernel_SetAsyncLoading(async);
    m_strLevelName = level.name;
    addLoading(40);
    kernel::logInfo("[CGame::LoadLevel], load .3sg end.\r\n");
    game::maps::showLevel(level.minimap.c_str(), m_strLevelName.c_str(), m_Level.getGridWidth(),
                          m_Level.getGridHeight());
    addLoading(20);
    // The first reset worked on the emptied root; this one runs on the root with the new scene
    // under it, before the environment is applied.
    m_pLevelEnv->Reset(m_pWorldRoot.get());
    m_pLevelEnv->Apply();
    addLoading(10);
    view_.setWorldScene(m_pWorldRoot.get());
}

// --- teleport -----------------------------------------------------------------

void CGame::TeleportTo(int32_t mapId, int32_t column, int32_t row, uint32_t serverAddress, uint16_t serverPort) {
    // A move within the current map shows no loading screen.
    if (mapId != m_nMapID) BeginLoading(mapId);
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // An address other than zero means the destination is on another game server. The connection
    // is tried before the level is touched, so a failure leaves the present map in place, with the
    // loading closed and the error box open.
    if (serverAddress != 0) {
        char host[32] = {};
        netio::NetTCP::addrToString(serverAddress, host, sizeof host);
        client.gameHost = host;
        client.gamePort = serverPort;
        if (!client.ConnectToServer(kConnectGame, 0)) {
            EndLoading();
            showConnectError();
            return;
        }
    }
    // Map 0 skips the level and the move, leaving the connection or the reply to the server.
    if (mapId != 0 && m_pUser) {
        LoadLevel(mapId);
        m_pUser->setLevelGrid(&m_Level);
        m_pUser->setGrid(column, row);
        m_pUser->stopMove();
        // The camera looks at a point 1 above the user's position. The eye is set back from that
        // point by the offset times the zoom: an offset of 4 at zoom 0.5 moves it by 2.
        vec3 target = m_pUser->getPosition();
        target[1] += 1.0f;
        const vec3 eye(target[0] - m_vCameraOffset[0] * m_fCameraZoom, target[1] - m_vCameraOffset[1] * m_fCameraZoom,
                       target[2] - m_vCameraOffset[2] * m_fCameraZoom);
        view_.SetCamera(eye, target, vec3(0.0f, 1.0f, 0.0f));
        kernel::ScriptEventMgr::getInstance().postCustomEvent(kScriptEventTeleported, column, row);
    }
    // Without a change of server the teleport ends here. With one, the loading screen stays up and
    // OnA2CPlayerLogin() goes on from there: it sends the map-loaded message and ends the loading.
    if (serverAddress == 0) {
        sendBare(kMsgMapLoaded);
        EndLoading();
    }
}

int32_t CGame::OnA2CTeleport(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kTeleportReplySize) {
        kernel::logError("[CGame::OnA2CTeleport] a teleport reply of %u bytes is refused.\r\n", length);
        return -1;
    }
    m_bLButtonHold = 0;
    m_TeleportDest.mapId = static_cast<int32_t>(netio::getLE32(message + 2));
    m_TeleportDest.gridX = static_cast<int32_t>(netio::getLE32(message + 6));
    // The row is at 14, not directly behind the column at 6; bytes 10 to 13 are not read.
    m_TeleportDest.gridY = static_cast<int32_t>(netio::getLE32(message + 14));
    m_dwHouseInfo = netio::getLE32(message + 18);
    m_TeleportDest.serverAddress = netio::getLE32(message + 22);
    m_TeleportDest.serverPort = netio::getLE16(message + 26);
    // A teleport does not interrupt a battle. The destination is already stored above, so the flag
    // is enough to find it later; the kind, and with it the effect, is not kept.
    if (CBattle::current() != nullptr) {
        theBattle().clearPenaltyWait();
        m_bTeleportPending = 1;
        return 0;
    }
    // Closed, not only hidden: the action it waited for ends with it.
    if (DlgWait::IsShow()) DlgWait::GetInstance()->Stop();
    // The kind decides whether an effect plays first: 5, 10, 13 and 15 wait 1 second, 12 waits
    // 1.5, and other values teleport at once.
    const uint8_t kind = message[28];
    const char* effect = nullptr;
    float delay = 0.0f;
    if (kind == 5 || kind == 10 || kind == 13 || kind == 15) {
        effect = "teleport";
        delay = 1.0f;
    } else if (kind == 12) {
        effect = "chuansong01";
        delay = 1.5f;
    }
    // The effect is tied to the user's transform, so without a user the teleport also happens at
    // once.
    if (effect == nullptr || m_pUser == nullptr) {
        TeleportTo(m_TeleportDest.mapId, m_TeleportDest.gridX, m_TeleportDest.gridY, m_TeleportDest.serverAddress,
                   m_TeleportDest.serverPort);
        return 0;
    }
    m_pUser->setState(kStateIdle);
    // The move itself is put off by the delay; the destination waits in m_TeleportDest, and the
    // effect's handle is kept in m_nTeleportEffect.
    SetPendingAction(kTeleport, delay);
    m_nTeleportEffect = g_EffectRes.AddEffect(effect, vec3(0.0f, 0.0f, 0.0f), m_pUser->getEffectScale(),
                                              m_pUser->GetTransform(), nullptr);
    return 0;
}

// --- the connection ------------------------------------------------------------

void CGame::OnConnectionLost() {
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // Both the current and the previous connection are dropped before a new one is tried.
    client.Disconnect();
    client.ClosePrevious();
    if (!m_bCanReconnect) {
        showConnectError();
        return;
    }
    client.ConnectToServer(kConnectGame, 1);
    ++m_nReconnectCount;
    // The attempt that reaches the limit is still made, and it is the next loss that shows the
    // error box. With a limit of 3, the third loss still connects and the fourth does not. A login
    // reply resets both count and flag.
    if (m_nReconnectCount >= kMaxReconnects) m_bCanReconnect = 0;
    kernel::logInfo("NetError..Attemp to reconnect to server (%d/%d)\r\n", m_nReconnectCount, kMaxReconnects);
    game::ShowHintM("NET_RECONNECT", m_nReconnectCount, kMaxReconnects);
}

int32_t CGame::OnA2CPlayerConnect(netio::NetInfo* connection, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 10) {
        kernel::logError("[CGame::OnA2CPlayerConnect] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // The stamp serves twice: as the start time for the ping and as the connection's receiving
    // key. The ping is subtracted in 32 unsigned bits, so it survives the clock's wrap: a stamp of
    // 0xFFFFFFF0 and a time of 0x10 give 32 ms.
    const uint32_t stamp = netio::getLE32(message + 2);
    const int32_t load = static_cast<int32_t>(netio::getLE32(message + 6));
    kernel::logInfo("[CGame::OnA2CPlayerConnect] Ping = %d, Load = %d.\r\n",
                    static_cast<int32_t>(static_cast<uint32_t>(l3Kernel_GetTimeMs()) - stamp), load);
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    client.serverKey = stamp;
    if (connection != nullptr) {
        client.keyConnection = connection->_id;
        connection->_nRecvKey = stamp;
    }
    return 0;
}

int32_t CGame::OnA2CPlayerSelect(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 16) {
        kernel::logError("[CGame::OnA2CPlayerSelect] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    char host[32] = {};
    netio::NetTCP::addrToString(netio::getLE32(message + 2), host, sizeof host);
    client.selectHost = host;
    client.selectPort = netio::getLE16(message + 6);
    client.mpidSM = rvMPID(netio::getLE32(message + 8), netio::getLE32(message + 12));
    // The battle belongs to the game server being left, so it ends before the connection to the
    // select server is made.
    endRunningBattle();
    client.ConnectToServer(kConnectSelect, 0);
    return 0;
}

int32_t CGame::OnA2CRenameResult(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 3) {
        kernel::logError("[CGame::OnA2CRenameResult] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    static const char* const kTexts[] = {"RENAME_OK", "RENAME_NAME_EXIST", "RENAME_NAME_INVALID", "RENAME_UNKNOWN"};
    // The result byte is the index into the texts; 4 and above show no hint, and the record still
    // counts as handled.
    if (message[2] < 4) game::ShowHint(kTexts[message[2]]);
    return 0;
}

// The HUD of a full entry: the portrait's HP and MP bars against the
// script data's maxima, its model and level; the switch boxes unticked (the
// record's switch bytes do not tick them); the user's mark on the small
// map; the toolbar's guild button while the guild dialog holds a guild.
void CGame::showEntryHud(const tarrow::PlayerData& player) {
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    if (m_pUser != nullptr) {
        // The maxima come from the user's script data, made here when the
        // scripts have not made it yet, and brought up to the player record
        // the entry stored: before that they still hold the last
        // character's values, or nothing at all.
        if (!m_pUser->hasDataExt()) m_pUser->getLuaUserOnline();
        m_pUser->updateDataExt(CDlgEquip::GetInstance()->getPlayerData());
        // The maxima are read after the update above, so that the bars compare the new HP and MP
        // with the same character's limits.
        setPortraitHP(int32_t(player.nHP), m_pUser->getDataExtValue("_nHPMax"));
        setPortraitMP(int32_t(player.nMP), m_pUser->getDataExtValue("_nMPMax"));
    }
    portrait->UpdatePortrait();
    portrait->SetLevel(player.Level);
    CDlgSwitch::GetInstance()->UncheckAll();
    // The small map was reset earlier in the entry, before the user was given its cell, so the
    // mark is added afresh here.
    if (m_pUser != nullptr) CDlgSamllMap::GetInstance()->AddCharDot(m_pUser);
    // The toolbar may have no such button, in which case nothing is shown or hidden.
    if (vexel::engine::GUI_button* guild = CDlgMainToolbar::GetInstance()->button(CDlgMainToolbar::kGuild))
        guild->setShow(CDlgGuild::userHasGuild());
}
