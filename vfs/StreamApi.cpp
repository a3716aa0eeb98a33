/*
 * Forwards stream and preload calls to the kernel server's main file system, which is looked up
 * anew on each call. Resources take the same route through an adapter object that is registered
 * during static initialization. Opening and closing work with any l3VFS, while the preload
 * functions need an l3FileSystem.
 */
#include "vfs/StreamApi.h"

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/ResourceFiles.h"
#include "vfs/FileStream.h"
#include "vfs/FileSystem.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

namespace {

// Resources reach the streams through this.
class TreeResourceFiles : public ResourceFiles {
public:
    FileStream* openStream(const char* path, uint32_t scriptFlags, bool background, int32_t priority) override {
        return l3Kernel_OpenStream(path, scriptFlags, background, priority);
    }
    void closeStream(FileStream* stream) override { l3Kernel_CloseStream(stream); }
    // A null stream counts as incomplete here; the three getters below need a non-null one.
    bool isStreamComplete(FileStream* stream) override { return stream != nullptr && stream->isComplete(); }
    const char* streamName(FileStream* stream) override { return stream->getName(); }
    const char* streamRealDir(FileStream* stream) override { return stream->getRealDir(); }
    const char* streamVirtualDir(FileStream* stream) override { return stream->getVirtualDir(); }
};

TreeResourceFiles g_resourceFiles;

// The initializer exists for its side effect: the comma drops the void call and yields true. It
// must stay below g_resourceFiles, since objects in one source file are initialized in order of
// definition.
[[maybe_unused]] const bool g_installed = (installTreeResourceFiles(), true);

// May give null, which callers have to handle.
l3VFS* mainFileSystem() { return l3Kernel_GetServer()->getFileSystem(); }

}  // namespace

void installTreeResourceFiles() { setResourceFiles(&g_resourceFiles); }

FileStream* l3Kernel_OpenStream(const char* path, uint32_t scriptFlags, bool background, int32_t priority) {
    // Keeps the five script bits and moves each up one place: 17 (read and text) becomes 0x22, and
    // a stray 0x20 is dropped rather than passed on as 0x40.
    const uint32_t flags = (scriptFlags & 0x1Fu) << 1;
    l3VFS* fs = mainFileSystem();
    FileStream* stream = fs != nullptr && path != nullptr ? fs->OpenStream(path, flags, priority, background) : nullptr;
    if (stream == nullptr) logError("[l3Kernel_OpenStream]Open %s failed.\r\n", path != nullptr ? path : "(null)");
    return stream;
}

void l3Kernel_CloseStream(FileStream* stream) {
    if (stream == nullptr) return;
    l3VFS* fs = mainFileSystem();
    // Without a main tree the stream's own file system still closes it.
    if (fs == nullptr) fs = stream->getOwner();
    if (fs != nullptr) fs->CloseStream(stream);
}

bool l3Kernel_PreLoadPathEx(const char* const* directories, uint32_t count) {
    // The cast gives null both for no file system and for one of another type, so either case ends
    // in false.
    auto* fs = dynamic_cast<l3FileSystem*>(mainFileSystem());
    return fs != nullptr && fs->PreLoadFilesEx(directories, count);
}

bool l3Kernel_PreLoadPath(const char* directory) {
    auto* fs = dynamic_cast<l3FileSystem*>(mainFileSystem());
    return fs != nullptr && fs->PreLoadPath(directory);
}

bool l3Kernel_RequestFile(const char* path) {
    auto* fs = dynamic_cast<l3FileSystem*>(mainFileSystem());
    return fs != nullptr && fs->RequestFile(path);
}

bool l3Kernel_IsFileReady(const char* path) {
    auto* fs = dynamic_cast<l3FileSystem*>(mainFileSystem());
    // False can also mean that there is no l3FileSystem to ask, not just that the file is still
    // awaited.
    return fs != nullptr && fs->IsFileReady(path);
}

}  // namespace vexel::kernel
