// The world's tables from outside: the first byte picks the reader, the
// rest is the file. 0: "charparam.bin" rows, 1: "charparam.xml", 2:
// "tips.xml". Whatever the bytes, the readers register whole rows or none
// and answer lookups of every key kind.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/FormulaManager.h"
#include "game/hud/Loading.h"
#include "game/world/CharParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
        case 1: {
            FormulaManager formulas;
            const int32_t added = data[0] % 3 == 0 ? game::addCharParamsBin(bytes, formulas)
                                                   : game::addCharParamsXml(bytes, formulas);
            if (added < -1 || (added > 0 && formulas.charParamCount() == 0)) std::abort();
            if (data[0] % 3 == 0 && static_cast<size_t>(added) > bytes.size() / game::kCharParamRowBytes) std::abort();
            for (int32_t key : {-1, 0, 1, 5, -99999999})
                if (const CharFormulaParam* record = formulas.getCharParam(key)) (void)record->groups[11].lvlFactor;
            break;
        }
        default:
            for (const std::string& tip : CLoading::parseTips(bytes)) (void)tip.size();
            break;
    }
    return 0;
}
