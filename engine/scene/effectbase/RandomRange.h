#pragma once
// Uniform random values between two bounds for scene effects (jitter,
// particle spread). They draw from the 15-bit generator platform::crtRand,
// whose 0..32767 range the scaling below relies on; seeding it with
// platform::crtSrand makes a sequence repeatable.
#include "kernel/math/BaseMatrix.h"

namespace vexel::engine {

// a when a == b; else a + r * (b - a) / 32767 with r the next crtRand value,
// so both bounds are reachable.
float randomRange(float a, float b);
// Per component, x first.
math::vec3 randomRangeVec3(const math::vec3& a, const math::vec3& b);
math::vec4 randomRangeVec4(const math::vec4& a, const math::vec4& b);

}  // namespace vexel::engine
