#pragma once
// Vertex and index arrays as the device hands them out (AllocVertexArray,
// AllocIndexArray). Owned by the device's managers; callers hold plain
// pointers until they free the array through the device.
#include <cstdint>

namespace vexel::glrender {

class IVertexBuffer;
class IIndexBuffer;

class IVertexArray {
public:
    virtual ~IVertexArray() = default;
    virtual uint32_t GetFormat() = 0;
    // Recomputes stride and vertex count; the same mask does nothing.
    virtual void SetFormat(uint32_t format) = 0;
    virtual int32_t GetStride() = 0;
    virtual int32_t GetOffset() = 0;
    virtual int32_t GetSize() = 0;
    virtual int32_t GetVertexCount() = 0;
    virtual IVertexBuffer* GetBuffer() = 0;
    virtual IVertexArray* GetShadowPrev() = 0;
    virtual IVertexArray* GetShadowNext() = 0;
    virtual void SetShadowPrev(IVertexArray* array) = 0;
    virtual void SetShadowNext(IVertexArray* array) = 0;
    // A buffer-object offset or an address; -1 when the stream is absent.
    virtual intptr_t GetDataPointer(uint32_t streamBit) = 0;
    virtual intptr_t GetDataOffset(int32_t byteOffset) = 0;
    virtual void* Lock(int32_t mode) = 0;
    virtual void Unlock() = 0;
    // Copies length bytes to the start of the array (never past its size).
    virtual bool UpdateData(const void* source, int32_t length) = 0;
};

class IIndexArray {
public:
    virtual ~IIndexArray() = default;
    virtual int32_t GetIndexCount() = 0;
    virtual void* Lock(int32_t mode) = 0;
    virtual void Unlock() = 0;
    virtual bool UpdateData(const void* source, int32_t length) = 0;
    virtual bool IsEnabled() = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

}  // namespace vexel::glrender
