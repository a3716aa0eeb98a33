/*
 * Wraps Direct3D 9 vertex and index buffers so that they follow the life of the device, and turns
 * the arrays chosen for a draw into bound streams with a matching vertex declaration. An array's
 * pool kind decides which device event creates its buffer; the managers own the arrays and pass
 * the events on. For a draw, SetStreamSource notes arrays in slots, BindStreams sends the slots
 * picked by a mask to the device, and GetDeclaration supplies the layout for a mask. BindStreams
 * and BeginAlloc must number streams in the same order, or attributes would be read from the wrong
 * buffer.
 */
#include "glrender/d3d9/D3D9Buffers.h"

#include <algorithm>
#include <cstring>

#include "glrender/d3d9/ID3D9Device.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

using namespace platform;

namespace {

constexpr uint32_t kDynamicUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;

uint32_t usageOf(int32_t kind) { return kind == POOLKIND_DEFAULT ? kDynamicUsage : 0; }
uint32_t poolOf(int32_t kind) {
    return kind == POOLKIND_DEFAULT ? D3DPOOL_DEFAULT : kind == POOLKIND_SYSTEMMEM ? D3DPOOL_SYSTEMMEM : D3DPOOL_MANAGED;
}
const char* truth(bool value) { return value ? "true" : "false"; }

// The stream slot of an attribute value, or -1.
int32_t slotOf(uint32_t value) {
    // Bits 0x1 and 0x20 are two forms of the position and share slot 0, so setting one replaces
    // the other.
    switch (value) {
        case 0x1:
        case 0x20: return 0;
        case 0x2: return 1;
        case 0x4: return 2;
        case 0x8: return 3;
        case 0x10: return 4;
        default: break;
    }
    // Each texture coordinate set owns a two-bit field, counted down from the top bits. 0x80000000
    // lies in field 0 and gives slot 6, 0x20000000 lies in field 1 and gives slot 7; a value with
    // bits in two fields matches none and ends as -1.
    for (int32_t j = 0; j < 8; ++j) {
        const uint32_t field = 3u << (30 - 2 * j);
        if ((value & field) != 0 && (value & ~field) == 0) return 6 + j;
    }
    return -1;
}

// The way back from slot to attribute bits, so it must stay in step with slotOf. Slot 5 is not a
// result of slotOf, and the zero masks of slots 14 and 15 keep them from ever being bound.
constexpr uint32_t kSlotMasks[16] = {0x21,       0x2,        0x4,        0x8,        0x10,       0x10,
                                     0xC0000000, 0x30000000, 0x0C000000, 0x03000000, 0x00C00000, 0x00300000,
                                     0x000C0000, 0x00030000, 0,          0};

}  // namespace

// Default-pool buffers are created dynamic and write-only, so a read-only lock becomes a plain one
// there. Discard needs a dynamic buffer, hence mode 3 maps to 0 for the other pools.
uint32_t D3D9LockFlags(int32_t mode, int32_t poolKind) {
    if (poolKind == POOLKIND_DEFAULT) {
        if (mode == 3) return D3DLOCK_DISCARD;
        if (mode == 4) return D3DLOCK_NOOVERWRITE;
        return 0;
    }
    if (mode == 0) return D3DLOCK_READONLY;
    if (mode == 4) return D3DLOCK_NOOVERWRITE;
    return 0;
}

// ---------------------------------------------------------------- vertex arrays

ID3D9VertexArray::ID3D9VertexArray(int32_t kind, int32_t count, uint32_t mask, ID3D9Device* owner)
    : IVertexArray(mask, 0, std::max(count, 0) * VertexStride(mask), nullptr), device(owner), poolKind(kind) {
    // All three events are run, but create() ignores those of another pool kind, so at most one
    // buffer is made. A failure is only logged: the array then exists with a null buffer9, and
    // Lock returns null.
    OnAlloc();
    OnCreate();
    OnReset();
}

ID3D9VertexArray::~ID3D9VertexArray() {
    OnFree();
    OnDestroy();
    OnLost();
}

// Clearing the pointer makes a second release harmless; the destructor relies on this when it runs
// three events in a row.
void ID3D9VertexArray::release() {
    if (buffer9) buffer9->Release();
    buffer9 = nullptr;
}

// The kind is that of the calling event, and an array of another kind reports success untouched.
// The new pointer overwrites buffer9 without a release, so the old buffer must be gone before the
// event comes again.
int32_t ID3D9VertexArray::create(int32_t kind, const char* where) {
    if (poolKind != kind) return 0;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    // With no device the result is D3DERR_INVALIDCALL, so the missing device is logged like any
    // other failed creation.
    const HRESULT hr = dev ? dev->CreateVertexBuffer(uint32_t(size), usageOf(kind), 0, poolOf(kind), &buffer9, nullptr)
                           : D3DERR_INVALIDCALL;
    if (hr < 0) {
        if (kind == POOLKIND_SYSTEMMEM) {
            kernel::logInfo("[ID3D9VertexArray::OnAlloc] VB creating failed.\n");
        } else {
            kernel::logInfo("[ID3D9VertexArray::%s] VB creating failed.Count=%d,VertexSize=%d,hr=0x%08X,IsLost=%s\n",
                            where, vertexCount, stride, uint32_t(hr), truth(lost));
        }
    }
    return hr;
}

// Managed buffers survive a device reset and are made once per device, while default-pool buffers
// have to be made again after each reset.
int32_t ID3D9VertexArray::OnCreate() { return create(POOLKIND_MANAGED, "OnCreate"); }
int32_t ID3D9VertexArray::OnReset() { return create(POOLKIND_DEFAULT, "OnReset"); }
int32_t ID3D9VertexArray::OnAlloc() { return create(POOLKIND_SYSTEMMEM, "OnAlloc"); }

// Direct3D refuses to reset while default-pool resources exist, so the buffer goes here. The lost
// flag stays set after OnReset has made a new, empty buffer; ClearLost takes it back.
void ID3D9VertexArray::OnLost() {
    if (poolKind != POOLKIND_DEFAULT) return;
    lost = true;
    release();
}
void ID3D9VertexArray::OnDestroy() { release(); }
void ID3D9VertexArray::OnFree() { release(); }

void* ID3D9VertexArray::Lock(int32_t mode) {
    if (!buffer9) {
        kernel::logInfo("D3DVertexBuffer is NULL,m_bLost = %s \n", truth(lost));
        return nullptr;
    }
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer. A pointer handed out here stays valid until
    // Unlock.
    if (buffer9->Lock(0, 0, &data, D3D9LockFlags(mode, poolKind)) < 0) return nullptr;
    return data;
}

void ID3D9VertexArray::Unlock() {
    if (buffer9) buffer9->Unlock();
}

// Copies from the start of the buffer. Cut data still counts as success, and the lost flag is left
// for the caller to clear.
bool ID3D9VertexArray::UpdateData(const void* source, int32_t length) {
    if (!buffer9) {
        kernel::logInfo("D3DVertexBuffer is NULL,m_bLost = %s \n", truth(lost));
        return false;
    }
    // The buffer holds `size` bytes: more is cut with a warning.
    if (length > size) {
        kernel::logInfo("[ID3D9VertexArray::UpdateData] **Warning: Data exceeds bounds of the vertex array and will "
                        "be truncated.\n");
        length = size;
    }
    // A negative length would turn into a huge size_t in the memcpy below.
    if (!source || length < 0) return false;
    void* data = nullptr;
    // Discard lets the driver hand out fresh memory instead of waiting for draws that still read
    // the old contents. If that lock fails, a plain one is tried before giving up.
    if (buffer9->Lock(0, 0, &data, poolKind == POOLKIND_DEFAULT ? D3DLOCK_DISCARD : 0) < 0 &&
        buffer9->Lock(0, 0, &data, 0) < 0) {
        return false;
    }
    std::memcpy(data, source, size_t(length));
    buffer9->Unlock();
    return true;
}

// ---------------------------------------------------------------- index arrays

ID3D9IndexArray::ID3D9IndexArray(int32_t kind, int32_t indices, ID3D9Device* owner, bool use32Bit)
    : IIndexArray(0, std::max(indices, 0) * (use32Bit ? 4 : 2), nullptr), device(owner), use32(use32Bit),
      poolKind(kind), count(std::max(indices, 0)) {
    // As with vertex arrays, just the event that fits the pool kind creates a buffer. The size in
    // bytes follows from the index width: 100 indices take 200 bytes with 16 bits and 400 with 32.
    OnCreate();
    OnReset();
    OnAlloc();
}

ID3D9IndexArray::~ID3D9IndexArray() {
    // Each of these events releases only its own pool kind, so all three are needed to cover every
    // array.
    OnLost();
    OnDestroy();
    OnFree();
}

void ID3D9IndexArray::release() {
    if (buffer9) buffer9->Release();
    buffer9 = nullptr;
}

int32_t ID3D9IndexArray::create(int32_t kind, const char* message) {
    if (poolKind != kind) return 0;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    const HRESULT hr = dev ? dev->CreateIndexBuffer(uint32_t(size), usageOf(kind), use32 ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                                    poolOf(kind), &buffer9, nullptr)
                           : D3DERR_INVALIDCALL;
    if (hr < 0) kernel::logInfo("%s", message);
    return hr;
}

int32_t ID3D9IndexArray::OnCreate() { return create(POOLKIND_MANAGED, "[ID3D9IndexArray::OnCreate] IB creating failed.\n"); }
int32_t ID3D9IndexArray::OnReset() { return create(POOLKIND_DEFAULT, "[ID3D9IndexArray::OnReset] IB creating failed.\n"); }
int32_t ID3D9IndexArray::OnAlloc() { return create(POOLKIND_SYSTEMMEM, "[ID3D9IndexArray::OnAlloc] IB creating failed.\n"); }

// Besides lost, refill is raised, which NeedsRefill reports; both stay up until ClearLost, since
// the buffer made by OnReset has no contents.
void ID3D9IndexArray::OnLost() {
    if (poolKind != POOLKIND_DEFAULT) return;
    lost = true;
    refill = true;
    release();
}
void ID3D9IndexArray::OnDestroy() {
    if (poolKind == POOLKIND_MANAGED) release();
}
void ID3D9IndexArray::OnFree() {
    if (poolKind == POOLKIND_SYSTEMMEM) release();
}

void* ID3D9IndexArray::Lock(int32_t mode) {
    void* data = nullptr;
    if (!buffer9 || buffer9->Lock(0, 0, &data, D3D9LockFlags(mode, poolKind)) < 0) return nullptr;
    return data;
}

void ID3D9IndexArray::Unlock() {
    if (buffer9) buffer9->Unlock();
}

bool ID3D9IndexArray::UpdateData(const void* source, int32_t length) {
    // Unlike the vertex version, a bad source or length is turned down before the size check, so
    // it gives no truncation warning.
    if (!buffer9 || !source || length < 0) return false;
    if (length > size) {
        kernel::logInfo("[ID3D9IndexArray::UpdateData] **Warning: Data exceeds bounds of the index array and will be "
                        "truncated.\n");
        length = size;
    }
    void* data = nullptr;
    if (buffer9->Lock(0, 0, &data, 0) < 0) return false;
    std::memcpy(data, source, size_t(length));
    buffer9->Unlock();
    return true;
}

// The buffer is passed on as it is, so after OnLost a null goes to SetIndices until OnReset
// succeeds.
bool ID3D9IndexArray::Bind() {
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    return dev && dev->SetIndices(buffer9) >= 0;
}

// ---------------------------------------------------------------- vertex-buffer manager

ID3D9VBManager::ID3D9VBManager(ID3D9Device* owner) : device(owner) {}

// The arrays are deleted directly, without clearing their stream slots, because the slots end
// together with the manager.
ID3D9VBManager::~ID3D9VBManager() {
    releaseDeclarations();
    for (ID3D9VertexArray* array : arrays) delete array;
    arrays.clear();
}

void ID3D9VBManager::releaseDeclarations() {
    for (auto& [mask, declaration] : declarations) {
        if (declaration) declaration->Release();
    }
    declarations.clear();
}

// The manager owns the result, which must go back through FreeVertexArray and not be deleted by
// the caller. It is not null even if the Direct3D buffer could not be made.
IVertexArray* ID3D9VBManager::AllocVertexArray(uint32_t mask, int32_t poolKind, int32_t count) {
    auto* array = new ID3D9VertexArray(poolKind, count, mask, device);
    arrays.insert(array);
    return array;
}

void ID3D9VBManager::FreeVertexArray(IVertexArray* array) {
    if (!array) {
        kernel::logInfo("[d3d9VBManager::FreeVertexArray] Warning: Attempt to free a NULL array.\n");
        return;
    }
    auto* d3dArray = dynamic_cast<ID3D9VertexArray*>(array);
    // Erasing from the set doubles as the ownership test: an array of another manager erases
    // nothing and is left alone.
    if (!d3dArray || !arrays.erase(d3dArray)) return;
    // An interleaved array can sit in several slots, so the search goes through all of them; a
    // slot left behind would dangle at the next BindStreams.
    for (ID3D9VertexArray*& slot : streams) {
        if (slot == d3dArray) slot = nullptr;
    }
    delete d3dArray;
}

// FreeVertexArray erases from the set, so the first element is fetched anew each round instead of
// keeping an iterator.
void ID3D9VBManager::FreeAllArrays() {
    while (!arrays.empty()) FreeVertexArray(*arrays.begin());
}

// Only notes the array; the device hears of it in BindStreams. A null array empties the slot.
void ID3D9VBManager::SetStreamSource(ID3D9VertexArray* array, uint32_t value) {
    const int32_t slot = slotOf(value);
    if (slot < 0) {
        kernel::logInfo("[ID3D9VBManager::SetStreamSource] Illegal vertex attribute 0x%08X\n", value);
        return;
    }
    streams[slot] = array;
}

// Streams are numbered without gaps in slot order. For mask 0x80000003, slots 0, 1 and 6 become
// streams 0, 1 and 2, as BeginAlloc numbers position, normal and first texture coordinate. Each
// attribute of the mask needs an array, since an empty slot would move the later ones down.
bool ID3D9VBManager::BindStreams(uint32_t mask) {
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (!dev) return false;
    bool all = true;
    uint32_t stream = 0;
    for (uint32_t slot = 0; slot < 16; ++slot) {
        ID3D9VertexArray* array = streams[slot];
        if (!array || !(kSlotMasks[slot] & mask)) continue;
        // An interleaved array gives each of its attributes a stream of its
        // own, starting at the attribute's place in the vertex.
        const int32_t offset = VertexStreamOffset(array->GetFormat(), kSlotMasks[slot] & array->GetFormat() & ~0x20u);
        // Bit 0x20 was masked out above, so for an array of that format no attribute bit is left
        // in slot 0; any offset not above 0 is bound as 0.
        const BoundStream wanted{array->GetD3DBuffer(), uint32_t(offset > 0 ? offset : 0), uint32_t(array->GetStride())};
        BoundStream& last = bound[stream];
        if (wanted.buffer && last.buffer == wanted.buffer && last.offset == wanted.offset &&
            last.stride == wanted.stride) {
            ++stream;
            continue;
        }
        if (dev->SetStreamSource(stream, wanted.buffer, wanted.offset, wanted.stride) < 0) {
            all = false;
            // The entry is forgotten on failure so that the next draw sends this stream again
            // instead of taking it as bound.
            last = BoundStream{};
        } else {
            last = wanted;
        }
        ++stream;
    }
    return all;
}

// Leaves the bound record alone: the device still holds those streams, and setting the same arrays
// again costs no call.
void ID3D9VBManager::ClearStreams() { std::fill(std::begin(streams), std::end(streams), nullptr); }

void ID3D9VBManager::BeginAlloc(uint32_t mask, D3DVERTEXELEMENT9* elements, uint32_t& outCount) {
    // The bits in left are crossed off as they are handled; what remains at the end has no
    // element.
    uint32_t n = 0, stream = 0, left = mask;
    auto add = [&](uint16_t s, uint16_t offset, uint8_t type, uint8_t usage, uint8_t index) {
        elements[n++] = {s, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
    };
    if (mask & 0x1) {
        add(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        stream = 1;
    } else if (mask & 0x20) {
        // The skinned position is one 28-byte vertex part in stream 0: position at 0, three
        // weights at 12, four byte indices at 24. If 0x1 is set as well, the plain position wins.
        add(0, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        add(0, 12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, 0);
        add(0, 24, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0);
        stream = 1;
    }
    left &= ~0x21u;
    // Offsets are 0 from here on because BindStreams already starts each stream at the attribute's
    // place in the vertex.
    if (mask & 0x2) add(uint16_t(stream++), 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    if (mask & 0x4) add(uint16_t(stream++), 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (mask & 0x8) add(uint16_t(stream++), 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    left &= ~0xEu;
    for (uint32_t j = 0; j < 8; ++j) {
        // The field value is the number of floats: 0x80000000 has 2 in field 0 and gives a FLOAT2
        // for set 0, 0x10000000 has 1 in field 1 and gives a FLOAT1 for set 1.
        const uint32_t field = (mask >> (30 - 2 * j)) & 3u;
        if (field == 0) continue;
        const uint8_t type = field == 3 ? D3DDECLTYPE_FLOAT3 : field == 2 ? D3DDECLTYPE_FLOAT2 : D3DDECLTYPE_FLOAT1;
        add(uint16_t(stream++), 0, type, D3DDECLUSAGE_TEXCOORD, uint8_t(j));
        left &= ~(3u << (30 - 2 * j));
    }
    if (left) kernel::logInfo("ID3D9VBManager::BeginAlloc, unsupported Attribute:0x%08X, Stream:%d\n", mask, stream);
    elements[n] = D3DDECL_END();
    outCount = n;
}

// The cache keeps the reference, so callers must not release the result, and it is good only until
// OnDestroy.
IDirect3DVertexDeclaration9* ID3D9VBManager::GetDeclaration(uint32_t mask) {
    const auto found = declarations.find(mask);
    if (found != declarations.end()) return found->second;
    IDirect3DDevice9* dev = device ? device->GetD3DDevice() : nullptr;
    if (!dev) return nullptr;
    // The largest case is 3 position elements, 3 for normal and colours and 8 texture sets, 14 in
    // all, plus the end marker.
    D3DVERTEXELEMENT9 elements[16];
    uint32_t count = 0;
    BeginAlloc(mask, elements, count);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // A declaration the device refuses is not cached: the next call tries
    // again.
    if (dev->CreateVertexDeclaration(elements, &declaration) < 0 || !declaration) return nullptr;
    declarations[mask] = declaration;
    return declaration;
}

void ID3D9VBManager::OnLost() {
    forgetBoundStreams();
    for (ID3D9VertexArray* a : arrays) a->OnLost();
}
// Declarations survive a reset but not the device, so they are dropped here and not in OnLost;
// GetDeclaration builds them again on demand.
void ID3D9VBManager::OnDestroy() {
    forgetBoundStreams();
    releaseDeclarations();
    for (ID3D9VertexArray* a : arrays) a->OnDestroy();
}
void ID3D9VBManager::OnFree() {
    for (ID3D9VertexArray* a : arrays) a->OnFree();
}
int32_t ID3D9VBManager::OnReset() {
    forgetBoundStreams();
    for (ID3D9VertexArray* a : arrays) a->OnReset();
    return 0;
}
int32_t ID3D9VBManager::OnCreate() {
    for (ID3D9VertexArray* a : arrays) a->OnCreate();
    return 0;
}

// ---------------------------------------------------------------- index-buffer manager

ID3D9IBManager::~ID3D9IBManager() { FreeAllArrays(); }

IIndexArray* ID3D9IBManager::AllocIndexArray(int32_t poolKind, int32_t count) {
    // Arrays from this manager hold 16-bit indices, so they can address vertices 0 to 65535.
    auto* array = new ID3D9IndexArray(poolKind, count, device, false);
    arrays.push_back(array);
    return array;
}

void ID3D9IBManager::FreeIndexArray(IIndexArray* array) {
    if (!array) {
        kernel::logInfo("[d3d9IBManager::FreeIndexArray] Warning: Attempt to free a NULL array.\n");
        return;
    }
    // Finding the pointer in the list proves its type, which makes the static_cast below valid; an
    // unknown array is ignored.
    const auto found = std::find(arrays.begin(), arrays.end(), array);
    if (found == arrays.end()) return;
    arrays.erase(found);
    delete static_cast<ID3D9IndexArray*>(array);
}

// Taking from the back means the erase in FreeIndexArray has no later elements to move.
void ID3D9IBManager::FreeAllArrays() {
    while (!arrays.empty()) FreeIndexArray(arrays.back());
}

void ID3D9IBManager::OnLost() {
    for (ID3D9IndexArray* a : arrays) a->OnLost();
}
void ID3D9IBManager::OnDestroy() {
    for (ID3D9IndexArray* a : arrays) a->OnDestroy();
}
void ID3D9IBManager::OnFree() {
    for (ID3D9IndexArray* a : arrays) a->OnFree();
}
int32_t ID3D9IBManager::OnReset() {
    for (ID3D9IndexArray* a : arrays) a->OnReset();
    return 0;
}
int32_t ID3D9IBManager::OnCreate() {
    for (ID3D9IndexArray* a : arrays) a->OnCreate();
    return 0;
}

}  // namespace vexel::glrender
