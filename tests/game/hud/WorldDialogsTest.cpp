// The wait bar, the timers, the input box and the loading screen on a
// headless screen, loaded from the sample layouts, with the GUI screen's
// injected monotonic clock; and the message boxes' caption provider.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/ScrollBar.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgTimer.h"
#include "game/hud/DlgWait.h"
#include "game/hud/InputBox.h"
#include "game/hud/Loading.h"
#include "game/hud/MessageBoxCaption.h"
#include "CaseDialogs.h"
#include "HudChatLog.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

struct Opener {
    int done = 0;
    int cancelled = 0;
    void onDone() { ++done; }
    void onCancel() { ++cancelled; }
};

// The frames the application's view presented so far (-1 without a device).
int32_t framesPresented() {
    const glrender::IRenderDevice* device = theView().getDevice();
    return device != nullptr ? device->GetFrameCount() : -1;
}

class WorldDialogs : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        dialogs_.begin();
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* name : {"wait.xml", "timer.xml", "inputbox.xml", "loading.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / "gui" / name).string(), &bytes)) << name;
            host_.write(std::string("gui/") + name, bytes);
        }
        // The results' and the gathering's notices read as their keys in
        // the chat log; other texts are missing (a table another case read
        // goes).
        host_.write("gui/chatlog.xml", sampleChatLogLayout());
        std::string strings = std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>") + kChatLogSystemLine;
        for (const char* key : {"GATHER_STOP", "STRING_ENCHANT_SUCCESS", "STRING_ENCHANT_FAIL",
                                "STRING_DISENCHANT_SUCCESS", "STRING_DISENCHANT_FAIL", "STRING_MAKE_SUCCESS",
                                "STRING_MAKE_FAIL"})
            strings += std::string("<string id=\"") + key + "\" str=\"" + key + "\" />";
        host_.write("config/stringres.xml", strings + "</root>\n");
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        CLoading::ClearTips();
    }
    void TearDown() override {
        // The user's state changes reach the pet dialog, whose reset makes
        // the equipment page.
        for (void (*destroy)() : {&DlgWait::Destroy, &DlgTimer::Destroy, &CInputBox::Destroy, &CLoading::Destroy,
                                  &CDlgPet::Destroy, &CDlgEquip::Destroy, &DlgBuffer::Destroy})
            destroy();
        destroyChatLog();
        dialogs_.end();
        CLoading::ClearTips();
        g_StringRes.clear();
        PopupScreen::TearDown();
    }
    static void advance(uint64_t ms) { now_ += ms; }

    CaseDialogs dialogs_;
};

TEST_P(WorldDialogs, TheWaitBarFillsOverItsTimeAndCallsBackOnce) {
    DlgWait* wait = DlgWait::GetInstance();
    ASSERT_NE(wait->getBar(), nullptr);
    EXPECT_FALSE(wait->IsShow());
    Opener opener;
    wait->m_funcOnDone.make(&opener, &Opener::onDone);
    wait->Start(2000);
    EXPECT_TRUE(wait->IsShow());
    EXPECT_EQ(wait->getBar()->getPos(), 0);
    EXPECT_EQ(wait->getBar()->getMax(), DlgWait::kBarRange);

    advance(1000);
    wait->Tick();
    EXPECT_EQ(wait->getBar()->getPos(), 128);
    EXPECT_EQ(opener.done, 0);
    advance(999);
    wait->Tick();
    EXPECT_EQ(opener.done, 0);
    advance(1);
    wait->Tick();
    EXPECT_EQ(opener.done, 1);
    EXPECT_EQ(wait->getBar()->getPos(), DlgWait::kBarRange);
    EXPECT_FALSE(wait->isRunning());
    EXPECT_TRUE(wait->IsShow());  // shown until stopped
    advance(5000);
    wait->Tick();
    EXPECT_EQ(opener.done, 1);
    wait->Stop();
    EXPECT_FALSE(wait->IsShow());

    // The world's step runs it while shown: through the step table.
    wait->Start(100);
    advance(200);
    auto step = game::gameTables().worldDialogSteps[game::kStepDlgWaitIfShown];
    ASSERT_NE(step, nullptr);
    step(0.2f);
    EXPECT_EQ(opener.done, 2);

    // A clock that wraps between start and end still measures the time.
    wait->Stop();
    now_ = 0xFFFFFF00u;
    wait->Start(1000);
    advance(0x100 + 400);
    wait->Tick();
    EXPECT_EQ(wait->getBar()->getPos(), 256 * (0x100 + 400) / 1000);
}

TEST_P(WorldDialogs, EscapeOrAClickCancelsOnlyAGathering) {
    MyView view;
    CGame world(view);
    CClientCharUser user(0);
    world.m_pUser = &user;
    DlgWait* wait = DlgWait::GetInstance();

    wait->m_nKind = DlgWait::kManufacture;
    wait->Start(5000);
    user.setState(CGame::kStateGathering);
    EXPECT_EQ(wait->ProcessKeyDown(6), 2);
    EXPECT_TRUE(wait->IsShow());
    EXPECT_TRUE(chatLogNotices().empty());
    EXPECT_EQ(wait->ProcessKeyDown(4), 0);

    // The gathering ends with its hint and the user idle.
    wait->m_nKind = DlgWait::kGathering;
    EXPECT_EQ(wait->ProcessKeyDown(6), 2);
    EXPECT_FALSE(wait->IsShow());
    EXPECT_EQ(chatLogNotices(), (std::vector<std::string>{"GATHER_STOP"}));
    EXPECT_EQ(user.getState(), CGame::kStateIdle);
    // Hidden: not consumed.
    EXPECT_EQ(wait->ProcessKeyDown(6), 0);

    // A right click while the user is no longer gathering: consumed, no effect.
    clearChatLogNotices();
    wait->Start(5000);
    GuiQueuedEvent click;
    click.Type = GUIEVENT_MOUSERIGHTCLICK;
    EXPECT_EQ(wait->ProcessMsg(click), 2);
    EXPECT_TRUE(wait->IsShow());
    EXPECT_TRUE(chatLogNotices().empty());
    world.m_pUser = nullptr;
}

TEST_P(WorldDialogs, ResultsShowTheirTextsAndTellTheManufactureDialog) {
    MyView view;
    CGame world(view);
    CClientCharUser user(0);
    world.m_pUser = &user;
    DlgWait* wait = DlgWait::GetInstance();
    // The effect table is set here, whatever an earlier test left in it:
    // the two quality effects, told apart by their lengths.
    g_EffectRes.parse(R"(<root>
        <effect effectname="pingzhisuccess01" class="Group" duration="1.5"/>
        <effect effectname="pingzhifail01" class="Group" duration="2.5"/>
    </root>)");
    vexel::engine::SEMgr* effects = vexel::engine::SEMgr::getInstance();
    const struct {
        int32_t kind, result;
        std::vector<std::string> notices;
        float effect = 0.0f;  // the length of the effect started on the user; 0 none
    } cases[] = {
        {DlgWait::kEnchant, 1, {"STRING_ENCHANT_SUCCESS"}},
        {DlgWait::kEnchant, 0, {"STRING_ENCHANT_FAIL"}},
        {DlgWait::kDisenchant, 7, {"STRING_DISENCHANT_SUCCESS"}},
        {DlgWait::kManufacture, 1, {"STRING_MAKE_SUCCESS"}},
        {DlgWait::kManufacture, 2, {"STRING_MAKE_SUCCESS"}, 1.5f},
        {DlgWait::kManufacture, 3, {"STRING_MAKE_FAIL"}, 2.5f},
        {DlgWait::kManufacture, 9, {"STRING_MAKE_FAIL"}},
        {DlgWait::kGathering, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.result));
        clearChatLogNotices();
        wait->m_nKind = c.kind;
        wait->Start(1000);
        // The quality results start their effect of the table on the user.
        const int32_t before = effects->getLastId();
        wait->OnResult(c.result);
        if (c.effect > 0.0f) {
            ASSERT_EQ(effects->getLastId(), before + 1);
            const vexel::engine::SEMgr::EffectEntry* started = effects->findEffect(before + 1);
            ASSERT_NE(started, nullptr);
            EXPECT_EQ(started->duration, c.effect);
            effects->Remove(before + 1);
        } else {
            EXPECT_EQ(effects->getLastId(), before);
        }
        EXPECT_EQ(chatLogNotices(), c.notices);
        // Hidden: no answer at all.
        wait->Stop();
        clearChatLogNotices();
        const int32_t hidden = effects->getLastId();
        wait->OnResult(c.result);
        EXPECT_TRUE(chatLogNotices().empty());
        EXPECT_EQ(effects->getLastId(), hidden);
    }
    // No crafting window was open: a result never makes one.
    EXPECT_FALSE(CDlgManufacture::IsCreated());
    world.m_pUser = nullptr;
    g_EffectRes.release();
}

TEST_P(WorldDialogs, TimersCountDownInWholeSecondsAndRefuseABadSlot) {
    DlgTimer* timers = DlgTimer::GetInstance();
    for (int i = 0; i < DlgTimer::kSlots; ++i) {
        ASSERT_NE(timers->cell(i), nullptr);
        ASSERT_NE(timers->timeLabel(i), nullptr);
        ASSERT_NE(timers->descLabel(i), nullptr);
    }
    timers->addTimer(0, 3661000 + 1001);
    timers->addTimer(1, 500);
    EXPECT_TRUE(timers->IsShow());

    advance(1000);  // not more than a second: nothing yet
    timers->Tick();
    EXPECT_EQ(timers->slot(0).remaining, 3662001);
    EXPECT_EQ(timers->timeLabel(0)->getCaption(), "");
    advance(1);
    timers->Tick();
    EXPECT_EQ(timers->timeLabel(0)->getCaption(), "1:1:1");
    // The short one ran out without a label update.
    EXPECT_EQ(timers->slot(1).remaining, 0);
    EXPECT_EQ(timers->timeLabel(1)->getCaption(), "");
    advance(61000);
    timers->Tick();
    EXPECT_EQ(timers->timeLabel(0)->getCaption(), "1:0:0");

    // Clearing a slot hides its three controls.
    timers->addTimer(0, 0);
    EXPECT_FALSE(timers->cell(0)->isShown());
    EXPECT_FALSE(timers->timeLabel(0)->isShown());
    EXPECT_FALSE(timers->descLabel(0)->isShown());

    // A slot past the three from a server record: logged, nothing changes.
    {
        ScopedLogCapture log;
        timers->addTimer(3, 1000);
        EXPECT_EQ(log.count("[DlgTimer::addTimer] slot over."), 1);
    }
    for (int i = 0; i < DlgTimer::kSlots; ++i) EXPECT_EQ(timers->slot(i).remaining, 0) << i;
}

TEST_P(WorldDialogs, TheInputBoxChecksNumbersAndTextsAgainstItsMaximum) {
    CInputBox* box = CInputBox::GetInstance();
    ASSERT_NE(box->getEdit(), nullptr);
    Opener opener;
    auto open = [&](const char* text, int32_t type, int32_t maximum) {
        box->m_funcOnOk.make(&opener, &Opener::onDone);
        box->ShowInput("How many?", text, type, maximum, nullptr, nullptr);
    };
    auto type = [&](const char16_t* text) {
        box->getEdit()->clearText();
        box->getEdit()->insertText(text);
    };

    // Typed above the maximum: the maximum at once.
    open("", EDITMODE_NUMBER, 20);
    EXPECT_TRUE(box->IsShow());
    EXPECT_EQ(gui->getFocusWidget(), box->getEdit());
    type(u"21");
    box->getEdit()->prepareCaption();
    EXPECT_EQ(box->getEdit()->getCaption(), "20");

    const struct {
        const char* text;
        int32_t type;
        int32_t maximum;
        bool accepted;
    } cases[] = {
        {"0", EDITMODE_NUMBER, 20, false},      {"20", EDITMODE_NUMBER, 20, true},
        {"7", EDITMODE_NUMBER, 20, true},       {"1234567890", EDITMODE_NUMBER, 2000000000, false},
        {"abcdefg", EDITMODE_NORMAL, 8, true},  {"abcdefgh", EDITMODE_NORMAL, 8, false},
        {"anything", EDITMODE_PASSWORD, 8, false}, {"0", EDITMODE_NUMBER, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        opener.done = 0;
        open(c.text, c.type, c.maximum);
        const int32_t boxesBefore = CMsgBox::openCount();
        box->OnOk();
        EXPECT_EQ(opener.done, c.accepted ? 1 : 0);
        EXPECT_EQ(CMsgBox::openCount() - boxesBefore, c.accepted ? 0 : 1);
        EXPECT_EQ(box->IsShow(), !c.accepted);
        if (!c.accepted) {
            ASSERT_FALSE(CMsgBox::openBoxes().empty());
            EXPECT_NE(CMsgBox::openBoxes().back()->getText().find(u"TRADE_INPUT_MAX_ERROR"), std::u16string::npos);
        }
        box->Show(false, false);
        EXPECT_TRUE(box->m_funcOnOk.empty());  // hiding lets the opener go
    }

    // Enter runs OK and hides; Escape only hides.
    opener.done = 0;
    open("5", EDITMODE_NUMBER, 20);
    EXPECT_EQ(box->ProcessKeyUp(4), 2);
    EXPECT_EQ(opener.done, 1);
    EXPECT_FALSE(box->IsShow());
    open("5", EDITMODE_NUMBER, 20);
    EXPECT_EQ(box->ProcessKeyUp(6), 2);
    EXPECT_EQ(opener.done, 1);
    EXPECT_FALSE(box->IsShow());

    // Clicks: OK runs the check and the call and hides; any other control
    // only takes the focus back to the edit.
    open("6", EDITMODE_NUMBER, 20);
    opener.done = 0;
    GuiQueuedEvent click;
    click.Type = GUIEVENT_MOUSECLICK;
    click.sender = box->GetDlgCtrl("input.label.text");
    gui->setFocus(nullptr);
    EXPECT_EQ(box->ProcessMsg(click), 0);
    EXPECT_EQ(gui->getFocusWidget(), box->getEdit());
    EXPECT_TRUE(box->IsShow());
    click.sender = box->GetDlgCtrl("inputbox.button.ok");
    EXPECT_EQ(box->ProcessMsg(click), 2);
    EXPECT_EQ(opener.done, 1);
    EXPECT_FALSE(box->IsShow());

    // Cancel with its functor: the number check, then the call.
    open("25", EDITMODE_NUMBER, 20);
    box->m_funcOnCancel.make(&opener, &Opener::onCancel);
    box->OnCancel();
    EXPECT_EQ(opener.cancelled, 0);
    box->getEdit()->prepareCaption();
    EXPECT_EQ(box->getEdit()->getCaption(), "20");
    box->OnCancel();
    EXPECT_EQ(opener.cancelled, 1);
}

TEST_P(WorldDialogs, TheLoadingScreenCapsItsProgressAndDrawsWhileShown) {
    // The application's view draws on this screen's device for the case.
    theView().attach(view->getDevice(), nullptr);
    struct Detach {
        ~Detach() { theView().attach(nullptr, nullptr); }
    } detach;
    CLoading* loading = CLoading::GetInstance();
    ASSERT_NE(loading->getBar(), nullptr);
    ASSERT_NE(loading->getTipLabel(), nullptr);
    const int32_t framesBefore = framesPresented();
    ASSERT_GE(framesBefore, 0);
    loading->AddProgress(10);
    EXPECT_EQ(framesPresented(), framesBefore);  // hidden: nothing drawn

    loading->Show(true, false);
    loading->AddProgress(150);
    EXPECT_EQ(loading->getProgress(), CLoading::kMaxProgress);
    EXPECT_EQ(loading->getBar()->getPos(), CLoading::kMaxProgress);
    EXPECT_EQ(framesPresented(), framesBefore + 1);

    // Without tips the label stays empty and the odd line names the path.
    {
        ScopedLogCapture log;
        loading->Begin(1);
        EXPECT_EQ(log.count("[CDlgSkill::LoadSkillBaseInfo]open /data/config/tips.xml failed"), 1);
    }
    EXPECT_EQ(loading->getProgress(), 0);
    EXPECT_EQ(loading->getTipLabel()->getCaption(), "");
    EXPECT_EQ(framesPresented(), framesBefore + 2);

    std::string tips;
    ASSERT_TRUE(platform::readWholeFile(std::string(FERRO_SAMPLE_FOLDER) + "/site/config/tips.xml", &tips));
    host_.write("config/tips.xml", tips);
    const std::vector<std::string> expected = CLoading::parseTips(tips);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(&CLoading::LoadTips(), &CLoading::LoadTips());
    loading->Begin(1);
    const std::string shown = loading->getTipLabel()->getCaption();
    EXPECT_NE(std::find(expected.begin(), expected.end(), shown), expected.end()) << shown;
}

INSTANTIATE_TEST_SUITE_P(Headless, WorldDialogs, ::testing::Values(false));

// Looked up once per process, so only what holds whichever table was
// loaded at the first call.
TEST(MessageBoxCaptions, SixCaptionsKeptAfterTheirFirstLookUp) {
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_STRNE(MessageBoxCaption(i), "") << i;
        EXPECT_EQ(MessageBoxCaption(i), MessageBoxCaption(i));
    }
    EXPECT_STREQ(MessageBoxCaption(6), "");
    EXPECT_STREQ(MessageBoxCaption(-1), "");
}

}  // namespace
}  // namespace ferro::test
