#pragma once
// l3PhysicsFS: a host folder under a mount point of the main file system.
// It keeps no tree of its own: the main file system hands it full host paths
// (the mount's folder merged with the rest of the virtual path), and almost
// every operation is one of the l3Kernel_Sys* host utilities. Files are host
// files opened with C-runtime modes.
//
// Threads: the open-file table has a lock, so loader threads may use open
// handles (one thread per handle) while the main thread opens and closes
// files; everything else belongs to the main thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "vfs/VFS.h"

namespace platform {
class HostFile;
}

struct l3SysFind;

namespace vexel::kernel {

class l3PhysicsFS : public l3VFS {
public:
    l3PhysicsFS();
    ~l3PhysicsFS() override;
    l3PhysicsFS(const l3PhysicsFS&) = delete;
    l3PhysicsFS& operator=(const l3PhysicsFS&) = delete;

    int32_t GetType() override;
    const char* FindFirst(const char* path, int32_t* handle) override;
    const char* FindNext(int32_t handle) override;
    void FindClose(int32_t handle) override;
    bool Exists(const char* path) override;
    bool IsDirectory(const char* path) override;
    bool IsEmpty(const char* path) override;
    bool CreateDirectory(const char* path) override;
    bool ForceCreateDir(const char* path) override;
    bool Remove(const char* path) override;
    int32_t RemoveAll(const char* path) override;
    bool Rename(const char* path, const char* newName) override;
    bool CopyFile(const char* source, const char* destination) override;
    bool DeepCopy(const char* source, const char* destination, bool recurse) override;
    uint32_t GetTempDirectory(char* buffer, uint32_t size) override;
    uint32_t GetTempFileName(char* buffer, uint32_t size) override;
    uint32_t GetCurrentDirectory(char* buffer, uint32_t size) override;
    bool SetCurrentDirectory(const char* path) override;
    int32_t CompletePath(const char* path, char* buffer, uint32_t size) override;
    bool IsAbsolutePath(const char* path) override;
    bool IsParentOf(const char* parent, const char* child) override;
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
    uint32_t ExtractPath(const char* path, char* buffer, uint32_t size) override;
    uint32_t ExtractName(const char* path, char* buffer, uint32_t size) override;
    uint32_t MergePath(const char* directory, const char* name, char* buffer, uint32_t size) override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;
    uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) override;
    void Flush() override;

    virtual bool IsRootedPath(const char* path);

    // The normalised host path; empty when it cannot be resolved.
    std::string completeHostPath(const char* path);
    // The C-runtime mode for open flags ("rb", "w+t", ...); null for flags
    // that neither read, write nor append.
    static const char* openMode(uint32_t flags);

private:
    struct OpenRecord;
    platform::HostFile* hostFileOf(l3File* file);

    std::vector<std::unique_ptr<OpenRecord>> openFiles_;  // guarded by lock_
    std::vector<std::unique_ptr<l3SysFind>> finds_;
    int32_t openCount_ = 0;
    int32_t streamCount_ = 0;  // open streams (main thread)
    LockCS lock_;
};

}  // namespace vexel::kernel
