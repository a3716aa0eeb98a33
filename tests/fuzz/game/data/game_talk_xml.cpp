// "talk.xml" from outside: the input is the file in the configuration folder
// (with no "talk.bin" beside it), read by the table's own load over lines
// that scripts already added; whatever it holds, the script lines stay first
// and every group answers a line or the miss text.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/scene/config/Config.h"
#include "game/data/TalkRes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // Set for every input: targets replayed in one process move it too.
    vexel::engine::Config::getInstance().configFolder = "/fuzztalk/";
    fuzzing::writeFuzzFile("/fuzztalk", "talk.xml", data, size);
    TalkRes talk;
    talk.addTalk(1, "script line", -1);
    // The first request reads the file.
    if (talk.getTalk(1, 0) != "script line") std::abort();
    for (const auto& group : talk.groups())
        for (int32_t n : {0, 7, -3}) talk.getTalk(group.id, n);
    return 0;
}
