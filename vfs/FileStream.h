#pragma once
// FileStream: a whole file loaded into memory, with the names of the file and
// a load state. Each file system makes its own kind and knows how to fill it,
// at once on the calling thread or as a job of the loader queue when the
// caller asked for background loading. The stream owns its bytes; it lives
// until its file system's CloseStream.
//
// State: 1 not loaded yet (also while a filling job is queued or running),
// 2 filling failed, 3 loaded. Filling ends with the bytes, the size and
// position 0 in place and then the state 3 (published last, so a thread that
// sees 3 sees the bytes), or with the state 2. Loaded bytes are followed by
// one zero byte that the size does not count.
//
// Threads: the main thread opens, reads and closes streams; one filling job
// at a time may fill a stream. Closing a stream first takes its queued job
// off the loader queue or waits for its running one.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/util/StreamBuffer.h"

namespace vexel::kernel {

class l3VFS;
class l3File;

class FileStream : public StreamBuffer {
public:
    enum : int32_t { kNotLoaded = 1, kFailed = 2, kLoaded = 3 };

    explicit FileStream(l3VFS* owner) : owner_(owner) {}
    virtual ~FileStream();
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // While not loaded, reads give 0 bytes, size and position 0 and
    // end-of-file true.
    virtual uint32_t Read(void* buffer, uint32_t count);
    // Streams are read-only: 0 and an error line.
    virtual uint32_t Write(const void* buffer, uint32_t count);
    virtual uint32_t Tell();
    virtual int32_t Seek(int32_t offset, int32_t origin);
    virtual uint32_t GetSize();
    virtual bool IsEOF();
    // The data, in any state (null before filling).
    virtual char* GetBuffer();
    // The text flag is only recorded; the stream converts nothing.
    virtual void SetTextMode(uint8_t text);
    virtual uint8_t IsTextMode();

    // Has the owner fill the stream now unless it is already settled (a
    // queued job is taken off the queue first, a running one waited for).
    // True when loaded.
    bool isComplete();
    // Sleeps 10 ms at a time while a filling job is queued or running, then
    // fills the stream itself if it is still not loaded; true when loaded.
    bool waitLoaded();

    int32_t getState() const { return state_.load(std::memory_order_acquire); }
    l3VFS* getOwner() const { return owner_; }
    const char* getName() const { return name_.c_str(); }
    const char* getVirtualDir() const { return virtualDir_.c_str(); }
    const char* getRealDir() const { return realDir_.c_str(); }
    // A null text leaves the string unchanged.
    void setName(const char* name) {
        if (name != nullptr) name_ = name;
    }
    void setVirtualDir(const char* dir) {
        if (dir != nullptr) virtualDir_ = dir;
    }
    void setRealDir(const char* dir) {
        if (dir != nullptr) realDir_ = dir;
    }

    // For the file systems that fill streams: takes the bytes (size + 1
    // allocated, the last one is set to zero) and marks the stream loaded.
    void setContents(std::unique_ptr<char[]> bytes, uint32_t size);
    void setFailed() { state_.store(kFailed, std::memory_order_release); }
    // Queues a filling job (fill(this)) on the loader queue.
    void queueFill(void (*fill)(void*), int32_t priority);
    // Takes a queued filling job off the queue, or waits for a running one.
    void stopFilling();

private:
    std::atomic<int32_t> state_{kNotLoaded};
    uint8_t text_ = 0;
    l3VFS* owner_;
    std::string name_;
    std::string virtualDir_;
    std::string realDir_;
    std::unique_ptr<char[]> bytes_;
};

// The stream of a file of a tree file system, filled through its open handle.
class LocalFileStream : public FileStream {
public:
    LocalFileStream(l3VFS* owner, l3File* file) : FileStream(owner), file_(file) {}
    // Closes the handle through the owner.
    ~LocalFileStream() override;

    l3File* getFile() const { return file_; }
    // Reads the whole file through the handle; state 3, or 2 when the stream
    // has no handle or owner or the size cannot be had.
    static void loadJob(void* stream);

private:
    l3File* file_;
};

// The stream of a host file: the normalised host path and the open flags.
class PhysicFileStream : public FileStream {
public:
    PhysicFileStream(l3VFS* owner, std::string hostPath, uint32_t flags)
        : FileStream(owner), hostPath_(std::move(hostPath)), flags_(flags) {}
    ~PhysicFileStream() override;

    const std::string& getHostPath() const { return hostPath_; }
    uint32_t getFlags() const { return flags_; }
    // Reads the whole host file ("rb", or "rt" with the text flag 0x20, which
    // turns "\r\n" into "\n"); state 3, or 2 when it cannot be read.
    static void loadFile(void* stream);

private:
    std::string hostPath_;
    uint32_t flags_;
};

}  // namespace vexel::kernel
