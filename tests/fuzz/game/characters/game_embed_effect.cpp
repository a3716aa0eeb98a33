// embed_effect.xml from outside: any bytes leave a glow table whose level
// texts are read for every type the glows ask for, and a glow refresh of a
// character reads only that table.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/characters/ClientCharBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CClientCharBase::parseEmbedEffectConfig(text);
    size_t sum = 0;
    for (const char* type : {"hp", "mp", "attack", "m_attack", "defence", "m_defence", "velocity",
                             "critical_attack", "gm", "pk", "evil_pk", "biaoqi", ""}) {
        for (int32_t value : {-1, 0, 1, 5, 100, 2147483647}) {
            if (const char* level = CClientCharBase::embedLevelText(type, value)) sum += std::string(level).size();
        }
    }
    CClientCharPlayer player(0);
    player.changeEmbedEffect();
    CClientCharBase::releaseEmbedEffectConfig();
    return sum == size_t(-1) ? 1 : 0;
}
