// HTTP downloads, URL cracking and the connection pool against a local server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "HttpTestServer.h"
#include "support/TestSupport.h"
#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "platform/Wait.h"
#include "platform/Url.h"
#include "vfs/http/ConnectionPool.h"
#include "vfs/http/HttpDownload.h"
#include "vfs/RemoteFS.h"
#include "VfsTestSupport.h"

using ferro::test::eventually;
using ferro::test::HttpTestServer;
using ferro::test::TempDir;

namespace {

// The same instant in seconds since 1970. The local server also reports it for files that are put
// without a date of their own.
constexpr int64_t kNov1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT

// Builds text in which a misplaced range shows. Each row of 26 letters is the previous one shifted
// by one: index 0 gives 'a', 1 gives 'h' and 26 gives 'b'. The text repeats only after 676 bytes.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    return s;
}

// The pool, the download settings and the site list belong to the whole process. SetUp therefore
// sets them all, with waits and retry counts small enough that failing cases end quickly, and
// TearDown puts the defaults back for the next test.
class HttpDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConnectionPool::Settings pool;
        pool.receiveTimeoutMs = 200;
        pool.connectAttempts = 2;
        pool.passIntervalMs = 50;
        ConnectionPool::instance().setSettings(pool);
        HttpDownloadSettings s;
        s.receiveRetries = 2;
        s.receiveRetryMs = 10;
        s.rangeAttempts = 3;
        s.headAttempts = 2;
        s.retrySleepMs = 10;
        s.maxRedirects = 4;
        s.maxRangeRestarts = 3;
        setHttpDownloadSettings(s);
        addDownloadSite("");
        setThreadsPerSite(1);
    }
    void TearDown() override {
        // The pool is shut down first, so no socket or prober of this test is left when the
        // defaults return.
        ConnectionPool::instance().shutdown();
        ConnectionPool::instance().setSettings(ConnectionPool::Settings());
        setHttpDownloadSettings(HttpDownloadSettings());
        addDownloadSite("");
    }

    // Fills a record whose pointers refer to url_ and save_. Those strings must outlive the
    // record, and a second call overwrites them, so only the latest record may be used.
    DOWNLOADFILEINFO record(const std::string& url, const std::string& save, uint32_t flags = 0) {
        url_ = url;
        save_ = save;
        DOWNLOADFILEINFO r{};
        r.cbSize = sizeof r;
        r.flags = flags;
        r.lpszFileURL = url_.c_str();
        r.lpszFileSavePath = save_.c_str();
        r.savePathCapacity = 260;
        return r;
    }

    // Collects the debug output while the test runs. Some tests look for exact messages in it, and
    // others print it when a download fails unexpectedly.
    platform::DebugOutputCapture capture_;
    TempDir dir_;
    std::string url_, save_;
};

// Covers the default ports 80 and 21, the split of the path from the query and fragment, and the
// refused forms. A port must be a whole number from 1 to 65535, so 0, 70000 and "8x" all fail. An
// IPv6 host comes back without its brackets.
TEST(UrlTest, CracksTheUsualShapes) {
    struct Case {
        const char* url;
        bool ok;
        platform::UrlScheme scheme;
        const char* host;
        uint16_t port;
        const char* path;
        const char* extra;
    } cases[] = {
        {"http://example.com/a/b.txt", true, platform::UrlScheme::Http, "example.com", 80, "/a/b.txt", ""},
        {"HTTP://h:8080/x?y=1#z", true, platform::UrlScheme::Http, "h", 8080, "/x", "?y=1#z"},
        {"http://u:p@h/", true, platform::UrlScheme::Http, "h", 80, "/", ""},
        {"http://h", true, platform::UrlScheme::Http, "h", 80, "/", ""},
        {"ftp://h/f", true, platform::UrlScheme::Ftp, "h", 21, "/f", ""},
        {"http://h:0/", false, {}, "", 0, "", ""},
        {"http://h:70000/", false, {}, "", 0, "", ""},
        {"http://h:8x/", false, {}, "", 0, "", ""},
        {"http:///path", false, {}, "", 0, "", ""},
        {"no scheme", false, {}, "", 0, "", ""},
        {"/relative/path", false, {}, "", 0, "", ""},
        {"http://h/a b", false, {}, "", 0, "", ""},
        {"http://[::1]:8080/v6", true, platform::UrlScheme::Http, "::1", 8080, "/v6", ""},
        // Hosts another parser could split differently: a colon outside
        // brackets, a stray bracket (a fuzzer's find), brackets inside brackets.
        {"http://a:b:80/", false, {}, "", 0, "", ""},
        {"ftp://33@333]333:5333", false, {}, "", 0, "", ""},
        {"http://h[x]/", false, {}, "", 0, "", ""},
        {"http://[a[b]/", false, {}, "", 0, "", ""},
    };
    for (const Case& c : cases) {
        platform::UrlParts parts;
        ASSERT_EQ(platform::crackUrl(c.url, &parts), c.ok) << c.url;
        // For a refused URL only the refusal counts; the other columns of its row are filler.
        if (!c.ok) continue;
        EXPECT_EQ(parts.scheme, c.scheme) << c.url;
        EXPECT_EQ(parts.host, c.host) << c.url;
        EXPECT_EQ(parts.port, c.port) << c.url;
        EXPECT_EQ(parts.path, c.path) << c.url;
        EXPECT_EQ(parts.extraInfo, c.extra) << c.url;
    }
    platform::UrlParts parts;
    EXPECT_TRUE(platform::crackUrl("http://u:p@h/", &parts));
    EXPECT_EQ(parts.userName, "u");
    EXPECT_EQ(parts.password, "p");
}

TEST(HttpHeaderTest, ParsesFieldsCaseInsensitivelyAndWithBounds) {
    const std::string text =
        "HTTP/1.1 206 Partial\r\ncontent-length: 100\r\nCONTENT-RANGE: bytes 100-199/1001\r\n"
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nLocation: http://x/y\r\nConnection: close\r\n\r\nBODY";
    HttpAnswerHeader h;
    // The result is the number of header bytes including the blank line, so the body begins at
    // that offset: here everything except the 4 bytes of "BODY".
    ASSERT_EQ(parseHttpAnswerHeader(text.data(), text.size(), &h), static_cast<int64_t>(text.size() - 4));
    EXPECT_EQ(h.status, 206u);
    EXPECT_EQ(h.contentLength, 100u);
    EXPECT_TRUE(h.hasContentRange);
    EXPECT_EQ(h.rangeFirst, 100u);
    EXPECT_EQ(h.rangeLast, 199u);
    EXPECT_EQ(h.rangeTotal, 1001u);
    EXPECT_EQ(h.lastModified, kNov1994);
    EXPECT_EQ(h.location, "http://x/y");
    EXPECT_TRUE(h.connectionClose);

    // Not complete yet; not an answer; numbers that do not fit.
    const char* partial = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    // Zero means that the blank line has not arrived yet and more has to be received, while -1
    // means that no further bytes could make the answer valid.
    EXPECT_EQ(parseHttpAnswerHeader(partial, std::strlen(partial), &h), 0);
    // The refused forms are a wrong protocol word, a status that is not a number, a length too
    // large for 32 bits, a negative length, and a range that ends before it starts.
    for (const char* bad : {"GARBAGE 200 OK\r\n\r\n", "HTTP/1.1 2x0 OK\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\n",
                            "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n",
                            "HTTP/1.1 206 OK\r\nContent-Range: bytes 9-3/10\r\n\r\n"}) {
        EXPECT_EQ(parseHttpAnswerHeader(bad, std::strlen(bad), &h), -1) << bad;
    }
    // This header has no end after 70000 bytes. It must be refused rather than called incomplete,
    // or a server could keep the client collecting forever.
    std::string huge = "HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'a');
    EXPECT_EQ(parseHttpAnswerHeader(huge.data(), huge.size(), &h), -1);
}

TEST(HttpHeaderTest, UnknownMonthTextsMeanDecember) {
    int64_t nov = 0, dec = 0, other = 0;
    ASSERT_TRUE(parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", &nov));
    ASSERT_TRUE(parseHttpDate("Tue, 06 Dec 1994 08:49:37 GMT", &dec));
    ASSERT_TRUE(parseHttpDate("Tue, 06 nov 1994 08:49:37 GMT", &other));  // case matters
    EXPECT_EQ(nov, kNov1994);
    // 6 December is 30 days after 6 November, hence 30 * 86400 seconds. The lower-case "nov"
    // matches no month name and so gives the December time as well.
    EXPECT_EQ(dec, kNov1994 + 30 * 86400);
    EXPECT_EQ(other, dec);
    // An unknown month is tolerated, but a text that stops before the year and time is refused.
    EXPECT_FALSE(parseHttpDate("Sun, 06 Nov", &nov));
}

TEST_F(HttpDownloadTest, RefusedRecordsKeepErrorTen) {
    HttpTestServer server;
    std::string save = (dir_.path() / "f").string();
    DOWNLOADFILEINFO r = record(server.base() + "/f", save);
    // The size field has to match the record's real size, which is what record() fills in.
    r.cbSize = 72;
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 10u);
    r = record(server.base() + "/f", save, kDownloadRangeStart | kDownloadRangeEnd);
    // Both ends are given and the start lies after the end, so the range is refused.
    r.rangeStart = 200;
    r.rangeEnd = 100;
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 10u);
    // The flag announces a callback, but record() leaves the callback itself null.
    r = record(server.base() + "/f", save, kDownloadCallback);
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 10u);
    r = record(server.base() + "/f", save);
    r.lpReserved = &r;
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 10u);
    EXPECT_NE(capture_.text().find("Error:[HTTPDownloadFile]no lpReserved\r\n"), std::string::npos);
    // No connection was made, so all four records were refused before any network work.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HttpDownloadTest, BadUrlsFailWithErrorTwo) {
    HttpTestServer server;
    std::string save = (dir_.path() / "f").string();
    // The three fail for different reasons: the first names no file, the second is not HTTP, and
    // the third is no URL at all.
    for (std::string url : {server.base() + "/", std::string("ftp://127.0.0.1/f"), std::string("garbage")}) {
        DOWNLOADFILEINFO r = record(url, save);
        EXPECT_FALSE(HTTPDownloadFile(&r)) << url;
        EXPECT_EQ(r.error, 2u) << url;
    }
}

TEST_F(HttpDownloadTest, WholeFileRangeAndHead) {
    HttpTestServer server;
    const std::string body = pattern(3000);
    server.put("/dir/file.bin", {body});
    std::string save = (dir_.path() / "file.bin").string();

    DOWNLOADFILEINFO r = record(server.base() + "/dir/file.bin", save);
    ASSERT_TRUE(HTTPDownloadFile(&r)) << capture_.text();
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.totalLength, 3000u);
    EXPECT_EQ(r.bytesReceived, 3000u);
    EXPECT_EQ(r.lastModified, kNov1994);
    EXPECT_EQ(dir_.read("file.bin"), body);

    // A closed range lands at its own offset of the file.
    platform::deleteFile(save);
    r = record(server.base() + "/dir/file.bin", save, kDownloadRangeStart | kDownloadRangeEnd);
    // Both ends are included, so 100 to 199 is 100 bytes. Written at offset 100 into a new file,
    // they make it 200 bytes long, which is why the size and the second half are checked
    // separately.
    r.rangeStart = 100;
    r.rangeEnd = 199;
    ASSERT_TRUE(HTTPDownloadFile(&r)) << capture_.text();
    EXPECT_EQ(r.status, 206u);
    EXPECT_EQ(r.totalLength, 3000u);
    EXPECT_EQ(r.bytesReceived, 100u);
    std::string got = dir_.read("file.bin");
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(got.substr(100), body.substr(100, 100));
    EXPECT_NE(server.requests().back().find("Range: bytes=100-199\r\n"), std::string::npos);

    // Open-ended range; HEAD never asks for a range and writes nothing.
    r = record(server.base() + "/dir/file.bin", save, kDownloadRangeStart | kDownloadRangeEnd);
    // rangeEnd is still zero from record() although its flag is set. With a start of 2990 the
    // request then goes out as "bytes=2990-", up to the end of the file.
    r.rangeStart = 2990;
    ASSERT_TRUE(HTTPDownloadFile(&r));
    EXPECT_NE(server.requests().back().find("Range: bytes=2990-\r\n"), std::string::npos);
    std::string headSave = (dir_.path() / "head.bin").string();
    // The range flag is set on purpose; the HEAD request must leave it out.
    r = record(server.base() + "/dir/file.bin", headSave, kDownloadHead | kDownloadRangeStart);
    ASSERT_TRUE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.totalLength, 3000u);
    EXPECT_EQ(r.lastModified, kNov1994);
    EXPECT_EQ(server.requests().back().find("Range:"), std::string::npos);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The port is left out because it differs on each run.
    EXPECT_EQ(server.requests().back().rfind("HEAD /dir/file.bin HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);
    EXPECT_FALSE(platform::fileExists(headSave));

    // The connection was kept and reused for every request.
    EXPECT_EQ(server.connections(), 1);
}

TEST_F(HttpDownloadTest, SaveFolderTakesTheUrlFileName) {
    HttpTestServer server;
    server.put("/a/name.txt", {"hello"});
    // The closing "/" marks the save path as a folder. The name is then taken from the URL without
    // its query, so "name.txt?v=2" is saved as "name.txt".
    std::string folder = dir_.path().string() + "/";
    DOWNLOADFILEINFO r = record(server.base() + "/a/name.txt?v=2", folder);
    ASSERT_TRUE(HTTPDownloadFile(&r)) << capture_.text();
    EXPECT_EQ(dir_.read("name.txt"), "hello");
    r = record(server.base() + "/a/name.txt", folder);
    // Four characters cannot hold the finished path. The call fails with error 8 and puts the
    // needed capacity into the same field: the folder, the 8 characters of "name.txt" and one for
    // the terminator.
    r.savePathCapacity = 4;
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 8u);
    EXPECT_EQ(r.savePathCapacity, folder.size() + 9);
}

TEST_F(HttpDownloadTest, RedirectsAreFollowedAndLoopsEnd) {
    HttpTestServer server;
    server.put("/real", {"payload"});
    server.redirect("/moved", server.base() + "/real");
    // This address redirects to itself, so only the redirect limit can end the download.
    server.redirect("/loop", server.base() + "/loop");
    std::string save = (dir_.path() / "r").string();
    DOWNLOADFILEINFO r = record(server.base() + "/moved", save);
    ASSERT_TRUE(HTTPDownloadFile(&r)) << capture_.text();
    EXPECT_EQ(dir_.read("r"), "payload");

    r = record(server.base() + "/loop", save);
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 7u);
    // The first download took 2 requests. The loop may take 5, the first try and the 4 redirects
    // allowed by SetUp, and one more is tolerated.
    EXPECT_LE(server.requests().size(), 2u + 5u + 1u);
}

TEST_F(HttpDownloadTest, StatusAndHeaderFailures) {
    HttpTestServer server;
    server.put("/f", {"content"});
    std::string save = (dir_.path() / "f").string();
    DOWNLOADFILEINFO r = record(server.base() + "/missing", save);
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 7u);
    // The server's status is handed back even though the download failed, so a caller can tell a
    // missing file from a broken connection.
    EXPECT_EQ(r.status, 404u);
    EXPECT_FALSE(platform::fileExists(save));

    // The unexpected answer's body goes to the alternative path on request.
    std::string alt = (dir_.path() / "alt").string();
    r = record(server.base() + "/missing", save, kDownloadAltPath);
    r.lpszAltSavePath = alt.c_str();
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(dir_.read("alt"), "Not found");

    // An answer without a modification time is refused with error 3 even though its status is
    // good.
    server.setMode(HttpTestServer::Mode::NoLastModified);
    r = record(server.base() + "/f", save);
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 3u);

    // A header in many small pieces is still read.
    server.setMode(HttpTestServer::Mode::SplitHeader);
    r = record(server.base() + "/f", save);
    ASSERT_TRUE(HTTPDownloadFile(&r)) << capture_.text();
    EXPECT_EQ(dir_.read("f"), "content");
}

TEST_F(HttpDownloadTest, EmptyBodyIsNeverADownload) {
    HttpTestServer server;
    server.put("/empty", {""});
    server.put("/one", {"x"});
    std::string save = (dir_.path() / "e").string();
    DOWNLOADFILEINFO r = record(server.base() + "/empty", save);
    // An empty body counts as a failure, and it must not leave an empty file behind either.
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 3u);
    EXPECT_FALSE(platform::fileExists(save));
    // One byte is the smallest download: a range whose end equals its start.
    r = record(server.base() + "/one", save, kDownloadRangeStart | kDownloadRangeEnd);
    r.rangeStart = 0;
    r.rangeEnd = 0;
    ASSERT_TRUE(HTTPDownloadFile(&r));
    EXPECT_EQ(dir_.read("e"), "x");
}

TEST_F(HttpDownloadTest, ReceiveTimeOutsFailWithWinsockCode) {
    HttpTestServer server;
    server.put("/f", {"content"});
    // The server waits 120 seconds while the client gives up after a few receive waits of 200 ms,
    // so the failure can only come from the client's own limit.
    server.setMode(HttpTestServer::Mode::SlowHeader);
    server.setSlowMs(120000);  // the header never comes while the client waits
    std::string save = (dir_.path() / "f").string();
    DOWNLOADFILEINFO r = record(server.base() + "/f", save);
    EXPECT_FALSE(HTTPDownloadFile(&r));
    EXPECT_EQ(r.error, 6u);
    // 10060 is the Winsock number for a timed-out connection; the message carries it on this
    // platform as well.
    EXPECT_NE(capture_.text().find("WSAGetLastError()=10060"), std::string::npos) << capture_.text();
    // The timed-out socket was closed, not kept.
    EXPECT_EQ(ConnectionPool::instance().idleCount(0x7F000001, server.port()), 0u);
    EXPECT_EQ(ConnectionPool::instance().openCount(0x7F000001, server.port()), 0u);
}

TEST_F(HttpDownloadTest, BrokenBodiesResumeWhereTheyStopped) {
    HttpTestServer server;
    const std::string body = pattern(10000);
    server.put("/big", {body});
    server.setMode(HttpTestServer::Mode::CloseMidBody);
    // Only the first answer breaks off; the server then behaves normally, so a single resume is
    // enough.
    server.setFailures(1);
    std::string save = (dir_.path() / "big").string();
    DOWNLOADFILEINFO r = record(server.base() + "/big", save,
                                kDownloadRangeStart | kDownloadRangeEnd);
    r.rangeStart = 0;
    r.rangeEnd = 9999;
    r.totalLength = 10000;
    EXPECT_EQ(DownloadThread(&r), 0u) << capture_.text();
    EXPECT_EQ(dir_.read("big"), body);
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The first answer stopped after 5000 of the 10000 bytes. The second request asks only for the
    // rest, and the file comparison above shows that the two halves join without a gap.
    EXPECT_NE(requests[1].find("Range: bytes=5000-9999\r\n"), std::string::npos) << requests[1];
}

TEST_F(HttpDownloadTest, RangedMultiSiteDownloadAssemblesTheFile) {
    HttpTestServer a, b;
    const std::string body = pattern(1001);
    a.put("/data/x.bin", {body, "Tue, 06 Dec 1994 08:49:37 GMT"});
    b.put("/data/x.bin", {body, "Tue, 06 Dec 1994 08:49:37 GMT"});
    // Sites are separated by semicolons, and their order counts: the first one is asked for size
    // and time and gets the first range.
    addDownloadSite((a.base() + ";" + b.base()).c_str());
    std::string local = (dir_.path() / "cache" / "data" / "x.bin").string();
    ASSERT_TRUE(HttpDownloadFile("/data/x.bin", local.c_str(), nullptr)) << capture_.text();
    EXPECT_EQ(dir_.read("cache/data/x.bin"), body);
    EXPECT_FALSE(platform::fileExists(local + ".temp"));
    auto ra = a.requests(), rb = b.requests();
    ASSERT_EQ(ra.size(), 2u);  // HEAD, then the first range
    EXPECT_EQ(ra[0].rfind("HEAD ", 0), 0u);
    // 1001 bytes over two sites give 500 each with one left over. The last range takes it, so the
    // second site sends 500 to 1000, which is 501 bytes.
    EXPECT_NE(ra[1].find("Range: bytes=0-499\r\n"), std::string::npos);
    ASSERT_EQ(rb.size(), 1u);
    EXPECT_NE(rb[0].find("Range: bytes=500-1000\r\n"), std::string::npos);
    // Stamped with the server's time, so the cache test finds it current.
    EXPECT_FALSE(vexel::kernel::isFileOutOfDate(local.c_str(), static_cast<uint32_t>(kNov1994 + 30 * 86400), 0, 1001));
    uint32_t speed = 0;
    getDownloadSpeed(&speed);
    EXPECT_GT(speed, 0u);

    // With a stamp no HEAD is asked; more sites than bytes make no empty ranges.
    const std::string tiny = "ab";
    a.put("/t", {tiny});
    b.put("/t", {tiny});
    HttpTestServer c;
    c.put("/t", {tiny});
    addDownloadSite((a.base() + ";" + b.base() + ";" + c.base() + ";").c_str());
    a.clearRequests();
    // The stamp brings the modification time and the size, 2 bytes here, which is what the HEAD
    // request would otherwise find out.
    vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 2};
    std::string tinyLocal = (dir_.path() / "cache" / "t").string();
    ASSERT_TRUE(HttpDownloadFile("/t", tinyLocal.c_str(), &stamp)) << capture_.text();
    EXPECT_EQ(dir_.read("cache/t"), tiny);
    // One request means that the first site got a range and no HEAD. Two bytes make at most two
    // ranges, so the third site is not asked at all.
    EXPECT_EQ(a.requests().size(), 1u);
    EXPECT_EQ(c.requests().size(), 0u);
}

TEST_F(HttpDownloadTest, FailedRangesMoveToTheGoodSite) {
    HttpTestServer bad, good;
    const std::string body = pattern(4000);
    bad.put("/f", {body});
    good.put("/f", {body});
    // This site answers 500 to every request, so its half of the file can only come from the other
    // one.
    bad.setMode(HttpTestServer::Mode::Fail500);
    addDownloadSite((bad.base() + ";" + good.base()).c_str());
    std::string local = (dir_.path() / "f").string();
    vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 4000};
    ASSERT_TRUE(HttpDownloadFile("/f", local.c_str(), &stamp)) << capture_.text();
    EXPECT_EQ(dir_.read("f"), body);
    bool movedRange = false;
    // The good site also gets its own half, 2000 to 3999, so all its requests are searched for the
    // half that was first given to the bad site.
    for (const std::string& req : good.requests()) movedRange |= req.find("Range: bytes=0-1999\r\n") != std::string::npos;
    EXPECT_TRUE(movedRange);
}

TEST_F(HttpDownloadTest, FailedDownloadKeepsTheCachedFile) {
    HttpTestServer server;
    server.put("/f", {pattern(500)});
    // The answer announces a length that its body does not match, so the download cannot complete
    // and the old contents must survive.
    server.setMode(HttpTestServer::Mode::LongerLength);
    addDownloadSite(server.base().c_str());
    dir_.write("f", "old contents");
    std::string local = (dir_.path() / "f").string();
    vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 500};
    EXPECT_FALSE(HttpDownloadFile("/f", local.c_str(), &stamp));
    EXPECT_EQ(dir_.read("f"), "old contents");

    // The server's size differs from the list's: never replaces the file.
    server.setMode(HttpTestServer::Mode::Normal);
    // The stamp now says 400 while the server holds 500 bytes. The transfer itself would work, but
    // the result would not be the listed file.
    stamp.size = 400;
    EXPECT_FALSE(HttpDownloadFile("/f", local.c_str(), &stamp));
    EXPECT_EQ(dir_.read("f"), "old contents");

    // Every site down: a plain failure, bounded in time.
    HttpTestServer down;
    down.setMode(HttpTestServer::Mode::Fail500);
    addDownloadSite(down.base().c_str());
    EXPECT_FALSE(HttpDownloadFile("/f", local.c_str(), nullptr));
    EXPECT_NE(capture_.text().find("[HttpDownloadFile]Error:query /f info failed!\r\n"), std::string::npos);
    EXPECT_EQ(dir_.read("f"), "old contents");
}

// A client that closes while a download of a site that is down is retrying
// must not wait out every retry: once the downloading thread is asked to
// stop, its range threads end after their current try, none restarts, and
// the cached file stays as it was. The retry budgets here would keep the
// download going for minutes.
TEST_F(HttpDownloadTest, AStopRequestEndsADownloadThatIsStillRetrying) {
    // The fixture's settings, with retry budgets of minutes.
    ConnectionPool::Settings pool = ConnectionPool::instance().settings();
    pool.connectAttempts = 1000;
    ConnectionPool::instance().setSettings(pool);
    HttpDownloadSettings s = httpDownloadSettings();
    // 5000 tries with 50 ms between them are more than four minutes of sleep alone, so a thread
    // that ends within the 20 seconds allowed below did so because of the stop request.
    s.rangeAttempts = 5000;
    s.headAttempts = 5000;
    s.retrySleepMs = 50;
    s.maxRangeRestarts = 1000;
    setHttpDownloadSettings(s);

    HttpTestServer failing;
    failing.setMode(HttpTestServer::Mode::Fail500);
    std::string refusing;
    {
        // The server lives only long enough to give its address. After this scope nothing listens
        // there, and connections are refused.
        HttpTestServer gone;
        refusing = gone.base();
    }
    struct Case {
        const char* what;
        std::string site;
        bool stamped;  // a listed size skips the size query
        bool logsATry;  // a refused connect is retried without a word
    } cases[] = {
        {"ranges from a site answering 500", failing.base(), true, true},
        {"ranges from a site refusing connections", refusing, true, false},
        {"the size query of a site answering 500", failing.base(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        addDownloadSite(c.site.c_str());
        dir_.write("f", "old contents");
        const std::string local = (dir_.path() / "f").string();
        const vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 500};
        // The captured text only grows, so its length marks where the output of this case begins.
        const size_t before = capture_.text().size();
        // Starts as true, so that only a download that really returned failure can satisfy the
        // check below. It is atomic because another thread writes it.
        std::atomic<bool> result{true};
        platform::Handle thread = platform::startThread([&] {
            result = HttpDownloadFile("/f", local.c_str(), c.stamped ? &stamp : nullptr);
            return 0u;
        });
        ASSERT_NE(thread, platform::kNoHandle);
        // Where a try leaves a trace, stop only once one has failed.
        if (c.logsATry) {
            EXPECT_TRUE(eventually([&] { return capture_.text().size() > before; }));
        }
        // In the case that logs nothing, the stop may arrive before the first try, and the
        // download has to end just the same.
        ASSERT_TRUE(platform::requestThreadStop(thread));
        EXPECT_EQ(platform::waitForObject(thread, 20000), platform::kWaitObject0) << "still retrying";
        // The thread uses this iteration's variables by reference, so it has to be finished before
        // they go out of scope.
        platform::joinThread(thread);
        platform::closeHandle(thread);
        EXPECT_FALSE(result.load());
        EXPECT_EQ(dir_.read("f"), "old contents");
    }
}

TEST_F(HttpDownloadTest, QueryTellsWhetherTheCacheIsCurrent) {
    HttpTestServer server;
    server.put("/q", {"12345"});
    addDownloadSite(server.base().c_str());
    std::string local = (dir_.path() / "q").string();
    bool outOfDate = false;
    ASSERT_TRUE(queryRemoteFileInfo("/q", local.c_str(), &outOfDate));
    // There is no local copy yet. The query itself succeeds, and the missing file counts as out of
    // date.
    EXPECT_TRUE(outOfDate);
    dir_.write("q", "12345");
    // The host call takes nanoseconds, hence the factor. Size and time now both equal the
    // server's, so the copy counts as current.
    platform::setModificationTime(local, kNov1994 * 1000000000LL);
    ASSERT_TRUE(queryRemoteFileInfo("/q", local.c_str(), &outOfDate));
    EXPECT_FALSE(outOfDate);
}

TEST_F(HttpDownloadTest, CreatePathDirMakesEveryFolder) {
    std::string path = (dir_.path() / "a" / "b" / "c" / "file.txt").string();
    // The part after the last "/" is taken as the file name and is not created. A path without any
    // folder part gives false.
    ASSERT_TRUE(CreatePathDir(path.c_str()));
    EXPECT_TRUE(platform::isDirectory((dir_.path() / "a" / "b" / "c").string()));
    EXPECT_FALSE(CreatePathDir("nofolder"));
}

TEST_F(HttpDownloadTest, RemoteStoreFetchesThroughTheLibrary) {
    HttpTestServer server;
    const uint32_t listTime = 1700000000u;
    std::string list;
    // Appends one entry to the list file: a length byte, a zero byte, the name, then size and time
    // as four bytes each, lowest first. A size of 2500 is 0x09C4 and is written as C4 09 00 00.
    // One length byte limits names to 255 characters.
    auto add = [&](const std::string& name, uint32_t size) {
        list += static_cast<char>(name.size());
        list += '\0';
        list += name;
        for (uint32_t v : {size, listTime})
            for (int i = 0; i < 4; ++i) list += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    const std::string body = pattern(2500);
    add("/a/b.bin", 2500);
    server.put("/filelist.bin", {list});
    server.put("/a/b.bin", {body});
    addDownloadSite(server.base().c_str());
    // The store reaches the HTTP code through these process-wide pointers. They must be set before
    // the mount, which fetches the list, and are cleared at the end so that no later test
    // downloads by accident.
    RemoteFSUtil::g_pDownload = HttpDownloadFile;
    RemoteFSUtil::g_pCheckUpdate = queryRemoteFileInfo;
    RemoteFSUtil::g_pIsFileOutOfDate = vexel::kernel::isFileOutOfDate;
    std::string cache = (dir_.path() / "cache").string();
    {
        // This mount ends with its scope, so the second one below can learn about the file only
        // from the cache folder and the list.
        vexel::kernel::RemoteFS fs(cache.c_str());
        ASSERT_TRUE(fs.init("")) << capture_.text();
        EXPECT_EQ(vfstest::readFile(fs, "/a/b.bin"), body);
        // The copy counts as current against the time in the list, although the server reports the
        // 1994 default for the file.
        EXPECT_FALSE(vexel::kernel::isFileOutOfDate((cache + "/a/b.bin").c_str(), listTime, 0, 2500));
    }
    server.clearRequests();
    {
        // A new mount finds the cached copy current: only the list is asked for again.
        vexel::kernel::RemoteFS fs(cache.c_str());
        ASSERT_TRUE(fs.init(""));
        // The state is ready straight after the mount, before anything has read the file.
        EXPECT_EQ(fs.findEntry("/a/b.bin")->state.load(), vexel::kernel::RemoteFileInfo::kReady);
        for (const std::string& r : server.requests()) EXPECT_EQ(r.find("/a/b.bin"), std::string::npos);
    }
    RemoteFSUtil::g_pDownload = nullptr;
    RemoteFSUtil::g_pCheckUpdate = nullptr;
    RemoteFSUtil::g_pIsFileOutOfDate = nullptr;
}

// --- The connection pool ---------------------------------------------------

class ConnectionPoolTest : public HttpDownloadTest {};

TEST_F(ConnectionPoolTest, ReusesReleasedSocketsAndClosesFailedOnes) {
    HttpTestServer server;
    ConnectionPool& pool = ConnectionPool::instance();
    int s1 = pool.require(0x7F000001, server.port(), "127.0.0.1");
    ASSERT_GE(s1, 0);
    // An error code of 0 means that the socket is still good. It becomes idle, and the next
    // request for the same address and port gets the same descriptor back.
    pool.release(s1, 0);
    int s2 = pool.require(0x7F000001, server.port(), "127.0.0.1");
    EXPECT_EQ(s2, s1);
    // The open count covers idle sockets as well as those in use, so reuse leaves it at 1.
    EXPECT_EQ(pool.openCount(0x7F000001, server.port()), 1u);
    // Any socket error given on release makes the pool close the socket instead of keeping it.
    pool.release(s2, platform::kSocketConnectionReset);
    EXPECT_EQ(pool.openCount(0x7F000001, server.port()), 0u);
    EXPECT_EQ(pool.idleCount(0x7F000001, server.port()), 0u);
    pool.release(12345, 0);  // unknown: left alone

    // Nothing listening: -1 after the attempts, and the count is not kept.
    uint16_t closedPort = server.port();
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    EXPECT_EQ(pool.require(0x7F000001, closedPort, "127.0.0.1"), -1);
    EXPECT_EQ(pool.openCount(0x7F000001, closedPort), 0u);
}

TEST_F(ConnectionPoolTest, TheLimitWaitsForAReleaseOrAClose) {
    HttpTestServer server;
    ConnectionPool& pool = ConnectionPool::instance();
    ConnectionPool::Settings st = pool.settings();
    // With two places and two sockets in use, a third request has to wait rather than fail.
    st.maxSocketsPerEndpoint = 2;
    pool.setSettings(st);
    int a = pool.require(0x7F000001, server.port(), "h");
    int b = pool.require(0x7F000001, server.port(), "h");
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    auto third = std::async(std::launch::async, [&] { return pool.require(0x7F000001, server.port(), "h"); });
    // A timeout here shows that the request is still blocked; it may finish only after the release
    // below.
    EXPECT_EQ(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pool.release(a, 0);
    // The waiter receives the released socket itself, not a new one, so a is in use again from
    // here on.
    EXPECT_EQ(third.get(), a);
    // A waiter also wakes when an in-use socket is closed instead of returned.
    auto fourth = std::async(std::launch::async, [&] { return pool.require(0x7F000001, server.port(), "h"); });
    EXPECT_EQ(fourth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    pool.release(b, platform::kSocketConnectionReset);
    // Closing b freed a place, so this waiter opens a new connection. The open ones are then a and
    // d, again two.
    int d = fourth.get();
    EXPECT_GE(d, 0);
    EXPECT_EQ(pool.openCount(0x7F000001, server.port()), 2u);
    pool.release(a, 0);
    pool.release(d, 0);
}

// The pool takes its clock as a plain function pointer, which cannot carry state, so the time is a
// global. It is atomic because the pool's own thread reads it while the test moves it on.
std::atomic<uint32_t> g_poolTicks{0};
uint32_t poolTicks() { return g_poolTicks.load(); }

TEST_F(ConnectionPoolTest, KeepAliveProbesThenClosesIdleSockets) {
    // The pool's idle times run on a stepped clock: each step is taken only
    // after the pass before it was seen, whatever the machine's load.
    HttpTestServer server;
    ConnectionPool& pool = ConnectionPool::instance();
    ConnectionPool::Settings st = pool.settings();
    // Times are in ticks of the stepped clock: a probe is due after 100 idle ticks and closing
    // after 600. The socket is released at 1000, so these fall at 1100 and 1600.
    st.probeAfterMs = 100;
    st.idleLimitMs = 600;
    st.passIntervalMs = 5;
    st.clock = &poolTicks;
    pool.setSettings(st);
    // Set before the first request, so that the release below is stamped with tick 1000.
    g_poolTicks = 1000;
    int s = pool.require(0x7F000001, server.port(), "127.0.0.1");
    ASSERT_GE(s, 0);
    pool.release(s, 0);
    // Not yet idle long enough for a probe.
    g_poolTicks = 1099;
    // 99 ticks have passed, one short of a probe.
    EXPECT_EQ(server.requests().size(), 0u);
    // Probed (a HEAD of the dummy file, answered 404) and kept.
    g_poolTicks = 1100;
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
    EXPECT_EQ(server.requests()[0].rfind("HEAD /dummy.dummy HTTP/1.1\r\n", 0), 0u);
    // The answer to the probe may still be under way when the request is seen, so the test waits
    // until the socket is back among the idle ones.
    ASSERT_TRUE(eventually([&] { return pool.idleCount(0x7F000001, server.port()) == 1; }));
    EXPECT_EQ(pool.openCount(0x7F000001, server.port()), 1u);
    // Then closed once idle too long, probes or not.
    g_poolTicks = 1600;
    // 600 ticks after the release but only 500 after the probe: idle time is counted from the last
    // real use, and a probe does not renew it.
    EXPECT_TRUE(eventually([&] { return pool.openCount(0x7F000001, server.port()) == 0; }));
    // A connection the server dropped fails its probe and is closed.
    uint16_t port = 0;
    {
        HttpTestServer gone;
        port = gone.port();
        // The connection is made and returned while the server still lives. The server's end then
        // drops it behind the pool's back.
        s = pool.require(0x7F000001, port, "127.0.0.1");
        pool.release(s, 0);
    }
    // 100 ticks after the release at 1600 is enough for a probe but far below the idle limit, so
    // only the failed probe can close the socket.
    g_poolTicks = 1700;
    EXPECT_TRUE(eventually([&] { return pool.openCount(0x7F000001, port) == 0; }));
    pool.shutdown();  // the prober stops and is joined
}

// --- Against nginx -----------------------------------------------------------
// The same library against a real web server, started by the test on free
// loopback ports (as nobody when the tests run as root), serving a temp
// folder. Its access log tells which connection carried each request; nginx
// writes a request's line after the answer has gone out, so the test waits
// for the lines it expects.

class NginxDownloadTest : public HttpDownloadTest {
protected:
    void SetUp() override {
        // The base fixture comes first: it sets the short waits and the single thread per site
        // that the connection counts below rely on.
        HttpDownloadTest::SetUp();
        // A missing nginx is a failure and not a skip, so these tests cannot drop out unnoticed.
        ASSERT_TRUE(ferro::test::NginxServer::installed()) << "nginx is not installed (scripts/install-deps.sh installs it)";
        www_ = dir_.path() / "www";
        std::filesystem::create_directories(www_);
        // The server may run as another user, so the temp folder above the served one has to be
        // opened as well.
        ferro::test::openToPeers(dir_.path(), false);
        ferro::test::openToPeers(www_, false);
    }

    // A file under the served folder, stamped with the given time.
    void serve(const std::string& name, const std::string& bytes, int64_t mtime = kNov1994) {
        // The leading "/" has to go: joining a path with an absolute one would discard www_ and
        // point at the root of the disk.
        const std::filesystem::path path = www_ / name.substr(1);
        std::filesystem::create_directories(path.parent_path());
        // Opens each folder between the file and www_, since one closed folder on the way would
        // hide the file from the server. A file directly in www_ needs no step.
        for (auto p = path.parent_path(); p != www_; p = p.parent_path()) ferro::test::openToPeers(p, false);
        dir_.write("www" + name, bytes);
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                               std::filesystem::perms::group_read | std::filesystem::perms::others_read);
        // Comes last because writing the file would set its time to now. nginx takes Last-Modified
        // from this time.
        ASSERT_TRUE(platform::setModificationTime(path.string(), mtime * 1000000000LL));
    }

    // Every site serves the same folder, but each needs a state folder of its own so that two can
    // run side by side.
    void startSite(ferro::test::NginxServer& site, const char* state) {
        std::string error;
        ASSERT_TRUE(site.start(www_, dir_.path() / state, &error)) << error;
    }

    // Access-log lines of one site that contain the text.
    static std::vector<std::string> logged(const ferro::test::NginxServer& site, const std::string& text) {
        std::vector<std::string> lines;
        for (const std::string& line : site.accessLog())
            if (line.find(text) != std::string::npos) lines.push_back(line);
        return lines;
    }

    std::filesystem::path www_;
};

TEST_F(NginxDownloadTest, RangesOverTwoSitesAssembleTheFileStampedWithItsTime) {
    ferro::test::NginxServer a, b;
    startSite(a, "a");
    startSite(b, "b");
    const std::string body = pattern(300001);
    serve("/data/big.bin", body);
    addDownloadSite((a.base() + ";" + b.base()).c_str());
    const std::string local = (dir_.path() / "cache" / "data" / "big.bin").string();
    ASSERT_TRUE(HttpDownloadFile("/data/big.bin", local.c_str(), nullptr)) << capture_.text();
    // Compared as a plain condition, so that a failure does not print 300001 characters twice.
    EXPECT_TRUE(dir_.read("cache/data/big.bin") == body);
    EXPECT_FALSE(platform::fileExists(local + ".temp"));
    // A HEAD for size and time, then one range from each site, both answered 206.
    ASSERT_TRUE(eventually([&] { return logged(a, " GET ").size() == 1 && logged(b, " GET ").size() == 1; }));
    EXPECT_EQ(logged(a, " HEAD /data/big.bin 200 ").size(), 1u);
    // The number after the status is the count of body bytes sent: 150000 from the first site,
    // while the last range takes the odd byte and has 150001.
    EXPECT_EQ(logged(a, " GET /data/big.bin 206 150000").size(), 1u) << a.accessLog().back();
    EXPECT_EQ(logged(b, " GET /data/big.bin 206 150001").size(), 1u) << b.accessLog().back();
    // The copy carries nginx's Last-Modified, the served file's own time.
    EXPECT_FALSE(vexel::kernel::isFileOutOfDate(local.c_str(), static_cast<uint32_t>(kNov1994), 0, 300001));
    // One second later in the list, or one byte less in size, is enough to make the copy out of
    // date.
    EXPECT_TRUE(vexel::kernel::isFileOutOfDate(local.c_str(), static_cast<uint32_t>(kNov1994 + 1), 0, 300001));
    EXPECT_TRUE(vexel::kernel::isFileOutOfDate(local.c_str(), static_cast<uint32_t>(kNov1994), 0, 300000));

    // The cache check asks the server for size and time.
    bool outOfDate = true;
    ASSERT_TRUE(queryRemoteFileInfo("/data/big.bin", local.c_str(), &outOfDate));
    EXPECT_FALSE(outOfDate);
    // The bytes stay the same and only the time moves by a day, so the query must notice the time
    // alone.
    serve("/data/big.bin", body, kNov1994 + 86400);  // changed on the server
    ASSERT_TRUE(queryRemoteFileInfo("/data/big.bin", local.c_str(), &outOfDate));
    EXPECT_TRUE(outOfDate);
}

TEST_F(NginxDownloadTest, ASiteThatIsDownAndAMissingFile) {
    ferro::test::NginxServer good, gone;
    startSite(good, "good");
    startSite(gone, "gone");
    // The address is taken while the server still runs; the port it names is free after the stop.
    const std::string deadBase = gone.base();
    gone.stop();  // nothing listens on its port any more
    const std::string body = pattern(40000);
    serve("/f.bin", body);
    addDownloadSite((deadBase + ";" + good.base()).c_str());
    // The dead site's range moves to the good one.
    const std::string local = (dir_.path() / "f.bin").string();
    vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 40000};
    ASSERT_TRUE(HttpDownloadFile("/f.bin", local.c_str(), &stamp)) << capture_.text();
    EXPECT_TRUE(dir_.read("f.bin") == body);
    // Each range is half of 40000 bytes. The good site sends two of them, its own and the one
    // taken over from the dead site.
    EXPECT_TRUE(eventually([&] { return logged(good, " GET /f.bin 206 20000").size() == 2; }));

    // 404: a plain failure that leaves the cached copy alone.
    addDownloadSite(good.base().c_str());
    // An earlier copy of a file that the server does not have, there to show that the failed
    // download leaves it alone.
    dir_.write("missing.bin", "cached");
    const std::string missing = (dir_.path() / "missing.bin").string();
    EXPECT_FALSE(HttpDownloadFile("/missing.bin", missing.c_str(), nullptr));
    EXPECT_EQ(dir_.read("missing.bin"), "cached");
    EXPECT_FALSE(platform::fileExists(missing + ".temp"));
    EXPECT_TRUE(eventually([&] { return !logged(good, " /missing.bin 404 ").empty(); }));
    bool outOfDate = false;
    // A missing file makes the query itself fail, which differs from a successful query that
    // reports an outdated copy.
    EXPECT_FALSE(queryRemoteFileInfo("/missing.bin", missing.c_str(), &outOfDate));

    // Every site down: bounded failure, nothing written.
    addDownloadSite(deadBase.c_str());
    const std::string none = (dir_.path() / "none.bin").string();
    EXPECT_FALSE(HttpDownloadFile("/f.bin", none.c_str(), nullptr));
    EXPECT_FALSE(platform::fileExists(none));
}

TEST_F(NginxDownloadTest, OneSiteKeepsOneConnectionForMany) {
    ferro::test::NginxServer site;
    startSite(site, "site");
    for (int i = 0; i < 5; ++i) serve("/f" + std::to_string(i), pattern(1000 + static_cast<size_t>(i)));
    addDownloadSite(site.base().c_str());
    for (int i = 0; i < 5; ++i) {
        const std::string name = "/f" + std::to_string(i);
        // The stamp saves the HEAD, so each file costs exactly one request and the log ends up
        // with five lines.
        vexel::kernel::RemoteFileStamp stamp{static_cast<uint32_t>(kNov1994), 0, 1000u + static_cast<uint32_t>(i)};
        const std::string local = (dir_.path() / "c" / name.substr(1)).string();
        ASSERT_TRUE(HttpDownloadFile(name.c_str(), local.c_str(), &stamp)) << capture_.text();
        EXPECT_TRUE(dir_.read("c" + name) == pattern(1000 + static_cast<size_t>(i)));
    }
    // "<connection> <its request number> ...": one connection, requests 1..5.
    ASSERT_TRUE(eventually([&] { return site.accessLog().size() == 5; }));
    const std::vector<std::string> lines = site.accessLog();
    // The first field of the first line names the connection, and every later line has to start
    // with the same one.
    const std::string connection = lines[0].substr(0, lines[0].find(' '));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind(connection + " " + std::to_string(i + 1) + " GET /f" + std::to_string(i) + " 206 ", 0),
                  0u)
            << lines[i];
}

TEST_F(NginxDownloadTest, TheRemoteStoreMountsAndReadsFromNginx) {
    ferro::test::NginxServer site;
    startSite(site, "site");
    const uint32_t listTime = 1700000000u;
    std::string list;
    const std::string body = pattern(2500);
    // 8 is the length of "/a/b.bin", and the zero byte after it completes the entry's head. The
    // layout is the one the store test against the local server builds.
    list += static_cast<char>(8);
    list += '\0';
    list += "/a/b.bin";
    for (uint32_t v : {2500u, listTime})
        for (int i = 0; i < 4; ++i) list += static_cast<char>((v >> (8 * i)) & 0xFF);
    serve("/filelist.bin", list);
    // The file on the server carries the same time as its list entry, so both sources agree on the
    // stamp.
    serve("/a/b.bin", body, listTime);
    addDownloadSite(site.base().c_str());
    RemoteFSUtil::g_pDownload = HttpDownloadFile;
    RemoteFSUtil::g_pCheckUpdate = queryRemoteFileInfo;
    RemoteFSUtil::g_pIsFileOutOfDate = vexel::kernel::isFileOutOfDate;
    const std::string cache = (dir_.path() / "cache").string();
    {
        vexel::kernel::RemoteFS fs(cache.c_str());
        ASSERT_TRUE(fs.init("")) << capture_.text();
        EXPECT_TRUE(vfstest::readFile(fs, "/a/b.bin") == body);
        EXPECT_FALSE(vexel::kernel::isFileOutOfDate((cache + "/a/b.bin").c_str(), listTime, 0, 2500));
    }
    // The store fetched the whole file with a single ranged request, which is why the status is
    // 206 and not 200.
    EXPECT_TRUE(eventually([&] { return logged(site, " GET /a/b.bin 206 2500").size() == 1; }));
    RemoteFSUtil::g_pDownload = nullptr;
    RemoteFSUtil::g_pCheckUpdate = nullptr;
    RemoteFSUtil::g_pIsFileOutOfDate = nullptr;
}

}  // namespace
