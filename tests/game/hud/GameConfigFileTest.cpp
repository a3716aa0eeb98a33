// "config.xml" written from the settings pages and read back into fresh
// ones, its declaration and its code page 936 texts, the reading rules of
// partial and odd files, a read-only file and a folder that cannot take the
// file; and the launcher's "launcher_config.xml" in a working directory of
// its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/PopupScreenSupport.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "CaseDialogs.h"
#include "HudChatLog.h"
#include "kernel/runtime/CoreConfig.h"
#include "platform/HostFiles.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

// "你好" in code page 936.
const std::string kConfigGreeting = "\xc4\xe3\xba\xc3";

// Sets up each settings case: the page layouts and string table go into the host folder, "/game"
// is mounted on its "game" subfolder, and the working directory becomes "run". The settings
// stores, string table, mount and working directory belong to the whole process, so SetUp puts
// them in a known state and TearDown puts them back. Cases save and load through CDlgSystem, then
// check the file on the host side with file() and fileText().
class GameConfigFile : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A fatal failure inside the base's SetUp returns only from that function, so without this
        // check the rest would run on a half-made screen.
        if (HasFatalFailure()) return;
        // Must come before any page or chat log is made: end() destroys only what was not there at
        // this point, so dialogs the base made are left to the base.
        dialogs_.begin();
        // Reading the file applies its values to the sound and display
        // pages too.
        for (const char* name : {"systemChatConfig.xml", "systemGameConfig.xml", "systemSoundConfig.xml",
                                 "systemDisplayConfig.xml"}) {
            std::string layout;
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui" / name).string(), &layout));
            host_.write(std::string("gui/") + name, layout);
        }
        // A file that cannot be saved is told in the chat log.
        host_.write("gui/chatlog.xml", sampleChatLogLayout());
        // Without this entry the log shows no system line, and the cases that expect no notices
        // would pass even after a failed save.
        host_.write("config/stringres.xml", std::string("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>") +
                                                kChatLogSystemLine + "</root>\n");
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        // The host folder has to exist before it is mounted. Through the mount,
        // "/game/config/config.xml" is "game/config/config.xml" in the case's host folder.
        std::filesystem::create_directories(host_.path() / "game" / "config");
        vexel::kernel::l3Kernel_CreateDirectory("/game");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/game", vexel::kernel::kMountHostFolder,
                                                  (host_.path() / "game").string().c_str()));
        soundSettings() = SoundSettings();
        displaySettings() = DisplaySettings();
        // Writing also updates "../system/launcher_config.xml": none here.
        previousFolder_ = platform::currentDirectory();
        // Seen from "run", "../system" is "system" in the case's own host folder, which this SetUp
        // does not create, so the real working directory's neighbour is never touched.
        std::filesystem::create_directories(host_.path() / "run");
        ASSERT_TRUE(platform::setCurrentDirectory((host_.path() / "run").string()));
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that stopped early; an empty name means the working
        // directory had not been changed yet.
        if (!previousFolder_.empty()) platform::setCurrentDirectory(previousFolder_);
        soundSettings() = SoundSettings();
        displaySettings() = DisplaySettings();
        destroyChatLog();
        dialogs_.end();
        g_StringRes.clear();
        vexel::kernel::l3Kernel_Unmount("/game");
        PopupScreen::TearDown();
    }

    // The host path of the file the game opens as "/game/config/config.xml". Checks made here go
    // round the mount, so they see what really reached the disk.
    std::filesystem::path file() const { return host_.path() / "game" / "config" / "config.xml"; }
    std::string fileText() const { return host_.read("game/config/config.xml"); }
    void writeFile(const std::string& text) const { host_.write("game/config/config.xml", text); }

    // Fresh pages: the dialogs destroyed, the stores back to their defaults.
    static void freshPages() {
        // A page that stayed alive would keep its values, and a later read could seem to work
        // without taking anything from the file.
        CDlgSystem_ChatConfig::Destroy();
        CDlgSystem_GameConfig::Destroy();
        CDlgSystem_SoundConfig::Destroy();
        CDlgSystem_DisplayConfig::Destroy();
        soundSettings() = SoundSettings();
        displaySettings() = DisplaySettings();
    }
    // Copies the texts through the static getter, so the list stays valid after the pages are
    // destroyed and can be compared whole.
    static std::vector<std::string> chatTexts() {
        std::vector<std::string> texts;
        for (int32_t i = 0; i < CDlgSystem_ChatConfig::kTexts; ++i)
            texts.emplace_back(CDlgSystem_ChatConfig::getChatText(i));
        return texts;
    }

    CaseDialogs dialogs_;
    // Empty until SetUp has read the working directory; TearDown relies on that.
    std::string previousFolder_;
};

// Sets values on the pages and stores, saves, checks the raw text, then wipes everything with
// freshPages() and reads back, so that what is compared at the end can come only from the file.
TEST_P(GameConfigFile, RoundTripKeepsEveryPagesValuesInDeclaredGbkFile) {
    CDlgSystem_GameConfig::GetInstance()->setAccount("hero01");
    CDlgSystem_ChatConfig* chat = CDlgSystem_ChatConfig::GetInstance();
    std::vector<std::string> texts;
    for (int32_t i = 0; i < CDlgSystem_ChatConfig::kTexts; ++i) {
        texts.push_back(i == 3 ? kConfigGreeting : "line " + std::to_string(i));
        chat->setChatText(i, texts.back());
    }
    soundSettings().saved = {0, 1, 0, 7};  // a silent music volume is stored as 1
    DisplaySettings& display = displaySettings();
    display.bloom = true;
    display.autoCamera = false;
    display.optaction = 2;
    display.charlod = 9;
    display.rescache = 4;
    display.cpu = 6;

    EXPECT_TRUE(CDlgSystem::writeConfigXML());
    const std::string text = fileText();
    // A reverse search starting at position 0 can match only there, so this asks whether the file
    // begins with the declaration.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>", 0), 0u) << text;
    EXPECT_NE(text.find("value=\"" + kConfigGreeting + "\""), std::string::npos) << "the text's GBK bytes as they are";
    // The four elements in order; auto_camera absent when off.
    const size_t game = text.find("<gameconfig"), chatAt = text.find("<chatconfig"),
                 sound = text.find("<soundconfig"), shown = text.find("<displayconfig");
    // Checking the last element is enough: npos is the largest size_t, so if any earlier element
    // were missing, one of the comparisons below would fail.
    ASSERT_NE(shown, std::string::npos);
    EXPECT_LT(game, chatAt);
    EXPECT_LT(chatAt, sound);
    EXPECT_LT(sound, shown);
    EXPECT_EQ(text.find("auto_camera"), std::string::npos);
    // The true result alone does not prove a save, since writeConfigXML() returns true even when
    // the file cannot be opened; the empty notice list does.
    EXPECT_TRUE(chatLogNotices().empty());

    freshPages();
    ASSERT_EQ(CDlgSystem_ChatConfig::getChatText(3), std::string());
    EXPECT_TRUE(CDlgSystem::readConfigXML());
    EXPECT_EQ(CDlgSystem_GameConfig::GetInstance()->account(), "hero01");
    EXPECT_EQ(chatTexts(), texts);
    // The edits show the texts read.
    EXPECT_EQ(CDlgSystem_ChatConfig::GetInstance()->edit(3)->getCaption(), kConfigGreeting);
    // Only the third value changes, from 0 to 1; the first stays 0. Reading fills both the saved
    // and the pending set.
    const std::array<int32_t, 4> sounds{0, 1, 1, 7};
    EXPECT_EQ(soundSettings().saved, sounds);
    EXPECT_EQ(soundSettings().pending, sounds);
    EXPECT_TRUE(displaySettings().bloom);
    EXPECT_FALSE(displaySettings().autoCamera);
    EXPECT_EQ(displaySettings().optaction, 2);
    EXPECT_EQ(displaySettings().charlod, 9);
    EXPECT_EQ(displaySettings().rescache, 4);
    EXPECT_EQ(displaySettings().cpu, 6);
}

TEST_P(GameConfigFile, ReadingRulesOfPartialAndOddFiles) {
    const std::string head = "<?xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\" ?>\n";
    struct Case {
        const char* what;
        std::string body;
        bool result;
        std::vector<std::string> chat;  // the ten texts afterwards ("-" for the untouched ones)
        std::string account;
        // Expected after the read: 99 gives 10, -3 gives 0, and a file that says nothing leaves
        // the default 10.
        int32_t cpu;
    };
    // A chat element without an id takes the id of the one before it, or 0 if it is the first. So
    // after id 4, "second" lands on 4 and replaces "first", while a leading "zero" lands on 0. Ids
    // 10 and -1 fall outside 0 to 9 and are dropped.
    const std::vector<Case> cases = {
        {"no root", "<settings><chatconfig><chat id=\"0\" value=\"x\"/></chatconfig></settings>", false, {}, "", 10},
        {"chat only",
         "<root><chatconfig><chat id=\"2\" value=\"two\"/><chat id=\"9\" value=\"nine\"/></chatconfig></root>",
         true,
         {"", "", "two", "", "", "", "", "", "", "nine"},
         "",
         10},
        {"second chat without id replaces the first",
         "<root><chatconfig><chat id=\"4\" value=\"first\"/><chat value=\"second\"/></chatconfig></root>",
         true,
         {"", "", "", "", "second", "", "", "", "", ""},
         "",
         10},
        {"first chat without id is 0, ids outside the ten skipped",
         "<root><chatconfig><chat value=\"zero\"/><chat id=\"10\" value=\"x\"/><chat id=\"-1\" value=\"y\"/>"
         "</chatconfig></root>",
         true,
         {"zero", "", "", "", "", "", "", "", "", ""},
         "",
         10},
        {"empty account keeps none, display limited",
         "<root><gameconfig><account value=\"\"/></gameconfig><displayconfig cpu=\"99\"/></root>",
         true,
         {"", "", "", "", "", "", "", "", "", ""},
         "",
         10},
        {"account and a low cpu", "<root><gameconfig><account value=\"abc\"/></gameconfig><displayconfig cpu=\"-3\"/></root>",
         true,
         {"", "", "", "", "", "", "", "", "", ""},
         "abc",
         0},
        {"not XML at all", "\x01\x02 garbage <<", false, {}, "", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one fixture, so the texts and account of the row before must go first.
        freshPages();
        writeFile(head + c.body);
        EXPECT_EQ(CDlgSystem::readConfigXML(), c.result);
        if (!c.result) {
            // Nothing applied: the pages were not even made.
            EXPECT_FALSE(CDlgSystem_ChatConfig::IsCreated());
            // Asked with IsCreated() because GetInstance() would make the very page whose absence
            // is checked.
            EXPECT_FALSE(CDlgSystem_GameConfig::IsCreated());
            // Rows that fail carry an empty chat list, which must not be compared with the texts.
            continue;
        }
        EXPECT_EQ(chatTexts(), c.chat);
        EXPECT_EQ(CDlgSystem_GameConfig::GetInstance()->account(), c.account);
        EXPECT_EQ(displaySettings().cpu, c.cpu);
        // Elements that are absent leave their stores alone.
        if (c.body.find("soundconfig") == std::string::npos) {
            EXPECT_EQ(soundSettings().saved, SoundSettings().saved);
        }
    }
}

TEST_P(GameConfigFile, MissingFileGivesFalseAndKeepsDefaults) {
    // SetUp makes only the folder, so there is normally nothing to remove; remove() on a missing
    // file is no error.
    std::filesystem::remove(file());
    EXPECT_FALSE(CDlgSystem::readConfigXML());
    EXPECT_FALSE(CDlgSystem_ChatConfig::IsCreated());
    EXPECT_EQ(displaySettings().cpu, 10);
}

TEST_P(GameConfigFile, EmptyAccountWritesAnEmptyGameElement) {
    CDlgSystem_GameConfig::GetInstance()->setAccount("");
    EXPECT_TRUE(CDlgSystem::writeConfigXML());
    const std::string text = fileText();
    EXPECT_NE(text.find("<gameconfig />"), std::string::npos) << text;
    EXPECT_EQ(text.find("<account"), std::string::npos);
}

TEST_P(GameConfigFile, ReadOnlyFileIsMadeWritableAndRewritten) {
    writeFile("<?xml version=\"1.0\" ?><root><gameconfig><account value=\"old\"/></gameconfig></root>");
    // permissions() replaces the whole mode by default, so no write bit is left.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    ASSERT_TRUE(CDlgSystem::readConfigXML());
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "made writable before reading";

    // The read above gave the write bit back; it is taken away again so that the writer has to
    // restore it by itself.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    CDlgSystem_GameConfig::GetInstance()->setAccount("new");
    EXPECT_TRUE(CDlgSystem::writeConfigXML());
    EXPECT_NE(fileText().find("value=\"new\""), std::string::npos);
    EXPECT_TRUE(chatLogNotices().empty());
}

TEST_P(GameConfigFile, FileThatCannotBeSavedShowsTheChatLogLineAndStaysTrue) {
    // A folder where the file should be: no file can be opened there.
    std::filesystem::remove(file());
    // A folder in that place makes opening fail whatever rights the user running the tests has,
    // which a read-only file would not.
    std::filesystem::create_directories(file());
    EXPECT_TRUE(CDlgSystem::writeConfigXML());
    ASSERT_EQ(chatLogNotices().size(), 1u);
    // The notice names the mounted path, not the host one.
    EXPECT_EQ(chatLogNotices()[0], "Save to '/game/config/config.xml' failed.");
}

TEST_P(GameConfigFile, FirstSaveMakesTheConfigurationFolder) {
    std::filesystem::remove_all(host_.path() / "game" / "config");
    EXPECT_TRUE(CDlgSystem::writeConfigXML());
    EXPECT_TRUE(std::filesystem::exists(file()));
    EXPECT_TRUE(chatLogNotices().empty());
}

// The parameterised cases run only through this line, each once with the value false.
INSTANTIATE_TEST_SUITE_P(Headless, GameConfigFile, ::testing::Values(false));

// The launcher's file lies in "system/" beside the client's working
// directory.
class LauncherConfigFile : public ::testing::Test {
protected:
    // "../system" from "client" is "system" in the temporary folder. It is not made here, so each
    // case decides whether it exists.
    void SetUp() override {
        std::filesystem::create_directories(dir_.path() / "client");
        previous_ = platform::currentDirectory();
        ASSERT_TRUE(platform::setCurrentDirectory((dir_.path() / "client").string()));
    }
    // Runs before the member dir_ is destroyed, so the process has left the temporary folder by
    // then.
    void TearDown() override { platform::setCurrentDirectory(previous_); }
    TempDir dir_;
    std::string previous_;
};

TEST_F(LauncherConfigFile, ModeIsReadAndWrittenThroughTheStore) {
    DisplaySettings display;
    // With no file, both reading and writing give false, and writing does not create one.
    EXPECT_FALSE(readLauncherConfig(display)) << "no file yet";
    EXPECT_FALSE(writeLauncherConfig(display));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "system" / "launcher_config.xml"));

    vexel::kernel::CoreConfig seed((dir_.path() / "system" / "launcher_config.xml").string().c_str(), true);
    seed.setIntegerVar("RESOLUTION_INDEX", 2);
    seed.setIntegerVar("IS_FULL_SCREEN", 1);
    seed.setIntegerVar("OTHER", 7);
    // The folder is needed only by save(); the settings above are held in memory until then.
    std::filesystem::create_directories(dir_.path() / "system");
    ASSERT_TRUE(seed.save());

    ASSERT_TRUE(readLauncherConfig(display));
    EXPECT_EQ(display.resolutionIndex, 2);
    // The file stores the opposite of the field: IS_FULL_SCREEN 1 reads as windowed false, and
    // windowed true is written as 0 below.
    EXPECT_FALSE(display.windowed);

    display.resolutionIndex = 5;
    display.windowed = true;
    EXPECT_TRUE(writeLauncherConfig(display));
    vexel::kernel::CoreConfig back((dir_.path() / "system" / "launcher_config.xml").string().c_str(), true);
    // Matches none of the values expected below, so a query that left it alone would be noticed.
    int32_t value = -9;
    EXPECT_TRUE(back.queryIntegerVar("RESOLUTION_INDEX", value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(back.queryIntegerVar("IS_FULL_SCREEN", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(back.queryIntegerVar("OTHER", value)) << "the launcher's other settings stay";
    EXPECT_EQ(value, 7);
}

TEST_F(LauncherConfigFile, AbsentVariablesReadAsWindowedWithoutMode) {
    std::filesystem::create_directories(dir_.path() / "system");
    vexel::kernel::CoreConfig seed((dir_.path() / "system" / "launcher_config.xml").string().c_str(), true);
    ASSERT_TRUE(seed.save());
    DisplaySettings display;
    // Set to values other than the expected ones, so -1 and true must come from the read. A file
    // that exists without the variables still counts as read, unlike a missing file.
    display.resolutionIndex = 3;
    display.windowed = false;
    ASSERT_TRUE(readLauncherConfig(display));
    EXPECT_EQ(display.resolutionIndex, -1);
    EXPECT_TRUE(display.windowed);
}

}  // namespace
}  // namespace ferro::test
