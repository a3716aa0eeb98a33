// Interpolators and channels: key lists, curve evaluation at the channel's
// time through the injectable kernel clock, the attribute rules and the
// file round trip of a channel with its interpolator.
#include <tinyxml.h>

#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/graph/Channel.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/NativeCall.h"
#include "kernel/runtime/Time.h"

namespace ferro::test {
namespace {

uint64_t g_channelNow = 0;
uint64_t channelClock() { return g_channelNow; }

class ChannelTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // The scene fixture registers a stand-in channel; these tests use
        // the real classes.
        kernel::l3Kernel_UnregisterClass("Channel");
        kernel::l3Kernel_RegisterClass("Channel", &createStub<Channel>, &destroyStub<Channel>,
                                       Channel::Channel_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("Ipolf", &createStub<Ipolf>, &destroyStub<Ipolf>,
                                       Ipolf::Ipolf_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("Ipol3f", &createStub<Ipol3f>, &destroyStub<Ipol3f>,
                                       Ipol3f::Ipol3f_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("Ipol4f", &createStub<Ipol4f>, &destroyStub<Ipol4f>,
                                       Ipol4f::Ipol4f_ScriptInterface::instance());
        // Far from the clock's start, where float seconds would be coarse.
        g_channelNow = 40ull * 24 * 3600 * 1000 + 123;
        l3Kernel_SetTimeSourceForTesting(&channelClock);
    }
    void TearDown() override {
        l3Kernel_SetTimeSourceForTesting(nullptr);
        SceneTest::TearDown();
    }

    template <class T>
    void setKeys(T* ipol, std::vector<float> keys) {
        kernel::Value value(keys);
        ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(ipol, "keys", value));
    }
};

TEST_F(ChannelTest, KeyListsMakeWholeKeysInMilliseconds) {
    auto three = make<Ipol3f>("Ipol3f");
    setKeys(three.get(), {0, 1, 2, 3, 100, 4, 5, 6, 200});
    EXPECT_EQ(three->getKeyCount(), 2);
    EXPECT_EQ(three->getKeys().size(), 9u);
    EXPECT_FLOAT_EQ(three->valueAt(50).m[2], 4.5f);

    auto one = make<Ipolf>("Ipolf");
    EXPECT_EQ(one->getType(), 1);
    EXPECT_EQ(one->getRepeat(), 1);
    setKeys(one.get(), {0, 1, 1000, 2});
    EXPECT_FLOAT_EQ(one->valueAt(500), 1.5f);
    // The list read back is the list given; a new one replaces the keys.
    kernel::Value read;
    ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(one.get(), "keys", read));
    EXPECT_EQ(*read.get<std::vector<float>>(), (std::vector<float>{0, 1, 1000, 2}));
    setKeys(one.get(), {10.9f, 7});
    EXPECT_EQ(one->getKeyCount(), 1);
    EXPECT_FLOAT_EQ(one->valueAt(0), 7.0f);
}

TEST_F(ChannelTest, AChannelEvaluatesAtTheMillisecondsSinceItsReset) {
    auto channel = make<Channel>("Channel");
    ASSERT_NE(channel->getIpol().get(), nullptr);
    channel->reset();
    // "addkey" takes seconds; the curve keeps milliseconds.
    channel->addKey(0.0f, vec4(0, 0, 0, 0));
    channel->addKey(1.0f, vec4(1000, 2, 3, 4));
    EXPECT_EQ(channel->getIpol()->getKeys(), (std::vector<float>{0, 0, 0, 0, 0, 1, 1000, 2, 3, 4}));
    g_channelNow += 250;
    EXPECT_FLOAT_EQ(channel->getValue().m[0], 250.0f);
    g_channelNow += 1;
    EXPECT_FLOAT_EQ(channel->getValue().m[0], 251.0f);
    kernel::Value value;
    ASSERT_TRUE(kernel::l3Kernel_GetObjectAttribute(channel.get(), "value", value));
    EXPECT_FLOAT_EQ(value.get<vec4>()->m[0], 251.0f);
    // A reset restarts the time.
    channel->reset();
    EXPECT_FLOAT_EQ(channel->getValue().m[0], 0.0f);

    // The same list written back through "keys" is read as milliseconds.
    auto listed = make<Ipol4f>("Ipol4f");
    setKeys(listed.get(), channel->getIpol()->getKeys());
    EXPECT_FLOAT_EQ(listed->valueAt(1).m[0], 1000.0f);

    channel->clear();
    EXPECT_TRUE(channel->getIpol()->getKeys().empty());
    EXPECT_EQ(channel->getIpol()->getKeyCount(), 0);
    // Without an ipol the value is (1, 0, 0, 0).
    channel->setIpol(nullptr);
    const vec4 none = channel->getValue();
    EXPECT_EQ(none.m[0], 1.0f);
    EXPECT_EQ(none.m[1] + none.m[2] + none.m[3], 0.0f);
}

TEST_F(ChannelTest, AttributesCommandsAndTheFileRoundTrip) {
    auto channel = make<Channel>("Channel");
    kernel::Value five(int32_t(5));
    ASSERT_TRUE(kernel::l3Kernel_SetObjectAttribute(channel.get(), "active", five));
    EXPECT_EQ(channel->getActive(), 1);
    // "value" is read-only.
    kernel::Value forced(vec4(9, 9, 9, 9));
    kernel::l3Kernel_SetObjectAttribute(channel.get(), "value", forced);
    EXPECT_NE(channel->getValue().m[0], 9.0f);

    // The "addkey" command through the argument stack.
    kernel::CommandCallerBase* addkey = kernel::l3Kernel_GetClassCommand("Channel", "addkey");
    ASSERT_NE(addkey, nullptr);
    float seconds = 0.5f;
    vec4 key(1, 2, 3, 4);
    int32_t noResult = 0;
    kernel::expStackPush(&key);
    kernel::expStackPush(&seconds);
    kernel::expStackPush(&noResult);
    addkey->call(channel.get());
    kernel::expStackPop(3);
    ASSERT_EQ(channel->getIpol()->getKeyCount(), 1);

    channel->setConnectName("NodeColor");
    channel->getIpol()->setType(2);
    channel->getIpol()->addKey(1.0f, vec4(5, 6, 7, 8));
    TiXmlElement element("node");
    ASSERT_TRUE(channel->save(&element));
    TiXmlPrinter printer;
    element.Accept(&printer);

    TiXmlDocument document;
    document.Parse(printer.CStr());
    auto copy = make<Channel>("Channel");
    ASSERT_TRUE(copy->load(document.FirstChildElement()));
    EXPECT_EQ(copy->getActive(), 1);
    EXPECT_EQ(copy->getConnectName(), "NodeColor");
    ASSERT_NE(copy->getIpol().get(), nullptr);
    EXPECT_NE(copy->getIpol().get(), channel->getIpol().get());
    EXPECT_EQ(copy->getIpol()->getType(), 2);
    EXPECT_EQ(copy->getIpol()->getKeys(), channel->getIpol()->getKeys());
}

}  // namespace
}  // namespace ferro::test
