// Render data against a recording device: which streams are made, filled
// and bound for a format, when streams are reused, grown or kept, the raw and
// pass-loop draws, release and reset, the bound, and the lost-device refill
// through the Direct3D 9 device's loss hook.
#include "engine/scene/render/RenderDatas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/scene/RecordingRenderDevice.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Time.h"
#include "platform/D3D9.h"
#include "platform/Window.h"

using vexel::engine::RenderDatas;
using namespace vexel::glrender;
namespace math = vexel::math;
using ferro::test::RecordingRenderDevice;
using Calls = std::vector<std::string>;

namespace {

// Draws RenderDatas into a RecordingRenderDevice, which logs its calls as short lines of text and
// keeps the bytes written to its streams. A test fills the arrays, calls Render or RenderRaw, and
// then reads the log by verb through of() or as one joined string through bindings(). Clearing the
// log between steps limits an expectation to the step just taken. The fixture creates the device
// under the name $RenderDevice, because releaseStreams and reset find it by that name and not
// through a pointer.
constexpr uint64_t kCreatedMs = 4242;
// Serves as the kernel's time source during a test, so createdMs is 4242 and the stamp that ends
// the "draw" and "drawIndexed" lines can be written into the expectations.
uint64_t fixedClock() { return kCreatedMs; }

// The disabling calls of every texture unit, from `first` on.
std::string unitsOff(int first = 0) {
    // A unit's size takes two bits of the format, counted down from the top: size 2 in unit 0 is
    // 80000000, size 3 in unit 1 is 30000000. Size 3 fills the whole field, so a unit is turned
    // off under that mask whatever its size was. Callers pass the first unit that is not bound.
    std::string line;
    for (int unit = first; unit < 8; ++unit) line += ", off " + ferro::test::hexText(TexCoordMask(unit, 3));
    return line;
}

class RenderDatasTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // Installed before a test builds its first RenderDatas, which takes its creation time from
        // this clock.
        l3Kernel_SetTimeSourceForTesting(fixedClock);
        factory.registerClass(
            "RecordingRenderDevice", [] { return static_cast<vexel::kernel::l3Object*>(new RecordingRenderDevice); },
            [](vexel::kernel::l3Object* o) { delete o; }, vexel::kernel::l3Object_ScriptInterface::instance());
        // The second argument is the object's name, under which releaseStreams and reset look for
        // the device. Tests take the name away to see what happens when there is none.
        device.reset(dynamic_cast<RecordingRenderDevice*>(factory.createObject("RecordingRenderDevice", "$RenderDevice")));
        ASSERT_TRUE(device);
    }
    void TearDown() override {
        // gtest runs TearDown even after a fatal failure in SetUp, so the device may be null. The
        // core device is shut down while its window still exists; the window goes afterwards.
        if (device) device->GetCoreDevice().Shutdown(0);
        device.reset();
        if (hwnd && platform::isWindow(hwnd)) platform::destroyWindow(hwnd);
        // Adapters, caps and the time source are global, so they are put back for the tests that
        // follow.
        platform::setD3D9AdaptersForTesting({});
        GetDeviceCaps() = DeviceCaps{};
        l3Kernel_SetTimeSourceForTesting(nullptr);
        RenderTest::TearDown();
    }

    // Adds 3 positions of 12 bytes, which is where the "write 1 36" lines come from. It sets the
    // count to 1 but leaves the format alone, so the caller still has to name the position stream.
    static void triangle(RenderDatas& data) {
        data.addVertex(0.0f, 0.0f, 0.0f);
        data.addVertex(1.0f, 0.0f, 0.0f);
        data.addVertex(0.0f, 1.0f, 0.0f);
        data.primitiveCount = 1;
    }
    // The bytes a stream holds, compared with the source array.
    template <typename T>
    bool holds(IVertexArray* stream, const std::vector<T>& source) const {
        // An unknown or null stream gives false. The stream may be longer than the source, since
        // it keeps its size when the array shrinks; only the source's bytes are compared.
        const ferro::test::RecordingStream* recorded = device->stream(stream);
        return recorded && recorded->bytes.size() >= source.size() * sizeof(T) &&
               std::memcmp(recorded->bytes.data(), source.data(), source.size() * sizeof(T)) == 0;
    }

    vexel::utils::AutoRef<RecordingRenderDevice> device;
    platform::HWND hwnd = 0;
    ferro::test::RenderLogCapture log;
};

// The format names positions, but with no vertices and no primitives the log stays empty, without
// even a binding call. BeginRender still succeeds, so empty data is no error, whereas a null
// device makes it return false and each of the three calls report once under its own name.
TEST_F(RenderDatasTest, NewDataDrawsNothingAndANullDeviceIsReported) {
    RenderDatas data;
    EXPECT_EQ(data.primitiveType, PRIM_TRIANGLES);
    EXPECT_EQ(data.createdMs, kCreatedMs);
    for (int unit = 0; unit < 8; ++unit) EXPECT_EQ(data.texCoordSize[unit], 2);
    data.format = kStreamPosition;
    EXPECT_TRUE(data.BeginRender(device.get()));
    data.Render(device.get());
    data.RenderRaw(device.get(), nullptr);
    data.EndRender(device.get());
    EXPECT_TRUE(device->calls.empty());

    EXPECT_FALSE(data.BeginRender(nullptr));
    data.Render(nullptr);
    data.EndRender(nullptr);
    EXPECT_EQ(log.count("[RenderDatas::BeginRender] Invalid arguments: "), 1);
    EXPECT_EQ(log.count("[RenderDatas::Render] Invalid arguments: "), 1);
    EXPECT_EQ(log.count("[RenderDatas::EndRender] Invalid arguments: "), 1);
}

// Numbers after a verb: "alloc" has the stream's bit in hex, the vertex count and the usage;
// "write" the bit and the bytes; "ialloc" the index count and the usage; "draw" the primitive
// type, the count and the creation stamp. "drawIndexed" puts the first index before the stamp.
struct UploadCase {
    const char* name;
    std::function<void(RenderDatas&)> fill;
    Calls uploads;         // alloc, write, ilock and free calls of the first draw, in order
    std::string bindings;  // the binding calls of the first draw
    Calls draws;
};

TEST_F(RenderDatasTest, FirstDrawMakesFillsAndBindsTheStreamsTheFormatNames) {
    const std::string stamp = std::to_string(kCreatedMs);
    // Normals, first colour, second colour, fog and weights, in binding order. The last two share
    // a bit, so "off 10" has to appear twice.
    const std::string fixedOff = ", off 2, off 4, off 8, off 10, off 10";
    const UploadCase cases[] = {
        {"positions only",
         [](RenderDatas& d) {
             d.format = kStreamPosition;
             triangle(d);
         },
         {"alloc 1 3 0", "write 1 36"},
         "bind 1, off 20" + fixedOff + unitsOff(),
         {"draw 2 1 " + stamp}},
        {"interleaved vertices take the position stream",
         [](RenderDatas& d) {
             d.format = kStreamSkinned;
             // Four vertices of 28 bytes make the 112 bytes written, and four are what a strip of
             // two triangles needs.
             d.interleaved.resize(4);
             d.primitiveType = PRIM_TRIANGLE_STRIP;
             d.primitiveCount = 2;
         },
         {"alloc 20 4 0", "write 20 112"},
         "bind 20, off 1" + fixedOff + unitsOff(),
         {"draw 3 2 " + stamp}},
        {"every fixed stream; fog and weights share bit 16",
         [](RenderDatas& d) {
             // There is no separate bit for weights: the fog bit sends both arrays, as two streams
             // that each log as "10". Each takes 3 slots of 8 bytes, hence 24 and not 12.
             d.format = kStreamPosition | kStreamNormal | kStreamColor0 | kStreamColor1 | kStreamFogCoord;
             triangle(d);
             for (int i = 0; i < 3; ++i) {
                 d.addNormal(0.0f, 0.0f, 1.0f);
                 d.addColor(0xFF102030u);
                 d.addSecondaryColor(0x80000000u);
                 d.addFogCoord(0.5f);
                 d.addWeight(1.0f);
             }
         },
         {"alloc 1 3 0", "write 1 36", "alloc 2 3 0", "write 2 36", "alloc 4 3 0", "write 4 12", "alloc 8 3 0",
          "write 8 12", "alloc 10 3 0", "write 10 24", "alloc 10 3 0", "write 10 24"},
         "bind 1, off 20, bind 2, bind 4, bind 8, bind 10, bind 10" + unitsOff(),
         {"draw 2 1 " + stamp}},
        {"a set bit with an empty array makes no stream",
         [](RenderDatas& d) {
             d.format = kStreamPosition | kStreamNormal | kStreamColor0;
             triangle(d);
             d.addColors(nullptr, 3);  // grows with zeroes
         },
         {"alloc 1 3 0", "write 1 36", "alloc 4 3 0", "write 4 12"},
         "bind 1, off 20, off 2, bind 4, off 8, off 10, off 10" + unitsOff(),
         {"draw 2 1 " + stamp}},
        {"unit 2 active while unit 1 is off: the upload stops at unit 1, binding visits all eight",
         [](RenderDatas& d) {
             // Unit 1 gets coordinates below but no bits here, so it counts as off. Unit 2 has
             // both and still gets no stream, because the upload ends at the first unit that is
             // off.
             d.format = kStreamPosition | TexCoordMask(0, 2) | TexCoordMask(2, 2);
             triangle(d);
             for (int unit : {0, 1, 2}) {
                 for (int i = 0; i < 3; ++i) d.addTexCoord(unit, 0.25f * float(unit), 1.0f);
             }
         },
         {"alloc 1 3 0", "write 1 36", "alloc 80000000 3 0", "write 80000000 24"},
         "bind 1, off 20" + fixedOff + ", bind 80000000" + unitsOff(1),
         {"draw 2 1 " + stamp}},
        {"a field that differs from the unit's size is off",
         [](RenderDatas& d) {
             d.format = kStreamPosition | TexCoordMask(0, 3);  // texCoordSize stays 2
             triangle(d);
             for (int i = 0; i < 3; ++i) d.addTexCoord(0, 0.0f, 1.0f);
         },
         {"alloc 1 3 0", "write 1 36"},
         "bind 1, off 20" + fixedOff + unitsOff(),
         {"draw 2 1 " + stamp}},
        {"one- and three-coordinate units",
         [](RenderDatas& d) {
             d.texCoordSize[0] = 1;
             d.texCoordSize[1] = 3;
             // Writes the unit's size into the format, so the sizes have to be set first: 1 in
             // unit 0 gives 40000000, 3 in unit 1 gives 30000000. The position bit is then added
             // with |= to keep these fields.
             d.updateTexCoordFlags(0);
             d.updateTexCoordFlags(1);
             d.format |= kStreamPosition;
             triangle(d);
             for (int i = 0; i < 3; ++i) {
                 d.addTexCoord1(0, 0.5f);
                 d.addTexCoord3(1, 1.0f, 2.0f, 3.0f);
             }
         },
         {"alloc 1 3 0", "write 1 36", "alloc 40000000 3 0", "write 40000000 12", "alloc 30000000 3 0",
          "write 30000000 36"},
         "bind 1, off 20" + fixedOff + ", bind 40000000, bind 30000000" + unitsOff(2),
         {"draw 2 1 " + stamp}},
        {"indexed: the index array first, drawn from the first index",
         [](RenderDatas& d) {
             d.format = kStreamPosition;
             d.usage = 1;
             triangle(d);
             d.indexed = true;
             const uint16_t list[] = {0, 1, 2, 2, 1, 0};
             d.addIndices(list, 6);
             // One triangle from index 3 on uses the entries 2, 1, 0. The index array still holds
             // all six, as "ialloc 6 1" shows; firstIndex affects the draw and not the upload.
             d.firstIndex = 3;
         },
         {"ialloc 6 1", "ilock", "alloc 1 3 1", "write 1 36"},
         "bind 1, off 20" + fixedOff + unitsOff(),
         {"drawIndexed 2 1 3 " + stamp}},
        {"format 0 uploads nothing, binds nothing and draws nothing",
         [](RenderDatas& d) { triangle(d); },
         {},
         "off 20, off 1" + fixedOff + unitsOff(),
         {}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops what the previous case left in the log, including the calls its destructor made.
        device->calls.clear();
        {
            RenderDatas data;
            c.fill(data);
            data.Render(device.get());
            Calls uploads;
            for (const std::string& call : device->calls) {
                // The verb is the text up to the first space. "ilock" has no space, so find
                // returns npos and substr yields the whole word.
                const std::string head = call.substr(0, call.find(' '));
                if (head == "alloc" || head == "write" || head == "ialloc" || head == "ilock" || head == "free" ||
                    head == "ifree")
                    uploads.push_back(call);
            }
            EXPECT_EQ(uploads, c.uploads);
            EXPECT_EQ(device->bindings(), c.bindings);
            // of() matches the whole verb, so plain and indexed draws are fetched separately and
            // joined. A case expects at most one of them.
            Calls draws = device->of("draw");
            for (const std::string& call : device->of("drawIndexed")) draws.push_back(call);
            EXPECT_EQ(draws, c.draws);
            // What reached the streams is the arrays' bytes.
            if ((data.format & kStreamPosition) && data.positionStream) {
                EXPECT_TRUE(holds(data.positionStream, data.positions));
            }
            if (data.indexArray) {
                // Compared for equality and not as a prefix: on a first draw the index array is
                // made exactly as long as the list.
                EXPECT_EQ(device->indexArray(data.indexArray)->indices, data.indices);
            }
        }
        // The destructor hands every device object back.
        EXPECT_TRUE(device->streams.empty());
        EXPECT_TRUE(device->indexArrays.empty());
    }
}

TEST_F(RenderDatasTest, FogCoordinatesAndWeightsFillTheStartOfTheDevicesEightByteSlot) {
    // The device reads the fog-coordinate stream (and the weight stream,
    // which shares its bit) with an 8-byte stride: a packed float array
    // would hand vertex 1 the value of vertex 2.
    RenderDatas data;
    data.format = kStreamPosition | kStreamFogCoord;
    triangle(data);
    const float fog[3] = {0.25f, 0.5f, 0.75f};
    const float weights[3] = {1.0f, 2.0f, 3.0f};
    data.addFogCoords(fog, 3);
    data.addWeights(weights, 3);
    ASSERT_TRUE(data.BeginRender(device.get()));
    data.Render(device.get());
    data.EndRender(device.get());

    ASSERT_EQ(VertexStride(kStreamFogCoord), 8);
    struct Expect {
        IVertexArray* stream;
        const float* values;
    };
    // The two streams have the same bit, so they can be told apart only by their handles and their
    // values.
    for (const Expect& e : {Expect{data.fogStream, fog}, Expect{data.weightStream, weights}}) {
        const ferro::test::RecordingStream* recorded = device->stream(e.stream);
        ASSERT_NE(recorded, nullptr);
        ASSERT_GE(recorded->bytes.size(), 24u);
        for (int i = 0; i < 3; ++i) {
            float value = -1.0f;
            // Value i is expected at byte 8 * i, so 0.25, 0.5 and 0.75 sit at 0, 8 and 16. The
            // other four bytes of a slot are not checked.
            std::memcpy(&value, recorded->bytes.data() + 8 * i, sizeof value);
            EXPECT_EQ(value, e.values[i]) << "vertex " << i;
        }
    }
}

TEST_F(RenderDatasTest, StreamsAreReusedGrownOnlyPastTheirSizeAndKeptWhenArraysShrink) {
    RenderDatas data;
    data.format = kStreamPosition | kStreamColor0;
    data.indexed = true;
    triangle(data);
    for (int i = 0; i < 3; ++i) data.addColor(0xFF0000FFu);
    const uint16_t tri[] = {0, 1, 2};
    data.addIndices(tri, 3);
    data.Render(device.get());
    // The handles are kept to show later that a stream is the same object and not an equal one
    // made anew.
    IVertexArray* positions = data.positionStream;
    IVertexArray* colors = data.colorStream;
    IIndexArray* indices = data.indexArray;

    // Nothing changed: no upload at all, only binding and the draw.
    device->calls.clear();
    data.Render(device.get());
    EXPECT_TRUE(device->of("alloc").empty());
    EXPECT_TRUE(device->of("write").empty());
    EXPECT_TRUE(device->of("ilock").empty());

    // Growing the positions past the stream re-creates only that stream.
    device->calls.clear();
    // Four vertices need 48 bytes and the stream has 36, so the next draw frees it and allocates
    // one for 4. The colours stay at three and their stream is left alone.
    data.addVertex(1.0f, 1.0f, 0.0f);
    EXPECT_TRUE(device->calls.empty());  // appending does not touch the device
    data.Render(device.get());
    EXPECT_EQ(device->of("free"), Calls{"free 1"});
    EXPECT_EQ(device->of("alloc"), Calls{"alloc 1 4 0"});
    EXPECT_EQ(device->of("write"), Calls{"write 1 48"});
    EXPECT_EQ(data.colorStream, colors);
    EXPECT_TRUE(holds(data.positionStream, data.positions));

    // Shrinking keeps the stream and its size; only the new bytes are written.
    device->calls.clear();
    // Read again, because growing has replaced the stream and the handle saved at the start is out
    // of date.
    positions = data.positionStream;
    data.clearVertices();
    // One vertex is 12 bytes, written into the stream that still has room for 48. Only uploads are
    // checked in this step: a single index is too few for the triangle that primitiveCount still
    // asks for.
    data.addVertex(5.0f, 5.0f, 5.0f);
    data.clearIndices();
    data.addIndex(0);
    data.Render(device.get());
    EXPECT_EQ(data.positionStream, positions);
    EXPECT_EQ(data.indexArray, indices);
    EXPECT_EQ(device->stream(positions)->GetSize(), 48);
    EXPECT_EQ(device->of("alloc"), Calls{});
    EXPECT_EQ(device->of("ialloc"), Calls{});
    EXPECT_EQ(device->of("write"), Calls{"write 1 12"});
    EXPECT_EQ(device->of("ilock"), Calls{"ilock"});

    // More indices than the index array holds: a new index array.
    device->calls.clear();
    const uint16_t quad[] = {0, 1, 2, 2, 1, 3};
    // addIndices appends, so the list is now 1 + 6 = 7 long. The index array was made for 3, hence
    // the free and "ialloc 7 0".
    data.addIndices(quad, 6);
    data.Render(device.get());
    EXPECT_EQ(device->of("ifree"), Calls{"ifree"});
    EXPECT_EQ(device->of("ialloc"), Calls{"ialloc 7 0"});
    EXPECT_EQ(device->indexArray(data.indexArray)->indices, data.indices);
}

TEST_F(RenderDatasTest, AFailedAllocationIsNotBoundAndIsTriedAgainOnTheNextDraw) {
    RenderDatas data;
    data.format = kStreamPosition;
    triangle(data);
    // Makes just one allocation fail: the first draw gets no position stream, turns everything off
    // and draws nothing.
    device->failAllocations = 1;
    data.Render(device.get());
    EXPECT_EQ(data.positionStream, nullptr);
    EXPECT_EQ(device->bindings(), "off 20, off 1, off 2, off 4, off 8, off 10, off 10" + unitsOff());
    EXPECT_TRUE(device->of("draw").empty());

    device->calls.clear();
    data.Render(device.get());
    ASSERT_NE(data.positionStream, nullptr);
    // The full write shows that the failed attempt did not mark the positions as uploaded;
    // otherwise the new stream would stay empty.
    EXPECT_EQ(device->of("write"), Calls{"write 1 36"});
    EXPECT_EQ(device->of("draw").size(), 1u);
}

TEST_F(RenderDatasTest, FormatZeroBindsEveryExistingStreamButNoTextureUnit) {
    RenderDatas data;
    data.format = kStreamPosition | kStreamColor0 | TexCoordMask(0, 2);
    triangle(data);
    for (int i = 0; i < 3; ++i) {
        data.addColor(0xFFFFFFFFu);
        data.addTexCoord(0, 0.0f, 0.0f);
    }
    data.Render(device.get());
    ASSERT_NE(data.texCoordStreams[0], nullptr);

    device->calls.clear();
    // Only the format changes; the three streams of the first draw still exist. Position and
    // colour are bound because their handles are there, while texture units are bound by their
    // format fields, which are now 0.
    data.format = 0;
    data.addColor(0xFF000000u);  // not uploaded: format 0 names no array
    data.Render(device.get());
    EXPECT_TRUE(device->of("write").empty());
    EXPECT_EQ(device->bindings(), "bind 1, off 20, off 2, bind 4, off 8, off 10, off 10" + unitsOff());
    // A draw does take place, unlike for fresh data with format 0, because here a position stream
    // was bound.
    EXPECT_EQ(device->of("draw").size(), 1u);

    // The raw draw enables exactly the streams that were bound.
    device->calls.clear();
    data.RenderRaw(device.get(), nullptr);
    // The last number is the mask of bound streams: 1 for positions and 4 for the first colour
    // make 5, although the format is 0.
    EXPECT_EQ(device->of("raw"), Calls{"raw 2 1 5"});
}

TEST_F(RenderDatasTest, RawDrawsPassTheBoundStreamsInsteadOfThePassLoop) {
    RenderDatas data;
    data.format = kStreamPosition | kStreamNormal | TexCoordMask(0, 2);
    data.indexed = true;
    triangle(data);
    for (int i = 0; i < 3; ++i) {
        data.addNormal(0.0f, 1.0f, 0.0f);
        data.addTexCoord(0, 1.0f, 0.0f);
    }
    const uint16_t tri[] = {2, 1, 0};
    data.addIndices(tri, 3);
    data.RenderRaw(device.get(), nullptr);
    // Type 2, one triangle, first index 0, then the mask: positions 1, normals 2 and two
    // coordinates in unit 0 (80000000) add up to 80000003.
    EXPECT_EQ(device->of("rawIndexed"), Calls{"rawIndexed 2 1 0 80000003"});
    EXPECT_TRUE(device->of("drawIndexed").empty());
}

TEST_F(RenderDatasTest, ClearEmptiesEveryArrayAndDropsTheCountOnlyForDynamicData) {
    // Usage 0 keeps its primitive count through clear, usage 1 drops to 0; everything else is
    // expected to be the same for both.
    for (int32_t usage : {0, 1}) {
        SCOPED_TRACE(usage);
        RenderDatas data;
        data.usage = usage;
        data.format = kStreamPosition | TexCoordMask(0, 2);
        data.indexed = true;
        triangle(data);
        data.addNormal(0.0f, 0.0f, 1.0f);
        data.addColor(1u);
        data.addSecondaryColor(2u);
        data.addFogCoord(0.5f);
        data.addWeight(0.5f);
        data.addTexCoord(0, 0.0f, 1.0f);
        data.addTexCoord(7, 0.0f, 1.0f);
        data.addIndex(0);
        data.interleaved.resize(2);
        data.setBound(math::vec3(1.0f, 2.0f, 3.0f), math::vec3(1.0f, 1.0f, 1.0f));
        // Leaves the bound marked stale on purpose. clear has to drop that mark as well as zero
        // the bound.
        data.markVerticesChanged();
        data.Render(device.get());
        // Nearly every array was filled, but the format names only positions and unit 0, so just
        // those two became streams.
        EXPECT_EQ(device->streams.size(), 2u);
        EXPECT_EQ(device->of("alloc").back(), "alloc 80000000 1 " + std::to_string(usage));

        data.clear();
        EXPECT_EQ(data.primitiveCount, usage == 1 ? 0 : 1);
        EXPECT_TRUE(data.positions.empty() && data.interleaved.empty() && data.normals.empty() &&
                    data.colors.empty() && data.secondaryColors.empty() && data.fogCoords.empty() &&
                    data.weights.empty() && data.texCoords2[0].empty() && data.texCoords2[7].empty() &&
                    data.indices.empty());
        // Clearing counts as a change, even for unit 7, which the format does not name.
        EXPECT_TRUE(data.positionsChanged && data.indicesChanged && data.texCoordsChanged[7]);
        EXPECT_FALSE(data.boundStale);
        math::vec3 center, half;
        data.getBound(center, half);
        EXPECT_EQ(center[0], 0.0f);
        EXPECT_EQ(half[2], 0.0f);
        // Layout and device objects stay.
        EXPECT_EQ(data.format, kStreamPosition | TexCoordMask(0, 2));
        EXPECT_TRUE(data.indexed);
        EXPECT_NE(data.positionStream, nullptr);
        device->calls.clear();
    }
}

TEST_F(RenderDatasTest, ReleaseFreesThroughTheNamedDeviceAndTheNextDrawRecreates) {
    RenderDatas data;
    data.format = kStreamPosition | kStreamNormal;
    data.indexed = true;
    triangle(data);
    for (int i = 0; i < 3; ++i) data.addNormal(0.0f, 0.0f, 1.0f);
    data.addIndex(0);
    data.Render(device.get());
    ASSERT_EQ(device->streams.size(), 2u);

    // Without a device under the name, nothing is freed and the handles stay.
    factory.renameObject(device.get(), nullptr);
    data.releaseStreams();
    EXPECT_NE(data.positionStream, nullptr);
    EXPECT_EQ(device->streams.size(), 2u);

    factory.renameObject(device.get(), "$RenderDevice");
    device->calls.clear();
    data.releaseStreams();
    EXPECT_EQ(data.positionStream, nullptr);
    EXPECT_EQ(data.normalStream, nullptr);
    EXPECT_EQ(data.indexArray, nullptr);
    EXPECT_TRUE(device->streams.empty());
    EXPECT_TRUE(device->indexArrays.empty());
    // Release gives up device objects only. Arrays and format stay, and from them the next draw
    // can make and fill both streams and the index array again.
    EXPECT_EQ(data.positions.size(), 3u);
    EXPECT_EQ(data.format, kStreamPosition | kStreamNormal);

    device->calls.clear();
    data.Render(device.get());
    EXPECT_EQ(device->of("alloc"), (Calls{"alloc 1 3 0", "alloc 2 3 0"}));
    EXPECT_EQ(device->of("ialloc"), Calls{"ialloc 1 0"});
}

TEST_F(RenderDatasTest, ResetFreesEvenUnderFormatZeroAndKeepsOnlyTheInterleavedVertices) {
    RenderDatas data;
    data.indexed = true;
    triangle(data);
    data.addIndex(0);
    data.interleaved.resize(3);
    // Stored in the three-coordinate array of unit 4 although that unit's size is still 2: the
    // array is chosen by the method called, and reset has to empty it too.
    data.addTexCoord3(4, 1.0f, 1.0f, 1.0f);
    data.primitiveType = PRIM_LINES;
    data.firstIndex = 1;
    // Format 0 still makes the index array: it must not be lost on reset.
    data.Render(device.get());
    ASSERT_EQ(device->indexArrays.size(), 1u);

    data.reset();
    EXPECT_TRUE(device->indexArrays.empty());
    EXPECT_EQ(data.indexArray, nullptr);
    EXPECT_TRUE(data.positions.empty());
    EXPECT_TRUE(data.indices.empty());
    EXPECT_TRUE(data.texCoords3[4].empty());
    EXPECT_EQ(data.interleaved.size(), 3u);
    EXPECT_FALSE(data.indexed);
    EXPECT_EQ(data.primitiveType, PRIM_TRIANGLES);
    EXPECT_EQ(data.primitiveCount, 0);
    EXPECT_EQ(data.firstIndex, 0);

    // With no device left, reset only forgets the handles.
    data.format = kStreamPosition;
    triangle(data);
    data.Render(device.get());
    ASSERT_EQ(device->streams.size(), 1u);
    factory.renameObject(device.get(), nullptr);
    // Here reset differs from releaseStreams: it sets the handle to null even when no device is
    // found, and makes no free call.
    data.reset();
    EXPECT_EQ(data.positionStream, nullptr);
    EXPECT_EQ(device->of("free"), Calls{});
    EXPECT_EQ(data.format, 0u);
}

TEST_F(RenderDatasTest, LiveCountFollowsConstructionAndDestruction) {
    // The count is shared by all RenderDatas of the process, so the test compares with a starting
    // value and does not expect zero.
    const int32_t before = RenderDatas::liveCount();
    {
        RenderDatas a, b;
        EXPECT_EQ(RenderDatas::liveCount(), before + 2);
    }
    EXPECT_EQ(RenderDatas::liveCount(), before);
}

TEST_F(RenderDatasTest, SeparatePositionsRetypeTheStreamAndCountsFollowTheFormat) {
    RenderDatas data;
    data.format = kStreamSkinned | kStreamNormal;
    data.interleaved.resize(2);
    data.addVertex(1.0f, 2.0f, 3.0f);
    data.addNormal(0.0f, 0.0f, 1.0f);
    data.addColor(7u);
    // The format picks what is counted: with the skinned bit set it is the 2 interleaved vertices
    // and not the 1 separate position. The colour added above counts as 0 because its bit is
    // missing, and indices count only while indexed is true.
    EXPECT_EQ(data.getVertexCount(), 2);
    EXPECT_EQ(data.getNormalCount(), 1);
    EXPECT_EQ(data.getColorCount(), 0);
    EXPECT_EQ(data.getIndexCount(), 0);
    data.addIndex(1);
    data.indexed = true;
    EXPECT_EQ(data.getIndexCount(), 1);
    // primitiveCount is still 0, yet the draw makes the stream: uploading does not wait for
    // something to draw.
    data.Render(device.get());
    ASSERT_NE(data.positionStream, nullptr);
    EXPECT_EQ(data.positionStream->GetFormat(), kStreamSkinned);

    // Exchanges the skinned bit for the position bit in the format and in the existing stream, and
    // leaves the normal bit as it was. From here on the count comes from the separate positions,
    // hence 1.
    data.useSeparatePositions();
    EXPECT_EQ(data.format, kStreamPosition | kStreamNormal);
    EXPECT_EQ(data.positionStream->GetFormat(), kStreamPosition);
    EXPECT_EQ(data.getVertexCount(), 1);
}

TEST_F(RenderDatasTest, TheBoundFollowsMarkedVerticesNotAppends) {
    RenderDatas data;
    data.format = kStreamPosition;
    data.addVertex(-1.0f, 0.0f, 2.0f);
    data.addVertex(3.0f, -4.0f, 2.0f);
    math::vec3 center, half;
    data.getBound(center, half);
    EXPECT_EQ(center[0], 0.0f);  // appends leave the bound as it was
    EXPECT_EQ(half[0], 0.0f);

    // The mark makes the next getBound compute from the arrays. x runs from -1 to 3, giving centre
    // 1 and half size 2; y from -4 to 0 gives -2 and 2; z is 2 in both vertices, so its half size
    // is 0.
    data.markVerticesChanged();
    data.getBound(center, half);
    EXPECT_EQ(center[0], 1.0f);
    EXPECT_EQ(center[1], -2.0f);
    EXPECT_EQ(center[2], 2.0f);
    EXPECT_EQ(half[0], 2.0f);
    EXPECT_EQ(half[1], 2.0f);
    EXPECT_EQ(half[2], 0.0f);
    EXPECT_FALSE(data.boundStale);

    // Interleaved vertices, 28 bytes apart.
    RenderDatas skinned;
    skinned.format = kStreamSkinned;
    skinned.interleaved.resize(3);
    // The extremes are spread over the three vertices: x 0 to 4, y 0 to 6, z -2 to 0, so the
    // centre is (2, 3, -1). A wrong stride would read other fields as positions.
    skinned.interleaved[0].position = math::vec3(0.0f, 0.0f, 0.0f);
    skinned.interleaved[1].position = math::vec3(2.0f, 6.0f, -2.0f);
    skinned.interleaved[2].position = math::vec3(4.0f, 2.0f, 0.0f);
    skinned.markVerticesChanged();
    skinned.getBound(center, half);
    EXPECT_EQ(center[0], 2.0f);
    EXPECT_EQ(center[1], 3.0f);
    EXPECT_EQ(center[2], -1.0f);

    // setBound wins over a stale mark.
    data.markVerticesChanged();
    // Clears the mark set just before; if it stayed, getBound would compute the centre from the
    // vertices again and return 1 for x.
    data.setBound(math::vec3(9.0f, 9.0f, 9.0f), math::vec3(1.0f, 1.0f, 1.0f));
    data.getBound(center, half);
    EXPECT_EQ(center[0], 9.0f);

    // The sort key: the centre placed by the world matrix, to the eye's translation.
    math::mat44 world, eye;
    // Elements 12 to 14 hold the translation, and the rest relies on a new mat44 being the
    // identity.
    world[12] = 1.0f;  // centre (9,9,9) moves to (10,9,9)
    eye[12] = 10.0f;
    eye[13] = 6.0f;
    eye[14] = 5.0f;
    // Differences of 0, 3 and 4 give 25. The result stays squared, which is enough for sorting and
    // saves the root.
    EXPECT_EQ(data.getDistanceSq(world, eye), 0.0f + 9.0f + 16.0f);
}

// The loss hook of the Direct3D 9 device: a lost device takes the contents of
// the dynamic arrays with it; the next draw fills exactly those again.
TEST_F(RenderDatasTest, ALostDeviceRefillsDynamicStreamsOnTheNextDraw) {
    using namespace platform;
    // Kept in the fixture's member, so TearDown destroys the window even when an assertion ends
    // the test early.
    hwnd = createWindow(0, "STATIC", "render data", WS_POPUP, 0, 0, 200, 100, 0);
    ASSERT_NE(hwnd, 0u);
    ASSERT_EQ(device->GetCoreDevice().CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);

    RenderDatas dynamicData, staticData;
    for (RenderDatas* data : {&dynamicData, &staticData}) {
        data->format = kStreamPosition | kStreamColor0;
        data->indexed = true;
        triangle(*data);
        // Each vertex gets a different colour, so a refill in the wrong order would fail the byte
        // comparison.
        for (int i = 0; i < 3; ++i) data->addColor(0xFF00FF00u + uint32_t(i));
        const uint16_t tri[] = {0, 1, 2};
        data->addIndices(tri, 3);
    }
    // Set before the first Render, because the usage is handed over when a stream is allocated.
    dynamicData.usage = 1;
    dynamicData.Render(device.get());
    staticData.Render(device.get());

    // Present meets the lost device; the reset happens once the device may be reset.
    setD3D9DeviceLossForTesting(device->GetD3DDevice(), D3D9LossState::Lost);
    device->SwapBuffers();
    ASSERT_TRUE(device->GetCoreDevice().IsDeviceLost());
    // The device is lost but may not be reset yet, so this call must leave things as they are and
    // not run the loss hook.
    device->GetCoreDevice().HandleLostDevice();
    EXPECT_TRUE(device->of("lost").empty());
    setD3D9DeviceLossForTesting(device->GetD3DDevice(), D3D9LossState::NotReset);
    device->GetCoreDevice().HandleLostDevice();
    ASSERT_FALSE(device->GetCoreDevice().IsDeviceLost());
    ASSERT_EQ(device->of("lost").size(), 1u);
    // The hook marks the streams themselves and leaves the RenderDatas alone; only those with
    // usage 1 are marked.
    EXPECT_TRUE(device->stream(dynamicData.positionStream)->IsLost());
    EXPECT_FALSE(device->stream(staticData.positionStream)->IsLost());

    device->calls.clear();
    IVertexArray* before = dynamicData.positionStream;
    dynamicData.Render(device.get());
    staticData.Render(device.get());
    // The same streams, filled again with the arrays, and no longer lost.
    EXPECT_EQ(dynamicData.positionStream, before);
    EXPECT_TRUE(device->of("alloc").empty());
    // Both objects were drawn, but there is just one pair of writes, the dynamic one's. Its arrays
    // have not changed since the first draw, so the refill comes from the lost mark on the
    // streams.
    EXPECT_EQ(device->of("write"), (Calls{"write 1 36", "write 4 12"}));
    EXPECT_EQ(device->of("ilock"), Calls{"ilock"});
    EXPECT_TRUE(holds(dynamicData.positionStream, dynamicData.positions));
    EXPECT_TRUE(holds(dynamicData.colorStream, dynamicData.colors));
    EXPECT_EQ(device->indexArray(dynamicData.indexArray)->indices, dynamicData.indices);
    // Filling a stream also takes its lost mark away; otherwise each later draw would upload it
    // again.
    EXPECT_FALSE(device->stream(dynamicData.positionStream)->IsLost());
    EXPECT_FALSE(device->indexArray(dynamicData.indexArray)->IsLost());
    // Managed data survived the reset untouched.
    EXPECT_TRUE(holds(staticData.positionStream, staticData.positions));
}

}  // namespace
