#pragma once
// Host files and folders. Every path accepts "\" and "/" as separators and is
// matched case-insensitively (ASCII letters only, byte by byte, so CP936
// names fold the same way the data was folded): an existing entry is found
// whatever its spelling, and a new one is created with the spelling given.
// Folder listings used for matching are cached and re-read when a folder
// changes. Relative paths are taken against the current folder.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// --- Paths -----------------------------------------------------------------

// The absolute form of path against the current folder: "/" separators, no
// "." or ".." parts, no trailing "/" (except the root). Does not touch the
// disk; "" for an empty path.
std::string fullPath(std::string_view path);
// fullPath with every existing part replaced by its spelling on the disk
// (exact spelling first, else the case-insensitive match; among several
// matches, the byte-wise smallest name). Parts that do not exist stay as given.
std::string resolvePath(std::string_view path);
// Drops every cached listing (changes are normally noticed by themselves).
void clearFolderCache();

// --- Attributes and listings -------------------------------------------------

struct FileAttributes {
    bool exists = false;
    bool isDirectory = false;
    uint64_t size = 0;        // bytes; 0 for folders
    int64_t modifiedNs = 0;   // last write, ns since 1970-01-01 UTC
};
// Attributes of the file or folder (symbolic links followed).
FileAttributes fileAttributes(std::string_view path);
bool fileExists(std::string_view path);   // a file or a folder is there
bool isDirectory(std::string_view path);  // a folder is there

struct FolderEntry {
    std::string name;
    bool isDirectory = false;
    bool isSymlink = false;  // the entry itself is a link (do not recurse through it)
    uint64_t size = 0;
    int64_t modifiedNs = 0;
};
// The folder's entries: "." and ".." first, then the rest ordered by
// case-folded name (ties by bytes), so results are stable. False when the
// folder cannot be read.
bool listFolder(std::string_view folder, std::vector<FolderEntry>* entries);

// --- Changes ---------------------------------------------------------------

bool createFolder(std::string_view path);  // fails when it exists or the parent is missing
bool removeFolder(std::string_view path);  // the folder must be empty
bool deleteFile(std::string_view path);    // files only
// Renames or moves a file or folder; fails (no effect) when the target exists
// in any case spelling, except a change of case of the same entry.
bool renameFile(std::string_view from, std::string_view to);
// Copies a file, replacing the target if it exists; keeps the modification
// time. Fails when both name the same file.
bool copyFile(std::string_view from, std::string_view to);
bool setModificationTime(std::string_view path, int64_t modifiedNs);
// Gives the owner write access to an existing file (the other permission
// bits stay); true when it is writable by its owner afterwards. False for a
// missing file or a folder.
bool makeWritable(std::string_view path);

// --- Well-known folders ----------------------------------------------------

std::string currentDirectory();                        // absolute, no trailing "/"
bool setCurrentDirectory(std::string_view path);       // process-wide
std::string tempFolder();                              // $TMPDIR or /tmp, with a trailing "/"
std::string executablePath();                          // the running program's file
std::string appDataFolder();                           // $XDG_DATA_HOME, else ~/.local/share
std::string fontsFolder();                             // /usr/share/fonts unless set
void setFontsFolder(std::string_view path);            // "" restores the default

// --- Open files ------------------------------------------------------------

enum class Disposition {
    OpenExisting,  // fails when missing
    OpenAlways,    // creates when missing
    CreateAlways,  // creates or truncates
    CreateNew,     // fails when it exists
};
enum FileAccess : unsigned { kFileRead = 1, kFileWrite = 2 };
enum class SeekOrigin { Begin, Current, End };

// An open file without user-space write buffering. Text mode turns "\r\n"
// into "\n" on reading (also across reads) and writes bytes as given. Several
// HostFile objects on one file may write disjoint ranges from several threads
// with writeAt. Not thread-safe per object, except readAt.
class HostFile {
public:
    // Null (and a log line) on failure.
    static std::unique_ptr<HostFile> open(std::string_view path, unsigned access, Disposition disposition,
                                          bool textMode = false);
    // The C runtime's modes: "r", "w", "a", each with optional "+", then "b"
    // (binary) or "t" (text, the default) in any order: "rb", "w+t", "rb+".
    static std::unique_ptr<HostFile> openMode(std::string_view path, std::string_view mode);
    ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;

    // Reads up to size bytes (after text translation); fewer at the end.
    size_t read(void* buffer, size_t size);
    // Writes all bytes at the position (at the end in append mode).
    bool write(const void* data, size_t size);
    // Writes at a 64-bit offset without moving the position (not in append mode).
    bool writeAt(uint64_t offset, const void* data, size_t size);
    // Reads up to size bytes at a 64-bit offset without moving the position
    // or using the read buffer (no text translation); fewer at the end of
    // the file, 0 on an error (with a log line). Safe from several threads at
    // once on one object (nothing else is).
    size_t readAt(uint64_t offset, void* buffer, size_t size);
    bool seek(int64_t offset, SeekOrigin origin);
    int64_t tell() const;  // byte offset in the file, -1 on error
    int64_t size() const;  // -1 on error
    bool atEnd() const;    // a read stopped at the end of the file
    // Cuts or extends the file to the current position.
    bool setEndOfFile();
    bool setModificationTime(int64_t modifiedNs);
    bool flush();  // hands written bytes to the system

private:
    HostFile(int fd, bool textMode, bool append);
    size_t fill();
    bool dropReadBuffer();

    int fd_;
    bool text_;
    bool append_;
    bool eof_ = false;
    std::unique_ptr<char[]> buffer_;  // kReadBuffer bytes once a read needs it
    size_t bufferPos_ = 0;
    size_t bufferEnd_ = 0;
};

// Reads a whole file (text mode translates "\r\n"). False when it cannot be read.
bool readWholeFile(std::string_view path, std::string* contents, bool textMode = false);
// Replaces a file's contents as one step: written to a temporary file in the
// same folder, flushed, then renamed over the file, so a reader (or a crash)
// sees the old contents or the new, never a part. False when it failed; the
// old file is then untouched.
bool replaceFileContents(std::string_view path, std::string_view contents);

}  // namespace platform
