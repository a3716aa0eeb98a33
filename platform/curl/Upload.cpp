// FTP uploads through libcurl: explicit AUTH TLS when the server takes it,
// plain FTP only when allowed, and every wait bounded.
#include "platform/Upload.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/posix/Log.h"

namespace platform {

namespace {

// Carries out one upload request over a single libcurl handle in stages: log in, make the folder
// if one is named, then send the files in order. ftpUpload drives this; setCommon puts login, TLS
// and timeout options on the handle once and they hold for the later stages, while urlFor builds
// the address for each. libcurl calls back into readFile for the bytes to send and into observe
// with the session's traffic. A failed login or folder ends the request, but a failing file does
// not stop the ones after it.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// What the session learns from the server's replies. A 234 reply is the
// acceptance of AUTH TLS: from then on the control channel is protected.
struct Observed {
    bool tls = false;
};

// For FTP, CURLINFO_HEADER_IN carries the server's replies. The data is not zero-terminated, so
// the length is checked before four bytes are read. "234 " and "234-" both count, the second being
// the start of a reply of several lines.
int observe(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_HEADER_IN && size >= 4 && data[0] == '2' && data[1] == '3' && data[2] == '4' &&
        (data[3] == ' ' || data[3] == '-'))
        static_cast<Observed*>(user)->tls = true;
    return 0;  // nothing is written anywhere: the sent lines hold the password
}

size_t readFile(char* buffer, size_t size, size_t count, void* file) {
    return std::fread(buffer, size, count, static_cast<std::FILE*>(file));
}

// The URL of a path under the login folder; every segment escaped, so a name
// cannot add folders or commands.
std::string urlFor(CURL* curl, const FtpUploadRequest& r, const std::string& folder, const std::string& name) {
    std::string url = "ftp://" + r.server + ":" + std::to_string(r.port) + "/";
    auto append = [&](const std::string& segment) {
        if (segment.empty()) return;
        char* escaped = curl_easy_escape(curl, segment.data(), static_cast<int>(segment.size()));
        if (!escaped) return;
        url += escaped;
        curl_free(escaped);
    };
    // Folder "up/new" gives "up/", then start is 3, no further slash is found, "new/" follows and
    // start 7 ends the loop. Empty segments are dropped, so "/up//new/" gives the same URL. The
    // closing slash marks a folder when name is empty.
    size_t start = 0;
    while (start <= folder.size() && !folder.empty()) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        const std::string segment = folder.substr(start, slash - start);
        if (!segment.empty()) {
            append(segment);
            url += "/";
        }
        start = slash + 1;
    }
    append(name);
    return url;
}

void setCommon(CURL* curl, const FtpUploadRequest& r, Observed* observed, char* errorBuffer) {
    // Rounded up for the two options below that take whole seconds: 1500 ms becomes 2 and 200 ms
    // becomes 1. Rounding down would turn 200 ms into 0, and a low-speed time of 0 switches that
    // check off.
    const long seconds = static_cast<long>((r.timeoutMs + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERNAME, r.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, r.password.c_str());
    // TRY goes on in plain FTP when the server refuses AUTH; ALL makes the transfer fail instead.
    // AUTH is sent before the user name and password, so this settles whether they may travel
    // unprotected.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, r.allowPlain ? static_cast<long>(CURLUSESSL_TRY)
                                                         : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!r.caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, r.caFile.c_str());
    // The data connection goes to the server we talk to, whatever address a
    // passive reply names.
    curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeoutMs));
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(r.timeoutMs));
    // Less than 1 byte a second over the whole period ends the transfer. No total time is set, so
    // a large file may take long while bytes keep moving.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);  // feeds `observe` only
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, observe);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, observed);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
}

std::string describe(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    if (errorBuffer && *errorBuffer) text += std::string(": ") + errorBuffer;
    return text;
}

}  // namespace

FtpUploadResult ftpUpload(const FtpUploadRequest& r) {
    FtpUploadResult result;
    if (!hasNetworkRoute(r.server)) {
        result.status = FtpUploadStatus::NoRoute;
        result.error = "no network route to " + r.server;
        return result;
    }
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlHandle curl(curl_easy_init());
    if (!curl) {
        result.error = "no transfer handle";
        return result;
    }
    Observed observed;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setCommon(curl.get(), r, &observed, errorBuffer);

    // Log in (and protect the session) with nothing to transfer.
    std::string url = urlFor(curl.get(), r, "", "");
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
    CURLcode code = curl_easy_perform(curl.get());
    if (code != CURLE_OK) {
        result.error = describe(code, errorBuffer);
        return result;
    }
    result.tls = observed.tls;

    if (!r.folder.empty()) {
        errorBuffer[0] = '\0';
        url = urlFor(curl.get(), r, r.folder, "");
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        // libcurl creates a folder when it cannot change into it, so one that exists already is no
        // error. NOBODY is still on from the login, so nothing is transferred here.
        curl_easy_setopt(curl.get(), CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR));
        code = curl_easy_perform(curl.get());
        if (code != CURLE_OK) {
            result.status = FtpUploadStatus::FolderFailed;
            result.error = describe(code, errorBuffer);
            return result;
        }
    }

    // Done means that login and folder worked. The files report through fileErrors, one code per
    // file in request order: three files with the second unreadable give 0, 26, 0.
    result.status = FtpUploadStatus::Done;
    curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_READFUNCTION, readFile);
    for (const FtpUploadFile& file : r.files) {
        std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.hostPath.c_str(), "rb"));
        if (!in || file.remoteName.empty() || file.remoteName.find('/') != std::string::npos) {
            result.fileErrors.push_back(static_cast<int>(CURLE_READ_ERROR));
            continue;
        }
        // The size is found by seeking to the end; without the rewind, readFile would meet the end
        // of the file at once. If ftell fails, -1 tells libcurl that the size is unknown.
        std::fseek(in.get(), 0, SEEK_END);
        const long size = std::ftell(in.get());
        std::rewind(in.get());
        errorBuffer[0] = '\0';
        url = urlFor(curl.get(), r, r.folder, file.remoteName);
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_READDATA, in.get());
        curl_easy_setopt(curl.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size < 0 ? -1 : size));
        code = curl_easy_perform(curl.get());
        result.fileErrors.push_back(static_cast<int>(code));
        // Keeps the text of the first failed transfer; later failures show in their codes.
        if (code != CURLE_OK && result.error.empty()) result.error = describe(code, errorBuffer);
    }
    return result;
}

}  // namespace platform
