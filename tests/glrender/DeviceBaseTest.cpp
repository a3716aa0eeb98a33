// The state the device base class holds: the light table and hardware
// slots, named key tables, the software cursor, and the layer's globals
// (capabilities queries, texture-load flags, resource names).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/VertexArray.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/objects/ScriptInterface.h"

using namespace vexel::glrender;
namespace math = vexel::math;

namespace {

// A window with a settable client size that records cursor requests.
class FakeWindow : public IRenderWindow {
public:
    bool Open(const char*, DisplayParams&, bool, const platform::HWND*) override { return true; }
    bool Reset(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    void Close() override {}
    bool PumpMessages() override { return false; }
    int32_t MainLoop() override { return 0; }
    void Quit(int32_t) override {}
    void SwapBuffers() override {}
    void GetCursorPos(int32_t& x, int32_t& y) override { x = y = 0; }
    void SetCursorPos(int32_t, int32_t) override {}
    bool IsMouseButtonDown(int32_t) override { return false; }
    bool IsKeyDown(int32_t) override { return false; }
    // Keeps every request in order as well as the resulting state, so a test can tell "never
    // asked" from "asked and ended up the same". cursorShown is inherited, not declared here.
    platform::LRESULT ShowCursor(bool show) override {
        cursorRequests.push_back(show);
        cursorShown = show;
        return 0;
    }
    platform::HWND GetHWND() override { return 0; }
    platform::LRESULT HandleMessage(uint32_t, platform::WPARAM, platform::LPARAM) override { return 0; }

    // Writes straight into the inherited params, with no message or Reset call. The device can
    // therefore notice a new size only when it next reads the window, which is the situation the
    // resize test sets up.
    void setSize(int32_t width, int32_t height) {
        params.width = width;
        params.height = height;
    }
    std::vector<bool> cursorRequests;
};

// A vertex array with no buffer behind it: the getters return fixed values and UpdateData alone
// keeps anything. The cursor quad written through it can then be examined as plain floats. The
// size of 48 bytes matches four vertices of three 4-byte floats.
class FakeVertexArray : public IVertexArray {
public:
    uint32_t GetFormat() override { return 0; }
    void SetFormat(uint32_t) override {}
    int32_t GetStride() override { return 0; }
    int32_t GetOffset() override { return 0; }
    int32_t GetSize() override { return 48; }
    int32_t GetVertexCount() override { return 4; }
    IVertexBuffer* GetBuffer() override { return nullptr; }
    IVertexArray* GetShadowPrev() override { return nullptr; }
    IVertexArray* GetShadowNext() override { return nullptr; }
    void SetShadowPrev(IVertexArray*) override {}
    void SetShadowNext(IVertexArray*) override {}
    intptr_t GetDataPointer(uint32_t) override { return -1; }
    intptr_t GetDataOffset(int32_t) override { return -1; }
    void* Lock(int32_t) override { return nullptr; }
    void Unlock() override {}
    // The length is in bytes, so 48 bytes become 12 floats and a remainder smaller than one float
    // is dropped. Each call replaces the earlier contents, and the updates counter is what reveals
    // whether the quad was rebuilt or left alone.
    bool UpdateData(const void* source, int32_t length) override {
        ++updates;
        std::vector<float> values(size_t(length) / sizeof(float));
        std::memcpy(values.data(), source, values.size() * sizeof(float));
        data = values;
        return true;
    }
    std::vector<float> data;
    int updates = 0;
};

// The OpenGL device with the slots the base calls replaced by recorders;
// it runs without a context (GL calls are no-ops then).
class RecordingDevice : public IGLDevice {
public:
    // Gets its slot from the base class's TakeLightSlot, where slots count from 1 and a value of 0
    // or less means none was given. The handle and slot are recorded even when that fails, so the
    // enabled list holds attempts rather than successes.
    bool EnableLight(int32_t handle) override {
        const int32_t slot = TakeLightSlot(handle);
        lastSlot = slot;
        enabled.push_back(handle);
        return slot > 0;
    }
    bool DisableLight(int32_t handle) override { return ReleaseLightSlot(handle) > 0; }
    // The matrix recorders log the request and do not forward it to IGLDevice, so a test sees the
    // exact order the base class asked for and no real matrix stack moves.
    void PushMatrix(int32_t kind) override { calls.push_back("push " + std::to_string(kind)); }
    void PopMatrix(int32_t kind) override { calls.push_back("pop " + std::to_string(kind)); }
    void LoadIdentity(int32_t kind) override { calls.push_back("identity " + std::to_string(kind)); }
    // A null matrix is still logged, but lastTransform then keeps the value of the previous call.
    void SetTransform(int32_t kind, const math::mat44* m) override {
        calls.push_back("transform " + std::to_string(kind));
        if (m) lastTransform = *m;
    }
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        calls.push_back("viewport " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
                        std::to_string(h));
    }
    // Unlike the other recorders this one also forwards to IGLDevice, because the cursor test asks
    // GetShader afterwards which shader was left in place.
    void SetShader(IShader* shader) override {
        calls.push_back("shader");
        IGLDevice::SetShader(shader);
    }
    // The array is named by comparing it with cursorPositions; whatever else arrives is logged as
    // texcoords. The log is therefore meaningful only for streams set while drawing the cursor.
    void SetStreamSource(IVertexArray* array, uint32_t mask) override {
        calls.push_back(std::string("streams ") + (array == cursorPositions ? "positions" : "texcoords") + " " +
                        std::to_string(mask));
    }
    void RenderStreams(int32_t type, int32_t count, void*) override {
        calls.push_back("render " + std::to_string(type) + " " + std::to_string(count));
    }

    // Puts a cursor in place as SetCursor would with the texture layer.
    void installCursor(IShader* shader, IVertexArray* positions, IVertexArray* texCoords, int32_t width,
                       int32_t height, int32_t hotspotX, int32_t hotspotY) {
        // The fields have to be filled before BuildCursorQuad, which works out the corners from
        // the size and hotspot and writes them through cursorPositions. Tests attach a window
        // first because the corners are also scaled by its client size.
        cursorShader = shader;
        cursorPositions = positions;
        cursorTexCoords = texCoords;
        cursorWidth = width;
        cursorHeight = height;
        cursorHotspotX = hotspotX;
        cursorHotspotY = hotspotY;
        BuildCursorQuad();
        // Set directly rather than by asking the window, so cursorRequests is still empty when the
        // test body starts checking it.
        cursorShown = true;
    }
    int32_t capacity() const { return lightCapacity; }

    std::vector<std::string> calls;
    std::vector<int32_t> enabled;
    int32_t lastSlot = 0;
    math::mat44 lastTransform;
};

// Supplies each test with a fresh RecordingDevice. The window is optional and is attached by the
// tests that need a client size.
class DeviceBaseTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // The factory creates objects by class name, so both fakes are registered with their own
        // create and delete functions before the first createObject call.
        factory.registerClass("RecordingDevice", [] { return static_cast<vexel::kernel::l3Object*>(new RecordingDevice); },
                              [](vexel::kernel::l3Object* o) { delete o; },
                              vexel::kernel::l3Object_ScriptInterface::instance());
        factory.registerClass("FakeWindow", [] { return static_cast<vexel::kernel::l3Object*>(new FakeWindow); },
                              [](vexel::kernel::l3Object* o) { delete o; },
                              vexel::kernel::l3Object_ScriptInterface::instance());
        device.reset(dynamic_cast<RecordingDevice*>(factory.createObject("RecordingDevice")));
        // A fatal failure in SetUp makes the test framework skip the test body, so the bodies may
        // use device without checking it.
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        // The device goes first, while what the base fixture set up is still there.
        device.reset();
        RenderTest::TearDown();
    }
    // The size is set before SetWindow so the device never sees the window without one. The
    // returned pointer holds no reference: a test that uses the window after the device is gone
    // must take its own, as the back-reference test does.
    FakeWindow* attachWindow(int32_t width, int32_t height) {
        auto* window = dynamic_cast<FakeWindow*>(factory.createObject("FakeWindow"));
        window->setSize(width, height);
        device->SetWindow(window);
        return window;
    }
    static LightDesc light(int32_t type) {
        LightDesc desc;
        desc.type = type;
        return desc;
    }

    vexel::utils::AutoRef<RecordingDevice> device;
};

// Handles run from 1, and the table grows by 32 entries: the first 32 lights fill capacity 32 and
// the 33rd raises it to 64. Growth must not move existing entries, since callers may keep the
// pointer GetLight gave them.
TEST_F(DeviceBaseTest, LightTableGrowsByChunksAndKeepsEntryAddresses) {
    const LightDesc point = light(1);
    for (int32_t i = 1; i <= 32; ++i) ASSERT_EQ(device->AddLight(&point), i);
    // Taken before the table grows, so that the comparison after the 33rd light would expose
    // entries being moved.
    LightDesc* first = device->GetLight(1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device->capacity(), 32);

    EXPECT_EQ(device->AddLight(&point), 33);
    EXPECT_EQ(device->capacity(), 64);
    // A pointer taken before growth still reaches the same entry.
    EXPECT_EQ(device->GetLight(1), first);
    first->range = 77.0f;
    EXPECT_EQ(device->GetLight(1)->range, 77.0f);

    // A null description adds nothing and gives 0, which AddLight does not use as the handle of a
    // stored light.
    EXPECT_EQ(device->AddLight(nullptr), 0);
    // Handle 0 reads the same entry as handle 1, while 65 lies just past the capacity of 64 and
    // gives null.
    EXPECT_EQ(device->GetLight(0), device->GetLight(1));
    EXPECT_EQ(device->GetLight(65), nullptr);

    // With handles 1 to 33 in use, removing 5 leaves a gap, and the next AddLight fills it instead
    // of handing out 34.
    device->RemoveLight(5);
    EXPECT_FALSE(device->IsLightValid(5));
    EXPECT_EQ(device->GetLight(5), nullptr);
    EXPECT_EQ(device->AddLight(&point), 5);
}

// Nine lights compete for eight slots. The table itself accepts all nine; the limit applies to
// enabling them.
TEST_F(DeviceBaseTest, HardwareSlotsHoldEightLights) {
    const LightDesc point = light(1);
    std::vector<int32_t> handles;
    for (int i = 0; i < 9; ++i) handles.push_back(device->AddLight(&point));
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(device->EnableLight(handles[i]));
        // Slots are handed out in order from 1, so handles[0] gets slot 1 and handles[7] gets slot
        // 8.
        EXPECT_EQ(device->lastSlot, i + 1);
    }
    EXPECT_FALSE(device->EnableLight(handles[8]));
    EXPECT_FALSE(device->IsLightEnabled(handles[8]));
    // Enabling again keeps the slot it has.
    EXPECT_TRUE(device->EnableLight(handles[3]));
    EXPECT_EQ(device->lastSlot, 4);

    // SetLight re-programs an enabled light and reports false otherwise.
    LightDesc spot = light(2);
    // Emptied so that the list afterwards shows just the enabling that SetLight itself triggers.
    device->enabled.clear();
    EXPECT_TRUE(device->SetLight(handles[2], &spot));
    EXPECT_EQ(device->enabled, std::vector<int32_t>{handles[2]});
    // False here means the light has no hardware slot, not that the call was ignored: the new
    // description is stored all the same, as the type of 2 read back next shows.
    EXPECT_FALSE(device->SetLight(handles[8], &spot));
    EXPECT_EQ(device->GetLight(handles[8])->type, 2);

    // Removing frees the slot for the ninth light; BeginScene re-applies in slot order.
    device->RemoveLight(handles[0]);
    EXPECT_TRUE(device->EnableLight(handles[8]));
    // Slot 1 belonged to handles[0], and it is the one free slot once that light is removed.
    EXPECT_EQ(device->lastSlot, 1);
    device->enabled.clear();
    device->BeginScene();
    // handles[8] comes first because it now sits in slot 1. Sorting by handle or by order of
    // adding would put it last.
    EXPECT_EQ(device->enabled, (std::vector<int32_t>{handles[8], handles[1], handles[2], handles[3], handles[4],
                                                      handles[5], handles[6], handles[7]}));
}

TEST_F(DeviceBaseTest, NamedKeysToggleAndEvaluate) {
    ferro::test::RenderLogCapture log;
    // Vector and matrix names live in separate tables, so mapping a vector does not make a matrix
    // of the same name appear.
    device->MapKeyVector("wind", 7, 0);
    EXPECT_TRUE(device->IsKeyVectorMapped("wind"));
    EXPECT_FALSE(device->IsKeyMatrixMapped("wind"));
    device->MapKeyVector("wind", 7, 1);  // a non-zero flag changes nothing
    EXPECT_TRUE(device->IsKeyVectorMapped("wind"));
    device->MapKeyVector("wind", 7, 0);  // the same name again removes it
    EXPECT_FALSE(device->IsKeyVectorMapped("wind"));

    device->MapKeyMatrix("bones", 1, 0);
    EXPECT_TRUE(device->IsKeyMatrixMapped("bones"));
    // Entries get no handler from these operations: evaluating yields false.
    EXPECT_FALSE(device->EvalKeyMatrix("bones", nullptr));
    EXPECT_FALSE(device->EvalKeyVector("missing", nullptr));
    EXPECT_FALSE(device->EvalKeyVector(nullptr, nullptr));
    EXPECT_FALSE(device->IsKeyVectorMapped(nullptr));

    // A null name is refused and logged with all three arguments as eight-digit hexadecimal, so
    // 0x12 appears as 0x00000012.
    device->MapKeyVector(nullptr, 0x12, 0);
    device->MapKeyMatrix(nullptr, 0x34, 1);
    EXPECT_EQ(log.count("[IRenderDevice::MapKeyVector] Invalid arguments: 0x00000000, 0x00000012, 0x00000000.\n"), 1);
    EXPECT_EQ(log.count("[IRenderDevice::MapKeyMatrix] Invalid arguments: 0x00000000, 0x00000034, 0x00000001.\n"), 1);
}

TEST_F(DeviceBaseTest, CursorQuadPutsTheHotspotAtTheOrigin) {
    attachWindow(800, 600);
    FakeVertexArray positions, texCoords;
    auto* shader = reinterpret_cast<IShader*>(&positions);  // only compared, never used
    device->installCursor(shader, &positions, &texCoords, 32, 32, 8, 4);
    ASSERT_EQ(positions.updates, 1);
    // The visible range is 2 units wide, so one pixel is 2/800 across and 2/600 down. With the
    // hotspot at (8, 4) in a 32 x 32 image, the left edge is -8 * 2 = -16, the right (32 - 8) * 2
    // = 48, the top 4 * 2 = 8 and the bottom -(32 - 4) * 2 = -56, each over the window size.
    const float l = -16.0f / 800, r = 48.0f / 800, t = 8.0f / 600, b = -56.0f / 600;
    // Corners run top left, bottom left, bottom right, top right, with z at 0, which makes 12
    // floats.
    const std::vector<float> expected = {l, t, 0, l, b, 0, r, b, 0, r, t, 0};
    ASSERT_EQ(positions.data.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(positions.data[i], expected[i]) << i;

    device->DrawCursor(100, -50);
    EXPECT_EQ(positions.updates, 1);  // same window size: no rebuild
    // The three pushes must come before any matrix is changed and the pops after the draw, so the
    // scene's matrices survive the cursor. Shader and both streams are set before the render call,
    // which draws two primitives from the four corners.
    const std::vector<std::string> sequence = {
        "push 1", "push 0", "push 2", "transform 1", "identity 0", "identity 2", "viewport 0 0 800 600", "shader",
        "streams positions 0", "streams texcoords 0", "render 4 2", "pop 1", "pop 0", "pop 2"};
    EXPECT_EQ(device->calls, sequence);
    // The position moves the quad by the same pixel scale: 100 * 2 / 800 across and -50 * 2 / 600
    // vertically. The quad itself stays as built.
    EXPECT_FLOAT_EQ(device->lastTransform.m[12], 200.0f / 800);
    EXPECT_FLOAT_EQ(device->lastTransform.m[13], -100.0f / 600);
    // The shader is not put back after drawing, so the cursor's own remains current.
    EXPECT_EQ(device->GetShader(), shader);
}

TEST_F(DeviceBaseTest, CursorKeepsItsPixelSizeAfterAResize) {
    FakeWindow* window = attachWindow(800, 600);
    FakeVertexArray positions, texCoords;
    device->installCursor(reinterpret_cast<IShader*>(&positions), &positions, &texCoords, 32, 32, 0, 0);
    window->setSize(400, 300);
    device->DrawCursor(0, 0);
    // The first update came from installCursor; the second is DrawCursor finding a client size
    // other than the one the quad was built for. Without it, 32 pixels at 800 wide would shrink to
    // 16 at 400.
    ASSERT_EQ(positions.updates, 2);
    EXPECT_FLOAT_EQ(positions.data[6], 64.0f / 400);   // right edge: 32 px
    EXPECT_FLOAT_EQ(positions.data[4], -64.0f / 300);  // bottom edge: 32 px
    // Index 6 follows the three pushes, the transform and the two identities.
    EXPECT_EQ(device->calls[6], "viewport 0 0 400 300");
}

TEST_F(DeviceBaseTest, CursorOffAndSystemCursor) {
    FakeWindow* window = attachWindow(640, 480);
    FakeVertexArray positions, texCoords;
    device->installCursor(reinterpret_cast<IShader*>(&positions), &positions, &texCoords, 32, 32, 0, 0);

    // An image of none stops drawing without showing the system cursor.
    EXPECT_TRUE(device->SetCursorImage(nullptr, 0, 0));
    EXPECT_FALSE(device->IsCursorShown());
    EXPECT_TRUE(window->cursorRequests.empty());

    // A texture of none shows the system cursor again.
    EXPECT_TRUE(device->SetCursor(nullptr, 0, 0));
    EXPECT_FALSE(device->IsCursorShown());
    // Exactly one request, to show. The earlier SetCursorImage call contributed none.
    EXPECT_EQ(window->cursorRequests, std::vector<bool>{true});

    // Presenting draws no cursor while it is off.
    device->calls.clear();
    device->SwapBuffers();
    EXPECT_TRUE(device->calls.empty());
    // The frame is counted even though the recorders saw no drawing.
    EXPECT_EQ(device->GetFrameCount(), 1);
}

TEST_F(DeviceBaseTest, TexturedCursorFailsCleanlyWithoutTheTextureLayer) {
    FakeWindow* window = attachWindow(640, 480);
    ferro::test::RenderLogCapture log;
    // A non-null texture takes the path that creates cursor resources, which fails here. The
    // cursor must then stay off and the window must receive no request, so the system cursor is
    // not hidden with nothing to replace it.
    EXPECT_FALSE(device->SetCursor(reinterpret_cast<ITexture*>(window), 1, 1));
    EXPECT_FALSE(device->IsCursorShown());
    EXPECT_TRUE(window->cursorRequests.empty());
    EXPECT_EQ(log.count("[IRenderDevice::SetCursor] Couldn't create cursor resources.\n"), 1);
}

TEST_F(DeviceBaseTest, DestroyingTheDeviceClearsTheWindowBackReference) {
    FakeWindow* window = attachWindow(640, 480);
    // Keeps the window alive past the device so that it can still be asked. Without the clearing,
    // the window would be left pointing at a destroyed device.
    vexel::utils::AutoRef<IRenderWindow> hold(window);
    EXPECT_EQ(window->GetDevice(), device.get());
    device.reset();
    EXPECT_EQ(window->GetDevice(), nullptr);
}

TEST(RenderGlobals, ResourceNames) {
    // The counter belongs to the process (earlier cases may have used it):
    // generated names count up by one from wherever it stands.
    const std::string first = MakeResourceName(nullptr, nullptr);
    // Twelve characters are "$TMP" and eight hexadecimal digits.
    ASSERT_EQ(first.size(), 12u);
    ASSERT_EQ(first.substr(0, 4), "$TMP");
    const unsigned long start = std::stoul(first.substr(4), nullptr, 16);
    auto generated = [](unsigned long n) {
        char text[16];
        std::snprintf(text, sizeof text, "$TMP%08lX", n);
        return std::string(text);
    };
    EXPECT_EQ(first, generated(start));
    EXPECT_EQ(MakeResourceName(nullptr, nullptr), generated(start + 1));
    // A given name comes back unchanged and uses up no number, which the last check of this case
    // depends on.
    EXPECT_STREQ(MakeResourceName("Given", nullptr), "Given");
    // The file wins, normalised as a virtual path and lower-cased.
    EXPECT_STREQ(MakeResourceName("Given", "Data\\Skin\\..\\Tex\\./Stone.DDS"), "/data/tex/stone.dds");
    // The first ".." cancels "a", the second has nothing left to remove and stops at the root, and
    // the trailing slash is dropped.
    EXPECT_STREQ(MakeResourceName(nullptr, "/a/../../b/"), "/b");
    // An empty file name still counts as a file: it gives the root, not a generated name.
    EXPECT_STREQ(MakeResourceName(nullptr, ""), "/");
    // Double-byte characters keep their trail bytes, 'A' (0x41) and '\' (0x5C) included.
    EXPECT_STREQ(MakeResourceName(nullptr, "/UI/\x81\x41\x95\x5C.PNG"), "/ui/\x81\x41\x95\x5C.png");
    // Still start + 2, since none of the named or file calls in between advanced the counter.
    EXPECT_EQ(MakeResourceName(nullptr, nullptr), generated(start + 2));
}

TEST(RenderGlobals, TexLoadParamsStack) {
    EXPECT_EQ(ApplyTexLoadParams(0x0F), 0x0Fu);
    PushTexLoadParams(0x100, 0x01);
    // The clear bits are removed before the set bits are added: 0x0F without 0x01 is 0x0E, and
    // with 0x100 it becomes 0x10E.
    EXPECT_EQ(ApplyTexLoadParams(0x0F), 0x10Eu);
    PushTexLoadParams(0x200, 0x0F);
    // The newest pair replaces the one below it. Were the two combined, the 0x100 of the first
    // push would appear here as well.
    EXPECT_EQ(ApplyTexLoadParams(0x0F), 0x200u);
    PopTexLoadParams();
    EXPECT_EQ(GetTexLoadParams().setBits, 0x100u);
    EXPECT_EQ(GetTexLoadParams().clearBits, 0x01u);
    PopTexLoadParams();
    EXPECT_EQ(GetTexLoadParams().setBits, 0u);
    // A pop without a push leaves the pair as it is.
    PushTexLoadParams(0, 0);
    PopTexLoadParams();
    PopTexLoadParams();
    EXPECT_EQ(GetTexLoadParams().setBits, 0u);
    EXPECT_EQ(GetTexLoadParams().clearBits, 0u);
}

TEST(RenderGlobals, CapabilityQueries) {
    DeviceCaps caps;
    caps.textureUnits = 4;
    caps.vertexCaps1 = 16;
    caps.maxVertexConstants = 256;
    caps.maxFragmentConstants = 32;
    caps.vertexProfiles = {"vs_2_0"};
    caps.fragmentProfiles = {"ps_2_0"};
    struct Case {
        int32_t kind, value;
        const char* profile;
        bool expected;
    };
    // Limits are inclusive: 4 of 4 texture units passes and 5 fails, 256 vertex constants pass and
    // 257 fail. Profile queries need an exact name from the matching list, and a null profile
    // gives false. So do the kinds 11 and -1.
    const Case cases[] = {
        {0, 0, nullptr, false}, {1, 0, nullptr, true},     {2, 0, "vs_2_0", true},  {2, 0, nullptr, false},
        {3, 0, "ps_2_0", true}, {3, 0, "ps_3_0", false},   {4, 4, nullptr, true},   {4, 5, nullptr, false},
        {5, 16, nullptr, true}, {6, 1, nullptr, false},    {7, 256, nullptr, true}, {7, 257, nullptr, false},
        {8, 0, nullptr, true},  {9, 1, nullptr, false},    {10, 32, nullptr, true}, {11, 0, nullptr, false},
        {-1, 0, nullptr, false}};
    for (const Case& c : cases) EXPECT_EQ(caps.Query(c.kind, c.value, c.profile), c.expected) << c.kind << " " << c.value;
    // This one flag swaps the answers of kinds 0 and 1; the rows above ran with it off.
    caps.isD3D9 = true;
    EXPECT_TRUE(caps.Query(0, 0, nullptr));
    EXPECT_FALSE(caps.Query(1, 0, nullptr));
}

TEST(RenderGlobals, PrimitiveCounts) {
    // The index is the primitive type, and each entry is the vertex count for ten primitives. 40,
    // 30 and 20 are four, three and two separate vertices each; 22, 12 and 11 are smaller because
    // neighbours share vertices.
    const int32_t expected[9] = {40, 22, 30, 12, 12, 20, 11, 10, 10};
    for (int32_t type = 0; type < 9; ++type) EXPECT_EQ(primitiveVertexCount(type, 10), expected[type]) << type;
    // Type 9 is just past the last one and yields 0 instead of reading beyond the table.
    EXPECT_EQ(primitiveVertexCount(9, 10), 0);
}

}  // namespace
