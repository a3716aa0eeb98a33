/*
 * Edits the settings records in place and notes which of them need saving. Server messages and
 * lists are decoded at fixed byte offsets and end in the same setters that direct callers use, so
 * comparing, cutting of texts and change marks work alike on both paths. The change marks are
 * spread over the card, each window, each template and the setup itself, whose own mark covers the
 * blacklist; isChanged() gathers them and clearChanged() clears them together.
 */
#include "game/data/SmsSetup.h"

#include <cstring>

#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using vexel::kernel::logError;

namespace tarrow {

namespace {

// 23 * 60 + 59, the last minute of a day counted from midnight.
constexpr int32_t kLastMinute = 1439;
constexpr size_t kBlacklistBytes = CSmsSetup::kBlacklistSlots * 4;

// Stores the first min(capacity - 1, length) bytes of text and a zero;
// false for a missing text or when those bytes are already stored.
bool setText(char* field, size_t capacity, const char* text, uint8_t& changed) {
    if (text == nullptr || field == nullptr || capacity == 0) return false;
    // One byte is kept for the closing zero, so a 20-byte name field holds at most 19 bytes and a
    // longer text is cut.
    const size_t length = strnlen(text, capacity - 1);
    // The lengths must match as well: with "abc" stored, the new text "ab" agrees in its first two
    // bytes but is still a change.
    if (strnlen(field, capacity) == length && std::memcmp(field, text, length) == 0) return false;
    std::memcpy(field, text, length);
    // Clears the whole tail, not just one byte, so no remains of a longer old text stay in the
    // record image.
    std::memset(field + length, 0, capacity - length);
    changed = 1;
    return true;
}

// The bound matters because records can be copied in whole, and such a field may lack its closing
// zero.
std::string getText(const char* field, size_t capacity) { return std::string(field, strnlen(field, capacity)); }

// Leaves marking to the caller, which is why some setters below report a change without setting a
// changed flag.
template <class T>
bool setValue(PackedField<T>& field, T value) {
    if (field == value) return false;
    field = value;
    return true;
}

// The immediate update's fields.
constexpr uint32_t kTypeAt = 6;
constexpr uint32_t kValueAt = 7;
// Texts and period indexes share offset 11; the type byte decides which of the two is read there.
constexpr uint32_t kTextAt = 11;
constexpr uint32_t kPeriodAt = 11;
constexpr uint32_t kPeriodValueAt = 12;

// Returns false in every case so that a caller can log and leave in one statement.
bool refuseShort(const char* where, uint8_t type, uint32_t length) {
    logError("[%s] an update of type %u in %u bytes is refused.\r\n", where, type, length);
    return false;
}

// The text of a 675 update: at most the field's bytes, never past the
// message's end.
std::string updateText(const uint8_t* message, uint32_t length, size_t capacity) {
    // Guards the unsigned subtraction: a message of 11 bytes or fewer gives room 0 and an empty
    // text instead of a huge length. With 20 bytes, at most 9 are read.
    const size_t room = length > kTextAt ? length - kTextAt : 0;
    const char* text = reinterpret_cast<const char*>(message + kTextAt);
    return std::string(text, strnlen(text, std::min(room, capacity)));
}

}  // namespace

// --- one window ---------------------------------------------------------------

void COnePeriod::reset() {
    open = 0;
    start = 0;
    end = kLastMinute;
    changed = 0;
}

bool COnePeriod::inPeriod(int32_t hour, int32_t minute) const {
    const int32_t now = hour * 60 + minute;
    // Both ends are excluded: a window from 480 to 540 admits 481 to 539, so 08:00 and 09:00
    // themselves are outside. A start at or after the end admits no minute.
    return open != 0 && start < now && now < end;
}

bool COnePeriod::setOpen(bool value) {
    const uint8_t wanted = value ? 1 : 0;
    if (open == wanted) return false;
    open = wanted;
    changed = 1;
    return true;
}

bool COnePeriod::setStartTime(int32_t value) {
    if (!setValue(start, value)) return false;
    changed = 1;
    return true;
}

bool COnePeriod::setEndTime(int32_t value) {
    if (!setValue(end, value)) return false;
    changed = 1;
    return true;
}

// --- the five windows ------------------------------------------------------------

void CSmsPeriod::reset() {
    id = 0;
    for (COnePeriod& p : periods) p.reset();
}

bool CSmsPeriod::setID(int32_t value) { return setValue(id, value); }

bool CSmsPeriod::setAllowAllTime() {
    bool closed = false;
    // The setter stands left of the ||, so it runs for every window even after one has already
    // reported a change.
    for (COnePeriod& p : periods) closed = p.setOpen(false) || closed;
    return closed;
}

bool CSmsPeriod::isAllowAllTime() const {
    for (const COnePeriod& p : periods)
        if (p.getOpen()) return false;
    return true;
}

bool CSmsPeriod::timeOKToSendSMS(int32_t hour, int32_t minute) const {
    // With no window open there is no restriction. Closing the last open window therefore allows
    // every minute, while opening a first one limits sending to that window.
    if (isAllowAllTime()) return true;
    for (const COnePeriod& p : periods)
        if (p.inPeriod(hour, minute)) return true;
    return false;
}

const COnePeriod& CSmsPeriod::Period(int32_t index) const {
    return index >= 1 && index < kPeriods ? periods[index] : periods[0];
}

bool CSmsPeriod::validIndex(int32_t index, const char* caller) {
    if (index >= 0 && index < kPeriods) return true;
    logError("[%s] period index %d is outside 0..4; refused.\r\n", caller, index);
    return false;
}

bool CSmsPeriod::setOpen(int32_t index, bool value) {
    // The && stops at a bad index, so the array is never touched with it; the two time setters
    // below rely on the same order.
    return validIndex(index, "CSmsPeriod::setOpen") && periods[index].setOpen(value);
}

bool CSmsPeriod::setStartTime(int32_t index, int32_t value) {
    return validIndex(index, "CSmsPeriod::setStartTime") && periods[index].setStartTime(value);
}

bool CSmsPeriod::setEndTime(int32_t index, int32_t value) {
    return validIndex(index, "CSmsPeriod::setEndTime") && periods[index].setEndTime(value);
}

void CSmsPeriod::clearChanged() {
    for (COnePeriod& p : periods) p.changed = 0;
}

bool CSmsPeriod::anyChanged() const {
    for (const COnePeriod& p : periods)
        if (p.changed != 0) return true;
    return false;
}

bool CSmsPeriod::applyPeriodList(const uint8_t* entries, uint32_t count) {
    // Only the pointer is tested; the caller must make sure that count * 11 bytes are readable.
    if (entries == nullptr) return false;
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * kListEntryBytes;
        // A bad index does not end the list: its three setters each refuse and log, and the next
        // entry is still applied.
        const int32_t index = e[0];
        // Every setter runs, whatever the ones before answered.
        const bool a = setOpen(index, e[1] != 0);
        // Start lies in bytes 2 to 5 and end in bytes 6 to 9; byte 10 is skipped by the stride.
        const bool b = setStartTime(index, static_cast<int32_t>(vexel::netio::getLE32(e + 2)));
        const bool c = setEndTime(index, static_cast<int32_t>(vexel::netio::getLE32(e + 6)));
        any = any || a || b || c;
    }
    return any;
}

// --- the personal card -------------------------------------------------------------

void CPersonalInfo::reset() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// These three setters leave the card's changed flag alone, so a new id, role id or area by itself
// is not seen by CSmsSetup::isChanged().
bool CPersonalInfo::setID(int32_t value) { return setValue(id, value); }
bool CPersonalInfo::setRoleID(int32_t value) { return setValue(roleId, value); }
bool CPersonalInfo::setArea(int32_t value) { return setValue(area, value); }

std::string CPersonalInfo::getPhoneNumber() const { return getText(phone, kPhoneBytes); }
// setText receives the flag by reference and sets it only when the stored bytes really differ.
bool CPersonalInfo::setPhoneNumber(const char* text) { return setText(phone, kPhoneBytes, text, changed); }
std::string CPersonalInfo::getSelfIntroduce() const { return getText(intro, kIntroBytes); }
bool CPersonalInfo::setSelfIntroduce(const char* text) { return setText(intro, kIntroBytes, text, changed); }

bool CPersonalInfo::setOpenSMS(bool value) {
    const uint8_t wanted = value ? 1 : 0;
    if (openSms == wanted) return false;
    openSms = wanted;
    changed = 1;
    return true;
}

// --- a friend's card and windows ---------------------------------------------------

void CSmsInfoToFriend::reset() {
    _personalInfo.reset();
    _smsPeriod.reset();
}

bool CSmsInfoToFriend::applyChange(const uint8_t* message, uint32_t length) {
    static const char* const kWhere = "CSmsInfoToFriend::applyChange";
    // The type is the byte at offset 6, so seven bytes are the least that can be examined.
    if (message == nullptr || length <= kTypeAt) {
        logError("[%s] a message of %u bytes is refused.\r\n", kWhere, length);
        return false;
    }
    const uint8_t type = message[kTypeAt];
    // Reads only when called, so each case must first check that the four value bytes, offsets 7
    // to 10, are present.
    auto value = [&] { return static_cast<int32_t>(vexel::netio::getLE32(message + kValueAt)); };
    switch (type) {
        case 1:
        case 3:
            if (length < kValueAt + 4) return refuseShort(kWhere, type, length);
            return type == 1 ? _personalInfo.setArea(value()) : _personalInfo.setOpenSMS(value() != 0);
        case 2:
            // Up to 30 bytes are taken from the message, but the setter keeps 29 and the zero.
            return _personalInfo.setPhoneNumber(updateText(message, length, CPersonalInfo::kPhoneBytes).c_str());
        case 10:
            return _personalInfo.setSelfIntroduce(updateText(message, length, CPersonalInfo::kIntroBytes).c_str());
        case 4:
            return _smsPeriod.setAllowAllTime();
        case 5:
        case 6:
        case 7: {
            // The open flag is one byte and a time is four, so type 5 needs 13 bytes and types 6
            // and 7 need 16.
            const uint32_t needed = kPeriodValueAt + (type == 5 ? 1 : 4);
            if (length < needed) return refuseShort(kWhere, type, length);
            const int32_t index = message[kPeriodAt];
            // Checking before the setters gives a single log line under this function's name.
            if (!CSmsPeriod::validIndex(index, kWhere)) return false;
            if (type == 5) return _smsPeriod.setOpen(index, message[kPeriodValueAt] != 0);
            const int32_t time = static_cast<int32_t>(vexel::netio::getLE32(message + kPeriodValueAt));
            return type == 6 ? _smsPeriod.setStartTime(index, time) : _smsPeriod.setEndTime(index, time);
        }
        // Types 8 and 9 switch the SMS flag only when this record is addressed directly;
        // CSmsSetup::applyChange takes both for its blacklist before forwarding the rest.
        case 8:
            return _personalInfo.setOpenSMS(false);
        case 9:
            return _personalInfo.setOpenSMS(true);
        default:
            return false;
    }
}

// --- templates ---------------------------------------------------------------------

bool CSmsTemplate::setID(int32_t value) { return setValue(id, value); }
std::string CSmsTemplate::getName() const { return getText(name, kNameBytes); }
bool CSmsTemplate::setName(const char* text) { return setText(name, kNameBytes, text, changed); }
std::string CSmsTemplate::getContent() const { return getText(content, kContentBytes); }
bool CSmsTemplate::setContent(const char* text) { return setText(content, kContentBytes, text, changed); }

// --- the whole setup ---------------------------------------------------------------

void CSmsSetup::reset() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    // Must follow the memset: zeroes alone would leave each window ending at minute 0 instead of
    // 1439.
    _smsInfoToFriend.reset();
}

bool CSmsSetup::addToBlacklist(int32_t playerId) {
    // Zero marks a free slot and so cannot be listed; negative ids are refused too, and a listed
    // id is not added twice.
    if (playerId <= 0 || inBlacklist(playerId)) return false;
    for (PackedField<int32_t>& slot : blacklist) {
        // The first hole is reused: with slots 12, 0, 34, adding 56 gives 12, 56, 34. When all 60
        // are taken the result is false, the same as for a duplicate.
        if (slot != 0) continue;
        slot = playerId;
        changed = 1;
        return true;
    }
    return false;
}

bool CSmsSetup::delFromBlacklist(int32_t playerId) {
    if (playerId <= 0) return false;
    for (PackedField<int32_t>& slot : blacklist) {
        if (slot != playerId) continue;
        // Leaves a hole rather than moving later ids up, so the others keep their slots. Only the
        // first match is cleared.
        slot = 0;
        changed = 1;
        return true;
    }
    return false;
}

bool CSmsSetup::inBlacklist(int32_t playerId) const {
    // Without this, 0 would match any free slot and count as listed.
    if (playerId == 0) return false;
    for (const PackedField<int32_t>& slot : blacklist)
        if (slot == playerId) return true;
    return false;
}

bool CSmsSetup::blacklistText(std::string& out) const {
    out.clear();
    for (const PackedField<int32_t>& slot : blacklist)
        if (slot > 0) out += std::to_string(slot.get()) + ",";
    // Must come before back(), which is undefined on an empty string. Otherwise the final comma
    // becomes the trailing space.
    if (out.empty()) return false;
    out.back() = ' ';
    return true;
}

bool CSmsSetup::applyBlacklistList(const uint8_t* entries, uint32_t count) {
    if (entries == nullptr) return false;
    bool result = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * kListEntryBytes;
        const int32_t playerId = static_cast<int32_t>(vexel::netio::getLE32(e + 1));
        // Overwritten on each turn: adding a new id and then the same id again returns false
        // although the list did change. The changed flag still records it.
        result = e[0] != 0 ? addToBlacklist(playerId) : delFromBlacklist(playerId);
    }
    return result;
}

bool CSmsSetup::setBlacklistBytes(const uint8_t* bytes, uint32_t length) {
    if (bytes == nullptr) return false;
    // A shorter image replaces only the leading slots: 8 bytes overwrite the first two and leave
    // the other 58. A length of 0 compares equal and returns false.
    const size_t n = std::min<size_t>(length, kBlacklistBytes);
    if (std::memcmp(blacklist, bytes, n) == 0) return false;
    std::memcpy(blacklist, bytes, n);
    changed = 1;
    return true;
}

CSmsTemplate* CSmsSetup::getSmsTemplate(int32_t index) {
    return index >= 0 && index < kTemplates ? &templates[index] : nullptr;
}

bool CSmsSetup::setTemplate(int32_t templateId, bool isName, const char* text) {
    for (CSmsTemplate& t : templates) {
        // The first template with the id wins. After a reset all ids are 0, so id 0 then addresses
        // template 0.
        if (t.id != templateId) continue;
        return isName ? t.setName(text) : t.setContent(text);
    }
    return false;
}

bool CSmsSetup::isChanged() const {
    if (changed != 0 || _smsInfoToFriend._personalInfo.changed != 0 || _smsInfoToFriend._smsPeriod.anyChanged())
        return true;
    for (const CSmsTemplate& t : templates)
        if (t.changed != 0) return true;
    return false;
}

// Has to clear every flag that isChanged() reads, or the setup would go on reporting a change
// after a save.
void CSmsSetup::clearChanged() {
    changed = 0;
    _smsInfoToFriend._personalInfo.changed = 0;
    _smsInfoToFriend._smsPeriod.clearChanged();
    for (CSmsTemplate& t : templates) t.changed = 0;
}

bool CSmsSetup::applyChange(const uint8_t* message, uint32_t length) {
    if (message != nullptr && length > kTypeAt && (message[kTypeAt] == 8 || message[kTypeAt] == 9)) {
        // Types 8 and 9 carry the player id in bytes 7 to 10, so 11 bytes are needed.
        if (length < kValueAt + 4) return refuseShort("CSmsSetup::applyChange", message[kTypeAt], length);
        const int32_t playerId = static_cast<int32_t>(vexel::netio::getLE32(message + kValueAt));
        return message[kTypeAt] == 8 ? addToBlacklist(playerId) : delFromBlacklist(playerId);
    }
    // A null message or one too short to hold a type also ends up here, and is logged and refused
    // by the friend record's own check.
    return _smsInfoToFriend.applyChange(message, length);
}

}  // namespace tarrow
