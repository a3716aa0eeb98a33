// The tree itself: nodes, path normalisation, lookups, translation to
// mounted file systems, enumeration and mounting. The operations that keep
// files in memory or edit the tree are in AbstractFSFiles.cpp.
#include "vfs/AbstractFS.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "kernel/runtime/Log.h"
#include "kernel/util/NameHash.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/PhysicsFS.h"
#include "vfs/RemoteFS.h"
#include "vfs/RvpFS.h"
#include "vfs/ZipFS.h"
#include "vfs/TextOut.h"
#include "vfs/TreeRecords.h"

namespace vexel::kernel {

namespace {

// Alias chains longer than this are treated as loops.
constexpr int kMaxLinkHops = 32;
// Translated paths must fit the 260-byte buffers of the host and of callers.
constexpr size_t kMaxTranslated = 259;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Keeps the low 32 bits only, to match the %08X in the log formats; on a 64-bit host the upper
// half of the address is dropped.
unsigned pointerBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// --- Construction ------------------------------------------------------------------

l3AbstractFS::l3AbstractFS() : mountSet_(100) {
    root_ = new TreeNode;
    root_->owner = this;
    root_->kind = TreeNode::kDirectory;
    // Both dot entries of the root link to the root itself, so ".." can never lead out of the
    // tree. They must be the first children: findChild looks for them only at the head of the
    // list.
    for (const char* dots : {".", ".."}) {
        TreeNode* entry = new TreeNode;
        entry->name = dots;
        entry->dotEntry = true;
        entry->link = root_;
        entry->owner = this;
        appendChild(root_, entry);
    }
    current_ = root_;
    // The text of the current directory is built on first use, from current_, by completePath or
    // GetCurrentDirectory.
    currentStale_ = true;
}

// The order matters. Enumerations may call into mounted file systems, and Flush reaches those
// through the tree; they are owned by its nodes and die with them, so the nodes go last.
l3AbstractFS::~l3AbstractFS() {
    for (size_t i = 0; i < finds_.size(); ++i)
        if (finds_[i]) FindClose(static_cast<int32_t>(i + 1));
    for (size_t i = 0; i < openFiles_.size(); ++i)
        if (openFiles_[i]) closeRecord(i);
    Flush();
    // Derived file systems are gone by now, so node callbacks are not made
    // while the tree is freed.
    std::vector<TreeNode*> pending{root_};
    // An explicit stack instead of recursion, so a deep tree costs no call stack. Children are
    // pushed before the node that lists them is deleted. Links are not followed, so an alias
    // target is freed once, through its parent.
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        for (TreeNode* child = node->firstChild; child != nullptr; child = child->next) pending.push_back(child);
        delete node;
    }
    root_ = nullptr;
}

int32_t l3AbstractFS::GetType() { return kFSTypeAbstract; }

// --- Nodes -------------------------------------------------------------------------

std::string l3AbstractFS::fullPath(const TreeNode* node) const {
    // The root has an empty name and no parent; it and a null node both read as "/".
    if (node == nullptr || node->parent == nullptr) return "/";
    std::vector<const TreeNode*> chain;
    // The climb collects the names leaf first, so they are written in reverse: for b inside a, the
    // chain is b, a and the result "/a/b". The result has no trailing slash except for the root.
    for (const TreeNode* n = node; n->parent != nullptr; n = n->parent) chain.push_back(n);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        out += (*it)->name;
    }
    return out;
}

// Names that equalsNoCase takes as equal must hash alike, or find would start at the wrong slot
// and miss them.
uint32_t ChildIndex::hashName(std::string_view name) {
    // Keyed: names a pack, a zip or a download list chose cannot pile into
    // one probe run (see kernel/util/NameHash.h).
    return static_cast<uint32_t>(keyedFoldedNameHash(name));
}

// Linear probing from the home slot up to the first free one. The early return also covers an
// index that has no slot array yet. The stored hash is compared first, so names are compared only
// on a likely match.
TreeNode* ChildIndex::find(std::string_view name) const {
    if (count_ == 0) return nullptr;
    const uint32_t hash = hashName(name);
    for (uint32_t i = hash & mask_;; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.node == nullptr) return nullptr;
        if (slot.hash == hash && equalsNoCase(slot.node->name, name)) return slot.node;
    }
}

// With 8 slots the fifth name makes the table grow, since 2 * (4 + 1) is more than 8. A name that
// is already present leaves the table as it was: the new node is then in the parent's list but
// cannot be found by name.
void ChildIndex::insert(TreeNode* node) {
    // At most half full, so probes stay short and always end at a free slot.
    if (2 * (count_ + 1) > mask_ + 1 || !slots_) grow();
    const uint32_t hash = hashName(node->name);
    // Must come after grow(), which changes mask_ and with it the home slots.
    uint32_t i = hash & mask_;
    for (; slots_[i].node != nullptr; i = (i + 1) & mask_)
        if (slots_[i].hash == hash && equalsNoCase(slots_[i].node->name, node->name)) return;
    slots_[i] = {node, hash};
    ++count_;
}

// Starts from the hash of the node's present name, so it has to run before the name changes. The
// match is by pointer: a node that was shadowed by an equal name is not in the table, and the
// search ends at a free slot without touching the other one.
void ChildIndex::erase(const TreeNode* node) {
    if (count_ == 0) return;
    uint32_t i = hashName(node->name) & mask_;
    for (; slots_[i].node != node; i = (i + 1) & mask_)
        if (slots_[i].node == nullptr) return;
    // Backward-shift deletion: later members of the probe run move up so
    // that no search stops early at the hole.
    for (uint32_t next = (i + 1) & mask_;; next = (next + 1) & mask_) {
        const Slot moving = slots_[next];
        if (moving.node == nullptr) break;
        // With 8 slots and the hole at 2, an entry in slot 3 whose home is 2 moves, as 1 >= 1, and
        // slot 3 becomes the new hole. If its home were 3 it would stay, as 0 < 1; in slot 2 a
        // search for it would never see it.
        const uint32_t home = moving.hash & mask_;
        // Moves when its home does not lie cyclically in (i, next].
        if (((next - home) & mask_) >= ((next - i) & mask_)) {
            slots_[i] = moving;
            i = next;
        }
    }
    // Only the last hole is cleared; the earlier ones were filled by the entries that moved up.
    slots_[i] = Slot{};
    --count_;
}

// Counts the slots a search visits to reach the worst placed entry. With 8 slots, hash 14 has home
// 6; stored in slot 1 it takes ((1 - 14) & 7) + 1 = 4 steps, through 6, 7, 0 and 1. An empty index
// gives 0.
size_t ChildIndex::longestProbe() const {
    size_t longest = 0;
    for (uint32_t i = 0; count_ != 0 && i <= mask_; ++i)
        if (slots_[i].node != nullptr) longest = std::max<size_t>(longest, ((i - slots_[i].hash) & mask_) + 1);
    return longest;
}

// The capacity starts at 8 and doubles, so it stays a power of two, which the masking with mask_
// depends on. Entries are placed again by their stored hash; they are known to differ, so no names
// are compared.
void ChildIndex::grow() {
    const uint32_t capacity = slots_ ? 2 * (mask_ + 1) : 8;
    std::unique_ptr<Slot[]> old = std::move(slots_);
    // mask_ still describes the old table here; it may change only after this line.
    const uint32_t oldCapacity = old ? mask_ + 1 : 0;
    slots_ = std::make_unique<Slot[]>(capacity);
    mask_ = capacity - 1;
    for (uint32_t k = 0; k < oldCapacity; ++k) {
        if (old[k].node == nullptr) continue;
        uint32_t i = old[k].hash & mask_;
        while (slots_[i].node != nullptr) i = (i + 1) & mask_;
        slots_[i] = old[k];
    }
}

size_t l3AbstractFS::folderLongestProbe(std::string_view normalised) const {
    // A path that leads into a mounted file system is asked of that one
    // (the client's download list is mounted below the main tree). Finding
    // where a path lies changes nothing in the tree.
    l3VFS* fs = nullptr;
    std::string path;
    if (!const_cast<l3AbstractFS*>(this)->locate(std::string(normalised), &fs, &path)) return 0;
    if (fs != this) {
        // A mounted file system that is not itself such a tree has no index to measure and gives
        // 0.
        auto* tree = dynamic_cast<l3AbstractFS*>(fs);
        return tree != nullptr ? tree->folderLongestProbe(path) : 0;
    }
    const TreeNode* folder = findNode(path);
    return folder != nullptr && folder->isDirectory() ? folder->children.longestProbe() : 0;
}

// Dot entries are not in the index, so they are searched in the list. The walk stops at the first
// ordinary child, which relies on the dot entries having been appended before anything else.
TreeNode* l3AbstractFS::findChild(const TreeNode* directory, std::string_view name) const {
    if (name == "." || name == "..") {
        for (TreeNode* child = directory->firstChild; child != nullptr && child->dotEntry; child = child->next)
            if (child->name == name) return child;
        return nullptr;
    }
    return directory->children.find(name);
}

// Appends to the creation-order list and indexes the name. A name already in
// the index keeps its first node, as a walk of the list would find it.
void l3AbstractFS::appendChild(TreeNode* parent, TreeNode* node) {
    node->parent = parent;
    node->prev = parent->lastChild;
    node->next = nullptr;
    (parent->lastChild ? parent->lastChild->next : parent->firstChild) = node;
    parent->lastChild = node;
    // Leaving dot entries out keeps them from counting towards the table's size and probe lengths.
    if (!node->dotEntry) parent->children.insert(node);
}

void l3AbstractFS::renameNode(TreeNode* node, std::string_view name) {
    // The index must let go of the node while it still has its old name, because erase looks it up
    // by that name. The place in the creation-order list does not change.
    node->parent->children.erase(node);
    node->name = name;
    node->parent->children.insert(node);
}

TreeNode* l3AbstractFS::createDirectoryNode(TreeNode* parent, std::string_view name) {
    TreeNode* node = new TreeNode;
    node->kind = TreeNode::kDirectory;
    node->name = name;
    node->owner = this;
    appendChild(parent, node);
    // dots[1] is the terminator for "." and a dot for "..", so "." links to the new node and ".."
    // to its parent. These links are not counted in linkCount.
    for (const char* dots : {".", ".."}) {
        TreeNode* entry = new TreeNode;
        entry->name = dots;
        entry->dotEntry = true;
        entry->link = dots[1] ? parent : node;
        entry->owner = this;
        appendChild(node, entry);
    }
    // Called last, so that an override sees a directory that is linked into the tree and already
    // has its dot entries.
    OnNodeCreated(node);
    return node;
}

TreeNode* l3AbstractFS::createFileNode(TreeNode* parent, std::string_view name) {
    TreeNode* node = new TreeNode;
    node->kind = TreeNode::kFile;
    node->name = name;
    node->owner = this;
    appendChild(parent, node);
    OnNodeCreated(node);
    return node;
}

// Adds one archive entry and creates the folders on the way. A trailing slash marks a folder:
// "/a/b/" gives the parts a and b and a directory node, "/a/b" a file node. Empty, "." and ".."
// parts are refused, as is a path that runs through a file, an alias or a mount point; folders
// created before the refused part stay in the tree.
TreeNode* l3AbstractFS::addArchiveEntry(std::string_view path, uint32_t length) {
    if (path.size() < 2 || path[0] != '/') return nullptr;
    const bool folder = path.back() == '/';
    std::string_view rest = path.substr(1, path.size() - (folder ? 2 : 1));
    TreeNode* dir = root_;
    for (;;) {
        const size_t slash = rest.find('/');
        // Without another slash the length is npos, and the part is all that remains.
        const std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return nullptr;
        TreeNode* found = findChild(dir, part);
        if (slash == std::string_view::npos) {
            if (folder) {
                if (found == nullptr) return createDirectoryNode(dir, part);
                return found->kind == TreeNode::kDirectory && !found->isAlias() && !found->isMountPoint() ? found
                                                                                                         : nullptr;
            }
            // An entry that is listed again reuses the node and takes over the later length.
            if (found == nullptr) found = createFileNode(dir, part);
            if (found->kind != TreeNode::kFile) return nullptr;
            found->length = length;
            return found;
        }
        if (found == nullptr) found = createDirectoryNode(dir, part);
        if (found->kind != TreeNode::kDirectory || found->isAlias() || found->isMountPoint()) return nullptr;
        dir = found;
        rest = rest.substr(slash + 1);
    }
}

// Takes the node out of the name index and the creation-order list but frees nothing; what lies
// below it stays attached, and its parent pointer is kept.
void l3AbstractFS::unlinkNode(TreeNode* node) {
    TreeNode* parent = node->parent;
    if (!node->dotEntry) {
        parent->children.erase(node);
    }
    (node->prev ? node->prev->next : parent->firstChild) = node->next;
    (node->next ? node->next->prev : parent->lastChild) = node->prev;
    node->prev = node->next = nullptr;
}

// Frees a node that is already unlinked, with everything below it (callers
// have made sure nothing below is open, enumerated or linked to).
void l3AbstractFS::freeNode(TreeNode* node) {
    TreeNode* child = node->firstChild;
    while (child != nullptr) {
        // Read before the child is freed, since the child holds the link to its successor.
        TreeNode* next = child->next;
        if (child->dotEntry)
            delete child;
        else
            freeNode(child);
        child = next;
    }
    // Runs after everything below is gone. An override may use the node's own fields, but not
    // firstChild, which is no longer valid. Dot entries get no callback, just as none is made when
    // they are created.
    OnNodeDeleted(node);
    delete node;
}

// Follows aliases to the node that serves the path and gives the file system mounted there, or
// this one. The mounted node keeps ownership, so the pointer is good only until the mount is
// detached.
l3VFS* l3AbstractFS::fileSystemOf(TreeNode* node) {
    for (int hops = 0; node != nullptr && node->link != nullptr && hops < kMaxLinkHops; ++hops) node = node->link;
    return node != nullptr && node->isMountPoint() ? node->mounted.get() : this;
}

// --- Paths -------------------------------------------------------------------------

std::string l3AbstractFS::completePath(const char* path) {
    if (path == nullptr) return {};
    // The text is rebuilt only when marked stale. While the current directory lies below a mount
    // point, the text holds more than current_ can tell, and SetCurrentDirectory leaves it marked
    // as fresh.
    if (currentStale_) {
        currentText_ = fullPath(current_);
        currentStale_ = false;
    }
    const char* p = path;
    while (isBlank(*p)) ++p;
    std::string text;
    if (*p == '/') {
        text = p;
    } else {
        text = currentText_;
        // Only the root is one character long and ends in a slash already; "/a" and "b" need one
        // between them to give "/a/b".
        if (currentText_.size() > 1) text += '/';
        text += p;
    }
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    // Drops a single closing slash, so "/a/" becomes "/a". The root keeps its slash, and "/a//" is
    // left as it is.
    if (text.size() > 1 && text.back() == '/' && text[text.size() - 2] != '/') text.pop_back();

    // "/." before "/" or the end goes; the search stays in place, so
    // "/a/././b" becomes "/a/b".
    for (size_t i = 0; (i = text.find("/.", i)) != std::string::npos;) {
        // Names that merely begin with a dot, such as "/.x", are stepped over, and so is "/..",
        // which the next loop handles.
        const size_t after = i + 2;
        if (after == text.size() || text[after] == '/')
            text.erase(i, 2);
        else
            i = after;
    }
    // "/.." before "/" or the end takes the component before it along.
    for (size_t i = 0; (i = text.find("/..", i)) != std::string::npos;) {
        const size_t after = i + 3;
        if (after != text.size() && text[after] != '/') {
            i = after;
            continue;
        }
        // In "/a/b/../c" the match is at 4 and the component before it starts at 2, so five
        // characters go and "/a/c" remains. At position 0 there is nothing to take along and only
        // "/.." itself goes, which keeps the path from climbing above the root. The text begins
        // with a slash, so rfind finds one.
        const size_t start = i == 0 ? 0 : text.rfind('/', i - 1);
        text.erase(start, after - start);
        // The search resumes at the cut, where the next "/.." may now begin: "/a/b/../.." first
        // becomes "/a/.." and then an empty text.
        i = start;
    }
    if (text.empty()) text = "/";
    return text;
}

int32_t l3AbstractFS::CompletePath(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    return static_cast<int32_t>(writeTextOut(completePath(path), buffer, size));
}

bool l3AbstractFS::IsAbsolutePath(const char* path) { return path != nullptr && path[0] == '/'; }

bool l3AbstractFS::IsRootedPath(const char* path) { return path != nullptr && path[0] == '/'; }

uint32_t l3AbstractFS::ExtractPath(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    const std::string text = completePath(path);
    // The slash is part of the result: "/a/b" gives "/a/", and "/b" gives "/".
    return writeTextOut(std::string_view(text).substr(0, text.rfind('/') + 1), buffer, size);
}

uint32_t l3AbstractFS::ExtractName(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) return 0;
    const std::string text = completePath(path);
    // "/a/b" gives "b"; the root gives an empty name.
    return writeTextOut(std::string_view(text).substr(text.rfind('/') + 1), buffer, size);
}

// Joins the two texts with exactly one slash where they meet if the name starts with at most one.
// Neither the current directory nor dot components are looked at here; completePath does that.
uint32_t l3AbstractFS::MergePath(const char* directory, const char* name, char* buffer, uint32_t size) {
    if (directory == nullptr || name == nullptr) return 0;
    std::string text = directory;
    if (text.empty() || text.back() != '/') text += '/';
    text += name[0] == '/' ? name + 1 : name;
    // Measured with a trailing slash still in place, so the answer can be one more than is needed
    // later: "/a" and an empty name ask for 4 bytes, though "/a" is what gets written.
    if (buffer == nullptr) return static_cast<uint32_t>(text.size() + 1);
    if (text.size() < size && text.size() > 1 && text.back() == '/') text.pop_back();
    return writeTextOut(text, buffer, size);
}

uint32_t l3AbstractFS::GetCurrentDirectory(char* buffer, uint32_t size) {
    if (currentStale_) {
        currentText_ = fullPath(current_);
        currentStale_ = false;
    }
    return writeTextOut(currentText_, buffer, size);
}

// --- Lookups -----------------------------------------------------------------------

TreeNode* l3AbstractFS::findNode(std::string_view path) const {
    if (path.empty() || path[0] != '/') return nullptr;
    TreeNode* dir = root_;
    if (path.size() == 1) return root_;
    std::string_view rest = path.substr(1);
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        TreeNode* found = findChild(dir, part);
        if (found == nullptr) return nullptr;
        // The last component is returned as it stands, even if it is an alias, a mount point or a
        // dot entry; callers decide whether to follow its link.
        if (slash == std::string_view::npos) return found;
        rest = rest.substr(slash + 1);
        // The path continues below something this walk cannot enter. The null result sends resolve
        // to findDeepest and translate, which carry on from that very node.
        if (found->isMountPoint() || found->isAlias() || found->kind != TreeNode::kDirectory) return nullptr;
        dir = found->dotEntry ? found->link : found;
    }
}

// Unlike findNode this never returns null. It gives the last node the path reaches: for "/a/x/y"
// with no x in a, that is a. If a is a mount point, an alias or a file, the walk also ends at a,
// whatever follows.
TreeNode* l3AbstractFS::findDeepest(std::string_view path) const {
    TreeNode* dir = root_;
    TreeNode* last = root_;
    if (path.size() <= 1 || path[0] != '/') return root_;
    std::string_view rest = path.substr(1);
    for (;;) {
        const size_t slash = rest.find('/');
        TreeNode* found = findChild(dir, rest.substr(0, slash));
        if (found == nullptr) return last;
        if (slash == std::string_view::npos || found->isMountPoint() || found->isAlias() ||
            found->kind != TreeNode::kDirectory)
            return found;
        rest = rest.substr(slash + 1);
        last = found;
        dir = found->dotEntry ? found->link : found;
    }
}

namespace {

// fs's MergePath into a string; false when the result is 260 bytes or more.
bool mergeVia(l3VFS* fs, const std::string& directory, const std::string& name, std::string* out) {
    // The first call only asks for the size. Zero means that the file system could not merge, and
    // the upper limit keeps an absurd answer from becoming an allocation.
    const uint32_t needed = fs->MergePath(directory.c_str(), name.c_str(), nullptr, 0);
    if (needed == 0 || needed > 4096) return false;
    std::vector<char> buffer(needed + 1, '\0');
    // name and out may be the same string, as in translateOnce. That works because out is assigned
    // only after this call has finished reading name.
    fs->MergePath(directory.c_str(), name.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size()));
    *out = buffer.data();
    return out->size() <= kMaxTranslated;
}

}  // namespace

bool l3AbstractFS::translate(TreeNode* at, const std::string& normalised, l3VFS** fs, std::string* translated) {
    // A path that continues in this tree is followed here until it no longer
    // passes a mount point or alias, so the operation it is handed to never
    // forwards again; alias loops end after a bounded number of rounds.
    std::string path = normalised;
    for (int round = 0; round < kMaxLinkHops; ++round) {
        // On success, fs and translated name the file system to ask and the path to give it. When
        // fs is this tree, the path may still name something that does not exist; the operation
        // that receives it finds that out.
        if (!translateOnce(at, path, fs, translated)) return false;
        if (*fs != this) return true;
        // Normalised again, because an alias's stored remainder may contain dot components and
        // merging leaves them in.
        path = completePath(translated->c_str());
        TreeNode* node = findNode(path);
        at = node != nullptr ? node : findDeepest(path);
        if (!at->isAlias() && !at->isMountPoint()) {
            *translated = path;
            return true;
        }
    }
    return false;
}

bool l3AbstractFS::translateOnce(TreeNode* at, const std::string& normalised, l3VFS** fs, std::string* translated) {
    // The cut goes by length, as the given path may differ in case from the names in the tree: at
    // "/m", "/M/x/y" leaves "/x/y". min keeps substr from throwing.
    std::string rest = normalised.substr(std::min(normalised.size(), fullPath(at).size()));
    TreeNode* m = at;
    for (int hops = 0; m->isAlias(); ++hops) {
        // Each alias puts its own remainder in front. If "/m" is an alias for the mount point "/d"
        // with remainder "sub", then "/m/x" gives rest "/x", which becomes "sub/x" and continues
        // at "/d".
        if (hops >= kMaxLinkHops || !mergeVia(fileSystemOf(m), m->realPath, rest, &rest)) return false;
        m = m->link;
    }
    if (m->isMountPoint()) {
        *fs = m->mounted.get();
        // The mounted file system does the joining, so the result follows its own path rules
        // rather than those of this tree.
        return mergeVia(*fs, m->realPath, rest, translated);
    }
    if (m->kind != TreeNode::kDirectory) return false;
    // An alias of a directory of this tree: the path continues in the tree.
    *fs = this;
    return mergeVia(this, fullPath(m), rest, translated);
}

// There are three outcomes. With node set, the path names a node of this tree, possibly a mount
// point or alias itself. With fs set, the path lies below one, and translated is what to pass on.
// With neither, the path leads nowhere, and deepest tells how far it got.
l3AbstractFS::Target l3AbstractFS::resolve(const char* path) {
    Target t;
    t.path = completePath(path);
    t.node = findNode(t.path);
    if (t.node != nullptr) return t;
    t.deepest = findDeepest(t.path);
    if ((t.deepest->isMountPoint() || t.deepest->isAlias()) && !translate(t.deepest, t.path, &t.fs, &t.translated)) {
        logInfo("[l3AbstractFS::resolve] %s cannot be reached below its mount point.\r\n", t.path.c_str());
        t.fs = nullptr;
    }
    return t;
}

// --- Queries -----------------------------------------------------------------------

bool l3AbstractFS::Exists(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    // A mount point or alias counts as existing by itself; its target is not asked.
    if (t.node != nullptr) return true;
    return t.fs != nullptr && t.fs->Exists(t.translated.c_str());
}

namespace {

// Gives null when the chain is longer than the limit, so callers must check; fileSystemOf, in
// contrast, simply stops at the limit.
TreeNode* followLinks(TreeNode* node) {
    for (int hops = 0; node != nullptr && node->link != nullptr; ++hops) {
        if (hops >= kMaxLinkHops) return nullptr;
        node = node->link;
    }
    return node;
}

}  // namespace

bool l3AbstractFS::IsDirectory(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    if (t.node != nullptr) {
        TreeNode* n = followLinks(t.node);
        return n != nullptr && n->kind == TreeNode::kDirectory;
    }
    return t.fs != nullptr && t.fs->IsDirectory(t.translated.c_str());
}

bool l3AbstractFS::IsEmpty(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    if (t.node != nullptr) {
        TreeNode* n = followLinks(t.node);
        if (n == nullptr) return false;
        if (n->kind == TreeNode::kFile) return n->length == 0;
        // Each directory holds its two dot entries, so they must not count as contents.
        for (TreeNode* child = n->firstChild; child != nullptr; child = child->next)
            if (!child->dotEntry) return false;
        return true;
    }
    return t.fs != nullptr && t.fs->IsEmpty(t.translated.c_str());
}

bool l3AbstractFS::SetCurrentDirectory(const char* path) {
    if (path == nullptr) return false;
    Target t = resolve(path);
    if (t.node != nullptr) {
        TreeNode* n = followLinks(t.node);
        if (n == nullptr || n->kind != TreeNode::kDirectory) return false;
        // The node is kept unfollowed, so the current path keeps the name of the alias it was
        // entered through.
        current_ = t.node;
        currentStale_ = true;
        return true;
    }
    if (t.fs == nullptr || !t.fs->SetCurrentDirectory(t.translated.c_str())) return false;
    // There are no nodes of this tree below a mount point, so current_ stays on it and the text
    // carries the full path: for "/m/x" with a mount at "/m", current_ is "/m". Marking the text
    // stale here would cut it back to "/m".
    current_ = t.deepest;
    currentText_ = t.path;
    currentStale_ = false;
    return true;
}

// Climbs by parent and does not follow links. A current directory inside a mounted file system
// counts too, since current_ is then the mount point.
bool l3AbstractFS::isCurrentOrAncestor(const TreeNode* node) const {
    for (const TreeNode* n = current_; n != nullptr; n = n->parent)
        if (n == node) return true;
    return false;
}

// --- Enumeration -------------------------------------------------------------------

const char* l3AbstractFS::FindFirst(const char* path, int32_t* handle) {
    // Cleared first, so that the caller finds 0 after every failure below.
    if (handle != nullptr) *handle = 0;
    if (path == nullptr || handle == nullptr) return nullptr;
    Target t = resolve(path);
    auto record = std::make_unique<FindRecord>();
    const char* name = nullptr;
    if (t.node != nullptr && !t.node->isAlias() && !t.node->isMountPoint()) {
        if (t.node->kind != TreeNode::kDirectory) return nullptr;
        // Listing "." or ".." means listing the directory it links to; the entry itself has no
        // children.
        record->node = t.node->dotEntry ? t.node->link : t.node;
        record->current = record->node->firstChild;
        if (record->current == nullptr) return nullptr;
        name = record->current->name.c_str();
    } else {
        TreeNode* at = t.node != nullptr ? t.node : t.deepest;
        // resolve translates only paths that have no node. When the path ends exactly on a mount
        // point or alias, that step is made here.
        if (t.node != nullptr && !translate(at, t.path, &t.fs, &t.translated)) return nullptr;
        if (t.fs == nullptr) return nullptr;
        int32_t inner = 0;
        name = t.fs->FindFirst(t.translated.c_str(), &inner);
        if (name == nullptr || inner == 0) {
            // The other file system may have opened a handle without having a name to give; it is
            // closed here because no record will remember it.
            if (inner != 0) t.fs->FindClose(inner);
            return nullptr;
        }
        // node lets usedByEnumeration see the mount point as busy, and fs does the same for
        // fileSystemBusy.
        record->node = at;
        record->fs = t.fs;
        record->handle = inner;
    }
    // The first free slot is used again and handles are slot numbers plus one, so 0 can mean none.
    // With slots 0 and 2 taken, the new handle is 2.
    size_t slot = 0;
    while (slot < finds_.size() && finds_[slot]) ++slot;
    if (slot == finds_.size())
        finds_.push_back(std::move(record));
    else
        finds_[slot] = std::move(record);
    *handle = static_cast<int32_t>(slot + 1);
    // For a directory of this tree the name points into the node and stays good only while that
    // node lives and keeps its name.
    return name;
}

const char* l3AbstractFS::FindNext(int32_t handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > finds_.size() || !finds_[handle - 1]) return nullptr;
    FindRecord& record = *finds_[handle - 1];
    if (record.fs != nullptr) return record.fs->FindNext(record.handle);
    // At the end current becomes null and stays so; further calls keep returning null until the
    // handle is closed.
    if (record.current == nullptr) return nullptr;
    record.current = record.current->next;
    return record.current != nullptr ? record.current->name.c_str() : nullptr;
}

void l3AbstractFS::FindClose(int32_t handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > finds_.size() || !finds_[handle - 1]) return;
    // The slot is emptied but not removed from the vector, so the other handles keep their
    // numbers.
    std::unique_ptr<FindRecord> record = std::move(finds_[handle - 1]);
    if (record->fs != nullptr) record->fs->FindClose(record->handle);
}

// An enumeration depends on both the directory it lists and the entry it stands on, since FindNext
// reads that entry's next pointer.
bool l3AbstractFS::usedByEnumeration(const TreeNode* node) const {
    for (const auto& record : finds_)
        if (record && (record->node == node || record->current == node)) return true;
    return false;
}

// --- Mounting ----------------------------------------------------------------------

bool l3AbstractFS::fileSystemBusy(l3VFS* fs) {
    // A handle opened there, or an enumeration passed on to it, would be left pointing at a
    // destroyed file system if the mount were removed.
    if (fs->GetOpenCount() != 0) return true;
    for (const auto& record : finds_)
        if (record && record->fs == fs) return true;
    return false;
}

void l3AbstractFS::undoAlias(TreeNode* node) {
    // Balances the increment in MountVFS; the count tells whether aliases still point to a node.
    if (node->link != nullptr) --node->link->linkCount;
    node->link = nullptr;
    node->realPath.clear();
}

// Takes the mount or alias off a node (the mount set is left to the caller).
// A file system still in use stays.
bool l3AbstractFS::detachMount(TreeNode* node, const char* caller) {
    // An alias owns no file system, so there is nothing to write back and no check for use.
    if (node->isAlias()) {
        undoAlias(node);
        return true;
    }
    if (!node->isMountPoint()) return true;
    if (fileSystemBusy(node->mounted.get())) {
        logInfo("[l3AbstractFS::%s] %s is in use.\r\n", caller, fullPath(node).c_str());
        return false;
    }
    // Destroying the file system would lose what it could not write, so the flush result is
    // checked first and a failed flush keeps the mount.
    node->mounted->Flush();
    if (node->mounted->lastFlushFailed()) {
        logInfo("[l3AbstractFS::%s] %s could not be written back; it stays mounted.\r\n", caller,
                fullPath(node).c_str());
        return false;
    }
    node->mounted.reset();
    node->realPath.clear();
    return true;
}

// Takes over fs in any case; on failure it is destroyed on return. realPath is the place inside fs
// that the mount point stands for. The root, dot entries, files and paths that do not exist are
// refused.
bool l3AbstractFS::mountFileSystem(const char* mountPoint, std::unique_ptr<l3VFS> fs, const char* realPath) {
    if (mountPoint == nullptr || fs == nullptr || realPath == nullptr) return false;
    const std::string path = completePath(mountPoint);
    TreeNode* node = findNode(path);
    if (node == nullptr || node == root_ || node->dotEntry || node->kind != TreeNode::kDirectory) {
        logInfo("[l3AbstractFS::MountVFS] %s is not a directory of the tree.\r\n", path.c_str());
        return false;
    }
    // The key is the path as the tree spells it, so one node has one key even if the caller writes
    // the name in another case.
    const std::string key = fullPath(node);
    if (mountSet_.contains(key)) {
        logWarning("<%s> has already mounted. \r\n", path.c_str());
        if (!detachMount(node, "MountVFS")) return false;
    }
    node->mounted = std::move(fs);
    node->realPath = realPath;
    mountSet_.insert(key);
    return true;
}

bool l3AbstractFS::MountVFS(const char* mountPoint, uint8_t kind, const char* target) {
    if (mountPoint == nullptr || target == nullptr || kind < kMountHostFolder || kind > kMountRemote) return false;
    if (!IsDirectory(mountPoint)) return false;
    const std::string path = completePath(mountPoint);
    TreeNode* node = findNode(path);
    if (node == nullptr || node == root_ || node->dotEntry || node->kind != TreeNode::kDirectory) {
        logInfo("[l3AbstractFS::MountVFS] %s is not a directory of the tree.\r\n", path.c_str());
        return false;
    }
    switch (kind) {
        case kMountHostFolder: {
            auto fs = std::make_unique<l3PhysicsFS>();
            // The new file system is made and its target checked before mountFileSystem detaches
            // the old one, so a bad target leaves an existing mount alone.
            if (!fs->IsDirectory(target)) return false;
            std::string real = fs->completeHostPath(target);
            if (real.empty()) return false;
            return mountFileSystem(path.c_str(), std::move(fs), real.c_str());
        }
        case kMountAlias: {
            if (target[0] != '/') {
                logInfo("[l3AbstractFS::MountVFS] alias target %s is not an absolute path.\r\n", target);
                return false;
            }
            // The target need not be a node of this tree: it may lie below a mount point or not
            // exist yet. The alias links to the deepest node there is, and the part beyond it is
            // kept as text.
            TreeNode* t = findDeepest(target);
            // The target must not lead back to the alias: no loops, and
            // nothing at or below the alias itself.
            for (TreeNode* n = t; n != nullptr; n = n->parent)
                if (n == node) t = nullptr;
            if (t != nullptr) {
                TreeNode* n = t;
                // The parent check does not see aliases, so the links from the target are followed
                // as well; one that leads to this node would close a loop.
                for (int hops = 0; n != nullptr && n->link != nullptr; ++hops) {
                    if (hops >= kMaxLinkHops || n->link == node) {
                        t = nullptr;
                        break;
                    }
                    n = n->link;
                }
            }
            if (t == nullptr) {
                logInfo("[l3AbstractFS::MountVFS] alias %s cannot point to %s.\r\n", path.c_str(), target);
                return false;
            }
            const std::string key = fullPath(node);
            if (mountSet_.contains(key)) {
                logWarning("<%s> has already mounted. \r\n", path.c_str());
                if (!detachMount(node, "MountVFS")) return false;
            }
            // For target "/data/maps/x" with "/data" as the deepest node, the remainder is
            // "maps/x". If the target is itself a node, the remainder is empty.
            std::string below = std::string(target).substr(std::min(std::strlen(target), fullPath(t).size()));
            if (!below.empty() && below[0] == '/') below.erase(0, 1);
            node->link = t;
            ++t->linkCount;
            node->realPath = below;
            mountSet_.insert(key);
            return true;
        }
        case kMountRemote: {
            // The cache lies in the host folder of this tree's "/game", else
            // in the current folder.
            char cacheRoot[260] = {0};
            std::string root = MountedPathToReal("/game", cacheRoot, sizeof cacheRoot) > 0 && cacheRoot[0] != '\0'
                                   ? std::string(cacheRoot)
                                   : platform::currentDirectory();
            auto fs = std::make_unique<RemoteFS>(root.c_str());
            fs->setMountPath(path.c_str());
            if (!fs->init(target)) return false;
            return mountFileSystem(path.c_str(), std::move(fs), "/");
        }
        case kMountZip:
        case kMountPack: {
            // Both constructors throw on an unusable archive (after their own
            // log lines): that is a failed mount.
            std::unique_ptr<l3VFS> fs;
            try {
                if (kind == kMountZip)
                    fs = std::make_unique<l3ZipFS>(target);
                else
                    fs = std::make_unique<CRvpFs>(target);
            } catch (const std::exception&) {
                return false;
            }
            return mountFileSystem(path.c_str(), std::move(fs), "/");
        }
        default:
            logInfo("[l3AbstractFS::MountVFS] mount kind %d is not available.\r\n", kind);
            return false;
    }
}

bool l3AbstractFS::UnmountVFS(const char* mountPoint) {
    if (mountPoint == nullptr) return false;
    const std::string path = completePath(mountPoint);
    TreeNode* node = findNode(path);
    if (node == nullptr) return false;
    const std::string key = fullPath(node);
    if (!mountSet_.contains(key)) return false;
    // Otherwise the current directory would lie in a file system that is gone.
    if (isCurrentOrAncestor(node)) return false;
    if (!detachMount(node, "UnmountVFS")) return false;
    // Removed only after the detach succeeded: a mount that stays must stay listed, or Flush would
    // no longer reach it.
    mountSet_.erase(key);
    return true;
}

void l3AbstractFS::Flush() {
    for (const std::string& key : mountSet_.keys()) {
        TreeNode* node = findNode(key);
        // Aliases are in the set too but own no file system; what they point to is flushed through
        // its own key.
        if (node != nullptr && node->isMountPoint()) node->mounted->Flush();
    }
}

uint32_t l3AbstractFS::MountedPathToReal(const char* path, char* buffer, uint32_t size) {
    if (path == nullptr) {
        logInfo("[l3AbstractFS::MountedPathToReal] Invalid argument: 0x%08X.\n", pointerBits(path));
        return 0;
    }
    const std::string normalised = completePath(path);
    TreeNode* node = findNode(normalised);
    if (node != nullptr) {
        // An ordinary node of this tree has no place outside it, so the answer is 0.
        if (!node->isMountPoint() && !node->isAlias()) return 0;
        const std::string& real = node->realPath;
        if (buffer == nullptr) return static_cast<uint32_t>(real.size() + 1);
        if (size == 0) return 0;
        writeTextOut(real, buffer, size);
        // The count includes the terminator and is capped at the buffer: a 7-character path
        // returns 8 for a null buffer or a large one, and 4 for a buffer of 4.
        return real.size() < size ? static_cast<uint32_t>(real.size() + 1) : size;
    }
    TreeNode* m = findDeepest(normalised);
    if (!m->isMountPoint() && !m->isAlias()) return 0;
    // Everything but the last merge, which the serving file system writes
    // into the caller's buffer.
    std::string rest = normalised.substr(std::min(normalised.size(), fullPath(m).size()));
    for (int hops = 0; m->isAlias(); ++hops) {
        if (hops >= kMaxLinkHops || !mergeVia(fileSystemOf(m), m->realPath, rest, &rest)) return 0;
        m = m->link;
    }
    // The return value is that of the mounted file system's MergePath; the same holds for a null
    // buffer, which is passed on as it is.
    if (m->isMountPoint()) return m->mounted->MergePath(m->realPath.c_str(), rest.c_str(), buffer, size);
    if (m->kind != TreeNode::kDirectory) return 0;
    return MergePath(fullPath(m).c_str(), rest.c_str(), buffer, size);
}

namespace {

// Asks for the size first, then for the text. An empty string stands for failure.
std::string completeVia(l3VFS* fs, const std::string& path) {
    const int32_t needed = fs->CompletePath(path.c_str(), nullptr, 0);
    if (needed <= 0 || needed > 4096) return {};
    std::vector<char> buffer(static_cast<size_t>(needed) + 1, '\0');
    if (fs->CompletePath(path.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size())) < 0) return {};
    return buffer.data();
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// The answer is given only in the buffer: the return value is 0 on every path, and an empty text
// means that no mount covers the real path.
uint32_t l3AbstractFS::RealPathToMounted(const char* realPath, char* buffer, uint32_t size) {
    if (realPath == nullptr || buffer == nullptr) {
        logInfo("[l3AbstractFS::RealPathToMounted] Invalid arguments: 0x%08X, 0x%08X, %d.\n", pointerBits(realPath),
                pointerBits(buffer), static_cast<int>(size));
        return 0;
    }
    if (size == 0) return 0;
    std::string result;
    for (const std::string& key : mountSet_.keys()) {
        TreeNode* node = findNode(key);
        if (node == nullptr) continue;
        l3VFS* fs = fileSystemOf(node);
        // An alias into this same tree has no real path of its own. For the rest, the first file
        // system that knows the path decides, because the loop ends after it.
        if (fs == this || !fs->Exists(realPath)) continue;
        std::string real = completeVia(fs, realPath);
        std::string mountReal = completeVia(fs, node->realPath);
        const std::string mountRealFull = mountReal;
        // Without closing separators "C:\data\" and "C:\data" compare as equal, and what remains
        // after the mount's path starts at a separator.
        if (!real.empty() && isSeparator(real.back())) real.pop_back();
        if (!mountReal.empty() && isSeparator(mountReal.back())) mountReal.pop_back();
        if (equalsNoCase(real, mountReal)) {
            result = key;
        } else if (fs->IsParentOf(mountRealFull.c_str(), realPath) && startsWithNoCase(real, mountReal)) {
            // With "/m" mounted on "C:\data", the path "C:\data\maps\a.txt" leaves "\maps\a.txt",
            // which becomes "maps/a.txt" and then "/m/maps/a.txt". The prefix test alone would
            // also accept "C:\data2", hence the IsParentOf question before it.
            std::string rest = real.substr(mountReal.size());
            if (!rest.empty() && isSeparator(rest[0])) rest.erase(0, 1);
            for (char& c : rest)
                if (c == '\\') c = '/';
            result = key + "/" + rest;
        }
        break;
    }
    writeTextOut(result, buffer, size);
    return 0;
}

// --- Node callbacks ----------------------------------------------------------------

void l3AbstractFS::OnNodeCreated(TreeNode*) {}
// Does nothing here; it exists for derived file systems that keep data of their own for each node.
void l3AbstractFS::OnNodeDeleted(TreeNode*) {}

// Logs the refusal and returns false, so that an operation can return this call's result directly
// as its own.
bool l3AbstractFS::refuseMounting(const char* where) {
    logInfo("[%s] Operation not allowed on this file system.\n", where);
    return false;
}

// Also empties the caller's buffer, so that a caller who ignores the 0 does not read old contents.
uint32_t l3AbstractFS::refusePathMapping(const char* where, char* buffer, uint32_t size) {
    logInfo("[%s] Zip file system does not support mounting.\n", where);
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

}  // namespace vexel::kernel
