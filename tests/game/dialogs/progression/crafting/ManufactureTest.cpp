// The crafting window against the protocol test server: the counts of a
// recipe, the count box, the crafting NPC, the start and end requests with
// the materials they take, the count-down through the server's start and
// result records, and the cancel.
#include "CraftingFixture.h"

#include "game/dialogs/items/DlgItemFields.h"

namespace ferro::test {
namespace {

using testserver::Role;

constexpr uint32_t kCloth = 811;
constexpr uint32_t kOre = 301;
constexpr uint32_t kStone = 701;
constexpr uint32_t kStoneBag = 703;

class Manufacture : public CraftingServer {
protected:
    void SetUp() override {
        CraftingServer::SetUp();
        if (HasFatalFailure()) return;
        sendList({profession(104, 0, 100, {1}), profession(204, 0, 100, {1, 2, 3, 4})}, 2);
        maker_ = CDlgManufacture::GetInstance();
    }
    // An NPC of a kind at a grid cell, in view.
    void npc(uint32_t key, int32_t kind, int32_t x) {
        NPCInfo* row = world().GetNPCInfo(int32_t(9000 + key));
        ASSERT_NE(row, nullptr);
        row->nType = kind;
        row->nID = int32_t(9000 + key);
        std::snprintf(row->szName, sizeof row->szName, "%s", "smith");
        row->nContactDistance = 3;
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(9000 + key) +
             " grid_x=" + std::to_string(x) + " grid_y=4 dest_x=" + std::to_string(x) + " dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return world().FindNPC(vexel::kernel::rvMPID(key, 0)) != nullptr; }));
    }
    void count(const char* text) { maker_->getCountBox()->setText(text); }
    std::string countBox() { return maker_->getCountBox()->getCaption(); }
    static std::vector<uint8_t> startRequest(uint16_t type, uint16_t recipe) {
        return {0x8D, 0x01, uint8_t(type), uint8_t(type >> 8), uint8_t(recipe), uint8_t(recipe >> 8)};
    }
    static std::vector<uint8_t> endRequest(uint16_t recipe, uint16_t type, uint32_t npcKey,
                                           std::vector<std::pair<uint8_t, uint16_t>> entries) {
        std::vector<uint8_t> out = {0x8E, 0x01, uint8_t(recipe), uint8_t(recipe >> 8), uint8_t(type),
                                    uint8_t(type >> 8)};
        le32(out, npcKey);
        le32(out, 0);
        out.push_back(uint8_t(entries.size()));
        for (auto [slot, n] : entries) {
            out.push_back(slot);
            le16(out, n);
        }
        return out;
    }
    // The server's start of a making of the user (no time: the bar is
    // complete at its first step) and the bar's step.
    void serverStarts() {
        send("send game MAKE_START_TIMED id_key=11 id_index=1 sound=3 time=0");
        ASSERT_TRUE(pollUntil([&] { return DlgWait::GetInstance()->isRunning(); }));
        DlgWait::GetInstance()->Tick();
    }

    CDlgManufacture* maker_ = nullptr;
};

TEST_P(Manufacture, TheCountsShowWhatIsHeldAndNeededAndTheSmallestQuotientCanBeMade) {
    put(record(0, kCloth, 7));
    put(record(1, kOre, 3));
    maker_->show(2, 204);
    ASSERT_TRUE(CDlgManufacture::IsShow());
    EXPECT_EQ(maker_->getMaterialCount(0)->getCaption(), "7/3");
    EXPECT_EQ(maker_->getMaterialCount(1)->getCaption(), "3/2");
    EXPECT_EQ(maker_->getMaterialName(0)->getCaption(), ItemDBClient::getInstance().getItemInfo(kCloth)->sName);
    EXPECT_EQ(maker_->getMaterialCount(2)->getCaption(), "");
    EXPECT_EQ(maker_->getMakeable(), 1);
    EXPECT_EQ(maker_->getLimitLabel()->getCaption(), "1");
    EXPECT_EQ(countBox(), "1");
    // More cloth: the ore limits it.
    put(record(2, kCloth, 20));
    EXPECT_EQ(maker_->update(), 1);
    put(record(3, kOre, 4));
    EXPECT_EQ(maker_->update(), 3);
    // An unknown recipe leaves none current.
    ScopedLogCapture log;
    maker_->show(77, 204);
    EXPECT_EQ(maker_->getRecipe(), nullptr);
    EXPECT_EQ(log.count("[CDlgManufacture::show]\xC5\xE4\xB7\xBD" "77"), 1);
    EXPECT_EQ(maker_->update(), 0);
}

TEST_P(Manufacture, TheCountBoxIsCheckedAgainstWhatCanBeMadeBeforeAnythingIsSent) {
    npc(41, 204, 5);
    put(record(0, kCloth, 7));
    put(record(1, kOre, 3));
    maker_->show(2, 204);
    const struct {
        const char* typed;
        const char* box;        // the message box's key, or null
        const char* countAfter;
    } cases[] = {
        {"0", "MAKE_NEED_MATERIAL", "0"},
        {"abc", "MAKE_NEED_MATERIAL", "abc"},
        {"5", "MAKE_COUNT_EXCEED", "1"},
        {"99999999999", "MAKE_COUNT_EXCEED", "1"},
        {"-2", nullptr, "1"},
        {"-99999999999", nullptr, "1"},
    };
    for (const auto& c : cases) {
        count(c.typed);
        clickOn(*maker_, maker_->getMakeButton());
        if (c.box != nullptr) {
            EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{text(c.box)})) << c.typed;
        } else {
            EXPECT_TRUE(boxTexts().empty()) << c.typed;
        }
        EXPECT_EQ(countBox(), c.countAfter) << c.typed;
        closeAllBoxes();
    }
    // The first request the server sees is the one of a good count.
    count("1");
    clickOn(*maker_, maker_->getMakeButton());
    EXPECT_EQ(nextRecord(Role::Game), startRequest(204, 2));
    EXPECT_EQ(user()->getState(), CDlgManufacture::kStateMaking);
}

TEST_P(Manufacture, AMakingNeedsItsCraftingNpcWithinFifteenCells) {
    npc(42, 204, 25);  // 22 cells away
    put(record(0, kCloth, 9));
    maker_->show(1, 204);
    clickOn(*maker_, maker_->getMakeButton());
    const game::FormatArg args[] = {game::FormatArg(StringRes::getMakeNPCString(204))};
    std::string expected;
    ASSERT_EQ(game::formatChecked(g_StringRes.GetString("MAKE_NEED_NPC"), args, 512, expected),
              game::FormatResult::Ok);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(platform::fromUtf16(boxTexts()[0], platform::CodePage::Cp936).value_or(""), expected);
    EXPECT_NE(user()->getState(), CDlgManufacture::kStateMaking);
    closeAllBoxes();
    // Near enough: the request goes out.
    npc(43, 204, 12);
    clickOn(*maker_, maker_->getMakeButton());
    EXPECT_EQ(nextRecord(Role::Game), startRequest(204, 1));
}

TEST_P(Manufacture, MaterialsAreTakenSlotBySlotAndFromTheUsesOfBags) {
    npc(44, 204, 4);
    // Needing 5 cloth: 2 from slot 3, the other 3 from slot 9's 4.
    put(record(3, kCloth, 2));
    put(record(9, kCloth, 4));
    maker_->show(3, 204);
    maker_->sendEndMakeMsg();
    const std::vector<uint8_t> request = nextRecord(Role::Game);
    EXPECT_EQ(request.size(), 21u);
    EXPECT_EQ(request, endRequest(3, 204, 44, {{3, 2}, {9, 3}}));

    // Stones: a bag's count serves as well as a loose stack.
    tarrow::Item bag = record(2, kStoneBag, 1);
    game::items::setField16(bag, game::items::kOffsetContentId, uint16_t(kStone));
    game::items::setField16(bag, game::items::kOffsetContentCount, 2);
    put(bag);
    put(record(5, kStone, 4));
    maker_->show(4, 204);
    EXPECT_EQ(maker_->getMakeable(), 2);
    maker_->sendEndMakeMsg();
    EXPECT_EQ(nextRecord(Role::Game), endRequest(4, 204, 44, {{2, 2}, {5, 1}}));

    // Herb drying needs no NPC: the NPC id is zero.
    maker_->show(1, 104);
    maker_->sendEndMakeMsg();
    EXPECT_EQ(nextRecord(Role::Game), endRequest(1, 104, 0, {{2, 1}}));

    // Short of a material: the box, and the action stopped only while the
    // user works at one.
    maker_->show(3, 204);
    put(record(9, 0, 0));
    maker_->sendEndMakeMsg();
    EXPECT_EQ(boxTexts(), (std::vector<std::u16string>{text("MAKE_NEED_MATERIAL")}));
}

TEST_P(Manufacture, AMakingOfThreeCountsDownThroughTheServersRecordsAndShowsTheMaximumAgain) {
    npc(45, 204, 4);
    put(record(0, kCloth, 20));
    maker_->show(1, 204);
    EXPECT_EQ(maker_->getMakeable(), 6);
    count("3");
    clickOn(*maker_, maker_->getMakeButton());
    for (const char* left : {"2", "1", "6"}) {
        ASSERT_EQ(nextRecord(Role::Game), startRequest(204, 1)) << left;
        serverStarts();
        ASSERT_EQ(nextRecord(Role::Game), endRequest(1, 204, 45, {{0, 3}})) << left;
        send("send game PROFESSION_STOP id_key=11 id_index=1 result=1");
        ASSERT_TRUE(pollUntil([&] { return countBox() == left; })) << left << " got " << countBox();
    }
    EXPECT_EQ(shownTexts().back(), std::string(g_StringRes.GetString("STRING_MAKE_SUCCESS")));
}

TEST_P(Manufacture, CancelSendsTheEmptyEndAndStopsTheCountDown) {
    npc(46, 204, 4);
    put(record(0, kCloth, 20));
    maker_->show(1, 204);
    count("3");
    clickOn(*maker_, maker_->getMakeButton());
    ASSERT_EQ(nextRecord(Role::Game), startRequest(204, 1));
    clickOn(*maker_, maker_->getCancelButton());
    std::vector<uint8_t> cancel(15, 0);
    cancel[0] = 0x8E;
    cancel[1] = 0x01;
    EXPECT_EQ(nextRecord(Role::Game), cancel);
    EXPECT_EQ(user()->getState(), 1);
    EXPECT_TRUE(maker_->isStopped());
    EXPECT_TRUE(CDlgManufacture::IsShow());
    // The result of the cancelled making counts down without a new start.
    DlgWait::GetInstance()->m_nKind = DlgWait::kManufacture;
    DlgWait::GetInstance()->Start(1000);
    DlgWait::GetInstance()->OnResult(1);
    EXPECT_EQ(countBox(), "2");
    // Cancel while idle closes the window.
    clickOn(*maker_, maker_->getCancelButton());
    EXPECT_FALSE(CDlgManufacture::IsShow());
    // A user who moves while making sends the same request.
    user()->setState(CDlgManufacture::kStateMaking);
    user()->setPosition(user()->getPosition(), user()->getPosition());
    EXPECT_EQ(nextRecord(Role::Game), cancel);
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateIdle);
}

TEST_P(Manufacture, AShortStartRecordIsRefused) {
    ScopedLogCapture log;
    const std::vector<uint8_t> twelve = {0x8F, 0x01, 11, 0, 0, 0, 1, 0, 0, 0, 3, 0};
    EXPECT_EQ(maker_->onMakeStart(twelve.data(), uint32_t(twelve.size())), -1);
    EXPECT_EQ(log.count("[CDlgManufacture::onMakeStart] a record of 12 bytes"), 1);
    EXPECT_FALSE(DlgWait::IsCreated() && DlgWait::GetInstance()->isRunning());
}

INSTANTIATE_TEST_SUITE_P(Headless, Manufacture, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
