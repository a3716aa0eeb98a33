// The point light end to end on the OpenGL device under Mesa: the queue's
// light list reaches the device's hardware lights and lights untextured
// quads per vertex; objects beyond the range stay dark, a moved node moves
// the light the next frame, and a light whose box lies outside the view is
// not used even for an object at the edge of the view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NodesTestSupport.h"
#include "QueueDrawing.h"
#include "engine/nodes/Npointlight.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"

namespace ferro::test {
namespace {

constexpr int32_t kSize = 64;

// A square of n x n quads facing +Z, drawn with the fallback (lit) shader.
class LitQuad : public Node {
public:
    void build(float half, int n) {
        data.format = glrender::kStreamPosition | glrender::kStreamNormal;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                data.addVertex(-half + 2 * half * float(i) / float(n), -half + 2 * half * float(j) / float(n), 0.0f);
                data.addNormal(0.0f, 0.0f, 1.0f);
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1),
                               d = uint16_t(c + 1);
                for (uint16_t k : {a, b, d, a, d, c}) data.addIndex(k);
            }
        data.indexed = true;
        data.primitiveCount = 2 * n * n;
        setRefBound(Box{vec3(0, 0, 0), vec3(half, half, 0.01f)});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, &data, worldMatrix_, queue->getProjection(), this,
                    nullptr, 0);
    }
    RenderDatas data;
};

class PointLightMesaTest : public NodesTest {
protected:
    void SetUp() override {
        NodesTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        kernel::l3Kernel_RegisterClass("LitQuad", &createStub<LitQuad>, &destroyStub<LitQuad>,
                                       Node::Node_ScriptInterface::instance());
        installQueueDrawing();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "light test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        fallbackShader() = makeLitShader();
        ASSERT_NE(fallbackShader(), nullptr);
        root = make<Group>("Group");
        // 92 degrees wide: at depth 10 the view spans x -10.3 .. 10.3.
        camera.setPerspective(1.6f, 1.0f, 0.1f, 100.0f);
        camera.setViewport(0, 0, kSize, kSize);
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    }
    void TearDown() override {
        // The queue's items hold the nodes: they go while the device lives.
        camera.clear();
        fallbackShader() = nullptr;
        root.reset();
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        NodesTest::TearDown();
    }

    // Lit, white, no ambient, no texture: the pixel is the light's diffuse
    // term alone.
    glrender::IShader* makeLitShader() {
        glrender::IShader* shader = device->AllocShader("lit white");
        glrender::IShaderPass* pass = shader ? shader->AddPass() : nullptr;
        if (!pass) return nullptr;
        pass->desc.SetStreamMask(glrender::kStreamPosition | glrender::kStreamNormal);
        pass->desc.SetLightEnable(true);
        pass->desc.SetZTestEnable(false);
        pass->desc.SetCullMode(glrender::CULLMODE_NONE);
        pass->desc.SetNoFog(true);
        pass->desc.SetNumberStages(1);
        pass->desc.SetColorOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_DIFFUSE, glrender::TEXTUREARG_NONE,
                              glrender::TEXTUREARG_NONE, 1);
        pass->desc.SetAlphaOp(0, glrender::TEXTUREOP_REPLACE, glrender::TEXTUREARG_DIFFUSE, glrender::TEXTUREARG_NONE,
                              glrender::TEXTUREARG_NONE, 1);
        glrender::Material material;
        for (int i = 0; i < 3; ++i) material._Ambient[i] = 0.0f;
        pass->desc.SetMaterial(material);
        return shader;
    }

    // A node placed by a transform under the root.
    template <class T>
    utils::AutoRef<Ntransform> place(T* node, const vec3& at) {
        auto transform = make<Ntransform>("Ntransform");
        transform->setTranslationMatrix(at);
        transform->addChild(node);
        root->addChild(transform.get());
        return transform;
    }
    utils::AutoRef<LitQuad> quad(float half) {
        auto q = make<LitQuad>("LitQuad");
        q->build(half, 8);
        return q;
    }

    // Grey levels (red channel) of a frame, bottom row first.
    std::vector<int> frame(int32_t cullFlags = 0) {
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        camera.resetQueue();
        RenderQueue* queue = camera.getRenderQueue();
        queue->ambient = vec3(0, 0, 0);
        queue->cullFlags = cullFlags;
        camera.cullInto(root.get(), device.get());
        camera.render(device.get());
        EXPECT_TRUE(device->EndScene());
        std::vector<uint8_t> rgba(size_t(kSize * kSize * 4));
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, kSize, kSize, 0, glrender::READTYPE_UINT8, rgba.data()));
        std::vector<int> grey(size_t(kSize * kSize));
        for (size_t i = 0; i < grey.size(); ++i) grey[i] = rgba[i * 4];
        return grey;
    }
    // The pixel where a point at depth 10 (x, y world) lands.
    static int at(const std::vector<int>& f, float x, float y) {
        const float scale = kSize / 2.0f / (10.0f * 1.0296385f);  // tan(0.8)
        const int px = int(kSize / 2.0f + x * scale), py = int(kSize / 2.0f + y * scale);
        return f[size_t(py * kSize + px)];
    }

    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<Group> root;
    Camera camera;
    RenderLogCapture log;
};

TEST_F(PointLightMesaTest, BrighterNearTheLightDarkBeyondItsRangeAndMovedNextFrame) {
    auto left = quad(3.0f), right = quad(3.0f);
    place(left.get(), vec3(-5, 0, -10));
    place(right.get(), vec3(5, 0, -10));
    auto light = make<Npointlight>("Npointlight");
    light->setRange(5.0f);
    light->setAttenuation(vec3(0.5f, 0.1f, 0.0f));
    light->setDiffuse(vec3(1, 1, 1));
    auto lamp = place(light.get(), vec3(-5, 0, -7));

    std::vector<int> f = frame();
    // Under the light: 1 / (0.5 + 0.3) clamps to full; at the quad's corner
    // the light comes in at 45 degrees from farther away.
    EXPECT_EQ(at(f, -5, 0), 255);
    const int corner = at(f, -7.7f, 2.7f);
    EXPECT_GT(corner, 60);
    EXPECT_LT(corner, 230);
    // The right quad is 9.5 from the light, beyond its range of 5: unlit.
    EXPECT_EQ(at(f, 5, 0), 0);
    EXPECT_EQ(at(f, 0, 0), 0);  // between the quads: background

    // Moved over the right quad: the next frame lights that one only.
    lamp->setTranslationMatrix(vec3(5, 0, -7));
    f = frame();
    EXPECT_EQ(at(f, 5, 0), 255);
    EXPECT_EQ(at(f, -5, 0), 0);

    // Hidden: no light at all.
    light->setShow(0);
    f = frame();
    EXPECT_EQ(at(f, 5, 0), 0);
}

TEST_F(PointLightMesaTest, LightOutsideTheViewDoesNotLightAnObjectAtTheEdge) {
    // A wide quad centred left of the view reaches into its left edge; the
    // light sits beside the quad's centre, its box (range 1.5) wholly left
    // of the view.
    auto edge = quad(8.0f);
    place(edge.get(), vec3(-16, 0, -10.5f));
    auto light = make<Npointlight>("Npointlight");
    light->setRange(1.5f);
    light->setAttenuation(vec3(0.1f, 0.0f, 0.0f));
    place(light.get(), vec3(-16, 0, -9.5f));

    // The visible strip of the quad: x from -10.3 to -8 at depth ~10.
    const float x = -9.2f;
    std::vector<int> f = frame();
    EXPECT_EQ(at(f, x, 0), 0);

    // The same scene with frustum culling off publishes the light, and the
    // strip lights up: the light, not the geometry, made it dark.
    f = frame(4);
    EXPECT_GT(at(f, x, 0), 100);
}

}  // namespace
}  // namespace ferro::test
