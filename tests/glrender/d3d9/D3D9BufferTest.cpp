// Direct3D 9 vertex and index arrays and their managers on a real layer
// device: declarations per attribute mask, dense stream numbering, lock
// flags per pool, and the lost/reset cycle of dynamic arrays.
#include "D3D9ResourceSupport.h"
#include "glrender/d3d9/D3D9Buffers.h"

using namespace vexel::glrender;
using namespace platform;
using ferro::test::D3D9ResourceTest;

// Mode 3 discards only in pool 1 and gives no flag in pool 0. Mode 4 keeps its flag in both of
// those pools, and mode 0 is read-only except in pool 1.
TEST(D3D9Buffers, LockFlagsByPool) {
    struct Case {
        int32_t mode, pool;
        uint32_t flags;
    };
    const Case cases[] = {{0, 1, 0},
                          {3, 1, D3DLOCK_DISCARD},
                          {4, 1, D3DLOCK_NOOVERWRITE},
                          {2, 1, 0},
                          {0, 0, D3DLOCK_READONLY},
                          {3, 0, 0},
                          {4, 0, D3DLOCK_NOOVERWRITE},
                          {0, 2, D3DLOCK_READONLY},
                          {1, 2, 0}};
    for (const Case& c : cases) EXPECT_EQ(D3D9LockFlags(c.mode, c.pool), c.flags) << c.mode << "/" << c.pool;
}

TEST_F(D3D9ResourceTest, DeclarationsStreamsAndUnsupportedBits) {
    ID3D9VBManager vb(device.get());
    // The texture-coordinate field holds the component count in its top two bits: 1 << 30 is
    // 0x40000000, so this layer becomes a FLOAT1, where 0x80000000 would ask for two floats.
    const uint32_t mask = 0x1 | 0x4 | 0x40000000;
    D3DVERTEXELEMENT9 elements[16];
    uint32_t count = 0;
    vb.BeginAlloc(mask, elements, count);
    // The count leaves out the end marker: three attributes give 3, and elements[3] is the
    // terminator with stream 0xFF, so the array passed in needs room for one more element than the
    // count.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(elements[0].Stream, 0);
    EXPECT_EQ(elements[0].Type, D3DDECLTYPE_FLOAT3);
    EXPECT_EQ(elements[0].Usage, D3DDECLUSAGE_POSITION);
    EXPECT_EQ(elements[1].Stream, 1);
    EXPECT_EQ(elements[1].Type, D3DDECLTYPE_D3DCOLOR);
    EXPECT_EQ(elements[2].Stream, 2);
    EXPECT_EQ(elements[2].Type, D3DDECLTYPE_FLOAT1);
    EXPECT_EQ(elements[2].Usage, D3DDECLUSAGE_TEXCOORD);
    EXPECT_EQ(elements[3].Stream, 0xFF);
    EXPECT_EQ(elements[3].Type, D3DDECLTYPE_UNUSED);

    // The skinned block: three elements in stream 0.
    vb.BeginAlloc(0x20 | 0x2, elements, count);
    // Three elements of the block plus one for 0x2. The block takes up a single stream number, so
    // the next attribute lands in stream 1, not 3.
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(elements[1].Offset, 12);
    EXPECT_EQ(elements[2].Type, D3DDECLTYPE_UBYTE4);
    EXPECT_EQ(elements[3].Stream, 1);

    vb.BeginAlloc(0x1 | 0x10, elements, count);
    // The unknown bit 0x10 is logged with the whole mask and dropped; the position element is
    // still produced.
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(log.count("ID3D9VBManager::BeginAlloc, unsupported Attribute:0x00000011, Stream:1"), 1);

    // Cached per mask.
    IDirect3DVertexDeclaration9* first = vb.GetDeclaration(mask);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(vb.GetDeclaration(mask), first);
    // Only GetDeclaration fills the cache: the masks passed to BeginAlloc above added nothing.
    EXPECT_EQ(vb.GetDeclarationCount(), 1u);

    // Streams: slots 0, 2 and 6 become streams 0, 1 and 2.
    auto* position = dynamic_cast<ID3D9VertexArray*>(vb.AllocVertexArray(0x1, 0, 4));
    auto* colour = dynamic_cast<ID3D9VertexArray*>(vb.AllocVertexArray(0x4, 0, 4));
    auto* uv = dynamic_cast<ID3D9VertexArray*>(vb.AllocVertexArray(0x40000000, 0, 4));
    ASSERT_TRUE(position && colour && uv);
    vb.SetStreamSource(position, 0x1);
    vb.SetStreamSource(colour, 0x4);
    vb.SetStreamSource(uv, 0x40000000);
    // 0x3 has two bits set and so names no single slot. The call is refused and slot 6 keeps its
    // array.
    vb.SetStreamSource(uv, 0x3);
    EXPECT_EQ(log.count("[ID3D9VBManager::SetStreamSource] Illegal vertex attribute 0x00000003"), 1);
    EXPECT_EQ(vb.GetStream(6), uv);
    EXPECT_TRUE(vb.BindStreams(mask));
    vb.ClearStreams();
    EXPECT_EQ(vb.GetStream(0), nullptr);
    vb.FreeVertexArray(nullptr);
    EXPECT_EQ(log.count("[d3d9VBManager::FreeVertexArray] Warning: Attempt to free a NULL array."), 1);
    // Freed after ClearStreams, so no slot still points at the array.
    vb.FreeVertexArray(position);
}

// The test calls the managers' device hooks itself, in the order lost, reset, destroy, create.
// Direct3D 9 demands that default-pool resources are released before a device reset, while managed
// ones may stay.
TEST_F(D3D9ResourceTest, DynamicArraysComeBackEmptyAfterALostDeviceAndManagedOnesSurvive) {
    ID3D9VBManager vb(device.get());
    ID3D9IBManager ib(device.get());
    IVertexArray* dynamic = vb.AllocVertexArray(0x1, 1, 4);
    IVertexArray* managed = vb.AllocVertexArray(0x1, 0, 4);
    // Usage comes before the count here: (1, 6) is six indices of usage 1. Both are integers, so
    // swapped arguments would still compile.
    IIndexArray* dynamicIndices = ib.AllocIndexArray(1, 6);
    IIndexArray* managedIndices = ib.AllocIndexArray(0, 6);
    // Four positions of three floats fill the 48 bytes exactly, so these updates raise no
    // truncation warning. No value is zero, which lets a zero read back later prove a new buffer.
    const float data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (IVertexArray* a : {dynamic, managed}) ASSERT_TRUE(a->UpdateData(data, sizeof data));
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    for (IIndexArray* a : {dynamicIndices, managedIndices}) ASSERT_TRUE(a->UpdateData(indices, sizeof indices));
    EXPECT_EQ(managedIndices->GetIndexCount(), 6);

    vb.OnLost();
    ib.OnLost();
    EXPECT_TRUE(dynamic->IsLost());
    EXPECT_FALSE(managed->IsLost());
    EXPECT_TRUE(dynamicIndices->NeedsRefill());
    EXPECT_EQ(dynamic->Lock(3), nullptr);
    // Counted before the next calls on lost arrays, so the single message belongs to this lock.
    EXPECT_EQ(log.count("D3DVertexBuffer is NULL,m_bLost = true"), 1);
    EXPECT_FALSE(dynamic->UpdateData(data, sizeof data));
    EXPECT_EQ(dynamicIndices->Lock(0), nullptr);

    vb.OnReset();
    ib.OnReset();
    // New, empty buffers; the owner refills and clears the flag.
    auto* v = static_cast<float*>(dynamic->Lock(3));
    ASSERT_NE(v, nullptr);
    // The 1.0 written before the loss is gone: the reset makes a buffer but does not restore its
    // contents.
    EXPECT_EQ(v[0], 0.0f);
    dynamic->Unlock();
    dynamic->ClearLost();
    EXPECT_FALSE(dynamic->IsLost());
    v = static_cast<float*>(managed->Lock(0));
    ASSERT_NE(v, nullptr);
    // The last float written, still there after lost and reset.
    EXPECT_EQ(v[11], 12.0f);
    managed->Unlock();

    // Destroy and create: managed arrays get new, empty buffers.
    vb.OnDestroy();
    ib.OnDestroy();
    // Unlike OnLost, OnDestroy takes the buffer from managed arrays too. The array objects stay,
    // so the same pointers work again after OnCreate.
    EXPECT_EQ(managed->Lock(0), nullptr);
    vb.OnCreate();
    ib.OnCreate();
    v = static_cast<float*>(managed->Lock(0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[11], 0.0f);
    managed->Unlock();
    auto* idx = static_cast<uint16_t*>(managedIndices->Lock(2));
    ASSERT_NE(idx, nullptr);
    managedIndices->Unlock();
    EXPECT_TRUE(dynamic_cast<ID3D9IndexArray*>(managedIndices)->Bind());

    // More data than the array holds is cut with the warning.
    float many[24] = {};
    // 96 bytes offered to a 48-byte array: the update still reports success, so only the log tells
    // the caller that half was dropped.
    EXPECT_TRUE(managed->UpdateData(many, sizeof many));
    EXPECT_EQ(log.count("Data exceeds bounds"), 1);
    ib.FreeIndexArray(nullptr);
    EXPECT_EQ(log.count("[d3d9IBManager::FreeIndexArray] Warning: Attempt to free a NULL array."), 1);
}
