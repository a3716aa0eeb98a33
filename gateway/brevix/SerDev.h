#pragma once
// Serialisation devices: where blocks of bytes are put and got. Every device
// can be copied through the library; a copy never shares anything that the
// original frees (heap blocks are duplicated, an open file is shared and
// closed with its last device, a caller's memory stays the caller's).
#include "gateway/api/DorlinkExport.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class DORLINK_EXPORT GSerDev {
public:
    GSerDev() = default;
    virtual ~GSerDev();
    // Writes all `size` bytes; false when the device cannot take them.
    virtual bool PutBlock(const void* data, uint32_t size) = 0;
    // Reads exactly `size` bytes; false (nothing promised in `data`) otherwise.
    virtual bool GetBlock(void* data, uint32_t size) = 0;

protected:
    GSerDev(const GSerDev& other);
    GSerDev& operator=(const GSerDev& other);
};

// A file to write: mode 1 creates or empties it, mode 2 appends (creating it
// when missing). Copies write to the same open file, which is closed when
// its last device goes away.
class DORLINK_EXPORT GFileSerDev : public GSerDev {
public:
    static constexpr int kCreate = 1;
    static constexpr int kAppend = 2;

    GFileSerDev(const char* path, int mode);
    GFileSerDev(const GFileSerDev& other);
    GFileSerDev& operator=(const GFileSerDev& other);
    ~GFileSerDev() override;

    bool IsOpen() const { return file_ != nullptr; }
    bool PutBlock(const void* data, uint32_t size) override;
    // Write-only device: always false.
    bool GetBlock(void* data, uint32_t size) override;

protected:
    // Writes straight to the file and flushes it.
    bool WriteFile(const void* data, uint32_t size) const;

private:
    std::shared_ptr<std::FILE> file_;
};

// A file device that gathers small writes in a 255-byte buffer and writes
// them when it is full, on Flush and when the device goes away. A copy
// first flushes the original's buffer, so no byte is written twice.
class DORLINK_EXPORT GBufferedFileSerDev : public GFileSerDev {
public:
    static constexpr uint32_t kBufferSize = 255;

    GBufferedFileSerDev(const char* path, int mode);
    GBufferedFileSerDev(const GBufferedFileSerDev& other);
    GBufferedFileSerDev& operator=(const GBufferedFileSerDev& other);
    ~GBufferedFileSerDev() override;

    bool PutBlock(const void* data, uint32_t size) override;
    // Writes the buffered bytes; false when the file refused them (they are dropped).
    bool Flush() const;
    uint32_t GetBuffered() const { return buffered_; }

private:
    mutable uint8_t buffer_[kBufferSize] = {};
    mutable uint32_t buffered_ = 0;
};

// A growable block on the heap: writes append, reads take bytes from the
// read position on. A copy holds its own copy of the block.
class DORLINK_EXPORT GHeapSerDev : public GSerDev {
public:
    GHeapSerDev();
    GHeapSerDev(const GHeapSerDev& other);
    GHeapSerDev& operator=(const GHeapSerDev& other);
    ~GHeapSerDev() override;

    bool PutBlock(const void* data, uint32_t size) override;
    bool GetBlock(void* data, uint32_t size) override;
    const uint8_t* GetData() const { return data_.data(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(data_.size()); }
    uint32_t GetReadPosition() const { return readPosition_; }
    // Reading starts again at the first byte.
    void Rewind() { readPosition_ = 0; }
    // Empties the block.
    void Clear();

protected:
    std::vector<uint8_t> data_;
    uint32_t readPosition_ = 0;
};

// A heap device whose block changes hands whole: `Detach` gives the bytes
// away and leaves the device empty; `Attach` takes a block to read from.
class DORLINK_EXPORT GHandleSerDev : public GHeapSerDev {
public:
    GHandleSerDev();
    GHandleSerDev(const GHandleSerDev& other);
    GHandleSerDev& operator=(const GHandleSerDev& other);
    ~GHandleSerDev() override;

    std::vector<uint8_t> Detach();
    void Attach(std::vector<uint8_t> block);
};

// A device over a block of the caller's memory: reads and writes move one
// position and never pass the block's end. The memory stays the caller's;
// copies work on the same memory from the position they were copied at.
class DORLINK_EXPORT GMemSerDev : public GSerDev {
public:
    GMemSerDev(void* block, uint32_t size);
    GMemSerDev(const GMemSerDev& other);
    GMemSerDev& operator=(const GMemSerDev& other);
    ~GMemSerDev() override;

    bool PutBlock(const void* data, uint32_t size) override;
    bool GetBlock(void* data, uint32_t size) override;
    uint32_t GetPosition() const { return position_; }
    bool SetPosition(uint32_t position);

private:
    uint8_t* block_ = nullptr;
    uint32_t size_ = 0;
    uint32_t position_ = 0;
};
