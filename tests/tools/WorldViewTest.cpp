// `ferro-dev view` on the sample world, run as a user runs it: frames from
// both devices compared, and pixels checked against what the world's files
// say (the sky faces' colour, the level's fog colour and far distance, the
// pond's tint and depths, the walker's place and colour). On an X display
// its window is driven with real mouse and key input. A damaged or missing
// scene file must fail the run, naming the file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ToolRunSupport.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace {

const fs::path kWorld = fs::path(FERRO_SAMPLE_FOLDER) / "world";
constexpr int kWidth = 480, kHeight = 320;
constexpr float kFov = 1.0472f;  // the viewer's vertical field of view

struct Rgb {
    float r = 0, g = 0, b = 0;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }
Rgb pixel(const Picture& p, int x, int y) {
    const uint8_t* c = p.at(uint32_t(x), uint32_t(y));
    return {float(c[0]), float(c[1]), float(c[2])};
}
float distance(const Rgb& a, const Rgb& b) {
    return std::max({std::fabs(a.r - b.r), std::fabs(a.g - b.g), std::fabs(a.b - b.b)});
}
Rgb mix(const Rgb& a, const Rgb& b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of attribute name on the scene element that carries marker.
std::string attributeOf(const std::string& scene, const std::string& marker, const std::string& name) {
    const size_t element = scene.find(marker);
    if (element == std::string::npos) return {};
    const size_t at = scene.find(" " + name + "=\"", element);
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 3;
    return scene.substr(from, scene.find('"', from) - from);
}

std::vector<float> floatsOf(const std::string& text) {
    std::vector<float> out;
    std::string item;
    std::stringstream in(text);
    while (std::getline(in, item, ',')) out.push_back(std::strtof(item.c_str(), nullptr));
    return out;
}

// A placement matrix as scene files keep it: 16 floats' bytes in hex.
std::vector<float> matrixOf(const std::string& hex) {
    std::vector<float> out(16, 0.0f);
    if (hex.size() != 128) return {};
    uint8_t bytes[64];
    for (size_t i = 0; i < 64; ++i) bytes[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    std::memcpy(out.data(), bytes, sizeof bytes);
    return out;
}

// What the world's files say.
struct WorldFacts {
    Rgb sky, fog, tint, walker;
    float fogFar = 0;
    float walkerX = 0, walkerY = 0, walkerZ = 0;
    float pondX = 0, pondY = 0, pondZ = 0, pondCell = 0;
    int pondRows = 0;
    std::vector<std::vector<float>> pondDepths;  // [row][column]

    static Rgb average(const fs::path& image) {
        Picture p;
        EXPECT_TRUE(readPng(image, p)) << image;
        Rgb sum;
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x) {
                const Rgb c = pixel(p, int(x), int(y));
                sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
            }
        const float n = float(p.width * p.height);
        return {sum.r / n, sum.g / n, sum.b / n};
    }

    WorldFacts() {
        const std::string scene = readText(kWorld / "world.3sg");
        sky = average(kWorld / "sky" / "px.png");
        tint = average(kWorld / "water" / "tint.png");
        walker = average(kWorld / "char" / "walker" / "walker.png");
        const std::vector<float> f = floatsOf(attributeOf(scene, "class=\"Nlevelconfig\"", "FogColor"));
        EXPECT_EQ(f.size(), 3u);
        if (f.size() == 3) fog = {f[0] * 255.0f, f[1] * 255.0f, f[2] * 255.0f};
        fogFar = std::strtof(attributeOf(scene, "class=\"Nlevelconfig\"", "FogFar").c_str(), nullptr);
        const std::vector<float> w = matrixOf(attributeOf(scene, "name=\"walker\"", "matrix"));
        const std::vector<float> p = matrixOf(attributeOf(scene, "name=\"pond\"", "matrix"));
        EXPECT_EQ(w.size(), 16u);
        EXPECT_EQ(p.size(), 16u);
        if (w.size() == 16) walkerX = w[12], walkerY = w[13], walkerZ = w[14];
        if (p.size() == 16) pondX = p[12], pondY = p[13], pondZ = p[14];
        // "$WT", five bytes, cell size, row count, shore lines; per row the
        // first column, vertex count, first cell, cell count, depths.
        const std::string water = readText(kWorld / "water" / "pond.water");
        size_t at = 8;
        auto take = [&](auto& value) {
            std::memcpy(&value, water.data() + at, sizeof value);
            at += sizeof value;
        };
        int32_t lines = 0;
        take(pondCell);
        take(pondRows);
        take(lines);
        for (int r = 0; r < pondRows; ++r) {
            int32_t first = 0, count = 0, firstCell = 0, cells = 0;
            take(first);
            take(count);
            take(firstCell);
            take(cells);
            std::vector<float> row(size_t(count), 0.0f);
            for (float& d : row) take(d);
            pondDepths.push_back(row);
        }
    }
};

const WorldFacts& facts() {
    static const WorldFacts world;
    return world;
}

struct Camera {
    float x, y, z, yaw, pitch;  // degrees
    std::string argument() const {
        std::ostringstream out;
        out << x << "," << y << "," << z << "," << yaw << "," << pitch;
        return out.str();
    }
    // The direction through the centre of pixel (column, row).
    void ray(int column, int row, float out[3]) const {
        const float yawR = yaw * 3.14159265f / 180.0f, pitchR = pitch * 3.14159265f / 180.0f;
        const float f[3] = {std::cos(pitchR) * std::sin(yawR), std::sin(pitchR), -std::cos(pitchR) * std::cos(yawR)};
        float right[3] = {-f[2], 0.0f, f[0]};
        const float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
        right[0] /= rl;
        right[2] /= rl;
        const float up[3] = {right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
                             right[0] * f[1] - right[1] * f[0]};
        const float t = std::tan(kFov / 2.0f);
        const float sx = ((float(column) + 0.5f) / kWidth * 2.0f - 1.0f) * t * float(kWidth) / kHeight;
        const float sy = (1.0f - (float(row) + 0.5f) / kHeight * 2.0f) * t;
        for (int i = 0; i < 3; ++i) out[i] = f[i] + right[i] * sx + up[i] * sy;
    }
    // Screen column and row of a world point in front of the eye.
    void project(float px, float py, float pz, float& column, float& row) const {
        const float yawR = yaw * 3.14159265f / 180.0f, pitchR = pitch * 3.14159265f / 180.0f;
        const float f[3] = {std::cos(pitchR) * std::sin(yawR), std::sin(pitchR), -std::cos(pitchR) * std::cos(yawR)};
        float right[3] = {-f[2], 0.0f, f[0]};
        const float rl = std::sqrt(right[0] * right[0] + right[2] * right[2]);
        right[0] /= rl;
        right[2] /= rl;
        const float up[3] = {right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
                             right[0] * f[1] - right[1] * f[0]};
        const float d[3] = {px - x, py - y, pz - z};
        const float depth = d[0] * f[0] + d[1] * f[1] + d[2] * f[2];
        const float t = std::tan(kFov / 2.0f);
        const float sx = (d[0] * right[0] + d[1] * right[1] + d[2] * right[2]) / depth / (t * float(kWidth) / kHeight);
        const float sy = (d[0] * up[0] + d[1] * up[1] + d[2] * up[2]) / depth / t;
        column = (sx + 1.0f) * 0.5f * kWidth;
        row = (1.0f - sy) * 0.5f * kHeight;
    }
};

// The frame the viewer saves for the camera on the device, from a scene
// (the sample world when empty).
Picture view(const fs::path& folder, const Camera& camera, const char* device, const std::string& scene = {}) {
    const std::string name = std::string(device) + "-" + std::to_string(std::rand()) + ".png";
    const ToolRun run = runTool(folder, "view " + scene + " --device " + device + " --frames 3 --camera " +
                                            camera.argument() + " --screenshots shots --name " + name);
    Picture picture;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(readPng(folder / "shots" / name, picture)) << run.output;
    EXPECT_EQ(picture.width, uint32_t(kWidth));
    EXPECT_EQ(picture.height, uint32_t(kHeight));
    return picture;
}

// Sky-coloured: the sky faces' colour with some of the fog over it (the
// sky box lies within the fog's range), never most of the way to the fog.
bool skyLike(const Rgb& c) {
    const WorldFacts& w = facts();
    for (int k = 0; k <= 50; ++k)
        if (distance(c, mix(w.sky, w.fog, float(k) / 100.0f)) <= 10.0f) return true;
    return false;
}

TEST(WorldView, BothDevicesShowTheSameWorldFromOneCamera) {
    ferro::test::TempDir here;
    // Turned away from the sun: its flares lie on the sky only one device draws.
    const Camera camera{74, 12, 122, 32, -22};
    const Picture gl = view(here.path(), camera, "gl");
    const Picture d3d9 = view(here.path(), camera, "d3d9");
    ASSERT_FALSE(HasFailure());
    const WorldFacts& w = facts();

    // The top of the frame is sky: the faces' colour with part of the fog
    // over it, by one share in every channel.
    const Rgb top = pixel(gl, kWidth / 2, 2);
    const float share = (top.r - w.sky.r) / (w.fog.r - w.sky.r);
    EXPECT_GE(share, 0.0f) << top;
    EXPECT_LE(share, 0.5f) << top;
    EXPECT_LE(distance(top, mix(w.sky, w.fog, share)), 3.0f) << top << " against " << w.sky << " and " << w.fog;

    // The Direct3D 9 device makes no texture from an image stream and so
    // never builds the sky box: where OpenGL shows the sky it shows the
    // clear colour, the level's fog colour. Everything else agrees: the
    // mean difference over those pixels stays within 6 levels, and 97% of
    // them lie within 24 (the devices filter textures a little
    // differently, so edges and minified texels may part by more).
    double sum = 0;
    int compared = 0, close = 0, sky = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The caption's glyph edges blend with what lies behind them,
            // sky on one device and fog colour on the other; the caption
            // has a test of its own.
            if (x < 180 && y < 80) continue;
            const Rgb a = pixel(gl, x, y), b = pixel(d3d9, x, y);
            if (skyLike(a)) {
                ++sky;
                EXPECT_LE(distance(b, w.fog), 3.0f) << x << "," << y << ": " << b;
                continue;
            }
            const float d = distance(a, b);
            sum += d;
            close += d <= 24.0f;
            ++compared;
        }
    ASSERT_GT(sky, kWidth * 10);
    ASSERT_GT(compared, kWidth * kHeight / 2);
    EXPECT_LE(sum / compared, 6.0);
    EXPECT_GE(double(close) / compared, 0.97);
}

TEST(WorldView, FarTerrainTakesTheFogColour) {
    ferro::test::TempDir here;
    // From beyond the edge z = 0, looking across the whole terrain towards
    // +z (the sun behind): its far edge lies past the fog's far distance.
    const Camera camera{64, 40, -12, 180, -10};
    const Picture gl = view(here.path(), camera, "gl");
    ASSERT_FALSE(HasFailure());
    const WorldFacts& w = facts();
    int checked = 0;
    for (int x = kWidth / 4; x < 3 * kWidth / 4; x += 16) {
        int edge = 80;  // below the caption
        while (edge < kHeight && skyLike(pixel(gl, x, edge))) ++edge;
        ASSERT_LT(edge, kHeight - 2) << "column " << x;
        // The ray just below the terrain's far edge meets the ground past
        // the fog's far distance.
        float ray[3];
        camera.ray(x, edge + 1, ray);
        const float along = (128.0f - camera.z) / ray[2];  // to the far edge z = 128
        ASSERT_GT(along * std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]), w.fogFar);
        EXPECT_LE(distance(pixel(gl, x, edge + 1), w.fog), 4.0f) << "column " << x << ": " << pixel(gl, x, edge + 1);
        ++checked;
    }
    EXPECT_GT(checked, 10);
}

// Straight down on the middle of the pond, with and without the pond: the
// water's tint lies over the ground by the alpha its depth gives (a depth of
// 5 is opaque).
TEST(WorldView, WaterShowsItsTintOverTheGroundByItsDepth) {
    ferro::test::TempDir here;
    const WorldFacts& w = facts();
    ASSERT_GE(w.pondRows, 3);
    const int middle = w.pondRows / 2;
    const float x = w.pondX + float(middle) * w.pondCell, z = w.pondZ + float(middle) * w.pondCell;
    const Camera camera{x, w.pondY + 12.0f, z, 0, -89.5f};
    // The world without its pond, as a scene file of the test's own.
    std::string scene = readText(kWorld / "world.3sg");
    const size_t pond = scene.find("<node class=\"Ntransform\" name=\"pond\"");
    ASSERT_NE(pond, std::string::npos);
    scene.erase(pond, scene.find('\n', pond) - pond);
    std::ofstream(here.path() / "dry.3sg", std::ios::binary) << scene;

    const float depth = w.pondDepths[size_t(middle)][size_t(middle)];
    ASSERT_GT(depth, 1.0f);
    const float alpha = std::min(depth / 5.0f, 1.0f);
    for (const char* device : {"gl", "d3d9"}) {
        SCOPED_TRACE(device);
        const Picture wet = view(here.path(), camera, device);
        const Picture dry = view(here.path(), camera, device, "dry.3sg");
        ASSERT_FALSE(HasFailure());
        const Rgb ground = pixel(dry, kWidth / 2, kHeight / 2);
        const Rgb want = mix(ground, w.tint, alpha);
        const Rgb got = pixel(wet, kWidth / 2, kHeight / 2);
        EXPECT_LE(distance(got, want), 8.0f) << got << ", wanted " << want << " (ground " << ground << ", alpha "
                                             << alpha << ")";
    }
}

// The walker's box projected to the screen holds every pixel of its colour,
// and many of them. From the model generator's measures: 1.7 high; the
// torso reaches 0.35 either side of the feet's point, a leg at full swing
// (0.5 radians about the hip, 0.9 up) 0.9 sin 0.5 + 0.1 = 0.53 forwards or
// back. The frames are drawn at whatever point of the walk the clock gives,
// so the box holds the whole walk, whichever way the walker is turned.
TEST(WorldView, TheWalkersPixelsLieInItsProjectedBox) {
    ferro::test::TempDir here;
    const WorldFacts& w = facts();
    const Camera camera{w.walkerX + 1.0f, w.walkerY + 1.5f, w.walkerZ + 6.0f, 10, -8};
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    const float reach = 0.9f * std::sin(0.5f) + 0.1f;
    for (float dx : {-reach, reach})
        for (float dz : {-reach, reach})
            for (float dy : {0.0f, 1.7f}) {
                float c, r;
                camera.project(w.walkerX + dx, w.walkerY + dy, w.walkerZ + dz, c, r);
                left = std::min(left, c), right = std::max(right, c), top = std::min(top, r),
                bottom = std::max(bottom, r);
            }
    for (const char* device : {"gl", "d3d9"}) {
        SCOPED_TRACE(device);
        const Picture frame = view(here.path(), camera, device);
        ASSERT_FALSE(HasFailure());
        int inside = 0, outside = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (distance(pixel(frame, x, y), w.walker) > 30.0f) continue;
                const bool in = x >= left - 1 && x <= right + 1 && y >= top - 1 && y <= bottom + 1;
                (in ? inside : outside)++;
                if (!in && outside < 4) {
                    ADD_FAILURE() << "walker pixel outside its box at " << x << "," << y;
                }
            }
        EXPECT_GT(inside, int((right - left) * (bottom - top) / 4)) << left << ".." << right << " x " << top << ".."
                                                                   << bottom;
        EXPECT_EQ(outside, 0);
    }
}

// From a table of cameras over the land, every pixel whose ray meets the
// ground plane inside the terrain must show the terrain (or what stands on
// it), never the sky through a crack between patches.
TEST(WorldView, NoCameraSeesTheSkyThroughTheTerrain) {
    ferro::test::TempDir here;
    const float extent = 128.0f;  // 64 cells of 2 units
    const Camera cameras[] = {
        {64, 30, 64, 0, -60}, {20, 10, 110, 45, -30}, {110, 25, 20, 200, -40}, {64, 60, 140, 0, -35}, {5, 18, 5, 135, -12},
    };
    for (const Camera& camera : cameras) {
        SCOPED_TRACE(camera.argument());
        const Picture frame = view(here.path(), camera, "gl");
        ASSERT_FALSE(HasFailure());
        int land = 0, cracks = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                float ray[3];
                camera.ray(x, y, ray);
                if (ray[1] >= 0.0f) continue;
                const float t = -camera.y / ray[1];
                const float gx = camera.x + ray[0] * t, gz = camera.z + ray[2] * t;
                if (gx < 1.0f || gz < 1.0f || gx > extent - 1.0f || gz > extent - 1.0f) continue;
                ++land;
                if (skyLike(pixel(frame, x, y)) && cracks++ < 4)
                    ADD_FAILURE() << "sky at " << x << "," << y << " over ground " << gx << "," << gz;
            }
        EXPECT_GT(land, 1000);
        EXPECT_EQ(cracks, 0);
    }
}

// The Chinese caption (code page 936 in the scene file, drawn with the
// configured font) puts glyph pixels, in its colour, inside the rectangle
// its place, character count and font size give, and none right of it, on
// both devices (drawn after the terrain, whose layers transform their
// texture coordinates: no transform may be left over for the glyphs).
TEST(WorldView, TheChineseCaptionDrawsItsGlyphsWhereItIsPlaced) {
    ferro::test::TempDir here;
    const std::string scene = readText(kWorld / "world.3sg");
    const std::string engine = readText(kWorld / "config" / "engine.xml");
    // The segment whose text is not plain ASCII.
    size_t at = 0;
    std::string text;
    int x = -1, y = -1;
    while ((at = scene.find("class=\"Ntextsegment\"", at)) != std::string::npos) {
        const std::string candidate = attributeOf(scene.substr(at), "class=\"Ntextsegment\"", "string");
        if (std::any_of(candidate.begin(), candidate.end(), [](char c) { return (c & 0x80) != 0; })) {
            text = candidate;
            x = std::atoi(attributeOf(scene.substr(at), "class=\"Ntextsegment\"", "x").c_str());
            y = std::atoi(attributeOf(scene.substr(at), "class=\"Ntextsegment\"", "y").c_str());
            break;
        }
        ++at;
    }
    ASSERT_FALSE(text.empty());
    const int size = std::atoi(attributeOf(engine, "<font ", "size").c_str());
    ASSERT_GT(size, 8);
    const int characters = int(text.size() / 2);  // two bytes each in code page 936
    const Rgb white{255, 255, 255};
    for (const char* device : {"gl", "d3d9"}) {
        SCOPED_TRACE(device);
        const Picture frame = view(here.path(), Camera{70, 12, 124, -8, -18}, device);
        ASSERT_FALSE(HasFailure());
        int inside = 0, outside = 0;
        for (int row = std::max(0, y - 4); row < y + size + 8; ++row)
            for (int column = std::max(0, x - 4); column < std::min(kWidth, x + characters * size + 40); ++column) {
                if (distance(pixel(frame, column, row), white) > 40.0f) continue;
                const bool in = column < x + characters * size + 2 && row < y + size + 6;
                (in ? inside : outside)++;
            }
        // Strokes cover a good share of each character cell, and only
        // strokes are white: a glyph cell drawn as a flat box is not.
        EXPECT_GT(inside, characters * size * size / 10);
        EXPECT_LT(inside, characters * size * size / 2);
        EXPECT_EQ(outside, 0);
    }
}

// A dialog made from one of the sample site's layouts: the input box, a
// window 260 x 120 centred on the screen, its "OK" button 70 x 24 at (40, 80)
// in it. The button's caption is drawn inside the button; nothing at all
// outside the window.
TEST(WorldView, ADialogFromItsLayoutDrawsItsCaptionsInPlace) {
    ferro::test::TempDir here;
    const fs::path layout = fs::path(FERRO_SAMPLE_FOLDER) / "site" / "gui" / "inputbox.xml";
    const std::string text = readText(layout);
    ASSERT_NE(text.find("<rect value=\"-130,-60,260,120\" align=\"2,2,0,0\" />"), std::string::npos);
    ASSERT_NE(text.find("caption=\"OK\"><rect value=\"40,80,70,24\" />"), std::string::npos);
    const ToolRun run = runTool(here.path(), "dialog " + layout.string() + " --screenshots shots --name dialog.png");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    Picture frame;
    ASSERT_TRUE(readPng(here.path() / "shots" / "dialog.png", frame));
    const int left = kWidth / 2 - 130, top = kHeight / 2 - 60;
    // The viewer's background behind dialogs.
    const Rgb background = pixel(frame, 0, 0);
    int inButton = 0, outsideWindow = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (distance(pixel(frame, x, y), background) < 12.0f) continue;
            if (x >= left + 40 && x < left + 110 && y >= top + 80 && y < top + 104) ++inButton;
            if (x < left || x >= left + 260 || y < top || y >= top + 120) ++outsideWindow;
        }
    EXPECT_GT(inButton, 20);
    EXPECT_EQ(outsideWindow, 0);
}

// The last "camera x,y,z,yaw,pitch" line the viewer printed, if any.
std::optional<Camera> lastCameraPrinted(const fs::path& output) {
    std::optional<Camera> last;
    std::istringstream lines(readText(output));
    const std::string tag = "ferro-dev: camera ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(tag, 0) != 0) continue;
        const std::vector<float> v = floatsOf(line.substr(tag.size()));
        if (v.size() == 5) last = Camera{v[0], v[1], v[2], v[3], v[4]};
    }
    return last;
}

// With a display the viewer keeps its window until Escape, driven by real
// X input (the X test extension, through xdotool): a drag with the left
// button turns the camera 0.3 degrees a pixel, W and S move it along the
// view, D and A across it, and each camera is printed. The frame saved on
// Escape is the frame a headless run draws from the last camera printed.
TEST(WorldView, OnADisplayTheMouseLooksWasdMovesAndEscapeQuits) {
    FERRO_REQUIRE_DISPLAY();
    const std::string xdotool = ferro::test::findProgram("xdotool");
    ASSERT_FALSE(xdotool.empty()) << "xdotool is installed by scripts/install-deps.sh";
    struct Case {
        int fromX, fromY, toX, toY;  // the drag, in the window
        const char* keys[2];         // held one after the other
        float along, aside;          // the sign of the move along and across the view
    };
    const Case cases[] = {
        {200, 150, 260, 120, {"w", "d"}, 1.0f, 1.0f},
        {260, 120, 200, 150, {"s", "a"}, -1.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys[0]) + c.keys[1]);
        ferro::test::TempDir here;
        const Camera start{60, 20, 118, 0, -20};
        const fs::path output = here.path() / "output.txt";
        ferro::test::ChildProcess viewer;
        ferro::test::ChildProcess::Options options;
        options.workDir = here.path();
        options.output = output;
        options.dropRoot = false;
        ASSERT_TRUE(viewer.start({FERRO_DEV_PATH, "view", "--camera", start.argument(), "--screenshots", "shots",
                                  "--name", "window.png"},
                                 options));
        auto xdo = [&](std::vector<std::string> arguments) {
            arguments.insert(arguments.begin(), xdotool);
            std::string out;
            EXPECT_EQ(ferro::test::runProgram(arguments, &out, std::chrono::seconds(60)), 0)
                << arguments[1] << "\n" << readText(output);
            return out.substr(0, out.find('\n'));
        };
        const std::string window = xdo({"search", "--sync", "--onlyvisible", "--name", "^ferro-dev view$"});
        ASSERT_FALSE(window.empty());
        xdo({"windowfocus", "--sync", window});

        xdo({"mousemove", "--window", window, "--sync", std::to_string(c.fromX), std::to_string(c.fromY)});
        xdo({"mousedown", "1"});
        xdo({"mousemove", "--window", window, "--sync", std::to_string(c.toX), std::to_string(c.toY)});
        xdo({"mouseup", "1"});
        const float yaw = start.yaw + float(c.toX - c.fromX) * 0.3f;
        const float pitch = start.pitch - float(c.toY - c.fromY) * 0.3f;
        ASSERT_TRUE(ferro::test::eventually([&] {
            const std::optional<Camera> turned = lastCameraPrinted(output);
            return turned && std::fabs(turned->yaw - yaw) < 0.01f && std::fabs(turned->pitch - pitch) < 0.01f;
        }, std::chrono::seconds(60))) << readText(output);
        const Camera turned = *lastCameraPrinted(output);
        EXPECT_NEAR(turned.x, start.x, 0.001f);
        EXPECT_NEAR(turned.y, start.y, 0.001f);
        EXPECT_NEAR(turned.z, start.z, 0.001f);

        // Each key held until the viewer has moved on it.
        Camera before = turned;
        for (const char* key : c.keys) {
            xdo({"keydown", key});
            EXPECT_TRUE(ferro::test::eventually([&] {
                const std::optional<Camera> now = lastCameraPrinted(output);
                return now && (now->x != before.x || now->y != before.y || now->z != before.z);
            }, std::chrono::seconds(60))) << key << "\n" << readText(output);
            xdo({"keyup", key});
            before = *lastCameraPrinted(output);
        }
        EXPECT_TRUE(viewer.running()) << "the window stays until Escape";
        xdo({"key", "Escape"});
        int status = -1;
        ASSERT_TRUE(viewer.wait(std::chrono::seconds(60), &status)) << readText(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << readText(output);

        // Moved along the turned view and across it, by the keys' signs, and
        // nowhere else.
        const Camera end = *lastCameraPrinted(output);
        EXPECT_NEAR(end.yaw, yaw, 0.01f);
        EXPECT_NEAR(end.pitch, pitch, 0.01f);
        const float yawR = yaw * 3.14159265f / 180.0f, pitchR = pitch * 3.14159265f / 180.0f;
        const float forward[3] = {std::cos(pitchR) * std::sin(yawR), std::sin(pitchR),
                                  -std::cos(pitchR) * std::cos(yawR)};
        const float right[3] = {std::cos(yawR), 0.0f, std::sin(yawR)};
        const float moved[3] = {end.x - turned.x, end.y - turned.y, end.z - turned.z};
        float along = 0, aside = 0;
        for (int i = 0; i < 3; ++i) along += moved[i] * forward[i], aside += moved[i] * right[i];
        EXPECT_GT(along * c.along, 0.01f);
        EXPECT_GT(aside * c.aside, 0.01f);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(moved[i], along * forward[i] + aside * right[i], 0.005f) << i;

        Picture shown;
        ASSERT_TRUE(readPng(here.path() / "shots" / "window.png", shown)) << readText(output);
        const Picture drawn = view(here.path(), end, "gl");
        ASSERT_FALSE(HasFailure());
        double sum = 0;
        int close = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float d = distance(pixel(shown, x, y), pixel(drawn, x, y));
                sum += d;
                close += d <= 24.0f;
            }
        // The walker, the banner and the particles move with the clock,
        // which differs between the runs (about 1% of the pixels where the
        // smoke is in view); all else agrees.
        EXPECT_LE(sum / (kWidth * kHeight), 3.0);
        EXPECT_GE(double(close) / (kWidth * kHeight), 0.97);
    }
}

TEST(WorldView, MissingOrDamagedScenesFailNamingTheFile) {
    ferro::test::TempDir here;
    const std::string world = readText(kWorld / "world.3sg");
    std::ofstream(here.path() / "cut.3sg", std::ios::binary) << world.substr(0, world.size() / 2);
    std::ofstream(here.path() / "garbage.3sg", std::ios::binary) << "<node class=\"Group\"><<<&&";
    std::ofstream(here.path() / "empty.3sg", std::ios::binary) << "";
    struct Case {
        const char* scene;
        const char* expected;
    };
    const Case cases[] = {
        {"none.3sg", "missing scene file"},   {"/world/none.3sg", "missing scene file"},
        {"cut.3sg", "damaged scene file"},    {"garbage.3sg", "damaged scene file"},
        {"empty.3sg", "damaged scene file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        const ToolRun run = runTool(here.path(), std::string("view ") + c.scene + " --screenshots shots");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
        const std::string name = fs::path(c.scene).filename().string();
        EXPECT_NE(run.output.find(name), std::string::npos) << run.output;
    }
    // Dialog layouts likewise.
    std::ofstream(here.path() / "cut.xml", std::ios::binary) << "<window version=\"1\" id=";
    for (const Case& c : {Case{"none.xml", "missing layout file"}, Case{"cut.xml", "damaged layout file"}}) {
        SCOPED_TRACE(c.scene);
        const ToolRun run = runTool(here.path(), std::string("dialog ") + c.scene + " --screenshots shots");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(std::string(c.expected) + " " + (here.path() / c.scene).string()),
                  std::string::npos)
            << run.output;
    }
    EXPECT_FALSE(fs::exists(here.path() / "shots"));
    for (const char* arguments : {"view --camera 1,2,3", "view --camera 1,2,3,4,90", "view a.3sg b.3sg"}) {
        const ToolRun run = runTool(here.path(), arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
    }
}

}  // namespace
