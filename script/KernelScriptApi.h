#pragma once
// The script-library functions of the kernel C API: native functions and
// constants registered by name through the process-wide ScriptLibrary.
// Main thread only.
#include "kernel/objects/NativeCall.h"

namespace vexel::kernel {

// The library takes the object when it answers true; a name already
// registered is logged and answered false (the caller keeps the object).
bool l3Kernel_RegisterFunction(FunctionCallerBase* function);
bool l3Kernel_RegisterConstant(VariableAccessorBase* constant);
// Destroys the entry of that name; nothing for an unknown or null name.
void l3Kernel_UnregisterFunction(const char* name);
void l3Kernel_UnregisterConstant(const char* name);

}  // namespace vexel::kernel
