/*
 * Uploads files to an FTP server over a control connection, with a separate passive data
 * connection for each file. A session starts with connect, which logs in and selects binary
 * transfer; the folder and upload calls then work on that connection until quit. Commands and
 * replies alternate strictly, and received bytes collect in a shared buffer from which whole
 * replies are cut. A reply left unread would be taken as the answer to the next command.
 */
#include "kernel/FtpClient.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/HostFiles.h"
#include "platform/Socket.h"

namespace vexel::kernel {

namespace {

constexpr size_t kMaxReplyBytes = 65536;
constexpr size_t kBlockBytes = 16384;

// Command arguments go on one line: a CR or LF would start a new command.
bool safeArgument(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n') return false;
    return true;
}

bool sendAll(int socket, const void* data, size_t size, uint32_t timeoutMs) {
    platform::ConstBuffer piece{data, size};
    // A timeout of 0 is passed on as -1, not as a wait of zero length.
    return platform::socketSendAll(socket, &piece, 1, timeoutMs ? static_cast<int64_t>(timeoutMs) : -1) ==
           platform::kSocketOk;
}

}  // namespace

FtpClient::~FtpClient() { quit(); }

bool FtpClient::connect(const char* server, uint16_t port, const char* user, const char* password) {
    // Ends any earlier session first, so that its socket and buffered bytes do not carry over.
    quit();
    if (!server || !user || !password || !safeArgument(user) || !safeArgument(password)) return false;
    uint32_t address = 0;
    if (!platform::parseIPv4(server, &address) && !platform::resolveIPv4(server, &address)) return false;
    control_ = platform::socketTcp();
    if (control_ == platform::kInvalidSocket) return false;
    platform::socketSetReceiveTimeout(control_, timeoutMs_);
    platform::socketSetSendTimeout(control_, timeoutMs_);
    // Kept for the data connections, which go to this same address.
    serverAddress_ = address;
    int code = 0;
    // The server speaks first: its 220 greeting must be read before USER is sent, or it would pass
    // for the answer to USER.
    if (platform::socketConnect(control_, address, port) != platform::kSocketOk || !readReply(&code) || code != 220) {
        quit();
        return false;
    }
    if (!command(std::string("USER ") + user, &code)) {
        quit();
        return false;
    }
    // 331 asks for a password. A server that answers USER with 230 has already logged the user in,
    // and PASS is skipped.
    if (code == 331 && !command(std::string("PASS ") + password, &code)) {
        quit();
        return false;
    }
    if (code != 230 || !command("TYPE I", &code) || code != 200) {
        quit();
        return false;
    }
    return true;
}

bool FtpClient::changeDirectory(const char* folder) {
    int code = 0;
    // A true result from command only means that a reply arrived; the code decides whether the
    // server accepted.
    return folder && safeArgument(folder) && command(std::string("CWD ") + folder, &code) && code / 100 == 2;
}

bool FtpClient::makeDirectory(const char* folder) {
    int code = 0;
    return folder && safeArgument(folder) && command(std::string("MKD ") + folder, &code) && code == 257;
}

bool FtpClient::putFile(const char* hostPath, const char* remoteName) {
    if (control_ < 0 || !hostPath || !remoteName || !*remoteName || !safeArgument(remoteName)) return false;
    auto file = platform::HostFile::open(hostPath, platform::kFileRead, platform::Disposition::OpenExisting);
    if (!file) return false;
    // The data connection must exist before STOR, since the server starts the transfer on it.
    const int data = openPassiveData();
    if (data < 0) return false;
    int code = 0;
    if (!command(std::string("STOR ") + remoteName, &code) || (code != 125 && code != 150)) {
        platform::socketClose(data);
        return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> block(new char[kBlockBytes]);
    for (;;) {
        const size_t got = file->read(block.get(), kBlockBytes);
        // An empty file leaves here at once and still goes through the closing steps below.
        if (got == 0) break;
        if (!sendAll(data, block.get(), got, timeoutMs_)) {
            ok = false;
            break;
        }
    }
    // The end of the data connection is the end of the file.
    platform::socketShutdown(data, platform::ShutdownHow::Send);
    platform::socketClose(data);
    // The server sends a second reply once the transfer ends. It is read even after a failed send,
    // to keep later commands matched with their own replies.
    if (!readReply(&code) || code / 100 != 2) ok = false;
    return ok;
}

void FtpClient::quit() {
    // Makes repeated calls harmless, including the one from the destructor.
    if (control_ < 0) return;
    int code = 0;
    command("QUIT", &code);
    platform::socketClose(control_);
    control_ = -1;
    pending_.clear();
}

bool FtpClient::command(const std::string& line, int* code) {
    if (control_ < 0) return false;
    const std::string wire = line + "\r\n";
    if (!sendAll(control_, wire.data(), wire.size(), timeoutMs_)) return false;
    return readReply(code);
}

// Cuts one complete reply off the front of pending: 1 when taken, 0 when more bytes are needed, -1
// when malformed or too long. A reply opening with "230-" runs on until a line starting with "230
// ", and that last line is what lastLine receives.
int FtpClient::takeReply(std::string& pending, int* code, std::string* lastLine) {
    auto numbered = [](const std::string& line) {
        // Exactly three digits, then a space or hyphen; a line starting with four digits fails
        // because the first non-digit is at 4.
        return line.size() >= 4 && line.find_first_not_of("0123456789") == 3 && (line[3] == ' ' || line[3] == '-');
    };
    size_t pos = 0;
    std::string first;
    for (;;) {
        const size_t end = pending.find("\r\n", pos);
        // Pending is left whole here, so the next call parses the reply again from its start.
        if (end == std::string::npos) return pending.size() > kMaxReplyBytes ? -1 : 0;
        const std::string line = pending.substr(pos, end - pos);
        pos = end + 2;
        if (first.empty()) {
            if (!numbered(line)) return -1;
            first = line.substr(0, 3);
            if (line[3] == '-') continue;
        } else if (!(numbered(line) && line.compare(0, 3, first) == 0 && line[3] == ' ')) {
            if (pos > kMaxReplyBytes) return -1;
            continue;
        }
        *code = std::atoi(first.c_str());
        if (lastLine) *lastLine = line;
        // Bytes after this reply stay for the next call.
        pending.erase(0, pos);
        return 1;
    }
}

// Uses only the last two of the six numbers: 195,80 gives 195 * 256 + 80 = 50000. Port 0 is
// refused.
bool FtpClient::parsePassivePort(const std::string& line, uint16_t* port) {
    const size_t open = line.find('(');
    unsigned v[6] = {};
    if (open == std::string::npos ||
        std::sscanf(line.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6 ||
        v[4] > 255 || v[5] > 255 || (v[4] == 0 && v[5] == 0))
        return false;
    *port = static_cast<uint16_t>(v[4] * 256 + v[5]);
    return true;
}

bool FtpClient::readReply(int* code) {
    for (;;) {
        // Tried before receiving, because an earlier receive may already have brought the whole
        // reply.
        const int taken = takeReply(pending_, code, &lastText_);
        if (taken < 0) return false;
        if (taken > 0) {
            lastReply_ = *code;
            return true;
        }
        char buffer[1024];
        const int64_t got = platform::socketReceive(control_, buffer, sizeof buffer);
        if (got <= 0) return false;
        pending_.append(buffer, static_cast<size_t>(got));
    }
}

// Returns a connected socket that the caller must close, or -1.
int FtpClient::openPassiveData() {
    int code = 0;
    if (!command("PASV", &code) || code != 227) return -1;
    uint16_t port = 0;
    if (!parsePassivePort(lastText_, &port)) return -1;
    const int data = platform::socketTcp();
    if (data == platform::kInvalidSocket) return -1;
    platform::socketSetReceiveTimeout(data, timeoutMs_);
    platform::socketSetSendTimeout(data, timeoutMs_);
    if (platform::socketConnect(data, serverAddress_, port) != platform::kSocketOk) {
        platform::socketClose(data);
        return -1;
    }
    return data;
}

}  // namespace vexel::kernel
