#pragma once
// Large buffers.
#include <cstddef>

namespace platform {

// Asks the system to back the whole large pages inside a freshly allocated,
// not yet touched range with large pages, so that filling it takes a few
// page faults instead of one per 4 KiB (a fault can cost tens of
// microseconds in a virtual machine). Advisory only: small ranges, ranges
// already touched and systems without large pages are left as they are.
void adviseLargePages(void* data, size_t size);

}  // namespace platform
