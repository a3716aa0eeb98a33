/*
 * Arithmetic for vectors, quaternions, 3x3 matrices and boxes made of planes. Rotating a vector by
 * a quaternion and by the matrix that setRotation builds from it gives the same result for a unit
 * quaternion, so the sign conventions of the two must be changed together.
 */
#include "library/pyxcore/skel/SkMath.h"

#include <cmath>

// The matrix is stored by columns: e[0], e[1], e[2] is the image of the x axis. The copies are
// needed because x and y are overwritten while still in use.
SkVec3& SkVec3::operator*=(const SkMat3& m) {
    const float vx = x, vy = y, vz = z;
    x = m.e[0] * vx + m.e[3] * vy + m.e[6] * vz;
    y = m.e[1] * vx + m.e[4] * vy + m.e[7] * vz;
    z = m.e[2] * vx + m.e[5] * vy + m.e[8] * vz;
    return *this;
}

// Computes conjugate(q) * v * q, the reverse of the common q * v * conjugate(q). With q = (0.7071,
// 0, 0, 0.7071), the vector (0, 0, 1) becomes (0, 1, 0). A q that is not of unit length also
// scales the vector.
SkVec3& SkVec3::operator*=(const SkQuat& q) {
    SkQuat t(-q.x, -q.y, -q.z, q.w);
    t *= *this;
    t *= q;
    x = t.x;
    y = t.y;
    z = t.z;
    return *this;
}

float SkVec3::length() const { return std::sqrt(x * x + y * y + z * z); }

// Returns the length from before the scaling. The vector must not be zero, as 0 / 0 gives NaN.
float SkVec3::normalize() {
    const float len = length();
    x /= len;
    y /= len;
    z /= len;
    return len;
}

void SkVec3::blend(float d, const SkVec3& w) {
    x += d * (w.x - x);
    y += d * (w.y - y);
    z += d * (w.z - z);
}

SkQuat& SkQuat::operator*=(const SkQuat& q) {
    const float qx = x, qy = y, qz = z, qw = w;
    x = qw * q.x + qx * q.w + qy * q.z - qz * q.y;
    y = qw * q.y - qx * q.z + qy * q.w + qz * q.x;
    z = qw * q.z + qx * q.y - qy * q.x + qz * q.w;
    w = qw * q.w - qx * q.x - qy * q.y - qz * q.z;
    return *this;
}

// The product with v taken as a quaternion whose w is 0, so the terms with that w are left out.
SkQuat& SkQuat::operator*=(const SkVec3& v) {
    const float qx = x, qy = y, qz = z, qw = w;
    x = qw * v.x + qy * v.z - qz * v.y;
    y = qw * v.y - qx * v.z + qz * v.x;
    z = qw * v.z + qx * v.y - qy * v.x;
    w = -(qx * v.x + qy * v.y + qz * v.z);
    return *this;
}

// Spherical interpolation from this (d = 0) to q (d = 1). Halfway from (0, 0, 0, 1) to (0.7071, 0,
// 0, 0.7071), theta is 45 degrees and both weights are 0.5412, giving (0.3827, 0, 0, 0.9239).
void SkQuat::blend(float d, const SkQuat& q) {
    float norm = x * q.x + y * q.y + z * q.z + w * q.w;
    bool flip = false;
    // q and -q are the same rotation, so a negative dot product is flipped to take the shorter
    // arc.
    if (norm < 0.0f) {
        norm = -norm;
        flip = true;
    }
    float inv_d;
    // Nearly equal rotations are blended linearly, since sin(theta) would approach 0. This also
    // keeps a dot product rounded above 1 away from acos.
    if (1.0f - norm < 0.000001f) {
        inv_d = 1.0f - d;
    } else {
        const float theta = std::acos(norm);
        const float s = 1.0f / std::sin(theta);
        inv_d = std::sin((1.0f - d) * theta) * s;
        d = std::sin(d * theta) * s;
    }
    if (flip) d = -d;
    x = inv_d * x + d * q.x;
    y = inv_d * y + d * q.y;
    z = inv_d * z + d * q.z;
    w = inv_d * w + d * q.w;
}

void SkQuat::invert() {
    conjugate();
    const float norm = x * x + y * y + z * z + w * w;
    // A zero quaternion has no inverse and stays zero.
    if (norm == 0.0f) return;
    const float inv = 1.0f / norm;
    x *= inv;
    y *= inv;
    z *= inv;
    w *= inv;
}

// Expects a unit quaternion. The signs of the w terms match the vector rotation above: for the
// same quarter turn e[7] is 1, so +z again goes to +y.
void SkMat3::setRotation(const SkQuat& q) {
    const float xx2 = q.x * q.x * 2.0f, yy2 = q.y * q.y * 2.0f, zz2 = q.z * q.z * 2.0f;
    const float xy2 = q.x * q.y * 2.0f, zw2 = q.z * q.w * 2.0f;
    const float xz2 = q.x * q.z * 2.0f, yw2 = q.y * q.w * 2.0f;
    const float yz2 = q.y * q.z * 2.0f, xw2 = q.x * q.w * 2.0f;
    e[0] = 1.0f - yy2 - zz2;
    e[1] = xy2 - zw2;
    e[2] = xz2 + yw2;
    e[3] = xy2 + zw2;
    e[4] = 1.0f - xx2 - zz2;
    e[5] = yz2 - xw2;
    e[6] = xz2 - yw2;
    e[7] = yz2 + xw2;
    e[8] = 1.0f - xx2 - yy2;
}

float SkMat3::det() const {
    return e[0] * (e[4] * e[8] - e[7] * e[5]) - e[3] * (e[1] * e[8] - e[7] * e[2]) +
           e[6] * (e[1] * e[5] - e[4] * e[2]);
}

// Dividing by the length of the normal makes the result independent of the plane's scale.
float SkBoxPlane::dist(const SkVec3& p) const {
    return std::fabs(eval(p)) / std::sqrt(a * a + b * b + c * c);
}

// Meets one plane from each of the pairs 0/1, 2/3 and 4/5, with the last pair varying fastest: i =
// 1, j = 2, k = 5 fills points[5].
void SkBox::cornerPoints(SkVec3 points[8]) const {
    int n = 0;
    for (int i = 0; i < 2; ++i) {
        for (int j = 2; j < 4; ++j) {
            for (int k = 4; k < 6; ++k) {
                const SkBoxPlane& p = plane[i];
                const SkBoxPlane& q = plane[j];
                const SkBoxPlane& r = plane[k];
                // Rows are the plane normals; right-hand side is -d.
                const float det = p.a * (q.b * r.c - q.c * r.b) - p.b * (q.a * r.c - q.c * r.a) +
                                  p.c * (q.a * r.b - q.b * r.a);
                // Without a single common point the corner is set to the origin, and n still
                // advances so that later corners keep their index.
                if (det == 0.0f) {
                    points[n++] = SkVec3(0.0f, 0.0f, 0.0f);
                    continue;
                }
                // Cramer's rule: each numerator replaces one column with the right-hand side.
                // Planes x = 1, y = 2, z = 3 have det 1 and numerators 1, 2, 3.
                const float dp = -p.d, dq = -q.d, dr = -r.d;
                const float detX = dp * (q.b * r.c - q.c * r.b) - p.b * (dq * r.c - q.c * dr) +
                                   p.c * (dq * r.b - q.b * dr);
                const float detY = p.a * (dq * r.c - q.c * dr) - dp * (q.a * r.c - q.c * r.a) +
                                   p.c * (q.a * dr - dq * r.a);
                const float detZ = p.a * (q.b * dr - dq * r.b) - p.b * (q.a * dr - dq * r.a) +
                                   dp * (q.a * r.b - q.b * r.a);
                points[n++] = SkVec3(detX / det, detY / det, detZ / det);
            }
        }
    }
}
