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

}  // extern "C"

// ---------------------------------------------------------------------------
// The gateway client: connections, channels, services, files and values.

// The host's window (a platform window handle) and event (a platform event
// handle, named or not) that receive a channel's notifications.
using DorlinkWindow = uint32_t;
using DorlinkEvent = uint32_t;
// Channel handle: connection number in bits 24-31, the gateway's channel
// number in bits 0-23. kDorlinkNoChannel is the failure result.
constexpr uint32_t kDorlinkNoChannel = 0xFFFFFFFFu;
constexpr int32_t kDorlinkMaxConnections = 255;

// Last-error codes of the library.
enum DorlinkError : uint32_t {
    kDorlinkOK = 0,
    kDorlinkErrorHandshake = 1,
    kDorlinkErrorPassword = 22,
    kDorlinkErrorType = 23,
    kDorlinkErrorExists = 24,
    kDorlinkErrorNotConnected = 25,
    kDorlinkErrorChannelsOpen = 27,
    kDorlinkErrorNoSlot = 33,
    kDorlinkErrorNoChannel = 34,
    kDorlinkErrorAutostart = 36,
};

// Notification codes the library itself sends to a channel.
constexpr uint32_t kDorlinkNotifyLost = 1;       // the gateway went away
constexpr uint32_t kDorlinkNotifyReply = 2;      // reply data of a write (value = bytes)

// A channel as the library keeps it.
struct DorlinkChannel {
    uint32_t handle;
    DorlinkWindow window;   // 0: none
    uint32_t message;
    uint32_t lastCode;      // the latest notification, for an event-driven channel
    uint32_t lastValue;
    DorlinkEvent event;     // 0: none
};

class DeviceDescription;
class DeviceTable;

extern "C" {

DORLINK_EXPORT uint32_t DorlinkGetLastError();
DORLINK_EXPORT uint32_t DorlinkGGetLastError(int32_t connection);
DORLINK_EXPORT void DorlinkSetLastError(uint32_t code);

// Plain connect: the current connection. type, two ignored words, the password.
DORLINK_EXPORT DorlinkBool DorlinkConnectGateway(uint32_t type, uint32_t unused1, uint32_t unused2, const char* string);
DORLINK_EXPORT DorlinkBool DorlinkConnectGatewayEx(const GP* parameters);
DORLINK_EXPORT DorlinkBool DorlinkConnectGatewayPassword(DorlinkWindow parent, const char* caption, GP* parameters);
DORLINK_EXPORT DorlinkBool DorlinkDisconnectGateway();
DORLINK_EXPORT GP* DorlinkGetGatewayData();

// G forms: connection numbers (-1 on failure).
DORLINK_EXPORT int32_t DorlinkGConnectGateway(uint32_t type, uint32_t unused1, uint32_t unused2, const char* string);
DORLINK_EXPORT int32_t DorlinkGConnectGatewayEx(const GP* parameters);
DORLINK_EXPORT int32_t DorlinkGConnectGatewayPassword(DorlinkWindow parent, const char* caption, GP* parameters);
DORLINK_EXPORT DorlinkBool DorlinkGDisconnectGateway(int32_t connection);
DORLINK_EXPORT GP* DorlinkGGetGatewayData(int32_t connection);

DORLINK_EXPORT DorlinkBool DorlinkGetDeviceTable(DeviceTable* table);
DORLINK_EXPORT DorlinkBool DorlinkGGetDeviceTable(int32_t connection, DeviceTable* table);
DORLINK_EXPORT DorlinkBool DorlinkGetInstanceTable(DeviceTable* table);
DORLINK_EXPORT DorlinkBool DorlinkGGetInstanceTable(int32_t connection, DeviceTable* table);

DORLINK_EXPORT uint32_t DorlinkOpenChannel(DeviceDescription* device, uint32_t unused, DorlinkWindow window, uint32_t message);
DORLINK_EXPORT uint32_t DorlinkGOpenChannel(int32_t connection, DeviceDescription* device, uint32_t unused,
                                            DorlinkWindow window, uint32_t message);
DORLINK_EXPORT uint32_t DorlinkOpenChannelEx(DeviceDescription* device, uint32_t unused, DorlinkWindow window,
                                             uint32_t message, DorlinkEvent event);
DORLINK_EXPORT uint32_t DorlinkGOpenChannelEx(int32_t connection, DeviceDescription* device, uint32_t unused,
                                              DorlinkWindow window, uint32_t message, DorlinkEvent event);
DORLINK_EXPORT DorlinkBool DorlinkCloseChannel(uint32_t channel);
DORLINK_EXPORT uint32_t DorlinkWrite(uint32_t channel, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkWriteEx(uint32_t channel, uint32_t functionId, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkRead(uint32_t channel, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGetReplyStatus(uint32_t channel, uint32_t* value);
DORLINK_EXPORT DorlinkBool DorlinkSetDWord(uint32_t channel, uint32_t index, uint32_t value);
DORLINK_EXPORT uint32_t DorlinkGetDWordEx(uint32_t channel, uint32_t index, uint32_t defaultValue);
DORLINK_EXPORT uint32_t DorlinkGetDWord(uint32_t channel, uint32_t index);
DORLINK_EXPORT DorlinkBool DorlinkSetUserDWord(uint32_t channel, uint32_t index, uint32_t value);
DORLINK_EXPORT uint32_t DorlinkGetUserDWordEx(uint32_t channel, uint32_t index, uint32_t defaultValue);
DORLINK_EXPORT uint32_t DorlinkGetUserDWord(uint32_t channel, uint32_t index);
DORLINK_EXPORT DorlinkBool DorlinkGetProjectName(uint32_t channel, char* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkBroadcast(uint32_t channel, uint32_t code, uint32_t value);
DORLINK_EXPORT uint32_t DorlinkBroadcastAll(uint32_t channel, uint32_t code, uint32_t value);
DORLINK_EXPORT uint32_t DorlinkLinkToProject(uint32_t channel, const char* projectPath);

DORLINK_EXPORT uint32_t DorlinkSendService(uint32_t service, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGSendService(int32_t connection, uint32_t service, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkReadService(void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGReadService(int32_t connection, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkPutFile(const char* targetName, const char* localPath);
DORLINK_EXPORT uint32_t DorlinkGPutFile(int32_t connection, const char* targetName, const char* localPath);
DORLINK_EXPORT uint32_t DorlinkPutFileData(const char* targetName, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGPutFileData(int32_t connection, const char* targetName, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGetFileSize(const char* name);
DORLINK_EXPORT uint32_t DorlinkGGetFileSize(int32_t connection, const char* name);
DORLINK_EXPORT uint32_t DorlinkGetFileData(const char* name, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGGetFileData(int32_t connection, const char* name, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkGetFile(const char* localPath, const char* sourceName);
DORLINK_EXPORT uint32_t DorlinkGGetFile(int32_t connection, const char* localPath, const char* sourceName);
DORLINK_EXPORT uint32_t DorlinkRemoveFile(const char* name);
DORLINK_EXPORT uint32_t DorlinkGRemoveFile(int32_t connection, const char* name);

// Core functions.
DORLINK_EXPORT int32_t DorlinkDllGConnectGateway(const GP* parameters);
DORLINK_EXPORT DorlinkBool DorlinkDllGConnectedToGateway(int32_t connection);
DORLINK_EXPORT DorlinkBool DorlinkDllGDisconnectGateway(int32_t connection);
DORLINK_EXPORT GP* DorlinkDllGGetGatewayData(int32_t connection);
DORLINK_EXPORT uint32_t DorlinkDllGSendService(int32_t connection, uint32_t service, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkDllGReadService(int32_t connection, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkDllGGetServiceSize(int32_t connection);
DORLINK_EXPORT uint32_t DorlinkDllGAddChannel(int32_t connection, uint32_t channelNumber, DorlinkWindow window,
                                              uint32_t message, DorlinkEvent event);
DORLINK_EXPORT DorlinkBool DorlinkDllGRemoveChannel(int32_t connection, uint32_t channel);
DORLINK_EXPORT uint32_t DorlinkDllGSendData(uint32_t channel, const void* data, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkDllGSendDataEx(uint32_t channel, uint32_t functionId, int32_t wait, const void* data,
                                              uint32_t size);
DORLINK_EXPORT uint32_t DorlinkDllGReadData(uint32_t channel, void* buffer, uint32_t size);
DORLINK_EXPORT uint32_t DorlinkDllGGetDataSize(uint32_t channel);
// The channel's description (owned by the library, valid until the channel
// closes), or null.
DORLINK_EXPORT DorlinkChannel* DorlinkDllGGetChannel(uint32_t channel);
DORLINK_EXPORT DorlinkBool DorlinkDllGBroadcast(int32_t connection, uint32_t code, uint32_t value);
DORLINK_EXPORT uint32_t DorlinkDllGGetLastError(int32_t connection);
DORLINK_EXPORT void DorlinkDllGSetLastError(uint32_t code);

}  // extern "C"

// ---------------------------------------------------------------------------
// Dialogs. Results: 1 after OK, 2 after Cancel, -1 when the dialog cannot be
// shown.

class GUIDList;

// What a host hands to the parameters dialog.
struct DorlinkParameterDialogData {
    GP parametersIn;
    GP parametersOut;             // set on OK
    DeviceTable* channels;        // the host's channel instances (may be null); replaced on OK
    DeviceDescription* selected;  // preselected channel (may be null); replaced on OK
    const char* caption;          // may be null
};

extern "C" {

// Asks for the gateway password of the block; OK stores it (scrambled).
DORLINK_EXPORT int32_t DorlinkPasswordDialog(DorlinkWindow owner, const char* caption, GP* parameters);
// Lets the user choose the channel through which the host talks to the gateway.
DORLINK_EXPORT int32_t DorlinkParameterDialog(DorlinkWindow owner, DorlinkParameterDialogData* data);
// The same with a GUID filter (null: none); returns 1 at once when the owner's
// menu has the command 45461 checked.
DORLINK_EXPORT int32_t DorlinkParameterDialogEx(DorlinkWindow owner, DorlinkParameterDialogData* data,
                                                GUIDList* filter);
// Window procedures of the parameters dialog's tree, parameter table and
// in-place editor.
DORLINK_EXPORT intptr_t NewTreeProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
DORLINK_EXPORT intptr_t TableProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
DORLINK_EXPORT intptr_t NewTableEditProc(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // extern "C"

extern "C" {

// The library's module handle, kept when it was loaded (null before): the
// module whose resource strings the library's dialogs use.
DORLINK_EXPORT void* DorlinkDllGGetInstance();

// Re-read the debug settings, then return kDorlinkVersion.
DORLINK_EXPORT uint32_t DorlinkDllGVersion();
DORLINK_EXPORT uint32_t DorlinkVersion();

}  // extern "C"
