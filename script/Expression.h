#pragma once
// The expression tree of compiled engine scripts.
//
// A compiled script is a tree of reference-counted nodes run by calling
// `evaluate` on its root; statements are void expressions. Every evaluate
// receives the loop record (the innermost loop around it, or null) and the
// returned flag of the running function (or null); only break, continue and
// return write them, and statement lists and loops stop when they see them.
//
// Nodes are made with a count of 0 and live while a NodeRef holds them.
// Trees are built, evaluated and destroyed on the main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/ScriptTypes.h"
#include "script/SlotOps.h"

namespace vexel::kernel {

class ExpBlock;
class ExpLoop;

// Type codes of expression nodes as the compiler reads them: VT_VOID for
// statements, the value codes 2 to 21, and for an array of arrays of a
// scalar element code c (array literals only) kNestedTypeOffset + c; 0 for
// any other value type.
inline constexpr int32_t kNestedTypeOffset = 100;

template <class T>
struct NestedElement {
    using type = void;
};
template <class E>
struct NestedElement<std::vector<std::vector<E>>> {
    using type = E;
};

template <class T>
constexpr int32_t expressionTypeCode() {
    if constexpr (std::is_void_v<T>) {
        return VT_VOID;
    } else if constexpr (!std::is_void_v<typename NestedElement<T>::type>) {
        constexpr int32_t element = CodeOf<typename NestedElement<T>::type>::value;
        return element >= VT_INT && element <= VT_OBJECT ? kNestedTypeOffset + element : 0;
    } else {
        return CodeOf<T>::value;
    }
}

class ExpressionBase {
public:
    ExpressionBase() = default;
    // A node of a value type carries its type code (expressionTypeCode).
    explicit ExpressionBase(int32_t typeCode) : typeCode_(typeCode) {}
    ExpressionBase(const ExpressionBase&) = delete;
    ExpressionBase& operator=(const ExpressionBase&) = delete;
    virtual ~ExpressionBase() = default;

    // Adds a reference; returns the new count.
    virtual int32_t retain() { return ++refCount_; }
    // Drops a reference; the release that reaches 0 deletes the node, which
    // releases its children.
    virtual void release() {
        if (--refCount_ == 0) delete this;
    }
    int32_t getRefCount() const { return refCount_; }
    // The code of the node's value type; 0 for none the compiler knows.
    int32_t getTypeCode() const { return typeCode_; }

    // The block whose statement list holds this node, or for a nested block
    // the enclosing scope; null until set.
    ExpBlock* getOwningBlock() const { return owningBlock_; }
    void setOwningBlock(ExpBlock* block) { owningBlock_ = block; }

    // A statement that is one operation on value slots fills `out` with it
    // and answers true; every other node answers false. What the operation
    // does must be exactly what evaluate does.
    virtual bool toSlotOp(SlotOp& out) const {
        (void)out;
        return false;
    }

private:
    ExpBlock* owningBlock_ = nullptr;
    int32_t refCount_ = 0;
    int32_t typeCode_ = 0;
};

// A strong reference to a node of class N: holds one reference for as long
// as it points at the node.
template <class N>
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    NodeRef(N* node) : node_(node) {
        if (node_) node_->retain();
    }
    NodeRef(const NodeRef& other) : NodeRef(other.node_) {}
    NodeRef(NodeRef&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    template <class M, std::enable_if_t<std::is_convertible_v<M*, N*> && !std::is_same_v<M, N>, int> = 0>
    NodeRef(const NodeRef<M>& other) : NodeRef(other.get()) {}
    ~NodeRef() {
        if (node_) node_->release();
    }

    // Assigning the node already held does nothing; otherwise the new node
    // is retained before the old one is released, so a node reachable only
    // through the old one survives.
    NodeRef& operator=(N* node) {
        if (node == node_) return *this;
        if (node) node->retain();
        N* old = std::exchange(node_, node);
        if (old) old->release();
        return *this;
    }
    NodeRef& operator=(const NodeRef& other) { return *this = other.node_; }
    NodeRef& operator=(NodeRef&& other) noexcept {
        if (this != &other) {
            N* old = std::exchange(node_, std::exchange(other.node_, nullptr));
            if (old) old->release();
        }
        return *this;
    }
    NodeRef& operator=(std::nullptr_t) { return *this = static_cast<N*>(nullptr); }

    N* get() const { return node_; }
    N* operator->() const { return node_; }
    N& operator*() const { return *node_; }
    explicit operator bool() const { return node_ != nullptr; }

private:
    N* node_ = nullptr;
};

using ExpRef = NodeRef<ExpressionBase>;

namespace exp_detail {
struct NoClassName {};
}  // namespace exp_detail

// A node of value type T (void, a script type, or an array of arrays).
// Object-valued expressions also carry the static class name of the objects
// they yield; the compiler reads it, evaluation never does.
template <class T>
class Expression : public ExpressionBase {
public:
    using ValueType = T;

    virtual T evaluate(ExpLoop* loop, bool* returned) = 0;
    // Whether every path through the node ends in a return; false for every
    // node that is no statement of choice, repetition or return.
    virtual bool hasReturn() { return false; }

    const std::string& getClassName() const requires kCarriesClassName<T> { return className_; }

protected:
    Expression() requires(!kCarriesClassName<T>) : ExpressionBase(expressionTypeCode<T>()) {}
    explicit Expression(std::string className) requires kCarriesClassName<T>
        : ExpressionBase(expressionTypeCode<T>()), className_(std::move(className)) {}

private:
    [[no_unique_address]] std::conditional_t<kCarriesClassName<T>, std::string, exp_detail::NoClassName> className_;
};

// The base of the loop nodes, and the loop record their bodies receive.
// Break and continue only set the flags; the flags are cleared before every
// run of the body, not when the loop is left.
class ExpLoop : public Expression<void> {
public:
    void requestBreak() { break_ = true; }
    void requestContinue() { continue_ = true; }
    bool breakRequested() const { return break_; }
    bool continueRequested() const { return continue_; }

    // A bound on the run time for hosts that run text they do not trust:
    // asked at the start of every iteration of every loop; false ends that
    // loop there, before the body runs, as a break would. The language itself
    // stays as it is. Null (the default) asks nothing. Main thread only, like
    // the scripts.
    using IterationGuard = bool (*)();
    static void setIterationGuard(IterationGuard guard) { iterationGuard_ = guard; }

protected:
    // Starts an iteration: clears the flags. False when the guard ends the
    // loop here, before its body runs.
    bool beginIteration() {
        break_ = false;
        continue_ = false;
        return iterationGuard_ == nullptr || iterationGuard_();
    }

private:
    static inline IterationGuard iterationGuard_ = nullptr;
    bool break_ = false;
    bool continue_ = false;
};

// A scope: the names a script uses there, each bound to a node (variables,
// and constants the host binds). Names are resolved at compile time only.
class ExpScope : public Expression<void> {
public:
    // False, changing nothing, when the name is already in this scope.
    bool addVariable(const std::string& name, ExpressionBase* node);
    // Binds the name, replacing (and releasing) a node bound before.
    void setVariable(const std::string& name, ExpressionBase* node);
    // This scope only; no reference is handed out.
    ExpressionBase* findVariable(const std::string& name) const;
    // This scope, then the owning blocks outward, up to a scope without one.
    ExpressionBase* lookupVariable(const std::string& name) const;
    bool isDefined(const std::string& name) const { return lookupVariable(name) != nullptr; }

    const std::map<std::string, ExpRef>& getVariables() const { return variables_; }

private:
    std::map<std::string, ExpRef> variables_;
};

// A braced statement list with its scope.
class ExpBlock : public ExpScope {
public:
    // Both retain the statement and make this block its owning block.
    void addStatement(Expression<void>* statement);
    void prependStatement(Expression<void>* statement);
    // While the block runs, the statements are kept alive until it is left:
    // the one running may be the caller (a host reloading the unit from
    // inside a native call).
    void clearStatements();
    size_t getStatementCount() const { return statements_.size(); }
    Expression<void>* getStatement(size_t index) const { return statements_[index].get(); }

    // Runs the statements in order; after each one stops when the loop
    // record's break or continue flag or the returned flag is set. The count
    // is read anew after every statement.
    void evaluate(ExpLoop* loop, bool* returned) override;
    bool hasReturn() override;

    // Marks the block as running for its lifetime: statements cleared
    // meanwhile stay alive until the last mark goes. Loops that run their
    // body block directly hold one for the whole loop.
    class Running {
    public:
        explicit Running(ExpBlock& block) : block_(block) { ++block_.running_; }
        ~Running() {
            if (--block_.running_ == 0 && !block_.retired_.empty()) block_.retired_.clear();
        }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        ExpBlock& block_;
    };

    // The statements as evaluate runs them, for a caller holding a Running
    // mark on this block. When every statement is a slot operation they run
    // as the block's slot plan: none of them can set a flag, fault or change
    // the statement list.
    void runStatements(ExpLoop* loop, bool* returned) {
        if (plan_ == Plan::kUnknown) makePlan();
        if (plan_ == Plan::kSlotOps) {
            runSlotOps(slotOps_.data(), slotOps_.size());
            return;
        }
        for (size_t i = 0; i < statements_.size(); ++i) {
            statements_[i]->evaluate(loop, returned);
            if (loop && (loop->breakRequested() || loop->continueRequested())) return;
            if (returned && *returned) return;
        }
    }

    // Whether the statements as they are now run as a slot plan.
    bool runsAsSlotOps() {
        if (plan_ == Plan::kUnknown) makePlan();
        return plan_ == Plan::kSlotOps;
    }

private:
    // Made when the block first runs after its statement list changed.
    enum class Plan : uint8_t { kUnknown, kSlotOps, kNodes };
    void makePlan();

    std::vector<NodeRef<Expression<void>>> statements_;
    // Statements cleared while the block ran, released when it is left.
    std::vector<NodeRef<Expression<void>>> retired_;
    // The statements as slot operations, when plan_ is kSlotOps.
    std::vector<SlotOp> slotOps_;
    int32_t running_ = 0;
    Plan plan_ = Plan::kUnknown;
};

// One script function. Its body runs with the function's own returned
// flag; a return writes the result through the argument stack's depth 0.
class ExpFunction : public Expression<void> {
public:
    explicit ExpFunction(ExpBlock* body) : body_(body) {}

    // The returned flag received is not used: the function has its own.
    void evaluate(ExpLoop* loop, bool* returned) override;
    ExpBlock* getBody() const { return body_.get(); }
    bool getReturnedFlag() const { return returned_; }

private:
    NodeRef<ExpBlock> body_;
    bool returned_ = false;
};

// One compiled script: the outermost scope (where the host binds its names)
// and the function "main".
class ExpUnit : public ExpBlock {
public:
    void setMain(ExpFunction* main) { main_ = main; }
    ExpFunction* getMain() const { return main_.get(); }

    // Runs main, if set. A script fault stops the run here: it is logged,
    // the argument stack is back at its height, and the host goes on.
    void evaluate(ExpLoop* loop, bool* returned) override;

private:
    NodeRef<ExpFunction> main_;
};

}  // namespace vexel::kernel
