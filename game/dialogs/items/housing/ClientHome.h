#pragma once
// ClientHome: the client's copy of the player's house and everything around
// it. The server owns the house; the model keeps the last house record it
// sent, lock flags for the box slots that take part in pending requests, a
// short-lived cache of other houses' summaries (for key tool tips), the
// housing configuration ("homeconfig.xml" in the layout folder), and builds
// the housing requests. It answers the 23 housing messages through handler
// classes of its own (ClientHomeMessages.cpp), which go straight here and
// never through the script handlers.
//
// The record chain HomeBase <- HomeRent <- HomeData <- ClientHome is what
// scripts see; the bytes live in one packed wire record (tarrow::HomeData)
// held by HomeBase, and the classes of the chain only read it. Main thread
// only; a function-local singleton made on first use.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/dialogs/items/housing/HomeRecords.h"

namespace vexel::engine {
class QePrompt;
}
namespace vexel::netio {
struct NetInfo;
}
struct lua_State;

namespace tarrow {

// The house fields of the first class: id, zone, address and weekly rent.
class HomeBase {
public:
    uint32_t getID() const { return m_home._nID; }
    uint32_t getZone() const { return m_home._nZone; }
    uint32_t getAddress() const { return m_home._nAddress; }
    int32_t getRental() const { return m_home._nRental; }
    const HomeData& record() const { return m_home; }

protected:
    HomeBase();
    HomeData m_home;
};

// The rent account.
class HomeRent : public HomeBase {
public:
    uint32_t getRentTime() const { return m_home._nRentTime; }
    uint32_t getLastPayRental() const { return m_home._nLastPayRental; }
    int32_t getRentalBanance() const { return m_home._nRentalBanance; }
};

// The boxes' sizes and the feeding energy. Scripts know this class as
// "HomeData", the name of the record it reads.
class HomeDataFields : public HomeRent {
public:
    uint8_t getItemMax() const { return m_home._nItemMax; }
    uint8_t getPetMax() const { return m_home._nPetMax; }
    int32_t getPetEnergy() const { return m_home._nPetEnergy; }
    int32_t getPetEnergyMax() const { return m_home._nPetEnergyMax; }
    uint32_t getLastFeedPet() const { return m_home._nLastFeedPet; }
};

}  // namespace tarrow

class ClientHome : public tarrow::HomeDataFields {
public:
    static constexpr int32_t kWeek = 604800;
    static constexpr uint16_t kNoBed = 0xffff;
    static constexpr uint32_t kKindChiefKey = 0x10;
    static constexpr uint32_t kKindSubKey = 0x20;
    static constexpr uint32_t kKindTitleDeed = 0x40;
    static constexpr uint32_t kCacheSeconds = 5;
    static constexpr uint32_t kDefaultFeedInterval = 60;
    static constexpr int32_t kDefaultDormPayItem = 16281;
    static constexpr int32_t kDefaultApartmentPayItem = 16282;

    // Requests.
    static constexpr uint16_t kMsgRent = 821;
    static constexpr uint16_t kMsgGoHome = 825;
    static constexpr uint16_t kMsgPayRental = 877;
    static constexpr uint16_t kMsgChangeLock = 882;
    static constexpr uint16_t kMsgFeedPets = 885;
    static constexpr uint16_t kMsgRest = 891;
    static constexpr uint16_t kMsgSetSale = 897;
    static constexpr uint16_t kMsgKeyInfo = 902;
    static constexpr uint16_t kMsgCopyKey = 906;
    static constexpr uint16_t kMsgLeave = 907;
    static constexpr uint16_t kMsgOperate = 911;
    static constexpr uint16_t kMsgUseVip = 924;

    // One key line for scripts: the key's inventory slot and the address
    // text of its house.
    struct Home_Key_Info {
        int32_t nPos = 0;
        char nStr[256] = {};
        // The text, its last byte forced to 0 first.
        const char* getStr();
    };

    // Where the player stands: the current map id and the house position
    // of the world entry (zone in the high 16 bits, the signed room
    // position in the low 16).
    struct ScenePlace {
        int32_t mapId = 0;
        uint32_t houseInfo = 0xffff;
    };

    static ClientHome& GetInstance();

    ClientHome(const ClientHome&) = delete;
    ClientHome& operator=(const ClientHome&) = delete;

    // --- configuration ------------------------------------------------------------
    // Reads "homeconfig.xml" from the layout folder, then the zone names.
    void loadConfig();
    // The same from the file's bytes; false (logged) without a root.
    bool parseConfig(const std::string& bytes);
    // Back to the constructed state: no house, no locks, empty cache and
    // key lists, feed interval 60, the configuration read again.
    void reset();
    // The world's current map and house position (the defaults without a
    // world).
    ScenePlace scenePlace() const;

    // --- queries ----------------------------------------------------------------------
    bool hasHome() const { return getID() != tarrow::HomeData::kNoHouse; }
    tarrow::Item* getItem(int32_t slot);
    tarrow::PetData* getPet(int32_t slot);
    // The box slot fed in a place 0..4 (255 free); 255 for any other place.
    int32_t getPetFeed(int32_t place) const;
    bool checkPetSlot(int32_t slot) const;
    bool checkFeedIndex(int32_t place) const;
    bool isPetFeeding(int32_t slot) const;
    int32_t getFeedPetCount() const;
    bool isItemLocked(int32_t slot) const;
    void setItemLocked(int32_t slot, bool locked);
    bool isPetLocked(int32_t slot) const;
    void setPetLocked(int32_t slot, bool locked);
    uint32_t getHouseType() const { return m_home.houseType; }
    uint32_t getLastRest() const { return m_home.lastRest; }
    const uint8_t* getFeedPlaces() const { return m_home.feed; }
    tarrow::HomeData& mutableRecord() { return m_home; }

    // The rent rules. The deadline is the seconds left until the paid
    // weeks run out (negative: overdue); a weekly rent of 0 or less has
    // none.
    static std::optional<int64_t> rentDeadline(int32_t balance, uint32_t lastPay, int32_t rental, uint32_t now);
    std::optional<int64_t> ownDeadline() const;
    bool canOpenItemBox() const;
    bool canOpenPetBox() const;
    // Seconds between rests in a zone.
    static uint32_t restInterval(uint32_t zone) { return zone <= 12 ? 1800u : 900u; }

    // The summary cache.
    const tarrow::HomeQueryInfo* findHomeInfo(uint32_t zone, uint32_t address) const;
    const tarrow::HomeQueryInfo* getHomeInfo(uint32_t zone, uint32_t address) const;
    void updateHomeInfo(const tarrow::HomeQueryInfo& info);
    void dropHomeInfo(uint32_t zone, uint32_t address);
    void clearHomeInfo();
    bool checkShowHomeDebt() const;

    std::string getAddressText(uint32_t zone, uint32_t address) const;
    uint16_t getBedAddress(int32_t bed) const;
    bool isInOwnHome(int32_t bed) const;
    int32_t getLevelStyle() const;
    bool isYourBed(int32_t bed) const;
    int32_t getbed() const;
    int32_t getkeyzone(int32_t slot) const;

    // The item id of the title deed ("gytitledeed" over "titledeed"), 0
    // when the configuration names none.
    int32_t getTitleDeedId() const { return titleDeedId_; }

    void setFeedInterval(uint32_t seconds);
    uint32_t getFeedInterval() const { return feedInterval_; }
    int32_t requestFeedPets();

    // --- requests -------------------------------------------------------------------
    int32_t renthome(int32_t a, int32_t b, bool cancel);
    int32_t goHome(int32_t value);
    int32_t payrental(int32_t slot, int32_t weeks);
    void changeLock(int32_t slot);
    int32_t homerest(int32_t bed);
    int32_t setsale(uint8_t a, bool b);
    void copyKey(uint8_t slot);
    void leavehome();
    void requestOperate(int32_t bed, uint8_t operation);
    void showItem(int32_t bed) { requestOperate(bed, 2); }
    void showPetBox(int32_t bed) { requestOperate(bed, 1); }
    void usevip(int32_t itemSlot, int32_t keySlot);
    // Request 902 for a key's house (inventory slot, 255 for another
    // dialog's prompt).
    void requestKeyInfo(uint8_t zone, uint16_t address, uint32_t lockNumber, uint8_t slot);

    // --- key lists and the key prompt ---------------------------------------------------
    void freshchiefkey(int32_t zone) { freshKeys(chiefkeys, kKindChiefKey, zone); }
    void freshsubkey(int32_t zone) { freshKeys(subkeys, kKindSubKey, zone); }
    void freshtitle(int32_t zone) { freshKeys(titlekeys, kKindTitleDeed, zone); }
    std::vector<Home_Key_Info>& getChiefKeys() { return chiefkeys; }
    std::vector<Home_Key_Info>& getSubKeys() { return subkeys; }
    std::vector<Home_Key_Info>& getTitleKeys() { return titlekeys; }
    void createKeyPrompt(const tarrow::Item& item, vexel::engine::QePrompt& prompt);

    // --- the payment items (scripts may set others) ----------------------------------------
    static int32_t& dormPayItem();
    static int32_t& apartmentPayItem();

    // --- server messages (the whole message, its length) -----------------------------
    using NetInfo = vexel::netio::NetInfo;
    int32_t OnA2CARent(const uint8_t* message, uint32_t length);
    int32_t OnA2CQuery(const uint8_t* message, uint32_t length);
    int32_t OnA2CQueryZone(const uint8_t* message, uint32_t length);
    int32_t OnA2CMoveItem(const uint8_t* message, uint32_t length);
    int32_t OnA2CDepositItem(const uint8_t* message, uint32_t length);
    int32_t OnA2CWithdrawItem(const uint8_t* message, uint32_t length);
    int32_t OnA2CMovePet(const uint8_t* message, uint32_t length);
    int32_t OnA2CDepositPet(const uint8_t* message, uint32_t length);
    int32_t OnA2CWithdrawPet(const uint8_t* message, uint32_t length);
    int32_t OnA2CSetPetFeed(const uint8_t* message, uint32_t length);
    int32_t OnA2CPetEnergyChange(const uint8_t* message, uint32_t length);
    int32_t OnA2CMaxEnergyChange(const uint8_t* message, uint32_t length);
    int32_t OnA2CAddItemSlot(const uint8_t* message, uint32_t length);
    int32_t OnA2CAddPetSlot(const uint8_t* message, uint32_t length);
    int32_t OnA2CPayRental(const uint8_t* message, uint32_t length);
    int32_t OnA2CChangeLock(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeFreshPetBox(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeOperate(const uint8_t* message, uint32_t length);
    int32_t OnA2CSetSale(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeKeyFunc(const uint8_t* message, uint32_t length);
    int32_t OnA2CQueryByOperate(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeFreshItemBox(const uint8_t* message, uint32_t length);
    int32_t OnA2CHomeFreshPetBoxPos(const uint8_t* message, uint32_t length);

    // Registers the housing classes and sets "g_ClientHome".
    static void registerLua(lua_State* L);

private:
    ClientHome();

    struct CacheEntry {
        tarrow::HomeQueryInfo info;
        uint32_t expiry = 0;
    };
    struct Level {
        std::string gui;
        int32_t levelid = 0;
    };

    static uint32_t cacheKey(uint32_t zone, uint32_t address) { return ((zone & 0xffu) << 16) + address; }
    bool isOwnHouse(uint32_t zone, uint32_t address) const;
    void freshKeys(std::vector<Home_Key_Info>& list, uint32_t kind, int32_t zone);
    void lockFedPets();
    void runOperation(uint32_t operation, uint32_t zone, int64_t time);
    void clearConfig();
    // The inventory's key of a house with a non-zero lock number: a chief
    // key first, else a sub key; -1 for none.
    int32_t findKey(uint8_t zone, uint16_t address) const;

    std::array<uint8_t, tarrow::HomeData::kItemSlots> itemLocks_{};
    std::array<uint8_t, tarrow::HomeData::kPetSlots> petLocks_{};
    std::map<uint32_t, CacheEntry> cache_;
    std::map<uint32_t, std::string> zoneNames_;
    std::vector<Home_Key_Info> chiefkeys;
    std::vector<Home_Key_Info> subkeys;
    std::vector<Home_Key_Info> titlekeys;
    std::map<int32_t, Level> levels_;
    std::map<int32_t, int32_t> units_;
    int32_t chiefKeyId_ = 0;
    int32_t subKeyId_ = 0;
    int32_t titleDeedId_ = 0;
    int32_t chiefKeyId2_ = 0;
    int32_t subKeyId2_ = 0;
    uint32_t feedInterval_ = kDefaultFeedInterval;
};

namespace luahome {
// The use of a VIP housing item handed to the script function
// "lua_home_usevip" with the item's inventory position.
void usevip(const tarrow::Item* item);
}  // namespace luahome
