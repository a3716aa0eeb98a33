#pragma once
// Messages whose body is a Lua array, both ways: the server sends such a body
// and the scripts read it from a global table; the scripts fill a global
// table and it is sent as a body.
//
// Body (little-endian, back to back): u16 message type, then the top-level
// array. An array is a u16 count n and n values for the indexes 1 .. n; each
// value is a signed type byte (the Lua type code) and its payload:
//   -1 none, 0 nil: nothing          1 boolean: one byte, 0 = false
//   3 number: 8-byte IEEE double     4 string: u16 length and the bytes
//   5 table: a nested array
// Light userdata, functions, userdata and threads cannot travel; any other
// type byte is skipped without payload. Only the array part 1 .. n of a table
// travels (n as Lua reports its length). Arrays nest at most kMaxLuaMsgDepth
// deep (the top-level array counts as 1).
//
// Main thread only (the game's one Lua state).
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kernel/util/MPID.h"
#include "library/luabind/luabind.h"

inline constexpr int32_t kMaxLuaMsgDepth = 32;

// A growable zero-filled byte block with a write position. Created with a
// capacity that is also its growth step.
class LuaBufferStream {
public:
    explicit LuaBufferStream(int32_t capacity);

    // Zero-fills the block and writes from the start again.
    void reset();
    // Makes room for n more bytes: a block that is too small becomes
    // position + n + step bytes, the written bytes kept, the rest zero.
    void reserve(int32_t n);
    void append(const void* bytes, int32_t n);

    const uint8_t* data() const { return data_.get(); }
    int32_t size() const { return position_; }
    int32_t capacity() const { return capacity_; }

private:
    std::unique_ptr<uint8_t[]> data_;
    int32_t position_ = 0;
    int32_t capacity_ = 0;
    int32_t step_ = 0;
};

// Buffers by owner id: one buffer per key while it is in use, released ones
// kept for reuse. The pool owns every buffer.
class LuaMsgBufferPool {
public:
    static constexpr int32_t kBufferCapacity = 16284;

    // The key's buffer; a free one (or a new one) becomes the key's when it
    // has none.
    LuaBufferStream& get(const vexel::kernel::rvMPID& key);
    // Resets the key's buffer and puts it back on the free list.
    void release(const vexel::kernel::rvMPID& key);

    size_t inUse() const { return used_.size(); }
    size_t freeCount() const { return free_.size(); }

private:
    std::map<vexel::kernel::rvMPID, std::unique_ptr<LuaBufferStream>> used_;
    std::vector<std::unique_ptr<LuaBufferStream>> free_;
};

class LuaUtil {
public:
    // Decodes a received body into a new global table of that name (any old
    // value replaced) with the field "wMsgType" and the array at 1 .. n. A
    // body with bytes left over after the array still succeeds (logged).
    static bool WriteSendMsg(const char* tableName, const uint8_t* data, int32_t size);
    // Encodes the global table of that name (its number field "wMsgType" and
    // its array part) into `out`, which is reset first.
    static bool ReadSendMsg(const char* tableName, LuaBufferStream& out);

    // Reads one array from data[position ..] into `table`; `position` is left
    // where reading stopped, also on failure, and fields decoded before a
    // failure stay in the table. `name` names the table in log lines.
    static bool decodeTable(const luabind::object& table, const uint8_t* data, int32_t size, int32_t& position,
                            const char* name);
    // Appends the table's array part to `out`, whose first two bytes are the
    // message type; bytes appended before a failure stay.
    static bool encodeTable(const luabind::object& table, LuaBufferStream& out, const char* name);
};
