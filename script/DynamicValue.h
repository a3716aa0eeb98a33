#pragma once
// DynamicValue<T>: a key-frame curve of float, vec3 or vec4 values over
// signed 32-bit times. Materials, animated texture transforms, nodes and
// scripts keep their animated values in these; the curve attaches no unit to
// its times (the engine passes milliseconds).
//
// Evaluation first maps the time by the repeat mode (LOOPED, CLAMPED,
// IDENTITY), then interpolates (STEP, LINEAR, or a natural cubic SPLINE).
// Vector curves interpolate component by component.
//
// Header-only and dependent on nothing but BaseMatrix, so any library can
// keep curves. A curve is a plain value (copyable) and not thread-safe:
// GetValue may rebuild the cached spline data.
#include <cstdint>
#include <vector>

#include "kernel/math/BaseMatrix.h"

namespace vexel::math {

// The interpolation and repeat numbers, stored as int32 and written by name
// in the material text form.
struct DynamicModes {
    enum : int32_t { STEP = 0, LINEAR = 1, SPLINE = 2 };
    enum : int32_t { LOOPED = 0, CLAMPED = 1, IDENTITY = 2 };
};

namespace dynamic_detail {

// Component access shared by float and the float vectors.
template <class T>
struct Components;

template <>
struct Components<float> {
    static constexpr int count = 1;
    static float get(const float& v, int) { return v; }
    static void set(float& v, int, float x) { v = x; }
    static float zero() { return 0.0f; }
    // What an empty or degenerate curve yields.
    static float empty() { return 0.0f; }
};

template <int N>
struct Components<BaseMatrix<float, 1, N>> {
    using V = BaseMatrix<float, 1, N>;
    static constexpr int count = N;
    static float get(const V& v, int i) { return v.m[i]; }
    static void set(V& v, int i, float x) { v.m[i] = x; }
    static V zero() {
        V v;
        for (int i = 0; i < N; ++i) v.m[i] = 0.0f;
        return v;
    }
    // The vector default: first component 1, the others 0.
    static V empty() {
        V v = zero();
        v.m[0] = 1.0f;
        return v;
    }
};

}  // namespace dynamic_detail

template <class T>
class DynamicValue : public DynamicModes {
    using C = dynamic_detail::Components<T>;

public:
    struct Key {
        int32_t time;
        T value;
    };

    // A curve made without modes (the scripts' binding makes them so) is
    // LINEAR and CLAMPED, the modes of the curves scripts create by handle.
    DynamicValue() : DynamicValue(LINEAR, CLAMPED) {}
    DynamicValue(int32_t interp, int32_t repeat) : _nInterpType(interp), _nRepeatMode(repeat) {}

    // Inserts before the first key whose time is not less than `time`, so
    // among keys of one time the newest comes first. Nothing is replaced.
    DynamicValue& InsertKey(int32_t time, const T& value) {
        auto it = keys_.begin();
        while (it != keys_.end() && it->time < time) ++it;
        keys_.insert(it, Key{time, value});
        dirty_ = true;
        return *this;
    }

    // The spline data stay until the next rebuild.
    void ClearKey() {
        keys_.clear();
        dirty_ = true;
    }

    int GetKeyCount() const { return static_cast<int>(keys_.size()); }
    const std::vector<Key>& keys() const { return keys_; }

    // Not const: a spline evaluation may rebuild the spline data.
    T GetValue(int32_t time) {
        const int n = GetKeyCount();
        if (n == 0) return C::empty();
        if (n == 1) return keys_[0].value;
        const int64_t t0 = keys_.front().time;
        const int64_t tn = keys_.back().time;
        if (t0 == tn) return C::empty();

        int64_t t = time;
        switch (_nRepeatMode) {
            case LOOPED: {
                // The time folded into [t0, tn); tn itself maps to t0. One
                // modulo instead of stepping by whole spans.
                const int64_t span = tn - t0;
                int64_t offset = (t - t0) % span;
                if (offset < 0) offset += span;
                t = t0 + offset;
                break;
            }
            case CLAMPED:
                if (t < t0) t = t0;
                if (t >= tn) t = tn;
                break;
            default:
                break;
        }

        switch (_nInterpType) {
            case STEP: return keys_[segment(t)].value;
            case LINEAR: return linear(segment(t), t);
            case SPLINE:
                if (n == 2) return linear(segment(t), t);
                return spline(segment(t), t);
            default: return C::empty();
        }
    }

    int32_t _nInterpType;
    int32_t _nRepeatMode;

private:
    // The segment a (from key a to key a + 1) that serves time t: the last
    // key at or before t, kept within 0 .. n - 2 so the end segments extend
    // beyond the keys.
    int segment(int64_t t) const {
        const int n = GetKeyCount();
        int index;
        if (t < keys_.front().time) {
            index = -1;
        } else if (t >= keys_.back().time) {
            index = n;
        } else {
            index = 0;
            while (index + 1 < n && keys_[index + 1].time <= t) ++index;
        }
        if (index < 0) index = 0;
        if (index > n - 2) index = n - 2;
        return index;
    }

    // A segment of zero length (two keys at one time) is a step to the later
    // key.
    T linear(int a, int64_t t) const {
        const Key& k0 = keys_[a];
        const Key& k1 = keys_[a + 1];
        const int64_t h = static_cast<int64_t>(k1.time) - k0.time;
        if (h == 0) return k1.value;
        const float u = static_cast<float>(t - k0.time);
        const float span = static_cast<float>(h);
        T result = C::zero();
        for (int c = 0; c < C::count; ++c) {
            const float v0 = C::get(k0.value, c);
            const float v1 = C::get(k1.value, c);
            C::set(result, c, v0 + (v1 - v0) * u / span);
        }
        return result;
    }

    T spline(int a, int64_t t) {
        if (dirty_) rebuild();
        const Key& k0 = keys_[a];
        const Key& k1 = keys_[a + 1];
        const int64_t hi = static_cast<int64_t>(k1.time) - k0.time;
        if (hi == 0) return k1.value;
        const double u = static_cast<double>(t - k0.time);
        const double h = static_cast<double>(hi);
        const double w = h - u;
        T result = C::zero();
        for (int c = 0; c < C::count; ++c) {
            const double v0 = C::get(k0.value, c);
            const double v1 = C::get(k1.value, c);
            const double m0 = C::get(second_[a], c);
            const double m1 = C::get(second_[a + 1], c);
            const double value = (u * (v1 - w * m1 / 6.0 * (u + h)) + w * (v0 - m0 / 6.0 * (2.0 * h - u) * u)) / h;
            C::set(result, c, static_cast<float>(value));
        }
        return result;
    }

    // Intervals and second derivatives of the natural spline through the
    // keys (M = 0 at both ends), by the Thomas algorithm. Keys of one time
    // split the curve: each run of keys with positive intervals gets its own
    // natural spline, so no equation divides by a zero interval.
    void rebuild() {
        dirty_ = false;
        const int n = GetKeyCount();
        intervals_.assign(n, 0);
        second_.assign(n, C::zero());
        for (int i = 1; i < n; ++i) intervals_[i] = static_cast<int64_t>(keys_[i].time) - keys_[i - 1].time;
        int first = 0;
        while (first < n - 1) {
            int last = first;
            while (last + 1 < n && intervals_[last + 1] > 0) ++last;
            solveRun(first, last);
            first = last + 1;
        }
    }

    // Keys first .. last, all intervals between them positive.
    void solveRun(int first, int last) {
        if (last - first < 2) return;
        const int count = last - first - 1;  // unknowns first + 1 .. last - 1
        std::vector<double> sub(count), diag(count), super(count), rhs(count);
        for (int c = 0; c < C::count; ++c) {
            for (int k = 0; k < count; ++k) {
                const int i = first + 1 + k;
                const double h0 = intervals_[i];
                const double h1 = intervals_[i + 1];
                const double vPrev = C::get(keys_[i - 1].value, c);
                const double v = C::get(keys_[i].value, c);
                const double vNext = C::get(keys_[i + 1].value, c);
                sub[k] = h0 / 6.0;
                diag[k] = (h0 + h1) / 3.0;
                super[k] = h1 / 6.0;
                rhs[k] = (vNext - v) / h1 - (v - vPrev) / h0;
            }
            for (int k = 1; k < count; ++k) {
                sub[k] = sub[k] / diag[k - 1];
                diag[k] = diag[k] - sub[k] * super[k - 1];
                rhs[k] = rhs[k] - rhs[k - 1] * sub[k];
            }
            std::vector<double> m(count);
            m[count - 1] = rhs[count - 1] / diag[count - 1];
            for (int k = count - 2; k >= 0; --k) m[k] = (rhs[k] - super[k] * m[k + 1]) / diag[k];
            for (int k = 0; k < count; ++k) C::set(second_[first + 1 + k], c, static_cast<float>(m[k]));
        }
    }

    std::vector<Key> keys_;
    // Spline data, derived from the keys; valid while not dirty.
    std::vector<T> second_;
    // time(i) - time(i - 1); 64 bits so that keys far apart cannot overflow.
    std::vector<int64_t> intervals_;
    bool dirty_ = false;
};

}  // namespace vexel::math
