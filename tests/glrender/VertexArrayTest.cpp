// Vertex and index arrays: the stream-mask layout, the free list, arrays in
// memory blocks and in buffer objects on Mesa, shadow arrays, nested locks,
// truncated updates and the deferred deletion of buffer objects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/ArrayManager.h"
#include "glrender/device/RenderGL.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Time.h"

using namespace vexel::glrender;

namespace {

TEST(VertexFormat, StridesAndOffsets) {
    const uint32_t uvw1 = TexCoordMask(1, 3);
    struct Case {
        uint32_t format;
        int32_t stride;
        uint32_t stream;
        int32_t offset;
    };
    const Case cases[] = {
        {0x80000005u, 24, TexCoordMask(0, 2), 16},                           // POSITION | COLOR0 | UV0
        {0x80000005u, 24, kStreamColor0, 12},                                //
        {0x80000005u, 24, TexCoordMask(0, 1), 16},                           // any value of the field selects the layer
        {kStreamPosition | kStreamNormal | kStreamFogCoord | uvw1, 44, uvw1, 32},  // the fog slot is 8 bytes
        {kStreamPosition | kStreamNormal | kStreamFogCoord | uvw1, 44, kStreamFogCoord, 24},
        {kStreamPosition, 12, kStreamNormal, -1},                            // absent stream
        {kStreamNormal | kStreamColor1, 16, kStreamNormal, 0},               // NORMAL without POSITION
        {kStreamNormal | kStreamColor1, 16, kStreamColor1, 12},
        {kStreamPosition | kStreamNormal, 24, kStreamPosition | kStreamNormal, -1},  // not a single stream
        // The skinned block counts in the stride and lies after the layers.
        {kStreamPosition | kStreamSkinned | TexCoordMask(0, 2), 48, kStreamSkinned, 20},
        {TexCoordMask(7, 2) | TexCoordMask(0, 1), 12, TexCoordMask(7, 2), 4},
        {0, 0, kStreamPosition, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " stream " << c.stream);
        EXPECT_EQ(VertexStride(c.format), c.stride);
        EXPECT_EQ(VertexStreamOffset(c.format, c.stream), c.offset);
    }
}

std::vector<std::pair<int32_t, int32_t>> regionsOf(const BufferFreeList& list) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const auto& r : list.regions()) out.emplace_back(r.offset, r.length);
    return out;
}

TEST(BufferFreeList, FirstFitCutsOnlyWithMoreThan63Spare) {
    BufferFreeList list;
    list.reset(200);
    auto a = list.allocate(40);
    EXPECT_EQ(a.offset, 0);
    EXPECT_EQ(a.length, 40);
    EXPECT_EQ(regionsOf(list), (std::vector<std::pair<int32_t, int32_t>>{{40, 160}}));

    BufferFreeList small;
    small.reset(60);
    auto whole = small.allocate(30);  // 30 left over would be under 64: the whole region goes
    EXPECT_EQ(whole.offset, 0);
    EXPECT_EQ(whole.length, 60);
    EXPECT_TRUE(small.regions().empty());
    EXPECT_EQ(small.allocate(1).length, 0);

    // Exactly 64 spare still cuts; 63 does not.
    BufferFreeList edge;
    edge.reset(100);
    EXPECT_EQ(edge.allocate(36).length, 36);
    EXPECT_EQ(edge.allocate(1).length, 64);
}

TEST(BufferFreeList, ReleaseKeepsOrderAndMergesBothSides) {
    BufferFreeList list;
    list.reset(1000);
    auto a = list.allocate(100);
    auto b = list.allocate(100);
    auto c = list.allocate(100);
    EXPECT_EQ(regionsOf(list), (std::vector<std::pair<int32_t, int32_t>>{{300, 700}}));
    list.release(a.offset, a.length);
    EXPECT_EQ(regionsOf(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 100}, {300, 700}}));
    list.release(c.offset, c.length);  // touches the tail
    EXPECT_EQ(regionsOf(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 100}, {200, 800}}));
    list.release(b.offset, b.length);  // fills the gap: all three become one
    EXPECT_EQ(regionsOf(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 1000}}));
}

// Without buffer objects the managers use memory. The extension table is
// process-wide: emptied here, so that tests run before these in the same
// process (with a context) cannot hand them buffer objects.
class MemoryArrays : public ::testing::Test {
protected:
    void SetUp() override { LoadGLExtensions(""); }
};

TEST_F(MemoryArrays, ShadowChainsKeepTheBufferUntilTheLastArray) {
    IVBManagerDEFAULT manager;
    IVertexArray* source = manager.AllocVertexArray(0x80000005u, 0, 10);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetStride(), 24);
    EXPECT_EQ(source->GetVertexCount(), 10);
    EXPECT_EQ(source->GetSize(), 240);

    // Another layout of the same stride views the same bytes.
    IVertexArray* shadow = manager.AllocShadowVertexArray(kStreamPosition | TexCoordMask(0, 3), source);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(manager.AllocShadowVertexArray(kStreamPosition, source), nullptr);  // stride 12
    EXPECT_EQ(manager.AllocShadowVertexArray(kStreamPosition, nullptr), nullptr);
    EXPECT_EQ(source->GetShadowNext(), shadow);
    EXPECT_EQ(shadow->GetShadowPrev(), source);
    EXPECT_EQ(shadow->GetBuffer(), source->GetBuffer());
    EXPECT_EQ(shadow->GetDataPointer(kStreamPosition), source->GetDataPointer(kStreamPosition));

    // A second shadow goes directly after the source.
    IVertexArray* second = manager.AllocShadowVertexArray(0x80000005u, source);
    EXPECT_EQ(source->GetShadowNext(), second);
    EXPECT_EQ(second->GetShadowNext(), shadow);
    EXPECT_EQ(shadow->GetShadowPrev(), second);

    float* vertices = static_cast<float*>(source->Lock(1));
    ASSERT_NE(vertices, nullptr);
    vertices[0] = 7.5f;
    source->Unlock();

    IVertexBuffer* buffer = source->GetBuffer();
    manager.FreeVertexArray(source);  // the chain keeps the region
    EXPECT_EQ(second->GetShadowPrev(), nullptr);
    EXPECT_TRUE(buffer->freeList().regions().empty());
    EXPECT_EQ(*static_cast<float*>(reinterpret_cast<void*>(shadow->GetDataPointer(kStreamPosition))), 7.5f);
    manager.FreeVertexArray(second);
    EXPECT_EQ(manager.GetArrayCount(), 1u);
    manager.FreeVertexArray(shadow);  // the last one: the buffer goes too (ASan sees a leak otherwise)
    EXPECT_EQ(manager.GetArrayCount(), 0u);

    ferro::test::RenderLogCapture log;
    manager.FreeVertexArray(nullptr);
    EXPECT_EQ(log.count("[IVBManager::FreeVertexArray] Warning: Attempt to free a NULL array.\n"), 1);
}

TEST_F(MemoryArrays, UpdatesAreCutToTheArrayAndChecked) {
    IVBManagerDEFAULT vertices;
    IIBManagerDEFAULT indices;
    IVertexArray* positions = vertices.AllocVertexArray(kStreamPosition, 2, 2);  // 24 bytes
    IIndexArray* list = indices.AllocIndexArray(2, 3);
    ASSERT_NE(positions, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetIndexCount(), 3);

    std::vector<uint8_t> source(40);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i + 1);
    ferro::test::RenderLogCapture log;
    EXPECT_TRUE(positions->UpdateData(source.data(), 40));
    EXPECT_EQ(log.count("[IVertexArray::UpdateData] **Warning: Data exceeds bounds of the vertex array and will be "
                        "truncated.\n"),
              1);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(positions->GetDataOffset(0));
    EXPECT_EQ(std::memcmp(bytes, source.data(), 24), 0);

    const uint16_t six[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_TRUE(list->UpdateData(six, 12));
    EXPECT_EQ(log.count("[IIndexArray::UpdateData] **Warning: Data exceeds bounds of the index array and will be "
                        "truncated.\n"),
              1);
    const uint16_t* stored = reinterpret_cast<const uint16_t*>(list->GetBuffer()->GetIndexPointer(list, 0));
    EXPECT_EQ(stored[0], 1);
    EXPECT_EQ(stored[2], 3);
    EXPECT_EQ(list->GetBuffer()->GetIndexPointer(list, 2), reinterpret_cast<intptr_t>(stored + 2));

    // A locked memory buffer refuses updates until its last unlock.
    ASSERT_NE(positions->Lock(0), nullptr);
    ASSERT_NE(positions->Lock(0), nullptr);
    positions->Unlock();
    EXPECT_FALSE(positions->UpdateData(source.data(), 4));
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::Update] Buffer is locked.\n"), 1);
    positions->Unlock();
    EXPECT_TRUE(positions->UpdateData(source.data(), 4));
    positions->Unlock();
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::Unlock] Buffer not locked.\n"), 1);

    EXPECT_EQ(positions->GetBuffer()->GetVertexArrayDataPointer(nullptr, kStreamPosition), 0);
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::GetVertexArrayDataPointer] Invalid arguments: 0x00000000, 1\n"), 1);
    indices.FreeIndexArray(nullptr);
    EXPECT_EQ(log.count("[IIBManager::FreeIndexArray]Warning: Attempt to free a NULL array.\n"), 1);
}

TEST_F(MemoryArrays, BufferChecksTheirArguments) {
    ferro::test::RenderLogCapture log;
    IVertexBufferDEFAULT memory;
    EXPECT_EQ(memory.AllocVertexArray(kStreamPosition, 12), nullptr);
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::AllocVertexArray] Buffer not initialized.\n"), 1);
    EXPECT_FALSE(memory.Init(0, 0, nullptr));
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::Init] invalid arguments: 0, 0, 0x0\n"), 1);
    ASSERT_TRUE(memory.Init(100, 2, nullptr));
    EXPECT_FALSE(memory.Update(nullptr, 90, 20));
    EXPECT_EQ(log.count("[IVertexBufferDEFAULT::Update] Update region overflow.\n"), 1);
    // A region the list cannot grant in full yields no array.
    EXPECT_EQ(memory.AllocVertexArray(kStreamPosition, 120), nullptr);
    IVertexArray* all = memory.AllocVertexArray(0, 100);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->GetVertexCount(), 100);  // a raw array counts bytes
    memory.FreeVertexArray(all);
    delete all;
    EXPECT_EQ(regionsOf(memory.freeList()), (std::vector<std::pair<int32_t, int32_t>>{{0, 100}}));
}

// Buffer objects need a context: a headless display on Mesa.
class BufferObjects : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        render.reset(dynamic_cast<l3RenderGL*>(factory.createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(16, 16, 32, 24, 8, 0, "arrays", false, nullptr));
        ASSERT_TRUE(glHasExtension(GLExt::ARB_vertex_buffer_object));
    }
    void TearDown() override {
        DeleteAllReleasedVertexBuffers();
        DeleteAllReleasedIndexBuffers();
        l3Kernel_SetTimeSourceForTesting(nullptr);
        render.reset();
        RenderTest::TearDown();
    }
    vexel::utils::AutoRef<l3RenderGL> render;
};

TEST_F(BufferObjects, DataRoundTripsAndNestedLocksMapOnce) {
    IVBManagerVBO manager;
    IVertexArray* array = manager.AllocVertexArray(kStreamPosition | kStreamColor0, 1, 4);
    ASSERT_NE(array, nullptr);
    auto* buffer = dynamic_cast<IVertexBufferVBO*>(array->GetBuffer());
    ASSERT_NE(buffer, nullptr);
    EXPECT_NE(buffer->GetName(), 0u);
    EXPECT_EQ(BoundVertexBufferObject(), buffer->GetName());
    // Offsets into the buffer object, not addresses.
    EXPECT_EQ(array->GetDataPointer(kStreamColor0), 12);
    EXPECT_EQ(array->GetDataPointer(kStreamNormal), -1);

    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA0 + i);
    ASSERT_TRUE(array->UpdateData(bytes.data(), 64));

    uint8_t* first = static_cast<uint8_t*>(array->Lock(2));
    uint8_t* second = static_cast<uint8_t*>(array->Lock(0));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);  // the nested lock maps nothing new
    EXPECT_EQ(std::memcmp(first, bytes.data(), 64), 0);
    first[0] = 0x11;
    array->Unlock();
    ferro::test::RenderLogCapture log;
    EXPECT_FALSE(array->UpdateData(bytes.data(), 4));  // still mapped
    EXPECT_EQ(log.count("[IVertexBufferVBO::Update] Buffer is locked.\n"), 1);
    array->Unlock();
    const uint8_t* again = static_cast<const uint8_t*>(array->Lock(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again[0], 0x11);
    EXPECT_EQ(again[1], bytes[1]);
    array->Unlock();

    void* whole = buffer->Lock(1);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(buffer->Lock(5), whole);  // a mapped buffer only counts, whatever the mode
    buffer->Unlock();
    buffer->Unlock();
    EXPECT_EQ(buffer->Lock(5), nullptr);
    EXPECT_EQ(log.count("[IVertexBufferVBO::Lock] invalid arguments: 5.\n"), 1);
    EXPECT_EQ(log.count("Unlock buffer failed"), 0);

    IIBManagerVBO indices;
    IIndexArray* list = indices.AllocIndexArray(0, 6);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetBuffer()->GetIndexPointer(list, 2), 4);  // a byte offset
    const uint16_t six[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(list->UpdateData(six, 12));
    const uint16_t* mapped = static_cast<const uint16_t*>(list->Lock(0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, six, 12), 0);
    list->Unlock();
}

// Buffer object names are numbers of one context: a name the closed device
// left waiting would be deleted by the next device's first frame, where it
// names one of that device's live buffers.
TEST_F(BufferObjects, ClosingTheDeviceDeletesTheBuffersItsArraysReleased) {
    IRenderDevice* device = render->GetDevice().get();
    ASSERT_NE(device, nullptr);
    ASSERT_NE(device->AllocVertexArray(kStreamPosition, 4, 0), nullptr);
    ASSERT_NE(device->AllocIndexArray(6, 0), nullptr);
    render->CloseDisplay();
    EXPECT_EQ(PendingDeletedVertexBuffers(), 0u);
    EXPECT_EQ(PendingDeletedIndexBuffers(), 0u);
}

uint64_t g_fakeNow = 0;
uint64_t fakeClock() { return g_fakeNow; }

TEST_F(BufferObjects, ReleasedBufferObjectsWaitATenthOfASecond) {
    l3Kernel_SetTimeSourceForTesting(&fakeClock);
    DeleteAllReleasedVertexBuffers();
    DeleteAllReleasedIndexBuffers();
    // Across the wrap of the 32-bit clock as well as far from it.
    for (uint64_t start : {uint64_t(5000), uint64_t(0xFFFFFFC0u)}) {
        SCOPED_TRACE(start);
        g_fakeNow = start;
        IVBManagerVBO vertices;
        IIBManagerVBO indices;
        IVertexArray* array = vertices.AllocVertexArray(kStreamPosition, 0, 3);
        IIndexArray* list = indices.AllocIndexArray(0, 3);
        ASSERT_NE(array, nullptr);
        ASSERT_NE(list, nullptr);
        const uint32_t name = dynamic_cast<IVertexBufferVBO*>(array->GetBuffer())->GetName();
        vertices.FreeVertexArray(array);
        indices.FreeIndexArray(list);
        EXPECT_NE(BoundVertexBufferObject(), name);  // the cache forgot it
        EXPECT_EQ(PendingDeletedVertexBuffers(), 1u);
        EXPECT_EQ(PendingDeletedIndexBuffers(), 1u);

        g_fakeNow = start + 100;  // not older than 0.1 s yet
        FlushDeletedVertexBuffers();
        FlushDeletedIndexBuffers();
        EXPECT_EQ(PendingDeletedVertexBuffers(), 1u);
        EXPECT_EQ(PendingDeletedIndexBuffers(), 1u);
        g_fakeNow = start + 101;
        FlushDeletedVertexBuffers();
        FlushDeletedIndexBuffers();
        EXPECT_EQ(PendingDeletedVertexBuffers(), 0u);
        EXPECT_EQ(PendingDeletedIndexBuffers(), 0u);
    }
}

TEST_F(BufferObjects, ManagersChooseTheKindByUsage) {
    IVBManagerDEFAULT vertices;
    IVertexArray* object = vertices.AllocVertexArray(kStreamPosition, 1, 2);
    IVertexArray* memory = vertices.AllocVertexArray(kStreamPosition, 2, 2);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(dynamic_cast<IVertexBufferVBO*>(object->GetBuffer()), nullptr);
    EXPECT_NE(dynamic_cast<IVertexBufferDEFAULT*>(memory->GetBuffer()), nullptr);

    ferro::test::RenderLogCapture log;
    IVBManagerVBO always;
    EXPECT_EQ(always.AllocVertexArray(kStreamPosition, 2, 2), nullptr);  // buffer objects take usage 0 or 1 only
    EXPECT_EQ(log.count("[IVertexBufferVBO::Init] invalid arguments: 24, 2, 0x0\n"), 1);
    EXPECT_EQ(log.count("[IVBManagerVBO::AllocVertexArray] Couldn't init vertex buffer.\n"), 1);
    vertices.FreeAll();
    EXPECT_EQ(vertices.GetArrayCount(), 0u);
    EXPECT_EQ(BoundVertexBufferObject(), 0u);
}

}  // namespace
