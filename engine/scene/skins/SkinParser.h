#pragma once
// The "!!L3SKIN" text form: one Skin block (shader name and texture-map
// groups) followed by inline texture-map ("TexMap") and texture ("texture")
// definitions, which are created in the render device "$RenderDevice".
// Hand-written scanner (longest match over the keyword table, stray
// characters reported and skipped) and recursive-descent parser. Every parse
// starts from fresh state, so a failed parse leaves nothing behind for the
// next one; main thread only (it creates objects and device resources).
#include <cstdint>

namespace vexel::engine {

class Skin;

// Parses the NUL-terminated text into the skin; baseDirectory resolves the
// relative names. On failure, errorLine (when given) receives the line.
bool parseSkinText(Skin* skin, const char* text, int32_t* errorLine, const char* baseDirectory);

}  // namespace vexel::engine
