/*
 * Packs files one after another into a zip archive through minizip. open() puts the handle into
 * archive_, each addFile() streams one file into an entry of its own, and close() finishes the
 * archive; the destructor calls it too. entryName() and fileTime() need no open archive.
 */
#include "kernel/crash/ZLib.h"

#include <minizip/zip.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "platform/HostFiles.h"

namespace {

constexpr int kDeflateLevel = 9;
constexpr size_t kBlockBytes = 4096;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600LL;

// Local time of a UTC instant, as the calendar fields.
bool localCalendar(int64_t modifiedNs, std::tm* out) {
    const std::time_t seconds = static_cast<std::time_t>(modifiedNs / 1000000000LL);
    return localtime_r(&seconds, out) != nullptr;
}

}  // namespace

CZLib::CZLib() = default;

CZLib::~CZLib() { close(); }

bool CZLib::open(const char* hostPath, int append) {
    // Runs even when the path is null, so a failed open() never leaves the earlier archive open.
    close();
    if (!hostPath) return false;
    archive_ = zipOpen(hostPath, append);
    return archive_ != nullptr;
}

void CZLib::close() {
    if (!archive_) return;
    zipClose(static_cast<zipFile>(archive_), nullptr);
    // Cleared so that the destructor does not close the same handle twice.
    archive_ = nullptr;
}

const char* CZLib::entryName(const char* hostPath) {
    const char* slash = std::strchr(hostPath, '/');
    const char* backslash = std::strchr(hostPath, '\\');
    // The later of the two first separators wins: "a/b\c" gives "c", while "logs/x/y.txt" gives
    // "x/y.txt". The result points into hostPath, which must not be null and must outlive it.
    const char* cut = slash && backslash ? (slash > backslash ? slash : backslash) : (slash ? slash : backslash);
    return cut ? cut + 1 : hostPath;
}

uint64_t CZLib::fileTime(const char* hostPath) {
    if (!hostPath) return 0;
    const platform::FileAttributes attributes = platform::fileAttributes(hostPath);
    if (!attributes.exists || attributes.isDirectory) return 0;
    std::tm local{};
    if (!localCalendar(attributes.modifiedNs, &local)) return 0;
    // Local time: the UTC instant moved by the zone's offset at that instant.
    const int64_t localSeconds = attributes.modifiedNs / 1000000000LL + local.tm_gmtoff;
    const int64_t fraction = attributes.modifiedNs % 1000000000LL;
    // For 1.5 s after 1970 in a zone one hour ahead, localSeconds is 3601 and the result is
    // 116444772015000000.
    return static_cast<uint64_t>((localSeconds + kFileTimeEpochSeconds) * 10000000LL + fraction / 100);
}

bool CZLib::addFile(const char* hostPath) {
    if (!archive_ || !hostPath) return false;
    const platform::FileAttributes attributes = platform::fileAttributes(hostPath);
    if (!attributes.exists || attributes.isDirectory) return false;
    std::unique_ptr<platform::HostFile> file =
        platform::HostFile::open(hostPath, platform::kFileRead, platform::Disposition::OpenExisting);
    if (!file) return false;

    zip_fileinfo info{};
    std::tm local{};
    // DOS dates begin in 1980, and tm_year counts from 1900; an older file keeps a zero date.
    if (localCalendar(attributes.modifiedNs, &local) && local.tm_year >= 80) {
        // DOS time in the low 16 bits, DOS date in the high 16 bits.
        const uLong dosTime = static_cast<uLong>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
        const uLong dosDay =
            static_cast<uLong>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
        // 2024-03-05 14:30:10 gives day 0x5865 and time 0x73C5, so 0x586573C5. Seconds are stored
        // halved, so an odd one is rounded down.
        info.dosDate = (dosDay << 16) | dosTime;
    }
    auto* archive = static_cast<zipFile>(archive_);
    if (zipOpenNewFileInZip(archive, entryName(hostPath), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            kDeflateLevel) != ZIP_OK)
        return false;
    bool ok = true;
    char block[kBlockBytes];
    for (;;) {
        const size_t got = file->read(block, sizeof block);
        // An empty file ends here at once and still gets its entry.
        if (got == 0) break;
        if (zipWriteInFileInZip(archive, block, static_cast<unsigned>(got)) != ZIP_OK) {
            ok = false;
            break;
        }
    }
    // Closed after a failed write as well, so the entry is not left open; ok stays false.
    if (zipCloseFileInZip(archive) != ZIP_OK) ok = false;
    return ok;
}
