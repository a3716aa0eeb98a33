// The pet list's part of the house model's listener: a pet deposited into
// the house's pet box leaves its slot, one withdrawn comes back into the
// slot the server names, with its script data, and the list is shown.
#include "PetFixture.h"
#include "game/dialogs/items/housing/ClientHome.h"

namespace ferro::test {
namespace {

class PetHome : public PetPage {
protected:
    void SetUp() override {
        PetPage::SetUp();
        if (HasFatalFailure()) return;
        // The own house: zone 3, address 9, four pet slots.
        ClientHome::GetInstance().reset();
        tarrow::HomeData& house = ClientHome::GetInstance().mutableRecord();
        house._nID = 7;
        house._nZone = 3;
        house._nAddress = 9;
        house._nPetMax = 4;
    }
    void TearDown() override {
        ClientHome::GetInstance().reset();
        PetPage::TearDown();
    }
    static std::vector<uint8_t> head(uint16_t id, uint8_t first, uint8_t second) {
        return {uint8_t(id), uint8_t(id >> 8), 3, 0, 9, 0, first, second};
    }
};

TEST_P(PetHome, DepositedPetsLeaveTheListAndWithdrawnOnesComeBack) {
    fill(3);
    ClientHome& home = ClientHome::GetInstance();
    // Pet-list slot 1 into box slot 2.
    std::vector<uint8_t> deposit = head(848, 1, 2);
    EXPECT_EQ(home.OnA2CDepositPet(deposit.data(), uint32_t(deposit.size())), 1);
    EXPECT_EQ(pets_->getPet(1), nullptr);
    EXPECT_EQ(pets_->getPetCount(), 2);
    ASSERT_NE(home.getPet(2), nullptr);
    EXPECT_EQ(home.getPet(2)->petId, 7001u);
    EXPECT_EQ(home.getPet(2)->_cPos, 2);
    // An empty pet-list slot deposits nothing.
    std::vector<uint8_t> empty = head(848, 1, 3);
    EXPECT_EQ(home.OnA2CDepositPet(empty.data(), uint32_t(empty.size())), 0);
    EXPECT_EQ(home.getPet(3)->petId, 0u);
    // Box slot 2 back into pet-list slot 4, with the record the server sends.
    Pet back;
    back.slot = 0;
    back.level = 9;
    std::vector<uint8_t> withdraw = head(852, 2, 4);
    append(withdraw, petRecord(back));
    pets_->Show(false, false);
    EXPECT_EQ(home.OnA2CWithdrawPet(withdraw.data(), uint32_t(withdraw.size())), 1);
    ASSERT_NE(pets_->getPet(4), nullptr);
    EXPECT_EQ(pets_->getPet(4)->petData._cPos, 4);
    EXPECT_EQ(pets_->getPet(4)->petData._cLevel, 9);
    EXPECT_EQ(pets_->getPetCount(), 3);
    EXPECT_EQ(pets_->getSelectIndex(), 4);
    EXPECT_TRUE(CDlgPet::IsShow());
    EXPECT_EQ(home.getPet(2)->petId, 0u);
}

INSTANTIATE_TEST_SUITE_P(Headless, PetHome, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
