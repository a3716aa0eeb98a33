/*
 * Keeps a team as a row of member ids, with the captain in slot 0, and makes its characters walk
 * in file. A character is looked up from its id at each use, so a member the world does not hold
 * is passed over instead of leaving a dangling pointer. Each slot has a trail point: when its
 * character has moved far enough from it, followStep sends the next one present to that old point
 * and then renews it. update runs this step first, takes the pace from the captain and advances
 * the members with it. create resets a new team before handing it out, and the fields rely on
 * that.
 */
#include "game/characters/ClientTeam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/TextCut.h"
#include "game/world/Game.h"
#include "library/luabind/luabind.h"

using vexel::kernel::rvMPID;
using vec3 = CClientCharBase::vec3;

namespace {

// A default id marks a free slot.
bool isZero(const rvMPID& id) { return id == rvMPID(); }

// Leaves out the height, so moving straight up or down does not count as a step.
float horizontalDistance(const vec3& a, const float b[3]) {
    const float dx = a[0] - b[0], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dz * dz);
}

float distance(const vec3& a, const vec3& b) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void pointOf(const vec3& v, float out[3]) {
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
}

}  // namespace

// Null for a free slot and for a player the world does not hold, so each caller tests the result.
CClientCharBase* CClientTeam::character(const rvMPID& id) {
    if (isZero(id)) return nullptr;
    return worldFindPlayer(id);
}

// The characters are not told: any that still point to this team must be detached before the
// members are cleared.
void CClientTeam::reset(const rvMPID& id) {
    m_id = id;
    for (auto& member : m_members) member = rvMPID();
    std::memset(m_name, 0, sizeof m_name);
    m_following = 0u;
    m_speed = 0.0f;
    m_moveKind = 0u;
    for (auto& point : m_trail) {
        point[0] = 1.0f;
        point[1] = 0.0f;
        point[2] = 0.0f;
    }
    m_moveValues[0] = 0.0f;
    m_moveValues[1] = 0.25f;
}

int32_t CClientTeam::findMember(const rvMPID& id) const {
    // Without this test a zero id would match the first free slot.
    if (isZero(id)) return -1;
    for (int32_t i = 0; i < kSlots; ++i)
        if (m_members[i].get() == id) return i;
    return -1;
}

// If A, B, C and D fill slots 0 to 3, setting D at index 1 gives A, D, C, B.
void CClientTeam::setMember(int32_t index, const rvMPID& id) {
    if (index < 0 || index >= kSlots) return;
    const int32_t held = findMember(id);
    if (held > 0 && held != index) {
        // The two slots swap; the member moved out of the index learns its
        // new place.
        const rvMPID displaced = m_members[index];
        m_members[held] = displaced;
        m_members[index] = id;
        if (CClientCharBase* moved = character(displaced)) moved->setTeam(this);
    } else {
        // A newcomer replaces the occupant; the captain's id is written
        // into the index as well.
        m_members[index] = id;
    }
    CClientCharBase* member = character(id);
    if (member == nullptr) return;
    // The trail point starts where the member stands, so followStep does not take the arrival for
    // a step. The captain's slot also sets the team's pace and renews the titles.
    float point[3];
    pointOf(member->getPosition(), point);
    if (index == 0) {
        m_moveKind = member->getMoveMode();
        m_speed = member->getSpeed(member->getMoveMode());
        member->setTeam(this);
        setTrail(0, point);
        refreshTitles();
    } else {
        setTrail(index, point);
    }
}

// Takes the first free slot. A zero id, an id already in the team and a full team all leave it
// unchanged without a report.
void CClientTeam::addMember(const rvMPID& id) {
    if (isZero(id) || findMember(id) >= 0) return;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (!isZero(m_members[i])) continue;
        m_members[i] = id;
        if (CClientCharBase* member = character(id)) member->setTeam(this);
        if (i == 0) refreshTitles();
        return;
    }
}

// With keep the slot is left empty and the others stay where they are; without it they close up,
// so removing slot 1 from A, B, C gives A, C. The result is true once no member is left.
bool CClientTeam::removeMember(int32_t index, const rvMPID& id, bool keep) {
    if (index >= 0 && index < kSlots) {
        m_members[index] = rvMPID();
        if (!keep) {
            for (int32_t i = index; i + 1 < kSlots; ++i) {
                m_members[i] = m_members[i + 1].get();
                // The character's slot has changed, so it is given the team again.
                if (CClientCharBase* moved = character(m_members[i])) moved->setTeam(this);
            }
            m_members[kSlots - 1] = rvMPID();
        }
    }
    // The removed character is found by the id passed in, not through the slot, which has already
    // been overwritten.
    if (CClientCharBase* removed = character(id)) removed->setTeam(nullptr);
    return GetMemberCount() == 0;
}

rvMPID CClientTeam::getMember(int32_t index) const {
    const int8_t slot = static_cast<int8_t>(index);
    if (slot < 0 || slot >= kSlots) return rvMPID();
    return m_members[slot];
}

// Counts the filled slots. After a removal with keep there may be gaps, so the count is not the
// index behind the last member.
int32_t CClientTeam::GetMemberCount() const {
    return static_cast<int32_t>(
        std::count_if(std::begin(m_members), std::end(m_members), [](const auto& m) { return !isZero(m); }));
}

void CClientTeam::setTeamName(const char* text) {
    // Clearing the whole array supplies the closing zero, as at most kNameBytes - 1 bytes are
    // copied.
    std::memset(m_name, 0, sizeof m_name);
    const size_t n = game::fitCp936(text, kNameBytes - 1);
    if (n > 0) std::memcpy(m_name, text, n);
    refreshTitles();
}

void CClientTeam::refreshTitles() {
    for (const auto& id : m_members)
        if (CClientCharBase* member = character(id)) member->setTeamLine();
}

void CClientTeam::setSpeed(uint32_t moveKind, float speed) {
    m_moveKind = moveKind;
    m_speed = speed;
    m_moveValues[0] = 0.0f;
    m_moveValues[1] = 1.0f;
}

void CClientTeam::stopMoving() {
    for (const auto& id : m_members)
        if (CClientCharBase* member = character(id)) member->stopMove();
    m_following = 0u;
}

// The slot is not tested here; it must lie between 0 and kSlots - 1.
void CClientTeam::getTrail(int32_t slot, float out[3]) const {
    for (int32_t axis = 0; axis < 3; ++axis) out[axis] = m_trail[slot][axis];
}

void CClientTeam::setTrail(int32_t slot, const float point[3]) {
    for (int32_t axis = 0; axis < 3; ++axis) m_trail[slot][axis] = point[axis];
}

// Works from the front to the back, one pair at a time. Without a captain in the world nobody is
// moved.
void CClientTeam::followStep() {
    CClientCharBase* captain = character(m_members[0]);
    if (captain == nullptr) return;
    if (captain->isMoving())
        m_following = 1u;
    else if (m_following == 1u)
        m_following = 0u;
    for (int32_t i = 0; i + 1 < kSlots; ++i) {
        CClientCharBase* ahead = character(m_members[i]);
        if (ahead == nullptr) continue;
        float trail[3];
        // The old point is read before it is renewed below, since it is the target for the one
        // behind.
        getTrail(i, trail);
        const float threshold = ahead->isRiding() ? kAltStepThreshold : kStepThreshold;
        // Written as a negated comparison, so a distance that is not a number is skipped too.
        if (!(horizontalDistance(ahead->getPosition(), trail) > threshold)) continue;
        // Looks for the nearest character present behind this one. Free slots and absent members
        // are passed over, so they do not break the file.
        for (int32_t j = i + 1; j < kSlots; ++j) {
            CClientCharBase* behind = character(m_members[j]);
            if (behind == nullptr) continue;
            const float gap = distance(behind->getPosition(), ahead->getPosition());
            const vec3 target(trail[0], trail[1], trail[2]);
            // Too far behind, the character is put on the point directly; at a middle distance it
            // walks there; closer than kWalkDistance it stays put.
            if (gap > kPlaceDistance)
                behind->setWorldPos(target);
            else if (gap > kWalkDistance)
                behind->moveTo(target);
            break;
        }
        // The place left becomes the new trail point, for this slot and the
        // free slots right behind it.
        float now[3];
        pointOf(ahead->getPosition(), now);
        setTrail(i, now);
        for (int32_t j = i + 1; j < kSlots && isZero(m_members[j]); ++j) setTrail(j, now);
    }
}

// If the captain is absent, the members are updated with the last speed stored.
void CClientTeam::update(float frameTime) {
    followStep();
    if (CClientCharBase* captain = character(m_members[0])) {
        m_moveKind = captain->getMoveMode();
        m_speed = captain->getSpeed(captain->getMoveMode());
    }
    for (const auto& id : m_members)
        if (CClientCharBase* member = character(id)) member->update(frameTime, m_speed, true);
}

// --- the world's teams ------------------------------------------------------------

CClientTeam* CClientTeam::create(const rvMPID& id) {
    CClientTeam* team = new CClientTeam();
    team->reset(id);
    return team;
}

CClientTeam* CClientTeam::userTeam() {
    CClientCharBase* user = worldUser();
    return user != nullptr ? user->GetTeam() : nullptr;
}

// removeMember closes the gap and detaches the character itself. The last line serves a member
// without a team or one its team does not list.
void CClientTeam::leave(CClientCharBase* member) {
    if (CClientTeam* team = member->GetTeam()) {
        const int32_t slot = team->findMember(member->MPID());
        if (slot >= 0) {
            team->removeMember(slot, member->MPID(), false);
            return;
        }
    }
    member->setTeam(nullptr);
}

void CClientTeam::setMemberCharacter(int32_t index, const CClientCharBase* member) {
    if (member != nullptr) setMember(index, member->MPID());
}

// A zero id empties the slot but keeps the others in place, so the indexes stay valid for further
// calls.
void CClientTeam::setMemberId(int32_t index, const rvMPID& id) {
    if (index < 0 || index >= kSlots) return;
    if (isZero(id))
        removeMember(index, getMember(index), true);
    else
        setMember(index, id);
}

// Tests the whole index before getMember narrows it to 8 bits. For a free slot out is still
// written, with the zero id.
bool CClientTeam::memberAt(int32_t index, rvMPID& out) const {
    if (index < 0 || index >= kSlots) return false;
    out = getMember(index);
    return !isZero(out);
}

// Modes other than 1 and 2 leave the speed alone and just renew the titles. Otherwise the team and
// the members present take the same speed and mode.
void CClientTeam::applyMoveState(int32_t mode, float speed) {
    if (mode != 1 && mode != 2) {
        refreshTitles();
        return;
    }
    setSpeed(static_cast<uint32_t>(mode), speed);
    for (const auto& id : m_members) {
        CClientCharBase* member = character(id);
        if (member == nullptr) continue;
        member->setSpeed(speed, static_cast<uint32_t>(mode));
        member->setMoveMode(static_cast<uint32_t>(mode));
    }
}

namespace game::teams {

void installClientTeamLua() {
    // This only stores the step; the class becomes known to Lua when the step is run with a state.
    gameTables().gameLuaSteps[kLuaTeam] = [](lua_State* L) {
        luabind::module(L)[luabind::class_<CClientTeam>("CClientTeam")
                               .def("GetMemberCount", &CClientTeam::GetMemberCount)
                               .def("MPID", &CClientTeam::MPID)];
    };
}

}  // namespace game::teams
