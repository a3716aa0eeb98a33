// The downloaded resource tables from outside: the first byte picks the
// table (string table, icons, effects, sounds), the rest is its file. Any
// bytes leave a table that answers lookups; a file without its root never
// ends the run.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: {
            CStringRes table;
            table.parse(bytes);
            for (const auto& [key, entry] : table.entries()) (void)table.GetString(key.c_str());
            // A fuzzed entry formatted as a hint formats it: with its
            // conversions checked against the arguments.
            if (const StringEntry* entry = table.find("STRING_OK")) {
                const game::FormatArg args[] = {game::FormatArg("name%s%n"), game::FormatArg(7)};
                std::string text;
                (void)game::formatChecked(entry->text.c_str(), args, entry->text.size() + 512, text);
            }
            break;
        }
        case 1: {
            TiXmlDocument document;
            if (game::parseTableXml(bytes, document)) {
                CIconRes icons;
                icons.parse(document);
                for (const auto& [id, info] : icons.icons()) (void)info.width;
                for (int32_t type = 0; type < CIconRes::kCursorCount; ++type) (void)icons.cursor(type).hotX;
                icons.release();
            }
            break;
        }
        case 2: {
            CEffectRes effects;
            try {
                effects.parse(bytes);
            } catch (int) {
                // The table's Fatal line for a file without root.
            }
            for (const auto& [name, info] : effects.effects()) (void)effects.getEffectNode(name.c_str());
            break;
        }
        default: {
            SoundDB& sounds = SoundDB::getInstance();
            sounds.reset();
            sounds.parse(bytes);
            for (int32_t list = -1; list < 4; ++list) (void)sounds.getMusicName(list).size();
            sounds.reset();
            break;
        }
    }
    return 0;
}
