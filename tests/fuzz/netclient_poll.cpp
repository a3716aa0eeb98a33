// Arbitrary frames through the network client's poll into the handler
// family with recording consumers, scrambled and not. The first input byte
// chooses the switch; the rest is the byte stream a server sends, framed or
// not, on a loopback connection.
#include "FuzzQuiet.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/net/ClientNetIO.h"
#include "game/app/GameSeams.h"
#include "kernel/KernelApi.h"
#include "kernel/ObjectFactory.h"
#include "netio/NetioClasses.h"
#include "platform/Socket.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
uint64_t g_consumed = 0;

void installConsumers() {
    static const bool done = [] {
        auto& seams = game::gameSeams();
        for (uint32_t id = 1; id < game::kMsgConsumerSlots; ++id) {
            seams.msgConsumers[id] = {[]() -> void* { return &g_consumed; },
                                      [](void* owner, vexel::netio::NetInfo*, const uint8_t* m, uint32_t* l) {
                                          // Read every byte the record claims: an overrun shows under ASan.
                                          uint32_t sum = 0;
                                          const uint32_t n = *l & 0x3FFFFFFFu;
                                          for (uint32_t i = 0; i < n; ++i) sum += m[i];
                                          *static_cast<uint64_t*>(owner) += sum + 1;
                                          return int32_t{0};
                                      }};
        }
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::netio::registerNetioClasses();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    installConsumers();
    if (size < 1 || size > 40000) return 0;  // the socket buffers take it whole
    const platform::SocketHandle listener = platform::socketTcp();
    uint16_t port = 0;
    platform::socketBind(listener, kLoopback, 0);
    platform::socketListen(listener, 4);
    platform::socketLocalAddress(listener, nullptr, &port);

    auto client = std::make_unique<CClientNetIO_M>();
    client->Init("127.0.0.1");
    const bool scramble = (data[0] & 1) != 0;
    for (uint32_t kind = 1; kind <= 3; ++kind) client->setScrambling(kind, scramble);
    client->gameHost = "127.0.0.1";
    client->gamePort = port;
    client->ConnectToServer(kConnectGame, 0);
    platform::SocketHandle peer = platform::kInvalidSocket;
    if (platform::socketPoll(listener, platform::kPollRead, 2000000) > 0) peer = platform::socketAccept(listener);
    if (peer != platform::kInvalidSocket) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (client->GetConnection() && client->GetConnection()->_nState.load() == vexel::netio::NETSTATE_CONNECTING &&
               std::chrono::steady_clock::now() < deadline) {
            client->Poll();
        }
        const platform::ConstBuffer piece{data + 1, size - 1};
        platform::socketSendAll(peer, &piece, 1, 2000);
        platform::socketClose(peer);  // the close ends the stream: everything before it is read
        while (client->GetConnection() != nullptr && std::chrono::steady_clock::now() < deadline) client->Poll();
    }
    platform::socketClose(listener);
    return 0;
}
