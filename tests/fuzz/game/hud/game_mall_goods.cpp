// The item mall's goods buffer over arbitrary bytes: the first four bytes
// are the record count asked for, the rest the goods data. Every record
// found lies whole inside the data (ASan guards the reads). The same bytes
// as a whole mall category message are taken only when their data length
// fits the message.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "game/hud/SmallHud.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 4) return 0;
    int32_t count = 0;
    std::memcpy(&count, data, 4);
    count = count & 0xFF;
    const size_t length = size - 4;
    // An exact-size copy, so a read past the end is caught.
    auto bytes = std::make_unique<uint8_t[]>(length == 0 ? 1 : length);
    if (length != 0) std::memcpy(bytes.get(), data + 4, length);
    const uint8_t* start = bytes.get();
    MallGoodsBuffer buffer;
    buffer.Set(std::move(bytes), int32_t(length), count);
    for (int32_t n = 0; n <= count; ++n) {
        const uint8_t* record = buffer.GetRecord(n);
        if (record == nullptr) continue;
        const int32_t at = int32_t(record - start);
        const int32_t whole = MallGoodsBuffer::recordLength(record, int32_t(length) - at);
        if (at < 0 || whole < MallGoodsBuffer::kFixedBytes || at + whole > int32_t(length)) std::abort();
    }

    MallGoodsBuffer message;
    int32_t category = 0;
    if (MallGoodsBuffer::takeMessage(data, uint32_t(size), message, category)) {
        if (size < MallGoodsBuffer::kMessageHeader ||
            uint32_t(message.length()) > size - MallGoodsBuffer::kMessageHeader)
            std::abort();
        for (int32_t n = 0; n < 8; ++n) message.GetRecord(n);
    }
    return 0;
}
