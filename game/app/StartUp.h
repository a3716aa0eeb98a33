#pragma once
// The client's start-up from the launcher's call: the exported entry, the
// shared block, the fixed start-up order and the messages sent back to the
// launcher window.
#include <cstdint>

#include "game/app/LauncherBlock.h"

// Copy-data codes sent to the launcher window.
constexpr uint32_t kCopyDataRenderWindow = 0;  // 4 bytes: the render window
constexpr uint32_t kCopyDataReady = 1;         // no data: the client is ready
constexpr uint32_t kCopyDataStatus = 2;        // a status text without its zero

// Called by the launcher on its thread with (0, 0, handle text, 0); the
// third argument is the decimal handle of the block's mapping. Runs the
// client under a guard: an exception or a fault ends the run and returns to
// the launcher. Returns the 8-bit result of the message loop, 0 when
// start-up stopped early or the guard caught something.
extern "C" __attribute__((visibility("default"))) int TargetEntry(int, int, char* handleText, int);

// The guard of TargetEntry around a body: an exception the body throws
// (a Fatal log line throws) is logged and ends the run; a fault goes
// through the kernel's crash report (dump only, no dialog) and then back
// here. The body's 8-bit result, 0 after an exception or a fault.
int runGuarded(int (*body)(const char*), const char* argument);

// The whole start-up and run.
int ClientMain(const char* handleText);
// Start-up before any graphics exist; true when every step succeeded.
bool InitThreadFunc_Before_GFX();
// Once a frame: ends the process at once when the launcher window is gone,
// then handles the entries the launcher queued.
void ProcessLauncherMessages();
// A status line to the launcher (copy-data code 2) until the client is
// ready, then to the status text on the HUD.
void ReportStatusToLauncher(const char* text);

// The mapped block (an empty view before start-up mapped it).
LauncherBlockView& launcherBlock();
bool clientRunning();
