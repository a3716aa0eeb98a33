#pragma once
// Assignment, compound assignment and increment/decrement nodes. Each reads
// what it needs, computes with the operator rules and calls the target's
// store exactly once, last. Compound nodes read the target before they
// evaluate the value.
#include <cstdint>
#include <type_traits>

#include "script/expressions/Operators.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::kernel {

namespace op_detail {

// "x = a + b" (also - and *) over plain variables or constants of one
// number type: the assignment computes it itself, as the operator node
// would, without calling that node.
template <class T>
inline constexpr bool kFusable = std::is_same_v<T, int32_t> || std::is_same_v<T, float>;

template <class T>
struct FusedArithmetic {
    enum Kind { kNone, kAdd, kSub, kMul };
    Kind kind = kNone;
    const T* left = nullptr;
    const T* right = nullptr;

    T compute() const {
        switch (kind) {
            case kAdd: return script_ops::add(*left, *right);
            case kSub: return script_ops::sub(*left, *right);
            case kMul: return script_ops::mul(*left, *right);
            case kNone: break;
        }
        return T();
    }
};

// The operator node classes are matched exactly (as the compiler makes
// them), which costs a compare where a failed dynamic_cast searched the
// class tree for every assignment compiled.
template <class Node, class T>
bool matchFused(ExpressionBase* value, typename FusedArithmetic<T>::Kind kind, FusedArithmetic<T>& out) {
    if (!node_detail::isExactly<Node>(value)) return false;
    auto* node = static_cast<Node*>(value);
    if (node->leftSlot() == nullptr || node->rightSlot() == nullptr) return false;
    out = {kind, node->leftSlot(), node->rightSlot()};
    return true;
}

template <class T>
FusedArithmetic<T> findFused(ExpressionBase* value) {
    FusedArithmetic<T> fused;
    if constexpr (kFusable<T>) {
        using F = FusedArithmetic<T>;
        matchFused<ExpAdd<T, T, T>, T>(value, F::kAdd, fused) || matchFused<ExpSub<T, T, T>, T>(value, F::kSub, fused) ||
            matchFused<ExpMul<T, T, T>, T>(value, F::kMul, fused);
    }
    return fused;
}

}  // namespace op_detail

// target = value, converted to T (int to float to nearest, float to int
// truncated toward zero).
template <class T, class S>
class ExpAssignment : public Expression<void> {
public:
    ExpAssignment(ExpLValue<T>* target, Expression<S>* value) : target_(target), value_(value) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        if constexpr (std::is_same_v<T, S> && op_detail::kFusable<S>) {
            if (fused_.kind != op_detail::FusedArithmetic<S>::kNone && targetSlot_ != nullptr) {
                *targetSlot_ = fused_.compute();
                return;
            }
        }
        T converted = node_detail::convertValue<T>(node_detail::valueOf(valueSlot_, value_.get(), loop, returned));
        if (targetSlot_ != nullptr) {
            *targetSlot_ = std::move(converted);
        } else {
            target_->store(converted);
        }
    }

    // A plain int or float target set from a plain value (converted
    // between int and float as above) or from a fused a + b, a - b, a * b.
    bool toSlotOp(SlotOp& out) const override {
        if constexpr (op_detail::kFusable<T> && op_detail::kFusable<S>) {
            if (targetSlot_ == nullptr) return false;
            out.target = targetSlot_;
            if constexpr (std::is_same_v<T, S>) {
                using F = op_detail::FusedArithmetic<S>;
                constexpr bool isInt = std::is_same_v<T, int32_t>;
                if (fused_.kind != F::kNone) {
                    out.left = fused_.left;
                    out.right = fused_.right;
                    switch (fused_.kind) {
                        case F::kAdd: out.kind = isInt ? SlotOp::kIntAdd : SlotOp::kFloatAdd; return true;
                        case F::kSub: out.kind = isInt ? SlotOp::kIntSub : SlotOp::kFloatSub; return true;
                        case F::kMul: out.kind = isInt ? SlotOp::kIntMul : SlotOp::kFloatMul; return true;
                        case F::kNone: break;
                    }
                    return false;
                }
                if (valueSlot_ == nullptr) return false;
                out.kind = isInt ? SlotOp::kIntCopy : SlotOp::kFloatCopy;
            } else {
                if (valueSlot_ == nullptr) return false;
                out.kind = std::is_same_v<T, int32_t> ? SlotOp::kIntFromFloat : SlotOp::kFloatFromInt;
            }
            out.left = valueSlot_;
            return true;
        } else {
            (void)out;
            return false;
        }
    }

private:
    NodeRef<ExpLValue<T>> target_;
    NodeRef<Expression<S>> value_;
    T* targetSlot_ = node_detail::plainVariableSlot<T>(target_.get());
    const S* valueSlot_ = node_detail::plainValueSlot<S>(value_.get());
    op_detail::FusedArithmetic<S> fused_ = op_detail::findFused<S>(value_.get());
};

namespace op_detail {

// The double forms used for an int target with a float value.
struct DoubleAdd {
    double operator()(double a, double b) const { return a + b; }
    template <class A, class B>
    auto operator()(const A& a, const B& b) const -> decltype(script_ops::add(a, b)) {
        return script_ops::add(a, b);
    }
};
struct DoubleSub {
    double operator()(double a, double b) const { return a - b; }
    template <class A, class B>
    auto operator()(const A& a, const B& b) const -> decltype(script_ops::sub(a, b)) {
        return script_ops::sub(a, b);
    }
};
struct DoubleMul {
    double operator()(double a, double b) const { return a * b; }
    template <class A, class B>
    auto operator()(const A& a, const B& b) const -> decltype(script_ops::mul(a, b)) {
        return script_ops::mul(a, b);
    }
};
struct DoubleDiv {
    double operator()(double a, double b) const { return a / b; }
    template <class A, class B>
    auto operator()(const A& a, const B& b) const -> decltype(script_ops::div(a, b)) {
        return script_ops::div(a, b);
    }
};

// target op value for a target of type T. An int target with a float value
// is computed in double and truncated toward zero; otherwise the operator
// instance of (T, S) must yield a T.
template <class T, class S, class Op>
T inplaceResult(const T& target, const S& value) {
    if constexpr (std::is_same_v<T, int32_t> && std::is_same_v<S, float>) {
        return truncateToInt(Op{}(double(target), double(value)));
    } else {
        static_assert(std::is_same_v<std::invoke_result_t<Op, const T&, const S&>, T>,
                      "no such compound assignment in the script language");
        return Op{}(target, value);
    }
}

template <class T, class S, class Op>
class InplaceNode : public Expression<void> {
public:
    InplaceNode(ExpLValue<T>* target, Expression<S>* value) : target_(target), value_(value) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        if (targetSlot_ != nullptr) {
            const T target = *targetSlot_;
            const S value = node_detail::valueOf(valueSlot_, value_.get(), loop, returned);
            *targetSlot_ = inplaceResult<T, S, Op>(target, value);
            return;
        }
        const T target = target_->evaluate(loop, returned);
        const S value = node_detail::valueOf(valueSlot_, value_.get(), loop, returned);
        target_->store(inplaceResult<T, S, Op>(target, value));
    }

    // "x += y", "x -= y", "x *= y" of a plain int or float variable and a
    // plain value of the same type.
    bool toSlotOp(SlotOp& out) const override {
        if constexpr (std::is_same_v<T, S> && kFusable<T>) {
            if (targetSlot_ == nullptr || valueSlot_ == nullptr) return false;
            constexpr bool isInt = std::is_same_v<T, int32_t>;
            if constexpr (std::is_same_v<Op, DoubleAdd>) {
                out.kind = isInt ? SlotOp::kIntAdd : SlotOp::kFloatAdd;
            } else if constexpr (std::is_same_v<Op, DoubleSub>) {
                out.kind = isInt ? SlotOp::kIntSub : SlotOp::kFloatSub;
            } else if constexpr (std::is_same_v<Op, DoubleMul>) {
                out.kind = isInt ? SlotOp::kIntMul : SlotOp::kFloatMul;
            } else {
                return false;
            }
            out.target = targetSlot_;
            out.left = targetSlot_;
            out.right = valueSlot_;
            return true;
        } else {
            (void)out;
            return false;
        }
    }

private:
    NodeRef<ExpLValue<T>> target_;
    NodeRef<Expression<S>> value_;
    T* targetSlot_ = node_detail::plainVariableSlot<T>(target_.get());
    const S* valueSlot_ = node_detail::plainValueSlot<S>(value_.get());
};

}  // namespace op_detail

#define VEXEL_SCRIPT_INPLACE(Node, Op)                                                                     \
    template <class T, class S>                                                                            \
    class Node : public op_detail::InplaceNode<T, S, op_detail::Op> {                                      \
    public:                                                                                                \
        Node(ExpLValue<T>* target, Expression<S>* value) : op_detail::InplaceNode<T, S, op_detail::Op>(target, value) {} \
    };
VEXEL_SCRIPT_INPLACE(ExpInplaceAdd, DoubleAdd)
VEXEL_SCRIPT_INPLACE(ExpInplaceSub, DoubleSub)
VEXEL_SCRIPT_INPLACE(ExpInplaceMul, DoubleMul)
VEXEL_SCRIPT_INPLACE(ExpInplaceDiv, DoubleDiv)
VEXEL_SCRIPT_INPLACE(ExpInplaceMod, ModOp)
VEXEL_SCRIPT_INPLACE(ExpInplaceBitOr, BitOrOp)
VEXEL_SCRIPT_INPLACE(ExpInplaceBitAnd, BitAndOp)
VEXEL_SCRIPT_INPLACE(ExpInplaceBitXor, BitXorOp)
VEXEL_SCRIPT_INPLACE(ExpInplaceLShift, LShiftOp)
VEXEL_SCRIPT_INPLACE(ExpInplaceRShift, RShiftOp)
#undef VEXEL_SCRIPT_INPLACE

namespace op_detail {

// Reads the int target, stores it plus delta (wrapping) and answers the old
// and the new value.
inline std::pair<int32_t, int32_t> step(ExpLValue<int32_t>& target, int32_t* slot, int32_t delta, ExpLoop* loop,
                                        bool* returned) {
    if (slot != nullptr) {
        const int32_t old = *slot;
        *slot = script_ops::add(old, delta);
        return {old, *slot};
    }
    const int32_t old = target.evaluate(loop, returned);
    const int32_t now = script_ops::add(old, delta);
    target.store(now);
    return {old, now};
}

template <int32_t Delta>
class StepNoReturn : public Expression<void> {
public:
    explicit StepNoReturn(ExpLValue<int32_t>* target) : target_(target) {}
    void evaluate(ExpLoop* loop, bool* returned) override { step(*target_, slot_, Delta, loop, returned); }
    bool toSlotOp(SlotOp& out) const override {
        if (slot_ == nullptr) return false;
        out.kind = SlotOp::kIntStep;
        out.target = slot_;
        out.delta = Delta;
        return true;
    }
    // The target's slot when it is a plain variable.
    int32_t* slot() const { return slot_; }

private:
    NodeRef<ExpLValue<int32_t>> target_;
    int32_t* slot_ = node_detail::plainVariableSlot<int32_t>(target_.get());
};

// Yields the new value (Pre) or the old one.
template <int32_t Delta, bool Pre>
class StepValue : public Expression<int32_t> {
public:
    explicit StepValue(ExpLValue<int32_t>* target) : target_(target) {}
    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        auto [old, now] = step(*target_, slot_, Delta, loop, returned);
        return Pre ? now : old;
    }

private:
    NodeRef<ExpLValue<int32_t>> target_;
    int32_t* slot_ = node_detail::plainVariableSlot<int32_t>(target_.get());
};

}  // namespace op_detail

class ExpInplaceIncNoReturn : public op_detail::StepNoReturn<1> {
public:
    using StepNoReturn::StepNoReturn;
};
class ExpInplaceDecNoReturn : public op_detail::StepNoReturn<-1> {
public:
    using StepNoReturn::StepNoReturn;
};
class ExpPreInplaceInc : public op_detail::StepValue<1, true> {
public:
    using StepValue::StepValue;
};
class ExpPreInplaceDec : public op_detail::StepValue<-1, true> {
public:
    using StepValue::StepValue;
};
class ExpPostInplaceInc : public op_detail::StepValue<1, false> {
public:
    using StepValue::StepValue;
};
class ExpPostInplaceDec : public op_detail::StepValue<-1, false> {
public:
    using StepValue::StepValue;
};

}  // namespace vexel::kernel
