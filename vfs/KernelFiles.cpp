/*
 * Gives the kernel server its virtual file tree and offers that tree through free functions. A
 * static initialiser registers a maker, the maker builds a MainTree around an l3FileSystem, and
 * from then on the functions ask the server for the tree at every call instead of keeping a
 * pointer. Most of them only test for null and forward. The ones with rules of their own are the
 * joining of paths, the check of the mount kind and the translation of the open flags.
 */
#include "vfs/KernelFiles.h"

#include <cstring>

#include "kernel/server/KernelServer.h"
#include "kernel/server/MainFileSystem.h"
#include "vfs/FileSystem.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"

namespace vexel::kernel {

namespace {

// The server's hold on its l3FileSystem.
class MainTree final : public MainFileSystem {
public:
    // Loader jobs read through the tree's streams and hold resources: they
    // end before the tree and the object factory go.
    ~MainTree() override { stopResourceLoading(); }
    // The pointer leads into this object, so it is good only as long as the MainTree lives, and
    // the caller must not delete it.
    l3VFS* getVFS() override { return &tree_; }
    uint32_t GetCurrentDirectory(char* buffer, uint32_t size) override {
        return tree_.GetCurrentDirectory(buffer, size);
    }
    bool SetCurrentDirectory(const char* path) override { return tree_.SetCurrentDirectory(path); }
    bool CreateDirectory(const char* path) override { return tree_.CreateDirectory(path); }

private:
    // Members are destroyed after the destructor's body has run, so the tree is still whole while
    // stopResourceLoading does its work.
    l3FileSystem tree_;
};

// Nothing here keeps or deletes the new object; it belongs to whoever calls the maker.
MainFileSystem* makeMainTree() { return new MainTree; }

// Installed before any server can be built: servers are made at run time.
[[maybe_unused]] const bool g_installed = (installMainFileSystem(), true);

// Callers keep the result in a local variable, so that the pointer they test for null is also the
// one they use.
l3VFS* tree() { return l3Kernel_GetServer()->getFileSystem(); }

}  // namespace

// Runs during static initialisation through g_installed. It hands over a function pointer only;
// the tree itself is built when makeMainTree is called.
void installMainFileSystem() {
    setMainFileSystemMaker(&makeMainTree);
    installTreeResourceFiles();
}

// The server knows its tree as an l3VFS. The cast gives null when there is no tree, and also when
// the tree is of another class than l3FileSystem.
l3FileSystem* l3Kernel_GetFileSystem() { return dynamic_cast<l3FileSystem*>(tree()); }

const char* l3Kernel_FindFirst(const char* path, int32_t* handle) {
    l3VFS* fs = tree();
    if (fs == nullptr) {
        // Without a tree nothing else would write the handle, and the caller would be left with an
        // uninitialised value.
        if (handle != nullptr) *handle = 0;
        return nullptr;
    }
    return fs->FindFirst(path, handle);
}

const char* l3Kernel_FindNext(int32_t handle) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->FindNext(handle) : nullptr;
}

void l3Kernel_FindClose(int32_t handle) {
    if (l3VFS* fs = tree()) fs->FindClose(handle);
}

bool l3Kernel_Exists(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->Exists(path);
}

bool l3Kernel_IsDirectory(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->IsDirectory(path);
}

// False also stands for a missing tree, so it does not prove that the folder has entries.
bool l3Kernel_IsEmpty(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->IsEmpty(path);
}

bool l3Kernel_CreateDirectory(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->CreateDirectory(path);
}

bool l3Kernel_Remove(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->Remove(path);
}

int32_t l3Kernel_RemoveAll(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->RemoveAll(path) : 0;
}

bool l3Kernel_Rename(const char* path, const char* newName) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->Rename(path, newName);
}

bool l3Kernel_CopyFile(const char* source, const char* destination) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->CopyFile(source, destination);
}

bool l3Kernel_DeepCopy(const char* source, const char* destination, bool recurse) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->DeepCopy(source, destination, recurse);
}

// Without a tree the buffer is left as it was, with no terminator written, so a caller must look
// at the returned 0 before reading the text. The other functions here that fill a buffer from the
// tree do the same.
uint32_t l3Kernel_GetTempDirectory(char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->GetTempDirectory(buffer, size) : 0;
}

uint32_t l3Kernel_GetTempFileName(char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->GetTempFileName(buffer, size) : 0;
}

uint32_t l3Kernel_GetCurrentDirectory(char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->GetCurrentDirectory(buffer, size) : 0;
}

bool l3Kernel_SetCurrentDirectory(const char* path) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->SetCurrentDirectory(path);
}

int32_t l3Kernel_NormalizePath(const char* path, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->CompletePath(path, buffer, size) : 0;
}

uint32_t l3Kernel_MergePath(const char* directory, const char* name, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->MergePath(directory, name, buffer, size) : 0;
}

uint32_t l3Kernel_ExtractPath(const char* path, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->ExtractPath(path, buffer, size) : 0;
}

uint32_t l3Kernel_ExtractName(const char* path, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->ExtractName(path, buffer, size) : 0;
}

bool l3Kernel_IsRootedPath(const char* path) {
    l3FileSystem* fs = l3Kernel_GetFileSystem();
    return fs != nullptr && fs->IsRootedPath(path);
}

// Only a "/" at the very start makes the path absolute. Base "/data" and path "a.txt" give 5 + 1 +
// 5 = 11, "/data/a.txt"; base "/data/" gives 11 as well, since no second slash is added. A null
// path with a base yields 0.
int32_t l3Kernel_MakeFullPath(const char* path, const char* baseDirectory, char* buffer, uint32_t size) {
    if (baseDirectory == nullptr || *baseDirectory == '\0' || (path != nullptr && path[0] == '/'))
        return l3Kernel_NormalizePath(path, buffer, size);
    if (path == nullptr || buffer == nullptr) return 0;
    const size_t baseLength = std::strlen(baseDirectory);
    const bool slash = baseDirectory[baseLength - 1] == '/';
    const size_t length = baseLength + (slash ? 0 : 1) + std::strlen(path);
    // The terminator needs a byte too: a result of 11 characters takes a size of at least 12. The
    // test comes before the first copy, so a buffer that is too small stays untouched.
    if (length + 1 > size) return 0;
    std::memcpy(buffer, baseDirectory, baseLength);
    size_t at = baseLength;
    if (!slash) buffer[at++] = '/';
    std::memcpy(buffer + at, path, std::strlen(path) + 1);
    return static_cast<int32_t>(length);
}

bool l3Kernel_Mount(const char* mountPoint, int32_t kind, const char* target) {
    // The range is tested before the cast to uint8_t, which would otherwise turn a kind of 257
    // into 1 and mount it.
    if (kind < kFSTypeMain || kind > kMountRemote) return false;
    l3VFS* fs = tree();
    return fs != nullptr && fs->MountVFS(mountPoint, static_cast<uint8_t>(kind), target);
}

bool l3Kernel_Unmount(const char* mountPoint) {
    l3VFS* fs = tree();
    return fs != nullptr && fs->UnmountVFS(mountPoint);
}

uint32_t l3Kernel_MountedPathToReal(const char* path, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->MountedPathToReal(path, buffer, size) : 0;
}

uint32_t l3Kernel_RealPathToMounted(const char* realPath, char* buffer, uint32_t size) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->RealPathToMounted(realPath, buffer, size) : 0;
}

l3File* l3Kernel_OpenFile(const char* path, int flags) {
    l3VFS* fs = tree();
    // Keeps the five known bits and moves them up by one: read and write, 1 + 2 = 3, become 6, and
    // text, 16, becomes 32. Higher bits are dropped.
    return fs != nullptr ? fs->Open(path, (static_cast<uint32_t>(flags) & 0x1Fu) << 1) : nullptr;
}

void l3Kernel_CloseFile(l3File* file) {
    if (l3VFS* fs = tree()) fs->Close(file);
}

int32_t l3Kernel_ReadFile(l3File* file, void* buffer, int32_t length) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->Read(file, buffer, length) : 0;
}

int32_t l3Kernel_WriteFile(l3File* file, const void* data, int32_t length) {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->Write(file, data, length) : 0;
}

int32_t l3Kernel_TellFile(l3File* file) {
    l3VFS* fs = tree();
    // Not 0, because 0 is a valid position at the start of a file.
    return fs != nullptr ? fs->Tell(file) : -1;
}

void l3Kernel_SeekFile(l3File* file, int32_t offset, int32_t origin) {
    if (l3VFS* fs = tree()) fs->Seek(file, offset, origin);
}

void l3Kernel_Flush() {
    if (l3VFS* fs = tree()) fs->Flush();
}

int32_t l3Kernel_GetOpenCount() {
    l3VFS* fs = tree();
    return fs != nullptr ? fs->GetOpenCount() : 0;
}

}  // namespace vexel::kernel
