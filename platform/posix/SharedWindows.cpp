// Windows shared with the other copies of this layer: a module of the same
// process that links its own copy (a game library loaded by a launcher) or
// another process. A shared window listens on an abstract Unix socket named
// after its number and the object name space; a copy that does not know a
// number connects there (one connection per calling thread and number) and
// asks its question. The owner answers each connection on a thread of its
// own, through the ordinary calls on its local window, so a sent message
// still runs on the window's own thread.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Window.h"
#include "platform/posix/Log.h"
#include "platform/posix/StreamIo.h"
#include "platform/posix/WindowInternal.h"

namespace platform {

namespace detail {

namespace {

// One question on the wire, followed by dataSize bytes (WM_COPYDATA: its
// dwData as 8 bytes, then the copied data).
struct Request {
    uint32_t kind = 0;
    uint32_t number = 0;
    uint32_t message = 0;
    uint32_t timeoutMs = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t dataSize = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(Request) == 40, "the request keeps its size on the wire");

struct Reply {
    int32_t ok = 0;
    int32_t rect[4] = {0, 0, 0, 0};
    int32_t reserved = 0;
    int64_t result = 0;
};
static_assert(sizeof(Reply) == 32, "the reply keeps its size on the wire");

// The largest WM_COPYDATA block carried: a status line or a window handle
// in practice.
constexpr uint32_t kMaxData = 1u << 20;
// Numbers this layer makes for windows that have no X window id: the top
// bit set, which X ids (29 bits) and the local handles never have.
constexpr uint32_t kMadeNumberBit = 0x80000000u;

struct SharedTable {
    std::mutex mutex;
    std::map<uint32_t, HWND> windows;   // number -> local window
    std::map<HWND, uint32_t> numbers;   // local window -> number
    std::map<uint32_t, int> listeners;  // number -> listening socket
    int wake = -1;                      // rings the accepting thread when listeners change
    bool started = false;
    uint32_t nextMade = 0;
};

SharedTable& table() {
    // Never destroyed: the accepting and answering threads may outlive the
    // static objects of the module at the end of the process.
    static SharedTable* t = new SharedTable;
    return *t;
}

std::atomic<bool> g_anyShared{false};

bool socketAddress(uint32_t number, sockaddr_un& address, socklen_t& length) {
    const char* space = std::getenv("FERRO_OBJECT_NAMESPACE");
    std::string name = "ferro-window.";
    if (space != nullptr) name += std::string(space).substr(0, 64);
    char tail[16];
    std::snprintf(tail, sizeof tail, ".%08X", number);
    name += tail;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() + 1 > sizeof address.sun_path) return false;
    // An abstract name: gone with the socket, never a file.
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    return true;
}

HWND localOf(uint32_t number) {
    SharedTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.windows.find(number);
    return it == t.windows.end() ? 0 : it->second;
}

// True for a message another process may post or send here: its wParam
// and lParam are plain values whatever they hold. The system's other
// messages carry addresses (WM_SETTEXT, WM_GETTEXT, the create records) or
// are the layer's own to send (creation, destruction, painting): another
// process's values would be read or written as addresses of this one.
// WM_COPYDATA is sent with its block, which travels with it; posted, it
// would be an address too. The program's own messages (WM_USER and above)
// carry values between processes by their definition.
bool valuesOnly(uint32_t message, bool sent) {
    if (message >= WM_USER) return true;
    switch (message) {
        case WM_COPYDATA:
            return sent;
        case WM_NULL:
        case WM_MOVE:
        case WM_SIZE:
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case WM_GETTEXTLENGTH:
        case WM_CLOSE:
        case WM_SHOWWINDOW:
        case WM_ACTIVATEAPP:
        case WM_SETCURSOR:
        case WM_MOUSEACTIVATE:
        case WM_NCHITTEST:
        case WM_NCMOUSEMOVE:
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
        case WM_MENUCHAR:
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
        case WM_MOUSEWHEEL:
        case WM_CAPTURECHANGED:
        case WM_ENTERSIZEMOVE:
        case WM_EXITSIZEMOVE:
            return true;
        default:
            return false;
    }
}

// On the answering thread of one connection.
Reply answer(const Request& request, std::vector<uint8_t>& data) {
    Reply reply;
    const HWND hwnd = localOf(request.number);
    if (hwnd == 0) return reply;
    const auto kind = static_cast<ForeignCall>(request.kind);
    if ((kind == ForeignCall::Post || kind == ForeignCall::Send) &&
        !valuesOnly(request.message, kind == ForeignCall::Send)) {
        logLine("platform::shareWindow",
                "message 0x%04X from another process to window 0x%08X is refused: its parameters would be "
                "taken as addresses here",
                request.message, request.number);
        return reply;
    }
    switch (kind) {
        case ForeignCall::Exists:
            reply.ok = isWindow(hwnd) ? 1 : 0;
            break;
        case ForeignCall::ClientRect: {
            Rect rect;
            reply.ok = getClientRect(hwnd, rect) ? 1 : 0;
            reply.rect[0] = rect.left;
            reply.rect[1] = rect.top;
            reply.rect[2] = rect.right;
            reply.rect[3] = rect.bottom;
            break;
        }
        case ForeignCall::Show:
            reply.ok = isWindow(hwnd) ? 1 : 0;
            reply.result = showWindow(hwnd, static_cast<int>(request.wParam)) ? 1 : 0;
            break;
        case ForeignCall::Post:
            reply.ok = postMessage(hwnd, request.message, static_cast<WPARAM>(request.wParam),
                                   static_cast<LPARAM>(request.lParam))
                           ? 1
                           : 0;
            break;
        case ForeignCall::Send: {
            CopyDataStruct copy;
            LPARAM lParam = static_cast<LPARAM>(request.lParam);
            if (request.message == WM_COPYDATA) {
                if (data.size() < 8) return reply;
                uint64_t dwData = 0;
                std::memcpy(&dwData, data.data(), 8);
                copy.dwData = static_cast<uintptr_t>(dwData);
                copy.cbData = static_cast<uint32_t>(data.size() - 8);
                copy.lpData = copy.cbData != 0 ? data.data() + 8 : nullptr;
                lParam = reinterpret_cast<LPARAM>(&copy);
            }
            LRESULT result = 0;
            reply.ok = sendMessageTimeout(hwnd, request.message, static_cast<WPARAM>(request.wParam), lParam,
                                          request.timeoutMs, &result)
                           ? 1
                           : 0;
            reply.result = static_cast<int64_t>(result);
            break;
        }
    }
    return reply;
}

void serveConnection(int fd) {
    for (;;) {
        Request request;
        if (!receiveAll(fd, &request, sizeof request, -1) || request.dataSize > kMaxData + 8) break;
        std::vector<uint8_t> data(request.dataSize);
        if (request.dataSize != 0 && !receiveAll(fd, data.data(), data.size(), -1)) break;
        const Reply reply = answer(request, data);
        if (!sendAll(fd, &reply, sizeof reply)) break;
    }
    close(fd);
}

// Accepts connections on every listening socket of this copy.
void acceptLoop() {
    SharedTable& t = table();
    for (;;) {
        std::vector<pollfd> watched;
        {
            std::lock_guard<std::mutex> lock(t.mutex);
            watched.push_back({t.wake, POLLIN, 0});
            for (const auto& [number, fd] : t.listeners) watched.push_back({fd, POLLIN, 0});
        }
        const int ready = poll(watched.data(), watched.size(), -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            logLine("platform::shareWindow", "poll failed: %s", std::strerror(errno));
            return;
        }
        if (watched[0].revents != 0) {
            uint64_t rings = 0;
            if (read(t.wake, &rings, sizeof rings) < 0) {
                // Nothing to read: another wake-up took it.
            }
        }
        for (size_t i = 1; i < watched.size(); ++i) {
            if ((watched[i].revents & POLLIN) == 0) continue;
            std::lock_guard<std::mutex> lock(t.mutex);
            // The socket may have been closed (its window destroyed) since.
            bool current = false;
            for (const auto& [number, fd] : t.listeners) current = current || fd == watched[i].fd;
            if (!current) continue;
            const int connection = accept4(watched[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) continue;
            // The socket's name is visible to every process of the machine:
            // only the processes of this window's own user may reach it, as
            // only the programs of one desktop reach each other's windows.
            ucred peer{};
            socklen_t size = sizeof peer;
            if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid()) {
                logLine("platform::shareWindow",
                        "a connection from process %d of user %u is refused: only processes of user %u reach "
                        "this process's windows",
                        int(peer.pid), unsigned(peer.uid), unsigned(geteuid()));
                close(connection);
                continue;
            }
            std::thread(serveConnection, connection).detach();
        }
    }
}

void ringAcceptor(SharedTable& t) {
    const uint64_t one = 1;
    if (t.wake >= 0 && write(t.wake, &one, sizeof one) < 0) {
        // The counter is full: the acceptor is awake anyway.
    }
}

void windowGone(HWND hwnd) {
    SharedTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.numbers.find(hwnd);
    if (it == t.numbers.end()) return;
    const uint32_t number = it->second;
    t.numbers.erase(it);
    t.windows.erase(number);
    auto listener = t.listeners.find(number);
    if (listener != t.listeners.end()) {
        close(listener->second);
        t.listeners.erase(listener);
    }
    ringAcceptor(t);
}

// Binds a listening socket for the number; -1 when it is taken.
int listenOn(uint32_t number) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!socketAddress(number, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// One connection per calling thread and foreign number, closed with the thread.
struct Links {
    std::map<uint32_t, int> fds;
    ~Links() {
        for (const auto& [number, fd] : fds) close(fd);
    }
};
thread_local Links t_links;

int linkTo(uint32_t number) {
    auto it = t_links.fds.find(number);
    if (it != t_links.fds.end()) return it->second;
    sockaddr_un address;
    socklen_t length = 0;
    if (!socketAddress(number, address, length)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        close(fd);
        return -1;
    }
    t_links.fds[number] = fd;
    return fd;
}

void dropLink(uint32_t number) {
    auto it = t_links.fds.find(number);
    if (it == t_links.fds.end()) return;
    close(it->second);
    t_links.fds.erase(it);
}

}  // namespace

HWND localOfShared(HWND hwnd) {
    if (hwnd == 0 || !g_anyShared.load(std::memory_order_acquire)) return hwnd;
    const HWND local = localOf(hwnd);
    return local != 0 ? local : hwnd;
}

bool callForeign(HWND number, ForeignCall kind, uint32_t message, WPARAM wParam, LPARAM lParam, uint32_t timeoutMs,
                 LRESULT* result, Rect* rect) {
    if (number == 0) return false;
    Request request;
    request.kind = static_cast<uint32_t>(kind);
    request.number = number;
    request.message = message;
    request.timeoutMs = timeoutMs;
    request.wParam = static_cast<uint64_t>(wParam);
    request.lParam = static_cast<int64_t>(lParam);
    std::vector<uint8_t> data;
    if (kind == ForeignCall::Send && message == WM_COPYDATA) {
        const auto* copy = reinterpret_cast<const CopyDataStruct*>(lParam);
        if (copy == nullptr || copy->cbData > kMaxData || (copy->cbData != 0 && copy->lpData == nullptr)) {
            logLine("platform::sendMessage", "WM_COPYDATA to shared window 0x%08X without a valid block", number);
            return false;
        }
        data.resize(8 + copy->cbData);
        const uint64_t dwData = copy->dwData;
        std::memcpy(data.data(), &dwData, 8);
        if (copy->cbData != 0) std::memcpy(data.data() + 8, copy->lpData, copy->cbData);
        request.lParam = 0;
    }
    request.dataSize = static_cast<uint32_t>(data.size());
    const int fd = linkTo(number);
    if (fd < 0) return false;
    // A bounded send waits for its answer a little longer than the owner's
    // bound, which the owner applies itself; every other question is
    // answered at once unless the owner's process is stuck.
    const int wait = kind == ForeignCall::Send
                         ? (timeoutMs >= 0x7FFFFFFFu - 5000 ? -1 : static_cast<int>(timeoutMs) + 5000)
                         : 60000;
    Reply reply;
    if (!sendAll(fd, &request, sizeof request) || (!data.empty() && !sendAll(fd, data.data(), data.size())) ||
        !receiveAll(fd, &reply, sizeof reply, wait)) {
        dropLink(number);
        return false;
    }
    if (result != nullptr) *result = static_cast<LRESULT>(reply.result);
    if (rect != nullptr) *rect = Rect{reply.rect[0], reply.rect[1], reply.rect[2], reply.rect[3]};
    return reply.ok != 0;
}

}  // namespace detail

uint32_t shareWindow(HWND hwnd) {
    if (!isWindow(hwnd)) {
        detail::logLine("platform::shareWindow", "0x%08X is no window", hwnd);
        return 0;
    }
    detail::SharedTable& t = detail::table();
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        auto known = t.numbers.find(hwnd);
        if (known != t.numbers.end()) return known->second;
    }
    // An X11 window goes by its X window id; any other by a number made here.
    uint32_t number = 0;
    void* display = nullptr;
    unsigned long xWindow = 0;
    if (detail::NativeWindows* n = detail::nativeWindows(); n != nullptr && n->nativeHandles(hwnd, display, xWindow))
        number = static_cast<uint32_t>(xWindow);
    int fd = -1;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (number != 0) {
        fd = detail::listenOn(number);
    } else {
        if (t.nextMade == 0) t.nextMade = (static_cast<uint32_t>(getpid()) << 8) & 0x7FFFFF00u;
        // A number another process holds is passed over.
        for (int attempt = 0; attempt < 256 && fd < 0; ++attempt) {
            number = detail::kMadeNumberBit | (t.nextMade++ & 0x7FFFFFFFu);
            fd = detail::listenOn(number);
        }
    }
    if (fd < 0) {
        detail::logLine("platform::shareWindow", "cannot share 0x%08X: %s", hwnd, std::strerror(errno));
        return 0;
    }
    if (!t.started) {
        t.wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (t.wake < 0) {
            close(fd);
            detail::logLine("platform::shareWindow", "no wake-up descriptor: %s", std::strerror(errno));
            return 0;
        }
        detail::addWindowGoneListener(&detail::windowGone);
        std::thread(detail::acceptLoop).detach();
        t.started = true;
    }
    t.windows[number] = hwnd;
    t.numbers[hwnd] = number;
    t.listeners[number] = fd;
    detail::g_anyShared.store(true, std::memory_order_release);
    detail::ringAcceptor(t);
    return number;
}

}  // namespace platform
