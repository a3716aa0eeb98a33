// The equipment page's prompts: the worn items' prompts (with the repair
// price while the repair cursor is active), the explanation of the four
// attribute texts, and the comparison prompt that any dialog showing an
// item the user could wear asks for.
#include "engine/gui/popups/DlgPrompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/CharScript.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"

using namespace vexel::engine;

namespace equip_prompts {

// Fills prompts from the page's own data and from the scripts. createPromptInfo lets the base
// dialog answer first, then tries the widget as an item cell and last as one of the four attribute
// texts. showCompare starts from an item number instead and writes the worn counterpart into the
// sub prompt of the shared prompt box. Both reach a worn item through wornItemPrompt, which
// brackets the item's prompt with two script calls that set and clear the enchant part.
constexpr int32_t kMouseOpFix = 12;

struct AttributeText {
    const char* widget;
    const char* scriptKey;
    const char* description;
};
// The order has to match the bases array in createPromptInfo, which is read with the same index.
const AttributeText kAttributeTexts[4] = {
    {"equip.statictext.str", "_wStr", "STRING_PRO_STR_CONTENT"},
    {"equip.statictext.vit", "_wVit", "STRING_PRO_VIT_CONTENT"},
    {"equip.statictext.agi", "_wAgi", "STRING_PRO_AGI_CONTENT"},
    {"equip.statictext.int", "_wInt", "STRING_PRO_INT_CONTENT"},
};

// ItemManager.setEquipItemEnchantPrompt(own character, slot) when the own
// character exists; a failure is logged under the caller's name.
void setEnchantPrompt(const char* caller, int32_t slot) {
    CClientCharBase* own = CDlgEquip::ownCharacter();
    if (own == nullptr) return;
    vexel::kernel::guardedLuaCall(caller, [&](lua_State* L) {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "setEquipItemEnchantPrompt");
        if (!lua_isfunction(L, -1)) return;
        // The script function takes the character first and the slot second; the 2 passed to
        // lua_pcall counts these two values.
        game::pushScriptCharacter(L, own);
        lua_pushinteger(L, slot);
        if (lua_pcall(L, 2, 0, 0) != 0) vexel::kernel::logLuaCallError(L, caller);
    });
}

void clearExtraPrompt() {
    vexel::kernel::guardedLuaCall("ItemDBClient::createItemPromptPersonal", [](lua_State* L) {
        lua_getglobal(L, "ItemManager");
        if (!lua_istable(L, -1)) return;
        lua_getfield(L, -1, "clearItemExtraPrompt");
        if (!lua_isfunction(L, -1)) return;
        if (lua_pcall(L, 0, 0, 0) != 0)
            vexel::kernel::logLuaCallError(L, "ItemDBClient::createItemPromptPersonal");
    });
}

// The prompt of a worn item of a slot, the scripts' enchant part around it.
bool wornItemPrompt(const char* caller, int32_t slot, const tarrow::Item& item, QePrompt& prompt) {
    // The enchant part has to be set before the prompt is built. It is cleared even when no prompt
    // was made, so that it does not carry over to the next item.
    setEnchantPrompt(caller, slot);
    const bool made = ItemPrompts(ItemDBClient::getInstance()).createPromptForItem(item, prompt, 0, 0);
    clearExtraPrompt();
    return made;
}

}  // namespace equip_prompts

using namespace equip_prompts;

bool CDlgEquip::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    if (widget == nullptr) return false;
    // A cell number is not an index into items_: slotOfPart turns it into the slot, which then
    // serves the script, the item and the repair price alike.
    const uint8_t part = cellIndexOf(widget);
    if (part != kNoPart) {
        const int32_t slot = slotOfPart(part);
        const bool made = wornItemPrompt("CDlgEquip::createPromptInfo", slot, items_[size_t(slot)], prompt);
        CGame* game = theView().peekGame();
        // The price is an addition to a finished prompt, so it is skipped when none was made. The
        // game pointer is tested before its mouse operation is read.
        if (made && game != nullptr && game->getMouseOperation() == kMouseOpFix) {
            const int32_t value = CDlgTradeNPCFix::GetInstance()->getFixPrice(items_[size_t(slot)]);
            std::string line;
            const game::FormatArg args[] = {value};
            // The text is used only if it accepts one number. Otherwise the failure is logged, the
            // price line is left out and the item's prompt is still returned.
            if (game::formatChecked(g_StringRes.GetString("PRICE_TO_FIX"), args, 256, line) == game::FormatResult::Ok)
                prompt.addLine(line.c_str());
            else
                vexel::kernel::logError("[CDlgEquip::createPromptInfo] the text of PRICE_TO_FIX does not take one number.\r\n");
        }
        return made;
    }
    CClientCharBase* own = ownCharacter();
    // dynamic_cast gives null both for a missing character and for one that is not a user, so one
    // test covers both.
    auto* user = dynamic_cast<CClientCharUser*>(own);
    if (user == nullptr) return false;
    const int32_t bases[4] = {playerData_.wStr, playerData_.wVit, playerData_.wAgi, playerData_.wInt};
    for (int32_t i = 0; i < 4; ++i) {
        if (widget != GetDlgCtrl(kAttributeTexts[i].widget)) continue;
        const int32_t total = user->getDataExtValue(kAttributeTexts[i].scriptKey);
        // The total contains the base, so the second number is only what comes on top: base 20 and
        // total 27 show 20+7.
        QePrompt::AddLine(prompt, "%d+%d", bases[i], total - bases[i]);
        prompt.addLine(g_StringRes.GetString(kAttributeTexts[i].description));
        return true;
    }
    return false;
}

void CDlgEquip::showCompare(uint32_t itemId) {
    if (itemId == 0) return;
    const uint32_t type = g_ItemDB->getItemInfo(itemId)->nType;
    // Leaving here, before BeginSubPrompt, keeps an item that is not equipment from starting a sub
    // prompt.
    if ((type & tarrow::ItemKind::kEquipment) == 0) return;
    CDlgPrompt* box = CDlgPrompt::GetInstance();
    box->BeginSubPrompt();
    QePrompt& prompt = box->GetSubPrompt();
    prompt.addLine(g_StringRes.GetString("EQUIP_CURRENT"));
    prompt.addLine("");
    const uint8_t part = tarrow::Item::typeToEquipSlot(type);
    // The worn item of that part: the shown set is the one worn.
    const int32_t slot = part < kParts ? slotOfPart(part) : -1;
    // A part outside the page's range has become slot -1, and testing that first keeps it from
    // being used as an index. It ends with the same text as an empty slot, whose item number is 0.
    if (slot < 0 || items_[size_t(slot)]._nID == 0) {
        prompt.addLine(g_StringRes.GetString("EQUIP_NONE"));
        return;
    }
    // The result is not needed: the heading added above stays in the sub prompt whether or not the
    // item's own lines could be made.
    wornItemPrompt("CDlgEquip::showCompare", slot, items_[size_t(slot)], prompt);
}
