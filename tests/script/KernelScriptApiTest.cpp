/*
 * Registers a script function and a constant with l3Kernel_* calls and looks both up in the one
 * ScriptLibrary instance. It also tries a duplicate name and null pointers, and ends by
 * unregistering both names, so the shared library keeps neither.
 */
#include "script/KernelScriptApi.h"

#include <gtest/gtest.h>

#include <memory>

#include "script/ScriptLibrary.h"

using namespace vexel::kernel;

namespace {

TEST(KernelScriptApi, RegistersAndUnregistersThroughTheLibrary) {
    auto& library = ScriptLibrary::instance();
    FunctionCallerBase* function = makeFunctionCaller("_api_one", +[]() -> int32_t { return 1; });
    // The twin has the same name but returns 2. Its registration is refused, so it stays with this
    // unique_ptr, while the accepted pointer is not deleted here.
    auto twin = std::unique_ptr<FunctionCallerBase>(makeFunctionCaller("_api_one", +[]() -> int32_t { return 2; }));
    EXPECT_TRUE(l3Kernel_RegisterFunction(function));
    EXPECT_FALSE(l3Kernel_RegisterFunction(twin.get()));
    EXPECT_FALSE(l3Kernel_RegisterFunction(nullptr));
    EXPECT_EQ(library.findFunction("_api_one"), function);

    auto* constant = new VariableAccessorBaseT<float>("_API_HALF", "", 0.5f);
    EXPECT_TRUE(l3Kernel_RegisterConstant(constant));
    EXPECT_EQ(library.findConstant("_API_HALF"), constant);

    l3Kernel_UnregisterFunction("_api_one");
    l3Kernel_UnregisterConstant("_API_HALF");
    l3Kernel_UnregisterFunction(nullptr);
    l3Kernel_UnregisterConstant(nullptr);
    EXPECT_EQ(library.findFunction("_api_one"), nullptr);
    EXPECT_EQ(library.findConstant("_API_HALF"), nullptr);
}

}  // namespace
