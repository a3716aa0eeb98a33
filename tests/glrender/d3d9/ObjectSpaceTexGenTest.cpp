// Texture coordinates generated from object-space positions, drawn by both
// devices and read back: whatever the camera and the object's placement,
// the coordinates are the vertex's own position through the map's texture
// matrix, so a texture whose left half is red and right half blue stays
// fixed to the object. The Direct3D 9 device rebuilds object space from
// camera-space positions; a wrong order of the world, view and texture
// matrices there shifts or mirrors the texture as soon as the camera is
// turned.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../GLDeviceTestSupport.h"
#include "basic/image/ImageCodec.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"

using namespace vexel::glrender;
using ferro::test::kSize;
namespace math = vexel::math;

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};

// A placement from its axes and origin (column by column).
math::mat44 placement(const float right[3], const float up[3], const float back[3], const float at[3]) {
    math::mat44 m;
    for (int i = 0; i < 3; ++i) {
        m.m[i] = right[i];
        m.m[4 + i] = up[i];
        m.m[8 + i] = back[i];
        m.m[12 + i] = at[i];
    }
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[15] = 1.0f;
    return m;
}

// Parameter: true for the Direct3D 9 device.
class ObjectSpaceTexGenTest : public ferro::test::GLDeviceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startKernel();
        useDirect3D9 = GetParam();
        vexel::basic::InstallTextureImageCodecs();
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "object space test", true, nullptr));
        dev = render->GetDevice().get();
        ASSERT_NE(dev, nullptr);
        int32_t line = 0;
        shader = dev->LoadShader(R"(!!L3CS
Shader "object space" { StreamStatic = (POSITION) Pass "" {
    StreamMask = (POSITION)
    States { lighting = FALSE ztest = FALSE cull = NONE nofog = TRUE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })",
                                 &line);
        ASSERT_NE(shader, nullptr) << "line " << line;
        // 4 x 4 texels: the left half red, the right half blue.
        std::vector<uint8_t> texels(4 * 4 * 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t* t = &texels[size_t(y * 4 + x) * 4];
                t[0] = x < 2 ? 255 : 0, t[1] = 0, t[2] = x < 2 ? 0 : 255, t[3] = 255;
            }
        }
        ITexture* texture = dev->AllocateTexture("halves", texels.data(), 4, 4, 1, 0, TEXFLAG_NOMIPMAP);
        ASSERT_NE(texture, nullptr);
        ITexMap* map = dev->AllocTexMap(0, "halves map");
        ASSERT_NE(map, nullptr);
        map->SetTexture(texture);
        map->filter[0] = map->filter[1] = FILTER_NEAREST;
        // Clamped, so that a shifted coordinate shows as one colour.
        map->address[0] = map->address[1] = WRAP_CLAMPTOEDGE;
        map->anisotropic = 0;  // Mesa filters linearly when anisotropic
        map->coordSource = TEXTUREGEN_OBJECTSPACE;
        // Object x and y over -1 .. 1 onto u and v over 0 .. 1.
        math::mat44 toUnit;
        toUnit.setIdentity();
        toUnit.m[0] = toUnit.m[5] = 0.5f;
        toUnit.m[12] = toUnit.m[13] = 0.5f;
        map->hasTransform = 1;
        std::memcpy(map->textureMatrix, toUnit.m, sizeof map->textureMatrix);
        group.reset(dynamic_cast<TexMapGroup*>(server->getFactory()->createObject("TexMapGroup")));
        ASSERT_TRUE(group);
        group->SetlayerCount(1);
        group->Setlayer(0, "halves map");
        shader->SetTexMapGroup(0, group.get());
    }
    void TearDown() override {
        if (dev && shader) {
            dev->SetShader(nullptr);
            shader->SetTexMapGroup(0, nullptr);
            dev->FreeShader(shader);
        }
        group.reset();
        GLDeviceTest::TearDown();
    }
    // The quad over object x and y in -1 .. 1 (z = 0), seen through the
    // camera with a quarter-turn field of view narrowed to fill two thirds
    // of the frame at distance 3; the frame bottom row first.
    std::vector<Rgba> draw(const math::mat44& camera, const math::mat44& world) {
        dev->SetViewport(0, 0, kSize, kSize);
        math::mat44 projection;
        projection.setPerspective(2.0f * std::atan(0.5f), 1.0f, 0.5f, 20.0f);
        dev->SetTransform(TRANSFORM_PROJECTION, &projection);
        dev->SetTransform(TRANSFORM_CAMERA, &camera);
        dev->SetTransform(TRANSFORM_WORLD, &world);
        EXPECT_TRUE(dev->BeginScene());
        dev->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        dev->Clear(true, true, false);
        const float v[4][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        IVertexArray* array = dev->AllocVertexArray(kStreamPosition, 4, USAGE_STATIC);
        EXPECT_TRUE(array && array->UpdateData(v, sizeof v));
        dev->SetShader(shader);
        dev->SetStreamSource(array, 0);
        dev->RenderStreams(PRIM_TRIANGLE_FAN, 2, nullptr);
        dev->SetShader(nullptr);
        dev->FreeVertexArray(array);
        return ferro::test::readFrameBottomUp<Rgba>(*dev, kSize, kSize);
    }

    IRenderDevice* dev = nullptr;
    IShader* shader = nullptr;
    vexel::utils::AutoRef<TexMapGroup> group;
};

INSTANTIATE_TEST_SUITE_P(Devices, ObjectSpaceTexGenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "D3D9" : "GL"; });

TEST_P(ObjectSpaceTexGenTest, TheTextureStaysOnTheObjectWhereverTheCameraLooksFrom) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
    const float minusX[3] = {-1, 0, 0}, minusZ[3] = {0, 0, -1};
    struct Case {
        const char* what;
        math::mat44 camera, world;
        bool redOnTheLeft;  // else the object's +x half (blue) shows on the left
    };
    const float origin[3] = {0, 0, 0};
    const float ahead[3] = {0, 0, -3}, behind[3] = {0, 0, 3};
    const float westCamera[3] = {7, 2, -1}, westQuad[3] = {4, 2, -1};
    const float eastCamera[3] = {24, 5, 12}, eastQuad[3] = {27, 5, 12};
    const Case cases[] = {
        // Object, world and camera axes all alike.
        {"straight ahead", placement(x, y, z, origin), placement(x, y, z, ahead), true},
        // The camera turned round sees the quad from behind: its +x half
        // on the left of the frame.
        {"turned round", placement(minusX, y, minusZ, origin), placement(x, y, z, behind), false},
        // Camera and quad turned a quarter and moved alike: looking along
        // -x, and along +x as over a terrain.
        {"looking along -x", placement(minusZ, y, x, westCamera), placement(minusZ, y, x, westQuad), true},
        {"looking along +x", placement(z, y, minusX, eastCamera), placement(z, y, minusX, eastQuad), true},
    };
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255};
    for (const Case& c : cases) {
        const std::vector<Rgba> f = draw(c.camera, c.world);
        const Rgba left = f[size_t(kSize / 2 * kSize + kSize * 3 / 10)];
        const Rgba right = f[size_t(kSize / 2 * kSize + kSize * 7 / 10)];
        const Rgba& wantLeft = c.redOnTheLeft ? red : blue;
        const Rgba& wantRight = c.redOnTheLeft ? blue : red;
        EXPECT_TRUE(left.r == wantLeft.r && left.g == wantLeft.g && left.b == wantLeft.b)
            << c.what << ": left " << int(left.r) << "," << int(left.g) << "," << int(left.b);
        EXPECT_TRUE(right.r == wantRight.r && right.g == wantRight.g && right.b == wantRight.b)
            << c.what << ": right " << int(right.r) << "," << int(right.g) << "," << int(right.b);
    }
}

}  // namespace
