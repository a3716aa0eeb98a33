#pragma once
// URL cracking in the shape of the classic crack call: scheme, host, port,
// user name, password, path and extra information (query and fragment).
// Pure text work; nothing is resolved or fetched.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

enum class UrlScheme { Unknown, Http, Https, Ftp, File };

struct UrlParts {
    UrlScheme scheme = UrlScheme::Unknown;
    std::string schemeText;  // as written, lower-cased ("http")
    std::string host;        // without brackets or port
    uint16_t port = 0;       // the given port, else the scheme's default (80, 443, 21; 0 otherwise)
    std::string userName;
    std::string password;
    std::string path;        // from the first "/" after the host, "/" when absent
    std::string extraInfo;   // "?query" and/or "#fragment" as written, "" when absent
};

// Splits an absolute URL "scheme://[user[:password]@]host[:port][/path][?query][#fragment]".
// False (parts unspecified) for a missing "://", an empty host, a host with a
// bracket in it or a colon outside "[...]", a port that is not 1..65535 digits,
// control bytes or blanks anywhere, or a text over 8191 bytes.
bool crackUrl(std::string_view url, UrlParts* parts);

}  // namespace platform
