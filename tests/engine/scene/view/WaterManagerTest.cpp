// The water manager on a recording device: contexts per plane, materials
// per colour, the context cameras' placement, and the images drawn in the
// view's frame before the main camera.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/view/FramePasses.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/WaterManager.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

// A water node reduced to what the manager asks: it registers its plane
// while a main camera culls it and keeps the material it is given.
class StandInWater : public Node, public IWaterSurface {
public:
    void place(const vec3& centre, const vec3& half) {
        setRefBound(Box{centre, half});
        invalidateBound(true);
        setCullDistance(-1.0f);
    }
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        if (queue->cullMask == 0) WaterManager::getInstance().registerWater(plane, this);
    }
    vec4 getWaterColour() const override { return colour; }
    void setWaterSkin(Skin2* skin) override { material.reset(skin); }
    float getWaterDepth() const override { return depth; }

    float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    vec4 colour{0.0f, 0.6f, 0.9f, 0.8f};
    utils::AutoRef<Skin2> material;
    float depth = 10.0f;
};

// A device that also writes down render targets, the user clip plane and
// front-face flips.
class WaterDevice : public DrawDevice {
public:
    bool SetRenderTarget(glrender::ITexture* target) override {
        note(std::string("target ") + (target ? target->GetName() : "back"));
        renderTarget = target;
        return true;
    }
    glrender::ITexture* GetRenderTarget() override { return renderTarget; }
    bool SetClipPlane(int32_t index, float a, float b, float c, float d) override {
        char text[96];
        std::snprintf(text, sizeof text, "plane %d %g %g %g %g", int(index), a, b, c, d);
        note(text);
        return true;
    }
    void FlipFrontFace() override { note("flip"); }
    glrender::ITexture* renderTarget = nullptr;
};

// Render data that notes, when drawn, the camera and projection the device
// holds: "draw <name> <camera x> <projection m0>".
class NotingData : public RenderDatas {
public:
    NotingData(WaterDevice& device, std::string name) : device_(device), name_(std::move(name)) {}
    bool BeginRender(glrender::IRenderDevice*) override { return true; }
    void Render(glrender::IRenderDevice* device) override { RenderRaw(device, nullptr); }
    void RenderRaw(glrender::IRenderDevice*, Pass2*) override {
        char text[96];
        std::snprintf(text, sizeof text, "draw %s %g %g", name_.c_str(), device_.transforms[0].m[12],
                      device_.transforms[2].m[0]);
        device_.note(text);
    }
    void EndRender(glrender::IRenderDevice*) override {}

private:
    WaterDevice& device_;
    std::string name_;
};

class DrawnNode : public Node {
public:
    void cullChildren(kernel::l3Object* view, RenderQueue* queue) override {
        ++culled;
        if (data) queue->push(dynamic_cast<glrender::IRenderDevice*>(view), 1, data.get(), worldMatrix_,
                              queue->getProjection(), this, nullptr, 0);
    }
    std::unique_ptr<NotingData> data;
    int culled = 0;
};

// Writes down what the reflection pass shows it: the matrix it is placed
// by, whether the view's root still sits at the top of the tree, and every
// refresh of its collision placement.
class MirrorProbe : public Node {
public:
    void cullChildren(kernel::l3Object*, RenderQueue* queue) override {
        if (queue->cullMask != 1) return;
        ++reflected;
        placed = worldMatrix_;
        Node* top = this;
        while (top->getParent()) top = top->getParent();
        topInReflection = top;
    }
    void updateODEGeom() override { ++collisionRefreshes; }
    int reflected = 0;
    mat44 placed;
    Node* topInReflection = nullptr;
    int collisionRefreshes = 0;
};

// A window without a system window: the view draws only with one.
class BareWindow : public glrender::IRenderWindow {
public:
    bool Open(const char*, glrender::DisplayParams&, bool, const platform::HWND*) override { return true; }
    bool Reset(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    void Close() override {}
    bool PumpMessages() override { return false; }
    int32_t MainLoop() override { return 0; }
    void Quit(int32_t) override {}
    void SwapBuffers() override {}
    void GetCursorPos(int32_t& x, int32_t& y) override { x = y = 0; }
    void SetCursorPos(int32_t, int32_t) override {}
    bool IsMouseButtonDown(int32_t) override { return false; }
    bool IsKeyDown(int32_t) override { return false; }
    platform::HWND GetHWND() override { return 0; }
    platform::LRESULT HandleMessage(uint32_t, platform::WPARAM, platform::LPARAM) override { return 0; }
};

class Water : public DeviceTest<WaterDevice> {
protected:
    void SetUp() override {
        DeviceTest<WaterDevice>::SetUp();
        kernel::l3Kernel_RegisterClass("StandInWater", &createStub<StandInWater>, &destroyStub<StandInWater>,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("DrawnNode", &createStub<DrawnNode>, &destroyStub<DrawnNode>,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("MirrorProbe", &createStub<MirrorProbe>, &destroyStub<MirrorProbe>,
                                       Node::Node_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("BareWindow", &createStub<BareWindow>, &destroyStub<BareWindow>,
                                       kernel::l3Object_ScriptInterface::instance());
        view = make<View>("View");
        view->attach(device.get(), nullptr);
        root = make<Group>("Group");
        view->setRootNodePtr(root.get());
        useImages(true);
    }
    void TearDown() override {
        lua("createSkin2_Water = nil setWaterSkin2Color = nil");
        WaterManager::getInstance().clear();
        useImages(false);
        root->removeAllChildren();
        view->setRootNodePtr(nullptr);
        view->attach(nullptr, nullptr);
        view = nullptr;
        root = nullptr;
        DeviceTest<WaterDevice>::TearDown();
    }
    static bool lua(const char* text) { return kernel::l3Kernel_GetLuaManager()->DoString(text); }
    static std::string luaText(const char* name) {
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text ? text : "";
        lua_pop(L, 1);
        return out;
    }
    static void useImages(bool on) {
        Skin2Config::getInstance().SetTechName(WaterManager::kWaterType, on ? "refl_refr" : "default");
    }
    utils::AutoRef<StandInWater> water(const float plane[4], const vec3& centre, const vec3& half) {
        auto node = make<StandInWater>("StandInWater");
        std::copy_n(plane, 4, node->plane);
        node->place(centre, half);
        return node;
    }
    std::vector<std::string> only(std::initializer_list<const char*> kinds) const {
        return callsOf(device->calls, kinds);
    }
    // A main camera at the origin looking down -z: 90 degrees, square,
    // near 1, far 101.
    static void mainCamera(Camera& camera) {
        camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
        camera.setPerspective(1.5707964f, 1.0f, 1.0f, 101.0f);
    }

    utils::AutoRef<View> view;
    utils::AutoRef<Group> root;
};

TEST_F(Water, WatersOnOnePlaneShareAContextAndAnyDifferingValueGetsItsOwn) {
    WaterManager manager;
    const float base[4] = {0.0f, 1.0f, 0.0f, -2.0f};
    auto first = water(base, vec3(0, 2, 0), vec3(1, 0, 1));
    auto second = water(base, vec3(10, 2, 0), vec3(1, 0, 1));
    manager.registerWater(first->plane, first.get());
    manager.registerWater(second->plane, second.get());
    manager.registerWater(first->plane, first.get());  // once per frame
    manager.registerWater(first->plane, nullptr);
    std::vector<utils::AutoRef<StandInWater>> others;
    for (int value = 0; value < 4; ++value) {
        float plane[4] = {base[0], base[1], base[2], base[3]};
        plane[value] += 0.5f;
        others.push_back(water(plane, vec3(0, 2, 0), vec3(1, 0, 1)));
        manager.registerWater(plane, others.back().get());
    }
    ASSERT_EQ(manager.getWaterCount(), 6u);
    Camera camera;
    mainCamera(camera);
    useImages(false);
    manager.prepare(view.get(), &camera);
    EXPECT_EQ(manager.getContextsInUse(), 5);
    const int32_t expected[6] = {0, 0, 1, 2, 3, 4};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(manager.getWater(i).context, expected[i]) << i;
    // One pair of images per context, made without names; the first
    // context's bound spans both of its waters.
    EXPECT_EQ(device->made.size(), 10u);
    for (const auto& made : device->made) {
        EXPECT_EQ(made.width, 512);
        EXPECT_EQ(made.format, 0);
        EXPECT_EQ(made.flags, 129u);
    }
    const Box& bound = manager.getContext(0).bound;
    EXPECT_FLOAT_EQ(bound.centre.m[0], 5.0f);
    EXPECT_FLOAT_EQ(bound.halfExtent.m[0], 6.0f);
    EXPECT_EQ(first->material.get(), second->material.get());
    EXPECT_NE(first->material.get(), others[0]->material.get());

    // The next frame starts empty and takes the contexts again.
    manager.beginFrame();
    EXPECT_EQ(manager.getWaterCount(), 0u);
    manager.registerWater(others[2]->plane, others[2].get());
    manager.prepare(view.get(), &camera);
    EXPECT_EQ(manager.getContextsInUse(), 1);
    EXPECT_EQ(manager.getContextCount(), 5u);
    EXPECT_EQ(device->made.size(), 10u);
    manager.clear();
    EXPECT_EQ(device->released, 10);
}

TEST_F(Water, AColourKeepsItsMaterialInAFrameAndANewColourTakesTheFirstFreeSlot) {
    ASSERT_TRUE(lua("made = '' colours = ''\n"
                    "function createSkin2_Water(refraction, reflection)\n"
                    "  made = made .. refraction .. '/' .. reflection .. ' '\n"
                    "  vexel_load.skin2:addNewTech('default')\n"
                    "end\n"
                    "function setWaterSkin2Color(c)\n"
                    "  colours = colours .. string.format('%g,%g ', c.x, c.w)\n"
                    "  vexel_load.skin2._nCollideMask = 99\n"
                    "end"));
    WaterManager manager;
    const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    auto red = water(plane, vec3(0, 0, 0), vec3(1, 0, 1));
    auto alsoRed = water(plane, vec3(0, 0, 0), vec3(1, 0, 1));
    auto blue = water(plane, vec3(0, 0, 0), vec3(1, 0, 1));
    red->colour = alsoRed->colour = vec4(1, 0, 0, 1);
    blue->colour = vec4(0, 0, 1, 0.5f);
    auto frame = [&](std::initializer_list<StandInWater*> waters) {
        manager.beginFrame();
        for (StandInWater* w : waters) manager.registerWater(w->plane, w);
        manager.prepare(view.get(), nullptr);
    };
    frame({red.get(), alsoRed.get(), blue.get()});
    auto& c = manager.getContext(0);
    ASSERT_EQ(c.skins.size(), 2u);
    EXPECT_EQ(red->material.get(), alsoRed->material.get());
    EXPECT_EQ(red->material.get(), c.skins[0].skin.get());
    EXPECT_EQ(blue->material.get(), c.skins[1].skin.get());
    EXPECT_EQ(c.skins[0].skin->_nType, 5);
    EXPECT_EQ(c.skins[0].skin->_nCollideMask, 99);
    EXPECT_EQ(luaText("made"), "tex1/tex2 tex1/tex2 ");  // the images' own names
    EXPECT_EQ(luaText("colours"), "1,1 0,0.5 ");

    // Next frame: green takes the first slot again, blue keeps its own
    // only by colour, and a third colour needs no new material.
    Skin2* firstSkin = c.skins[0].skin.get();
    red->colour = vec4(0, 1, 0, 1);
    frame({red.get(), blue.get()});
    EXPECT_EQ(red->material.get(), firstSkin);
    EXPECT_EQ(blue->material.get(), c.skins[1].skin.get());
    EXPECT_EQ(c.skins.size(), 2u);

    // A failing constructor is logged and its slot still used.
    ASSERT_TRUE(lua("function createSkin2_Water() error('no water') end"));
    auto green = water(plane, vec3(0, 0, 0), vec3(1, 0, 1));
    green->colour = vec4(0.5f, 0.5f, 0.5f, 1);
    ScopedLogCapture log;
    frame({red.get(), blue.get(), green.get()});
    EXPECT_EQ(log.count("[LUA]error occurred when call WaterManager::context::addSkin."), 1);
    ASSERT_EQ(c.skins.size(), 3u);
    EXPECT_EQ(green->material.get(), c.skins[2].skin.get());
    EXPECT_EQ(c.skins[2].skin->_nType, 5);
}

// The context cameras after one prepare, for waters seen from a camera at
// the origin looking down -z.
TEST_F(Water, ContextCamerasCullTheWatersScreenRectangleAndDrawWithTheMainMatrices) {
    Camera camera;
    mainCamera(camera);
    const float plane[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // y = -1
    const struct {
        const char* what;
        vec3 centre, half;
        bool placed;
        float sx, sy, cy;  // rectangle half-sizes and centre height
    } cases[] = {
        {"ahead", vec3(0, -1, -10), vec3(2, 0, 2), true, 0.25f, (0.125f - 1.0f / 12.0f) / 2.0f,
         -(0.125f + 1.0f / 12.0f) / 2.0f},
        {"cut by the near plane", vec3(0, -1, 0), vec3(2, 0, 5), true, 1.0f, (1.0f / 1.001f - 0.2f) / 2.0f,
         -(1.0f / 1.001f + 0.2f) / 2.0f},
        {"behind", vec3(0, -1, 10), vec3(2, 0, 2), false, 0, 0, 0},
        {"off screen", vec3(100, -1, -10), vec3(2, 0, 2), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WaterManager manager;
        auto node = water(plane, c.centre, c.half);
        manager.registerWater(node->plane, node.get());
        manager.prepare(view.get(), &camera);
        ASSERT_EQ(manager.getContextCount(), 1u);
        auto& context = manager.getContext(0);
        for (Camera* pass : {&context.refractionCamera, &context.reflectionCamera}) {
            EXPECT_EQ(pass->projectionOverride, c.placed);
            EXPECT_EQ(pass->cameraOverride, c.placed);
            EXPECT_EQ(pass->peekRenderQueue() != nullptr, c.placed);  // culled
            if (!c.placed) continue;
            EXPECT_NEAR(pass->getRight(), c.sx, 1e-5f);
            EXPECT_NEAR(pass->getLeft(), -c.sx, 1e-5f);
            EXPECT_NEAR(pass->getTop(), c.sy, 1e-5f);
            EXPECT_FLOAT_EQ(pass->getNear(), 1.0f);
            EXPECT_TRUE(pass->isPerspective());
            EXPECT_TRUE(pass->overrideCamera.equals44(camera.getMatrix()));
            EXPECT_TRUE(pass->overrideProjection.equals44(camera.getProjectionMatrix()));
            // It looks through the rectangle's centre: -z axis along
            // (0, cy, -1).
            const mat44& m = pass->getMatrix();
            const float length = std::sqrt(1.0f + c.cy * c.cy);
            EXPECT_NEAR(m.m[9], -c.cy / length, 1e-4f);
            EXPECT_NEAR(m.m[10], 1.0f / length, 1e-4f);
            EXPECT_NEAR(m.m[12], 0.0f, 1e-6f);
        }
        if (c.placed) {
            // The mirror: y -> -2 - y; the view's root stays at the top.
            const mat44& mirror = context.mirror;
            EXPECT_FLOAT_EQ(mirror.m[5], -1.0f);
            EXPECT_FLOAT_EQ(mirror.m[13], -2.0f);
            EXPECT_EQ(root->getParent(), nullptr);
        }
        manager.clear();
    }
}

// The reflection culls the tree as it stands, placed by the mirror: a node
// under a moved transform is seen mirrored through y = -1, the view's root
// keeps its place at the top, collision placements are left alone, and
// only nodes that take part in reflections are culled.
TEST_F(Water, TheReflectionCullsTheTreeThroughTheMirrorWithoutMovingIt) {
    mainCamera(view->getDefaultCamera());
    const float plane[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    auto surface = water(plane, vec3(0, -1, -10), vec3(20, 0, 8));
    auto moved = make<Ntransform>("Ntransform");
    mat44 m;
    m.setIdentity();
    m.m[12] = 1.0f, m.m[13] = 2.0f, m.m[14] = -10.0f;
    moved->setLocalMatrix(m);
    auto probe = make<MirrorProbe>("MirrorProbe");
    auto plain = make<MirrorProbe>("MirrorProbe");
    for (MirrorProbe* p : {probe.get(), plain.get()}) {
        p->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        p->invalidateBound(true);
        p->setCullDistance(-1.0f);
        moved->addChild(p);
    }
    probe->setReflection(1);
    root->addChild(surface.get());
    root->addChild(moved.get());
    probe->collisionRefreshes = 0;

    view->cullCameras(nullptr, nullptr);
    ASSERT_EQ(WaterManager::getInstance().getContextsInUse(), 1);
    ASSERT_EQ(probe->reflected, 1);
    EXPECT_EQ(plain->reflected, 0);
    EXPECT_EQ(probe->topInReflection, root.get());
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(probe->collisionRefreshes, 0);
    // y -> -2 - y after the transform's move: (1, 2, -10) to (1, -4, -10),
    // the y axis turned round.
    mat44 mirrored;
    mirrored.setIdentity();
    mirrored.m[5] = -1.0f;
    mirrored.m[12] = 1.0f, mirrored.m[13] = -4.0f, mirrored.m[14] = -10.0f;
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(probe->placed.m[i], mirrored.m[i], 1e-5f) << i;
}

TEST_F(Water, UnderWaterMeansInsideABoxReachingTheDepthFurtherDown) {
    WaterManager manager;
    const float plane[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    auto node = water(plane, vec3(0, 0, 0), vec3(5, 0.5f, 5));
    node->depth = 10.0f;
    manager.registerWater(node->plane, node.get());
    const struct {
        vec3 point;
        bool inside;
    } cases[] = {{vec3(0, 0, 0), true},    {vec3(4, -10.5f, -4), true}, {vec3(0, -10.6f, 0), false},
                 {vec3(5.1f, 0, 0), false}, {vec3(0, 0.6f, 0), false},   {vec3(0, 0, -5.1f), false}};
    for (const auto& c : cases) EXPECT_EQ(manager.isInside(c.point), c.inside) << c.point.m[1];
}

// A whole frame through the view: the main camera's cull registers the
// water and culls both context cameras; the render draws refraction, then
// the mirrored reflection, then the main camera.
TEST_F(Water, TheViewsFrameDrawsTheImagesBeforeTheMainCamera) {
    registerRenderSubmission();
    auto window = make<BareWindow>("BareWindow");
    view->attach(device.get(), window.get());
    mainCamera(view->getDefaultCamera());
    view->getDefaultCamera().setViewport(0, 0, 64, 64);
    view->getDefaultCamera().lookAt(vec3(3, 0, 0), vec3(3, 0, -1), vec3(0, 1, 0));
    const float plane[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    auto surface = water(plane, vec3(3, -1, -10), vec3(20, 0, 8));
    auto drawn = make<DrawnNode>("DrawnNode");
    drawn->data = std::make_unique<NotingData>(*device, "boat");
    drawn->setRefBound(Box{vec3(3, 0, -10), vec3(1, 1, 1)});
    drawn->invalidateBound(true);
    drawn->setCullDistance(-1.0f);
    drawn->setReflection(1);
    drawn->setRefraction(1);
    root->addChild(surface.get());
    root->addChild(drawn.get());

    view->cullCameras(nullptr, nullptr);
    WaterManager& manager = WaterManager::getInstance();
    ASSERT_EQ(manager.getWaterCount(), 1u);
    EXPECT_EQ(drawn->culled, 3);
    device->calls.clear();
    view->render(nullptr);
    // Each image is drawn through the main camera (x = 3) and projection
    // (m0 = 1), not the narrowed one.
    EXPECT_EQ(only({"target", "plane", "clip", "flip", "draw"}),
              (std::vector<std::string>{"target tex1", "plane 0 -0 -1 -0 -0.9", "clip 0 1", "draw boat 3 1",
                                        "target tex2", "flip", "draw boat 3 1", "flip", "target back", "clip 0 0",
                                        "draw boat 3 1"}));
    auto& context = manager.getContext(0);
    EXPECT_TRUE(context.refractionCamera.peekRenderQueue()->layers[1].plainItems.empty());
    EXPECT_TRUE(context.reflectionCamera.peekRenderQueue()->layers[1].plainItems.empty());

    // Off the image technique the frame draws the main camera alone.
    useImages(false);
    view->cullCameras(nullptr, nullptr);
    EXPECT_EQ(drawn->culled, 4);
    device->calls.clear();
    view->render(nullptr);
    EXPECT_EQ(only({"target", "plane", "clip", "flip", "draw"}), (std::vector<std::string>{"draw boat 3 1"}));
    EXPECT_NE(surface->material.get(), nullptr);

    // A main camera's next queue reset starts the frame: nothing registered.
    view->getDefaultCamera().resetQueue();
    EXPECT_EQ(manager.getWaterCount(), 0u);

    // The view's teardown releases the images.
    const int releasedBefore = device->released;
    clearFramePasses();
    EXPECT_EQ(device->released - releasedBefore, 2);
    EXPECT_EQ(manager.getContextCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
