/*
 * Exercises the object factory: creating by class name, keeping names unique, renaming, and
 * destroying at the last release or all at once. Objects start with no references, AutoRef adds
 * and drops them, and the last drop leads back to the destroy function registered for the class.
 * The tests follow this through the factory's live and named counts and the shared
 * TestObject::destroyed counter. Holder additionally logs the order of teardown, and the last test
 * creates objects from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "kernel/objects/LastError.h"
#include "tests/kernel/ObjectFixture.h"

using namespace vexel::kernel;
using ferro::test::FactoryTest;
using ferro::test::TestObject;
using vexel::utils::AutoRef;

int TestObject::destroyed = 0;

namespace {

// A sibling of TestObject under l3Object, so casting one to the other at run time fails.
// Destroying it leaves TestObject::destroyed unchanged.
class OtherObject : public l3Object {
public:
    static l3Object* create() { return new OtherObject; }
    static void destroy(l3Object* object) { delete object; }
};

l3Object* createNothing() { return nullptr; }

// Holds one object and, as it goes, reads the name of what it holds, so a
// teardown that frees the held object first is a use after free.
class Holder : public l3Object {
public:
    // Shared by all Holders, so it has to be cleared before each case.
    static inline std::vector<std::string> log;
    static l3Object* create() { return new Holder; }
    static void destroy(l3Object* object) {
        auto* holder = static_cast<Holder*>(object);
        const char* held = holder->held ? holder->held->getObjectName() : nullptr;
        // The entry is written before the delete, because deleting the holder releases what it
        // holds and may log that object next. Holders must have a name, since a std::string cannot
        // be built from null; "h>a" means h held a, and "-" means nothing was held.
        log.push_back(std::string(holder->getObjectName()) + ">" + (held ? held : "-"));
        delete holder;
    }
    AutoRef<l3Object> held;
};

}  // namespace

TEST_F(FactoryTest, CreatesByClassNameWithNoReferenceAndDestroysAtTheLastRelease) {
    TestObject* object = make();
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getClassName(), "TestObject");
    EXPECT_EQ(object->getObjectName(), nullptr);
    EXPECT_EQ(object->getRefCount(), 0);
    EXPECT_TRUE(factory.isAlive(object));
    {
        // References of different static types count on the same object, so it lives until both
        // have gone out of scope.
        AutoRef<TestObject> first(object);
        AutoRef<l3Object> second(first.get());
        EXPECT_EQ(object->getRefCount(), 2);
    }
    EXPECT_EQ(TestObject::destroyed, 1);
    // From here on the pointer is used only as an address to look up; the object behind it is
    // gone.
    EXPECT_FALSE(factory.isAlive(object));
    EXPECT_EQ(factory.getLiveObjectCount(), 0u);
    // The guarded release ignores a pointer to a destroyed object.
    l3Kernel_ReleaseObject(object);
    factory.destroyObject(object);
    EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(FactoryTest, RefusesWhatItCannotCreate) {
    EXPECT_EQ(factory.createObject(nullptr), nullptr);
    EXPECT_EQ(factory.createObject("Unknown"), nullptr);
    // This registration is complete, but its creator returns null, and createObject has to pass
    // that on.
    factory.registerClass("Nothing", &createNothing, &TestObject::destroy, l3Object_ScriptInterface::instance());
    EXPECT_EQ(factory.createObject("Nothing"), nullptr);
    // Registration needs all four parts and a new name.
    factory.registerClass("Half", &TestObject::create, nullptr, l3Object_ScriptInterface::instance());
    EXPECT_FALSE(factory.isClassRegistered("Half"));
    // A second registration under a known name changes nothing: make() still yields a TestObject,
    // which an OtherObject could not be.
    factory.registerClass("TestObject", &OtherObject::create, &OtherObject::destroy,
                          l3Object_ScriptInterface::instance());
    EXPECT_NE(make(), nullptr);
    EXPECT_FALSE(factory.isClassRegistered(nullptr));
    // The single live object comes from the make() just above; the failed attempts left nothing
    // counted.
    EXPECT_EQ(factory.getLiveObjectCount(), 1u);
}

TEST_F(FactoryTest, ObjectNamesAreUniqueAmongLiveObjects) {
    TestObject* first = make("hero");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(factory.findObject("hero"), first);
    EXPECT_TRUE(factory.isNameTaken("hero"));
    // A taken name makes creation fail instead of replacing or renaming the first holder.
    EXPECT_EQ(make("hero"), nullptr);
    EXPECT_STREQ(first->getObjectName(), "hero");
    EXPECT_EQ(factory.getNamedObjectCount(), 1u);
    EXPECT_EQ(factory.findObject(nullptr), nullptr);

    // The last release frees the name.
    { AutoRef<l3Object> hold(first); }
    EXPECT_EQ(factory.findObject("hero"), nullptr);
    TestObject* second = make("hero");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(factory.findObject("hero"), second);
    // An empty name is no name.
    EXPECT_NE(make(""), nullptr);
    // The one name counted is the second "hero"; the object with the empty name is not entered.
    EXPECT_EQ(factory.getNamedObjectCount(), 1u);
}

TEST_F(FactoryTest, RenameKeepsTheNamedMapInStepAndReportsTakenNames) {
    TestObject* a = make("a");
    TestObject* b = make("b");
    // Starting from a non-zero code shows that a successful rename resets it. Renaming an object
    // to its own name counts as success.
    l3Kernel_SetLastError(7);

    factory.renameObject(a, "a");
    EXPECT_EQ(l3Kernel_GetLastError(), 0);
    EXPECT_EQ(factory.findObject("a"), a);

    // b owns the name, so the rename fails with code 1 and both objects keep the names they had.
    factory.renameObject(a, "b");
    EXPECT_EQ(l3Kernel_GetLastError(), 1);
    EXPECT_STREQ(a->getObjectName(), "a");
    EXPECT_EQ(factory.findObject("b"), b);

    factory.renameObject(a, "c");
    EXPECT_EQ(l3Kernel_GetLastError(), 0);
    EXPECT_EQ(factory.findObject("a"), nullptr);
    EXPECT_EQ(factory.findObject("c"), a);

    // An empty name takes the object out of the named map without destroying it, which leaves only
    // b counted.
    factory.renameObject(a, "");
    EXPECT_EQ(a->getObjectName(), nullptr);
    EXPECT_EQ(factory.findObject("c"), nullptr);
    EXPECT_EQ(factory.getNamedObjectCount(), 1u);

    // The error code belongs to the thread that renamed.
    int32_t seenElsewhere = -1;
    factory.renameObject(a, "b");
    // Joining at once makes the captured variable ready to read. The new thread sees 0 although
    // this thread's failed rename has just left 1.
    std::thread([&] { seenElsewhere = l3Kernel_GetLastError(); }).join();
    EXPECT_EQ(l3Kernel_GetLastError(), 1);
    EXPECT_EQ(seenElsewhere, 0);
}

TEST_F(FactoryTest, ObjectsOfAnUnregisteredClassCanStillBeDestroyed) {
    factory.unregisterClass("NotThere");
    TestObject* object = make("keep");
    AutoRef<TestObject> hold(object);
    // The object is still alive at this point. Its later release must reach TestObject::destroy
    // and free its name, even though the class can no longer create anything.
    factory.unregisterClass("TestObject");
    EXPECT_FALSE(factory.isClassRegistered("TestObject"));
    EXPECT_EQ(make(), nullptr);
    hold.reset();
    EXPECT_EQ(TestObject::destroyed, 1);
    EXPECT_EQ(factory.findObject("keep"), nullptr);

    factory.registerClass("TestObject", &TestObject::create, &TestObject::destroy,
                          l3Object_ScriptInterface::instance());
    EXPECT_NE(make(), nullptr);
}

TEST_F(FactoryTest, DestroyAllIgnoresReferences) {
    AutoRef<TestObject> held(make("x"));
    // Nothing refers to this object or to "y", while "x" is held; destroyAll has to take all
    // three.
    make();
    make("y");
    factory.destroyAll();
    EXPECT_EQ(TestObject::destroyed, 3);
    EXPECT_EQ(factory.getNamedObjectCount(), 0u);
    // The dangling holder's release is ignored by the guarded release.
}

// Each chain is built as a list of (name, held name) in creation order; the
// first one may be held from outside the factory's objects.
TEST_F(FactoryTest, DestroyAllTearsHoldersDownBeforeWhatTheyHold) {
    factory.registerClass("Holder", &Holder::create, &Holder::destroy, l3Object_ScriptInterface::instance());
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> made;
        bool outsideHoldsFirst;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"an unheld holder made before what it holds",
         {{"h", "a"}, {"a", nullptr}},
         false,
         {"h>a", "a>-"}},
        {"a chain whose root is held from outside",
         {{"root", "mid"}, {"mid", "leaf"}, {"leaf", nullptr}, {"loose", nullptr}},
         true,
         {"loose>-", "root>mid", "mid>leaf", "leaf>-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Holder::log.clear();
        // Linking needs a second pass, because a holder may come before the object it holds: "h"
        // is created before "a".
        std::map<std::string, Holder*> byName;
        for (const auto& [name, held] : c.made) {
            byName[name] = dynamic_cast<Holder*>(factory.createObject("Holder", name));
            ASSERT_NE(byName[name], nullptr);
        }
        for (const auto& [name, held] : c.made) {
            if (held) byName[name]->held.reset(byName[held]);
        }
        // Gives the root a count of 1 that no factory object accounts for, so a count of zero
        // alone cannot identify it as the place to start. This reference outlives destroyAll, and
        // its release then meets a dead object.
        AutoRef<l3Object> outside(c.outsideHoldsFirst ? byName[c.made.front().first] : nullptr);
        factory.destroyAll();
        EXPECT_EQ(factory.getLiveObjectCount(), 0u);
        // In the second case "loose" was created last but goes first, as nothing refers to it. The
        // chain then runs from root to leaf, so each holder can still read the name of what it
        // holds.
        EXPECT_EQ(Holder::log, c.expected);
    }
}

TEST_F(FactoryTest, AutoRefCastsAtRunTimeAndSurvivesSelfAssignment) {
    factory.registerClass("OtherObject", &OtherObject::create, &OtherObject::destroy,
                          l3Object_ScriptInterface::instance());
    l3Object* other = factory.createObject("OtherObject");
    AutoRef<l3Object> keepOther(other);

    // The pointer has the base type but refers to an OtherObject, so the cast yields null and no
    // reference is added; the count of 1 is keepOther's.
    AutoRef<TestObject> wrong(other);
    EXPECT_TRUE(wrong.isNull());
    EXPECT_EQ(other->getRefCount(), 1);

    AutoRef<TestObject> ref(make());
    TestObject* object = ref.get();
    // Releasing before adding would take the count from 1 to 0 and destroy the object during its
    // own assignment.
    ref = ref;
    EXPECT_EQ(object->getRefCount(), 1);
    EXPECT_EQ(TestObject::destroyed, 0);

    AutoRef<TestObject> copy(ref);
    EXPECT_EQ(object->getRefCount(), 2);
    copy = keepOther;  // not a TestObject: the copy lets go and holds null
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(object->getRefCount(), 1);
    AutoRef<l3Object> base;
    base = ref;
    EXPECT_EQ(base.get(), object);
    EXPECT_EQ(object->getRefCount(), 2);
    // Resetting to the pointer already held must come out even: ref and base still account for the
    // count of 2.
    ref.reset(object);
    EXPECT_EQ(object->getRefCount(), 2);
    base.reset();
    ref.reset();
    EXPECT_EQ(TestObject::destroyed, 1);
}

TEST_F(FactoryTest, ConcurrentCreationUnderOneNameYieldsOneObject) {
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Four threads try the same 50 names, 200 attempts in all, and each name may succeed
            // once. The created objects are never referenced, so no release frees a name for a
            // later attempt.
            for (int i = 0; i < 50; ++i)
                if (factory.createObject("TestObject", ("n" + std::to_string(i)).c_str())) ++made;
        });
    // All threads must have finished before the totals are compared.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(made.load(), 50);
    EXPECT_EQ(factory.getNamedObjectCount(), 50u);
}
