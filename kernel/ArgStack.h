#pragma once
// The script argument stack: one process-wide stack of untyped value
// addresses through which script calls, native functions, commands and
// attribute accessors hand values over. During a call depth 0 is the result
// slot and depth i the i-th parameter. The stack never owns the values.
// Main thread only; every user leaves it balanced.
#include <cstddef>

namespace vexel::kernel {

void expStackPush(void* address);
// Removes up to count entries; stops quietly at the bottom.
void expStackPop(size_t count);
// The address depth entries below the top (0 = top). A depth at or beyond
// the number of entries logs an Error line and yields null: callers check.
void* expStackGet(size_t depth);
size_t expStackSize();

}  // namespace vexel::kernel
