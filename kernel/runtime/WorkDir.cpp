/*
 * Keeps the first answer to the platform's current directory, with "." in place of an empty one.
 */
#include "kernel/runtime/WorkDir.h"

#include "platform/HostFiles.h"

namespace vexel::kernel {

const std::string& workDir() {
    static const std::string dir = [] {
        std::string path = platform::currentDirectory();
        return path.empty() ? std::string(".") : path;
    }();
    return dir;
}

}  // namespace vexel::kernel
