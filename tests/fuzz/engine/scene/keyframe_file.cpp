// Key-frame drawable files from outside: a key-frame model stream, the older
// optimised form ("FILE"/"EXT0") and version 1. Whatever the bytes, a load
// fails keeping nothing or gives keys whose animations stay inside the key
// list and whose indices stay inside key 0's vertices; what the version-1
// writer makes of a load reads again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/support/MemoryFile.h"

using namespace vexel;
using namespace vexel::engine;

namespace {

void check(const CoreDrawableKeyframe& d) {
    for (const auto& [name, info] : d.animations)
        if (info.firstKey > d.keys.size() || info.keyCount > d.keys.size() - info.firstKey) std::abort();
    if (d.keyIntervals.size() != d.keys.size()) std::abort();
    if (d.keys.empty()) return;
    for (const auto& group : d.keys[0])
        for (uint16_t index : group->indices)
            if (index >= group->positions.size() && !group->positions.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::vector<char> bytes(data, data + size);
    CoreDrawableKeyframe drawable;
    if (!drawable.loadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size()))) {
        if (!drawable.keys.empty()) std::abort();
        return 0;
    }
    check(drawable);
    ferro::test::MemoryFile file;
    // A refusal (more groups or vertices than the form holds) is logged.
    if (!drawable.writeOptimised(&file)) return 0;
    CoreDrawableKeyframe again;
    if (!again.loadFromMemory(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()))) std::abort();
    check(again);
    return 0;
}
