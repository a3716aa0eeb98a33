// optimize-talk: turns a talk XML file into the binary form the client
// reads first, through the game library's exported tool entry, as the
// Windows tools called it with rundll.
//
//   optimize-talk [--library PATH] TALK.xml
//
// The binary goes next to the XML file, the last three characters of its
// path replaced by "bin". Exit code 0 when the binary was written, 1 when the
// library, its entry or the output is missing, 2 for bad arguments.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/HostFiles.h"

namespace {

using ToolEntry = void (*)(void* window, void* instance, const char* commandLine, int show);

int usage() {
    std::fprintf(stderr, "usage: optimize-talk [--library PATH] TALK.xml\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string library = FERROWYN_LIBRARY;
    const char* input = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc)
            library = argv[++i];
        else if (argv[i][0] == '-' || input != nullptr)
            return usage();
        else
            input = argv[i];
    }
    if (input == nullptr || std::strlen(input) < 3) return usage();

    platform::Library* handle = platform::openLibrary(library);
    if (handle == nullptr) {
        std::fprintf(stderr, "optimize-talk: cannot load %s\n", library.c_str());
        return 1;
    }
    auto entry = reinterpret_cast<ToolEntry>(platform::librarySymbol(handle, "_OptimizeTalk@16"));
    if (entry == nullptr) {
        std::fprintf(stderr, "optimize-talk: %s exports no _OptimizeTalk@16\n", library.c_str());
        platform::closeLibrary(handle);
        return 1;
    }
    const std::string output = std::string(input, std::strlen(input) - 3) + "bin";
    const int64_t before = platform::fileAttributes(output).modifiedNs;
    entry(nullptr, nullptr, input, 0);
    platform::closeLibrary(handle);

    const platform::FileAttributes after = platform::fileAttributes(output);
    if (!after.exists || after.isDirectory || (before != 0 && after.modifiedNs == before)) {
        std::fprintf(stderr, "optimize-talk: %s was not written (see the log)\n", output.c_str());
        return 1;
    }
    std::printf("%s\n", output.c_str());
    return 0;
}
