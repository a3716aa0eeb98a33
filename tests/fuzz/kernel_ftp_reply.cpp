// FTP server replies from outside bytes: replies taken one after another,
// passive-mode ports read from each last line.
#include "FuzzQuiet.h"
#include "kernel/FtpClient.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    std::string pending(reinterpret_cast<const char*>(data), size);
    int code = 0;
    std::string line;
    while (vexel::kernel::FtpClient::takeReply(pending, &code, &line) == 1) {
        uint16_t port = 0;
        vexel::kernel::FtpClient::parsePassivePort(line, &port);
    }
    return 0;
}
