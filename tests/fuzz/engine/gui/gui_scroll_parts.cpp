// The scroll bar's part geometry from any bar size, image size, style
// rectangles, range and position (style and layout files carry them): the
// parts are computed without overflow or an undefined conversion, and the
// thumb never starts before the track.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/gui/display/ControlViews.h"

using namespace vexel::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t v[26] = {};
    std::memcpy(v, data, size < sizeof v ? size : sizeof v);
    ScrollPartInput in;
    in.w = v[0];
    in.h = v[1];
    in.texW = v[2];
    in.texH = v[3];
    in.vertical = (v[4] & 1) != 0;
    GuiRect* rects[4] = {&in.bottom, &in.allow, &in.body, &in.cursor};
    for (int32_t i = 0; i < 4; ++i) *rects[i] = GuiRect{v[5 + 4 * i], v[6 + 4 * i], v[7 + 4 * i], v[8 + 4 * i]};
    in.pressedPart = v[21];
    in.disabled = (v[4] & 2) != 0;
    in.scrollable = (v[4] & 4) != 0;
    in.minimum = v[22];
    in.maximum = v[23];
    in.position = v[24];
    ScrollPart parts[GUI_scrollbar::kPartCount];
    if (!computeScrollParts(in, parts)) return 0;
    // With a range that moves forwards, the thumb starts at or after the
    // track's start.
    const bool moves = in.maximum > in.minimum && in.position >= in.minimum;
    if (moves && (!in.vertical || in.scrollable)) {
        const int32_t thumb = in.vertical ? parts[5].drawn.y : parts[5].drawn.x;
        const int32_t track = in.vertical ? parts[4].drawn.y : parts[4].drawn.x;
        if (thumb < track) std::abort();
    }
    return 0;
}
