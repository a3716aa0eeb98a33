#pragma once
// StreamBuffer: a block of bytes in memory read front to back, the form in
// which resources and the material classes parse their files. A plain
// structure: whoever fills `data` owns it and frees it; the buffer only reads.
#include <cstdint>

namespace vexel::kernel {

struct StreamBuffer {
    uint32_t size = 0;        // bytes of data
    char* data = nullptr;     // not owned
    uint32_t position = 0;    // read position, 0 .. size

    // Copies count bytes from the position and advances it; returns count.
    // A null buffer, a count of 0 or a position at the end give 0 silently;
    // fewer than count bytes left read nothing and give 0 with a log line.
    uint32_t Read(void* buffer, uint32_t count);
    // Origin 0 counts from the start, 2 from the size, any other from the
    // position. The new position is clamped to the size with an unsigned
    // compare, so one that would fall below 0 ends at the size. Returns the
    // new position minus the old.
    int32_t Seek(int32_t offset, int32_t origin);
    void Rewind() { position = 0; }
    bool IsEOF() const { return position == size; }
    // The byte at the position (one past the last at the end).
    char* GetCurrent() const { return data + position; }
};

}  // namespace vexel::kernel
