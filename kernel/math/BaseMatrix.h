// Small fixed-size vectors and matrices of the engine.
//
// Storage: a BaseMatrix holds exactly Rows * Cols elements inline and nothing
// else (no virtual functions, no padding), so arrays of them can be handed to
// the render devices and written to files as raw floats.
//
// Conventions every caller relies on:
//  - Square matrices are stored column by column: element i + n*j is row i,
//    column j. A 4x4 affine transform keeps its translation in 12, 13, 14;
//    3, 7, 11 are 0 and 15 is 1.
//  - Vectors are one-row matrices, but in products with square matrices they
//    act as columns: (m*v)[i] = sum over j of m[i + n*j] * v[j].
//  - a*b applies b first, then a.
//  - Angles are radians; positive rotations are counter-clockwise seen from
//    the tip of the axis (right-handed).
//  - Projections are right-handed (the camera looks along -z) and map depth
//    to 0 (near plane) .. 1 (far plane).
//
// Every float result is rounded to 32 bits where it is stored; the project
// builds with -ffp-contract=off so that results are the same on every build.
// Some operations are written column-wise so that the compiler can keep them
// in vector registers, but each element is computed with the same operations
// in the same order as the plain formula next to it.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernel/math/Float4.h"

namespace vexel::math {

namespace detail {

// The bits of the smallest float whose square is not below 1e-25f.
// Squaring rounds monotonically, so |det| < this float exactly when
// det * det < 1e-25f; as integers the magnitude bits order the same way,
// and a NaN (whose square compares false) lies above, as does infinity.
inline constexpr uint32_t kMinInvertibleDetBits = [] {
    uint32_t lo = 0, hi = 0x7f800000u;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const float d = std::bit_cast<float>(mid);
        if (d * d < 1e-25f) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}();

}  // namespace detail

template <typename T, int Rows, int Cols>
struct BaseMatrix {
    static_assert(Rows > 0 && Cols > 0);
    static constexpr int kRows = Rows;
    static constexpr int kCols = Cols;
    static constexpr int kSize = Rows * Cols;
    static constexpr bool kSquare = Rows == Cols;
    static constexpr bool kVector = Rows == 1;
    static constexpr bool kIs44 = Rows == 4 && Cols == 4;
    static constexpr bool kIs33 = Rows == 3 && Cols == 3;
    static constexpr bool kIsVec2 = Rows == 1 && Cols == 2;
    static constexpr bool kIsVec3 = Rows == 1 && Cols == 3;
    static constexpr bool kIsVec4 = Rows == 1 && Cols == 4;

    using Vec3 = BaseMatrix<T, 1, 3>;
    using Vec4 = BaseMatrix<T, 1, 4>;

    T m[kSize];

    // Square matrices start as the identity. Vectors start with element 0
    // set to 1; the others are zeroed too, but callers must still write them
    // before reading (the engine's own code never relied on them).
    BaseMatrix() {
        for (int i = 0; i < kSize; ++i) m[i] = T(0);
        if constexpr (kSquare) {
            for (int i = 0; i < Rows; ++i) m[i + Rows * i] = T(1);
        } else {
            m[0] = T(1);
        }
    }
    BaseMatrix(T x, T y) requires(kVector && Cols == 2) : m{x, y} {}
    BaseMatrix(T x, T y, T z) requires(kVector && Cols == 3) : m{x, y, z} {}
    BaseMatrix(T x, T y, T z, T w) requires(kVector && Cols == 4) : m{x, y, z, w} {}
    BaseMatrix(const BaseMatrix&) = default;
    BaseMatrix& operator=(const BaseMatrix&) = default;

    T& operator[](int i) { return m[i]; }
    const T& operator[](int i) const { return m[i]; }
    T* data() { return m; }
    const T* data() const { return m; }

    // ---------------------------------------------------------------- matrices

    void setIdentity() requires kSquare {
        for (int i = 0; i < kSize; ++i) m[i] = T(0);
        for (int i = 0; i < Rows; ++i) m[i + Rows * i] = T(1);
    }

    // Shared identity; never write through it.
    static const BaseMatrix& identity44() requires kIs44 {
        static const BaseMatrix identity;
        return identity;
    }

    void fill44(T value) requires kIs44 {
        for (int i = 0; i < 16; ++i) m[i] = value;
    }
    void copy44(const BaseMatrix& other) requires kIs44 { std::memcpy(m, other.m, sizeof(m)); }
    bool equals44(const BaseMatrix& other) const requires kIs44 {
        for (int i = 0; i < 16; ++i) {
            if (!(m[i] == other.m[i])) return false;
        }
        return true;
    }

    void transpose44() requires kIs44 {
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j) {
                T t = m[i + 4 * j];
                m[i + 4 * j] = m[j + 4 * i];
                m[j + 4 * i] = t;
            }
        }
    }

    // out = a*b (b applied first). out may be a or b.
    // Element formula: out[i + 4j] = ((a[i]*b[4j] + a[i+4]*b[4j+1]) + a[i+8]*b[4j+2]) + a[i+12]*b[4j+3];
    // evaluated one output column at a time as a sum of a's columns.
    static void multiply44(BaseMatrix& out, const BaseMatrix& a, const BaseMatrix& b) requires kIs44 {
        if constexpr (std::is_same_v<T, float>) {
            using namespace detail;
            const Float4 a0 = load4(a.m), a1 = load4(a.m + 4), a2 = load4(a.m + 8), a3 = load4(a.m + 12);
            Float4 r[4];
            for (int j = 0; j < 4; ++j) {
                const Float4 bj = load4(b.m + 4 * j);
                r[j] = a0 * swizzle<0, 0, 0, 0>(bj) + a1 * swizzle<1, 1, 1, 1>(bj) + a2 * swizzle<2, 2, 2, 2>(bj) +
                       a3 * swizzle<3, 3, 3, 3>(bj);
            }
            for (int j = 0; j < 4; ++j) store4(out.m + 4 * j, r[j]);
        } else {
            T r[16];
            for (int j = 0; j < 4; ++j) {
                for (int i = 0; i < 4; ++i) {
                    r[i + 4 * j] = a.m[i] * b.m[4 * j] + a.m[i + 4] * b.m[4 * j + 1] + a.m[i + 8] * b.m[4 * j + 2] +
                                   a.m[i + 12] * b.m[4 * j + 3];
                }
            }
            std::memcpy(out.m, r, sizeof(r));
        }
    }

    // this <- other*this: other is applied after the transform held so far.
    void postMultiply(const BaseMatrix& other) requires kIs44 { multiply44(*this, other, *this); }
    // this <- this*other: other is applied before the transform held so far.
    void preMultiply(const BaseMatrix& other) requires kIs44 { multiply44(*this, *this, other); }

    void postRotate(T angle, T x, T y, T z) requires kIs44 {
        BaseMatrix r;
        r.MakeRotation(angle, x, y, z);
        postMultiply(r);
    }
    void postTranslate(T x, T y, T z) requires kIs44 {
        BaseMatrix t;
        t.MakeTranslation(x, y, z);
        postMultiply(t);
    }
    void postScale(T x, T y, T z) requires kIs44 {
        BaseMatrix s;
        s.setScale44(x, y, z);
        postMultiply(s);
    }
    void preRotate(T angle, T x, T y, T z) requires kIs44 {
        BaseMatrix r;
        r.MakeRotation(angle, x, y, z);
        preMultiply(r);
    }
    void preTranslate(T x, T y, T z) requires kIs44 {
        BaseMatrix t;
        t.MakeTranslation(x, y, z);
        preMultiply(t);
    }

    // Rotation by angle about the axis (x, y, z), which need not be unit
    // length; an axis shorter than 0.00001 gives the identity.
    void MakeRotation(T angle, T x, T y, T z) requires(kIs44 || kIs33) {
        setIdentity();
        const T len = std::sqrt(x * x + y * y + z * z);
        if (len < T(0.00001)) return;
        x = x / len;
        y = y / len;
        z = z / len;
        const T s = std::sin(angle);
        const T c = std::cos(angle);
        const T t = T(1) - c;
        constexpr int n = Rows;  // column stride
        m[0] = c + t * x * x;
        m[1] = t * x * y + s * z;
        m[2] = t * x * z - s * y;
        m[n] = t * x * y - s * z;
        m[n + 1] = c + t * y * y;
        m[n + 2] = t * y * z + s * x;
        m[2 * n] = t * x * z + s * y;
        m[2 * n + 1] = t * y * z - s * x;
        m[2 * n + 2] = c + t * z * z;
    }

    void MakeTranslation(T x, T y, T z) requires kIs44 {
        setIdentity();
        m[12] = x;
        m[13] = y;
        m[14] = z;
    }

    void setScale44(T x, T y, T z) requires kIs44 {
        for (int i = 0; i < 16; ++i) m[i] = T(0);
        m[0] = x;
        m[5] = y;
        m[10] = z;
        m[15] = T(1);
    }

    // The matrix that places a camera at eye looking at centre (its inverse
    // is the view matrix). Degenerate directions are left unnormalised.
    void MakeLookAt(T eyeX, T eyeY, T eyeZ, T centreX, T centreY, T centreZ, T upX, T upY,
                    T upZ) requires kIs44 {
        Vec3 z(eyeX - centreX, eyeY - centreY, eyeZ - centreZ);
        T len = std::sqrt(z.lengthSquared3());
        if (len != T(0)) z = z.divScalar3(len);
        const Vec3 up(upX, upY, upZ);
        Vec3 x = Vec3::Cross(up, z);
        const Vec3 y0 = Vec3::Cross(z, x);  // from x before its normalisation
        len = std::sqrt(x.lengthSquared3());
        if (len != T(0)) x = x.divScalar3(len);
        Vec3 y = y0;
        len = std::sqrt(y.lengthSquared3());
        if (len != T(0)) y = y.divScalar3(len);
        m[0] = x.m[0], m[1] = x.m[1], m[2] = x.m[2], m[3] = T(0);
        m[4] = y.m[0], m[5] = y.m[1], m[6] = y.m[2], m[7] = T(0);
        m[8] = z.m[0], m[9] = z.m[1], m[10] = z.m[2], m[11] = T(0);
        m[12] = eyeX, m[13] = eyeY, m[14] = eyeZ, m[15] = T(1);
    }

    // Off-centre orthographic projection, depth n -> 0, f -> 1.
    void setOrtho(T l, T r, T b, T t, T n, T f) requires kIs44 {
        for (int i = 0; i < 16; ++i) m[i] = T(0);
        m[0] = T(2) / (r - l);
        m[5] = T(2) / (t - b);
        m[10] = T(1) / (n - f);
        m[12] = (r + l) / (l - r);
        m[13] = (t + b) / (b - t);
        m[14] = n / (n - f);
        m[15] = T(1);
    }

    // Off-centre perspective projection, depth n -> 0, f -> 1 after the
    // division by w (= -z).
    void setFrustum(T l, T r, T b, T t, T n, T f) requires kIs44 {
        for (int i = 0; i < 16; ++i) m[i] = T(0);
        m[0] = T(2) * n / (r - l);
        m[5] = T(2) * n / (t - b);
        m[8] = (r + l) / (r - l);
        m[9] = (t + b) / (t - b);
        m[10] = -f / (f - n);
        m[11] = T(-1);
        m[14] = -n * f / (f - n);
    }

    // fovY: vertical field of view in radians; aspect = width / height.
    void setPerspective(T fovY, T aspect, T n, T f) requires kIs44 {
        const T top = std::tan(fovY / T(2)) * n;
        const T right = top * aspect;
        setFrustum(-right, right, -top, top, n, f);
    }

    // Inverse of an affine matrix (3, 7, 11 are 0 and 15 is 1; not checked).
    // Returns false and leaves the matrix unchanged when the 3x3 part is
    // singular (squared determinant below 1e-25).
    bool invert44() requires(kIs44 && std::is_same_v<T, float>) { return invert44(*this, *this); }

    // out = the affine inverse of a; out may be a itself. Returns false and
    // leaves out unchanged when a's 3x3 part is singular, so a caller that
    // wants a fallback writes it only then.
    //
    // Element formulas, a(i,j) = a[i + 4j], r the result:
    //   det = (a0*a5*a10 + a1*a6*a8 + a2*a4*a9) + (-a2*a5*a8 - a1*a4*a10 - a0*a6*a9)
    //   r[0] = (a5*a10 - a9*a6)*inv   r[4] = (a8*a6 - a4*a10)*inv   r[8]  = (a4*a9 - a8*a5)*inv
    //   r[1] = (a9*a2 - a1*a10)*inv   r[5] = (a0*a10 - a8*a2)*inv   r[9]  = (a8*a1 - a0*a9)*inv
    //   r[2] = (a1*a6 - a5*a2)*inv    r[6] = (a4*a2 - a0*a6)*inv    r[10] = (a0*a5 - a4*a1)*inv
    //   with inv = 1/det, and r[12 + i] = -((a12*r[i] + a13*r[4+i]) + a14*r[8+i]).
    // The results are those of these formulas bit for bit, except that which
    // NaN (sign and payload) comes out of a NaN or infinite input is not fixed.
    // Row i of the inverse (r[i], r[4+i], r[8+i]) is the cross product of the
    // other two columns of the 3x3 part, which is how it is computed: from the
    // columns as loaded and the columns with their lanes rotated by one, so
    // the products of two elements that the determinant needs come out of
    // the same multiplications. The rows are then transposed into columns.
    //
    // Engine callers invert one matrix at a time, and loops of them run as
    // fast as their busiest execution ports allow: the shuffles and the
    // multiplications. Hence the determinant in vector lanes, the singular
    // test on its bits, and lane 3 set by masks rather than more shuffles.
    // Every element of a is read before out is written, which is what lets
    // out be a.
    static bool invert44(BaseMatrix& out, const BaseMatrix& a) requires(kIs44 && std::is_same_v<T, float>) {
        using namespace detail;
        const float* e = a.m;
        const Float4 c0 = load4(e), c1 = load4(e + 4), c2 = load4(e + 8);
        const Float4 c0r = swizzle<1, 2, 0, 3>(c0);  // a1 a2 a0
        const Float4 c1r = swizzle<1, 2, 0, 3>(c1);  // a5 a6 a4
        const Float4 c2r = swizzle<1, 2, 0, 3>(c2);  // a9 a10 a8
        const Float4 c2l = swizzle<2, 0, 1, 3>(c2);  // a10 a8 a9
        const Float4 x = c0 * c1r;                   // a0*a5 a1*a6 a2*a4
        const Float4 y = c0r * c1;                   // a1*a4 a2*a5 a0*a6
        // The positive terms in their order, and the negative ones with the
        // first two swapped. (-u - v) - w is -((u + v) + w) exactly, so
        // det = P - N with P and N the two sums; a zero determinant, the one
        // case where the sign of a zero sum could differ, is refused anyway.
        const Float4 p = x * c2l, n = y * c2l;
        const Float4 s = (shuffle<0, 1, 4, 5>(p, n) + shuffle<1, 0, 5, 4>(p, n)) + shuffle<2, 2, 6, 6>(p, n);
        const Float4 det4 = s - swizzle<2, 3, 0, 1>(s);  // s = P P N N, det4 = det det -det -det
        if ((std::bit_cast<uint32_t>(det4[0]) & 0x7fffffffu) < kMinInvertibleDetBits) return false;
        // -1/-det is 1/det exactly. Lane 3 is +0, so that a +0 in lane 3 of
        // the columns stays +0 (a negative determinant would make it -0).
        const Int4 xyz = {-1, -1, -1, 0};
        const Float4 inv = maskLanes(Float4{1.0f, 1.0f, -1.0f, 1.0f} / det4, xyz);
        // Rows of the inverse before the scaling, lanes rotated by one:
        // (r8 r0 r4), (r9 r1 r5), (r10 r2 r6); lane 3 of d2 is +0.
        const Float4 d0 = c1 * c2r - c1r * c2;
        const Float4 d1 = c2 * c0r - c2r * c0;
        const Float4 d2 = maskLanes(x - y, xyz);
        const Float4 t0 = shuffle<0, 4, 1, 5>(d0, d1);  // r8 r9 r0 r1
        const Float4 t1 = shuffle<2, 6, 3, 7>(d0, d1);  // r4 r5
        const Float4 r0 = shuffle<2, 3, 5, 7>(t0, d2) * inv;
        const Float4 r1 = shuffle<0, 1, 6, 7>(t1, d2) * inv;
        const Float4 r2 = shuffle<0, 1, 4, 7>(t0, d2) * inv;
        // The translation splatted with lane 3 = +0: lane 3 of the sums is
        // then +0 whatever a holds, and the xor that negates lanes 0-2 turns
        // it into the 1.0f of element 15.
        const Float4 zero = {0.0f, 0.0f, 0.0f, 0.0f};
        const Float4 c3 = load4(e + 12);
        const Float4 t01 = shuffle<0, 1, 4, 4>(c3, zero);  // a12 a13 0 0
        const Float4 tx = swizzle<0, 0, 0, 2>(t01), ty = swizzle<1, 1, 1, 2>(t01);
        const Float4 tz = swizzle<0, 0, 0, 2>(shuffle<2, 2, 4, 4>(c3, zero));
        const Int4 negateXyzOneW = {INT32_MIN, INT32_MIN, INT32_MIN, 0x3f800000};
        const Float4 r3 = (Float4)((Int4)((tx * r0 + ty * r1) + tz * r2) ^ negateXyzOneW);
        store4(out.m, r0);
        store4(out.m + 4, r1);
        store4(out.m + 8, r2);
        store4(out.m + 12, r3);
        return true;
    }

    // General inverse by Gauss-Jordan elimination with partial pivoting
    // (largest absolute value at or below the diagonal, first one on ties).
    // Returns false at the first pivot that is exactly 0; the matrix is then
    // left unchanged rather than half reduced.
    //
    // For each column c, on the rows of the matrix and of the identity beside
    // it: swap the pivot row into place, divide it by the pivot
    // (row[c][k] = row[c][k] / pivot), then row[r][k] = row[r][k] - row[r][c] * row[c][k]
    // for every other row r. Rows are held in vector registers (matrix half
    // and identity half); lane by lane the arithmetic is exactly this.
    bool invertFull44() requires(kIs44 && std::is_same_v<T, float>) {
        using namespace detail;
        Float4 left[4] = {load4(m), load4(m + 4), load4(m + 8), load4(m + 12)};
        transpose4(left[0], left[1], left[2], left[3]);
        Float4 right[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
        if (!gaussJordanStep<0>(left, right) || !gaussJordanStep<1>(left, right) ||
            !gaussJordanStep<2>(left, right) || !gaussJordanStep<3>(left, right)) {
            return false;
        }
        transpose4(right[0], right[1], right[2], right[3]);
        for (int j = 0; j < 4; ++j) store4(m + 4 * j, right[j]);
        return true;
    }

    // Point transform with the division by w; w exactly 0 gives (0, 0, 0).
    Vec3 transformPoint44(const Vec3& p) const requires kIs44 {
        const T x = p.m[0], y = p.m[1], z = p.m[2];
        const T w = m[3] * x + m[7] * y + m[11] * z + m[15];
        if (w == T(0)) return Vec3(T(0), T(0), T(0));
        const T inv = T(1) / w;
        return Vec3((m[0] * x + m[4] * y + m[8] * z + m[12]) * inv,
                    (m[1] * x + m[5] * y + m[9] * z + m[13]) * inv,
                    (m[2] * x + m[6] * y + m[10] * z + m[14]) * inv);
    }

    // this*v: r[i] = ((m[i]*v[0] + m[i+4]*v[1]) + m[i+8]*v[2]) + m[i+12]*v[3].
    Vec4 transformVec4(const Vec4& v) const requires kIs44 {
        Vec4 r;
        if constexpr (std::is_same_v<T, float>) {
            using namespace detail;
            const Float4 x = load4(v.m);
            store4(r.m, load4(m) * swizzle<0, 0, 0, 0>(x) + load4(m + 4) * swizzle<1, 1, 1, 1>(x) +
                            load4(m + 8) * swizzle<2, 2, 2, 2>(x) + load4(m + 12) * swizzle<3, 3, 3, 3>(x));
        } else {
            for (int i = 0; i < 4; ++i) {
                r.m[i] = m[i] * v.m[0] + m[i + 4] * v.m[1] + m[i + 8] * v.m[2] + m[i + 12] * v.m[3];
            }
        }
        return r;
    }

    Vec3 transformVec3(const Vec3& v) const requires kIs33 {
        Vec3 r;
        const T v0 = v.m[0], v1 = v.m[1], v2 = v.m[2];
        for (int i = 0; i < 3; ++i) r.m[i] = m[i] * v0 + m[i + 3] * v1 + m[i + 6] * v2;
        return r;
    }

    // ----------------------------------------------------------------- vectors

    T dot3(const BaseMatrix& o) const requires kIsVec3 {
        return m[0] * o.m[0] + m[1] * o.m[1] + m[2] * o.m[2];
    }
    static BaseMatrix Cross(const BaseMatrix& a, const BaseMatrix& b) requires kIsVec3 {
        return BaseMatrix(a.m[1] * b.m[2] - a.m[2] * b.m[1], a.m[2] * b.m[0] - a.m[0] * b.m[2],
                          a.m[0] * b.m[1] - a.m[1] * b.m[0]);
    }
    BaseMatrix add3(const BaseMatrix& o) const requires kIsVec3 {
        return BaseMatrix(m[0] + o.m[0], m[1] + o.m[1], m[2] + o.m[2]);
    }
    BaseMatrix sub3(const BaseMatrix& o) const requires kIsVec3 {
        return BaseMatrix(m[0] - o.m[0], m[1] - o.m[1], m[2] - o.m[2]);
    }
    void addInPlace3(const BaseMatrix& o) requires kIsVec3 {
        m[0] += o.m[0];
        m[1] += o.m[1];
        m[2] += o.m[2];
    }
    void mulScalar3(T s) requires kIsVec3 {
        m[0] *= s;
        m[1] *= s;
        m[2] *= s;
    }
    BaseMatrix scaled3(T s) const requires kIsVec3 { return BaseMatrix(m[0] * s, m[1] * s, m[2] * s); }
    BaseMatrix mulScalar4(T s) const requires kIsVec4 {
        return BaseMatrix(m[0] * s, m[1] * s, m[2] * s, m[3] * s);
    }
    BaseMatrix divScalar3(T s) const requires kIsVec3 { return BaseMatrix(m[0] / s, m[1] / s, m[2] / s); }
    void divInt3(int k) requires kIsVec3 {
        const T d = static_cast<T>(k);
        m[0] /= d;
        m[1] /= d;
        m[2] /= d;
    }
    // Component-wise division; w may be this vector itself.
    void divComponents3(const BaseMatrix& w) requires kIsVec3 {
        const BaseMatrix d = w;
        for (int i = 0; i < 3; ++i) m[i] /= d.m[i];
    }
    void divComponents4(const BaseMatrix& w) requires kIsVec4 {
        const BaseMatrix d = w;
        for (int i = 0; i < 4; ++i) m[i] /= d.m[i];
    }

    T lengthSquared3() const requires kIsVec3 { return m[0] * m[0] + m[1] * m[1] + m[2] * m[2]; }
    T lengthSquared2() const requires kIsVec2 { return m[0] * m[0] + m[1] * m[1]; }

    // Scales to unit length and returns the former length; a vector shorter
    // than 0.00001 is left unchanged and 0 is returned.
    T Normalize() requires(kIsVec3 || kIsVec2) {
        T sum;
        if constexpr (kIsVec3) {
            sum = lengthSquared3();
        } else {
            sum = lengthSquared2();
        }
        const T len = std::sqrt(sum);
        if (len < T(0.00001)) return T(0);
        const T inv = T(1) / len;
        for (int i = 0; i < Cols; ++i) m[i] *= inv;
        return len;
    }

    // Scales to length s. A zero vector becomes NaN (no guard; callers
    // only pass directions).
    void setLength3(T s) requires kIsVec3 { mulScalar3(s / std::sqrt(lengthSquared3())); }

private:
    // One column of the elimination in invertFull44. With the column fixed at
    // compile time every lane index is a constant; only the pivot row is
    // picked by a run-time index. Measured on random affine matrices: letting
    // the pivot search branch and swapping rows under branches with constant
    // indices (rows stay in registers) is faster than swapping through
    // memory, branch-free index arithmetic or masked selects of whole rows.
    template <int C>
    static bool gaussJordanStep(detail::Float4 (&left)[4], detail::Float4 (&right)[4]) {
        using namespace detail;
        int p = C;
        float best = std::fabs(left[C][C]);
        for (int r = C + 1; r < 4; ++r) {
            const float v = std::fabs(left[r][C]);
            p = v > best ? r : p;
            best = v > best ? v : best;
        }
        for (int r = C + 1; r < 4; ++r) {
            if (p == r) {
                const Float4 tl = left[r], tr = right[r];
                left[r] = left[C];
                right[r] = right[C];
                left[C] = tl;
                right[C] = tr;
            }
        }
        const Float4 pl = left[C], pr = right[C];
        const float pivot = pl[C];
        if (pivot == 0.0f) return false;
        const Float4 d = splat4(pivot);
        left[C] = pl / d;
        right[C] = pr / d;
        for (int r = 0; r < 4; ++r) {
            if (r == C) continue;
            const Float4 f = swizzle<C, C, C, C>(left[r]);
            left[r] = left[r] - f * left[C];
            right[r] = right[r] - f * right[C];
        }
        return true;
    }
};

using vec2 = BaseMatrix<float, 1, 2>;
using vec3 = BaseMatrix<float, 1, 3>;
using vec4 = BaseMatrix<float, 1, 4>;
using mat22 = BaseMatrix<float, 2, 2>;
using mat33 = BaseMatrix<float, 3, 3>;
using mat44 = BaseMatrix<float, 4, 4>;
using ivec3 = BaseMatrix<std::int32_t, 1, 3>;
using ivec4 = BaseMatrix<std::int32_t, 1, 4>;

static_assert(sizeof(vec2) == 8 && sizeof(vec3) == 12 && sizeof(vec4) == 16);
static_assert(sizeof(mat22) == 16 && sizeof(mat33) == 36 && sizeof(mat44) == 64);
static_assert(sizeof(ivec3) == 12 && sizeof(ivec4) == 16);
static_assert(std::is_trivially_copyable_v<mat44> && std::is_standard_layout_v<mat44>);
static_assert(std::is_trivially_copyable_v<vec3> && std::is_standard_layout_v<vec3>);

}  // namespace vexel::math
