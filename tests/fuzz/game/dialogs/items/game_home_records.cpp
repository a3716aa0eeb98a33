// The 23 housing messages through their self-registered handlers, with a
// house of the player's own (zone 3, address 9) whose boxes hold an item and
// two fed pets, the real pet list with one pet and a few inventory items. The first
// byte picks the message id; the rest of the input is the record after its
// id, in a buffer of exactly its size.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/data/ItemDB.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace {

constexpr uint16_t kHomeIds[] = {820, 824, 828, 832, 836, 840, 844, 848, 852, 856, 860, 864,
                                 868, 872, 876, 881, 886, 894, 898, 901, 914, 916, 918};

constexpr const char* kHomeItems = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <item id="701" type="131072" countorenduremax="20" name="stone" />
  <item id="760" type="262144" countorenduremax="1" flag="16" name="key" />
</root>
)";

void homeFuzzHouse(ClientHome& home) {
    tarrow::HomeData& record = home.mutableRecord();
    record = tarrow::HomeData{};
    record._nID = 7;
    record._nZone = 3;
    record._nAddress = 9;
    record._nRental = 100;
    record._nRentalBanance = 250;
    record._nItemMax = 30;
    record._nPetMax = 4;
    record.items[2]._nID = 701;
    record.items[2]._cSlot = 2;
    record.pets[1].petId = 51;
    record.pets[3].petId = 53;
    std::memset(record.feed, 255, sizeof record.feed);
    record.feed[0] = 1;
    record.feed[2] = 3;
    record._nPetEnergy = 80;
    record._nPetEnergyMax = 200;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        ItemDBClient::getInstance().parseItemXml(kHomeItems);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    CDlgItem* inventory = CDlgItem::GetInstance();
    inventory->clearAll();
    inventory->getItem(0)->_nID = 701;
    inventory->getItem(0)->_wCountOrEndure = 5;
    inventory->getItem(4)->_nID = 760;
    // The pet list afresh, with pet 33 in slot 0; the house writes into the
    // list and takes pets out of it.
    CDlgPet::Destroy();
    tarrow::PetData pet{};
    pet.petId = 33;
    pet._nMobID = 2;
    CDlgPet::GetInstance()->writePet(0, pet);
    ClientHome& home = ClientHome::GetInstance();
    homeFuzzHouse(home);
    fuzzing::dispatchSelected(data, size, kHomeIds);
    // Whatever came, the feed places name box slots or are free.
    for (int32_t place = 0; place < 5; ++place) {
        const int32_t slot = home.getPetFeed(place);
        if (slot != 255 && (slot < 0 || slot >= 10)) std::abort();
    }
    vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
    return 0;
}
