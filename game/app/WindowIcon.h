#pragma once
// The client's own icon, built into the library, for the render window's
// title bar and task switcher.
#include "platform/Window.h"

// The icon's pixels; false (logged) when it does not decode.
bool loadClientIcon(platform::WindowIcon& icon);
// Gives the window the icon as its small and its big icon.
bool setClientIcon(platform::HWND window);
