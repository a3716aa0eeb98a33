// Four-float vector registers for the hot 4x4 operations of BaseMatrix.
// Compiler vector extensions (GCC and clang), so the code stays portable;
// on x86_64 each operation is one SSE instruction. Lane-wise arithmetic is
// ordinary IEEE float arithmetic, so results equal the scalar formulas
// evaluated in the same order.
#pragma once

namespace vexel::math::detail {

typedef float Float4 __attribute__((vector_size(16)));

// Unaligned view of four floats. A vector type may alias its element type,
// so these accesses keep float's aliasing rules (a memcpy would be treated as
// a char access and make the compiler reload unrelated pointers).
typedef float UnalignedFloat4 __attribute__((vector_size(16), aligned(4)));

inline Float4 load4(const float* p) { return *reinterpret_cast<const UnalignedFloat4*>(p); }
inline void store4(float* p, Float4 v) { *reinterpret_cast<UnalignedFloat4*>(p) = v; }
inline Float4 splat4(float x) { return Float4{x, x, x, x}; }

// Lane i of the result is lane Ii of v.
template <int I0, int I1, int I2, int I3>
inline Float4 swizzle(Float4 v) {
    return __builtin_shufflevector(v, v, I0, I1, I2, I3);
}
// Lanes 0-3 pick from a, 4-7 from b.
template <int I0, int I1, int I2, int I3>
inline Float4 shuffle(Float4 a, Float4 b) {
    return __builtin_shufflevector(a, b, I0, I1, I2, I3);
}

typedef int Int4 __attribute__((vector_size(16)));

// Lanes where keep[i] is set come from v, the others are +0.
inline Float4 maskLanes(Float4 v, Int4 keep) { return (Float4)((Int4)v & keep); }

// In-place transpose of four rows (or columns).
inline void transpose4(Float4& r0, Float4& r1, Float4& r2, Float4& r3) {
    const Float4 t0 = shuffle<0, 4, 1, 5>(r0, r1);
    const Float4 t1 = shuffle<2, 6, 3, 7>(r0, r1);
    const Float4 t2 = shuffle<0, 4, 1, 5>(r2, r3);
    const Float4 t3 = shuffle<2, 6, 3, 7>(r2, r3);
    r0 = shuffle<0, 1, 4, 5>(t0, t2);
    r1 = shuffle<2, 3, 6, 7>(t0, t2);
    r2 = shuffle<0, 1, 4, 5>(t1, t3);
    r3 = shuffle<2, 3, 6, 7>(t1, t3);
}

// U x V in lanes 0-2; lane 3 is U3*V3 - U3*V3 (0 for finite values).
inline Float4 cross3(Float4 u, Float4 v) {
    return swizzle<1, 2, 0, 3>(u) * swizzle<2, 0, 1, 3>(v) - swizzle<2, 0, 1, 3>(u) * swizzle<1, 2, 0, 3>(v);
}

}  // namespace vexel::math::detail
