// The skill base table of 5,000 records: "skillbase.bin" loaded through
// LoadSkillBaseInfo against reading the same file and filing each record
// with its description in an ordered map by (id, level) (the floor: the same
// table, built by hand); the same records as "skillbase.xml" against parsing
// that file alone; and 1,000,000 lookups by (id, level) against a plain
// ordered map's find over the same keys. The files sit in two host folders mounted under "/skb".
#include <benchmark/benchmark.h>
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/scene/config/Config.h"
#include "game/data/TableXml.h"
#include "game/dialogs/progression/skills/SkillTables.h"
#include "kernel/server/KernelApi.h"
#include "platform/HostFiles.h"
#include "vfs/KernelFiles.h"

namespace {

// Generates one set of skill records, writes it to a fresh temporary folder as packed binary and
// as XML, and mounts that folder under a virtual path. The cases time loading and lookup through
// SkillTables beside hand-written counterparts. files() does the setup once, ahead of each timed
// loop. Cases that use SkillTables pick the format through the global configuration folder, so
// useFolder has to come before LoadSkillBaseInfo.
constexpr int kRecords = 5000;
constexpr int kLookups = 1000000;
// Sets the stride of the binary file: each entry is this many bytes, a two-byte description
// length, then the description without a terminating zero.
constexpr size_t kRecordBytes = sizeof(tarrow::SkillInfo);

struct SkillFiles {
    SkillFiles() {
        std::string pattern = platform::tempFolder() + "bench_skills_XXXXXX";
        // mkdtemp replaces the X characters inside the string's own buffer, so root can be taken
        // from it only afterwards.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        std::string binary;
        std::string xml = "<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<skills>\n";
        for (int i = 0; i < kRecords; ++i) {
            // Five levels per id: record 7 becomes id 2, level 3. Ids run from 1 to 1000 and no
            // pair repeats, which is why the loaders can expect exactly kRecords entries.
            const uint16_t id = static_cast<uint16_t>(1 + i / 5);
            const uint8_t level = static_cast<uint8_t>(1 + i % 5);
            const std::string name = "Skill" + std::to_string(id);
            const std::string desc = "Strikes one foe for " + std::to_string(10 * level) + " points.";
            // Starts zeroed, so the name is followed by zeros and fields not written below read as
            // 0. The longest name, "Skill1000", fills bytes 3 to 11 and stays clear of byte 24.
            uint8_t record[kRecordBytes] = {};
            // These offsets are written by hand and have to follow the layout of SkillInfo, since
            // the copy floor reads the bytes straight back into that struct.
            std::memcpy(record, &id, 2);
            record[2] = level;
            std::memcpy(record + 3, name.data(), name.size());
            record[24] = 1;  // type
            const uint16_t length = static_cast<uint16_t>(desc.size());
            binary.append(reinterpret_cast<const char*>(record), sizeof record);
            binary.append(reinterpret_cast<const char*>(&length), 2);
            binary += desc;
            xml += "  <skill id=\"" + std::to_string(id) + "\" level=\"" + std::to_string(level) + "\" name=\"" +
                   name + "\" type=\"1\" property=\"0\" res=\"" + std::to_string(i % 40) +
                   "\" icon=\"3\" needsituation=\"3\" useMP=\"" + std::to_string(5 * level) +
                   "\" speed=\"100\" range=\"1\" func1=\"2\" valuex1=\"" + std::to_string(10 * level) +
                   "\" valuey1=\"0\" desc=\"" + desc + "\" />\n";
            keys.push_back(SkillTables::skillKey(id, level));
        }
        xml += "</skills>\n";
        // Each format gets its own folder, so switching the configuration folder switches the
        // format while the table's base name stays the same.
        platform::createFolder(root + "/bin");
        platform::createFolder(root + "/xml");
        if (!platform::replaceFileContents(root + "/bin/skillbase.bin", binary)) std::abort();
        if (!platform::replaceFileContents(root + "/xml/skillbase.xml", xml)) std::abort();
        vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3Kernel_CreateDirectory("/skb");
        if (!vexel::kernel::l3Kernel_Mount("/skb", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
        // Lookups walk the keys in a scattered order.
        for (int i = 0; i < kLookups; ++i) order.push_back(keys[static_cast<size_t>(i) * 104729 % keys.size()]);
    }
    // Takes the mount down before the files under it go, then removes files, subfolders and root
    // from the inside out.
    ~SkillFiles() {
        vexel::kernel::l3Kernel_Unmount("/skb");
        for (const char* file : {"/bin/skillbase.bin", "/xml/skillbase.xml"}) platform::deleteFile(root + file);
        platform::removeFolder(root + "/bin");
        platform::removeFolder(root + "/xml");
        platform::removeFolder(root);
    }
    std::string root;
    // One key per record, in file order and without duplicates.
    std::vector<uint32_t> keys;
    // Successive entries step through keys by 104729, which is 4729 modulo 5000: positions 0,
    // 4729, 4458 and so on. The step shares no factor with 5000, so every key comes up once per
    // 5000 entries, 200 times in all.
    std::vector<uint32_t> order;
};

// Cases that ignore the result still need the call, because the constructor is what creates the
// files and the mount.
SkillFiles& files() {
    static SkillFiles instance;
    return instance;
}

// Points the configuration folder at one of the two folders.
void useFolder(const char* folder) { vexel::engine::Config::getInstance().configFolder = folder; }

void BM_LoadSkillsBinary_Ours(benchmark::State& state) {
    files();
    useFolder("/skb/bin/");
    for (auto _ : state) {
        // A new object per iteration makes each load start from an empty table; its destruction is
        // timed too.
        SkillTables tables;
        tables.LoadSkillBaseInfo();
        // Without this check, a load that found no file would be reported as a very fast one.
        if (tables.skills().size() != static_cast<size_t>(kRecords)) std::abort();
        benchmark::DoNotOptimize(tables.skills().size());
    }
}
BENCHMARK(BM_LoadSkillsBinary_Ours)->Unit(benchmark::kMillisecond);

void BM_LoadSkillsBinary_CopyFloor(benchmark::State& state) {
    files();
    // The same table as ours: each record with its description, filed by
    // (id, level) in an ordered map.
    struct Record {
        tarrow::SkillInfo info;
        std::string desc;
    };
    for (auto _ : state) {
        std::string bytes;
        if (!game::readBinaryFile("/skb/bin/skillbase.bin", bytes)) std::abort();
        std::map<uint32_t, Record> records;
        size_t at = 0;
        // Goes on while a whole record and its length field remain, so a shorter tail ends the
        // loop.
        while (at + kRecordBytes + 2 <= bytes.size()) {
            Record record;
            // Descriptions vary in length, so a record can begin at any byte offset. Copying
            // avoids reading through a misaligned pointer.
            std::memcpy(static_cast<void*>(&record.info), bytes.data() + at, kRecordBytes);
            uint16_t length = 0;
            std::memcpy(&length, bytes.data() + at + kRecordBytes, 2);
            record.desc.assign(bytes.data() + at + kRecordBytes + 2, length);
            // Computed before the record is moved into the map on the next line.
            const uint32_t key = SkillTables::skillKey(record.info._wID, record.info._cLevel);
            records.insert_or_assign(key, std::move(record));
            // The first description has 30 characters, so the second record starts at kRecordBytes
            // + 32.
            at += kRecordBytes + 2 + length;
        }
        if (records.size() != static_cast<size_t>(kRecords)) std::abort();
        benchmark::DoNotOptimize(records.size());
    }
}
BENCHMARK(BM_LoadSkillsBinary_CopyFloor)->Unit(benchmark::kMillisecond);

void BM_LoadSkillsXml_Ours(benchmark::State& state) {
    files();
    useFolder("/skb/xml/");
    for (auto _ : state) {
        SkillTables tables;
        tables.LoadSkillBaseInfo();
        if (tables.skills().size() != static_cast<size_t>(kRecords)) std::abort();
        benchmark::DoNotOptimize(tables.skills().size());
    }
}
BENCHMARK(BM_LoadSkillsXml_Ours)->Unit(benchmark::kMillisecond);

// Stops once the document tree exists and builds no skill records, which leaves that work out of
// the figure. The full path is given, so the configuration folder plays no part.
void BM_LoadSkillsXml_ParseFloor(benchmark::State& state) {
    files();
    for (auto _ : state) {
        TiXmlDocument document;
        if (!game::loadTableXml("/skb/xml/skillbase.xml", document) || document.Error()) std::abort();
        benchmark::DoNotOptimize(document.FirstChildElement("skills"));
    }
}
BENCHMARK(BM_LoadSkillsXml_ParseFloor)->Unit(benchmark::kMillisecond);

void BM_GetSkillBaseInfo_Ours(benchmark::State& state) {
    SkillFiles& f = files();
    useFolder("/skb/bin/");
    SkillTables tables;
    // Loaded once outside the loop, so lookups alone are timed. With a million per iteration, one
    // millisecond reported means one nanosecond per lookup.
    tables.LoadSkillBaseInfo();
    for (auto _ : state) {
        size_t total = 0;
        // Takes the key apart again, id from the upper 16 bits and level from the low byte:
        // 0x00020003 asks for id 2, level 3. This relies on skillKey packing them that way.
        for (uint32_t key : f.order)
            total += tables.GetSkillBaseInfo(static_cast<uint16_t>(key >> 16), static_cast<uint8_t>(key)).range;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetSkillBaseInfo_Ours)->Unit(benchmark::kMillisecond);

void BM_GetSkillBaseInfo_PlainMap(benchmark::State& state) {
    SkillFiles& f = files();
    std::map<uint32_t, tarrow::SkillInfo> plain;
    for (uint32_t key : f.keys) {
        // Zeroed records are enough because the search is what is measured. The sum stays 0, but
        // still makes each found record be read.
        tarrow::SkillInfo record{};
        plain.emplace(key, record);
    }
    for (auto _ : state) {
        size_t total = 0;
        for (uint32_t key : f.order) {
            auto it = plain.find(key);
            total += it != plain.end() ? it->second.range : 0;
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_GetSkillBaseInfo_PlainMap)->Unit(benchmark::kMillisecond);

}  // namespace
