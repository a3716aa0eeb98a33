// The pack file system: directory loading, shared entry data and handles.
#include "vfs/RvpFS.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/ResLoader.h"

namespace vexel::kernel {

namespace {

// Every pack shares this: it serialises zlib. Pack reads are positional
// (they move no shared file position), so they need no lock.
LockCS& inflateLock() {
    // A function-local static is built on first use, and the language makes that first use
    // thread-safe.
    static LockCS lock;
    return lock;
}

// Builds the little-endian value from its highest byte down, so host byte order and alignment do
// not matter: 01 02 00 00 gives 513. The unsigned cast keeps bytes from 0x80 up from being
// sign-extended into the higher ones.
uint32_t readU32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}
uint64_t readU64(const char* p) { return uint64_t(readU32(p + 4)) << 32 | readU32(p); }

// Folds only A to Z and leaves other bytes alone, whatever the locale. Stored names and looked-up
// paths must go through the same folding, or Open would miss entries.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lowerAscii(c);
    return text;
}

// A stored name the tree can hold: "/"-rooted, no "." or ".." part, no zero
// byte. "\" counts as a separator for the part test.
bool usableName(std::string_view name) {
    if (name.empty() || name[0] != '/' || name.find('\0') != std::string_view::npos) return false;
    size_t start = 1;
    // Empty parts pass here, which lets folder names ending in "/" through. "/a\..\b" is refused,
    // because its middle part is "..".
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

// zlib cannot expand beyond about 1032:1; a bigger claim is a broken entry.
bool plausibleSizes(uint8_t compressed, uint32_t stored, uint32_t unpacked) {
    if (unpacked > kRvpMaxUnpacked) return false;
    // Plain entries need equal sizes because loadHandle reads storedSize bytes and then hands out
    // unpackedSize of them. For compressed ones, 100 stored bytes may claim up to 100 * 1032 + 64
    // = 103264.
    if (!compressed) return stored == unpacked;
    return stored > 0 && unpacked <= uint64_t(stored) * 1032 + 64;
}

}  // namespace

// One open handle: where it reads and what it reads from. A binary handle
// of a plain entry reads the pack at `offset` straight into the caller's
// buffer; the others read the entry's shared bytes or their text copy.
struct CRvpFs::Handle {
    std::unique_ptr<l3File> file;
    // Points into the entry map, as entry does. Both stay good because entries are added only
    // while the pack is being loaded.
    const std::string_view* key = nullptr;  // the entry map's key (zero-terminated)
    Entry* entry = nullptr;
    uint32_t flags = 0;
    int32_t position = 0;
    // Set by Open for a plain entry opened without kOpenText. Such a handle never calls loadHandle
    // and so holds no reference on the entry.
    bool direct = false;
    const char* data = nullptr;  // the entry's shared bytes or the text copy
    uint32_t capacity = 0;
    // The unpacked size until the first read. For a text handle it then drops to the length
    // without the removed "\r" bytes.
    uint32_t size = 0;
    // Also means that this handle counts once in entry->references, which Close relies on when it
    // gives the reference back.
    bool loaded = false;
    std::vector<char> textCopy;
};

bool GetHeadInfo(platform::HostFile& file, RvpHeaderV1* header) {
    // The full version 1 size is read whatever the version, so a file shorter than that is refused
    // even if it is marked version 0.
    char raw[sizeof(RvpHeaderV1)];
    if (!file.seek(0, platform::SeekOrigin::Begin) || file.read(raw, sizeof raw) != sizeof raw) {
        logInfo("[GetHeadInfo]pack head flag not RVP\r\n");
        return false;
    }
    if (std::memcmp(raw, "HAL", 3) != 0) {
        logInfo("[GetHeadInfo]pack head flag not RVP\r\n");
        return false;
    }
    // Fields are decoded one by one because the two layouts differ: the directory offset at byte 8
    // takes 4 bytes in version 0 and 8 in version 1, which moves the directory size from byte 12
    // to byte 16.
    std::memcpy(header->magic, raw, 3);
    header->unused = static_cast<uint8_t>(raw[3]);
    header->version = readU32(raw + 4);
    header->reserved = 0;
    if (header->version == 0) {
        // An offset with its top bit set turns negative here, and load refuses negative offsets.
        header->directoryOffset = static_cast<int32_t>(readU32(raw + 8));
        header->directorySize = readU32(raw + 12);
        logInfo("pack version = 0\r\n");
        return true;
    }
    if (header->version == 1) {
        header->directoryOffset = static_cast<int64_t>(readU64(raw + 8));
        header->directorySize = readU32(raw + 16);
        header->reserved = readU32(raw + 20);
        logInfo("pack version = 1\r\n");
        return true;
    }
    logInfo("[GetHeadInfo]No such rvp version: %d!\r\n", static_cast<int32_t>(header->version));
    return false;
}

// --- Loading --------------------------------------------------------------------------

CRvpFs::CRvpFs(const char* hostPath) { load(hostPath); }

// The handles are moved out under the lock and freed outside it. They point into the entries, so
// they go first. Every l3File still open is destroyed here, and its pointer must not be used
// afterwards.
CRvpFs::~CRvpFs() {
    std::vector<std::unique_ptr<Handle>> open;
    {
        LockGuard guard(handleLock_);
        open.swap(handles_);
    }
    open.clear();
    entries_.clear();
}

// Runs from the constructor and reports each failure by throwing, so a pack that cannot be read
// never becomes an object. The order matters: header, then directory bounds, then directory bytes,
// then entries, each step relying on values the one before has checked.
void CRvpFs::load(const char* hostPath) {
    if (hostPath == nullptr) throw std::runtime_error("pack: no path");
    const std::string path = platform::resolvePath(hostPath);
    pack_ = platform::HostFile::openMode(path, "rb+");
    // A file that cannot be opened for update, such as a write-protected one, can still be used,
    // since this class only reads from it.
    if (!pack_) pack_ = platform::HostFile::openMode(path, "rb");
    if (!pack_) {
        logInfo("can't open file %s", path.c_str());
        throw std::runtime_error("pack: cannot open");
    }
    RvpHeaderV1 header{};
    if (!GetHeadInfo(*pack_, &header)) {
        logInfo("[VFSAttachPack::load]load <packfile> failed, invalid head.\r\n");
        throw std::runtime_error("pack: invalid head");
    }
    const int64_t fileSize = pack_->size();
    // The negative test comes first because the cast would turn a negative offset into a huge one.
    // The 64-bit sum cannot wrap. In a file of 1000 bytes, a directory at 900 may take 100 bytes
    // but not 101. This also bounds the buffer allocated next.
    if (fileSize < 0 || header.directoryOffset < 0 ||
        static_cast<uint64_t>(header.directoryOffset) + header.directorySize > static_cast<uint64_t>(fileSize)) {
        logInfo("[VFSAttachPack::load]load <packfile> failed, the directory lies outside the file.\r\n");
        throw std::runtime_error("pack: bad directory");
    }
    std::vector<char> directory(header.directorySize);
    if (pack_->readAt(static_cast<uint64_t>(header.directoryOffset), directory.data(), directory.size()) !=
        directory.size()) {
        logInfo("[VFSAttachPack::load]load <packfile> failed, the directory cannot be read.\r\n");
        throw std::runtime_error("pack: short directory");
    }
    if (!parseDirectory(directory, header.version, static_cast<uint64_t>(fileSize))) {
        logInfo("[VFSAttachPack::load]load <packfile> failed, broken directory.\r\n");
        throw std::runtime_error("pack: broken directory");
    }
}

// Each record is a u32 name length n, n name bytes, one compressed flag, the offset (4 or 8
// bytes), then the u32 stored and unpacked sizes. That makes 17 + n bytes in version 0 and 21 + n
// in version 1. A record that does not fit makes the whole pack fail, since the next one cannot be
// found. A bad name or bad sizes drop just that entry. An empty directory gives an empty pack.
bool CRvpFs::parseDirectory(const std::vector<char>& directory, uint32_t version, uint64_t fileSize) {
    const size_t offsetBytes = version == 0 ? 4 : 8;
    std::string treePath;
    // About one entry per 40 bytes of directory (a 20-byte name): a guess that
    // spares most rehashing of the map.
    entries_.reserve(directory.size() / 40);
    // One block holds all lower-cased names, and the map's keys are views into it. It must not be
    // reallocated or freed while entries_ is in use.
    names_.reset(new char[directory.size() + 1]);
    namesUsed_ = 0;
    size_t at = 0;
    while (at < directory.size()) {
        const size_t left = directory.size() - at;
        if (left < 4) return false;
        const uint32_t nameLength = readU32(&directory[at]);
        // left is at least 4 by now, so left - 4 cannot wrap. The 1 stands for the compressed
        // flag.
        if (nameLength > kRvpMaxNameLength || left - 4 < nameLength + 1 + offsetBytes + 8) return false;
        at += 4;
        // A view into the directory buffer, which load frees when it returns. addEntry therefore
        // copies the name.
        const std::string_view name(&directory[at], nameLength);
        at += nameLength;
        Entry entry;
        entry.compressed = static_cast<uint8_t>(directory[at++]);
        entry.offset = version == 0 ? static_cast<int32_t>(readU32(&directory[at]))
                                    : static_cast<int64_t>(readU64(&directory[at]));
        at += offsetBytes;
        entry.storedSize = readU32(&directory[at]);
        entry.unpackedSize = readU32(&directory[at + 4]);
        at += 8;
        // A name ending in "/" is a folder. It has no data to read, so its offset and sizes are
        // not checked.
        const bool folder = !name.empty() && name.back() == '/';
        if (!usableName(name)) {
            logInfo("[VFSAttachPack::load]entry <%.*s> left out: bad name.\r\n", static_cast<int>(name.size()),
                    name.data());
            continue;
        }
        if (!folder && (entry.offset < 0 || uint64_t(entry.offset) + entry.storedSize > fileSize ||
                        !plausibleSizes(entry.compressed, entry.storedSize, entry.unpackedSize))) {
            logInfo("[VFSAttachPack::load]entry <%.*s> left out: its data do not fit the pack.\r\n",
                    static_cast<int>(name.size()), name.data());
            continue;
        }
        addEntry(name, entry, &treePath);
    }
    return true;
}

// treePath: scratch space kept by the caller across entries.
void CRvpFs::addEntry(std::string_view storedName, const Entry& fields, std::string* treePath) {
    // Every name with its zero fits: each entry takes more directory bytes.
    char* name = names_.get() + namesUsed_;
    // The name is written at the free end of the block before the map is asked, because the key
    // must be a view of lasting bytes.
    for (size_t i = 0; i < storedName.size(); ++i) name[i] = lowerAscii(storedName[i]);
    name[storedName.size()] = '\0';
    auto [it, added] = entries_.try_emplace(std::string_view(name, storedName.size()));
    // A repeated name does not advance the mark, so the next name overwrites the spare copy. The
    // existing key stays and its fields are replaced below: the last record of a name wins.
    if (added) namesUsed_ += storedName.size() + 1;
    Entry& stored = it->second;
    stored.compressed = fields.compressed;
    stored.offset = fields.offset;
    stored.storedSize = fields.storedSize;
    stored.unpackedSize = fields.unpackedSize;
    stored.shared.reset();
    stored.references = 0;
    // Entries share a fixed set of locks, picked by the map's size at the time of adding. Two
    // entries may get the same lock, so code holding one entry's lock must not take another's.
    stored.lock = &entryLocks_[entries_.size() % entryLocks_.size()];

    treePath->assign(it->first);
    // Only the tree gets the changed spelling. The map key keeps the stored one, apart from case.
    std::replace(treePath->begin(), treePath->end(), '\\', '/');
    // Path normalisation drops trailing blanks; the tree names the entry so.
    while (treePath->size() > 1 && (treePath->back() == ' ' || treePath->back() == '\t')) treePath->pop_back();
    TreeNode* node = addArchiveEntry(*treePath, stored.unpackedSize);
    // Stays null for folders, and Open refuses an entry without a node.
    stored.node = node != nullptr && node->kind == TreeNode::kFile ? node : nullptr;
}

// --- Refused operations ---------------------------------------------------------------

bool CRvpFs::CreateDirectory(const char* path) { return l3AbstractFS::CreateDirectory(path); }
bool CRvpFs::Remove(const char*) { return false; }
int32_t CRvpFs::RemoveAll(const char*) { return 0; }
bool CRvpFs::Rename(const char*, const char*) { return false; }
int32_t CRvpFs::Write(l3File* file, const void* data, int32_t length) {
    // A file of another system goes to its owner, as in Read, Close, Tell, Seek and GetSize. For
    // this pack's own files, nothing is written and the count is 0.
    if (file != nullptr && file->GetOwner() != this) return file->GetOwner()->Write(file, data, length);
    return 0;
}

bool CRvpFs::MountVFS(const char*, uint8_t, const char*) { return refuseMounting("CRvpFs::MountVFS"); }
bool CRvpFs::UnmountVFS(const char*) { return refuseMounting("CRvpFs::UnmountVFS"); }
uint32_t CRvpFs::MountedPathToReal(const char*, char* buffer, uint32_t size) {
    return refusePathMapping("CRvpFs::MountedPathToReal", buffer, size);
}
uint32_t CRvpFs::RealPathToMounted(const char*, char* buffer, uint32_t size) {
    return refusePathMapping("CRvpFs::RealPathToMounted", buffer, size);
}

// --- Handles --------------------------------------------------------------------------

l3File* CRvpFs::Open(const char* path, uint32_t flags) {
    if (path == nullptr || path[0] == '\0') return nullptr;
    const std::string_view text(path);
    // Blanks around the last path part are dropped and the rest is lower-cased: "/Data/ Foo.TXT "
    // is looked up as "/data/foo.txt".
    const size_t cut = text.rfind('/') + 1;  // 0 without a "/"
    std::string_view name = text.substr(cut);
    // For a part made of blanks only, find_first_not_of returns npos. The min then removes just
    // what is there, and the name ends up empty.
    name.remove_prefix(std::min(name.size(), name.find_first_not_of(' ')));
    name = name.substr(0, name.find_last_not_of(' ') + 1);
    std::string key;
    key.reserve(cut + name.size());
    key.append(text.substr(0, cut)).append(name);
    for (char& c : key) c = lowerAscii(c);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    // Reached only for names the pack holds; an unknown name has already returned null without a
    // log line.
    if (flags & kOpenWrite) {
        logInfo("[CRvpFs::Open]open <%s>(mode:%d) failed, can't wirte to rvp \r\n", key.c_str(),
                static_cast<int32_t>(flags));
        return nullptr;
    }
    TreeNode* node = it->second.node;
    if (node == nullptr) return nullptr;
    auto handle = std::make_unique<Handle>();
    handle->file = std::make_unique<l3File>(this);
    handle->file->SetName(node->name.c_str());
    handle->file->SetDirectory(fullPath(node->parent).c_str());
    handle->file->SetPath(key);
    handle->file->SetFlags(flags);
    // The key's bytes end in a zero inside names_, which lets the log calls print key->data() with
    // %s.
    handle->key = &it->first;
    handle->entry = &it->second;
    handle->flags = flags;
    handle->capacity = handle->size = it->second.unpackedSize;
    // Stored bytes can go straight to the caller only when they need neither inflating nor "\r\n"
    // conversion. No entry data is read here, so a damaged entry still opens and fails at its
    // first Read.
    handle->direct = !it->second.compressed && !(flags & kOpenText);
    l3File* file = handle->file.get();
    // The list owns the handle and its l3File. The returned pointer is good until Close or the
    // destructor.
    LockGuard guard(handleLock_);
    handles_.push_back(std::move(handle));
    return file;
}

// Compares addresses in a linear search over the open handles. The lock is released on return, so
// the handle must not be closed while another thread still uses the result.
CRvpFs::Handle* CRvpFs::findHandle(l3File* file) {
    LockGuard guard(handleLock_);
    for (const auto& h : handles_)
        if (h->file.get() == file) return h.get();
    return nullptr;
}

// Gives the handle its bytes at the first read. The first handle of an entry reads and inflates
// them, and later ones find entry.shared set. The entry's lock is held throughout, so two threads
// cannot load the same entry twice. On failure nothing is kept and no reference is counted, so the
// next Read tries again.
bool CRvpFs::loadHandle(Handle& handle) {
    if (handle.loaded) return true;
    Entry& entry = *handle.entry;
    LockGuard guard(*entry.lock);
    if (!entry.shared) {
        // At least one byte is asked for, so an empty entry still gets a non-null block and counts
        // as loaded.
        std::unique_ptr<char[]> stored(new (std::nothrow) char[std::max<uint32_t>(entry.storedSize, 1)]);
        const bool ok = stored != nullptr && pack_->readAt(static_cast<uint64_t>(entry.offset), stored.get(),
                                                           entry.storedSize) == entry.storedSize;
        if (!ok) {
            logInfo("[CRvpFs::Open]open <%s> failed, read error.\r\n", handle.key->data());
            return false;
        }
        if (entry.compressed) {
            std::unique_ptr<char[]> unpacked(new (std::nothrow) char[std::max<uint32_t>(entry.unpackedSize, 1)]);
            uLongf length = entry.unpackedSize;
            int result = Z_MEM_ERROR;
            if (unpacked) {
                // Taken while the entry's lock is held. Code that needs both must keep this order,
                // or two threads could block each other.
                LockGuard inflating(inflateLock());
                result = uncompress(reinterpret_cast<Bytef*>(unpacked.get()), &length,
                                    reinterpret_cast<const Bytef*>(stored.get()), entry.storedSize);
            }
            // A stream shorter than its recorded size would leave bytes undefined.
            if (result != Z_OK || length != entry.unpackedSize) {
                logInfo("[CRvpFs::Open]open <%s> failed, uncompress error.\r\n", handle.key->data());
                return false;
            }
            entry.shared = std::move(unpacked);
        } else {
            entry.shared = std::move(stored);
        }
    }
    // Each text handle gets its own converted copy, and the shared bytes stay raw for binary
    // handles of the same entry. "a\r\nb" has 4 shared bytes and a text size of 3.
    if (handle.flags & kOpenText) {
        const char* bytes = entry.shared.get();
        handle.textCopy.clear();
        handle.textCopy.reserve(entry.unpackedSize);
        for (uint32_t i = 0; i < entry.unpackedSize; ++i)
            if (!(bytes[i] == '\r' && i + 1 < entry.unpackedSize && bytes[i + 1] == '\n'))
                handle.textCopy.push_back(bytes[i]);
        handle.data = handle.textCopy.data();
        handle.size = static_cast<uint32_t>(handle.textCopy.size());
    } else {
        handle.data = entry.shared.get();
        handle.size = entry.unpackedSize;
    }
    // Text handles count too, although they read from their copy, so Close treats both kinds
    // alike.
    ++entry.references;
    // A seek made before the first read stands (within the loaded size).
    handle.position = std::min<int32_t>(handle.position, static_cast<int32_t>(handle.size));
    handle.capacity = entry.unpackedSize;
    handle.loaded = true;
    return true;
}

int32_t CRvpFs::Read(l3File* file, void* buffer, int32_t length) {
    if (file == nullptr || buffer == nullptr || length <= 0) return 0;
    if (file->GetOwner() != this) return file->GetOwner()->Read(file, buffer, length);
    Handle* handle = findHandle(file);
    if (handle == nullptr) return 0;
    const int64_t available = int64_t(handle->size) - handle->position;
    if (handle->direct) {
        // The clamp gives 0 at the end of the entry: with 10 bytes, position 8 and length 5, 2 are
        // read.
        const size_t n = static_cast<size_t>(std::clamp<int64_t>(available, 0, length));
        if (n == 0) return 0;
        const size_t got =
            pack_->readAt(static_cast<uint64_t>(handle->entry->offset + handle->position), buffer, n);
        if (got != n) logInfo("[CRvpFs::Read]read <%s> failed, read error.\r\n", handle->key->data());
        // After a short read the position moves only past the bytes that arrived, so it matches
        // the returned count.
        handle->position += static_cast<int32_t>(got);
        return static_cast<int32_t>(got);
    }
    // Must come before the count is worked out, since loading can lower both size and position.
    if (!loadHandle(*handle)) return 0;
    const int32_t n = static_cast<int32_t>(std::clamp<int64_t>(int64_t(handle->size) - handle->position, 0, length));
    if (n > 0) std::memcpy(buffer, handle->data + handle->position, static_cast<size_t>(n));
    handle->position += n;
    return n;
}

void CRvpFs::Close(l3File* file) {
    if (file == nullptr) return;
    if (file->GetOwner() != this) {
        file->GetOwner()->Close(file);
        return;
    }
    // Declared outside the block so that the handle outlives the lock. It is taken off the list
    // first, then its reference is dropped under the entry's lock, and the two locks are never
    // held together. The l3File is destroyed with the handle on return.
    std::unique_ptr<Handle> handle;
    {
        LockGuard guard(handleLock_);
        auto it = std::find_if(handles_.begin(), handles_.end(), [&](const auto& h) { return h->file.get() == file; });
        if (it == handles_.end()) return;
        handle = std::move(*it);
        handles_.erase(it);
    }
    // Direct handles and handles never read hold no reference, so there is nothing to give back.
    if (!handle->loaded) return;
    Entry& entry = *handle->entry;
    LockGuard guard(*entry.lock);
    // The last reference frees the shared bytes. A later open of the entry reads, and if needed
    // inflates, them again.
    if (--entry.references <= 0) {
        entry.references = 0;
        entry.shared.reset();
    } else {
        logInfo("%s still ref by %d\r\n", handle->key->data(), entry.references);
    }
}

int32_t CRvpFs::Tell(l3File* file) {
    if (file == nullptr) return -1;
    if (file->GetOwner() != this) return file->GetOwner()->Tell(file);
    Handle* handle = findHandle(file);
    return handle != nullptr ? handle->position : -1;
}

void CRvpFs::Seek(l3File* file, int32_t offset, int32_t origin) {
    if (file == nullptr) return;
    if (file->GetOwner() != this) return file->GetOwner()->Seek(file, offset, origin);
    Handle* handle = findHandle(file);
    if (handle == nullptr) return;
    int64_t base;
    switch (origin) {
        case kSeekSet: base = 0; break;
        case kSeekCur: base = handle->position; break;
        // For a text handle not yet read, this is still the unpacked size; loadHandle corrects the
        // position later.
        case kSeekEnd: base = handle->size; break;
        default: return;
    }
    // The sum is made in 64 bits and held within the data. In a file of 10 bytes, -3 from the end
    // gives 7 and +5 gives 10. An unknown origin leaves the position alone.
    handle->position = static_cast<int32_t>(std::clamp<int64_t>(base + offset, 0, handle->size));
}

int32_t CRvpFs::GetSize(l3File* file) {
    if (file == nullptr) return -1;
    if (file->GetOwner() != this) return file->GetOwner()->GetSize(file);
    Handle* handle = findHandle(file);
    // For a text handle the answer can shrink after the first read, so before that it is only an
    // upper bound.
    return handle != nullptr ? static_cast<int32_t>(handle->size) : -1;
}

bool CRvpFs::IsOpen(const char* path) {
    if (path == nullptr) return false;
    const std::string key = lowered(completePath(path));
    // Compares the text of the keys, so any handle on the entry counts, whatever its flags.
    LockGuard guard(handleLock_);
    for (const auto& h : handles_)
        if (*h->key == key) return true;
    return false;
}

int32_t CRvpFs::GetOpenCount() {
    LockGuard guard(handleLock_);
    // Streams count from OpenStream to CloseStream, loaded or not. During its load a stream also
    // holds a handle and counts twice.
    return static_cast<int32_t>(handles_.size()) + streamCount_;
}

std::vector<std::string> CRvpFs::entryNames() const {
    std::vector<std::string> names;
    for (const auto& [key, entry] : entries_) names.emplace_back(key);
    // Sorting makes the result independent of the map's own order. The names are lower-cased
    // copies and include folder entries.
    std::sort(names.begin(), names.end());
    return names;
}

// The key must already be lower-cased, as it is compared as given. For an unknown key, *references
// is left untouched.
bool CRvpFs::entryLoaded(const std::string& key, int32_t* references) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    LockGuard guard(*it->second.lock);
    if (references != nullptr) *references = it->second.references;
    return it->second.shared != nullptr;
}

// --- Streams --------------------------------------------------------------------------

RvpFileStream::RvpFileStream(CRvpFs* owner, std::string path, uint32_t flags)
    : FileStream(owner), path_(std::move(path)), flags_(flags) {}

// Fills a stream through the ordinary Open, Read and Close, on a queue worker or on the calling
// thread. The handle lives only for this call, and the stream keeps its own copy of the bytes, so
// the entry's shared data can be freed afterwards.
void RvpFileStream::load(void* object) {
    auto* stream = static_cast<RvpFileStream*>(object);
    l3VFS* fs = stream->getOwner();
    if (stream->path_.empty() || fs == nullptr) {
        stream->setFailed();
        return;
    }
    l3File* file = fs->Open(stream->path_.c_str(), stream->flags_);
    if (file == nullptr) {
        stream->setFailed();
        return;
    }
    // For text this is the size before conversion, so the buffer is large enough and got may be
    // smaller. The stream is given got as its length.
    const int32_t size = fs->GetSize(file);
    std::unique_ptr<char[]> bytes(size >= 0 ? new (std::nothrow) char[size_t(size) + 1] : nullptr);
    const int32_t got = bytes ? fs->Read(file, bytes.get(), size) : 0;
    fs->Close(file);
    // Unreadable or undecompressable bytes are a failed load, not an empty file.
    if (!bytes || (size > 0 && got <= 0)) {
        stream->setFailed();
        return;
    }
    stream->setContents(std::move(bytes), static_cast<uint32_t>(got));
}

FileStream* CRvpFs::OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) {
    if (path == nullptr) return nullptr;
    // The path is not looked up here. A name the pack lacks still gets a stream, and the failure
    // shows only when it is loaded.
    auto* stream = new RvpFileStream(this, path, flags);
    stream->SetTextMode((flags & kOpenText) != 0 ? 1 : 0);
    const std::string text = path;
    const size_t cut = text.rfind('/') + 1;
    stream->setName(text.substr(cut).c_str());
    stream->setRealDir(text.substr(0, cut).c_str());
    {
        LockGuard guard(handleLock_);
        ++streamCount_;
    }
    // Without background nothing is read until LoadStream. With it, the load is queued, or runs
    // right here when asynchronous loading is off.
    if (background) {
        if (l3Kernel_IsAsyncLoading())
            stream->queueFill(&RvpFileStream::load, priority);
        else
            RvpFileStream::load(stream);
    }
    return stream;
}

bool CRvpFs::LoadStream(FileStream* stream) {
    auto* own = dynamic_cast<RvpFileStream*>(stream);
    if (own == nullptr || own->getOwner() != this) return false;
    // Comes before the state is looked at, so that a load the queue has already completed is used
    // and not repeated.
    own->stopFilling();
    if (own->getState() == FileStream::kNotLoaded) RvpFileStream::load(own);
    return own->getState() == FileStream::kLoaded;
}

void CRvpFs::CloseStream(FileStream* stream) {
    auto* own = dynamic_cast<RvpFileStream*>(stream);
    // Streams of another owner are ignored, not forwarded as Close does with files.
    if (own == nullptr || own->getOwner() != this) return;
    // The queued load holds a bare pointer to the stream, so it must be stopped before the delete.
    own->stopFilling();
    delete own;
    LockGuard guard(handleLock_);
    --streamCount_;
}

}  // namespace vexel::kernel
