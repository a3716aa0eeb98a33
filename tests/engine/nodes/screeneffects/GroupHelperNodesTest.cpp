// The scene-load helper (with the real loader thread), render to texture
// and the sequence group on a recording device.
#include <chrono>

#include "ScreenNodeSupport.h"
#include "engine/nodes/screeneffects/GroupHelperNodes.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// A node that, culled, queues recording data named after it and counts its
// children passes.
class DrawingNode : public Node {
public:
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        ++culled;
        lastQueue = queue;
        if (!data) return;
        queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, data.get(), worldMatrix_, queue->getProjection(),
                    this, nullptr, 0);
    }
    int culled = 0;
    RenderQueue* lastQueue = nullptr;
    std::unique_ptr<RecordingData> data;
};

class GroupHelperNodesTest : public ScreenNodeTest {
protected:
    void SetUp() override {
        ScreenNodeTest::SetUp();
        kernel::l3Kernel_RegisterClass("DrawingNode", &createStub<DrawingNode>, &destroyStub<DrawingNode>,
                                       Node::Node_ScriptInterface::instance());
        device->SetViewport(0, 0, 640, 480);
        device->calls.clear();
    }
    utils::AutoRef<DrawingNode> drawing(const std::string& name) {
        auto node = make<DrawingNode>("DrawingNode");
        node->data = std::make_unique<RecordingData>(*device, name);
        return node;
    }
};

// Rate 10: a quarter-second update steps twice (trunc 2.5), a twentieth of
// a second never (trunc 0.5).
TEST_F(GroupHelperNodesTest, SequenceStepsTruncRateTimesStepAndShowsOnlyTheCurrentChild) {
    struct Case {
        float dt;
        std::vector<size_t> currents;
    };
    const Case cases[] = {
        {0.25f, {1, 0, 2, 1, 0}},
        {0.05f, {Nsequence::kNoChild, Nsequence::kNoChild, Nsequence::kNoChild}},
        {0.3f, {2, 2, 2}},  // three steps around three children
    };
    for (const Case& c : cases) {
        auto sequence = make<Nsequence>("Nsequence");
        ASSERT_TRUE(sequence);
        sequence->setRate(10.0f);
        std::vector<utils::AutoRef<DrawingNode>> children;
        for (int i = 0; i < 3; ++i) {
            children.push_back(drawing("child" + std::to_string(i)));
            sequence->addChild(children.back().get());
        }
        std::vector<size_t> seen;
        for (size_t i = 0; i < c.currents.size(); ++i) {
            sequence->update(0, c.dt);
            seen.push_back(sequence->getCurrent());
        }
        EXPECT_EQ(seen, c.currents) << "dt " << c.dt;
    }

    // Only the current child's own pass runs, even with its Show off.
    auto sequence = make<Nsequence>("Nsequence");
    sequence->setRate(10.0f);
    auto first = drawing("first"), second = drawing("second");
    sequence->addChild(first.get());
    sequence->addChild(second.get());
    RenderQueue* queue = freshQueue();
    sequence->cull(device.get(), queue);
    EXPECT_EQ(first->culled + second->culled, 0);  // no current child yet
    sequence->update(0, 0.1f);
    first->setShow(0);
    sequence->cull(device.get(), queue);
    EXPECT_EQ(first->culled, 1);
    EXPECT_EQ(second->culled, 0);
    // A change of the children starts over.
    sequence->removeChild(second.get());
    EXPECT_EQ(sequence->getCurrent(), Nsequence::kNoChild);
    camera.resetQueue();
}

TEST_F(GroupHelperNodesTest, SequenceWithoutChildrenWarnsOncePerSteppingUpdate) {
    auto sequence = make<Nsequence>("Nsequence");
    sequence->setRate(10.0f);
    ScopedLogCapture log;
    sequence->update(0, 0.25f);
    sequence->update(0, 0.05f);  // would not step: no warning
    sequence->update(0, 1.0f);
    EXPECT_EQ(log.count("l3Warning[Nsequence::update]: There is no child in this Nsequence node. pointer= 0x"), 2);
    // A huge rate steps in one go.
    auto child = drawing("only");
    sequence->addChild(child.get());
    sequence->setRate(1e9f);
    sequence->update(0, 1.0f);
    EXPECT_EQ(sequence->getCurrent(), 0u);
}

TEST_F(GroupHelperNodesTest, RenderToTextureDrawsTheChildrenIntoTheNamedTexture) {
    auto target = make<Nrendertotexture>("Nrendertotexture");
    ASSERT_TRUE(target);
    auto child = drawing("child");
    target->addChild(child.get());
    RenderQueue* queue = freshQueue();

    // Unset: nothing made, nothing drawn.
    target->cull(device.get(), queue);
    target->setTextureName("rtt");
    target->cull(device.get(), queue);
    EXPECT_TRUE(device->calls.empty()) << device->calls.front();
    EXPECT_EQ(child->culled, 0);

    target->setSize(128, 128);
    target->setFormat(0);
    target->setFlags(129 | 4);
    target->setClearColor(0xFF102030u);
    target->cull(device.get(), queue);
    EXPECT_EQ(only({"create", "target", "viewport", "clearcolour", "clear", "begin"}),
              (std::vector<std::string>{"create rtt 128x128 format 0 flags 133", "target rtt", "clearcolour FF102030",
                                        "viewport 0 0 128 128", "clear cds", "begin child", "target frame",
                                        "viewport 0 0 640 480"}));
    ASSERT_EQ(device->made.size(), 1u);
    for (uint8_t byte : device->made[0].pixels) ASSERT_EQ(byte, 0);  // a zeroed scratch buffer
    EXPECT_EQ(child->culled, 1);
    EXPECT_NE(child->lastQueue, queue);  // a queue of its own
    EXPECT_EQ(queuedDraws(*queue), 0u);

    // The second frame reuses the texture.
    device->calls.clear();
    target->cull(device.get(), queue);
    EXPECT_TRUE(only({"create"}).empty());
    EXPECT_EQ(only({"begin"}).size(), 1u);

    // A refused target: nothing drawn, the viewport restored.
    device->calls.clear();
    device->refuseTargets = true;
    target->cull(device.get(), queue);
    EXPECT_EQ(only({"target", "viewport", "begin"}), (std::vector<std::string>{"target rtt", "viewport 0 0 640 480"}));
    device->refuseTargets = false;

    // A texture of that name at another size is left alone.
    device->calls.clear();
    device->addSized("other", 64, 64);
    target->setTextureName("other");
    target->cull(device.get(), queue);
    EXPECT_TRUE(device->calls.empty());
    camera.resetQueue();
}

TEST_F(GroupHelperNodesTest, RenderToTextureSizesAreCheckedBeforeAllocating) {
    struct Case {
        int32_t w, h;
        uint32_t bpp;
        size_t bytes;
    };
    const Case cases[] = {
        {128, 128, 32, 65536}, {3, 5, 24, 45}, {0, 128, 32, 0},   {128, -1, 32, 0},
        {128, 128, 0, 0},      {65536, 65536, 32, size_t(1) << 34}, {INT32_MAX, INT32_MAX, 32, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Nrendertotexture::textureBytes(c.w, c.h, c.bpp), c.bytes) << c.w;
    // A format outside the table makes nothing.
    auto target = make<Nrendertotexture>("Nrendertotexture");
    target->setTextureName("rtt");
    target->setSize(16, 16);
    target->setFormat(999);
    target->cull(device.get(), freshQueue());
    EXPECT_TRUE(only({"create"}).empty());
    camera.resetQueue();
}

TEST_F(GroupHelperNodesTest, LoadHelperWithoutAResourceHandsOverOnItsFirstCull) {
    auto parent = make<Group>("Group");
    auto helper = make<Nsceneloadhelper>("Nsceneloadhelper");
    auto a = drawing("a"), b = drawing("b");
    helper->addChild(a.get());
    helper->addChild(b.get());
    parent->addChild(helper.get());
    parent->cull(device.get(), freshQueue());
    ASSERT_EQ(parent->getChildCount(), 2u);
    EXPECT_EQ(parent->getChild(0), a.get());
    EXPECT_EQ(parent->getChild(1), b.get());
    EXPECT_EQ(a->getParent(), parent.get());
    EXPECT_EQ(helper->getChildCount(), 0u);
    EXPECT_EQ(helper->getParent(), nullptr);
    EXPECT_EQ(a->culled, 0);  // the helper never culls them itself
    helper->computeBound();
    EXPECT_EQ(helper->getBound().halfExtent.m[1], 9999.0f);
    camera.resetQueue();
}

// Background loading on: the loader thread reads the file; the helper waits
// in the parent until then, and the frame after the load the scene's three
// top-level nodes are the parent's children and the helper is gone.
TEST_F(GroupHelperNodesTest, LoadHelperBuildsTheSceneReadInTheBackgroundAndLeaves) {
    write("three.3sg",
          "<node class=\"Group\" name=\"one\"/>\n<node class=\"Ntransform\" name=\"two\"/>\n"
          "<node class=\"Group\" name=\"three\"><node class=\"Group\"/></node>\n");
    auto parent = make<Group>("Group");
    kernel::l3Kernel_SetAsyncLoading(true);
    ScopedLogCapture log;
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/three.3sg", parent.get()));
    ASSERT_EQ(parent->getChildCount(), 1u);
    auto* helper = dynamic_cast<Nsceneloadhelper*>(parent->getChild(0));
    ASSERT_NE(helper, nullptr);
    utils::AutoRef<SceneResource> resource(helper->getSceneResource());
    ASSERT_TRUE(resource);
    ASSERT_TRUE(eventually(
        [&] {
            kernel::l3Kernel_UpdateFrame();
            parent->cull(device.get(), freshQueue());
            return parent->getChildCount() == 3u;
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(parent->getChild(0)->getObjectName(), std::string("one"));
    EXPECT_EQ(parent->getChild(1)->getObjectName(), std::string("two"));
    EXPECT_EQ(parent->getChild(2)->getObjectName(), std::string("three"));
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(parent->getChild(i)->getParent(), parent.get());
    EXPECT_EQ(log.count(std::string("[loadSceneFromXml]load complete.(") + resource->getPath() + ")\r\n"), 1);
    kernel::l3Kernel_SetAsyncLoading(false);
    camera.resetQueue();
}

TEST_F(GroupHelperNodesTest, LoadHelperOfAMissingFileHandsOverInsteadOfWaitingForEver) {
    auto parent = make<Group>("Group");
    kernel::l3Kernel_SetAsyncLoading(true);
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/missing.3sg", parent.get()));
    ASSERT_EQ(parent->getChildCount(), 1u);
    ASSERT_TRUE(eventually(
        [&] {
            kernel::l3Kernel_UpdateFrame();
            parent->cull(device.get(), freshQueue());
            return parent->getChildCount() == 0u;
        },
        std::chrono::seconds(10)));
    kernel::l3Kernel_SetAsyncLoading(false);
    camera.resetQueue();
}

}  // namespace
}  // namespace ferro::test
