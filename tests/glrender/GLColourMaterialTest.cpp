// Lit drawing on the OpenGL device: which material colour follows the
// vertex colour, and what lights a draw whose stream has no colour.
#include "GLDeviceTestSupport.h"
#include "glrender/material/ShaderPassDesc.h"

namespace ferro::test {
namespace {

// No light is on and the ambient is white, so a pixel is the material's
// ambient colour (or the vertex colour where it stands in for it) with the
// diffuse alpha: the vertex's where the diffuse follows the vertex colour,
// else the material's 0.5. Cases run in order on one device: each starts
// from the colour-material state the one before left.
TEST_F(GLDeviceTest, ColourMaterialFollowsOnlyAVertexColourTheDrawHas) {
    identityTransforms();
    device->SetZTestEnable(false, false);
    device->SetCullMode(CULLMODE_NONE, false);
    device->SetAlphaBlendEnable(false, false);
    device->SetLightingEnable(true, false);
    device->SetAmbientColor(0xFFFFFFFFu, false);
    Material material;
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f}, halfBlue[4] = {0.0f, 0.0f, 1.0f, 0.5f};
    std::copy(red, red + 4, material._Ambient);
    std::copy(halfBlue, halfBlue + 4, material._Diffuse);
    device->SetMaterial(material, false);
    IVertexArray* array = quad(10);
    device->SetStreamSource(array, 0);
    ASSERT_TRUE(device->BeginScene());

    struct Case {
        const char* name;
        int32_t mode;  // 0 material, 1 diffuse, 3 ambient
        bool colours;
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {"diffuse from the vertex: its alpha", 1, true, {255, 0, 0, 255}},
        {"diffuse, no vertex colour: the material's", 1, false, {255, 0, 0, 128}},
        {"ambient from the vertex", 3, true, {10, 10, 10, 128}},
        {"material only after the vertex colour was tracked", 0, true, {255, 0, 0, 128}},
        {"ambient, no vertex colour: the material's", 3, false, {255, 0, 0, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetColorMaterial(c.mode, false);
        clearBlack();
        device->RenderStreams(PRIM_QUADS, 1, kStreamPosition | (c.colours ? kStreamColor0 : 0u));
        const std::vector<uint8_t> got = pixel(kSize / 2, kSize / 2);
        ASSERT_EQ(got.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 2) << "channel " << i;
    }
    // The suspended colour material is on again after the draw.
    EXPECT_TRUE(enabled(GL_COLOR_MATERIAL));
    device->FreeVertexArray(array);
}

}  // namespace
}  // namespace ferro::test
