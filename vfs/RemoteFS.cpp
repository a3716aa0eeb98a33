/*
 * Serves read-only files that are downloaded on demand into a host cache folder and then read from
 * there into memory streams. A downloaded list fills files_ and the directory tree; after that
 * each entry's atomic state decides whether a load reads the cache, downloads, waits or gives up.
 * Foreground opens, queued jobs and an idle-time thread all compete for entries, and the move from
 * kStale to kDownloading under filesLock_ picks the one that downloads. Entries are passed around
 * as plain pointers, so they must stay in files_ until jobs and threads have stopped. File handles
 * are thin wrappers over loaded streams.
 */
#include "vfs/RemoteFS.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "platform/HostFiles.h"
#include "platform/Thread.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"
#include "vfs/LoadJobQueue.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

namespace {

constexpr const char* kFileListName = "filelist.bin";

// Roots are joined with names that bring their own leading '/', so a separator left here would be
// doubled. Just one is removed: "data//" becomes "data/". Null gives an empty string.
std::string withoutTrailingSeparator(const char* text) {
    std::string s = text ? text : "";
    if (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
    return s;
}

// A handle over a remote file: reads come from its loaded stream.
class RemoteFile : public l3File {
public:
    RemoteFile(l3VFS* owner, FileStream* stream) : l3File(owner), stream(stream) {}
    FileStream* stream;
};

// Null for a null handle or one that is not a RemoteFile; the handle methods then answer 0 or do
// nothing.
FileStream* streamOf(l3File* file) {
    auto* remote = dynamic_cast<RemoteFile*>(file);
    return remote ? remote->stream : nullptr;
}

}  // namespace

RemoteFileStream::RemoteFileStream(RemoteFS* owner, RemoteFileInfo* info) : FileStream(owner), _pRemoteFileInfo(info) {}

RemoteFS::RemoteFS() {
    char buffer[260] = {0};
    // The host folder behind /game is used when the main file system can resolve it, so that mount
    // has to exist before this constructor runs; otherwise the current directory becomes the cache
    // root.
    l3FileSystem* fs = l3Kernel_GetFileSystem();
    if (fs && fs->MountedPathToReal("/game", buffer, sizeof buffer) > 0 && buffer[0] != '\0')
        cacheRoot_ = withoutTrailingSeparator(buffer);
    else
        cacheRoot_ = withoutTrailingSeparator(platform::currentDirectory().c_str());
}

RemoteFS::RemoteFS(const char* cacheRoot) : cacheRoot_(withoutTrailingSeparator(cacheRoot)) {}

// Tears down in order: first the pre-download thread, which queues jobs and walks files_, then the
// jobs, then the fills of open streams. Cancelling jobs while the thread still ran would let it
// queue new ones.
RemoteFS::~RemoteFS() {
    platform::Handle thread;
    {
        std::lock_guard<std::mutex> lock(stopLock_);
        stopping_ = true;
        // The handle is taken out under the lock but joined after its release, because the thread
        // needs stopLock_ to wake and see stopping_.
        thread = preDownload_;
        preDownload_ = platform::kNoHandle;
    }
    stopWake_.notify_all();
    if (thread != platform::kNoHandle) {
        platform::requestThreadStop(thread);
        platform::joinThread(thread);
        platform::closeHandle(thread);
    }
    // Jobs keep plain pointers to entries: none may outlive them.
    if (LoadJobQueue* queue = LoadJobQueue::existing()) {
        std::vector<RemoteFileInfo*> entries;
        {
            std::lock_guard<std::mutex> lock(filesLock_);
            for (auto& [name, info] : files_) entries.push_back(info.get());
        }
        // Runs without filesLock_, so a job that needs that lock, such as remoteLoad, can still
        // get on.
        for (RemoteFileInfo* info : entries) queue->cancel(info);
        std::lock_guard<std::mutex> lock(streamsLock_);
        for (RemoteFileStream* s : openStreams_) s->stopFilling();
    }
}

void RemoteFS::setCacheRoot(const char* root) { cacheRoot_ = withoutTrailingSeparator(root); }
void RemoteFS::setMountPath(const char* path) { mountPath_ = withoutTrailingSeparator(path); }

bool RemoteFS::init(const char* target) {
    if (target && target[0] != '\0') remoteBase_ = withoutTrailingSeparator(target);
    {
        std::lock_guard<std::mutex> lock(filesLock_);
        // Once a list is loaded, another call only changes remoteBase_; existing entries keep the
        // remote paths they were built with.
        if (!files_.empty()) return true;
    }
    return loadFileList();
}

// The name must match exactly; nothing is folded or trimmed as in lookupKey. The pointer outlives
// the lock because the map holds entries by unique_ptr and nothing here erases them.
RemoteFileInfo* RemoteFS::findEntry(const std::string& name) {
    std::lock_guard<std::mutex> lock(filesLock_);
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : it->second.get();
}

size_t RemoteFS::entryCount() {
    std::lock_guard<std::mutex> lock(filesLock_);
    return files_.size();
}

bool RemoteFS::preDownloadRunning() const { return preDownloadRunning_.load(); }

// Fetches and parses the list on the calling thread, updates the entries, gives each file a tree
// node and finally starts the pre-download thread if it is not there yet. Failures up to the parse
// return false and leave files_ as it was.
bool RemoteFS::loadFileList() {
    const std::string remote = remoteBase_ + "/" + kFileListName;
    const std::string local = cacheRoot_ + "\\" + kFileListName;
    if (RemoteFSUtil::g_pCheckUpdate) {
        bool outOfDate = false;
        if (!RemoteFSUtil::g_pCheckUpdate(remote.c_str(), local.c_str(), &outOfDate)) return false;
    }
    RemoteFileInfo listInfo;
    listInfo.name = std::string("/") + kFileListName;
    listInfo.remotePath = remote;
    listInfo.localPath = local;
    RemoteFileStream listStream(this, &listInfo);
    // Called directly, not queued: listInfo lives on this stack frame, so the download has to end
    // before the function returns.
    Job_DownlodFile(&listInfo);
    if (listInfo.state.load() != RemoteFileInfo::kReady) {
        logError("[RemoteFS::loadFileList]download %s, failed!\r\n", kFileListName);
        return false;
    }
    if (!ReadFromPhysCache(&listStream, local.c_str(), false)) {
        logError("loadFileList failed!infoxml_stream.getState() == FILESTREAMSTATE_INVALID\r\n");
        return false;
    }
    std::vector<FileListEntry> entries = parseFileList(reinterpret_cast<const uint8_t*>(listStream.GetBuffer()),
                                                       listStream.GetSize());
    std::lock_guard<std::mutex> lock(filesLock_);
    for (FileListEntry& e : entries) {
        // A known name keeps its entry object and only its fields change, since streams and jobs
        // may hold pointers to it. If a name is listed twice, the later line wins.
        std::unique_ptr<RemoteFileInfo>& slot = files_[e.name];
        if (!slot) slot = std::make_unique<RemoteFileInfo>();
        RemoteFileInfo& info = *slot;
        info.size = e.size;
        info.time = static_cast<int64_t>(e.time);
        info.state.store(RemoteFileInfo::kStale);
        info.name = e.name;
        info.remotePath = remoteBase_ + e.name;
        info.localPath = cacheRoot_ + e.name;
        std::replace(info.localPath.begin(), info.localPath.end(), '/', '\\');
    }
    for (auto& [name, info] : files_) {
        size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        // "/ui/a.png" splits into "/ui" and "a.png"; for "/a.png" the slash is at 0 and the folder
        // is the root itself.
        std::string folder = slash == 0 ? "/" : name.substr(0, slash);
        std::string file = name.substr(slash + 1);
        std::string key = completePath(folder.c_str());
        TreeNode* dir = findNode(key);
        if (!dir) {
            ForceCreateDir(folder.c_str());
            dir = findNode(key);
        }
        // A name ending in '/' only creates its folder. Entries skipped here keep the kStale state
        // set in the first loop.
        if (file.empty() || !dir || !dir->isDirectory() || dir->isMountPoint() || dir->isAlias()) continue;
        // When the list is loaded again the node may already be there; the test avoids a second
        // one.
        if (!findChild(dir, file)) createFileNode(dir, file);
        // Without a checking function nothing counts as current, so each file reaching this point
        // is marked for download.
        bool current = RemoteFSUtil::g_pIsFileOutOfDate &&
                       !RemoteFSUtil::g_pIsFileOutOfDate(info->localPath.c_str(), info->stamp().timeLow,
                                                         info->stamp().timeHigh, info->size);
        info->state.store(current ? RemoteFileInfo::kReady : RemoteFileInfo::kStale);
    }
    // Taken while filesLock_ is still held, so the order is filesLock_ before stopLock_. Code that
    // takes them the other way round could deadlock.
    std::lock_guard<std::mutex> stopLock(stopLock_);
    if (preDownload_ == platform::kNoHandle && !stopping_) {
        // Set before the start, because a thread that finishes at once would otherwise have its
        // false overwritten by true.
        preDownloadRunning_ = true;
        preDownload_ = platform::startThread([this] {
            preDownloadLoop();
            preDownloadRunning_ = false;
            return 0u;
        });
    }
    return true;
}

// Turns a path into the form used to search files_: spaces around the last part are cut and ASCII
// capitals are lowered, so "/UI/ Logo.PNG " gives "/ui/logo.png". A path without '/' gives an
// empty key, which callers treat as not found. Spaces in folder names are kept.
std::string RemoteFS::lookupKey(const char* path) {
    if (!path || !*path) return {};
    std::string p(path);
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    std::string head = p.substr(0, slash + 1);
    std::string tail = p.substr(slash + 1);
    size_t b = tail.find_first_not_of(' ');
    tail = b == std::string::npos ? std::string() : tail.substr(b, tail.find_last_not_of(' ') - b + 1);
    std::string key = head + tail;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

int32_t RemoteFS::GetType() { return kMountRemote; }

// Answers from the list alone: true even for a file not yet downloaded or one whose download
// failed, which OpenStream refuses.
bool RemoteFS::Exists(const char* path) {
    std::string key = lookupKey(path);
    if (key.empty()) return false;
    std::lock_guard<std::mutex> lock(filesLock_);
    return files_.count(key) != 0;
}

bool RemoteFS::CreateDirectory(const char* path) { return l3AbstractFS::CreateDirectory(path); }
bool RemoteFS::Remove(const char*) { return false; }
int32_t RemoteFS::RemoveAll(const char*) { return 0; }
bool RemoteFS::Rename(const char*, const char*) { return false; }

// Creates a stream for a listed file and registers it in openStreams_, from where CloseStream
// frees it. Unless background is set, the stream comes back unloaded and the caller must pass it
// to LoadStream.
FileStream* RemoteFS::OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) {
    if (flags & kOpenWrite) {
        logInfo("[RemoteFS::OpenStream]write <%s> is not supported \r\n", path ? path : "");
        return nullptr;
    }
    std::string key = lookupKey(path);
    if (key.empty()) return nullptr;
    RemoteFileInfo* info = nullptr;
    {
        std::lock_guard<std::mutex> lock(filesLock_);
        auto it = files_.find(key);
        // A failed entry is treated like a missing one, so it cannot be opened again until its
        // state is reset.
        if (it != files_.end() && it->second->state.load() != RemoteFileInfo::kFailed) info = it->second.get();
    }
    if (!info) {
        logError("[RemoteFS::OpenStream]%s not exist in filelist.\r\n", key.c_str());
        return nullptr;
    }
    auto* stream = new RemoteFileStream(this, info);
    {
        std::lock_guard<std::mutex> lock(streamsLock_);
        openStreams_.push_back(stream);
    }
    stream->priority = priority;
    // Has to come before any fill, because cacheRead takes the text mode from the stream to decide
    // on stripping.
    if (flags & kOpenText) stream->SetTextMode(1);
    size_t backslash = info->localPath.rfind('\\');
    if (backslash != std::string::npos) stream->setRealDir(info->localPath.substr(0, backslash).c_str());
    stream->setName(key.substr(key.rfind('/') + 1).c_str());
    // With asynchronous loading off, a background request is loaded here before the call returns.
    if (background) {
        if (l3Kernel_IsAsyncLoading())
            stream->queueFill(&RemoteFS::remoteLoad, priority);
        else
            remoteLoad(stream);
    }
    return stream;
}

// Ends any queued fill first, so that two threads do not fill one stream, then loads on the
// calling thread if the stream is still unloaded. The result does not tell whether loading worked;
// callers check getState(), as Open does.
bool RemoteFS::LoadStream(FileStream* stream) {
    auto* remote = dynamic_cast<RemoteFileStream*>(stream);
    if (!remote) return true;
    remote->stopFilling();
    if (remote->getState() == FileStream::kNotLoaded) remoteLoad(remote);
    return true;
}

void RemoteFS::CloseStream(FileStream* stream) {
    if (!stream) return;
    std::lock_guard<std::mutex> lock(streamsLock_);
    // Compares pointers only, so a stream that is not in the list is logged and never
    // dereferenced.
    auto it = std::find(openStreams_.begin(), openStreams_.end(), stream);
    if (it == openStreams_.end()) {
        logError("[RemoteFS::closeFile] can't find file in open list.\r\n");
        return;
    }
    openStreams_.erase(it);
    // Must precede the delete: a queued remoteLoad holds a plain pointer to this stream.
    stream->stopFilling();
    delete stream;
}

int32_t RemoteFS::GetOpenCount() {
    std::lock_guard<std::mutex> lock(streamsLock_);
    // Handles from Open are included here through the stream each of them holds.
    return static_cast<int32_t>(openStreams_.size()) + l3AbstractFS::GetOpenCount();
}

// Opens synchronously: the stream is created without a background fill, loaded at once and closed
// again if it did not reach kLoaded. The returned handle holds the stream until Close releases
// both.
l3File* RemoteFS::Open(const char* path, uint32_t flags) {
    FileStream* stream = OpenStream(path, flags, 0, false);
    if (!stream) return nullptr;
    LoadStream(stream);
    if (stream->getState() != FileStream::kLoaded) {
        CloseStream(stream);
        return nullptr;
    }
    auto* file = new RemoteFile(this, stream);
    file->SetFlags(flags);
    std::string key = lookupKey(path);
    file->SetPath(key);
    file->SetName(stream->getName());
    file->SetDirectory(stream->getRealDir());
    return file;
}

void RemoteFS::Close(l3File* file) {
    if (!file) return;
    if (FileStream* stream = streamOf(file)) CloseStream(stream);
    delete file;
}

int32_t RemoteFS::Read(l3File* file, void* buffer, int32_t length) {
    FileStream* s = streamOf(file);
    if (!s || length <= 0) return 0;
    // Handles read short at the end; the stream itself refuses reads past it.
    uint32_t left = s->GetSize() - s->Tell();
    uint32_t count = static_cast<uint32_t>(length) < left ? static_cast<uint32_t>(length) : left;
    return count ? static_cast<int32_t>(s->Read(buffer, count)) : 0;
}

int32_t RemoteFS::Tell(l3File* file) {
    FileStream* s = streamOf(file);
    return s ? static_cast<int32_t>(s->Tell()) : 0;
}

void RemoteFS::Seek(l3File* file, int32_t offset, int32_t origin) {
    if (FileStream* s = streamOf(file)) s->Seek(offset, origin);
}

int32_t RemoteFS::GetSize(l3File* file) {
    FileStream* s = streamOf(file);
    return s ? static_cast<int32_t>(s->GetSize()) : 0;
}

bool RemoteFS::MountVFS(const char*, uint8_t, const char*) {
    logInfo("[RemoteFS::MountVFS] Operation not allowed on this file system.\n");
    return false;
}

bool RemoteFS::UnmountVFS(const char*) {
    logInfo("[RemoteFS::UnmountVFS] Operation not allowed on this file system.\n");
    return false;
}

// Reports no host path, clearing the buffer so callers do not read old text; localPath() is the
// way to a file's cache location.
uint32_t RemoteFS::MountedPathToReal(const char*, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

uint32_t RemoteFS::RealPathToMounted(const char*, char* buffer, uint32_t size) {
    if (buffer && size) buffer[0] = '\0';
    return 0;
}

void RemoteFS::Flush() {}

// --- Loading ---------------------------------------------------------------------

bool RemoteFS::ReadFromPhysCache(FileStream* stream, const char* hostPath, bool strip) {
    std::unique_ptr<char[]> data;
    size_t count = loadCompressedFile(hostPath, strip, &data);
    // An empty file counts as a failed read, and a length above 32 bits is refused because the
    // stream stores its size as uint32_t.
    if (count == 0 || count > 0xFFFFFFFFu) {
        logError("[ReadFromPhysCache] read %s failed.\r\n", hostPath);
        stream->setFailed();
        return false;
    }
    stream->setContents(std::move(data), static_cast<uint32_t>(count));
    return true;
}

void RemoteFS::cacheRead(RemoteFileStream* stream) {
    if (!stream) {
        logError("pstream is NULL!\r\n");
        return;
    }
    if (!stream->_pRemoteFileInfo) {
        logError("pstream->_pRemoteFileInfo is NULL!\r\n");
        return;
    }
    ReadFromPhysCache(stream, stream->_pRemoteFileInfo->localPath.c_str(), stream->IsTextMode() != 0);
}

// Expects the caller to have moved the entry to kDownloading. Both outcomes leave that state,
// which releases loads waiting in remoteLoad and callers polling in PreLoadFiles. A missing
// download function takes the failure branch.
void RemoteFS::DownloadAndRead(RemoteFileStream* stream) {
    RemoteFileInfo* e = stream->_pRemoteFileInfo;
    RemoteFileStamp stamp = e->stamp();
    if (RemoteFSUtil::g_pDownload &&
        RemoteFSUtil::g_pDownload(e->remotePath.c_str(), e->localPath.c_str(), &stamp)) {
        e->state.store(RemoteFileInfo::kReady);
        cacheRead(stream);
    } else {
        e->state.store(RemoteFileInfo::kFailed);
        logError("[DownloadAndRead]download failed: %s\r\n", e->remotePath.c_str());
    }
}

// Fills one stream, either as a queue job or as a direct call, hence the void pointer. A stale
// entry is first checked against the cached copy, then claimed for download; if another thread got
// there first, the state it left decides what happens next.
void RemoteFS::remoteLoad(void* argument) {
    auto* stream = static_cast<RemoteFileStream*>(argument);
    RemoteFileInfo* e = stream->_pRemoteFileInfo;
    auto* fs = static_cast<RemoteFS*>(stream->getOwner());
    int32_t state = e->state.load();
    if (state == RemoteFileInfo::kStale) {
        RemoteFileStamp st = e->stamp();
        if (platform::fileExists(e->localPath) && RemoteFSUtil::g_pIsFileOutOfDate &&
            !RemoteFSUtil::g_pIsFileOutOfDate(e->localPath.c_str(), st.timeLow, st.timeHigh, st.size)) {
            cacheRead(stream);
            int32_t stale = RemoteFileInfo::kStale;
            // Only kStale may turn into kReady here. If another thread has claimed the entry
            // meanwhile, its kDownloading must not be overwritten.
            e->state.compare_exchange_strong(stale, RemoteFileInfo::kReady);
            return;
        }
        bool mine = false;
        {
            // The state is tested again under the lock that requestFile, collectNode and
            // preDownloadLoop hold for the same step, so two of them cannot both claim the entry.
            std::lock_guard<std::mutex> lock(fs->filesLock_);
            if (e->state.load() == RemoteFileInfo::kStale) {
                e->state.store(RemoteFileInfo::kDownloading);
                mine = true;
            }
        }
        if (mine) {
            DownloadAndRead(stream);
            return;
        }
        state = e->state.load();
    }
    switch (state) {
        case RemoteFileInfo::kFailed:
            return;
        case RemoteFileInfo::kReady:
            cacheRead(stream);
            return;
        // Another thread is downloading this file. The caller blocks, polling every 5 ms, and then
        // reads the cached result or gives up if the download failed.
        case RemoteFileInfo::kDownloading:
            while (e->state.load() == RemoteFileInfo::kDownloading) platform::sleepMs(5);
            if (e->state.load() == RemoteFileInfo::kReady) cacheRead(stream);
            return;
        default:
            logError("%s flag error:%d.\r\n", e->localPath.c_str(), state);
    }
}

// Downloads to the cache without filling a stream. loadFileList calls it directly; queueDownload
// runs it as a job.
void RemoteFS::Job_DownlodFile(void* argument) {
    auto* e = static_cast<RemoteFileInfo*>(argument);
    if (!RemoteFSUtil::g_pDownload) {
        logError("[Job_DownlodFile]RemoteFSUtil::g_pDownload not defined!\r\n");
        return;
    }
    RemoteFileStamp stamp = e->stamp();
    // An entry of size 0 passes no stamp to the download function.
    if (RemoteFSUtil::g_pDownload(e->remotePath.c_str(), e->localPath.c_str(), e->size ? &stamp : nullptr)) {
        e->state.store(RemoteFileInfo::kReady);
    } else {
        e->state.store(RemoteFileInfo::kFailed);
        logInfo("[Job_DownlodFile]download %s failed\r\n", e->remotePath.c_str());
    }
}

// Callers set kDownloading under filesLock_ first; the job does not check whether someone else is
// already fetching the file.
void RemoteFS::queueDownload(RemoteFileInfo* info) {
    LoadJobQueue::instance().addJob(&RemoteFS::Job_DownlodFile, info, 0);
}

// Meant to be polled: the first call on a stale entry queues the download and returns false, later
// calls return false while it runs, and true follows once it is ready. A failed entry stays false
// and is not queued again.
bool RemoteFS::requestFile(const char* name) {
    if (!name) return false;
    std::lock_guard<std::mutex> lock(filesLock_);
    auto it = files_.find(name);
    if (it == files_.end()) return false;
    RemoteFileInfo* e = it->second.get();
    int32_t state = e->state.load();
    if (state == RemoteFileInfo::kReady) return true;
    if (state == RemoteFileInfo::kStale) {
        e->state.store(RemoteFileInfo::kDownloading);
        queueDownload(e);
    }
    return false;
}

// Tries the exact name, then its lookupKey form. The path is given whatever the entry's state, so
// the file may not be in the cache yet.
bool RemoteFS::localPath(const char* name, std::string* hostPath) {
    if (!name || !hostPath) return false;
    std::lock_guard<std::mutex> lock(filesLock_);
    auto it = files_.find(name);
    if (it == files_.end()) it = files_.find(lookupKey(name));
    if (it == files_.end()) return false;
    *hostPath = it->second->localPath;
    return true;
}

// Walks the tree below dir and queues each stale file. path must end in '/', since names are
// appended directly: "/ui/" and "a.png" give the key "/ui/a.png". The list receives only entries
// claimed by this call, not ones already downloading.
void RemoteFS::collectNode(TreeNode* dir, const std::string& path, std::vector<RemoteFileInfo*>* list) {
    for (TreeNode* n = dir->firstChild; n; n = n->next) {
        if (n->dotEntry || n->isAlias() || n->isMountPoint()) continue;
        if (n->isDirectory()) {
            collectNode(n, path + n->name + "/", list);
            continue;
        }
        // Locked per file and released before the next node, because the recursion would otherwise
        // lock a non-recursive mutex twice.
        std::lock_guard<std::mutex> lock(filesLock_);
        auto it = files_.find(path + n->name);
        if (it == files_.end()) continue;
        RemoteFileInfo* e = it->second.get();
        if (e->state.load() == RemoteFileInfo::kStale) {
            e->state.store(RemoteFileInfo::kDownloading);
            queueDownload(e);
            list->push_back(e);
        }
    }
}

void RemoteFS::collectFolder(const char* folder, std::vector<RemoteFileInfo*>* list) {
    if (!folder || !list) return;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    // "/ui" and "/ui/" both arrive here as "/ui/"; the slash is cut again for the node search. An
    // empty folder name has become "/" and selects the root.
    TreeNode* dir = path == "/" ? root() : findNode(completePath(path.substr(0, path.size() - 1).c_str()));
    if (!dir || !dir->isDirectory()) return;
    collectNode(dir, path, list);
}

// Blocks until the downloads it queued have finished or one has failed.
bool RemoteFS::preLoadFolder(const char* folder) {
    std::vector<RemoteFileInfo*> list;
    collectFolder(folder, &list);
    return PreLoadFiles(list);
}

// Starts the downloads and returns at once; waitQueued later waits for all folders gathered this
// way.
void RemoteFS::queueFolder(const char* path) {
    std::vector<RemoteFileInfo*> list;
    collectFolder(path, &list);
    std::lock_guard<std::mutex> lock(watchedLock_);
    watched_.insert(watched_.end(), list.begin(), list.end());
}

bool RemoteFS::waitQueued() {
    std::vector<RemoteFileInfo*> list;
    {
        std::lock_guard<std::mutex> lock(watchedLock_);
        // Swapping empties watched_ and lets the wait run without the lock, so queueFolder can
        // collect a new batch meanwhile. Each batch is waited for once.
        list.swap(watched_);
    }
    return PreLoadFiles(list);
}

// Polls every 10 ms until no entry is downloading. The first failure found ends the wait with
// false while other downloads carry on; an empty list gives true.
bool RemoteFS::PreLoadFiles(const std::vector<RemoteFileInfo*>& list) {
    while (!list.empty()) {
        bool downloading = false;
        for (RemoteFileInfo* e : list) {
            int32_t state = e->state.load();
            if (state == RemoteFileInfo::kFailed) {
                logError("[PreLoadFiles]download %s failed, program will not go on!!!\r\n", e->remotePath.c_str());
                return false;
            }
            if (state == RemoteFileInfo::kDownloading) downloading = true;
        }
        if (!downloading) return true;
        platform::sleepMs(10);
    }
    return true;
}

// Uses quiet network time to queue stale files in batches until the whole list has been visited or
// the destructor sets stopping_. Without a speed function the loop never starts.
void RemoteFS::preDownloadLoop() {
    uint32_t peak = 0;
    uint64_t idleStart = 0;
    size_t visited = 0;
    bool done = false;
    while (RemoteFSUtil::g_pGetDownloadSpeed) {
        uint32_t speed = 0;
        RemoteFSUtil::g_pGetDownloadSpeed(&speed);
        if (speed > peak) peak = speed;
        bool pass = false;
        // The line is quiet below a twentieth of the peak: with a peak of 1000, speeds under 50.
        // Until a speed of at least 20 has been seen the threshold is 0 and no batch starts.
        if (speed >= peak / 20) {
            idleStart = 0;
        } else if (idleStart == 0) {
            idleStart = l3Kernel_GetTimeMs();
        } else if (l3Kernel_GetTimeMs() - idleStart > timing_.idleMs) {
            pass = true;
        }
        if (pass) {
            std::lock_guard<std::mutex> lock(filesLock_);
            auto it = files_.begin();
            // visited carries over between batches, so each one resumes after the last entry
            // examined; min keeps the iterator from passing the end.
            std::advance(it, std::min(visited, files_.size()));
            uint64_t budget = 0;
            for (; it != files_.end(); ++it) {
                ++visited;
                RemoteFileInfo* e = it->second.get();
                if (e->state.load() != RemoteFileInfo::kStale) continue;
                RemoteFileStamp st = e->stamp();
                if (platform::fileExists(e->localPath) && RemoteFSUtil::g_pIsFileOutOfDate &&
                    !RemoteFSUtil::g_pIsFileOutOfDate(e->localPath.c_str(), st.timeLow, st.timeHigh, st.size)) {
                    // The cached copy is already current, so the entry becomes ready without a
                    // download and costs no budget.
                    e->state.store(RemoteFileInfo::kReady);
                    continue;
                }
                e->state.store(RemoteFileInfo::kDownloading);
                queueDownload(e);
                budget += e->size;
                // Tested after adding, so the last file may overshoot and a file larger than the
                // budget still gets its turn: with a budget of 1000, two files of 600 are both
                // queued.
                if (budget >= timing_.budgetBytes) break;
            }
            if (visited >= files_.size()) done = true;
        }
        if (done) {
            logInfo("done, predownload thread exit.\r\n");
            return;
        }
        std::unique_lock<std::mutex> lock(stopLock_);
        // Sleeps between checks, but the destructor's notify ends the wait at once. The predicate
        // returns false on a plain timeout, and the loop goes on.
        if (stopWake_.wait_for(lock, std::chrono::milliseconds(timing_.wakeMs), [this] { return stopping_; })) return;
    }
}

}  // namespace vexel::kernel
