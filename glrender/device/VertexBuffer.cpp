/*
 * Keeps vertex and index data either in an OpenGL buffer object or in a heap block, and hands out
 * pieces of it as arrays. Init obtains the storage and resets the free list to one region; the
 * Alloc methods take regions from that list and the Free methods put them back. The buffer-object
 * classes pass their state to shared helpers for binding, locking and teardown. For each GL target
 * a global record holds the name last bound and the names waiting for deletion: Fini queues a name
 * there, and a later flush deletes it. A locked buffer refuses Init and Update.
 */
#include "glrender/device/VertexBuffer.h"

#include <GL/gl.h>

#include <cstring>
#include <map>

#include "glrender/device/VertexArray.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace vexel::glrender {

namespace {

constexpr GLenum kArrayBuffer = 0x8892;         // GL_ARRAY_BUFFER_ARB
constexpr GLenum kElementArrayBuffer = 0x8893;  // GL_ELEMENT_ARRAY_BUFFER_ARB
constexpr GLenum kStaticDraw = 0x88E4;
constexpr GLenum kDynamicDraw = 0x88E8;
// Indexed directly by the lock mode, so the order of the entries matters; lockVbo checks the range
// before it indexes.
constexpr GLenum kAccess[3] = {0x88B8 /* READ_ONLY */, 0x88B9 /* WRITE_ONLY */, 0x88BA /* READ_WRITE */};

// The buffer-object entry points of the extension table. Each is looked up
// again once the table is reloaded (a new context); a bind happens for every
// stream of every draw, so a lookup by name per call would cost more than
// the bind.
struct Vbo {
    using Bind = void (*)(GLenum, GLuint);
    using Gen = void (*)(GLsizei, GLuint*);
    using Delete = void (*)(GLsizei, const GLuint*);
    using Data = void (*)(GLenum, intptr_t, const void*, GLenum);
    using SubData = void (*)(GLenum, intptr_t, intptr_t, const void*);
    using Map = void* (*)(GLenum, GLenum);
    using Unmap = GLboolean (*)(GLenum);
    static void bind(GLenum target, GLuint name) {
        // The static lives inside the lambda, so the lookup object is built on the first call and
        // reused afterwards. Without the entry point the call does nothing.
        if (auto f = [] { static GLProc<Bind> cached("glBindBufferARB"); return cached.get(); }()) f(target, name);
    }
    static GLuint gen() {
        // Stays 0 when the entry point is missing; both Init methods that call this treat 0 as
        // failure.
        GLuint name = 0;
        if (auto f = [] { static GLProc<Gen> cached("glGenBuffersARB"); return cached.get(); }()) f(1, &name);
        return name;
    }
    static void erase(GLuint name) {
        if (auto f = [] { static GLProc<Delete> cached("glDeleteBuffersARB"); return cached.get(); }()) f(1, &name);
    }
    static void data(GLenum target, intptr_t bytes, const void* source, GLenum hint) {
        if (auto f = [] { static GLProc<Data> cached("glBufferDataARB"); return cached.get(); }()) f(target, bytes, source, hint);
    }
    static void subData(GLenum target, intptr_t offset, intptr_t bytes, const void* source) {
        if (auto f = [] { static GLProc<SubData> cached("glBufferSubDataARB"); return cached.get(); }()) f(target, offset, bytes, source);
    }
    static void* map(GLenum target, GLenum access) {
        auto f = [] { static GLProc<Map> cached("glMapBufferARB"); return cached.get(); }();
        // A missing entry point looks the same as a failed map, so lockVbo needs only one null
        // check.
        return f ? f(target, access) : nullptr;
    }
    static bool unmap(GLenum target) {
        auto f = [] { static GLProc<Unmap> cached("glUnmapBufferARB"); return cached.get(); }();
        return f && f(target) == GL_TRUE;
    }
};

// Binding cache and deferred deletion, one of each per target.
struct TargetState {
    GLenum target;
    const char* managerName;  // for the recording error
    // Has to match what the driver has bound on this target, because bindCached skips the driver
    // call on the strength of it. A bind made elsewhere without updating this field would leave
    // later draws on the wrong buffer.
    GLuint bound = 0;
    std::map<GLuint, uint32_t> released;  // name -> release time, kernel milliseconds
};
TargetState g_vertexTarget{kArrayBuffer, "IVBManager", 0, {}};
TargetState g_indexTarget{kElementArrayBuffer, "IIBManager", 0, {}};

void bindCached(TargetState& state, GLuint name) {
    // Draws that reuse the current buffer end here without a driver call.
    if (state.bound == name) return;
    Vbo::bind(state.target, name);
    state.bound = name;
}

void release(TargetState& state, GLuint name) {
    // Forgetting the name forces the next bind through to the driver. If it stayed here, a new
    // buffer that was given the same number after deletion would seem bound already and its bind
    // would be skipped.
    if (state.bound == name) state.bound = 0;
    try {
        // No GL deletion yet, only a time stamp. The driver cannot hand the name out again until
        // flush erases it, so the key stays unique.
        state.released[name] = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    } catch (const std::exception&) {
        kernel::logInfo("%s::dirtyVBO() error %d\n", state.managerName, int(name));
        // The map insertion can throw when memory runs out. The name is then deleted at once,
        // because with no entry in the list nothing would delete it later.
        Vbo::erase(name);
    }
}

// Older than 0.1 s, compared as unsigned differences of the 32-bit clock.
void flush(TargetState& state, bool all) {
    const uint32_t now = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    for (auto it = state.released.begin(); it != state.released.end();) {
        // The unsigned difference survives a wrap of the clock: released at 0xFFFFFFF0 and checked
        // at 0x00000050, it is 0x60, or 96 ms, so the name is kept. At exactly 100 ms it is kept
        // too, since the test is strict.
        if (all || now - it->second > 100) {
            Vbo::erase(it->first);
            // Erasing invalidates the current iterator, so the loop goes on from the one that
            // erase returns.
            it = state.released.erase(it);
        } else {
            ++it;
        }
    }
}

bool usageValid(int32_t usage) { return usage == 0 || usage == 1; }

// The buffer-object side that the vertex and index kinds share: one named
// buffer on its target, mapped once however deeply it is locked.
struct VboRef {
    const char* kind;  // class name for the log lines
    TargetState& target;
    // These three refer to the buffer's own members, so whatever the helpers assign is stored in
    // the buffer itself. A VboRef must not outlive the buffer it was made from.
    GLuint& name;
    void*& mapped;
    int32_t& lockCount;
};

void bindVbo(const VboRef& b) {
    if (b.name == 0) {
        kernel::logInfo("[%s::Bind] Buffer not initialized.\n", b.kind);
        return;
    }
    bindCached(b.target, b.name);
}

void* lockVbo(const VboRef& b, int32_t mode) {
    if (b.name == 0) {
        kernel::logInfo("[%s::Lock] Buffer not initialized.\n", b.kind);
        return nullptr;
    }
    // Mapping acts on whatever is bound to the target, so the bind comes first. It also runs for a
    // nested lock, which therefore leaves this buffer bound.
    bindCached(b.target, b.name);
    // A nested lock gets the pointer of the first one, and its mode is neither checked nor
    // applied. Locking read-only and then read-write still yields the read-only mapping.
    if (b.lockCount > 0) {
        ++b.lockCount;
        return b.mapped;
    }
    if (mode < 0 || mode > 2) {
        kernel::logInfo("[%s::Lock] invalid arguments: %d.\n", b.kind, int(mode));
        return nullptr;
    }
    b.mapped = Vbo::map(b.target.target, kAccess[mode]);
    // The count is still 0 here, so a failed map leaves the buffer unlocked and the caller must
    // not call Unlock for it.
    if (b.mapped == nullptr) return nullptr;
    b.lockCount = 1;
    return b.mapped;
}

void unlockVbo(const VboRef& b) {
    if (b.lockCount <= 0) {
        kernel::logInfo("[%s::Unlock] Buffer not locked.\n", b.kind);
        return;
    }
    // Another buffer may have been bound since the lock, and unmapping works on the bound one, so
    // this buffer is bound again first.
    bindVbo(b);
    // Only the outermost unlock unmaps. After two locks the count goes from 2 to 1 and returns
    // here, then from 1 to 0 and carries on.
    if (--b.lockCount > 0) return;
    b.mapped = nullptr;
    if (!Vbo::unmap(b.target.target))
        kernel::logInfo("[%s::Unlock] Unlock buffer failed. This is usually caused by a screen "
                        "resolution change or other window-system-dependent event which causes the video memory to "
                        "be discarded.\n",
                        b.kind);
}

void finiVbo(const VboRef& b) {
    if (b.lockCount > 0) {
        kernel::logInfo("[%s::Fini] Warning: destroy a locked buffer.\n", b.kind);
        // Always unmapped, however deep the locks were.
        b.lockCount = 1;
        // With the count forced to 1, this single call brings it to 0 and reaches the unmap.
        unlockVbo(b);
    }
    // Queues the name rather than deleting it. Clearing the name below makes a second call
    // harmless, which matters because the destructors call Fini again after an explicit one.
    if (b.name != 0) release(b.target, b.name);
    b.name = 0;
    b.lockCount = 0;
    b.mapped = nullptr;
}

// The checks before a sub-data upload of count units at first (units of
// the buffer's size); false with the log line of the first that fails.
bool updateAllowed(const VboRef& b, int32_t first, int32_t count, int32_t size) {
    // The sum is taken in 64 bits, since two large int32_t values could overflow and slip under
    // the size. With size 100, first 60 and count 40 pass, while first 61 and count 40 fail.
    if (first < 0 || count < 0 || int64_t(first) + count > size) {
        kernel::logInfo("[%s::Update] Update region overflow.\n", b.kind);
        return false;
    }
    if (b.name == 0) {
        kernel::logInfo("[%s::Update] Buffer not initialized.\n", b.kind);
        return false;
    }
    // GL rejects a sub-data upload to a buffer that is mapped.
    if (b.lockCount > 0) {
        kernel::logInfo("[%s::Update] Buffer is locked.\n", b.kind);
        return false;
    }
    return true;
}

// Keeps the low 32 bits of a pointer, because the log formats print it with %X, which takes an
// unsigned int.
unsigned lowBits(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// The buffer-object state of either kind, for the shared helpers above.
struct VboAccess {
    // The buffer classes name VboAccess as a friend, so it has to stay outside the unnamed
    // namespace; inside, it would be a different type without access to the private members.
    static VboRef of(IVertexBufferVBO& b) { return {"IVertexBufferVBO", g_vertexTarget, b.name_, b.mapped_, b.lockCount}; }
    static VboRef of(IIndexBufferVBO& b) { return {"IIndexBufferVBO", g_indexTarget, b.name_, b.mapped_, b.lockCount}; }
};

void UnbindVertexBufferTarget() {
    if (!glHasExtension(GLExt::ARB_vertex_buffer_object)) return;
    // Calls the driver directly instead of going through bindCached, so the target is cleared even
    // if the cached name already reads 0.
    Vbo::bind(kArrayBuffer, 0);
    g_vertexTarget.bound = 0;
}
void UnbindIndexBufferTarget() {
    if (!glHasExtension(GLExt::ARB_vertex_buffer_object)) return;
    Vbo::bind(kElementArrayBuffer, 0);
    g_indexTarget.bound = 0;
}
void FlushDeletedVertexBuffers() { flush(g_vertexTarget, false); }
void FlushDeletedIndexBuffers() { flush(g_indexTarget, false); }
void DeleteAllReleasedVertexBuffers() { flush(g_vertexTarget, true); }
void DeleteAllReleasedIndexBuffers() { flush(g_indexTarget, true); }
size_t PendingDeletedVertexBuffers() { return g_vertexTarget.released.size(); }
size_t PendingDeletedIndexBuffers() { return g_indexTarget.released.size(); }
uint32_t BoundVertexBufferObject() { return g_vertexTarget.bound; }
uint32_t BoundIndexBufferObject() { return g_indexTarget.bound; }

// ---------------------------------------------------------------- free list

void BufferFreeList::reset(int32_t total) {
    regions_.clear();
    // A total of zero or less leaves the list empty, and every allocation then fails until the
    // next reset.
    if (total > 0) regions_.push_back({0, total});
}

BufferFreeList::Region BufferFreeList::allocate(int32_t length) {
    if (length <= 0) return {};
    for (size_t i = 0; i < regions_.size(); ++i) {
        Region& r = regions_[i];
        if (r.length < length) continue;
        // Cutting only when at least 64 units remain avoids tiny leftovers. From a region of 200,
        // a request for 100 gets exactly 100 and leaves 100; from a region of 150, the spare 50 is
        // too small and all 150 are granted.
        if (r.length - length > 63) {
            // Copied before the region is changed, because r refers to the list entry itself.
            const Region granted{r.offset, length};
            r.offset += length;
            r.length -= length;
            return granted;
        }
        // Has to be a copy: the erase below shifts the entries, and r would no longer refer to
        // this region.
        const Region granted = r;
        regions_.erase(regions_.begin() + std::ptrdiff_t(i));
        return granted;
    }
    return {};
}

void BufferFreeList::release(int32_t offset, int32_t length) {
    if (length <= 0) return;
    size_t at = 0;
    while (at < regions_.size() && regions_[at].offset < offset) ++at;
    // The list must stay sorted by offset, since merging looks only at the direct neighbours. The
    // region must not overlap one that is already free; nothing here checks that.
    regions_.insert(regions_.begin() + std::ptrdiff_t(at), Region{offset, length});
    // Merge with the following region, then with the preceding one.
    if (at + 1 < regions_.size() && regions_[at].offset + regions_[at].length == regions_[at + 1].offset) {
        regions_[at].length += regions_[at + 1].length;
        regions_.erase(regions_.begin() + std::ptrdiff_t(at + 1));
    }
    // The entry at this index may have just grown by its follower, so one release can join three
    // regions. With {0,64} and {128,64} free, releasing {64,64} first makes {64,128} and then
    // {0,192}.
    if (at > 0 && regions_[at - 1].offset + regions_[at - 1].length == regions_[at].offset) {
        regions_[at - 1].length += regions_[at].length;
        regions_.erase(regions_.begin() + std::ptrdiff_t(at));
    }
}

// ---------------------------------------------------------------- vertex buffers

IVertexArray* IVertexBuffer::AllocVertexArray(uint32_t format, int32_t sizeInBytes) {
    if (!hasStorage()) {
        kernel::logInfo("[%s::AllocVertexArray] Buffer not initialized.\n", kindName());
        return nullptr;
    }
    const BufferFreeList::Region region = freeList_.allocate(sizeInBytes);
    // Requests of zero or fewer bytes end here as well, because allocate answers them with length
    // 0.
    if (region.length < sizeInBytes || region.length == 0) {
        if (region.length > 0) freeList_.release(region.offset, region.length);
        return nullptr;
    }
    ++arrayCount;
    // The array records the granted length, which can exceed the request by up to 63 bytes.
    // FreeVertexArray returns that recorded size, so the surplus goes back to the list too.
    return new IVertexArray(format, region.offset, region.length, this);
}

void IVertexBuffer::FreeVertexArray(IVertexArray* array) {
    if (array == nullptr) return;
    IVertexArray* prev = array->GetShadowPrev();
    IVertexArray* next = array->GetShadowNext();
    // Arrays linked as shadows share one region, so an array with a neighbour is only unlinked
    // from the chain. The region goes back to the free list when the last one left is freed.
    if (prev != nullptr || next != nullptr) {
        // The rest of the chain keeps the region.
        if (prev != nullptr) prev->SetShadowNext(next);
        if (next != nullptr) next->SetShadowPrev(prev);
        array->SetShadowPrev(nullptr);
        array->SetShadowNext(nullptr);
        return;
    }
    // Returns the region only; neither the array object nor arrayCount is touched here.
    freeList_.release(array->GetOffset(), array->GetSize());
}

intptr_t IVertexBuffer::GetVertexArrayDataPointer(IVertexArray* array, uint32_t streamBit) {
    if (array == nullptr) {
        kernel::logInfo("[%s::GetVertexArrayDataPointer] Invalid arguments: 0x%08X, %d\n", kindName(), 0u,
                        int(streamBit));
        return 0;
    }
    const int32_t offset = VertexStreamOffset(array->GetFormat(), streamBit);
    // Passes on a negative stream offset as -1, because 0 is a valid position in a buffer object.
    if (offset < 0) return -1;
    // For a buffer object the base is 0, so the result is a byte offset to use while that buffer
    // is bound. For the memory kind it is a real address, valid until the block is replaced or
    // freed.
    return dataBase() + array->GetOffset() + offset;
}

intptr_t IVertexBuffer::GetVertexArrayDataOffset(IVertexArray* array, int32_t byteOffset) {
    if (array == nullptr) {
        kernel::logInfo("[%s::GetVertexArrayDataOffset] Invalid arguments: 0x%08X, %d\n", kindName(), 0u,
                        int(byteOffset));
        return 0;
    }
    return dataBase() + array->GetOffset() + byteOffset;
}

// Fini is virtual, but inside a destructor the call resolves to this class's own version.
IVertexBufferVBO::~IVertexBufferVBO() { Fini(); }


bool IVertexBufferVBO::Init(int32_t sizeInBytes, int32_t newUsage, const void* data) {
    if (sizeInBytes <= 0 || !usageValid(newUsage)) {
        kernel::logInfo("[IVertexBufferVBO::Init] invalid arguments: %d, %d, 0x%X\n", int(sizeInBytes), int(newUsage),
                        lowBits(data));
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IVertexBufferVBO::Init] Buffer is locked.\n");
        return false;
    }
    // A repeated Init keeps the name and only replaces the storage behind it.
    if (name_ == 0) name_ = Vbo::gen();
    if (name_ == 0) return false;
    Bind();
    // With null data GL allocates the storage and leaves its contents undefined until an Update or
    // a Lock fills them.
    Vbo::data(kArrayBuffer, sizeInBytes, data, newUsage == 0 ? kStaticDraw : kDynamicDraw);
    size = sizeInBytes;
    usage = newUsage;
    // Forgets every region handed out before, so arrays allocated before a repeated Init no longer
    // have their space reserved.
    freeList_.reset(size);
    return true;
}

void IVertexBufferVBO::Fini() {
    finiVbo(VboAccess::of(*this));
    size = 0;
}

void* IVertexBufferVBO::Lock(int32_t mode) { return lockVbo(VboAccess::of(*this), mode); }

void IVertexBufferVBO::Unlock() { unlockVbo(VboAccess::of(*this)); }

bool IVertexBufferVBO::Update(const void* data, int32_t byteOffset, int32_t byteCount) {
    // Zero becomes the full size whatever the offset is, so it passes the range check only
    // together with offset 0.
    if (byteCount == 0) byteCount = size;
    if (!updateAllowed(VboAccess::of(*this), byteOffset, byteCount, size)) return false;
    Bind();
    Vbo::subData(kArrayBuffer, byteOffset, byteCount, data);
    return true;
}

void IVertexBufferVBO::Bind() { bindVbo(VboAccess::of(*this)); }

IVertexBufferDEFAULT::~IVertexBufferDEFAULT() { Fini(); }

bool IVertexBufferDEFAULT::Init(int32_t sizeInBytes, int32_t newUsage, const void* data) {
    if (sizeInBytes <= 0) {
        kernel::logInfo("[IVertexBufferDEFAULT::Init] invalid arguments: %d, %d, 0x%X\n", int(sizeInBytes),
                        int(newUsage), lowBits(data));
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IVertexBufferDEFAULT::Init] Buffer is locked.\n");
        return false;
    }
    // Contents are undefined until written, as with a buffer object.
    block_.reset(new uint8_t[size_t(sizeInBytes)]);
    // The old block has already been freed at this point, so data must not point into it.
    if (data != nullptr) std::memcpy(block_.get(), data, size_t(sizeInBytes));
    size = sizeInBytes;
    usage = newUsage;
    freeList_.reset(size);
    return true;
}

void IVertexBufferDEFAULT::Fini() {
    if (lockCount > 0) {
        kernel::logInfo("[IVertexBufferDEFAULT::Fini] Warning: destroy a locked buffer.\n");
        // Lowers the count by one at most; the assignment below clears any deeper locks.
        Unlock();
    }
    block_.reset();
    size = 0;
    lockCount = 0;
}

void* IVertexBufferDEFAULT::Lock(int32_t) {
    if (block_ == nullptr) {
        kernel::logInfo("[IVertexBufferDEFAULT::Lock] Buffer not initialized.\n");
        return nullptr;
    }
    // The block is always addressable, so the mode is ignored and a lock is just a count that
    // makes Init and Update refuse.
    ++lockCount;
    return block_.get();
}

void IVertexBufferDEFAULT::Unlock() {
    if (lockCount <= 0) {
        kernel::logInfo("[IVertexBufferDEFAULT::Unlock] Buffer not locked.\n");
        return;
    }
    --lockCount;
}

bool IVertexBufferDEFAULT::Update(const void* data, int32_t byteOffset, int32_t byteCount) {
    if (byteCount == 0) byteCount = size;
    if (byteOffset < 0 || byteCount < 0 || int64_t(byteOffset) + byteCount > size) {
        kernel::logInfo("[IVertexBufferDEFAULT::Update] Update region overflow.\n");
        return false;
    }
    if (block_ == nullptr) {
        kernel::logInfo("[IVertexBufferDEFAULT::Update] Buffer not initialized.\n");
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IVertexBufferDEFAULT::Update] Buffer is locked.\n");
        return false;
    }
    // Null data passes all the checks, copies nothing and still reports success.
    if (data != nullptr) std::memcpy(block_.get() + byteOffset, data, size_t(byteCount));
    return true;
}

// ---------------------------------------------------------------- index buffers

IIndexArray* IIndexBuffer::AllocIndexArray(int32_t indexCount) {
    if (!hasStorage()) {
        kernel::logInfo("[%s::AllocIndexArray] Buffer not initialized.\n", kindName());
        return nullptr;
    }
    const BufferFreeList::Region region = freeList_.allocate(indexCount);
    if (region.length < indexCount || region.length == 0) {
        if (region.length > 0) freeList_.release(region.offset, region.length);
        return nullptr;
    }
    // The free list counts indices, while the array takes its offset in indices and its size in
    // bytes, at two bytes per index. A region of 300 indices gives a size of 600.
    return new IIndexArray(region.offset, region.length * 2, this);
}

void IIndexBuffer::FreeIndexArray(IIndexArray* array) {
    // Given back in indices, the unit of the free list, and not in the bytes passed to the
    // constructor.
    if (array != nullptr) freeList_.release(array->GetOffset(), array->GetIndexCount());
}

IIndexBufferVBO::~IIndexBufferVBO() { Fini(); }


bool IIndexBufferVBO::Init(int32_t indexCount, int32_t newUsage, const void* data) {
    // The upper limit keeps the doubled byte size within int32_t, which AllocIndexArray relies on:
    // 1073741823 indices make 2147483646 bytes.
    if (indexCount <= 0 || indexCount > (INT32_MAX / 2) || !usageValid(newUsage)) {
        kernel::logInfo("[IIndexBufferVBO::Init] invalid arguments: %d, %d, 0x%X\n", int(indexCount), int(newUsage),
                        lowBits(data));
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IIndexBufferVBO::Init] Buffer is locked.\n");
        return false;
    }
    if (name_ == 0) name_ = Vbo::gen();
    if (name_ == 0) return false;
    Bind();
    // Widened before doubling, so the multiplication is done at pointer width.
    Vbo::data(kElementArrayBuffer, intptr_t(indexCount) * 2, data, newUsage == 0 ? kStaticDraw : kDynamicDraw);
    size = indexCount;
    usage = newUsage;
    freeList_.reset(size);
    return true;
}

void IIndexBufferVBO::Fini() {
    finiVbo(VboAccess::of(*this));
    size = 0;
}

void* IIndexBufferVBO::Lock(int32_t mode) { return lockVbo(VboAccess::of(*this), mode); }

void IIndexBufferVBO::Unlock() { unlockVbo(VboAccess::of(*this)); }

bool IIndexBufferVBO::Update(const void* data, int32_t firstIndex, int32_t indexCount) {
    if (indexCount == 0) indexCount = size;
    if (!updateAllowed(VboAccess::of(*this), firstIndex, indexCount, size)) return false;
    Bind();
    // The range was checked in indices; both values become bytes only here. First 10 and count 6
    // upload 12 bytes at offset 20.
    Vbo::subData(kElementArrayBuffer, intptr_t(firstIndex) * 2, intptr_t(indexCount) * 2, data);
    return true;
}

intptr_t IIndexBufferVBO::GetIndexPointer(IIndexArray* array, int32_t first) {
    // For an array at index 100 and first 6, the result is byte offset 212. A null array gives 0,
    // which is also the offset of the first index in the buffer.
    return array != nullptr ? (intptr_t(array->GetOffset()) + first) * 2 : 0;
}

void IIndexBufferVBO::Bind() { bindVbo(VboAccess::of(*this)); }

IIndexBufferDEFAULT::~IIndexBufferDEFAULT() { Fini(); }

bool IIndexBufferDEFAULT::Init(int32_t indexCount, int32_t newUsage, const void* data) {
    // Unlike the buffer-object kind, usage is not checked here but only stored for GetUsage.
    if (indexCount <= 0 || indexCount > (INT32_MAX / 2)) {
        kernel::logInfo("[IIndexBufferDEFAULT::Init] invalid arguments: %d, %d, 0x%X\n", int(indexCount),
                        int(newUsage), lowBits(data));
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IIndexBufferDEFAULT::Init] Buffer is locked.\n");
        return false;
    }
    block_.reset(new uint16_t[size_t(indexCount)]);
    if (data != nullptr) std::memcpy(block_.get(), data, size_t(indexCount) * 2);
    size = indexCount;
    usage = newUsage;
    freeList_.reset(size);
    return true;
}

void IIndexBufferDEFAULT::Fini() {
    if (lockCount > 0) {
        kernel::logInfo("[IIndexBufferDEFAULT::Fini] Warning: destroy a locked buffer.\n");
        Unlock();
    }
    block_.reset();
    size = 0;
    lockCount = 0;
}

void* IIndexBufferDEFAULT::Lock(int32_t) {
    if (block_ == nullptr) {
        kernel::logInfo("[IIndexBufferDEFAULT::Lock] Buffer not initialized.\n");
        return nullptr;
    }
    ++lockCount;
    return block_.get();
}

void IIndexBufferDEFAULT::Unlock() {
    if (lockCount <= 0) {
        kernel::logInfo("[IIndexBufferDEFAULT::Unlock] Buffer not locked.\n");
        return;
    }
    --lockCount;
}

bool IIndexBufferDEFAULT::Update(const void* data, int32_t firstIndex, int32_t indexCount) {
    // After Fini the size is 0, so a zero count passes the range check and is then turned away by
    // the missing block.
    if (indexCount == 0) indexCount = size;
    if (firstIndex < 0 || indexCount < 0 || int64_t(firstIndex) + indexCount > size) {
        kernel::logInfo("[IIndexBufferDEFAULT::Update] Update region overflow.\n");
        return false;
    }
    if (block_ == nullptr) {
        kernel::logInfo("[IIndexBufferDEFAULT::Update] Buffer not initialized.\n");
        return false;
    }
    if (lockCount > 0) {
        kernel::logInfo("[IIndexBufferDEFAULT::Update] Buffer is locked.\n");
        return false;
    }
    // The destination advances in 16-bit elements, so firstIndex is not doubled, while the length
    // passed to memcpy is in bytes.
    if (data != nullptr) std::memcpy(block_.get() + firstIndex, data, size_t(indexCount) * 2);
    return true;
}

intptr_t IIndexBufferDEFAULT::GetIndexPointer(IIndexArray* array, int32_t first) {
    if (array == nullptr || block_ == nullptr) return 0;
    // Pointer arithmetic on uint16_t does the scaling by two. The address goes stale once Init or
    // Fini replaces the block.
    return reinterpret_cast<intptr_t>(block_.get() + array->GetOffset() + first);
}

}  // namespace vexel::glrender
