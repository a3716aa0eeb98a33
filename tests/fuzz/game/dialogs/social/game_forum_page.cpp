// The web browser's scanners of page text: the logged-in name in a span's
// inner HTML and the form hash in the body, over arbitrary UTF-16 text (the
// input's bytes taken in pairs, low byte first).
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <string>

#include "game/dialogs/social/web/WebBrowser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::u16string text;
    for (size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
    std::u16string name;
    if (CWebBrowser::loggedInName(text, name) && name.size() > text.size()) __builtin_trap();
    std::u16string hash;
    if (CWebBrowser::formHashOf(text, hash) && hash.size() > CWebBrowser::kMaxFormHash) __builtin_trap();
    return 0;
}
