// "charkeyframe.xml" from outside: whatever the text, the reader never
// crashes, answers false only without a "root", and every table it fills
// keeps each action under its own id.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/animation/KeyframeActionConfig.h"
#include "tests/fuzz/FuzzQuiet.h"

using namespace vexel::engine;

namespace {

void check(const ActionTable& table) {
    for (const auto& [id, action] : table)
        if (action.id != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    KeyframeActionTables tables;
    if (!parseKeyframeActionConfig(text.data(), text.size(), "fuzz", tables)) {
        if (!tables.defaults.empty() || !tables.byModel.empty()) std::abort();
        return 0;
    }
    check(tables.defaults);
    for (const auto& [file, table] : tables.byModel) {
        if (keyframeModelKey(file) != file) std::abort();
        check(table);
    }
    return 0;
}
