/*
 * Runs cooperative fibers on top of ucontext. A thread first becomes a fiber through
 * convertThreadToFiber, after which switchToFiber can move it between fibers that createFiber gave
 * their own mapped stacks. Two thread-local pointers track the running fiber and the converted
 * one, which is also where control goes when a fiber's entry returns. Under AddressSanitizer each
 * switch is announced so that it follows the change of stack.
 */
#include "platform/Fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform/posix/Log.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLATFORM_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLATFORM_FIBER_ASAN 1
#endif
#endif

#ifdef PLATFORM_FIBER_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace platform {

using detail::logLine;

struct Fiber {
    ucontext_t context{};
    FiberEntry entry = nullptr;
    void* data = nullptr;
    // The whole mapping (guard page first) and the usable stack above it;
    // the converted fiber runs on the thread's own stack and maps nothing.
    void* mapping = nullptr;
    size_t mappingSize = 0;
    const void* stackBottom = nullptr;
    size_t stackSize = 0;
    bool converted = false;
    // Set once the entry has returned; switchToFiber then refuses the fiber, whose memory stays
    // until deleteFiber.
    bool finished = false;
};

namespace {

// Both are null until the thread is converted, and again after it converts back. They are per
// thread, so each thread has its own converted fiber to return to.
thread_local Fiber* t_current = nullptr;
thread_local Fiber* t_converted = nullptr;

size_t pageSize() {
    long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

// The switch itself, bracketed by the sanitizer's stack-switch calls.
// fromDying says the fiber being left will never run again.
void switchContext(Fiber* from, Fiber* to, bool fromDying) {
    // Set before the swap because the lines after swapcontext run only when this fiber is resumed,
    // and by then the resuming side has set t_current back to it.
    t_current = to;
#ifdef PLATFORM_FIBER_ASAN
    void* fakeStack = nullptr;
    // A null save slot tells the sanitizer to free the fake stack of the fiber being left, which
    // is right only if it will not run again.
    __sanitizer_start_switch_fiber(fromDying ? nullptr : &fakeStack, to->stackBottom, to->stackSize);
    swapcontext(&from->context, &to->context);
    // Reached on resumption, with the fake stack that was saved when this fiber was left.
    __sanitizer_finish_switch_fiber(fakeStack, nullptr, nullptr);
#else
    (void)fromDying;
    swapcontext(&from->context, &to->context);
#endif
}

// makecontext passes int arguments only, so the pointer travels as two halves: 0x7F1234567890
// arrives as high 0x7F12 and low 0x34567890.
void fiberMain(unsigned int high, unsigned int low) {
    Fiber* self = reinterpret_cast<Fiber*>((static_cast<uintptr_t>(high) << 32) | static_cast<uintptr_t>(low));
#ifdef PLATFORM_FIBER_ASAN
    // A first entry starts here and not after a swapcontext, so the switch is completed here; no
    // fake stack has been saved yet.
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    self->entry(self->data);
    // Must precede the switch back, which does not return to this point.
    self->finished = true;
    logLine("platform::Fiber", "a fiber entry returned; switching to the converted fiber");
    Fiber* back = t_converted;
    if (!back) std::abort();  // nothing left to run on this thread
    switchContext(self, back, true);
    std::abort();  // a finished fiber is never resumed
}

}  // namespace

Fiber* convertThreadToFiber(void* data) {
    if (t_converted) {
        logLine("platform::convertThreadToFiber", "the thread already is a fiber");
        return nullptr;
    }
    auto* fiber = new Fiber;
    fiber->converted = true;
    fiber->data = data;
    pthread_attr_t attr;
    // The sanitizer needs the bounds of the thread's own stack for switches back to it. If they
    // cannot be read, they stay null and 0.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            fiber->stackBottom = addr;
            fiber->stackSize = size;
        }
        pthread_attr_destroy(&attr);
    }
    t_converted = fiber;
    t_current = fiber;
    return fiber;
}

bool convertFiberToThread() {
    // The converted fiber runs on the thread's own stack, so only from there can the thread carry
    // on without its fiber record. Fibers made by createFiber are not freed here; each still needs
    // deleteFiber.
    if (!t_converted || t_current != t_converted) {
        logLine("platform::convertFiberToThread", "only the converted fiber can convert back");
        return false;
    }
    delete t_converted;
    t_converted = nullptr;
    t_current = nullptr;
    return true;
}

Fiber* createFiber(size_t stackSize, FiberEntry entry, void* argument) {
    if (!entry) {
        logLine("platform::createFiber", "no entry");
        return nullptr;
    }
    const size_t page = pageSize();
    size_t size = stackSize == 0 ? kDefaultFiberStack : stackSize;
    // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 12288, and the guard page
    // brings the mapping to 16384.
    size = (size + page - 1) / page * page;
    const size_t total = size + page;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) {
        logLine("platform::createFiber", "cannot map a stack of %zu bytes", size);
        return nullptr;
    }
    // Stacks grow downwards, so the lowest page is the one an overflow hits first. Without access
    // rights it faults there instead of overwriting whatever is mapped below.
    if (mprotect(mapping, page, PROT_NONE) != 0) {
        munmap(mapping, total);
        logLine("platform::createFiber", "cannot protect the guard page");
        return nullptr;
    }
    auto* fiber = new Fiber;
    fiber->entry = entry;
    fiber->data = argument;
    fiber->mapping = mapping;
    fiber->mappingSize = total;
    fiber->stackBottom = static_cast<char*>(mapping) + page;
    fiber->stackSize = size;
    // makecontext needs a context that getcontext has filled in; the stack fields must be set
    // between the two calls.
    getcontext(&fiber->context);
    fiber->context.uc_stack.ss_sp = static_cast<char*>(mapping) + page;
    fiber->context.uc_stack.ss_size = size;
    // With no successor context, returning from the start function would end the thread, which is
    // why fiberMain switches away or aborts instead.
    fiber->context.uc_link = nullptr;
    const auto bits = reinterpret_cast<uintptr_t>(fiber);
    makecontext(&fiber->context, reinterpret_cast<void (*)()>(&fiberMain), 2,
                static_cast<unsigned int>(bits >> 32), static_cast<unsigned int>(bits & 0xFFFFFFFFu));
    return fiber;
}

void switchToFiber(Fiber* target) {
    if (!target || !t_current) {
        logLine("platform::switchToFiber", target ? "the thread is not a fiber" : "no target");
        return;
    }
    if (target == t_current) return;
    if (target->finished) {
        logLine("platform::switchToFiber", "the target fiber has finished");
        return;
    }
    switchContext(t_current, target, false);
}

bool deleteFiber(Fiber* fiber) {
    if (!fiber) return false;
    // Deleting the running fiber would unmap the stack in use; the converted one has no mapping
    // and is freed by convertFiberToThread. A suspended fiber may be deleted, but destructors of
    // objects on its stack do not run.
    if (fiber == t_current || fiber->converted) {
        logLine("platform::deleteFiber", "cannot delete the running or the converted fiber");
        return false;
    }
#ifdef PLATFORM_FIBER_ASAN
    // A fiber suspended mid-call leaves poisoned redzones on its stack; clear
    // them, or the next mapping at this address inherits them.
    __asan_unpoison_memory_region(fiber->stackBottom, fiber->stackSize);
#endif
    munmap(fiber->mapping, fiber->mappingSize);
    delete fiber;
    return true;
}

Fiber* currentFiber() { return t_current; }

void* fiberData() { return t_current ? t_current->data : nullptr; }

}  // namespace platform
