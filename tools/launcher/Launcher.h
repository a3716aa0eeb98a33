#pragma once
// The game launcher's side of the client's start-up contract, as a library
// the launcher tool and the tests share: it creates the shared block (the
// configuration string, the local folder, the download sites and an array
// of forwarded window messages behind a lock word), owns a host window on a
// thread of its own that records what the client sends it, and calls the
// client's entry on the calling thread.
//
// Block layout (little-endian, offsets from the block's start): 44-byte
// header {lock, host window, configuration offset, 0, local folder offset,
// 0, sites offset, 0, message array offset, 0, pending count}, then the
// three zero-terminated strings, then the array of 12-byte entries {code,
// wParam, lParam}.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace launcher {

// The client's exported entry.
using EntryFunction = int (*)(int, int, char*, int);

struct Settings {
    std::string configuration;  // "key=value;..."
    std::string localFolder;    // ends in "/"
    std::string downloadSites;  // ";"-separated base addresses
    int32_t width = 800;        // host window client area
    int32_t height = 600;
    uint32_t messageCapacity = 256;
};

// What the host window received: copy-data records and plain messages.
struct CopyData {
    uint32_t code = 0;
    uint32_t byteCount = 0;
    std::vector<uint8_t> bytes;
};

class Launcher {
public:
    Launcher() = default;
    ~Launcher();
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Creates the block and the host window (on its thread); false with the
    // reason in *error.
    bool create(const Settings& settings, std::string* error);
    // Calls entry(0, 0, handle text, 0) on the calling thread and returns its
    // result once the client ends. The handle text names the block's shared
    // memory descriptor and the block holds the host window's shared number,
    // so a client that links its own copy of the platform layer (the game
    // library loaded with dlopen) reaches both.
    int run(EntryFunction entry);

    // Appends a message entry under the lock word; false when the array is
    // full or there is no block.
    bool post(uint32_t code, uint32_t wParam, uint32_t lParam);
    // Takes the lock word, queues the entries under it (each {code, wParam,
    // lParam}) and keeps it for the duration, calling whileHeld once the
    // entries are in, as a launcher busy with its array would. The count
    // of entries still waiting when it lets go.
    uint32_t postHoldingLock(const std::vector<std::array<uint32_t, 3>>& entries, std::chrono::milliseconds duration,
                             const std::function<void()>& whileHeld);
    uint32_t pendingMessages() const;

    // Blocks until the client reported ready (copy-data code 1), its run
    // ended or the timeout passed; true when it is ready.
    bool waitReady(std::chrono::milliseconds timeout);
    // Blocks until the client's run (run) has ended or the timeout passed;
    // true when it has ended.
    bool waitEnded(std::chrono::milliseconds timeout);
    bool isReady() const;
    std::vector<CopyData> copyData() const;
    std::vector<uint32_t> hostMessages() const;
    // The render window the client announced (copy-data code 0), 0 before:
    // the number its platform layer shared it under, which this process's
    // copy of the layer reaches it by.
    uint32_t renderWindow() const;
    // The host window's shared number, as the block holds it.
    uint32_t hostWindow() const { return hostWindow_; }
    // Destroys the host window on its thread (the launcher going away).
    void destroyHostWindow();

    const std::string& handleText() const { return handleText_; }
    // Gives the client this text in place of the block's handle text (a
    // launcher's mistake, to see the client refuse it).
    void setHandleText(std::string text) { handleOverride_ = std::move(text); }

    // The window procedure's record keeping (its thread).
    void record(uint32_t message, uint32_t wParam, const void* copyData);

private:
    void hostThread(int32_t width, int32_t height);
    void takeLock();
    void releaseLock();
    // Appends one entry; the caller holds the lock word.
    bool append(uint32_t code, uint32_t wParam, uint32_t lParam);

    uint64_t mapping_ = 0;
    uint8_t* block_ = nullptr;
    size_t size_ = 0;
    uint32_t messagesOffset_ = 0;
    uint32_t capacity_ = 0;
    std::string handleText_;
    std::string handleOverride_;
    uint32_t hostWindow_ = 0;
    std::thread thread_;
    std::atomic<bool> stopHost_{false};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool windowMade_ = false;
    bool ready_ = false;
    bool ended_ = false;
    std::vector<CopyData> copyData_;
    std::vector<uint32_t> hostMessages_;
};

}  // namespace launcher
