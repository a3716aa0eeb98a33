// The gateway client against the fake gateway server in a second process.
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

// The address sanitizer's allocator hooks (its runtime's interface; g++
// ships no header for it). Weak, so a build without the sanitizer still
// links and the case that needs them fails saying so.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                          void (*free_hook)(const volatile void*))
    __attribute__((weak));

#include "GatewayFixture.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"
#include "platform/HostFiles.h"
#include "platform/SharedMemory.h"
#include "platform/Sync.h"
#include "platform/Window.h"

using namespace gatewaytest;

namespace {

const auto* g_nameSpace = ::testing::AddGlobalTestEnvironment(new NameSpace);

constexpr DorlinkWindow kWindow = 77;
constexpr uint32_t kMessage = 0x8001;

uint32_t echoService(int32_t connection, const std::vector<uint8_t>& data, std::vector<uint8_t>* reply) {
    uint32_t n = DorlinkGSendService(connection, 5004, data.data(), static_cast<uint32_t>(data.size()));
    reply->assign(n, 0);
    return DorlinkGReadService(connection, reply->data(), n);
}

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return v;
}

uint32_t serviceU32(int32_t connection, uint32_t service, const void* data = nullptr, uint32_t size = 0) {
    DorlinkGSendService(connection, service, data, size);
    uint32_t v = 0;
    DorlinkGReadService(connection, &v, 4);
    return v;
}

DeviceTable instances(int32_t connection) {
    DeviceTable t;
    EXPECT_EQ(DorlinkGGetInstanceTable(connection, &t), 1);
    return t;
}

}  // namespace

class GatewayClient : public GatewayTest {};

TEST_F(GatewayClient, ConnectionsAreSharedByEqualParametersAndCounted) {
    startServer();
    int32_t a = connect();
    ASSERT_GE(a, 0);
    EXPECT_EQ(DorlinkDllGGetLastError(a), 0u) << "a gateway without error";
    int32_t b = connect();
    EXPECT_EQ(b, a);
    EXPECT_EQ(DorlinkDllGGetLastError(a), static_cast<uint32_t>(kDorlinkErrorExists));
    // A password never equals the stored block, which keeps none.
    int32_t c = connect("secret");
    ASSERT_GE(c, 0);
    EXPECT_NE(c, a);
    GP* data = DorlinkDllGGetGatewayData(c);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->type, kGatewayTypeLocal);
    EXPECT_EQ(data->string, nullptr);

    EXPECT_EQ(DorlinkGDisconnectGateway(a), 0) << "still used once";
    EXPECT_EQ(DorlinkDllGConnectedToGateway(a), 1);
    EXPECT_EQ(DorlinkGDisconnectGateway(a), 1);
    EXPECT_EQ(DorlinkDllGConnectedToGateway(a), 0);
    EXPECT_EQ(DorlinkGDisconnectGateway(a), 0);
    EXPECT_EQ(DorlinkDllGGetLastError(a), static_cast<uint32_t>(kDorlinkErrorNotConnected));
    EXPECT_EQ(DorlinkGDisconnectGateway(c), 1);
    EXPECT_EQ(DorlinkDllGConnectedToGateway(255), 0);
    EXPECT_EQ(DorlinkDllGConnectedToGateway(-1), 0);

    // Only the local type is connected, and nothing is started for another.
    GP other{1, 0, nullptr, nullptr};
    EXPECT_EQ(DorlinkGConnectGatewayEx(&other), -1);
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorType));
}

TEST_F(GatewayClient, PlainConnectKeepsOneCurrentConnection) {
    startServer();
    EXPECT_EQ(DorlinkDisconnectGateway(), 0);
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorNotConnected));
    DorlinkSetLastError(0);
    ASSERT_EQ(DorlinkConnectGateway(kGatewayTypeLocal, 0, 0, nullptr), 1);
    GP* current = DorlinkGetGatewayData();
    ASSERT_NE(current, nullptr);
    // Same parameters: success on the same connection, with error 24.
    EXPECT_EQ(DorlinkConnectGateway(kGatewayTypeLocal, 0, 0, nullptr), 1);
    EXPECT_EQ(DorlinkGetGatewayData(), current);
    DorlinkSetLastError(0);
    // Other parameters: refused, and the new connection released again.
    EXPECT_EQ(DorlinkConnectGateway(kGatewayTypeLocal, 0, 0, "pw"), 0);
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorExists));
    EXPECT_EQ(DorlinkDllGConnectedToGateway(1), 0);
    EXPECT_EQ(DorlinkDisconnectGateway(), 0) << "two connects need two disconnects";
    EXPECT_EQ(DorlinkDisconnectGateway(), 1);
    EXPECT_EQ(DorlinkGetGatewayData(), nullptr);
}

TEST_F(GatewayClient, TablesServicesAndTheLastError) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    DeviceTable devices;
    ASSERT_EQ(DorlinkGGetDeviceTable(n, &devices), 1);
    ASSERT_EQ(devices.GetCount(), 3);
    EXPECT_STREQ(devices.GetDevice(2)->GetName(), "Bus");
    EXPECT_EQ(instances(n).GetCount(), 2);

    std::vector<uint8_t> reply;
    EXPECT_EQ(echoService(n, {1, 2, 3}, &reply), 3u);
    EXPECT_EQ(reply, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(DorlinkDllGGetServiceSize(n), 0u) << "the reply was read";
    DorlinkGSendService(n, 5004, "abcdef", 6);
    EXPECT_EQ(DorlinkDllGGetServiceSize(n), 6u);
    char small[2];
    EXPECT_EQ(DorlinkGReadService(n, small, 2), 2u) << "the rest is dropped";
    EXPECT_EQ(DorlinkDllGGetServiceSize(n), 0u);

    // The last error: a stored code first, else the gateway's own.
    uint32_t code = 123;
    EXPECT_EQ(serviceU32(n, 5009, &code, 4), 1u);
    EXPECT_EQ(DorlinkDllGGetLastError(n), 123u);
    DorlinkSetLastError(22);
    EXPECT_EQ(DorlinkDllGGetLastError(n), 22u);
    EXPECT_EQ(DorlinkDllGGetLastError(n), 22u) << "it stays stored";
    DorlinkSetLastError(0);
    EXPECT_EQ(DorlinkDllGGetLastError(200), static_cast<uint32_t>(kDorlinkErrorNotConnected));
    EXPECT_EQ(DorlinkDllGSendService(200, 5004, nullptr, 0), 0u);
    EXPECT_EQ(DorlinkDllGGetLastError(200), static_cast<uint32_t>(kDorlinkErrorNotConnected));
}

TEST_F(GatewayClient, MessagesAtTheBlockEdgesAndBeyond) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    // The payload carries the u32 service id: 131050 + 4 fill exactly one block.
    struct Case {
        size_t data;
        uint32_t blocks;
    } cases[] = {{0, 1}, {131050, 1}, {131051, 2}, {3 * 131054 + 10, 4}, {1 << 20, 9}};
    for (const auto& c : cases) {
        std::vector<uint8_t> data = pattern(c.data);
        std::vector<uint8_t> reply;
        ASSERT_EQ(echoService(n, data, &reply), c.data) << c.data;
        EXPECT_TRUE(reply == data) << c.data;
        EXPECT_EQ(serviceU32(n, 5010), c.blocks) << c.data;
    }
}

TEST_F(GatewayClient, ChannelsValuesAndNotifications) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    DeviceTable table = instances(n);
    uint32_t channel = DorlinkGOpenChannel(n, table.GetDevice(0), 0, kWindow, kMessage);
    ASSERT_NE(channel, kDorlinkNoChannel);
    EXPECT_EQ(channel >> 24, static_cast<uint32_t>(n));
    EXPECT_EQ(channel & 0xFFFFFF, 7u) << "the gateway's first channel number";
    EXPECT_EQ(DorlinkGetDWordEx(channel, 5, 0), 0xFFFFFFFFu) << "no sub-device";

    EXPECT_EQ(DorlinkSetDWord(channel, 12, 345), 1);
    EXPECT_EQ(DorlinkGetDWord(channel, 12), 345u);
    EXPECT_EQ(DorlinkGetDWordEx(channel, 99, 8), 8u) << "an empty reply keeps the default";
    EXPECT_EQ(DorlinkSetUserDWord(channel, 12, 6), 1);
    EXPECT_EQ(DorlinkGetUserDWord(channel, 12), 6u);
    EXPECT_EQ(DorlinkGetDWord(channel, 12), 345u) << "user values are apart";
    EXPECT_EQ(DorlinkBroadcast(channel, 3, 4), 7u);
    EXPECT_EQ(DorlinkBroadcastAll(channel, 3, 5), 8u);
    EXPECT_EQ(DorlinkLinkToProject(channel, "C:\\projects\\plant.prj"), 9u) << "only the file name goes";

    char name[32];
    EXPECT_EQ(DorlinkGetProjectName(channel, name, sizeof name), 1);
    EXPECT_STREQ(name, "ProjectAlpha");
    char cut[4] = {};
    EXPECT_EQ(DorlinkGetProjectName(channel, cut, 4), 0);
    EXPECT_EQ(std::string(cut, 4), "Proj");

    // A write that does not wait: its reply is announced with code 2.
    const char text[] = "hello gateway";
    EXPECT_EQ(DorlinkWrite(channel, text, sizeof text), sizeof text);
    ASSERT_TRUE(PostRecorder::instance().waitFor([&](const Post& p) {
        return p.window == kWindow && p.message == kMessage && p.code == kDorlinkNotifyReply && p.value == sizeof text;
    }));
    EXPECT_EQ(DorlinkDllGGetDataSize(channel), sizeof text);
    char part[5];
    EXPECT_EQ(DorlinkRead(channel, part, 5), 5u);
    EXPECT_EQ(std::string(part, 5), "hello");
    EXPECT_EQ(DorlinkRead(channel, part, 5), 0u) << "the rest went with the entry";

    // An error reply passes the gateway's code to the channel.
    EXPECT_EQ(DorlinkWriteEx(channel, 3, "x", 1), 1u);
    EXPECT_TRUE(PostRecorder::instance().waitFor([](const Post& p) { return p.code == 66; }));
    // A notification comes without any request.
    uint32_t notice[3] = {channel & 0xFFFFFF, 40, 41};
    DorlinkGSendService(n, 5002, notice, sizeof notice);
    EXPECT_TRUE(PostRecorder::instance().waitFor([](const Post& p) { return p.code == 40 && p.value == 41; }));

    EXPECT_EQ(DorlinkCloseChannel(channel), 1);
    EXPECT_EQ(DorlinkCloseChannel(channel), 0);
    EXPECT_EQ(DorlinkDllGGetLastError(n), static_cast<uint32_t>(kDorlinkErrorNoChannel));
    EXPECT_EQ(DorlinkWrite(channel, "x", 1), 0u);
    uint32_t unchanged = 5;
    EXPECT_EQ(DorlinkGetReplyStatus(channel, &unchanged), 1u);
    EXPECT_EQ(unchanged, 5u);

    // A refused open.
    DeviceDescription refused("Drive", "refuse", "");
    EXPECT_EQ(DorlinkGOpenChannel(n, &refused, 0, kWindow, kMessage), kDorlinkNoChannel);
}

// A connection with one event-driven channel (no window) on its first instance.
class GatewayEventChannel : public GatewayClient {
protected:
    void SetUp() override {
        GatewayClient::SetUp();
        startServer();
        n = connect();
        ASSERT_GE(n, 0);
        table = instances(n);
        event = platform::createEvent(false, false);
        channel = DorlinkGOpenChannelEx(n, table.GetDevice(0), 0, 0, 0, event);
        ASSERT_NE(channel, kDorlinkNoChannel);
    }
    void TearDown() override {
        if (event) platform::closeHandle(event);
        GatewayClient::TearDown();
    }
    int32_t n = -1;
    DeviceTable table;
    platform::Handle event = platform::kNoHandle;
    uint32_t channel = kDorlinkNoChannel;
};

TEST_F(GatewayEventChannel, KeepsItsLastNotification) {
    EXPECT_EQ(DorlinkWrite(channel, "abc", 3), 3u);
    ASSERT_EQ(platform::waitForObject(event, 5000), platform::kWaitObject0);
    uint32_t value = 0;
    EXPECT_EQ(DorlinkGetReplyStatus(channel, &value), kDorlinkNotifyReply);
    EXPECT_EQ(value, 3u);
    char back[3];
    EXPECT_EQ(DorlinkRead(channel, back, 3), 3u);

    // With both a window and an event, code 5 goes to the window.
    uint32_t both = DorlinkGOpenChannelEx(n, table.GetDevice(0), 0, kWindow, kMessage, event);
    EXPECT_EQ(DorlinkWriteEx(both, 4, "q", 1), 1u);
    EXPECT_TRUE(PostRecorder::instance().waitFor([&](const Post& p) { return p.code == 5 && p.value == 9; }));
    ASSERT_EQ(platform::waitForObject(event, 5000), platform::kWaitObject0) << "the reply's code 2 uses the event";
    EXPECT_EQ(DorlinkGetReplyStatus(both, &value), kDorlinkNotifyReply);
    DorlinkCloseChannel(both);
    DorlinkCloseChannel(channel);
}

// The receiver stores a notification's code and value while the host reads
// them and a third thread closes the channel: every status read is one
// notification's pair (code and value were written as one), and a read after
// the close answers the invalid-channel code without touching freed memory.
TEST_F(GatewayEventChannel, ReplyStatusIsOnePairWhileNotificationsArriveAndTheChannelCloses) {

    std::atomic<int> sent{0};
    std::atomic<bool> closing{false};  // set before the close begins
    std::atomic<bool> closed{false};   // set once it returned
    std::atomic<bool> stop{false};
    std::thread notifier([&] {
        // Codes from 100 on, each with the value equal to its code.
        for (uint32_t k = 100; !stop.load(); k = k == 60000 ? 100 : k + 1) {
            uint32_t notice[3] = {channel & 0xFFFFFF, k, k};
            serviceU32(n, 5002, notice, sizeof notice);
            sent.fetch_add(1);
        }
    });
    std::atomic<int> torn{0};
    std::atomic<int> readsAfterClose{0};
    std::thread reader([&] {
        while (readsAfterClose.load() < 200) {
            // Closed before the read: the read must find no channel. Gone at
            // the read: the close must have begun by the time the read is
            // over (read after it; this thread may sleep between the two).
            const bool wasClosed = closed.load();
            uint32_t value = 0xDEADBEEF;
            uint32_t code = DorlinkGetReplyStatus(channel, &value);
            const bool closingByNow = closing.load();
            if (code == 1 && value == 0xDEADBEEF) {
                // Only an unknown channel answers 1 without a value.
                if (!closingByNow) torn.fetch_add(1);
            } else if (wasClosed || code != (value & 0xFFFF)) {
                torn.fetch_add(1);
            }
            if (wasClosed) readsAfterClose.fetch_add(1);
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sent.load() < 300 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GE(sent.load(), 300) << "the notifications did not flow";
    std::thread closer([&] {
        closing.store(true);
        EXPECT_EQ(DorlinkCloseChannel(channel), 1);
        closed.store(true);
    });
    closer.join();
    // Notifications keep arriving for the closed channel while the host reads on.
    const int sentAtClose = sent.load();
    while (sent.load() < sentAtClose + 50 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    reader.join();
    stop.store(true);
    notifier.join();
    EXPECT_EQ(torn.load(), 0);
    uint32_t unchanged = 5;
    EXPECT_EQ(DorlinkGetReplyStatus(channel, &unchanged), 1u);
    EXPECT_EQ(unchanged, 5u);
}

TEST_F(GatewayClient, SubDevicesOpenAndCloseThroughTheChannel) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    DeviceTable devices;
    DorlinkGGetDeviceTable(n, &devices);
    DeviceDescription bus = *devices.GetDevice(2);
    auto* nodes = dynamic_cast<ParameterDeviceTable*>(bus.GetParameterByType(kParameterDeviceTable, 0)->GetParameter());
    ASSERT_NE(nodes, nullptr);
    nodes->SetRawValue(1);
    uint32_t channel = DorlinkGOpenChannel(n, &bus, 0, kWindow, kMessage);
    ASSERT_NE(channel, kDorlinkNoChannel);
    EXPECT_EQ(DorlinkGetDWord(channel, 5), 42u);
    EXPECT_EQ(DorlinkCloseChannel(channel), 1);

    nodes->GetDeviceTable()->GetDevice(1)->SetInstanceName("badsub");
    EXPECT_EQ(DorlinkGOpenChannel(n, &bus, 0, kWindow, kMessage), kDorlinkNoChannel);
    EXPECT_EQ(DorlinkDllGGetChannel((static_cast<uint32_t>(n) << 24) | 9), nullptr) << "closed again";
}

TEST_F(GatewayClient, FilesGoBothWays) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    std::vector<uint8_t> contents = pattern(300000);
    std::string local = dir_.write("out.bin", std::string(contents.begin(), contents.end())).string();
    EXPECT_EQ(DorlinkGPutFile(n, "dir\\sub/target.bin", local.c_str()), 1u);
    EXPECT_EQ(DorlinkGGetFileSize(n, "target.bin"), 300000u) << "only the file name was sent";
    std::string back = (dir_.path() / "back.bin").string();
    EXPECT_EQ(DorlinkGGetFile(n, back.c_str(), "elsewhere/target.bin"), 300000u);
    EXPECT_EQ(dir_.read("back.bin"), std::string(contents.begin(), contents.end()));

    EXPECT_EQ(DorlinkGPutFileData(n, "keep/the/path.txt", "data", 4), 1u);
    char buffer[8] = {};
    EXPECT_EQ(DorlinkGGetFileData(n, "keep/the/path.txt", buffer, 2), 4u) << "the whole size, two bytes copied";
    EXPECT_EQ(std::string(buffer), "da");
    EXPECT_EQ(DorlinkGRemoveFile(n, "x\\target.bin"), 1u);
    EXPECT_EQ(DorlinkGRemoveFile(n, "target.bin"), 0u);
    EXPECT_EQ(DorlinkGPutFile(n, "t", (dir_.path() / "missing").c_str()), 0u);
    EXPECT_EQ(DorlinkGGetFile(n, (dir_.path() / "no/such/folder/f").c_str(), "keep/the/path.txt"), 0u);
}

namespace {

// The largest block the process asked the allocator for while recording.
std::atomic<bool> g_recordBlocks{false};
std::atomic<size_t> g_largestBlock{0};

void noteBlock(const volatile void*, size_t size) {
    if (!g_recordBlocks.load()) return;
    size_t seen = g_largestBlock.load();
    while (size > seen && !g_largestBlock.compare_exchange_weak(seen, size)) {
    }
}

void noteFree(const volatile void*) {}

}  // namespace

TEST_F(GatewayClient, AFileSizeAnswerSizesNoBuffer) {
    // The fake server answers almost 4 GiB for this file's size and sends its
    // four bytes: the client writes those and takes no block near the answer
    // (the transfer carries at most 256 MiB in one message).
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    ASSERT_EQ(DorlinkGPutFileData(n, "boast.bin", "four", 4), 1u);
    ASSERT_EQ(DorlinkGGetFileSize(n, "boast.bin"), 0xFFFFFFF0u);
    // The allocator tells every block it hands out (installed once: the
    // hooks cannot be taken back, so they record only while asked to). The
    // test build always has the address sanitizer that provides them.
    ASSERT_NE(__sanitizer_install_malloc_and_free_hooks, nullptr)
        << "this case needs the address sanitizer's allocator hooks (build the test preset)";
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(noteBlock, noteFree) != 0;
    ASSERT_TRUE(hooked);
    g_recordBlocks = true;
    const std::string back = (dir_.path() / "boast.bin").string();
    EXPECT_EQ(DorlinkGGetFile(n, back.c_str(), "boast.bin"), 4u);
    g_recordBlocks = false;
    EXPECT_EQ(dir_.read("boast.bin"), "four");
    EXPECT_LT(g_largestBlock.load(), size_t{1} << 20);
}

TEST_F(GatewayClient, ConcurrentRequestsEachGetTheirOwnReply) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    uint32_t channel = DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, kWindow, kMessage);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t k = 0; k < 20; ++k) {
                DorlinkSetDWord(channel, 100 + t, t * 1000 + k);
                if (DorlinkGetDWord(channel, 100 + t) != t * 1000 + k) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(GatewayClient, ServerDeathDuringACallEndsItAndTellsEveryChannel) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    uint32_t channel = DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, kWindow, kMessage);
    int64_t start = nowMs();
    EXPECT_EQ(DorlinkGSendService(n, 5000, nullptr, 0), 0u);
    EXPECT_LT(nowMs() - start, 3000);
    EXPECT_TRUE(PostRecorder::instance().waitFor(
        [&](const Post& p) { return p.code == kDorlinkNotifyLost && p.value == 0 && p.window == kWindow; }, 3000));
    EXPECT_EQ(DorlinkWrite(channel, "x", 1), 0u);
    EXPECT_EQ(DorlinkGetDWordEx(channel, 12, 9), 9u);
    EXPECT_EQ(DorlinkDllGConnectedToGateway(n), 1) << "it stays until the host disconnects";
    DorlinkCloseChannel(channel);
    EXPECT_EQ(DorlinkGDisconnectGateway(n), 1);
}

TEST_F(GatewayClient, BadDataFromTheServerIsRefused) {
    // A block too long for its area, an unknown marker, and a dropped client:
    // each ends the connection as if the server had died.
    for (uint32_t service : {5001u, 5006u, 5007u}) {
        startServer();
        int32_t n = connect();
        ASSERT_GE(n, 0) << service << ": " << DorlinkDllGGetLastError(0);
        ASSERT_NE(DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, kWindow, kMessage), kDorlinkNoChannel);
        PostRecorder::instance().clear();
        DorlinkGSendService(n, service, nullptr, 0);
        EXPECT_TRUE(PostRecorder::instance().waitFor(
            [&](const Post& p) { return p.code == kDorlinkNotifyLost && p.value == 0; }, 3000))
            << service;
        int64_t start = nowMs();
        EXPECT_EQ(DorlinkGSendService(n, 5004, "x", 1), 0u) << service;
        EXPECT_LT(nowMs() - start, 1000);
        DorlinkDllGDisconnectGateway(n);
        dorlink::destroyAllConnections();
        stopServer();
    }
}

TEST_F(GatewayClient, ABadHandshakeNameIsRefused) {
    startServer("FAKE_GATEWAY_BAD_NAME");
    EXPECT_EQ(DorlinkGConnectGateway(kGatewayTypeLocal, 0, 0, nullptr), -1);
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorHandshake));
}

TEST_F(GatewayClient, QueuesRefuseThe257thRequestAndDisconnectNeverHangs) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    uint32_t channel = DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, kWindow, kMessage);
    ASSERT_NE(channel, kDorlinkNoChannel);
    EXPECT_EQ(DorlinkWriteEx(channel, 5, "stop", 4), 4u);  // the server stops reading after its reply
    ASSERT_TRUE(PostRecorder::instance().waitFor([](const Post& p) { return p.code == kDorlinkNotifyReply; }));
    EXPECT_EQ(DorlinkRead(channel, nullptr, 0), 0u);
    // The sender lets go of the delivered request a moment after its reply
    // came: until then a write is refused one short of the limit, so a
    // refusal before the 256th is tried again (bounded). Past the limit
    // every write is refused, since the server reads nothing more.
    int accepted = 0;
    const int64_t deadline = nowMs() + 10000;
    while (accepted < 256 && nowMs() < deadline) {
        if (DorlinkWrite(channel, "x", 1) == 1)
            ++accepted;
        else
            std::this_thread::yield();
    }
    EXPECT_EQ(accepted, 256);
    int refused = 0;
    for (int i = 0; i < 44; ++i)
        if (DorlinkWrite(channel, "x", 1) == 0) ++refused;
    EXPECT_EQ(refused, 44);
    EXPECT_EQ(DorlinkGDisconnectGateway(n), 1);

    // A caller waiting for a reply that never comes is released by the
    // disconnect (a connection of its own, whose queue has room).
    constexpr DorlinkWindow kOtherWindow = kWindow + 1;
    int32_t m = connect("other");
    ASSERT_GE(m, 0);
    uint32_t other = DorlinkGOpenChannel(m, instances(m).GetDevice(0), 0, kOtherWindow, kMessage);
    ASSERT_NE(other, kDorlinkNoChannel);
    EXPECT_EQ(DorlinkWriteEx(other, 5, "stop", 4), 4u);
    ASSERT_TRUE(PostRecorder::instance().waitFor(
        [](const Post& p) { return p.window == kOtherWindow && p.code == kDorlinkNotifyReply; }));
    EXPECT_EQ(DorlinkRead(other, nullptr, 0), 0u);
    auto blocked = std::async(std::launch::async, [&] { return DorlinkDllGSendDataEx(other, 0, 1, "w", 1); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    int64_t start = nowMs();
    DorlinkCloseChannel(other);
    EXPECT_EQ(DorlinkGDisconnectGateway(m), 1);
    ASSERT_EQ(blocked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(nowMs() - start, 3000);
    EXPECT_EQ(blocked.get(), 0u);
}

TEST_F(GatewayClient, AutostartStartsTheConfiguredProgram) {
    int32_t n = connect();
    ASSERT_GE(n, 0) << DorlinkDllGGetLastError(0);
    EXPECT_EQ(instances(n).GetCount(), 2);
    // A second connection finds the gateway running.
    int32_t m = connect("other");
    EXPECT_GE(m, 0);
    DorlinkGSendService(n, 5008, nullptr, 0);  // the started server quits
}

TEST_F(GatewayClient, AutostartTimesOutWhenTheProgramCannotStart) {
    platform::writeSettingsDword(dorlink::kClientSettingsKey, "AutostartTimeout", 400);
    platform::writeSettingsString(dorlink::kClientSettingsKey, dorlink::kGatewayProgramSetting,
                                  (dir_.path() / "no-gateway-here").string());
    int64_t start = nowMs();
    EXPECT_EQ(DorlinkGConnectGateway(kGatewayTypeLocal, 0, 0, nullptr), -1);
    int64_t elapsed = nowMs() - start;
    EXPECT_EQ(DorlinkDllGGetLastError(0), static_cast<uint32_t>(kDorlinkErrorAutostart));
    EXPECT_GE(elapsed, 500);
    EXPECT_LT(elapsed, 3000);
}

TEST_F(GatewayClient, WindowNotificationsReachTheHostWindowQueue) {
    platform::selectWindowBackend(platform::WindowBackend::Headless);
    dorlink::setWindowMessagePoster(nullptr);  // the platform's window queues
    ASSERT_TRUE(platform::registerClass({"DorlinkTestHost", 0, &platform::defWindowProc}));
    platform::HWND host = platform::createWindow(0, "DorlinkTestHost", "host", 0, 0, 0, 100, 100, 0);
    ASSERT_NE(host, 0u);
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    uint32_t channel = DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, host, kMessage);
    ASSERT_NE(channel, kDorlinkNoChannel);
    EXPECT_EQ(DorlinkWrite(channel, "abc", 3), 3u);
    platform::Msg msg;
    ASSERT_TRUE(ferro::test::eventually(
        [&] { return platform::peekMessage(msg, host, kMessage, kMessage, platform::PM_REMOVE); }));
    EXPECT_EQ(msg.wParam, kDorlinkNotifyReply);
    EXPECT_EQ(msg.lParam, 3);
    DorlinkCloseChannel(channel);
    platform::destroyWindow(host);
    platform::unregisterClass("DorlinkTestHost");
}

// A waiting request is written by its own caller when nothing else is on the
// way, and by the sender thread behind the writes queued before it otherwise:
// either way the server sees the requests in the order they were made, so
// each reply completes its own request. Several threads mix both kinds.
TEST_F(GatewayClient, WaitingRequestsKeepTheirPlaceBehindQueuedWrites) {
    startServer();
    int32_t n = connect();
    ASSERT_GE(n, 0);
    std::vector<uint32_t> channels;
    for (int t = 0; t < 3; ++t) {
        channels.push_back(DorlinkGOpenChannel(n, instances(n).GetDevice(0), 0, kWindow, kMessage));
        ASSERT_NE(channels.back(), kDorlinkNoChannel);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            const uint32_t channel = channels[static_cast<size_t>(t)];
            for (int round = 0; round < 30; ++round) {
                // Echoed writes of 1..4 bytes, then a waiting one of 7 bytes.
                const char text[] = "abcdefg";
                const uint32_t asynchronous = static_cast<uint32_t>(round % 5);
                for (uint32_t size = 1; size <= asynchronous; ++size)
                    if (DorlinkWrite(channel, text, size) != size) ++wrong;
                if (DorlinkDllGSendDataEx(channel, 0, 1, text, 7) != 7) ++wrong;
                // Every reply has come by now, in the order of the requests.
                char reply[16];
                for (uint32_t size = 1; size <= asynchronous; ++size)
                    if (DorlinkRead(channel, reply, sizeof reply) != size || std::memcmp(reply, text, size) != 0)
                        ++wrong;
                if (DorlinkRead(channel, reply, sizeof reply) != 7 || std::memcmp(reply, text, 7) != 0) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    for (uint32_t channel : channels) DorlinkCloseChannel(channel);
}
