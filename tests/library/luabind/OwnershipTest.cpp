// Who deletes bound objects, metamethods, and native exceptions seen by Lua.
#include "LuaFixture.h"

#include <stdexcept>

namespace {

using ferro::test::LuaFixture;
using namespace luabind;

// Counts its live instances: each constructor, the copy constructor included, adds one and the
// destructor takes one away. The declared copy constructor also means there is no implicit move,
// so a moved object is counted as a copy. Tests compare alive with a value read beforehand instead
// of expecting an absolute number.
struct Tracked {
    static inline int alive = 0;
    Tracked() { ++alive; }
    explicit Tracked(int v) : value(v) { ++alive; }
    Tracked(const Tracked& other) : value(other.value) { ++alive; }
    // Virtual because make_child_owned hands out a TrackedChild as a Tracked*; deleting it through
    // the base pointer is undefined without this.
    virtual ~Tracked() { --alive; }
    int value = 0;
};

struct TrackedChild : Tracked {
    using Tracked::Tracked;
};

// Keeps alive at 1 or more for the whole run, which is why the tests start from a baseline.
Tracked g_static(42);
// Set by take, which does not delete an earlier pointer. Whoever calls take must delete the
// object, and the fixture's constructor resets the pointer so that no test sees one left by
// another.
Tracked* g_adopted = nullptr;

// Bound twice below, as make_owned with adopt(result) and as make_plain without it, so the two
// names differ in ownership policy alone.
Tracked* make_owned(int v) { return new Tracked(v); }
Tracked* make_child_owned(int v) { return new TrackedChild(v); }
Tracked* borrow() { return &g_static; }
void take(Tracked* t) { g_adopted = t; }
std::unique_ptr<Tracked> make_unique_tracked(int v) { return std::make_unique<Tracked>(v); }
std::shared_ptr<Tracked> make_shared_tracked(int v) { return std::make_shared<Tracked>(v); }

struct Handle {
    void* target = nullptr;
};
// Compares the targets and not the Handle objects, so two separate copies with the same target are
// equal.
bool handle_eq(const Handle& a, const Handle& b) { return a.target == b.target; }
std::string handle_text(const Handle& h) { return h.target ? "handle" : "empty"; }

// Counts destructions, to show that a native frame was unwound. The counter is shared between
// tests, so a test sets it to 0 before using it.
struct Guard {
    static inline int destroyed = 0;
    ~Guard() { ++destroyed; }
};

class OwnershipTest : public LuaFixture {
protected:
    // gtest builds a new fixture object for each test, so these registrations run each time. The
    // inner parentheses make the comma-separated list a single expression, which is what
    // operator[] takes.
    OwnershipTest() {
        g_adopted = nullptr;
        module(L)[(
            class_<Tracked>("Tracked")
                .def(constructor<int>())
                .def_readwrite("value", &Tracked::value),
            class_<TrackedChild, Tracked>("TrackedChild"),
            def("make_owned", &make_owned, adopt(result)),
            def("make_child_owned", &make_child_owned, adopt(result)),
            def("make_plain", &make_owned),
            def("borrow", &borrow),
            def("take", &take, adopt(_1)),
            def("make_unique_tracked", &make_unique_tracked),
            def("make_shared_tracked", &make_shared_tracked),
            class_<Handle>("Handle")
                .def(constructor<>())
                .def("__eq", &handle_eq)
                .def("__tostring", &handle_text),
            class_<Guard>("Guard")
        )];
    }
};

TEST_F(OwnershipTest, LuaDeletesWhatItOwns) {
    // Both counts are relative to base, so 1 means the object in the row exists and 0 that it is
    // gone or was there before.
    struct Case {
        const char* make;
        int aliveWhileHeld;
        int aliveAfterCollect;
    };
    // g_static is alive throughout and not counted here.
    const int base = Tracked::alive;
    const Case cases[] = {
        {"Tracked(1)", 1, 0},                // constructed by Lua
        {"make_owned(2)", 1, 0},             // adopt(result)
        {"make_child_owned(3)", 1, 0},       // adopted, deleted as its dynamic type
        {"make_unique_tracked(4)", 1, 0},    // unique_ptr hands over ownership
        {"make_shared_tracked(5)", 1, 0},    // shared owner released on collection
        {"borrow()", 0, 0},                  // native object: never deleted by Lua
    };
    for (const Case& c : cases) {
        // Builds a chunk such as "held = make_owned(2)". run returns the error text, and an empty
        // string means success.
        ASSERT_EQ(run(std::string("held = ") + c.make), "") << c.make;
        EXPECT_EQ(Tracked::alive - base, c.aliveWhileHeld) << c.make;
        // The second collection picks up what the first one's finalizers let go of, so the count
        // below does not depend on a single cycle being enough.
        ASSERT_EQ(run("held = nil collectgarbage() collectgarbage()"), "");
        EXPECT_EQ(Tracked::alive - base, c.aliveAfterCollect) << c.make;
    }
    // The borrowed object must come through the collection untouched.
    EXPECT_EQ(g_static.value, 42);
}

TEST_F(OwnershipTest, NonAdoptedPointersStayWithNativeCode) {
    // make_plain returns a new object without adopt: Lua must not delete it.
    const int before = Tracked::alive;
    ASSERT_EQ(run("p = make_plain(9)"), "");
    // Fetch the pointer while the global still holds it; after p = nil the test would have no way
    // to reach the object and delete it.
    Tracked* p = object_cast<Tracked*>(globals(L)["p"]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->value, 9);
    ASSERT_EQ(run("p = nil collectgarbage() collectgarbage()"), "");
    // The count is still one up after the collection, so the object survived and the delete below
    // is the first one.
    EXPECT_EQ(Tracked::alive, before + 1);
    delete p;
}

TEST_F(OwnershipTest, AdoptedArgumentPassesToNativeCode) {
    const int before = Tracked::alive;
    // Lua owns the new object until take adopts it. Dropping t and collecting must then leave it
    // alone, or g_adopted would dangle.
    ASSERT_EQ(run("t = Tracked(5) take(t) t = nil collectgarbage() collectgarbage()"), "");
    ASSERT_NE(g_adopted, nullptr);
    EXPECT_EQ(g_adopted->value, 5);
    EXPECT_EQ(Tracked::alive, before + 1);
    delete g_adopted;
}

TEST_F(OwnershipTest, ObjectsPassedFromNativeCode) {
    // The count plays no part here; values and addresses tell a copy from a reference. The copy is
    // made at 6 and must stay there when local becomes 7.
    Tracked local(6);
    // By value: Lua gets its own copy.
    globals(L)["copy"] = local;
    local.value = 7;
    EXPECT_EQ(eval<int>("copy.value"), 6);
    // By pointer or std::ref: Lua refers to the native object.
    globals(L)["ref"] = &local;
    globals(L)["ref2"] = std::ref(local);
    ASSERT_EQ(run("ref.value = 11"), "");
    EXPECT_EQ(local.value, 11);
    EXPECT_EQ(eval<int>("ref2.value"), 11);
    // Compares addresses, since equal values alone would not show that ref is the same object.
    EXPECT_EQ(&object_cast<Tracked&>(globals(L)["ref"]), &local);
    // Lua fills the missing values with nil, so this clears all three globals. It has to run
    // before local leaves scope, as ref and ref2 refer to this stack frame.
    ASSERT_EQ(run("copy, ref, ref2 = nil collectgarbage()"), "");
}

TEST_F(OwnershipTest, UnregisteredClassesAreErrorsNotCrashes) {
    struct Unknown {};
    module(L)[def("unknown", [] { return Unknown(); })];
    // From a script the failure comes back as error text, while the same conversion started from
    // C++ below throws luabind::error.
    EXPECT_NE(run("unknown()").find("Trying to use unregistered class"), std::string::npos);
    EXPECT_THROW(globals(L)["u"] = Unknown(), luabind::error);
    // Neither failure may leave values on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(OwnershipTest, EqualityAndTextMetamethods) {
    // a and b become separate objects in Lua. Lua consults __eq just when two operands are not
    // already the same object, so a == b is true through handle_eq.
    Handle a{&g_static}, b{&g_static}, c{nullptr};
    globals(L)["a"] = a;
    globals(L)["b"] = b;
    globals(L)["c"] = c;
    EXPECT_TRUE(eval<bool>("a == b"));
    EXPECT_FALSE(eval<bool>("a == c"));
    EXPECT_EQ(eval<std::string>("tostring(a) .. tostring(c)"), "handleempty");
}

TEST_F(OwnershipTest, NativeExceptionsBecomeLuaErrors) {
    Guard::destroyed = 0;
    module(L)[(
        def("throws_std", [] { throw std::runtime_error("native failure"); }),
        def("throws_int", [] { throw 3; }),
        def("throws_text", [] { throw "plain text"; }),
        def("calls_back", [](object fn) {
            // The guard sits in the frame that the Lua error from fn passes through; its
            // destructor shows that C++ unwinding took place.
            Guard guard;
            fn();  // the Lua error comes back as luabind::error ...
        })
    )];
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"throws_std()", "native failure"},
        {"throws_int()", "C++ exception (int 3)"},
        {"throws_text()", "plain text"},
        {"calls_back(function() error('from lua', 0) end)", "from lua"},  // ... and goes on as a Lua error
    };
    for (const Case& c : cases) {
        // pcall returns false and the message, and select(2, ...) keeps the message. The
        // comparison is exact, which works for 'from lua' because level 0 tells error not to add a
        // position.
        EXPECT_EQ(eval<std::string>(std::string("select(2, pcall(function() ") + c.code + " end))"), c.message);
    }
    // One of the four cases creates a Guard, the calls_back one, so the total is 1.
    EXPECT_EQ(Guard::destroyed, 1);
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(OwnershipTest, LuaErrorsUnwindNativeFrames) {
    // A Lua error raised by the Lua API inside a bound function unwinds the
    // native frame with its destructors.
    Guard::destroyed = 0;
    // The script calls raw_error without arguments; luabind supplies the lua_State* itself.
    module(L)[def("raw_error", [](lua_State* state) {
        Guard guard;
        luaL_error(state, "raised by the API");
    })];
    EXPECT_NE(run("raw_error()").find("raised by the API"), std::string::npos);
    EXPECT_EQ(Guard::destroyed, 1);
}

// Holds its Tracked by value, so an Owner adds one to the count and a pointer to inner is good
// only while the Owner exists.
struct Owner {
    Tracked inner{13};
};

TEST_F(OwnershipTest, DependencyKeepsTheOwnerAlive) {
    module(L)[(
        class_<Owner>("Owner").def(constructor<>()),
        def("inner_of", [](Owner& o) { return &o.inner; }, dependency(result, _1))
    )];
    const int before = Tracked::alive;
    // Owner() raises the count by one and i points into that object. With o cleared,
    // dependency(result, _1) is what keeps the memory behind i valid.
    ASSERT_EQ(run("o = Owner() i = inner_of(o) o = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(Tracked::alive, before + 1);  // the owner lives on through i
    EXPECT_EQ(eval<int>("i.value"), 13);
    ASSERT_EQ(run("i = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(Tracked::alive, before);
}

TEST_F(OwnershipTest, ClassWithoutConstructorCannotBeCalled) {
    EXPECT_NE(run("Guard()").find("attempt to call global 'Guard'"), std::string::npos);
}

// Objects native code deletes while scripts still hold them.
struct Layer {
    int mode = 0;
};
// The base class lets Lua references notice the deletion. The layers are stored inside the object,
// so they end with it although Layer itself has no such base.
struct Material : luabind::tracked {
    Layer layers[4];
    Layer main;
    int level = 1;
};
Layer g_sharedLayer;
// Valid indexes are 0 to 3; anything else gives a null pointer instead of an address outside the
// array.
Layer* materialLayer(Material& material, int i) { return i >= 0 && i < 4 ? &material.layers[i] : nullptr; }
// Takes a Material so that it can be bound as a method, but the result lies outside that object
// and outlives it.
Layer* sharedLayer(Material&) { return &g_sharedLayer; }
Material* g_material = nullptr;
Material* currentMaterial() { return g_material; }

TEST_F(OwnershipTest, ReferencesToATrackedObjectSeeItsEndAndSoDoTheObjectsInsideIt) {
    module(L)[(
        class_<Layer>("Layer").def_readwrite("mode", &Layer::mode),
        class_<Material>("Material")
            .def("layer", &materialLayer)
            .def("shared", &sharedLayer)
            .def_readwrite("main", &Material::main)
            .def_readwrite("level", &Material::level),
        def("current", &currentMaterial),
        def("level_of", [](const Material& material) { return material.level; })
    )];
    g_material = new Material;
    // All four references are taken before the deletion, and the writes through them must land in
    // the native object, for example s.mode = 5 in layers[2].mode.
    ASSERT_EQ(run("o = current() s = o:layer(2) m = o.main shared = o:shared() s.mode = 5 m.mode = 6 o.level = 7"), "");
    EXPECT_EQ(g_material->layers[2].mode, 5);
    EXPECT_EQ(g_material->main.mode, 6);
    EXPECT_EQ(eval<int>("level_of(o)"), 7);

    // The script still holds o, s, m and shared at this point; from here on the first three refer
    // to freed memory and must be refused.
    delete g_material;
    g_material = nullptr;
    struct Case {
        const char* code;
        const char* message;  // empty: the code runs
    };
    const Case cases[] = {
        {"return o.level", "passed: (released Material)"},
        {"o.level = 3", "released Material"},
        {"return o:layer(1)", "passed: (released Material, number)"},
        {"return level_of(o)", "passed: (released Material)"},
        {"return s.mode", "passed: (released Layer)"},    // an element of the material's array
        {"m.mode = 1", "released Layer"},                 // the material's member
        {"shared.mode = 8", ""},                          // outside the material: its own lifetime
    };
    for (const Case& c : cases) {
        const std::string error = run(c.code);
        if (*c.message == '\0') {
            EXPECT_EQ(error, "") << c.code;
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << c.code << ": " << error;
        }
    }
    EXPECT_EQ(g_sharedLayer.mode, 8);
    // The same stale reference through both casts: one throws, the other returns an empty result.
    EXPECT_THROW(object_cast<Material*>(globals(L)["o"]), cast_failed);
    EXPECT_FALSE(object_cast_nothrow<Material*>(globals(L)["o"]).has_value());

    // A new object, even at the same address, is not the one the script held.
    g_material = new Material;
    ASSERT_EQ(run("o2 = current() o2.level = 9"), "");
    EXPECT_EQ(g_material->level, 9);
    EXPECT_NE(run("o.level = 4").find("released Material"), std::string::npos);
    // Still 9: the refused write through the old reference o did not reach the new object.
    EXPECT_EQ(g_material->level, 9);
    ASSERT_EQ(run("o, s, m, shared, o2 = nil collectgarbage()"), "");
    delete g_material;
    g_material = nullptr;
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
