// The screen-filling quad the Direct3D 9 program cases and the GPU program
// fuzz target draw: positions in clip space, a white colour and texture
// coordinates, as a strip of four vertices, with its declaration.
#pragma once

#include <cstdint>

#include "platform/D3D9.h"

namespace ferro::test {

struct QuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

inline constexpr QuadVertex kQuadStrip[4] = {{-1, -1, 0.5f, 0xFFFFFFFF, 0, 1},
                                             {-1, 1, 0.5f, 0xFFFFFFFF, 0, 0},
                                             {1, -1, 0.5f, 0xFFFFFFFF, 1, 1},
                                             {1, 1, 0.5f, 0xFFFFFFFF, 1, 0}};

inline constexpr platform::D3DVERTEXELEMENT9 kQuadElements[] = {
    {0, 0, platform::D3DDECLTYPE_FLOAT3, 0, platform::D3DDECLUSAGE_POSITION, 0},
    {0, 12, platform::D3DDECLTYPE_D3DCOLOR, 0, platform::D3DDECLUSAGE_COLOR, 0},
    {0, 16, platform::D3DDECLTYPE_FLOAT2, 0, platform::D3DDECLUSAGE_TEXCOORD, 0},
    platform::D3DDECL_END()};

}  // namespace ferro::test
