#include "platform/SharedMemory.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <linux/magic.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/posix/Kernel.h"
#include "platform/posix/Log.h"
#include "platform/posix/Watcher.h"

namespace platform::detail {

namespace {

// The registry: one shared-memory file per user and name space. Its layout
// is shared by every process that opens it; a change needs a new version.
constexpr uint32_t kRegistryMagic = 0x4F4E5246;  // "FRNO"
constexpr uint32_t kRegistryVersion = 2;
constexpr int kMaxProcesses = 64;
constexpr int kMaxObjects = 512;
constexpr size_t kMaxName = 127;
// How often a waiter of a named mutex looks for a dead owner.
constexpr uint32_t kOwnerCheckMs = 100;

enum Kind : uint32_t { kFree = 0, kEventKind = 1, kMutexKind = 2, kMappingKind = 3 };

// A registered process holds an open-file-description lock on the byte of
// its slot in the registry file for as long as it lives: the system drops
// the lock when the process ends (zombies included), so a slot whose byte
// nobody locks belongs to a dead process, however its pid was reused since.
struct RegProcess {
    int32_t pid;
    uint32_t inUse;
    uint64_t startTime;  // clock ticks after boot (/proc/<pid>/stat), for diagnostics
    uint32_t doorbell;   // futex word of the process's watcher
    uint32_t pad;
};

struct RegObject {
    uint32_t kind;
    uint32_t generation;  // tells a reused slot from the object a process still holds
    char name[kMaxName + 1];
    uint32_t manualReset;
    uint32_t signalled;
    int32_t ownerProcess;  // -1 when the mutex is free
    uint32_t ownerThread;
    uint32_t recursion;
    uint32_t abandoned;
    // Events: waiters of any process sleep on wakeSeq (a futex word), which
    // a set advances while sleepers is not 0.
    uint32_t wakeSeq;
    uint32_t sleepers;
    uint64_t size;
    uint16_t counts[kMaxProcesses];  // handles (and views) per process slot
    // Waits per process slot that sleep through its watcher thread: only
    // those processes are rung when the object changes.
    uint16_t watchedWaits[kMaxProcesses];
};

struct Registry {
    uint32_t magic;
    uint32_t version;
    uint32_t nextGeneration;
    uint32_t pad;
    pthread_mutex_t lock;  // robust and process-shared
    RegProcess processes[kMaxProcesses];
    RegObject objects[kMaxObjects];
};

struct Local {
    std::mutex init;
    Registry* registry = nullptr;
    int registryFd = -1;  // kept open: it carries this process's liveness lock
    int slot = -1;
    pid_t pid = 0;
    std::string prefix;  // "/ferro-objects-<uid>-<name space>-v<layout version>"
};

// The process id without a system call each time: read once, and again in
// a child made by fork (whose named objects are refused by comparing ids).
std::atomic<pid_t> g_pid{0};
pid_t currentPid() {
    pid_t pid = g_pid.load(std::memory_order_relaxed);
    if (pid != 0) return pid;
    static const int hooked = pthread_atfork(nullptr, nullptr, [] { g_pid.store(0); });
    (void)hooked;
    pid = getpid();
    g_pid.store(pid);
    return pid;
}

Local& local() {
    static Local* l = new Local;
    return *l;
}

bool readProcessStat(pid_t pid, char* state, uint64_t* startTime) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    char buffer[1024];
    size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    buffer[n] = '\0';
    char* p = std::strrchr(buffer, ')');
    if (!p) return false;
    ++p;
    // Field 3 (state) follows the command; field 22 is the start time.
    int field = 2;
    char* save = nullptr;
    for (char* token = strtok_r(p, " ", &save); token; token = strtok_r(nullptr, " ", &save)) {
        ++field;
        if (field == 3) *state = token[0];
        if (field == 22) {
            *startTime = std::strtoull(token, nullptr, 10);
            return true;
        }
    }
    return false;
}

// `struct flock`: where <sys/file.h> is seen too, its function flock() hides
// the bare type name.
struct flock slotLock(int slot, short type) {
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = slot;
    lock.l_len = 1;
    return lock;
}

// One system call, so that every open of a named object can afford it.
bool processAlive(int slot) {
    struct flock lock = slotLock(slot, F_WRLCK);
    if (fcntl(local().registryFd, F_OFD_GETLK, &lock) != 0) return true;  // cannot tell: keep it
    return lock.l_type != F_UNLCK;
}

// Takes the signal of an event record (a manual-reset event keeps it). An
// atomic exchange, so that waiters of every process, with or without the
// registry lock, take one auto-reset signal only once.
bool takeSignal(RegObject& o) {
    std::atomic_ref<uint32_t> signalled(o.signalled);
    if (o.manualReset) return signalled.load() != 0;
    uint32_t expected = 1;
    return signalled.compare_exchange_strong(expected, 0);
}

// Futex operations on words in the shared registry: no private flag, so
// that sleepers and wakers of different processes meet.
void futexWaitShared(uint32_t* word, uint32_t seen, uint32_t timeoutMs) {
    timespec ts{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    syscall(SYS_futex, word, FUTEX_WAIT, seen, timeoutMs == kInfinite ? nullptr : &ts, nullptr, 0);
}

void futexWakeShared(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, 0x7fffffff, nullptr, nullptr, 0); }

// Wakes the direct waiters of an event in every process: advances the word
// (always, or only when someone sleeps) and wakes when someone does.
void wakeSleepers(RegObject& o, bool always) {
    std::atomic_ref<uint32_t> word(o.wakeSeq);
    const bool sleeping = std::atomic_ref<uint32_t>(o.sleepers).load() != 0;
    if (always || sleeping) word.fetch_add(1);
    if (sleeping) futexWakeShared(&o.wakeSeq);
}

class RegistryLock {
public:
    explicit RegistryLock(Registry* r) : r_(r) {
        int rc = pthread_mutex_lock(&r_->lock);
        // A process died inside the lock; every change under it is small and
        // leaves the tables usable, so carry on.
        if (rc == EOWNERDEAD) pthread_mutex_consistent(&r_->lock);
    }
    ~RegistryLock() { pthread_mutex_unlock(&r_->lock); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    Registry* r_;
};

std::string mappingFileName(int index, uint32_t generation) {
    return local().prefix + "-" + std::to_string(index) + "-" + std::to_string(generation);
}

uint32_t totalCount(const RegObject& o) {
    uint32_t total = 0;
    for (uint16_t c : o.counts) total += c;
    return total;
}

void ringObject(Registry* r, const RegObject& o) {
    for (int p = 0; p < kMaxProcesses; ++p)
        if (o.watchedWaits[p] && r->processes[p].inUse) ringDoorbell(&r->processes[p].doorbell);
}

void freeObject(Registry* r, int index) {
    RegObject& o = r->objects[index];
    const bool mapping = o.kind == kMappingKind;
    const uint32_t generation = o.generation;
    // The record goes first: a process dying in between leaves at most a
    // file nobody names, never a record without its file.
    std::memset(&o, 0, sizeof o);
    o.ownerProcess = -1;
    if (mapping) shm_unlink(mappingFileName(index, generation).c_str());
}

bool mappingFileExists(int index, uint32_t generation) {
    int fd = shm_open(mappingFileName(index, generation).c_str(), O_RDONLY | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// Under the registry lock: forgets the handles of the process in a slot that
// has died, abandons the mutexes it owned and frees what nobody holds any more.
void releaseSlotLocked(Registry* r, int p) {
    for (int i = 0; i < kMaxObjects; ++i) {
        RegObject& o = r->objects[i];
        if (o.kind == kFree) continue;
        if (o.kind == kMutexKind && o.ownerProcess == p) {
            o.ownerProcess = -1;
            o.recursion = 0;
            o.abandoned = 1;
            ringObject(r, o);
        }
        o.watchedWaits[p] = 0;
        if (o.counts[p]) {
            o.counts[p] = 0;
            if (totalCount(o) == 0) freeObject(r, i);
        }
    }
    std::memset(&r->processes[p], 0, sizeof r->processes[p]);
}

// Under the registry lock: releases the slots of every process that has died.
void sweepLocked(Registry* r) {
    const int self = local().slot;
    for (int p = 0; p < kMaxProcesses; ++p) {
        const RegProcess& proc = r->processes[p];
        if (!proc.inUse || p == self || processAlive(p)) continue;
        releaseSlotLocked(r, p);
    }
}

std::string nameSpace() {
    const char* env = std::getenv("FERRO_OBJECT_NAMESPACE");
    std::string ns;
    for (const char* c = env ? env : ""; *c && ns.size() < 64; ++c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        ns.push_back((std::isalnum(ch) || ch == '-' || ch == '_') ? static_cast<char>(ch) : '_');
    }
    return ns.empty() ? "default" : ns;
}

// The registry with this process registered in it, or null (logged).
Registry* registry() {
    Local& l = local();
    std::lock_guard<std::mutex> lock(l.init);
    if (l.registry && l.pid == currentPid()) return l.registry;
    if (l.registry) {
        logLine("platform::namedObjects", "used in a child created by fork without exec");
        return nullptr;
    }
    // The layout version is part of every file name: processes built with
    // another layout never open these files, and a registry file another
    // layout left behind does not block this one.
    l.prefix = "/ferro-objects-" + std::to_string(getuid()) + "-" + nameSpace() + "-v" +
               std::to_string(kRegistryVersion);
    const std::string file = l.prefix;
    bool created = false;
    int fd = shm_open(file.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) {
        created = true;
        if (ftruncate(fd, sizeof(Registry)) != 0) {
            logLine("platform::namedObjects", "cannot size %s: %s", file.c_str(), std::strerror(errno));
            close(fd);
            shm_unlink(file.c_str());
            return nullptr;
        }
    } else if (errno == EEXIST) {
        fd = shm_open(file.c_str(), O_RDWR, 0600);
        // Its creator may still be sizing it.
        for (int i = 0; fd >= 0 && i < 2000; ++i) {
            struct stat st {};
            if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) >= sizeof(Registry)) break;
            usleep(1000);
        }
    }
    if (fd < 0) {
        logLine("platform::namedObjects", "cannot open %s: %s", file.c_str(), std::strerror(errno));
        return nullptr;
    }
    void* view = mmap(nullptr, sizeof(Registry), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        logLine("platform::namedObjects", "cannot map %s: %s", file.c_str(), std::strerror(errno));
        close(fd);
        return nullptr;
    }
    // From here on every failure unmaps the view and closes fd.
    auto fail = [&] {
        munmap(view, sizeof(Registry));
        close(fd);
        return nullptr;
    };
    auto* r = static_cast<Registry*>(view);
    if (created) {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        pthread_mutex_init(&r->lock, &attr);
        pthread_mutexattr_destroy(&attr);
        r->version = kRegistryVersion;
        for (auto& o : r->objects) o.ownerProcess = -1;
        __atomic_store_n(&r->magic, kRegistryMagic, __ATOMIC_RELEASE);
    } else {
        for (int i = 0; i < 2000 && __atomic_load_n(&r->magic, __ATOMIC_ACQUIRE) != kRegistryMagic; ++i) usleep(1000);
    }
    if (r->magic != kRegistryMagic || r->version != kRegistryVersion) {
        logLine("platform::namedObjects", "%s has another layout", file.c_str());
        return fail();
    }
    char state = 0;
    uint64_t start = 0;
    if (!readProcessStat(currentPid(), &state, &start)) {
        logLine("platform::namedObjects", "cannot read the own process start time");
        return fail();
    }
    l.registryFd = fd;  // the sweep below checks the other processes through it
    int slot = -1;
    {
        RegistryLock hold(r);
        sweepLocked(r);
        for (int p = 0; p < kMaxProcesses && slot < 0; ++p) {
            if (r->processes[p].inUse) continue;
            // The slot is free, so its byte is unlocked unless a process is
            // still ending; the lock is taken before the slot shows as used.
            struct flock lock = slotLock(p, F_WRLCK);
            if (fcntl(fd, F_OFD_SETLK, &lock) == 0) slot = p;
        }
        if (slot >= 0) {
            RegProcess& proc = r->processes[slot];
            proc.pid = currentPid();
            proc.startTime = start;
            proc.inUse = 1;
            // A dead process may have left handle counts in this slot only
            // if the sweep missed it; start clean.
            for (auto& o : r->objects) {
                o.counts[slot] = 0;
                o.watchedWaits[slot] = 0;
            }
        }
    }
    if (slot < 0) {
        logLine("platform::namedObjects", "more than %d processes use named objects", kMaxProcesses);
        l.registryFd = -1;
        return fail();
    }
    l.registry = r;
    l.slot = slot;
    l.pid = currentPid();
    setDoorbell(&r->processes[slot].doorbell);
    return r;
}

bool validName(std::string_view name, const char* where) {
    if (name.empty() || name.size() > kMaxName || name.find('\0') != std::string_view::npos) {
        logLine(where, "bad object name (%zu bytes)", name.size());
        return false;
    }
    return true;
}

int findLockedByName(Registry* r, std::string_view name) {
    for (int i = 0; i < kMaxObjects; ++i) {
        const RegObject& o = r->objects[i];
        if (o.kind != kFree && name == o.name) return i;
    }
    return -1;
}

// Mutexes the calling thread owns, so that they are abandoned when it ends.
struct OwnedNamedMutex {
    int index;
    uint32_t generation;
    uint32_t thread;
};
void abandonThreadMutexes(std::vector<OwnedNamedMutex>& owned);
struct ThreadOwned {
    std::vector<OwnedNamedMutex> list;
    ~ThreadOwned() { abandonThreadMutexes(list); }
};
thread_local ThreadOwned t_ownedNamed;

void abandonThreadMutexes(std::vector<OwnedNamedMutex>& owned) {
    if (owned.empty()) return;
    Local& l = local();
    Registry* r = l.registry;
    if (!r || l.pid != currentPid()) return;
    {
        RegistryLock hold(r);
        for (const auto& m : owned) {
            RegObject& o = r->objects[m.index];
            if (o.kind == kMutexKind && o.generation == m.generation && o.ownerProcess == l.slot &&
                o.ownerThread == m.thread) {
                o.ownerProcess = -1;
                o.recursion = 0;
                o.abandoned = 1;
                ringObject(r, o);
            }
        }
    }
    owned.clear();
}

class NamedObject : public PolledObject {
public:
    NamedObject(Registry* r, int index, uint32_t generation, Kind kind)
        : r_(r), index_(index), generation_(generation), kind_(kind) {}

    ~NamedObject() override {
        unwatchObject(this);
        Local& l = local();
        if (l.pid != currentPid()) return;
        RegistryLock hold(r_);
        RegObject& o = r_->objects[index_];
        if (o.kind != kind_ || o.generation != generation_) return;
        if (o.counts[l.slot]) --o.counts[l.slot];
        if (totalCount(o) == 0) freeObject(r_, index_);
    }

    // A mapping's record is never signalled.
    bool signaledFor(uint32_t) const override { return false; }
    bool acquire(uint32_t) override { return false; }

    // Counted before the first look at the state, so that a change made by
    // another process after that look rings this process's watcher.
    void waitBegins() override { countWatchedWait(+1); }
    void waitEnds() override { countWatchedWait(-1); }

    int index() const { return index_; }
    uint32_t generation() const { return generation_; }
    Kind kind() const { return kind_; }
    Registry* reg() const { return r_; }
    // Under the registry lock: the shared record, or null when it was freed.
    RegObject* record() const {
        RegObject& o = r_->objects[index_];
        return (o.kind == kind_ && o.generation == generation_) ? &o : nullptr;
    }

protected:
    void countWatchedWait(int step) {
        Local& l = local();
        if (l.pid != currentPid()) return;
        RegistryLock hold(r_);
        // An atomic step, ordered before the waiter's first look at the
        // state: a set that this look misses sees the count (see changeEvent).
        if (RegObject* o = record()) std::atomic_ref<uint16_t>(o->watchedWaits[l.slot]).fetch_add(static_cast<uint16_t>(step));
    }

    Registry* r_;
    int index_;
    uint32_t generation_;
    Kind kind_;
};

class NamedEvent final : public NamedObject {
public:
    using NamedObject::NamedObject;
    ~NamedEvent() override { unwatchObject(this); }  // before any member goes

    // An auto-reset signal is taken here, in the same step as it is seen, so
    // that no other process can take it between this test and acquire().
    // No registry lock: the handle keeps the record (as for waitDirectly),
    // and the signal is one atomic word.
    bool signaledFor(uint32_t thread) const override {
        for (uint32_t t : pending_)
            if (t == thread) return true;
        RegObject& o = r_->objects[index_];
        if (!takeSignal(o)) return false;
        if (!o.manualReset) pending_.push_back(thread);
        return true;
    }
    bool acquire(uint32_t thread) override {
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (*it == thread) {
                pending_.erase(it);
                break;
            }
        }
        return false;
    }

    // A lone wait sleeps on the record's futex word, so that a set in any
    // process wakes it at once, without the watcher thread in between, and
    // it takes no lock: the signal, the sleeper count and the word are
    // atomics. A handle keeps its record, so the record needs no check.
    bool waitsDirectly() const override { return true; }
    uint32_t waitDirectly(const HandleEntry& entry, uint32_t timeoutMs) override {
        using Clock = std::chrono::steady_clock;
        RegObject& o = r_->objects[index_];
        // A signal set before the wait is taken without a look at the clock.
        if (entry.closed) return kWaitFailed;
        if (takeSignal(o)) return kWaitObject0;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::atomic_ref<uint32_t> sleepers(o.sleepers);
        std::atomic_ref<uint32_t> word(o.wakeSeq);
        bool expired = false;
        for (;;) {
            if (entry.closed) return kWaitFailed;
            if (takeSignal(o)) return kWaitObject0;
            if (expired) return kWaitTimeout;  // after one last look
            // Counted before the word is read, and the signal looked at
            // again after it: a set that this look misses sees the sleeper
            // and advances the word, so the sleep returns at once. A close
            // advances it as well.
            sleepers.fetch_add(1);
            const uint32_t seen = word.load();
            if (takeSignal(o)) {
                sleepers.fetch_sub(1);
                return kWaitObject0;
            }
            if (!entry.closed) {
                uint32_t sleepMs = kInfinite;
                if (timeoutMs != kInfinite) {
                    // Rounded up: a last fraction of a millisecond is slept, not spun.
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                    sleepMs = left > 0 ? static_cast<uint32_t>(left) : 0;
                }
                if (sleepMs != 0) futexWaitShared(&o.wakeSeq, seen, sleepMs);
            }
            sleepers.fetch_sub(1);
            if (timeoutMs != kInfinite && Clock::now() >= deadline) expired = true;
        }
    }
    // The closed handle may be one a direct waiter sleeps through.
    void interruptWaiters() override {
        wakeWaiters();
        wakeSleepers(r_->objects[index_], true);
    }

private:
    mutable std::vector<uint32_t> pending_;
};

class NamedMutex final : public NamedObject {
public:
    using NamedObject::NamedObject;
    ~NamedMutex() override { unwatchObject(this); }  // before any member goes

    bool signaledFor(uint32_t thread) const override {
        const int self = local().slot;
        RegistryLock hold(r_);
        RegObject* o = record();
        if (!o) return false;
        if (o->ownerProcess == self && o->ownerThread == thread) return true;
        if (o->ownerProcess != -1) {
            pollWithin(kOwnerCheckMs);
            return false;
        }
        // Taken now (see NamedEvent); acquire() counts the first level.
        o->ownerProcess = self;
        o->ownerThread = thread;
        o->recursion = 0;
        pendingAbandoned_.push_back({thread, o->abandoned != 0});
        o->abandoned = 0;
        return true;
    }
    bool acquire(uint32_t thread) override {
        bool abandoned = false;
        bool fresh = false;
        for (auto it = pendingAbandoned_.begin(); it != pendingAbandoned_.end(); ++it) {
            if (it->first == thread) {
                abandoned = it->second;
                fresh = true;
                pendingAbandoned_.erase(it);
                break;
            }
        }
        {
            RegistryLock hold(r_);
            if (RegObject* o = record()) ++o->recursion;
        }
        if (fresh) t_ownedNamed.list.push_back({index_, generation_, thread});
        return abandoned;
    }
    uint32_t pollIntervalMs() const override { return kOwnerCheckMs; }
    // Looks for a dead owner (rate-limited: every watcher wake-up calls it).
    bool refresh() override {
        int64_t now = static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now().time_since_epoch())
                                               .count());
        if (now - lastSweep_ < kOwnerCheckMs) return true;
        lastSweep_ = now;
        RegistryLock hold(r_);
        RegObject* o = record();
        if (o && o->ownerProcess != -1 && o->ownerProcess != local().slot) sweepLocked(r_);
        return true;
    }

private:
    mutable std::vector<std::pair<uint32_t, bool>> pendingAbandoned_;
    int64_t lastSweep_ = 0;  // watcher thread only
};

class MappingObject final : public PolledObject {
public:
    MappingObject(int fd, uint64_t size, std::shared_ptr<NamedObject> named)
        : fd_(fd), size_(size), named_(std::move(named)) {}
    ~MappingObject() override { close(fd_); }
    bool signaledFor(uint32_t) const override { return false; }
    bool acquire(uint32_t) override { return false; }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }

private:
    int fd_;
    uint64_t size_;
    std::shared_ptr<NamedObject> named_;  // keeps the registry count while the mapping lives
};

struct Views {
    std::mutex mutex;
    std::map<void*, std::pair<size_t, std::shared_ptr<MappingObject>>> views;
};
Views& views() {
    static Views* v = new Views;
    return *v;
}

// Creates or opens the registry record; on success *index/*generation name it
// and this process holds one more count on it.
bool createOrOpen(const char* where, Registry* r, std::string_view name, Kind kind, bool create, bool manualReset,
                  bool signalled, uint64_t size, int* index, uint32_t* generation, bool* existed) {
    const int self = local().slot;
    RegistryLock hold(r);
    sweepLocked(r);
    int i = findLockedByName(r, name);
    if (i >= 0 && kind == kMappingKind && r->objects[i].kind == kMappingKind &&
        !mappingFileExists(i, r->objects[i].generation)) {
        // Its file is gone (its last holder died while freeing it): a stale name.
        freeObject(r, i);
        i = -1;
    }
    if (i >= 0) {
        RegObject& o = r->objects[i];
        if (o.kind != kind) {
            logLine(where, "\"%.*s\" names an object of another kind", static_cast<int>(name.size()), name.data());
            return false;
        }
        if (o.counts[self] == 0xFFFF) {
            logLine(where, "too many handles to \"%.*s\"", static_cast<int>(name.size()), name.data());
            return false;
        }
        ++o.counts[self];
        *index = i;
        *generation = o.generation;
        if (existed) *existed = true;
        return true;
    }
    if (!create) return false;
    for (i = 0; i < kMaxObjects && r->objects[i].kind != kFree; ++i) {
    }
    if (i == kMaxObjects) {
        logLine(where, "no room for another named object");
        return false;
    }
    RegObject& o = r->objects[i];
    std::memset(&o, 0, sizeof o);
    o.generation = ++r->nextGeneration;
    std::memcpy(o.name, name.data(), name.size());
    o.ownerProcess = -1;
    o.manualReset = manualReset;
    o.signalled = signalled;
    o.size = size;
    if (kind == kMappingKind) {
        std::string file = mappingFileName(i, o.generation);
        int fd = shm_open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            logLine(where, "cannot create %s: %s", file.c_str(), std::strerror(errno));
            if (fd >= 0) close(fd);
            shm_unlink(file.c_str());
            o.generation = 0;
            return false;
        }
        close(fd);
    }
    o.kind = kind;
    o.counts[self] = 1;
    *index = i;
    *generation = o.generation;
    if (existed) *existed = false;
    return true;
}

template <class T>
Handle makeNamed(const char* where, std::string_view name, Kind kind, bool create, bool manualReset, bool signalled,
                 bool* existed) {
    if (!validName(name, where)) return kNoHandle;
    Registry* r = registry();
    if (!r) return kNoHandle;
    int index = 0;
    uint32_t generation = 0;
    if (!createOrOpen(where, r, name, kind, create, manualReset, signalled, 0, &index, &generation, existed))
        return kNoHandle;
    auto object = std::make_shared<T>(r, index, generation, kind);
    watchObject(object.get());
    return insertHandle(object);
}

}  // namespace

void forgetEndedChild(pid_t pid) {
    Local& l = local();
    Registry* r = nullptr;
    {
        std::lock_guard<std::mutex> lock(l.init);
        if (l.registry && l.pid == currentPid()) r = l.registry;
    }
    if (!r) return;
    RegistryLock hold(r);
    for (int p = 0; p < kMaxProcesses; ++p) {
        const RegProcess& proc = r->processes[p];
        if (!proc.inUse || p == l.slot || proc.pid != pid) continue;
        // The pid may already belong to a newer process, registered with
        // its own start time.
        char state = 0;
        uint64_t start = 0;
        if (readProcessStat(pid, &state, &start) && start == proc.startTime) continue;
        releaseSlotLocked(r, p);
    }
}

}  // namespace platform::detail

namespace platform {

using namespace detail;

Handle createNamedEvent(std::string_view name, bool manualReset, bool initiallySignalled, bool* existed) {
    return makeNamed<NamedEvent>("platform::createNamedEvent", name, kEventKind, true, manualReset,
                                 initiallySignalled, existed);
}

Handle openNamedEvent(std::string_view name) {
    return makeNamed<NamedEvent>("platform::openNamedEvent", name, kEventKind, false, false, false, nullptr);
}

Handle createNamedMutex(std::string_view name, bool initiallyOwned, bool* existed) {
    bool wasThere = false;
    Handle h = makeNamed<NamedMutex>("platform::createNamedMutex", name, kMutexKind, true, false, false, &wasThere);
    if (existed) *existed = wasThere;
    if (h != kNoHandle && initiallyOwned && !wasThere) {
        uint32_t result = waitForObject(h, 0);
        if (result != kWaitObject0) logLine("platform::createNamedMutex", "could not take the new mutex");
    }
    return h;
}

Handle openNamedMutex(std::string_view name) {
    return makeNamed<NamedMutex>("platform::openNamedMutex", name, kMutexKind, false, false, false, nullptr);
}

NamedEventLook lookAtNamedEvent(std::string_view name, int* hint) {
    if (!validName(name, "platform::lookAtNamedEvent")) return NamedEventLook::Gone;
    Registry* r = registry();
    if (!r) return NamedEventLook::Gone;
    const int self = local().slot;
    RegistryLock hold(r);
    int i = hint ? *hint : -1;
    if (i < 0 || i >= kMaxObjects || r->objects[i].kind == kFree || name != r->objects[i].name)
        i = findLockedByName(r, name);
    if (hint) *hint = i;
    if (i < 0 || r->objects[i].kind != kEventKind) return NamedEventLook::Gone;
    RegObject& o = r->objects[i];
    // What the sweep of an open would decide for this record: it stays while
    // one of its holders lives. The dead holders met on the way are released
    // as that sweep would release them; a live one ends the search.
    bool held = false;
    for (int p = 0; p < kMaxProcesses && !held; ++p) {
        if (o.counts[p] == 0) continue;
        if (p == self || !r->processes[p].inUse || processAlive(p)) {
            held = true;
        } else {
            releaseSlotLocked(r, p);
            if (o.kind != kEventKind) break;  // that was its last holder: freed
        }
    }
    if (!held) return NamedEventLook::Gone;
    return takeSignal(o) ? NamedEventLook::Signalled : NamedEventLook::NotSignalled;
}

namespace {

std::shared_ptr<NamedObject> findNamed(Handle handle) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    return findLocked<NamedObject>(handle);
}

// The named events a thread has set lately, each through the handle table
// entry its handle had: a set looks the handle up once, not under the
// process's kernel lock each time. The entry is held weakly (a closed handle
// lets its object go as before) and used only while it is not closed; a
// handle number comes back only after the table's counter wraps, and then
// names a new entry.
struct ResolvedEvent {
    Handle handle = kNoHandle;
    std::weak_ptr<HandleEntry> entry;
};
constexpr int kResolvedEvents = 8;
// Set when the thread's list has been destroyed (the thread ends, or the
// main thread runs the exit handlers, which may still set events from
// static destructors): from then on every set looks its handle up.
thread_local bool t_resolvedGone = false;
struct ResolvedEvents {
    ResolvedEvent slots[kResolvedEvents];
    int next = 0;
    ~ResolvedEvents() { t_resolvedGone = true; }
};
thread_local ResolvedEvents t_resolved;

// The live entry of a named event's handle (which keeps the event and its
// record while held), or null when the handle is not a named event.
std::shared_ptr<HandleEntry> resolveNamedEvent(Handle handle) {
    const bool cached = !t_resolvedGone;
    if (cached) {
        for (ResolvedEvent& r : t_resolved.slots) {
            if (r.handle != handle) continue;
            if (auto entry = r.entry.lock(); entry && !entry->closed) return entry;
            r = ResolvedEvent{};
            break;
        }
    }
    std::shared_ptr<HandleEntry> entry;
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        entry = findEntryLocked(handle);
    }
    auto* named = entry ? dynamic_cast<NamedObject*>(entry->object.get()) : nullptr;
    if (!named || named->kind() != kEventKind) return nullptr;
    if (cached) {
        t_resolved.slots[t_resolved.next] = {handle, entry};
        t_resolved.next = (t_resolved.next + 1) % kResolvedEvents;
    }
    return entry;
}

// Takes no lock: the handle holds the record (this process counts on it
// until its last handle is closed), the state is one atomic word, and the
// waiters are found through atomic counts. Every step is sequentially
// consistent: a waiter counts itself before it first looks at the state, and
// a set stores the state before it reads the counts, so either the waiter
// sees the signal or the set sees the waiter.
bool changeEvent(Handle event, bool signalled, const char* where) {
    const std::shared_ptr<HandleEntry> entry = resolveNamedEvent(event);
    if (!entry) {
        bool ok = signalled ? setEvent(event) : resetEvent(event);
        if (!ok) logLine(where, "not an event: 0x%08X", event);
        return ok;
    }
    const auto& named = static_cast<const NamedObject&>(*entry->object);
    Registry* r = named.reg();
    RegObject& o = r->objects[named.index()];
    std::atomic_ref<uint32_t>(o.signalled).store(signalled ? 1 : 0);
    if (!signalled) return true;
    // Waits through a watcher thread: the processes that have some are rung,
    // and this process's own waiters are woken directly.
    const int self = local().slot;
    bool watchedHere = false;
    for (int p = 0; p < kMaxProcesses; ++p) {
        if (std::atomic_ref<uint16_t>(o.watchedWaits[p]).load() == 0) continue;
        if (p == self) watchedHere = true;
        if (std::atomic_ref<uint32_t>(r->processes[p].inUse).load(std::memory_order_relaxed))
            ringDoorbell(&r->processes[p].doorbell);
    }
    // After the store: a direct waiter that missed the signal is counted by now.
    wakeSleepers(o, false);
    if (watchedHere) wakeWatchedWaiters();
    return true;
}

}  // namespace

bool setNamedEvent(Handle event) { return changeEvent(event, true, "platform::setNamedEvent"); }

bool resetNamedEvent(Handle event) { return changeEvent(event, false, "platform::resetNamedEvent"); }

bool releaseNamedMutex(Handle mutex) {
    auto named = findNamed(mutex);
    if (!named || named->kind() != kMutexKind) return releaseMutex(mutex);
    const uint32_t thread = currentThreadId();
    bool released = false;
    bool freed = false;
    {
        RegistryLock hold(named->reg());
        RegObject* o = named->record();
        if (o && o->ownerProcess == local().slot && o->ownerThread == thread && o->recursion > 0) {
            released = true;
            if (--o->recursion == 0) {
                o->ownerProcess = -1;
                freed = true;
                ringObject(named->reg(), *o);
            }
        }
    }
    if (!released) {
        logLine("platform::releaseNamedMutex", "the calling thread does not own 0x%08X", mutex);
        return false;
    }
    if (freed) {
        auto& list = t_ownedNamed.list;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->index == named->index() && it->generation == named->generation() && it->thread == thread) {
                list.erase(it);
                break;
            }
        }
        wakeWatchedWaiters();
    }
    return true;
}

namespace {

Handle makeMapping(const char* where, std::string_view name, uint64_t size, bool create, bool* existed) {
    if (name.empty()) {
        if (!create) return kNoHandle;
        if (size == 0) {
            logLine(where, "a mapping needs a size");
            return kNoHandle;
        }
        int fd = memfd_create("ferro-mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            logLine(where, "cannot create a mapping of %llu bytes: %s", static_cast<unsigned long long>(size),
                    std::strerror(errno));
            if (fd >= 0) close(fd);
            return kNoHandle;
        }
        if (existed) *existed = false;
        return insertHandle(std::make_shared<MappingObject>(fd, size, nullptr));
    }
    if (!validName(name, where)) return kNoHandle;
    if (create && size == 0) {
        logLine(where, "a mapping needs a size");
        return kNoHandle;
    }
    Registry* r = registry();
    if (!r) return kNoHandle;
    int index = 0;
    uint32_t generation = 0;
    if (!createOrOpen(where, r, name, kMappingKind, create, false, false, size, &index, &generation, existed))
        return kNoHandle;
    auto named = std::make_shared<NamedObject>(r, index, generation, kMappingKind);
    uint64_t actual = 0;
    {
        RegistryLock hold(r);
        if (RegObject* o = named->record()) actual = o->size;
    }
    int fd = shm_open(mappingFileName(index, generation).c_str(), O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine(where, "cannot open the file of \"%.*s\" (%s, %d/%u): %s", static_cast<int>(name.size()), name.data(),
                existed && *existed ? "existed" : "new", index, generation, std::strerror(errno));
        return kNoHandle;
    }
    return insertHandle(std::make_shared<MappingObject>(fd, actual, std::move(named)));
}

}  // namespace

Handle createFileMapping(std::string_view name, uint64_t size, bool* existed) {
    return makeMapping("platform::createFileMapping", name, size, true, existed);
}

Handle openFileMapping(std::string_view name) {
    return makeMapping("platform::openFileMapping", name, 0, false, nullptr);
}

std::string fileMappingHandleText(Handle mapping) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto m = findLocked<MappingObject>(mapping);
    return m ? std::to_string(m->fd()) : std::string();
}

Handle openFileMappingByText(const char* decimalHandle) {
    if (!decimalHandle || !*decimalHandle) {
        logLine("platform::openFileMappingByText", "no handle text");
        return kNoHandle;
    }
    uint64_t value = 0;
    for (const char* c = decimalHandle; *c; ++c) {
        if (*c < '0' || *c > '9' || value > 0x7FFFFFFFu) {
            logLine("platform::openFileMappingByText", "not a handle: \"%.32s\"", decimalHandle);
            return kNoHandle;
        }
        value = value * 10 + static_cast<uint64_t>(*c - '0');
    }
    if (value > 0x7FFFFFFFu) {
        logLine("platform::openFileMappingByText", "not a handle: \"%.32s\"", decimalHandle);
        return kNoHandle;
    }
    // The text names a descriptor of this process; only a shared memory
    // file (a file mapping's, of any module) is taken.
    const int named = static_cast<int>(value);
    struct stat info {};
    struct statfs volume {};
    if (fstat(named, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || fstatfs(named, &volume) != 0 ||
        (volume.f_type != TMPFS_MAGIC && volume.f_type != HUGETLBFS_MAGIC)) {
        logLine("platform::openFileMappingByText", "no mapping has handle %s", decimalHandle);
        return kNoHandle;
    }
    const int fd = fcntl(named, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        logLine("platform::openFileMappingByText", "cannot open the mapping of handle %s: %s", decimalHandle,
                std::strerror(errno));
        return kNoHandle;
    }
    return insertHandle(std::make_shared<MappingObject>(fd, static_cast<uint64_t>(info.st_size), nullptr));
}

uint64_t fileMappingSize(Handle mapping) {
    std::lock_guard<std::mutex> lock(kernelMutex());
    auto m = findLocked<MappingObject>(mapping);
    return m ? m->size() : 0;
}

void* mapView(Handle mapping, size_t size) {
    std::shared_ptr<MappingObject> m;
    {
        std::lock_guard<std::mutex> lock(kernelMutex());
        m = findLocked<MappingObject>(mapping);
    }
    if (!m) {
        logLine("platform::mapView", "not a mapping: 0x%08X", mapping);
        return nullptr;
    }
    if (size == 0) size = static_cast<size_t>(m->size());
    if (size == 0 || size > m->size()) {
        logLine("platform::mapView", "%zu bytes asked of a mapping of %llu", size,
                static_cast<unsigned long long>(m->size()));
        return nullptr;
    }
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m->fd(), 0);
    if (view == MAP_FAILED) {
        logLine("platform::mapView", "mmap failed: %s", std::strerror(errno));
        return nullptr;
    }
    Views& v = views();
    std::lock_guard<std::mutex> lock(v.mutex);
    v.views[view] = {size, std::move(m)};
    return view;
}

bool unmapView(void* view) {
    std::shared_ptr<MappingObject> keep;  // released after the lock
    Views& v = views();
    {
        std::lock_guard<std::mutex> lock(v.mutex);
        auto it = v.views.find(view);
        if (it == v.views.end()) {
            logLine("platform::unmapView", "not a view: %p", view);
            return false;
        }
        munmap(view, it->second.first);
        keep = std::move(it->second.second);
        v.views.erase(it);
    }
    return true;
}

}  // namespace platform
