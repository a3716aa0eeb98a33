#pragma once
// Fixture of the polygon-soup, grass and vertex-emitter tests: the model-file
// fixture ("/game" over a temporary folder, the material and drawable
// classes) with the soup, grass, emitter and key-frame rows registered, the
// Python generator's models and their skins written, a root group that owns
// a collision space, and one frame as the view runs it (cull into a queue
// whose camera sits at a known pose, frustum tests off).
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <string>
#include <vector>

#include "engine/animation/Nkeyframe.h"
#include "engine/animation/Nluamodel.h"
#include "engine/nodes/soup/GrassNodes.h"
#include "engine/nodes/soup/Npolygonsoup.h"
#include "engine/nodes/soup/Nparticlevertexsys.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/models/CollideGeom.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/CRuntime.h"

namespace ferro::test {

class SoupTest : public ModelFileTest {
protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        fillSceneEngineClasses();
        fillCharacterEngineClasses();
        fillSoupNodeEngineClasses();
        registerEngineClasses();
        registerSoupNodeLua(kernel::l3Kernel_GetLuaManager()->state());
        Nkeyframe::resetActionConfig();
        fixtures({"soup_two.model", "soup.polygonsoup", "soup_half.model", "grass_quad.model", "grass_three.model", "grass_mesa.model", "kf_node.model"});
        for (const char* skin : {"floor.skin", "floor_b.skin", "ledge.skin"})
            write(skin, "!!L3SKIN Skin { shader = \"plain\" }");
        root->createODESpace();
        platform::crtSrand(7);
        camera.setPerspective(1.0472f, 1.0f, 0.1f, 100.0f);
    }
    void TearDown() override {
        queue.reset();
        root->removeAllChildren();
        Nkeyframe::resetActionConfig();
        ModelFileTest::TearDown();
    }

    template <class T = Npolygonsoup>
    utils::AutoRef<T> node(const char* className, const std::string& file, Group* parent) {
        auto made = make<T>(className);
        EXPECT_TRUE(made);
        if (!made) return made;
        if (parent) parent->addChild(made.get());
        made->setFile(file);
        return made;
    }
    // A soup of the class under parent (the root by default), loaded at once.
    template <class T = Npolygonsoup>
    utils::AutoRef<T> loadedSoup(const char* className, const std::string& file, Group* parent = nullptr,
                                 int32_t collision = 1) {
        auto soup = node<T>(className, file, parent ? parent : root.get());
        if (!soup) return soup;
        soup->setCollision(collision);
        EXPECT_TRUE(soup->load(view.get(), nullptr));
        return soup;
    }

    // Culls the node's subtree into the fixture's queue, placed by world.
    void draw(Node* node, const mat44& world = mat44()) {
        queue.reset();
        queue.camera = &camera;
        queue.cullFlags = 4;
        queue.cullMatrix = world;
        node->cull(view.get(), &queue);
    }
    std::vector<RenderItem*> items(int32_t layer) {
        std::vector<RenderItem*> all;
        RenderLayer& l = queue.layers[layer];
        for (auto* list : {&l.plainItems, &l.sortedItems, &l.blendedItems}) all.insert(all.end(), list->begin(), list->end());
        for (const auto& [shader, group] : l.groupedItems)
            for (const auto& [owner, list] : group->byNode) all.insert(all.end(), list.begin(), list.end());
        return all;
    }
    size_t drawsOf(RenderDatas* data) {
        size_t n = 0;
        for (int32_t layer = 0; layer < RenderQueue::kLayerCount; ++layer)
            for (RenderItem* item : items(layer)) n += item->renderData == data ? 1 : 0;
        return n;
    }

    // The surface code of the first hit of a ray straight down from
    // (x, 10, z) through the root's collision space; -1 for no hit.
    int32_t codeBelow(float x, float z) {
        dGeomID ray = dCreateRay(nullptr, 20.0);
        dGeomRaySet(ray, x, 10.0, z, 0, -1, 0);
        dContactGeom contact[4];
        const int hits =
            dCollide(ray, reinterpret_cast<dGeomID>(root->getODESpace()), 4, contact, sizeof(dContactGeom));
        int32_t code = -1;
        if (hits > 0) {
            dGeomID hit = contact[0].g1 == ray ? contact[0].g2 : contact[0].g1;
            const float at[3] = {float(contact[0].pos[0]), float(contact[0].pos[1]), float(contact[0].pos[2])};
            if (CollideProperty* property = collidePropertyOf(hit)) code = property->surfaceAt(at);
        }
        dGeomDestroy(ray);
        return code;
    }

    Camera camera;
    RenderQueue queue;
};

// A Lua text that builds a one-pass Skin2 with the collide value and type.
inline std::string skin2Text(int32_t collide, int32_t type = 0) {
    return "local s = vexel_load.skin2\n"
           "s:addNewTech('default'):addPass()\n"
           "s._nCollideMask = " +
           std::to_string(collide) + "\ns._nType = " + std::to_string(type) + "\n";
}

}  // namespace ferro::test
