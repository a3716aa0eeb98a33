#pragma once
// An l3File over a string in memory, for writers under test, fuzz targets
// and benchmarks: writes append, reads take from the read position.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "vfs/File.h"

namespace ferro::test {

class MemoryFile : public vexel::kernel::l3File {
public:
    MemoryFile() : l3File(nullptr) {}
    int32_t Write(const void* data, int32_t length) override {
        bytes.append(static_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    int32_t Read(void* buffer, int32_t length) override {
        const int32_t n = std::max(0, std::min<int32_t>(length, GetSize() - position));
        if (n > 0) std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(n));
        position += n;
        return n;
    }
    int32_t Tell() override { return position; }
    int32_t GetSize() override { return static_cast<int32_t>(bytes.size()); }

    std::string bytes;
    int32_t position = 0;
};

}  // namespace ferro::test
