#pragma once
// Message boxes of the login and select screens, held by dialog handle so a
// box the dialog manager destroyed meanwhile is never touched.
#include <cstdint>

#include "engine/gui/popups/MsgBox.h"

namespace game::screens {

// Box kinds: one OK button, no button.
constexpr uint32_t kBoxOk = 0;
constexpr uint32_t kBoxNoButton = 1;

// Opens a box with the string-table text of the key; its handle.
uint32_t openKeyBox(const char* key, uint32_t kind, vexel::engine::CMsgBox::AnswerFn answer = nullptr,
                    intptr_t value = 0);
// Opens a box with a ready text (code page 936).
uint32_t openTextBox(const char* text, uint32_t kind, vexel::engine::CMsgBox::AnswerFn answer = nullptr,
                     intptr_t value = 0);
bool isBoxOpen(uint32_t handle);
// Destroys the box when it still exists; handle becomes 0.
void closeBox(uint32_t& handle);

}  // namespace game::screens
