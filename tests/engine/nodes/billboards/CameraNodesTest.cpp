// The camera-tied transforms: billboard matrices of every type against
// hand-computed ones, constant-position content following the eye, and
// head-up roots that are never culled and stay out of filtered passes.
#include <algorithm>
#include <cmath>

#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/billboards/Nbbimage.h"
#include "engine/nodes/billboards/Nskybox.h"
#include "engine/nodes/lights/Npointlight.h"
#include "engine/nodes/projection/Nprojection.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

constexpr float kHalf = 0.70710678f;

class CameraNodesTest : public NodesTest {};

TEST_F(CameraNodesTest, BillboardTypesFaceTheCamera) {
    // The billboard sits at (2, 0, 0) under a root group; expected world
    // matrices are the rotation the type allows, then the translation.
    const struct Case {
        const char* name;
        int32_t type;
        vec3 eye;
        math::mat44 expected;
    } cases[] = {
        // Camera at (7, 0, 0) looking at the node: its rotation maps x to
        // -z and z to +x, and the children take it whole.
        {"type 0 takes the camera's rotation", 0, vec3(7, 0, 0),
         matrixOf({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1})},
        {"type 1, camera above and in front: +Y turns 45 degrees towards +Z", 1, vec3(2, 4, 4),
         matrixOf({1, 0, 0, 0, 0, kHalf, kHalf, 0, 0, -kHalf, kHalf, 0, 2, 0, 0, 1})},
        {"type 1, camera above and behind: the angle is negated", 1, vec3(2, 4, -4),
         matrixOf({1, 0, 0, 0, 0, kHalf, -kHalf, 0, 0, kHalf, kHalf, 0, 2, 0, 0, 1})},
        {"type 1 ignores the x offset", 1, vec3(9, 4, 4),
         matrixOf({1, 0, 0, 0, 0, kHalf, kHalf, 0, 0, -kHalf, kHalf, 0, 2, 0, 0, 1})},
        {"type 2: +X turns towards the camera about the vertical", 2, vec3(5, 9, 3),
         matrixOf({kHalf, 0, kHalf, 0, 0, 1, 0, 0, -kHalf, 0, kHalf, 0, 2, 0, 0, 1})},
        {"type 2, camera behind: the angle is negated", 2, vec3(5, 9, -3),
         matrixOf({kHalf, 0, -kHalf, 0, 0, 1, 0, 0, kHalf, 0, kHalf, 0, 2, 0, 0, 1})},
        {"type 2 with the camera straight above does not rotate", 2, vec3(2, 10, 0),
         matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1})},
        {"type 3: +X turns towards the camera about z", 3, vec3(5, 3, 7),
         matrixOf({kHalf, kHalf, 0, 0, -kHalf, kHalf, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1})},
        {"type 3, camera below: the angle is negated", 3, vec3(5, -3, 7),
         matrixOf({kHalf, -kHalf, 0, 0, kHalf, kHalf, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1})},
        {"an unknown type does not rotate", 7, vec3(5, 3, 7),
         matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = make<Group>("Group");
        auto board = make<Nbillboard>("Nbillboard");
        auto child = make<QueuingNode>("QueuingNode");
        child->setCullDistance(-1.0f);
        board->setTranslationMatrix(vec3(2, 0, 0));
        board->setType(c.type);
        board->addChild(child.get());
        root->addChild(board.get());
        Camera camera;
        camera.lookAt(c.eye, vec3(2, 0, 0), vec3(0, 1, 0));
        RenderQueue* queue = cullFrame(camera, root.get(), 4);
        const std::vector<RenderItem*> items = itemsOf(queue, 1);
        ASSERT_EQ(items.size(), 1u);
        expectMatrixNear(*items[0]->world, c.expected);
        // The free axis really points at the camera for the one-axis types.
        if (c.type >= 1 && c.type <= 3) {
            const int axis = c.type == 1 ? 1 : 0;
            vec3 d = c.eye.sub3(vec3(2, 0, 0));
            d.m[c.type - 1] = 0.0f;
            const float l = std::sqrt(d.lengthSquared3());
            if (l > 0.0f) {
                for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.expected.m[4 * axis + k], d.m[k] / l, 1e-5f) << k;
            }
        }
        // Culling put the context's matrix back.
        expectMatrixNear(queue->cullMatrix, mat44());
    }
}

TEST_F(CameraNodesTest, BillboardCarriesTheQueuesOwnPlanesWithTheFacingMatrix) {
    // The camera looks along +X; the billboard at (10, 0, 0) takes its
    // rotation, so the child 30 along the billboard's -Z lies at (40, 0, 0),
    // in view. Carried with the node's own (translation-only) matrix the
    // planes would put it at (10, 0, -30), 71 degrees off the view axis.
    auto board = make<Nbillboard>("Nbillboard");
    board->setTranslationMatrix(vec3(10, 0, 0));
    auto offset = make<Ntransform>("Ntransform");
    offset->setTranslationMatrix(vec3(0, 0, -30));
    auto child = make<QueuingNode>("QueuingNode");
    child->setCullDistance(-1.0f);
    child->setRefBound(Box{vec3(0, 0, 0), vec3(0.5f, 0.5f, 0.5f)});
    child->invalidateBound(true);
    offset->addChild(child.get());
    board->addChild(offset.get());
    Camera camera;
    camera.setPerspective(1.0471976f, 1.0f, 0.1f, 500.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0));
    camera.resetQueue();
    RenderQueue* queue = camera.getRenderQueue();
    for (int i = 0; i < 6; ++i) queue->planes[i] = camera.getFrustum()[i];
    queue->cullFlags = 8;
    // Culled as the root: a parent's bound would place the child with the
    // node's own matrix.
    camera.cullInto(board.get(), nullptr);
    const std::vector<RenderItem*> items = itemsOf(queue, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0]->world->m[12], 40.0f, 1e-4f);
    EXPECT_NEAR(items[0]->world->m[14], 0.0f, 1e-4f);
    // The planes are back as they were.
    EXPECT_FLOAT_EQ(queue->planes[0].a, camera.getFrustum()[0].a);
    EXPECT_FLOAT_EQ(queue->planes[0].d, camera.getFrustum()[0].d);
}

TEST_F(CameraNodesTest, BillboardCachedWorldMatrixFacesTheOriginAndKeepsOnlyThePosition) {
    auto root = make<Ntransform>("Ntransform");
    root->setTranslationMatrix(vec3(0, 5, 0));
    auto board = make<Nbillboard>("Nbillboard");
    math::mat44 local;
    local.MakeRotation(0.5f, 0, 0, 1);
    local.m[12] = 3;
    board->setLocalMatrix(local);
    root->addChild(board.get());
    // Type 0 against the identity: no rotation at all, the node's own
    // rotation dropped.
    expectMatrixNear(board->getCachedWorldMatrix(), matrixOf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 5, 0, 1}));
    EXPECT_EQ(board->getType(), 0);
    EXPECT_STREQ(kernel::l3Kernel_GetClassAttributeName("Nbillboard", 0), "type");
}

TEST_F(CameraNodesTest, ConstposChildrenKeepTheirOffsetsFromTheMovingEye) {
    auto root = make<Group>("Group");
    auto constpos = make<Nconstpos>("Nconstpos");
    auto offset = make<Ntransform>("Ntransform");
    offset->setTranslationMatrix(vec3(1, 2, -5));
    auto child = make<QueuingNode>("QueuingNode");
    child->setCullDistance(-1.0f);
    offset->addChild(child.get());
    constpos->addChild(offset.get());
    root->addChild(constpos.get());
    for (const vec3& eye : {vec3(0, 0, 0), vec3(10, 5, -2), vec3(-300, 7, 12)}) {
        SCOPED_TRACE(eye.m[0]);
        Camera camera;
        camera.lookAt(eye, eye.add3(vec3(0, 0, -1)), vec3(0, 1, 0));
        RenderQueue* queue = cullFrame(camera, root.get());
        const std::vector<RenderItem*> items = itemsOf(queue, 1);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_NEAR(items[0]->world->m[12], eye.m[0] + 1, 1e-4f);
        EXPECT_NEAR(items[0]->world->m[13], eye.m[1] + 2, 1e-4f);
        EXPECT_NEAR(items[0]->world->m[14], eye.m[2] - 5, 1e-4f);
    }
    // Its world matrix outside a cull has no translation.
    math::mat44 world;
    constpos->getWorldMatrix(world, nullptr);
    EXPECT_EQ(world.m[12], 0.0f);
}

TEST_F(CameraNodesTest, HudChildrenAreNeverCulledButSkippedInAMaskedPass) {
    auto root = make<Group>("Group");
    auto hud = make<Nhud3d>("Nhud3d");
    hud->setTranslationMatrix(vec3(9, 9, 9));
    auto child = make<QueuingNode>("QueuingNode");
    child->setCullDistance(-1.0f);
    child->setReflection(1);
    // Far behind the camera, which looks along -Z from the origin.
    child->setRefBound(Box{vec3(5000, 0, 5000), vec3(1, 1, 1)});
    child->invalidateBound(true);
    hud->addChild(child.get());
    root->addChild(hud.get());

    Camera camera;
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    RenderQueue* queue = cullFrame(camera, root.get());
    ASSERT_EQ(itemsOf(queue, 1).size(), 1u);
    EXPECT_EQ(queue->cullFlags, 0);  // the never-outside flag was taken back

    // The same child straight under the root is culled: the hud made the
    // difference.
    auto plain = make<QueuingNode>("QueuingNode");
    plain->setCullDistance(-1.0f);
    plain->setRefBound(child->getRefBound());
    plain->invalidateBound(true);
    auto plainRoot = make<Group>("Group");
    plainRoot->addChild(plain.get());
    EXPECT_TRUE(itemsOf(cullFrame(camera, plainRoot.get()), 1).empty());

    // A reflection pass filters by layer mask: the hud is skipped though its
    // child carries the reflection bit.
    camera.setItemFlags(1);
    EXPECT_TRUE(itemsOf(cullFrame(camera, root.get()), 1).empty());

    // Never culled itself, and its own transform never applies.
    EXPECT_FLOAT_EQ(hud->getBound().halfExtent.m[0], 1.0e38f);
    EXPECT_FLOAT_EQ(hud->getBound().centre.m[1], 0.0f);
    expectMatrixNear(hud->getCachedWorldMatrix(), mat44());
}

TEST_F(CameraNodesTest, HudPushPutsTheCameraMatrixInTheContextAndPopRestoresIt) {
    auto hud = make<Nhud3d>("Nhud3d");
    Camera camera;
    camera.lookAt(vec3(3, 4, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.resetQueue();
    RenderQueue* queue = camera.getRenderQueue();
    queue->camera = &camera;
    queue->cullMatrix = translation(1, 2, 3);
    hud->push(queue);
    expectMatrixNear(queue->cullMatrix, camera.getMatrix());
    hud->pop(queue);
    expectMatrixNear(queue->cullMatrix, translation(1, 2, 3));
}

TEST_F(CameraNodesTest, LuaSeesBillboardsAndConstantPositionNodesAsTransforms) {
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua->state();
    ASSERT_NE(L, nullptr);
    registerCameraNodeLua(L);
    registerCameraNodeLua(L);  // a second run changes nothing
    EXPECT_NE(luabind::type(luabind::globals(L)["VXNbillboard"]), LUA_TNIL);
    EXPECT_NE(luabind::type(luabind::globals(L)["VXNconstpos"]), LUA_TNIL);
    ASSERT_TRUE(lua->DoString("local b = AutorefObject2Ntransform(CreateObject('Nbillboard', 'luaboard'))\n"
                              "b:setOrigin(4, 5, 6)\n"
                              "local c = AutorefObject2Ntransform(CreateObject('Nconstpos', 'luaconst'))\n"
                              "c:setOrigin(1, 0, 0)\n"
                              "keep = {b, c}\n"));
    auto* board = dynamic_cast<Nbillboard*>(kernel::l3Kernel_FindObject("luaboard"));
    auto* constpos = dynamic_cast<Nconstpos*>(kernel::l3Kernel_FindObject("luaconst"));
    ASSERT_NE(board, nullptr);
    ASSERT_NE(constpos, nullptr);
    EXPECT_FLOAT_EQ(board->getMatrix()[13], 5.0f);
    EXPECT_FLOAT_EQ(constpos->getMatrix()[12], 1.0f);
    ASSERT_TRUE(lua->DoString("keep = nil collectgarbage()"));
}

TEST_F(CameraNodesTest, ClassTableRowsCreateTheNodesWithTheirDefaults) {
    const std::vector<std::string> missing = missingEngineClasses();
    for (const char* name :
         {"Nbillboard", "Nconstpos", "Nhud3d", "Nprojection", "Nskybox", "Nbbimage", "Npointlight"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(std::find(missing.begin(), missing.end(), name), missing.end());
        utils::AutoRef<kernel::l3Object> object(kernel::l3Kernel_CreateObject(name));
        ASSERT_TRUE(object);
        EXPECT_STREQ(object->getClassName(), name);
    }
    EXPECT_EQ(make<Nbillboard>("Nbillboard")->getType(), 0);
    auto projection = make<Nprojection>("Nprojection");
    expectMatrixNear(projection->getMatrix(), mat44());
    EXPECT_FALSE(projection->hasProjection());
    auto sky = make<Nskybox>("Nskybox");
    EXPECT_EQ(sky->getBounds().m[0], 100.0f);
    EXPECT_EQ(sky->getBounds().m[2], 100.0f);
    EXPECT_FALSE(sky->isRebuildPending());
    EXPECT_TRUE(sky->getTextures().empty());
    EXPECT_EQ(make<Nbbimage>("Nbbimage")->getSize().m[0], 0.0f);
    EXPECT_EQ(make<Npointlight>("Npointlight")->getRange(), 10.0f);
    // Attributes of a constant-position or head-up node are the transform's.
    EXPECT_EQ(kernel::l3Kernel_GetClassAttributeCount("Nconstpos"),
              kernel::l3Kernel_GetClassAttributeCount("Ntransform"));
}

}  // namespace
}  // namespace ferro::test
