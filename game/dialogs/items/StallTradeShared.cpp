/*
 * Turns keys, numbers and pet kinds into what the stall and trade dialogs show or hand to scripts.
 * The functions keep no state and do not call each other; each passes its work to the string
 * table, the script caller, a widget or a cell grid.
 */
#include "game/dialogs/items/StallTradeShared.h"

#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/widgets/Widget.h"
#include "game/data/EffectRes.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/world/RecordFields.h"
#include "game/world/WorldScript.h"
#include <lua.hpp>

namespace game::stalltrade {

bool refusedShort(const char* where, uint32_t length, uint32_t needed) {
    return game::records::refusedShort(where, length, needed);
}

bool format(const char* key, std::initializer_list<FormatArg> args, std::string& out) {
    const char* text = g_StringRes.GetString(key);
    std::vector<FormatArg> list(args);
    if (formatChecked(text, std::span<const FormatArg>(list.data(), list.size()), 1024, out) == FormatResult::Ok)
        return true;
    // Replaces anything a failed fill may have left in out.
    out = text;
    return false;
}

void callCallBack(const char* label, const char* function, std::initializer_list<int32_t> args) {
    std::vector<int32_t> values(args);
    // The values are captured by reference, so the lambda is valid only during this call. It
    // returns how many it pushed: for {3, 7} it pushes 3, then 7, and returns 2.
    game::world::callScript(label, "CallBack", function, [&values](lua_State* L) {
        for (int32_t value : values) lua_pushinteger(L, value);
        return static_cast<int>(values.size());
    });
}

void paintText(vexel::engine::Widget* widget, const vexel::engine::GuiColor& colour) {
    if (widget == nullptr) return;
    for (int32_t state = 0; state <= 4; ++state) widget->setTextColor(colour.r, colour.g, colour.b, colour.a, state);
}

void showPetInCell(vexel::engine::GUI_cell* cell, int32_t index, int32_t mobId) {
    if (cell == nullptr || index < 0) return;
    if (mobId == 0) {
        cell->removeItem(index);
        cell->unlock(index);
        // Drops the selection only if it sat on the emptied place; one elsewhere stays.
        if (cell->getSelect() == index) {
            cell->select(-1);
            cell->showSelect(false);
        }
        return;
    }
    IconInfo& icon = g_IconRes.getIconInfo(g_MobDB.getMobInfo(uint32_t(mobId)).icon);
    cell->setItemImage(icon.texture.get(), vexel::engine::GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false,
                       index);
}

}  // namespace game::stalltrade
