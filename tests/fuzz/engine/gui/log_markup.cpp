// Log box markup from chat and system text, and the wrap's prefix search:
// the input's first two bytes are an available width, the rest UTF-16 code
// units (any value, lone surrogates included). Runs hold only the input's
// own units in order; images never exceed the size bound nor name files
// outside the game data; the search over widths that grow with each
// character ends with the longest prefix that fits.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"

using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 2) return 0;
    const int32_t available = int32_t(int16_t(data[0] | (data[1] << 8)));
    std::u16string text((size - 2) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data + 2, text.size() * 2);

    static FaceTable* faces = [] {
        auto* table = new FaceTable;
        table->registerFace("a", "/data/face/a.png", {0, 0, 16, 16}, 16, 16);
        table->registerFace("ab", "/data/face/b.png", {0, 0, 16, 16}, 24, 24);
        return table;
    }();
    LogStyle style;
    std::vector<LogLine> lines;
    parseLogMarkup(text, style, lines, *faces);
    size_t units = 0;
    for (const LogLine& line : lines)
        for (const LogRun& run : line.runs) {
            units += run.text.size();
            if (run.image && run.textureFile) {
                if (run.source.w < 0 || run.source.w > kLogImageMaxSide || run.source.h < 0 ||
                    run.source.h > kLogImageMaxSide)
                    std::abort();
                // Below "/data/", whatever the case and separator.
                std::string head;
                for (size_t i = 0; i < run.text.size() && i < 6; ++i) {
                    const char16_t c = run.text[i] == u'\\' ? u'/' : run.text[i];
                    head.push_back(c >= u'A' && c <= u'Z' ? char(c - u'A' + 'a') : c < 0x80 ? char(c) : '?');
                }
                if (head != "/data/") std::abort();
            }
            if (!run.image)
                for (char16_t c : run.text)
                    if (c == u'\r' || c == u'\n') std::abort();
        }
    if (units > text.size()) std::abort();

    // Widths of 1..17 pixels per character, from the characters themselves.
    std::vector<int32_t> prefix(text.size() + 1, 0);
    for (size_t i = 0; i < text.size(); ++i) prefix[i + 1] = prefix[i] + 1 + text[i] % 17;
    const int32_t n = static_cast<int32_t>(text.size());
    int32_t calls = 0;
    const int32_t fit = fitPrefix(n, available, [&](int32_t length) {
        ++calls;
        return prefix[size_t(length)];
    });
    int32_t longest = 0;
    while (longest < n && prefix[size_t(longest + 1)] <= available) ++longest;
    if (fit != longest || calls > 2 * n + 8) std::abort();
    return 0;
}
