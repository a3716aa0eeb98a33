#pragma once
// Server records for the handler-row fuzz targets: the input's first byte
// picks one of the target's message ids, the rest is the record after its
// id. The record is copied into a buffer of exactly its size (so that any
// read past it is caught) and handed to the message dispatcher.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/net/MsgProcedurer.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"

namespace fuzzing {

// The client's message rows bound to their consumers, once for the process.
inline void bindMessageRowsOnce() {
    static const bool bound = [] {
        game::net::messageFamily(nullptr);
        return true;
    }();
    (void)bound;
}

template <size_t N>
void dispatchSelected(const uint8_t* data, size_t size, const uint16_t (&ids)[N]) {
    if (size < 1) return;
    const uint16_t id = ids[data[0] % N];
    const size_t length = size + 1;  // the id's two bytes replace the selector
    std::unique_ptr<uint8_t[]> record(new uint8_t[length]);
    record[0] = static_cast<uint8_t>(id);
    record[1] = static_cast<uint8_t>(id >> 8);
    std::memcpy(record.get() + 2, data + 1, size - 1);
    vexel::netio::NetInfo connection;
    uint32_t header = static_cast<uint32_t>(length);
    vexel::netio::rvNMsgDispatcher::process(&connection, record.get(), &header);
}

}  // namespace fuzzing
