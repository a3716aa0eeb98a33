/*
 * Exercises path splitting, byte swapping, string tables, the string and file-device classes, and
 * the parameter, device description and device table types. subDevices and sampleDescription build
 * the objects under test; saved turns a description into bytes, and expectSameDescription compares
 * what Load makes of them. The save and load tests run such bytes through both byte orders, then
 * cut, extend or alter them to check that a refused Load leaves an empty object. Buffers are sized
 * with GetSize before Save writes into them.
 */
#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/GString.h"
#include "gateway/brevix/Parameter.h"
#include "gateway/brevix/SerDev.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The two GUIDs differ in their last byte only, so a comparison that stops early would take them
// for equal.
constexpr GUID kGuidA = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kGuidB = {0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 9}};

TEST(Brevix, FileFromPath) {
    // The name begins after the rightmost backslash, slash or colon: "mixed/dir\x" gives "x" and
    // "C:file" gives "file". A path that ends in a separator gives an empty string, not null.
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"C:\\data\\Project.gwp", "Project.gwp"}, {"/tmp/dir/file.txt", "file.txt"}, {"mixed/dir\\x", "x"},
        {"C:file", "file"},                        {"plain", "plain"},                {"folder/", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const char* got = BrevixFileFromPath(c.path);
        EXPECT_STREQ(got, c.name) << c.path;
        EXPECT_GE(got, c.path);  // a pointer into the path
    }
    EXPECT_EQ(BrevixFileFromPath(nullptr), nullptr);
}

TEST(Brevix, SwapBetweenByteOrders) {
    // Each call works on the result of the one before. The little-endian call leaves 0x11223344
    // alone, the first big-endian call reverses it to 0x44332211, and the next reverses it back.
    uint32_t v = 0x11223344;
    BrevixSwap(kBrevixLittleEndian, &v, 4);
    EXPECT_EQ(v, 0x11223344u);
    BrevixSwap(kBrevixBigEndian, &v, 4);
    EXPECT_EQ(v, 0x44332211u);
    BrevixSwap(7, &v, 4);  // any nonzero flag names big-endian
    EXPECT_EQ(v, 0x11223344u);
    uint16_t s = 0x0102;
    BrevixSwap(kBrevixBigEndian, &s, 2);
    EXPECT_EQ(s, 0x0201);
    uint64_t l = 0x0102030405060708ull;
    BrevixSwap(kBrevixBigEndian, &l, 8);
    EXPECT_EQ(l, 0x0807060504030201ull);
    uint8_t b = 5;
    BrevixSwap(kBrevixBigEndian, &b, 1);
    EXPECT_EQ(b, 5);
    // No expectation follows: the test passes when a null pointer makes the call return without
    // touching memory.
    BrevixSwap(kBrevixBigEndian, nullptr, 4);
}

TEST(Brevix, ResourceStringsPerModule) {
    // The addresses of these variables serve as module keys. Both hold 0, so a lookup that went by
    // content would find the strings of moduleA under moduleB. They are static because the entries
    // stay registered when the test ends, and a local's address could be reused.
    static const int moduleA = 0, moduleB = 0;
    const BrevixStringEntry entries[] = {{1000, "Error during gateway connection"}, {1001, "Name"}};
    BrevixAddStrings(&moduleA, entries, 2);
    EXPECT_STREQ(BrevixString(&moduleA, 1001), "Name");
    EXPECT_STREQ(BrevixString(&moduleA, 1000), "Error during gateway connection");
    // An unknown id and an unknown module both give an empty string, so callers need no null
    // check.
    EXPECT_STREQ(BrevixString(&moduleA, 1002), "");
    EXPECT_STREQ(BrevixString(&moduleB, 1001), "");
}

TEST(Brevix, GStringEditing) {
    GString s("middle");
    // InsertText and AppendText return the string, which allows chaining. Position 100 lies past
    // the 8 characters of "[middle]", so the text goes to the end.
    s.InsertText(0, "[").AppendText("]").InsertText(100, "!");
    EXPECT_STREQ(s, "[middle]!");
    s.InsertText(3, "--");
    EXPECT_STREQ(s, "[mi--ddle]!");
    // Printf replaces the old text and returns the new length: "count=42" has 8 characters.
    EXPECT_EQ(s.Printf("%s=%d", "count", 42), 8);
    EXPECT_STREQ(s, "count=42");
    std::string longText(1000, 'x');
    EXPECT_EQ(s.Printf("%s", longText.c_str()), 1000);
    EXPECT_EQ(s.GetLength(), 1000u);
    GString copy = s;
    s.Empty();
    EXPECT_STREQ(s, "");
    EXPECT_EQ(copy.GetLength(), 1000u);
    GString sized(64u);
    EXPECT_GE(sized.GetAllocLen(), 64u);
    EXPECT_STREQ(sized, "");
    // Assigning null must give an empty string. EXPECT_STREQ would fail if the object converted to
    // a null pointer here.
    sized = nullptr;
    EXPECT_STREQ(sized, "");
}

TEST(Brevix, FileDeviceCreatesOrAppends) {
    ferro::test::TempDir dir;
    std::string path = (dir.path() / "log.txt").string();
    dir.write("log.txt", "old");
    {
        // The inner scope destroys the device, so the file is closed before its content is read
        // back. The "old" text written beforehand shows that kCreate truncates.
        GFileSerDev create(path.c_str(), GFileSerDev::kCreate);
        ASSERT_TRUE(create.IsOpen());
        EXPECT_TRUE(create.PutBlock("abc", 3));
        char buffer[4];
        EXPECT_FALSE(create.GetBlock(buffer, 4));
    }
    EXPECT_EQ(dir.read("log.txt"), "abc");
    {
        GFileSerDev append(path.c_str(), GFileSerDev::kAppend);
        EXPECT_TRUE(append.PutBlock("def", 3));
    }
    EXPECT_EQ(dir.read("log.txt"), "abcdef");
    // The file exists and can be written, so the refusal can come only from the mode 3. Calls on a
    // device that did not open must fail quietly.
    GFileSerDev bad(path.c_str(), 3);
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_FALSE(bad.PutBlock("x", 1));
    GFileSerDev missing((dir.path() / "no/such/dir/x").string().c_str(), GFileSerDev::kCreate);
    EXPECT_FALSE(missing.IsOpen());
}

// The devices share one name and differ by instance name, with Axis1 to Axis3 at indexes 0 to 2.
// Other tests rely on this order, for example when a search for "Axis2" must give 1.
DeviceTable subDevices() {
    DeviceTable table;
    table.AddDevice(DeviceDescription("Drive", "Axis1", "first axis"));
    table.AddDevice(DeviceDescription("Drive", "Axis2", "second axis"));
    table.AddDevice(DeviceDescription("Drive", "Axis3", "third axis"));
    return table;
}

TEST(Brevix, ParameterSteppingAndText) {
    ParameterEnum baud;
    baud.AddValue(EnumVal(9600, "9600 Bd"));
    baud.AddValue(EnumVal(19200, "19200 Bd"));
    baud.AddValue(EnumVal(38400, "38400 Bd"));
    ParameterDeviceTable devices;
    *devices.GetDeviceTable() = subDevices();

    // The steps of a case build on each other, since the parameter is not reset in between. A
    // refused step must therefore show the text of the step before.
    struct Step {
        const char* action;  // "inc N", "first", "last", "set TEXT"
        bool accepted;
        const char* text;    // value text afterwards
    };
    struct Case {
        const char* name;
        Parameter* parameter;
        uint32_t type;
        std::vector<Step> steps;
    };
    // The last constructor argument is the starting value: the first "inc 10" takes simple from 5
    // to 15, and "inc 1" takes real from 0.5 to 1.5.
    ParameterSimple simple(5);
    ParameterSubRange range(-10, 10, 0);
    ParameterSubRangeReal real(0.0f, 2.5f, 0.5f);
    ParameterSubRangeLReal lreal(-1.0, 1000.0, 0.25);
    ParameterEnum emptyEnum;
    // Inc stops at the limits instead of wrapping or failing: -2147483648 minus 1 stays put, and a
    // sub range at 10 stays at 10. SetValue does not clamp but refuses, so "set 11" leaves 10.
    // Enumerations and device tables step by entry, so "inc 1" on 9600 Bd gives 19200 Bd. A plain
    // integer has no first value, so First leaves -5 unchanged.
    Case cases[] = {
        {"integer", &simple, kParameterInteger,
         {{"inc 10", true, "15"}, {"inc -20", true, "-5"}, {"first", true, "-5"}, {"set -2147483648", true, "-2147483648"},
          {"inc -1", true, "-2147483648"}, {"set 2147483648", false, "-2147483648"}, {"set 12x", false, "-2147483648"},
          {"set +7", true, "7"}, {"set ", false, "7"}}},
        {"sub range", &range, kParameterSubRange,
         {{"inc 10", true, "10"}, {"inc 1", true, "10"}, {"first", true, "-10"}, {"inc -10", true, "-10"},
          {"last", true, "10"}, {"set 11", false, "10"}, {"set -3", true, "-3"}, {"set 3.5", false, "-3"}}},
        {"real", &real, kParameterSubRangeReal,
         {{"inc 1", true, "1.5"}, {"inc 10", true, "2.5"}, {"first", true, "0"}, {"set 0.1", true, "0.1"},
          {"set 2.6", false, "0.1"}, {"set nan", false, "0.1"}, {"set abc", false, "0.1"}, {"last", true, "2.5"}}},
        {"long real", &lreal, kParameterSubRangeLReal,
         {{"inc 1", true, "1.25"}, {"inc -10", true, "-1"}, {"last", true, "1000"}, {"set 123.456", true, "123.456"},
          {"set inf", false, "123.456"}, {"set 1e400", false, "123.456"}}},
        {"enumeration", &baud, kParameterEnum,
         {{"inc 1", true, "19200 Bd"}, {"inc 10", true, "38400 Bd"}, {"inc -1", true, "19200 Bd"},
          {"first", true, "9600 Bd"}, {"last", true, "38400 Bd"}, {"set 9600 bd", true, "9600 Bd"},
          {"set 4800 Bd", false, "9600 Bd"}}},
        {"empty enumeration", &emptyEnum, kParameterEnum,
         {{"inc 1", true, ""}, {"first", true, ""}, {"set x", false, ""}}},
        {"device table", &devices, kParameterDeviceTable,
         {{"inc 1", true, "Axis2"}, {"inc 5", true, "Axis3"}, {"first", true, "Axis1"}, {"set Axis3", true, "Axis3"},
          {"set Axis9", false, "Axis3"}, {"inc -10", true, "Axis1"}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.parameter->GetType(), c.type);
        for (const Step& s : c.steps) {
            SCOPED_TRACE(s.action);
            std::string action = s.action;
            // Inc, First and Last report no result, so accepted stays true for them and only
            // SetValue can clear it. "inc " and "set " both have four characters, hence substr(4)
            // for the argument; "set " alone passes an empty text.
            bool accepted = true;
            if (action.rfind("inc ", 0) == 0)
                c.parameter->Inc(std::stoi(action.substr(4)));
            else if (action == "first")
                c.parameter->First();
            else if (action == "last")
                c.parameter->Last();
            else
                accepted = c.parameter->SetValue(action.substr(4).c_str());
            EXPECT_EQ(accepted, s.accepted);
            EXPECT_EQ(c.parameter->GetValueText(), s.text);
        }
        EXPECT_FALSE(c.parameter->SetValue(nullptr));
    }
    // The first field is the index of the current device.
    devices.Last();
    EXPECT_EQ(devices.GetValue(), 2);
    EXPECT_STREQ(devices.GetCurrentDevice()->GetInstanceName(), "Axis3");
    // SetRawValue takes an index without checking it against the table. With three devices, 7
    // selects none, which shows as a null device and an empty text rather than a clamped index.
    devices.SetRawValue(7);
    EXPECT_EQ(devices.GetCurrentDevice(), nullptr);
    EXPECT_EQ(devices.GetValueText(), "");
}

// Tests depend on the positions and values here: Address at index 1 holds -17, Limit is the only
// sub range at the top level, and the device table has four entries with Axis2 current. Adding or
// reordering parameters means checking those tests too.
DeviceDescription sampleDescription() {
    // The bytes 0xB0 and 0xA1 are not ASCII, so the text must be saved byte by byte without
    // conversion. The space after \xa1 also ends the escape.
    DeviceDescription d("Servo Drive", "Drive_1", "A drive with \xb0\xa1 text");
    d.SetProjectName("Line 4");
    d.SetGUID(kGuidA);
    // The first argument selects the bits and the second sets or clears them, so bits 1 and 8 are
    // set here.
    d.SetFlags(1 | 8, 1);
    ParameterEnum baud;
    baud.AddValue(EnumVal(9600, "9600"));
    baud.AddValue(EnumVal(19200, "19200"));
    baud.Last();
    auto table = std::make_unique<ParameterDeviceTable>();
    *table->GetDeviceTable() = subDevices();
    // A device inside the table with a parameter of its own makes size, save and load go down a
    // second level.
    DeviceDescription nested("Drive", "Axis4", "nested");
    nested.AddParameter(ParameterDesc("Gain", "", std::make_unique<ParameterSubRange>(0, 100, 42)));
    table->GetDeviceTable()->AddDevice(nested);
    // Index 1 is not the starting position, so a load that lost the current device would show.
    table->SetRawValue(1);
    d.AddParameter(ParameterDesc("Baud rate", "serial speed", baud.Clone()));
    d.AddParameter(ParameterDesc("Address", "", std::make_unique<ParameterSimple>(-17)));
    d.AddParameter(ParameterDesc("Limit", "mm", std::make_unique<ParameterSubRange>(-5, 5, 3)));
    d.AddParameter(ParameterDesc("Ratio", "", std::make_unique<ParameterSubRangeReal>(0.0f, 1.0f, 0.75f)));
    d.AddParameter(ParameterDesc("Time", "s", std::make_unique<ParameterSubRangeLReal>(0.0, 1e6, 0.001)));
    // The table is moved away here, so its devices and index have to be set before this line.
    d.AddParameter(ParameterDesc("Axes", "sub-devices", std::move(table)));
    d.AddParameter(ParameterDesc("Note", "no parameter"));
    return d;
}

// The == operator looks at identity only and ignores the info text, for example, so the other
// fields are compared one by one. Parameters are compared by type and value text; ranges and the
// devices inside a table are not.
void expectSameDescription(const DeviceDescription& a, const DeviceDescription& b) {
    EXPECT_TRUE(a == b);
    EXPECT_STREQ(a.GetName(), b.GetName());
    EXPECT_STREQ(a.GetInfoText(), b.GetInfoText());
    EXPECT_STREQ(a.GetProjectName(), b.GetProjectName());
    EXPECT_EQ(a.GetFlags(0xFFFFFFFF), b.GetFlags(0xFFFFFFFF));
    // A failed ASSERT leaves only this function, and the calling test goes on. It must stop here
    // on unequal counts, or the loop would index past the shorter list.
    ASSERT_EQ(a.GetCount(), b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        const ParameterDesc* pa = a.GetParameter(i);
        const ParameterDesc* pb = b.GetParameter(i);
        EXPECT_STREQ(pa->GetName(), pb->GetName());
        EXPECT_STREQ(pa->GetComment(), pb->GetComment());
        // Once both are known to be null or both set, the check of pa alone in the next line also
        // protects pb.
        ASSERT_EQ(pa->GetParameter() == nullptr, pb->GetParameter() == nullptr);
        if (!pa->GetParameter()) continue;
        EXPECT_EQ(pa->GetParameter()->GetType(), pb->GetParameter()->GetType());
        EXPECT_EQ(pa->GetParameter()->GetValueText(), pb->GetParameter()->GetValueText());
    }
}

// Save gets no buffer length, so the buffer must have GetSize() bytes, and Save must report that
// it wrote exactly as many. EXPECT is used because ASSERT cannot return from a function with a
// result.
std::vector<uint8_t> saved(const DeviceDescription& d, uint32_t order) {
    std::vector<uint8_t> bytes(d.GetSize());
    EXPECT_EQ(d.Save(bytes.data(), order), bytes.size());
    return bytes;
}

TEST(Brevix, DescriptionRoundTripInBothByteOrders) {
    DeviceDescription original = sampleDescription();
    std::vector<uint8_t> little = saved(original, kBrevixLittleEndian);
    std::vector<uint8_t> big = saved(original, kBrevixBigEndian);
    EXPECT_EQ(little.size(), big.size());
    EXPECT_NE(little, big);
    // The first byte records the byte order, 0 for little and 1 for big. Load takes no order
    // argument and has to rely on it.
    EXPECT_EQ(little[0], 0);
    EXPECT_EQ(big[0], 1);
    std::vector<uint8_t> plain(original.GetSize());
    original.Save(plain.data());
    EXPECT_EQ(plain, little);
    for (const auto* bytes : {&little, &big}) {
        DeviceDescription loaded;
        EXPECT_EQ(loaded.Load(bytes->data(), static_cast<uint32_t>(bytes->size())), bytes->size());
        expectSameDescription(loaded, original);
        auto* table = static_cast<ParameterDeviceTable*>(loaded.GetParameterByType(kParameterDeviceTable, 0)->GetParameter());
        ASSERT_EQ(table->GetDeviceTable()->GetCount(), 4);
        EXPECT_STREQ(table->GetCurrentDevice()->GetInstanceName(), "Axis2");
        EXPECT_EQ(table->GetDeviceTable()->GetDevice(3)->GetParameter(0)->GetParameter()->GetValueText(), "42");
        // Saving again must reproduce the little-endian bytes, even when the description came from
        // the big-endian form. This also covers saved content that expectSameDescription does not
        // compare.
        EXPECT_EQ(saved(loaded, kBrevixLittleEndian), little);
    }
    // Trailing bytes after a whole description are not taken.
    little.push_back(0xEE);
    DeviceDescription loaded;
    EXPECT_EQ(loaded.Load(little.data(), static_cast<uint32_t>(little.size())), little.size() - 1);
}

TEST(Brevix, DescriptionIdentityFlagsAndLookup) {
    DeviceDescription d = sampleDescription();
    // Info text, project name, flags and parameters differ from d, yet the two count as equal:
    // name, instance name and GUID decide.
    DeviceDescription same("Servo Drive", "Drive_1", "other info");
    same.SetGUID(kGuidA);
    EXPECT_TRUE(d == same);
    same.SetGUID(kGuidB);
    EXPECT_FALSE(d == same);
    DeviceDescription noGuid("Servo Drive", "Drive_1", nullptr);
    EXPECT_FALSE(d == noGuid);
    EXPECT_EQ(noGuid.GetGUID(), nullptr);
    EXPECT_FALSE(noGuid.HasGUID());

    EXPECT_NE(d.GetFlags(1), 0u);
    EXPECT_EQ(d.GetFlags(2), 0u);
    // 12 is 8 | 4, so bit 8 is cleared while bit 1, outside the mask, stays set.
    d.SetFlags(12, 0);
    EXPECT_EQ(d.GetFlags(8), 0u);
    EXPECT_NE(d.GetFlags(1), 0u);

    // The second argument counts matches of the type from 0. The "Gain" sub range of the nested
    // device does not count, so index 1 gives null.
    EXPECT_STREQ(d.GetParameterByType(kParameterSubRange, 0)->GetName(), "Limit");
    EXPECT_EQ(d.GetParameterByType(kParameterSubRange, 1), nullptr);
    EXPECT_EQ(d.GetParameterByType(kParameterDeviceTable, -1), nullptr);
    EXPECT_EQ(d.GetParameter(d.GetCount()), nullptr);

    // Copies are deep: changing the copy leaves the original alone.
    DeviceDescription copy = d;
    copy.GetParameter(1)->GetParameter()->SetValue("99");
    EXPECT_EQ(d.GetParameter(1)->GetParameter()->GetValueText(), "-17");
    copy.Clear();
    EXPECT_EQ(copy.GetCount(), 0);
    EXPECT_STREQ(copy.GetName(), "");
    EXPECT_FALSE(copy.HasGUID());
}

TEST(Brevix, DeviceTableSaveLoadAndSearch) {
    DeviceTable table = subDevices();
    EXPECT_EQ(table.AddDevice(sampleDescription()), 3);
    for (uint32_t order : {kBrevixLittleEndian, kBrevixBigEndian}) {
        std::vector<uint8_t> bytes(table.GetSize());
        ASSERT_EQ(table.Save(bytes.data(), order), bytes.size());
        DeviceTable loaded;
        // The stale entry must be replaced, not added to: the count after loading is 4, not 5.
        loaded.AddDevice(DeviceDescription("stale"));
        ASSERT_TRUE(loaded.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
        ASSERT_EQ(loaded.GetCount(), 4);
        expectSameDescription(*loaded.GetDevice(3), *table.GetDevice(3));
        EXPECT_EQ(loaded.FindDevice("Axis2"), 1);
        EXPECT_EQ(loaded.FindDevice("axis2"), -1);
        EXPECT_EQ(loaded.FindDeviceByDescription(sampleDescription()), 3);
    }
    EXPECT_EQ(table.FindDevice(nullptr), -1);
    // Removing index 0 moves the others down. Three devices remain at 0 to 2, so index 3, valid a
    // moment ago, is refused.
    EXPECT_TRUE(table.RemoveDevice(0));
    EXPECT_FALSE(table.RemoveDevice(3));
    EXPECT_FALSE(table.RemoveDevice(-1));
    EXPECT_EQ(table.FindDevice("Axis1"), -1);
    EXPECT_EQ(table.GetDevice(5), nullptr);
    DeviceTable copy = table;
    copy.GetDevice(0)->SetInstanceName("renamed");
    EXPECT_STREQ(table.GetDevice(0)->GetInstanceName(), "Axis2");
    table.Clear();
    EXPECT_EQ(table.GetCount(), 0);
}

TEST(Brevix, DamagedSavedFormsAreRefusedWhole) {
    DeviceTable table = subDevices();
    table.AddDevice(sampleDescription());
    std::vector<uint8_t> bytes(table.GetSize());
    table.Save(bytes.data(), kBrevixBigEndian);
    // Every cut-off prefix is refused and leaves an empty table.
    for (size_t n = 0; n < bytes.size(); ++n) {
        // The table starts with three devices, which shows that a failed Load also discards what
        // was there before.
        DeviceTable loaded = subDevices();
        ASSERT_FALSE(loaded.Load(bytes.data(), static_cast<uint32_t>(n))) << n;
        ASSERT_EQ(loaded.GetCount(), 0);
    }
    DeviceTable loaded;
    EXPECT_FALSE(loaded.Load(nullptr, 0));
    EXPECT_FALSE(loaded.Load(nullptr, 100));
    std::vector<uint8_t> badMarker = bytes;
    badMarker[0] = 2;
    EXPECT_FALSE(loaded.Load(badMarker.data(), static_cast<uint32_t>(badMarker.size())));
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    // A table must use up its input exactly, whereas DeviceDescription::Load accepts trailing
    // bytes and returns how many it took.
    EXPECT_FALSE(loaded.Load(longer.data(), static_cast<uint32_t>(longer.size())));
    // Flipping any single byte never crashes; the result is a whole table or none.
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Some flips change only a character or a number and still load, so the test requires
        // nothing of a successful Load and an empty table of a failed one.
        std::vector<uint8_t> flipped = bytes;
        flipped[i] ^= 0xFF;
        DeviceTable t;
        if (!t.Load(flipped.data(), static_cast<uint32_t>(flipped.size()))) {
            EXPECT_EQ(t.GetCount(), 0);
        }
    }
    DeviceDescription d = sampleDescription();
    std::vector<uint8_t> one = saved(d, kBrevixLittleEndian);
    for (size_t n = 0; n < one.size(); ++n) {
        DeviceDescription cut = sampleDescription();
        ASSERT_EQ(cut.Load(one.data(), static_cast<uint32_t>(n)), 0u) << n;
        EXPECT_EQ(cut.GetCount(), 0);
    }
}

TEST(Brevix, NestingBeyondTheLimitIsRefused) {
    // Each turn puts the description so far into the device table of a new outer one, so levels is
    // the number of tables around the leaf; 0 would give the bare leaf.
    auto nest = [](int levels) {
        DeviceDescription inner("Leaf", "leaf");
        for (int i = 0; i < levels; ++i) {
            auto p = std::make_unique<ParameterDeviceTable>();
            p->GetDeviceTable()->AddDevice(inner);
            DeviceDescription outer("Level", "level");
            outer.AddParameter(ParameterDesc("Sub", "", std::move(p)));
            inner = outer;
        }
        return inner;
    };
    // Tries both sides of the limit. Save must work for both depths, as saved() checks its size;
    // only Load refuses the deeper one, by returning 0.
    for (int levels : {brevix::kMaxNesting, brevix::kMaxNesting + 1}) {
        std::vector<uint8_t> bytes = saved(nest(levels), kBrevixLittleEndian);
        DeviceDescription loaded;
        EXPECT_EQ(loaded.Load(bytes.data(), static_cast<uint32_t>(bytes.size())) != 0, levels <= brevix::kMaxNesting)
            << levels;
    }
}

TEST(Brevix, GuidList) {
    GUIDList list;
    EXPECT_LT(list.Find(kGuidA), 0);
    // Indexes follow the order of adding, not of value: kGuidB comes first and keeps 0.
    EXPECT_EQ(list.Add(kGuidB), 0);
    EXPECT_EQ(list.Add(kGuidA), 1);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.Find(kGuidA), 1);
    EXPECT_EQ(list.Find(kGuidB), 0);
}

}  // namespace
