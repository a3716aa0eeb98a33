// The zip file system: the tree built from an archive's directory,
// extraction on open, the modified set, and flushing through a new archive.
#include "vfs/ZipFS.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "platform/Memory.h"
#include "vfs/File.h"

namespace vexel::kernel {

namespace {

// Stored bytes are carried from the old archive into the new one in blocks
// of this size.
constexpr uint32_t kCarryBlock = 256 * 1024;

// An archive name the tree can hold: relative, no empty, "." or ".." part
// (a folder entry ends in one separator).
bool usableEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

// A lone end record (no entries, perhaps a comment): an empty archive,
// which minizip does not open.
bool emptyArchive(const std::string& path) {
    const platform::FileAttributes attributes = platform::fileAttributes(path);
    if (!attributes.exists || attributes.isDirectory || attributes.size < 22 || attributes.size > 22 + 0xFFFF)
        return false;
    std::string bytes;
    if (!platform::readWholeFile(path, &bytes) || bytes.size() < 22) return false;
    static const char kEmptyEnd[20] = {'P', 'K', 5, 6};
    const size_t comment = static_cast<unsigned char>(bytes[20]) | (static_cast<unsigned char>(bytes[21]) << 8);
    return bytes.compare(0, 20, kEmptyEnd, 20) == 0 && comment == bytes.size() - 22;
}

}  // namespace

// One entry of a new archive, in the order written: what it stands for in
// the tree, so the new archive's records can be handed to the nodes.
struct l3ZipFS::Written {
    enum Kind { kFolder, kMemory, kArchived, kShadow, kHidden };
    Kind kind;
    const TreeNode* node;
    std::string name;
};

// --- Construction and the snapshot ----------------------------------------------------

l3ZipFS::l3ZipFS(const char* hostPath) {
    if (hostPath == nullptr) throw std::runtime_error("zip: no path");
    const std::string path = platform::resolvePath(hostPath);
    archivePath_ = path;
    // No file yet: an empty file system whose first flush makes the archive.
    if (!platform::fileExists(path)) return;
    reader_ = std::make_unique<CUnzipArchive>(path.c_str());
    if (reader_->isOpen()) {
        if (!CreateSnapshot()) throw std::runtime_error("zip: the directory cannot be read");
        return;
    }
    reader_.reset();
    if (!emptyArchive(path)) {
        logInfo("[l3ZipFS::l3ZipFS] %s is not a readable zip archive.\r\n", path.c_str());
        throw std::runtime_error("zip: not a readable archive");
    }
}

l3ZipFS::~l3ZipFS() {
    Flush();
    reader_.reset();
}

bool l3ZipFS::CreateSnapshot() {
    if (reader_ == nullptr || !reader_->isOpen()) {
        logInfo("[l3ZipFS::CreateSnapshot] Zip archive not opened.\n");
        return false;
    }
    entries_.clear();
    shadows_.clear();
    hidden_.clear();
    const int64_t count = reader_->entryCount();
    bool ok = count >= 0;
    int64_t walked = 0;
    if (ok && count > 0) {
        ok = reader_->firstEntry();
        while (ok) {
            ZipEntryInfo info;
            if (!reader_->currentEntry(&info)) {
                ok = false;
                break;
            }
            ++walked;
            place(std::move(info));
            const int next = reader_->nextEntry();
            if (next <= 0) {
                ok = next == 0;
                break;
            }
        }
    }
    // The records' offsets must lead to local headers: a wrong directory
    // offset is taken by minizip for bytes in front of the archive and
    // shifts every entry. The first and last entries show it.
    if (ok && walked == count && !entries_.empty()) {
        const ZipEntryInfo* ends[2] = {nullptr, nullptr};
        for (const auto& [node, entry] : entries_) {
            if (ends[0] == nullptr || entry.position.number < ends[0]->position.number) ends[0] = &entry;
            if (ends[1] == nullptr || entry.position.number > ends[1]->position.number) ends[1] = &entry;
        }
        for (const ZipEntryInfo* entry : ends) {
            ok = ok && reader_->openEntryAt(entry->position, true);
            reader_->closeEntry();
        }
    }
    if (!ok || walked != count || reader_->cut()) {
        logInfo("[l3ZipFS::CreateSnapshot] The directory of %s cannot be read to its end (%lld of %lld entries).\r\n",
                archivePath_.c_str(), static_cast<long long>(walked), static_cast<long long>(count));
        return false;
    }
    modified_.clear();
    return true;
}

// Puts one directory record into the tree: its folders, and a placeholder
// file node unless it names a folder. A record the tree cannot show is kept
// aside for the flush.
void l3ZipFS::place(ZipEntryInfo info) {
    if (!usableEntryName(info.name)) {
        logInfo("[l3ZipFS::CreateSnapshot] entry <%s> left out: unusable name.\r\n", info.name.c_str());
        hidden_.push_back(std::move(info));
        return;
    }
    std::string path = "/" + info.name;
    std::replace(path.begin(), path.end(), '\\', '/');
    const bool folderEntry = path.back() == '/';
    if (folderEntry) path.pop_back();
    // Names the path syntax would change (blanks at the ends) cannot be
    // reached by any path.
    if (completePath(path.c_str()) != path) {
        logInfo("[l3ZipFS::CreateSnapshot] entry <%s> left out: unusable name.\r\n", info.name.c_str());
        hidden_.push_back(std::move(info));
        return;
    }
    // Each part is looked up in its folder's name index (keyed, so the
    // archive's names cannot slow it), so placing an entry costs the same
    // whatever the size of its folder; a tree built before (a second
    // snapshot) is taken over, not doubled.
    TreeNode* folder = root();
    size_t start = 1;
    for (;;) {
        const size_t slash = path.find('/', start);
        const bool last = slash == std::string::npos;
        if (last && !folderEntry) break;
        const size_t end = last ? path.size() : slash;
        const std::string_view part = std::string_view(path).substr(start, end - start);
        TreeNode* next = folder->children.find(part);
        if (next == nullptr) {
            next = createDirectoryNode(folder, part);
        } else if (next->kind != TreeNode::kDirectory) {
            logInfo("[l3ZipFS::CreateSnapshot] entry <%s> left out: its folder is a file.\r\n", info.name.c_str());
            hidden_.push_back(std::move(info));
            return;
        }
        folder = next;
        if (last) return;
        start = slash + 1;
    }
    const std::string_view name = std::string_view(path).substr(start);
    TreeNode* node = folder->children.find(name);
    if (node == nullptr) {
        node = createFileNode(folder, name);
        node->data.assign(1, '0');
        node->length = 1;
        entries_.emplace(node, std::move(info));
        return;
    }
    if (node->kind != TreeNode::kFile) {
        logInfo("[l3ZipFS::CreateSnapshot] entry <%s> left out: a folder has its name.\r\n", info.name.c_str());
        hidden_.push_back(std::move(info));
        return;
    }
    auto previous = entries_.find(node);
    if (previous == entries_.end()) {
        placeholder(node);
        entries_.emplace(node, std::move(info));
        return;
    }
    // The later of two entries of one name is the file (what extracting the
    // archive in order leaves behind); the earlier is carried along unseen.
    logInfo("[l3ZipFS::CreateSnapshot] entry <%s> is hidden by a later entry of the same name.\r\n",
            previous->second.name.c_str());
    shadows_[node].push_back(std::move(previous->second));
    previous->second = std::move(info);
}

// --- Opening and closing --------------------------------------------------------------

const ZipEntryInfo* l3ZipFS::archived(const TreeNode* node) const {
    if (node == nullptr) return nullptr;
    auto found = entries_.find(node);
    return found != entries_.end() ? &found->second : nullptr;
}

void l3ZipFS::placeholder(TreeNode* node) {
    // A fresh vector: the extracted bytes' storage goes back at once.
    std::vector<char>(1, '0').swap(node->data);
    node->length = 1;
}

// Reads an archived file's bytes into its node.
bool l3ZipFS::extract(TreeNode* node, const ZipEntryInfo& entry) {
    if (reader_ == nullptr || !reader_->isOpen()) {
        logInfo("[l3ZipFS::Open] ZIP archive not opened.\n");
        return false;
    }
    for (const auto& [file, open] : extracted_)
        if (open == node) return false;  // one handle at a time, as for every tree file
    if (entry.size > kZipMaxEntry) {
        logInfo("[l3ZipFS::Open] entry <%s> is too large to extract.\r\n", entry.name.c_str());
        return false;
    }
    if (entry.flags & 1) {
        logInfo("[l3ZipFS::Open] entry <%s> is encrypted.\r\n", entry.name.c_str());
        return false;
    }
    if (entry.method != 0 && entry.method != Z_DEFLATED) {
        logInfo("[l3ZipFS::Open] entry <%s> uses compression method %u, which is not supported.\r\n",
                entry.name.c_str(), entry.method);
        return false;
    }
    // The buffer is sized by the entry's claim, so the claim must be one its
    // stored bytes can keep: inside the file, and stored bytes are the
    // bytes, deflate expands at most 1032:1.
    if (entry.packedSize > reader_->archiveSize() || (entry.method == 0 && entry.size != entry.packedSize) ||
        entry.size > entry.packedSize * 1032 + 64) {
        logInfo("[l3ZipFS::Open] entry <%s> claims more bytes than it holds.\r\n", entry.name.c_str());
        return false;
    }
    if (!reader_->openEntryAt(entry.position)) {
        logInfo("[l3ZipFS::Open] entry <%s> cannot be opened.\r\n", entry.name.c_str());
        return false;
    }
    // Straight into the buffer the node keeps. A fresh large buffer is
    // backed by large pages before it is first touched: page faults, not
    // inflating, would otherwise take most of the time.
    std::vector<char> bytes;
    bytes.reserve(static_cast<size_t>(entry.size));
    platform::adviseLargePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(entry.size));
    size_t total = 0;
    bool ok = true;
    while (ok && total < bytes.size()) {
        const int32_t got = reader_->read(bytes.data() + total, static_cast<uint32_t>(bytes.size() - total));
        if (got <= 0) ok = false;
        else total += static_cast<size_t>(got);
    }
    // Nothing may follow the declared size.
    char probe;
    if (ok && reader_->read(&probe, 1) != 0) ok = false;
    // Closing after the whole entry checks its CRC, unless minizip had a
    // wrong size for it; then the check is made here.
    if (!reader_->closeEntry()) ok = false;
    if (ok && entry.sizeRepaired &&
        crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()) != entry.crc)
        ok = false;
    if (!ok) {
        logInfo("[l3ZipFS::Open] entry <%s> is broken.\n", entry.name.c_str());
        return false;
    }
    node->data = std::move(bytes);
    node->length = static_cast<uint32_t>(total);
    return true;
}

l3File* l3ZipFS::Open(const char* path, uint32_t flags) {
    if (path == nullptr) return nullptr;
    if (!(flags & (kOpenRead | kOpenWrite))) {
        logInfo("[l3ZipFS::Open] Unsupported open mode.\n");
        return nullptr;
    }
    const std::string text = completePath(path);
    TreeNode* node = findNode(text);
    const ZipEntryInfo* entry = node != nullptr && node->kind == TreeNode::kFile ? archived(node) : nullptr;
    if (!(flags & kOpenRead)) {
        // Writing that keeps the contents needs the archive's bytes first.
        if (entry != nullptr && (flags & (kOpenUpdate | kOpenAppend)) && !extract(node, *entry)) return nullptr;
        l3File* file = l3AbstractFS::Open(text.c_str(), flags);
        if (file != nullptr) markModified(text);
        else if (entry != nullptr) placeholder(node);
        return file;
    }
    if (entry != nullptr && !extract(node, *entry)) return nullptr;
    l3File* file = l3AbstractFS::Open(text.c_str(), flags);
    if (entry != nullptr) {
        if (file == nullptr) placeholder(node);
        else extracted_.emplace(file, node);
    }
    // A handle that may write keeps what it writes.
    if (file != nullptr && (flags & kOpenWrite)) markModified(text);
    return file;
}

void l3ZipFS::Close(l3File* file) {
    if (file == nullptr) return;
    if (file->GetOwner() != this) {
        file->GetOwner()->Close(file);
        return;
    }
    TreeNode* node = nullptr;
    if (auto found = extracted_.find(file); found != extracted_.end()) {
        node = found->second;
        extracted_.erase(found);
    }
    l3AbstractFS::Close(file);
    // The extracted bytes go; the archive still has them.
    if (node != nullptr && archived(node) != nullptr) placeholder(node);
}

void l3ZipFS::OnNodeDeleted(TreeNode* node) {
    entries_.erase(node);
    shadows_.erase(node);
    l3AbstractFS::OnNodeDeleted(node);
}

// --- The modified set -----------------------------------------------------------------

std::string l3ZipFS::key(const std::string& path) { return folded(completePath(path.c_str())); }

bool l3ZipFS::isModified(const char* path) { return path != nullptr && modified_.contains(key(path)); }

// A modified file lives in memory: its archive records are no longer its
// bytes, and the earlier entries its name hid are dropped with them.
void l3ZipFS::markModified(const std::string& path) {
    modified_.insert(key(path));
    if (TreeNode* node = findNode(completePath(path.c_str()))) {
        entries_.erase(node);
        shadows_.erase(node);
    }
}

bool l3ZipFS::materialise(const std::string& path) {
    if (IsDirectory(path.c_str())) {
        std::vector<std::string> children;
        int32_t handle = 0;
        for (const char* name = FindFirst(path.c_str(), &handle); name != nullptr; name = FindNext(handle))
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) children.push_back(name);
        if (handle != 0) FindClose(handle);
        const std::string base = completePath(path.c_str());
        for (const std::string& child : children)
            if (!materialise((base == "/" ? base : base + "/") + child)) return false;
        markModified(path);
        return true;
    }
    TreeNode* node = findNode(completePath(path.c_str()));
    if (node == nullptr) return false;
    if (const ZipEntryInfo* entry = archived(node); entry != nullptr && !extract(node, *entry)) return false;
    markModified(path);
    return true;
}

void l3ZipFS::markTree(const std::string& path) {
    markModified(path);
    if (!IsDirectory(path.c_str())) return;
    std::vector<std::string> children;
    int32_t handle = 0;
    for (const char* name = FindFirst(path.c_str(), &handle); name != nullptr; name = FindNext(handle))
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) children.push_back(name);
    if (handle != 0) FindClose(handle);
    const std::string base = completePath(path.c_str());
    for (const std::string& child : children) markTree((base == "/" ? base : base + "/") + child);
}

bool l3ZipFS::CreateDirectory(const char* path) {
    if (!l3AbstractFS::CreateDirectory(path)) return false;
    markModified(path);
    return true;
}

bool l3ZipFS::Remove(const char* path) {
    if (!l3AbstractFS::Remove(path)) return false;
    markModified(path);
    return true;
}

int32_t l3ZipFS::RemoveAll(const char* path) {
    const int32_t count = l3AbstractFS::RemoveAll(path);
    if (count != 0) markModified(path);
    return count;
}

bool l3ZipFS::Rename(const char* path, const char* newName) {
    if (path == nullptr || newName == nullptr) return false;
    const std::string from = completePath(path);
    // Renamed files are no longer found under their archive names, so their
    // bytes move into memory first.
    if (!Exists(from.c_str()) || !materialise(from)) return false;
    if (!l3AbstractFS::Rename(path, newName)) return false;
    const std::string parent = from.substr(0, from.rfind('/'));
    markTree((parent.empty() ? std::string("/") : parent + "/") + newName);
    return true;
}

bool l3ZipFS::MountVFS(const char*, uint8_t, const char*) { return refuseMounting("l3ZipFS::MountVFS"); }
bool l3ZipFS::UnmountVFS(const char*) { return refuseMounting("l3ZipFS::UnmountVFS"); }
uint32_t l3ZipFS::MountedPathToReal(const char*, char* buffer, uint32_t size) {
    return refusePathMapping("l3ZipFS::MountedPathToReal", buffer, size);
}
uint32_t l3ZipFS::RealPathToMounted(const char*, char* buffer, uint32_t size) {
    return refusePathMapping("l3ZipFS::RealPathToMounted", buffer, size);
}

// --- Flushing -------------------------------------------------------------------------

void l3ZipFS::Flush() {
    flushFailed_ = false;
    if (modified_.empty()) return;
    // The new archive is built in the temporary folder under a free name and
    // then replaces the archive; the process's current folder is not used.
    std::random_device seed;
    std::mt19937 random(seed());
    const std::string folder = platform::tempFolder();
    std::string temp;
    for (int tries = 0; tries < 1000; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "TMP%08X.ZIP", static_cast<unsigned>(random()));
        if (!platform::fileExists(folder + name)) {
            temp = folder + name;
            break;
        }
    }
    auto writer = temp.empty() ? nullptr : std::make_unique<CZipArchive>(temp.c_str());
    if (writer == nullptr || !writer->isOpen()) {
        logInfo("[l3ZipFS::Flush] Couldn't create temporary file.\n");
        flushFailed_ = true;
        return;
    }
    std::vector<Written> written;
    written_ = &written;
    bool ok = FlushRecursively("/", *writer);
    // What the tree does not show goes along unchanged, under its own name.
    for (size_t i = 0; ok && i < hidden_.size(); ++i) {
        ok = carryOver(hidden_[i], hidden_[i].name, *writer);
        written.push_back({Written::kHidden, nullptr, hidden_[i].name});
    }
    written_ = nullptr;
    const bool closed = writer->close();
    writer.reset();
    if (!ok || !closed) {
        logInfo("[l3ZipFS::Flush] The archive %s is left as it was.\r\n", archivePath_.c_str());
        platform::deleteFile(temp);
        flushFailed_ = true;
        return;
    }
    // Copy next to the archive, then rename over it, so the archive is
    // either the old or the new one whatever happens meanwhile. The old
    // reader keeps reading the old file until the new one is in place.
    const std::string sibling = archivePath_ + ".new";
    bool replaced = platform::copyFile(temp, sibling) && std::rename(sibling.c_str(), archivePath_.c_str()) == 0;
    if (!replaced) {
        platform::deleteFile(sibling);
        // Without room beside it the archive is overwritten in place; the
        // old reader cannot follow that.
        reader_.reset();
        replaced = platform::copyFile(temp, archivePath_);
    }
    platform::clearFolderCache();
    if (!replaced) {
        // The temporary archive is the only whole copy now: it stays.
        logInfo("[l3ZipFS::Flush] Couldn't replace %s; the new archive is kept as %s.\r\n", archivePath_.c_str(),
                temp.c_str());
        flushFailed_ = true;
        return;
    }
    platform::deleteFile(temp);
    if (!adoptArchive(written)) flushFailed_ = true;
}

// Opens the archive just written and hands its records to the nodes they
// were written from, in writing order.
bool l3ZipFS::adoptArchive(const std::vector<Written>& written) {
    if (written.empty()) {
        // An archive without entries: nothing left to read from it.
        reader_.reset();
        entries_.clear();
        shadows_.clear();
        hidden_.clear();
        return true;
    }
    auto reader = std::make_unique<CUnzipArchive>(archivePath_.c_str());
    std::unordered_map<const TreeNode*, ZipEntryInfo> entries;
    std::unordered_map<const TreeNode*, std::vector<ZipEntryInfo>> shadows;
    std::vector<ZipEntryInfo> hidden;
    bool ok = reader->isOpen() && reader->entryCount() == static_cast<int64_t>(written.size());
    if (ok) {
        ok = reader->firstEntry();
        for (size_t i = 0; ok && i < written.size(); ++i) {
            ZipEntryInfo info;
            ok = (i == 0 || reader->nextEntry() == 1) && reader->currentEntry(&info) && info.name == written[i].name;
            if (!ok) break;
            switch (written[i].kind) {
                case Written::kArchived: entries[written[i].node] = std::move(info); break;
                case Written::kShadow: shadows[written[i].node].push_back(std::move(info)); break;
                case Written::kHidden: hidden.push_back(std::move(info)); break;
                default: break;
            }
        }
    }
    if (!ok) {
        logInfo("[l3ZipFS::Flush] The new archive %s does not read back.\r\n", archivePath_.c_str());
        return false;
    }
    reader_ = std::move(reader);
    entries_ = std::move(entries);
    shadows_ = std::move(shadows);
    hidden_ = std::move(hidden);
    return true;
}

bool l3ZipFS::carryOver(const ZipEntryInfo& entry, const std::string& name, CZipArchive& writer) {
    const char* why = nullptr;
    int method = 0;
    int level = 0;
    if (entry.flags & 1)
        why = "is encrypted";
    else if (entry.packedSizeUncertain)
        why = "has a stored size that cannot be told";
    else if (reader_ == nullptr || !reader_->openEntryAt(entry.position, true, &method, &level))
        why = "cannot be read from the archive";
    if (why != nullptr) {
        logInfo("[l3ZipFS::FlushRecursively] entry <%s> %s.\r\n", entry.name.c_str(), why);
        return false;
    }
    const bool zip64 = entry.size >= 0xFFFFFFFFu || entry.packedSize >= 0xFFFFFFFFu;
    if (!writer.openRawEntry(name.c_str(), method, level, zip64)) {
        reader_->closeEntry();
        logInfo("[l3ZipFS::FlushRecursively] Open file in ZIP archive failed.\n");
        return false;
    }
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(kCarryBlock, entry.packedSize)));
    uint64_t left = entry.packedSize;
    bool ok = true;
    while (ok && left > 0) {
        const int32_t got = reader_->read(buffer.data(), static_cast<uint32_t>(std::min<uint64_t>(left, buffer.size())));
        ok = got > 0 && writer.write(buffer.data(), static_cast<uint32_t>(got));
        if (ok) left -= static_cast<uint64_t>(got);
    }
    reader_->closeEntry();
    if (!writer.closeRawEntry(entry.size, entry.crc)) ok = false;
    if (!ok) logInfo("[l3ZipFS::FlushRecursively] entry <%s> cannot be read from the archive.\r\n", entry.name.c_str());
    return ok;
}

bool l3ZipFS::FlushRecursively(const std::string& folder, CZipArchive& writer) {
    const std::string base = completePath(folder.c_str());
    const TreeNode* dir = findNode(base);
    if (dir == nullptr || dir->kind != TreeNode::kDirectory) return false;
    const std::string prefix = base == "/" ? std::string() : base.substr(1) + "/";
    for (const TreeNode* child = dir->firstChild; child != nullptr; child = child->next) {
        if (child->dotEntry) continue;
        const std::string entry = prefix + child->name;
        if (child->kind == TreeNode::kDirectory) {
            if (!writer.openEntry((entry + "/").c_str()) || !writer.closeEntry()) {
                logInfo("[l3ZipFS::FlushRecursively] Open file in ZIP archive failed.\n");
                return false;
            }
            written_->push_back({Written::kFolder, child, entry + "/"});
            if (!FlushRecursively("/" + entry, writer)) return false;
            continue;
        }
        if (const ZipEntryInfo* archivedEntry = archived(child)) {
            // Earlier entries of the same name first, so the file stays the later one.
            if (auto shadowed = shadows_.find(child); shadowed != shadows_.end()) {
                for (const ZipEntryInfo& shadow : shadowed->second) {
                    if (!carryOver(shadow, entry, writer)) return false;
                    written_->push_back({Written::kShadow, child, entry});
                }
            }
            if (!carryOver(*archivedEntry, entry, writer)) return false;
            written_->push_back({Written::kArchived, child, entry});
            continue;
        }
        if (!writer.openEntry(entry.c_str())) {
            logInfo("[l3ZipFS::FlushRecursively] Open file in ZIP archive failed.\n");
            return false;
        }
        // A file open for writing is taken as its writer has it now.
        std::vector<char> open;
        const bool isOpen = openFileContents(child, &open);
        const char* bytes = isOpen ? open.data() : child->data.data();
        const size_t length = isOpen ? open.size() : std::min<size_t>(child->length, child->data.size());
        const bool ok = length == 0 || writer.write(bytes, static_cast<uint32_t>(length));
        if (!writer.closeEntry() || !ok) {
            logInfo("[l3ZipFS::FlushRecursively] %s cannot be written into the archive.\r\n", entry.c_str());
            return false;
        }
        written_->push_back({Written::kMemory, child, entry});
    }
    return true;
}

}  // namespace vexel::kernel
