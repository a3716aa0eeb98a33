#pragma once
// Every library fills its rows of the engine class table while the program
// loads: start-up only registers the table and never calls the libraries.
// A test names its library's fill functions (addresses taken, never
// called) only so that the linker keeps their object files, as the
// whole-archive link of the shipped library keeps every one; then it checks
// the rows without having filled anything itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/scene/files/EngineClasses.h"
#include "kernel/objects/Object.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace ferro::test {

inline void expectRowsFilledAtLoad(std::initializer_list<void (*)()> linkedFillFunctions,
                                   std::initializer_list<const char*> rows) {
    using namespace vexel;
    for (void (*fill)() : linkedFillFunctions) ASSERT_NE(fill, nullptr);
    const std::vector<std::string> missing = engine::missingEngineClasses();
    for (const char* name : rows)
        EXPECT_EQ(std::find(missing.begin(), missing.end(), name), missing.end()) << name;

    // The kernel's own factory: kernel calls create there and releases
    // reach the installed one, so they must be the same.
    kernel::l3ObjectFactory* factory = kernel::l3Kernel_GetServer()->getFactory();
    kernel::l3ObjectFactory::install(factory);
    const size_t before = factory->getLiveObjectCount();
    engine::registerEngineClasses();
    for (const char* name : rows) {
        utils::AutoRef<kernel::l3Object> object(kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(object) << name;
        EXPECT_STREQ(object->getClassName(), name);
    }
    EXPECT_EQ(factory->getLiveObjectCount(), before) << "objects outlived their check";
}

}  // namespace ferro::test
