// The other process of the cross-process named-object cases: a program of
// its own (not a test case), started by SharedMemoryTest with its role as
// the only argument. It inherits the test's object name space through the
// environment. Exit code 0, or 2 for a role it does not know.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include <cstdlib>

#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/Window.h"

using namespace platform;

int main(int argc, char** argv) {
    const char* role = argc > 1 ? argv[1] : "";
    Handle ready = createNamedEvent("child-ready", false, false);
    if (std::strcmp(role, "hold-mutex-and-die") == 0) {
        Handle m = createNamedMutex("shared-mutex", false);
        if (waitForObject(m, 5000) != kWaitObject0) return 1;
        setNamedEvent(ready);
        raise(SIGKILL);
    } else if (std::strcmp(role, "hold-event-in-threads") == 0) {
        // Like a server: threads that wait on named objects until killed.
        Handle go = createNamedEvent("child-go", true, false);
        for (int i = 0; i < 4; ++i)
            startThread([go]() -> uint32_t {
                waitForObject(go, kInfinite);
                return 0;
            });
        createNamedEvent("held-by-child", false, false);
        setNamedEvent(ready);
        waitForObject(go, kInfinite);
        return 0;
    } else if (std::strcmp(role, "hold-event") == 0) {
        createNamedEvent("held-by-child", false, false);
        Handle go = createNamedEvent("child-go", false, false);
        setNamedEvent(ready);
        // Answers each "child-go" with a "child-ready" until killed.
        for (int i = 0; i < 100 && waitForObject(go, 10000) == kWaitObject0; ++i) setNamedEvent(ready);
        return 0;
    } else if (std::strcmp(role, "use-shared-window") == 0 && argc > 2) {
        // The window another process shared, by its number: each call that
        // does not do what the test expects ends with its own code.
        selectWindowBackend(WindowBackend::Headless);
        const HWND window = static_cast<HWND>(std::strtoul(argv[2], nullptr, 10));
        if (!isWindow(window)) return 10;
        Rect client;
        if (!getClientRect(window, client) || client.width() != 320 || client.height() != 200) return 11;
        static const char kBytes[] = "shared hello";
        CopyDataStruct copy;
        copy.dwData = 42;
        copy.cbData = sizeof kBytes - 1;
        copy.lpData = kBytes;
        if (sendMessage(window, WM_COPYDATA, 7, reinterpret_cast<LPARAM>(&copy)) != 99) return 12;
        LRESULT answered = 0;
        if (!sendMessageTimeout(window, WM_USER + 9, 3, 4, 5000, &answered) || answered != 7) return 13;
        if (!postMessage(window, WM_USER + 5, 1, 2)) return 14;
        if (isWindow(window ^ 1u) || postMessage(window ^ 1u, WM_USER + 5, 1, 2)) return 15;
        return 0;
    } else if ((std::strcmp(role, "find-shared-window") == 0 ||
                std::strcmp(role, "find-shared-window-as-nobody") == 0) &&
               argc > 2) {
        // As nobody: a process of another user finds no window either.
        if (role[18] != '\0' && (setgid(65534) != 0 || setuid(65534) != 0)) return 21;
        selectWindowBackend(WindowBackend::Headless);
        const HWND window = static_cast<HWND>(std::strtoul(argv[2], nullptr, 10));
        Rect client;
        return isWindow(window) || getClientRect(window, client) || sendMessage(window, WM_USER + 9, 3, 4) != 0 ? 20
                                                                                                               : 0;
    }
    return 2;
}
