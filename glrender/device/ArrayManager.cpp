/*
 * Makes and frees vertex and index arrays together with the buffer objects or plain memory behind
 * them. Allocation picks a buffer class by usage, initialises the buffer, lets it hand out an
 * array and only then gives up the local ownership and records the array. Freeing runs the other
 * way, and the recorded set decides whether a pointer may be freed at all. Vertex buffers can
 * serve several arrays and go by a count, while an index buffer goes with its one array.
 */
#include "glrender/device/ArrayManager.h"

#include <memory>

#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

bool bufferObjectsAvailable() { return glHasExtension(GLExt::ARB_vertex_buffer_object); }

}  // namespace

// ---------------------------------------------------------------- vertex arrays

IVBManager::~IVBManager() { FreeAll(); }

// Usage 2 is kept out of buffer objects even where the extension exists.
bool IVBManager::usesBufferObject(int32_t usage) const { return usage != 2 && bufferObjectsAvailable(); }

IVertexArray* IVBManager::AllocVertexArray(uint32_t format, int32_t usage, int32_t count) {
    const int32_t stride = VertexStride(format);
    // A stride of 0 counts as one byte per element. The product is 64-bit so that an oversized
    // request is refused instead of wrapping: 32 bytes times 100,000,000 is 3,200,000,000, above
    // INT32_MAX.
    const int64_t bytes = int64_t(stride > 0 ? stride : 1) * count;
    if (count <= 0 || bytes > INT32_MAX) {
        kernel::logInfo("[%s::AllocVertexArray] Couldn't init vertex buffer.\n", kindName());
        return nullptr;
    }
    std::unique_ptr<IVertexBuffer> buffer;
    if (usesBufferObject(usage))
        buffer = std::make_unique<IVertexBufferVBO>();
    else
        buffer = std::make_unique<IVertexBufferDEFAULT>();
    if (!buffer->Init(int32_t(bytes), usage, nullptr)) {
        kernel::logInfo("[%s::AllocVertexArray] Couldn't init vertex buffer.\n", kindName());
        return nullptr;
    }
    IVertexArray* array = buffer->AllocVertexArray(format, int32_t(bytes));
    // The unique_ptr still owns the buffer here, so a failed array takes its buffer with it.
    if (array == nullptr) return nullptr;
    buffer.release();  // the array's buffer now lives as long as its arrays
    arrays_.insert(array);
    return array;
}

IVertexArray* IVBManager::AllocShadowVertexArray(uint32_t format, IVertexArray* source) {
    if (source == nullptr || source->GetBuffer() == nullptr || VertexStride(format) != source->GetStride())
        return nullptr;
    auto* shadow = new IVertexArray(format, source->GetOffset(), source->GetSize(), source->GetBuffer());
    // The shadow goes directly behind its source: a chain A, C becomes A, shadow, C, with both
    // neighbours' links updated.
    IVertexArray* oldNext = source->GetShadowNext();
    shadow->SetShadowPrev(source);
    shadow->SetShadowNext(oldNext);
    if (oldNext != nullptr) oldNext->SetShadowPrev(shadow);
    source->SetShadowNext(shadow);
    // FreeVertexArray counts this down again; without it, freeing one of the two arrays could
    // delete the buffer under the other.
    ++source->GetBuffer()->arrayCount;
    arrays_.insert(shadow);
    return shadow;
}

void IVBManager::FreeVertexArray(IVertexArray* array) {
    if (array == nullptr) {
        kernel::logInfo("[IVBManager::FreeVertexArray] Warning: Attempt to free a NULL array.\n");
        return;
    }
    // Only arrays of this manager: anything else would be a double free.
    if (arrays_.erase(array) == 0) return;
    // Read before the array is deleted, because the count below still needs the buffer.
    IVertexBuffer* buffer = array->GetBuffer();
    if (buffer != nullptr) buffer->FreeVertexArray(array);
    delete array;
    if (buffer != nullptr && --buffer->arrayCount <= 0) delete buffer;
}

void IVBManager::FreeAll() {
    while (!arrays_.empty()) FreeVertexArray(*arrays_.begin());
    UnbindVertexBufferTarget();
}

// ---------------------------------------------------------------- index arrays

IIBManager::~IIBManager() { FreeAll(); }

bool IIBManager::usesBufferObject(int32_t usage) const { return usage != 2 && bufferObjectsAvailable(); }

IIndexArray* IIBManager::AllocIndexArray(int32_t usage, int32_t count) {
    std::unique_ptr<IIndexBuffer> buffer;
    if (usesBufferObject(usage))
        buffer = std::make_unique<IIndexBufferVBO>();
    else
        buffer = std::make_unique<IIndexBufferDEFAULT>();
    if (!buffer->Init(count, usage, nullptr)) {
        kernel::logInfo("[IIBManager::AllocIndexArray] Couldn't init index buffer.\n");
        return nullptr;
    }
    IIndexArray* array = buffer->AllocIndexArray(count);
    if (array == nullptr) return nullptr;
    buffer.release();  // destroyed with its array
    arrays_.insert(array);
    return array;
}

void IIBManager::FreeIndexArray(IIndexArray* array) {
    if (array == nullptr) {
        kernel::logInfo("[IIBManager::FreeIndexArray]Warning: Attempt to free a NULL array.\n");
        return;
    }
    if (arrays_.erase(array) == 0) return;
    IIndexBuffer* buffer = array->GetBuffer();
    if (buffer != nullptr) buffer->FreeIndexArray(array);
    delete array;
    // Index arrays have no shadows, so no count is needed before the buffer goes.
    delete buffer;
}

void IIBManager::FreeAll() {
    while (!arrays_.empty()) FreeIndexArray(*arrays_.begin());
    UnbindIndexBufferTarget();
}

}  // namespace vexel::glrender
