// luabind::object: indexing, iteration, calls, casts and protected operations.
#include "LuaFixture.h"

#include <map>

namespace {

using ferro::test::LuaFixture;
using namespace luabind;

// Adds nothing to the fixture; the separate type gives these tests their own suite name.
class ObjectTest : public LuaFixture {};

TEST_F(ObjectTest, IndexingAndAssignment) {
    ASSERT_EQ(run("config = { size = 3, name = 'box', nested = { deep = true } }"), "");
    object g = globals(L);
    EXPECT_EQ(type(g["config"]), LUA_TTABLE);
    EXPECT_EQ(object_cast<int>(g["config"]["size"]), 3);
    EXPECT_EQ(object_cast<std::string>(g["config"]["name"]), "box");
    EXPECT_TRUE(object_cast<bool>(g["config"]["nested"]["deep"]));
    // A missing key reads as nil and is not an error, as in plain Lua.
    EXPECT_EQ(type(g["config"]["missing"]), LUA_TNIL);

    g["config"]["size"] = 10;
    g["config"]["label"] = "lbl";
    // Both sides are index expressions. The value has to be read from config and stored under
    // "copy", not merely rebind one expression to the other.
    g["copy"] = g["config"]["name"];
    EXPECT_EQ(eval<int>("config.size"), 10);
    EXPECT_EQ(eval<std::string>("config.label"), "lbl");
    EXPECT_EQ(eval<std::string>("copy"), "box");

    object t = newtable(L);
    t[1] = 1.5;
    t["x"] = std::string("s");
    g["made"] = t;
    EXPECT_EQ(eval<double>("made[1]"), 1.5);
    EXPECT_EQ(eval<std::string>("made.x"), "s");
    // Objects and index expressions must not leave values behind on the stack, even while g and t
    // are still alive.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectTest, MetamethodsRunProtected) {
    ASSERT_EQ(run("trap = setmetatable({}, { __index = function() error('no read') end,"
                  "                          __newindex = function() error('no write') end })"),
              "");
    object trap = globals(L)["trap"];
    try {
        object value = trap["x"];
        FAIL() << "no error";
    } catch (const luabind::error& e) {
        EXPECT_NE(std::string(e.what()).find("no read"), std::string::npos);
        // The error value stays on top of the stack for the caller to report.
        EXPECT_NE(std::string(lua_tostring(L, -1)).find("no read"), std::string::npos);
        lua_settop(L, 0);
    }
    // Assignment has to go through __newindex in protected mode, so the script's error arrives as
    // a C++ exception instead of a jump past this frame.
    EXPECT_THROW(trap["x"] = 1, luabind::error);
    lua_settop(L, 0);
    auto readFromNil = [&] { return object(object(globals(L)["nothing"])["x"]); };
    EXPECT_THROW(readFromNil(), luabind::error);  // indexing nil
    lua_settop(L, 0);
}

TEST_F(ObjectTest, IterationVisitsEveryEntry) {
    ASSERT_EQ(run("t = { 10, 20, a = 'x', b = 'y' }"), "");
    // Lua does not define the order in which a table is traversed, so the entries are collected in
    // a sorted map before comparing.
    std::map<std::string, std::string> seen;
    object t = globals(L)["t"];
    // A default-constructed iterator marks the end.
    for (iterator i(t), end; i != end; ++i) {
        object key = i.key();
        // The type is checked first because a strict cast to std::string would refuse the number
        // keys 1 and 2.
        std::string k = type(key) == LUA_TNUMBER ? std::to_string(object_cast<int>(key)) : object_cast<std::string>(key);
        std::string v = type(i.value()) == LUA_TNUMBER ? std::to_string(object_cast<int>(*i))
                                                       : object_cast<std::string>(*i);
        seen[k] = v;
    }
    EXPECT_EQ(seen, (std::map<std::string, std::string>{{"1", "10"}, {"2", "20"}, {"a", "x"}, {"b", "y"}}));

    // Assigning through the iterator changes existing entries.
    for (iterator i(t), end; i != end; ++i) *i = 0;
    // All four entries now hold 0, including a and b, which were strings. Lua allows existing
    // fields to be changed during a traversal, but not new ones to be added.
    EXPECT_EQ(eval<int>("t[1] + t[2] + t.a + t.b"), 0);

    // An iterator over an empty table starts out equal to the end.
    EXPECT_TRUE(iterator(newtable(L)) == iterator());
    EXPECT_TRUE(iterator(object(L, 5)) == iterator());  // not a table: nothing to visit
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectTest, CallsAndResults) {
    ASSERT_EQ(run("function add(a, b) return a + b end "
                  "function greet(name) return 'hi ' .. name end "
                  "function fail(msg) error(msg, 0) end "
                  "function nothing() end "
                  "obj = { n = 4 } function obj:twice(k) return self.n * 2 * k end"),
              "");
    EXPECT_EQ(call_function<int>(L, "add", 2, 3), 5);
    EXPECT_EQ(call_function<std::string>(L, "greet", "you"), "hi you");
    EXPECT_EQ(object_cast<int>(globals(L)["add"](1, 1)), 2);
    // The object itself is passed as self, so the result is 4 * 2 * 3 = 24.
    EXPECT_EQ(call_member<int>(globals(L)["obj"], "twice", 3), 24);
    call_function<void>(L, "nothing");

    try {
        call_function<void>(L, "fail", "broken");
        FAIL() << "no error";
    } catch (const luabind::error& e) {
        // The script raises with level 0, which adds no position, so the text can be compared
        // exactly.
        EXPECT_STREQ(e.what(), "broken");
        EXPECT_EQ(e.state(), L);
        EXPECT_STREQ(lua_tostring(L, -1), "broken");
        lua_settop(L, 0);
    }

    // A wrong result type is a cast failure, reported like a Lua error.
    try {
        // The function returns no value at all, which counts as nil when an int is wanted.
        call_function<int>(L, "nothing");
        FAIL() << "no error";
    } catch (const luabind::cast_failed& e) {
        EXPECT_NE(std::string(e.what()).find("cannot convert nil to number"), std::string::npos) << e.what();
        EXPECT_STREQ(lua_tostring(L, -1), e.what());
        lua_settop(L, 0);
    }
    // The name resolves to nil, and calling nil is an ordinary Lua error.
    EXPECT_THROW(call_function<void>(L, "undefined_function"), luabind::error);
    lua_settop(L, 0);
}

// Lua's own conversions would turn '12' into a number and 12 into a string. These casts go by the
// actual type, so each value converts to one kind at most. The nothrow form reports a mismatch as
// an empty result and leaves the stack alone.
TEST_F(ObjectTest, CastsAreStrict) {
    struct Case {
        const char* value;
        bool asBool, asNumber, asString;
    };
    const Case cases[] = {
        {"nil", false, false, false},
        {"true", true, false, false},
        {"false", true, false, false},
        {"12", false, true, false},
        {"'12'", false, false, true},
        {"{}", false, false, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("v = ") + c.value), "");
        object v = globals(L)["v"];
        EXPECT_EQ(object_cast_nothrow<bool>(v).has_value(), c.asBool) << c.value;
        EXPECT_EQ(object_cast_nothrow<int>(v).has_value(), c.asNumber) << c.value;
        EXPECT_EQ(object_cast_nothrow<std::string>(v).has_value(), c.asString) << c.value;
        EXPECT_EQ(lua_gettop(L), 0);
    }
    // A nil never converts to a boolean.
    EXPECT_THROW(object_cast<bool>(globals(L)["undefined"]), luabind::cast_failed);
    EXPECT_EQ(lua_gettop(L), 0);
    // An object without any Lua state must fail in the same way instead of reaching for a null
    // state.
    EXPECT_THROW(object_cast<int>(object()), luabind::cast_failed);
}

// Out-of-range values keep their low bits: 4294967295 is 2^32 - 1 and becomes -1 as int, and 257
// becomes 1 in eight bits. Fractions are cut toward zero and NaN gives 0. A number far too large
// for 64 bits ends up with all bits set, which is -1 as long long.
TEST_F(ObjectTest, IntegerConversionsWrapLikeC) {
    EXPECT_EQ(eval<int>("4294967295"), -1);
    EXPECT_EQ(eval<unsigned>("4294967295"), 4294967295u);
    EXPECT_EQ(eval<unsigned>("-1"), 4294967295u);
    EXPECT_EQ(eval<int>("2.9"), 2);
    EXPECT_EQ(eval<int>("0/0"), 0);
    EXPECT_EQ(eval<long long>("1e300"), static_cast<long long>(ULLONG_MAX));
    EXPECT_EQ(eval<unsigned char>("257"), 1);
}

TEST_F(ObjectTest, ValidityTruthAndComparison) {
    // An object that refers to nothing and one that holds nil both test false and both report
    // LUA_TNIL. is_valid is what tells them apart.
    object invalid;
    EXPECT_FALSE(invalid.is_valid());
    EXPECT_FALSE(invalid);
    EXPECT_EQ(type(invalid), LUA_TNIL);

    object nil = globals(L)["undefined"];
    EXPECT_TRUE(nil.is_valid());
    EXPECT_FALSE(nil);
    EXPECT_FALSE(object(L, false));
    EXPECT_TRUE(object(L, 0));  // 0 is true in Lua

    // The two sides are separate objects, so equality has to compare the Lua values and not the
    // references.
    EXPECT_TRUE(object(L, 3) == object(L, 3));
    EXPECT_TRUE(object(L, "a") != object(L, "b"));
    EXPECT_TRUE(object(L, 1) < object(L, 2));
    EXPECT_TRUE(object(L, 2) <= object(L, 2));
    EXPECT_THROW((void)(object(L, 1) < object(L, "x")), luabind::error);  // Lua's compare error
    lua_settop(L, 0);

    object a(L, 5), b;
    b = a;
    EXPECT_TRUE(a == b);
    object c(std::move(b));
    // Moving hands the reference over and leaves the source empty; the copy in a is unaffected.
    EXPECT_FALSE(b.is_valid());
    EXPECT_EQ(object_cast<int>(c), 5);
}

TEST_F(ObjectTest, MetatablesAndRawAccess) {
    ASSERT_EQ(run("t = setmetatable({}, { __index = function() return 'meta' end })"), "");
    object t = globals(L)["t"];
    EXPECT_EQ(object_cast<std::string>(t["k"]), "meta");
    // The raw read bypasses __index, so the absent key is nil where the indexed read gave 'meta'.
    EXPECT_EQ(type(rawget(t, object(L, "k"))), LUA_TNIL);
    rawset(t, object(L, "k"), object(L, 1));
    // Once the key exists, __index is no longer consulted and even the ordinary read returns 1.
    EXPECT_EQ(object_cast<int>(gettable(t, object(L, "k"))), 1);
    settable(t, object(L, "j"), object(L, 2));
    EXPECT_EQ(eval<int>("rawget(t, 'j')"), 2);

    object mt = getmetatable(t);
    EXPECT_EQ(type(mt), LUA_TTABLE);
    // An empty object stands for nil here and removes the metatable.
    setmetatable(t, object());
    EXPECT_EQ(type(getmetatable(t)), LUA_TNIL);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectTest, ObjectsFromCoroutinesOutliveThem) {
    // A function stored while running inside a coroutine must stay callable
    // after that coroutine is gone.
    object stored;
    // The binding captures stored by reference, so keep may be called only while this test body is
    // running. stored is also destroyed before the fixture closes the state, which lets it release
    // its reference in time.
    module(L)[def("keep", [&stored](object fn) { stored = fn; })];
    ASSERT_EQ(run("local co = coroutine.create(function() keep(function(x) return x * 3 end) end) "
                  "coroutine.resume(co) co = nil collectgarbage() collectgarbage()"),
              "");
    ASSERT_TRUE(stored.is_valid());
    EXPECT_EQ(call_function<int>(stored, 7), 21);
    // The object must belong to the main state. A pointer to the coroutine's own state would
    // dangle after the collection.
    EXPECT_EQ(stored.interpreter(), L);
}

TEST_F(ObjectTest, NamespacesAndModules) {
    // The module name becomes a global table, and the nested namespace a table inside it.
    module(L, "game")[(
        def("twice", [](int x) { return 2 * x; }),
        namespace_("inner")[def("name", [] { return std::string("inner"); })]
    )];
    EXPECT_EQ(eval<int>("game.twice(4)"), 8);
    EXPECT_EQ(eval<std::string>("game.inner.name()"), "inner");
    // A second module call adds to the existing namespace.
    module(L, "game")[def("three", [] { return 3; })];
    EXPECT_EQ(eval<int>("game.three() + game.twice(1)"), 5);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ObjectTest, StateParameterAndOverloadsOfFreeFunctions) {
    std::string log;
    module(L)[(
        def("LogDebug", [&log](const char* text) { log += text; }),
        def("LogDebug", [&log](const char* text, int id) { log += std::string(text) + "#" + std::to_string(id); }),
        def("top", [](lua_State* state, int x) { return lua_gettop(state) + x; })
    )];
    EXPECT_EQ(run("LogDebug('a') LogDebug('b', 2)"), "");
    EXPECT_EQ(log, "ab#2");
    // The state parameter is filled in by the binding and takes no script argument. One argument
    // is on the stack, so the result is 1 + 10 = 11, and the signature in the error below lists a
    // single number.
    EXPECT_EQ(eval<int>("top(10)"), 11);
    int calls = 0;
    module(L)[def("counter", [calls]() mutable { return ++calls; })];
    // The mutable lambda keeps its own copy of calls between invocations, so two calls give 1 and
    // 2.
    EXPECT_EQ(eval<int>("counter() + counter()"), 1 + 2);
    EXPECT_NE(run("top()").find("number top(number)"), std::string::npos);
}

// Looks the handler up by name each time and leaves it on the stack for the protected call to use.
int push_reporter(lua_State* L) {
    lua_getglobal(L, "reporter");
    return 1;
}

TEST_F(ObjectTest, MessageHandlerRunsBeforeUnwinding) {
    // Level 1 inside the handler is reporter itself and level 2 is the function that raised, here
    // the built-in error. That frame can be seen only if the handler runs before the stack
    // unwinds.
    ASSERT_EQ(run("function reporter(msg) where = debug.getinfo(2, 'n').name return 'reported: ' .. msg end "
                  "function inner() error('deep', 0) end "
                  "trap = setmetatable({}, { __index = function() error('meta', 0) end })"),
              "");
    set_pcall_callback(&push_reporter);
    std::string callMessage, indexMessage;
    try {
        call_function<void>(L, "inner");
    } catch (const luabind::error& e) {
        callMessage = e.what();
    }
    try {
        object value = globals(L)["trap"]["x"];
    } catch (const luabind::error& e) {
        indexMessage = e.what();
    }
    // The callback is set without naming a state, so it is cleared before anything else runs. Both
    // caught errors also left their values on the stack, which the next line drops.
    set_pcall_callback(nullptr);
    lua_settop(L, 0);
    EXPECT_EQ(callMessage, "reported: deep");
    EXPECT_EQ(indexMessage, "reported: meta");
    // The handler saw the failing function still on the stack.
    EXPECT_EQ(eval<std::string>("where"), "error");
    EXPECT_EQ(call_function<int>(L, "select", 2, 5, 6), 6);  // no handler left behind on success
    EXPECT_EQ(lua_gettop(L), 0);
}

struct Dialog {
    object onEvent;  // a stored Lua handler; nil when none is set
    // An unset object and one holding nil both test false, so either gives -1 without a call into
    // Lua.
    int fire(int code) const { return onEvent ? call_function<int>(onEvent, code) : -1; }
    static int version() { return 5; }
};

TEST_F(ObjectTest, StoredHandlersAndClassFunctions) {
    module(L)[class_<Dialog>("Dialog")
                  .def(constructor<>())
                  .def_readwrite("onEvent", &Dialog::onEvent)
                  .def("fire", &Dialog::fire)
                  .def("version", &Dialog::version)];
    EXPECT_EQ(eval<int>("Dialog():fire(1)"), -1);
    EXPECT_EQ(run("d = Dialog(); d.onEvent = function(code) return code * 10 end"), "");
    EXPECT_EQ(eval<int>("d:fire(4)"), 40);
    EXPECT_EQ(eval<bool>("type(d.onEvent) == 'function'"), true);
    EXPECT_EQ(run("d.onEvent = nil"), "");
    // Assigning nil from a script stores a nil object, which must behave like a Dialog that never
    // had a handler.
    EXPECT_EQ(eval<int>("d:fire(4)"), -1);
    // Functions without the object are called on the class table.
    EXPECT_EQ(eval<int>("Dialog.version()"), 5);

    // A handler that fails inside a call made from Lua comes back as a Lua error.
    EXPECT_EQ(run("d.onEvent = function() error('handler broke', 0) end"), "");
    // The failure passes through two layers: call_function throws inside fire, and the binding
    // turns the exception back into a Lua error for pcall. pcall returns false and the message,
    // and select(2, ...) picks the message.
    EXPECT_EQ(eval<std::string>("select(2, pcall(d.fire, d, 1))"), "handler broke");
    // Collecting the Dialog here destroys its stored handler while the state is still open.
    EXPECT_EQ(run("d = nil collectgarbage()"), "");
}

}  // namespace
