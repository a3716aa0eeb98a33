// The pet list as a model: the capacity, the server's pet messages with
// their bad forms, removing pets, the battle pet across a battle, the
// portrait's faith state and the requests the page sends, against the
// protocol test server, the sample monsters and a real Lua state.
#include "PetFixture.h"

#include <algorithm>

#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/support/LuaChunks.h"

namespace ferro::test {
namespace {

using testserver::Role;

TEST_P(PetPage, CapacityIsFivePlusTheVipRoomAtMostTwenty) {
    // Slots 0..6 and 12 filled.
    std::vector<Pet> list;
    for (uint8_t s : {0, 1, 2, 3, 4, 5, 6, 12}) {
        Pet p;
        p.slot = s;
        list.push_back(p);
    }
    ASSERT_EQ(consume(petList(list)), 0);
    const struct {
        int32_t vip, capacity, empty, first;
        bool one, two, zero;
    } cases[] = {
        {0, 5, 0, 127, false, false, false},
        {-4, 5, 0, 127, false, false, false},
        {3, 8, 1, 7, true, false, true},   // slot 12 lies outside the capacity
        {16, 20, 12, 7, true, true, true},  // held at 20
    };
    for (const auto& c : cases) {
        setVipRoom(c.vip);
        EXPECT_EQ(pets_->getCapacity(), c.capacity) << c.vip;
        EXPECT_EQ(pets_->countEmptySlots(), c.empty) << c.vip;
        EXPECT_EQ(pets_->getFirstEmptySlot(), c.first) << c.vip;
        EXPECT_EQ(pets_->isPetGridEmptyEnough(1), c.one) << c.vip;
        EXPECT_EQ(pets_->isPetGridEmptyEnough(2), c.two) << c.vip;
        EXPECT_EQ(pets_->isPetGridEmptyEnough(0), c.zero) << c.vip;
    }
    EXPECT_EQ(pets_->getPetCount(), 8);
    EXPECT_EQ(pets_->countPet(1), 8);
    EXPECT_EQ(pets_->countPet(2), 0);
}

TEST_P(PetPage, TheServersListFillsTheNamedSlotsAndBadRecordsChangeNothing) {
    Pet wolf;
    wolf.slot = 3;
    wolf.mob = 2;
    wolf.name = "\xB0\xA2\xBB\xD2";  // 阿灰
    Pet rabbit;
    sendBytes(Role::Game, petList({rabbit, wolf}));
    ASSERT_TRUE(pollUntil([&] { return pets_->getPetCount() == 2; }));
    EXPECT_EQ(pets_->getPetName(0), cp936("野兔"));  // no name of its own: the monster's
    EXPECT_EQ(pets_->getPetName(3), cp936("阿灰"));
    EXPECT_EQ(pets_->getIndexByListPos(1), 3);
    EXPECT_EQ(pets_->getIndexByListPos(2), 127);
    EXPECT_EQ(pets_->getIndexByListPos(25), 127);

    // A release of 4 bytes through the same road: refused, the pet stays.
    {
        ScopedLogCapture log;
        sendBytes(Role::Game, {198, 0, 3, 0});
        Pet marker;
        marker.slot = 9;
        sendBytes(Role::Game, petList({marker}));
        ASSERT_TRUE(pollUntil([&] { return pets_->getPet(9) != nullptr; }));
        EXPECT_EQ(log.count("[CDlgPet::OnA2CPetDiscard]: sizeof(GMA2C_Pet_Free) != nLength"), 1);
    }
    EXPECT_NE(pets_->getPet(3), nullptr);
    EXPECT_EQ(consume({198, 0, 3, 0}), -1);
    EXPECT_EQ(consume({198, 0, 20}), -1);
    EXPECT_EQ(consume({198, 0, 127}), -1);
    EXPECT_EQ(pets_->getPetCount(), 3);

    // A list record naming slot 25 is left out; the others are kept.
    {
        ScopedLogCapture log;
        Pet stray;
        stray.slot = 25;
        Pet fine;
        fine.slot = 19;
        EXPECT_EQ(consume(petList({stray, fine})), 0);
        EXPECT_EQ(log.count("names slot 25 outside the list"), 1);
    }
    EXPECT_NE(pets_->getPet(19), nullptr);
    // A count that runs past the message: nothing of it is taken.
    {
        ScopedLogCapture log;
        Pet extra;
        extra.slot = 7;
        EXPECT_EQ(consume(petList({extra}, 2)), -1);
        EXPECT_EQ(log.count("2 pets need 192 bytes, the message holds 96"), 1);
    }
    EXPECT_EQ(pets_->getPet(7), nullptr);
    EXPECT_EQ(consume({195, 0}), -1);

    // Battle pet, learned skill and house unlock with indexes out of range.
    EXPECT_EQ(consume({200, 0, 20}), -1);
    EXPECT_EQ(pets_->getBattleIndex(), 127);
    EXPECT_EQ(consume({212, 0, 20, 1, 0, 1, 0}), -1);
    EXPECT_EQ(consume({212, 0, 3, 1, 0, 1, 10}), -1);
    EXPECT_EQ(consume({212, 0, 3, 1, 0}), -1);
    for (int32_t i = 0; i < CDlgPet::kSlots; ++i)
        if (const tarrow::PetData* pet = pets_->getPetDataPtr(i)) {
            for (int32_t n = 0; n < CDlgPet::kSkillPlaces; ++n) EXPECT_EQ(pet->skillIds[n].get(), 0) << i << " " << n;
        }
    EXPECT_EQ(consume({154, 3, 0}), -1);  // 922 of 3 bytes
    EXPECT_EQ(consume({154, 3, 0, 0}), 0);
    EXPECT_EQ(consume({196, 0, 1}), -1);  // a short pet
    Pet far;
    far.slot = 25;
    EXPECT_EQ(consume(petAdd(far)), -1);
    EXPECT_EQ(pets_->getPetCount(), 4);
}

TEST_P(PetPage, RemovingAPetSelectsTheNextOneAndTheLastPetHidesThePage) {
    // Pets at slots 0, 2, 5 and 9: list positions 0..3.
    const struct {
        int32_t selectPosition;
        int32_t removeSlot;
        int32_t selectedAfter;
    } cases[] = {
        {3, 9, 5},  // the last position selects the one before
        {0, 0, 2},  // the first: the pet that moved up
        {1, 2, 5},  // one in the middle: the pet that moved up
        {1, 9, 5},  // another than the selected: the position of the removed one
    };
    for (const auto& c : cases) {
        std::vector<Pet> list;
        for (uint8_t s : {0, 2, 5, 9}) {
            Pet p;
            p.slot = s;
            list.push_back(p);
        }
        pets_->reset();
        ASSERT_EQ(consume(petList(list)), 0);
        pets_->selectListPos(c.selectPosition);
        pets_->removePet(c.removeSlot);
        EXPECT_EQ(pets_->getSelectIndex(), c.selectedAfter) << c.removeSlot;
        EXPECT_EQ(pets_->getPetCount(), 3) << c.removeSlot;
        EXPECT_EQ(pets_->getIndexByListPos(3), 127) << c.removeSlot;
        EXPECT_EQ(pets_->getPet(c.removeSlot), nullptr);
    }
    // The only pet: the page and the pet tab go.
    pets_->reset();
    fill(1);
    pets_->Show(true, false);
    ASSERT_TRUE(pets_->IsShow());
    ASSERT_TRUE(pets_->getTab(CDlgRoleBase::kPagePet)->isShown());
    pets_->removePet(0);
    EXPECT_FALSE(pets_->IsShow());
    EXPECT_FALSE(pets_->getTab(CDlgRoleBase::kPagePet)->isShown());
    EXPECT_EQ(pets_->getSelectIndex(), 127);
    pets_->Show(true, false);  // no pet: refused
    EXPECT_FALSE(pets_->IsShow());
}

TEST_P(PetPage, ThePortraitsFaithStateFollowsTheBattlePet) {
    EXPECT_EQ(pets_->portraitFaithState(), 1);  // no battle pet
    const struct {
        uint16_t faith;
        int32_t state;
    } cases[] = {{850, 1}, {800, 1}, {700, 2}, {650, 3}, {600, 3}, {599, 4}, {0, 4}};
    for (const auto& c : cases) {
        Pet p;
        p.faith = c.faith;
        ASSERT_EQ(consume(petList({p})), 0);
        ASSERT_EQ(consume({200, 0, 0}), 0);
        EXPECT_EQ(pets_->getBattleIndex(), 0);
        EXPECT_EQ(pets_->portraitFaithState(), c.state) << c.faith;
    }
    ASSERT_EQ(consume({200, 0, 127}), 0);
    EXPECT_EQ(pets_->portraitFaithState(), 1);
}

TEST_P(PetPage, TheBattlePetFollowsTheScriptAndTheRequiredLevel) {
    Pet rabbit;
    Pet dragon;  // needs player level 30; the player has 9
    dragon.slot = 1;
    dragon.mob = 6;
    ASSERT_EQ(consume(petList({rabbit, dragon})), 0);
    pets_->selectPet(0, true, false);
    ScopedLogCapture log;
    const struct {
        const char* script;
        bool enabled;  // the battle box
        bool sent;
    } cases[] = {
        {"function CanPutPetToBattle(p, l, d) said = {p, l, d} return false end", false, false},
        {"function CanPutPetToBattle(p, l, d) said = {p, l, d} error('no fighting today') end", true, false},
        {"function CanPutPetToBattle(p, l, d) said = {p, l, d} return true end", true, true},
    };
    for (const auto& c : cases) {
        run(c.script);
        pets_->refreshButtons();
        EXPECT_EQ(pets_->getBattleBox()->isEnabled(), c.enabled) << c.script;
        pets_->setBattle(0);
        EXPECT_EQ(showLuaValue(vexel::kernel::l3Kernel_GetLuaManager()->state(), "said[1] .. ' ' .. said[2] .. ' ' .. said[3]"), "5 9 0");
        if (c.sent) expectFromClient("expect game PET_CHOOSE_BATTLE slot=0");
    }
    EXPECT_EQ(log.count("[LUA]error occurred when call CDlgPet::setBattle"), 1);
    EXPECT_EQ(log.count("[LUA]error occurred when call CanPutPetToBattle"), 1);

    // The dragon: no request, no message; its box stays off even when the
    // server made it the battle pet.
    clearShownTexts();
    ASSERT_EQ(consume({200, 0, 1}), 0);
    pets_->selectPet(1, true, false);
    EXPECT_FALSE(pets_->getBattleBox()->isEnabled());
    EXPECT_FALSE(pets_->getBattleBox()->isChecked());
    pets_->setBattle(1);  // withdrawing is held to the level too
    pets_->setBattle(0);
    expectFromClient("expect game PET_CHOOSE_BATTLE slot=0");
    EXPECT_TRUE(shownTexts().empty());
    // The battle pet chosen again withdraws it; so does show.
    pets_->selectPet(0, true, false);
    ASSERT_EQ(consume({200, 0, 0}), 0);
    pets_->setBattle(0);
    expectFromClient("expect game PET_CHOOSE_BATTLE slot=127");
    pets_->setShowIndex(0);
    pets_->setShow();
    expectFromClient("expect game PET_CHOOSE_SHOW slot=127");
    pets_->cancelShow();
    expectFromClient("expect game PET_CHOOSE_SHOW slot=127");
    pets_->setShowIndex(127);
    pets_->cancelShow();  // nothing shown: nothing sent
    pets_->setBattle(25);
    EXPECT_EQ(log.count("[CDlgPet::setBattle]: !checkPetIndex(nIndexInternal)"), 1);
    pets_->setBattle(7);
    EXPECT_EQ(log.count("[CDlgPet::setBattle]: _Pet[nIndexInternal].empty() == true"), 1);
    // A pet on the trade's places is neither fought with nor shown.
    ASSERT_EQ(consume({200, 0, 127}), 0);
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    trade->Show(true, false);
    // The user (11, 1) offers pet 0 on place 0.
    std::vector<uint8_t> offer = {183, 0, 11, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    offer.resize(12 + sizeof(tarrow::PetData));
    ASSERT_EQ(trade->OnA2CTradePlayerAddPet(nullptr, offer.data(), uint32_t(offer.size())), 0);
    ASSERT_TRUE(trade->isPetOffered(0));
    pets_->setBattle(0);
    pets_->setShow();
    EXPECT_EQ(shownTexts().size(), 2u);
    trade->reset();
    CDlgTradePlayer::Hide();
    pets_->setPetLocked(0, false);
    // Faith below 70.0 is not shown.
    Pet sad;
    sad.slot = 4;
    sad.faith = 699;
    ASSERT_EQ(consume(petList({sad})), 0);
    pets_->selectPet(4, true, false);
    pets_->setShow();
    pets_->selectPet(0, true, false);
    pets_->setShow();
    expectFromClient("expect game PET_CHOOSE_SHOW slot=0");
}

TEST_P(PetPage, ABattlePetChosenDuringABattleWaitsForItsEnd) {
    fill(3);
    user()->setState(CGame::kStateBattle);
    theBattle().setStateWaiting();
    game::pets::refreshAroundBattle();
    EXPECT_TRUE(pets_->isDialogLocked());
    EXPECT_TRUE(pets_->getRowCell(0)->isLocked(0));
    EXPECT_FALSE(pets_->getDiscardButton()->isEnabled());
    ASSERT_EQ(consume({200, 0, 1}), 0);
    EXPECT_EQ(pets_->getBattleIndex(), 127);
    EXPECT_EQ(pets_->getDeferredBattle(), 1);
    theBattle().setStage(BATTLESTAGE_PEACE);
    user()->setState(CGame::kStateIdle);
    game::pets::refreshAroundBattle();
    EXPECT_FALSE(pets_->isDialogLocked());
    EXPECT_EQ(pets_->getBattleIndex(), 1);
    EXPECT_EQ(pets_->getSelectIndex(), 1);
    EXPECT_FALSE(pets_->getRowCell(0)->isLocked(0));
    EXPECT_TRUE(pets_->getDiscardButton()->isEnabled());
    // Outside a battle the answer applies at once.
    ASSERT_EQ(consume({200, 0, 2}), 0);
    EXPECT_EQ(pets_->getBattleIndex(), 2);
}

TEST_P(PetPage, ANameChangeIsCutAtACharacterBoundaryAndSkillsLand) {
    fill(2);
    ScopedLogCapture log;
    // 1 + 12 x 2 bytes: cut to "a" and nine double-byte characters.
    std::string name = "a";
    for (int i = 0; i < 12; ++i) name += "\xCD\xC3";
    EXPECT_EQ(pets_->OnA2CPetNameChange(1, name.c_str()), 0);
    EXPECT_EQ(pets_->getPetName(1), name.substr(0, 19));
    EXPECT_EQ(pets_->getPetDataPtr(1)->name[19], '\0');
    EXPECT_EQ(log.count("a name of 25 bytes is cut to 19"), 1);
    EXPECT_EQ(pets_->OnA2CPetNameChange(20, "x"), -1);
    EXPECT_EQ(pets_->OnA2CPetNameChange(5, "x"), -1);
    EXPECT_EQ(log.count("[CDlgPet::OnA2CPetNameChange]: _Pet[cIndexInternal].empty() == true"), 1);

    // A skill learned into place 1 of pet 0, while the pet skill dialog
    // shows it.
    CDlgPetSkill::GetInstance()->setPet(0);
    CDlgPetSkill::GetInstance()->Show(true, false);
    CDlgCompositeBox::GetInstance()->Show(true, false);
    ASSERT_EQ(consume({212, 0, 0, 1, 0, 2, 1}), 0);
    EXPECT_EQ(pets_->getPetDataPtr(0)->getLearnedSkillID(1), 1);
    EXPECT_EQ(pets_->getPetDataPtr(0)->getLearnedSkillLevel(1), 2);
    EXPECT_TRUE(CDlgPet::IsSkillLearned(pets_->getPetDataPtr(0), 1, 2));
    EXPECT_FALSE(CDlgPet::IsSkillLearned(pets_->getPetDataPtr(0), 1, 3));
    EXPECT_FALSE(CDlgPet::IsSkillLearned(nullptr, 1, 1));
    EXPECT_EQ(CDlgPetSkill::GetInstance()->getPetIndex(), 0);
    EXPECT_EQ(CDlgCompositeBox::GetInstance()->getResultSlot(), 0);
    EXPECT_EQ(CDlgCompositeBox::GetInstance()->getResultKind(), CDlgCompositeBox::kSourcePet);
    CDlgCompositeBox::Hide();
    CDlgPetSkill::Destroy();
    ASSERT_FALSE(shownTexts().empty());
    EXPECT_EQ(shownTexts().back(), cp936("野兔学会了技能斩击。"));
}

TEST_P(PetPage, AnAddedPetIsCountedSelectedAndComputedByTheScripts) {
    fill(1);
    // The quest log's second task (the sample world's "The Ferry Road")
    // counts two pets of the wolf's kind; the scripts call it complete.
    loadQuestScripts();
    TaskData task{};
    task.id = 1;
    task.conditions[0] = TaskCondition{2, 2, 0, 2};
    TaskData other{};
    other.id = 3;
    std::vector<uint8_t> log = {101, 0, 2};
    for (const TaskData* t : {&other, &task}) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(t);
        log.insert(log.end(), bytes, bytes + sizeof *t);
    }
    ASSERT_EQ(consume(log), 0);
    run("Task.completeIds[1] = true");
    CGameHint::getInstance().Clear();
    CDlgCompositeBox::GetInstance()->showResultPet(0);
    Pet wolf;
    wolf.slot = 4;
    wolf.mob = 2;
    ASSERT_EQ(consume(petAdd(wolf)), 0);
    EXPECT_EQ(pets_->getSelectIndex(), 4);
    EXPECT_EQ(pets_->getListPosByIndex(4), 1);
    EXPECT_EQ(CDlgCompositeBox::GetInstance()->getResultSlot(), CDlgCompositeBox::kEmpty) << "the box emptied";
    // The quest's progress counts the pets held before this one, then its
    // complete hint follows.
    const std::vector<GameHintEntry> hints(CGameHint::getInstance().hints().begin(),
                                           CGameHint::getInstance().hints().end());
    ASSERT_EQ(hints.size(), 2u);
    const std::string progress = platform::fromUtf16(hints[0].text, platform::CodePage::Cp936).value_or("?");
    EXPECT_EQ(progress.rfind("[ The Ferry Road] ", 0), 0u) << progress;
    EXPECT_EQ(progress.substr(progress.size() - 4), " 1/2") << progress;
    EXPECT_EQ(hints[0].colour & 0xFFFFFFu, CQuestManage::kHintColour);
    EXPECT_EQ(hints[1].colour & 0xFFFFFFu, CQuestManage::kCompleteColour);
    CGameHint::getInstance().Clear();
    // The sample script's finals: HP maximum 50 + 10 x 5 + 5 x (8 + 5 x 192 / 256).
    EXPECT_EQ(pets_->getDataExtValue("_nHPMax", 4), 50 + 50 + 5 * (8 + 3));
    EXPECT_EQ(pets_->findFreePet(2), 4);
    pets_->setShowIndex(4);
    EXPECT_EQ(pets_->findFreePet(2), -1);
    EXPECT_EQ(shownTexts().back(), cp936("获得了宠物灰狼。"));
}

TEST_P(PetPage, AReleaseAsksFirstAndALockedPetIsKept) {
    fill(3);
    pets_->discard(2);
    ASSERT_EQ(boxTexts().size(), 1u);
    EXPECT_EQ(boxTexts()[0], u"确定要放生野兔吗？");
    answerOldestBox();
    expectFromClient("expect game PET_RELEASE slot=2");
    // Locked by the time the box is answered: nothing is sent.
    pets_->discard(1);
    pets_->setPetLocked(1, true);
    EXPECT_TRUE(pets_->getRowCell(1)->isLocked(0));
    answerOldestBox();
    EXPECT_EQ(pets_->getReleaseCandidate(), 127);
    pets_->setPetLocked(1, false);
    pets_->addPetToTrade(0);
    expectFromClient("expect game PET_TO_TRADE slot=0");
    pets_->setShowIndex(0);
    EXPECT_FALSE(pets_->addPetToTrade(0));
    // The server's release removes the pet and takes it off the stall.
    CDlgStall* stall = CDlgStall::GetInstance();
    ASSERT_TRUE(stall->reserveSlot(CDlgStall::kKindPet, 2, 0, false));
    stall->applyPrice("5");
    ASSERT_FALSE(stall->petGood(0).empty());
    ASSERT_EQ(consume({198, 0, 2}), 0);
    EXPECT_EQ(pets_->getPet(2), nullptr);
    EXPECT_TRUE(stall->petGood(0).empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, PetPage, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
