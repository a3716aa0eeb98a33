// Who reads the server's messages: callers waiting for their replies read
// them themselves, and hand everything that goes to the notify function to
// the receiver thread. The server is played by a thread of the test, so that
// it decides when each reply, notification or error comes.
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gateway/transport/BlockProtocol.h"
#include "gateway/transport/DrvGateway.h"
#include "platform/SharedMemory.h"
#include "platform/Wait.h"
#include "support/TestSupport.h"

namespace {

using namespace dorlink;
using Clock = std::chrono::steady_clock;

enum { kClientDataEvent, kClientReadyEvent, kServerDataEvent, kServerReadyEvent, kCloseServerEvent,
       kCloseClientEvent, kEventCount };

// What the notify and lost functions were called with, and on which thread.
struct Call {
    uint32_t channel, code, value;
    std::thread::id thread;
    pid_t tid;
};
struct Calls {
    std::mutex mutex;
    std::vector<Call> notified;
    std::vector<std::thread::id> lost;
    std::vector<Call> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return notified;
    }
    size_t lostCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return lost.size();
    }
};
Calls g_calls;

// A code the notify function is held on: called with it, the function waits
// (on the receiver thread) until the case lets it go.
struct NotifyHold {
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t code = 0;  // 0: none
    bool reached = false;
};
NotifyHold g_hold;

void notified(uint32_t channel, uint32_t code, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(g_calls.mutex);
        g_calls.notified.push_back({channel, code, value, std::this_thread::get_id(), gettid()});
    }
    std::unique_lock<std::mutex> lock(g_hold.mutex);
    if (g_hold.code == 0 || code != g_hold.code) return;
    g_hold.reached = true;
    g_hold.changed.notify_all();
    // Bounded, so that a broken case cannot hold the receiver for ever.
    g_hold.changed.wait_for(lock, std::chrono::seconds(20), [code] { return g_hold.code != code; });
}

// Holds the notify function on a code while it lives (or until released).
class HeldNotification {
public:
    explicit HeldNotification(uint32_t code) {
        std::lock_guard<std::mutex> lock(g_hold.mutex);
        g_hold.code = code;
        g_hold.reached = false;
    }
    ~HeldNotification() { release(); }
    // True once the notify function is waiting with the code (at most 5 s).
    bool reached() {
        std::unique_lock<std::mutex> lock(g_hold.mutex);
        return g_hold.changed.wait_for(lock, std::chrono::seconds(5), [] { return g_hold.reached; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(g_hold.mutex);
        g_hold.code = 0;
        g_hold.changed.notify_all();
    }
};

// The receiver thread and the case's own threads (this one and those it
// starts) on one processor, the receiver at idle priority: any thread of the
// case that it wakes takes the processor from it at once, so the receiver is
// held up right after it let the server know it has read a block, before it
// has done anything with the message - the timing of a loaded machine, made
// the rule. The case's thread gets its processors back at the end.
class ReceiverYields {
public:
    explicit ReceiverYields(pid_t receiver) {
        sched_getaffinity(0, sizeof before_, &before_);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_param idle{};
        ok_ = sched_setaffinity(0, sizeof one, &one) == 0 && sched_setaffinity(receiver, sizeof one, &one) == 0 &&
              sched_setscheduler(receiver, SCHED_IDLE, &idle) == 0;
    }
    ~ReceiverYields() { sched_setaffinity(0, sizeof before_, &before_); }
    ReceiverYields(const ReceiverYields&) = delete;
    ReceiverYields& operator=(const ReceiverYields&) = delete;
    bool ok() const { return ok_; }

private:
    cpu_set_t before_;
    bool ok_ = false;
};

bool ready(const std::future<std::string>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}
void lost(uint32_t) {
    std::lock_guard<std::mutex> lock(g_calls.mutex);
    g_calls.lost.push_back(std::this_thread::get_id());
}

struct Request {
    uint32_t channel = 0;
    uint32_t functionId = 0;
    std::string payload;
};

// The server's side of one client: the handshake objects and the client's
// mapping and events, as the server program makes them.
class PlayedServer {
public:
    PlayedServer() {
        static std::atomic<int> runs{0};
        base_ = "reader" + std::to_string(getpid()) + "_" + std::to_string(runs++);
        client_ = base_ + "_C";
        mutex_ = platform::createNamedMutex(base_ + kMutexAccess, false);
        page_ = platform::createFileMapping(base_, kHandshakePageSize);
        pageView_ = static_cast<char*>(platform::mapView(page_, kHandshakePageSize));
        start_ = platform::createNamedEvent(base_ + kAccessStart, false, false);
        answer_ = platform::createNamedEvent(base_ + kAccessServerData, false, false);
        end_ = platform::createNamedEvent(base_ + kAccessEnd, false, false);
        mapping_ = platform::createFileMapping(client_, kClientMappingSize);
        view_ = static_cast<uint8_t*>(platform::mapView(mapping_, kClientMappingSize));
        const char* suffixes[kEventCount] = {kClientData, kClientDataReady, kServerData, kServerDataReady,
                                             kCloseServer, kCloseClient};
        for (int i = 0; i < kEventCount; ++i)
            events_[i] = platform::createNamedEvent(client_ + suffixes[i], false, false);
    }
    ~PlayedServer() {
        for (platform::Handle e : events_)
            if (e) platform::closeHandle(e);
        if (view_) platform::unmapView(view_);
        if (pageView_) platform::unmapView(pageView_);
        for (platform::Handle h : {mutex_, page_, start_, answer_, end_, mapping_})
            if (h) platform::closeHandle(h);
    }

    // Connects the transport to this server.
    bool connect(DrvGatewaySharedMem& transport) {
        if (!pageView_ || !view_) return false;
        std::thread handshake([this] {
            if (platform::waitForObject(start_, 5000) != platform::kWaitObject0) return;
            std::snprintf(pageView_, kHandshakePageSize, "%s", client_.c_str());
            platform::setNamedEvent(answer_);
            platform::waitForObject(end_, 5000);
        });
        ConnectParameters parameters;
        parameters.notify = &notified;
        parameters.lost = &lost;
        parameters.baseName = base_;
        const bool connected = transport.Connect(&parameters) == 1;
        handshake.join();
        return connected;
    }

    // The next whole request the client writes; false after timeoutMs.
    bool take(Request* request, uint32_t timeoutMs = 5000) {
        request->payload.clear();
        for (;;) {
            if (platform::waitForObject(events_[kClientDataEvent], timeoutMs) != platform::kWaitObject0) return false;
            const BlockHeader h = readBlockHeader(view_);
            request->channel = h.channel;
            request->functionId = h.functionId;
            request->payload.append(reinterpret_cast<const char*>(view_) + kBlockHeaderSize, h.length);
            platform::setNamedEvent(events_[kClientReadyEvent]);
            if (!(h.flags & kBlockMoreFollows)) return true;
        }
    }

    // One block into the server area; true once the client has taken it.
    bool send(uint16_t marker, uint32_t channel, uint32_t functionId, const std::string& data, uint32_t value = 0) {
        BlockHeader h;
        h.marker = marker;
        h.channel = channel;
        h.functionId = functionId;
        h.length = marker == kMarkerData ? static_cast<uint32_t>(data.size()) : value;
        writeBlockHeader(view_ + kAreaSize, h);
        std::memcpy(view_ + kAreaSize + kBlockHeaderSize, data.data(), data.size());
        platform::setNamedEvent(events_[kServerDataEvent]);
        return platform::waitForObject(events_[kServerReadyEvent], 5000) == platform::kWaitObject0;
    }
    bool reply(const Request& r, const std::string& data) { return send(kMarkerData, r.channel, r.functionId, data); }
    bool notify(uint32_t channel, uint32_t code, uint32_t value) {
        return send(kMarkerNotification, channel, code, "", value);
    }

    // The server drops the client.
    void dropClient() { platform::setNamedEvent(events_[kCloseClientEvent]); }

private:
    std::string base_, client_;
    platform::Handle mutex_{}, page_{}, start_{}, answer_{}, end_{}, mapping_{};
    char* pageView_ = nullptr;
    uint8_t* view_ = nullptr;
    platform::Handle events_[kEventCount] = {};
};

class TransportReader : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_calls.mutex);
        g_calls.notified.clear();
        g_calls.lost.clear();
        ASSERT_TRUE(server_.connect(transport_));
    }
    void TearDown() override { transport_.Disconnect(); }

    // A waiting request of text on the channel, on a thread of its own:
    // the reply, or "(none)" when the call returned 0.
    std::future<std::string> call(uint32_t channel, const std::string& text) {
        return std::async(std::launch::async, [this, channel, text] {
            callers_.insert(std::this_thread::get_id());
            std::vector<uint8_t> reply;
            if (!transport_.Request(channel, 0, text.data(), static_cast<uint32_t>(text.size()), &reply))
                return std::string("(none)");
            return std::string(reply.begin(), reply.end());
        });
    }

    // Two calls at once, of which the server answers the first only: the
    // receiver thread reads that reply, leaves the reading to the caller
    // still waiting, and that caller goes on reading. Its call, unanswered.
    std::future<std::string> callerLeftReading(uint32_t channel) {
        auto answered = call(6, "first");
        auto waiting = call(channel, "never answered");
        Request r[2];
        EXPECT_TRUE(server_.take(&r[0]));
        EXPECT_TRUE(server_.take(&r[1]));
        EXPECT_TRUE(server_.reply(r[0].payload == "first" ? r[0] : r[1], "up"));
        EXPECT_EQ(answered.get(), "up");
        return waiting;
    }

    // Every notify and lost call came on one thread, and none on a caller's.
    void expectOneNotifyingThread() {
        std::set<std::thread::id> threads;
        for (const Call& c : g_calls.all()) threads.insert(c.thread);
        {
            std::lock_guard<std::mutex> lock(g_calls.mutex);
            threads.insert(g_calls.lost.begin(), g_calls.lost.end());
        }
        EXPECT_LE(threads.size(), 1u);
        for (const auto& t : threads) EXPECT_EQ(callers_.count(t), 0u) << "a notification ran on a caller's thread";
    }

    PlayedServer server_;
    DrvGatewaySharedMem transport_{1};
    struct Callers {
        std::mutex mutex;
        std::set<std::thread::id> ids;
        void insert(std::thread::id id) {
            std::lock_guard<std::mutex> lock(mutex);
            ids.insert(id);
        }
        size_t count(std::thread::id id) {
            std::lock_guard<std::mutex> lock(mutex);
            return ids.count(id);
        }
    } callers_;
};

// Several callers at once, with notifications and replies to asynchronous
// requests between their replies: each caller gets its own reply, and the
// notify function sees everything else, in order, on the receiver thread.
TEST_F(TransportReader, SeveralCallersNotificationsAndAsynchronousRepliesEachGoWhereTheyBelong) {
    constexpr int kCallers = 3;
    constexpr int kRounds = 60;
    std::atomic<bool> serverOk{true};
    std::thread played([&] {
        // Each round: one request per caller, answered in reverse order of
        // arrival, so that most replies come while another caller reads,
        // or before their caller reads at all.
        for (int round = 0; round < kRounds && serverOk; ++round) {
            std::vector<Request> got(kCallers);
            for (auto& r : got) serverOk = serverOk && server_.take(&r);
            if (round % 4 == 0) serverOk = serverOk && server_.notify(9, 5, static_cast<uint32_t>(round));
            for (int i = kCallers - 1; i >= 0 && serverOk; --i) {
                if (got[static_cast<size_t>(i)].channel == 8) {
                    // The asynchronous request: an error reply every other time.
                    serverOk = round % 8 == 0 ? server_.send(kMarkerError, 8, 66, "", 7)
                                              : server_.reply(got[static_cast<size_t>(i)], "async");
                } else {
                    serverOk = server_.reply(got[static_cast<size_t>(i)], "re:" + got[static_cast<size_t>(i)].payload);
                }
            }
        }
    });
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int c = 0; c < kCallers - 1; ++c) {
        threads.emplace_back([&, c] {
            callers_.insert(std::this_thread::get_id());
            for (int round = 0; round < kRounds; ++round) {
                const std::string text = "c" + std::to_string(c) + "r" + std::to_string(round);
                std::vector<uint8_t> reply;
                if (!transport_.Request(static_cast<uint32_t>(c), 0, text.data(), static_cast<uint32_t>(text.size()),
                                        &reply) ||
                    std::string(reply.begin(), reply.end()) != "re:" + text)
                    ++wrong;
            }
        });
    }
    // The last "caller" writes asynchronously and reads what was announced.
    threads.emplace_back([&] {
        callers_.insert(std::this_thread::get_id());
        for (int round = 0; round < kRounds; ++round) {
            if (transport_.Send(8, 0, 0, "a", 1) != 1) ++wrong;
            const bool error = round % 8 == 0;
            const bool announced = ferro::test::eventually([&] {
                for (const Call& c : g_calls.all())
                    if (c.channel == transport_.channelHandle(8) && c.value == (error ? 7u : 5u) &&
                        c.code == (error ? 66u : 2u))
                        return true;
                return false;
            });
            if (!announced) ++wrong;
            if (!error) {
                char reply[8] = {};
                if (transport_.Read(8, reply, sizeof reply) != 5 || std::string(reply, 5) != "async") ++wrong;
            }
            std::lock_guard<std::mutex> lock(g_calls.mutex);  // the next round looks for its own announcement
            auto& n = g_calls.notified;
            n.erase(std::remove_if(n.begin(), n.end(),
                                   [&](const Call& c) { return c.channel == transport_.channelHandle(8); }),
                    n.end());
        }
    });
    for (auto& t : threads) t.join();
    played.join();
    EXPECT_TRUE(serverOk);
    EXPECT_EQ(wrong.load(), 0);
    // The notifications of channel 9, each once and in order.
    std::vector<uint32_t> values;
    for (const Call& c : g_calls.all())
        if (c.channel == transport_.channelHandle(9) && c.code == 5) values.push_back(c.value);
    std::vector<uint32_t> expected;
    for (uint32_t round = 0; round < kRounds; round += 4) expected.push_back(round);
    EXPECT_EQ(values, expected);
    expectOneNotifyingThread();
}

// A notification that comes right after the callers have taken their
// replies, when no caller waits any more, still reaches the notify function.
TEST_F(TransportReader, ANotificationAfterTheLastReplyIsPassedOnWhenNoCallerIsLeft) {
    for (int round = 0; round < 20; ++round) {
        auto one = call(1, "one");
        auto two = call(2, "two");
        Request r[2];
        ASSERT_TRUE(server_.take(&r[0]));
        ASSERT_TRUE(server_.take(&r[1]));
        for (const Request& q : r) ASSERT_TRUE(server_.reply(q, "re:" + q.payload));
        EXPECT_EQ(one.get(), "re:one");
        EXPECT_EQ(two.get(), "re:two");
        ASSERT_TRUE(server_.notify(3, 5, static_cast<uint32_t>(round)));
        EXPECT_TRUE(ferro::test::eventually([&] {
            for (const Call& c : g_calls.all())
                if (c.channel == transport_.channelHandle(3) && c.value == static_cast<uint32_t>(round)) return true;
            return false;
        })) << "round " << round;
    }
    expectOneNotifyingThread();
}

// An error reply to a waiting caller goes to the notify function (on the
// receiver thread) before the call returns with nothing.
TEST_F(TransportReader, AnErrorReplyIsAnnouncedBeforeTheWaitingCallReturns) {
    for (int round = 0; round < 10; ++round) {
        std::future<uint32_t> sent = std::async(std::launch::async, [&] {
            callers_.insert(std::this_thread::get_id());
            return transport_.Send(4, 0, 1, "x", 1);
        });
        Request r;
        ASSERT_TRUE(server_.take(&r));
        ASSERT_TRUE(server_.send(kMarkerError, 4, 66, "", static_cast<uint32_t>(round)));
        EXPECT_EQ(sent.get(), 0u);
        bool announced = false;
        for (const Call& c : g_calls.all())
            announced = announced || (c.channel == transport_.channelHandle(4) && c.code == 66 &&
                                      c.value == static_cast<uint32_t>(round));
        EXPECT_TRUE(announced) << "round " << round;
        // The waiting entry was completed empty; the host takes it away.
        EXPECT_EQ(transport_.Read(4, nullptr, 0), 0u);
    }
    expectOneNotifyingThread();
}

// A caller whose request is dropped by a Read on another thread gives up,
// whether its reply is on the way or not; the reply is discarded and the
// next request on the channel gets its own. The late reply comes before,
// with or right after the Read that drops it, or once its caller has given
// up: then the receiver thread reads it, and the next caller, which the
// receiver wakes, reads its own reply before the receiver goes on.
TEST_F(TransportReader, ACallerGivingUpWhileItsReplyArrivesLeavesNoStaleReply) {
    // The receiver thread is the one the notify function is called on.
    ASSERT_TRUE(server_.notify(9, 1, 0));
    pid_t receiver = 0;
    ASSERT_TRUE(ferro::test::eventually([&] {
        for (const Call& c : g_calls.all())
            if (c.channel == transport_.channelHandle(9)) receiver = c.tid;
        return receiver != 0;
    }));
    ReceiverYields yields(receiver);
    ASSERT_TRUE(yields.ok());
    for (int round = 0; round < 200; ++round) {
        auto given = call(3, "first");
        Request r;
        ASSERT_TRUE(server_.take(&r));
        std::thread late;
        const int when = round % 4;
        if (when == 0) {
            ASSERT_TRUE(server_.reply(r, "stale"));
        }
        if (when == 1) late = std::thread([&] { server_.reply(r, "stale"); });
        const uint32_t read = transport_.Read(3, nullptr, 0);
        if (when == 2) {
            ASSERT_TRUE(server_.reply(r, "stale"));
        }
        if (late.joinable()) late.join();
        // A message the caller cannot take ends its reading, if it reads.
        if (when == 3) {
            ASSERT_TRUE(server_.notify(9, 2, static_cast<uint32_t>(round)));
        }
        const std::string first = given.get();
        if (when == 3) {
            ASSERT_TRUE(server_.reply(r, "stale"));
        }
        // Either the Read took the completed reply away or it dropped the
        // waiting request; the caller sees the reply only in the first case.
        EXPECT_TRUE(first == "(none)" || (first == "stale" && when < 2)) << first << " in round " << round;
        (void)read;
        auto next = call(3, "second");
        ASSERT_TRUE(server_.take(&r));
        EXPECT_EQ(r.payload, "second");
        ASSERT_TRUE(server_.reply(r, "fresh"));
        EXPECT_EQ(next.get(), "fresh") << "round " << round;
        EXPECT_EQ(transport_.GetResultSize(3), 0u);
    }
}

// An error reply is announced (on the receiver thread) before its caller's
// call returns. A reply to the next request on the channel that comes while
// the error is being announced is that request's, not the failed one's.
TEST_F(TransportReader, AReplyComingWhileAnErrorIsAnnouncedGoesToTheNextRequest) {
    for (int round = 0; round < 5; ++round) {
        std::future<std::string> failing, next;
        {
            HeldNotification hold(66);
            // Whatever a broken case leaves waiting ends before the calls are
            // waited for.
            struct Unstick {
                HeldNotification& hold;
                std::future<std::string>& failing;
                std::future<std::string>& next;
                DrvGatewaySharedMem& transport;
                ~Unstick() {
                    hold.release();
                    for (auto* f : {&failing, &next})
                        if (f->valid() && f->wait_for(std::chrono::seconds(5)) != std::future_status::ready)
                            transport.Disconnect();
                }
            } unstick{hold, failing, next, transport_};
            failing = call(3, "fails");
            Request r;
            ASSERT_TRUE(server_.take(&r));
            ASSERT_TRUE(server_.send(kMarkerError, 3, 66, "", static_cast<uint32_t>(round)));
            ASSERT_TRUE(hold.reached());
            next = call(3, "next");
            ASSERT_TRUE(server_.take(&r));
            EXPECT_EQ(r.payload, "next");
            ASSERT_TRUE(server_.reply(r, "re:next"));
            // The reply reaches one of the two calls while the error is held.
            ASSERT_TRUE(ferro::test::eventually([&] { return ready(failing) || ready(next); },
                                                std::chrono::seconds(5)));
            EXPECT_TRUE(ready(next)) << "round " << round;
        }
        EXPECT_EQ(failing.get(), "") << "round " << round << ": an error reply is an empty one";
        EXPECT_EQ(next.get(), "re:next") << "round " << round;
        EXPECT_EQ(transport_.GetResultSize(3), 0u);
    }
    expectOneNotifyingThread();
}

// A disconnect or a lost server ends a call whose caller is reading the
// server area, in bounded time; the loss is told on the receiver thread.
TEST_F(TransportReader, ACallReadingTheServerAreaEndsOnDisconnect) {
    auto reply = callerLeftReading(5);
    const auto start = Clock::now();
    EXPECT_EQ(transport_.Disconnect(), 1);
    EXPECT_EQ(reply.get(), "(none)");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(g_calls.lostCount(), 0u);
}

TEST_F(TransportReader, ACallReadingTheServerAreaEndsWhenTheServerDropsTheClient) {
    auto reply = callerLeftReading(5);
    const auto start = Clock::now();
    server_.dropClient();
    EXPECT_EQ(reply.get(), "(none)");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    EXPECT_TRUE(ferro::test::eventually([] { return g_calls.lostCount() == 1; }));
    EXPECT_TRUE(transport_.closing());
    expectOneNotifyingThread();
}

}  // namespace
