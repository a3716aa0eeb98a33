#pragma once
// The game seams of the system menu, the toolbar and the small HUD
// dialogs; true once filled.
bool installHudSeams();
