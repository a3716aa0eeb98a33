#pragma once
// KernelConfig: the file-system side of the engine's configuration. It reads
// the file-system table "vfs.cfg" (extra mounts, aliases and, per kind of
// resource, the virtual folders where files of that kind are looked for),
// finds files by kind and remembers what it found, and keeps typed
// variables by name. The engine's Config derives from it.
//
// "vfs.cfg" is XML; its elements are taken wherever they are, in document
// order, names compared without regard to case, attribute names exactly:
//   <mount osfs="host folder, .rvp or .zip" vfs="/point"/>
//   <mount_remote vfs="/point" url="..."/>
//   <alias target="/absolute/virtual/path" vfs="/alias"/>
//   <directory type="shader" path="/virtual/folder"/>
//
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/util/PrimeHash.h"

namespace vexel::kernel {

class l3VFS;
class l3Resource;

class KernelConfig {
public:
    static constexpr int64_t kMaxSearchEntries = 8192;

    // Mounts and searches go to fileSystem; null means the kernel's main
    // file system at each use.
    explicit KernelConfig(l3VFS* fileSystem = nullptr);
    virtual ~KernelConfig();
    KernelConfig(const KernelConfig&) = delete;
    KernelConfig& operator=(const KernelConfig&) = delete;

    // Reads and applies the table, a host file taken against the current
    // folder ("vfs.cfg" when null). False (with a log line) when it cannot be
    // loaded or parsed; elements applied before a failing one stay applied.
    bool autoMountAndMakeFileTypePath(const char* fileName = nullptr);
    // Adds a virtual folder (beginning with "/") to a kind's folders, as a
    // "directory" element of the table does; other paths are passed over.
    void addFileTypePath(const char* kind, const char* path);

    // The virtual path of a file of a kind. Without search the path is made
    // from the first directory and the name and nothing is probed; with
    // search the first directory, then the cache, then the kind's folders,
    // then the whole tree are searched (subfolders included) and the result
    // is cached per kind and name. One search looks at no more than
    // kMaxSearchEntries folder entries, mounted host folders included, and
    // gives up past them. On the main file system a miss is remembered too
    // and answered at once until the tree changes (see
    // l3FileSystem::changeCount); skipCache searches again.
    virtual bool seekFilePath(const char* kind, const char* firstDirectory, const char* fileName, std::string* out,
                              uint8_t skipCache, uint8_t search);
    // Finds the file (without search) and loads it as a resource of the
    // class, in the background when background loading is on.
    virtual l3Resource* seekAndLoadResource(const char* firstDirectory, const char* kind, const char* className,
                                            const char* fileName, bool raw, bool skipCache);

    // Typed variables. The gets of numbers return false when the name is absent.
    const char* getString(const char* name) const;
    void setString(const char* name, const char* value);
    bool getInt(const char* name, int32_t* value) const;
    void setInt(const char* name, int32_t value);
    bool getReal(const char* name, float* value) const;
    void setReal(const char* name, float value);

    // The folders of a kind in their search order (empty for an unknown kind).
    std::vector<std::string> directoriesOf(const char* kind) const;

private:
    l3VFS* fs() const;
    void apply(const void* element);
    // Searches name below folder (ending in "/"), depth first; the hit or "".
    // Each folder entry looked at takes one from searchBudget_; none left
    // ends the search with "".
    std::string searchBelow(const std::string& name, const std::string& folder, int depth);
    // The whole search of seekFilePath, within one budget of entries.
    bool searchFile(const char* kind, const char* firstDirectory, const char* fileName, bool skipCache,
                    std::string* out);

    l3VFS* fileSystem_;
    std::map<std::string, std::string> strings_;
    std::map<std::string, int32_t> ints_;
    std::map<std::string, float> reals_;
    std::map<std::string, std::unique_ptr<PrimeHashSet<std::string>>> fileTypes_;
    std::map<std::string, std::map<std::string, std::string>> found_;
    int64_t searchBudget_ = 0;
    // Searches that found nothing (kind, first folder and name), valid while
    // the main file system's change count stays missesAt_.
    std::set<std::string> misses_;
    uint64_t missesAt_ = 0;
};

}  // namespace vexel::kernel
