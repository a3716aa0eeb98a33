// The team record: member slots (swaps, shifting removal, additions), its
// name, and the follow step that walks the members in file behind the
// captain. Characters are plain players in view of the world.
#include <cstring>

#include "game/dialogs/social/friends/SocialFixture.h"

namespace ferro::test {
namespace {

using vexel::kernel::rvMPID;

// Each case fills one team record by hand and reads it back, as a list of slot keys, through its
// getters or as raw bytes. A case starts with reset, puts members in with setMember or addMember,
// makes the change under test and compares. Where attachment or movement matters, player() first
// creates characters under the same keys that id() builds, and the record then reaches them by id.
// The follow cases also rely on the order of joining, moving the captain and calling update.
class ClientTeamTest : public SocialTest {
protected:
    rvMPID id(uint32_t key) { return rvMPID(key, 0); }
    // Flattens the record to its keys in slot order, with 0 for a free slot. The second half of
    // the ids built by id() is 0, so the key alone tells the members apart here.
    std::vector<uint32_t> slots() const {
        std::vector<uint32_t> out;
        for (int32_t i = 0; i < CClientTeam::kSlots; ++i) out.push_back(team_.getMember(i).Key);
        return out;
    }
    CClientTeam team_;
};

// Each row makes one setMember call on slots 1, 2, 3. Key 3 set at slot 1 is found in slot 2, so
// the occupant 2 moves there, giving 1, 3, 2. The captain is the exception: key 1 set at slot 2
// also stays in slot 0, and 3 drops out.
TEST_P(ClientTeamTest, SetMemberSwapsReplacesOrCopiesTheCaptain) {
    struct Case {
        const char* what;
        int32_t index;
        uint32_t key;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"a member of slot 2 set at 1 swaps with it", 1, 3, {1, 3, 2, 0, 0}},
        {"a newcomer takes the slot, the occupant leaves", 1, 9, {1, 9, 3, 0, 0}},
        {"the captain set at 2 is written there as well", 2, 1, {1, 2, 1, 0, 0}},
        {"a member set at its own slot changes nothing", 2, 3, {1, 2, 3, 0, 0}},
    };
    for (const Case& c : cases) {
        // Without a fresh record a row would start from the slots its predecessor left, such as
        // the doubled captain.
        team_.reset(id(50));
        team_.setMember(0, id(1));
        team_.setMember(1, id(2));
        team_.setMember(2, id(3));
        team_.setMember(c.index, id(c.key));
        EXPECT_EQ(slots(), c.expected) << c.what;
    }
}

TEST_P(ClientTeamTest, SwappingReattachesTheMovedMemberAndTheCaptainLeadsTheCharacters) {
    CClientCharPlayer* captain = player("Al", 1, 101);
    CClientCharPlayer* second = player("Bo", 2, 102);
    CClientCharPlayer* third = player("Cy", 3, 103);
    // The captain gets its position before it joins; its trail point then reads x 4 and z 5
    // without any update call.
    captain->setWorldPos(CClientCharBase::vec3(4.0f, 0.0f, 5.0f));
    team_.reset(id(50));
    team_.setMember(0, id(1));
    team_.addMember(id(2));
    team_.addMember(id(3));
    EXPECT_EQ(captain->GetTeam(), &team_);
    EXPECT_TRUE(captain->isTeamLeader());
    float trail[3];
    team_.getTrail(0, trail);
    EXPECT_EQ(trail[0], 4.0f);
    EXPECT_EQ(trail[2], 5.0f);
    // Slots 1, 2, 3 become 1, 3, 2. The displaced second member must learn index 2, or its
    // character would disagree with the record.
    team_.setMember(1, id(3));
    EXPECT_EQ(slots(), (std::vector<uint32_t>{1, 3, 2, 0, 0}));
    EXPECT_EQ(second->getTeamIndex(), 2) << "the member moved out of slot 1 learns its new place";
    EXPECT_EQ(third->GetTeam(), &team_);
}

// The last argument of removeMember decides what happens to the hole: false moves later members
// down, true leaves a 0 in the slot. The result is true when the removal emptied the team, so the
// caller can tell that the team is over.
TEST_P(ClientTeamTest, RemovingShiftsTheMembersAndTellsWhenTheTeamIsEmpty) {
    team_.reset(id(50));
    for (uint32_t key : {1u, 2u, 3u, 4u}) team_.addMember(id(key));
    EXPECT_FALSE(team_.removeMember(1, id(2), false));
    EXPECT_EQ(slots(), (std::vector<uint32_t>{1, 3, 4, 0, 0}));
    EXPECT_EQ(team_.GetMemberCount(), 3);

    team_.reset(id(51));
    for (uint32_t key : {1u, 2u, 3u}) team_.addMember(id(key));
    EXPECT_FALSE(team_.removeMember(1, id(2), true)) << "keep leaves a gap";
    EXPECT_EQ(slots(), (std::vector<uint32_t>{1, 0, 3, 0, 0}));

    CClientCharPlayer* last = player("Al", 7, 107);
    team_.reset(id(52));
    team_.addMember(id(7));
    EXPECT_EQ(last->GetTeam(), &team_);
    EXPECT_TRUE(team_.removeMember(0, id(7), false)) << "the last member leaves";
    // Removal must also clear the character's pointer to the team, not just the slot.
    EXPECT_EQ(last->GetTeam(), nullptr);
}

TEST_P(ClientTeamTest, AddingAnExistingOrASixthMemberChangesNothing) {
    team_.reset(id(50));
    for (uint32_t key : {1u, 2u, 3u}) team_.addMember(id(key));
    // Key 2 is already in slot 1, so adding it again must not use up slot 3.
    team_.addMember(id(2));
    EXPECT_EQ(slots(), (std::vector<uint32_t>{1, 2, 3, 0, 0}));
    team_.addMember(id(4));
    team_.addMember(id(5));
    team_.addMember(id(6));
    EXPECT_EQ(slots(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // An index outside the slots yields the empty id instead of reading past the array. 255
    // becomes -1 as a signed byte and ends the same way.
    EXPECT_EQ(team_.getMember(-1), rvMPID());
    EXPECT_EQ(team_.getMember(255), rvMPID()) << "the index is a signed byte";
}

TEST_P(ClientTeamTest, ResetAndSpeedSetTheMovementValues) {
    team_.reset(id(50));
    float trail[3];
    // Slot 4 has no member after reset, yet its trail point has a starting x of 1. The exact float
    // comparisons work because these values have exact binary forms.
    team_.getTrail(4, trail);
    EXPECT_EQ(trail[0], 1.0f);
    EXPECT_EQ(team_.getMoveValue(0), 0.0f);
    EXPECT_EQ(team_.getMoveValue(1), 0.25f);
    // setSpeed stores the kind and the speed and also raises the second movement value from 0.25
    // to 1.
    team_.setSpeed(2, 3.5f);
    EXPECT_EQ(team_.getMoveKind(), 2u);
    EXPECT_EQ(team_.getSpeed(), 3.5f);
    EXPECT_EQ(team_.getMoveValue(1), 1.0f);
}

TEST_P(ClientTeamTest, TheNameKeepsTwentyBytesAndNoHalfCharacter) {
    team_.reset(id(50));
    team_.setTeamName(std::string(20, 'a').c_str());
    EXPECT_EQ(std::string(team_.getName()), std::string(20, 'a'));
    team_.setTeamName(std::string(25, 'b').c_str());
    EXPECT_EQ(std::string(team_.getName()), std::string(20, 'b'));
    // 19 single bytes and a two-byte character: the character does not fit.
    const std::string mixed = std::string(19, 'c') + cp936("队");
    // The name is 19 + 2 = 21 bytes. A plain cut at 20 would keep only the first byte of the last
    // character, so the whole character is dropped and 19 bytes remain.
    team_.setTeamName(mixed.c_str());
    EXPECT_EQ(std::string(team_.getName()), std::string(19, 'c'));
}

// The follow step: where the second member is sent when the captain moved
// from its trail point (the origin) by a distance along x.
TEST_P(ClientTeamTest, TheNextMemberFollowsOnceTheCaptainLeftItsTrailPoint) {
    using vec3 = CClientCharBase::vec3;
    struct Case {
        const char* what;
        float captainMove;
        float secondX;
        bool riding;  // the captain rides the sample horse
        const char* outcome;  // "stays", "walks", "placed"
    };
    // The distances follow from the captain's move: with the second at -11 and the captain at 1
    // they are 12 apart, and with the second at 0.5 they are 0.5 apart. In the last row a move of
    // 1.0 is enough on foot but below the riding step of 1.1.
    const Case cases[] = {
        {"a move of 0.5 sends nobody", 0.5f, -2.0f, false, "stays"},
        {"a move of 1.0 sends the second, 2 units behind, walking", 1.0f, -2.0f, false, "walks"},
        {"a second 12 units away is placed at once", 1.0f, -11.0f, false, "placed"},
        {"a second within 0.8 of the captain stays", 1.0f, 0.5f, false, "stays"},
        {"a riding captain raises the step to 1.1", 1.0f, -2.0f, true, "stays"},
    };
    for (const Case& c : cases) {
        dropCharacters();
        CClientCharPlayer* captain = player("Al", 1, 101);
        CClientCharPlayer* second = player("Bo", 2, 102);
        captain->setWorldPos(vec3(0.0f, 0.0f, 0.0f));
        second->setWorldPos(vec3(c.secondX, 0.0f, 0.0f));
        // Makes the target equal to the start, so that a changed target can only come from the
        // follow step.
        second->moveTo(vec3(c.secondX, 0.0f, 0.0f));
        if (c.riding) {
            ASSERT_TRUE(captain->loadLook(1, true)) << c.what;
            ASSERT_TRUE(captain->setPetRide(4)) << c.what;
            ASSERT_TRUE(captain->isRiding()) << c.what;
            // Puts the mounted captain at the origin before it joins, so the riding row starts
            // from the same trail point as the others.
            captain->setWorldPos(vec3(0.0f, 0.0f, 0.0f));
        }
        team_.reset(id(50));
        team_.setMember(0, id(1));
        team_.setMember(1, id(2));
        // The captain must move after joining: its trail point is then still the origin, and the
        // step is measured from there.
        captain->setWorldPos(vec3(c.captainMove, 0.0f, 0.0f));
        // With 0 passed, a member sent walking has a new target but still stands at its start; a
        // placed one is already at the trail point.
        team_.update(0.0f);
        const vec3 at = second->getPosition();
        const vec3 target = second->getTargetPosition();
        if (std::string(c.outcome) == "placed") {
            EXPECT_EQ(at[0], 0.0f) << c.what;
        } else if (std::string(c.outcome) == "walks") {
            EXPECT_EQ(at[0], c.secondX) << c.what;
            EXPECT_EQ(target[0], 0.0f) << c.what << ": the captain's old trail point";
        } else {
            EXPECT_EQ(at[0], c.secondX) << c.what;
            EXPECT_EQ(target[0], c.secondX) << c.what;
        }
        float trail[3];
        team_.getTrail(0, trail);
        // The trail point advances whenever the captain's step was long enough, even if the second
        // is too close to be sent. The row with secondX 0.5 is that case: the outcome is "stays",
        // but the trail point moves to 1.0.
        const bool stepped = std::string(c.outcome) != "stays" || c.secondX == 0.5f;
        EXPECT_EQ(trail[0], stepped ? c.captainMove : 0.0f) << c.what << ": the captain's trail point";
        dropCharacters();
    }
}

TEST_P(ClientTeamTest, TheRecordKeepsItsPackedLayout) {
    EXPECT_EQ(sizeof(CClientTeam), 149u);
    team_.reset(id(0x11223344));
    uint8_t bytes[sizeof(CClientTeam)];
    std::memcpy(bytes, &team_, sizeof bytes);
    uint32_t key;
    std::memcpy(&key, bytes, 4);
    EXPECT_EQ(key, 0x11223344u);
    float value;
    // Offset 85 is not aligned for a float, so the value is copied out rather than read through a
    // pointer.
    std::memcpy(&value, bytes + 85, 4);
    EXPECT_EQ(value, 0.25f) << "the second movement value at 85";
}

INSTANTIATE_TEST_SUITE_P(Headless, ClientTeamTest, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
