#pragma once
// What the three mail dialogs share on screen: string-table texts formatted
// with checked arguments, icons put into cells, the player's gold and the
// message boxes they open.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/data/HintFormat.h"

namespace game::mail {

// The text of a key formatted with its arguments; a text that does not
// take them is shown as it is (never used as a format) and logged.
std::string keyText(const char* key, std::initializer_list<FormatArg> args);
// A cell of the grid shows an icon of the icon table, with a count label
// when asked.
void showIcon(vexel::engine::GUI_cell* grid, int32_t index, int32_t icon, int32_t count, bool showCount);
// The player's gold from the own property record (0 without one).
int64_t playerGold();
// The own player's name (empty without a record).
std::string playerName();
// A message box with one OK button, and a question whose OK calls back.
void messageBox(const std::string& text);
void questionBox(const std::string& text, vexel::engine::CMsgBox::AnswerFn onOk, intptr_t value);
// VERFLAG_MAILITEM.
bool mailItemsAllowed();

}  // namespace game::mail
