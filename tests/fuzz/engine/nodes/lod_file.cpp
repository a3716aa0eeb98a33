// Level-of-detail files from outside: the text is parsed as the loader
// thread does; whatever it holds, the entries have one limit each, taken
// in file order, and every entry keeps its own element copy.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/nodes/lod/LodLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    bool showFar = false;
    std::vector<vexel::engine::LodLoader::Entry> entries;
    if (!vexel::engine::LodLoader::parse(text.c_str(), text.size(), showFar, entries)) {
        if (!entries.empty()) std::abort();
        return 0;
    }
    for (const auto& entry : entries)
        if (!entry.element || entry.node) std::abort();
    return 0;
}
