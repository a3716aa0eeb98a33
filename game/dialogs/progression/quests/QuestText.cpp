/*
 * Turns quest data into what the player sees: coloured condition lines, reward icons in cell
 * grids, tool tips for those icons, and the player and gold facts that mission texts ask for.
 * Names, icons and gold come from the quest manager, and item and monster details from their
 * databases. Nothing about a quest is stored here, so each call shows the state at that moment.
 */
#include "game/dialogs/progression/quests/QuestText.h"

#include <algorithm>
#include <cstdio>

#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "game/characters/ClientCharUser.h"
#include "game/world/Game.h"
#include "engine/gui/popups/Prompt.h"

std::string questKeyText(const char* key, const char* argument) {
    const game::FormatArg list[] = {game::FormatArg(argument)};
    std::string out;
    if (game::formatChecked(g_StringRes.GetString(key), list, 1024, out) != game::FormatResult::Ok)
        out = g_StringRes.GetString(key);
    return out;
}

// Only progress mode asks for the current count and uses the task id. An offered condition keeps
// done false and so shares the colour of an unfinished one.
std::string conditionLine(const TaskCondition& condition, uint16_t taskId, ConditionLine mode) {
    std::string line;
    char numbers[48];
    bool done = mode == ConditionLine::kDone;
    if (mode == ConditionLine::kProgress) {
        // The cap keeps the line from showing more than is needed: with need 5, a count of 7 gives
        // " 5/5" and the finished colour, a count of 3 gives " 3/5". Because of the cap, the test
        // below is true exactly when the need is met.
        const int32_t have = std::min<int32_t>(
            CDlgQuest::getNeedCount(condition.kind, condition.target, taskId), condition.need);
        done = have >= condition.need;
        std::snprintf(numbers, sizeof numbers, " %d/%d\n", have, static_cast<int32_t>(condition.need));
    } else {
        std::snprintf(numbers, sizeof numbers, " %d\n", static_cast<int32_t>(condition.need));
    }
    line += done ? "\\cfff580" : "\\ce4a373";
    line += "  ";
    line += CQuestManage::getConditionTypeName(condition.kind);
    line += CQuestManage::getConditionTargetName(condition.kind, condition.target);
    line += numbers;
    return line;
}

void placeQuestIcon(vexel::engine::GUI_cell* cell, int32_t slot, uint8_t kind, uint32_t id, int32_t count,
                    bool showCount) {
    if (cell == nullptr) return;
    IconInfo& icon = g_IconRes.getIconInfo(CQuestManage::getConditionIcon(kind, id));
    const vexel::engine::GuiRect rect{icon.x, icon.y, icon.width, icon.height};
    // Anything but an item gets the bare icon with count 0, whatever count the caller passed.
    if (kind != 1) {
        cell->setItemImage(icon.texture.get(), rect, 0, false, slot);
        return;
    }
    const ItemInfoClient* info = g_ItemDB->getItemInfo(id);
    const uint32_t type = info != nullptr ? info->nType.get() : 0u;
    // An unknown item has type 0 and is treated as not stacking, so a count of 0x23 becomes 3.
    if ((type & tarrow::ItemKind::kStackable) == 0) count &= 0xF;
    cell->setItemImage(icon.texture.get(), rect, count, showCount, slot);
    // The text is set even when there are no stars to show, so an item placed in a reused slot
    // does not keep the previous one's.
    cell->setItemText(slot, (type & 0xFFFu) != 0 && info != nullptr ? StringRes::getStarString(info->_cRare) : "");
}

// Returns false when there is nothing to show: a widget that is not a grid cell, another grid, an
// empty slot or an unknown item.
bool questCellPrompt(vexel::engine::Widget* widget, vexel::engine::GUI_cell* choose, vexel::engine::GUI_cell* get,
                     vexel::engine::GUI_cell* pet, const uint32_t chooseIds[4], const uint32_t getIds[4],
                     uint32_t petId, vexel::engine::GUIPrompt& prompt) {
    auto* item = dynamic_cast<vexel::engine::GUI_cell_data*>(widget);
    if (item == nullptr) return false;
    vexel::engine::GUI_cell* grid = item->getGrid();
    const int32_t slot = item->getSlot();
    // The id arrays hold four entries, so the slot is limited to 0..3 even if the grid has more
    // cells.
    if (grid == nullptr || slot < 0 || slot > 3 || slot >= grid->getCount()) return false;
    if (grid == choose || grid == get) {
        const uint32_t id = (grid == choose ? chooseIds : getIds)[slot];
        if (id == 0) return false;
        const ItemInfoClient* info = g_ItemDB->getItemInfo(id);
        return info != nullptr && ItemPrompts(ItemDBClient::getInstance()).createShopItemPrompt(*info, prompt, 0);
    }
    if (grid == pet && slot == 0 && petId != 0) {
        const MobInfo& mob = g_MobDB.getMobInfo(petId);
        // The length is bounded by the array because the name may fill it without a terminating
        // zero. It is passed below as an argument to "%s", so a percent sign in a name is printed
        // as it is.
        const std::string name(mob.base.Name, strnlen(mob.base.Name, sizeof mob.base.Name));
        return vexel::engine::QePrompt::AddLine(prompt, "%s", name.c_str());
    }
    return false;
}

namespace {

// Looks the user up on every call instead of keeping a pointer. With no user in the world the sex
// is 0 and the name is null, so readers must test the name. The name pointer refers to the user's
// own string and must not outlive that user.
class GameMissionFacts final : public MissionTextFacts {
public:
    uint8_t playerSex() const override {
        const CClientCharUser* user = worldUser();
        return user != nullptr ? static_cast<uint8_t>(user->GetSex()) : 0;
    }
    const std::string* playerName() const override {
        const CClientCharUser* user = worldUser();
        return user != nullptr ? &user->getName() : nullptr;
    }
    int32_t questDialogGold() const override { return CQuestManage::GetInstance()->calcQuestDlgCostGold(); }
    int32_t questStepGold(int32_t task, int32_t step) const override {
        return CQuestManage::GetInstance()->calcCostGold(task, step);
    }
};

}  // namespace

// One object is created on the first call and shared by all callers, which works because it has no
// state of its own.
const MissionTextFacts& questTextFacts() {
    static const GameMissionFacts facts;
    return facts;
}
