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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vexel::math {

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
    // Plain formula: out[i + 4j] = ((a[i]*b[4j] + a[i+4]*b[4j+1]) + a[i+8]*b[4j+2]) + a[i+12]*b[4j+3];
    // computed one output column at a time as a sum of a's columns.
    static void multiply44(BaseMatrix& out, const BaseMatrix& a, const BaseMatrix& b) requires kIs44 {
        T r[16];
        for (int j = 0; j < 4; ++j) {
            const T b0 = b.m[4 * j], b1 = b.m[4 * j + 1], b2 = b.m[4 * j + 2], b3 = b.m[4 * j + 3];
            for (int i = 0; i < 4; ++i) {
                r[i + 4 * j] = a.m[i] * b0 + a.m[i + 4] * b1 + a.m[i + 8] * b2 + a.m[i + 12] * b3;
            }
        }
        std::memcpy(out.m, r, sizeof(r));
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
    bool invert44() requires kIs44 {
        const T* a = m;
        const T pos = a[0] * a[5] * a[10] + a[1] * a[6] * a[8] + a[2] * a[4] * a[9];
        const T neg = -(a[2] * a[5] * a[8]) - a[1] * a[4] * a[10] - a[0] * a[6] * a[9];
        const T det = pos + neg;
        if (det * det < T(1e-25)) return false;
        const T inv = T(1) / det;
        T r[16];
        // r(i,j) = cofactor(j,i) / det, with a(i,j) = a[i + 4j].
        r[0] = (a[5] * a[10] - a[9] * a[6]) * inv;
        r[1] = (a[9] * a[2] - a[1] * a[10]) * inv;
        r[2] = (a[1] * a[6] - a[5] * a[2]) * inv;
        r[4] = (a[8] * a[6] - a[4] * a[10]) * inv;
        r[5] = (a[0] * a[10] - a[8] * a[2]) * inv;
        r[6] = (a[4] * a[2] - a[0] * a[6]) * inv;
        r[8] = (a[4] * a[9] - a[8] * a[5]) * inv;
        r[9] = (a[8] * a[1] - a[0] * a[9]) * inv;
        r[10] = (a[0] * a[5] - a[4] * a[1]) * inv;
        r[12] = -(a[12] * r[0] + a[13] * r[4] + a[14] * r[8]);
        r[13] = -(a[12] * r[1] + a[13] * r[5] + a[14] * r[9]);
        r[14] = -(a[12] * r[2] + a[13] * r[6] + a[14] * r[10]);
        r[3] = r[7] = r[11] = T(0);
        r[15] = T(1);
        std::memcpy(m, r, sizeof(r));
        return true;
    }

    // General inverse by Gauss-Jordan elimination with partial pivoting
    // (largest absolute value at or below the diagonal, first one on ties).
    // Returns false at the first pivot that is exactly 0; the matrix is then
    // left unchanged rather than half reduced.
    //
    // Each step does, on the rows of the matrix and of the identity beside
    // it: swap the pivot row into place, divide it by the pivot, then
    // row[r] = row[r] - row[r][c] * pivotRow for every other row r. The rows
    // are kept as 8 contiguous values (matrix | inverse) so that each of
    // these steps is a few vector operations; element by element the
    // arithmetic is exactly that of the scalar description.
    bool invertFull44() requires kIs44 {
        alignas(32) T w[4][8];
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                w[r][c] = m[r + 4 * c];
                w[r][c + 4] = r == c ? T(1) : T(0);
            }
        }
        for (int c = 0; c < 4; ++c) {
            int p = c;
            T best = std::fabs(w[c][c]);
            for (int r = c + 1; r < 4; ++r) {
                const T v = std::fabs(w[r][c]);
                if (v > best) {
                    best = v;
                    p = r;
                }
            }
            const T pivot = w[p][c];
            if (pivot == T(0)) return false;
            if (p != c) {
                for (int k = 0; k < 8; ++k) {
                    const T t = w[p][k];
                    w[p][k] = w[c][k];
                    w[c][k] = t;
                }
            }
            for (int k = 0; k < 8; ++k) w[c][k] = w[c][k] / pivot;
            for (int r = 0; r < 4; ++r) {
                if (r == c) continue;
                const T f = w[r][c];
                for (int k = 0; k < 8; ++k) w[r][k] = w[r][k] - f * w[c][k];
            }
        }
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) m[r + 4 * c] = w[r][c + 4];
        }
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

    // this*v. Plain formula: r[i] = ((m[i]*v[0] + m[i+4]*v[1]) + m[i+8]*v[2]) + m[i+12]*v[3].
    Vec4 transformVec4(const Vec4& v) const requires kIs44 {
        Vec4 r;
        const T v0 = v.m[0], v1 = v.m[1], v2 = v.m[2], v3 = v.m[3];
        for (int i = 0; i < 4; ++i) r.m[i] = m[i] * v0 + m[i + 4] * v1 + m[i + 8] * v2 + m[i + 12] * v3;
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
