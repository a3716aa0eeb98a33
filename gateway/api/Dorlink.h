#pragma once
// The C interface of the gateway client library as far as it is built here:
// the allocator for memory crossing the interface, gateway parameter blocks,
// the debug output and the version. All functions have C linkage.
#include "gateway/api/DorlinkExport.h"

#include <cstdarg>
#include <cstdint>

// Results that the original typed as BOOL: 1 or 0, four bytes wide.
using DorlinkBool = int32_t;

// Gateway parameter block ("GP block"): how to reach a gateway. Owns its data
// and string buffers (from DorlinkDllGNew) unless a Direct function made it
// share them.
struct GP {
    uint32_t type;    // 4 = local gateway through shared memory; 0 = empty
    uint32_t length;  // bytes of data
    uint8_t* data;    // type-specific bytes or null
    char* string;     // zero-terminated password text or null
};

// Connection type of a local gateway, the only one the library connects.
constexpr uint32_t kGatewayTypeLocal = 4;
// The serialised block: u32 size, u32 type, u32 length, data, string + zero.
constexpr uint32_t kGPHeaderSize = 12;
constexpr uint32_t kGPMinimumSize = 13;

// Channel of the connection-level trace; it passes every channel filter.
constexpr uint32_t kDebugChannelApi = 999;
// 1.0.0.0: the four numbers from the most to the least significant byte.
constexpr uint32_t kDorlinkVersion = 0x01000000;

extern "C" {

// Memory handed across the interface: allocated here, freed here. A size of
// 0 still gives a distinct block. Delete of null does nothing.
DORLINK_EXPORT void* DorlinkDllGNew(uint32_t size);
DORLINK_EXPORT void DorlinkDllGDelete(void* memory);

DORLINK_EXPORT GP* InitGP(GP* block);
DORLINK_EXPORT GP* ClearGP(GP* block);
DORLINK_EXPORT GP* CopyGP(GP* destination, const GP* source);
DORLINK_EXPORT GP* CopyGPNoDel(GP* destination, const GP* source);
DORLINK_EXPORT GP* CopyGPDirect(GP* destination, const GP* source);
DORLINK_EXPORT GP* SetGP(GP* block, uint32_t type, uint32_t length, const void* data, const char* string);
DORLINK_EXPORT GP* SetGPNoDel(GP* block, uint32_t type, uint32_t length, const void* data, const char* string);
DORLINK_EXPORT GP* SetGPDirect(GP* block, uint32_t type, uint32_t length, void* data, char* string);
DORLINK_EXPORT uint32_t GetSizeOfGP(const GP* block);
// Writes GetSizeOfGP(block) bytes; returns that size.
DORLINK_EXPORT uint32_t SaveGP(const GP* block, void* output);
// Reads a serialised block; returns its stored size, or 0 (block left empty)
// when the stored sizes contradict each other.
DORLINK_EXPORT uint32_t LoadGP(GP* block, const void* input);
DORLINK_EXPORT DorlinkBool EqualGP(const GP* a, const GP* b);

// One trace line when the channel passes the filter; always returns 0.
DORLINK_EXPORT int32_t DorlinkDllGDebugOut(uint32_t channel, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The line writer itself, without the channel filter.
DORLINK_EXPORT void DorlinkDllGDebugOutArg(const char* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));
// A hex dump line of the bytes when the channel passes the filter.
DORLINK_EXPORT void DorlinkDllGDebugOutData(uint32_t channel, const void* data, uint32_t size);
// Hold the debug lock (when the channel passes) so a message and its dump stay together.
DORLINK_EXPORT void DorlinkDllGDebugOutStart(uint32_t channel);
DORLINK_EXPORT void DorlinkDllGDebugOutEnd(uint32_t channel);

// The library's module handle, kept when it was loaded (null before): the
// module whose resource strings the library's dialogs use.
DORLINK_EXPORT void* DorlinkDllGGetInstance();

// Re-read the debug settings, then return kDorlinkVersion.
DORLINK_EXPORT uint32_t DorlinkDllGVersion();
DORLINK_EXPORT uint32_t DorlinkVersion();

}  // extern "C"
