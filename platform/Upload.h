#pragma once
// File uploads to an FTP server (for crash reports): one login, an optional
// folder (made when missing), then each file in binary mode. TLS (explicit
// AUTH TLS, control and data channels protected) is used whenever the server
// takes it; plain FTP only when the caller allows it, and the result says
// which one was used. The server's certificate is verified (system store or
// the given file). The password is never logged or kept after the call.
// Every wait (connect, each reply, a stalled transfer) ends after the
// time-out. Blocking; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct FtpUploadFile {
    std::string hostPath;    // the file to send
    std::string remoteName;  // its name on the server (no folders)
};

struct FtpUploadRequest {
    std::string server;  // host name or dotted address
    uint16_t port = 21;
    std::string user;
    std::string password;
    std::string folder;  // relative to the login folder; "" = the login folder
    std::vector<FtpUploadFile> files;
    bool allowPlain = true;       // false: a server without AUTH TLS gets nothing
    uint32_t timeoutMs = 120000;  // connect, each reply, and a transfer without progress
    std::string caFile;           // certificates to trust; "" = the system store
};

enum class FtpUploadStatus {
    Done,          // logged in (and into the folder); see the per-file errors
    NoRoute,       // no network route to the server: nothing was tried
    ConnectFailed, // no connection, no login, no TLS when it was required, or a time-out
    FolderFailed,  // the folder could neither be entered nor made
};

struct FtpUploadResult {
    FtpUploadStatus status = FtpUploadStatus::ConnectFailed;
    bool tls = false;  // the session ran over TLS
    // One entry per file, in order: 0 when stored, else the transfer's error
    // number (nonzero, stable for a kind of failure).
    std::vector<int> fileErrors;
    std::string error;  // what failed, for the log; never holds the password
};

FtpUploadResult ftpUpload(const FtpUploadRequest& request);

// True when the routing table has a route to the address (host order);
// loopback addresses always have one. The table is "/proc/net/route" unless a
// test named another file ("" restores it).
bool hasRouteTo(uint32_t address);
// True when the server's name resolves to an address with a route, or (a name
// that does not resolve) when any route leaves this machine.
bool hasNetworkRoute(const std::string& server);
void setRouteTableForTesting(const std::string& path);

}  // namespace platform
