#pragma once
// Serialises changes and reads of the process environment (setenv/getenv
// and tzset are not safe against each other).
#include <mutex>

namespace platform::detail {
std::mutex& environmentMutex();
}
