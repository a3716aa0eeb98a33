// magiceffect.xml from outside: any bytes give records that a character
// plays without effects, numbers or sounds going wrong.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/characters/ClientCharBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CClientCharBase::parseMagicEffectConfig(text);
    CClientCharPlayer player(0);
    int32_t handles = 0;
    for (int32_t id : {0, 1, 156, 157, 203, 205, 207, 999, -1})
        handles += player.playMagicEffect(id, static_cast<int32_t>(size), (size & 1) != 0);
    CClientCharBase::clearEffectTexts();
    CClientCharBase::releaseMagicEffectConfig();
    return handles < 0 ? 1 : 0;
}
