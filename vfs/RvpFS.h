#pragma once
// CRvpFs: a read-only file system over one pack file, mount kind 4.
//
// Pack file layout (little-endian): a 24-byte header (RvpHeaderV1 below; a
// version-0 header keeps a 32-bit offset at 8 and the size at 12) and a
// directory of entries, each: name length (u32, at most 511), the name (no
// zero; "/"-rooted, "/" between folders, a trailing "/" names a folder), a
// compressed flag (u8; non-zero: one zlib stream), the data offset (i32 in
// version 0, i64 in version 1), the stored size (u32) and the unpacked size
// (u32). The pack is outside input: a header or directory that does not fit
// the file fails the mount; an entry whose data lie outside the file, whose
// sizes disagree or exceed the limits, or whose name is unusable is left out
// with a log line.
//
// At mount every listed file gets a node of the inherited tree (size: the
// unpacked size), so listings and existence tests need no pack access. A
// compressed file's bytes are read and decompressed on the first read
// through a handle, shared by every handle reading it at the same time and
// freed when the last of them closes; text-mode handles of plain files share
// their bytes the same way. A binary handle of a plain file reads the pack
// straight into the caller's buffer, so a large file is neither copied twice
// nor held in memory. Handles may be read from loader threads: pack reads are
// positional, each entry's lock guards its shared bytes and one process-wide
// lock the decompressions.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/util/NameHash.h"
#include "vfs/AbstractFS.h"
#include "vfs/FileStream.h"

namespace platform {
class HostFile;
}

namespace vexel::kernel {

#pragma pack(push, 1)
// The header with the version-1 layout (a version-0 header is widened to it).
struct RvpHeaderV1 {
    char magic[3];  // "HAL"
    uint8_t unused;
    uint32_t version;
    int64_t directoryOffset;
    uint32_t directorySize;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(RvpHeaderV1) == 24, "pack header is 24 bytes");

// Fixed bytes of a directory entry besides its name.
inline constexpr uint32_t kRvpEntryFixedV0 = 4 + 1 + 4 + 4 + 4;
inline constexpr uint32_t kRvpEntryFixedV1 = 4 + 1 + 8 + 4 + 4;
static_assert(kRvpEntryFixedV0 == 17 && kRvpEntryFixedV1 == 21, "entry sizes");
inline constexpr uint32_t kRvpMaxNameLength = 511;
// The largest file a pack entry may unpack to.
inline constexpr uint32_t kRvpMaxUnpacked = 256u << 20;

// Reads the 24-byte header at the start of the file and checks the magic and
// version; a version-0 header comes back widened. False with a log line.
bool GetHeadInfo(platform::HostFile& file, RvpHeaderV1* header);

class CRvpFs;

// The stream of a pack file: its path inside the pack and the open flags.
class RvpFileStream : public FileStream {
public:
    RvpFileStream(CRvpFs* owner, std::string path, uint32_t flags);
    const std::string& getPath() const { return path_; }
    uint32_t getFlags() const { return flags_; }
    // Reads the whole file through a handle of the owner: state 3, or 2 when
    // the file is missing or its bytes cannot be read.
    static void load(void* stream);

private:
    std::string path_;
    uint32_t flags_;
};

class CRvpFs : public l3AbstractFS {
public:
    // Loads the pack's directory; throws std::runtime_error (after its log
    // line) when the pack cannot be opened or its header or directory is bad.
    explicit CRvpFs(const char* hostPath);
    ~CRvpFs() override;

    int32_t GetType() override { return kMountPack; }
    bool CreateDirectory(const char* path) override;
    bool Remove(const char* path) override;
    int32_t RemoveAll(const char* path) override;
    bool Rename(const char* path, const char* newName) override;
    l3File* Open(const char* path, uint32_t flags) override;
    void Close(l3File* file) override;
    FileStream* OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) override;
    bool LoadStream(FileStream* stream) override;
    void CloseStream(FileStream* stream) override;
    int32_t Read(l3File* file, void* buffer, int32_t length) override;
    int32_t Write(l3File* file, const void* data, int32_t length) override;
    int32_t Tell(l3File* file) override;
    void Seek(l3File* file, int32_t offset, int32_t origin) override;
    int32_t GetSize(l3File* file) override;
    bool IsOpen(const char* path) override;
    int32_t GetOpenCount() override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;
    uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) override;
    void Flush() override {}

    // The entries' keys (lower-cased stored names), sorted; for tests.
    std::vector<std::string> entryNames() const;
    // Whether the entry's bytes are in memory, and its reference count.
    bool entryLoaded(const std::string& key, int32_t* references = nullptr);
    // The most entries one bucket of the entry map holds; for tests.
    size_t longestEntryChain() const { return longestBucket(entries_); }

private:
    // One listed file; its name is its key in the entry map.
    struct Entry {
        uint8_t compressed = 0;
        int64_t offset = 0;
        uint32_t storedSize = 0;
        uint32_t unpackedSize = 0;
        std::unique_ptr<char[]> shared;
        int32_t references = 0;
        LockCS* lock = nullptr;  // one of entryLocks_, guards shared and references
        // The file's node in the tree (null when the tree could not take the
        // name); the pack's tree only ever gains folders after loading.
        TreeNode* node = nullptr;
    };
    struct Handle;

    void load(const char* hostPath);
    bool parseDirectory(const std::vector<char>& directory, uint32_t version, uint64_t fileSize);
    void addEntry(std::string_view storedName, const Entry& fields, std::string* treePath);
    bool loadHandle(Handle& handle);
    Handle* findHandle(l3File* file);

    std::unique_ptr<platform::HostFile> pack_;
    // The lower-cased names, each followed by a zero, one after another: the
    // keys of the entry map view them. Sized to the directory, which holds
    // every name and more.
    std::unique_ptr<char[]> names_;
    size_t namesUsed_ = 0;
    // Written only while the pack loads, so entries and keys stay where they
    // are afterwards (handles point at them). Keyed hash: the names are the
    // pack's to choose.
    std::unordered_map<std::string_view, Entry, NameHash> entries_;
    // Entries share a fixed set of locks (by load order): a lock per entry
    // would cost two allocations per listed file at mount, and an entry's
    // lock is held only while its bytes are loaded or released.
    std::array<LockCS, 64> entryLocks_;
    std::vector<std::unique_ptr<Handle>> handles_;  // guarded by handleLock_
    LockCS handleLock_;
    int32_t streamCount_ = 0;
};

}  // namespace vexel::kernel
