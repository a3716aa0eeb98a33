#pragma once
// The kernel lock interface. Containers, pools and services take a lock class
// as a base or template parameter, so the same code serves one thread
// (LockNull) or many (LockCS).
#include <memory>

namespace platform {
class CriticalSection;
}

namespace vexel::kernel {

// The no-op lock and root of the interface: for objects used by one thread.
class LockNull {
public:
    LockNull() = default;
    virtual ~LockNull() = default;

    virtual void lock() {}
    virtual void unlock() {}
    // Always succeeds: there is nothing to wait for.
    virtual bool tryLock() { return true; }
};

// A recursive critical section: the holding thread may lock again and must
// unlock as often. tryLock never waits; it succeeds for a free lock and for
// the thread that already holds it.
class LockCS : public LockNull {
public:
    LockCS();
    ~LockCS() override;
    LockCS(const LockCS&) = delete;
    LockCS& operator=(const LockCS&) = delete;

    void lock() override;
    void unlock() override;
    bool tryLock() override;

private:
    std::unique_ptr<platform::CriticalSection> section_;
};

// Holds a lock of either kind for the length of a scope, exceptions included.
class LockGuard {
public:
    explicit LockGuard(LockNull& lock) : lock_(lock) { lock_.lock(); }
    ~LockGuard() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    LockNull& lock_;
};

}  // namespace vexel::kernel
