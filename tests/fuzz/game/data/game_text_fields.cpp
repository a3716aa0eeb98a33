// '|'-separated data text read with one fixed format covering every
// conversion letter; text outputs must stay terminated inside their buffers.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "game/data/TextUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // A copy of exactly the input, so that reading past it is caught.
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t d = 0;
    char name[8];
    std::memset(name, 'x', sizeof(name));
    float f = 0;
    int64_t l = 0;
    uint16_t w = 0;
    int8_t b = 0;
    uint8_t c = 0;
    std::string whole;
    char small[2];
    mySScanf(std::string_view(text), "%d|%s|%f|%l|%w|%b|%c|%x|%S|%s|%d", &d, name, &f, &l, &w, &b, &c, &whole,
             small, &w);
    if (std::memchr(name, 0, sizeof(name)) == nullptr && name[0] != 'x') std::abort();
    if (whole.size() > size) std::abort();
    return 0;
}
