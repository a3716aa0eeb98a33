/*
 * Pins down the arithmetic and sign conventions of the skeleton math types against values worked
 * out by hand. Rotations are built from an axis and an angle and applied both as quaternions and
 * as matrices, so the two paths check each other. Planes are tested alone first and then as the
 * sides of a box, whose corners are the points where three planes meet. Zero lengths and parallel
 * planes are covered too, because the answer to such input differs from type to type.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "SkTestFixtures.h"
#include "library/pyxcore/skel/SkMath.h"

using sktest::expectQuat;
using sktest::expectVec;

namespace {

// The axis must not be zero, since it is normalised first; it is a by-value copy, so the caller's
// vector stays as it was.
SkQuat axisAngle(SkVec3 axis, float radians) {
    axis.normalize();
    const float s = std::sin(radians / 2.0f);
    return SkQuat(axis.x * s, axis.y * s, axis.z * s, std::cos(radians / 2.0f));
}

}  // namespace

TEST(SkMath, QuarterTurnAboutZRotatesXToMinusY) {
    // Sine and cosine of 45 degrees, the half angle, make a 90 degree turn. That +x lands on -y
    // fixes the sense of rotation: clockwise when seen from +z.
    const SkQuat q(0.0f, 0.0f, 0.7071068f, 0.7071068f);
    SkVec3 v(1.0f, 0.0f, 0.0f);
    v *= q;
    expectVec(v, 0.0f, -1.0f, 0.0f);

    SkVec3 m(1.0f, 0.0f, 0.0f);
    m *= SkMat3(q);
    expectVec(m, 0.0f, -1.0f, 0.0f);
}

// The matrix of a quaternion performs the same rotation as the quaternion,
// rotations compose left to right, and a rotation matrix has determinant 1.
TEST(SkMath, QuaternionMatrixAndCompositionAgree) {
    const SkQuat rotations[] = {
        axisAngle({1, 0, 0}, 0.3f), axisAngle({0, 1, 0}, -1.2f), axisAngle({1, 2, 3}, 2.5f),
        axisAngle({-1, 0.5f, 0.25f}, 3.0f), SkQuat()};
    const SkVec3 vectors[] = {{1, 0, 0}, {0, 1, 0}, {0.5f, -2, 3}, {-7, 0.1f, 0.2f}};
    for (const SkQuat& a : rotations) {
        EXPECT_NEAR(SkMat3(a).det(), 1.0f, 1e-5f);
        for (const SkQuat& b : rotations) {
            for (const SkVec3& v : vectors) {
                SkVec3 byQuat = v;
                byQuat *= a;
                SkVec3 byMatrix = v;
                byMatrix *= SkMat3(a);
                expectVec(byMatrix, byQuat.x, byQuat.y, byQuat.z, 1e-5f);

                SkVec3 stepwise = v;
                stepwise *= a;
                stepwise *= b;
                SkVec3 product = v;
                // The left factor acts first, so a * b must match applying a and then b.
                product *= a * b;
                expectVec(product, stepwise.x, stepwise.y, stepwise.z, 1e-4f);
                // Rotation keeps lengths.
                EXPECT_NEAR(product.length(), v.length(), 1e-4f);
            }
        }
    }
}

TEST(SkMath, InvertUndoesRotationAndHandlesZero) {
    SkQuat q = axisAngle({1, 2, 3}, 0.7f);
    // The squared norm becomes 4. Conjugating alone would leave w = 4 in the product below instead
    // of 1.
    q.x *= 2.0f;  // not unit: invert divides by the squared norm
    q.y *= 2.0f;
    q.z *= 2.0f;
    q.w *= 2.0f;
    SkQuat inverse = q;
    inverse.invert();
    expectQuat(q * inverse, 0, 0, 0, 1);

    SkQuat zero(0, 0, 0, 0);
    // A zero quaternion has no inverse and stays zero instead of turning into NaN.
    zero.invert();
    expectQuat(zero, 0, 0, 0, 0);
}

TEST(SkMath, BlendTakesShortArcAndInterpolates) {
    // Blending towards the negated identity flips to the short arc: weights
    // 0.5 and -0.5 give the identity back.
    SkQuat q;
    q.blend(0.5f, SkQuat(0, 0, 0, -1));
    expectQuat(q, 0, 0, 0, 1, 0.0f);

    struct Case {
        float d;
        float expectedAngle;
    };
    // The target is 1 radian about z, so the angle reached must equal the blend factor: 0.25 gives
    // 0.25 radians.
    const Case cases[] = {{0.0f, 0.0f}, {0.25f, 0.25f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        SkQuat from;
        from.blend(c.d, axisAngle({0, 0, 1}, 1.0f));
        expectQuat(from, 0, 0, std::sin(c.expectedAngle / 2), std::cos(c.expectedAngle / 2));
    }

    SkVec3 v(1, 2, 3);
    // Each component moves a quarter of the way: 1 + 0.25 * 4 = 2 and 3 - 0.25 * 4 = 2.
    v.blend(0.25f, SkVec3(5, 2, -1));
    expectVec(v, 2, 2, 2, 0.0f);
}

TEST(SkMath, VectorOperations) {
    SkVec3 v(3, 0, 4);
    EXPECT_FLOAT_EQ(v.length(), 5.0f);
    // The return value is the length before normalising.
    EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
    expectVec(v, 0.6f, 0.0f, 0.8f);
    EXPECT_FLOAT_EQ(SkVec3(1, 2, 3).dot(SkVec3(4, -5, 6)), 12.0f);
    expectVec(2.0f * SkVec3(1, 2, 3) - SkVec3(1, 1, 1) / 2.0f, 1.5f, 3.5f, 5.5f);

    SkVec3 zero;
    // Unlike a zero quaternion, a zero vector is not caught: the division yields non-finite
    // components, so callers have to rule it out.
    zero.normalize();
    EXPECT_FALSE(std::isfinite(zero.x));
}

TEST(SkMath, PlaneOperations) {
    SkBoxPlane p;
    p.setNormal(SkVec3(0, 2, 0));
    // Until a position is set, even a point far along the normal counts as behind the plane.
    EXPECT_LT(p.eval(SkVec3(0, 1e6f, 0)), 0.0f);
    // The offset comes from the current normal, so the normal has to be set first: -(2 * 3) = -6.
    // At y = 4, eval gives 8 - 6 = 2, in units scaled by the normal's length; dist divides that
    // length out and drops the sign, so y = 1 gives |2 - 6| / 2 = 2.
    p.setPosition(SkVec3(5, 3, 7));
    EXPECT_FLOAT_EQ(p.eval(SkVec3(0, 3, 0)), 0.0f);
    EXPECT_FLOAT_EQ(p.eval(SkVec3(0, 4, 0)), 2.0f);
    EXPECT_FLOAT_EQ(p.dist(SkVec3(0, 1, 0)), 2.0f);
}

TEST(SkMath, BoxCornersIntersectPlanes) {
    SkBox box;
    // Planes come in pairs, lower bound then upper bound for x, y and z, with normals pointing
    // into the box.
    const SkVec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const SkVec3 through[6] = {{-1, 0, 0}, {2, 0, 0}, {0, -3, 0}, {0, 4, 0}, {0, 0, -5}, {0, 0, 6}};
    for (int i = 0; i < 6; ++i) {
        box.plane[i].setNormal(normals[i]);
        box.plane[i].setPosition(through[i]);
    }
    SkVec3 corners[8];
    // The corner index is a bit pattern: 4 selects the upper x plane, 2 the upper y and 1 the
    // upper z. Corner 1 is therefore (-1, -3, 6).
    box.cornerPoints(corners);
    expectVec(corners[0], -1, -3, -5);
    expectVec(corners[1], -1, -3, 6);
    expectVec(corners[2], -1, 4, -5);
    expectVec(corners[7], 2, 4, 6);

    // Parallel planes have no corner: (0, 0, 0).
    box.plane[2].setNormal(normals[0]);
    // Corner 0 needs planes 0, 2 and 4, and two of them now share a normal. The zero result looks
    // just like a real corner at the origin.
    box.cornerPoints(corners);
    expectVec(corners[0], 0, 0, 0, 0.0f);
}
