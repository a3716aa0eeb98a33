/*
 * Computes the layout of interleaved vertices from a format mask and gives access to regions of
 * shared buffers. Stride and stream offsets come from the same size table and layer fields, so
 * they must change together. Arrays own no storage: locking and updating go to the buffer, shifted
 * by the array's offset. Vertex arrays measure that offset in bytes, index arrays in indices.
 */
#include "glrender/device/VertexArray.h"

#include <algorithm>

#include "glrender/device/VertexBuffer.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// Sizes of the fixed streams in interleaving order; the texture layers come
// after the fog slot, the skinned block after the layers.
struct FixedStream {
    uint32_t bit;
    int32_t bytes;
};
// The order here is the order in memory, since offsets are running sums over this table.
constexpr FixedStream kFixedStreams[] = {
    {kStreamPosition, 12}, {kStreamNormal, 12}, {kStreamColor0, 4}, {kStreamColor1, 4}, {kStreamFogCoord, 8},
};
constexpr int32_t kSkinnedBytes = 28;

int32_t fixedBytes(uint32_t format) {
    int32_t bytes = 0;
    for (const FixedStream& s : kFixedStreams)
        if (format & s.bit) bytes += s.bytes;
    return bytes;
}

int32_t layerBytes(uint32_t format, int upTo) {
    int32_t bytes = 0;
    for (int layer = 0; layer < upTo; ++layer) bytes += 4 * int32_t(TexCoordCount(format, layer));
    return bytes;
}

}  // namespace

// Position, normal and a UV pair in layer 0 give 12 + 12 + 8 = 32 bytes.
int32_t VertexStride(uint32_t format) {
    return fixedBytes(format) + layerBytes(format, kTextureLayers) + ((format & kStreamSkinned) ? kSkinnedBytes : 0);
}

int32_t VertexStreamOffset(uint32_t format, uint32_t streamBit) {
    int32_t offset = 0;
    for (const FixedStream& s : kFixedStreams) {
        if (streamBit == s.bit) return (format & s.bit) ? offset : -1;
        if (format & s.bit) offset += s.bytes;
    }
    for (int layer = 0; layer < kTextureLayers; ++layer) {
        const uint32_t field = TexCoordCount(streamBit, layer);
        // The request must lie wholly within one layer's field; bits of two layers at once match
        // neither and end in -1. The requested float count need not equal the format's: with
        // position and UV in layer 0, asking for U, UV or UVW gives 12.
        if (field != 0 && (streamBit & ~TexCoordMask(layer, 3)) == 0)
            return TexCoordCount(format, layer) != 0 ? offset : -1;
        offset += 4 * int32_t(TexCoordCount(format, layer));
    }
    if (streamBit == kStreamSkinned) return (format & kStreamSkinned) ? offset : -1;
    return -1;
}

IVertexArray::IVertexArray(uint32_t format, int32_t offset, int32_t size, IVertexBuffer* buffer)
    : format(format), stride(VertexStride(format)), offset(offset), size(size), buffer(buffer) {
    // Rounds down, so 100 bytes at stride 32 hold 3 vertices. An empty format has stride 0, and
    // the count is then the byte size, which avoids a division by zero.
    vertexCount = stride > 0 ? size / stride : size;
}

void IVertexArray::SetFormat(uint32_t newFormat) {
    if (newFormat == format) return;
    format = newFormat;
    // Offset and size stay put; the same bytes are merely divided into vertices anew.
    stride = VertexStride(format);
    vertexCount = stride > 0 ? size / stride : size;
}

intptr_t IVertexArray::GetDataPointer(uint32_t streamBit) {
    return buffer != nullptr ? buffer->GetVertexArrayDataPointer(this, streamBit) : -1;
}

intptr_t IVertexArray::GetDataOffset(int32_t byteOffset) {
    return buffer != nullptr ? buffer->GetVertexArrayDataOffset(this, byteOffset) : 0;
}

void* IVertexArray::Lock(int32_t mode) {
    uint8_t* data = buffer != nullptr ? static_cast<uint8_t*>(buffer->Lock(mode)) : nullptr;
    if (data == nullptr) {
        kernel::logInfo("[IVertexArray::Lock] Vertex buffer lock failed.\n");
        return nullptr;
    }
    // The buffer locks as a whole, so the array's start is added here.
    return data + offset;
}

void IVertexArray::Unlock() {
    if (buffer != nullptr) buffer->Unlock();
}

bool IVertexArray::UpdateData(const void* source, int32_t length) {
    if (length > size) {
        kernel::logInfo("[IVertexArray::UpdateData] **Warning: Data exceeds bounds of the vertex array and will be "
                        "truncated.\n");
        length = size;
    }
    if (length == 0) return true;  // an Update of 0 would mean the whole buffer
    if (buffer == nullptr || length < 0) return false;
    return buffer->Update(source, offset, length);
}

void* IIndexArray::Lock(int32_t mode) {
    uint8_t* data = buffer != nullptr ? static_cast<uint8_t*>(buffer->Lock(mode)) : nullptr;
    if (data == nullptr) {
        kernel::logInfo("[IIndexArray::Lock] Index buffer lock failed.\n");
        return nullptr;
    }
    // The offset counts 16-bit indices, so 6 becomes 12 bytes.
    return data + offset * 2;
}

void IIndexArray::Unlock() {
    if (buffer != nullptr) buffer->Unlock();
}

bool IIndexArray::UpdateData(const void* source, int32_t length) {
    if (length > size) {
        kernel::logInfo("[IIndexArray::UpdateData] **Warning: Data exceeds bounds of the index array and will be "
                        "truncated.\n");
        length = size;
    }
    // Lengths of 0 and 1 hold no whole index and succeed without copying; -1 also divides to 0 but
    // returns false.
    if (length / 2 == 0) return length >= 0;  // an Update of 0 would mean the whole buffer
    if (buffer == nullptr || length < 0) return false;
    // Offset and count are both in indices; an odd last byte is dropped, so 7 bytes send 3
    // indices.
    return buffer->Update(source, offset, length / 2);
}

}  // namespace vexel::glrender
