/*
 * Checks the wrappers that let a stack of raw addresses drive C++ functions, constants and member
 * functions. A generic probe stores a text form of the arguments it received in a shared vector
 * and returns a known value. checkSignature builds the wrapper for one signature, compares the
 * reported types, pushes argument and result addresses, makes the call and compares both sides as
 * text. Object samples come from a pool that NativeCallTest fills before each test and releases
 * afterwards. The later tests cover reference counts, refused calls, constants and commands bound
 * to a class.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "kernel/objects/NativeCall.h"
#include "tests/kernel/LogCapture.h"
#include "tests/kernel/ObjectFixture.h"

using namespace vexel::kernel;
using ferro::test::FactoryTest;
using ferro::test::ScopedLogCapture;
using ferro::test::TestObject;

namespace {

// Distinct values per type and seed; objects come from a small pool of
// factory objects named after the seed.
std::vector<ObjectRef>* objectPool = nullptr;

// Declared ahead of its general body so that the four specialisations below come before that body
// uses sample<E> for array elements. Specialising a template after its first implicit
// instantiation is ill-formed.
template <class T>
T sample(int seed);
template <>
int32_t sample<int32_t>(int seed) { return seed * 10; }
template <>
float sample<float>(int seed) { return static_cast<float>(seed) + 0.5f; }
template <>
std::string sample<std::string>(int seed) { return "s" + std::to_string(seed); }
// The seed wraps around the pool: with three objects, seeds 1 and 2 give o1 and o2, and seed 99
// gives o0. objectPool must be set, so only tests on the NativeCallTest fixture may ask for object
// samples.
template <>
ObjectRef sample<ObjectRef>(int seed) { return (*objectPool)[static_cast<size_t>(seed) % objectPool->size()]; }

template <class T>
T sample(int seed) {
    // Type codes from VT_INT_ARRAY upwards are treated as vectors and need a value_type; the
    // remaining types are filled through floatsOf.
    if constexpr (CodeOf<T>::value >= VT_INT_ARRAY) {
        using E = typename T::value_type;
        // Braces make a two-element list here; parentheses could be read as a count and a fill
        // value. Seed 4 for an int array gives {40, 50}.
        return T{sample<E>(seed), sample<E>(seed + 1)};
    } else {
        T value;
        // Each component gets its own number, so swapped or shifted components show up: a vec3
        // with seed 1 becomes 100, 101, 102. The values are small whole numbers, which a float
        // holds exactly.
        for (size_t i = 0; i < FloatBlock<T>::count; ++i) floatsOf(value)[i] = static_cast<float>(seed * 100 + i);
        return value;
    }
}

// The describe overloads turn values into text, so one string vector can hold the arguments of any
// tested signature.
std::string describe(int32_t v) { return std::to_string(v); }
std::string describe(float v) { return std::to_string(v); }
std::string describe(const std::string& v) { return v; }
std::string describe(const ObjectRef& v) { return v ? v->getObjectNameText() : "null"; }
// The defaulted second parameter removes this overload for types without a FloatBlock count,
// leaving vectors to the overload below.
template <class T, class = decltype(FloatBlock<T>::count)>
std::string describe(const T& v) {
    std::ostringstream text;
    for (size_t i = 0; i < FloatBlock<T>::count; ++i) text << floatsOf(v)[i] << ",";
    return text.str();
}
// Recurses per element, so a string array from seed 1 reads "[s1;s2;]". The scalar overloads must
// stay above this one: int and float have no namespace of their own through which a later overload
// could be found.
template <class T>
std::string describe(const std::vector<T>& v) {
    std::string text = "[";
    for (const auto& item : v) text += describe(item) + ";";
    return text + "]";
}

std::vector<std::string> seen;

// A is spelled out by the caller, so a const std::string& parameter stays a reference and each
// tested signature gets its own instantiation. Seed 99 is far from the argument seeds, which count
// up from 1.
template <class R, class... A>
R probe(A... args) {
    seen = {describe(args)...};
    if constexpr (!std::is_void_v<R>) return sample<native_detail::Rep<R>>(99);
}

// Arrays have a code of their own but carry the name of their element: an IntArray is expected as
// code 12 with the name "int".
struct Expected {
    int32_t returnType;
    const char* returnName;
    std::vector<int32_t> parameters;
    std::vector<std::string> names;
};

// Builds the wrapper of R (A...), checks its signature, then calls it over a
// hand-built stack (argument k at depth k, result at depth 0) and checks
// what the function saw and what it left in the result slot.
template <class R, class... A>
void checkSignature(const Expected& expected) {
    using namespace native_detail;
    FunctionCaller<R (*)(A...)> caller("f", &probe<R, A...>, "about f");
    const CallSignature& s = caller.getSignature();
    // Many signatures share these checks, so a failure is tagged with return type and argument
    // count, such as "mat44(4)".
    const std::string label = s.returnTypeName + "(" + std::to_string(sizeof...(A)) + ")";
    EXPECT_EQ(s.name, "f");
    EXPECT_EQ(s.description, "about f");
    EXPECT_EQ(s.returnType, expected.returnType) << label;
    EXPECT_EQ(s.returnTypeName, expected.returnName) << label;
    EXPECT_EQ(s.parameterTypes, expected.parameters) << label;
    EXPECT_EQ(s.parameterTypeNames, expected.names) << label;

    std::tuple<Rep<A>...> arguments{sample<Rep<A>>(0)...};
    int seed = 1;
    // The comma fold runs left to right, so the arguments get seeds 1, 2, 3 in order. Three ints
    // become 10, 20, 30, and any mix-up of positions changes the recorded text.
    std::apply([&](auto&... a) { ((a = sample<std::decay_t<decltype(a)>>(seed++)), ...); }, arguments);
    const size_t before = expStackSize();
    std::apply([](auto&... a) {
        // The stack receives addresses, not values, so the tuple has to outlive the call. The
        // closing nullptr is never pushed; it keeps the array from having zero length when there
        // are no arguments.
        void* addresses[] = {static_cast<void*>(&a)..., nullptr};
        // Pushing the last argument first leaves the first one directly beneath the result, which
        // goes on top afterwards.
        for (size_t i = sizeof...(A); i-- > 0;) expStackPush(addresses[i]);
    }, arguments);
    // No variable can have type void, so void signatures get a zeroed int slot, which must still
    // be zero after the call.
    std::conditional_t<std::is_void_v<R>, int32_t, Rep<R>> result{};
    expStackPush(&result);
    seen.clear();
    caller.call();
    // The wrapper leaves its entries in place; whoever pushed them removes the arguments plus the
    // one result slot.
    expStackPop(sizeof...(A) + 1);
    EXPECT_EQ(expStackSize(), before);

    std::vector<std::string> wanted;
    std::apply([&](auto&... a) { wanted = {describe(a)...}; }, arguments);
    EXPECT_EQ(seen, wanted) << label;
    if constexpr (!std::is_void_v<R>) {
        EXPECT_EQ(describe(result), describe(sample<Rep<R>>(99))) << label;
    } else {
        EXPECT_EQ(result, 0) << label;
    }
}

using S = const std::string&;
using I = int32_t;
using F = float;

}  // namespace

class NativeCallTest : public FactoryTest {
protected:
    void SetUp() override {
        FactoryTest::SetUp();
        // The pool's references keep these objects alive for the whole test; a freshly made object
        // has none.
        for (const char* name : {"o0", "o1", "o2"}) pool.emplace_back(make(name));
        objectPool = &pool;
    }
    void TearDown() override {
        objectPool = nullptr;
        // The references are dropped before the base fixture is torn down, and after objectPool
        // stops pointing at the vector.
        pool.clear();
        FactoryTest::TearDown();
    }
    std::vector<ObjectRef> pool;
};

TEST_F(NativeCallTest, EverySignatureOfTheLibraryReadsArgumentKAtDepthKAndWritesDepthZero) {
    const std::string i = "int", f = "float", s = "string";
    checkSignature<void>({1, "void", {}, {}});
    checkSignature<I>({2, "int", {}, {}});
    checkSignature<std::string>({4, "string", {}, {}});
    checkSignature<void, I>({1, "void", {2}, {i}});
    checkSignature<void, S>({1, "void", {4}, {s}});
    checkSignature<ObjectRef, S, S>({11, "l3Object", {4, 4}, {s, s}});
    checkSignature<ObjectRef, S>({11, "l3Object", {4}, {s}});
    checkSignature<ObjectRef, S, S, I>({11, "l3Object", {4, 4, 2}, {s, s, i}});
    checkSignature<F, F, F>({3, "float", {3, 3}, {f, f}});
    checkSignature<I, S>({2, "int", {4}, {s}});
    checkSignature<I, S, S>({2, "int", {4, 4}, {s, s}});
    checkSignature<std::string, S>({4, "string", {4}, {s}});
    checkSignature<std::string, S, S>({4, "string", {4, 4}, {s, s}});
    checkSignature<mat33>({9, "mat33", {}, {}});
    checkSignature<mat44>({10, "mat44", {}, {}});
    checkSignature<I, I>({2, "int", {2}, {i}});
    checkSignature<F, F>({3, "float", {3}, {f}});
    checkSignature<F, S>({3, "float", {4}, {s}});
    checkSignature<mat33, const mat33&>({9, "mat33", {9}, {"mat33"}});
    checkSignature<mat44, const mat44&>({10, "mat44", {10}, {"mat44"}});
    checkSignature<F, const vec3&>({3, "float", {6}, {"vec3"}});
    checkSignature<F, const vec4&>({3, "float", {7}, {"vec4"}});
    checkSignature<vec3, const vec3&>({6, "vec3", {6}, {"vec3"}});
    checkSignature<vec4, const vec4&>({7, "vec4", {7}, {"vec4"}});
    checkSignature<mat44, F, F, F, F>({10, "mat44", {3, 3, 3, 3}, {f, f, f, f}});
    checkSignature<mat44, F, F, F>({10, "mat44", {3, 3, 3}, {f, f, f}});
    checkSignature<mat44, F, F, F, F, F, F, F, F, F>(
        {10, "mat44", {3, 3, 3, 3, 3, 3, 3, 3, 3}, {f, f, f, f, f, f, f, f, f}});
    checkSignature<mat44, F, F, F, F, F, F>({10, "mat44", {3, 3, 3, 3, 3, 3}, {f, f, f, f, f, f}});
    checkSignature<mat44, const mat44&, F, F, F, F>({10, "mat44", {10, 3, 3, 3, 3}, {"mat44", f, f, f, f}});
    checkSignature<mat44, const mat44&, F, F, F>({10, "mat44", {10, 3, 3, 3}, {"mat44", f, f, f}});
    checkSignature<void, I, I, I, const IntArray&, const FloatArray&>({1, "void", {2, 2, 2, 12, 13}, {i, i, i, i, f}});
    checkSignature<F, I, I>({3, "float", {2, 2}, {i, i}});
    checkSignature<void, I, I, I, const IntArray&, const Vec3Array&>(
        {1, "void", {2, 2, 2, 12, 16}, {i, i, i, i, "vec3"}});
    checkSignature<vec3, I, I>({6, "vec3", {2, 2}, {i, i}});
    checkSignature<void, I, I, I, const IntArray&, const Vec4Array&>(
        {1, "void", {2, 2, 2, 12, 17}, {i, i, i, i, "vec4"}});
    checkSignature<vec4, I, I>({7, "vec4", {2, 2}, {i, i}});
    // Arrays of objects and the remaining array codes travel the same way.
    checkSignature<ObjectArray, const ObjectArray&, const StringArray&>({21, "l3Object", {21, 14}, {"l3Object", s}});
}

namespace {

int calls = 0;
void countCall() { ++calls; }
// Holds a reference itself, so the counts in the test below include it.
ObjectRef objectResult = nullptr;
ObjectRef giveObject(const std::string&) { return objectResult; }

}  // namespace

TEST_F(NativeCallTest, ObjectResultsLeaveExactlyOneReferenceInTheSlot) {
    FunctionCaller<ObjectRef (*)(const std::string&)> caller("give", &giveObject);
    TestObject* object = make();
    std::string argument = "x";
    // The slot starts out occupied, to show that storing a result releases what was there before.
    // The count taken next includes the slot's reference.
    ObjectRef slot(pool[0]);
    const int32_t pooled = pool[0]->getRefCount();

    objectResult = ObjectRef(object);
    EXPECT_EQ(object->getRefCount(), 1);
    expStackPush(&argument);
    expStackPush(&slot);
    caller.call();
    expStackPop(2);
    EXPECT_EQ(slot.get(), object);
    // One reference belongs to objectResult and one to the slot; the returned temporary must leave
    // none behind.
    EXPECT_EQ(object->getRefCount(), 2);
    EXPECT_EQ(pool[0]->getRefCount(), pooled - 1);

    // With the global cleared, the slot is the sole owner, so a null result written over it has to
    // destroy the object.
    objectResult = nullptr;
    EXPECT_EQ(object->getRefCount(), 1);
    expStackPush(&argument);
    expStackPush(&slot);
    caller.call();
    expStackPop(2);
    EXPECT_TRUE(slot.isNull());
    EXPECT_EQ(TestObject::destroyed, 1);  // the slot held the last reference
}

TEST(NativeCall, VoidFunctionsRunOnAnEmptyStackAndBrokenHandOversAreRefused) {
    FunctionCaller<void (*)()> none("none", &countCall);
    calls = 0;
    // With no parameters and no result to store, the call works without a single stack entry.
    none.call();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(none.getSignature().description, "");

    FunctionCaller<I (*)(I)> one("one", &probe<I, I>);
    ScopedLogCapture capture;
    // If either of these two calls reached the probe with a valid slot, it would write 990, the
    // int sample for seed 99. The result staying 0 and the two log entries show that both were
    // refused.
    one.call();  // nothing on the stack
    int32_t result = 0;
    expStackPush(nullptr);
    expStackPush(&result);
    one.call();  // a null parameter entry
    expStackPop(2);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture.count("[FunctionCaller::call] one:"), 2);
}

TEST(NativeCall, ConstantsExposeTheirValueAndSignature) {
    VariableAccessorBaseT<int32_t> five("_FIVE", nullptr, 5);
    VariableAccessorBaseT<float> pi("_PI", "pi", 3.25f);
    // valuePtr is untyped, so the reader must cast to the type the signature reports.
    EXPECT_EQ(*static_cast<const int32_t*>(five.valuePtr()), 5);
    EXPECT_EQ(five.getSignature().type, VT_INT);
    EXPECT_EQ(five.getSignature().typeName, "int");
    EXPECT_EQ(five.getSignature().description, "");
    EXPECT_EQ(*static_cast<const float*>(pi.valuePtr()), 3.25f);
    EXPECT_EQ(pi.getSignature().type, VT_FLOAT);
    EXPECT_EQ(pi.getSignature().typeName, "float");
    // Both objects are owned and deleted through their base types.
    std::unique_ptr<VariableAccessorBase> owned(new VariableAccessorBaseT<int32_t>("x", nullptr, 1));
    std::unique_ptr<FunctionCallerBase> function(makeFunctionCaller("g", &countCall));
    EXPECT_EQ(function->getSignature().returnType, VT_VOID);
}

namespace {

class Counter : public TestObject {
public:
    int32_t add(int32_t a, int32_t b) {
        // Subtraction makes the argument order visible: 5 and 2 give 3, while swapped arguments
        // would give -3.
        total += a - b;
        return total;
    }
    int32_t total = 0;
};

}  // namespace

TEST_F(FactoryTest, CommandsRunOnTheirClassAndRefuseOtherObjects) {
    std::unique_ptr<CommandCallerBase> command(makeCommandCaller<Counter>("add", &Counter::add));
    EXPECT_STREQ(command->getName(), "add");
    EXPECT_EQ(command->getSignature().parameterTypes, (std::vector<int32_t>{2, 2}));
    Counter counter;
    int32_t a = 5, b = 2, result = 0;
    // Same layout as for functions: last argument first, result on top. The target object is
    // passed to call directly and takes no stack entry.
    expStackPush(&b);
    expStackPush(&a);
    expStackPush(&result);
    command->call(&counter);
    EXPECT_EQ(result, 3);

    ScopedLogCapture capture;
    result = 0;
    // A plain TestObject is not a Counter, and null is no object at all; both get the same
    // message. The stack entries from the first call are still there, so the result staying 0 is
    // due to the refusal.
    command->call(make());
    command->call(nullptr);
    expStackPop(3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(capture.count("[CommandCallerBase::call] add: the object is not of the command's class."), 2);
}
