// The house model against the protocol test server: the sample housing
// scenario played step by step (the client's side done at each mark), the
// requests that must not go out, and the key prompt's question and answer.
#include <functional>
#include <map>

#include "HomeFixture.h"
#include "game/support/PlayerLists.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "game/net/ClientNetIO.h"
#include "platform/Text.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using testserver::Role;

class HomeServer : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        if (HasFatalFailure()) return;
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(Role::Game).empty()) << "the game handshake";
        // The player's keys: slot 10 opens the own house (zone 3, address
        // 9), slot 12 a house in zone 4; two weeks of dorm rent in slot 20.
        put(key(10, kChiefKey, 3, 9, 5));
        put(key(12, kChiefKey, 4, 17, 77));
        put(record(13, kCharm));
        put(record(20, kDormPay, 2));
        // In the dorm map, room position 3: bed 2 is address 9.
        atPlace(9000, (3u << 16) | 3);
        item_->Show(true, false);
    }
    void TearDown() override {
        vexel::engine::CDlgPrompt::Destroy();
        HomeTest::TearDown();
    }
    // Nothing went out before this: the next record is the sale request.
    void expectNothingSent(const char* what) {
        SCOPED_TRACE(what);
        home().setsale(1, true);
        expectFromClient("expect game HOME_SALE_ASK a=1 b=1");
    }
    static std::u16string wide(const char* key) { return g_StringRes.GetStringW(key); }
    static bool promptHas(const std::u16string& text) {
        for (const auto& line : vexel::engine::CDlgPrompt::GetInstance()->getPrompt().getLines())
            if (line.text.find(text) != std::u16string::npos) return true;
        return false;
    }
    vexel::engine::Widget* cell(int32_t slot) { return item_->getCellWidget()->getItem(slot); }
};

TEST_P(HomeServer, TheSampleScenarioFromRentingToTheKeysAnswer) {
    // The pet list holds pet 33 (of monster 9) in slot 0.
    tarrow::PetData pet = petRecordOf(0, 9);
    pet.petId = 33;
    givePets({pet});
    std::string text;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/housing.scn", &text));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(text, "housing.scn", scenario, error)) << error;
    // What the client does at each mark, and what must hold after the
    // server's records that follow it.
    const std::map<std::string, std::function<void()>> actions = {
        {"rent", [] { EXPECT_EQ(home().renthome(3, 9, false), 2); }},
        {"deposit_item", [this] { put(record(5, kCharm)); }},
        {"withdraw_item", [this] { ASSERT_TRUE(pollUntil([] { return home().getItem(2)->_nID == kCharm; })); }},
        {"deposit_pet", [this] { ASSERT_TRUE(pollUntil([this] { return item_->getItem(6)->_nID == kStone; })); }},
        {"feed", [this] { ASSERT_TRUE(pollUntil([] { return home().getPet(1)->petId == 33u; })); }},
        {"withdraw_pet", [this] { ASSERT_TRUE(pollUntil([] { return home().getPetFeed(0) == 1; })); }},
        {"pay",
         [this] {
             ASSERT_TRUE(pollUntil([] { return home().getPet(1)->petId == 0u; }));
             EXPECT_FALSE(home().isPetLocked(1));
             EXPECT_EQ(home().payrental(10, 2), 1);
         }},
        {"change_lock", [] { home().changeLock(10); }},
        {"copy", [] { home().copyKey(10); }},
        {"rest", [] { EXPECT_EQ(home().homerest(2), 1); }},
        {"open", [] { home().showItem(2); }},
        {"key",
         [this] {
             vexel::engine::CDlgPrompt::GetInstance()->ShowWidgetPrompt(cell(12), 0.0f);
             vexel::engine::CDlgPrompt::GetInstance()->update(0.0f);  // shown
             EXPECT_TRUE(promptHas(wide("HOME_ON_QUERY")));
         }},
        {"vip",
         [this] {
             // The answer filled the cache and marked the inventory's prompt
             // for rebuilding: it now shows the house.
             ASSERT_TRUE(pollUntil([] { return home().findHomeInfo(4, 17) != nullptr; }));
             EXPECT_TRUE(item_->_bPromptDirty);
             vexel::engine::CDlgPrompt::GetInstance()->update(0.0f);
             EXPECT_FALSE(promptHas(wide("HOME_ON_QUERY")));
             EXPECT_TRUE(promptHas(wide("HOME_ENERGY")));
             home().usevip(13, 10);
         }},
    };
    uint16_t ports[testserver::kRoleCount] = {};
    size_t marks = 0;
    for (const testserver::Step& step : scenario.steps) {
        SCOPED_TRACE(step.line);
        if (step.kind == testserver::Step::Kind::Mark) {
            auto action = actions.find(step.label);
            ASSERT_NE(action, actions.end()) << step.label;
            action->second();
            ++marks;
        } else if (step.kind == testserver::Step::Kind::Send) {
            const auto record = testserver::buildStepRecord(step, ports);
            ASSERT_TRUE(server_->sendRecord(step.role, record.data(), uint32_t(record.size())));
        } else if (step.kind == testserver::Step::Kind::Expect) {
            expectStep(step);
        }
        if (HasFatalFailure()) return;
    }
    EXPECT_EQ(marks, actions.size());
    EXPECT_EQ(home().getID(), 7u);
    // The key answer for another dialog's prompt asked 5 seconds later.
    advance(5);
    EXPECT_EQ(home().findHomeInfo(4, 17), nullptr);
    item_->_bPromptDirty = true;
    vexel::engine::CDlgPrompt::GetInstance()->update(0.0f);
    expectFromClient("expect game HOME_KEY_INFO_ASK zone=4 address=17 lock=77 slot=12");
    EXPECT_TRUE(promptHas(wide("HOME_ON_QUERY")));
}

TEST_P(HomeServer, RequestsThatFindNoKeyNoRoomOrNoPaymentSendNothing) {
    put(key(11, kTitleDeed, 3, 9, 5));
    put(key(14, kChiefKey2, 100, 4, 9));
    // Rent: weeks outside 1..10, a title deed, too few payment items.
    EXPECT_EQ(home().payrental(10, 0), 0);
    EXPECT_EQ(home().payrental(10, 11), 0);
    EXPECT_EQ(home().payrental(11, 1), 0);
    EXPECT_EQ(home().payrental(10, 3), 0);
    EXPECT_EQ(home().payrental(30, 1), 0) << "an empty slot";
    // A zone-100 key pays with the apartment item, which is not carried.
    EXPECT_EQ(home().payrental(14, 1), 0);
    expectNothingSent("payments");
    put(record(21, kApartmentPay, 1));
    EXPECT_EQ(home().payrental(14, 1), 1);
    expectFromClient("expect game HOME_PAY_ASK slot=14 weeks=1");
    // Keys and slots that hold nothing.
    EXPECT_EQ(home().renthome(30, 0, true), 0);
    home().changeLock(30);
    home().changeLock(112);  // past the inventory
    home().changeLock(11);  // a title deed has no lock to change
    home().usevip(30, 10);
    home().usevip(13, 30);
    expectNothingSent("empty slots");
    // Giving the house back names the key's slot.
    EXPECT_EQ(home().renthome(10, 0, true), 2);
    expectFromClient("expect game HOME_RENT_ASK cancel=1 pad=0 a=10 b=0 c=0");
    // Any other map has no bed: no box, no rest.
    atPlace(1, (3u << 16) | 3);
    ownHouse();
    home().showItem(2);
    home().showPetBox(2);
    EXPECT_EQ(home().homerest(2), 0);
    expectNothingSent("no bed");
    // On map 9201 at position 7 the address is 6; bed 6 of the own house
    // needs a key of (3, 6).
    atPlace(9201, (3u << 16) | 7);
    home().showPetBox(1);
    expectNothingSent("no key for address 6");
    put(key(15, kSubKey, 3, 6, 2));
    home().showPetBox(1);
    expectFromClient("expect game HOME_OPERATE_ASK zone=3 pad=0 address=6 key=15 operation=1");
    // A full inventory: no copy, no new rent.
    for (uint8_t slot = 0; slot < 30; ++slot)
        if (item_->getItem(slot)->_nID == 0u) put(record(slot, kCharm));
    clearShownTexts();
    home().copyKey(10);
    EXPECT_EQ(home().renthome(3, 9, false), 0);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{g_StringRes.GetString("STRING_ITEM_FULL"),
                                                      g_StringRes.GetString("STRING_ITEM_FULL")}));
    expectNothingSent("full inventory");
    // The feeding request: only with a fed pet and a full interval since
    // the last feeding.
    home().mutableRecord()._nLastFeedPet = kNow - 59;
    EXPECT_EQ(home().requestFeedPets(), 0);
    home().mutableRecord()._nLastFeedPet = kNow - 60;
    EXPECT_EQ(home().requestFeedPets(), 1);
    expectFromClient("expect game HOME_FEED_ASK zone=3 pad=0 address=9");
    EXPECT_EQ(home().goHome(4), 2);
    expectFromClient("expect game HOME_GO_ASK value=4 pad=0");
    home().leavehome();
    expectFromClient("expect game HOME_LEAVE_ASK zone=3 pad=0");
}

INSTANTIATE_TEST_SUITE_P(Headless, HomeServer, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
