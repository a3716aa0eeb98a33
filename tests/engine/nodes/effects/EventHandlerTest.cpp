// The event handler with real engine-language script files.
#include <tinyxml.h>

#include <vector>

#include "engine/nodes/EffectNodeSupport.h"
#include "engine/nodes/effects/EventHandler.h"
#include "kernel/LogCapture.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"
#include "script/ScriptLibrary.h"

namespace ferro::test {
namespace {

// Runs event handlers on scripts that are written to files and loaded by the engine, then checks
// which sender and receiver each run saw. The scripts call a registered native function that
// appends both object pointers to one shared list, and the tests read that list after firing an
// event or invoking a handler directly. Setup clears the list, registers the function and writes
// the scripts before a handler loads them; teardown removes the function before the base class is
// torn down. The state of a handler is read by name through the attribute system.
struct Seen {
    kernel::l3Object* sender;
    kernel::l3Object* receiver;
};
std::vector<Seen> g_seen;

// Stores bare pointers, which are only compared for identity. Holding references here would raise
// the count that the first test compares before and after its events.
void noteEvent(kernel::ObjectRef sender, kernel::ObjectRef receiver) {
    g_seen.push_back({sender.get(), receiver.get()});
}

class EventHandlerTest : public EffectNodeTest {
protected:
    void SetUp() override {
        EffectNodeTest::SetUp();
        // The list is shared by the whole file, so records of an earlier test would otherwise
        // spoil the size checks.
        g_seen.clear();
        kernel::ScriptLibrary::instance().registerFunction(kernel::makeFunctionCaller("noteEvent", &noteEvent));
        write("good.txt", "void main() { noteEvent(Sender, Receiver); }\n");
        // Passes its two variables in reverse order and does nothing without a sender, so a single
        // record shows both the null test and the argument order.
        write("swapped.txt", "void main() { if (Sender) noteEvent(Receiver, Sender); }\n");
        // The comma is missing on the second line of the script, which is the line number the
        // logged parse error has to give.
        write("broken.txt", "void main() {\n  noteEvent(Sender Receiver);\n}\n");
    }
    void TearDown() override {
        kernel::ScriptLibrary::instance().unregisterFunction("noteEvent");
        EffectNodeTest::TearDown();
    }

    static int32_t intAttribute(kernel::l3Object* object, const char* name) {
        kernel::Value value;
        EXPECT_TRUE(kernel::l3Kernel_GetObjectAttribute(object, name, value));
        return *value.get<int32_t>();
    }
    static std::string textAttribute(kernel::l3Object* object, const char* name) {
        kernel::Value value;
        EXPECT_TRUE(kernel::l3Kernel_GetObjectAttribute(object, name, value));
        return *value.get<std::string>();
    }
};

TEST_F(EventHandlerTest, EachRunSeesItsOwnSenderAndTheReceivingNode) {
    auto node = make<Node>("Node");
    auto first = make<Group>("Group", "first");
    auto second = make<Group>("Group", "second");
    auto handler = node->addEventHandler("hit", "/game/good.txt");
    ASSERT_NE(dynamic_cast<EventHandler*>(handler.get()), nullptr);
    EXPECT_EQ(intAttribute(handler.get(), "assigned"), 1);
    EXPECT_EQ(intAttribute(handler.get(), "enabled"), 1);
    EXPECT_EQ(textAttribute(handler.get(), "script"), "/game/good.txt");

    const int32_t firstRefs = first->getRefCount();
    node->fireEvent("hit", first.get());
    node->fireEvent("hit", second.get());
    node->fireEvent("hit", nullptr);
    // No handler was added for this name, so four events leave three records.
    node->fireEvent("other", first.get());
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0].sender, first.get());
    EXPECT_EQ(g_seen[0].receiver, node.get());
    EXPECT_EQ(g_seen[1].sender, second.get());
    EXPECT_EQ(g_seen[1].receiver, node.get());
    EXPECT_EQ(g_seen[2].sender, nullptr);
    EXPECT_EQ(g_seen[2].receiver, node.get());
    // Emptied after each run: the handler holds no reference.
    EXPECT_EQ(first->getRefCount(), firstRefs);

    // The script tests its variables, and an event fired at a group
    // reaches the handlers of its children.
    auto group = make<Group>("Group");
    // The events below are fired at the group, yet the script must see the child node as its
    // receiver, because the handler belongs to the node.
    group->addChild(node.get());
    node->addEventHandler("swapped", "/game/swapped.txt");
    g_seen.clear();
    group->fireEvent("swapped", nullptr);
    group->fireEvent("swapped", first.get());
    ASSERT_EQ(g_seen.size(), 1u);
    // The fields look exchanged because the script swaps them: the receiving node was passed first
    // and the sender second. The event without a sender left no record.
    EXPECT_EQ(g_seen[0].sender, node.get());
    EXPECT_EQ(g_seen[0].receiver, first.get());
}

TEST_F(EventHandlerTest, ScriptsReachTheNodeMembersOfSenderAndReceiver) {
    // Sender is tested before its member is touched, since the first event below comes without
    // one.
    write("hide.txt", "void main() { Receiver.Show = 0; if (Sender) Sender.Show = 0; }\n");
    auto node = make<Node>("Node");
    auto sender = make<Group>("Group", "sender");
    auto handler = node->addEventHandler("hide", "/game/hide.txt");
    ASSERT_EQ(intAttribute(handler.get(), "assigned"), 1);
    ASSERT_EQ(intAttribute(node.get(), "Show"), 1);
    node->fireEvent("hide", nullptr);
    EXPECT_EQ(intAttribute(node.get(), "Show"), 0);
    // This group was not part of the first event, so it has to keep its value until it is passed
    // as the sender.
    EXPECT_EQ(intAttribute(sender.get(), "Show"), 1);
    node->fireEvent("hide", sender.get());
    EXPECT_EQ(intAttribute(sender.get(), "Show"), 0);
}

TEST_F(EventHandlerTest, ASyntaxErrorLeavesTheHandlerInertAndAMissingFileChangesNothing) {
    auto handler = make<EventHandler>("EventHandler");
    auto node = make<Node>("Node");
    // Enabled without a script still reads 0.
    kernel::Value on(int32_t(1));
    // The set itself succeeds; it is the reading that stays 0 while no script is assigned.
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(handler.get(), "enabled", on));
    EXPECT_EQ(intAttribute(handler.get(), "enabled"), 0);
    EXPECT_EQ(intAttribute(handler.get(), "assigned"), 0);
    // Invoking without a script must do nothing. The size check of 1 further down covers this call
    // too, as a record made here would bring it to 2.
    handler->invoke(nullptr, node.get());

    kernel::Value path(std::string("/game/good.txt"));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(handler.get(), "script", path));
    // Reads 1 as soon as a script is assigned, without being set a second time.
    EXPECT_EQ(intAttribute(handler.get(), "enabled"), 1);

    // A path that does not open keeps the earlier script.
    handler->setScript("/game/missing.txt");
    EXPECT_EQ(textAttribute(handler.get(), "script"), "/game/good.txt");
    EXPECT_EQ(intAttribute(handler.get(), "assigned"), 1);
    handler->invoke(nullptr, node.get());
    EXPECT_EQ(g_seen.size(), 1u);

    ScopedLogCapture log;
    // Unlike a missing file, a file that opens but does not parse replaces the earlier script: the
    // path changes and the handler is left with nothing to run.
    handler->setScript("/game/broken.txt");
    EXPECT_EQ(log.count("[ScriptTask::LoadScript] Parse script error at line 2."), 1);
    EXPECT_EQ(textAttribute(handler.get(), "script"), "/game/broken.txt");
    EXPECT_EQ(intAttribute(handler.get(), "assigned"), 0);
    EXPECT_EQ(intAttribute(handler.get(), "enabled"), 0);
    handler->invoke(nullptr, node.get());
    EXPECT_EQ(g_seen.size(), 1u);

    // A later script that compiles brings it back, with both variables.
    handler->setScript("/game/good.txt");
    EXPECT_EQ(intAttribute(handler.get(), "enabled"), 1);
    // Passes a sender that is not null, so the record shows that Sender is bound again after the
    // failed load and not just Receiver.
    handler->invoke(node.get(), node.get());
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].sender, node.get());

    // Nothing of a handler is written to scene files.
    kernel::Value name(std::string("hit"));
    // Gives the event name a value first, so that its absence from the element below comes from
    // save and not from an empty attribute.
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(handler.get(), "eventname", name));
    EXPECT_EQ(textAttribute(handler.get(), "eventname"), "hit");
    TiXmlElement element("node");
    handler->save(&element);
    EXPECT_EQ(element.Attribute("script"), nullptr);
    EXPECT_EQ(element.Attribute("eventname"), nullptr);
}

}  // namespace
}  // namespace ferro::test
