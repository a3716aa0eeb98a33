/*
 * Runs the client side of the login, select and game server connections, from name lookup to
 * message dispatch. Init must succeed first, since it creates the transport that the other calls
 * go through. ConnectToServer moves the current connection to the previous slot and opens a new
 * one; OnConnected then answers with the handshake that the last requested kind calls for.
 * Outgoing records leave through Send, which scrambles them when the switch of the current server
 * kind is on. Poll takes the other direction: it receives on both connections, drains the shared
 * queue into one buffer, undoes scrambling where needed and passes each message to the dispatcher.
 */
#include "game/net/ClientNetIO.h"

#include <cstring>
#include <vector>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/net/MsgProcedurer.h"
#include "game/net/NetScramble.h"
#include "game/screens/Select.h"
#include "game/world/Game.h"
#include "kernel/util/Random.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "netio/Dispatcher.h"
#include "netio/MsgQueue.h"
#include "netio/Wire.h"

using vexel::kernel::logError;
using vexel::kernel::logFatal;
using vexel::kernel::logInfo;
using vexel::netio::NetTCP;

namespace {

// The global through which the game reaches the client, set during static
// initialisation.
[[maybe_unused]] CClientNetIO_M* const g_pClientNetIO = &CClientNetIO_M::GetInstance();

// The handler family registers itself when its object file loads; the
// client, whose poll feeds it, takes it along, so a program that links the
// library piecemeal still has every handler.
[[maybe_unused]] const game::net::MsgFamilyRow* const g_messageFamily = game::net::messageFamily(nullptr);

// Fills the part that the three handshakes share, bytes 2 to 43, behind the 16-bit message id. The
// account takes 21 bytes from offset 2 and the digest 21 bytes from offset 23, so the fields of
// each kind start at 2 + 21 + 21 = 44.
void putFields(uint8_t* out, const CClientNetIO& c) {
    std::memcpy(out + 2, c.account, sizeof c.account);
    out[2 + 20] = 0;  // at most 20 characters, always terminated
    std::memcpy(out + 23, c.passwordDigest, sizeof c.passwordDigest);
}

}  // namespace

CClientNetIO_M& CClientNetIO_M::GetInstance() {
    // A function-local static is built at the first call, so static initialisers in other object
    // files can reach the client whatever order they run in.
    static CClientNetIO_M instance;
    return instance;
}

CClientNetIO_M::~CClientNetIO_M() { Release(); }

// Both connections are closed while the transport still exists, because closing goes through it. A
// second call does nothing: the ids are empty by then and so is the pointer.
void CClientNetIO_M::Release() {
    Disconnect();
    ClosePrevious();
    transport_.reset();
}

// Returns false when the socket layer or the message queue can't be set up. In the queue case the
// transport is dropped again, so the later calls see a null pointer and refuse to work.
bool CClientNetIO_M::Init(const char* localAddress) {
    if (!NetTCP::initialize()) return false;
    auto& config = vexel::kernel::l3Kernel_GetCoreConfig();
    uint32_t queueBytes = kQueueBytes;
    int32_t value = 0;
    if (config.queryIntegerVar("MsgBuf", value)) {
        queueBytes = kBigQueueBytes;  // present is enough; the value is not used
    } else {
        logError("[CClientNetIO_M::Init] %s error.\r\n", "MsgBuf");
    }
    transport_ = vexel::netio::createTransport("NetTCPNBlock");
    if (!transport_ || !transport_->createMsgQueue(4096, queueBytes)) {
        logFatal("[CClientNetIO_M::Init]: create msg queue failed.\r\n");
        transport_.reset();
        return false;
    }
    if (localAddress != nullptr) {
        localAddress_ = localAddress;
    } else {
        // With no address given, the first non-private address of this host wins. If all are
        // private the first in the list is taken, and an empty list leaves localAddress_ empty.
        std::vector<uint32_t> list;
        NetTCP::getHostIP(list);
        localAddress_.clear();
        uint32_t chosen = 0;
        bool found = false;
        for (uint32_t a : list) {
            if (!NetTCP::isPrivateAddr(a)) {
                chosen = a;
                found = true;
                break;
            }
        }
        if (!found && !list.empty()) {
            chosen = list.front();
            found = true;
        }
        if (found) {
            char text[32] = {};
            NetTCP::addrToString(chosen, text, sizeof text);
            localAddress_ = text;
        }
    }
    // A switch counts as on only when the variable is present and non-zero; a missing one reads as
    // off.
    auto switchOn = [&config](const char* name) {
        int32_t v = 0;
        return config.queryIntegerVar(name, v) && v != 0;
    };
    scrambleGame_ = switchOn("SA-NetEncrypt");
    scrambleSelect_ = switchOn("SS-NetEncrypt");
    scrambleLogin_ = switchOn("SL-NetEncrypt");
    vexel::netio::rvNMsgDispatcher::GetProcedurerTable().setUserWord(0);
    return true;
}

bool CClientNetIO_M::scrambling(uint32_t kind) const {
    switch (kind) {
        case kServerGame: return scrambleGame_;
        case kServerSelect: return scrambleSelect_;
        case kServerLogin: return scrambleLogin_;
        default: return false;
    }
}

void CClientNetIO_M::setScrambling(uint32_t kind, bool on) {
    switch (kind) {
        case kServerGame: scrambleGame_ = on; break;
        case kServerSelect: scrambleSelect_ = on; break;
        case kServerLogin: scrambleLogin_ = on; break;
        default: break;
    }
}

// The requested kinds run from 0 to 2 and the stored server kinds from 1 to 3, so the two sets
// must not be mixed: a request of 2 (game) is stored as 3. True means that the transport gave out
// a connection id; the handshake waits for OnConnected.
bool CClientNetIO_M::ConnectToServer(uint32_t kind, uint32_t /*unused*/) {
    previous_ = current_;
    previousKind_ = currentKind_;
    // Kept for OnConnected, which picks the handshake by this value.
    requestedKind_ = kind;
    const std::string* host = nullptr;
    uint16_t port = 0;
    switch (kind) {
        case kConnectLogin:
            host = &loginHost;
            port = loginPort;
            currentKind_ = kServerLogin;
            logInfo("[CClientNetIO_M::ConnectToServer]Connect loginServer %s:%d.\r\n", host->c_str(), port);
            break;
        case kConnectSelect:
            host = &selectHost;
            port = selectPort;
            currentKind_ = kServerSelect;
            logInfo("[CClientNetIO_M::ConnectToServer]Connect selectServer %s:%d.\r\n", host->c_str(), port);
            break;
        case kConnectGame:
            host = &gameHost;
            port = gamePort;
            currentKind_ = kServerGame;
            logInfo("[CClientNetIO_M::ConnectToServer]Connect GameServer %s:%d.\r\n", host->c_str(), port);
            break;
        default:
            logError("[CClientNetIO_M::ConnectToServer] unknown server kind %u.\r\n", kind);
            return false;
    }
    if (!transport_) {
        logError("[CClientNetIO_M::ConnectToServer] not initialised.\r\n");
        return false;
    }
    const uint32_t address = NetTCP::getAddrByName(host->c_str());
    // Address 0 stands for a failed lookup, so nothing is opened for it.
    if (address == 0) {
        logError("[CClientNetIO_M::ConnectToServer]can not resolve url: %s.\r\n", host->c_str());
        return false;
    }
    char text[32] = {};
    NetTCP::addrToString(address, text, sizeof text);
    rvMPID id;
    transport_->connect(id, text, port);
    current_ = id;
    // An id equal to a default-built one means no connection, here and in the other checks of this
    // class.
    if (id == rvMPID{}) {
        logInfo("[CClientNetIO_M::ConnectToServer]Connect %s:%d failed.\r\n", text, port);
        return false;
    }
    logInfo("[CClientNetIO_M::ConnectToServer]Connect hNet(%d,%d)\r\n", static_cast<int>(id.Key),
            static_cast<int>(id.Index));
    return true;
}

void CClientNetIO_M::Disconnect() {
    if (current_ == rvMPID{}) return;
    if (transport_) transport_->closeNetInfo(current_);
    current_ = rvMPID{};
    currentKind_ = kServerNone;
}

void CClientNetIO_M::ClosePrevious() {
    if (previous_ == rvMPID{}) return;
    if (transport_) transport_->closeNetInfo(previous_);
    previous_ = rvMPID{};
    previousKind_ = kServerNone;
}

bool CClientNetIO_M::IsCurrentConnection(const NetInfo* record) const {
    return record != nullptr && record->_id == current_;
}

void CClientNetIO_M::OnClosed(NetInfo* record) {
    if (record == nullptr) return;
    // The id is copied before the transport is asked to destroy the record, so the comparisons
    // below don't read the record any more.
    const rvMPID id = record->_id;
    if (transport_) transport_->postDestroyNetInfo(id);
    if (id == current_) {
        current_ = rvMPID{};
        currentKind_ = kServerNone;
    }
    // Tested separately from the current slot, not as an else, because both slots can hold the
    // same id: ConnectToServer copies current to previous and may return before it gets a new one.
    if (id == previous_) {
        previous_ = rvMPID{};
        previousKind_ = kServerNone;
    }
}

NetInfo* CClientNetIO_M::GetConnection() {
    if (!transport_ || current_ == rvMPID{}) return nullptr;
    return transport_->getNetInfo(current_);
}

NetInfo* CClientNetIO_M::GetPreviousConnection() {
    if (!transport_ || previous_ == rvMPID{}) return nullptr;
    return transport_->getNetInfo(previous_);
}

void CClientNetIO_M::buildLoginHandshake(uint8_t out[kLoginHandshakeSize]) const {
    std::memset(out, 0, kLoginHandshakeSize);
    vexel::netio::putLE16(out, kMsgLoginHandshake);
    putFields(out, *this);
    vexel::netio::putLE32(out + 44, version);
}

// The shared part is followed by the mpidSM pair at 44 and 48, eight bytes of login id at 52 and
// the ticket at 60, which ends the record at 64. Without a select screen the login id stays zero
// from the memset.
void CClientNetIO_M::buildSelectHandshake(uint8_t out[kSelectHandshakeSize]) const {
    std::memset(out, 0, kSelectHandshakeSize);
    vexel::netio::putLE16(out, kMsgSelectHandshake);
    putFields(out, *this);
    vexel::netio::putLE32(out + 44, mpidSM.Key);
    vexel::netio::putLE32(out + 48, mpidSM.Index);
    // The select screen's login id from the select server's last login reply.
    if (CSelect* select = theView().peekSelect()) std::memcpy(out + 52, select->selectLoginId(), 8);
    vexel::netio::putLE32(out + 60, ticket);
}

void CClientNetIO_M::buildGameHandshake(uint8_t out[kGameHandshakeSize]) const {
    std::memset(out, 0, kGameHandshakeSize);
    vexel::netio::putLE16(out, kMsgGameHandshake);
    putFields(out, *this);
    vexel::netio::putLE32(out + 44, mpidSM.Key);
    vexel::netio::putLE32(out + 48, mpidSM.Index);
    // This single byte shifts the fields behind it to odd offsets: 53, 57 and 61, with the end at
    // 65. They are therefore written byte-wise through putLE32.
    out[52] = 0;
    rvMPID player;
    // Only the world screen can supply an own character id; on other screens, or when the lookup
    // fails, the default id is sent.
    if (screenState() == kScreenWorld) {
        if (!worldOwnCharacterId(player)) player = rvMPID{};
    }
    vexel::netio::putLE32(out + 53, player.Key);
    vexel::netio::putLE32(out + 57, player.Index);
    vexel::netio::putLE32(out + 61, ticket);
}

void CClientNetIO_M::OnConnected(NetInfo* record) {
    // An event for a connection that is no longer current is ignored, since requestedKind_
    // describes the latest connect only.
    if (!IsCurrentConnection(record)) return;
    switch (requestedKind_) {
        case kConnectLogin: {
            uint8_t pack[kLoginHandshakeSize];
            buildLoginHandshake(pack);
            // The handshakes go through Send like other records, so they are scrambled too when
            // the kind's switch is on.
            Send(pack, sizeof pack);
            break;
        }
        case kConnectSelect: {
            uint8_t pack[kSelectHandshakeSize];
            buildSelectHandshake(pack);
            Send(pack, sizeof pack);
            break;
        }
        case kConnectGame: {
            uint8_t pack[kGameHandshakeSize];
            buildGameHandshake(pack);
            Send(pack, sizeof pack);
            // Index is printed before key, the reverse of the record's order, hence offset 57
            // before 53.
            logInfo("pack.mpidSM(%d,%d), pack.mpidPlayer(%d,%d).\r\n", static_cast<int>(mpidSM.Index),
                    static_cast<int>(mpidSM.Key), static_cast<int>(vexel::netio::getLE32(pack + 57)),
                    static_cast<int>(vexel::netio::getLE32(pack + 53)));
            break;
        }
        default: break;
    }
}

bool CClientNetIO_M::Send(const void* record, uint32_t length) {
    if (!transport_ || current_ == rvMPID{} || record == nullptr) return false;
    if (!scrambling(currentKind_)) return transport_->send(current_, record, length);
    return scrambledSend(static_cast<const uint8_t*>(record), length);
}

// Sends a two-byte seed followed by the scrambled record, so a 48-byte handshake takes 50 bytes.
// The scrambling writes straight into the buffer reserved by send_begin and leaves the caller's
// record untouched.
bool CClientNetIO_M::scrambledSend(const uint8_t* record, uint32_t length) {
    NetInfo* info = transport_->getNetInfo(current_);
    if (info == nullptr) return false;
    const uint32_t state = info->_nState.load();
    if (state != vexel::netio::NETSTATE_CONNECTED && state != vexel::netio::NETSTATE_ACTIVE) return false;
    void* buffer = nullptr;
    void* handle = transport_->send_begin(current_, &buffer, length + 2);
    if (handle == nullptr) return false;
    const uint16_t s = game::net::markSeed(static_cast<uint16_t>(vexel::kernel::randomInt(65536)));
    auto* out = static_cast<uint8_t*>(buffer);
    vexel::netio::putLE16(out, s);
    const auto& tables = game::net::gameScrambleTables();
    game::net::scrambleBytes(tables.sendSubst, tables.sendKey, s, info->_nSendSeq, info->_nSendKey, record, out + 2,
                             length);
    // The sequence number feeds the scrambling of the next message, so it moves on only when the
    // transport accepted this one.
    if (transport_->send_end(current_, handle)) ++info->_nSendSeq;
    return true;
}

uint32_t CClientNetIO_M::unscrambleReceived(NetInfo* record, uint8_t* payload, uint32_t length) {
    // The minimum is two bytes of seed plus two bytes of message id.
    if (length < 4) {
        logError("[CClientNetIO_M::Poll] a scrambled message of %u bytes is dropped.\r\n", length);
        return 0;
    }
    const uint16_t s = vexel::netio::getLE16(payload);
    const uint32_t n = length - 2;
    const auto& tables = game::net::gameScrambleTables();
    // A keyed seed mixes in the connection's receive sequence and key, and only such messages
    // advance the sequence. Others are undone with zeros for both and must leave the counter
    // alone, or the next keyed message would be decoded with the wrong number.
    if (game::net::seedIsKeyed(s)) {
        game::net::unscrambleBytes(tables.recvSubst, tables.recvKey, s, record->_nRecvSeq, record->_nRecvKey,
                                   payload + 2, payload, n);
        ++record->_nRecvSeq;
    } else {
        // The output starts two bytes before the input, over the seed, so the message id lands at
        // the start of the payload. A payload of 10 bytes becomes a message of 8.
        game::net::unscrambleBytes(tables.recvSubst, tables.recvKey, s, 0, 0, payload + 2, payload, n);
    }
    return n;
}

void CClientNetIO_M::dispatchData(NetInfo* record, uint32_t length) {
    if (scrambling(currentKind_)) {
        length = unscrambleReceived(record, receiveBuffer_, length);
        if (length == 0) return;
    } else if (length < 2) {
        logError("[CClientNetIO_M::Poll] a message of %u bytes is dropped.\r\n", length);
        return;
    }
    vexel::netio::rvNMsgDispatcher::process(record, receiveBuffer_, &length);
}

void CClientNetIO_M::Poll() {
    if (!transport_) return;
    // Both connections feed the same queue, so messages still arriving from the previous server
    // are handled until it is closed.
    if (current_ != rvMPID{}) transport_->receive(current_);
    if (previous_ != rvMPID{}) transport_->receive(previous_);
    vexel::netio::tsMemoryQueueEx* queue = transport_->getMsgQueue();
    if (queue == nullptr) return;
    // Until the queue is empty, taking its lock once per drained block. A
    // handler may poll again (the world's entry does): that poll hands out
    // first what this one took and has not handed out yet, and this one
    // then finds it done, so every message goes out once, in arrival order.
    vexel::netio::tsMemoryQueueEx::Drain drain(*queue, drained_);
    while (drain.more() || drain.take()) {
        uint32_t header = 0;
        rvMPID id;
        if (drain.next(&header, receiveBuffer_, sizeof receiveBuffer_, &id) == 0) {
            // A message longer than the receive buffer is skipped (the queue
            // logs it) and ends this poll. The messages behind it stay in the
            // kept block and come first in the next poll, in their order.
            if (drain.skipped()) break;
            continue;
        }
        NetInfo* record = transport_->getNetInfo(id);
        // The header word carries flag bits next to the size, so the size is masked out before
        // use.
        uint32_t length = header & vexel::netio::kPackSizeMask;
        // Connection events skip the unscrambling and are dispatched even when the record is
        // already gone. Data needs a live record, because the sequence and key are kept there, and
        // is dropped without one.
        if (header & vexel::netio::kSystemEventBit) {
            vexel::netio::rvNMsgDispatcher::process(record, receiveBuffer_, &length);
        } else if (record != nullptr) {
            dispatchData(record, length);
        }
    }
}
