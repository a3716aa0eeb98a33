#pragma once
// One script buffer of a character: 9 packed bytes, as the server sends
// them in the buffer list and as the scripts read them (_nIndex at 0,
// _nID at 1, _nTime at 5). Every character keeps 60, indexed by _nIndex.
#include <cstddef>
#include <cstdint>

namespace tarrow {

#pragma pack(push, 1)
struct LuaBufferData {
    uint8_t _nIndex;  // 0..59, also the entry's place
    int32_t _nID;     // buffer type, 0 = empty
    int32_t _nTime;   // value
};
#pragma pack(pop)
static_assert(sizeof(LuaBufferData) == 9, "a script buffer is 9 bytes");
static_assert(offsetof(LuaBufferData, _nID) == 1 && offsetof(LuaBufferData, _nTime) == 5,
              "script buffer fields lie at 0, 1 and 5");

}  // namespace tarrow
