#pragma once
// l3AbstractFS: an in-memory tree of directories and small in-memory files on
// whose directories other file systems are mounted. A mount point hands every
// path below it to its file system; an alias makes one tree directory stand
// for another place in the tree. The kernel's main file system is one of
// these; the zip, pack and remote file systems derive from it and keep the
// tree operations they do not override.
//
// Paths: "/" separators, normalised by CompletePath (current directory in
// front, "." and ".." folded, no trailing "/"), names compared without regard
// to ASCII case; a name keeps the spelling it was created with.
//
// Threads: the tree, the find table and the mount set belong to the main
// thread. The open-file table has its own lock, so a loader thread may read a
// file through its open handle while the main thread opens or closes others.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/util/PrimeHash.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

struct TreeNode;

// A directory's children by name, with ASCII letters folded as the tree
// compares names (every other byte, CP936 included, as is). Open addressing
// over the children's own names: a child is taken out before its name
// changes. "." and ".." are not in it. Names are unique in a directory; an
// insert of a name already present keeps the first node.
class ChildIndex {
public:
    TreeNode* find(std::string_view name) const;
    void insert(TreeNode* node);
    void erase(const TreeNode* node);
    size_t size() const { return count_; }
    // The most slots a lookup of a present name visits: 1 when every name
    // sits in its home slot. What the chosen-name tests check after a load.
    size_t longestProbe() const;

    static uint32_t hashName(std::string_view name);

private:
    struct Slot {
        TreeNode* node = nullptr;
        uint32_t hash = 0;
    };
    void grow();

    std::unique_ptr<Slot[]> slots_;
    uint32_t mask_ = 0;  // capacity - 1 (a power of two) once there are slots
    uint32_t count_ = 0;
};

// One entry of the tree: a directory, an in-memory file, an alias or one of
// the "." and ".." entries every directory starts with.
struct TreeNode {
    enum : int32_t { kDirectory = 1, kFile = 2 };

    int32_t kind = kDirectory;
    std::string name;
    // What this entry stands for: "." its directory, ".." the parent (the
    // root's ".." the root), an alias its target. Lookups pass through it.
    TreeNode* link = nullptr;
    bool dotEntry = false;  // "." or ".."
    // Aliases linking here ("." and ".." not counted).
    int32_t linkCount = 0;
    TreeNode* parent = nullptr;
    TreeNode* prev = nullptr;
    TreeNode* next = nullptr;
    l3VFS* owner = nullptr;
    // Directories: the file system mounted here (owned by the node; null
    // when nothing is mounted and for aliases) and its real path inside it.
    std::unique_ptr<l3VFS> mounted;
    std::string realPath;
    // Files: the contents (data.size() is the capacity) and their length.
    std::vector<char> data;
    uint32_t length = 0;
    // Children in creation order (the order listings promise); the first two
    // are "." and "..". The index finds the others by name.
    TreeNode* firstChild = nullptr;
    TreeNode* lastChild = nullptr;
    ChildIndex children;

    bool isDirectory() const { return kind == kDirectory; }
    bool isAlias() const { return link != nullptr && !dotEntry; }
    bool isMountPoint() const { return kind == kDirectory && mounted != nullptr; }
};

class l3AbstractFS : public l3VFS {
public:
    l3AbstractFS();
    ~l3AbstractFS() override;
    l3AbstractFS(const l3AbstractFS&) = delete;
    l3AbstractFS& operator=(const l3AbstractFS&) = delete;

    int32_t GetType() override;
    const char* FindFirst(const char* path, int32_t* handle) override;
    const char* FindNext(int32_t handle) override;
    void FindClose(int32_t handle) override;
    bool Exists(const char* path) override;
    bool IsDirectory(const char* path) override;
    bool IsEmpty(const char* path) override;
    bool CreateDirectory(const char* path) override;
    bool ForceCreateDir(const char* path) override;
    bool Remove(const char* path) override;
    int32_t RemoveAll(const char* path) override;
    bool Rename(const char* path, const char* newName) override;
    bool CopyFile(const char* source, const char* destination) override;
    bool DeepCopy(const char* source, const char* destination, bool recurse) override;
    uint32_t GetTempDirectory(char* buffer, uint32_t size) override;
    uint32_t GetTempFileName(char* buffer, uint32_t size) override;
    uint32_t GetCurrentDirectory(char* buffer, uint32_t size) override;
    bool SetCurrentDirectory(const char* path) override;
    int32_t CompletePath(const char* path, char* buffer, uint32_t size) override;
    bool IsAbsolutePath(const char* path) override;
    bool IsParentOf(const char* parent, const char* child) override;
    l3File* Open(const char* path, uint32_t flags) override;
    void Close(l3File* file) override;
    FileStream* OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) override;
    bool LoadStream(FileStream* stream) override;
    void CloseStream(FileStream* stream) override;
    int32_t Read(l3File* file, void* buffer, int32_t length) override;
    int32_t Write(l3File* file, const void* data, int32_t length) override;
    int32_t Tell(l3File* file) override;
    void Seek(l3File* file, int32_t offset, int32_t origin) override;
    int32_t GetSize(l3File* file) override;
    bool IsOpen(const char* path) override;
    int32_t GetOpenCount() override;
    uint32_t ExtractPath(const char* path, char* buffer, uint32_t size) override;
    uint32_t ExtractName(const char* path, char* buffer, uint32_t size) override;
    uint32_t MergePath(const char* directory, const char* name, char* buffer, uint32_t size) override;
    bool MountVFS(const char* mountPoint, uint8_t kind, const char* target) override;
    bool UnmountVFS(const char* mountPoint) override;
    uint32_t MountedPathToReal(const char* path, char* buffer, uint32_t size) override;
    uint32_t RealPathToMounted(const char* realPath, char* buffer, uint32_t size) override;
    void Flush() override;

    virtual bool IsRootedPath(const char* path);
    // Called right after a node is created and right before one is freed.
    virtual void OnNodeCreated(TreeNode* node);
    virtual void OnNodeDeleted(TreeNode* node);

    // Puts a ready file system under an existing tree directory, with its
    // real path (what translated paths are merged onto). MountVFS uses it for
    // every kind that has a file system; the file-system kinds built
    // elsewhere come in through it too. A point that is mounted already is
    // unmounted first (refused while its file system has open files or
    // enumerations).
    bool mountFileSystem(const char* mountPoint, std::unique_ptr<l3VFS> fs, const char* realPath);

    // The normalised form of path (see CompletePath); empty for null.
    std::string completePath(const char* path);
    // The mount points in mount-set order (each a node's full path).
    std::vector<std::string> mountPoints() const { return mountSet_.keys(); }
    // The longest probe of the name index of the folder a normalised path
    // names (ChildIndex::longestProbe), 0 when it names no folder; for tests.
    size_t folderLongestProbe(std::string_view normalised) const;

protected:
    // The answers of archive file systems, which cannot hold mounts: one log
    // line naming `where`, then false, or 0 with an empty buffer.
    static bool refuseMounting(const char* where);
    static uint32_t refusePathMapping(const char* where, char* buffer, uint32_t size);

    // The node a normalised path names exactly (links inside the path
    // followed, never below a mount point or alias), or null.
    TreeNode* findNode(std::string_view normalised) const;
    // The entry of the last component; or, earlier, the first mount point or
    // alias on the path; or the last entry matched; or the root.
    TreeNode* findDeepest(std::string_view normalised) const;
    // The path a normalised path below mount point or alias `at` has in the
    // file system that serves it. False when it cannot be served (a file
    // below an alias, an alias loop, a result of 260 bytes or more).
    bool translate(TreeNode* at, const std::string& normalised, l3VFS** fs, std::string* translated);
    std::string fullPath(const TreeNode* node) const;
    // The file system serving a directory (links followed): the mounted one,
    // or this tree.
    l3VFS* fileSystemOf(TreeNode* node);
    TreeNode* root() const { return root_; }
    // Appends a new directory or file node to a directory.
    TreeNode* createDirectoryNode(TreeNode* parent, std::string_view name);
    TreeNode* createFileNode(TreeNode* parent, std::string_view name);
    TreeNode* findChild(const TreeNode* directory, std::string_view name) const;
    // Archive mounts build their tree with this instead of an Open/Write/Close
    // round per entry. `path` is "/"-rooted with "/" separators; a trailing
    // "/" names a folder. Missing folders on the way are created; an existing
    // file keeps its node (and contents) and takes `length`. The entry's node
    // (a folder for a trailing "/"); null when a part is empty, "." or "..",
    // or the path runs through a file, a mount point or an alias, or names an
    // existing folder as a file (folders made on the way stay).
    TreeNode* addArchiveEntry(std::string_view path, uint32_t length);
    // The current bytes of a node that is open in this tree (the writer's
    // buffer); false when it is not open.
    bool openFileContents(const TreeNode* node, std::vector<char>* bytes);

private:
    struct OpenRecord;
    struct FindRecord;

    // Resolution of one path: the node it names, else the deepest node and,
    // when that is a mount point or alias, where the path goes.
    struct Target {
        std::string path;          // normalised
        TreeNode* node = nullptr;  // exact
        TreeNode* deepest = nullptr;
        l3VFS* fs = nullptr;  // set when forwarded
        std::string translated;
    };
    Target resolve(const char* path);

    // Where a normalised path really lies: the serving file system and the
    // path there (mount points and aliases themselves included).
    bool locate(const std::string& normalised, l3VFS** fs, std::string* path);
    bool translateOnce(TreeNode* at, const std::string& normalised, l3VFS** fs, std::string* translated);
    void freeNode(TreeNode* node);
    void unlinkNode(TreeNode* node);
    void appendChild(TreeNode* parent, TreeNode* node);
    void renameNode(TreeNode* node, std::string_view name);
    bool usedByEnumeration(const TreeNode* node) const;
    bool isOpenNode(const TreeNode* node);
    bool isParentOfPending(const TreeNode* node);
    bool isCurrentOrAncestor(const TreeNode* node) const;
    bool holdsMountPoint(const TreeNode* node);
    bool fileSystemBusy(l3VFS* fs);
    void undoAlias(TreeNode* node);
    bool detachMount(TreeNode* node, const char* caller);
    int32_t removeTree(TreeNode* node);
    OpenRecord* findRecord(l3File* file);
    void closeRecord(size_t slot);

    TreeNode* root_ = nullptr;
    TreeNode* current_ = nullptr;
    std::string currentText_;
    bool currentStale_ = true;
    int32_t openCount_ = 0;
    std::vector<std::unique_ptr<OpenRecord>> openFiles_;  // guarded by openLock_
    std::vector<std::unique_ptr<FindRecord>> finds_;
    PrimeHashSet<std::string> mountSet_;
    LockCS openLock_;
};

}  // namespace vexel::kernel
