// The skill page's tables as it reads them: the first byte picks the file
// ("skillbase.bin", "skillbase.xml", "buffinfo.xml", "skillres.xml"); the
// rest is the file. The presentation scripts are then built for every res
// id they hold, both sets.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>
#include <vector>

#include "game/dialogs/progression/skills/SkillTables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    SkillTables tables;
    switch (data[0] % 4) {
    case 0:
        tables.loadSkillBaseBinary(file, "fuzz");
        for (const auto& [key, record] : tables.skills()) (void)tables.GetSkillBaseInfo(record._wID, record._cLevel);
        break;
    case 1: tables.loadSkillBaseXml(file, "fuzz"); break;
    case 2: tables.parseBuffInfo(file); break;
    default: {
        if (!tables.parseSkillRes(file, "fuzz")) break;
        std::vector<SkillStage> stages;
        for (uint16_t id = 0; id < 64; ++id) {
            if (tables.FindSkillRes(id) == nullptr) continue;
            tables.BuildSkillStages(id, stages, false);
            tables.BuildSkillStages(id, stages, true);
        }
        break;
    }
    }
    return 0;
}
