#pragma once
// The liveness record of a gateway peer.
#include "gateway/api/DorlinkExport.h"

#include <cstdint>

// Liveness of a peer: the 32-bit tick of its last sign of life. Ticks wrap,
// so the age is taken modulo 2^32.
class DORLINK_EXPORT GPing {
public:
    explicit GPing(uint32_t tick = 0) : last_(tick) {}
    GPing(const GPing& other) = default;
    GPing& operator=(const GPing& other);

    void Touch(uint32_t tick) { last_ = tick; }
    uint32_t GetLast() const { return last_; }
    uint32_t Age(uint32_t now) const { return now - last_; }
    // True when the peer has not been heard of for more than `limit` ms.
    bool Expired(uint32_t now, uint32_t limit) const { return Age(now) > limit; }

private:
    uint32_t last_;
};
