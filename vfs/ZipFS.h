#pragma once
// l3ZipFS: a readable and writable file system over one zip archive on the
// host, mount kind 3.
//
// The archive's folders and files are nodes of the inherited memory tree.
// A file is in one of three conditions: archived (its node holds the
// one-byte placeholder "0"), extracted (a read handle is open; the node holds
// the archive's bytes until that handle closes) or modified (created,
// written, renamed or removed through this file system; its node holds the
// current bytes). Flush writes the whole tree into a new archive in the
// host's temporary folder and then replaces the archive; a flush that cannot
// write every file leaves the archive as it was.
//
// The archive is outside input: entries that claim more than kZipMaxEntry
// bytes are not extracted, and names with "." or ".." parts or a leading
// separator are left out of the tree. Main thread only (one shared
// extraction buffer).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/PrimeHash.h"
#include "vfs/AbstractFS.h"

namespace vexel::kernel {

// The largest entry that is extracted into memory.
inline constexpr uint32_t kZipMaxEntry = 256u << 20;

// Reads one archive (minizip's unzFile).
class CUnzipArchive {
public:
    explicit CUnzipArchive(const char* hostPath);
    ~CUnzipArchive();
    CUnzipArchive(const CUnzipArchive&) = delete;
    CUnzipArchive& operator=(const CUnzipArchive&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    // Locates the entry (names compared without regard to case) and opens it.
    bool openEntry(const char* name);
    // Bytes read, or -1 when no entry is open or the data are broken.
    int32_t read(void* buffer, uint32_t length);
    // The uncompressed size of the current entry; -1 without one.
    int64_t entrySize();
    // The name of the entry the reader stands on (buffer of 260 bytes).
    bool currentEntryName(char* buffer);
    // Moves to the next entry; false at the end of the list.
    bool nextEntryName(char* buffer);
    bool closeEntry();
    bool close();

private:
    void* archive_ = nullptr;
    bool entryOpen_ = false;
};

// Writes one new archive (minizip's zipFile); entries are deflated and dated
// with the local time.
class CZipArchive {
public:
    explicit CZipArchive(const char* hostPath);
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    bool openEntry(const char* name);
    bool write(const void* data, uint32_t length);
    bool closeEntry();
    bool close();

private:
    void* archive_ = nullptr;
    bool entryOpen_ = false;
};

class l3ZipFS : public l3AbstractFS {
public:
    // Mounts an existing archive, or an empty file system when no host file
    // is at the path (the archive is made by the first flush). Throws
    // std::runtime_error when a host file there is not a readable archive.
    explicit l3ZipFS(const char* hostPath);
    // Flushes.
    ~l3ZipFS() override;

    int32_t GetType() override { return kMountZip; }
    bool CreateDirectory(const char* path) override;
    bool Remove(const char* path) override;
    int32_t RemoveAll(const char* path) override;
    bool Rename(const char* path, const char* newName) override;
    l3File* Open(const char* path, uint32_t flags) override;
    void Close(l3File* file) override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;
    uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) override;
    // Writes the tree back into the archive when anything was modified.
    void Flush() override;

    void CreateSnapshot();
    const std::string& archivePath() const { return archivePath_; }
    bool isModified(const char* path);

private:
    // Writes a folder of the tree into the archive; false (with a log line)
    // when a file could not be written.
    bool FlushRecursively(const std::string& folder, CZipArchive& writer);
    bool extract(const std::string& path);
    void markModified(const std::string& path);
    // Brings every archived file at or below path into memory and marks it.
    bool materialise(const std::string& path);
    void markTree(const std::string& path);
    void placeholder(const std::string& path);
    std::string key(const std::string& path);

    std::string archivePath_;
    std::unique_ptr<CUnzipArchive> reader_;
    PrimeHashSet<std::string> modified_;
};

}  // namespace vexel::kernel
