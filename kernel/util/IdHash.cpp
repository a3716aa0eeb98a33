/*
 * Hands IdHash the tables inside the process's hash key, drawing that key if nothing has yet.
 */
#include "kernel/util/IdHash.h"

#include "kernel/util/HashKey.h"

namespace vexel::kernel {

const uint64_t (*idHashTables())[256] { return processHashKey().idTables; }

}  // namespace vexel::kernel
