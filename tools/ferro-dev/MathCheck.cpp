/*
 * Runs the engine's matrix and vector code on small inputs whose answers are known and collects a
 * description of each expectation that does not hold, so an empty list means success. The checks
 * run one after another and none stops the rest. They address matrices by flat index, with the
 * translation in elements 12 to 14, and compare exactly where exact values are expected.
 */
#include "MathCheck.h"

#include <cmath>
#include <numbers>

#include "kernel/math/BaseMatrix.h"

namespace ferrodev {

std::vector<std::string> mathSelfCheck() {
    using namespace vexel::math;
    std::vector<std::string> failed;
    auto check = [&failed](bool ok, const char* what) {
        if (!ok) failed.emplace_back(what);
    };
    auto near = [](float a, float b, float tol) { return std::fabs(a - b) <= tol; };
    constexpr float kPi = std::numbers::pi_v<float>;

    mat44 r;
    r.MakeRotation(kPi / 2, 0, 0, 2);
    // The axis has length 2, so the sines come out as exactly 1 and -1 only when it is normalised
    // first.
    check(r[1] == 1.0f && r[4] == -1.0f, "rotation about a long z axis");
    const vec3 turned = r.transformPoint44(vec3(1, 0, 0));
    check(near(turned[0], 0, 1e-6f) && near(turned[1], 1, 1e-6f), "rotation is counter-clockwise");
    r.MakeRotation(1.0f, 0, 0, 0.000001f);
    check(r.equals44(mat44::identity44()), "rotation about a tiny axis is the identity");

    // M * M^-1 = I for a general affine transform, both inverses.
    mat44 m;
    m.setScale44(2, -0.5f, 3);
    m.postRotate(0.7f, 1, 2, 3);
    m.postTranslate(10, -20, 30);
    for (int full = 0; full < 2; ++full) {
        mat44 inv = m;
        const bool ok = full ? inv.invertFull44() : inv.invert44();
        mat44 both;
        mat44::multiply44(both, m, inv);
        bool identity = ok;
        // Starts from ok, so a refused inversion fails the check whatever the product holds.
        for (int i = 0; i < 16; ++i) identity = identity && near(both[i], mat44::identity44()[i], 1e-4f);
        check(identity, full ? "general inverse gives the identity" : "affine inverse gives the identity");
    }

    // Quarter turn plus translation: the inverse is exactly the rigid one.
    mat44 rigid;
    rigid.fill44(0.0f);
    rigid[1] = 1, rigid[4] = -1, rigid[10] = 1, rigid[12] = 3, rigid[13] = -7, rigid[14] = 12, rigid[15] = 1;
    mat44 rigidInv = rigid;
    // The inverse turn maps (x, y) to (y, -x), so the negated translation (-3, 7, -12) becomes (7,
    // 3, -12).
    check(rigidInv.invert44() && rigidInv[1] == -1.0f && rigidInv[4] == 1.0f && rigidInv[12] == 7.0f &&
              rigidInv[13] == 3.0f && rigidInv[14] == -12.0f,
          "rigid inverse is exact");

    mat44 flat;
    flat.setScale44(1, 0, 1);
    const mat44 flatCopy = flat;
    // The zero y scale makes the determinant 0, and a failed call must leave its operand as it
    // was.
    check(!flat.invert44() && flat.equals44(flatCopy), "singular matrix is refused and kept");

    mat44 p;
    p.setOrtho(-1, 1, -1, 1, 0, 1);
    check(near(p.transformPoint44(vec3(0, 0, 0))[2], 0, 1e-6f) &&
              near(p.transformPoint44(vec3(0, 0, -1))[2], 1, 1e-6f),
          "orthographic depth 0..1");
    p.setPerspective(1.0f, 1.5f, 0.5f, 200.0f);
    check(near(p.transformPoint44(vec3(0, 0, -0.5f))[2], 0, 1e-5f) &&
              near(p.transformPoint44(vec3(0, 0, -200.0f))[2], 1, 1e-5f),
          "perspective depth 0..1");

    mat44 w0;
    w0[3] = 1.0f;  // w = x + 1
    const vec3 origin = w0.transformPoint44(vec3(-1, 5, 5));
    check(origin[0] == 0 && origin[1] == 0 && origin[2] == 0, "w = 0 gives the origin");

    vec3 tiny(0, 0, 0.000001f);
    check(tiny.Normalize() == 0.0f && tiny[2] == 0.000001f, "tiny vector is not normalised");
    return failed;
}

}  // namespace ferrodev
