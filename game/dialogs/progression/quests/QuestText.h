#pragma once
// What the quest log and the quest dialog share: condition lines of the
// description markup, the reward cells' icons and their tool tips, and the
// facts the mission texts' codes read.
#include <cstdint>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgBase.h"
#include "game/data/MissionText.h"
#include "game/lua/TaskData.h"

// A string-table text formatted with one text argument (checked); the
// key's text alone when its conversions do not take one text.
std::string questKeyText(const char* key, const char* argument);

enum class ConditionLine { kProgress, kDone, kOffer };
// Two blanks, the kind's text, the target's name and the counts, after the
// colour code: " %d/%d\n" with have (capped at need) for progress, " %d\n"
// with need for a condition done earlier or on offer.
std::string conditionLine(const TaskCondition& condition, uint16_t taskId, ConditionLine mode);

// A reward icon in a cell slot: the item's (kind 1) or the monster's icon
// (kind 2), the count when asked (only its low four bits for items that do
// not stack) and the star text of equipment.
void placeQuestIcon(vexel::engine::GUI_cell* cell, int32_t slot, uint8_t kind, uint32_t id, int32_t count,
                    bool showCount);

// The tool tip of a reward under the mouse: an item of the choose or get
// cell, or the pet.
bool questCellPrompt(vexel::engine::Widget* widget, vexel::engine::GUI_cell* choose, vexel::engine::GUI_cell* get,
                     vexel::engine::GUI_cell* pet, const uint32_t chooseIds[4], const uint32_t getIds[4],
                     uint32_t petId, vexel::engine::GUIPrompt& prompt);

// The facts of the mission texts as the game holds them: the world's user
// as the player, the quest manager's gold of the quest dialog's task and of
// a task's step.
const MissionTextFacts& questTextFacts();
