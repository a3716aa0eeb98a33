#pragma once
// The host utility functions: host folders and files under the engine's
// path conventions. Host paths take "\" or "/" as separators (both are
// accepted everywhere and "/" is what the functions produce), are matched
// case-insensitively, and are taken relative to the process's current
// folder. Normalised host paths are limited to 260 bytes with their zero;
// a longer one is refused, never cut.
//
// Text results follow the size-query convention of VFS.h unless a function
// says otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/HostFiles.h"

// One host folder enumeration: its entries (with "." and "..", in a stable
// order) and the cursor. The current name lives here.
struct l3SysFind {
    std::vector<platform::FolderEntry> entries;
    size_t next = 0;
    std::string name;
};

// The host's temporary folder with its trailing "/": the length written, or
// the size needed (zero included) when the buffer is missing or too small.
uint32_t l3Kernel_SysGetTempPath(char* buffer, uint32_t size);
// Starts enumerating a host folder into record; the first name, or null.
const char* l3Kernel_SysFindFirstFile(const char* path, l3SysFind* record);
// The next name, or null at the end.
const char* l3Kernel_SysFindNextFile(l3SysFind* record);
void l3Kernel_SysFindClose(l3SysFind* record);
// A folder that holds nothing besides "." and "..".
bool l3Kernel_SysIsDirEmpty(const char* path);
// An empty folder or a file of size 0; false when the path cannot be read.
bool l3Kernel_SysIsEmpty(const char* path);
uint32_t l3Kernel_SysGetCurrentDir(char* buffer, uint32_t size);
// Changes the current folder of the whole process.
bool l3Kernel_SysSetCurrentDir(const char* path);
// Begins with a separator.
bool l3Kernel_SysIsAbsolutePath(const char* path);
// Begins at the root of the host's tree (a separator).
bool l3Kernel_SysIsRootedPath(const char* path);
// Directory, one "/", name: separators at the end of the directory and the
// start of the name count once, every "\" becomes "/", and a trailing
// separator stays.
uint32_t l3Kernel_SysMergePath(const char* directory, const char* name, char* buffer, uint32_t size);
// Turns every "/" of the text into "\" in place.
void l3Kernel_SysToBackslash(char* text);
bool l3Kernel_SysExists(const char* path);
bool l3Kernel_SysIsDirectory(const char* path);
// One folder level (a trailing separator is ignored).
bool l3Kernel_SysCreateDirectory(const char* path);
// One file or one empty folder.
bool l3Kernel_SysRemove(const char* path);
// A file or a folder with everything in it; the number of entries removed.
// Symbolic links are removed, never followed.
int32_t l3Kernel_SysRemoveAll(const char* path);
// Fails when the target exists.
bool l3Kernel_SysRename(const char* oldPath, const char* newPath);
// Replaces an existing destination.
bool l3Kernel_SysCopyFile(const char* source, const char* destination);
// The absolute normalised form of a host path. Null path: 0; no buffer: 260
// (the size to allocate); size 0: 0; empty path: empty text and 1; success:
// 0 (cut to the buffer); a path that cannot be resolved or is 260 bytes or
// longer: an empty text and -1.
int32_t l3Kernel_SysCompletePath(const char* path, char* buffer, uint32_t size);
// The normalised path without its last component ("/" stays for the root).
uint32_t l3Kernel_SysExtractPath(const char* path, char* buffer, uint32_t size);
// The last component of the normalised path.
uint32_t l3Kernel_SysExtractName(const char* path, char* buffer, uint32_t size);
// Copies a folder's files, and with recurse its folders too, into another
// existing folder.
bool l3Kernel_SysDeepCopy(const char* source, const char* destination, bool recurse);
// A process-wide stack of current folders.
void l3Kernel_SysPushDir();
void l3Kernel_SysPopDir();

namespace vexel::kernel {
// l3Kernel_SysCompletePath into a string; empty when it fails.
std::string completeHostPath(const char* path);
}  // namespace vexel::kernel
