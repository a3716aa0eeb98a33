#pragma once
// Compiled Lua chunks: dumping a chunk into a growable memory block.
#include <cstddef>
#include <cstdint>

#include <lua.hpp>

namespace vexel::kernel {

// A growable block from the C heap that collects a dumped chunk. Appending
// never fails for want of room (out of memory throws std::bad_alloc).
class ChunkWriteBuffer {
public:
    ChunkWriteBuffer() = default;
    ~ChunkWriteBuffer();
    ChunkWriteBuffer(const ChunkWriteBuffer&) = delete;
    ChunkWriteBuffer& operator=(const ChunkWriteBuffer&) = delete;

    // Grows the capacity by 2 * (count with its low 9 bits cleared) + 1024
    // whenever the bytes do not fit.
    void append(const void* bytes, size_t count);
    void release();

    const uint8_t* data() const { return data_; }
    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

    // A lua_Writer appending to the ChunkWriteBuffer passed as `buffer`.
    static int writer(lua_State* L, const void* bytes, size_t count, void* buffer);

private:
    uint8_t* data_ = nullptr;
    int32_t capacity_ = 0;
    int32_t length_ = 0;
};

// Compiles the text as a chunk without a name and writes its function
// prototype through `writer`. Returns 1 (error message popped, nothing
// written) when the text does not compile, else 0. Debug information is
// always kept: this Lua's dump cannot leave it out, so `strip` is ignored.
int32_t dumpLuaChunk(lua_State* L, const char* text, size_t length, lua_Writer writer, void* data, int32_t strip);

}  // namespace vexel::kernel
