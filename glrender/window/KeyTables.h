#pragma once
// Engine key codes: windows report keys as the engine's own codes, not as
// virtual keys. Unlisted virtual keys map to 0.
#include <cstdint>

namespace vexel::glrender {

// 0 for a key outside the table (and for values outside 0..255).
int32_t VirtualKeyToEngineKey(uint32_t virtualKey);
// The generic Shift, Control and Alt codes (116, 118, 120) give the left keys.
uint32_t EngineKeyToVirtualKey(int32_t engineKey);

}  // namespace vexel::glrender
