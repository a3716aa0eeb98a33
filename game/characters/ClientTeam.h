#pragma once
// CClientTeam: one known team (party) of up to five members, slot 0 being
// the captain. The world keeps one per team it has heard of; the members'
// characters point to it (CClientCharBase::GetTeam) and it moves them in
// file behind the captain: each slot keeps a trail point, the last place
// its member stood, and the member behind walks to it once the one ahead
// has left it.
//
// The record is byte-packed (149 bytes) like the other game records; its
// multi-byte fields are PackedField members, read and written with memcpy.
// Characters are found through the world's player lookup; a member
// without a character in view is skipped by every step.
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "game/data/PackedField.h"
#include "kernel/util/MPID.h"

class CClientCharBase;

class CClientTeam {
public:
    static constexpr int32_t kSlots = 5;
    static constexpr size_t kNameBytes = 21;  // 20 bytes of text and the terminator
    // How far the member ahead moves before the next one follows (longer
    // while it rides), and the distances at which a follower walks or is
    // placed at once.
    static constexpr float kStepThreshold = 0.8f;
    static constexpr float kAltStepThreshold = 1.1f;
    static constexpr float kWalkDistance = 0.8f;
    static constexpr float kPlaceDistance = 10.0f;

    CClientTeam() = default;

    // A new record for a team the world has just heard of, with that id and
    // no member; the world's team table owns it and deletes it once the
    // last member has left.
    static CClientTeam* create(const vexel::kernel::rvMPID& id);
    // The user's team (null outside a team or the world).
    static CClientTeam* userTeam();
    // A character leaves its team: its place is cleared (which unlinks it)
    // or, when the team does not hold it, only the link is dropped.
    static void leave(CClientCharBase* character);

    void reset(const vexel::kernel::rvMPID& id);
    void setMember(int32_t index, const vexel::kernel::rvMPID& id);
    // A place taken by a character; a null character changes nothing.
    void setMemberCharacter(int32_t index, const CClientCharBase* character);
    // A place taken by an id or, for the zero id, emptied with the other
    // members staying where they are; places outside 0..4 change nothing.
    void setMemberId(int32_t index, const vexel::kernel::rvMPID& id);
    void addMember(const vexel::kernel::rvMPID& id);
    // True when the team has no member left.
    bool removeMember(int32_t index, const vexel::kernel::rvMPID& id, bool keep);
    // The slot index is taken as a signed byte; outside 0..4 the zero id.
    vexel::kernel::rvMPID getMember(int32_t index) const;
    // The member in a place; false for an empty place or one outside 0..4.
    bool memberAt(int32_t index, vexel::kernel::rvMPID& out) const;
    bool isEmpty() const { return GetMemberCount() == 0; }
    const char* getName() const { return m_name; }
    vexel::kernel::rvMPID MPID() const { return m_id; }
    int32_t GetMemberCount() const;
    // The slot of an id, -1 when it is not a member (the zero id never is).
    int32_t findMember(const vexel::kernel::rvMPID& id) const;

    // At most 20 bytes, cut before a character that does not fit whole.
    void setTeamName(const char* text);
    void refreshTitles();
    void setSpeed(uint32_t moveKind, float speed);
    // The server's move state for the whole team: mode 1 or 2 sets the
    // team's and every member's speed and move mode, any other mode only
    // refreshes the members' titles.
    void applyMoveState(int32_t mode, float speed);
    void stopMoving();
    void update(float frameTime);

    float getSpeed() const { return m_speed; }
    uint32_t getMoveKind() const { return m_moveKind; }
    uint32_t getFollowState() const { return m_following; }
    float getMoveValue(int32_t which) const { return m_moveValues[which & 1]; }
    // Trail point of a slot as x, y, z.
    void getTrail(int32_t slot, float out[3]) const;
    void setTrail(int32_t slot, const float point[3]);

private:
    void followStep();
    static CClientCharBase* character(const vexel::kernel::rvMPID& id);

    PackedField<vexel::kernel::rvMPID> m_id;
    char m_name[kNameBytes] = {};
    PackedField<vexel::kernel::rvMPID> m_members[kSlots];
    PackedField<uint32_t> m_following;
    PackedField<float> m_speed;
    PackedField<uint32_t> m_moveKind;
    PackedField<float> m_moveValues[2];
    PackedField<float> m_trail[kSlots][3];

    friend struct ClientTeamLayout;
};

// The record's layout, fixed byte for byte.
struct ClientTeamLayout {
    static_assert(sizeof(CClientTeam) == 149);
    static_assert(offsetof(CClientTeam, m_id) == 0 && offsetof(CClientTeam, m_name) == 8 &&
                  offsetof(CClientTeam, m_members) == 29 && offsetof(CClientTeam, m_following) == 69 &&
                  offsetof(CClientTeam, m_speed) == 73 && offsetof(CClientTeam, m_moveKind) == 77 &&
                  offsetof(CClientTeam, m_moveValues) == 81 && offsetof(CClientTeam, m_trail) == 89);
};

namespace game::teams {
// The scripts' class of the team record (the member count and the team id).
void installClientTeamLua();
}  // namespace game::teams
