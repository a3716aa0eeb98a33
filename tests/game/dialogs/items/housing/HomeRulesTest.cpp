// The house model's rules: the rent deadline and what it permits, the rest
// interval, the address texts, the bed addresses, the summary cache and the
// box bounds.
#include <optional>

#include "HomeFixture.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"
#include "game/data/ItemTexts.h"

namespace ferro::test {
namespace {

class HomeRules : public HomeTest {
protected:
    static std::string s(const char* key) { return g_StringRes.GetString(key); }
};

TEST_P(HomeRules, TheDeadlineDecidesWhichBoxMayOpen) {
    // Rent 100, balance 250, paid at kNow: two weeks bought.
    ownHouse();
    constexpr uint32_t kDay = 86400;
    constexpr uint32_t kWeek = 604800;
    struct Case {
        uint32_t after;
        bool itemBox;
        bool petBox;
    };
    const Case cases[] = {
        {0, true, true},
        {2 * kWeek + kDay, true, true},      // less than a week overdue
        {3 * kWeek - 1, true, true},
        {3 * kWeek, false, true},            // a whole week overdue
        {4 * kWeek - 1, false, true},
        {4 * kWeek, false, false},           // two whole weeks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        tickMs_ = c.after * 1000;
        EXPECT_EQ(*home().ownDeadline(), int64_t(2 * kWeek) - int64_t(c.after));
        clearShownTexts();
        EXPECT_EQ(home().canOpenItemBox(), c.itemBox);
        EXPECT_EQ(home().canOpenPetBox(), c.petBox);
        std::vector<std::string> hints;
        if (!c.itemBox) hints.push_back(s("HOME_CANNOT_OPENITEM"));
        if (!c.petBox) hints.push_back(s("HOME_CANNOT_OPENPET"));
        EXPECT_EQ(shownTexts(), hints);
    }
    // A weekly rent of 0 (or less) has no deadline: never overdue, no
    // division by it.
    tickMs_ = 10 * kWeek * 1000u;
    home().mutableRecord()._nRental = 0;
    EXPECT_EQ(home().ownDeadline(), std::nullopt);
    EXPECT_TRUE(home().canOpenItemBox());
    home().mutableRecord()._nRental = -5;
    EXPECT_TRUE(home().canOpenPetBox());
    // A balance that buys more weeks than 32 bits of seconds hold.
    EXPECT_EQ(ClientHome::rentDeadline(2000000000, 0, 1, 0), int64_t(2000000000) * kWeek);
    // Without a house neither box opens, silently.
    home().reset();
    clearShownTexts();
    EXPECT_FALSE(home().canOpenItemBox());
    EXPECT_FALSE(home().canOpenPetBox());
    EXPECT_TRUE(shownTexts().empty());
}

TEST_P(HomeRules, RestWaitsHalfAnHourUpToZoneTwelveAndAQuarterBeyond) {
    atPlace(9000, (3u << 16) | 3);  // room position 3: bed 2 is address 9
    for (uint32_t zone : {12u, 13u}) {
        SCOPED_TRACE(zone);
        ownHouse();
        home().mutableRecord()._nZone = zone;
        const uint32_t interval = zone == 12 ? 1800 : 900;
        // The last rest was interval - 659 seconds ago: 10 min 59 s left.
        home().mutableRecord().lastRest = kNow - (interval - 659);
        EXPECT_EQ(home().homerest(2), 0);
        ASSERT_EQ(boxTexts().size(), 1u);
        const std::string expected = itemtexts::formatKey("test", 512, "HOME_PLAYER_NOREST", {10});
        EXPECT_EQ(boxTexts()[0], platform::toUtf16(expected, platform::CodePage::Cp936, platform::Unmappable::Replace).value());
        closeAllBoxes();
    }
    // Overdue by a whole week: refused with its hint.
    ownHouse();
    tickMs_ = 3 * 604800 * 1000u;
    clearShownTexts();
    EXPECT_EQ(home().homerest(2), 0);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{s("HOME_CANNOT_REST")});
    // No rent: nothing.
    home().mutableRecord()._nRental = 0;
    EXPECT_EQ(home().homerest(2), 0);
    EXPECT_TRUE(boxTexts().empty());
}

TEST_P(HomeRules, AddressTexts) {
    const auto bed = [](int building, int unit, int room, char letter) {
        return std::to_string(building) + s("HOME_BUILD") + std::to_string(unit) + s("HOME_UNIT") +
               std::to_string(room) + s("HOME_ROOM") + letter + s("HOME_BED");
    };
    const auto flat = [](int building, int unit, int room) {
        return std::to_string(building) + s("HOME_BUILD") + std::to_string(unit) + s("HOME_UNIT") +
               std::to_string(room) + s("HOME_ROOM");
    };
    const std::string three = s("HOME_ZONE_3");
    const std::string hundred = s("HOME_ZONE_100");
    struct Case {
        uint32_t zone;
        uint32_t address;
        std::string text;
    };
    const Case cases[] = {
        {3, 0, three + bed(1, 1, 1, 'A')},
        {3, 39, three + bed(1, 2, 5, 'D')},
        {3, 40, three + bed(2, 1, 1, 'A')},
        {100, 9, hundred + flat(1, 2, 5)},
        {100, 10, hundred + flat(2, 1, 1)},
        {200, 7, s("HOME_ZONE_200")},
        {5, 7, ""},  // a zone without a name
        {150, 7, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(home().getAddressText(c.zone, c.address), c.text) << c.zone << " " << c.address;
    // Unit sizes missing or -1: the zone's name alone.
    for (const char* units : {"", "<homeunit><hun id=\"1\" value=\"5\" /></homeunit>",
                              "<homeunit><hun id=\"1\" value=\"-1\" /><hun id=\"2\" value=\"2\" /></homeunit>",
                              "<homeunit><hun id=\"1\" value=\"5\" /><hun id=\"2\" /></homeunit>"}) {
        ASSERT_TRUE(home().parseConfig(std::string("<homeconfig>") + units + "</homeconfig>"));
        EXPECT_EQ(home().getAddressText(3, 39), three) << units;
        EXPECT_EQ(home().getAddressText(100, 9), hundred) << units;
    }
    // "gytitledeed" names the title deed over "titledeed", in either order.
    EXPECT_EQ(home().getTitleDeedId(), 0);
    ASSERT_TRUE(home().parseConfig("<homeconfig><gytitledeed id=\"9\" /><titledeed id=\"5\" /></homeconfig>"));
    EXPECT_EQ(home().getTitleDeedId(), 9);
    ASSERT_TRUE(home().parseConfig("<homeconfig><titledeed id=\"5\" /></homeconfig>"));
    EXPECT_EQ(home().getTitleDeedId(), 5);
    // No root: logged, the tables and the zone names empty.
    ScopedLogCapture log;
    EXPECT_FALSE(home().parseConfig("not xml"));
    EXPECT_EQ(log.count("[CDlgHomeKey::onInitDlg]:Create failed, open homeconfig.xml failed!"), 1);
    EXPECT_EQ(home().getAddressText(3, 39), "");
}

TEST_P(HomeRules, BedAddressesByMap) {
    struct Case {
        int32_t map;
        int16_t position;
        int32_t bed;
        uint16_t address;
    };
    const Case cases[] = {
        {9000, 3, 2, 9}, {9100, 3, 2, 9}, {9000, 1, 1, 0}, {9201, 7, 1, 6},
        {9200, 7, 3, 6}, {9203, 1, 1, 0}, {1, 3, 2, 0xffff}, {9001, 3, 2, 0xffff},
    };
    ownHouse();
    for (const Case& c : cases) {
        atPlace(c.map, (3u << 16) | uint16_t(c.position));
        EXPECT_EQ(home().getBedAddress(c.bed), c.address) << c.map;
        EXPECT_EQ(home().isInOwnHome(c.bed), c.address == 9) << c.map;
    }
    // The room position is a signed 16-bit value.
    atPlace(9201, (3u << 16) | 0xfffeu);
    EXPECT_EQ(home().getBedAddress(1), uint16_t(-3));
    // The level style of the map: 9200 is style 100.
    atPlace(9200, 3u << 16);
    EXPECT_EQ(home().getLevelStyle(), 100);
    atPlace(1, 3u << 16);
    EXPECT_EQ(home().getLevelStyle(), -1);
    EXPECT_FALSE(home().isYourBed(2));
    // getbed: address 9 is bed 2; address 6 is bed 3; without a house -1.
    EXPECT_EQ(home().getbed(), 2);
    home().mutableRecord()._nAddress = 6;
    EXPECT_EQ(home().getbed(), 3);
    home().reset();
    EXPECT_EQ(home().getbed(), -1);
}

// The inventory draws the key of a rented home whose rent has run out with
// the expired-key shader; once the rent is paid ahead the key looks as
// any item again.
TEST_P(HomeRules, AKeyOfAHomeWhoseRentRanOutIsDrawnApart) {
    tarrow::HomeQueryInfo info{};
    info.zone = 4;
    info.address = 17;
    info.rental = 100;
    info.balance = 100;  // one week paid, from kNow
    info.lastPay = kNow;
    home().updateHomeInfo(info);
    put(key(2, kSubKey, 4, 17, 55));
    auto shader = [&] {
        vexel::engine::GUI_cell_data* cell = item_->getCellWidget()->getItem(2);
        return cell != nullptr && cell->getIcon() != nullptr ? cell->getIcon()->getShader() : std::string("(none)");
    };
    item_->refreshSlot(2);
    EXPECT_NE(shader(), "gui_teambutton");
    advance(7 * 24 * 3600 + 1);  // a week and a second on
    item_->refreshSlot(2);
    EXPECT_EQ(shader(), "gui_teambutton");
    info.balance = 300;
    home().updateHomeInfo(info);
    item_->refreshSlot(2);
    EXPECT_NE(shader(), "gui_teambutton");
    // A key of a home the client knows nothing of is drawn as it is.
    put(key(3, kSubKey, 5, 9, 55));
    item_->refreshSlot(3);
    ASSERT_NE(item_->getCellWidget()->getItem(3), nullptr);
    EXPECT_NE(item_->getCellWidget()->getItem(3)->getIcon()->getShader(), "gui_teambutton");
}

TEST_P(HomeRules, SummariesStayFreshForFiveSecondsAndTheZonesLowByteKeysThem) {
    tarrow::HomeQueryInfo info{};
    info.zone = 0x104;  // zone 4 in the low byte
    info.address = 17;
    info.lockNumber = 77;
    home().updateHomeInfo(info);
    ASSERT_NE(home().findHomeInfo(4, 17), nullptr);
    advance(4);
    EXPECT_NE(home().findHomeInfo(4, 17), nullptr);
    advance(1);
    EXPECT_EQ(home().findHomeInfo(4, 17), nullptr) << "5 seconds on";
    EXPECT_NE(home().getHomeInfo(4, 17), nullptr) << "kept, only stale";
    home().updateHomeInfo(info);
    EXPECT_NE(home().findHomeInfo(4, 17), nullptr) << "an update makes it fresh again";
    home().clearHomeInfo();
    EXPECT_EQ(home().getHomeInfo(4, 17), nullptr);
    // The debt check: an overdue summary with rent; one without rent is
    // never overdue.
    info.rental = 0;
    info.balance = 0;
    home().updateHomeInfo(info);
    clearShownTexts();
    EXPECT_FALSE(home().checkShowHomeDebt());
    info.rental = 100;
    home().updateHomeInfo(info);
    EXPECT_TRUE(home().checkShowHomeDebt());
    EXPECT_EQ(shownTexts(), std::vector<std::string>{s("HOME_ONLINE_INFOMATION")});
}

TEST_P(HomeRules, BoxBoundsStayInsideTheBoxes) {
    ownHouse();  // 4 pet slots, 30 item slots
    struct PetCase {
        int32_t slot;
        bool valid;
    };
    for (const PetCase& c : {PetCase{-1, false}, PetCase{0, true}, PetCase{3, true}, PetCase{4, false}, PetCase{10, false}})
        EXPECT_EQ(home().checkPetSlot(c.slot), c.valid) << c.slot;
    home().mutableRecord()._nPetMax = 12;
    EXPECT_TRUE(home().checkPetSlot(9));
    EXPECT_FALSE(home().checkPetSlot(10));
    for (int32_t place : {-1, 5, 6}) {
        EXPECT_FALSE(home().checkFeedIndex(place)) << place;
        EXPECT_EQ(home().getPetFeed(place), 255) << place;
    }
    EXPECT_TRUE(home().checkFeedIndex(4));
    EXPECT_EQ(home().getPetFeed(2), 3);
    home().setPetLocked(10, true);
    EXPECT_FALSE(home().isPetLocked(10));
    home().setItemLocked(30, true);
    EXPECT_FALSE(home().isItemLocked(30));
    home().setItemLocked(29, true);
    EXPECT_TRUE(home().isItemLocked(29));
    EXPECT_EQ(home().getItem(90), nullptr);
    EXPECT_EQ(home().getPet(10), nullptr);
    EXPECT_EQ(home().getFeedPetCount(), 2);
    EXPECT_TRUE(home().isPetFeeding(3));
    EXPECT_FALSE(home().isPetFeeding(2));
}

INSTANTIATE_TEST_SUITE_P(Headless, HomeRules, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
