#pragma once
// The base functions of a script buffer, as the buffer scripts list them:
// Buffer.getBufferBaseFuncList(id) answers a list of {nFunc, nValue}.
#include <cstdint>

namespace tarrow {

struct LuaBufferFuncData {
    uint32_t _nFunc = 0;
    int32_t _nValue = 0;
};

}  // namespace tarrow

// The first usable entry of the buffer's list from position (1-based) on;
// position then names the entry after it. Null when none is left. The
// record is shared and overwritten by the next call.
const tarrow::LuaBufferFuncData* luaGetLuaBufferBaseFunc(int32_t bufferId, int32_t& position);

// Whether the buffer scripts count the buffer among the base buffers:
// Buffer.isCalcBufferBase(id) answered the boolean true. A missing table or
// function is logged and counts as false, as does any other answer.
bool luaIsLuaBufferBaseFunc(int32_t bufferId);
