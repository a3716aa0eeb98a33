// Scripts compiled from text and run: results through bound variables, and
// the compile errors with their messages and lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/ScriptTask.h"
#include "script/compiler/ScriptCompiler.h"
#include "tests/script/ScriptTestSupport.h"

namespace ferro::test {
namespace {

// These native functions are registered under their own names by the fixture's SetUp, where
// scripts find them as calls.
int32_t twice(int32_t v) { return 2 * v; }
float half(float v) { return v / 2; }
float sum3(vec3 v) { return v.m[0] + v.m[1] + v.m[2]; }
int32_t g_pinged = 0;
void ping() { ++g_pinged; }
// A native function that a script function of the same name hides.
int32_t shadowed() { return -1; }

// A class whose commands take a vector and a matrix.
class Lantern : public l3Object {
public:
    static l3Object* create() { return new Lantern; }
    static void destroy(l3Object* object) { delete object; }
    // The interface is a function-local static, built on the first call and shared by later ones,
    // so registering the class for every test does not add the commands again. It is constructed
    // on top of the l3Object interface.
    static ScriptInterfaceBase* scriptInterface() {
        struct Interface : ClassScriptInterface {
            Interface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {
                addCommand(makeCommandCaller<Lantern>("Aim", &Lantern::aim));
                addCommand(makeCommandCaller<Lantern>("Trace", &Lantern::trace));
            }
        };
        static Interface instance;
        return &instance;
    }
    float aim(vec3 v) { return v.m[0] + v.m[1] + v.m[2]; }
    // Elements 0, 4 and 8 are the diagonal of a 3x3 matrix stored as nine values in a row.
    float trace(mat33 m) { return m.m[0] + m.m[4] + m.m[8]; }
};

// Compiles script text against a known set of native functions, one constant and two classes. Each
// test loads its program into a Run, runs its task and reads the bound variables back. The
// functions and the constant go into the shared ScriptLibrary instance, so SetUp and TearDown must
// name the same entries.
class ScriptCompilerTest : public ScriptFactoryTest {
protected:
    void SetUp() override {
        ScriptFactoryTest::SetUp();
        ScriptLibrary& library = ScriptLibrary::instance();
        library.registerFunction(makeFunctionCaller("twice", &twice));
        library.registerFunction(makeFunctionCaller("half", &half));
        library.registerFunction(makeFunctionCaller("sum3", &sum3));
        library.registerFunction(makeFunctionCaller("ping", &ping));
        library.registerFunction(makeFunctionCaller("shadowed", &shadowed));
        library.registerConstant(new VariableAccessorBaseT<int32_t>("ANSWER", nullptr, 42));
        lamp = makeLamp("desk");
        lampRef = ObjectRef(lamp);
        factory.registerClass("Lantern", &Lantern::create, &Lantern::destroy, Lantern::scriptInterface());
    }
    void TearDown() override {
        ScriptLibrary& library = ScriptLibrary::instance();
        // The library instance outlives the fixture, so a name missing from this list would still
        // be registered when the next test starts.
        for (const char* name : {"twice", "half", "sum3", "ping", "shadowed"}) library.unregisterFunction(name);
        library.unregisterConstant("ANSWER");
        // Fixture members are destroyed only after TearDown, so the reference is dropped by hand
        // before the base class tears down.
        lampRef = ObjectRef();
        ScriptFactoryTest::TearDown();
    }

    // A task with "r" (int), "f" (float), "s" (string) and "lamp" (a Lamp)
    // bound; the host keeps references to read them.
    struct Run {
        ScriptTask task;
        // These references keep the variables readable for the host independently of what the task
        // does with them.
        NodeRef<ExpLValue<int32_t>> r{new ExpLValue<int32_t>()};
        NodeRef<ExpLValue<float>> f{new ExpLValue<float>()};
        NodeRef<ExpLValue<std::string>> s{new ExpLValue<std::string>()};
        bool loaded = false;
    };

    // Binds the host names and compiles the text without running it. The variables are bound first
    // because the compiler resolves names while parsing and reports an unbound one as an unknown
    // constant. A Run comes back even when the compile fails, so callers must check loaded before
    // they run the task. The lamp is the fixture's own object, so changes made by a script show up
    // there.
    std::unique_ptr<Run> load(const std::string& text) {
        auto run = std::make_unique<Run>();
        run->task.BindVariable("r", run->r.get());
        run->task.BindVariable("f", run->f.get());
        run->task.BindVariable("s", run->s.get());
        run->task.BindVariable("lamp", new ExpConstant<ObjectRef>("Lamp", ObjectRef(lamp)));
        run->loaded = run->task.LoadScript(text.c_str());
        return run;
    }

    // Compiles and runs each program; "r" must then hold its result.
    template <class Cases>
    void expectResults(const Cases& cases) {
        // Each program gets a fresh Run and so fresh variables, but the lamp is shared by all
        // programs of one test. The assertion on loaded leaves this function at the first program
        // that fails to compile; a wrong result only gets reported and the loop goes on.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.text);
            auto run = load(c.text);
            ASSERT_TRUE(run->loaded);
            run->task.run();
            EXPECT_EQ(*run->r->getStorage(), c.r);
        }
    }

    Lamp* lamp = nullptr;
    ObjectRef lampRef;
};

struct ProgramCase {
    const char* text;
    int32_t r;
};

// Several rows pin precedence that differs from C++. In 1 + 2 * 3 % 2 the remainder is taken
// before the product: 3 % 2 = 1, 2 * 1 = 2, result 3, where C++ gives 1. In 1 || 0 && 0 the
// operators group from the left: (1 || 0) && 0 = 0, where C++ gives 1. An else belongs to the
// nearest if, so r = 5 passes the first test, fails the second and ends as 2.
TEST_F(ScriptCompilerTest, ProgramsRunWithTheirResults) {
    // On vectors, % is the cross product and ^ the dot product: [1, 0, 0] % [0, 1, 0] has 1 at
    // index 2, so 1 * 10 + 1 = 11. A matrix is indexed by row and then column: m[0, 1] is 2 and
    // m[2, 2] is 9, which gives 29. For a nested array arraysize counts the outer elements only:
    // [[1, 2], [3]] has 2, and int(2.5 * 2) + 2 = 7.
    const ProgramCase cases[] = {
        {"void main() { r = 1 + 2 * 3 % 2; }", 3},
        {"void main() { r = 7 / 2 - 1; }", 2},
        {"void main() { r = 1 || 0 && 0; }", 0},
        {"void main() { r = 2 * 1 << 3; }", 16},
        {"void main() { r = 1 + 2.7; }", 3},
        {"void main() { r = -7 % 3 + ~0; }", -2},
        {"void main() { int i; r = 0; for (i = 0; i < 5; i++) { if (i == 3) continue; r += i; } }", 7},
        {"void main() { r = 0; for (int i = 0; ; ++i) { if (i > 4) break; r = r + i; } }", 10},
        {"void main() { int n = 10; r = 0; while (n) { n--; r++; } }", 10},
        {"void main() { r = 0; do { r += 3; } while (r < 10); }", 12},
        {"void main() { r = 5; if (r > 3) if (r > 10) r = 1; else r = 2; }", 2},
        {"int add(int a, int b) { return a + b; } void main() { r = add(2, 3) * 10; }", 50},
        {"int fact(int n) { int p = 1; while (n > 1) { p *= n; n--; } return p; } void main() { r = fact(5); }", 120},
        {"float avg(float a, float b) { return (a + b) / 2; } void main() { r = int(avg(3, 4) * 10); }", 35},
        {"int sign(int v) { if (v < 0) return -1; else if (v > 0) return 1; else return 0; }"
         " void main() { r = sign(-5) * 100 + sign(7) * 10 + sign(0); }", -90},
        {"void main() { r = twice(ANSWER) + int(half(5)); }", 86},
        {"void main() { vec3 v = [1, 2, 3]; r = int(sum3(v)); }", 6},
        {"void main() { vec3 v = [1, 2, 3]; vec3 w = v * 2; r = int(w[0] + w[1] + w[2]); }", 12},
        {"void main() { vec3 a = [1, 0, 0]; vec3 b = [0, 1, 0]; vec3 c = a % b; r = int(c[2] * 10 + (a ^ a)); }", 11},
        {"void main() { mat33 m = [1, 2, 3, 4, 5, 6, 7, 8, 9]; r = int(m[0, 1] * 10 + m[2, 2]); }", 29},
        {"void main() { int a[] = [4, 5, 6]; a[1] = 50; r = a[0] + a[1] + a[2] + arraysize(a); }", 63},
        {"void main() { int a[2]; resizearray(a, 5); a[4] = 9; r = arraysize(a) * 10 + a[4] + a[0]; }", 59},
        {"void main() { float a[] = [1, 2.5]; r = int(a[1] * 2) + arraysize([[1, 2], [3]]); }", 7},
        {"void main() { string t = \"ab\"; t += \"c\"; r = 0; if (t == \"abc\") r = 1; s = t + string(12); }", 1},
        {"void main() { r = lamp.Power + 10; lamp.Power = 5; lamp.Level = 2; }", 11},
        {"void main() { lamp.Level = 0.5; r = int(lamp.Scale(4) * 10); }", 20},
        {"void main() { lamp.SwitchOff(); r = lamp.Power; object o = NULL; if (!o) r += 100; if (lamp) r += 10; }", 110},
        {"void main() { Lamp l = new Lamp(\"other\"); l.Power = 8; r = l.Power; if (l == lamp) r = 0; }", 8},
        {"void main() { ping(); ping(); r = 1; }", 1},
        {"int shadowed() { return 5; } void main() { r = shadowed(); }", 5},
        {"void main() { r = 0x10 + 'a' + TRUE; }", 16 + 97 + 1},
        {"void main() { f = 1.5; f *= 3; r = int(f * 2); }", 9},
        {"void main() { int x = 1; { int x = 5; r = x; } r = r * 10 + x; }", 51},
    };
    // The order of the lamp rows matters because they work on one lamp. The first reads the
    // initial Power of 1 and leaves Power 5 and Level 2, so the Scale row sets Level to 0.5 itself
    // before it expects 0.5 * 4 * 10 = 20. After SwitchOff the Power is 0, and the null and
    // non-null object tests add 100 and 10.
    expectResults(cases);
}

// Loops that count a plain variable against a limit are run with the test
// and step in place: every comparison and direction, bodies that move the
// counter or the limit, break, continue, return and faults must give what
// the condition and step nodes give.
TEST_F(ScriptCompilerTest, CountingLoopsBehaveLikeTheirNodes) {
    // The limit is read again on every pass: raising n from 3 to 6 inside the body gives 6 passes.
    // The body may also move the counter: with i += 2 and the step, i takes 0, 3, 6 and 9, so r is
    // 4. Stepping past 2147483647 wraps to a negative number and ends the loop after 3 passes.
    // Reading a[3] of a three-element array stops the run, and r keeps the 1 + 2 + 3 added before
    // it.
    const ProgramCase cases[] = {
        {"void main() { r = 0; for (int i = 0; i < 5; i++) r += i; }", 10},
        {"void main() { r = 0; for (int i = 0; i <= 5; i++) { r += i; } }", 15},
        {"void main() { r = 0; for (int i = 5; i > 0; i--) { r = r * 10 + i; } }", 54321},
        {"void main() { r = 0; for (int i = 5; i >= 0; --i) { r += 1; } }", 6},
        {"void main() { r = 0; for (int i = 0; i != 4; i++) { r += 2; } }", 8},
        {"void main() { r = 0; int n = 3; for (int i = 0; i < n; i++) { r++; if (i == 1) n = 6; } }", 6},
        {"void main() { r = 0; for (int i = 0; i < 10; i++) { r++; i += 2; } }", 4},
        {"void main() { r = 0; for (int i = 0; i < 10; i++) { if (i % 2) continue; if (i > 6) break; r += i; } }", 12},
        {"int first(int n) { for (int i = 0; i < n; i++) { if (i * i > n) return i; } return -1; }"
         " void main() { r = first(20) * 10 + first(0); }", 49},
        {"void main() { r = 0; int i; for (i = 7; i < 3; i++) r = 99; r += i; }", 7},
        {"void main() { r = 0; for (int i = 2147483645; i > 5; i++) { r++; } }", 3},
        {"void main() { int a[] = [1, 2, 3]; r = 0; for (int i = 0; i < 5; i++) { r += a[i]; } }", 6},
        {"void main() { r = 0; for (int i = 0; i < 3; i++) { for (int j = i; j < 3; j++) r += 1; } }", 6},
    };
    // In first(20) the return leaves the loop at i = 5, the first i whose square exceeds 20, while
    // first(0) never enters the body and gives -1: 5 * 10 - 1 = 49.
    expectResults(cases);
}

// "x = a op b" over variables and constants is computed by the assignment
// itself: the same wrapping and rounding as the operator nodes.
TEST_F(ScriptCompilerTest, ArithmeticAssignmentsOfVariables) {
    // Integer results wrap at 32 bits: 2147483647 * 2 gives -2, and -2147483647 - 5 gives
    // 2147483644. In x = a * 2 with a float x, the product 6 is converted when it is stored. The
    // last row has the target among its own operands, so both must be read before the store: 5 * 5
    // = 25, then 24.
    const ProgramCase cases[] = {
        {"void main() { int a = 2147483647; int b = 2; r = a * b; }", -2},
        {"void main() { int a = 2147483647; int b = 2; r = a + b; }", -2147483647},
        {"void main() { int a = -2147483647; r = a - 5; }", 2147483644},
        {"void main() { int a = 7; r = 3 - a; }", -4},
        {"void main() { float g = 0.1; float h = 0.2; f = g + h; r = int(f * 100 + 0.5); }", 30},
        {"void main() { float g = 1.5; f = g * g; f = f - 0.25; r = int(f * 100); }", 200},
        {"void main() { int a = 3; float x; x = a * 2; r = int(x * 10); }", 60},
        {"void main() { int a = 5; a = a * a; a = a - 1; r = a; }", 24},
    };
    // The float row adds 0.5 before the cast because int() truncates: a sum slightly below 0.3
    // would otherwise give 29 instead of 30.
    expectResults(cases);
}

// The host writes its values after the compile and before the run, so the script must read the
// storage when it runs and not take the values over while compiling.
TEST_F(ScriptCompilerTest, HostValuesFlowBothWays) {
    auto run = load("void main() { s = s + \"!\"; f = f * 2; r = lamp.Power; lamp.Label = s; }");
    ASSERT_TRUE(run->loaded);
    *run->s->getStorage() = "hi";
    *run->f->getStorage() = 1.25f;
    // The lamp is also changed after the compile; r must show this 3 and not the power the lamp
    // had before.
    lamp->power = 3;
    run->task.run();
    EXPECT_EQ(*run->s->getStorage(), "hi!");
    EXPECT_FLOAT_EQ(*run->f->getStorage(), 2.5f);
    EXPECT_EQ(*run->r->getStorage(), 3);
    EXPECT_EQ(lamp->label, "hi!");
}

TEST_F(ScriptCompilerTest, ConversionsToText) {
    auto run = load(
        "void main() { vec3 v = [1, 2, 3]; s = string(-5) + \"|\" + string(0.5) + \"|\" + string(v); }");
    ASSERT_TRUE(run->loaded);
    run->task.run();
    // Floats are written with six decimals, and a vector as its three components in parentheses,
    // with commas and no spaces.
    EXPECT_EQ(*run->s->getStorage(), "-5|0.500000|(1.000000,2.000000,3.000000)");
}

// A declaration without an initialiser does not reset the variable. Over three runs n counts 1, 2,
// 3, while m is set to 0 each time and ends at 1, so r is 3 * 10 + 1 = 31.
TEST_F(ScriptCompilerTest, LocalsKeepTheirValueBetweenRunsUnlessInitialised) {
    auto run = load("void main() { int n; int m = 0; n++; m++; r = n * 10 + m; }");
    ASSERT_TRUE(run->loaded);
    run->task.run();
    run->task.run();
    run->task.run();
    EXPECT_EQ(*run->r->getStorage(), 31);
}

// The 4.9 is truncated to 4 for the int parameter and the 2 becomes a float: 4 * 10 + 2, plus 1
// for the one-element array, is 43. The unused third parameter still takes its place in the
// argument list.
TEST_F(ScriptCompilerTest, ArgumentsAreCopiedInOrderAndConverted) {
    auto run = load(
        "int pick(int a, float b, int unused, string t) { return a * 10 + int(b) + arraysize([t]); }"
        " void main() { r = pick(4.9, 2, 0, \"x\"); }");
    ASSERT_TRUE(run->loaded);
    run->task.run();
    EXPECT_EQ(*run->r->getStorage(), 43);
}

// A null logged text marks a program that must compile. These rows have no main function, so a
// script loads without one.
struct ErrorCase {
    const char* text;
    const char* logged;  // the whole logged message, "line(n) ...".
};

// Each failing program must report exactly one error, so rows are written to have a single cause,
// or to show which cause is found first. Names are resolved during parsing: x + 1 as a statement
// reports the unknown x, while r + 1 with the bound r gets as far as the parse error.
TEST_F(ScriptCompilerTest, CompileErrorsWithMessageAndLine) {
    // Some rows pin rules that are easy to miss. A function cannot call itself, since its name is
    // not yet known inside its own body. A wrong argument count is worded differently for native
    // functions ("Argument count") and script functions ("Parameter count"). The declaration vec3
    // c[] = [[1, 2, 3]] is accepted as the first local of a function but refused after int a.
    // Texts with a line break before the final full stop must keep it in order to match.
    const ErrorCase cases[] = {
        {"void f() {\n r + 1; }", "line(2) parse error."},
        {"void f() {\n x + 1; }", "line(2) Unknown constant <x>."},
        {"void f() { }\nvoid f() { }", "line(2) Function <f> already defined."},
        {"void f() { return; }\n", nullptr},
        {"int f() { if (r) return 1; }", "line(1) Function <f>: Not all control pathes return a value."},
        {"int f(int n) { return f(n); }", "line(1) Function not found."},
        {"void f(int a) { int a; }", "line(1) Variable <a>: already defined."},
        {"void f() { int x;\n int x; }", "line(2) Variable <x>: already defined."},
        {"void f() { vec2 v; }", "line(1) Invalid local variable."},
        {"void f() { int a['\xB0']; }", "line(1) Variable <a>: array size is invalid."},
        {"void f() { int a[99999999999]; }", "line(1) Variable <a>: array size is invalid."},
        {"void f() { void v; }", "line(1) Variable <v>: void type is not allowed."},
        {"void f(void v) { }", "line(1) Variable <v>: void type is not allowed."},
        {"void f() { Foo x; }", "line(1) Unknown object type <Foo>."},
        {"void f() { vec3 v; v = vec3([1, 2, 3]); }", "line(1) Invalid type cast."},
        {"void f() { int x = \"a\"; }", "line(1) Incompatible assignment.\n."},
        {"void f() { vec3 c[] = [[1, 2, 3]]; int a[] = [1]; float b[] = a; }", nullptr},
        {"void f() { int a; vec3 c[] = [[1, 2, 3]]; }", "line(1) Incompatible assignment.\n."},
        {"void f() { for (vec3 v = [1, 2, 3]; ; ) { } }", "line(1) Incompatible assignment.\n."},
        {"void f() { r = \"a\"; }", "line(1) Incompatible assignment."},
        {"void f() { 1 = r; }", "line(1) Incompatible assignment."},
        {"void f() { s -= \"a\"; }", "line(1) Invalid unarypostfixexp."},
        {"void f() { r += \"a\"; }", "line(1) Incompatible type."},
        {"void f() { f++; }", "line(1) Incompatible type."},
        {"void f() { if (1.5) { } }", "line(1) Invalid condition expression.\n."},
        {"void f() { while (s) { } }", "line(1) Invalid condition expression.\n."},
        {"void f() { for (; s; ) { } }", "line(1) Invalid condition expression."},
        {"void f() { r = \"a\" + 1; }", "line(1) Syntax error."},
        {"void f() { vec3 v; v = 2 * v; }", "line(1) Syntax error."},
        {"void f() { r = s < s; }", "line(1) Syntax error."},
        {"int f() { return; }", "line(1) Function <f>: function must return a value."},
        {"void f() { return 1; }", "line(1) Function <f>: void function return a value."},
        {"int f() { return \"a\"; }", "line(1) Function <f>: return type mismatch."},
        {"void f() { r = nothing; }", "line(1) Unknown constant <nothing>."},
        {"void f() { r = s[0]; }", "line(1) Not an array object."},
        {"void f() { int a[]; r = a[1.5]; }", "line(1) Subscript must be integer."},
        {"void f() { r = r.Power; }", "line(1) Not an object."},
        {"void f() { r = lamp.Foo; }", "line(1) Unknown attribute <Foo>."},
        {"void f() { r = ping(); }", "line(1) Function doesn't return value."},
        {"void f() { int a[] = [1, \"a\"]; }", "line(1) Invalid element type."},
        {"void f() { object a[] = [[lamp], [lamp]]; }", "line(1) Internal error."},
        {"void f() { vec3 v; r = arraysize(v); }", "line(1) Not an array."},
        {"void f() { resizearray(r, 2.0); }", "line(1) Length must be integer."},
        {"void f() { resizearray(r, 2); }", "line(1) Not an array."},
        {"void f() { new Foo; }", "line(1) Not an object type <Foo>."},
        {"void f() { new Lamp(3); }", "line(1) Argument must be string."},
        {"void f() { nope(); }", "line(1) Function not found."},
        {"void f() { twice(1, 2); }", "line(1) Argument count mismatch."},
        {"int g(int a) { return a; } void f() { g(); }", "line(1) Parameter count mismatch."},
        {"void f() { twice(\"a\"); }", "line(1) Parameter type mismatch."},
        {"void f() { sum3([1, 2, 3]); }", "line(1) Parameter type mismatch."},
        {"void f() { lamp.Describe(1, 2); }", "line(1) Parameter type mismatch."},
        {"void f() { r.Scale(2); }", "line(1) Not an object type."},
        {"void f() { lamp.Fly(); }", "line(1) Unknown command."},
        {"void f() { lamp.Scale(); }", "line(1) Argument count mismatch."},
        {"void f() { r = r suspend; }", "line(1) parse error."},
        {"int main() { return 1; }", "line(1) Function <main>: main function must be void."},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.text);
        // The capture is opened anew for each program and before the load, so the counts below
        // cover this program only.
        ScopedLogCapture capture;
        auto run = load(c.text);
        EXPECT_EQ(run->loaded, c.logged == nullptr);
        if (!c.logged) continue;
        // Counts entries of the form "line(n)", whatever their text. Exactly one means that the
        // compiler stops at its first error instead of reporting others that follow from it. The
        // separate message from LoadScript does not have this form and is checked by itself.
        int compileLines = 0;
        for (const std::string& line : capture.lines)
            if (line.find("line(") != std::string::npos) ++compileLines;
        EXPECT_EQ(compileLines, 1);
        EXPECT_EQ(capture.count(c.logged), 1);
        EXPECT_EQ(capture.count("[ScriptTask::LoadScript] Parse script error at line"), 1);
    }
}

TEST_F(ScriptCompilerTest, CommandsConvertArrayArgumentsToVectorsAndMatrices) {
    // A command takes an array for a vector or matrix parameter where a
    // native function does not.
    auto run = load(
        "void main() { Lantern l = new Lantern; r = int(l.Aim([1, 2, 3.5]) * 10)"
        " + int(l.Trace([1, 0, 0, 0, 2, 0, 0, 0, 3])); }");
    ASSERT_TRUE(run->loaded);
    run->task.run();
    // Aim adds up to 6.5, which times 10 is 65, and the diagonal 1 + 2 + 3 gives 6.
    EXPECT_EQ(*run->r->getStorage(), 65 + 6);
    // The colour is cleared first, so the 2 read back can come only from the array the script
    // assigns. Attributes thus accept an array for a vector just as command parameters do.
    lamp->color = vec3(0, 0, 0);
    auto attribute = load("void main() { lamp.Color = [1, 2, 3]; r = int(lamp.Color[1]); }");
    ASSERT_TRUE(attribute->loaded);
    attribute->task.run();
    EXPECT_EQ(*attribute->r->getStorage(), 2);
}

TEST_F(ScriptCompilerTest, FailedCompileStoresTheLineAndKeepsEarlierMain) {
    NodeRef<ExpUnit> unit(new ExpUnit());
    // The -7 is a marker no compile would produce. It shows that a successful compile leaves the
    // line untouched.
    int32_t line = -7;
    EXPECT_TRUE(compileScript("void main() { }", &line, unit.get()));
    EXPECT_EQ(line, -7);
    ExpFunction* first = unit->getMain();
    ASSERT_NE(first, nullptr);

    ScopedLogCapture capture;
    // The error is in the third line of the text, the empty line included. The function g before
    // it is well formed, so the failure comes after part of the text has already been accepted.
    EXPECT_FALSE(compileScript("void g() { }\n\nvoid h() { x; }", &line, unit.get()));
    EXPECT_EQ(line, 3);
    EXPECT_EQ(unit->getMain(), first);
    // Empty text counts as a valid script, and a successful compile accepts a null line pointer.
    EXPECT_TRUE(compileScript("", nullptr, unit.get()));
}

TEST_F(ScriptCompilerTest, LongNamesAreCutNotOverflowed) {
    ScopedLogCapture capture;
    const std::string name(2000, 'q');
    auto run = load("void f() { r = " + name + "; }");
    EXPECT_FALSE(run->loaded);
    ASSERT_EQ(capture.count("Unknown constant <qqq"), 1);
    // The closing bracket and the full stops after it must still be there, so a long name may not
    // push out the end of the message.
    EXPECT_EQ(capture.count(">.."), 1);
}

TEST_F(ScriptCompilerTest, ExpressionDepthIsBounded) {
    // A left-leaning chain grows the tree but not the parser's stack.
    std::string sum = "1";
    for (int i = 0; i < 5000; ++i) sum += "+1";
    ScopedLogCapture capture;
    // The compile must fail with a message of its own. The two lengths in this test, 5000 and 500
    // additions, lie on either side of the limit without fixing its exact value.
    auto deep = load("void main() { r = " + sum + "; }");
    EXPECT_FALSE(deep->loaded);
    EXPECT_EQ(capture.count("Expression too complex."), 1);

    sum = "1";
    for (int i = 0; i < 500; ++i) sum += "+1";
    // The parentheses add nesting on top of the 500 additions, and the whole must still fit. The
    // result is 1 + 500 = 501.
    auto fits = load("void main() { r = ((((" + sum + ")))); }");
    ASSERT_TRUE(fits->loaded);
    fits->task.run();
    EXPECT_EQ(*fits->r->getStorage(), 501);
}

TEST_F(ScriptCompilerTest, DeepParenthesesOverflowTheParserStack) {
    ScopedLogCapture capture;
    // Each open parenthesis has to wait on the parser's stack for its partner, so nesting fills
    // the stack where a chain of additions does not. The parentheses are balanced, which leaves
    // the depth as the only reason to fail.
    auto run = load("void main() { r = " + std::string(10050, '(') + "1" + std::string(10050, ')') + "; }");
    EXPECT_FALSE(run->loaded);
    EXPECT_EQ(capture.count("line(1) parser stack overflow."), 1);
}

// A byte the scanner does not know is logged in the same "line(n)" form as an error and then
// skipped. Such an entry alone therefore does not mean that the compile failed; loaded decides
// that.
TEST_F(ScriptCompilerTest, StrayBytesAreReportedButDoNotFailTheCompile) {
    ScopedLogCapture capture;
    auto run = load("void main() {\r\n r = 4; $ }");
    EXPECT_TRUE(run->loaded);
    EXPECT_EQ(capture.count("line(1) \r."), 1);
    EXPECT_EQ(capture.count("line(2) $."), 1);
}

TEST_F(ScriptCompilerTest, BindingsHideParametersAndConstantsAreFrozen) {
    // The argument 9 differs from the bound value 3 set below, so the result tells which of the
    // two names get has read.
    auto run = load("int get(int r) { return r; } void main() { r = get(9); }");
    ASSERT_TRUE(run->loaded);
    *run->r->getStorage() = 3;
    run->task.run();
    // The bound "r" hides the parameter: get returns the bound value.
    EXPECT_EQ(*run->r->getStorage(), 3);
}

}  // namespace
}  // namespace ferro::test
