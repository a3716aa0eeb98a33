// The teams' records: creation, membership, departures, names, the
// members' hit points and team notices. The world keeps one team object per
// known team (made by the team library), joins the characters in view to
// them and refreshes the user's party view.
#include <string>

#include "game/app/GameTables.h"
#include "game/app/ResultCodes.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/world/TeamSlots.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using namespace vexel;
using game::records::readInt;
using game::records::readMpid;
using kernel::rvMPID;

namespace {

// Sizes follow from a 2-byte record id and 8 bytes for a player or team id: 2 + 8 + 8 = 18 here.
// The handlers read at the fixed offsets that result, 2 for the first id and 10 for the second.
constexpr uint32_t kCreateSize = 18;     // id, leader, team
constexpr uint32_t kInfoSize = 20;       // id, member, team, index, joined flag
constexpr uint32_t kAddSize = 21;        // id, team, member, 2 unused, joined flag
constexpr uint32_t kLeaveSize = 19;      // id, team, member, index
constexpr uint32_t kNameHead = 10;       // id, team, then the name
constexpr uint32_t kHPSize = 18;         // id, member, hit points, maximum
constexpr uint32_t kMessageSize = 4;     // id, result code

// Returns true when the caller must stop, so it has to run before any field is read. With exact
// set the length must match; without it a longer record passes and its tail is not read. A 22-byte
// info record is accepted (20 needed), while a 22-byte add record is refused (21 wanted).
bool refused(const char* operation, uint32_t length, uint32_t size, bool exact) {
    if (exact ? length == size : length >= size) return false;
    kernel::logError("[CGame::%s] a record of %u bytes is refused.\r\n", operation, length);
    return true;
}

// The index comes straight from a byte of the record, so it is checked here before a handler uses
// it as a place in the team. Valid places run from 0 to kSlots - 1.
bool badIndex(const char* operation, uint32_t index) {
    if (index < static_cast<uint32_t>(game::teams::kSlots)) return false;
    kernel::logError("[CGame::%s] member index %u is outside the team.\r\n", operation, index);
    return true;
}

// True when place 0 of the team holds the user.
bool leads(const CClientTeam* team, const CClientCharBase* user) {
    // False without a user or when place 0 is empty. Handlers call this before and after a change
    // and compare the two answers to notice that the user has just become leader.
    rvMPID leader;
    return user != nullptr && game::teams::member(team, 0, leader) && leader == user->MPID();
}

void setMember(CClientTeam* team, int32_t index, CClientCharBase* character) {
    team->setMemberCharacter(index, character);
}

// Storing a default rvMPID clears the place; the leave handler removes a member that way.
void setMemberId(CClientTeam* team, int32_t index, const rvMPID& id) { team->setMemberId(index, id); }

// The user's team id (zero outside a team).
rvMPID userTeamId(const CClientCharBase* user) { return user != nullptr ? user->getTeamId() : rvMPID(); }

// Every member of the team in view gets its display rules again.
void applyMemberDisplay(CGame& world, const CClientTeam* team) {
    // Walks the places by id and skips empty ones and members that FindPlayer does not know, since
    // those have no character to update.
    for (int32_t i = 0; i < game::teams::kSlots; ++i) {
        rvMPID id;
        if (!game::teams::member(team, i, id)) continue;
        if (CClientCharBase* member = world.FindPlayer(id)) world.applyPlayerDisplay(member);
    }
}

}  // namespace

int32_t CGame::OnA2CPlayerTeamCreate(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamCreate", length, kCreateSize, false)) return -1;
    // Without the leader in view no team object is made, and the record is dropped with result 0.
    CClientCharBase* leader = FindPlayer(readMpid(message + 2));
    if (leader == nullptr) return 0;
    const rvMPID teamId = readMpid(message + 10);
    CClientTeam* team = getOrCreateTeam(teamId);
    if (team == nullptr) return 0;
    // Place 0 is the leader's place; leads() relies on this.
    setMember(team, 0, leader);
    team->setTeamName("");
    leader->setTeam(team);
    // Asked after setTeam, so if the user is the leader the link to the new team is already made
    // when the ids are compared.
    if (userTeamId(m_pUser) == teamId) game::ShowHint("TEAM_CREATE");
    return 0;
}

int32_t CGame::OnA2CPlayerTeamInfo(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamInfo", length, kInfoSize, false)) return -1;
    const uint8_t index = message[18];
    // Checked before the member is looked up and before getOrCreateTeam, so a bad index leaves no
    // half-filled team behind.
    if (badIndex("OnA2CPlayerTeamInfo", index)) return -1;
    CClientCharBase* member = FindPlayer(readMpid(message + 2));
    if (member == nullptr) return 0;
    const rvMPID teamId = readMpid(message + 10);
    // Must be taken before setMember, which may put the user in place 0. If the user held place 1
    // and this record names index 0, the value is false here and leads() is true at the end, so
    // the captain hint appears once; a repeated record finds true and stays quiet.
    const bool ledBefore = leads(FindTeam(teamId), m_pUser);
    CClientTeam* team = getOrCreateTeam(teamId);
    if (team == nullptr) return 0;
    setMember(team, index, member);
    member->setTeam(team);
    const bool users = userTeamId(m_pUser) == teamId;
    if (users) {
        // A zero flag still refreshes the party view and the display rules, but announces no join.
        if (message[19] != 0) {
            if (member == m_pUser)
                game::ShowHint("TEAM_JOIN");
            else
                game::ShowHintM("TEAM_OTHERJOIN", member->getName(), member->getName());
        }
        game::teams::refreshPartyView();
        applyMemberDisplay(*this, team);
    }
    if (users && !ledBefore && leads(team, m_pUser)) game::ShowHint("TEAM_LEAVE_CAPTAIN");
    return 0;
}

// Works with ids, not characters, so a member out of view still gets a place. It needs an existing
// team and does not create one.
int32_t CGame::OnA2CPlayerTeamAddPlayer(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamAddPlayer", length, kAddSize, true)) return -1;
    const rvMPID teamId = readMpid(message + 2);
    CClientTeam* team = FindTeam(teamId);
    if (team == nullptr) return 0;
    const rvMPID memberId = readMpid(message + 10);
    // Finds the first free place and, in the same pass, whether the member is already listed. With
    // places 0 and 1 taken by others and 2 and 3 free, empty stays at 2. The loop ends early once
    // the member is found.
    int32_t empty = -1;
    bool present = false;
    for (int32_t i = 0; i < game::teams::kSlots && !present; ++i) {
        rvMPID id;
        if (!game::teams::member(team, i, id))
            empty = empty < 0 ? i : empty;
        else
            present = id == memberId;
    }
    // A member already listed is not entered twice, and a full team stores nothing. In both cases
    // the hint and refresh below still run for the user's own team.
    if (!present && empty >= 0) setMemberId(team, empty, memberId);
    if (userTeamId(m_pUser) != teamId) return 0;
    CClientCharBase* member = FindPlayer(memberId);
    if (message[20] != 0) {
        if (member != nullptr && member == m_pUser)
            game::ShowHint("TEAM_JOIN");
        else if (member != nullptr)
            game::ShowHintM("TEAM_OTHERJOIN", member->getName(), member->getName());
    }
    game::teams::refreshPartyView();
    applyMemberDisplay(*this, team);
    return 0;
}

int32_t CGame::OnA2CPlayerTeamLeave(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamLeave", length, kLeaveSize, false)) return -1;
    const rvMPID teamId = readMpid(message + 2);
    CClientTeam* team = FindTeam(teamId);
    if (team == nullptr) return -1;
    const uint8_t index = message[18];
    if (badIndex("OnA2CPlayerTeamLeave", index)) return -1;
    const rvMPID memberId = readMpid(message + 10);
    // Both answers are taken before the member is removed. If the leaving member is the user, the
    // later comparison could no longer tell that this was the user's team.
    const bool users = userTeamId(m_pUser) == teamId;
    const bool ledBefore = leads(team, m_pUser);

    CClientCharBase* member = FindPlayer(memberId);
    rvMPID held;
    // The place is cleared only while it still holds this member, so a repeated or late record
    // cannot throw out somebody who has since taken the place.
    if (game::teams::member(team, index, held) && held == memberId) setMemberId(team, index, rvMPID());
    // A character that already belongs to another team keeps that link.
    if (member != nullptr && member->GetTeam() == team) CClientTeam::leave(member);

    if (game::teams::isEmpty(team)) {
        // The map entry goes before the object is deleted, so FindTeam cannot return a freed team.
        // Nothing after the delete may touch team, which is why this branch returns.
        m_mapTeams.erase(teamId);
        delete team;
        if (users) {
            game::teams::refreshPartyView();
            game::ShowHint("TEAM_DISMISS");
        }
        return 0;
    }
    if (!users) return 0;
    if (member != nullptr && member == m_pUser) {
        game::ShowHint("TEAM_LEAVE");
    } else {
        if (member != nullptr) {
            game::ShowHintM("TEAM_OTHERLEAVE", member->getName(), member->getName());
            // The former member is no longer found by a walk over the team's places, so the
            // display rules are applied to that character directly.
            applyPlayerDisplay(member);
        }
        if (!ledBefore && leads(team, m_pUser)) game::ShowHint("TEAM_LEAVE_CAPTAIN");
    }
    game::teams::refreshPartyView();
    return 0;
}

int32_t CGame::OnA2CPlayerTeamName(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamName", length, kNameHead, false)) return -1;
    const rvMPID teamId = readMpid(message + 2);
    CClientTeam* team = FindTeam(teamId);
    if (team == nullptr) return 0;
    // The subtraction cannot wrap, because refused() has ensured at least kNameHead bytes. A
    // record of exactly 10 bytes gives a text of zero bytes.
    const std::string name = game::records::readText(message + kNameHead, length - kNameHead);
    team->setTeamName(name.c_str());
    // The name is stored for any known team, but shown only for the user's own team and only if
    // the dialog already exists.
    if (userTeamId(m_pUser) == teamId && CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->showTeamName(name.c_str());
    return 0;
}

// Hit points are taken only for members of the user's own team. No team, an id that is not listed,
// or a member out of view gives -1 and changes nothing.
int32_t CGame::OnA2CPlayerOthersHP(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerOthersHP", length, kHPSize, false)) return -1;
    const CClientTeam* team = m_pUser != nullptr ? m_pUser->GetTeam() : nullptr;
    if (team == nullptr) return -1;
    const rvMPID id = readMpid(message + 2);
    for (int32_t i = 0; i < game::teams::kSlots; ++i) {
        rvMPID member;
        if (!game::teams::member(team, i, member) || member != id) continue;
        CClientCharBase* player = FindPlayer(id);
        if (player == nullptr) return -1;
        player->setHP(readInt(message + 10));
        player->setHPMax(readInt(message + 14));
        return 0;
    }
    return -1;
}

int32_t CGame::OnA2CPlayerTeamMessage(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refused("OnA2CPlayerTeamMessage", length, kMessageSize, true)) return -1;
    const uint16_t code = netio::getLE16(message + 2);
    // A code at or beyond the table's end shows nothing, and the record still counts as handled.
    if (code < kResultCodeCount) game::ShowHint(resultCodeName(code));
    return 0;
}
