// Nparticlesystem2's quads as a recording device receives them: corners for
// the camera's axes (transform kinds 4 and 9 answered or refused) and
// rotations, the back-to-front order with ties in live-list order, the
// index buffer, the buffer sizes when the live count outgrows the capacity,
// and the streams and call of the draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "engine/scene/RecordingRenderDevice.h"
#include "glrender/device/RenderGL.h"

namespace ferro::test {
namespace {

using glrender::TexCoordMask;

// Answers transform kinds 4 and 9 from its fields, or refuses every kind.
class CameraDevice : public RecordingRenderDevice {
public:
    bool GetTransform(int32_t kind, math::mat44& out) override {
        if (!answers) return false;
        if (kind == glrender::TRANSFORM_WORLDVIEW) out = worldView;
        else if (kind == glrender::TRANSFORM_INVERSE_WORLDVIEW) out = inverseWorldView;
        else return false;
        return true;
    }
    bool answers = false;
    math::mat44 worldView, inverseWorldView;
};

// Particles i = 1, 2, ... placed by the init script from its run count:
// position (x, y, z) = path 0, 1, 2 at i seconds; size (1, 2); rotation
// path 3 at i; colour (10, 20, 30, 40).
constexpr const char* kPlacingScript =
    "void main () { _tempv4_ += [1, 0, 0]; float i = _tempv4_[0];"
    " _position_ = [_psys_.EvalPath(0, i), _psys_.EvalPath(1, i), _psys_.EvalPath(2, i)];"
    " _size_x_ = 1; _size_y_ = 2; _rotation_ = _psys_.EvalPath(3, i); _lifetime_ = 100;"
    " _red_ = 10; _green_ = 20; _blue_ = 30; _alpha_ = 40; }";

class ParticleDrawingTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        direct3D = glrender::useDirect3D9;
        glrender::useDirect3D9 = false;
        device = std::make_unique<CameraDevice>();
        fresh();
    }
    // A new system, so that the init script counts from 1 again.
    void fresh() {
        system = makeSystem();
        ASSERT_TRUE(system);
        ASSERT_TRUE(system->initTask().LoadScript(kPlacingScript));
        system->setPathCount(4);
    }
    void TearDown() override {
        system.reset();
        device.reset();
        glrender::useDirect3D9 = direct3D;
        ParticleTest::TearDown();
    }

    // One path per coordinate: value v[i - 1] at i seconds.
    void place(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& z,
               const std::vector<float>& rotation) {
        const std::vector<float>* columns[4] = {&x, &y, &z, &rotation};
        for (int path = 0; path < 4; ++path) {
            std::vector<float> times;
            for (size_t i = 0; i < columns[path]->size(); ++i) times.push_back(float(i + 1));
            system->InitPath(path, times, *columns[path], 1, 1);
        }
    }

    std::vector<vec3> uploadedPositions() const {
        const RecordingStream* stream = device->stream(system->positionStream);
        std::vector<vec3> out(system->getLiveCount() * 4);
        if (stream) std::memcpy(out.data(), stream->bytes.data(), out.size() * sizeof(vec3));
        return out;
    }
    std::vector<uint16_t> uploadedIndices() const {
        const RecordingIndexArray* array = device->indexArray(system->indexArray);
        if (!array) return {};
        return std::vector<uint16_t>(array->indices.begin(), array->indices.begin() + system->indices.size());
    }

    static void expectCorners(const std::vector<vec3>& got, size_t first, const std::vector<vec3>& want) {
        for (size_t k = 0; k < want.size(); ++k) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[first + k].m[c], want[k].m[c], 1e-5f) << "corner " << k << " component " << c;
            }
        }
    }

    std::unique_ptr<CameraDevice> device;
    utils::AutoRef<Nparticlesystem2> system;
    bool direct3D = true;
};

TEST_F(ParticleDrawingTest, CornersFollowTheCameraAxesAndTheRotation) {
    // The camera turned a quarter about y: right is -z, up is y.
    math::mat44 turned;
    turned.m[0] = 0, turned.m[1] = 0, turned.m[2] = 1;
    turned.m[4] = 0, turned.m[5] = 1, turned.m[6] = 0;
    turned.m[8] = -1, turned.m[9] = 0, turned.m[10] = 0;
    const float half = float(M_PI / 2);
    struct Case {
        const char* name;
        bool answers;
        float rotation;
        std::vector<vec3> corners;  // of a particle at the origin, size (1, 2)
    };
    const Case cases[] = {
        {"local XY plane, no rotation", false, 0.0f, {{-1, -2, 0}, {1, -2, 0}, {1, 2, 0}, {-1, 2, 0}}},
        {"local XY plane, a quarter turn", false, half, {{2, -1, 0}, {2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}}},
        {"camera axes, no rotation", true, 0.0f, {{0, -2, 1}, {0, -2, -1}, {0, 2, -1}, {0, 2, 1}}},
        {"camera axes, a quarter turn", true, half, {{0, -1, -2}, {0, 1, -2}, {0, 1, 2}, {0, -1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->answers = c.answers;
        device->worldView = turned;
        place({0}, {0}, {0}, {c.rotation});
        system->PopOut();
        system->FadeIn(1);
        ASSERT_TRUE(system->BeginRender(device.get()));
        expectCorners(uploadedPositions(), 0, c.corners);
        const std::vector<math::vec2>& uv = system->texCoords2[0];
        ASSERT_EQ(uv.size(), 4u);
        const float expectedUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(uv[size_t(k)].m[0], expectedUv[k][0]);
            EXPECT_EQ(uv[size_t(k)].m[1], expectedUv[k][1]);
        }
    }
}

TEST_F(ParticleDrawingTest, QuadsAreIndexedBackToFrontWithTiesInLiveListOrder) {
    // Live list: particles 1, 2, 3 from the head.
    // On the Direct3D 9 device a quad takes six indices, two triangles.
    struct Case {
        const char* name;
        bool answers;
        bool direct3D;
        std::vector<float> x, z;
        std::vector<uint16_t> indices;
    };
    const Case cases[] = {
        // Eye at x = -10 looking along +x: depths 11, 12, 13, the farthest first.
        {"by the camera's view direction", true, false, {1, 2, 3}, {0, 0, 0},
         {8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3}},
        {"by the camera's view direction, Direct3D 9", true, true, {1, 2, 3}, {0, 0, 0},
         {8, 9, 10, 8, 10, 11, 4, 5, 6, 4, 6, 7, 0, 1, 2, 0, 2, 3}},
        // No camera: by |z|, largest first; particles 1 and 3 tie.
        {"by |z| without a camera", false, false, {0, 0, 0}, {-1, 0, 1},
         {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glrender::useDirect3D9 = c.direct3D;
        device->answers = c.answers;
        device->worldView = math::mat44();
        device->worldView.m[0] = 0, device->worldView.m[2] = 1;   // view direction +x
        device->worldView.m[8] = -1, device->worldView.m[10] = 0;
        device->inverseWorldView = translation(-10, 0, 0);
        fresh();
        place(c.x, {0, 0, 0}, c.z, {0, 0, 0});
        system->FadeIn(3);
        ASSERT_TRUE(system->BeginRender(device.get()));
        EXPECT_EQ(uploadedIndices(), c.indices);
        glrender::useDirect3D9 = false;
    }
}

TEST_F(ParticleDrawingTest, ColoursAndTheDrawCall) {
    place({0}, {0}, {0}, {0});
    system->FadeIn(1);
    for (const bool d3d : {false, true}) {
        SCOPED_TRACE(d3d ? "Direct3D 9 order" : "OpenGL order");
        glrender::useDirect3D9 = d3d;
        ASSERT_TRUE(system->BeginRender(device.get()));
        const RecordingStream* colours = device->stream(system->colorStream);
        ASSERT_NE(colours, nullptr);
        const uint8_t expected[2][4] = {{10, 20, 30, 40}, {30, 20, 10, 40}};
        for (int corner = 0; corner < 4; ++corner) {
            EXPECT_EQ(0, std::memcmp(&colours->bytes[size_t(corner) * 4], expected[d3d ? 1 : 0], 4));
        }
    }
    glrender::useDirect3D9 = false;

    device->calls.clear();
    system->Render(device.get());
    const uint32_t keep = glrender::kStreamPosition | glrender::kStreamColor0;
    EXPECT_EQ(device->calls, (std::vector<std::string>{"off " + hexText(~keep), "bind 1", "bind 4",
                                                       "drawIndexed 0 1 0 " + std::to_string(system->createdMs)}));
    // Nothing alive: nothing to draw.
    system->PopOut();
    EXPECT_FALSE(system->BeginRender(device.get()));
}

TEST_F(ParticleDrawingTest, BuffersHoldEveryLiveParticleWhateverTheCapacity) {
    place({0}, {0}, {0}, {0});
    system->setMaxParticleCount(600);
    system->FadeIn(500);
    ASSERT_TRUE(system->BeginRender(device.get()));
    EXPECT_EQ(device->of("alloc"), (std::vector<std::string>{"alloc 1 2400 1", "alloc " + hexText(TexCoordMask(0, 2)) +
                                                                 " 2400 1", "alloc 4 2400 1"}));
    EXPECT_EQ(device->of("ialloc"), (std::vector<std::string>{"ialloc 2400 1"}));

    // The capacity lowered below the live count: the buffers stay.
    system->setMaxParticleCount(10);
    device->calls.clear();
    ASSERT_TRUE(system->BeginRender(device.get()));
    EXPECT_TRUE(device->of("alloc").empty());
    EXPECT_EQ(device->of("write"),
              (std::vector<std::string>{"write 1 24000", "write " + hexText(TexCoordMask(0, 2)) + " 16000",
                                        "write 4 8000"}));

    // More particles than the buffers hold: made again for the live count.
    system->PopOut();
    system->FadeIn(700);
    device->calls.clear();
    ASSERT_TRUE(system->BeginRender(device.get()));
    EXPECT_EQ(device->of("free").size(), 3u);
    EXPECT_EQ(device->of("ifree").size(), 1u);
    EXPECT_EQ(device->of("ialloc"), (std::vector<std::string>{"ialloc 2800 1"}));
    for (glrender::IVertexArray* stream : {system->positionStream, system->colorStream, system->texCoordStreams[0]}) {
        ASSERT_NE(device->stream(stream), nullptr);
        EXPECT_EQ(stream->GetVertexCount(), 2800);
    }
    const std::vector<uint16_t> indices = uploadedIndices();
    ASSERT_EQ(indices.size(), 2800u);
    EXPECT_EQ(*std::max_element(indices.begin(), indices.end()), 2799);

    // A device that makes no buffers: nothing is drawn, and nothing leaks.
    system->PopOut();
    system->FadeIn(800);
    device->failAllocations = 1;
    EXPECT_FALSE(system->BeginRender(device.get()));
    system->Render(device.get());
    EXPECT_TRUE(device->of("drawIndexed").empty());
    EXPECT_TRUE(system->BeginRender(device.get()));
}

}  // namespace
}  // namespace ferro::test
