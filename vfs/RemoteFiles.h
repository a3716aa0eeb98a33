#pragma once
// The host-file formats of the remote store's cache and the hooks through
// which the store reaches the download library:
// - "filelist.bin": a run of entries up to the end of the file, each
//   u16 name length n, n name bytes (a path beginning with "/"), u32 size,
//   u32 modification time (seconds since 1970 UTC, unsigned); little-endian.
// - "$CFH": "$CFH", u32 0, u32 decompressed size, then one zlib stream. Any
//   other content is plain.
// Both come from the network: every field is checked against the data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexel::kernel {

// Handed to the download hook: the list's time (low, high word) and size.
struct RemoteFileStamp {
    uint32_t timeLow;
    uint32_t timeHigh;
    uint32_t size;
};
static_assert(sizeof(RemoteFileStamp) == 12);

struct FileListEntry {
    std::string name;
    uint32_t size = 0;
    uint32_t time = 0;
};
// Parses "filelist.bin" bytes. An entry running past the end is dropped and
// ends the parse; entries whose name is not a safe relative path below the
// cache ("/" first, no empty, "." or ".." parts, no "\", ":" or control
// bytes) are skipped with a log line.
std::vector<FileListEntry> parseFileList(const uint8_t* data, size_t size);
bool isSafeListName(std::string_view name);

// Largest decompressed "$CFH" content accepted.
constexpr uint32_t kMaxCompressedContent = 256u * 1024u * 1024u;

// Reads a host file whole, plain or "$CFH" (decompressed). With strip, each
// "\r\n" becomes "\n". Returns the byte count (0 = failure or empty file, and
// *out stays empty); the data carry one extra zero byte after the count.
size_t loadCompressedFile(const char* hostPath, bool strip, std::unique_ptr<char[]>* out);
// The same over bytes already in memory (the file's contents).
size_t decodeCacheBytes(std::vector<char> raw, bool strip, std::unique_ptr<char[]>* out);

// True when the host file is missing or its size or modification time (whole
// seconds) differs from the given ones.
bool isFileOutOfDate(const char* hostPath, uint32_t timeLow, uint32_t timeHigh, uint32_t size);

}  // namespace vexel::kernel

// The download hooks; null until the game's start-up points them at the
// download library. The remote store calls only through them.
namespace RemoteFSUtil {
using DownloadHook = bool (*)(const char* remotePath, const char* localPath,
                              const vexel::kernel::RemoteFileStamp* stamp);
using CheckUpdateHook = bool (*)(const char* remotePath, const char* localPath, bool* outOfDate);
using IsFileOutOfDateHook = bool (*)(const char* localPath, uint32_t timeLow, uint32_t timeHigh, uint32_t size);
using GetDownloadSpeedHook = void (*)(uint32_t* bytesPerSecond);
extern DownloadHook g_pDownload;
extern CheckUpdateHook g_pCheckUpdate;
extern IsFileOutOfDateHook g_pIsFileOutOfDate;
extern GetDownloadSpeedHook g_pGetDownloadSpeed;
}  // namespace RemoteFSUtil
