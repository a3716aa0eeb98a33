#include "kernel/math/BaseMatrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace vexel::math;

constexpr float kPi = std::numbers::pi_v<float>;

// Reference product straight from the definition: (a*b)(i,j) = sum_k a(i,k) b(k,j).
mat44 referenceProduct(const mat44& a, const mat44& b) {
    mat44 r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float s = a[i] * b[4 * j];
            for (int k = 1; k < 4; ++k) s = s + a[i + 4 * k] * b[k + 4 * j];
            r[i + 4 * j] = s;
        }
    }
    return r;
}

// Scalar inverses written straight from their element formulas. The
// library's vectorised versions must match them bit for bit.
bool referenceInvert44(mat44& m) {
    const float* a = m.m;
    const float det = (a[0] * a[5] * a[10] + a[1] * a[6] * a[8] + a[2] * a[4] * a[9]) +
                      (-(a[2] * a[5] * a[8]) - a[1] * a[4] * a[10] - a[0] * a[6] * a[9]);
    if (det * det < 1e-25f) return false;
    const float inv = 1.0f / det;
    mat44 r;
    r[0] = (a[5] * a[10] - a[9] * a[6]) * inv;
    r[1] = (a[9] * a[2] - a[1] * a[10]) * inv;
    r[2] = (a[1] * a[6] - a[5] * a[2]) * inv;
    r[4] = (a[8] * a[6] - a[4] * a[10]) * inv;
    r[5] = (a[0] * a[10] - a[8] * a[2]) * inv;
    r[6] = (a[4] * a[2] - a[0] * a[6]) * inv;
    r[8] = (a[4] * a[9] - a[8] * a[5]) * inv;
    r[9] = (a[8] * a[1] - a[0] * a[9]) * inv;
    r[10] = (a[0] * a[5] - a[4] * a[1]) * inv;
    for (int i = 0; i < 3; ++i) r[12 + i] = -(a[12] * r[i] + a[13] * r[4 + i] + a[14] * r[8 + i]);
    r[3] = r[7] = r[11] = 0.0f;
    r[15] = 1.0f;
    m = r;
    return true;
}

bool referenceInvertFull44(mat44& m) {
    float w[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            w[r][c] = m[r + 4 * c];
            w[r][c + 4] = r == c ? 1.0f : 0.0f;
        }
    }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(w[r][c]) > std::fabs(w[p][c])) p = r;
        }
        const float pivot = w[p][c];
        if (pivot == 0.0f) return false;
        for (int k = 0; k < 8; ++k) std::swap(w[p][k], w[c][k]);
        for (int k = 0; k < 8; ++k) w[c][k] = w[c][k] / pivot;
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const float f = w[r][c];
            for (int k = 0; k < 8; ++k) w[r][k] = w[r][k] - f * w[c][k];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m[r + 4 * c] = w[r][c + 4];
    }
    return true;
}

bool sameBits(const mat44& a, const mat44& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

void expectNear(const mat44& a, const mat44& b, float tol, const char* what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], tol) << what << " element " << i;
}

void expectNear(const vec3& v, float x, float y, float z, float tol) {
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

// Random affine matrices: rotation about a random axis, non-uniform scale
// (0.25..4, either sign) and a translation, composed in a random order.
std::vector<mat44> randomAffine(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.25f, 4.0f);
    std::vector<mat44> out;
    while (static_cast<int>(out.size()) < count) {
        mat44 m;
        m.postScale(scale(rng) * (unit(rng) < 0 ? -1.0f : 1.0f), scale(rng), scale(rng));
        m.postRotate(unit(rng) * kPi, unit(rng), unit(rng), unit(rng));
        m.postTranslate(unit(rng) * 100.0f, unit(rng) * 100.0f, unit(rng) * 100.0f);
        if (unit(rng) < 0) m.preRotate(unit(rng) * kPi, unit(rng), unit(rng), unit(rng));
        out.push_back(m);
    }
    return out;
}

TEST(BaseMatrix, StorageAndDefaults) {
    mat44 m;
    mat33 m3;
    mat22 m2;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m3[i], (i % 4 == 0) ? 1.0f : 0.0f) << i;
    EXPECT_EQ(m2[0], 1.0f);
    EXPECT_EQ(m2[1], 0.0f);
    EXPECT_EQ(m2[3], 1.0f);
    EXPECT_EQ(vec3()[0], 1.0f);
    EXPECT_EQ(vec4()[0], 1.0f);
    EXPECT_EQ(ivec3()[0], 1);
    EXPECT_TRUE(m.equals44(mat44::identity44()));
    EXPECT_EQ(&mat44::identity44(), &mat44::identity44());

    const vec4 v(1.0f, 2.0f, 3.0f, 4.0f);
    EXPECT_EQ(v[3], 4.0f);
    const ivec4 iv(1, -2, 3, -4);
    EXPECT_EQ(iv[1], -2);

    m.MakeTranslation(5.0f, 6.0f, 7.0f);
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[13], 6.0f);
    EXPECT_EQ(m[14], 7.0f);
    EXPECT_EQ(m[15], 1.0f);
    m.transpose44();
    EXPECT_EQ(m[3], 5.0f);
    EXPECT_EQ(m[7], 6.0f);
    EXPECT_EQ(m[11], 7.0f);
    EXPECT_FALSE(m.equals44(mat44::identity44()));
    m.fill44(2.5f);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], 2.5f);
    mat44 c;
    c.copy44(m);
    EXPECT_TRUE(c.equals44(m));
    m.setScale44(2.0f, 3.0f, 4.0f);
    for (int i = 0; i < 16; ++i) {
        const float want = i == 0 ? 2.0f : i == 5 ? 3.0f : i == 10 ? 4.0f : i == 15 ? 1.0f : 0.0f;
        EXPECT_EQ(m[i], want) << i;
    }
}

TEST(BaseMatrix, MultiplyMatchesDefinitionBitForBitAndAllowsAliasing) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    for (int round = 0; round < 50; ++round) {
        mat44 a, b;
        for (int i = 0; i < 16; ++i) a[i] = d(rng), b[i] = d(rng);
        const mat44 want = referenceProduct(a, b);
        mat44 out;
        mat44::multiply44(out, a, b);
        EXPECT_TRUE(sameBits(out, want)) << "round " << round;

        mat44 post = b;
        post.postMultiply(a);  // a * b
        EXPECT_TRUE(sameBits(post, want));
        mat44 pre = a;
        pre.preMultiply(b);  // a * b
        EXPECT_TRUE(sameBits(pre, want));

        // transformVec4 is the same sums with a one-column right side.
        vec4 v(d(rng), d(rng), d(rng), d(rng));
        mat44 vm;
        vm.fill44(0.0f);
        for (int i = 0; i < 4; ++i) vm[i] = v[i];
        const mat44 col = referenceProduct(a, vm);
        const vec4 tv = a.transformVec4(v);
        EXPECT_EQ(std::memcmp(tv.m, col.m, sizeof(tv.m)), 0);
    }
}

struct RotationCase {
    const char* name;
    float angle, x, y, z;
    vec3 point;     // transformed by the rotation ...
    vec3 expected;  // ... gives this
};

TEST(BaseMatrix, RotationCases) {
    const RotationCase cases[] = {
        {"z quarter turn", kPi / 2, 0, 0, 1, {1, 0, 0}, {0, 1, 0}},
        {"long z axis", kPi / 2, 0, 0, 2, {1, 0, 0}, {0, 1, 0}},
        {"x quarter turn", kPi / 2, 1, 0, 0, {0, 1, 0}, {0, 0, 1}},
        {"y quarter turn", kPi / 2, 0, 1, 0, {0, 0, 1}, {1, 0, 0}},
        {"negative angle", -kPi / 2, 0, 0, 1, {1, 0, 0}, {0, -1, 0}},
        {"diagonal third", 2 * kPi / 3, 1, 1, 1, {1, 0, 0}, {0, 1, 0}},
        {"tiny axis", 1.0f, 0, 0, 0.000001f, {1, 2, 3}, {1, 2, 3}},
        {"zero axis", 2.0f, 0, 0, 0, {1, 2, 3}, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mat44 m;
        m.fill44(9.0f);
        m.MakeRotation(c.angle, c.x, c.y, c.z);
        expectNear(m.transformPoint44(c.point), c.expected[0], c.expected[1], c.expected[2], 1e-6f);
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);

        mat33 r;
        r.MakeRotation(c.angle, c.x, c.y, c.z);
        const int map[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
        for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], m[map[i]]) << i;
        const vec3 p = r.transformVec3(c.point);
        expectNear(p, c.expected[0], c.expected[1], c.expected[2], 1e-6f);
    }

    mat44 longAxis, unitAxis;
    longAxis.MakeRotation(kPi / 2, 0, 0, 2);
    unitAxis.MakeRotation(kPi / 2, 0, 0, 1);
    EXPECT_EQ(longAxis[1], 1.0f);
    EXPECT_EQ(longAxis[4], -1.0f);
    EXPECT_TRUE(longAxis.equals44(unitAxis));
    mat44 tiny;
    tiny.MakeRotation(3.0f, 0.000009f, 0, 0);
    EXPECT_TRUE(tiny.equals44(mat44::identity44()));
}

TEST(BaseMatrix, PostAndPreTranslateOrder) {
    // post: rotate first, then move by (1, 0, 0).
    mat44 post;
    post.MakeRotation(kPi / 2, 0, 0, 1);
    post.postTranslate(1, 0, 0);
    expectNear(post.transformPoint44(vec3(1, 0, 0)), 1, 1, 0, 1e-6f);
    // pre: move by (1, 0, 0) first, then rotate (the offset turns to +y).
    mat44 pre;
    pre.MakeRotation(kPi / 2, 0, 0, 1);
    pre.preTranslate(1, 0, 0);
    expectNear(pre.transformPoint44(vec3(1, 0, 0)), 0, 2, 0, 1e-6f);

    mat44 scaled;
    scaled.MakeTranslation(1, 2, 3);
    scaled.postScale(2, 3, 4);  // translate, then scale
    expectNear(scaled.transformPoint44(vec3(0, 0, 0)), 2, 6, 12, 0);
}

TEST(BaseMatrix, AffineInverseOfRandomMatricesGivesIdentity) {
    for (const mat44& m : randomAffine(11, 200)) {
        mat44 inv = m;
        ASSERT_TRUE(inv.invert44());
        mat44 both;
        mat44::multiply44(both, m, inv);
        expectNear(both, mat44::identity44(), 2e-4f, "M * M^-1");
        mat44::multiply44(both, inv, m);
        expectNear(both, mat44::identity44(), 2e-4f, "M^-1 * M");
        EXPECT_EQ(inv[3], 0.0f);
        EXPECT_EQ(inv[7], 0.0f);
        EXPECT_EQ(inv[11], 0.0f);
        EXPECT_EQ(inv[15], 1.0f);

        // The general inverse agrees.
        mat44 full = m;
        ASSERT_TRUE(full.invertFull44());
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(full[i], inv[i], 1e-4f * (1.0f + std::fabs(inv[i]))) << i;
        }
    }
}

TEST(BaseMatrix, InversesMatchTheirElementFormulasBitForBit) {
    std::vector<mat44> cases = randomAffine(5, 300);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-8.0f, 8.0f);
    for (int k = 0; k < 300; ++k) {
        mat44 r;
        for (int i = 0; i < 16; ++i) r[i] = d(rng);
        if (k % 3 == 0) r[(k / 3) % 16] = 0.0f;  // ties and zero pivots on the way
        cases.push_back(r);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        mat44 ours = cases[k], ref = cases[k];
        const bool a = ours.invert44(), b = referenceInvert44(ref);
        ASSERT_EQ(a, b) << k;
        EXPECT_TRUE(sameBits(ours, ref)) << "affine " << k;
        ours = cases[k];
        ref = cases[k];
        ASSERT_EQ(ours.invertFull44(), referenceInvertFull44(ref)) << k;
        EXPECT_TRUE(sameBits(ours, ref)) << "full " << k;
    }
}

TEST(BaseMatrix, RigidInverseIsExact) {
    // Rotations whose elements are exactly 0 and +-1 (quarter turns and axis
    // swaps) with integral translations: the inverse is exactly
    // (R^T, -R^T t), with no rounding anywhere.
    const float rotations[][9] = {
        {0, 1, 0, -1, 0, 0, 0, 0, 1},   // quarter turn about z
        {1, 0, 0, 0, 0, 1, 0, -1, 0},   // quarter turn about x
        {-1, 0, 0, 0, -1, 0, 0, 0, 1},  // half turn about z
        {0, 0, 1, 1, 0, 0, 0, 1, 0},    // axis cycle x->y->z
    };
    const float translations[][3] = {{0, 0, 0}, {3, -7, 12}, {-1024, 5, 0.5f}};
    for (const auto& r : rotations) {
        for (const auto& t : translations) {
            mat44 m;
            for (int c = 0; c < 3; ++c) {
                for (int row = 0; row < 3; ++row) m[row + 4 * c] = r[row + 3 * c];
            }
            m[12] = t[0], m[13] = t[1], m[14] = t[2];
            mat44 want;
            for (int c = 0; c < 3; ++c) {
                for (int row = 0; row < 3; ++row) want[row + 4 * c] = r[c + 3 * row];
            }
            for (int row = 0; row < 3; ++row) {
                float s = 0.0f;
                for (int k = 0; k < 3; ++k) s -= want[row + 4 * k] * t[k];
                want[12 + row] = s + 0.0f;  // no -0 in the expectation
            }
            mat44 inv = m;
            ASSERT_TRUE(inv.invert44());
            for (int i = 0; i < 16; ++i) EXPECT_EQ(inv[i] + 0.0f, want[i]) << i;
        }
    }

    // Built from MakeRotation: the inverse is the transpose to float precision.
    mat44 m;
    m.MakeRotation(0.7f, 1, 2, 3);
    m.postTranslate(4, 5, 6);
    mat44 inv = m;
    ASSERT_TRUE(inv.invert44());
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) EXPECT_NEAR(inv[row + 4 * c], m[c + 4 * row], 1e-6f);
    }
    expectNear(inv.transformPoint44(vec3(4, 5, 6)), 0, 0, 0, 1e-5f);
}

TEST(BaseMatrix, SingularMatricesAreRefusedAndLeftUnchanged) {
    struct Case {
        const char* name;
        mat44 m;
    };
    std::vector<Case> cases;
    mat44 flatZ;
    flatZ.setScale44(1, 1, 0);
    flatZ.postRotate(0.3f, 0, 1, 0);
    flatZ.postTranslate(1, 2, 3);
    cases.push_back({"zero scale on z", flatZ});
    mat44 tiny;
    tiny.setScale44(1e-5f, 1e-5f, 1e-5f);  // det^2 = 1e-30
    tiny.postTranslate(1, 2, 3);
    cases.push_back({"tiny scale", tiny});
    mat44 zero;
    zero.fill44(0.0f);
    cases.push_back({"all zero", zero});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mat44 m = c.m;
        EXPECT_FALSE(m.invert44());
        EXPECT_TRUE(sameBits(m, c.m));
    }

    // Gauss-Jordan fails only on an exactly zero pivot, and then must not
    // leave a half-reduced matrix behind.
    mat44 rankThree;
    for (int i = 0; i < 16; ++i) rankThree[i] = static_cast<float>(i + 1);  // columns in arithmetic progression
    const mat44 fullCases[] = {zero, rankThree, flatZ};
    for (const mat44& original : fullCases) {
        mat44 m = original;
        EXPECT_FALSE(m.invertFull44());
        EXPECT_TRUE(sameBits(m, original));
    }
}

// The out-of-place form writes only out, and only on success; its result is
// the in-place one bit for bit. Cases: random affine and general matrices,
// uniform scales on both sides of the singularity threshold (det^2 = 1e-25
// at a scale of about 6.8e-5), and non-finite values in the last column,
// which must not reach the result's 0, 0, 0, 1.
TEST(BaseMatrix, OutOfPlaceAffineInverseWritesOnlyOutAndOnlyOnSuccess) {
    std::vector<mat44> cases = randomAffine(23, 200);
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> d(-8.0f, 8.0f);
    for (int k = 0; k < 100; ++k) {
        mat44 r;
        for (int i = 0; i < 16; ++i) r[i] = d(rng);
        cases.push_back(r);
    }
    for (const float scale : {1e-5f, 6e-5f, 6.7e-5f, 6.9e-5f, 8e-5f, 1e-3f}) {
        mat44 s;
        s.setScale44(scale, -scale, scale);
        s.postRotate(0.4f, 1, 1, 0);
        s.postTranslate(5, -6, 7);
        cases.push_back(s);
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {inf, -inf, nan}) {
        mat44 m = cases[0];
        m[3] = m[7] = m[11] = m[15] = bad;
        cases.push_back(m);
    }

    int refused = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        const mat44 a = cases[k];
        mat44 ref = a;
        const bool want = referenceInvert44(ref);
        refused += !want;
        mat44 out;
        out.fill44(-3.5f);
        const mat44 before = out;
        ASSERT_EQ(mat44::invert44(out, a), want);
        EXPECT_TRUE(sameBits(a, cases[k]));  // the source is only read
        EXPECT_TRUE(sameBits(out, want ? ref : before));
        mat44 inPlace = a;
        ASSERT_EQ(inPlace.invert44(), want);
        EXPECT_TRUE(sameBits(inPlace, want ? ref : a));
    }
    EXPECT_EQ(refused, 3);  // the scales 1e-5, 6e-5 and 6.7e-5

    // A non-finite translation spoils the translation row but still not the
    // last column.
    mat44 m = cases[0];
    m[12] = nan;
    m[13] = inf;
    mat44 out;
    ASSERT_TRUE(mat44::invert44(out, m));
    EXPECT_TRUE(std::isnan(out[12]) && std::isnan(out[13]) && std::isnan(out[14]));
    for (const int i : {3, 7, 11}) EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), 0u) << i;
    EXPECT_EQ(out[15], 1.0f);
}

// The singular test at its exact edge: determinants a few floats either
// side of sqrt(1e-25), of both signs, from a diagonal term (det on the
// positive side of the formula) and from a swap of two axes (det on the
// negative side). Refused exactly where the squared determinant is below
// 1e-25, as the reference decides it.
TEST(BaseMatrix, AffineInverseRefusesExactlyBelowTheSquaredThreshold) {
    const float edge = std::sqrt(1e-25f);
    int refused = 0, accepted = 0;
    for (const bool swapAxes : {false, true}) {
        for (const float sign : {1.0f, -1.0f}) {
            float s = edge;
            for (int k = 0; k < 3; ++k) s = std::nextafter(s, 0.0f);
            for (int k = 0; k < 7; ++k, s = std::nextafter(s, 1.0f)) {
                SCOPED_TRACE(testing::Message() << "swap " << swapAxes << " det " << sign * s);
                mat44 a;
                a.setScale44(sign * s, 1.0f, 1.0f);
                if (swapAxes) std::swap(a[0], a[1]), std::swap(a[4], a[5]);
                a[12] = 3.0f, a[13] = -4.0f, a[14] = 0.5f;
                mat44 ref = a;
                const bool want = referenceInvert44(ref);
                (want ? accepted : refused) += 1;
                mat44 out;
                out.fill44(7.0f);
                const mat44 before = out;
                ASSERT_EQ(mat44::invert44(out, a), want);
                EXPECT_TRUE(sameBits(out, want ? ref : before));
            }
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

// Infinite and NaN elements in the 3x3 part: a NaN determinant is not
// refused (its square compares false), an infinite one gives a zero scale.
// Whatever comes out is what the formulas give: the same bits, or NaN
// where they give NaN. Lane 3 must still read 0, 0, 0, 1.
TEST(BaseMatrix, AffineInverseOfNonFiniteMatricesFollowsTheFormulas) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    mat44 base;
    base.MakeRotation(0.6f, 1, -2, 3);
    base.postScale(2.0f, 0.5f, -3.0f);
    base.postTranslate(4, 5, -6);
    std::vector<mat44> cases;
    for (const float bad : {inf, -inf, nan, 3e38f}) {
        for (const int at : {0, 5, 9, 2}) {
            mat44 m = base;
            m[at] = bad;
            cases.push_back(m);
        }
        mat44 diagonal;  // det = bad^3: overflows to infinity or stays NaN
        diagonal.setScale44(bad, bad, bad);
        cases.push_back(diagonal);
    }
    int refusedCount = 0;
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        mat44 ref = cases[k];
        const bool want = referenceInvert44(ref);
        refusedCount += !want;
        mat44 out;
        ASSERT_EQ(mat44::invert44(out, cases[k]), want);
        if (!want) continue;
        for (int i = 0; i < 16; ++i) {
            if (std::isnan(ref[i])) {
                EXPECT_TRUE(std::isnan(out[i])) << i;
            } else {
                EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(ref[i])) << i;
            }
        }
        for (const int i : {3, 7, 11}) EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), 0u) << i;
        EXPECT_EQ(out[15], 1.0f);
    }
    EXPECT_EQ(refusedCount, 0);
}

TEST(BaseMatrix, GeneralInverseHandlesProjectionsAndPivoting) {
    std::vector<mat44> cases;
    mat44 p;
    p.setPerspective(1.0f, 1.5f, 0.5f, 300.0f);
    cases.push_back(p);
    p.setFrustum(-1, 3, -2, 1, 1, 10);
    cases.push_back(p);
    p.setOrtho(-4, 2, -1, 5, -3, 30);
    cases.push_back(p);
    mat44 swap;  // zero on the diagonal: needs row exchanges
    swap.fill44(0.0f);
    swap[1] = 2, swap[4] = 3, swap[11] = 4, swap[14] = 5, swap[3] = 1, swap[15] = 0.5f;
    cases.push_back(swap);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-5.0f, 5.0f);
    for (int k = 0; k < 50; ++k) {
        mat44 r;
        for (int i = 0; i < 16; ++i) r[i] = d(rng);
        cases.push_back(r);
    }
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        mat44 inv = cases[k];
        ASSERT_TRUE(inv.invertFull44());
        mat44 both;
        mat44::multiply44(both, cases[k], inv);
        // Random matrices may be badly conditioned; the bound is loose but
        // still catches a wrong row order or a missed swap.
        expectNear(both, mat44::identity44(), k < 4 ? 1e-5f : 5e-3f, "M * M^-1");
    }
}

TEST(BaseMatrix, ProjectionsMapDepthToZeroOne) {
    mat44 ortho;
    ortho.setOrtho(-1, 1, -1, 1, 0, 1);
    EXPECT_FLOAT_EQ(ortho.transformPoint44(vec3(0, 0, 0))[2], 0.0f);
    EXPECT_FLOAT_EQ(ortho.transformPoint44(vec3(0, 0, -1))[2], 1.0f);
    ortho.setOrtho(-2, 6, -1, 3, 1, 11);
    expectNear(ortho.transformPoint44(vec3(-2, -1, -1)), -1, -1, 0, 1e-6f);
    expectNear(ortho.transformPoint44(vec3(6, 3, -11)), 1, 1, 1, 1e-6f);

    struct Case {
        float fov, aspect, n, f;
    };
    const Case cases[] = {{kPi / 2, 1.0f, 1.0f, 100.0f}, {1.0f, 16.0f / 9.0f, 0.1f, 5000.0f},
                          {0.3f, 0.75f, 2.0f, 3.0f}};
    for (const auto& c : cases) {
        mat44 m;
        m.setPerspective(c.fov, c.aspect, c.n, c.f);
        EXPECT_EQ(m[11], -1.0f);
        EXPECT_EQ(m[15], 0.0f);
        const float top = std::tan(c.fov / 2) * c.n;
        // Near plane corners to (+-1, +-1, 0), far plane centre to depth 1.
        expectNear(m.transformPoint44(vec3(top * c.aspect, top, -c.n)), 1, 1, 0, 1e-5f);
        expectNear(m.transformPoint44(vec3(-top * c.aspect, -top, -c.n)), -1, -1, 0, 1e-5f);
        EXPECT_NEAR(m.transformPoint44(vec3(0, 0, -c.f))[2], 1.0f, 1e-5f);
        const float mid = m.transformPoint44(vec3(0, 0, -(c.n + c.f) / 2))[2];
        EXPECT_GT(mid, 0.0f);
        EXPECT_LT(mid, 1.0f);
    }

    mat44 frustum;  // off-centre
    frustum.setFrustum(-1, 3, -2, 1, 1, 10);
    expectNear(frustum.transformPoint44(vec3(3, 1, -1)), 1, 1, 0, 1e-6f);
    expectNear(frustum.transformPoint44(vec3(-10, -20, -10)), -1, -1, 1, 1e-5f);
}

TEST(BaseMatrix, TransformPointWithZeroWGivesOrigin) {
    mat44 m;
    m.MakeTranslation(5, 6, 7);
    m[3] = 1.0f;  // w = x + 1
    m[15] = 1.0f;
    const vec3 p = m.transformPoint44(vec3(-1, 4, 9));
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(p[2], 0.0f);
    expectNear(m.transformPoint44(vec3(1, 0, 0)), 3, 3, 3.5f, 0);
}

TEST(BaseMatrix, LookAtPlacesTheCamera) {
    mat44 cam;
    cam.MakeLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
    expectNear(cam, [] {
        mat44 t;
        t.MakeTranslation(0, 0, 5);
        return t;
    }(), 0, "on the z axis");

    cam.MakeLookAt(3, 4, 5, 1, 1, 1, 0, 0, 1);
    // The camera looks along its -z: that point is the centre at the
    // eye-to-centre distance.
    const float dist = std::sqrt(4.0f + 9.0f + 16.0f);
    expectNear(cam.transformPoint44(vec3(0, 0, -dist)), 1, 1, 1, 1e-5f);
    // Its x axis is horizontal and its y axis points up-ish; axes orthonormal.
    EXPECT_NEAR(cam[2], 0.0f, 1e-6f);
    EXPECT_GT(cam[6], 0.0f);
    const vec3 x(cam[0], cam[1], cam[2]), y(cam[4], cam[5], cam[6]), z(cam[8], cam[9], cam[10]);
    EXPECT_NEAR(x.dot3(y), 0.0f, 1e-6f);
    EXPECT_NEAR(y.dot3(z), 0.0f, 1e-6f);
    EXPECT_NEAR(x.lengthSquared3(), 1.0f, 1e-6f);
    EXPECT_NEAR(y.lengthSquared3(), 1.0f, 1e-6f);
    // The view matrix is its inverse.
    mat44 view = cam;
    ASSERT_TRUE(view.invert44());
    expectNear(view.transformPoint44(vec3(1, 1, 1)), 0, 0, -dist, 1e-5f);

    // Up parallel to the view direction: x and y stay zero, no NaN.
    cam.MakeLookAt(0, 0, 5, 0, 0, 0, 0, 0, 1);
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(std::isnan(cam[i])) << i;
    EXPECT_EQ(cam[10], 1.0f);
}

TEST(BaseMatrix, VectorOperations) {
    const vec3 a(1, 2, 3), b(4, 5, 6);
    EXPECT_EQ(a.dot3(b), 32.0f);
    const vec3 c = vec3::Cross(a, b);
    expectNear(c, -3, 6, -3, 0);
    expectNear(vec3::Cross(vec3(1, 0, 0), vec3(0, 1, 0)), 0, 0, 1, 0);  // right-handed
    expectNear(a.add3(b), 5, 7, 9, 0);
    expectNear(a.sub3(b), -3, -3, -3, 0);
    vec3 v = a;
    v.addInPlace3(b);
    v.mulScalar3(2);
    expectNear(v, 10, 14, 18, 0);
    v.divInt3(4);
    expectNear(v, 2.5f, 3.5f, 4.5f, 0);
    expectNear(a.scaled3(-1), -1, -2, -3, 0);
    expectNear(a.divScalar3(2), 0.5f, 1, 1.5f, 0);
    const vec3 inf = a.divScalar3(0);
    EXPECT_TRUE(std::isinf(inf[0]));
    const vec4 v4 = vec4(1, 2, 3, 4).mulScalar4(0.5f);
    EXPECT_EQ(v4[3], 2.0f);

    // Component division with the divisor being the vector itself.
    v = vec3(2, -4, 8);
    v.divComponents3(v);
    expectNear(v, 1, 1, 1, 0);
    vec4 w(2, 4, 6, 8);
    w.divComponents4(vec4(2, 2, 3, 4));
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[3], 2.0f);
    w.divComponents4(w);
    EXPECT_EQ(w[2], 1.0f);
    EXPECT_EQ(vec2(3, 4).lengthSquared2(), 25.0f);

    v = vec3(3, 4, 0);
    v.setLength3(10);
    expectNear(v, 6, 8, 0, 1e-6f);
}

TEST(BaseMatrix, NormalizeGuardsTinyVectors) {
    struct Case {
        vec3 v;
        float length;
        vec3 after;
    };
    const Case cases[] = {
        {{3, 4, 0}, 5, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 2, {0, 0, -1}},
        {{0, 0, 0.000001f}, 0, {0, 0, 0.000001f}},
        {{0, 0, 0}, 0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        vec3 v = c.v;
        EXPECT_FLOAT_EQ(v.Normalize(), c.length);
        expectNear(v, c.after[0], c.after[1], c.after[2], 1e-7f);
    }
    vec2 v2(0, -3);
    EXPECT_EQ(v2.Normalize(), 3.0f);
    EXPECT_EQ(v2[1], -1.0f);
    vec2 tiny(0.000001f, 0);
    EXPECT_EQ(tiny.Normalize(), 0.0f);
    EXPECT_EQ(tiny[0], 0.000001f);
}

}  // namespace
