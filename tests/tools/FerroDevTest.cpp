// ferro-dev on the sample game folder: it must get through every step and
// save a frame whose pixels show the sample images; on a damaged copy of the
// folder it must fail and name the file at fault.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ToolRunSupport.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Decoded by ImageMagick, not by the engine's codecs the tool uses: its
// first frame as RGBA.
bool decodeWithMagick(const fs::path& file, const fs::path& work, Picture& out) {
    // Returns false when either program is not installed, which fails the calling test rather than
    // skipping it.
    const std::string magick = ferro::test::findProgram("convert");
    const std::string identify = ferro::test::findProgram("identify");
    if (magick.empty() || identify.empty()) return false;
    std::string size;
    // The [0] selects the first frame; without it an animated GIF would print one size per frame
    // and run them together.
    if (ferro::test::runProgram({identify, "-format", "%w %h", file.string() + "[0]"}, &size) != 0) return false;
    if (std::sscanf(size.c_str(), "%u %u", &out.width, &out.height) != 2) return false;
    const fs::path raw = work / (file.filename().string() + ".rgba");
    // The rgba: output has no header, so at 8 bits a channel the file is exactly width * height *
    // 4 bytes, in the order Picture is read here.
    if (ferro::test::runProgram({magick, file.string() + "[0]", "-depth", "8", "rgba:" + raw.string()}) != 0) return false;
    std::ifstream in(raw, std::ios::binary);
    out.rgba.assign(size_t(out.width) * out.height * 4, 0);
    in.read(reinterpret_cast<char*>(out.rgba.data()), std::streamsize(out.rgba.size()));
    // A file shorter than the buffer sets the stream's fail bit, so a partial decode is reported
    // as false.
    return bool(in);
}

// A folder that does not exist gives an empty list through the error code instead of an exception.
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
    // The "] " in front ties each step name to the text right after a closing bracket, so the same
    // word elsewhere in the output does not count.
    for (const char* step : {"math", "kernel", "mounts", "lua", "script", "images", "audio", "display", "frame"})
        EXPECT_NE(run.output.find(std::string("] ") + step), std::string::npos) << step << "\n" << run.output;
    EXPECT_NE(run.output.find("9 steps ok, 0 failed, 0 skipped"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sum of squares 385"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("result 385, said hello"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("2 frames"), std::string::npos) << run.output;

    const std::vector<fs::path> shots = screenshotsIn(here.path() / "shots");
    // Must be an ASSERT: shots[0] below needs an element. The size checks that follow likewise
    // keep the fixed pixel coordinates inside the frame.
    ASSERT_EQ(shots.size(), 1u) << run.output;
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(shots[0].filename().string().rfind("ferro-dev-", 0), 0u);
    Picture frame;
    ASSERT_TRUE(readPng(shots[0], frame));
    ASSERT_EQ(frame.width, 320u);
    ASSERT_EQ(frame.height, 240u);

    const std::array<uint8_t, 3> background = {0x20, 0x28, 0x30};
    // Both points lie outside the tiles, which cover at most x 8 to 311 and y 72 to 167.
    for (auto [x, y] : {std::pair{4u, 4u}, {316u, 236u}}) {
        const uint8_t* px = frame.at(x, y);
        EXPECT_EQ((std::array<uint8_t, 3>{px[0], px[1], px[2]}), background) << "background at " << x << "," << y;
    }
    // Each sample image, as ImageMagick decodes it, shows as 3x3 blocks of
    // its pixels' colours, its tile's top left at x = 8, 112, 216 and
    // y = 72, with the background right around it: a quad or a texel grid
    // off by a pixel fails. The DXT tile may round differently by 2.
    struct Tile {
        const char* file;
        int tolerance;
    };
    const Tile tiles[3] = {{"logo.png", 0}, {"tile.dds", 2}, {"spark.gif", 0}};
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(tiles[t].file);
        Picture image;
        ASSERT_TRUE(decodeWithMagick(fs::path(FERRO_SAMPLE_FOLDER) / "art" / "images" / tiles[t].file, here.path(),
                                     image));
        // At most 32x32 source pixels are compared, so a tile is at most 96 frame pixels wide.
        // With a step of 104 that leaves 8 background pixels between tiles, enough for the border
        // checks.
        const uint32_t w = std::min(image.width, 32u), h = std::min(image.height, 32u);
        const uint32_t left = 8 + uint32_t(t) * 104, top = 72;
        int bad = 0;
        // Reads only three bytes of want, because the background colour has no alpha; the frame's
        // own alpha must be 255 in every case. The tolerance applies to each channel separately.
        auto check = [&](uint32_t x, uint32_t y, const uint8_t* want) {
            const uint8_t* got = frame.at(x, y);
            bool same = got[3] == 255;
            for (int c = 0; c < 3; ++c) same = same && std::abs(int(got[c]) - int(want[c])) <= tiles[t].tolerance;
            // bad goes up only on a mismatch. The first four are printed and later ones just
            // counted, so a shifted tile does not flood the log with thousands of lines.
            if (!same && bad++ < 4)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << int(got[0]) << "," << int(got[1]) << ","
                              << int(got[2]) << "," << int(got[3]) << ", wanted " << int(want[0]) << ","
                              << int(want[1]) << "," << int(want[2]);
        };
        // Source pixel (5, 2) of the second tile, whose left is 112, must fill x 127 to 129 and y
        // 78 to 80.
        for (uint32_t iy = 0; iy < h; ++iy)
            for (uint32_t ix = 0; ix < w; ++ix)
                for (uint32_t dy = 0; dy < 3; ++dy)
                    for (uint32_t dx = 0; dx < 3; ++dx) check(left + ix * 3 + dx, top + iy * 3 + dy, image.at(ix, iy));
        // The rows just above and below the tile, corners included: for a 32x32 first tile, x 7 to
        // 104 at y 71 and y 168. The next loop takes the columns x 7 and x 104.
        for (uint32_t x = left - 1; x <= left + w * 3; ++x) {
            check(x, top - 1, background.data());
            check(x, top + h * 3, background.data());
        }
        for (uint32_t y = top; y < top + h * 3; ++y) {
            check(left - 1, y, background.data());
            check(left + w * 3, y, background.data());
        }
        EXPECT_EQ(bad, 0);
    }
}

// The device string doubles as the test name's suffix, so a new value may hold only characters
// GoogleTest accepts in names.
INSTANTIATE_TEST_SUITE_P(Devices, FerroDevFrame, ::testing::Values("gl", "d3d9"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

void copyFolder(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
}

// keep must be smaller than the file: resize_file would pad a shorter one with zeros instead of
// cutting it.
void truncateFile(const fs::path& path, uintmax_t keep) { fs::resize_file(path, keep); }

// Opening for output drops the old content, and the temporary stream closes at the end of the
// statement, so the bytes are on file before the tool runs.
void overwrite(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FerroDev, DamagedSampleFoldersFailNamingTheFile) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture; all they need
        // comes in as the game folder.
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
    // Each case damages its own fresh copy, so faults do not add up and the sample folder itself
    // stays untouched.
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
    // Covers a number out of range, a non-number, an unknown device, an option without its value
    // and an unknown option. Exit code 2 sets these apart from the 1 of a failed step.
    for (const char* arguments : {"--frames 0", "--frames x", "--device vulkan", "--data", "--bogus"}) {
        const ToolRun run = runTool(here.path(), arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments << "\n" << run.output;
        EXPECT_NE(run.output.find("usage: ferro-dev"), std::string::npos) << arguments;
    }
}

}  // namespace
