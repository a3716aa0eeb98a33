#pragma once
// Where a test finds this checkout's files and this build's programs.
//
// The folders are known only once a build folder is configured. They are
// compiled into one small source of the support library (TestPaths.cpp) and
// looked up when a test runs, never written into the test files: a test file
// then compiles to the same object in every checkout, and a second checkout
// in another folder (CI's fresh clone) takes it from the compiler cache.
//
// Every test program's precompiled header includes this file, so the names
// below are there in every test file without an include.
namespace ferro::test {

enum class BuildPath {
    TestData,           // tests/ of the source tree (fixture files)
    SampleFolder,       // data/sample
    SampleSite,         // data/sample/site
    Scenarios,          // data/sample/scenarios
    AllowedLines,       // the launcher's list of allowed log lines
    ArtefactDir,        // <build>/test-artefacts (screenshots kept for a reader)
    KernelPluginDir,    // the kernel's test plug-in libraries
    PlatformPluginDir,  // the platform layer's test library
    PlatformChild,      // the named-object tests' child program
    FakeGateway,        // the fake gateway server program
    LoadProbe,          // the gateway library-load host program
    TestServer,         // ferro-testserver
    TalkTool,           // optimize-talk
    GameLibrary,        // libFerrowyn.so
    DevTool,            // ferro-dev
    Launcher,           // ferro-launcher
};

// The absolute path of `which` in this checkout and build folder. A path
// this configuration does not build (a program not made here) ends the
// process with an Error line naming it: a test that needs it cannot run.
const char* buildPath(BuildPath which);

}  // namespace ferro::test

#define FERRO_TEST_DATA_DIR (::ferro::test::buildPath(::ferro::test::BuildPath::TestData))
#define FERRO_SAMPLE_FOLDER (::ferro::test::buildPath(::ferro::test::BuildPath::SampleFolder))
#define FERRO_SAMPLE_SITE (::ferro::test::buildPath(::ferro::test::BuildPath::SampleSite))
#define FERRO_SCENARIOS (::ferro::test::buildPath(::ferro::test::BuildPath::Scenarios))
#define FERRO_ALLOWED_LINES (::ferro::test::buildPath(::ferro::test::BuildPath::AllowedLines))
#define FERRO_ARTEFACT_DIR (::ferro::test::buildPath(::ferro::test::BuildPath::ArtefactDir))
#define KERNEL_TEST_PLUGIN_DIR (::ferro::test::buildPath(::ferro::test::BuildPath::KernelPluginDir))
#define PLATFORM_TEST_PLUGIN_DIR (::ferro::test::buildPath(::ferro::test::BuildPath::PlatformPluginDir))
#define PLATFORM_TEST_CHILD_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::PlatformChild))
#define FAKE_GATEWAY_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::FakeGateway))
#define LOAD_PROBE_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::LoadProbe))
#define FERRO_TESTSERVER (::ferro::test::buildPath(::ferro::test::BuildPath::TestServer))
#define FERRO_TALK_TOOL (::ferro::test::buildPath(::ferro::test::BuildPath::TalkTool))
#define FERROWYN_LIBRARY (::ferro::test::buildPath(::ferro::test::BuildPath::GameLibrary))
#define FERRO_LIBRARY_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::GameLibrary))
#define FERRO_DEV_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::DevTool))
#define FERRO_LAUNCHER_PATH (::ferro::test::buildPath(::ferro::test::BuildPath::Launcher))
