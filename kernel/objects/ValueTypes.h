#pragma once
// The vector and matrix types carried by script values, and uniform access
// to their floats (a vector's components, a matrix's elements column by
// column) for the code that copies, compares and prints them.
#include <cstddef>

#include "kernel/math/BaseMatrix.h"

namespace vexel::kernel {

using vec2 = math::vec2;
using vec3 = math::vec3;
using vec4 = math::vec4;
using mat22 = math::mat22;
using mat33 = math::mat33;
using mat44 = math::mat44;

template <class T>
struct FloatBlock;

template <int R, int C>
struct FloatBlock<math::BaseMatrix<float, R, C>> {
    static constexpr size_t count = static_cast<size_t>(R * C);
    static constexpr bool isVector = R == 1;
    static float* data(math::BaseMatrix<float, R, C>& v) { return v.data(); }
    static const float* data(const math::BaseMatrix<float, R, C>& v) { return v.data(); }
};

template <class T>
float* floatsOf(T& v) {
    return FloatBlock<T>::data(v);
}
template <class T>
const float* floatsOf(const T& v) {
    return FloatBlock<T>::data(v);
}

// A fresh value of a script type: the type's default construction, with the
// vector components that construction leaves unset (all but the first)
// set to 0, so fresh values compare and print deterministically.
template <class T>
T defaultElement() {
    T value{};
    if constexpr (requires { FloatBlock<T>::isVector; }) {
        if constexpr (FloatBlock<T>::isVector) {
            float* f = floatsOf(value);
            for (size_t i = 1; i < FloatBlock<T>::count; ++i) f[i] = 0.0f;
        }
    }
    return value;
}

}  // namespace vexel::kernel
