// Scripted plays: the step decision as one table, then whole plays of small
// "play_style.xml" files on a headless screen driven by a fake kernel clock
// (Space before and after the continue time, Escape, the skip button, two
// steps closing together, negative times, a fade read from the picture's
// colour, a restart), the file's odd cases, the callers that start plays,
// and a frame of the sample play drawn headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basic/media/BGMusic.h"
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/play/PlayRes.h"
#include "game/support/DialogCatalogue.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Time.h"
#include "platform/HostFiles.h"
#include "platform/MediaFake.h"

namespace ferro::test {
namespace {

using vexel::engine::GuiQueuedEvent;
using vexel::engine::Widget;

// Milliseconds of the fake kernel clock, shared by the whole file. It moves only when a test or
// helper assigns it, so the expected times below are exact.
uint64_t g_now = 0;
uint64_t fakeNow() { return g_now; }

// --- the step decision -------------------------------------------------------------------

TEST(PlayModeStepCheck, FiveRulesAsOneTable) {
    // The product is -1000, which converts to 2^64 - 1000 = 18446744073709550616. Compared as an
    // unsigned time it lies far above any elapsed value in the table, which is how a negative time
    // becomes one that does not come.
    constexpr uint64_t kNever = uint64_t(int64_t(-1) * 1000);  // a negative time of the file
    // The rows fill this struct by position, so a new field or a changed order must be carried
    // through the whole table. With the step's id fixed at 1, a current of 1 means its own control
    // and 2 means another one.
    struct Row {
        const char* what;
        int32_t state;
        int32_t current;  // the step's id is 1
        int32_t close;
        bool autoClose;
        uint64_t begin, cont, elapsed;
        bool confirm, flag;
        int32_t result;
        bool flagAfter;
    };
    // In the result column 0 leaves the step as it is, 1 shows it or keeps it shown, and 2 closes
    // it. Neighbouring rows often differ in one input, such as 2999 against 3000 ms, to pin the
    // exact boundary.
    const Row rows[] = {
        {"another control that the shown step's close names", 1, 2, 2, false, 0, 0, 0, false, false, 2, false},
        {"another control, close names another", 1, 2, 3, false, 0, 0, 0, false, false, 0, false},
        {"another control, the step not shown", 0, 2, 2, false, 0, 0, 0, false, false, 0, false},
        {"offer and confirmation close", 0, 1, -1, false, 0, 0, 0, true, true, 2, true},
        {"shown, offer, auto with a continue time", 1, 1, -1, true, 0, 3000, 0, false, true, 2, true},
        {"shown, offer, auto without a continue time", 1, 1, -1, true, 0, 0, 0, false, true, 1, true},
        {"shown, offer, not auto", 1, 1, -1, false, 0, 3000, 0, false, true, 1, true},
        {"shown before the continue time", 1, 1, -1, false, 0, 3000, 2999, false, false, 1, false},
        {"shown, continue time reached, auto", 1, 1, -1, true, 0, 3000, 3000, false, false, 2, false},
        {"shown, continue time reached, not auto: the offer", 1, 1, -1, false, 0, 3000, 3000, false, false, 1, true},
        {"waiting, offer, no continue time: starts", 0, 1, -1, false, 0, 0, 0, false, true, 1, true},
        {"waiting, offer, auto with a continue time: closes unseen", 0, 1, -1, true, 0, 3000, 0, false, true, 2,
         true},
        {"waiting, offer, a continue time: stays", 0, 1, -1, false, 0, 3000, 0, false, true, 0, true},
        {"waiting, begin time reached", 0, 1, -1, false, 1000, 3000, 1000, false, false, 1, false},
        {"waiting, before the begin time", 0, 1, -1, false, 1000, 3000, 999, false, false, 0, false},
        {"waiting, continue time reached, auto", 0, 1, -1, true, 5000, 3000, 3000, false, false, 2, false},
        {"waiting, continue time reached: shown with the offer", 0, 1, -1, false, 5000, 3000, 3000, false, false, 1,
         true},
        {"closed", 2, 1, -1, false, 0, 0, 0, false, false, 0, false},
        {"confirmation without the offer counts for nothing", 0, 1, -1, false, 0, 0, 0, true, false, 1, false},
        {"a negative begin time is never reached", 0, 1, -1, false, kNever, 0, 1000000000, false, false, 0, false},
        {"a negative continue time is never reached", 1, 1, -1, true, 0, kNever, 1000000000, false, false, 1,
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PlayModeStep step;
        step.id = 1;
        step.state = row.state;
        step.close = row.close;
        step.autoClose = row.autoClose;
        step.beginTime = row.begin;
        step.contTime = row.cont;
        // A copy is needed because the rows are const and check() may raise the flag through its
        // reference: with the continue time reached on a step that is not auto, it goes in false
        // and comes out true.
        bool flag = row.flag;
        EXPECT_EQ(step.check(row.current, row.elapsed, row.confirm, flag), row.result);
        EXPECT_EQ(flag, row.flagAfter);
    }
}

// --- whole plays -------------------------------------------------------------------------

std::string head() { return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n"; }

// Two controls: a picture each, a text log and a sound in the first; both
// pictures offer to continue after 3 s; the second ends the play.
const char* const kTwoControls = R"(
<play_style playname="two" rect="0, 0, 10000, 10000" align="0, 0, 4, 4">
    <mode name="image" rect="100, 100, 200, 200" align="0, 0, 0, 0" style="null" backdrop="/data/image/play/backdrop.png">
        <space enable="1" rect="10, 10, 60, 20" style="null" caption1="wait" caption2="go" blink2="1" />
        <esc enable="1" rect="80, 10, 60, 20" style="null" caption="skip" blink="1" />
        <step id="1" next="2" conttime="3" effect="1" par="2" path="/data/image/play/scene1.png" rect="0, 0, 64, 64" />
        <step id="2" next="-1" conttime="3" path="/data/image/play/scene2.png" rect="0, 0, 64, 64" />
    </mode>
    <mode name="statictext" rect="100, 320, 200, 40" style="null" font_color="255,255,0,255" rowspace="3">
        <step id="1" string="first" />
        <step id="2" string="second" />
    </mode>
    <mode name="sound">
        <step id="1" path="/data/sound/one.wav" />
    </mode>
</play_style>)";

// Fixture for whole plays. It puts a fake clock, a fake media backend and music that is neither
// threaded nor silent under the CPlayRes singleton. A test writes its plays with load(), begins
// one with start(), moves time with at(), and then reads the play's modes, steps and controls
// directly.
class Plays : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked for here before anything is built on top of it.
        if (HasFatalFailure()) return;
        const std::filesystem::path pictures = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/image/play";
        for (const char* name : {"backdrop.png", "scene1.png", "scene2.png"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((pictures / name).string(), &bytes));
            // Stored under image/play/, these are the files that the plays name as
            // /data/image/play/.
            host_.write(std::string("image/play/") + name, bytes);
        }
        loadPlainStyles(R"(
    <gui guiname="editlog"><style name="null"><render mode="null" /></style></gui>)");
        g_now = 100000;
        // The clock is replaced before any play starts, so that start times and later updates are
        // measured on the same scale.
        l3Kernel_SetTimeSourceForTesting(&fakeNow);
        platform::media::setBackendForTesting(&media_);
        music_ = vexel::engine::BGMusic::getInstance();
        // Remembered before the silence is switched off, because the music object is a singleton
        // that outlives the test and TearDown has to put its state back.
        wasSilent_ = music_->isSilent();
        music_->setThreaded(false);
        music_->setSilent(false);
        // CPlayRes is a singleton too, so plays left by an earlier test are dropped before this
        // one begins.
        CPlayRes::getInstance()->unloadForTesting();
    }
    void TearDown() override {
        // The plays go first, while the clock, the media backend and the screen they were running
        // on are still in place; the base class is torn down last.
        CPlayRes::getInstance()->unloadForTesting();
        // Still null when SetUp stopped early, for instance at a picture that could not be read,
        // since TearDown runs in that case as well.
        if (music_ != nullptr) {
            music_->setSilent(true);
            music_->setSilent(wasSilent_);
            music_->setThreaded(true);
            // The music is allowed to use its thread again from the line above, so its lists are
            // emptied under its lock. Otherwise the next test could find this one's tracks in
            // musicList().
            vexel::kernel::LockGuard lock(*music_);
            music_->playList.clear();
            music_->messages.clear();
            music_->currentTrack.clear();
        }
        // media_ is a member and dies with the fixture, so the global pointer to it must be
        // cleared here.
        platform::media::setBackendForTesting(nullptr);
        l3Kernel_SetTimeSourceForTesting(nullptr);
        PopupScreen::TearDown();
    }

    // Takes bare play_style elements and adds the XML head and the root, so several plays can be
    // joined as one string. Unloading first makes the new file replace what was loaded before. A
    // failed ASSERT leaves only this helper; the test itself goes on.
    void load(const std::string& plays) {
        host_.write("config/play_style.xml", head() + "<root>" + plays + "</root>");
        CPlayRes::getInstance()->unloadForTesting();
        ASSERT_TRUE(CPlayRes::getInstance()->LoadPlayConfig());
    }
    // The play started at the current time and updated once.
    PlayStype* start(const char* name) {
        // AddPlay alone does not show the first steps; the update that follows runs them at
        // elapsed time 0.
        CPlayRes::getInstance()->AddPlay(name);
        CPlayRes::getInstance()->update();
        return CPlayRes::getInstance()->findPlay(name);
    }
    // The argument is an offset from 100000, not a step forward: at(1000) twice leaves the clock
    // at 101000. It fits only plays started at 100000, and a later control's times still count
    // from when that control began.
    void at(uint64_t msSinceStart) {
        g_now = 100000 + msSinceStart;
        CPlayRes::getInstance()->update();
    }
    // A control that was not created counts as not shown, whereas alphaOf() needs an existing one.
    static bool shown(const vexel::engine::WidgetRef& widget) { return widget && widget->isShown(); }
    static int32_t alphaOf(const vexel::engine::WidgetRef& widget) { return widget->getImageColor().a; }
    // Returns the newest line of a text mode's log, or an empty string when the control is no log
    // or has no lines. Each UTF-16 unit is cut to a char, so it suits ASCII text only.
    static std::string logText(const PlayMode& mode) {
        auto* log = dynamic_cast<vexel::engine::GUI_editlog*>(mode.mainControl.get());
        if (log == nullptr || log->getLineCount() == 0) return "";
        std::string text;
        for (const auto& run : log->getLines().back().runs)
            for (char16_t c : run.text) text += char(c);
        return text;
    }
    // Only the type and the sender are filled in, which is enough because the dialog tells its
    // buttons apart by the sender.
    static GuiQueuedEvent clickOn(Widget* widget) {
        GuiQueuedEvent event;
        event.Type = vexel::engine::GUIEVENT_MOUSECLICK;
        event.sender = widget;
        return event;
    }
    // Returns a copy made under the lock, so the comparison afterwards needs no lock.
    std::vector<std::string> musicList() {
        vexel::kernel::LockGuard lock(*music_);
        return music_->playList;
    }

    platform::media::FakeMediaBackend media_;
    vexel::engine::BGMusic* music_ = nullptr;
    bool wasSilent_ = false;
};

TEST_P(Plays, SpaceOffersThenConfirmsAndTheContinueTimeOffersByItself) {
    load(kTwoControls);
    PlayStype* play = start("two");
    ASSERT_NE(play, nullptr);
    DlgPlay* dialog = play->dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->IsShow());
    EXPECT_TRUE(dialog->_bAlwaysShow);
    const PlayMode& image = play->modes[0];
    const PlayMode& text = play->modes[1];
    // Control 1: the picture fading in over its backdrop, the line, the
    // sound, the buttons with their first captions.
    EXPECT_TRUE(shown(image.mainControl));
    EXPECT_TRUE(shown(image.backdropControl));
    // No time has passed since the start, so the two-second fade gives 0 * 255 / 2000 = 0.
    EXPECT_EQ(alphaOf(image.mainControl), 0);
    EXPECT_EQ(image.space.control->getCaption(), "wait");
    // The blinking captions use the gui_teambutton shader. Only blink2 is set for the continue
    // button, so its first caption is drawn with the plain shader, while the skip button blinks
    // from the start.
    EXPECT_EQ(image.space.control->getShader(), "GUI");
    EXPECT_EQ(image.esc.control->getCaption(), "skip");
    EXPECT_EQ(image.esc.control->getShader(), "gui_teambutton");
    EXPECT_EQ(logText(text), "first");
    EXPECT_EQ(musicList(), std::vector<std::string>{"/data/sound/one.wav"});

    // Space before the continue time only switches the offer on.
    at(1000);
    // Key 7 stands for Space in these tests and key 6 for Escape.
    EXPECT_EQ(dialog->ProcessKeyDown(7), vexel::engine::kDlgHandled);
    EXPECT_TRUE(play->advance);
    EXPECT_EQ(play->currentControl, 1);
    EXPECT_EQ(image.space.control->getCaption(), "go");
    EXPECT_EQ(image.space.control->getShader(), "gui_teambutton");
    // The second Space closes control 1; control 2 starts in the same update.
    EXPECT_EQ(dialog->ProcessKeyDown(7), vexel::engine::kDlgHandled);
    // Checked without another at(), so the change of control must happen inside the key call
    // itself. The offer is cleared along with it; if it stayed up, one Space would be enough to
    // close control 2.
    EXPECT_EQ(play->currentControl, 2);
    EXPECT_FALSE(play->advance);
    // The closed step of control 1 is back to waiting after the re-run.
    EXPECT_EQ(image.steps[0].state, PlayControl::kWaiting);
    EXPECT_EQ(image.steps[1].state, PlayControl::kShown);
    EXPECT_TRUE(shown(image.mainControl));
    EXPECT_FALSE(shown(image.backdropControl)) << "no fade: the backdrop goes";
    EXPECT_EQ(logText(text), "second");
    // The clock has not moved since control 2 began, so its elapsed time is 0 here, and the
    // missing effect alone makes the picture opaque.
    at(1000);
    EXPECT_EQ(alphaOf(image.mainControl), 255) << "a picture without a fade is opaque from its first update";

    // Control 2 offers to continue by itself at its continue time; then a
    // single Space confirms, its "next" of -1 ends the play.
    at(3999);
    // Control 2 began at 1000 and its continue time is 3000 ms, so the offer is due at 4000: at
    // 3999 only 2999 ms have passed.
    EXPECT_FALSE(play->advance);
    at(4000);
    EXPECT_TRUE(play->advance);
    EXPECT_EQ(image.space.control->getCaption(), "go");
    EXPECT_EQ(dialog->ProcessKeyDown(7), vexel::engine::kDlgHandled);
    EXPECT_EQ(play->currentControl, -1);
    // Closing the last control sets the current control to -1 at once, but the play stays listed
    // and its dialog open until the next update removes them.
    EXPECT_TRUE(CPlayRes::getInstance()->isPlaying("two"));
    at(4001);
    EXPECT_FALSE(CPlayRes::getInstance()->isPlaying("two"));
    EXPECT_FALSE(dialog->IsShow());
    EXPECT_EQ(dialog->ProcessKeyDown(7), vexel::engine::kDlgNotHandled) << "hidden: keys pass";
}

TEST_P(Plays, EscapeAndTheSkipButtonEndThePlayEvenOverAnAutoStep) {
    // An auto step whose next is 2: skipping must not lead to control 2.
    load(std::string(kTwoControls) + R"(
<play_style playname="auto" rect="0, 0, 400, 300">
    <mode name="image" rect="0, 0, 100, 100" style="null">
        <esc enable="1" rect="0, 0, 60, 20" style="null" caption="skip" />
        <step id="1" next="2" auto="1" conttime="5" path="/data/image/play/scene1.png" rect="0, 0, 64, 64" />
        <step id="2" next="-1" path="/data/image/play/scene2.png" rect="0, 0, 64, 64" />
    </mode>
</play_style>)");
    struct Case {
        const char* play;
        bool key;
    };
    // Both plays are ended by key and by button, so the two ways out must agree for a step that
    // waits for Space and for one that closes by itself.
    for (const Case& c : {Case{"two", true}, Case{"two", false}, Case{"auto", true}, Case{"auto", false}}) {
        SCOPED_TRACE(std::string(c.play) + (c.key ? " Escape" : " skip button"));
        // The previous case left the clock at 100600; it goes back to the base that at() counts
        // from. That case also ended its play, so the same name can be started again.
        g_now = 100000;
        PlayStype* play = start(c.play);
        ASSERT_NE(play, nullptr);
        DlgPlay* dialog = play->dialog();
        // 500 ms is before either play's continue time, 3000 and 5000 ms, so nothing but the skip
        // can end the control.
        at(500);
        const int32_t handled = c.key ? dialog->ProcessKeyDown(6)
                                      : dialog->ProcessMsg(clickOn(play->modes[0].esc.control.get()));
        EXPECT_EQ(handled, vexel::engine::kDlgHandled);
        // The first steps name 2 as their next, so -1 shows that skipping overrides the file's
        // order and does not go through it.
        EXPECT_EQ(play->currentControl, -1);
        EXPECT_FALSE(shown(play->modes[0].mainControl));
        at(600);
        EXPECT_FALSE(CPlayRes::getInstance()->isPlaying(c.play));
        EXPECT_FALSE(dialog->IsShow());
    }
    // The continue button acts as Space.
    g_now = 100000;
    PlayStype* play = start("two");
    DlgPlay* dialog = play->dialog();
    EXPECT_EQ(dialog->ProcessMsg(clickOn(play->modes[0].space.control.get())), vexel::engine::kDlgHandled);
    EXPECT_TRUE(play->advance);
    // A click whose sender is neither of the two buttons is passed on unhandled.
    EXPECT_EQ(dialog->ProcessMsg(clickOn(play->modes[0].mainControl.get())), vexel::engine::kDlgNotHandled);
}

TEST_P(Plays, StepsClosingTogetherFollowTheFirstNextAndWarnOfTheSecond) {
    load(R"(
<play_style playname="both" rect="0, 0, 400, 300">
    <mode name="image" rect="0, 0, 100, 100" style="null">
        <step id="1" next="2" auto="1" conttime="1" path="/data/image/play/scene1.png" rect="0, 0, 64, 64" />
        <step id="2" path="/data/image/play/scene2.png" rect="0, 0, 64, 64" />
        <step id="3" path="/data/image/play/scene2.png" rect="0, 0, 64, 64" />
    </mode>
    <mode name="statictext" rect="0, 120, 100, 40" style="null">
        <step id="1" next="3" auto="1" conttime="1" string="a" />
    </mode>
</play_style>)");
    PlayStype* play = start("both");
    ASSERT_NE(play, nullptr);
    // Capturing starts after the play is loaded and running, so the count covers only the update
    // in which both steps close.
    ScopedLogCapture log;
    at(1000);
    // Both steps close at 1000 ms, one asking for control 2 and the other for 3. The modes are
    // checked in file order, so the image's 2 stands, its step 2 is shown in the same update, and
    // the text's 3 only gives the warning.
    EXPECT_EQ(play->currentControl, 2);
    EXPECT_EQ(play->modes[0].steps[1].state, PlayControl::kShown);
    EXPECT_EQ(play->modes[0].steps[2].state, PlayControl::kWaiting);
    EXPECT_EQ(log.count("[PlayMode::doCheck]: mode step(modeid:1, type:2, stepid:1, nextstep:3) control conflict! "),
              1);
}

TEST_P(Plays, NegativeTimesAreNeverReachedAndParWithoutEffectIsIgnored) {
    load(R"(
<play_style playname="times" rect="0, 0, 400, 300">
    <mode name="image" rect="0, 0, 100, 100" style="null">
        <step id="1" begintime="-1" path="/data/image/play/scene1.png" rect="0, 0, 64, 64" />
    </mode>
    <mode name="image" rect="0, 0, 100, 100" style="null">
        <step id="1" next="2" auto="1" conttime="-2" par="3" path="/data/image/play/scene2.png" rect="0, 0, 64, 64" />
    </mode>
</play_style>)");
    PlayStype* play = start("times");
    ASSERT_NE(play, nullptr);
    // par="3" would be a three-second fade, but it counts only together with an effect.
    EXPECT_EQ(play->modes[1].steps[0].fadeTime, 0);
    // The start, one day, and 2^40 ms, which is about 35 years. The first mode must still be
    // waiting to begin and the second still be shown, although it is an auto step.
    for (uint64_t t : {uint64_t(0), uint64_t(86400000), uint64_t(1) << 40}) {
        SCOPED_TRACE(t);
        at(t);
        EXPECT_EQ(play->modes[0].steps[0].state, PlayControl::kWaiting);
        EXPECT_FALSE(shown(play->modes[0].mainControl));
        EXPECT_EQ(play->modes[1].steps[0].state, PlayControl::kShown);
        EXPECT_EQ(alphaOf(play->modes[1].mainControl), 255) << "no fade without an effect";
        EXPECT_EQ(play->currentControl, 1);
    }
}

TEST_P(Plays, FadeAlphaFollowsTheElapsedShareOfTheFadeTime) {
    load(kTwoControls);
    PlayStype* play = start("two");
    ASSERT_NE(play, nullptr);
    const PlayMode& image = play->modes[0];
    // The alpha is elapsed * 255 / 2000 cut to a whole number: 500 gives 63.75 and so 63, and 1999
    // gives 254.87 and so 254. Past 2000 it stays at 255. All times are below the continue time of
    // 3000, so control 1 is current throughout.
    for (auto [t, alpha] : std::vector<std::pair<uint64_t, int32_t>>{{500, 63}, {1000, 127}, {1999, 254}, {2000, 255},
                                                                     {2500, 255}}) {
        at(t);
        EXPECT_EQ(alphaOf(image.mainControl), alpha) << t;
    }
}

TEST_P(Plays, RestartResetsThePlayAndReusesItsDialog) {
    load(kTwoControls);
    PlayStype* play = start("two");
    ASSERT_NE(play, nullptr);
    DlgPlay* dialog = play->dialog();
    // The handle and the number of controls are kept to show later that the second run uses the
    // same dialog and does not add its controls again.
    const uint32_t handle = dialog->getDlgHandle();
    const size_t controls = dialog->getCtrls().size();
    EXPECT_EQ(controls, 6u) << "root, backdrop, picture, two buttons, log";
    {
        ScopedLogCapture log;
        // Starting a play that is already running leaves it as it is and only logs a line.
        CPlayRes::getInstance()->AddPlay("two");
        EXPECT_EQ(log.count("[CPlayRes::AddPlay]: play stype(\"two\") is playing! "), 1);
        CPlayRes::getInstance()->AddPlay("none");
        EXPECT_EQ(log.count("[CPlayRes::AddPlay]: play stype(\"none\") not find! "), 1);
    }
    at(1000);
    // The first Space raises the offer and the second closes control 1, so the play has left its
    // initial state in several places before Escape ends it.
    dialog->ProcessKeyDown(7);
    dialog->ProcessKeyDown(7);
    ASSERT_EQ(play->currentControl, 2);
    dialog->ProcessKeyDown(6);
    at(1100);
    ASSERT_FALSE(CPlayRes::getInstance()->isPlaying("two"));

    // A start time far from the first one: if the restart kept the old start, 100000 ms would seem
    // to have passed and the alpha would be 255 instead of 0.
    g_now = 200000;
    play = start("two");
    EXPECT_EQ(play->dialog()->getDlgHandle(), handle);
    EXPECT_EQ(play->dialog()->getCtrls().size(), controls);
    EXPECT_TRUE(play->dialog()->IsShow());
    EXPECT_EQ(play->currentControl, 1);
    EXPECT_EQ(play->modes[0].steps[0].state, PlayControl::kShown);
    EXPECT_EQ(play->modes[0].steps[1].state, PlayControl::kWaiting);
    EXPECT_EQ(alphaOf(play->modes[0].mainControl), 0) << "the fade begins again";
    EXPECT_EQ(play->modes[0].space.control->getCaption(), "wait");
}

TEST_P(Plays, FileRulesDuplicatesAndAMissingRoot) {
    // Set up before load(), because most of the lines checked below are written while the file is
    // read.
    ScopedLogCapture log;
    load(R"(
<play_style playname="dup" rect="1, 2, 3, 4"><mode name="sound"><step id="1" path="/a.wav" /></mode></play_style>
<play_style playname="dup"><mode name="sound"><step id="1" path="/b.wav" /></mode></play_style>
<play_style rect="0, 0, 1, 1"><mode name="sound"><step id="1" path="/c.wav" /></mode></play_style>
<play_style playname="odd">
    <mode name="IMAGE" rect="0, 0, 10, 10"><step id="1" path="/p.png" /><step path="/p.png" rect="0,0,1,1" />
        <step id="2" path="/p.png" rect="0, 0, 8, 8" /></mode>
    <mode name="video" rect="0, 0, 10, 10" />
    <mode name="statictext"><step id="1" string="x" /></mode>
    <mode><step id="1" /></mode>
    <mode name="StaticText" rect="0, 0, 10, 10" rowspace="-4"><step id="1" /></mode>
</play_style>
<play_style playname="empty" />)");
    CPlayRes* plays = CPlayRes::getInstance();
    // The three are dup, counted once, odd and empty. The play without a name is dropped, while
    // one without modes is kept.
    EXPECT_EQ(plays->loadedCount(), 3u);
    PlayStype* dup = plays->findPlay("dup");
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->modes[0].steps[0].text, "/b.wav") << "the later play replaces the earlier";
    // The second dup has no rect, so a 0 where the first had 3 shows that the plays are replaced
    // whole and not merged. An absent align falls back to 4 here.
    EXPECT_EQ(dup->rect[2], 0);
    EXPECT_EQ(dup->align[2], 4);
    PlayStype* odd = plays->findPlay("odd");
    ASSERT_NE(odd, nullptr);
    // Only IMAGE and StaticText remain, which also shows that mode names match in any case. The
    // unknown name, the text mode without a rect and the mode without a name are dropped.
    ASSERT_EQ(odd->modes.size(), 2u);
    EXPECT_EQ(odd->modes[0].type, PlayMode::kImage);
    ASSERT_EQ(odd->modes[0].steps.size(), 1u);
    // The step without a rect and the step without an id are left out and reading goes on with the
    // next one.
    EXPECT_EQ(odd->modes[0].steps[0].id, 2);
    EXPECT_EQ(odd->modes[1].type, PlayMode::kText);
    // A negative row space is taken as 0.
    EXPECT_EQ(odd->modes[1].rowSpace, 0);
    // The step has no string and is dropped, yet its mode stays, with no steps.
    EXPECT_TRUE(odd->modes[1].steps.empty());
    EXPECT_TRUE(plays->findPlay("empty")->modes.empty());
    for (const char* line : {"[CPlayRes::LoadPlayConfig]: play res(\"dup\") repeat! ",
                             "[PlayStype::Read]: mode(\"dup\") not rect item! ",
                             "[PlayStype::Read]: not playname item! ",
                             "[PlayModeStep::Read]: Image mode step(id:1) not rect item! ",
                             "[PlayControl::Read]: not id item! ", "[PlayModeStep::Read]: control read false! ",
                             "[PlayMode::Read]: Mode name(\"video\") error! ",
                             "[PlayMode::Read]: mode(\"statictext\") not rect item! ",
                             "[PlayMode::Read]: not name item! ",
                             "[PlayModeStep::Read]: StaticText mode step not string item! ",
                             "[PlayMode::Read]: step count is 0! ", "[PlayStype::Read]: mode count is 0! "})
        EXPECT_GE(log.count(line), 1) << line;

    // No root: an Error line naming the file, nothing loaded, the client
    // goes on.
    host_.write("config/play_style.xml", head() + "<plays><play_style playname=\"x\" /></plays>");
    plays->unloadForTesting();
    EXPECT_TRUE(plays->LoadPlayConfig());
    EXPECT_EQ(plays->loadedCount(), 0u);
    EXPECT_EQ(log.count("[CPlayRes::LoadPlayConfig]: not root item! </data/config/play_style.xml>."), 1);
    plays->AddPlay("x");
    EXPECT_EQ(log.count("[CPlayRes::AddPlay]: play stype(\"x\") not find! "), 1);
}

TEST_P(Plays, TheScriptFunctionAndTheFirstEntryFilmStartPlays) {
    load(R"(
<play_style playname="cartoonplay_girl" rect="0, 0, 400, 300"><mode name="sound"><step id="1" path="/g.wav" /></mode></play_style>
<play_style playname="scripted" rect="0, 0, 400, 300"><mode name="sound"><step id="1" path="/s.wav" /></mode></play_style>)");
    game::registerPlayLua(L);
    run("AddCartoon('scripted')");
    EXPECT_TRUE(CPlayRes::getInstance()->isPlaying("scripted"));
    run("AddCartoon('cartoonplay_girl')");
    EXPECT_TRUE(CPlayRes::getInstance()->isPlaying("cartoonplay_girl"));
    // AddCartoon only registers the plays as running; this single update runs the first step of
    // both.
    CPlayRes::getInstance()->update();
    // The later sound replaces the earlier one in the list. The plays run by name,
    // cartoonplay_girl before scripted, so /s.wav is left although scripted was started first; in
    // order of starting it would be /g.wav.
    EXPECT_EQ(musicList(), std::vector<std::string>{"/s.wav"}) << "both sound steps ran, in name order";
}

// TEST_P bodies run only through an instantiation; with one value, each runs once.
INSTANTIATE_TEST_SUITE_P(Headless, Plays, ::testing::Values(false));

// --- a frame of the sample play -------------------------------------------------------------

// The sample play one second into its two-second fade: the picture drawn
// at half alpha over the backdrop.
TEST(SamplePlayFrame, PictureFadesOverTheBackdrop) {
    // This test has no fixture, so it installs the fake media and clock itself and must remove
    // them before media goes out of scope.
    platform::media::FakeMediaBackend media;
    platform::media::setBackendForTesting(&media);
    g_now = 500000;
    l3Kernel_SetTimeSourceForTesting(&fakeNow);
    struct Seen {
        // -1 remains if the callback was not called and -2 means the play was not found, so a
        // failure tells the two apart.
        int32_t alpha = -1;
    } seen;
    game_support::DialogPicture picture;
    std::string error;
    const bool ok = game_support::drawCatalogueDialog(
        (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site").string(), "sample_play", "", &picture, &error, 800,
        600,
        [](vexel::engine::CDlgBase*, void* user) {
            // The play started at 500000. The callback runs with the dialog open and before the
            // frame is drawn, so the picture shows the state at 1000 ms.
            g_now = 501000;
            CPlayRes::getInstance()->update();
            PlayStype* play = CPlayRes::getInstance()->findPlay("sample_play");
            static_cast<Seen*>(user)->alpha = play != nullptr ? play->modes[0].mainControl->getImageColor().a : -2;
        },
        &seen);
    // Everything global is put back before the first ASSERT, since a failing one returns at once
    // and would leave the backend pointing at a destroyed local.
    CPlayRes::getInstance()->unloadForTesting();
    l3Kernel_SetTimeSourceForTesting(nullptr);
    platform::media::setBackendForTesting(nullptr);
    ASSERT_TRUE(ok) << error;
    // 1000 * 255 / 2000 = 127.5, cut to 127.
    ASSERT_EQ(seen.alpha, 127);
    // The picture window: 20 % .. 80 % across, 10 % .. 70 % down.
    const float a = 127.0f / 255.0f;
    // With a about 0.498 the blend comes to roughly (110, 40, 50), for example 200 * 0.498 + 20 *
    // 0.502 = 109.6 for red. The tolerance of 3 leaves room for rounding in the drawing.
    const int scene[3] = {200, 60, 40}, backdrop[3] = {20, 20, 60};
    // On the 800 x 600 frame the picture window spans 160 to 640 across and 60 to 420 down, so
    // (400, 240) is its exact centre.
    const auto centre = game_support::colourAt(picture, 400, 240);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(centre[size_t(c)], scene[c] * a + backdrop[c] * (1.0f - a), 3.0f) << c;
    // Outside it the root window is plain: no picture colour there.
    const auto outside = game_support::colourAt(picture, 60, 300);
    EXPECT_NE(outside, (std::array<int, 3>{backdrop[0], backdrop[1], backdrop[2]}));
}

}  // namespace
}  // namespace ferro::test
