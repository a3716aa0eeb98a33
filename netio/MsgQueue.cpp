/*
 * Stores variable-length records, a 12-byte header followed by the payload, in a byte ring that
 * grows when a record would fill it. Writers go through writeRecord, which makes room and then
 * copies, in two parts when the record crosses the ring's end. Readers either take one record at a
 * time or move the whole content into a Drain block and walk it without the lock. The offsets, the
 * free count and the buffer change together, so code that touches them must hold the queue's lock.
 */
#include "netio/MsgQueue.h"

#include <cstring>

#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

namespace vexel::netio {

using kernel::LockGuard;
using kernel::logError;
using kernel::logFatal;
using kernel::logWarning;


tsMemoryQueueEx::tsMemoryQueueEx(uint32_t initialCapacity) {
    if (initialCapacity != 0) grow(initialCapacity);
}

tsMemoryQueueEx::~tsMemoryQueueEx() {
    // The guard is a local, so it unlocks before the LockCS base is destroyed.
    LockGuard guard(*this);
    release(buffer_);
    buffer_ = nullptr;
}

bool tsMemoryQueueEx::empty() {
    LockGuard guard(*this);
    // Records already moved into a Drain block no longer count here.
    return readOffset_ == writeOffset_;
}

uint32_t tsMemoryQueueEx::write(const void* payload, uint32_t headerWord, const kernel::rvMPID& id,
                                uint8_t systemFlag) {
    LockGuard guard(*this);
    return writeRecord(payload, headerWord, id, systemFlag);
}

uint32_t tsMemoryQueueEx::writeRecord(const void* payload, uint32_t headerWord, const kernel::rvMPID& id,
                                      uint8_t systemFlag) {
    const uint32_t length = headerWord & kPackSizeMask;
    uint8_t header[kQueueRecordHeaderSize];
    // Bit 30 comes from systemFlag's lowest bit alone, while bit 31 and the length pass through.
    // With flag 0, 0x40000014 is stored as 0x14, an ordinary record of 20 bytes.
    const uint32_t word = (headerWord & ~kSystemEventBit) | ((systemFlag & 1u) ? kSystemEventBit : 0u);
    putLE32(header, word);
    putLE32(header + 4, id.Key);
    putLE32(header + 8, id.Index);
    // Room for the whole record first, so a failing growth leaves no half record.
    const uint64_t total = uint64_t{kQueueRecordHeaderSize} + length;
    // Equality grows too: a record that used the last free byte would make the offsets meet, and
    // the ring would read as empty. With 32 bytes free, a 20-byte payload needs 12 + 20 = 32, so
    // the ring grows.
    if (total >= free_) {
        if (total > 0xFFFFFFFFu) {
            logFatal("[tsMemoryQueueEx::_write]<%p> can not alloc memory, the size too larget.\r\n",
                     static_cast<const void*>(this));
        }
        _write(nullptr, static_cast<uint32_t>(total));  // grows only
    }
    // Room is there now; a record that does not wrap is copied in one go.
    if (static_cast<uint64_t>(writeOffset_) + total <= capacity_) {
        uint8_t* at = buffer_ + writeOffset_;
        std::memcpy(at, header, kQueueRecordHeaderSize);
        if (length != 0) std::memcpy(at + kQueueRecordHeaderSize, payload, length);
        writeOffset_ += static_cast<uint32_t>(total);
        if (writeOffset_ == capacity_) writeOffset_ = 0;
        free_ -= static_cast<uint32_t>(total);
        return length;
    }
    // Neither call grows the ring, since the total is already below free_. With capacity 64 and
    // write offset 40, the header fills 40 to 51; the 20 payload bytes then put 12 at the end and
    // 8 at the front, leaving the offset at 8.
    _write(header, kQueueRecordHeaderSize);
    if (length != 0) _write(payload, length);
    return length;
}

void tsMemoryQueueEx::_write(const void* bytes, uint32_t count) {
    if (count >= free_) {
        // Growth goes in steps of the current capacity, or of 64 bytes for a new ring, until free
        // space exceeds count. With capacity 64, 10 free and count 100, one step gives 74, too
        // little; two give 138, so the new capacity is 192.
        uint64_t increase = capacity_ != 0 ? capacity_ : 64;
        while (uint64_t{free_} + increase <= count) increase += capacity_ != 0 ? capacity_ : 64;
        if (uint64_t{capacity_} + increase > 0xFFFFFFFFu) {
            logFatal("[tsMemoryQueueEx::_write]<%p> can not alloc memory, the size too larget.\r\n",
                     static_cast<const void*>(this));
        }
        grow(static_cast<uint32_t>(capacity_ + increase));
    }
    if (bytes == nullptr) return;  // growth only
    const auto* src = static_cast<const uint8_t*>(bytes);
    const uint32_t untilEnd = capacity_ - writeOffset_;
    if (count <= untilEnd) {
        std::memcpy(buffer_ + writeOffset_, src, count);
        writeOffset_ += count;
        if (writeOffset_ == capacity_) writeOffset_ = 0;  // offsets stay below the capacity
    } else {
        std::memcpy(buffer_ + writeOffset_, src, untilEnd);
        std::memcpy(buffer_, src + untilEnd, count - untilEnd);
        writeOffset_ = count - untilEnd;
    }
    free_ -= count;
}

// Consumes count bytes at the read offset and returns them to the free space; the caller holds the
// lock and asks for no more than is queued. With capacity 64 and offset 60, 12 bytes come as 4
// from the end and 8 from the front, and the offset becomes 8.
void tsMemoryQueueEx::readBytes(void* destination, uint32_t count) {
    const uint32_t untilEnd = capacity_ - readOffset_;
    auto* dst = static_cast<uint8_t*>(destination);
    if (count <= untilEnd) {
        if (dst) std::memcpy(dst, buffer_ + readOffset_, count);
        readOffset_ += count;
        if (readOffset_ == capacity_) readOffset_ = 0;
    } else {
        if (dst) {
            std::memcpy(dst, buffer_ + readOffset_, untilEnd);
            std::memcpy(dst + untilEnd, buffer_, count - untilEnd);
        }
        readOffset_ = count - untilEnd;
    }
    free_ += count;
}

uint32_t tsMemoryQueueEx::read(uint32_t* headerWord, void* destination, uint32_t destinationSize,
                               kernel::rvMPID* id) {
    LockGuard guard(*this);
    if (headerWord) *headerWord = 0;
    if (readOffset_ == writeOffset_) return 0;
    uint8_t header[kQueueRecordHeaderSize];
    readBytes(header, kQueueRecordHeaderSize);
    const uint32_t word = getLE32(header);
    const uint32_t length = word & kPackSizeMask;
    if (length > destinationSize || (length != 0 && destination == nullptr)) {
        logError("[tsMemoryQueueEx::read]nOutBufSize(%d) < header._SizeComplete._nPackSize(%d)\xA3\xA1\r\n",
                 static_cast<int>(destinationSize), static_cast<int>(length));
        logError("[tsMemoryQueueEx::read]This msg will be ignored.\r\n");
        // The header is already consumed, so the payload must go as well, or the next read would
        // take payload bytes for a header.
        readBytes(nullptr, length);
        return 0;
    }
    readBytes(destination, length);
    if (id) {
        id->Key = getLE32(header + 4);
        id->Index = getLE32(header + 8);
    }
    if (headerWord) *headerWord = word;
    return word;
}

bool tsMemoryQueueEx::Drain::take() {
    // Leftovers come first: refilling the block now would overwrite records not yet handed out and
    // break arrival order.
    if (more()) return true;
    block_.used = 0;
    block_.at = 0;
    LockGuard guard(queue_);
    // The used bytes follow from the free count, which holds whether or not the data wraps. Sizing
    // and copying share one taking of the lock, so no writer can add a record in between.
    const uint32_t queued = queue_.capacity_ - queue_.free_;
    if (queued == 0) return false;
    // The vector never shrinks, so its size may exceed this take; used, not size(), marks where
    // valid data ends.
    if (block_.bytes.size() < queued) block_.bytes.resize(queued);
    queue_.readBytes(block_.bytes.data(), queued);
    block_.used = queued;
    return true;
}

uint32_t tsMemoryQueueEx::Drain::next(uint32_t* headerWord, void* destination, uint32_t destinationSize,
                                      kernel::rvMPID* id) {
    if (headerWord) *headerWord = 0;
    skipped_ = false;
    if (block_.at >= block_.used) return 0;
    // The ring holds whole records only, so a taken block is whole records;
    // one that is not (a torn or mis-walked block) is not read past its end.
    const uint32_t left = block_.used - block_.at;
    const uint8_t* header = block_.bytes.data() + block_.at;
    const uint32_t word = left >= kQueueRecordHeaderSize ? getLE32(header) : 0;
    const uint32_t length = word & kPackSizeMask;
    if (left < kQueueRecordHeaderSize || length > left - kQueueRecordHeaderSize) {
        logError("[tsMemoryQueueEx::Drain::next]the record at byte %u of the %u taken needs %llu bytes, %u are "
                 "left: they are dropped.\r\n",
                 static_cast<unsigned>(block_.at), static_cast<unsigned>(block_.used),
                 static_cast<unsigned long long>(left < kQueueRecordHeaderSize
                                                     ? uint64_t{kQueueRecordHeaderSize}
                                                     : uint64_t{kQueueRecordHeaderSize} + length),
                 static_cast<unsigned>(left));
        block_.at = block_.used;
        return 0;
    }
    // The position moves on before the size check and the copy, so a record too long for
    // destination is passed over and the following one stays reachable. With 44 bytes taken, a
    // 20-byte payload moves it from 0 to 32, and an empty record then ends the block at 44.
    block_.at += kQueueRecordHeaderSize + length;
    if (length > destinationSize || (length != 0 && destination == nullptr)) {
        logError("[tsMemoryQueueEx::read]nOutBufSize(%d) < header._SizeComplete._nPackSize(%d)\xA3\xA1\r\n",
                 static_cast<int>(destinationSize), static_cast<int>(length));
        logError("[tsMemoryQueueEx::read]This msg will be ignored.\r\n");
        skipped_ = true;
        return 0;
    }
    if (length != 0) std::memcpy(destination, header + kQueueRecordHeaderSize, length);
    if (id) {
        id->Key = getLE32(header + 4);
        id->Index = getLE32(header + 8);
    }
    if (headerWord) *headerWord = word;
    return word;
}

void tsMemoryQueueEx::grow(uint32_t newCapacity) {
    if (newCapacity <= capacity_) return;
    if (capacity_ != 0) {
        logWarning("[tsMemoryQueueEx::grow]<%p> grow memory size %d to %d.\r\n", static_cast<const void*>(this),
                   static_cast<int>(capacity_), static_cast<int>(newCapacity));
    }
    // The steps below rely on the old bytes keeping their offsets in the enlarged block. The
    // fields are updated only afterwards, so a throw here leaves the ring as it was.
    buffer_ = Allocator::grow(buffer_, newCapacity);  // Fatal (throws) on failure, old block kept
    const uint32_t growth = newCapacity - capacity_;
    // Only wrapped data needs moving; otherwise the new space simply follows it. Growing from 64
    // to 128 with read offset 50 and write offset 10 moves the 14 tail bytes to 114, and the gap
    // between 10 and 114 becomes free.
    if (readOffset_ > writeOffset_) {
        // The tail part [read, old end) moves to the new end.
        const uint32_t tail = capacity_ - readOffset_;
        // The old and new places overlap when the growth is smaller than the tail, hence memmove.
        std::memmove(buffer_ + newCapacity - tail, buffer_ + readOffset_, tail);
        readOffset_ += growth;
    }
    free_ += growth;
    capacity_ = newCapacity;
}

}  // namespace vexel::netio
