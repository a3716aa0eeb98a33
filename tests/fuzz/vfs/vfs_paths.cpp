// Virtual and host path texts from outside (scripts, the file-system table):
// a tree with a mounted store and aliases runs a sequence of operations, one
// per input line "<op><path>[\t<second path>]". Nothing here touches the disk.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DebugOutput.h"
#include "vfs/FileSystem.h"
#include "vfs/File.h"
#include "vfs/SysUtil.h"

using vexel::kernel::l3AbstractFS;
using vexel::kernel::l3File;
using vexel::kernel::l3FileSystem;

// Replays the input as a script against one file system built afresh for each call, so no tree
// state passes from one input to the next. Each line's first byte picks an operation; the rest is
// the path, with a second path after the first tab. Files opened by one line stay in a list that
// later lines may close, so removing, renaming and unmounting also run while files are open. No
// result is checked: a run fails only by crashing or by a sanitizer's report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    l3FileSystem fs;
    fs.ForceCreateDir("/var/log");
    fs.CreateDirectory("/data");
    fs.CreateDirectory("/script");
    fs.CreateDirectory("/tmp");
    fs.mountFileSystem("/data", std::make_unique<l3AbstractFS>(), "/");
    fs.ForceCreateDir("/data/script/client");
    fs.MountVFS("/script", 5, "/data/script");

    std::vector<l3File*> open;
    char buffer[300];
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start < input.size()) {
        size_t end = input.find('\n', start);
        // The last line may lack its newline; end then becomes the size, and start passes it,
        // which ends the loop.
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        if (line.empty()) continue;
        const char op = line[0];
        std::string first = line.substr(1);
        std::string second;
        if (size_t tab = first.find('\t'); tab != std::string::npos) {
            // The tail has to be copied before resize cuts it off. Later tabs stay in the second
            // path.
            second = first.substr(tab + 1);
            first.resize(tab);
        }
        const char* a = first.c_str();
        const char* b = second.c_str();
        // The letter 'A' is 65 and gives case 5. Where char is signed, bytes from 0x80 up can give
        // a negative remainder, which lands in default.
        switch (op % 20) {
            case 0: fs.CompletePath(a, buffer, sizeof buffer); break;
            case 1: fs.Exists(a); fs.IsDirectory(a); fs.IsEmpty(a); break;
            case 2: fs.CreateDirectory(a); break;
            case 3: fs.ForceCreateDir(a); break;
            case 4: fs.Remove(a); break;
            case 5: fs.RemoveAll(a); break;
            case 6: fs.Rename(a, b); break;
            case 7: fs.MountVFS(a, 5, b); break;
            case 8: fs.UnmountVFS(a); break;
            case 9:
                // The second text serves twice: its first byte gives the open flags and the whole
                // of it is written. "B" is 0x42, which the mask turns into 0x02; an empty text
                // opens with 4.
                if (l3File* f = fs.Open(a, static_cast<uint32_t>(static_cast<uint8_t>(second.empty() ? 4 : second[0])) & 0x3E)) {
                    f->Write(b, static_cast<int32_t>(second.size()));
                    open.push_back(f);
                }
                break;
            case 10:
                // Calling back() on an empty vector is undefined, so a close without an open file
                // does nothing.
                if (!open.empty()) {
                    fs.Close(open.back());
                    open.pop_back();
                }
                break;
            case 11: {
                int32_t handle = 0;
                for (const char* n = fs.FindFirst(a, &handle); n != nullptr; n = fs.FindNext(handle)) {
                }
                fs.FindClose(handle);
                break;
            }
            case 12: fs.SetCurrentDirectory(a); break;
            case 13: fs.MergePath(a, b, buffer, sizeof buffer); fs.ExtractPath(a, buffer, sizeof buffer); fs.ExtractName(a, buffer, sizeof buffer); break;
            case 14: fs.MountedPathToReal(a, buffer, sizeof buffer); break;
            case 15: fs.CopyFile(a, b); break;
            case 16: fs.DeepCopy(a, b, true); break;
            case 17: fs.IsParentOf(a, b); fs.IsOpen(a); break;
            case 18:
                l3Kernel_SysCompletePath(a, buffer, sizeof buffer);
                l3Kernel_SysMergePath(a, b, buffer, sizeof buffer);
                l3Kernel_SysExtractPath(a, buffer, sizeof buffer);
                l3Kernel_SysExtractName(a, buffer, sizeof buffer);
                break;
            default: fs.GetTempFileName(buffer, sizeof buffer); break;
        }
    }
    // What the script left open is closed here, while fs still exists.
    for (l3File* f : open) fs.Close(f);
    return 0;
}
