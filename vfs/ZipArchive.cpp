// The two minizip wrappers of the zip file system, and the positional reader
// minizip reads archives through.
#include <minizip/unzip.h>
#include <minizip/zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/HostFiles.h"
#include "vfs/ZipFS.h"

namespace vexel::kernel {

// --- Windowed reader ------------------------------------------------------------------
//
// minizip reads the directory and the local headers a few bytes at a time
// and jumps between the directory and the data areas for every entry it
// opens. Two windows (one tends to stay on the directory, one on the data)
// answer those reads from memory; large reads go straight to the caller's
// buffer. The archive is never written through this reader.

namespace {
constexpr size_t kWindow = 64 * 1024;
}  // namespace

struct ZipReadFile {
    struct Window {
        uint64_t start = 0;
        size_t length = 0;
        uint64_t lastUse = 0;
        std::vector<char> bytes;
    };
    std::unique_ptr<platform::HostFile> file;
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t uses = 0;
    bool failed = false;
    Window windows[2];
};

namespace {

voidpf openWindowed(voidpf state, const void* path, int mode) {
    if (path == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto file = platform::HostFile::open(static_cast<const char*>(path), platform::kFileRead,
                                         platform::Disposition::OpenExisting);
    if (file == nullptr) return nullptr;
    const int64_t size = file->size();
    if (size < 0) return nullptr;
    auto* stream = new ZipReadFile;
    stream->file = std::move(file);
    stream->size = static_cast<uint64_t>(size);
    *static_cast<ZipReadFile**>(state) = stream;
    return stream;
}

uLong readWindowed(voidpf, voidpf opaque, void* buffer, uLong size) {
    auto* s = static_cast<ZipReadFile*>(opaque);
    if (size == 0) return 0;
    // minizip asks only for bytes the archive says are there: asking past
    // the end means the archive was cut.
    if (s->position >= s->size || size > s->size - s->position) s->failed = true;
    if (s->position >= s->size) return 0;
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(size, s->size - s->position));
    if (wanted >= kWindow / 2) {
        const size_t got = s->file->readAt(s->position, buffer, wanted);
        if (got < wanted) s->failed = true;
        s->position += got;
        return got;
    }
    for (ZipReadFile::Window& w : s->windows) {
        if (w.length != 0 && s->position >= w.start && s->position + wanted <= w.start + w.length) {
            std::memcpy(buffer, w.bytes.data() + (s->position - w.start), wanted);
            w.lastUse = ++s->uses;
            s->position += wanted;
            return wanted;
        }
    }
    ZipReadFile::Window& w =
        s->windows[0].lastUse <= s->windows[1].lastUse ? s->windows[0] : s->windows[1];
    if (w.bytes.empty()) w.bytes.resize(kWindow);
    w.start = s->position;
    w.length = s->file->readAt(w.start, w.bytes.data(), static_cast<size_t>(std::min<uint64_t>(kWindow, s->size - w.start)));
    w.lastUse = ++s->uses;
    const size_t got = std::min(wanted, w.length);
    if (got < wanted) s->failed = true;
    std::memcpy(buffer, w.bytes.data(), got);
    s->position += got;
    return got;
}

uLong writeWindowed(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T tellWindowed(voidpf, voidpf opaque) { return static_cast<ZipReadFile*>(opaque)->position; }

long seekWindowed(voidpf, voidpf opaque, ZPOS64_T offset, int origin) {
    auto* s = static_cast<ZipReadFile*>(opaque);
    uint64_t base = 0;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
        case ZLIB_FILEFUNC_SEEK_CUR: base = s->position; break;
        case ZLIB_FILEFUNC_SEEK_END: base = s->size; break;
        default: return -1;
    }
    // Offsets are unsigned here: a step back from the end arrives wrapped.
    s->position = base + offset;
    return 0;
}

int closeWindowed(voidpf state, voidpf opaque) {
    *static_cast<ZipReadFile**>(state) = nullptr;
    delete static_cast<ZipReadFile*>(opaque);
    return 0;
}

int errorWindowed(voidpf, voidpf opaque) { return static_cast<ZipReadFile*>(opaque)->failed ? 1 : 0; }

// state receives the open file (and loses it when minizip closes it).
unzFile openReader(const char* path, ZipReadFile** state) {
    zlib_filefunc64_def functions{};
    functions.zopen64_file = openWindowed;
    functions.zread_file = readWindowed;
    functions.zwrite_file = writeWindowed;
    functions.ztell64_file = tellWindowed;
    functions.zseek64_file = seekWindowed;
    functions.zclose_file = closeWindowed;
    functions.zerror_file = errorWindowed;
    functions.opaque = state;
    return unzOpen2_64(path, &functions);
}

// --- Zip64 sizes ----------------------------------------------------------------------

constexpr uint64_t kZip64Mark = 0xFFFFFFFFu;
constexpr size_t kNameBuffer = 260;

uint64_t little64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// The data of the zip64 extra block (id 1) in an extra field; false when
// there is none or the field's blocks do not add up.
bool zip64Block(const std::vector<unsigned char>& extra, const unsigned char** data, size_t* length) {
    size_t at = 0;
    while (at + 4 <= extra.size()) {
        const unsigned id = extra[at] | (extra[at + 1] << 8);
        const size_t size = extra[at + 2] | (extra[at + 3] << 8);
        if (at + 4 + size > extra.size()) return false;
        if (id == 1) {
            *data = extra.data() + at + 4;
            *length = size;
            return true;
        }
        at += 4 + size;
    }
    return false;
}

// The zip64 block lists, in order, each of uncompressed size, packed size
// and offset whose 32-bit field holds 0xFFFFFFFF. The minizip in use does not
// replace an uncompressed size of 0xFFFFFFFF, and when it does not it takes
// the block's first value (the uncompressed size) as the packed size where
// that one is marked too.
void repairSizes(unzFile archive, const unz_file_info64& raw, ZipEntryInfo* info) {
    if (raw.uncompressed_size != kZip64Mark && raw.compressed_size != kZip64Mark) return;
    std::vector<unsigned char> extra(raw.size_file_extra);
    unz_file_info64 again;
    if (extra.empty() ||
        unzGetCurrentFileInfo64(archive, &again, nullptr, 0, extra.data(), static_cast<uLong>(extra.size()), nullptr,
                                0) != UNZ_OK)
        return;
    const unsigned char* block = nullptr;
    size_t length = 0;
    if (!zip64Block(extra, &block, &length)) return;
    size_t at = 0;
    if (raw.uncompressed_size == kZip64Mark && at + 8 <= length) {
        info->size = little64(block + at);
        info->sizeRepaired = true;
        at += 8;
    }
    if (raw.compressed_size == kZip64Mark && at + 8 <= length) {
        info->packedSize = little64(block + at);
        at += 8;
    } else if (info->sizeRepaired && raw.compressed_size == info->size && length >= at + 8 && raw.compression_method != 0) {
        // Either the packed size equals the size, or it was marked too and
        // minizip read the size in its place.
        info->packedSizeUncertain = true;
    }
}

}  // namespace

// --- CUnzipArchive --------------------------------------------------------------------

CUnzipArchive::CUnzipArchive(const char* hostPath) {
    archive_ = hostPath != nullptr ? openReader(hostPath, &file_) : nullptr;
    // An end record that runs past the end of the file is a cut archive,
    // even where minizip does not mind (it reads a zip64 archive's
    // directory from the zip64 record and skips the classic one).
    if (archive_ != nullptr && (cut() || !readEndRecord())) close();
}

// The classic end record must close the file: its 22 bytes and its comment
// exactly up to the last byte.
bool CUnzipArchive::readEndRecord() {
    const uint64_t size = file_->size;
    const size_t tail = static_cast<size_t>(std::min<uint64_t>(size, 22 + 0xFFFF));
    std::vector<unsigned char> bytes(tail);
    if (tail < 22 || file_->file->readAt(size - tail, bytes.data(), tail) != tail) return false;
    for (size_t at = tail - 22 + 1; at-- > 0;) {
        const unsigned char* p = bytes.data() + at;
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 5 || p[3] != 6) continue;
        const size_t comment = p[20] | (p[21] << 8);
        if (at + 22 + comment != tail) continue;
        endEntries_ = static_cast<uint16_t>(p[10] | (p[11] << 8));
        endOffset_ = static_cast<uint32_t>(p[16] | (p[17] << 8) | (p[18] << 16) | (static_cast<uint32_t>(p[19]) << 24));
        return true;
    }
    return false;
}

bool CUnzipArchive::cut() const { return file_ != nullptr && file_->failed; }

uint64_t CUnzipArchive::archiveSize() const { return file_ != nullptr ? file_->size : 0; }

CUnzipArchive::~CUnzipArchive() { close(); }

bool CUnzipArchive::openEntry(const char* name) {
    if (archive_ == nullptr || entryOpen_ || name == nullptr) return false;
    // minizip's entry lookup: 2 compares names without regard to case.
    if (unzLocateFile(archive_, name, 2) != UNZ_OK || unzOpenCurrentFile(archive_) != UNZ_OK) return false;
    entryOpen_ = true;
    return true;
}

bool CUnzipArchive::openEntryAt(const ZipEntryPosition& position, bool raw, int* method, int* level) {
    if (archive_ == nullptr || entryOpen_) return false;
    unz64_file_pos at;
    at.pos_in_zip_directory = position.directoryOffset;
    at.num_of_file = position.number;
    int storedMethod = 0;
    int storedLevel = 0;
    if (unzGoToFilePos64(archive_, &at) != UNZ_OK ||
        unzOpenCurrentFile2(archive_, &storedMethod, &storedLevel, raw ? 1 : 0) != UNZ_OK)
        return false;
    if (method != nullptr) *method = storedMethod;
    if (level != nullptr) *level = storedLevel;
    entryOpen_ = true;
    return true;
}

int32_t CUnzipArchive::read(void* buffer, uint32_t length) {
    if (!entryOpen_) return -1;
    return unzReadCurrentFile(archive_, buffer, length);
}

int64_t CUnzipArchive::entrySize() {
    if (!entryOpen_) return -1;
    ZipEntryInfo info;
    if (!currentEntry(&info)) return -1;
    return static_cast<int64_t>(info.size);
}

bool CUnzipArchive::currentEntryName(char* buffer) {
    if (archive_ == nullptr) return false;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive_, &info, buffer, kNameBuffer, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    buffer[std::min<size_t>(info.size_filename, kNameBuffer - 1)] = '\0';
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

int64_t CUnzipArchive::entryCount() {
    unz_global_info64 global;
    if (archive_ == nullptr || unzGetGlobalInfo64(archive_, &global) != UNZ_OK) return -1;
    return static_cast<int64_t>(global.number_entry);
}

bool CUnzipArchive::firstEntry() {
    if (archive_ == nullptr || unzGoToFirstFile(archive_) != UNZ_OK) return false;
    // Where the zip64 record is used, the classic record's values must
    // still agree unless they are the zip64 marks.
    unz64_file_pos first;
    return unzGetFilePos64(archive_, &first) == UNZ_OK &&
           (endEntries_ == 0xFFFF || static_cast<int64_t>(endEntries_) == entryCount()) &&
           (endOffset_ == 0xFFFFFFFFu || endOffset_ == first.pos_in_zip_directory);
}

int CUnzipArchive::nextEntry() {
    if (archive_ == nullptr) return -1;
    const int result = unzGoToNextFile(archive_);
    return result == UNZ_OK ? 1 : result == UNZ_END_OF_LIST_OF_FILE ? 0 : -1;
}

bool CUnzipArchive::currentEntry(ZipEntryInfo* info) {
    if (archive_ == nullptr || info == nullptr) return false;
    unz_file_info64 raw;
    if (unzGetCurrentFileInfo64(archive_, &raw, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    // Names are at most 65535 bytes; the terminator is ours.
    info->name.assign(raw.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(archive_, &raw, info->name.data(), static_cast<uLong>(info->name.size()), nullptr, 0,
                                nullptr, 0) != UNZ_OK)
        return false;
    info->name.resize(raw.size_filename);
    unz64_file_pos at;
    if (unzGetFilePos64(archive_, &at) != UNZ_OK) return false;
    info->position = {at.pos_in_zip_directory, at.num_of_file};
    info->size = raw.uncompressed_size;
    info->packedSize = raw.compressed_size;
    info->crc = static_cast<uint32_t>(raw.crc);
    info->flags = static_cast<uint16_t>(raw.flag);
    info->method = static_cast<uint16_t>(raw.compression_method);
    info->sizeRepaired = false;
    info->packedSizeUncertain = false;
    repairSizes(archive_, raw, info);
    return true;
}

// --- CZipArchive ----------------------------------------------------------------------

CZipArchive::CZipArchive(const char* hostPath) {
    archive_ = hostPath != nullptr ? zipOpen64(hostPath, APPEND_STATUS_CREATE) : nullptr;
}

CZipArchive::~CZipArchive() { close(); }

namespace {

zip_fileinfo nowInfo() {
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
    return info;
}

}  // namespace

bool CZipArchive::openEntry(const char* name) {
    if (archive_ == nullptr || entryOpen_ || name == nullptr) return false;
    const zip_fileinfo info = nowInfo();
    if (zipOpenNewFileInZip(archive_, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) !=
        ZIP_OK)
        return false;
    entryOpen_ = true;
    return true;
}

bool CZipArchive::openRawEntry(const char* name, int method, int level, bool zip64) {
    if (archive_ == nullptr || entryOpen_ || name == nullptr) return false;
    const zip_fileinfo info = nowInfo();
    if (zipOpenNewFileInZip3_64(archive_, name, &info, nullptr, 0, nullptr, 0, nullptr, method, level, 1, -MAX_WBITS,
                                DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, zip64 ? 1 : 0) != ZIP_OK)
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

bool CZipArchive::closeRawEntry(uint64_t size, uint32_t crc) {
    if (!entryOpen_) return false;
    entryOpen_ = false;
    return zipCloseFileInZipRaw64(archive_, size, crc) == ZIP_OK;
}

bool CZipArchive::close() {
    if (archive_ == nullptr) return false;
    closeEntry();
    const bool ok = zipClose(archive_, nullptr) == ZIP_OK;
    archive_ = nullptr;
    return ok;
}

}  // namespace vexel::kernel
