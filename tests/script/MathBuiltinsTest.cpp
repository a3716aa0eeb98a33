/*
 * Calls the maths functions of the script language by name through callBuiltin, reads its
 * constants through constantValue, and compares the results with numbers worked out by hand, with
 * the C library or with the matrix class's own methods. Matrices are stored row by row and points
 * are rows multiplied from the left, so a translation sits in m[12] to m[14]. The curve test works
 * on handle tables that outlive a single call, so it empties their first slots before it starts
 * and frees its curves at the end. The last test skips callBuiltin and pushes onto the expression
 * stack itself, to see malformed calls refused.
 */
#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <string>

#include "tests/kernel/LogCapture.h"
#include "tests/script/BuiltinTestSupport.h"

using namespace ferro::test;
using namespace vexel::kernel;

namespace {

using I = int32_t;
using F = float;
using S = std::string;

// A matrix from its stored elements m0, m1, ...
template <class M>
M elements(std::initializer_list<float> values) {
    // A list shorter than the matrix leaves the remaining elements as the default constructor set
    // them. It must not be longer, since k is not checked against M::kSize.
    M m;
    int k = 0;
    for (float v : values) m.m[k++] = v;
    return m;
}

// For results that went through rounding, such as sines or an inverse multiplied back. The
// tolerance is absolute and applies to one element at a time.
template <class M>
void expectNear(const M& actual, const M& expected, float tolerance, const char* what) {
    for (int i = 0; i < M::kSize; ++i) EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << what << " element " << i;
}

// Exact comparison, used where the result needs no rounding or must come from the same arithmetic
// as the expected value. 0 and -0 count as equal, and a NaN on either side fails.
template <class M>
void expectSame(const M& actual, const M& expected, const char* what) {
    for (int i = 0; i < M::kSize; ++i) EXPECT_EQ(actual.m[i], expected.m[i]) << what << " element " << i;
}

// p x M for a row point (x, y, z, 1).
vec3 transform(const mat44& m, float x, float y, float z) {
    // The fourth column is not read and nothing is divided by w, so this suits affine matrices but
    // not a perspective one. With a translation by (5, 0, 0) the point (1, 1, 1) becomes (6, 1,
    // 1).
    return vec3(x * m.m[0] + y * m.m[4] + z * m.m[8] + m.m[12], x * m.m[1] + y * m.m[5] + z * m.m[9] + m.m[13],
                x * m.m[2] + y * m.m[6] + z * m.m[10] + m.m[14]);
}

TEST(MathBuiltins, ScalarFunctionsRoundTheDoubleResult) {
    struct Case {
        const char* name;
        float x;
        double expected;
    };
    // The arguments are all exact in binary, so the double function called here sees the same
    // input as the builtin.
    const Case unary[] = {
        {"_acos", 0.5f, std::acos(0.5)},  {"_asin", 0.5f, std::asin(0.5)},   {"_atan", 2.0f, std::atan(2.0)},
        {"_cos", 1.0f, std::cos(1.0)},    {"_cosh", 1.0f, std::cosh(1.0)},   {"_exp", 1.0f, std::exp(1.0)},
        {"_log", 10.0f, std::log(10.0)},  {"_log10", 1000.0f, 3.0},          {"_sin", 1.0f, std::sin(1.0)},
        {"_sinh", 1.0f, std::sinh(1.0)},  {"_tan", 1.0f, std::tan(1.0)},     {"_tanh", 0.5f, std::tanh(0.5)},
        {"_sqrt", 2.0f, std::sqrt(2.0)},  {"_ceil", -1.5f, -1.0},            {"_floor", -1.5f, -2.0},
        {"_absf", -3.25f, 3.25},          {"_ceil", 2.0f, 2.0},
    };
    // Rounding the double result once to float must give the very same bits or an equal zero; a
    // builtin working in float throughout could differ in the last place.
    for (const Case& c : unary) EXPECT_EQ(callBuiltin<F>(c.name, c.x), static_cast<float>(c.expected)) << c.name;

    // The y argument comes first: (1, -1) lies in the second quadrant and gives 3 pi / 4, where
    // swapped arguments would give -pi / 4.
    EXPECT_EQ(callBuiltin<F>("_atan2", F(1), F(-1)), static_cast<float>(std::atan2(1.0, -1.0)));
    EXPECT_EQ(callBuiltin<F>("_pow", F(2), F(10)), 1024.0f);
    EXPECT_EQ(callBuiltin<F>("_pow", F(2), F(-1)), 0.5f);

    // Domain errors give the C library's results, nothing more.
    EXPECT_TRUE(std::isnan(callBuiltin<F>("_sqrt", F(-1))));
    // The logarithm of 0 is minus infinity; isinf accepts either sign.
    EXPECT_TRUE(std::isinf(callBuiltin<F>("_log", F(0))));
    EXPECT_TRUE(std::isnan(callBuiltin<F>("_acos", F(2))));
}

TEST(MathBuiltins, AbsiAndAtof) {
    // INT_MIN has no positive counterpart in 32 bits, so it is expected back as it is.
    const std::pair<I, I> abs[] = {{5, 5}, {-5, 5}, {0, 0}, {INT_MAX, INT_MAX}, {-INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}};
    for (auto [x, expected] : abs) EXPECT_EQ(callBuiltin<I>("_absi", x), expected) << x;

    // Leading spaces are skipped and reading stops at the first character that does not fit, so "
    // -2e3xyz" gives -2000. Text without a number gives 0, and 1e400, too large even for a double,
    // gives infinity.
    const std::pair<const char*, float> texts[] = {
        {"3.5", 3.5f}, {"  -2e3xyz", -2000.0f}, {"abc", 0.0f}, {"", 0.0f}, {"0.1", 0.1f}, {"1e400", INFINITY}};
    for (auto [text, expected] : texts) EXPECT_EQ(callBuiltin<F>("_atof", S(text)), expected) << text;
}

TEST(MathBuiltins, Constants) {
    // Pinned as a number and not compared with the C library's RAND_MAX, which differs between
    // platforms.
    EXPECT_EQ(constantValue<I>("_RAND_MAX"), 32767);
    // The curve test below passes these numbers as plain integers: the interpolation as the second
    // argument of the init functions, the loop mode as the third.
    EXPECT_EQ(constantValue<I>("_INTERP_STEP"), 0);
    EXPECT_EQ(constantValue<I>("_INTERP_LINEAR"), 1);
    EXPECT_EQ(constantValue<I>("_INTERP_SPLINE"), 2);
    EXPECT_EQ(constantValue<I>("_LOOP_LOOPED"), 0);
    EXPECT_EQ(constantValue<I>("_LOOP_CLAMPED"), 1);
    EXPECT_EQ(constantValue<I>("_LOOP_IDENTITY"), 2);
    // Comparing the bit patterns shows that the constants are exactly the floats nearest to pi and
    // e.
    EXPECT_EQ(std::bit_cast<uint32_t>(constantValue<F>("_PI")), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<uint32_t>(constantValue<F>("_EXP")), 0x402DF854u);
}

TEST(MathBuiltins, VectorLengthsAndNormalisation) {
    // 1 + 4 + 4 = 9 with the root 3; the four twos below give 16 and 4. Whole roots allow an exact
    // comparison.
    EXPECT_EQ(callBuiltin<F>("_v3_getlength_squared", vec3(1, 2, 2)), 9.0f);
    EXPECT_EQ(callBuiltin<F>("_v3_getlength", vec3(1, 2, 2)), 3.0f);
    EXPECT_EQ(callBuiltin<F>("_v4_getlength_squared", vec4(1, 1, 1, 1)), 4.0f);
    EXPECT_EQ(callBuiltin<F>("_v4_getlength", vec4(2, 2, 2, 2)), 4.0f);

    // The length is 5, so the elements become 3/5 and 4/5, and they must round to the same floats
    // as the literals.
    expectSame(callBuiltin<vec3>("_v3_normalize", vec3(0, 3, 4)), vec3(0, 0.6f, 0.8f), "v3");
    expectSame(callBuiltin<vec4>("_v4_normalize", vec4(0, 0, 0, -2)), vec4(0, 0, 0, -1), "v4");
    // Below a length of 0.00001 the vector comes back unchanged.
    expectSame(callBuiltin<vec3>("_v3_normalize", vec3(0, 0, 0.000001f)), vec3(0, 0, 0.000001f), "tiny v3");
    // The zero vector falls under the same limit. Dividing it by its length would turn it into
    // NaN.
    expectSame(callBuiltin<vec4>("_v4_normalize", vec4(0, 0, 0, 0)), vec4(0, 0, 0, 0), "zero v4");
}

TEST(MathBuiltins, IdentityAndTranspose) {
    // A default-constructed matrix is the identity. Later tests build on this when they start from
    // a plain mat44 or compare with mat44().
    expectSame(callBuiltin<mat33>("_mat33_identity"), mat33(), "identity33");
    expectSame(callBuiltin<mat44>("_mat44_identity"), mat44(), "identity44");
    const mat33 a = elements<mat33>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    expectSame(callBuiltin<mat33>("_mat33_transpose", a), elements<mat33>({1, 4, 7, 2, 5, 8, 3, 6, 9}), "t33");
    mat44 b;
    // With sixteen different values a misplaced element shows up: t.m[6], row 1 and column 2, must
    // hold b.m[9], which is 9.
    for (int i = 0; i < 16; ++i) b.m[i] = float(i);
    const mat44 t = callBuiltin<mat44>("_mat44_transpose", b);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t.m[4 * r + c], b.m[4 * c + r]);
}

TEST(MathBuiltins, RotationTranslationScale) {
    const float half = std::bit_cast<float>(0x3FC90FDBu);  // pi / 2
    // The arguments are the angle in radians and then the axis. A quarter turn about z takes x to
    // y, so for row points the 1 stands in m[1] and the -1 in m[4].
    const mat44 r = callBuiltin<mat44>("_mat44_rotation", half, F(0), F(0), F(1));
    EXPECT_NEAR(r.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r.m[4], -1.0f, 1e-6f);
    const vec3 p = transform(r, 1, 0, 0);
    // The float nearest to pi / 2 is not quite a right angle, so its cosine is a tiny number and
    // not 0; hence the tolerance.
    EXPECT_NEAR(p.m[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p.m[1], 1.0f, 1e-6f);

    // An axis of length 0 gives no direction to turn about, and the result is the identity.
    expectSame(callBuiltin<mat44>("_mat44_rotation", F(1), F(0), F(0), F(0)), mat44(), "no axis");
    // The axis is normalised first, so (0, 0, 2) must give exactly the matrix of (0, 0, 1).
    expectSame(callBuiltin<mat44>("_mat44_rotation", F(0.7f), F(0), F(0), F(2)),
               callBuiltin<mat44>("_mat44_rotation", F(0.7f), F(0), F(0), F(1)), "axis length");
    // The builtin has to agree with MakeRotation to the last bit, here with an axis that is
    // neither unit length nor along a coordinate.
    mat44 expected;
    expected.MakeRotation(0.7f, 1, 2, 3);
    expectSame(callBuiltin<mat44>("_mat44_rotation", F(0.7f), F(1), F(2), F(3)), expected, "rotation");

    const mat44 t = callBuiltin<mat44>("_mat44_translation", F(1), F(2), F(3));
    expectSame(t, elements<mat44>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}), "translation");
    const mat44 s = callBuiltin<mat44>("_mat44_scale", F(2), F(3), F(4));
    expectSame(s, elements<mat44>({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), "scale");
}

TEST(MathBuiltins, PostAppliesAfterAndPreBefore) {
    mat44 scale2;
    scale2.setScale44(2, 2, 2);
    // m x T: scale first, then move.
    EXPECT_EQ(callBuiltin<mat44>("_mat44_posttranslate", scale2, F(1), F(0), F(0)).m[12], 1.0f);
    // T x m: move first, then scale the moved point.
    EXPECT_EQ(callBuiltin<mat44>("_mat44_pretranslate", scale2, F(1), F(0), F(0)).m[12], 2.0f);

    mat44 move;
    move.MakeTranslation(5, 0, 0);
    // Moved first, then scaled: (1 + 5) * 2 = 12, and 3 and 4 for the other two.
    const vec3 a = transform(callBuiltin<mat44>("_mat44_postscale", move, F(2), F(3), F(4)), 1, 1, 1);
    expectSame(a, vec3(12, 3, 4), "postscale");
    // Scaled first, then moved: 1 * 2 + 5 = 7. The scale does not touch the translation.
    const vec3 b = transform(callBuiltin<mat44>("_mat44_prescale", move, F(2), F(3), F(4)), 1, 1, 1);
    expectSame(b, vec3(7, 3, 4), "prescale");

    const float quarter = std::bit_cast<float>(0x3FC90FDBu);
    // The point moves to (6, 0, 0), and the quarter turn then takes it to (0, 6, 0).
    const vec3 c = transform(callBuiltin<mat44>("_mat44_postrotate", move, quarter, F(0), F(0), F(1)), 1, 0, 0);
    expectNear(c, vec3(0, 6, 0), 1e-5f, "postrotate");
    // Here the turn comes first and gives (0, 1, 0), which then moves to (5, 1, 0).
    const vec3 d = transform(callBuiltin<mat44>("_mat44_prerotate", move, quarter, F(0), F(0), F(1)), 1, 0, 0);
    expectNear(d, vec3(5, 1, 0), 1e-5f, "prerotate");

    mat44 expected = move;
    expected.postRotate(0.3f, 1, 1, 0);
    expectSame(callBuiltin<mat44>("_mat44_postrotate", move, F(0.3f), F(1), F(1), F(0)), expected, "vs BaseMatrix");
}

TEST(MathBuiltins, ProjectionsMatchBaseMatrix) {
    const float quarter = std::bit_cast<float>(0x3FC90FDBu);
    // The arguments are the field of view, the aspect ratio, and the near and far distances. A
    // right angle at near 1 spans tan(45 degrees) = 1 to each side, which is the -1 to 1 frustum
    // of the next line.
    const mat44 persp = callBuiltin<mat44>("_mat44_perspective", quarter, F(1), F(1), F(100));
    const mat44 frustum = callBuiltin<mat44>("_mat44_frustum", F(-1), F(1), F(-1), F(1), F(1), F(100));
    expectNear(persp, frustum, 1e-6f, "perspective vs frustum");
    // Depth runs from 0 to 1. At z = -1 the two terms cancel to 0; at z = -100 they sum to 100,
    // and w, which is -z because of m[11], is 100 too, so the quotient is 1.
    EXPECT_FLOAT_EQ(frustum.m[10], -100.0f / 99.0f);
    EXPECT_FLOAT_EQ(frustum.m[14], -100.0f / 99.0f);
    EXPECT_EQ(frustum.m[11], -1.0f);
    EXPECT_EQ(frustum.m[15], 0.0f);

    // The order is left, right, bottom, top, near, far. The width 4 gives m[0] = 2 / 4 and m[12] =
    // -4 / 4; the depth 2 gives m[10] = m[14] = -1 / 2, so z = -1 maps to 0 and z = -3 to 1.
    const mat44 ortho = callBuiltin<mat44>("_mat44_ortho", F(0), F(4), F(0), F(2), F(1), F(3));
    expectSame(ortho, elements<mat44>({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.5f, 0, -1, -1, -0.5f, 1}), "ortho");
    mat44 expected;
    expected.setOrtho(-3, 5, -1, 7, 0.5f, 40);
    expectSame(callBuiltin<mat44>("_mat44_ortho", F(-3), F(5), F(-1), F(7), F(0.5f), F(40)), expected, "ortho 2");

    // Look-at places the object at the eye with -z towards the target.
    const mat44 look =
        callBuiltin<mat44>("_mat44_lookat", F(0), F(0), F(5), F(0), F(0), F(0), F(0), F(1), F(0));
    // The eye is at (0, 0, 5) and already sees the origin along -z with y up, so no rotation is
    // left. The last row holds the eye itself; a view matrix would hold -5 there.
    expectSame(look, elements<mat44>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}), "lookat");
    // Eye (1, 2, 3), target (-4, 0, 2) and z as the up direction: a slanted view that needs a real
    // rotation.
    expected.MakeLookAt(1, 2, 3, -4, 0, 2, 0, 0, 1);
    expectSame(callBuiltin<mat44>("_mat44_lookat", F(1), F(2), F(3), F(-4), F(0), F(2), F(0), F(0), F(1)), expected,
               "lookat 2");
}

TEST(MathBuiltins, ReflectionAndProjectionOnAPlane) {
    // The plane y = 1: (0, 1, 0, -1).
    const mat44 mirror = callBuiltin<mat44>("_mat44_reflection", F(0), F(1), F(0), F(-1));
    // The distance from y = 3 to the plane is 2, so the image lies at 1 - 2 = -1. In the matrix
    // this is -3 plus the 2 in m[13].
    expectSame(transform(mirror, 2, 3, 4), vec3(2, -1, 4), "reflected point");
    expectSame(mirror, elements<mat44>({1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1}), "reflection");

    const mat44 flat = callBuiltin<mat44>("_mat44_projection", F(0), F(1), F(0), F(0));
    expectSame(transform(flat, 2, 3, 4), vec3(2, 0, 4), "projected point");
    // The d terms stand in the last column.
    const mat44 shifted = callBuiltin<mat44>("_mat44_projection", F(0), F(1), F(0), F(-1));
    // With b = 1 and d = -1 the product -b * d = 1 lands in m[7], while the translation row stays
    // 0. The elements are read directly because transform() ignores the fourth column.
    EXPECT_EQ(shifted.m[7], 1.0f);
    EXPECT_EQ(shifted.m[13], 0.0f);
    EXPECT_EQ(shifted.m[3], 0.0f);
}

TEST(MathBuiltins, InversesAndSingularMatrices) {
    mat44 m;
    // Rotation, scale by 2, 3, 4 and translation give an affine matrix with determinant 24, which
    // both inverse functions can handle.
    m.MakeRotation(0.4f, 1, 2, 3);
    m.postScale(2, 3, 4);
    m.postTranslate(5, -6, 7);
    for (const char* name : {"_mat44_inverse", "_mat44_fastinverse"}) {
        const mat44 inverse = callBuiltin<mat44>(name, m);
        mat44 product;
        // The inverse times the matrix must come out as the identity, up to rounding.
        mat44::multiply44(product, inverse, m);
        expectNear(product, mat44(), 1e-5f, name);
    }
    mat44 expected = m;
    expected.invert44();
    expectSame(callBuiltin<mat44>("_mat44_fastinverse", m), expected, "fast vs BaseMatrix");

    // Singular: the argument comes back unchanged.
    mat44 flat = m;
    // Clears the upper 3x3 part and keeps the translation, so the determinant is 0.
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) flat.m[i] = 0;
    expectSame(callBuiltin<mat44>("_mat44_fastinverse", flat), flat, "fast singular");
    mat44 rank3;
    // Consecutive rows differ by the same (4, 4, 4, 4), so the rows are dependent (the rank is 2)
    // and there is no inverse.
    for (int i = 0; i < 16; ++i) rank3.m[i] = float(i + 1);
    expectSame(callBuiltin<mat44>("_mat44_inverse", rank3), rank3, "gauss-jordan singular");

    // 3x3: a diagonal, a permutation that needs pivoting, a general matrix.
    expectSame(callBuiltin<mat33>("_mat33_inverse", elements<mat33>({2, 0, 0, 0, 4, 0, 0, 0, 8})),
               elements<mat33>({0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}), "diagonal");
    // The first diagonal element is 0, so elimination has to exchange rows before it can divide.
    // Exchanging two rows twice restores them, which makes this matrix its own inverse.
    const mat33 swap = elements<mat33>({0, 1, 0, 1, 0, 0, 0, 0, 1});
    expectSame(callBuiltin<mat33>("_mat33_inverse", swap), swap, "permutation");
    // The determinant is 2 * 11 - 1 * 4 = 18, so the inverse holds fractions that floats cannot
    // represent exactly.
    const mat33 general = elements<mat33>({2, 1, 0, 1, 3, 1, 0, 1, 4});
    const mat33 inverse = callBuiltin<mat33>("_mat33_inverse", general);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            float sum = 0;
            for (int k = 0; k < 3; ++k) sum += general.m[3 * r + k] * inverse.m[3 * k + c];
            EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
        }
    }
    // The second row is twice the first, so the determinant is 0.
    const mat33 singular = elements<mat33>({1, 2, 3, 2, 4, 6, 0, 1, 1});
    expectSame(callBuiltin<mat33>("_mat33_inverse", singular), singular, "3x3 singular");
}

TEST(MathBuiltins, CurveHandles) {
    // Start from empty tables whatever ran before in this process.
    for (I h = 0; h < 8; ++h) {
        // Freeing a slot that holds no curve must do nothing. The handles expected below rely on
        // create giving out the lowest free slot.
        callBuiltin<void>("_dvf_free", h);
        callBuiltin<void>("_dv3f_free", h);
        callBuiltin<void>("_dv4f_free", h);
    }
    const I first = callBuiltin<I>("_dvf_create");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(callBuiltin<I>("_dvf_create"), 1);
    // Handle 1 stays in use, so the next create shows that the gap is filled before the table
    // grows.
    callBuiltin<void>("_dvf_free", I(0));
    EXPECT_EQ(callBuiltin<I>("_dvf_create"), 0);  // the freed slot again
    EXPECT_EQ(callBuiltin<I>("_dv3f_create"), 0);  // each type has its own table

    // A fresh curve is LINEAR and CLAMPED and has no keys.
    EXPECT_EQ(callBuiltin<F>("_dvf_eval", I(0), I(500)), 0.0f);
    // Interpolation 1 and loop mode 1 are linear and clamped. Time 500 is halfway from 0 to 10,
    // hence 5, and time 5000 holds the last key's 10.
    callBuiltin<void>("_dvf_init", I(0), I(1), I(1), IntArray{0, 1000}, FloatArray{0.0f, 10.0f});
    EXPECT_EQ(callBuiltin<F>("_dvf_eval", I(0), I(500)), 5.0f);
    EXPECT_EQ(callBuiltin<F>("_dvf_eval", I(0), I(5000)), 10.0f);
    // Keys go in through insertion: out of order times end up sorted.
    callBuiltin<void>("_dvf_init", I(1), I(2), I(1), IntArray{2000, 0, 1000}, FloatArray{0.0f, 0.0f, 10.0f});
    // In time order the values are 0, 10, 0. A natural cubic spline through them passes 6.875
    // halfway along the first span: the chord gives 5, and the second derivative of -30 at the
    // middle key adds 30 / 16.
    EXPECT_FLOAT_EQ(callBuiltin<F>("_dvf_eval", I(1), I(500)), 6.875f);

    // Mismatched or empty arrays change nothing.
    callBuiltin<void>("_dvf_init", I(0), I(0), I(0), IntArray{0, 1000, 2000}, FloatArray{1.0f, 2.0f});
    callBuiltin<void>("_dvf_init", I(0), I(0), I(0), IntArray{}, FloatArray{});
    // The two refused calls also asked for step interpolation, which would give 0 here. The 5
    // shows that keys and mode both survived.
    EXPECT_EQ(callBuiltin<F>("_dvf_eval", I(0), I(500)), 5.0f);

    // Bad handles: ignored, and eval gives 0 or the zero vector.
    for (I bad : {-1, 2, 99, INT_MIN}) {
        callBuiltin<void>("_dvf_free", bad);
        // An init on a bad handle must not create a curve: the eval that follows gives 0 and not
        // the key's 1.
        callBuiltin<void>("_dvf_init", bad, I(1), I(1), IntArray{0}, FloatArray{1.0f});
        EXPECT_EQ(callBuiltin<F>("_dvf_eval", bad, I(0)), 0.0f);
        expectSame(callBuiltin<vec3>("_dv3f_eval", bad, I(0)), vec3(0, 0, 0), "bad vec3");
        expectSame(callBuiltin<vec4>("_dv4f_eval", bad, I(0)), vec4(0, 0, 0, 0), "bad vec4");
    }

    // Step interpolation with loop mode 2. Time 150 is past the last key, yet the first key's
    // value is expected, so this mode does not clamp.
    callBuiltin<void>("_dv3f_init", I(0), I(0), I(2), IntArray{0, 100}, Vec3Array{vec3(1, 2, 3), vec3(4, 5, 6)});
    expectSame(callBuiltin<vec3>("_dv3f_eval", I(0), I(150)), vec3(1, 2, 3), "vec3 step");
    const I h4 = callBuiltin<I>("_dv4f_create");
    callBuiltin<void>("_dv4f_init", h4, I(1), I(0), IntArray{0, 100},
                      Vec4Array{vec4(0, 0, 0, 0), vec4(10, 20, 30, 40)});
    // The keys span 100, so 150 wraps round to 50, halfway between the two vectors.
    expectSame(callBuiltin<vec4>("_dv4f_eval", h4, I(150)), vec4(5, 10, 15, 20), "vec4 looped");
    callBuiltin<void>("_dv4f_free", h4);
    expectSame(callBuiltin<vec4>("_dv4f_eval", h4, I(150)), vec4(0, 0, 0, 0), "freed vec4");

    // The tables are shared by the whole process, so the curves still alive are given back.
    for (I h : {0, 1}) callBuiltin<void>("_dvf_free", h);
    callBuiltin<void>("_dv3f_free", I(0));
}

}  // namespace

namespace {

TEST(MathBuiltins, BrokenArgumentStacksAreRefused) {
    using namespace vexel::kernel;
    // The function takes an angle and three axis components, so a complete call needs five stack
    // entries with the result slot.
    FunctionCallerBase* rotation = builtin("_mat44_rotation");
    ASSERT_NE(rotation, nullptr);
    ScopedLogCapture log;
    // Nothing pushed at all.
    rotation->call();
    // A result slot and the angle only.
    mat44 result;
    float angle = 1.0f;
    // The stack holds pointers to the caller's variables. Arguments go on from last to first and
    // the result slot goes on top.
    expStackPush(&angle);
    expStackPush(&result);
    rotation->call();
    // Enough entries, one of them null.
    expStackPop(2);
    // A refused call leaves its entries on the stack, so the two from before are popped here and
    // the five from the next attempt after it.
    float x = 0, y = 0;
    // The deepest entry is the last argument, so the null stands in the place of the axis's z.
    expStackPush(nullptr);
    expStackPush(&y);
    expStackPush(&x);
    expStackPush(&angle);
    expStackPush(&result);
    rotation->call();
    expStackPop(5);
    // One log entry naming the function for each of the three refused calls.
    EXPECT_EQ(log.count("_mat44_rotation"), 3);
    expectSame(result, mat44(), "untouched result");
}

}  // namespace
