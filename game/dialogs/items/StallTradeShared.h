#pragma once
// What the stall, the stall buyer's view and the player trade share: the
// short-record check of their messages, texts of the string table filled
// with arguments, the scripts' CallBack functions they call, and a pet's
// icon in a cell.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "game/data/HintFormat.h"

namespace vexel::engine {
class GUI_cell;
class Widget;
struct GuiColor;
}

namespace game::stalltrade {

// Logs and answers true when the record is shorter than needed.
bool refusedShort(const char* where, uint32_t length, uint32_t needed);
// The text of a key filled with the arguments (each checked against its
// conversion); false, with the key's bare text in out, on a mismatch.
bool format(const char* key, std::initializer_list<FormatArg> args, std::string& out);
// CallBack[function](args...) when both exist; a failure is logged under
// the label. Results are not used.
void callCallBack(const char* label, const char* function, std::initializer_list<int32_t> args);
// A text colour for every state of the widget (enabled or not).
void paintText(vexel::engine::Widget* widget, const vexel::engine::GuiColor& colour);
// The icon of a monster kind at a cell index; kind 0 empties the place.
void showPetInCell(vexel::engine::GUI_cell* cell, int32_t index, int32_t mobId);

}  // namespace game::stalltrade
