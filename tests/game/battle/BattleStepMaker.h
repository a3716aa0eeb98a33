#pragma once
// A presentation step built in code, for the battle tests that fill the
// skill page's tables with their own presentations.
#include <cstdint>

#include "game/battle/BattleSteps.h"

namespace ferro::test {

inline BattleStep makeStep(int32_t func, float duration, float result = -1.0f, int32_t para = 0, int32_t limit = 0) {
    BattleStep s;
    s.func = func;
    s.duration = duration;
    s.resultTime = result;
    s.para = para;
    s.limit = limit;
    return s;
}

}  // namespace ferro::test
