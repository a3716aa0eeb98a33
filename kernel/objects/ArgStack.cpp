/*
 * Logs one error line with the requested depth and entry count, leaving the stack unchanged.
 */
#include "kernel/objects/ArgStack.h"

#include "kernel/runtime/Logger.h"

namespace vexel::kernel::arg_stack_detail {

void reportDepth(size_t depth, size_t size) {
    logError("[expStackGet] depth %zu beyond the %zu entries of the stack.\r\n", depth, size);
}

}  // namespace vexel::kernel::arg_stack_detail
