// The system menu's display and sound pages from their sample layouts on a
// headless screen: the list of screen modes from a scripted display, the
// nearest mode and the mode change of a recording window, each control's
// live effect and its revert on close, saving to "config.xml" and
// "launcher_config.xml", the values read from "config.xml", and the music
// table against the refresh formula.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "basic/audio/AudioManager.h"
#include "basic/media/BGMusic.h"
#include "game/data/SoundFixture.h"
#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/popups/PopMenu.h"
#include "engine/gui/PopupScreenSupport.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/widgets/Window.h"
#include "game/app/MyView.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "game/dialogs/items/DlgEquip.h"
#include "CaseDialogs.h"
#include "HudChatLog.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/server/Resource.h"
#include "platform/Display.h"
#include "platform/HostFiles.h"
#include "platform/MediaFake.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

using vexel::engine::GUI_checkbox;
using vexel::engine::GUI_scrollbar;
using vexel::engine::GuiQueuedEvent;
using vexel::engine::Widget;
using Mode = CDlgSystem_DisplayConfig::DisplayMode;

// A window that records its mode changes.
class RecordingWindow : public vexel::glrender::IRenderWindow {
public:
    bool Open(const char*, vexel::glrender::DisplayParams&, bool, const platform::HWND*) override { return true; }
    bool Reset(int32_t width, int32_t height, int32_t colorBits, int32_t depthBits, int32_t stencilBits,
               uint32_t flags) override {
        // The order here is what the cases compare against: width, height, colour, depth, stencil,
        // flags. The flags are cast so that they fit the signed array.
        resets.push_back({width, height, colorBits, depthBits, stencilBits, int32_t(flags)});
        return true;
    }
    void Close() override {}
    bool PumpMessages() override { return false; }
    int32_t MainLoop() override { return 0; }
    void Quit(int32_t) override {}
    void SwapBuffers() override {}
    void GetCursorPos(int32_t& x, int32_t& y) override { x = y = 0; }
    void SetCursorPos(int32_t, int32_t) override {}
    bool IsMouseButtonDown(int32_t) override { return false; }
    bool IsKeyDown(int32_t) override { return false; }
    platform::HWND GetHWND() override { return 0; }
    platform::LRESULT HandleMessage(uint32_t, platform::WPARAM, platform::LPARAM) override { return 0; }

    // One entry for each Reset, in call order. An unchanged size is how a case shows that a step
    // left the window alone.
    std::vector<std::array<int32_t, 6>> resets;
};

// The shared ground of the page cases: layouts, strings and both config locations under the host
// folder, with the globals a page changes saved before a case and put back after it. The sound
// page's fixture builds on it.
class SettingsPages : public PopupScreen {
protected:
    void SetUp() override {
        PopupScreen::SetUp();
        // A fatal failure in the base set-up only returns from that function, so it has to be
        // asked for here before anything builds on it.
        if (HasFatalFailure()) return;
        dialogs_.begin();
        for (const char* name : {"systemDisplayConfig.xml", "systemSoundConfig.xml"}) {
            std::string layout;
            ASSERT_TRUE(platform::readWholeFile(
                (std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui" / name).string(), &layout));
            host_.write(std::string("gui/") + name, layout);
        }
        // A size the display lacks is told in the chat log.
        host_.write("gui/chatlog.xml", sampleChatLogLayout());
        // The hint's format takes the width and then the height, so a refused 1280 x 1024 reads
        // "no mode 1280*1024".
        host_.write("config/stringres.xml", std::string(R"(<?xml version="1.0" encoding="gb2312"?>
<root><string id="RESOLUTION_INVALIDE" str="no mode %d*%d" flag="0" />)") +
                                                kChatLogSystemLine + "</root>");
        g_StringRes.clear();
        loadPlainStyles(R"(
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="checkbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>)");
        std::filesystem::create_directories(host_.path() / "game" / "config");
        vexel::kernel::l3Kernel_CreateDirectory("/game");
        // After this mount "/game/config/config.xml" is "game/config/config.xml" under the host
        // folder, the place writeConfig fills and the save case reads back.
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/game", vexel::kernel::kMountHostFolder,
                                                  (host_.path() / "game").string().c_str()));
        // "../system/launcher_config.xml" from the working directory "run".
        previousFolder_ = platform::currentDirectory();
        std::filesystem::create_directories(host_.path() / "run");
        std::filesystem::create_directories(host_.path() / "system");
        // The working directory belongs to the whole process, so the old one is kept above and the
        // tear-down returns to it.
        ASSERT_TRUE(platform::setCurrentDirectory((host_.path() / "run").string()));

        // The own player's record, where the camera mode is kept.
        CDlgEquip::GetInstance();
        // Both settings are globals; a value left by an earlier case would otherwise pass for a
        // saved one.
        soundSettings() = SoundSettings();
        displaySettings() = DisplaySettings();
        desktop_ = platform::desktopMode();
        MyView& view = theView();
        // The values are matched to the members of saved_ by position, so this order and that of
        // the struct have to change together.
        saved_ = {view.frameSleep, view.bloom, view.autoCamera, view.musicOn, view.soundEffectsOn};
        savedFactors_ = {vexel::engine::Character::modelDetailFactor,
                         vexel::engine::Character::animationDetailFactor};
        savedCache_ = vexel::kernel::l3Resource_getCacheLimit();
        // The window is a member of the fixture. The tear-down withdraws this pointer first,
        // before the pages go and long before the window itself does.
        CDlgSystem_DisplayConfig::setRenderWindowForTesting(&window_);
    }
    // The pages are destroyed before the view's values, the detail factors and the cache limit are
    // put back, so nothing a page does on its way out can outlast the restore.
    void TearDown() override {
        CDlgSystem_DisplayConfig::setRenderWindowForTesting(nullptr);
        CDlgSystem_DisplayConfig::Destroy();
        CDlgSystem_SoundConfig::Destroy();
        CDlgSystem::Destroy();
        // Writing "config.xml" made the other pages.
        CDlgSystem_ChatConfig::Destroy();
        CDlgSystem_GameConfig::Destroy();
        platform::setDisplayForTesting(desktop_, {});
        MyView& view = theView();
        view.frameSleep = saved_.frameSleep;
        view.bloom = saved_.bloom;
        view.autoCamera = saved_.autoCamera;
        view.musicOn = saved_.musicOn;
        view.soundEffectsOn = saved_.soundEffects;
        vexel::engine::Character::modelDetailFactor = savedFactors_[0];
        vexel::engine::Character::animationDetailFactor = savedFactors_[1];
        vexel::kernel::l3Resource_setCacheLimit(savedCache_);
        CDlgEquip::Destroy();
        destroyChatLog();
        dialogs_.end();
        soundSettings() = SoundSettings();
        displaySettings() = DisplaySettings();
        g_StringRes.clear();
        // The name is empty when the set-up stopped before it noted the folder; then there is
        // nothing to return to.
        if (!previousFolder_.empty()) platform::setCurrentDirectory(previousFolder_);
        vexel::kernel::l3Kernel_Unmount("/game");
        PopupScreen::TearDown();
    }

    // The own player's record the equipment dialog keeps.
    static tarrow::PlayerData& playerRecord() { return *CDlgEquip::GetInstance()->getPlayerData(); }
    // Only the type and the sender are filled in. The pages get the event straight through
    // ProcessMsg, without a mouse position or a search for the widget under it.
    static GuiQueuedEvent event(int32_t type, Widget* sender) {
        GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        return e;
    }
    // The event alone does not tick a box, because no widget handles the mouse here. Cases whose
    // page reads the tick call setChecked before this. The null check returns from this helper
    // only, not from the case.
    static void click(vexel::engine::CDlgBase& page, Widget* sender) {
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(page.ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, sender)), vexel::engine::kDlgHandled);
    }
    // The slider moved as a drag would move it, and its event handed on.
    static void slide(vexel::engine::CDlgBase& page, GUI_scrollbar* slider, int32_t position) {
        ASSERT_NE(slider, nullptr);
        // The position is set first because the event carries none; the page has to read it from
        // the slider.
        slider->setPosition(position, false, false);
        EXPECT_EQ(page.ProcessMsg(event(vexel::engine::GUIEVENT_SCROLL, slider)), vexel::engine::kDlgHandled);
    }
    // A fresh display page over a scripted display.
    static CDlgSystem_DisplayConfig* displayPage(const platform::DisplayMode& desktop,
                                                 const std::vector<platform::DisplayMode>& modes) {
        // The old page goes first, so that the one made below starts under the new display and
        // keeps no mode list from an earlier one.
        CDlgSystem_DisplayConfig::Destroy();
        platform::setDisplayForTesting(desktop, modes);
        return CDlgSystem_DisplayConfig::GetInstance();
    }
    void writeConfig(const std::string& body) const {
        // The body comes without the XML declaration, which is added here.
        host_.write("game/config/config.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n" + body);
    }
    void writeLauncher(int32_t index, int32_t fullScreen) const {
        // The seed goes through the same config class that launcherValue reads with, so the cases
        // depend on names and values and not on the layout of the file.
        vexel::kernel::CoreConfig seed((host_.path() / "system" / "launcher_config.xml").string().c_str(), true);
        seed.setIntegerVar("RESOLUTION_INDEX", index);
        seed.setIntegerVar("IS_FULL_SCREEN", fullScreen);
        ASSERT_TRUE(seed.save());
    }
    int32_t launcherValue(const char* name) const {
        vexel::kernel::CoreConfig back((host_.path() / "system" / "launcher_config.xml").string().c_str(), true);
        // None of the cases expects -99, so a query that leaves the value untouched fails the
        // comparison.
        int32_t value = -99;
        back.queryIntegerVar(name, value);
        return value;
    }

    // The display of most cases: a 1920 x 1080 desktop and these modes.
    static const platform::DisplayMode kDesktop;
    // The cases quote positions in this list: 0 is 800 x 600, 1 is 1024 x 768, 2 is 1280 x 720, 3
    // is 1600 x 900 and 4 is 1920 x 1080. A size added in the middle shifts the indexes they
    // expect.
    static std::vector<platform::DisplayMode> standardModes() {
        return {{800, 600, 32, 60}, {1024, 768, 32, 60}, {1280, 720, 32, 60}, {1600, 900, 32, 60}, {1920, 1080, 32, 60}};
    }

    RecordingWindow window_;
    CaseDialogs dialogs_;
    std::string previousFolder_;
    platform::DisplayMode desktop_;
    struct {
        uint32_t frameSleep;
        bool bloom, autoCamera, musicOn, soundEffects;
    } saved_{};
    std::array<float, 2> savedFactors_{};
    int32_t savedCache_ = 0;
};

const platform::DisplayMode SettingsPages::kDesktop{1920, 1080, 32, 60};

// A listed mode has no refresh rate, so two offered modes that differ only in that are expected as
// one entry. The 32 bits are fixed because no other depth is expected in a list.
std::vector<Mode> listOf(std::initializer_list<std::pair<int32_t, int32_t>> sizes) {
    std::vector<Mode> out;
    for (auto [w, h] : sizes) out.push_back(Mode{w, h, 32});
    return out;
}

TEST_P(SettingsPages, ModeListKeepsTrueColourSizesInTheAspectWindowsAndTheDesktop) {
    // The awkward entries are 1024 x 768, offered twice at 32 bits and once at 16, and 1280 x 720,
    // offered at 24 bits only. 1280 x 1024 has a ratio of 1.25, against 1.33 for 800 x 600, 1.6
    // for 1440 x 900 and 1.78 for 1920 x 1080.
    const std::vector<platform::DisplayMode> offered = {
        {640, 480, 32, 60},   {800, 600, 32, 60},   {1024, 768, 32, 60}, {1024, 768, 32, 75},
        {1024, 768, 16, 60},  {1280, 720, 24, 60},  {1280, 1024, 32, 60}, {1440, 900, 32, 60},
        {1600, 1000, 32, 60}, {1680, 1050, 32, 60}, {1920, 1080, 32, 60}};
    struct Case {
        const char* what;
        platform::DisplayMode desktop;
        std::vector<Mode> listed;
    };
    // 640 x 480 has the same 4:3 ratio as 800 x 600, so it is its size and not its shape that
    // keeps it out. Being the desktop's size lets it in, as it does the 5:4 size in the second
    // row.
    const std::vector<Case> cases = {
        {"a wide desktop: 4:3, 16:10 and 16:9 sizes; 5:4 and 640 x 480 not; 24 bits skipped",
         {1920, 1080, 32, 60},
         listOf({{800, 600}, {1024, 768}, {1440, 900}, {1600, 1000}, {1680, 1050}, {1920, 1080}})},
        {"a 5:4 desktop lists its own size",
         {1280, 1024, 32, 60},
         listOf({{800, 600}, {1024, 768}, {1280, 1024}, {1440, 900}, {1600, 1000}, {1680, 1050}, {1920, 1080}})},
        {"a 640 x 480 desktop lists its own size",
         {640, 480, 32, 60},
         listOf({{640, 480}, {800, 600}, {1024, 768}, {1440, 900}, {1600, 1000}, {1680, 1050}, {1920, 1080}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDlgSystem_DisplayConfig* page = displayPage(c.desktop, offered);
        page->buildModeList();
        EXPECT_EQ(page->modes(), c.listed);
    }
    // A display whose every mode has fewer bits lists nothing.
    CDlgSystem_DisplayConfig* page = displayPage({1280, 720, 24, 60}, {{1280, 720, 24, 60}, {1024, 768, 16, 60}});
    page->buildModeList();
    // The desktop's own 1280 x 720 is missing too: being the desktop excuses a size from the shape
    // and size limits but not from the depth.
    EXPECT_TRUE(page->modes().empty());
}

TEST_P(SettingsPages, NearestModeAndAppliedModeChangeTheRecordingWindow) {
    CDlgSystem_DisplayConfig* page = displayPage(kDesktop, standardModes());
    page->buildModeList();
    // The indexes below hold only if all five modes were listed, so the case stops here otherwise.
    ASSERT_EQ(page->modes().size(), 5u);
    // Current 1920 x 1080: itself when the window box is clear; the nearest
    // smaller than the desktop when it is ticked.
    page->windowBox()->setChecked(false);
    page->applyMode(1920, 1080, false);
    EXPECT_EQ(page->pickNearestMode(false), 4);
    page->windowBox()->setChecked(true);
    EXPECT_EQ(page->pickNearestMode(false), 3);
    // The applyMode above may have left an entry, so the record is emptied for the count below to
    // cover this pick alone.
    window_.resets.clear();
    // With true the pick takes effect: the current mode, the stored index, the caption and the
    // window move to 1600 x 900 together. The two picks with false are only asked for their index.
    page->pickNearestMode(true);
    EXPECT_EQ(page->currentMode(), (Mode{1600, 900, 32}));
    EXPECT_EQ(displaySettings().resolutionIndex, 3);
    EXPECT_EQ(page->resolutionText()->getCaption(), "1600*900");
    ASSERT_EQ(window_.resets.size(), 1u);
    // After the size come 32 colour, 24 depth and 8 stencil bits. The last number is 2 for a
    // window and 1 for full screen.
    EXPECT_EQ(window_.resets[0], (std::array<int32_t, 6>{1600, 900, 32, 24, 8, 2})) << "windowed";

    // The last argument is the windowed state. False here also clears the box ticked above and the
    // stored setting, as the checks below show.
    page->applyMode(1024, 768, false);
    ASSERT_EQ(window_.resets.size(), 2u);
    EXPECT_EQ(window_.resets[1], (std::array<int32_t, 6>{1024, 768, 32, 24, 8, 1})) << "full screen";
    EXPECT_FALSE(page->windowBox()->isChecked());
    EXPECT_FALSE(displaySettings().windowed);

    // An unlisted size: the hint with the size, nothing changes.
    clearChatLogNotices();
    // This size is not in the standard list. The call asks for a window as well, and the refusal
    // has to come before the mode, the index or the window is touched.
    page->applyMode(1280, 1024, true);
    EXPECT_EQ(chatLogNotices(), std::vector<std::string>{"no mode 1280*1024"});
    EXPECT_EQ(window_.resets.size(), 2u);
    EXPECT_EQ(page->currentMode(), (Mode{1024, 768, 32}));
    EXPECT_EQ(displaySettings().resolutionIndex, 1);

    // The mode menu lists every mode; its choice is only previewed.
    click(*page, page->resolutionText());
    vexel::engine::CDlgPopMenu* menu = vexel::engine::CDlgPopMenu::GetInstance();
    EXPECT_EQ(menu->_mapEntries.size(), 5u);
    ASSERT_NE(menu->_pfnOwner, nullptr);
    // The menu's callback is called directly, as choosing the third entry would. The 2 is an index
    // into the page's mode list.
    menu->_pfnOwner(2);
    EXPECT_EQ(page->chosenMode(), (Mode{1280, 720, 32}));
    EXPECT_EQ(page->previewedIndex(), 2);
    EXPECT_EQ(page->currentMode(), (Mode{1024, 768, 32}));
    EXPECT_EQ(window_.resets.size(), 2u);
}

TEST_P(SettingsPages, EachControlAppliesAtOnceAndClosingRestoresTheSavedValues) {
    // These are the values that closing has to bring back: position 5 for model and action, 0 for
    // the resource cache and 10 for cpu. The checks after the back button see them as 1.25, 2.25,
    // 0 and no sleep.
    displaySettings() = DisplaySettings{false, false, 5, 5, 0, 10, -1, true};
    CDlgSystem_DisplayConfig* page = displayPage(kDesktop, standardModes());
    page->readConfig();
    page->refresh();
    page->Show(true);
    MyView& view = theView();
    using vexel::engine::Character;
    using Slider = CDlgSystem_DisplayConfig::Slider;
    struct Case {
        int32_t position;
        float model, action;
        int32_t cache;
        uint32_t sleep;
    };
    // The rows lie on straight lines: model 0.5 + 0.15 x position, action 0.75 + 0.3 x position,
    // sleep 20 - 2 x position, cache 128 x position / 10 with the fraction dropped. Position 3
    // gives 0.95, 1.65, 14 and 38 (from 38.4).
    for (const Case& c : {Case{0, 0.5f, 0.75f, 0, 20}, Case{3, 0.95f, 1.65f, 38, 14}, Case{10, 2.0f, 3.75f, 128, 0}}) {
        SCOPED_TRACE(c.position);
        slide(*page, page->slider(Slider::kModel), c.position);
        slide(*page, page->slider(Slider::kAction), c.position);
        slide(*page, page->slider(Slider::kResource), c.position);
        slide(*page, page->slider(Slider::kCpu), c.position);
        EXPECT_FLOAT_EQ(Character::modelDetailFactor, c.model);
        EXPECT_FLOAT_EQ(Character::animationDetailFactor, c.action);
        EXPECT_EQ(vexel::kernel::l3Resource_getCacheLimit(), c.cache);
        EXPECT_EQ(view.frameSleep, c.sleep);
    }
    page->bloomBox()->setChecked(true);  // as the click ticks it
    click(*page, page->bloomBox());
    EXPECT_TRUE(view.bloom);
    page->autoCameraBox()->setChecked(true);
    click(*page, page->autoCameraBox());
    EXPECT_TRUE(view.autoCamera);
    click(*page, page->cameraBox(3));
    // No box is ticked by the case itself, so the page has to tick the chosen one and clear the
    // other three.
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(page->cameraBox(i)->isChecked(), i == 3) << i;

    // The back button: every effect back at the saved values, the camera
    // box back at the player's mode, nothing sent.
    playerRecord().displayMode = 1;
    // The sliders stand at 10 and box 3 is ticked at this point, so the values found below can
    // only come from the revert.
    click(*page, page->button(CDlgSystem_DisplayConfig::kBack));
    EXPECT_FALSE(CDlgSystem_DisplayConfig::IsShow());
    EXPECT_FLOAT_EQ(Character::modelDetailFactor, 1.25f);
    EXPECT_FLOAT_EQ(Character::animationDetailFactor, 2.25f);
    EXPECT_EQ(vexel::kernel::l3Resource_getCacheLimit(), 0);
    EXPECT_EQ(view.frameSleep, 0u);
    EXPECT_FALSE(view.bloom);
    EXPECT_FALSE(view.autoCamera);
    EXPECT_TRUE(page->cameraBox(1)->isChecked());
    EXPECT_FALSE(page->cameraBox(3)->isChecked());
    EXPECT_EQ(playerRecord().displayMode, 1) << "the camera mode stays the player's";
}

TEST_P(SettingsPages, SaveWritesBothFilesAndTheFollowingHideKeepsTheValues) {
    // The launcher file starts with index 0 and full screen, both different from what is saved, so
    // the 2 and the 0 read back later prove that both were rewritten.
    writeLauncher(0, 1);
    CDlgSystem_DisplayConfig* page = displayPage(kDesktop, standardModes());
    page->readConfig();
    page->refresh();
    page->Show(true);
    using Slider = CDlgSystem_DisplayConfig::Slider;
    slide(*page, page->slider(Slider::kModel), 8);
    slide(*page, page->slider(Slider::kAction), 2);
    slide(*page, page->slider(Slider::kResource), 5);
    slide(*page, page->slider(Slider::kCpu), 6);
    page->bloomBox()->setChecked(true);
    click(*page, page->bloomBox());
    click(*page, page->cameraBox(2));
    page->windowBox()->setChecked(true);
    click(*page, page->windowBox());
    page->previewMode(2);
    // Emptied after the preview, so the single entry expected below is the mode change the save
    // makes.
    window_.resets.clear();
    click(*page, page->button(CDlgSystem_DisplayConfig::kSave));
    EXPECT_FALSE(CDlgSystem_DisplayConfig::IsShow());

    EXPECT_EQ(playerRecord().displayMode, 2) << "the chosen camera mode becomes the player's";
    ASSERT_EQ(window_.resets.size(), 1u);
    EXPECT_EQ(window_.resets[0], (std::array<int32_t, 6>{1280, 720, 32, 24, 8, 2}));
    const std::string text = host_.read("game/config/config.xml");
    // The names map to the sliders as optaction for action (2), charlod for model (8), rescache
    // for resource (5) and cpu (6). The search is for exact text, so the order of the attributes
    // and the spacing count as well.
    EXPECT_NE(text.find("<displayconfig bloom=\"1\" optaction=\"2\" charlod=\"8\" rescache=\"5\" cpu=\"6\" />"),
              std::string::npos)
        << text;
    EXPECT_EQ(launcherValue("RESOLUTION_INDEX"), 2);
    EXPECT_EQ(launcherValue("IS_FULL_SCREEN"), 0);
    // Saved: the hide after the save reverted nothing, and a later back
    // restores the new values.
    EXPECT_EQ(theView().frameSleep, 8u);
    EXPECT_FLOAT_EQ(vexel::engine::Character::modelDetailFactor, 1.7f);
    EXPECT_TRUE(theView().bloom);
    page->refresh();
    page->Show(true);
    // Position 0 would mean a sleep of 20 ms; the back button has to return to the 8 ms just saved
    // and not to the value from before the save.
    slide(*page, page->slider(Slider::kCpu), 0);
    click(*page, page->button(CDlgSystem_DisplayConfig::kBack));
    EXPECT_EQ(theView().frameSleep, 8u);
    // Resource position 5 gives 128 x 5 / 10 = 64.
    EXPECT_EQ(vexel::kernel::l3Resource_getCacheLimit(), 64);
}

TEST_P(SettingsPages, ConfigFileValuesTheirLimitsTheLauncherModeAndTheDefaultButton) {
    struct Case {
        const char* what;
        std::string display;
        int32_t launcherIndex;  // -2: no launcher file
        uint32_t sleep;
        int32_t optaction;
        Mode current;
        bool windowed;
    };
    // Optaction is held to 0 to 10, so 12 becomes 10 and -3 becomes 0, while a row without it gets
    // 5. A cpu of 4 gives 20 - 2 x 4 = 12 ms. Without a launcher file the desktop's size is used
    // in a window.
    const std::vector<Case> cases = {
        {"cpu absent: no sleep", "<displayconfig optaction=\"12\" />", -2, 0, 10, {1920, 1080, 32}, true},
        {"optaction below 0", "<displayconfig optaction=\"-3\" cpu=\"4\" />", 1, 12, 0, {1024, 768, 32}, false},
        {"an index beyond the list takes the desktop", "<displayconfig cpu=\"10\" />", 99, 0, 5,
         {1920, 1080, 32}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file of the row before would otherwise be read by a row that is meant to have none.
        std::filesystem::remove(host_.path() / "system" / "launcher_config.xml");
        if (c.launcherIndex != -2) writeLauncher(c.launcherIndex, 1);
        // An attribute missing from the file has to show its default, so nothing of the last row's
        // settings may remain.
        displaySettings() = DisplaySettings();
        // The result is dropped on purpose: the call replaces the single page under the scripted
        // display before the config is read, and the read then works on that page.
        displayPage(kDesktop, standardModes());
        writeConfig("<root>" + c.display + "</root>");
        ASSERT_TRUE(CDlgSystem::readConfigXML());
        CDlgSystem_DisplayConfig* page = CDlgSystem_DisplayConfig::GetInstance();
        EXPECT_EQ(theView().frameSleep, c.sleep);
        EXPECT_EQ(displaySettings().optaction, c.optaction);
        EXPECT_EQ(page->slider(CDlgSystem_DisplayConfig::kAction)->getPosition(), c.optaction);
        EXPECT_EQ(page->currentMode(), c.current);
        EXPECT_EQ(page->windowBox()->isChecked(), c.windowed);
    }
    // The default button: 2 ms, model 1.25, auto camera on, camera box 3.
    CDlgSystem_DisplayConfig* page = CDlgSystem_DisplayConfig::GetInstance();
    page->Show(true);
    // The page is still the one of the last row, with cpu at 10 and no sleep, so the 2 ms below
    // comes from the button.
    click(*page, page->button(CDlgSystem_DisplayConfig::kDefault));
    EXPECT_EQ(theView().frameSleep, 2u);
    EXPECT_FLOAT_EQ(vexel::engine::Character::modelDetailFactor, 1.25f);
    EXPECT_TRUE(theView().autoCamera);
    // Boxes are counted from 0 here, so index 2 is the third box.
    EXPECT_TRUE(page->cameraBox(2)->isChecked());
    EXPECT_EQ(page->chosenMode(), (Mode{1920, 1080, 32})) << "the desktop's size previewed";
    // Position 9 is the one that gives 20 - 2 x 9 = 2 ms.
    EXPECT_EQ(page->slider(CDlgSystem_DisplayConfig::kCpu)->getPosition(), 9);
}

// --- the sound page ---------------------------------------------------------------------------

class SoundPage : public SettingsPages {
protected:
    void SetUp() override {
        SettingsPages::SetUp();
        if (HasFatalFailure()) return;
        // The fake backend is in place before the music object is asked for, so that no case
        // reaches a real device.
        platform::media::setBackendForTesting(&media_);
        music_ = vexel::engine::BGMusic::getInstance();
        wasSilent_ = music_->isSilent();
        music_->setThreaded(false);
        music_->setSilent(false);
    }
    void TearDown() override {
        // The music object is still null when the set-up stopped early, and then there is nothing
        // to put back.
        if (music_ != nullptr) {
            music_->setSilent(true);
            music_->setSilent(wasSilent_);
            music_->setThreaded(true);
            // The threaded mode is back on by now, so the lists are emptied under the music's own
            // lock. The lock ends with this block, before the backend is taken away.
            vexel::kernel::LockGuard lock(*music_);
            music_->playList.clear();
            music_->messages.clear();
            music_->currentTrack.clear();
            music_->volume = 0;
        }
        platform::media::setBackendForTesting(nullptr);
        SettingsPages::TearDown();
    }
    int32_t volume() { return music_->getVolume(); }

    platform::media::FakeMediaBackend media_;
    vexel::engine::BGMusic* music_ = nullptr;
    bool wasSilent_ = false;
};

TEST_P(SoundPage, MusicSliderFollowsTheTableWhileTheFileFollowsTheRefreshFormula) {
    // In these four values index 2 is the music position and index 3 the sound position; the first
    // two are switches. Saved and pending start equal, so a later difference comes from the page.
    soundSettings().saved = soundSettings().pending = {1, 1, 5, 5};
    CDlgSystem_SoundConfig* page = CDlgSystem_SoundConfig::GetInstance();
    page->refresh();
    page->Show(true);
    // The table is no straight line: 9 gives full volume and 10 gives -1. That one step is what
    // tells the slider's path from the file's, where position 10 gives 0.
    for (auto [position, expected] : std::vector<std::pair<int32_t, int32_t>>{{0, -4000}, {9, 0}, {10, -1}, {4, -1000}}) {
        slide(*page, page->musicSlider(), position);
        EXPECT_EQ(volume(), expected) << position;
        EXPECT_EQ(soundSettings().pending[CDlgSystem_SoundConfig::kMusicPosition], position);
    }
    // Closed without saving: the saved position's table volume again.
    click(*page, page->button(CDlgSystem_SoundConfig::kBack));
    // The table has -750 for position 5, where the file's formula would give (5 - 10) x 300 =
    // -1500, so the revert goes by the table.
    EXPECT_EQ(volume(), -750);
    EXPECT_EQ(soundSettings().pending, soundSettings().saved);

    // Read from the file, position 10 gives (10 - 10) x 300 = 0.
    writeConfig("<root><soundconfig><sound id=\"0\" value=\"1\"/><sound id=\"1\" value=\"1\"/>"
                "<sound id=\"2\" value=\"10\"/><sound id=\"3\" value=\"4\"/></soundconfig></root>");
    ASSERT_TRUE(CDlgSystem::readConfigXML());
    EXPECT_EQ(volume(), 0);
    EXPECT_EQ(page->musicSlider()->getPosition(), 10);
    EXPECT_TRUE(theView().musicOn);
    EXPECT_TRUE(CDlgSystem_SoundConfig::isMusicOn());
}

TEST_P(SoundPage, MusicBoxSilencesAndRestartsTheListAndSaveRaisesAZeroPosition) {
    // The sound is switched on but its position is 0, the pair that the save below has to raise to
    // 1.
    soundSettings().saved = soundSettings().pending = {1, 1, 6, 0};
    CDlgSystem_SoundConfig* page = CDlgSystem_SoundConfig::GetInstance();
    page->refresh();
    page->Show(true);
    // The box is not ticked beforehand as on the display page: a click flips the music switch
    // whatever the tick shows, so two clicks lead back to the start.
    click(*page, page->musicBox());
    EXPECT_TRUE(music_->isSilent());
    EXPECT_FALSE(page->musicSlider()->isEnabled());
    EXPECT_FALSE(theView().musicOn);
    click(*page, page->musicBox());
    EXPECT_FALSE(music_->isSilent());
    EXPECT_TRUE(page->musicSlider()->isEnabled());
    EXPECT_TRUE(theView().musicOn);

    click(*page, page->button(CDlgSystem_SoundConfig::kSave));
    EXPECT_FALSE(CDlgSystem_SoundConfig::IsShow());
    const std::string text = host_.read("game/config/config.xml");
    EXPECT_NE(text.find("<sound id=\"3\" value=\"1\" />"), std::string::npos) << text;
    // The raised position is kept in the saved settings as well as in the file, so the two agree.
    EXPECT_EQ(soundSettings().saved[CDlgSystem_SoundConfig::kSoundPosition], 1);

    // Music switched off and the page closed: the saved switch (on) returns.
    page->refresh();
    page->Show(true);
    click(*page, page->musicBox());
    ASSERT_TRUE(music_->isSilent());
    click(*page, page->button(CDlgSystem_SoundConfig::kBack));
    EXPECT_FALSE(music_->isSilent());
    EXPECT_TRUE(CDlgSystem_SoundConfig::isMusicOn());
}

// The sound box on OpenAL Soft's loopback device: off mixes silence, on
// mixes at the pending position's gain.
class SoundPageMix : public SoundTableTest {
protected:
    void SetUp() override {
        // This fixture's tear-down ends every engine object: the character
        // models cached by the world cases before it go first, or the
        // caches would keep what it freed.
        vexel::engine::Ncharsimple::clearCoreCache();
        vexel::engine::CharacterPlayer::clearCoreCache();
        vexel::engine::EquipLook::releaseInstance();
        SoundTableTest::SetUp();
    }
};

TEST_F(SoundPageMix, SoundBoxSetsTheMixedLevel) {
    // A tone of a second: long enough for every level below.
    const std::string tone = (config->host().path() / "long.wav").string();
    // The program writes one second of a 440 Hz sine, 16-bit mono at half volume and without
    // dither. If it fails the case stops, since there would be nothing to measure.
    ASSERT_EQ(runProgram({findProgram("sox"), "-D", "-n", "-r", "44100", "-c", "1", "-b", "16", tone, "synth", "1",
                          "sine", "440", "vol", "0.5"}),
              0);
    config->write("soundres.xml", R"(<root><sound id="1" path="/data/long.wav"/></root>)");
    soundSettings() = SoundSettings();
    // The sound switch is on and both positions are 5. The position does not yet count, because
    // the gain is set by hand below until the page changes it.
    soundSettings().saved = soundSettings().pending = {0, 1, 5, 5};
    vexel::engine::audManager* audio = vexel::engine::audManager::getInstance();
    audio->setGain(1.0f);
    play(1);
    // The level once the mixer has ramped to a new gain (a tenth of a second).
    const auto level = [this] {
        device->render(4410, 0);
        const audiotest::LoopbackDevice::Peaks peaks = device->render(441, 0);
        return peaks.left + peaks.right;
    };
    const float full = level();
    // The later levels are fractions of this one, so a silent start would make them meaningless.
    ASSERT_GT(full, 0.05f);
    {
        CDlgSystem_SoundConfig page;  // without its layout: no controls
        page.toggleSound();
        EXPECT_FLOAT_EQ(audio->getGain(), 0.0f);
        EXPECT_LT(level(), 0.001f);
        page.toggleSound();
        // Switching back on takes the gain from the pending position, 5 / 10 = 0.5, and not the
        // 1.0 set by hand before.
        EXPECT_FLOAT_EQ(audio->getGain(), 0.5f);
        EXPECT_NEAR(level(), full * 0.5f, full * 0.05f);
        page.moveSoundSlider(2);
        // Position 2 gives a gain of 0.2. The tolerance is a twentieth of the full level, which
        // still keeps 0.2 well apart from 0.5.
        EXPECT_NEAR(level(), full * 0.2f, full * 0.05f);
    }
    // Another second is rendered so that the tone has run out before the case ends.
    device->render(44100, 0);
    soundSettings() = SoundSettings();
    // This fixture does not derive from SettingsPages, so nothing restores the view's switches;
    // they are set off by hand.
    theView().musicOn = theView().soundEffectsOn = false;
}

INSTANTIATE_TEST_SUITE_P(Headless, SettingsPages, ::testing::Values(false));
// A derived fixture is a suite of its own and needs its own instantiation. The mix case is a plain
// TEST_F and takes no parameter.
INSTANTIATE_TEST_SUITE_P(Headless, SoundPage, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
