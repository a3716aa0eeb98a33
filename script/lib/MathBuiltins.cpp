/*
 * Supplies the script side with float maths, vectors, matrices and key-frame curves by handing
 * plain functions to the registration helpers, which deduce each script signature from the
 * function pointer. Nearly everything works on copies: a matrix function takes its input by const
 * reference, changes a local and returns that. The curves are the only state kept here, in one
 * static table per value type, reached by integer handle. A script creates a curve, fills it,
 * evaluates it and frees it; a handle that names no curve is ignored by fill and free and
 * evaluates to zero.
 */
#include "script/lib/MathBuiltins.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kernel/objects/Value.h"
#include "platform/CRuntime.h"
#include "script/DynamicValue.h"
#include "script/lib/Registration.h"

namespace vexel::kernel {

namespace {

using builtin_detail::addConstant;
using builtin_detail::addFunction;

// --- scalars: the C library's double functions, rounded to float -----------------

int32_t absi(int32_t x) {
    // The most negative int has no positive counterpart and stays as it is.
    return x >= 0 ? x : static_cast<int32_t>(0u - static_cast<uint32_t>(x));
}
float absf(float x) { return std::fabs(x); }

// The wrapped function is a template argument, so each instantiation is an ordinary float(float)
// function whose address can be registered. The work is done in double and rounded once on return.
// No domain check is made: _sqrt(-1) hands the script a NaN.
template <double (*F)(double)>
float unary(float x) {
    return static_cast<float>(F(x));
}
// Same scheme for two arguments, passed on in the order the script gives them.
template <double (*F)(double, double)>
float binary(float x, float y) {
    return static_cast<float>(F(x, y));
}

// Named wrappers: the <cmath> names are overloaded and cannot be taken by
// address directly.
double cAcos(double x) { return std::acos(x); }
double cAsin(double x) { return std::asin(x); }
double cAtan(double x) { return std::atan(x); }
// The y argument comes first, in scripts too: _atan2(1, 0) is a quarter turn, about 1.5708, while
// _atan2(0, 1) is 0.
double cAtan2(double y, double x) { return std::atan2(y, x); }
double cCos(double x) { return std::cos(x); }
double cCosh(double x) { return std::cosh(x); }
double cExp(double x) { return std::exp(x); }
double cLog(double x) { return std::log(x); }
double cLog10(double x) { return std::log10(x); }
double cPow(double x, double y) { return std::pow(x, y); }
double cSin(double x) { return std::sin(x); }
double cSinh(double x) { return std::sinh(x); }
double cTan(double x) { return std::tan(x); }
double cTanh(double x) { return std::tanh(x); }
double cSqrt(double x) { return std::sqrt(x); }
double cCeil(double x) { return std::ceil(x); }
double cFloor(double x) { return std::floor(x); }

// atof reads the longest numeric start of the text, so "1.5abc" gives 1.5. Text without a number
// gives 0, which a script cannot tell from a real "0".
float atofText(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

// --- vectors ------------------------------------------------------------------------

constexpr float kMinLength = 0.00001f;

// Leaves out the square root, which is enough for comparing lengths: (3, 4, 0) gives 25 here and 5
// from v3Length.
float v3LengthSquared(const vec3& v) { return v.m[0] * v.m[0] + v.m[1] * v.m[1] + v.m[2] * v.m[2]; }
float v4LengthSquared(const vec4& v) {
    return v.m[0] * v.m[0] + v.m[1] * v.m[1] + v.m[2] * v.m[2] + v.m[3] * v.m[3];
}
float v3Length(const vec3& v) { return std::sqrt(v3LengthSquared(v)); }
float v4Length(const vec4& v) { return std::sqrt(v4LengthSquared(v)); }

// Normalize works in place, hence the copy: the caller's vector stays as it was.
vec3 v3Normalize(const vec3& v) {
    vec3 r = v;
    r.Normalize();
    return r;
}
// Scales by the reciprocal length: (0, 0, 3, 4) has length 5, so each part is multiplied by 0.2,
// giving (0, 0, 0.6, 0.8).
vec4 v4Normalize(const vec4& v) {
    const float length = v4Length(v);
    // A vector shorter than kMinLength comes back as it is, so a zero vector stays zero instead of
    // being divided by 0. Callers cannot count on a result of unit length.
    if (length < kMinLength) return v;
    const float inverse = 1.0f / length;
    return vec4(v.m[0] * inverse, v.m[1] * inverse, v.m[2] * inverse, v.m[3] * inverse);
}

// --- matrices -------------------------------------------------------------------

mat33 mat33Identity() { return mat33(); }
mat44 mat44Identity() { return mat44(); }

// Writes into a second matrix, because an in-place copy would overwrite elements before they are
// read: element 1 takes element 3, and element 3 takes element 1.
mat33 mat33Transpose(const mat33& m) {
    mat33 r;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) r.m[3 * row + col] = m.m[3 * col + row];
    return r;
}
mat44 mat44Transpose(const mat44& m) {
    mat44 r = m;
    r.transpose44();
    return r;
}

// Gauss-Jordan elimination with partial pivoting (largest absolute value at
// or below the diagonal, the first of equal ones). A singular matrix (a
// pivot of exactly 0) comes back unchanged rather than half reduced.
mat33 mat33Inverse(const mat33& m) {
    // The working copy a is reduced to the identity while b, which starts as the identity,
    // receives the same row operations and so ends as the inverse. For a diagonal of 2, 4, 1, b
    // ends with the diagonal 0.5, 0.25, 1.
    float a[3][3];
    float b[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a[r][c] = m.m[3 * r + c];
    // After pass c, columns 0 to c of a are those of the identity. Later passes keep them so,
    // because the pivot row already holds zeros there.
    for (int c = 0; c < 3; ++c) {
        int pivotRow = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivotRow][c])) pivotRow = r;
        // Only an exact 0 counts as singular; a tiny pivot is still divided by and gives very
        // large elements. The input was never written to, so it can be returned whole.
        if (a[pivotRow][c] == 0.0f) return m;
        // With a first column of 0, 2, 1 the pivot row is 1, and rows 0 and 1 change places. Both
        // matrices must swap, or b would no longer record the steps made on a.
        if (pivotRow != c) {
            for (int k = 0; k < 3; ++k) {
                std::swap(a[c][k], a[pivotRow][k]);
                std::swap(b[c][k], b[pivotRow][k]);
            }
        }
        // Taken out before the loop, since the division at k == c turns a[c][c] into 1 and the
        // elements after it would then be divided by 1.
        const float pivot = a[c][c];
        for (int k = 0; k < 3; ++k) {
            a[c][k] /= pivot;
            b[c][k] /= pivot;
        }
        // Clears the column above the diagonal as well as below it, so no back substitution is
        // needed afterwards.
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            // Copied for the same reason as the pivot: the subtraction at k == c overwrites
            // a[r][c], and the rest of the row still needs the old factor.
            const float f = a[r][c];
            for (int k = 0; k < 3; ++k) {
                a[r][k] -= f * a[c][k];
                b[r][k] -= f * b[c][k];
            }
        }
    }
    mat33 result;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) result.m[3 * r + c] = b[r][c];
    return result;
}

mat44 mat44Inverse(const mat44& m) {
    mat44 r = m;
    r.invertFull44();  // leaves r unchanged when singular
    return r;
}

mat44 mat44FastInverse(const mat44& m) {
    mat44 r = m;
    r.invert44();  // leaves r unchanged when the 3x3 block is singular
    return r;
}

mat44 rotation(float angle, float x, float y, float z) {
    mat44 r;
    r.MakeRotation(angle, x, y, z);
    return r;
}
mat44 translation(float x, float y, float z) {
    mat44 r;
    r.MakeTranslation(x, y, z);
    return r;
}
mat44 scale(float x, float y, float z) {
    mat44 r;
    r.setScale44(x, y, z);
    return r;
}
mat44 lookAt(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX, float upY,
             float upZ) {
    mat44 r;
    r.MakeLookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ);
    return r;
}
mat44 frustum(float l, float r, float b, float t, float n, float f) {
    mat44 m;
    m.setFrustum(l, r, b, t, n, f);
    return m;
}
mat44 ortho(float l, float r, float b, float t, float n, float f) {
    mat44 m;
    m.setOrtho(l, r, b, t, n, f);
    return m;
}
mat44 perspective(float fovY, float aspect, float n, float f) {
    mat44 m;
    m.setPerspective(fovY, aspect, n, f);
    return m;
}

// Reflection in the plane a*x + b*y + c*z + d = 0 (unit normal, used as given).
mat44 reflection(float a, float b, float c, float d) {
    mat44 m;
    // The 3x3 block is the identity minus twice the product of the normal with itself, so it is
    // symmetric. It is a true reflection only when a, b, c have unit length.
    m.m[0] = 1 - 2 * a * a, m.m[1] = -2 * a * b, m.m[2] = -2 * a * c, m.m[3] = 0;
    m.m[4] = -2 * a * b, m.m[5] = 1 - 2 * b * b, m.m[6] = -2 * b * c, m.m[7] = 0;
    m.m[8] = -2 * a * c, m.m[9] = -2 * b * c, m.m[10] = 1 - 2 * c * c, m.m[11] = 0;
    // The offset stands in the last row, as points are rows. For the plane y = 2 (b = 1, d = -2),
    // element 5 is -1 and element 13 is 4, so y = 5 goes to -5 + 4 = -1, as far below the plane as
    // it was above.
    m.m[12] = -2 * a * d, m.m[13] = -2 * b * d, m.m[14] = -2 * c * d, m.m[15] = 1;
    return m;
}

// Unlike the reflection, the d terms stand in elements 3, 7, 11.
mat44 projection(float a, float b, float c, float d) {
    mat44 m;
    m.m[0] = 1 - a * a, m.m[1] = -a * b, m.m[2] = -a * c, m.m[3] = -a * d;
    m.m[4] = -a * b, m.m[5] = 1 - b * b, m.m[6] = -b * c, m.m[7] = -b * d;
    m.m[8] = -a * c, m.m[9] = -b * c, m.m[10] = 1 - c * c, m.m[11] = -c * d;
    m.m[12] = 0, m.m[13] = 0, m.m[14] = 0, m.m[15] = 1;
    return m;
}

// post: m x X (m applied first); pre: X x m.
mat44 postRotate(const mat44& m, float angle, float x, float y, float z) {
    mat44 r = m;
    r.postRotate(angle, x, y, z);
    return r;
}
mat44 postTranslate(const mat44& m, float x, float y, float z) {
    mat44 r = m;
    r.postTranslate(x, y, z);
    return r;
}
mat44 postScale(const mat44& m, float x, float y, float z) {
    mat44 r = m;
    r.postScale(x, y, z);
    return r;
}
mat44 preRotate(const mat44& m, float angle, float x, float y, float z) {
    mat44 r = m;
    r.preRotate(angle, x, y, z);
    return r;
}
// The order matters because points are rows. With m scaling by 2 and a shift of 3, x = 1 becomes
// (1 + 3) * 2 = 8 here, but 1 * 2 + 3 = 5 with postTranslate.
mat44 preTranslate(const mat44& m, float x, float y, float z) {
    mat44 r = m;
    r.preTranslate(x, y, z);
    return r;
}
// Builds the scale as a matrix of its own and multiplies it in from the left, so a point is scaled
// first and then goes through m.
mat44 preScale(const mat44& m, float x, float y, float z) {
    mat44 s;
    s.setScale44(x, y, z);
    mat44 r = m;
    r.preMultiply(s);
    return r;
}

// --- curve handles ------------------------------------------------------------------

template <class T>
using CurveTable = std::vector<std::unique_ptr<math::DynamicValue<T>>>;

// Each T has its own static table, made on first use and shared by all scripts. Handles are
// therefore unique only within a type: the first float curve and the first vec3 curve both get
// handle 0.
template <class T>
CurveTable<T>& curves() {
    static CurveTable<T> table;
    return table;
}

// Null for a negative handle, one past the end, or a freed slot. The table keeps ownership, so the
// pointer holds only until that handle is freed.
template <class T>
math::DynamicValue<T>* curveAt(int32_t handle) {
    CurveTable<T>& table = curves<T>();
    if (handle < 0 || static_cast<size_t>(handle) >= table.size()) return nullptr;
    return table[static_cast<size_t>(handle)].get();
}

// Takes the lowest free slot and grows the table only when there is none: with 0, 1 and 2 in use,
// freeing 1 makes the next create return 1. A script must therefore forget a handle once it has
// freed it. New curves are linear and clamped until curveInit sets other modes.
template <class T>
int32_t curveCreate() {
    CurveTable<T>& table = curves<T>();
    auto curve = std::make_unique<math::DynamicValue<T>>(math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED);
    for (size_t i = 0; i < table.size(); ++i) {
        if (!table[i]) {
            table[i] = std::move(curve);
            return static_cast<int32_t>(i);
        }
    }
    table.push_back(std::move(curve));
    return static_cast<int32_t>(table.size() - 1);
}

// Empties the slot but keeps it in the table, so the other handles keep their meaning. Freeing a
// handle twice does nothing the second time, unless its slot has been handed out again.
template <class T>
void curveFree(int32_t handle) {
    CurveTable<T>& table = curves<T>();
    if (handle < 0 || static_cast<size_t>(handle) >= table.size()) return;
    table[static_cast<size_t>(handle)].reset();
}

template <class T>
void curveInit(int32_t handle, int32_t interp, int32_t repeat, const IntArray& times, const std::vector<T>& values) {
    math::DynamicValue<T>* curve = curveAt<T>(handle);
    // All checks come before the first change, so a refused call leaves the curve with its old
    // modes and keys. The script gets no sign of the refusal.
    if (!curve || times.empty() || times.size() != values.size()) return;
    curve->_nInterpType = interp;
    curve->_nRepeatMode = repeat;
    // Drops the earlier keys, so a second init replaces the curve instead of adding to it.
    curve->ClearKey();
    // Times and values pair up by index: times 0, 100 with values 1, 3 insert the keys (0, 1) and
    // (100, 3).
    for (size_t i = 0; i < times.size(); ++i) curve->InsertKey(times[i], values[i]);
}

template <class T>
T curveEval(int32_t handle, int32_t time) {
    // A missing curve falls through to a zero result, which looks the same to the script as a
    // curve whose value is zero.
    if (math::DynamicValue<T>* curve = curveAt<T>(handle)) return curve->GetValue(time);
    // Must be decided at compile time, since a float has no member m and the other branch would
    // not compile for it.
    if constexpr (std::is_same_v<T, float>) {
        return 0.0f;
    } else {
        // Every element is set by hand, so the result does not depend on what the default
        // constructor leaves in it.
        T zero;
        for (float& f : zero.m) f = 0.0f;
        return zero;
    }
}

}  // namespace

// The strings are the names scripts call, and the C++ parameter types decide the script signature,
// so changing either one changes what scripts see.
void registerMathLibrary() {
    addFunction("_absi", &absi);
    addFunction("_absf", &absf);
    addFunction("_acos", &unary<cAcos>);
    addFunction("_asin", &unary<cAsin>);
    addFunction("_atan", &unary<cAtan>);
    addFunction("_atan2", &binary<cAtan2>);
    addFunction("_cos", &unary<cCos>);
    addFunction("_cosh", &unary<cCosh>);
    addFunction("_exp", &unary<cExp>);
    addFunction("_log", &unary<cLog>);
    addFunction("_log10", &unary<cLog10>);
    addFunction("_pow", &binary<cPow>);
    addFunction("_sin", &unary<cSin>);
    addFunction("_sinh", &unary<cSinh>);
    addFunction("_tan", &unary<cTan>);
    addFunction("_tanh", &unary<cTanh>);
    addFunction("_sqrt", &unary<cSqrt>);
    addFunction("_ceil", &unary<cCeil>);
    addFunction("_floor", &unary<cFloor>);
    addFunction("_atof", &atofText);
    addFunction("_mat33_identity", &mat33Identity);
    addFunction("_mat44_identity", &mat44Identity);
    addFunction("_mat33_transpose", &mat33Transpose);
    addFunction("_mat44_transpose", &mat44Transpose);
    addFunction("_v3_getlength", &v3Length);
    addFunction("_v4_getlength", &v4Length);
    addFunction("_v3_getlength_squared", &v3LengthSquared);
    addFunction("_v4_getlength_squared", &v4LengthSquared);
    addFunction("_v3_normalize", &v3Normalize);
    addFunction("_v4_normalize", &v4Normalize);
    addFunction("_mat44_fastinverse", &mat44FastInverse);
    addFunction("_mat33_inverse", &mat33Inverse);
    addFunction("_mat44_inverse", &mat44Inverse);
    addFunction("_mat44_rotation", &rotation);
    addFunction("_mat44_translation", &translation);
    addFunction("_mat44_scale", &scale);
    addFunction("_mat44_lookat", &lookAt);
    addFunction("_mat44_frustum", &frustum);
    addFunction("_mat44_ortho", &ortho);
    addFunction("_mat44_perspective", &perspective);
    addFunction("_mat44_reflection", &reflection);
    addFunction("_mat44_projection", &projection);
    addFunction("_mat44_postrotate", &postRotate);
    addFunction("_mat44_posttranslate", &postTranslate);
    addFunction("_mat44_postscale", &postScale);
    addFunction("_mat44_prerotate", &preRotate);
    addFunction("_mat44_pretranslate", &preTranslate);
    addFunction("_mat44_prescale", &preScale);
    // The same four templates are registered for each value type, and the prefix picks the table.
    // A handle from _dvf_create must go only to the other _dvf_ functions; elsewhere it names a
    // different curve or none.
    addFunction("_dvf_create", &curveCreate<float>);
    addFunction("_dvf_free", &curveFree<float>);
    addFunction("_dvf_init", &curveInit<float>);
    addFunction("_dvf_eval", &curveEval<float>);
    addFunction("_dv3f_create", &curveCreate<vec3>);
    addFunction("_dv3f_free", &curveFree<vec3>);
    addFunction("_dv3f_init", &curveInit<vec3>);
    addFunction("_dv3f_eval", &curveEval<vec3>);
    addFunction("_dv4f_create", &curveCreate<vec4>);
    addFunction("_dv4f_free", &curveFree<vec4>);
    addFunction("_dv4f_init", &curveInit<vec4>);
    addFunction("_dv4f_eval", &curveEval<vec4>);

    addConstant<int32_t>("_RAND_MAX", platform::kRandMax);
    addConstant<int32_t>("_INTERP_STEP", math::DynamicModes::STEP);
    addConstant<int32_t>("_INTERP_LINEAR", math::DynamicModes::LINEAR);
    addConstant<int32_t>("_INTERP_SPLINE", math::DynamicModes::SPLINE);
    addConstant<int32_t>("_LOOP_LOOPED", math::DynamicModes::LOOPED);
    addConstant<int32_t>("_LOOP_CLAMPED", math::DynamicModes::CLAMPED);
    addConstant<int32_t>("_LOOP_IDENTITY", math::DynamicModes::IDENTITY);
    // Given as bit patterns, so scripts get exactly these floats with no rounding of a decimal
    // literal.
    addConstant<float>("_PI", std::bit_cast<float>(0x40490FDBu));
    addConstant<float>("_EXP", std::bit_cast<float>(0x402DF854u));
}

}  // namespace vexel::kernel
