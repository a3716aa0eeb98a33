#include "basic/media/HostPath.h"

#include <vector>

#include "vfs/KernelFiles.h"

namespace vexel::engine {

std::string mappedHostPath(const char* path) {
    const uint32_t needed = kernel::l3Kernel_MountedPathToReal(path, nullptr, 0);
    if (needed <= 1) return {};
    std::vector<char> host(needed + 1, '\0');
    // With a buffer the answer follows the size-query convention (0 once
    // written): the text itself tells.
    kernel::l3Kernel_MountedPathToReal(path, host.data(), static_cast<uint32_t>(host.size()));
    return host.data();
}

}  // namespace vexel::engine
