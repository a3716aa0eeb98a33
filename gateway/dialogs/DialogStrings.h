#pragma once
// The resource strings of the library's dialogs, registered with the support
// library under the library's module handle.
#include <cstdint>

namespace dorlink {

enum DialogString : uint32_t {
    kStringNotConnected = 1000,
    kStringName = 1001,
    kStringValue = 1002,
    kStringComment = 1003,
    kStringInfo = 1004,
    kStringNewChannel = 1005,
    kStringGateway = 1006,
    kStringWrongPassword = 1007,
    kStringConnectError = 1008,
    kStringNoGateway = 1009,
    kStringTcpIp = 1010,
    kStringLocal = 1011,
    kStringVia = 1012,
};

// The text of a string (registering the table on first use).
const char* dialogString(uint32_t id);

}  // namespace dorlink
