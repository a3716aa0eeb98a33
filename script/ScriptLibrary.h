#pragma once
// The process-wide registry of the native functions and constants that
// scripts call and read by name. It owns what it takes: unregistering an
// entry, and the library's own destruction at exit, destroy the object.
// Main thread only.
#include <map>
#include <memory>
#include <string>

#include "kernel/objects/NativeCall.h"

namespace vexel::kernel {

class ScriptLibrary {
public:
    // The one library, made on first use.
    static ScriptLibrary& instance();

    // Keyed by the signature's name. A name already present is logged and
    // answered false; the object is then not taken (the caller keeps it).
    bool registerFunction(FunctionCallerBase* function);
    bool registerConstant(VariableAccessorBase* constant);

    FunctionCallerBase* findFunction(const std::string& name) const;
    VariableAccessorBase* findConstant(const std::string& name) const;

    // Destroys and removes the entry; nothing for an unknown name.
    void unregisterFunction(const std::string& name);
    void unregisterConstant(const std::string& name);

    const std::map<std::string, std::unique_ptr<FunctionCallerBase>>& getFunctions() const { return functions_; }
    const std::map<std::string, std::unique_ptr<VariableAccessorBase>>& getConstants() const { return constants_; }

private:
    ScriptLibrary() = default;

    std::map<std::string, std::unique_ptr<FunctionCallerBase>> functions_;
    std::map<std::string, std::unique_ptr<VariableAccessorBase>> constants_;
};

}  // namespace vexel::kernel
