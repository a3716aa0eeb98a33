// ferro-dev on the sample game folder: it must get through every step and
// save a frame whose pixels show the sample images; on a damaged copy of the
// folder it must fail and name the file at fault.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
    int exitCode = -1;
    std::string output;
};

// Runs the tool headless with the arguments, in the folder, and keeps what
// it printed.
ToolRun runTool(const fs::path& folder, const std::string& arguments) {
    const std::string command = "cd '" + folder.string() + "' && env -u DISPLAY '" FERRO_DEV_PATH "' " + arguments +
                                " 2>&1";
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 4096> block;
    for (size_t n; (n = std::fread(block.data(), 1, block.size(), pipe)) > 0;) run.output.append(block.data(), n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Decoded with libpng itself, not with the engine's codec that wrote it.
bool readPng(const fs::path& path, Picture& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

std::vector<fs::path> screenshotsIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (entry.path().extension() == ".png") found.push_back(entry.path());
    return found;
}

// The frame through each render device: the same pixels from both.
class FerroDevFrame : public ::testing::TestWithParam<const char*> {};

TEST_P(FerroDevFrame, SampleFolderRendersAndSavesTheFrame) {
    ferro::test::TempDir here;
    const ToolRun run = runTool(here.path(), std::string("--device ") + GetParam() + " --frames 2 --screenshots shots");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* step : {"math", "kernel", "mounts", "lua", "script", "images", "audio", "display", "frame"})
        EXPECT_NE(run.output.find(std::string("] ") + step), std::string::npos) << step << "\n" << run.output;
    EXPECT_NE(run.output.find("9 steps ok, 0 failed, 0 skipped"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sum of squares 385"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("result 385, said hello"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2 frames"), std::string::npos) << run.output;

    const std::vector<fs::path> shots = screenshotsIn(here.path() / "shots");
    ASSERT_EQ(shots.size(), 1u) << run.output;
    EXPECT_EQ(shots[0].filename().string().rfind("ferro-dev-", 0), 0u);
    Picture frame;
    ASSERT_TRUE(readPng(shots[0], frame));
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 240u);

    // Each image pixel is a 3x3 block; tiles start at x = 8, 112, 216 and
    // y = 72. All nine pixels of a block are checked, so a quad or texel
    // grid off by a pixel shows: (tile, image x, image y) -> colour.
    struct Point {
        uint32_t x, y;  // the top left of the area checked
        uint32_t size;
        std::array<uint8_t, 3> rgb;
        const char* what;
    };
    std::vector<Point> points;
    auto add = [&](int tile, int ix, int iy, std::array<uint8_t, 3> rgb, const char* what) {
        points.push_back({uint32_t(8 + tile * 104 + ix * 3), uint32_t(72 + iy * 3), 3, rgb, what});
    };
    points.push_back({4, 4, 1, {0x20, 0x28, 0x30}, "background, top left"});
    points.push_back({316, 236, 1, {0x20, 0x28, 0x30}, "background, bottom right"});
    add(0, 0, 0, {255, 255, 255}, "logo frame");
    add(0, 5, 5, {255, 220, 0}, "logo diagonal runs from the top left");
    add(0, 26, 5, {200, 30, 40}, "logo field, top right");
    add(0, 5, 26, {200, 30, 40}, "logo field, bottom left");
    add(1, 2, 2, {20, 60, 200}, "tile: blue square at the top left");
    add(1, 10, 2, {40, 200, 220}, "tile: cyan square next to it");
    add(1, 10, 10, {20, 60, 200}, "tile: blue again diagonally");
    add(2, 15, 15, {170, 240, 140}, "spark centre");
    add(2, 15, 5, {30, 170, 60}, "spark ring");
    add(2, 1, 1, {0, 0, 0}, "spark corner");
    for (const Point& p : points) {
        for (uint32_t y = p.y; y < p.y + p.size; ++y) {
            for (uint32_t x = p.x; x < p.x + p.size; ++x) {
                const uint8_t* px = frame.at(x, y);
                const std::array<uint8_t, 4> got = {px[0], px[1], px[2], px[3]};
                const std::array<uint8_t, 4> want = {p.rgb[0], p.rgb[1], p.rgb[2], 255};
                EXPECT_EQ(got, want) << p.what << " at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, FerroDevFrame, ::testing::Values("gl", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
}

void truncateFile(const fs::path& path, uintmax_t keep) { fs::resize_file(path, keep); }

void overwrite(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FerroDev, DamagedSampleFoldersFailNamingTheFile) {
    struct Case {
        const char* what;
        void (*damage)(const fs::path& game);
        const char* expected;  // in the failing step's line
    };
    const Case cases[] = {
        {"table missing", [](const fs::path& g) { fs::remove(g / "vfs.cfg"); }, "missing sample file"},
        {"table cut", [](const fs::path& g) { truncateFile(g / "vfs.cfg", 60); }, "damaged sample file"},
        {"image missing", [](const fs::path& g) { fs::remove(g / "art/images/logo.png"); },
         "cannot read sample file art/images/logo.png"},
        {"image garbage", [](const fs::path& g) { overwrite(g / "art/images/tile.dds", "DDS not really"); },
         "damaged sample file art/images/tile.dds"},
        {"pack cut", [](const fs::path& g) { truncateFile(g / "packs/sounds.rvp", 100); },
         "in packs/sounds.rvp"},
        {"zip garbage", [](const fs::path& g) { overwrite(g / "packs/scripts.zip", std::string(300, 'z')); },
         "in packs/scripts.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ferro::test::TempDir here;
        const fs::path game = here.path() / "game";
        copyFolder(FERRO_SAMPLE_FOLDER, game);
        c.damage(game);
        const ToolRun run = runTool(here.path(), "--data game --screenshots shots");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("FAILED"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.expected), std::string::npos) << run.output;
    }
}

TEST(FerroDev, BadArgumentsAreRefused) {
    ferro::test::TempDir here;
    for (const char* arguments : {"--frames 0", "--frames x", "--device vulkan", "--data", "--bogus"}) {
        const ToolRun run = runTool(here.path(), arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: ferro-dev"), std::string::npos) << arguments;
    }
}

}  // namespace
