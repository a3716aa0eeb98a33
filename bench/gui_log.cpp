// The log box appending chat: 10,000 lines of mixed markup (colours, faces,
// hyper keys, CJK) into a 300-pixel log capped at 200 lines, laid out and
// placed after each line, on the OpenGL device of a headless window.
// - Ours: addLine, then the view's wrapping and placing steps.
// - Peer (the floor): measuring the same texts, markup taken out, with the
//   font API alone.
// One line of 128k characters (no markup) into the same log, laid out and
// placed once, beside measuring that text once with the font API: wrapping
// it must cost about what measuring it costs.
#include <benchmark/benchmark.h>

#include "bench/harness/GuiBenchScreen.h"

#include <cstdio>
#include <string>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "platform/Text.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int32_t kLines = 10000;
constexpr size_t kLongLine = 128 * 1024;

const char* const kStyle = R"(<guistyles>
<gui guiname="label"><style name="default"><render mode="null" /></style></gui>
<gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
<gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)";

std::u16string wide(const std::string& utf8) {
    return platform::toUtf16(utf8, platform::CodePage::Utf8).value_or(u"");
}

struct Bench : benchsupport::GuiBenchScreen {
    GUI_editlog* log = nullptr;
    std::vector<std::u16string> lines;  // with markup
    std::vector<std::u16string> plain;  // the same, markup taken out
    std::u16string longLine;

    Bench()
        : GuiBenchScreen(kStyle, 800, 600, "gui log bench", [](glrender::IRenderDevice* device) {
              std::vector<uint32_t> pixels(64 * 64, 0xFF00FFFFu);
              device->AllocateTexture("/data/face.png", pixels.data(), 64, 64, 1, 0, 130);
          }) {
        FaceTable::getInstance().registerFace("ab", "/data/face.png", {0, 0, 16, 16}, 16, 16);

        for (int i = 0; i < 64; ++i) {
            char line[256];
            std::snprintf(line, sizeof line,
                          "\\c%02X80FF[Player%d]: \\cFFFFFFhello #ab there, [#%d]see item %d[#] "
                          "你好世界 and some longer chat text that wraps%s",
                          (i * 37) & 0xFF, i, i, i, i % 3 ? "" : " once more around the log box");
            lines.push_back(wide(line));
            std::snprintf(line, sizeof line,
                          "[Player%d]: hello  there, see item %d 你好世界 and some longer chat text that wraps%s", i,
                          i, i % 3 ? "" : " once more around the log box");
            plain.push_back(wide(line));
        }
        const std::u16string words = wide("some long chat text 你好世界 without a break ");
        while (longLine.size() < kLongLine) longLine += words;
        longLine.resize(kLongLine);
        newLog();
    }

    void newLog() {
        if (log) gui->destroyWidget(log);
        log = dynamic_cast<GUI_editlog*>(gui->createWidget("editlog", nullptr, "", nullptr, {10, 10, 300, 400}, 3));
        if (!log) std::exit(1);
        log->maxLines = 200;
        log->updateFont();
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // lives until exit: the context must outlast every case
    return *b;
}

void BM_LogAppend_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.newLog();
        state.ResumeTiming();
        for (int32_t i = 0; i < kLines; ++i) {
            b.log->addLine(b.lines[size_t(i) % b.lines.size()].c_str(), true, nullptr, -1, 0, 0);
            b.log->layoutLines();
            b.log->placeLines();
        }
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_LogAppend_Peer(benchmark::State& state) {
    Bench& b = bench();
    basic::FontHandle* font = b.gui->getFont("labelfont");
    int64_t sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kLines; ++i) {
            const std::u16string& text = b.plain[size_t(i) % b.plain.size()];
            int32_t x = 0, y = 0, w = 0, h = 0;
            basic::vxFont_CalcUnicodeStringBounds(font, text.c_str(), int32_t(text.size()), &x, &y, &w, &h);
            sum += w;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_LogLongLine_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.newLog();
        state.ResumeTiming();
        b.log->addLine(b.longLine.c_str(), true, nullptr, -1, 0, 0);
        b.log->layoutLines();
        b.log->placeLines();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLongLine) * 2);
}

void BM_LogLongLine_Peer(benchmark::State& state) {
    Bench& b = bench();
    basic::FontHandle* font = b.gui->getFont("labelfont");
    int64_t sum = 0;
    for (auto _ : state) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        basic::vxFont_CalcUnicodeStringBounds(font, b.longLine.c_str(), int32_t(b.longLine.size()), &x, &y, &w, &h);
        sum += w;
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLongLine) * 2);
}

BENCHMARK(BM_LogAppend_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogAppend_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLongLine_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogLongLine_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
