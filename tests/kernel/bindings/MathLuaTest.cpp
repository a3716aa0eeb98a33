// The math classes as scripts see them.
#include <gtest/gtest.h>

#include <string>

#include "kernel/LogCapture.h"
#include "kernel/bindings/MathLua.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/math/BaseMatrix.h"

using namespace vexel::kernel;

namespace {

// Sends a batch of checks to Lua as one chunk and gets back the names of those that failed, so an
// empty string means the whole batch held.
class MathLuaTest : public ::testing::Test {
protected:
    // Registration runs once before the first test of the suite, because the chunks look up class
    // names such as Matrix44f as globals.
    static void SetUpTestSuite() { registerMathLua(); }

    // Runs a chunk that sets `failed` to a list of the checks that did not hold.
    static std::string failures(const std::string& checks) {
        LuaManager& lua = *l3Kernel_GetLuaManager();
        // The checks are placed between a prologue and an epilogue in the same chunk, so they can
        // use the local check(). Only result is global, since it has to outlive the chunk to be
        // read from C++.
        const std::string text = "local failed = {} local function check(name, ok) if not ok then "
                                 "failed[#failed + 1] = name end end " +
                                 checks + " result = table.concat(failed, ' ')";
        // Returning here keeps a result left by an earlier chunk from being read as this one's.
        // The marker text is not empty, so the comparison in the test fails.
        if (!lua.DoString(text.c_str())) return "<chunk failed>";
        lua_State* L = lua.state();
        lua_getglobal(L, "result");
        // The text is copied before the pop, because Lua may free the string once it leaves the
        // stack.
        std::string out = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "<no result>";
        lua_pop(L, 1);
        return out;
    }
};

}  // namespace

// Indices are zero-based, row first, so the translation lands in column 3. The rotation axis has
// length 2, yet a quarter turn still gives 1 at (1, 0) and -1 at (0, 1): the axis length must not
// scale the result. The look-at matrix holds 5, not -5, at (2, 3), so it carries the eye position
// itself.
TEST_F(MathLuaTest, MatricesConstructAndChange) {
    EXPECT_EQ(failures(R"(
        local m = Matrix44f()
        check('identity', m:get(0, 0) == 1 and m:get(1, 0) == 0 and m:get(3, 3) == 1)
        m:MakeTranslation(1, 2, 3)
        check('translation column', m:get(0, 3) == 1 and m:get(1, 3) == 2 and m:get(2, 3) == 3)
        local c = Matrix44f(m)
        m:Zero()
        check('copy owns its value', c:get(2, 3) == 3 and m:get(2, 3) == 0 and m:get(0, 0) == 0)
        m:Assign(c)
        check('assign', m:get(1, 3) == 2)
        m:set(3, 0, 5)
        check('set row 3 column 0', m:get(3, 0) == 5)
        m:MakeRotation(math.pi / 2, 0, 0, 2)
        check('rotation', math.abs(m:get(1, 0) - 1) < 1e-6 and math.abs(m:get(0, 1) + 1) < 1e-6)
        m:MakeLookAt(0, 0, 5, 0, 0, 0, 0, 1, 0)
        check('look-at', m:get(2, 2) == 1 and m:get(2, 3) == 5 and m:get(0, 0) == 1)
        local r = Matrix33f()
        check('3x3 identity', r:get(2, 2) == 1 and r:get(0, 2) == 0)
        r:MakeRotation(math.pi / 2, 0, 0, 1)
        check('3x3 rotation', math.abs(r:get(1, 0) - 1) < 1e-6)
        local r2 = Matrix33f(r) r:Zero() r2:set(0, 0, 7)
        check('3x3 copy', r2:get(0, 0) == 7 and r:get(1, 0) == 0)
        r:Assign(r2)
        check('3x3 assign', r:get(0, 0) == 7)
    )"),
              "");
}

// Normalize returns the old length: (3, 4, 0) gives 5 and leaves x at 3 / 5 = 0.6. Cross, Add, Mul
// and Rotate write into the receiver, so (1, 2, 3) plus (1, 1, 1) times 2 becomes (4, 6, 8).
// Default float vectors have x = 1, not 0, and integer vectors cut 7.9 down to 7.
TEST_F(MathLuaTest, VectorsConstructAndChange) {
    EXPECT_EQ(failures(R"(
        local v = Vector3f()
        check('default x', v.x == 1)
        v = Vector3f(3, 4, 0)
        check('components', v.x == 3 and v.y == 4 and v.z == 0 and v:get(1) == 4)
        check('normalize', v:Normalize() == 5 and math.abs(v.x - 0.6) < 1e-6)
        local a = Vector3f(1, 0, 0)
        a:Cross(Vector3f(0, 1, 0))
        check('cross in place', a.x == 0 and a.y == 0 and a.z == 1)
        check('dot', Vector3f(1, 2, 3):Dot(Vector3f(4, 5, 6)) == 32)
        local b = Vector3f(1, 2, 3) b:Add(Vector3f(1, 1, 1)) b:Mul(2)
        check('add mul', b.x == 4 and b.y == 6 and b.z == 8)
        local r = Vector3f(1, 0, 0) r:Rotate(Vector3f(0, 0, 1), math.pi / 2)
        check('rotate', math.abs(r.x) < 1e-6 and math.abs(r.y - 1) < 1e-6)
        b.y = 10 b:set(2, 11)
        check('properties', b:get(1) == 10 and b.z == 11)
        local c = Vector3f(b) b:Zero()
        check('copy', c.y == 10 and b.y == 0)
        b:Assign(c)
        check('assign', b.z == 11)
        local w = Vector4f(1, 2, 3, 4)
        check('vec4', w.w == 4 and w:get(3) == 4 and Vector4f(w).z == 3 and Vector4f().x == 1)
        local i = Vector3i(1, 2, 3) i.x = 7.9
        check('int vector', i.x == 7 and i:get(2) == 3 and Vector4i(5, 6, 7, 8).w == 8)
        local j = Vector4i(i.x, 0, 0, 0) j:Zero()
        check('int zero', j.x == 0 and Vector3i(i).y == 2)
    )"),
              "");
}

// Index 3 of a Vector3f, row 4 of a Matrix44f and column 3 of a Matrix33f are the first values
// past the end. A bad call must raise an error that pcall can catch with a string message. The
// wrong-receiver case calls Dot with a dot instead of a colon, to pass a matrix as self.
TEST_F(MathLuaTest, WrongTypesAndIndicesAreLuaErrors) {
    ferro::test::ScopedLogCapture log;
    EXPECT_EQ(failures(R"(
        local function fails(f) local ok, message = pcall(f) return not ok and type(message) == 'string' end
        local v = Vector3f(1, 2, 3)
        check('index high', fails(function() return v:get(3) end))
        check('index negative', fails(function() v:set(-1, 1) end))
        check('matrix index', fails(function() return Matrix44f():get(4, 0) end))
        check('matrix column', fails(function() Matrix33f():set(0, 3, 1) end))
        check('vector for matrix', fails(function() Matrix44f():Assign(v) end))
        check('string argument', fails(function() v:Mul('x') end))
        check('missing argument', fails(function() v:Dot() end))
        check('constructor', fails(function() return Vector3f(1, 2) end))
        check('wrong receiver', fails(function() return Vector3f.Dot(Matrix44f(), v) end))
    )"),
              "");
}
