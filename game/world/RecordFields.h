// Field readers shared by the world's record handlers: little-endian
// values at a byte position of a received record.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "kernel/util/MPID.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"

class CGame;
class CLevel;
namespace vexel::netio {
struct NetInfo;
}

namespace game::records {

inline vexel::kernel::rvMPID readMpid(const uint8_t* at) {
    return vexel::kernel::rvMPID(vexel::netio::getLE32(at), vexel::netio::getLE32(at + 4));
}
inline int32_t readInt(const uint8_t* at) { return static_cast<int32_t>(vexel::netio::getLE32(at)); }
inline uint64_t readU64(const uint8_t* at) {
    return static_cast<uint64_t>(vexel::netio::getLE32(at)) | static_cast<uint64_t>(vexel::netio::getLE32(at + 4))
                                                                  << 32;
}
inline float readFloat(const uint8_t* at) {
    const uint32_t bits = vexel::netio::getLE32(at);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A zero-terminated text within its field (a full field ends there).
inline std::string readText(const uint8_t* at, size_t field) {
    const char* text = reinterpret_cast<const char*>(at);
    return std::string(text, strnlen(text, field));
}

// A message slot's operation for a consumer (the world, a dialog): the
// record's length without the queue's flag bits. A missing record is a
// false result.
template <class World, int32_t (World::*Operation)(vexel::netio::NetInfo*, const uint8_t*, uint32_t)>
int32_t consume(void* owner, vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<World*>(owner)->*Operation)(connection, message, size);
}

}  // namespace game::records

namespace game::records {

// The getter of the world's message slots: the application's world.
void* worldOwner();
// A world operation as a message slot's operation.
template <int32_t (CGame::*Operation)(vexel::netio::NetInfo*, const uint8_t*, uint32_t)>
constexpr auto worldCall = &consume<CGame, Operation>;

// A record shorter than the fixed part its reader needs: logged
// "[<where>] a record of <n> bytes is shorter than its <m> bytes." and
// true, so that the caller refuses it.
bool refusedShort(const char* where, uint32_t length, uint32_t needed);

// Whether every (column, row) a record names lies on the level's grid. A
// cell off it is logged "[<where>] the cell (<c>,<r>) is off the level's
// <w> x <h> grid; the record is refused." and gives false: nothing may
// place, move or measure a character by it.
struct RecordCell {
    int32_t column, row;
};
bool cellsOnGrid(const CLevel& level, const char* where, std::initializer_list<RecordCell> cells);

}  // namespace game::records
