// chartag.xml from outside: any bytes leave ten tag scenes and a colour for
// every id the plates ask for, and a refresh of a character's plate reads
// only those.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/characters/ClientCharBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CClientCharBase::parseCharTagConfig(text);
    float sum = 0.0f;
    for (int32_t id = -2; id < CClientCharBase::kPlateColourIds + 2; ++id) {
        const float* c = CClientCharBase::plateColour(id);
        sum += c[0] + c[1] + c[2] + c[3];
    }
    CClientCharMonster monster(0);
    monster.setMonsterKind(1);
    monster.setLevel(static_cast<int32_t>(size % 40) - 20);
    monster.refreshPlateColours();
    sum += monster.getPlateColor(0)[0];
    CClientCharBase::releaseCharTagConfig();
    return sum < -1.0f ? 1 : 0;
}
