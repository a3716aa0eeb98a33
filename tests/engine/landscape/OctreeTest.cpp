// landscape::Octree: the levels and slots of the tree, touching boxes kept
// apart, objects in several cells culled once, shrunk children splitting
// from their shrunk box, misuse, the node pool, and culls checked against a
// brute-force frustum test over every object.
#include "engine/landscape/Octree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/graph/VisibleSet.h"

namespace ferro::test {
namespace {

using vexel::engine::landscape::Octree;

// Corners are turned into centre and half extent, so each component of hi must be at least that of
// lo or the half extent goes negative. On x, 30 and 34 give centre 32 and half extent 2.
Box boxBetween(const vec3& lo, const vec3& hi) {
    Box box;
    box.centre = vec3((lo.m[0] + hi.m[0]) * 0.5f, (lo.m[1] + hi.m[1]) * 0.5f, (lo.m[2] + hi.m[2]) * 0.5f);
    box.halfExtent = vec3((hi.m[0] - lo.m[0]) * 0.5f, (hi.m[1] - lo.m[1]) * 0.5f, (hi.m[2] - lo.m[2]) * 0.5f);
    return box;
}

// Compares centre and half extent per axis with a slack of 1e-4, because the expected boxes come
// from their own float arithmetic and need not match bit for bit.
bool sameBox(const Box& a, const Box& b) {
    for (int i = 0; i < 3; ++i)
        if (std::fabs(a.centre.m[i] - b.centre.m[i]) > 1e-4f || std::fabs(a.halfExtent.m[i] - b.halfExtent.m[i]) > 1e-4f)
            return false;
    return true;
}

// Compares the low and high faces on each axis. Faces may coincide, and the 1e-3 slack absorbs
// rounding when a corner is rebuilt from centre and half extent.
bool encloses(const Box& outer, const Box& inner) {
    for (int i = 0; i < 3; ++i) {
        if (inner.centre.m[i] - inner.halfExtent.m[i] < outer.centre.m[i] - outer.halfExtent.m[i] - 1e-3f) return false;
        if (inner.centre.m[i] + inner.halfExtent.m[i] > outer.centre.m[i] + outer.halfExtent.m[i] + 1e-3f) return false;
    }
    return true;
}

// Every node of the tree, depth first, with its depth.
void forEachNode(const Octree* node, const std::function<void(const Octree*, int)>& f, int depth = 0) {
    // Runs before the descent, so a callback sees a parent before its children, and the starting
    // node gets depth 0.
    f(node, depth);
    for (int32_t i = 0; i < 8; ++i)
        if (const Octree* child = node->getChild(i)) forEachNode(child, f, depth + 1);
}

Camera cameraLooking(const vec3& eye, const vec3& at, float fov, float farZ) {
    Camera camera;
    const vec3 dir = at.sub3(eye);
    // An up vector parallel to the view direction gives no usable camera basis, so steep views
    // take z as up. Looking from (32, 40, 32) to (32, 0, 32), dir is (0, -40, 0) and 40 > 0.99 *
    // 40, so z is chosen.
    const bool vertical = std::fabs(dir.m[1]) > 0.99f * std::sqrt(dir.lengthSquared3());
    camera.lookAt(eye, at, vertical ? vec3(0.0f, 0.0f, 1.0f) : vec3(0.0f, 1.0f, 0.0f));
    camera.setPerspective(fov, 1.0f, 0.5f, farZ);
    return camera;
}

// The cull walked over the tree's own nodes: outside adds nothing, inside
// adds the node's whole list, intersecting visits the children in slot
// order and then adds the objects no child took; a node without children
// adds its list. The set the tree fills must match it object for object,
// in order.
std::vector<Node*> referenceCull(const Octree* root, const Plane* planes) {
    std::vector<Node*> order;
    std::set<Node*> seen;
    const auto add = [&](Node* o) {
        // The set only answers whether the object is new; the vector keeps the order of first
        // arrival, which a set sorted by pointer would lose.
        if (seen.insert(o).second) order.push_back(o);
    };
    std::function<void(const Octree*)> visit = [&](const Octree* node) {
        // The result is read as 1 for outside and 0 for inside; any other value means the box
        // crosses the frustum.
        const int32_t side = classifyBox(node->getBox(), planes);
        if (side == 1) return;
        std::vector<const Octree*> children;
        // A node at the minimum size counts as a leaf, so its children are not even asked for.
        if (node->getSize() > node->getMinimumSize())
            for (int32_t i = 0; i < 8; ++i)
                if (const Octree* child = node->getChild(i)) children.push_back(child);
        // A node's list also holds what its descendants hold, so a node fully inside needs no
        // descent. A leaf that only intersects adds its whole list too, without testing single
        // objects, so the cull may keep objects that are themselves out of view.
        if (side == 0 || children.empty()) {
            for (Node* o : node->getObjects()) add(o);
            return;
        }
        // Children go before the leftovers, and in slot order, because the caller compares the
        // result as a sequence and not as a set.
        for (const Octree* child : children) visit(child);
        for (Node* o : node->getObjects()) {
            // A child counts as a taker even when it lies outside the frustum. Its objects are
            // then left out on purpose instead of coming back through the parent's list.
            bool taken = false;
            for (const Octree* child : children)
                taken |= std::find(child->getObjects().begin(), child->getObjects().end(), o) !=
                         child->getObjects().end();
            if (!taken) add(o);
        }
    };
    visit(root);
    return order;
}

// Keeps the objects and trees of a case alive. The trees list plain Node pointers, so the
// references in nodes must outlast every tree, while roots names the trees still to be destroyed.
class OctreeTest : public SceneTest {
protected:
    // Trees go first, while the objects they point to and the scene set up by the base class still
    // exist.
    void TearDown() override {
        for (Octree* root : roots) Octree::DestroyTree(root);
        roots.clear();
        SceneTest::TearDown();
    }

    // The box is set as the reference bound, which the tests read back through getBound(). The
    // returned pointer is not owning; it stays valid because nodes keeps a reference for the rest
    // of the case.
    Node* object(const Box& box) {
        auto node = make<Node>("Node");
        node->setRefBound(box);
        nodes.push_back(node);
        return node.get();
    }
    Node* object(const vec3& lo, const vec3& hi) { return object(boxBetween(lo, hi)); }

    // A terrain-like root: the x and z extent from the size, y from scaleY,
    // its corner at the origin.
    Octree* root(int32_t size, int32_t minimum, float scaleY = 64.0f) {
        // The box is centred on (size / 2, 0, size / 2), and y reaches scaleY both ways: root(64,
        // 16) spans [0, 64] x [-64, 64] x [0, 64].
        Octree* r = Octree::CreateRoot(size, minimum, 1.0f, scaleY, 1.0f, size * 0.5f, 0.0f, size * 0.5f);
        roots.push_back(r);
        return r;
    }
    // Also takes the tree off the list so that TearDown does not destroy it a second time. The
    // root must still be in roots, since erasing the end iterator is undefined.
    void destroy(Octree* r) {
        Octree::DestroyTree(r);
        roots.erase(std::find(roots.begin(), roots.end(), r));
    }

    // Small boxes spread over a size x size square, above and below y = 0.
    std::vector<Node*> grid(int32_t size, int32_t step) {
        // Starting half a step in keeps the boxes off the outer edge. With size 256 and step 16
        // the centres run 8, 24, ... 248, so 16 * 16 columns of two boxes make 512 objects.
        std::vector<Node*> out;
        for (int32_t x = step / 2; x < size; x += step)
            for (int32_t z = step / 2; z < size; z += step)
                for (float y : {-20.0f, 20.0f})
                    out.push_back(object(vec3(x - 1.0f, y - 1.0f, z - 1.0f), vec3(x + 1.0f, y + 1.0f, z + 1.0f)));
        return out;
    }

    std::vector<utils::AutoRef<Node>> nodes;
    std::vector<Octree*> roots;
};

TEST_F(OctreeTest, SizesHalveDownToTheMinimumAndEveryNodeEnclosesWhatItHolds) {
    Octree* tree = root(256, 32);
    tree->InitStaticObjects(grid(256, 16));
    // Collects the distinct sizes met at each depth, so one comparison at the end checks the
    // halving, the equal size of all nodes at a depth and the depth where splitting stops.
    std::map<int, std::set<int32_t>> sizesAtDepth;
    forEachNode(tree, [&](const Octree* node, int depth) {
        sizesAtDepth[depth].insert(node->getSize());
        EXPECT_EQ(node->getMinimumSize(), 32);
        if (node->getSize() <= 32) {
            for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(node->getChild(i), nullptr);
        }
        const Box box = node->getBox();
        for (Node* o : node->getObjects()) EXPECT_TRUE(encloses(box, o->getBound()));
        if (const Octree* parent = node->getParent()) {
            // Parent link and slot number must agree: following them up and down again has to lead
            // back to the same node.
            EXPECT_EQ(parent->getChild(node->getChildSlot()), node);
            // Always in all its ancestors.
            for (Node* o : node->getObjects())
                EXPECT_NE(std::find(parent->getObjects().begin(), parent->getObjects().end(), o),
                          parent->getObjects().end());
        }
    });
    const std::map<int, std::set<int32_t>> expected = {{0, {256}}, {1, {128}}, {2, {64}}, {3, {32}}};
    EXPECT_EQ(sizesAtDepth, expected);
    EXPECT_EQ(tree->getObjects().size(), 512u);
    // The root sits in no parent, which is expressed as slot -1 together with a null parent.
    EXPECT_EQ(tree->getChildSlot(), -1);
    EXPECT_EQ(tree->getParent(), nullptr);
}

TEST_F(OctreeTest, ChildSlotsFollowTheSignsAndFaceNeighboursStayApart) {
    // Root [0, 4] x [-1, 1] x [0, 4]; one object exactly filling each octant,
    // so each touches its neighbours at faces only.
    Octree* tree = Octree::CreateRoot(4, 2, 1.0f, 1.0f, 1.0f, 2.0f, 0.0f, 2.0f);
    roots.push_back(tree);
    // The slot number is a sum over the negative sides: 4 for x, 2 for y and 1 for z. Slot 5 is 4
    // + 1, so low x, high y, low z. Rows are in slot order, which lets objects be indexed by slot
    // below.
    const struct {
        int32_t slot;
        float sx, sy, sz;
    } slots[] = {{0, 1, 1, 1},   {1, 1, 1, -1},   {2, 1, -1, 1},   {3, 1, -1, -1},
                 {4, -1, 1, 1},  {5, -1, 1, -1},  {6, -1, -1, 1},  {7, -1, -1, -1}};
    std::vector<Node*> objects;
    for (const auto& s : slots) {
        Box box;
        // For slot 0 this gives centre (3, 0.5, 3) and so the box [2, 4] x [0, 1] x [2, 4],
        // exactly one octant of the root.
        box.centre = vec3(2.0f + s.sx, 0.5f * s.sy, 2.0f + s.sz);
        box.halfExtent = vec3(1.0f, 0.5f, 1.0f);
        objects.push_back(object(box));
    }
    tree->InitStaticObjects(objects);
    ASSERT_EQ(tree->getObjects().size(), 8u);
    for (const auto& s : slots) {
        SCOPED_TRACE(s.slot);
        const Octree* child = tree->getChild(s.slot);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->getChildSlot(), s.slot);
        EXPECT_EQ(child->getSize(), 2);
        // Exactly one object means that contact at a face did not count as overlap; otherwise the
        // neighbours would be listed here as well.
        ASSERT_EQ(child->getObjects().size(), 1u);
        EXPECT_EQ(child->getObjects()[0], objects[s.slot]);
        EXPECT_TRUE(sameBox(child->getBox(), objects[s.slot]->getBound()));
    }
}

TEST_F(OctreeTest, OnlyObjectsSharingVolumeWithTheRootAreInserted) {
    // Root [0, 64] x [-64, 64] x [0, 64].
    const struct {
        const char* name;
        vec3 lo, hi;
        bool inserted;
    } cases[] = {
        {"touching +x face", vec3(64, 0, 10), vec3(70, 5, 20), false},
        {"touching -x face", vec3(-6, 0, 10), vec3(0, 5, 20), false},
        {"touching top face", vec3(10, 64, 10), vec3(20, 70, 20), false},
        {"touching -z face", vec3(10, 0, -3), vec3(20, 5, 0), false},
        {"touching an edge", vec3(64, 64, 10), vec3(70, 70, 20), false},
        {"entirely outside", vec3(100, 0, 0), vec3(110, 5, 5), false},
        {"reaching in a little", vec3(63.9f, 0, 10), vec3(70, 5, 20), true},
        {"inside", vec3(10, 0, 10), vec3(20, 5, 20), true},
        {"enclosing the root", vec3(-10, -100, -10), vec3(100, 100, 100), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new root, because a root that has taken an object refuses a second
        // fill.
        Octree* tree = root(64, 16);
        Node* o = object(c.lo, c.hi);
        tree->InitStaticObjects({o});
        EXPECT_EQ(tree->getObjects().size(), c.inserted ? 1u : 0u);
        destroy(tree);
    }
}

TEST_F(OctreeTest, AnObjectAcrossChildrenIsHeldByEachButVisibleOnce) {
    Octree* tree = root(64, 16);
    // Across the x = 32 and z = 32 split planes: four children.
    Node* across = object(vec3(30, 1, 30), vec3(34, 3, 34));
    Node* corner = object(vec3(1, 1, 1), vec3(3, 3, 3));
    tree->InitStaticObjects({across, corner});
    int holders = 0;
    for (int32_t i = 0; i < 8; ++i) {
        const Octree* child = tree->getChild(i);
        if (!child) continue;
        const auto& list = child->getObjects();
        // Counts instead of searching, so an object listed twice in the same child would also push
        // the total above four.
        holders += int(std::count(list.begin(), list.end(), across));
    }
    // The object's y range [1, 3] lies above the split at y = 0, so only the four upper slots 0,
    // 1, 4 and 5 can hold it.
    EXPECT_EQ(holders, 4);

    // From above the middle: the root and the children around it intersect
    // the frustum, the far corner lies outside.
    Camera camera = cameraLooking(vec3(32, 40, 32), vec3(32, 0, 32), 0.4f, 100.0f);
    VisibleSet visible;
    tree->Cull(camera.getFrustum(), visible);
    // Both objects share the child in slot 5. That child has size 32, above the minimum of 16, so
    // it splits again and the part around corner can be dropped while the child itself is in view.
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_TRUE(visible.contains(across));

    // A frustum holding the whole tree takes the root's list once.
    Camera wide = cameraLooking(vec3(32, 400, 32), vec3(32, 0, 32), 1.0f, 1000.0f);
    tree->Cull(wide.getFrustum(), visible);
    EXPECT_EQ(visible.size(), 2u);
    EXPECT_TRUE(visible.contains(across));
    EXPECT_TRUE(visible.contains(corner));
}

TEST_F(OctreeTest, AChildShrinksToItsObjectsAndSplitsFromTheShrunkBox) {
    // Root [0, 256] x [-128, 128] x [0, 256]; slot 0 is [128, 256] x
    // [0, 128] x [128, 256]. Both objects lie in that slot's low corner.
    Octree* tree = root(256, 32, 128.0f);
    Node* a = object(vec3(130, 2, 130), vec3(132, 4, 132));
    Node* b = object(vec3(144, 16, 144), vec3(146, 18, 146));
    tree->InitStaticObjects({a, b});
    const Octree* child = tree->getChild(0);
    ASSERT_NE(child, nullptr);
    for (int32_t i = 1; i < 8; ++i) EXPECT_EQ(tree->getChild(i), nullptr) << i;
    EXPECT_TRUE(sameBox(child->getBox(), boxBetween(vec3(130, 2, 130), vec3(146, 18, 146))));
    // Split at the shrunk box's centre (138, 10, 138) the objects part into
    // opposite slots; the slot box's centre (192, 64, 192) would have kept
    // them together.
    std::vector<int32_t> grandchildren;
    for (int32_t i = 0; i < 8; ++i)
        if (child->getChild(i)) grandchildren.push_back(i);
    // Object a lies below the centre on all three axes, which gives slot 4 + 2 + 1 = 7, and b lies
    // above it on all three, which gives slot 0.
    ASSERT_EQ(grandchildren, (std::vector<int32_t>{0, 7}));
    EXPECT_TRUE(sameBox(child->getChild(0)->getBox(), b->getBound()));
    EXPECT_TRUE(sameBox(child->getChild(7)->getBox(), a->getBound()));
    // The nominal size halves per level, 256 to 128 to 64, and does not follow the shrunk box,
    // which is only 16 wide here.
    EXPECT_EQ(child->getChild(0)->getSize(), 64);
}

TEST_F(OctreeTest, MisuseOnlyLogs) {
    Octree* tree = root(64, 16);
    Node* a = object(vec3(1, 1, 1), vec3(3, 3, 3));
    Node* b = object(vec3(40, 1, 40), vec3(42, 3, 42));
    tree->InitStaticObjects({a});
    ASSERT_EQ(tree->getObjects().size(), 1u);
    Octree* child = nullptr;
    for (int32_t i = 0; i < 8 && !child; ++i) child = tree->getChild(i);
    ASSERT_NE(child, nullptr);

    // Capture begins after the valid fill, so the counts below cover only the misused calls.
    ScopedLogCapture log;
    tree->InitStaticObjects({b});   // filled already
    child->InitStaticObjects({b});  // not a root
    Octree* tiny = root(1, 0);
    tiny->InitStaticObjects({a});  // too small to fill
    EXPECT_EQ(log.count("[Octree::InitStaticObjects] Invalidate call\n"), 3);
    // The refused calls must leave earlier contents untouched: b appears in neither list.
    EXPECT_EQ(tree->getObjects(), std::vector<Node*>{a});
    EXPECT_EQ(child->getObjects(), std::vector<Node*>{a});
    EXPECT_TRUE(tiny->getObjects().empty());

    VisibleSet visible;
    // Put in beforehand to show that a refused Cull neither clears the set nor adds to it. The
    // camera sees the whole tree, so a working cull would have brought in a.
    visible.insert(b);
    Camera camera = cameraLooking(vec3(32, 400, 32), vec3(32, 0, 32), 1.0f, 1000.0f);
    child->Cull(camera.getFrustum(), visible);
    EXPECT_EQ(log.count("[Octree::Cull] Invalidate call\n"), 1);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_TRUE(visible.contains(b));

    // An empty list, or one that misses the root, leaves the root fillable.
    Octree* empty = root(64, 16);
    empty->InitStaticObjects({});
    empty->InitStaticObjects({object(vec3(100, 0, 100), vec3(101, 1, 101))});
    empty->InitStaticObjects({b});
    EXPECT_EQ(empty->getObjects(), std::vector<Node*>{b});
    // Still three: none of the fills of this last root was refused, not even the one after two
    // fills that inserted nothing.
    EXPECT_EQ(log.count("[Octree::InitStaticObjects] Invalidate call\n"), 3);
}

TEST_F(OctreeTest, RebuildingATreeTakesEveryNodeFromThePool) {
    const std::vector<Node*> objects = grid(256, 16);
    auto countNodes = [](const Octree* tree) {
        size_t n = 0;
        forEachNode(tree, [&](const Octree*, int) { ++n; });
        return n;
    };
    Octree* first = root(256, 32);
    first->InitStaticObjects(objects);
    const size_t nodesInTree = countNodes(first);
    // Only a tree larger than the preallocated stock makes the pool grow, and without growth the
    // reuse check below would show little.
    ASSERT_GT(nodesInTree, 64u) << "the tree must need more than the preallocated nodes";
    destroy(first);
    // Read after the first tree is gone and before the second is built, so any node newly created
    // for the second tree would change it.
    const size_t created = Octree::getCreatedCount();
    // At least, not exactly, since the pool may hold further nodes that this tree never used.
    ASSERT_GE(Octree::getPoolSize(), nodesInTree);

    Octree* second = root(256, 32);
    second->InitStaticObjects(objects);
    EXPECT_EQ(countNodes(second), nodesInTree);
    destroy(second);
    EXPECT_EQ(Octree::getCreatedCount(), created);
    Octree::DestroyTree(nullptr);

    // A returned node comes back reset.
    Octree* again = root(8, 2);
    EXPECT_EQ(again->getParent(), nullptr);
    EXPECT_EQ(again->getChildSlot(), -1);
    EXPECT_TRUE(again->getObjects().empty());
    for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(again->getChild(i), nullptr);
}

TEST_F(OctreeTest, RandomCullsNeverMissWhatABruteForceTestSees) {
    // The fixed seed repeats the same scene and views in the same build, so the round and object
    // numbers in a failure message can be found again.
    std::mt19937 random(20261212);
    std::uniform_real_distribution<float> along(0.0f, 256.0f), height(-60.0f, 60.0f), extent(0.1f, 12.0f);
    Octree* tree = root(256, 32);
    std::vector<Node*> objects;
    // The position in objects tells the kinds apart later: 0 to 399 are ordinary boxes, 400 to 439
    // flat ones and 440 to 479 those across the edge.
    for (int i = 0; i < 400; ++i) {
        Box box;
        box.centre = vec3(along(random), height(random), along(random));
        box.halfExtent = vec3(extent(random), extent(random), extent(random));
        objects.push_back(object(box));
    }
    // Flat objects lying exactly on the y = 0 split plane touch the children
    // on both sides only; objects reaching past the terrain's edge.
    for (int i = 0; i < 40; ++i) {
        Box box;
        box.centre = vec3(along(random), 0.0f, along(random));
        // Zero height at y = 0 shares volume with neither half, so no child of the root takes
        // these. While the root only intersects the frustum, they can be seen only through its
        // leftover objects.
        box.halfExtent = vec3(extent(random), 0.0f, extent(random));
        objects.push_back(object(box));
    }
    for (int i = 0; i < 40; ++i) {
        Box box;
        // With a half extent of 15, a centre of -10 spans [-25, 5] and 266 spans [251, 281]. Both
        // reach 5 units into the root, so all of them must be inserted.
        box.centre = vec3(i % 2 ? -10.0f : 266.0f, height(random), along(random));
        box.halfExtent = vec3(15.0f, extent(random), extent(random));
        objects.push_back(object(box));
    }
    tree->InitStaticObjects(objects);
    ASSERT_EQ(tree->getObjects().size(), objects.size());

    // Eyes range beyond the terrain on all sides and far distances vary widely, so rounds cover
    // views from inside, from outside and past the tree.
    std::uniform_real_distribution<float> eyeAlong(-80.0f, 336.0f), eyeHeight(-30.0f, 120.0f),
        fov(0.2f, 1.6f), farZ(10.0f, 300.0f);
    VisibleSet visible;
    size_t seen = 0, flatSeen = 0, culledAway = 0;
    for (int round = 0; round < 300; ++round) {
        const vec3 eye(eyeAlong(random), eyeHeight(random), eyeAlong(random));
        const vec3 at(along(random), height(random) * 0.5f, along(random));
        Camera camera = cameraLooking(eye, at, fov(random), farZ(random));
        const Plane* planes = camera.getFrustum();
        // The set is reused without a clear here, so the comparison below also requires Cull to
        // forget the previous round.
        tree->Cull(planes, visible);
        ASSERT_EQ(std::vector<Node*>(visible.begin(), visible.end()), referenceCull(tree, planes))
            << "round " << round;
        for (size_t i = 0; i < objects.size(); ++i) {
            // The check goes one way. Whatever the object's own box shows as not outside must be
            // in the set, but the tree may keep more, because leaves add their whole list; such
            // extras are no failure.
            const bool bruteForce = classifyBox(objects[i]->getBound(), planes) != 1;
            if (bruteForce) {
                ++seen;
                if (i >= 400 && i < 440) ++flatSeen;
                ASSERT_TRUE(visible.contains(objects[i])) << "round " << round << ", object " << i;
            } else if (!visible.contains(objects[i])) {
                ++culledAway;
            }
        }
        // Nothing but inserted objects may come out, in particular no pointer left from another
        // tree or round.
        for (Node* n : visible) EXPECT_NE(std::find(objects.begin(), objects.end(), n), objects.end());
    }
    // The rounds saw objects, flat ones among them, and the tree left out
    // others.
    EXPECT_GT(seen, 0u);
    EXPECT_GT(flatSeen, 0u);
    EXPECT_GT(culledAway, 0u);
}

TEST_F(OctreeTest, AViewOfOneCornerLeavesOutObjectsOnlyInNodesOutsideIt) {
    Octree* tree = root(256, 32);
    const std::vector<Node*> objects = grid(256, 16);
    tree->InitStaticObjects(objects);
    Camera camera = cameraLooking(vec3(-5, 30, -5), vec3(20, 0, 20), 0.6f, 60.0f);
    const Plane* planes = camera.getFrustum();
    VisibleSet visible;
    tree->Cull(planes, visible);
    ASSERT_FALSE(visible.empty());

    // The deepest nodes holding each object; an object all of whose deepest
    // nodes lie outside the frustum is never reached.
    std::map<Node*, std::vector<const Octree*>> deepest;
    forEachNode(tree, [&](const Octree* node, int) {
        for (Node* o : node->getObjects()) {
            bool inChild = false;
            for (int32_t i = 0; i < 8 && !inChild; ++i) {
                const Octree* child = node->getChild(i);
                inChild = child && std::find(child->getObjects().begin(), child->getObjects().end(), o) !=
                                       child->getObjects().end();
            }
            // An object that spans several children ends in several branches, so it can have more
            // than one deepest node.
            if (!inChild) deepest[o].push_back(node);
        }
    });
    size_t leftOut = 0;
    for (Node* o : objects) {
        // Indexing the map creates an empty list for an object held nowhere in the tree, and this
        // assertion then reports it.
        ASSERT_FALSE(deepest[o].empty());
        bool anyNotOutside = false;
        for (const Octree* node : deepest[o]) anyNotOutside |= classifyBox(node->getBox(), planes) != 1;
        // If an ancestor were fully inside, these nodes inside it could not be outside, so no
        // whole-list shortcut can bring the object in either.
        if (!anyNotOutside) {
            EXPECT_FALSE(visible.contains(o));
            ++leftOut;
        }
        if (classifyBox(o->getBound(), planes) != 1) {
            EXPECT_TRUE(visible.contains(o));
        }
    }
    // Most of the terrain lies outside a view of its corner.
    EXPECT_GT(leftOut, objects.size() / 2);
}

TEST(VisibleSetTest, HoldsEachObjectOnceInFirstInsertionOrder) {
    // The pointers serve only as keys. No object lives at these addresses, so the set must never
    // dereference what it holds.
    auto* a = reinterpret_cast<Node*>(0x1000);
    auto* b = reinterpret_cast<Node*>(0x2000);
    VisibleSet set;
    EXPECT_TRUE(set.insert(b));
    EXPECT_TRUE(set.insert(a));
    EXPECT_FALSE(set.insert(b));
    EXPECT_FALSE(set.insert(nullptr));
    // b comes first although its address is higher: the order is that of insertion, and the
    // refused second insert does not move it.
    EXPECT_EQ(std::vector<Node*>(set.begin(), set.end()), (std::vector<Node*>{b, a}));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_FALSE(set.contains(a));
    EXPECT_TRUE(set.insert(a));
    EXPECT_EQ(set.size(), 1u);
}

TEST(VisibleSetTest, RefillsAcrossGrowthKeepOnlyTheCurrentFill) {
    // Far more objects than the first table holds, so the set grows while
    // filled; every later fill must forget the earlier ones.
    std::vector<Node*> all;
    // Counting from 1 keeps the first key from being null, which insert refuses.
    for (uintptr_t i = 1; i <= 3000; ++i) all.push_back(reinterpret_cast<Node*>(i * 48));
    VisibleSet set;
    for (int fill = 0; fill < 4; ++fill) {
        set.clear();
        std::vector<Node*> expected;
        for (size_t i = 0; i < all.size(); ++i) {
            // Each fill leaves out a different quarter. Fill 0 skips 0, 4, 8 and so on, so 2250 of
            // the 3000 go in, and the next fill skips objects that this one inserted.
            if (i % 4 == size_t(fill)) continue;
            EXPECT_TRUE(set.insert(all[i]));
            expected.push_back(all[i]);
        }
        // Only keys skipped above are new. In fill 0, index 7 is already present and returns
        // false, while index 28 was skipped and returns true.
        for (size_t i = 0; i < all.size(); i += 7) EXPECT_EQ(set.insert(all[i]), i % 4 == size_t(fill));
        for (size_t i = 0; i < all.size(); i += 7)
            if (i % 4 == size_t(fill)) expected.push_back(all[i]);
        ASSERT_EQ(std::vector<Node*>(set.begin(), set.end()), expected) << "fill " << fill;
        // A skipped key may be present only if the step of seven added it. In fill 1, index 1 must
        // be absent although fill 0 inserted it, which catches entries surviving a clear.
        for (size_t i = 0; i < all.size(); ++i)
            EXPECT_TRUE(set.contains(all[i]) == (i % 4 != size_t(fill) || i % 7 == 0)) << "fill " << fill << ", " << i;
    }
}

}  // namespace
}  // namespace ferro::test
