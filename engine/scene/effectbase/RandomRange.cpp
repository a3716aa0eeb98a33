/*
 * Draws random floats and vectors by scaling one generator value per component into the given
 * bounds.
 */
#include "engine/scene/effectbase/RandomRange.h"

#include "platform/CRuntime.h"

namespace vexel::engine {

float randomRange(float a, float b) {
    // Equal bounds consume no random value, so they shift what later calls draw from a seeded
    // sequence.
    if (a == b) return a;
    return a + float(platform::crtRand()) * (b - a) / float(platform::kRandMax);
}

math::vec3 randomRangeVec3(const math::vec3& a, const math::vec3& b) {
    // Separate statements fix the draw order; C++ leaves the evaluation order of constructor
    // arguments in parentheses open.
    const float x = randomRange(a[0], b[0]);
    const float y = randomRange(a[1], b[1]);
    const float z = randomRange(a[2], b[2]);
    return math::vec3(x, y, z);
}

math::vec4 randomRangeVec4(const math::vec4& a, const math::vec4& b) {
    const float x = randomRange(a[0], b[0]);
    const float y = randomRange(a[1], b[1]);
    const float z = randomRange(a[2], b[2]);
    const float w = randomRange(a[3], b[3]);
    return math::vec4(x, y, z, w);
}

}  // namespace vexel::engine
