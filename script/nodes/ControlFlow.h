#pragma once
// Statements of choice, repetition and leaving. There are no jumps: break,
// continue and return set flags (the loop record's, the function's returned
// flag), and the statement lists and loops above stop when they see them.
// Conditions are ints (true when not 0) or objects (true when not null; the
// reference taken for the test is dropped at once).
#include <cstdint>

#include "kernel/ArgStack.h"
#include "kernel/Log.h"
#include "script/nodes/Operators.h"
#include "script/nodes/ValueNodes.h"

namespace vexel::kernel {

namespace flow_detail {

template <class C>
concept Condition = std::is_same_v<C, int32_t> || std::is_same_v<C, ObjectRef>;

template <Condition C>
bool test(Expression<C>& condition, ExpLoop* loop, bool* returned) {
    return script_ops::truth(condition.evaluate(loop, returned));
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
        : initial_(initial), condition_(condition), step_(step), body_(body) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        if (initial_) initial_->evaluate(loop, returned);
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
