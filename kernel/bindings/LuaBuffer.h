#pragma once
// luaBuffer: the byte buffer shared by scripts, network code and file code.
// A handle holds one pointer to a shared block (or none); copies share the
// block and the last handle frees it. A read-only block views bytes that
// belong to someone else (a received message) and never frees them.
//
// Values sit at byte offsets in little-endian order, unaligned. Every read
// and write is checked against the size: nothing ever touches a byte outside
// the block. Main thread only (the count is a plain field).
#include <cstdint>
#include <string>

#include "kernel/util/MPID.h"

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

    // Copies `width` bytes at `offset` into `out`; false when they do not
    // all lie inside the buffer.
    bool GetBytes(uint32_t offset, void* out, uint32_t width) const;
    // Stores the low `width` (1, 2 or 4) bytes of `value` at `offset`.
    // Refused (false, logged) on a read-only block or past the end.
    bool SetData(uint32_t offset, uint32_t value, uint32_t width);
    // Copies the text's bytes without its terminating zero; refused like
    // SetData.
    bool SetString(uint32_t offset, const char* text);
    // Copies `count` bytes from the source; refused like SetData, and when
    // either range leaves its buffer.
    bool CopyFrom(uint32_t offset, const luaBuffer& source, uint32_t sourceOffset, uint32_t count);
    // The text from `offset` up to its zero byte or the buffer's end; false
    // when `offset` lies past the end.
    bool GetString(uint32_t offset, std::string& out) const;
    // Key from offset..offset+3, Index from offset+4..offset+7.
    bool GetMPID(uint32_t offset, rvMPID& out) const;

    // Cuts a read-only view loose from the bytes it views: every handle on
    // the block then sees an empty buffer. Used when the viewed bytes are
    // about to go away while a script may still hold a handle.
    void Detach();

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
