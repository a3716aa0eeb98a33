#pragma once
// Registration helpers of the built-in sets (internal to script/lib).
#include <cstdint>
#include <memory>

#include "kernel/objects/NativeCall.h"
#include "script/KernelScriptApi.h"

namespace vexel::kernel::builtin_detail {

// Hands the wrapper to the kernel's script library; a refused one (name
// taken, logged there) is destroyed here.
template <class R, class... A>
void addFunction(const char* name, R (*function)(A...)) {
    std::unique_ptr<FunctionCallerBase> caller(makeFunctionCaller(name, function));
    if (l3Kernel_RegisterFunction(caller.get())) caller.release();
}

template <class T>
void addConstant(const char* name, T value) {
    auto constant = std::make_unique<VariableAccessorBaseT<T>>(name, nullptr, value);
    if (l3Kernel_RegisterConstant(constant.get())) constant.release();
}

}  // namespace vexel::kernel::builtin_detail
