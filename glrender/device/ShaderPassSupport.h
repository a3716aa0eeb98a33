#pragma once
// What the shader passes of both devices read the same way from a pass
// description and the device capabilities.
#include <cstdint>

#include "glrender/device/DeviceCaps.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/material/ShaderPassDesc.h"

namespace vexel::glrender {

// The texture units a pass may touch: the device's, at most 8.
inline int32_t PassTextureUnitCount() {
    const int32_t units = int32_t(GetDeviceCaps().textureUnits);
    return units > 8 ? 8 : units;
}

// An animated colour counts only when each of its four curves has a key.
inline bool AllCurvesKeyed(const DynamicVector& vector) {
    for (const auto& curve : vector.values) {
        if (curve.GetKeyCount() < 1) return false;
    }
    return true;
}

// A blend factor that reads the constant blend colour.
inline bool IsConstantBlendFactor(int32_t factor) {
    return factor == BLENDFUNC_CONSTCOLOR || factor == BLENDFUNC_CONSTALPHA || factor == BLENDFUNC_INV_CONSTCOLOR ||
           factor == BLENDFUNC_INV_CONSTALPHA;
}

}  // namespace vexel::glrender
