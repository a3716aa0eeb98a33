#pragma once
// The process working directory as the kernel sees it: captured once, on
// first use, so that later changes of the process directory do not move the
// log or the configuration file.
#include <string>

namespace vexel::kernel {

// The working directory recorded at first call (no trailing '/'). Thread-safe.
const std::string& workDir();

}  // namespace vexel::kernel
