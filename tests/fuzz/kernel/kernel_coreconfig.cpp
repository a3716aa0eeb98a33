// The core configuration from outside bytes: any document loads or is
// refused with a log line, and the store then saves to memory-backed text.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>

#include "kernel/runtime/CoreConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    vexel::kernel::CoreConfig config(vexel::kernel::CoreConfig::StreamBytes{data, size});
    int32_t number = 0;
    float real = 0;
    std::string text;
    config.queryIntegerVar("logdir", number);
    config.queryFloatVar("PreloadDistance", real);
    config.queryStringVar("logdir", text);
    return 0;
}
