#pragma once
// Whole messages over a stream socket, for the layer's own channels.
#include <cstddef>

namespace platform::detail {

// Sends all size bytes (no SIGPIPE); false once the peer is gone.
bool sendAll(int fd, const void* data, size_t size);

// Reads size bytes; with a deadline (ms, -1 none) false once it passed,
// and false when the peer closed first.
bool receiveAll(int fd, void* data, size_t size, int timeoutMs);

}  // namespace platform::detail
