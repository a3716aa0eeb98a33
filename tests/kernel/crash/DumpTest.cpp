/*
 * Checks how a report is collected, zipped and uploaded, with no crash involved: the tests call
 * Dump's functions directly and hand saveFiles a null pointer. Dump keeps its file list, send
 * list, comment and folder in static state shared by the whole process, so the fixtures reset it
 * around each test. The upload tests build on that by writing one archive during set-up;
 * sendDumpInfoFtp then takes it from the send list to a fake FTP server on loopback, and the tests
 * compare the stored bytes, the commands the server saw and the log.
 */
#include "kernel/crash/Dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeFtpServer.h"
#include "ZipReader.h"
#include "kernel/LogCapture.h"
#include "kernel/crash/Exception.h"
#include "kernel/crash/ZLib.h"
#include "platform/HostFiles.h"
#include "platform/Process.h"
#include "platform/Upload.h"
#include "support/TestSupport.h"

namespace {

using namespace vexel::kernel;
using ferro::test::TempDir;

// Each test starts from an empty report writing into its own folder.
class DumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        Dump::reset();
        Dump::setReportFolder(dir.path().string());
    }
    // Runs before dir is destroyed, so the shared report folder no longer names this test's
    // directory once that is gone.
    void TearDown() override {
        Dump::reset();
        Dump::setReportFolder("");
    }
    // gtest creates a new fixture object for each test, so each test also gets a directory of its
    // own.
    TempDir dir;
};

// Month 6 and second 7 stay single digits. Archive names therefore do not sort by time: as text,
// 2010-10 comes before 2010-6.
TEST_F(DumpTest, StampHasNoLeadingZeros) {
    EXPECT_EQ("Ver0000-" + dumpStamp(2010, 6, 28, 20, 36, 7) + "-client.exe.zip",
              "Ver0000-2010-6-28-20-36-7-client.exe.zip");
}

// The null recipient is logged and becomes an empty string, but the rest of the set-up goes on:
// the version is kept and the filter installed.
TEST_F(DumpTest, SetUpTakesTheExecutableNameAndLogsNullArguments) {
    ferro::test::ScopedLogCapture log;
    Dump dump(nullptr, "Ver0001");
    EXPECT_EQ(Dump::executableName(), "test_kernel");
    EXPECT_EQ(Dump::recipient(), "");
    EXPECT_EQ(Dump::version(), "Ver0001");
    EXPECT_EQ(log.count("[Dump::Dump]: Invalid parameters."), 1);
    EXPECT_TRUE(Dump::filterInstalled());
    // Null is refused, unlike the empty name in the next test, which is accepted. The null comment
    // after it only has to be survived; nothing is checked about it.
    EXPECT_FALSE(Dump::addFile(nullptr));
    Dump::setComment(nullptr);
}

TEST_F(DumpTest, SaveFilesZipsCopiesDumpAndMachineDescriptionWithComment) {
    ferro::test::ScopedLogCapture log;
    TempDir elsewhere;
    // This file lies outside the report folder and is given by its full path, so the test covers
    // both ways of naming a file, and a copy can be told from a move at the end.
    const std::string absolute = elsewhere.write("game.log", "line one\r\nline two\r\n").string();
    dir.write("vexel.log", "engine log");  // found under the report folder by its relative name
    Dump dump("SMTP:ops@example.com", "Ver0000");
    ASSERT_TRUE(Dump::addFile(absolute.c_str()));
    ASSERT_TRUE(Dump::addFile("vexel.log"));
    // A name is not looked up when it is added. The missing file shows only as a log line from
    // saveFiles, and neither it nor the empty name stops the report.
    ASSERT_TRUE(Dump::addFile("missing.log"));
    ASSERT_TRUE(Dump::addFile(""));
    Dump::setComment(u"it froze \u4F60\u597D");

    ASSERT_TRUE(Dump::saveFiles(nullptr));
    // Saving empties the file list and puts the finished archive on the send list, from which the
    // send functions work.
    EXPECT_TRUE(Dump::fileList().empty());
    ASSERT_EQ(Dump::sendList().size(), 1u);
    const std::string archive = Dump::sendList().front();
    const std::string name = std::filesystem::path(archive).filename().string();
    EXPECT_EQ(name.rfind("Ver0000-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - std::string("-test_kernel.zip").size()), "-test_kernel.zip");
    // What is left is version and time stamp with the closing dash, such as
    // "Ver0000-2010-6-28-20-36-7-". Each file in the archive carries the same prefix as the
    // archive itself.
    const std::string prefix = name.substr(0, name.size() - std::string("test_kernel.zip").size());

    const auto entries = ferro::test::readZip(archive);
    // The two logs that exist, the dump and the machine description; the missing and the empty
    // name add no entry.
    EXPECT_EQ(entries.size(), 4u);
    // The slash makes the searched text begin where a file name begins, so the prefix must stand
    // at its very start.
    const std::string* gameLog = ferro::test::findEntry(entries, "/" + prefix + "game.log");
    ASSERT_NE(gameLog, nullptr);
    EXPECT_EQ(*gameLog, "line one\r\nline two\r\n");
    const std::string* engineLog = ferro::test::findEntry(entries, "/" + prefix + "vexel.log");
    ASSERT_NE(engineLog, nullptr);
    EXPECT_EQ(*engineLog, "engine log");
    const std::string* dumpFile = ferro::test::findEntry(entries, "/" + prefix + "test_kernel.dmp");
    ASSERT_NE(dumpFile, nullptr);
    EXPECT_EQ(dumpFile->rfind("FERRO CRASH DUMP 1\n", 0), 0u);
    const std::string* machine = ferro::test::findEntry(entries, "/" + prefix + "env.txt");
    ASSERT_NE(machine, nullptr);
    EXPECT_NE(machine->find("Operating System: "), std::string::npos);
    EXPECT_NE(machine->find("Processor: "), std::string::npos);
    // The comment in code page 936 ("\u4F60\u597D" is C4 E3 BA C3).
    const std::string comment = "\r\nUserComment: it froze \xC4\xE3\xBA\xC3\r\n";
    // The sizes are unsigned: with a shorter text the subtraction below would wrap around and
    // substr would throw. The comparison itself requires the comment to be the last thing in the
    // description.
    ASSERT_GT(machine->size(), comment.size());
    EXPECT_EQ(machine->substr(machine->size() - comment.size()), comment);
    // Entry names are the full paths after their first "/".
    EXPECT_NE(entries.count(CZLib::entryName((dir.path() / (prefix + "env.txt")).string().c_str())), 0u);

    EXPECT_EQ(log.count("[Dump::saveFiles]: GetFullPathName <missing.log> failed."), 1);
    EXPECT_EQ(log.count("UserComment: it froze \xC4\xE3\xBA\xC3."), 1);
    EXPECT_EQ(log.count("zip = " + archive), 1);
    // Only the archive and the original relative file stay.
    size_t left = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        // The name check allows two files and the count demands two, so together they prove that
        // both are there and that the prefixed copies, the dump and the description were removed
        // after zipping.
        ++left;
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(file == name || file == "vexel.log") << file;
    }
    EXPECT_EQ(left, 2u);
    // The file outside the folder was copied, not moved.
    EXPECT_TRUE(std::filesystem::exists(absolute));
}

TEST_F(DumpTest, NoDumpMeansNoReport) {
    ferro::test::ScopedLogCapture log;
    Dump dump("SMTP:ops@example.com", "Ver0000");
    // The folder is switched to one that does not exist after the Dump has been built, so set-up
    // succeeds and only writing the dump file fails. Saving must then stop without putting an
    // archive on the send list.
    Dump::setReportFolder((dir.path() / "gone").string());
    EXPECT_FALSE(Dump::saveFiles(nullptr));
    EXPECT_EQ(log.count("[Dump::intialize]: Failed to save dump file to"), 1);
    EXPECT_EQ(log.count("[Dump::saveFiles]: writeDump <"), 1);
    EXPECT_TRUE(Dump::sendList().empty());
}

TEST_F(DumpTest, MailIsNotAvailableAndKeepsTheArchives) {
    ferro::test::ScopedLogCapture log;
    Dump dump("SMTP:ops@example.com", "Ver0000");
    ASSERT_TRUE(Dump::saveFiles(nullptr));
    EXPECT_FALSE(Dump::sendMail());
    EXPECT_EQ(log.count("[Dump::sendEmail]: SENDEMAIL_MAPI_NOT_INSTALLED."), 1);
    // A failed mail must not cost the report: the archive stays on the list and on disk.
    ASSERT_EQ(Dump::sendList().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Dump::sendList().front()));
}

TEST(FtpTargetTest, ParsesUserPasswordServerFolderAndPort) {
    // The form is user:password@server, then optionally /folder and :port. Without a port it is
    // 21, the folder may have several levels, and the password may be empty as long as its colon
    // is there. The last two rows fail on the port: 99999 is above the 65535 a uint16_t holds, and
    // 21x has a character left over.
    const struct {
        const char* value;
        bool ok;
        const char* user;
        const char* password;
        const char* server;
        const char* folder;
        uint16_t port;
    } cases[] = {
        {"crash:s3cret@ftp.example.com/reports:990", true, "crash", "s3cret", "ftp.example.com", "reports", 990},
        {"crash:s3cret@ftp.example.com:990", true, "crash", "s3cret", "ftp.example.com", "", 990},
        {"crash:s3cret@ftp.example.com", true, "crash", "s3cret", "ftp.example.com", "", 21},
        {"crash:s3cret@ftp.example.com/a/b", true, "crash", "s3cret", "ftp.example.com", "a/b", 21},
        {"crash:@10.0.0.1", true, "crash", "", "10.0.0.1", "", 21},
        {"crash:s3cret-ftp.example.com", false, "", "", "", "", 0},  // no at sign
        {"crash@ftp.example.com", false, "", "", "", "", 0},         // no colon before it
        {"crash:s3cret@ftp.example.com:99999", false, "", "", "", "", 0},
        {"crash:s3cret@ftp.example.com:21x", false, "", "", "", "", 0},
    };
    for (const auto& c : cases) {
        FtpTarget target;
        // A wrong verdict ends the test, as the fields would mean nothing. For values that must be
        // refused the target is not looked at, so nothing is promised about its contents then.
        ASSERT_EQ(parseFtpTarget(c.value, &target), c.ok) << c.value;
        if (!c.ok) continue;
        EXPECT_EQ(target.user, c.user) << c.value;
        EXPECT_EQ(target.password, c.password) << c.value;
        EXPECT_EQ(target.server, c.server) << c.value;
        EXPECT_EQ(target.folder, c.folder) << c.value;
        EXPECT_EQ(target.port, c.port) << c.value;
    }
}

// A self-signed certificate for 127.0.0.1, made by the openssl tool.
struct TestCertificate {
    explicit TestCertificate(const TempDir& dir)
        : certificate((dir.path() / "cert.pem").string()), key((dir.path() / "key.pem").string()) {
        platform::Handle tool = platform::startProcess(
            "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days",
                        "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
        // Starts as a failure, so a tool that cannot be started, or does not finish in time,
        // leaves made false; only a real exit code of 0 sets it. Tests must check made before
        // using the files.
        uint32_t code = 1;
        if (tool && platform::waitForObject(tool, 60000) == platform::kWaitObject0)
            platform::processExitCode(tool, &code);
        if (tool) platform::closeHandle(tool);
        made = code == 0;
    }
    std::string certificate, key;
    bool made = false;
};

// Each upload test restores the default policy and the kernel's routing table.
class UploadTest : public DumpTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the archive below must go into this test's folder.
        DumpTest::SetUp();
        // This object ends with SetUp, but the send list is static and still holds the archive
        // when the test body runs. If an ASSERT here fails, gtest skips the body and still calls
        // TearDown.
        Dump dump("SMTP:ops@example.com", "Ver0000");
        ASSERT_TRUE(Dump::saveFiles(nullptr));
        archive = Dump::sendList().front();
        ASSERT_TRUE(platform::readWholeFile(archive, &bytes));
    }
    void TearDown() override {
        // Policy and routing table are process-wide like the report itself; a short time-out or an
        // invented table left behind would change the uploads of later tests.
        Dump::setFtpPolicy({});
        platform::setRouteTableForTesting("");
        DumpTest::TearDown();
    }
    // Goes through the captured lines, so the capture has to be started before the upload it is
    // meant to watch.
    static void expectNoPassword(const ferro::test::CaptureAppender& log, const std::string& password) {
        for (const auto& line : log.lines) EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    std::string archive, bytes;
};

TEST_F(UploadTest, PlainServerGetsTheSendListWithAWarningAndNeverThePasswordInTheLog) {
    ferro::test::FakeFtpServer server("crash", "pa55word");
    ferro::test::ScopedLogCapture log;
    // The server knows no TLS, so the client asks for it, is turned down and goes on in plain FTP,
    // which the default policy allows with a warning in the log.
    ASSERT_TRUE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "pa55word", "reports"));
    const auto stored = server.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, "reports/" + std::filesystem::path(archive).filename().string());
    EXPECT_EQ(stored.begin()->second, bytes);
    EXPECT_NE(server.commands().find("MKD reports\n"), std::string::npos);
    EXPECT_NE(server.commands().find("AUTH TLS\n"), std::string::npos) << "TLS is always asked for first";
    EXPECT_EQ(log.count("does not take AUTH TLS: the report went as plain FTP"), 1);
    // Because the archive is still listed, the second call below has something to send, and its
    // failure really comes from the login.
    EXPECT_EQ(Dump::sendList().size(), 1u);  // the list stays

    // A refused login fails the connection; the failure names server and port only.
    EXPECT_FALSE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "wrong", ""));
    EXPECT_EQ(log.count("[Dump::sendDumpInfoFtp] InternetConnect 127.0.0.1:" + std::to_string(server.port()) +
                        " failed"),
              1);
    expectNoPassword(log, "pa55word");
    expectNoPassword(log, "wrong");
}

TEST_F(UploadTest, TlsServerGetsTheReportOverProtectedChannels) {
    TestCertificate cert(dir);
    ASSERT_TRUE(cert.made) << "the openssl tool made no certificate";
    ferro::test::FakeFtpServer server("crash", "pa55word", {cert.certificate, cert.key, false});
    ASSERT_TRUE(server.ready());
    // The policy holds, in order, whether plain FTP may be used, the time-out, and the file that
    // the server's certificate is checked against. A self-signed certificate is its own issuer, so
    // the same file serves on both sides.
    Dump::setFtpPolicy({false, 20000, cert.certificate});  // plain refused: only TLS can succeed
    ferro::test::ScopedLogCapture log;
    ASSERT_TRUE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "pa55word", "a/b"));
    const auto stored = server.stored();
    ASSERT_EQ(stored.size(), 1u);
    // For the folder "a/b" the fake server files the upload under the last level entered, hence
    // "b/" and not "a/b/".
    EXPECT_EQ(stored.begin()->first, "b/" + std::filesystem::path(archive).filename().string())
        << "each folder level is entered (and made) in turn";
    EXPECT_EQ(stored.begin()->second, bytes);
    const std::string commands = server.commands();
    // Compares positions in the command record. If AUTH TLS were missing, find would give npos,
    // the largest value, and the check would fail too.
    EXPECT_LT(commands.find("AUTH TLS"), commands.find("USER crash")) << "nothing is said before TLS";
    EXPECT_NE(commands.find("PROT P"), std::string::npos);
    // Protecting the control channel does not cover the file itself: PROT P asks for TLS on the
    // data connection, and the record must show it was used.
    EXPECT_NE(commands.find("data tls"), std::string::npos);
    EXPECT_EQ(commands.find("data plain"), std::string::npos);
    EXPECT_EQ(log.count("plain FTP"), 0);
    expectNoPassword(log, "pa55word");
}

TEST_F(UploadTest, NoPlainFallBackWhenRefusedOrWhenTheCertificateIsNotTrusted) {
    // A plain server while plain FTP is not allowed: the login is never sent.
    ferro::test::FakeFtpServer plain("crash", "pa55word");
    // The server answers, but without TLS the client has to stop before USER, so neither name nor
    // password leaves it.
    Dump::setFtpPolicy({false, 20000, ""});
    ferro::test::ScopedLogCapture log;
    EXPECT_FALSE(Dump::sendDumpInfoFtp("127.0.0.1", plain.port(), "crash", "pa55word", ""));
    EXPECT_EQ(plain.commands().find("USER"), std::string::npos) << plain.commands();
    EXPECT_EQ(plain.commands().find("PASS"), std::string::npos);
    EXPECT_TRUE(plain.stored().empty());

    // A TLS server whose certificate nobody vouches for: no upload, and no
    // retry in the clear even though plain FTP is allowed.
    TestCertificate cert(dir);
    ASSERT_TRUE(cert.made);
    ferro::test::FakeFtpServer untrusted("crash", "pa55word", {cert.certificate, cert.key, false});
    // Plain FTP is allowed here so that a silent fall-back would show as a stored file. With no
    // certificate file given, the self-signed certificate cannot be verified.
    Dump::setFtpPolicy({true, 20000, ""});
    EXPECT_FALSE(Dump::sendDumpInfoFtp("127.0.0.1", untrusted.port(), "crash", "pa55word", ""));
    EXPECT_TRUE(untrusted.stored().empty());
    EXPECT_EQ(untrusted.commands().find("USER"), std::string::npos) << untrusted.commands();
    // One failure for each of the two servers, as both attempts share this log capture.
    EXPECT_EQ(log.count("[Dump::sendDumpInfoFtp] InternetConnect 127.0.0.1:"), 2);
    expectNoPassword(log, "pa55word");
}

TEST_F(UploadTest, AStallingServerIsGivenUpAfterTheTimeOut) {
    // The last option makes the server stall. The time-out of 1000, against 20000 elsewhere, keeps
    // the test short, and the session count shows that the failure was a wait given up and not a
    // refused connection.
    ferro::test::FakeFtpServer server("crash", "pa55word", {"", "", true});
    Dump::setFtpPolicy({true, 1000, ""});
    ferro::test::ScopedLogCapture log;
    EXPECT_FALSE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "pa55word", "reports"));
    EXPECT_EQ(server.sessions(), 1) << "the client did connect";
    EXPECT_EQ(log.count("[Dump::sendDumpInfoFtp] InternetConnect 127.0.0.1:" + std::to_string(server.port()) +
                        " failed"),
              1);
}

TEST_F(UploadTest, WithoutANetworkRouteNothingIsTried) {
    // A routing table with only a local network: the server's address is unreachable.
    const auto table = dir.write("route", "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
                                          "eth0\t0000000A\t00000000\t0001\t0\t0\t0\t000000FF\t0\t0\t0\n");
    platform::setRouteTableForTesting(table.string());
    ferro::test::ScopedLogCapture log;
    EXPECT_FALSE(Dump::sendDumpInfoFtp("192.0.2.7", 21, "crash", "pa55word", ""));
    // The offline message, and not the connect failure seen in the other tests, shows that the
    // upload stopped at the route check.
    EXPECT_EQ(log.count("[Dump::sendDumpInfoFtp] INTERNET_CONNECTION_OFFLINE"), 1);
    EXPECT_TRUE(platform::hasRouteTo(0x0A010203)) << "10.1.2.3 is on the local network";
    EXPECT_FALSE(platform::hasRouteTo(0xC0000207));
    EXPECT_TRUE(platform::hasRouteTo(0x7F000001)) << "loopback needs no table entry";

    // A default route reaches everything.
    platform::setRouteTableForTesting(dir.write("default", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                                           "eth0\t00000000\t0100000A\t0003\t0\t0\t0\t00000000\n")
                                          .string());
    // With destination and mask both zero, any address masked gives zero and matches. Flags 0003
    // are up plus gateway.
    EXPECT_TRUE(platform::hasRouteTo(0xC0000207));
    // A down route and an unreadable table reach nothing.
    platform::setRouteTableForTesting(dir.write("down", "header\neth0\t00000000\t0100000A\t0002\t0\t0\t0\t00000000\n")
                                          .string());
    // The same default route with flags 0002: the gateway bit is set but the up bit is not, so it
    // does not count.
    EXPECT_FALSE(platform::hasRouteTo(0xC0000207));
    platform::setRouteTableForTesting((dir.path() / "missing").string());
    EXPECT_FALSE(platform::hasNetworkRoute("192.0.2.7"));
    // Loopback is still reachable without a readable table, which is what lets uploads to a local
    // server go ahead.
    EXPECT_TRUE(platform::hasNetworkRoute("127.0.0.1"));
}

}  // namespace
