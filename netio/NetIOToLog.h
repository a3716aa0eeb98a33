#pragma once
// NetIOToLog: a link to the log server that never makes its caller wait for
// the network. Each record is copied into a pooled buffer and queued; a
// sender thread of its own sends the queued records in order whenever the
// link is connected, reconnecting at most once a minute while it is not.
// One builder per record kind; records are packed little-endian, their
// first two bytes the message id.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/util/MemoryPool.h"
#include "netio/NetIOBase.h"

namespace vexel::netio {

constexpr uint32_t kLogRecordMax = 4000;

struct Send_List {
    uint8_t _buffer[kLogRecordMax];
    uint32_t _nLength;
};

class NetIOToLog : public NetIoTOServer, public kernel::LockCS {
public:
    static constexpr uint32_t kReconnectIntervalMs = 60000;
    static constexpr size_t kDiscardThreshold = 50000;

    NetIOToLog();
    ~NetIOToLog() override;

    // As NetIOBase::Init, but not while the sender thread is flushing.
    bool Init(const char* host, uint16_t port, const char* className, bool useThread, uint16_t tag, bool scramble,
              bool startWorker);

    // Queues a copy of the record (cut to 4000 bytes, logged) for the sender
    // thread. Always true.
    bool send(const void* record, uint32_t length);
    size_t pendingCount();

    // The millisecond tick used for the reconnect interval (tests replace
    // it; null restores the system tick).
    using TickSource = uint32_t (*)();
    static void setTickSource(TickSource source);

    // Record builders, one per message id; each returns true.
    bool SendLog541(uint32_t p1, uint32_t p2, uint16_t p3, const char* p4);
    bool SendLog542(uint32_t p1, const char* p2, const char* p3, uint8_t p4, const char* p5);
    bool SendLog543(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint16_t p8);
    bool SendLog544(uint32_t p1, uint32_t p2, uint8_t p3, uint32_t p4, uint32_t p5, uint8_t p6, const char* p7,
                    const char* p8, const void* p9, uint32_t p10, uint32_t p11);
    bool SendLog545(uint32_t p1, uint32_t p2);
    bool SendLog654(uint32_t p1, uint8_t p2);
    bool SendLog655(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4);
    bool SendLog656(uint32_t p1, uint32_t p2, uint32_t p3);
    bool SendLog657(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint8_t p6);
    bool SendLog658(uint32_t p1, uint32_t p2);
    bool SendLog659(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
    bool SendLog660(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint16_t p8,
                    uint32_t p9, uint32_t p10);
    bool SendLog661(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
    bool SendLog662(uint32_t p1, uint32_t p2, uint8_t p3);
    bool SendLog734(uint32_t p1, const uint32_t p2[4], const void* p3, uint16_t p4);
    bool SendLog753(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint32_t p6);
    bool SendLog929(uint8_t p1, uint32_t p2, uint32_t p3, uint32_t p4);
    bool SendLog930(uint8_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);
    bool SendLog931(uint8_t p1, uint32_t p2, uint32_t p3);
    bool SendLog932(uint8_t p1, uint32_t p2, uint32_t p3, uint8_t p4);
    bool SendLog933(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4, uint32_t p5, uint8_t p6);
    bool SendLog934(uint32_t p1, uint8_t p2, uint32_t p3);
    bool SendLog938(uint32_t p1, uint16_t p2, uint32_t p3);
    bool SendLog939(uint32_t p1, uint16_t p2, uint32_t p3);
    bool SendLog940(uint32_t p1, uint16_t p2, uint32_t p3, uint32_t p4, const char* p5);
    bool SendLog948(uint32_t p1, uint16_t p2, uint32_t p3, uint16_t p4);
    bool SendLog953(uint32_t p1, uint8_t p2, uint32_t p3, uint32_t p4);
    bool SendLog954(uint32_t p1, uint8_t p2, uint32_t p3);
    bool SendLog955(uint32_t p1, uint8_t p2, uint32_t p3);
    bool SendLog956(uint32_t p1, uint8_t p2, uint8_t p3, uint8_t p4, uint8_t p5, uint8_t p6, uint8_t p7, uint16_t p8,
                    uint32_t p9, uint32_t p10, uint8_t p11, uint8_t p12);
    bool SendLog963(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4, uint16_t p5, uint16_t p6);
    bool SendLog964(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4, uint16_t p5);
    bool SendLog965(uint32_t p1, uint32_t p2, uint16_t p3, uint8_t p4);
    bool SendLog966(uint32_t p1, uint8_t p2, uint8_t p3, const char* p4, uint32_t p5, uint32_t p6, uint32_t p7,
                    uint32_t p8, uint32_t p9, uint32_t p10, uint32_t p11, uint32_t p12, uint8_t p13);
    bool SendLog967(uint32_t p1, uint8_t p2, uint32_t p3);
    bool SendLog968(uint32_t p1, uint8_t p2);
    bool SendGuildWarResultLog(uint8_t p1, int32_t p2, int32_t p3);                      // 971
    bool SendLog972(uint8_t p1, const void* p2, uint32_t p3);
    bool SendGuildWarTurnOnLog(uint8_t p1, uint32_t p2);                                 // 973
    bool SendGuildWarTurnOffLog(uint8_t p1, uint32_t p2);                                // 974
    bool SendRoleContributeChangeLog(int32_t p1, uint32_t p2, uint32_t p3);              // 975
    bool SendRoleRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3);                      // 976
    bool SendGuildRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3);                     // 977
    bool SendHomePayByItem(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);  // 978
    bool SendEnchantItemProcessLog(int32_t p1, uint32_t p2, const char* p3, int16_t p4, uint16_t p5);  // 986
    bool SendEnchantItemOverMaxLog(int32_t p1, uint32_t p2, const char* p3, int16_t p4, uint16_t p5);  // 987
    bool SendEnchantMapTeleportLog(int32_t p1, uint32_t p2);                             // 988
    bool SendRoleUseRpChangeLog(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);  // 989
    bool SendRoleContributeChangeRPLog(int32_t p1, uint32_t p2, uint32_t p3, uint32_t p4, uint32_t p5);  // 990
    bool SendRoleTradeByContributeLog(int32_t p1, uint32_t p2, uint32_t p3);             // 991
    // A ready record of p2 bytes, sent as it is (nothing for a null record).
    bool SendRaw(const void* p1, uint32_t p2);

private:
    class Record;
    bool post(const Record& record);
    void senderThread();
    void flush();

    kernel::CMemoryPool<Send_List, 1, 64, kernel::LockNull> pool_;  // under this object's lock
    std::deque<rvMPID> pending_;                                    // oldest first, under the lock
    std::mutex flushMutex_;  // a flush and Init never overlap
    platform::UniqueHandle sender_;
    platform::UniqueHandle stop_;
    platform::UniqueHandle pendingSignal_;
};

}  // namespace vexel::netio
