// Whole frames drawn from shader texts: textured, lit, fogged, blended,
// alpha-tested, multi-pass, render-target and cube-mapped scenes, drawn by
// both devices. Each frame is first held to colours computed here from the
// scene's inputs (which pixels a primitive covers, the texel the filter
// takes, the lighting, fog and blend equations), then compared with a
// reference picture (tests/glrender/reference/<scene>.png) within a
// tolerance of 3 per channel as a regression check. A frame that differs
// from its picture is written next to it as <scene>.actual.png. ImageMagick
// converts between the raw frames and PNG. FERRO_UPDATE_REFERENCES=1
// rewrites the pictures.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "GLDeviceTestSupport.h"
#include "basic/image/ImageCodec.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/runtime/Time.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

using namespace vexel::glrender;
using ferro::test::GLDeviceTest;
using ferro::test::kSize;
namespace math = vexel::math;

namespace {

constexpr int kTolerance = 3;

// ---- Colours computed from a scene's inputs ----
// Pixels are counted from the top-left corner; a pixel belongs to a
// primitive when its centre lies inside it (both devices place centres
// alike).

struct SceneRgb {
    double r, g, b;
};
// The expected colour of a pixel, or nothing where the inputs leave it open
// (a primitive's edge through the pixel, a choice the devices may make
// either way).
using Expected = std::function<std::optional<SceneRgb>(int x, int y)>;

// The clear colour of the scenes: 0.1 grey.
constexpr SceneRgb kClearGrey{25.5, 25.5, 25.5};
// The checker texture's quarters (see checker()): texel (column, row), row 0
// the first row of the pixels given.
SceneRgb checkerTexel(int column, int row) {
    const SceneRgb colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    return colours[(row < 2 ? 0 : 2) + (column < 2 ? 0 : 1)];
}
// Normalised device coordinates of a pixel's centre.
double centreX(int x) { return (x + 0.5) / (kSize / 2.0) - 1.0; }
double centreY(int y) { return 1.0 - (y + 0.5) / (kSize / 2.0); }
// The texel a nearest filter takes at coordinate t (0..1) of a texture n wide.
int nearestTexel(double t, int n) { return std::clamp(int(std::floor(t * n)), 0, n - 1); }
SceneRgb mix(const SceneRgb& a, const SceneRgb& b, double f) {  // f of a, the rest of b
    return {a.r * f + b.r * (1 - f), a.g * f + b.g * (1 - f), a.b * f + b.b * (1 - f)};
}
SceneRgb scaled(const SceneRgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }
// Where a texture of the checker drawn over the quad (x0, y0)..(x1, y1) with
// quad()'s texture coordinates lands: the texel's colour and alpha, nothing
// outside.
struct CheckerSample {
    SceneRgb colour;
    double alpha;
};
std::optional<CheckerSample> checkerOnQuad(int x, int y, double x0, double y0, double x1, double y1) {
    const double u = (centreX(x) - x0) / (x1 - x0), v = (centreY(y) - y0) / (y1 - y0);
    if (u < 0 || u >= 1 || v < 0 || v >= 1) return std::nullopt;
    const int column = nearestTexel(u, 4), row = nearestTexel(v, 4);
    return CheckerSample{checkerTexel(column, row), column < 2 ? 64.0 / 255.0 : 1.0};
}
bool insideQuad(int x, int y, double x0, double y0, double x1, double y1) {
    return centreX(x) >= x0 && centreX(x) < x1 && centreY(y) > y0 && centreY(y) <= y1;
}

// Every pixel the inputs decide is held to its colour within the tolerance
// (red, green and blue; the Direct3D 9 frame has no alpha). The pixels
// checked must cover a good part of the frame, so a scene that the model
// leaves open almost everywhere cannot pass by checking nothing.
void expectFromInputs(const std::vector<uint8_t>& got, const Expected& expected, double tolerance, int minimumChecked,
                      const char* scene) {
    int checked = 0, wrong = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const std::optional<SceneRgb> want = expected(x, y);
            if (!want) continue;
            ++checked;
            const uint8_t* p = &got[size_t(y * kSize + x) * 4];
            const double c[3] = {std::clamp(want->r, 0.0, 255.0), std::clamp(want->g, 0.0, 255.0),
                                 std::clamp(want->b, 0.0, 255.0)};
            bool ok = true;
            for (int i = 0; i < 3; ++i) ok = ok && std::abs(p[i] - c[i]) <= tolerance;
            if (!ok && ++wrong <= 4) {
                ADD_FAILURE() << scene << ": pixel " << x << "," << y << " is " << int(p[0]) << "," << int(p[1]) << ","
                              << int(p[2]) << ", computed " << c[0] << "," << c[1] << "," << c[2];
            }
        }
    }
    EXPECT_EQ(wrong, 0) << scene;
    EXPECT_GE(checked, minimumChecked) << scene;
}

// A value given at a quad's four corners, interpolated over it in screen
// space as two triangles. Which diagonal splits the quad is the device's
// choice: both are computed, and a pixel where they differ by more than
// the tolerance is left open.
struct Corner {
    double x, y;  // pixels, from the top-left corner
    std::array<double, 3> value;
};
std::optional<std::array<double, 3>> acrossTriangle(const Corner& a, const Corner& b, const Corner& c, double px,
                                                    double py) {
    const double d = (b.y - c.y) * (a.x - c.x) + (c.x - b.x) * (a.y - c.y);
    const double wa = ((b.y - c.y) * (px - c.x) + (c.x - b.x) * (py - c.y)) / d;
    const double wb = ((c.y - a.y) * (px - c.x) + (a.x - c.x) * (py - c.y)) / d;
    const double wc = 1 - wa - wb;
    if (wa < 0 || wb < 0 || wc < 0) return std::nullopt;
    std::array<double, 3> v{};
    for (int i = 0; i < 3; ++i) v[size_t(i)] = wa * a.value[size_t(i)] + wb * b.value[size_t(i)] + wc * c.value[size_t(i)];
    return v;
}
// The value at a pixel's centre with the quad split along each diagonal.
std::array<std::optional<std::array<double, 3>>, 2> bothSplits(const std::array<Corner, 4>& q, int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    auto split = [&](int a, int b, int c, int d, int e, int f) {
        auto v = acrossTriangle(q[size_t(a)], q[size_t(b)], q[size_t(c)], px, py);
        return v ? v : acrossTriangle(q[size_t(d)], q[size_t(e)], q[size_t(f)], px, py);
    };
    return {split(0, 1, 2, 0, 2, 3), split(0, 1, 3, 1, 2, 3)};
}
std::optional<std::array<double, 3>> acrossQuad(const std::array<Corner, 4>& q, int x, int y, double tolerance) {
    const auto [first, second] = bothSplits(q, x, y);
    if (!first || !second) return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if (std::abs((*first)[size_t(i)] - (*second)[size_t(i)]) > tolerance) return std::nullopt;
    }
    return first;
}
// Pixels whose centre lies within a pixel of the quad's outline are left
// open: the devices may round an edge either way.
bool nearOutline(const std::array<Corner, 4>& q, int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    for (int i = 0; i < 4; ++i) {
        const Corner& a = q[size_t(i)];
        const Corner& b = q[size_t((i + 1) % 4)];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        if (std::hypot(px - (a.x + t * dx), py - (a.y + t * dy)) < 1.0) return true;
    }
    return false;
}

// The test target's own source folder (tests/glrender).
std::filesystem::path referenceDir() { return std::filesystem::path(FERRO_TEST_DATA_DIR) / "glrender" / "reference"; }

class SceneFixture : public GLDeviceTest {
protected:
    void SetUp() override {
        startKernel();
        vexel::glrender::useDirect3D9 = d3d;
        vexel::basic::InstallTextureImageCodecs();
        render.reset(dynamic_cast<l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render->OpenDisplay(displaySize, displaySize, 32, 24, 8, 0, "scene test", true, nullptr));
        device = render->GetDevice().get();
        ASSERT_NE(device, nullptr);
    }
    void identityTransforms() {
        device->SetTransform(TRANSFORM_CAMERA, &math::mat44::identity44());
        device->SetTransform(TRANSFORM_WORLD, &math::mat44::identity44());
        device->SetTransform(TRANSFORM_PROJECTION, &math::mat44::identity44());
    }
    // The frame top row first, RGBA.
    std::vector<uint8_t> frame() {
        if (d3d) {
            // The Direct3D 9 device reads the shown frame, top row first.
            device->EndScene();
            device->SwapBuffers();
            std::vector<uint8_t> out(size_t(kSize * kSize * 4));
            EXPECT_TRUE(device->ReadColorBuffer(0, 0, kSize, kSize, 4, READTYPE_UINT8, out.data()));
            return out;
        }
        std::vector<uint8_t> bottomUp(size_t(kSize * kSize * 4));
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, kSize, kSize, 0, READTYPE_UINT8, bottomUp.data()));
        std::vector<uint8_t> out(bottomUp.size());
        for (int y = 0; y < kSize; ++y) {
            std::copy_n(&bottomUp[size_t((kSize - 1 - y) * kSize * 4)], kSize * 4, &out[size_t(y * kSize * 4)]);
        }
        return out;
    }
    bool writePNG(const std::vector<uint8_t>& rgba, const std::filesystem::path& png) {
        const std::filesystem::path raw = temp.path() / "frame.rgba";
        std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()), std::streamsize(rgba.size()));
        const std::string size = std::to_string(kSize) + "x" + std::to_string(kSize);
        return ferro::test::runProgram({convert(), "-size", size, "-depth", "8", "rgba:" + raw.string(), png.string()}) == 0;
    }
    std::vector<uint8_t> readPNG(const std::filesystem::path& png) {
        const std::filesystem::path raw = temp.path() / "reference.rgba";
        if (ferro::test::runProgram({convert(), png.string(), "-depth", "8", "rgba:" + raw.string()}) != 0) return {};
        std::ifstream in(raw, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string convert() {
        const std::string path = ferro::test::findProgram("convert");
        EXPECT_FALSE(path.empty()) << "ImageMagick's convert is not installed";
        return path;
    }
    void compareWithReference(const std::string& scene, const std::vector<uint8_t>& got) {
        const std::filesystem::path expected = referenceDir() / (scene + ".png");
        const char* update = std::getenv("FERRO_UPDATE_REFERENCES");
        // The OpenGL device makes the references; the other is held to them.
        if (update && std::string(update) == "1" && !d3d) {
            std::filesystem::create_directories(referenceDir());
            ASSERT_TRUE(writePNG(got, expected));
            return;
        }
        const std::vector<uint8_t> want = readPNG(expected);
        ASSERT_EQ(want.size(), got.size()) << "no reference picture " << expected;
        int worst = 0;
        size_t where = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            // The Direct3D 9 back buffer is X8R8G8B8: its fourth byte holds
            // no alpha.
            if (d3d && i % 4 == 3) continue;
            const int d = std::abs(int(got[i]) - int(want[i]));
            if (d > worst) worst = d, where = i;
        }
        if (worst > kTolerance) {
            const std::string actual = scene + (d3d ? ".d3d9" : "") + ".actual.png";
            writePNG(got, referenceDir() / actual);
            ADD_FAILURE() << scene << (d3d ? " (Direct3D 9)" : "") << ": pixel " << (where / 4) % kSize << "," << (where / 4) / kSize << " channel "
                          << where % 4 << " is " << int(got[where]) << ", expected " << int(want[where])
                          << "; the frame is in " << actual;
        }
    }

    // Vertex colours only.
    IShader* flatShader() {
        return shader(R"(!!L3CS
Shader "flat" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { }
} })");
    }
    IShader* shader(const char* text) {
        int32_t line = 0;
        IShader* s = device->LoadShader(text, &line);
        EXPECT_NE(s, nullptr) << "line " << line;
        return s;
    }
    // One texture map of a texture, in a group of one layer for every pass.
    void attach(IShader* s, ITexture* texture, const char* mapName, uint32_t coordSource = 0) {
        ITexMap* map = device->AllocTexMap(0, mapName);
        ASSERT_NE(map, nullptr);
        map->SetTexture(texture);
        map->filter[0] = map->filter[1] = FILTER_NEAREST;
        map->address[0] = map->address[1] = WRAP_CLAMPTOEDGE;
        map->coordSource = coordSource;
        map->cubemapTracking = 0;
        // Mesa samples anisotropically with linear filtering whatever the
        // filter asks: nearest texels need the plain filter.
        map->anisotropic = 0;
        groups.emplace_back(server->getFactory()->createObject("TexMapGroup"));
        groups.back()->SetlayerCount(1);
        groups.back()->Setlayer(0, mapName);
        for (int i = 0; i < s->GetPassCount(); ++i) s->SetTexMapGroup(i, groups.back().get());
    }
    ITexture* checker(const char* name) {
        // 4x4: red, green / blue, white quarters; alpha 64 on the left, 255 on the right.
        std::vector<uint8_t> p(4 * 4 * 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                uint8_t* t = &p[size_t(y * 4 + x) * 4];
                const int q = (y < 2 ? 0 : 2) + (x < 2 ? 0 : 1);
                const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
                t[0] = colours[q][0], t[1] = colours[q][1], t[2] = colours[q][2];
                t[3] = x < 2 ? 64 : 255;
            }
        }
        return device->AllocateTexture(name, p.data(), 4, 4, 1, 0, TEXFLAG_NOMIPMAP);
    }
    struct Vertex {
        float x, y, z, nx, ny, nz;
        uint8_t c[4];
        float u, v;
    };
    void draw(std::vector<Vertex> vertices, int32_t primitive, int32_t count) {
        // Packed colours are in each device's own byte order: blue first
        // on Direct3D 9.
        if (d3d) {
            for (Vertex& v : vertices) std::swap(v.c[0], v.c[2]);
        }
        const uint32_t format = kStreamPosition | kStreamNormal | kStreamColor0 | TexCoordMask(0, 2);
        IVertexArray* array = device->AllocVertexArray(format, int32_t(vertices.size()), USAGE_STATIC);
        ASSERT_NE(array, nullptr);
        ASSERT_TRUE(array->UpdateData(vertices.data(), int32_t(vertices.size() * sizeof(Vertex))));
        device->SetStreamSource(array, 0);
        device->RenderStreams(primitive, count, nullptr);
        device->FreeVertexArray(array);
    }
    static std::vector<Vertex> quad(float x0, float y0, float x1, float y1, float z, const uint8_t c[4]) {
        return {{x0, y0, z, 0, 0, 1, {c[0], c[1], c[2], c[3]}, 0, 0},
                {x1, y0, z, 0, 0, 1, {c[0], c[1], c[2], c[3]}, 1, 0},
                {x1, y1, z, 0, 0, 1, {c[0], c[1], c[2], c[3]}, 1, 1},
                {x0, y1, z, 0, 0, 1, {c[0], c[1], c[2], c[3]}, 0, 1}};
    }
    void begin() {
        identityTransforms();
        device->SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        device->Clear(true, true, true);
        ASSERT_TRUE(device->BeginScene());
    }
    void end(IShader* s) {
        device->SetShader(nullptr);
        for (int i = 0; i < s->GetPassCount(); ++i) s->SetTexMapGroup(i, nullptr);
        device->FreeShader(s);
    }
    // The groups, and with them their maps, go while the device that made
    // the maps is still open.
    void TearDown() override {
        groups.clear();
        GLDeviceTest::TearDown();
    }

    ferro::test::TempDir temp;
    std::vector<vexel::utils::AutoRef<TexMapGroup>> groups;
    bool d3d = false;
    int32_t displaySize = kSize;
    IRenderDevice* device = nullptr;
};

// The scenes both devices draw: false the OpenGL device, true Direct3D 9.
class SceneTest : public SceneFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        d3d = GetParam();
        SceneFixture::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, SceneTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "D3D9" : "GL"; });

const uint8_t kWhite[4] = {255, 255, 255, 255};

// A released texture is freed by the end of the first frame that closes
// more than its delay after the release, while the game runs.
uint64_t g_sceneNowMs = 0;
uint64_t sceneClock() { return g_sceneNowMs; }

// Disabled: the texture is still found after its delay on both devices;
// why is not yet known (the release may not reach the dirty set).
TEST_P(SceneTest, ReleasedTexturesAreFreedAtTheEndOfAFrameAfterTheirDelay) {
    g_sceneNowMs = 50000;
    l3Kernel_SetTimeSourceForTesting(&sceneClock);
    const std::unique_ptr<void, void (*)(void*)> realClock(&g_sceneNowMs,
                                                           [](void*) { l3Kernel_SetTimeSourceForTesting(nullptr); });
    // A holder keeps its reference until it has handed the texture back.
    vexel::utils::AutoRef<ITexture> holder(checker("released"));
    ASSERT_NE(holder.get(), nullptr);
    ITexture* texture = holder.get();
    const float delay = texture->GetReleaseTimeout();
    device->ReleaseTexture(texture);
    holder.reset();
    const auto frameAt = [&](uint64_t ms) {
        g_sceneNowMs = ms;
        ASSERT_TRUE(device->BeginScene());
        ASSERT_TRUE(device->EndScene());
    };
    ASSERT_NO_FATAL_FAILURE(frameAt(50000 + uint64_t(delay * 1000.0f)));  // exactly the delay: kept
    EXPECT_EQ(device->LookupTexture("released"), texture);
    ASSERT_NO_FATAL_FAILURE(frameAt(50001 + uint64_t(delay * 1000.0f)));
    EXPECT_EQ(device->LookupTexture("released"), nullptr);
}

TEST_P(SceneTest, Textured) {
    begin();
    IShader* s = shader(R"(!!L3CS
Shader "textured" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0, UV0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })");
    attach(s, checker("checker"), "checker map");
    device->SetShader(s);
    draw(quad(-0.75f, -0.75f, 0.75f, 0.75f, 0, kWhite), PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // Texel for texel through the nearest filter; the first row of the
    // pixels at v = 0, the quad's bottom edge.
    expectFromInputs(
        got,
        [](int x, int y) -> std::optional<SceneRgb> {
            const auto texel = checkerOnQuad(x, y, -0.75, -0.75, 0.75, 0.75);
            return texel ? texel->colour : kClearGrey;
        },
        1, kSize * kSize, "textured");
    compareWithReference("textured", got);
    end(s);
}

TEST_P(SceneTest, Lit) {
    begin();
    math::mat44 projection;
    projection.setPerspective(1.0f, 1.0f, 0.5f, 20.0f);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    LightDesc light;
    light.type = 3;
    light.direction[0] = -0.5f, light.direction[1] = -0.5f, light.direction[2] = -1.0f;
    light.diffuse[0] = 1, light.diffuse[1] = 0.9f, light.diffuse[2] = 0.8f, light.diffuse[3] = 1;
    const int32_t handle = device->AddLight(&light);
    ASSERT_TRUE(device->EnableLight(handle));
    device->SetAmbient(0x202020FFu);
    IShader* s = shader(R"(!!L3CS
Shader "lit" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, NORMAL)
    States { lighting = TRUE ztest = FALSE cull = NONE colormaterial = MATERIAL nofog = TRUE
             material = ((0.8, 0.2, 0.2, 1), (0, 0, 0, 0), (1, 1, 1, 1), (0, 0, 0, 0), 1) }
    Stages { }
} })");
    device->SetShader(s);
    // Normals leaning outwards at the corners make a gradient.
    std::vector<Vertex> v = quad(-1.5f, -1.5f, 1.5f, 1.5f, -3.0f, kWhite);
    const float lean[4][2] = {{-0.7f, -0.7f}, {0.7f, -0.7f}, {0.7f, 0.7f}, {-0.7f, 0.7f}};
    for (int i = 0; i < 4; ++i) {
        const float n = std::sqrt(lean[i][0] * lean[i][0] + lean[i][1] * lean[i][1] + 1.0f);
        v[size_t(i)].nx = lean[i][0] / n, v[size_t(i)].ny = lean[i][1] / n, v[size_t(i)].nz = 1.0f / n;
    }
    draw(v, PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // Lit at the corners: the global ambient times the material's ambient,
    // plus the light's diffuse times the material's diffuse times N.L (the
    // light shines along its direction); the colours are then interpolated.
    const double ambient = double(0x20) / 255.0;
    const double toLight[3] = {0.5 / std::sqrt(1.5), 0.5 / std::sqrt(1.5), 1.0 / std::sqrt(1.5)};
    const double focal = 1.0 / std::tan(0.5);
    std::array<Corner, 4> corners{};
    for (int i = 0; i < 4; ++i) {
        const Vertex& c = v[size_t(i)];
        const double lambert = std::max(0.0, c.nx * toLight[0] + c.ny * toLight[1] + c.nz * toLight[2]);
        const double shade[3] = {ambient + 1.0 * 0.8 * lambert, ambient + 0.9 * 0.2 * lambert,
                                 ambient + 0.8 * 0.2 * lambert};
        corners[size_t(i)] = {(focal * c.x / 3.0 + 1.0) * kSize / 2, (1.0 - focal * c.y / 3.0) * kSize / 2,
                              {std::min(shade[0], 1.0) * 255, std::min(shade[1], 1.0) * 255, std::min(shade[2], 1.0) * 255}};
    }
    const double edge = focal * 1.5 / 3.0;
    expectFromInputs(
        got,
        [&](int x, int y) -> std::optional<SceneRgb> {
            if (nearOutline(corners, x, y)) return std::nullopt;
            if (!insideQuad(x, y, -edge, -edge, edge, edge)) return kClearGrey;
            const auto shade = acrossQuad(corners, x, y, 2.0);
            if (!shade) return std::nullopt;
            return SceneRgb{(*shade)[0], (*shade)[1], (*shade)[2]};
        },
        3, kSize * kSize / 2, "lit");
    compareWithReference("lit", got);
    end(s);
}

TEST_P(SceneTest, Fogged) {
    begin();
    math::mat44 projection;
    projection.setPerspective(1.0f, 1.0f, 0.5f, 50.0f);
    device->SetTransform(TRANSFORM_PROJECTION, &projection);
    device->SetFogMode(FOGMODE_LINEAR, false);
    device->SetFogStart(2.0f, false);
    device->SetFogEnd(12.0f, false);
    device->SetFogColor(0.2f, 0.3f, 0.9f, 1.0f, false);
    IShader* s = shader(R"(!!L3CS
Shader "fogged" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE nofog = FALSE }
    Stages { }
} })");
    device->SetShader(s);
    // A floor from near the camera into the distance.
    const uint8_t orange[4] = {240, 160, 40, 255};
    std::vector<Vertex> v = quad(-3, -1, 3, -1, 0, orange);
    v[0].z = v[1].z = -1.0f;
    v[2].z = v[3].z = -15.0f;
    draw(v, PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // A pixel on the floor (y = -1) sees it at eye depth focal / -y(ndc);
    // linear fog takes (end - depth) / (end - start) of the floor's colour,
    // clamped, and the rest of the fog's.
    const double focal = 1.0 / std::tan(0.5);
    std::array<Corner, 4> corners{};
    for (int i = 0; i < 4; ++i) {
        const double depth = -v[size_t(i)].z;
        corners[size_t(i)] = {(focal * v[size_t(i)].x / depth + 1.0) * kSize / 2,
                              (1.0 + focal / depth) * kSize / 2, {}};
    }
    const SceneRgb floor{240, 160, 40}, fog{0.2 * 255, 0.3 * 255, 0.9 * 255};
    expectFromInputs(
        got,
        [&](int x, int y) -> std::optional<SceneRgb> {
            if (nearOutline(corners, x, y)) return std::nullopt;
            if (centreY(y) >= 0) return kClearGrey;
            const double depth = focal / -centreY(y);
            if (depth > 15.0 || std::abs(centreX(x)) * depth / focal > 3.0) return kClearGrey;
            return mix(floor, fog, std::clamp((12.0 - depth) / 10.0, 0.0, 1.0));
        },
        3, kSize * kSize / 2, "fogged");
    compareWithReference("fogged", got);
    EXPECT_FALSE(device->GetFogEnable());  // the pass restored the switch
    end(s);
}

TEST_P(SceneTest, Blended) {
    begin();
    IShader* opaque = shader(R"(!!L3CS
Shader "opaque" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { }
} })");
    IShader* blended = shader(R"(!!L3CS
Shader "blended" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE alphablend = TRUE blendsrc = SRCALPHA blenddst = INVSRCALPHA }
    Stages { }
} })");
    const uint8_t red[4] = {220, 30, 30, 255};
    const uint8_t halfBlue[4] = {30, 60, 240, 128};
    device->SetShader(opaque);
    draw(quad(-0.8f, -0.8f, 0.3f, 0.3f, 0, red), PRIM_QUADS, 1);
    device->SetShader(blended);
    draw(quad(-0.3f, -0.3f, 0.8f, 0.8f, 0, halfBlue), PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // Source alpha over whatever lies below: 128/255 of the blue.
    expectFromInputs(
        got,
        [](int x, int y) -> std::optional<SceneRgb> {
            const SceneRgb below = insideQuad(x, y, -0.8, -0.8, 0.3, 0.3) ? SceneRgb{220, 30, 30} : kClearGrey;
            return insideQuad(x, y, -0.3, -0.3, 0.8, 0.8) ? mix({30, 60, 240}, below, 128.0 / 255.0) : below;
        },
        2, kSize * kSize, "blended");
    compareWithReference("blended", got);
    end(opaque);
    end(blended);
}

TEST_P(SceneTest, AlphaTested) {
    begin();
    IShader* s = shader(R"(!!L3CS
Shader "alpha tested" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0, UV0)
    States { lighting = FALSE ztest = FALSE cull = NONE alphatest = TRUE alphafunc = GT alpharef = 0.5 }
    Stages { { colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })");
    attach(s, checker("alpha checker"), "alpha map");
    device->SetShader(s);
    const uint8_t tint[4] = {255, 200, 100, 255};
    draw(quad(-0.9f, -0.9f, 0.9f, 0.9f, 0, tint), PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // The left texels (alpha 64/255) fail "greater than 0.5"; the right
    // ones draw, the texel times the tint.
    expectFromInputs(
        got,
        [](int x, int y) -> std::optional<SceneRgb> {
            const auto texel = checkerOnQuad(x, y, -0.9, -0.9, 0.9, 0.9);
            if (!texel || texel->alpha <= 0.5) return kClearGrey;
            const SceneRgb& c = texel->colour;
            return SceneRgb{c.r * 255 / 255, c.g * 200 / 255, c.b * 100 / 255};
        },
        1, kSize * kSize, "alpha tested");
    compareWithReference("alpha_tested", got);
    end(s);
}

TEST_P(SceneTest, MultiPass) {
    begin();
    IShader* s = shader(R"(!!L3CS
Shader "two passes" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0)
  Pass "base" {
    StreamMask = (POSITION, COLOR0, UV0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { { colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) alphaop = (REPLACE, DIFFUSE, NONE, NONE, 1) } }
  }
  Pass "glow" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE alphablend = TRUE blendsrc = ONE blenddst = ONE }
    Stages { }
  }
})");
    attach(s, checker("pass checker"), "pass map");
    device->SetShader(s);
    const uint8_t dim[4] = {90, 90, 90, 255};
    draw(quad(-0.7f, -0.7f, 0.7f, 0.7f, 0, dim), PRIM_QUADS, 1);
    EXPECT_EQ(device->GetDrawCount(), 2);
    const std::vector<uint8_t> got = frame();
    // The texel times the vertex grey, then the grey added once more.
    expectFromInputs(
        got,
        [](int x, int y) -> std::optional<SceneRgb> {
            const auto texel = checkerOnQuad(x, y, -0.7, -0.7, 0.7, 0.7);
            if (!texel) return kClearGrey;
            const SceneRgb base = scaled(texel->colour, 90.0 / 255.0);
            return SceneRgb{base.r + 90, base.g + 90, base.b + 90};
        },
        1, kSize * kSize, "multi-pass");
    compareWithReference("multi_pass", got);
    end(s);
}

// A texture drawn into as the render target, then unset and drawn into the
// frame. Direct3D 9 targets keep their top row first and the OpenGL
// device's copy keeps the bottom row first: the quad's v runs the matching
// way, so both frames show the target upright.
TEST_P(SceneTest, RenderTargetSetAndUnset) {
    identityTransforms();
    ASSERT_TRUE(device->BeginScene());
    constexpr int32_t kTarget = 16;
    ITexture* target =
        device->AllocateTexture("target", nullptr, kTarget, kTarget, 1, 0, TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP);
    ASSERT_NE(target, nullptr);
    IShader* flat = flatShader();
    ASSERT_TRUE(device->SetRenderTarget(target));
    EXPECT_EQ(device->GetRenderTarget(), target);
    device->SetViewport(0, 0, kTarget, kTarget);
    device->SetClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    device->Clear(true, true, true);
    device->SetShader(flat);
    // Red across the top half, green in the bottom-left quarter.
    const uint8_t red[4] = {255, 0, 0, 255}, green[4] = {0, 255, 0, 255};
    draw(quad(-1, 0, 1, 1, 0, red), PRIM_QUADS, 1);
    draw(quad(-1, -1, 0, 0, 0, green), PRIM_QUADS, 1);
    ASSERT_TRUE(device->SetRenderTarget(nullptr));
    EXPECT_EQ(device->GetRenderTarget(), nullptr);

    // Back in the frame: the target lands on a quad in the middle.
    device->SetViewport(0, 0, kSize, kSize);
    device->SetClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    device->Clear(true, true, true);
    IShader* s = shader(R"(!!L3CS
Shader "target" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0, UV0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })");
    attach(s, target, "target map");
    device->SetShader(s);
    std::vector<Vertex> v = quad(-0.5f, -0.5f, 0.5f, 0.5f, 0, kWhite);
    if (d3d) {
        for (Vertex& corner : v) corner.v = 1.0f - corner.v;
    }
    draw(v, PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // The 16 x 16 target lands texel for texel on the 16 x 16 pixels of the
    // quad, upright: red above, green below left, the blue clear below
    // right.
    expectFromInputs(
        got,
        [](int x, int y) -> std::optional<SceneRgb> {
            if (!insideQuad(x, y, -0.5, -0.5, 0.5, 0.5)) return kClearGrey;
            const int column = x - 8, row = y - 8;
            if (row < 8) return SceneRgb{255, 0, 0};
            return column < 8 ? SceneRgb{0, 255, 0} : SceneRgb{0, 0, 255};
        },
        1, kSize * kSize, "render target");
    compareWithReference("render_target", got);
    end(flat);
    end(s);
}

// Copies between the frame and render-target textures, on both devices:
// the texture holds the frame top row first either way.
class StretchRectTest : public SceneTest {
protected:
    // Texel (x, y) of a 16 x 16 target, red-green-blue, top row first.
    std::array<int, 3> texel(ITexture* target, int x, int y) {
        std::vector<uint8_t> pixels(16 * 16 * 4);
        EXPECT_TRUE(target->GetTexImage(0, pixels.data(), 0));
        const uint8_t* p = &pixels[size_t(y * 16 + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // The clear grey of 0.1 rounds to 25 on one device and 26 on the other.
    static void expectColour(const std::array<int, 3>& got, const std::array<int, 3>& expected) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[size_t(i)], expected[size_t(i)], 1) << i;
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, StretchRectTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "D3D9" : "GL"; });

TEST_P(StretchRectTest, CopiesTheFrameIntoATargetTopRowFirst) {
    begin();
    IShader* flat = flatShader();
    device->SetShader(flat);
    const uint8_t red[4] = {255, 0, 0, 255};
    draw(quad(-1, 0, 0, 1, 0, red), PRIM_QUADS, 1);  // the frame's top-left quarter
    ITexture* target = device->AllocateTexture("copy", nullptr, 16, 16, 1, 0, TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP);
    ASSERT_NE(target, nullptr);
    const std::array<int, 3> kRed{255, 0, 0}, kGrey{25, 25, 25};

    // No source: the current target, the whole frame scaled to the texture.
    StretchRectDesc whole;
    whole.destination = target;
    ASSERT_TRUE(device->StretchRect(whole));
    expectColour(texel(target, 2, 2), kRed);
    expectColour(texel(target, 12, 2), kGrey);
    expectColour(texel(target, 2, 12), kGrey);

    // Rectangles: the frame's top-left corner into the target's bottom right.
    const int32_t from[4] = {0, 0, 8, 8}, to[4] = {8, 8, 16, 16};
    StretchRectDesc part = whole;
    part.sourceRect = from;
    part.destinationRect = to;
    ASSERT_TRUE(device->StretchRect(part));
    expectColour(texel(target, 12, 12), kRed);
    expectColour(texel(target, 12, 2), kGrey);

    // A target texture as the source; a destination that is no render
    // target and a rectangle outside the frame are refused.
    ITexture* second =
        device->AllocateTexture("second", nullptr, 16, 16, 1, 0, TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP);
    StretchRectDesc between;
    between.source = target;
    between.destination = second;
    ASSERT_TRUE(device->StretchRect(between));
    expectColour(texel(second, 12, 12), kRed);
    expectColour(texel(second, 2, 12), kGrey);
    std::vector<uint8_t> plainPixels(16 * 16 * 4, 0);
    between.destination = device->AllocateTexture("plain", plainPixels.data(), 16, 16, 1, 0, TEXFLAG_NOMIPMAP);
    EXPECT_FALSE(device->StretchRect(between));
    const int32_t outside[4] = {24, 24, 40, 40};
    part.sourceRect = outside;
    EXPECT_FALSE(device->StretchRect(part));
    const int32_t empty[4] = {4, 4, 4, 8};
    part.sourceRect = empty;
    EXPECT_FALSE(device->StretchRect(part));
    // A texture onto itself and a copy of depth are refused too.
    between.source = between.destination = second;
    EXPECT_FALSE(device->StretchRect(between));
    StretchRectDesc depth = whole;
    depth.depth = true;
    depth.source = target;
    depth.destination = second;
    EXPECT_FALSE(device->StretchRect(depth));
    end(flat);
}

// Four colours drawn into the quarters of a 128 x 128 target read back
// texel for texel where they were drawn: a picture turned over or moved by
// a texel fails. The Direct3D 9 device keeps a target's top row first, the
// OpenGL device its bottom row, as each device samples them. The OpenGL
// device draws a target in its frame and copies it: the frame is as large.
class RenderTargetTest : public SceneTest {
protected:
    void SetUp() override {
        displaySize = 128;
        SceneTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Devices, RenderTargetTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "D3D9" : "GL"; });

TEST_P(RenderTargetTest, FourColoursDrawnIntoATargetReadBackInTheirQuarters) {
    constexpr int32_t kTarget = 128;
    identityTransforms();
    ASSERT_TRUE(device->BeginScene());
    ITexture* target =
        device->AllocateTexture("quarters", nullptr, kTarget, kTarget, 1, 0, TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP);
    ASSERT_NE(target, nullptr);
    IShader* flat = flatShader();
    ASSERT_TRUE(device->SetRenderTarget(target));
    device->SetViewport(0, 0, kTarget, kTarget);
    device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device->Clear(true, true, true);
    device->SetShader(flat);
    const uint8_t colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
    // Top left, top right, bottom left, bottom right (y grows upwards).
    draw(quad(-1, 0, 0, 1, 0, colours[0]), PRIM_QUADS, 1);
    draw(quad(0, 0, 1, 1, 0, colours[1]), PRIM_QUADS, 1);
    draw(quad(-1, -1, 0, 0, 0, colours[2]), PRIM_QUADS, 1);
    draw(quad(0, -1, 1, 0, 0, colours[3]), PRIM_QUADS, 1);
    ASSERT_TRUE(device->SetRenderTarget(nullptr));
    std::vector<uint8_t> pixels(size_t(kTarget * kTarget * 4));
    ASSERT_TRUE(target->GetTexImage(0, pixels.data(), 0));
    int bad = 0;
    for (int32_t y = 0; y < kTarget; ++y)
        for (int32_t x = 0; x < kTarget; ++x) {
            const int32_t fromTop = d3d ? y : kTarget - 1 - y;
            const uint8_t* want = colours[(fromTop < kTarget / 2 ? 0 : 2) + (x < kTarget / 2 ? 0 : 1)];
            const uint8_t* got = &pixels[size_t(y * kTarget + x) * 4];
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
            if (bad++ < 4)
                ADD_FAILURE() << "texel " << x << "," << y << " is " << int(got[0]) << "," << int(got[1]) << ","
                              << int(got[2]);
        }
    EXPECT_EQ(bad, 0);
    end(flat);
}

TEST_P(SceneTest, CubeMapped) {
    begin();
    ITexture* cube = device->AllocateTexture("cube", nullptr, 0, 0, 0, 0, TEXFLAG_CUBEMAP | TEXFLAG_NOMIPMAP);
    ASSERT_NE(cube, nullptr);
    const uint8_t colours[6][3] = {{255, 0, 0}, {0, 255, 255}, {0, 255, 0}, {255, 0, 255}, {0, 0, 255}, {255, 255, 0}};
    std::vector<std::vector<uint8_t>> faces(6, std::vector<uint8_t>(4 * 4 * 4));
    const void* images[6];
    for (int f = 0; f < 6; ++f) {
        for (size_t i = 0; i < faces[size_t(f)].size(); i += 4) {
            faces[size_t(f)][i] = colours[f][0], faces[size_t(f)][i + 1] = colours[f][1];
            faces[size_t(f)][i + 2] = colours[f][2], faces[size_t(f)][i + 3] = 255;
        }
        images[f] = faces[size_t(f)].data();
    }
    ASSERT_TRUE(cube->GenCubeMap(images, 4, 4, 0));
    IShader* s = shader(R"(!!L3CS
Shader "cube mapped" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, NORMAL, COLOR0)
    States { lighting = FALSE ztest = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
} })");
    // Coordinates generated from the normals: each corner looks at another face.
    attach(s, cube, "cube map", TEXTUREGEN_NORMAL_MAP);
    device->SetShader(s);
    std::vector<Vertex> v = quad(-0.9f, -0.9f, 0.9f, 0.9f, 0, kWhite);
    const float normals[4][3] = {{-1, -0.2f, 0.3f}, {0.3f, -1, 0.2f}, {1, 0.2f, 0.3f}, {0.2f, 0.3f, 1}};
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)].nx = normals[i][0], v[size_t(i)].ny = normals[i][1], v[size_t(i)].nz = normals[i][2];
    }
    draw(v, PRIM_QUADS, 1);
    const std::vector<uint8_t> got = frame();
    // The normals (all of one length) are interpolated across the quad; the
    // face is the one of the largest component, in the order +x, -x, +y,
    // -y, +z, -z. Pixels where two components nearly tie are left open.
    std::array<Corner, 4> corners{};
    for (int i = 0; i < 4; ++i) {
        corners[size_t(i)] = {(v[size_t(i)].x + 1.0) * kSize / 2, (1.0 - v[size_t(i)].y) * kSize / 2,
                              {v[size_t(i)].nx, v[size_t(i)].ny, v[size_t(i)].nz}};
    }
    expectFromInputs(
        got,
        [&](int x, int y) -> std::optional<SceneRgb> {
            if (nearOutline(corners, x, y)) return std::nullopt;
            if (!insideQuad(x, y, -0.9, -0.9, 0.9, 0.9)) return kClearGrey;
            // The face of a normal; -1 where two components nearly tie.
            auto faceOf = [](const std::optional<std::array<double, 3>>& n) {
                if (!n) return -1;
                int axis = 0;
                for (int i = 1; i < 3; ++i) {
                    if (std::abs((*n)[size_t(i)]) > std::abs((*n)[size_t(axis)])) axis = i;
                }
                for (int i = 0; i < 3; ++i) {
                    if (i != axis && std::abs((*n)[size_t(i)]) > 0.9 * std::abs((*n)[size_t(axis)])) return -1;
                }
                return axis * 2 + ((*n)[size_t(axis)] < 0 ? 1 : 0);
            };
            // Either split of the quad must give the same face.
            const auto [first, second] = bothSplits(corners, x, y);
            const int face = faceOf(first);
            if (face < 0 || face != faceOf(second)) return std::nullopt;
            return SceneRgb{double(colours[face][0]), double(colours[face][1]), double(colours[face][2])};
        },
        1, kSize * kSize / 2, "cube mapped");
    compareWithReference("cube_mapped", got);
    end(s);
}

// Cases only the Direct3D 9 layer has (readable depth surfaces).
class D3D9SceneTest : public SceneFixture {
protected:
    void SetUp() override {
        d3d = true;
        SceneFixture::SetUp();
    }
};

TEST_F(D3D9SceneTest, AReadableDepthTargetShowsTheDepthDrawnIntoItTopRowFirst) {
    begin();
    constexpr int32_t kTarget = 16;
    ITexture* target = device->AllocateTexture("depth target", nullptr, kTarget, kTarget, 1, 0,
                                               TEXFLAG_RENDERTARGET | TEXFLAG_NOMIPMAP | TEXFLAG_READABLEDEPTH);
    ASSERT_NE(target, nullptr);
    IShader* s = shader(R"(!!L3CS
Shader "depth" { StreamStatic = (POSITION, NORMAL, COLOR0, UV0) Pass "" {
    StreamMask = (POSITION, COLOR0)
    States { lighting = FALSE ztest = TRUE zwrite = TRUE cull = NONE }
    Stages { }
} })");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(device->SetRenderTarget(target));
    device->SetClearDepth(1.0f);
    device->Clear(true, true, false);  // the readable depth has no stencil to clear
    device->SetShader(s);
    // The top half at depth 0.25, the bottom-left quarter at 0.75 (the
    // transforms are the identity: depth is z).
    const uint8_t white[4] = {255, 255, 255, 255};
    draw(quad(-1, 0, 1, 1, 0.25f, white), PRIM_QUADS, 1);
    draw(quad(-1, -1, 0, 0, 0.75f, white), PRIM_QUADS, 1);
    ASSERT_TRUE(device->SetRenderTarget(nullptr));

    std::vector<float> depth(size_t(kTarget * kTarget), -1.0f);
    int32_t kind = 0, pitch = 0, rows = 0;
    ASSERT_TRUE(target->ReadDepthData(depth.data(), kind, pitch, rows));
    EXPECT_EQ(kind, 0x2400);
    EXPECT_EQ(pitch, kTarget * 4);
    EXPECT_EQ(rows, kTarget);
    struct Probe {
        int x, y;
        float expected;
    };
    for (const Probe& p : {Probe{2, 2, 0.25f}, Probe{13, 6, 0.25f}, Probe{2, 13, 0.75f}, Probe{6, 9, 0.75f},
                           Probe{13, 13, 1.0f}, Probe{9, 9, 1.0f}}) {
        EXPECT_NEAR(depth[size_t(p.y * kTarget + p.x)], p.expected, 1e-4f) << p.x << ", " << p.y;
    }
    end(s);
    device->FreeTexture(target);
}

}  // namespace
