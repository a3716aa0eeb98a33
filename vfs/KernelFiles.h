#pragma once
// The file functions of the kernel C API: each calls the operation of the
// same name of the kernel server's main file system (l3FileSystem) with the
// same arguments and returns its result. Without a main file system they do
// nothing and yield false, 0, -1 or null. Main thread only.
//
// This library installs the main file system's maker in the kernel at load
// time (installMainFileSystem), so every kernel server built afterwards owns
// an l3FileSystem.
#include <cstdint>

#include "kernel/server/FileRef.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

class l3FileSystem;

// Installs the maker of the main file system (an l3FileSystem) in the
// kernel; also done when this library is loaded.
void installMainFileSystem();
// The kernel server's main file system (the server is made on first use);
// null without one.
l3FileSystem* l3Kernel_GetFileSystem();

const char* l3Kernel_FindFirst(const char* path, int32_t* handle);
const char* l3Kernel_FindNext(int32_t handle);
void l3Kernel_FindClose(int32_t handle);

bool l3Kernel_Exists(const char* path);
bool l3Kernel_IsDirectory(const char* path);
bool l3Kernel_IsEmpty(const char* path);
bool l3Kernel_CreateDirectory(const char* path);
bool l3Kernel_Remove(const char* path);
int32_t l3Kernel_RemoveAll(const char* path);
bool l3Kernel_Rename(const char* path, const char* newName);
bool l3Kernel_CopyFile(const char* source, const char* destination);
bool l3Kernel_DeepCopy(const char* source, const char* destination, bool recurse);

uint32_t l3Kernel_GetTempDirectory(char* buffer, uint32_t size);
uint32_t l3Kernel_GetTempFileName(char* buffer, uint32_t size);
uint32_t l3Kernel_GetCurrentDirectory(char* buffer, uint32_t size);
bool l3Kernel_SetCurrentDirectory(const char* path);
// The normalised path (CompletePath of the tree).
int32_t l3Kernel_NormalizePath(const char* path, char* buffer, uint32_t size);
uint32_t l3Kernel_MergePath(const char* directory, const char* name, char* buffer, uint32_t size);
uint32_t l3Kernel_ExtractPath(const char* path, char* buffer, uint32_t size);
uint32_t l3Kernel_ExtractName(const char* path, char* buffer, uint32_t size);
bool l3Kernel_IsRootedPath(const char* path);
// A relative path is joined to the base directory as it is (not normalised);
// an absolute one, or one without a base, is normalised. Returns the length
// without the terminator, 0 when the buffer cannot hold the result.
int32_t l3Kernel_MakeFullPath(const char* path, const char* baseDirectory, char* buffer, uint32_t size);

// Kinds 1 to 6 (kMountHostFolder ...); any other kind fails without a mount.
bool l3Kernel_Mount(const char* mountPoint, int32_t kind, const char* target);
bool l3Kernel_Unmount(const char* mountPoint);
uint32_t l3Kernel_MountedPathToReal(const char* path, char* buffer, uint32_t size);
uint32_t l3Kernel_RealPathToMounted(const char* realPath, char* buffer, uint32_t size);

// flags are the C API's numbering (1 read, 2 write, 4 append, 8 update,
// 16 text): the tree's open flags shifted right by one. Declared with
// l3FileRef too.
l3File* l3Kernel_OpenFile(const char* path, int flags);
void l3Kernel_CloseFile(l3File* file);
int32_t l3Kernel_ReadFile(l3File* file, void* buffer, int32_t length);
int32_t l3Kernel_WriteFile(l3File* file, const void* data, int32_t length);
int32_t l3Kernel_TellFile(l3File* file);
void l3Kernel_SeekFile(l3File* file, int32_t offset, int32_t origin);
void l3Kernel_Flush();
int32_t l3Kernel_GetOpenCount();

}  // namespace vexel::kernel
