// The polygon soup on model files from the Python generator: loading through
// scene files, the collision switch and scale rule, surface codes read back
// through real ODE rays, per-group skin choices, scripted Skin2 materials and
// their collide values, render order, and the optimised export.
#include <tinyxml.h>

#include <filesystem>
#include <fstream>

#include "SoupTestSupport.h"
#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/EmitterTestSupport.h"
#include "kernel/runtime/Log.h"

namespace ferro::test {
namespace {

class PolygonSoupTest : public SoupTest {};

TEST_F(PolygonSoupTest, ASceneFileLoadsTheTwoGroupSoupBothWays) {
    // By class name, and by the "N" + extension rule of a file reference.
    Node* named = SceneIO::getInstance().loadNodeText(
        view.get(), "<node class=\"Npolygonsoup\" file=\"/game/soup_two.model\"/>", nullptr, root.get());
    Node* referenced = SceneIO::getInstance().loadFileReference(view.get(), "/game/soup.polygonsoup", nullptr, root.get());
    for (Node* loaded : {named, referenced}) {
        auto* soup = dynamic_cast<Npolygonsoup*>(loaded);
        ASSERT_NE(soup, nullptr);
        ASSERT_TRUE(soup->load(view.get(), nullptr));
        ASSERT_NE(soup->getDrawable().getCore(), nullptr);
        EXPECT_EQ(soup->getDrawable().getCore()->getGroupCount(), 2);
        const Box& box = soup->getBound();
        expectVec3(box.centre, vec3(1.5f, 0.5f, 0.5f), "centre");
        expectVec3(box.halfExtent, vec3(1.5f, 0.5f, 0.5f), "half extent");
        EXPECT_EQ(soup->getSortKey(), Npolygonsoup::kSortKey);
        // Both groups drawn with the drawable's own skins.
        draw(soup);
        ASSERT_EQ(items(1).size(), 2u);
        for (int32_t g = 0; g < 2; ++g)
            EXPECT_EQ(drawsOf(soup->getDrawable().getCore()->getGroupRenderDatas(g)), 1u) << g;
    }
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 1);
    EXPECT_EQ(codeBelow(2.2f, 0.2f), 1);
}

TEST_F(PolygonSoupTest, TheCollisionValueDecidesSolidityAndDrawing) {
    struct Case {
        int32_t collision;
        bool solid;
        size_t draws;
    };
    for (const Case& c : {Case{1, true, 2}, Case{0, false, 2}, Case{4, false, 0}, Case{5, true, 0}, Case{3, true, 2}}) {
        SCOPED_TRACE(c.collision);
        auto soup = loadedSoup("Npolygonsoup", "/game/soup_two.model", nullptr, c.collision);
        ASSERT_NE(soup->getDrawable().getCore(), nullptr);
        EXPECT_EQ(soup->getCollideGeom(0) != nullptr, c.solid);
        EXPECT_EQ(soup->getCollideGeom(1) != nullptr, c.solid);
        // The whole value is the surface code.
        EXPECT_EQ(codeBelow(0.7f, 0.2f), c.solid ? c.collision : -1);
        draw(soup.get());
        EXPECT_EQ(items(1).size(), c.draws);
        root->removeAllChildren();
        EXPECT_EQ(codeBelow(0.7f, 0.2f), -1) << "a destroyed soup leaves nothing in the space";
    }
}

TEST_F(PolygonSoupTest, AScaledSoupIsDrawnButNotSolidAndAMovedOneFollows) {
    auto scaled = make<Ntransform>("Ntransform");
    root->addChild(scaled.get());
    mat44 twice;
    twice.setIdentity();
    twice.m[0] = twice.m[5] = twice.m[10] = 2.0f;
    scaled->setMatrix(twice);
    auto soup = loadedSoup("Npolygonsoup", "/game/soup_two.model", scaled.get());
    EXPECT_EQ(soup->getCollideGeom(0), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), -1);
    draw(soup.get(), twice);
    EXPECT_EQ(items(1).size(), 2u);

    // An unscaled soup moved by its parent: the geometry follows on the
    // collision update.
    auto moved = make<Ntransform>("Ntransform");
    root->addChild(moved.get());
    auto solid = loadedSoup("Npolygonsoup", "/game/soup_two.model", moved.get());
    ASSERT_NE(solid->getCollideGeom(0), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 1);
    mat44 shift;
    shift.setIdentity();
    shift.m[12] = 10.0f;
    moved->setMatrix(shift);
    solid->updateODEGeom();
    EXPECT_EQ(codeBelow(0.7f, 0.2f), -1);
    EXPECT_EQ(codeBelow(10.7f, 0.2f), 1);
}

TEST_F(PolygonSoupTest, Skin2CollideValuesSwitchGroupSolidityAndOverrideTheCode) {
    auto soup = loadedSoup("Npolygonsoup", "/game/soup_two.model", nullptr, 3);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 3);
    EXPECT_EQ(codeBelow(2.2f, 0.2f), 3);
    // Group 0 gets code 7, group 1 a value of 0 (not solid).
    soup->setSkin2Names({skin2Text(7), skin2Text(0)});
    draw(soup.get());
    ASSERT_EQ(soup->getSkin2s().size(), 2u);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 7);
    EXPECT_EQ(codeBelow(2.2f, 0.2f), -1);
    // Materials drawn through the Skin2 path.
    size_t pushed = 0;
    for (RenderItem* item : items(1)) pushed += item->skin2 ? 1 : 0;
    EXPECT_EQ(pushed, 2u);
    // Back: group 1 solid again with the value, group 0 without a Skin2
    // keeps its geometry.
    soup->setSkin2Names({"", skin2Text(9)});
    draw(soup.get());
    EXPECT_EQ(codeBelow(2.2f, 0.2f), 9);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 7);
    // A soup loaded with the list already set takes the codes at once.
    root->removeAllChildren();
    auto fresh = node("Npolygonsoup", "/game/soup_two.model", root.get());
    fresh->setSkin2Names({skin2Text(5)});
    ASSERT_TRUE(fresh->load(view.get(), nullptr));
    draw(fresh.get());
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 5);
}

TEST_F(PolygonSoupTest, TangentSpaceIsPreparedForSkin2sOfTypeEleven) {
    auto soup = loadedSoup("Npolygonsoup", "/game/soup_two.model");
    soup->setSkin2Names({skin2Text(1, Npolygonsoup::kTangentSpaceSkinType), skin2Text(1)});
    draw(soup.get());
    CoreDrawable* core = soup->getDrawable().getCore();
    EXPECT_EQ(core->getGroupRenderDatas(0)->texCoords3[1].size(), core->getGroupRenderDatas(0)->positions.size());
    EXPECT_TRUE(core->getGroupRenderDatas(1)->texCoords3[1].empty());
}

TEST_F(PolygonSoupTest, SkinPairsChooseSkinsAndIgnoreGroupsOutOfRange) {
    auto soup = loadedSoup("Npolygonsoup", "/game/soup_two.model");
    CoreDrawable* core = soup->getDrawable().getCore();
    ASSERT_NE(core, nullptr);
    Skin* floor = core->getSkin(view.get(), 0, 0);
    Skin* floorB = core->getSkin(view.get(), 0, 1);
    Skin* ledge = core->getSkin(view.get(), 1, 0);
    ASSERT_NE(floorB, nullptr);
    ASSERT_NE(floor, floorB);
    EXPECT_EQ(soup->getDrawable().getParts()[0].get(), floor);
    soup->setSkins("(0,1)(3,0)");
    draw(soup.get());
    EXPECT_EQ(soup->getDrawable().getParts()[0].get(), floorB);
    EXPECT_EQ(soup->getDrawable().getParts()[1].get(), ledge);
    // An index without a skin path leaves the group as it was.
    soup->setSkins("(1,5) junk (0,0)");
    draw(soup.get());
    EXPECT_EQ(soup->getDrawable().getParts()[0].get(), floor);
    EXPECT_EQ(soup->getDrawable().getParts()[1].get(), ledge);
    // The drawn item carries the chosen skin's data.
    EXPECT_EQ(items(1).size(), 2u);
}

TEST_F(PolygonSoupTest, RenderOrderDrawsInLayerZeroOnlyWithSkinsAndBuildsNoCollision) {
    // Group 1 names no skin.
    auto soup = node("Npolygonsoup", "/game/soup_half.model", root.get());
    soup->setRenderOrder(1);
    soup->updateSortKey();
    EXPECT_EQ(soup->getSortKey(), Npolygonsoup::kRenderOrderSortKey);
    ASSERT_TRUE(soup->load(view.get(), nullptr));
    EXPECT_EQ(soup->getCollideGeom(0), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), -1);
    draw(soup.get());
    EXPECT_TRUE(items(1).empty());
    ASSERT_EQ(items(0).size(), 1u);
    EXPECT_EQ(items(0)[0]->renderData, soup->getDrawable().getCore()->getGroupRenderDatas(0));
    // A priority of its own keeps the node's key.
    auto prioritised = node("Npolygonsoup", "/game/soup_two.model", root.get());
    prioritised->setRenderOrder(1);
    prioritised->setPriority(3);
    prioritised->updateSortKey();
    EXPECT_EQ(prioritised->getSortKey(), Npolygonsoup::kSortKey);
}

TEST_F(PolygonSoupTest, AMissingModelDrawsAndCollidesNothing) {
    auto soup = node("Npolygonsoup", "/game/nothing.model", root.get());
    EXPECT_TRUE(soup->load(view.get(), nullptr));
    EXPECT_EQ(soup->getDrawable().getCore(), nullptr);
    draw(soup.get());
    EXPECT_EQ(queuedDraws(queue), 0u);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), -1);
    // A later good file starts over.
    soup->setFile("/game/soup_two.model");
    EXPECT_TRUE(soup->load(view.get(), nullptr));
    EXPECT_NE(soup->getDrawable().getCore(), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 1);
}

TEST_F(PolygonSoupTest, ABackgroundLoadIsNotReadyUntilTheDrawableHasArrived) {
    kernel::l3Kernel_SetAsyncLoading(true);
    auto soup = node("Npolygonsoup", "/game/soup_two.model", root.get());
    // Drawn before the drawable is there: nothing, and no collision yet.
    draw(soup.get());
    EXPECT_EQ(queuedDraws(queue), 0u);
    ASSERT_TRUE(eventually([&] {
        kernel::l3Kernel_UpdateFrame();
        return soup->load(view.get(), nullptr);
    }));
    kernel::l3Kernel_SetAsyncLoading(false);
    ASSERT_NE(soup->getDrawable().getCore(), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), 1);
    draw(soup.get());
    EXPECT_EQ(items(1).size(), 2u);
}

TEST_F(PolygonSoupTest, TheExportWritesTheOptimisedFormBesideTheSourceEvenForLongPaths) {
    // One folder name of 200 characters makes the path longer than 256.
    const std::string deep(200, 'd');
    for (const std::string& folder : {std::string("a"), "a/" + deep}) {
        SCOPED_TRACE(folder.size());
        std::filesystem::create_directories(dir.path() / folder);
        std::filesystem::copy_file(dir.path() / "soup_two.model", dir.path() / folder / "b.polygonsoup",
                                   std::filesystem::copy_options::overwrite_existing);
        auto soup = loadedSoup("Npolygonsoup", "/game/" + folder + "/b.polygonsoup", nullptr, 0);
        ASSERT_NE(soup->getDrawable().getCore(), nullptr);
        soup->writeToPGSFile();
        const std::string written = folder + "/newfile/b.polygonsoup";
        ASSERT_TRUE(std::filesystem::exists(dir.path() / written));
        int status = 1;
        const std::string summary = parseWithPython("opt", written, &status);
        EXPECT_EQ(status, 0) << summary;
        // Now optimised: a second export writes nothing new.
        std::filesystem::remove(dir.path() / written);
        soup->writeToPGSFile();
        EXPECT_FALSE(std::filesystem::exists(dir.path() / written));
        root->removeAllChildren();
    }
}

TEST_F(PolygonSoupTest, TheLoadCommandAndTheAttributesComeBackFromAScene) {
    auto soup = make<Npolygonsoup>("Npolygonsoup");
    ASSERT_NE(kernel::l3Kernel_GetClassCommand("Npolygonsoup", "load"), nullptr);
    EXPECT_EQ(soup->cmdLoad("/game/soup_two.model"), 1);
    EXPECT_EQ(soup->getFile(), "/game/soup_two.model");
    EXPECT_NE(soup->getDrawable().getCore(), nullptr);

    soup->setSkins("(0,1)");
    soup->setSkin2Names({"a", "", "b"});
    soup->setLmori("(2,3)");
    soup->setRenderOrder(2);
    soup->setCollision(5);
    TiXmlElement element("node");
    ASSERT_TRUE(soup->writeAttribute(&element));
    auto back = make<Npolygonsoup>("Npolygonsoup");
    ASSERT_TRUE(back->loadAttribute(&element));
    EXPECT_EQ(back->getFile(), soup->getFile());
    EXPECT_EQ(back->getSkins(), "(0,1)");
    EXPECT_EQ(back->getSkin2Names(), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(back->getLmori(), "(2,3)");
    EXPECT_EQ(back->getRenderOrder(), 2);
    EXPECT_EQ(back->getCollision(), 5);
}

}  // namespace
}  // namespace ferro::test
