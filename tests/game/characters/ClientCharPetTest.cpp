// Pets made, stored and shown again by their owner, with the scripts'
// star icon, and the monster kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "CharKindsFixture.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/data/MobLevelRes.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// Looks at direct children only and compares addresses, so it tells whether this very node hangs
// in the group and takes no share in owning it.
bool holds(vexel::engine::Group* group, vexel::engine::Node* child) {
    const auto& children = group->getChildren();
    return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c.get() == child; });
}

class PetTest : public CharKindsTest {
protected:
    void SetUp() override {
        CharKindsTest::SetUp();
        // Fields that are not set below are zero, so a test's result does not depend on leftover
        // bytes.
        std::memset(&record, 0, sizeof record);
        record.lookId = 5;
        std::strcpy(record.Name, "Greywolf");
        run("seen = '' ClientPet_ExtDataInLua = {} "
            "function ClientPet_ExtDataInLua.setPetStarLevelIcon(pet, star) seen = seen .. 'set' .. star .. ' ' end "
            "function ClientPet_ExtDataInLua.clearPetStarLevelIcon(pet) seen = seen .. 'clear ' end");
        group = make<vexel::engine::Group>("Group");
        owner = std::make_unique<CClientCharPlayer>(0);
        owner->setLevelGrid(&level);
        owner->setWorldPos(centre(10, 12));
        owner->setMPID(vexel::kernel::rvMPID(7, 9));
        // Four different speeds, so a mode copied from the wrong slot shows up.
        owner->setSpeed(1.5f, 0);
        owner->setSpeed(3.5f, 1);
        owner->setSpeed(7.5f, 2);
        owner->setSpeed(9.5f, 3);
        owner->setParentGroup(group.get());
    }
    void TearDown() override {
        // The owner uses the fixture's level, and its pet goes through the scripts, so it is
        // destroyed before the base fixture is taken down.
        owner.reset();
        CharKindsTest::TearDown();
    }

    tarrow::MobBaseInfo record;
    vexel::utils::AutoRef<vexel::engine::Group> group;
    std::unique_ptr<CClientCharPlayer> owner;
};

TEST_F(PetTest, ShowPetMakesAPetWithTheOwnersPlaceSpeedsAndIdAndTheRecordsLook) {
    // The empty name and the null group are the fallback cases: the name then comes from the
    // record and the group from the owner.
    EXPECT_TRUE(owner->showPet(record, 812, 3, 4, "", nullptr));
    CClientCharPet* pet = owner->GetPetShow();
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(pet->getSceneKind(), 0u);
    EXPECT_EQ(pet->getOwner(), owner.get());
    EXPECT_EQ(pet->MPID(), owner->MPID());
    EXPECT_EQ(pet->getLevelGrid(), &level);
    EXPECT_EQ(pet->GetGridX(), 10);
    EXPECT_EQ(pet->GetGridZ(), 12);
    EXPECT_FLOAT_EQ(pet->getSpeed(0), 1.5f);
    EXPECT_FLOAT_EQ(pet->getSpeed(1), 3.5f);
    EXPECT_FLOAT_EQ(pet->getSpeed(2), 7.5f);
    // The owner has 9.5 in mode 3, so the 4.0 here is the pet's own value.
    EXPECT_FLOAT_EQ(pet->getSpeed(3), 4.0f) << "only modes 0 to 2 are copied";
    EXPECT_EQ(pet->getLookId(), 5);
    ASSERT_NE(pet->GetTransform(), nullptr);
    EXPECT_TRUE(holds(group.get(), pet->GetTransform())) << "the owner's group";
    EXPECT_EQ(pet->getQuality(), 812);
    EXPECT_EQ(pet->getPetKind(), 3);
    EXPECT_EQ(pet->getStarLevel(), 4);
    EXPECT_EQ(pet->getName(), "Greywolf") << "the record's name when none is given";
    EXPECT_EQ(seen(), "set4 ");

    // Shown again with a name and another group: the same pet.
    auto other = make<vexel::engine::Group>("Group");
    owner->showPet(record, 1, 1, 2, "Biter", other.get());
    EXPECT_EQ(owner->GetPetShow(), pet);
    EXPECT_EQ(pet->getName(), "Biter");
    EXPECT_TRUE(holds(other.get(), pet->GetTransform()));
    // Moving to the new group must also take the pet out of the old one; a node left in both would
    // fail here.
    EXPECT_FALSE(holds(group.get(), pet->GetTransform()));
    // The second group is a local of this test, while the owner and its pet live until TearDown,
    // so the pet is taken out of it first.
    pet->setParentGroup(nullptr);
}

TEST_F(PetTest, ShowPetAfterStorePetReusesTheStoredPet) {
    owner->showPet(record, 1, 1, 2, "Biter", nullptr);
    CClientCharPet* pet = owner->GetPetShow();
    ASSERT_NE(pet, nullptr);
    // The serial backs up the pointer check: a new pet could be given the address of a deleted
    // one, but then its serial would tell them apart.
    const uint32_t serial = pet->getSerial();

    owner->storePet();
    EXPECT_EQ(owner->getShownPet(), nullptr);
    EXPECT_EQ(owner->getStoredPet(), pet);
    EXPECT_FALSE(pet->isShown());
    EXPECT_FALSE(holds(group.get(), pet->GetTransform()));
    owner->storePet();  // nothing shown: nothing to do
    // Storing with no pet shown must not replace the stored pet with nothing.
    EXPECT_EQ(owner->getStoredPet(), pet);

    owner->showPet(record, 1, 1, 5, "", nullptr);
    ASSERT_EQ(owner->getShownPet(), pet);
    EXPECT_EQ(owner->getShownPet()->getSerial(), serial);
    EXPECT_EQ(owner->getStoredPet(), nullptr);
    EXPECT_TRUE(pet->isShown());
    EXPECT_TRUE(holds(group.get(), pet->GetTransform()));
    // The first show sets 2, storing clears, the second storePet adds nothing and the last show
    // sets 5. The star level therefore comes from the latest call, not from the stored pet.
    EXPECT_EQ(seen(), "set2 clear set5 ");
}

TEST_F(PetTest, AFailingStarIconScriptIsLoggedAndThePetStillGoes) {
    owner->showPet(record, 1, 1, 2, "", nullptr);
    // The handlers are broken only after the first show, so the clear on storing and the set on
    // showing again are the two calls that fail.
    run("function ClientPet_ExtDataInLua.clearPetStarLevelIcon() error('gone') end "
        "function ClientPet_ExtDataInLua.setPetStarLevelIcon() error('gone') end");
    ScopedLogCapture log;
    owner->storePet();
    EXPECT_EQ(owner->getShownPet(), nullptr);
    EXPECT_NE(owner->getStoredPet(), nullptr);
    EXPECT_EQ(log.count("[LUA]error occurred when call CDlgPet::luaReturn2LuaCheck"), 1);
    owner->showPet(record, 1, 1, 2, "", nullptr);
    EXPECT_NE(owner->getShownPet(), nullptr);
    // The two failures are logged under different names, so each count belongs to one call, and
    // the capture spans both.
    EXPECT_EQ(log.count("[LUA]error occurred when call [CClientCharPet::luaShowPetStarLevel]"), 1);
}

TEST_F(CharKindsTest, EachKindHasItsTypeAndDefaults) {
    CClientCharPlayer player(0);
    EXPECT_EQ(player.GetCharType(), CHARTYPE_PLAYER);
    // This is the largest int32_t, the value a player has until a reputation is set.
    EXPECT_EQ(player.getReputation(), 2147483647);
    EXPECT_STREQ(player.getProperty55(), "");
    CClientCharPet pet(1);
    EXPECT_EQ(pet.GetCharType(), CHARTYPE_PET);
    EXPECT_EQ(pet.getQuality(), 0);
    EXPECT_EQ(pet.getPetKind(), 0);
    CClientCharMonster monster(1);
    EXPECT_EQ(monster.GetCharType(), CHARTYPE_MONSTER);
    EXPECT_EQ(monster.getMonsterKind(), 0);
    CClientCharNPC npc(0);
    EXPECT_EQ(npc.GetCharType(), CHARTYPE_NPC);
    // No tag is -1, because tag numbers start at 0 in the tests of isShownTag.
    EXPECT_EQ(npc.getQuestTag(), -1);
    EXPECT_EQ(npc.getNPCState(), 0);
    // An NPC with neither a range of its own nor a type that has one gets the fallback of 5 cells.
    EXPECT_EQ(npc.getContactRange(), 5);
    EXPECT_TRUE(npc.getStateEffects().empty());
}

}  // namespace
}  // namespace ferro::test
