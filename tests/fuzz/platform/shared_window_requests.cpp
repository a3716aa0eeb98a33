// Requests from other processes to a shared window (another copy of this
// layer, or any process of the same user that speaks to the window's
// socket): existence, client size, show, posts and sends with whatever
// message and parameters they name, WM_COPYDATA with its block. The
// requests go over the window's real socket, asked by this layer's own
// asking side; the window is answered on its own thread, which pumps its
// messages as a program's loop does. A request must never make the
// window's process read or write at an address another process chose.
//
// The input is a run of records: kind (1 byte: Exists, ClientRect, Show,
// Post, Send, or a kind no copy sends), message (2 bytes), wParam and
// lParam (8 bytes each), the send's time-out (1 byte, ms), then for a sent
// WM_COPYDATA a block length (1 byte) and the block.
#include "tests/fuzz/FuzzQuiet.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/Window.h"
#include "platform/posix/WindowInternal.h"

using namespace platform;

namespace {

LRESULT sharedProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    return defWindowProc(hwnd, message, wParam, lParam);
}

struct Record {
    uint32_t kind = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    uint64_t lParam = 0;
    uint32_t timeoutMs = 0;
    std::vector<uint8_t> block;
};

std::vector<Record> records(const uint8_t* data, size_t size) {
    std::vector<Record> out;
    size_t at = 0;
    auto take = [&](size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= uint64_t(at < size ? data[at++] : 0) << (8 * i);
        return v;
    };
    while (at < size && out.size() < 64) {
        Record r;
        const uint32_t kinds[] = {1, 2, 3, 4, 5, 0, 6, 0xFFFFFFFFu};
        r.kind = kinds[take(1) % 8];
        r.message = static_cast<uint32_t>(take(2));
        r.wParam = take(8);
        r.lParam = take(8);
        r.timeoutMs = static_cast<uint32_t>(take(1));
        if (r.kind == 5 && r.message == WM_COPYDATA) {
            const size_t length = std::min<size_t>(take(1), size - std::min(at, size));
            r.block.assign(data + at, data + at + length);
            at += length;
        }
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        selectWindowBackend(WindowBackend::Headless);  // a replay may have made windows already
        return registerClass(WindowClass{"FuzzSharedWindow", 0, &sharedProc});
    }();
    (void)ready;
    // A window closed by an earlier input (WM_CLOSE is a plain request) is
    // made again.
    static HWND window = 0;
    static uint32_t number = 0;
    if (!isWindow(window)) {
        window = createWindow(0, "FuzzSharedWindow", "shared", WS_POPUP, 0, 0, 64, 48, 0);
        number = window != 0 ? shareWindow(window) : 0u;
    }
    if (number == 0) return 0;
    const std::vector<Record> asked = records(data, size);
    std::atomic<bool> done{false};
    // The other copy asks from a thread of its own; this thread is the
    // window's, and runs what it is sent or posted.
    std::thread other([&] {
        for (const Record& r : asked) {
            CopyDataStruct copy;
            LPARAM lParam = static_cast<LPARAM>(r.lParam);
            if (r.kind == 5 && r.message == WM_COPYDATA) {
                copy.dwData = static_cast<uintptr_t>(r.wParam);
                copy.cbData = static_cast<uint32_t>(r.block.size());
                copy.lpData = r.block.empty() ? nullptr : r.block.data();
                lParam = reinterpret_cast<LPARAM>(&copy);
            }
            LRESULT result = 0;
            Rect rect;
            detail::callForeign(number, static_cast<detail::ForeignCall>(r.kind), r.message,
                                static_cast<WPARAM>(r.wParam), lParam, r.timeoutMs, &result, &rect);
        }
        done = true;
    });
    Msg msg;
    while (!done) {
        while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) dispatchMessage(msg);
        waitMessage(1);
    }
    other.join();
    // What was posted last is run before the next input.
    while (peekMessage(msg, 0, 0, 0, PM_REMOVE)) dispatchMessage(msg);
    return 0;
}
