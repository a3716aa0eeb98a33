// The housing messages on the model: every message at its exact length
// applies, one byte shorter or longer changes nothing and is logged; box
// moves rewrite slot numbers; slots outside the boxes are ignored; the
// foreign-house rules.
#include <algorithm>
#include <functional>
#include <map>

#include "HomeFixture.h"
#include "game/support/PlayerLists.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Dispatcher.h"

namespace ferro::test {
namespace {

// Feeds raw message bytes to the model. A test takes a fixture or builds the bytes by hand, sends
// them through apply, and then looks at the house, the inventory, the pet list, the item box and
// the log.
class HomeMessages : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (HasFatalFailure()) return;
        resetDialogs();
    }
    // The dialogs the house tells: the pet list with one pet (33, of
    // monster 9) in slot 0, the home item box hidden.
    static void resetDialogs() {
        // The record sits in slot 0 of the pet list. Its id 33 is what the deposit case later
        // looks for in the house.
        tarrow::PetData pet = petRecordOf(0, 9);
        pet.petId = 33;
        givePets({pet});
        // With the box hidden beforehand, a later IsShow check proves that the message itself
        // opened it.
        if (CDlgHomeItem::IsCreated()) CDlgHomeItem::Hide();
    }
    // The pet list's record of a slot; an empty one (id 0) for none.
    static tarrow::PetData listedPet(int32_t slot) {
        const tarrow::PetData* pet = CDlgPet::GetInstance()->getPetDataPtr(slot);
        return pet != nullptr ? *pet : tarrow::PetData{};
    }
    // Calls the handler that fits the message's id, stored low byte first: 824 is 0x38, 0x03. The
    // length passed on counts the id bytes too. The message needs at least two bytes, as they are
    // read without a check.
    static int32_t apply(const std::vector<uint8_t>& message) {
        const uint16_t id = uint16_t(message[0] | (message[1] << 8));
        const uint32_t n = uint32_t(message.size());
        const uint8_t* m = message.data();
        ClientHome& h = home();
        switch (id) {
            case 820: return h.OnA2CARent(m, n);
            case 824: return h.OnA2CQuery(m, n);
            case 828: return h.OnA2CQueryZone(m, n);
            case 832: return h.OnA2CMoveItem(m, n);
            case 836: return h.OnA2CDepositItem(m, n);
            case 840: return h.OnA2CWithdrawItem(m, n);
            case 844: return h.OnA2CMovePet(m, n);
            case 848: return h.OnA2CDepositPet(m, n);
            case 852: return h.OnA2CWithdrawPet(m, n);
            case 856: return h.OnA2CSetPetFeed(m, n);
            case 860: return h.OnA2CPetEnergyChange(m, n);
            case 864: return h.OnA2CMaxEnergyChange(m, n);
            case 868: return h.OnA2CAddItemSlot(m, n);
            case 872: return h.OnA2CAddPetSlot(m, n);
            case 876: return h.OnA2CPayRental(m, n);
            case 881: return h.OnA2CChangeLock(m, n);
            case 886: return h.OnA2CHomeFreshPetBox(m, n);
            case 894: return h.OnA2CHomeOperate(m, n);
            case 898: return h.OnA2CSetSale(m, n);
            case 901: return h.OnA2CHomeKeyFunc(m, n);
            case 914: return h.OnA2CQueryByOperate(m, n);
            case 916: return h.OnA2CHomeFreshItemBox(m, n);
            case 918: return h.OnA2CHomeFreshPetBoxPos(m, n);
            // An unknown id fails the test, and -1 matches no expected result.
            default: ADD_FAILURE() << id; return -1;
        }
    }
    // Gathers the locked box slots in rising order, so that a comparison also catches a pet locked
    // by mistake.
    static std::vector<int32_t> lockedPets() {
        std::vector<int32_t> out;
        for (int32_t slot = 0; slot < 10; ++slot)
            if (home().isPetLocked(slot)) out.push_back(slot);
        return out;
    }
};

// Each case runs three times on a fresh own house: one byte short, one byte long, then at the
// exact length. A result of 0 alone does not mean refusal, since 820 and 881 also answer 0 when
// they apply. The log and the snapshot tell the two apart.
TEST_P(HomeMessages, EachMessageAppliesAtItsLengthAndOneByteEitherSideChangesNothing) {
    struct Case {
        uint16_t id;
        int32_t result;
        // Runs after the own house is loaded, and prepares what the message needs.
        std::function<void()> before;
        std::function<void()> applied;
    };
    const auto shown = [](const std::string& part) {
        return std::any_of(shownTexts().begin(), shownTexts().end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    const std::vector<Case> cases = {
        {820, 0, [] {}, [&] { EXPECT_TRUE(shown(home().getAddressText(3, 9))); }},
        {824, 1, [] { home().reset(); },
         [&] {
             // The house was emptied just before, so these values can only come from this message.
             EXPECT_EQ(home().getID(), 7u);
             EXPECT_EQ(home().getItem(2)->_nID, kStone);
             EXPECT_EQ(home().getPet(3)->petId, 53u);
             // Feed places 0 and 2 hold box slots 1 and 3: exactly those pets.
             EXPECT_EQ(lockedPets(), (std::vector<int32_t>{1, 3}));
         }},
        {828, 1, [] {}, [] { EXPECT_EQ(home().getZone(), 5u); }},
        {832, 1, [] {}, [] {
             EXPECT_EQ(home().getItem(7)->_nID, kStone);
             // The record carries its own slot number, which has to follow it to the new place.
             EXPECT_EQ(home().getItem(7)->_cSlot, 7);
             EXPECT_EQ(home().getItem(2)->_nID, 0u);
         }},
        {836, 1, [this] { put(record(5, kCharm)); },
         [this] {
             // The charm moves from inventory slot 5 to box slot 4, and its slot number changes
             // with it.
             EXPECT_EQ(home().getItem(4)->_nID, kCharm);
             EXPECT_EQ(home().getItem(4)->_cSlot, 4);
             EXPECT_EQ(item_->getItem(5)->_nID, 0u);
         }},
        {840, 1, [] {}, [this] {
             // The box held a stone in slot 2, but a charm arrives in the inventory: the record is
             // the one in the message, not the one taken from the box.
             EXPECT_EQ(item_->getItem(6)->_nID, kCharm);
             EXPECT_EQ(item_->getItem(6)->_cSlot, 6);
             EXPECT_EQ(home().getItem(2)->_nID, 0u);
         }},
        {844, 1, [] {}, [] {
             EXPECT_EQ(home().getPet(2)->petId, 51u);
             EXPECT_EQ(home().getPet(2)->_cPos, 2);
             // A pet id of 0 marks an empty pet slot, as an item id of 0 marks an empty item slot.
             EXPECT_EQ(home().getPet(1)->petId, 0u);
         }},
        {848, 1, [] { home().getPet(2)->petId = 0; }, [] {
             // The case clears the id in box slot 2 first, so that the pet from the list has a
             // free place there.
             EXPECT_EQ(home().getPet(2)->petId, 33u);
             EXPECT_EQ(home().getPet(2)->_cPos, 2);
             // The pet list's pet went into the house.
             EXPECT_EQ(listedPet(0).petId, 0u);
             EXPECT_FALSE(CDlgHomeItem::IsShow());
         }},
        {852, 1, [] {}, [] {
             // Box slot 3 held pet 53, while the list receives pet 63: here too the message brings
             // the record.
             EXPECT_EQ(home().getPet(3)->petId, 0u);
             // Back in the pet list, at its new place.
             EXPECT_EQ(listedPet(4).petId, 63u);
             EXPECT_EQ(listedPet(4)._cPos, 4);
             EXPECT_EQ(listedPet(0).petId, 33u) << "the other pet stays";
         }},
        {856, 1, [] {}, [] {
             // A feed place stores the box slot of the pet, not the pet's id.
             EXPECT_EQ(home().getPetFeed(4), 3);
             EXPECT_TRUE(home().isPetLocked(3));
         }},
        {860, 1, [] {}, [] { EXPECT_EQ(home().getPetEnergy(), 42); }},
        {864, 1, [] {}, [] { EXPECT_EQ(home().getPetEnergyMax(), 300); }},
        {868, 1, [] {}, [] { EXPECT_EQ(home().getItemMax(), 60); }},
        {872, 1, [] {}, [] { EXPECT_EQ(home().getPetMax(), 6); }},
        {876, 1, [] {}, [&] { EXPECT_TRUE(shown(std::string(g_StringRes.GetString("HOME_PAY_WEEK_INFO")).substr(0, 3))); }},
        {881, 0,
         [] {
             // Stores a summary of the house first, so that finding none afterwards shows the
             // message removed it.
             tarrow::HomeQueryInfo info{};
             info.zone = 3;
             info.address = 9;
             home().updateHomeInfo(info);
         },
         [] { EXPECT_EQ(home().getHomeInfo(3, 9), nullptr); }},
        {886, 1, [] {}, [] {
             // One message brings energy, pet, lock and feeding time together; the feeding time
             // moves on from the 999000 of the own house.
             EXPECT_EQ(home().getPetEnergy(), 70);
             EXPECT_EQ(home().getPet(0)->petId, 80u);
             EXPECT_TRUE(home().isPetLocked(0));
             EXPECT_EQ(home().getLastFeedPet(), 999500u);
         }},
        {894, 1, [] {}, [] {
             EXPECT_EQ(home().getLastRest(), 1000100u);
             EXPECT_TRUE(CDlgHomeItem::IsShow());
         }},
        {898, 1, [] {}, [&] { EXPECT_TRUE(shown(home().getAddressText(3, 9))); }},
        {901, 1, [] {}, [] {
             // The assertion leaves only this lambda when it fails, which is enough to keep the
             // next line from using a null pointer.
             ASSERT_NE(home().getHomeInfo(4, 17), nullptr);
             EXPECT_EQ(home().getHomeInfo(4, 17)->lockNumber, 77u);
         }},
        {914, 1, [] {}, [] {
             // The own house had feed places 0 and 2 taken, so a count of 0 shows that the message
             // replaced them.
             EXPECT_EQ(home().getFeedPetCount(), 0);
             EXPECT_TRUE(CDlgHomeItem::IsShow());
         }},
        {916, 1, [] { home().setItemLocked(5, true); }, [] {
             // The stone of slot 2 is gone, and the lock set on slot 5 beforehand is released.
             EXPECT_EQ(home().getItem(2)->_nID, 0u);
             EXPECT_FALSE(home().isItemLocked(5));
         }},
        {918, 1, [] {}, [] {
             // Feed place 0 changes from box slot 1 to 0, and place 2, which held box slot 3,
             // becomes free.
             EXPECT_EQ(home().getPet(0)->petId, 90u);
             EXPECT_EQ(home().getPetFeed(0), 0);
             EXPECT_EQ(home().getPetFeed(2), 255);
         }},
    };
    // The same number of ids stands in the switch of apply; a message added there needs a case
    // here and a new count.
    ASSERT_EQ(cases.size(), 23u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::vector<uint8_t> exact = fixture(c.id);
        // An empty fixture must stop the test here: pop_back on an empty vector is undefined, and
        // apply reads the first two bytes.
        ASSERT_FALSE(exact.empty());
        for (int delta : {-1, 1}) {
            home().reset();
            ownHouse();
            c.before();
            std::vector<uint8_t> wrong = exact;
            if (delta < 0)
                wrong.pop_back();
            else
                wrong.push_back(0);
            // Taken after the case's preparation, so that only changes made by the message count.
            const std::vector<uint8_t> was = snapshot();
            // Capturing starts after the house is loaded, so lines logged by the setup are not
            // counted.
            ScopedLogCapture log;
            EXPECT_EQ(apply(wrong), 0);
            EXPECT_EQ(snapshot(), was) << "length " << wrong.size();
            EXPECT_EQ(log.count("message length is error"), 1);
        }
        home().reset();
        ownHouse();
        // Earlier cases may have moved pets or opened the item box, so the dialogs are put back
        // before the message that must apply.
        resetDialogs();
        c.before();
        // Comes last before the message, so that texts shown during the setup cannot satisfy the
        // check.
        clearShownTexts();
        EXPECT_EQ(apply(exact), c.result);
        c.applied();
    }
}

// The handler objects registered themselves and answer the negation of the
// model's result, without offering the message to the scripts.
TEST_P(HomeMessages, HandlersAnswerTheNegationOfTheirOperation) {
    // A script handler that would take the message is never asked.
    static int offered = 0;
    // The static counter can be used by the handler below without a capture, but it keeps its
    // value between runs and so is set back here.
    offered = 0;
    vexel::kernel::ScriptEventMgr& scripts = vexel::kernel::ScriptEventMgr::getInstance();
    // This handler would claim the message by returning true, and the counter would show that it
    // had been called.
    scripts.regNMsgHandler(828, "take", [](const uint8_t*, uint32_t) { return ++offered > 0; });
    std::vector<uint8_t> queryZone = fixture(828);
    uint32_t length = uint32_t(queryZone.size());
    // The query answers 1 when it applies, so the dispatcher returns false. The rent message below
    // answers 0 and gives true.
    EXPECT_FALSE(vexel::netio::rvNMsgDispatcher::process(nullptr, queryZone.data(), &length)) << "result 1";
    EXPECT_EQ(home().getZone(), 5u);
    std::vector<uint8_t> rent = fixture(820);
    length = uint32_t(rent.size());
    EXPECT_TRUE(vexel::netio::rvNMsgDispatcher::process(nullptr, rent.data(), &length)) << "result 0";
    EXPECT_EQ(offered, 0);
    // A null callback under the same id and name takes the handler out again.
    scripts.regNMsgHandler(828, "take", static_cast<vexel::kernel::NMsgCallback>(nullptr));
    // The removal applies when the next walk of the handlers ends.
    const uint8_t probe[2] = {828 & 0xff, 828 >> 8};
    scripts.onNMsg(probe, 2);
}

// Three moves build on each other: 2 to 7 swaps stone and charm, 7 to 20 carries the stone on, and
// 7 to 21 then finds nothing to move.
TEST_P(HomeMessages, MovingAnItemOntoAnEmptyAndAnOccupiedSlot) {
    ownHouse();
    // Stone in 2; a charm into 7 first.
    *home().getItem(7) = record(7, kCharm);
    // Both slots are locked beforehand to show that the answer releases the source as well as the
    // target.
    home().setItemLocked(2, true);
    home().setItemLocked(7, true);
    // Replaces the script function with one that records its arguments as text, so the zone,
    // address and slots told to the scripts can be compared.
    run("moved = {} ItemManager.moveHomeItem = function(...) moved[#moved + 1] = table.concat({...}, ' ') end");
    const auto move = [](uint8_t from, uint8_t to) {
        // The layout is id, zone and address with two bytes each, low byte first, then one byte
        // for each slot.
        std::vector<uint8_t> m = {832 & 0xff, 832 >> 8, 3, 0, 9, 0, from, to};
        return home().OnA2CMoveItem(m.data(), uint32_t(m.size()));
    };
    // Onto the occupied slot 7: a swap, each record with its new slot.
    EXPECT_EQ(move(2, 7), 1);
    EXPECT_EQ(home().getItem(7)->_nID, kStone);
    EXPECT_EQ(home().getItem(7)->_cSlot, 7);
    EXPECT_EQ(home().getItem(2)->_nID, kCharm);
    EXPECT_EQ(home().getItem(2)->_cSlot, 2);
    EXPECT_FALSE(home().isItemLocked(2));
    EXPECT_FALSE(home().isItemLocked(7));
    // Onto the empty slot 20: the source is left empty.
    EXPECT_EQ(move(7, 20), 1);
    EXPECT_EQ(home().getItem(20)->_nID, kStone);
    EXPECT_EQ(home().getItem(20)->_cSlot, 20);
    EXPECT_EQ(home().getItem(7)->_nID, 0u);
    // Lua tables count from 1, so this is the first move.
    EXPECT_EQ(luabind::object_cast<std::string>(global("moved")[1]), "3 9 2 7");
    EXPECT_EQ(luabind::object_cast<std::string>(global("moved")[2]), "3 9 7 20");
    // From an empty slot nothing moves.
    EXPECT_EQ(move(7, 21), 0);
    EXPECT_EQ(home().getItem(21)->_nID, 0u);
}

// Slots outside the boxes, an empty pet-list slot and an inventory slot past
// the inventory are ignored with a log line; nothing is written.
TEST_P(HomeMessages, SlotsOutsideTheBoxesAreIgnored) {
    ownHouse();
    const std::vector<uint8_t> was = snapshot();
    // Every message names the own house, zone 3 and address 9, and has its proper length, so only
    // the slot can be the reason for refusing it.
    const std::vector<std::vector<uint8_t>> refused = {
        {832 & 0xff, 832 >> 8, 3, 0, 9, 0, 2, 90},                   // item box slot 90
        {844 & 0xff, 844 >> 8, 3, 0, 9, 0, 1, 10},                   // pet box slot 10
        {848 & 0xff, 848 >> 8, 3, 0, 9, 0, 5, 2},                    // empty pet-list slot
        {848 & 0xff, 848 >> 8, 3, 0, 9, 0, 20, 2},                   // pet-list slot 20
        {856 & 0xff, 856 >> 8, 3, 0, 9, 0, 3, 5, 1, 0},              // feed place 5
        {856 & 0xff, 856 >> 8, 3, 0, 9, 0, 10, 0, 1, 0},             // pet box slot 10
        {836 & 0xff, 836 >> 8, 3, 0, 9, 0, 200, 4},                  // inventory slot 200
    };
    for (const std::vector<uint8_t>& m : refused) {
        ScopedLogCapture log;
        // Adding 0 turns the byte into an int, which prints as a number instead of a character.
        EXPECT_EQ(apply(m), 0) << m[6] + 0;
        EXPECT_EQ(log.count("[ClientHome]"), 1) << m[6] + 0;
        EXPECT_EQ(snapshot(), was);
    }
    std::vector<uint8_t> freshItem = fixture(916);
    // The boxes count from 0, so 90 is the first slot past the item box, and the 10 below the
    // first past the pet box.
    freshItem[65] = 90;
    EXPECT_EQ(apply(freshItem), 0);
    std::vector<uint8_t> freshPet = fixture(918);
    freshPet[104] = 10;
    EXPECT_EQ(apply(freshPet), 0);
    // A key answer voiding a slot past the inventory.
    std::vector<uint8_t> keyFunc = fixture(901);
    keyFunc[48] = 0;
    keyFunc[49] = 200;
    EXPECT_EQ(apply(keyFunc), 0);
    // The unchanged fixture stores a summary for this house, so a refused slot has to stop the
    // whole message and not just the voiding of the key.
    EXPECT_EQ(home().getHomeInfo(4, 17), nullptr);
    // Feed places naming slots past the box are freed as the record comes.
    std::vector<uint8_t> query = fixture(824);
    // This is the byte of feed place 1. Box slots end at 9, so 12 names no pet; the message still
    // applies and only the place is freed. It was free before as well, hence the equal snapshot.
    query[4 + 6148 + 1] = 12;
    EXPECT_EQ(apply(query), 1);
    EXPECT_EQ(home().getPetFeed(1), 255);
    EXPECT_EQ(snapshot(), was);
}

// Changes the zone or address byte of good fixtures, so they name a house other than the loaded
// one.
TEST_P(HomeMessages, AnotherHouseKeepsOnlyTheEnergyValueAndTheOperation) {
    ownHouse();
    std::vector<uint8_t> energy = fixture(860);
    energy[2] = 4;  // zone 4
    // The result is 0 although the value is taken over, so the result alone does not show whether
    // the model changed.
    EXPECT_EQ(apply(energy), 0);
    EXPECT_EQ(home().getPetEnergy(), 42) << "applies anyway";
    std::vector<uint8_t> maximum = fixture(864);
    maximum[2] = 4;
    EXPECT_EQ(apply(maximum), 0);
    // Unlike the energy value, the maximum stays at the 200 of the own house.
    EXPECT_EQ(home().getPetEnergyMax(), 200);
    std::vector<uint8_t> operate = fixture(894);
    operate[4] = 10;  // address 10
    // Hides the item box, so that seeing it below shows the operation went through for the other
    // house.
    resetDialogs();
    EXPECT_EQ(apply(operate), 1);
    EXPECT_TRUE(CDlgHomeItem::IsShow());
    EXPECT_NE(home().getLastRest(), 1000100u) << "the rest time is the own house's";
    std::vector<uint8_t> move = fixture(832);
    move[4] = 10;
    ScopedLogCapture log;
    EXPECT_EQ(apply(move), 0);
    EXPECT_EQ(log.count("[ClientHome]OnA2CMoveItem: HomeAdress is error!"), 1);
    // The stone stays in slot 2: a move for another address must not touch the own box.
    EXPECT_EQ(home().getItem(2)->_nID, kStone);
}

INSTANTIATE_TEST_SUITE_P(Headless, HomeMessages, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
