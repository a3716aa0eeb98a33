/*
 * Judges from type codes alone, evaluating nothing, whether a call's push and type lists suit its
 * callee; the signature check builds on the completeness check.
 */
#include "script/expressions/CallNodes.h"

namespace vexel::kernel::call_detail {

namespace {

bool codesAgree(int32_t parameter, int32_t recorded) {
    const bool number = parameter == VT_INT || parameter == VT_FLOAT;
    if (number) return recorded == VT_INT || recorded == VT_FLOAT;
    // Equal codes are not enough: one that isValueCode rejects fails even against itself.
    return recorded == parameter && isValueCode(parameter);
}

}  // namespace

bool listsComplete(const PushList& pushes, const std::vector<int32_t>& types) {
    if (pushes.empty() || pushes.size() != types.size()) return false;
    for (const auto& push : pushes)
        if (!push) return false;
    return true;
}

bool listsFit(const CallSignature& signature, const PushList& pushes, const std::vector<int32_t>& types) {
    const size_t n = signature.parameterTypes.size();
    // This bounds types[i] below: two parameters need three entries, and types[0] meets parameter
    // 1. The result slot's code is counted, not compared.
    if (pushes.size() != n + 1 || !listsComplete(pushes, types)) return false;
    // Entry i carries parameter n - 1 - i (counting from 0).
    for (size_t i = 0; i < n; ++i)
        if (!codesAgree(signature.parameterTypes[n - 1 - i], types[i])) return false;
    return true;
}

}  // namespace vexel::kernel::call_detail
