// The cursor's texture map, group, shader and arrays. The texture-map,
// group and shader classes that carry the cursor's material are made by
// the texture and material layer; until a device provides them, a textured
// cursor cannot be set up and SetCursor fails without changing the cursor.
#include "glrender/device/IRenderDevice.h"
#include "kernel/Log.h"

namespace vexel::glrender {

bool IRenderDevice::createCursorResources(ITexture*) {
    kernel::logInfo2("[IRenderDevice::SetCursor] Couldn't create cursor resources.\n");
    return false;
}

int32_t IRenderDevice::cursorTextureWidth(ITexture*) const { return cursorWidth; }

int32_t IRenderDevice::cursorTextureHeight(ITexture*) const { return cursorHeight; }

}  // namespace vexel::glrender
