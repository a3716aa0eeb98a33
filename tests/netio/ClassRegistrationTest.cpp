// The socket models by class name through the object factory. A factory is
// installed for the whole test program: the links create their transport
// through it.
#include <gtest/gtest.h>

#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "netio/NetTCPCompIO.h"
#include "netio/NetTCPNBlock.h"
#include "netio/NetTCPSelect.h"
#include "netio/NetioClasses.h"
#include "platform/DebugOutput.h"

namespace vexel::netio {
namespace {

// Test environment that puts one factory in place before the first test and takes it away after
// the last. The factory is a member, and install receives only its address, so the environment has
// to outlive every use of the installed pointer.
class FactoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // registerNetioClasses takes no factory argument, so the factory is installed before it is
        // called.
        kernel::l3ObjectFactory::install(&factory_);
        registerNetioClasses();
    }
    void TearDown() override {
        // Objects still alive are destroyed while the factory is installed; the pointer is cleared
        // last, before factory_ goes away with the environment.
        factory_.destroyAll();
        kernel::l3ObjectFactory::install(nullptr);
    }

private:
    kernel::l3ObjectFactory factory_;
};

// Runs during static initialization, ahead of main. GoogleTest takes ownership of the environment
// and deletes it, so nothing here may do so.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new FactoryEnvironment);

TEST(ClassRegistrationTest, ModelsAreCreatedByNameAndReleasedThroughTheFactory) {
    platform::DebugOutputCapture quiet;  // the completion-port model logs its pool sizes
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    ASSERT_NE(factory, nullptr);
    size_t count = 0;
    const NetioClassRow* rows = netioClassTable(&count);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(rows[0].className, "NetTCPSelect");
    EXPECT_STREQ(rows[1].className, "NetTCPNBlock");
    EXPECT_STREQ(rows[2].className, "NetTCPCompIO");
    // The base interface gives the yardstick: equal attribute counts and zero commands show that
    // the models add none of their own.
    const uint32_t baseAttributes = kernel::l3Object_ScriptInterface::instance()->getAttributeCount();
    for (size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(factory->isClassRegistered(rows[i].className));
        EXPECT_EQ(factory->getAttributeCount(rows[i].className), baseAttributes);
        EXPECT_EQ(factory->getCommandCount(rows[i].className), 0u);
        EXPECT_NE(factory->getAttribute(rows[i].className, "ClassName"), nullptr);
    }
    {
        // The three pointers share this block so that the live count reaches 3; leaving the block
        // drops their references.
        TransportPtr nblock = createTransport("NetTCPNBlock");
        ASSERT_TRUE(nblock);
        EXPECT_NE(dynamic_cast<NetTCPNBlock*>(nblock.get()), nullptr);
        EXPECT_STREQ(nblock->getClassName(), "NetTCPNBlock");
        EXPECT_EQ(nblock->getRefCount(), 1);
        TransportPtr select = createTransport("NetTCPSelect");
        EXPECT_NE(dynamic_cast<NetTCPSelect*>(select.get()), nullptr);
        TransportPtr compio = createTransport("NetTCPCompIO");
        EXPECT_NE(dynamic_cast<NetTCPCompIO*>(compio.get()), nullptr);
        EXPECT_EQ(factory->getLiveObjectCount(), 3u);
    }
    EXPECT_EQ(factory->getLiveObjectCount(), 0u);  // the last release destroyed them
    EXPECT_FALSE(createTransport("NoSuchModel"));
    EXPECT_FALSE(createTransport(nullptr));
}

}  // namespace
}  // namespace vexel::netio
