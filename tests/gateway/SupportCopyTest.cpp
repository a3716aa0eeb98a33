// Copies of the support classes that hosts make through the library: each
// copy owns its own data, and the copy members are part of libDorlink.so.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"

namespace fs = std::filesystem;

TEST(SupportCopies, CopiesOwnTheirDataAndOutliveTheOriginal) {
    auto original = std::make_unique<DeviceDescription>("Bus", "Bus_A", "a field bus");
    auto nodes = std::make_unique<ParameterDeviceTable>();
    nodes->GetDeviceTable()->AddDevice(DeviceDescription("Node", "Node1", "first"));
    original->AddParameter(ParameterDesc("Nodes", "on the bus", std::move(nodes)));
    auto mode = std::make_unique<ParameterEnum>();
    mode->AddValue(EnumVal(0, "Off"));
    original->AddParameter(ParameterDesc("Mode", "", std::move(mode)));

    DeviceDescription copied(*original);
    DeviceDescription assigned;
    assigned = *original;
    DeviceTable table;
    table.AddDevice(*original);
    DeviceTable tableCopy(table);
    original.reset();
    table.Clear();

    for (const DeviceDescription* d : {&copied, &assigned, tableCopy.GetDevice(0)}) {
        ASSERT_NE(d, nullptr);
        auto* sub = dynamic_cast<const ParameterDeviceTable*>(d->GetParameter(0)->GetParameter());
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub->GetDeviceTable()->GetDevice(0)->GetInstanceName(), "Node1");
        EXPECT_EQ(d->GetParameter(1)->GetParameter()->GetValueText(), "Off");
    }
    // Changing a copy leaves the other copies as they were.
    dynamic_cast<ParameterDeviceTable*>(copied.GetParameter(0)->GetParameter())->GetDeviceTable()->Clear();
    EXPECT_EQ(dynamic_cast<ParameterDeviceTable*>(assigned.GetParameter(0)->GetParameter())->GetDeviceTable()->GetCount(), 1);

    ParameterSubRangeReal real(0.0f, 10.0f, 2.5f);
    ParameterSubRangeReal realCopy(real);
    real.Inc(1);
    EXPECT_EQ(realCopy.GetValueText(), "2.5");
    GUIDList guids;
    guids.Add(GUID{7, 0, 0, {}});
    GUIDList guidCopy;
    guidCopy = guids;
    EXPECT_EQ(guidCopy.Find(GUID{7, 0, 0, {}}), 0);
}

TEST(SupportCopies, CopyMembersAreExported) {
    std::error_code ec;
    fs::path library = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "libDorlink.so";
    if (ec || !fs::exists(library)) GTEST_SKIP() << "libDorlink.so not built next to the tests";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* symbol : {
             "_ZN9ParameterC1ERKS_", "_ZN9ParameteraSERKS_",                              // Parameter
             "_ZN15ParameterSimpleC1ERKS_", "_ZN15ParameterSimpleaSERKS_",                  // ParameterSimple
             "_ZN17ParameterSubRangeC1ERKS_", "_ZN17ParameterSubRangeC1Eiii",               // copy, default helper
             "_ZN21ParameterSubRangeRealC1ERKS_", "_ZN22ParameterSubRangeLRealC1ERKS_",
             "_ZN7EnumValC1ERKS_", "_ZN7EnumValC1EiPKc", "_ZN13ParameterEnumC1ERKS_",
             "_ZN20ParameterDeviceTableC1ERKS_", "_ZN13ParameterDescC1ERKS_",
             "_ZN17DeviceDescriptionC1ERKS_", "_ZN17DeviceDescriptionC1EPKcS1_S1_", "_ZN11DeviceTableC1ERKS_",
             "_ZN8GUIDListaSERKS_", "_ZN7GSerDevC2ERKS_", "_ZN7GStringC1Ev", "_ZTV17DeviceDescription"})
        EXPECT_NE(dlsym(handle, symbol), nullptr) << symbol;
    dlclose(handle);
}
