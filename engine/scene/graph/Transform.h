#pragma once
// Transform<float>: a 4x4 matrix kept with its inverse. Cameras keep their
// camera-to-world matrix (the inverse being the view matrix) here, and
// Ntransform nodes their local matrix.
//
// Products follow the math library: a point p is placed by m as m*p, and
// "A then B" is B*A. The 16 floats are the same as in the row-vector
// writing of the same transform (translation in 12, 13, 14).
#include <cmath>

#include "kernel/math/BaseMatrix.h"

namespace vexel::geometry {

template <class T>
class Transform {
public:
    using Mat = math::BaseMatrix<T, 4, 4>;
    using Vec3 = math::BaseMatrix<T, 1, 3>;

    virtual ~Transform() = default;

    virtual void reset() {
        matrix_.setIdentity();
        inverse_.setIdentity();
        onReset();
    }
    virtual const Mat& getMatrix() const { return matrix_; }
    virtual const Mat& getInverse() const { return inverse_; }
    virtual Vec3 getPosition() const { return Vec3(matrix_.m[12], matrix_.m[13], matrix_.m[14]); }
    virtual Vec3 transformPoint(const Vec3& p) const { return matrix_.transformPoint44(p); }
    virtual Vec3 transformPointByInverse(const Vec3& p) const { return inverse_.transformPoint44(p); }
    virtual void setMatrix(const Mat& m) {
        matrix_ = m;
        recomputeInverse();
        onChanged();
    }
    // Both at once, for a caller that already has the inverse.
    void setMatrixAndInverse(const Mat& m, const Mat& inverse) {
        matrix_ = m;
        inverse_ = inverse;
        onChanged();
    }
    virtual void setInverse(const Mat& m) {
        inverse_ = m;
        recomputeMatrix();
        onChanged();
    }
    // Writes the translation only: the inverse is left as it was.
    virtual void setTranslation(const Vec3& v) {
        matrix_.m[12] = v.m[0];
        matrix_.m[13] = v.m[1];
        matrix_.m[14] = v.m[2];
        onChanged();
    }
    virtual void setTranslationMatrix(const Vec3& v) {
        matrix_.MakeTranslation(v.m[0], v.m[1], v.m[2]);
        recomputeInverse();
        onChanged();
    }
    // matrix = R x matrix in the row-vector writing: R acts first.
    virtual void rotate(const Vec3& axis, T sine, T cosine) {
        matrix_.preMultiply(rotation(axis, sine, cosine));
        recomputeInverse();
        onChanged();
    }
    virtual void rotate(const Vec3& axis, T angle) { rotate(axis, std::sin(angle), std::cos(angle)); }
    // Replaces the 3x3 part by the transposed rotation, keeping the
    // translation.
    virtual void setRotationPart(const Vec3& axis, T sine, T cosine) {
        const Mat r = rotation(axis, sine, cosine);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) matrix_.m[i + 4 * j] = r.m[j + 4 * i];
        recomputeInverse();
        onChanged();
    }
    virtual void setRotationPart(const Vec3& axis, T angle) {
        setRotationPart(axis, std::sin(angle), std::cos(angle));
    }
    virtual void rotateInverse(const Vec3& axis, T sine, T cosine) {
        inverse_.preMultiply(rotation(axis, sine, cosine));
        recomputeMatrix();
        onChanged();
    }
    virtual void rotateInverse(const Vec3& axis, T angle) { rotateInverse(axis, std::sin(angle), std::cos(angle)); }
    virtual void lookAt(const Vec3& eye, const Vec3& centre, const Vec3& up) {
        matrix_.MakeLookAt(eye.m[0], eye.m[1], eye.m[2], centre.m[0], centre.m[1], centre.m[2], up.m[0], up.m[1],
                           up.m[2]);
        recomputeInverse();
        onChanged();
    }
    virtual void place(const Vec3& position, const Vec3& axis, T angle) {
        place(position, axis, std::sin(angle), std::cos(angle));
    }
    virtual void place(const Vec3& position, const Vec3& axis, T sine, T cosine) {
        inverse_.setIdentity();
        matrix_.m[12] = position.m[0];
        matrix_.m[13] = position.m[1];
        matrix_.m[14] = position.m[2];
        setRotationPart(axis, sine, cosine);
    }

    // The axis-angle matrix R about the normalised axis, its rows in the
    // row-vector writing (row 0 = c + x^2(1-c), xy(1-c) - zs, xz(1-c) + ys);
    // as points-as-columns it turns by minus the angle.
    static Mat rotation(const Vec3& axis, T s, T c) {
        Mat r;
        T x = axis.m[0], y = axis.m[1], z = axis.m[2];
        const T len = std::sqrt(x * x + y * y + z * z);
        if (len < T(0.00001)) return r;
        x /= len, y /= len, z /= len;
        const T t = T(1) - c;
        r.m[0] = c + t * x * x;
        r.m[1] = t * x * y - s * z;
        r.m[2] = t * x * z + s * y;
        r.m[4] = t * x * y + s * z;
        r.m[5] = c + t * y * y;
        r.m[6] = t * y * z - s * x;
        r.m[8] = t * x * z - s * y;
        r.m[9] = t * y * z + s * x;
        r.m[10] = c + t * z * z;
        return r;
    }

protected:
    // Hooks for holders that must react when the matrix changes.
    virtual void onChanged() {}
    virtual void onReset() {}

    void recomputeInverse() {
        inverse_ = matrix_;
        if (!inverse_.invertFull44()) inverse_.setIdentity();
    }
    void recomputeMatrix() {
        matrix_ = inverse_;
        if (!matrix_.invertFull44()) matrix_.setIdentity();
    }

    Mat matrix_;
    Mat inverse_;
};

}  // namespace vexel::geometry
