#include "tools/ferro-launcher/ClientFolder.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace launcher {

namespace fs = std::filesystem;

bool writeClientConfiguration(const fs::path& local, std::string* error) {
    const fs::path file = local / "coreconfig.xml";
    // The client only asks whether "MsgBuf" is there; without it the queue
    // stays small and the client says so in an Error line.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "<?xml version=\"1.0\"?>\r\n"
           "<config>\r\n"
           "    <integer name=\"MsgBuf\" value=\"1\"/>\r\n"
           "</config>\r\n";
    out.close();
    if (!out) {
        *error = file.string() + " cannot be written";
        return false;
    }
    return true;
}

bool enterClientFolder(const fs::path& local, std::string* error) {
    std::error_code failed;
    fs::current_path(local, failed);
    if (failed) {
        *error = "cannot work in " + local.string() + ": " + failed.message();
        return false;
    }
    return true;
}

std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code failed;
    const fs::path absolute = fs::absolute(path, failed);
    return failed ? path : absolute.lexically_normal().string();
}

void chooseSilentSound() {
    // The last argument 0 keeps an output the caller set.
    setenv("ALSOFT_DRIVERS", "null", 0);
}

}  // namespace launcher
