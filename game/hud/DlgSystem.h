#pragma once
// The system menu (CDlgSystem, "system.xml") and the settings pages it
// opens, the game's configuration file "config.xml" that keeps the settings
// living on the client, and the backdrop dialog of the world.
//
// "config.xml" lies in the local game configuration folder ("/game/config/"
// by default, never the downloaded data). It holds, in this order, the
// remembered account, the ten quick-chat texts, the four sound values and
// the display values; writing the display values also updates the
// launcher's "launcher_config.xml". Main thread only.
#include <array>
#include <cstdint>
#include <string>

#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_button;
class GUI_checkbox;
class GUI_edit;
class CMsgBox;
}  // namespace vexel::engine

// The sound and display values the configuration file stores. The pages
// that show and apply them read and change these records.
struct SoundSettings {
    static constexpr int32_t kCount = 4;  // music on, effects on, music and effect volume positions
    std::array<int32_t, kCount> saved{1, 1, 5, 5};
    std::array<int32_t, kCount> pending{1, 1, 5, 5};
};
SoundSettings& soundSettings();

struct DisplaySettings {
    bool bloom = false;
    bool autoCamera = false;
    int32_t optaction = 5;
    int32_t charlod = 5;
    int32_t rescache = 0;
    int32_t cpu = 10;
    // The launcher's screen mode: the index in the list of modes (-1 none)
    // and the windowed box.
    int32_t resolutionIndex = -1;
    bool windowed = true;
};
DisplaySettings& displaySettings();

// The launcher's settings file, relative to the working directory.
inline constexpr const char* kLauncherConfigFile = "../system/launcher_config.xml";
// Reads "IS_FULL_SCREEN" and "RESOLUTION_INDEX" into the display values;
// false (values kept) when the file cannot be opened.
bool readLauncherConfig(DisplaySettings& display);
// Writes both back and saves the file; false when it cannot be saved.
bool writeLauncherConfig(const DisplaySettings& display);

class CDlgSystem : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem)

public:
    ~CDlgSystem() override;
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // The configuration file: its tree path, read once at start-up and
    // written whenever a page saves. readConfigXML gives false when the
    // file cannot be read or has no "root"; writeConfigXML is always true
    // (a failed save shows a line in the chat log).
    static std::string configPath();
    static bool readConfigXML();
    static bool writeConfigXML();

    // A battle begins: the return-to-select button is disabled and its
    // pending question closed; the world resumes: enabled again.
    static void lockReturnToSelect();
    static void unlockReturnToSelect();
    // Shown and brought to the front, or hidden (closing the window in the
    // world opens it; its exit leaves).
    static void showOnTop(bool show);

    // The question box currently open (null: none).
    vexel::engine::CMsgBox* pendingBox() const;
    vexel::engine::GUI_button* button(int32_t index) const { return m_buttons[size_t(index)]; }

    enum Button : int32_t {
        kGameConfig,
        kChatConfig,
        kDisplayConfig,
        kSoundConfig,
        kReturnToSelectPlay,
        kReturnToSelectSv,
        kExit,
        kHelp,
        kButtonCount
    };
    static const char* const kButtonNames[kButtonCount];

private:
    void destroyPending();
    void ask(const char* key, void (*ok)(intptr_t));
    static void backToSelectOk(intptr_t);
    static void exitOk(intptr_t);
    static void forget(intptr_t);

    std::array<vexel::engine::GUI_button*, kButtonCount> m_buttons{};
    vexel::engine::CMsgBox* m_pPending = nullptr;
};

class CDlgSystem_ChatConfig : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem_ChatConfig)

public:
    static constexpr int32_t kTexts = 10;
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override;

    // The quick-chat text 0..9 ("" outside).
    static const char* getChatText(int32_t index);
    // The phrase the numpad key 0..9 sends; null outside.
    static const char* quickPhrase(int32_t index);
    // The chat bar's button: hidden when shown, else shown on top.
    static void toggle();
    void setChatText(int32_t index, const std::string& text);
    // The edits given the stored texts.
    void fillEdits();
    vexel::engine::GUI_edit* edit(int32_t index) const { return m_edits[size_t(index)]; }

private:
    std::array<std::string, kTexts> m_texts;
    std::array<vexel::engine::GUI_edit*, kTexts> m_edits{};
    vexel::engine::GUI_button* m_pDefault = nullptr;
    vexel::engine::GUI_button* m_pBack = nullptr;
    vexel::engine::GUI_button* m_pSave = nullptr;
};

class CDlgSystem_GameConfig : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem_GameConfig)

public:
    // The flag boxes: name, bit of the setting flags, inverted.
    struct FlagBox {
        const char* name;
        int32_t bit;
        bool inverted;
    };
    static constexpr int32_t kFlagBoxes = 22;
    static const FlagBox kFlagBoxTable[kFlagBoxes];

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;

    // The boxes from the player's flags and the world's display switches.
    void refresh();
    // The default ticks, not saved.
    void setDefaults();
    // The changed flags applied (582 sent when any bit changed) and the
    // model switches applied; the page hides.
    void save();

    const std::string& account() const { return m_account; }
    void setAccount(const std::string& account) { m_account = account; }
    vexel::engine::GUI_checkbox* flagBox(int32_t index) const { return m_flags[size_t(index)]; }
    vexel::engine::GUI_checkbox* playerModelBox() const { return m_pOtherPlayerModel; }
    vexel::engine::GUI_checkbox* petModelBox() const { return m_pOtherPetModel; }

private:
    std::string m_account;
    std::array<vexel::engine::GUI_checkbox*, kFlagBoxes> m_flags{};
    vexel::engine::GUI_checkbox* m_pOtherPlayerModel = nullptr;
    vexel::engine::GUI_checkbox* m_pOtherPetModel = nullptr;
    vexel::engine::GUI_button* m_pSave = nullptr;
    vexel::engine::GUI_button* m_pDefault = nullptr;
    vexel::engine::GUI_button* m_pBack = nullptr;
};

// A page no menu opens: its boxes store nothing; close and back hide it.
class CDlgSystem_InputConfig : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgSystem_InputConfig)

public:
    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void onInitDlg() override;

private:
    vexel::engine::Widget* m_pTitle = nullptr;
    std::array<vexel::engine::GUI_checkbox*, 9> m_boxes{};
    vexel::engine::GUI_button* m_pDefault = nullptr;
    vexel::engine::GUI_button* m_pBack = nullptr;
    vexel::engine::GUI_button* m_pSave = nullptr;
};

// The world's backdrop: no controls of its own, its window disabled.
class CDlgBackground : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgBackground)

public:
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
};

