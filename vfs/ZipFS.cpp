// The zip file system and its two minizip wrappers.
#include "vfs/ZipFS.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>

#include "kernel/Log.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"

namespace vexel::kernel {

namespace {

constexpr uint32_t kCopyBlock = 16384;
// minizip's entry lookup: 2 compares names without regard to case.
constexpr int kCaseInsensitive = 2;
constexpr size_t kNameBuffer = 260;

char* copyBuffer() {
    static char buffer[kCopyBlock];
    return buffer;
}

// An archive name the tree can hold: relative, no "." or ".." part.
bool usableEntryName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + start, end - start);
        if (part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

// --- CUnzipArchive --------------------------------------------------------------------

CUnzipArchive::CUnzipArchive(const char* hostPath) { archive_ = hostPath != nullptr ? unzOpen(hostPath) : nullptr; }

CUnzipArchive::~CUnzipArchive() { close(); }

bool CUnzipArchive::openEntry(const char* name) {
    if (archive_ == nullptr || entryOpen_ || name == nullptr) return false;
    if (unzLocateFile(archive_, name, kCaseInsensitive) != UNZ_OK || unzOpenCurrentFile(archive_) != UNZ_OK)
        return false;
    entryOpen_ = true;
    return true;
}

int32_t CUnzipArchive::read(void* buffer, uint32_t length) {
    if (!entryOpen_) return -1;
    return unzReadCurrentFile(archive_, buffer, length);
}

int64_t CUnzipArchive::entrySize() {
    if (!entryOpen_) return -1;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return -1;
    return static_cast<int64_t>(info.uncompressed_size);
}

bool CUnzipArchive::currentEntryName(char* buffer) {
    if (archive_ == nullptr) return false;
    unz_file_info info;
    if (unzGetCurrentFileInfo(archive_, &info, buffer, kNameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    buffer[kNameBuffer - 1] = '\0';
    return true;
}

bool CUnzipArchive::nextEntryName(char* buffer) {
    if (archive_ == nullptr || unzGoToNextFile(archive_) != UNZ_OK) return false;
    return currentEntryName(buffer);
}

bool CUnzipArchive::closeEntry() {
    if (!entryOpen_) return false;
    entryOpen_ = false;
    return unzCloseCurrentFile(archive_) == UNZ_OK;
}

bool CUnzipArchive::close() {
    if (archive_ == nullptr) return false;
    closeEntry();
    const bool ok = unzClose(archive_) == UNZ_OK;
    archive_ = nullptr;
    return ok;
}

// --- CZipArchive ----------------------------------------------------------------------

CZipArchive::CZipArchive(const char* hostPath) {
    archive_ = hostPath != nullptr ? zipOpen(hostPath, APPEND_STATUS_CREATE) : nullptr;
}

CZipArchive::~CZipArchive() { close(); }

bool CZipArchive::openEntry(const char* name) {
    if (archive_ == nullptr || entryOpen_ || name == nullptr) return false;
    zip_fileinfo info{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
    info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
    info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
    info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
    info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
    info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
    info.dosDate = 0;
    info.internal_fa = 0;
    info.external_fa = 0x20;  // the archive attribute
    if (zipOpenNewFileInZip(archive_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION) != ZIP_OK)
        return false;
    entryOpen_ = true;
    return true;
}

bool CZipArchive::write(const void* data, uint32_t length) {
    return entryOpen_ && zipWriteInFileInZip(archive_, data, length) == ZIP_OK;
}

bool CZipArchive::closeEntry() {
    if (!entryOpen_) return false;
    entryOpen_ = false;
    return zipCloseFileInZip(archive_) == ZIP_OK;
}

bool CZipArchive::close() {
    if (archive_ == nullptr) return false;
    closeEntry();
    const bool ok = zipClose(archive_, nullptr) == ZIP_OK;
    archive_ = nullptr;
    return ok;
}

// --- l3ZipFS --------------------------------------------------------------------------

l3ZipFS::l3ZipFS(const char* hostPath) : modified_(100) {
    if (hostPath == nullptr) throw std::runtime_error("zip: no path");
    const std::string path = platform::resolvePath(hostPath);
    reader_ = std::make_unique<CUnzipArchive>(path.c_str());
    if (reader_->isOpen()) {
        archivePath_ = path;
        CreateSnapshot();
        return;
    }
    reader_.reset();
    if (platform::fileExists(path)) throw std::runtime_error("zip: not a readable archive");
    archivePath_ = path;
}

l3ZipFS::~l3ZipFS() {
    Flush();
    reader_.reset();
}

std::string l3ZipFS::key(const std::string& path) {
    std::string text = completePath(path.c_str());
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

bool l3ZipFS::isModified(const char* path) { return path != nullptr && modified_.contains(key(path)); }

void l3ZipFS::markModified(const std::string& path) { modified_.insert(key(path)); }

void l3ZipFS::placeholder(const std::string& path) {
    TreeNode* node = findNode(completePath(path.c_str()));
    if (node == nullptr || node->kind != TreeNode::kFile) return;
    node->data.assign(1, '0');
    node->length = 1;
}

void l3ZipFS::CreateSnapshot() {
    if (reader_ == nullptr || !reader_->isOpen()) {
        logInfo("[l3ZipFS::CreateSnapshot] Zip archive not opened.\n");
        return;
    }
    char name[kNameBuffer];
    for (bool more = reader_->currentEntryName(name); more; more = reader_->nextEntryName(name)) {
        if (!usableEntryName(name)) {
            logInfo("[l3ZipFS::CreateSnapshot] entry <%s> left out: unusable name.\n", name);
            continue;
        }
        std::string path = std::string("/") + name;
        std::replace(path.begin(), path.end(), '\\', '/');
        const size_t slash = path.rfind('/');
        if (slash > 0) {
            const std::string folder = path.substr(0, slash + 1);
            if (!IsDirectory(folder.c_str())) ForceCreateDir(folder.c_str());
        }
        if (path.back() == '/') continue;
        if (l3File* file = l3AbstractFS::Open(path.c_str(), kOpenWrite)) {
            l3AbstractFS::Write(file, "0", 1);
            l3AbstractFS::Close(file);
        }
    }
    modified_.clear();
}

// Copies an archived file's bytes into its node.
bool l3ZipFS::extract(const std::string& path) {
    if (reader_ == nullptr || !reader_->isOpen()) {
        logInfo("[l3ZipFS::Open] ZIP archive not opened.\n");
        return false;
    }
    if (!Exists(path.c_str()) || IsDirectory(path.c_str())) return false;
    const std::string normalised = completePath(path.c_str());
    if (!reader_->openEntry(normalised.c_str() + 1)) return false;
    const int64_t declared = reader_->entrySize();
    if (declared < 0 || declared > kZipMaxEntry) {
        logInfo("[l3ZipFS::Open] entry <%s> is too large to extract.\n", normalised.c_str());
        reader_->closeEntry();
        return false;
    }
    l3File* file = l3AbstractFS::Open(normalised.c_str(), kOpenWrite);
    if (file == nullptr) {
        reader_->closeEntry();
        return false;
    }
    char* buffer = copyBuffer();
    int64_t total = 0;
    bool ok = true;
    for (;;) {
        const int32_t got = reader_->read(buffer, kCopyBlock);
        if (got == 0) break;
        total += got;
        // More bytes than the entry declares is a broken or hostile entry.
        if (got < 0 || total > declared || l3AbstractFS::Write(file, buffer, got) != got) {
            ok = false;
            break;
        }
    }
    // Closing after the whole entry was read checks its CRC.
    if (!reader_->closeEntry() || total != declared) ok = false;
    l3AbstractFS::Close(file);
    if (!ok) {
        logInfo("[l3ZipFS::Open] entry <%s> is broken.\n", normalised.c_str());
        placeholder(normalised);
    }
    return ok;
}

l3File* l3ZipFS::Open(const char* path, uint32_t flags) {
    if (path == nullptr) return nullptr;
    if (!(flags & (kOpenRead | kOpenWrite))) {
        logInfo("[l3ZipFS::Open] Unsupported open mode.\n");
        return nullptr;
    }
    const std::string text = completePath(path);
    const bool archived = !isModified(text.c_str()) && Exists(text.c_str()) && !IsDirectory(text.c_str());
    if (!(flags & kOpenRead)) {
        // Writing that keeps the contents needs the archive's bytes first.
        if (archived && (flags & (kOpenUpdate | kOpenAppend)) && !extract(text)) return nullptr;
        l3File* file = l3AbstractFS::Open(text.c_str(), flags);
        if (file != nullptr) markModified(text);
        else if (archived) placeholder(text);
        return file;
    }
    if (archived || !isModified(text.c_str())) {
        if (reader_ == nullptr || !reader_->isOpen()) {
            logInfo("[l3ZipFS::Open] ZIP archive not opened.\n");
            return nullptr;
        }
        if (!extract(text)) return nullptr;
    }
    l3File* file = l3AbstractFS::Open(text.c_str(), flags);
    if (file == nullptr) {
        if (!isModified(text.c_str())) placeholder(text);
        return nullptr;
    }
    // A handle that may write keeps what it writes.
    if (flags & kOpenWrite) markModified(text);
    return file;
}

void l3ZipFS::Close(l3File* file) {
    if (file == nullptr) return;
    if (file->GetOwner() != this) {
        file->GetOwner()->Close(file);
        return;
    }
    const std::string path = file->GetPath();
    l3AbstractFS::Close(file);
    if (!isModified(path.c_str())) placeholder(path);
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
    if (!Exists(path.c_str())) return false;
    if (!isModified(path.c_str()) && !extract(path)) return false;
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
        return;
    }
    const bool written = FlushRecursively("/", *writer);
    const bool closed = writer->close();
    if (!written || !closed) {
        logInfo("[l3ZipFS::Flush] The archive %s is left as it was.\n", archivePath_.c_str());
        platform::deleteFile(temp);
        return;
    }
    if (reader_ != nullptr) reader_->close();
    reader_.reset();
    // Copy next to the archive, then rename over it, so the archive is
    // either the old or the new one whatever happens meanwhile.
    const std::string sibling = archivePath_ + ".new";
    bool replaced = platform::copyFile(temp, sibling) && std::rename(sibling.c_str(), archivePath_.c_str()) == 0;
    if (!replaced) {
        platform::deleteFile(sibling);
        replaced = platform::copyFile(temp, archivePath_);
    }
    if (!replaced) logInfo("[l3ZipFS::Flush] Couldn't replace %s.\n", archivePath_.c_str());
    platform::deleteFile(temp);
    platform::clearFolderCache();
    reader_ = std::make_unique<CUnzipArchive>(archivePath_.c_str());
    if (!reader_->isOpen()) reader_.reset();
}

bool l3ZipFS::FlushRecursively(const std::string& folder, CZipArchive& writer) {
    std::vector<std::string> names;
    int32_t handle = 0;
    for (const char* name = FindFirst(folder.c_str(), &handle); name != nullptr; name = FindNext(handle))
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) names.push_back(name);
    if (handle != 0) FindClose(handle);
    const std::string base = completePath(folder.c_str());
    for (const std::string& name : names) {
        const std::string full = completePath(((base == "/" ? base : base + "/") + name).c_str());
        const std::string entry = full.substr(1);
        if (IsDirectory(full.c_str())) {
            if (!writer.openEntry((entry + "/").c_str()) || !writer.closeEntry()) {
                logInfo("[l3ZipFS::FlushRecursively] Open file in ZIP archive failed.\n");
                return false;
            }
            if (!FlushRecursively(full, writer)) return false;
            continue;
        }
        if (!writer.openEntry(entry.c_str())) {
            logInfo("[l3ZipFS::FlushRecursively] Open file in ZIP archive failed.\n");
            return false;
        }
        bool ok = true;
        if (!isModified(full.c_str())) {
            // Copied over from the old archive in blocks; nothing is held whole.
            ok = reader_ != nullptr && reader_->openEntry(entry.c_str());
            char* buffer = copyBuffer();
            for (int32_t got = 0; ok && (got = reader_->read(buffer, kCopyBlock)) != 0;)
                ok = got > 0 && writer.write(buffer, static_cast<uint32_t>(got));
            if (reader_ != nullptr && !reader_->closeEntry()) ok = false;
            if (!ok) logInfo("[l3ZipFS::FlushRecursively] entry <%s> cannot be read from the archive.\n", entry.c_str());
        } else {
            TreeNode* node = findNode(full);
            std::vector<char> bytes;
            if (node != nullptr && !openFileContents(node, &bytes))
                bytes.assign(node->data.begin(), node->data.begin() + std::min<size_t>(node->length, node->data.size()));
            ok = node != nullptr && (bytes.empty() || writer.write(bytes.data(), static_cast<uint32_t>(bytes.size())));
        }
        if (!writer.closeEntry() || !ok) return false;
    }
    return true;
}

}  // namespace vexel::kernel
