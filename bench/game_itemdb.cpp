// The item database loaded from "item.bin" against a plain loop that reads
// the same file and copies its bytes into the records with memcpy, and
// loaded from "item.xml" against parsing that file alone, each at 20,000,
// 100,000 and 1,000,000 items (the time per item should not grow with the
// table); and 1,000,000 item lookups in a table of 20,000 against a plain
// unordered_map's find over the same ids, with its own hash and with the
// index's hash against chosen ids, for two spreads of the ids: seven apart
// (close enough for the table's plain-array path) and as the sample's
// "item.xml" numbers its items (a few ids in some of the hundreds, its ids
// below 1000 repeated every 1000: thirteen ids an item, the hashed path).
// The files sit in a host folder mounted at "/data", written for one size
// and spread at a time.
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/data/ItemDB.h"
#include "game/data/TableXml.h"
#include "kernel/server/FileRef.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/IdHash.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace {

constexpr int kItems = 20000;  // the lookups' table
constexpr int kLookups = 1000000;

void le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// How the ids of a table lie.
enum Spread : int { kSevenApart = 0, kAsTheSample = 1 };

// The sample's item ids below 1000 (sample/site/config/item.xml).
constexpr uint32_t kSampleIds[] = {1,   2,   3,   4,   5,   101, 102, 103, 201, 202, 301, 401, 501, 601, 701, 702,
                                   703, 704, 705, 706, 720, 721, 722, 723, 724, 725, 726, 727, 728, 729, 730, 740,
                                   741, 742, 743, 744, 745, 750, 751, 752, 760, 761, 762, 763, 764, 765, 801, 802,
                                   805, 811, 812, 813, 814, 850, 851, 852, 853, 854, 855, 856, 857, 858, 859, 860,
                                   901, 902, 903, 904, 905, 906, 907, 911, 912, 913, 920};

uint32_t itemId(int i, Spread spread) {
    if (spread == kSevenApart) return 100000u + static_cast<uint32_t>(i) * 7u;
    constexpr int kPerThousand = static_cast<int>(std::size(kSampleIds));
    return 1000u * static_cast<uint32_t>(i / kPerThousand) + kSampleIds[i % kPerThousand];
}

struct ItemFiles {
    ItemFiles(int count, Spread spread) : count(count), spread(spread) {
        std::string pattern = platform::tempFolder() + "bench_items_XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        std::string bin;
        std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n";
        for (int i = 0; i < count; ++i) {
            const uint32_t id = itemId(i, spread);
            const uint32_t type = 1u << (i % 24);
            const std::string name = "\xC7\xE0\xCD\xAD\xBD\xA3" + std::to_string(i);  // code page 936
            const std::string desc = i % 3 == 0 ? "" : "\xD2\xBB\xB0\xD1\xBD\xA3 " + std::to_string(i * 31);
            const int functions = i % 5;
            le(bin, id, 4);
            le(bin, id + 1, 4);
            le(bin, id + 2, 4);
            le(bin, static_cast<uint32_t>(i % 50), 2);
            le(bin, static_cast<uint32_t>(i % 100), 1);
            le(bin, type, 4);
            le(bin, static_cast<uint32_t>(i % 6), 1);
            le(bin, 0, 1);
            le(bin, static_cast<uint32_t>(i * 10), 4);
            le(bin, static_cast<uint32_t>(i * 2), 4);
            le(bin, 5000, 2);
            le(bin, 1, 1);
            le(bin, 2, 2);
            for (int c = 0; c < 3; ++c) le(bin, c == 0 ? 1 : 0, 1);
            for (int c = 0; c < 3; ++c) le(bin, c == 0 ? static_cast<uint32_t>(i % 60) : 0, 4);
            for (int f = 0; f < 8; ++f) le(bin, f < functions ? static_cast<uint32_t>(f + 1) : 0, 2);
            for (int f = 0; f < 8; ++f) le(bin, f < functions ? static_cast<uint32_t>(i + f) : 0, 4);
            for (int f = 0; f < 8; ++f) le(bin, f < functions ? static_cast<uint32_t>(f) : 0, 4);
            le(bin, 0, 8);
            le(bin, 4, 4);
            le(bin, name.size(), 2);
            bin += name;
            le(bin, desc.size(), 2);
            bin += desc;
            le(bin, static_cast<uint32_t>(i % 900), 2);
            le(bin, 3, 2);
            le(bin, 1, 2);

            char head[512];
            std::snprintf(head, sizeof(head),
                          "  <item id=\"%u\" nNextLvlId=\"%u\" nNextQualityId=\"%u\" setid=\"%d\" level=\"%d\" "
                          "type=\"%u\" rare=\"%d\" price=\"%d\" price_sold_to_npc=\"%d\" countorenduremax=\"5000\" "
                          "needoccasion=\"1\" needtarget=\"2\" condition1=\"1\" conditionvalue1=\"%d\"",
                          id, id + 1, id + 2, i % 50, i % 100, type, i % 6, i * 10, i * 2, i % 60);
            xml += head;
            for (int f = 0; f < functions; ++f)
                xml += " func" + std::to_string(f + 1) + "=\"" + std::to_string(f + 1) + "\" valuex" +
                       std::to_string(f + 1) + "=\"" + std::to_string(i + f) + "\" valuey" + std::to_string(f + 1) +
                       "=\"" + std::to_string(f) + "\"";
            xml += " flag=\"4\" name=\"" + name + "\" desc=\"" + desc + "\" icon=\"" + std::to_string(i % 900) +
                   "\" sound=\"3\" show=\"1\"/>\n";
            ids.push_back(id);
        }
        xml += "</root>\n";
        platform::createFolder(root + "/config");
        if (!platform::replaceFileContents(root + "/config/item.bin", bin)) std::abort();
        if (!platform::replaceFileContents(root + "/config/item.xml", xml)) std::abort();
        vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        if (!vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
        // Lookups walk the ids in a scattered order.
        for (int i = 0; i < kLookups; ++i) order.push_back(ids[static_cast<size_t>(i) * 104729 % ids.size()]);
    }
    ~ItemFiles() {
        vexel::kernel::l3Kernel_Unmount("/data");
        platform::deleteFile(root + "/config/item.bin");
        platform::deleteFile(root + "/config/item.xml");
        platform::removeFolder(root + "/config");
        platform::removeFolder(root);
    }
    int count;
    Spread spread;
    std::string root;
    std::vector<uint32_t> ids;
    std::vector<uint32_t> order;
};

// The files of a table of count items, mounted; those of another size or
// spread go.
ItemFiles& files(int count = kItems, Spread spread = kSevenApart) {
    static std::unique_ptr<ItemFiles> instance;
    if (!instance || instance->count != count || instance->spread != spread) {
        instance.reset();
        instance = std::make_unique<ItemFiles>(count, spread);
    }
    return *instance;
}

// The lookup cases at both spreads.
void spreads(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->ArgName("sample_spread")->Arg(kSevenApart)->Arg(kAsTheSample);
}

// Items per second and the time per item, so that sizes compare.
void perItem(benchmark::State& state, int count) {
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["ns_per_item"] = benchmark::Counter(static_cast<double>(count) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The load cases run at the sample's size and at 100,000 and 1,000,000 rows,
// where the cost per row must stay flat.
void tableSizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinWarmUpTime(1.0)->MinTime(2.0)->Arg(kItems)->Arg(100000)->Arg(1000000);
}

void BM_LoadBin_Ours(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    files(count);
    for (auto _ : state) {
        ItemDBClient db;
        if (!db.loadItemInfoBin() || db.items().size() != static_cast<size_t>(count)) std::abort();
        benchmark::DoNotOptimize(db.items().size());
    }
    perItem(state, count);
}
BENCHMARK(BM_LoadBin_Ours)->Apply(tableSizes);

// The floor: the same file read, each record's bytes copied into a record
// with memcpy, its texts into strings, no checks and no index.
void BM_LoadBin_MemcpyLoop(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    files(count);
    for (auto _ : state) {
        vexel::kernel::l3FileRef file("/data/config/item.bin", 1);
        if (!file) std::abort();
        std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
        file->Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        std::vector<ItemInfoClient> records;
        records.reserve(static_cast<size_t>(count));
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            ItemInfoClient& r = records.emplace_back();
            std::memcpy(static_cast<tarrow::ItemInfoBase*>(&r), p, sizeof(tarrow::ItemInfoBase));
            p += sizeof(tarrow::ItemInfoBase);
            uint16_t length;
            std::memcpy(&length, p, 2);
            r.sName.assign(p + 2, length);
            p += 2 + length;
            std::memcpy(&length, p, 2);
            r.sDesc.assign(p + 2, length);
            p += 2 + length;
            std::memcpy(&r.wIcon, p, 2);
            std::memcpy(&r.wSoundPick, p + 2, 2);
            std::memcpy(&r.wShow, p + 4, 2);
            p += 6;
        }
        if (records.size() != static_cast<size_t>(count)) std::abort();
        benchmark::DoNotOptimize(records.data());
    }
    perItem(state, count);
}
BENCHMARK(BM_LoadBin_MemcpyLoop)->Apply(tableSizes);

void BM_LoadXml_Ours(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    files(count);
    for (auto _ : state) {
        ItemDBClient db;
        if (!db.loadItemInfo() || db.items().size() != static_cast<size_t>(count)) std::abort();
        benchmark::DoNotOptimize(db.items().size());
    }
    perItem(state, count);
}
BENCHMARK(BM_LoadXml_Ours)->Apply(tableSizes);

void BM_LoadXml_ParseFloor(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    files(count);
    for (auto _ : state) {
        TiXmlDocument document;
        if (!game::loadTableXml("/data/config/item.xml", document) || document.Error()) std::abort();
        benchmark::DoNotOptimize(document.FirstChildElement("root"));
    }
    perItem(state, count);
}
BENCHMARK(BM_LoadXml_ParseFloor)->Apply(tableSizes);

void BM_GetItemInfo_Ours(benchmark::State& state) {
    ItemFiles& f = files(kItems, static_cast<Spread>(state.range(0)));
    ItemDBClient db;
    if (!db.loadItemInfoBin() || db.items().byOffset() != (f.spread == kSevenApart)) std::abort();
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint32_t id : f.order) total += db.getItemInfo(id)->price;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetItemInfo_Ours)->Apply(spreads);

// The same look-ups in a plain unordered_map with the given hash, filled in
// file order, as the database fills its own.
template <class Hash>
void lookUpInPlainMap(benchmark::State& state) {
    ItemFiles& f = files(kItems, static_cast<Spread>(state.range(0)));
    ItemDBClient db;
    if (!db.loadItemInfoBin()) std::abort();
    std::unordered_map<uint32_t, ItemInfoClient, Hash> plain;
    plain.reserve(kItems);
    for (uint32_t id : f.ids) plain.emplace(id, *db.getItemInfo(id));
    const ItemInfoClient none;
    for (auto _ : state) {
        uint64_t total = 0;
        for (uint32_t id : f.order) {
            auto it = plain.find(id);
            total += (it != plain.end() ? it->second : none).price;
        }
        benchmark::DoNotOptimize(total);
    }
}

void BM_GetItemInfo_PlainMap(benchmark::State& state) { lookUpInPlainMap<std::hash<uint32_t>>(state); }
BENCHMARK(BM_GetItemInfo_PlainMap)->Apply(spreads);

// With the hash our index uses against chosen ids: the plain map's own hash
// of a number is the number itself, which a file can flood.
void BM_GetItemInfo_PlainMapIdHash(benchmark::State& state) { lookUpInPlainMap<vexel::kernel::IdHash>(state); }
BENCHMARK(BM_GetItemInfo_PlainMapIdHash)->Apply(spreads);

}  // namespace
