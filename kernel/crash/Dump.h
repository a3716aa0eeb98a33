#pragma once
// Crash reports: the dump of the fault, copies of the log files and the
// machine description with the user's comment, packed into one zip archive in
// the working directory; upload by FTP; the crash report dialog.
//
// All state is process-wide and unguarded: a report runs on the faulting
// thread while the rest of the process is stopped.
//
// Report files (in the report folder, the working directory by default):
//   stamp   local time "%d-%d-%d-%d-%d-%d" (year, month, day, hour, minute, second)
//   prefix  "<version>-<stamp>-"
//   copies  prefix + the file's own name
//   dump    prefix + executable name + ".dmp" (platform crash dump format)
//   machine prefix + "env.txt"
//   archive prefix + executable name + ".zip"
#include <cstdint>
#include <string>
#include <vector>

#include "platform/CrashHooks.h"
#include "platform/Wait.h"

namespace vexel::kernel {

class Exception;

// How reports travel by FTP. TLS is always tried first; a server that does
// not take it gets the report in plain FTP only while `allowPlain` holds (a
// warning is logged then). Every wait ends after `timeoutMs`. `caFile` names
// extra certificates to trust ("" = the system store).
struct FtpPolicy {
    bool allowPlain = true;
    uint32_t timeoutMs = 120000;
    std::string caFile;
};

class Dump {
public:
    // Sets up a report: recipient ("SMTP:" and a mailbox) and version text;
    // null arguments are logged and stored as "". Takes the executable's file
    // name and makes dumpFilter the process's crash filter.
    Dump(const char* recipient, const char* version);

    // Appends a host path to the file list; false for null.
    static bool addFile(const char* hostPath);
    // The user's comment (UTF-16); null changes nothing.
    static void setComment(const char16_t* comment);
    // Writes the report (copies, dump, machine description with the comment,
    // archive); the file list is emptied and the archive joins the send list.
    static bool saveFiles(const platform::FaultRecord* pointers);
    // Writes the crash dump of the fault (null: of the calling thread now).
    static bool intialize(const char* dumpPath, const platform::FaultRecord* pointers);
    // Uploads every file of the send list into the folder (created when
    // missing); a file that fails is logged and the next one follows. The
    // password is never logged. The send list stays.
    // Without a network route to the server nothing is tried (logged as
    // offline). TLS and plain FTP as the FTP policy says.
    static bool sendDumpInfoFtp(const char* server, uint16_t port, const char* user, const char* password,
                                const char* folder);
    // The FTP policy of later uploads (process-wide; set from the core
    // configuration by the crash report dialog).
    static void setFtpPolicy(const FtpPolicy& policy);
    static const FtpPolicy& ftpPolicy();
    // No mail system is reachable from here: these log "not installed" and
    // answer false; the archives stay in the report folder.
    static bool sendEmail(const char* recipient, const char* subject, const char* text,
                          const std::vector<std::string>& files);
    static bool sendMail();

    // The lists and texts, for callers and tests.
    static const std::vector<std::string>& fileList();
    static const std::vector<std::string>& sendList();
    static const std::string& executableName();
    static const std::string& recipient();
    static const std::string& version();
    // The folder reports are written to: the kernel working directory unless
    // set ("" restores it).
    static void setReportFolder(const std::string& folder);
    static std::string reportFolder();
    // Forgets the report: lists, comment and texts (dumpFilter stays installed).
    static void reset();
    // True once a Dump was set up: faults then go to dumpFilter.
    static bool filterInstalled();
    // Tests only: as if no report was ever set up (see
    // resetCrashCaptureForTesting, which also takes the fault handler away).
    static void forgetFilterForTesting();
};

// Sets up the crash report of this process: the recipient from the setting
// "SEHRecipient" (a default address otherwise), the version text "Ver0000",
// and the log file and "vexel.log" as its files.
void setUpCrashReport();

// The names of a report made at a local time (tests and callers).
std::string dumpStamp(int year, int month, int day, int hour, int minute, int second);

// The crash filter once a report is set up: 1 (handled: the process ends
// quietly) when the report was written, 0 otherwise.
int dumpFilter(const platform::FaultRecord* pointers);

// The FTP target of "SEHFtp": user ":" password "@" server ["/" folder]
// [":" port]. False (nothing to send) without ":" or "@".
struct FtpTarget {
    std::string user;
    std::string password;
    std::string server;
    std::string folder;
    uint16_t port = 21;
};
bool parseFtpTarget(const std::string& value, FtpTarget* target);

// The crash report dialog: template 101, comment edit 1001, button 1002.
constexpr int kCrashDialogId = 101;
constexpr int kCrashCommentEdit = 1001;
constexpr int kCrashSendButton = 1002;
// The exit code after a reported crash (0xD2 as the parent sees it).
constexpr uint32_t kReportedExitCode = 0xDDDDDDD2;
// The longest comment taken from the edit, in UTF-16 units.
constexpr size_t kMaxCrashComment = 131071;

// Runs the modal crash report dialog for the exception; returns its result.
intptr_t runCrashReportDialog(Exception& exception);
intptr_t reportDialogProc(platform::Handle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace vexel::kernel
