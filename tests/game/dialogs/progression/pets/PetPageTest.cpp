// The pet page as a window: paging by capacity, scrolling, the detail
// panel, the attribute points, renaming, offering a pet by right click and
// the drag routing, and the sample scenario played through the page.
#include "PetFixture.h"

#include <algorithm>

#include "engine/gui/popups/MsgBox.h"
#include "game/app/GameTables.h"
#include "game/data/GameClock.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/ItemDrop.h"
#include "game/hud/InputBox.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GUIEVENT_DESTROYDATA;
using vexel::engine::GUIEVENT_MOUSECLICK;
using vexel::engine::GUIEVENT_MOUSEDRAG;
using vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;

using PetWindow = PetPage;

bool visible(const vexel::engine::Widget* w) { return w != nullptr && w->isShown(); }
bool usable(const vexel::engine::Widget* w) { return w != nullptr && w->isEnabled(); }

TEST_P(PetWindow, PagesFollowTheCapacity) {
    const struct {
        int32_t vip, pets, top, scrollMax;
        std::vector<bool> rows;  // rows 0..5 shown
        std::vector<int32_t> indexes;  // the pets of rows 0..5 (-1: none)
    } cases[] = {
        {0, 5, 0, 0, {true, true, true, true, true, false}, {0, 1, 2, 3, 4, -1}},
        {3, 8, 0, 1, {true, true, true, true, true, true}, {0, 1, 2, 3, 4, 5}},
        {3, 8, 6, 1, {true, true, false, false, false, false}, {6, 7, -1, -1, -1, -1}},
        {15, 20, 18, 3, {true, true, false, false, false, false}, {18, 19, -1, -1, -1, -1}},
        {15, 20, 13, 3, {true, true, true, true, true, true}, {12, 13, 14, 15, 16, 17}},  // lowered to 12
    };
    for (const auto& c : cases) {
        setVipRoom(c.vip);
        pets_->reset();
        fill(c.pets);
        pets_->refreshList(c.top);
        SCOPED_TRACE(std::to_string(c.pets) + " from " + std::to_string(c.top));
        EXPECT_EQ(pets_->getScrollBar()->getMax(), c.scrollMax);
        EXPECT_EQ(pets_->getScrollBar()->getPosition(), pets_->getListTop() / 6);
        for (int32_t r = 0; r < 6; ++r) {
            EXPECT_EQ(visible(pets_->getRowWindow(r)), c.rows[size_t(r)]) << r;
            EXPECT_EQ(pets_->getIndexByRow(r), c.indexes[size_t(r)]) << r;
            EXPECT_EQ(pets_->getRowCell(r)->getItem(0) != nullptr, c.indexes[size_t(r)] >= 0) << r;
            EXPECT_EQ(caption(pets_->getRowLevel(r)), c.indexes[size_t(r)] >= 0 ? "5" : "") << r;
        }
    }
}

TEST_P(PetWindow, ScrollingToAPageWithoutAFirstPetKeepsTheSelection) {
    setVipRoom(3);  // capacity 8, pets at positions 0..5
    fill(6);
    pets_->selectPet(2, true, false);
    EXPECT_TRUE(pets_->getRowCell(2)->isShowSelect());
    pets_->getScrollBar()->setPosition(1, false, true);
    EXPECT_EQ(pets_->getListTop(), 6);
    EXPECT_EQ(pets_->getSelectIndex(), 2);
    for (int32_t r = 0; r < 6; ++r) EXPECT_FALSE(pets_->getRowCell(r)->isShowSelect()) << r;
    // Back to a page whose first position holds a pet: that pet is selected.
    pets_->getScrollBar()->setPosition(0, false, true);
    EXPECT_EQ(pets_->getListTop(), 0);
    EXPECT_EQ(pets_->getSelectIndex(), 0);
    EXPECT_TRUE(pets_->getRowCell(0)->isShowSelect());
}

TEST_P(PetWindow, TheDetailPanelShowsTheSelectedPet) {
    Pet rabbit;
    rabbit.exp = 100000;  // above the level's maximum: lowered to it
    ASSERT_EQ(consume(petList({rabbit})), 0);
    pets_->selectPet(0, true, true);
    const int32_t maxExp = g_ExpTable.getExpInfo(5).exp;
    EXPECT_EQ(pets_->getPetDataPtr(0)->_nExp.get(), maxExp);
    EXPECT_EQ(caption(pets_->getBar(2)), std::to_string(maxExp) + "/" + std::to_string(maxExp));
    // The sample scripts: HP maximum 50 + 10 x 5 + 5 x 11, MP 20 + 5 x 8.
    EXPECT_EQ(caption(pets_->getBar(0)), "90/155");
    EXPECT_EQ(caption(pets_->getBar(1)), "30/60");
    EXPECT_EQ(caption(pets_->getInfoLabel("lvl")), "5");
    EXPECT_EQ(caption(pets_->getInfoLabel("faith")), "82.0");
    EXPECT_EQ(caption(pets_->getInfoLabel("skillnum")), "2");
    EXPECT_EQ(caption(pets_->getInfoLabel("strZ")), "1.00");
    EXPECT_EQ(caption(pets_->getInfoLabel("vitZ")), "0.75");
    EXPECT_EQ(caption(pets_->getInfoLabel("atk")), "30");  // 2 x 15
    EXPECT_EQ(caption(pets_->getNameEdit()), cp936("野兔"));
    // Under the dialog's lock the battle, show and release controls go off.
    EXPECT_TRUE(usable(pets_->getDiscardButton()));
    EXPECT_TRUE(usable(pets_->getShowBox()));
    pets_->lockDialog();
    EXPECT_FALSE(usable(pets_->getDiscardButton()));
    EXPECT_FALSE(usable(pets_->getShowBox()));
    EXPECT_FALSE(usable(pets_->getBattleBox()));
    pets_->unlockDialog();
    EXPECT_TRUE(usable(pets_->getDiscardButton()));
    // A pet dragged out onto nothing is released only while the release
    // button is on.
    pets_->lockDialog();
    EXPECT_EQ(event(GUIEVENT_DESTROYDATA, pets_->getRowCell(0)), kDlgHandled);
    EXPECT_TRUE(boxTexts().empty());
    pets_->unlockDialog();
    EXPECT_EQ(event(GUIEVENT_DESTROYDATA, pets_->getRowCell(0)), kDlgHandled);
    EXPECT_EQ(boxTexts().size(), 1u);
}

TEST_P(PetWindow, AttributePointsAreSpentOnTheCopyAndSent) {
    ASSERT_EQ(consume(petList({Pet{}})), 0);  // 3 points; shown 15, 11, 18, 8
    pets_->selectPet(0, true, true);
    auto labels = [&] {
        std::string out;
        for (int32_t n = 0; n < 4; ++n) out += caption(pets_->getAttrLabel(n)) + " ";
        return out + caption(pets_->getPointsLabel());
    };
    auto buttons = [&] {
        std::string out;
        for (int32_t n = 0; n < 4; ++n) out += usable(pets_->getAddButton(n)) ? "+" : ".";
        for (int32_t n = 0; n < 4; ++n) out += usable(pets_->getSubButton(n)) ? "-" : ".";
        out += usable(pets_->getConfirmButton()) ? "ok" : "..";
        return out;
    };
    EXPECT_EQ(labels(), "15 11 18 8 3");
    EXPECT_EQ(buttons(), "++++......");
    // The sample preview adds a tenth to each final attribute.
    EXPECT_EQ(caption(pets_->getAttrDiffLabel(0)), "+1");
    EXPECT_EQ(caption(pets_->getAttrDiffLabel(3)), "");
    const struct {
        const char* button;  // "+n" or "-n"
        const char* labels;
        const char* buttons;
    } steps[] = {
        {"+0", "16 11 18 8 2", "++++-...ok"},
        {"+0", "17 11 18 8 1", "++++-...ok"},
        {"-1", "17 11 18 8 1", "++++-...ok"},  // vitality was not raised: refused
        {"+2", "17 11 19 8 0", "....-.-.ok"},  // the budget is spent
        {"+3", "17 11 19 8 0", "....-.-.ok"},
        {"-0", "16 11 19 8 1", "++++-.-.ok"},
    };
    for (const auto& s : steps) {
        const int32_t n = s.button[1] - '0';
        vexel::engine::Widget* w = s.button[0] == '+' ? pets_->getAddButton(n) : pets_->getSubButton(n);
        // A disabled button is still driven: the operations hold their own
        // guards.
        if (s.button[0] == '+')
            pets_->addPoint(n);
        else if (usable(w))
            EXPECT_EQ(event(GUIEVENT_MOUSECLICK, w), kDlgHandled);
        else
            pets_->removePoint(n);
        EXPECT_EQ(labels(), s.labels) << s.button;
        EXPECT_EQ(buttons(), s.buttons) << s.button;
    }
    EXPECT_EQ(pets_->addPointCopy()._wVit.get(), 8);  // never below the pet
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getConfirmButton()), kDlgHandled);
    expectFromClient("expect game PET_ADD_POINT slot=0 str=11 vit=8 agi=13 int=6");
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getUndoButton()), kDlgHandled);
    EXPECT_EQ(labels(), "15 11 18 8 3");
}

TEST_P(PetWindow, RenamingChecksTheLengthTheFiltersAndTheOldName) {
    ASSERT_EQ(consume(petList({Pet{}})), 0);
    pets_->selectPet(0, true, false);
    vexel::engine::GUI_edit* edit = pets_->getNameEdit();
    EXPECT_EQ(edit->getMaxLength(), 10);
    edit->setMaxLength(64);  // longer texts than typing allows
    const struct {
        std::string text;
        bool box;
    } refused[] = {
        {std::string(21, 'a'), true},
        {"", true},
        {"GM" + cp936("猫"), true},  // a word of the name filter
        {cp936("野兔"), false},       // the name it has
    };
    for (const auto& r : refused) {
        closeAllBoxes();
        EXPECT_EQ(event(vexel::engine::GUIEVENT_MOUSELEFTDOWN, edit), kDlgHandled);
        EXPECT_TRUE(usable(pets_->getRenameButton()));
        edit->setCaption("%s", r.text.c_str());
        EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getRenameButton()), kDlgHandled);
        EXPECT_FALSE(usable(pets_->getRenameButton()));
        EXPECT_EQ(boxTexts().size(), r.box ? 1u : 0u) << r.text;
    }
    closeAllBoxes();
    edit->setCaption("%s", cp936("兔兔").c_str());
    pets_->renamePet();
    // Every byte after the name is zero.
    expectFromClient("expect game PET_NEW_NAME slot=0 name=\"\\xCD\\xC3\\xCD\\xC3\"");
}

TEST_P(PetWindow, ARightClickOffersThePetToTheFirstOpenDialog) {
    fill(2);
    CDlgStall* stall = CDlgStall::GetInstance();
    CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
    CDlgMailSend* mail = CDlgMailSend::GetInstance();
    const uint32_t savedFlags = CVerFlag::GetInstance().getFlags();
    struct End {
        uint32_t flags;
        ~End() {
            CVerFlag::GetInstance().setFlags(flags);
            CDlgMailSend::Hide();
        }
    } end{savedFlags};
    const struct {
        bool composite, stall, mail, mailItems;
        const char* call;  // "" none
        const char* hint;  // "" none looked for
    } cases[] = {
        {false, true, false, true, "stall place 10 1", ""},
        {true, true, false, true, "composite put 1", ""},
        {false, false, true, true, "mail attach 1 0", ""},   // the first free place
        {false, false, true, false, "", "MAIL_DISABLE_SEND_ITEM"},  // mail attachments are off
        {false, false, false, true, "", ""},  // the house pet box is not shown either
    };
    for (const auto& c : cases) {
        CVerFlag::GetInstance().setFlags(c.mailItems ? 1u << VERFLAG_MAILITEM : 0u);
        stall->clear();
        if (c.stall != CDlgStall::IsShow()) stall->Show(c.stall, false);
        box->setMode(CDlgCompositeBox::kModePetCompound);
        box->resetBox();
        if (c.composite != CDlgCompositeBox::IsShow()) box->Show(c.composite, false);
        mail->reset();
        if (c.mail != CDlgMailSend::IsShow()) mail->Show(c.mail, false);
        clearShownTexts();
        EXPECT_EQ(event(GUIEVENT_MOUSERIGHTCLICK, pets_->getRowCell(1)), kDlgHandled);
        EXPECT_EQ(pets_->getSelectIndex(), 1);
        std::vector<std::string> calls;
        if (stall->pending().kind == CDlgStall::kKindPet)
            calls.push_back("stall place 10 " + std::to_string(stall->pending().source));
        // The stall's offer opens the price input.
        EXPECT_EQ(CInputBox::IsShow(), c.stall && !c.composite) << c.call;
        CInputBox::Hide();
        if (box->getCellKind(0) == CDlgCompositeBox::kSourcePet && box->getCellSlot(0) != CDlgCompositeBox::kEmpty)
            calls.push_back("composite put " + std::to_string(box->getCellSlot(0)));
        for (int32_t place = 0; place < CDlgMailSend::kPlaces; ++place)
            if (mail->source(place) >= 0 && !mail->isItemPlace(place))
                calls.push_back("mail attach " + std::to_string(mail->source(place)) + " " + std::to_string(place));
        EXPECT_EQ(calls, c.call[0] != 0 ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.call;
        EXPECT_EQ(pets_->isPetInMail(1), c.call == std::string("mail attach 1 0")) << c.call;
        if (c.hint[0] != 0) {
            EXPECT_EQ(shownTexts(), std::vector<std::string>{g_StringRes.GetString(c.hint)}) << c.hint;
        }
    }
    mail->reset();
    CDlgMailSend::Hide();
    // A trade in progress takes it first.
    CDlgTradePlayer::GetInstance()->Show(true, false);
    user()->setTrading(true);
    EXPECT_EQ(event(GUIEVENT_MOUSERIGHTCLICK, pets_->getRowCell(0)), kDlgHandled);
    expectFromClient("expect game PET_TO_TRADE slot=0");
    user()->setTrading(false);
    CDlgTradePlayer::Hide();
}

TEST_P(PetWindow, DragsRouteByTargetSourceLockAndMailFlag) {
    fill(3);
    CDlgStall* stallDialog = CDlgStall::GetInstance();
    CDlgMailSend* mailDialog = CDlgMailSend::GetInstance();
    const uint32_t savedFlags = CVerFlag::GetInstance().getFlags();
    CVerFlag::GetInstance().setFlags(1u << VERFLAG_MAILITEM);
    struct End {
        uint32_t flags;
        ~End() { CVerFlag::GetInstance().setFlags(flags); }
    } end{savedFlags};
    vexel::engine::Widget* stall = stallDialog->getPetCell();
    vexel::engine::Widget* mail = mailDialog->getCellWidget();
    ASSERT_NE(mail, nullptr) << "mail_send.xml bound";
    vexel::engine::Widget* row0 = pets_->getRowCell(0);
    vexel::engine::Widget* row1 = pets_->getRowCell(1);
    const struct {
        vexel::engine::Widget* source;
        vexel::engine::Widget* target;
        bool locked, inMail, inStallState, battle;
        const char* call;
        const char* hint;  // "" none
    } cases[] = {
        {row0, stall, false, false, false, false, "stall place 10 0 4", ""},
        {row0, stall, true, false, false, false, "", "STRING_STALL_PET_USING"},
        {row0, stall, false, true, false, false, "", "STRING_MAILSEND_PET_USING"},
        {row0, stall, false, false, true, false, "", "STRING_STALL_STATE_CANNOT_CHANGE"},
        {row0, stall, false, false, false, true, "", "STRING_STALL_PET_NOT_SALE"},
        {row0, mail, false, false, false, false, "mail attach 0 4", ""},
        {row0, mail, false, true, false, false, "", "STRING_MAILSEND_PET_USING"},
        {stall, row1, false, false, false, false, "stall remove 3", ""},
        {stall, row1, false, false, true, false, "", "STRING_STALL_STATE_CANNOT_CHANGE"},
        {mail, row1, false, false, false, false, "mail remove 3", ""},
        {stall, mail, false, false, false, false, "", ""},  // no such pair
    };
    for (const auto& c : cases) {
        // The stall holds pet 2 on its place 3, and so does the letter.
        user()->setState(CGame::kStateIdle);
        stallDialog->clear();
        ASSERT_TRUE(stallDialog->reserveSlot(CDlgStall::kKindPet, 2, 3, false));
        stallDialog->applyPrice("5");
        ASSERT_FALSE(stallDialog->petGood(3).empty());
        mailDialog->reset();
        mailDialog->attachItem(2, 3, false);
        ASSERT_EQ(mailDialog->source(3), 2);
        pets_->selectPet(0, false, false);
        pets_->setPetLocked(0, c.locked);
        pets_->setPetInMail(0, c.inMail);
        user()->setState(c.inStallState ? 4 : CGame::kStateIdle);
        pets_->setShowIndex(c.battle ? 0 : 127);
        clearShownTexts();
        GuiQueuedEvent e;
        e.Type = GUIEVENT_MOUSEDRAG;
        e.sender = c.target;
        e.Data1 = int32_t(c.source->getHandle());
        e.Data2 = (4 << 16) | 3;  // target place 4, source place 3
        EXPECT_EQ(pets_->onDropPet(e), kDlgHandled);
        std::vector<std::string> calls;
        const CDlgStall::Pending& pending = stallDialog->pending();
        if (pending.kind == CDlgStall::kKindPet)
            calls.push_back("stall place 10 " + std::to_string(pending.source) + " " + std::to_string(pending.target));
        if (stallDialog->petGood(3).empty()) calls.push_back("stall remove 3");
        for (int32_t place = 0; place < CDlgMailSend::kPlaces; ++place)
            if (place != 3 && mailDialog->source(place) >= 0)
                calls.push_back("mail attach " + std::to_string(mailDialog->source(place)) + " " +
                                std::to_string(place));
        if (mailDialog->source(3) < 0) calls.push_back("mail remove 3");
        EXPECT_EQ(calls, c.call[0] != 0 ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.call;
        if (c.hint[0] != 0) {
            ASSERT_EQ(shownTexts().size(), 1u) << c.hint;
            EXPECT_EQ(shownTexts()[0], g_StringRes.GetString(c.hint));
        } else {
            EXPECT_TRUE(shownTexts().empty()) << c.call;
        }
        // The letter marks the pets it holds.
        EXPECT_EQ(pets_->isPetInMail(2), mailDialog->source(3) == 2) << c.call;
        closeAllBoxes();
        CInputBox::Hide();
    }
    user()->setState(CGame::kStateIdle);
    // A drop on a list row reaches the page's own handler; one from no place
    // is not taken.
    GuiQueuedEvent e;
    e.Type = GUIEVENT_MOUSEDRAG;
    e.sender = row1;
    e.Data1 = int32_t(pets_->getCloseList()->getHandle());
    EXPECT_EQ(pets_->ProcessMsg(e), 0);
}

// The item drops see a list row as the pet list's place (no slot), and
// nothing else of the page; without the page there is no such place.
TEST_P(PetWindow, AListRowIsThePetListsItemPlace) {
    fill(3);
    game::items::ItemPlace place;
    ASSERT_TRUE(game::items::classifyItemPlace(pets_->getRowCell(1), 0, place));
    EXPECT_EQ(place.kind, game::items::kPlacePetList);
    EXPECT_EQ(place.slot, -1);
    EXPECT_FALSE(game::items::classifyItemPlace(pets_->getDetailWindow(), 0, place));
}

// Item use and the quests read the pet list: level and kind, a learned
// skill at a level, counts and the first free pet of a kind.
TEST_P(PetWindow, TheItemAndQuestQueriesReadThePetList) {
    fill(3);  // three level-5 pets of monster 1
    tarrow::PetData* pet = pets_->getPetDataPtr(1);
    ASSERT_NE(pet, nullptr);
    pet->skillIds[0] = 8;
    pet->skillLevels[0] = 3;
    int32_t level = -1;
    uint32_t mob = 0;
    ASSERT_TRUE(pets_->getPetLevelAndKind(1, level, mob));
    EXPECT_EQ(level, 5);
    EXPECT_EQ(mob, 1u);
    EXPECT_FALSE(pets_->getPetLevelAndKind(3, level, mob));
    EXPECT_FALSE(pets_->getPetLevelAndKind(-1, level, mob));
    EXPECT_TRUE(pets_->isPetSkillLearned(1, 8, 3));
    EXPECT_TRUE(pets_->isPetSkillLearned(1, 8, 1));
    EXPECT_FALSE(pets_->isPetSkillLearned(1, 8, 4));
    EXPECT_FALSE(pets_->isPetSkillLearned(1, 9, 0));
    EXPECT_FALSE(pets_->isPetSkillLearned(3, 8, 0));
    EXPECT_EQ(pets_->countPet(1), 3);
    EXPECT_EQ(pets_->countPet(2), 0);
    // The battle pet and the shown pet are never free.
    pets_->setShowIndex(0);
    ASSERT_EQ(consume({200, 0, 1}), 0);
    EXPECT_EQ(pets_->findFreePet(1), 2);
    EXPECT_EQ(pets_->findFreePet(2), -1);
    // The battle pet's kind and its skills by place, as the name plates
    // and the speed bar read them.
    EXPECT_EQ(pets_->getBattlePetMobId(), 1);
    uint16_t id = 0;
    uint8_t skillLevel = 0;
    ASSERT_TRUE(pets_->getBattlePetSkill(0, id, skillLevel));
    EXPECT_EQ(id, 8);
    EXPECT_EQ(skillLevel, 3);
    EXPECT_FALSE(pets_->getBattlePetSkill(1, id, skillLevel));
    EXPECT_FALSE(pets_->getBattlePetSkill(CDlgPet::kSkillPlaces, id, skillLevel));
}

TEST_P(PetWindow, TheSampleScenarioPlaysThroughThePage) {
    std::string scn;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SCENARIOS) + "/pets.scn", &scn));
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(testserver::parseScenario(scn, "pets.scn", scenario, error)) << error;
    uint16_t ports[testserver::kRoleCount] = {};
    auto sendStep = [&](size_t k) {
        ASSERT_EQ(scenario.steps[k].kind, testserver::Step::Kind::Send) << k;
        const auto record = testserver::buildStepRecord(scenario.steps[k], ports);
        ASSERT_TRUE(server_->sendRecord(Role::Game, record.data(), uint32_t(record.size())));
    };
    ASSERT_EQ(scenario.steps.size(), 8u);
    sendStep(0);  // three pets
    ASSERT_TRUE(pollUntil([&] { return pets_->getPetCount() == 3; }));
    pets_->Show(true, false);
    EXPECT_EQ(caption(pets_->getRowName(0)), cp936("野兔"));
    EXPECT_EQ(caption(pets_->getRowName(1)), cp936("阿灰"));
    EXPECT_EQ(caption(pets_->getRowFaith(2)), "76.0");

    // A battle: the wolf chosen as battle pet is held back to its end.
    user()->setState(CGame::kStateBattle);
    theBattle().setStateWaiting();
    game::pets::refreshAroundBattle();
    user()->setState(CGame::kStateIdle);  // the choice itself asks for an idle user
    pets_->setBattle(1);
    expectStep(scenario.steps[1]);
    user()->setState(CGame::kStateBattle);
    sendStep(2);
    ASSERT_TRUE(pollUntil([&] { return pets_->getDeferredBattle() == 1; }));
    EXPECT_EQ(pets_->getBattleIndex(), 127);
    theBattle().setStage(BATTLESTAGE_PEACE);
    user()->setState(CGame::kStateIdle);
    game::pets::refreshAroundBattle();
    EXPECT_EQ(pets_->getBattleIndex(), 1);

    // Show the rabbit.
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getRowCell(0)), kDlgHandled);
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getShowBox()), kDlgHandled);
    expectStep(scenario.steps[3]);
    pets_->setShowIndex(0);  // the world's answer to 203
    EXPECT_TRUE(pets_->getShowBox()->isChecked());

    // Release the dragon through the box.
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getRowCell(2)), kDlgHandled);
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getDiscardButton()), kDlgHandled);
    answerOldestBox();
    expectStep(scenario.steps[4]);
    sendStep(5);
    ASSERT_TRUE(pollUntil([&] { return pets_->getPetCount() == 2; }));
    EXPECT_EQ(pets_->getSelectIndex(), 1);  // the last position: the one before

    // Rename the rabbit and spend two of its points.
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getRowCell(0)), kDlgHandled);
    pets_->getNameEdit()->setCaption("%s", cp936("兔兔").c_str());
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getRenameButton()), kDlgHandled);
    expectStep(scenario.steps[6]);
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getAddButton(0)), kDlgHandled);
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getAddButton(2)), kDlgHandled);
    EXPECT_EQ(event(GUIEVENT_MOUSECLICK, pets_->getConfirmButton()), kDlgHandled);
    expectStep(scenario.steps[7]);
}

INSTANTIATE_TEST_SUITE_P(Headless, PetWindow, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
