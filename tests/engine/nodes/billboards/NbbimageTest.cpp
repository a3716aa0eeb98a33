// The image billboard: which skin the view angle picks (the sector table
// with its 6.283 turn), the skins that fail to load, and the quad it
// builds in the camera's view plane.
#include <cmath>

#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/billboards/Nbbimage.h"
#include "engine/scene/skins/Skin.h"

namespace ferro::test {
namespace {

// The material each queued item was submitted with, in order.
std::vector<kernel::l3Object*> g_submitted;

// A material the queue takes as ready: stand-in shader and group that are
// never drawn here.
int g_standIn = 0;

bool recordSkin(glrender::IRenderDevice*, kernel::l3Object* skin, glrender::IShader*& shader,
                std::vector<glrender::TexMapGroup*>& groups, bool& blended) {
    g_submitted.push_back(skin);
    shader = reinterpret_cast<glrender::IShader*>(&g_standIn);
    groups.assign(1, reinterpret_cast<glrender::TexMapGroup*>(&g_standIn));
    blended = false;
    return true;
}

class NbbimageTest : public NodesTest {
protected:
    void SetUp() override {
        NodesTest::SetUp();
        g_submitted.clear();
        renderQueueHooks().resolveSkin = &recordSkin;
        // Object names are process-wide: each case gets its own folder.
        static int run = 0;
        folder = "/sprite" + std::to_string(++run) + "/";
        for (int i = 0; i < 4; ++i) {
            skins.push_back(make<Skin>("Skin", path("side" + std::to_string(i)).c_str()));
            ASSERT_TRUE(skins.back());
        }
    }

    // The image under an Ntransform at `at`, the camera at eye (world).
    RenderQueue* cullWith(Nbbimage* image, const vec3& at, const vec3& eye, Camera& camera) {
        auto root = make<Ntransform>("Ntransform");
        root->setTranslationMatrix(at);
        root->addChild(image);
        camera.lookAt(eye, at, std::fabs(eye.m[0] - at.m[0]) + std::fabs(eye.m[2] - at.m[2]) > 0 ? vec3(0, 1, 0)
                                                                                                 : vec3(0, 0, -1));
        RenderQueue* queue = cullFrame(camera, root.get(), 4);
        root->removeChild(image);
        return queue;
    }

    std::string path(const std::string& name) const { return folder + name + ".skin"; }

    std::string folder;
    std::vector<utils::AutoRef<Skin>> skins;
};

TEST_F(NbbimageTest, ImageIndexBySector) {
    const struct Case {
        vec3 eye;
        int32_t skins;
        int32_t index;
    } cases[] = {
        {vec3(0, 0, -10), 4, 1},   // a = pi/2: sector 1.57075, half 0.785375
        {vec3(10, 0, 0), 4, 0},    // a = 0
        {vec3(10, 0, 0.5f), 4, 0}, // a just below 2 pi wraps to 0
        {vec3(-10, 0, 0), 4, 2},
        {vec3(0, 0, 10), 4, 3},
        // a = pi/4 lies just past the half sector 6.283 / 8 (with 2 pi it
        // would be the border itself and give 0).
        {vec3(10, 0, -10), 4, 1},
        {vec3(10, 0, -9), 4, 0},
        {vec3(-10, 0, -9), 4, 2},
        {vec3(0, 5, -10), 1, 0},   // one skin: the angle does not matter
        {vec3(-10, 0, 3), 1, 0},
        {vec3(0, 0, -10), 0, -1},  // none: nothing
        {vec3(0, 0, 10), 2, 1},
        {vec3(0, 0, -10), 2, 1},   // pi/2 is past 6.283 / 4
        {vec3(1, 0, -10), 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eye.m[0] << "," << c.eye.m[2] << " skins " << c.skins);
        EXPECT_EQ(Nbbimage::imageIndex(c.eye, c.skins), c.index);
    }
}

TEST_F(NbbimageTest, CulledImageSubmitsTheSkinOfTheCameraSideOnTheBlendedBucket) {
    auto image = make<Nbbimage>("Nbbimage");
    image->setSkinNames({path("side0"), path("side1"), path("side2"), path("side3")});
    image->setSize(vec3(2, 1, 0));
    image->setCullDistance(-1.0f);
    const vec3 at(100, 0, 50);
    // The eye as seen from the transform's space decides, not the world eye.
    const struct Case {
        vec3 offset;
        int32_t skin;
    } cases[] = {{vec3(0, 0, -10), 1}, {vec3(10, 0, 0), 0}, {vec3(10, 0, 0.5f), 0}, {vec3(-10, 0, 0), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        g_submitted.clear();
        Camera camera;
        RenderQueue* queue = cullWith(image.get(), at, at.add3(c.offset), camera);
        ASSERT_EQ(queue->layers[1].blendedItems.size(), 1u);
        ASSERT_EQ(g_submitted.size(), 1u);
        EXPECT_EQ(g_submitted[0], skins[size_t(c.skin)].get());
    }
    EXPECT_EQ(image->getSkins().size(), 4u);
}

TEST_F(NbbimageTest, SkinsThatFailToLoadAreLeftOutAndNoSkinDrawsNothing) {
    auto image = make<Nbbimage>("Nbbimage");
    image->setCullDistance(-1.0f);
    image->setSize(vec3(1, 1, 0));
    // The missing one shifts the indices: two skins left, the camera on the
    // -x side picks the second of them.
    image->setSkinNames({path("side0"), path("missing"), path("side2")});
    Camera camera;
    cullWith(image.get(), vec3(0, 0, 0), vec3(-10, 0, 0), camera);
    ASSERT_EQ(image->getSkins().size(), 2u);
    ASSERT_EQ(g_submitted.size(), 1u);
    EXPECT_EQ(g_submitted[0], skins[2].get());

    // Changing the list reloads it; an empty list queues nothing.
    g_submitted.clear();
    image->setSkinNames({});
    RenderQueue* queue = cullWith(image.get(), vec3(0, 0, 0), vec3(-10, 0, 0), camera);
    EXPECT_TRUE(itemsOf(queue, 1).empty());
    EXPECT_TRUE(g_submitted.empty());
}

TEST_F(NbbimageTest, QuadLiesInTheViewPlaneWithTheOffsetAlongTheCameraAxes) {
    auto image = make<Nbbimage>("Nbbimage");
    image->setSkinNames({path("side0")});
    image->setSize(vec3(2, 1, 0));
    image->setRelativePosition(vec3(0, 1, 0));
    image->setCullDistance(-1.0f);
    // Corners in the node's quad, before the model matrix.
    image->load(nullptr, nullptr);
    ASSERT_EQ(image->positions.size(), 6u);
    const float expected[6][3] = {{-1, 0.5f, 0}, {1, 0.5f, 0}, {1, 1.5f, 0}, {1, 1.5f, 0}, {-1, 1.5f, 0}, {-1, 0.5f, 0}};
    for (size_t i = 0; i < 6; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(image->positions[i].m[k], expected[i][k]) << i << "," << k;
    EXPECT_EQ(image->primitiveCount, 2);
    EXPECT_EQ(image->normals.size(), 6u);
    EXPECT_FLOAT_EQ(image->texCoords2[0][0].m[0], 0.01f);
    EXPECT_FLOAT_EQ(image->texCoords2[0][2].m[1], 0.01f);
    // The bound: centre at the offset, half the size, depth 1.
    EXPECT_FLOAT_EQ(image->Node::getBound().centre.m[1], 1.0f);
    EXPECT_FLOAT_EQ(image->Node::getBound().halfExtent.m[0], 1.0f);
    EXPECT_FLOAT_EQ(image->Node::getBound().halfExtent.m[1], 0.5f);
    EXPECT_FLOAT_EQ(image->Node::getBound().halfExtent.m[2], 1.0f);

    // The camera looks at the node from +X: its rotation carries the quad's
    // x along the world's -z; the translation is the node's world position.
    Camera camera;
    RenderQueue* queue = cullWith(image.get(), vec3(5, 0, 0), vec3(15, 0, 0), camera);
    ASSERT_EQ(queue->layers[1].blendedItems.size(), 1u);
    const math::mat44& model = *queue->layers[1].blendedItems[0]->world;
    expectMatrixNear(model, matrixOf({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 0, 0, 1}));
    // Corner (-1, 0.5, 0) lands at world (5, 0.5, 1): the offset runs along
    // the camera's up.
    const vec3 corner = model.transformPoint44(vec3(-1, 0.5f, 0));
    EXPECT_NEAR(corner.m[0], 5.0f, 1e-5f);
    EXPECT_NEAR(corner.m[1], 0.5f, 1e-5f);
    EXPECT_NEAR(corner.m[2], 1.0f, 1e-5f);
    expectMatrixNear(*queue->layers[1].blendedItems[0]->projection, camera.getProjectionMatrix());

    // A new size rebuilds the quad on the next cull.
    image->setSize(vec3(4, 4, 0));
    cullWith(image.get(), vec3(5, 0, 0), vec3(15, 0, 0), camera);
    EXPECT_FLOAT_EQ(image->positions[0].m[0], -2.0f);
}

TEST_F(NbbimageTest, AttributesAndTheirDescriptions) {
    const struct {
        const char* name;
        const char* hint;
    } expected[] = {{"RelativePosition", "RelativePosition"}, {"Size", "Billboard Size"}, {"Skins", "Billboard Textures"}};
    auto* table = Nbbimage::Nbbimage_ScriptInterface::instance();
    for (uint32_t i = 0; i < 3; ++i) {
        kernel::AttribAccessorBase* a = table->getAttributeByIndex(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getName(), expected[i].name);
        EXPECT_EQ(a->getHint(), expected[i].hint);
        EXPECT_TRUE(a->isPersistent());
    }
}

}  // namespace
}  // namespace ferro::test
