// objectState.xml from outside: any bytes leave state-effect and tutor
// tables whose entries answer every lookup the NPCs make.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/characters/ClientCharBase.h"

// The tables belong to the class, not to an object, so one input must parse, look up and release
// before the next begins.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CClientCharNPC::parseObjectStateConfig(text);
    size_t seen = 0;
    for (int32_t npc : {0, 1, 3001, 3002, -1}) {
        for (uint8_t state : {0, 1, 2, 4, 255}) {
            const std::vector<NPCStateEffect>* list = CClientCharNPC::stateEffectList(npc, state);
            if (list == nullptr) continue;
            // Reads the fields of each listed effect, so a broken entry is touched, not just
            // found.
            for (const NPCStateEffect& effect : *list) seen += effect.name.size() + static_cast<size_t>(effect.position);
        }
    }
    // The sum is unsigned, so a negative id wraps without overflow: -1 lowers seen by one.
    for (int32_t job : {0, 1, 2, 3, -1}) seen += static_cast<size_t>(CClientCharNPC::getTutorDBID(job));
    CClientCharNPC::releaseObjectStateConfig();
    // Returning something that depends on seen keeps the reads above from being dropped as unused.
    return seen == SIZE_MAX ? 1 : 0;
}
