// Server addresses from outside text (configuration, server lists): the
// dotted reader with its port, and the platform's IPv4 reader. An accepted
// dotted address holds exactly the numbers written in the text, never one
// that wrapped into range. Text with letters is resolved by name, so only
// "localhost" (answered from the hosts file, never the network) goes that
// way here.
#include "tests/fuzz/FuzzQuiet.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "netio/NetTCP.h"
#include "platform/Socket.h"

namespace {

bool hasLetter(const std::string& text) {
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    return false;
}

// The first n runs of digits, each as a number (leading zeros dropped); a
// run of more than 9 significant digits gives -1.
std::vector<long long> digitRuns(const std::string& text, size_t n) {
    std::vector<long long> runs;
    for (size_t i = 0; i < text.size() && runs.size() < n;) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            ++i;
            continue;
        }
        while (i < text.size() && text[i] == '0' && i + 1 < text.size() &&
               std::isdigit(static_cast<unsigned char>(text[i + 1])))
            ++i;
        size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        runs.push_back(end - i > 9 ? -1 : std::stoll(text.substr(i, end - i)));
        i = end;
    }
    return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // The readers take C strings: stop at the first NUL as they would.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::char_traits<char>::length(text.c_str()));

    uint32_t address = 0;
    (void)platform::parseIPv4(text.c_str(), &address);

    if (hasLetter(text)) {
        const size_t colon = text.find(':');
        if (colon == std::string::npos || text.compare(0, colon, "localhost") != 0) return 0;
    }
    uint16_t port = 0;
    address = 0;
    if (!vexel::netio::NetTCP::parseAddress(text.c_str(), &address, &port) || hasLetter(text)) return 0;
    const std::vector<long long> runs = digitRuns(text, 5);
    if (runs.size() != 5) std::abort();
    const long long expected[5] = {address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF,
                                   port};
    for (size_t i = 0; i < 5; ++i)
        if (runs[i] != expected[i]) std::abort();
    return 0;
}
