// Groups and transform nodes: child moves, deferred changes, cycles, world
// matrices through two transforms, carried cameras, planes and picks.
#include <functional>

#include "engine/scene/SceneTestSupport.h"

namespace ferro::test {
namespace {

using GroupTest = SceneTest;

// Returns the children in list order as plain pointers that hold no reference, so they are good
// for comparing only while the group or the test keeps the nodes alive.
std::vector<Node*> childrenOf(Group& g) {
    std::vector<Node*> out;
    for (auto& c : g.getChildren()) out.push_back(c.get());
    return out;
}

TEST_F(GroupTest, AddChildMovesANodeBetweenGroupsAndToTheEnd) {
    auto a = make<Group>("Group");
    auto b = make<Group>("Group");
    auto x = make<Node>("Node");
    auto y = make<Node>("Node");
    a->addChild(x.get());
    a->addChild(y.get());
    // Adding a node to the group that already holds it moves it instead of listing it twice: x, y
    // becomes y, x.
    a->addChild(x.get());
    EXPECT_EQ(childrenOf(*a), (std::vector<Node*>{y.get(), x.get()}));
    // Asking for the bound clears the dirty flag left by the adds above. Without this call the
    // check after the move would pass even if taking x out of this group marked nothing.
    a->getBound();
    b->addChild(x.get());
    EXPECT_EQ(childrenOf(*a), (std::vector<Node*>{y.get()}));
    EXPECT_TRUE(a->isBoundDirty());
    EXPECT_EQ(x->getParent(), b.get());
    // y still belongs to the other group, so the removal reports false and changes nothing; null
    // gets the same answer.
    EXPECT_FALSE(b->removeChild(y.get()));
    EXPECT_FALSE(b->removeChild(nullptr));
    b->removeAllChildren();
    EXPECT_EQ(x->getParent(), nullptr);
}

TEST_F(GroupTest, AddingTheGroupOrAnAncestorIsRefused) {
    auto root = make<Group>("Group");
    auto middle = make<Group>("Group");
    auto leaf = make<Group>("Group");
    root->addChild(middle.get());
    middle->addChild(leaf.get());
    // The capture has to exist before the refused calls. It sees three of them: an ancestor, the
    // group itself, and an ancestor queued through appendDeferred, which is refused as well by the
    // time applyPending returns.
    ScopedLogCapture log;
    leaf->addChild(root.get());
    leaf->addChild(leaf.get());
    middle->appendDeferred(root.get());
    middle->applyPending();
    EXPECT_EQ(log.count("[Group::addChild] refused"), 3);
    EXPECT_EQ(leaf->getChildCount(), 0u);
    EXPECT_EQ(root->getParent(), nullptr);
    // The refused append must leave the existing link alone: middle stays under root although root
    // was queued as its child.
    EXPECT_EQ(middle->getParent(), root.get());
    root->update(16, 0.016f);  // a cycle would never return
    root->getBound();
}

TEST_F(GroupTest, AppendFromAChildScriptIsCulledInTheSameFrame) {
    auto root = make<Group>("Group");
    auto scripted = make<Node>("Node");
    root->addChild(scripted.get());
    auto extra = make<QueuingNode>("QueuingNode");
    extra->setObjectName("extra");
    // Lua gets a plain Node pointer and no ownership; the local reference keeps the node alive.
    // The cast makes luabind hand it over as a Node, the type Append is used with here.
    luabind::globals(kernel::l3Kernel_GetLuaManager()->state())["extra"] = static_cast<Node*>(extra.get());
    // The script runs inside the parent's own update and appends to the list being walked. That is
    // why the new child is queued first and joins the list by the time update returns.
    scripted->setScript("node:GetParent():Append(extra)");
    root->update(16, 0.016f);
    ASSERT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(root->getChild(1), extra.get());

    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 1000.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.cullInto(root.get(), nullptr);
    // The culled counter goes up when the cull reaches the node, so 1 means it passed the tests
    // above it and 0 means it was skipped. The other tests read it the same way.
    EXPECT_EQ(extra->culled, 1);
    // Clears the global so that no later script in this Lua state finds a pointer to a node that
    // is gone once the test ends.
    luabind::globals(kernel::l3Kernel_GetLuaManager()->state())["extra"] = luabind::object();
}

// Counts the channels it is handed at each update.
class ChannelCountingNode : public Node {
public:
    // Does not call the base class, so a channel only shows up as a count and leaves the node's
    // own state unchanged.
    void applyChannel(const char*, IChannel*, float) override { ++applied; }
    int applied = 0;
};

// The group passes children whose update did nothing; whatever gives such a
// child work again must bring it back into the walk, also after the list
// changed around it.
TEST_F(GroupTest, AQuietChildIsUpdatedAgainOnceAFadeAChannelOrAScriptGivesItWork) {
    // Registers the local class under the name that make is given below. It borrows Node's script
    // interface because it adds nothing that scripts need.
    replaceClass("ChannelCountingNode", &createStub<ChannelCountingNode>, &destroyStub<ChannelCountingNode>,
                 Node::Node_ScriptInterface::instance());
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 1000.0f);
    camera.lookAt(vec3(0, 0, 100), vec3(0, 0, 0), vec3(0, 1, 0));
    // Too far from the camera: the cull starts a fade-out.
    auto startFade = [&](ChannelCountingNode& n) {
        // The eye is 100 from the node at the origin and the limit is 50, so this cull starts the
        // fade. The node is culled directly, without its group, so the group has to learn of the
        // new work from the node.
        n.setCullDistance(50.0f);
        camera.resetQueue();
        camera.cullInto(&n, nullptr);
    };
    const struct {
        const char* what;
        bool removeFirstSibling;
        // wake gives the quiet node work, and updated tells whether the next walk reached it. Each
        // case pairs the two so that one loop can run them all.
        std::function<void(ChannelCountingNode&)> wake;
        std::function<bool(ChannelCountingNode&)> updated;
    } cases[] = {
        {"fade", false,
         startFade,
         [](ChannelCountingNode& n) { return n.getFadeAlpha() < 1.0f; }},
        {"channel", false, [](ChannelCountingNode& n) { n.addChannel("c"); },
         [](ChannelCountingNode& n) { return n.applied == 1; }},
        {"script", false, [](ChannelCountingNode& n) { n.setScript("quietWoke = true"); },
         [L](ChannelCountingNode&) { return luabind::object_cast<bool>(luabind::globals(L)["quietWoke"]); }},
        {"fade after a sibling went", true,
         startFade,
         [](ChannelCountingNode& n) { return n.getFadeAlpha() < 1.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset for each case: the check casts this global to bool, and a value left by an earlier
        // case would hide a script that did not run.
        luabind::globals(L)["quietWoke"] = false;
        auto root = make<Group>("Group");
        auto sibling = make<Node>("Node");
        utils::AutoRef<ChannelCountingNode> node(make<ChannelCountingNode>("ChannelCountingNode"));
        root->addChild(sibling.get());
        root->addChild(node.get());
        for (int frame = 0; frame < 3; ++frame) root->update(16, 0.016f);
        // If the child were not quiet by now, the walk would visit it anyway and the case would
        // prove nothing, so the test stops here.
        ASSERT_TRUE(node->isUpdateQuiet());
        // The removal moves the node from index 1 to 0. A wake-up that relied on the old position
        // would miss it.
        if (c.removeFirstSibling) root->removeChild(sibling.get());
        c.wake(*node);
        // One walk must be enough. The step is a full second so that a fade has visibly lowered
        // the alpha, and both arguments state the same time.
        root->update(1000, 1.0f);
        EXPECT_TRUE(c.updated(*node));
        // Empties the queue while the nodes of this case still exist; they are released at the end
        // of the loop body.
        camera.resetQueue();
    }
    luabind::globals(L)["quietWoke"] = luabind::object();
}

// Counts its own per-frame work around the group's walk.
class TickingGroup : public Group {
public:
    // This override is the work that going quiet would lose: if a parent passed the group over,
    // ticks would stop although its children have nothing to do.
    void updateChildren(uint32_t milliseconds, float seconds) override {
        ++ticks;
        Group::updateChildren(milliseconds, seconds);
    }
    int ticks = 0;
};

// Plain groups and transforms whose children are all quiet go quiet
// themselves, so a walk passes whole subtrees; whatever gives a node below
// one work again (or changes its list) must bring the subtree back, and a
// class with work of its own around the walk never goes quiet.
TEST_F(GroupTest, AQuietSubtreeIsWalkedAgainOnceSomethingInItHasWork) {
    replaceClass("ChannelCountingNode", &createStub<ChannelCountingNode>, &destroyStub<ChannelCountingNode>,
                 Node::Node_ScriptInterface::instance());
    replaceClass("TickingGroup", &createStub<TickingGroup>, &destroyStub<TickingGroup>,
                 Group::Group_ScriptInterface::instance());
    // The references keep every level reachable for the cases. The tree is root, then a plain node
    // and middle, then inner under middle, then leaf, so a change at the leaf has three levels to
    // climb.
    struct Tree {
        utils::AutoRef<Group> root;
        utils::AutoRef<Ntransform> middle;
        utils::AutoRef<Group> inner;
        utils::AutoRef<ChannelCountingNode> leaf;
    };
    const struct {
        const char* what;
        std::function<void(Tree&)> change;
        std::function<bool(Tree&)> seen;
    } cases[] = {
        {"a channel on the deepest leaf", [](Tree& t) { t.leaf->addChannel("c"); },
         [](Tree& t) { return t.leaf->applied == 1; }},
        {"a deferred append into the inner group",
         [this](Tree& t) { t.inner->appendDeferred(make<Node>("Node").get()); },
         [](Tree& t) { return t.inner->getChildCount() == 2; }},
        {"a child with a channel added to the inner group",
         [this](Tree& t) {
             utils::AutoRef<ChannelCountingNode> busy(make<ChannelCountingNode>("ChannelCountingNode"));
             // The channel is added while the node has no parent, so nothing above can be told at
             // that moment. addChild itself has to notice that the new child has work.
             busy->addChannel("c");
             t.inner->addChild(busy.get());
         },
         [](Tree& t) {
             // The leaf holds index 0, so the added node is at 1. If it is missing or of another
             // class, the cast gives null and the case fails without a crash.
             auto* busy = dynamic_cast<ChannelCountingNode*>(t.inner->getChild(1));
             return busy && busy->applied == 1;
         }},
        {"a channel on the leaf after a sibling of the transform went",
         [](Tree& t) {
             // Child 0 is the plain node, so middle moves from index 1 to 0 before the leaf below
             // it gets its channel.
             t.root->removeChild(t.root->getChild(0));
             t.leaf->addChannel("c");
         },
         [](Tree& t) { return t.leaf->applied == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t{make<Group>("Group"), make<Ntransform>("Ntransform"), make<Group>("Group"),
               utils::AutoRef<ChannelCountingNode>(make<ChannelCountingNode>("ChannelCountingNode"))};
        // The temporary reference ends with this statement; from then on the group's own reference
        // keeps the node alive.
        t.root->addChild(make<Node>("Node").get());
        t.root->addChild(t.middle.get());
        t.middle->addChild(t.inner.get());
        t.inner->addChild(t.leaf.get());
        for (int frame = 0; frame < 3; ++frame) t.root->update(16, 0.016f);
        ASSERT_TRUE(t.middle->isUpdateQuiet());
        ASSERT_TRUE(t.inner->isUpdateQuiet());
        c.change(t);
        // The flag must drop as soon as the change is made, before any update. The walk starts at
        // root and would otherwise pass middle without looking at what lies below it.
        EXPECT_FALSE(t.middle->isUpdateQuiet());
        t.root->update(16, 0.016f);
        EXPECT_TRUE(c.seen(t));
    }

    auto root = make<Group>("Group");
    utils::AutoRef<TickingGroup> ticking(make<TickingGroup>("TickingGroup"));
    root->addChild(ticking.get());
    ticking->addChild(make<Node>("Node").get());
    // The only child is a plain node with nothing to do, so the group would be passed over after a
    // few frames if its class were treated like a plain group. Four frames must give four ticks.
    for (int frame = 0; frame < 4; ++frame) root->update(16, 0.016f);
    EXPECT_EQ(ticking->ticks, 4);
    EXPECT_FALSE(ticking->isUpdateQuiet());
}

TEST_F(GroupTest, EmptyGroupIsAZeroBoxCulledByItsPoint) {
    auto g = make<Group>("Group");
    auto child = make<QueuingNode>("QueuingNode");
    g->appendDeferred(child.get());
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.cullInto(g.get(), nullptr);  // empty, origin in view: the walk applies the pending child
    EXPECT_EQ(child->culled, 1);
    // The eye stays at z = 5 but now looks towards z = 10, which puts the origin behind it. The
    // counter must therefore stay at 1.
    camera.lookAt(vec3(0, 0, 5), vec3(0, 0, 10), vec3(0, 1, 0));
    camera.cullInto(g.get(), nullptr);
    EXPECT_EQ(child->culled, 1);
}

TEST_F(GroupTest, WorldMatrixAndCullMatrixApplyTheInnerTransformFirst) {
    auto outer = make<Ntransform>("Ntransform");
    auto inner = make<Ntransform>("Ntransform");
    auto leaf = make<QueuingNode>("QueuingNode");
    outer->addChild(inner.get());
    inner->addChild(leaf.get());
    mat44 rot;
    rot.MakeRotation(float(M_PI / 2), 0, 1, 0);  // x -> -z
    outer->setMatrix(rot);
    inner->setMatrix(translation(10, 0, 0));
    mat44 world;
    leaf->getWorldMatrix(world, nullptr);
    // The inner translation takes (1, 0, 0) to (11, 0, 0) and the outer turn takes that to (0, 0,
    // -11). In the opposite order the result would be (10, 0, -1).
    const vec3 p = world.transformPoint44(vec3(1, 0, 0));
    EXPECT_NEAR(p[0], 0.0f, 1e-4);
    EXPECT_NEAR(p[2], -11.0f, 1e-4);

    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 1000.0f);
    camera.lookAt(vec3(0, 0, 10), vec3(0, 0, -11), vec3(0, 1, 0));
    // The box is given as centre and half extents. Its centre lands on world (0, 0, -11), the
    // point the camera looks at.
    leaf->setRefBound(Box{vec3(1, 0, 0), vec3(0.5f, 0.5f, 0.5f)});
    leaf->invalidateBound(true);
    camera.cullInto(outer.get(), nullptr);
    ASSERT_EQ(leaf->culled, 1);
    const RenderItem* item = camera.getRenderQueue()->layers[1].plainItems.at(0);
    const vec3 q = item->world->transformPoint44(vec3(1, 0, 0));
    EXPECT_NEAR(q[2], -11.0f, 1e-4);
    // The depth key is the local camera's: eye . backward axis in local space.
    const mat44& local = inner->getLocalCamera().getMatrix();
    // In the leaf's space the eye is at (-20, 0, 0) and the backward axis is (-1, 0, 0), so the
    // key is about 20. That matches world space, where the leaf's origin at z = -10 is 20 ahead of
    // the eye at z = 10.
    EXPECT_FLOAT_EQ(item->depthKey, local[12] * local[8] + local[13] * local[9] + local[14] * local[10]);
    // Both transforms change the local camera and the cull matrix for their children and must put
    // them back, or whatever is culled next with this queue would be tested in the wrong space.
    EXPECT_EQ(camera.getRenderQueue()->localCamera, nullptr);
    EXPECT_TRUE(camera.getRenderQueue()->cullMatrix.equals44(mat44::identity44()));
}

TEST_F(GroupTest, DistanceTestMeasuresFromTheTransformOrigin) {
    auto t = make<Ntransform>("Ntransform");
    auto leaf = make<QueuingNode>("QueuingNode");
    t->addChild(leaf.get());
    leaf->setCullDistance(20.0f);
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 1000.0f);
    camera.lookAt(vec3(100, 0, 10), vec3(100, 0, 0), vec3(0, 1, 0));
    camera.cullInto(leaf.get(), nullptr);  // without the transform: 100 away
    EXPECT_EQ(leaf->getFadeState(), Node::kFadingOut);
    // Two seconds let the fade-out run, so that the next cull has a faded node to bring back.
    leaf->update(2000, 2.0f);
    t->setMatrix(translation(100, 0, 0));
    // The leaf's own matrix never changes. Only a distance measured from the transform's origin
    // gives 10, which is under the limit of 20 and turns the fade round.
    camera.cullInto(t.get(), nullptr);  // under it: 10 from its origin
    EXPECT_EQ(leaf->getFadeState(), Node::kFadingIn);
}

TEST_F(GroupTest, OwnPlanesAreCarriedIntoLocalSpaceAndRestored) {
    auto t = make<Ntransform>("Ntransform");
    auto leaf = make<QueuingNode>("QueuingNode");
    t->addChild(leaf.get());
    leaf->setCullDistance(-1.0f);
    leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    leaf->invalidateBound(true);
    RenderQueue queue;
    queue.cullFlags = 8;
    // Keep x >= 50 only; five planes that keep everything.
    queue.planes[0].set(1, 0, 0, -50);
    // With a zero normal and d = 1 the sum is 1 for every point, so these planes cannot reject a
    // box.
    for (int i = 1; i < 6; ++i) queue.planes[i].set(0, 0, 0, 1);
    t->setMatrix(translation(40, 0, 0));
    t->cull(nullptr, &queue);
    EXPECT_EQ(leaf->culled, 0);  // box reaches x = 41
    t->setMatrix(translation(49.5f, 0, 0));
    t->cull(nullptr, &queue);
    // The box now spans 48.5 to 50.5 and crosses the plane. In the leaf's space the plane reads x
    // >= 0.5, and the box reaches 1.
    EXPECT_EQ(leaf->culled, 1);
    // The carried plane had d = -0.5 during the walk. The queue must get its own value back,
    // because the next cull starts from it.
    EXPECT_FLOAT_EQ(queue.planes[0].d, -50.0f);
}

TEST_F(GroupTest, TransformIsCulledWithTheCameraItsCullFlagsPick) {
    // The main camera looks down -z, the alternate one down +z, both from
    // the origin; the leaf sits under a turned transform.
    Camera front, back;
    for (Camera* c : {&front, &back}) c->setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    front.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    back.lookAt(vec3(0, 0, 0), vec3(0, 0, 1), vec3(0, 1, 0));
    struct Case {
        const char* name;
        float x, z;
        int32_t flags;
        bool alternate;
        int culled;
    } cases[] = {
        {"ahead of the main camera", 0, -20, 0, true, 1},
        {"behind the main camera", 0, 20, 0, true, 0},
        {"behind, seen by the alternate camera", 0, 20, 1, true, 1},
        {"ahead, not seen by the alternate camera", 0, -20, 1, true, 0},
        {"alternate flag without an alternate camera culls nothing", 0, 20, 1, false, 1},
        {"culling off", 0, 20, 4, true, 1},
        // Half a unit of the turned box crosses the main camera's left
        // plane (x = z * tan 0.5 at depth 20, about -10.9).
        {"straddling the left plane", -11.5f, -20, 0, true, 1},
        {"just outside the left plane", -13.5f, -20, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = make<Ntransform>("Ntransform");
        auto leaf = make<QueuingNode>("QueuingNode");
        t->addChild(leaf.get());
        leaf->setCullDistance(-1.0f);
        leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        leaf->invalidateBound(true);
        mat44 m;
        // The turn keeps the box from lining up with the world axes. It cannot change the last
        // case: at x = -13.5 the centre is about 2.3 beyond the plane, and no corner is further
        // than 1.73 from the centre.
        m.MakeRotation(0.3f, 0, 1, 0);
        m[12] = c.x, m[14] = c.z;
        t->setMatrix(m);
        RenderQueue queue;
        queue.camera = &front;
        queue.alternateCamera = c.alternate ? &back : nullptr;
        queue.cullFlags = c.flags;
        t->cull(nullptr, &queue);
        EXPECT_EQ(leaf->culled, c.culled);
        // These checks run for rejected transforms too, so an early way out of the cull must leave
        // the queue as clean as a full walk does.
        EXPECT_EQ(queue.localCamera, nullptr);
        EXPECT_EQ(queue.localAlternateCamera, nullptr);
        EXPECT_TRUE(queue.cullMatrix.equals44(mat44::identity44()));
        // Culled or not, the transform knows its world matrix.
        EXPECT_TRUE(t->getCachedWorldMatrix().equals44(m));
    }
}

// A group or transform wholly inside the planes lets its children skip
// their own test; the queue's flags are as before once it is done, so a
// sibling after it that lies outside is still culled, and a subtree that
// straddles a plane still tests each child.
TEST_F(GroupTest, ChildrenOfAWhollyInsideGroupAreQueuedAndSiblingsStillTested) {
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 100.0f);
    camera.lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    // Two leaves a transform apart; the second is moved by the case.
    auto placedLeaf = [this](Group& parent, float x, float z) {
        auto t = make<Ntransform>("Ntransform");
        auto leaf = make<QueuingNode>("QueuingNode");
        leaf->setCullDistance(-1.0f);
        leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
        leaf->invalidateBound(true);
        t->addChild(leaf.get());
        t->setMatrix(translation(x, 0, z));
        parent.addChild(t.get());
        return leaf;
    };
    struct Case {
        const char* name;
        bool plainGroup;  // the inside part under a Group rather than a transform
        float x, z;       // the second leaf
        int culled;
    } cases[] = {
        {"transform inside, sibling outside", false, 0, 20, 0},
        {"group inside, sibling outside", true, 0, 20, 0},
        {"transform inside, sibling inside", false, 0, -30, 1},
        {"transform inside, sibling just outside the left plane", false, -18.5f, -30, 0},
        {"transform inside, sibling straddling the left plane", false, -16.5f, -30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = make<Group>("Group");
        // Both branches yield a plain Group pointer because the two reference types differ. The
        // temporary from make lasts until the end of this declaration, so inside has taken its own
        // reference before the temporary lets go.
        utils::AutoRef<Group> inside(c.plainGroup ? make<Group>("Group").get()
                                                  : static_cast<Group*>(make<Ntransform>("Ntransform").get()));
        root->addChild(inside.get());
        // At depth 9, the nearest face of the two boxes, the view is about 4.9 wide to each side,
        // while the boxes reach from x = -1 to 2. The whole group is inside.
        auto first = placedLeaf(*inside, 0, -10);
        auto nested = placedLeaf(*inside, 1, -12);
        // Added to root after the inside group, so it is walked after it. In the other order a
        // skip flag left behind by the group could not affect this leaf. At depth 30 the left edge
        // is near x = -16.4: a centre at -16.5 straddles it, one at -18.5 is outside.
        auto second = placedLeaf(*root, c.x, c.z);
        camera.resetQueue();
        camera.cullInto(root.get(), nullptr);
        EXPECT_EQ(first->culled, 1);
        EXPECT_EQ(nested->culled, 1);
        EXPECT_EQ(second->culled, c.culled);
        EXPECT_EQ(camera.getRenderQueue()->cullFlags, 0);
        camera.resetQueue();
    }
}

TEST_F(GroupTest, TransformPickMatchesTheWorldSpacePick) {
    auto t = make<Ntransform>("Ntransform");
    auto leaf = make<Node>("Node");
    t->addChild(leaf.get());
    leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    leaf->invalidateBound(true);
    mat44 m;
    m.MakeRotation(0.7f, 0, 1, 0);
    mat44 s;
    s.setScale44(2, 3, 2);
    // The result is written over the first factor. x and z are scaled alike and the turn is about
    // y, so either order of turn and scale gives the same matrix.
    mat44::multiply44(m, m, s);
    // The position goes in after the product, so it is neither turned nor scaled.
    m[12] = 5, m[13] = 1, m[14] = -3;
    t->setMatrix(m);

    const struct {
        // Directions need not have unit length. The first two rays follow the same line, but the
        // second has length 2, so its hit parameter is half as large: about 10.19 instead of
        // 20.39.
        vec3 origin, dir;
        bool hit;
    } rays[] = {{vec3(5, 1, 20), vec3(0, 0, -1), true},
                {vec3(5, 1, 20), vec3(0, 0, -2), true},
                {vec3(50, 1, 20), vec3(0, 0, -1), false},
                {vec3(-20, 1.5f, -3), vec3(1, 0, 0), true}};
    for (const auto& r : rays) {
        PickQuery q;
        q.origin = r.origin;
        q.direction = r.dir;
        t->pick(q);
        size_t leafHits = 0;
        float distance = -1;
        // The list may hold hits on other nodes, so only the leaf's are counted. Counting, not
        // just finding, also catches a leaf reported twice.
        for (auto& h : q.hits)
            if (h.node.get() == leaf.get()) ++leafHits, distance = h.distance;
        EXPECT_EQ(leafHits, r.hit ? 1u : 0u);
        if (!r.hit) continue;
        // The same ray parameter as the hit of the placed box in world space:
        // march the world ray to that parameter and land on the box surface.
        const vec3 p = r.origin.add3(r.dir.scaled3(distance));
        const vec3 local = t->getInverse().transformPoint44(p);
        // In local space the box runs from -1 to 1 on each axis, so the largest absolute
        // coordinate is 1 exactly on its surface, less inside and more outside.
        const float edge = std::fmax(std::fabs(local[0]), std::fmax(std::fabs(local[1]), std::fabs(local[2])));
        EXPECT_NEAR(edge, 1.0f, 1e-3);
    }
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

TEST_F(GroupTest, LuaClassesReachGroupsAndTransforms) {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    // The global keepGroup holds the group after the chunk's locals are gone. Converting a Channel
    // to a Node must give nil, which is checked through notNode below.
    ASSERT_TRUE(lua->DoString(
        "local g = AutorefObject2Node(CreateObject('Group', 'luagroup'))\n"
        "local t = AutorefObject2Ntransform(CreateObject('Ntransform', 'luatransform'))\n"
        "notNode = AutorefObject2Node(CreateObject('Channel', 'luachannel'))\n"
        "g:Append(t)\n"
        "t:setOrigin(1, 2, 3)\n"
        "keepGroup = g\n"));
    auto* group = dynamic_cast<Group*>(kernel::l3Kernel_FindObject("luagroup"));
    auto* transform = dynamic_cast<Ntransform*>(kernel::l3Kernel_FindObject("luatransform"));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(group->getChildCount(), 0u);  // deferred until the next walk
    group->applyPending();
    EXPECT_EQ(transform->getParent(), group);
    // Index 13 is the y part of the translation, so this shows that setOrigin reached the C++
    // object.
    EXPECT_FLOAT_EQ(transform->getMatrix()[13], 2.0f);
    EXPECT_EQ(luabind::type(luabind::globals(L)["notNode"]), LUA_TNIL);
    // Clear takes effect at once, unlike Append, so no applyPending is needed before the checks.
    ASSERT_TRUE(lua->DoString("keepGroup:Clear() keepGroup = nil"));
    EXPECT_EQ(group->getChildCount(), 0u);
    EXPECT_EQ(transform->getParent(), nullptr);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

TEST_F(GroupTest, PlanesAndPickRaysCrossTwoNestedTransforms) {
    auto outer = make<Ntransform>("Ntransform");
    auto inner = make<Ntransform>("Ntransform");
    auto leaf = make<QueuingNode>("QueuingNode");
    outer->addChild(inner.get());
    inner->addChild(leaf.get());
    leaf->setCullDistance(-1.0f);
    leaf->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    leaf->invalidateBound(true);
    mat44 rot;
    rot.MakeRotation(float(M_PI / 2), 0, 1, 0);  // z -> x
    outer->setMatrix(rot);

    RenderQueue queue;
    queue.cullFlags = 8;
    queue.planes[0].set(1, 0, 0, -50);  // keep x >= 50
    for (int i = 1; i < 6; ++i) queue.planes[i].set(0, 0, 0, 1);
    const struct {
        float localZ;
        int culled;
    } cases[] = {{55.0f, 1}, {45.0f, 0}, {49.5f, 1}, {48.9f, 0}};
    for (const auto& c : cases) {
        inner->setMatrix(translation(0, 0, c.localZ));
        // The same leaf serves all cases and its counter keeps growing, so each case looks at the
        // difference.
        const int before = leaf->culled;
        outer->cull(nullptr, &queue);
        EXPECT_EQ(leaf->culled - before, c.culled) << c.localZ;
        EXPECT_FLOAT_EQ(queue.planes[0].d, -50.0f);
        EXPECT_TRUE(queue.cullMatrix.equals44(mat44::identity44()));
    }

    inner->setMatrix(translation(0, 0, 55));
    PickQuery q;
    // The box is centred on world x = 55 and its near face is at 56, so a ray of unit length from
    // x = 100 meets it after 44.
    q.origin = vec3(100, 0, 0);
    q.direction = vec3(-1, 0, 0);
    outer->pick(q);
    bool hitLeaf = false;
    for (auto& hit : q.hits) {
        if (hit.node.get() != leaf.get()) continue;
        hitLeaf = true;
        EXPECT_NEAR(hit.distance, 44.0f, 1e-3);
    }
    // Without this an empty hit list would pass, since the distance is checked only inside the
    // loop.
    EXPECT_TRUE(hitLeaf);
}

TEST_F(GroupTest, SetTranslationLeavesTheInverseAsItWas) {
    geometry::Transform<float> t;
    t.setTranslationMatrix(vec3(1, 2, 3));
    // A copy, because a reference would follow any later change and the comparison below would
    // always hold.
    const mat44 inverse = t.getInverse();
    // Writes the matrix only. The inverse still belongs to (1, 2, 3), hence -1 at index 12 and not
    // -7, so code that reads the inverse cannot rely on this call to refresh it.
    t.setTranslation(vec3(7, 8, 9));
    EXPECT_FLOAT_EQ(t.getMatrix()[12], 7.0f);
    EXPECT_TRUE(t.getInverse().equals44(inverse));
    EXPECT_FLOAT_EQ(t.getInverse()[12], -1.0f);
}

}  // namespace
}  // namespace ferro::test
