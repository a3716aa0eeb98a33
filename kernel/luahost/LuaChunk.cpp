/*
 * Compiles Lua text on a given state and streams its bytecode through a writer callback; the
 * buffer supplies one such callback, gathering the pieces in order into one block.
 */
#include "kernel/luahost/LuaChunk.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vexel::kernel {

ChunkWriteBuffer::~ChunkWriteBuffer() { release(); }

void ChunkWriteBuffer::release() {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    length_ = 0;
}

void ChunkWriteBuffer::append(const void* bytes, size_t count) {
    if (count == 0) return;
    // Keeps the total within int32_t, so neither the cast nor length_ + n below can overflow.
    if (count > static_cast<size_t>(INT32_MAX - length_)) throw std::bad_alloc();
    const auto n = static_cast<int32_t>(count);
    // An empty buffer given 700 bytes grows to 0 + 2 * 512 + 1024 = 2048.
    if (capacity_ < length_ + n) {
        // The step always exceeds count, so one step makes room.
        const int64_t wanted = static_cast<int64_t>(capacity_) + 2 * static_cast<int64_t>(n & ~0x1FF) + 1024;
        if (wanted > INT32_MAX) throw std::bad_alloc();
        void* block = std::realloc(data_, static_cast<size_t>(wanted));
        // A failed realloc leaves the old block allocated, so data_ still owns it for release().
        if (block == nullptr) throw std::bad_alloc();
        data_ = static_cast<uint8_t*>(block);
        capacity_ = static_cast<int32_t>(wanted);
    }
    std::memcpy(data_ + length_, bytes, count);
    length_ += n;
}

int ChunkWriteBuffer::writer(lua_State*, const void* bytes, size_t count, void* buffer) {
    static_cast<ChunkWriteBuffer*>(buffer)->append(bytes, count);
    // Zero tells lua_dump to carry on with the next piece.
    return 0;
}

int32_t dumpLuaChunk(lua_State* L, const char* text, size_t length, lua_Writer writer, void* data, int32_t strip) {
    (void)strip;
    if (L == nullptr || text == nullptr) return 1;
    if (luaL_loadbuffer(L, text, length, nullptr) != 0) {
        lua_pop(L, 1);
        return 1;
    }
    lua_dump(L, writer, data);
    // lua_dump leaves the function on the stack.
    lua_pop(L, 1);
    return 0;
}

}  // namespace vexel::kernel
