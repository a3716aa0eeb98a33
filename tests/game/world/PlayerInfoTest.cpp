// Another player's information (message 750) from the test server: the
// text of its message box built from the record and the string table,
// the student number, and records too short to read.
#include <gtest/gtest.h>

#include <string>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/world/WorldFixture.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using vexel::engine::CMsgBox;

class PlayerInfo : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        if (HasFatalFailure()) return;
        host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="STRING_PRO_LVL" str="Lv" />
  <string id="STRING_SEX_MALE" str="male" />
  <string id="STRING_SEX_FEMALE" str="female" />
  <string id="STRING_JOB_1" str="Warrior" />
  <string id="STRING_JOB_6" str="Priest" />
  <string id="STUDENT_NUMBER" str="No.%d/%s/%d/%d" />
</root>)");
        host_.write("config/title.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><title id="3" str="Knight" /></root>)");
        g_StringRes.clear();
        connectGame();
    }
    void TearDown() override {
        closeBoxes();
        WorldFixture::TearDown();
    }
    static void closeBoxes() {
        while (!CMsgBox::openBoxes().empty())
            vexel::engine::CDlgMgr::getInstance()->DestroyDlg(CMsgBox::openBoxes().front());
    }
    static std::string boxText() {
        if (CMsgBox::openCount() != 1) return "(" + std::to_string(CMsgBox::openCount()) + " boxes)";
        return platform::fromUtf16(CMsgBox::openBoxes().front()->getText(), platform::CodePage::Cp936)
            .value_or("(not code page 936)");
    }
};

TEST_P(PlayerInfo, TheBoxShowsNameLevelSexNumberTitleAndText) {
    const std::string job1 = StringRes::getJobString(1);   // "Warrior "
    const std::string job6 = StringRes::getJobString(32);  // "Priest "
    const char* knight = g_StringRes.getTitleName(3);
    ASSERT_NE(knight, nullptr);
    const std::string full(21, 'N');  // a name filling its field, no terminator
    struct Case {
        std::string fields;
        std::string text;
    };
    const Case cases[] = {
        // Database id 1 2345 67 89: job digit 1, then 2345, 67 and 89.
        {R"(name="Bob" dbid=123456789 sex=1 level=30 title=3 text="hello")",
         "Bob\nLv 30 male\nNo.2345/" + job1 + "/67/89\n" + knight + "\nhello"},
        {R"(name="Eve" dbid=600000001 sex=2 level=7)", "Eve\nLv 7 female\nNo.0/" + job6 + "/0/1"},
        // No sex, no title, a negative level; a leading digit past 6 names
        // no job.
        {R"(name="Kim" dbid=4000000000 sex=3 level=65535)", "Kim\nLv -1 No.0//0/0"},
        {"name=\"" + full + "\" dbid=100000000 level=1", full + "\nLv 1 No.0/" + job1 + "/0/0"},
        // An extra text that runs to the record's end stops there.
        {"name=\"Al\" dbid=5 level=2 text=\"" + std::string(64, 'x') + "\"",
         "Al\nLv 2 No.0//0/5\n" + std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        send("send game PLAYER_INFO " + c.fields);
        ASSERT_TRUE(pollUntil([] { return CMsgBox::openCount() > 0; }));
        EXPECT_EQ(boxText(), c.text);
        closeBoxes();
    }
}

TEST_P(PlayerInfo, ARecordWithoutTheTextsStartIsRefused) {
    ScopedLogCapture log;
    std::vector<uint8_t> record(34, 0);
    record[0] = 750 & 0xff;
    record[1] = 750 >> 8;
    EXPECT_EQ(world().OnA2CPlayerInfo(nullptr, record.data(), 33), -1);
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerInfo] a record of 33 bytes is refused."), 1);
    EXPECT_EQ(CMsgBox::openCount(), 0);
    // 34 bytes: an empty extra text.
    std::memcpy(record.data() + 2, "Ann", 3);
    EXPECT_EQ(world().OnA2CPlayerInfo(nullptr, record.data(), 34), 0);
    EXPECT_EQ(boxText(), "Ann\nLv 0 No.0//0/0");
}

TEST_P(PlayerInfo, AStudentNumberFormatThatDoesNotFitItsValuesGivesNoNumber) {
    host_.write("config/stringres.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="STUDENT_NUMBER" str="%s%s%s%s" /></root>)");
    g_StringRes.clear();
    ScopedLogCapture log;
    EXPECT_EQ(formatStudentNumber(123456789), "");
    EXPECT_EQ(log.count("[formatStudentNumber] the text of STUDENT_NUMBER does not fit its values."), 1);
}

INSTANTIATE_TEST_SUITE_P(Headless, PlayerInfo, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
