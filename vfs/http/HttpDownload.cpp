/*
 * Fetches files over HTTP/1.1 into host files, at two levels. HTTPDownloadFile makes one request
 * described by a DOWNLOADFILEINFO: ConnectServer sends it, follows redirects and reads the header,
 * then GetFile checks the status and writes the body. HttpDownloadFile builds on it: it learns
 * size and time from a stamp or a HEAD request, sizes a temporary file, lets several
 * DownloadThread calls fill separate byte ranges, and puts the result in place once each range has
 * arrived. Sockets come from the ConnectionPool, and a connection goes back for reuse only if its
 * answer was read exactly to the end. Settings, site list and speed counters are process-wide,
 * each behind its own lock.
 */
#include "vfs/http/HttpDownload.h"

#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/Url.h"
#include "vfs/http/ConnectionPool.h"

using vexel::kernel::loadCompressedFile;

namespace {

constexpr size_t kReceiveBlock = 1024 * 1024;
// Applies while the blank line that ends the header has not been found; until then the header
// counts as incomplete, not broken.
constexpr size_t kMaxHeaderBytes = 65536;
// Bounds the URL, the host and the target; the buffer for the request line in Request() is sized
// from it.
constexpr size_t kMaxTarget = 8191;
constexpr size_t kMaxSavePath = 259;
// The watching loop in HttpDownloadFile takes exit code 0 as success and other final codes as
// failure.
constexpr uint32_t kExitFailed = 0xFFFFFFFFu;
// How often a download waiting for its range threads looks for a stop request.
constexpr uint32_t kStopPollMs = 100;

std::mutex g_settingsLock;
HttpDownloadSettings g_settings;
std::mutex g_sitesLock;
std::vector<std::string> g_sites;
std::atomic<uint32_t> g_threadsPerSite{1};
std::mutex g_speedLock;
// Bytes written by range threads since the last speed query; countDownloadedBytes adds and
// getDownloadSpeed reads and clears, both under g_speedLock.
uint32_t g_bytesSinceQuery = 0;
uint32_t g_lastQueryTick = 0;
bool g_haveQueryTick = false;
// Held while folders are created, so parallel downloads in this process do not create the same
// path at once.
std::mutex g_folderLock;

// The format attribute lets the compiler check the arguments against the format string.
void debugf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugf(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 2047 characters and the terminating zero.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::debugOutput(text);
}

// Decimal digits only, fitting 32 bits.
bool parseU32(const std::string& text, uint32_t* value) {
    // 4294967295 has ten digits, so longer text is refused before the sum, and ten digits cannot
    // overflow the 64-bit value. Signs and blanks fail the digit test.
    if (text.empty() || text.size() > 10) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

}  // namespace

void setHttpDownloadSettings(const HttpDownloadSettings& settings) {
    // Each download copies the settings when it starts, so a change affects later downloads and
    // leaves running ones alone.
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_settings = settings;
}

HttpDownloadSettings httpDownloadSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_settings;
}

// Returns false and leaves *seconds alone when a field is missing or out of range. A value without
// a comma is read from its start.
bool parseHttpDate(const std::string& value, int64_t* seconds) {
    // Past the weekday and its comma: "06 Nov 1994 08:49:37 GMT".
    size_t comma = value.find(',');
    std::string rest = comma == std::string::npos ? value : value.substr(comma + 1);
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[16] = {0};
    if (std::sscanf(rest.c_str(), "%d %15s %d %d:%d:%d", &day, month, &year, &hour, &minute, &second) != 6)
        return false;
    // Second 60 is let through for leap seconds. Years before 1970 are refused, so the result does
    // not fall before the epoch.
    if (day < 1 || day > 31 || year < 1970 || year > 9999 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60)
        return false;
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov"};
    // The table holds eleven names; "Dec" matches none of them and keeps the 12 set here.
    int m = 12;
    for (int i = 0; i < 11; ++i) {
        if (std::strcmp(month, kMonths[i]) == 0) {
            m = i + 1;
            break;
        }
    }
    platform::CalendarTime t;
    t.year = year;
    t.month = m;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    *seconds = platform::utcToSeconds(t);
    return true;
}

// Returns the header's length including the blank line, 0 while the blank line is still to come,
// or -1 for a broken header. ConnectServer calls it again from the start of the text after each
// block, so the result is reset first.
int64_t parseHttpAnswerHeader(const char* text, size_t size, HttpAnswerHeader* header) {
    *header = HttpAnswerHeader();
    const char* end = nullptr;
    // Written as i + 3 < size because size - 3 would wrap for texts shorter than three bytes.
    for (size_t i = 0; i + 3 < size; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n') {
            end = text + i;
            break;
        }
    }
    if (!end) return size > kMaxHeaderBytes ? -1 : 0;
    size_t headerLength = static_cast<size_t>(end - text) + 4;
    // Status line: "HTTP/1.x NNN reason".
    const char* lineEnd = static_cast<const char*>(std::memchr(text, '\r', static_cast<size_t>(end - text) + 1));
    // The search above includes the '\r' at end, so lineEnd is found even when the status line is
    // the whole header.
    std::string statusLine(text, static_cast<size_t>(lineEnd - text));
    size_t blank = statusLine.find(' ');
    // The line needs a blank and three characters after it: "HTTP/1.1 200" has its blank at 8 and
    // a size of 12, just enough without a reason text.
    if (statusLine.compare(0, 5, "HTTP/") != 0 || blank == std::string::npos || statusLine.size() < blank + 4)
        return -1;
    std::string code = statusLine.substr(blank + 1, 3);
    if (!parseU32(code, &header->status) || header->status < 100 || header->status > 999) return -1;

    // Without header fields lineEnd equals end, so p starts beyond end and the loop does not run.
    const char* p = lineEnd + 2;
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p) + 1));
        const char* colon = static_cast<const char*>(std::memchr(p, ':', static_cast<size_t>(eol - p)));
        // A line without a colon is skipped instead of failing the whole answer.
        if (colon) {
            const std::string_view name(p, static_cast<size_t>(colon - p));
            std::string value = trim(std::string(colon + 1, static_cast<size_t>(eol - colon - 1)));
            if (platform::equalsIgnoreAsciiCase(name, "Content-Length")) {
                // An unreadable length makes the whole answer broken, since GetFile relies on it
                // to find the end of the body.
                if (!parseU32(value, &header->contentLength)) return -1;
                header->hasContentLength = true;
            } else if (platform::equalsIgnoreAsciiCase(name, "Content-Range")) {
                // "bytes first-last/total"
                unsigned long long a = 0, b = 0, t = 0;
                char unit[8] = {0};
                int used = 0;
                if (std::sscanf(value.c_str(), "%7s %llu-%llu/%llu%n", unit, &a, &b, &t, &used) == 4 &&
                    static_cast<size_t>(used) == value.size() && a <= b && b < t && t <= 0xFFFFFFFFull) {
                    header->hasContentRange = true;
                    header->rangeFirst = static_cast<uint32_t>(a);
                    header->rangeLast = static_cast<uint32_t>(b);
                    header->rangeTotal = static_cast<uint32_t>(t);
                } else {
                    return -1;
                }
            } else if (platform::equalsIgnoreAsciiCase(name, "Location")) {
                if (value.size() > kMaxTarget) return -1;
                header->hasLocation = true;
                header->location = value;
            } else if (platform::equalsIgnoreAsciiCase(name, "Last-Modified")) {
                // A bad date does not break the answer here; it leaves the time missing, which
                // ConnectServer refuses for status 200 and 206.
                header->hasLastModified = parseHttpDate(value, &header->lastModified);
            } else if (platform::equalsIgnoreAsciiCase(name, "Connection")) {
                std::string v;
                for (char c : value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                header->connectionClose = v == "close";
            }
        }
        p = eol + 2;
    }
    return static_cast<int64_t>(headerLength);
}

// ---------------------------------------------------------------------------

namespace {

// One download, living only inside HTTPDownloadFile.
class CHTTPDownloadFile {
public:
    // Keeps the caller's record by pointer: results and errors are written straight into it, so it
    // has to outlive this object.
    explicit CHTTPDownloadFile(DOWNLOADFILEINFO* info)
        : info_(info), settings_(httpDownloadSettings()), started_(platform::tickCount()) {
        std::memset(&progress_, 0, sizeof progress_);
        // Left uninitialised: only what a receive wrote is read, and zeroing
        // a megabyte for each file costs more than fetching a small one.
        receive_ = std::make_unique_for_overwrite<char[]>(kReceiveBlock);
        url_ = std::string(info->lpszFileURL).substr(0, kMaxTarget);
        info_->bytesReceived = 0;
        progress_.userData = info->userData;
    }
    ~CHTTPDownloadFile() { cleanup(); }

    bool ConnectServer();
    bool GetFile();

private:
    bool AnalyzeURL();
    bool Connect();
    bool Request();
    bool Receive(size_t* length);
    void releaseSocket();
    void cleanup();
    // Records the error and returns false, so a failing step can report and leave in one
    // statement.
    bool fail(uint32_t error) {
        info_->error = error;
        return false;
    }

    DOWNLOADFILEINFO* info_;
    HttpDownloadSettings settings_;
    DownloadProgress progress_;
    std::unique_ptr<char[]> receive_;
    std::string pendingBody_;   // body bytes that came with the header
    // Offset in the target file where the body's first byte goes; it stays 0 without a range.
    uint32_t rangeStart_ = 0;
    int socket_ = -1;
    // The last socket error; a non-zero value makes releaseSocket have the pool close the
    // connection.
    int lastError_ = 0;
    bool consumed_ = false;      // the answer was read exactly to its end
    uint32_t address_ = 0;
    std::unique_ptr<platform::HostFile> file_;
    std::string url_, host_, target_, savePath_;
    uint16_t port_ = 0;
    HttpAnswerHeader header_;
    uint32_t started_;
};

bool CHTTPDownloadFile::AnalyzeURL() {
    platform::UrlParts parts;
    // A URL whose path is empty or just "/" is refused, because it names no file.
    if (!platform::crackUrl(url_, &parts) || parts.scheme != platform::UrlScheme::Http || parts.path.size() <= 1 ||
        parts.host.size() > kMaxTarget || parts.path.size() + parts.extraInfo.size() > kMaxTarget) {
        debugf("[CHTTPDownloadFile::AnalyzeURL]InternetCrackUrl %s failed\r\n", url_.c_str());
        return false;
    }
    host_ = parts.host;
    target_ = parts.path + parts.extraInfo;
    // The fragment is never sent.
    size_t hash = target_.find('#');
    if (hash != std::string::npos) target_.resize(hash);
    port_ = parts.port;
    return true;
}

bool CHTTPDownloadFile::Connect() {
    // The name is resolved only if the host is not already a numeric IPv4 address.
    if (!platform::parseIPv4(host_.c_str(), &address_) && !platform::resolveIPv4(host_.c_str(), &address_)) {
        debugf("[CHTTPDownloadFile::Connect]gethostbyname(%s) failed\r\n", host_.c_str());
        return false;
    }
    socket_ = ConnectionPool::instance().require(address_, port_, host_);
    if (socket_ == -1) {
        debugf("[CHTTPDownloadFile::Connect]connect(%s) failed\r\n", host_.c_str());
        return false;
    }
    // Reset for each connection, because after a redirect the values still describe the previous
    // one.
    lastError_ = 0;
    consumed_ = false;
    return true;
}

bool CHTTPDownloadFile::Request() {
    std::string request = (info_->flags & kDownloadHead) ? "HEAD " : "GET ";
    // Large enough for the longest parts: host and target have at most 8191 characters each, and
    // the fixed text, a five-digit port and the zero need 26 more, 16408 of 16446 bytes.
    char line[kMaxTarget * 2 + 64];
    std::snprintf(line, sizeof line, "%s HTTP/1.1\r\nHost: %s:%d\r\n", target_.c_str(), host_.c_str(), port_);
    request += line;
    request += "Accept: */*\r\nUser-Agent: GeneralDownloadApplication\r\nConnection: Keep-Alive\r\n";
    // A HEAD sends no range even if the flags ask for one. A rangeEnd of 0 means up to the end of
    // the file: start 100 then gives "bytes=100-".
    if (!(info_->flags & kDownloadHead) && (info_->flags & kDownloadRangeStart)) {
        rangeStart_ = info_->rangeStart;
        request += "Range: bytes=" + std::to_string(rangeStart_) + "-";
        if ((info_->flags & kDownloadRangeEnd) && info_->rangeEnd != 0) request += std::to_string(info_->rangeEnd);
        request += "\r\n";
    }
    request += "\r\n";
    platform::ConstBuffer piece{request.data(), request.size()};
    int rc = platform::socketSendAll(socket_, &piece, 1, 10000);
    if (rc != platform::kSocketOk) {
        lastError_ = rc;
        debugf("[CHTTPDownloadFile::Request]send request failed, Error=%d, socket=%d\r\n", rc, socket_);
        return false;
    }
    return true;
}

// Reads one block of whatever size arrives into receive_, overwriting the previous block. Timeouts
// are retried after a pause; on failure lastError_ is set, so the connection is not reused.
bool CHTTPDownloadFile::Receive(size_t* length) {
    for (uint32_t attempt = 0; attempt < settings_.receiveRetries; ++attempt) {
        int64_t got = platform::socketReceive(socket_, receive_.get(), kReceiveBlock);
        if (got > 0) {
            *length = static_cast<size_t>(got);
            return true;
        }
        // Zero bytes mean that the server closed the connection. Callers ask for data only while
        // some is still due, so this counts as a reset.
        int error = got == 0 ? platform::kSocketConnectionReset : platform::socketLastError();
        if (got < 0 && (error == platform::kSocketTimedOut || error == platform::kSocketWouldBlock)) {
            platform::sleepMs(settings_.receiveRetryMs);
            continue;
        }
        lastError_ = error;
        debugf("[CHTTPDownloadFile::Receive]recv failed, WSAGetLastError()=%d, socket=%d\r\n", error, socket_);
        return false;
    }
    lastError_ = platform::kSocketTimedOut;
    debugf("[CHTTPDownloadFile::Receive]recv failed, WSAGetLastError()=%d, socket=%d\r\n", lastError_, socket_);
    return false;
}

void CHTTPDownloadFile::releaseSocket() {
    if (socket_ == -1) return;
    // A connection whose answer was not read exactly to its end would hand
    // stale bytes to the next request: close it instead of keeping it.
    int error = lastError_;
    // A socket error already recorded is passed on as it is; the aborted code stands in when the
    // connection worked but cannot be reused.
    if (error == 0 && (!consumed_ || header_.connectionClose)) error = platform::kSocketConnectionAborted;
    ConnectionPool::instance().release(socket_, error);
    // Makes a second call do nothing: a redirect releases the socket early, and cleanup() calls
    // this again at the end.
    socket_ = -1;
}

void CHTTPDownloadFile::cleanup() {
    if (file_) {
        // The file is closed before the deletion below. Since file_ is set only after a successful
        // open, a download that failed earlier deletes nothing.
        file_.reset();
        if ((info_->flags & kDownloadDeleteOnFail) && info_->error != 0 && !(info_->flags & kDownloadAltPath))
            platform::deleteFile(savePath_);
    }
    releaseSocket();
}

// Each turn of the loop is one complete request; a redirect starts the next turn with a new URL.
// True means that a usable header was read, not that the status is a success: GetFile judges the
// status.
bool CHTTPDownloadFile::ConnectServer() {
    for (uint32_t redirects = 0;; ++redirects) {
        if (!AnalyzeURL()) {
            debugf("Error:[ConnectServer]AnalyzeURL %s failed\r\n", url_.c_str());
            return fail(kDownloadBadUrl);
        }
        // Called before each connect, redirects included; a zero return cancels while no socket is
        // held.
        if (info_->flags & kDownloadCallback) {
            progress_.stage = 1;
            progress_.url = url_.c_str();
            progress_.hostName = host_.c_str();
            progress_.port = port_;
            if (!info_->pfnCallback(&progress_)) {
                debugf("Error:[ConnectServer]pfnCallback failed\r\n");
                return fail(kDownloadCancelled);
            }
        }
        if (!Connect()) {
            debugf("Error:[ConnectServer]Connect failed\r\n");
            return fail(kDownloadConnectFailed);
        }
        if (!Request()) {
            debugf("Error:[ConnectServer]Request failed\r\n");
            return fail(kDownloadSendFailed);
        }
        // The header may come in several blocks: gather up to the blank line.
        std::string gathered;
        uint32_t begin = platform::tickCount();
        int64_t headerLength = 0;
        for (;;) {
            size_t length = 0;
            if (!Receive(&length)) {
                debugf("Error:[ConnectServer]Receive request failed\r\n");
                return fail(kDownloadReceiveFailed);
            }
            gathered.append(receive_.get(), length);
            headerLength = parseHttpAnswerHeader(gathered.data(), gathered.size(), &header_);
            if (headerLength != 0) break;
            // The time limit is looked at after each block, so a server that sends the header in
            // tiny pieces cannot keep the loop going. Waiting for a single block is bounded inside
            // Receive.
            if (platform::tickCount() - begin >= settings_.headerWaitMs) break;
        }
        if (headerLength <= 0) {
            // Nothing is known about where this answer ends, so the recorded error makes the pool
            // close the connection.
            lastError_ = platform::kSocketConnectionAborted;
            debugf("Error:[ConnectServer]GetHTTPHeaderInfo failed\r\n");
            return fail(kDownloadConnectFailed);
        }
        // For a 206 Content-Length counts only the part sent: bytes 100-199 of 1000 give a length
        // of 100 but a total of 1000.
        uint32_t total = header_.status == 206 ? header_.rangeTotal : header_.contentLength;
        info_->status = header_.status;
        info_->totalLength = total;
        progress_.contentLength = header_.contentLength;
        // The block that ended the header may already hold the start of the body: 300 bytes
        // gathered with a header of 250 leave 50, which GetFile writes first.
        pendingBody_ = gathered.substr(static_cast<size_t>(headerLength));
        // HEAD answers carry the resource's length but no body.
        size_t expectedBody = (info_->flags & kDownloadHead) ? 0 : header_.contentLength;
        consumed_ = pendingBody_.size() == expectedBody;

        if (header_.status == 302) {
            if (!header_.hasLocation) {
                debugf("Error:[ConnectServer]GetHTTPHeaderInfo failed\r\n");
                return fail(kDownloadBadStatus);
            }
            // maxRedirects counts the hops that are followed: with 3, the fourth 302 in a row
            // fails.
            if (redirects >= settings_.maxRedirects) {
                debugf("Error:[ConnectServer]too many redirects: %s\r\n", url_.c_str());
                return fail(kDownloadBadStatus);
            }
            // Has to come before the next Connect, which overwrites socket_, and while header_ and
            // consumed_ still describe this answer.
            releaseSocket();
            url_ = header_.location;
            continue;
        }
        if ((header_.status == 200 || header_.status == 206) && !header_.hasContentLength) {
            // Without a length the end of the body cannot be told.
            debugf("Error:[ConnectServer]GetHTTPHeaderInfo failed\r\n");
            return fail(kDownloadConnectFailed);
        }
        if ((header_.status == 200 || header_.status == 206) && header_.contentLength == 0) {
            // An empty answer is never taken as a download.
            debugf("Error:[ConnectServer]GetHTTPHeaderInfo failed\r\n");
            return fail(kDownloadConnectFailed);
        }
        // Only a resource answer must carry its time; other answers are told by their status.
        if ((header_.status == 200 || header_.status == 206) && !header_.hasLastModified) {
            debugf("%.*s", static_cast<int>(gathered.size() > 1500 ? 1500 : gathered.size()), gathered.c_str());
            debugf("Error:[ConnectServer]stime is NULL\r\n");
            return fail(kDownloadConnectFailed);
        }
        info_->lastModified = header_.lastModified;
        return true;
    }
}

// Runs after ConnectServer has succeeded and uses its header_, pendingBody_ and open socket.
// Returns true only when the expected answer was stored completely or, for a HEAD, when the status
// is right.
bool CHTTPDownloadFile::GetFile() {
    // A HEAD never asks for a range, so it expects the whole resource's status.
    const bool ranged = (info_->flags & kDownloadRangeStart) != 0 && !(info_->flags & kDownloadHead);
    uint32_t expected = ranged ? 206 : 200;
    bool unexpected = info_->status != expected;
    // A server that ignores the range answers 200 with the whole file, which the status test above
    // has already refused.
    if (!unexpected && ranged && info_->status == 206) {
        // The range must be the one asked for, or bytes would land in the wrong place.
        uint32_t wantLast = ((info_->flags & kDownloadRangeEnd) && info_->rangeEnd) ? info_->rangeEnd
                                                                                    : header_.rangeTotal - 1;
        // If bytes 100 to 199 were asked for, the answer must name exactly these and announce 100
        // bytes. With an open end the last byte must be the total minus one.
        if (!header_.hasContentRange || header_.rangeFirst != rangeStart_ || header_.rangeLast != wantLast ||
            header_.contentLength != header_.rangeLast - header_.rangeFirst + 1)
            unexpected = true;
    }
    if (unexpected) {
        // The error stays set even if the body is then saved to the alternative path, so the
        // caller still gets false together with the server's answer in that file.
        info_->error = kDownloadBadStatus;
        if (!(info_->flags & kDownloadAltPath) || header_.contentLength == 0 || (info_->flags & kDownloadHead))
            return false;
        savePath_ = std::string(info_->lpszAltSavePath);
        if (savePath_.size() > kMaxSavePath) return false;
        // An unexpected answer is stored from the start of its own file, not at the offset of the
        // range.
        rangeStart_ = 0;
    } else {
        savePath_ = info_->lpszFileSavePath;
        // A save path that ends in a separator gets the file name from the URL: "/a/b.bin?x=1"
        // adds "b.bin". If the caller's capacity is too small, it is set to the size needed,
        // including the zero.
        if (!savePath_.empty() && (savePath_.back() == '\\' || savePath_.back() == '/')) {
            std::string name = target_.substr(0, target_.find('?'));
            name = name.substr(name.rfind('/') + 1);
            savePath_ += name;
            if (info_->savePathCapacity < savePath_.size() + 1) {
                info_->savePathCapacity = static_cast<uint32_t>(savePath_.size() + 1);
                return fail(kDownloadPathTooLong);
            }
        }
        if (savePath_.size() > kMaxSavePath) return fail(kDownloadPathTooLong);
        // A HEAD is finished once its status and path have passed, so no file is created.
        if (info_->flags & kDownloadHead) return true;
    }
    // Opened without asking for an empty file, because several range downloads write into the same
    // temporary file, each at its own offset.
    file_ = platform::HostFile::open(savePath_, platform::kFileWrite, platform::Disposition::OpenAlways);
    if (!file_) {
        debugf("[GetFile]Error:create file: %s failed\r\n", savePath_.c_str());
        return fail(kDownloadFileFailed);
    }
    progress_.stage = 2;
    progress_.savePath = savePath_.c_str();
    progress_.rangeStart = rangeStart_;
    progress_.totalLength = info_->totalLength;
    progress_.status = info_->status;

    const uint32_t want = header_.contentLength;
    // The first pass writes the body bytes that came with the header, and Receive is called only
    // if more are due. The offset has 64 bits, so start plus length cannot wrap.
    uint64_t offset = rangeStart_;
    const char* data = pendingBody_.data();
    size_t dataBytes = pendingBody_.size();
    bool excess = false;
    for (;;) {
        if (dataBytes > 0) {
            // With 1000 bytes announced and 900 received, a block of 150 has 100 written and the
            // other 50 dropped.
            size_t room = want - info_->bytesReceived;
            size_t take = dataBytes < room ? dataBytes : room;
            if (dataBytes > room) excess = true;  // more than announced: never reuse the connection
            if (take > 0 && !file_->writeAt(offset, data, take)) return fail(kDownloadFileFailed);
            offset += take;
            // Counted only after the write succeeded: DownloadThread resumes at this count, so it
            // must not include bytes that are not in the file.
            info_->bytesReceived += static_cast<uint32_t>(take);
            if (info_->flags & kDownloadCallback) {
                progress_.elapsedMs = platform::tickCount() - started_;
                progress_.blockBytes = static_cast<uint32_t>(take);
                if (!info_->pfnCallback(&progress_)) return fail(kDownloadCancelled);
            }
        }
        if (info_->bytesReceived >= want) {
            consumed_ = !excess;
            // False here for a complete body means that it went to the alternative path after an
            // unexpected status.
            return info_->error == 0;
        }
        consumed_ = false;
        size_t length = 0;
        if (!Receive(&length)) {
            debugf("[GetFile]Error:Receive file: %s failed!\r\n", info_->lpszFileURL);
            return fail(kDownloadReceiveFailed);
        }
        data = receive_.get();
        dataBytes = length;
    }
}

}  // namespace

bool HTTPDownloadFile(DOWNLOADFILEINFO* info) {
    if (!info) {
        debugf("Error:[HTTPDownloadFile]lpDownloadFileInfo is null\r\n");
        return false;
    }
    // Set before the checks, so a record turned down by one of them reports a refusal instead of
    // an old error.
    info->error = kDownloadRefused;
    // Guards against a record that was not set up or has another layout, before its other fields
    // are read.
    if (info->cbSize != sizeof(DOWNLOADFILEINFO)) {
        debugf("Error:[HTTPDownloadFile]lpDownloadFileInfo->cbSize error\r\n");
        return false;
    }
    if (!info->lpszFileURL || !info->lpszFileSavePath) {
        debugf("Error:[HTTPDownloadFile]!lpDownloadFileInfo->lpszFileURL || !lpDownloadFileInfo->lpszFileSavePath\r\n");
        return false;
    }
    if ((info->flags & kDownloadAltPath) && !info->lpszAltSavePath) {
        debugf("Error:[HTTPDownloadFile]flag error\r\n");
        return false;
    }
    if ((info->flags & kDownloadCallback) && !info->pfnCallback) {
        debugf("Error:[HTTPDownloadFile]callback error\r\n");
        return false;
    }
    // An end of 0 stands for an open range and is not compared with the start.
    if ((info->flags & kDownloadRangeStart) && (info->flags & kDownloadRangeEnd) && info->rangeEnd != 0 &&
        info->rangeEnd < info->rangeStart) {
        debugf("Error:[HTTPDownloadFile]pos error\r\n");
        return false;
    }
    if (info->lpReserved) {
        debugf("Error:[HTTPDownloadFile]no lpReserved\r\n");
        return false;
    }
    info->error = kDownloadOk;
    // Destroyed on return, after the error has been settled below; its cleanup reads that error to
    // decide whether to delete the file.
    CHTTPDownloadFile dlf(info);
    if (!dlf.ConnectServer()) {
        debugf("Error:[HTTPDownloadFile]dlf.ConnectServer error.URL: %s\r\n", info->lpszFileURL);
        // Makes sure a failure does not leave the error at OK, whichever step gave up.
        if (info->error == 0) info->error = kDownloadConnectFailed;
        return false;
    }
    if (!dlf.GetFile()) {
        debugf("Error:[HTTPDownloadFile]dlf.GetFile error.URL: %s\r\n", info->lpszFileURL);
        if (info->error == 0) info->error = kDownloadReceiveFailed;
        return false;
    }
    return info->error == 0;
}

// Fetches one range with retries and gives 0 or a failure code as the thread's exit code. It works
// on a copy, so the job's own record keeps its original start and a restarted job fetches its
// whole range again.
uint32_t DownloadThread(DOWNLOADFILEINFO* info) {
    DOWNLOADFILEINFO copy = *info;
    HttpDownloadSettings settings = httpDownloadSettings();
    const uint32_t expectedTotal = info->totalLength;
    copy.bytesReceived = 0;
    // For a range 1000 to 1999 of which 400 bytes were written, the next attempt asks for 1400 to
    // 1999.
    for (uint32_t attempt = 1; attempt <= settings.rangeAttempts; ++attempt) {
        // Resume after what the last attempt wrote.
        copy.rangeStart += copy.bytesReceived;
        copy.bytesReceived = 0;
        if (HTTPDownloadFile(&copy)) {
            // An expected total of 0 means unknown and accepts what the server reports. A
            // different total ends the thread without another attempt, as the ranges would come
            // from two versions of the file.
            if (expectedTotal == 0 || copy.totalLength == expectedTotal) {
                info->status = copy.status;
                info->lastModified = copy.lastModified;
                return 0;
            }
            // The file changed on the server while its ranges were fetched.
            debugf("Error:[DownloadThread]size of %s changed: %u, was %u\r\n", copy.lpszFileURL, copy.totalLength,
                   expectedTotal);
            return kExitFailed;
        }
        debugf("[DownloadThread]It's the %u time try to download %s but failed\r\n", attempt, copy.lpszFileURL);
        // The download's owner is stopping: no more tries.
        if (platform::threadStopRequested()) break;
        platform::sleepMs(settings.retrySleepMs);
    }
    debugf("Error:[DownloadThread]download %s failed\r\n", copy.lpszFileURL);
    return kExitFailed;
}

// Replaces the whole list; null or an empty text clears it. "a;b;" gives two sites, as nothing
// follows the last semicolon, while "a;;b" keeps an empty entry in the middle.
bool addDownloadSite(const char* sites) {
    std::vector<std::string> list;
    if (sites) {
        std::string text(sites);
        size_t start = 0;
        for (size_t semi; (semi = text.find(';', start)) != std::string::npos; start = semi + 1)
            list.push_back(text.substr(start, semi - start));
        if (start < text.size()) list.push_back(text.substr(start));
    }
    std::lock_guard<std::mutex> lock(g_sitesLock);
    g_sites = std::move(list);
    return true;
}

std::vector<std::string> downloadSites() {
    std::lock_guard<std::mutex> lock(g_sitesLock);
    return g_sites;
}

bool setThreadsPerSite(uint32_t count) {
    // HttpDownloadFile divides by this number to choose a job's site, so zero is stored as 1.
    g_threadsPerSite.store(count == 0 ? 1 : count);
    return true;
}

// Creates the folders above the last separator; what follows it is taken as a file name. For
// "a/b/c.txt" it makes "a" and then "a/b".
bool CreatePathDir(const char* path) {
    if (!path) return false;
    std::string folder(path);
    size_t last = folder.find_last_of("\\/");
    if (last == std::string::npos) {
        debugf("[CreatePathDir]%s\r\n", "");
        return false;
    }
    folder.resize(last);
    // Runs to i == folder.size() so that the complete folder is handled too, though no separator
    // follows it.
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '\\' && folder[i] != '/') continue;
        std::string prefix = folder.substr(0, i);
        if (prefix.empty()) continue;  // the root of an absolute path
        // The second look accepts a folder that someone else created between the first look and
        // the failed creation.
        if (!platform::isDirectory(prefix) && !platform::createFolder(prefix) && !platform::isDirectory(prefix)) {
            debugf("[CreatePathDir]%s\r\n", prefix.c_str());
            return false;
        }
    }
    return true;
}

// Fills info through a HEAD request, trying the sites in order. Its path pointers are borrowed, so
// remotePath and savePath have to outlive the record.
bool GetRemoteFileInfo(const char* remotePath, const char* savePath, DOWNLOADFILEINFO* info,
                       const std::vector<std::string>& sites) {
    HttpDownloadSettings settings = httpDownloadSettings();
    std::string url;
    info->cbSize = sizeof(DOWNLOADFILEINFO);
    info->flags = kDownloadHead | kDownloadTimeout;
    info->timeoutMs = 5000;
    info->lpszFileURL = remotePath;
    info->lpszFileSavePath = savePath;
    // Without sites remotePath must itself be a complete URL, and it is tried once.
    if (sites.empty()) {
        if (HTTPDownloadFile(info)) return true;
    } else {
        for (const std::string& site : sites) {
            url = site + remotePath;
            info->lpszFileURL = url.c_str();
            for (uint32_t attempt = 0; attempt < settings.headAttempts; ++attempt) {
                if (HTTPDownloadFile(info)) {
                    // The record points into the local url string, which ends with this function,
                    // so the caller's own pointer is put back on success and on failure.
                    info->lpszFileURL = remotePath;
                    return true;
                }
                if (platform::threadStopRequested()) break;
                platform::sleepMs(settings.retrySleepMs);
            }
            if (platform::threadStopRequested()) break;  // no other site either
        }
        info->lpszFileURL = remotePath;
    }
    debugf("Error:[GetRemoteFileInfo]Get file size error: %u.URL: %s\r\n", info->error, remotePath);
    return false;
}

int countDownloadedBytes(DownloadProgress* progress) {
    std::lock_guard<std::mutex> lock(g_speedLock);
    g_bytesSinceQuery += progress->blockBytes;
    // Non-zero tells GetFile to go on; zero would cancel the download.
    return 1;
}

void getDownloadSpeed(uint32_t* bytesPerSecond) {
    std::lock_guard<std::mutex> lock(g_speedLock);
    uint32_t now = platform::tickCount();
    // The first query has no earlier tick and assumes that one second has passed.
    uint32_t since = g_haveQueryTick ? g_lastQueryTick : now - 1000;
    // The added 1 keeps two queries within the same tick from dividing by zero: 500000 bytes in
    // 999 ms give 500000 per second.
    double speed = static_cast<double>(g_bytesSinceQuery) / (static_cast<double>(now - since) + 1.0) * 1000.0;
    if (bytesPerSecond) *bytesPerSecond = static_cast<uint32_t>(speed);
    // The count starts again with each query, even if the caller passed null, so a rate covers the
    // time since the previous query.
    g_bytesSinceQuery = 0;
    g_lastQueryTick = now;
    g_haveQueryTick = true;
}

// Returns whether the server could be asked; the comparison goes to *outOfDate, which stays false
// when the query fails.
bool queryRemoteFileInfo(const char* remotePath, const char* localPath, bool* outOfDate) {
    if (outOfDate) *outOfDate = false;
    if (!remotePath || !localPath) return false;
    std::vector<std::string> sites = downloadSites();
    std::string save(localPath);
    DOWNLOADFILEINFO info{};
    if (!GetRemoteFileInfo(remotePath, save.c_str(), &info, sites)) return false;
    if (outOfDate)
        *outOfDate = vexel::kernel::isFileOutOfDate(localPath, static_cast<uint32_t>(info.lastModified),
                                                    static_cast<uint32_t>(static_cast<uint64_t>(info.lastModified) >> 32),
                                                    info.totalLength);
    return true;
}

namespace {

// One byte range and the thread that fetches it. The thread holds pointers to record and url, so a
// job must not move or change them while it runs; that is why jobs are kept through unique_ptr.
struct RangeJob {
    DOWNLOADFILEINFO record{};
    std::string url;
    platform::Handle thread = platform::kNoHandle;
    // Failed can still be restarted once another range has shown a working URL; Lost is final.
    enum { Running, Done, Failed, Lost } state = Running;
    uint32_t restarts = 0;
};

platform::Handle startRange(RangeJob* job) {
    // Taken anew at each start, because a restart may have replaced url and with it the buffer
    // behind the old pointer.
    job->record.lpszFileURL = job->url.c_str();
    job->state = RangeJob::Running;
    return platform::startThread([job] { return DownloadThread(&job->record); });
}

bool hasDllExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    // The dot counts among the four characters, so "x.dll" passes the length test and "x.dll2"
    // does not.
    if (dot == std::string::npos || path.size() - dot != 4) return false;
    std::string ext;
    for (size_t i = dot + 1; i < path.size(); ++i) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
    return ext == "dll";
}

}  // namespace

// Returns true only after the file is in place. The calling thread blocks until the range threads
// have ended, because they use strings and records that live in this call.
bool HttpDownloadFile(const char* remotePath, const char* localPath, const RemoteFileStamp* stamp) {
    if (!remotePath || !localPath) return false;
    std::vector<std::string> sites = downloadSites();
    const uint32_t threadsPerSite = g_threadsPerSite.load();
    const std::string local(localPath);
    const std::string remote(remotePath);

    DOWNLOADFILEINFO t{};
    t.cbSize = sizeof(DOWNLOADFILEINFO);
    t.lpszFileSavePath = local.c_str();
    t.savePathCapacity = static_cast<uint32_t>(local.size() + 1);
    int64_t stampTime = 0;
    // A stamp with a size saves the HEAD request; the fields such a request would have filled are
    // set by hand.
    if (stamp && stamp->size != 0) {
        t.flags = kDownloadHead | kDownloadTimeout;
        t.timeoutMs = 5000;
        t.lpszFileURL = remote.c_str();
        t.status = 200;
        t.totalLength = stamp->size;
        stampTime = static_cast<int64_t>(static_cast<uint64_t>(stamp->timeHigh) << 32 | stamp->timeLow);
        t.lastModified = stampTime;
    } else {
        if (!GetRemoteFileInfo(remote.c_str(), local.c_str(), &t, sites)) {
            debugf("[HttpDownloadFile]Error:query %s info failed!\r\n", remotePath);
            return false;
        }
        // The list's times are unsigned 32-bit seconds.
        stampTime = static_cast<int64_t>(static_cast<uint32_t>(t.lastModified));
    }
    {
        // The result is not checked here: if the folder is missing, opening the temporary file
        // below fails and is reported.
        std::lock_guard<std::mutex> lock(g_folderLock);
        CreatePathDir(local.c_str());
    }
    const std::string temp = local + ".temp";
    const uint32_t total = t.totalLength;
    {
        auto file = platform::HostFile::open(temp, platform::kFileWrite, platform::Disposition::OpenAlways);
        if (!file) {
            debugf("Error:[HttpDownloadFile]File Error.Can't CreateFile %s, ErrorCode=%d \r\n", localPath, 5);
            return false;
        }
        // Gives the file its full size first, so ranges can be written in whatever order they
        // arrive. The block then closes it before the range threads open it.
        if (!file->seek(total, platform::SeekOrigin::Begin) || !file->setEndOfFile()) {
            debugf("Error:[HttpDownloadFile]File Error.Can't SetEndOfFile\r\n");
            return false;
        }
    }

    bool ok = true;
    if (total > 0) {
        // Never more ranges than bytes (an empty range could never succeed),
        // nor more than one wait can watch.
        uint64_t n = static_cast<uint64_t>(sites.empty() ? 1 : sites.size()) * threadsPerSite;
        if (n > total) n = total;
        if (n > platform::kMaxWaitObjects) n = platform::kMaxWaitObjects;
        // The last range takes the remainder: 1000 bytes in 3 ranges have a length of 333 and give
        // 0-332, 333-665 and 666-999.
        const uint32_t rangeLength = total / static_cast<uint32_t>(n);
        std::vector<std::unique_ptr<RangeJob>> jobs;
        for (uint32_t j = 0; j < n; ++j) {
            auto job = std::make_unique<RangeJob>();
            DOWNLOADFILEINFO& r = job->record;
            r = t;
            r.lpszFileSavePath = temp.c_str();
            r.savePathCapacity = static_cast<uint32_t>(temp.size() + 1);
            // The HEAD flag copied from t has to go, or the threads would fetch headers instead of
            // data.
            r.flags = (t.flags & ~kDownloadHead) | kDownloadCallback | kDownloadRangeStart | kDownloadRangeEnd;
            r.rangeStart = j * rangeLength;
            r.rangeEnd = j + 1 == n ? total - 1 : (j + 1) * rangeLength - 1;
            r.userData = j + 1;
            r.pfnCallback = countDownloadedBytes;
            // DownloadThread compares this with the total in each answer to notice a file that
            // changed on the server.
            r.totalLength = total;
            if (!sites.empty()) {
                // Neighbouring ranges share a site: with two threads per site, jobs 0 and 1 use
                // the first site, 2 and 3 the second.
                uint32_t site = j / threadsPerSite;
                if (site >= sites.size()) {
                    debugf("Error:[HttpDownloadFile]error server index:%u.i:%u n_site_count:%zu\r\n ", site, j,
                           sites.size());
                    job->url = remote;
                } else {
                    job->url = sites[site] + remote;
                }
            } else {
                job->url = remote;
            }
            jobs.push_back(std::move(job));
        }
        for (auto& job : jobs) job->thread = startRange(job.get());
        const HttpDownloadSettings settings = httpDownloadSettings();
        // Points into a finished job, whose url no longer changes: only failed jobs get a new one.
        const std::string* goodUrl = nullptr;
        // Once this thread is asked to stop (the client closing), the range
        // threads are too: they end after their current try and none restarts.
        bool stopping = false;
        for (;;) {
            std::vector<platform::Handle> running;
            for (auto& job : jobs)
                if (job->state == RangeJob::Running) running.push_back(job->thread);
            // Also ends the loop when ranges failed and none succeeded, as there is then no
            // working URL to move them to.
            if (running.empty()) break;
            // Before a stop the short wait lets this thread notice the request; once it has been
            // passed on, there is nothing left to poll for.
            platform::waitForAny(running.data(), static_cast<uint32_t>(running.size()),
                                 stopping ? platform::kInfinite : kStopPollMs);
            if (!stopping && platform::threadStopRequested()) {
                stopping = true;
                for (platform::Handle thread : running) platform::requestThreadStop(thread);
            }
            // Several threads may have ended by now, so each running job is checked, not just the
            // one that ended the wait.
            for (auto& job : jobs) {
                if (job->state != RangeJob::Running) continue;
                uint32_t code = platform::kStillActive;
                platform::threadExitCode(job->thread, &code);
                if (code == platform::kStillActive) continue;
                platform::joinThread(job->thread);
                platform::closeHandle(job->thread);
                job->thread = platform::kNoHandle;
                if (code == 0) {
                    job->state = RangeJob::Done;
                    if (!goodUrl) goodUrl = &job->url;
                } else {
                    job->state = RangeJob::Failed;
                }
            }
            // Failed ranges move to a site that worked, a bounded number of times.
            if (goodUrl && !stopping) {
                // Runs after the whole pass above, so a range that failed before the first success
                // is moved as well. A job out of restarts becomes Lost and is not started again.
                for (auto& job : jobs) {
                    if (job->state != RangeJob::Failed) continue;
                    if (job->restarts >= settings.maxRangeRestarts) {
                        job->state = RangeJob::Lost;
                        continue;
                    }
                    ++job->restarts;
                    job->url = *goodUrl;
                    job->thread = startRange(job.get());
                }
            }
        }
        // Failed and Lost jobs both make the download fail, and the existing local file is left
        // untouched.
        for (auto& job : jobs) {
            if (job->state != RangeJob::Done) ok = false;
        }
        if (!ok) {
            debugf("Error:[HttpDownloadFile]Download %s failed\r\n", jobs.front()->url.c_str());
            return false;
        }
    }

    // Every range arrived: the temporary file replaces the cached one only
    // when it has exactly the listed size.
    platform::FileAttributes a = platform::fileAttributes(temp);
    if (!a.exists || a.size != total) {
        debugf("Error:[HttpDownloadFile]Download %s failed\r\n", remotePath);
        return false;
    }
    // A DLL is not moved into place: its content is read through loadCompressedFile and written to
    // the local path, and the temporary file is deleted afterwards.
    if (hasDllExtension(local)) {
        std::unique_ptr<char[]> data;
        size_t count = loadCompressedFile(temp.c_str(), false, &data);
        if (count > 0) {
            auto out = platform::HostFile::open(local, platform::kFileWrite, platform::Disposition::CreateAlways);
            if (!out || !out->write(data.get(), count)) return false;
        }
        platform::deleteFile(temp);
    } else {
        // The old file is removed only now, when the new one is known to have its full size.
        if (platform::fileExists(local)) platform::deleteFile(local);
        if (!platform::renameFile(temp, local)) {
            debugf("Error:[HttpDownloadFile]File Error.Can't move %s\r\n", temp.c_str());
            return false;
        }
    }
    // Seconds become nanoseconds: 784111777 turns into 784111777000000000. This comes last,
    // because writing the file would change its time again.
    platform::setModificationTime(local, stampTime * 1000000000LL);
    return true;
}
