// The OpenGL shader pass on Mesa: states applied once until something
// dirties them, the material on the first pass only, fog and lighting
// restored, texture matrices of cube-map and projective texture maps,
// eye-space planes, and which texture targets each stage leaves enabled.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GLDeviceTestSupport.h"
#include "glrender/gl/IGLShaderPass.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/window/GLExtensions.h"

using namespace vexel::glrender;
using ferro::test::GLDeviceTest;
namespace math = vexel::math;

namespace {

// Fixture shared by the tests below. A test fills in a ShaderPassDesc, hangs maps on the pass with
// groupOf, calls runPass and then asks OpenGL itself what was set, so the checks do not rest on
// the device's own record alone. Each runPass needs an EndPass from the test before the next pass
// begins, and each test ends with release.
class GLShaderPassTest : public GLDeviceTest {
protected:
    // The groups go while the device that made their maps is still open.
    void TearDown() override {
        groups.clear();
        GLDeviceTest::TearDown();
    }
    // Gives the shader its passes up front; tests then fill in each description through GetPass
    // with an index from 0 to passes - 1.
    IShader* makeShader(const char* name, int passes) {
        IShader* shader = device->AllocShader(name);
        for (int i = 0; i < passes; ++i) shader->AddPass();
        return shader;
    }
    // Runs one pass as a draw would, without drawing.
    void runPass(IShader* shader, int index) {
        // The shader has to be current before the device can select one of its passes, and the
        // pass has to be selected before the shader pass object applies it. EndPass is left to the
        // caller, so states can be read while the pass is open.
        device->SetShader(shader);
        ASSERT_TRUE(device->BeginPass(index));
        device->GetShaderPass()->BeginPass(index, 0);
    }
    // Layer i takes maps[i], so the order of the list decides which texture unit a map lands on.
    // The returned pointer is borrowed: the reference kept in groups holds the object alive until
    // TearDown, and growth of the vector moves only the references, not the group.
    TexMapGroup* groupOf(std::vector<ITexMap*> maps) {
        groups.emplace_back(server->getFactory()->createObject("TexMapGroup"));
        TexMapGroup* group = groups.back().get();
        group->SetlayerCount(uint32_t(maps.size()));
        for (size_t i = 0; i < maps.size(); ++i) group->SetLayerMap(uint32_t(i), maps[i]);
        return group;
    }
    ITexMap* mapOf(ITexture* texture, const char* name) {
        ITexMap* map = device->AllocTexMap(0, name);
        map->SetTexture(texture);
        return map;
    }
    ITexture* texture2D(const char* name) {
        // Sixteen texels of four bytes, all 255. The buffer is local and gone on return, so
        // AllocateTexture must have finished with it by then.
        std::vector<uint8_t> p(4 * 4 * 4, 255);
        return device->AllocateTexture(name, p.data(), 4, 4, 1, 0, TEXFLAG_NOMIPMAP);
    }
    void release(IShader* shader) {
        // Unbinds the shader and detaches the groups before the shader is freed; the groups
        // themselves stay referenced by the fixture.
        device->SetShader(nullptr);
        for (int i = 0; i < shader->GetPassCount(); ++i) shader->GetPass(i)->texMapGroup = nullptr;
        device->FreeShader(shader);
    }
    // glIsEnabled answers for a texture target on the active unit only, so this switches to the
    // wanted unit, asks, and switches back. Without the switch back, later calls would reach
    // another unit than the one the device last selected.
    static bool enabledOn(int unit, GLenum target) {
        GLint active = 0;
        glGetIntegerv(0x84E0 /* GL_ACTIVE_TEXTURE */, &active);
        using ActiveTexture = void (*)(GLenum);
        auto activate = glExtensionProcAs<ActiveTexture>("glActiveTextureARB");
        // Unit enums are consecutive from 0x84C0, so unit 3 gives 0x84C3.
        activate(0x84C0 + GLenum(unit));
        const bool on = glIsEnabled(target) != 0;
        activate(GLenum(active));
        return on;
    }

    // Fixture members are destroyed only after TearDown has run, too late for these references,
    // hence the explicit clear there.
    std::vector<vexel::utils::AutoRef<TexMapGroup>> groups;
};

TEST_F(GLShaderPassTest, StatesOnceMaterialOnTheFirstPassOnly) {
    IShader* shader = makeShader("two lit passes", 2);
    for (int i = 0; i < 2; ++i) {
        ShaderPassDesc& d = shader->GetPass(i)->desc;
        d.SetLightEnable(true);
        d.SetZFunc(COMPAREFUNC_GREATER);
        d.SetNoFog(true);
        Material m;
        // The passes differ only in this value, so the diffuse red read back tells whose material
        // is in force: 0.25 for the first, 0.75 for the second.
        m._Diffuse[0] = i == 0 ? 0.25f : 0.75f;
        d.SetMaterial(m);
    }
    runPass(shader, 0);
    GLfloat diffuse[4];
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 0.25f);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    device->GetShaderPass()->EndPass();
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));  // restored
    EXPECT_FALSE(device->IsStateDirty());

    // The second pass is drawn over the first with its material.
    runPass(shader, 1);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[0], 0.25f);
    device->GetShaderPass()->EndPass();

    // The same pass again: nothing dirty, so its states are not re-issued.
    runPass(shader, 1);
    device->GetShaderPass()->EndPass();
    // A marker set directly in OpenGL, which the device does not know of. It survives the next
    // BeginPass only if the pass does not issue its own GL_GREATER again.
    glDepthFunc(GL_NEVER);
    device->SetStateDirty(false);
    device->GetShaderPass()->Prepare();
    device->GetShaderPass()->BeginPass(1, 0);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_NEVER);
    device->GetShaderPass()->EndPass();
    // A dirty device makes the next pass apply everything.
    device->SetCullMode(CULLMODE_FRONT, true);
    // The same call as before, but now the marker GL_NEVER has to give way to the pass's depth
    // function.
    device->GetShaderPass()->BeginPass(1, 0);
    EXPECT_EQ(integer(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_EQ(integer(GL_CULL_FACE_MODE), GL_BACK);
    device->GetShaderPass()->EndPass();
    release(shader);
}

TEST_F(GLShaderPassTest, FogColourOverrideIsRestored) {
    IShader* shader = makeShader("fog override", 1);
    ShaderPassDesc& d = shader->GetPass(0)->desc;
    d.SetLightEnable(false);
    d.SetNoFog(false);
    d.EnableOverrideFogColor(true);
    // Differs from the device's blue in every colour channel, so a single channel is enough to
    // tell them apart: green is 0.5 here and 0 there. Alpha is not given and is expected as 1,
    // against the device's 0.5.
    d.SetFogColor(1.0f, 0.5f, 0.0f);
    device->SetFogColor(0.0f, 0.0f, 1.0f, 0.5f, false);
    runPass(shader, 0);
    EXPECT_TRUE(glIsEnabled(GL_FOG));
    EXPECT_EQ(real(GL_FOG_COLOR, 1), 0.5f);
    EXPECT_EQ(real(GL_FOG_COLOR, 3), 1.0f);
    device->GetShaderPass()->EndPass();
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_EQ(real(GL_FOG_COLOR, 2), 1.0f);
    EXPECT_EQ(real(GL_FOG_COLOR, 3), 0.5f);
    release(shader);
}

TEST_F(GLShaderPassTest, TextureMatricesOfCubeAndProjectiveMaps) {
    math::mat44 camera;
    camera.MakeRotation(0.4f, 0, 1, 0);
    // A translation beside the rotation, so that the cube map check can see it being dropped.
    camera.m[12] = 5, camera.m[13] = 6, camera.m[14] = 7;
    device->SetTransform(TRANSFORM_CAMERA, &camera);

    ITexture* cube = device->AllocateTexture("tracked cube", nullptr, 0, 0, 0, 0, TEXFLAG_CUBEMAP | TEXFLAG_NOMIPMAP);
    ASSERT_NE(cube, nullptr);
    std::vector<uint8_t> face(4 * 4 * 4, 128);
    const void* faces[6] = {face.data(), face.data(), face.data(), face.data(), face.data(), face.data()};
    ASSERT_TRUE(cube->GenCubeMap(faces, 4, 4, 0));
    ITexMap* tracked = mapOf(cube, "tracked");
    tracked->cubemapTracking = 1;

    ITexMap* projective = mapOf(texture2D("projected"), "projective");
    projective->projective = 1;
    projective->hasTransform = 1;
    math::mat44 projector, x;
    projector.setPerspective(0.8f, 1.0f, 1.0f, 30.0f);
    x.MakeTranslation(0.25f, 0, 0);
    std::memcpy(projective->projectorMatrix, projector.m, sizeof(projector.m));
    std::memcpy(projective->textureMatrix, x.m, sizeof(x.m));

    IShader* shader = makeShader("matrices", 1);
    ShaderPassDesc& d = shader->GetPass(0)->desc;
    d.SetLightEnable(false);
    d.SetNoFog(true);
    d.AddStage();
    d.AddStage();
    // The tracked cube map goes to layer 0 and the projective map to layer 1; the checks below
    // rely on this order.
    shader->GetPass(0)->texMapGroup = groupOf({tracked, projective});
    runPass(shader, 0);

    math::mat44 m;
    // The texture transform is read for the active layer, so the layer is chosen before each read.
    device->ActivateTextureLayer(0);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_TEXTURE, m));
    // A tracked cube map is expected to get the camera's rotation alone: the same matrix with 5,
    // 6, 7 zeroed.
    math::mat44 rotation = camera;
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0;
    EXPECT_TRUE(m.equals44(rotation));
    EXPECT_TRUE(enabledOn(0, 0x8513));

    device->ActivateTextureLayer(1);
    ASSERT_TRUE(device->GetTransform(TRANSFORM_TEXTURE, m));
    // The map's own update rebuilds its texture matrix from its transform
    // steps: the product takes the matrix the map holds now.
    std::memcpy(x.m, projective->textureMatrix, sizeof(x.m));
    // Scale then shift takes projected x and y from -1..1 to 0..1: -1 becomes -0.5 + 0.5 = 0, and
    // 1 becomes 1. The factors apply in the order camera, projector, scale, shift, map's own
    // matrix; another order gives another result.
    math::mat44 s, t, expected;
    s.setScale44(0.5f, 0.5f, 1.0f);
    t.MakeTranslation(0.5f, 0.5f, 0.0f);
    math::mat44::multiply44(expected, projector, camera);
    math::mat44::multiply44(expected, s, expected);
    math::mat44::multiply44(expected, t, expected);
    math::mat44::multiply44(expected, x, expected);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.m[i], expected.m[i], 1e-5f) << i;
    EXPECT_EQ(projective->coordSource, uint32_t(TEXTUREGEN_EYESPACE));
    // The planes went in under identity matrices: OpenGL holds them as given.
    GLfloat plane[4];
    // Reads layer 1, still active from above. OpenGL multiplies an eye plane by the inverse of the
    // modelview matrix current when it is set. With this camera loaded, the T plane's last term
    // would read -6 instead of 0.
    glGetTexGenfv(GL_T, GL_EYE_PLANE, plane);
    EXPECT_EQ(plane[1], 1.0f);
    EXPECT_EQ(plane[3], 0.0f);
    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_EYE_LINEAR);
    // The identity used for the planes must not stay behind as the camera transform.
    ASSERT_TRUE(device->GetTransform(TRANSFORM_CAMERA, m));
    EXPECT_TRUE(m.equals44(camera));
    device->GetShaderPass()->EndPass();
    release(shader);
}

TEST_F(GLShaderPassTest, StagesLeaveTheirTargetsAsTheirTexturesSay) {
    // One buffer serves both textures made from it here: 8 x 1 x 1 and 2 x 2 x 2 texels each need
    // 32 of its 128 bytes.
    std::vector<uint8_t> p(8 * 4 * 4, 255);
    ITexture* one = device->AllocateTexture("line", p.data(), 8, 1, 1, 0, TEXFLAG_TEX1D | TEXFLAG_NOMIPMAP);
    ITexture* two = texture2D("flat");
    ITexture* three = device->AllocateTexture("volume", p.data(), 2, 2, 2, 0, TEXFLAG_TEX3D | TEXFLAG_NOMIPMAP);
    ASSERT_TRUE(one && two && three);

    IShader* shader = makeShader("stages", 1);
    ShaderPassDesc& d = shader->GetPass(0)->desc;
    d.SetLightEnable(false);
    d.SetNoFog(true);
    d.AddStage();
    ITexMap* flat = mapOf(two, "flat map");
    shader->GetPass(0)->texMapGroup = groupOf({flat});
    // The runs in this test build on each other: every one starts with the targets the last left
    // enabled on unit 0, so their order matters.
    runPass(shader, 0);
    device->GetShaderPass()->EndPass();
    EXPECT_TRUE(enabledOn(0, GL_TEXTURE_2D));

    // A 3D texture after the 2D one leaves 2D on; a 1D one turns the rest off.
    shader->GetPass(0)->texMapGroup = groupOf({mapOf(three, "volume map")});
    runPass(shader, 0);
    device->GetShaderPass()->EndPass();
    EXPECT_TRUE(enabledOn(0, 0x806F));
    EXPECT_TRUE(enabledOn(0, GL_TEXTURE_2D));
    shader->GetPass(0)->texMapGroup = groupOf({mapOf(one, "line map")});
    runPass(shader, 0);
    device->GetShaderPass()->EndPass();
    EXPECT_TRUE(enabledOn(0, GL_TEXTURE_1D));
    EXPECT_FALSE(enabledOn(0, GL_TEXTURE_2D));
    EXPECT_FALSE(enabledOn(0, 0x806F));

    // A stage whose alpha operation is off disables its layer, and every
    // layer after the stages is off.
    glEnable(GL_TEXTURE_2D);  // on layer 0, behind the device's back
    shader->GetPass(0)->texMapGroup = groupOf({flat});
    // The flat map stays attached, so it is the alpha operation and not a missing texture that
    // must turn the layer off.
    d.SetAlphaOp(0, TEXTUREOP_DISABLE, TEXTUREARG_NONE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    runPass(shader, 0);
    device->GetShaderPass()->EndPass();
    EXPECT_FALSE(enabledOn(0, GL_TEXTURE_2D));
    for (int unit = 1; unit < 8; ++unit) EXPECT_FALSE(enabledOn(unit, GL_TEXTURE_2D)) << unit;
    release(shader);
}

}  // namespace
