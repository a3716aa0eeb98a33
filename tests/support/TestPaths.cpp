// The only test source that sees the checkout's and the build folder's
// paths: tests/CMakeLists.txt gives this file alone their FERRO_PATH_*
// definitions (one per path this configuration builds).
#include "support/TestPaths.h"

#include <cstdio>
#include <cstdlib>

namespace ferro::test {
namespace {

// One row of the lookup table. The name is kept beside the value so that a failed lookup can print
// the enumerator's spelling.
struct Known {
    BuildPath which;
    const char* name;
    const char* path;  // null: not built in this configuration
};

// One argument gives both the enumerator and its text, the other picks the definition:
// FERRO_KNOWN(TalkTool, TALK_TOOL) becomes {BuildPath::TalkTool, "TalkTool",
// FERRO_PATH_TALK_TOOL}.
#define FERRO_KNOWN(which, macro) {BuildPath::which, #which, FERRO_PATH_##macro}
#ifndef FERRO_PATH_PLATFORM_PLUGIN_DIR
// These fallbacks turn a missing definition into a null path, so the file still compiles and only
// a test that asks for the path ends. Paths with no fallback, such as TEST_DATA, must be defined
// or the table does not compile.
#define FERRO_PATH_PLATFORM_PLUGIN_DIR nullptr
#endif
#ifndef FERRO_PATH_KERNEL_PLUGIN_DIR
#define FERRO_PATH_KERNEL_PLUGIN_DIR nullptr
#endif
#ifndef FERRO_PATH_PLATFORM_CHILD
#define FERRO_PATH_PLATFORM_CHILD nullptr
#endif
#ifndef FERRO_PATH_FAKE_GATEWAY
#define FERRO_PATH_FAKE_GATEWAY nullptr
#endif
#ifndef FERRO_PATH_LOAD_PROBE
#define FERRO_PATH_LOAD_PROBE nullptr
#endif
#ifndef FERRO_PATH_TESTSERVER
#define FERRO_PATH_TESTSERVER nullptr
#endif
#ifndef FERRO_PATH_TALK_TOOL
#define FERRO_PATH_TALK_TOOL nullptr
#endif
#ifndef FERRO_PATH_GAME_LIBRARY
#define FERRO_PATH_GAME_LIBRARY nullptr
#endif
#ifndef FERRO_PATH_DEV_TOOL
#define FERRO_PATH_DEV_TOOL nullptr
#endif
#ifndef FERRO_PATH_LAUNCHER
#define FERRO_PATH_LAUNCHER nullptr
#endif

// Rows are found by value, not by position, so their order is free, but a new BuildPath enumerator
// needs a row here.
const Known kKnown[] = {
    FERRO_KNOWN(TestData, TEST_DATA),
    FERRO_KNOWN(SampleFolder, SAMPLE_FOLDER),
    FERRO_KNOWN(SampleSite, SAMPLE_SITE),
    FERRO_KNOWN(Scenarios, SCENARIOS),
    FERRO_KNOWN(AllowedLines, ALLOWED_LINES),
    FERRO_KNOWN(ArtefactDir, ARTEFACT_DIR),
    FERRO_KNOWN(KernelPluginDir, KERNEL_PLUGIN_DIR),
    FERRO_KNOWN(PlatformPluginDir, PLATFORM_PLUGIN_DIR),
    FERRO_KNOWN(PlatformChild, PLATFORM_CHILD),
    FERRO_KNOWN(FakeGateway, FAKE_GATEWAY),
    FERRO_KNOWN(LoadProbe, LOAD_PROBE),
    FERRO_KNOWN(TestServer, TESTSERVER),
    FERRO_KNOWN(TalkTool, TALK_TOOL),
    FERRO_KNOWN(GameLibrary, GAME_LIBRARY),
    FERRO_KNOWN(DevTool, DEV_TOOL),
    FERRO_KNOWN(Launcher, LAUNCHER),
};
#undef FERRO_KNOWN

}  // namespace

const char* buildPath(BuildPath which) {
    for (const Known& known : kKnown) {
        if (known.which != which) continue;
        if (known.path) return known.path;
        std::fprintf(stderr, "Error: [ferro::test::buildPath] %s is not built in this configuration\n", known.name);
        std::abort();
    }
    // Reached only by a value without a row, so there is no name to print and the number stands
    // in.
    std::fprintf(stderr, "Error: [ferro::test::buildPath] unknown path %d\n", int(which));
    std::abort();
}

}  // namespace ferro::test
