// Nodes: bounds, persistence of the reference bound, fade, colour, sort key,
// scripts, events, clone, reflection lookups.
#include <tinyxml.h>

#include "engine/scene/SceneTestSupport.h"
#include "kernel/objects/AttributeAccess.h"

namespace ferro::test {
namespace {

class NamedCallback : public RenderCallback {
public:
    explicit NamedCallback(const char* n) : name(n) {}
    void beforeShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {}
    void afterShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {}
    const char* getName() const override { return name; }
    const char* name;
};

using NodeTest = SceneTest;

TEST_F(NodeTest, BoundChangeReachesEveryAncestorAndGroupsMergeChildren) {
    auto root = make<Group>("Group");
    auto middle = make<Ntransform>("Ntransform");
    auto leaf = make<Node>("Node");
    root->addChild(middle.get());
    middle->addChild(leaf.get());
    middle->setMatrix(translation(10, 0, 0));
    leaf->setRefBound(Box{vec3(1, 2, 3), vec3(1, 1, 1)});
    leaf->invalidateBound(true);
    EXPECT_TRUE(middle->isBoundDirty());
    EXPECT_TRUE(root->isBoundDirty());
    const Box& b = root->getBound();
    EXPECT_FLOAT_EQ(b.centre[0], 11.0f);
    EXPECT_FLOAT_EQ(b.centre[1], 2.0f);
    EXPECT_FLOAT_EQ(b.halfExtent[2], 1.0f);
    EXPECT_FALSE(root->isBoundDirty());

    // A later change three levels down is seen again at the root.
    leaf->setRefBound(Box{vec3(0, 0, 0), vec3(2, 2, 2)});
    leaf->invalidateBound(true);
    EXPECT_FLOAT_EQ(root->getBound().halfExtent[0], 2.0f);
    EXPECT_FLOAT_EQ(root->getBound().centre[0], 10.0f);
}

TEST_F(NodeTest, RefaabbIsWrittenOnlyForALoadedNodeWithARealBound) {
    struct Case {
        bool load;
        float halfX;
        bool written;
    } cases[] = {{false, 2.0f, false}, {true, 0.001f, false}, {true, 0.5f, true}};
    for (const Case& c : cases) {
        auto node = make<Node>("Node");
        node->setRefBound(Box{vec3(1, 2, 3), vec3(c.halfX, 1, 1)});
        node->invalidateBound(true);
        node->getBound();
        if (c.load) node->load(nullptr, nullptr);
        TiXmlElement element("node");
        node->writeAttribute(&element);
        const char* text = element.Attribute("refaabb");
        EXPECT_EQ(text != nullptr, c.written) << c.halfX;
        if (c.written) {
            EXPECT_STREQ(text, "1.000000,2.000000,3.000000,0.500000,1.000000,1.000000");
        }
    }
}

TEST_F(NodeTest, ShortRefaabbLeavesTheMissingNumbersZero) {
    auto node = make<Node>("Node");
    node->setRefBound(Box{vec3(9, 9, 9), vec3(9, 9, 9)});
    TiXmlElement element("node");
    element.SetAttribute("refaabb", "1,2");
    EXPECT_TRUE(node->loadAttribute(&element));
    const Box& r = node->getRefBound();
    EXPECT_EQ(r.centre[0], 1.0f);
    EXPECT_EQ(r.centre[1], 2.0f);
    EXPECT_EQ(r.centre[2], 0.0f);
    EXPECT_EQ(r.halfExtent[0], 0.0f);
    EXPECT_EQ(r.halfExtent[2], 0.0f);
}

TEST_F(NodeTest, DistanceFadeTakesTwoSecondsAndAMaskedPassDropsAFarNodeAtOnce) {
    Camera camera;
    camera.setPerspective(1.0f, 1.0f, 0.1f, 1000.0f);
    camera.lookAt(vec3(0, 0, 100), vec3(0, 0, 0), vec3(0, 1, 0));
    utils::AutoRef<QueuingNode> node(make<QueuingNode>("QueuingNode"));
    node->setCullDistance(50.0f);

    camera.cullInto(node.get(), nullptr);  // far: starts fading out, still drawn
    EXPECT_EQ(node->getFadeState(), Node::kFadingOut);
    EXPECT_EQ(node->culled, 1);
    const struct {
        float seconds;
        float alpha;
        int state;
    } steps[] = {{1.0f, 0.5f, Node::kFadingOut}, {1.0f, 0.0f, Node::kFadedOut}};
    for (const auto& s : steps) {
        node->update(uint32_t(s.seconds * 1000), s.seconds);
        EXPECT_FLOAT_EQ(node->getFadeAlpha(), s.alpha);
        EXPECT_EQ(node->getFadeState(), s.state);
    }
    camera.getRenderQueue()->reset();
    camera.cullInto(node.get(), nullptr);  // faded out and still far: skipped
    EXPECT_EQ(node->culled, 1);

    camera.lookAt(vec3(0, 0, 10), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.cullInto(node.get(), nullptr);  // near again: fades in
    EXPECT_EQ(node->getFadeState(), Node::kFadingIn);
    node->update(2000, 2.0f);
    EXPECT_EQ(node->getFadeState(), Node::kShown);
    EXPECT_FLOAT_EQ(node->getFadeAlpha(), 1.0f);

    // A shadow pass takes only casters and drops a far one without fading.
    camera.setItemFlags(4);
    camera.lookAt(vec3(0, 0, 100), vec3(0, 0, 0), vec3(0, 1, 0));
    const int before = node->culled;
    camera.cullInto(node.get(), nullptr);
    EXPECT_EQ(node->culled, before);
    node->setCastShadow(1);
    camera.cullInto(node.get(), nullptr);
    EXPECT_EQ(node->culled, before);
    EXPECT_EQ(node->getFadeState(), Node::kShown);
    camera.lookAt(vec3(0, 0, 10), vec3(0, 0, 0), vec3(0, 1, 0));
    camera.cullInto(node.get(), nullptr);
    EXPECT_EQ(node->culled, before + 1);
}

TEST_F(NodeTest, NodeColourCallbackFollowsTheTint) {
    NamedCallback shared("nodecolor");
    setDefaultNodeColorCallback(&shared);
    auto node = make<Node>("Node");
    const struct {
        vec4 colour;
        bool present;
    } cases[] = {{vec4(1, 1, 1, 0.5f), true},
                 {vec4(1, 1, 1, 0.5f), true},
                 {vec4(1, 1, 1, 1), false},
                 {vec4(1.5f, 1, 1, 1), false},
                 {vec4(1, 0.2f, 1, 1), true}};
    for (const auto& c : cases) {
        node->setNodeColor(c.colour);
        EXPECT_EQ(node->findRenderCallback("nodecolor") != nullptr, c.present);
        EXPECT_LE(node->getRenderCallbacks().size(), 1u);
    }
    EXPECT_FLOAT_EQ(node->getEffectiveColor()[1], 0.2f);
    // A foreign callback that only bears the name stays.
    NamedCallback foreign("nodecolor");
    node->setNodeColor(vec4(1, 1, 1, 1));
    node->addRenderCallback(&foreign);
    node->setNodeColor(vec4(1, 1, 1, 1));
    EXPECT_EQ(node->findRenderCallback("nodecolor"), &foreign);
}

TEST_F(NodeTest, GroupCallbacksReachTheWholeSubtree) {
    NamedCallback a("a"), b("b");
    auto root = make<Group>("Group");
    auto child = make<Group>("Group");
    auto leaf = make<Node>("Node");
    root->addChild(child.get());
    child->addChild(leaf.get());
    root->addRenderCallback(&a);
    root->addRenderCallback(&b);
    root->addRenderCallback(&a);
    EXPECT_EQ(leaf->getRenderCallbacks().size(), 2u);
    root->removeRenderCallbackByName("a");
    EXPECT_EQ(leaf->findRenderCallback("a"), nullptr);
    EXPECT_EQ(leaf->findRenderCallback("b"), &b);
    root->clearRenderCallbacks();
    EXPECT_TRUE(leaf->getRenderCallbacks().empty());
}

TEST_F(NodeTest, SortKeyIsPriorityPlusShiftedSquaredDistance) {
    auto node = make<Node>("Node");
    node->setPriority(3);
    node->updateSortKey();
    EXPECT_EQ(node->getSortKey(), 3);  // no bound: priority alone
    node->setRefBound(Box{vec3(0, 0, 0), vec3(1, 1, 1)});
    node->invalidateBound(true);
    sceneSettings().eye = vec3(0, 0, 40);
    node->updateSortKey();
    EXPECT_EQ(node->getSortKey(), 3 + ((1600 * 4096) >> 16));
}

TEST_F(NodeTest, ScriptRunsOneStepPerFrameAndRestartsOnlyOnANewText) {
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    ASSERT_NE(L, nullptr);
    auto node = make<Node>("Node");
    const std::string script =
        "steps = 0 while true do steps = steps + 1 seen = (node ~= nil) coroutine.yield() end";
    node->setScript(script);
    auto steps = [&] { return luabind::object_cast<int>(luabind::globals(L)["steps"]); };
    for (int frame = 1; frame <= 3; ++frame) {
        node->update(16, 0.016f);
        EXPECT_EQ(steps(), frame);
    }
    EXPECT_TRUE(luabind::object_cast<bool>(luabind::globals(L)["seen"]));
    node->setScript(script);  // same text: keeps running
    node->update(16, 0.016f);
    EXPECT_EQ(steps(), 4);
    node->setScript(script + " ");  // new text: starts over
    node->update(16, 0.016f);
    EXPECT_EQ(steps(), 1);

    node->setScript("finished = 1");
    node->update(16, 0.016f);
    EXPECT_FALSE(node->hasScriptThread());

    ScopedLogCapture log;
    node->setScript("this is not lua");
    node->update(16, 0.016f);
    EXPECT_EQ(log.count("[Nscript::load]"), 1);
    EXPECT_EQ(log.count("line 1") + log.count(":1:"), 1);
    EXPECT_FALSE(node->hasScriptThread());

    node->setScript("error('boom')");
    node->update(16, 0.016f);
    EXPECT_EQ(log.count("Node::updateScript, resume"), 1);
    EXPECT_EQ(log.count("boom"), 1);
}

TEST_F(NodeTest, EventsReachTheNamedHandler) {
    auto node = make<Node>("Node");
    node->addEventHandler("hit", "print(1)");
    node->addEventHandler("empty", "");
    auto* hit = dynamic_cast<StubEventHandler*>(node->getEventHandler("hit"));
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit->enabled);
    EXPECT_FALSE(dynamic_cast<StubEventHandler*>(node->getEventHandler("empty"))->enabled);
    auto sender = make<Node>("Node");
    node->fireEvent("hit", sender.get());
    node->fireEvent("missing", sender.get());
    ASSERT_EQ(hit->fired.size(), 1u);
    EXPECT_EQ(hit->fired[0].first, sender.get());
    EXPECT_EQ(hit->fired[0].second, node.get());
    EXPECT_EQ(node->getEventHandlerNames(), (std::vector<std::string>{"empty", "hit"}));
}

TEST_F(NodeTest, CloneCopiesPersistentAttributesAndChildren) {
    auto group = make<Group>("Group");
    auto child = make<Ntransform>("Ntransform");
    group->addChild(child.get());
    group->setNodeColor(vec4(1, 0.5f, 0.5f, 1));
    group->setPriority(9);
    group->setDesc("rock");
    group->setScript("x = 1");
    child->setMatrix(translation(1, 2, 3));
    auto copy = group->clone(nullptr);
    auto* g = dynamic_cast<Group*>(copy.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->getPriority(), 9);
    EXPECT_EQ(g->getDesc(), "rock");
    EXPECT_EQ(g->getScript(), "x = 1");
    EXPECT_FLOAT_EQ(g->getNodeColor()[1], 0.5f);
    EXPECT_TRUE(g->isLoaded());
    ASSERT_EQ(g->getChildCount(), 1u);
    auto* t = dynamic_cast<Ntransform*>(g->getChild(0));
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, child.get());
    EXPECT_FLOAT_EQ(t->getMatrix()[13], 2.0f);
    EXPECT_EQ(t->getParent(), g);
}

TEST_F(NodeTest, AttributesChainToTheKernelObjectAndRoundTripThroughXml) {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    EXPECT_EQ(factory->getAttributeCount("Node"), 13u);
    EXPECT_EQ(factory->getAttribute("Node", 11u), factory->getAttribute("Node", "ClassName"));
    EXPECT_EQ(factory->getAttribute("Node", 11u)->getName(), "ClassName");
    EXPECT_EQ(factory->getAttribute("Node", 13u), nullptr);
    EXPECT_EQ(factory->getAttribute("Group", 0u)->getName(), "NodeColor");  // no entries of its own
    EXPECT_EQ(factory->getAttribute("Node", "script")->getHint(), "multiline");
    EXPECT_EQ(factory->getAttribute("Node", "NodeColor")->getHint(), "color");

    auto t = make<Ntransform>("Ntransform");
    t->setNodeColor(vec4(1, 0.5f, 0.5f, 1));
    t->setShow(0);
    TiXmlElement element("node");
    t->writeAttribute(&element);
    EXPECT_STREQ(element.Attribute("class"), "Ntransform");
    EXPECT_STREQ(element.Attribute("NodeColor"), "1.000000, 0.500000, 0.500000, 1.000000");
    EXPECT_EQ(element.Attribute("Priority"), nullptr);  // equal to its default
    EXPECT_EQ(element.Attribute("matrix"), nullptr);
    // An identity matrix is still the default; a moved one is written as hex.
    t->setMatrix(translation(0, 0, 0));
    mat44 scaled;
    scaled.setScale44(2, 1, 1);
    t->setMatrix(scaled);
    t->writeAttribute(&element);
    ASSERT_NE(element.Attribute("matrix"), nullptr);
    const std::string hex = element.Attribute("matrix");
    ASSERT_EQ(hex.size(), 128u);
    EXPECT_EQ(hex.substr(0, 8), "00000040");   // 2.0f
    EXPECT_EQ(hex.substr(40, 8), "0000803f");  // element 5, 1.0f, bytes in memory order

    auto back = make<Ntransform>("Ntransform");
    back->loadAttribute(&element);
    EXPECT_FLOAT_EQ(back->getNodeColor()[1], 0.5f);
    EXPECT_EQ(back->getShow(), 0);
    EXPECT_FLOAT_EQ(back->getMatrix()[0], 2.0f);

}

TEST_F(NodeTest, CollisionWorldAndSpaceAreFoundUpTheTree) {
    auto root = make<Group>("Group");
    auto leaf = make<Node>("Node");
    root->addChild(leaf.get());
    EXPECT_EQ(leaf->getODEWorld(), nullptr);
    root->createODEWorld();
    root->createODESpace();
    EXPECT_NE(leaf->getODEWorld(), nullptr);
    EXPECT_EQ(leaf->getODESpace(), root->getODESpace());
    ScopedLogCapture log;
    root->createODEWorld();
    root->createODESpace();
    EXPECT_EQ(log.count("[Node::createODEWorld]already created."), 1);
    EXPECT_EQ(log.count("[Node::createODESpace]already created."), 1);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

struct LoaderLog {
    static std::vector<std::string>& calls() {
        static std::vector<std::string> c;
        return c;
    }
    static Node* load(void* element, void* view) {
        auto* e = static_cast<TiXmlElement*>(element);
        const char* file = e->Attribute("file");
        calls().push_back(std::string(e->Value()) + " " + (e->Attribute("class") ? e->Attribute("class") : "-") +
                          " " + (file ? file : "-") + (view ? " view" : " noview"));
        return dynamic_cast<Node*>(kernel::l3Kernel_FindObject("loaded"));
    }
};

TEST_F(NodeTest, LuaLoadersBuildTheElementAndCallTheSceneLoader) {
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua->state();
    utils::AutoRef<Node> loaded(kernel::l3Kernel_CreateObject("Node", "loaded"));
    LoaderLog::calls().clear();
    ASSERT_TRUE(lua->DoString("a = LoadObject('Nkeyframe', 'tree.xml') b = LoadObject('Group')"));
    EXPECT_EQ(luabind::type(luabind::globals(L)["a"]), LUA_TNIL);  // no loader yet
    setSceneElementLoader(&LoaderLog::load);
    ASSERT_TRUE(lua->DoString(
        "a = LoadObject('Nkeyframe', 'tree.xml') b = LoadObject('Group')\n"
        "c = LoadObjectFromXmlString('<node class=\"Ntransform\"><child/></node>')\n"
        "d = LoadObjectFromXmlString('<node class=')\n"
        "e = LoadObjectFromXmlString('just text')\n"));
    setSceneElementLoader(nullptr);
    EXPECT_EQ(LoaderLog::calls(), (std::vector<std::string>{"node Nkeyframe tree.xml noview", "node Group - noview",
                                                            "node Ntransform - noview"}));
    EXPECT_EQ(luabind::object_cast<Node*>(luabind::globals(L)["a"]), loaded.get());
    EXPECT_EQ(luabind::type(luabind::globals(L)["d"]), LUA_TNIL);
    EXPECT_EQ(luabind::type(luabind::globals(L)["e"]), LUA_TNIL);
    ASSERT_TRUE(lua->DoString("a = nil b = nil c = nil"));
}

}  // namespace
}  // namespace ferro::test
