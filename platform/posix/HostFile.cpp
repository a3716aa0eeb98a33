/*
 * Reads and writes files through plain descriptors, with a read-ahead buffer but no write buffer.
 * Because of that buffer the descriptor's offset can be ahead of the position the caller sees, so
 * write, seek and setEndOfFile first call dropReadBuffer to bring the two together, and tell
 * subtracts the unread bytes. The positioned calls readAt and writeAt bypass buffer and offset.
 * Text mode affects only read, which folds "\r\n" into "\n". Two helpers at the end read or
 * replace a whole file at once.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/HostFiles.h"
#include "platform/posix/HostInternal.h"
#include "platform/posix/Log.h"

namespace platform {

using detail::logLine;

namespace detail {

// One write may take only part of the data, so this loops until all is written. After a failure,
// part of it may already be in the file.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace detail

namespace {

constexpr size_t kReadBuffer = 1 << 16;
// Binary reads at least this long skip the read buffer and go straight to
// the caller's memory: copying through the buffer would only add a pass.
constexpr size_t kDirectRead = 4096;

// Opens a path as given when that can decide the answer, else its resolved
// spelling. Without O_CREAT an exact hit is what resolution would find; with
// it a case variant of the name may exist, so resolution comes first.
int openResolved(std::string_view path, int flags, std::string* real) {
    if (!(flags & O_CREAT)) {
        std::string full = fullPath(path);
        // An empty full path or the bare root cannot name a file.
        if (full.size() <= 1) return -1;
        int fd = ::open(full.c_str(), flags, 0666);
        // Only "no such file" or "not a folder" leads to the slower lookup. Another error, such as
        // denied access, means the spelling was found, so it is returned as the answer.
        if (fd >= 0 || (errno != ENOENT && errno != ENOTDIR)) {
            *real = std::move(full);
            return fd;
        }
        // Not there as spelled (a dangling link as spelled counts as not
        // there: opening it fails either way).
        *real = detail::resolveMissing(full);
        return ::open(real->c_str(), flags, 0666);
    }
    *real = resolvePath(path);
    return real->empty() ? -1 : ::open(real->c_str(), flags, 0666);
}

}  // namespace

// Takes over fd, which the destructor closes.
HostFile::HostFile(int fd, bool textMode, bool append) : fd_(fd), text_(textMode), append_(append) {}

HostFile::~HostFile() { close(fd_); }

std::unique_ptr<HostFile> HostFile::open(std::string_view path, unsigned access, Disposition disposition,
                                         bool textMode) {
    int flags = O_CLOEXEC;
    if ((access & kFileRead) && (access & kFileWrite)) flags |= O_RDWR;
    else if (access & kFileWrite) flags |= O_WRONLY;
    else flags |= O_RDONLY;
    switch (disposition) {
    case Disposition::OpenExisting: break;
    case Disposition::OpenAlways: flags |= O_CREAT; break;
    case Disposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case Disposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
    }
    // Truncating needs write access, so CreateAlways with read access alone is opened for both.
    // The returned file can then be written too.
    if ((flags & O_TRUNC) && !(access & kFileWrite)) flags = (flags & ~O_RDONLY) | O_RDWR;
    std::string real;
    int fd = openResolved(path, flags, &real);
    if (fd < 0) {
        logLine("HostFile::open", "%s: %s", real.c_str(), std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    // Opening a folder read-only succeeds on POSIX, so it has to be caught after the open.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        logLine("HostFile::open", "%s is a folder", real.c_str());
        return nullptr;
    }
    // O_CREAT may have added a new name to the folder, and only these dispositions can.
    if (flags & O_CREAT) detail::forgetParentOf(real);
    return std::unique_ptr<HostFile>(new HostFile(fd, textMode, false));
}

std::unique_ptr<HostFile> HostFile::openMode(std::string_view path, std::string_view mode) {
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) {
        logLine("HostFile::openMode", "bad mode \"%.*s\"", static_cast<int>(mode.size()), mode.data());
        return nullptr;
    }
    bool plus = false;
    // Text is the default, and the last of 'b' and 't' wins: "r" and "rbt" read as text, "r+b" as
    // binary.
    bool text = true;
    for (char c : mode.substr(1)) {
        if (c == '+') plus = true;
        else if (c == 'b') text = false;
        else if (c == 't') text = true;
        else {
            logLine("HostFile::openMode", "bad mode \"%.*s\"", static_cast<int>(mode.size()), mode.data());
            return nullptr;
        }
    }
    int flags = O_CLOEXEC;
    switch (mode[0]) {
    case 'r': flags |= plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    // With O_APPEND each write lands at the current end of the file, whatever the offset was.
    default: flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    }
    std::string real;
    int fd = openResolved(path, flags, &real);
    if (fd < 0) {
        logLine("HostFile::openMode", "%s: %s", real.c_str(), std::strerror(errno));
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        close(fd);
        logLine("HostFile::openMode", "%s is a folder", real.c_str());
        return nullptr;
    }
    if (flags & O_CREAT) detail::forgetParentOf(real);
    // Append mode is remembered because Linux ignores pwrite's offset on an O_APPEND descriptor;
    // writeAt refuses such files.
    return std::unique_ptr<HostFile>(new HostFile(fd, text, mode[0] == 'a'));
}

size_t HostFile::fill() {
    // Allocated on first need, so files that are only written, or read in large binary pieces, do
    // without it.
    if (!buffer_) buffer_.reset(new char[kReadBuffer]);
    // Emptied before the read, so a failure or end of file leaves no stale bytes to hand out. This
    // is also why callers may refill only once everything has been consumed.
    bufferPos_ = 0;
    bufferEnd_ = 0;
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.get(), kReadBuffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return 0;
        }
        bufferEnd_ = static_cast<size_t>(n);
        return bufferEnd_;
    }
}

bool HostFile::dropReadBuffer() {
    // Steps the descriptor back over bytes fetched but not consumed: after a 65536-byte fill of
    // which 100 were used, it moves back 65436. With nothing unread there is no lseek, so
    // descriptors that cannot seek still work for plain writes.
    size_t unread = bufferEnd_ - bufferPos_;
    bufferPos_ = bufferEnd_ = 0;
    if (unread == 0) return true;
    return lseek(fd_, -static_cast<off_t>(unread), SEEK_CUR) >= 0;
}

size_t HostFile::read(void* buffer, size_t size) {
    char* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        // The buffer must be empty here, or the direct read would skip ahead of bytes still
        // waiting in it. Text reads cannot take this path because each byte has to be examined for
        // '\r'.
        if (!text_ && bufferPos_ == bufferEnd_ && size - done >= kDirectRead) {
            const ssize_t n = ::read(fd_, out + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                eof_ = true;
                break;
            }
            done += static_cast<size_t>(n);
            continue;
        }
        if (bufferPos_ == bufferEnd_ && fill() == 0) break;
        if (!text_) {
            size_t n = std::min(size - done, bufferEnd_ - bufferPos_);
            std::memcpy(out + done, buffer_.get() + bufferPos_, n);
            bufferPos_ += n;
            done += n;
            continue;
        }
        char c = buffer_[bufferPos_++];
        // Only a '\r' directly followed by '\n' is dropped: "a\r\nb" gives the three bytes "a\nb",
        // while a lone '\r' is passed on. The following byte is only looked at, so if it is not
        // '\n' it stays for the next round.
        if (c == '\r') {
            if (bufferPos_ == bufferEnd_) {
                // The pair may straddle two reads: look at the next byte.
                // A refill drops only the '\r' already taken.
                if (fill() == 0) {
                    // The file ends in '\r', so there is no pair and the byte is delivered
                    // unchanged.
                    out[done++] = c;
                    break;
                }
            }
            if (buffer_.get()[bufferPos_] == '\n') {
                ++bufferPos_;
                c = '\n';
            }
        }
        out[done++] = c;
    }
    return done;
}

bool HostFile::write(const void* data, size_t size) {
    // Without this the data would land after the read-ahead and not where the caller stopped
    // reading. Bytes are written as given in text mode too; '\n' is not expanded.
    if (!dropReadBuffer()) return false;
    eof_ = false;
    if (!detail::writeAll(fd_, data, size)) {
        logLine("HostFile::write", "%s", std::strerror(errno));
        return false;
    }
    return true;
}

bool HostFile::writeAt(uint64_t offset, const void* data, size_t size) {
    // off_t is signed, so a larger offset would turn negative in the cast below.
    if (append_ || offset > static_cast<uint64_t>(INT64_MAX)) {
        logLine("HostFile::writeAt", append_ ? "not in append mode" : "offset out of range");
        return false;
    }
    const char* p = static_cast<const char*>(data);
    off_t at = static_cast<off_t>(offset);
    while (size > 0) {
        // pwrite leaves the descriptor's offset alone, so a sequential reader or writer keeps its
        // place.
        ssize_t n = pwrite(fd_, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            logLine("HostFile::writeAt", "%s", std::strerror(errno));
            return false;
        }
        p += n;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returns raw bytes even in text mode. Fewer than asked means the file ended; an error gives 0,
// even if earlier rounds had read something.
size_t HostFile::readAt(uint64_t offset, void* buffer, size_t size) {
    if (offset > static_cast<uint64_t>(INT64_MAX)) {
        logLine("HostFile::readAt", "offset out of range");
        return 0;
    }
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            logLine("HostFile::readAt", "%s", std::strerror(errno));
            return 0;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool HostFile::seek(int64_t offset, SeekOrigin origin) {
    int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    // Has to come before the lseek, or a move relative to the current position would start from
    // the read-ahead. After a 65536-byte fill with 10 consumed, seek(5, Current) goes back to 10
    // and then on to 15.
    if (!dropReadBuffer()) return false;
    if (lseek(fd_, static_cast<off_t>(offset), whence) < 0) return false;
    eof_ = false;
    return true;
}

int64_t HostFile::tell() const {
    off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at < 0) return -1;
    // Gives the position in raw file bytes: 65536 fetched with 65526 unread is 10. A "\r\n" read
    // in text mode as one character advances it by two.
    return static_cast<int64_t>(at) - static_cast<int64_t>(bufferEnd_ - bufferPos_);
}

int64_t HostFile::size() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// True only after a read has run into the end. Reading exactly the 10 bytes of a 10-byte file
// leaves it false; the next read returns 0 and makes it true.
bool HostFile::atEnd() const { return eof_ && bufferPos_ == bufferEnd_; }

bool HostFile::setEndOfFile() {
    // Cuts or extends the file at the position the caller sees, not at the descriptor's offset,
    // which may lie further on.
    int64_t at = tell();
    if (at < 0 || !dropReadBuffer() || ftruncate(fd_, static_cast<off_t>(at)) != 0) {
        logLine("HostFile::setEndOfFile", "%s", std::strerror(errno));
        return false;
    }
    return true;
}

bool HostFile::setModificationTime(int64_t modifiedNs) {
    // The first entry is the access time, which UTIME_OMIT leaves unchanged.
    timespec times[2] = {{0, UTIME_OMIT}, detail::toTimespec(modifiedNs)};
    if (futimens(fd_, times) != 0) {
        logLine("HostFile::setModificationTime", "%s", std::strerror(errno));
        return false;
    }
    return true;
}

// Writes go straight to the descriptor, so nothing is pending; this only gives back the read-ahead
// and does not force data to disk.
bool HostFile::flush() { return dropReadBuffer(); }

bool readWholeFile(std::string_view path, std::string* contents, bool textMode) {
    if (!contents) return false;
    // Cleared before the open, so a file that cannot be opened leaves an empty string and not the
    // old contents.
    contents->clear();
    auto file = HostFile::open(path, kFileRead, Disposition::OpenExisting, textMode);
    if (!file) return false;
    // Larger than kDirectRead, so binary reads land here directly without allocating the file's
    // own buffer.
    char chunk[1 << 14];
    for (;;) {
        size_t n = file->read(chunk, sizeof chunk);
        if (n == 0) break;
        contents->append(chunk, n);
    }
    return true;
}

bool replaceFileContents(std::string_view path, std::string_view contents) {
    const std::string target = resolvePath(path);
    if (target.empty()) return false;
    const size_t slash = target.find_last_of('/');
    // The temporary file sits in the target's folder because rename works only within one file
    // system. There it swaps the name in one step, so others see either the old contents or the
    // new.
    std::string temporary = target.substr(0, slash + 1) + ".tmpXXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        logLine("platform::replaceFileContents", "%s: %s", temporary.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone, hence the fchmod. The fsync comes
    // before the rename so that the name does not point to contents still missing from the disk.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // The close stands first in the expression so that it runs even when an earlier step has
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
    logLine("platform::replaceFileContents", "%s: %s", target.c_str(), std::strerror(errno));
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace platform
