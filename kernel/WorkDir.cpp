/*
 * Takes the process's current directory on the first call and keeps it, so a later directory
 * change does not move paths built from it.
 */
#include "kernel/WorkDir.h"

#include <filesystem>
#include <system_error>

namespace vexel::kernel {

const std::string& workDir() {
    static const std::string dir = [] {
        std::error_code ec;
        std::string path = std::filesystem::current_path(ec).string();
        if (ec || path.empty()) path = ".";
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }();
    return dir;
}

}  // namespace vexel::kernel
