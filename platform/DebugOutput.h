#pragma once
// The debugger-output sink: text written here goes to stderr, and to a
// capture hook when a test installs one.
#include <string>

namespace platform {

// Writes the text as is (no newline added). Thread-safe.
void debugOutput(const char* text);

// Installs a hook that receives every debugOutput text instead of stderr
// (nullptr restores stderr). The hook is called under a lock.
using DebugOutputHook = void (*)(const char* text, void* user);
void setDebugOutputHook(DebugOutputHook hook, void* user);
// Hands the text to the hook when one is installed; without one it goes
// nowhere (not to stderr): for a writer whose text reaches the console by
// another way, so that a capture still sees it and the console has it once.
void debugOutputIfHooked(const char* text);

// Test helper: collects everything written while it lives.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;
    std::string text() const;

private:
    static void append(const char* text, void* user);
    std::string text_;
};

}  // namespace platform
