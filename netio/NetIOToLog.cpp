/*
 * Queues log records and sends them from a thread of its own, so callers do not wait for the
 * network. Each SendLog method packs its arguments into a Record with fixed byte offsets and posts
 * it; send copies the bytes into a pooled block, appends its id to pending_ and signals the
 * sender. The sender's flush reconnects at a limited rate, takes the whole queue and sends it in
 * order, putting back what failed. The object's own lock guards pool_ and pending_, while
 * flushMutex_ keeps Init and flush apart. Where both are needed, flushMutex_ is taken first.
 */
#include "netio/NetIOToLog.h"

#include <algorithm>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using kernel::logInfo;

namespace {

// Null selects the platform tick count. The source is shared by all log links in the process, as
// is the reconnect time below.
std::atomic<NetIOToLog::TickSource> g_tickSource{nullptr};
// The last reconnect attempt of any log link in the process.
std::atomic<uint32_t> g_lastReconnect{0};

uint32_t tickNow() {
    const NetIOToLog::TickSource source = g_tickSource.load();
    return source != nullptr ? source() : platform::tickCount();
}

}  // namespace

// One record being built: zeroed, the id in front, fields at their offsets.
// Every copy is bounded by its field and by the record.
class NetIOToLog::Record {
public:
    // The id takes bytes 0 and 1, so fields start at offset 2. A size above the maximum is cut,
    // and the setters then skip whatever no longer fits.
    Record(uint16_t id, uint32_t size) : size_(std::min(size, kLogRecordMax)) { putLE16(bytes_, id); }
    Record& u8(uint32_t at, uint8_t v) {
        if (at + 1 <= size_) bytes_[at] = v;
        return *this;
    }
    Record& u16(uint32_t at, uint16_t v) {
        if (at + 2 <= size_) putLE16(bytes_ + at, v);
        return *this;
    }
    Record& u32(uint32_t at, uint32_t v) {
        if (at + 4 <= size_) putLE32(bytes_ + at, v);
        return *this;
    }
    // Text with its terminating zero, cut to the field.
    Record& text(uint32_t at, uint32_t field, const char* s) {
        // The whole field must fit, not just the text; otherwise nothing is written and the bytes
        // stay zero.
        if (s == nullptr || at + field > size_) return *this;
        // One byte is kept for the zero: a field of 16 holds at most 15 characters.
        const size_t n = strnlen(s, field - 1);
        std::memcpy(bytes_ + at, s, n);
        bytes_[at + n] = 0;
        return *this;
    }
    Record& raw(uint32_t at, const void* p, uint32_t n) {
        if (p != nullptr && at + n <= size_) std::memcpy(bytes_ + at, p, n);
        return *this;
    }
    const uint8_t* data() const { return bytes_; }
    uint32_t size() const { return size_; }

private:
    uint8_t bytes_[kLogRecordMax] = {};
    uint32_t size_;
};

void NetIOToLog::setTickSource(TickSource source) { g_tickSource = source; }

// The sender starts before Init has created a transport. A flush that early does no harm, as
// connect returns false without one and the records stay queued.
NetIOToLog::NetIOToLog()
    : stop_(platform::createSemaphore(0, 1)), pendingSignal_(platform::createSemaphore(0, 256)) {
    pool_.reserve(256);
    sender_.reset(platform::startThread([this]() -> uint32_t {
        senderThread();
        return 0;
    }));
}

// The sender must be stopped and joined before the transport goes, because flush uses it. Records
// still pending at this point are not sent.
NetIOToLog::~NetIOToLog() {
    platform::releaseSemaphore(stop_.get(), 1);
    if (sender_) platform::joinThread(sender_.get());
    sender_.reset();
    // Send_List is a plain buffer: the pool frees its blocks without more.
    stopTransport();
}

// Holding flushMutex_ keeps the sender from using the transport while it is replaced. The base
// Init is not virtual, so a call through a base reference would bypass this lock.
bool NetIOToLog::Init(const char* host, uint16_t port, const char* className, bool useThread, uint16_t tag,
                      bool scramble, bool startWorker) {
    std::lock_guard<std::mutex> guard(flushMutex_);
    return NetIoTOServer::Init(host, port, className, useThread, tag, scramble, startWorker);
}

size_t NetIOToLog::pendingCount() {
    LockGuard guard(*this);
    return pending_.size();
}

// True means queued, not delivered; a null record also returns true but queues nothing. An
// overlong record is cut and still queued. The base send is not virtual, so a call through a base
// reference sends directly instead of queueing.
bool NetIOToLog::send(const void* record, uint32_t length) {
    if (record == nullptr) return true;
    if (length > kLogRecordMax) {
        logError("[NetIOToLog::send]:nSize is bigger than max buffer size!");
        length = kLogRecordMax;
    }
    {
        LockGuard guard(*this);
        rvMPID id;
        Send_List* entry = pool_.alloc(id);  // growth failure is Fatal (throws)
        entry->_nLength = length;
        std::memcpy(entry->_buffer, record, length);
        pending_.push_back(id);
    }
    // Past its maximum of 256 the release fails quietly: the flush takes
    // every pending record anyway.
    platform::releaseSemaphore(pendingSignal_.get(), 1);
    return true;
}

bool NetIOToLog::post(const Record& record) { return send(record.data(), record.size()); }

void NetIOToLog::senderThread() {
    // The zero time-out only polls the stop signal. The 10 ms limit on the second wait brings the
    // loop back here even when no records arrive.
    while (platform::waitForObject(stop_.get(), 0) == platform::kWaitTimeout) {
        const uint32_t r = platform::waitForObject(pendingSignal_.get(), 10);
        if (r == platform::kWaitTimeout) continue;
        if (r != platform::kWaitObject0) return;
        flush();
    }
}

// Holds flushMutex_ throughout, network sends included, so Init waits until the batch is done.
// Callers of send need only the object's lock and can go on queueing.
void NetIOToLog::flush() {
    std::lock_guard<std::mutex> flushGuard(flushMutex_);
    if (!isConnected()) {
        const uint32_t now = tickNow();
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // gives 32. Within the interval the records simply stay queued for a later flush.
        if (now - g_lastReconnect.load() <= kReconnectIntervalMs) return;
        g_lastReconnect = now;
        if (connect()) {
            logInfo("Reconnected to log server!\r\n");
        } else {
            LockGuard guard(*this);
            // Checked only after a failed attempt: a backlog this long is dropped whole, which
            // keeps the queue from growing through a long outage. The blocks go back to the pool
            // before their ids are forgotten.
            if (pending_.size() >= kDiscardThreshold) {
                for (const rvMPID& id : pending_) pool_.release(id);
                pending_.clear();
            }
            return;
        }
    }
    // The records are sent outside the lock, so callers queueing new ones
    // never wait for the network; those stay behind the ones taken here.
    std::deque<rvMPID> batch;
    {
        LockGuard guard(*this);
        batch.swap(pending_);
    }
    size_t sent = 0;
    for (const rvMPID& id : batch) {
        Send_List* entry;
        {
            LockGuard guard(*this);
            entry = pool_.get(id);
        }
        // The variant without reconnect leaves the pacing of attempts to this method. The first
        // failure ends the loop so that later records cannot overtake it, while an id without a
        // block counts as done.
        if (entry != nullptr && !sendWithoutReconnect(entry->_buffer, entry->_nLength)) break;
        ++sent;
    }
    LockGuard guard(*this);
    // If the third of five records fails, sent is 2: the first two blocks are released and the
    // other three ids go back ahead of those queued meanwhile.
    for (size_t i = 0; i < sent; ++i) pool_.release(batch[i]);
    if (sent < batch.size()) {
        // The connection broke: what was not sent goes back in front, in
        // order, for the next connection.
        pending_.insert(pending_.begin(), batch.begin() + static_cast<std::ptrdiff_t>(sent), batch.end());
        NetTCP* transport = transport_.get();
        if (transport != nullptr && id_ != rvMPID{}) {
            transport->closeNetInfo(id_);
            NetInfo* record = transport->getNetInfo(id_);
            if (record != nullptr && record->_socket == platform::kInvalidSocket) transport->postDestroyNetInfo(id_);
        }
        // Clearing the id makes isConnected false, so the next flush takes the reconnect path.
        id_ = rvMPID{};
    }
}

bool NetIOToLog::SendLog541(uint32_t p1, uint32_t p2, uint16_t p3, const char* p4) {
    Record r(541, 25);
    r.u32(2, p1).u8(6, p2 != 0).u16(7, p3);
    // Unlike the other text fields, a text of 16 characters or more is left out whole instead of
    // being cut, and the field stays zero.
    if (p4 != nullptr && strnlen(p4, 16) < 16) r.text(9, 16, p4);
    return post(r);
}

// The fields do not follow the argument order: p4 lies at 27, between the texts p2 and p3. The
// last text ends at 49 + 16 = 65, the record size.
bool NetIOToLog::SendLog542(uint32_t p1, const char* p2, const char* p3, uint8_t p4, const char* p5) {
    return post(Record(542, 65).u32(2, p1).text(6, 21, p2).u8(27, p4).text(28, 21, p3).text(49, 16, p5));
}

// p8 is stored at 7, ahead of p3 to p7, which fill bytes 9 to 13.
bool NetIOToLog::SendLog543(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7,
                            uint16_t p8) {
    return post(Record(543, 14).u32(2, p1).u8(6, p2).u16(7, p8).u8(9, p3).u8(10, p4).u8(11, p5).u8(12, p6).u8(13, p7));
}

// The record grows with the data, up to 57 + 100 bytes, and p2 is stored before p1. A null p9
// counts as length 0.
bool NetIOToLog::SendLog544(uint32_t p1, uint32_t p2, uint8_t p3, uint32_t p4, uint32_t p5, uint8_t p6,
                            const char* p7, const char* p8, const void* p9, uint32_t p10, uint32_t p11) {
    const uint32_t n = p9 != nullptr ? std::min<uint32_t>(p10, 100) : 0;
    Record r(544, 57 + n);
    r.u32(2, p2).u32(6, p1).u8(10, p3).u32(11, p4).u32(15, p5).u8(19, p6).text(20, 16, p7).text(36, 16, p8);
    r.u8(52, static_cast<uint8_t>(n)).u32(53, p11).raw(57, p9, n);
    // The last data byte is overwritten with a zero to end the text, so a count of 100 carries 99
    // bytes of p9.
    if (n > 0) r.u8(57 + n - 1, 0);
    return post(r);
}

bool NetIOToLog::SendLog545(uint32_t p1, uint32_t p2) { return post(Record(545, 10).u32(2, p1).u32(6, p2)); }
bool NetIOToLog::SendLog654(uint32_t p1, uint8_t p2) { return post(Record(654, 7).u32(2, p1).u8(6, p2)); }

bool NetIOToLog::SendLog655(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4) {
    return post(Record(655, 15).u32(2, p1).u8(6, p2).u32(7, p3).u32(11, p4));
}

bool NetIOToLog::SendLog656(uint32_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(656, 14).u32(2, p1).u32(6, p2).u32(10, p3));
}

bool NetIOToLog::SendLog657(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint8_t p6) {
    return post(Record(657, 23).u32(2, p1).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5).u8(22, p6));
}

bool NetIOToLog::SendLog658(uint32_t p1, uint32_t p2) { return post(Record(658, 10).u32(2, p1).u32(6, p2)); }

// Nothing is written to bytes 6 to 9, so they go out as zero and p2 starts at 10.
bool NetIOToLog::SendLog659(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(659, 26).u32(2, p1).u32(10, p2).u32(14, p3).u32(18, p4).u32(22, p5));
}

// Bytes 2 to 13 are laid out as in SendLog543; p9 and p10 follow.
bool NetIOToLog::SendLog660(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7,
                            uint16_t p8, uint32_t p9, uint32_t p10) {
    return post(Record(660, 22).u32(2, p1).u8(6, p2).u16(7, p8).u8(9, p3).u8(10, p4).u8(11, p5).u8(12, p6).u8(13, p7)
                    .u32(14, p9).u32(18, p10));
}

bool NetIOToLog::SendLog661(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(661, 22).u32(2, p1).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5));
}

bool NetIOToLog::SendLog662(uint32_t p1, uint32_t p2, uint8_t p3) {
    return post(Record(662, 11).u32(2, p1).u32(6, p2).u8(10, p3));
}

// Without data nothing is queued, yet the result is true. The 24 bytes in front are the id, p1,
// four values of p2 (zero when p2 is null) and the count.
bool NetIOToLog::SendLog734(uint32_t p1, const uint32_t p2[4], const void* p3, uint16_t p4) {
    if (p3 == nullptr) return true;
    // The count is cut so that the record stays within 4000 bytes.
    const uint32_t n = std::min<uint32_t>(p4, kLogRecordMax - 24);
    Record r(734, 24 + n);
    r.u32(2, p1);
    for (int i = 0; i < 4; ++i) r.u32(6 + 4 * i, p2 != nullptr ? p2[i] : 0);
    // The count stored is the cut one, so it matches the bytes that follow.
    return post(r.u16(22, static_cast<uint16_t>(n)).raw(24, p3, n));
}

bool NetIOToLog::SendLog753(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6) {
    return post(Record(753, 26).u32(2, p1).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5).u32(22, p6));
}

// p3 leads the record, before p1 and p2. The last byte is inverted: 1 when p4 is zero, otherwise
// 0.
bool NetIOToLog::SendLog929(uint8_t p1, uint32_t p2, uint32_t p3, uint32_t p4) {
    return post(Record(929, 12).u32(2, p3).u8(6, p1).u32(7, p2).u8(11, p4 == 0));
}

// Starts like SendLog929, but then p5 is stored before p4.
bool NetIOToLog::SendLog930(uint8_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(930, 19).u32(2, p3).u8(6, p1).u32(7, p2).u32(11, p5).u32(15, p4));
}

bool NetIOToLog::SendLog931(uint8_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(931, 11).u32(2, p3).u8(6, p1).u32(7, p2));
}

bool NetIOToLog::SendLog932(uint8_t p1, uint32_t p2, uint32_t p3, uint8_t p4) {
    return post(Record(932, 12).u32(2, p3).u8(6, p1).u32(7, p2).u8(11, p4));
}

bool NetIOToLog::SendLog933(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint8_t p6) {
    return post(Record(933, 20).u32(2, p1).u8(6, p2).u32(7, p3).u32(11, p4).u32(15, p5).u8(19, p6));
}

bool NetIOToLog::SendLog934(uint32_t p1, uint8_t p2, uint32_t p3) {
    return post(Record(934, 11).u32(2, p1).u8(6, p2).u32(7, p3));
}

bool NetIOToLog::SendLog938(uint32_t p1, uint16_t p2, uint32_t p3) {
    return post(Record(938, 12).u32(2, p1).u16(6, p2).u32(8, p3));
}

bool NetIOToLog::SendLog939(uint32_t p1, uint16_t p2, uint32_t p3) {
    return post(Record(939, 12).u32(2, p1).u16(6, p2).u32(8, p3));
}

// The size is fixed at 272 however short the text is; up to 255 characters fit, and the rest of
// the field is zero.
bool NetIOToLog::SendLog940(uint32_t p1, uint16_t p2, uint32_t p3, uint32_t p4, const char* p5) {
    return post(Record(940, 272).u32(2, p1).u16(6, p2).u32(8, p3).u32(12, p4).text(16, 256, p5));
}

bool NetIOToLog::SendLog948(uint32_t p1, uint16_t p2, uint32_t p3, uint16_t p4) {
    return post(Record(948, 14).u32(2, p1).u16(6, p2).u32(8, p3).u16(12, p4));
}

bool NetIOToLog::SendLog953(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4) {
    return post(Record(953, 15).u32(2, p1).u8(6, p2).u32(7, p3).u32(11, p4));
}

bool NetIOToLog::SendLog954(uint32_t p1, uint8_t p2, uint32_t p3) {
    return post(Record(954, 11).u32(2, p1).u8(6, p2).u32(7, p3));
}

bool NetIOToLog::SendLog955(uint32_t p1, uint8_t p2, uint32_t p3) {
    return post(Record(955, 11).u32(2, p1).u8(6, p2).u32(7, p3));
}

// Extends the layout of SendLog660 by two bytes at 22 and 23.
bool NetIOToLog::SendLog956(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7,
                            uint16_t p8, uint32_t p9, uint32_t p10, uint8_t p11, uint8_t p12) {
    return post(Record(956, 24).u32(2, p1).u8(6, p2).u16(7, p8).u8(9, p3).u8(10, p4).u8(11, p5).u8(12, p6).u8(13, p7)
                    .u32(14, p9).u32(18, p10).u8(22, p11).u8(23, p12));
}

// SendLog964 and SendLog965 use the same offsets but end one and two fields earlier, so a moved
// field here has to move there too.
bool NetIOToLog::SendLog963(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4, uint16_t p5, uint16_t p6) {
    return post(Record(963, 17).u32(2, p1).u32(6, p2).u16(10, p3).u8(12, p4).u16(13, p5).u16(15, p6));
}

bool NetIOToLog::SendLog964(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4, uint16_t p5) {
    return post(Record(964, 15).u32(2, p1).u32(6, p2).u16(10, p3).u8(12, p4).u16(13, p5));
}

bool NetIOToLog::SendLog965(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4) {
    return post(Record(965, 13).u32(2, p1).u32(6, p2).u16(10, p3).u8(12, p4));
}

// The text fills 8 to 57, the eight 32-bit values 58 to 89, and p13 is the last byte, at 90.
bool NetIOToLog::SendLog966(uint32_t p1, uint8_t p2, uint8_t p3, const char* p4, uint32_t p5, uint32_t p6,
                            uint32_t p7, uint32_t p8, uint32_t p9, uint32_t p10, uint32_t p11, uint32_t p12,
                            uint8_t p13) {
    return post(Record(966, 91).u32(2, p1).u8(6, p2).u8(7, p3).text(8, 50, p4).u32(58, p5).u32(62, p6).u32(66, p7)
                    .u32(70, p8).u32(74, p9).u32(78, p10).u32(82, p11).u32(86, p12).u8(90, p13));
}

bool NetIOToLog::SendLog967(uint32_t p1, uint8_t p2, uint32_t p3) {
    return post(Record(967, 11).u32(2, p1).u8(6, p2).u32(7, p3));
}

bool NetIOToLog::SendLog968(uint32_t p1, uint8_t p2) { return post(Record(968, 7).u32(2, p1).u8(6, p2)); }

// Fields are packed without alignment, so a 32-bit value can start at 3. Signed values keep their
// bit pattern: -1 goes out as four 0xFF bytes.
bool NetIOToLog::SendGuildWarResultLog(uint8_t p1, int32_t p2, int32_t p3) {
    return post(Record(971, 11).u8(2, p1).u32(3, static_cast<uint32_t>(p2)).u32(7, static_cast<uint32_t>(p3)));
}

// The data area keeps its full size, so the count always lies at 131, behind it. Shorter data
// leaves zeros after it, and a null p2 gives a count of 0.
bool NetIOToLog::SendLog972(uint8_t p1, const void* p2, uint32_t p3) {
    const uint32_t n = p2 != nullptr ? std::min<uint32_t>(p3, 128) : 0;  // the area holds 128 bytes
    return post(Record(972, 135).u8(2, p1).raw(3, p2, n).u32(131, n));
}

bool NetIOToLog::SendGuildWarTurnOnLog(uint8_t p1, uint32_t p2) { return post(Record(973, 7).u8(2, p1).u32(3, p2)); }
bool NetIOToLog::SendGuildWarTurnOffLog(uint8_t p1, uint32_t p2) { return post(Record(974, 7).u8(2, p1).u32(3, p2)); }

bool NetIOToLog::SendRoleContributeChangeLog(int32_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(975, 14).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3));
}

bool NetIOToLog::SendRoleRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(976, 14).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3));
}

bool NetIOToLog::SendGuildRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(977, 14).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3));
}

bool NetIOToLog::SendHomePayByItem(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(978, 22).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5));
}

// The text field ends at 10 + 32 = 42, where p4 begins. SendEnchantItemOverMaxLog uses the same
// layout and differs only in the record id.
bool NetIOToLog::SendEnchantItemProcessLog(int32_t p1, uint32_t p2, const char* p3, int16_t p4, uint16_t p5) {
    return post(Record(986, 46).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).text(10, 32, p3)
                    .u16(42, static_cast<uint16_t>(p4)).u16(44, p5));
}

bool NetIOToLog::SendEnchantItemOverMaxLog(int32_t p1, uint32_t p2, const char* p3, int16_t p4, uint16_t p5) {
    return post(Record(987, 46).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).text(10, 32, p3)
                    .u16(42, static_cast<uint16_t>(p4)).u16(44, p5));
}

bool NetIOToLog::SendEnchantMapTeleportLog(int32_t p1, uint32_t p2) {
    return post(Record(988, 10).u32(2, static_cast<uint32_t>(p1)).u32(6, p2));
}

bool NetIOToLog::SendRoleUseRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(989, 22).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5));
}

bool NetIOToLog::SendRoleContributeChangeRPLog(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5) {
    return post(Record(990, 22).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3).u32(14, p4).u32(18, p5));
}

bool NetIOToLog::SendRoleTradeByContributeLog(int32_t p1, uint32_t p2, uint32_t p3) {
    return post(Record(991, 14).u32(2, static_cast<uint32_t>(p1)).u32(6, p2).u32(10, p3));
}

// The bytes go out as given, with no id added, so the caller has to supply a complete record.
bool NetIOToLog::SendRaw(const void* p1, uint32_t p2) {
    if (p1 == nullptr) return true;
    return send(p1, p2);
}

}  // namespace vexel::netio
