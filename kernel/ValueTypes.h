#pragma once
// The vector and matrix types carried by script values, and uniform access
// to their floats (a vector's components, a matrix's elements column by
// column) for the code that copies, compares and prints them.
#include <cstddef>

namespace vexel::kernel {

// Stand-in with the storage of the math types until those are wired in:
// rows x columns floats, square ones the identity, vectors (1,0,...).
template <int Rows, int Columns>
struct FloatMatrix {
    float m[Rows * Columns];
    FloatMatrix() {
        for (int i = 0; i < Rows * Columns; ++i) m[i] = 0.0f;
        if (Rows == Columns) {
            for (int i = 0; i < Rows; ++i) m[i * Rows + i] = 1.0f;
        } else {
            m[0] = 1.0f;
        }
    }
};

using vec2 = FloatMatrix<1, 2>;
using vec3 = FloatMatrix<1, 3>;
using vec4 = FloatMatrix<1, 4>;
using mat22 = FloatMatrix<2, 2>;
using mat33 = FloatMatrix<3, 3>;
using mat44 = FloatMatrix<4, 4>;

template <class T>
struct FloatBlock;

template <int R, int C>
struct FloatBlock<FloatMatrix<R, C>> {
    static constexpr size_t count = static_cast<size_t>(R * C);
    static constexpr bool isVector = R == 1;
    static float* data(FloatMatrix<R, C>& v) { return v.m; }
    static const float* data(const FloatMatrix<R, C>& v) { return v.m; }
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
