#pragma once
// The OpenGL pixel-store state around the texture read-back and upload
// paths: saved, changed for the copy, restored, so that whatever the rest
// of the engine set stays in force. Needs a current context; main thread.
#include <cstdint>

namespace vexel::glrender {

struct PixelStoreState {
    // In this order: UNPACK row length, alignment, image height, skip rows,
    // skip images, skip pixels, then the same six for PACK.
    int32_t values[12] = {};

    // Reads the twelve values; the image-height and skip-images ones only
    // when the device has 3D textures.
    void Save();
    // Writes them back, with the same exception.
    void Restore() const;
    // Tightly packed read-back: PACK row length 0, alignment 1, skip rows,
    // pixels and images 0, image height 0 (the last two always).
    static void SetPackDefaults();
};

}  // namespace vexel::glrender
