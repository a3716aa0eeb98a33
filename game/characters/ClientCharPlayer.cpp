// Another player: switches, PK timers, reputation, string properties and
// the trade permissions; the script helpers the character kinds share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Widget.h"
#include "game/app/GameTables.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/Clock.h"

using vexel::kernel::guardedLuaCall;
using vexel::kernel::logError;

namespace game {

bool pushScriptFunction(lua_State* L, const char* table, const char* field, bool log) {
    // Characters call their scripts for every record and state change: the
    // usual case stays on the stack, with no references and no texts made.
    lua_getglobal(L, table);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, field);
        if (lua_isfunction(L, -1)) {
            lua_remove(L, -2);
            return true;
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (!log) return false;
    // A missing table or function: the checks below give the log line.
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    luabind::object owner = lua->getGlobal()[table];
    if (!lua->checkType(owner, LUA_TTABLE, log, table)) return false;
    luabind::object function = owner[field];
    const std::string label = std::string(table) + "." + field;
    if (!lua->checkType(function, LUA_TFUNCTION, log, label.c_str())) return false;
    function.push(L);
    return true;
}

void pushScriptCharacter(lua_State* L, CClientCharBase* character) {
    if (character == nullptr) {
        lua_pushnil(L);
        return;
    }
    // Every record and state change hands the scripts the character: the
    // object made the first time is pushed again, with nothing allocated
    // and nothing left for the collector.
    CClientCharBase::ScriptObject& object = character->scriptObject();
    if (object.ref != LUA_NOREF) {
        if (object.state == L || object.state == luabind::detail::main_thread(L)) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, object.ref);
            return;
        }
        // Only the state of its first call keeps one; another state gets
        // objects of its own each time.
        luabind::detail::push_value(L, character);
        return;
    }
    luabind::detail::push_value(L, character);
    lua_pushvalue(L, -1);
    object.ref = luaL_ref(L, LUA_REGISTRYINDEX);
    object.state = luabind::detail::main_thread(L);
}

void callScriptForResult(lua_State* L, int argCount) {
    if (lua_pcall(L, argCount, 1, 0) != 0) throw std::runtime_error("script error");
}

}  // namespace game

CClientCharBase::ScriptObject::~ScriptObject() {
    if (ref == LUA_NOREF || ref == LUA_REFNIL || state == nullptr) return;
    // The Lua state stays open until the process ends, so the reference is
    // still there to drop. An object a script kept stops converting to the
    // character: a call through it is a Lua error, not a call on freed
    // memory.
    const int top = lua_gettop(state);
    if (lua_checkstack(state, 3)) {
        lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
        if (luabind::detail::instance* inst = luabind::detail::get_instance(state, -1)) {
            inst->watched = true;
            inst->alive.reset();
        }
    }
    lua_settop(state, top);
    luaL_unref(state, LUA_REGISTRYINDEX, ref);
}

namespace {

// The first of three consecutive switch bits that is set, as 1 to 3.
int32_t switchTier(uint64_t switches, int firstBit) {
    for (int i = 0; i < 3; ++i)
        if ((switches >> (firstBit + i)) & 1u) return i + 1;
    return 0;
}

uint32_t tickSeconds() { return platform::tickCount() / 1000u; }

// The state/action table's action for a trade, and its stall state.
constexpr int32_t kTradeAction = 5;
constexpr int32_t kStallState = 4;
// The scripts' custom events of a stall opened and closed (with the
// keeper's object id).
constexpr uint32_t kStallOpenedEvent = 18;
constexpr uint32_t kStallClosedEvent = 19;

}  // namespace

void CClientCharBase::refreshPkFlag() {
    setPkFlag((charType_ == CHARTYPE_PLAYER || charType_ == CHARTYPE_USER) &&
              static_cast<const CClientCharPlayer*>(this)->isHavePkBuf());
}

void CClientCharBase::setPkFlag(bool on) {
    const uint8_t flag = on ? 1 : 0;
    if (flag == pkFlag_) return;
    pkFlag_ = flag;
    // The "pk" glow of the embedded gems follows the flag.
    changeEmbedEffect();
}

void CClientCharPlayer::setSwitches(uint64_t value) {
    switches_ = value;
    const CClientCharUser* user = worldUser();
    if (user == nullptr || user->DBID() != dbid_) return;
    CDlgEquip::applySwitchWords(value);
}

int32_t CClientCharPlayer::getDrivePetSwitch() const { return switchTier(switches_, 34); }

int32_t CClientCharPlayer::getExplorePetSwitch() const { return switchTier(switches_, 37); }

bool CClientCharPlayer::getRecruitChairmanTipSwitch() const { return ((switches_ >> 40) & 1u) != 0; }

void CClientCharPlayer::setPkTimer(int32_t index, uint32_t endSeconds, bool permanent) {
    if (index < 0 || index > 1) {
        logError("[CClientCharPlayer::setPkTimer] timer %d does not exist.\r\n", index);
        return;
    }
    pkTimers_[index].endSeconds = endSeconds;
    pkTimers_[index].permanent = permanent ? 1 : 0;
}

void CClientCharPlayer::setPkSecondsLeft(const uint64_t secondsLeft[2]) {
    // One reading of the clock sets the timers and the flag they give.
    const uint64_t now = tickSeconds();
    for (int32_t i = 0; i < 2; ++i) {
        const uint64_t end = secondsLeft[i] > UINT32_MAX - now ? UINT32_MAX : now + secondsLeft[i];
        setPkTimer(i, static_cast<uint32_t>(end), false);
    }
    setPkFlag(pkBufAt(static_cast<uint32_t>(now)));
}

bool CClientCharPlayer::isHavePkBuf() const { return pkBufAt(tickSeconds()); }

bool CClientCharPlayer::pkBufAt(uint32_t now) const {
    for (const PkTimer& timer : pkTimers_)
        if (timer.permanent != 0 || now < timer.endSeconds) return true;
    return false;
}

int32_t CClientCharPlayer::reputationRedValue() {
    static const int32_t value = [] {
        const int32_t read = std::atoi(g_StringRes.GetString("REPUTATION_RED_VALUE"));
        return read != 0 ? read : -250;
    }();
    return value;
}

bool CClientCharPlayer::isReputationRed() const { return reputation_ < reputationRedValue(); }

void CClientCharPlayer::setReputation(int32_t value) {
    const int32_t old = reputation_ == kReputationUnknown ? value : reputation_;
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
    if (code < 0 || code >= 128) return;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > kPropertyTextMax) {
        // "The string's length is wrong."
        logError("[CClientCharPlayer::setProperty](string): "
                 "\xD7\xD6\xB7\xFB\xB4\xAE\xB3\xA4\xB6\xC8\xB4\xED\xCE\xF3\xA3\xA1\r\n");
        return;
    }
    char* target = code == '7' ? property55_ : code == '8' ? property56_ : nullptr;
    if (target == nullptr) {
        // "Wrong property type."
        logError("[CClientCharPlayer::setProperty](string): "
                 "\xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD \r\n");
        return;
    }
    std::memcpy(target, text != nullptr ? text : "", length);
    target[length] = '\0';
}

bool CClientCharPlayer::stringPropertiesFit(const uint8_t* message, uint32_t length, const char* caller) {
    constexpr uint32_t kHeader = 2 + 8 + 1;
    if (message == nullptr || length < kHeader) {
        logError("[%s] the record (%u bytes) is shorter than its header.\r\n", caller, length);
        return false;
    }
    const uint32_t count = message[10];
    uint32_t at = kHeader;
    for (uint32_t i = 0; i < count; ++i) {
        if (length - at < 2 || length - at - 2 < message[at + 1]) {
            logError("[%s] entry %u of %u runs past the record (%u bytes).\r\n", caller, i, count, length);
            return false;
        }
        at += 2u + message[at + 1];
    }
    return true;
}

bool CClientCharPlayer::setStringProperties(const uint8_t* message, uint32_t length) {
    if (!stringPropertiesFit(message, length, "CClientCharPlayer::setStringProperties")) return false;
    const uint32_t count = message[10];
    uint32_t at = 2 + 8 + 1;
    for (uint32_t i = 0; i < count; ++i) {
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

// ---------------------------------------------------------------- stall

void CClientCharBase::setStall(const char* name) {
    if (name != nullptr) {
        setState(kStallState);
        setStallName(name);
        stopMove();
        MountPetRide(false);
    } else {
        setState(1);
        setStallName(nullptr);
        MountPetRide(true);
        setAction(0, false);
    }
    refreshStallMarks();
}

void CClientCharBase::setStallName(const char* text) {
    vexel::kernel::ScriptEventMgr& events = vexel::kernel::ScriptEventMgr::getInstance();
    const auto key = static_cast<int32_t>(mpid_.Key), index = static_cast<int32_t>(mpid_.Index);
    if (text != nullptr) {
        stallText_ = text;
        if (!stallSign_) {
            char widgetName[48];
            std::snprintf(widgetName, sizeof widgetName, "char%u.stallsign", serial_);
            stallSign_ = vexel::utils::AutoRef<vexel::engine::Widget>(vexel::engine::GUIManager::getInstance()->createWidget(
                "button", widgetName, "", nullptr, vexel::engine::GuiRect{footX_ - 50, headY_, 100, 20}, 0));
        }
        if (stallSign_) stallSign_->setText(text);
        updateHeadText();
        Cosplay(kStallLook, true);
        events.postCustomEvent(kStallOpenedEvent, key, index);
    } else {
        stallText_.clear();
        if (stallSign_) {
            if (auto* manager = vexel::engine::GUIManager::peekInstance()) manager->destroyWidget(stallSign_.get());
            stallSign_ = {};
        }
        updateHeadText();
        Cosplay(0, true);
        events.postCustomEvent(kStallClosedEvent, key, index);
    }
}
