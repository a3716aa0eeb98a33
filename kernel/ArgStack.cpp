/*
 * Keeps the argument stack in one vector whose last element is the top.
 */
#include "kernel/ArgStack.h"

#include <vector>

#include "kernel/Logger.h"

namespace vexel::kernel {

namespace {

std::vector<void*>& stack() {
    static std::vector<void*> entries;
    return entries;
}

}  // namespace

void expStackPush(void* address) { stack().push_back(address); }

void expStackPop(size_t count) {
    auto& entries = stack();
    // Without the clamp the unsigned subtraction below would wrap to a huge size.
    if (count > entries.size()) count = entries.size();
    entries.resize(entries.size() - count);
}

void* expStackGet(size_t depth) {
    auto& entries = stack();
    if (depth >= entries.size()) {
        logError("[expStackGet] depth %zu beyond the %zu entries of the stack.\r\n", depth, entries.size());
        return nullptr;
    }
    // With three entries, depth 0 reads index 2 and depth 2 reads index 0.
    return entries[entries.size() - 1 - depth];
}

size_t expStackSize() { return stack().size(); }

}  // namespace vexel::kernel
