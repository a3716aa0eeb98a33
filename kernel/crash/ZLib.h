#pragma once
// CZLib: packs host files into a new zip archive (deflate, level 9), one
// entry per file. Used for crash reports.
//
// Entry names: the path after its first separator ("/" or "\"; with both,
// after the later of the first of each), so "/home/u/report/env.txt" is
// stored as "home/u/report/env.txt"; a path without one is stored as it is.
// Not locked: one archive is written from one thread.
#include <cstdint>

class CZLib {
public:
    CZLib();
    // Closes an open archive.
    virtual ~CZLib();
    CZLib(const CZLib&) = delete;
    CZLib& operator=(const CZLib&) = delete;

    // Opens the archive for writing; append 0 creates a new one (replacing a
    // file of that name). False when no archive could be opened; an archive
    // already open is closed first.
    bool open(const char* hostPath, int append);
    // Adds one file (compressed) under its entry name, dated with the file's
    // local modification time. False, and no entry, when the file cannot be
    // read; false also when a block could not be written.
    bool addFile(const char* hostPath);
    // Writes the archive's directory and closes it; nothing when none is open.
    void close();
    bool isOpen() const { return archive_ != nullptr; }

    // The file's last-write time as a FILETIME (100 ns units since
    // 1601-01-01) of local time; 0 when the file is not found.
    static uint64_t fileTime(const char* hostPath);
    // The entry name a path is stored under (see above).
    static const char* entryName(const char* hostPath);

private:
    void* archive_ = nullptr;  // minizip's zipFile
};
