#include "kernel/runtime/Lock.h"

#include "platform/Sync.h"

namespace vexel::kernel {

// The spin count of 10000 the engine asks for is not modelled by the
// platform's critical section; waiting threads block instead.
LockCS::LockCS() : section_(std::make_unique<platform::CriticalSection>()) {}

LockCS::~LockCS() = default;

void LockCS::lock() { section_->enter(); }

void LockCS::unlock() { section_->leave(); }

bool LockCS::tryLock() { return section_->tryEnter(); }

}  // namespace vexel::kernel
