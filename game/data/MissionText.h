#pragma once
// Quest, NPC and log-book texts carry embedded codes: a bar, a code letter,
// a decimal number and a closing bar. CStringTransform turns such a narrow
// text (code page 936) into the UTF-16 display text of the rich-text
// widgets, inserting texts of "missionstr.xml", colour codes, links, gold
// amounts, the player's name, sex-dependent wording and texts a script
// supplies:
//
//   |pN|  the mission text N, its own codes expanded (but no further |p|)
//   |aN|  mission text N holds "first|second": the first for sex 2
//   |cN|  colour code N (0..7)
//   |gN|  gold: 0 the current task's, above 100 the pair (N/100, N%100)
//   |lN|  StringTransfrom.getString(N) of the scripts
//   |nN|  mission text N, or for 0 the player's name
//   |sN|text|  the link [#N]text[#]
//
// The player and the quests' gold are facts of the world and the quest
// manager: the caller passes them (MissionTextFacts), and each is asked
// only when a code needs it.
//
// A bar before any other letter stays in the text; CMissionTextBuf then
// drops the bars and the option marks |oN|.
//
// Every buffer is fixed (output 2048 units, include scratch 512, short
// scratch 256): an expansion that does not fit is cut, never written past.
// Main thread only; the result is valid until the next transform.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

class MissionTextFacts {
public:
    virtual ~MissionTextFacts() = default;
    // The player's sex; 0 while there is no player.
    virtual uint8_t playerSex() const = 0;
    // The player's name (code page 936); null while there is no player.
    virtual const std::string* playerName() const = 0;
    // The gold of the quest dialog's task (|g0|) and of a task's step
    // (|gN| for N above 100: task N / 100, step N % 100).
    virtual int32_t questDialogGold() const = 0;
    virtual int32_t questStepGold(int32_t task, int32_t step) const = 0;
};

class CStringTransform {
public:
    static constexpr size_t kOutputUnits = 2048;
    static constexpr size_t kIncludeUnits = 512;
    static constexpr size_t kShortUnits = 256;
    static constexpr size_t kMaxInputBytes = 2046;

    const char16_t* TransformStr(const char* text, const MissionTextFacts& facts);
    // The mission text, or "Can't find string:ID=<id> " (in a buffer the
    // next miss reuses). Reads "missionstr.xml" while the table is empty.
    const char16_t* getMissionString(int32_t id);
    // Reads a decimal number at position and the bar after it; position
    // moves past the bar. No number: -1, position unchanged. No bar: an
    // Error line, -1 and a null position.
    static int32_t GetID(const char16_t*& position);
    // The script's text of the id, or null when there is none.
    const char16_t* getStrFromLua(int32_t id);

    void loadMissionStrings();
    void parseMissionStrings(const std::string& bytes);
    const std::map<int32_t, std::u16string>& missionTexts() const { return texts_; }

private:
    void put(char16_t unit);
    void put(const char16_t* text, size_t length);
    void put(const char16_t* text);
    void putAscii(const char* text);
    // Scans text to the output; codes go to the dispatch, and outside an
    // included text |p| includes.
    void scan(const char16_t* text, bool included);
    // Runs the code whose letter is at position; the position after it,
    // or null when its closing bar is missing.
    const char16_t* dispatch(const char16_t* position);
    const char16_t* include(const char16_t* position);

    const MissionTextFacts* facts_ = nullptr;  // during a transform
    char16_t output_[kOutputUnits] = {};
    size_t written_ = 0;
    char16_t include_[kIncludeUnits] = {};
    char16_t short_[kShortUnits] = {};
    std::map<int32_t, std::u16string> texts_;
    std::u16string missing_;
    std::u16string fromLua_;
};

// Drops the bars of a transformed text and its option marks |oN|; a mark
// |o0| ends the text.
class CMissionTextBuf {
public:
    static constexpr size_t kUnits = 2048;

    void clear();
    void setText(const char16_t* text);
    const char16_t* strip();

private:
    char16_t text_[kUnits] = {};
    char16_t stripped_[kUnits] = {};
    const char16_t* read_ = nullptr;
    char16_t* write_ = nullptr;
};

extern CStringTransform g_StringTransform;
