#pragma once
// Switches Mesa's rasteriser off for a case (GL_RASTERIZER_DISCARD in the
// current context): the draws still go through the device, the driver's
// call handling and vertex processing, but no pixel is filled. Render
// benchmarks run their cases with and without it, so the engine's own cost
// shows next to the whole frame's.
#include <GL/gl.h>

#include <cstdint>

namespace benchsupport {

class RasteriserSwitch {
public:
    // Off while the object lives when `off` is non-zero (a case's argument).
    explicit RasteriserSwitch(int64_t off) : off_(off != 0) {
        if (off_) glEnable(kDiscard);
    }
    ~RasteriserSwitch() {
        if (off_) {
            glFinish();
            glDisable(kDiscard);
        }
    }
    RasteriserSwitch(const RasteriserSwitch&) = delete;
    RasteriserSwitch& operator=(const RasteriserSwitch&) = delete;

private:
    static constexpr GLenum kDiscard = 0x8C89;
    bool off_;
};

}  // namespace benchsupport
