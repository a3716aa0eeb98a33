// Another player: switches, PK timers, reputation, string properties and
// the trade permissions; the script helpers the character kinds share.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "game/app/GameSeams.h"
#include "game/app/MyView.h"
#include "game/app/characters/CharScript.h"
#include "game/app/characters/ClientCharBase.h"
#include "game/app/data/GameClock.h"
#include "game/app/data/StringRes.h"
#include "game/app/world/Game.h"
#include "kernel/Log.h"
#include "kernel/LuaManager.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;

namespace game {

// Both type checks come before the push, so after false this function has put no function on the
// stack and the caller must not push arguments. After true the function lies on top, ready for
// them. The label joins both names, for example Player.onReputationChanged, so a log line can name
// the field.
bool pushScriptFunction(lua_State* L, const char* table, const char* field, bool log) {
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    luabind::object owner = lua->getGlobal()[table];
    if (!lua->checkType(owner, LUA_TTABLE, log, table)) return false;
    luabind::object function = owner[field];
    const std::string label = std::string(table) + "." + field;
    if (!lua->checkType(function, LUA_TFUNCTION, log, label.c_str())) return false;
    function.push(L);
    return true;
}

void pushScriptCharacter(lua_State* L, CClientCharBase* character) { luabind::detail::push_value(L, character); }

// argCount must equal the number of values pushed after the function, or the call takes the wrong
// stack slot as its function. On success Lua replaces the function and its arguments with exactly
// one result, nil when the script returns nothing.
void callScriptForResult(lua_State* L, int argCount) {
    if (lua_pcall(L, argCount, 1, 0) != 0) throw std::runtime_error("script error");
}

}  // namespace game

namespace {

// The first of three consecutive switch bits that is set, as 1 to 3.
int32_t switchTier(uint64_t switches, int firstBit) {
    // The lowest set bit wins: with firstBit 34 and both bits 35 and 36 set, the answer is 2.
    for (int i = 0; i < 3; ++i)
        if ((switches >> (firstBit + i)) & 1u) return i + 1;
    return 0;
}

// The division drops the fraction, so 1999 ticks give 1.
uint32_t tickSeconds() { return platform::tickCount() / 1000u; }

// The state/action table's action for a trade.
constexpr int32_t kTradeAction = 5;

}  // namespace

void CClientCharBase::refreshPkFlag() {
    // The type test must stay in front of the cast: isHavePkBuf reads pkTimers_, which a character
    // of another kind does not have.
    const bool pk = (charType_ == CHARTYPE_PLAYER || charType_ == CHARTYPE_USER) &&
                    static_cast<const CClientCharPlayer*>(this)->isHavePkBuf();
    const uint8_t flag = pk ? 1 : 0;
    if (flag == pkFlag_) return;
    pkFlag_ = flag;
    // The "pk" glow of the embedded gems follows the flag; the glows are
    // recomputed with the equipment dressing.
}

// The bits are stored first, so they are kept for each player, whether or not the equipment seam
// is filled. Only when the database id matches the world's own user are they passed on as well.
void CClientCharPlayer::setSwitches(uint64_t value) {
    switches_ = value;
    const CClientCharUser* user = worldUser();
    if (user == nullptr || user->DBID() != dbid_) return;
    game::GameSeams& seams = game::gameSeams();
    if (seams.equipSetSwitches != nullptr)
        seams.equipSetSwitches(value);
    else
        game::reportEmptySeam("equipSetSwitches");
}

// Covers bits 34 to 36, directly below the explore pet's bits 37 to 39, so neither range can grow
// without overlapping its neighbour.
int32_t CClientCharPlayer::getDrivePetSwitch() const { return switchTier(switches_, 34); }

int32_t CClientCharPlayer::getExplorePetSwitch() const { return switchTier(switches_, 37); }

bool CClientCharPlayer::getRecruitChairmanTipSwitch() const { return ((switches_ >> 40) & 1u) != 0; }

// Only stores the timer. pkFlag_ keeps its old value until refreshPkFlag runs again.
void CClientCharPlayer::setPkTimer(int32_t index, uint32_t endSeconds, bool permanent) {
    if (index < 0 || index > 1) {
        logError("[CClientCharPlayer::setPkTimer] timer %d does not exist.\r\n", index);
        return;
    }
    // The end is compared with tickSeconds, so it must be a time on that same clock, in seconds,
    // not a duration.
    pkTimers_[index].endSeconds = endSeconds;
    pkTimers_[index].permanent = permanent ? 1 : 0;
}

// A timed entry ends when the clock reaches its end: with endSeconds 120, tick 119999 counts as
// second 119 and still holds, while tick 120000 does not. A permanent timer ignores its end.
bool CClientCharPlayer::isHavePkBuf() const {
    const uint32_t now = tickSeconds();
    for (const PkTimer& timer : pkTimers_)
        if (timer.permanent != 0 || now < timer.endSeconds) return true;
    return false;
}

int32_t CClientCharPlayer::reputationRedValue() {
    // Read once, on the first call, and then kept for the rest of the run, so the string table
    // must be loaded before that. atoi gives 0 for text that is not a number, which selects -250;
    // a configured 0 does the same.
    static const int32_t value = [] {
        const int32_t read = std::atoi(g_StringRes.GetString("REPUTATION_RED_VALUE"));
        return read != 0 ? read : -250;
    }();
    return value;
}

// The threshold itself is not red: with -250, a reputation of -251 is red and -250 is not.
bool CClientCharPlayer::isReputationRed() const { return reputation_ < reputationRedValue(); }

void CClientCharPlayer::setReputation(int32_t value) {
    // The first known value is reported as both old and new, so the script does not see a jump
    // from the unknown marker.
    const int32_t old = reputation_ == kReputationUnknown ? value : reputation_;
    // Stored before the head text and the script run, so both find the new value on the character.
    reputation_ = value;
    updateHeadText();
    guardedLuaCall("[CClientCharPlayer::setReputation]", [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "Player", "onReputationChanged", false)) return;
        game::pushScriptCharacter(L, this);
        lua_pushnumber(L, old);
        lua_pushnumber(L, value);
        game::callScriptForResult(L, 3);
    });
}

bool CClientCharPlayer::canItemTrade(int32_t index) {
    return guardedLuaCall("CClientCharPlayer::canItemTrade", false, [&](lua_State* L) {
        if (!game::pushScriptFunction(L, "CallBack", "canItemTrade", true)) return false;
        game::pushScriptCharacter(L, this);
        lua_pushnumber(L, index);
        game::callScriptForResult(L, 2);
        // lua_toboolean takes every value except nil and false as true, even 0, so a script that
        // answers with another type is refused here instead of allowing the trade.
        if (lua_type(L, -1) != LUA_TBOOLEAN) {
            logError("[CClientCharPlayer::canItemTrade] CallBack.canItemTrade answered a %s.\r\n",
                     luaL_typename(L, -1));
            return false;
        }
        return lua_toboolean(L, -1) != 0;
    });
}

bool CClientCharPlayer::canTrade() const {
    return StateActionTable::getInstance().isAllowed(StateActionTable::kKind, getState(), kTradeAction) != 0;
}

void CClientCharPlayer::setProperty(int32_t code, const char* text) {
    // Codes outside this range are dropped without a log line, while unknown codes inside it are
    // logged below.
    if (code < 0 || code >= 128) return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > kPropertyTextMax) {
        // "The string's length is wrong."
        logError("[CClientCharPlayer::setProperty](string): "
                 "\xD7\xD6\xB7\xFB\xB4\xAE\xB3\xA4\xB6\xC8\xB4\xED\xCE\xF3\xA3\xA1\r\n");
        return;
    }
    // The codes are the characters '7' and '8', that is 55 and 56, not the numbers 7 and 8.
    char* target = code == '7' ? property55_ : code == '8' ? property56_ : nullptr;
    if (target == nullptr) {
        // "Wrong property type."
        logError("[CClientCharPlayer::setProperty](string): "
                 "\xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD \r\n");
        return;
    }
    // A null text has length 0, so it clears the property just as an empty one does.
    std::memcpy(target, text != nullptr ? text : "", length);
    target[length] = '\0';
}

// The record holds 2 bytes, the 8-byte player id and a count at offset 10, then entries of one
// code byte, one length byte and the text. Entries are applied as they are read, so those before a
// broken one stay in effect when false is returned.
bool CClientCharPlayer::setStringProperties(const uint8_t* message, uint32_t length) {
    constexpr uint32_t kHeader = 2 + 8 + 1;
    if (message == nullptr || length < kHeader) {
        logError("[CClientCharPlayer::setStringProperties] the record (%u bytes) is shorter than its header.\r\n",
                 length);
        return false;
    }
    const uint32_t count = message[10];
    uint32_t at = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        // at never exceeds length, so the unsigned subtraction cannot wrap, and the length byte is
        // read only once two bytes are known to remain. With length 16 and at 11, five bytes
        // remain and a text of up to three fits.
        if (length - at < 2 || length - at - 2 < message[at + 1]) {
            logError("[CClientCharPlayer::setStringProperties] entry %u of %u runs past the record (%u bytes).\r\n",
                     i, count, length);
            return false;
        }
        const uint8_t code = message[at];
        const uint8_t size = message[at + 1];
        // A u8 length never reaches the copy's 1023-byte bound.
        char text[1024];
        std::memcpy(text, message + at + 2, size);
        text[size] = '\0';
        setProperty(code, text);
        at += 2u + size;
    }
    return true;
}

// ---------------------------------------------------------------- message 370

namespace {

// The string properties of a player in view: the own player's go to its
// player data, another player's to the character. 0 handled, -1 refused.
int32_t onPlayerPropertyString(void* /*world*/, vexel::netio::NetInfo* /*connection*/, const uint8_t* message,
                               uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    // Ten bytes cover only the id; the count byte after it is checked by setStringProperties.
    if (message == nullptr || size < 10) {
        logError("[CGame::OnA2CPlayerPropertyString] the record (%u bytes) has no player id.\r\n", size);
        return -1;
    }
    game::GameSeams& seams = game::gameSeams();
    if (seams.findPlayer == nullptr) return game::reportEmptySeam("findPlayer") ? 0 : -1;
    const vexel::kernel::rvMPID id(vexel::netio::getLE32(message + 2), vexel::netio::getLE32(message + 6));
    CClientCharBase* found = seams.findPlayer(id);
    if (found == nullptr) return -1;
    if (found->GetCharType() == CHARTYPE_USER) {
        if (seams.ownStringProperties != nullptr)
            seams.ownStringProperties(message, size);
        else
            game::reportEmptySeam("ownStringProperties");
        return 0;
    }
    // The cast below is valid only for a player, so any other kind of character is refused first.
    if (found->GetCharType() != CHARTYPE_PLAYER) return -1;
    static_cast<CClientCharPlayer*>(found)->setStringProperties(message, size);
    return 0;
}

void* shownWorld() {
    MyView* view = peekTheView();
    return view != nullptr ? static_cast<void*>(view->peekGame()) : nullptr;
}

// The initialiser fills the consumer slot during static initialisation, so no other code has to
// call it; the bool only gives the lambda a place to run.
const bool g_propertyStringConsumer = [] {
    game::gameSeams().msgConsumers[370] = {&shownWorld, &onPlayerPropertyString};
    return true;
}();

}  // namespace
