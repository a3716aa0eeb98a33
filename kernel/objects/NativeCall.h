#pragma once
// Native functions, constants and object commands visible to engine scripts.
//
// A caller pushes one value address per parameter (last parameter first),
// then the result slot, and calls `call`: parameter k is then at depth k of
// the argument stack and the result slot at depth 0. Parameters are read in
// their stack representation (Value.h): int and float by value, everything
// else by const reference without a copy.
#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/Value.h"
#include "kernel/runtime/Logger.h"

namespace vexel::kernel {

// Name and types of one native function or command.
struct CallSignature {
    std::string name;
    std::string description;
    std::vector<int32_t> parameterTypes;
    // An array parameter carries its element's type name.
    std::vector<std::string> parameterTypeNames;
    int32_t returnType = VT_VOID;
    std::string returnTypeName = "void";
};

namespace native_detail {

template <class T>
using Rep = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
constexpr int32_t codeOf() {
    if constexpr (std::is_void_v<T>) {
        return VT_VOID;
    } else {
        return CodeOf<Rep<T>>::value;
    }
}

template <class R, class... A>
void fillSignature(CallSignature& signature, const char* name, const char* description) {
    static_assert(codeOf<R>() != 0, "the result type is no script value type");
    static_assert(((codeOf<A>() >= VT_INT) && ...), "a parameter type is no script value type");
    signature.name = name ? name : "";
    signature.description = description ? description : "";
    signature.returnType = codeOf<R>();
    signature.returnTypeName = valueTypeName(signature.returnType);
    signature.parameterTypes = {codeOf<A>()...};
    signature.parameterTypeNames = {std::string(valueTypeName(codeOf<A>()))...};
}

// Checks that the stack holds the n parameters and, when needed, the result
// slot as non-null entries: a broken hand-over is refused with a log line
// instead of reading through a bad address.
inline bool stackReady(const char* who, const std::string& name, size_t parameters, bool needsResult) {
    const size_t needed = parameters + 1;
    if (parameters == 0 && !needsResult) return true;
    if (expStackSize() < needed) {
        logError("[%s::call] %s: %zu stack entries for %zu parameters.\r\n", who, name.c_str(), expStackSize(),
                 parameters);
        return false;
    }
    for (size_t depth = needsResult ? 0 : 1; depth < needed; ++depth) {
        if (!expStackGet(depth)) {
            logError("[%s::call] %s: null stack entry at depth %zu.\r\n", who, name.c_str(), depth);
            return false;
        }
    }
    return true;
}

template <class A, size_t Depth>
decltype(auto) argument() {
    if constexpr (std::is_arithmetic_v<Rep<A>>) {
        return *static_cast<Rep<A>*>(expStackGet(Depth));
    } else {
        return static_cast<const Rep<A>&>(*static_cast<Rep<A>*>(expStackGet(Depth)));
    }
}

// Runs `invoke(args...)` on the parameters at depths 1..n and stores the
// result at depth 0. An object result is assigned to the slot (which adds
// its own reference) before the returned temporary is dropped, so the slot
// ends with the one reference the call created.
template <class R, class... A, class Invoke, size_t... I>
void callWithStack(Invoke&& invoke, std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        invoke(argument<A, I + 1>()...);
    } else {
        Rep<R>* slot = static_cast<Rep<R>*>(expStackGet(0));
        *slot = invoke(argument<A, I + 1>()...);
    }
}

}  // namespace native_detail

// A native function visible to scripts; the script registry owns it.
class FunctionCallerBase {
public:
    virtual ~FunctionCallerBase() = default;
    // Runs the function on the arguments on the stack (see the top).
    virtual void call() = 0;
    const CallSignature& getSignature() const { return signature_; }

protected:
    CallSignature signature_;
};

template <class F>
class FunctionCallerBaseT : public FunctionCallerBase {
public:
    explicit FunctionCallerBaseT(F function) : function_(function) {}

protected:
    F function_;
};

template <class F>
class FunctionCaller;

template <class R, class... A>
class FunctionCaller<R (*)(A...)> : public FunctionCallerBaseT<R (*)(A...)> {
public:
    using Function = R (*)(A...);

    FunctionCaller(const char* name, Function function, const char* description = nullptr)
        : FunctionCallerBaseT<Function>(function) {
        native_detail::fillSignature<R, A...>(this->signature_, name, description);
    }

    void call() override {
        if (!this->function_) return;
        if (!native_detail::stackReady("FunctionCaller", this->signature_.name, sizeof...(A), !std::is_void_v<R>))
            return;
        native_detail::callWithStack<R, A...>(this->function_, std::index_sequence_for<A...>{});
    }
};

// Allocates the wrapper of a plain function; the caller hands it on to the
// script registry, which owns it.
template <class R, class... A>
FunctionCallerBase* makeFunctionCaller(const char* name, R (*function)(A...), const char* description = nullptr) {
    return new FunctionCaller<R (*)(A...)>(name, function, description);
}

// Name and type of a native constant.
struct VariableSignature {
    std::string name;
    std::string typeName;
    std::string description;
    int32_t type = VT_INT;
};

// A native constant: scripts read its value once, when they are compiled.
class VariableAccessorBase {
public:
    virtual ~VariableAccessorBase() = default;
    // Address of the value: an int32_t for type 2, a float for type 3.
    virtual const void* valuePtr() const = 0;
    const VariableSignature& getSignature() const { return signature_; }

protected:
    VariableSignature signature_;
};

template <class T>
class VariableAccessorBaseT : public VariableAccessorBase {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, float>, "constants are int or float");

public:
    VariableAccessorBaseT(const char* name, const char* description, T value) : value_(value) {
        signature_.name = name ? name : "";
        signature_.description = description ? description : "";
        signature_.type = CodeOf<T>::value;
        signature_.typeName = valueTypeName(signature_.type);
    }
    const void* valuePtr() const override { return &value_; }

private:
    T value_;
};

// A command of an engine class, kept in the class's script interface.
class CommandCallerBase {
public:
    virtual ~CommandCallerBase() = default;
    // Runs the command on the object with the arguments on the stack. An
    // object that is not of the command's class is refused with a log line.
    virtual void call(l3Object* object) = 0;
    const CallSignature& getSignature() const { return signature_; }
    const char* getName() const { return signature_.name.c_str(); }

protected:
    CallSignature signature_;
};

namespace native_detail {

// The object as C, null when it is not one. An object of exactly class C
// (the common case: a command sent to its own class) is cast without the
// run-time search, which dominated calls in tight script loops.
template <class C>
C* objectAs(l3Object* object) {
    if (!object) return nullptr;
    if constexpr (requires(l3Object* o) { static_cast<C*>(o); }) {
        if (&typeid(*object) == &typeid(C)) return static_cast<C*>(object);
    }
    return dynamic_cast<C*>(object);
}

}  // namespace native_detail

template <class C, class F>
class CommandCaller;

template <class C, class R, class... A>
class CommandCaller<C, R (C::*)(A...)> : public CommandCallerBase {
public:
    using Method = R (C::*)(A...);

    CommandCaller(const char* name, Method method, const char* description = nullptr) : method_(method) {
        native_detail::fillSignature<R, A...>(signature_, name, description);
    }

    void call(l3Object* object) override {
        C* target = native_detail::objectAs<C>(object);
        if (!target || !method_) {
            logError("[CommandCallerBase::call] %s: the object is not of the command's class.\r\n",
                     signature_.name.c_str());
            return;
        }
        if (!native_detail::stackReady("CommandCallerBase", signature_.name, sizeof...(A), !std::is_void_v<R>))
            return;
        native_detail::callWithStack<R, A...>([&](auto&&... args) -> R { return (target->*method_)(args...); },
                                              std::index_sequence_for<A...>{});
    }

private:
    Method method_;
};

template <class C, class R, class... A>
class CommandCaller<C, R (C::*)(A...) const> : public CommandCallerBase {
public:
    using Method = R (C::*)(A...) const;

    CommandCaller(const char* name, Method method, const char* description = nullptr) : method_(method) {
        native_detail::fillSignature<R, A...>(signature_, name, description);
    }

    void call(l3Object* object) override {
        const C* target = native_detail::objectAs<C>(object);
        if (!target || !method_) {
            logError("[CommandCallerBase::call] %s: the object is not of the command's class.\r\n",
                     signature_.name.c_str());
            return;
        }
        if (!native_detail::stackReady("CommandCallerBase", signature_.name, sizeof...(A), !std::is_void_v<R>))
            return;
        native_detail::callWithStack<R, A...>([&](auto&&... args) -> R { return (target->*method_)(args...); },
                                              std::index_sequence_for<A...>{});
    }

private:
    Method method_;
};

template <class C, class M>
CommandCallerBase* makeCommandCaller(const char* name, M method, const char* description = nullptr) {
    return new CommandCaller<C, M>(name, method, description);
}

}  // namespace vexel::kernel
