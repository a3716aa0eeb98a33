/*
 * Expands the bar codes of mission texts into UTF-16 rich text, and strips option marks from
 * texts. TransformStr widens its input and hands it to scan, which copies plain units and passes
 * each code to include or dispatch; these read the code's number with GetID and draw on the
 * mission table, the scripts or the caller's facts. All output goes through put into one fixed
 * buffer, so a result lasts until the next transform. CMissionTextBuf works apart from this:
 * setText stores a text and strip returns it without its bars.
 */
#include "game/data/MissionText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <tinyxml.h>

#include "basic/font/FontApi.h"
#include "game/data/TableXml.h"
#include "game/data/XmlValues.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;

CStringTransform g_StringTransform;

namespace {

// Starts a code and also closes its number, as in "|c3|".
constexpr char16_t kBar = u'|';

// The rich text's colour markup of the eight colour codes.
constexpr const char* kColours[8] = {"\\c7BBFDB", "\\cff00ff", "\\cff0000", "\\c00ff00",
                                     "\\cff8000", "\\c00ffff", "\\cff8080", "\\cf3f000"};

size_t unitLength(const char16_t* text) { return std::char_traits<char16_t>::length(text); }

// Copies text into a fixed buffer, cut to fit with its terminator.
template <size_t N>
void copyCut(char16_t (&buffer)[N], const char16_t* text) {
    // One unit is kept for the terminator: "abcdef" in a buffer of 4 becomes "abc".
    const size_t length = std::min(unitLength(text), N - 1);
    std::copy(text, text + length, buffer);
    buffer[length] = 0;
}

// Code page 936 text as UTF-16 of any length.
std::u16string toWide(const char* text, size_t length) {
    // Code page 936 yields no more units than bytes; the extra one leaves room for a terminator.
    std::u16string wide(length + 1, u'\0');
    const int32_t units = vexel::basic::vxFont_MultiByteToWideChar(text, wide.data(), static_cast<int32_t>(length),
                                                                  static_cast<int32_t>(wide.size()));
    // The clamp turns a negative result into an empty string; cast directly, it would be a huge
    // size. The resize also drops the spare unit.
    wide.resize(static_cast<size_t>(std::clamp<int32_t>(units, 0, static_cast<int32_t>(length))));
    return wide;
}

bool isSpace(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

}  // namespace

// ---- the number scanner ----

int32_t CStringTransform::GetID(const char16_t*& position) {
    // A decimal number as "%d" reads it: blanks, a sign, digits.
    const char16_t* p = position;
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
    // Without digits the position stays where it was, so the caller goes on with the same unit. A
    // null position, in contrast, tells it to stop.
    if (*p < u'0' || *p > u'9') return -1;
    // Unsigned, so an overlong number wraps instead of overflowing: 4294967297 gives 1.
    uint32_t value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) value = value * 10u + static_cast<uint32_t>(*p - u'0');
    while (*p != 0 && *p != kBar) ++p;
    // Whatever stood between the digits and the bar was skipped, so "12ab|" reads as 12.
    if (*p != kBar) {
        logError("[CStringTransform::GetID]: Can't find '|'! \r\n");
        position = nullptr;
        return -1;
    }
    position = p + 1;
    // Negating while still unsigned keeps -2147483648 free of signed overflow.
    return static_cast<int32_t>(negative ? 0u - value : value);
}

// ---- mission texts ----

void CStringTransform::parseMissionStrings(const std::string& bytes) {
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = game::tableRoot(document, "misres", "CStringTransform::loadMissionStrings",
                                               "no root item. ", game::configFile("missionstr.xml"));
    if (root == nullptr) return;
    int32_t id = 0;  // an element without its id takes the one before
    for (const TiXmlElement* e = root->FirstChildElement("mis"); e != nullptr; e = e->NextSiblingElement("mis")) {
        game::xmlInt(e, "id", id);
        const char* text = e->Attribute("str");
        // The id has been taken over by now, so even an element without text passes it on to the
        // next.
        if (text == nullptr) continue;
        // The first text of an id stays.
        texts_.try_emplace(id, vexel::basic::vxFont_ToWide(text, 0, true));
    }
}

// A failed load leaves the table empty, and getMissionString will try again at its next call.
void CStringTransform::loadMissionStrings() {
    const std::string path = game::configFile("missionstr.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[CStringTransform::loadMissionStrings]Create failed, open %s failed\n", path.c_str());
        return;
    }
    parseMissionStrings(bytes);
}

// Does not return null: an unknown id yields a message naming it. That message lives in missing_,
// so the next unknown id overwrites it.
const char16_t* CStringTransform::getMissionString(int32_t id) {
    if (texts_.empty()) loadMissionStrings();
    auto it = texts_.find(id);
    if (it != texts_.end()) return it->second.c_str();
    char text[48];
    std::snprintf(text, sizeof(text), "Can't find string:ID=%d ", id);
    missing_.assign(text, text + std::strlen(text));
    return missing_.c_str();
}

const char16_t* CStringTransform::getStrFromLua(int32_t id) {
    return vexel::kernel::guardedLuaCall(
        "[CStringTransform::getStrFromLua]", static_cast<const char16_t*>(nullptr),
        [&](lua_State* L) -> const char16_t* {
            // The scripts spell the table this way.
            lua_getglobal(L, "StringTransfrom");
            if (!lua_istable(L, -1)) return nullptr;
            lua_getfield(L, -1, "getString");
            if (!lua_isfunction(L, -1)) return nullptr;
            lua_pushnumber(L, id);
            if (lua_pcall(L, 1, 1, 0) != 0) {
                vexel::kernel::logLuaCallError(L, "[CStringTransform::getStrFromLua]");
                return nullptr;
            }
            // Tests the exact type, so a number returned by the script is refused, though Lua
            // would convert it.
            if (lua_type(L, -1) != LUA_TSTRING) return nullptr;
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // Copied into a member because Lua may free its string once it leaves the stack. The
            // next call replaces the copy.
            fromLua_ = toWide(text, length);
            return fromLua_.c_str();
        });
}

// ---- the transform ----

void CStringTransform::put(char16_t unit) {
    // The last unit is the terminator's.
    if (written_ + 1 < kOutputUnits) output_[written_++] = unit;
}

void CStringTransform::put(const char16_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) put(text[i]);
}

void CStringTransform::put(const char16_t* text) { put(text, unitLength(text)); }

void CStringTransform::putAscii(const char* text) {
    // The step through unsigned char keeps bytes above 127 from being sign-extended.
    for (; *text != 0; ++text) put(static_cast<char16_t>(static_cast<unsigned char>(*text)));
}

const char16_t* CStringTransform::include(const char16_t* position) {
    const int32_t id = GetID(position);
    if (position == nullptr) return nullptr;
    // The copy is needed: a code inside the included text may look up an unknown id and rewrite
    // missing_, which the scan could otherwise be reading.
    copyCut(include_, getMissionString(id));
    // Scanned as included, so a "|p" inside is not followed. This limits nesting to one level and
    // keeps include_ from being overwritten while it is read.
    if (include_[0] != 0) scan(include_, true);
    return position;
}

const char16_t* CStringTransform::dispatch(const char16_t* position) {
    const char16_t letter = *position;
    switch (letter) {
        case u'a': case u'c': case u'g': case u'l': case u'n': case u's':
            break;
        default:
            // Not a code: the bar stays and the letter is ordinary text.
            put(kBar);
            // The position still points at the letter, so scan prints it next. After a bar at the
            // very end it points at the terminator, and scan stops.
            return position;
    }
    ++position;
    const int32_t id = GetID(position);
    if (position == nullptr) return nullptr;
    char number[24];
    switch (letter) {
        case u'a': {
            // With the text "her|his", sex 2 gets "her" and any other value "his". The chosen part
            // is put as it stands, without expanding codes in it.
            copyCut(short_, getMissionString(id));
            const char16_t* bar = std::char_traits<char16_t>::find(short_, unitLength(short_), kBar);
            // A text without its separating bar is both wordings.
            if (bar == nullptr) {
                put(short_);
            } else if (facts_->playerSex() == 2) {
                put(short_, static_cast<size_t>(bar - short_));
            } else {
                put(bar + 1);
            }
            break;
        }
        case u'c':
            // Numbers outside the table, including the -1 of a missing number, put nothing.
            if (id >= 0 && id < 8) putAscii(kColours[id]);
            break;
        case u'g': {
            int32_t gold = 0;
            if (id == 0) {
                gold = facts_->questDialogGold();
            } else if (id > 100) {
                // The number packs two values: 305 asks for (3, 5) and 1234 for (12, 34).
                gold = facts_->questStepGold(id / 100, id % 100);
            } else {
                break;  // 1 to 100, and negative numbers: no gold
            }
            std::snprintf(number, sizeof(number), "%d", gold);
            putAscii(number);
            break;
        }
        case u'l':
            if (const char16_t* text = getStrFromLua(id)) put(text);
            break;
        case u'n':
            // Number 0 stands for the player's name, which puts nothing when it is null; other
            // numbers are text ids.
            if (id != 0) {
                copyCut(short_, getMissionString(id));
                put(short_);
            } else if (const std::string* name = facts_->playerName()) {
                put(toWide(name->c_str(), name->size()).c_str());
            }
            break;
        case u's': {
            // The text up to the next bar is wrapped: "|s12|Sword|" becomes "[#12]Sword[#]". If
            // that bar is missing, the rest of the text is wrapped and the mark is still closed.
            std::snprintf(number, sizeof(number), "[#%d]", id);
            putAscii(number);
            while (*position != 0 && *position != kBar) put(*position++);
            putAscii("[#]");
            if (*position == kBar) ++position;
            break;
        }
    }
    return position;
}

// A code whose number has no closing bar makes p null, which drops the rest of this text but keeps
// what was written. Within an included text that ends just the included part; the outer scan goes
// on.
void CStringTransform::scan(const char16_t* text, bool included) {
    const char16_t* p = text;
    while (p != nullptr && *p != 0) {
        if (*p != kBar) {
            put(*p++);
        } else if (p[1] == u'p' && !included) {
            p = include(p + 2);
        } else {
            p = dispatch(p + 1);
        }
    }
}

const char16_t* CStringTransform::TransformStr(const char* text, const MissionTextFacts& facts) {
    std::fill(std::begin(output_), std::end(output_), u'\0');
    written_ = 0;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    // The limit counts bytes before conversion. An empty, null or overlong text returns the
    // cleared buffer, an empty string.
    if (length < 1 || length > kMaxInputBytes) {
        logError("[CStringTransform::TransformStr]: transform string error! \r\n");
        return output_;
    }
    const std::u16string wide = toWide(text, length);
    facts_ = &facts;
    scan(wide.c_str(), false);
    // The facts belong to the caller and are used only during the scan, so the pointer is not
    // kept.
    facts_ = nullptr;
    output_[written_] = 0;
    return output_;
}

// ---- stripping ----

void CMissionTextBuf::clear() {
    std::fill(std::begin(text_), std::end(text_), u'\0');
    std::fill(std::begin(stripped_), std::end(stripped_), u'\0');
    read_ = nullptr;
    write_ = nullptr;
}

void CMissionTextBuf::setText(const char16_t* text) {
    std::fill(text_, text_ + kUnits / 2, u'\0');
    // Null is stored as an empty text, and a long one is cut to the buffer.
    copyCut(text_, text != nullptr ? text : u"");
    read_ = text_;
}

const char16_t* CMissionTextBuf::strip() {
    std::fill(stripped_, stripped_ + kUnits / 2, u'\0');
    write_ = stripped_;
    char16_t* const last = stripped_ + kUnits - 1;  // the terminator's place
    // After clear() read_ is null, but text_[0] is 0 as well, so strip returns an empty string.
    // read_ itself is not moved, so strip can be repeated.
    const char16_t* p = text_[0] != 0 ? read_ : nullptr;
    while (p != nullptr && *p != 0) {
        if (*p != kBar) {
            // Once the buffer is full, further units are dropped and the last place stays free for
            // the terminator.
            if (write_ < last) *write_++ = *p;
            ++p;
            continue;
        }
        ++p;  // the bar is dropped
        // For other letters just the bars go: "|c3|x" becomes "c3x".
        if (*p != u'o') continue;
        // An option mark: its letter, number and closing bar go too; a
        // mark numbered 0 ends the text.
        ++p;
        // GetID moves p past the closing bar, so "Hi|o2|Yes|o0|tail" gives "HiYes". If that bar is
        // missing p becomes null and the loop ends too.
        if (CStringTransform::GetID(p) == 0) break;
    }
    *write_ = 0;
    return stripped_;
}
