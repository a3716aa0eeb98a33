/*
 * Keeps native functions and constants in two separate maps keyed by signature name, so a function
 * and a constant may share one. Registration moves ownership into the map, and lookups lend out
 * plain pointers that last until the entry is unregistered.
 */
#include "script/ScriptLibrary.h"

#include "kernel/runtime/Log.h"

namespace vexel::kernel {

ScriptLibrary& ScriptLibrary::instance() {
    static ScriptLibrary library;
    return library;
}

bool ScriptLibrary::registerFunction(FunctionCallerBase* function) {
    if (!function) return false;
    const std::string& name = function->getSignature().name;
    // Checked before emplace, which may wrap the pointer first and on a duplicate would delete an
    // object the caller still owns.
    if (functions_.count(name)) {
        logInfo2("Function <%s> already registered.\n", name.c_str());
        return false;
    }
    functions_.emplace(name, function);
    return true;
}

bool ScriptLibrary::registerConstant(VariableAccessorBase* constant) {
    if (!constant) return false;
    const std::string& name = constant->getSignature().name;
    if (constants_.count(name)) {
        logInfo2("Constant <%s> already registered.\n", name.c_str());
        return false;
    }
    constants_.emplace(name, constant);
    return true;
}

FunctionCallerBase* ScriptLibrary::findFunction(const std::string& name) const {
    auto it = functions_.find(name);
    return it == functions_.end() ? nullptr : it->second.get();
}

VariableAccessorBase* ScriptLibrary::findConstant(const std::string& name) const {
    auto it = constants_.find(name);
    return it == constants_.end() ? nullptr : it->second.get();
}

// Pointers found earlier under this name dangle afterwards.
void ScriptLibrary::unregisterFunction(const std::string& name) { functions_.erase(name); }

void ScriptLibrary::unregisterConstant(const std::string& name) { constants_.erase(name); }

}  // namespace vexel::kernel
