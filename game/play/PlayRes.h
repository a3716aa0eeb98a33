#pragma once
// Scripted plays: sequences of pictures (optionally fading in over a
// backdrop), lines of text and sounds shown over the game in a dialog of
// their own. A play's layers (modes) hold steps; the steps belong to
// numbered controls (scenes) that follow each other by time or when the
// user continues (Space or the continue button); Escape or the skip button
// ends the play. The plays are read from "play_style.xml" in the
// configuration folder and started by name ("AddCartoon", the first-entry
// films); every running play is updated once a frame. Times are unsigned
// 64-bit milliseconds of the kernel clock, so a negative time in the file is
// never reached. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgBase.h"

class TiXmlElement;
class PlayStype;
struct lua_State;

// The timing of one step.
class PlayControl {
public:
    enum State : int32_t { kWaiting = 0, kShown = 1, kClosed = 2 };
    virtual ~PlayControl() = default;
    virtual void reset() { state = kWaiting; }
    // False (logged) without "id".
    virtual bool Read(const TiXmlElement& element);

    int32_t state = kWaiting;
    int32_t id = 0;
    int32_t next = 0;    // control to go to when the step closes (0 none)
    int32_t close = -1;  // a shown step closes when this control begins
    uint64_t beginTime = 0;
    uint64_t contTime = 0;  // 0: no continue time
    bool autoClose = false;
};

class PlayModeStep : public PlayControl {
public:
    enum Result : int32_t { kStayHidden = 0, kShow = 1, kClose = 2 };
    void reset() override { PlayControl::reset(); }
    // The mode's type must be set first.
    bool Read(const TiXmlElement& element) override;
    // The step decision for the current control, the milliseconds since it
    // began, the user's confirmation and the play's offer to continue
    // (which the step may switch on).
    int32_t check(int32_t current, uint64_t elapsed, bool confirm, bool& advance) const;

    int32_t type = 0;
    uint8_t effect = 0;  // 1: fade in
    int32_t fadeTime = 0;  // ms
    std::string text;      // image path, line of text or sound file
    int32_t imageRect[4] = {0, 0, 0, 0};
};

// An on-screen button's configuration and, once the dialog made it, its
// control.
class Button {
public:
    virtual ~Button() = default;
    // Reads "enable" (1: enabled) and, when enabled, the layout.
    virtual bool Read(const TiXmlElement& element);
    virtual void reset();

    bool enabled = false;
    std::string style = "null";
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t align[4] = {0, 0, 0, 0};
    std::string color = "0,0,0,255";
    vexel::engine::WidgetRef control;
};

// The continue button: caption and blink while the play does not offer to
// continue (1) and while it does (2).
class ButtonSpace : public Button {
public:
    bool Read(const TiXmlElement& element) override;
    void reset() override;
    std::string caption1, caption2;
    bool blink1 = false, blink2 = false;
};

class ButtonEsc : public Button {
public:
    bool Read(const TiXmlElement& element) override;
    void reset() override;
    std::string caption;
    bool blink = false;
};

// One layer of a play: a picture window, a text log or a sound channel.
class PlayMode {
public:
    enum Type : int32_t { kImage = 1, kText = 2, kSound = 3 };
    virtual ~PlayMode() = default;
    // Hides the layer's controls and puts every step back to waiting.
    virtual void reset();
    virtual bool Read(const TiXmlElement& element);
    // Checks and drives every step for the play's current control.
    void doCheck(PlayStype& play);

    int32_t type = 0;
    std::string name;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t align[4] = {0, 0, 4, 4};
    std::string style = "null";
    std::string backdrop;
    ButtonSpace space;
    ButtonEsc esc;
    std::string fontName, fontColor;
    int32_t rowSpace = 0;
    std::vector<PlayModeStep> steps;
    vexel::engine::WidgetRef mainControl;
    vexel::engine::WidgetRef backdropControl;
};

class DlgPlay : public vexel::engine::CDlgBase {
public:
    explicit DlgPlay(PlayStype& play);
    ~DlgPlay() override;
    // Builds the play's controls once, then registers the dialog.
    bool Init(bool show, bool modal);
    bool Create(bool show, bool modal) override { return Init(show, modal); }
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t key) override;

private:
    PlayStype& m_play;
};

class PlayStype {
public:
    PlayStype() = default;
    ~PlayStype();
    PlayStype(const PlayStype&) = delete;
    PlayStype& operator=(const PlayStype&) = delete;

    // Reads one "play_style"; false (logged) without "playname".
    bool Read(std::string& name, const TiXmlElement& element);
    void start();
    // False once the play has ended.
    bool update();
    // The user's continue (Space) and skip (Escape), each followed by an
    // update at once.
    void userContinue();
    void userSkip();
    // The play's dialog, or null before the first start (or after the
    // dialog manager destroyed it).
    DlgPlay* dialog() const;

    std::string name;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t align[4] = {0, 0, 4, 4};
    std::vector<PlayMode> modes;
    int32_t currentControl = 1;
    uint64_t controlStart = 0;
    bool advance = false;
    int32_t nextControl = 1;
    bool confirm = false;
    bool pendingAdvance = false;

private:
    // One pass over the modes, without the control switch.
    void checkModes();
    uint32_t m_dialogHandle = 0;
};

class CPlayRes {
public:
    static CPlayRes* getInstance();

    // Loads "play_style.xml" when no play is loaded yet; true.
    bool LoadPlayConfig();
    // Parses a file's bytes into the loaded table (the fuzz target's and
    // the loader's path).
    void loadFromBytes(const std::string& bytes);
    void AddPlay(const char* name);
    void update();

    PlayStype* findPlay(const std::string& name) const;
    std::vector<std::string> loadedNames() const;
    bool isPlaying(const std::string& name) const { return m_running.count(name) != 0; }
    size_t loadedCount() const { return m_loaded.size(); }
    size_t runningCount() const { return m_running.size(); }
    // Tests: every play unloaded and its dialog destroyed.
    void unloadForTesting();

private:
    CPlayRes() = default;
    std::map<std::string, std::unique_ptr<PlayStype>> m_loaded;
    std::map<std::string, PlayStype*> m_running;
};

namespace game {
// Registers the script function "AddCartoon".
void registerPlayLua(lua_State* L);
}  // namespace game
