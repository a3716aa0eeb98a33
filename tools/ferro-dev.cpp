// Development tool: exercises what the engine has so far until the game
// client can start from its launcher.
#include "platform/Clock.h"

#include <cstdio>

int main() {
    std::printf("ferro-dev: monotonic clock at %llu ms\n",
                static_cast<unsigned long long>(platform::monotonicMs()));
    return 0;
}
