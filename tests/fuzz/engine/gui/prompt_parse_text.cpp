// Prompt markup from data and scripts: the input's bytes as UTF-16 code
// units (any value, lone surrogates included) parsed into a prompt. Every
// line must be made of the input's own units, in order, with only the
// markup taken out.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/gui/popups/Prompt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::u16string text(size / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
    vexel::engine::QePrompt prompt;
    prompt.setColor(0x12345678u);
    prompt.parseText(text);
    size_t units = 0;
    for (const auto& line : prompt.getLines()) {
        units += line.text.size();
        // A colour is the prompt's own or an opaque one from a code.
        if (line.color != 0x12345678u && (line.color & 0xFFu) != 0xFFu) std::abort();
        for (char16_t c : line.text)
            if (c == u'\n') std::abort();
    }
    if (units > text.size()) std::abort();
    return 0;
}
