// Arbitrary frames through the network client's poll into the handler
// family and on to the consumers the linked client has for their ids,
// scrambled and not. The first input byte chooses the switch; the rest is
// the byte stream a server sends, framed or not, on a loopback connection.
// A consumer reads the record the client hands it by the length the client
// gives: a length past the received bytes shows under the sanitizers.
#include "tests/fuzz/FuzzQuiet.h"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "game/app/MyView.h"
#include "game/net/ClientNetIO.h"
#include "game/world/Game.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "netio/NetioClasses.h"
#include "platform/Socket.h"
#include "tests/fuzz/game/FuzzPlayers.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const bool ready = [] {
        vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
        vexel::netio::registerNetioClasses();
        return true;
    }();
    (void)ready;
    if (size < 1 || size > 40000) return 0;  // the socket buffers take it whole
    const platform::SocketHandle listener = platform::socketTcp();
    uint16_t port = 0;
    platform::socketBind(listener, kLoopback, 0);
    platform::socketListen(listener, 4);
    platform::socketLocalAddress(listener, nullptr, &port);

    // The process's own client, the one the application's view hands the
    // connection events to: the close at the stream's end reaches it, so the
    // input is done as soon as everything before the close is read. Released
    // after each input, as a fresh login would find it.
    CClientNetIO_M* const client = &CClientNetIO_M::GetInstance();
    client->Init("127.0.0.1");
    const bool scramble = (data[0] & 1) != 0;
    for (uint32_t kind = 1; kind <= 3; ++kind) client->setScrambling(kind, scramble);
    client->gameHost = "127.0.0.1";
    client->gamePort = port;
    client->ConnectToServer(kConnectGame, 0);
    platform::SocketHandle peer = platform::kInvalidSocket;
    if (platform::socketPoll(listener, platform::kPollRead, 2000000) > 0) peer = platform::socketAccept(listener);
    if (peer != platform::kInvalidSocket) {
        // The deadline only guards the fuzzer against a connection that
        // never ends; an input meets it only through a fault.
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
    client->Release();
    platform::socketClose(listener);
    // Each input starts afresh: no world, no dialogs, no queued events.
    fuzzing::leaveWorld();
    return 0;
}
