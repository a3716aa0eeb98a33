// A download site that answers as it likes: the exchange after the header
// parser (answers whose header comes over several receives, redirect
// chains, ranged answers that disagree with their Content-Range or
// Content-Length, bodies longer or shorter than announced, answers to
// requests never asked) played by a hostile server on a loopback listener.
//
// The input: byte 0 chooses the request, bytes 1-2 a range or a size; the
// rest is the server's script, its answers separated by "#answer" lines,
// sent one per request in the order the requests arrive, on whatever
// connection asked. A "#cut" line inside an answer makes the bytes before
// and after it separate sends. "{site}" stands for this server's own
// "http://127.0.0.1:<port>", so a redirect can come back to it; a Location
// naming a host by name is sent as the same site, so no input waits on a
// name lookup. The last answer's connection closes after it, as does any
// connection that asks once the script is spent.
//
// Request kinds (byte 0 & 7): 0 the whole download (HEAD for size and
// time, then ranged GETs on one or two threads), 1 the whole download with
// the size known from the list (no HEAD), 2 a plain GET, 3 a HEAD, 4 a GET
// from a range start, 5 a GET of a closed range, 6 and 7 the same two with
// an alternative path for unexpected answers. Nothing must crash, and a
// download that succeeded leaves its file and no temporary one.
#include "tests/fuzz/FuzzQuiet.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/HostFiles.h"
#include "platform/Socket.h"
#include "platform/Url.h"
#include "vfs/RemoteFiles.h"
#include "vfs/http/ConnectionPool.h"
#include "vfs/http/HttpDownload.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr std::string_view kAnswerLine = "\n#answer\n";
constexpr std::string_view kCutLine = "\n#cut\n";

// The listener lives as long as the process, so "{site}" names one port
// whatever the input; a folder of its own holds the downloads.
struct Site {
    platform::SocketHandle listener = platform::socketTcp();
    uint16_t port = 0;
    std::string root = platform::tempFolder() + "fuzz-http-exchange-" + std::to_string(std::random_device()());
    Site() {
        if (!platform::socketBind(listener, kLoopback, 0) || !platform::socketListen(listener, 16) ||
            !platform::socketLocalAddress(listener, nullptr, &port))
            std::abort();
        std::filesystem::create_directories(root);
        // Short waits: a server that stops answering costs an input a few
        // tens of milliseconds, not the seconds a real site is given.
        ConnectionPool::Settings pool;
        pool.receiveTimeoutMs = 20;
        pool.connectAttempts = 1;
        pool.connectTimeoutMs = 200;
        ConnectionPool::instance().setSettings(pool);
        HttpDownloadSettings s;
        s.receiveRetries = 2;
        s.receiveRetryMs = 0;
        s.headerWaitMs = 100;
        s.rangeAttempts = 2;
        s.headAttempts = 1;
        s.retrySleepMs = 0;
        s.maxRedirects = 4;
        s.maxRangeRestarts = 1;
        setHttpDownloadSettings(s);
    }
    ~Site() {
        platform::socketClose(listener);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

// Every "{site}" replaced, and every Location whose host is not a dotted
// address pointed at the site.
std::string resolved(std::string text, const std::string& site) {
    for (size_t at; (at = text.find("{site}")) != std::string::npos;) text.replace(at, 6, site);
    for (size_t line = 0; line < text.size();) {
        size_t end = text.find('\n', line);
        if (end == std::string::npos) end = text.size();
        constexpr std::string_view kLocation = "Location:";
        if (text.compare(line, kLocation.size(), kLocation) == 0) {
            size_t value = line + kLocation.size();
            while (value < end && text[value] == ' ') ++value;
            platform::UrlParts parts;
            uint32_t address = 0;
            const std::string url = text.substr(value, end - value);
            if (platform::crackUrl(url, &parts) && !platform::parseIPv4(parts.host.c_str(), &address)) {
                const std::string moved = site + parts.path + parts.extraInfo + (url.back() == '\r' ? "\r" : "");
                text.replace(value, end - value, moved);
                end = value + moved.size();
            }
        }
        line = end + 1;
    }
    return text;
}

// The server: answers each complete request head with the next answer.
class Server {
public:
    Server(const Site& site, std::vector<std::string> answers) : site_(site), answers_(std::move(answers)) {
        thread_ = std::thread([this] { run(); });
    }
    ~Server() {
        stop_ = true;
        thread_.join();
        for (const Peer& peer : peers_) platform::socketClose(peer.socket);
    }

private:
    struct Peer {
        platform::SocketHandle socket;
        std::string request;
    };

    void run() {
        while (!stop_) {
            std::vector<platform::SocketPollEntry> entries{{site_.listener, platform::kPollRead, 0}};
            for (const Peer& peer : peers_) entries.push_back({peer.socket, platform::kPollRead, 0});
            if (platform::socketPollMany(entries.data(), entries.size(), 5) <= 0) continue;
            if (entries[0].ready != 0) {
                const platform::SocketHandle accepted = platform::socketAccept(site_.listener);
                if (accepted != platform::kInvalidSocket) {
                    platform::socketSetNoDelay(accepted, true);
                    peers_.push_back({accepted, {}});
                }
            }
            std::vector<Peer> kept;
            for (size_t i = 0; i + 1 < entries.size(); ++i) {
                Peer& peer = peers_[i];
                if (entries[i + 1].ready == 0 || serve(peer)) {
                    kept.push_back(std::move(peer));
                } else {
                    platform::socketClose(peer.socket);
                }
            }
            // Peers accepted above were not polled yet: they follow.
            for (size_t i = entries.size() - 1; i < peers_.size(); ++i) kept.push_back(std::move(peers_[i]));
            peers_ = std::move(kept);
        }
    }

    // Reads what the peer sent and answers every whole request in it; false
    // when the connection is to close.
    bool serve(Peer& peer) {
        char buffer[4096];
        const int64_t got = platform::socketReceive(peer.socket, buffer, sizeof buffer, true);
        if (got == 0) return false;
        if (got < 0) return platform::socketLastError() == platform::kSocketWouldBlock;
        peer.request.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = peer.request.find("\r\n\r\n")) != std::string::npos;) {
            peer.request.erase(0, end + 4);
            if (next_ >= answers_.size()) return false;
            const std::string& answer = answers_[next_++];
            for (size_t from = 0; from <= answer.size();) {
                size_t cut = answer.find(kCutLine, from);
                if (cut == std::string::npos) cut = answer.size();
                const platform::ConstBuffer piece{answer.data() + from, cut - from};
                if (piece.size > 0 && platform::socketSendAll(peer.socket, &piece, 1, 1000) != platform::kSocketOk)
                    return false;
                from = cut + kCutLine.size();
            }
            if (next_ == answers_.size()) return false;
        }
        return true;
    }

    const Site& site_;
    std::vector<std::string> answers_;
    size_t next_ = 0;
    std::vector<Peer> peers_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const Site site;
    if (size < 3) return 0;
    const std::string siteUrl = site.url();
    std::vector<std::string> answers;
    const std::string script(reinterpret_cast<const char*>(data) + 3, size - 3);
    for (size_t from = 0; from <= script.size();) {
        size_t end = script.find(kAnswerLine, from);
        if (end == std::string::npos) end = script.size();
        answers.push_back(resolved(script.substr(from, end - from), siteUrl));
        from = end + kAnswerLine.size();
    }
    const uint32_t kind = data[0] & 7;
    const uint32_t first = data[1], second = data[2];
    const std::string local = site.root + "/get/file.bin";
    const std::string alternative = site.root + "/other.bin";
    const std::string remote = "/files/file.bin";
    bool done = false;
    {
        Server server(site, std::move(answers));
        if (kind <= 1) {
            addDownloadSite(siteUrl.c_str());
            setThreadsPerSite((data[0] & 8) ? 2 : 1);
            RemoteFileStamp stamp{};
            stamp.size = first | second << 8;
            stamp.timeLow = 784111777u;
            done = HttpDownloadFile(remote.c_str(), local.c_str(), kind == 1 ? &stamp : nullptr);
        } else {
            const std::string url = siteUrl + remote;
            DOWNLOADFILEINFO info{};
            info.cbSize = sizeof info;
            info.lpszFileURL = url.c_str();
            info.lpszFileSavePath = local.c_str();
            info.savePathCapacity = static_cast<uint32_t>(local.size() + 1);
            info.lpszAltSavePath = alternative.c_str();
            if (kind == 3) info.flags = kDownloadHead;
            if (kind >= 4) info.flags = kDownloadRangeStart;
            if (kind == 5 || kind == 7) info.flags |= kDownloadRangeEnd;
            if (kind >= 6) info.flags |= kDownloadAltPath | kDownloadDeleteOnFail;
            info.rangeStart = first;
            info.rangeEnd = first + second;
            std::filesystem::create_directories(site.root + "/get");
            HTTPDownloadFile(&info);
        }
    }
    ConnectionPool::instance().shutdown();
    addDownloadSite("");
    if (done && (!platform::fileExists(local) || platform::fileExists(local + ".temp"))) std::abort();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(site.root, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
    return 0;
}
