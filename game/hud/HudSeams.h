#pragma once
// The world's per-frame steps of the player menu and the frame-rate
// display, and the scripts' toolbar and backdrop classes; true once
// filled.
bool installHudSeams();
