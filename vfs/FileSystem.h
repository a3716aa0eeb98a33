#pragma once
// l3FileSystem: the kernel's main file system, the one tree every virtual
// path of the engine is resolved through. The kernel server creates it at
// start-up and keeps it for the life of the process; start-up mounts the
// game's folders and aliases on it.
#include <cstdint>
#include <string>

#include "vfs/AbstractFS.h"

namespace vexel::kernel {

// What a file system that fetches its files on demand (the remote store)
// offers to preloading. Main thread only.
class l3PreloadSource {
public:
    virtual ~l3PreloadSource() = default;
    // Queues a download for every file below the folder (a path of this
    // file system) that is not fetched yet, and keeps those downloads among
    // the ones waitQueued watches.
    virtual void queueFolder(const char* path) = 0;
    // Waits until none of the watched downloads is still running: false as
    // soon as one has failed, true when all are there. Forgets them.
    virtual bool waitQueued() = 0;
    // True when the file can be read now; otherwise starts its download
    // (once) and gives false.
    virtual bool requestFile(const char* path) = 0;
    // The host file that holds (or will hold, once fetched) a file of this
    // store; false for a name the store does not list.
    virtual bool localPath(const char* path, std::string* hostPath) {
        (void)path;
        (void)hostPath;
        return false;
    }
};

class l3FileSystem : public l3AbstractFS {
public:
    l3FileSystem() = default;
    ~l3FileSystem() override = default;
    int32_t GetType() override { return kFSTypeMain; }

    // Fetches every file below the listed virtual directories (absolute,
    // normalised, a trailing "/" allowed; aliases followed) from the store
    // that serves them, and waits until all are there. False for no
    // directories, when none lies in such a store, or when a download failed.
    bool PreLoadFilesEx(const char* const* directories, uint32_t count);
    // The same for one directory; one outside such a store gives true, one
    // that is not a directory false.
    bool PreLoadPath(const char* directory);
    // True when the file can be read now (a file of the tree itself always
    // can); in a store that fetches files, otherwise starts its download and
    // gives false.
    bool RequestFile(const char* path);
    // False only while a file listed by a store that fetches files waits
    // for it (its download is then requested, once); any other path is
    // ready, whether or not a file is there: opening it tells.
    bool IsFileReady(const char* path);
    // As the tree's mapping, except in a store that fetches its files: a
    // listed file maps to the host file of its local copy (ready or not: ask
    // IsFileReady first), anything else to nothing.
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;

    // Counts the calls that may have changed what the tree holds: creating,
    // removing, renaming or copying entries, opening a file for writing,
    // mounting and unmounting (stores below mount points included, as their
    // changes come through here too). Equal counts mean no such call came in
    // between, so an answer worked out from the tree still holds; changes
    // made on the host disk outside the tree are not seen.
    uint64_t changeCount() const { return changes_; }

    bool CreateDirectory(const char* path) override;
    bool ForceCreateDir(const char* path) override;
    bool Remove(const char* path) override;
    int32_t RemoveAll(const char* path) override;
    bool Rename(const char* path, const char* newName) override;
    bool CopyFile(const char* source, const char* destination) override;
    bool DeepCopy(const char* source, const char* destination, bool recurse) override;
    l3File* Open(const char* path, uint32_t flags) override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;

private:
    uint64_t changes_ = 0;

    // Where a directory text lies: its serving file system and the path
    // there. False when the deepest node on it is not a directory.
    bool locateDirectory(const char* text, l3VFS** fs, std::string* path);
};

}  // namespace vexel::kernel
