#include "platform/DebugOutput.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace platform {

namespace {
std::mutex g_mutex;
DebugOutputHook g_hook = nullptr;
void* g_user = nullptr;
// Whether g_hook is set, readable without the lock (every logged line asks).
std::atomic<bool> g_hooked{false};
}  // namespace

void debugOutput(const char* text) {
    if (!text) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hook) {
        g_hook(text, g_user);
        return;
    }
    std::fputs(text, stderr);
}

void setDebugOutputHook(DebugOutputHook hook, void* user) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_hook = hook;
    g_user = user;
    g_hooked.store(hook != nullptr);
}

void debugOutputIfHooked(const char* text) {
    // Every logged line asks: no lock while nothing is hooked.
    if (!text || !g_hooked.load()) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_hook) g_hook(text, g_user);
}

DebugOutputCapture::DebugOutputCapture() { setDebugOutputHook(&DebugOutputCapture::append, this); }

DebugOutputCapture::~DebugOutputCapture() { setDebugOutputHook(nullptr, nullptr); }

std::string DebugOutputCapture::text() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    return text_;
}

void DebugOutputCapture::append(const char* text, void* user) {
    static_cast<DebugOutputCapture*>(user)->text_ += text;
}

}  // namespace platform
