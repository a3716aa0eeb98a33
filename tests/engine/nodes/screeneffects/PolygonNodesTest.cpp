// The polygon and background-image nodes on a recording device: the
// polygon's constant rates, alpha curve and world matrix (placed and as a
// billboard), the background rectangle table and the matrices that cancel
// to device coordinates.
#include <cmath>

#include "ScreenNodeSupport.h"
#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/screeneffects/PolygonNodes.h"
#include "engine/scene/render/PackedColor.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class PolygonNodesTest : public ScreenNodeTest {
protected:
    void SetUp() override {
        ScreenNodeTest::SetUp();
        write("q.skin", "!!L3SKIN Skin { shader = \"q\" }");
    }
};

vec3 column(const mat44& m, int c) { return vec3(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]); }
float dot(const vec3& a, const vec3& b) { return a.m[0] * b.m[0] + a.m[1] * b.m[1] + a.m[2] * b.m[2]; }

// Half-second updates; the alpha curve (0 s: 0, 1 s: 1) loops, so 1 s
// wraps to 0 and 1.5 s reads as 0.5.
TEST_F(PolygonNodesTest, RatesAndTheLoopedAlphaCurveWhileRunning) {
    auto polygon = make<Npolygon>("Npolygon");
    ASSERT_TRUE(polygon);
    polygon->setRotateSpeed(2.0f);
    polygon->setMoveSpeed(vec3(1, 2, -4));
    polygon->setScalingWidth(0.5f);
    polygon->setScalingHeight(-0.25f);
    polygon->setColor(vec4(0.5f, 0.5f, 0.5f, 1));
    polygon->setColorChange(vec4(0.25f, -0.5f, 0, 0));
    polygon->setAlphaValues({math::vec2(0, 0), math::vec2(1, 1)});
    struct Step {
        float angle, widthFactor, heightFactor, offsetX, red, alpha;
    };
    const Step steps[] = {
        {1.0f, 1.25f, 0.875f, 0.5f, 0.625f, 0.5f},
        {2.0f, 1.5f, 0.75f, 1.0f, 0.75f, 0.0f},
        {3.0f, 1.75f, 0.625f, 1.5f, 0.875f, 0.5f},
    };
    for (const Step& s : steps) {
        polygon->update(0, 0.5f);
        EXPECT_FLOAT_EQ(polygon->getAngle(), s.angle);
        EXPECT_FLOAT_EQ(polygon->getWidthFactor(), s.widthFactor);
        EXPECT_FLOAT_EQ(polygon->getHeightFactor(), s.heightFactor);
        EXPECT_FLOAT_EQ(polygon->getOffset().m[0], s.offsetX);
        EXPECT_FLOAT_EQ(polygon->getCurrentColor().m[0], s.red);
        EXPECT_FLOAT_EQ(polygon->getCurrentColor().m[3], s.alpha);
    }
    EXPECT_FLOAT_EQ(polygon->getOffset().m[2], -6.0f);

    // Waiting: nothing moves. Reset returns to the start values.
    polygon->setReset(1);
    EXPECT_EQ(polygon->getAngle(), 0.0f);
    EXPECT_EQ(polygon->getWidthFactor(), 1.0f);
    EXPECT_FLOAT_EQ(polygon->getCurrentColor().m[0], 0.5f);
    polygon->setStartTime(2.0f);
    polygon->update(0, 0.5f);
    EXPECT_EQ(polygon->getRunState(), 0);
    EXPECT_EQ(polygon->getAngle(), 0.0f);
}

TEST_F(PolygonNodesTest, PlacedAndBillboardMatrices) {
    auto polygon = make<Npolygon>("Npolygon");
    polygon->setWidth(2.0f);
    polygon->setHeight(4.0f);
    polygon->setRotateSpeed(1.0f);
    polygon->setMoveSpeed(vec3(1, 2, 3));
    polygon->update(0, 0.5f);  // angle 0.5, offset (0.5, 1, 1.5)
    RenderQueue* queue = freshQueue();
    queue->cullMatrix = mat44::identity44();
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    expectMatrixNear(polygon->quadMatrix(queue),
                     matrixOf({2 * c, 2 * s, 0, 0, -4 * s, 4 * c, 0, 0, 0, 0, 1, 0, 0.5f, 1, 1.5f, 1}));
    // The node's matrix applies after the quad's own placement.
    queue->cullMatrix.MakeTranslation(10, 0, 0);
    EXPECT_NEAR(polygon->quadMatrix(queue).m[12], 10.5f, 1e-5f);

    // A billboard seen from +x: the quad's plane faces the eye, and it sits
    // where the node's matrix puts the offset.
    camera.lookAt(vec3(10, 0, 0), vec3(0, 0, 0), vec3(0, 1, 0));
    polygon->setIsBillboard(1);
    queue = freshQueue();
    queue->cullMatrix.MakeTranslation(0, 5, 0);
    const mat44 w = polygon->quadMatrix(queue);
    const vec3 towardsEye(1, 0, 0);
    EXPECT_NEAR(dot(column(w, 0), towardsEye), 0.0f, 1e-5f);
    EXPECT_NEAR(dot(column(w, 1), towardsEye), 0.0f, 1e-5f);
    EXPECT_NEAR(std::sqrt(dot(column(w, 0), column(w, 0))), 2.0f, 1e-5f);
    EXPECT_NEAR(std::sqrt(dot(column(w, 1), column(w, 1))), 4.0f, 1e-5f);
    EXPECT_NEAR(w.m[12], 0.5f, 1e-4f);
    EXPECT_NEAR(w.m[13], 6.0f, 1e-4f);
    EXPECT_NEAR(w.m[14], 1.5f, 1e-4f);
}

TEST_F(PolygonNodesTest, DrawsOnlyWhileRunningAndWithItsSkin) {
    auto polygon = make<Npolygon>("Npolygon");
    polygon->setColor(vec4(1, 0, 0, 1));
    polygon->setColorChange(vec4(-0.5f, 0, 0, 0));
    RenderQueue* queue = freshQueue();
    polygon->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);  // waiting: not yet running
    polygon->update(0, 0.5f);
    queue = freshQueue();
    polygon->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);  // no skin
    ASSERT_EQ(polygon->colors.size(), 4u);
    EXPECT_EQ(polygon->colors[0], packColorVec4(vec4(0.75f, 0, 0, 1)));
    EXPECT_EQ(polygon->positions.size(), 4u);
    EXPECT_EQ(polygon->primitiveType, glrender::PRIM_TRIANGLE_FAN);

    polygon->setSkinPath("/game/q.skin");
    queue = freshQueue();
    polygon->cull(device.get(), queue);
    EXPECT_EQ(itemsOf(queue, 1).size(), 1u);

    // A skin that cannot be loaded: one error line, nothing drawn.
    ScopedLogCapture log;
    polygon->setSkinPath("/game/missing.skin");
    queue = freshQueue();
    polygon->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);
    EXPECT_EQ(log.count("[Npolygon::load]load skin failed /game/missing.skin \r\n"), 1);
    camera.resetQueue();
}

// Rectangles in 800 x 600 reference pixels; rows count from 599.
TEST_F(PolygonNodesTest, BackgroundRectangleTable) {
    struct Case {
        math::vec4 rect;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {math::vec4(0, 0, 0, 0), -1.0f, 0.99667f, 1.0f, -1.00333f},
        {math::vec4(400, 300, 400, 300), 0.0f, -0.00333f, 1.0f, -1.00333f},
        {math::vec4(0, 0, 400, 300), -1.0f, 0.99667f, 0.0f, -0.00333f},
        {math::vec4(200, 150, 0, 0), -0.5f, 0.49667f, 1.5f, -1.50333f},
    };
    for (const Case& c : cases) {
        const math::vec4 r = NBGImage::deviceRect(c.rect);
        EXPECT_NEAR(r.m[0], c.left, 1e-5f);
        EXPECT_NEAR(r.m[1], c.top, 1e-5f);
        EXPECT_NEAR(r.m[2], c.right, 1e-5f);
        EXPECT_NEAR(r.m[3], c.bottom, 1e-5f);
    }
}

TEST_F(PolygonNodesTest, BackgroundQuadCancelsTheCameraAndSkipsWithoutASkin) {
    auto holder = make<Ntransform>("Ntransform");
    auto image = make<NBGImage>("NBGImage");
    ASSERT_TRUE(holder && image);
    mat44 placed;
    placed.MakeRotation(0.7f, 0, 1, 0);
    placed.m[12] = 3;
    holder->setMatrix(placed);
    holder->addChild(image.get());
    image->setRect(math::vec4(0, 0, 400, 300));
    camera.lookAt(vec3(4, 5, 6), vec3(0, 1, 0), vec3(0, 1, 0));

    RenderQueue* queue = freshQueue();
    holder->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);  // no skin named
    ASSERT_EQ(image->getQuad().positions.size(), 4u);
    const vec3 expected[4] = {{-1, 0.99667f, 0.999f}, {-1, -0.00333f, 0.999f}, {0, -0.00333f, 0.999f},
                              {0, 0.99667f, 0.999f}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(image->getQuad().positions[i].m[k], expected[i].m[k], 1e-5f);
    EXPECT_EQ(image->getQuad().normals.size(), 4u);

    image->setSkinPath("/game/missing.skin");
    queue = freshQueue();
    holder->cull(device.get(), queue);
    EXPECT_EQ(queuedDraws(*queue), 0u);  // named but not loaded

    image->setSkinPath("/game/q.skin");
    queue = freshQueue();
    holder->cull(device.get(), queue);
    std::vector<RenderItem*> items = itemsOf(queue, 0);
    ASSERT_EQ(items.size(), 1u);
    // projection x view x world is the identity: positions are device
    // coordinates whatever the camera and the node's place.
    mat44 product;
    mat44::multiply44(product, camera.getViewMatrix(), *items[0]->world);
    mat44::multiply44(product, *items[0]->projection, product);
    expectMatrixNear(product, mat44::identity44(), 1e-4f);

    image->computeBound();
    EXPECT_EQ(image->getBound().halfExtent.m[0], 10.0f);
    camera.resetQueue();
}

}  // namespace
}  // namespace ferro::test
