// The housing configuration "homeconfig.xml" with arbitrary contents: read
// into the house model, then every address text and the level lookups of
// the housing maps. Unit sizes of any value (missing, 0, negative, huge)
// must never divide by zero or overflow.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/app/MyView.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/world/Game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // The player stands in the world in zone 3 at room position 2.
    CGame* world = theView().GetGame();
    world->m_dwHouseInfo = (3u << 16) | 2u;
    ClientHome& home = ClientHome::GetInstance();
    home.parseConfig(std::string(reinterpret_cast<const char*>(data), size));
    for (uint32_t zone : {0u, 3u, 11u, 12u, 100u, 200u})
        for (uint32_t address : {0u, 1u, 39u, 40u, 65535u, 0xffffffffu}) (void)home.getAddressText(zone, address);
    for (int32_t map : {9000, 9100, 9200, 9203, 1}) {
        world->m_nMapID = map;
        (void)home.getLevelStyle();
        (void)home.getBedAddress(2);
    }
    return 0;
}
