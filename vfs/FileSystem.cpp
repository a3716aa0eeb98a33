/*
 * Answers preload, readiness and host-path questions for a virtual path by finding the file system
 * that serves it, and counts the calls that may change the tree. Each question normalises the path
 * with completePath, takes the deepest tree node on it from findDeepest and, at a mount point or
 * alias, lets translate name the serving file system and the path inside it. A dynamic_cast to
 * l3PreloadSource then tells whether files there are fetched on demand. The mutating overrides add
 * to changes_ and forward to l3AbstractFS.
 */
#include "vfs/FileSystem.h"

#include <vector>

#include "kernel/runtime/Log.h"
#include "vfs/TextOut.h"

namespace vexel::kernel {

bool l3FileSystem::locateDirectory(const char* text, l3VFS** fs, std::string* path) {
    if (text == nullptr) return false;
    const std::string normalised = completePath(text);
    TreeNode* deepest = findDeepest(normalised);
    if (deepest == nullptr || deepest->kind != TreeNode::kDirectory) return false;
    // A directory of the tree itself needs no translation; translate is for paths that leave it
    // through a mount point or follow an alias.
    if (deepest->isMountPoint() || deepest->isAlias()) return translate(deepest, normalised, fs, path);
    *fs = this;
    *path = normalised;
    return true;
}

bool l3FileSystem::PreLoadFilesEx(const char* const* directories, uint32_t count) {
    if (directories == nullptr || count == 0) return false;
    std::vector<l3PreloadSource*> sources;
    for (uint32_t i = 0; i < count; ++i) {
        l3VFS* fs = nullptr;
        std::string path;
        // A text that leads to no directory is skipped without failing the call, as long as
        // another one lies in a fetching store.
        if (!locateDirectory(directories[i], &fs, &path)) continue;
        auto* source = dynamic_cast<l3PreloadSource*>(fs);
        if (source == nullptr) {
            logError("[l3FileSystem::PreLoadFilesEx]%s not in remote vfs.\r\n", directories[i]);
            continue;
        }
        source->queueFolder(path.c_str());
        bool known = false;
        // Two directories can lie in one store; waitQueued forgets its downloads, so each store is
        // waited for once, after everything is queued.
        for (l3PreloadSource* s : sources) known = known || s == source;
        if (!known) sources.push_back(source);
    }
    if (sources.empty()) return false;
    bool ok = true;
    // waitQueued stands before ok so that it runs for every store even after one failed; with the
    // operands swapped, later stores would keep their watched downloads.
    for (l3PreloadSource* source : sources) ok = source->waitQueued() && ok;
    return ok;
}

bool l3FileSystem::PreLoadPath(const char* directory) {
    l3VFS* fs = nullptr;
    std::string path;
    if (!locateDirectory(directory, &fs, &path)) return false;
    auto* source = dynamic_cast<l3PreloadSource*>(fs);
    if (source == nullptr) return true;
    source->queueFolder(path.c_str());
    return source->waitQueued();
}

bool l3FileSystem::RequestFile(const char* path) {
    if (path == nullptr) return false;
    const std::string normalised = completePath(path);
    TreeNode* deepest = findDeepest(normalised);
    if (deepest == nullptr) return false;
    // A file of the tree itself can always be read.
    if (deepest->kind != TreeNode::kDirectory) return true;
    l3VFS* fs = this;
    std::string translated = normalised;
    if ((deepest->isMountPoint() || deepest->isAlias()) && !translate(deepest, normalised, &fs, &translated))
        return false;
    if (auto* source = dynamic_cast<l3PreloadSource*>(fs)) return source->requestFile(translated.c_str());
    return fs->Exists(translated.c_str());
}

bool l3FileSystem::IsFileReady(const char* path) {
    if (path == nullptr) return false;
    const std::string normalised = completePath(path);
    TreeNode* deepest = findDeepest(normalised);
    if (deepest == nullptr || !(deepest->isMountPoint() || deepest->isAlias())) return true;
    l3VFS* fs = this;
    std::string translated;
    if (!translate(deepest, normalised, &fs, &translated)) return true;
    auto* source = dynamic_cast<l3PreloadSource*>(fs);
    std::string host;
    // Without a listed local copy there is nothing to wait for, so requestFile is not asked about
    // such a name.
    if (source == nullptr || !source->localPath(translated.c_str(), &host)) return true;
    return source->requestFile(translated.c_str());
}

uint32_t l3FileSystem::MountedPathToReal(const char* path, char* buffer, uint32_t size) {
    if (path != nullptr) {
        const std::string normalised = completePath(path);
        TreeNode* deepest = findDeepest(normalised);
        l3VFS* fs = nullptr;
        std::string translated;
        std::string host;
        if (deepest != nullptr && (deepest->isMountPoint() || deepest->isAlias()) &&
            translate(deepest, normalised, &fs, &translated)) {
            // A store that fetches its files has host files for its listed
            // names only.
            if (auto* source = dynamic_cast<l3PreloadSource*>(fs)) {
                if (!source->localPath(translated.c_str(), &host)) {
                    if (buffer != nullptr && size != 0) buffer[0] = '\0';
                    return 0;
                }
                // A null buffer asks for the size needed, closing zero included: a 10-character
                // host path gives 11. With a buffer of 8 the result is 8, so a result equal to
                // size can also mean that the path did not fit.
                if (buffer == nullptr) return static_cast<uint32_t>(host.size() + 1);
                if (size == 0) return 0;
                writeTextOut(host, buffer, size);
                return host.size() < size ? static_cast<uint32_t>(host.size() + 1) : size;
            }
        }
    }
    return l3AbstractFS::MountedPathToReal(path, buffer, size);
}

// --- Change count: every call that may change the tree counts, done or refused.

bool l3FileSystem::CreateDirectory(const char* path) {
    // Counted before the work and whatever its result: a refused call costs a user of changeCount
    // a needless recheck, while an uncounted change would leave it with an outdated answer.
    ++changes_;
    return l3AbstractFS::CreateDirectory(path);
}
bool l3FileSystem::ForceCreateDir(const char* path) {
    ++changes_;
    return l3AbstractFS::ForceCreateDir(path);
}
bool l3FileSystem::Remove(const char* path) {
    ++changes_;
    return l3AbstractFS::Remove(path);
}
int32_t l3FileSystem::RemoveAll(const char* path) {
    ++changes_;
    return l3AbstractFS::RemoveAll(path);
}
bool l3FileSystem::Rename(const char* path, const char* newName) {
    ++changes_;
    return l3AbstractFS::Rename(path, newName);
}
bool l3FileSystem::CopyFile(const char* source, const char* destination) {
    ++changes_;
    return l3AbstractFS::CopyFile(source, destination);
}
bool l3FileSystem::DeepCopy(const char* source, const char* destination, bool recurse) {
    ++changes_;
    return l3AbstractFS::DeepCopy(source, destination, recurse);
}
l3File* l3FileSystem::Open(const char* path, uint32_t flags) {
    // Opening for reading leaves the count alone; otherwise each file read would make KernelConfig
    // throw away its remembered misses.
    if ((flags & (kOpenWrite | kOpenAppend)) != 0) ++changes_;
    return l3AbstractFS::Open(path, flags);
}
bool l3FileSystem::MountVFS(const char* mountPoint, uint8_t kind, const char* target) {
    ++changes_;
    return l3AbstractFS::MountVFS(mountPoint, kind, target);
}
bool l3FileSystem::UnmountVFS(const char* mountPoint) {
    ++changes_;
    return l3AbstractFS::UnmountVFS(mountPoint);
}

}  // namespace vexel::kernel
