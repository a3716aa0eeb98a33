#pragma once
// What the text nodes share: the font lookup the GUI fills when its library
// loads, the render device by its object name, and the shared glyph-page
// skins.
#include <cstdint>

#include "engine/scene/skins/Skin.h"

namespace vexel::basic {
struct FontHandle;
}
namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

// The GUI's font of that name (null: its default font "labelfont"); the
// first font for an unknown name, null when no font is loaded. Empty until
// the GUI library installs it: every lookup then answers null.
using TextFontLookup = basic::FontHandle* (*)(const char* name);
void setTextFontLookup(TextFontLookup lookup);
basic::FontHandle* lookupTextFont(const char* name);

// The device named "$RenderDevice", or null.
glrender::IRenderDevice* findNamedRenderDevice();

// The live Skin of that object name, or a new one drawing the texture map
// `texMapName` with `shaderName`, marked loaded. Null only when the object
// factory makes no "Skin".
utils::AutoRef<Skin> findOrMakeGlyphSkin(const char* skinName, const char* texMapName, const char* shaderName);

}  // namespace vexel::engine
