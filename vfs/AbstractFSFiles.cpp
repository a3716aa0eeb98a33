// The tree's in-memory files and the operations that edit the tree. Each one
// hands a path below a mount point or alias to the mounted file system; what
// follows is what the tree does with its own nodes.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "vfs/AbstractFS.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"
#include "vfs/TextOut.h"
#include "vfs/TreeRecords.h"

namespace vexel::kernel {

namespace {

// CopyFile's buffer stays at 32768 bytes whatever the file's size. A 70000-byte file goes over in
// rounds of 32768, 32768 and 4464 bytes when each read fills its request.
constexpr size_t kCopyChunk = 0x8000;

// The log formats print pointers with 0x%08X, which takes an unsigned. On a 64-bit build the cast
// keeps just the low 32 bits, so the printed value identifies a pointer only roughly.
unsigned fileBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

// Accepts one path component for Rename. A "/" is refused because paths are split there, so no
// lookup could reach such a name, and "." and ".." are taken by the dot entries of each directory.
bool validName(const char* name) {
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return false;
    return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// The single name a new entry of directory `dir` gets from a normalised path
// whose deepest node is dir; empty when more than one level is missing.
std::string newEntryName(const std::string& path, const std::string& dirPath) {
    // With dirPath "/a", the path "/a/b" leaves "/b" and yields "b", while "/a/b/c" leaves "b/c"
    // and yields nothing because "b" is missing too. An equal or shorter path has no new name in
    // it.
    if (path.size() <= dirPath.size()) return {};
    std::string rest = path.substr(dirPath.size());
    // The root's path "/" already ends in the separator, so for "/b" the rest is "b" and there is
    // no slash to strip. Any other directory path must be followed by "/", which keeps "/ab" from
    // counting as an entry of "/a".
    if (dirPath.size() > 1) {
        if (rest[0] != '/') return {};
        rest.erase(0, 1);
    }
    if (rest.empty() || rest.find('/') != std::string::npos) return {};
    return rest;
}

}  // namespace

// --- Checks used by the editing operations -----------------------------------------

bool l3AbstractFS::isOpenNode(const TreeNode* node) {
    // Takes openLock_ itself, and the callers here call it without holding that lock. Closed files
    // leave null slots in the table, hence the test of the record before its node. A new file that
    // is still being written has a null node and is not found this way; isParentOfPending covers
    // those.
    LockGuard guard(openLock_);
    for (const auto& record : openFiles_)
        if (record && record->node == node) return true;
    return false;
}

// While a file is open its bytes live in the open record, because Open moves them out of the node.
// Reading node->data at that time would give an empty buffer, so this copies from the record
// instead.
bool l3AbstractFS::openFileContents(const TreeNode* node, std::vector<char>* bytes) {
    LockGuard guard(openLock_);
    for (const auto& record : openFiles_) {
        if (!record || record->node != node) continue;
        // A text-mode reader holds a converted copy; the node keeps the bytes.
        if ((record->flags & kOpenRead) && (record->flags & kOpenText)) return false;
        // Only the first length bytes are contents. The buffer behind them may be spare room that
        // Write grew ahead of the data.
        bytes->assign(record->data.begin(), record->data.begin() + record->length);
        return true;
    }
    return false;
}

// A directory that will receive a new file when that file is closed.
bool l3AbstractFS::isParentOfPending(const TreeNode* node) {
    // The record keeps a bare pointer to the directory and closeRecord creates the file there.
    // Remove and removeTree ask this first, since freeing the directory would leave that pointer
    // dangling.
    LockGuard guard(openLock_);
    for (const auto& record : openFiles_)
        if (record && record->node == nullptr && record->parent == node) return true;
    return false;
}

// Climbs from each mounted path to the root and looks for node on the way. The climb starts at the
// mounted node itself, so a mount point or alias also counts as holding one.
bool l3AbstractFS::holdsMountPoint(const TreeNode* node) {
    for (const std::string& key : mountSet_.keys())
        for (const TreeNode* n = findNode(key); n != nullptr; n = n->parent)
            if (n == node) return true;
    return false;
}

// --- Creating ----------------------------------------------------------------------

bool l3AbstractFS::CreateDirectory(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    // An exact node means the name is taken, by a file as much as by a directory. After this test
    // t.deepest is the place where the path stopped matching.
    if (t.node != nullptr) return false;
    TreeNode* dir = t.deepest;
    if (dir->kind != TreeNode::kDirectory) return false;
    // Below a mount point or alias the serving file system decides. t.fs is null when the path
    // could not be translated, and the call then fails without touching this tree.
    if (dir->isMountPoint() || dir->isAlias()) return t.fs != nullptr && t.fs->CreateDirectory(t.translated.c_str());
    const std::string name = newEntryName(t.path, fullPath(dir));
    if (name.empty()) return false;
    {
        // A file being written under that name takes it when it is closed.
        LockGuard guard(openLock_);
        for (const auto& record : openFiles_)
            if (record && record->node == nullptr && record->parent == dir && equalsNoCase(record->file->GetName(), name))
                return false;
    }
    createDirectoryNode(dir, name);
    return true;
}

// Creates each missing level from the top: "/a/b/c" tries "/a", then "/a/b", and the last call
// makes "/a/b/c". It returns false when the full path already names a node of this tree, and
// levels made before a failure stay.
bool l3AbstractFS::ForceCreateDir(const char* path) {
    if (path == nullptr) return false;
    const std::string text = completePath(path);
    if (findNode(text) != nullptr) return false;
    // The search starts at index 1 to skip the leading "/", which would otherwise give an empty
    // first prefix. Going through IsDirectory and CreateDirectory lets a prefix lie below a mount
    // point, where findNode does not reach.
    for (size_t i = text.find('/', 1); i != std::string::npos; i = text.find('/', i + 1)) {
        const std::string prefix = text.substr(0, i);
        if (!IsDirectory(prefix.c_str()) && !CreateDirectory(prefix.c_str())) return false;
    }
    return CreateDirectory(text.c_str());
}

// --- Removing ----------------------------------------------------------------------

bool l3AbstractFS::Remove(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    TreeNode* n = t.node;
    if (n == nullptr) return t.fs != nullptr && t.fs->Remove(t.translated.c_str());
    if (n == root_ || n->dotEntry) return false;
    // current_ points straight at a node, so the current directory and its ancestors must outlive
    // it. A node that an enumeration uses is kept for as long as that lasts.
    if (usedByEnumeration(n) || isCurrentOrAncestor(n)) return false;
    if (n->isAlias()) {
        // Entries created before the alias are hidden below it; they go
        // with their own removal, never as a side effect.
        for (TreeNode* child = n->firstChild; child != nullptr; child = child->next)
            if (!child->dotEntry) return false;
        // Other aliases may point at this one.
        if (isParentOfPending(n) || n->linkCount > 0) return false;
        // The mount set is keyed by full path, so the key is built and erased while the node still
        // hangs in its directory. The link is undone before the node is unlinked and freed.
        mountSet_.erase(fullPath(n));
        undoAlias(n);
        unlinkNode(n);
        freeNode(n);
        return true;
    }
    // Each alias holds a bare pointer to its target. Freeing a node with linkCount above 0 would
    // leave those aliases pointing at freed memory.
    if (n->linkCount > 0) return false;
    if (n->kind == TreeNode::kFile) {
        if (isOpenNode(n)) return false;
    } else {
        for (TreeNode* child = n->firstChild; child != nullptr; child = child->next)
            if (!child->dotEntry) return false;
        // A mount point has to be unmounted before its directory can go, even when the directory
        // has no entries of its own. A directory with a file still being written into it waits for
        // that file's close.
        if (n->isMountPoint() || isParentOfPending(n)) return false;
    }
    unlinkNode(n);
    freeNode(n);
    return true;
}

// Returns the number of entries removed, so 0 covers a null path, a path that is not found and a
// refused removal alike. On a partly removable tree the count tells how much went; it does not
// tell that everything did.
int32_t l3AbstractFS::RemoveAll(const char* path) {
    if (path == nullptr) return 0;
    Target t = resolve(path);
    TreeNode* n = t.node;
    if (n == nullptr) return t.fs != nullptr ? t.fs->RemoveAll(t.translated.c_str()) : 0;
    if (n->dotEntry) return 0;
    // An alias loses only itself here: Remove unlinks the entry and leaves the target's contents
    // alone.
    if (n->isAlias()) return Remove(path) ? 1 : 0;
    if (usedByEnumeration(n) || n->linkCount > 0) return 0;
    if (n->kind == TreeNode::kFile && isOpenNode(n)) return 0;
    // The root may come this far. removeTree empties it as far as it can and keeps the root node
    // itself.
    return removeTree(n);
}

// Removes what can go below and including node; returns the entries removed.
// Whatever is open, enumerated, linked to, current or pending stays, and so
// do the directories holding it.
int32_t l3AbstractFS::removeTree(TreeNode* node) {
    if (node->kind == TreeNode::kFile) {
        // Checked here again because the recursion reaches files that RemoveAll never looked at.
        if (isOpenNode(node) || node->linkCount > 0) return 0;
        unlinkNode(node);
        freeNode(node);
        return 1;
    }
    if (node->isAlias()) {
        bool hidden = false;
        for (TreeNode* child = node->firstChild; child != nullptr; child = child->next)
            if (!child->dotEntry) hidden = true;
        if (hidden || usedByEnumeration(node) || isCurrentOrAncestor(node) || isParentOfPending(node) ||
            node->linkCount > 0)
            return 0;
        mountSet_.erase(fullPath(node));
        undoAlias(node);
        unlinkNode(node);
        freeNode(node);
        return 1;
    }
    // The mounted file system clears its own contents from realPath and supplies the count. The
    // mount point's directory stays in the tree, and so its parent directories stay as well.
    if (node->isMountPoint()) return node->mounted->RemoveAll(node->realPath.c_str());

    int32_t count = 0;
    const bool enumerated = usedByEnumeration(node);
    TreeNode* child = node->firstChild;
    while (child != nullptr) {
        // The next sibling is read before the call, since removeTree may free child and its links
        // with it.
        TreeNode* next = child->next;
        if (!child->dotEntry && (child->isAlias() || !enumerated)) count += removeTree(child);
        child = next;
    }
    // Decided after the children were tried, because what is left of them matters. A directory
    // with two closed files gives 2 + 1 = 3; if one of the files is open, the result is 1 and the
    // directory stays for the file left in it.
    bool stays = node == root_ || enumerated || isCurrentOrAncestor(node) || node->linkCount > 0 ||
                 isParentOfPending(node);
    for (TreeNode* c = node->firstChild; c != nullptr && !stays; c = c->next)
        if (!c->dotEntry) stays = true;
    if (stays) return count;
    unlinkNode(node);
    freeNode(node);
    return count + 1;
}

// --- Renaming and copying ----------------------------------------------------------

bool l3AbstractFS::Rename(const char* path, const char* newName) {
    if (path == nullptr || !validName(newName)) return false;
    Target t = resolve(path);
    TreeNode* n = t.node;
    if (n == nullptr) return t.fs != nullptr && t.fs->Rename(t.translated.c_str(), newName);
    if (n == root_ || n->dotEntry || isCurrentOrAncestor(n)) return false;
    // The l3File was given its name and directory when it was opened, and a rename would leave
    // those behind.
    if (n->kind == TreeNode::kFile && isOpenNode(n)) return false;
    // The mount set is keyed by mount-point paths: a mount point, an alias
    // or a directory holding one keeps its name.
    if (n->isAlias() || n->isMountPoint() || holdsMountPoint(n)) return false;
    // Finding n itself is allowed, so a rename may change nothing but the case: "Readme" becomes
    // "README" although the lookup of the new name finds the same node. Any other node under that
    // name blocks the rename.
    TreeNode* other = findChild(n->parent, newName);
    if (other != nullptr && other != n) return false;
    renameNode(n, newName);
    return true;
}

bool l3AbstractFS::CopyFile(const char* source, const char* destination) {
    if (source == nullptr || destination == nullptr) return false;
    // Copying a file onto itself would truncate it before it is read.
    if (equalsNoCase(completePath(source), completePath(destination))) return false;
    l3File* in = Open(source, kOpenRead);
    if (in == nullptr) return false;
    // An existing destination is cut to length 0 by this open, and a missing one gets its node
    // only at Close. The source is opened first so that an unreadable source leaves the
    // destination untouched.
    l3File* out = Open(destination, kOpenWrite);
    if (out == nullptr) {
        Close(in);
        return false;
    }
    std::vector<char> chunk(kCopyChunk);
    bool ok = true;
    for (;;) {
        const int32_t got = in->Read(chunk.data(), static_cast<int32_t>(chunk.size()));
        if (got <= 0) break;
        // A short write ends the copy. Both files are still closed below, and the destination
        // keeps the bytes written up to then.
        if (out->Write(chunk.data(), got) != got) {
            ok = false;
            break;
        }
    }
    Close(out);
    Close(in);
    return ok;
}

bool l3AbstractFS::IsParentOf(const char* parent, const char* child) {
    if (parent == nullptr || child == nullptr) {
        logInfo("[l3AbstractFS::IsParentOf] Invalid arguments: 0x%08X, 0x%08X.\n", fileBits(parent),
                fileBits(child));
        return false;
    }
    if (!IsDirectory(parent)) return false;
    std::string prefix = completePath(parent);
    // The slash makes the comparison stop at a component border: "/a/" is a prefix of "/a/b" but
    // not of "/ab". The root already ends in "/" and must not get a second one.
    if (prefix.back() != '/') prefix += '/';
    const std::string text = completePath(child);
    // The size test demands something after the prefix, so a directory is not its own parent.
    return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool l3AbstractFS::DeepCopy(const char* source, const char* destination, bool recurse) {
    if (source == nullptr || destination == nullptr) {
        logInfo("[l3AbstractFS::DeepCopy] Invalid arguments: 0x%08X, 0x%08X, %d.\n", fileBits(source),
                fileBits(destination), recurse ? 1 : 0);
        return false;
    }
    if (!IsDirectory(source) || !IsDirectory(destination)) {
        logInfo("[l3AbstractFS::DeepCopy] Invalid path: %s, %s.\n", source, destination);
        return false;
    }
    // A destination inside the source would be copied into itself forever;
    // the test looks through mount points and aliases.
    const std::string from = completePath(source);
    const std::string to = completePath(destination);
    // True when inner is outer or lies below it. The root is taken as it is, because "/" + "/"
    // would give "//", which no normalised path starts with.
    auto inside = [](const std::string& outer, const std::string& inner) {
        return equalsNoCase(outer, inner) || startsWithNoCase(inner, outer == "/" ? outer : outer + "/");
    };
    l3VFS* fromFS = nullptr;
    l3VFS* toFS = nullptr;
    std::string fromReal;
    std::string toReal;
    // The textual test alone misses two names for one place, as when an alias leads back into the
    // source. Comparing the located paths catches that, but only within one file system, since
    // equal paths in two of them are unrelated.
    const bool located = locate(from, &fromFS, &fromReal) && locate(to, &toFS, &toReal);
    if (inside(from, to) || !located || (fromFS == toFS && inside(fromReal, toReal))) {
        logInfo("[l3AbstractFS::DeepCopy] Invalid path: %s, %s.\n", source, destination);
        return false;
    }
    bool ok = true;
    int32_t handle = 0;
    for (const char* name = FindFirst(from.c_str(), &handle); name != nullptr; name = FindNext(handle)) {
        const std::string entry = name;
        if (entry == "." || entry == "..") continue;
        // The first MergePath call, with a null buffer, supplies the size and the second fills the
        // string. Cutting at strlen then drops the terminator, so that it does not become part of
        // the std::string. The same is done for dst.
        std::string src(MergePath(from.c_str(), entry.c_str(), nullptr, 0), '\0');
        MergePath(from.c_str(), entry.c_str(), src.data(), static_cast<uint32_t>(src.size()));
        src.resize(std::strlen(src.c_str()));
        std::string dst(MergePath(to.c_str(), entry.c_str(), nullptr, 0), '\0');
        MergePath(to.c_str(), entry.c_str(), dst.data(), static_cast<uint32_t>(dst.size()));
        dst.resize(std::strlen(dst.c_str()));
        if (IsDirectory(src.c_str())) {
            // Without recurse only the files directly in the source are copied; its subdirectories
            // are not even created in the destination.
            if (!recurse) continue;
            if (!CreateDirectory(dst.c_str()))
                logInfo("[l3AbstractFS::DeepCopy] Couldn't create destination directory %s.\n", dst.c_str());
            // CreateDirectory also fails for a directory that exists already. Asking IsDirectory
            // instead of trusting its result lets the copy merge into such a directory.
            if (IsDirectory(dst.c_str()) && !DeepCopy(src.c_str(), dst.c_str(), recurse)) ok = false;
        } else if (!CopyFile(src.c_str(), dst.c_str())) {
            logInfo("[l3AbstractFS::DeepCopy] Error copying file from %s to %s.\n", src.c_str(), dst.c_str());
            ok = false;
        }
    }
    if (handle != 0) FindClose(handle);
    return ok;
}

bool l3AbstractFS::locate(const std::string& normalised, l3VFS** fs, std::string* path) {
    Target t = resolve(normalised.c_str());
    // resolve reports a mount point or alias named exactly as a node of this tree. It is
    // translated here so that the answer is the place it stands for, the same as for paths below
    // it.
    if (t.node != nullptr && (t.node->isAlias() || t.node->isMountPoint()))
        return translate(t.node, t.path, fs, path);
    // The path continues below a mount point or alias and resolve has translated it already.
    // Whatever is left lies in this tree under its normalised path, even if nothing exists there
    // yet.
    if (t.node == nullptr && t.fs != nullptr) {
        *fs = t.fs;
        *path = t.translated;
        return true;
    }
    *fs = this;
    *path = t.path;
    return true;
}

uint32_t l3AbstractFS::GetTempDirectory(char* buffer, uint32_t size) { return writeTextOut("/tmp", buffer, size); }

// Tries "/tmp/tmp00000000", "/tmp/tmp00000001" and so on, and returns the first path that does not
// exist. Nothing is created or reserved: until an entry appears under that path, the next call
// gives the same one. If all 100000000 names are taken, the result is the empty string.
uint32_t l3AbstractFS::GetTempFileName(char* buffer, uint32_t size) {
    char temp[8];
    GetTempDirectory(temp, sizeof temp);
    char name[16];
    char path[64];
    for (int32_t counter = 0; counter <= 99999999; ++counter) {
        std::snprintf(name, sizeof name, "tmp%08d", counter);
        MergePath(temp, name, path, sizeof path);
        if (!Exists(path)) return writeTextOut(path, buffer, size);
    }
    return writeTextOut("", buffer, size);
}

// --- In-memory files ---------------------------------------------------------------

l3File* l3AbstractFS::Open(const char* path, uint32_t flags) {
    if (path == nullptr) return nullptr;
    Target t = resolve(path);
    if (t.node != nullptr) {
        TreeNode* n = t.node;
        // Follows aliases and dot entries to the real node, at most 32 links. A longer chain or a
        // loop ends in null instead of running forever.
        for (int hops = 0; n != nullptr && n->link != nullptr; ++hops) n = hops < 32 ? n->link : nullptr;
        // A node has at most one open record at a time, readers included, because that record
        // takes over the node's only buffer.
        if (n == nullptr || n->kind != TreeNode::kFile || isOpenNode(n)) return nullptr;
        if (((flags & kOpenRead) && (flags & kOpenWrite)) ||
            ((flags & kOpenAppend) && (flags & (kOpenRead | kOpenWrite)))) {
            logInfo("[l3AbstractFS::Open] Wrong open mode.\n");
            return nullptr;
        }
        auto record = std::make_unique<OpenRecord>();
        record->node = n;
        record->parent = n->parent;
        record->flags = flags;
        record->file = std::make_unique<l3File>(this);
        record->file->SetName(n->name.c_str());
        record->file->SetDirectory(fullPath(n->parent).c_str());
        record->file->SetPath(t.path);
        record->file->SetFlags(flags);
        if ((flags & kOpenRead) && (flags & kOpenText)) {
            // A private copy with "\r\n" read as "\n"; the node keeps its bytes.
            record->data.reserve(n->length);
            // Drops a "\r" only when "\n" follows: the 4 bytes "a\r\nb" become the 3 bytes "a\nb".
            // A lone "\r" stays, and the bound on i + 1 keeps a "\r" in the last place from
            // looking past the end.
            for (uint32_t i = 0; i < n->length; ++i)
                if (!(n->data[i] == '\r' && i + 1 < n->length && n->data[i + 1] == '\n')) record->data.push_back(n->data[i]);
            record->length = static_cast<uint32_t>(record->data.size());
        } else {
            // The buffer moves into the record without a copy and closeRecord moves it back. Until
            // then node->data is empty while node->length keeps its old value, so the contents
            // must be read through the record.
            record->data = std::move(n->data);
            n->data.clear();
            record->length = n->length;
            // Plain writing starts from length 0 but keeps the old buffer as room to write into.
            // With kOpenUpdate the old contents stay and are overwritten in place.
            if ((flags & kOpenWrite) && !(flags & kOpenUpdate)) record->length = 0;
        }
        // Appending writes at the end whatever else is set.
        if (flags & kOpenAppend) record->position = static_cast<int32_t>(record->length);
        l3File* file = record->file.get();
        LockGuard guard(openLock_);
        // Reuses a slot left null by an earlier close, so the table grows only when every slot is
        // in use.
        auto slot = std::find(openFiles_.begin(), openFiles_.end(), nullptr);
        if (slot == openFiles_.end())
            openFiles_.push_back(std::move(record));
        else
            *slot = std::move(record);
        ++openCount_;
        return file;
    }

    TreeNode* dir = t.deepest;
    // The path may run through a file, as in "/a/file/x", and nothing can be created below one.
    if (dir->kind != TreeNode::kDirectory) return nullptr;
    if (dir->isMountPoint() || dir->isAlias()) {
        l3File* file = t.fs != nullptr ? t.fs->Open(t.translated.c_str(), flags) : nullptr;
        if (file == nullptr) {
            logInfo("[l3AbstractFS::Open]can't open file:%s\r\n", path);
            return nullptr;
        }
        // The serving file system knows the file by its translated path, so the directory as seen
        // from this tree is added: "/mnt/a/b.txt" gives "/mnt/a/", with the trailing slash.
        file->SetVirtualDirectory(t.path.substr(0, t.path.rfind('/') + 1).c_str());
        // An alias of a tree directory opened the file here and counted it.
        if (t.fs != this) ++openCount_;
        return file;
    }
    // Reading needs an existing file. Any other mode opens a new one that has a record and a
    // handle but no node until closeRecord creates it, so lookups in the tree do not find it
    // before then.
    if (flags & kOpenRead) return nullptr;
    const std::string name = newEntryName(t.path, fullPath(dir));
    if (name.empty()) return nullptr;
    auto record = std::make_unique<OpenRecord>();
    record->parent = dir;
    record->flags = flags;
    record->file = std::make_unique<l3File>(this);
    record->file->SetName(name.c_str());
    record->file->SetDirectory(fullPath(dir).c_str());
    record->file->SetPath(t.path);
    record->file->SetFlags(flags);
    l3File* file = record->file.get();
    // The check for a second writer and the insertion happen under one hold of the lock, so no
    // other record can enter the table between them.
    LockGuard guard(openLock_);
    // One writer per new name: two would both create the node at close.
    for (const auto& other : openFiles_)
        if (other && other->node == nullptr && other->parent == dir && equalsNoCase(other->file->GetName(), name))
            return nullptr;
    auto slot = std::find(openFiles_.begin(), openFiles_.end(), nullptr);
    if (slot == openFiles_.end())
        openFiles_.push_back(std::move(record));
    else
        *slot = std::move(record);
    ++openCount_;
    return file;
}

// Finds the record by comparing handle pointers, and gives null for a handle that is not in this
// table. The returned pointer stays good after the lock is released even if the table grows,
// because the table holds pointers to records; it ends when that file is closed.
l3AbstractFS::OpenRecord* l3AbstractFS::findRecord(l3File* file) {
    LockGuard guard(openLock_);
    for (const auto& record : openFiles_)
        if (record && record->file.get() == file) return record.get();
    return nullptr;
}

void l3AbstractFS::Close(l3File* file) {
    if (file == nullptr) return;
    // A file of another file system has no record here. Its owner closes it, and the count that
    // Open added for it is taken back.
    if (file->GetOwner() != this) {
        file->GetOwner()->Close(file);
        --openCount_;
        return;
    }
    size_t slot = 0;
    {
        LockGuard guard(openLock_);
        while (slot < openFiles_.size() && !(openFiles_[slot] && openFiles_[slot]->file.get() == file)) ++slot;
        // The index stays valid once the lock is released, because closing empties a slot and does
        // not erase it from the vector.
        if (slot == openFiles_.size()) return;
    }
    closeRecord(slot);
}

void l3AbstractFS::closeRecord(size_t slot) {
    std::unique_ptr<OpenRecord> record;
    {
        LockGuard guard(openLock_);
        // Moving the record out leaves the slot null and free for reuse. The record and the l3File
        // it owns are destroyed when this function returns, so the caller's handle is dead after
        // Close.
        record = std::move(openFiles_[slot]);
    }
    TreeNode* node = record->node;
    if (node == nullptr) {
        const char* name = record->file->GetName();
        // The name may have been taken since the file was opened, for example by a rename. A
        // closed file found there gets its contents replaced by the written data; a directory or
        // an open file is left as it is.
        node = findChild(record->parent, name);
        if (node != nullptr && (node->kind != TreeNode::kFile || isOpenNode(node))) {
            logError("[l3AbstractFS::Close] %s/%s is taken; the written data is dropped.\r\n",
                     fullPath(record->parent).c_str(), name);
            node = nullptr;
        } else if (node == nullptr) {
            node = createFileNode(record->parent, name);
        }
    }
    // A text reader's data is a converted copy and the node never gave up its own bytes. Storing
    // the copy back would strip the "\r" characters from the file for good.
    const bool privateCopy = (record->flags & kOpenRead) && (record->flags & kOpenText) && record->node != nullptr;
    if (node != nullptr && !privateCopy) {
        // Plain readers pass here too: Open took the node's buffer, and without this the file
        // would be empty after being read.
        node->data = std::move(record->data);
        node->length = record->length;
        // Writing grows the buffer ahead of the data (up to twice); a closed
        // file keeps only its bytes.
        if (node->data.size() > node->length) {
            node->data.resize(node->length);
            node->data.shrink_to_fit();
        }
    }
    --openCount_;
}

int32_t l3AbstractFS::Read(l3File* file, void* buffer, int32_t length) {
    if (file == nullptr) return 0;
    if (file->GetOwner() != this) return file->GetOwner()->Read(file, buffer, length);
    if (buffer == nullptr || length <= 0) return 0;
    OpenRecord* record = findRecord(file);
    if (record == nullptr) return 0;
    // Worked out in 64 bits because length is unsigned and position signed. With length 10 and
    // position 8, a request for 5 bytes gives 2, and the next one gives 0 for the end of the file.
    const int64_t available = static_cast<int64_t>(record->length) - record->position;
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(available, 0, length));
    if (n > 0) std::memcpy(buffer, record->data.data() + record->position, static_cast<size_t>(n));
    record->position += n;
    return n;
}

// Copies at the current position and grows the record's buffer when needed; the node sees the
// result only at Close. It returns either length or 0, never a part of the request.
int32_t l3AbstractFS::Write(l3File* file, const void* data, int32_t length) {
    if (file == nullptr) return 0;
    if (file->GetOwner() != this) return file->GetOwner()->Write(file, data, length);
    if (data == nullptr || length <= 0) return 0;
    OpenRecord* record = findRecord(file);
    if (record == nullptr) return 0;
    const int64_t end = static_cast<int64_t>(record->position) + length;
    // Positions are int32_t, so a write that would end beyond INT32_MAX is refused whole, before
    // anything changes.
    if (end > INT32_MAX) return 0;
    // Growing to twice the needed size keeps many small writes from reallocating each time. A
    // first write of 100 bytes makes the buffer 200, and a following write of 50 ends at 150 and
    // fits.
    if (static_cast<size_t>(end) > record->data.size())
        record->data.resize(static_cast<size_t>(std::min<int64_t>(2 * end, INT32_MAX)));
    std::memcpy(record->data.data() + record->position, data, static_cast<size_t>(length));
    record->position = static_cast<int32_t>(end);
    // Writing never cuts what lies behind the position: a writer that seeks
    // back to patch a header keeps the rest (truncation happens at open).
    record->length = std::max<uint32_t>(record->length, static_cast<uint32_t>(end));
    return length;
}

int32_t l3AbstractFS::Tell(l3File* file) {
    if (file == nullptr) return -1;
    if (file->GetOwner() != this) return file->GetOwner()->Tell(file);
    OpenRecord* record = findRecord(file);
    return record != nullptr ? record->position : -1;
}

void l3AbstractFS::Seek(l3File* file, int32_t offset, int32_t origin) {
    if (file == nullptr) return;
    if (file->GetOwner() != this) return file->GetOwner()->Seek(file, offset, origin);
    OpenRecord* record = findRecord(file);
    if (record == nullptr) return;
    // The sum is formed in 64 bits and clamped to 0..length. In a 10-byte file, 5 past the end
    // lands on 10 and 20 before the end lands on 0. Since the position cannot pass the length,
    // Write never leaves a gap. An unknown origin leaves the position as it was.
    int64_t base;
    switch (origin) {
        case kSeekSet: base = 0; break;
        case kSeekCur: base = record->position; break;
        case kSeekEnd: base = record->length; break;
        default: return;
    }
    record->position = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, record->length));
}

// Gives the record's current length, so bytes just written count before the file is closed. For a
// text reader it is the converted size: "a\r\nb" reports 3.
int32_t l3AbstractFS::GetSize(l3File* file) {
    if (file == nullptr) return -1;
    if (file->GetOwner() != this) return file->GetOwner()->GetSize(file);
    OpenRecord* record = findRecord(file);
    return record != nullptr ? static_cast<int32_t>(record->length) : -1;
}

// Rebuilds each open file's path from the directory and name stored at Open, so new files without
// a node are included. Only this file system's own table is searched; files that a mounted file
// system opened are not in it.
bool l3AbstractFS::IsOpen(const char* path) {
    if (path == nullptr) return false;
    const std::string text = completePath(path);
    std::vector<std::string> open;
    {
        LockGuard guard(openLock_);
        for (const auto& record : openFiles_) {
            if (!record) continue;
            std::string merged(MergePath(record->file->GetDirectory(), record->file->GetName(), nullptr, 0), '\0');
            MergePath(record->file->GetDirectory(), record->file->GetName(), merged.data(),
                      static_cast<uint32_t>(merged.size()));
            open.push_back(merged.c_str());
        }
    }
    for (const std::string& merged : open)
        if (completePath(merged.c_str()) == text) return true;
    return false;
}

// Counts this tree's open files together with those that Open passed on to other file systems.
int32_t l3AbstractFS::GetOpenCount() { return openCount_; }

// --- Streams -----------------------------------------------------------------------

// Streams over tree files come with the stream layer; until then no stream
// opens.
FileStream* l3AbstractFS::OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) {
    // A file of this tree is opened through Open and wrapped in a LocalFileStream, so the rule of
    // one open record per node holds for streams too. Paths below a mount point or alias go to the
    // serving file system.
    if (path == nullptr) return nullptr;
    Target t = resolve(path);
    if (t.node != nullptr) {
        l3File* file = Open(path, flags);
        if (file == nullptr) return nullptr;
        auto* stream = new LocalFileStream(this, file);
        stream->SetTextMode((flags & kOpenText) != 0 ? 1 : 0);
        stream->setName(file->GetName());
        if (const char* virtualDir = file->GetVirtualDirectory()) {
            stream->setVirtualDir(virtualDir);
        } else {
            // A file opened directly in the tree falls back on its own directory. The slash is
            // added because virtual directories end in one, as Open sets them.
            std::string dir = file->GetDirectory();
            if (dir.empty() || dir.back() != '/') dir += '/';
            stream->setVirtualDir(dir.c_str());
        }
        stream->setRealDir(file->GetDirectory());
        if (background) stream->queueFill(&LocalFileStream::loadJob, priority);
        return stream;
    }
    if (t.deepest == nullptr || !(t.deepest->isMountPoint() || t.deepest->isAlias())) {
        logError("[l3AbstractFS::OpenStream] open %s failed.\r\n", path);
        return nullptr;
    }
    if (t.fs == nullptr) return nullptr;
    FileStream* stream = t.fs->OpenStream(t.translated.c_str(), flags, 0, background);
    if (stream != nullptr) {
        // The serving file system named the stream by its translated path, so both parts are set
        // again from this tree's view. For "/mnt/a/b.txt" cut is 7, which gives the name "b.txt"
        // and the directory "/mnt/a/".
        const size_t cut = t.path.rfind('/') + 1;
        stream->setName(t.path.substr(cut).c_str());
        stream->setVirtualDir(t.path.substr(0, cut).c_str());
    }
    return stream;
}

// Loads a stream on the calling thread and returns true only if it ends up loaded. A stream whose
// state is not kNotLoaded on entry is refused, and one that belongs to another file system is
// passed to its owner.
bool l3AbstractFS::LoadStream(FileStream* stream) {
    if (stream == nullptr) return false;
    if (stream->getState() != FileStream::kNotLoaded) {
        logError("[l3AbstractFS::LoadStream]invalid state.\r\n");
        return false;
    }
    if (stream->getOwner() != this) return stream->getOwner() != nullptr && stream->getOwner()->LoadStream(stream);
    stream->stopFilling();
    // The state is read again because a background fill may have changed it before stopFilling
    // took effect. Loading then would do the work a second time.
    if (stream->getState() == FileStream::kNotLoaded) LocalFileStream::loadJob(stream);
    return stream->getState() == FileStream::kLoaded;
}

void l3AbstractFS::CloseStream(FileStream* stream) {
    if (stream == nullptr) return;
    if (stream->getOwner() != this) {
        if (stream->getOwner() != nullptr) stream->getOwner()->CloseStream(stream);
        return;
    }
    // A queued or running fill works on the stream object, so it has to be stopped before the
    // object is deleted. The pointer is dead after this call.
    stream->stopFilling();
    delete stream;
}

}  // namespace vexel::kernel
