// The plain and G functions of the gateway client: thin layers over the core
// functions with their trace lines, channels with sub-devices, values,
// files and services.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/api/Connections.h"
#include "gateway/api/DebugTrace.h"
#include "gateway/brevix/BrevixUtil.h"
#include "gateway/brevix/DeviceDescription.h"
#include "gateway/brevix/Parameter.h"
#include "platform/HostFiles.h"

using namespace dorlink;

namespace {

// The connection the plain functions use; -1 when none.
std::atomic<int32_t> g_current{-1};

// Services of the gateway.
enum Service : uint32_t {
    // These numbers travel as the leading u32 id of a service request, so the server knows them by
    // value; the gaps are part of the list and renumbering would call other services.
    kServiceOpenChannel = 0,
    kServiceCloseChannel = 1,
    kServiceDeviceTable = 2,
    kServiceInstanceTable = 3,
    kServiceGetFile = 4,
    kServiceFileSize = 5,
    kServicePutFile = 6,
    kServiceBroadcast = 7,
    kServiceBroadcastAll = 8,
    kServiceRemoveFile = 13,
    kServiceSetDWord = 1001,
    kServiceGetDWord = 1002,
    kServiceSetUserDWord = 1003,
    kServiceGetUserDWord = 1005,
    kServiceProjectName = 1006,
    kServiceLinkToProject = 1007,
};

// Channel function 10: open or close the sub-device selected on the channel.
constexpr uint16_t kFunctionSubDevice = 10;
// Indexes for the DWord value services. Index 3 yields the order handed to BrevixSwap and Save,
// index 5 holds the handle of the channel's sub-device, with 0xFFFFFFFF for none.
constexpr uint32_t kValueByteOrder = 3;
constexpr uint32_t kValueSubDevice = 5;
// Without this flag in the description an open does not look for a device table parameter at all.
constexpr uint32_t kFlagHasSubDevices = 1;

// The put-file record: a 260-byte name field, the length, the data and three
// bytes the server does not read (sent as zero).
constexpr size_t kPutFileNameField = 260;
// The link-to-project request ends with the same three zero bytes.
constexpr size_t kPutFileTail = 3;

// Appends the four bytes in the host's own order. Values that must be in the channel's order go
// through swapped first.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}

// A reply shorter than four bytes reads as 0, the same as a real answer of 0. Callers that must
// tell the two apart look at the size first, as getValue and DorlinkGOpenChannelEx do. Bytes after
// the fourth are ignored.
uint32_t replyU32(const std::vector<uint8_t>& reply) {
    uint32_t v = 0;
    if (reply.size() >= 4) std::memcpy(&v, reply.data(), 4);
    return v;
}

// A channel handle is the connection number in the top 8 bits and the channel number in the low
// 24: 0x02000005 is channel 5 on connection 2. The result can be as high as 255; findConnection
// does the range check.
int32_t connectionOf(uint32_t channel) { return static_cast<int32_t>(channel >> 24); }

// A u32 result service: the reply's u32 when it has four bytes, else 0.
uint32_t resultService(int32_t connection, uint32_t service, const std::vector<uint8_t>& request) {
    std::vector<uint8_t> reply;
    // serviceRequest is false only when the connection is not in the table. A request that brought
    // no answer comes back true with an empty reply, so both cases end as 0 here.
    if (!serviceRequest(connection, service, request.data(), static_cast<uint32_t>(request.size()), &reply)) return 0;
    return replyU32(reply);
}

// The name goes out with its terminating zero: "ab" becomes three bytes. A null name and an empty
// one give the same request, a single zero byte.
std::vector<uint8_t> nameRequest(const char* name) {
    std::vector<uint8_t> request;
    if (name) request.assign(name, name + std::strlen(name));
    request.push_back(0);
    return request;
}

// Sends three u32 words, 12 bytes in all, to the connection found in the handle itself, so no
// connection argument is needed. The broadcasts use the same layout with their code in the index
// place.
uint32_t channelValueRequest(uint32_t service, uint32_t channel, uint32_t index, uint32_t value) {
    std::vector<uint8_t> request;
    putU32(request, channel);
    putU32(request, index);
    putU32(request, value);
    return resultService(connectionOf(channel), service, request);
}

// Uses the 12-byte layout of channelValueRequest with the value word left at zero. The default
// stands in for a missing connection and for an empty reply, but a reply of one to three bytes
// reads as 0 and not as the default.
uint32_t getValue(uint32_t service, uint32_t channel, uint32_t index, uint32_t defaultValue) {
    std::vector<uint8_t> request;
    putU32(request, channel);
    putU32(request, index);
    putU32(request, 0);
    std::vector<uint8_t> reply;
    if (!serviceRequest(connectionOf(channel), service, request.data(), static_cast<uint32_t>(request.size()), &reply))
        return defaultValue;
    if (reply.empty()) return defaultValue;
    return replyU32(reply);
}

// The result is 1 only when the table accepted the reply. A missing connection leaves the caller's
// table untouched, whereas an empty reply clears it.
DorlinkBool loadTable(int32_t connection, uint32_t service, DeviceTable* table) {
    std::vector<uint8_t> reply;
    if (!serviceRequest(connection, service, nullptr, 0, &reply)) return 0;
    // Tested after the request, so a call without a table still makes the round trip and still
    // sets the last error.
    if (!table) return 0;
    if (reply.empty()) {
        // Nothing came: the table is left empty rather than read from nothing.
        table->Clear();
        return 0;
    }
    return table->Load(reply.data(), static_cast<uint32_t>(reply.size())) ? 1 : 0;
}

// Sends channel function 10 on the channel and reads its 4-byte reply.
bool subDeviceRequest(uint32_t channel, const std::vector<uint8_t>& payload, uint32_t* result) {
    // The returned pointer serves only as a test that the handle is registered. It is not
    // followed, because a close on another thread may free the channel.
    if (!DorlinkDllGGetChannel(channel)) return false;
    // The shared pointer keeps the connection object alive while the request waits, even if
    // another thread disconnects it meanwhile.
    auto c = findConnection(connectionOf(channel));
    if (!c) return false;
    std::vector<uint8_t> reply;
    // The message transport knows channels by their 24-bit number, so the connection byte is
    // masked off. A reply of other than four bytes counts as failure, and *result is then not
    // written.
    if (!c->message.Request(channel & 0x00FFFFFFu, kFunctionSubDevice, payload.data(),
                            static_cast<uint32_t>(payload.size()), &reply) ||
        reply.size() != 4)
        return false;
    std::memcpy(result, reply.data(), 4);
    return true;
}

// Swaps its own copy of the value, so the caller's variable keeps its form and the call can be
// nested in putU32.
uint32_t swapped(uint32_t order, uint32_t value) {
    BrevixSwap(order, &value, sizeof value);
    return value;
}

// Makes a connection from one of the G functions the current one, if there is none yet. The
// exchange is atomic, so of two threads connecting at once only one installs its number.
int32_t plainConnect(int32_t n) {
    if (n == -1) return 0;
    int32_t expected = -1;
    if (g_current.compare_exchange_strong(expected, n)) return 1;
    // Set for both outcomes below, so a repeated connect to the current gateway returns 1 and
    // still leaves this code behind.
    DorlinkDllGSetLastError(kDorlinkErrorExists);
    // The failed exchange has put the current number into expected. With 0 current, another 0
    // means the same gateway was asked for again: it returns 1 and the raised use count stays. A 1
    // is a second gateway, which is released again, and the result is 0.
    if (n == expected) return 1;
    DorlinkDllGDisconnectGateway(n);
    return 0;
}

}  // namespace

extern "C" {

uint32_t DorlinkGetLastError() {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetLastError\n");
    // With no stored code and no current connection this yields kDorlinkErrorNotConnected, because
    // -1 is never a valid slot.
    return DorlinkDllGGetLastError(g_current);
}

uint32_t DorlinkGGetLastError(int32_t connection) {
    // The number is traced as unsigned, so -1 appears as 4294967295.
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetLastError(%u)\n", static_cast<uint32_t>(connection));
    return DorlinkDllGGetLastError(connection);
}

void DorlinkSetLastError(uint32_t code) { DorlinkDllGSetLastError(code); }

int32_t DorlinkGConnectGateway(uint32_t type, uint32_t, uint32_t, const char* string) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGConnectGateway\n");
    // The block lives only for this call. Clearing it afterwards relies on the connection keeping
    // its own copy, which DorlinkDllGConnectGateway makes with CopyGP.
    GP block;
    InitGP(&block);
    // A local gateway carries no data, only the password.
    SetGP(&block, type, 0, nullptr, string);
    int32_t n = DorlinkDllGConnectGateway(&block);
    ClearGP(&block);
    return n;
}

int32_t DorlinkGConnectGatewayEx(const GP* parameters) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGConnectGatewayEx\n");
    return DorlinkDllGConnectGateway(parameters);
}

// Tries once, and a second time only if the first attempt failed for the password and the dialog
// returned 1. The dialog gets the same block that the second attempt sends, so what it changes
// there takes effect. There is no third attempt.
int32_t DorlinkGConnectGatewayPassword(DorlinkWindow parent, const char* caption, GP* parameters) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGConnectGatewayPassword\n");
    int32_t n = DorlinkDllGConnectGateway(parameters);
    // The order of the tests matters: the error code is read before the dialog or another connect
    // can replace it, and the dialog appears for no other failure.
    if (n == -1 && DorlinkGetLastError() == kDorlinkErrorPassword &&
        DorlinkPasswordDialog(parent, caption, parameters) == 1)
        n = DorlinkDllGConnectGateway(parameters);
    return n;
}

DorlinkBool DorlinkGDisconnectGateway(int32_t connection) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGDisconnectGateway\n");
    return DorlinkDllGDisconnectGateway(connection);
}

GP* DorlinkGGetGatewayData(int32_t connection) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetGatewayData(%u)\n", static_cast<uint32_t>(connection));
    return DorlinkDllGGetGatewayData(connection);
}

DorlinkBool DorlinkConnectGateway(uint32_t type, uint32_t unused1, uint32_t unused2, const char* string) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkConnectGateway\n");
    // The two number arguments are handed through but have no effect; DorlinkGConnectGateway
    // leaves them unnamed.
    return plainConnect(DorlinkGConnectGateway(type, unused1, unused2, string));
}

DorlinkBool DorlinkConnectGatewayEx(const GP* parameters) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkConnectGatewayEx\n");
    return plainConnect(DorlinkGConnectGatewayEx(parameters));
}

DorlinkBool DorlinkConnectGatewayPassword(DorlinkWindow parent, const char* caption, GP* parameters) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkConnectGatewayPassword\n");
    // Both attempts go through the plain Ex function and not the G password function, so that a
    // success passes plainConnect and becomes the current connection.
    if (DorlinkConnectGatewayEx(parameters)) return 1;
    if (DorlinkGetLastError() != kDorlinkErrorPassword) return 0;
    if (DorlinkPasswordDialog(parent, caption, parameters) != 1) return 0;
    return DorlinkConnectGatewayEx(parameters);
}

DorlinkBool DorlinkDisconnectGateway() {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkDisconnectGateway\n");
    DorlinkBool done = DorlinkDllGDisconnectGateway(g_current);
    // Forgotten only once the record has left the table. A result of 0 can mean that the use count
    // has not yet reached zero, and then the number must stay for the next disconnect.
    if (done) g_current = -1;
    return done;
}

GP* DorlinkGetGatewayData() {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetGatewayData\n");
    return DorlinkDllGGetGatewayData(g_current);
}

DorlinkBool DorlinkGGetDeviceTable(int32_t connection, DeviceTable* table) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetDeviceTable(%u)\n", static_cast<uint32_t>(connection));
    return loadTable(connection, kServiceDeviceTable, table);
}

DorlinkBool DorlinkGetDeviceTable(DeviceTable* table) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetDeviceTable\n");
    return loadTable(g_current, kServiceDeviceTable, table);
}

DorlinkBool DorlinkGGetInstanceTable(int32_t connection, DeviceTable* table) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetInstanceTable(%u)\n", static_cast<uint32_t>(connection));
    return loadTable(connection, kServiceInstanceTable, table);
}

DorlinkBool DorlinkGetInstanceTable(DeviceTable* table) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetInstanceTable\n");
    return loadTable(g_current, kServiceInstanceTable, table);
}

// Opens the device on the server, enters the channel in the local table and then, for a device
// with sub-devices, opens the selected one over that channel. A failure returns kDorlinkNoChannel,
// and once the channel is registered it is closed first. The unnamed parameter is ignored.
uint32_t DorlinkGOpenChannelEx(int32_t connection, DeviceDescription* device, uint32_t, DorlinkWindow window,
                               uint32_t message, DorlinkEvent event) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGOpenChannel(%u)\n", static_cast<uint32_t>(connection));
    // Checked ahead of the device, so a missing connection is reported through the last error even
    // when the device is null. A null device alone sets no code.
    if (!findConnection(connection)) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return kDorlinkNoChannel;
    }
    if (!device) return kDorlinkNoChannel;
    // Save writes into a buffer sized by GetSize, so the two must agree on the length.
    std::vector<uint8_t> saved(device->GetSize());
    device->Save(saved.data());
    std::vector<uint8_t> reply;
    if (!serviceRequest(connection, kServiceOpenChannel, saved.data(), static_cast<uint32_t>(saved.size()), &reply))
        return kDorlinkNoChannel;
    // The answer is the channel number and must be exactly four bytes; 0xFFFFFFFF is taken as a
    // refusal.
    if (reply.size() != 4) return kDorlinkNoChannel;
    uint32_t number = replyU32(reply);
    if (number == 0xFFFFFFFFu) return kDorlinkNoChannel;
    // Registration has to come before the sub-device work: the value functions take the connection
    // from the handle, and subDeviceRequest turns down a handle that is not in the table.
    uint32_t handle = DorlinkDllGAddChannel(connection, number, window, message, event);
    if (handle == kDorlinkNoChannel) return kDorlinkNoChannel;

    // A set flag without a device table parameter leaves table null, and the device is then opened
    // like one without sub-devices.
    ParameterDesc* table = device->GetFlags(kFlagHasSubDevices) ? device->GetParameterByType(kParameterDeviceTable, 0)
                                                                 : nullptr;
    // The cast gives null for a parameter of another class. As table itself is set, the missing
    // sub-device then makes the whole open fail below.
    auto* tableParameter = table ? dynamic_cast<ParameterDeviceTable*>(table->GetParameter()) : nullptr;
    DeviceDescription* sub = tableParameter ? tableParameter->GetCurrentDevice() : nullptr;
    if (table) {
        // Asked from the server for this very channel; 0 is used when no answer comes.
        uint32_t order = DorlinkGetDWordEx(handle, kValueByteOrder, 0);
        std::vector<uint8_t> payload;
        // The first word selects the action: 0 opens and is followed by the saved description, 1
        // closes and is followed by the sub-device handle, as in DorlinkCloseChannel.
        putU32(payload, swapped(order, 0));
        if (sub) {
            size_t at = payload.size();
            payload.resize(at + sub->GetSize());
            sub->Save(payload.data() + at, order);
        }
        uint32_t subHandle = 0;
        // The main channel is already open on the server and in the table. It is closed here
        // because the caller gets no handle with which to close it later.
        if (!sub || !subDeviceRequest(handle, payload, &subHandle) || subHandle == 0xFFFFFFFFu) {
            DorlinkCloseChannel(handle);
            return kDorlinkNoChannel;
        }
        // The handle arrives in the channel's order and is swapped before it is stored.
        // DorlinkCloseChannel swaps it once more when it sends it back.
        DorlinkSetDWord(handle, kValueSubDevice, swapped(order, subHandle));
    } else {
        // Stores the mark that DorlinkCloseChannel tests for, so that closing this channel sends
        // no sub-device request.
        DorlinkSetDWord(handle, kValueSubDevice, 0xFFFFFFFFu);
    }
    return handle;
}

uint32_t DorlinkGOpenChannel(int32_t connection, DeviceDescription* device, uint32_t unused, DorlinkWindow window,
                             uint32_t message) {
    // Event 0 means that notifications reach the host as window messages only.
    return DorlinkGOpenChannelEx(connection, device, unused, window, message, 0);
}

uint32_t DorlinkOpenChannelEx(DeviceDescription* device, uint32_t unused, DorlinkWindow window, uint32_t message,
                              DorlinkEvent event) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkOpenChannelEx\n");
    // The current connection is read once, here, so a change by another thread cannot split one
    // open over two connections. With none current the open fails with kDorlinkErrorNotConnected.
    return DorlinkGOpenChannelEx(g_current, device, unused, window, message, event);
}

uint32_t DorlinkOpenChannel(DeviceDescription* device, uint32_t unused, DorlinkWindow window, uint32_t message) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkOpenChannel\n");
    return DorlinkGOpenChannelEx(g_current, device, unused, window, message, 0);
}

// Undoes an open in reverse: the sub-device first, while the channel can still carry the request,
// then the channel on the server, then the table entry.
DorlinkBool DorlinkCloseChannel(uint32_t channel) {
    DorlinkDllGDebugOut(channel, "DorlinkCloseChannel(%u)\n", channel);
    // The default is the mark for no sub-device, so an unanswered query skips the sub-device step
    // instead of closing some handle 0.
    uint32_t subHandle = DorlinkGetDWordEx(channel, kValueSubDevice, 0xFFFFFFFFu);
    if (subHandle != 0xFFFFFFFFu) {
        uint32_t order = DorlinkGetDWordEx(channel, kValueByteOrder, 0);
        std::vector<uint8_t> payload;
        putU32(payload, swapped(order, 1));
        putU32(payload, swapped(order, subHandle));
        uint32_t ignored = 0;
        // The outcome does not matter, as the main channel is closed in either case.
        subDeviceRequest(channel, payload, &ignored);
    }
    std::vector<uint8_t> request;
    // The service gets the whole handle including the connection byte, unlike the message
    // transport, which gets only the low 24 bits.
    putU32(request, channel);
    std::vector<uint8_t> reply;
    serviceRequest(connectionOf(channel), kServiceCloseChannel, request.data(), 4, &reply);
    // The entry goes even if the server did not answer. The result therefore says whether the
    // handle was in the table, not whether the server closed the channel.
    return DorlinkDllGRemoveChannel(connectionOf(channel), channel);
}

uint32_t DorlinkWrite(uint32_t channel, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(channel, "DorlinkWrite(%u, %u)\n", channel, size);
    return DorlinkDllGSendData(channel, data, size);
}

uint32_t DorlinkWriteEx(uint32_t channel, uint32_t functionId, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(channel, "DorlinkWriteEx(C=%u, wFctId=%u, ulSize=%u)\n", channel, functionId & 0xFFFFu, size);
    // Only the low 16 bits of the function id are used, and the send is made with a wait of 0.
    return DorlinkDllGSendDataEx(channel, functionId & 0xFFFFu, 0, data, size);
}

uint32_t DorlinkRead(uint32_t channel, void* buffer, uint32_t size) {
    DorlinkDllGDebugOut(channel, "DorlinkRead(C=%u, ulSize=%u)\n", channel, size);
    return DorlinkDllGReadData(channel, buffer, size);
}

// Returns the low 16 bits of the last code that notify recorded, and its value through the
// pointer. Notify records only for channels opened with an event; a channel with just a window
// keeps the zeros it was created with.
uint32_t DorlinkGetReplyStatus(uint32_t channel, uint32_t* value) {
    uint32_t code = 0;
    uint32_t last = 0;
    // An unknown channel returns 1 and leaves *value as it was.
    if (!channelReplyStatus(channel, &code, &last)) {
        DorlinkDllGDebugOut(channel, "DorlinkGetReplyStatus(C=%u): No valid channel description\n", channel);
        return 1;
    }
    if (value) *value = last;
    DorlinkDllGDebugOut(channel, "DorlinkGetReplyStatus(C=%u, wParam=%d, lParam=%d)\n", channel,
                        static_cast<int32_t>(code & 0xFFFFu), static_cast<int32_t>(last));
    return code & 0xFFFFu;
}

DorlinkBool DorlinkSetDWord(uint32_t channel, uint32_t index, uint32_t value) {
    DorlinkDllGDebugOut(channel, "DorlinkSetDWord(%u, %u, %u)\n", channel, index, value);
    // Any nonzero answer becomes 1. A missing connection, no reply and an answer of 0 all give 0;
    // the last error tells the first from the others.
    return channelValueRequest(kServiceSetDWord, channel, index, value) ? 1 : 0;
}

uint32_t DorlinkGetDWordEx(uint32_t channel, uint32_t index, uint32_t defaultValue) {
    DorlinkDllGDebugOut(channel, "DorlinkGetDWordEx(%u, %u, %u)\n", channel, index, defaultValue);
    return getValue(kServiceGetDWord, channel, index, defaultValue);
}

uint32_t DorlinkGetDWord(uint32_t channel, uint32_t index) {
    DorlinkDllGDebugOut(channel, "DorlinkGetDWord\n");
    // With a default of 0, a value that could not be read looks like a stored 0. Callers who need
    // the difference use DorlinkGetDWordEx with a default of their own.
    return DorlinkGetDWordEx(channel, index, 0);
}

DorlinkBool DorlinkSetUserDWord(uint32_t channel, uint32_t index, uint32_t value) {
    DorlinkDllGDebugOut(channel, "DorlinkSetUserDWord(%u, %u, %u)\n", channel, index, value);
    return channelValueRequest(kServiceSetUserDWord, channel, index, value) ? 1 : 0;
}

uint32_t DorlinkGetUserDWordEx(uint32_t channel, uint32_t index, uint32_t defaultValue) {
    DorlinkDllGDebugOut(channel, "DorlinkGetUserDWordEx(%u, %u, %u)\n", channel, index, defaultValue);
    return getValue(kServiceGetUserDWord, channel, index, defaultValue);
}

uint32_t DorlinkGetUserDWord(uint32_t channel, uint32_t index) {
    DorlinkDllGDebugOut(channel, "DorlinkGetUserDWord\n");
    return DorlinkGetUserDWordEx(channel, index, 0);
}

DorlinkBool DorlinkGetProjectName(uint32_t channel, char* buffer, uint32_t size) {
    DorlinkDllGDebugOut(channel, "DorlinkGetProjectName(%u)\n", channel);
    std::vector<uint8_t> request;
    putU32(request, channel);
    std::vector<uint8_t> reply;
    if (!serviceRequest(connectionOf(channel), kServiceProjectName, request.data(), 4, &reply)) return 0;
    // Copies what fits and adds no terminator of its own. A 10-byte reply with a size of 8 copies
    // 8 bytes and returns 0; with a size of 10 or more it copies all and returns 1.
    size_t n = reply.size() < size ? reply.size() : size;
    if (buffer && n) std::memcpy(buffer, reply.data(), n);
    return size >= reply.size() ? 1 : 0;
}

uint32_t DorlinkBroadcast(uint32_t channel, uint32_t code, uint32_t value) {
    DorlinkDllGDebugOut(channel, "DorlinkBroadcast(%u, %u, %u)\n", channel, code, value);
    // The server's u32 is returned as it came, not reduced to 0 or 1 as in the setters.
    return channelValueRequest(kServiceBroadcast, channel, code, value);
}

uint32_t DorlinkBroadcastAll(uint32_t channel, uint32_t code, uint32_t value) {
    DorlinkDllGDebugOut(channel, "DorlinkBroadcastAll(%u, %u, %u)\n", channel, code, value);
    return channelValueRequest(kServiceBroadcastAll, channel, code, value);
}

uint32_t DorlinkLinkToProject(uint32_t channel, const char* projectPath) {
    DorlinkDllGDebugOut(channel, "DorlinkLinkToProject(%u, %s)\n", channel, projectPath ? projectPath : "(null)");
    // Only the file part of the path is sent; a null path sends an empty name. The trace line
    // shows the path as given.
    const char* name = projectPath ? BrevixFileFromPath(projectPath) : "";
    std::vector<uint8_t> request;
    putU32(request, channel);
    request.insert(request.end(), name, name + std::strlen(name));
    request.push_back(0);
    // The request is the handle, the name, its zero and the tail: "a.pro" makes 4 + 5 + 1 + 3 = 13
    // bytes.
    request.resize(request.size() + kPutFileTail, 0);
    return resultService(connectionOf(channel), kServiceLinkToProject, request);
}

uint32_t DorlinkGSendService(int32_t connection, uint32_t service, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGSendService(%u, %u)\n", static_cast<uint32_t>(connection), service);
    // The service number is passed on as given, so the host can use services that have no function
    // of their own here. DorlinkGReadService reads from the same service transport.
    return DorlinkDllGSendService(connection, service, data, size);
}

uint32_t DorlinkSendService(uint32_t service, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkSendService\n");
    return DorlinkDllGSendService(g_current, service, data, size);
}

uint32_t DorlinkGReadService(int32_t connection, void* buffer, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGReadService(%u)\n", static_cast<uint32_t>(connection));
    return DorlinkDllGReadService(connection, buffer, size);
}

uint32_t DorlinkReadService(void* buffer, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkReadService\n");
    return DorlinkDllGReadService(g_current, buffer, size);
}

namespace {

uint32_t putFileData(int32_t connection, const char* targetName, const void* data, uint32_t size) {
    // The record is 260 + 4 + size + 3 bytes, that is size + 267, and its length must fit in 32
    // bits. The limit of size + 268 keeps it one short of the maximum.
    if (size > 0xFFFFFFFFu - kPutFileNameField - 8) return 0;
    // The field starts as zeros, so a short name is padded and even the longest one stays
    // terminated.
    std::vector<uint8_t> record(kPutFileNameField, 0);
    if (targetName) {
        // At most 259 characters and the terminator.
        size_t n = strnlen(targetName, kPutFileNameField - 1);
        std::memcpy(record.data(), targetName, n);
    }
    // The length sits at offset 260 and the data starts at 264. A file of 5 bytes makes a record
    // of 272.
    putU32(record, size);
    // A null pointer with a size sends that many zero bytes, so the data always matches the length
    // just written.
    if (data && size) record.insert(record.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    else record.resize(record.size() + size, 0);
    record.resize(record.size() + kPutFileTail, 0);
    return resultService(connection, kServicePutFile, record);
}

// The local file is read completely before anything is sent, so an unreadable one leaves the
// server untouched.
uint32_t putFile(int32_t connection, const char* targetName, const char* localPath) {
    std::string contents;
    if (!localPath || !platform::readWholeFile(localPath, &contents)) return 0;
    // Keeps the cast to 32 bits exact and stays below the limit in putFileData.
    if (contents.size() > 0xFFFF0000u) return 0;
    return putFileData(connection, targetName ? BrevixFileFromPath(targetName) : "", contents.data(),
                       static_cast<uint32_t>(contents.size()));
}

// A result of 0 does not tell an empty file from a failed query.
uint32_t getFileSize(int32_t connection, const char* name) {
    return resultService(connection, kServiceFileSize, nameRequest(name));
}

// The file's whole reply: empty when none came. Its size is bounded by the
// largest message the service transfer assembles.
std::vector<uint8_t> fileReply(int32_t connection, const char* name) {
    std::vector<uint8_t> request = nameRequest(name);
    std::vector<uint8_t> reply;
    // The result can be ignored: serviceRequest empties the reply first, so a missing connection
    // also gives an empty vector.
    serviceRequest(connection, kServiceGetFile, request.data(), static_cast<uint32_t>(request.size()), &reply);
    return reply;
}

// Returns the size of the whole reply, not the number of bytes copied. For a 100-byte file and a
// 40-byte buffer, 40 bytes are copied and 100 is returned, which tells the caller that the buffer
// was short. A null buffer gives just the size, though the file is still transferred.
uint32_t getFileData(int32_t connection, const char* name, void* buffer, uint32_t size) {
    const std::vector<uint8_t> reply = fileReply(connection, name);
    size_t n = reply.size() < size ? reply.size() : size;
    if (buffer && n) std::memcpy(buffer, reply.data(), n);
    return static_cast<uint32_t>(reply.size());
}

uint32_t getFile(int32_t connection, const char* localPath, const char* sourceName) {
    if (!localPath) return 0;
    const char* name = sourceName ? BrevixFileFromPath(sourceName) : "";
    // The size answer is only the server's word (up to 4 GiB): nothing is
    // allocated from it. The data is what the reply holds, cut to the size
    // answered, as the caller's buffer of that size would take it.
    const uint32_t size = getFileSize(connection, name);
    std::vector<uint8_t> data = fileReply(connection, name);
    if (data.size() > size) data.resize(size);  // the file grew in between: the size asked for
    // Opened only after the transfer, so the local file is not held during the wait. CreateAlways
    // replaces an existing file, also when no data came; the result is then 0.
    auto file = platform::HostFile::open(localPath, platform::kFileRead | platform::kFileWrite,
                                         platform::Disposition::CreateAlways);
    if (!file) return 0;
    if (!data.empty() && !file->write(data.data(), data.size())) return 0;
    return static_cast<uint32_t>(data.size());
}

uint32_t removeFile(int32_t connection, const char* name) {
    // Drops any directory part of the name, as putFile and getFile do. The size and data queries
    // send the name as given.
    return resultService(connection, kServiceRemoveFile, nameRequest(name ? BrevixFileFromPath(name) : ""));
}

// Stands in for null names in the trace lines, since a null pointer must not be passed for %s.
const char* text(const char* s) { return s ? s : "(null)"; }

}  // namespace

uint32_t DorlinkGPutFile(int32_t connection, const char* targetName, const char* localPath) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGPutFile(%u, %s, %s)\n", static_cast<uint32_t>(connection),
                        text(targetName), text(localPath));
    return putFile(connection, targetName, localPath);
}

uint32_t DorlinkPutFile(const char* targetName, const char* localPath) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkPutFile\n");
    return putFile(g_current, targetName, localPath);
}

uint32_t DorlinkGPutFileData(int32_t connection, const char* targetName, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGPutFileData(%u, %s)\n", static_cast<uint32_t>(connection),
                        text(targetName));
    // Unlike DorlinkGPutFile, the target name is not reduced to its file part; it is only cut to
    // the name field.
    return putFileData(connection, targetName, data, size);
}

uint32_t DorlinkPutFileData(const char* targetName, const void* data, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkPutFileData\n");
    return putFileData(g_current, targetName, data, size);
}

uint32_t DorlinkGGetFileSize(int32_t connection, const char* name) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetFileSize(%u, %s)\n", static_cast<uint32_t>(connection), text(name));
    return getFileSize(connection, name);
}

uint32_t DorlinkGetFileSize(const char* name) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetFileSize\n");
    return getFileSize(g_current, name);
}

uint32_t DorlinkGGetFileData(int32_t connection, const char* name, void* buffer, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetFileData(%u, %s)\n", static_cast<uint32_t>(connection), text(name));
    return getFileData(connection, name, buffer, size);
}

uint32_t DorlinkGetFileData(const char* name, void* buffer, uint32_t size) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetFileData\n");
    return getFileData(g_current, name, buffer, size);
}

uint32_t DorlinkGGetFile(int32_t connection, const char* localPath, const char* sourceName) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGGetFile(%u, %s, %s)\n", static_cast<uint32_t>(connection),
                        text(localPath), text(sourceName));
    // The destination comes first here as in DorlinkGPutFile, so the local path is the first name
    // when getting and the second when putting.
    return getFile(connection, localPath, sourceName);
}

uint32_t DorlinkGetFile(const char* localPath, const char* sourceName) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGetFile\n");
    return getFile(g_current, localPath, sourceName);
}

uint32_t DorlinkGRemoveFile(int32_t connection, const char* name) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkGRemoveFile(%u, %s)\n", static_cast<uint32_t>(connection), text(name));
    return removeFile(connection, name);
}

uint32_t DorlinkRemoveFile(const char* name) {
    DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkRemoveFile\n");
    return removeFile(g_current, name);
}

}  // extern "C"

namespace dorlink {
// Test hook: forget the current connection as a fresh load would.
void resetCurrentConnectionForTest() { g_current = -1; }
}  // namespace dorlink
