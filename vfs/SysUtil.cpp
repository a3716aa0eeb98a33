/*
 * Carries out host file and folder operations by combining platform calls with its own path
 * handling. Functions that take paths apart, enumerate or walk a tree first normalise through
 * completeHostPath, where an empty string means the path was refused; the simple tests and
 * single-file operations hand the caller's text on as it is. Both recursive walks, removal and
 * deep copy, build child paths with mergeText. Enumeration state lives in the caller's l3SysFind,
 * so the folder stack and its mutex are the only variables shared between calls, besides the
 * process's own current folder.
 */
#include "vfs/SysUtil.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>

#include "kernel/runtime/Log.h"
#include "vfs/TextOut.h"

using vexel::kernel::equalsNoCase;
using vexel::kernel::logInfo;
using vexel::kernel::startsWithNoCase;
using vexel::kernel::writeTextOut;

namespace {

constexpr uint32_t kHostPathSize = 260;

// Keeps the low 32 bits, since the log formats print with %08X, which takes an unsigned int; a
// 64-bit pointer shows only its lower half.
unsigned pointerBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Drops at most one separator from the name and adds one only if the directory lacks it: "a\" and
// "/b" give "a/b". An empty directory still gets the "/", so "" and "b" give "/b".
std::string mergeText(std::string_view directory, std::string_view name) {
    std::string text(directory);
    if (text.empty() || !isSeparator(text.back())) text += '/';
    if (!name.empty() && isSeparator(name[0])) name.remove_prefix(1);
    text += name;
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

// The entry of a folder listing for a path's last component (exact spelling
// first), so a caller can tell a link from what it points to.
bool listingEntry(const std::string& path, platform::FolderEntry* out) {
    const size_t slash = path.rfind('/');
    // A path ending in its slash has no last component. This covers the root "/", so
    // l3Kernel_SysRemoveAll returns 0 for it and never starts there.
    if (slash == std::string::npos || slash + 1 >= path.size()) return false;
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const std::string leaf = path.substr(slash + 1);
    std::vector<platform::FolderEntry> entries;
    if (!platform::listFolder(parent, &entries)) return false;
    // Points into entries, so it is copied out before the vector goes away. Only the first match
    // that ignores case is kept, and an exact match found later still wins.
    const platform::FolderEntry* folded = nullptr;
    for (const auto& e : entries) {
        if (e.name == leaf) {
            *out = e;
            return true;
        }
        if (folded == nullptr && equalsNoCase(e.name, leaf)) folded = &e;
    }
    if (folded == nullptr) return false;
    *out = *folded;
    return true;
}

// Children go before their folder, so the folder is empty when its turn comes. Each call counts
// its own entry plus what its children report: a folder with two files gives 1 + 1 + 1 = 3. An
// entry that could not be removed takes back its own 1 but keeps its children's count.
int32_t removeAllEntry(const std::string& path, bool isDirectory, bool isLink) {
    int32_t count = 1;
    if (isDirectory && !isLink) {
        std::vector<platform::FolderEntry> entries;
        if (platform::listFolder(path, &entries)) {
            for (const auto& e : entries) {
                if (e.name == "." || e.name == "..") continue;
                count += removeAllEntry(mergeText(path, e.name), e.isDirectory, e.isSymlink);
            }
        }
    }
    const bool removed = isDirectory && !isLink ? platform::removeFolder(path) : platform::deleteFile(path);
    if (!removed) --count;
    return count;
}

// Held across both the stack change and the current-folder call, so a push and a pop on different
// threads cannot interleave. l3Kernel_SysSetCurrentDir does not take it.
std::mutex g_dirStackMutex;
std::vector<std::string> g_dirStack;

}  // namespace

namespace vexel::kernel {

std::string completeHostPath(const char* path) {
    if (path == nullptr || path[0] == '\0') return {};
    char buffer[kHostPathSize];
    // Any result but 0 becomes an empty string, the 1 for empty input as well as the -1. On 0 the
    // text is shorter than kHostPathSize, so this buffer never cuts it.
    if (l3Kernel_SysCompletePath(path, buffer, sizeof buffer) != 0) return {};
    return buffer;
}

}  // namespace vexel::kernel

using vexel::kernel::completeHostPath;

uint32_t l3Kernel_SysGetTempPath(char* buffer, uint32_t size) {
    const std::string folder = platform::tempFolder();
    // The zero needs a byte too, so a size equal to the length is still too small: for "/tmp/" (5
    // bytes) a size of 5 returns 6 and writes nothing, while 6 copies the text and returns 5.
    if (buffer == nullptr || size <= folder.size()) return static_cast<uint32_t>(folder.size() + 1);
    std::memcpy(buffer, folder.c_str(), folder.size() + 1);
    return static_cast<uint32_t>(folder.size());
}

const char* l3Kernel_SysFindFirstFile(const char* path, l3SysFind* record) {
    if (path == nullptr || record == nullptr) return nullptr;
    // Clearing first lets a record be reused without l3Kernel_SysFindClose, and leaves no old
    // entries behind if the path is refused.
    record->entries.clear();
    record->next = 0;
    const std::string folder = completeHostPath(path);
    if (folder.empty() || !platform::isDirectory(folder) || !platform::listFolder(folder, &record->entries) ||
        record->entries.empty())
        return nullptr;
    return l3Kernel_SysFindNextFile(record);
}

const char* l3Kernel_SysFindNextFile(l3SysFind* record) {
    if (record == nullptr || record->next >= record->entries.size()) return nullptr;
    // The name is copied into the record, so the returned pointer holds until the next name is
    // fetched or the record is destroyed.
    record->name = record->entries[record->next++].name;
    return record->name.c_str();
}

void l3Kernel_SysFindClose(l3SysFind* record) {
    if (record == nullptr) return;
    record->entries.clear();
    record->next = 0;
}

bool l3Kernel_SysIsDirEmpty(const char* path) {
    if (path == nullptr) return false;
    l3SysFind find;
    for (const char* name = l3Kernel_SysFindFirstFile(path, &find); name != nullptr;
         name = l3Kernel_SysFindNextFile(&find))
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return false;
    return true;
}

bool l3Kernel_SysIsEmpty(const char* path) {
    if (path == nullptr) return false;
    const platform::FileAttributes a = platform::fileAttributes(path);
    if (!a.exists) return false;
    return a.isDirectory ? l3Kernel_SysIsDirEmpty(path) : a.size == 0;
}

uint32_t l3Kernel_SysGetCurrentDir(char* buffer, uint32_t size) {
    return writeTextOut(platform::currentDirectory(), buffer, size);
}

bool l3Kernel_SysSetCurrentDir(const char* path) {
    return path != nullptr && path[0] != '\0' && platform::setCurrentDirectory(path);
}

bool l3Kernel_SysIsAbsolutePath(const char* path) { return path != nullptr && isSeparator(path[0]); }

bool l3Kernel_SysIsRootedPath(const char* path) { return path != nullptr && isSeparator(path[0]); }

uint32_t l3Kernel_SysMergePath(const char* directory, const char* name, char* buffer, uint32_t size) {
    if (directory == nullptr || name == nullptr) return 0;
    return writeTextOut(mergeText(directory, name), buffer, size);
}

void l3Kernel_SysToBackslash(char* text) {
    if (text == nullptr) return;
    for (char* p = text; *p != '\0'; ++p)
        if (*p == '/') *p = '\\';
}

bool l3Kernel_SysExists(const char* path) {
    return path != nullptr && path[0] != '\0' && platform::fileExists(path);
}

bool l3Kernel_SysIsDirectory(const char* path) {
    return path != nullptr && path[0] != '\0' && platform::isDirectory(path);
}

bool l3Kernel_SysCreateDirectory(const char* path) {
    if (path == nullptr) return false;
    std::string text = path;
    // Removes one separator only. "/" becomes empty and is refused.
    if (!text.empty() && isSeparator(text.back())) text.pop_back();
    return !text.empty() && platform::createFolder(text);
}

bool l3Kernel_SysRemove(const char* path) {
    // Also turns away null and empty paths, so the platform calls below get real text.
    if (!l3Kernel_SysExists(path)) return false;
    if (platform::isDirectory(path) && platform::removeFolder(path)) return true;
    // A file, or a link to a folder (removed itself, never its target).
    return platform::deleteFile(path);
}

int32_t l3Kernel_SysRemoveAll(const char* path) {
    const std::string full = completeHostPath(path);
    if (full.empty()) return 0;
    platform::FolderEntry entry;
    if (!listingEntry(full, &entry)) return 0;
    return removeAllEntry(full, entry.isDirectory, entry.isSymlink);
}

bool l3Kernel_SysRename(const char* oldPath, const char* newPath) {
    return oldPath != nullptr && newPath != nullptr && platform::renameFile(oldPath, newPath);
}

bool l3Kernel_SysCopyFile(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) {
        logInfo("[l3Kernel_SysCopyFile] Invalid arguments: 0x%08X, 0x%08X, %d.\n", pointerBits(source),
                pointerBits(destination), 0);
        return false;
    }
    if (!l3Kernel_SysExists(source)) return false;
    return platform::copyFile(source, destination);
}

int32_t l3Kernel_SysCompletePath(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    if (buffer == nullptr) return static_cast<int32_t>(kHostPathSize);
    if (size == 0) return 0;
    if (path[0] == '\0') {
        buffer[0] = '\0';
        return 1;
    }
    const std::string full = platform::fullPath(path);
    // The zero must fit as well, so 259 bytes is the longest path accepted. This limit holds
    // whatever the caller's size; a smaller buffer gets cut text and still 0.
    if (full.empty() || full.size() >= kHostPathSize) {
        logInfo("[l3Kernel_SysCompletePath] Path too long: %.64s...\r\n", path);
        buffer[0] = '\0';
        return -1;
    }
    writeTextOut(full, buffer, size);
    return 0;
}

uint32_t l3Kernel_SysExtractPath(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    const std::string full = completeHostPath(path);
    const size_t slash = full.rfind('/');
    if (slash == std::string::npos) return writeTextOut("", buffer, size);
    // "/a/b" gives "/a". For "/a" the slash is at 0, and keeping one character gives "/" instead
    // of an empty text.
    return writeTextOut(full.substr(0, slash == 0 ? 1 : slash), buffer, size);
}

uint32_t l3Kernel_SysExtractName(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    const std::string full = completeHostPath(path);
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so a refused (empty) path gives
    // an empty name instead of an out-of-range substr.
    return writeTextOut(full.substr(full.rfind('/') + 1), buffer, size);
}

bool l3Kernel_SysDeepCopy(const char* source, const char* destination, bool recurse) {
    if (source == nullptr || destination == nullptr) {
        logInfo("[l3Kernel_SysDeepCopy] Invalid arguments: 0x%08X, 0x%08X, %d.\n", pointerBits(source),
                pointerBits(destination), recurse ? 1 : 0);
        return false;
    }
    // Normalised forms make the containment test below a plain text comparison. The added "/"
    // keeps siblings apart: from "/a", a destination "/a/b" is refused but "/ab" is accepted. The
    // root already ends in "/", and "//" would match nothing.
    const std::string from = completeHostPath(source);
    const std::string to = completeHostPath(destination);
    // A destination inside the source would be copied into itself forever.
    if (!l3Kernel_SysIsDirectory(source) || !l3Kernel_SysIsDirectory(destination) || from.empty() || to.empty() ||
        equalsNoCase(from, to) || startsWithNoCase(to, from == "/" ? from : from + "/")) {
        logInfo("[l3AbstractFS::DeepCopy] Invalid path: %s, %s.\n", source, destination);
        return false;
    }
    // A failed copy is remembered, not fatal: the remaining entries are still tried.
    bool ok = true;
    std::vector<platform::FolderEntry> entries;
    platform::listFolder(from, &entries);
    for (const auto& e : entries) {
        if (e.name == "." || e.name == "..") continue;
        const std::string src = mergeText(from, e.name);
        const std::string dst = mergeText(to, e.name);
        if (e.isDirectory) {
            // A linked folder could lead back up the tree; it is not followed.
            if (!recurse || e.isSymlink) continue;
            if (!l3Kernel_SysCreateDirectory(dst.c_str()))
                logInfo("[l3Kernel_SysDeepCopy] Couldn't create destination directory %s.\n", dst.c_str());
            // What counts is that the folder is there now, not that the call above made it, so
            // copying goes on into one that already existed.
            if (!l3Kernel_SysIsDirectory(dst.c_str())) continue;
            if (!l3Kernel_SysDeepCopy(src.c_str(), dst.c_str(), recurse)) ok = false;
        } else if (!l3Kernel_SysCopyFile(src.c_str(), dst.c_str())) {
            logInfo("[l3Kernel_DeepCopy] Error copying file from %s to %s.\n", src.c_str(), dst.c_str());
            ok = false;
        }
    }
    return ok;
}

void l3Kernel_SysPushDir() {
    std::lock_guard<std::mutex> lock(g_dirStackMutex);
    g_dirStack.push_back(platform::currentDirectory());
}

void l3Kernel_SysPopDir() {
    std::lock_guard<std::mutex> lock(g_dirStackMutex);
    // A pop without a matching push leaves the current folder alone.
    if (g_dirStack.empty()) return;
    platform::setCurrentDirectory(g_dirStack.back());
    g_dirStack.pop_back();
}
