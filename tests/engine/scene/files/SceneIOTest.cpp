/*
 * Tests the scene loader and writer end to end: text becomes nodes below a given parent, and a
 * node tree becomes XML again. Most cases write a small file, load it through SceneIO, then check
 * the children of the parent and count the messages in the captured log, because many refusals
 * show only there while the load still answers true. Foreground loads build the nodes within the
 * call; background loads attach a helper node at once and build its children later, when the
 * loader thread has read the file.
 */
#include <tinyxml.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/SceneFileSupport.h"
#include "engine/scene/view/View.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Time.h"
#include "platform/Thread.h"

namespace ferro::test {
namespace {

// Class names of a group's children, in order.
std::vector<std::string> childClasses(const Group& group) {
    std::vector<std::string> names;
    for (size_t i = 0; i < group.getChildCount(); ++i) names.emplace_back(group.getChild(i)->getClassName());
    return names;
}

// Compares bytes, with no tolerance: 0 and -0 differ. Use it only for types without padding, and
// for values that survive the trip through text exactly.
template <class M>
bool sameValues(const M& a, const M& b) {
    return std::memcmp(&a, &b, sizeof(M)) == 0;
}

// Gives a chain of groups, each the only child of the one before: nested(2) is two opening tags
// followed by two closing ones.
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<node class=\"Group\">";
    for (int i = 0; i < depth; ++i) text += "</node>";
    return text;
}

TEST_F(SceneFileTest, NestedGroupsAndTransformsWithSkippedAndRefusedElements) {
    // Two groups stand at the top level. Inside the first, only the Ntransform may become a child:
    // the meta element is skipped, and the node without a class, the unknown class and the Channel
    // are each refused with a message of their own. The mixed spellings node, NODE and Node must
    // all be accepted.
    write("level.3sg",
          "<!-- a level -->\n"
          "<node class=\"Group\" name=\"level\">\n"
          "  <meta author=\"x\"/>\n"
          "  <NODE class=\"Ntransform\" NodeColor=\"0.5, 0.25, 1, 1\">\n"
          "    <Node class=\"Group\"/>\n"
          "  </NODE>\n"
          "  <node name=\"noclass\"/>\n"
          "  <node class=\"NoSuchClass\"/>\n"
          "  <node class=\"Channel\"/>\n"
          "</node>\n"
          "<node class=\"Group\"/>\n");
    ScopedLogCapture log;
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/level.3sg", root.get()));
    EXPECT_EQ(childClasses(*root), (std::vector<std::string>{"Group", "Group"}));
    auto* level = dynamic_cast<Group*>(root->getChild(0));
    ASSERT_NE(level, nullptr);
    EXPECT_STREQ(level->getObjectName(), "level");
    // The load path is the directory of the scene file with its trailing slash, not the file path.
    EXPECT_STREQ(level->getLoadPath(), "/game/");
    ASSERT_EQ(childClasses(*level), (std::vector<std::string>{"Ntransform"}));
    auto* transform = dynamic_cast<Ntransform*>(level->getChild(0));
    EXPECT_TRUE(sameValues(transform->getNodeColor(), vec4(0.5f, 0.25f, 1, 1)));
    EXPECT_EQ(childClasses(*transform), (std::vector<std::string>{"Group"}));
    // A foreground load leaves the nodes loaded when it returns; the background test below expects
    // the opposite.
    EXPECT_TRUE(transform->getChild(0)->isLoaded());
    EXPECT_EQ(log.count("[SceneIO::load]: Some node has not class attribute ."), 1);
    EXPECT_EQ(log.count("[SceneIO::load]: the node type <NoSuchClass> is not supported."), 1);
    EXPECT_EQ(log.count("[SceneIO::load]: the node type <Channel> is not supported."), 1);
}

TEST_F(SceneFileTest, ANamedNodeIsReusedWithoutItsAttributesButGetsItsChildrenAgain) {
    // The name is what the loader matches: the file's node "root" resolves to this object instead
    // of creating a second one.
    auto existing = make<Group>("Group", "root");
    existing->setNodeColor(vec4(1, 0, 0, 1));
    write("again.3sg",
          "<node class=\"Group\" name=\"root\" NodeColor=\"0 0 1 1\"><node class=\"Ntransform\"/></node>");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/again.3sg", root.get()));
    // Children are appended and never matched against those already there, so loading twice leaves
    // two Ntransforms.
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/again.3sg", root.get()));
    EXPECT_EQ(root->getChildCount(), 0u) << "a reused node is not attached to the parent";
    EXPECT_TRUE(sameValues(existing->getNodeColor(), vec4(1, 0, 0, 1)));
    EXPECT_EQ(childClasses(*existing), (std::vector<std::string>{"Ntransform", "Ntransform"}));
}

TEST_F(SceneFileTest, ANamedNodeHoldingThePlaceItIsLoadedIntoIsRefused) {
    // A file loaded below a node of that name (as a cluster loads its file
    // below itself) must not add its children to that ancestor again.
    auto outer = make<Group>("Group", "outer");
    root->addChild(outer.get());
    auto holder = make<Group>("Group");
    outer->addChild(holder.get());
    write("self.3sg", "<node class=\"Group\" name=\"outer\"><node class=\"Ntransform\"/></node>");
    ScopedLogCapture log;
    // A refusal is not a failed load: the call answers true, and only the message and the
    // unchanged children show that the node was left out.
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/self.3sg", holder.get()));
    EXPECT_EQ(childClasses(*outer), (std::vector<std::string>{"Group"}));
    EXPECT_EQ(holder->getChildCount(), 0u);
    EXPECT_EQ(log.count("[SceneIO::load]: the node <outer> holds the place it is loaded into; refused."), 1);
    // Loaded into the named node itself, the same.
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/self.3sg", outer.get()));
    EXPECT_EQ(childClasses(*outer), (std::vector<std::string>{"Group"}));
    // Elsewhere the named node still takes the children.
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/self.3sg", root.get()));
    EXPECT_EQ(childClasses(*outer), (std::vector<std::string>{"Group", "Ntransform"}));
}

// loadNodeText takes either XML or a file path. For a path, the extension picks the class of the
// node, which receives the path as its file and is attached to the parent.
TEST_F(SceneFileTest, FileReferencesBecomeANodeOfTheExtensionsClass) {
    Node* cluster = SceneIO::getInstance().loadNodeText(view.get(), "/a/b.cluster", "/a", root.get());
    auto* typed = dynamic_cast<StubCluster*>(cluster);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->file, "/a/b.cluster");
    EXPECT_EQ(typed->getParent(), root.get());
    // Here the load path is the caller's argument as given, without a slash added.
    EXPECT_STREQ(typed->getLoadPath(), "/a");
    // With no extension, an unknown one or no text at all there is no class to create, so the
    // result is null and the parent gains no child.
    EXPECT_EQ(SceneIO::getInstance().loadNodeText(view.get(), "/a/noextension", nullptr, root.get()), nullptr);
    EXPECT_EQ(SceneIO::getInstance().loadNodeText(view.get(), "/a/b.unknown", nullptr, root.get()), nullptr);
    EXPECT_EQ(SceneIO::getInstance().loadNodeText(view.get(), "", nullptr, root.get()), nullptr);

    // A scene file whose text is a path is the same rule.
    write("ref.3sg", "/x/y.cluster\r\n");
    // The line end after the path must be dropped, or it would become part of the extension and of
    // the stored file name.
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/ref.3sg", root.get()));
    // The cluster from the first call is still child 0, so this one is child 1.
    ASSERT_EQ(root->getChildCount(), 2u);
    EXPECT_EQ(dynamic_cast<StubCluster*>(root->getChild(1))->file, "/x/y.cluster");
}

// A null result does not mean the parent is unchanged: the node is attached before its attributes
// are loaded and stays there when that fails. Its children are not loaded at all.
TEST_F(SceneFileTest, AFailingAttributeLoadLeavesTheNodeAttachedButItsChildrenOut) {
    ScopedLogCapture log;
    Node* node = SceneIO::getInstance().loadNodeText(
        view.get(), "<node class=\"FailingGroup\"><node class=\"Group\"/></node>", nullptr, root.get());
    EXPECT_EQ(node, nullptr);
    ASSERT_EQ(root->getChildCount(), 1u);
    EXPECT_EQ(dynamic_cast<Group*>(root->getChild(0))->getChildCount(), 0u);
    EXPECT_EQ(log.count("[SceneIO::load]: node loadAttribute failed.class=<FailingGroup>."), 1);
}

TEST_F(SceneFileTest, InvalidParametersAndMissingFilesAnswerFalseWithTheirMessage) {
    ScopedLogCapture log;
    EXPECT_FALSE(SceneIO::getInstance().loadScene(nullptr, "/game/x.3sg", root.get()));
    EXPECT_FALSE(SceneIO::getInstance().loadScene(view.get(), nullptr, root.get()));
    EXPECT_FALSE(SceneIO::getInstance().loadScene(view.get(), "/game/x.3sg", nullptr));
    EXPECT_EQ(log.count("[SceneIO::loadScene]: Invalid params."), 3);
    // Valid parameters with a file that cannot be opened give a different message, one that
    // carries the path.
    EXPECT_FALSE(SceneIO::getInstance().loadScene(view.get(), "/game/missing.3sg", root.get()));
    EXPECT_EQ(log.count("[SceneIO::loadScene]can't open file: \"/game/missing.3sg\""), 1);
    // The element itself is valid, so the null view alone makes the parameters invalid.
    TiXmlElement element("node");
    element.SetAttribute("class", "Group");
    EXPECT_EQ(SceneIO::getInstance().load(nullptr, &element, nullptr, root.get()), nullptr);
    EXPECT_EQ(log.count("[SceneIO::load]: Invalid params."), 1);
    // Text that is no XML gives an empty tree, not a failure.
    write("junk.3sg", "<<<not xml");
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/junk.3sg", root.get()));
    EXPECT_EQ(root->getChildCount(), 0u);
}

TEST_F(SceneFileTest, BackgroundLoadingAnswersAtOnceAndTheLoaderThreadParsesTheFile) {
    kernel::l3Kernel_SetAsyncLoading(true);
    // The same missing file that fails in the foreground answers true here, because nothing has
    // been read yet. Each background load adds one helper to root in call order: missing is child
    // 0, bg child 1 and bgref child 2.
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/missing.3sg", root.get()));
    write("bg.3sg", "<node class=\"Group\" name=\"bg\"><node class=\"Ntransform\"/></node>");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/bg.3sg", root.get()));
    ASSERT_EQ(root->getChildCount(), 2u);
    auto* helper = dynamic_cast<StubLoadHelper*>(root->getChild(1));
    ASSERT_NE(helper, nullptr);
    ASSERT_NE(helper->held.get(), nullptr);
    EXPECT_EQ(helper->view, view.get());
    // The main thread does nothing until the loader thread has read (and
    // parsed) the file: the state can only get to "read" from there.
    ASSERT_TRUE(eventually([&] { return helper->held->getState() >= kernel::vxRes::kStateRead; }));
    ASSERT_NE(helper->held->getDocument()->RootElement(), nullptr);
    // build turns the parsed document into nodes below the helper, not below root. It runs on the
    // calling thread and needs the document to have been read, hence the wait above.
    ASSERT_TRUE(helper->build());
    ASSERT_EQ(childClasses(*helper), (std::vector<std::string>{"Group"}));
    EXPECT_EQ(childClasses(*dynamic_cast<Group*>(helper->getChild(0))), (std::vector<std::string>{"Ntransform"}));
    EXPECT_FALSE(helper->getChild(0)->isLoaded()) << "background loading leaves the nodes' load to later";
    auto* missing = dynamic_cast<StubLoadHelper*>(root->getChild(0));
    // The helper may already have let go of its resource or may still hold one marked as failed,
    // and both count as finished. The null test comes first so that an empty reference is not
    // followed.
    ASSERT_TRUE(eventually([&] { return !missing->held || missing->held->isLoadFailed(); }));
    EXPECT_FALSE(missing->build());

    // A file whose text is a path (no line end) becomes one node by extension.
    write("bgref.3sg", "/x/y.cluster");
    ASSERT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/bgref.3sg", root.get()));
    auto* refHelper = dynamic_cast<StubLoadHelper*>(root->getChild(2));
    ASSERT_NE(refHelper, nullptr);
    ASSERT_TRUE(eventually([&] { return refHelper->held->getState() >= kernel::vxRes::kStateRead; }));
    ASSERT_TRUE(refHelper->build());
    ASSERT_EQ(refHelper->getChildCount(), 1u);
    EXPECT_EQ(dynamic_cast<StubCluster*>(refHelper->getChild(0))->file, "/x/y.cluster");
}

// Writes a tree and loads it into a fresh group, once with names and once without. The numbers are
// exact in short decimal text, so the loaded values can be compared byte for byte.
TEST_F(SceneFileTest, WrittenTreesLoadBackEqualWithAndWithoutNames) {
    mat44 m;
    m.MakeTranslation(1, 2, 3);
    for (bool keepNames : {true, false}) {
        SCOPED_TRACE(keepNames);
        // Declared outside the block below because the document has to outlive the nodes it was
        // written from.
        TiXmlDocument written;
        {
            // The written tree goes before the load, so its names are free.
            auto source = make<Group>("Group", "top");
            auto transform = make<Ntransform>("Ntransform", "moved");
            transform->setLocalMatrix(m);
            transform->setNodeColor(vec4(0.5f, 0.25f, 1, 1));
            source->addChild(transform.get());
            // The temporary reference ends with this statement; from then on the child lives
            // through its parent.
            transform->addChild(make<Group>("Group").get());
            auto cluster = make<StubCluster>("Ncluster");
            cluster->addChild(make<Group>("Group").get());
            source->addChild(cluster.get());
            SceneIO::getInstance().writeNode(source.get(), &written, keepNames);
        }
        TiXmlPrinter printer;
        written.Accept(&printer);
        // With names kept, "moved" must appear in the text; without them, it must not.
        EXPECT_EQ(std::string(printer.CStr()).find("name=\"moved\"") != std::string::npos, keepNames);
        if (!keepNames) {
            EXPECT_EQ(std::string(printer.CStr()).find("name="), std::string::npos);
        }
        auto into = make<Group>("Group");
        SceneIO::getInstance().loadChildren(view.get(), &written, nullptr, into.get());
        ASSERT_EQ(into->getChildCount(), 1u);
        auto* top = dynamic_cast<Group*>(into->getChild(0));
        // The name may be null when it was not written, and constructing the comparison from ""
        // covers that case.
        EXPECT_STREQ(top->getObjectName() ? top->getObjectName() : "", keepNames ? "top" : "");
        ASSERT_EQ(childClasses(*top), (std::vector<std::string>{"Ntransform", "Ncluster"}));
        auto* loaded = dynamic_cast<Ntransform*>(top->getChild(0));
        EXPECT_TRUE(sameValues(loaded->getLocalMatrix(), m));
        EXPECT_TRUE(sameValues(loaded->getNodeColor(), vec4(0.5f, 0.25f, 1, 1)));
        EXPECT_EQ(childClasses(*loaded), (std::vector<std::string>{"Group"}));
        EXPECT_EQ(dynamic_cast<Group*>(top->getChild(1))->getChildCount(), 0u) << "a cluster's children are its file's";
    }
}

// The clock and the timing callback are plain functions without a context argument, so their state
// is kept in globals, which the test resets before use.
uint64_t g_fakeNow = 0;
uint64_t fakeClock() { return g_fakeNow; }
std::vector<std::pair<std::string, int32_t>> g_timings;
void recordTiming(const char* name, int32_t ms) { g_timings.emplace_back(name, ms); }

TEST_F(SceneFileTest, TheTimingCallbackSeesEachNodeWithTheTimeSinceThePrevious) {
    g_fakeNow = 1000;
    g_timings.clear();
    ::l3Kernel_SetTimeSourceForTesting(&fakeClock);
    write("timed.3sg", "<node class=\"Group\" name=\"a\"/><node class=\"Group\"/>");
    // The clock moves on between the two nodes through their load: the
    // callback of the first node advances it.
    SceneIO::getInstance().setTimingCallback([](const char* name, int32_t ms) {
        recordTiming(name, ms);
        g_fakeNow += 25;
    });
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/timed.3sg", root.get()));
    // Both hooks are removed before the checks, so that later tests do not run on the stopped
    // clock or record into this list.
    SceneIO::getInstance().setTimingCallback(nullptr);
    ::l3Kernel_SetTimeSourceForTesting(nullptr);
    // The first node is reported at time 1000 with 0, as nothing came before it. Its callback
    // moves the clock to 1025, so the second gets 25. A node without a name is reported with an
    // empty string.
    EXPECT_EQ(g_timings, (std::vector<std::pair<std::string, int32_t>>{{"a", 0}, {"", 25}}));
}

// TinyXML does not process DTDs, and an entry inside the DOCTYPE ends the parse early. Neither of
// the two nodes after it arrives, yet the load answers true, so the message naming the file is the
// only sign.
TEST_F(SceneFileTest, AFileWhoseDtdEntriesCutItShortIsNamedInTheLog) {
    ScopedLogCapture log;
    write("entities.3sg",
          "<?xml version=\"1.0\"?>\n<!DOCTYPE scene [\n<!ENTITY e \"x\">\n]>\n"
          "<node class=\"Group\"/>\n<node class=\"Group\"/>\n");
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/entities.3sg", root.get()));
    EXPECT_EQ(root->getChildCount(), 0u);
    EXPECT_EQ(log.count("[SceneIO::loadScene]: \"/game/entities.3sg\" declares its own DTD entries"), 1);

    // A DOCTYPE naming an outside DTD, or with an empty subset, cuts nothing.
    write("outside.3sg",
          "<!DOCTYPE scene SYSTEM \"scene.dtd\">\n<node class=\"Group\"/>\n"
          "<!DOCTYPE scene [ ]>\n<node class=\"Group\"/>\n");
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/outside.3sg", root.get()));
    EXPECT_EQ(root->getChildCount(), 2u);
    // The count covers the whole capture: the one hit is from the first file, so the second added
    // none.
    EXPECT_EQ(log.count("DTD"), 1);
}

TEST_F(SceneFileTest, DocumentsNestedPastTheLimitAreRefusedBeforeParsing) {
    ScopedLogCapture log;
    // One level past the limit refuses the whole document, not just the deepest node: root stays
    // empty although the load answers true.
    write("deep.3sg", nested(kMaxSceneNesting + 1));
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/deep.3sg", root.get()));
    EXPECT_EQ(root->getChildCount(), 0u);
    EXPECT_EQ(log.count("nests elements deeper than 64 levels"), 1);
    // TinyXML parses nested elements by recursion, so a depth like this has to be caught in the
    // text; a check on the finished tree would come after the stack had already been used up.
    EXPECT_EQ(SceneIO::getInstance().loadNodeText(view.get(), nested(100000).c_str(), nullptr, root.get()), nullptr);
    EXPECT_EQ(log.count("nests elements deeper than 64 levels"), 2);

    write("ok.3sg", nested(kMaxSceneNesting));
    EXPECT_TRUE(SceneIO::getInstance().loadScene(view.get(), "/game/ok.3sg", root.get()));
    int depth = 0;
    // Walks down the first children. root is not part of the file, so each step down counts one
    // loaded group: 64 steps reach the innermost, which has no child and ends the loop.
    for (Node* node = root.get(); auto* group = dynamic_cast<Group*>(node); node = group->getChild(0)) {
        if (group->getChildCount() == 0) break;
        ++depth;
    }
    EXPECT_EQ(depth, kMaxSceneNesting);

    // A tree built in memory deeper than the limit stops at the limit.
    TiXmlElement top("node");
    TiXmlElement* at = &top;
    top.SetAttribute("class", "Group");
    for (int i = 0; i < kMaxSceneNesting + 5; ++i) {
        TiXmlElement child("node");
        child.SetAttribute("class", "Group");
        // InsertEndChild stores a copy and returns it. The next child must go into that copy; one
        // added to the local child would be lost.
        at = at->InsertEndChild(child)->ToElement();
    }
    auto into = make<Group>("Group");
    SceneIO::getInstance().loadTree(view.get(), &top, nullptr, into.get());
    // This tree has 70 levels, the top and 69 below it, and never existed as text, so the check on
    // the text cannot catch it. loadTree counts levels itself and reports the cut once, not once
    // for each level left out.
    EXPECT_EQ(log.count("[SceneIO::loadTree]: nodes nested deeper than 64 levels are left out."), 1);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

TEST_F(SceneFileTest, LuaLoadersAndTheViewClassGoThroughTheSceneLoader) {
    kernel::LuaManager* lua = kernel::l3Kernel_GetLuaManager();
    lua_State* L = lua->state();
    auto device = make<Group>("Group", "$RenderDevice");
    // The same loader is reached from scripts, with NODE in capitals accepted here too.
    // AutorefObject2View gives a View for a View object and nil for any other class, as notView
    // shows.
    ASSERT_TRUE(lua->DoString(
        "tree = LoadObjectFromXmlString('<node class=\"Group\"><NODE class=\"Ntransform\"/></node>')\n"
        "plain = LoadObject('Group')\n"
        "view = AutorefObject2View(CreateObject('View', 'luaview'))\n"
        "notView = AutorefObject2View(CreateObject('Group', 'luagroup'))\n"
        "view:clearPostEffect()\n"));
    auto* tree = luabind::object_cast<Node*>(luabind::globals(L)["tree"]);
    ASSERT_NE(dynamic_cast<Group*>(tree), nullptr);
    EXPECT_EQ(dynamic_cast<Group*>(tree)->getChildCount(), 1u);
    EXPECT_NE(luabind::type(luabind::globals(L)["plain"]), LUA_TNIL);
    // The script must hold the very object that the kernel knows by that name, not a copy.
    EXPECT_EQ(luabind::object_cast<View*>(luabind::globals(L)["view"]), kernel::l3Kernel_FindObject("luaview"));
    EXPECT_EQ(luabind::type(luabind::globals(L)["notView"]), LUA_TNIL);
    // The Lua state belongs to the kernel's manager and not to this test, so globals left set
    // would go on referring to its objects.
    ASSERT_TRUE(lua->DoString("tree = nil plain = nil view = nil"));
}

}  // namespace
}  // namespace ferro::test
