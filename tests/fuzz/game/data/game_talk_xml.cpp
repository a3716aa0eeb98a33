// "talk.xml" from outside: any text parsed as XML and applied to a talk
// table that scripts already added lines to; whatever it holds, the script
// lines stay first and every group answers a line or the miss text.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/data/TalkRes.h"
#include "kernel/runtime/XmlNesting.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Readers refuse texts nested beyond the bound before parsing them.
    if (!vexel::kernel::xmlNestingWithin(text.c_str(), std::strlen(text.c_str()))) return 0;
    TiXmlDocument document;
    document.Parse(text.c_str());
    TalkRes talk;
    talk.addTalk(1, "script line", -1);
    talk.parseXml(document);
    if (talk.findGroup(1) == nullptr || talk.findGroup(1)->texts.front() != "script line") std::abort();
    for (const auto& group : talk.groups())
        for (int32_t n : {0, 7, -3}) talk.getTalk(group.id, n);
    return 0;
}
