// The point light node: what it puts into the queue's light list and when,
// its range and bound, and its four attributes in scene files.
#include <tinyxml.h>

#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/lights/Npointlight.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

class NpointlightTest : public NodesTest {
protected:
    // A light placed at `at` under a root transform, culled by a camera at
    // the origin looking along -Z.
    RenderQueue* cullLightAt(Npointlight* light, const vec3& at) {
        root = make<Ntransform>("Ntransform");
        root->setTranslationMatrix(at);
        root->addChild(light);
        camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        return cullFrame(camera, root.get());
    }

    utils::AutoRef<Ntransform> root;
    Camera camera;
};

TEST_F(NpointlightTest, NewLightDescription) {
    auto light = make<Npointlight>("Npointlight");
    const glrender::LightDesc& d = light->getLight();
    EXPECT_EQ(d.type, 1);
    EXPECT_EQ(d.direction[0] + d.direction[1] + d.direction[2], 0.0f);
    EXPECT_EQ(d.diffuse[0], 1.0f);
    EXPECT_EQ(d.diffuse[3], 1.0f);
    EXPECT_EQ(d.specular[0] + d.specular[3], 0.0f);
    EXPECT_FLOAT_EQ(d.constantAttenuation, 0.01f);
    EXPECT_EQ(d.linearAttenuation + d.quadraticAttenuation, 0.0f);
    EXPECT_EQ(d.spotCutoff, 0.0f);
    EXPECT_EQ(d.range, 10.0f);
}

TEST_F(NpointlightTest, VisibleLightIsPublishedAtItsWorldPositionEveryCull) {
    auto light = make<Npointlight>("Npointlight");
    light->setDiffuse(vec3(0.5f, 0.25f, 1.0f));
    RenderQueue* queue = cullLightAt(light.get(), vec3(1, 2, -20));
    ASSERT_EQ(queue->lightCount, 1);
    EXPECT_EQ(queue->lights[0].position[0], 1.0f);
    EXPECT_EQ(queue->lights[0].position[1], 2.0f);
    EXPECT_EQ(queue->lights[0].position[2], -20.0f);
    EXPECT_EQ(queue->lights[0].diffuse[1], 0.25f);
    EXPECT_EQ(queue->lights[0].diffuse[3], 1.0f);  // alpha untouched
    EXPECT_EQ(queue->lights[0].type, 1);

    // Moved without any attribute change: the next frame has it there.
    root->setTranslationMatrix(vec3(-3, 0, -15));
    queue = cullFrame(camera, root.get());
    ASSERT_EQ(queue->lightCount, 1);
    EXPECT_EQ(queue->lights[0].position[0], -3.0f);
    EXPECT_EQ(queue->lights[0].position[2], -15.0f);

    // Hidden: no light in that frame.
    light->setShow(0);
    EXPECT_EQ(cullFrame(camera, root.get())->lightCount, 0);
}

TEST_F(NpointlightTest, LightWhoseBoxIsOutsideTheFrustumIsNotPublished) {
    auto light = make<Npointlight>("Npointlight");
    light->setRange(5.0f);
    // Centred at depth 10, the box's corner nearest the view is (x + 5,
    // depth 15), where the frustum's left edge is at -15 * tan(0.5) =
    // -8.19: the box is outside for x below -13.19.
    RenderQueue* queue = cullLightAt(light.get(), vec3(-13.4f, 0, -10));
    EXPECT_EQ(queue->lightCount, 0);
    // A little closer, the box reaches into the frustum.
    root->setTranslationMatrix(vec3(-13.0f, 0, -10));
    EXPECT_EQ(cullFrame(camera, root.get())->lightCount, 1);
}

TEST_F(NpointlightTest, NegativeRangeIsStoredAsZeroAndTheBoundFollowsTheRange) {
    auto light = make<Npointlight>("Npointlight");
    EXPECT_FLOAT_EQ(light->getBound().halfExtent.m[0], 10.0f);
    kernel::Value value(-5.0f);
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(light.get(), "Range", value));
    EXPECT_EQ(light->getRange(), 0.0f);
    const Box& bound = light->getBound();
    EXPECT_EQ(bound.halfExtent.m[0], 0.0f);
    EXPECT_EQ(bound.halfExtent.m[1], 0.0f);
    EXPECT_EQ(bound.halfExtent.m[2], 0.0f);
    EXPECT_EQ(bound.centre.m[0], 0.0f);
    light->setRange(3.5f);
    EXPECT_EQ(light->getBound().halfExtent.m[2], 3.5f);
}

TEST_F(NpointlightTest, AttributesInSceneFiles) {
    // Descriptor defaults are the recorded ones, which differ from a new
    // light's values for the attenuation and the range.
    const struct {
        const char* name;
        const char* hint;
    } table[] = {{"Diffuse", "Diffuse color"},
                 {"Specular", "Specular color"},
                 {"Attenuation", "Attenuation Factors"},
                 {"Range", "Lighting Range"}};
    auto* interface = Npointlight::Npointlight_ScriptInterface::instance();
    for (uint32_t i = 0; i < 4; ++i) {
        kernel::AttribAccessorBase* a = interface->getAttributeByIndex(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getName(), table[i].name);
        EXPECT_EQ(a->getHint(), table[i].hint);
        EXPECT_TRUE(a->isPersistent());
    }
    kernel::Value recorded;
    ASSERT_TRUE(kernel::l3Kernel_GetClassAttributeDefault("Npointlight", "Range", recorded));
    EXPECT_EQ(*recorded.get<float>(), 20.0f);
    ASSERT_TRUE(kernel::l3Kernel_GetClassAttributeDefault("Npointlight", "Attenuation", recorded));
    EXPECT_FLOAT_EQ(recorded.get<vec3>()->m[0], 0.1f);

    // A file without "Attenuation" leaves the new light's.
    TiXmlElement partial("node");
    partial.SetAttribute("Range", "30");
    auto loaded = make<Npointlight>("Npointlight");
    loaded->load(&partial);
    EXPECT_EQ(loaded->getRange(), 30.0f);
    EXPECT_FLOAT_EQ(loaded->getAttenuation().m[0], 0.01f);

    // Saved, a light writes all four, even values equal to the recorded
    // defaults, and reloads as it was.
    auto light = make<Npointlight>("Npointlight");
    light->setRange(20.0f);                     // the recorded default
    light->setAttenuation(vec3(0.1f, 0, 0));    // the recorded default
    light->setSpecular(vec3(0.25f, 0.5f, 0.75f));
    TiXmlElement saved("node");
    ASSERT_TRUE(light->save(&saved));
    for (const char* name : {"Diffuse", "Specular", "Attenuation", "Range"})
        EXPECT_NE(saved.Attribute(name), nullptr) << name;
    auto reloaded = make<Npointlight>("Npointlight");
    reloaded->load(&saved);
    EXPECT_EQ(reloaded->getRange(), 20.0f);
    EXPECT_FLOAT_EQ(reloaded->getAttenuation().m[0], 0.1f);
    EXPECT_FLOAT_EQ(reloaded->getSpecular().m[1], 0.5f);
    EXPECT_FLOAT_EQ(reloaded->getDiffuse().m[2], 1.0f);
}

}  // namespace
}  // namespace ferro::test
