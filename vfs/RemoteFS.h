#pragma once
// RemoteFS: mount kind 6, a read-only store whose directory is the file list
// "filelist.bin" fetched from the download sites and whose contents are host
// files in a local cache folder. A file is downloaded (through the
// RemoteFSUtil hooks, RemoteFiles.h) the first time it is opened or
// requested and whenever the cached copy's size or time differs from the
// list; later reads come from the cache. A pre-download thread fetches the
// remaining files while the network is idle.
//
// Entry states: 0 stale, 1 failed (final), 2 ready (final), 3 downloading.
// The file-list lock guards the map and every 0 -> 3 change, so exactly one
// thread starts each download; the owner of a download stores 1 or 2.
//
// Threads: the main thread mounts, opens and closes; loader-queue workers
// run the remote loader and download jobs; the pre-download thread queues
// jobs. Destruction stops the pre-download thread (cooperatively, joined)
// and takes this store's jobs off the loader queue (waiting for running ones).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Wait.h"
#include "vfs/AbstractFS.h"
#include "vfs/FileStream.h"
#include "vfs/FileSystem.h"
#include "vfs/RemoteFiles.h"

namespace vexel::kernel {

struct RemoteFileInfo {
    enum : int32_t { kStale = 0, kFailed = 1, kReady = 2, kDownloading = 3 };
    std::atomic<int32_t> state{kStale};
    std::string name;        // as listed: "/script/client/entry.lua"
    std::string remotePath;  // remote base + name
    std::string localPath;   // cache root + name, "\" separators
    int64_t time = 0;        // seconds since 1970 UTC (unsigned 32-bit from the list)
    uint32_t size = 0;

    RemoteFileStamp stamp() const {
        return {static_cast<uint32_t>(time), static_cast<uint32_t>(static_cast<uint64_t>(time) >> 32), size};
    }
};

class RemoteFS;

class RemoteFileStream : public FileStream {
public:
    RemoteFileStream(RemoteFS* owner, RemoteFileInfo* info);
    RemoteFileInfo* _pRemoteFileInfo;  // inside the owner's list, not owned
    int32_t priority = 0;
};

class RemoteFS : public l3AbstractFS, public l3PreloadSource {
public:
    // Pre-download pacing; the defaults are the system's, tests shorten them.
    struct PreDownloadTiming {
        uint32_t idleMs = 2000;     // speed below a twentieth of the peak this long
        uint32_t wakeMs = 500;
        uint32_t budgetBytes = 50000;
    };

    // The cache root is the host folder of the kernel's "/game" (made on
    // first use of the kernel server), else the current folder.
    RemoteFS();
    // The cache root given (one trailing separator removed); the kernel is
    // not asked. The tree's mount uses this with its own "/game".
    explicit RemoteFS(const char* cacheRoot);
    ~RemoteFS() override;

    // Called by the mount with its target; false makes the mount fail.
    bool init(const char* target);
    bool loadFileList();
    // The name exactly as listed (no lower-casing).
    bool requestFile(const char* name) override;
    // The cache file of a listed name.
    bool localPath(const char* name, std::string* hostPath) override;
    // The main tree's pre-loading: collectFolder into a watched list, and
    // PreLoadFiles over it.
    void queueFolder(const char* path) override;
    bool waitQueued() override;
    // Starts the download of every stale listed file under the folder (a path
    // of this store ending in "/"), adding each started one to the list.
    void collectFolder(const char* folder, std::vector<RemoteFileInfo*>* list);
    bool preLoadFolder(const char* folder);
    // Waits until no file of the list is downloading; false when one failed.
    static bool PreLoadFiles(const std::vector<RemoteFileInfo*>& list);

    const std::string& getCacheRoot() const { return cacheRoot_; }
    const std::string& getMountPath() const { return mountPath_; }
    const std::string& getRemoteBase() const { return remoteBase_; }
    void setCacheRoot(const char* root);
    void setMountPath(const char* path);
    void setPreDownloadTiming(const PreDownloadTiming& timing) { timing_ = timing; }
    // The entry of a listed name (exact), null when absent. For tests and tools.
    RemoteFileInfo* findEntry(const std::string& name);
    size_t entryCount();
    bool preDownloadRunning() const;

    int32_t GetType() override;
    bool Exists(const char* path) override;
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
    int32_t Tell(l3File* file) override;
    void Seek(l3File* file, int32_t offset, int32_t origin) override;
    int32_t GetSize(l3File* file) override;
    int32_t GetOpenCount() override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;
    uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) override;
    void Flush() override;

    // The loader of a stream (also queued as a loader-queue job).
    static void remoteLoad(void* stream);
    static void Job_DownlodFile(void* info);
    static void DownloadAndRead(RemoteFileStream* stream);
    static bool ReadFromPhysCache(FileStream* stream, const char* hostPath, bool strip);

private:
    static void cacheRead(RemoteFileStream* stream);
    static std::string lookupKey(const char* path);
    void queueDownload(RemoteFileInfo* info);
    void preDownloadLoop();
    void collectNode(TreeNode* dir, const std::string& path, std::vector<RemoteFileInfo*>* list);

    std::string mountPath_ = "/data";
    std::string cacheRoot_;
    std::string remoteBase_;
    std::map<std::string, std::unique_ptr<RemoteFileInfo>> files_;
    std::mutex filesLock_;
    std::list<RemoteFileStream*> openStreams_;
    std::mutex streamsLock_;
    PreDownloadTiming timing_;
    platform::Handle preDownload_ = platform::kNoHandle;
    std::mutex stopLock_;
    std::condition_variable stopWake_;
    bool stopping_ = false;
    std::atomic<bool> preDownloadRunning_{false};
    std::mutex watchedLock_;
    std::vector<RemoteFileInfo*> watched_;
};

}  // namespace vexel::kernel
