#pragma once
// Statements of choice, repetition and leaving. There are no jumps: break,
// continue and return set flags (the loop record's, the function's returned
// flag), and the statement lists and loops above stop when they see them.
// Conditions are ints (true when not 0) or objects (true when not null; the
// reference taken for the test is dropped at once).
#include <cstdint>

#include "kernel/objects/ArgStack.h"
#include "kernel/runtime/Log.h"
#include "script/expressions/Assignment.h"
#include "script/expressions/Operators.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::kernel {

namespace flow_detail {

template <class C>
concept Condition = std::is_same_v<C, int32_t> || std::is_same_v<C, ObjectRef>;

template <Condition C>
bool test(Expression<C>& condition, ExpLoop* loop, bool* returned) {
    return script_ops::truth(condition.evaluate(loop, returned));
}

// A loop "counter < limit; counter++" (any of <, <=, >, >=, != and a step
// of +1 or -1) over a plain int variable and a plain int variable or
// constant: the loop tests and steps the counter in place, which is what
// the condition and step nodes would do, without calling them.
struct CountedLoop {
    enum Compare { kLess, kLessEqual, kGreater, kGreaterEqual, kNotEqual };
    int32_t* counter = nullptr;
    const int32_t* limit = nullptr;
    int32_t delta = 0;
    Compare compare = kLess;

    bool holds() const {
        const int32_t a = *counter;
        const int32_t b = *limit;
        switch (compare) {
            case kLess: return a < b;
            case kLessEqual: return a <= b;
            case kGreater: return a > b;
            case kGreaterEqual: return a >= b;
            case kNotEqual: return a != b;
        }
        return false;
    }
    void step() const { *counter = script_ops::add(*counter, delta); }
};

// The comparison and step classes are matched exactly, as the compiler
// makes them (a compare instead of a failed dynamic_cast per kind).
template <class Node>
bool matchCompare(ExpressionBase* condition, CountedLoop::Compare kind, CountedLoop& out) {
    if (!node_detail::isExactly<Node>(condition)) return false;
    auto* node = static_cast<Node*>(condition);
    if (node->rightSlot() == nullptr) return false;
    out.counter = node_detail::plainVariableSlot<int32_t>(node->left());
    out.limit = node->rightSlot();
    out.compare = kind;
    return out.counter != nullptr;
}

// Fills `out` when the condition and step make a counted loop.
inline bool findCountedLoop(ExpressionBase* condition, ExpressionBase* step, CountedLoop& out) {
    if (condition == nullptr || step == nullptr) return false;
    using I = int32_t;
    if (!matchCompare<ExpLess<I, I, I>>(condition, CountedLoop::kLess, out) &&
        !matchCompare<ExpLessEqual<I, I, I>>(condition, CountedLoop::kLessEqual, out) &&
        !matchCompare<ExpGreater<I, I, I>>(condition, CountedLoop::kGreater, out) &&
        !matchCompare<ExpGreaterEqual<I, I, I>>(condition, CountedLoop::kGreaterEqual, out) &&
        !matchCompare<ExpNotEqual<I, I, I>>(condition, CountedLoop::kNotEqual, out))
        return false;
    int32_t* stepped = nullptr;
    if (node_detail::isExactly<ExpInplaceIncNoReturn>(step)) {
        stepped = static_cast<ExpInplaceIncNoReturn*>(step)->slot();
        out.delta = 1;
    } else if (node_detail::isExactly<ExpInplaceDecNoReturn>(step)) {
        stepped = static_cast<ExpInplaceDecNoReturn*>(step)->slot();
        out.delta = -1;
    }
    return stepped != nullptr && stepped == out.counter;
}

// The body as a plain block, which a loop runs without the call.
inline ExpBlock* plainBlock(ExpressionBase* body) {
    return node_detail::isExactly<ExpBlock>(body) ? static_cast<ExpBlock*>(body) : nullptr;
}

}  // namespace flow_detail

template <flow_detail::Condition C>
class ExpIf : public Expression<void> {
public:
    ExpIf(Expression<C>* condition, Expression<void>* then) : condition_(condition), then_(then) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        if (flow_detail::test(*condition_, loop, returned) && then_) then_->evaluate(loop, returned);
    }

private:
    NodeRef<Expression<C>> condition_;
    NodeRef<Expression<void>> then_;
};

template <flow_detail::Condition C>
class ExpIfElse : public Expression<void> {
public:
    ExpIfElse(Expression<C>* condition, Expression<void>* then, Expression<void>* otherwise)
        : condition_(condition), then_(then), else_(otherwise) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        Expression<void>* branch = flow_detail::test(*condition_, loop, returned) ? then_.get() : else_.get();
        if (branch) branch->evaluate(loop, returned);
    }
    bool hasReturn() override { return then_ && else_ && then_->hasReturn() && else_->hasReturn(); }

private:
    NodeRef<Expression<C>> condition_;
    NodeRef<Expression<void>> then_;
    NodeRef<Expression<void>> else_;
};

// for (initial; condition; step) body. The initial statement runs with the
// enclosing loop record; condition, body and step with this loop. Each part
// may be absent; without a condition only break or return end the loop.
template <flow_detail::Condition C>
class ExpForLoop : public ExpLoop {
public:
    ExpForLoop(Expression<void>* initial, Expression<C>* condition, Expression<void>* step, Expression<void>* body)
        : initial_(initial), condition_(condition), step_(step), body_(body) {
        counted_ = flow_detail::findCountedLoop(condition_.get(), step_.get(), counter_);
        block_ = flow_detail::plainBlock(body_.get());
    }

    void evaluate(ExpLoop* loop, bool* returned) override {
        if (initial_) initial_->evaluate(loop, returned);
        if (counted_ && block_ != nullptr) {
            ExpBlock::Running running(*block_);
            for (;;) {
                if (!counter_.holds()) return;
                if (!beginIteration()) return;
                block_->runStatements(this, returned);
                if ((returned && *returned) || breakRequested()) return;
                counter_.step();
            }
        }
        for (;;) {
            if (condition_ && !flow_detail::test(*condition_, this, returned)) return;
            if (!beginIteration()) return;
            if (body_) body_->evaluate(this, returned);
            if ((returned && *returned) || breakRequested()) return;
            if (step_) step_->evaluate(this, returned);
        }
    }
    bool hasReturn() override { return body_ && body_->hasReturn(); }

private:
    NodeRef<Expression<void>> initial_;
    NodeRef<Expression<C>> condition_;
    NodeRef<Expression<void>> step_;
    NodeRef<Expression<void>> body_;
    flow_detail::CountedLoop counter_;
    bool counted_ = false;
    ExpBlock* block_ = nullptr;  // body_ when it is a plain block
};

template <flow_detail::Condition C>
class ExpWhileLoop : public ExpLoop {
public:
    ExpWhileLoop(Expression<C>* condition, Expression<void>* body) : condition_(condition), body_(body) {}

    void evaluate(ExpLoop*, bool* returned) override {
        for (;;) {
            if (condition_ && !flow_detail::test(*condition_, this, returned)) return;
            if (!beginIteration()) return;
            if (body_) body_->evaluate(this, returned);
            if ((returned && *returned) || breakRequested()) return;
        }
    }
    bool hasReturn() override { return body_ && body_->hasReturn(); }

private:
    NodeRef<Expression<C>> condition_;
    NodeRef<Expression<void>> body_;
};

// do body while (condition): the body runs first.
template <flow_detail::Condition C>
class ExpRepeatLoop : public ExpLoop {
public:
    ExpRepeatLoop(Expression<C>* condition, Expression<void>* body) : condition_(condition), body_(body) {}

    void evaluate(ExpLoop*, bool* returned) override {
        for (;;) {
            if (!beginIteration()) return;
            if (body_) body_->evaluate(this, returned);
            if ((returned && *returned) || breakRequested()) return;
            if (!condition_ || !flow_detail::test(*condition_, this, returned)) return;
        }
    }
    bool hasReturn() override { return body_ && body_->hasReturn(); }

private:
    NodeRef<Expression<C>> condition_;
    NodeRef<Expression<void>> body_;
};

// Outside any loop (and any loop around the call) both do nothing.
class ExpBreak : public Expression<void> {
public:
    void evaluate(ExpLoop* loop, bool*) override {
        if (loop) loop->requestBreak();
    }
};

class ExpContinue : public Expression<void> {
public:
    void evaluate(ExpLoop* loop, bool*) override {
        if (loop) loop->requestContinue();
    }
};

namespace flow_detail {

// The result slot of the running call, or null (logged) when the stack is
// empty, as for a main run without a slot: the value is then dropped.
inline void* resultSlot() {
    if (expStackSize() == 0) {
        logError("[ExpReturn::evaluate] No result slot on the argument stack: the value is dropped.\r\n");
        return nullptr;
    }
    return expStackGet(0);
}

}  // namespace flow_detail

// return value: the value, converted to the function's result type T,
// goes into the result slot at depth 0; then the returned flag is set.
template <class T, class S>
class ExpReturn : public Expression<void> {
public:
    explicit ExpReturn(Expression<S>* value) : value_(value) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        T value = node_detail::convertValue<T>(value_->evaluate(loop, returned));
        if (void* slot = flow_detail::resultSlot()) *static_cast<T*>(slot) = std::move(value);
        if (returned) *returned = true;
    }
    bool hasReturn() override { return true; }

private:
    NodeRef<Expression<S>> value_;
};

template <>
class ExpReturn<void, void> : public Expression<void> {
public:
    void evaluate(ExpLoop*, bool* returned) override {
        if (returned) *returned = true;
    }
    bool hasReturn() override { return true; }
};

// An expression statement: the value is dropped at once.
template <class T>
class ExpIgnoreReturn : public Expression<void> {
public:
    explicit ExpIgnoreReturn(Expression<T>* expression) : expression_(expression) {}

    void evaluate(ExpLoop* loop, bool* returned) override { (void)expression_->evaluate(loop, returned); }

private:
    NodeRef<Expression<T>> expression_;
};

}  // namespace vexel::kernel
