/*
 * Turns bytes fetched from the network, or their cached host copies, into checked data for the
 * remote store. A list goes through parseFileList, which passes each name to isSafeListName before
 * keeping it. A cached file goes through loadCompressedFile, which reads it whole and leaves the
 * format test, inflation and line-end stripping to decodeCacheBytes. Apart from the hook pointers
 * nothing here is shared, so calls on different data do not affect each other.
 */
#include "vfs/RemoteFiles.h"

#include <zlib.h>

#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"

namespace RemoteFSUtil {
DownloadHook g_pDownload = nullptr;
CheckUpdateHook g_pCheckUpdate = nullptr;
IsFileOutOfDateHook g_pIsFileOutOfDate = nullptr;
GetDownloadSpeedHook g_pGetDownloadSpeed = nullptr;
}  // namespace RemoteFSUtil

namespace vexel::kernel {

namespace {

uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// deflate cannot shrink data by more than about this factor.
constexpr uint64_t kMaxDeflateRatio = 1032;

}  // namespace

bool isSafeListName(std::string_view name) {
    if (name.size() < 2 || name.front() != '/') return false;
    size_t start = 1;
    // The bound is <= so that a trailing "/" shows up as an empty part: in "/a/" the last round
    // starts at 3, the size, and refuses the name.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
    }
    return true;
}

std::vector<FileListEntry> parseFileList(const uint8_t* data, size_t size) {
    std::vector<FileListEntry> entries;
    size_t pos = 0;
    while (data && size - pos >= 2) {
        size_t n = static_cast<size_t>(data[pos]) | static_cast<size_t>(data[pos + 1]) << 8;
        // pos never passes size, because an entry is taken only when its name and the 8 bytes
        // after it fit. With 20 bytes left, n may be at most 10.
        if (size - pos - 2 < n + 8) break;
        FileListEntry e;
        e.name.assign(reinterpret_cast<const char*>(data + pos + 2), n);
        e.size = readLe32(data + pos + 2 + n);
        e.time = readLe32(data + pos + 6 + n);
        pos += 10 + n;
        if (!isSafeListName(e.name)) {
            logError("[RemoteFS::loadFileList] refused the name \"%s\" (outside the cache).\r\n", e.name.c_str());
            continue;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

size_t decodeCacheBytes(std::vector<char> raw, bool strip, std::unique_ptr<char[]>* out) {
    out->reset();
    size_t count = raw.size();
    std::unique_ptr<char[]> data;
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
    if (count >= 12 && std::memcmp(bytes, "$CFH", 4) == 0 && readLe32(bytes + 4) == 0) {
        uint32_t expected = readLe32(bytes + 8);
        uint64_t body = count - 12;
        // The claimed size is tested before it is allocated. A body of 10 bytes may claim at most
        // 10 * 1032 + 64 = 10384 bytes.
        if (expected == 0 || expected > kMaxCompressedContent || expected > body * kMaxDeflateRatio + 64) return 0;
        data.reset(new (std::nothrow) char[static_cast<size_t>(expected) + 1]);
        if (!data) return 0;
        uLongf length = expected;
        if (uncompress(reinterpret_cast<Bytef*>(data.get()), &length, bytes + 12, static_cast<uLong>(body)) != Z_OK)
            return 0;
        // The stream may end before its claimed size, so the real length counts from here on.
        count = length;
    } else {
        data.reset(new (std::nothrow) char[count + 1]);
        if (!data) return 0;
        if (count) std::memcpy(data.get(), raw.data(), count);
    }
    if (strip && count >= 2) {
        // Compacts in place, which works because w never passes r. "a\r\nb" goes from 4 bytes to
        // 3, and a lone "\r" stays.
        size_t w = 0;
        for (size_t r = 0; r < count; ++r) {
            if (data[r] == '\r' && r + 1 < count && data[r + 1] == '\n') continue;
            data[w++] = data[r];
        }
        count = w;
    }
    data[count] = '\0';
    if (count == 0) return 0;
    *out = std::move(data);
    return count;
}

size_t loadCompressedFile(const char* hostPath, bool strip, std::unique_ptr<char[]>* out) {
    out->reset();
    if (!hostPath) return 0;
    auto file = platform::HostFile::open(hostPath, platform::kFileRead, platform::Disposition::OpenExisting);
    if (!file) return 0;
    int64_t size = file->size();
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxCompressedContent) return 0;
    std::vector<char> raw(static_cast<size_t>(size));
    // A short read cuts the buffer to the bytes that arrived.
    raw.resize(file->read(raw.data(), raw.size()));
    return decodeCacheBytes(std::move(raw), strip, out);
}

bool isFileOutOfDate(const char* hostPath, uint32_t timeLow, uint32_t timeHigh, uint32_t size) {
    if (!hostPath) return true;
    platform::FileAttributes a = platform::fileAttributes(hostPath);
    if (!a.exists || a.isDirectory) return true;
    int64_t want = static_cast<int64_t>(static_cast<uint64_t>(timeHigh) << 32 | timeLow);
    // Rounds down for times before 1970 too: -1 ns gives second -1, where plain division would
    // give 0.
    int64_t seconds = a.modifiedNs >= 0 ? a.modifiedNs / 1000000000 : -((-a.modifiedNs + 999999999) / 1000000000);
    return !(a.size == size && seconds == want);
}

}  // namespace vexel::kernel
