// The grass nodes on generated models: the billboard conversion of one quad
// and of several meshes (with a dropped remainder), the Skin2 list and the
// skin pairs they draw with, the fixed cull distance of "grass" and the
// collision value a new billboard node writes.
#include <tinyxml.h>

#include "SoupTestSupport.h"
#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/EmitterTestSupport.h"

namespace ferro::test {
namespace {

class GrassTest : public SoupTest {
protected:
    utils::AutoRef<Nbbgrass> billboardGrass(const std::string& file) {
        auto grass = node<Nbbgrass>("Nbbgrass", file, root.get());
        EXPECT_TRUE(grass->load(view.get(), nullptr));
        return grass;
    }
};

TEST_F(GrassTest, OneQuadCollapsesOntoItsCentreWithTheCornerOffsetsInSetOne) {
    auto grass = billboardGrass("/game/grass_quad.model");
    grass->setSkin2Names({skin2Text(0)});
    draw(grass.get());
    ASSERT_TRUE(grass->areBillboardsBuilt());
    ASSERT_EQ(grass->getBillboards().size(), 1u);
    const RenderDatas& b = *grass->getBillboards()[0];
    ASSERT_EQ(b.positions.size(), 4u);
    for (size_t k = 0; k < 4; ++k) expectVec3(b.positions[k], vec3(1.0f, -0.5f, 5.0f), "corner " + std::to_string(k));
    const vec3 want[4] = {vec3(-1, 0.5f, 0.1f), vec3(1, 0.5f, 0.2f), vec3(1, 0.5f, 0.3f), vec3(-1, 0.5f, 0.4f)};
    ASSERT_EQ(b.texCoords3[1].size(), 4u);
    for (size_t k = 0; k < 4; ++k) expectVec3(b.texCoords3[1][k], want[k], "set 1 of corner " + std::to_string(k));
    // Set 1 streams three components, set 0 two; positions plain; indexed.
    EXPECT_TRUE(b.isTexUnitActive(0));
    EXPECT_TRUE(b.isTexUnitActive(1));
    EXPECT_EQ(b.texCoordSize[1], 3);
    EXPECT_NE(b.format & 1u, 0u);
    EXPECT_NE(b.format & 2u, 0u);
    EXPECT_EQ(b.format & 0x20u, 0u);
    EXPECT_TRUE(b.indexed);
    EXPECT_EQ(b.owner, grass.get());
    // Queued through the Skin2 path in layer 1 with the node's matrix.
    ASSERT_EQ(items(1).size(), 1u);
    EXPECT_EQ(items(1)[0]->renderData, grass->getBillboards()[0].get());
    EXPECT_TRUE(items(1)[0]->skin2);
}

TEST_F(GrassTest, ThreeMeshesGiveThreeBillboardsInOrderAndARemainderIsDropped) {
    auto grass = billboardGrass("/game/grass_three.model");
    draw(grass.get());
    CoreDrawable* core = grass->getCoreDrawable();
    ASSERT_EQ(core->getGroupCount(), 3);
    ASSERT_EQ(grass->getBillboards().size(), 3u);
    const float centreX[3] = {1.0f, 4.0f, 7.0f};
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RenderDatas& s = *core->getGroupRenderDatas(i);
        const RenderDatas& b = *grass->getBillboards()[size_t(i)];
        ASSERT_EQ(b.positions.size(), 4u);
        expectVec3(b.positions[0], vec3(centreX[i], -0.5f, 5.0f + float(i)), "centre");
        ASSERT_EQ(b.normals.size(), 4u);
        ASSERT_EQ(b.texCoords2[0].size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            expectVec3(b.normals[k], s.normals[k], "normal");
            EXPECT_EQ(b.texCoords2[0][k].m[0], s.texCoords2[0][k].m[0]);
            EXPECT_EQ(b.texCoords2[0][k].m[1], s.texCoords2[0][k].m[1]);
        }
        EXPECT_EQ(b.primitiveType, s.primitiveType);
        // The two quad triangles stay; the third mesh's extra triangle
        // used the two dropped vertices.
        EXPECT_EQ(b.indices, std::vector<uint16_t>(s.indices.begin(), s.indices.begin() + 6));
        EXPECT_EQ(b.primitiveCount, 2);
    }
    EXPECT_EQ(core->getGroupRenderDatas(2)->positions.size(), 6u);
    // No Skin2: nothing drawn.
    EXPECT_EQ(queuedDraws(queue), 0u);
}

// Sources the model files do not make: plain vertices and other
// primitives, each with a remainder of three vertices past two quads.
TEST(BillboardBuild, ARemainderNeverLeavesAPrimitivePointingPastTheKeptVertices) {
    struct Case {
        const char* name;
        int32_t type;
        std::vector<uint16_t> indices;
        int32_t count;
        int32_t wantCount;
        size_t wantIndices;
    };
    const Case cases[] = {
        {"plain list", 2, {}, 3, 2, 0},
        {"plain strip", 3, {}, 9, 6, 0},
        {"plain fan", 4, {}, 9, 6, 0},
        {"plain lines", 5, {}, 5, 4, 0},
        {"indexed strip within the quads", 3, {0, 1, 2, 3, 4}, 3, 3, 5},
        {"indexed strip into the remainder", 3, {0, 1, 9}, 1, 0, 0},
        {"indexed list", 2, {0, 1, 2, 4, 5, 9, 2, 3, 0}, 3, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderDatas source;
        for (int i = 0; i < 11; ++i) {
            source.positions.push_back(vec3(float(i), 0, 0));
            source.normals.push_back(vec3(0, 0, 1));
        }
        source.primitiveType = c.type;
        source.primitiveCount = c.count;
        source.indices = c.indices;
        source.indexed = !c.indices.empty();
        RenderDatas billboard;
        buildBillboard(source, billboard);
        EXPECT_EQ(billboard.positions.size(), 8u);
        EXPECT_EQ(billboard.primitiveCount, c.wantCount);
        EXPECT_EQ(billboard.indices.size(), c.wantIndices);
        EXPECT_EQ(billboard.indexed, c.wantIndices > 0);
        for (uint16_t i : billboard.indices) EXPECT_LT(i, 8);
    }
}

TEST_F(GrassTest, AShortSkin2ListLeavesTheOtherBillboardsUndrawnAndTheyAreBuiltOnce) {
    auto grass = billboardGrass("/game/grass_three.model");
    grass->setSkin2Names({skin2Text(0), ""});
    draw(grass.get());
    ASSERT_EQ(items(1).size(), 1u);
    EXPECT_EQ(items(1)[0]->renderData, grass->getBillboards()[0].get());
    // All three now, in billboard order; the list is the drawable's length.
    grass->setSkin2Names({skin2Text(0), skin2Text(0), skin2Text(0), skin2Text(0)});
    draw(grass.get());
    EXPECT_EQ(grass->getSkin2s().size(), 3u);
    ASSERT_EQ(items(1).size(), 3u);
    // A new file is loaded but the billboards stay those of the first.
    RenderDatas* first = grass->getBillboards()[0].get();
    grass->setFile("/game/grass_quad.model");
    draw(grass.get());
    EXPECT_EQ(grass->getBillboards().size(), 3u);
    EXPECT_EQ(grass->getBillboards()[0].get(), first);
}

TEST_F(GrassTest, SkinPairsChangeOnlyPartsWithinTheDrawable) {
    auto grass = billboardGrass("/game/soup_two.model");
    draw(grass.get());
    CoreDrawable* core = grass->getCoreDrawable();
    Skin* ledge = core->getSkin(view.get(), 1, 0);
    grass->setSkins("(0,1)(7,0)(-1,0)");
    draw(grass.get());
    EXPECT_EQ(grass->getDrawable().getParts()[0].get(), core->getSkin(view.get(), 0, 1));
    EXPECT_EQ(grass->getDrawable().getParts()[1].get(), ledge);
}

TEST_F(GrassTest, TheGrassFlagFixesTheCullDistanceAtSixtyFour) {
    auto wind = loadedSoup<Nwindgrass>("Nwindgrass", "/game/soup_two.model");
    // A large bound: the rule would give far more than 64.
    wind->setRefBound(Box{vec3(0, 0, 0), vec3(500, 500, 500)});
    wind->updateCullDistance();
    const float ruled = wind->getAutoCullDistance();
    wind->grass = 1;
    draw(wind.get());
    EXPECT_EQ(wind->getAutoCullDistance(), Nwindgrass::kGrassCullDistance);
    // With "grass" 0 it is a plain soup: nothing changes until the rule
    // runs again.
    wind->grass = 0;
    draw(wind.get());
    EXPECT_EQ(wind->getAutoCullDistance(), Nwindgrass::kGrassCullDistance);
    wind->updateCullDistance();
    EXPECT_EQ(wind->getAutoCullDistance(), ruled);
    EXPECT_NE(ruled, Nwindgrass::kGrassCullDistance);
    // Beyond 64 a grass patch fades out, within it is shown.
    wind->grass = 1;
    mat44 eye;
    eye.setIdentity();
    eye.m[12] = 70.0f;
    camera.setMatrix(eye);
    draw(wind.get());
    EXPECT_EQ(wind->getFadeState(), Node::kFadingOut);
    eye.m[12] = 60.0f;
    camera.setMatrix(eye);
    draw(wind.get());
    EXPECT_EQ(wind->getFadeState(), Node::kFadingIn);
    EXPECT_EQ(queuedDraws(queue), 2u);
}

TEST_F(GrassTest, ANewBillboardGrassWritesCollisionZeroAndTheTablesChain) {
    auto grass = make<Nbbgrass>("Nbbgrass");
    TiXmlElement element("node");
    ASSERT_TRUE(grass->writeAttribute(&element));
    ASSERT_NE(element.Attribute("collision"), nullptr);
    EXPECT_STREQ(element.Attribute("collision"), "0");
    // The soup's own default stays 1.
    auto soup = make<Npolygonsoup>("Npolygonsoup");
    EXPECT_EQ(soup->getCollision(), 1);
    auto* table = kernel::l3ObjectFactory::installed()->getScriptInterface("Nbbgrass");
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->getAttributeByName("grass"), nullptr);
    EXPECT_NE(table->getAttributeByName("Skin2"), nullptr);
    EXPECT_NE(table->getAttributeByName("NodeColor"), nullptr);
    // And a billboard grass builds no collision.
    auto loaded = billboardGrass("/game/soup_two.model");
    EXPECT_EQ(loaded->getCollideGeom(0), nullptr);
    EXPECT_EQ(codeBelow(0.7f, 0.2f), -1);
}

}  // namespace
}  // namespace ferro::test
