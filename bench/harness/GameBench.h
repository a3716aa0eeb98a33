#pragma once
// What the game benchmarks share: a network client on one loopback game
// connection whose peer stays silent (the poll finds only what is queued),
// and a view-projection for the name plates.
#include <cstdint>

#include "game/net/ClientNetIO.h"
#include "kernel/math/BaseMatrix.h"
#include "platform/Socket.h"

namespace game_bench {

// The listening socket and the accepted peer of the client's connection;
// closed by the caller.
struct Loopback {
    platform::SocketHandle listener{};
    platform::SocketHandle peer{};
};

inline Loopback connectLoopbackGame(CClientNetIO_M& client, bool scrambling) {
    Loopback ends;
    ends.listener = platform::socketTcp();
    uint16_t port = 0;
    platform::socketBind(ends.listener, 0x7F000001u, 0);
    platform::socketListen(ends.listener, 4);
    platform::socketLocalAddress(ends.listener, nullptr, &port);
    client.Init("127.0.0.1");
    client.setScrambling(kServerGame, scrambling);
    client.gameHost = "127.0.0.1";
    client.gamePort = port;
    client.ConnectToServer(kConnectGame, 0);
    platform::socketPoll(ends.listener, platform::kPollRead, 2000000);
    ends.peer = platform::socketAccept(ends.listener);
    return ends;
}

// The 128 x 128 units of the benchmarks' levels seen from above at an
// angle.
inline vexel::math::mat44 plateMatrix() {
    vexel::math::mat44 m;
    m.setIdentity();
    m.m[0] = 2.0f / 128.0f;
    m.m[5] = 2.0f / 128.0f;
    m.m[9] = 1.0f / 128.0f;
    m.m[10] = 0.5f / 128.0f;
    m.m[12] = -1.0f;
    m.m[13] = -1.0f;
    m.m[14] = 0.25f;
    return m;
}

}  // namespace game_bench
