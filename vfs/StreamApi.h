#pragma once
// The stream and preloading functions of the kernel C API, over the kernel server's main
// file system. Linking this file also installs the file tree's streams for
// resources (ResourceFiles).
#include <cstdint>

namespace vexel::kernel {

class FileStream;

// Script open flags 1 read, 2 write, 4 append, 8 update, 16 text (they
// become 0x02 ... 0x20). Null, with a log line, when nothing opens.
// Lets resources open their streams through the main tree. Done at load
// time, and again by installMainFileSystem, so that any program using the
// tree links it in.
void installTreeResourceFiles();

FileStream* l3Kernel_OpenStream(const char* path, uint32_t scriptFlags, bool background, int32_t priority);
void l3Kernel_CloseStream(FileStream* stream);

// Preloading through the main file system (l3FileSystem::PreLoadFilesEx,
// PreLoadPath, RequestFile); false without one.
bool l3Kernel_PreLoadPathEx(const char* const* directories, uint32_t count);
bool l3Kernel_PreLoadPath(const char* directory);
bool l3Kernel_RequestFile(const char* path);
// False while the file waits for a store that fetches its files (its
// download is then requested, once), so callers ask again later; true for
// every other path (l3FileSystem::IsFileReady). Reads the tree
// without changing it: callable from the music thread while the main thread
// leaves the mounts alone.
bool l3Kernel_IsFileReady(const char* path);

}  // namespace vexel::kernel
