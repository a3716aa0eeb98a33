#pragma once
// l3VFS: the one interface of every file system of the engine. The kernel's
// main file system forwards an operation below a mount point by calling the
// same operation of the mounted file system with a translated path.
//
// Shared conventions:
// - Text results go to a caller's buffer of a given size in bytes. Without a
//   buffer the call returns the size needed (terminating zero included); a
//   size of 0 writes nothing and returns 0; a short buffer receives the text
//   cut to size - 1 bytes and a zero; otherwise the whole text is written and
//   the call returns 0. Operations that differ say so.
// - A null path or handle makes an operation fail at once (false, 0, null
//   or -1).
// - Failures never throw; they give false, 0, -1 or null, some with one log
//   line.
#include <cstdint>

namespace vexel::kernel {

class l3File;
class FileStream;

// Open flags of files and streams, the same bits in every file system. The
// kernel C API and scripts number them 1, 2, 4, 8, 16 and shift them left by
// one.
enum : uint32_t {
    kOpenRead = 0x02,
    kOpenWrite = 0x04,
    kOpenAppend = 0x08,
    kOpenUpdate = 0x10,  // keep the existing contents when writing
    kOpenText = 0x20,    // "\r\n" reads as "\n"
};

// Mount kinds and file-system type numbers share one space.
enum : int32_t {
    kFSTypeAbstract = 0,  // a plain tree (type only)
    kFSTypeMain = 1,      // the kernel's main file system (type only; never mounted)
    kMountHostFolder = 2,
    kMountZip = 3,
    kMountPack = 4,
    kMountAlias = 5,  // mount kind only: no file system of its own
    kMountRemote = 6,
};

// Origins of Seek.
enum : int32_t { kSeekSet = 0, kSeekCur = 1, kSeekEnd = 2 };

class l3VFS {
public:
    virtual ~l3VFS() = default;

    virtual int32_t GetType() = 0;

    // Directory enumeration: FindFirst returns the first entry name and writes
    // a handle (> 0, or 0 on failure); FindNext returns the next name or null;
    // FindClose ends it. Names stay valid until the next call on the handle.
    virtual const char* FindFirst(const char* path, int32_t* handle) = 0;
    virtual const char* FindNext(int32_t handle) = 0;
    virtual void FindClose(int32_t handle) = 0;

    virtual bool Exists(const char* path) = 0;
    virtual bool IsDirectory(const char* path) = 0;
    // A directory without entries besides "." and "..", or a file of length 0.
    virtual bool IsEmpty(const char* path) = 0;
    virtual bool CreateDirectory(const char* path) = 0;   // one level
    virtual bool ForceCreateDir(const char* path) = 0;    // every missing level
    virtual bool Remove(const char* path) = 0;            // one file or empty directory
    virtual int32_t RemoveAll(const char* path) = 0;      // entries removed
    virtual bool Rename(const char* path, const char* newName) = 0;  // same directory
    virtual bool CopyFile(const char* source, const char* destination) = 0;
    virtual bool DeepCopy(const char* source, const char* destination, bool recurse) = 0;
    virtual uint32_t GetTempDirectory(char* buffer, uint32_t size) = 0;
    // The first free name "tmp%08d" in the temporary directory; creates nothing.
    virtual uint32_t GetTempFileName(char* buffer, uint32_t size) = 0;
    virtual uint32_t GetCurrentDirectory(char* buffer, uint32_t size) = 0;
    virtual bool SetCurrentDirectory(const char* path) = 0;
    // The normalised path.
    virtual int32_t CompletePath(const char* path, char* buffer, uint32_t size) = 0;
    virtual bool IsAbsolutePath(const char* path) = 0;
    virtual bool IsParentOf(const char* parent, const char* child) = 0;

    // A handle owned by the file system that opened the file (possibly a
    // mounted one); every later call on it goes to that owner.
    virtual l3File* Open(const char* path, uint32_t flags) = 0;
    virtual void Close(l3File* file) = 0;

    // Whole-file streams (made and filled by each file system's stream kind).
    virtual FileStream* OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) = 0;
    virtual bool LoadStream(FileStream* stream) = 0;
    virtual void CloseStream(FileStream* stream) = 0;

    virtual int32_t Read(l3File* file, void* buffer, int32_t length) = 0;
    virtual int32_t Write(l3File* file, const void* data, int32_t length) = 0;
    virtual int32_t Tell(l3File* file) = 0;
    virtual void Seek(l3File* file, int32_t offset, int32_t origin) = 0;
    virtual int32_t GetSize(l3File* file) = 0;
    // Whether a file of this path is open in this file system's own table.
    virtual bool IsOpen(const char* path) = 0;
    virtual int32_t GetOpenCount() = 0;

    virtual uint32_t ExtractPath(const char* path, char* buffer, uint32_t size) = 0;
    virtual uint32_t ExtractName(const char* path, char* buffer, uint32_t size) = 0;
    virtual uint32_t MergePath(const char* directory, const char* name, char* buffer, uint32_t size) = 0;

    virtual bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) = 0;
    virtual bool UnmountVFS(const char* mountPoint) = 0;
    virtual uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) = 0;
    virtual uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) = 0;
    // Writes back whatever the file system keeps unsaved.
    virtual void Flush() = 0;
    // True when the last Flush could not write everything back and kept the
    // old copy (after its own log line): the unsaved data are still held, so
    // the file system must not be taken away.
    virtual bool lastFlushFailed() const { return false; }
};

}  // namespace vexel::kernel
