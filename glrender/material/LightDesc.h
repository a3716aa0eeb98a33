#pragma once
// One light of the fixed-function pipeline, as the render device keeps it in
// its light table and as light nodes embed it. Plain data, copied whole.
#include <cstdint>

namespace vexel::glrender {

struct LightDesc {
    // 0 none (a free entry of a light table), 1 point, 2 spot, 3 directional.
    int32_t type = 0;
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The directional light shines along it.
    float direction[3] = {-1.0f, 0.0f, 0.0f};
    float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float specular[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float constantAttenuation = 0.0f;
    float linearAttenuation = 1.0f;
    float quadraticAttenuation = 0.0f;
    float spotCutoff = 45.0f;  // degrees
    float spotExponent = 0.0f;
    float range = 10.0f;
    bool enabled = true;
};

}  // namespace vexel::glrender
