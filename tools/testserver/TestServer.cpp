/*
 * Runs one loopback transport per role, turns the frames they queue into records and events, and
 * plays a scenario's steps against the connected client. Input passes through takeFrom, which
 * unscrambles it, follows the walk and battle, and files each item in pending_, which next()
 * consumes, and in log_, which keeps it. sendRecord is the scrambled way out, sendRaw the plain
 * one. start() comes before run(), since it supplies the ports and transports. mutex_ guards
 * queues, log, marks, walk, tally and connection ids.
 */
#include "tools/testserver/TestServer.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "game/net/NetScramble.h"
#include "netio/MsgQueue.h"
#include "netio/NetTCPSelect.h"
#include "netio/Wire.h"
#include "platform/Socket.h"
#include "platform/Wait.h"

namespace testserver {

using vexel::kernel::rvMPID;
using vexel::netio::NetInfo;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint16_t kMsgKeepAlive = 82;
constexpr uint16_t kMsgSelectKey = 80;

// A free loopback port as the system hands one out; listen() may still lose
// it to another process, and start() then asks again.
uint16_t freePort() {
    // Binding to port 0 lets the system choose; the socket is closed again so that listen() can
    // take the number. A result of 0 costs start() one attempt.
    const platform::SocketHandle s = platform::socketTcp();
    uint16_t port = 0;
    if (s == platform::kInvalidSocket) return 0;
    if (platform::socketBind(s, kLoopback, 0)) platform::socketLocalAddress(s, nullptr, &port);
    platform::socketClose(s);
    return port;
}

using Clock = std::chrono::steady_clock;

}  // namespace

TestServer::TestServer(const ServerOptions& options) : options_(options) {
    setTables(game::net::gameScrambleTables());
}

TestServer::~TestServer() {
    for (auto& t : transports_) {
        if (t) t->closeListen();
        t.reset();
    }
}

// What the server sends must come out right under the client's recvSubst, so it scrambles with
// that table's inverse, and the other way round for what it receives. The client's sendKey serves
// both directions. No lock is taken, so call this before traffic flows.
void TestServer::setTables(const vexel::netio::ScrambleTables& tables) {
    game::net::invertSubst(tables.recvSubst, sendSubstInverse_);
    game::net::invertSubst(tables.sendSubst, recvSubstInverse_);
    std::memcpy(key_, tables.sendKey, sizeof key_);
}

// Each role gets up to 20 tries at a port, and the first role without one ends the start. A
// transport is stored only after its receive() succeeded, so the slot of a role that failed stays
// null.
bool TestServer::start() {
    vexel::netio::NetTCP::initialize();
    for (int r = 0; r < kRoleCount; ++r) {
        auto t = std::make_unique<vexel::netio::NetTCPSelect>();
        if (!t->createMsgQueue(1000, 1u << 20)) return false;
        bool listening = false;
        for (int attempt = 0; attempt < 20 && !listening; ++attempt) {
            const uint16_t port = freePort();
            if (port != 0 && t->listen("127.0.0.1", port, 16)) {
                ports_[r] = port;
                listening = true;
            }
        }
        if (!listening || !t->receive()) return false;  // receive() starts the select thread
        transports_[r] = std::move(t);
    }
    return true;
}

void TestServer::note(const std::string& line) {
    if (options_.print) {
        std::printf("%s\n", line.c_str());
        // Flushed line by line so that a waiter reading the output through a pipe sees a mark when
        // it passes.
        std::fflush(stdout);
    }
}

// The caller holds mutex_. Drains the role's queue until read() returns 0, so one call may file
// many items. Game records move the walk and the tally here, when drained, not when next() hands
// them out.
void TestServer::takeFrom(int r) {
    vexel::netio::NetTCPSelect* t = transports_[r].get();
    vexel::netio::tsMemoryQueueEx* queue = t ? t->getMsgQueue() : nullptr;
    if (queue == nullptr) return;
    static thread_local uint8_t buffer[vexel::netio::kMaxFramePayload];
    for (;;) {
        uint32_t header = 0;
        rvMPID id;
        if (queue->read(&header, buffer, sizeof buffer, &id) == 0) return;
        const uint32_t length = header & vexel::netio::kPackSizeMask;
        Received item;
        item.role = static_cast<Role>(r);
        if (header & vexel::netio::kSystemEventBit) {
            item.event = true;
            item.eventType = length >= 3 ? buffer[2] : 0;
            if (item.eventType == vexel::netio::NEVENTTYPE_CONNECT) {
                connection_[r] = id;
            } else {
                // A close that belongs to an older connection must not clear the id of a newer
                // one, so the ids are compared; the transport is asked to destroy the closed
                // connection's state either way.
                if (connection_[r] == id) connection_[r] = rvMPID{};
                t->postDestroyNetInfo(id);
            }
        } else {
            NetInfo* record = t->getNetInfo(id);
            // With the connection's state gone there is no sequence or key to decode with: the
            // record is dropped and appears in neither the log nor the queue.
            if (record == nullptr) continue;
            item.wire.assign(buffer, buffer + length);
            // The first two payload bytes are the little-endian seed and the rest is the record,
            // so an 8-byte payload yields 6 record bytes. An unkeyed seed decodes with sequence
            // and key 0 and does not advance the receive sequence, which counts keyed records
            // only.
            if (options_.scramble[r] && length >= 2) {
                const uint16_t s = vexel::netio::getLE16(buffer);
                const bool keyed = game::net::seedIsKeyed(s);
                item.seed = s;
                item.sequence = keyed ? record->_nRecvSeq : 0;
                item.record.resize(length - 2);
                game::net::unscrambleBytes(recvSubstInverse_, key_, s, item.sequence, keyed ? record->_nRecvKey : 0,
                                           buffer + 2, item.record.data(), length - 2);
                if (keyed) ++record->_nRecvSeq;
                // The client's key records (the select server's 80, the
                // world's keep-alive 82) carry the key it sends with from
                // then on: it takes effect after the record itself.
                const uint16_t message = item.record.size() >= 2 ? vexel::netio::getLE16(item.record.data()) : 0;
                if ((message == kMsgSelectKey || message == kMsgKeepAlive) && item.record.size() >= 6)
                    record->_nRecvKey = vexel::netio::getLE32(item.record.data() + 2);
            } else {
                item.record = item.wire;
            }
        }
        if (!item.event && (item.role == Role::Game || item.role == Role::Game2) && item.record.size() >= 2) {
            const uint16_t recordId = vexel::netio::getLE16(item.record.data());
            tally_.received(item.record.data(), static_cast<uint32_t>(item.record.size()));
            if (recordId == UserWalk::kMsgSteps || recordId == UserWalk::kMsgStop) {
                const std::string wrong = walk_.apply(item.record.data(), static_cast<uint32_t>(item.record.size()));
                if (!wrong.empty()) walkFailures_.push_back(wrong);
            }
        }
        // The queue takes a copy first, because the log's push moves the item away.
        pending_[r].push_back(item);
        log_.push_back(std::move(item));
    }
}

void TestServer::pump(uint32_t waitMs) {
    platform::Handle signals[kRoleCount];
    uint32_t count = 0;
    // Roles without a transport are skipped, so the handles stay packed at the front of the array.
    // The wait happens before the lock is taken, leaving other threads free to use the log and
    // queues meanwhile; then every role is drained, whichever one signalled.
    for (auto& t : transports_) {
        if (t) signals[count++] = t->getMsgSignal();
    }
    if (count > 0) platform::waitForAny(signals, count, waitMs);
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < kRoleCount; ++r) takeFrom(r);
}

// Each pass drains all roles but pops only this one's oldest item. The deadline is checked after
// the drain, so a timeout of 0 still returns what has already arrived. The inner block releases
// the lock before pump(), which takes the same non-recursive mutex.
std::optional<Received> TestServer::next(Role role, uint32_t timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int r = static_cast<int>(role);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int other = 0; other < kRoleCount; ++other) takeFrom(other);
            if (!pending_[r].empty()) {
                Received item = std::move(pending_[r].front());
                pending_[r].pop_front();
                return item;
            }
        }
        if (Clock::now() >= deadline) return std::nullopt;
        pump(10);
    }
}

std::vector<Received> TestServer::log() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < kRoleCount; ++r) takeFrom(r);
    return log_;
}

std::vector<std::string> TestServer::walkFailures() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < kRoleCount; ++r) takeFrom(r);
    return walkFailures_;
}

UserWalk TestServer::walk() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < kRoleCount; ++r) takeFrom(r);
    return walk_;
}

BattleTally TestServer::battleTally() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int r = 0; r < kRoleCount; ++r) takeFrom(r);
    return tally_;
}

std::vector<std::string> TestServer::marks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
}

// Only the id is copied under the lock; the send runs outside it. A default rvMPID stands for no
// connection. The bytes go out without an added seed, and the connection's send sequence stays as
// it is.
bool TestServer::sendRaw(Role role, const uint8_t* payload, uint32_t length) {
    const int r = static_cast<int>(role);
    rvMPID id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = connection_[r];
    }
    if (!transports_[r] || id == rvMPID{}) return false;
    return transports_[r]->send(id, payload, length);
}

bool TestServer::sendRecord(Role role, const uint8_t* record, uint32_t length, std::optional<uint16_t> seed) {
    const int r = static_cast<int>(role);
    // World logins (grid at 180 and 188) and teleports (6 and 14) place the
    // user where the walk reports start.
    if ((role == Role::Game || role == Role::Game2) && record != nullptr && length >= 2) {
        const uint16_t recordId = vexel::netio::getLE16(record);
        std::lock_guard<std::mutex> lock(mutex_);
        if (recordId == 28 && length >= 192) {
            walkUser_ = rvMPID(vexel::netio::getLE32(record + 2), vexel::netio::getLE32(record + 6));
            walk_.place(static_cast<int32_t>(vexel::netio::getLE32(record + 180)),
                        static_cast<int32_t>(vexel::netio::getLE32(record + 188)));
        } else if (recordId == 279 && length >= 18 &&
                   rvMPID(vexel::netio::getLE32(record + 2), vexel::netio::getLE32(record + 6)) == walkUser_) {
            // A position fix (279) counts only when its id is the one kept from the last world
            // login; a fix for another id leaves the walk alone. Column and row sit at 10 and 14,
            // hence the 18 bytes.
            walk_.place(static_cast<int32_t>(vexel::netio::getLE32(record + 10)),
                        static_cast<int32_t>(vexel::netio::getLE32(record + 14)));
        } else if (recordId == 274 && length >= 18)
            walk_.place(static_cast<int32_t>(vexel::netio::getLE32(record + 6)),
                        static_cast<int32_t>(vexel::netio::getLE32(record + 14)));
        tally_.sent(record, length);
    }
    if (!options_.scramble[r]) return sendRaw(role, record, length);
    rvMPID id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = connection_[r];
    }
    vexel::netio::NetTCPSelect* t = transports_[r].get();
    NetInfo* info = (t && id != rvMPID{}) ? t->getNetInfo(id) : nullptr;
    if (info == nullptr) return false;
    uint16_t s = 0;
    if (seed) {
        s = *seed;
    } else {
        // Steps a linear congruential generator and takes its high half, whose bits vary better
        // than the low ones. The start value is fixed, so the same sends draw the same seeds in
        // another run.
        seedState_ = seedState_ * 1664525u + 1013904223u;
        s = game::net::markSeed(static_cast<uint16_t>(seedState_ >> 16));
    }
    const bool keyed = game::net::seedIsKeyed(s);
    std::vector<uint8_t> payload(length + 2);
    vexel::netio::putLE16(payload.data(), s);
    game::net::scrambleBytes(sendSubstInverse_, key_, s, keyed ? info->_nSendSeq : 0, keyed ? info->_nSendKey : 0,
                             record, payload.data() + 2, length);
    // The sequence moves only after a keyed send that succeeded, so a failed one can be repeated
    // with the same number.
    if (!t->send(id, payload.data(), static_cast<uint32_t>(payload.size()))) return false;
    if (keyed) ++info->_nSendSeq;
    // Records that hand the client a key take effect on this connection
    // after they went out, as the client applies them once received: the
    // connect replies key what the server sends, the role list (its key at
    // 11, taken by the client from its 20-byte head on) and the world's
    // login reply both directions.
    const uint16_t message = length >= 2 ? vexel::netio::getLE16(record) : 0;
    if ((message == 81 || message == 83) && length >= 6) info->_nSendKey = vexel::netio::getLE32(record + 2);
    if (message == 14 && length >= 20) info->_nSendKey = info->_nRecvKey = vexel::netio::getLE32(record + 11);
    // The key occupies bytes 369 to 372, hence 373: a login of 192 to 372 bytes places the user
    // but leaves both keys alone.
    if (message == 28 && length >= 373) info->_nSendKey = info->_nRecvKey = vexel::netio::getLE32(record + 369);
    return true;
}

bool TestServer::closeRole(Role role) {
    const int r = static_cast<int>(role);
    rvMPID id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = connection_[r];
    }
    if (!transports_[r] || id == rvMPID{}) return false;
    return transports_[r]->closeNetInfo(id);
}

// Always returns false so that run() can return it directly. failure_ is complete before finished_
// is stored, so a thread that sees finished() true can read the text.
bool TestServer::fail(const Step& step, const std::string& what) {
    failure_ = fileName_ + ":" + std::to_string(step.line) + ": " + what;
    note("FAIL " + failure_);
    finished_.store(true);
    return false;
}

// Besides taking the file name, this resets only the failure text and the finished flag. Log,
// queues, marks and the round cursor carry over, so a second run continues from what the first
// left.
bool TestServer::run(const Scenario& scenario) {
    fileName_ = scenario.fileName;
    failure_.clear();
    finished_.store(false);
    for (const Step& step : scenario.steps) {
        switch (step.kind) {
            case Step::Kind::Round: {
                // The commands come in on the role's queue as the scenario
                // expects them, or straight into the log: both are read
                // from the log, from where the last round stopped.
                pump(0);
                std::vector<RoundCommand> commands;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The cursor passes every log entry, events and other roles' records included,
                    // so an entry is looked at by one round only. The pending queue is untouched:
                    // an expect step can still take the same command.
                    for (; roundLogAt_ < log_.size(); ++roundLogAt_) {
                        const Received& r = log_[roundLogAt_];
                        RoundCommand c;
                        if (r.role == step.role && !r.event &&
                            readRoundCommand(r.record.data(), static_cast<uint32_t>(r.record.size()), c))
                            commands.push_back(c);
                    }
                }
                RoundOptions options;
                options.userSlot = step.roundUser;
                options.petSlot = step.roundPet;
                options.damage = step.roundDamage;
                options.escaped = step.roundEscaped;
                options.aim = step.roundAim;
                const std::vector<uint8_t> report = writeRoundReport(makeRound(commands, options));
                if (!sendRecord(step.role, report.data(), static_cast<uint32_t>(report.size()))) {
                    return fail(step, "send of the round failed");
                }
                note("round of " + std::to_string(commands.size()) + " commands");
                break;
            }
            case Step::Kind::Mark: {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The label is stored before the line is printed, so whoever reacts to the
                    // output finds it in marks().
                    marks_.push_back(step.label);
                }
                note("mark " + step.label);
                break;
            }
            case Step::Kind::Close:
                if (!closeRole(step.role)) return fail(step, std::string("no ") + roleName(step.role) + " connection");
                break;
            case Step::Kind::SendRaw:
                if (!sendRaw(step.role, step.raw.data(), static_cast<uint32_t>(step.raw.size()))) {
                    return fail(step, std::string("send-raw to ") + roleName(step.role) + " failed");
                }
                break;
            case Step::Kind::Send: {
                const auto record = buildStepRecord(step, ports_);
                if (!sendRecord(step.role, record.data(), static_cast<uint32_t>(record.size()), step.seed)) {
                    return fail(step, std::string("send ") + step.message->name + " failed");
                }
                break;
            }
            case Step::Kind::Expect: {
                auto got = next(step.role, options_.expectTimeoutMs);
                // The client's keep-alives come on their clocks whatever
                // the scenario does (every 30 seconds in the world, its
                // key every 15 at character select): one is set aside
                // unless it is the record expected.
                auto keepAlive = [](uint16_t id) { return id == kMsgKeepAlive || id == kMsgSelectKey; };
                // Each further next() starts a full timeout of its own, so keep-alives set aside
                // lengthen the wait. When 82 is expected an 80 is still skipped; when an event is
                // expected, both are.
                while (got && !got->event && got->record.size() >= 2 &&
                       keepAlive(vexel::netio::getLE16(got->record.data())) &&
                       (step.message->event || step.message->id != vexel::netio::getLE16(got->record.data()))) {
                    note("keep-alive set aside");
                    got = next(step.role, options_.expectTimeoutMs);
                }
                if (!got) return fail(step, std::string("nothing received for ") + step.message->name);
                if (step.message->event) {
                    const bool connected = got->event && got->eventType == vexel::netio::NEVENTTYPE_CONNECT;
                    const bool closed = got->event && got->eventType != vexel::netio::NEVENTTYPE_CONNECT;
                    // An expected connect needs a connect event, while an expected close accepts
                    // any event type other than connect.
                    if ((step.message->eventType == vexel::netio::NEVENTTYPE_CONNECT && !connected) ||
                        (step.message->eventType != vexel::netio::NEVENTTYPE_CONNECT && !closed)) {
                        return fail(step, std::string("expected ") + step.message->name + ", got another " +
                                              (got->event ? "event" : "record"));
                    }
                    break;
                }
                if (got->event) return fail(step, std::string("expected ") + step.message->name + ", got an event");
                const std::string diff = compareRecord(*step.message, step.fields, ports_, got->record.data(),
                                                       static_cast<uint32_t>(got->record.size()), step.tail);
                if (!diff.empty()) return fail(step, std::string(step.message->name) + " differs:\n" + diff);
                break;
            }
        }
    }
    // Set on success as well as in fail(); an empty failure() tells the two apart.
    finished_.store(true);
    return true;
}

}  // namespace testserver
