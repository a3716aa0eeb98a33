#pragma once
// IRWops: the byte source and sink of the image codecs, over a host file, a
// memory block or an l3File. Each object is used by one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform {
class HostFile;
}

namespace vexel::kernel {

class l3File;

class IRWops {
public:
    virtual ~IRWops() = default;
    // The position, or -1 when there is nothing to read.
    virtual int64_t Tell() = 0;
    // Origin 0 start, 1 current, 2 end; the new position, or -1.
    virtual int64_t Seek(int64_t offset, int32_t origin) = 0;
    // Whole items read or written.
    virtual size_t Read(void* buffer, size_t itemSize, size_t itemCount) = 0;
    virtual size_t Write(const void* data, size_t itemSize, size_t itemCount) = 0;
    // The next byte (0..255); -1 when no byte could be read (check IsEOF).
    virtual int32_t GetChar() = 0;
    virtual bool IsEOF() = 0;
};

// A host file (owned; closed with the object). Without a file every call
// answers as for "nothing there".
class IRWopsFile : public IRWops {
public:
    explicit IRWopsFile(std::unique_ptr<platform::HostFile> file);
    ~IRWopsFile() override;
    bool HasFile() const { return file_ != nullptr; }
    int64_t Tell() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    size_t Read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t Write(const void* data, size_t itemSize, size_t itemCount) override;
    int32_t GetChar() override;
    bool IsEOF() override;

private:
    std::unique_ptr<platform::HostFile> file_;
};

// A memory block given by the creator (not owned). Writing never grows it.
class IRWopsMem : public IRWops {
public:
    IRWopsMem(void* block, size_t length);
    int64_t Tell() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    size_t Read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t Write(const void* data, size_t itemSize, size_t itemCount) override;
    int32_t GetChar() override;
    bool IsEOF() override;

private:
    size_t transfer(size_t itemSize, size_t itemCount);

    unsigned char* start_;
    unsigned char* position_;
    unsigned char* end_;
    bool eof_ = false;
};

// An open l3File given by the creator (not owned; the creator closes it).
class IRWopsVFS : public IRWops {
public:
    explicit IRWopsVFS(l3File* file) : file_(file) {}
    int64_t Tell() override;
    int64_t Seek(int64_t offset, int32_t origin) override;
    size_t Read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t Write(const void* data, size_t itemSize, size_t itemCount) override;
    int32_t GetChar() override;
    bool IsEOF() override;

private:
    l3File* file_;
};

// Opens a host file with a C-runtime mode ("rb", "w+b", ...). A file that
// cannot be opened for reading without update gives null; for any other
// mode the object is returned without a file.
IRWops* IRWops_FromFile(const char* path, const char* mode);
IRWops* IRWops_FromMemory(void* block, size_t length);
IRWops* IRWops_FromVFS(l3File* file);
// Destroys an object; null is ignored.
void IRWops_Close(IRWops* ops);

}  // namespace vexel::kernel
