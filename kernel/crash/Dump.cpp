/*
 * Gathers a crash report into one zip archive and can upload it by FTP. All steps share one
 * process-wide state, so the static methods work on the same report whichever caller starts them.
 * setUpCrashReport stores the names, lists the log files and installs the fault handler;
 * dumpFilter then runs saveFiles, which copies the listed files, adds a dump and a machine
 * description, packs them and puts the archive on the send list. The upload reads that list, so it
 * has to come after the save, and the setup before it, because the version and program name become
 * part of the file names.
 */
#include "kernel/crash/Dump.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "kernel/crash/Exception.h"
#include "kernel/crash/ZLib.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Logger.h"
#include "kernel/runtime/WorkDir.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"
#include "platform/Upload.h"

namespace vexel::kernel {

namespace {

// The report in progress. Built on first use and never freed: a fault late
// in process exit may still report.
struct DumpState {
    std::string recipient;
    std::string version;
    std::string executableName;
    std::u16string comment;
    // Holds source paths until saveFiles runs, then that report's own copies; emptied once the
    // archive is made.
    std::vector<std::string> files;
    // Archives ready to go out. The FTP upload leaves them listed; sendMail clears them after a
    // successful send.
    std::vector<std::string> sendList;
    std::string folder;  // "" = the kernel working directory
    bool filterInstalled = false;
    FtpPolicy ftpPolicy;
};

DumpState& state() {
    static DumpState* s = new DumpState;
    return *s;
}

// Cuts at whichever separator comes last, so "C:\logs/a.txt" gives "a.txt"; a path without one is
// returned whole.
std::string baseName(const std::string& path) {
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A fault while a report is set up: the report's filter takes it; a fault
// inside that report leaves the bare dump.
void onReportFault(const platform::FaultRecord& record) {
    if (record.nested) writeBareDumpAndExit(&record);
    // Handled: the process ends quietly with the fault's code; otherwise the
    // fault's default action follows when this returns.
    if (dumpFilter(&record) == 1) platform::exitProcessNow(record.code);
}

constexpr const char* kRecipientKey = "SEHRecipient";
constexpr const char* kDefaultRecipient = "SMTP:crash-reports@ferrowyn.invalid";

}  // namespace

// Can run with or without a fault. The file list is added to, not replaced, and the version text
// formatted here is "Ver0000", which starts the name of each file in the report.
void setUpCrashReport() {
    std::string recipient = kDefaultRecipient;
    l3Kernel_GetCoreConfig().queryStringVar(kRecipientKey, recipient);
    char version[16];
    std::snprintf(version, sizeof version, "Ver%04d", 0);
    // The constructor writes into the shared state, so the static calls below, and a later save,
    // do not depend on this local object.
    Dump dump(recipient.c_str(), version);
    Dump::addFile(GetFileAppender().getPath().c_str());
    Dump::addFile("vexel.log");
}

// Fields are not padded: 7 March 2024, 09:05:02 gives "2024-3-7-9-5-2". Names built from it
// therefore do not sort by time as text.
std::string dumpStamp(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%d-%d-%d-%d-%d-%d", year, month, day, hour, minute, second);
    return text;
}

// A null argument is logged and stored as empty text; the setup still goes on, so a report remains
// possible. The handler is installed last, when the names it needs for a report are already in the
// state.
Dump::Dump(const char* recipient, const char* version) {
    DumpState& s = state();
    if (!recipient || !version)
        logError("[Dump::Dump]: Invalid parameters. The recipient must look like \"SMTP:name@example.com\".\r\n");
    s.recipient = recipient ? recipient : "";
    s.version = version ? version : "";
    const std::string exe = platform::executablePath();
    if (exe.empty()) logError("[Dump::Dump]: GetModuleFileName() failed.Error code= %d.\r\n", errno);
    // A slash counts only when the path has no backslash at all: "/opt/game/client" gives
    // "client".
    const size_t backslash = exe.find_last_of('\\');
    const size_t cut = backslash != std::string::npos ? backslash : exe.find_last_of('/');
    s.executableName = cut == std::string::npos ? exe : exe.substr(cut + 1);
    platform::setFaultHandler(onReportFault);
    s.filterInstalled = true;
}

// Only null is refused here. Whether the file exists is checked at save time, so a log may be
// listed before it is created.
bool Dump::addFile(const char* hostPath) {
    if (!hostPath) return false;
    state().files.emplace_back(hostPath);
    return true;
}

// Null keeps the comment set earlier. A save does not clear it; reset does.
void Dump::setComment(const char16_t* comment) {
    if (comment) state().comment = comment;
}

const std::vector<std::string>& Dump::fileList() { return state().files; }
const std::vector<std::string>& Dump::sendList() { return state().sendList; }
const std::string& Dump::executableName() { return state().executableName; }
const std::string& Dump::recipient() { return state().recipient; }
const std::string& Dump::version() { return state().version; }
void Dump::setReportFolder(const std::string& folder) { state().folder = folder; }
std::string Dump::reportFolder() { return state().folder.empty() ? workDir() : state().folder; }
bool Dump::filterInstalled() { return state().filterInstalled; }
// Clears the flag only; the handler given to the platform stays in place.
void Dump::forgetFilterForTesting() { state().filterInstalled = false; }

// Forgets the report's contents but keeps the program name, the report folder, the filter flag and
// the FTP policy. Files on disk are not touched.
void Dump::reset() {
    DumpState& s = state();
    s.recipient.clear();
    s.version.clear();
    s.comment.clear();
    s.files.clear();
    s.sendList.clear();
}

// A listed file that is missing or cannot be copied is logged and left out. Only a failed dump or
// an archive that cannot be created makes the result false, and the pieces written so far then
// stay in the folder.
bool Dump::saveFiles(const platform::FaultRecord* pointers) {
    // The log file goes into the report: its held-back lines first.
    l3Kernel_GetLogger().flush();
    DumpState& s = state();
    const std::string folder = reportFolder();
    // The time is read once, so all pieces of a report share one prefix, such as
    // "Ver0000-2024-3-7-9-5-2-".
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string prefix = s.version + "-" +
                               dumpStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                         local.tm_min, local.tm_sec) +
                               "-";

    // The packing loop deletes what is on the list, so the list must name copies and never the
    // caller's originals.
    std::vector<std::string> kept;
    for (const std::string& listed : s.files) {
        if (listed.empty()) continue;
        std::string source = listed;
        // The path is tried as given first, then below the report folder, which is how a bare name
        // like "vexel.log" can be found there. Directories are turned down both times.
        if (!platform::fileExists(source) || platform::isDirectory(source)) {
            source = folder + "/" + listed;
            if (!platform::fileExists(source) || platform::isDirectory(source)) {
                logError("[Dump::saveFiles]: GetFullPathName <%s> failed. errorcode= %d.\r\n", listed.c_str(), ENOENT);
                continue;
            }
        }
        const std::string target = folder + "/" + prefix + baseName(platform::fullPath(source));
        if (!platform::copyFile(source, target)) {
            logError("[Dump::saveFiles]: CopyFile <%s> to <%s> failed. errorcode= %d.\r\n", source.c_str(),
                     target.c_str(), errno);
            continue;
        }
        kept.push_back(target);
    }
    s.files = std::move(kept);

    const std::string dumpPath = folder + "/" + prefix + s.executableName + ".dmp";
    if (!intialize(dumpPath.c_str(), pointers)) {
        logError("[Dump::saveFiles]: writeDump <%s> failed.\r\n", dumpPath.c_str());
        return false;
    }
    s.files.push_back(dumpPath);

    // The machine description is gathered here rather than by a separate
    // diagnostic program.
    const std::string machinePath = folder + "/" + prefix + "env.txt";
    {
        const std::string description = platform::describeMachine();
        auto file = platform::HostFile::open(machinePath, platform::kFileWrite, platform::Disposition::CreateAlways);
        // The description is optional: if it cannot be written, the report goes on without it.
        if (file && file->write(description.data(), description.size())) {
            s.files.push_back(machinePath);
            logInfo("evn.txt = %s, \r\n", machinePath.c_str());
        }
    }
    if (!s.comment.empty()) {
        const std::string comment =
            platform::fromUtf16(s.comment, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or("");
        logInfo("UserComment: %s.\r\n", comment.c_str());
        // Appended to the description file, so this has to happen before the packing loop archives
        // and deletes that file.
        auto file = platform::HostFile::openMode(machinePath, "ab");
        if (file) {
            const std::string block = "\r\nUserComment: " + comment + "\r\n";
            file->write(block.data(), block.size());
        }
    }
    logInfo("%s\r\n", std::string(81, '=').c_str());

    const std::string archivePath = folder + "/" + prefix + s.executableName + ".zip";
    CZLib zip;
    if (!zip.open(archivePath.c_str(), 0)) {
        // The pieces stay in the folder: they are the report.
        logError("[Dump::saveFiles]: zip <%s> could not be created.\r\n", archivePath.c_str());
        return false;
    }
    for (const std::string& path : s.files) {
        // A piece is deleted only after the archive has accepted it; a refused one stays in the
        // folder under its prefixed name.
        if (zip.addFile(path.c_str()))
            platform::deleteFile(path);
        else
            logError("[Dump::saveFiles]: <%s> could not be added to the zip; it stays.\r\n", path.c_str());
    }
    zip.close();
    logInfo("zip = %s, \r\n", archivePath.c_str());
    // Listed after the close, so that an upload does not pick up an archive still being written.
    s.sendList.push_back(archivePath);
    s.files.clear();
    return true;
}

bool Dump::intialize(const char* dumpPath, const platform::FaultRecord* pointers) {
    if (!dumpPath) {
        logError("[Dump::intialize]: %s.\r\n", "Failed to create dump file '(null)' (error 22)");
        return false;
    }
    // Declared outside the branch because the pointer may refer to it until the dump is written.
    platform::FaultRecord here;
    if (!pointers) {
        // No fault: the dump shows where the calling thread is.
        here.frameCount = platform::captureStack(here.frames, platform::kMaxFaultFrames, 0);
        pointers = &here;
    }
    if (!platform::writeCrashDump(dumpPath, *pointers, crashFullMemory())) {
        char text[600];
        std::snprintf(text, sizeof text, "Failed to save dump file to '%s' (error %d)", dumpPath, errno);
        logError("[Dump::intialize]: %s.\r\n", text);
        return false;
    }
    return true;
}

// True means the session ran to its end, not that each file arrived: errors of single files are
// only logged. The policy is read here, so setFtpPolicy must be called before.
bool Dump::sendDumpInfoFtp(const char* server, uint16_t port, const char* user, const char* password,
                           const char* folder) {
    if (!server || !*server) {
        logInfo("[Dump::sendDumpInfoFtp] InternetOpenA failed\r\n");
        return false;
    }
    const FtpPolicy& policy = state().ftpPolicy;
    platform::FtpUploadRequest request;
    request.server = server;
    request.port = port;
    request.user = user ? user : "";
    request.password = password ? password : "";
    request.folder = folder ? folder : "";
    request.allowPlain = policy.allowPlain;
    request.timeoutMs = policy.timeoutMs;
    request.caFile = policy.caFile;
    for (const std::string& path : state().sendList) {
        std::string name = baseName(path);
        // Only the remote name is cut, to its first 260 bytes; the local path stays whole.
        if (name.size() > 260) name.resize(260);
        request.files.push_back({path, name});
    }
    const platform::FtpUploadResult result = platform::ftpUpload(request);
    switch (result.status) {
    case platform::FtpUploadStatus::NoRoute:
        logInfo("[Dump::sendDumpInfoFtp] INTERNET_CONNECTION_OFFLINE\r\n");
        return false;
    case platform::FtpUploadStatus::ConnectFailed:
        logInfo("[Dump::sendDumpInfoFtp] InternetConnect %s:%d failed\r\n", server, port);
        return false;
    case platform::FtpUploadStatus::FolderFailed:
        logInfo("[Dump::sendDumpInfoFtp] FtpSetCurrentDirectory(%s)  failed\r\n", folder);
        return false;
    case platform::FtpUploadStatus::Done:
        break;
    }
    if (!result.tls)
        logWarning("[Dump::sendDumpInfoFtp] %s:%d does not take AUTH TLS: the report went as plain FTP\r\n", server,
                   port);
    // Bounded by both lists, since the result may hold fewer error entries than there are files.
    for (size_t i = 0; i < request.files.size() && i < result.fileErrors.size(); ++i)
        if (result.fileErrors[i] != 0)
            logInfo("[Dump::sendDumpInfoFtp] FtpPutFileA(%s)  failed, errorcode(0x%x)\r\n",
                    request.files[i].hostPath.c_str(), static_cast<unsigned>(result.fileErrors[i]));
    return true;
}

void Dump::setFtpPolicy(const FtpPolicy& policy) { state().ftpPolicy = policy; }

const FtpPolicy& Dump::ftpPolicy() { return state().ftpPolicy; }

bool Dump::sendEmail(const char*, const char*, const char*, const std::vector<std::string>&) {
    logError("[Dump::sendEmail]: SENDEMAIL_MAPI_NOT_INSTALLED.\r\n");
    return false;
}

bool Dump::sendMail() {
    DumpState& s = state();
    if (!sendEmail(s.recipient.c_str(), s.executableName.c_str(), "", s.sendList)) return false;
    // Reached only after a successful send, so a failed one keeps the archives listed for another
    // try.
    s.sendList.clear();
    return true;
}

// The 1 tells onReportFault that the report was saved and the process may end; 0 lets the fault's
// default action follow.
int dumpFilter(const platform::FaultRecord* pointers) { return Dump::saveFiles(pointers) ? 1 : 0; }

// Reads user:password@server, then an optional /folder and an optional :port, in that order.
// "bob:pw@host/in/logs:2121" gives server "host", folder "in/logs" and port 2121. The target is
// written only on success, and may be null when just the form is to be checked.
bool parseFtpTarget(const std::string& value, FtpTarget* target) {
    const size_t colon = value.find(':');
    if (colon == std::string::npos) return false;
    // The first colon ends the user and the first '@' after it ends the password, so a password
    // may contain ':' but not '@'.
    const size_t at = value.find('@', colon + 1);
    if (at == std::string::npos) return false;
    FtpTarget result;
    result.user = value.substr(0, colon);
    result.password = value.substr(colon + 1, at - colon - 1);
    const std::string rest = value.substr(at + 1);
    std::string portText;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        result.server = rest.substr(0, slash);
        const std::string tail = rest.substr(slash + 1);
        const size_t portColon = tail.find(':');
        // Without a port the colon position is npos, and substr then takes the whole tail as the
        // folder.
        result.folder = tail.substr(0, portColon);
        if (portColon != std::string::npos) portText = tail.substr(portColon + 1);
    } else {
        const size_t portColon = rest.find(':');
        result.server = rest.substr(0, portColon);
        if (portColon != std::string::npos) portText = rest.substr(portColon + 1);
    }
    // No port text, as in "host" or "host:", leaves the port that FtpTarget starts with.
    if (!portText.empty()) {
        // A port that is not a decimal number of 1..65535 names no target.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return false;
        // At most five digits get here, so the value is no more than 99999 and fits a long; the
        // range check then turns down 0 and anything above 65535.
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535) return false;
        result.port = static_cast<uint16_t>(port);
    }
    if (target) *target = std::move(result);
    return true;
}

}  // namespace vexel::kernel
