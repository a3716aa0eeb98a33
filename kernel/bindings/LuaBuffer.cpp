/*
 * Implements a byte buffer whose handles share one reference-counted block of data pointer, size
 * and read-only flag. Copying a handle raises the count; release lowers it and frees the block at
 * zero, together with the bytes unless the block is a view. The setters test the read-only flag
 * first, then compare the range with the space left after the offset. Resize and Detach change the
 * shared block itself, so other handles on it see the result.
 */
#include "kernel/bindings/LuaBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

luaBuffer::luaBuffer(uint32_t size) : block_(new Block) {
    if (size == 0) return;
    block_->data = static_cast<uint8_t*>(std::calloc(size, 1));
    // The destructor does not run for an object whose constructor throws, so the block has to be
    // deleted here.
    if (block_->data == nullptr) {
        delete block_;
        block_ = nullptr;
        throw std::bad_alloc();
    }
    block_->size = size;
}

// The const is cast away to fit the shared field; readOnly then makes the setters refuse. Null
// data gives size 0 whatever length says.
luaBuffer::luaBuffer(const void* data, uint32_t length) : block_(new Block) {
    block_->data = static_cast<uint8_t*>(const_cast<void*>(data));
    block_->size = data != nullptr ? length : 0;
    block_->readOnly = 1;
}

luaBuffer::luaBuffer(const luaBuffer& other) : block_(other.block_) {
    if (block_ != nullptr) ++block_->refCount;
}

luaBuffer& luaBuffer::operator=(const luaBuffer& other) {
    Block* shared = other.block_;  // other may be this handle
    // Raising the count before release keeps the block alive on self-assignment, where a count of
    // 1 would otherwise fall to 0 and free it.
    if (shared != nullptr) ++shared->refCount;
    release();
    block_ = shared;
    return *this;
}

luaBuffer::~luaBuffer() { release(); }

void luaBuffer::release() {
    if (block_ == nullptr) return;
    if (--block_->refCount <= 0) {
        if (block_->readOnly == 0) std::free(block_->data);
        delete block_;
        logInfo("0x%0lX Release ref = 0\r\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(this)));
    }
    block_ = nullptr;
}

void luaBuffer::Resize(uint32_t size) {
    // A read-only block without data, such as a detached view, passes this test and gets writable
    // bytes of its own below.
    if (block_ != nullptr && block_->data != nullptr && block_->readOnly != 0) {
        logError("[luaBuffer::Resize] resize a readonly buffer.\r\n");
        return;
    }
    if (block_ == nullptr) block_ = new Block;
    if (size <= block_->size) return;
    void* grown = std::realloc(block_->readOnly != 0 ? nullptr : block_->data, size);
    // A failed realloc leaves the old bytes in place and no field has changed yet, so the buffer
    // keeps its contents when this throws.
    if (grown == nullptr) throw std::bad_alloc();
    std::memset(static_cast<uint8_t*>(grown) + block_->size, 0, size - block_->size);
    block_->data = static_cast<uint8_t*>(grown);
    block_->readOnly = 0;
    block_->size = size;
}

uint32_t luaBuffer::Size() const { return block_ != nullptr ? block_->size : 0; }
bool luaBuffer::IsReadOnly() const { return block_ != nullptr && block_->readOnly != 0; }
uint8_t* luaBuffer::GetData() const { return block_ != nullptr ? block_->data : nullptr; }

bool luaBuffer::GetBytes(uint32_t offset, void* out, uint32_t width) const {
    const uint32_t size = Size();
    // Subtracting avoids the wrap that offset + width could suffer. With size 8, offset 6 and
    // width 4, only 2 bytes are left, so the read is refused.
    if (block_ == nullptr || block_->data == nullptr || offset > size || width > size - offset) return false;
    std::memcpy(out, block_->data + offset, width);
    return true;
}

bool luaBuffer::SetData(uint32_t offset, uint32_t value, uint32_t width) {
    if (IsReadOnly()) {
        logError("[luaBuffer::SetData]set data to readonly buffer.\r\n");
        return false;
    }
    const uint32_t size = Size();
    if (GetData() == nullptr || offset > size || width > size - offset) {
        logError("[luaBuffer::SetData]overflow!.\r\n");
        return false;
    }
    // Low byte first: 0x1234 with width 2 stores 0x34, then 0x12.
    for (uint32_t i = 0; i < width; ++i) block_->data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    return true;
}

bool luaBuffer::SetString(uint32_t offset, const char* text) {
    if (IsReadOnly()) {
        logError("[luaBuffer::SetString]set data to readonly buffer.\r\n");
        return false;
    }
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const uint32_t size = Size();
    if (offset > size || length > size - offset) {
        logError("[luaBuffer::SetString]overflow!.\r\n");
        return false;
    }
    // Empty text at offset 0 passes the check even without a block, so the copy must be skipped to
    // avoid using a null block_.
    if (length != 0) std::memcpy(block_->data + offset, text, length);
    return true;
}

bool luaBuffer::CopyFrom(uint32_t offset, const luaBuffer& source, uint32_t sourceOffset, uint32_t count) {
    if (IsReadOnly()) {
        logError("[luaBuffer::CopyFrom]set data to readonly buffer.\r\n");
        return false;
    }
    const uint32_t size = Size();
    const uint32_t sourceSize = source.Size();
    if (offset > size || count > size - offset || sourceOffset > sourceSize || count > sourceSize - sourceOffset) {
        logError("[luaBuffer::CopyFrom]overflow!.\r\n");
        return false;
    }
    // The two ranges may overlap when both handles share one block.
    if (count != 0) std::memmove(block_->data + offset, source.block_->data + sourceOffset, count);
    return true;
}

bool luaBuffer::GetString(uint32_t offset, std::string& out) const {
    const uint32_t size = Size();
    if (GetData() == nullptr || offset >= size) return false;
    const uint8_t* begin = block_->data + offset;
    const void* zero = std::memchr(begin, 0, size - offset);
    const size_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - begin : size - offset;
    out.assign(reinterpret_cast<const char*>(begin), length);
    return true;
}

bool luaBuffer::GetMPID(uint32_t offset, rvMPID& out) const {
    uint8_t bytes[8];
    if (!GetBytes(offset, bytes, 8)) return false;
    out.Key = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    out.Index = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
                static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    return true;
}

void luaBuffer::Detach() {
    if (block_ == nullptr || block_->readOnly == 0) return;
    // The block and its count stay, since other handles still point at it. With size 0, later
    // reads of one or more bytes fail.
    block_->data = nullptr;
    block_->size = 0;
}

}  // namespace vexel::kernel
