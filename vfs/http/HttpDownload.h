#pragma once
// A small HTTP/1.1 client that fetches files from a list of download sites
// into host files: ranged parallel downloads (one range per site, each on its
// own thread, with retries and moving failed ranges to a site that worked),
// HEAD queries for size and time, redirects, resumption. Sockets come from
// ConnectionPool. Messages go to the debugger output (platform/DebugOutput.h).
//
// Everything read from the network is outside input: headers are parsed with
// bounds, a redirect chain is bounded, and a file is assembled under
// "<path>.temp" and only replaces "<path>" once every range arrived and the
// size matches.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vfs/RemoteFiles.h"

using vexel::kernel::RemoteFileStamp;

// Request flags.
constexpr uint32_t kDownloadAltPath = 0x01;    // unexpected status: body to the alternative path
constexpr uint32_t kDownloadCallback = 0x02;   // call pfnCallback when connecting and per block
constexpr uint32_t kDownloadHead = 0x04;       // HEAD: size and time only, nothing written
constexpr uint32_t kDownloadDeleteOnFail = 0x08;
constexpr uint32_t kDownloadRangeStart = 0x10; // Range from rangeStart; expects 206
constexpr uint32_t kDownloadRangeEnd = 0x20;   // with 0x10: close the range at rangeEnd
constexpr uint32_t kDownloadTimeout = 0x40;    // the time-out field is set

// Error codes of a request.
enum : uint32_t {
    kDownloadOk = 0,
    kDownloadBadUrl = 2,
    kDownloadConnectFailed = 3,
    kDownloadSendFailed = 4,
    kDownloadFileFailed = 5,
    kDownloadReceiveFailed = 6,
    kDownloadBadStatus = 7,
    kDownloadPathTooLong = 8,
    kDownloadCancelled = 9,
    kDownloadRefused = 10,
};

// Handed to the progress callback.
struct DownloadProgress {
    uint32_t stage;          // 1 connecting, 2 transferring
    uint32_t status;
    const char* hostName;
    const char* url;
    uint32_t port;
    const char* savePath;
    uint32_t totalLength;    // of the resource
    uint32_t blockBytes;     // written by this block
    uint32_t contentLength;  // of this answer
    uint32_t rangeStart;
    uint32_t elapsedMs;      // since the download began
    uintptr_t userData;
};
using DownloadCallback = int (*)(DownloadProgress* progress);  // non-zero: go on

// The request record of one download, filled by the caller. cbSize must be
// sizeof(DOWNLOADFILEINFO).
struct DOWNLOADFILEINFO {
    uint32_t cbSize;
    uint32_t flags;
    const char* lpszFileURL;       // http://host[:port]/path[?query]
    const char* lpszFileSavePath;  // host path; ending in "\" appends the URL's file name
    uint32_t savePathCapacity;     // in: caller's buffer size; out (error 8): size needed
    const char* lpszAltSavePath;   // flag 0x01
    uint32_t rangeStart;           // flag 0x10; also where writing starts in the file
    uint32_t rangeEnd;             // flag 0x20, last byte (0 = to the end)
    uint32_t timeoutMs;            // flag 0x40 (carried; the pool's socket time-outs apply)
    uint32_t status;               // out: HTTP status
    uint32_t totalLength;          // out: length of the whole resource
    uint32_t bytesReceived;        // out: bytes written by this call
    uint32_t error;                // out: error code
    uintptr_t userData;            // copied into every progress record
    void* lpReserved;              // must be null
    DownloadCallback pfnCallback;  // flag 0x02
    int64_t lastModified;          // out: Last-Modified, seconds since 1970 UTC
};

// Retry counts and waits; the defaults are the system's, tests shorten them.
struct HttpDownloadSettings {
    uint32_t receiveRetries = 10;    // receive time-outs in a row before a receive fails
    uint32_t receiveRetryMs = 100;
    uint32_t headerWaitMs = 1000;    // a complete header must arrive within this after the request
    uint32_t rangeAttempts = 10;     // per range thread, resuming where the last attempt stopped
    uint32_t headAttempts = 5;       // per site for size and time
    uint32_t retrySleepMs = 100;
    uint32_t maxRedirects = 8;
    uint32_t maxRangeRestarts = 10;  // moves of one failed range to a good site
};
void setHttpDownloadSettings(const HttpDownloadSettings& settings);
HttpDownloadSettings httpDownloadSettings();

// Replaces the site list by the ";"-separated pieces of the text. Always true.
bool addDownloadSite(const char* sites);
std::vector<std::string> downloadSites();
bool setThreadsPerSite(uint32_t count);
// Creates every folder of the host path up to its last separator ("\" or "/").
bool CreatePathDir(const char* path);

// One download or header query over one URL; false with the record's error set.
bool HTTPDownloadFile(DOWNLOADFILEINFO* info);
// A range thread's body: up to rangeAttempts tries, each resuming after the
// bytes already written. 0 on success, 0xFFFFFFFF on failure.
uint32_t DownloadThread(DOWNLOADFILEINFO* info);
// Size and time of the remote path by HEAD, from each site in turn.
bool GetRemoteFileInfo(const char* remotePath, const char* savePath, DOWNLOADFILEINFO* info,
                       const std::vector<std::string>& sites);

// The remote store's hooks (RemoteFSUtil).
bool HttpDownloadFile(const char* remotePath, const char* localPath, const RemoteFileStamp* stamp);
bool queryRemoteFileInfo(const char* remotePath, const char* localPath, bool* outOfDate);
void getDownloadSpeed(uint32_t* bytesPerSecond);
// The progress callback of every range: counts the block's bytes. Returns 1.
int countDownloadedBytes(DownloadProgress* progress);

// Header fields of one answer, parsed from outside text with bounds.
struct HttpAnswerHeader {
    uint32_t status = 0;
    bool hasContentLength = false;
    uint32_t contentLength = 0;
    bool hasContentRange = false;
    uint32_t rangeFirst = 0, rangeLast = 0, rangeTotal = 0;
    bool hasLocation = false;
    std::string location;
    bool hasLastModified = false;
    int64_t lastModified = 0;  // seconds since 1970 UTC
    bool connectionClose = false;
};
// Parses the header (up to and including the blank line) at the start of
// text. Returns the header length (> 0), 0 when the blank line has not
// arrived yet, -1 when the text cannot be an answer header.
int64_t parseHttpAnswerHeader(const char* text, size_t size, HttpAnswerHeader* header);
// "Sun, 06 Nov 1994 08:49:37 GMT" to seconds; the month is 1..11 for "Jan".."Nov"
// and 12 for any other text. False when the numbers are missing or out of range.
bool parseHttpDate(const std::string& value, int64_t* seconds);
