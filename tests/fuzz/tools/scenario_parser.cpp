// The test server's scenario files: any text parses or names its bad line,
// and every record built from a parsed step has its message's size.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "tools/testserver/Scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string text(reinterpret_cast<const char*>(data), size);
    testserver::Scenario scenario;
    std::string error;
    if (!testserver::parseScenario(text, "fuzz.scn", scenario, error)) {
        if (error.rfind("fuzz.scn:", 0) != 0) __builtin_trap();
        return 0;
    }
    const uint16_t ports[testserver::kRoleCount] = {1, 2, 3};
    for (const auto& step : scenario.steps) {
        if (step.message == nullptr || step.message->event) continue;
        const auto record = testserver::buildRecord(*step.message, step.fields, ports);
        if (record.size() != step.message->size) __builtin_trap();
        if (!testserver::compareRecord(*step.message, step.fields, ports, record.data(),
                                       static_cast<uint32_t>(record.size()))
                 .empty()) {
            __builtin_trap();  // a record built from a step matches that step
        }
    }
    return 0;
}
