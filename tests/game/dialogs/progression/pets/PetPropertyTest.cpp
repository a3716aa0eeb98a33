// Single pet values from the server, the faith warnings and the answers to
// the pet operations, through the protocol test server where the message
// road matters, with the sample monsters, skills and pet scripts.
#include "PetDialogsFixture.h"

#include "game/characters/ClientCharUser.h"
#include "game/data/MobLevelRes.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/support/LuaChunks.h"

namespace ferro::test {
namespace {

using testserver::Role;

TEST_P(PetDialogs, PropertyMessagesChangeOneValueEach) {
    fill(2);
    pets_->selectPet(0, true, true);
    hints();
    // Points: the old 3 + 5 gives no hint, + 6 one extra point.
    sendProperty(0, CDlgPet::kProPoint, 8);
    ASSERT_TRUE(pollUntil([&] { return pet(0)._wAddPoint.get() == 8; }));
    EXPECT_TRUE(hints().empty());
    sendProperty(0, CDlgPet::kProPoint, 14);
    ASSERT_TRUE(pollUntil([&] { return pet(0)._wAddPoint.get() == 14; }));
    EXPECT_EQ(hints(), std::vector<std::string>{hint("PET_GET_EXTRA_POINT", 1)});
    // HP: zero and below store 1; the selected pet's bar shows it.
    for (int32_t hp : {0, -3}) {
        pet(0)._nHP = 50;
        sendProperty(0, CDlgPet::kProHp, hp);
        ASSERT_TRUE(pollUntil([&] { return pet(0)._nHP.get() != 50; }));
        EXPECT_EQ(pet(0)._nHP.get(), 1) << hp;
        EXPECT_EQ(pets_->getBar(0)->getPos(), 1) << hp;
    }
    // Experience above the level's maximum is held there, with a line.
    const int32_t maximum = g_ExpTable.getExpInfo(5).exp;
    {
        ScopedLogCapture log;
        sendProperty(0, CDlgPet::kProExp, maximum + 100);
        ASSERT_TRUE(pollUntil([&] { return pet(0)._nExp.get() != 40; }));
        EXPECT_EQ(log.count("[CDlgPet::setProperty]Exp is bigger than max exp"), 1);
    }
    EXPECT_EQ(pet(0)._nExp.get(), maximum);
    EXPECT_EQ(pets_->getBar(2)->getCaption(), std::to_string(maximum) + "/" + std::to_string(maximum));
    // Attributes take their low 16 bits.
    sendProperty(1, CDlgPet::kProStr, 0x10021);
    ASSERT_TRUE(pollUntil([&] { return pet(1)._wStr.get() != 10; }));
    EXPECT_EQ(pet(1)._wStr.get(), 0x21);
    // An unknown code changes nothing.
    const tarrow::PetData before = pet(1);
    EXPECT_EQ(pets_->setProperty(0, 0, 1, 19, 77), 0);
    EXPECT_EQ(std::memcmp(&before, &pet(1), sizeof before), 0);
}

TEST_P(PetDialogs, LevelsGoToTheBattleResultInFightStateAndToAHintOtherwise) {
    fill(1);
    hints();
    pets_->setProperty(0, 0, 0, CDlgPet::kProLevel, 7);
    EXPECT_EQ(pet(0)._cLevel, 7);
    EXPECT_EQ(hints(), std::vector<std::string>{hint("PET_LEVEL_UP", 7)});
    EXPECT_EQ(caption(pets_->getRowLevel(0)), "7");
    // While the battle's gains are announced the battle result takes them.
    world().m_bBattleAnnounced = 1;
    struct End {
        CGame& world;
        ~End() { world.m_bBattleAnnounced = 0; }
    } end{world()};
    pets_->setProperty(0, 0, 0, CDlgPet::kProLevel, 9);
    pets_->setProperty(120, 0, 0, CDlgPet::kProExp, 300);
    ASSERT_TRUE(DlgBattleResult::IsCreated());
    EXPECT_EQ(DlgBattleResult::getInstance()->petLevelsGained(), 2);
    EXPECT_EQ(DlgBattleResult::getInstance()->petExp(), 120);
    EXPECT_TRUE(hints().empty());
    EXPECT_EQ(pet(0)._cLevel, 9);
    EXPECT_EQ(pet(0)._nExp.get(), 300);
    // A level past a byte is held at 255, not wrapped.
    pets_->setProperty(0, 0, 0, CDlgPet::kProLevel, 300);
    EXPECT_EQ(pet(0)._cLevel, 255);
}

TEST_P(PetDialogs, MaximaChangeOnlyForTheBattlePet) {
    fill(2);
    ASSERT_EQ(consume({200, 0, 1}), 0);  // pet 1 fights
    ASSERT_EQ(pets_->getBattleIndex(), 1);
    run("said = {} function SetPetExtDataValue(u, i, k, v) said[#said + 1] = i .. k .. v end");
    pets_->setProperty(0, 0, 0, CDlgPet::kProHpMax, 999);
    pets_->setProperty(0, 0, 0, CDlgPet::kProMpMax, 999);
    pets_->setProperty(0, 0, 1, CDlgPet::kProHpMax, 999);
    pets_->setProperty(0, 0, 1, CDlgPet::kProMpMax, 444);
    EXPECT_EQ(showLuaValue(vexel::kernel::l3Kernel_GetLuaManager()->state(), "table.concat(said, ',')"),
              "1_nHPMax999,1_nMPMax444");
}

TEST_P(PetDialogs, FaithOfTheUsersPetAndOfAnotherPlayersPet) {
    fill(2);
    CClientCharUser* own = user();
    // The user's own pet (its id as extra0/extra1): record and row.
    sendProperty(1, CDlgPet::kProFaith, 655, own->MPID().Key, own->MPID().Index);
    ASSERT_TRUE(pollUntil([&] { return pet(1)._wFaith.get() == 655; }));
    EXPECT_EQ(caption(pets_->getRowFaith(1)), "65.5");
    // Another player's (not in view): the user's records stay.
    pets_->setProperty(77, 5, 1, CDlgPet::kProFaith, 100);
    EXPECT_EQ(pet(1)._wFaith.get(), 655);
    // The user's shown pet takes the faith into its name plate.
    pets_->setShowIndex(0);
    const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(1).base;
    ASSERT_TRUE(own->showPet(mob, 820, 0, 1, "x", nullptr));
    pets_->setProperty(own->MPID().Key, own->MPID().Index, 0, CDlgPet::kProFaith, 712);
    ASSERT_NE(own->GetPetShow(), nullptr);
    EXPECT_EQ(own->GetPetShow()->getQuality(), 712);
}

TEST_P(PetDialogs, FaithFallingWarnsOnceForTheHighestThresholdCrossed) {
    Pet wolf;
    wolf.slot = 0;
    wolf.faith = 850;
    Pet other;
    other.slot = 1;
    other.faith = 850;
    ASSERT_EQ(consume(petList({wolf, other})), 0);
    pets_->selectPet(0, true, true);
    hints();
    // 850 -> 550 on the selected pet: only the highest threshold's hint.
    send("send game PET_UPDATE_FAITH slot=0 faith=550");
    ASSERT_TRUE(pollUntil([&] { return pet(0)._wFaith.get() == 550; }));
    EXPECT_EQ(hints(), std::vector<std::string>{hint("NOT_ENOUGH_FAITH_TO_ORDER", 80)});
    EXPECT_EQ(caption(pets_->getInfoLabel("faith")), "55.0");
    // A pet that is not selected: record and list, no hint.
    EXPECT_EQ(consume({214, 0, 1, uint8_t(550 & 0xff), uint8_t(550 >> 8)}), 1);
    EXPECT_EQ(pet(1)._wFaith.get(), 550);
    EXPECT_EQ(caption(pets_->getRowFaith(1)), "55.0");
    EXPECT_TRUE(hints().empty());
    // 750 -> 650 while shown and selected: the show is withdrawn (201 with
    // 127) and the show hint follows.
    pet(0)._wFaith = uint16_t(750);
    pets_->setShowIndex(0);
    ASSERT_TRUE(user()->showPet(g_MobDB.getMobInfo(1).base, 750, 0, 1, "x", nullptr));
    send("send game PET_UPDATE_FAITH slot=0 faith=650");
    expectFromClient("expect game PET_CHOOSE_SHOW slot=127");
    EXPECT_EQ(pet(0)._wFaith.get(), 650);
    EXPECT_EQ(user()->GetPetShow()->getQuality(), 650);
    EXPECT_EQ(hints(), std::vector<std::string>{hint("NOT_ENOUGH_FAITH_TO_SHOW", 70)});
    // 620 -> 590: the lowest threshold.
    pets_->setShowIndex(CDlgPet::kNoPet);
    pets_->setPetFaith(0, 620);
    hints();
    pets_->setPetFaith(0, 590);
    EXPECT_EQ(hints(), std::vector<std::string>{hint("PET_FAITH_LESSTHAN", 60)});
    // Bad indexes: a line, nothing written.
    ScopedLogCapture log;
    EXPECT_EQ(consume({214, 0, 20, 1, 0}), 1);
    EXPECT_EQ(consume({214, 0, 5, 1, 0}), 1);
    EXPECT_EQ(consume({214, 0, 5}), -1);
    EXPECT_EQ(log.count("!checkPetIndex(nIndexInternal) || _Pet[nIndexInternal].empty()"), 2);
}

TEST_P(PetDialogs, PropertyIndexesAndCountsOutsideTheMessageAreIgnored) {
    fill(1);
    ScopedLogCapture log;
    // 374: index 20 writes its line, 21 and above are silent.
    EXPECT_EQ(consume({118, 1, 20, 15, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(consume({118, 1, 21, 15, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(consume({118, 1, 255, 15, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_EQ(log.count("[CDlgPet::OnA2CPetProperty]: !checkPetIndex(pMsg->cPetIndex)"), 1);
    // 586 likewise; a count whose entries run past the message is refused
    // whole.
    std::vector<uint8_t> several = {0x4A, 2, 20, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 15, 9, 0, 0, 0};
    EXPECT_EQ(consume(several), 0);
    EXPECT_EQ(log.count("[CDlgPet::OnA2CPetPropertys]: !checkPetIndex(pMsg->cPetIndex)"), 1);
    several[2] = 0;
    several[4] = 2;  // two entries, one present
    EXPECT_EQ(consume(several), -1);
    EXPECT_EQ(pet(0)._wAddPoint.get(), 3);
    several[4] = 1;
    EXPECT_EQ(consume(several), 0);
    EXPECT_EQ(pet(0)._wAddPoint.get(), 9);
}

TEST_P(PetDialogs, SeveralValuesInOneMessageThroughTheServer) {
    fill(1);
    pets_->selectPet(0, true, true);
    hints();
    // Level 6, experience 55 (30 gained), HP 70; then the pet selected anew.
    std::string tail = "\"\\x15\\x06\\x00\\x00\\x00\\x16\\x37\\x00\\x00\\x00\\x17\\x46\\x00\\x00\\x00\"";
    send("send game PET_PROPERTYS slot=0 refresh=1 count=3 extra0=30 tail=" + tail);
    ASSERT_TRUE(pollUntil([&] { return pet(0)._nHP.get() == 70; }));
    EXPECT_EQ(pet(0)._cLevel, 6);
    EXPECT_EQ(pet(0)._nExp.get(), 55);
    EXPECT_EQ(hints(), std::vector<std::string>{hint("PET_LEVEL_UP", 6)});
    EXPECT_EQ(caption(pets_->getInfoLabel("lvl")), "6");
}

// --- the pet operations' answers ------------------------------------------------------------

class PetResults : public PetDialogs {
protected:
    // An answer naming the user (11, 1) or another id.
    static std::vector<uint8_t> answer(uint16_t id, std::vector<uint8_t> rest, uint32_t key = 11, uint32_t index = 1) {
        std::vector<uint8_t> out = {uint8_t(id), uint8_t(id >> 8)};
        for (uint32_t v : {key, index})
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
        out.insert(out.end(), rest.begin(), rest.end());
        return out;
    }
    // The composite box, shown, and what its result cell holds: "pet 2",
    // "item 5" or "" (empty).
    static CDlgCompositeBox* showBox() {
        CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
        box->Show(true, false);
        return box;
    }
    static std::string result() {
        const CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
        if (box->getResultSlot() == CDlgCompositeBox::kEmpty) return "";
        return (box->getResultKind() == CDlgCompositeBox::kSourcePet ? "pet " : "item ") +
               std::to_string(box->getResultSlot());
    }
};

TEST_P(PetResults, DomesticationMakesThePetLevelOneAgain) {
    Pet wolf;
    wolf.slot = 2;
    wolf.level = 30;
    wolf.exp = 900;
    wolf.rebirth = 2;
    wolf.points = 12;
    ASSERT_EQ(consume(petList({wolf})), 0);
    showBox();
    hints();
    sendBytes(Role::Game, answer(528, {2, 11, 0, 12, 0, 13, 0, 14, 0}));
    ASSERT_TRUE(pollUntil([&] { return pet(2)._cLevel == 1; }));
    const tarrow::PetData& p = pet(2);
    EXPECT_EQ(p._nRebirth, 0);
    EXPECT_EQ(p._nExp.get(), 0);
    EXPECT_EQ(p._wAddPoint.get(), 0);
    EXPECT_EQ(p._bFromLv1, 1);
    EXPECT_EQ((std::vector<int>{p._wStr.get(), p._wVit.get(), p._wAgi.get(), p._wInt.get()}),
              (std::vector<int>{11, 12, 13, 14}));
    EXPECT_EQ(result(), "pet 2");
    EXPECT_EQ(hints(), std::vector<std::string>{hint("SUCCESS_PET_DOMESTICATE")});
    EXPECT_EQ(pets_->getSelectIndex(), 2);
}

TEST_P(PetResults, ForgettingASkillMovesTheFollowingPlacesForward) {
    fill(1);
    tarrow::PetData& p = pet(0);
    const uint16_t ids[3] = {1, 2, 3};
    for (int n = 0; n < 3; ++n) {
        p.skillIds[n] = ids[n];
        p.skillLevels[n] = uint8_t(n + 1);
    }
    hints();
    EXPECT_EQ(consume(answer(534, {0, 0})), 0);
    EXPECT_EQ(p.skillIds[0].get(), 2);
    EXPECT_EQ(p.skillLevels[0], 2);
    EXPECT_EQ(p.skillIds[1].get(), 3);
    EXPECT_EQ(p.skillLevels[1], 3);
    EXPECT_EQ(p.skillIds[2].get(), 0);
    EXPECT_EQ(p.skillLevels[2], 0);
    EXPECT_EQ(hints(), std::vector<std::string>{hint("SUCCESS_PET_SKILL_FORGET")});
    // A full record: the last place is emptied.
    for (int n = 0; n < 10; ++n) p.skillIds[n] = uint16_t(n + 1);
    EXPECT_EQ(consume(answer(534, {0, 9})), 0);
    EXPECT_EQ(p.skillIds[8].get(), 9);
    EXPECT_EQ(p.skillIds[9].get(), 0);
    hints();
    // Place 10 and above: -1, nothing moved, no hint.
    EXPECT_EQ(consume(answer(534, {0, 10})), -1);
    EXPECT_EQ(p.skillIds[0].get(), 1);
    EXPECT_TRUE(hints().empty());
}

TEST_P(PetResults, SkillPlacesAndCardsAndCompoundsShowTheResultPet) {
    fill(2);
    CDlgCompositeBox* box = showBox();
    hints();
    EXPECT_EQ(consume(answer(532, {1, 6})), 0);
    EXPECT_EQ(pet(1)._cSkillMax, 6);
    EXPECT_EQ(result(), "pet 1");
    // A skill card empties the box, then shows its pet.
    box->showResultItem(0);
    EXPECT_EQ(consume(answer(530, {1})), 0);
    EXPECT_EQ(result(), "pet 1");
    EXPECT_EQ(consume(answer(526, {0})), 0);
    EXPECT_EQ(result(), "pet 0");
    EXPECT_EQ(hints(), (std::vector<std::string>{hint("SUCCESS_PET_SKILL_MAXNUM"), hint("SUCCESS_PET_COMPOUND")}));
    // More than ten places, a pet outside the list: ignored with a line.
    ScopedLogCapture log;
    EXPECT_EQ(consume(answer(532, {1, 11})), 0);
    EXPECT_EQ(pet(1)._cSkillMax, 6);
    EXPECT_EQ(consume(answer(532, {25, 3})), 0);
    EXPECT_EQ(consume(answer(530, {25})), 0);
    EXPECT_EQ(consume(answer(528, {25, 1, 0, 1, 0, 1, 0, 1, 0})), 0);
    EXPECT_EQ(log.count("outside"), 3);
    EXPECT_EQ(result(), "pet 0");
}

TEST_P(PetResults, EveryFailureClearsTheResultWithItsHint) {
    fill(1);
    CDlgCompositeBox* box = showBox();
    const struct {
        uint16_t id;
        const char* key;
    } failures[] = {{525, "FAILED_PET_EXTRACT"},     {527, "FAILED_PET_COMPOUND"},
                    {529, "FAILED_PET_DOMESTICATE"}, {531, "FAILED_PET_SKILL"},
                    {533, "FAILED_PET_SKILL_MAXNUM"}, {535, "FAILED_PET_SKILL_FORGET"}};
    for (const auto& f : failures) {
        hints();
        box->showResultPet(0);
        ASSERT_EQ(result(), "pet 0");
        sendBytes(Role::Game, answer(f.id, {}));
        ASSERT_TRUE(pollUntil([&] { return !shownTexts().empty(); })) << f.id;
        EXPECT_EQ(result(), "") << f.id;
        EXPECT_EQ(hints(), std::vector<std::string>{hint(f.key)}) << f.id;
    }
    // For a player who is not in view, and one too short: nothing.
    box->showResultPet(0);
    EXPECT_EQ(consume(answer(525, {}, 99, 99)), 0);
    EXPECT_EQ(consume({0x0D, 2, 11, 0}), -1);
    EXPECT_EQ(result(), "pet 0");
    EXPECT_TRUE(hints().empty());
}

TEST_P(PetResults, ExtractionRewritesTheInventoryItem) {
    fill(1);
    // An extraction item extracts into its first X value: here the
    // sample's bracer (745), which the composite box can show.
    ASSERT_TRUE(g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"9701\" type=\"131072\" func1=\"90\" valuex1=\"745\" name=\"egg\"/>\n"
                                       "</root>\n"));
    const tarrow::ItemInfoClient* info = g_ItemDB->getItemInfo(9701);
    ASSERT_NE(info, nullptr);
    const uint32_t target = uint32_t(info->valueX[0].get());
    ASSERT_EQ(target, 745u);
    put(record(5, 9701));
    showBox();
    hints();
    EXPECT_EQ(consume(answer(524, {5, 0x34, 0x12, 0x56})), 0);
    const tarrow::Item* item = item_->getItem(5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->_nID.get(), target);
    const auto* bytes = reinterpret_cast<const uint8_t*>(item);
    EXPECT_EQ(bytes[15], 0x34);
    EXPECT_EQ(bytes[16], 0x12);
    EXPECT_EQ(bytes[17], 0x56);
    EXPECT_EQ(result(), "item 5");
    EXPECT_EQ(hints(), std::vector<std::string>{hint("SUCCESS_PET_EXTRACT")});
    // An empty slot: -1 and nothing shown.
    EXPECT_EQ(consume(answer(524, {6, 0, 0, 0})), -1);
    EXPECT_EQ(result(), "item 5");
}

TEST_P(PetResults, AnotherPlayersAnswerTouchesNothingOfTheUsers) {
    fill(1);
    send("send game OTHER_APPEAR id_key=21 name=\"Bob\" grid_x=5 grid_y=4 dest_x=5 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return world().FindPlayer(vexel::kernel::rvMPID(21, 0)) != nullptr; }));
    const tarrow::PetData before = pet(0);
    hints();
    // Bob's domestication, forgetting and failure: his effect only.
    EXPECT_EQ(consume(answer(528, {0, 1, 0, 1, 0, 1, 0, 1, 0}, 21, 0)), 0);
    EXPECT_EQ(consume(answer(534, {0, 0}, 21, 0)), 0);
    EXPECT_EQ(consume(answer(529, {}, 21, 0)), 0);
    EXPECT_EQ(std::memcmp(&before, &pet(0), sizeof before), 0);
    EXPECT_TRUE(hints().empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, PetDialogs, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, PetResults, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
