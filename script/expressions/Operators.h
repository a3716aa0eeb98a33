#pragma once
// Operator nodes: arithmetic, bitwise, shift, comparison, logic, negation.
//
// Template arguments are written result first: ExpAdd<float, int32_t,
// float> yields a float from an int left and a float right operand. The
// instances that exist are the overloads in script_ops: the node checks
// that the overload for its operand types yields its result type, so an
// instance outside the language does not compile.
//
// Every binary node evaluates its left operand first (the logical ones skip
// the right one when the left decides). Int arithmetic wraps; shifts take
// the count modulo 32; an int division or remainder by zero stops the
// script; mixed int/float arithmetic is done exactly in double and rounded
// once to float.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "script/Expression.h"
#include "script/expressions/ValueNodes.h"

namespace vexel::kernel {

namespace script_ops {

// ---------------------------------------------------------------- ints
inline int32_t wrap(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t bits(int32_t v) { return static_cast<uint32_t>(v); }

inline int32_t add(int32_t a, int32_t b) { return wrap(bits(a) + bits(b)); }
inline int32_t sub(int32_t a, int32_t b) { return wrap(bits(a) - bits(b)); }
inline int32_t mul(int32_t a, int32_t b) { return wrap(bits(a) * bits(b)); }
inline int32_t div(int32_t a, int32_t b) {
    if (b == 0) throw ScriptRuntimeError("integer division by zero");
    if (b == -1) return wrap(0u - bits(a));  // the most negative int stays unchanged
    return a / b;
}
inline int32_t mod(int32_t a, int32_t b) {
    if (b == 0) throw ScriptRuntimeError("integer remainder by zero");
    if (b == -1) return 0;
    return a % b;
}
inline int32_t bitAnd(int32_t a, int32_t b) { return a & b; }
inline int32_t bitOr(int32_t a, int32_t b) { return a | b; }
inline int32_t bitXor(int32_t a, int32_t b) { return a ^ b; }
inline int32_t lshift(int32_t a, int32_t b) { return wrap(bits(a) << (bits(b) & 31u)); }
// Arithmetic: the sign bit is copied in.
inline int32_t rshift(int32_t a, int32_t b) { return a >> (bits(b) & 31u); }
inline int32_t negate(int32_t a) { return wrap(0u - bits(a)); }
inline int32_t bitNot(int32_t a) { return ~a; }

// ------------------------------------------------------ floats and mixed
inline float add(float a, float b) { return a + b; }
inline float sub(float a, float b) { return a - b; }
inline float mul(float a, float b) { return a * b; }
inline float div(float a, float b) { return a / b; }
inline float add(int32_t a, float b) { return static_cast<float>(double(a) + double(b)); }
inline float add(float a, int32_t b) { return static_cast<float>(double(a) + double(b)); }
inline float sub(int32_t a, float b) { return static_cast<float>(double(a) - double(b)); }
inline float sub(float a, int32_t b) { return static_cast<float>(double(a) - double(b)); }
inline float mul(int32_t a, float b) { return static_cast<float>(double(a) * double(b)); }
inline float mul(float a, int32_t b) { return static_cast<float>(double(a) * double(b)); }
inline float div(int32_t a, float b) { return static_cast<float>(double(a) / double(b)); }
inline float div(float a, int32_t b) { return static_cast<float>(double(a) / double(b)); }
inline float negate(float a) { return -a; }

// -------------------------------------------------------------- strings
inline std::string add(const std::string& a, const std::string& b) { return a + b; }

// ----------------------------------------------------- vectors, matrices
template <class T>
concept Arith = std::is_same_v<T, vec3> || std::is_same_v<T, vec4> || std::is_same_v<T, mat33> ||
                std::is_same_v<T, mat44>;

template <Arith T, class F>
T elementwise(const T& a, const T& b, F f) {
    T r;
    for (int i = 0; i < T::kSize; ++i) r.m[i] = f(a.m[i], b.m[i]);
    return r;
}
template <Arith T>
T add(const T& a, const T& b) {
    return elementwise(a, b, [](float x, float y) { return x + y; });
}
template <Arith T>
T sub(const T& a, const T& b) {
    return elementwise(a, b, [](float x, float y) { return x - y; });
}
template <Arith T>
T mul(const T& a, const T& b) {
    return elementwise(a, b, [](float x, float y) { return x * y; });
}
template <Arith T>
T div(const T& a, const T& b) {
    return elementwise(a, b, [](float x, float y) { return x / y; });
}
template <Arith T>
T mul(const T& a, float s) {
    T r;
    for (int i = 0; i < T::kSize; ++i) r.m[i] = a.m[i] * s;
    return r;
}
// Each element divided (no multiplication by a reciprocal).
template <Arith T>
T div(const T& a, float s) {
    T r;
    for (int i = 0; i < T::kSize; ++i) r.m[i] = a.m[i] / s;
    return r;
}
template <Arith T>
T mul(const T& a, int32_t s) {
    return mul(a, static_cast<float>(s));
}
template <Arith T>
T div(const T& a, int32_t s) {
    return div(a, static_cast<float>(s));
}
template <Arith T>
T negate(const T& a) {
    T r;
    for (int i = 0; i < T::kSize; ++i) r.m[i] = a.m[i] * -1.0f;
    return r;
}

// Cross product (the "%" of vec3) and dot product (its "^").
inline vec3 mod(const vec3& a, const vec3& b) { return vec3::Cross(a, b); }
inline float bitXor(const vec3& a, const vec3& b) { return a.dot3(b); }

// a >> b for two matrices: the product a*b (b applied first),
// P[i + N*j] = sum over k of a[i + N*k] * b[k + N*j], summed from 0 up.
template <class M>
requires(std::is_same_v<M, mat33> || std::is_same_v<M, mat44>)
M rshift(const M& a, const M& b) {
    constexpr int n = M::kRows;
    M p;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < n; ++k) sum += a.m[i + n * k] * b.m[k + n * j];
            p.m[i + n * j] = sum;
        }
    }
    return p;
}
// a << b is b >> a: a followed by the transform b.
template <class M>
requires(std::is_same_v<M, mat33> || std::is_same_v<M, mat44>)
M lshift(const M& a, const M& b) {
    return rshift(b, a);
}

// Matrix applied to a vector: v << M and M >> v; a vec3 by a mat44 is a
// point with the division by w (w of 0 gives the zero vector).
inline vec3 lshift(const vec3& v, const mat33& m) { return m.transformVec3(v); }
inline vec3 lshift(const vec3& v, const mat44& m) { return m.transformPoint44(v); }
inline vec4 lshift(const vec4& v, const mat44& m) { return m.transformVec4(v); }
inline vec3 rshift(const mat33& m, const vec3& v) { return m.transformVec3(v); }
inline vec3 rshift(const mat44& m, const vec3& v) { return m.transformPoint44(v); }
inline vec4 rshift(const mat44& m, const vec4& v) { return m.transformVec4(v); }

// ---------------------------------------------------------- comparisons
// Numbers compare exactly: an int beside a float is widened to double, not
// rounded to float. Any comparison with NaN is false except "not equal".
template <class A, class B>
concept Number = (std::is_same_v<A, int32_t> || std::is_same_v<A, float>)&&(std::is_same_v<B, int32_t> ||
                                                                         std::is_same_v<B, float>);

template <class A, class B>
requires Number<A, B>
int32_t equal(A a, B b) {
    if constexpr (std::is_same_v<A, int32_t> && std::is_same_v<B, int32_t>) {
        return a == b;
    } else {
        return double(a) == double(b);
    }
}
template <class A, class B>
requires Number<A, B>
int32_t greater(A a, B b) {
    if constexpr (std::is_same_v<A, int32_t> && std::is_same_v<B, int32_t>) {
        return a > b;
    } else {
        return double(a) > double(b);
    }
}
template <class A, class B>
requires Number<A, B>
int32_t greaterEqual(A a, B b) {
    if constexpr (std::is_same_v<A, int32_t> && std::is_same_v<B, int32_t>) {
        return a >= b;
    } else {
        return double(a) >= double(b);
    }
}
template <class A, class B>
requires Number<A, B>
int32_t less(A a, B b) {
    return greater(b, a);
}
template <class A, class B>
requires Number<A, B>
int32_t lessEqual(A a, B b) {
    return greaterEqual(b, a);
}

// Strings byte by byte; vectors and matrices element by element under float
// equality; objects by identity.
inline int32_t equal(const std::string& a, const std::string& b) { return a == b; }
template <Arith T>
int32_t equal(const T& a, const T& b) {
    return elementEquals(a, b);
}
inline int32_t equal(const ObjectRef& a, const ObjectRef& b) { return a.get() == b.get(); }

template <class A, class B>
int32_t notEqual(const A& a, const B& b) requires requires { script_ops::equal(a, b); }
{
    return !script_ops::equal(a, b);
}

// ---------------------------------------------------------------- logic
inline bool truth(int32_t v) { return v != 0; }
inline bool truth(const ObjectRef& v) { return static_cast<bool>(v); }

// ------------------------------------------------------------- arrays
template <class E>
std::vector<E> negate(const std::vector<E>& a) requires requires(const E& e) { negate(e); }
{
    std::vector<E> r;
    r.reserve(a.size());
    for (const auto& e : a) r.push_back(negate(e));
    return r;
}

}  // namespace script_ops

namespace op_detail {

// A binary node of result R over an A left and a B right operand; Op
// computes the value.
template <class R, class A, class B, class Op>
class BinaryNode : public Expression<R> {
public:
    static_assert(std::is_same_v<std::invoke_result_t<Op, const A&, const B&>, R>,
                  "no such operator instance in the script language");

    BinaryNode(Expression<A>* left, Expression<B>* right) : left_(left), right_(right) {}

    // The left value is taken before the right operand runs, also when it
    // is read from a variable's slot.
    R evaluate(ExpLoop* loop, bool* returned) override {
        const A left = node_detail::valueOf(leftSlot_, left_.get(), loop, returned);
        const B right = node_detail::valueOf(rightSlot_, right_.get(), loop, returned);
        return Op{}(left, right);
    }

    Expression<A>* left() const { return left_.get(); }
    const A* leftSlot() const { return leftSlot_; }
    // The right operand's slot when it is a plain variable or constant.
    const B* rightSlot() const { return rightSlot_; }

protected:
    NodeRef<Expression<A>> left_;
    NodeRef<Expression<B>> right_;
    const A* leftSlot_ = node_detail::plainValueSlot<A>(left_.get());
    const B* rightSlot_ = node_detail::plainValueSlot<B>(right_.get());
};

#define VEXEL_SCRIPT_OP(Name, fn)                                                           \
    struct Name {                                                                           \
        template <class A, class B>                                                         \
        auto operator()(const A& a, const B& b) const -> decltype(script_ops::fn(a, b)) { \
            return script_ops::fn(a, b);                                                    \
        }                                                                                   \
    };
VEXEL_SCRIPT_OP(AddOp, add)
VEXEL_SCRIPT_OP(SubOp, sub)
VEXEL_SCRIPT_OP(MulOp, mul)
VEXEL_SCRIPT_OP(DivOp, div)
VEXEL_SCRIPT_OP(ModOp, mod)
VEXEL_SCRIPT_OP(BitAndOp, bitAnd)
VEXEL_SCRIPT_OP(BitOrOp, bitOr)
VEXEL_SCRIPT_OP(BitXorOp, bitXor)
VEXEL_SCRIPT_OP(LShiftOp, lshift)
VEXEL_SCRIPT_OP(RShiftOp, rshift)
VEXEL_SCRIPT_OP(EqualOp, equal)
VEXEL_SCRIPT_OP(NotEqualOp, notEqual)
VEXEL_SCRIPT_OP(GreaterOp, greater)
VEXEL_SCRIPT_OP(GreaterEqualOp, greaterEqual)
VEXEL_SCRIPT_OP(LessOp, less)
VEXEL_SCRIPT_OP(LessEqualOp, lessEqual)
#undef VEXEL_SCRIPT_OP

}  // namespace op_detail

#define VEXEL_SCRIPT_BINARY(Node, Op)                                                           \
    template <class R, class A, class B>                                                        \
    class Node : public op_detail::BinaryNode<R, A, B, op_detail::Op> {                         \
    public:                                                                                     \
        Node(Expression<A>* left, Expression<B>* right)                                         \
            : op_detail::BinaryNode<R, A, B, op_detail::Op>(left, right) {}                     \
    };
VEXEL_SCRIPT_BINARY(ExpAdd, AddOp)
VEXEL_SCRIPT_BINARY(ExpSub, SubOp)
VEXEL_SCRIPT_BINARY(ExpMul, MulOp)
VEXEL_SCRIPT_BINARY(ExpDiv, DivOp)
VEXEL_SCRIPT_BINARY(ExpMod, ModOp)
VEXEL_SCRIPT_BINARY(ExpBitAnd, BitAndOp)
VEXEL_SCRIPT_BINARY(ExpBitOr, BitOrOp)
VEXEL_SCRIPT_BINARY(ExpBitXor, BitXorOp)
VEXEL_SCRIPT_BINARY(ExpLShift, LShiftOp)
VEXEL_SCRIPT_BINARY(ExpRShift, RShiftOp)
VEXEL_SCRIPT_BINARY(ExpEqual, EqualOp)
VEXEL_SCRIPT_BINARY(ExpNotEqual, NotEqualOp)
VEXEL_SCRIPT_BINARY(ExpGreater, GreaterOp)
VEXEL_SCRIPT_BINARY(ExpGreaterEqual, GreaterEqualOp)
VEXEL_SCRIPT_BINARY(ExpLess, LessOp)
VEXEL_SCRIPT_BINARY(ExpLessEqual, LessEqualOp)
#undef VEXEL_SCRIPT_BINARY

// Logical and/or over ints or objects, with short circuit: the right
// operand is evaluated only when the left one does not decide.
template <class R, class A, class B>
class ExpLogicAnd : public Expression<int32_t> {
public:
    static_assert(std::is_same_v<R, int32_t> && std::is_same_v<A, B> &&
                  (std::is_same_v<A, int32_t> || std::is_same_v<A, ObjectRef>));
    ExpLogicAnd(Expression<A>* left, Expression<B>* right) : left_(left), right_(right) {}

    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        if (!script_ops::truth(left_->evaluate(loop, returned))) return 0;
        return script_ops::truth(right_->evaluate(loop, returned)) ? 1 : 0;
    }

private:
    NodeRef<Expression<A>> left_;
    NodeRef<Expression<B>> right_;
};

template <class R, class A, class B>
class ExpLogicOr : public Expression<int32_t> {
public:
    static_assert(std::is_same_v<R, int32_t> && std::is_same_v<A, B> &&
                  (std::is_same_v<A, int32_t> || std::is_same_v<A, ObjectRef>));
    ExpLogicOr(Expression<A>* left, Expression<B>* right) : left_(left), right_(right) {}

    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        if (script_ops::truth(left_->evaluate(loop, returned))) return 1;
        return script_ops::truth(right_->evaluate(loop, returned)) ? 1 : 0;
    }

private:
    NodeRef<Expression<A>> left_;
    NodeRef<Expression<B>> right_;
};

// !x: 1 for 0 or a null object.
template <class R, class A>
class ExpLogicNot : public Expression<int32_t> {
public:
    static_assert(std::is_same_v<R, int32_t> && (std::is_same_v<A, int32_t> || std::is_same_v<A, ObjectRef>));
    explicit ExpLogicNot(Expression<A>* operand) : operand_(operand) {}

    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        return script_ops::truth(operand_->evaluate(loop, returned)) ? 0 : 1;
    }

private:
    NodeRef<Expression<A>> operand_;
};

template <class R, class A>
class ExpBitNot : public Expression<int32_t> {
public:
    static_assert(std::is_same_v<R, int32_t> && std::is_same_v<A, int32_t>);
    explicit ExpBitNot(Expression<A>* operand) : operand_(operand) {}

    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        return script_ops::bitNot(operand_->evaluate(loop, returned));
    }

private:
    NodeRef<Expression<A>> operand_;
};

// -x: ints wrap, floats flip the sign, vectors and matrices are multiplied
// by -1 element by element, arrays negated element by element.
template <class T>
class ExpNegate : public Expression<T> {
public:
    explicit ExpNegate(Expression<T>* operand) : operand_(operand) {}

    T evaluate(ExpLoop* loop, bool* returned) override {
        return script_ops::negate(operand_->evaluate(loop, returned));
    }

private:
    NodeRef<Expression<T>> operand_;
};

}  // namespace vexel::kernel
