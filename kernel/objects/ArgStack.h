#pragma once
// The script argument stack: one process-wide stack of untyped value
// addresses through which script calls, native functions, commands and
// attribute accessors hand values over. During a call depth 0 is the result
// slot and depth i the i-th parameter. The stack never owns the values.
// Main thread only; every user leaves it balanced.
//
// The operations are inline: every script call, command and attribute access
// goes through them several times, and out of line they cost as much as the
// work of a small command.
#include <cstddef>
#include <vector>

namespace vexel::kernel {

namespace arg_stack_detail {
// Constant-initialised (an empty vector), so usable from any static
// initialiser.
inline std::vector<void*> entries;
// Logs the refused look-up (kept out of line with the logger).
void reportDepth(size_t depth, size_t size);
}  // namespace arg_stack_detail

inline void expStackPush(void* address) { arg_stack_detail::entries.push_back(address); }
// Removes up to count entries; stops quietly at the bottom.
inline void expStackPop(size_t count) {
    auto& entries = arg_stack_detail::entries;
    if (count > entries.size()) count = entries.size();
    entries.resize(entries.size() - count);
}
// The address depth entries below the top (0 = top). A depth at or beyond
// the number of entries logs an Error line and yields null: callers check.
inline void* expStackGet(size_t depth) {
    const auto& entries = arg_stack_detail::entries;
    if (depth >= entries.size()) {
        arg_stack_detail::reportDepth(depth, entries.size());
        return nullptr;
    }
    return entries[entries.size() - 1 - depth];
}
inline size_t expStackSize() { return arg_stack_detail::entries.size(); }

}  // namespace vexel::kernel
