// The house pet box ("home_treasure_box.xml"): the feeding arithmetic, the
// feeding timers on the game clock, the four requests with the house key,
// the redrawing, and the sample scenario through the protocol test server.
#include "PetDialogsFixture.h"

#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "kernel/bindings/ScriptEventMgr.h"

namespace ferro::test {
namespace {

constexpr uint32_t kNow = 1000000;
constexpr uint32_t kChiefKey = 760;
constexpr uint32_t kSubKey = 761;

class PetBox : public PetDialogs {
protected:
    static inline uint32_t tickMs_ = 0;

    void SetUp() override {
        PetDialogs::SetUp();
        if (HasFatalFailure()) return;
        tickMs_ = 0;
        GameClock::getInstance().setTickSource([] { return tickMs_; });
        GameClock::getInstance().set(kNow);
        home().reset();
        box_ = CDlgHomePet::GetInstance();
        ASSERT_NE(box_->getBoxCell(), nullptr) << "home_treasure_box.xml bound";
    }
    void TearDown() override {
        CDlgHomePet::removeFeedTimers();
        CDlgHomePet::Destroy();
        home().reset();
        GameClock::getInstance().reset();
        GameClock::getInstance().setTickSource(nullptr);
        PetDialogs::TearDown();
    }
    static ClientHome& home() { return ClientHome::GetInstance(); }
    // The own house: zone 3, address 9, four box slots, type 1.
    static tarrow::HomeData& house(int32_t petMax = 4) {
        tarrow::HomeData& h = home().mutableRecord();
        h._nID = 7u;
        h._nZone = 3u;
        h._nAddress = 9u;
        h._nPetMax = uint8_t(petMax);
        h.houseType = 1u;
        h._nPetEnergyMax = 200;
        std::memset(h.feed, 255, sizeof h.feed);  // every place free
        return h;
    }
    static tarrow::PetData& boxPet(int32_t slot, int32_t level, int32_t exp = 0) {
        tarrow::PetData& p = home().mutableRecord().pets[slot];
        p = tarrow::PetData{};
        p.petId = 500u + uint32_t(slot);
        p._cPos = uint8_t(slot);
        p._nMobID = 1;
        p._cLevel = uint8_t(level);
        p._nExp = exp;
        p._wFaith = uint16_t(734);
        return p;
    }
    static tarrow::Item key(uint8_t slot, uint32_t id) {
        tarrow::Item item = record(slot, id);
        game::items::setField16(item, game::items::kOffsetKeyHome, 9);
        game::items::bytesOf(item)[game::items::kOffsetKeyZone] = 3;
        game::items::setField32(item, game::items::kOffsetKeyStamp, 5);
        return item;
    }
    int32_t event(uint32_t type, vexel::engine::Widget* sender, int32_t data1 = 0, int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return box_->ProcessMsg(e);
    }
    // Nothing went out before this: the next record is a known request.
    void expectNothingSent(const char* what) {
        SCOPED_TRACE(what);
        pets_->setShowIndex(0);
        pets_->cancelShow();
        expectFromClient("expect game PET_CHOOSE_SHOW slot=127");
        pets_->setShowIndex(CDlgPet::kNoPet);
    }
    // A feeding timer's interval, -1 when it is not set.
    static float timer(const char* name) {
        const auto& timers = vexel::kernel::ScriptEventMgr::getInstance().timers();
        auto it = timers.find(name);
        return it != timers.end() ? it->second.interval : -1.0f;
    }

    CDlgHomePet* box_ = nullptr;
};


TEST_P(PetBox, ExperiencePerUnitFollowsTheHouseType) {
    const struct {
        int32_t type, level, units, exp;
        int32_t levelAfter, expAfter;
    } cases[] = {
        {0, 10, 1, 0, 10, 80},      // level x 6 + 20
        {1, 10, 1, 0, 10, 80},
        {100, 10, 1, 0, 10, 100},   // (level x 30 + 100) / 4
        {103, 10, 2, 0, 10, 200},
        {50, 10, 1, 0, 10, 0},      // no experience
        {104, 10, 1, 0, 10, 0},
        {-1, 10, 1, 0, 10, 0},
        // Level 4 (324 to the next) with 300: one unit of 44 rises a
        // level with 20 over, the second adds 44.
        {1, 4, 2, 300, 5, 64},
        // Experience above the maximum: the level rises first.
        {1, 10, 1, 1183 + 7, 11, 7 + 80},
    };
    for (const auto& c : cases) {
        tarrow::PetData pet = boxPet(0, c.level, c.exp);
        CDlgHomePet::feedPetExp(pet, c.units, c.type);
        EXPECT_EQ(pet._cLevel, c.levelAfter) << c.type << " " << c.level;
        EXPECT_EQ(pet._nExp.get(), c.expAfter) << c.type << " " << c.level;
    }
}

TEST_P(PetBox, TheTopOfTheExperienceTableEndsTheFeeding) {
    // Level 60 is the table's last record: the pet fills up and stays.
    const int32_t top = g_ExpTable.getExpInfo(60).exp;
    ASSERT_GT(top, 0);
    ASSERT_EQ(g_ExpTable.getExpInfo(61).exp, 0);
    tarrow::PetData pet = boxPet(0, 60, top - 10);
    CDlgHomePet::feedPetExp(pet, 1000, 100);
    EXPECT_EQ(pet._cLevel, 60);
    EXPECT_EQ(pet._nExp.get(), top);
    // Above it, and already full: nothing changes, no wrap.
    CDlgHomePet::feedPetExp(pet, 5, 1);
    EXPECT_EQ(pet._cLevel, 60);
    EXPECT_EQ(pet._nExp.get(), top);
    tarrow::PetData beyond = boxPet(1, 200, 5);
    CDlgHomePet::feedPetExp(beyond, 5, 1);
    EXPECT_EQ(beyond._cLevel, 200);
    EXPECT_EQ(beyond._nExp.get(), 5);
}

TEST_P(PetBox, APassFeedsThePetsInPlaceOrderWhileEnergyLasts) {
    tarrow::HomeData& h = house();
    for (int s = 0; s < 3; ++s) boxPet(s, 10);
    const uint8_t feed[5] = {2, 0, 1, 255, 255};
    std::memcpy(h.feed, feed, sizeof feed);
    h._nPetEnergy = 2;
    CDlgHomePet::feedPass();
    EXPECT_EQ(home().getPet(2)->_nExp.get(), 80);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 80);
    EXPECT_EQ(home().getPet(1)->_nExp.get(), 0);
    EXPECT_EQ(h._nPetEnergy.get(), 0);
    // No energy left: nothing more.
    CDlgHomePet::feedPass();
    EXPECT_EQ(home().getPet(1)->_nExp.get(), 0);
}

TEST_P(PetBox, TheFirstPassComesAtTheRestOfTheIntervalOnTheGameClock) {
    tarrow::HomeData& h = house();
    boxPet(0, 10);
    h.feed[0] = 0;
    h._nPetEnergy = 5;
    h._nLastFeedPet = kNow - 130;
    put(key(10, kChiefKey));
    box_->Show(true, false);
    ASSERT_TRUE(CDlgHomePet::IsShow());
    expectFromClient("expect game HOME_FEED_ASK zone=3 address=9");  // the pending feeding asked first
    EXPECT_FLOAT_EQ(timer(CDlgHomePet::kFirstTimer), 10.0f);
    vexel::kernel::ScriptEventMgr& events = vexel::kernel::ScriptEventMgr::getInstance();
    events.updateTimers(9.5f);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 0);
    events.updateTimers(0.5f);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 80);
    EXPECT_EQ(h._nPetEnergy.get(), 4);
    EXPECT_EQ(caption(box_->getEnergyBar()), "4/200");
    EXPECT_FLOAT_EQ(timer(CDlgHomePet::kFirstTimer), -1.0f);
    EXPECT_FLOAT_EQ(timer(CDlgHomePet::kTimer), 60.0f);
    events.updateTimers(60.0f);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 160);
    EXPECT_FLOAT_EQ(timer(CDlgHomePet::kTimer), 60.0f);
    // Hidden: the next round ends its timer and feeds nothing.
    box_->Show(false, false);
    EXPECT_FALSE(CDlgHomePet::IsShow());
    events.updateTimers(60.0f);
    EXPECT_FLOAT_EQ(timer(CDlgHomePet::kTimer), -1.0f);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 160);
    // A round while hidden ends its timer and feeds nothing.
    EXPECT_TRUE(CDlgHomePet::feedRound());
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 160);
}

TEST_P(PetBox, RequestsNeedAKeyAndAValidPlace) {
    house();
    boxPet(0, 10);
    boxPet(1, 12);
    home().mutableRecord().feed[2] = 1;  // box slot 1 feeds in place 2
    fill(2);
    // No key: none of the four goes out.
    box_->depositPet(0, 255);
    box_->withdrawPet(0, 127);
    box_->moveBoxPet(0, 3);
    box_->setFeedPet(0, true, 255);
    expectNothingSent("no key");
    put(key(12, kSubKey));  // a sub key serves when there is no chief key
    box_->depositPet(1, 255);
    expectFromClient("expect game HOME_DEPOSITPET_ASK pet=1 box=2 key=12");
    put(key(10, kChiefKey));
    box_->depositPet(1, 3);
    expectFromClient("expect game HOME_DEPOSITPET_ASK pet=1 box=3 key=10");
    box_->withdrawPet(0, 127);
    expectFromClient("expect game HOME_WITHDRAWPET_ASK box=0 slot=2 key=10");
    box_->moveBoxPet(0, 3);
    expectFromClient("expect game HOME_MOVEPET_ASK from=0 to=3 key=10");
    EXPECT_TRUE(home().isPetLocked(0) && home().isPetLocked(3));
    box_->setFeedPet(0, true, 255);
    expectFromClient("expect game HOME_SETFEEDPET_ASK key=10 box=0 place=0 flag=1");
    box_->setFeedPet(1, false, 2);
    expectFromClient("expect game HOME_SETFEEDPET_ASK key=10 box=1 place=2 flag=0");
    // Refused: the slot past the box's four, a place past five, an empty
    // slot, a move onto itself, a pet already feeding; double-clicking the
    // feeding pet's box item.
    box_->withdrawPet(4, 127);
    box_->moveBoxPet(0, 4);
    box_->moveBoxPet(2, 3);
    box_->moveBoxPet(0, 0);
    box_->setFeedPet(0, true, 5);
    box_->setFeedPet(3, true, 1);
    box_->setFeedPet(1, true, 3);
    box_->refresh();
    event(vexel::engine::GUIEVENT_MOUSEDOUBLECLICK, box_->getBoxCell(), 1);
    expectNothingSent("refused");
    // The house model's bounds: four slots of ten, five places.
    EXPECT_TRUE(home().checkPetSlot(3));
    EXPECT_FALSE(home().checkPetSlot(4));
    EXPECT_FALSE(home().checkPetSlot(-1));
    EXPECT_TRUE(home().checkFeedIndex(4));
    EXPECT_FALSE(home().checkFeedIndex(5));
    EXPECT_EQ(home().getPetFeed(5), 255);
    house(12);
    EXPECT_TRUE(home().checkPetSlot(9));
    EXPECT_FALSE(home().checkPetSlot(10));
}

TEST_P(PetBox, TheCellsShowTheBoxTheFeedingPlacesAndTheChosenPet) {
    tarrow::HomeData& h = house();
    boxPet(0, 10, 300);
    boxPet(2, 12);
    h.feed[1] = 2;
    h._nPetEnergy = 37;
    box_->refresh();
    vexel::engine::GUI_cell* cells = box_->getBoxCell();
    EXPECT_NE(cells->getItem(0), nullptr);
    EXPECT_EQ(cells->getItem(1), nullptr);
    EXPECT_NE(cells->getItem(2), nullptr);
    EXPECT_FALSE(cells->isLocked(0));
    EXPECT_TRUE(cells->isLocked(2));  // it feeds: locked
    EXPECT_NE(box_->getFeedCell()->getItem(1), nullptr);
    EXPECT_EQ(box_->getFeedCell()->getItem(0), nullptr);
    EXPECT_EQ(caption(box_->getEnergyBar()), "37/200");
    EXPECT_EQ(box_->getEnergyBar()->getPos(), 37);
    // The full refresh chooses slot 0.
    EXPECT_EQ(box_->getChosen(), 0);
    EXPECT_EQ(caption(box_->getExpBar()), "300/" + std::to_string(g_ExpTable.getExpInfo(10).exp));
    EXPECT_EQ(caption(box_->getLevelLabel()), "10");
    EXPECT_EQ(caption(box_->getFaithLabel()), "73");
    // A click on the feeding place chooses the pet fed there; an empty
    // box item clears the information.
    EXPECT_EQ(event(vexel::engine::GUIEVENT_MOUSECLICK, box_->getFeedCell(), 1), vexel::engine::kDlgHandled);
    EXPECT_EQ(box_->getChosen(), 2);
    EXPECT_EQ(caption(box_->getLevelLabel()), "12");
    event(vexel::engine::GUIEVENT_MOUSECLICK, box_->getBoxCell(), 1);
    EXPECT_EQ(box_->getChosen(), 1);
    EXPECT_EQ(caption(box_->getExpBar()), "0/0");
    EXPECT_EQ(box_->getExpBar()->getMax(), 1500);
    EXPECT_EQ(caption(box_->getNameLabel()), "");
    event(vexel::engine::GUIEVENT_MOUSECLICK, box_->getBoxCell(), 7);  // past the four
    EXPECT_EQ(box_->getChosen(), -1);
}

TEST_P(PetBox, TheSampleScenarioDepositsFeedsAndWithdraws) {
    put(key(10, kChiefKey));
    testserver::Scenario scenario;
    loadScenario("petbox.scn", scenario);
    if (HasFatalFailure()) return;
    size_t next = 0;
    playScenarioTo(scenario, next, "deposit");
    ASSERT_TRUE(pollUntil([&] { return pets_->getPet(0) != nullptr && home().getPet(0)->petId.get() == 55u; }));
    // The rabbit dragged from the pet page's first row onto box slot 1.
    box_->Show(true, false);
    ASSERT_TRUE(CDlgHomePet::IsShow());
    EXPECT_TRUE(CDlgPet::IsShow());
    EXPECT_EQ(event(vexel::engine::GUIEVENT_MOUSEDRAG, box_->getBoxCell(),
                    int32_t(pets_->getRowCell(0)->getHandle()), 0 | (1 << 16)),
              vexel::engine::kDlgHandled);
    playScenarioTo(scenario, next, "feed");
    ASSERT_TRUE(pollUntil([&] { return home().getPet(1)->petId.get() == 7001u; }));
    EXPECT_EQ(pets_->getPet(0), nullptr);
    // Fed: the rabbit by a double click, the wolf dragged onto place 1.
    event(vexel::engine::GUIEVENT_MOUSEDOUBLECLICK, box_->getBoxCell(), 1);
    EXPECT_EQ(event(vexel::engine::GUIEVENT_MOUSEDRAG, box_->getFeedCell(),
                    int32_t(box_->getBoxCell()->getHandle()), 0 | (1 << 16)),
              vexel::engine::kDlgHandled);
    playScenarioTo(scenario, next, "pass");
    ASSERT_TRUE(pollUntil([&] { return home().getPetFeed(1) == 0; }));
    EXPECT_TRUE(box_->getBoxCell()->isLocked(0) && box_->getBoxCell()->isLocked(1));
    // 130 s since the last feeding on a 60 s interval: the pass after 10 s
    // gives each pet one unit (house type 1) and spends the energy.
    vexel::kernel::ScriptEventMgr::getInstance().updateTimers(10.0f);
    EXPECT_EQ(home().getPet(1)->_nExp.get(), 40 + 50);
    EXPECT_EQ(home().getPet(0)->_nExp.get(), 80);
    EXPECT_EQ(home().getPetEnergy(), 0);
    EXPECT_EQ(caption(box_->getEnergyBar()), "0/200");
    playScenarioTo(scenario, next, "withdraw");
    // Off its place by a right click, then back to the list.
    event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, box_->getFeedCell(), 0);
    playScenarioTo(scenario, next, "back");
    ASSERT_TRUE(pollUntil([&] { return home().getPetFeed(0) == 255; }));
    event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, box_->getBoxCell(), 1);
    playScenarioTo(scenario, next, "done");
    ASSERT_TRUE(pollUntil([&] { return pets_->getPet(0) != nullptr; }));
    EXPECT_EQ(pets_->getPet(0)->petData.petId.get(), 7001u);
    EXPECT_EQ(home().getPet(1)->petId.get(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Headless, PetBox, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
