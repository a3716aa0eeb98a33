#pragma once
// Library-internal side of the gateway client: the connection table behind
// the exported functions.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gateway/api/Dorlink.h"
#include "gateway/transport/DrvGateway.h"

namespace dorlink {

// Base name of the server's handshake objects, and what follows it per transport.
inline constexpr const char* kSharedMemBaseName = "K7-LMAA-XXL-GatewaySharedMem";
inline constexpr const char* kMessageChannelSuffix = "MessageChannel";
inline constexpr const char* kServiceChannelSuffix = "ServiceChannel";
// The running gateway holds the mutex; the event tells it is ready.
inline constexpr const char* kGatewayMutexName = "GatewayServer-Mutex";
inline constexpr const char* kGatewayEventName = "GatewayServer-Event";
// The setting naming the gateway program, and its default; a name without a
// folder is looked for next to the library, then in $PATH.
inline constexpr const char* kGatewayProgramSetting = "GatewayProgram";
inline constexpr const char* kDefaultGatewayProgram = "Gateway.exe";

// One connection to the gateway. Shared, so that a call in progress keeps it
// alive while another thread disconnects it.
struct Connection {
    explicit Connection(uint32_t number) : message(number), service(number) {}
    GP parameters{};
    DrvGatewaySharedMem message;
    DrvGatewaySharedMem service;
    // Under the table lock. An empty slot is reused before the table grows.
    std::vector<std::unique_ptr<DorlinkChannel>> channels;
    int32_t useCount = 1;
};

// The connection of the number, or null.
std::shared_ptr<Connection> findConnection(int32_t connection);

// Posts a window notification from a receiver thread: the platform window
// queue's postMessage unless a test installs its own (null restores it).
using WindowMessagePoster = bool (*)(DorlinkWindow window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void setWindowMessagePoster(WindowMessagePoster poster);

// Sends a service and takes its own whole reply (empty when none came).
// False when the connection is not open (error 25 set).
bool serviceRequest(int32_t connection, uint32_t service, const void* data, uint32_t size,
                    std::vector<uint8_t>* reply);

// The latest notification of an event-driven channel, read under the table
// lock that notifications write it under, so that a concurrent close can
// neither free the channel nor split the pair. False for an unknown channel.
bool channelReplyStatus(uint32_t channel, uint32_t* code, uint32_t* value);

// Destroys every connection (library unload).
void destroyAllConnections();

}  // namespace dorlink
