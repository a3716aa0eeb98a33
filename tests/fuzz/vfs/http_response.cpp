// Answer headers from a download server: the header parser and the date
// parser take any bytes.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "vfs/http/HttpDownload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    HttpAnswerHeader header;
    int64_t length = parseHttpAnswerHeader(reinterpret_cast<const char*>(data), size, &header);
    if (length > static_cast<int64_t>(size)) __builtin_trap();
    int64_t seconds = 0;
    parseHttpDate(std::string(reinterpret_cast<const char*>(data), size), &seconds);
    return 0;
}
