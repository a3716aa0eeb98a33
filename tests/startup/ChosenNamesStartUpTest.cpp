// The client's start-up on a download site whose "filelist.bin" lists a few
// thousand names in one folder chosen to share one value of the fixed hash
// the file tree's folder index once had (support/ChosenNames.h). The client
// mounts the list as it starts, so the names are what it indexes first.
// Started as the launcher's call starts it (nginx serves a copy of the
// sample site), the client must still become ready and read an ordinary
// file of that folder, and the folder's longest probe run must stay short:
// a count, not a time, so a loaded machine cannot make the case pass or
// fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/app/MyView.h"
#include "game/app/StartUp.h"
#include "platform/HostFiles.h"
#include "support/ChosenNames.h"
#include "support/FreshChild.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "SiteStart.h"
#include "tests/vfs/ArchiveTestSupport.h"
#include "vfs/File.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

namespace fs = std::filesystem;
using namespace vexel;

TEST(ChosenNamesStartUp, ClientBecomesReadyOnAListWhoseNamesShareOneHash) {
    ASSERT_TRUE(NginxServer::installed()) << "nginx is installed by scripts/install-deps.sh";
    TempDir dir;
    const fs::path site = dir.path() / "site";
    fs::copy(dataPath("../data/sample/site"), site, fs::copy_options::recursive);
    // The sound folder is not fetched before the start script runs, so the
    // names need no files on the site: the list is all there is of them.
    // A run of 3000 in an index at most half full is far past any a random
    // hash gives (one of 64 is less likely than one in a billion).
    const std::string ordinary = "effect_arrow.wav";
    ASSERT_TRUE(fs::is_regular_file(site / "sound" / ordinary));
    std::string rows;
    for (const std::string& name : chosen::namesSharingOneHash<chosen::TreeIndexHash>(3000))
        rows += archivetest::fileListRow("/sound/" + name, 1, 1700000000);
    std::ofstream(site / "filelist.bin", std::ios::binary | std::ios::app) << rows;
    std::string expected;
    ASSERT_TRUE(platform::readWholeFile((site / "sound" / ordinary).string(), &expected));
    openToPeers(dir.path(), true);

    const ChildResult result = runInFreshChild(dir.path().string(), [&](const std::string& folder) {
        std::ofstream outcome(folder + "/outcome.txt");
        NginxServer nginx;
        if (!serveSiteToClient(nginx, site, folder, outcome)) return;
        MyView& view = theView();
        if (!InitThreadFunc_Before_GFX()) {
            outcome << "start-up before the device failed\n";
        } else {
            view.initScene();
            if (!view.initGfx(800, 600, 32, 24, 8, 4, "", 0, 0) || !view.initAfterDevice())
                outcome << "the view did not start\n";
        }
        outcome << "longest probe " << kernel::l3Kernel_GetFileSystem()->folderLongestProbe("/data/sound") << "\n";
        std::string bytes;
        // 1: read, in the kernel call's numbering.
        if (kernel::l3File* file = kernel::l3Kernel_OpenFile(("/data/sound/" + ordinary).c_str(), 1)) {
            bytes.resize(static_cast<size_t>(std::max(file->GetSize(), 0)));
            bytes.resize(static_cast<size_t>(std::max(file->Read(bytes.data(), static_cast<int32_t>(bytes.size())), 0)));
            kernel::l3Kernel_CloseFile(file);
            outcome << (bytes == expected ? "read the ordinary file\n" : "the ordinary file's bytes differ\n");
        } else {
            outcome << "the ordinary file did not open\n";
        }
        nginx.stop();
    });
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
    const std::vector<std::string> lines = outcomeLines(dir.path());
    ASSERT_EQ(lines.size(), 2u) << "the client did not become ready: " << (lines.empty() ? "" : lines[0]);
    ASSERT_EQ(lines[0].rfind("longest probe ", 0), 0u) << lines[0];
    EXPECT_LE(std::stoul(lines[0].substr(14)), 64u) << lines[0];
    EXPECT_EQ(lines[1], "read the ordinary file");
}

}  // namespace
}  // namespace ferro::test
