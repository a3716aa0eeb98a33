// Dynamic doodads against the recording device: one manager per name and
// skin object, the stream capacity steps, the frame's first matrices, and
// managers that cannot draw emptied every frame all the same.
#include "engine/scene/SubmissionTestSupport.h"
#include "engine/scene/render/Doodads.h"

namespace ferro::test {
namespace {

// Checks which triangles a DoodadsCollector sends out, from vertices appended to its managers
// through to the calls the recording device logs. A test asks the collector for a manager with a
// DoodadRequest, fills it, renders one layer with one blending choice, then compares the logged
// calls filtered by only(). Managers live in the collector from frame to frame, so vertices and
// stream capacity can carry over, and tests that loop clear the log or the collector between
// rounds. SetUp must have loaded the shaders first, because skins refer to them only by name.
class DoodadsTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        glrender::IShader* shader = device->LoadShader("!!L3CS Shader \"dd\" {}", nullptr);
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->AddPass(), nullptr);
        glrender::IShader* blend = device->LoadShader("!!L3CS Shader \"ddblend\" {}", nullptr);
        ASSERT_NE(blend, nullptr);
        ASSERT_NE(blend->AddPass(), nullptr);
        // This state on the first pass is the only difference between the two shaders, and it is
        // what makes isBlended() answer true for a skin naming "ddblend".
        blend->GetPass(0)->desc.SetAlphaEnable(true);
    }
    // Only the name is stored here, so a skin may name a shader that was not loaded; the test with
    // "missing" depends on that.
    utils::AutoRef<Skin> skin(const char* shader) {
        auto made = make<Skin>("Skin");
        made->setShaderName(shader);
        return made;
    }
    // n vertices of triangles in one colour.
    static void addTriangles(DynamicDoodad* doodad, int32_t vertices) {
        // Each position gets one colour, keeping the two arrays the same length, and x is the
        // vertex's index so that a read-back vertex can be identified.
        for (int32_t i = 0; i < vertices; ++i) {
            doodad->addPosition(float(i), 0.0f, 0.0f);
            doodad->addColor(0xFF0000FFu);
        }
        // Integer division drops an incomplete triangle: 100 vertices count as 33 triangles,
        // though all 100 are appended.
        doodad->addPrimitives(vertices / 3);
    }
    // Matrices and vertex transform are left at the request's defaults; tests that need them set
    // them on the returned copy.
    DoodadRequest request(const char* name, Skin* s, int32_t layer = 1) {
        DoodadRequest r;
        r.name = name;
        r.skin = s;
        r.layer = layer;
        return r;
    }
};

TEST_F(DoodadsTest, OneManagerPerNameAndSkinObjectAndOneDrawEach) {
    // Both skins name the same shader, so only the skin object's address can tell their managers
    // apart.
    auto a = skin("dd"), b = skin("dd");
    DoodadsCollector collector;
    DynamicDoodadsMgr* first = collector.getManager(request("Shadow", a.get()));
    EXPECT_EQ(collector.getManager(request("Shadow", a.get())), first);
    DynamicDoodadsMgr* second = collector.getManager(request("Shadow", b.get()));
    DynamicDoodadsMgr* text = collector.getManager(request("Txt", a.get()));
    EXPECT_NE(second, first);
    EXPECT_NE(text, first);
    EXPECT_EQ(collector.getManagerCount(), 3u);
    char key[64];
    // The key is the name followed directly by the skin's address, so the expected text has to be
    // built at run time.
    std::snprintf(key, sizeof key, "Shadow%p", static_cast<void*>(a.get()));
    EXPECT_EQ(first->getKey(), key);
    // Six vertices make two triangles, hence the closing 2 in each expected "draw 2 2".
    for (DynamicDoodadsMgr* m : {first, second, text}) addTriangles(m, 6);
    collector.render(device.get(), 1, false);
    EXPECT_EQ(only({"draw"}), (std::vector<std::string>{"draw 2 2", "draw 2 2", "draw 2 2"}));
    // Drawn managers are empty for the next frame.
    for (DynamicDoodadsMgr* m : {first, second, text}) {
        EXPECT_TRUE(m->positions.empty() && m->colors.empty());
        EXPECT_EQ(m->primitiveCount, 0);
    }
}

TEST_F(DoodadsTest, RenderDrawsOnlyTheLayerAndBlendingAskedFor) {
    auto opaque = skin("dd"), blended = skin("ddblend");
    DoodadsCollector collector;
    DynamicDoodadsMgr* one = collector.getManager(request("a", opaque.get(), 1));
    DynamicDoodadsMgr* three = collector.getManager(request("b", blended.get(), 3));
    EXPECT_FALSE(one->isBlended(device.get()));
    EXPECT_TRUE(three->isBlended(device.get()));
    struct Case {
        int32_t layer;
        bool blended;
        bool drawsOne, drawsThree;
    };
    // The first two cases match a manager's layer but not its blending, so nothing may be drawn;
    // the last two match both for exactly one manager.
    for (const Case c : {Case{1, true, false, false}, Case{3, false, false, false}, Case{1, false, true, false},
                         Case{3, true, false, true}}) {
        SCOPED_TRACE(std::to_string(c.layer) + (c.blended ? " blended" : " opaque"));
        addTriangles(one, 3);
        addTriangles(three, 6);
        device->calls.clear();
        collector.render(device.get(), c.layer, c.blended);
        std::vector<std::string> expected;
        if (c.drawsOne) expected.push_back("draw 2 1");
        if (c.drawsThree) expected.push_back("draw 2 2");
        EXPECT_EQ(only({"draw"}), expected);
        // Skipped managers must not carry vertices into the next case. By the third case `one` has
        // been filled three times, and leftovers would give more than the single triangle
        // expected.
        collector.clearFrame();
    }
}

// Up to 2048 vertices the capacity is 2048; one more adds a step of 1024, giving 3072. Growing
// frees both streams before allocating them again, while a smaller frame or one that fits exactly
// allocates nothing.
TEST_F(DoodadsTest, StreamsGrowInStepsOf1024AboveTheFirst2048AndNeverShrink) {
    auto s = skin("dd");
    // Declared outside the loop so that all four frames reach the same manager and its capacity
    // carries over.
    DoodadsCollector collector;
    struct Frame {
        int32_t vertices;
        std::vector<std::string> allocations;
        int32_t capacity;
    };
    const Frame frames[] = {
        {2048, {"alloc 1 2048 1", "alloc 4 2048 1"}, 2048},
        {2049, {"free 1", "free 4", "alloc 1 3072 1", "alloc 4 3072 1"}, 3072},
        {100, {}, 3072},
        {3072, {}, 3072},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.vertices);
        device->calls.clear();
        DynamicDoodadsMgr* m = collector.getManager(request("Shadow", s.get()));
        addTriangles(m, f.vertices);
        collector.render(device.get(), 1, false);
        EXPECT_EQ(only({"alloc", "free"}), f.allocations);
        EXPECT_EQ(m->getStreamCapacity(), f.capacity);
        EXPECT_EQ(only({"draw"}), std::vector<std::string>{"draw 2 " + std::to_string(f.vertices / 3)});
    }
    // The last frame's positions reached the position stream in order.
    RecordingStream* positions = device->bound.at(glrender::kStreamPosition);
    float last[3];
    // Vertex 3071 is the last of 3072, and each position is three 4-byte floats, so it starts at
    // byte 3071 * 12 = 36852. Its x equals its index.
    std::memcpy(last, positions->bytes.data() + 3071 * 12, 12);
    EXPECT_FLOAT_EQ(last[0], 3071.0f);
}

TEST_F(DoodadsTest, TheFirstRequestOfAFrameFixesTheMatrices) {
    auto s = skin("dd");
    DoodadsCollector collector;
    const mat44 cameraA = translation(1, 0, 0), cameraB = translation(2, 0, 0);
    const mat44 projectionA = translation(0, 3, 0);
    DoodadRequest first = request("Shadow", s.get());
    first.cameraMatrix = &cameraA;
    first.projectionMatrix = &projectionA;
    DynamicDoodadsMgr* m = collector.getManager(first);
    addTriangles(m, 3);
    DoodadRequest later = request("Shadow", s.get());
    later.cameraMatrix = &cameraB;
    // The later request gets the same manager, but its camera is ignored: the x translation
    // checked below is still 1, not 2.
    EXPECT_EQ(collector.getManager(later), m);
    collector.render(device.get(), 1, false);
    // These are read after render() has popped the transforms, so they rely on the recording
    // device keeping the last matrix set.
    EXPECT_EQ(device->transforms[glrender::TRANSFORM_CAMERA].m[12], 1.0f);
    EXPECT_EQ(device->transforms[glrender::TRANSFORM_PROJECTION].m[13], 3.0f);
    EXPECT_EQ(device->transforms[glrender::TRANSFORM_WORLD].m[12], 0.0f);
    EXPECT_EQ(only({"push", "pop"}),
              (std::vector<std::string>{"push 0", "push 1", "push 2", "pop 2", "pop 1", "pop 0"}));
    // Next frame: the new first request decides; absent matrices are identity.
    collector.getManager(later);
    addTriangles(m, 3);
    collector.render(device.get(), 1, false);
    EXPECT_EQ(device->transforms[glrender::TRANSFORM_CAMERA].m[12], 2.0f);
    EXPECT_EQ(device->transforms[glrender::TRANSFORM_PROJECTION].m[13], 0.0f);
}

TEST_F(DoodadsTest, VertexTransformPlacesPointsAndRemovalStopsAtEmpty) {
    auto s = skin("dd");
    DoodadsCollector collector;
    const mat44 world = translation(10, 20, 30);
    DoodadRequest placed = request("Txt", s.get(), 3);
    placed.vertexTransform = &world;
    DynamicDoodadsMgr* m = collector.getManager(placed);
    EXPECT_TRUE(m->hasVertexTransform());
    m->addPosition(1, 2, 3);
    // Unlike the matrices, the vertex transform follows the latest request, so asking again
    // without one switches it off for the same manager.
    EXPECT_FALSE(collector.getManager(request("Txt", s.get(), 3))->hasVertexTransform());
    m->addPosition(1, 2, 3);
    ASSERT_EQ(m->positions.size(), 2u);
    // The transform is applied as a point is added: 1 + 10 = 11 and 3 + 30 = 33. The second point,
    // added after the switch, stays at 1.
    EXPECT_FLOAT_EQ(m->positions[0].m[0], 11.0f);
    EXPECT_FLOAT_EQ(m->positions[0].m[2], 33.0f);
    EXPECT_FLOAT_EQ(m->positions[1].m[0], 1.0f);
    m->removeLastPositions(1);
    EXPECT_EQ(m->positions.size(), 1u);
    // Asking for more than is left empties the list, and removing from an empty one does nothing.
    m->removeLastPositions(5);
    EXPECT_TRUE(m->positions.empty());
    m->removeLastPositions(1);
    EXPECT_TRUE(m->positions.empty());
}

TEST_F(DoodadsTest, ManagersThatCannotDrawAreEmptiedByTheQueueEveryFrame) {
    auto noShader = skin("missing"), good = skin("dd");
    RenderQueue queue;
    DoodadsCollector& collector = queue.getDoodadsCollector();
    for (int frame = 0; frame < 100; ++frame) {
        // Resetting comes before filling; without any emptying, 100 frames of 6 vertices would
        // leave 600 in a manager.
        queue.reset();
        addTriangles(collector.getManager(request("Shadow", noShader.get())), 6);
        // A null skin is accepted and forms its own key, separate from the other "Shadow" manager.
        addTriangles(collector.getManager(request("Shadow", nullptr)), 6);
        addTriangles(collector.getManager(request("Other", good.get(), 2)), 6);  // a layer never drawn
        DynamicDoodadsMgr* uneven = collector.getManager(request("Uneven", good.get()));
        addTriangles(uneven, 6);
        // Seven colours against six positions: streams of unequal length keep this manager from
        // drawing although its shader is good.
        uneven->addColor(0);
        queue.render(device.get());
    }
    EXPECT_EQ(collector.getManagerCount(), 4u);
    // Each holds at most the one frame it was given since the last reset.
    size_t most = 0;
    for (DynamicDoodadsMgr* m : {collector.getManager(request("Shadow", noShader.get())),
                                 collector.getManager(request("Shadow", nullptr)),
                                 collector.getManager(request("Other", good.get(), 2)),
                                 collector.getManager(request("Uneven", good.get()))})
        most = std::max(most, m->positions.size());
    // Exactly 6 also shows that render() leaves the vertices in at least one undrawn manager; the
    // reset() below is what empties it.
    EXPECT_EQ(most, 6u);
    EXPECT_EQ(only({"draw"}), std::vector<std::string>{});
    queue.reset();
    EXPECT_TRUE(collector.getManager(request("Other", good.get(), 2))->positions.empty());
}

TEST_F(DoodadsTest, NoDrawManagerSetsUpButNeverUploadsOrDraws) {
    auto s = skin("dd");
    DoodadsCollector collector;
    DoodadRequest r = request("Quiet", s.get());
    r.noDraw = true;
    DynamicDoodadsMgr* m = collector.getManager(r);
    addTriangles(m, 30);
    collector.render(device.get(), 1, false);
    // The 30 vertices would otherwise give a draw of 10 triangles. The shader is still applied,
    // and the manager is emptied as if it had drawn.
    EXPECT_EQ(only({"alloc", "draw", "stream"}), std::vector<std::string>{});
    EXPECT_EQ(only({"shader"}), std::vector<std::string>{"shader dd"});
    EXPECT_TRUE(m->positions.empty());
}

}  // namespace
}  // namespace ferro::test
