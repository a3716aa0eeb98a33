#pragma once
// The block the launcher shares with the client: a header of eleven
// little-endian 32-bit fields, then the launcher's strings and its queue of
// forwarded window messages. Offsets count in bytes from the block's start.
// The reader trusts nothing in it: a string must end inside the mapping and
// the message array is cut at the mapping's end, whatever count it claims.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the launcher block is little-endian");

struct LauncherBlockHeader {
    uint32_t lock;            // 0 free, 1 held; atomic exchange on both sides
    uint32_t window;          // the launcher window (the render window's host)
    uint32_t configOffset;    // "key=value;" text
    uint32_t reserved0;
    uint32_t localDirOffset;  // local game folder, ending in a separator
    uint32_t reserved1;
    uint32_t sitesOffset;     // download sites separated by ";"
    uint32_t reserved2;
    uint32_t messagesOffset;  // LauncherMessage array
    uint32_t reserved3;
    uint32_t messageCount;    // entries pending in the array
};
static_assert(sizeof(LauncherBlockHeader) == 44);
static_assert(offsetof(LauncherBlockHeader, window) == 4);
static_assert(offsetof(LauncherBlockHeader, configOffset) == 8);
static_assert(offsetof(LauncherBlockHeader, localDirOffset) == 16);
static_assert(offsetof(LauncherBlockHeader, sitesOffset) == 24);
static_assert(offsetof(LauncherBlockHeader, messagesOffset) == 32);
static_assert(offsetof(LauncherBlockHeader, messageCount) == 40);

struct LauncherMessage {
    uint32_t code;    // a window message number; 5 resizes the render window
    uint32_t wParam;
    uint32_t lParam;  // for code 5: width | height << 16
};
static_assert(sizeof(LauncherMessage) == 12);

// Window message code of a resize entry.
constexpr uint32_t kLauncherResize = 5;
// Attempts at the lock word per frame, 1 ms apart.
constexpr int kLauncherLockTries = 20;

// A view of a mapped block of `size` bytes; the mapping stays the caller's.
class LauncherBlockView {
public:
    LauncherBlockView() = default;
    LauncherBlockView(void* base, size_t size) : base_(static_cast<uint8_t*>(base)), size_(size) {}

    // Large enough to hold the header.
    bool valid() const { return base_ != nullptr && size_ >= sizeof(LauncherBlockHeader); }
    uint32_t window() const;
    // The zero-terminated string at the offset stored in the header field;
    // null (one log line) when it does not start and end inside the mapping.
    const char* configString() const { return stringAt(offsetof(LauncherBlockHeader, configOffset)); }
    const char* localFolder() const { return stringAt(offsetof(LauncherBlockHeader, localDirOffset)); }
    const char* downloadSites() const { return stringAt(offsetof(LauncherBlockHeader, sitesOffset)); }

    // Takes the lock word (kLauncherLockTries attempts, sleeping 1 ms between
    // them), copies the pending entries that lie inside the mapping into
    // `out`, sets the count to 0 and releases the lock. False when the lock
    // stayed held: nothing is read and the entries wait for a later call.
    bool takeMessages(std::vector<LauncherMessage>& out) const;

    std::atomic_ref<uint32_t> lockWord() const;
    uint8_t* base() const { return base_; }
    size_t size() const { return size_; }

private:
    uint32_t field(size_t offset) const;
    const char* stringAt(size_t fieldOffset) const;

    uint8_t* base_ = nullptr;
    size_t size_ = 0;
};
