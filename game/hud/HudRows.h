#pragma once
// Installs the HUD's rows in the game's run-time tables: the world's
// per-frame steps of the player menu and the frame-rate display, and the
// scripts' toolbar and backdrop classes; true once installed.
bool installHudRows();
