// The render queue's material branches: a Skin2 is queued only once ready,
// its first pass's blending choosing the bucket; a Skin brings its shader
// and groups once loaded.
#include "engine/scene/MaterialTestSupport.h"

namespace ferro::test {
namespace {

// Puts one node with one material into a fresh RenderQueue and looks at which container of the
// layer received the item. A new queue in each block keeps earlier items out of the counts, while
// the materials outlive the blocks. That lets the Skin case submit the same object before and
// after its load and see it move from the sorted items to the grouped ones. The RenderDatas
// pointer handed over is only the fixture's address, so the checks stay with materials, shaders
// and groups and read no geometry.
class MaterialQueueTest : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        registerMaterialClasses();  // the scene fixture cleared the queue hooks
    }
    RenderDatas* data() { return reinterpret_cast<RenderDatas*>(this); }
};

// The two created skins differ only in _bEnableAlphaBlend, so the bucket can depend on nothing
// else; the empty one has no technique and must reach neither container.
TEST_F(MaterialQueueTest, Skin2IsQueuedOnceReadyAndItsBlendingPicksTheBucket) {
    auto node = make<Node>("Node");
    utils::AutoRef<Skin2> empty = make<Skin2>("Skin2");
    utils::AutoRef<Skin2> blended;
    Skin2::CreateSkin2(blended, "vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaBlend = true", 0,
                       nullptr, nullptr);
    utils::AutoRef<Skin2> solid;
    Skin2::CreateSkin2(solid, "vexel_load.skin2:addNewTech('default'):addPass()", 0, nullptr, nullptr);
    {
        RenderQueue q;
        q.push(device.get(), 1, data(), mat44(), mat44(), node.get(), empty.get(), 1);
        EXPECT_TRUE(q.layers[1].sortedItems.empty() && q.layers[1].blendedItems.empty());
    }
    {
        RenderQueue q;
        q.push(device.get(), 1, data(), mat44(), mat44(), node.get(), blended.get(), 1);
        ASSERT_EQ(q.layers[1].blendedItems.size(), 1u);
        EXPECT_EQ(q.layers[1].blendedItems[0]->skin2.get(), blended.get());
    }
    {
        RenderQueue q;
        q.push(device.get(), 1, data(), mat44(), mat44(), node.get(), solid.get(), 1);
        EXPECT_EQ(q.layers[1].sortedItems.size(), 1u);
    }
}

TEST_F(MaterialQueueTest, SkinBringsItsShaderAndGroupsOnceLoaded) {
    auto node = make<Node>("Node");
    ASSERT_NE(device->LoadShader("!!L3CS Shader \"lit\" {}", nullptr), nullptr);
    auto skin = make<Skin>("Skin");
    {
        RenderQueue q;
        q.submit(device.get(), 2, data(), mat44(), mat44(), node.get(), skin.get(), 1);
        EXPECT_EQ(q.layers[2].sortedItems.size(), 1u);
    }
    // The skin text names "lit" and "lm", so the shader and this map both exist before load runs.
    device->AllocTexMap(glrender::TEXMAP_LIGHTING, "lm");
    ASSERT_TRUE(skin->load("!!L3SKIN Skin { shader = \"lit\" textures = ((\"lm\")) }"));
    {
        RenderQueue q;
        q.submit(device.get(), 2, data(), mat44(), mat44(), node.get(), skin.get(), 1);
        // Must be fatal: begin() below may not be dereferenced on an empty container.
        ASSERT_EQ(q.layers[2].groupedItems.size(), 1u);
        RenderItem* item = q.layers[2].groupedItems.begin()->second->byNode[node.get()].at(0);
        EXPECT_EQ(item->shader, device->LookupShader("lit"));
        ASSERT_EQ(item->texMapGroups.size(), 1u);
        EXPECT_EQ(item->texMapGroups[0], skin->getTexMapGroup(0));
    }
}

}  // namespace
}  // namespace ferro::test
