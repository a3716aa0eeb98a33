#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/Environment.h"
#include "platform/HostFiles.h"
#include "platform/posix/HostInternal.h"
#include "platform/posix/Log.h"

namespace platform {

using detail::logLine;

namespace {

// --- Case folding and the listing cache --------------------------------------

std::string fold(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

int64_t toNs(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000ll + t.tv_nsec; }

int64_t realtimeNs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return toNs(ts);
}

struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t modifiedNs = 0;
    int64_t listedNs = 0;
    struct Spelling {
        std::string real;      // the byte-wise smallest
        bool several = false;  // more than one name folds the same
    };
    // Ordered, not hashed: the names in a folder can be a download list's
    // (the cache folder), and a fixed string hash lets a list choose names
    // that share one bucket; a tree costs the same whatever the names.
    std::map<std::string, Spelling> byFoldedName;
};

// Cached listings by absolute folder path. A listing is trusted only while the
// folder's identity and modification time are unchanged, and only when that
// time lies well before the listing was read: file-system timestamps are
// coarse, so a change right after reading might not move them.
constexpr int64_t kTrustMarginNs = 1000000000ll;
constexpr size_t kMaxCachedFolders = 4096;
std::mutex g_cacheMutex;
std::map<std::string, Listing> g_cache;  // ordered, as the listing

bool readListing(const std::string& folder, const struct stat& st, Listing* out) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    out->device = st.st_dev;
    out->inode = st.st_ino;
    out->modifiedNs = toNs(st.st_mtim);
    out->listedNs = realtimeNs();
    out->byFoldedName.clear();
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        auto [it, inserted] = out->byFoldedName.try_emplace(fold(name), Listing::Spelling{name});
        if (inserted) continue;
        it->second.several = true;
        if (name < it->second.real) it->second.real = name;
    }
    closedir(dir);
    return true;
}

enum class Folded { Found, NoSuchName, NoFolder };

// The real spelling of name in folder when one matches case-insensitively;
// several: whether other spellings exist too (one of them may be exact).
Folded findFolded(const std::string& folder, std::string_view name, std::string* real, bool* several = nullptr) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Folded::NoFolder;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(folder);
    bool fresh = it != g_cache.end() && it->second.device == st.st_dev && it->second.inode == st.st_ino &&
                 it->second.modifiedNs == toNs(st.st_mtim) &&
                 it->second.listedNs - it->second.modifiedNs > kTrustMarginNs;
    if (!fresh) {
        if (g_cache.size() >= kMaxCachedFolders) g_cache.clear();
        Listing listing;
        if (!readListing(folder, st, &listing)) return Folded::NoFolder;
        it = g_cache.insert_or_assign(folder, std::move(listing)).first;
    }
    auto hit = it->second.byFoldedName.find(fold(name));
    if (hit == it->second.byFoldedName.end()) return Folded::NoSuchName;
    *real = hit->second.real;
    if (several != nullptr) *several = hit->second.several;
    return Folded::Found;
}

// What path resolution learned: absolute folder paths as they were asked
// for, with their spelling on the disk. A folder that is gone shows when its
// listing is read (the caller then walks again); the table is dropped when
// folders are made, removed or renamed through this layer, since a new exact
// spelling would win over a learned one.
std::mutex g_resolvedMutex;
std::map<std::string, std::string> g_resolvedFolders;  // ordered, as a listing

bool learnedFolder(const std::string& asked, std::string* real) {
    std::lock_guard<std::mutex> lock(g_resolvedMutex);
    auto it = g_resolvedFolders.find(asked);
    if (it == g_resolvedFolders.end()) return false;
    *real = it->second;
    return true;
}

void learnFolder(const std::string& asked, const std::string& real) {
    std::lock_guard<std::mutex> lock(g_resolvedMutex);
    if (g_resolvedFolders.size() >= kMaxCachedFolders) g_resolvedFolders.clear();
    g_resolvedFolders.insert_or_assign(asked, real);
}

void forgetLearnedFolders() {
    std::lock_guard<std::mutex> lock(g_resolvedMutex);
    g_resolvedFolders.clear();
}

std::string join(const std::string& folder, std::string_view name) {
    std::string out = folder;
    if (out.empty() || out.back() != '/') out += '/';
    out += name;
    return out;
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string leafOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string g_fontsFolder;  // under g_cacheMutex; empty = default

}  // namespace

namespace detail {

void forgetFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.erase(folder);
}

void forgetParentOf(const std::string& resolvedPath) { forgetFolder(parentOf(resolvedPath)); }

}  // namespace detail

// --- Paths -----------------------------------------------------------------

namespace {

// An absolute path already in fullPath's form: "/"-separated, no empty, "."
// or ".." part, no trailing "/".
bool alreadyFull(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    if (path.size() == 1) return true;
    if (path.back() == '/') return false;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\') return false;
        if (path[i] != '/') continue;
        const std::string_view rest = path.substr(i + 1);
        if (rest.empty() || rest[0] == '/') return false;
        if (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/')) return false;
        if (rest.size() >= 2 && rest[0] == '.' && rest[1] == '.' && (rest.size() == 2 || rest[2] == '/'))
            return false;
    }
    return true;
}

}  // namespace

std::string fullPath(std::string_view path) {
    if (path.empty()) return {};
    if (alreadyFull(path)) return std::string(path);
    std::string text(path);
    for (char& c : text)
        if (c == '\\') c = '/';
    if (text[0] != '/') text = join(currentDirectory(), text);
    std::vector<std::string_view> parts;
    std::string_view rest(text);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (std::string_view part : parts) {
        out += '/';
        out += part;
    }
    return out.empty() ? "/" : out;
}

namespace {

// resolvePath for a full path that does not exist as spelled: part by part
// from the root, each existing folder remembered with its real spelling.
std::string resolveByWalking(const std::string& full) {
    std::string current = "/";
    bool existing = true;
    std::string asked;
    std::string_view rest(full);
    rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        std::string candidate = join(current, part);
        asked += '/';
        asked += part;
        if (existing) {
            struct stat st {};
            if (lstat(candidate.c_str(), &st) != 0) {
                std::string real;
                if (findFolded(current, part, &real) == Folded::Found) {
                    candidate = join(current, real);
                } else {
                    existing = false;
                }
            }
            if (existing && !rest.empty()) learnFolder(asked, candidate);
        }
        current = std::move(candidate);
    }
    return current;
}

}  // namespace

namespace detail {

std::string resolveMissing(const std::string& full) {
    // The folder holding the last part, as learned before, and a look at
    // that folder's listing.
    const size_t slash = full.rfind('/');
    const std::string folder = slash == 0 ? std::string("/") : full.substr(0, slash);
    const std::string_view leaf = std::string_view(full).substr(slash + 1);
    std::string realFolder;
    if (folder != "/" && learnedFolder(folder, &realFolder)) {
        std::string real;
        bool several = false;
        switch (findFolded(realFolder, leaf, &real, &several)) {
            case Folded::Found: {
                // Another spelling may be the exact one, which wins (in the
                // folder as asked it is known to be missing).
                std::string candidate = join(realFolder, leaf);
                struct stat st {};
                if (several && real != leaf && realFolder != folder && lstat(candidate.c_str(), &st) == 0)
                    return candidate;
                return join(realFolder, real);
            }
            case Folded::NoSuchName: return join(realFolder, leaf);
            case Folded::NoFolder: break;  // gone since: walk again
        }
    }
    return resolveByWalking(full);
}

}  // namespace detail

std::string resolvePath(std::string_view path) {
    std::string full = fullPath(path);
    if (full.size() <= 1) return full;
    // The exact spelling wins part by part, so a path that exists as given
    // is its own answer: one system call for the common case.
    struct stat st {};
    if (lstat(full.c_str(), &st) == 0) return full;
    return detail::resolveMissing(full);
}

void clearFolderCache() {
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        g_cache.clear();
    }
    forgetLearnedFolders();
}

// --- Attributes and listings -------------------------------------------------

FileAttributes fileAttributes(std::string_view path) {
    FileAttributes a;
    if (path.empty()) return a;
    // As spelled first (what resolvePath would answer when it exists).
    const std::string full = fullPath(path);
    struct stat st {};
    if (stat(full.c_str(), &st) != 0) {
        const std::string real = resolvePath(full);
        if (real == full || stat(real.c_str(), &st) != 0) return a;
    }
    a.exists = true;
    a.isDirectory = S_ISDIR(st.st_mode);
    a.size = a.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    a.modifiedNs = toNs(st.st_mtim);
    return a;
}

bool fileExists(std::string_view path) { return fileAttributes(path).exists; }

bool isDirectory(std::string_view path) { return fileAttributes(path).isDirectory; }

bool listFolder(std::string_view folder, std::vector<FolderEntry>* entries) {
    if (!entries) return false;
    entries->clear();
    if (folder.empty()) return false;
    std::string real = resolvePath(folder);
    DIR* dir = opendir(real.c_str());
    if (!dir) {
        logLine("platform::listFolder", "cannot read %s: %s", real.c_str(), std::strerror(errno));
        return false;
    }
    const int dfd = dirfd(dir);
    std::vector<std::pair<std::string, FolderEntry>> found;
    while (dirent* e = readdir(dir)) {
        FolderEntry entry;
        entry.name = e->d_name;
        if (entry.name == "." || entry.name == "..") continue;
        struct stat st {};
        struct stat lst {};
        bool haveLink = fstatat(dfd, e->d_name, &lst, AT_SYMLINK_NOFOLLOW) == 0;
        entry.isSymlink = haveLink && S_ISLNK(lst.st_mode);
        bool have = fstatat(dfd, e->d_name, &st, 0) == 0;
        if (!have && haveLink) {
            st = lst;
            have = true;
        }
        if (have) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = entry.isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
            entry.modifiedNs = toNs(st.st_mtim);
        }
        found.emplace_back(fold(entry.name), std::move(entry));
    }
    closedir(dir);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.name < b.second.name;
    });
    struct stat self {};
    for (const char* dots : {".", ".."}) {
        FolderEntry entry;
        entry.name = dots;
        entry.isDirectory = true;
        std::string p = dots[1] ? parentOf(real) : real;
        if (stat(p.c_str(), &self) == 0) entry.modifiedNs = toNs(self.st_mtim);
        entries->push_back(std::move(entry));
    }
    for (auto& f : found) entries->push_back(std::move(f.second));
    return true;
}

// --- Changes ---------------------------------------------------------------

bool createFolder(std::string_view path) {
    std::string real = resolvePath(path);
    if (real.empty() || mkdir(real.c_str(), 0777) != 0) {
        // A folder already there is the false result callers expect when
        // they make their folder each time they use it, not a fault to
        // report; a file in its place is.
        const int failure = errno;
        struct stat st {};
        const bool folderThere = failure == EEXIST && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!folderThere) logLine("platform::createFolder", "%s: %s", real.c_str(), std::strerror(failure));
        return false;
    }
    detail::forgetParentOf(real);
    forgetLearnedFolders();
    return true;
}

bool removeFolder(std::string_view path) {
    std::string real = resolvePath(path);
    if (real.empty() || rmdir(real.c_str()) != 0) {
        logLine("platform::removeFolder", "%s: %s", real.c_str(), std::strerror(errno));
        return false;
    }
    detail::forgetParentOf(real);
    detail::forgetFolder(real);
    forgetLearnedFolders();
    return true;
}

bool deleteFile(std::string_view path) {
    std::string real = resolvePath(path);
    struct stat st {};
    if (real.empty() || lstat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || unlink(real.c_str()) != 0) {
        logLine("platform::deleteFile", "cannot delete %s", real.c_str());
        return false;
    }
    detail::forgetParentOf(real);
    return true;
}

bool renameFile(std::string_view from, std::string_view to) {
    std::string source = resolvePath(from);
    std::string target = resolvePath(to);
    struct stat sst {};
    if (source.empty() || target.empty() || lstat(source.c_str(), &sst) != 0) {
        logLine("platform::renameFile", "no such file: %s", source.c_str());
        return false;
    }
    struct stat tst {};
    if (lstat(target.c_str(), &tst) == 0) {
        if (tst.st_dev != sst.st_dev || tst.st_ino != sst.st_ino) {
            logLine("platform::renameFile", "target exists: %s", target.c_str());
            return false;
        }
        // The same entry under another spelling: a change of case.
        target = join(parentOf(target), leafOf(fullPath(to)));
        if (target == source) return true;
    }
    int rc = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without no-replace renames: check, then rename.
        rc = lstat(target.c_str(), &tst) == 0 && (tst.st_dev != sst.st_dev || tst.st_ino != sst.st_ino)
                 ? (errno = EEXIST, -1)
                 : rename(source.c_str(), target.c_str());
    }
    if (rc != 0) {
        logLine("platform::renameFile", "%s -> %s: %s", source.c_str(), target.c_str(), std::strerror(errno));
        return false;
    }
    detail::forgetParentOf(source);
    detail::forgetParentOf(target);
    detail::forgetFolder(source);
    if (S_ISDIR(sst.st_mode) || S_ISLNK(sst.st_mode)) forgetLearnedFolders();
    return true;
}

bool copyFile(std::string_view from, std::string_view to) {
    std::string source = resolvePath(from);
    std::string target = resolvePath(to);
    int in = source.empty() ? -1 : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sst {};
    if (in < 0 || fstat(in, &sst) != 0 || !S_ISREG(sst.st_mode)) {
        if (in >= 0) close(in);
        logLine("platform::copyFile", "cannot read %s", source.c_str());
        return false;
    }
    struct stat tst {};
    if (stat(target.c_str(), &tst) == 0 && tst.st_dev == sst.st_dev && tst.st_ino == sst.st_ino) {
        close(in);
        logLine("platform::copyFile", "source and target are the same file: %s", source.c_str());
        return false;
    }
    int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, sst.st_mode & 0777);
    if (out < 0) {
        close(in);
        logLine("platform::copyFile", "cannot write %s: %s", target.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!detail::writeAll(out, buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (ok) {
        timespec times[2] = {{0, UTIME_OMIT}, sst.st_mtim};
        futimens(out, times);
    }
    close(in);
    if (close(out) != 0) ok = false;
    detail::forgetParentOf(target);
    if (!ok) logLine("platform::copyFile", "%s -> %s failed", source.c_str(), target.c_str());
    return ok;
}

bool setModificationTime(std::string_view path, int64_t modifiedNs) {
    std::string real = resolvePath(path);
    timespec times[2] = {{0, UTIME_OMIT}, detail::toTimespec(modifiedNs)};
    if (real.empty() || utimensat(AT_FDCWD, real.c_str(), times, 0) != 0) {
        logLine("platform::setModificationTime", "%s: %s", real.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool makeWritable(std::string_view path) {
    std::string real = resolvePath(path);
    struct stat st {};
    if (real.empty() || stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    if ((st.st_mode & S_IWUSR) != 0) return true;
    if (chmod(real.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) {
        logLine("platform::makeWritable", "%s: %s", real.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// --- Well-known folders ----------------------------------------------------

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
}

bool setCurrentDirectory(std::string_view path) {
    std::string real = resolvePath(path);
    if (real.empty() || chdir(real.c_str()) != 0) {
        logLine("platform::setCurrentDirectory", "%s: %s", real.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

std::string tempFolder() {
    std::string folder = environmentVariable("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string executablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string appDataFolder() {
    std::string folder = environmentVariable("XDG_DATA_HOME").value_or("");
    if (!folder.empty() && folder[0] == '/') return fullPath(folder);
    std::string home = environmentVariable("HOME").value_or("");
    if (home.empty()) home = "/tmp";
    return fullPath(home + "/.local/share");
}

std::string fontsFolder() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return g_fontsFolder.empty() ? std::string("/usr/share/fonts") : g_fontsFolder;
}

void setFontsFolder(std::string_view path) {
    std::string full = path.empty() ? std::string() : fullPath(path);
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_fontsFolder = std::move(full);
}

}  // namespace platform
