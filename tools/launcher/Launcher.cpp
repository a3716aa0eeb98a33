/*
 * Runs a client through its entry function, exchanging data with it through a shared memory block
 * and a host window. create lays out the block and starts a thread that makes the window and pumps
 * its messages; run must come after it, since it passes on the handle text create sets. Input to
 * the host window goes into the block as queued entries guarded by a lock word inside the block.
 * Messages the client sends to the window are recorded under mutex_, and changed_ wakes the
 * threads waiting on them.
 */
#include "tools/launcher/Launcher.h"

#include <atomic>
#include <cstring>

#include "platform/SharedMemory.h"
#include "platform/Window.h"

namespace launcher {

namespace {

// The last field, the count at 40, takes 4 bytes, so the strings can start at 44. Offset 0 holds
// the lock word.
constexpr uint32_t kHeaderSize = 44;
constexpr uint32_t kEntrySize = 12;
constexpr uint32_t kFieldWindow = 4, kFieldConfig = 8, kFieldLocal = 16, kFieldSites = 24, kFieldMessages = 32,
                   kFieldCount = 40;
constexpr const char* kHostClass = "FerroLauncherHost";

void putField(uint8_t* block, uint32_t offset, uint32_t value) { std::memcpy(block + offset, &value, 4); }
uint32_t getField(const uint8_t* block, uint32_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, block + offset, 4);
    return value;
}

platform::LRESULT hostProc(platform::HWND hwnd, uint32_t message, platform::WPARAM wParam,
                           platform::LPARAM lParam) {
    // The creation parameter carries the Launcher pointer. It is stored on this message so that
    // later ones find their owner; messages arriving earlier see null and get default handling.
    if (message == platform::WM_NCCREATE) {
        const auto* create = reinterpret_cast<const platform::CreateStruct*>(lParam);
        platform::setWindowLong(hwnd, platform::GWLP_USERDATA, static_cast<intptr_t>(create->createParam));
    }
    auto* owner = reinterpret_cast<Launcher*>(platform::getWindowLong(hwnd, platform::GWLP_USERDATA));
    if (owner != nullptr) {
        if (message == platform::WM_COPYDATA) {
            // The sender's data is only valid while this message is handled, so record copies the
            // bytes before returning.
            owner->record(message, static_cast<uint32_t>(wParam), reinterpret_cast<const void*>(lParam));
            return 1;
        }
        if (message >= 1524 && message <= 1527) {
            owner->record(message, static_cast<uint32_t>(wParam), nullptr);
            return 0;
        }
        // What the player does to the host window goes to the client.
        switch (message) {
            case platform::WM_KEYDOWN:
            case platform::WM_KEYUP:
            case platform::WM_CHAR:
                owner->post(message, static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
                return 0;
            case platform::WM_SIZE:
                // The client takes its size from the host window when it
                // starts; only later changes are sent on.
                if (owner->isReady()) owner->post(5, 0, static_cast<uint32_t>(lParam));
                return 0;
            case platform::WM_CLOSE:
                // Destroying the window brings WM_DESTROY, which posts the quit message that ends
                // the loop in hostThread.
                platform::destroyWindow(hwnd);
                return 0;
            case platform::WM_DESTROY:
                platform::postQuitMessage(0);
                return 0;
            default:
                break;
        }
    }
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

Launcher::~Launcher() {
    // The host thread must be finished before the block is unmapped, because hostProc writes to
    // the block through post.
    destroyHostWindow();
    if (thread_.joinable()) thread_.join();
    if (block_ != nullptr) platform::unmapView(block_);
    if (mapping_ != 0) platform::closeHandle(static_cast<platform::Handle>(mapping_));
}

// Returns only once the host thread has reported its window. On failure, whatever was already made
// stays in the members for the destructor to release.
bool Launcher::create(const Settings& settings, std::string* error) {
    const uint32_t configOffset = kHeaderSize;
    // Each string is followed by its terminating zero, hence the + 1.
    const uint32_t localOffset = configOffset + static_cast<uint32_t>(settings.configuration.size()) + 1;
    const uint32_t sitesOffset = localOffset + static_cast<uint32_t>(settings.localFolder.size()) + 1;
    uint32_t messagesOffset = sitesOffset + static_cast<uint32_t>(settings.downloadSites.size()) + 1;
    // Rounds up to a multiple of 4 so entries are aligned. With string lengths 5, 3 and 0 the
    // offsets are 44, 50 and 54; the strings end at 55, which becomes 56. A capacity of 10 then
    // gives a size of 56 + 120 = 176.
    messagesOffset = (messagesOffset + 3) & ~3u;
    size_ = messagesOffset + settings.messageCapacity * kEntrySize;
    const platform::Handle mapping = platform::createFileMapping("", size_);
    if (mapping == platform::kNoHandle) {
        *error = "the shared block could not be created";
        return false;
    }
    mapping_ = mapping;
    block_ = static_cast<uint8_t*>(platform::mapView(mapping, 0));
    if (block_ == nullptr) {
        *error = "the shared block could not be mapped";
        return false;
    }
    std::memcpy(block_ + configOffset, settings.configuration.c_str(), settings.configuration.size() + 1);
    std::memcpy(block_ + localOffset, settings.localFolder.c_str(), settings.localFolder.size() + 1);
    std::memcpy(block_ + sitesOffset, settings.downloadSites.c_str(), settings.downloadSites.size() + 1);
    // Offsets rather than pointers are stored, so they hold at whatever address the block is
    // mapped.
    putField(block_, kFieldConfig, configOffset);
    putField(block_, kFieldLocal, localOffset);
    putField(block_, kFieldSites, sitesOffset);
    putField(block_, kFieldMessages, messagesOffset);
    messagesOffset_ = messagesOffset;
    capacity_ = settings.messageCapacity;
    // The handle text names the mapping's descriptor, which the client's
    // own copy of the platform layer opens.
    handleText_ = platform::fileMappingHandleText(mapping);

    thread_ = std::thread(&Launcher::hostThread, this, settings.width, settings.height);
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate also covers a thread that reported before this wait began.
    changed_.wait(lock, [this] { return windowMade_; });
    if (hostWindow_ == 0) {
        *error = "the host window could not be created";
        return false;
    }
    putField(block_, kFieldWindow, hostWindow_);
    return true;
}

void Launcher::hostThread(int32_t width, int32_t height) {
    platform::WindowClass windowClass;
    windowClass.name = kHostClass;
    windowClass.proc = &hostProc;
    platform::registerClass(windowClass);  // a second launcher finds it registered
    platform::Rect rect{0, 0, width, height};
    const uint32_t style = platform::WS_CAPTION | platform::WS_SYSMENU | platform::WS_THICKFRAME;
    // Grows the rectangle by the frame and caption, so that the inner area keeps the requested
    // width and height.
    platform::adjustWindowRect(rect, style, false);
    const platform::HWND window =
        platform::createWindow(0, kHostClass, "Ferrowyn", style | platform::WS_VISIBLE, 0, 0, rect.width(),
                               rect.height(), 0, reinterpret_cast<uintptr_t>(this));
    // The client names the window by the number it is shared under: the
    // client's copy of the platform layer does not hold this one's windows.
    const uint32_t shared = window != 0 ? platform::shareWindow(window) : 0;
    if (window != 0 && shared == 0) platform::destroyWindow(window);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Both values change under one lock, so create never sees windowMade_ without the final
        // handle. A zero handle signals failure.
        hostWindow_ = shared;
        windowMade_ = true;
    }
    changed_.notify_all();
    if (shared == 0) return;
    platform::Msg msg;
    // Peeking instead of blocking for a message lets the loop look at stopHost_ again between
    // waits.
    while (!stopHost_.load()) {
        if (!platform::peekMessage(msg, 0, 0, 0, platform::PM_REMOVE)) {
            platform::waitMessage(20);
            continue;
        }
        if (msg.message == platform::WM_QUIT) break;
        platform::translateMessage(msg);
        platform::dispatchMessage(msg);
    }
    // After WM_CLOSE the window is already gone; after a stop request it still exists and is
    // destroyed here, on the thread that created it.
    if (platform::isWindow(window)) platform::destroyWindow(window);
}

void Launcher::destroyHostWindow() {
    // The flag must be set before the join, or the join would wait on a loop with no reason to
    // end. A thread cannot join itself, hence the id check.
    stopHost_.store(true);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int Launcher::run(EntryFunction entry) {
    // A local copy gives the entry function a writable buffer without exposing the members. A
    // non-empty override replaces the real handle text.
    std::string text = handleOverride_.empty() ? handleText_ : handleOverride_;
    const int result = entry(0, 0, text.data(), 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    return result;
}

// Spins until the exchange returns something other than 1, meaning the lock was free. It is not
// recursive: a holder that calls it again waits forever.
void Launcher::takeLock() {
    std::atomic_ref<uint32_t> lock(*reinterpret_cast<uint32_t*>(block_));
    while (lock.exchange(1, std::memory_order_acquire) == 1) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void Launcher::releaseLock() {
    std::atomic_ref<uint32_t> lock(*reinterpret_cast<uint32_t*>(block_));
    lock.exchange(0, std::memory_order_release);
}

// The caller must hold the block's lock. With messages at 56 and a count of 2, the entry lands at
// 56 + 2 * 12 = 80. A full queue drops the entry and returns false.
bool Launcher::append(uint32_t code, uint32_t wParam, uint32_t lParam) {
    const uint32_t count = getField(block_, kFieldCount);
    if (count >= capacity_) return false;
    const uint32_t entry[3] = {code, wParam, lParam};
    std::memcpy(block_ + messagesOffset_ + count * kEntrySize, entry, sizeof(entry));
    putField(block_, kFieldCount, count + 1);
    return true;
}

bool Launcher::post(uint32_t code, uint32_t wParam, uint32_t lParam) {
    if (block_ == nullptr) return false;
    takeLock();
    const bool room = append(code, wParam, lParam);
    releaseLock();
    return room;
}

// Entries beyond the capacity are dropped silently. whileHeld must not call post, which would wait
// for the lock held here. The result also counts entries that were queued before the call.
uint32_t Launcher::postHoldingLock(const std::vector<std::array<uint32_t, 3>>& entries,
                                   std::chrono::milliseconds duration, const std::function<void()>& whileHeld) {
    if (block_ == nullptr) return 0;
    takeLock();
    for (const auto& entry : entries) append(entry[0], entry[1], entry[2]);
    if (whileHeld) whileHeld();
    std::this_thread::sleep_for(duration);
    const uint32_t waiting = getField(block_, kFieldCount);
    releaseLock();
    return waiting;
}

uint32_t Launcher::pendingMessages() const {
    if (block_ == nullptr) return 0;
    // Read atomically without the lock, so this can be called from whileHeld; the value may be
    // outdated once returned.
    std::atomic_ref<uint32_t> count(*reinterpret_cast<uint32_t*>(block_ + kFieldCount));
    return count.load();
}

void Launcher::record(uint32_t message, uint32_t, const void* data) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (message == platform::WM_COPYDATA) {
        const auto* copy = static_cast<const platform::CopyDataStruct*>(data);
        CopyData entry;
        entry.code = static_cast<uint32_t>(copy->dwData);
        entry.byteCount = copy->cbData;
        if (copy->lpData != nullptr && copy->cbData != 0) {
            const auto* bytes = static_cast<const uint8_t*>(copy->lpData);
            entry.bytes.assign(bytes, bytes + copy->cbData);
        }
        // Code 1 marks the client as ready. Nothing here clears the flag, and from then on
        // hostProc forwards size changes.
        if (entry.code == 1) ready_ = true;
        copyData_.push_back(std::move(entry));
    } else {
        hostMessages_.push_back(message);
    }
    changed_.notify_all();
}

bool Launcher::isReady() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ready_;
}

bool Launcher::waitReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Also wakes when the entry function has returned, so a client that ends early does not use up
    // the whole timeout. The result is then false unless it had become ready.
    changed_.wait_for(lock, timeout, [this] { return ready_ || ended_; });
    return ready_;
}

bool Launcher::waitEnded(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
}

std::vector<CopyData> Launcher::copyData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk it while the host thread keeps recording.
    return copyData_;
}

std::vector<uint32_t> Launcher::hostMessages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostMessages_;
}

uint32_t Launcher::renderWindow() const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const CopyData& entry : copyData_) {
        // The first message with code 0 and exactly 4 bytes supplies the handle; later ones are
        // ignored. Zero means none has arrived.
        if (entry.code == 0 && entry.bytes.size() == 4) {
            uint32_t window = 0;
            std::memcpy(&window, entry.bytes.data(), 4);
            return window;
        }
    }
    return 0;
}

}  // namespace launcher
