#pragma once
// Statements that are one operation on value slots: a plain int or float
// variable set from variables and constants ("t = a + b", "a = b",
// "x += y", "i++"). A block whose statements are all of this kind runs
// them as a flat list (ExpBlock's slot plan) instead of calling each
// statement node; loop bodies made of such statements are the hottest
// paths of scripts.
//
// The arithmetic is the operator nodes' own: ints wrap, floats are
// computed in float, a float stored into an int is truncated toward zero
// (NaN to 0, outside the int range to the nearest limit) and an int stored
// into a float rounds to the nearest float. None of these operations can
// fault, call out or set a loop or return flag, which is what lets a block
// run them without looking at its flags between them.
#include <cstddef>
#include <cstdint>

#include "script/ScriptTypes.h"

namespace vexel::kernel {

struct SlotOp {
    enum Kind : uint8_t {
        kIntCopy,       // target = left
        kIntAdd,        // target = left + right
        kIntSub,        // target = left - right
        kIntMul,        // target = left * right
        kIntStep,       // target = target + delta
        kFloatCopy,     // target = left
        kFloatAdd,      // target = left + right
        kFloatSub,      // target = left - right
        kFloatMul,      // target = left * right
        kIntFromFloat,  // target = (int) left
        kFloatFromInt,  // target = (float) left
    };
    Kind kind = kIntCopy;
    int32_t delta = 0;
    void* target = nullptr;
    const void* left = nullptr;
    const void* right = nullptr;
};

namespace slot_detail {

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
inline int32_t& intAt(void* p) { return *static_cast<int32_t*>(p); }
inline int32_t intAt(const void* p) { return *static_cast<const int32_t*>(p); }
inline float& floatAt(void* p) { return *static_cast<float*>(p); }
inline float floatAt(const void* p) { return *static_cast<const float*>(p); }

}  // namespace slot_detail

// Runs the operations in order. Both operands are read before the target
// is written, so a target that is also an operand sees its old value.
inline void runSlotOps(const SlotOp* op, size_t count) {
    using namespace slot_detail;
    for (const SlotOp* end = op + count; op != end; ++op) {
        switch (op->kind) {
            case SlotOp::kIntCopy: intAt(op->target) = intAt(op->left); break;
            case SlotOp::kIntAdd: intAt(op->target) = wrapAdd(intAt(op->left), intAt(op->right)); break;
            case SlotOp::kIntSub: intAt(op->target) = wrapSub(intAt(op->left), intAt(op->right)); break;
            case SlotOp::kIntMul: intAt(op->target) = wrapMul(intAt(op->left), intAt(op->right)); break;
            case SlotOp::kIntStep: intAt(op->target) = wrapAdd(intAt(op->target), op->delta); break;
            case SlotOp::kFloatCopy: floatAt(op->target) = floatAt(op->left); break;
            case SlotOp::kFloatAdd: floatAt(op->target) = floatAt(op->left) + floatAt(op->right); break;
            case SlotOp::kFloatSub: floatAt(op->target) = floatAt(op->left) - floatAt(op->right); break;
            case SlotOp::kFloatMul: floatAt(op->target) = floatAt(op->left) * floatAt(op->right); break;
            case SlotOp::kIntFromFloat: intAt(op->target) = truncateToInt(floatAt(op->left)); break;
            case SlotOp::kFloatFromInt: floatAt(op->target) = static_cast<float>(intAt(op->left)); break;
        }
    }
}

}  // namespace vexel::kernel
