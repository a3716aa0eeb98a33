#pragma once
// Helpers for the file-system tests: whole-file reads and writes through a
// file system, enumeration listings, and a tree file system that records the
// paths it is handed when mounted below the main tree.
#include <cstring>
#include <string>
#include <vector>

#include "vfs/AbstractFS.h"
#include "vfs/File.h"

namespace vfstest {

using vexel::kernel::l3AbstractFS;
using vexel::kernel::l3File;
using vexel::kernel::l3VFS;

// Writes bytes to a file of fs (created or replaced); false when it does not open.
inline bool writeFile(l3VFS& fs, const char* path, const std::string& bytes,
                      uint32_t flags = vexel::kernel::kOpenWrite) {
    l3File* file = fs.Open(path, flags);
    if (file == nullptr) return false;
    const int32_t put = file->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    fs.Close(file);
    return put == static_cast<int32_t>(bytes.size());
}

// The whole file, or "<none>" when it does not open.
inline std::string readFile(l3VFS& fs, const char* path, uint32_t flags = vexel::kernel::kOpenRead) {
    l3File* file = fs.Open(path, flags);
    if (file == nullptr) return "<none>";
    std::string out;
    char chunk[7];  // small on purpose: reads must continue where they stopped
    for (int32_t got; (got = file->Read(chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(got));
    fs.Close(file);
    return out;
}

// Every name FindFirst/FindNext yield, in order (empty when it fails).
inline std::vector<std::string> listing(l3VFS& fs, const char* path) {
    std::vector<std::string> names;
    int32_t handle = 0;
    for (const char* name = fs.FindFirst(path, &handle); name != nullptr; name = fs.FindNext(handle))
        names.push_back(name);
    if (handle != 0) fs.FindClose(handle);
    return names;
}

// A text result through the size-query convention: asks the size, then fills.
template <class F>
std::string textOf(F&& call) {
    const auto needed = call(nullptr, 0u);
    if (needed <= 0) return "<fail>";
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
    call(buffer.data(), static_cast<uint32_t>(buffer.size()));
    return buffer.data();
}

// A tree that records the paths of the calls it gets, then serves them from
// its own tree. Mounted with real path "/" it stands for a mounted store.
class RecordingFS : public l3AbstractFS {
public:
    std::vector<std::string> calls;
    int flushes = 0;
    std::vector<std::string>* flushLog = nullptr;
    std::string label;

    bool Exists(const char* path) override {
        calls.push_back(std::string("Exists ") + path);
        return l3AbstractFS::Exists(path);
    }
    l3File* Open(const char* path, uint32_t flags) override {
        calls.push_back(std::string("Open ") + path);
        return l3AbstractFS::Open(path, flags);
    }
    const char* FindFirst(const char* path, int32_t* handle) override {
        calls.push_back(std::string("FindFirst ") + path);
        return l3AbstractFS::FindFirst(path, handle);
    }
    bool CreateDirectory(const char* path) override {
        calls.push_back(std::string("CreateDirectory ") + path);
        return l3AbstractFS::CreateDirectory(path);
    }
    void Flush() override {
        ++flushes;
        if (flushLog != nullptr) flushLog->push_back(label);
        l3AbstractFS::Flush();
    }
};

}  // namespace vfstest
