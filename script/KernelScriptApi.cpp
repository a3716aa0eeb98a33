/*
 * Forwards registration calls to the one script library, answering false for a null object and
 * ignoring a null name.
 */
#include "script/KernelScriptApi.h"

#include "script/ScriptLibrary.h"

namespace vexel::kernel {

bool l3Kernel_RegisterFunction(FunctionCallerBase* function) {
    return function != nullptr && ScriptLibrary::instance().registerFunction(function);
}

bool l3Kernel_RegisterConstant(VariableAccessorBase* constant) {
    return constant != nullptr && ScriptLibrary::instance().registerConstant(constant);
}

void l3Kernel_UnregisterFunction(const char* name) {
    // Checked first because the library takes a std::string, which cannot be built from null.
    if (name != nullptr) ScriptLibrary::instance().unregisterFunction(name);
}

void l3Kernel_UnregisterConstant(const char* name) {
    if (name != nullptr) ScriptLibrary::instance().unregisterConstant(name);
}

}  // namespace vexel::kernel
