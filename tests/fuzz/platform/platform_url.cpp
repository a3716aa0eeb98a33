// URLs from outside (the Location header of a redirect, configuration): any
// text cracks or is refused, and what cracks holds together: written back
// from its parts it cracks to the same parts.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    platform::UrlParts parts;
    if (!platform::crackUrl(text, &parts)) return 0;
    if (parts.host.empty() || parts.path.empty() || parts.path[0] != '/') std::abort();
    if (parts.port == 0 && parts.scheme != platform::UrlScheme::Unknown && parts.scheme != platform::UrlScheme::File)
        std::abort();
    if (!parts.extraInfo.empty() && parts.extraInfo[0] != '?' && parts.extraInfo[0] != '#') std::abort();

    std::string again = parts.schemeText + "://";
    if (!parts.userName.empty() || !parts.password.empty()) {
        again += parts.userName;
        if (!parts.password.empty()) again += ":" + parts.password;
        again += "@";
    }
    const bool bracketed = parts.host.find(':') != std::string::npos;
    again += bracketed ? "[" + parts.host + "]" : parts.host;
    if (parts.port != 0) again += ":" + std::to_string(parts.port);
    again += parts.path + parts.extraInfo;
    platform::UrlParts second;
    if (!platform::crackUrl(again, &second)) std::abort();
    if (second.scheme != parts.scheme || second.host != parts.host || second.port != parts.port ||
        second.path != parts.path || second.extraInfo != parts.extraInfo)
        std::abort();
    return 0;
}
