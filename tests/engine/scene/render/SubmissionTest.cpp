// Drawing one queued item and a grouped bucket, against a device that
// records the calls: the material paths, callback and light order, the
// vertex-program pass's transforms and clip plane, the shared texture-map
// groups of a grouped bucket, the shadow pass and recycling.
#include <cmath>
#include <deque>
#include <limits>

#include "engine/scene/SubmissionTestSupport.h"

namespace ferro::test {
namespace {

using glrender::TexMapGroup;

// Turns a small number into a pointer that serves as a label and is not read through here. The
// recorded render lines show it in decimal, so 0x11 appears as 17.
TexMapGroup* fakeGroup(uintptr_t n) { return reinterpret_cast<TexMapGroup*>(n); }

// Shared setting for the draw tests: one node with two named callbacks, one light and one data
// recorder. The tests build items with fill(), draw them, and compare the device's recorded calls
// with lists built by bracket() or passBracket().
class SubmissionTest : public DrawTest {
protected:
    void SetUp() override {
        // The recorders below are built on the base fixture's device, so the base set-up runs
        // first.
        DrawTest::SetUp();
        first = std::make_unique<RecordingCallback>(*device, "X");
        second = std::make_unique<RecordingCallback>(*device, "Y");
        dataHolder = std::make_unique<RecordingData>(*device, "d");
        data = dataHolder.get();
        node = make<Node>("Node");
        node->setBoundCentre(vec3(1.0f, 0.0f, 0.0f));
        node->addRenderCallback(first.get());
        node->addRenderCallback(second.get());
        // The set's own order, whatever the addresses.
        for (RenderCallback* callback : node->getRenderCallbacks()) order.push_back(callback->getName());
        // One point light that only the bound centre moved by (10, 0, 0)
        // reaches.
        glrender::LightDesc& light = queue.nextLight();
        // The centre at x = 1 moved by 10 lands on x = 11, at distance 0 from the light. Unmoved
        // it is 10 away, far outside the range of 0.5. Changing the centre, this position or the
        // range breaks the lit and unlit cases.
        light.type = 1;
        light.position[0] = 11.0f;
        light.range = 0.5f;
    }
    void TearDown() override {
        // Drops the node reference before the base tears down. Left to the member's destructor, it
        // would go only after TearDown had finished.
        node = nullptr;
        DrawTest::TearDown();
    }
    // Gives an item the fixture's node and data, a material (null for none) and a placement. Tests
    // that need other data, a shader or another node overwrite those fields afterwards.
    void fill(RenderItem& item, kernel::l3Object* skin, const mat44& world) {
        item.skin2.reset(skin);
        item.renderData = data;
        item.node.reset(node.get());
        // Items point at their matrix: the fixture keeps a copy for the case.
        worlds.push_back(world);
        item.world = &worlds.back();
    }
    // A deque, because push_back leaves references to its existing elements valid. In a vector, a
    // later fill() could move the matrices that earlier items still point at.
    std::deque<mat44> worlds;
    // Expected calls when callbacks wrap a whole item: "before" lines in set order, then the
    // middle, then "after" lines in reverse. With the order X, Y and a middle of "m" this gives
    // before X, before Y, m, after Y, after X.
    std::vector<std::string> bracket(const char* prefix, const std::vector<std::string>& middle) {
        std::vector<std::string> out;
        for (const auto& name : order) out.push_back(std::string(prefix) + "before" + " " + name);
        out.insert(out.end(), middle.begin(), middle.end());
        for (auto it = order.rbegin(); it != order.rend(); ++it) out.push_back(std::string(prefix) + "after " + *it);
        return out;
    }

    // The node is given plain pointers to these, so the fixture owns them and keeps them alive
    // while the node is drawn.
    std::unique_ptr<RecordingCallback> first, second;
    utils::AutoRef<Node> node;
    std::vector<std::string> order;
    RenderQueue queue;
    std::unique_ptr<RecordingData> dataHolder;
    RecordingData* data = nullptr;
};

// "beforePass X" reads better in the expectations than "beforePassX".
std::vector<std::string> passBracket(const std::vector<std::string>& order, const std::vector<std::string>& middle) {
    std::vector<std::string> out;
    for (const auto& name : order) out.push_back("beforePass " + name);
    out.insert(out.end(), middle.begin(), middle.end());
    // Walks backwards because the brackets nest: the callback that opened last closes first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) out.push_back("afterPass " + *it);
    return out;
}

// A script material with a lit and an unlit pass, drawn at two placements. It pins the nesting per
// pass: transforms first, then the callbacks around light selection and the draw.
TEST_F(SubmissionTest, Skin2PassesRunCallbacksInSetOrderAndLightOnlyLitPassesAtThePlacedCentre) {
    auto skin = skin2(
        "local t = vexel_load.skin2:addNewTech('default')\n"
        "t:addPass()._bEnableLight = true\n"
        "t:addPass()._bEnableLight = false\n");
    ASSERT_EQ(skin->getActiveTechnique()->getPassCount(), 2);
    struct Case {
        const char* what;
        mat44 world;
        bool lit;
    };
    for (const Case& c : {Case{"moved onto the light", translation(10, 0, 0), true},
                          Case{"unmoved centre out of range", mat44(), false}}) {
        SCOPED_TRACE(c.what);
        // The recorder accumulates, so without this the second case would also see the first one's
        // calls.
        device->calls.clear();
        RenderItem item;
        fill(item, skin.get(), c.world);
        item.draw(device.get(), 0, &queue);
        std::vector<std::string> expected = {"transform 1", "transform 2"};
        std::vector<std::string> litPass = {"begin d", "raw d", "end d"};
        // Inserted at the front of the middle list, so the light is expected after the beforePass
        // lines and ahead of "begin d".
        if (c.lit) litPass.insert(litPass.begin(), "light 1");
        for (const auto& line : passBracket(order, litPass)) expected.push_back(line);
        // The transforms are expected again for the second pass, and no light even when the node
        // is in range, since that pass has lighting off.
        expected.push_back("transform 1");
        expected.push_back("transform 2");
        for (const auto& line : passBracket(order, {"begin d", "raw d", "end d"})) expected.push_back(line);
        EXPECT_EQ(only({"transform", "beforePass", "afterPass", "light", "begin", "raw", "end"}), expected);
        EXPECT_EQ(node->getCurrentRenderFlags(), 0u);
    }
}

// Here the callbacks bracket the whole item once, not each pass, and the transforms are set once
// before them. The lighting flag of the first pass decides for the item, although the shader has
// two passes.
TEST_F(SubmissionTest, ShaderPathBindsGroupsLightsForALitFirstPassAndBracketsTheDraw) {
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"lit\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    shader->GetPass(0)->desc.SetLightEnable(true);
    RenderItem item;
    fill(item, nullptr, translation(10, 0, 0));
    item.shader = shader;
    item.texMapGroups = {fakeGroup(0x11)};  // shorter than the pass list
    item.draw(device.get(), 2, &queue);
    std::vector<std::string> expected = {"shader lit", "transform 1", "transform 2"};
    // One number is recorded per shader pass: 17 is 0x11 for the first, and 0 stands for the
    // second, for which the item has no group.
    for (const auto& line : bracket("", {"light 1", "begin d", "render d 17 0", "end d"})) expected.push_back(line);
    EXPECT_EQ(only({"shader", "transform", "before", "after", "light", "begin", "render", "end"}), expected);
    // The flags handed to draw() can be read back from the node afterwards, here 2 and in the
    // script material test 0.
    EXPECT_EQ(node->getCurrentRenderFlags(), 2u);

    // An unlit first pass selects no lights; a failed begin skips the draw
    // but not the callbacks.
    shader->GetPass(0)->desc.SetLightEnable(false);
    // With begin refused, neither a render nor an end line may follow "begin d".
    data->canBegin = false;
    device->calls.clear();
    item.draw(device.get(), 0, &queue);
    // The transform lines are absent because the filter below does not ask for them, not because
    // they are expected to be missing.
    expected = {"shader lit"};
    for (const auto& line : bracket("", {"begin d"})) expected.push_back(line);
    EXPECT_EQ(only({"shader", "before", "after", "light", "begin", "render", "end"}), expected);
}

// Runs one item through each material and data combination and looks only at the calls that tell
// the paths apart: "raw" lines for the pass-based draw, "shader" and "render" lines for the shader
// path.
TEST_F(SubmissionTest, ItemDispatchPicksThePathByMaterialAndData) {
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"s\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    // The script names its technique 'elsewhere', while the other skins here use 'default', so
    // this material loads without one the item can draw with.
    auto noTechnique = skin2("vexel_load.skin2:addNewTech('elsewhere'):addPass()");
    RecordingData flagged(*device, "f");
    flagged.useShaderPath = true;
    struct Case {
        const char* what;
        kernel::l3Object* skin;
        glrender::IShader* shader;
        RenderDatas* data;
        std::vector<std::string> expected;
    };
    // The shader has no passes added, so its render line carries no group numbers: "render d", not
    // "render d 17 0".
    const std::vector<Case> cases = {
        {"no material: the default one-stage pass in vertex colours", nullptr, nullptr, data,
         {"colorop 1 0 1 2 0", "raw d"}},
        {"a Skin2 without its technique falls back to the default pass", noTechnique.get(), nullptr, data,
         {"colorop 1 0 1 2 0", "raw d"}},
        {"an old-style shader", nullptr, shader, data, {"shader s", "render d"}},
        {"data asking for the shader path", nullptr, nullptr, &flagged, {"shader none", "render f"}},
        {"no data: the shader path, nothing drawn", nullptr, nullptr, nullptr, {"shader none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device->calls.clear();
        RenderItem item;
        fill(item, c.skin, mat44());
        item.shader = c.shader;
        // Replaces the data set by fill(), also with null, which is what the last case needs.
        item.renderData = c.data;
        item.draw(device.get(), 0, &queue);
        // Collected by hand because the colorop line must match in full, while the others match by
        // prefix: rfind(text, 0) == 0 holds only when the call starts with that text.
        std::vector<std::string> seen;
        for (const std::string& call : device->calls)
            if (call == "colorop 1 0 1 2 0" || call.rfind("shader", 0) == 0 || call.rfind("raw", 0) == 0 ||
                call.rfind("render", 0) == 0)
                seen.push_back(call);
        EXPECT_EQ(seen, c.expected);
    }
}

// With a vertex program the pass must leave the device transforms alone, and clip plane 0 must be
// off during the draw and back on afterwards, but only if it was on to begin with.
TEST_F(SubmissionTest, VertexProgramPassSetsNoTransformsAndLiftsClipPlaneZeroForItsDraw) {
    auto program = make<StandInProgram>("StandInProgram");
    program->ready = true;
    // Registered under the name the script gives in _sGPUProgram2VS, and marked ready, before the
    // skin is loaded.
    device->programs["vp"] = program;
    auto skin = skin2("vexel_load.skin2:addNewTech('default'):addPass()._sGPUProgram2VS = 'vp'");
    ASSERT_TRUE(skin->loadAsync(node.get()));
    for (bool clipOn : {true, false}) {
        SCOPED_TRACE(clipOn);
        device->calls.clear();
        device->clipEnabled = clipOn;
        RenderItem item;
        fill(item, skin.get(), mat44());
        item.draw(device.get(), 0, &queue);
        std::vector<std::string> middle = {"raw d"};
        if (clipOn) middle = {"clip 0 0", "raw d"};
        std::vector<std::string> expected = passBracket(order, middle);
        // The plane comes back after the afterPass callbacks, so they still run with it off. The
        // line therefore goes behind the whole bracket, not into its middle.
        if (clipOn) expected.push_back("clip 0 1");
        const auto seen = only({"clip", "raw", "beforePass", "afterPass"});
        EXPECT_EQ(seen, expected);
        // Searches the unfiltered recording, since the filtered list above leaves transform calls
        // out and could not show them.
        for (const std::string& call : device->calls) {
            EXPECT_NE(call, "transform 1");
            EXPECT_NE(call, "transform 2");
        }
        EXPECT_EQ(device->clipEnabled, clipOn);
    }
}

// Two nodes share one shader in a single bucket. The shader is set once for all of them, while
// each item still gets its own render line and its own callbacks.
TEST_F(SubmissionTest, GroupedBucketSetsTheShaderOnceAndBindsGroupsOnlyWhenTheyChange) {
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"g\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    auto other = make<Node>("Node");
    RecordingData b(*device, "b"), c(*device, "c");
    RenderItem items[3];
    fill(items[0], nullptr, mat44());
    items[0].texMapGroups = {fakeGroup(0x11), fakeGroup(0x12)};
    fill(items[1], nullptr, mat44());
    items[1].renderData = &b;
    // An equal list, so this item is expected to render with the same groups, 17 and 18, as the
    // one before it.
    items[1].texMapGroups = items[0].texMapGroups;
    fill(items[2], nullptr, mat44());
    items[2].renderData = &c;
    items[2].node.reset(other.get());
    // One group for two passes: the second slot must read 0 in "render c 49 0", not keep a group
    // left over from another item.
    items[2].texMapGroups = {fakeGroup(0x31)};
    // A fourth item of the first node with a material of its own (as the
    // faces of a sky box are): it draws with its own groups.
    RecordingData e(*device, "e");
    RenderItem own;
    fill(own, nullptr, mat44());
    own.renderData = &e;
    own.texMapGroups = {fakeGroup(0x41), fakeGroup(0x42)};
    ShaderGroup group;
    group.shader = shader;
    group.byNode[node.get()] = {&items[0], &items[1], &own};
    group.byNode[other.get()] = {&items[2]};
    for (int i = 0; i < 2; ++i) {
        // Both marks are cleared first, so finding them set after the draw proves that the draw
        // set them.
        shader->GetPass(i)->rebuild = false;
        shader->GetPass(i)->desc.SetStateDirty(false);
    }
    group.draw(device.get(), shader, 0, &queue);
    std::vector<std::string> expected = {"shader g"};
    // Follows the map's own iteration order, because the keys are node addresses and which node
    // comes first is not fixed. Within a node the items keep their list order.
    for (auto& [key, entry] : group.byNode) {
        if (key == node.get()) {
            expected.push_back("render d 17 18");
            expected.push_back("render b 17 18");  // the same groups, bound once
            expected.push_back("render e 65 66");
        } else {
            expected.push_back("render c 49 0");
        }
    }
    EXPECT_EQ(only({"shader", "render"}), expected);
    // Three items belong to the node with two callbacks, which makes 3 * 2 = 6 "before" lines.
    EXPECT_EQ(only({"before"}).size(), 3 * order.size() + 0u);  // the other node has no callbacks
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(shader->GetPass(i)->rebuild);
        EXPECT_TRUE(shader->GetPass(i)->desc.IsStateDirty());
    }
    group.byNode.clear();  // the items are the test's, not the pool's
}

// Draws the three kinds of single item and a grouped bucket in the shadow pass while there is no
// shadow material to use. Their normal materials must not step in.
TEST_F(SubmissionTest, ShadowPassDrawsOnlyThroughShadowMaterialsWithoutCallbacksOrLights) {
    auto skin = skin2("vexel_load.skin2:addNewTech('default'):addPass()._bEnableLight = true");
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"s\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    // Lighting is on and the items are placed on the light, so a missing light line comes from the
    // shadow pass itself and not from range.
    shader->GetPass(0)->desc.SetLightEnable(true);
    RenderItem scripted, old, plain;
    fill(scripted, skin.get(), translation(10, 0, 0));
    fill(old, nullptr, translation(10, 0, 0));
    old.shader = shader;
    fill(plain, nullptr, translation(10, 0, 0));
    ShaderGroup group;
    RenderItem grouped;
    fill(grouped, nullptr, translation(10, 0, 0));
    group.byNode[node.get()] = {&grouped};
    // The value 4 is what makes these draws shadow draws; the tests above pass 0 or 2 for ordinary
    // ones.
    for (RenderItem* item : {&scripted, &old, &plain}) item->draw(device.get(), 4, &queue);
    group.draw(device.get(), shader, 4, &queue);
    // Without shadow materials nothing is drawn, and no callback, light or
    // shader call happens.
    EXPECT_EQ(only({"before", "after", "beforePass", "afterPass", "light", "shader", "raw", "render"}),
              std::vector<std::string>{});
    // The shadow draw changes the item: its own material is gone afterwards, so an item drawn this
    // way cannot be reused for a normal pass without setting it again.
    EXPECT_FALSE(scripted.skin2);
    group.byNode.clear();
}

// The counterpart with shadow materials present. The recorded cull value tells which Lua function
// made the material: "cull 13" can only come from the one built with make(13).
TEST_F(SubmissionTest, ShadowPassDrawsEveryKindWithTheManagersMaterials) {
    // Each shadow material marks its pass by a cull mode of its own.
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(
        "local function make(mode) return function() vexel_load.skin2:addNewTech('default'):addPass()._nCullMode = "
        "mode end end\n"
        "createSkin2_ProjectShadowOpacity = make(10) createSkin2_ProjectShadowCharacterGPU = make(11)\n"
        "createSkin2_ProjectShadowAlphaTest = make(12) createSkin2_ProjectShadowBBWindGrass = make(13)\n"));
    // One instance serves the whole process, so it is emptied before use and put back at the end.
    ShadowManager& shadows = ShadowManager::getInstance();
    shadows.clear();
    shadows.mapSize = 4;
    shadows.Initialize(device.get());
    auto grass = skin2("vexel_load.skin2:addNewTech('default'):addPass()._bEnableLight = true", 10);
    grass->loadAsync(nullptr);
    auto fence = skin2("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaTest = true", 3);
    fence->loadAsync(nullptr);
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"s\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->AddPass(), nullptr);
    shader->GetPass(0)->desc.SetLightEnable(true);
    RenderItem grassItem, fenceItem, old, plain, grouped;
    fill(grassItem, grass.get(), translation(10, 0, 0));
    fill(fenceItem, fence.get(), translation(10, 0, 0));
    fill(old, nullptr, translation(10, 0, 0));
    old.shader = shader;
    fill(plain, nullptr, translation(10, 0, 0));
    fill(grouped, nullptr, translation(10, 0, 0));
    ShaderGroup group;
    group.byNode[node.get()] = {&grouped};
    for (RenderItem* item : {&grassItem, &fenceItem, &old, &plain}) item->draw(device.get(), 4, &queue);
    group.draw(device.get(), shader, 4, &queue);
    // One draw each through its shadow material; no callback, light or
    // shader call.
    EXPECT_EQ(only({"cull"}), (std::vector<std::string>{"cull 13", "cull 12", "cull 10", "cull 10", "cull 10"}));
    EXPECT_EQ(only({"raw"}).size(), 5u);
    EXPECT_EQ(only({"before", "after", "beforePass", "afterPass", "light", "shader", "render"}),
              std::vector<std::string>{});
    group.byNode.clear();
    // The manager and the Lua globals outlive this test. Left in place, they would give shadow
    // materials to later tests that expect none.
    shadows.clear();
    shadows.mapSize = 2048;
    kernel::l3Kernel_GetLuaManager()->DoString(
        "createSkin2_ProjectShadowOpacity = nil createSkin2_ProjectShadowCharacterGPU = nil "
        "createSkin2_ProjectShadowAlphaTest = nil createSkin2_ProjectShadowBBWindGrass = nil");
}

// The queue holds what it queued without counting (the scene keeps it alive
// for the frame): neither queuing, drawing nor reset changes a count.
TEST_F(SubmissionTest, QueuingDrawingAndResetLeaveEveryReferenceCountAsItWas) {
    // An opaque and a blended script material, and below them an old-style skin, so that several
    // of the queue's buckets take part in the count check.
    auto skin = skin2("vexel_load.skin2:addNewTech('default'):addPass()");
    auto blended = skin2("vexel_load.skin2:addNewTech('default'):addPass()._bEnableAlphaBlend = true");
    glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"lit\" {}", nullptr);
    ASSERT_NE(shader, nullptr);
    // The texture and the shader exist before the old-style skin that names them both is loaded.
    device->AllocTexMap(glrender::TEXMAP_LIGHTING, "lm");
    auto oldSkin = make<Skin>("Skin");
    ASSERT_TRUE(oldSkin->load("!!L3SKIN Skin { shader = \"lit\" textures = ((\"lm\")) }"));
    // Taken once everything is loaded and before the first push, so any later difference comes
    // from the queue.
    const int32_t nodeBefore = node->getRefCount(), skinBefore = skin->getRefCount(),
                  blendedBefore = blended->getRefCount();
    // The second frame fills a queue that has already been drawn and reset, which covers reused
    // items as well as fresh ones.
    for (int frame = 0; frame < 2; ++frame) {
        queue.push(device.get(), 1, data, mat44(), mat44(), node.get(), skin.get(), 0);
        queue.push(device.get(), 1, data, mat44(), mat44(), node.get(), skin.get(), 1);
        queue.push(device.get(), 1, data, mat44(), mat44(), node.get(), blended.get(), 1);
        queue.submit(device.get(), 2, data, mat44(), mat44(), node.get(), oldSkin.get(), 1);
        // Confirms that the old-style skin really went into the grouped bucket of layer 2;
        // otherwise the emptiness check after reset would prove nothing.
        ASSERT_EQ(queue.layers[2].groupedItems.size(), 1u);
        EXPECT_EQ(node->getRefCount(), nodeBefore);
        EXPECT_EQ(skin->getRefCount(), skinBefore);
        queue.render(device.get());
        queue.reset();
        EXPECT_EQ(node->getRefCount(), nodeBefore);
        EXPECT_EQ(skin->getRefCount(), skinBefore);
        EXPECT_EQ(blended->getRefCount(), blendedBefore);
        EXPECT_TRUE(queue.layers[2].groupedItems.empty());
    }
}

// Compares each pair of keys in both directions. A plain < would treat NaN as equivalent to every
// number, although the numbers differ among themselves, and a sort cannot rely on such an order.
TEST(DepthOrderTest, LessByDepthIsAStrictWeakOrderWithNaNLast) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Zero appears twice to cover equal keys: neither may be less than the other, though their
    // indexes differ.
    const float keys[] = {-inf, -1.0f, 0.0f, 0.0f, 2.5f, inf, nan};
    RenderItem items[7];
    for (int i = 0; i < 7; ++i) items[i].depthKey = keys[i];
    for (int i = 0; i < 7; ++i) {
        EXPECT_FALSE(lessByDepth(&items[i], &items[i])) << i;
        for (int j = 0; j < 7; ++j) {
            // Keys are listed ascending with NaN last; equal keys are not less.
            const bool expected = i < j && !(keys[i] == keys[j]) && !(std::isnan(keys[i]) && std::isnan(keys[j]));
            EXPECT_EQ(lessByDepth(&items[i], &items[j]), expected) << i << " " << j;
        }
    }
    // Many NaN keys among numbers: the sort stays inside the range and puts
    // them at the end, the numbers ascending.
    std::vector<RenderItem> pool(200);
    std::vector<RenderItem*> bucket;
    for (size_t i = 0; i < pool.size(); ++i) {
        // Every third key is NaN; the rest are scattered, such as 37, 74 and 47 for i = 1, 2 and
        // 4. Values repeat after 101 steps, so i = 2 and i = 103 both give 74.
        pool[i].depthKey = i % 3 == 0 ? nan : static_cast<float>((i * 37) % 101);
        bucket.push_back(&pool[i]);
    }
    sortByDepth(bucket);
    size_t firstNan = 0;
    while (firstNan < bucket.size() && !std::isnan(bucket[firstNan]->depthKey)) ++firstNan;
    for (size_t i = firstNan; i < bucket.size(); ++i) EXPECT_TRUE(std::isnan(bucket[i]->depthKey));
    // Less-or-equal, because the repeated keys end up next to each other.
    for (size_t i = 1; i < firstNan; ++i) EXPECT_LE(bucket[i - 1]->depthKey, bucket[i]->depthKey);
    // The multiples of 3 from 0 to 198 make 67 NaN keys, leaving 200 - 67 = 133 numbers. A
    // different count would mean that the sort lost or duplicated an item.
    EXPECT_EQ(firstNan, pool.size() - 67);
}

// The bucket is sorted ascending once and can then be drawn from either end, so back-to-front
// drawing needs no second sort.
TEST_F(SubmissionTest, SortedBucketDrawnLastToFirstStartsWithTheLargestKey) {
    RecordingData near(*device, "near"), mid(*device, "mid"), far(*device, "far");
    RenderItem items[3];
    RecordingData* datas[3] = {&far, &near, &mid};
    // Listed out of order, far 30, near 1, mid 10, so neither expected sequence can come from
    // insertion order alone.
    const float keys[3] = {30.0f, 1.0f, 10.0f};
    std::vector<RenderItem*> bucket;
    for (int i = 0; i < 3; ++i) {
        // Just data and key are set: with no material the items take the default pass, and the
        // "raw" lines show the order.
        items[i].renderData = datas[i];
        items[i].depthKey = keys[i];
        bucket.push_back(&items[i]);
    }
    sortByDepth(bucket);
    drawItems(bucket, device.get(), 0, &queue);
    EXPECT_EQ(only({"raw"}), (std::vector<std::string>{"raw near", "raw mid", "raw far"}));
    device->calls.clear();
    // Uses the same bucket without sorting again, so the reversed result also shows that the first
    // draw left its order alone.
    drawItemsReversed(bucket, device.get(), 0, &queue);
    EXPECT_EQ(only({"raw"}), (std::vector<std::string>{"raw far", "raw mid", "raw near"}));
}

}  // namespace
}  // namespace ferro::test
