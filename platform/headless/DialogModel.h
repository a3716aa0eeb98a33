#pragma once
// Between the in-memory dialogs and the display back end (not for use
// outside platform/): what the display reads of the in-memory state, and
// the display calls the in-memory side makes.
#include <functional>
#include <string>
#include <vector>

#include "platform/Dialog.h"

namespace platform::dialog::detail {

// --- the in-memory side (headless/Dialog.cpp) ---
// The controls of a dialog in creation order (the template's, then later ones).
std::vector<Handle> dialogControls(Handle dialog);
ControlType controlType(Handle window);
uint32_t windowStyle(Handle window);
// True once the dialog ended (endDialog).
bool dialogEnded(Handle dialog);
// True when the window's procedure was replaced (subclassed): its keys then
// belong to that procedure, not to the display's own handling.
bool hasOwnProcedure(Handle window);
struct CellPlacement {
    Handle list = kNoHandle;
    int row = 0;
    int column = 0;
};
bool cellPlacement(Handle control, CellPlacement* placement);
// Whether a test driver is installed.
bool modalDriverInstalled();
// Offers a key-down to the key filter of the target's dialog; true when taken.
bool filterKey(Handle target, uint32_t virtualKey, intptr_t lParam);
// The place a dialog was last given and its template's size.
bool modelPlace(Handle dialog, Rect* place);
// A multi-line edit's gutter marks; false when it shows no gutter.
bool editGutter(Handle edit, std::vector<int>* marks, int* current);

// --- the display side (gtk/DialogDisplay.cpp) ---
// True when the display back end is selected and working.
bool displayActive();
// Shows the built dialog until it ends or its window is closed.
void runOnDisplay(Handle dialog, const std::string& templateName);
// Shows a message box; returns the button pressed (kIdOk, kIdCancel, ...).
int displayMessageBox(Handle owner, const std::string& text, const std::string& caption, uint32_t flags);
void displayBeep();
// Modeless dialogs on the display: shown once built, gone when destroyed.
void showModeless(Handle dialog, const std::string& templateName);
void forgetModeless(Handle dialog);
// One turn of the modeless message loop on the display (see
// pumpDialogMessages); woken() takes a pending wake.
bool displayPump(uint32_t timeoutMs, const std::function<bool()>& woken);
// Brings the modeless dialogs on the display up to date with their state.
void displaySyncModeless();
// Any thread: a display pump in progress returns.
void displayWake();
// The frame of a dialog shown on the display; false when it is not shown.
bool displayedPlace(Handle dialog, Rect* frame);

}  // namespace platform::dialog::detail
