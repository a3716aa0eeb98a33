// The connection table, channels, notifications, the last error and the
// autostart of the gateway server program.
#include "gateway/api/Connections.h"

#include <array>
#include <atomic>
#include <cstring>
#include <string>

#include "gateway/api/DebugTrace.h"
#include "gateway/transport/BlockProtocol.h"
#include "gateway/brevix/BrevixUtil.h"
#include "platform/DynamicLibrary.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SharedMemory.h"
#include "platform/Thread.h"
#include "platform/Window.h"

namespace dorlink {

namespace {

// The table lock guards the slots, every connection's channel table and use
// count. It is never held while a request waits for the gateway, since the
// receiver threads take it to deliver notifications.
std::recursive_mutex& tableLock() {
    // Allocated once and never freed, so a thread still running at process exit does not meet a
    // destroyed mutex.
    static auto* m = new std::recursive_mutex;
    return *m;
}
std::array<std::shared_ptr<Connection>, kDorlinkMaxConnections>& slots() {
    // Kept for the whole process for the same reason. The index is the connection number and a
    // null entry is a free slot.
    static auto* s = new std::array<std::shared_ptr<Connection>, kDorlinkMaxConnections>;
    return *s;
}

// One code for the whole process, as hosts expect.
std::atomic<uint32_t> g_lastError{0};
// Atomic because notify may load it on a receiver thread while setWindowMessagePoster replaces it.
std::atomic<WindowMessagePoster> g_poster{&platform::postMessage};

// Must come before the number is cast to an index: -1, which stands for no connection, would
// become a huge one.
bool validNumber(int32_t connection) { return connection >= 0 && connection < kDorlinkMaxConnections; }

// The channel of the handle, or null; the caller holds the table lock and
// must not keep the pointer past it (a close frees the channel).
DorlinkChannel* channelLocked(uint32_t channel) {
    // Handle 0x03000007 leads to slot 3, where the complete handle is compared. Removed channels
    // leave null entries in the list, which the loop passes over.
    int32_t number = static_cast<int32_t>(channel >> 24);
    if (!validNumber(number) || !slots()[static_cast<size_t>(number)]) return nullptr;
    for (const auto& ch : slots()[static_cast<size_t>(number)]->channels)
        if (ch && ch->handle == channel) return ch.get();
    return nullptr;
}

void notify(uint32_t channel, uint32_t code, uint32_t value);

// A service request is the u32 id, then the data (zeros when none is given):
// the transport puts it together in the message (SendService). Its data
// may be this long at most.
constexpr uint32_t kMaxServiceData = 0xFFFFFFFFu - 64;

// One transport found the gateway gone: every channel hears of it, and the
// other transport stops taking requests at once rather than at its next look.
void lost(uint32_t connection) {
    // The record stays in the table after this, so the host still has to disconnect it.
    DorlinkDllGBroadcast(static_cast<int32_t>(connection), kDorlinkNotifyLost, 0);
    if (auto c = findConnection(static_cast<int32_t>(connection))) {
        c->message.markLost();
        c->service.markLost();
    }
}

// Ends a connection whose record has left the table: its transports close
// (waiting requests return 0) and its block's buffers are freed.
void destroyConnection(const std::shared_ptr<Connection>& c) {
    // Must be called without the table lock, as all callers do: a receiver thread may need that
    // lock to finish a notification while its transport closes.
    c->message.Disconnect();
    c->service.Disconnect();
    ClearGP(&c->parameters);
}

std::string gatewayProgram() {
    std::string program =
        platform::readSettingsString(kClientSettingsKey, kGatewayProgramSetting).value_or(kDefaultGatewayProgram);
    // value_or covers only an absent setting; one that is present but empty gets the default here.
    if (program.empty()) program = kDefaultGatewayProgram;
    for (char& c : program)
        if (c == '\\') c = '/';
    // A name with a slash is taken as a path and not searched for. A bare name is looked for
    // beside the library, so /opt/x/lib.so and gw give /opt/x/gw; if nothing is there, the bare
    // name is left to startProcess.
    if (program.find('/') != std::string::npos) return platform::resolvePath(program);
    // Next to the library first.
    std::string library = platform::libraryPath(platform::ownLibrary());
    size_t slash = library.rfind('/');
    if (slash != std::string::npos) {
        std::string beside = library.substr(0, slash + 1) + program;
        if (platform::fileExists(beside)) return beside;
    }
    return program;
}

// Waits for the gateway's ready event; false (error 36) on time-out.
bool waitForReady(platform::Handle event, uint32_t timeout) {
    uint32_t r = platform::waitForObject(event, timeout);
    platform::sleepMs(100);
    // The handle belongs to this function from the call on and is closed on success and on
    // time-out alike.
    platform::closeHandle(event);
    // Any other result of the wait, a failed one included, is reported as a time-out.
    if (r == platform::kWaitObject0) return true;
    DorlinkDllGSetLastError(kDorlinkErrorAutostart);
    DorlinkDllGDebugOut(kDebugChannelApi, "Autostart of gateway timed out: %ums\n", timeout);
    return false;
}

// Makes sure a gateway runs, starting it when none does.
bool ensureGatewayRuns() {
    bool existed = false;
    // The mutex is only a probe: whether the name already existed tells if a gateway runs.
    platform::Handle mutex = platform::createNamedMutex(kGatewayMutexName, false, &existed);
    if (mutex == platform::kNoHandle) return true;  // cannot tell: try to connect anyway
    const uint32_t timeout = readAutostartTimeout();
    // Closed before the program is started, since a name still held here would look like a running
    // gateway to another client's probe.
    platform::closeHandle(mutex);
    // With both names present the gateway is taken as ready. If the event had to be created here,
    // the gateway is assumed to be still starting and is given the time-out to signal it.
    if (existed) {
        bool eventExisted = false;
        platform::Handle event = platform::createNamedEvent(kGatewayEventName, false, false, &eventExisted);
        if (event == platform::kNoHandle) return true;
        if (eventExisted) {
            platform::closeHandle(event);
            return true;
        }
        return waitForReady(event, timeout);
    }
    std::string program = gatewayProgram();
    platform::Handle process = platform::startProcess(program, {"/noinfo"});
    // Closing the handle does not end the program; it only gives up this process's reference.
    if (process != platform::kNoHandle) platform::closeHandle(process);  // a failed start shows as the time-out
    platform::sleepMs(100);
    platform::Handle event = platform::createNamedEvent(kGatewayEventName, false, false);
    if (event == platform::kNoHandle) return true;
    return waitForReady(event, timeout);
}

// Copies the channel's targets under the lock and delivers after it. With an event only, the event
// is set; with a window only, a message is posted; with both, code 5 goes to the window and the
// other codes to the event.
void notify(uint32_t channel, uint32_t code, uint32_t value) {
    DorlinkWindow window = 0;
    uint32_t message = 0;
    DorlinkEvent event = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        DorlinkChannel* found = channelLocked(channel);
        // The channel may have been closed since the notification was raised; it is then dropped.
        if (!found) return;
        DorlinkDllGDebugOut(channel, "DorlinkDll::Notify(C=%u: Notify hWnd=0x%x, Msg=%u, wParam=%u, lParam=%u)\n",
                            channel, found->window, found->message, code, value);
        window = found->window;
        message = found->message;
        event = found->event;
        // An event carries no data, so code and value are kept for DorlinkGetReplyStatus. They are
        // stored before the event is set, so the woken host finds them. A second notification
        // before the host looks overwrites the first.
        if (event && !(window && code == 5)) {
            found->lastCode = code;
            found->lastValue = value;
        }
    }
    // Delivered outside the lock: a host that reacts at once may call back in.
    if (!event || (window && code == 5)) {
        if (!window) return;  // nobody to tell
        WindowMessagePoster poster = g_poster.load();
        if (!poster || !poster(window, message, code, value))
            DorlinkDllGDebugOut(channel, "DorlinkDll::Notify(C=%u): message not posted\n", channel);
        return;
    }
    platform::setNamedEvent(event);
}

}  // namespace

// The shared pointer outlives the lock, so the caller can wait on the transports while another
// thread empties the slot.
std::shared_ptr<Connection> findConnection(int32_t connection) {
    if (!validNumber(connection)) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    return slots()[static_cast<size_t>(connection)];
}

void setWindowMessagePoster(WindowMessagePoster poster) { g_poster = poster ? poster : &platform::postMessage; }

// True means that the connection exists, not that an answer came; callers judge that by the reply,
// which is empty when none did.
bool serviceRequest(int32_t connection, uint32_t service, const void* data, uint32_t size,
                    std::vector<uint8_t>* reply) {
    reply->clear();
    auto c = findConnection(connection);
    if (!c) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return false;
    }
    // Reset before the request, so a code set while it runs is still there afterwards.
    DorlinkDllGSetLastError(kDorlinkOK);
    // Data that is too long is not sent and looks to the caller like a request without an answer.
    if (size > kMaxServiceData) return true;
    c->service.RequestService(service, data, size, reply);
    return true;
}

void destroyAllConnections() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        // Moving the pointers out empties the slots, so later calls find no connection. Use counts
        // are not consulted. The closing follows outside the lock.
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        for (auto& s : slots())
            if (s) all.push_back(std::move(s));
    }
    for (auto& c : all) destroyConnection(c);
}

// Hands out copies made under the lock, so the caller never holds a pointer to a channel that may
// be freed. On false neither output is written.
bool channelReplyStatus(uint32_t channel, uint32_t* code, uint32_t* value) {
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    const DorlinkChannel* found = channelLocked(channel);
    if (!found) return false;
    *code = found->lastCode;
    *value = found->lastValue;
    return true;
}

}  // namespace dorlink

using namespace dorlink;

extern "C" {

// Returns a slot number, or -1 with the last error set. An equal block shares the existing
// connection; otherwise a gateway is made to run, a slot is reserved, both transports connect and
// the block is stored last.
int32_t DorlinkDllGConnectGateway(const GP* parameters) {
    if (!parameters) {
        DorlinkDllGSetLastError(kDorlinkErrorType);
        return -1;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        for (int32_t i = 0; i < kDorlinkMaxConnections; ++i) {
            auto& c = slots()[static_cast<size_t>(i)];
            if (c && EqualGP(&c->parameters, parameters)) {
                // Set although the call succeeds; it tells the caller that the connection is
                // shared. The raised count means one more disconnect before it closes.
                DorlinkDllGSetLastError(kDorlinkErrorExists);
                ++c->useCount;
                return i;
            }
        }
    }
    if (parameters->type != kGatewayTypeLocal) {
        DorlinkDllGSetLastError(kDorlinkErrorType);
        return -1;
    }
    // May wait for the whole autostart time-out, so it runs without the table lock. Slots can
    // change meanwhile, which is why a free one is looked for only afterwards.
    if (!ensureGatewayRuns()) return -1;

    int32_t number = -1;
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        for (int32_t i = 0; i < kDorlinkMaxConnections && number < 0; ++i)
            if (!slots()[static_cast<size_t>(i)]) number = i;
        if (number < 0) {
            DorlinkDllGSetLastError(kDorlinkErrorNoSlot);
            return -1;
        }
        c = std::make_shared<Connection>(static_cast<uint32_t>(number));
        // Stored before the handshake, so that a connect on another thread cannot take the same
        // number.
        slots()[static_cast<size_t>(number)] = c;
    }
    // The two transports share a base name and differ in the suffix: one carries channel data, the
    // other service requests. Both report through notify and lost.
    ConnectParameters messageParameters{notify, lost, std::string(kSharedMemBaseName) + kMessageChannelSuffix};
    ConnectParameters serviceParameters{notify, lost, std::string(kSharedMemBaseName) + kServiceChannelSuffix};
    // If the message transport fails, the service transport is not tried. destroyConnection
    // disconnects both all the same, after the slot has been freed.
    if (!c->message.Connect(&messageParameters) || !c->service.Connect(&serviceParameters)) {
        {
            std::lock_guard<std::recursive_mutex> lock(tableLock());
            slots()[static_cast<size_t>(number)].reset();
        }
        destroyConnection(c);
        DorlinkDllGSetLastError(kDorlinkErrorHandshake);
        return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    CopyGP(&c->parameters, parameters);
    // The string, which is the password for a local gateway, is not kept in the table. It is set
    // to null because ClearGP frees the block's buffers later.
    DorlinkDllGDelete(c->parameters.string);
    c->parameters.string = nullptr;
    return number;
}

// Says only that the slot is taken, which is also so during the handshake and after the gateway
// was lost.
DorlinkBool DorlinkDllGConnectedToGateway(int32_t connection) { return findConnection(connection) ? 1 : 0; }

DorlinkBool DorlinkDllGDisconnectGateway(int32_t connection) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        if (!validNumber(connection) || !slots()[static_cast<size_t>(connection)]) {
            DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
            return 0;
        }
        auto& slot = slots()[static_cast<size_t>(connection)];
        // With a count of 2 this call only lowers it to 1 and returns 0 without setting an error;
        // the call that reaches 0 goes on to close.
        if (--slot->useCount > 0) return 0;
        // Open channels do not stop the disconnect. The code merely tells the caller that some
        // were left, and they go with the record.
        for (const auto& ch : slot->channels)
            if (ch) DorlinkDllGSetLastError(kDorlinkErrorChannelsOpen);
        c = std::move(slot);
    }
    destroyConnection(c);
    return 1;
}

GP* DorlinkDllGGetGatewayData(int32_t connection) {
    DorlinkDllGSetLastError(kDorlinkOK);
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    if (!validNumber(connection) || !slots()[static_cast<size_t>(connection)]) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return nullptr;
    }
    // The caller gets a pointer into the connection's own record: it must not free it nor use it
    // after the disconnect.
    GP* block = &slots()[static_cast<size_t>(connection)]->parameters;
    DorlinkDllGDelete(block->string);
    block->string = nullptr;
    return block;
}

uint32_t DorlinkDllGSendService(int32_t connection, uint32_t service, const void* data, uint32_t size) {
    auto c = findConnection(connection);
    if (!c) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return 0;
    }
    DorlinkDllGSetLastError(kDorlinkOK);
    if (size > kMaxServiceData) return 0;
    return c->service.SendService(service, data, size);
}

uint32_t DorlinkDllGReadService(int32_t connection, void* buffer, uint32_t size) {
    auto c = findConnection(connection);
    if (!c) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return 0;
    }
    DorlinkDllGSetLastError(kDorlinkOK);
    // Results of services are read under one fixed channel number, kServiceChannel, whatever the
    // service was.
    return c->service.Read(kServiceChannel, buffer, size);
}

uint32_t DorlinkDllGGetServiceSize(int32_t connection) {
    auto c = findConnection(connection);
    if (!c) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return 0;
    }
    DorlinkDllGSetLastError(kDorlinkOK);
    return c->service.GetResultSize(kServiceChannel);
}

uint32_t DorlinkDllGAddChannel(int32_t connection, uint32_t channelNumber, DorlinkWindow window, uint32_t message,
                               DorlinkEvent event) {
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    if (!validNumber(connection) || !slots()[static_cast<size_t>(connection)]) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return kDorlinkNoChannel;
    }
    DorlinkDllGSetLastError(kDorlinkOK);
    auto channel = std::make_unique<DorlinkChannel>();
    // Only 24 bits of the server's number fit: connection 2 and number 5 give 0x02000005, and
    // higher bits are dropped so that they cannot alter the connection byte.
    channel->handle = (static_cast<uint32_t>(connection) << 24) | (channelNumber & 0x00FFFFFFu);
    channel->window = window;
    channel->message = message;
    channel->lastCode = 0;
    channel->lastValue = 0;
    channel->event = event;
    // Taken before the move below, which leaves channel null.
    const uint32_t handle = channel->handle;
    auto& channels = slots()[static_cast<size_t>(connection)]->channels;
    // Entries freed by DorlinkDllGRemoveChannel are used again, so the list grows only when all
    // are taken.
    for (auto& slot : channels) {
        if (!slot) {
            slot = std::move(channel);
            return handle;
        }
    }
    channels.push_back(std::move(channel));
    return handle;
}

DorlinkBool DorlinkDllGRemoveChannel(int32_t connection, uint32_t channel) {
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    if (!validNumber(connection) || !slots()[static_cast<size_t>(connection)]) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return 0;
    }
    for (auto& slot : slots()[static_cast<size_t>(connection)]->channels) {
        if (slot && slot->handle == channel) {
            // Leaves a null entry in place of erasing it, so loops over the list must test for
            // null. A pointer from DorlinkDllGGetChannel is dead after this.
            slot.reset();
            DorlinkDllGSetLastError(kDorlinkOK);
            return 1;
        }
    }
    DorlinkDllGSetLastError(kDorlinkErrorNoChannel);
    return 0;
}

}  // extern "C"

namespace {

// The connection of a channel handle after the checks every data function
// makes (errors 25 and 34 set), or null. A C++ function: it returns a C++
// type, so it stays out of the C-linkage block around it.
std::shared_ptr<Connection> channelConnection(uint32_t channel) {
    int32_t number = static_cast<int32_t>(channel >> 24);
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    if (!validNumber(number) || !slots()[static_cast<size_t>(number)]) {
        DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
        return nullptr;
    }
    // Copying the shared pointer lets the data functions call the transport after the lock is
    // released.
    auto c = slots()[static_cast<size_t>(number)];
    for (const auto& ch : c->channels) {
        if (ch && ch->handle == channel) {
            DorlinkDllGSetLastError(kDorlinkOK);
            return c;
        }
    }
    DorlinkDllGSetLastError(kDorlinkErrorNoChannel);
    return nullptr;
}

}  // namespace

extern "C" {

uint32_t DorlinkDllGSendData(uint32_t channel, const void* data, uint32_t size) {
    auto c = channelConnection(channel);
    // Plain data goes out as function 0 with a wait of 0. An unknown channel also returns 0, and
    // the last error then says why.
    return c ? c->message.Send(channel & 0x00FFFFFFu, 0, 0, data, size) : 0;
}

uint32_t DorlinkDllGSendDataEx(uint32_t channel, uint32_t functionId, int32_t wait, const void* data, uint32_t size) {
    auto c = channelConnection(channel);
    // The function id is cut to 16 bits: 0x1000A is sent as 10.
    return c ? c->message.Send(channel & 0x00FFFFFFu, static_cast<uint16_t>(functionId), wait, data, size) : 0;
}

uint32_t DorlinkDllGReadData(uint32_t channel, void* buffer, uint32_t size) {
    auto c = channelConnection(channel);
    return c ? c->message.Read(channel & 0x00FFFFFFu, buffer, size) : 0;
}

uint32_t DorlinkDllGGetDataSize(uint32_t channel) {
    auto c = channelConnection(channel);
    return c ? c->message.GetResultSize(channel & 0x00FFFFFFu) : 0;
}

// The lock is released on return, so the pointer holds only as long as nobody removes the channel.
DorlinkChannel* DorlinkDllGGetChannel(uint32_t channel) {
    std::lock_guard<std::recursive_mutex> lock(tableLock());
    return channelLocked(channel);
}

DorlinkBool DorlinkDllGBroadcast(int32_t connection, uint32_t code, uint32_t value) {
    std::vector<uint32_t> handles;
    {
        std::lock_guard<std::recursive_mutex> lock(tableLock());
        if (!validNumber(connection) || !slots()[static_cast<size_t>(connection)]) {
            DorlinkDllGSetLastError(kDorlinkErrorNotConnected);
            return 0;
        }
        DorlinkDllGSetLastError(kDorlinkOK);
        for (const auto& ch : slots()[static_cast<size_t>(connection)]->channels)
            if (ch) handles.push_back(ch->handle);
    }
    // Done from copied handles and without the lock, since a host may open or close channels in
    // reaction. Notify looks up each handle again and skips those closed meanwhile.
    for (uint32_t h : handles) notify(h, code, value);
    return 1;
}

uint32_t DorlinkDllGGetLastError(int32_t connection) {
    // A code stored in this process wins, and reading does not clear it. Only when it is 0 is the
    // server asked for its own, through service 9; a reply under four bytes counts as no error.
    uint32_t code = g_lastError.load();
    if (code != 0) {
        DorlinkDllGDebugOut(kDebugChannelApi, "Error: %d\n", static_cast<int32_t>(code));
        return code;
    }
    // Returned without being stored, so the process-wide code stays 0.
    if (!findConnection(connection)) return kDorlinkErrorNotConnected;
    std::vector<uint8_t> reply;
    serviceRequest(connection, 9, nullptr, 0, &reply);
    uint32_t value = 0;
    if (reply.size() >= 4) std::memcpy(&value, reply.data(), 4);
    return value;
}

void DorlinkDllGSetLastError(uint32_t code) {
    // The last writer wins across threads and connections, so a code should be read right after
    // the call it belongs to. Resets to 0 are stored but not traced.
    g_lastError = code;
    if (code != 0) DorlinkDllGDebugOut(kDebugChannelApi, "DorlinkSetLastError: %d\n", static_cast<int32_t>(code));
}

}  // extern "C"
