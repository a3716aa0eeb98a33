#pragma once
// luaBuffer: the byte buffer shared by scripts, network code and file code.
// A handle holds one pointer to a shared block (or none); copies share the
// block and the last handle frees it. A read-only block views bytes that
// belong to someone else (a received message) and never frees them.
//
// This is the native core the file functions read into and write from; the
// typed getters and setters and the Lua class come with the kernel's Lua
// bindings. Main thread only (the count is a plain field).
#include <cstdint>

namespace vexel::kernel {

class luaBuffer {
public:
    luaBuffer() = default;
    // A writable block of `size` bytes (zeroed).
    explicit luaBuffer(uint32_t size);
    // A read-only view over foreign bytes; they must outlive every handle.
    luaBuffer(const void* data, uint32_t length);
    luaBuffer(const luaBuffer& other);
    luaBuffer& operator=(const luaBuffer& other);
    ~luaBuffer();

    // Grows the data to `size` bytes, keeping the old ones (new bytes are
    // zeroed); never shrinks. A read-only block with data is refused
    // (logged).
    void Resize(uint32_t size);
    uint32_t Size() const;
    bool IsReadOnly() const;
    // Null without a block or data.
    uint8_t* GetData() const;

private:
    struct Block {
        uint8_t* data = nullptr;
        uint32_t size = 0;
        int32_t readOnly = 0;
        int32_t refCount = 1;
    };
    void release();

    Block* block_ = nullptr;
};

}  // namespace vexel::kernel
