// Scripts compiled from text that call the built-ins and read their
// constants, the way engine script files use them.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "kernel/server/KernelServer.h"
#include "script/ScriptNodes.h"
#include "script/ScriptTask.h"
#include "tests/kernel/LogCapture.h"
#include "tests/script/BuiltinTestSupport.h"

namespace ferro::test {
namespace {

using namespace vexel::kernel;

// Compiles script text and runs it as a task on an initialized kernel. Results come back through
// the bound variables, which belong to the fixture and keep their values from one run to the next
// within a test.
class BuiltinScripts : public ::testing::Test {
protected:
    void SetUp() override {
        ensureBuiltins();
        ASSERT_TRUE(l3Kernel_GetServer()->isInitialized());
    }
    void TearDown() override {
        l3Kernel_Finalize();
        // Each call must pop what it pushed; an entry left behind by a script shows up here.
        EXPECT_EQ(expStackSize(), 0u);
    }

    // Compiles with "r" (int), "f" (float) and "s" (string) bound, then runs.
    bool run(const std::string& text) {
        // Replaces the task of the run before, so one test can run several scripts. The variables
        // are bound before LoadScript because the text uses them without declaring them.
        task = std::make_unique<ScriptTask>();
        task->BindVariable("r", r.get());
        task->BindVariable("f", f.get());
        task->BindVariable("s", s.get());
        // On a failed compile main does not run, and the variables keep their earlier values.
        if (!task->LoadScript(text.c_str())) return false;
        task->run();
        return true;
    }

    NodeRef<ExpLValue<int32_t>> r{new ExpLValue<int32_t>()};
    NodeRef<ExpLValue<float>> f{new ExpLValue<float>()};
    NodeRef<ExpLValue<std::string>> s{new ExpLValue<std::string>()};
    std::unique_ptr<ScriptTask> task;
};

TEST_F(BuiltinScripts, ProgramsCallTheBuiltins) {
    struct Case {
        const char* text;
        int32_t r;
    };
    // Most expected numbers fold several results into one. 13 is 7 + 2 + 4, and 50 is the length 5
    // times 10. 12 is 1 * 10 + 2: the first translation stays 1, the other is scaled by 2. 10050
    // is the halfway value 5 times 10 plus the clamped 10 times 1000. 30 is 5 + 10 + 15, since
    // time 150 loops round to 50, halfway between the keys. 11 is 1 * 10 + 1 + 0.
    const Case cases[] = {
        {"void main() { _srand(1); _rand(); r = _rand(); }", 18467},
        {"void main() { r = _absi(-7) + int(_floor(2.5)) + int(_sqrt(16)); }", 13},
        {"void main() { r = _RAND_MAX + _LOOP_IDENTITY + L3_VFS_ZIP + FALSE; }", 32767 + 2 + 3},
        {"void main() { vec3 v = [3, 4, 0]; r = int(_v3_getlength(v) * 10); }", 50},
        {"void main() { mat44 m = _mat44_posttranslate(_mat44_scale(2, 2, 2), 1, 0, 0);"
         " mat44 n = _mat44_pretranslate(_mat44_scale(2, 2, 2), 1, 0, 0); r = int(m[0, 3] * 10 + n[0, 3]); }",
         12},
        {"void main() { int h = _dvf_create(); int t[] = [0, 1000]; float v[] = [0.0, 10.0];"
         " _dvf_init(h, _INTERP_LINEAR, _LOOP_CLAMPED, t, v); r = int(_dvf_eval(h, 500) * 10)"
         " + int(_dvf_eval(h, 5000)) * 1000; _dvf_free(h); }",
         10050},
        {"void main() { int h = _dv3f_create(); int t[] = [0, 100]; vec3 v[2];"
         " vec3 a = [0, 0, 0]; vec3 b = [10, 20, 30]; v[0] = a; v[1] = b;"
         " _dv3f_init(h, _INTERP_LINEAR, _LOOP_LOOPED, t, v); vec3 x = _dv3f_eval(h, 150);"
         " r = int(x[0] + x[1] + x[2]); _dv3f_free(h); }",
         30},
        {"void main() { r = _isabsolute(\"/a\") * 10 + _isdir(\"/tmp\") + _fileexists(\"/none\"); }", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScopedLogCapture log;
        ASSERT_TRUE(run(c.text));
        EXPECT_EQ(*r->getStorage(), c.r);
    }
}

TEST_F(BuiltinScripts, TextAndFloatResults) {
    ASSERT_TRUE(run("void main() { s = _mergepath(_tempdir(), \"/b\"); f = _PI; }"));
    EXPECT_EQ(*s->getStorage(), "/tmp/b");
    // Compared by its bits: the constant must be the float nearest to pi, not just a close one.
    EXPECT_EQ(std::bit_cast<uint32_t>(*f->getStorage()), 0x40490FDBu);

    ScopedLogCapture log;
    ASSERT_TRUE(run("void main() { _outputln(\"100%s done\"); _assert(0); }"));
    // The "%s" arrives as written, so the script's text is not used as a format.
    EXPECT_EQ(log.count("100%s done\n"), 1);
}

TEST_F(BuiltinScripts, WrongCallsDoNotCompile) {
    ScopedLogCapture log;
    EXPECT_FALSE(run("void main() { r = _rand(1); }"));
    EXPECT_EQ(log.count("Argument count mismatch"), 1);
    // A string is not converted to an int parameter, so this call already fails while compiling.
    EXPECT_FALSE(run("void main() { r = _absi(\"x\"); }"));
    EXPECT_FALSE(run("void main() { r = _Rand(); }"));  // names are matched exactly
}

}  // namespace
}  // namespace ferro::test
