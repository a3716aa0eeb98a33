// The projection group: its commands and read-only attributes, the cameras
// its subtree is culled with, and the cameras put back afterwards.
#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/projection/Nprojection.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/ArgStack.h"
#include "kernel/server/KernelApi.h"

namespace ferro::test {
namespace {

// Records the cameras the context held while it was culled.
class CameraProbe : public Node {
public:
    // Takes its readings during the traversal because the cameras in the queue are put back once
    // the projection group's cull returns. The matrices are copied out by value, while the two
    // camera pointers are kept only for identity checks afterwards.
    void cull(kernel::l3Object*, RenderQueue* queue) override {
        main = queue->camera;
        second = queue->alternateCamera;
        projection = queue->getProjection();
        // With no cull camera, frustumProjection keeps whatever it held before.
        if (queue->cullCamera()) frustumProjection = queue->cullCamera()->getProjectionMatrix();
        ++culls;
    }
    Camera* main = nullptr;
    Camera* second = nullptr;
    math::mat44 projection;
    math::mat44 frustumProjection;
    int culls = 0;
};

// Each test starts with a fresh projection group holding one probe, and a perspective camera whose
// planes (0.5 and 80) differ from those the tests set, so a mix-up of projections shows in the
// matrices.
class NprojectionTest : public NodesTest {
protected:
    void SetUp() override {
        NodesTest::SetUp();
        // Registered before make asks for the class by name. The probe has no script interface of
        // its own and borrows Node's.
        kernel::l3Kernel_RegisterClass("CameraProbe", &createStub<CameraProbe>, &destroyStub<CameraProbe>,
                                       Node::Node_ScriptInterface::instance());
        projection = make<Nprojection>("Nprojection");
        probe = make<CameraProbe>("CameraProbe");
        projection->addChild(probe.get());
        camera.setPerspective(1.0f, 1.5f, 0.5f, 80.0f);
        camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
        camera.resetQueue();
        queue = camera.getRenderQueue();
        // The tests call cull on nodes directly, so the queue's main camera is set here by hand.
        queue->camera = &camera;
    }

    // Reads by attribute name through the kernel, so the registered accessor is tested and not
    // just the C++ getter. The attribute must hold a float.
    float floatAttribute(const char* name) {
        kernel::Value value;
        EXPECT_TRUE(kernel::l3Kernel_GetObjectAttribute(projection.get(), name, value));
        return *value.get<float>();
    }
    int32_t intAttribute(const char* name) {
        kernel::Value value;
        EXPECT_TRUE(kernel::l3Kernel_GetObjectAttribute(projection.get(), name, value));
        return *value.get<int32_t>();
    }

    utils::AutoRef<Nprojection> projection;
    utils::AutoRef<CameraProbe> probe;
    Camera camera;
    RenderQueue* queue = nullptr;
};

TEST_F(NprojectionTest, SetOrthoThroughTheScriptInterface) {
    kernel::CommandCallerBase* command = kernel::l3Kernel_GetClassCommand("Nprojection", "setOrtho");
    ASSERT_NE(command, nullptr);
    // Arguments go on the stack last first, then the (unused) result slot.
    float arguments[6] = {-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 10.0f};
    int32_t noResult = 0;
    // Counting down pushes 10.0 (farPlane) first and -1.0 (left) last, so left ends up just
    // beneath the result slot.
    for (int i = 5; i >= 0; --i) kernel::expStackPush(&arguments[i]);
    kernel::expStackPush(&noResult);
    command->call(projection.get());
    // The caller clears the stack: six arguments plus the result slot make seven.
    kernel::expStackPop(7);

    EXPECT_EQ(intAttribute("isOrtho"), 1);
    EXPECT_EQ(intAttribute("isPerspective"), 0);
    EXPECT_FLOAT_EQ(floatAttribute("left"), -1.0f);
    EXPECT_FLOAT_EQ(floatAttribute("top"), 1.0f);
    EXPECT_FLOAT_EQ(floatAttribute("farPlane"), 10.0f);
    kernel::Value value;
    // Left to right and bottom to top both span 2 around zero, so x and y scale by 2 / 2 = 1 with
    // no offset.
    ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(projection.get(), "matrix", value));
    // Depth 0..10 onto 0..1: z' = z / (0 - 10), w = 1.
    expectMatrixNear(*value.get<math::mat44>(), matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, 0, 1}));

    // Every attribute is read-only and none is saved.
    auto* table = Nprojection::Nprojection_ScriptInterface::instance();
    for (const char* name : {"isPerspective", "isOrtho", "left", "right", "bottom", "top", "nearPlane", "farPlane",
                             "fovy", "matrix"}) {
        kernel::AttribAccessorBase* a = table->getAttributeByName(name);
        ASSERT_NE(a, nullptr) << name;
        EXPECT_TRUE(a->isReadOnly()) << name;
        EXPECT_FALSE(a->isPersistent()) << name;
    }
}

TEST_F(NprojectionTest, PerspectiveMatrixIsRebuiltAfterEachCommand) {
    // The matrix is read once between the two commands, so one kept from the perspective call
    // would fail the comparison after setOrtho.
    projection->setPerspective(1.2f, 2.0f, 1.0f, 100.0f);
    math::mat44 expected;
    expected.setPerspective(1.2f, 2.0f, 1.0f, 100.0f);
    expectMatrixNear(projection->getMatrix(), expected);
    EXPECT_EQ(projection->isPerspective(), 1);
    EXPECT_FLOAT_EQ(projection->getFovy(), 1.2f);
    projection->setOrtho(0, 4, 0, 2, 1, 3);
    expected.setOrtho(0, 4, 0, 2, 1, 3);
    expectMatrixNear(projection->getMatrix(), expected);
}

TEST_F(NprojectionTest, SubtreeIsCulledWithCopiesCarryingTheProjectionAndTheCamerasComeBack) {
    for (bool perspective : {true, false}) {
        SCOPED_TRACE(perspective ? "perspective" : "ortho");
        if (perspective) {
            projection->setPerspective(0.5f, 1.0f, 2.0f, 20.0f);
        } else {
            projection->setOrtho(-4, 4, -3, 3, 0, 50);
        }
        // Copying the camera keeps its view and leaves the original's projection alone, which the
        // checks at the end of the loop depend on.
        Camera expected(camera);
        if (perspective) {
            expected.setPerspective(0.5f, 1.0f, 2.0f, 20.0f);
        } else {
            expected.setOrtho(-4, 4, -3, 3, 0, 50);
        }
        for (bool withSecond : {false, true}) {
            SCOPED_TRACE(withSecond ? "second camera set" : "no second camera");
            Camera alternate;
            // Must be assigned on both passes: an earlier cull leaves a camera in this slot, so
            // the case without a second camera has to clear it again.
            queue->alternateCamera = withSecond ? &alternate : nullptr;
            projection->cull(nullptr, queue);
            ASSERT_EQ(probe->culls > 0, true);
            // Copies, not the cameras themselves, during the subtree.
            EXPECT_NE(probe->main, &camera);
            EXPECT_NE(probe->second, nullptr);
            EXPECT_NE(probe->second, &alternate);
            EXPECT_NE(probe->second, &camera);
            expectMatrixNear(probe->projection, expected.getProjectionMatrix());
            // Afterwards: the main camera, and as second camera the one it
            // had or else the main camera.
            EXPECT_EQ(queue->camera, &camera);
            EXPECT_EQ(queue->alternateCamera, withSecond ? &alternate : &camera);
            // The cameras themselves were not changed.
            EXPECT_FLOAT_EQ(camera.getFar(), 80.0f);
            EXPECT_TRUE(camera.isPerspective());
        }
    }
}

TEST_F(NprojectionTest, UnderATransformTheFrustumTestsUseTheProjectionToo) {
    projection->setOrtho(-4, 4, -3, 3, 0, 50);
    auto transform = make<Ntransform>("Ntransform");
    // The shift changes only the placement, so the expected projection is still the plain
    // orthographic one.
    transform->setTranslationMatrix(vec3(1, 0, 0));
    transform->addChild(projection.get());
    transform->cull(nullptr, queue);
    Camera expected(camera);
    expected.setOrtho(-4, 4, -3, 3, 0, 50);
    expectMatrixNear(probe->frustumProjection, expected.getProjectionMatrix());
    // The local camera used beneath the transform must not outlive its cull.
    EXPECT_EQ(queue->localCamera, nullptr);
}

TEST_F(NprojectionTest, WithoutAProjectionTheSubtreeKeepsTheCamerasOwn) {
    EXPECT_FALSE(projection->hasProjection());
    projection->cull(nullptr, queue);
    // With no projection set, no copy is made: the probe sees the very same camera object, and the
    // second slot stays empty as SetUp left it.
    EXPECT_EQ(probe->main, &camera);
    EXPECT_EQ(probe->second, nullptr);
    expectMatrixNear(probe->projection, camera.getProjectionMatrix());
    expectMatrixNear(projection->getMatrix(), mat44());
}

}  // namespace
}  // namespace ferro::test
