#pragma once
// Test helper: a factory installed for the length of a test, with a plain
// object class "TestObject" that counts its destructions.
#include <gtest/gtest.h>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"

namespace ferro::test {

class TestObject : public vexel::kernel::l3Object {
public:
    static int destroyed;
    static vexel::kernel::l3Object* create() { return new TestObject; }
    static void destroy(vexel::kernel::l3Object* object) {
        ++destroyed;
        delete object;
    }
    static const char* scriptClassName() { return "TestObject"; }
};

class FactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestObject::destroyed = 0;
        previous = vexel::kernel::l3ObjectFactory::installed();
        vexel::kernel::l3ObjectFactory::install(&factory);
        factory.registerClass("TestObject", &TestObject::create, &TestObject::destroy,
                              vexel::kernel::l3Object_ScriptInterface::instance());
    }
    void TearDown() override {
        factory.destroyAll();
        // The kernel server an earlier case left up keeps its factory.
        vexel::kernel::l3ObjectFactory::install(previous);
    }

    TestObject* make(const char* name = nullptr) {
        return dynamic_cast<TestObject*>(factory.createObject("TestObject", name));
    }

    vexel::kernel::l3ObjectFactory factory;
    vexel::kernel::l3ObjectFactory* previous = nullptr;
};

}  // namespace ferro::test
