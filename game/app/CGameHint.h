#pragma once
// CGameHint: short coloured lines centred near the top of the screen for a
// few seconds, drawn as text nodes on the application's HUD root. Ordinary
// hints stack under one fixed hint slot (long-lived announcements). Scripts
// may take a hint over: the Lua function "show" of the global table
// "Hint_Ball" (or "Hint_GM" for fixed hints) is asked first.
//
// One instance for the process (getInstance). Main thread only; AddHint
// formats into a process-wide buffer and is not reentrant.
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <vector>

#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/graph/Group.h"
#include "game/data/HintFormat.h"
#include "kernel/objects/Object.h"

struct GameHintEntry {
    float duration = 0.0f;
    float elapsed = 0.0f;
    uint32_t colour = 0;  // 0xAARRGGBB
    std::u16string text;
    std::vector<vexel::utils::AutoRef<vexel::engine::Ntextsegment>> lines;
};

class CGameHint {
public:
    static constexpr int32_t kLineWidth = 400;
    static constexpr int32_t kFirstLineY = 60;
    static constexpr int32_t kLineGap = 3;
    static constexpr int32_t kRightOffset = 20;
    static constexpr float kHintSeconds = 4.0f;
    static constexpr float kFixedHintSeconds = 50.0f;
    static constexpr size_t kFormatBuffer = 1024;

    static CGameHint& getInstance();

    // Where the lines are drawn and how wide the render window is; the
    // application object sets both, and the width again on every resize.
    void attach(vexel::engine::Group* hudRoot, int32_t windowWidth);
    void setWindowWidth(int32_t width) { windowWidth_ = width; }

    // printf-style ordinary hint; each conversion is checked against its
    // argument's type. A text over 1023 bytes, or a mismatch, logs and
    // shows nothing.
    template <class... Args>
    void AddHint(uint32_t colour, const char* format, const Args&... args) {
        const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
        addHintFormatted(colour, format, std::span<const game::FormatArg>(list, sizeof...(Args)));
    }
    void addHintFormatted(uint32_t colour, const char* format, std::span<const game::FormatArg> args);
    // An ordinary hint from a ready text (code page 936).
    void addHintText(const char* text, uint32_t colour);
    // The fixed hint, shown for the given time (the fixed hint's usual
    // time by default).
    void AddFixHint(const char* text, uint32_t colour, float seconds = kFixedHintSeconds);
    void addHint(const char* text, uint32_t colour, bool fixed, float seconds = kFixedHintSeconds);

    void Update(float dt);
    void Layout();
    void Clear();
    void Shutdown();

    // The longest prefix of text (in UTF-16 units) no wider than the line
    // limit in the font "gamehint".
    int32_t fitChars(const std::u16string& text);

    const std::list<GameHintEntry>& hints() const { return hints_; }
    const GameHintEntry& fixedHint() const { return fixed_; }
    size_t poolSize() const { return pool_.size(); }

private:
    vexel::utils::AutoRef<vexel::engine::Ntextsegment> takeTextNode();
    void releaseLines(GameHintEntry& entry);
    void removeOldest();
    // True when the script of the table showed the hint itself.
    bool scriptShows(const char* table, const char* caller, const char* text, uint32_t colour);
    int32_t measure(const char16_t* text, int32_t count);
    vexel::basic::FontHandle* font();

    std::deque<vexel::utils::AutoRef<vexel::engine::Ntextsegment>> pool_;
    std::list<GameHintEntry> hints_;
    vexel::basic::FontHandle* font_ = nullptr;
    GameHintEntry fixed_;
    vexel::engine::Group* hudRoot_ = nullptr;
    int32_t windowWidth_ = 0;
};
