#pragma once
// Calls of the script built-ins by name, the way a call node makes them:
// arguments pushed last first, then the result slot, the wrapper called,
// everything popped again.
#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <utility>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/NativeCall.h"
#include "kernel/objects/Value.h"
#include "script/ScriptLibrary.h"
#include "script/lib/BuiltinLibrary.h"

namespace ferro::test {

// The built-in sets, registered once in the process-wide library.
inline void ensureBuiltins() {
    static const bool registered = (vexel::kernel::registerScriptLibrary(), true);
    (void)registered;
}

inline vexel::kernel::FunctionCallerBase* builtin(const char* name) {
    ensureBuiltins();
    return vexel::kernel::ScriptLibrary::instance().findFunction(name);
}

template <class... V>
void pushReversed(V&... values) {
    void* addresses[] = {static_cast<void*>(&values)..., nullptr};
    for (size_t i = sizeof...(V); i-- > 0;) vexel::kernel::expStackPush(addresses[i]);
}

// Calls the built-in with arguments of exactly its parameter types (checked
// against its signature) and returns its result.
template <class R, class... A>
R callBuiltin(const char* name, A... args) {
    using namespace vexel::kernel;
    FunctionCallerBase* function = builtin(name);
    EXPECT_NE(function, nullptr) << name;
    if (!function) return R();
    const CallSignature& signature = function->getSignature();
    const std::vector<int32_t> given = {CodeOf<A>::value...};
    EXPECT_EQ(signature.parameterTypes, given) << name;
    if constexpr (std::is_void_v<R>) {
        EXPECT_EQ(signature.returnType, VT_VOID) << name;
    } else {
        EXPECT_EQ(signature.returnType, CodeOf<R>::value) << name;
    }
    std::tuple<A...> values(std::move(args)...);
    // Pops what was pushed also when the built-in throws.
    struct Restore {
        size_t height = expStackSize();
        ~Restore() { expStackPop(expStackSize() - height); }
    } restore;
    std::apply([](auto&... v) { pushReversed(v...); }, values);
    std::conditional_t<std::is_void_v<R>, int32_t, R> result{};
    expStackPush(&result);
    function->call();
    if constexpr (!std::is_void_v<R>) return result;
}

template <class T>
const T& constantValue(const char* name) {
    ensureBuiltins();
    vexel::kernel::VariableAccessorBase* constant = vexel::kernel::ScriptLibrary::instance().findConstant(name);
    EXPECT_NE(constant, nullptr) << name;
    static const T zero{};
    if (!constant) return zero;
    EXPECT_EQ(constant->getSignature().type, vexel::kernel::CodeOf<T>::value) << name;
    return *static_cast<const T*>(constant->valuePtr());
}

}  // namespace ferro::test
