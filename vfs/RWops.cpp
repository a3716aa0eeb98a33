/*
 * Puts a host file, a fixed memory block and an l3File behind one interface that counts in whole
 * items. A caller gets its object from a factory at the end, uses it through the base class and
 * hands it to IRWops_Close. The two file variants forward to the file beneath and convert units,
 * ranges and error values; the memory variant keeps its own cursor and end flag. A missing file or
 * null buffer gives a failure value before anything is touched.
 */
#include "vfs/RWops.h"

#include <climits>
#include <cstring>
#include <string_view>

#include "platform/HostFiles.h"
#include "vfs/File.h"

namespace vexel::kernel {

namespace {

// For an unknown origin *out stays unset, so callers must test the result before reading it;
// IRWopsFile::Seek does so through the order of its || chain.
bool toOrigin(int32_t origin, platform::SeekOrigin* out) {
    switch (origin) {
        case 0: *out = platform::SeekOrigin::Begin; return true;
        case 1: *out = platform::SeekOrigin::Current; return true;
        case 2: *out = platform::SeekOrigin::End; return true;
        default: return false;
    }
}

}  // namespace

// --- IRWopsFile ----------------------------------------------------------------

IRWopsFile::IRWopsFile(std::unique_ptr<platform::HostFile> file) : file_(std::move(file)) {}
// Defined here because unique_ptr needs the complete HostFile type to delete it, and the header
// only forward-declares it.
IRWopsFile::~IRWopsFile() = default;

int64_t IRWopsFile::Tell() { return file_ ? file_->tell() : -1; }

int64_t IRWopsFile::Seek(int64_t offset, int32_t origin) {
    platform::SeekOrigin o;
    if (!file_ || !toOrigin(origin, &o) || !file_->seek(offset, o)) return -1;
    return file_->tell();
}

size_t IRWopsFile::Read(void* buffer, size_t itemSize, size_t itemCount) {
    // The division protects the product below: without it a huge count could wrap to a small byte
    // length.
    if (!file_ || buffer == nullptr || itemSize == 0 || itemCount > SIZE_MAX / itemSize) return 0;
    // A trailing partial item is left out of the count: 10 bytes read as 4-byte items give 2.
    return file_->read(buffer, itemSize * itemCount) / itemSize;
}

size_t IRWopsFile::Write(const void* data, size_t itemSize, size_t itemCount) {
    if (!file_ || data == nullptr || itemSize == 0 || itemCount > SIZE_MAX / itemSize) return 0;
    return file_->write(data, itemSize * itemCount) ? itemCount : 0;
}

int32_t IRWopsFile::GetChar() {
    // Unsigned, so a 0xFF byte comes back as 255 and cannot be mistaken for -1.
    unsigned char c = 0;
    if (!file_ || file_->read(&c, 1) != 1) return -1;
    return c;
}

bool IRWopsFile::IsEOF() { return file_ ? file_->atEnd() : false; }

// --- IRWopsMem -----------------------------------------------------------------

IRWopsMem::IRWopsMem(void* block, size_t length)
    : start_(static_cast<unsigned char*>(block)), position_(start_), end_(start_ + (block ? length : 0)) {}

int64_t IRWopsMem::Tell() { return position_ - start_; }

int64_t IRWopsMem::Seek(int64_t offset, int32_t origin) {
    const int64_t length = end_ - start_;
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = position_ - start_; break;
        case 2: base = length; break;
        default: return -1;
    }
    // Offsets are far below the int64 range for any real block; saturate so
    // a hostile offset cannot overflow.
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? INT64_MIN : INT64_MAX;
    // In a 10-byte block at position 4, moving by 20 from the current position gives 24, which is
    // clamped to 10 and sets the end flag; landing on 10 exactly clears it.
    if (target > length) {
        position_ = end_;
        eof_ = true;
    } else {
        eof_ = false;
        position_ = start_ + (target < 0 ? 0 : target);
    }
    return position_ - start_;
}

// Cuts a request down to the whole items left and sets the end flag if it asked for more. With 10
// bytes left, three 4-byte items become two and 2 bytes stay unread. A request that uses up the
// block exactly leaves the flag clear.
size_t IRWopsMem::transfer(size_t itemSize, size_t itemCount) {
    if (itemSize == 0) return 0;
    const size_t left = static_cast<size_t>(end_ - position_);
    if (itemCount > SIZE_MAX / itemSize || itemSize * itemCount > left) {
        eof_ = true;
        itemCount = left / itemSize;
    }
    return itemCount;
}

size_t IRWopsMem::Read(void* buffer, size_t itemSize, size_t itemCount) {
    if (buffer == nullptr) return 0;
    const size_t count = transfer(itemSize, itemCount);
    if (count == 0) return 0;
    std::memcpy(buffer, position_, itemSize * count);
    position_ += itemSize * count;
    return count;
}

size_t IRWopsMem::Write(const void* data, size_t itemSize, size_t itemCount) {
    if (data == nullptr) return 0;
    const size_t count = transfer(itemSize, itemCount);
    if (count == 0) return 0;
    std::memcpy(position_, data, itemSize * count);
    position_ += itemSize * count;
    return count;
}

int32_t IRWopsMem::GetChar() {
    unsigned char c = 0;
    return Read(&c, 1, 1) == 1 ? c : -1;
}

bool IRWopsMem::IsEOF() { return eof_; }

// --- IRWopsVFS -----------------------------------------------------------------

int64_t IRWopsVFS::Tell() { return file_ ? file_->Tell() : -1; }

int64_t IRWopsVFS::Seek(int64_t offset, int32_t origin) {
    // l3File takes 32-bit offsets, so the range is checked before the cast, which could otherwise
    // seek to a different place.
    if (!file_ || origin < 0 || origin > 2 || offset < INT32_MIN || offset > INT32_MAX) return -1;
    file_->Seek(static_cast<int32_t>(offset), origin);
    return file_->Tell();
}

namespace {

// The byte count of a transfer through an l3File, whose lengths are 32-bit:
// whole items only.
int32_t vfsBytes(size_t itemSize, size_t itemCount) {
    // Callers must reject an itemSize of 0 before this division. For 4-byte items the cap is
    // 536870911 items, or 2147483644 bytes; a larger request is cut and shows up as a short count.
    const size_t maxItems = static_cast<size_t>(INT32_MAX) / itemSize;
    return static_cast<int32_t>((itemCount < maxItems ? itemCount : maxItems) * itemSize);
}

}  // namespace

size_t IRWopsVFS::Read(void* buffer, size_t itemSize, size_t itemCount) {
    if (!file_ || itemSize == 0 || buffer == nullptr) return 0;
    const int32_t got = file_->Read(buffer, vfsBytes(itemSize, itemCount));
    return got > 0 ? static_cast<size_t>(got) / itemSize : 0;
}

size_t IRWopsVFS::Write(const void* data, size_t itemSize, size_t itemCount) {
    if (!file_ || itemSize == 0 || data == nullptr) return 0;
    const int32_t put = file_->Write(data, vfsBytes(itemSize, itemCount));
    return put > 0 ? static_cast<size_t>(put) / itemSize : 0;
}

int32_t IRWopsVFS::GetChar() {
    unsigned char c = 0;
    return Read(&c, 1, 1) == 1 ? c : -1;
}

bool IRWopsVFS::IsEOF() { return file_ ? file_->IsEOF() : false; }

// --- Factories -----------------------------------------------------------------

IRWops* IRWops_FromFile(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    std::unique_ptr<platform::HostFile> file = platform::HostFile::openMode(path, mode);
    const std::string_view m(mode);
    const bool readOnly = !m.empty() && m[0] == 'r' && m.find('+') == std::string_view::npos;
    if (!file && readOnly) return nullptr;
    return new IRWopsFile(std::move(file));
}

IRWops* IRWops_FromMemory(void* block, size_t length) { return new IRWopsMem(block, length); }

IRWops* IRWops_FromVFS(l3File* file) { return new IRWopsVFS(file); }

void IRWops_Close(IRWops* ops) { delete ops; }

}  // namespace vexel::kernel
