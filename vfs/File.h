#pragma once
// l3File: the handle of one open file. Every operation goes to the file
// system that opened it (its owner), which also destroys the handle when the
// file is closed. Used by one thread at a time.
#include <cstdint>
#include <string>

namespace vexel::kernel {

class l3VFS;

class l3File {
public:
    explicit l3File(l3VFS* owner) : owner_(owner) {}
    virtual ~l3File() = default;
    l3File(const l3File&) = delete;
    l3File& operator=(const l3File&) = delete;

    // Bytes read; a short read of a non-zero length sets the end flag.
    virtual int32_t Read(void* buffer, int32_t length);
    // Bytes written; a short write sets the end flag.
    virtual int32_t Write(const void* data, int32_t length);
    virtual int32_t Tell();
    // Origin 0 start, 1 current, 2 end. Returns (and stores as the end flag)
    // whether the position is now at the end.
    virtual bool Seek(int32_t offset, int32_t origin);
    virtual int32_t GetSize();
    virtual bool IsEOF();

    l3VFS* GetOwner() const { return owner_; }
    uint32_t GetFlags() const { return flags_; }
    // The file name without directory.
    const char* GetName() const { return name_.c_str(); }
    // The directory inside the owner (a host folder for host files).
    const char* GetDirectory() const { return directory_.c_str(); }
    // The directory part of the virtual path with its trailing "/", when the
    // main file system opened the file through a mount point; null otherwise.
    const char* GetVirtualDirectory() const { return hasVirtualDirectory_ ? virtualDirectory_.c_str() : nullptr; }
    // The normalised path inside the owner.
    const std::string& GetPath() const { return path_; }

    // Set by the file systems when they open a file. A null text leaves none
    // (an empty name or directory).
    void SetFlags(uint32_t flags) { flags_ = flags; }
    void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
    void SetDirectory(const char* directory) { directory_ = directory != nullptr ? directory : ""; }
    void SetVirtualDirectory(const char* directory) {
        hasVirtualDirectory_ = directory != nullptr;
        virtualDirectory_ = directory != nullptr ? directory : "";
    }
    void SetPath(const std::string& path) { path_ = path; }

private:
    uint32_t flags_ = 0;
    l3VFS* owner_;
    std::string name_;
    std::string directory_;
    std::string virtualDirectory_;
    bool hasVirtualDirectory_ = false;
    std::string path_;
    bool eof_ = false;
};

}  // namespace vexel::kernel
