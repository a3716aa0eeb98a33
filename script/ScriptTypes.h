#pragma once
// The value types of the engine script language as C++ types, their fresh
// values, and the checked conversions and element accesses every node uses.
//
// A script type is its stack representation (kernel/objects/Value.h): int32_t,
// float, std::string, the vectors and matrices, ObjectRef, std::vector of
// one of these, and for nested array literals std::vector of such a vector
// (arrays of arrays have no type code).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/objects/Value.h"

namespace vexel::kernel {

// A fault of a running script (an index outside its array, an integer
// division by zero, ...). Thrown by the node that meets it; it leaves the
// evaluation, every node on the way out restores the argument stack, and the
// unit that runs the script logs it and stops the run.
class ScriptRuntimeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Longest array a script may make by resizing: far beyond any real use,
// and small enough that a wild count is an error instead of an exhausted
// address space.
inline constexpr int32_t kMaxScriptArrayLength = 1 << 24;

template <class T>
struct IsScriptArray : std::false_type {};
template <class E>
struct IsScriptArray<std::vector<E>> : std::true_type {};

// True for the types whose expressions carry the static class name of the
// objects they yield: object, array of object, array of arrays of object.
template <class T>
inline constexpr bool kCarriesClassName =
    std::is_same_v<T, ObjectRef> || std::is_same_v<T, ObjectArray> || std::is_same_v<T, std::vector<ObjectArray>>;

// Vectors and matrices: fixed blocks of floats.
template <class T>
concept FloatBlockType = requires { FloatBlock<T>::count; };

// The value of a fresh node, array element or result slot: 0, 0.0, empty
// text, null, empty array, identity matrix, vector (1, 0, ...).
template <class T>
T scriptDefault() {
    return defaultElement<T>();
}

// Float to int as scripts convert: truncation toward zero; NaN gives 0 and
// values beyond the int range give the nearest limit.
inline int32_t truncateToInt(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Checked index into an array of count elements; an index outside 0 to
// count-1 stops the script.
size_t checkedIndex(int32_t index, size_t count, const char* who);

// The text conversions of scripts ("%d", "%f", "(%f,%f,%f)", matrices row
// by row, objects by class and name). Never cut.
std::string scriptText(int32_t v);
std::string scriptText(float v);
std::string scriptText(const vec3& v);
std::string scriptText(const vec4& v);
std::string scriptText(const mat33& m);
std::string scriptText(const mat44& m);
std::string scriptText(const ObjectRef& object);

// Elements 0 to N-1 of a number array as a vector, or the first N*N as a
// matrix listed row by row; a shorter array stops the script.
template <FloatBlockType V, class E>
V blockFromArray(const std::vector<E>& array) {
    static_assert(std::is_same_v<E, int32_t> || std::is_same_v<E, float>);
    constexpr size_t count = FloatBlock<V>::count;
    if (array.size() < count)
        throw ScriptRuntimeError("an array of " + std::to_string(array.size()) + " numbers converted to a value of " +
                                 std::to_string(count));
    V result = scriptDefault<V>();
    float* out = floatsOf(result);
    if constexpr (FloatBlock<V>::isVector) {
        for (size_t k = 0; k < count; ++k) out[k] = static_cast<float>(array[k]);
    } else {
        constexpr size_t n = V::kRows;
        // Element k is row k / n, column k % n: position (k % n) * n + k / n.
        for (size_t k = 0; k < count; ++k) out[(k % n) * n + k / n] = static_cast<float>(array[k]);
    }
    return result;
}

}  // namespace vexel::kernel
