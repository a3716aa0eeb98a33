/*
 * Stores and fetches blocks of bytes behind one put/get interface, over files, a growable heap
 * block or a caller's fixed block. The memory devices check a request against the room or bytes
 * left before they copy, so a refused call moves no position. File output ends in one
 * write-and-flush routine, which the buffered device reaches only when its buffer must go out or a
 * block is too big for it. Null data is accepted only together with size 0.
 */
#include "gateway/brevix/SerDev.h"

#include <algorithm>
#include <cstring>

GSerDev::~GSerDev() = default;
GSerDev::GSerDev(const GSerDev& other) = default;
GSerDev& GSerDev::operator=(const GSerDev& other) = default;

// --- files ---------------------------------------------------------------------

GFileSerDev::GFileSerDev(const char* path, int mode) {
    // A null path or an unknown mode leaves `file_` empty, so IsOpen is false and writes fail.
    if (!path || (mode != kCreate && mode != kAppend)) return;
    // The deleter is attached only after fopen succeeded, so fclose never gets a null file.
    if (std::FILE* f = std::fopen(path, mode == kCreate ? "wb" : "ab")) file_.reset(f, [](std::FILE* g) { std::fclose(g); });
}

GFileSerDev::GFileSerDev(const GFileSerDev& other) = default;
GFileSerDev& GFileSerDev::operator=(const GFileSerDev& other) = default;
GFileSerDev::~GFileSerDev() = default;

bool GFileSerDev::WriteFile(const void* data, uint32_t size) const {
    if (!file_ || (!data && size)) return false;
    if (size && std::fwrite(data, 1, size, file_.get()) != size) return false;
    // Flushing at once means a write error that stdio would hold back shows up in this result.
    return std::fflush(file_.get()) == 0;
}

bool GFileSerDev::PutBlock(const void* data, uint32_t size) { return WriteFile(data, size); }

bool GFileSerDev::GetBlock(void*, uint32_t) { return false; }

GBufferedFileSerDev::GBufferedFileSerDev(const char* path, int mode) : GFileSerDev(path, mode) {}

GBufferedFileSerDev::GBufferedFileSerDev(const GBufferedFileSerDev& other) : GFileSerDev(other) {
    // The pending bytes go out once, through the original; the copy starts empty.
    other.Flush();
}

GBufferedFileSerDev& GBufferedFileSerDev::operator=(const GBufferedFileSerDev& other) {
    // Without this test a self-assignment would go on to flush the buffer for nothing.
    if (this == &other) return *this;
    Flush();  // ours belong to the file we are leaving
    other.Flush();
    GFileSerDev::operator=(other);
    return *this;
}

// Must happen in this body: the base destructor that follows may close the file.
GBufferedFileSerDev::~GBufferedFileSerDev() { Flush(); }

// Const, with mutable buffer fields, because copying has to flush a source it sees as const.
bool GBufferedFileSerDev::Flush() const {
    if (!buffered_) return true;
    const bool ok = WriteFile(buffer_, buffered_);
    buffered_ = 0;
    return ok;
}

bool GBufferedFileSerDev::PutBlock(const void* data, uint32_t size) {
    if (!IsOpen() || (!data && size)) return false;
    // With 250 bytes pending, 5 more fill the buffer to 255 and it is flushed; 6 do not fit, so
    // the 250 go out and the 6 start a new buffer.
    if (size <= kBufferSize - buffered_) {
        if (size) std::memcpy(buffer_ + buffered_, data, size);
        buffered_ += size;
        return buffered_ < kBufferSize || Flush();
    }
    if (!Flush()) return false;
    // Comes after the flush, so the pending bytes stay ahead of this block in the file.
    if (size >= kBufferSize) return WriteFile(data, size);
    std::memcpy(buffer_, data, size);
    buffered_ = size;
    return true;
}

// --- heap blocks -----------------------------------------------------------------

GHeapSerDev::GHeapSerDev() = default;
GHeapSerDev::GHeapSerDev(const GHeapSerDev& other) = default;
GHeapSerDev& GHeapSerDev::operator=(const GHeapSerDev& other) = default;
GHeapSerDev::~GHeapSerDev() = default;

bool GHeapSerDev::PutBlock(const void* data, uint32_t size) {
    if (!data && size) return false;
    if (size > UINT32_MAX - data_.size()) return false;  // the size must stay a u32
    const auto* bytes = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), bytes, bytes + size);
    return true;
}

bool GHeapSerDev::GetBlock(void* data, uint32_t size) {
    // `readPosition_` never exceeds the block's size, so the subtraction cannot wrap, as a sum of
    // position and size could.
    if ((!data && size) || size > data_.size() - readPosition_) return false;
    if (size) std::memcpy(data, data_.data() + readPosition_, size);
    readPosition_ += size;
    return true;
}

void GHeapSerDev::Clear() {
    data_.clear();
    readPosition_ = 0;
}

GHandleSerDev::GHandleSerDev() = default;
GHandleSerDev::GHandleSerDev(const GHandleSerDev& other) = default;
GHandleSerDev& GHandleSerDev::operator=(const GHandleSerDev& other) = default;
GHandleSerDev::~GHandleSerDev() = default;

std::vector<uint8_t> GHandleSerDev::Detach() {
    std::vector<uint8_t> block;
    block.swap(data_);
    // A position left behind would lie past the end of the now empty block.
    readPosition_ = 0;
    return block;
}

void GHandleSerDev::Attach(std::vector<uint8_t> block) {
    // A longer block is cut, so that GetSize can report its length in 32 bits.
    if (block.size() > UINT32_MAX) block.resize(UINT32_MAX);
    data_ = std::move(block);
    readPosition_ = 0;
}

// --- the caller's memory -----------------------------------------------------------

GMemSerDev::GMemSerDev(void* block, uint32_t size)
    : block_(static_cast<uint8_t*>(block)), size_(block ? size : 0) {}
GMemSerDev::GMemSerDev(const GMemSerDev& other) = default;
GMemSerDev& GMemSerDev::operator=(const GMemSerDev& other) = default;
GMemSerDev::~GMemSerDev() = default;

bool GMemSerDev::PutBlock(const void* data, uint32_t size) {
    if ((!data && size) || size > size_ - position_) return false;
    if (size) std::memcpy(block_ + position_, data, size);
    position_ += size;
    return true;
}

bool GMemSerDev::GetBlock(void* data, uint32_t size) {
    if ((!data && size) || size > size_ - position_) return false;
    if (size) std::memcpy(data, block_ + position_, size);
    position_ += size;
    return true;
}

bool GMemSerDev::SetPosition(uint32_t position) {
    // The end itself is allowed; from there only blocks of size 0 succeed.
    if (position > size_) return false;
    position_ = position;
    return true;
}
