#pragma once
// CStringRes: every text the game shows, by key, from "stringres.xml" in the
// configuration folder (code page 936 bytes). Each entry also says where it
// goes when shown as a hint (flag bits: 1 keeps it out of the chat log's
// system lines, 2 puts it on the game hint line in the entry's colour, 4
// opens a message box) and the hint colour, 0xAARRGGBB; the hints
// themselves are shown by game/app/Hints.h. The same object is
// the talk table (its base) and owns the chat and name keyword filters.
//
// One global instance, g_StringRes. The table loads at the first lookup
// that finds it empty, so a missing or empty file is read again at every
// lookup until it yields entries. Main thread only: missing-key texts and
// the StringRes builders' results are statics the next call overwrites.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/data/HintFormat.h"
#include "kernel/util/NameHash.h"
#include "game/data/TalkRes.h"

class FilterKeyword;

struct StringEntry {
    std::string text;      // code page 936; a printf format for game::ShowHintM
    std::u16string wideText;  // filled by the first GetStringW
    int32_t flag = 0;
    uint32_t colour = 0xff00ff00;
};

class CStringRes : public TalkRes {
public:
    // Lookups go by hash: the table is only ever asked by key, and its nodes
    // keep their addresses while the table lives (texts handed out stay
    // valid until the table is emptied or read again). The keys are the
    // file's to choose, so the hash is keyed.
    using Entries = std::unordered_map<std::string, StringEntry, vexel::kernel::NameHash, std::equal_to<>>;
    static constexpr int32_t kNoChatLog = 1;
    static constexpr int32_t kGameHint = 2;
    static constexpr int32_t kMessageBox = 4;

    CStringRes();

    // The entry's text, or "Can't find string: <key>" in a buffer that the
    // next miss reuses (the same pointer, the new text).
    const char* GetString(const char* key);
    // The wide text, converted once per entry; a miss gives the wide form
    // of the missing-key text in a buffer the next wide miss reuses.
    const char16_t* GetStringW(const char* key);
    // The missing-key text "Can't find string: <key>", in the buffer the
    // next miss reuses (GetString's misses share it).
    static const char* missingText(const char* key);

    // Loads the filters on first use. Stops at the first requested check
    // that finds something (invalid character, chat word, name word), with
    // a message box of its key when showMessage.
    bool checkFilter(std::string text, bool showMessage, bool checkInvalid, bool checkChat, bool checkName);
    bool checkNameChars(const char* text);

    void clear();
    // Empties and parses "stringres.xml" (the table stays empty when it
    // cannot be read or has no root).
    void load();
    // The same from the bytes of a file.
    void parse(const std::string& bytes);

    const char* getTitleName(uint16_t id);
    const char* getMarriageTitle(uint8_t id);
    const char* getMarriageTitleNote(uint8_t id);
    uint8_t getLastMarriageTitleId();

    // The entry of the key (loading while empty), or null.
    const StringEntry* find(const char* key);
    const Entries& entries() const { return entries_; }

private:
    void loadTitles();
    void loadMarriageTitles();
    void loadFilters();

    Entries entries_;
    std::map<uint16_t, std::string> titles_;
    std::map<uint16_t, std::string> marriageTitles_;
    std::map<uint16_t, std::string> marriageTitleNotes_;
    uint8_t lastMarriageTitleId_ = 0;
    FilterKeyword* filter_;
    bool filtersLoaded_ = false;
};

extern CStringRes g_StringRes;

// Display texts built from keys of the string table; each result is a
// static text that the next call of the same builder overwrites, and never
// null.
namespace StringRes {
const char* getMakeNPCString(int32_t kind);
const char* getJobString(uint32_t mask);
const char* getPetJobString(uint32_t mask);
const char* getRaceString(uint32_t mask);
const char* getSexString(uint32_t mask);
const char* getItemKindName(uint32_t mask);
const char* getProfessionName(uint16_t id);
const char* getProfessionDesc(uint16_t id);
const char* getNPCDesc(int32_t id);
const char* getStarString(int32_t level);
// Days, hours, minutes and seconds that are above 0, each number followed
// by its unit's text; the sign is dropped.
const char* Time2String(int32_t seconds);
// The decimal text with "," between groups of three digits.
const char* formatThousands(int32_t value);
}  // namespace StringRes

// Scripts' names for the builders: StringRes.getJobString,
// StringRes.getProfessionName and StringRes.Time2String.
struct lua_State;
void registerStringResLua(lua_State* L);

namespace ItemID {
const char* getAtkTypeString(int32_t type);
const char* getDefTypeString(int32_t type);
const char* getItemSlotName(int32_t kind);
// The property's text; ids without a key of their own are asked of the
// script function ClientPlayer_PlayerExtData.getPropertyStringInLua.
const char* getPropertyString(uint16_t id);
}  // namespace ItemID
