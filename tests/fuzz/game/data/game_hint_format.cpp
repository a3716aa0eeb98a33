// Downloaded string-table formats through the checked formatter: the first
// byte picks the kinds of four arguments (two bits each), the next byte the
// capacity, the rest is the format. Whatever the format holds, a text comes
// back only when every conversion met an argument of its kind, and then it
// fits the capacity; otherwise the result is empty.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/HintFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 2) return 0;
    using game::FormatArg;
    const FormatArg choices[] = {FormatArg(-1234), FormatArg(int64_t{1} << 40), FormatArg(2.5), FormatArg("text")};
    FormatArg args[] = {choices[data[0] & 3], choices[(data[0] >> 2) & 3], choices[(data[0] >> 4) & 3],
                        choices[(data[0] >> 6) & 3]};
    const size_t capacity = size_t(data[1]) * 8 + 1;
    const std::string format(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string out = "stale";
    const game::FormatResult result = game::formatChecked(format.c_str(), args, capacity, out);
    if (result == game::FormatResult::Ok ? out.size() + 1 > capacity : !out.empty()) std::abort();
    return 0;
}
