#pragma once
// The debugger-output sink: text written here goes to stderr, and to a
// capture hook when a test installs one.
#include <cstddef>
#include <string>

namespace platform {

// Writes the text as is (no newline added). Thread-safe.
void debugOutput(const char* text);

// Installs a hook that receives every debugOutput text instead of stderr
// (nullptr restores stderr). The hook is called under a lock.
using DebugOutputHook = void (*)(const char* text, void* user);
void setDebugOutputHook(DebugOutputHook hook, void* user);
// True while a hook takes the text in place of stderr.
bool debugOutputHooked();
// Writes length bytes of text (no terminating zero needed) where it goes
// with no hook installed, whether or not one is: for text that was held back
// from before a hook came.
void debugOutputUnhooked(const char* text, size_t length);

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
