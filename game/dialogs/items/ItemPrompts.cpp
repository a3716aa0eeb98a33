// The item prompts (tool tips): the common part every item shows, the part
// of an owned instance, and the entry points of the places items are shown.
//
// Item names, set names, creator names and texts from scripts are data;
// every line is finished as text first and then added literally, so a "%"
// in any of them shows as itself.
#include "game/dialogs/items/ItemPrompts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/gui/popups/Prompt.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "platform/Text.h"

using vexel::engine::QePrompt;
using vexel::kernel::logError;

namespace {

constexpr uint32_t kWhite = 0xffffffffu;
constexpr size_t kLineBuffer = vexel::engine::QePrompt::kNarrowBuffer;
// Set bonus lines are cut to at most 255 bytes, one less than this size.
constexpr size_t kSetLineBuffer = 256;
// "唯一" (unique) in code page 936.
constexpr const char* kUnique = "\xCE\xA8\xD2\xBB";

void addText(QePrompt& prompt, const std::string& text) { QePrompt::AddText(prompt, text); }

// A key that gives no text adds no line. Intended blank lines go through addText with an empty
// string instead.
void addKey(QePrompt& prompt, const char* caller, const char* key, std::initializer_list<game::FormatArg> args) {
    const std::string text = itemtexts::formatKey(caller, kLineBuffer, key, args);
    if (!text.empty()) addText(prompt, text);
}

// Calls ItemManager.<field> for one result and hands the result (on top of
// the stack) to take. A missing table or function skips the call; a Lua
// error is logged as the call of context.
template <class Push, class Take>
void callItemManager(const char* field, const char* context, Push&& push, Take&& take) {
    // When the call is skipped or fails, take does not run, so the caller's variable keeps the
    // value it was set to beforehand. Callers rely on this for their defaults.
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return;
    // Nothing below pops the table, the result or what take pushes; the stack is left to this
    // guard on every way out.
    vexel::kernel::LuaStackGuard stack(L);
    vexel::kernel::FpuPrecisionGuard fpu;
    lua_getglobal(L, "ItemManager");
    if (!lua_istable(L, -1)) return;
    lua_getfield(L, -1, field);
    if (!lua_isfunction(L, -1)) return;
    // The function is already counted here, so what push adds is exactly the argument count. With
    // the table at 1 and the function at 2, one pushed value gives 3 - 2 = 1.
    const int before = lua_gettop(L);
    push(L);
    // One result is requested, so a function that returns nothing leaves nil on top. That is why
    // the take functions test the type before reading.
    if (lua_pcall(L, lua_gettop(L) - before, 1, 0) != 0) {
        vexel::kernel::logLuaCallError(L, context);
        return;
    }
    take(L);
}

void pushNothing(lua_State*) {}
void takeNothing(lua_State*) {}

// The object is pushed as its base class pointer. The nil in the failure case keeps the argument
// in place, so the script function is still called.
void pushInfo(lua_State* L, const ItemInfoClient& info) {
    try {
        luabind::detail::push_value(L, static_cast<const tarrow::ItemInfoBase*>(&info));
    } catch (...) {
        // The item classes are not known to this state.
        lua_pushnil(L);
    }
}

std::string takeString(lua_State* L) {
    // The type is tested first because lua_tolstring would turn a number into a string and give
    // null for nil or a table. A number therefore counts as no text here.
    if (lua_type(L, -1) != LUA_TSTRING) return {};
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

// ItemManager.<field>() whose string result, when not empty, is a prompt
// text (with the prompt's own markup).
void addScriptText(QePrompt& prompt, const char* field) {
    callItemManager(field, "ItemDBClient::createItemPromptPersonal", pushNothing, [&](lua_State* L) {
        const std::string text = takeString(L);
        // addLine is used instead of addText so that the markup in the script's text takes effect.
        if (!text.empty()) prompt.addLine(text.c_str());
    });
}

// The first and last calls matter only for what they do inside the script, as their results are
// dropped. The clearing call must stay last, after the quality text has been read.
void gearScriptLines(QePrompt& prompt) {
    callItemManager("getGearSkill", "ItemDBClient::createItemPromptPersonal", pushNothing, takeNothing);
    addScriptText(prompt, "getQualityStr");
    callItemManager("clearItemExtraPrompt", "ItemDBClient::createItemPromptPersonal", pushNothing, takeNothing);
}

// Calls such as getItemBind and getItemQuality pass no item, so the script can answer only from
// what it already holds. Builders that start from an item info call this before
// createItemPromptBase to hand the item over.
void makeExtraNeed(const ItemInfoClient& info) {
    callItemManager(
        "MakeItemExtraNeed", "ItemDBClient::createReciptPrompt", [&](lua_State* L) { pushInfo(L, info); },
        takeNothing);
}

// Two texts per line, joined by one blank; the list is emptied.
void addPairedLines(QePrompt& prompt, std::vector<std::string>& list) {
    size_t i = 0;
    // Testing i + 1 against the size, not i against size - 1, keeps an empty list from wrapping
    // around. Three texts a, b, c give the lines "a b" and "c".
    for (; i + 1 < list.size(); i += 2) addText(prompt, list[i] + " " + list[i + 1]);
    if (i < list.size()) addText(prompt, list[i]);
    // Emptying the list lets a caller fill it again for the next group, as
    // createItemPromptPersonal does for gems and then added properties.
    list.clear();
}

// The user's gold: the player record's, or the inventory's figure while
// there is no record yet.
int64_t userMoney() {
    if (const tarrow::PlayerData* record = CDlgEquip::ownPlayerData()) return record->dwGold.get();
    return CDlgItem::GetInstance()->getGold();
}

std::u16string wide(const std::string& text) {
    // If the conversion fails as a whole, the result is empty.
    return platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
}

// A time line in the colour and with the key of the sign of time (none for
// 0); the line shows shown seconds.
struct SignedTime {
    uint32_t colour;
    const char* key;
};
void addSignedTime(QePrompt& prompt, const char* caller, int32_t time, int32_t shown, SignedTime positive,
                   SignedTime negative) {
    if (time == 0) return;
    // The sign comes from time, not from shown, because the two can differ: for a remaining time
    // the stored expiry gives the sign and the computed remainder gives the seconds.
    const SignedTime& chosen = time > 0 ? positive : negative;
    prompt.setColor(chosen.colour);
    addKey(prompt, caller, chosen.key, {StringRes::Time2String(shown)});
}

bool stackable(const ItemInfoClient& info) { return (info.nType & tarrow::ItemKind::kStackable) != 0; }
bool equipment(const ItemInfoClient& info) { return (info.nType & tarrow::ItemKind::kEquipment) != 0; }

}  // namespace

// Lines go out in a fixed order: name, binding, kind, unique mark, functions, conditions, script
// function lines, set. A false result can come after lines were already added, and the builders
// below ignore it and carry on. item may be null when there is no instance; it is used just for
// the function texts.
bool ItemPrompts::createItemPromptBase(const ItemInfoClient& info, QePrompt& prompt, const tarrow::Item* item) {
    if (info.nID == 0) return false;
    const char* caller = "[ItemDBClient::createItemPromptBase]";
    prompt.setMargins(true, 10, 7);
    const uint32_t type = info.nType;
    const uint32_t flag = info.flag;

    std::string name = info.sName;
    if (type & tarrow::ItemKind::kEquipment) {
        callItemManager(
            "getFinalName", "ItemDBClient::createItemPromptPersonal",
            [&](lua_State* L) { lua_pushlstring(L, name.data(), name.size()); },
            [&](lua_State* L) {
                // Without this test a non-string answer would wipe the name, since takeString
                // returns an empty string for it. The database name stays when the script has no
                // answer.
                if (lua_type(L, -1) == LUA_TSTRING) name = takeString(L);
            });
        callItemManager("getItemRareLevel", "ItemDBClient::createItemPromptPersonal", pushNothing, takeNothing);
    }
    prompt.setColor(ItemDBClient::getRareColor(info._cRare));
    addText(prompt, name);

    // 0 stands for no answer from the script, which leaves the choice to the item's flags.
    int32_t bind = 0;
    callItemManager("getItemBind", "ItemDBClient::createItemPromptPersonal", pushNothing, [&](lua_State* L) {
        if (lua_type(L, -1) == LUA_TNUMBER) bind = static_cast<int32_t>(lua_tonumber(L, -1));
    });
    const char* bindKey = nullptr;
    // The first match wins, and the script's 1 and 3 come before the flags. With bind 0 and flag
    // 0x600, both 0x200 and 0x400 are set and the text is ITEM_BIND_WHEN_USE.
    if (bind == 1) bindKey = "ITEM_IS_BIND";
    else if (bind == 3 || (flag & 0x100)) bindKey = "ITEM_BIND_WHEN_EQUIP";
    else if (flag & 0x200) bindKey = "ITEM_BIND_WHEN_USE";
    else if (flag & 0x400) bindKey = "ITEM_BIND_WHEN_OBTAIN";
    std::string binding = bindKey != nullptr ? g_StringRes.GetString(bindKey) : "";
    // This text joins the binding on the same line, or forms the line alone when there is no
    // binding.
    if (flag & 0x800) binding += g_StringRes.GetString("ITEM_IS_UNFIXABLE");
    if (!binding.empty()) {
        prompt.setColor(kWhite);
        addText(prompt, binding);
    }

    prompt.setColor(db_.getItemColor(10));
    if (type == 0x200) {
        // One kind line per weapon-type function, each repeating the ones
        // before it.
        std::string kind = StringRes::getItemKindName(0x200);
        for (int i = 0; i < 8; ++i) {
            // The property number is the upper half of valueX, so 0x2d0000 selects property 45
            // whatever the lower half holds. An item of this kind without such a function gets no
            // kind line.
            if (info.func[i] != 1 || (static_cast<uint32_t>(info.valueX[i]) & 0xffff0000u) != 0x2d0000u) continue;
            char weaponKey[32];
            // The prefix has 11 characters and a 32-bit number at most 11, so the key fits the
            // buffer with its terminator.
            std::snprintf(weaponKey, sizeof weaponKey, "WEAPONTYPE_%d", static_cast<int32_t>(info.valueY[i]));
            kind += " ";
            kind += g_StringRes.GetString(weaponKey);
            addText(prompt, kind);
        }
    } else {
        addText(prompt, StringRes::getItemKindName(type));
    }

    if (flag & 0x2) {
        prompt.setColor(kWhite);
        addText(prompt, kUnique);
    }

    uint8_t quality = 0;
    callItemManager("getItemQuality", "get rare in itemextra", pushNothing, [&](lua_State* L) {
        // The step through int64_t is needed because converting a double outside the range of
        // uint8_t directly is undefined. The low 8 bits are kept, so 300 becomes 44.
        if (lua_type(L, -1) == LUA_TNUMBER) quality = static_cast<uint8_t>(static_cast<int64_t>(lua_tonumber(L, -1)));
    });

    prompt.setColor(kWhite);
    std::vector<std::string> list;
    if (!(type & tarrow::ItemKind::kHideFunctions)) {
        // The marks belong to the builder object and may be left over from a prompt built earlier
        // with it, so they are reset before the list is filled.
        std::fill(std::begin(standAlone_), std::end(standAlone_), false);
        // Counts the texts in the list, not the function slots, because a function without text
        // takes no place. If slot 0 gives no text and slot 1 is ranged, the mark goes to
        // standAlone_[0]. At most one text per slot keeps it below 8.
        size_t position = 0;
        // The first zero code ends the functions; slots after it are not read.
        for (int i = 0; i < 8 && info.func[i] != 0; ++i) {
            const uint16_t code = info.func[i];
            // The cast to unsigned keeps the shift from spreading a sign bit. A valueX of
            // 0x00050003 gives property 5.
            const uint16_t property = static_cast<uint16_t>(static_cast<uint32_t>(info.valueX[i]) >> 16);
            const bool ranged = code == 1 && (property == 5 || property == 7);
            int32_t flow = 0;
            if (ranged) {
                callItemManager(
                    "getEquipFlowByLua", "ItemDBClient::createItemPromptPersonal",
                    [&](lua_State* L) { pushInfo(L, info); },
                    [&](lua_State* L) {
                        if (!lua_istable(L, -1)) return;
                        // The script returns one table for both properties: entry 1 belongs to
                        // property 5 and entry 2 to property 7. If the entry is not a number, flow
                        // stays 0.
                        lua_rawgeti(L, -1, property == 5 ? 1 : 2);
                        if (lua_type(L, -1) == LUA_TNUMBER) flow = static_cast<int32_t>(lua_tonumber(L, -1));
                    });
            }
            std::string text;
            ItemDB::getFuncString(text, code, info.valueX[i], info.valueY[i], item, quality, flow);
            if (!text.empty()) {
                list.push_back(std::move(text));
                if (ranged) standAlone_[position] = true;
                ++position;
            }
            if (code == 51) {
                // The recipe's product has a base prompt of its own, which
                // sets the marks for its functions: this item's marks are
                // kept across it.
                bool marks[8];
                std::copy(std::begin(standAlone_), std::end(standAlone_), marks);
                // The recipe's lines go into the prompt at once, while this item's own function
                // texts still wait in the list.
                createReciptPrompt(static_cast<uint32_t>(info.valueX[i]), static_cast<uint32_t>(info.valueY[i]), prompt,
                                   true, false);
                std::copy(std::begin(marks), std::end(marks), standAlone_);
            }
        }
    }
    // Two texts share a line (two blanks apart) unless either must stand
    // alone.
    size_t k = 0;
    size_t next = 0;
    while (next < list.size()) {
        // The last text is tested first, so the shared branch can rely on list[next + 1]. With
        // four texts and a mark on index 1, index 0 stands alone because its neighbour is marked,
        // index 1 because of its own mark, and 2 and 3 share a line. The tests against 8 keep the
        // reads inside the array.
        const bool alone = list.size() - next == 1 || (k < 8 && standAlone_[k]) || (k + 1 < 8 && standAlone_[k + 1]);
        if (alone) {
            addText(prompt, list[next]);
            next += 1;
            k += 1;
        } else {
            addText(prompt, list[next] + "  " + list[next + 1]);
            next += 2;
            // k and next must advance by the same amount, or the marks would no longer match their
            // texts.
            k += 2;
        }
    }

    for (int i = 0; i < 3; ++i) {
        const bool met = CDlgItem::GetInstance()->testCondition(
            info.condition[i], static_cast<uint32_t>(info.conditionValue[i]), false, 0, 1, 0, nullptr, &info);
        // Colour 12 is for a met condition, 13 for an unmet one. The colour carries the answer, so
        // getConditionString is called without its own marking.
        prompt.setColor(db_.getItemColor(met ? 12 : 13));
        std::string text;
        getConditionString(text, info.condition[i], info.conditionValue[i], false);
        if (!text.empty()) addText(prompt, text);
    }

    // Lines of the script functions; without Func.doExe the set part is
    // not reached.
    const itemtexts::DoExe found = itemtexts::checkFuncDoExe("ItemDBClient::createItemPromptBase");
    if (found != itemtexts::DoExe::Text) return false;
    for (int i = 0; i < 8; ++i) {
        // These two codes get their text from the script. The values are passed with valueY before
        // valueX, the reverse of the order getFuncString takes.
        if (info.func[i] != 100 && info.func[i] != 136) continue;
        std::string text;
        if (itemtexts::callFuncDoExe("ItemDBClient::createItemPromptBase",
                                     {9.0, static_cast<double>(info.valueY[i]), static_cast<double>(info.valueX[i])},
                                     text) == itemtexts::DoExe::Text)
            prompt.addLine(text.c_str());
    }

    if (info._wSetID == 0) return true;
    addText(prompt, "");
    const tarrow::ItemSet* set = db_.getItemSetById(info._wSetID);
    if (set == nullptr) {
        logError("[ItemDBClient::createItemPrompt] 找不到套装%d\r\n", int(info._wSetID));
        return false;
    }
    prompt.setColor(db_.getItemColor(15));
    // The index is taken before the name is added, because the count that belongs behind the name
    // is known only after the members have been gone through.
    const size_t nameLine = prompt.getLines().size();
    addText(prompt, set->name);
    int32_t members = 0;
    int32_t worn = 0;
    for (int i = 0; i < 5 && set->items[i] != 0; ++i) {
        const ItemInfoClient* member = db_.getItemInfo(set->items[i]);
        const bool wearing = CDlgEquip::wears(set->items[i]);
        // Worn members show in the colour of their own rarity, the others in colour 17.
        prompt.setColor(wearing ? ItemDBClient::getRareColor(member->_cRare) : db_.getItemColor(17));
        addText(prompt, member->sName);
        ++members;
        if (wearing) ++worn;
    }
    char count[32];
    std::snprintf(count, sizeof count, " %d/%d", worn, members);
    // The count goes back to the set's name line, for example " 2/5" with two of five members
    // worn.
    prompt.appendToLine(nameLine, wide(count));
    for (int k = 0; k < 4; ++k) {
        if (set->func[k] != 1) continue;
        std::string text;
        ItemDB::getPropertyModifyString(text, static_cast<uint32_t>(set->valueX[k]), set->valueY[k], 0);
        if (text.empty()) continue;
        // Slot k needs k + 2 worn members, so the four slots stand for 2 to 5. With 3 worn, slots
        // 0 and 1 get colour 18 and slots 2 and 3 get colour 17.
        prompt.setColor(db_.getItemColor(worn >= k + 2 ? 18 : 17));
        std::string line = itemtexts::formatKey(caller, kSetLineBuffer, "STRING_ITEM_SET_COUNT", {k + 2}) + text;
        if (line.size() >= kSetLineBuffer) line.resize(kSetLineBuffer - 1);
        addText(prompt, line);
    }
    return true;
}

// Continues the prompt that createItemPromptBase began, so it is called after it. A stackCount
// other than 0 replaces the instance's own count in the count and price lines; 0 means the
// instance's count is used.
bool ItemPrompts::createItemPromptPersonal(const tarrow::Item& item, const ItemInfoClient& info, QePrompt& prompt,
                                            uint16_t stackCount) {
    if (item._nID == 0) return false;
    const char* caller = "[ItemDBClient::createItemPromptPersonal]";
    const uint32_t type = info.nType;
    if (equipment(info)) {
        callItemManager("getItemExtraEnchantPrompt", "ItemDBClient::createItemPromptPersonal", pushNothing,
                        [&](lua_State* L) {
                            const std::string text = takeString(L);
                            if (text.empty()) return;
                            prompt.setColor(0x00ff00ff);
                            addText(prompt, text);
                        });
        prompt.setColor(db_.getItemColor(19));
        std::vector<std::string> list;
        for (uint8_t hole : item.hole) {
            if (hole == 0) continue;
            const std::string title = std::string(g_StringRes.GetString("STRING_ITEM_HOLE")) + ": ";
            // A hole value of 0 shows nothing, 1 shows the bare title, and a higher value is a gem
            // id. Bare titles are added at once while gem texts are collected, so they stand above
            // the gem lines.
            if (hole == 1) {
                addText(prompt, title);
                continue;
            }
            const ItemInfoClient* gem = db_.getItemInfoByGemId(hole);
            // Gem names and their function texts share one list, so pairs can run across gems: a
            // gem with two texts makes three entries, and the third shares a line with the next
            // gem's name.
            list.push_back(title + gem->sName);
            for (int i = 0; i < 8 && gem->func[i] != 0; ++i) {
                if (gem->func[i] == tarrow::ItemInfoBase::kGemFunction) continue;
                std::string text;
                ItemDB::getFuncString(text, gem->func[i], gem->valueX[i], gem->valueY[i], &item, 0, 0);
                if (!text.empty()) list.push_back(std::move(text));
            }
        }
        // The gem lines must go out before the colour changes for the added properties below.
        addPairedLines(prompt, list);
        for (uint32_t k = 0; k < 4; ++k) {
            if (item.addPro[k] == 0 || (type & tarrow::ItemKind::kHideFunctions)) continue;
            std::string text;
            // The slot index is the property number, moved to the upper half as in a function's
            // valueX: k = 3 gives 0x30000.
            ItemDB::getPropertyModifyString(text, k << 16, item.addPro[k], 0);
            if (!text.empty()) list.push_back(std::move(text));
        }
        prompt.setColor(db_.getItemColor(9));
        addPairedLines(prompt, list);
    }

    const uint16_t countMax = info.wCountOrEndureMax;
    const uint16_t owned = item._wCountOrEndure;
    const uint32_t extra = item.extraB;
    // For an item that holds another one, the upper half of extraB is the held item's id and
    // extraC its count. An extraB of 0x04D20000 gives id 1234. Items with a use count read the
    // whole extraB instead.
    const uint16_t containedId = static_cast<uint16_t>(extra >> 16);
    const uint16_t containedCount = item.extraC;
    // At most one of the count, contents, endurance and use lines is shown, by the first branch
    // that matches. A stackable item with a maximum of 1 and no given stackCount goes on to the
    // later branches.
    if (stackable(info) && (stackCount != 0 || countMax > 1)) {
        prompt.setColor(db_.getItemColor(20));
        addKey(prompt, caller, "STRING_ITEM_COUNT", {stackCount != 0 ? stackCount : owned, countMax});
    } else if ((type & tarrow::ItemKind::kHideFunctions) && containedId != 0 && containedCount != 0) {
        prompt.setColor(ItemDBClient::getRareColor(5));
        addText(prompt, db_.getItemInfo(containedId)->sName + " : " + std::to_string(containedCount));
        prompt.setColor(db_.getItemColor(20));
    } else if ((type & tarrow::ItemKind::kHasEndurance) && countMax != 0xffff) {
        prompt.setColor(owned == 0 ? 0xff0000ffu : db_.getItemColor(20));
        // The maximum is rounded up to whole points of 100: 1901 gives 2000 / 100 = 20. A maximum
        // of 0xffff does not reach this branch and shows no endurance.
        addKey(prompt, caller, "STRING_ITEM_ENDURE",
               {tarrow::Item::getEndurePoints(item, false), tarrow::Item::getEndurePoints(item, true),
                (countMax + 99u) / 100u});
    } else if (type & tarrow::ItemKind::kHasUseCount) {
        prompt.setColor(db_.getItemColor(20));
        addKey(prompt, caller, "STRING_ITEM_USE_NUMBER", {extra, owned});
    }

    if (!info.sDesc.empty()) {
        prompt.setColor(db_.getItemColor(11));
        addText(prompt, "");
        // The description goes through addLine, so markup in it takes effect.
        prompt.addLine(info.sDesc.c_str());
    }
    // The length is bounded because a name that fills the array may have no terminator.
    const std::string creator(item.name, strnlen(item.name, tarrow::Item::kNameMax));
    if (!creator.empty()) {
        prompt.setColor(db_.getItemColor(22));
        addKey(prompt, caller, "STRING_ITEM_CREATOR", {creator});
    }

    if (info.priceSoldToNpc != 0) {
        const uint32_t used = stackCount != 0 ? stackCount : owned;
        // The price is widened before the multiplication, since a stack can exceed 32 bits: 100000
        // * 50000 is 5000000000. An item that does not stack is priced from its instance by
        // getSellPrice.
        const int64_t total = stackable(info) ? int64_t(info.priceSoldToNpc) * used : ItemID::getSellPrice(item, info);
        uint32_t colorId = 21;
        // Only the buy-back cell of a shown shop follows the user's money.
        CDlgTradeNPC* shop = CDlgTradeNPC::shownShop();
        if (shop != nullptr && shop->isBuildingRestorePrompt()) colorId = shop->getRestorePriceColor();
        addText(prompt, "");
        prompt.setColor(db_.getItemColor(colorId));
        // The wording with a count is for items whose stack can hold more than one, even if this
        // stack holds a single piece.
        if (stackable(info) && countMax > 1)
            addKey(prompt, caller, "STRING_ITEM_SELLPRICE_N", {used, total});
        else
            addKey(prompt, caller, "STRING_ITEM_SELLPRICE", {total});
    }

    const int32_t time = item.expire;
    // A frozen item shows its freeze time in place of the remaining time. An expiry of 0 adds no
    // line in either case.
    if (item._bFreeze) {
        addSignedTime(prompt, caller, time, time, {db_.getItemColor(26), "STRING_ITEM_FREEZE_TIME_DAILY"},
                      {db_.getItemColor(27), "STRING_ITEM_FREEZE_TIME_ONLINE"});
    } else if (time != 0) {
        const int32_t remain = tarrow::Item::getRemainSeconds(item);
        if (remain != 0)
            addSignedTime(prompt, caller, time, remain, {db_.getItemColor(28), "STRING_ITEM_REMAIN_TIME_DAILY"},
                          {db_.getItemColor(29), "STRING_ITEM_REMAIN_TIME_ONLINE"});
    }
    return true;
}

bool ItemPrompts::createPromptForItem(const tarrow::Item& item, QePrompt& prompt, uint32_t stallPrice,
                                       uint16_t stackCount) {
    if (item._nID == 0) return false;
    const char* caller = "[ItemDBClient::createPromptForItem]";
    const ItemInfoClient& info = *db_.getItemInfo(item._nID);
    // The results of both parts are ignored on purpose of the flow: when the base part stops
    // early, the personal part and the price still follow.
    createItemPromptBase(info, prompt, &item);
    createItemPromptPersonal(item, info, prompt, stackCount);
    if (stallPrice != 0) {
        // The unsigned price is widened to the 64-bit type of the gold, so the comparison holds
        // over its full range. Colour 25 means the user has too little gold.
        prompt.setColor(db_.getItemColor(stallPrice > userMoney() ? 25 : 21));
        const std::string price = StringRes::formatThousands(static_cast<int32_t>(stallPrice));
        addText(prompt, "");
        // A single piece gets the plain price text; the stack wording needs a given stackCount or
        // more than one piece in the instance.
        if (stackable(info) && (stackCount != 0 || item._wCountOrEndure > 1))
            addKey(prompt, caller, "STRING_STALLITEM_PRICE_STACK",
                   {stackCount != 0 ? stackCount : uint16_t(item._wCountOrEndure), price});
        else
            addKey(prompt, caller, "STRING_STALLITEM_PRICE", {price});
    }
    // Called last, so that anything it adds stands below the price.
    ClientHome::GetInstance().createKeyPrompt(item, prompt);
    return true;
}

// With no instance there is no personal part, so the script lines for equipment are added here and
// the sell price is for one piece.
bool ItemPrompts::createItemPromptByInfo(const ItemInfoClient& info, QePrompt& prompt) {
    if (info.nID == 0) return false;
    makeExtraNeed(info);
    createItemPromptBase(info, prompt, nullptr);
    if (equipment(info)) gearScriptLines(prompt);
    if (info.priceSoldToNpc != 0) {
        addText(prompt, "");
        prompt.setColor(db_.getItemColor(21));
        addKey(prompt, "[ItemDBClient::createItemPromptByInfo]", "STRING_ITEM_SELLPRICE",
               {uint32_t(info.priceSoldToNpc)});
    }
    return true;
}

bool ItemPrompts::createShopItemPrompt(const ItemInfoClient& info, QePrompt& prompt, int32_t timeLimit) {
    if (info.nID == 0) return false;
    const char* caller = "[ItemDBClient::createShopItemPrompt]";
    makeExtraNeed(info);
    createItemPromptBase(info, prompt, nullptr);
    const uint16_t countMax = info.wCountOrEndureMax;
    if ((info.nType & tarrow::ItemKind::kHasEndurance) && countMax != 0xffff) {
        prompt.setColor(db_.getItemColor(20));
        const uint32_t points = (countMax + 99u) / 100u;
        // There is no instance with wear of its own, so the same rounded maximum fills both places
        // of the text.
        addKey(prompt, caller, "STRING_ITEM_ENDURE_MAX", {points, points});
    }
    if (equipment(info)) gearScriptLines(prompt);
    // Time2String drops the sign of an online time.
    addSignedTime(prompt, caller, timeLimit, timeLimit, {db_.getItemColor(23), "STRING_ITEM_TIME_LIMITE"},
                  {db_.getItemColor(24), "STRING_ITEM_TIME_LIMITE_online"});
    if (info.priceSoldToNpc != 0) {
        // Gold equal to the price is enough for colour 21. The casts keep the price from being
        // read as negative.
        prompt.setColor(db_.getItemColor(userMoney() >= int64_t(uint32_t(info.price)) ? 21 : 25));
        addText(prompt, "");
        addKey(prompt, caller, "STRING_ITEM_BUYPRICE", {uint32_t(info.price)});
    }
    return true;
}

bool ItemPrompts::createGlassBallItemPrompt(const ItemInfoClient& info, QePrompt& prompt) {
    if (info.nID == 0) return false;
    createItemPromptBase(info, prompt, nullptr);
    addText(prompt, "");
    prompt.setColor(0xfeffffffu);
    // The price is shown in one fixed colour and is not compared with the user's gold.
    addKey(prompt, "[ItemDBClient::createGlassBallItemPrompt]", "STRING_ITEM_BUY4GLASSBALL", {uint32_t(info.price)});
    return true;
}

bool ItemPrompts::createSaleItemPrompt(const tarrow::ItemSaleInfo& sale, QePrompt& prompt) {
    if (sale._nID == 0) return false;
    const ItemInfoClient& info = *db_.getItemInfo(sale._nID);
    // The sale record is itself an item instance, so it serves as the item for both parts; the 0
    // passed below makes its own count apply.
    createItemPromptBase(info, prompt, &sale);
    addText(prompt, "");
    createItemPromptPersonal(sale, info, prompt, 0);
    if (!(info.nType & tarrow::ItemKind::kHideFunctions)) {
        for (int i = 0; i < 8; ++i) {
            if (info.func[i] == 51)
                createReciptPrompt(static_cast<uint32_t>(info.valueX[i]), static_cast<uint32_t>(info.valueY[i]), prompt,
                                   true, true);
        }
    }
    const uint32_t price = sale._nPrice;
    prompt.setColor(db_.getItemColor(price > userMoney() ? 25 : 21));
    addKey(prompt, "[ItemDBClient::createSaleItemPrompt]", "STRING_SALEITEM_PRICE", {price});
    return true;
}

// Calls itself indirectly: the product's base prompt may contain function 51, which leads back
// here. recipesInBuild_ is what ends such a chain, and it works because the whole chain runs on
// one builder object.
bool ItemPrompts::createReciptPrompt(uint32_t professionType, uint32_t recipeId, QePrompt& prompt,
                                      bool colourByLevel, bool withoutHeader) {
    const uint32_t key = recipeKey(recipeId, professionType);
    // If recipe A makes an item that teaches B, and B one that teaches A, the third call finds A
    // in the list and returns false. The same recipe may still appear twice side by side, as its
    // key is removed once its product is done.
    if (std::find(recipesInBuild_.begin(), recipesInBuild_.end(), key) != recipesInBuild_.end()) {
        logError("[ItemDBClient::createReciptPrompt] the recipe(ID:%d, Type:%d) leads back to itself through its "
                 "products\r\n",
                 int(key & 0xffff), int(key >> 16));
        return false;
    }
    uint32_t productId = 0;
    game::ProfessionLevelOf userLevelOf;
    // Without colourByLevel the function stays empty, so no level is looked up.
    if (colourByLevel) userLevelOf = [](uint32_t type) { return CDlgProfession::GetInstance()->getLevelOf(type); };
    // This exit comes before the key is added, so there is nothing to remove.
    if (!game::addRecipePromptLines(db_, professionType, recipeId, prompt, userLevelOf, withoutHeader, &productId))
        return false;
    recipesInBuild_.push_back(key);
    const ItemInfoClient& product = *db_.getItemInfo(productId);
    makeExtraNeed(product);
    createItemPromptBase(product, prompt, nullptr);
    if (equipment(product)) gearScriptLines(prompt);
    // Pairs with the push above. A return added between the two would leave the key behind and
    // block this recipe for the rest of the builder's life.
    recipesInBuild_.pop_back();
    return true;
}

bool ItemPrompts::createTitlePrompt(uint32_t titleId, QePrompt& prompt) {
    const tarrow::TitleInfo* title = db_.getTitleInfo(titleId);
    if (title == nullptr) return false;
    addText(prompt, title->name);
    std::vector<std::string> list;
    // A title has at most three functions, ended by the first zero code. Their texts need no marks
    // for standing alone and are simply paired.
    for (int i = 0; i < 3 && title->func[i] != 0; ++i) {
        std::string text;
        ItemDB::getFuncString(text, title->func[i], title->valueX[i], title->valueY[i], nullptr, 0, 0);
        if (!text.empty()) list.push_back(std::move(text));
    }
    addPairedLines(prompt, list);
    for (int i = 0; i < 2; ++i) {
        // No item is involved, so the last argument is null where the item prompt passes its info.
        const bool met = CDlgItem::GetInstance()->testCondition(
            title->condition[i], static_cast<uint32_t>(title->conditionValue[i]), false, 0, 1, 0, nullptr, nullptr);
        prompt.setColor(db_.getItemColor(met ? 12 : 13));
        std::string text;
        getConditionString(text, title->condition[i], static_cast<uint32_t>(title->conditionValue[i]), false);
        if (!text.empty()) addText(prompt, text);
    }
    return true;
}
