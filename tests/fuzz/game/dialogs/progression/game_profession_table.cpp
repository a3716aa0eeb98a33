// The profession table read from an arbitrary "profession.xml": at most 50
// records, in their order, names terminated, every record found again by
// its pair.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/dialogs/progression/crafting/ProfessionDB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    ProfessionDB& table = ProfessionDB::GetInstance();
    table.loadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (table.count() < 0 || table.count() > ProfessionDB::kMaxRecords) __builtin_trap();
    for (int32_t i = 0; i < table.count(); ++i) {
        const ProfessionInfo& record = table.at(i);
        if (record.name[sizeof record.name - 1] != '\0') __builtin_trap();
        if (table.GetProfessionInfo(record.id, record.subid) != &record) __builtin_trap();
        if (i > 0) {
            const ProfessionInfo& before = table.at(i - 1);
            if (before.subid > record.subid || (before.subid == record.subid && uint32_t(before.id) >= uint32_t(record.id)))
                __builtin_trap();
        }
        (void)table.getToolModel(uint16_t(record.id));
        (void)ProfessionDB::getAction(uint16_t(record.id));
    }
    return 0;
}
