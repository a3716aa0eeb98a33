/*
 * One table of twelve slots drives both the reading of the pixel-store parameters from OpenGL and
 * the writing back, so an index means the same parameter in each direction. Save has to run before
 * Restore: a fresh object holds only zeros, and zero is not a legal alignment.
 */
#include "glrender/texture/PixelStoreState.h"

#include "glrender/device/DeviceCaps.h"
#include "glrender/gl/GLCore.h"

namespace vexel::glrender {

namespace {

// The parameter of each slot, and whether it needs 3D textures.
struct Slot {
    GLenum name;
    bool threeD;
};
constexpr Slot kSlots[12] = {
    {0x0CF2, false},  // GL_UNPACK_ROW_LENGTH
    {0x0CF5, false},  // GL_UNPACK_ALIGNMENT
    {0x806E, true},   // GL_UNPACK_IMAGE_HEIGHT
    {0x0CF3, false},  // GL_UNPACK_SKIP_ROWS
    {0x806D, true},   // GL_UNPACK_SKIP_IMAGES
    {0x0CF4, false},  // GL_UNPACK_SKIP_PIXELS
    {0x0D02, false},  // GL_PACK_ROW_LENGTH
    {0x0D05, false},  // GL_PACK_ALIGNMENT
    {0x806C, true},   // GL_PACK_IMAGE_HEIGHT
    {0x0D03, false},  // GL_PACK_SKIP_ROWS
    {0x806B, true},   // GL_PACK_SKIP_IMAGES
    {0x0D04, false},  // GL_PACK_SKIP_PIXELS
};

}  // namespace

void PixelStoreState::Save() {
    const bool threeD = GetDeviceCaps().texture3D;
    for (int i = 0; i < 12; ++i) {
        // A skipped slot keeps its old value; Restore skips by the same test, so that value is not
        // written back.
        if (kSlots[i].threeD && !threeD) continue;
        GLint value = 0;
        glGetIntegerv(kSlots[i].name, &value);
        values[i] = value;
    }
}

void PixelStoreState::Restore() const {
    const bool threeD = GetDeviceCaps().texture3D;
    for (int i = 0; i < 12; ++i) {
        if (kSlots[i].threeD && !threeD) continue;
        glPixelStorei(kSlots[i].name, values[i]);
    }
}

void PixelStoreState::SetPackDefaults() {
    glPixelStorei(kSlots[6].name, 0);
    // Alignment 1 leaves no padding between rows: three RGB byte pixels take 9 bytes, where
    // alignment 4 would take 12.
    glPixelStorei(kSlots[7].name, 1);
    glPixelStorei(kSlots[9].name, 0);
    glPixelStorei(kSlots[11].name, 0);
    glPixelStorei(kSlots[10].name, 0);
    glPixelStorei(kSlots[8].name, 0);
}

}  // namespace vexel::glrender
