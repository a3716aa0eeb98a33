// Copies of the support classes that hosts make through the library: each
// copy owns its own data, and the copy members are part of libDorlink.so.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/GString.h"
#include "gateway/brevix/Parameter.h"
#include "gateway/brevix/Ping.h"
#include "gateway/brevix/SerDev.h"

namespace fs = std::filesystem;

// Each copy is made by a different route: copy constructor, assignment, AddDevice, and a copy of
// the whole table. The sources are then destroyed or emptied before any copy is read, so a copy
// that merely pointed into its source would fail here.
TEST(SupportCopies, CopiesOwnTheirDataAndOutliveTheOriginal) {
    auto original = std::make_unique<DeviceDescription>("Bus", "Bus_A", "a field bus");
    auto nodes = std::make_unique<ParameterDeviceTable>();
    // Filled before the move below, which leaves nodes null.
    nodes->GetDeviceTable()->AddDevice(DeviceDescription("Node", "Node1", "first"));
    original->AddParameter(ParameterDesc("Nodes", "on the bus", std::move(nodes)));
    auto mode = std::make_unique<ParameterEnum>();
    // No value is ever selected, so the "Off" expected further down also shows that the first
    // entry added is the current one.
    mode->AddValue(EnumVal(0, "Off"));
    original->AddParameter(ParameterDesc("Mode", "", std::move(mode)));

    DeviceDescription copied(*original);
    DeviceDescription assigned;
    assigned = *original;
    DeviceTable table;
    table.AddDevice(*original);
    DeviceTable tableCopy(table);
    // From here on, the device in tableCopy has lost both its sources: the device it was added
    // from and the table it was copied from.
    original.reset();
    table.Clear();

    for (const DeviceDescription* d : {&copied, &assigned, tableCopy.GetDevice(0)}) {
        ASSERT_NE(d, nullptr);
        // The cast gives null if copying kept only the base part of the parameter, so this checks
        // that the derived type survived.
        auto* sub = dynamic_cast<const ParameterDeviceTable*>(d->GetParameter(0)->GetParameter());
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub->GetDeviceTable()->GetDevice(0)->GetInstanceName(), "Node1");
        EXPECT_EQ(d->GetParameter(1)->GetParameter()->GetValueText(), "Off");
    }
    // Changing a copy leaves the other copies as they were.
    dynamic_cast<ParameterDeviceTable*>(copied.GetParameter(0)->GetParameter())->GetDeviceTable()->Clear();
    // With a node table shared between the copies, the Clear above would have made this 0.
    EXPECT_EQ(dynamic_cast<ParameterDeviceTable*>(assigned.GetParameter(0)->GetParameter())->GetDeviceTable()->GetCount(), 1);

    ParameterSubRangeReal real(0.0f, 10.0f, 2.5f);
    ParameterSubRangeReal realCopy(real);
    // Changed only after the copy was taken, so the copy must still show 2.5.
    real.Inc(1);
    EXPECT_EQ(realCopy.GetValueText(), "2.5");
    GUIDList guids;
    guids.Add(GUID{7, 0, 0, {}});
    GUIDList guidCopy;
    guidCopy = guids;
    // Found at index 0 through a freshly built GUID, so the lookup compares contents.
    EXPECT_EQ(guidCopy.Find(GUID{7, 0, 0, {}}), 0);
}

TEST(SupportCopies, SerialisationDevicesCopiedOutliveTheirOriginals) {
    // Heap devices: the copy keeps its own bytes and read position.
    auto heap = std::make_unique<GHeapSerDev>();
    ASSERT_TRUE(heap->PutBlock("abcdef", 6));
    char two[2];
    ASSERT_TRUE(heap->GetBlock(two, 2));
    // Copied with 2 of 6 bytes read, which leaves exactly "cdef" for the copy to read.
    GHeapSerDev heapCopy(*heap);
    GHeapSerDev heapAssigned;
    heapAssigned = *heap;
    heap.reset();
    char rest[4];
    ASSERT_TRUE(heapCopy.GetBlock(rest, 4));
    EXPECT_EQ(std::string(rest, 4), "cdef");
    EXPECT_FALSE(heapCopy.GetBlock(rest, 1)) << "nothing past the end";
    // Writing appends whatever the read position is: that stands at 2, yet the size grows from 6
    // to 7. The other copy stays at 6.
    ASSERT_TRUE(heapAssigned.PutBlock("g", 1));
    EXPECT_EQ(heapAssigned.GetSize(), 7u);
    EXPECT_EQ(heapCopy.GetSize(), 6u);

    // Handle devices: a copy's block is its own; a detached block leaves the device empty.
    auto handle = std::make_unique<GHandleSerDev>();
    handle->PutBlock("xyz", 3);
    GHandleSerDev handleCopy(*handle);
    // Detached after the copy was made, so the copy must still hold "xyz" when the original has
    // given its block away.
    std::vector<uint8_t> detached = handle->Detach();
    EXPECT_EQ(handle->GetSize(), 0u);
    handle.reset();
    EXPECT_EQ(detached, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(handleCopy.GetData()), handleCopy.GetSize()), "xyz");
    GHandleSerDev attached;
    // Takes over the detached bytes, with reading starting at the first one.
    attached.Attach(std::move(detached));
    char x;
    EXPECT_TRUE(attached.GetBlock(&x, 1));
    EXPECT_EQ(x, 'x');

    // Memory devices: the copy goes on in the caller's block from where it was copied.
    uint8_t block[6] = {};
    auto memory = std::make_unique<GMemSerDev>(block, 6);
    ASSERT_TRUE(memory->PutBlock("ab", 2));
    // The copy starts at position 2 and shares the caller's block, so its four bytes fill the
    // block to the end and one more is refused.
    GMemSerDev memoryCopy(*memory);
    memory.reset();
    EXPECT_TRUE(memoryCopy.PutBlock("cdef", 4));
    EXPECT_FALSE(memoryCopy.PutBlock("g", 1)) << "never past the block";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "abcdef");
    EXPECT_TRUE(memoryCopy.SetPosition(2));
    char back[4];
    EXPECT_TRUE(memoryCopy.GetBlock(back, 4));
    EXPECT_EQ(std::string(back, 4), "cdef");
    // The block has 6 bytes, so position 7 lies outside it.
    EXPECT_FALSE(memoryCopy.SetPosition(7));

    // Buffered files: pending bytes reach the file once, in order, and the
    // file stays open for a copy after the original is gone.
    fs::path dir = fs::temp_directory_path() / ("serdev-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "buffered.bin").string();
    {
        // These devices live in an inner scope because bytes still buffered, such as "five", reach
        // the file only when their device is destroyed. The files are read after that.
        auto buffered = std::make_unique<GBufferedFileSerDev>(path.c_str(), GFileSerDev::kCreate);
        ASSERT_TRUE(buffered->IsOpen());
        ASSERT_TRUE(buffered->PutBlock("one,", 4));
        EXPECT_EQ(buffered->GetBuffered(), 4u) << "small writes wait in the buffer";
        // Had the copy taken over the pending "one," without a flush, both devices would write it.
        GBufferedFileSerDev copy(*buffered);
        EXPECT_EQ(buffered->GetBuffered(), 0u) << "copying flushed the original";
        ASSERT_TRUE(buffered->PutBlock("two,", 4));
        // Destroying the original writes its pending "two,". This has to come before the copy
        // writes anything out, or the order in the file would change.
        buffered.reset();
        const std::string big(300, 'z');  // more than the buffer: written at once
        ASSERT_TRUE(copy.PutBlock("three,", 6));
        // The waiting "three," has to go out ahead of this block to keep the bytes in order.
        ASSERT_TRUE(copy.PutBlock(big.data(), static_cast<uint32_t>(big.size())));
        GBufferedFileSerDev assigned((dir / "other.bin").string().c_str(), GFileSerDev::kCreate);
        assigned.PutBlock("four", 4);
        assigned = copy;  // "four" goes to the other file before the device switches
        assigned.PutBlock("five", 4);
    }
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    // "five" comes last: it was written through the assigned device, which by then continued in
    // the copy's file.
    EXPECT_EQ(read(path), "one,two,three," + std::string(300, 'z') + "five");
    EXPECT_EQ(read(dir / "other.bin"), "four");
    fs::remove_all(dir);

    GString::StringAlloc rule(8, 32);
    GString::StringAlloc ruleCopy;
    ruleCopy = rule;
    EXPECT_EQ(ruleCopy.Round(3), 8u);
    // 33 goes up to the next multiple of 32, which is 64; the smaller step of 8 would have given
    // 40.
    EXPECT_EQ(ruleCopy.Round(33), 64u);
    EXPECT_EQ(GString::StringAlloc(0, 0).Round(5), 5u) << "a step of 0 counts as 1";
    GString grown;
    grown.SetAllocRule(rule);
    // 40 is already a multiple of 8, so only the step of 32 explains the 64 expected below.
    EXPECT_TRUE(grown.Alloc(40));
    EXPECT_GE(grown.GetAllocLen(), 64u);

    GPing ping(0xFFFFFFF0u);
    GPing pingCopy;
    pingCopy = ping;
    // 0x10 - 0xFFFFFFF0 in unsigned 32-bit arithmetic is 0x20.
    EXPECT_EQ(pingCopy.Age(0x10), 0x20u) << "ages wrap with the tick";
    // An age equal to the limit has not expired yet; one tick later the age is 0x21 and it has.
    EXPECT_FALSE(pingCopy.Expired(0x10, 0x20));
    EXPECT_TRUE(pingCopy.Expired(0x11, 0x20));
}

// Looks the members up by mangled name in the built library, as a host linked against it would
// need them. A changed signature or class name changes the mangled name, so the list must follow.
TEST(SupportCopies, CopyMembersAreExported) {
    std::error_code ec;
    fs::path library = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "libDorlink.so";
    ASSERT_TRUE(!ec && fs::exists(library)) << "libDorlink.so is built with the tests: " << library;
    // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
    // not at a later call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // In these names C1 is the complete-object constructor, C2 the base-object constructor that
    // derived classes call, aS is operator= and _ZTV a vtable. ERKS_ stands for a const reference
    // to the class itself, so _ZN9ParameterC1ERKS_ is Parameter::Parameter(const Parameter&).
    for (const char* symbol : {
             "_ZN9ParameterC1ERKS_", "_ZN9ParameteraSERKS_",                              // Parameter
             "_ZN15ParameterSimpleC1ERKS_", "_ZN15ParameterSimpleaSERKS_",                  // ParameterSimple
             "_ZN17ParameterSubRangeC1ERKS_", "_ZN17ParameterSubRangeC1Eiii",               // copy, default helper
             "_ZN21ParameterSubRangeRealC1ERKS_", "_ZN22ParameterSubRangeLRealC1ERKS_",
             "_ZN7EnumValC1ERKS_", "_ZN7EnumValC1EiPKc", "_ZN13ParameterEnumC1ERKS_",
             "_ZN20ParameterDeviceTableC1ERKS_", "_ZN13ParameterDescC1ERKS_",
             "_ZN17DeviceDescriptionC1ERKS_", "_ZN17DeviceDescriptionC1EPKcS1_S1_", "_ZN11DeviceTableC1ERKS_",
             "_ZN8GUIDListaSERKS_", "_ZN7GSerDevC2ERKS_", "_ZN7GStringC1Ev", "_ZTV17DeviceDescription",
             "_ZN11GFileSerDevC1ERKS_", "_ZN11GFileSerDevaSERKS_",                          // the six added
             "_ZN11GHeapSerDevC1ERKS_", "_ZN11GHeapSerDevaSERKS_", "_ZTV11GHeapSerDev",
             "_ZN13GHandleSerDevC1ERKS_", "_ZN13GHandleSerDevaSERKS_", "_ZTV13GHandleSerDev",
             "_ZN19GBufferedFileSerDevC1ERKS_", "_ZN19GBufferedFileSerDevaSERKS_", "_ZTV19GBufferedFileSerDev",
             "_ZN10GMemSerDevC1ERKS_", "_ZN10GMemSerDevaSERKS_", "_ZTV10GMemSerDev",
             "_ZN7GString11StringAllocaSERKS0_", "_ZN5GPingaSERKS_"})
        EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
    dlclose(handle);
}
