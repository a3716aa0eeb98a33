// The FTP target of the crash reporter's setting ("SEHFtp"): user ":"
// password "@" server ["/" folder] [":" port]. Any text parses or is
// refused; what parses is taken from the text, with a port of 1..65535.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "kernel/crash/Dump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string value(reinterpret_cast<const char*>(data), size);
    vexel::kernel::FtpTarget target;
    if (!vexel::kernel::parseFtpTarget(value, &target)) return 0;
    // Every part comes from the text: none can be longer than it.
    if (target.user.size() + target.password.size() + target.server.size() + target.folder.size() > size)
        std::abort();
    if (target.port == 0) std::abort();
    return 0;
}
