#pragma once
// The buffers behind vertex and index arrays: an OpenGL buffer object (the
// "VBO" kinds, GL_ARB_vertex_buffer_object) or a plain memory block (the
// "DEFAULT" kinds). Each keeps a first-fit free list of its regions, in bytes
// for vertex buffers and in indices for index buffers.
//
// Released buffer objects are deleted only once they are older than 0.1 s
// (by the kernel clock), at the next EndScene after that, so the driver can
// still use one released during the frame. Main thread only; the
// deferred-deletion lists and the binding cache are process-wide.
#include <cstdint>
#include <memory>
#include <vector>

namespace vexel::glrender {

class IVertexArray;
class IIndexArray;

// Free regions ordered by offset.
class BufferFreeList {
public:
    struct Region {
        int32_t offset = 0;
        int32_t length = 0;
    };
    // One region covering the whole buffer.
    void reset(int32_t total);
    // First fit: a region with more than 63 units to spare is cut from its
    // front and exactly length is granted; otherwise the whole region is
    // granted. Length 0 when no region is long enough.
    Region allocate(int32_t length);
    // Puts a region back in offset order, merged with touching neighbours.
    void release(int32_t offset, int32_t length);
    const std::vector<Region>& regions() const { return regions_; }

private:
    std::vector<Region> regions_;
};

class IVertexBuffer {
public:
    virtual ~IVertexBuffer() = default;
    // size in bytes; usage 0 static, 1 dynamic (the memory kind also keeps 2).
    virtual bool Init(int32_t sizeInBytes, int32_t usage, const void* data) = 0;
    virtual void Fini() = 0;
    // mode 0 read-only, 1 write-only, 2 read-write; nested locks count.
    virtual void* Lock(int32_t mode) = 0;
    virtual void Unlock() = 0;
    // count 0 means the whole buffer.
    virtual bool Update(const void* data, int32_t byteOffset, int32_t byteCount) = 0;
    virtual IVertexArray* AllocVertexArray(uint32_t format, int32_t sizeInBytes);
    virtual void FreeVertexArray(IVertexArray* array);
    virtual intptr_t GetVertexArrayDataPointer(IVertexArray* array, uint32_t streamBit);
    virtual intptr_t GetVertexArrayDataOffset(IVertexArray* array, int32_t byteOffset);
    virtual int32_t GetSize() { return size; }
    virtual int32_t GetUsage() { return usage; }
    virtual void Bind() = 0;

    // How many arrays use the buffer; its manager destroys it at 0.
    int32_t arrayCount = 0;
    const BufferFreeList& freeList() const { return freeList_; }

protected:
    // The class name in messages ("IVertexBufferVBO").
    virtual const char* kindName() const = 0;
    // The base added to an array-relative offset: 0 for buffer objects, the
    // block's address for memory.
    virtual intptr_t dataBase() const = 0;
    virtual bool hasStorage() const = 0;

    int32_t size = 0;
    int32_t usage = 0;
    int32_t lockCount = 0;
    BufferFreeList freeList_;
};

class IIndexBuffer {
public:
    virtual ~IIndexBuffer() = default;
    virtual bool Init(int32_t indexCount, int32_t usage, const void* data) = 0;
    virtual void Fini() = 0;
    virtual void* Lock(int32_t mode) = 0;
    virtual void Unlock() = 0;
    // In indices; count 0 means all.
    virtual bool Update(const void* data, int32_t firstIndex, int32_t indexCount) = 0;
    virtual IIndexArray* AllocIndexArray(int32_t indexCount);
    virtual void FreeIndexArray(IIndexArray* array);
    // The buffer-object kind answers the byte offset (offset + first) x 2,
    // the memory kind the address.
    virtual intptr_t GetIndexPointer(IIndexArray* array, int32_t first) = 0;
    virtual int32_t GetSize() { return size; }
    virtual int32_t GetUsage() { return usage; }
    virtual void Bind() = 0;

    const BufferFreeList& freeList() const { return freeList_; }

protected:
    virtual const char* kindName() const = 0;
    virtual bool hasStorage() const = 0;

    int32_t size = 0;  // in indices
    int32_t usage = 0;
    int32_t lockCount = 0;
    BufferFreeList freeList_;
};

class IVertexBufferVBO : public IVertexBuffer {
public:
    ~IVertexBufferVBO() override;
    bool Init(int32_t sizeInBytes, int32_t usage, const void* data) override;
    void Fini() override;
    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool Update(const void* data, int32_t byteOffset, int32_t byteCount) override;
    void Bind() override;
    uint32_t GetName() const { return name_; }

protected:
    const char* kindName() const override { return "IVertexBufferVBO"; }
    intptr_t dataBase() const override { return 0; }
    bool hasStorage() const override { return name_ != 0; }

private:
    friend struct VboAccess;

    uint32_t name_ = 0;
    void* mapped_ = nullptr;
};

class IVertexBufferDEFAULT : public IVertexBuffer {
public:
    ~IVertexBufferDEFAULT() override;
    bool Init(int32_t sizeInBytes, int32_t usage, const void* data) override;
    void Fini() override;
    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool Update(const void* data, int32_t byteOffset, int32_t byteCount) override;
    void Bind() override {}

protected:
    const char* kindName() const override { return "IVertexBufferDEFAULT"; }
    intptr_t dataBase() const override { return reinterpret_cast<intptr_t>(block_.get()); }
    bool hasStorage() const override { return block_ != nullptr; }

private:
    std::unique_ptr<uint8_t[]> block_;
};

class IIndexBufferVBO : public IIndexBuffer {
public:
    ~IIndexBufferVBO() override;
    bool Init(int32_t indexCount, int32_t usage, const void* data) override;
    void Fini() override;
    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool Update(const void* data, int32_t firstIndex, int32_t indexCount) override;
    intptr_t GetIndexPointer(IIndexArray* array, int32_t first) override;
    void Bind() override;
    uint32_t GetName() const { return name_; }

protected:
    const char* kindName() const override { return "IIndexBufferVBO"; }
    bool hasStorage() const override { return name_ != 0; }

private:
    friend struct VboAccess;

    uint32_t name_ = 0;
    void* mapped_ = nullptr;
};

class IIndexBufferDEFAULT : public IIndexBuffer {
public:
    ~IIndexBufferDEFAULT() override;
    bool Init(int32_t indexCount, int32_t usage, const void* data) override;
    void Fini() override;
    void* Lock(int32_t mode) override;
    void Unlock() override;
    bool Update(const void* data, int32_t firstIndex, int32_t indexCount) override;
    intptr_t GetIndexPointer(IIndexArray* array, int32_t first) override;
    void Bind() override {}

protected:
    const char* kindName() const override { return "IIndexBufferDEFAULT"; }
    bool hasStorage() const override { return block_ != nullptr; }

private:
    std::unique_ptr<uint16_t[]> block_;
};

// Deletes every buffer object released more than 0.1 s ago (EndScene), or
// every released one (device Close). One of each per kind.
void FlushDeletedVertexBuffers();
void FlushDeletedIndexBuffers();
void DeleteAllReleasedVertexBuffers();
void DeleteAllReleasedIndexBuffers();
// Buffer objects waiting for deletion (tests).
size_t PendingDeletedVertexBuffers();
size_t PendingDeletedIndexBuffers();
// Binds no buffer object to the target, when buffer objects exist.
void UnbindVertexBufferTarget();
void UnbindIndexBufferTarget();
// The buffer objects the binding cache holds as bound (0: none).
uint32_t BoundVertexBufferObject();
uint32_t BoundIndexBufferObject();

}  // namespace vexel::glrender
