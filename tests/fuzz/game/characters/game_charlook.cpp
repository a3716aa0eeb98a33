// charlook.xml from outside: any bytes leave look and effect tables whose
// records answer every question the characters ask of them.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "game/characters/ClientCharBase.h"

// The tables live in the class, not in an object, so one run parses, queries and releases them in
// that order.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CClientCharBase::parseCharLookConfig(text);
    // Summing lengths makes the loops below touch the strings and lists of each record found.
    size_t seen = 0;
    for (int32_t id : {0, 1, 2, 3, 4, 5, 7, 20, 99, 35000, -1}) {
        const CharLookInfo* info = CClientCharBase::getCharLookInfo(id);
        if (info == nullptr) continue;
        // strlen needs a terminated, non-null string, so modelClass() must return one for any
        // record the parser keeps.
        seen += std::strlen(info->modelClass()) + info->portrait.size();
        seen += info->hairStyles.size() + info->hairColors.size() + info->heads.size();
        for (const CharLookDetailEntry& entry : info->hairStyles) seen += entry.show.size() + entry.icon.size();
        if (info->effectCase != nullptr) {
            seen += info->effectCase->footprint.size() + info->effectCase->shadow.size();
            for (const std::string& effect : info->effectCase->effects) seen += effect.size();
        }
    }
    for (int32_t id : {0, 1, 2, 3}) {
        // Index 6 is read without a size check, so every effect case must hold at least seven
        // sounds.
        if (const CharEffectCase* effects = CClientCharBase::getEffectCase(id)) seen += effects->sounds[6];
    }
    CClientCharBase::releaseCharLookConfig();
    // Using the sum in the result keeps the reads above from being dropped as unused.
    return seen == SIZE_MAX ? 1 : 0;
}
