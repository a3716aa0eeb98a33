#pragma once
// Serialisation devices: where blocks of bytes are put and got.
#include "gateway/api/DorlinkExport.h"

#include <cstdint>
#include <cstdio>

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
// when missing). The file is closed when the device goes away.
class DORLINK_EXPORT GFileSerDev : public GSerDev {
public:
    static constexpr int kCreate = 1;
    static constexpr int kAppend = 2;

    GFileSerDev(const char* path, int mode);
    ~GFileSerDev() override;
    // Not copyable: two devices would close the same file.
    GFileSerDev(const GFileSerDev&) = delete;
    GFileSerDev& operator=(const GFileSerDev&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    bool PutBlock(const void* data, uint32_t size) override;
    // Write-only device: always false.
    bool GetBlock(void* data, uint32_t size) override;

private:
    std::FILE* file_ = nullptr;
};
