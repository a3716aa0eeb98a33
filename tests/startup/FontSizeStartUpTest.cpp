// The client's start-up on a copy of the sample site whose "engine.xml"
// asks for "labelfont" at 16,000 pixels (the font API takes sizes up to
// 65,535). Served by nginx and read by the client's own start-up, the
// configuration leaves that font out with one line naming the file, the
// GUI measures its text in a font it does draw, and measuring text in the
// configured fonts leaves the process's peak memory where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "game/app/MyView.h"
#include "game/app/StartUp.h"
#include "kernel/LogCapture.h"
#include "platform/HostFiles.h"
#include "support/FreshChild.h"
#include "support/PeakMemory.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "SiteStart.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;
using namespace vexel;

// Rewrites the size of the file's row in the site's "filelist.bin" (a
// 16-bit name length, the name, the 32-bit size, the 32-bit time).
bool setListedSize(const fs::path& site, const std::string& name, uint32_t size) {
    std::string list;
    if (!platform::readWholeFile((site / "filelist.bin").string(), &list)) return false;
    std::string key;
    key += static_cast<char>(name.size() & 0xFF);
    key += static_cast<char>(name.size() >> 8);
    key += name;
    const size_t at = list.find(key);
    if (at == std::string::npos) return false;
    for (int i = 0; i < 4; ++i) list[at + key.size() + i] = static_cast<char>(size >> (8 * i));
    std::ofstream(site / "filelist.bin", std::ios::binary | std::ios::trunc) << list;
    return true;
}

TEST(FontSizeStartUp, AFontSizeNoScreenDrawsIsLeftOutAndCostsNoMemory) {
    ASSERT_TRUE(NginxServer::installed()) << "nginx is installed by scripts/install-deps.sh";
    TempDir dir;
    const fs::path site = dir.path() / "site";
    fs::copy(dataPath("../data/sample/site"), site, fs::copy_options::recursive);
    std::string xml;
    ASSERT_TRUE(platform::readWholeFile((site / "config" / "engine.xml").string(), &xml));
    const std::string label = "name=\"labelfont\"";
    const size_t font = xml.find(label);
    ASSERT_NE(font, std::string::npos);
    const size_t size = xml.find("size=\"14\"", font);
    ASSERT_LT(size, xml.find('>', font)) << "labelfont is 14 pixels in the sample";
    xml.replace(size, 9, "size=\"16000\"");
    std::ofstream(site / "config" / "engine.xml", std::ios::binary | std::ios::trunc) << xml;
    ASSERT_TRUE(setListedSize(site, "/config/engine.xml", static_cast<uint32_t>(xml.size())));
    openToPeers(dir.path(), true);

    const ChildResult result = runInFreshChild(dir.path().string(), [&](const std::string& folder) {
        std::ofstream outcome(folder + "/outcome.txt");
        NginxServer nginx;
        if (!serveSiteToClient(nginx, site, folder, outcome)) return;
        ScopedLogCapture log;
        if (!InitThreadFunc_Before_GFX()) {
            outcome << "start-up before the device failed\n";
            return;
        }
        theView().initScene();
        outcome << "left out "
                << log.count("[Config::initialize] engine.xml: font <labelfont> asks for size 16000, more than "
                             "the 512 pixels a glyph page holds; the font is left out.")
                << "\n";
        // What the GUI measures its captions with, in every configured font.
        if (!resetPeakResident()) outcome << "the peak cannot be reset\n";
        const size_t before = peakResidentBytes();
        int32_t labelWidth = 0;
        for (const char* name : {"labelfont", "celllabel", "star", "charname", "effecttext", "gamehint"}) {
            int32_t bounds[4] = {0, 0, 0, 0};
            engine::GUIManager::measureTextA("Hello", 5, name, bounds);
            if (std::string(name) == "labelfont") labelWidth = bounds[2];
        }
        outcome << "peak growth MB " << (peakResidentBytes() - before) / (size_t{1} << 20) << "\n";
        outcome << "labelfont width " << labelWidth << "\n";
        nginx.stop();
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);

    const std::vector<std::string> lines = outcomeLines(dir.path());
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "no outcome" : lines[0]);
    EXPECT_EQ(lines[0], "left out 1");
    ASSERT_EQ(lines[1].rfind("peak growth MB ", 0), 0u) << lines[1];
    EXPECT_LT(std::stoul(lines[1].substr(15)), 48u) << lines[1];
    // The name falls back to a configured font the GUI draws: "Hello" at
    // 12 to 24 pixels.
    ASSERT_EQ(lines[2].rfind("labelfont width ", 0), 0u) << lines[2];
    const int width = std::stoi(lines[2].substr(16));
    EXPECT_GT(width, 10) << lines[2];
    EXPECT_LT(width, 200) << lines[2];
}

}  // namespace
}  // namespace ferro::test
