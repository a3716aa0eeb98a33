/*
 * Turns Lua tables into byte messages and back. A message is a 16-bit type followed by an array: a
 * 16-bit count, then for each element a type byte and its payload, where a nested table is again
 * such an array. WriteSendMsg unpacks a message into a new global table through decodeArray, and
 * ReadSendMsg packs a global table into a LuaBufferStream through encodeArray; decodeTable and
 * encodeTable enter the same two recursive functions with a table the caller already holds. The
 * two directions must agree byte for byte. LuaMsgBufferPool lends out streams by key and takes
 * them back for reuse.
 */
#include "game/lua/LuaMsg.h"

#include <cstring>
#include <string>

#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;

// The starting capacity is also kept as the step added at each growth. A capacity of zero or less
// gives an empty stream with step 0, which then grows by exactly what is asked.
LuaBufferStream::LuaBufferStream(int32_t capacity)
    : data_(new uint8_t[capacity > 0 ? capacity : 0]()), capacity_(capacity > 0 ? capacity : 0),
      step_(capacity > 0 ? capacity : 0) {}

// Clears the whole capacity, not just the part written, and keeps the memory, so a stream that has
// grown stays large.
void LuaBufferStream::reset() {
    if (capacity_ > 0) std::memset(data_.get(), 0, static_cast<size_t>(capacity_));
    position_ = 0;
}

// Makes room for n bytes after the position, plus one step to spare. With step 100, position 80
// and n 50, the new capacity is 80 + 50 + 100 = 230. Growth moves the data, so pointers taken into
// the buffer earlier are no longer valid.
void LuaBufferStream::reserve(int32_t n) {
    if (n <= 0 || position_ + n <= capacity_) return;
    const int32_t capacity = position_ + n + step_;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[capacity]());
    if (position_ > 0) std::memcpy(grown.get(), data_.get(), static_cast<size_t>(position_));
    data_ = std::move(grown);
    capacity_ = capacity;
}

// The source must not lie inside this stream, because reserve may free the old storage before the
// copy is made.
void LuaBufferStream::append(const void* bytes, int32_t n) {
    if (n <= 0) return;
    reserve(n);
    std::memcpy(data_.get() + position_, bytes, static_cast<size_t>(n));
    position_ += n;
}

// A key that already has a stream gets the same one back, with its contents. Otherwise the most
// recently released stream is taken, or a new one is made when none is free. The stream lives on
// the heap, so the reference survives changes to the map; it must not be used after release, when
// the stream may go to another key.
LuaBufferStream& LuaMsgBufferPool::get(const vexel::kernel::rvMPID& key) {
    auto found = used_.find(key);
    if (found != used_.end()) return *found->second;
    std::unique_ptr<LuaBufferStream> buffer;
    if (!free_.empty()) {
        buffer = std::move(free_.back());
        free_.pop_back();
    } else {
        buffer = std::make_unique<LuaBufferStream>(kBufferCapacity);
    }
    return *used_.emplace(key, std::move(buffer)).first->second;
}

// An unknown key is ignored, so releasing twice does no harm. The stream is cleared before it
// joins the free list, because get hands it out as it is.
void LuaMsgBufferPool::release(const vexel::kernel::rvMPID& key) {
    auto found = used_.find(key);
    if (found == used_.end()) return;
    found->second->reset();
    // Ownership has to leave the entry before the erase, which would otherwise destroy the stream.
    free_.push_back(std::move(found->second));
    used_.erase(found);
}

namespace {

// These codes equal Lua's own LUA_T values, and encodeArray relies on it where it writes the
// result of lua_type directly as the byte.
constexpr int8_t kTypeNone = -1;
constexpr int8_t kTypeNil = 0;
constexpr int8_t kTypeBoolean = 1;
constexpr int8_t kTypeLightUserdata = 2;
constexpr int8_t kTypeNumber = 3;
constexpr int8_t kTypeString = 4;
constexpr int8_t kTypeTable = 5;
constexpr int8_t kTypeFunction = 6;
constexpr int8_t kTypeUserdata = 7;
constexpr int8_t kTypeThread = 8;
// The most a 16-bit field can hold; it limits both the element count and the length of a string.
constexpr int32_t kMaxCount = 65535;

// Low byte first on any machine: 0x34 0x12 reads as 0x1234. The caller must have checked that both
// bytes are there.
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Bits above the lowest 16 are dropped, so callers check or mask the value first.
void appendU16(LuaBufferStream& out, uint32_t value) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    out.append(bytes, 2);
}

// Builds the path shown in log lines: element 3 of Msg is Msg[3], and element 2 inside it is
// Msg[3][2].
std::string childName(const char* parent, int32_t index) {
    return std::string(parent != nullptr ? parent : "") + "[" + std::to_string(index) + "]";
}

// The table at stack index `tableIndex` (absolute) gets the array read from
// data[position ..]; `depth` counts the arrays open including this one.
bool decodeArray(lua_State* L, int tableIndex, const uint8_t* data, int32_t size, int32_t& position, const char* name,
                 int32_t msgType, int32_t depth) {
    // Each level is a real recursive call, so this limit keeps a message of nested arrays from
    // using up the native stack.
    if (depth > kMaxLuaMsgDepth) {
        logError("[LuaUtil::decodeTable]:wMsgType(%d): Table(%s): nested deeper than %d! \r\n", msgType, name,
                 kMaxLuaMsgDepth);
        return false;
    }
    // Every read follows this pattern: advance the position, compare it with size, then read the
    // bytes just behind it. After a failed check the position lies beyond size, so reading cannot
    // go on from there.
    position += 2;
    if (position > size) {
        logError("[LuaUtil::decodeTable]: ReadSize(%d) over range(%d)! when read parameter count! \r\n", position, size);
        return false;
    }
    const int32_t count = readU16(data + position - 2);
    for (int32_t i = 1; i <= count; ++i) {
        position += 1;
        if (position > size) {
            logError("[LuaUtil::decodeTable]: ReadSize(%d) over range(%d)! when read parameter(%d)'s type! \r\n",
                     position, size, i);
            return false;
        }
        const int8_t type = static_cast<int8_t>(data[position - 1]);
        // The element uses up its index but has no payload. Nothing is assigned, so a new table
        // has a hole at i and a table that came filled keeps its old value there.
        if (type == kTypeNone || type == kTypeNil) {
            logInfo("[LuaUtil::decodeTable]:wMsgType(%d): Table(%s): AcceptMsg[%d] is nil / none! \r\n", msgType, name,
                    i);
            continue;
        }
        if (type == kTypeLightUserdata || type == kTypeFunction || type == kTypeUserdata || type == kTypeThread) {
            logError("[LuaUtil::decodeTable]:wMsgType(%d): Table(%s): when read parameter(%d)'s type(%d) cannot send! \r\n",
                     msgType, name, i, type);
            return false;
        }
        // Any other byte, such as 9, is passed over as an element without payload, and the next
        // byte is taken as the type of element i + 1.
        if (type != kTypeBoolean && type != kTypeNumber && type != kTypeString && type != kTypeTable) continue;
        // Every value pushed below is one slot; a nested table also holds its
        // own value slot while its children are read.
        if (!lua_checkstack(L, 2)) {
            logError("[LuaUtil::decodeTable]:wMsgType(%d): Table(%s): Lua stack full at parameter(%d)! \r\n", msgType,
                     name, i);
            return false;
        }
        switch (type) {
        case kTypeBoolean:
            position += 1;
            if (position > size) {
                logError("[LuaUtil::decodeTable]:LUA_TBOOLEAN: ReadSize(%d) over range(%d)! when read parameter(%d)! \r\n",
                         position, size, i);
                return false;
            }
            lua_pushboolean(L, data[position - 1] != 0);
            lua_rawseti(L, tableIndex, i);
            break;
        case kTypeNumber: {
            position += 8;
            if (position > size) {
                logError("[LuaUtil::decodeTable]:LUA_TNUMBER: ReadSize(%d) over range(%d)! when read parameter(%d)! \r\n",
                         position, size, i);
                return false;
            }
            double value;
            // The bytes may lie at any address, so they are copied rather than read through a
            // double pointer. The eight bytes are in the machine's own order, unlike the 16-bit
            // fields, so both ends must store doubles alike.
            std::memcpy(&value, data + position - 8, sizeof value);
            lua_pushnumber(L, value);
            lua_rawseti(L, tableIndex, i);
            break;
        }
        case kTypeString: {
            position += 2;
            if (position > size) {
                logError("[LuaUtil::decodeTable]:LUA_TSTRING: ReadSize(%d) over range(%d)! when read parameter(%d)'s length! \r\n",
                         position, size, i);
                return false;
            }
            const int32_t length = readU16(data + position - 2);
            position += length;
            if (position > size) {
                logError("[LuaUtil::decodeTable]:LUA_TSTRING: ReadSize(%d) over range(%d)! when read parameter(%d)'s length! \r\n",
                         position, size, i);
                return false;
            }
            // The length is passed on, so zero bytes inside the text survive and a length of 0
            // gives an empty string.
            lua_pushlstring(L, reinterpret_cast<const char*>(data + position - length), static_cast<size_t>(length));
            lua_rawseti(L, tableIndex, i);
            break;
        }
        default: {  // table
            lua_newtable(L);
            // The table is needed twice: lua_rawseti pops one copy into the parent, and the other
            // stays on top for the recursive call to fill. As it is attached first, a child that
            // fails halfway remains in the parent with what it had read.
            lua_pushvalue(L, -1);
            lua_rawseti(L, tableIndex, i);
            const std::string child = childName(name, i);
            const bool ok = decodeArray(L, lua_gettop(L), data, size, position, child.c_str(), msgType, depth + 1);
            // Popped before the result is looked at, so the stack is level on failure too.
            lua_pop(L, 1);
            if (!ok) {
                logError("[LuaUtil::decodeTable]:wMsgType(%d): Table(%s): LUA_TTABLE: write Table(%s) return false! \r\n",
                         msgType, name, child.c_str());
                return false;
            }
            break;
        }
        }
    }
    return true;
}

// Writes elements 1 to the length of the table; named fields such as wMsgType are not sent. For
// example {true, "ab"} becomes count 02 00, then 01 01, then 04 02 00 and the two letters, nine
// bytes in all. A table that contains itself as an element ends at the depth limit and fails.
bool encodeArray(lua_State* L, int tableIndex, LuaBufferStream& out, const char* name, int32_t msgType, int32_t depth) {
    if (depth > kMaxLuaMsgDepth) {
        logError("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s): nested deeper than %d! \r\n", msgType, name,
                 kMaxLuaMsgDepth);
        return false;
    }
    // Where the table has holes, Lua may report any border as its length, so elements after a nil
    // may or may not be sent.
    const size_t length = lua_objlen(L, tableIndex);
    if (length > static_cast<size_t>(kMaxCount)) {
        logError("[LuaUtil::encodeTable]: wMsgType(%d): Table(%s) GetN() return (%d) < 0 or overrange(%d)! \r\n", msgType,
                 name, static_cast<int32_t>(length > 0x7FFFFFFF ? 0x7FFFFFFF : length), kMaxCount);
        return false;
    }
    const int32_t count = static_cast<int32_t>(length);
    appendU16(out, static_cast<uint32_t>(count));
    for (int32_t i = 1; i <= count; ++i) {
        if (!lua_checkstack(L, 2)) {
            logError("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s): Lua stack full at parameter(%d)! \r\n", msgType,
                     name, i);
            return false;
        }
        lua_rawgeti(L, tableIndex, i);
        const int type = lua_type(L, -1);
        bool ok = true;
        switch (type) {
        case LUA_TNONE:
        case LUA_TNIL: {
            const int8_t byte = static_cast<int8_t>(type);
            // A nil still takes one byte, so the elements after it keep their index and the count
            // stays right.
            out.append(&byte, 1);
            logInfo("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s): SendMsg[%d] is nil / none! \r\n", msgType, name, i);
            break;
        }
        case LUA_TBOOLEAN: {
            const uint8_t bytes[2] = {static_cast<uint8_t>(kTypeBoolean), static_cast<uint8_t>(lua_toboolean(L, -1) ? 1 : 0)};
            out.append(bytes, 2);
            break;
        }
        case LUA_TNUMBER: {
            uint8_t bytes[9] = {static_cast<uint8_t>(kTypeNumber)};
            const double value = lua_tonumber(L, -1);
            std::memcpy(bytes + 1, &value, sizeof value);
            out.append(bytes, 9);
            break;
        }
        case LUA_TSTRING: {
            size_t textLength = 0;
            const char* text = lua_tolstring(L, -1, &textLength);
            // The type byte goes out before the length is judged, as with
            // every other value: a failed encode leaves what it appended.
            const uint8_t byte = static_cast<uint8_t>(kTypeString);
            out.append(&byte, 1);
            if (textLength > static_cast<size_t>(kMaxCount)) {
                logError("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s) parameter(%d) string len(%d) < 0 or overrange(%d)! \r\n",
                         msgType, name, i, static_cast<int32_t>(textLength > 0x7FFFFFFF ? 0x7FFFFFFF : textLength),
                         kMaxCount);
                // The break only leaves the switch, so the value is still popped below before the
                // function returns false.
                ok = false;
                break;
            }
            appendU16(out, static_cast<uint32_t>(textLength));
            out.append(text, static_cast<int32_t>(textLength));
            break;
        }
        case LUA_TTABLE: {
            const uint8_t byte = static_cast<uint8_t>(kTypeTable);
            out.append(&byte, 1);
            const std::string child = childName(name, i);
            if (!encodeArray(L, lua_gettop(L), out, child.c_str(), msgType, depth + 1)) {
                logError("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s): LUA_TTABLE: read Table(%s) return false! \r\n",
                         msgType, name, child.c_str());
                ok = false;
            }
            break;
        }
        default: {
            const int8_t byte = static_cast<int8_t>(type);
            out.append(&byte, 1);
            logError("[LuaUtil::encodeTable]:wMsgType(%d): Table(%s): SendMsg[%d]'s type(%s) cannot send! \r\n", msgType,
                     name, i, lua_typename(L, type));
            ok = false;
            break;
        }
        }
        // The popped value may be the string whose text was just appended; its pointer is only
        // dependable while the value is on the stack, so the pop comes last.
        lua_pop(L, 1);
        if (!ok) return false;
    }
    return true;
}

// Serves the log lines only, and gives 0 when there are not yet two bytes to read.
int32_t bodyMsgType(const uint8_t* data, int32_t size) { return data != nullptr && size >= 2 ? readU16(data) : 0; }

}  // namespace

// Fills the caller's table in place and starts at position, which must stand on an element count.
// Both position and size count from the start of data, and on success position ends just after the
// array.
bool LuaUtil::decodeTable(const luabind::object& table, const uint8_t* data, int32_t size, int32_t& position,
                          const char* name) {
    lua_State* L = table.interpreter();
    if (L == nullptr || data == nullptr) return false;
    vexel::kernel::LuaStackGuard stack(L);
    if (!lua_checkstack(L, 2)) return false;
    table.push(L);
    if (!lua_istable(L, -1)) return false;
    return decodeArray(L, lua_gettop(L), data, size, position, name != nullptr ? name : "", bodyMsgType(data, size), 1);
}

// Appends the array at the stream's current position without a message type in front; a caller
// that wants one must append it first.
bool LuaUtil::encodeTable(const luabind::object& table, LuaBufferStream& out, const char* name) {
    lua_State* L = table.interpreter();
    if (L == nullptr) return false;
    vexel::kernel::LuaStackGuard stack(L);
    if (!lua_checkstack(L, 2)) return false;
    table.push(L);
    if (!lua_istable(L, -1)) return false;
    return encodeArray(L, lua_gettop(L), out, name != nullptr ? name : "", bodyMsgType(out.data(), out.size()), 1);
}

bool LuaUtil::WriteSendMsg(const char* tableName, const uint8_t* data, int32_t size) {
    if (tableName == nullptr || tableName[0] == '\0') {
        logError("[LuaUtil::WriteSendMsg]: sAcceptMsgTableName is null! \r\n");
        return false;
    }
    if (data == nullptr || size <= 1) {
        logError("[LuaUtil::WriteSendMsg]: buff leng(%d) not enough! \r\n", size);
        return false;
    }
    return vexel::kernel::guardedLuaCall("LuaUtil::WriteSendMsg", false, [&](lua_State* L) {
        const int32_t msgType = readU16(data);
        lua_newtable(L);
        lua_pushnumber(L, msgType);
        lua_setfield(L, -2, "wMsgType");
        lua_pushvalue(L, -1);
        // The global is set before decoding, so after a failure it holds the type and the elements
        // read so far, not the table it held before. The extra copy pushed above is the one
        // lua_setglobal pops.
        lua_setglobal(L, tableName);
        int32_t position = 2;
        // A message of exactly two bytes has a type and no array and succeeds with just wMsgType
        // set. With three bytes the count cannot be read and decoding fails.
        if (position < size) {
            if (!decodeArray(L, lua_gettop(L), data, size, position, tableName, msgType, 1)) {
                logError("[LuaUtil::WriteSendMsg]: decodeTable() return false! \r\n");
                return false;
            }
            // Bytes left over after the array are only logged; the call still succeeds.
            if (position != size) logError("[LuaUtil::WriteSendMsg]:wMsgType:%d size error! \r\n", msgType);
        }
        return true;
    });
}

bool LuaUtil::ReadSendMsg(const char* tableName, LuaBufferStream& out) {
    if (tableName == nullptr || tableName[0] == '\0') {
        logError("[LuaUtil::ReadSendMsg]: sSendMsgTableName is null! \r\n");
        return false;
    }
    vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
    return vexel::kernel::guardedLuaCall("LuaUtil::ReadSendMsg", false, [&](lua_State* L) {
        luabind::object table = lua->getGlobal()[tableName];
        if (!lua->checkType(table, LUA_TTABLE, true, "LuaUtil::ReadSendMsg")) return false;
        table.push(L);
        // Kept as an absolute index, since values are pushed above the table from here on.
        const int tableIndex = lua_gettop(L);
        lua_getfield(L, tableIndex, "wMsgType");
        // The type itself is tested, so a string such as "5" is refused although Lua could convert
        // it.
        if (lua_type(L, -1) != LUA_TNUMBER) {
            logError("[LuaUtil::ReadSendMsg]: Table.%s is not number! \r\n", "wMsgType");
            return false;
        }
        // Drops the fraction and keeps the low 16 bits: 3.7 becomes 3, 65537 becomes 1 and -1
        // becomes 65535.
        const uint32_t msgType = static_cast<uint32_t>(static_cast<int64_t>(lua_tonumber(L, -1))) & 0xFFFF;
        lua_pop(L, 1);
        // Comes after the checks, so a table refused above leaves the stream untouched. If the
        // encoding fails later, the stream holds part of a message, and the caller has to go by
        // the result.
        out.reset();
        appendU16(out, msgType);
        if (!encodeArray(L, tableIndex, out, tableName, static_cast<int32_t>(msgType), 1)) {
            logError("[LuaUtil::ReadSendMsg]:wMsgType: encodeTable() error! \r\n");
            return false;
        }
        return true;
    });
}
