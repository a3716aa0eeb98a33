// The scramble table file the configuration may name: the input is the
// file, read as the client reads it at start-up. Tables it takes must work
// both ways: a payload the client scrambles with them, a peer unscrambles
// with the inverse substitution, and the other way round.
#include "tests/fuzz/FuzzQuiet.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "game/net/NetScramble.h"
#include "platform/HostFiles.h"

using namespace game::net;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const std::string path = platform::tempFolder() + "fuzz-scramble-" + std::to_string(getpid()) + ".bin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ScrambleTables tables{};
    const bool taken = loadScrambleTables(path, tables);
    std::remove(path.c_str());
    if (!taken) return 0;
    uint8_t sendInverse[256], receiveInverse[256];
    invertSubst(tables.sendSubst, sendInverse);
    invertSubst(tables.recvSubst, receiveInverse);
    uint8_t payload[300], scrambled[300], back[300];
    for (size_t i = 0; i < sizeof payload; ++i) payload[i] = static_cast<uint8_t>(i * 31 + data[i % size]);
    const uint16_t seeds[] = {1, markSeed(0x1234), markSeed(0x4321)};
    for (const uint16_t seed : seeds) {
        scrambleBytes(tables.sendSubst, tables.sendKey, seed, 7, 3, payload, scrambled, sizeof payload);
        unscrambleBytes(sendInverse, tables.sendKey, seed, 7, 3, scrambled, back, sizeof payload);
        if (std::memcmp(back, payload, sizeof payload) != 0) std::abort();
        scrambleBytes(receiveInverse, tables.recvKey, seed, 1023, 0, payload, scrambled, sizeof payload);
        unscrambleBytes(tables.recvSubst, tables.recvKey, seed, 1023, 0, scrambled, back, sizeof payload);
        if (std::memcmp(back, payload, sizeof payload) != 0) std::abort();
    }
    return 0;
}
