#pragma once
// The protocol test server: the login, select and game roles on loopback
// ports of their own. Frames go through the transport's select model; each
// connection keeps its own sequences and keys, and payloads are scrambled
// and unscrambled with the inverses of the client's tables. A scenario runs
// step by step; every record and connection event received is kept in a log
// that tests read.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kernel/util/MPID.h"
#include "netio/NetIOBase.h"
#include "tools/testserver/RoundMaker.h"
#include "tools/testserver/RoundReport.h"
#include "tools/testserver/Scenario.h"
#include "tools/testserver/UserWalk.h"

namespace vexel::netio {
class NetTCPSelect;
}

namespace testserver {

// One thing the server received: a record (unscrambled) or a connection event.
struct Received {
    Role role = Role::Login;
    bool event = false;
    uint8_t eventType = 0;          // for events: 1 connected, other closed
    std::vector<uint8_t> record;    // for records: the bytes after unscrambling
    std::vector<uint8_t> wire;      // for records: the payload as it came
    uint32_t sequence = 0;          // the connection's receive sequence used
    uint16_t seed = 0;
};

struct ServerOptions {
    bool scramble[kRoleCount] = {true, true, true, true};
    uint32_t expectTimeoutMs = 10000;
    // Lines of the run (marks, differences) also go to stdout.
    bool print = false;
};

class TestServer {
public:
    explicit TestServer(const ServerOptions& options = {});
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Opens the three listening ports; false when a role cannot listen.
    bool start();
    uint16_t port(Role role) const { return ports_[static_cast<int>(role)]; }
    void setTables(const vexel::netio::ScrambleTables& tables);

    // Runs the steps in order on the calling thread; false at the first
    // step that fails (its difference is in failure()).
    bool run(const Scenario& scenario);
    const std::string& failure() const { return failure_; }
    // Labels of the marks passed, in order.
    std::vector<std::string> marks();
    bool finished() const { return finished_.load(); }

    // Sends a record to the role's connection, scrambled when the role
    // scrambles; seed given: used as it is (no mark bit: unkeyed).
    bool sendRecord(Role role, const uint8_t* record, uint32_t length, std::optional<uint16_t> seed = {});
    // Sends payload bytes unchanged.
    bool sendRaw(Role role, const uint8_t* payload, uint32_t length);
    bool closeRole(Role role);

    // Waits up to timeoutMs for the next thing the role received; null on
    // time-out. Everything received also stays in log().
    std::optional<Received> next(Role role, uint32_t timeoutMs);
    std::vector<Received> log();
    // Waits up to waitMs for the transports to signal and queues what came,
    // taking nothing off any role's queue.
    void pump(uint32_t waitMs);
    // The user's walk as the game roles follow it: placed by the world
    // logins, teleports and the user's position fixes sent, moved by the step reports received. What
    // was wrong with a report, one line each.
    std::vector<std::string> walkFailures();
    UserWalk walk();
    // The battle as the game roles sent it (starts and round reports) and
    // the rounds the client reported shown.
    BattleTally battleTally();

private:
    void takeFrom(int roleIndex);
    bool fail(const Step& step, const std::string& what);
    void note(const std::string& line);

    ServerOptions options_;
    std::unique_ptr<vexel::netio::NetTCPSelect> transports_[kRoleCount];
    uint16_t ports_[kRoleCount] = {};
    vexel::kernel::rvMPID connection_[kRoleCount];
    std::deque<Received> pending_[kRoleCount];
    std::vector<Received> log_;
    size_t roundLogAt_ = 0;  // the round maker's place in the log
    std::vector<std::string> marks_;
    UserWalk walk_;
    vexel::kernel::rvMPID walkUser_;  // the id of the last world login sent
    std::vector<std::string> walkFailures_;
    BattleTally tally_;
    std::mutex mutex_;
    std::string failure_;
    std::string fileName_;
    std::atomic<bool> finished_{false};
    uint8_t sendSubstInverse_[256] = {};  // scrambling towards the client
    uint8_t recvSubstInverse_[256] = {};  // unscrambling what the client sent
    uint8_t key_[1024] = {};
    uint32_t seedState_ = 0x2468ACE1u;
};

}  // namespace testserver
