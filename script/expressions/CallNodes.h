#pragma once
// Calls of native functions (ExpLibCall), script functions (ExpCall) and
// object commands (ExpCommandCall), for every result type R (void, the ten
// value types and the ten array types).
//
// The push list holds ExpPushCommandParam entries: one per parameter, last
// parameter first, then the result slot. The type list holds the code the
// compiler recorded for each entry. Evaluated, a call pushes every entry,
// runs the callee (which reads parameter k at depth k and writes its result
// through depth 0), copies the result and pops all it pushed, also when a
// fault leaves the evaluation.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/NativeCall.h"
#include "kernel/runtime/Log.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::kernel {

using PushList = std::vector<NodeRef<Expression<void>>>;

namespace call_detail {

// Whether the lists fit a callee of that signature: one entry per parameter
// plus the result slot, and a recorded code that agrees with each parameter
// (for int and float either number code, else the same code). Lists that do
// not fit would hand the callee values of other types, so such a call is
// refused.
bool listsFit(const CallSignature& signature, const PushList& pushes, const std::vector<int32_t>& types);
// For a script function: a result slot, no empty entry, one code per entry.
bool listsComplete(const PushList& pushes, const std::vector<int32_t>& types);

// The result at depth 0, copied out.
template <class R>
R resultAtTop() {
    void* slot = expStackSize() > 0 ? expStackGet(0) : nullptr;
    if (!slot) return scriptDefault<R>();
    return *static_cast<const R*>(slot);
}

// The call's part shared by the three kinds: the lists, the result type's
// class name for object results.
template <class R>
class CallNode : public Expression<R> {
public:
    // The lists are checked against the callee when they are set (at
    // compile time), not on every evaluation.
    void setPushList(const PushList& pushes) {
        pushes_ = pushes;
        fits_ = listsFitCallee();
    }
    void setTypeList(const std::vector<int32_t>& types) {
        types_ = types;
        fits_ = listsFitCallee();
    }
    const PushList& getPushList() const { return pushes_; }
    const std::vector<int32_t>& getTypeList() const { return types_; }

protected:
    CallNode() requires(!kCarriesClassName<R>) {}
    explicit CallNode(std::string className) requires kCarriesClassName<R> : Expression<R>(std::move(className)) {}

    // Whether the lists as set now suit the callee.
    virtual bool listsFitCallee() const = 0;

    void pushAll(ExpLoop* loop, bool* returned) {
        for (auto& push : pushes_) push->evaluate(loop, returned);
    }
    R finish() {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return resultAtTop<R>();
        }
    }
    R refuse() {
        if constexpr (std::is_void_v<R>) {
            return;
        } else {
            return scriptDefault<R>();
        }
    }

    PushList pushes_;
    std::vector<int32_t> types_;
    bool fits_ = false;
};

}  // namespace call_detail

// A call of a native function of the script library.
template <class R>
class ExpLibCall : public call_detail::CallNode<R> {
public:
    explicit ExpLibCall(FunctionCallerBase* function) requires(!kCarriesClassName<R>) : function_(function) {}
    ExpLibCall(std::string className, FunctionCallerBase* function) requires kCarriesClassName<R>
        : call_detail::CallNode<R>(std::move(className)), function_(function) {}

    FunctionCallerBase* getFunction() const { return function_; }

protected:
    bool listsFitCallee() const override {
        return function_ && call_detail::listsFit(function_->getSignature(), this->pushes_, this->types_);
    }

public:

    R evaluate(ExpLoop* loop, bool* returned) override {
        if (!this->fits_) {
            logError("[ExpLibCall::evaluate] %s: the arguments do not fit the function.\r\n",
                     function_ ? function_->getSignature().name.c_str() : "(none)");
            return this->refuse();
        }
        node_detail::ArgStackMark mark;
        this->pushAll(loop, returned);
        function_->call();
        return this->finish();
    }

private:
    FunctionCallerBase* function_;  // belongs to the script library
};

// A call of a function of the same script. Its parameters are read back by
// the ExpArgument bindings at the start of its body.
template <class R>
class ExpCall : public call_detail::CallNode<R> {
public:
    explicit ExpCall(ExpFunction* function) requires(!kCarriesClassName<R>) : function_(function) {}
    ExpCall(std::string className, ExpFunction* function) requires kCarriesClassName<R>
        : call_detail::CallNode<R>(std::move(className)), function_(function) {}

    ExpFunction* getFunction() const { return function_.get(); }

protected:
    bool listsFitCallee() const override { return function_ && call_detail::listsComplete(this->pushes_, this->types_); }

public:

    R evaluate(ExpLoop* loop, bool* returned) override {
        if (!this->fits_) {
            logError("[ExpCall::evaluate] The call has no function or no result slot.\r\n");
            return this->refuse();
        }
        node_detail::ArgStackMark mark;
        this->pushAll(loop, returned);
        // The callee's return sets its own returned flag, not the caller's.
        function_->evaluate(loop, returned);
        return this->finish();
    }

private:
    NodeRef<ExpFunction> function_;
};

// A command sent to the object the target yields; the target is evaluated
// after all entries. A missing target or null object skips the command
// (logged) and the result is the slot's default; an object of another class
// is refused by the command itself the same way.
template <class R>
class ExpCommandCall : public call_detail::CallNode<R> {
public:
    explicit ExpCommandCall(CommandCallerBase* command) requires(!kCarriesClassName<R>) : command_(command) {}
    ExpCommandCall(std::string className, CommandCallerBase* command) requires kCarriesClassName<R>
        : call_detail::CallNode<R>(std::move(className)), command_(command) {}

    void setTarget(Expression<ObjectRef>* target) {
        target_ = target;
        // A constant target (a host's own object, bound once) is read in
        // place: copying the reference would retain and release the object
        // through the factory at every call. Scripts cannot assign a
        // constant, so the object stays held while the command runs.
        constantTarget_ = node_detail::isExactly<ExpConstant<ObjectRef>>(target)
                              ? static_cast<ExpConstant<ObjectRef>*>(target)->valueAddress()
                              : nullptr;
    }
    Expression<ObjectRef>* getTarget() const { return target_.get(); }
    CommandCallerBase* getCommand() const { return command_; }

protected:
    bool listsFitCallee() const override {
        return command_ && call_detail::listsFit(command_->getSignature(), this->pushes_, this->types_);
    }

public:

    R evaluate(ExpLoop* loop, bool* returned) override {
        if (!this->fits_) {
            logError("[ExpCommandCall::evaluate] %s: the arguments do not fit the command.\r\n",
                     command_ ? command_->getName() : "(none)");
            return this->refuse();
        }
        node_detail::ArgStackMark mark;
        this->pushAll(loop, returned);
        if (constantTarget_) {
            if (l3Object* object = constantTarget_->get()) {
                command_->call(object);
                return this->finish();
            }
            logError("[ExpCommandCall::evaluate] %s: no object receives the command.\r\n", command_->getName());
            return this->finish();
        }
        ObjectRef object = target_ ? target_->evaluate(loop, returned) : ObjectRef();
        if (object) {
            command_->call(object.get());
        } else {
            logError("[ExpCommandCall::evaluate] %s: no object receives the command.\r\n", command_->getName());
        }
        return this->finish();
    }

private:
    CommandCallerBase* command_;  // belongs to the class's script interface
    NodeRef<Expression<ObjectRef>> target_;
    const ObjectRef* constantTarget_ = nullptr;  // the constant target's value
};

}  // namespace vexel::kernel
