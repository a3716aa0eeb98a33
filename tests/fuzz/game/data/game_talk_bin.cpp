// "talk.bin" from outside: any bytes read as the binary talk table; reading
// stops at the damage, a damaged count never sizes a group beyond the bytes
// there are, and every group answers a line or the miss text.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/TalkRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    TalkRes talk;
    talk.readBinary(std::string(reinterpret_cast<const char*>(data), size));
    size_t lines = 0;
    for (const auto& group : talk.groups()) {
        lines += group.texts.size();
        for (int32_t n : {0, 1, -1}) talk.getTalk(group.id, n);
    }
    // Every line takes at least its 4-byte length in the data.
    if (lines > size / 4) std::abort();
    return 0;
}
