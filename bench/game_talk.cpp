// The talk table of 20,000 lines (2,000 groups of 10 code page 936 lines)
// loaded from "talk.bin" in the configuration folder, against reading the
// same file into memory through the same file tree (the floor: the binary
// exists so that loading costs little more than reading; both read into
// bytes that are not cleared first), and against
// loading the same lines from "talk.xml". The files sit in a host folder
// mounted at "/data", so the page cache serves every case alike.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/data/TalkRes.h"
#include "kernel/server/FileRef.h"
#include "kernel/server/KernelApi.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/XmlFile.h"

namespace {

constexpr int kGroups = 2000;
constexpr int kLinesPerGroup = 10;

struct TalkFiles {
    TalkFiles() {
        std::string pattern = platform::tempFolder() + "bench_talk_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        // Lines of 8 to 26 double-byte characters and a number.
        static const char* const kWords[] = {"\xC4\xE3\xBA\xC3", "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9",
                                             "\xBD\xF1\xCC\xEC\xCC\xEC\xC6\xF8", "\xB2\xBB\xB4\xED",
                                             "\xD0\xA1\xD0\xC4\xD0\xD0\xCA\xC2"};
        TalkRes talk;
        std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
        for (int g = 0; g < kGroups; ++g) {
            const uint32_t id = 1000 + static_cast<uint32_t>(g) * 7;
            xml += "  <group id=\"" + std::to_string(id) + "\">\n";
            for (int l = 0; l < kLinesPerGroup; ++l) {
                std::string line;
                for (int w = 0; w <= (g + l) % 6; ++w) line += kWords[(g * 3 + l + w) % 5];
                line += std::to_string(g * kLinesPerGroup + l);
                talk.addTalk(id, line, -1);
                xml += "    <string value=\"" + line + "\"/>\n";
            }
            xml += "  </group>\n";
        }
        xml += "</root>\n";
        platform::createFolder(root + "/config");
        if (!talk.saveToBin((root + "/config/talk.bin").c_str())) std::abort();
        if (!platform::replaceFileContents(root + "/config/talk.xml", xml)) std::abort();
        vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        if (!vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
    }
    ~TalkFiles() {
        vexel::kernel::l3Kernel_Unmount("/data");
        for (const char* name : {"/config/talk.bin", "/config/talk.xml"}) platform::deleteFile(root + name);
        platform::removeFolder(root + "/config");
        platform::removeFolder(root);
    }
    std::string root;
};

TalkFiles& files() {
    static TalkFiles instance;
    return instance;
}

size_t lineCount(const TalkRes& talk) {
    size_t n = 0;
    for (const auto& group : talk.groups()) n += group.texts.size();
    return n;
}

void BM_LoadTalk_Ours(benchmark::State& state) {
    files();
    // Checked once, outside the timing: the floor counts nothing either.
    {
        TalkRes talk;
        if (!talk.loadFromBin() || lineCount(talk) != kGroups * kLinesPerGroup) {
            state.SkipWithError("talk.bin did not load");
            return;
        }
    }
    for (auto _ : state) {
        TalkRes talk;
        benchmark::DoNotOptimize(talk.loadFromBin());
        benchmark::DoNotOptimize(talk.groups().size());
    }
}
BENCHMARK(BM_LoadTalk_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadTalk_ReadFloor(benchmark::State& state) {
    files();
    for (auto _ : state) {
        vexel::kernel::l3FileRef file("/data/config/talk.bin", 1);
        if (!file) {
            state.SkipWithError("talk.bin did not open");
            break;
        }
        // Into uncleared bytes, as the table reads it.
        const int32_t size = file->GetSize();
        std::unique_ptr<char[]> data(new char[static_cast<size_t>(size)]);
        benchmark::DoNotOptimize(file->Read(data.get(), size));
        benchmark::DoNotOptimize(data.get());
    }
}
BENCHMARK(BM_LoadTalk_ReadFloor)->Unit(benchmark::kMillisecond);

void BM_LoadTalk_Xml(benchmark::State& state) {
    files();
    for (auto _ : state) {
        TalkRes talk;
        TiXmlDocument document;
        if (!vexel::kernel::loadXmlDocument("/data/config/talk.xml", document)) {
            state.SkipWithError("talk.xml did not open");
            break;
        }
        talk.parseXml(document);
        if (lineCount(talk) != kGroups * kLinesPerGroup) {
            state.SkipWithError("talk.xml did not load");
            break;
        }
        benchmark::DoNotOptimize(talk.groups().size());
    }
}
BENCHMARK(BM_LoadTalk_Xml)->Unit(benchmark::kMillisecond);

}  // namespace
