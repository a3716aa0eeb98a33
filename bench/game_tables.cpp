// The string table of 20,000 entries (code page 936 texts) loaded from
// "stringres.xml" in the configuration folder, against reading and parsing
// the same file alone (the floor: the table adds its map on top); and
// 1,000,000 lookups by key against a plain ordered map's find over the same
// keys. The monster table of 20,000 monsters from "mob.xml": 1,000,000
// lookups by id against a plain unordered_map (its hash: the id itself)
// holding the same records, for two spreads of the ids: three apart (close
// enough for the table's plain-array path) and as the sample's "mob.xml"
// numbers its monsters (ids 1-9 and a few in each hundred from 1101,
// repeated every 1400: 82 ids a monster, the hashed path). The files sit
// in a host folder mounted at "/data".
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "kernel/server/KernelApi.h"
#include "platform/HostFiles.h"
#include "vfs/KernelFiles.h"

namespace {

constexpr int kEntries = 20000;
constexpr int kLookups = 1000000;
constexpr int kMonsters = 20000;

// How the monsters' ids lie.
enum MonsterSpread : int { kThreeApart = 0, kAsTheSample = 1 };

// The sample's monster ids (sample/site/config/mob.xml).
constexpr uint32_t kSampleMonsterIds[] = {1,    2,    3,    6,    9,    1101, 1102, 1103, 1104,
                                          1201, 1202, 1203, 1204, 1205, 1206, 1207, 1301};

uint32_t monsterId(int i, MonsterSpread spread) {
    if (spread == kThreeApart) return 1000u + static_cast<uint32_t>(i) * 3u;
    constexpr int kPerRound = static_cast<int>(std::size(kSampleMonsterIds));
    return 1400u * static_cast<uint32_t>(i / kPerRound) + kSampleMonsterIds[i % kPerRound];
}

struct StringFiles {
    StringFiles() {
        std::string pattern = platform::tempFolder() + "bench_strings_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        static const char* const kWords[] = {"\xC4\xE3\xBA\xC3", "\xBB\xB6\xD3\xAD\xB9\xE2\xC1\xD9",
                                             "\xBD\xF1\xCC\xEC\xCC\xEC\xC6\xF8", "\xB2\xBB\xB4\xED",
                                             "\xD0\xA1\xD0\xC4\xD0\xD0\xCA\xC2"};
        std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
        for (int i = 0; i < kEntries; ++i) {
            std::string key = "STRING_KEY_" + std::to_string(i * 7919 % 100000);
            std::string text;
            for (int w = 0; w <= i % 6; ++w) text += kWords[(i + w) % 5];
            text += " %d";
            xml += "  <string id=\"" + key + "\" str=\"" + text + "\" flag=\"" + std::to_string(i % 8) +
                   "\" color=\"-16711936\"/>\n";
            keys.push_back(key);
            plain.emplace(key, text);
        }
        xml += "</root>\n";
        platform::createFolder(root + "/config");
        if (!platform::replaceFileContents(root + "/config/stringres.xml", xml)) std::abort();
        vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        if (!vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
        // Lookups walk the keys in a scattered order.
        for (int i = 0; i < kLookups; ++i) order.push_back(keys[static_cast<size_t>(i) * 104729 % keys.size()].c_str());
    }
    // Writes "mob.xml" with the monsters of that spread, and the order of
    // their lookups.
    void writeMonsters(MonsterSpread spread) {
        std::string mobs = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
        monsterIds.clear();
        for (int i = 0; i < kMonsters; ++i) {
            const uint32_t id = monsterId(i, spread);
            mobs += "  <mobbase id=\"" + std::to_string(id) + "\" name=\"\xBB\xD2\xC0\xC7" + std::to_string(i) +
                    "\" type=\"" + std::to_string(i % 3) + "\" lookat=\"" + std::to_string(i % 40) +
                    "\" needlevel=\"" + std::to_string(i % 90) + "\" icon=\"" + std::to_string(i % 500) + "\"/>\n";
            monsterIds.push_back(id);
        }
        mobs += "</root>\n";
        if (!platform::replaceFileContents(root + "/config/mob.xml", mobs)) std::abort();
        monsterOrder.clear();
        for (int i = 0; i < kLookups; ++i)
            monsterOrder.push_back(monsterIds[static_cast<size_t>(i) * 104729 % monsterIds.size()]);
    }
    ~StringFiles() {
        vexel::kernel::l3Kernel_Unmount("/data");
        platform::deleteFile(root + "/config/stringres.xml");
        platform::deleteFile(root + "/config/mob.xml");
        platform::removeFolder(root + "/config");
        platform::removeFolder(root);
    }
    std::string root;
    std::vector<std::string> keys;
    std::vector<const char*> order;
    std::map<std::string, std::string, std::less<>> plain;
    std::vector<uint32_t> monsterIds;
    std::vector<uint32_t> monsterOrder;
};

StringFiles& files() {
    static StringFiles instance;
    return instance;
}

void BM_LoadStrings_Ours(benchmark::State& state) {
    files();
    for (auto _ : state) {
        CStringRes table;
        table.load();
        if (table.entries().size() != static_cast<size_t>(kEntries)) std::abort();
        benchmark::DoNotOptimize(table.entries().size());
    }
}
BENCHMARK(BM_LoadStrings_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadStrings_ParseFloor(benchmark::State& state) {
    files();
    for (auto _ : state) {
        TiXmlDocument document;
        if (!game::loadTableXml("/data/config/stringres.xml", document) || document.Error()) std::abort();
        benchmark::DoNotOptimize(document.FirstChildElement("root"));
    }
}
BENCHMARK(BM_LoadStrings_ParseFloor)->Unit(benchmark::kMillisecond);

void BM_GetString_Ours(benchmark::State& state) {
    StringFiles& f = files();
    CStringRes table;
    table.load();
    for (auto _ : state) {
        size_t total = 0;
        for (const char* key : f.order) total += table.GetString(key)[0] != '\0';
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetString_Ours)->Unit(benchmark::kMillisecond);

void BM_GetString_PlainMap(benchmark::State& state) {
    StringFiles& f = files();
    for (auto _ : state) {
        size_t total = 0;
        for (const char* key : f.order) {
            auto it = f.plain.find(std::string_view(key));
            total += it != f.plain.end() && it->second.c_str()[0] != '\0';
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetString_PlainMap)->Unit(benchmark::kMillisecond);

// The monster table of that spread, read from its file.
void loadMonsters(StringFiles& f, MonsterSpread spread, CMobDB& table) {
    f.writeMonsters(spread);
    table.loadMobInfo();
    if (table.mobs().size() != static_cast<size_t>(kMonsters) || table.byOffset() != (spread == kThreeApart))
        std::abort();
}

void monsterSpreads(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->ArgName("sample_spread")->Arg(kThreeApart)->Arg(kAsTheSample);
}

void BM_MonsterLookups_Ours(benchmark::State& state) {
    StringFiles& f = files();
    CMobDB table;
    loadMonsters(f, static_cast<MonsterSpread>(state.range(0)), table);
    for (auto _ : state) {
        size_t total = 0;
        for (const uint32_t id : f.monsterOrder) total += table.getMobInfo(id).icon;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_MonsterLookups_Ours)->Apply(monsterSpreads);

void BM_MonsterLookups_PlainMap(benchmark::State& state) {
    StringFiles& f = files();
    CMobDB table;
    loadMonsters(f, static_cast<MonsterSpread>(state.range(0)), table);
    const std::unordered_map<uint32_t, MobInfo> plain(table.mobs().begin(), table.mobs().end());
    const MobInfo none{};
    for (auto _ : state) {
        size_t total = 0;
        for (const uint32_t id : f.monsterOrder) {
            const auto it = plain.find(id);
            total += (it != plain.end() ? it->second : none).icon;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_MonsterLookups_PlainMap)->Apply(monsterSpreads);

}  // namespace
