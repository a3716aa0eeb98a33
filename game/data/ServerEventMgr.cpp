/*
 * Posting fills a slot from the pool and appends its pointer to the queue; dispatch takes pointers
 * off the front, runs the registered callback and gives the slot back. Posting does not check the
 * type, so an event without a callback is still queued, then logged and released at dispatch.
 */
#include "game/data/ServerEventMgr.h"

#include <cstring>

#include "kernel/runtime/Log.h"

using vexel::kernel::LockGuard;
using vexel::kernel::logError;

ServerEventMgr& ServerEventMgr::getInstance() {
    static ServerEventMgr manager;
    return manager;
}

void ServerEventMgr::RegiestEvent(int32_t type, ServerEventCallback* callback) {
    if (type < 0 || type >= SERVEREVENT_COUNT) {
        logError("[ServerEventMgr:RegiestEvent] event(%d) >= SERVEREVENT_COUNT(%d)\r\n", type, SERVEREVENT_COUNT);
        return;
    }
    if (callbacks_[type]) {
        logError("[ServerEventMgr:RegiestEvent] event(%d) regist more than once\r\n", type);
        return;
    }
    callbacks_[type] = callback;
}

tarrow::ServerEvent* ServerEventMgr::append(tarrow::ServerEvent* event) {
    LockGuard guard(queueLock_);
    queue_.push_back(event);
    return event;
}

tarrow::ServerEvent* ServerEventMgr::postEvent(int32_t type, int32_t value1, int32_t value2) {
    const int32_t values[2] = {value1, value2};
    return postEventPair(type, values);
}

tarrow::ServerEvent* ServerEventMgr::postEventPair(int32_t type, const int32_t* values) {
    vexel::kernel::rvMPID id;
    // The pool is finished with its own lock before append() takes the queue lock, which keeps the
    // order queue lock first, pool lock second that DispachEvent follows.
    tarrow::ServerEvent* event = pool_.alloc(id);  // outside the queue lock
    if (!event) return nullptr;
    event->id = id;
    event->type = type;
    event->payload[0] = values[0];
    event->payload[1] = values[1];
    return append(event);
}

tarrow::ServerEvent* ServerEventMgr::postEventCopy(const tarrow::ServerEvent& source) {
    vexel::kernel::rvMPID id;
    tarrow::ServerEvent* event = pool_.alloc(id);
    if (!event) return nullptr;
    *event = source;
    // The copy has just overwritten the slot's handle with the source's; without this line
    // dispatch would release the wrong slot.
    event->id = id;
    return append(event);
}

void ServerEventMgr::DispachEvent() {
    LockGuard guard(queueLock_);
    while (!queue_.empty()) {
        // Taken off the queue before its callback runs, so that what the
        // callback posts lands behind it and nothing is handled twice.
        tarrow::ServerEvent* event = queue_.front();
        queue_.pop_front();
        const int32_t type = event->type;
        // Read before the callback, which gets a writable event and could alter the id that the
        // release needs.
        const vexel::kernel::rvMPID id = event->id;
        ServerEventCallback* callback = type >= 0 && type < SERVEREVENT_COUNT ? callbacks_[type] : nullptr;
        if (callback) {
            callback->handle(event);
        } else {
            logError("[ ServerEventMgr::DispachEvent]dispatch unreg eventtype %d\r\n", type);
        }
        // Runs for unregistered types too. The slot returns to the pool here, so a callback must
        // not keep the pointer.
        pool_.release(id);
    }
}

size_t ServerEventMgr::queuedCount() {
    LockGuard guard(queueLock_);
    return queue_.size();
}
