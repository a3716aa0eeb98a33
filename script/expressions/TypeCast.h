#pragma once
// Conversions between script types, ExpTypeCast<P, A>: P from A. The pairs
// that exist are the overloads of castValue below; any other pair does not
// compile.
#include <cstdint>
#include <string>
#include <vector>

#include "script/Expression.h"

namespace vexel::kernel {

namespace cast_detail {

template <class P>
struct To {};

inline float castValue(int32_t v, To<float>) { return static_cast<float>(v); }
inline int32_t castValue(float v, To<int32_t>) { return truncateToInt(v); }

inline FloatArray castValue(const IntArray& v, To<FloatArray>) {
    FloatArray result(v.size());
    for (size_t i = 0; i < v.size(); ++i) result[i] = static_cast<float>(v[i]);
    return result;
}
inline IntArray castValue(const FloatArray& v, To<IntArray>) {
    IntArray result(v.size());
    for (size_t i = 0; i < v.size(); ++i) result[i] = truncateToInt(v[i]);
    return result;
}

inline std::string castValue(int32_t v, To<std::string>) { return scriptText(v); }
inline std::string castValue(float v, To<std::string>) { return scriptText(v); }
inline std::string castValue(const vec3& v, To<std::string>) { return scriptText(v); }
inline std::string castValue(const vec4& v, To<std::string>) { return scriptText(v); }
inline std::string castValue(const mat33& v, To<std::string>) { return scriptText(v); }
inline std::string castValue(const mat44& v, To<std::string>) { return scriptText(v); }
inline std::string castValue(const ObjectRef& v, To<std::string>) { return scriptText(v); }

// A vector or matrix from an int or float array.
template <class V>
concept ArrayConvertible = std::is_same_v<V, vec2> || std::is_same_v<V, vec3> || std::is_same_v<V, vec4> ||
                           std::is_same_v<V, mat22> || std::is_same_v<V, mat33> || std::is_same_v<V, mat44>;

template <ArrayConvertible V>
V castValue(const IntArray& v, To<V>) {
    return blockFromArray<V>(v);
}
template <ArrayConvertible V>
V castValue(const FloatArray& v, To<V>) {
    return blockFromArray<V>(v);
}

// An array of vectors or matrices from an array of number arrays, one
// element per inner array.
template <class V>
concept NestedConvertible =
    std::is_same_v<V, vec3> || std::is_same_v<V, vec4> || std::is_same_v<V, mat33> || std::is_same_v<V, mat44>;

template <NestedConvertible V, class E>
requires(std::is_same_v<E, int32_t> || std::is_same_v<E, float>)
std::vector<V> castValue(const std::vector<std::vector<E>>& v, To<std::vector<V>>) {
    std::vector<V> result;
    result.reserve(v.size());
    for (const auto& inner : v) result.push_back(blockFromArray<V>(inner));
    return result;
}

}  // namespace cast_detail

template <class P, class A>
class ExpTypeCast : public Expression<P> {
public:
    explicit ExpTypeCast(Expression<A>* source) : source_(source) {}

    P evaluate(ExpLoop* loop, bool* returned) override {
        return cast_detail::castValue(source_->evaluate(loop, returned), cast_detail::To<P>{});
    }

private:
    NodeRef<Expression<A>> source_;
};

}  // namespace vexel::kernel
