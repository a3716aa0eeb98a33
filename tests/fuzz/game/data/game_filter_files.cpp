// The two keyword filter files from outside: the input is split into
// "filterChatKeyword.xml" and, after a line "#file filterNameKeyword.xml",
// the name file (see FuzzFiles.h); both are loaded into a fresh filter,
// whose checks then run over parts of the input. Whatever the files hold,
// loading stops cleanly and every check answers.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/data/FilterKeyword.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::writeFuzzFolder("/fuzzfilter", "filterChatKeyword.xml", data, size);
    FilterKeyword filter;
    filter.loadChatFilterString("/fuzzfilter/filterChatKeyword.xml");
    filter.loadNameFilterString("/fuzzfilter/filterNameKeyword.xml");
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    filter.setInvalidChars(all.substr(0, 4));
    for (std::string_view text : {all, all.substr(size / 2), all.substr(0, 40), std::string_view("ab")}) {
        filter.check(text, true, true);
        filter.isNameTextAllowed(text);
        filter.containsInvalidChar(text);
    }
    return 0;
}
