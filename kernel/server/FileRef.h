#pragma once
// l3FileRef: a shared handle on one open kernel file. Copies share the file;
// the last holder to let go closes it.
#include <cstdint>
#include <utility>

namespace vexel::kernel {

class l3File;

// The kernel file API the handle opens and closes through (defined with the
// main file system, vfs/KernelFiles.h). flags are the kernel C API's open
// flags.
l3File* l3Kernel_OpenFile(const char* path, int flags);
void l3Kernel_CloseFile(l3File* file);

// Not thread-safe: the count is a plain integer, and holders of one file stay
// on one thread.
class l3FileRef {
public:
    l3FileRef() = default;

    // Opens path with the given flags; the handle stays empty when the path
    // is null or the file does not open.
    l3FileRef(const char* path, int flags) {
        if (path == nullptr) return;
        if (l3File* file = l3Kernel_OpenFile(path, flags)) block_ = new Block{file, 1};
    }

    l3FileRef(const l3FileRef& other) : block_(other.block_) {
        if (block_ != nullptr) ++block_->refs;
    }
    l3FileRef(l3FileRef&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}

    l3FileRef& operator=(const l3FileRef& other) {
        Block* incoming = other.block_;  // read first: other may be *this
        if (incoming != nullptr) ++incoming->refs;
        release();
        block_ = incoming;
        return *this;
    }
    l3FileRef& operator=(l3FileRef&& other) noexcept {
        if (this != &other) {
            release();
            block_ = std::exchange(other.block_, nullptr);
        }
        return *this;
    }

    ~l3FileRef() { release(); }

    // Drops this holder's reference and leaves the handle empty; the last
    // reference closes the file.
    void release() {
        Block* block = std::exchange(block_, nullptr);
        if (block != nullptr && --block->refs <= 0) {
            l3Kernel_CloseFile(block->file);
            delete block;
        }
    }

    // The open file, or null when the handle is empty.
    l3File* get() const { return block_ != nullptr ? block_->file : nullptr; }
    l3File* operator->() const { return get(); }
    explicit operator bool() const { return block_ != nullptr; }

    // Holders sharing the file; 0 when empty.
    int32_t useCount() const { return block_ != nullptr ? block_->refs : 0; }

private:
    struct Block {
        l3File* file;
        int32_t refs;
    };

    Block* block_ = nullptr;
};

}  // namespace vexel::kernel
