// The other process of the cross-process named-object cases: a program of
// its own (not a test case), started by SharedMemoryTest with its role as
// the only argument. It inherits the test's object name space through the
// environment. Exit code 0, or 2 for a role it does not know.
#include <signal.h>

#include <cstring>

#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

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
    }
    return 2;
}
