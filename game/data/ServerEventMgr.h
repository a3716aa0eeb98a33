#pragma once
// The queue of game-internal events: any code posts an event of a numbered
// type, and once per frame the application dispatches the queue to the one
// callback registered for each type. Events come from a locked pool, one
// block of 64 at a time, never one allocation per event.
#include <cstdint>
#include <deque>

#include "kernel/runtime/Lock.h"
#include "kernel/util/MPID.h"
#include "kernel/util/MemoryPool.h"

namespace tarrow {

struct ServerEvent {
    vexel::kernel::rvMPID id;  // the event's handle in the pool
    int32_t type = 0;          // 0 .. 63
    uint32_t reserved = 0;     // neither set nor read by the manager
    int32_t payload[8] = {};   // the posting operations fill the first two
};
static_assert(sizeof(ServerEvent) == 48, "id, type, one word and 32 payload bytes");

}  // namespace tarrow

// Handles the events of one type.
class ServerEventCallback {
public:
    virtual ~ServerEventCallback() = default;
    virtual void handle(tarrow::ServerEvent* event) = 0;
};

class ServerEventMgr {
public:
    static constexpr int32_t SERVEREVENT_COUNT = 64;
    using Pool = vexel::kernel::CMemoryPool<tarrow::ServerEvent, 1, 64, vexel::kernel::LockCS>;

    ServerEventMgr() = default;
    ServerEventMgr(const ServerEventMgr&) = delete;
    ServerEventMgr& operator=(const ServerEventMgr&) = delete;

    static ServerEventMgr& getInstance();

    // The callback is not owned and must outlive the manager's use of it.
    // A type outside 0..63 and a type already taken are refused with an
    // Error line (the first callback stays).
    void RegiestEvent(int32_t type, ServerEventCallback* callback);

    // Queue an event; null when the pool has no slot for it.
    tarrow::ServerEvent* postEvent(int32_t type, int32_t value1, int32_t value2);
    tarrow::ServerEvent* postEventPair(int32_t type, const int32_t* values);
    // The whole event is copied; its id becomes the new slot's.
    tarrow::ServerEvent* postEventCopy(const tarrow::ServerEvent& event);

    // Hands every queued event to its type's callback, oldest first, and
    // releases it. The queue lock is held meanwhile; it is re-entrant, so a
    // callback may post, and what it posts is dispatched in the same walk.
    void DispachEvent();

    Pool& pool() { return pool_; }
    size_t queuedCount();

private:
    tarrow::ServerEvent* append(tarrow::ServerEvent* event);

    std::deque<tarrow::ServerEvent*> queue_;  // oldest first
    vexel::kernel::LockCS queueLock_;         // taken before the pool's lock
    Pool pool_;
    ServerEventCallback* callbacks_[SERVEREVENT_COUNT] = {};
};
