// The portal world from a scene file: sectors and both-way portals, the
// wait for the sectors' collision models, the sector found above the eye,
// the portal gizmos of view mode, and the sector node's file handling.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/portals/PortalNodeClasses.h"
#include "engine/nodes/portals/PortalNodes.h"
#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/models/CoreDrawable.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class PortalTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        registerMaterialClasses();
        registerDrawableClasses();
        fillPortalNodeEngineClasses();
        registerEngineClasses();
        writeModelFixtures(dir.path(), {"two_group.model"});
        std::ofstream(dir.path() / "room.3sg") << "<node class=\"CountingGroup\"/>";
        sceneSettings().runMode = 0;
    }
    void TearDown() override {
        sceneSettings().runMode = 0;
        camera.clear();
        EffectNodeTest::TearDown();
    }
    // holder (an "Ntransform" at `at`) -> the node.
    utils::AutoRef<Ntransform> hold(Node* node, const vec3& at) {
        auto holder = make<Ntransform>("Ntransform");
        holder->setLocalMatrix(translation(at.m[0], at.m[1], at.m[2]));
        holder->addChild(node);
        return holder;
    }
    utils::AutoRef<Neditsector> sector(const char* name, const char* collideFile) {
        auto node = make<Neditsector>("Neditsector");
        node->setObjectName(name);
        node->setFile("/game/room.3sg");
        node->setCollideFile(collideFile);
        return node;
    }
    utils::AutoRef<Neditportal> portal(const char* from, const char* to) {
        auto node = make<Neditportal>("Neditportal");
        node->setSourceSectorName(from);
        node->setDestSectorName(to);
        return node;
    }
    // The world of the test scene written to a file and loaded back:
    // sector "A" 5 above the origin, "B" 10 above (each holds the unit
    // quad of two_group.model over x, z 0..1 as its collision model), a
    // portal A -> B, a portal naming no sector, and a holder with two
    // children.
    utils::AutoRef<NPortalWorld> loadWorld(const char* collideB = "/game/two_group.model") {
        auto world = make<NPortalWorld>("NPortalWorld");
        world->setFile("/game/indoor.pw");
        world->addChild(hold(sector("A", "/game/two_group.model").get(), vec3(0, 5, 0)).get());
        world->addChild(hold(sector("B", collideB).get(), vec3(0, 10, 0)).get());
        world->addChild(hold(portal("A", "B").get(), vec3(0.5f, 7.5f, 0.5f)).get());
        world->addChild(hold(portal("A", "C").get(), vec3(3, 7.5f, 0.5f)).get());
        auto crowded = hold(sector("D", "/game/two_group.model").get(), vec3(0, 20, 0));
        crowded->addChild(make<Group>("Group").get());
        world->addChild(crowded.get());
        TiXmlDocument document;
        SceneIO::getInstance().writeNode(world.get(), &document, true);
        EXPECT_TRUE(document.SaveFile((dir.path() / "indoor.3sg").string().c_str()));
        auto parent = make<Group>("Group");
        EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/indoor.3sg", parent.get()));
        EXPECT_EQ(parent->getChildCount(), 1u);
        return utils::AutoRef<NPortalWorld>(dynamic_cast<NPortalWorld*>(parent->getChild(0)));
    }
    void cull(Node* root, const vec3& eye) {
        camera.lookAt(eye, vec3(eye.m[0], eye.m[1] + 10, eye.m[2] - 0.1f), vec3(0, 0, -1));
        camera.setPerspective(1.5f, 1.0f, 0.1f, 100.0f);
        camera.resetQueue();
        // As Camera::cullInto, with the test's view object as the view the
        // sectors load their files with.
        RenderQueue* queue = camera.getRenderQueue();
        queue->cullMatrix.setIdentity();
        queue->camera = &camera;
        queue->localCamera = nullptr;
        queue->cullMask = camera.getItemFlags();
        root->cull(view.get(), queue);
    }
    // The content group a sector's file gave it.
    static CountingGroup* contentOf(NPortalWorld* world, int32_t sector) {
        auto* holder = dynamic_cast<Group*>(world->getSector(sector)->getNode());
        auto* room = dynamic_cast<Group*>(holder->getChild(0));
        return room->getChildCount() ? dynamic_cast<CountingGroup*>(room->getChild(0)) : nullptr;
    }
    Camera camera;
};

TEST_F(PortalTest, ADoorwayLinksItsSectorsBothWaysAndUnknownNamesAreSkipped) {
    auto world = loadWorld();
    ASSERT_NE(world.get(), nullptr);
    EXPECT_EQ(world->getFile(), "/game/indoor.pw");
    ScopedLogCapture log;
    cull(world.get(), vec3(0.5f, 0, 0.5f));
    ASSERT_TRUE(world->isBuilt());
    EXPECT_EQ(log.count("[NPortalWorld::buildPortalSystem()] 2 Sectors Created."), 1);
    EXPECT_EQ(log.count("[NPortalWorld::buildPortalSystem()] 2 Portals Created."), 1);
    EXPECT_EQ(log.count("SectorIndex: 0, SectorName: A, SectorCollideFile: /game/two_group.model."), 1);
    EXPECT_EQ(log.count("SectorIndex: 1, SectorName: B"), 1);
    EXPECT_EQ(log.count("PortalIndex: 0, SrcSectorName: A, DstSectorName: B."), 1);
    EXPECT_EQ(log.count("PortalIndex: 1"), 0);
    ASSERT_EQ(world->getSectorCount(), 2);  // the crowded holder is not taken
    Sector* a = world->getSector(0);
    Sector* b = world->getSector(1);
    ASSERT_EQ(a->getPortalCount(), 1);
    ASSERT_EQ(b->getPortalCount(), 1);
    EXPECT_EQ(a->getPortal(0)->getTarget(), 1);
    EXPECT_EQ(b->getPortal(0)->getTarget(), 0);
    // The doorway faces -z from its holder; the way back faces +z.
    EXPECT_FLOAT_EQ(a->getPortal(0)->getNormal().m[2], -1.0f);
    EXPECT_FLOAT_EQ(b->getPortal(0)->getNormal().m[2], 1.0f);
    EXPECT_FLOAT_EQ(a->getPortal(0)->getCorner(0).m[0], -0.5f);
    EXPECT_FLOAT_EQ(a->getPortal(0)->getCorner(0).m[1], 8.5f);
    EXPECT_FLOAT_EQ(a->getTransform().m[13], 5.0f);
    EXPECT_EQ(world->getSector(2), nullptr);
    EXPECT_EQ(world->getSector(-1), nullptr);
}

TEST_F(PortalTest, TheNearestSectorAboveTheEyeHoldsTheCamera) {
    auto world = loadWorld();
    cull(world.get(), vec3(0.5f, 0, 0.5f));
    ASSERT_TRUE(world->isAllLoaded());
    ASSERT_NE(world->getLocator(), nullptr);
    // Both quads are above the eye: A's is nearer.
    EXPECT_EQ(world->getCurrentSector(), world->getSector(0));
    CountingGroup* roomA = contentOf(world.get(), 0);
    ASSERT_NE(roomA, nullptr);
    EXPECT_GT(roomA->culls, 0);
    const struct {
        vec3 eye;
        int32_t sector;
    } cases[] = {{vec3(0.5f, 7, 0.5f), 1}, {vec3(0.25f, 0, 0.75f), 0}, {vec3(5, 0, 5), 0}, {vec3(0.5f, 7, 0.5f), 1},
                 {vec3(5, 7, 5), 1}};  // outside every sector: the last one stays
    for (const auto& c : cases) EXPECT_EQ(world->findSector(c.eye), world->getSector(c.sector)) << c.eye.m[0];
}

TEST_F(PortalTest, NothingIsCulledUntilEverySectorsCollisionModelHasLoaded) {
    auto world = loadWorld("/game/missing.model");
    cull(world.get(), vec3(0.5f, 0, 0.5f));
    cull(world.get(), vec3(0.5f, 0, 0.5f));
    EXPECT_TRUE(world->isBuilt());
    EXPECT_FALSE(world->isAllLoaded());
    EXPECT_EQ(world->getLocator(), nullptr);
    EXPECT_EQ(world->getCurrentSector(), nullptr);
    auto* holder = dynamic_cast<Group*>(world->getSector(0)->getNode());
    auto* room = dynamic_cast<Neditsector*>(holder->getChild(0));
    EXPECT_EQ(room->getChildCount(), 0u);  // never culled, so never loaded
    // In view mode the world culls as a group.
    sceneSettings().runMode = 1;
    cull(world.get(), vec3(0.5f, 0, 0.5f));
    EXPECT_EQ(room->getChildCount(), 1u);
}

TEST_F(PortalTest, PortalGizmosAreQueuedInViewModeOnly) {
    auto linked = portal("A", "B");
    auto unlinked = portal("A", "");
    auto root = make<Group>("Group");
    root->addChild(hold(linked.get(), vec3(0, 5, -1)).get());
    root->addChild(hold(unlinked.get(), vec3(1, 5, -1)).get());
    auto items = [&] {
        std::vector<RenderDatas*> data;
        for (RenderItem* item : camera.getRenderQueue()->layers[1].plainItems) data.push_back(item->renderData);
        return data;
    };
    cull(root.get(), vec3(0, 0, 0));
    EXPECT_TRUE(items().empty());
    sceneSettings().runMode = 1;
    cull(root.get(), vec3(0, 0, 0));
    EXPECT_EQ(items(), (std::vector<RenderDatas*>{linked->getGizmo(true), unlinked->getGizmo(false)}));
    RenderDatas* gizmo = linked->getGizmo(true);
    EXPECT_EQ(gizmo->primitiveType, 5);
    EXPECT_EQ(gizmo->primitiveCount, 7);
    EXPECT_EQ(gizmo->colors[0], 0xFF00FF00u);
    EXPECT_EQ(gizmo->colors[5], 0xFFFF00FFu);
    EXPECT_EQ(unlinked->getGizmo(false)->colors[0], 0xFF0000FFu);
    EXPECT_FLOAT_EQ(linked->getCullDistance(), -1.0f);
    EXPECT_FLOAT_EQ(linked->getBound().centre.m[2], -0.25f);
    root->removeAllChildren();
}

TEST_F(PortalTest, ASectorsFileIsLowerCasedAndAReloadDetachesItsChildren) {
    auto room = make<Neditsector>("Neditsector");
    room->setFile("/game/ROOM.3sg");
    cull(room.get(), vec3(0, 0, 5));
    EXPECT_EQ(room->getFile(), "/game/room.3sg");
    ASSERT_EQ(room->getChildCount(), 1u);
    utils::AutoRef<Node> kept(room->getChild(0));
    EXPECT_EQ(kept->getParent(), room.get());

    // The same value again: no reload.
    room->setFile("/game/room.3sg");
    cull(room.get(), vec3(0, 0, 5));
    EXPECT_EQ(room->getChild(0), kept.get());

    // A name without an extension: logged once, no children, and a child
    // kept elsewhere no longer names the sector as its parent.
    ScopedLogCapture log;
    room->setFile("/game/room");
    cull(room.get(), vec3(0, 0, 5));
    cull(room.get(), vec3(0, 0, 5));
    EXPECT_EQ(log.count("[Neditsector::loadResource]load /game/room faild."), 1);
    EXPECT_EQ(room->getChildCount(), 0u);
    EXPECT_EQ(kept->getParent(), nullptr);
}

// A sector whose file holds a sector naming that file, directly or through
// a cluster: the file loads once and the inner sector stays empty.
TEST_F(PortalTest, ASectorInsideItsOwnFileStaysEmpty) {
    std::ofstream(dir.path() / "self.3sg") << "<node class=\"Neditsector\" file=\"/game/SELF.3sg\"/>";
    std::ofstream(dir.path() / "outer.3sg") << "<node class=\"Ncluster\" file=\"/game/inner.3sg\"/>";
    std::ofstream(dir.path() / "inner.3sg") << "<node class=\"Neditsector\" file=\"/game/outer.3sg\"/>";
    for (const char* file : {"/game/self.3sg", "/game/outer.3sg"}) {
        SCOPED_TRACE(file);
        auto room = make<Neditsector>("Neditsector");
        room->setFile(file);
        ScopedLogCapture log;
        for (int frame = 0; frame < 3; ++frame) cull(room.get(), vec3(0, 0, 5));
        // Down the chain to the sector that names a file it sits in.
        Node* inner = room.get();
        for (int level = 0; level < 4 && dynamic_cast<Group*>(inner)->getChildCount() > 0; ++level)
            inner = dynamic_cast<Group*>(inner)->getChild(0);
        auto* innermost = dynamic_cast<Neditsector*>(inner);
        ASSERT_NE(innermost, nullptr);
        EXPECT_NE(innermost, room.get());
        // Its own load (as its first cull would run it) takes nothing in.
        EXPECT_TRUE(innermost->loadResource(view.get()));
        EXPECT_FALSE(innermost->isChildrenPending());
        EXPECT_EQ(innermost->getChildCount(), 0u);
        EXPECT_EQ(log.count("the file holds a sector of itself."), 1);
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

}  // namespace
}  // namespace ferro::test
