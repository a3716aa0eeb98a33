#pragma once
// Read-back of the frame a device showed, for the tests that draw on both
// devices on Mesa: pixels as RGB triples compared within a tolerance.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "glrender/device/IRenderDevice.h"

namespace ferro::test {

struct Rgb {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// Within 2 per channel: blending and filtering round differently per device.
inline bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
}

// Ends the scene and reads the shown frame as RGBA rows (the Direct3D 9
// device reads the frame it presented, in its 32-bit RGBA form).
inline std::vector<uint8_t> shownFrame(vexel::glrender::IRenderDevice& device, int32_t size, bool direct3D) {
    EXPECT_TRUE(device.EndScene());
    if (direct3D) device.SwapBuffers();
    std::vector<uint8_t> out(size_t(size * size * 4));
    EXPECT_TRUE(device.ReadColorBuffer(0, 0, size, size, direct3D ? 4 : 0, vexel::glrender::READTYPE_UINT8,
                                       out.data()));
    return out;
}

inline Rgb pixelAt(const std::vector<uint8_t>& frame, int32_t size, int x, int y) {
    const uint8_t* p = &frame[size_t(y * size + x) * 4];
    return {p[0], p[1], p[2]};
}

}  // namespace ferro::test
