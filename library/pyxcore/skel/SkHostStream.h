#pragma once
// Standard streams over a host file, so that the model readers and writers
// reach the disk only through the platform's host files (case-insensitive
// paths, "\" accepted). Internal to the library.
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "platform/HostFiles.h"

class SkHostFileBuffer : public std::streambuf {
public:
    explicit SkHostFileBuffer(std::unique_ptr<platform::HostFile> file);
    ~SkHostFileBuffer() override;

    // Writes what is buffered; false when the file refused it.
    bool flushOut();

protected:
    int_type underflow() override;
    int_type overflow(int_type ch) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

private:
    std::unique_ptr<platform::HostFile> file_;
    std::vector<char> in_;
    std::vector<char> out_;
    int64_t inStart_ = 0;  // file offset of in_[0]
};

// A host file opened for binary reading; `isOpen` is false when it could not be opened.
class SkHostInputStream : public std::istream {
public:
    explicit SkHostInputStream(const std::string& path);
    bool isOpen() const { return open_; }

private:
    std::unique_ptr<SkHostFileBuffer> buffer_;
    bool open_ = false;
};

// A host file created (or truncated) for binary writing.
class SkHostOutputStream : public std::ostream {
public:
    explicit SkHostOutputStream(const std::string& path);
    ~SkHostOutputStream() override;
    bool isOpen() const { return open_; }
    // Hands every buffered byte to the file; false (and the stream failed)
    // when that does not succeed.
    bool finish();

private:
    std::unique_ptr<SkHostFileBuffer> buffer_;
    bool open_ = false;
};
