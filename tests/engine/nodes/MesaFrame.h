#pragma once
// The read-back of the node library's Mesa tests: one frame of a view,
// drawn and read back with the top row first whichever device drew it, and
// the projection of a point through the view's default camera.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/graph/Group.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/View.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/KernelApi.h"
#include "support/TestSupport.h"
#include "kernel/objects/Object.h"
#include "glrender/device/IRenderDevice.h"

namespace ferro::test {

struct FrameRgb {
    int r, g, b;
};

// Culls and renders the view's frame and reads it back. The Direct3D 9
// device reads the presented screen after presenting, top row first; the
// OpenGL one its back buffer before, bottom row first.
inline std::vector<FrameRgb> renderAndReadBack(vexel::engine::View& display, bool direct3D, int32_t width, int32_t height) {
    display.frameBegin();
    display.frameClear();
    display.cullCameras(nullptr, nullptr);
    display.render(nullptr);
    vexel::glrender::IRenderDevice* device = display.getDevice();
    std::vector<uint8_t> bytes(size_t(width * height * 4));
    std::vector<FrameRgb> pixels(size_t(width * height));
    if (direct3D) {
        display.frameEnd();
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, width, height, 4, vexel::glrender::READTYPE_UINT8, bytes.data()));
        for (int i = 0; i < width * height; ++i) pixels[size_t(i)] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]};
    } else {
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, width, height, 0, vexel::glrender::READTYPE_UINT8, bytes.data()));
        display.frameEnd();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t from = size_t(((height - 1 - y) * width + x) * 4);
                pixels[size_t(y * width + x)] = {bytes[from], bytes[from + 1], bytes[from + 2]};
            }
    }
    return pixels;
}

// Screen column and row (top first) of a point of the default camera's
// space (eye at the origin looking down -Z, 60 degrees high).
inline void projectDefaultCamera(const vexel::math::vec3& p, int32_t width, int32_t height, float& column,
                                 float& row) {
    const float f = 1.0f / std::tan(1.0472f / 2.0f);
    const float aspect = float(width) / float(height);
    const float nx = p.m[0] * f / aspect / -p.m[2], ny = p.m[1] * f / -p.m[2];
    column = (nx + 1.0f) * 0.5f * float(width);
    row = (1.0f - ny) * 0.5f * float(height);
}

// Screen column and row of a world point seen from an eye that looks at
// the origin with the world's up (0, 1, 0), through the default camera.
inline void projectFromEye(const vexel::math::vec3& eye, const vexel::math::vec3& p, int32_t width, int32_t height,
                           int32_t& column, int32_t& row) {
    using vexel::math::vec3;
    const float len = std::sqrt(eye.m[0] * eye.m[0] + eye.m[1] * eye.m[1] + eye.m[2] * eye.m[2]);
    const vec3 forward(-eye.m[0] / len, -eye.m[1] / len, -eye.m[2] / len);
    // right = forward x up(0, 1, 0); up' = right x forward.
    const float rl = std::sqrt(forward.m[2] * forward.m[2] + forward.m[0] * forward.m[0]);
    const vec3 right(-forward.m[2] / rl, 0.0f, forward.m[0] / rl);
    const vec3 up(right.m[1] * forward.m[2] - right.m[2] * forward.m[1],
                  right.m[2] * forward.m[0] - right.m[0] * forward.m[2],
                  right.m[0] * forward.m[1] - right.m[1] * forward.m[0]);
    const vec3 d(p.m[0] - eye.m[0], p.m[1] - eye.m[1], p.m[2] - eye.m[2]);
    auto dot = [](const vec3& a, const vec3& b) { return a.m[0] * b.m[0] + a.m[1] * b.m[1] + a.m[2] * b.m[2]; };
    float x = 0.0f, y = 0.0f;
    projectDefaultCamera(vec3(dot(right, d), dot(up, d), -dot(forward, d)), width, height, x, y);
    column = static_cast<int32_t>(std::floor(x));
    row = static_cast<int32_t>(std::floor(y));
}

// Takes a Mesa test's view down: the queue and the scene let go before the
// device goes, then the default device comes back for the next test.
inline void closeMesaView(vexel::utils::AutoRef<vexel::engine::View>& display,
                          vexel::utils::AutoRef<vexel::engine::Group>& root) {
    if (display) {
        display->getDefaultCamera().resetQueue();
        display->setRootNodePtr(nullptr);
    }
    if (root) root->removeAllChildren();
    root.reset();
    if (display) display->clear();
    display.reset();
    vexel::glrender::useDirect3D9 = true;
}

// Loads "<folder>/<file>" and waits until its first layer's texture is on
// the device, stepping the frame so background loads finish.
inline void loadShownSkin(vexel::utils::AutoRef<vexel::engine::Skin>& skin, const char* folder, const char* file) {
    using namespace vexel;
    engine::loadSkinFile(skin, nullptr, folder, file, 0, 0, 0);
    ASSERT_TRUE(skin);
    ASSERT_TRUE(skin->waitLoaded(10000));
    ASSERT_TRUE(eventually(
        [&] {
            kernel::l3Kernel_UpdateFrame();
            if (!skin->ensureLoaded()) return false;
            glrender::ITexMap* map = skin->getTexMapGroup(0)->GetLayer(0);
            glrender::ITexture* texture = map ? map->GetTexture() : nullptr;
            return texture && texture->ensureLoaded();
        },
        std::chrono::seconds(10)));
}

}  // namespace ferro::test
