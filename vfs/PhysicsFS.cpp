/*
 * Gives access to the host's own files and folders through the kernel's file system interface.
 * Path and folder calls go mostly straight to the l3Kernel_Sys functions. Open pairs a host file
 * with an l3File in one record, and reads, writes and seeks later find the host file by looking up
 * that l3File pointer in openFiles_ under lock_. Streams are kept apart from these records: they
 * are only counted here, and each must come back through CloseStream of the file system that
 * opened it. Folder searches live in their own slot list, addressed by number.
 */
#include "vfs/PhysicsFS.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"
#include "vfs/ResLoader.h"
#include "vfs/SysUtil.h"
#include "vfs/TextOut.h"

namespace vexel::kernel {

namespace {

// Keeps only the low 32 bits to fit the %08X in the log line: 0x7FF612345678 prints as 0x12345678.
// Not usable as an address.
unsigned physicsBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The l3File is the key callers hold, and the host file does the work. Members are destroyed in
// reverse order, so the l3File goes while its host file still exists. Both sit on the heap, so
// moving a record does not change their addresses.
struct l3PhysicsFS::OpenRecord {
    std::unique_ptr<platform::HostFile> host;
    std::unique_ptr<l3File> file;
};

l3PhysicsFS::l3PhysicsFS() = default;

l3PhysicsFS::~l3PhysicsFS() {
    // Ends searches whose callers never called FindClose. Clearing openFiles_ then destroys files
    // still open, and l3File pointers handed out earlier become invalid.
    for (auto& find : finds_)
        if (find) l3Kernel_SysFindClose(find.get());
    LockGuard guard(lock_);
    openFiles_.clear();
}

int32_t l3PhysicsFS::GetType() { return kMountHostFolder; }

// The qualified name selects the free function; without it this method would call itself.
std::string l3PhysicsFS::completeHostPath(const char* path) { return vexel::kernel::completeHostPath(path); }

// --- Enumeration -------------------------------------------------------------------

const char* l3PhysicsFS::FindFirst(const char* path, int32_t* handle) {
    // Cleared first, so a failed search leaves 0, which FindNext and FindClose refuse as a handle.
    if (handle != nullptr) *handle = 0;
    if (path == nullptr || handle == nullptr) return nullptr;
    auto record = std::make_unique<l3SysFind>();
    // The search runs before a slot is taken, so finding nothing leaves the list unchanged.
    const char* name = l3Kernel_SysFindFirstFile(path, record.get());
    if (name == nullptr) return nullptr;
    // Slots emptied by FindClose are used again. The handle is the index plus one: with slots 0
    // and 2 busy and slot 1 empty, the new search gets handle 2.
    auto slot = std::find(finds_.begin(), finds_.end(), nullptr);
    if (slot == finds_.end()) slot = finds_.insert(finds_.end(), nullptr);
    *slot = std::move(record);
    *handle = static_cast<int32_t>(slot - finds_.begin() + 1);
    return name;
}

const char* l3PhysicsFS::FindNext(int32_t handle) {
    // Refuses handles that are zero, negative, past the list or already closed.
    if (handle <= 0 || static_cast<size_t>(handle) > finds_.size() || !finds_[handle - 1]) return nullptr;
    return l3Kernel_SysFindNextFile(finds_[handle - 1].get());
}

void l3PhysicsFS::FindClose(int32_t handle) {
    if (handle <= 0 || static_cast<size_t>(handle) > finds_.size() || !finds_[handle - 1]) return;
    l3Kernel_SysFindClose(finds_[handle - 1].get());
    // The slot is emptied, not erased, because erasing would shift the later searches and make
    // their handles point to the wrong ones.
    finds_[handle - 1].reset();
}

// --- Folders and files on the host -------------------------------------------------

bool l3PhysicsFS::Exists(const char* path) { return l3Kernel_SysExists(path); }
bool l3PhysicsFS::IsDirectory(const char* path) { return l3Kernel_SysIsDirectory(path); }
bool l3PhysicsFS::IsEmpty(const char* path) { return l3Kernel_SysIsEmpty(path); }
bool l3PhysicsFS::CreateDirectory(const char* path) { return l3Kernel_SysCreateDirectory(path); }

bool l3PhysicsFS::ForceCreateDir(const char*) {
    logInfo("[l3PhysicsFS::ForceCreateDir] Not implement.\n");
    return false;
}

bool l3PhysicsFS::Remove(const char* path) { return l3Kernel_SysRemove(path); }
int32_t l3PhysicsFS::RemoveAll(const char* path) { return l3Kernel_SysRemoveAll(path); }

bool l3PhysicsFS::Rename(const char* path, const char* newName) {
    if (path == nullptr || newName == nullptr) return false;
    // A name, not a path: the entry stays in its folder.
    const std::string_view name(newName);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
        return false;
    char directory[260];
    char target[260];
    // An ExtractPath result other than 0 counts as failure. A path without a folder part is
    // refused too.
    if (l3Kernel_SysExtractPath(path, directory, sizeof directory) != 0 || directory[0] == '\0') return false;
    // Called without a buffer, MergePath only reports the size needed. Anything above 260 is
    // refused before the second call writes, so a cut-off path never reaches the rename.
    if (l3Kernel_SysMergePath(directory, newName, nullptr, 0) > sizeof target) return false;
    l3Kernel_SysMergePath(directory, newName, target, sizeof target);
    return l3Kernel_SysRename(path, target);
}

bool l3PhysicsFS::CopyFile(const char* source, const char* destination) {
    return l3Kernel_SysCopyFile(source, destination);
}

bool l3PhysicsFS::DeepCopy(const char* source, const char* destination, bool recurse) {
    return l3Kernel_SysDeepCopy(source, destination, recurse);
}

uint32_t l3PhysicsFS::GetTempDirectory(char* buffer, uint32_t size) { return l3Kernel_SysGetTempPath(buffer, size); }

// Returns the first unused name, starting at tmp00000000 in the temp folder. The file is not
// created, so a second call gives the same name until someone creates it. If all 100000000 names
// are taken, the result is empty text.
uint32_t l3PhysicsFS::GetTempFileName(char* buffer, uint32_t size) {
    const std::string temp = platform::tempFolder();
    char name[16];
    for (int32_t counter = 0; counter <= 99999999; ++counter) {
        // Eight digits are enough for the largest counter: 3 letters, 8 digits and the zero make
        // 12 of the 16 bytes.
        std::snprintf(name, sizeof name, "tmp%08d", counter);
        // The first call measures, the second writes into a string of that size, and the resize
        // below cuts it at the first zero byte so no padding stays in the path.
        std::string path(MergePath(temp.c_str(), name, nullptr, 0), '\0');
        MergePath(temp.c_str(), name, path.data(), static_cast<uint32_t>(path.size()));
        path.resize(std::strlen(path.c_str()));
        if (!Exists(path.c_str())) return writeTextOut(path, buffer, size);
    }
    return writeTextOut("", buffer, size);
}

uint32_t l3PhysicsFS::GetCurrentDirectory(char* buffer, uint32_t size) {
    return l3Kernel_SysGetCurrentDir(buffer, size);
}

bool l3PhysicsFS::SetCurrentDirectory(const char* path) { return l3Kernel_SysSetCurrentDir(path); }

int32_t l3PhysicsFS::CompletePath(const char* path, char* buffer, uint32_t size) {
    return l3Kernel_SysCompletePath(path, buffer, size);
}

bool l3PhysicsFS::IsAbsolutePath(const char* path) { return l3Kernel_SysIsAbsolutePath(path); }
bool l3PhysicsFS::IsRootedPath(const char* path) { return l3Kernel_SysIsRootedPath(path); }

// True only when the parent is an existing directory and the child's completed path lies below it.
// The child itself need not exist, and case is ignored.
bool l3PhysicsFS::IsParentOf(const char* parent, const char* child) {
    if (parent == nullptr || child == nullptr) {
        logInfo("[l3PhysicsFS::IsParentOf] Invalid arguments: 0x%08X, 0x%08X.\n", physicsBits(parent),
                physicsBits(child));
        return false;
    }
    std::string prefix = completeHostPath(parent);
    if (prefix.empty() || !l3Kernel_SysIsDirectory(prefix.c_str())) return false;
    // The slash makes the match end at a folder border. With "/data/a/" as prefix, "/data/a/x"
    // matches but "/data/ab/x" does not, and "/data/a" itself is too short to count as its own
    // child.
    if (prefix.back() != '/') prefix += '/';
    const std::string text = completeHostPath(child);
    return text.size() > prefix.size() && startsWithNoCase(text, prefix);
}

uint32_t l3PhysicsFS::ExtractPath(const char* path, char* buffer, uint32_t size) {
    return l3Kernel_SysExtractPath(path, buffer, size);
}

uint32_t l3PhysicsFS::ExtractName(const char* path, char* buffer, uint32_t size) {
    return l3Kernel_SysExtractName(path, buffer, size);
}

// Passing a null buffer with size 0 asks only for the size needed, as Rename and GetTempFileName
// do.
uint32_t l3PhysicsFS::MergePath(const char* directory, const char* name, char* buffer, uint32_t size) {
    return l3Kernel_SysMergePath(directory, name, buffer, size);
}

// --- Mounting is the main file system's business -----------------------------------

bool l3PhysicsFS::MountVFS(const char*, uint8_t, const char*) {
    logInfo("[l3PhysicsFS::MountVFS] Not support.\n");
    return false;
}

bool l3PhysicsFS::UnmountVFS(const char*) {
    logInfo("[l3PhysicsFS::UnmountVFS] Not support.\n");
    return false;
}

uint32_t l3PhysicsFS::MountedPathToReal(const char*, char* buffer, uint32_t size) {
    logInfo("[l3PhysicsFS::MountedPathToReal] Physics file system does not support mounting.\n");
    // Leaves a terminated empty string, so a caller that ignores the return value does not read
    // old bytes.
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

uint32_t l3PhysicsFS::RealPathToMounted(const char*, char* buffer, uint32_t size) {
    logInfo("[l3PhysicsFS::RealPathToMounted] Physics file system does not support mounting.\n");
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return 0;
}

void l3PhysicsFS::Flush() {}

// --- Open files --------------------------------------------------------------------

const char* l3PhysicsFS::openMode(uint32_t flags) {
    // The order of the tests matters. Append wins over the other flags, and read with write must
    // be tested before either alone, since each single test would match it too. For read and
    // write, update picks "r+", which keeps the contents, while "w+" empties the file. Write with
    // update but no read gives "wb" here, and Open changes that for existing files. Flags without
    // read, write or append give null.
    const bool text = (flags & kOpenText) != 0;
    if (flags & kOpenAppend) return text ? "a+t" : "a+b";
    if ((flags & kOpenWrite) && (flags & kOpenRead)) {
        if (flags & kOpenUpdate) return text ? "r+t" : "r+b";
        return text ? "w+t" : "w+b";
    }
    if (flags & kOpenWrite) return text ? "wt" : "wb";
    if (flags & kOpenRead) return text ? "rt" : "rb";
    return nullptr;
}

// The returned l3File belongs to its record here; callers give it back through Close and must not
// delete it. Null means a null or empty path, flags without a mode, or a host file that did not
// open.
l3File* l3PhysicsFS::Open(const char* path, uint32_t flags) {
    if (path == nullptr) return nullptr;
    const char* mode = openMode(flags);
    if (mode == nullptr) {
        logInfo("[l3PhysicsFS::Open] Invalid open mode: %d.\n", static_cast<int>(flags));
        return nullptr;
    }
    const std::string full = completeHostPath(path);
    // Folders are refused by the host file itself, which looks at what it
    // opened (a separate test first would walk the path once more).
    if (full.empty()) return nullptr;
    // Writing with update keeps what the file holds; only a new file is made
    // empty.
    if ((flags & (kOpenWrite | kOpenRead | kOpenAppend | kOpenUpdate)) == (kOpenWrite | kOpenUpdate) &&
        platform::fileExists(full))
        mode = (flags & kOpenText) ? "r+t" : "r+b";
    auto host = platform::HostFile::openMode(full, mode);
    if (!host) return nullptr;
    auto record = std::make_unique<OpenRecord>();
    record->host = std::move(host);
    record->file = std::make_unique<l3File>(this);
    char text[260];
    ExtractName(full.c_str(), text, sizeof text);
    record->file->SetName(text);
    ExtractPath(full.c_str(), text, sizeof text);
    record->file->SetDirectory(text);
    record->file->SetFlags(flags);
    record->file->SetPath(full);
    // Taken before the record moves into the list, because the local pointer is empty afterwards.
    l3File* file = record->file.get();
    // Only the list and the count need the lock. The host file was opened before it, so a slow
    // open does not hold up lookups for other files.
    LockGuard guard(lock_);
    auto slot = std::find(openFiles_.begin(), openFiles_.end(), nullptr);
    if (slot == openFiles_.end())
        openFiles_.push_back(std::move(record));
    else
        *slot = std::move(record);
    ++openCount_;
    return file;
}

void l3PhysicsFS::Close(l3File* file) {
    if (file == nullptr) return;
    // Declared outside the locked block so that the record, and with it the host file, is
    // destroyed after the lock is released.
    std::unique_ptr<OpenRecord> record;
    {
        LockGuard guard(lock_);
        // The pointer is only compared, not followed, so a file that is not in the list is ignored
        // and the count stays right.
        auto it = std::find_if(openFiles_.begin(), openFiles_.end(),
                               [&](const auto& r) { return r && r->file.get() == file; });
        if (it == openFiles_.end()) return;
        record = std::move(*it);
        openFiles_.erase(it);
        --openCount_;
    }
}

// The lock covers the lookup only. The caller uses the returned pointer after it is released, so a
// file must not be closed on one thread while another still reads or writes it.
platform::HostFile* l3PhysicsFS::hostFileOf(l3File* file) {
    if (file == nullptr) return nullptr;
    LockGuard guard(lock_);
    for (const auto& record : openFiles_)
        if (record && record->file.get() == file) return record->host.get();
    return nullptr;
}

int32_t l3PhysicsFS::Read(l3File* file, void* buffer, int32_t length) {
    platform::HostFile* host = hostFileOf(file);
    if (host == nullptr || buffer == nullptr || length <= 0) return 0;
    return static_cast<int32_t>(host->read(buffer, static_cast<size_t>(length)));
}

int32_t l3PhysicsFS::Write(l3File* file, const void* data, int32_t length) {
    platform::HostFile* host = hostFileOf(file);
    if (host == nullptr || data == nullptr || length <= 0) return 0;
    // All or nothing: a write the host reports as failed returns 0, even if some bytes got
    // through.
    return host->write(data, static_cast<size_t>(length)) ? length : 0;
}

int32_t l3PhysicsFS::Tell(l3File* file) {
    platform::HostFile* host = hostFileOf(file);
    if (host == nullptr) return 0;
    const int64_t position = host->tell();
    // Positions that do not fit the signed 32-bit result become -1: at 3221225472 bytes, above the
    // limit of 2147483647, the caller gets -1. A file that is not open gives 0 instead.
    return position >= 0 && position <= INT32_MAX ? static_cast<int32_t>(position) : -1;
}

void l3PhysicsFS::Seek(l3File* file, int32_t offset, int32_t origin) {
    platform::HostFile* host = hostFileOf(file);
    if (host == nullptr) return;
    // An unknown origin leaves the position where it is.
    switch (origin) {
        case kSeekSet: host->seek(offset, platform::SeekOrigin::Begin); break;
        case kSeekCur: host->seek(offset, platform::SeekOrigin::Current); break;
        case kSeekEnd: host->seek(offset, platform::SeekOrigin::End); break;
        default: break;
    }
}

int32_t l3PhysicsFS::GetSize(l3File* file) {
    platform::HostFile* host = hostFileOf(file);
    if (host == nullptr) return 0;
    const int64_t size = host->size();
    // Same limit as in Tell: a size beyond 2147483647 is reported as -1, not cut to a wrong
    // number.
    return size >= 0 && size <= INT32_MAX ? static_cast<int32_t>(size) : -1;
}

// Looks only at files from Open; streams are not in this list. The final comparison respects case.
bool l3PhysicsFS::IsOpen(const char* path) {
    if (path == nullptr) return false;
    const std::string full = completeHostPath(path);
    if (full.empty()) return false;
    LockGuard guard(lock_);
    for (const auto& record : openFiles_) {
        if (!record) continue;
        // Open filled the directory and the name from 260-byte buffers, so twice that size holds
        // both.
        char merged[520];
        MergePath(record->file->GetDirectory(), record->file->GetName(), merged, sizeof merged);
        if (completeHostPath(merged) == full) return true;
    }
    return false;
}

// Open streams count too: unmounting must wait until they are closed.
int32_t l3PhysicsFS::GetOpenCount() { return openCount_ + streamCount_; }

// --- Streams -----------------------------------------------------------------------

// Opening never fails: a file that cannot be read shows as state 2 once the
// stream is filled.
FileStream* l3PhysicsFS::OpenStream(const char* path, uint32_t flags, int32_t priority, bool background) {
    // A null path is the one case without a stream.
    if (path == nullptr) return nullptr;
    std::string full = completeHostPath(path);
    // The caller holds the stream until CloseStream deletes it and takes it off streamCount_.
    auto* stream = new PhysicFileStream(this, full, flags);
    stream->SetTextMode((flags & kOpenText) != 0 ? 1 : 0);
    char text[260];
    // A part that cannot be extracted into the buffer is left unset, and the stream still opens.
    if (ExtractPath(full.c_str(), text, sizeof text) == 0) stream->setRealDir(text);
    if (ExtractName(full.c_str(), text, sizeof text) == 0) stream->setName(text);
    ++streamCount_;
    // Without background the stream comes back unfilled, and LoadStream can fill it later. With
    // it, the fill is queued at the given priority, or done right here on the calling thread when
    // asynchronous loading is off.
    if (background) {
        if (l3Kernel_IsAsyncLoading())
            stream->queueFill(&PhysicFileStream::loadFile, priority);
        else
            PhysicFileStream::loadFile(stream);
    }
    return stream;
}

bool l3PhysicsFS::LoadStream(FileStream* stream) {
    auto* own = dynamic_cast<PhysicFileStream*>(stream);
    // Streams of another type or another file system are refused.
    if (own == nullptr || own->getOwner() != this) return false;
    // Comes before the state is read, so a queued fill and this call do not both load the stream.
    // Only a stream still not loaded is filled here; one that already failed is not tried again
    // and returns false.
    own->stopFilling();
    if (own->getState() == FileStream::kNotLoaded) PhysicFileStream::loadFile(own);
    return own->getState() == FileStream::kLoaded;
}

void l3PhysicsFS::CloseStream(FileStream* stream) {
    // The owner test keeps a foreign stream from being deleted here and from lowering this file
    // system's count.
    if (stream == nullptr || stream->getOwner() != this) return;
    // Must come before the delete, because a queued fill still refers to the stream.
    stream->stopFilling();
    delete stream;
    --streamCount_;
}

}  // namespace vexel::kernel
