/*
 * Implements reference-counted handles to a shared byte block: copies raise the count, and
 * release() lowers it and frees the block at zero. Writable data comes from calloc or realloc so
 * that release() can free it, while viewed bytes are left to their owner.
 */
#include "kernel/LuaBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/Log.h"

namespace vexel::kernel {

luaBuffer::luaBuffer(uint32_t size) : block_(new Block) {
    if (size == 0) return;
    block_->data = static_cast<uint8_t*>(std::calloc(size, 1));
    if (block_->data == nullptr) {
        // A constructor that throws gets no destructor call, so the block is deleted here by hand.
        delete block_;
        block_ = nullptr;
        throw std::bad_alloc();
    }
    block_->size = size;
}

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
    // Counted before release(): on self-assignment of a sole handle the count goes 1, 2, 1 instead
    // of reaching zero and freeing the block.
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
    if (block_ != nullptr && block_->data != nullptr && block_->readOnly != 0) {
        logError("[luaBuffer::Resize] resize a readonly buffer.\r\n");
        return;
    }
    if (block_ == nullptr) block_ = new Block;
    if (size <= block_->size) return;
    void* grown = std::realloc(block_->readOnly != 0 ? nullptr : block_->data, size);
    if (grown == nullptr) throw std::bad_alloc();
    // Only the added tail is cleared: growing from 4 to 10 bytes zeroes bytes 4 to 9 and keeps 0
    // to 3.
    std::memset(static_cast<uint8_t*>(grown) + block_->size, 0, size - block_->size);
    block_->data = static_cast<uint8_t*>(grown);
    block_->readOnly = 0;
    block_->size = size;
}

uint32_t luaBuffer::Size() const { return block_ != nullptr ? block_->size : 0; }
bool luaBuffer::IsReadOnly() const { return block_ != nullptr && block_->readOnly != 0; }
uint8_t* luaBuffer::GetData() const { return block_ != nullptr ? block_->data : nullptr; }

}  // namespace vexel::kernel
