#pragma once
// Vertex and index arrays as the device hands them out (AllocVertexArray,
// AllocIndexArray). An array is a region of a buffer (VertexBuffer.h); its
// manager (ArrayManager.h) owns both, and callers hold plain pointers until
// they free the array through the device. The Direct3D 9 device derives its
// own arrays from these classes.
//
// A vertex is interleaved in the order of the stream bits below; each
// present stream follows the previous one. Texture coordinates of layer n
// (0..7) are a two-bit field at bits 30-2n and 31-2n holding the number of
// floats (1 U, 2 UV, 3 UVW); the 28-byte skinned block (0x20) lies after the
// texture coordinates.
#include <cstdint>

namespace vexel::glrender {

class IVertexBuffer;
class IIndexBuffer;

inline constexpr uint32_t kStreamPosition = 0x00000001;
inline constexpr uint32_t kStreamNormal = 0x00000002;
inline constexpr uint32_t kStreamColor0 = 0x00000004;
inline constexpr uint32_t kStreamColor1 = 0x00000008;
inline constexpr uint32_t kStreamFogCoord = 0x00000010;  // also the vertex weight; an 8-byte slot
inline constexpr uint32_t kStreamSkinned = 0x00000020;
inline constexpr int kTextureLayers = 8;

// The two-bit field of a texture layer: the number of floats, 0 when absent.
constexpr uint32_t TexCoordCount(uint32_t format, int layer) { return (format >> (30 - 2 * layer)) & 3u; }
// The mask of a texture layer with count floats (1..3).
constexpr uint32_t TexCoordMask(int layer, uint32_t count) { return (count & 3u) << (30 - 2 * layer); }

// Bytes per vertex of a format.
int32_t VertexStride(uint32_t format);
// Byte offset of one stream within the vertex: a single stream bit, or any
// of the three values of one texture layer's field. -1 when the format lacks
// the stream or the bits name no single stream.
int32_t VertexStreamOffset(uint32_t format, uint32_t streamBit);

class IVertexArray {
public:
    IVertexArray() = default;
    IVertexArray(uint32_t format, int32_t offset, int32_t size, IVertexBuffer* buffer);
    virtual ~IVertexArray() = default;
    IVertexArray(const IVertexArray&) = delete;
    IVertexArray& operator=(const IVertexArray&) = delete;

    virtual uint32_t GetFormat() { return format; }
    // Recomputes stride and vertex count; the same mask does nothing.
    virtual void SetFormat(uint32_t newFormat);
    virtual int32_t GetStride() { return stride; }
    virtual int32_t GetOffset() { return offset; }
    virtual int32_t GetSize() { return size; }
    virtual int32_t GetVertexCount() { return vertexCount; }
    virtual IVertexBuffer* GetBuffer() { return buffer; }
    virtual IVertexArray* GetShadowPrev() { return shadowPrev; }
    virtual IVertexArray* GetShadowNext() { return shadowNext; }
    virtual void SetShadowPrev(IVertexArray* array) { shadowPrev = array; }
    virtual void SetShadowNext(IVertexArray* array) { shadowNext = array; }
    // A buffer-object offset or an address; -1 when the stream is absent.
    virtual intptr_t GetDataPointer(uint32_t streamBit);
    virtual intptr_t GetDataOffset(int32_t byteOffset);
    // The buffer's lock plus the array's offset; null (logged) on failure.
    virtual void* Lock(int32_t mode);
    virtual void Unlock();
    // Copies length bytes to the start of the array; more than the array
    // holds is cut to its size with a warning.
    virtual bool UpdateData(const void* source, int32_t length);
    // Device queries and hook: whether the contents were lost with the
    // device and must be filled again, and forgetting that. Arrays of the
    // OpenGL device never lose their contents.
    virtual bool IsLost() { return false; }
    virtual bool NeedsRefill() { return false; }
    virtual void ClearLost() {}

protected:
    uint32_t format = 0;
    int32_t stride = 0;
    int32_t vertexCount = 0;
    int32_t offset = 0;  // bytes into the buffer
    int32_t size = 0;    // bytes reserved in the buffer
    IVertexArray* shadowPrev = nullptr;
    IVertexArray* shadowNext = nullptr;
    IVertexBuffer* buffer = nullptr;
};

class IIndexArray {
public:
    IIndexArray() = default;
    IIndexArray(int32_t offset, int32_t size, IIndexBuffer* buffer) : offset(offset), size(size), buffer(buffer) {}
    virtual ~IIndexArray() = default;
    IIndexArray(const IIndexArray&) = delete;
    IIndexArray& operator=(const IIndexArray&) = delete;

    virtual int32_t GetIndexCount() { return size / 2; }
    virtual void* Lock(int32_t mode);
    virtual void Unlock();
    virtual bool UpdateData(const void* source, int32_t length);
    virtual bool IsLost() { return false; }
    virtual bool NeedsRefill() { return false; }
    virtual void ClearLost() {}
    virtual bool IsEnabled() { return enabled; }
    virtual void SetEnabled(bool on) { enabled = on; }

    int32_t GetOffset() const { return offset; }
    IIndexBuffer* GetBuffer() const { return buffer; }

protected:
    int32_t offset = 0;  // in indices
    int32_t size = 0;    // in bytes, two per index
    IIndexBuffer* buffer = nullptr;
    bool enabled = true;
};

}  // namespace vexel::glrender
