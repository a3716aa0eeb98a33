/*
 * Loops over send and recv until the whole count has moved, since a stream socket may take or give
 * fewer bytes per call.
 */
#include "platform/posix/StreamIo.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace platform::detail {

bool sendAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool receiveAll(int fd, void* data, size_t size, int timeoutMs) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        if (timeoutMs >= 0) {
            pollfd one{fd, POLLIN, 0};
            const int ready = poll(&one, 1, timeoutMs);
            // A signal only restarts the wait; zero from poll means that the time ran out.
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return false;
        }
        const ssize_t n = recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // On failure data may already hold the first part of a message, as chunks are stored when
        // they come.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform::detail
