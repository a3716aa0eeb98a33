#pragma once
// The player's text-message settings: a personal card, five daily time
// windows, a blacklist of player ids and five message templates. The
// records are byte-packed, little-endian images shared with the server
// (they arrive whole and are copied over), so every field has a fixed
// place; each record remembers whether it changed since it was last saved.
//
// Setters compare first and answer true only when they changed something.
// Period indexes from outside (scripts, the server's update message) are
// checked: 0 to 4, anything else is refused with a log line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/data/PackedField.h"

namespace tarrow {

struct COnePeriod {
    uint8_t open;                // 0 or 1
    PackedField<int32_t> start;  // minutes after midnight
    PackedField<int32_t> end;
    uint8_t changed;

    // A closed window from 0 to 1439.
    void reset();
    // Open and start < hour * 60 + minute < end.
    bool inPeriod(int32_t hour, int32_t minute) const;
    bool getOpen() const { return open != 0; }
    bool setOpen(bool value);
    int32_t getStartTime() const { return start; }
    bool setStartTime(int32_t value);
    int32_t getEndTime() const { return end; }
    bool setEndTime(int32_t value);
    bool getChanged() const { return changed != 0; }
    void setChanged(bool value) { changed = value ? 1 : 0; }
};
static_assert(sizeof(COnePeriod) == 10);
static_assert(offsetof(COnePeriod, start) == 1 && offsetof(COnePeriod, end) == 5 && offsetof(COnePeriod, changed) == 9);

struct CSmsPeriod {
    static constexpr int32_t kPeriods = 5;
    // One entry of a period list: index, open, start, end, one unread byte.
    static constexpr size_t kListEntryBytes = 11;

    PackedField<int32_t> id;
    COnePeriod periods[kPeriods];

    void reset();
    int32_t getID() const { return id; }
    bool setID(int32_t value);
    // Closes every open window (each becomes changed); true when it closed
    // any.
    bool setAllowAllTime();
    // No window is open.
    bool isAllowAllTime() const;
    bool timeOKToSendSMS(int32_t hour, int32_t minute) const;
    // Window 1 to 4 for those indexes, window 0 for any other.
    const COnePeriod& Period(int32_t index) const;
    // The indexed setters refuse (logged, false) an index outside 0..4.
    bool setOpen(int32_t index, bool value);
    bool setStartTime(int32_t index, int32_t value);
    bool setEndTime(int32_t index, int32_t value);
    void clearChanged();
    bool anyChanged() const;
    // Applies count list entries; true when any changed something.
    bool applyPeriodList(const uint8_t* entries, uint32_t count);
    static bool validIndex(int32_t index, const char* caller);
};
static_assert(sizeof(CSmsPeriod) == 54);
static_assert(offsetof(CSmsPeriod, periods) == 4);

struct CPersonalInfo {
    static constexpr size_t kPhoneBytes = 30;
    static constexpr size_t kIntroBytes = 100;

    PackedField<int32_t> id;
    PackedField<int32_t> roleId;
    PackedField<int32_t> area;
    char phone[kPhoneBytes];  // zero-terminated
    char intro[kIntroBytes];  // zero-terminated
    uint8_t openSms;
    uint8_t changed;

    void reset();
    int32_t getID() const { return id; }
    bool setID(int32_t value);
    int32_t getRoleID() const { return roleId; }
    bool setRoleID(int32_t value);
    int32_t getArea() const { return area; }
    // Changes the area without marking the card changed.
    bool setArea(int32_t value);
    // The texts as stored, never reading past their fields.
    std::string getPhoneNumber() const;
    bool setPhoneNumber(const char* text);
    std::string getSelfIntroduce() const;
    bool setSelfIntroduce(const char* text);
    bool getOpenSMS() const { return openSms != 0; }
    bool setOpenSMS(bool value);
    bool getChanged() const { return changed != 0; }
    void setChanged(bool value) { changed = value ? 1 : 0; }
};
static_assert(sizeof(CPersonalInfo) == 144);
static_assert(offsetof(CPersonalInfo, phone) == 12 && offsetof(CPersonalInfo, intro) == 42 &&
              offsetof(CPersonalInfo, openSms) == 142 && offsetof(CPersonalInfo, changed) == 143);

struct CSmsInfoToFriend {
    static constexpr uint16_t kMsgImmediate = 675;

    CPersonalInfo _personalInfo;
    CSmsPeriod _smsPeriod;

    void reset();
    // A friend's immediate update (message 675, the whole record with its
    // id): the result of the setter it names; false for an unknown type,
    // a short message, or a period index outside 0..4 (logged).
    bool applyChange(const uint8_t* message, uint32_t length);
};
static_assert(sizeof(CSmsInfoToFriend) == 198);
static_assert(offsetof(CSmsInfoToFriend, _smsPeriod) == 144);

struct CSmsTemplate {
    static constexpr size_t kNameBytes = 20;
    static constexpr size_t kContentBytes = 140;

    PackedField<int32_t> id;
    char name[kNameBytes];
    char content[kContentBytes];
    uint8_t changed;

    int32_t getID() const { return id; }
    bool setID(int32_t value);
    std::string getName() const;
    bool setName(const char* text);
    std::string getContent() const;
    bool setContent(const char* text);
    bool getChanged() const { return changed != 0; }
    void setChanged(bool value) { changed = value ? 1 : 0; }
};
static_assert(sizeof(CSmsTemplate) == 165);
static_assert(offsetof(CSmsTemplate, name) == 4 && offsetof(CSmsTemplate, content) == 24 &&
              offsetof(CSmsTemplate, changed) == 164);

struct CSmsSetup {
    static constexpr int32_t kBlacklistSlots = 60;
    static constexpr int32_t kTemplates = 5;
    // One entry of a blacklist list: add flag, id.
    static constexpr size_t kListEntryBytes = 5;

    CSmsInfoToFriend _smsInfoToFriend;
    PackedField<int32_t> blacklist[kBlacklistSlots];  // 0 = free slot
    uint8_t changed;
    CSmsTemplate templates[kTemplates];

    CSmsSetup() { reset(); }
    // An empty, unchanged setup.
    void reset();
    bool addToBlacklist(int32_t id);
    bool delFromBlacklist(int32_t id);
    bool inBlacklist(int32_t id) const;
    // The listed ids in slot order, "12,34 "; false and "" when none.
    bool blacklistText(std::string& out) const;
    // Applies count list entries in order: the result of the last.
    bool applyBlacklistList(const uint8_t* entries, uint32_t count);
    // Copies up to 240 bytes over the blacklist when they differ from it.
    bool setBlacklistBytes(const uint8_t* bytes, uint32_t length);
    // Template 0..4, null for another index.
    CSmsTemplate* getSmsTemplate(int32_t index);
    // The template with that id: its name (isName) or content.
    bool setTemplate(int32_t id, bool isName, const char* text);
    bool isChanged() const;
    void clearChanged();
    bool getChanged() const { return changed != 0; }
    void setChanged(bool value) { changed = value ? 1 : 0; }
    // The immediate update on the whole setup: types 8 and 9 add the value
    // to and remove it from the blacklist, the others go to the card and
    // the windows.
    bool applyChange(const uint8_t* message, uint32_t length);
};
static_assert(sizeof(CSmsSetup) == 1264);
static_assert(offsetof(CSmsSetup, blacklist) == 198 && offsetof(CSmsSetup, changed) == 438 &&
              offsetof(CSmsSetup, templates) == 439);

}  // namespace tarrow
