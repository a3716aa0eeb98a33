// Zip archives from outside: the input is written as an archive, mounted,
// every file is read, one file is written and the archive is flushed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "platform/HostFiles.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "vfs/File.h"
#include "vfs/ZipFS.h"

using vexel::kernel::l3ZipFS;

namespace {

void readAll(l3ZipFS& zip, const std::string& folder, int depth) {
    if (depth > 8) return;
    std::vector<std::string> names;
    int32_t handle = 0;
    for (const char* name = zip.FindFirst(folder.c_str(), &handle); name != nullptr; name = zip.FindNext(handle))
        if (std::string(name) != "." && std::string(name) != "..") names.push_back(name);
    if (handle != 0) zip.FindClose(handle);
    char buffer[4096];
    for (const std::string& name : names) {
        const std::string path = (folder == "/" ? folder : folder + "/") + name;
        if (zip.IsDirectory(path.c_str())) {
            readAll(zip, path, depth + 1);
            continue;
        }
        if (vexel::kernel::l3File* file = zip.Open(path.c_str(), 0x02)) {
            while (file->Read(buffer, sizeof buffer) > 0) {
            }
            zip.Close(file);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static const std::string path = platform::tempFolder() + "fuzz-zip-" + std::to_string(std::random_device()()) + ".zip";
    // The archive file goes with the process (registered after path, so
    // it runs before path is destroyed).
    static const bool removed = (std::atexit([] { std::remove(path.c_str()); }), true);
    (void)removed;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        l3ZipFS zip(path.c_str());
        readAll(zip, "/", 0);
        if (vexel::kernel::l3File* file = zip.Open("/fuzz-new.txt", 0x04)) {
            file->Write("new", 3);
            zip.Close(file);
        }
        zip.Flush();
    } catch (const std::exception&) {
    }
    return 0;
}
