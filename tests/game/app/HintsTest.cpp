// The routing of shown texts by their string-table entries to the real chat
// log, hint line and message boxes on a headless screen; formatted hints
// and the key of an entry whose conversions do not fit.
#include "game/app/Hints.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/PopupScreenSupport.h"
#include "game/app/CGameHint.h"
#include "game/data/StringRes.h"
#include "game/data/TextFixtures.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/support/ChatLogLines.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

// Routing on a headless screen: the real chat log made from the sample
// site's layout, the real hint line on the screen's root and the real
// message boxes. The chat log frames a system line as the text itself and
// a team line as "team <name>/<name>: <text>".
class HintRouting : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path gui = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site" / "gui";
        std::filesystem::create_directories(host_.path() / "gui");
        for (const auto& entry : std::filesystem::directory_iterator(gui))
            std::filesystem::copy_file(entry.path(), host_.path() / "gui" / entry.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        std::string table = fixture("stringres.xml");
        table.insert(table.rfind("</root>"), "<string id=\"CHATLOG_SYSTEM\" str=\"%s\"/>\n"
                                             "<string id=\"CHATLOG_TEAM\" str=\"team %s/%s: %s\"/>\n");
        host_.write("config/stringres.xml", table);
        host_.write("config/filterChatKeyword.xml", fixture("filterChatKeyword.xml"));
        host_.write("config/filterNameKeyword.xml", fixture("filterNameKeyword.xml"));
        g_StringRes.clear();
        CGameHint::getInstance().attach(root.get(), kW);
    }
    void TearDown() override {
        CGameHint::getInstance().Shutdown();
        CGameHint::getInstance().attach(nullptr, 0);
        CDlgChatLog::Destroy();
        CDlgChatFilter::Destroy();
        g_StringRes.clear();
        PopupScreen::TearDown();
    }
    static std::vector<std::u16string> hintTexts() {
        std::vector<std::u16string> texts;
        for (const auto& entry : CGameHint::getInstance().hints()) texts.push_back(entry.text);
        return texts;
    }
    static void clearChatLog() {
        if (!CDlgChatLog::IsCreated()) return;
        if (vexel::engine::GUI_editlog* log = CDlgChatLog::GetInstance()->getMainLog()) log->clear();
    }
};

TEST_P(HintRouting, FlagsRouteToChatLogHintAndMessageBox) {
    const struct {
        const char* key;
        bool chat, hint, box;
    } cases[] = {
        {"R0", true, false, false}, {"R1", false, false, false}, {"R2", true, true, false},
        {"R4", true, false, true},  {"R7", false, true, true},
    };
    for (const auto& c : cases) {
        CGameHint::getInstance().Clear();
        CDlgMgr::getInstance()->destroyAll();
        game::ShowHint(c.key);
        const std::string text = g_StringRes.GetString(c.key);
        EXPECT_EQ(chatLogLines(), c.chat ? std::vector<std::string>{text} : std::vector<std::string>{}) << c.key;
        ASSERT_EQ(CGameHint::getInstance().hints().size(), c.hint ? 1u : 0u) << c.key;
        if (c.hint) {
            const GameHintEntry& entry = CGameHint::getInstance().hints().front();
            EXPECT_EQ(entry.colour, g_StringRes.find(c.key)->colour);
            EXPECT_EQ(entry.lines.size(), 1u);
            EXPECT_EQ(entry.text, std::u16string(g_StringRes.GetStringW(c.key)));
        }
        EXPECT_EQ(CMsgBox::openCount(), c.box ? 1 : 0) << c.key;
        if (c.box) {
            EXPECT_EQ(CMsgBox::openBoxes().front()->getText(), std::u16string(g_StringRes.GetStringW(c.key)));
        }
    }
    // A missing key reaches the chat log only.
    CGameHint::getInstance().Clear();
    CDlgMgr::getInstance()->destroyAll();
    game::ShowHint("NOT_THERE");
    EXPECT_EQ(chatLogLines(), std::vector<std::string>{"Can't find string: NOT_THERE"});
    EXPECT_TRUE(CGameHint::getInstance().hints().empty());
    EXPECT_EQ(CMsgBox::openCount(), 0);
}

TEST_P(HintRouting, AFormattedNameArrivesAsTyped) {
    // The name is the first argument; a "%" in it must not be read again
    // as a conversion on the way to the chat log or the hint line.
    game::ShowHintM("TEAM_OTHERJOIN", "50%d%s");
    const std::string expected = "50%d%s" + cp936(" 加入了队伍");
    EXPECT_EQ(chatLogLines(), std::vector<std::string>{expected});
    EXPECT_EQ(hintTexts(), std::vector<std::u16string>{u"50%d%s 加入了队伍"});

    clearChatLog();
    game::ShowHintM("LEVEL_UP", 12);
    EXPECT_EQ(chatLogLines(), std::vector<std::string>{cp936("等级提升到12级")});
}

TEST_P(HintRouting, AMismatchedEntryLogsItsKeyAndShowsNothing) {
    ScopedLogCapture log;
    game::ShowHintM("LEVEL_UP", "twelve");
    game::ShowHintM("TEAM_OTHERJOIN");
    EXPECT_EQ(log.count("[CStringRes::ShowHintM(LEVEL_UP)]"), 1);
    EXPECT_EQ(log.count("[CStringRes::ShowHintM(TEAM_OTHERJOIN)]"), 1);
    EXPECT_TRUE(chatLogLines().empty());
    EXPECT_TRUE(hintTexts().empty());
    // Arguments of a missing key are ignored; the miss is reported.
    game::ShowHintM("NOT_THERE", 1, "x");
    EXPECT_EQ(chatLogLines(), std::vector<std::string>{"Can't find string: NOT_THERE"});
}

INSTANTIATE_TEST_SUITE_P(Headless, HintRouting, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
