/*
 * Cuts an absolute URL into its parts in one pass from left to right, with no state kept between
 * calls. The scheme is taken first, then the authority is separated from the path and query, and
 * only then are credentials, host and port looked for inside the authority. The parts gather in a
 * local record that is moved to the caller's at the end, so a refused URL leaves the caller's
 * record untouched.
 */
#include "platform/Url.h"

#include <cctype>

namespace platform {

namespace {

constexpr size_t kMaxUrlLength = 8191;

UrlScheme schemeOf(const std::string& text) {
    if (text == "http") return UrlScheme::Http;
    if (text == "https") return UrlScheme::Https;
    if (text == "ftp") return UrlScheme::Ftp;
    if (text == "file") return UrlScheme::File;
    return UrlScheme::Unknown;
}

uint16_t defaultPort(UrlScheme scheme) {
    switch (scheme) {
        case UrlScheme::Http: return 80;
        case UrlScheme::Https: return 443;
        case UrlScheme::Ftp: return 21;
        // An unknown scheme is not an error: without a written port the URL is still accepted,
        // with port 0.
        default: return 0;
    }
}

}  // namespace

bool crackUrl(std::string_view url, UrlParts* parts) {
    if (!parts || url.empty() || url.size() > kMaxUrlLength) return false;
    // The bytes are read as unsigned so that those from 0x80 up pass; as negative chars they would
    // count as control bytes.
    for (unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F) return false;
    }
    size_t sep = url.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    UrlParts out;
    for (size_t i = 0; i < sep; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
        out.schemeText += static_cast<char>(std::tolower(c));
    }
    out.scheme = schemeOf(out.schemeText);

    std::string_view rest = url.substr(sep + 3);
    // Ending the authority here keeps an '@' or ':' in the path or query from being read as
    // credentials or a port.
    size_t authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);

    // The last '@' ends the credentials and the first ':' splits them, so "u:p:q@r@h" gives user
    // "u", password "p:q@r" and host "h".
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        std::string_view user = authority.substr(0, at);
        size_t colon = user.find(':');
        out.userName = std::string(user.substr(0, colon));
        if (colon != std::string_view::npos) out.password = std::string(user.substr(colon + 1));
        authority = authority.substr(at + 1);
    }
    std::string_view hostPart = authority;
    std::string_view portPart;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        hostPart = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            portPart = after.substr(1);
            hasPort = true;
        }
    } else {
        // With "a:b:80" the host part becomes "a:b", which the colon check below refuses.
        size_t colon = authority.rfind(':');
        if (colon != std::string_view::npos) {
            hostPart = authority.substr(0, colon);
            portPart = authority.substr(colon + 1);
            hasPort = true;
        }
    }
    // A host that still holds a bracket, or a colon outside brackets, could
    // be read as another host and port by the next parser it reaches (a
    // redirect's Location is followed this way): refused.
    if (hostPart.empty() || hostPart.find_first_of("[]") != std::string_view::npos) return false;
    if (authority.front() != '[' && hostPart.find(':') != std::string_view::npos) return false;
    out.host = std::string(hostPart);
    out.port = defaultPort(out.scheme);
    if (hasPort) {
        // Five digits reach at most 99999, so the sum cannot overflow before the range check.
        // Leading zeros count: "00080" is 80, "000080" is refused.
        if (portPart.empty() || portPart.size() > 5) return false;
        uint32_t port = 0;
        for (char c : portPart) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<uint32_t>(c - '0');
        }
        if (port == 0 || port > 65535) return false;
        out.port = static_cast<uint16_t>(port);
    }

    // "/a?b#c" gives path "/a" and extra "?b#c"; a tail of "?b" leaves the path empty, hence the
    // "/" below.
    size_t extra = tail.find_first_of("?#");
    out.path = std::string(tail.substr(0, extra));
    if (out.path.empty()) out.path = "/";
    if (extra != std::string_view::npos) out.extraInfo = std::string(tail.substr(extra));
    *parts = std::move(out);
    return true;
}

}  // namespace platform
