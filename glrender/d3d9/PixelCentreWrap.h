#pragma once
// Vertex programs and the pixel-centre convention. Engine geometry takes
// pixel edges on whole coordinates on both devices; the Direct3D 9 device
// reconciles its pixel centres in the projection for fixed-function
// drawing, but a vertex program writes its clip-space position itself. So
// that program output lands on the same pixels, each HLSL vertex program is
// compiled through a wrapper entry that calls the program's own entry and
// then moves the clip-space position by the constant below times w; the
// device fills the constant from the viewport when it binds the program.
#include <string>

namespace vexel::glrender {

// The float4 the wrapper reads: x and y are added to the clip-space x and y
// (times w).
inline constexpr const char* kPixelCentreConstant = "vx_pixelCentre";

// The source with the wrapper appended and the wrapper's entry name. False
// (nothing written) when the entry's signature is not one the wrapper
// knows: a float4 returned with the POSITION semantic, a struct returned
// with a float4 member of that semantic, or an out parameter of it.
bool wrapVertexEntry(const std::string& source, const std::string& entry, std::string& wrapped,
                     std::string& wrappedEntry);

}  // namespace vexel::glrender
