// The own player's property record: the property messages that change it
// one value at a time, and everything that mirrors it (the own character,
// its script data, the texts of the equipment page, the portrait).
#include <algorithm>
#include <cinttypes>
#include <optional>
#include <cstdio>
#include <cstring>

#include "engine/gui/controls/ScrollBar.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/GameClock.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Time.h"

using namespace vexel::engine;
using game::items::le32;
using vexel::kernel::logError;
using vexel::kernel::rvMPID;
using game::items::findPlayer;
using game::items::isOwnId;

namespace {

constexpr uint32_t kClientEventLevelUp = 2;
constexpr int32_t kExpEffect = 157;
// Longer texts are refused by setStringProperty, which clears one byte more than this in the
// record's field, so the stored text always keeps its terminating zero.
constexpr size_t kStringPropertyMax = 20;
// A string property's text as the own player's record takes it: at most
// 124 bytes of it in a zeroed 125-byte buffer.
constexpr size_t kStringBuffer = 125;
// An object id fills eight bytes on the wire, read by readId as two 32-bit words. The header sizes
// of the message handlers below are built from this number, so it must agree with readId.
constexpr int32_t kIdBytes = 8;

// "[CDlgEquip::setProperty] 错误的属性" in the log's code page (CP936).
constexpr const char* kBadPropertyLine = "[CDlgEquip::setProperty] \xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4\r\n";


// The type tag is checked before the static_cast, and the own user passes as a player because its
// class derives from CClientCharPlayer. Null goes in and comes out as null, so a failed findPlayer
// can be passed straight in.
CClientCharPlayer* asPlayer(CClientCharBase* character) {
    if (character == nullptr) return nullptr;
    const CHARTYPE type = character->GetCharType();
    return type == CHARTYPE_PLAYER || type == CHARTYPE_USER ? static_cast<CClientCharPlayer*>(character) : nullptr;
}

// Gives null while there is no own character or while it is of another type, so each caller has to
// test the result before using it.
CClientCharUser* ownUser() {
    CClientCharBase* own = CDlgEquip::ownCharacter();
    return own != nullptr && own->GetCharType() == CHARTYPE_USER ? static_cast<CClientCharUser*>(own) : nullptr;
}

// The first word at p goes in first, the second at p + 4. The caller must have checked that eight
// bytes are there.
rvMPID readId(const uint8_t* p) { return rvMPID(le32(p), le32(p + 4)); }

// The script data key a property id writes, or null.
const char* scriptKey(int32_t id) {
    // setProperty stores the value under this key before its own switch runs. The keys for 25 and
    // 26 are read back there by the same spelling, so a key changed here must be changed there
    // too.
    switch (id) {
        case 5: return "_nAtk";
        case 6: return "_nDef";
        case 7: return "_nMAtk";
        case 8: return "_nMDef";
        case 9: return "_wVel";
        case 10: return "_wHit";
        case 11: return "_wDodge";
        case 12: return "_cCStrike";
        case 13: return "_cCrtAtk";
        case 14: return "_cBlock";
        case 16: return "_wStr";
        case 17: return "_wVit";
        case 18: return "_wAgi";
        case 20: return "_wInt";
        case 25: return "_nHPMax";
        case 26: return "_nMPMax";
        case 27: return "_cAtkType";
        case 28: return "_cDefType";
        case 30: return "_cLuck";
        case 31: return "_wRage";
        case 32: return "_cRaceID";
        case 35: return "_wExDmgP";
        case 36: return "_wExDmgM";
        case 37: return "_wExCure";
        case 38: return "_wSfDmgP";
        case 39: return "_wSfDmgM";
        case 40: return "_wSfCure";
        default: return nullptr;
    }
}

// Ids that setProperty logs and drops. 55 and 56 are on the list because they carry text: they are
// the character codes of '7' and '8', which setStringProperty takes. Ids 45 and 50 are not
// refused; they pass through the switch without effect. Negative ids never get here, since
// setProperty returns on them first.
bool isRefused(int32_t id) {
    switch (id) {
        case 19: case 29: case 33: case 34: case 44: case 47: case 48: case 49: case 51: case 52: case 55: case 56:
            return true;
        default:
            return id > 62;
    }
}

// A label's text is itself read as a format, so a literal percent sign
// arrives doubled; the label's own pass turns "%%" back into "%" (and
// nothing else: the texts shown here are numbers, never formats).
std::string labelPass(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        out += *p;
        // Steps over the second sign of a pair, so "20.00%%" becomes "20.00%". A single percent
        // sign is copied as it stands.
        if (p[0] == '%' && p[1] == '%') ++p;
    }
    return out;
}

void refreshSpeedBars() {
    // The test keeps a property message from touching speed bars that do not exist yet.
    if (CDlgSpeedBar::IsCreated()) CDlgSpeedBar::RefreshAll();
}

// Calls Dlg_Sta.refreshUI with no arguments and expects no result. If the table or the function is
// missing, nothing happens and nothing is logged; only an error raised inside the function reaches
// the log.
void callDlgStaRefresh() {
    vexel::kernel::guardedLuaCall("CDlgEquip::setProperty", [](lua_State* L) {
        lua_getglobal(L, "Dlg_Sta");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "refreshUI");
        if (!lua_isfunction(L, -1)) return;
        if (lua_pcall(L, 0, 0, 0) != 0) vexel::kernel::logLuaCallError(L, "CDlgEquip::setProperty");
    });
}

// A Lua global as a number; nothing when it is not one.
std::optional<int32_t> globalNumber(const char* name) {
    return vexel::kernel::guardedLuaCall("CDlgEquip::updatePetLimits", std::optional<int32_t>(),
                                         [&](lua_State* L) -> std::optional<int32_t> {
                                             lua_getglobal(L, name);
                                             // The exact type is tested because Lua would also
                                             // convert a string such as "3" to a number; such a
                                             // global counts as missing here. The conversion to
                                             // int32_t drops a fraction.
                                             if (lua_type(L, -1) != LUA_TNUMBER) return std::nullopt;
                                             return static_cast<int32_t>(lua_tonumber(L, -1));
                                         });
}

// Tier 1..3 of the first set bit among three, 0 for none.
int32_t tierOf(uint32_t word, uint32_t firstBit) {
    // The lowest bit wins when several are set. With firstBit 0x04 the tiers are 0x04, 0x08 and
    // 0x10, so the word 0x18 gives tier 2.
    for (int32_t tier = 1; tier <= 3; ++tier)
        if ((word & (firstBit << (tier - 1))) != 0) return tier;
    return 0;
}

}  // namespace

// The property ids whose script data keys are _wStr, _wVit, _wAgi and _wInt in scriptKey. The gap
// is real: 19 is a refused id, so the four cannot be computed as 16 plus an index.
const uint8_t CDlgEquip::kPointProperties[4] = {16, 17, 18, 20};

// --- texts -------------------------------------------------------------------------

Widget* CDlgEquip::control(const char* name) const { return const_cast<CDlgEquip*>(this)->GetDlgCtrl(name); }

// A control missing from the layout is skipped silently, so callers need not check for it.
void CDlgEquip::setControlText(const char* name, const char* text) const {
    if (Widget* widget = control(name)) widget->setText(text);
}

// The table is indexed by property id, so its order must follow the ids. Id 4 and ids 12 to 14
// have no control and give null, as does an id outside 0 to 15; setProperty then leaves the page's
// text alone.
Widget* CDlgEquip::propertyText(int32_t id) const {
    static const char* const names[16] = {
        "equip.statictext.str", "equip.statictext.vit",      "equip.statictext.agi",      "equip.statictext.int",
        nullptr,                "equip.statictext.atk",      "equip.statictext.def",      "equip.statictext.skillatk",
        "equip.statictext.skilldef", "equip.statictext.vel", "equip.statictext.hit",      "equip.statictext.dodge",
        nullptr,                nullptr,                     nullptr,                     "equip.statictext.addpoint"};
    if (id < 0 || id >= 16 || names[id] == nullptr) return nullptr;
    return control(names[id]);
}

void CDlgEquip::setNameText(const char* text) { setControlText("equip.label.name", text != nullptr ? text : ""); }

void CDlgEquip::showHP(int32_t hp, int32_t max) const {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", hp, max);
    setControlText("equip.statictext.hpvalue", text);
    // The cast gives null both for a missing control and for one that is not a progress bar. In
    // either case only the text is updated.
    if (auto* bar = dynamic_cast<GUI_progressbar*>(control("char.progressbar.hp"))) {
        bar->setMax(max);
        bar->setPos(hp);
    }
}

void CDlgEquip::showMP(int32_t mp, int32_t max) const {
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", mp, max);
    setControlText("equip.statictext.mpvalue", text);
    if (auto* bar = dynamic_cast<GUI_progressbar*>(control("char.progressbar.mp"))) {
        bar->setMax(max);
        bar->setPos(mp);
    }
}

// --- one property -------------------------------------------------------------------

void CDlgEquip::setProperty(int8_t id, int32_t value, const rvMPID& objectId) {
    if (id < 0) return;
    const bool own = objectId == rvMPID() || isOwnId(objectId);
    CClientCharBase* addressed = own ? ownCharacter() : findPlayer(objectId);
    if (addressed == nullptr) return;
    CClientCharUser* user = ownUser();
    if (user == nullptr) return;
    // The maxima below are read from the script data, so it has to exist before they are fetched.
    if (!user->hasDataExt()) user->getLuaUserOnline();
    // Both maxima are taken before the new value is written. They serve cases 23 and 24; cases 25
    // and 26 change a maximum and therefore read it again.
    const int32_t hpMax = user->getDataExtValue("_nHPMax");
    const int32_t mpMax = user->getDataExtValue("_nMPMax");

    if (isRefused(id)) {
        logError("%s", kBadPropertyLine);
        return;
    }
    // Runs before the switch so that the cases for 25, 26 and 31 refresh their displays with the
    // new value already stored.
    if (const char* key = scriptKey(id)) user->SetExtDataValue(key, value);
    char text[48];
    switch (id) {
        case 0: playerData_.wStr = int16_t(value); break;
        case 1: playerData_.wVit = int16_t(value); break;
        case 2: playerData_.wAgi = int16_t(value); break;
        case 3: playerData_.wInt = int16_t(value); break;
        case 4:
            playerData_.wSta = int16_t(value);
            callDlgStaRefresh();
            break;
        case 15:
            playerData_.wAddPoint = int16_t(value);
            // The point display follows after the text below.
            break;
        case 21: setLevelProperty(value, objectId, own); break;
        case 22: setExpProperty(value); break;
        case 23:
            playerData_.nHP = value;
            // The portrait is left alone for a negative value or an unknown maximum, while the
            // equipment page shows whatever came. The MP case differs in accepting a maximum of 0.
            if (value >= 0 && hpMax > 0) CDlgPortraitUser::GetInstance()->SetHP(value, hpMax);
            showHP(value, hpMax);
            break;
        case 24:
            playerData_.nMP = value;
            if (value >= 0 && mpMax >= 0) CDlgPortraitUser::GetInstance()->SetMP(value, mpMax);
            showMP(value, mpMax);
            CDlgSkill::refreshIfCreated();
            refreshSpeedBars();
            break;
        case 25: {
            // Read again, because hpMax above still holds the maximum from before this message.
            const int32_t max = user->getDataExtValue("_nHPMax");
            if (playerData_.nHP >= 1 && max >= 1) CDlgPortraitUser::GetInstance()->SetHP(int32_t(playerData_.nHP), max);
            showHP(playerData_.nHP, max);
            break;
        }
        case 26: {
            const int32_t max = user->getDataExtValue("_nMPMax");
            if (playerData_.nMP >= 1 && max >= 1) CDlgPortraitUser::GetInstance()->SetMP(int32_t(playerData_.nMP), max);
            showMP(playerData_.nMP, max);
            break;
        }
        case 31:
            CDlgSkill::refreshIfCreated();
            refreshSpeedBars();
            break;
        case 41:
            // The name field may be filled to its last byte without a terminating zero, so its
            // length is bounded by the field's size.
            user->setName(std::string(playerData_.sName, strnlen(playerData_.sName, sizeof playerData_.sName)));
            setControlText("equip.label.title", g_ItemDB != nullptr ? g_ItemDB->getTitleName(uint32_t(value)) : "");
            break;
        case 42: playerData_.cJob = uint8_t(value); break;
        case 43:
            // For another player only the character and the info card follow. The record, the
            // label and the head text further down belong to the own player.
            if (!own) {
                if (CClientCharPlayer* player = asPlayer(addressed)) player->setRebirthCount(value);
                CDlgInfoCard::followEquipmentChange();
                break;
            }
            playerData_.nRebirthTime = uint8_t(value);
            std::snprintf(text, sizeof text, "%d", value);
            setControlText("equip.label.rebirth", text);
            user->setRebirthCount(value);
            user->updateHeadText();
            break;
        // The speed arrives as a fixed-point number with eight fraction bits: 384 becomes 1.5.
        case 46: addressed->setSpeed(float(value) / 256.0f, 1); break;
        case 53:
            // The record keeps the byte for the own player only, while the displayed character
            // gets it whoever it is. refreshInfo later sends the recorded byte through here again.
            if (own) playerData_.playerByte = uint8_t(value);
            if (CClientCharPlayer* player = asPlayer(addressed)) player->setDisplayByte(uint8_t(value));
            break;
        case 54: playerData_.property54 = uint32_t(value); break;
        case 57:
            // The end is a value of the 32-bit millisecond clock; it wraps
            // like the clock and is compared by unsigned difference.
            playerData_.timeLockEnd =
                value <= 0 ? 0u : uint32_t(l3Kernel_GetTimeMs()) + uint32_t(value) * 1000u;
            // A new lock time also ends a hold. While the hold is set, isTimeLockOver answers
            // false whatever the clock says.
            playerData_.timeLockHold = 0u;
            break;
        case 58:
            if (own) {
                std::snprintf(text, sizeof text, "%d", value);
                setControlText("equip.label.RP", text);
                playerData_.nReputation = value;
                game::maps::refreshNpcDots();
            }
            if (CClientCharPlayer* player = asPlayer(addressed)) player->setReputation(value);
            break;
        case 59:
        case 60: {
            // Each id replaces one of the first two look bytes. The character takes all seven at
            // once, packed low byte first into two words, so the other bytes come from the record.
            playerData_.look[id - 59] = uint8_t(value);
            const uint8_t* look = playerData_.look;
            user->setLook(uint32_t(look[0]) | uint32_t(look[1]) << 8 | uint32_t(look[2]) << 16 | uint32_t(look[3]) << 24,
                          uint32_t(look[4]) | uint32_t(look[5]) << 8 | uint32_t(look[6]) << 16);
            user->refreshEquipPart(0, true);
            break;
        }
        case 61:
            playerData_.bFatigue = value == 1 ? 1 : 0;
            checkFatigue(false);
            break;
        case 62:
            if (value > 0) {
                // The value is the number of seconds already elapsed, turned into a start time:
                // 3600 received at second 10000 gives 6400. Zero or less leaves the stored start
                // unchanged.
                playerData_.fatigueStart = int64_t(GameClock::getInstance().getSeconds()) - value;
                checkFatigue(true);
            }
            break;
        default:
            // The script-data ids (written above) and 45, 50.
            break;
    }
    // Ids 0 to 15 have a slot in propertyText's table. This comes after the switch, so the record
    // already holds the value when the text changes.
    if (id < 16) {
        if (id >= 12 && id <= 14)
            std::snprintf(text, sizeof text, "%.2f%%%%", double(value) / 2.55);
        else
            std::snprintf(text, sizeof text, "%d", value);
        if (Widget* widget = propertyText(id)) widget->setText(labelPass(text).c_str());
    }
    // Runs after the plain number has been written to the point text, so what refreshPoints shows
    // there is not overwritten.
    if (id == 15) refreshPoints(false);
}

// For another player only the character's level changes. For the own player the old record level
// is needed twice, for the battle count and for the level-up test, so it is taken before the
// record is overwritten.
void CDlgEquip::setLevelProperty(int32_t value, const rvMPID& objectId, bool own) {
    if (!own) {
        if (CClientCharBase* player = findPlayer(objectId)) player->setLevel(value);
        return;
    }
    CClientCharUser* user = ownUser();
    const int32_t recordLevel = playerData_.Level;
    if (CGame::battleGainsPending() && value != recordLevel) {
        // Sums the level changes while battle gains are pending. setExpProperty uses the sum to
        // work out the experience gained and then resets it, so the level has to be applied before
        // the experience that goes with it.
        levelsGainedInBattle_ += value - recordLevel;
        DlgBattleResult::getInstance()->setLevelsGained(levelsGainedInBattle_);
    }
    // The hint and the script event come only for a step of exactly one level, and only while the
    // character still stands at the recorded level. Going from 10 to 11 announces; from 10 to 12,
    // or 10 again as refreshInfo sends it, does not. The test must stay ahead of setLevel below,
    // which moves the character on.
    if (value == recordLevel + 1 && user != nullptr && user->Level() == recordLevel) {
        game::ShowHintM("ROLE_LEVEL_UP", value);
        vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kClientEventLevelUp, value, 0);
    }
    playerData_.Level = int16_t(value);
    vexel::kernel::logInfo("my lv now is %d\r\n", value);
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    setControlText("equip.label.lvl", text);
    CDlgPortraitUser::GetInstance()->SetLevel(value);
    CDlgExpProgress::GetInstance()->Refresh();
    if (user != nullptr) user->setLevel(value);
    game::maps::refreshNpcDots();
    if (CDlgPet::IsShow()) CDlgPet::GetInstance()->refreshSelected();
}

// Turns the new experience total into a gain and shows it in the battle result or, outside a
// battle, as an effect on the own character.
void CDlgEquip::setExpProperty(int32_t value) {
    const bool inBattle = theBattle().isInBattle();
    // While the result window expects extra experience, the value is itself the amount to add. It
    // is not a new total, so the record and the level count stay as they are.
    if (inBattle && DlgBattleResult::IsCreated() && DlgBattleResult::getInstance()->extraExpected()) {
        DlgBattleResult::getInstance()->addExp(value);
        return;
    }
    // The total starts again within each level, so the plain difference can be negative. Going
    // from level 10 with 900 to level 12 with 50, where level 10 takes 1000 and level 11 takes
    // 1200, gives 50 - 900 + 1200 + 1000 = 1350. The loop finds levels 11 and 10 by counting down
    // from the recorded level, which must already be 12. The 64-bit type keeps the sum from
    // overflowing on the way.
    int64_t gain = int64_t(value) - playerData_.dwExp;
    // Levels gained in a battle: the experience of each level passed
    // counts into the gain.
    for (int32_t k = 1; k <= levelsGainedInBattle_; ++k) gain += g_ExpTable.getExpInfo(playerData_.Level - k).exp;
    // Reset once counted, or the next experience message would add the same levels again.
    levelsGainedInBattle_ = 0;
    if (inBattle) {
        DlgBattleResult::getInstance()->addExp(int32_t(gain));
    } else if (CClientCharBase* own = ownCharacter()) {
        own->playMagicEffect(kExpEffect, int32_t(gain), false);
    }
    playerData_.dwExp = value;
    CDlgExpProgress::GetInstance()->Refresh();
}

// Takes the two text properties, '7' and '8'. For the own player both the record and the character
// are changed; for another player only the character, if it is found.
void CDlgEquip::setStringProperty(uint8_t id, const char* text, const rvMPID& objectId) {
    if ((id & 0x80) != 0 || text == nullptr) return;
    if (std::strlen(text) > kStringPropertyMax) {
        // "字符串长度错误！"
        logError("[CDlgEquip::setProperty] \xD7\xD6\xB7\xFB\xB4\xAE\xB3\xA4\xB6\xC8\xB4\xED\xCE\xF3\xA3\xA1\r\n");
        return;
    }
    if (id != '7' && id != '8') {
        // "错误的属性类型 "
        logError("[CDlgEquip::setProperty] \xB4\xED\xCE\xF3\xB5\xC4\xCA\xF4\xD0\xD4\xC0\xE0\xD0\xCD \r\n");
        return;
    }
    if (objectId == rvMPID() || isOwnId(objectId)) {
        char* field = id == '7' ? playerData_.text55 : playerData_.text56;
        // The whole field is cleared first, so a shorter text leaves no tail of the old one. The
        // source must not be this same field, or it would be wiped before it is copied;
        // refreshInfo therefore passes copies.
        std::memset(field, 0, kStringPropertyMax + 1);
        std::memcpy(field, text, std::strlen(text));
        if (CClientCharPlayer* user = ownUser()) user->setProperty(id, text);
        return;
    }
    if (CClientCharPlayer* player = asPlayer(findPlayer(objectId))) player->setProperty(id, text);
}

// --- the messages ---------------------------------------------------------------------

bool CDlgEquip::setProperties(const uint8_t* message, uint32_t length) {
    constexpr uint32_t kHead = 2 + kIdBytes + 1;
    if (message == nullptr || game::records::refusedShort("CDlgEquip::setProperties", length, kHead)) return false;
    const uint32_t count = message[kHead - 1];
    uint32_t at = kHead;
    for (uint32_t i = 0; i < count; ++i, at += 5) {
        // The subtraction cannot wrap, because the header was checked to fit and each step moves
        // over five bytes already found to be there.
        if (length - at < 5) {
            logError("[CDlgEquip::setProperties] entry %u of %u runs past the record (%u bytes).\r\n", i, count,
                     length);
            return false;
        }
        setProperty(int8_t(message[at]), int32_t(le32(message + at + 1)), rvMPID());
    }
    return true;
}

bool CDlgEquip::setStringProperties(const uint8_t* message, uint32_t length) {
    constexpr uint32_t kHead = 2 + kIdBytes + 1;
    if (message == nullptr || game::records::refusedShort("CDlgEquip::setStringProperties", length, kHead))
        return false;
    const uint32_t count = message[kHead - 1];
    uint32_t at = kHead;
    for (uint32_t i = 0; i < count; ++i) {
        // The order of the tests matters: two bytes must be left before the size byte may be read,
        // and only then can the 2 be subtracted without wrapping.
        if (length - at < 2 || length - at - 2 < message[at + 1]) {
            logError("[CDlgEquip::setStringProperties] entry %u of %u runs past the record (%u bytes).\r\n", i, count,
                     length);
            return false;
        }
        const uint8_t code = message[at];
        const size_t size = message[at + 1];
        char text[kStringBuffer] = {};
        // Copies at most 124 bytes, which leaves the last zero of the buffer in place. The text is
        // cut only to fit; setStringProperty still judges its length against its own limit of 20.
        std::memcpy(text, message + at + 2, std::min(size, kStringBuffer - 1));
        setStringProperty(code, text, rvMPID());
        // Moves on by the size given in the message, not by the bytes copied, so a cut text does
        // not throw the following entries out of step.
        at += 2 + uint32_t(size);
    }
    return true;
}

int32_t CDlgEquip::onA2CPlayerProperty(NetInfo*, const uint8_t* record, uint32_t length) {
    constexpr uint32_t kBytes = 2 + 1 + 4 + kIdBytes;
    if (record == nullptr || game::records::refusedShort("CDlgEquip::onA2CPlayerProperty", length, kBytes))
        return game::kHandlerMalformed;
    const int8_t id = int8_t(record[2]);
    const int32_t value = int32_t(le32(record + 3));
    // The layout is the message number in bytes 0 and 1, the property id in byte 2, the value in
    // bytes 3 to 6 and the object id in bytes 7 to 14.
    setProperty(id, value, readId(record + 7));
    // setProperty does not touch memoHP_ or memoMP_, so the values refreshInfo replays through it
    // leave them as they were.
    if (id == 23) memoHP_ = value;
    if (id == 24) memoMP_ = value;
    return game::kHandlerApplied;
}

// Works like the single message, but one object id in the header holds for every entry. Byte 10
// asks for a refresh, byte 11 is the count, byte 12 is handed to refreshAll, and the entries start
// at byte 13.
int32_t CDlgEquip::onA2CPlayerPropertys(NetInfo*, const uint8_t* record, uint32_t length) {
    constexpr uint32_t kHead = 2 + kIdBytes + 3;
    if (record == nullptr || game::records::refusedShort("CDlgEquip::onA2CPlayerPropertys", length, kHead))
        return game::kHandlerMalformed;
    const rvMPID id = readId(record + 2);
    const uint8_t refresh = record[10];
    const uint32_t count = record[11];
    const bool cancel = record[12] != 0;
    uint32_t at = kHead;
    for (uint32_t i = 0; i < count; ++i, at += 5) {
        if (length - at < 5) {
            logError("[CDlgEquip::onA2CPlayerPropertys] entry %u of %u runs past the record (%u bytes).\r\n", i,
                     count, length);
            return game::kHandlerMalformed;
        }
        const int8_t property = int8_t(record[at]);
        const int32_t value = int32_t(le32(record + at + 1));
        setProperty(property, value, id);
        if (property == 23) memoHP_ = value;
        if (property == 24) memoMP_ = value;
    }
    // Refreshed once, after the last entry, so the derived values are computed from the complete
    // set. A message that breaks off returns earlier and skips this step.
    if (refresh != 0) refreshAll(cancel);
    return game::kHandlerApplied;
}

int32_t CDlgEquip::onA2CUpdateDataExt(NetInfo*, const uint8_t*, uint32_t) {
    // The message serves only as a signal; nothing in it is read.
    refreshAll(true);
    return game::kHandlerApplied;
}

// --- the dialog's services ---------------------------------------------------------------

void CDlgEquip::refreshAll(bool cancelPoints) {
    CClientCharUser* user = ownUser();
    if (user != nullptr) {
        // Has to come first: the maxima the portrait is given below are read from the script data
        // updated here.
        user->updateDataExt(&playerData_);
        CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
        portrait->SetHP(int32_t(playerData_.nHP), user->getDataExtValue("_nHPMax"));
        portrait->SetMP(int32_t(playerData_.nMP), user->getDataExtValue("_nMPMax"));
    }
    refreshPoints(cancelPoints);
}

// Replays the stored record through the property methods so that each display follows it. Since
// the values equal those already recorded, no level-up is announced. The labels written directly
// are filled even when there is no own character, while setProperty returns without effect then.
// The time lock is converted in place from seconds to a clock value, so this belongs after the
// login record has been loaded.
void CDlgEquip::refreshInfo() {
    rvMPID own;
    worldOwnCharacterId(own);
    setProperty(15, playerData_.wAddPoint, rvMPID());
    setProperty(21, playerData_.Level, own);
    setProperty(22, playerData_.dwExp, rvMPID());
    setProperty(42, playerData_.cJob, rvMPID());
    setProperty(23, playerData_.nHP, rvMPID());
    setProperty(24, playerData_.nMP, rvMPID());
    char text[64];
    std::snprintf(text, sizeof text, "%d", playerData_.nRebirthTime);
    setControlText("equip.label.rebirth", text);
    updatePetLimits(playerData_.switchWord1, playerData_.switchWord2);
    // One byte longer than the field and zeroed, so a name that fills the field completely is
    // still terminated.
    char name[sizeof playerData_.sName + 1] = {};
    std::memcpy(name, playerData_.sName, sizeof playerData_.sName);
    setNameText(name);
    std::snprintf(text, sizeof text, "%d", int32_t(playerData_.nReputation));
    setControlText("equip.label.RP", text);
    std::snprintf(text, sizeof text, "%d", int32_t(playerData_.nDBID));
    setControlText("equip.label.ID", text);
    std::string detail;
    formatPlayerId(playerData_.nDBID, detail);
    setControlText("equip.label.id_detail", detail.c_str());
    setProperty(53, playerData_.playerByte, own);
    // Copies are needed because setStringProperty clears the record's field before it copies the
    // text in; given the field itself, it would store an empty text.
    char texts[2][kStringPropertyMax + 1] = {};
    std::memcpy(texts[0], playerData_.text55, kStringPropertyMax);
    std::memcpy(texts[1], playerData_.text56, kStringPropertyMax);
    setStringProperty('7', texts[0], own);
    setStringProperty('8', texts[1], own);
    // The login record carries the time lock as seconds still to run.
    setProperty(57, int32_t(uint32_t(playerData_.timeLockEnd)), rvMPID());
    refreshTitleList();
    checkFatigue(true);
}

void CDlgEquip::setBuffBonus(uint8_t id, int32_t value) {
    if (id < 26 || id > 35) return;
    // Both policies get the same bonus, since with only one changed the preview and the applied
    // values would drift apart. refreshAll then works the values out anew.
    policy_->setBonus(id, value);
    previewPolicy_->setBonus(id, value);
    refreshAll(true);
}

// Only stores the words. Sending them and updating the pet labels are separate steps,
// sendSwitchFlags and updatePetLimits.
void CDlgEquip::setSwitchFlags(uint32_t word1, uint32_t word2) {
    playerData_.switchWord1 = word1;
    playerData_.switchWord2 = word2;
}

void CDlgEquip::sendSwitchFlags() {
    uint8_t record[10] = {uint8_t(kMsgSwitchFlags), uint8_t(kMsgSwitchFlags >> 8)};
    const uint32_t words[2] = {playerData_.switchWord1, playerData_.switchWord2};
    for (int32_t w = 0; w < 2; ++w)
        for (int32_t i = 0; i < 4; ++i) record[2 + 4 * w + i] = uint8_t(words[w] >> (8 * i));
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

void CDlgEquip::updatePetLimits(uint32_t, uint32_t word2) {
    struct Limit {
        const char* label;
        uint32_t firstBit;
        const char* tiers[4];  // tier 0 the default
        const char* format;
    };
    // Each limit owns three neighbouring bits of the second word, 0x04 to 0x10 and 0x20 to 0x80.
    // For 0x48 both tiers are 2, from bits 0x08 and 0x40.
    static const Limit limits[2] = {
        {"equip.label.drivepet",
         0x04,
         {"DEFAULT_DRIVE_PET_LIMIT", "REBIRTH_DRIVE_PET_LIMIT_1", "REBIRTH_DRIVE_PET_LIMIT_2",
          "REBIRTH_DRIVE_PET_LIMIT_3"},
         "REBIRTH_DRIVE_PET"},
        {"equip.label.explore",
         0x20,
         {"DEFAULT_EXPLORE_PET_LIMIT", "REBIRTH_EXPLORE_PET_LIMIT_1", "REBIRTH_EXPLORE_PET_LIMIT_2",
          "REBIRTH_EXPLORE_PET_LIMIT_3"},
         "REBIRTH_EXPLORE_PET"},
    };
    for (const Limit& limit : limits) {
        const int32_t tier = tierOf(word2, limit.firstBit);
        char text[32];
        std::snprintf(text, sizeof text, "%d", tier);
        // The bare tier is written first as a fallback. It stays visible when the Lua global is
        // not a number or the format text does not take one.
        setControlText(limit.label, text);
        const std::optional<int32_t> count = globalNumber(limit.tiers[tier]);
        if (!count) continue;
        const game::FormatArg args[] = {*count};
        std::string shown;
        if (game::formatChecked(g_StringRes.GetString(limit.format), args, 256, shown) == game::FormatResult::Ok)
            setControlText(limit.label, shown.c_str());
        else
            logError("[CDlgEquip::updatePetLimits] the text of %s does not take one number.\r\n", limit.format);
    }
}

void CDlgEquip::formatPlayerId(int32_t id, std::string& out) {
    out.clear();
    // The job's bit from the id's leading digit (the JOB_k constants are
    // 1 << k for the six jobs).
    const uint32_t value = uint32_t(id);
    // Splits the decimal digits: 312345678 gives job 3 and the rest 12345678, which is shown as
    // 1234, the text of job bit 8, 56 and 78. A leading part of 6 or more selects no job bit.
    const uint32_t job = value / 100000000u;
    const uint32_t rest = value % 100000000u;
    const std::string jobText = StringRes::getJobString(job < 6 ? 1u << job : 0u);
    const game::FormatArg args[] = {int32_t(rest / 10000), jobText, int32_t(rest % 10000 / 100), int32_t(rest % 100)};
    if (game::formatChecked(g_StringRes.GetString("STUDENT_NUMBER"), args, 256, out) != game::FormatResult::Ok) {
        logError("[CDlgEquip::formatPlayerId] the text of STUDENT_NUMBER does not fit its values.\r\n");
        // A failed format leaves an empty text rather than a partial one, and refreshInfo then
        // clears the label with it.
        out.clear();
    }
}

bool CDlgEquip::isTimeLockOver() const {
    if (uint32_t(playerData_.timeLockHold) != 0) return false;
    // Both are values of the wrapping 32-bit clock: the end is reached
    // when now lies less than half the clock's range past it.
    const uint32_t now = uint32_t(l3Kernel_GetTimeMs());
    // With the end at 0x100 and now at 0xFFFFFF00, just before the wrap, the difference is
    // negative as a signed number and the lock still runs. At 0x200 it is 0x100 and the lock is
    // over.
    return int32_t(now - uint32_t(playerData_.timeLockEnd)) >= 0;
}
