#pragma once
// Small math types shared by every part of the skeletal library. All
// arithmetic is 32-bit float; results are compared exactly by callers, so the
// formulas below are kept literally (no fused multiply-adds, no reordering).
//
// Conventions: rotations compose left to right. A vector rotated by the
// product a*b is rotated by a first and then by b. Rotating v by q yields the
// vector part of conj(q) * (v, 0) * q, and the matrix built from q performs
// the same rotation.
#include <cstdint>

struct SkQuat;
struct SkMat3;

struct SkVec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    SkVec3() = default;
    SkVec3(float vx, float vy, float vz) : x(vx), y(vy), z(vz) {}

    SkVec3& operator+=(const SkVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
    SkVec3& operator-=(const SkVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
    SkVec3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    SkVec3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
    // Transforms by the matrix (see SkMat3 for the element order).
    SkVec3& operator*=(const SkMat3& m);
    // Rotates by the quaternion.
    SkVec3& operator*=(const SkQuat& q);

    float dot(const SkVec3& v) const { return x * v.x + y * v.y + z * v.z; }
    float length() const;
    // Divides by the length and returns the length; a zero vector gives
    // non-finite components.
    float normalize();
    // Moves towards w by the factor d: this + d * (w - this).
    void blend(float d, const SkVec3& w);

    bool operator==(const SkVec3& v) const { return x == v.x && y == v.y && z == v.z; }
};

inline SkVec3 operator+(SkVec3 a, const SkVec3& b) { return a += b; }
inline SkVec3 operator-(SkVec3 a, const SkVec3& b) { return a -= b; }
inline SkVec3 operator*(SkVec3 a, float f) { return a *= f; }
inline SkVec3 operator*(float f, SkVec3 a) { return a *= f; }
inline SkVec3 operator/(SkVec3 a, float f) { return a /= f; }

struct SkQuat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;  // default is the identity

    SkQuat() = default;
    SkQuat(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    // this = this * q (Hamilton product).
    SkQuat& operator*=(const SkQuat& q);
    // this = this * (v, 0).
    SkQuat& operator*=(const SkVec3& v);

    // Spherical interpolation towards q by d along the shorter arc; the result
    // is not renormalised.
    void blend(float d, const SkQuat& q);
    // Conjugate divided by the squared norm; a zero quaternion stays as its
    // conjugate.
    void invert();
    void conjugate() { x = -x; y = -y; z = -z; }

    bool operator==(const SkQuat& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
};

inline SkQuat operator*(SkQuat a, const SkQuat& b) { return a *= b; }

// 3x3 matrix stored as e[0..8]; transforming v gives
// (e0*vx + e3*vy + e6*vz, e1*vx + e4*vy + e7*vz, e2*vx + e5*vy + e8*vz),
// so (e0, e1, e2) is the image of the x axis.
struct SkMat3 {
    float e[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};

    SkMat3() = default;
    explicit SkMat3(const SkQuat& q) { setRotation(q); }
    void setRotation(const SkQuat& q);
    float det() const;
};

// Plane a*x + b*y + c*z + d; (a, b, c) is the normal, pointing inwards for
// the bounding boxes of the library.
struct SkBoxPlane {
    float a = 0.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 0.0f;

    float eval(const SkVec3& p) const { return a * p.x + b * p.y + c * p.z + d; }
    // Moves the plane along its normal so that it passes through p.
    void setPosition(const SkVec3& p) { d = -(a * p.x + b * p.y + c * p.z); }
    // Sets the normal and pushes the plane far out (d = -1e32) so that every
    // point lies below it until setPosition moves it.
    void setNormal(const SkVec3& n) { a = n.x; b = n.y; c = n.z; d = -1e32f; }
    float dist(const SkVec3& p) const;
};

// Six planes; 0/1 bound x, 2/3 bound y, 4/5 bound z.
struct SkBox {
    SkBoxPlane plane[6];

    // Writes the eight corners: planes i in {0,1}, j in {2,3}, k in {4,5},
    // with i outermost and k innermost. A corner whose three planes do not
    // meet in one point is (0, 0, 0).
    void cornerPoints(SkVec3 points[8]) const;
};

// 1 for a value above 0, -1 otherwise.
inline float skSign(float v) { return v > 0.0f ? 1.0f : -1.0f; }
