// The NPC catalogue ("npc.xml") from arbitrary text: rows of any
// attributes, names of any length, duplicates; then the icon of every row.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/app/MyView.h"
#include "game/world/Game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    CGame* world = theView().GetGame();
    world->parseNpcCatalogue(std::string(reinterpret_cast<const char*>(data), size));
    std::string icon;
    for (const auto& [id, row] : world->m_mapNPCInfo) {
        if (row.szName[sizeof row.szName - 1] != '\0') __builtin_trap();
        world->getNpcIconName(id, row.nType, icon);
    }
    world->addNpcToDotMap(nullptr);
    theView().endWorld();
    return 0;
}
