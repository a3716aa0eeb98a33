// Classes, bases, constructors, overloads, properties and enumerations.
#include "LuaFixture.h"

#include <stdexcept>
#include <vector>

namespace {

using ferro::test::LuaFixture;
using namespace luabind;

// The virtual kind() makes the type polymorphic, which lets a Shape pointer be traced to its
// dynamic class at run time.
struct Shape {
    virtual ~Shape() = default;
    virtual std::string kind() const { return "shape"; }
    int sides() const { return sides_; }
    void setSides(int n) { sides_ = n; }
    int id = 7;
    int sides_ = 0;
};

// Adds three constructors that differ in argument count or type, so script calls have to be
// resolved among them.
struct Square : Shape {
    Square() = default;
    Square(int w, int h) : width(w), height(h) {}
    explicit Square(const std::string& n) : label(n) {}
    std::string kind() const override { return "square"; }
    int area() const { return width * height; }
    int scaled(int k) const { return area() * k; }
    // The extra factor of 10 tells the overloads apart: for a 2 by 3 square, scaled(2) is 12
    // through the int version and would be 120 through this one.
    double scaled(double k) const { return area() * k * 10; }
    int width = 1;
    int height = 1;
    std::string label;
};

struct Point {
    float x = 0;
    float y = 0;
};

struct Panel {
    Point origin;
    // Eight bytes hold seven characters and the terminator.
    char name[8] = "panel";
    std::vector<int> numbers{3, 1, 4};
    std::vector<Point> corners{{1, 2}, {3, 4}};
    const std::vector<int>& getNumbers() const { return numbers; }
    std::vector<Point>& getCorners() { return corners; }
};

// Registered as a method of Shape, with the object arriving as the first parameter. Because it
// calls the virtual kind(), a Square passed in is described as a square.
std::string describe(const Shape& s) { return "described " + s.kind(); }
int area_of(const Square& s) { return s.area(); }
// Each overload returns the name of the argument kind it accepts, so the result shows which one
// was picked.
std::string which(int) { return "number"; }
std::string which(const std::string&) { return "string"; }
std::string which(bool) { return "boolean"; }
std::string which(Shape*) { return "shape pointer"; }

// Static storage keeps the object alive for pointers and references handed to Lua, which do not
// own it.
Square g_square(3, 4);
Shape* shape_pointer() { return &g_square; }
Shape& shape_reference() { return g_square; }
// Returned by value, so the script gets an object of its own rather than a view of g_square.
Square square_value() { return Square(5, 6); }
Shape* null_shape() { return nullptr; }

// A class registered without one of its C++ bases among its script bases:
// handed over as that base, it must keep the base's methods.
struct Marked {
    virtual ~Marked() = default;
    std::string mark() const { return "marked"; }
};
// Marked is the second polymorphic base, so its part normally lies at a different address from the
// Stamp itself. A Marked pointer cannot be treated as a Stamp pointer without adjustment.
struct Stamp : Shape, Marked {
    std::string kind() const override { return "stamp"; }
};
Stamp g_stamp;
Marked* marked_pointer() { return &g_stamp; }
Shape* stamp_as_shape() { return &g_stamp; }

class ClassTest : public LuaFixture {
protected:
    // Registration order matters: a base has to be known before a class that names it, so Shape
    // precedes Square and Stamp. Stamp deliberately lists Shape alone. Only the int version of
    // scaled is bound; the cast selects it from the overload set.
    ClassTest() {
        module(L)[(
            class_<Shape>("Shape")
                .def(constructor<>())
                .def("kind", &Shape::kind)
                .def("describe", &describe)
                .property("sides", &Shape::sides, &Shape::setSides)
                .def_readonly("id", &Shape::id),
            class_<Square, Shape>("Square")
                .def(constructor<>())
                .def(constructor<int, int>())
                .def(constructor<const std::string&>())
                .def("area", &Square::area)
                .def("scaled", static_cast<int (Square::*)(int) const>(&Square::scaled))
                .def_readwrite("width", &Square::width)
                .def_readwrite("label", &Square::label)
                .property("area2", &area_of)
                .enum_("constants")[(value("SMALL", 1), value("LARGE", 100))],
            class_<Point>("Point")
                .def(constructor<>())
                .def_readwrite("x", &Point::x)
                .def_readwrite("y", &Point::y),
            class_<Panel>("Panel")
                .def(constructor<>())
                .def_readwrite("origin", &Panel::origin)
                .def_readwrite("name", &Panel::name)
                .property("numbers", &Panel::getNumbers, return_stl_iterator)
                .def("corners", &Panel::getCorners, return_stl_iterator),
            def("which", static_cast<std::string (*)(int)>(&which)),
            def("which", static_cast<std::string (*)(const std::string&)>(&which)),
            def("which", static_cast<std::string (*)(bool)>(&which)),
            def("which", static_cast<std::string (*)(Shape*)>(&which)),
            def("shape_pointer", &shape_pointer),
            def("shape_reference", &shape_reference),
            def("square_value", &square_value),
            def("null_shape", &null_shape),
            class_<Marked>("Marked").def("mark", &Marked::mark),
            class_<Stamp, Shape>("Stamp"),
            def("marked_pointer", &marked_pointer),
            def("stamp_as_shape", &stamp_as_shape)
        )];
        // Supplies the class_info and class_names functions that the expressions below call.
        bind_class_info(L);
    }
};

// Each expression must produce a Lua string, since the cast to std::string does not accept
// numbers. That is why numeric and nil results are wrapped in tostring.
TEST_F(ClassTest, ConstructorsMethodsAndBases) {
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"Square():kind()", "square"},
        {"tostring(Square(3, 5):area())", "15"},
        {"Square('box').label", "box"},
        {"Square(2, 2):describe()", "described square"},  // free function inherited from the base
        {"Shape():kind()", "shape"},
        {"tostring(Square(2, 3):scaled(2))", "12"},
        {"tostring(Square().id)", "7"},                    // base data member
        {"shape_pointer():kind()", "square"},              // dynamic type of a base pointer
        {"class_info(shape_pointer()).name", "Square"},
        {"class_info(shape_reference()).name", "Square"},
        {"marked_pointer():mark()", "marked"},             // dynamic class lacks the static base
        {"class_info(marked_pointer()).name", "Marked"},
        {"class_info(stamp_as_shape()).name", "Stamp"},    // dynamic class reaches the static one
        {"stamp_as_shape():kind()", "stamp"},
        {"tostring(square_value():area())", "30"},
        {"which(1)", "number"},
        {"which('x')", "string"},
        {"which(true)", "boolean"},
        {"which(Square())", "shape pointer"},
        {"which(nil)", "shape pointer"},                   // nil is a null pointer
        {"tostring(null_shape())", "nil"},
        {"tostring(Square.SMALL + Square.LARGE)", "101"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval<std::string>(c.expression), c.expected) << c.expression;
    }
}

TEST_F(ClassTest, PropertiesReadWriteAndReadOnly) {
    // sides is declared on Shape and set through a Square, so property writes have to search the
    // bases as well.
    EXPECT_EQ(run("s = Square(2, 3); s.sides = 4; s.width = 10; s.label = 'tag'"), "");
    EXPECT_EQ(eval<int>("s.sides"), 4);
    // The new width feeds the computed property: area2 is 10 * 3 = 30, and the product is 300.
    EXPECT_EQ(eval<int>("s.width * s.area2"), 10 * 30);
    EXPECT_EQ(eval<std::string>("s.label"), "tag");

    const std::string readonly = run("s.id = 9");
    // The message names the object's own class, Square, although id was registered on Shape.
    EXPECT_NE(readonly.find("property 'id' of class 'Square' is read-only"), std::string::npos) << readonly;
    EXPECT_NE(run("s.area2 = 1").find("read-only"), std::string::npos);
    // The refused write must leave the member at its initial 7.
    EXPECT_EQ(eval<int>("s.id"), 7);

    // Other names are fields of that one object only.
    EXPECT_EQ(run("s.extra = 5; t = Square()"), "");
    EXPECT_EQ(eval<int>("s.extra"), 5);
    EXPECT_EQ(eval<bool>("t.extra == nil"), true);
    EXPECT_EQ(eval<bool>("s.missing == nil"), true);
}

// Rows that repeat the same code check different parts of one message: the headline, a candidate
// signature and the list of passed types. The last row is different in kind: Shape's table has no
// area, so Lua itself complains about calling nil before any overload is considered.
TEST_F(ClassTest, WrongArgumentsRaiseLuaErrors) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"Square(1, 'two')", "No matching overload found, candidates:"},
        {"Square(1, 'two')", "Square(number, number)"},
        {"Square(1, 'two')", "passed: (number, string)"},
        {"which()", "No matching overload found"},
        {"which(1, 2)", "No matching overload found"},
        {"which({})", "string which(number)"},
        {"Square():area(1)", "No matching overload found"},
        {"Square().area()", "passed: ()"},                          // '.' instead of ':'
        {"Square():scaled('x')", "number scaled(const Square&, number)"},
        {"Square().sides = 'many'", "No matching overload found"},
        {"Shape.describe(42)", "passed: (number)"},
        {"Square():kind(nil)", "No matching overload found"},
        {"local p = Point(); p.x = true", "passed: (Point, boolean)"},
        {"Shape.area(Shape())", "attempt to call field 'area'"},
    };
    for (const Case& c : cases) {
        // run returns an empty string on success, so a chunk that wrongly succeeds fails the
        // search too.
        std::string error = run(c.code);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.code << " gave: " << error;
    }
}

TEST_F(ClassTest, DataMembersOfClassTypeAreReferences) {
    // Reading origin yields a reference into the panel. Were it a copy, the write through o would
    // not be visible in panel.origin.x.
    EXPECT_EQ(run("panel = Panel(); o = panel.origin; o.x = 2.5"), "");
    EXPECT_EQ(eval<float>("panel.origin.x"), 2.5f);
    // The member keeps its owner alive after the owner's last reference is gone.
    EXPECT_EQ(run("panel = nil; collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(eval<float>("o.x"), 2.5f);
    EXPECT_EQ(run("o = nil; collectgarbage()"), "");

    // Assigning a whole object copies it in.
    EXPECT_EQ(run("panel = Panel(); local p = Point(); p.y = 9; panel.origin = p; p.y = 1"), "");
    // p.y is changed to 1 after the assignment, so 9 shows that the panel does not share storage
    // with p.
    EXPECT_EQ(eval<float>("panel.origin.y"), 9.0f);
}

TEST_F(ClassTest, FixedTextBuffersTruncateAndTerminate) {
    EXPECT_EQ(eval<std::string>("Panel().name"), "panel");
    EXPECT_EQ(run("panel = Panel(); panel.name = 'a much longer name'"), "");
    // Seven characters fit before the terminator, which leaves "a much " with its trailing space.
    EXPECT_EQ(eval<std::string>("panel.name"), "a much ");
}

TEST_F(ClassTest, IteratorProperties) {
    // numbers is a property and yields its iterator when read, while corners is a method and has
    // to be called with a colon. Both feed a generic for loop directly, and the elements must come
    // in vector order for "314" to appear.
    EXPECT_EQ(eval<std::string>("(function() local out = '' for n in Panel().numbers do out = out .. n end return out end)()"),
              "314");
    EXPECT_EQ(eval<float>("(function() local p = Panel(); local s = 0 for c in p:corners() do s = s + c.x * c.y end return s end)()"),
              1 * 2 + 3 * 4);
}

TEST_F(ClassTest, ClassInformation) {
    // The list is sorted and includes id and sides from the base. Methods such as area and the
    // constants SMALL and LARGE are not attributes.
    EXPECT_EQ(eval<std::string>("table.concat(class_info(Square()).attributes, ',')"), "area2,id,label,sides,width");
    // A value that is not a bound object is described by its Lua type name.
    EXPECT_EQ(eval<std::string>("class_info(1).name"), "number");
    EXPECT_EQ(eval<std::string>("table.concat(class_names(), ',')"), "Marked,Panel,Point,Shape,Square,Stamp");
}

// Has the same parameter list as the int overload of which but a different answer, so a
// replacement is visible in the result.
std::string which_again(int) { return "number again"; }

TEST_F(ClassTest, BindingAModuleTwiceReplacesSameSignatures) {
    // A second registration of an existing signature replaces it (a module
    // bound twice must not make its calls ambiguous); a new one still adds.
    module(L)[def("which", &which_again)];
    // Registers the very same function again. If it were added as a second candidate, which('a')
    // would match twice with equal rank.
    module(L)[def("which", static_cast<std::string (*)(const std::string&)>(&which))];
    EXPECT_EQ(eval<std::string>("which(1)"), "number again");
    EXPECT_EQ(eval<std::string>("which('a')"), "string");
    EXPECT_EQ(eval<std::string>("which(true)"), "boolean");
}

TEST_F(ClassTest, OverloadErrorsNameTheScriptPosition) {
    EXPECT_EQ(run("\n\nwhich({})").rfind("test:3: No matching overload found", 0), 0u);
}

struct Left {
    virtual ~Left() = default;
    int left = 1;
};
// The default of 2 differs from Left's 1, so reading through an unadjusted pointer would show up
// as a wrong number.
struct Right {
    virtual ~Right() = default;
    int right = 2;
    bool operator==(const Right& o) const { return right == o.right; }
};
struct Both : Left, Right {
    int both = 3;
};
int right_of(const Right& r) { return r.right; }

TEST_F(ClassTest, MultipleBasesAdjustPointers) {
    // Both derives from two registered bases, and each must be reached at its own offset within
    // the object.
    module(L)[(
        class_<Left>("Left").def_readwrite("left", &Left::left),
        class_<Right>("Right")
            .def(constructor<>())
            .def_readwrite("right", &Right::right)
            .def("__eq", [](const Right& a, const Right& b) { return a == b; }),
        class_<Both, bases<Left, Right>>("Both").def(constructor<>()),
        def("right_of", &right_of)
    )];
    // Each digit checks one path: left through the first base gives 1, right through the second
    // gives 20, and passing a Both as const Right& gives 200, for a total of 221.
    EXPECT_EQ(eval<int>("Both().left + Both().right * 10 + right_of(Both()) * 100"), 1 + 20 + 200);
    EXPECT_EQ(run("b = Both(); b.right = 7"), "");
    // The write through the inherited property and the read through the converted argument must
    // reach the same Right subobject.
    EXPECT_EQ(eval<int>("right_of(b)"), 7);
    // The inherited __eq is the same function, so Lua compares base and derived.
    EXPECT_TRUE(eval<bool>("Both() == Right()"));
    // b.right is 7 while a new Right holds 2.
    EXPECT_FALSE(eval<bool>("b == Right()"));
}

TEST_F(ClassTest, SecondRegistrationOfATypeAddsAnotherName) {
    // One C++ type now has two script classes. What a write does depends on the class whose
    // constructor made the object: x is read-only through Point2 and writable through Point.
    module(L)[class_<Point>("Point2").def(constructor<>()).def_readonly("x", &Point::x)];
    EXPECT_EQ(eval<float>("Point().x + Point2().x"), 0.0f);
    EXPECT_NE(run("Point2().x = 1").find("read-only"), std::string::npos);
    EXPECT_EQ(run("Point().x = 1"), "");  // objects made before keep their class
}

TEST_F(ClassTest, UnregisteredBaseIsRefused) {
    struct Hidden {};
    struct Orphan : Hidden {};
    // The lambda keeps the comma between the template arguments out of the EXPECT_THROW macro,
    // which would take it as an argument separator.
    auto registerOrphan = [&] { module(L)[class_<Orphan, Hidden>("Orphan")]; };
    EXPECT_THROW(registerOrphan(), luabind::error);
    // A refused registration must leave nothing on the Lua stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace

namespace {

// A class without properties (its instances look methods up in a table)
// and a derived class that adds one.
struct Tally {
    // Returns the running total, not the step, so the result also reveals how often the object was
    // used before.
    int add(int step) { return total += step; }
    int total = 0;
};
struct NamedTally : Tally {
    std::string name = "n";
};
// Bound as __eq. It takes Tally references, so a NamedTally can be compared through its base as
// well.
bool sameTotal(const Tally& a, const Tally& b) { return a.total == b.total; }
const std::string& tallyName(const NamedTally& t) { return t.name; }

class PlainClassTest : public LuaFixture {
protected:
    // Tally must come first because NamedTally names it as a base. Adding the property to the
    // derived class alone gives one class of each kind, with add inherited across the two.
    PlainClassTest() {
        module(L)[(class_<Tally>("Tally").def(constructor<>()).def("add", &Tally::add).def("__eq", &sameTotal),
                   class_<NamedTally, Tally>("NamedTally").def(constructor<>()).property("name", &tallyName))];
    }
};

}  // namespace

// The rows share a and b and depend on their order. Both totals start at 2, the third row raises
// them to 3, the equality row relies on that, and Tally.add(b, 4) then gives 7. Moving or removing
// a row changes later results.
TEST_F(PlainClassTest, OwnFieldsMethodsAndMetamethodsWithoutProperties) {
    EXPECT_EQ(run("a = Tally(); b = Tally(); a:add(2); b:add(2); a.note = 'mine'; a.count = 3"), "");
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"a.note .. a.count", "mine3"},      // fields of that one object
        {"tostring(b.note)", "nil"},         // not of the others
        {"a:add(1) .. ' ' .. b:add(1)", "3 3"},  // methods still found on both
        {"tostring(a == b)", "true"},        // __eq from the switched metatable too
        {"tostring(a.missing)", "nil"},
        {"tostring(Tally.add(b, 4))", "7"},  // through the class table
        {"(function() local n = NamedTally() n.extra = 1 return n.name .. n.extra .. n:add(5) end)()", "n15"},
        {"tostring(NamedTally() == Tally())", "true"},
    };
    for (const Case& c : cases) EXPECT_EQ(eval<std::string>(c.expression), c.expected) << c.expression;
}
