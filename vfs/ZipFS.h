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
// write every file leaves the archive as it was and reports it (an unmount
// then fails and the file system stays mounted, so nothing written is lost).
//
// The archive is outside input. A mount fails unless the whole central
// directory can be walked. Each archived file keeps where its directory
// record lies, so opening never searches the directory. Entries that claim
// more than kZipMaxEntry bytes are not extracted. Entries the tree cannot
// show (names with "." or ".." parts, a leading separator, a name taken by a
// folder) are left out of the tree; when an archive holds one name twice,
// the later entry is the file. Both kinds are carried over unchanged by
// every flush, so a flush never drops what it did not show. Main thread
// only.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kernel/util/NameHash.h"
#include "vfs/AbstractFS.h"

namespace vexel::kernel {

// The largest entry that is extracted into memory.
inline constexpr uint32_t kZipMaxEntry = 256u << 20;

// Where an entry's central directory record lies (minizip's unz64_file_pos):
// the reader goes straight there instead of searching by name.
struct ZipEntryPosition {
    uint64_t directoryOffset = 0;
    uint64_t number = 0;
};

// One entry as the central directory describes it.
struct ZipEntryInfo {
    std::string name;  // as stored: separators and case untouched
    ZipEntryPosition position;
    uint64_t size = 0;        // uncompressed
    uint64_t packedSize = 0;  // as stored
    uint32_t crc = 0;
    uint16_t flags = 0;  // general purpose bits; bit 0: encrypted
    uint16_t method = 0;
    // minizip reported the zip64 placeholder 0xFFFFFFFF as the size and the
    // real one came from the zip64 extra field: minizip then cannot check the
    // CRC when the entry is closed, so the reader does.
    bool sizeRepaired = false;
    // The zip64 field leaves open whether minizip's packed size is right
    // (only writers that mark both sizes as zip64 below 4 GiB cause this):
    // such an entry is read (and checked) but not copied as stored bytes.
    bool packedSizeUncertain = false;
};

struct ZipReadFile;

// Reads one archive (minizip's unzFile over a windowed positional reader,
// so walking the directory and reading small entries costs few system calls).
class CUnzipArchive {
public:
    explicit CUnzipArchive(const char* hostPath);
    ~CUnzipArchive();
    CUnzipArchive(const CUnzipArchive&) = delete;
    CUnzipArchive& operator=(const CUnzipArchive&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    // Locates the entry (names compared without regard to case) and opens it.
    bool openEntry(const char* name);
    // Opens the entry whose record lies at position; raw: the stored bytes
    // (still compressed), with the method and level they were stored with.
    bool openEntryAt(const ZipEntryPosition& position, bool raw = false, int* method = nullptr,
                     int* level = nullptr);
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

    // Walking the directory: the number of entries the end record declares
    // (-1 when unknown); moving to the first entry (false when the directory
    // is broken); moving on (1 moved, 0 the end of the list, -1 broken); the
    // record of the entry the reader stands on, sizes repaired.
    int64_t entryCount();
    bool firstEntry();
    int nextEntry();
    bool currentEntry(ZipEntryInfo* info);
    // A read ran past the end of the file (or failed): the archive is cut.
    bool cut() const;
    // The archive file's size in bytes (0 when not open).
    uint64_t archiveSize() const;

private:
    bool readEndRecord();

    void* archive_ = nullptr;
    ZipReadFile* file_ = nullptr;  // owned by minizip's handle
    // The classic end record's entry count and directory offset.
    uint16_t endEntries_ = 0;
    uint32_t endOffset_ = 0;
    bool entryOpen_ = false;
};

// Writes one new archive (minizip's zipFile); entries are dated with the
// local time.
class CZipArchive {
public:
    explicit CZipArchive(const char* hostPath);
    ~CZipArchive();
    CZipArchive(const CZipArchive&) = delete;
    CZipArchive& operator=(const CZipArchive&) = delete;

    bool isOpen() const { return archive_ != nullptr; }
    // A new entry, deflated at zlib's default level.
    bool openEntry(const char* name);
    // A new entry whose bytes are written as stored elsewhere (compressed
    // with method at level); closeRawEntry gives the size and CRC they stand for.
    bool openRawEntry(const char* name, int method, int level, bool zip64);
    bool write(const void* data, uint32_t length);
    bool closeEntry();
    bool closeRawEntry(uint64_t size, uint32_t crc);
    bool close();

private:
    void* archive_ = nullptr;
    bool entryOpen_ = false;
};

class l3ZipFS : public l3AbstractFS {
public:
    // Mounts an existing archive, or an empty file system when no host file
    // is at the path (the archive is made by the first flush). Throws
    // std::runtime_error when a host file there is not a readable archive or
    // its directory cannot be walked to the end.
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
    bool lastFlushFailed() const override { return flushFailed_; }
    void OnNodeDeleted(TreeNode* node) override;

    // Builds the tree from the archive; false when the directory cannot be
    // walked completely (the tree may then hold part of it).
    bool CreateSnapshot();
    const std::string& archivePath() const { return archivePath_; }
    bool isModified(const char* path);

private:
    struct Written;

    // Writes a folder of the tree into the archive; false (with a log line)
    // when a file could not be written.
    bool FlushRecursively(const std::string& folder, CZipArchive& writer);
    void place(ZipEntryInfo info);
    bool adoptArchive(const std::vector<Written>& written);
    bool extract(TreeNode* node, const ZipEntryInfo& entry);
    // Copies an archived entry's stored bytes into the new archive.
    bool carryOver(const ZipEntryInfo& entry, const std::string& name, CZipArchive& writer);
    void markModified(const std::string& path);
    // Brings every archived file at or below path into memory and marks it.
    bool materialise(const std::string& path);
    void markTree(const std::string& path);
    void placeholder(TreeNode* node);
    std::string key(const std::string& path);
    const ZipEntryInfo* archived(const TreeNode* node) const;

    std::string archivePath_;
    std::unique_ptr<CUnzipArchive> reader_;
    // Folded paths of the files and folders written or renamed since the
    // snapshot (archived names among them: keyed hash).
    std::unordered_set<std::string, NameHash, std::equal_to<>> modified_;
    // The record of every archived file node (none for modified ones).
    std::unordered_map<const TreeNode*, ZipEntryInfo> entries_;
    // Earlier entries of the same name as a file node, in archive order.
    std::unordered_map<const TreeNode*, std::vector<ZipEntryInfo>> shadows_;
    // Entries the tree does not show, in archive order.
    std::vector<ZipEntryInfo> hidden_;
    // Read handles whose node holds extracted bytes until they close.
    std::unordered_map<const l3File*, TreeNode*> extracted_;
    // The entries of the archive being written, while a flush runs.
    std::vector<Written>* written_ = nullptr;
    bool flushFailed_ = false;
};

}  // namespace vexel::kernel
