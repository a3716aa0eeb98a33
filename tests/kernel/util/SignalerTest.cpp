/*
 * Exercises a table of named callbacks in which each name holds at most one handler and emit
 * passes the handler's result back. The free functions below act as handlers: one logs its
 * arguments in the global g_calls, the others give fixed answers. An emit that finds no handler
 * yields 1, so 1 serves throughout as the sign that nothing was called or that a handler was
 * removed.
 */
#include "kernel/util/Signaler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexel::kernel {
namespace {

// One logged invocation. The pointers are kept for identity checks and are not dereferenced.
struct Call {
    Signaler* sender;
    void* argument;
    void* context;
    uint32_t value;
};

std::vector<Call> g_calls;

// Returning the registered value lets the result of emit show which registration was reached.
int32_t record(Signaler* sender, void* argument, void* context, uint32_t value) {
    g_calls.push_back({sender, argument, context, value});
    return static_cast<int32_t>(value);
}

int32_t returnsZero(Signaler*, void*, void*, uint32_t) { return 0; }

// Erases its own registration while emit is still running, so emit must not rely on that entry
// once the callback has returned.
int32_t disconnectsItself(Signaler* sender, void*, void*, uint32_t) {
    sender->disconnect("once");
    return 7;
}

class SignalerTest : public ::testing::Test {
protected:
    // The log is global and outlives each fixture, so calls from an earlier test would otherwise
    // be counted here.
    void SetUp() override { g_calls.clear(); }
    Signaler hub;
    int context = 0;
};

TEST_F(SignalerTest, EmitCallsTheNamedHandlerOrReturnsOne) {
    int argument = 0;
    hub.connect("idle", record, &context, 5);
    hub.connect("pre_trans_msg", returnsZero, nullptr, 0);

    struct Case {
        const char* name;
        int32_t result;
        size_t calls;
    };
    const Case cases[] = {
        {"idle", 5, 1},
        {"pre_trans_msg", 0, 0},  // a handler answering 0 drops the message
        {"resize", 1, 0},         // no handler: let everything through
        {"Idle", 1, 0},           // names compare byte for byte
        {"idle ", 1, 0},
        {"", 1, 0},
        {nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        EXPECT_EQ(hub.emit(c.name, &argument), c.result) << (c.name ? c.name : "(null)");
        // The "pre_trans_msg" row expects no logged call although its handler runs, because
        // returnsZero does not log.
        EXPECT_EQ(g_calls.size(), c.calls) << (c.name ? c.name : "(null)");
    }
    g_calls.clear();
    hub.emit("idle", &argument);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].sender, &hub);
    EXPECT_EQ(g_calls[0].argument, &argument);
    EXPECT_EQ(g_calls[0].context, &context);
    EXPECT_EQ(g_calls[0].value, 5u);
}

TEST_F(SignalerTest, ConnectReturnsThePreviousHandler) {
    Signaler::Handler previous = hub.connect("keydown", record, &context, 1);
    EXPECT_EQ(previous.callback, nullptr);

    // A second callback replaces the first and hands it back.
    previous = hub.connect("keydown", returnsZero, nullptr, 2);
    EXPECT_EQ(previous.callback, &record);
    EXPECT_EQ(previous.context, &context);
    EXPECT_EQ(previous.value, 1u);
    // The answer 0 comes from returnsZero; record would have returned 1, the same as having no
    // handler.
    EXPECT_EQ(hub.emit("keydown", nullptr), 0);

    // A null callback only reads.
    previous = hub.connect("keydown", nullptr, &context, 9);
    EXPECT_EQ(previous.callback, &returnsZero);
    EXPECT_EQ(previous.value, 2u);
    // Had the null callback overwritten or removed the entry, this would be 1 instead of 0.
    EXPECT_EQ(hub.emit("keydown", nullptr), 0);
    previous = hub.connect("keyup", nullptr, nullptr, 0);
    EXPECT_EQ(previous.callback, nullptr);
    EXPECT_EQ(hub.emit("keyup", nullptr), 1);

    // A null name changes nothing.
    previous = hub.connect(nullptr, record, &context, 3);
    EXPECT_EQ(previous.callback, nullptr);
    EXPECT_EQ(hub.emit("keydown", nullptr), 0);
}

TEST_F(SignalerTest, DisconnectRemovesOnlyThatName) {
    hub.connect("char", record, nullptr, 3);
    hub.connect("close", record, nullptr, 4);
    hub.disconnect("char");
    // Repeated, unknown and null names are all accepted without effect on "close".
    hub.disconnect("char");
    hub.disconnect("unknown");
    hub.disconnect(nullptr);
    EXPECT_EQ(hub.emit("char", nullptr), 1);
    EXPECT_EQ(hub.emit("close", nullptr), 4);
    // Connecting a null callback works as a query here: it reports what is stored without storing
    // anything.
    EXPECT_EQ(hub.connect("char", nullptr, nullptr, 0).callback, nullptr);
}

TEST_F(SignalerTest, HandlerMayDisconnectItselfWhileEmitted) {
    hub.connect("once", disconnectsItself, nullptr, 0);
    EXPECT_EQ(hub.emit("once", nullptr), 7);
    EXPECT_EQ(hub.emit("once", nullptr), 1);
}

TEST_F(SignalerTest, WorksThroughADerivedObject) {
    struct Window : Signaler {
        int frames = 0;
    };
    Window window;
    // A lambda without captures converts to the plain function pointer that connect takes. State
    // therefore has to travel through the sender, which is cast back to the derived type it is
    // known to be.
    window.connect(
        "idle", [](Signaler* sender, void*, void*, uint32_t) -> int32_t {
            ++static_cast<Window*>(sender)->frames;
            return 1;
        },
        nullptr, 0);
    window.emit("idle", nullptr);
    window.emit("idle", nullptr);
    EXPECT_EQ(window.frames, 2);
}

}  // namespace
}  // namespace vexel::kernel
