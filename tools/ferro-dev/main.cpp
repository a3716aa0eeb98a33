// ferro-dev: the development tool. Until the game client starts from its
// launcher, it shows what the engine can already do on a game folder (the
// sample one by default): mounts its file-system table, runs its Lua and
// engine scripts, decodes its images, plays its sound, opens the render
// display, draws a frame from the images and saves it as a PNG.
//
//   ferro-dev [--data DIR] [--device gl|d3d9] [--frames N] [--screenshots DIR]
//   ferro-dev view [SCENE] [--camera x,y,z,yaw,pitch] [--data DIR] [--device gl|d3d9]
//                  [--frames N] [--screenshots DIR] [--name FILE] [--config DIR] [--log]
//
//   ferro-dev dialog LAYOUT [the options of view]
//   ferro-dev game-dialog NAME|list [--out FILE]
//
// "view" shows a scene file (the sample world by default) through the
// engine's view, "dialog" a dialog made from a layout file; see WorldView.h.
// "game-dialog" opens one dialog of the game by its layout name (the dialog
// catalogue) on a headless frame over the sample site and saves it as a PNG
// (NAME.png unless --out says otherwise); "game-dialog list" prints the names.
//
// One line per step with its time; a summary at the end; exit code 1 when a
// step failed (the line names what was missing or damaged), 2 for bad
// arguments.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "MathCheck.h"
#include "Sample.h"
#include "WorldView.h"
#include "game/support/DialogCatalogue.h"
#include "platform/Clock.h"

namespace {

#ifdef NDEBUG
constexpr const char* kBuildType = "release";
#else
constexpr const char* kBuildType = "debug";
#endif

// __VERSION__ is "12.2.0" under g++ but "Clang 14.0.6 ..." under clang.
#if defined(__clang__)
constexpr const char* kCompiler = __VERSION__;
#else
constexpr const char* kCompiler = "g++ " __VERSION__;
#endif

void usage() {
    std::fprintf(stderr,
                 "usage: ferro-dev [--data DIR] [--device gl|d3d9] [--frames N] [--screenshots DIR]\n"
                 "  --data DIR         game folder holding vfs.cfg (default: the sample folder)\n"
                 "  --device gl|d3d9   render device (default gl)\n"
                 "  --frames N         frames to draw; with a display the window stays until closed\n"
                 "                     unless N is given (default 1 headless)\n"
                 "  --screenshots DIR  where the frame is saved (default: screenshots)\n"
                 "usage: ferro-dev view [SCENE] [--camera x,y,z,yaw,pitch] [options above] [--name FILE]\n"
                 "  SCENE              a scene file: a path of the game's file tree, or a host file\n"
                 "                     (default: the sample world /world/world.3sg)\n"
                 "  --camera ...       eye position, yaw (degrees from -z towards +x) and pitch;\n"
                 "                     with a display: drag with the left button to look, W A S D\n"
                 "                     to move, Escape to quit; each camera flown to is printed\n"
                 "  --name FILE        the screenshot's file name (default: with the time in it)\n"
                 "usage: ferro-dev dialog LAYOUT [options of view]\n"
                 "  LAYOUT             a dialog layout file (tree path or host file), drawn over an\n"
                 "                     empty scene with the configuration folder's GUI style\n"
                 "  --config DIR       folder of the file tree holding the engine configuration\n"
                 "                     (engine.xml: fonts, code page) and guistyle.xml\n"
                 "                     (default: /world/config)\n"
                 "  --log              print the engine's last log lines at the end\n"
                 "usage: ferro-dev game-dialog NAME|list [--out FILE]\n"
                 "  NAME               a game dialog by its layout name (\"list\": the names), saved\n"
                 "                     as NAME.png over the sample site\n"
                 "  --out FILE         where its picture is saved\n");
}

bool parse(int argc, char** argv, ferrodev::Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const int shared = ferrodev::parseSharedOption(argc, argv, i, options);
        if (shared < 0) return false;
        if (shared > 0) continue;
        if (arg == "--help" || arg == "-h") {
            usage();
            std::exit(0);
        } else {
            std::fprintf(stderr, "ferro-dev: unknown argument \"%s\"\n", arg.c_str());
            return false;
        }
    }
    return true;
}

// The game-dialog command; 2 for bad arguments.
int gameDialog(int argc, char** argv) {
    std::string name, out;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
            out = argv[++i];
        else if (name.empty() && argv[i][0] != '-')
            name = argv[i];
        else
            return 2;
    }
    if (name.empty()) return 2;
    if (name == "list") {
        for (const std::string& each : ferro::game_support::catalogueNames()) std::printf("%s\n", each.c_str());
        return 0;
    }
    if (out.empty()) out = name + ".png";
    std::string error;
    if (!ferro::game_support::drawCatalogueDialog(std::string(FERRO_SAMPLE_FOLDER) + "/site", name, out, nullptr,
                                                  &error)) {
        std::fprintf(stderr, "ferro-dev: %s\n", error.c_str());
        return 1;
    }
    std::printf("dialog %s saved as %s\n", name.c_str(), out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "game-dialog") == 0) {
        const int result = gameDialog(argc, argv);
        if (result == 2) usage();
        return result;
    }
    if (argc > 1 && (std::strcmp(argv[1], "view") == 0 || std::strcmp(argv[1], "dialog") == 0)) {
        ferrodev::ViewOptions view;
        view.dataFolder = FERRO_SAMPLE_FOLDER;
        if (!ferrodev::parseViewArguments(argc, argv, view)) {
            usage();
            return 2;
        }
        return ferrodev::runView(view);
    }
    ferrodev::Options options;
    options.dataFolder = FERRO_SAMPLE_FOLDER;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    std::printf("ferro-dev: Ferrowyn, %s, %s build, built %s %s\n", kCompiler, kBuildType, __DATE__, __TIME__);
    std::fflush(stdout);

    ferrodev::StepLog log;
    log.run("math", [](std::string& detail) {
        const std::vector<std::string> failed = ferrodev::mathSelfCheck();
        for (const std::string& what : failed) detail += (detail.empty() ? "failed: " : ", ") + what;
        if (failed.empty()) detail = "11 identities hold";
        return failed.empty();
    });
    ferrodev::runSample(options, log);
    return log.summary();
}
