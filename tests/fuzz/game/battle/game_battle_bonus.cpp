// The bonus offer (720) from the server and the pointer moves that follow:
// the first bytes are the message, the rest pairs of 16-bit screen
// coordinates. Any offer is taken or refused, and no move leaves the
// hovered figure outside -1 .. 4.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/battle/DlgBattleBonuds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    const size_t length = data[0] % 16;
    if (size < 1 + length) return 0;
    std::vector<uint8_t> message(data + 1, data + 1 + length);
    CDlgBattleBonuds pick;
    const int32_t result = pick.onBattleBonus(message.empty() ? nullptr : message.data(), uint32_t(length));
    if (result != 0 && result != -1) __builtin_trap();
    for (size_t at = 1 + length; at + 4 <= size; at += 4) {
        const int32_t x = int16_t(data[at] | data[at + 1] << 8), y = int16_t(data[at + 2] | data[at + 3] << 8);
        pick.onMouseMove(x, y, x % 7 - 2);
        if (pick.hovered() < -1 || pick.hovered() > 4) __builtin_trap();
    }
    pick.update(float(size % 40));
    return 0;
}
