#pragma once
// The material of a texture drawn flat on the screen (the software cursor,
// the video frame): the map samples one level, clamped at the edges, and the
// pass takes the texture's colour and alpha as they are, with no light, fog
// or depth, both faces drawn.
#include <cstdint>

namespace vexel::glrender {

class ITexMap;
class ShaderPassDesc;

// filter: FILTER_NEAREST for texel-for-pixel images, FILTER_LINEAR for
// scaled ones.
void SetupScreenTextureMap(ITexMap& map, uint32_t filter);
// streams: the pass's stream mask. blended: mixed with the frame by the
// texture's alpha, else written over it.
void SetupScreenTexturePass(ShaderPassDesc& desc, uint32_t streams, bool blended);

}  // namespace vexel::glrender
