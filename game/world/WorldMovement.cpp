// The user's walks by path search (to a cell, to a character, to join a
// fight), the marker at the destination, the camera that follows the user
// at an offset and keeps out of walls, and the server's records that move
// characters and pets or end an NPC service.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/models/RayQuery.h"
#include "engine/scene/files/SceneIO.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/characters/ClientTeam.h"
#include "game/data/GameClock.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgWait.h"
#include "game/world/Game.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/data/ScriptCalls.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/runtime/Log.h"
#include "kernel/math/LineBox.h"
#include "netio/Wire.h"
#include <tinyxml.h>

using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::kernel::logWarning;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

namespace {

using game::records::readFloat;
using game::records::readInt;
using game::records::readMpid;

// The action code permitWalk() looks up against the user's present state.
constexpr int32_t kActionWalk = 2;
constexpr int32_t kStateFighting = 6;
constexpr int32_t kCharacterStop = 4;
// moveToChar() searches with this limit; MoveTo() takes its limit from the caller.
constexpr int32_t kOtherSearchLimit = 200;
// Reach handed to isGridNear(): within it the join message goes out at once, beyond it the user
// first walks to the player.
constexpr int32_t kJoinFightCells = 10;
// Arrival action stored with the pending target when joinFight() has to walk first.
constexpr int32_t kArriveJoinFight = 18;
// Height above the user's position at which the camera aims, before kCameraRaise and
// m_fCameraHeight are added.
constexpr float kLookAtRaise = 1.0f;
constexpr float kCameraRaise = 0.3f;
constexpr float kWallGap = 0.25f;
constexpr float kFloorGap = 0.3f;
// Lower zoom limit, and also the distance below which placeCamera() counts the eye as too near
// behind a wall.
constexpr float kNearestEye = 3.5f;
constexpr float kFarthestEye = 10.0f;
// The smallest record lengths reach to the end of the last field read: a move's row is the four
// bytes from 15, so 19; a pet move's last field is byte 22, so 23.
constexpr uint32_t kMoveBytes = 19;
constexpr uint32_t kMoveStateBytes = 15;
constexpr uint32_t kPointFixBytes = 22;
constexpr uint32_t kPetMoveBytes = 23;
// A move state record with this mode byte is dropped before its player is even looked up.
constexpr uint8_t kNotAMoveState = 100;
constexpr uint32_t kTeleportBookItem = 20000;


// True as well when there is no user; the walking methods have already refused that case through
// permitWalk().
bool mayWalkAlone() {
    const CClientCharUser* user = worldUser();
    return user == nullptr || user->canWalk(nullptr);
}

void clearAutoWalk(bool notify) { CDlgMap::clearClickMoving(notify); }

// The movement handlers compare this with 1 and leave such a character's place alone.
uint8_t battleFlag(const CClientCharBase* character) { return theBattle().worldCharFlag(character); }

// Logs and gives -1, so that a handler can refuse a record in one return statement. A null message
// comes here too, with whatever length was passed.
int32_t refuseShort(const char* where, uint32_t length, uint32_t needed) {
    logError("[%s] a record of %u bytes is shorter than its %u bytes.\r\n", where, length, needed);
    return -1;
}

float lengthOf(const vec3& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The nearest hit of the segment from `from` to `to` against the scene
// under root.
bool segmentHit(vexel::engine::Node* root, const vec3& from, const vec3& to, vec3& point, vec3& normal) {
    // Without a scene nothing is in the way, so the camera keeps its wished place and a cursor
    // walk finds no destination.
    if (root == nullptr) return false;
    const float origin[3] = {from[0], from[1], from[2]};
    // The whole difference between the two points, not a unit vector: from (0,10,0) to (0,-40,0)
    // gives (0,-50,0).
    const float along[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    float hit[3] = {}, facing[3] = {};
    // On a miss point and normal stay as they were, so callers may read them only after true.
    if (vexel::engine::collideRayDir(root, origin, along, hit, facing, nullptr, 1) < 1) return false;
    point = vec3(hit[0], hit[1], hit[2]);
    normal = vec3(facing[0], facing[1], facing[2]);
    return true;
}

}  // namespace

// Checks cells taken from a record before they reach the level or a character. The first bad cell
// is logged and refuses the whole record, so callers must call this before they change anything.
bool game::records::cellsOnGrid(const CLevel& level, const char* where, std::initializer_list<RecordCell> cells) {
    for (const RecordCell& cell : cells) {
        // Cells count from 0: on a grid 100 wide, column 99 passes and 100 is refused.
        if (cell.column >= 0 && cell.row >= 0 && cell.column < level.getGridWidth() &&
            cell.row < level.getGridHeight())
            continue;
        logError("[%s] the cell (%d,%d) is off the level's %d x %d grid; the record is refused.\r\n", where,
                 cell.column, cell.row, level.getGridWidth(), level.getGridHeight());
        return false;
    }
    return true;
}

// The state the user takes for a walk; 0 when it may not walk.
int32_t CGame::permitWalk() const {
    if (m_pUser == nullptr) return 0;
    // One value answers two questions: 0 forbids the walk, anything else is the state that
    // MoveTo() then sets.
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, m_pUser->getState(), kActionWalk);
}

// Starts a walk to a cell. It is refused without a user, in a state that forbids walking, during a
// battle, while an action is pending or when the user may not walk by itself. True means that the
// walk was set up; the path's length is not looked at.
bool CGame::MoveTo(int32_t column, int32_t row, int32_t stopDistance, int32_t searchLimit, bool notify) {
    const int32_t state = permitWalk();
    if (state == 0 || CBattle::current() != nullptr || m_nPendingAction != kNoAction || !mayWalkAlone()) return false;
    // A cell outside the level is pulled to its edge instead of refused: column 150 on a grid 100
    // wide becomes 99, column -3 becomes 0.
    column = std::max(0, std::min(column, m_Level.getGridWidth() - 1));
    row = std::max(0, std::min(row, m_Level.getGridHeight() - 1));
    float x = 0.0f, y = 0.0f, z = 0.0f;
    m_Level.MapGrid2World(column, row, x, y, z);
    // The limit is set through a static call, so it is set again before each search; otherwise the
    // last walk's limit would apply.
    CLevel::setSearchLimit(searchLimit);
    const vec3& from = m_pUser->getPosition();
    // The search's list is shared by every level: the walk gets a copy.
    m_pUser->setPath(std::vector<GridCell>(m_Level.findPath(from[0], from[2], x, z, stopDistance)));
    // This walk replaces one toward a character: that character's target
    // would stop it near him and act on him.
    m_pUser->setPendingTarget(nullptr, 0);
    showTargetMark(vec3(x, y, z));
    m_pUser->setState(state);
    clearAutoWalk(notify);
    logInfo("[CGame::MoveTo(int nGridX = %d, int nGridZ = %d, int nDistance = %d, int nLimit = %d)]\r\n", column,
            row, stopDistance, searchLimit);
    return true;
}

// Walks toward a character, or with a null target to the point under the cursor, and stores what
// to do on arrival. checkTeam is false when the caller has already asked mayWalkAlone(), as
// joinFight() does.
void CGame::moveToChar(CClientCharBase* target, int32_t arrivalAction, bool checkTeam) {
    if (permitWalk() == 0 || m_nPendingAction != kNoAction) return;
    if (checkTeam && !mayWalkAlone()) return;
    vec3 destination;
    if (target != nullptr) {
        // The target's position at this moment; the path is not searched again here if it moves
        // on.
        destination = target->getPosition();
    } else {
        // The point of the world's scene under the cursor; none, no walk.
        const PickRay& ray = view_.getPickRay();
        // The far end of the cursor's ray: origin (0,10,0), direction (0,-1,0) and length 50 give
        // (0,-40,0).
        const vec3 end(ray.origin[0] + ray.direction[0] * ray.length, ray.origin[1] + ray.direction[1] * ray.length,
                       ray.origin[2] + ray.direction[2] * ray.length);
        // Needed for the call; the walk uses just the hit point.
        vec3 normal;
        if (!segmentHit(m_pWorldRoot.get(), ray.origin, end, destination, normal)) return;
    }
    // Distance at which the search may stop short of the destination. An NPC brings its own
    // contact range, so that the user ends close enough to deal with it.
    int32_t stop = kCharacterStop;
    if (target != nullptr && target->GetCharType() == CHARTYPE_NPC)
        stop = static_cast<const CClientCharNPC*>(target)->getContactRange();
    CLevel::setSearchLimit(kOtherSearchLimit);
    const vec3& from = m_pUser->getPosition();
    m_pUser->setPath(
        std::vector<GridCell>(m_Level.findPath(from[0], from[2], destination[0], destination[2], stop)));
    showTargetMark(destination);
    // A null target replaces an earlier one here, so a cursor walk does not end by acting on the
    // character of the previous walk.
    m_pUser->setPendingTarget(target, arrivalAction);
    clearAutoWalk(true);
}

// Joins a player's fight at once when near, or walks there first with kArriveJoinFight as the
// arrival action. The result is also true when the player is too far and the user may not walk by
// itself; false means that the fight could not be joined at all.
bool CGame::joinFight(CClientCharBase* player) {
    if (player == nullptr || m_pUser == nullptr || player->getState() != kStateFighting) return false;
    // In a team the leader stands for the fight; a player without a team passes.
    if (player->GetTeam() != nullptr && !player->isTeamLeader()) return false;
    if (m_pUser->getState() != kStateIdle) {
        game::ShowHint("PLAYER_NOT_IDLE");
        return false;
    }
    // The message is 10 bytes, little-endian: its id in bytes 0 and 1, the player's Key in 2 to 5
    // and Index in 6 to 9.
    if (m_pUser->isGridNear(player, kJoinFightCells)) {
        uint8_t message[10] = {};
        vexel::netio::putLE16(message, kMsgJoinFight);
        vexel::netio::putLE32(message + 2, player->MPID().Key);
        vexel::netio::putLE32(message + 6, player->MPID().Index);
        CClientNetIO_M::GetInstance().Send(message, sizeof message);
        // The user stands still after asking, and a map walk in progress is dropped, so neither
        // carries it away from the fight.
        m_pUser->stopMove();
        clearAutoWalk(true);
    } else if (mayWalkAlone()) {
        moveToChar(player, kArriveJoinFight, false);
    }
    return true;
}

// --- target marker -----------------------------------------------------------------

void CGame::showTargetMark(const vec3& position) {
    // The marker is built once, at the first walk, and then reused. If its node can't be created,
    // nothing is shown and the next walk tries again.
    if (!m_pTargetMarker) {
        auto marker = createAs<vexel::engine::Ntransform>("Ntransform");
        if (!marker) return;
        TiXmlElement element("node");
        element.SetAttribute("file", "/data/effect/jiantou/target.keyframe");
        element.SetAttribute("class", "Nkeyframe");
        vexel::engine::Node* effect =
            vexel::engine::SceneIO::getInstance().load(&view_, &element, "", marker.get());
        // The cast gives null both for a failed load and for a node that can't be animated; the
        // marker then has no running animation.
        if (auto* animated = dynamic_cast<vexel::engine::ICharacter*>(effect)) animated->doCycle(0, 1.0f, 0.0f);
        m_pTargetMarker = marker.get();
    }
    vexel::math::mat44 place;
    place.setIdentity();
    place.MakeTranslation(position[0], position[1], position[2]);
    static_cast<vexel::engine::Ntransform*>(m_pTargetMarker.get())->setLocalMatrix(place);
    // m_bTargetMarker tells whether the marker is in the scene. A second walk while it still shows
    // must just move it and restart its time, not add the node again.
    if (!m_bTargetMarker && m_pWorldRoot) m_pWorldRoot->addChild(m_pTargetMarker.get());
    m_bTargetMarker = 1;
    m_fTargetMarkerTime = kMarkerSeconds;
}

// Counts down the time that showTargetMark() set. At zero the marker leaves the scene but the node
// is kept for the next walk.
void CGame::updateTargetMark(float dt) {
    if (!m_bTargetMarker) return;
    m_fTargetMarkerTime -= dt;
    if (m_fTargetMarkerTime > 0.0f) return;
    if (m_pWorldRoot && m_pTargetMarker) m_pWorldRoot->removeChild(m_pTargetMarker.get());
    m_bTargetMarker = 0;
}

// --- camera ------------------------------------------------------------------------

void CGame::updateFollowCamera() {
    // Recomputes the view from the user's position and the stored offset.
    if (m_pUser == nullptr) return;
    vec3 lookAt = m_pUser->getPosition();
    lookAt[1] += kLookAtRaise;
    vec3 eye;
    // placeCamera() gets its own copy of lookAt, so its raises do not come back. It must run
    // before the next line, because it sets m_fCameraHeight.
    placeCamera(lookAt, eye);
    // Repeats the raises made inside placeCamera(), so that the view aims at the point the eye was
    // placed from: for a user at height 0 that is 1.3 plus the extra height.
    lookAt[1] += kCameraRaise + m_fCameraHeight;
    view_.SetCamera(eye, lookAt, vec3(0.0f, 1.0f, 0.0f));
}

// Changes the length of the camera's offset and keeps its direction. A battle has its own camera
// and takes the step instead.
void CGame::zoomCamera(int32_t delta) {
    if (CBattle::current() != nullptr) {
        theBattle().zoomCamera(delta);
        return;
    }
    if (userCameraSetting() == 0) return;
    const vec3 offset(m_vCameraOffset[0], m_vCameraOffset[1], m_vCameraOffset[2]);
    const float length = lengthOf(offset);
    // An offset without length has no direction to scale, and the division below would fail.
    if (length <= 0.0f) return;
    // Each step is a tenth of the present length: 5.0 with delta 2 gives 6.0. A delta of -10 or
    // less would give zero or a negative length; the clamp turns that into 3.5.
    float wanted = length * (1.0f + 0.1f * static_cast<float>(delta));
    wanted = std::max(kNearestEye, std::min(wanted, kFarthestEye));
    for (int i = 0; i < 3; ++i) m_vCameraOffset[i] = offset[i] / length * wanted;
    updateFollowCamera();
}

// Finds the eye for a look-at point. The offset points from the eye to that point, so it is
// subtracted. Walls are tried first, the floor just when no wall was hit, and m_fCameraHeight is
// left for updateFollowCamera().
void CGame::placeCamera(vec3 lookAt, vec3& eye) {
    lookAt[1] += kCameraRaise;
    // Cleared on each call, so that the raise from an earlier wall ends once the view is free
    // again.
    m_fCameraHeight = 0.0f;
    const vec3 offset(m_vCameraOffset[0], m_vCameraOffset[1], m_vCameraOffset[2]);
    eye = vec3(lookAt[0] - offset[0], lookAt[1] - offset[1], lookAt[2] - offset[2]);
    vexel::engine::Node* root = m_pWorldRoot.get();
    vec3 point, normal;
    if (segmentHit(root, lookAt, eye, point, normal)) {
        // The eye moves to the wall and then off it along the normal, so that it does not lie in
        // the surface.
        eye = vec3(point[0] + normal[0] * kWallGap, point[1] + normal[1] * kWallGap, point[2] + normal[2] * kWallGap);
        const float distance = lengthOf(vec3(eye[0] - lookAt[0], eye[1] - lookAt[1], eye[2] - lookAt[2]));
        if (distance < kNearestEye) {
            // Too near behind a wall: look from above it.
            m_fCameraHeight = (kNearestEye - distance) * 2.0f;
            lookAt[1] += m_fCameraHeight;
            eye = vec3(lookAt[0] - offset[0], lookAt[1] - offset[1], lookAt[2] - offset[2]);
            // The raised line of sight may meet another wall; then the eye stops there, and this
            // time its distance is not tested.
            if (segmentHit(root, lookAt, eye, point, normal))
                eye = vec3(point[0] + normal[0] * kWallGap, point[1] + normal[1] * kWallGap,
                           point[2] + normal[2] * kWallGap);
        }
        return;
    }
    // With a free line of sight the eye may still sit just above the ground. A short probe of 0.3
    // downward finds that and lifts the eye to 0.3 off the surface.
    const vec3 below(eye[0], eye[1] - kFloorGap, eye[2]);
    if (segmentHit(root, eye, below, point, normal))
        eye = vec3(point[0] + normal[0] * kFloorGap, point[1] + normal[1] * kFloorGap, point[2] + normal[2] * kFloorGap);
}

// Turns the offset so that the camera looks along the user's facing. It changes just the offset;
// the view follows at the next updateFollowCamera().
void CGame::alignCameraToFacing(bool keepLength) {
    if (m_pUser == nullptr) return;
    const vec3& facing = m_pUser->getFaceDir();
    // Here the whole offset, height included, becomes the facing scaled to the old length.
    if (!keepLength) {
        const float length = lengthOf(vec3(m_vCameraOffset[0], m_vCameraOffset[1], m_vCameraOffset[2]));
        for (int i = 0; i < 3; ++i) m_vCameraOffset[i] = facing[i] * length;
        return;
    }
    // The ratio below divides by this component; a facing without it leaves the offset as it is.
    if (facing[2] == 0.0f) return;
    // The horizontal part turns onto the facing; its length and the height
    // stay.
    const float horizontal = std::sqrt(m_vCameraOffset[0] * m_vCameraOffset[0] + m_vCameraOffset[2] * m_vCameraOffset[2]);
    // Offset (3,-2,4) has the horizontal length 5. Facing (0.6,0,-0.8) gives ratio -0.75 and z = 5
    // / 1.25 = 4, negated to -4; x is then -4 * -0.75 = 3, so the offset becomes (3,-2,-4).
    const float ratio = facing[0] / facing[2];
    float z = horizontal / std::sqrt(1.0f + ratio * ratio);
    // The square root loses the sign, which has to come from the facing, or the camera would look
    // the opposite way.
    if (facing[2] < 0.0f) z = -z;
    m_vCameraOffset[2] = z;
    m_vCameraOffset[0] = z * ratio;
}

// Tells whether the user may use the book and fills text with a message for either answer. Without
// a user, text is not touched.
bool CGame::checkTeleportBook(std::string& text) {
    if (m_pUser == nullptr) return false;
    if (m_pUser->getState() != kStateIdle) {
        text = g_StringRes.GetString("STRING_BOOK_TELEPORT_NOT_IDLE");
        return false;
    }
    if (m_pUser->GetTeam() != nullptr && !m_pUser->isTeamLeader()) {
        text = g_StringRes.GetString("STRING_BOOK_TELEPORT_NOT_CAPTAIN");
        return false;
    }
    // Kept in a member, so the cost outlives this call.
    m_nTeleportBookCost = CDlgLogBook::GetInstance()->getCrystalCount();
    const int32_t carried = CDlgItem::GetInstance()->countItem(kTeleportBookItem);
    // The second test matters at a cost of 0: carrying none would satisfy 0 >= 0, yet at least one
    // item is required.
    const bool may = carried >= m_nTeleportBookCost && carried != 0;
    std::string formatted;
    const game::FormatArg args[] = {game::FormatArg(m_nTeleportBookCost)};
    const char* key = may ? "STRING_BOOK_TELEPORT_NOT_ITEM" : "STRING_BOOK_TELEPORT_HAVE_ITEM";
    // If the table's text can't be formatted, text keeps what the caller had in it.
    if (game::formatChecked(g_StringRes.GetString(key), args, 512, formatted) == game::FormatResult::Ok)
        text = formatted;
    return may;
}

// --- the server's movement records ----------------------------------------------

int32_t CGame::OnA2COtherMove(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The id starts at byte 2, the destination's column at 11 and its row at 15.
    if (message == nullptr || length < kMoveBytes) return refuseShort("CGame::OnA2COtherMove", length, kMoveBytes);
    const rvMPID id = readMpid(message + 2);
    // The user walks by its own path, so the server's echo of that walk is not applied to it.
    if (m_pUser != nullptr && m_pUser->MPID() == id) return 0;
    CClientCharBase* player = FindPlayer(id);
    if (player == nullptr) {
        logWarning("[CGame::OnA2COtherMove]Can't find player: %u\n", id.Key);
        return 0;
    }
    // The world must not move a character that the battle holds.
    if (battleFlag(player) == 1) {
        logWarning("[CGame::OnA2CMove]\xca\xd5\xb5\xbd\xd3\xc3\xbb\xa7\xd2\xc6\xb6\xaf\xcf\xfb\xcf\xa2\r\n");
        return -1;
    }
    if (!game::records::cellsOnGrid(m_Level, "CGame::OnA2COtherMove", {{readInt(message + 11), readInt(message + 15)}}))
        return -1;
    player->moveToGrid(readInt(message + 11), readInt(message + 15));
    return 0;
}

// Sets how a player moves and how fast. In a team the change goes to the whole team, otherwise to
// the player alone.
int32_t CGame::OnA2CPlayerMoveState(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kMoveStateBytes)
        return refuseShort("CGame::OnA2CPlayerMoveState", length, kMoveStateBytes);
    const uint8_t mode = message[10];
    if (mode == kNotAMoveState) return 0;
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr) return 0;
    const float speed = readFloat(message + 11);
    if (CClientTeam* team = player->GetTeam()) {
        team->applyMoveState(mode, speed);
        rvMPID leader;
        // The camera turns when the user itself leads the team (place 0) and the mode is 2; a user
        // without a team gets it for each mode that is applied.
        if (mode == 2 && m_pUser != nullptr && team->memberAt(0, leader) && leader == m_pUser->MPID())
            alignCameraToFacing(false);
        return 0;
    }
    // The walk in progress ends before the new mode and speed are set.
    player->stopMove();
    // A mode other than 1 counts as 2, so no unknown value reaches the character.
    const uint32_t moveMode = mode == 1 ? 1 : 2;
    player->setMoveMode(moveMode);
    player->setSpeed(speed, moveMode);
    if (player == m_pUser) alignCameraToFacing(false);
    return 0;
}

// Puts a player onto the cell the server names and stops it there. For the user, an NPC dialog is
// closed if the new place is out of that NPC's reach.
int32_t CGame::OnA2CPlayerPointFix(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kPointFixBytes)
        return refuseShort("CGame::OnA2CPlayerPointFix", length, kPointFixBytes);
    CClientCharBase* player = FindPlayer(readMpid(message + 2));
    if (player == nullptr || battleFlag(player) == 1) return 0;
    // Entering a battle: the battle places the user.
    if (player == m_pUser && m_nPendingAction == kBattleStart) return 0;
    if (!game::records::cellsOnGrid(m_Level, "CGame::OnA2CPlayerPointFix",
                                    {{readInt(message + 10), readInt(message + 14)}}))
        return -1;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    m_Level.MapGrid2World(readInt(message + 10), readInt(message + 14), x, y, z);
    // The cell gives x and z; the height comes from the record's own float at byte 18, not from
    // the y of MapGrid2World().
    player->setWorldPos(vec3(x, readFloat(message + 18), z));
    player->stopMove();
    if (player != m_pUser) return 0;
    // An empty id means that the user is in contact with no NPC, so nothing needs closing.
    if (m_pUser->getContactNPC() == rvMPID()) return 0;
    if (m_pUser->isInContactRange(m_pUser->getContactNPC())) return 0;
    if (CDlgNPC::IsShow()) {
        m_pUser->closeNPCContact();
        CDlgNPC::hideKeepingContactIfCreated();
    }
    return 0;
}

// Byte 22 selects between two uses: 1 sets where the pet follows its owner, another value starts
// action 1 on the shown pet.
int32_t CGame::OnA2CPetMove(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kPetMoveBytes)
        return refuseShort("CGame::OnA2CPetMove", length, kPetMoveBytes);
    CClientCharBase* owner = FindPlayer(readMpid(message + 2));
    if (owner == nullptr) {
        logWarning("[CGame::OnA2CPetMove]: \xb4\xf2\xb2\xbb\xb5\xbd\xcd\xe6\xbc\xd2 \r\n");
        return 0;
    }
    if (message[22] == 1) {
        // The two offsets are the integers at bytes 10 and 18; the middle component is passed as
        // 0.
        owner->setFollowOffset(readInt(message + 10), 0, readInt(message + 18));
        return 0;
    }
    // While the owner rides, the pet's action is left alone.
    if (CClientCharBase* pet = owner->getShownPet(); pet != nullptr && !owner->isRiding()) pet->setAction(1, false);
    return 0;
}

namespace {

// For dialogs with a static Hide(). Those closed below through Show(false, true) need their
// instance, which is fetched just when the dialog is showing.
template <class Dialog>
void hideIfShown() {
    if (Dialog::IsShow()) Dialog::Hide();
}

}  // namespace

// The end of an NPC service (the can-move reply, and the server's refusal
// of an action for want of MP): every dialog of a service closes, the mail
// dialogs refresh, and a crafting window stops after the item it is making.
void CGame::releaseBusyDialogs() {
    hideIfShown<CDlgTradePlayer>();
    if (CDlgTradeNPC::IsShow()) CDlgTradeNPC::GetInstance()->Show(false, true);
    if (CDlgTradeNPCFix::IsShow()) CDlgTradeNPCFix::GetInstance()->Show(false, true);
    hideIfShown<CDlgBank>();
    hideIfShown<CDlgNPC>();
    hideIfShown<CDlgQuest>();
    if (DlgGamable::IsShow()) DlgGamable::GetInstance()->Show(false, true);
    hideIfShown<DlgTradeGlassball>();
    if (CDlgCompositeBox::IsShow()) CDlgCompositeBox::GetInstance()->Show(false, true);
    if (CDlgGemRemove::IsShow()) CDlgGemRemove::GetInstance()->Show(false, true);
    hideIfShown<CDlgWeddingTimeTable>();
    hideIfShown<CDlgWeddingGuest>();
    hideIfShown<CDlgTeachSkills>();
    hideIfShown<CDlgTeachRecipes>();
    // The pet page closes too, unless the scripts keep it open.
    if (CDlgPet::IsShow() && !getDlgControl_Pet()) CDlgPet::Hide();
    // The mailbox stays and only ends the contact on the next hide of
    // either tab.
    if (CDlgMailInbox::IsCreated()) CDlgMailInbox::GetInstance()->hideForSwitch(false);
    if (CDlgMailSend::IsCreated()) CDlgMailSend::GetInstance()->hideForSwitch(false);
    // Marked rather than hidden, so the item in work can be finished.
    if (CDlgManufacture::IsCreated()) CDlgManufacture::GetInstance()->markForClosing();
}

// Gives the user back its freedom after a service. No byte of the record is read, so its length
// needs no check.
int32_t CGame::OnA2CPlayerCanMove(vexel::netio::NetInfo*, const uint8_t*, uint32_t) {
    releaseBusyDialogs();
    if (m_pUser != nullptr) {
        // Follows the closing of the dialogs, so idle and no contact are the last values set here.
        m_pUser->setState(kStateIdle);
        m_pUser->setContactNPC(rvMPID(), 0);
        m_pUser->setAction(0, false);
    }
    if (DlgWait::IsShow()) DlgWait::Hide();
    // The battle's ending waits for this after a death-penalty question.
    theBattle().clearPenaltyWait();
    return 0;
}
