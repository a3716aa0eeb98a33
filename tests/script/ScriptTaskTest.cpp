// Script tasks: loading, binding and running.
#include <gtest/gtest.h>

#include "script/ScriptTask.h"
#include "tests/script/ScriptTestSupport.h"

namespace ferro::test {
namespace {

// Loads script text into a ScriptTask, runs it and reads the outcome from the host variable r. The
// fixture binds r to a node it holds itself, and it does so before any load, because a script
// keeps the node it finds while compiling. A test then calls LoadScript and run and compares
// value() with what main should have stored. Several tests reuse one task to check what a later
// load, binding or failed parse leaves in place.
struct TaskFixture {
    ScriptTask task;
    NodeRef<ExpLValue<int32_t>> r{new ExpLValue<int32_t>()};
    TaskFixture() { task.BindVariable("r", r.get()); }
    int32_t value() const { return *r->getStorage(); }
};

TEST(ScriptTask, LoadScriptTakesAtMostLengthBytesAndStopsAtNul) {
    TaskFixture t;
    const char text[] = "void main() { r = 12; } garbage that does not parse";
    EXPECT_FALSE(t.task.LoadScript(text));
    // The first 23 bytes end exactly at the closing brace of main, so the trailing text that made
    // the full load fail is never parsed.
    EXPECT_TRUE(t.task.LoadScript(text, 23));
    EXPECT_EQ(t.task.getScriptText(), "void main() { r = 12; }");
    t.task.run();
    EXPECT_EQ(t.value(), 12);

    const char withNul[] = "void main() { r = 3; }\0 junk";
    // Subtracting 1 drops only the literal's terminator. The inner NUL and the junk stay within
    // the length, so it must be the NUL that ends the script.
    EXPECT_TRUE(t.task.LoadScript(withNul, sizeof(withNul) - 1));
    t.task.run();
    EXPECT_EQ(t.value(), 3);

    EXPECT_FALSE(t.task.LoadScript(nullptr));
    // A null text is refused before the stored script is touched.
    EXPECT_EQ(t.task.getScriptText(), "void main() { r = 3; }");
}

// A host that runs text it does not trust bounds the run with an iteration
// guard: every kind of loop, nested ones included, ends once it says no.
TEST(ScriptTask, IterationGuardEndsEveryKindOfLoop) {
    // Static, so that the guard can use it without a capture.
    static int32_t left = 0;
    // Says yes exactly as often as the budget: with left = 5 five calls succeed and the sixth is
    // refused.
    ExpLoop::setIterationGuard([] { return --left >= 0; });
    struct Case {
        const char* text;
        int32_t budget;
        int32_t expected;  // r after the run
    } const cases[] = {
        {"void main() { while (1) { r = r + 1; } }", 5, 5},
        {"void main() { for (;;) { r = r + 1; } }", 7, 7},
        {"void main() { do { r = r + 1; } while (1); }", 3, 3},
        {"void main() { while (1) { while (1) { r = r + 1; } } }", 10, 9},
        {"void main() { int i; for (i = 0; i < 4; i = i + 1) { r = r + 1; } }", 100, 4},  // ends on its own
        {"void main() { for (int i = 0; i < 1000; i++) { r = r + 1; } }", 6, 6},  // a body of slot operations
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TaskFixture t;
        ASSERT_TRUE(t.task.LoadScript(c.text));
        left = c.budget;
        t.task.run();
        EXPECT_EQ(t.value(), c.expected);
    }
    // The guard applies to all loops, not to one task, so leaving it set would cut loops short in
    // later tests.
    ExpLoop::setIterationGuard(nullptr);
}

TEST(ScriptTask, WithoutMainRunDoesNothing) {
    TaskFixture t;
    ASSERT_TRUE(t.task.LoadScript("void other() { r = 5; }"));
    t.task.run();
    EXPECT_EQ(t.value(), 0);
}

// Loading adds to or replaces functions by name; a text without main does not remove the one
// already there.
TEST(ScriptTask, ReloadWithoutMainKeepsTheEarlierMain) {
    TaskFixture t;
    ASSERT_TRUE(t.task.LoadScript("void main() { r = r + 1; }"));
    ASSERT_TRUE(t.task.LoadScript("void other() { }"));
    t.task.run();
    EXPECT_EQ(t.value(), 1);
}

TEST(ScriptTask, RebindingReplacesTheNodeButNotInACompiledScript) {
    TaskFixture t;
    NodeRef<ExpLValue<int32_t>> second(new ExpLValue<int32_t>());
    t.task.BindVariable("r", second.get());
    EXPECT_EQ(t.task.getUnit()->findVariable("r"), second.get());
    ASSERT_TRUE(t.task.LoadScript("void main() { r = 7; }"));

    // Binding after loading leaves the compiled script on the node it found.
    t.task.BindVariable("r", t.r.get());
    t.task.run();
    EXPECT_EQ(*second->getStorage(), 7);
    EXPECT_EQ(t.value(), 0);
}

TEST(ScriptTask, StateSurvivesBetweenRunsAndAfterAFailedLoad) {
    TaskFixture t;
    // n has no initial value in the script and keeps its storage between runs, so r goes 0, 2, 4,
    // and reaches 6 in the run after the failed load.
    ASSERT_TRUE(t.task.LoadScript("void main() { int n; n += 2; r = n; }"));
    t.task.run();
    t.task.run();
    EXPECT_EQ(t.value(), 4);

    ScopedLogCapture capture;
    EXPECT_FALSE(t.task.LoadScript("void main() {\n r = ; }"));
    EXPECT_EQ(capture.count("line(2) parse error."), 1);
    EXPECT_EQ(capture.count("[ScriptTask::LoadScript] Parse script error at line 2."), 1);
    // A failed parse must not leave half-built statements in the unit.
    EXPECT_EQ(t.task.getUnit()->getStatementCount(), 0u);

    // Still usable: the earlier main stays and a good script loads.
    t.task.run();
    EXPECT_EQ(t.value(), 6);
    ASSERT_TRUE(t.task.LoadScript("void main() { r = 1; }"));
    t.task.run();
    EXPECT_EQ(t.value(), 1);
}

TEST(ScriptTask, ScriptFaultStopsTheRunAndTheHostGoesOn) {
    TaskFixture t;
    ASSERT_TRUE(t.task.LoadScript("void main() { int a[2]; r = 1; r = a[5]; r = 2; }"));
    t.task.run();
    // The array has two elements, so reading a[5] ends the run: r keeps the 1 stored before it and
    // the final assignment is never reached.
    EXPECT_EQ(t.value(), 1);
}

TEST(ScriptTask, DeeplyNestedStatementsCompileRunAndGoAway) {
    // As deep as the parser's stack allows: blocks, then ifs.
    struct Nesting {
        const char* open;
        const char* close;
        int depth;
    };
    // The while form ends by itself: the innermost body raises r to 1, after which the condition
    // is false at every level.
    for (const Nesting& n : {Nesting{"{", "}", 4900}, Nesting{"if (1) ", "", 1600}, Nesting{"while (r < 1) ", "", 1600}}) {
        std::string body;
        for (int i = 0; i < n.depth; ++i) body += n.open;
        body += " r = r + 1; ";
        for (int i = 0; i < n.depth; ++i) body += n.close;
        // Created inside the loop, so the deeply nested tree is also destroyed in each round,
        // which must work at this depth too.
        TaskFixture t;
        ASSERT_TRUE(t.task.LoadScript(("void main() { " + body + " }").c_str())) << n.open;
        t.task.run();
        EXPECT_EQ(t.value(), 1);
    }
}

}  // namespace
}  // namespace ferro::test
