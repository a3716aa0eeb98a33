#include "gateway/brevix/SerDev.h"

GSerDev::~GSerDev() = default;
GSerDev::GSerDev(const GSerDev& other) = default;
GSerDev& GSerDev::operator=(const GSerDev& other) = default;

GFileSerDev::GFileSerDev(const char* path, int mode) {
    if (!path || (mode != kCreate && mode != kAppend)) return;
    file_ = std::fopen(path, mode == kCreate ? "wb" : "ab");
}

GFileSerDev::~GFileSerDev() {
    if (file_) std::fclose(file_);
}

bool GFileSerDev::PutBlock(const void* data, uint32_t size) {
    if (!file_ || (!data && size)) return false;
    if (size && std::fwrite(data, 1, size, file_) != size) return false;
    return std::fflush(file_) == 0;
}

bool GFileSerDev::GetBlock(void*, uint32_t) { return false; }
