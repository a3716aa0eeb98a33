#pragma once
// tsMemoryQueueEx: the locked byte ring through which a socket model hands
// whole messages and connection events to its consumer. One thread may write
// while another reads; each record is written and read whole under the lock.
#include <cstdint>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "kernel/util/ArrayEx.h"
#include "kernel/util/MPID.h"

namespace vexel::netio {

// Bits of the 32-bit header word of a frame and of a queue record.
constexpr uint32_t kPackSizeMask = 0x3FFFFFFFu;  // _nPackSize: payload bytes
constexpr uint32_t kSystemEventBit = 0x40000000u; // queue only: a connection event
constexpr uint32_t kMoreFragmentsBit = 0x80000000u; // wire: more fragments follow

// Record header inside the ring: _SizeComplete (header word), then the
// connection id Key and Index, all little-endian.
constexpr uint32_t kQueueRecordHeaderSize = 12;

class tsMemoryQueueEx : public kernel::Allocator<uint8_t, uint32_t>, public kernel::LockCS {
public:
    // Grows the ring to initialCapacity bytes at once.
    explicit tsMemoryQueueEx(uint32_t initialCapacity);
    ~tsMemoryQueueEx() override;
    tsMemoryQueueEx(const tsMemoryQueueEx&) = delete;
    tsMemoryQueueEx& operator=(const tsMemoryQueueEx&) = delete;

    // Appends one record: headerWord with bit 30 replaced by systemFlag, the
    // id, and headerWord's _nPackSize payload bytes. Returns the payload
    // length. A ring that cannot grow is Fatal (throws).
    uint32_t write(const void* payload, uint32_t headerWord, const kernel::rvMPID& id, uint8_t systemFlag);

    // Appends several records under one taking of the lock, so a receive that
    // cut many frames pays for the lock once. Each add() is write() without
    // the locking; a ring that cannot grow throws there as well. The records
    // become visible to the reader when the batch ends.
    class Batch {
    public:
        explicit Batch(tsMemoryQueueEx& queue) : queue_(queue) { queue_.lock(); }
        ~Batch() { queue_.unlock(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        uint32_t add(const void* payload, uint32_t headerWord, const kernel::rvMPID& id, uint8_t systemFlag) {
            return queue_.writeRecord(payload, headerWord, id, systemFlag);
        }

    private:
        tsMemoryQueueEx& queue_;
    };

    // Takes the oldest record: returns its header word (0 when the queue is
    // empty) with the payload in destination and its id in id. A payload
    // longer than destinationSize is logged and skipped, and 0 returned.
    uint32_t read(uint32_t* headerWord, void* destination, uint32_t destinationSize, kernel::rvMPID* id);

    // What a reader keeps from drain to drain: the block the records were
    // taken into, grown once to the largest take and not allocated and
    // cleared again each time, and how far its records were handed out.
    struct DrainBlock {
        std::vector<uint8_t> bytes;
        uint32_t used = 0;  // bytes of whole records taken
        uint32_t at = 0;    // where the next record to hand out starts
    };

    // The reader's side of Batch: take() moves every record queued so far
    // out of the ring under one taking of the lock, and next() hands them
    // out in order, as read() would, without the lock. A consumer that reads
    // until the queue is empty takes again when next() runs dry. One reader
    // per queue. The drained records go into a block of the drain's own, or
    // into one the reader keeps (DrainBlock). A drain over a kept block goes
    // on where the last drain over it stopped: a handler that drains again
    // while the drain that called it is under way gets first the records
    // that drain took and had not handed out yet, then the newer ones, and
    // the calling drain finds them handed out when the handler returns, so
    // every record comes out once, in arrival order, at any depth.
    class Drain {
    public:
        explicit Drain(tsMemoryQueueEx& queue) : queue_(queue), block_(own_) {}
        Drain(tsMemoryQueueEx& queue, DrainBlock& kept) : queue_(queue), block_(kept) {}
        Drain(const Drain&) = delete;
        Drain& operator=(const Drain&) = delete;
        // Takes what the queue holds. True when records are there to hand
        // out: taken now, or left from an earlier take (then nothing is
        // taken: they come first). False when nothing was queued.
        bool take();
        // As read(): the header word, or 0 when the drained records are
        // used up or the record was too long for destination (logged,
        // skipped: skipped() tells it; the records after it stay to be
        // handed out, by this drain or by the next one over a kept block).
        // A record that runs past the bytes taken is not read: one Error
        // line, and the rest of the taken bytes are dropped (more() is
        // false after it).
        uint32_t next(uint32_t* headerWord, void* destination, uint32_t destinationSize, kernel::rvMPID* id);
        bool more() const { return block_.at < block_.used; }
        // True when the last next() skipped a record too long for its
        // destination.
        bool skipped() const { return skipped_; }

    private:
        tsMemoryQueueEx& queue_;
        DrainBlock own_;
        DrainBlock& block_;
        bool skipped_ = false;
    };

    // Appends count bytes, growing first when they would not fit (a record
    // never fills the ring: equal offsets always mean empty). Lock held.
    void _write(const void* bytes, uint32_t count);
    // Reallocates to newCapacity bytes, keeping wrapped data in order.
    void grow(uint32_t newCapacity);

    uint32_t capacity() const { return capacity_; }
    uint32_t freeBytes() const { return free_; }
    bool empty();

private:
    // write() with the lock already held.
    uint32_t writeRecord(const void* payload, uint32_t headerWord, const kernel::rvMPID& id, uint8_t systemFlag);
    void readBytes(void* destination, uint32_t count);  // null destination skips
    uint32_t writeOffset_ = 0;
    uint32_t readOffset_ = 0;
    uint32_t free_ = 0;
    uint32_t capacity_ = 0;
    uint8_t* buffer_ = nullptr;
};

}  // namespace vexel::netio
