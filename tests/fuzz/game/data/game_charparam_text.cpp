// The character-parameter text from outside: any bytes read as lines of
// '|'-separated integers into a fresh table; whatever the text holds, the
// records stored are whole and lookups of every key kind answer.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/FormulaManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    FormulaManager formulas;
    const int32_t stored = formulas.parseCharParamText(text.c_str());
    if (stored < 0) std::abort();
    for (int32_t key : {-1, 0, 1, 5, -99999999})
        if (const CharFormulaParam* record = formulas.getCharParam(key)) (void)record->groups[11].lvlFactor;
    return 0;
}
