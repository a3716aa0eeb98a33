// The battle scene configuration file "luaBattle.xml": read, then every
// battle map id the input could name looked up (a failed read is tried
// again by the lookup).
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "engine/scene/config/Config.h"
#include "game/battle/Battle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::writeFuzzFile("/fuzzbattle", "luaBattle.xml", data, size);
    std::string& folder = vexel::engine::Config::getInstance().configFolder;
    const std::string saved = folder;
    folder = "/fuzzbattle/";
    {
        CBattle battle;
        battle.LoadLuaBattleConfig();
        for (int32_t id : {0, 1, 3, 65535, 65536 + 3, -1})
            if (const BattleSceneConfig* config = battle.getBattleConfig(id))
                for (const auto& [slot, xz] : config->coords)
                    if (slot >= CBattle::kSlots) __builtin_trap();
    }
    folder = saved;
    return 0;
}
