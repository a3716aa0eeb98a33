// Loading materials: shader texts parsed into pass descriptions, and pass
// records read from their binary form, as a scene's shaders arrive from
// files and skin files. Reported as records per second.
// - ParseShaderTexts: 1,000 shader texts through ParseShaderText (ours)
//   against a plain reader of the same texts (peer): one pass over the
//   bytes cutting words, numbers and punctuation, each statement's name
//   and numbers kept in a flat list (what any reader of these texts must
//   at least do; it checks no grammar and builds no description).
// - ReadPassRecords: 10,000 pass records read back; no peer.
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "glrender/material/ShaderPassDesc.h"
#include "glrender/material/ShaderText.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/File.h"

namespace {

using vexel::glrender::ShaderDescription;
using vexel::glrender::ShaderPassDesc;

// A pass of the kind scenes use: two stages, blending, an animated colour.
void fillPass(ShaderPassDesc& d, int variant) {
    d.SetName(("pass" + std::to_string(variant)).c_str());
    d.SetStreamMask(0x80000007u | (variant % 2 ? 0x20000000u : 0u));
    d.AddStage();
    d.AddStage();
    d.SetColorOp(1, 8, 3, 1, 4 | 0x8000, 2);
    d.SetAlphaEnable(variant % 3 != 0);
    d.SetAlphaTestEnable(true);
    d.SetAlphaRef(0.25f);
    d.SetBlendColor(1.0f, 0.5f, 0.25f, 1.0f);
    d.BlendColor().GetDynamicValue(0)->InsertKey(1500 + variant, 0.75f).InsertKey(3000, 0.1f);
    d.SetLightEnable(variant % 2 == 0);
}

std::vector<std::string> shaderTexts(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        ShaderDescription shader;
        shader.SetName(("shader" + std::to_string(i)).c_str());
        shader.ResetPasses(1 + i % 2);
        for (int p = 0; p < shader.passCount; ++p) fillPass(shader.passes[p], i + p);
        texts.push_back(shader.Text());
    }
    return texts;
}

void BM_ParseShaderTexts_Ours(benchmark::State& state) {
    const std::vector<std::string> texts = shaderTexts(1000);
    for (auto _ : state) {
        for (const auto& text : texts) {
            ShaderDescription shader;
            benchmark::DoNotOptimize(vexel::glrender::ParseShaderText(text.c_str(), shader, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ParseShaderTexts_Ours)->Unit(benchmark::kMillisecond);

// One statement as the plain reader keeps it: its first word and the
// numbers that follow up to the end of the statement.
struct PlainStatement {
    std::string name;
    std::vector<float> numbers;
};

void readPlain(const std::string& text, std::vector<PlainStatement>& out) {
    out.clear();
    const char* at = text.c_str();
    PlainStatement* current = nullptr;
    while (*at != '\0') {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (std::isspace(c)) {
            ++at;
        } else if (std::isalpha(c) || c == '_' || c == '!') {
            const char* begin = at;
            while (std::isalnum(static_cast<unsigned char>(*at)) || *at == '_' || *at == '!' || *at == '.') ++at;
            if (current == nullptr) {
                out.emplace_back();
                current = &out.back();
                current->name.assign(begin, at);
            }
        } else if (std::isdigit(c) || c == '-' || c == '.') {
            char* end = nullptr;
            const float value = std::strtof(at, &end);
            if (end == at) {
                ++at;
                continue;
            }
            if (current != nullptr) current->numbers.push_back(value);
            at = end;
        } else {
            if (c == ';' || c == '{' || c == '}') current = nullptr;
            ++at;
        }
    }
}

void BM_ParseShaderTexts_PlainReader(benchmark::State& state) {
    const std::vector<std::string> texts = shaderTexts(1000);
    std::vector<PlainStatement> statements;
    for (auto _ : state) {
        for (const auto& text : texts) {
            readPlain(text, statements);
            benchmark::DoNotOptimize(statements.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_ParseShaderTexts_PlainReader)->Unit(benchmark::kMillisecond);

class MemoryFile : public vexel::kernel::l3File {
public:
    MemoryFile() : l3File(nullptr) {}
    int32_t Write(const void* data, int32_t length) override {
        const auto* bytes = static_cast<const char*>(data);
        bytes_.insert(bytes_.end(), bytes, bytes + length);
        return length;
    }
    std::vector<char> bytes_;
};

void BM_ReadPassRecords(benchmark::State& state) {
    constexpr int kRecords = 10000;
    MemoryFile file;
    for (int i = 0; i < kRecords; ++i) {
        ShaderPassDesc d;
        fillPass(d, i);
        d.write(&file);
    }
    for (auto _ : state) {
        vexel::kernel::StreamBuffer stream;
        stream.data = file.bytes_.data();
        stream.size = static_cast<uint32_t>(file.bytes_.size());
        ShaderPassDesc d;
        for (int i = 0; i < kRecords; ++i) benchmark::DoNotOptimize(d.read(&stream));
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadPassRecords)->Unit(benchmark::kMillisecond);

}  // namespace
