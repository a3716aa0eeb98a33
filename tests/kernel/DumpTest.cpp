/*
 * Covers the crash reporter from collecting files to uploading the finished archive, then the FTP
 * target and reply parsers on their own. The reporter keeps its folder, file list, send list and
 * comment behind static calls, so the fixture clears them around each test. A test builds a Dump
 * to set recipient and version, queues files, calls saveFiles(), and reads the archive's path from
 * the send list. The upload test sends that archive to an in-process FTP server and compares the
 * stored bytes with the file on disk.
 */
#include "kernel/Dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeFtpServer.h"
#include "LogCapture.h"
#include "ZipReader.h"
#include "kernel/Exception.h"
#include "kernel/FtpClient.h"
#include "kernel/ZLib.h"
#include "platform/HostFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace vexel::kernel;
using ferro::test::TempDir;

// Each test starts from an empty report writing into its own folder.
class DumpTest : public ::testing::Test {
protected:
    // Static state outlives a test, so it is cleared on entry as well as on exit; a report started
    // by other code in this process cannot leak in.
    void SetUp() override {
        Dump::reset();
        Dump::setReportFolder(dir.path().string());
    }
    // Runs before the fixture's members are destroyed, so the reporter stops naming the folder
    // before dir goes away.
    void TearDown() override {
        Dump::reset();
        Dump::setReportFolder("");
    }
    TempDir dir;
};

// Date and time parts are joined unpadded: June gives "6" and seven seconds gives "7". The stamp
// has no hyphen at either end, so callers add their own.
TEST_F(DumpTest, StampHasNoLeadingZeros) {
    EXPECT_EQ("Ver0000-" + dumpStamp(2010, 6, 28, 20, 36, 7) + "-client.exe.zip",
              "Ver0000-2010-6-28-20-36-7-client.exe.zip");
}

// A null recipient is logged once and left empty, but construction carries on: version, executable
// name and crash filter are all set.
TEST_F(DumpTest, SetUpTakesTheExecutableNameAndLogsNullArguments) {
    ferro::test::ScopedLogCapture log;
    Dump dump(nullptr, "Ver0001");
    // Tied to the name of the test binary, without any extension. Renaming the build target breaks
    // this line and the archive names checked below.
    EXPECT_EQ(Dump::executableName(), "test_kernel");
    EXPECT_EQ(Dump::recipient(), "");
    EXPECT_EQ(Dump::version(), "Ver0001");
    EXPECT_EQ(log.count("[Dump::Dump]: Invalid parameters."), 1);
    EXPECT_TRUE(Dump::filterInstalled());
    // A null path is refused with false. The null comment has no expectation of its own; it passes
    // by returning.
    EXPECT_FALSE(Dump::addFile(nullptr));
    Dump::setComment(nullptr);
}

// Queues two real files, a missing one and an empty name, then checks the archive, the log and
// what is left on disk.
TEST_F(DumpTest, SaveFilesZipsCopiesDumpAndMachineDescriptionWithComment) {
    ferro::test::ScopedLogCapture log;
    TempDir elsewhere;
    // The CR LF pairs let the check below show that the file is archived byte for byte.
    const std::string absolute = elsewhere.write("game.log", "line one\r\nline two\r\n").string();
    dir.write("vexel.log", "engine log");  // found under the report folder by its relative name
    Dump dump("SMTP:ops@example.com", "Ver0000");
    ASSERT_TRUE(Dump::addFile(absolute.c_str()));
    ASSERT_TRUE(Dump::addFile("vexel.log"));
    // Queuing does not look at the disk: the missing and the empty name are both accepted, and
    // saveFiles() deals with them later.
    ASSERT_TRUE(Dump::addFile("missing.log"));
    ASSERT_TRUE(Dump::addFile(""));
    Dump::setComment(u"it froze \u4F60\u597D");

    ASSERT_TRUE(Dump::saveFiles(nullptr));
    // Saving empties the file list and moves the result to the send list, as one archive path.
    EXPECT_TRUE(Dump::fileList().empty());
    ASSERT_EQ(Dump::sendList().size(), 1u);
    const std::string archive = Dump::sendList().front();
    const std::string name = std::filesystem::path(archive).filename().string();
    // rfind(text, 0) == 0 means "starts with". The middle of the name comes from the clock, so
    // only its two ends are compared.
    EXPECT_EQ(name.rfind("Ver0000-", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - std::string("-test_kernel.zip").size()), "-test_kernel.zip");
    // Cuts the name back to the part shared by the archive's entries:
    // "Ver0000-2010-6-28-20-36-7-test_kernel.zip" gives "Ver0000-2010-6-28-20-36-7-".
    const std::string prefix = name.substr(0, name.size() - std::string("test_kernel.zip").size());

    const auto entries = ferro::test::readZip(archive);
    // Two queued files, the dump and env.txt; the missing and the empty name add nothing.
    EXPECT_EQ(entries.size(), 4u);
    // Entries carry long paths, so each lookup gives just the tail from the last slash.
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
    // Sizes are unsigned, so without this check the subtraction below would wrap for a short text.
    ASSERT_GT(machine->size(), comment.size());
    EXPECT_EQ(machine->substr(machine->size() - comment.size()), comment);
    // Entry names are the full paths after their first "/".
    EXPECT_NE(entries.count(CZLib::entryName((dir.path() / (prefix + "env.txt")).string().c_str())), 0u);

    EXPECT_EQ(log.count("[Dump::saveFiles]: GetFullPathName <missing.log> failed."), 1);
    EXPECT_EQ(log.count("UserComment: it froze \xC4\xE3\xBA\xC3."), 1);
    EXPECT_EQ(log.count("zip = " + archive), 1);
    // Only the archive and the original relative file stay.
    size_t left = 0;
    // The prefixed entries must have left no loose files behind. game.log lives in the other
    // folder and has to survive the save.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++left;
        const std::string file = entry.path().filename().string();
        EXPECT_TRUE(file == name || file == "vexel.log") << file;
    }
    EXPECT_EQ(left, 2u);
    EXPECT_TRUE(std::filesystem::exists(absolute));
}

// With a report folder that does not exist the dump cannot be written, and without a dump
// saveFiles() gives up and queues no archive.
TEST_F(DumpTest, NoDumpMeansNoReport) {
    ferro::test::ScopedLogCapture log;
    Dump dump("SMTP:ops@example.com", "Ver0000");
    Dump::setReportFolder((dir.path() / "gone").string());
    EXPECT_FALSE(Dump::saveFiles(nullptr));
    EXPECT_EQ(log.count("[Dump::intialize]: Failed to save dump file to"), 1);
    EXPECT_EQ(log.count("[Dump::saveFiles]: writeDump <"), 1);
    EXPECT_TRUE(Dump::sendList().empty());
}

// A failed mail leaves the archive both on disk and in the send list, so another way of sending
// can still use it.
TEST_F(DumpTest, MailIsNotAvailableAndKeepsTheArchives) {
    ferro::test::ScopedLogCapture log;
    Dump dump("SMTP:ops@example.com", "Ver0000");
    ASSERT_TRUE(Dump::saveFiles(nullptr));
    EXPECT_FALSE(Dump::sendMail());
    EXPECT_EQ(log.count("[Dump::sendEmail]: SENDEMAIL_MAPI_NOT_INSTALLED."), 1);
    ASSERT_EQ(Dump::sendList().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(Dump::sendList().front()));
}

// Port and folder are optional: the port falls back to 21, and the folder keeps its inner slashes,
// as in "a/b". The password may be empty, but its colon must be there. A port has to be a whole
// number that fits 16 bits, so 99999 and "21x" refuse the entire value.
TEST(FtpTargetTest, ParsesUserPasswordServerFolderAndPort) {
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
        // A new target for each case keeps one row's fields from satisfying the next.
        FtpTarget target;
        ASSERT_EQ(parseFtpTarget(c.value, &target), c.ok) << c.value;
        // What a refused value leaves in the target is not part of the contract checked here.
        if (!c.ok) continue;
        EXPECT_EQ(target.user, c.user) << c.value;
        EXPECT_EQ(target.password, c.password) << c.value;
        EXPECT_EQ(target.server, c.server) << c.value;
        EXPECT_EQ(target.folder, c.folder) << c.value;
        EXPECT_EQ(target.port, c.port) << c.value;
    }
}

TEST_F(DumpTest, UploadsTheSendListIntoAFolderWithoutLoggingThePassword) {
    ferro::test::FakeFtpServer server("crash", "pa55word");
    ferro::test::ScopedLogCapture log;
    Dump dump("SMTP:ops@example.com", "Ver0000");
    ASSERT_TRUE(Dump::saveFiles(nullptr));
    const std::string archive = Dump::sendList().front();
    std::string bytes;
    // Read before the upload, as the reference for what the server received.
    ASSERT_TRUE(platform::readWholeFile(archive, &bytes));

    ASSERT_TRUE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "pa55word", "reports"));
    const auto stored = server.stored();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.begin()->first, "reports/" + std::filesystem::path(archive).filename().string());
    EXPECT_EQ(stored.begin()->second, bytes);
    // The server starts with no folders, so the client has to create "reports" before it can
    // change into it.
    EXPECT_NE(server.commands().find("MKD reports\n"), std::string::npos);
    EXPECT_EQ(Dump::sendList().size(), 1u);  // the list stays

    // A wrong password fails the connection; the failure names server and port only.
    EXPECT_FALSE(Dump::sendDumpInfoFtp("127.0.0.1", server.port(), "crash", "wrong", ""));
    EXPECT_EQ(log.count("[Dump::sendDumpInfoFtp] InternetConnect 127.0.0.1:" + std::to_string(server.port()) +
                        " failed"),
              1);
    // The capture spans both the good and the failed upload. Since "wrong" is the second password,
    // a log message using that ordinary word would fail here too.
    for (const auto& line : log.lines) {
        EXPECT_EQ(line.find("pa55word"), std::string::npos) << line;
        EXPECT_EQ(line.find("wrong"), std::string::npos) << line;
    }
}

}  // namespace

namespace {

// takeReply() returns 1 for a complete reply, 0 when more bytes are needed and -1 for a malformed
// one. It removes bytes from the buffer only on 1. A reply opened by "220-" runs until a line
// starting "220 ", so "230 not the end" does not finish it, while in the second row "331 next"
// stays buffered for the next call.
TEST(FtpReplyTest, RepliesAreTakenWholeOrNotAtAll) {
    using vexel::kernel::FtpClient;
    const struct {
        const char* bytes;
        int result;
        int code;
        const char* last;
        const char* left;
    } cases[] = {
        {"220 ready\r\n", 1, 220, "220 ready", ""},
        {"220-hello\r\nsome text\r\n220-more\r\n220 ready\r\n331 next\r\n", 1, 220, "220 ready", "331 next\r\n"},
        {"220-hello\r\n230 not the end\r\n", 0, 0, "", "220-hello\r\n230 not the end\r\n"},
        {"220 rea", 0, 0, "", "220 rea"},
        {"hello\r\n", -1, 0, "", "hello\r\n"},
        {"22 short\r\n", -1, 0, "", "22 short\r\n"},
        {"2200 long\r\n", -1, 0, "", "2200 long\r\n"},
    };
    for (const auto& c : cases) {
        std::string pending = c.bytes;
        int code = 0;
        std::string last;
        EXPECT_EQ(FtpClient::takeReply(pending, &code, &last), c.result) << c.bytes;
        EXPECT_EQ(code, c.code) << c.bytes;
        EXPECT_EQ(last, c.last) << c.bytes;
        EXPECT_EQ(pending, c.left) << c.bytes;
    }
    // 70004 bytes without a line end are refused instead of waiting for more, which bounds the
    // buffer. The null last argument shows that the text is optional.
    std::string endless = "220-" + std::string(70000, 'x');
    int code = 0;
    EXPECT_EQ(FtpClient::takeReply(endless, &code, nullptr), -1);

    uint16_t port = 0;
    EXPECT_TRUE(FtpClient::parsePassivePort("227 Entering Passive Mode (10,0,0,99,19,137)", &port));
    // The last two numbers are the high and low byte of the port: 19 * 256 + 137 = 5001.
    EXPECT_EQ(port, 19 * 256 + 137);
    // 300 does not fit a byte, the next reply has no numbers at all, and the last one yields port
    // 0, which cannot be connected to.
    EXPECT_FALSE(FtpClient::parsePassivePort("227 Entering Passive Mode (10,0,0,99,300,1)", &port));
    EXPECT_FALSE(FtpClient::parsePassivePort("227 Entering Passive Mode", &port));
    EXPECT_FALSE(FtpClient::parsePassivePort("227 (1,2,3,4,0,0)", &port));
}

}  // namespace
