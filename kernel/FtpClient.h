#pragma once
// A small FTP client for uploading crash reports: log in, change or make a
// folder, store files in binary (image) mode over passive data connections.
// The data connection always goes to the control connection's server: the
// address inside a passive reply is ignored, so a server cannot point the
// upload elsewhere. Passwords are never logged.
// One object per connection, used from one thread.
#include <cstdint>
#include <string>

namespace vexel::kernel {

class FtpClient {
public:
    FtpClient() = default;
    ~FtpClient();
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    // Send and receive time-out of every socket, in ms (0 = none).
    void setTimeoutMs(uint32_t ms) { timeoutMs_ = ms; }
    // Connects (host name or dotted address) and logs in; binary mode.
    bool connect(const char* server, uint16_t port, const char* user, const char* password);
    bool changeDirectory(const char* folder);
    bool makeDirectory(const char* folder);
    // Stores the host file under the name in the current folder.
    bool putFile(const char* hostPath, const char* remoteName);
    // Says goodbye and closes; also done by the destructor.
    void quit();

    // The last reply code (0 when none came).
    int lastReply() const { return lastReply_; }

    // Takes one whole reply ("ddd text", or lines from "ddd-" to "ddd text")
    // from the front of the received bytes: 1 when taken (code and its last
    // line set), 0 when more bytes are needed (nothing taken), -1 when the
    // bytes are no reply or a reply grows past 64 KiB.
    static int takeReply(std::string& pending, int* code, std::string* lastLine);
    // The port of a passive-mode reply "227 ... (h1,h2,h3,h4,p1,p2)".
    static bool parsePassivePort(const std::string& line, uint16_t* port);

private:
    bool command(const std::string& line, int* code);
    bool readReply(int* code);
    int openPassiveData();

    int control_ = -1;
    uint32_t serverAddress_ = 0;
    uint32_t timeoutMs_ = 0;
    int lastReply_ = 0;
    std::string lastText_;  // the last line of the last reply
    std::string pending_;  // received bytes not yet taken as reply lines
};

}  // namespace vexel::kernel
