// The repeat-times dialog from the sample layout: the turns left in the
// string table's format as a repeat runs, its end at 0, and the cancel
// button that stops the repeat and keeps the count.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/Controls.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgRepeatTimes.h"
#include "platform/HostFiles.h"

namespace ferro::test {
namespace {

// Drives the repeat dialog through its static calls and compares the caption, the visibility and
// the shared commandRepeat() record after them. The set-up puts the sample layout and a one-entry
// string table in the host folder before a case first asks for the dialog. One case counts down to
// the end; the other presses cancel part way.
class RepeatTimes : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        std::string layout;
        ASSERT_TRUE(platform::readWholeFile(
            (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui/repeatTimes.xml").string(), &layout));
        host_.write("gui/repeatTimes.xml", layout);
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="REPEAT_TIME" str="%d turns left" /></root>)");
        // The string table and the repeat record are globals that outlast a case, so they are
        // reset here and again in the tear-down.
        g_StringRes.clear();
        commandRepeat() = CommandRepeat();
    }
    void TearDown() override {
        CDlgRepeatTimes::Destroy();
        commandRepeat() = CommandRepeat();
        g_StringRes.clear();
        PopupScreen::TearDown();
    }
    static std::u16string label() { return CDlgRepeatTimes::GetInstance()->getLabel()->getCaptionW(); }
};

TEST_P(RepeatTimes, CountsDownAndEndsAtZero) {
    CDlgRepeatTimes* dialog = CDlgRepeatTimes::GetInstance();
    ASSERT_NE(dialog->getLabel(), nullptr);
    ASSERT_NE(dialog->getCancel(), nullptr);
    EXPECT_FALSE(CDlgRepeatTimes::IsShow()) << "hidden until a repeat runs";

    CDlgRepeatTimes::startRepeat();
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
    EXPECT_EQ(commandRepeat().flag, 1);
    EXPECT_EQ(label(), u"25 turns left");
    CDlgRepeatTimes::repeatTurnDone();
    EXPECT_EQ(label(), u"24 turns left");
    // A start gives 25 turns and one is done above, so 24 are left; 23 more leave 1, the last
    // caption before the end.
    for (int i = 0; i < 23; ++i) CDlgRepeatTimes::repeatTurnDone();
    EXPECT_EQ(label(), u"1 turns left");
    EXPECT_TRUE(CDlgRepeatTimes::IsShow());
    CDlgRepeatTimes::repeatTurnDone();
    EXPECT_EQ(commandRepeat().flag, 0);
    EXPECT_EQ(commandRepeat().count, 0);
    EXPECT_FALSE(CDlgRepeatTimes::IsShow());
}

TEST_P(RepeatTimes, CancelHidesItAndStopsTheRepeatKeepingTheCount) {
    CDlgRepeatTimes::startRepeat();
    CDlgRepeatTimes::repeatTurnDone();
    step();
    // The button's place is read after a step and the press goes to its middle in screen
    // coordinates, so the cancel runs through the screen's own input path and not through a direct
    // call.
    const vexel::engine::GuiRect button = CDlgRepeatTimes::GetInstance()->getCancel()->getScreenRect();
    click(button.x + button.w / 2, button.y + button.h / 2);
    step();
    EXPECT_FALSE(CDlgRepeatTimes::IsShow());
    EXPECT_EQ(commandRepeat().flag, 0);
    EXPECT_EQ(commandRepeat().count, 24);
    // A turn after the cancel changes nothing.
    CDlgRepeatTimes::repeatTurnDone();
    EXPECT_EQ(commandRepeat().count, 24);
}

INSTANTIATE_TEST_SUITE_P(Headless, RepeatTimes, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
